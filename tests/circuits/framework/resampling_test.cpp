/*
 * Runs small netlists and compares what comes out with the response of the filters that each
 * circuit designed for itself. The fixture builds and prepares a module around one circuit, whose
 * flags choose between the raw kernel, band limiting at the module rate and a path at twice the
 * rate. Expected gains are derived from the filter coefficients and measured ones from the
 * processed buffers. Further tests cover input pins that share a value or have no source, and the
 * entry functions chosen for each combination of flags. Flags, labels and wiring have to be in
 * place before prepare.
 */
#include "circuits/framework/dbgain.h"
#include "tests/support/testcircuits.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace resampling_tests
{
namespace
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

// moduleinput -> one circuit under test -> moduleoutput, prepared at a rate.
class Resampling : public ::testing::Test
{
protected:
    // The netlists below create their circuits by name, so the test types must be registered
    // before any addCircuit call.
    void SetUp() override { qvtest::registerTestCircuits(); }

    // Replaces the previous module, so a reference kept from an earlier call is no longer valid.
    // The returned circuit belongs to the new module.
    II_circuit& build (double moduleRate, bool oversampled, int postLp,
                             const char* type = "qvtest gain", bool is64bit = false)
    {
        module = std::make_unique<qv::NetrunModule> ("rs");
        auto* in = module->addCircuit ("moduleinput", 1);
        auto* circuit = module->addCircuit (type, 2, is64bit);
        auto* out = module->addCircuit ("moduleoutput", 3);
        // Set before prepare, since the circuit rate and the filter design depend on both.
        circuit->bIsOversampled = oversampled;
        circuit->iPostLp_kHz = postLp;
        // Pins with equal labels are joined: "a" links the module input to the circuit, "b" links
        // the circuit to the module output.
        in->setPinLabel ("MODULEINPUT", "a");
        circuit->setPinLabel ("In", "a");
        circuit->setPinLabel ("Out", "b");
        out->setPinLabel ("MODULEOUTPUT", "b");
        module->connectPowerRails();
        module->prepare (moduleRate, 256);
        under = circuit;
        return *circuit;
    }

    // The reference cast throws std::bad_cast for a double circuit instead of returning something
    // unusable.
    jcCircuit<float>& floatCircuit() const { return dynamic_cast<jcCircuit<float>&> (*under); }

    // Cascade of either precision: the filters live in the shared base.
    const iircascade& decimation() const
    {
        // The cast has to match the precision of the circuit. The mono decimation cascade can
        // stand for all four, because the cutoff test finds them identical.
        if (under->bIs64bit)
            return dynamic_cast<jcCircuit<double>&> (*under).getMonoDecimationFilter().cascade;
        return floatCircuit().getMonoDecimationFilter().cascade;
    }

    // The steady-state gain of the whole wrapper at f Hz of the module rate,
    // from the design's own response H. Band limiting is H at the circuit's
    // rate. The 2x path is G = H^2 at twice the rate; zero stuffing puts the
    // tone at x and its image at x + 1/2, and keeping every second sample
    // folds the image back with the sign of the odd sub-sample: G(x) - G(x + 1/2).
    double expectedGain (double f, double moduleRate, bool oversampled) const
    {
        const auto& h = decimation();
        // At the module rate the signal passes one filter, so H enters once. At 44100 Hz a 3000 Hz
        // tone is evaluated at about 0.068 cycles per sample.
        if (! oversampled)
            return std::abs (h.response (f / moduleRate));
        // Frequencies are in cycles per sample of the doubled rate. For 30000 Hz at a 96000 Hz
        // module rate, x is 0.15625 and the image lies at 0.65625.
        const double x = f / (2.0 * moduleRate);
        // H is squared as a complex value because the interpolation and decimation filters share
        // one design. The phase must be kept for the subtraction; the magnitude is taken only at
        // the end.
        const auto g = [&h] (double at) { return h.response (at) * h.response (at); };
        return std::abs (g (x) - g (x + 0.5));
    }

    std::unique_ptr<qv::NetrunModule> module;
    // Does not own the circuit: it points into module and is valid until that is replaced.
    II_circuit* under = nullptr;
};

// Amplitude of the tone at w rad/sample in y[from..], by least squares.
double toneAmplitude (const std::vector<float>& y, size_t from, double w)
{
    // Sums for the normal equations of fitting a * sin + b * cos. Unlike a plain correlation, the
    // fit stays exact when the window does not hold a whole number of periods.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    // Samples before from are skipped so that the settling of the filters does not enter the fit.
    for (size_t n = from; n < y.size(); ++n)
    {
        const double s = std::sin (w * static_cast<double> (n));
        const double c = std::cos (w * static_cast<double> (n));
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[n] * s;
        yc += y[n] * c;
    }
    // Becomes 0 when w is 0, because all sines vanish then. The test with constant input therefore
    // reads the last sample instead of calling this function.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    // The amplitude of a * sin + b * cos, whatever its phase, so the delay of the filters does not
    // matter.
    return std::hypot (a, b);
}

double toDb (double gain) { return 20.0 * std::log10 (gain); }

TEST_F (Resampling, CircuitRateAndCutoffFollowTheModuleRateAndBandLimit)
{
    struct Case
    {
        double moduleRate;
        bool oversampled;
        int postLp;
        double circuitRate;
        double cutoff;
    };
    // The cutoff is the lower of the module's Nyquist frequency and the limit, where a postLp of 0
    // stands for 20 kHz in the oversampled rows.
    const Case cases[] = {
        { 48000.0, true, 0, 96000.0, 20000.0 },  // min (24000, 20000)
        { 48000.0, true, 8, 96000.0, 8000.0 },
        { 44100.0, false, 30, 44100.0, 22050.0 }, // min (22050, 30000)
        { 32000.0, true, 0, 64000.0, 16000.0 },  // the module's Nyquist frequency
        { 48000.0, false, 8, 48000.0, 8000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.moduleRate) + (c.oversampled ? " 2x " : " 1x ") + juce::String (c.postLp));
        build (c.moduleRate, c.oversampled, c.postLp);
        auto& circuit = floatCircuit();
        EXPECT_EQ (circuit.sampleRate, c.circuitRate);
        // The function takes the circuit's rate, already doubled when oversampled, and not the
        // module rate.
        EXPECT_EQ (qv::resamplingCutoff (circuit.sampleRate, c.oversampled, c.postLp), c.cutoff);

        iirfilter reference;
        // An independent design with the same arguments: order 6, the circuit's rate, the cutoff
        // and 0.05 dB of ripple. Sixth order makes three second-order stages.
        ASSERT_TRUE (reference.setupEllipticLowPass (6, c.circuitRate, c.cutoff, 0.05, 0.0));
        for (const iircascade* designed : { &circuit.getMonoInterpolationFilter().cascade,
                                            &circuit.getStereoInterpolationFilter().cascade,
                                            &circuit.getMonoDecimationFilter().cascade,
                                            &circuit.getStereoDecimationFilter().cascade })
        {
            // An assertion, so that coefficients of stages that were never designed are not
            // compared.
            ASSERT_EQ (designed->activeStages, 3);
            for (int s = 0; s < 3; ++s)
            {
                const auto& got = designed->stages[s];
                const auto& want = reference.cascade.stages[s];
                // Exact equality is meant: the same design routine with the same arguments gives
                // the same bits, so even a slightly different rate or cutoff shows.
                EXPECT_EQ (got.b0, want.b0);
                EXPECT_EQ (got.b1, want.b1);
                EXPECT_EQ (got.b2, want.b2);
                EXPECT_EQ (got.a1, want.a1);
                EXPECT_EQ (got.a2, want.a2);
            }
        }
    }
}

