// The anxiety distortions: the knob laws by hand, the drive held to its knob
// span (past it the low-pass law would cross zero), the Lo/Hi difference in
// the input stage only, the tone blend and level, the Hi/Lo glide, the
// converter phases (and playing at rates without banks), the mono sum,
// float against double, the registry rows and a module run.
#include "models/effects/drive/anxiety.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace anxiety_tests
{
namespace
{

namespace
{
template <typename Core>
void settleAnxiety (Core& core, double fs, std::initializer_list<std::pair<const char*, double>> knobs)
{
    using T = typename Core::sample_type;
    for (const auto& [name, value] : knobs)
        core.setParameter (name, T (value));
    core.prepare (T (fs));
    // The construction's glide of the switch counts ticks of one sample at
    // 44.1 kHz, so it lands after some 22000 samples whatever the rate.
    fxsignals::settle (core, std::max (std::size_t (fs * 0.3), std::size_t (24000)));
}
} // namespace

// 10^(0.3 (1 - c) + 3.1 c) with c read from 0.03 / 0.5 / 0.93, and the
// corner 15923 (1 - d^2) + 870 d; knobs past the span act as its ends.
TEST (Anxiety, DriveLawsAndTheirHeldEnds)
{
    const struct
    {
        double drive, gain, corner;
    } rows[] = {
        { 0.0, std::pow (10.0, 0.384), 15923.0 },
        { 0.5, std::pow (10.0, 1.7), 15923.0 * 0.75 + 435.0 },
        { 1.0, std::pow (10.0, 2.904), 870.0 },
        { 0.25, std::pow (10.0, 0.3 + 2.8 * 0.265), 15923.0 * (1.0 - 0.0625) + 217.5 },
        { 1.5, std::pow (10.0, 2.904), 870.0 },
        { -3.0, std::pow (10.0, 0.384), 15923.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.drive);
        ZEPH_Fulltone_OCD<double> core;
        settleAnxiety (core, 48000.0, { { "fDrive", row.drive } });
        EXPECT_NEAR (core.getChannel().driveGain / row.gain, 1.0, 1e-12);
        EXPECT_NEAR (core.getSettings().driveLowpassSettings.frequency.applied, row.corner, 1e-9);
    }
    // At 22.05 kHz the 15.9 kHz corner is held below the rate.
    ZEPH_Fulltone_OCD<float> low;
    settleAnxiety (low, 22050.0, { { "fDrive", 0.0 } });
    EXPECT_FLOAT_EQ (low.getSettings().driveLowpassSettings.frequency.applied, 0.45f * 22050.0f);
}

// A drive of 5 (the law alone would give a negative corner) plays like the
// knob at 1, and stays bounded.
TEST (Anxiety, DriveAboveTheSpanStaysStable)
{
    const auto x = fxsignals::sine (220.0, 48000.0, 48000, 0.5);
    ZEPH_Fulltone_OCD<double> over, top;
    settleAnxiety (over, 48000.0, { { "fDrive", 5.0 } });
    settleAnxiety (top, 48000.0, { { "fDrive", 1.0 } });
    const auto a = fxsignals::runMono (over, x), b = fxsignals::runMono (top, x);
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ (a[i], b[i]) << i;
        ASSERT_LT (std::abs (a[i]), 2.0) << i;
    }
}

// Lo and Hi differ by the input stage's gain alone; tone 0 leaves the dark
// branch, tone 1 weighs the bright one 0.17 x 1.77; level 0 is silence.
TEST (Anxiety, GainStageToneAndLevel)
{
    ZEPH_Fulltone_OCD<double> lo;
    ZEPH_Fulltone_OCDV2<double> hi;
    settleAnxiety (lo, 48000.0, {});
    settleAnxiety (hi, 48000.0, {});
    const auto &l = lo.getChannel(), &h = hi.getChannel();
    EXPECT_NEAR (h.inputHighpass.b0 / l.inputHighpass.b0, 4.0, 1e-12);
    EXPECT_NEAR (h.inputHighpass.b1 / l.inputHighpass.b1, 4.0, 1e-12);
    EXPECT_EQ (h.inputHighpass.a1, l.inputHighpass.a1);
    EXPECT_EQ (h.driveGain, l.driveGain);
    EXPECT_DOUBLE_EQ (l.toneWeight, 0.54);
    EXPECT_DOUBLE_EQ (l.levelGain, 0.5);
    // The dark low-pass: p = exp(-2 pi 510.5 / fs), b0 = 1.768 (1 - p).
    const double p = std::exp (-2.0 * fxsignals::kPi * 510.5 / 48000.0);
    EXPECT_NEAR (l.darkLowpass.b0, 1.768 * (1.0 - p), 1e-12);
    EXPECT_NEAR (l.darkLowpass.a1, -p, 1e-12);

    // Tone 0 takes the bright branch out; with the switch off the direct
    // weight lands at 1 and the shelf's at 0.
    ZEPH_Fulltone_OCD<double> dark;
    settleAnxiety (dark, 48000.0, { { "fTone", 0.0 }, { "fLevel", 0.8 } });
    EXPECT_EQ (dark.getChannel().toneWeight, 0.0);
    EXPECT_EQ (dark.getChannel().directWeight, 1.0);
    EXPECT_NEAR (dark.getChannel().shelfWeight, 0.0, 1e-16);

    ZEPH_Fulltone_OCD<double> mute;
    settleAnxiety (mute, 48000.0, { { "fLevel", 0.0 } });
    for (double v : fxsignals::runMono (mute, fxsignals::sine (440.0, 48000.0, 4800, 0.5)))
        ASSERT_EQ (v, 0.0);
}

// Any non-zero switch value selects the shelf path; the weights glide there
// over the eighth of a second and the shelf lifts the treble by 2.05.
TEST (Anxiety, HiLoSwitchGlidesToTheShelf)
{
    for (double on : { 1.0, 0.5, -1.0 })
    {
        SCOPED_TRACE (on);
        ZEPH_Fulltone_OCD<double> core;
        settleAnxiety (core, 48000.0, {});
        EXPECT_EQ (core.getChannel().directWeight, 1.0);
        core.setParameter ("iHiLo", on);
        fxsignals::settle (core, 3000);
        const double halfway = core.getChannel().directWeight;
        EXPECT_GT (halfway, 0.01);
        EXPECT_LT (halfway, 0.99);
        fxsignals::settle (core, 3100);
        EXPECT_NEAR (core.getChannel().directWeight, 0.0, 1e-16);
        EXPECT_EQ (core.getChannel().shelfWeight, 1.0);
    }
    // Through the shelf the highs come out about 2.05 times louder.
    const auto x = fxsignals::sine (6000.0, 48000.0, 24000, 0.01);
    ZEPH_Fulltone_OCD<double> plain, shelved;
    settleAnxiety (plain, 48000.0, { { "fDrive", 0.0 } });
    settleAnxiety (shelved, 48000.0, { { "fDrive", 0.0 }, { "iHiLo", 1.0 } });
    const auto a = fxsignals::runMono (plain, x), b = fxsignals::runMono (shelved, x);
    const double ratio = fxsignals::rms (b, 12000, 24000) / fxsignals::rms (a, 12000, 24000);
    EXPECT_NEAR (ratio, 2.05, 0.1);
}

// Four phases at 44.1 and 48 kHz, two at 88.2 and 96, one at 176.4 and 192;
// rates without banks run the shapers at the host rate and still play.
TEST (Anxiety, ConverterPhasesAtEveryRate)
{
    const struct
    {
        double fs;
        std::size_t phases;
    } rows[] = { { 44100.0, 4 }, { 48000.0, 4 },  { 88200.0, 2 }, { 96000.0, 2 },
                 { 176400.0, 1 }, { 192000.0, 1 }, { 32000.0, 1 }, { 22050.0, 1 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.fs);
        ZEPH_Fulltone_OCDV2<float> core;
        settleAnxiety (core, row.fs, { { "fDrive", 1.0 } });
        EXPECT_EQ (core.getChannel().resampler.phases(), row.phases);
        const auto y = fxsignals::runMono (core, fxsignals::sine (440.0, row.fs, std::size_t (row.fs * 0.2), 0.3));
        EXPECT_GT (fxsignals::rms (y, y.size() / 2, y.size()), 0.02);
    }
}

TEST (Anxiety, StereoFloatDoubleAndRegistry)
{
    const auto l = fxsignals::sine (220.0, 48000.0, 4800, 0.4), r = fxsignals::sine (330.0, 48000.0, 4800, 0.2);
    ZEPH_Fulltone_OCDV2<float> stereo, mono;
    stereo.prepare (48000.0f);
    mono.prepare (48000.0f);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);

    EXPECT_LT (fxmodelchecks::floatAgainstDouble<ZEPH_Fulltone_OCD> (48000.0, { { "fDrive", 1.0 }, { "fTone", 0.8 } },
                                                                      fxsignals::sine (196.0, 48000.0, 24000, 0.5)),
               1e-3);

    const struct
    {
        const char *type, *name;
    } rows[] = { { "FulltoneOCD_circuit", "Anxiety Lo-Gain Distortion" },
                 { "FulltoneOCDV2_circuit", "Anxiety Hi-Gain Distortion" } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.type);
        ASSERT_GE (fxmodelchecks::expectRegistryRow (row.type, juce::String (row.type) + " " + row.name,
                                                     juce::String (row.name) + " Circuit", "220809"),
                   0);
        fxmodelchecks::expectInOutCircuitWithParameters (
            row.type, { { "fLevel", 0.5 }, { "fDrive", 0.5 }, { "fTone", 0.5 }, { "iHiLo", juce::var (0) } });
    }
    fxmodelchecks::expectCreatesBothPrecisions<FulltoneOCD_circuit> ("FulltoneOCD_circuit");
    fxmodelchecks::expectCreatesBothPrecisions<FulltoneOCDV2_circuit> ("FulltoneOCDV2_circuit");
}

class AnxietyNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (AnxietyNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (std::size_t (0.5 * rate));
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.4 * std::sin (2.0 * fxsignals::kPi * 165.0 * double (i) / rate));
    writeInput (in, rate);
    const auto f = fxmodelchecks::coreOutput<ZEPH_Fulltone_OCDV2<float>> (in, rate, { { "fTone", 0.8 } });
    const auto d = fxmodelchecks::coreOutput<ZEPH_Fulltone_OCDV2<double>> (in, rate, { { "fTone", 0.8 } });
    expectPlaysAsTheCore (single ("FulltoneOCDV2_circuit"), { "2:fTone=0.8" }, f, d, 1e-3, 1.0);
}
} // namespace
} // namespace anxiety_tests
