/*
 * Feeds single samples, sines and noise through small shaping, limiting and low-pass circuits and
 * compares the results with closed forms, fixed limits and JUCE's design of the same biquad. Most
 * tests wrap a circuit in a rig: set passes a parameter, prepare readies the circuit, and mono or
 * stereo returns the output for one input sample. The low-pass keeps its history between samples,
 * so measurements on one rig follow each other and need time to settle. Random defaults and noise
 * come from one shared generator, which tests reseed when they need a repeatable sequence. The
 * last test works on bare circuits and follows a parameter notice from an output to a connected
 * listener.
 */
#include "circuits/digital/compensators.h"
#include "circuits/digital/generators.h"
#include "circuits/digital/jcompensator.h"
#include "circuits/digital/levelindicator.h"
#include "tests/circuits/digital/digitaltestsupport.h"
#include "tests/support/testcircuits.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>

namespace compensators_tests
{
namespace
{

namespace
{
template <class C>
using rig = qvtest::circuitRig<C>;

const double kNaN = std::nan ("");

// One input with the expected output of both curves, kept in double so that the float and double
// circuits share the table.
struct curveRow
{
    double amount; // parameter as given
    float x;
    double atanY;
    double logY;
};

// Closed forms atan (a x) / a and ln (1 + a |x|) / a, with a clamped to
// 0.001 .. 1000.
const curveRow curveRows[] = {
    { 1.0, 1.0f, 0.785398163, 0.693147181 },
    { 1.0, -1.0f, -0.785398163, -0.693147181 },
    { 1.0, 0.0f, 0.0, 0.0 },
    { 0.0, 100.0f, 99.6686525, 95.3101798 },
    { -5.0, 100.0f, 99.6686525, 95.3101798 },
    { kNaN, 100.0f, 99.6686525, 95.3101798 },
    { 5000.0, 100.0f, std::atan (1.0e5) / 1000.0, std::log (1.0 + 1.0e5) / 1000.0 },
    { 5000.0, -1.0e6f, -std::atan (1.0e9) / 1000.0, -std::log (1.0 + 1.0e9) / 1000.0 },
    { 50.0, 1.0e-5f, 1.0e-5, 1.0e-5 }, // slope 1 at the origin
};

template <typename T>
void checkCurves()
{
    // Amounts 0, -5 and NaN all act as 0.001, hence the equal rows: atan (0.1) / 0.001 =
    // 99.6686525 and ln (1.1) / 0.001 = 95.3101798. An amount of 5000 acts as 1000.
    for (const auto& row : curveRows)
    {
        rig<atan_compensator<T>> a;
        rig<log_compensator<T>> l;
        a.set ("m_fAmount", row.amount);
        l.set ("m_fAmount", row.amount);
        a.prepare();
        l.prepare();
        // Absolute for small outputs and relative above 0.5, since the results pass through float:
        // an expected 99.67 allows about 2e-4.
        const double tol = std::max (1e-6, std::abs (row.atanY) * 2e-6);
        EXPECT_NEAR (a.mono (row.x), row.atanY, tol) << row.amount << " " << row.x;
        EXPECT_NEAR (l.mono (row.x), row.logY, std::max (1e-6, std::abs (row.logY) * 2e-6)) << row.amount << " " << row.x;
        // The curves are odd, so feeding x and -x must give mirrored outputs; a channel that read
        // the other's input would show the wrong sign.
        const auto [al, ar] = a.stereo (row.x, -row.x);
        EXPECT_NEAR (al, row.atanY, tol);
        EXPECT_NEAR (ar, -row.atanY, tol);
    }
}
} // namespace

TEST (AtanLogCompensator, CurvesMatchClosedForms)
{
    checkCurves<float>();
    checkCurves<double>();
}

TEST (AtanLogCompensator, LargeAmountBoundsAtan)
{
    // prepare is not called here, so the amount has to take effect through set alone. The output
    // can approach but not pass (pi / 2) / 1000 = 0.0015708.
    rig<atan_compensator<double>> a;
    a.set ("m_fAmount", 5000.0);
    for (float x : { 1.0f, 1.0e3f, 1.0e30f })
        EXPECT_LE (std::abs (a.mono (x)), 0.00157080);
    EXPECT_EQ (a.circuit.amount, 1000.0);
}

TEST (VppCompensator, LimitsTable)
{
    struct row
    {
        double vpp;
        float x;
        float y;
    };
    // The limit is half of vpp: 9 gives 4.5, and 2500 gives 500 because vpp stops at 1000. A
    // negative or NaN vpp closes the limiter to 0, and a NaN sample comes out at the lower limit
    // instead of passing through.
    const row rows[] = {
        { 9.0, 10.0f, 4.5f },     { 9.0, -10.0f, -4.5f }, { 9.0, 3.0f, 3.0f },   { 9.0, (float) kNaN, -4.5f },
        { -3.0, 2.0f, 0.0f },     { kNaN, -2.0f, 0.0f },   { 2500.0, 1e4f, 500.0f }, { 2500.0, -1e4f, -500.0f },
        { 1.0, 0.25f, 0.25f },
    };
    for (const auto& r : rows)
    {
        rig<vpp_compensator<float>> f;
        rig<vpp_compensator<double>> d;
        // One circuit is prepared before the parameter changes and the other is not prepared at
        // all, so both ways must lead to the same limit.
        d.prepare();
        f.set ("fVPP", r.vpp); // applied at once (setParameter runs reset)
        d.set ("fVPP", r.vpp);
        EXPECT_EQ (f.mono (r.x), r.y) << r.vpp << " " << r.x;
        EXPECT_EQ (d.stereo (r.x, 0.0f).first, r.y) << r.vpp << " " << r.x;
    }
    // Without a parameter the limit is 4.5, the one that a vpp of 9 gives.
    rig<vpp_compensator<float>> byDefault;
    byDefault.prepare();
    EXPECT_EQ (byDefault.mono (100.0f), 4.5f);
}

namespace
{
// Steady-state gain of a circuit at angular frequency w (rad/sample),
// measured by correlation over whole periods after settling.
template <class R>
double gainAt (R& r, double w, int settle, int periods, int period)
{
    // Lets the start-up transient die out. The measuring loop goes on from the same index, so the
    // sine has no phase jump that would start a new transient.
    for (int i = 0; i < settle; ++i)
        r.mono ((float) std::sin (w * i));
    std::complex<double> acc;
    // Needs w * period to be a multiple of 2 pi. Over whole periods the double-frequency part of
    // the product sums to zero, leaving gain * n / 2, which the factor 2 / n turns back into the
    // gain.
    const int n = periods * period;
    for (int i = settle; i < settle + n; ++i)
        acc += (double) r.mono ((float) std::sin (w * i)) * std::polar (1.0, -w * i);
    return 2.0 * std::abs (acc) / n;
}
} // namespace

TEST (PickupCompensator, ResponseAtDcAndCorner)
{
    rig<pickup_compensator<double>> p;
    p.set ("up", 6000.0);
    p.set ("bnd", 0.9);
    // The expected values take 8.656 as exactly e, 2.71828. A conversion by 10^(dB / 20) would
    // give about 2.709, which the tolerance of 1e-4 does not accept.
    p.set ("db", 8.656); // a factor of e
    p.prepare();
    // At its corner an RBJ low-pass has the gain Q.
    EXPECT_NEAR (gainAt (p, 2.0 * M_PI * 6000.0 / 48000.0, 4800, 200, 8), 0.9 * M_E, 1e-4);

    // Against JUCE's design of the same biquad, an octave above.
    auto coefficients = juce::dsp::IIR::Coefficients<double>::makeLowPass (48000.0, 6000.0, 0.9);
    // 12000 Hz at 48000 Hz is four samples per period, hence the last argument of gainAt below;
    // the corner at 6000 Hz takes eight.
    const double w = 2.0 * M_PI * 12000.0 / 48000.0;
    const double expected = M_E * coefficients->getMagnitudeForFrequency (12000.0, 48000.0);
    EXPECT_NEAR (gainAt (p, w, 4800, 200, 4), expected, 1e-4);

    // A long run of ones flushes out the sine's history. The low-pass has gain 1 at DC, so only
    // the factor e remains.
    for (int i = 0; i < 4800; ++i)
        p.mono (1.0f);
    EXPECT_NEAR (p.mono (1.0f), M_E, 1e-5);
}

TEST (PickupCompensator, RandomDefaultsSeededAndKept)
{
    // Reads the parameters of a new rig without preparing it, so the defaults must be drawn while
    // the circuit is constructed.
    auto defaults = [] {
        rig<pickup_compensator<float>> p;
        return std::make_pair ((double) p.circuit.getParameterValue ("up"), (double) p.circuit.getParameterValue ("bnd"));
    };
    qv::digital::seedRandom (1234);
    const auto first = defaults();
    const auto second = defaults();
    // The same seed must repeat the first pair, while the second pair, drawn without reseeding,
    // has to differ from it.
    qv::digital::seedRandom (1234);
    EXPECT_EQ (defaults(), first);
    EXPECT_NE (first, second);
    for (const auto& [up, bnd] : { first, second })
    {
        // up is a whole number from 5500 to 8499 and bnd a multiple of 0.01 from 0.65 to 0.74. The
        // tiny margins allow for decimals that have no exact binary form.
        EXPECT_GE (up, 5500.0);
        EXPECT_LE (up, 8499.0);
        EXPECT_EQ (up, std::round (up));
        EXPECT_GE (bnd, 0.65 - 1e-12);
        EXPECT_LE (bnd, 0.74 + 1e-12);
        EXPECT_NEAR (bnd * 100.0, std::round (bnd * 100.0), 1e-9);
    }

    // Stored values must win over the random defaults; db is not in the tree and reads back as 0.
    juce::ValueTree stored ("circuit");
    stored.setProperty ("up", 7000.0, nullptr);
    stored.setProperty ("bnd", 0.5, nullptr);
    rig<pickup_compensator<float>> loaded (48000.0, stored);
    EXPECT_EQ ((double) loaded.circuit.getParameterValue ("up"), 7000.0);
    EXPECT_EQ ((double) loaded.circuit.getParameterValue ("bnd"), 0.5);
    EXPECT_EQ ((double) loaded.circuit.getParameterValue ("db"), 0.0);
}

TEST (PickupCompensator, SameOrNonFiniteValueKeepsDesign)
{
    rig<pickup_compensator<float>> p;
    p.set ("up", 7000.0);
    p.set ("bnd", 0.7);
    p.prepare();
    // A marker in the coefficients shows whether the filter was redesigned.
    const float designed = p.circuit.filter.nb0;
    for (const char* name : { "up", "bnd", "db" })
    {
        const juce::var current = p.circuit.getParameterValue (name);
        for (const juce::var& v : { current, juce::var (kNaN), juce::var (HUGE_VAL) })
        {
            p.circuit.filter.nb0 = 123.0f;
            p.set (name, v);
            EXPECT_EQ (p.circuit.filter.nb0, 123.0f) << name << " " << v.toString();
        }
    }
    // Puts the real coefficient back first. With the marker still in place, the comparison after
    // the db change would succeed even if nothing had been redesigned.
    p.circuit.filter.nb0 = designed;
    p.set ("db", 6.0);
    EXPECT_NE (p.circuit.filter.nb0, designed);
    EXPECT_EQ (p.circuit.filter.postGainDB, 6.0);
}

TEST (PickupCompensator, ChannelsIndependentAndCornerBelowHalfRate)
{
    rig<pickup_compensator<double>> p;
    p.set ("up", 30000.0); // above half of 48 kHz
    p.prepare();
    EXPECT_LT (p.circuit.filter.frequency, 24000.0);
    double peak = 0.0;
    qv::digital::seedRandom (3);
    for (int i = 0; i < 48000; ++i)
    {
        const float x = (float) qv::digital::nextRandom15() / 16384.0f - 1.0f;
        const auto [l, r] = p.stereo (x, 0.0f);
        // The right input is silent, so its output must be exactly zero; the smallest leak from
        // the left channel fails here.
        ASSERT_EQ (r, 0.0f);
        peak = std::max (peak, (double) std::abs (l));
    }
    EXPECT_LT (peak, 10.0);

    // After the noise the histories hold values, so zeros here show that a sample rate change
    // clears them.
    p.circuit.sampleRateChanged();
    EXPECT_EQ (p.circuit.filter.y1[0], 0.0);
    EXPECT_EQ (p.circuit.filter.x1[0], 0.0);
}

// Every circuit of this family passes an "outz" notice on to the circuits
// it feeds, so a netlist stage further down sees its source change.
TEST (DigitalGeneratorsAndMeters, ForwardOutzNotice)
{
    auto check = [] (auto&& circuit, const char* type) {
        qvtest::probe<float> listener ("probe", 2, juce::ValueTree ("circuit"), nullptr, nullptr);
        ASSERT_TRUE (listener.setPinLabel ("In", "net"));
        listener.connectInput (circuit.getOutputPin (0), "net");
        // The listener is wired under the same label before the notice is sent, and it must
        // receive the notice exactly once.
        circuit.setParameter ("<meta>", "outz");
        ASSERT_EQ (listener.calls.size(), 1u) << type;
        EXPECT_EQ (listener.calls[0].name, "<meta>") << type;
        EXPECT_EQ (listener.calls[0].value.toString(), "outz") << type;
    };
    // The argument is a null pointer that only carries the circuit type and is never dereferenced.
    // The created circuit lives until the end of the full expression, so it outlasts the listener
    // inside check.
    auto make = [] (auto* tag) {
        using C = std::remove_pointer_t<decltype (tag)>;
        return std::make_unique<C> ("t", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    };
    check (*make ((white_noise<float>*) nullptr), "white_noise");
    check (*make ((sine_generator<double>*) nullptr), "sine_generator");
    check (*make ((test_5<float>*) nullptr), "test_5");
    check (*make ((atan_compensator<float>*) nullptr), "atan_compensator");
    check (*make ((log_compensator<double>*) nullptr), "log_compensator");
    check (*make ((vpp_compensator<float>*) nullptr), "vpp_compensator");
    check (*make ((pickup_compensator<double>*) nullptr), "pickup_compensator");
    check (*make ((j_compensator<float>*) nullptr), "j_compensator");
    check (*make ((simple_level_indicator<double>*) nullptr), "simple_level_indicator");
}
} // namespace
} // namespace compensators_tests
