// The dark bass distortion: its small-signal response against the product of
// its linear sections (JUCE's designs, the converter's phase sums and the
// shapers' slopes at rest), the EQ bands at their centres, the voicing
// switches and their glide, the knob curves of each precision, the internal
// rates, mono summing, float against double, the registry row and a run in
// a module.
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/drive/s7000basspreamp.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxlinearresponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace s7000bass_tests
{
namespace
{

namespace
{
using namespace fxresponse;
using Points = std::vector<std::pair<double, double>>;

// The curves as listed (double values), read the way every knob curve is:
// straight lines between the points, the end values outside.
double lerp (const Points& p, double x)
{
    if (x <= p.front().first)
        return p.front().second;
    if (x >= p.back().first)
        return p.back().second;
    for (std::size_t i = 1; i < p.size(); ++i)
        if (x <= p[i].first)
        {
            const double t = (p[i].first - x) / (p[i].first - p[i - 1].first);
            return t * p[i - 1].second + (1.0 - t) * p[i].second;
        }
    return p.back().second;
}

const Points bassPts { { 0, 0.22387211385683395 }, { 0.25, 0.47315125896148047 }, { 0.5, 1 }, { 0.75, 2.113489039836647 }, { 1, 4.466835921509632 } };
const Points midPts { { 0, 0.25118864315095796 }, { 0.25, 0.5011872336272722 }, { 0.5, 1 }, { 0.75, 1.9952623149688797 }, { 1, 3.981071705534973 } };
const Points treblePts { { 0, 0.11350108156723152 }, { 0.25, 0.31622776601683794 }, { 0.5, 1 }, { 0.75, 3.1622776601683795 }, { 1, 8.81048873008014 } };
const Points drivePts { { 0, 0.001995262314968879 }, { 1, 0.19952623149688792 } };
const Points loFreqPts { { 0, 537 }, { 1, 1098 }, { 2, 346 } };
const Points loQPts { { 0, 0.489 }, { 1, 0.469 }, { 2, 0.485 } };
const Points hiFreqPts { { 0, 780 }, { 1, 2516 }, { 2, 1577 } };
const Points hiQPts { { 0, 0.538 }, { 1, 0.526 }, { 2, 0.508 } };

// The voicing of a switch position in dB (position 0, 1, 2).
struct Voicing
{
    double pre, section, output, post, shelf;
};
const Voicing bite[3] = { { 11, 0, -10, 0, 0 }, { 16, 9, -5, -6, 0 }, { 11, 7, -10, 0, -7.25 } };
const Voicing growl[3] = { { 12, 0, 3, -10, 0 }, { -6, 6, 0, 0, 0 }, { 18, 0, 5, -15, 0 } };

struct Knobs
{
    double distLev = 0.5, drive = 0.5, blend = 0.5, master = 0.5;
    double bass = 0.5, loMids = 0.5, hiMids = 0.5, treble = 0.5, loMidFreq = 0.5, hiMidFreq = 0.5;
    int bite = 1, growl = 1;
};

template <typename T>
void apply (ZEPH_S7000BassPreamp<T>& core, const Knobs& k)
{
    const std::pair<const char*, double> values[] = {
        { "fDistLev", k.distLev }, { "fDrive", k.drive }, { "fBlend", k.blend }, { "fMaster", k.master },
        { "fBass", k.bass }, { "fLoMids", k.loMids }, { "fHiMids", k.hiMids }, { "fTreble", k.treble },
        { "fLoMid_Freq", k.loMidFreq }, { "fHiMid_Freq", k.hiMidFreq }, { "iBite", k.bite }, { "iGrowl", k.growl },
    };
    for (const auto& [name, v] : values)
        core.setParameter (name, static_cast<T> (v));
}

// The slope at rest of a stored shaper curve as its table reads it: input 0
// falls halfway between entries 511 and 512, and the table spans the
// curve's range with 1023 steps.
double slopeAtRest (FxWaveshaperKind kind)
{
    const auto& c = waveshaperCurves<double>()[static_cast<std::size_t> (kind)];
    return (c.curve[512] - c.curve[511]) / ((c.xmax - c.xmin) / 1023.0);
}

// The converter at 44.1 kHz: four phases, up and down sums of sets F and G.
constexpr double upSums[4] = { 0.9835249965, 0.997204567, 1.004911427, 0.9912318562 };
constexpr double downSums[4] = { 0.2478079641, 0.2512278567, 0.2493011417, 0.2458812491 };

// The response at host frequency `hz` of the whole model taken as linear:
// the distorted path's host sections, the oversampled kernel (held into four
// phases, run at 176.4 kHz, averaged back), the blend, the EQ and the master.
cplx predict (const Knobs& k, double fs, double hz)
{
    const double fi = 4.0 * fs;
    const Voicing& b = bite[k.bite];
    const Voicing& g = growl[k.growl];

    auto kernelAt = [&] (double f) {
        return slopeAtRest (FxWaveshaperKind::knee10) * highShelf (fi, 1550, 0.5, fromDb (21), f)
             * peak (fi, 164, 0.61, fromDb (1.86), f) * peak (fi, 333, 10, fromDb (-24), f)
             * peak (fi, 1263, 0.5, fromDb (b.section), f) * fromDb (b.output) * lerp (drivePts, k.drive)
             * peak (fi, 2450, 0.5, fromDb (g.section), f) * fromDb (g.output) * slopeAtRest (FxWaveshaperKind::bias12);
    };
    // A host sine e^{jwn} held into the phases is a sum of internal sines at
    // hz + m fs (m = 0 .. 3); each passes the kernel, and the phase-weighted
    // average brings them back to hz.
    const double w = 2.0 * pi * hz / fs;
    cplx kernel = 0.0;
    for (int m = 0; m < 4; ++m)
    {
        const double wm = (w + 2.0 * pi * m) / 4.0;
        cplx held = 0.0, average = 0.0;
        for (int j = 0; j < 4; ++j)
        {
            held += upSums[j] * std::polar (1.0, -wm * j);
            average += downSums[j] * std::polar (1.0, wm * j);
        }
        kernel += held / 4.0 * kernelAt (hz + m * fs) * average;
    }

    const cplx hp = highpass1 (fs, 40, hz);
    const cplx post = peak (fs, 694, 0.6, fromDb (-18), hz) * lowpass (fs, 4000, 1.0, hz)
                    * peak (fs, 1784, 0.3, fromDb (6.4), hz) * peak (fs, 159, 0.5, fromDb (12), hz)
                    * highShelf (fs, 3614, 0.5, fromDb (b.shelf), hz) * peak (fs, 1190, 0.6, fromDb (8.6), hz);
    const cplx dirty = hp * highShelf (fs, 1190, 0.7, fromDb (-9.5), hz) * fromDb (b.pre + g.pre) * kernel
                     * fromDb (b.post + g.post) * hp * post;
    const cplx eq = peak (fs, 55, 0.8, lerp (bassPts, k.bass), hz)
                  * peak (fs, lerp (loFreqPts, k.loMidFreq), lerp (loQPts, k.loMidFreq), lerp (midPts, k.loMids), hz)
                  * peak (fs, lerp (hiFreqPts, k.hiMidFreq), lerp (hiQPts, k.hiMidFreq), lerp (midPts, k.hiMids), hz)
                  * highShelf (fs, 1500, 0.5, lerp (treblePts, k.treble), hz);
    return k.master * eq * (k.distLev * k.blend * dirty + (1.0 - k.blend));
}

template <typename T>
void preparedAt (ZEPH_S7000BassPreamp<T>& core, const Knobs& k, double fs)
{
    apply (core, k);
    core.prepare (static_cast<T> (fs));
}
} // namespace

// Small enough that both shapers stay on the straight piece of their tables
// around rest, the model is linear and its response is the product of its
// sections. A core prepared at its nominal rate plays its default voicing
// (mid centres and switch positions included). The double core meets the prediction to 1e-8 of its size (the
// ten-digit phase sums used here give about 2e-10). The float core meets it
// to 0.5% (0.04 dB): float rounding of the resonant sections' coefficients at
// 176.4 kHz and of the shaper's table position (its input is offset by the
// table's span) leaves about 0.25%.
TEST (S7000BassPreamp, SmallSignalResponseIsTheProductOfItsSections)
{
    constexpr double fs = 44100.0;
    Knobs defaults;
    Knobs hot;
    hot.drive = 1.0, hot.blend = 0.8, hot.distLev = 0.7, hot.master = 0.9, hot.bass = 0.9, hot.loMids = 0.2;
    hot.hiMids = 0.65, hot.treble = 0.35, hot.loMidFreq = 1.5, hot.hiMidFreq = 0.0, hot.bite = 2, hot.growl = 0;
    Knobs dark;
    dark.drive = 0.1, dark.blend = 0.3, dark.distLev = 1.0, dark.master = 0.4, dark.bass = 0.1, dark.loMids = 0.85;
    dark.hiMids = 0.05, dark.treble = 1.0, dark.loMidFreq = 2.5, dark.hiMidFreq = 1.25, dark.bite = 0, dark.growl = 2;

    const std::pair<const char*, const Knobs*> settings[] = { { "defaults", &defaults }, { "hot", &hot }, { "dark", &dark } };
    for (const auto& [name, k] : settings)
        for (double hz : { 100.0, 1000.0, 5000.0 })
        {
            SCOPED_TRACE (testing::Message() << name << ", " << hz << " Hz");
            const cplx expected = predict (*k, fs, hz);
            ZEPH_S7000BassPreamp<double> d;
            preparedAt (d, *k, fs);
            const cplx md = measure (d, fs, hz, 1e-6);
            EXPECT_LT (std::abs (md - expected), 1e-8 * std::abs (expected))
                << "double " << toDb (std::abs (md)) << " dB, expected " << toDb (std::abs (expected)) << " dB";
            ZEPH_S7000BassPreamp<float> f;
            preparedAt (f, *k, fs);
            const cplx mf = measure (f, fs, hz, 3e-5);
            EXPECT_LT (std::abs (mf - expected), 5e-3 * std::abs (expected))
                << "float " << toDb (std::abs (mf)) << " dB, expected " << toDb (std::abs (expected)) << " dB";
        }
}

// With the blend at 0 only the clean copy reaches the EQ, and a peaking
// band at its centre has exactly its gain (the treble shelf: its gain at
// half the rate, the square root at its corner); the bands left at 0.5 are
// flat. Master 1 is unity.
template <typename T>
void checkBandsAtTheirCentres (double tolerance)
{
    constexpr double fs = 44100.0;
    struct Band
    {
        const char* knob;
        const Points* curve;
        const char* position;
        double positionValue;
        double hz;
        bool shelfCorner;
    };
    const Band bands[] = {
        { "fBass", &bassPts, nullptr, 0, 55, false },
        { "fLoMids", &midPts, "fLoMid_Freq", 1, 1098, false },
        { "fLoMids", &midPts, "fLoMid_Freq", 0, 537, false },
        { "fHiMids", &midPts, "fHiMid_Freq", 1, 2516, false },
        { "fHiMids", &midPts, "fHiMid_Freq", 2, 1577, false },
        { "fTreble", &treblePts, nullptr, 0, fs / 2, false },
        { "fTreble", &treblePts, nullptr, 0, 1500, true },
    };
    for (const auto& band : bands)
        for (double knob : { 0.0, 0.25, 0.8, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << band.knob << " " << knob << " at " << band.hz << " Hz");
            ZEPH_S7000BassPreamp<T> core;
            core.setParameter ("fBlend", T (0));
            core.setParameter ("fMaster", T (1));
            core.setParameter (band.knob, static_cast<T> (knob));
            if (band.position != nullptr)
                core.setParameter (band.position, static_cast<T> (band.positionValue));
            core.prepare (T (fs));
            const double gain = lerp (*band.curve, knob);
            const double expected = band.shelfCorner ? std::sqrt (gain) : gain;
            const double measured = std::abs (measure (core, fs, band.hz, 0.1));
            EXPECT_NEAR (measured / expected, 1.0, tolerance) << toDb (measured) << " dB";
        }
}

TEST (S7000BassPreamp, EqBandsBoostAndCutByTheirCurvesAtTheirCentres)
{
    checkBandsAtTheirCentres<double> (1e-9);
    checkBandsAtTheirCentres<float> (2e-4);
}

// The voicing of each switch position (gains in dB), a fraction taken as
// its truncation and bytes past 2 (3, and -1 as 255) as position 2. Stored
// before a prepare, a position is in place at the first control tick, with
// no glide from the one before.
template <typename T>
void checkVoicing (const char* name, double value, int position)
{
    SCOPED_TRACE (testing::Message() << name << " " << value);
    ZEPH_S7000BassPreamp<T> core;
    core.setParameter (name, static_cast<T> (value));
    core.prepare (T (48000));
    T x = T (0);
    for (int i = 0; i < 8; ++i)
        core.processMono (x);
    const auto& c = core.channel (0);
    const auto& s = core.getSettings();
    const double tol = std::is_same_v<T, float> ? 2e-7 : 1e-14;
    auto near = [&] (double actual, double dB) { EXPECT_NEAR (actual / fromDb (dB), 1.0, tol) << dB << " dB"; };
    if (std::string (name) == "iBite")
    {
        const Voicing& v = bite[position];
        near (c.bitePreGain, v.pre);
        near (s.biteSectionSettings.gain.current, v.section);
        near (s.biteSectionSettings.outputGain.applied, v.output);
        near (c.bitePostGain, v.post);
        near (s.postSectionSettings[4].gain.current, v.shelf);
    }
    else
    {
        const Voicing& v = growl[position];
        near (c.growlPreGain, v.pre);
        near (s.growlSectionSettings.gain.current, v.section);
        near (s.growlSectionSettings.outputGain.applied, v.output);
        near (c.growlPostGain, v.post);
    }
}

TEST (S7000BassPreamp, BiteAndGrowlPositionsSetTheirVoicing)
{
    const std::pair<double, int> cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 1.7, 1 }, { 3, 2 }, { -1, 2 }, { 256, 0 } };
    for (const char* name : { "iBite", "iGrowl" })
        for (const auto& [value, position] : cases)
        {
            checkVoicing<float> (name, value, position);
            checkVoicing<double> (name, value, position);
        }
}