TEST_F (Resampling, WrappersFollowTheDesignedResponse)
{
    struct Case
    {
        double moduleRate;
        bool oversampled;
        int postLp;
        bool stereo;
        double tone;
        // Says which side of the cutoff the tone lies on and thereby which bound the expected gain
        // must meet.
        bool stopband;
    };
    const Case cases[] = {
        { 96000.0, true, 0, false, 1000.0, false },
        { 96000.0, true, 0, true, 5000.0, false },
        { 96000.0, true, 0, false, 30000.0, true }, // above the 20 kHz cutoff of the 192 kHz circuit
        { 96000.0, true, 0, true, 30000.0, true },
        { 48000.0, true, 8, false, 12000.0, true },
        { 44100.0, false, 8, false, 1000.0, false },
        { 44100.0, false, 8, true, 15000.0, true },
        { 44100.0, false, 8, true, 3000.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.moduleRate) + (c.oversampled ? " 2x " : " 1x ") + juce::String (c.postLp)
                      + (c.stereo ? " stereo " : " mono ") + juce::String (c.tone));
        build (c.moduleRate, c.oversampled, c.postLp);

        const double w = 2.0 * kPi * c.tone / c.moduleRate;
        const size_t count = 8192;
        std::vector<float> left (count), right (count);
        for (size_t n = 0; n < count; ++n)
        {
            // The channels differ in level and phase, so swapped or mixed channels would spoil the
            // measured gains.
            left[n] = static_cast<float> (0.5 * std::sin (w * static_cast<double> (n)));
            right[n] = static_cast<float> (0.25 * std::cos (w * static_cast<double> (n)));
        }
        // Works in place: the buffers hold the output afterwards. A null right pointer selects
        // mono processing.
        module->process (left.data(), c.stereo ? right.data() : nullptr, static_cast<int> (count));

        // The expected gain is itself checked against fixed bounds first, so a poor filter design
        // cannot pass merely because the measurement agrees with it. Two passes at 2x allow twice
        // the 0.05 dB ripple.
        const double expected = expectedGain (c.tone, c.moduleRate, c.oversampled);
        if (c.stopband)
            EXPECT_LT (toDb (expected), -50.0); // the elliptic stopband floor
        else
            EXPECT_NEAR (toDb (expected), 0.0, (c.oversampled ? 2 : 1) * 0.05 + 1e-3); // within the ripple

        // Fits the second half, samples 4096 to 8191, after the filters have settled. Dividing by
        // the input level turns the amplitude into a gain.
        const double measuredLeft = toneAmplitude (left, count / 2, w) / 0.5;
        EXPECT_NEAR (toDb (measuredLeft), toDb (expected), 0.1);
        if (c.stereo)
        {
            const double measuredRight = toneAmplitude (right, count / 2, w) / 0.25;
            EXPECT_NEAR (toDb (measuredRight), toDb (expected), 0.1);
        }
    }
}

