// The White Boost: the knob curves as the sections receive them, the
// small-signal response against the product of its sections (each clipper
// a straight line about its offset, the boosted branch's loop the low-pass
// it is meant to be), converter phases, silence at rest and at volume 0,
// mono sum, float against double and the registry row.
#include "models/effects/drive/whiteboost.h"
#include "models/effects/drive/whiteboostdefaults.h"
#include "tests/models/effects/driveresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace whiteboost_tests
{
namespace
{

namespace
{
using namespace driveresponse;

struct Knobs
{
    double gain, treble, bass, volume;
};

template <typename T>
void settleWhiteBoost (ZEPH_WHITE_BOOST<T>& core, double fs, const Knobs& k)
{
    core.setParameter ("fGain", T (k.gain));
    core.setParameter ("fTreble", T (k.treble));
    core.setParameter ("fBass", T (k.bass));
    core.setParameter ("fVolume", T (k.volume));
    core.prepare (T (fs));
    // Past every glide.
    fxsignals::settle (core, std::size_t (fs * 0.25));
}

// The bilinear pole of a first-order low-pass at f (clamped below half the
// rate as the designs are).
double bilinearPole (double f, double rate)
{
    const double t = std::tan (kPi * std::min (f / rate, 0.4999));
    return (1.0 - t) / (1.0 + t);
}
} // namespace

// The Part's edge cases: shelves flat at 0.5, their ends at 0 and 1, the
// boosted branch's gain and corner, and the volume as a plain factor.
TEST (WhiteBoost, KnobsSetShelvesLoopAndVolume)
{
    const struct
    {
        Knobs k;
        double loopHz, gain, trebleHz, trebleGain, bassHz, bassGain;
    } rows[] = {
        { { 0.5, 0.5, 0.5, 0.5 }, 12000.0, 25.11886431509581, 1900.0, 1.0, 100.0, 1.0 },
        { { 0.0, 0.0, 0.0, 0.0 }, 20000.0, 3.981071705534973, 1200.0, 0.03981071705534971, 450.0, 0.059566214352901034 },
        { { 1.0, 1.0, 1.0, 1.0 }, 3200.0, 50.11872336272725, 8400.0, 7.943282347242816, 40.0, 11.885022274370183 },
        { { 0.7, 0.45, 0.85, 0.3 }, 6100.0, 35.71674682851676, 1700.0, 0.7978310717645052, 65.0, 4.074282780157831 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "gain " << row.k.gain << ", treble " << row.k.treble << ", bass " << row.k.bass);
        ZEPH_WHITE_BOOST<double> core;
        settleWhiteBoost (core, 48000.0, row.k);
        const auto& ch = core.getChannel();
        const auto& s = core.getSettings();
        const double r = 192000.0;
        const double p = bilinearPole (row.loopHz, r);
        const double b0 = 2.0 / (1.0 - p);
        EXPECT_NEAR (ch.loopFilter.pole, 1.0, 1e-12);
        EXPECT_NEAR (ch.loopFilter.coeff, -(1.0 + p), 1e-12);
        EXPECT_NEAR (s.gainStageSettings.gain.applied * b0 / row.gain, 1.0, 1e-7);
        EXPECT_NEAR (s.trebleShelfSettings.frequency.applied, row.trebleHz, 1e-9);
        EXPECT_NEAR (s.trebleShelfSettings.shelfGain.applied / row.trebleGain, 1.0, 1e-7);
        EXPECT_NEAR (s.bassShelfSettings.frequency.applied, row.bassHz, 1e-9);
        EXPECT_NEAR (s.bassShelfSettings.shelfGain.applied / row.bassGain, 1.0, 1e-7);
        EXPECT_DOUBLE_EQ (ch.volume, row.k.volume);
    }
}

// Small signals see every clipper as the straight piece of its table about
// its offset (slopes s1, s2, s3 of the stored curves there). The boosted
// branch is then s2 G (1 + z^-1) / (1 + (1 - s2 (1 + p)) z^-1) of its input
// (the loop around the clipper with the low-pass pole p at the loop
// corner), scaled by 1 / b0' of the inverse low-pass: with s2 = 1 the
// curve's gain G at DC and a first-order low-pass at the corner. The model's
// response is the product of its sections through the converter; at 32 kHz
// (no converter banks) the stage runs at the host rate.
TEST (WhiteBoost, SmallSignalResponseIsTheProductOfItsSections)
{
    const Knobs knobs[] = { { 0.5, 0.5, 0.5, 0.8 }, { 0.0, 0.0, 1.0, 0.8 }, { 1.0, 1.0, 0.0, 0.8 }, { 0.3, 0.8, 0.2, 0.8 } };
    const double s1 = curveSlopeAt (FxWaveshaperKind::knee40, 0.1);
    const double s2 = curveSlopeAt (FxWaveshaperKind::hard2, -0.01);
    const double s3 = curveSlopeAt (FxWaveshaperKind::hard2, 0.2);
    const auto& curves = whiteBoostCurves<double>();
    for (double fs : { 44100.0, 96000.0, 32000.0 })
        for (const auto& k : knobs)
            for (double hz : { 100.0, 1000.0, 8000.0 })
            {
                SCOPED_TRACE (testing::Message() << fs << " Hz, gain " << k.gain << ", treble " << k.treble << ", bass "
                                                 << k.bass << ", " << hz << " Hz");
                ZEPH_WHITE_BOOST<double> core;
                settleWhiteBoost (core, fs, k);
                const auto& converter = core.getChannel().resampler;
                const double r = fs * double (converter.phases());
                const double w = 2.0 * kPi * hz / fs;
                const double p = bilinearPole (curves.loopCorner.evaluate (k.gain), r);
                const double stageGain = curves.gain.evaluate (k.gain) * (1.0 - p) / 2.0;
                const double trebleHz = std::min (curves.trebleCorner.evaluate (k.treble), 0.4999 * r);

                const Complex expected
                    = highpass1 (fs, 12.0, w) * highpass1 (fs, 8.0, w) * k.volume
                      * convertedResponse (converter, w, [&] (double a) {
                            const Complex z1 = std::polar (1.0, -a);
                            const Complex boosted = stageGain * s2 * (1.0 + z1) / (1.0 + (1.0 - s2 * (1.0 + p)) * z1);
                            return s1 * highpass1 (r, 10.0, a) * (s3 + boosted)
                                   * shelf1 (r, trebleHz, 1.0, curves.trebleGain.evaluate (k.treble), a, true)
                                   * shelf1 (r, curves.bassCorner.evaluate (k.bass), 1.0, curves.bassGain.evaluate (k.bass), a, false);
                        });
                // Well inside one segment of each table, even at +34 dB.
                const Complex measured = measure ([&] (double x) { core.processMono (x); return x; }, fs, hz, 1e-9);
                EXPECT_LT (std::abs (measured / expected - 1.0), 1e-6)
                    << "measured " << std::abs (measured) << ", expected " << std::abs (expected);
            }
}

// Four phases at 44.1 and 48 kHz, two at 88.2 and 96, one at 176.4 and 192;
// rates without banks run the stage once at the host rate and still play.
// Silence in gives exactly silence out (each clipper's value at rest is
// removed), and volume 0 silences a loud input.
TEST (WhiteBoost, ConverterPhasesSilenceAndVolume)
{
    const struct
    {
        double fs;
        std::size_t phases;
    } rows[] = { { 44100.0, 4 }, { 48000.0, 4 }, { 88200.0, 2 }, { 96000.0, 2 }, { 176400.0, 1 },
                 { 192000.0, 1 }, { 32000.0, 1 }, { 22050.0, 1 }, { 352800.0, 1 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.fs);
        ZEPH_WHITE_BOOST<float> core;
        settleWhiteBoost (core, row.fs, { 1.0, 0.5, 0.5, 0.5 });
        EXPECT_EQ (core.getChannel().resampler.phases(), row.phases);
        const auto silent = fxsignals::runMono (core, std::vector<double> (4096, 0.0));
        EXPECT_EQ (*std::max_element (silent.begin(), silent.end()), 0.0);
        EXPECT_EQ (*std::min_element (silent.begin(), silent.end()), 0.0);
        const auto y = fxsignals::runMono (core, fxsignals::sine (440.0, row.fs, std::size_t (row.fs * 0.2), 0.3));
        EXPECT_GT (fxsignals::rms (y, y.size() / 2, y.size()), 0.05);
    }
    ZEPH_WHITE_BOOST<double> muted;
    settleWhiteBoost (muted, 48000.0, { 1.0, 1.0, 1.0, 0.0 });
    const auto y = fxsignals::runMono (muted, fxsignals::sine (440.0, 48000.0, 4800, 0.9));
    EXPECT_EQ (fxsignals::rms (y, 0, y.size()), 0.0);
}

TEST (WhiteBoost, StereoFloatDoubleAndRegistry)
{
    const auto l = fxsignals::sine (220.0, 48000.0, 4800, 0.4), r = fxsignals::sine (330.0, 48000.0, 4800, 0.2);
    ZEPH_WHITE_BOOST<float> stereo, mono;
    stereo.prepare (48000.0f);
    mono.prepare (48000.0f);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);

    EXPECT_LT (fxmodelchecks::floatAgainstDouble<ZEPH_WHITE_BOOST> (48000.0, { { "fGain", 1.0 }, { "fTreble", 0.7 } },
                                                                     fxsignals::sine (196.0, 48000.0, 24000, 0.5)),
               1e-3);

    ASSERT_GE (fxmodelchecks::expectRegistryRow ("WhiteBoost_circuit", "WhiteBoost_circuit White Boost", "White Boost Circuit",
                                                 "220704"),
               0);
    fxmodelchecks::expectInOutCircuitWithParameters (
        "WhiteBoost_circuit", { { "fGain", 0.5 }, { "fTreble", 0.5 }, { "fBass", 0.5 }, { "fVolume", 0.5 } });
}
} // namespace
} // namespace whiteboost_tests
