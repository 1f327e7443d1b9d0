// The octave distortion: the linear part of its section against the product
// of its closed-form responses, the octave the rectifier makes of a sine,
// the input clamp, the drive's ends, the volume, the ignored envelope times,
// the internal rates, the stereo sum, float against double, and the
// registry row.
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/drive/octavedist.h"
#include "tests/models/effects/driveresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace octavedist_tests
{
namespace
{

using namespace driveresponse;
using namespace fxsignals;

namespace
{
// The Part's numbers at three drive settings: drive gain and the two stage
// corners (the bias is 0.67 throughout).
struct DriveSetting
{
    double drive, driveGain, stageAHz, stageBHz;
};

constexpr DriveSetting kSettings[] = {
    { 0.0, 0.005623413251903491, 2400.0, 2800.0 },
    { 0.5, 0.11220184543019633, 2950.0, 3000.0 },
    { 1.0, 0.6309573444801932, 4500.0, 3200.0 },
};

// The section up to the centre clipper, at a host rate that is also its
// internal rate: the 5 Hz high-pass and input gain, the first soft-clip
// loop at its table's slope at the bias, the 1 Hz high-pass, the drive gain,
// the second loop at its slope at zero (the cubic stage stays off), the
// 2 Hz high-pass.
template <typename T>
Complex frontResponse (const ZEPH_OctaveDist<T>& core, const DriveSetting& s, double fs, double w)
{
    const auto& ch = core.getChannel();
    const double pA = pole (s.stageAHz, fs), pB = pole (s.stageBHz, fs);
    const double sA = slopeAt (ch.shaperA, 0.67, 1e-3);
    const double sB = slopeAt (ch.shaperB, 0.0, 1e-4);
    return highpass1 (fs, 5.0, w) * (-fromDb (15.5) * (1.0 - pA)) * loop (sA, sA * pA, w) * highpass1 (fs, 1.0, w)
         * s.driveGain * loop (sB * (1.0 - pB), -sB * pB / fromDb (16.0), w) * highpass1 (fs, 2.0, w);
}

template <typename T>
void checkFront()
{
    constexpr double fs = 176400.0;
    for (const auto& s : kSettings)
        for (double hz : { 100.0, 1000.0, 5000.0 })
        {
            SCOPED_TRACE (testing::Message() << (std::is_same_v<T, float> ? "float" : "double") << ", drive "
                                             << s.drive << ", " << hz << " Hz");
            ZEPH_OctaveDist<T> core;
            core.setParameter ("fDrive", static_cast<T> (s.drive));
            core.prepare (static_cast<T> (fs));
            const size_t n = static_cast<size_t> (fs);
            const auto x = sine (hz, fs, 2 * n, 1e-3);
            std::vector<double> front;
            front.reserve (x.size());
            runMono (core, x, [&] { front.push_back (static_cast<double> (core.getChannel().section.lastFront)); });
            const Complex measured = toneOf (front, n, n, hz, fs) / toneOf (x, n, n, hz, fs);
            const Complex expected = frontResponse (core, s, fs, 2.0 * kPi * hz / fs);
            // The knee curve is the identity to 1e-4 well past these
            // levels, so only float rounding and the tables' interpolation
            // are left: 0.1% and 1 mrad.
            EXPECT_NEAR (std::abs (measured / expected), 1.0, 1e-3) << std::abs (measured) << " vs " << std::abs (expected);
            EXPECT_NEAR (std::arg (measured / expected), 0.0, 1e-3);
        }
}

// What the rectifier makes of a steady sine t of amplitude `amplitude` and
// phase `phase`, through the 1 ms / 100 ms envelope, the 1% centre clipper,
// the 8 Hz high-pass with gain 5, the rectifier and the floor at 0, the
// 0.53 and the volume (the shelf is flat at drive 0.5).
std::vector<double> rectifiedByHand (double hz, double fs, size_t n, double amplitude, double phase, double volume)
{
    const auto hp = juce::dsp::IIR::Coefficients<double>::makeFirstOrderHighPass (fs, 8.0);
    const double b0 = 5.0 * hp->coefficients[0], b1 = 5.0 * hp->coefficients[1], a1 = hp->coefficients[2];
    const double attack = std::pow (0.1, 1.0 / (0.001 * fs)), release = std::pow (0.1, 1.0 / (0.1 * fs));
    double env = 0.0, x1 = 0.0, y1 = 0.0, mean = 0.0;
    std::vector<double> y (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = amplitude * std::sin (2.0 * kPi * hz * static_cast<double> (i) / fs + phase);
        const double m = std::abs (t);
        env = m + (env - m) * (m > env ? attack : release);
        const double theta = 0.01 * (env + 1e-6);
        const double clipped = std::abs (t) > theta ? t - theta : 0.0;
        const double c = b0 * clipped + b1 * x1 - a1 * y1;
        x1 = clipped;
        y1 = c;
        double e;
        if (c > 0.0)
        {
            e = std::min (0.85, c) * 0.6;
            mean = 0.0;
        }
        else
        {
            const double f = std::max (-0.35, c);
            mean = 0.003 * f + 0.997 * mean;
            e = (f - mean) * -0.99;
        }
        y[i] = std::max (0.0, e) * 0.53 * volume;
    }
    return y;
}
} // namespace

TEST (OctaveDist, FrontResponseIsTheProductOfItsSections)
{
    checkFront<float>();
    checkFront<double>();
}

// The octave: the section ahead of the rectifier carries the sine alone;
// the rectifier folds the negative half-wave up, so the output's strongest
// tone is the second harmonic. Checked against the rectifier worked by hand
// on the front's own sine.
TEST (OctaveDist, RectifierDoublesTheFundamental)
{
    constexpr double fs = 176400.0;
    const size_t n = static_cast<size_t> (fs);
    for (double hz : { 500.0, 1000.0, 2000.0 })
    {
        SCOPED_TRACE (hz);
        ZEPH_OctaveDist<double> core;
        core.prepare (fs);
        const auto x = sine (hz, fs, 2 * n, 1e-3);
        std::vector<double> front;
        front.reserve (x.size());
        const auto y = runMono (core, x, [&] { front.push_back (core.getChannel().section.lastFront); });

        const Complex input = toneOf (x, n, n, hz, fs);
        const Complex f1 = toneOf (front, n, n, hz, fs) / input;
        EXPECT_LT (std::abs (toneOf (front, n, n, 2.0 * hz, fs)), 1e-3 * std::abs (toneOf (front, n, n, hz, fs)));

        const auto byHand = rectifiedByHand (hz, fs, 2 * n, 1e-3 * std::abs (f1), std::arg (f1), 0.5);
        const Complex h1 = toneOf (y, n, n, hz, fs), h2 = toneOf (y, n, n, 2.0 * hz, fs);
        const Complex r1 = toneOf (byHand, n, n, hz, fs), r2 = toneOf (byHand, n, n, 2.0 * hz, fs);
        EXPECT_GT (std::abs (h2), 1.5 * std::abs (h1));
        // The front is linear here to 2e-4, and the rest is the same
        // arithmetic in double: 1e-4.
        EXPECT_NEAR (std::abs (h2 / r2), 1.0, 1e-4);
        EXPECT_NEAR (std::abs (h1 / r1), 1.0, 1e-4);
    }

    // At 44.1 kHz, through the converter, the octave still leads.
    ZEPH_OctaveDist<float> core;
    core.prepare (44100.0f);
    const auto x = sine (1000.0, 44100.0, 88200, 0.01);
    const auto y = runMono (core, x);
    EXPECT_GT (std::abs (toneOf (y, 44100, 44100, 2000.0, 44100.0)), 1.5 * std::abs (toneOf (y, 44100, 44100, 1000.0, 44100.0)));
}

// What the drive curves give, read where the core applied them: at the
// default, and held at the ends beyond the knob's travel; the bias is 0.67
// everywhere.
TEST (OctaveDist, DriveCurvesReachTheirQuantities)
{
    const struct
    {
        double drive;
        float gainF;
        double gainD, stageAHz, stageBHz;
        float shelfF;
        double shelfD;
        float levelF;
        double levelD;
    } cases[] = {
        { 0.5, 0.11220185f, 0.11220184543019633, 2950.0, 3000.0, 1.0f, 1.0, 1.0f, 1.0 },
        { 7.0, 0.63095737f, 0.6309573444801932, 4500.0, 3200.0, 1.4125376f, 1.4125375446227544, 1.0f, 1.0 },
        { -1.0, 0.0056234132f, 0.005623413251903491, 2400.0, 2800.0, 0.25118864f, 0.25118864315095796, 3.1622777f,
          3.1622776601683795 },
    };
    auto check = [] (auto& core, double drive, double gain, double aHz, double bHz, double shelf, double level) {
        using T = typename std::decay_t<decltype (core)>::sample_type;
        core.setParameter ("fDrive", static_cast<T> (drive));
        core.prepare (static_cast<T> (48000));
        runMono (core, std::vector<double> (8, 0.0));
        const auto& s = core.getSettings();
        EXPECT_EQ (core.getChannel().section.driveGain, static_cast<T> (gain));
        EXPECT_EQ (s.stageALowpass.frequency.applied, static_cast<T> (aHz));
        EXPECT_EQ (s.stageBLowpass.frequency.applied, static_cast<T> (bHz));
        EXPECT_EQ (s.shelfSettings.gain.current, static_cast<T> (shelf));
        EXPECT_EQ (s.shelfSettings.outputGain.applied, static_cast<T> (level));
        EXPECT_EQ (core.getChannel().section.stageA.bias, static_cast<T> (0.67));
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.drive);
        ZEPH_OctaveDist<float> f;
        ZEPH_OctaveDist<double> d;
        check (f, c.drive, c.gainF, c.stageAHz, c.stageBHz, c.shelfF, c.levelF);
        check (d, c.drive, c.gainD, c.stageAHz, c.stageBHz, c.shelfD, c.levelD);
    }
}

// Peaks beyond +-0.3 are flattened before anything else: a loud sine plays
// exactly as the same sine clamped by hand.
TEST (OctaveDist, InputIsClampedFirst)
{
    ZEPH_OctaveDist<float> loud, clamped;
    loud.prepare (48000.0f);
    clamped.prepare (48000.0f);
    const auto x = sine (150.0, 48000.0, 24000, 1.0);
    std::vector<double> byHand (x.size());
    std::transform (x.begin(), x.end(), byHand.begin(), [] (double v) { return std::clamp (double (float (v)), -0.3, 0.3); });
    EXPECT_EQ (runMono (loud, x), runMono (clamped, byHand));
}

// The drive curves hold their ends: beyond the travel the sound is the end's.
TEST (OctaveDist, DriveBeyondItsTravelIsItsEnd)
{
    auto play = [] (double drive) {
        ZEPH_OctaveDist<double> core;
        core.setParameter ("fDrive", drive);
        core.prepare (48000.0);
        return runMono (core, sine (220.0, 48000.0, 12000, 0.2));
    };
    EXPECT_EQ (play (-1.0), play (0.0));
    EXPECT_EQ (play (2.0), play (1.0));
    EXPECT_EQ (play (1e30), play (1.0));
    EXPECT_NE (play (0.3), play (0.0));
}

// The volume is the glided value itself, linear and unclamped: 0 is silence
// and a negative volume inverts.
TEST (OctaveDist, VolumeIsALinearGain)
{
    auto play = [] (double volume) {
        ZEPH_OctaveDist<double> core;
        core.setParameter ("fVolume", volume);
        core.prepare (48000.0);
        return runMono (core, sine (330.0, 48000.0, 12000, 0.2));
    };
    const auto reference = play (0.5);
    for (double volume : { 0.0, 1.0, -0.5, 3.0 })
    {
        SCOPED_TRACE (volume);
        const auto y = play (volume);
        // The first three samples play before the first control tick, at
        // the constructor's volume.
        for (size_t i = 3; i < y.size(); ++i)
            ASSERT_NEAR (y[i], reference[i] * volume / 0.5, 1e-12);
    }
}

// The envelope times are declared and ignored; writes to them, and writes of
// values already applied, recompute nothing.
TEST (OctaveDist, EnvelopeTimesAndUnchangedValuesChangeNothing)
{
    ZEPH_OctaveDist<float> core, twin;
    core.prepare (44100.0f);
    twin.prepare (44100.0f);
    const auto x = sine (440.0, 44100.0, 44100, 0.1);
    std::vector<double> first (x.begin(), x.begin() + 22050), second (x.begin() + 22050, x.end());
    EXPECT_EQ (runMono (core, first), runMono (twin, first));
    const auto settled = core.getApplyCount();
    for (const char* name : { "fAttack_time", "fRelease_time" })
        core.setParameter (name, 50.0f);
    core.setParameter ("fDrive", 0.5f);
    core.setParameter ("fVolume", 0.5f);
    EXPECT_EQ (runMono (core, second), runMono (twin, second));
    EXPECT_EQ (core.getApplyCount(), settled);
    core.setParameter ("fDrive", 0.8f);
    runMono (core, std::vector<double> (8, 0.0));
    EXPECT_EQ (core.getApplyCount(), settled + 1);
}

TEST (OctaveDist, InternalRates)
{
    fxmodelchecks::expectFourTimesInternalRates<ZEPH_OctaveDist<double>> (1e-3);
}

// Stereo is the mono sum: L = 1, R = -1 is mono 0, which is silence; L = 2x,
// R = 0 is mono x.
TEST (OctaveDist, StereoIsTheMonoSum)
{
    ZEPH_OctaveDist<double> stereo, mono;
    for (auto* c : { &stereo, &mono })
        c->prepare (48000.0);
    for (int i = 0; i < 8192; ++i)
    {
        double l = 1.0, r = -1.0, z = 0.0;
        stereo.processStereo (l, r);
        mono.processMono (z);
        ASSERT_EQ (l, z);
        ASSERT_EQ (r, z);
        ASSERT_EQ (z, 0.0);
    }
    const auto x = sine (196.0, 48000.0, 8192, 0.2);
    for (double v : x)
    {
        double l = 2.0 * v, r = 0.0, m = v;
        stereo.processStereo (l, r);
        mono.processMono (m);
        ASSERT_EQ (l, m);
        ASSERT_EQ (r, m);
    }
}

TEST (OctaveDist, FloatAndDoubleAgree)
{
    std::vector<double> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.2 * std::sin (2.0 * kPi * 110.0 * i / 48000.0) + 0.05 * std::sin (2.0 * kPi * 1234.0 * i / 48000.0);
    for (double drive : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (drive);
        // The clipper and the rectifier decide on signs, and float rounding
        // moves a decision by a sample now and then: 0.3% of the level.
        EXPECT_LT (fxmodelchecks::floatAgainstDouble<ZEPH_OctaveDist> (48000.0, { { "fDrive", drive } }, x), 3e-3);
    }
}

TEST (OctaveDist, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("octaviaZEPH_circuit", "octaviaZEPH_circuit Octave Distortion", "Octavia Circuit", "211112"), 0);
    fxmodelchecks::expectCreatesBothPrecisions<octaviaZEPH_circuit> ("octaviaZEPH_circuit");
    fxmodelchecks::expectParameters (ZEPH_OctaveDist<float>().getParameters(),
                                     { { "fVolume", 0.5 }, { "fDrive", 0.5 }, { "fAttack_time", 1.0 }, { "fRelease_time", 100.0 } });
}
} // namespace
} // namespace octavedist_tests