TEST_F (Resampling, ConstantInputSettlesAtUnityThroughTheTwoTimesPath)
{
    for (const bool is64bit : { false, true })
    {
        for (const bool stereo : { false, true })
        {
            SCOPED_TRACE (juce::String (is64bit ? "double " : "float ") + (stereo ? "stereo" : "mono"));
            build (48000.0, true, 0, "qvtest gain", is64bit);

            std::vector<float> left (4096, 1.0f), right (4096, 1.0f);
            module->process (left.data(), stereo ? right.data() : nullptr, 4096);

            // Both filters are even-order elliptic designs, whose DC gain sits
            // at the bottom of the 0.05 dB ripple.
            const double expected = expectedGain (0.0, 48000.0, true);
            // Two filters with 0.05 dB each may lose 0.1 dB in total, so the gain lies between
            // about 0.98855 and 1.
            EXPECT_NEAR (expected, 1.0, 1.0 - std::pow (10.0, -0.1 / 20.0) + 1e-9);
            // The last of 4096 samples stands for the settled value.
            EXPECT_NEAR (left.back(), expected, 1e-5);
            if (stereo)
            {
                EXPECT_NEAR (right.back(), expected, 1e-5);
            }
        }
    }
}

TEST_F (Resampling, StereoChannelsStaySeparate)
{
    // Covers both wrappers: the path at twice the rate, and band limiting to 10 kHz at the module
    // rate.
    for (const auto& [oversampled, postLp] : { std::pair { true, 0 }, std::pair { false, 10 } })
    {
        SCOPED_TRACE (oversampled);
        build (48000.0, oversampled, postLp);

        std::vector<float> left (2048), right (2048, 0.0f);
        // A square wave with 32 samples high and 32 low, which is 750 Hz at 48 kHz.
        for (size_t n = 0; n < left.size(); ++n)
            left[n] = n % 64 < 32 ? 0.8f : -0.8f; // rich in harmonics
        module->process (left.data(), right.data(), 2048);

        float loudest = 0.0f;
        for (size_t n = 0; n < left.size(); ++n)
        {
            loudest = juce::jmax (loudest, std::abs (left[n]));
            // The right input is zero, so anything audible there would come from filter state or
            // buffers shared with the left channel.
            ASSERT_LT (std::abs (right[n]), 1e-7f) << n;
        }
        // Makes sure the left channel really carried signal; with silence on both sides the
        // separation check would prove nothing.
        EXPECT_GT (loudest, 0.5f);
    }
}

