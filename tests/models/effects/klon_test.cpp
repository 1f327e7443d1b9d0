#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/drive/kloncentaur.h"
#include "models/effects/drive/klondefaults.h"
#include "tests/models/effects/fxlinearresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace klon_tests
{
namespace
{

// The Klon Centaur overdrive: the gains and frequencies its knobs give, its
// small-signal response against the product of its linear sections worked
// out from closed forms, the blend, the rates of its clipping stage, and the
// model as the registry and qv-netrun see it.
namespace
{
using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;

template <typename T>
class KlonCentaurTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (KlonCentaurTest, SampleTypes);

// A core with its knobs set, prepared, and run on silence until every glide
// has landed (0.125 s; a new rate lands them at the first tick).
template <typename T>
void settle (ZEPH_Klon_Centaur<T>& core, double rate, double level, double drive, double tone)
{
    core.setParameter ("fLevel", T (level));
    core.setParameter ("fDrive", T (drive));
    core.setParameter ("fTone", T (tone));
    core.prepare (T (rate));
    for (int i = 0; i < int (0.15 * rate); ++i)
    {
        T x = 0;
        core.processMono (x);
    }
}

using fxresponse::highpass1;
using fxresponse::highShelf;
using fxresponse::lowpass1;
using fxresponse::lowShelf;
using fxresponse::peak;

cd lowpass (double fs, double f0, double q, double f)
{
    // Second-order corners stay below half the rate.
    return fxresponse::lowpass (fs, std::min (f0, 0.4999 * fs), q, f);
}
// First-order high shelf: unity at DC, `shelf` at Nyquist.
cd highShelf1 (double fs, double f0, double shelf, double f) { return lowpass1 (fs, f0, f) + shelf * highpass1 (fs, f0, f); }

// The knob quantities of one setting, read off the curve tables by hand.
struct Setting
{
    double drive, tone;
    double clean, kernel, blendShelfHz, driveShelfHz, driveShelfGain, drivePeakHz, drivePeakGain, postLowpassHz;
    double toneLow, toneHigh;
};

const Setting kSettings[] = {
    { 0.0, 0.0, 0.9627200129733199, 0.7943282347242815, 50, 20, 1, 12.27, 1, 22000, 0.5559042572704036,
      1.6405897731995394 },
    { 0.5, 0.5, 0.4841723675840993, 1.226957571080921, 50, 50, 1.6032453906900415, 283.4, 1, 8000,
      1.2502590302177201, 1.6405897731995394 },
    { 1.0, 1.0, 0.06165950018614822, 1.6595869074375607, 145, 120, 11.117317272815914, 551.7, 1.9860949173573714, 2000,
      4.027170343254591, 2.0892961308540396 },
    // Between the points: 0.75 sits 5/6 of the way from 0.5 to 0.8, halfway
    // from 0.7 to 0.8 (clean), 3/4 along the kernel line and halfway from
    // 0.5 to 1 (blend shelf); tone 0.25 sits 1/6 of the way from 0.2 to 0.5.
    { 0.75, 0.25, 0.5 * (0.29174270140011666 + 0.19498445997580455),
      0.7943282347242815 + 0.75 * (1.6595869074375607 - 0.7943282347242815), 97.5, 62.5,
      1.6032453906900415 + 5.0 / 6.0 * (4.330120677380042 - 1.6032453906900415), 283.4 + 5.0 / 6.0 * (384.1 - 283.4),
      1.0 + 5.0 / 6.0 * 0.407667228362264, 5500, 0.8840971692004955 + (1.2502590302177201 - 0.8840971692004955) / 6.0,
      1.6405897731995394 },
};

// The model's small-signal response at f: every section's closed form, the
// two clipping curves taken by their slope at 0 (where a small signal
// stays), and the clipping stage's hold-and-average at L times the rate as
// the time-invariant system it is: a sine at f reaches the internal filters
// as its L images f + k fs, each weighted by the hold's up sums (a causal
// FIR over the L phases) and the down sums (read ahead over the phases).
cd expectedResponse (const Setting& s, double fs, double f, const KlonCentaurChannel<double>& channel, double slopeA,
                     double slopeB)
{
    const double w = std::clamp (2.0 * s.drive - 1.0, 0.0, 1.0);
    const double fi = channel.internalRate;

    const cd in = 12.0 * highpass1 (fs, 1.6, f);
    const cd clean = lowShelf (fs, 2400, 0.707, 0.2238721, f) * s.clean * highShelf (fs, 45, 0.707, 0.8912509, f);
    const cd v = w * lowShelf (fs, s.blendShelfHz, 0.7071, 0.0860994, f) + (1.0 - w);
    const cd lowBranch = lowpass1 (fs, 106, f) * v;
    const cd preClip = lowShelf (fs, 250, 1, 1, f) * highShelf (fs, s.driveShelfHz, 0.7071, s.driveShelfGain, f)
                     * peak (fs, s.drivePeakHz, 0.70710677, s.drivePeakGain, f) * s.kernel * v;

    const cd clip = driveresponse::convertedResponse (channel.resampler, 2.0 * kPi * f / fs,
                                                      [&] (double t)
                                                      {
                                                          const double fk = t * fi / (2.0 * kPi);
                                                          return slopeA * (w * lowShelf (fi, 22, 4, 0.001, fk) + (1.0 - w))
                                                               * highShelf1 (fi, 3000, 0.6309574, fk) * 1.4 * slopeB
                                                               * highpass1 (fi, 20, fk);
                                                      });

    const cd driveBranch = preClip * clip * lowpass (fs, s.postLowpassHz, 0.70710677, f) * lowpass (fs, 11000, 0.9, f)
                         * 0.8912509;
    const cd sum = w * (clean + lowBranch) + driveBranch;
    const cd tone = highShelf (fs, 408, 0.707, s.toneLow, f) * highShelf (fs, 2912, 0.5, s.toneHigh, f)
                  * peak (fs, 119, 0.2, 2.239, f) * (1.0 - 0.4 * s.tone);
    return in * sum * tone * highpass1 (fs, 20, f) * 0.32 * 0.5;
}

// The measured gain at f: a sine through the core for 2 s, its DFT bin
// over the second (a whole number of cycles) against the input's.
template <typename T>
cd measuredResponse (ZEPH_Klon_Centaur<T>& core, double fs, double f, double amplitude)
{
    return driveresponse::measure (
        [&] (double in)
        {
            T sample = T (in);
            core.processMono (sample);
            return double (sample);
        },
        fs, f, amplitude, 1.0, 1.0);
}

template <typename T>
double slopeAtZero (const FxShaperTable<T>& table)
{
    const T h = T (1e-3);
    return double (table.evaluate (h) - table.evaluate (-h)) / (2.0 * double (h));
}
} // namespace

// Where the knobs put every gain, frequency and weight: the curves' points,
// values between them, the flat first segments and the held ends outside
// the travel. Float reads the float lists, so both agree to their rounding.
TYPED_TEST (KlonCentaurTest, KnobsSetTheSectionsAsTheCurvesGive)
{
    using T = TypeParam;
    struct Case
    {
        double level, drive, tone;
        double blend, clean, kernel, shelfHz, shelfGain, peakHz, peakGain, postHz, blendHz, toneLow, toneHigh, toneGain,
            outputGain;
    };
    const Case cases[] = {
        // The defaults: only the drive branch sounds.
        { 0.5, 0.5, 0.5, 0, 0.4841723675840993, 1.226957571080921, 50, 1.6032453906900415, 283.4, 1, 8000, 50,
          1.2502590302177201, 1.6405897731995394, 0.8, 0.16 },
        { 1, 1, 1, 1, 0.06165950018614822, 1.6595869074375607, 120, 11.117317272815914, 551.7, 1.9860949173573714, 2000,
          145, 4.027170343254591, 2.0892961308540396, 0.6, 0.32 },
        { 0, 0.75, 0.75, 0.5, 0.2433635806879606, 1.4432722392592408, 62.5, 3.8756414629317084, 367.31666666666666,
          1.3397226903018866, 5500, 97.5, 2.6387146867361553, 1.8649429520267895, 0.7, 0 },
        // The peak and the presence shelf are flat along their first segments.
        { 0.5, 0.3, 0.2, 0, 0.6839116472814293, 1.0539058365382652, 38, 1.3619472344140249, 174.948, 1, 13600, 50,
          0.8840971692004955, 1.6405897731995394, 0.92, 0.16 },
        // Outside the travel the ends hold; so does the tone gain.
        { 0.5, -3, -3, 0, 0.9627200129733199, 0.7943282347242815, 20, 1, 12.27, 1, 22000, 50, 0.5559042572704036,
          1.6405897731995394, 1, 0.16 },
        { 0.5, 7, 10, 1, 0.06165950018614822, 1.6595869074375607, 120, 11.117317272815914, 551.7, 1.9860949173573714, 2000,
          145, 4.027170343254591, 2.0892961308540396, 0.6, 0.16 },
    };
    // Float values are the float lists evaluated in float: a few ulps.
    const double tol = std::is_same_v<T, float> ? 4e-7 : 4e-15;
    auto near = [tol] (double expected, double actual, const char* what) {
        EXPECT_NEAR (actual, expected, tol * std::max (1.0, std::abs (expected))) << what;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "level " << c.level << " drive " << c.drive << " tone " << c.tone);
        ZEPH_Klon_Centaur<T> core;
        settle (core, 44100.0, c.level, c.drive, c.tone);
        const auto& ch = core.getChannel (0);
        const auto& s = core.getSettings();
        near (c.blend, ch.blend, "blend");
        near (c.clean, ch.cleanGain, "clean gain");
        near (c.kernel, ch.kernelGain, "kernel gain");
        near (c.shelfHz, s.driveShelfSettings.frequency.current, "drive shelf corner");
        near (c.shelfGain, s.driveShelfSettings.gain.current, "drive shelf gain");
        near (c.peakHz, s.drivePeakSettings.frequency.current, "drive peak centre");
        near (c.peakGain, s.drivePeakSettings.gain.current, "drive peak gain");
        near (c.postHz, s.postLowpassSettings.frequency.current, "post low-pass");
        near (c.blendHz, s.blendShelfSettings.frequency.current, "blend shelf corner");
        near (c.toneLow, s.toneLowSettings.gain.current, "408 Hz shelf");
        near (c.toneHigh, s.toneHighSettings.gain.current, "2912 Hz shelf");
        near (c.toneGain, ch.toneGain, "tone gain");
        near (c.outputGain, ch.outputGain, "output gain");
        // The 250 Hz low shelf has gain 1 at every drive: numerator and
        // denominator coincide.
        EXPECT_EQ (s.driveLowShelfSettings.gain.current, T (1));
        EXPECT_NEAR (double (ch.driveLowShelf.b0), 1.0, tol);
        EXPECT_NEAR (double (ch.driveLowShelf.b1), double (ch.driveLowShelf.a1), tol);
        EXPECT_NEAR (double (ch.driveLowShelf.b2), double (ch.driveLowShelf.a2), tol);
    }
}

// The small-signal response at 100 Hz, 1 kHz and 5 kHz against the product
// of the linear sections, at four settings and three rates: four, two and
// one run of the clipping stage per sample (32 kHz has no converter and runs
// it at the host rate). A 1e-4 sine keeps the clipping curves on their
// straight middle, where the tables are exactly linear; what is left over
// is the tail of the 1.6 Hz input high-pass and the 22 Hz shelf after 1 s
// and double rounding, below 1e-7 (a gain off by 1 % in one section fails).
TEST (KlonCentaur, SmallSignalResponseIsTheProductOfItsSections)
{
    for (double fs : { 44100.0, 96000.0, 32000.0 })
        for (const auto& s : kSettings)
            for (double f : { 100.0, 1000.0, 5000.0 })
            {
                SCOPED_TRACE (testing::Message() << fs << " Hz, drive " << s.drive << " tone " << s.tone << ", " << f
                                                 << " Hz");
                ZEPH_Klon_Centaur<double> core;
                settle (core, fs, 0.5, s.drive, s.tone);
                const auto& ch = core.getChannel (0);
                const cd expected = expectedResponse (s, fs, f, ch, slopeAtZero (ch.shaperA), slopeAtZero (ch.shaperB));
                const cd measured = measuredResponse (core, fs, f, 1e-4);
                EXPECT_NEAR (std::abs (measured / expected - 1.0), 0.0, 1e-5)
                    << "expected " << 20.0 * std::log10 (std::abs (expected)) << " dB "
                    << std::arg (expected) * 180.0 / kPi << " deg, measured "
                    << 20.0 * std::log10 (std::abs (measured)) << " dB " << std::arg (measured) * 180.0 / kPi
                    << " deg";
            }
}

// The blend weight w = 2 drive - 1 within [0, 1], and what it brings in:
// at drive 0.75 the measured response is the drive branch plus half the
// clean and low-passed branches (and the sub-bass shelf inside the clipping
// stage at half weight), far from the drive branch alone, so the response
// test above would see a blend that went missing.
TYPED_TEST (KlonCentaurTest, BlendBringsInTheCleanBranchAboveHalfDrive)
{
    using T = TypeParam;
    for (double drive : { 0.0, 0.3, 0.5, 0.6, 0.75, 1.0, 2.0 })
    {
        SCOPED_TRACE (drive);
        ZEPH_Klon_Centaur<T> core;
        settle (core, 48000.0, 0.5, drive, 0.5);
        EXPECT_NEAR (double (core.getChannel (0).blend), std::clamp (2.0 * drive - 1.0, 0.0, 1.0), 1e-7);
    }

    const Setting& half = kSettings[3];
    Setting driveOnly = half;
    ZEPH_Klon_Centaur<double> core;
    settle (core, 48000.0, 0.5, half.drive, half.tone);
    const auto& ch = core.getChannel (0);
    const double sa = slopeAtZero (ch.shaperA), sb = slopeAtZero (ch.shaperB);
    const cd all = expectedResponse (half, 48000.0, 100.0, ch, sa, sb);
    driveOnly.drive = 0.5; // w = 0 with the same sections
    const cd alone = expectedResponse (driveOnly, 48000.0, 100.0, ch, sa, sb);
    const cd measured = measuredResponse (core, 48000.0, 100.0, 1e-4);
    EXPECT_LT (std::abs (measured / all - 1.0), 1e-5);
    EXPECT_GT (std::abs (measured / alone - 1.0), 0.05);
}

// The clipping stage runs four times per sample up to 48 kHz, twice at 88.2
// and 96 kHz, once at 176.4 and 192 kHz; rates without a converter (32 kHz,
// half and double rates that are not in the table) run it once, at the host
// rate, so the drive branch never falls silent.
TYPED_TEST (KlonCentaurTest, ClippingStageRatePerHostRate)
{
    using T = TypeParam;
    const struct
    {
        double host, internal;
        size_t runs;
    } cases[] = {
        { 44100, 176400, 4 }, { 48000, 192000, 4 }, { 88200, 176400, 2 }, { 96000, 192000, 2 }, { 176400, 176400, 1 },
        { 192000, 192000, 1 }, { 32000, 32000, 1 }, { 22050, 22050, 1 }, { 384000, 384000, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        ZEPH_Klon_Centaur<T> core;
        settle (core, c.host, 0.5, 0.5, 0.5);
        const auto& ch = core.getChannel (0);
        EXPECT_EQ (double (ch.internalRate), c.internal);
        EXPECT_EQ (ch.resampler.phases(), c.runs);
        // A loud 200 Hz sine: the drive branch (the only one at drive 0.5)
        // plays at every rate.
        double energy = 0.0;
        for (int i = 0; i < int (0.2 * c.host); ++i)
        {
            T x = T (0.5 * std::sin (2.0 * kPi * 200.0 * i / c.host));
            core.processMono (x);
            ASSERT_TRUE (std::isfinite (x));
            if (i > int (0.1 * c.host))
                energy += double (x) * double (x);
        }
        EXPECT_GT (energy / (0.1 * c.host), 1e-3);
    }
}

// The two clipping curves pass small signals almost unchanged and saturate
// at +-1, the first from about 1.14, the second from about 1.53; both keep
// the polarity of their input.
TYPED_TEST (KlonCentaurTest, ClippingCurvesPassSmallSignalsAndSaturate)
{
    using T = TypeParam;
    ZEPH_Klon_Centaur<T> core;
    const auto& ch = core.getChannel (0);
    const struct
    {
        const FxShaperTable<T>& table;
        double knee;
    } curves[] = { { ch.shaperA, 1.14 }, { ch.shaperB, 1.53 } };
    for (const auto& c : curves)
    {
        SCOPED_TRACE (c.knee);
        EXPECT_NEAR (slopeAtZero (c.table), 0.999, 2e-3);
        EXPECT_EQ (double (c.table.evaluate (T (0))), 0.0);
        for (double sign : { 1.0, -1.0 })
        {
            EXPECT_NEAR (double (c.table.evaluate (T (sign * (c.knee + 0.02)))), sign, 2e-3);
            EXPECT_NEAR (double (c.table.evaluate (T (sign * 100.0))), sign, 1e-6);
            const double below = double (c.table.evaluate (T (sign * 0.75 * c.knee)));
            EXPECT_GT (sign * below, 0.0);
            EXPECT_LT (sign * below, 0.99);
        }
    }
}

// The level glides to 0 and the output is then exactly 0; a stereo pair is
// its average, processed once and written to both sides; a non-finite input
// sample enters as 0 and leaves no trace.
TYPED_TEST (KlonCentaurTest, LevelStereoAndNonFiniteInput)
{
    using T = TypeParam;
    constexpr double fs = 44100.0;
    auto input = [] (int i) { return 0.3 * std::sin (2.0 * kPi * 330.0 * i / fs); };

    ZEPH_Klon_Centaur<T> core;
    settle (core, fs, 0.5, 0.8, 0.5);
    core.setParameter ("fLevel", T (0));
    for (int i = 0; i < int (0.3 * fs); ++i)
    {
        T x = T (input (i));
        core.processMono (x);
        if (i > int (0.13 * fs))
        {
            ASSERT_EQ (x, T (0)) << i;
        }
    }

    ZEPH_Klon_Centaur<T> stereo, mono;
    settle (stereo, fs, 0.5, 0.8, 0.5);
    settle (mono, fs, 0.5, 0.8, 0.5);
    for (int i = 0; i < 4096; ++i)
    {
        const T l = T (input (i)), r = T (0.5 * input (i + 37));
        T a = l, b = r, m = (l + r) * T (0.5);
        stereo.processStereo (a, b);
        mono.processMono (m);
        ASSERT_EQ (a, b) << i;
        ASSERT_EQ (a, m) << i;
    }

    ZEPH_Klon_Centaur<T> hit, clean;
    settle (hit, fs, 0.5, 0.8, 0.5);
    settle (clean, fs, 0.5, 0.8, 0.5);
    for (int i = 0; i < 2048; ++i)
    {
        const bool bad = i % 512 == 100;
        T x = bad ? (i % 1024 == 100 ? std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::infinity())
                  : T (input (i));
        T y = bad ? T (0) : T (input (i));
        hit.processMono (x);
        clean.processMono (y);
        ASSERT_EQ (x, y) << i;
    }
}

// The float core follows the double one: the same knob points (the float
// lists), coefficients rounded from double designs. The rounding of the
// low-corner sections (the 1.6 Hz high-pass, the 22 Hz Q 4 shelf at up to
// 192 kHz, the drive shelf near 20 Hz) moves the response by up to about
// 0.015 dB (1.5e-3 of the signal at drive 0.9, small signal); a wrong
// section or curve in either precision shows far above that.
TEST (KlonCentaur, FloatAndDoubleAgree)
{
    constexpr double fs = 48000.0;
    std::vector<double> x (size_t (0.5 * fs));
    for (int i = 0; i < int (0.5 * fs); ++i)
        x[size_t (i)] = 0.4 * std::sin (2.0 * kPi * 196.0 * i / fs) + 0.2 * std::sin (2.0 * kPi * 1250.0 * i / fs);
    x = fxsignals::roundedToFloat (x);
    for (const double drive : { 0.2, 0.5, 0.9 })
    {
        SCOPED_TRACE (drive);
        ZEPH_Klon_Centaur<float> f;
        ZEPH_Klon_Centaur<double> d;
        settle (f, fs, 0.6, drive, 0.4);
        settle (d, fs, 0.6, drive, 0.4);
        const auto yf = fxsignals::runMono (f, x), yd = fxsignals::runMono (d, x);
        EXPECT_GT (fxsignals::rms (yd, 0, yd.size()), 0.0);
        EXPECT_LT (fxsignals::relativeError (yf, yd), 2e-3);
    }
}

// The registry row and the circuit it creates, in both precisions.
TEST (KlonCentaur, RegistryRowAndCircuit)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("KlonCentaur_circuit", "KlonCentaur_circuit Klon Centaur Distortion", "Klon Centaur Circuit", "220509"), 0);
    fxmodelchecks::expectInOutCircuitWithParameters ("KlonCentaur_circuit",
                                                     { { "fLevel", 0.5 }, { "fDrive", 0.5 }, { "fTone", 0.5 } });
}