// A switch glides like the knobs: between the two voicings after the first
// control tick, on the new one after the smoothing time (1500 ticks of 4
// samples at 48 kHz), and not before.
TEST (S7000BassPreamp, SwitchChangesGlideOverTheSmoothingTime)
{
    ZEPH_S7000BassPreamp<double> core;
    core.prepare (48000.0);
    double x = 0.0;
    for (int i = 0; i < 8; ++i)
        core.processMono (x);
    core.setParameter ("iBite", 2.0);
    core.setParameter ("iGrowl", 0.0);
    const auto& c = core.channel (0);
    for (int i = 0; i < 4; ++i)
        core.processMono (x);
    EXPECT_LT (c.bitePreGain, fromDb (16));
    EXPECT_GT (c.bitePreGain, fromDb (11));
    EXPECT_GT (c.growlPostGain, fromDb (-10));
    EXPECT_LT (c.growlPostGain, 1.0);
    for (int i = 0; i < 4 * 1498; ++i)
        core.processMono (x);
    EXPECT_GT (c.bitePreGain, fromDb (11) * (1 + 1e-9));
    for (int i = 0; i < 4; ++i)
        core.processMono (x);
    EXPECT_DOUBLE_EQ (c.bitePreGain, 3.548133892335755);
    EXPECT_DOUBLE_EQ (c.growlPostGain, 0.31622776601683794);
}

