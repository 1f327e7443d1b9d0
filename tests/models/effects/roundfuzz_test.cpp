// The two-knob fuzz: its small-signal response (the level follower adds
// only even harmonics to a sine, so the fundamental passes the linear path),
// the drive and volume laws, the rails of its loop, the settling in
// silence, the internal rates, the stereo sum, float against double, and
// the registry row.
#include "models/effects/drive/roundfuzz.h"
#include "tests/models/effects/driveresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

namespace roundfuzz_tests
{
namespace
{

using namespace driveresponse;
using namespace fxsignals;

namespace
{
double driveByHand (double c)
{
    return std::pow (10.0, (1.0 - c) * 2.65 + c * 4.1);
}

// The fuzz at host angle w for a signal small enough to stay off the rails:
// the input high-pass and gain, the loop's scale and drive, the loop
// 1 / (1 - p z^-1) and its three filters, the converter and the level.
template <typename T>
Complex expectedResponse (const ZEPH_Round_Fuzz<T>& core, double fs, double w, double c, double volume)
{
    const auto& ch = core.getChannel();
    const double R = double (ch.internalRate);
    const double p = pole (4500.0, R);
    const Complex host = highpass1 (fs, 98.7, w) * 0.12 * (-fromDb (15.5) * (1.0 - p)) * driveByHand (c);
    const double corner = volume * volume * 139.0 + 1.0;
    auto internal = [&] (double wl) {
        return loop (1.0, p, wl) * highpass1 (R, 25.42, wl) * highpass1 (R, corner, wl) * lowpass1 (R, 12200.0, wl) * 0.32;
    };
    return host * convertedResponse (ch.resampler, w, internal) * (0.5 * volume * volume);
}
} // namespace

TEST (RoundFuzz, SmallSignalResponseIsTheProductOfItsSections)
{
    const struct
    {
        double fuzz, c, volume;
    } cases[] = { { 0.0, 0.025118864315095794, 0.5 }, { 0.5, 0.19952623149688792, 1.0 }, { 1.0, 0.5623413251903491, 0.3 } };
    auto run = [] (auto& core, double fs, double hz, double c, double volume) {
        const size_t n = static_cast<size_t> (fs);
        const auto x = sine (hz, fs, 2 * n, 1e-5);
        const auto y = runMono (core, x);
        const Complex measured = toneOf (y, n, n, hz, fs) / toneOf (x, n, n, hz, fs);
        const Complex expected = expectedResponse (core, fs, 2.0 * kPi * hz / fs, c, volume);
        EXPECT_NEAR (std::abs (measured / expected), 1.0, 2e-3) << std::abs (measured) << " vs " << std::abs (expected);
        EXPECT_NEAR (std::arg (measured / expected), 0.0, 2e-3);
    };
    for (double fs : { 44100.0, 96000.0 })
        for (const auto& k : cases)
            for (double hz : { 100.0, 1000.0, 6000.0 })
            {
                SCOPED_TRACE (testing::Message() << fs << " Hz, fuzz " << k.fuzz << ", " << hz << " Hz");
                ZEPH_Round_Fuzz<double> d;
                d.setParameter ("fFuzz", k.fuzz);
                d.setParameter ("fVolume", k.volume);
                d.prepare (fs);
                run (d, fs, hz, k.c, k.volume);
                if (fs == 44100.0)
                {
                    ZEPH_Round_Fuzz<float> f;
                    f.setParameter ("fFuzz", float (k.fuzz));
                    f.setParameter ("fVolume", float (k.volume));
                    f.prepare (float (fs));
                    run (f, fs, hz, k.c, k.volume);
                }
            }
}

// The drive gain 10^(2.65 + 1.45 c), the level 0.5 v^2 and the volume
// high-pass at 139 v^2 + 1 Hz, where the core applied them; the curves hold
// their ends and the volume is held at 10.
TEST (RoundFuzz, DriveAndVolumeLaws)
{
    const struct
    {
        double fuzz, drive, bias;
    } fuzzes[] = { { 0.0, 485.76067488048, 0.56 },  { 0.5, 869.5869941604689, 0.6 }, { 1.0, 2920.081154879455, 0.82 },
                   { 3.0, 2920.081154879455, 0.82 }, { -1e30, 485.76067488048, 0.56 } };
    for (const auto& f : fuzzes)
    {
        SCOPED_TRACE (f.fuzz);
        ZEPH_Round_Fuzz<double> core;
        ZEPH_Round_Fuzz<float> single;
        core.setParameter ("fFuzz", f.fuzz);
        single.setParameter ("fFuzz", float (f.fuzz));
        core.prepare (48000.0);
        single.prepare (48000.0f);
        runMono (core, std::vector<double> (8, 0.0));
        runMono (single, std::vector<double> (8, 0.0));
        EXPECT_NEAR (core.getChannel().driveGain, f.drive, 1e-9 * f.drive);
        EXPECT_NEAR (single.getChannel().driveGain, f.drive, 1e-6 * f.drive);
        EXPECT_NEAR (core.getChannel().stageBias, f.bias, 1e-15);
        EXPECT_EQ (core.getSettings().stageCorner.frequency.applied, 4500.0);
    }
    const struct
    {
        double volume, gain, corner;
    } volumes[] = { { 0.0, 0.0, 1.0 }, { 0.5, 0.125, 35.75 }, { 1.0, 0.5, 140.0 }, { -1.0, 0.5, 140.0 }, { 1e30, 50.0, 13901.0 } };
    for (const auto& v : volumes)
    {
        SCOPED_TRACE (v.volume);
        ZEPH_Round_Fuzz<double> core;
        core.setParameter ("fVolume", v.volume);
        core.prepare (48000.0);
        auto y = runMono (core, sine (300.0, 48000.0, 4800, 0.5));
        // The first three samples after a prepare play the old settings.
        y.erase (y.begin(), y.begin() + 3);
        EXPECT_EQ (core.getChannel().outputGain, v.gain);
        EXPECT_NEAR (core.getSettings().volumeHighpass.frequency.applied, v.corner, 1e-9);
        if (v.gain == 0.0)
        {
            for (double s : y)
                ASSERT_EQ (s, 0.0);
        }
    }
}

// However hard it is driven, the loop's value after the clamp stays within
// -1..1, and so the output within what the filters can make of that; in
// silence the follower falls by the release coefficient per sample and the
// output settles to 0.
TEST (RoundFuzz, RailsAndSettling)
{
    ZEPH_Round_Fuzz<double> core;
    core.setParameter ("fFuzz", 1.0);
    core.setParameter ("fVolume", 1.0);
    core.prepare (44100.0);
    const auto loud = sine (82.0, 44100.0, 44100, 5.0);
    double top = 0.0, outTop = 0.0;
    for (double x : loud)
    {
        double v = x;
        core.processMono (v);
        top = std::max (top, std::abs (core.getChannel().feedback));
        outTop = std::max (outTop, std::abs (v));
    }
    EXPECT_EQ (top, 1.0);
    EXPECT_LT (outTop, 1.0);

    const double release = std::pow (0.1, 1.0 / (10.0 * 0.001 * 44100.0));
    EXPECT_NEAR (core.getChannel().levelFollower.release, release, 1e-15);
    EXPECT_NEAR (core.getChannel().levelFollower.attack, std::pow (0.1, 1.0 / 44.1), 1e-15);
    // The input high-pass and sag still ring for a moment; after that the
    // follower only falls.
    runMono (core, std::vector<double> (22050, 0.0));
    double previous = core.getChannel().levelFollower.state;
    runMono (core, std::vector<double> (100, 0.0), [&] {
        const double now = core.getChannel().levelFollower.state;
        EXPECT_LE (now, previous);
        previous = now;
    });
    const auto quiet = runMono (core, std::vector<double> (44100, 0.0));
    EXPECT_LT (std::abs (quiet.back()), 1e-6);
}

TEST (RoundFuzz, InternalRates)
{
    fxmodelchecks::expectFourTimesInternalRates<ZEPH_Round_Fuzz<float>> (1e-2, [] (const ZEPH_Round_Fuzz<float>& core) {
        // At 22.05 kHz the 12.2 kHz lowpass has no design below half the
        // rate; it is held there, a stable pole.
        EXPECT_LT (std::abs (core.getChannel().loopLowpass12k.a1), 1.0f);
    });
}

TEST (RoundFuzz, StereoIsTheMonoSumAndPrecisionsAgree)
{
    ZEPH_Round_Fuzz<float> stereo, mono;
    stereo.prepare (44100.0f);
    mono.prepare (44100.0f);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, sine (196.0, 44100.0, 8192, 0.6), sine (523.0, 44100.0, 8192, 0.2));

    std::vector<double> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3 * std::sin (2.0 * kPi * 110.0 * i / 48000.0) + 0.1 * std::sin (2.0 * kPi * 1234.0 * i / 48000.0);
    for (double fuzz : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (fuzz);
        EXPECT_LT (fxmodelchecks::floatAgainstDouble<ZEPH_Round_Fuzz> (48000.0, { { "fFuzz", fuzz } }, x), 1e-3);
    }
}

TEST (RoundFuzz, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("RoundFuzz_circuit", "RoundFuzz_circuit Round Fuzz Distortion",
                                                 "Round Fuzz Distortion Circuit", "220704"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<RoundFuzz_circuit> ("RoundFuzz_circuit");
    fxmodelchecks::expectParameters (ZEPH_Round_Fuzz<double>().getParameters(), { { "fVolume", 0.5 }, { "fFuzz", 0.5 } });
}
} // namespace
} // namespace roundfuzz_tests
