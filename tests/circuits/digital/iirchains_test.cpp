/*
 * Runs the second- and first-order IIR filter chain circuits sample by sample and compares their
 * output and coefficients with expected values. Most checks build a Rig, store parameters under
 * names such as filter_00-cType, call prepare() so that the filters are designed from the stored
 * values, then feed samples through mono() or measure a steady-state level with gainAt(). Storing
 * before prepare() and writing live through set() are separate paths, and both are exercised.
 * Expected numbers come from closed forms, from known points of a filter's response, or from a
 * second rig run in parallel. The module test loads a chain from an archive instead, to see the
 * module follow a change of ENABLE.
 */
#include "circuits/digital/iirchains.h"

#include "engine/circuitregistryfill.h"
#include "engine/module.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/support/moduletestengine.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/testcircuits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace iirchains_tests
{
namespace
{

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kFs = 48000.0;

// One chain circuit wired to a source pair, without a module.
template <class C>
struct Rig
{
    std::unique_ptr<C> c;
    // The circuit's input pin points straight at this array, so a Rig has to stay where it was
    // built; moved elsewhere, its circuit would go on reading the old array. Index 0 is channel 0,
    // index 1 channel 1.
    float in[2] {};
    // The circuit's two output channels, fetched once in the constructor and read after each
    // processing call.
    float* out = nullptr;

    Rig() : c (std::make_unique<C> ("chain", 1, juce::ValueTree ("circuit"), nullptr, nullptr))
    {
        // Declaring first puts the defaults in place; values stored later by a test overwrite
        // them.
        c->declareParameters();
        c->getInputPin (0)->value = in;
        out = c->getOutputValuePtr (0);
    }

    // Stored as the frame stores it, then applied.
    void set (const juce::String& name, const juce::var& value)
    {
        c->addParameter (name, value, true);
        c->setParameter (name, value);
    }
    // Writes the property without applying it, so a test has to call prepare() before the filters
    // use the value.
    void store (const juce::String& name, const juce::var& value) { c->addParameter (name, value, true); }

    // The sample rate goes in first because updateModel() designs the filters for it. reset()
    // follows so that the first sample meets cleared histories.
    void prepare (double fs = kFs)
    {
        c->sampleRate = fs;
        c->updateModel();
        c->reset();
    }

    // Pushes one sample through processMono() and returns channel 0. The large value on channel 1
    // makes a leak between the channels plain: even a share of 0.001 would add about 12 to the
    // result.
    float mono (float x)
    {
        in[0] = x;
        in[1] = 12345.0f; // must be ignored
        c->processMono();
        return out[0];
    }

    // Steady-state amplitude ratio at f: 0 Hz and fs/2 from a settled
    // constant or alternating input, anything else from the projection of a
    // whole number of periods on sine and cosine.
    double gainAt (double f, double fs = kFs)
    {
        // Starting from cleared histories lets one rig be probed at several frequencies in any
        // order with the same results.
        c->reset();
        // The sine used further down is 0 at every sample for 0 Hz, and also for fs/2, where it
        // becomes sin (pi * i). These two frequencies therefore need inputs of their own.
        if (f == 0.0)
        {
            float y = 0;
            for (int i = 0; i < 40000; ++i)
                y = mono (0.5f);
            return std::abs (y) / 0.5;
        }
        // Once settled, the output alternates in sign with the input and keeps its size, so the
        // magnitude of the last sample is the answer, whatever its sign.
        if (f == fs / 2)
        {
            float y = 0;
            for (int i = 0; i < 40000; ++i)
                y = mono ((i & 1) ? -0.5f : 0.5f);
            return std::abs (y) / 0.5;
        }
        // Phase advance per sample in radians. At 1000 Hz and 48 kHz it is about 0.1309, which
        // makes 48 samples per period and 1000 whole periods in the measured second.
        const double w = 2.0 * kPi * f / fs;
        const int settle = 20000, count = int (fs); // f in whole Hz: whole periods
        double s = 0, co = 0;
        for (int i = 0; i < settle + count; ++i)
        {
            const float y = mono (float (0.5 * std::sin (w * i)));
            // The first 20000 samples only let the start-up transient die away; counting them
            // would bias both sums.
            if (i >= settle)
            {
                s += y * std::sin (w * i);
                co += y * std::cos (w * i);
            }
        }
        // Over whole periods the product of two equal sines sums to count / 2, hence the factor 2
        // / count; the last division removes the input amplitude. An output of 0.25 * sin gives s
        // = 0.25 * 24000 = 6000 and co = 0, so the result is 2 * 6000 / 48000 / 0.5 = 0.5. Using
        // both sums makes the result independent of the filter's phase shift.
        return 2.0 * std::sqrt (s * s + co * co) / count / 0.5;
    }
};

// True decibels, for measured ratios. The post gain and the first-order shelves use exp (x /
// 8.656) instead: a setting of 6 there reads as about 6.0207 here, so the two scales cannot be
// swapped within the tolerances below.
double dB (double gain)
{
    return 20.0 * std::log10 (gain);
}

// Uniform noise between -1 and 1 from a fixed seed, so a failing sample comes up again at the same
// index on the next run.
std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (static_cast<size_t> (n));
    for (auto& x : v)
        x = d (rng);
    return v;
}

// --- Second-order chains -----------------------------------------------------

struct BiquadRow
{
    const char* type;
    double freq, gainDb, q, probe, expectedDb;
};

// The cookbook designs at their defining points (fs 48 kHz).
const BiquadRow kBiquadRows[] = {
    { "lp", 1000, 0, 0.5, 1000, -6.0206 },
    { "lp", 1000, 0, 0.5, 0, 0.0 },
    { "Low Pass", 1000, 0, 0.70710678, 1000, -3.0103 },
    { "hp", 1000, 0, 0.70710678, 1000, -3.0103 },
    { "hp", 1000, 0, 0.70710678, 24000, 0.0 },
    { "eq", 1000, 6, 1, 1000, 6.0 },
    { "eq", 1000, 6, 1, 0, 0.0 },
    { "eq", 1000, 6, 1, 24000, 0.0 },
    { "eq", 1000, 0, 1, 3000, 0.0 },
    { "ls", 1000, 6, 0.70710678, 0, 6.0 },
    { "ls", 1000, 6, 0.70710678, 1000, 3.0 },
    { "ls", 1000, 6, 0.70710678, 24000, 0.0 },
    { "hs", 1000, 6, 1, 0, 0.0 },
    { "hs", 1000, 6, 1, 1000, 3.0 },
    { "High Shelf", 1000, 6, 1, 24000, 6.0 },
    { "bp", 1000, 0, 1, 1000, 0.0 },
    { "Band Pass", 2000, 0, 4, 2000, 0.0 },
    { "n", 1000, 0, 1, 0, 0.0 },
    { "hp", 0, 0, 0.70710678, 1000, 0.0 },    // 0 Hz is taken as 0.1 Hz
    { "eq", 1000, 100, 1, 1000, 64.0 },       // the gain stops at 64 dB
};

template <typename T>
void checkBiquadRows (double tolerance)
{
    for (const auto& row : kBiquadRows)
    {
        SCOPED_TRACE (juce::String (row.type) + " f=" + juce::String (row.freq) + " probe=" + juce::String (row.probe));
        // A new rig for each row keeps settings and histories of one row out of the next.
        Rig<s_filter_2nd<T, 1>> r;
        r.store ("filter_00-cType", row.type);
        r.store ("filter_00-freq", row.freq);
        r.store ("filter_00-db", row.gainDb);
        r.store ("filter_00-q", row.q);
        r.prepare();
        EXPECT_NEAR (dB (r.gainAt (row.probe)), row.expectedDb, tolerance);
    }
}

TEST (SecondOrderChains, ResponsesAtTheDefiningPoints)
{
    // The same table runs in both precisions; the float chain gets five times the margin for its
    // coarser coefficients and state.
    checkBiquadRows<double> (0.002);
    checkBiquadRows<float> (0.01);
}

// No frequency is stored, so the notch sits at the declared default of 1000 Hz. The result is
// compared as a plain ratio, since the decibel value of a perfect notch would be minus infinity;
// 1e-4 corresponds to -80 dB.
TEST (SecondOrderChains, NotchRemovesItsCentre)
{
    Rig<s_filter_2nd<double, 1>> r;
    r.store ("filter_00-cType", "n");
    r.store ("filter_00-q", 1.0);
    r.prepare();
    EXPECT_LT (r.gainAt (1000), 1e-4);
}

// Filters in series multiply: two, and all eight, of the same low pass.
TEST (SecondOrderChains, SeriesResponsesMultiply)
{
    Rig<s_filter_2nd<double, 2>> two;
    Rig<s_filter_2nd<double, 8>> eight;
    for (int i = 0; i < 8; ++i)
    {
        // Parameter names carry a two-digit index, so filter 3 is addressed as filter_03.
        const juce::String ii = juce::String (i).paddedLeft ('0', 2);
        if (i < 2)
        {
            two.store ("filter_" + ii + "-cType", "lp");
            two.store ("filter_" + ii + "-q", 0.70710678);
        }
        eight.store ("filter_" + ii + "-cType", "lp");
        eight.store ("filter_" + ii + "-freq", 4000.0);
        eight.store ("filter_" + ii + "-q", 0.70710678);
    }
    two.prepare();
    eight.prepare();
    // A product of gains is a sum in decibels: 2 * -3.0103 = -6.0206 for the pair at its default
    // corner of 1000 Hz, and 8 * -3.0103 = -24.08 for the eight at 4000 Hz. At 0 Hz a low pass has
    // gain 1, and so must the product.
    EXPECT_NEAR (dB (two.gainAt (1000)), -6.0206, 0.002);
    EXPECT_NEAR (dB (eight.gainAt (4000)), -8 * 3.0103, 0.01);
    EXPECT_NEAR (dB (eight.gainAt (0)), 0.0, 1e-6);
}

// The sections are linear, so only the guard's quantisation shows their
// order: x1000 then x0.001 keeps a 1e-6 input, the other way round the
// intermediate 1e-9 is flushed to 0.
TEST (SecondOrderChains, FilterZeroRunsFirst)
{
    // The inverse of the post gain exp (x / 8.656): a setting of about 59.79 multiplies by 1000,
    // and its negative by 0.001.
    const double up = 8.656 * std::log (1000.0);
    const auto settled = [up] (bool upFirst) {
        Rig<s_filter_2nd<float, 2>> r;
        // An eq whose db stays at the default of 0 is flat, so the post gains alone set the level.
        // The type "none" would not do here, because it leaves the post gain out.
        r.store ("filter_00-cType", "eq");
        r.store ("filter_01-cType", "eq");
        r.store ("filter_00-gaindb", upFirst ? up : -up);
        r.store ("filter_01-gaindb", upFirst ? -up : up);
        r.prepare();
        float y = 0;
        for (int i = 0; i < 2000; ++i)
            y = r.mono (1e-6f);
        return y;
    };
    // In the good order the result is still quantised by the guard, which turns 5e-9 into 7.45e-9
    // in float, so the tolerance leaves room for a few such steps. The other order has to give
    // exactly 0.
    EXPECT_NEAR (settled (true), 1e-6f, 2e-8f);
    EXPECT_EQ (settled (false), 0.0f);
}

TEST (SecondOrderChains, PostGainOnTheDecibelScaleOfTheSystem)
{
    Rig<s_filter_2nd<double, 1>> eq;
    eq.store ("filter_00-cType", "eq");
    eq.store ("filter_00-gaindb", -6.0);
    eq.prepare();
    // exp (-6 / 8.656) is 0.4999932, while true decibels would give 0.5011872. The tolerance of
    // 1e-6 tells the two scales apart.
    EXPECT_NEAR (eq.gainAt (0), 0.4999932, 1e-6);
    EXPECT_NEAR (eq.gainAt (5000), 0.4999932, 1e-5);

    for (const char* type : { "eq", "ls", "hs", "lp", "hp", "bp", "n", "none" })
    {
        SCOPED_TRACE (type);
        Rig<s_filter_2nd<float, 1>> r;
        r.store ("filter_00-cType", type);
        r.store ("filter_00-gaindb", -999.0);
        r.prepare();
        // Both ends of the band are measured and the larger counts, so a high pass, silent at 0 Hz
        // in any case, is still judged by its level at 24 kHz.
        const double g = std::max (r.gainAt (0), r.gainAt (24000));
        // A section of type "none" ignores its post gain and stays at exactly 1; with a filter
        // type set, -999 has to give exact silence, not just a low level.
        EXPECT_EQ (g, juce::String (type) == "none" ? 1.0 : 0.0);
    }
}

// Defaults: every section "none"; the guard quantises tiny values only.
TEST (SecondOrderChains, DefaultsPassTheInputThroughTheGuard)
{
    // One input sample and the exact value the float chains return for it. The double chains
    // return these inputs unchanged.
    struct Row
    {
        float in, outFloat;
    };
    // The float guard works in steps of 7.45e-9 near zero: 1e-9 is less than half a step and
    // becomes 0, while 5e-9 is more than half and becomes one whole step. The larger values must
    // come through bit for bit.
    for (const Row row : { Row { 1e-9f, 0.0f }, Row { 5e-9f, 7.450580596923828e-9f }, Row { 0.3f, 0.3f },
                           Row { 1.0f, 1.0f }, Row { -0.75f, -0.75f } })
    {
        Rig<s_filter_2nd<float, 8>> f;
        Rig<s_filter_1st<float, 8>> f1;
        Rig<s_filter_2nd<double, 8>> d;
        f.prepare();
        f1.prepare();
        d.prepare();
        EXPECT_EQ (f.mono (row.in), row.outFloat) << row.in;
        // A mono run also has to write its result to the second output channel.
        EXPECT_EQ (f.out[1], row.outFloat);
        EXPECT_EQ (f1.mono (row.in), row.outFloat) << row.in;
        if (std::abs (row.in) > 1e-16f)
        {
            EXPECT_EQ (d.mono (row.in), row.in) << row.in;
        }
    }
    Rig<s_filter_2nd<double, 1>> d;
    d.prepare();
    // The double guard has a far smaller threshold: 5e-18 is flushed to 0, although 1e-9 passed
    // unchanged above.
    EXPECT_EQ (d.mono (5e-18f), 0.0f);
}

// --- First-order chains ------------------------------------------------------

// The low pass against its closed-form impulse response:
// h0 = b0, h(n) = p^(n-1) (b1 + p b0), p = e^(-2 pi f/fs), b0 = (1-p)/1.12,
// b1 = 0.12 b0.
TEST (FirstOrderChains, LowPassImpulseResponseIsTheClosedForm)
{
    Rig<s_filter_1st<double, 1>> r;
    r.store ("filter_00-cType", "lp");
    r.prepare();
    const double p = std::exp (-2.0 * kPi * 1000.0 / kFs);
    // At the default 1000 Hz, p is about 0.8773, b0 about 0.10955 and b1 about 0.01315, so the
    // second output sample is b1 + p * b0, about 0.10925. Since b0 + b1 = 1 - p, the whole
    // response sums to 1, which is unity gain at 0 Hz.
    const double b0 = (1.0 - p) / 1.12, b1 = 0.12 * b0;
    for (int n = 0; n < 200; ++n)
    {
        const double expected = n == 0 ? b0 : std::pow (p, n - 1) * (b1 + p * b0);
        ASSERT_NEAR (r.mono (n == 0 ? 1.0f : 0.0f), expected, 1e-7 * b0) << n;
    }
}

// One first-order setting with its gains at both ends of the band, as plain ratios and not in
// decibels. nyquistTolerance is wider for the shelves, whose gain at half the sample rate only
// comes close to the ideal end value.
struct FirstOrderRow
{
    const char* type;
    double gainDb;
    double dcGain, nyquistGain, nyquistTolerance;
};

TEST (FirstOrderChains, GainsAtZeroAndHalfTheSampleRate)
{
    // The first-order shelves take db on the 8.656 scale, so 6 means a factor of about 2.00003 and
    // -6 its reciprocal.
    const double A = std::exp (6.0 / 8.656);
    // At half the sample rate z is -1, which turns the low pass into (b0 - b1) / (1 + p), that is
    // 0.88 * b0 / (1 + p). With p about 0.8773 this comes to about 0.0514, the expected value in
    // the first row.
    const double p = std::exp (-2.0 * kPi * 1000.0 / kFs);
    const FirstOrderRow rows[] = {
        { "lp", 0, 1.0, (1 - p) * 0.88 / (1.12 * (1 + p)), 1e-6 },
        { "hp", 0, 0.0, 1.0, 1e-6 },
        { "High Pass", 0, 0.0, 1.0, 1e-6 },
        { "ls", 6, A, 1.0, 0.01 },     // the shelf falls to g above its corner
        { "Low Shelf", -6, 1.0 / A, 1.0, 0.01 },
        { "hs", -6, 1.0, 1.0 / A, 0.01 },
        { "hs", 6, 1.0, A, 0.01 },
        { "lsm", 6, A, 1.0, 0.03 },
        { "hsm", 6, 1.0, A, 0.03 },
        { "eq", 6, 1.0, 1.0, 0.0 }, // no first-order form: a plain pass
        { "bp", 6, 1.0, 1.0, 0.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.type) + " " + juce::String (row.gainDb));
        Rig<s_filter_1st<double, 1>> r;
        r.store ("filter_00-cType", row.type);
        r.store ("filter_00-db", row.gainDb);
        r.prepare();
        EXPECT_NEAR (r.gainAt (0), row.dcGain, 1e-6);
        // The added 1e-6 leaves rows with a tolerance of 0 some room for rounding.
        EXPECT_NEAR (r.gainAt (kFs / 2), row.nyquistGain, row.nyquistTolerance + 1e-6);
    }
}