// Each precision reads its own stored points: values at and beyond the
// curves' ends and between their points.
template <typename T>
void checkCurveReadings()
{
    const bool isFloat = std::is_same_v<T, float>;
    struct Reading
    {
        std::vector<std::pair<const char*, double>> knobs;
        double drive, bass, loHz, loQ, hiHz, hiQ;
    };
    const Reading readings[] = {
        { { { "fDrive", 0 }, { "fBass", 0 }, { "fLoMid_Freq", 0.5 }, { "fHiMid_Freq", 0.5 } },
          isFloat ? double (0.001995262f) : 0.001995262314968879, isFloat ? double (0.2238721f) : 0.22387211385683395,
          817.5, 0.479, 1648, 0.532 },
        { { { "fDrive", 1 }, { "fBass", 2 }, { "fLoMid_Freq", 3 }, { "fHiMid_Freq", 3 } },
          isFloat ? double (0.19952624f) : 0.19952623149688792, isFloat ? double (4.4668365f) : 4.466835921509632, 346,
          0.485, 1577, 0.508 },
        { { { "fDrive", 0.5 }, { "fBass", 0.5 }, { "fLoMid_Freq", -1 }, { "fHiMid_Freq", -1 } },
          0.10076075, 1, 537, 0.489, 780, 0.538 },
    };
    for (const auto& r : readings)
    {
        ZEPH_S7000BassPreamp<T> core;
        for (const auto& [name, v] : r.knobs)
            core.setParameter (name, static_cast<T> (v));
        core.prepare (T (48000));
        T x = T (0);
        for (int i = 0; i < 8; ++i)
            core.processMono (x);
        const auto& s = core.getSettings();
        const double tol = isFloat ? 1e-6 : 1e-12;
        EXPECT_NEAR (core.channel (0).driveGain / r.drive, 1.0, r.drive == 0.10076075 ? 1e-7 : tol);
        EXPECT_EQ (double (s.eqSectionSettings[0].gain.current), r.bass);
        EXPECT_NEAR (s.eqSectionSettings[1].frequency.current, r.loHz, r.loHz * tol);
        EXPECT_NEAR (s.eqSectionSettings[1].q.applied, r.loQ, 1e-6);
        EXPECT_NEAR (s.eqSectionSettings[2].frequency.current, r.hiHz, r.hiHz * tol);
        EXPECT_NEAR (s.eqSectionSettings[2].q.applied, r.hiQ, 1e-6);
    }
}