// Through qv-netrun by type name, both precisions, mono and stereo: the
// drive at full travel plays a clipped, louder copy of a quiet sine, and
// the level at 0 silences it.
class KlonCentaurNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (KlonCentaurNetrun, PlaysInAModule)
{
    constexpr double rate = 48000.0;
    const auto file = single ("KlonCentaur_circuit");
    std::vector<float> x (static_cast<size_t> (rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float (0.05 * std::sin (2.0 * kPi * 220.0 * double (i) / rate));
    writeInput (x, rate);
    for (const char* set : { "2:fDrive=1", "2:fLevel=0" })
    {
        SCOPED_TRACE (set);
        eachRun (file, { set }, static_cast<int> (x.size()),
                 [&] (const juce::AudioBuffer<float>& audio, bool)
                 {
                     double in = 0.0, out = 0.0;
                     for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                         for (size_t i = x.size() / 2; i < x.size(); ++i)
                         {
                             const double y = audio.getSample (ch, static_cast<int> (i));
                             ASSERT_TRUE (std::isfinite (y));
                             out += y * y / double (audio.getNumChannels());
                             in += double (x[i]) * double (x[i]) / double (audio.getNumChannels());
                         }
                     if (juce::String (set).contains ("fLevel"))
                         EXPECT_EQ (out, 0.0);
                     else
                         EXPECT_GT (out, 4.0 * in);
                 });
        if (HasFatalFailure())
            return;
    }
}
} // namespace
} // namespace klon_tests