TEST (FirstOrderChains, EightSectionsMultiplyAndPostGainSilences)
{
    const double p = std::exp (-2.0 * kPi * 20000.0 / kFs);
    // With corners at 20 kHz one section passes about 0.679 at half the sample rate and eight pass
    // about 0.0451. At 1 kHz the eightfold product would be near 5e-11. The check below scales its
    // tolerance with the product, so it stays a relative one.
    const double single = (1 - p) * 0.88 / (1.12 * (1 + p));
    Rig<s_filter_1st<double, 8>> r;
    for (int i = 0; i < 8; ++i)
    {
        r.store ("filter_0" + juce::String (i) + "-cType", "lp");
        r.store ("filter_0" + juce::String (i) + "-freq", 20000.0);
    }
    r.prepare();
    EXPECT_NEAR (r.gainAt (kFs / 2), std::pow (single, 8), 1e-6 * std::pow (single, 8));
    EXPECT_NEAR (r.gainAt (0), 1.0, 1e-6);

    for (const char* type : { "lp", "hp", "ls", "hs", "lsm", "hsm", "none" })
    {
        SCOPED_TRACE (type);
        Rig<s_filter_1st<float, 1>> s;
        s.store ("filter_00-cType", type);
        s.store ("filter_00-db", 6.0);
        s.store ("filter_00-gaindb", -999.0);
        s.prepare();
        EXPECT_EQ (std::max (s.gainAt (0), s.gainAt (kFs / 2)), juce::String (type) == "none" ? 1.0 : 0.0);
    }
}