TEST (S7000BassPreamp, KnobCurvesReadTheStoredPointsOfEachPrecision)
{
    checkCurveReadings<float>();
    checkCurveReadings<double>();
}

// The kernel runs four times oversampled where the converter has banks
// (44.1 and 48 kHz), twice at 88.2 and 96 kHz, once at 176.4 and 192 kHz;
// at rates without banks it runs at the host rate and still sounds.
TEST (S7000BassPreamp, InternalRatesAndTheRatesWithoutConverterBanks)
{
    const struct
    {
        double fs, internal;
        std::size_t phases;
    } cases[] = {
        { 44100, 176400, 4 }, { 48000, 192000, 4 }, { 88200, 176400, 2 }, { 96000, 192000, 2 },
        { 176400, 176400, 1 }, { 192000, 192000, 1 }, { 22050, 22050, 1 }, { 32000, 32000, 1 },
        { 64000, 64000, 1 }, { 352800, 352800, 1 }, { 384000, 384000, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        ZEPH_S7000BassPreamp<float> core;
        core.setParameter ("fBlend", 1.0f);
        core.prepare (float (c.fs));
        double energy = 0.0;
        for (int i = 0; i < int (c.fs / 4); ++i)
        {
            float x = 0.3f * float (std::sin (2.0 * pi * 110.0 * i / c.fs));
            core.processMono (x);
            energy += double (x) * double (x);
        }
        EXPECT_EQ (core.internalRate(), float (c.internal));
        EXPECT_EQ (core.channel (0).resampler.phases(), c.phases);
        EXPECT_GT (energy / (c.fs / 4), 1e-4) << "the distorted path is silent";
    }
}

// Stereo is the mono model of the average on both outputs; after a reset
// opposite inputs cancel.
TEST (S7000BassPreamp, StereoIsTheMonoModelOfTheAverage)
{
    ZEPH_S7000BassPreamp<double> stereo, mono;
    stereo.prepare (44100.0);
    mono.prepare (44100.0);
    std::vector<double> l (4410), r (4410);
    for (int i = 0; i < 4410; ++i)
    {
        l[std::size_t (i)] = 0.4 * std::sin (2.0 * pi * 82.4 * i / 44100.0);
        r[std::size_t (i)] = 0.3 * std::sin (2.0 * pi * 123.5 * i / 44100.0);
    }
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);
    if (HasFatalFailure())
        return;
    stereo.reset();
    for (int i = 0; i < 64; ++i)
    {
        double l = 1.0, r = -1.0;
        stereo.processStereo (l, r);
        EXPECT_NEAR (l, 0.0, 1e-12);
        EXPECT_NEAR (r, 0.0, 1e-12);
    }
}

