#include "models/effects/core/fxrunseed.h"
#include "models/effects/delay/tapedelay.h"
#include "models/effects/delay/tapedelaydefaults.h"
#include "tests/models/effects/fxlinearresponse.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tapedelayengine_tests
{
namespace
{

// The tape delay's engine: the tape's transfer curve through its measured
// samples, the knob curves as the engine applies them, the filters the
// head tilt moves (against JUCE's peak design), the wow's depth and rate,
// the delay time by hand and on a tape too short for it, the feedback's
// repeats and the hiss with its one draw per sample.
namespace
{
using Core = ZEPH_TapeDelay<float>;
using Values = std::vector<std::pair<const char*, double>>;

const auto preparedCore = &fxmodelchecks::preparedWith<Core>;

using fxmodelchecks::playConstant;

std::complex<double> responseOf (const FxBiquad<float>& b, double fs, double hz)
{
    const auto z1 = std::polar (1.0, -2.0 * M_PI * hz / fs);
    const auto z2 = z1 * z1;
    return (double (b.b0) + double (b.b1) * z1 + double (b.b2) * z2) / (1.0 + double (b.a1) * z1 + double (b.a2) * z2);
}

// The impulse response of a settled core over n samples.
std::vector<double> impulseResponse (Core& core, size_t n, double height = 0.5)
{
    std::vector<double> in (n, 0.0);
    in[0] = height;
    return fxsignals::runMono (core, in);
}

size_t loudest (const std::vector<double>& y, size_t from, size_t to)
{
    size_t at = from;
    for (size_t i = from; i < to && i < y.size(); ++i)
        if (std::abs (y[i]) > std::abs (y[at]))
            at = i;
    return at;
}
} // namespace

// Every measured sample as written (to its last printed digit), the dips
// at both ends where they were measured, a rise from one to the other, and
// the table the engine reads: the curve less its value at 0.
TEST (TapeDelayEngine, TransferCurveRunsThroughItsSamples)
{
    const auto& d = tapeDelayDefaults();
    const auto& curve = d.shaperCurve;
    for (const auto& s : tapeShaperSamples())
    {
        SCOPED_TRACE (s.index);
        const std::string text (s.value);
        const auto digits = text.size() - text.find ('.') - 1;
        EXPECT_LE (std::abs (double (curve[size_t (s.index)]) - std::stod (text)), 0.5 * std::pow (10.0, -double (digits)));
    }
    EXPECT_EQ (std::min_element (curve.begin(), curve.end()) - curve.begin(), 42);
    EXPECT_EQ (std::max_element (curve.begin(), curve.end()) - curve.begin(), 992);
    for (size_t i = 43; i <= 992; ++i)
        ASSERT_GT (curve[i], curve[i - 1]) << i;

    const double dx = 2.0 * 1.3774049 / 1023.0;
    EXPECT_NEAR ((curve[512] - curve[511]) / dx, 1.0, 0.01);
    const double m = 0.5 * (double (curve[511]) + double (curve[512]));
    const auto& table = d.shaperTable;
    EXPECT_NEAR (table.evaluate (0.0f), 0.0, 1e-8);
    for (const size_t i : { size_t (0), size_t (42), size_t (256), size_t (768), size_t (992), size_t (1023) })
    {
        const double x = -1.3774049 + dx * double (i);
        EXPECT_NEAR (table.evaluate (float (x)), double (curve[i]) - m, 1e-6) << i;
    }
    // Past the span the tape holds its end values.
    EXPECT_NEAR (table.evaluate (50.0f), 0.9906283 - m, 1e-6);
    EXPECT_NEAR (table.evaluate (-50.0f), -0.9638314 - m, 1e-6);
}

// The knob curves where the engine uses them, knobs outside 0 .. 1 at
// their ends; the record level after its 0.125 s glide (1379 ticks of 4
// samples at 44.1 kHz), not before.
TEST (TapeDelayEngine, KnobCurvesSetTheGains)
{
    struct Case
    {
        Values knobs;
        float feedback, record, dry, wet;
    };
    const float dry5 = float (std::cos (0.2 * M_PI)), wet5 = float (2.1 * std::sin (0.2 * M_PI));
    for (const Case& k : std::vector<Case> {
             { { { "fFeedback", 0.65 } }, 0.135f, 0.5f * 0.25118864f, dry5, wet5 },
             { { { "fFeedback", 0.9 }, { "fRecordLevel", 0.9 } }, 0.36f, 0.5f, dry5, wet5 },
             { { { "fFeedback", 7.0 }, { "fRecordLevel", 1.0 } }, 0.36f, 0.56100925f, dry5, wet5 },
             { { { "fFeedback", -2.0 }, { "fMix", 0.9 } }, 0.0000842f, 0.5f * 0.25118864f, 0.0f, 2.1f },
             { { { "fMix", 0.25 } }, 0.0613f, 0.5f * 0.25118864f, float (std::cos (0.1184 * M_PI / 2.0)),
               float (2.1 * std::sin (0.1184 * M_PI / 2.0)) },
         })
    {
        SCOPED_TRACE (k.feedback);
        auto core = preparedCore (44100.0, {});
        playConstant (*core, 8);
        for (const auto& [name, value] : k.knobs)
            core->setParameter (name, float (value));
        const auto& e = core->getEngine();
        playConstant (*core, 4 * 1378);
        if (k.record != 0.5f * 0.25118864f)
        {
            EXPECT_NE (e.getRecordGain(), k.record);
        }
        playConstant (*core, 8);
        EXPECT_FLOAT_EQ (e.getFeedbackGain(), k.feedback);
        EXPECT_FLOAT_EQ (e.getRecordGain(), k.record);
        EXPECT_NEAR (e.getDryGain(), k.dry, 1e-6);
        EXPECT_NEAR (e.getWetGain(), k.wet, 1e-6);
    }
}

// The head tilt moves the bells (each against JUCE's peak design at its
// centre and an octave either side), the feedback high-pass (101 - 60 B
// Hz), the comb and the hiss level; bells 8 and 9 cut only below 0.5.
TEST (TapeDelayEngine, HeadTiltMovesBellsCombAndHiss)
{
    struct Case
    {
        float tilt;
        float b;
        float presenceHz, recordBell, bell490, comb, hiss;
    };
    const double fs = 48000.0;
    for (const Case& k : std::vector<Case> { { 1.0f, 1.0f, 4700, 1.0f, 1.3182567f, 0.035f, 4.2e-5f },
                                             { 0.0f, 0.033f, 2600, 1.0f, 1.2589254f, 0.022f, 1.092e-4f },
                                             { 0.5f, 0.1f, 2700, 1.0f, 1.4504408f, 0.015f, 7.56e-5f },
                                             { 0.3f, 0.08f, 2660, 1.9952624f, 1.2589254f, 0.017f, 8.904e-5f },
                                             { 0.2f, 0.06f, 4740, 1.4125376f, 1.2589254f, 0.018f, 9.576e-5f } })
    {
        SCOPED_TRACE (k.tilt);
        auto core = preparedCore (fs, { { "fHeadTilt", k.tilt }, { "iHiss", 0.5 } });
        playConstant (*core, 8);
        const auto& e = core->getEngine();
        const double c = 1.0 - k.b;
        const bool below = k.tilt < 0.5f;
        const auto db = [] (double v) { return std::pow (10.0, v / 20.0); };
        struct Bell
        {
            double hz, q, gain;
        };
        const Bell bells[11] = {
            { 6000, 1.0, k.recordBell },
            { 714, 2.2, db (c) },
            { k.presenceHz, 0.6, db (3.4 * k.b - 0.15) },
            { 70, 1.2, db (c + 1.8) },
            { 270, 1.8, db (1.11 * c + 0.8) },
            { 490, 2.2, k.bell490 },
            { 180, 1.6, db (-0.55 * c - 2.5) },
            { 410, 2.5, db (-1.555 * c - 1.0) },
            { 590, 2.5, db (-0.555 * c - 0.5) },
            { 890, 2.2, below ? db (-0.45 * c) : 1.0 },
            { 1310, 2.2, below ? db (-0.6 * c) : 1.0 },
        };
        for (size_t i = 0; i < 11; ++i)
            for (const double at : { 0.5, 1.0, 2.0 })
            {
                const double hz = bells[i].hz * at;
                const auto want = fxresponse::peak (fs, bells[i].hz, bells[i].q, bells[i].gain, hz);
                // Within the rounding of float coefficients (5e-4, under 0.005 dB).
                EXPECT_LT (std::abs (responseOf (e.getBell (i), fs, hz) / want - 1.0), 5e-4) << "bell " << i << " at " << hz;
            }
        FxOnePoleFilter<float> highpass;
        fxConfigureOnePole (highpass, float (fs), uint8_t (FxOnePoleHighpass), 101.0f - 60.0f * k.b);
        EXPECT_FLOAT_EQ (e.getFeedbackHighpass().a1, highpass.a1);
        EXPECT_FLOAT_EQ (e.getCombAmount(), k.comb);
        EXPECT_NEAR (e.getHissLevel(), k.hiss, 1e-9);
    }
    // Bell 8 at head tilt 0: -0.43515 dB, bell 9 -0.5802 dB; the feedback
    // high-pass at 99.02 Hz.
    EXPECT_NEAR (20.0 * std::log10 (std::pow (10.0, -0.45 * 0.967 / 20.0)), -0.43515, 1e-5);
    EXPECT_NEAR (101.0 - 60.0 * 0.033, 99.02, 1e-9);
}

// The wow swings the read position by depth x (0.063 c1 + 0.025 c2 +
// 0.01995 c3 + 0.01778 c4), each c the coupled oscillator's
// sin (2 n K / fs) / cos (K / fs): 2.5, 5.2, 7.45 and 9.7 Hz at every rate.
// The depth is 339.68 wow (fs / 44100) samples alike after a rebuild and
// after a knob change, so a fresh core and one whose knob went there sound
// the same; wow 0 reads at the base delay exactly.
TEST (TapeDelayEngine, WowDepthAndRateAfterRebuildAndKnobChange)
{
    for (const double fs : { 44100.0, 96000.0, 22050.0 })
    {
        SCOPED_TRACE (fs);
        const float depth = float (339.68 * 0.3 * fs / 44100.0);
        auto fresh = preparedCore (fs, { { "fWow", 0.3 } });
        auto turned = preparedCore (fs, { { "fWow", 0.7 } });
        playConstant (*fresh, 4);
        playConstant (*turned, 4);
        turned->setParameter ("fWow", 0.3f);
        playConstant (*turned, 4);
        EXPECT_FLOAT_EQ (fresh->getEngine().getWowDepth(), depth);
        EXPECT_FLOAT_EQ (turned->getEngine().getWowDepth(), depth);

        // The read position over 1.2 s from a reset (oscillators restarted).
        fresh->reset();
        const auto& e = fresh->getEngine();
        const double base = 300.0 * 0.001 * fs;
        const double k[4] = { 7.853982, 16.33628, 23.404865, 30.47345 };
        const double w[4] = { 0.063, 0.025, 0.01995, 0.01778 };
        double worst = 0.0, swing = 0.0;
        for (int n = 1; n <= int (1.2 * fs); ++n)
        {
            playConstant (*fresh, 1);
            double sum = 0.0;
            for (int i = 0; i < 4; ++i)
                sum += w[i] * std::sin (2.0 * double (n) * k[i] / fs) / std::cos (k[i] / fs);
            worst = std::max (worst, std::abs (double (e.getReadDelay()) - (base + double (depth) * sum)));
            swing = std::max (swing, std::abs (double (e.getReadDelay()) - base));
        }
        EXPECT_LT (worst, 2e-3 * double (depth));
        EXPECT_LE (swing, 0.12573 * double (depth));
        EXPECT_GT (swing, 0.08 * double (depth));
    }
    auto still = preparedCore (48000.0, { { "fWow", 0.0 } });
    playConstant (*still, 4); // the rebuild at the first control tick
    EXPECT_NEAR (still->getEngine().getBaseDelay(), 14400.0f, 1e-3f);
    for (int i = 0; i < 20000; ++i)
    {
        playConstant (*still, 1);
        ASSERT_EQ (still->getEngine().getReadDelay(), still->getEngine().getBaseDelay()) << i;
    }
}

// An impulse comes back after the delay (plus the few samples of the
// filters' group delay); a delay longer than the tape, even with the
// widest wow, reads at the tape's end and never past it; a negative one at
// the newest sample.
TEST (TapeDelayEngine, DelayTimeByHandAndKeptOnTheTape)
{
    struct Case
    {
        double delayMs, wow;
        size_t echoAt;
    };
    const double fs = 48000.0;
    const size_t top = 142081 - 2;
    for (const Case& k : std::vector<Case> { { 250.0, 0.0, 12000 },
                                             { 37.5, 0.0, 1800 },
                                             { 5000.0, 0.0, top },
                                             { 1e9, 1.0, top },
                                             { 2950.0, 1.0, 141600 },
                                             { -40.0, 0.0, 0 } })
    {
        SCOPED_TRACE (k.delayMs);
        auto core = preparedCore (fs, { { "fDelay", k.delayMs }, { "fWow", k.wow }, { "fMix", 1.0 }, { "fFeedback", 0.0 } });
        playConstant (*core, int (0.5 * fs));
        const auto& e = core->getEngine();
        const auto y = impulseResponse (*core, 150000);
        ASSERT_LE (double (e.getReadDelay()), double (top));
        if (k.wow == 0.0)
        {
            const size_t at = loudest (y, 0, y.size());
            EXPECT_GE (at, k.echoAt);
            EXPECT_LE (at, k.echoAt + 12);
        }
        for (int i = 0; i < int (3.2 * fs); ++i)
        {
            playConstant (*core, 1);
            ASSERT_GE (e.getReadDelay(), 0.0f);
            ASSERT_LE (double (e.getReadDelay()), double (top));
        }
    }
}

// The echo's level and colour by hand, section by section: the input 3 dB
// down into the input low-pass and DC blocker, both channels summed at
// the record gain through the record bell, the tape's gain (0.09 x 50 x
// the curve's first-harmonic gain at the level it is driven to, through
// each of the converter's phases), the nine playback bells (JUCE's peak
// design), the tape high- and low-pass, output high-pass, soft and output
// low-pass (JUCE's first-order designs and the exponential pole), the wet
// gain and the 3 dB back up.
TEST (TapeDelayEngine, EchoLevelAndColourBySection)
{
    using fxresponse::cplx;
    const double fs = 48000.0;
    const auto& d = tapeDelayDefaults();
    const auto db = [] (double v) { return std::pow (10.0, v / 20.0); };
    const auto expLowpass = [fs] (double fc, double hz)
    {
        const double p = std::exp (-2.0 * M_PI * fc / fs);
        return (1.0 - p) / (cplx (1.0) - p * std::polar (1.0, -2.0 * M_PI * hz / fs));
    };
    // The curve's gain for the fundamental of a sine of amplitude a.
    const auto curveGain = [&d] (double a)
    {
        constexpr int n = 4096;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double s = std::sin (2.0 * M_PI * (double (i) + 0.5) / n);
            sum += double (d.shaperTable.evaluate (float (a * s))) * s;
        }
        return 2.0 * sum / (n * a);
    };
    for (const float tilt : { 0.5f, 0.0f, 0.85f })
        for (const double amplitude : { 0.0005, 0.004 })
        {
            auto core = preparedCore (fs, { { "fMix", 1.0 }, { "fFeedback", 0.0 }, { "fWow", 0.0 }, { "fDelay", 100.0 },
                                            { "fHeadTilt", tilt } });
            const auto& r = core->getEngine().getResampler();
            const double b = d.tilt.evaluate (tilt), c = 1.0 - b;
            const bool below = tilt < 0.5f;
            const double recordGain = 0.5 * d.recordLevel.evaluate (0.5f);
            for (const double hz : { 200.0, 1000.0, 3000.0 })
            {
                SCOPED_TRACE (testing::Message() << "tilt " << tilt << " amplitude " << amplitude << " at " << hz << " Hz");
                const cplx onTape = Core::kInputLevel * expLowpass (13500.0, hz) * fxresponse::highpass1 (fs, 8.0, hz) * 2.0
                                  * recordGain * fxresponse::peak (fs, 6000.0, 1.0, d.recordBell.evaluate (tilt), hz);
                double tapeGain = 0.0;
                for (size_t i = 0; i < r.phases(); ++i)
                {
                    const double u = r.upBank.sums[i], v = r.downBank.sums[i];
                    tapeGain += 0.09 * 50.0 * u * v * curveGain (50.0 * amplitude * std::abs (onTape) * u);
                }
                cplx h = onTape * tapeGain;
                const double bells[9][3] = {
                    { d.presenceFreq.evaluate (tilt), 0.6, db (3.4 * b - 0.15) },
                    { 70, 1.2, db (c + 1.8) },
                    { 270, 1.8, db (1.11 * c + 0.8) },
                    { 490, 2.2, d.bell490.evaluate (tilt) },
                    { 180, 1.6, db (-0.55 * c - 2.5) },
                    { 410, 2.5, db (-1.555 * c - 1.0) },
                    { 590, 2.5, db (-0.555 * c - 0.5) },
                    { 890, 2.2, below ? db (-0.45 * c) : 1.0 },
                    { 1310, 2.2, below ? db (-0.6 * c) : 1.0 },
                };
                for (const auto& bell : bells)
                    h *= fxresponse::peak (fs, bell[0], bell[1], bell[2], hz);
                h *= fxresponse::highpass1 (fs, 35.0, hz) * fxresponse::lowpass1 (fs, d.tapeLowpass.evaluate (tilt), hz)
                   * fxresponse::highpass1 (fs, 35.0, hz) * expLowpass (d.softLowpass.evaluate (tilt), hz)
                   * fxresponse::lowpass1 (fs, d.outputLowpass.evaluate (tilt), hz) * 2.1 * Core::kOutputLevel;
                // The dry path at mix 1 is 1e-7 of the input: nothing here.
                const auto measured = fxresponse::measure (*core, fs, hz, amplitude, 0.3, 1.0);
                EXPECT_NEAR (fxsignals::toDb (std::abs (measured)), fxsignals::toDb (std::abs (h)), 0.01);
            }
        }
}

// Feedback 0 leaves one echo; the default repeats, each quieter; full
// feedback runs into the saturation, which keeps the loop bounded.
TEST (TapeDelayEngine, FeedbackRepeatsThroughTheComb)
{
    const double fs = 48000.0;
    const size_t d = 4800;
    const auto echoes = [&] (double feedback)
    {
        auto core = preparedCore (fs, { { "fDelay", 100.0 }, { "fWow", 0.0 }, { "fMix", 1.0 }, { "fFeedback", feedback } });
        playConstant (*core, int (0.5 * fs));
        const auto y = impulseResponse (*core, 4 * d);
        std::vector<double> peaks;
        for (size_t n = 1; n <= 3; ++n)
            peaks.push_back (std::abs (y[loudest (y, n * d - 100, n * d + 100)]));
        return peaks;
    };
    const auto none = echoes (0.0), some = echoes (0.5);
    EXPECT_GT (none[0], 0.1);
    EXPECT_LT (none[1], 1e-3 * none[0]);
    EXPECT_NEAR (some[0], none[0], 1e-3 * none[0]);
    EXPECT_GT (some[1], 0.05 * some[0]);
    EXPECT_LT (some[1], 0.7 * some[0]);
    EXPECT_LT (some[2], 0.7 * some[1]);

    auto full = preparedCore (fs, { { "fDelay", 100.0 }, { "fMix", 1.0 }, { "fFeedback", 1.0 }, { "fRecordLevel", 1.0 } });
    const auto x = fxsignals::sine (220.0, fs, size_t (6.0 * fs), 0.9);
    const auto y = fxsignals::runMono (*full, x);
    double top = 0.0;
    for (const double v : y)
        top = std::max (top, std::abs (v));
    EXPECT_LT (top, 4.0);
}

// Hiss off: silence in, silence out (but for the tape curve's rounding at
// 0, below -180 dB), although the generator takes one draw every sample;
// on (any value but 0) it hisses at its level.
TEST (TapeDelayEngine, HissAndItsDrawEverySample)
{
    const auto seedsAt = fxInstanceSeedPosition();
    auto off = preparedCore (48000.0, { { "fMix", 1.0 } });
    auto on = preparedCore (48000.0, { { "fMix", 1.0 }, { "iHiss", 0.5 } });
    playConstant (*off, 4);
    playConstant (*on, 4);
    // The generator the first core's engine seeded.
    fxRewindInstanceSeeds (seedsAt);
    std::mt19937 fresh (fxInstanceSeed());
    const auto n = size_t (48000);
    const auto silentOff = fxsignals::runMono (*off, std::vector<double> (n, 0.0));
    const auto hiss = fxsignals::runMono (*on, std::vector<double> (n, 0.0));
    for (const double v : silentOff)
        ASSERT_LT (std::abs (v), 1e-9);
    // One draw for each sample since the core was built (4 + n each).
    fresh.discard (4 + n);
    EXPECT_EQ (off->getEngine().getRandom()(), fresh());
    const double level = fxsignals::rms (hiss, n / 2, n);
    EXPECT_GT (level, 1e-6);
    EXPECT_LT (level, 1e-3);
}
} // namespace
} // namespace tapedelayengine_tests