TEST_F (Resampling, InPinsShareOneValueFedByTheSourceWiredLast)
{
    module = std::make_unique<qv::NetrunModule> ("rs");
    auto* in = module->addCircuit ("moduleinput", 1);
    auto* full = module->addCircuit ("qvtest gain", 2);
    auto* quiet = module->addCircuit ("qvtest gain", 3);
    auto& probe = dynamic_cast<qvtest::probe<float>&> (*module->addCircuit ("qvtest probe", 4));
    auto* out = module->addCircuit ("moduleoutput", 5);
    // Oversampling sends the In pins through the resampling filters, which is what makes them
    // share a value.
    probe.bIsOversampled = true;
    // This test wires its own netlist instead of calling build, so under must be set by hand for
    // expectedGain to find the filters.
    under = &probe;
    in->setPinLabel ("MODULEINPUT", "in");
    full->setPinLabel ("In", "in");
    full->setPinLabel ("Out", "full");
    quiet->setPinLabel ("In", "in");
    quiet->setPinLabel ("Out", "quiet");
    // In and InB get different sources so that the output tells which one won. vpp shares its
    // source with In but must be treated differently.
    probe.setPinLabel ("In", "full");
    probe.setPinLabel ("InB", "quiet");
    probe.setPinLabel ("vpp", "full");
    probe.setPinLabel ("Out", "out");
    out->setPinLabel ("MODULEOUTPUT", "out");
    module->connectPowerRails(); // "quiet" is wired after "full"
    // Addresses the circuit with id 3, which is quiet. At -20 dB it delivers 0.1 where full
    // delivers 1.
    module->setCircuitParameter (3, "fGainDB", -20.0);
    module->prepare (48000.0, 256);

    std::vector<float> buffer (4096, 1.0f);
    module->process (buffer.data(), nullptr, 4096);

    // The probe plays its In pin, which reads what InB's source delivered.
    const double quietGain = qv::dbToGain (-20.0);
    // About 0.1 is expected; had In kept its own source, the result would be close to 1.
    EXPECT_NEAR (buffer.back(), quietGain * expectedGain (0.0, 48000.0, true), 1e-5);
    // Compares pointers: both pins read the same storage, not just equal numbers.
    EXPECT_EQ (probe.inputs[0].value, probe.inputs[1].value);
    // vpp is no In pin: it reads its source directly, unfiltered.
    EXPECT_EQ (probe.inputs[2].value, full->getOutputValuePtr (0));
    EXPECT_FLOAT_EQ (probe.inputs[2].value[0], 1.0f);
}