// --- Both families -------------------------------------------------------------

struct ConfigRow
{
    bool firstOrder;
    const char* index;
    juce::var stored;
    const char* expectedType; // null: not converted, the value stays
};

TEST (IirChainConfig, OlderSelectorConvertedPerFamilyTable)
{
    // The two families number their types differently: 0 means "ls" in a first-order chain but
    // "eq" in a second-order one. An int outside the family's table, such as 7, 9 or -1, becomes
    // "none".
    const ConfigRow rows[] = {
        { true, "00", 0, "ls" },     { true, "00", 1, "hp" },   { true, "00", 2, "hs" },
        { true, "00", 3, "lp" },     { true, "00", 7, "none" }, { true, "00", -1, "none" },
        { true, "03", 2, "hs" },     { true, "00", "2", nullptr }, { true, "00", 2.0, nullptr },
        { false, "00", 0, "eq" },    { false, "00", 1, "ls" },  { false, "00", 2, "hp" },
        { false, "00", 3, "hs" },    { false, "00", 4, "lp" },  { false, "00", 5, "bp" },
        { false, "00", 6, "n" },     { false, "00", 9, "none" }, { false, "00", -1, "none" },
        { false, "05", 3, "hs" },    { false, "07", 4, "lp" },  { false, "00", "2", nullptr },
        { false, "00", 2.0, nullptr }, { false, "00", juce::var (juce::int64 (2)), nullptr },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.firstOrder ? "1st " : "2nd ") + row.index + " " + row.stored.toString());
        const juce::String config = juce::String ("filter_") + row.index + "-config";
        const juce::String cType = juce::String ("filter_") + row.index + "-cType";
        // Generic, so that one body serves both chain classes. Filter 00 starts as "lp", which a
        // conversion of index 00 must overwrite and a refused one must leave in place.
        const auto check = [&] (auto& r) {
            r.store ("filter_00-cType", "lp");
            r.store (config, row.stored);
            r.prepare();
            r.prepare(); // a second prepare finds nothing more to convert
            if (row.expectedType == nullptr)
            {
                // Plain comparison of two var objects treats 2 and 2.0 as equal, so the check also
                // demands the same type to show that the stored value was not touched.
                EXPECT_TRUE (r.c->getPropertyAtPath (config).equalsWithSameType (row.stored));
                EXPECT_EQ (r.c->getPropertyAtPath ("filter_00-cType").toString(), "lp");
                EXPECT_EQ (r.c->chain.filters[0].type, "lp");
                return;
            }
            // A conversion moves the setting: the numeric property disappears and the name is
            // stored as cType. This holds even for an index the chain has no filter for, such as
            // 03 here.
            EXPECT_TRUE (r.c->getPropertyAtPath (config).isVoid());
            EXPECT_EQ (r.c->getPropertyAtPath (cType).toString(), row.expectedType);
            // Only index 00 is a filter of these one-filter chains.
            const juce::String designed = juce::String (row.index) == "00" ? row.expectedType : "lp";
            EXPECT_EQ (r.c->chain.filters[0].type, designed);
        };
        if (row.firstOrder)
        {
            Rig<s_filter_1st<float, 1>> r;
            check (r);
        }
        else
        {
            Rig<s_filter_2nd<double, 1>> r;
            check (r);
        }
    }
}