// A driven bass line through both precisions: the float core follows the
// double one within -46 dB, at its defaults and with both switches moved
// (about -57 dB is what float rounding leaves: the steep bias-map table
// magnifies the rounding of its read position).
TEST (S7000BassPreamp, FloatAndDoubleAgree)
{
    for (int voicing : { 1, 2 })
    {
        SCOPED_TRACE (voicing);
        ZEPH_S7000BassPreamp<float> f;
        ZEPH_S7000BassPreamp<double> d;
        for (const char* name : { "iBite", "iGrowl" })
        {
            f.setParameter (name, float (voicing));
            d.setParameter (name, double (voicing));
        }
        f.setParameter ("fDrive", 0.8f);
        d.setParameter ("fDrive", 0.8);
        f.prepare (48000.0f);
        d.prepare (48000.0);
        std::vector<double> x (48000);
        for (int i = 0; i < 48000; ++i)
        {
            const double t = i / 48000.0;
            x[std::size_t (i)] = 0.5 * std::sin (2.0 * pi * 55.0 * t) + 0.2 * std::sin (2.0 * pi * 220.0 * t);
        }
        x = fxsignals::roundedToFloat (x);
        const auto yf = fxsignals::runMono (f, x), yd = fxsignals::runMono (d, x);
        double ref = 0.0;
        for (std::size_t i = 4800; i < yd.size(); ++i)
            ref += yd[i] * yd[i];
        EXPECT_GT (ref, 1.0);
        EXPECT_LT (fxsignals::relativeError (yf, yd, 4800, yd.size()), 5e-3);
    }
}