TEST_F (Resampling, UnroutedInPinsReadSilence)
{
    for (const auto& [oversampled, postLp] : { std::pair { true, 0 }, std::pair { false, 10 } })
    {
        SCOPED_TRACE (oversampled);
        module = std::make_unique<qv::NetrunModule> ("rs");
        // Nothing else carries the label "in", so the module input drives no circuit and its
        // samples must not turn up in the output.
        module->addCircuit ("moduleinput", 1)->setPinLabel ("MODULEINPUT", "in");
        auto& probe = dynamic_cast<qvtest::probe<float>&> (*module->addCircuit ("qvtest probe", 2));
        module->addCircuit ("moduleoutput", 3)->setPinLabel ("MODULEOUTPUT", "out");
        probe.bIsOversampled = oversampled;
        probe.iPostLp_kHz = postLp;
        probe.setPinLabel ("Out", "out");
        module->connectPowerRails();
        module->prepare (48000.0, 64);

        // Without a routed In pin there is nothing to resample, so the count stays 0 and the
        // filter design is skipped. Processing must cope with this empty state.
        EXPECT_EQ (probe.getResampledInputCount(), 0);
        EXPECT_EQ (probe.getMonoDecimationFilter().cascade.activeStages, 0); // nothing designed

        // An input of ones makes any leak visible, whereas silence at the input would hide it.
        std::vector<float> mono (256, 1.0f);
        module->process (mono.data(), nullptr, 256);
        for (const float v : mono)
            ASSERT_LT (std::abs (v), 1e-6f);

        // The same module goes on in stereo, so both entry functions are exercised without input
        // pins.
        std::vector<float> left (256, 1.0f), right (256, 1.0f);
        module->process (left.data(), right.data(), 256);
        for (size_t n = 0; n < left.size(); ++n)
        {
            ASSERT_LT (std::abs (left[n]), 1e-6f);
            ASSERT_LT (std::abs (right[n]), 1e-6f);
        }
    }
}

TEST_F (Resampling, EntriesFollowTheFlags)
{
    using C = jcCircuit<float>;
    // The entry functions expected for one combination of flags. Null means that no wrapper stands
    // in front of the kernel.
    struct Case
    {
        bool oversampled;
        int postLp;
        qv::SampleEntry::Function mono;
        qv::SampleEntry::Function stereo;
    };
    // Oversampling takes precedence: with both flags set the 2x entries are still used, since the
    // band limit only lowers the cutoff of their filters.
    const Case cases[] = {
        { false, 0, nullptr, nullptr }, // the raw kernel
        { false, 8, &C::processEntryMono, &C::processEntryStereo },
        { true, 0, &C::processEntryMono2x, &C::processEntryStereo2x },
        { true, 8, &C::processEntryMono2x, &C::processEntryStereo2x },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.oversampled ? "2x " : "1x ") + juce::String (c.postLp));
        build (48000.0, c.oversampled, c.postLp);
        auto& circuit = floatCircuit();
        std::vector<float> buffer (16, 0.0f);
        module->process (buffer.data(), nullptr, 16); // fills the entry table

        // Without resampling the entries are the kernel's own, so a call reaches it with nothing
        // in between.
        if (c.mono == nullptr)
        {
            EXPECT_EQ (circuit.monoEntry, circuit.getKernel (true));
            EXPECT_EQ (circuit.stereoEntry, circuit.getKernel (false));
            EXPECT_EQ (circuit.getProcessEntry (true), circuit.getKernel (true));
            continue;
        }
        // A wrapped entry pairs the circuit with the wrapper function, so the function receives
        // the object it has to work on.
        EXPECT_EQ (circuit.monoEntry, (qv::SampleEntry { &circuit, c.mono }));
        EXPECT_EQ (circuit.stereoEntry, (qv::SampleEntry { &circuit, c.stereo }));
        // The kernel is kept aside when a wrapper takes its place, so that the wrapper still has
        // it to call.
        EXPECT_EQ (circuit.getKeptKernel (true), circuit.getKernel (true));
        EXPECT_EQ (circuit.getKeptKernel (false), circuit.getKernel (false));
    }
    EXPECT_TRUE (module->getNotices().empty());
}
} // namespace
} // namespace
} // namespace resampling_tests