TEST (IirChainParameters, DeclaredDefaultsAndKeptValues)
{
    Rig<s_filter_2nd<float, 4>> r;
    const auto value = [&] (const juce::String& n) { return r.c->getPropertyAtPath (n); };
    // The first and the last filter of a chain of four. Index 04 is past the end, so nothing may
    // be declared for it.
    for (const char* ii : { "00", "03" })
    {
        const juce::String p = juce::String ("filter_") + ii;
        // The type is checked along with the value: the frequency default is a double, the ENABLE
        // default an int.
        EXPECT_TRUE (value (p + "-cType").equalsWithSameType ("none"));
        EXPECT_TRUE (value (p + "-freq").equalsWithSameType (1000.0));
        EXPECT_TRUE (value (p + "-db").equalsWithSameType (0.0));
        EXPECT_TRUE (value (p + "-q").equalsWithSameType (0.5));
        EXPECT_TRUE (value (p + "-gaindb").equalsWithSameType (0.0));
    }
    EXPECT_TRUE (value ("filter_04-freq").isVoid());
    EXPECT_TRUE (value ("ENABLE").equalsWithSameType (1));

    // Built without a Rig because the order is reversed here: the value is stored before
    // declareParameters(), which may add a default only where no value exists yet.
    s_filter_1st<double, 2> kept ("chain", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    kept.addParameter ("filter_01-freq", 250.0, true);
    kept.declareParameters();
    EXPECT_EQ (static_cast<double> (kept.getPropertyAtPath ("filter_01-freq")), 250.0);
    EXPECT_EQ (kept.getInputPinName (0), "In");
    EXPECT_EQ (kept.getOutputPinName (0), "Out");
}

// Live writes: redesign at once with the histories kept; a new type clears
// only its own filter; numbers that are not finite and foreign indices change
// nothing; an unknown type keeps the last biquad.
TEST (IirChainParameters, LiveWritesRedesignInPlace)
{
    Rig<s_filter_2nd<double, 4>> r;
    r.store ("filter_00-cType", "lp");
    r.store ("filter_01-cType", "lp");
    r.prepare();
    // Ten samples give both filters non-zero histories; without them the later checks for kept and
    // cleared histories could not tell one from the other.
    for (int i = 0; i < 10; ++i)
        r.mono (0.5f);
    // References into the running chain, so they show settings, coefficients and histories right
    // after each write.
    auto& f0 = r.c->chain.filters[0];
    auto& f1 = r.c->chain.filters[1];

    r.set ("filter_01-freq", 2000.0);
    EXPECT_EQ (f1.frequency, 2000.0);
    EXPECT_NE (f1.y1[0], 0.0);
    const double b0At2000 = f1.nb0;
    // The low-pass b0 divided by a0 = 1 + sin (w) / (2q). For 2000 Hz w is 0.2618, and with the
    // default q of 0.5 the value is 0.017037 / 1.258819, about 0.01353. A match shows that the
    // write itself redesigned the filter, with no prepare() in between.
    EXPECT_NEAR (b0At2000, (1 - std::cos (2 * kPi * 2000 / kFs)) / 2 / (1 + std::sin (2 * kPi * 2000 / kFs) / (2 * 0.5)),
                 1e-12);

    for (const juce::var& bad : { juce::var (std::numeric_limits<double>::quiet_NaN()),
                                 juce::var (std::numeric_limits<double>::infinity()),
                                 juce::var (-std::numeric_limits<double>::infinity()) })
    {
        // Calls setParameter directly and not through set(), which would first write the number
        // that is not finite into the stored property.
        r.c->setParameter ("filter_01-freq", bad);
        r.c->setParameter ("filter_01-q", bad);
        r.c->setParameter ("filter_01-gaindb", bad);
        EXPECT_EQ (f1.frequency, 2000.0);
        EXPECT_EQ (f1.q, 0.5);
        EXPECT_EQ (f1.postGainDB, 0.0);
        EXPECT_EQ (f1.nb0, b0At2000);
    }

    r.set ("filter_01-q", 2.0);
    EXPECT_EQ (f1.q, 2.0);
    EXPECT_EQ (f1.q2, 2.0);

    r.set ("filter_01-cType", "lp"); // same type: histories stay
    EXPECT_NE (f1.y1[0], 0.0);
    r.set ("filter_01-cType", "hp");
    EXPECT_EQ (f1.y1[0], 0.0);
    EXPECT_EQ (f1.x1[0], 0.0);
    EXPECT_NE (f0.y1[0], 0.0);

    r.set ("filter_01-cType", "bp");
    // The band-pass coefficients to compare with; an unknown type name must leave exactly these in
    // use.
    const double bpB0 = f1.nb0, bpA1 = f1.na1;
    for (const char* unknown : { "High Shelf v3", "hsm3", "no such type" })
    {
        r.set ("filter_01-cType", unknown);
        EXPECT_EQ (f1.nb0, bpB0);
        EXPECT_EQ (f1.na1, bpA1);
        // In a first-order chain these fields hold the design. A second-order filter has to keep
        // them neutral, gain 1 and pole 0, when the type is unknown.
        EXPECT_EQ (f1.gain, 1.0);
        EXPECT_EQ (f1.pole, 0.0);
    }

    const auto before = r.c->chain.filters[3].frequency;
    // The chain has filters 00 to 03, so 04 and 05 are past its end; the other names have an
    // unknown suffix, an index that is no number, or no filter prefix. A result of false says that
    // the chain did not take the parameter.
    for (const char* foreign : { "filter_05-freq", "filter_04-cType", "filter_00-nonsense", "filter_0x-freq", "freq" })
        EXPECT_FALSE (r.c->setParameter (foreign, 123.0));
    EXPECT_EQ (r.c->chain.filters[3].frequency, before);
    EXPECT_EQ (f0.frequency, 1000.0);
    EXPECT_EQ (f0.type, "lp");

    // 0 Hz and below design as 0.1 Hz.
    r.set ("filter_02-cType", "lp");
    r.set ("filter_03-cType", "lp");
    r.set ("filter_02-freq", 0.1);
    r.set ("filter_03-freq", -20.0);
    // Exact equality is meant: -20 has to be replaced by 0.1 before the design, which then yields
    // identical coefficients.
    EXPECT_EQ (r.c->chain.filters[2].nb0, r.c->chain.filters[3].nb0);
    EXPECT_EQ (r.c->chain.filters[2].na1, r.c->chain.filters[3].na1);

    // A NaN stored before a prepare keeps the filter's setting as well.
    r.store ("filter_00-freq", std::numeric_limits<double>::quiet_NaN());
    r.prepare();
    EXPECT_EQ (f0.frequency, 1000.0);
}

// Designs at and beyond half the sample rate, Q and slopes of 0 or below,
// gains far out: every biquad stays inside the stability triangle, every
// first-order pole inside the unit circle, and noise comes out finite.
TEST (IirChainStability, ExtremeSettingsStayStable)
{
    const auto input = noise (20000, 7);
    const double freqs[] = { -5, 0, 1e-3, 23990, 24000, 30000, 47999, 48000, 96000, 1e6, 1e12 };
    const double qs[] = { -1, 0, 1e-6, 0.7, 100, 1e6 };
    const double gains[] = { -200, -64, 0, 64, 200 };
    // 11 types, 11 frequencies, 6 values of q and 5 gains make 3630 settings, each designed in
    // both families. The first-order chain is given no q, so its design repeats along that loop.
    for (const char* type : { "eq", "ls", "hs", "lp", "hp", "n", "bp", "lsm", "hsm", "lpm", "hpm" })
        for (double f : freqs)
            for (double q : qs)
                for (double g : gains)
                {
                    Rig<s_filter_2nd<float, 1>> two;
                    Rig<s_filter_1st<float, 1>> one;
                    two.store ("filter_00-cType", type);
                    two.store ("filter_00-freq", f);
                    two.store ("filter_00-q", q);
                    two.store ("filter_00-db", g);
                    one.store ("filter_00-cType", type);
                    one.store ("filter_00-freq", f);
                    one.store ("filter_00-db", g);
                    two.prepare();
                    one.prepare();
                    const auto& b = two.c->chain.filters[0];
                    const auto& s = one.c->chain.filters[0];
                    const juce::String where = juce::String (type) + " f=" + juce::String (f) + " q=" + juce::String (q)
                                               + " g=" + juce::String (g);
                    // The triangle evaluated exactly on the stored coefficients.
                    ASSERT_LT (std::abs (double (b.na2)), 1.0) << where;
                    // The poles of z^2 + na1 * z + na2 lie inside the unit circle exactly when
                    // |na2| < 1 and |na1| < 1 + na2. With na2 = 0.9, an na1 of -1.89 is stable and
                    // one of -1.91 is not. The conversion to double comes before the addition,
                    // since a float sum could round away the thin margin left at very low
                    // frequencies.
                    ASSERT_LT (std::abs (double (b.na1)), 1.0 + double (b.na2)) << where;
                    ASSERT_LT (std::abs (s.pole), 1.0f) << where;
                    ASSERT_TRUE (std::isfinite (s.gain) && std::isfinite (s.zero)) << where;
                    if (q == 0.7 || q == 100) // running every row would take long; the triangle covers the rest
                    {
                        float peak = 0;
                        for (float x : input)
                        {
                            peak = std::max (peak, std::abs (two.mono (x)));
                            peak = std::max (peak, std::abs (one.mono (x)));
                        }
                        ASSERT_TRUE (std::isfinite (peak)) << where;
                        // The first-order shelves take their gain unlimited.
                        ASSERT_LT (peak, 1e4 * std::max (1.0, std::exp (std::abs (g) / 8.656))) << where;
                    }
                }
}

TEST (IirChainProcessing, MonoAndStereo)
{
    const auto l = noise (500, 1), rr = noise (500, 2);
    // Two mono rigs with the settings of the stereo one act as its reference, one per channel.
    // Exact equality over noise shows that the stereo routine gives the mono result on both sides
    // and that the channels share no state.
    Rig<s_filter_2nd<double, 2>> stereo, monoL, monoR;
    Rig<s_filter_1st<float, 2>> first, firstL;
    for (auto* r : { &stereo, &monoL, &monoR })
    {
        r->store ("filter_00-cType", "lp");
        r->store ("filter_01-cType", "eq");
        r->store ("filter_01-db", 4.0);
        r->prepare();
    }
    for (auto* r : { &first, &firstL })
    {
        r->store ("filter_00-cType", "hs");
        r->store ("filter_00-db", 6.0);
        r->store ("filter_01-cType", "lp");
        r->prepare();
    }
    for (size_t i = 0; i < l.size(); ++i)
    {
        stereo.in[0] = first.in[0] = l[i];
        stereo.in[1] = first.in[1] = rr[i];
        stereo.c->processStereo();
        first.c->processStereo();
        const float a = monoL.mono (l[i]);
        const float b = monoR.mono (rr[i]);
        ASSERT_EQ (monoL.out[1], a);
        ASSERT_EQ (stereo.out[0], a);
        ASSERT_EQ (stereo.out[1], b);
        ASSERT_EQ (first.out[0], firstL.mono (l[i]));
    }
    // Mono runs channel 0 only.
    EXPECT_EQ (monoL.c->chain.filters[0].y1[1], 0.0);
    EXPECT_EQ (monoL.c->chain.filters[0].x1[1], 0.0);
}

// ENABLE chooses the routine: 1 (also as a real) runs the chain, any other
// value copies the input unchanged, mono and stereo.
TEST (IirChainEnable, KernelFollowsEnable)
{
    Rig<s_filter_2nd<float, 1>> r;
    r.store ("filter_00-cType", "lp");
    // A corner this low makes the first filtered sample tiny, so a chain that still ran could not
    // be mistaken for the plain copy expected below.
    r.store ("filter_00-freq", 100.0);
    r.prepare();
    // Kept for comparison: getKernel() returns an entry that can be called and compared, for mono
    // when given true and for stereo when given false.
    const auto running = r.c->getKernel (true);
    const auto runningStereo = r.c->getKernel (false);
    EXPECT_NE (running, runningStereo);
    for (const juce::var& v : { juce::var (0), juce::var (2), juce::var (-1) })
    {
        r.set ("ENABLE", v);
        for (bool mono : { true, false })
        {
            const auto entry = r.c->getKernel (mono);
            EXPECT_NE (entry, running);
            r.in[0] = 0.25f;
            r.in[1] = -0.5f;
            entry();
            EXPECT_EQ (r.out[0], 0.25f);
            // The copying routine passes the second channel through even when fetched for mono,
            // whereas the running mono routine ignores that input and repeats channel 0.
            EXPECT_EQ (r.out[1], -0.5f);
        }
    }
    // A double 1.0 counts as 1 here, unlike the numeric type selector, which accepts an int only.
    r.set ("ENABLE", 1.0);
    EXPECT_EQ (r.c->getKernel (true), running);
    EXPECT_EQ (r.c->getKernel (false), runningStereo);

    Rig<s_filter_1st<double, 4>> one;
    one.set ("ENABLE", 0);
    one.in[0] = 0.125f;
    one.in[1] = 0.75f;
    // No prepare() has run; copying the input needs neither a sample rate nor coefficients.
    one.c->getKernel (true)();
    EXPECT_EQ (one.out[1], 0.75f);
}

// In a module, a change of ENABLE makes the module fetch the routine again.
TEST (IirChainEnable, ModuleFetchesTheRoutineOnEnable)
{
    // The registry has to be filled before the module is built, because the network names its
    // circuits by stock name. "s_filter_1st_2" is expected to yield the float first-order chain
    // with two filters.
    fillCircuitRegistry();
    qvtest::TempFolder temp;
    const juce::String network =
        "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
        "<circuit stockname=\"s_filter_1st_2\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>"
        "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"b\"/></circuit></circuitnetwork>";
    const juce::File archiveFile = temp.file ("module.sa");
    {
        // The writer lives in a block of its own, so it is finished with the file before the
        // archive is opened for reading below.
        jSimpleArchiveCreate writer (archiveFile.getFullPathName());
        writer.getQueue().push_back (
            { "circuitnetwork.xml", juce::MemoryBlock (network.toRawUTF8(), network.getNumBytesAsUTF8()) });
    }
    qv::ModuleTestEngine engine;
    engine.setSampleRate (48000.0f);
    engine.setAudioPrepared (true);
    auto module = std::make_unique<jcModule> (&engine, new jSimpleArchive (archiveFile.getFullPathName()),
                                              juce::ValueTree ("module"), juce::MemoryBlock(), "uuid", 0, 0, false);
    engine.addModule (module.get());
    module->prepare (true, true, true);

    // SUID 2 is the chain in the network above. The cast also confirms precision and filter count,
    // as another instantiation would give null.
    auto* chain = dynamic_cast<s_filter_1st<float, 2>*> (module->findCircuit (2));
    ASSERT_NE (chain, nullptr);
    const auto running = chain->getKernel (true);
    EXPECT_EQ (chain->monoEntry, running);

    chain->addParameter ("ENABLE", 0, true);
    chain->setParameter ("ENABLE", 0);
    // monoEntry and stereoEntry are the entries fetched for use in the module. They must change
    // with the parameter write itself, without another prepare().
    EXPECT_NE (chain->monoEntry, running);
    EXPECT_EQ (chain->monoEntry, chain->getKernel (true));
    EXPECT_EQ (chain->stereoEntry, chain->getKernel (false));

    chain->addParameter ("ENABLE", 1, true);
    chain->setParameter ("ENABLE", 1);
    EXPECT_EQ (chain->monoEntry, running);
    // After both exchanges the counter has to be back at 0, so that nothing in the engine stays
    // marked busy.
    EXPECT_EQ (engine.getBusyCounter(), 0);

    // The engine was given a raw pointer, so the module is taken out before it is destroyed.
    engine.removeModule (module.get());
    module.reset();
}

// A change of the source impedance reaches the circuits behind a chain.
TEST (IirChainMeta, OutzNoticePassesOn)
{
    s_filter_2nd<float, 1> chain ("s_filter_2nd_1", 1, juce::ValueTree ("c"), nullptr, nullptr);
    s_filter_1st<double, 1> first ("s_filter_1st_1", 2, juce::ValueTree ("c"), nullptr, nullptr);
    qvtest::probe<float> probe ("qvtest probe", 3, juce::ValueTree ("c"), nullptr, nullptr);
    // Wires the second-order chain to the first-order one and that to the probe, so the notice has
    // to pass through both families to arrive.
    first.setPinLabel ("In", "a");
    first.connectInput (chain.getOutputPin (0), "a");
    probe.setPinLabel ("In", "b");
    probe.connectInput (first.getOutputPin (0), "b");

    // The notice is forwarded and yet reported as not taken. The size check after it is an ASSERT
    // because the next lines index the first call.
    EXPECT_FALSE (chain.setParameter ("<meta>", "outz"));
    ASSERT_EQ (probe.calls.size(), 1u);
    EXPECT_EQ (probe.calls[0].name, "<meta>");
    EXPECT_EQ (probe.calls[0].value.toString(), "outz");
}
} // namespace
} // namespace
} // namespace iirchains_tests