TEST (S7000BassPreamp, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("darkDistZEPH_circuit", "darkDistZEPH_circuit Dark Bass Distortion 7000",
                                                 "Dark Bass Distortion Circuit", "220422"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<darkDistZEPH_circuit> ("darkDistZEPH_circuit");

    fxmodelchecks::expectParameters (ZEPH_S7000BassPreamp<float>().getParameters(),
                                     {
                                         { "fDistLev", 0.5 }, { "fDrive", 0.5 }, { "fBlend", 0.5 }, { "fMaster", 0.5 },
                                         { "fBass", 0.5 }, { "fLoMids", 0.5 }, { "fHiMids", 0.5 }, { "fTreble", 0.5 },
                                         { "fLoMid_Freq", 0.5 }, { "fHiMid_Freq", 0.5 }, { "iBite", 1 }, { "iGrowl", 1 },
                                     });
}

// In a module through qv-netrun by type name: with the blend at 0 and the
// EQ flat, the output is the input at the master's half.
class S7000BassNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (S7000BassNetrun, PlaysInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (24000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.5 * std::sin (2.0 * pi * 98.0 * double (i) / rate));
    writeInput (in, rate);
    eachRun (single ("darkDistZEPH_circuit"), { "2:fBlend=0" }, int (in.size()),
             [&] (const juce::AudioBuffer<float>& audio, bool)
             {
                 for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                     for (int i = 0; i < audio.getNumSamples(); i += 97)
                         ASSERT_NEAR (audio.getSample (ch, i), 0.5f * in[std::size_t (i)], 2e-6f) << i;
             });
}
} // namespace
} // namespace s7000bass_tests
