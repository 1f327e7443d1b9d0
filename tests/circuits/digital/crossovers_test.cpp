/*
 * Splits test signals with the crossover circuits and checks that the bands have the right shape
 * and add up to the input again. Each split filters what the lower splits left over and hands the
 * remainder on, and the highest output is the final remainder. Most signal tests create circuits
 * by name through the registry with the Rig below, write input samples into it, run a routine and
 * read the outputs. Tests that look at coefficients, histories or stored parameters build the
 * class templates directly and must declare the parameters, set the sample rate and call
 * updateModel themselves. Analytic responses and a table of all 21 types supply the expected
 * values.
 */
#include "circuits/digital/crossovers.h"
#include "circuits/digital/crossovers2.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "tests/support/testcircuits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace crossovers_tests
{
namespace
{

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.141592653589793;
using cplx = std::complex<double>;

// A registered crossover created by name, its parameters stored before the
// module-style prepare (sample rate, updateModel, reset), its input wired to
// a value pair the test writes.
struct Rig
{
    std::unique_ptr<II_circuit> circuit;
    float in[2] {};
    qv::SampleEntry mono, stereo;
    int outputs = 0;

    Rig (const juce::String& type, bool isDouble, const std::vector<std::pair<juce::String, juce::var>>& params = {},
         double rate = kRate)
    {
        // The registry must be filled before a circuit can be created by name; this runs for each
        // rig.
        fillCircuitRegistry();
        circuit = isDouble ? createDoubleCircuit (type, 1, juce::ValueTree ("circuit"), nullptr, nullptr)
                           : createFloatCircuit (type, 1, juce::ValueTree ("circuit"), nullptr, nullptr);
        // An unknown type leaves the circuit null and outputs at 0, so tests check the pointer
        // before they run anything.
        if (circuit == nullptr)
            return;
        // Stored ahead of updateModel, which reads the values to design the filters.
        for (const auto& [name, value] : params)
            circuit->addParameter (name, value, true);
        circuit->sampleRate = rate;
        circuit->updateModel();
        circuit->reset();
        // The pin keeps the address of in, so samples written there are seen by the next run. A
        // rig must therefore stay where it was built: after a move the pin would still point into
        // the old object.
        circuit->getInputPin (0)->value = in;
        mono = circuit->getKernel (true);
        stereo = circuit->getKernel (false);
        // Counts named pins up to the first empty name. The bound is needed for a type whose
        // outputs take up the whole side, where no empty name follows.
        while (outputs < qv::kPinsPerSide && circuit->getOutputPinName (outputs).isNotEmpty())
            ++outputs;
    }

    float out (int k, int ch) { return circuit->getOutputValuePtr (k)[ch]; }

    // Impulse responses of every output (left channel, mono routine).
    std::vector<std::vector<double>> impulseResponses (int length)
    {
        // Starts from whatever the filters hold, so call it once on a fresh rig; a second call
        // would mix in the tail of the first.
        std::vector<std::vector<double>> h (static_cast<size_t> (outputs), std::vector<double> (static_cast<size_t> (length)));
        for (int n = 0; n < length; ++n)
        {
            in[0] = in[1] = n == 0 ? 1.0f : 0.0f;
            mono();
            for (int k = 0; k < outputs; ++k)
                h[size_t (k)][size_t (n)] = out (k, 0);
        }
        return h;
    }
};

// Frequency response at one frequency, summed directly. It equals the true response only if the
// impulse response has died out within the recorded length.
cplx dtft (const std::vector<double>& h, double frequency)
{
    const double w = 2.0 * kPi * frequency / kRate;
    cplx sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar (1.0, -w * double (n));
    return sum;
}

// The analytic responses of the band filters: the cookbook second-order
// low-pass and the one-pole low-pass with its zero at -0.12 (unity at DC).
cplx lowPass2 (double f0, double q, double f)
{
    // For f0 = 1000 and q = 0.5, c = 0.991445 and alpha = 0.130526, so the first coefficient is
    // 0.0042776 / 1.130526 = 0.0037837, the value the impulse test expects.
    const double w0 = 2.0 * kPi * f0 / kRate, c = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
    const cplx z1 = std::polar (1.0, -2.0 * kPi * f / kRate);
    return ((1.0 - c) / 2.0 * (1.0 + 2.0 * z1 + z1 * z1)) / ((1.0 + alpha) - 2.0 * c * z1 + (1.0 - alpha) * z1 * z1);
}

cplx lowPass1 (double f0, double f)
{
    // For f0 = 1000 the pole is exp (-0.1309) = 0.877306 and the gain (1 - 0.877306) / 1.12 =
    // 0.109548. Dividing by 1.12 cancels the zero's 1 + 0.12 at DC.
    const double p = std::exp (-2.0 * kPi * f0 / kRate);
    const cplx z1 = std::polar (1.0, -2.0 * kPi * f / kRate);
    return (1.0 - p) / 1.12 * (1.0 + 0.12 * z1) / (1.0 - p * z1);
}

// Each frequency is 1.75 times the one before, starting at 200 and written with up to six
// significant digits: 612.5 * 1.75 = 1071.875 becomes 1071.88.
const char* const kDefaultTexts[7] = { "200", "350", "612.5", "1071.88", "1875.78", "3282.62", "5744.58" };

// What the tests expect of one registered type. A type with N outputs has N - 1 split points, and
// v2 marks those with a Q parameter for each point.
struct CrossoverType
{
    const char* name;
    int outputs;
    int order;
    bool v2;
};

// The order matters: the registration test compares this table row by row with the registry.
const CrossoverType kTypes[] = {
    { "crossover_2", 2, 1, false },        { "crossover_3", 3, 1, false },        { "crossover_4", 4, 1, false },
    { "crossover_5", 5, 1, false },        { "crossover_6", 6, 1, false },        { "crossover_7", 7, 1, false },
    { "crossover_8", 8, 1, false },        { "crossover_2_2nd", 2, 2, false },    { "crossover_3_2nd", 3, 2, false },
    { "crossover_4_2nd", 4, 2, false },    { "crossover_5_2nd", 5, 2, false },    { "crossover_6_2nd", 6, 2, false },
    { "crossover_7_2nd", 7, 2, false },    { "crossover_8_2nd", 8, 2, false },    { "crossover_v2_2_2nd", 2, 2, true },
    { "crossover_v2_3_2nd", 3, 2, true },  { "crossover_v2_4_2nd", 4, 2, true },  { "crossover_v2_5_2nd", 5, 2, true },
    { "crossover_v2_6_2nd", 6, 2, true },  { "crossover_v2_7_2nd", 7, 2, true },  { "crossover_v2_8_2nd", 8, 2, true },
};
} // namespace

TEST (CrossoverDefaults, FrequencyTextsAndDeclarationOrder)
{
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ (qv::digital::crossoverDefaultText (k), kDefaultTexts[k]) << k;

    // Names qualify their point: filter_<k>-freq and filter_<k>-q live in the
    // node of filter_<k>, declared point by point, frequency before Q.
    crossover_v2<float, 3, 2> v2 ("crossover_v2_4_2nd", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    v2.declareParameters();
    const auto tree = v2.getProperties();
    ASSERT_EQ (tree.getNumChildren(), 3);
    for (int k = 0; k < 3; ++k)
    {
        const auto node = tree.getChild (k);
        EXPECT_EQ (node.getProperty ("instname").toString(), "filter_" + juce::String (k));
        // The node's name comes first, which is why freq and q are found at positions 1 and 2.
        ASSERT_EQ (node.getNumProperties(), 3);
        EXPECT_EQ (node.getPropertyName (1).toString(), "freq");
        EXPECT_EQ (node.getPropertyName (2).toString(), "q");
        const auto frequency = v2.getStoredValue ("filter_" + juce::String (k) + "-freq");
        // The frequency default is kept as text and the Q default as a double; code that reads
        // stored values has to handle both.
        EXPECT_TRUE (frequency.isString());
        EXPECT_EQ (frequency.toString(), kDefaultTexts[k]);
        const auto q = v2.getStoredValue ("filter_" + juce::String (k) + "-q");
        EXPECT_TRUE (q.isDouble());
        EXPECT_EQ (static_cast<double> (q), 0.7);
    }

    // A value stored before the declaration stays; the text default reads
    // back as its number.
    crossover<double, 7, 1> c8 ("crossover_8", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    // Stored before declareParameters on purpose: the declaration may fill in only what is absent,
    // so point 2 keeps 777 while its neighbours get their defaults.
    c8.addParameter ("filter_2-freq", 777.0, true);
    c8.declareParameters();
    c8.sampleRate = kRate;
    c8.updateModel();
    EXPECT_EQ (c8.getBandFilter (2).frequency, 777.0);
    EXPECT_EQ (c8.getBandFilter (3).frequency, 1071.88);
    EXPECT_EQ (c8.getBandFilter (6).frequency, 5744.58);
    EXPECT_EQ (c8.getBandFilter (0).type, "lp");
    EXPECT_EQ (c8.getBandFilter (0).q, 0.5);
}

// First sample of a unit impulse at 1000 Hz, 48 kHz, against the values
// worked out for the designs, in both precisions.
TEST (CrossoverBands, FirstImpulseSampleAtKnownDesigns)
{
    struct Row
    {
        const char* type;
        std::vector<std::pair<juce::String, juce::var>> params;
        double out0;
    };
    const Row rows[] = {
        { "crossover_2", { { "filter_0-freq", 1000.0 } }, 0.109548 },
        { "crossover_2_2nd", { { "filter_0-freq", 1000.0 } }, 0.0037837 },
        { "crossover_v2_2_2nd", { { "filter_0-freq", 1000.0 }, { "filter_0-q", 0.7 } }, 0.0039128 },
    };
    for (const auto& row : rows)
        for (bool isDouble : { false, true })
        {
            // A new rig for each case, because the first output sample equals the filter's leading
            // coefficient only while the histories are zero.
            Rig rig (row.type, isDouble, row.params);
            ASSERT_NE (rig.circuit, nullptr) << row.type;
            rig.in[0] = 1.0f;
            rig.in[1] = 0.5f;
            rig.stereo();
            EXPECT_NEAR (rig.out (0, 0), row.out0, 5e-7) << row.type << isDouble;
            // The upper band is the input minus the lower one: 1 - 0.109548 = 0.890452. The right
            // channel gets half the input and must give half the output.
            EXPECT_NEAR (rig.out (1, 0), 1.0 - row.out0, 5e-7) << row.type << isDouble;
            EXPECT_NEAR (rig.out (0, 1), 0.5 * row.out0, 5e-7) << row.type << isDouble;
        }

    // The template is built directly here because the registry's base pointer gives no access to
    // the band filters.
    crossover<float, 1, 1> first ("crossover_2", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    first.declareParameters();
    first.addParameter ("filter_0-freq", 1000.0, true);
    first.sampleRate = kRate;
    first.updateModel();
    EXPECT_NEAR (first.getBandFilter (0).pole, 0.877306, 1e-6);
    EXPECT_NEAR (first.getBandFilter (0).gain, 0.109548, 1e-6);
    // The zero coefficient is 0.12 times the gain: 0.12 * 0.109548 = 0.0131458.
    EXPECT_NEAR (first.getBandFilter (0).zero, 0.0131458, 1e-7);

    crossover<float, 1, 2> second ("crossover_2_2nd", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    second.declareParameters();
    second.addParameter ("filter_0-freq", 1000.0, true);
    second.sampleRate = kRate;
    second.updateModel();
    const auto& f = second.getBandFilter (0);
    EXPECT_NEAR (f.nb0, 0.0037837, 1e-7);
    EXPECT_NEAR (f.nb1, 0.0075674, 1e-7);
    EXPECT_NEAR (f.nb2, 0.0037837, 1e-7);
    // Both feedback values are divided by 1 + alpha: -2 * 0.991445 / 1.130526 = -1.753953 and
    // 0.869474 / 1.130526 = 0.769088.
    EXPECT_NEAR (f.na1, -1.753953, 1e-6);
    EXPECT_NEAR (f.na2, 0.769088, 1e-6);
}

// Every type in both precisions: the outputs of each sample add up to the
// input, stereo and mono, for the defaults, for descending frequencies and
// for frequencies at and above half the sample rate (which must stay stable).
TEST (CrossoverBands, OutputsSumToInputForEveryType)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (const auto& type : kTypes)
        for (bool isDouble : { false, true })
            for (int variant = 0; variant < 3; ++variant)
            {
                std::vector<std::pair<juce::String, juce::var>> params;
                for (int k = 0; k < type.outputs - 1; ++k)
                {
                    // Variant 0 keeps the defaults, variant 1 descends (8000, 4000, 2666.7 and so
                    // on), and variant 2 climbs from 20000 in steps of 4000, reaching half the
                    // sample rate at the second point.
                    const double f = variant == 1 ? 8000.0 / (k + 1) : variant == 2 ? 20000.0 + 4000.0 * k : 0.0;
                    if (f > 0.0)
                        params.push_back ({ "filter_" + juce::String (k) + "-freq", f });
                    // The highest Q brings the poles closest to the unit circle, the hardest case
                    // for stability.
                    if (type.v2 && variant == 2)
                        params.push_back ({ "filter_" + juce::String (k) + "-q", 100.0 });
                }
                Rig rig (type.name, isDouble, params);
                ASSERT_NE (rig.circuit, nullptr) << type.name;
                ASSERT_EQ (rig.outputs, type.outputs) << type.name;
                const double tolerance = isDouble ? 1e-6 : 2e-5;
                double worst = 0.0, peak = 0.0;
                bool monoEqual = true;
                for (int n = 0; n < 4000; ++n)
                {
                    rig.in[0] = dist (rng);
                    rig.in[1] = dist (rng);
                    // The second half runs the mono routine on the state the stereo routine left
                    // behind, so the two must share their histories.
                    const bool mono = n >= 2000;
                    (mono ? rig.mono : rig.stereo)();
                    for (int ch = 0; ch < (mono ? 1 : 2); ++ch)
                    {
                        double sum = 0.0;
                        for (int k = 0; k < rig.outputs; ++k)
                        {
                            sum += rig.out (k, ch);
                            peak = std::max (peak, std::abs (double (rig.out (k, ch))));
                        }
                        worst = std::max (worst, std::abs (sum - rig.in[ch]));
                    }
                    // In mono only the left input counts. The right input holds a different random
                    // value, so equal outputs show that the left result was copied.
                    if (mono)
                        for (int k = 0; k < rig.outputs; ++k)
                            monoEqual = monoEqual && rig.out (k, 0) == rig.out (k, 1);
                }
                EXPECT_LT (worst, tolerance) << type.name << " double " << isDouble << " variant " << variant;
                // The sum alone cannot reveal an unstable filter, because whatever a band adds is
                // taken from the remainder and cancels. The peak of the single bands catches it.
                EXPECT_TRUE (std::isfinite (peak) && peak < 1000.0) << type.name << " variant " << variant;
                EXPECT_TRUE (monoEqual) << type.name;
            }
}

// Band shapes from the impulse responses, against the analytic responses:
// at a second-order corner the low band is -jQ (so |Out0| = Q, |Out1| =
// sqrt(1 + Q^2)); inner bands are H_k times the complements below them; the
// summed bands are flat (exact reconstruction, not an all-pass).
TEST (CrossoverBands, MagnitudeResponsesMatchAnalyticBands)
{
    // The float twin's guard leaves a slowly decaying low band a small
    // dead-band offset (cancelled in the sum), hence its wider tolerance.
    for (bool isDouble : { false, true })
    {
        const double tolerance = isDouble ? 1e-6 : 2e-3;
        Rig rig ("crossover_2_2nd", isDouble, { { "filter_0-freq", 1000.0 } });
        const auto h = rig.impulseResponses (8192);
        EXPECT_NEAR (std::abs (dtft (h[0], 1000.0)), 0.5, tolerance);
        // The upper band is 1 minus the lower: with Q = 0.5 that is 1 + 0.5j at the corner, of
        // magnitude sqrt (1.25) = 1.118. Both bands thus exceed what an equal split would give.
        EXPECT_NEAR (std::abs (dtft (h[1], 1000.0)), std::sqrt (1.25), tolerance);
        EXPECT_NEAR (dtft (h[0], 0.0).real(), 1.0, tolerance);
        EXPECT_NEAR (std::abs (dtft (h[1], 0.0)), 0.0, tolerance);
        // Tighter than the float limit for the single bands, because an error in the low band
        // appears with the opposite sign in the high band.
        EXPECT_NEAR (std::abs (dtft (h[0], 0.0) + dtft (h[1], 0.0) - 1.0), 0.0, 1e-5);
    }
    {
        Rig rig ("crossover_v2_2_2nd", true, { { "filter_0-freq", 2000.0 }, { "filter_0-q", 0.7071067811865476 } });
        const auto h = rig.impulseResponses (8192);
        // At its corner the low band has the gain Q, and 20 log10 (0.70711) = -3.0103 dB.
        EXPECT_NEAR (20.0 * std::log10 (std::abs (dtft (h[0], 2000.0))), -3.0103, 1e-4);
    }

    const double freqs[] = { 300.0, 1500.0, 6000.0 };
    const double probes[] = { 50.0, 300.0, 900.0, 1500.0, 4000.0, 6000.0, 12000.0, 20000.0 };
    for (int order : { 1, 2 })
        for (bool isDouble : { false, true })
        {
            Rig rig (order == 1 ? "crossover_4" : "crossover_4_2nd", isDouble,
                     { { "filter_0-freq", freqs[0] }, { "filter_1-freq", freqs[1] }, { "filter_2-freq", freqs[2] } });
            // Twice the length used above, as the lowest corner is now 300 Hz and its response
            // takes longer to decay.
            const auto h = rig.impulseResponses (16384);
            const double tolerance = isDouble ? 1e-6 : 3e-3;
            for (double f : probes)
            {
                // remainder is the part of the input that the bands so far have not taken,
                // starting with all of it. Band 0 is H0, band 1 is (1 - H0) H1, and the last band
                // is what is left, so the expected bands sum to exactly 1.
                cplx remainder = 1.0, sum = 0.0;
                for (int k = 0; k < 4; ++k)
                {
                    // The first-generation second-order types have no Q parameter; their filters
                    // are designed with 0.5.
                    const cplx band = k < 3 ? remainder * (order == 1 ? lowPass1 (freqs[k], f) : lowPass2 (freqs[k], 0.5, f))
                                            : remainder;
                    remainder -= k < 3 ? band : 0.0;
                    const cplx measured = dtft (h[size_t (k)], f);
                    EXPECT_NEAR (std::abs (measured - band), 0.0, tolerance) << order << " band " << k << " at " << f;
                    sum += measured;
                }
                EXPECT_NEAR (std::abs (sum - 1.0), 0.0, isDouble ? 1e-6 : 1e-4) << order << " sum at " << f;
            }
        }
}

TEST (CrossoverBands, ConstantInputSettlesOnLowestBand)
{
    Rig rig ("crossover_8", false);
    // Set once before the loop: the circuit only reads the input. Each low-pass has gain 1 at DC,
    // so the first split takes the whole constant and leaves nothing for the outputs above.
    rig.in[0] = rig.in[1] = 0.25f;
    for (int n = 0; n < 20000; ++n)
        rig.stereo();
    EXPECT_NEAR (rig.out (0, 0), 0.25f, 1e-5);
    for (int k = 1; k < 8; ++k)
        EXPECT_NEAR (rig.out (k, 1), 0.0f, 1e-5) << k;
}

// With every Q at 0.5 the second generation is the first, sample for sample.
TEST (CrossoverV2, HalfQMatchesFirstGeneration)
{
    for (bool isDouble : { false, true })
    {
        Rig v1 ("crossover_3_2nd", isDouble, { { "filter_0-freq", 440.0 }, { "filter_1-freq", 3000.0 } });
        // The Q values must be given here, since this generation's own default is 0.7.
        Rig v2 ("crossover_v2_3_2nd", isDouble,
                { { "filter_0-freq", 440.0 }, { "filter_1-freq", 3000.0 }, { "filter_0-q", 0.5 }, { "filter_1-q", 0.5 } });
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        int differences = 0;
        for (int n = 0; n < 3000; ++n)
        {
            v1.in[0] = v2.in[0] = dist (rng);
            v1.in[1] = v2.in[1] = dist (rng);
            v1.stereo();
            v2.stereo();
            for (int k = 0; k < 3; ++k)
                for (int ch = 0; ch < 2; ++ch)
                    differences += v1.out (k, ch) != v2.out (k, ch);
        }
        EXPECT_EQ (differences, 0) << isDouble;
    }
}

TEST (CrossoverParameters, FrequencyChangesKeepHistoriesAndIgnoreBadInput)
{
    // Seven split points numbered 0 to 6, which makes filter_7 in the list below an unknown point.
    crossover<float, 7, 2> c ("crossover_8_2nd", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    c.declareParameters();
    c.sampleRate = kRate;
    c.updateModel();
    c.reset();
    float in[2] = { 1.0f, 1.0f };
    c.getInputPin (0)->value = in;
    for (int n = 0; n < 10; ++n)
        c.processStereo();
    const float y1Before = c.getBandFilter (0).y1[0];
    // Without a non-zero history, the later check that a frequency change leaves it alone would
    // prove nothing.
    ASSERT_NE (y1Before, 0.0f);

    // Ignored: unknown points and forms, other circuits' names, NaN and
    // infinities, the same value again; every answer is false.
    const std::pair<const char*, juce::var> ignored[] = {
        { "filter_7-freq", 500.0 }, { "filter_00-freq", 500.0 }, { "filter_0-q", 2.0 }, { "Filter_0-freq", 500.0 },
        { "filter_0-freqx", 500.0 }, { "filter_0-freq", std::numeric_limits<double>::quiet_NaN() },
        { "filter_0-freq", std::numeric_limits<double>::infinity() }, { "filter_0-freq", "not a number" },
        { "filter_0-freq", 200.0 },
    };
    // A redesign would change this coefficient, so comparing it shows whether an ignored call
    // reached the filter.
    const float nb0 = c.getBandFilter (0).nb0;
    for (const auto& [name, value] : ignored)
    {
        EXPECT_FALSE (c.setParameter (name, value)) << name;
        EXPECT_EQ (c.getBandFilter (0).frequency, 200.0) << name;
        EXPECT_EQ (c.getBandFilter (0).nb0, nb0) << name;
    }

    // A new frequency (here as text) redesigns that filter only, at once,
    // without touching any history.
    EXPECT_FALSE (c.setParameter ("filter_0-freq", "500"));
    EXPECT_EQ (c.getBandFilter (0).frequency, 500.0);
    EXPECT_NE (c.getBandFilter (0).nb0, nb0);
    EXPECT_EQ (c.getBandFilter (0).y1[0], y1Before);
    EXPECT_EQ (c.getBandFilter (1).frequency, 350.0);

    // A sample rate change, unlike a frequency change, clears the histories, but it keeps the
    // frequency that was set.
    c.sampleRateChanged();
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ (c.getBandFilter (k).y1[0] + c.getBandFilter (k).x1[1] + c.getBandFilter (k).y2[1], 0.0f);
    EXPECT_EQ (c.getBandFilter (0).frequency, 500.0);
}

TEST (CrossoverParameters, QChangesAndLimits)
{
    crossover_v2<double, 2, 2> c ("crossover_v2_3_2nd", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    c.declareParameters();
    // Replaces the declared default before updateModel runs, so only point 1 is designed with 1.2.
    c.addParameter ("filter_1-q", 1.2, true);
    c.sampleRate = kRate;
    c.updateModel();
    c.reset();
    EXPECT_EQ (c.getBandFilter (0).q, 0.7);
    EXPECT_EQ (c.getBandFilter (1).q, 1.2);

    EXPECT_FALSE (c.setParameter ("filter_2-q", 3.0));
    EXPECT_FALSE (c.setParameter ("filter_0-q", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ (c.getBandFilter (0).q, 0.7);

    // Q at or below 0 designs like 0.01, above 100 like 100.
    auto designWithQ = [] (double q) {
        genfilter<double> f;
        f.setLowPass (kRate, 350.0, q);
        return f;
    };
    const std::pair<double, double> limits[] = { { 0.0, 0.01 }, { -3.0, 0.01 }, { 1000.0, 100.0 } };
    for (const auto& [given, effective] : limits)
    {
        EXPECT_FALSE (c.setParameter ("filter_1-q", given));
        // The filter keeps the Q as given and applies the limits only while computing the
        // coefficients; anything that reads q must not assume it lies within 0.01 to 100.
        EXPECT_EQ (c.getBandFilter (1).q, given);
        const auto expected = designWithQ (effective);
        EXPECT_EQ (c.getBandFilter (1).na1, expected.na1) << given;
        EXPECT_EQ (c.getBandFilter (1).na2, expected.na2) << given;
        EXPECT_EQ (c.getBandFilter (1).nb0, expected.nb0) << given;
    }
}

// The guard keeps denormals out of every history, and a band too small to
// change 0.1 in T comes out as exact zero (the remainder carries it on).
TEST (CrossoverBands, GuardFlushesTinyBands)
{
    crossover_v2<float, 7, 2> c ("crossover_v2_8_2nd", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    c.declareParameters();
    c.sampleRate = kRate;
    c.updateModel();
    c.reset();
    float in[2] = { 1.0f, -1.0f };
    c.getInputPin (0)->value = in;
    bool denormal = false;
    for (int n = 0; n < 48000; ++n)
    {
        c.processStereo();
        // Silence from the second sample on, so the histories decay for 48000 samples, far enough
        // to pass through the denormal range if nothing stopped them.
        in[0] = in[1] = 0.0f;
        for (int k = 0; k < 7; ++k)
            for (int ch = 0; ch < 2; ++ch)
                for (float v : { c.getBandFilter (k).y1[ch], c.getBandFilter (k).y2[ch] })
                    denormal = denormal || std::fpclassify (v) == FP_SUBNORMAL;
    }
    EXPECT_FALSE (denormal);

    for (const char* type : { "crossover_2", "crossover_2_2nd" })
    {
        Rig rig (type, false);
        bool flushed = true;
        for (int n = 0; n < 1000; ++n)
        {
            // Floats near 0.1 are about 7.5e-9 apart, so adding 1e-10 or less to 0.1 changes
            // nothing. The low band is therefore 0, and the remainder must carry the input on bit
            // for bit.
            rig.in[0] = rig.in[1] = 1e-10f;
            rig.stereo();
            flushed = flushed && rig.out (0, 0) == 0.0f && rig.out (1, 0) == 1e-10f;
        }
        EXPECT_TRUE (flushed) << type;
    }
}

// The output impedance notice reaches what a crossover feeds.
TEST (CrossoverParameters, ForwardsOutputImpedanceNotice)
{
    // Makes the listener circuit available under the name used below.
    qvtest::registerTestCircuits();
    for (const char* type : { "crossover_3", "crossover_v2_3_2nd" })
    {
        Rig rig (type, false);
        auto listener = createFloatCircuit ("qvtest probe", 2, juce::ValueTree ("circuit"), nullptr, nullptr);
        // The registry returns the base type; the recorded calls are only reachable through the
        // concrete probe.
        auto* probe = dynamic_cast<qvtest::probe<float>*> (listener.get());
        ASSERT_NE (probe, nullptr);
        // Output 2 is the last one of a three-way split, so the notice has to reach more than the
        // first output. Both pins take the label before they are connected under it.
        rig.circuit->setPinLabel ("Out2", "high");
        probe->setPinLabel ("In", "high");
        probe->connectInput (jcCircuitOutput::fromValuePtr (rig.circuit->getOutputValuePtr (2)), "high");
        // The call answers false even though the notice is passed on, so the probe's record is the
        // evidence.
        EXPECT_FALSE (rig.circuit->setParameter ("<meta>", "outz"));
        ASSERT_EQ (probe->calls.size(), 1u) << type;
        EXPECT_EQ (probe->calls[0].name, "<meta>");
        EXPECT_EQ (probe->calls[0].value.toString(), "outz");
    }
}

TEST (FilterRegistration, ThirtyOneRowsInOrder)
{
    fillCircuitRegistry();
    const char* const chains[] = { "s_filter_2nd_1", "s_filter_2nd_2", "s_filter_2nd_4", "s_filter_2nd_6",
                                   "s_filter_2nd_8", "s_filter_1st_1", "s_filter_1st_2", "s_filter_1st_4",
                                   "s_filter_1st_6", "s_filter_1st_8" };
    // Finds the block by its first name and checks the rest relative to it: ten filter chains and
    // then 21 crossovers, 31 rows without a gap. Rows may be added before or after the block, but
    // not inside it.
    int first = -1;
    for (int i = 0; i < circuitRegistry::size() && first < 0; ++i)
        if (circuitRegistry::get (i).typeName == chains[0])
            first = i;
    ASSERT_GE (first, 0);
    // Keeps the indexed reads below within the registry.
    ASSERT_LE (first + 31, circuitRegistry::size());

    for (int i = 0; i < 10; ++i)
    {
        const auto& row = circuitRegistry::get (first + i);
        EXPECT_EQ (row.typeName, chains[i]);
        EXPECT_NE (createFloatCircuit (row.typeName, 1, juce::ValueTree ("circuit"), nullptr, nullptr), nullptr);
        EXPECT_NE (createDoubleCircuit (row.typeName, 1, juce::ValueTree ("circuit"), nullptr, nullptr), nullptr);
    }

    for (int i = 0; i < 21; ++i)
    {
        const auto& type = kTypes[i];
        const auto& row = circuitRegistry::get (first + 10 + i);
        ASSERT_EQ (row.typeName, type.name);
        EXPECT_EQ (row.searchText, juce::String (type.name) + " iir filter order crossover split");
        EXPECT_EQ (row.description, juce::String (type.order == 1 ? "1st" : "2nd") + " order crossover splitter with "
                                        + juce::String (type.outputs) + " outputs.");
        EXPECT_EQ (row.categories, juce::StringArray ({ "IIR filters", "Filters" }));
        EXPECT_EQ (row.date, type.v2 ? "140903" : "140618");

        for (bool isDouble : { false, true })
        {
            auto c = isDouble ? createDoubleCircuit (type.name, 1, juce::ValueTree ("circuit"), nullptr, nullptr)
                              : createFloatCircuit (type.name, 1, juce::ValueTree ("circuit"), nullptr, nullptr);
            ASSERT_NE (c, nullptr) << type.name;
            EXPECT_EQ (c->getInputPinName (0), "In");
            EXPECT_EQ (c->getInputPinName (1), "");
            for (int k = 0; k < type.outputs; ++k)
                EXPECT_EQ (c->getOutputPinName (k), "Out" + juce::String (k));
            // A type that uses the whole side has no pin after its last output to look at.
            if (type.outputs < qv::kPinsPerSide)
            {
                EXPECT_EQ (c->getOutputPinName (type.outputs), "");
            }
            // Runs over seven points for each type, so it also catches parameters that should not
            // exist: crossover_3 declares frequencies for points 0 and 1, and points 2 to 6 must
            // read back as void. The circuit comes straight from the registry, so creating it by
            // name must already declare them.
            for (int k = 0; k < 7; ++k)
            {
                const bool declared = k < type.outputs - 1;
                const juce::String point = "filter_" + juce::String (k);
                EXPECT_EQ (! c->getStoredValue (point + "-freq").isVoid(), declared) << type.name << k;
                EXPECT_EQ (! c->getStoredValue (point + "-q").isVoid(), declared && type.v2) << type.name << k;
            }
        }
    }
}
} // namespace
} // namespace crossovers_tests
