/*
 * Checks three circuits against values worked out by hand: the FFT analyser, the parameter matrix
 * and, through the registry, the profiler. The Analyser helper builds one analyser on a fake
 * module and engine. Its play() pushes samples through the routine the module cached, and
 * spectrum() reads the result back as a stored value. Spectra are read after whole transform
 * lengths, because the expected levels count complete frames. The matrix and registry tests build
 * their circuits directly.
 */
#include "profiling/fftanalyzer.h"
#include "profiling/parametermatrix.h"

#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "tests/profiling/eqmatchfixture.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace fftanalyzer_tests
{
namespace
{
constexpr double rate = 48000.0;

// Reads a binary value as packed floats. Anything that is not binary gives an empty vector, so a
// missing spectrum shows up as a wrong size, and bytes beyond the last whole float are dropped.
std::vector<float> floatsOf (const juce::var& value)
{
    const auto* block = value.getBinaryData();
    if (block == nullptr)
        return {};
    std::vector<float> v (block->getSize() / sizeof (float));
    if (! v.empty())
        std::memcpy (v.data(), block->getData(), v.size() * sizeof (float));
    return v;
}

template <typename T>
struct Analyser
{
    // The size is only stored here, without the setParameter call that set() makes, and the size
    // test expects the new analyser to report it all the same. attach() has to come before the
    // first sample, since it fetches the routines that play() and the stereo test call.
    explicit Analyser (int size = 4096)
    {
        fft = std::make_unique<fft_analyzer<T>> ("fft_analyzer", 3, juce::ValueTree ("circuit"), nullptr, &module);
        fft->declareParameters();
        fft->addParameter ("iFFTSIZE", size, true);
        fft->getInputPin (0)->value = in;
        fft->sampleRate = rate;
        fft->reset();
        module.attach (fft.get());
    }

    void set (const juce::String& name, const juce::var& value)
    {
        fft->addParameter (name, value, true);
        fft->setParameter (name, value);
    }

    // Plays samples of a function of the sample index through the mono
    // routine; answers the last output pair.
    template <class Signal>
    std::pair<float, float> play (int count, Signal signal)
    {
        const juce::ScopedLock lock (module.processingLock);
        const float* out = fft->getOutputValuePtr (0);
        for (int i = 0; i < count; ++i)
        {
            // The index carries on from one call to the next, so a signal played in pieces has no
            // jump: two calls of 4096 samples cover 0 to 4095 and 4096 to 8191.
            in[0] = signal (played++);
            // The right input is deliberately not zero; a mono routine that let it through would
            // fail the check for a silent right output.
            in[1] = 0.25f;
            module.mono();
        }
        return { out[0], out[1] };
    }
    // Feeds silence for a number of whole frames. It ends on a frame boundary only if everything
    // played before was a multiple of the transform size too.
    void frames (int count)
    {
        play (count * fft->getTransformSize(), [] (long) { return 0.0f; });
    }

    std::vector<float> spectrum() { return floatsOf (fft->getStoredValue ("FETCH_FFT")); }

    // Members are destroyed in reverse order, so the circuit goes before the module it points to,
    // and the module before the engine it refers to.
    eqmatchtest::FakeEngine engine;
    eqmatchtest::FakeModule module { engine };
    std::unique_ptr<fft_analyzer<T>> fft;
    float in[2] {};
    long played = 0;
};

template <typename T>
class FftAnalyzer : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (FftAnalyzer, SampleTypes);

// A sine on bin 100 lands on bin 100 at the level of its closed form: a
// Hann window's coherent gain is 1/2, so amplitude A reads A x N / 4.
TYPED_TEST (FftAnalyzer, SineLandsOnItsBinAtItsLevel)
{
    Analyser<TypeParam> a;
    const int n = a.fft->getTransformSize();
    ASSERT_EQ (n, 4096);
    // Bin 100 is 1171.875 Hz, exactly 100 cycles in 4096 samples, so the tone does not fall
    // between bins.
    const double hz = 100.0 * rate / n;
    // A hundred frames let the smoothing settle: about 0.822 to the power 100 leaves some 3e-9 of
    // the starting value.
    const auto [left, right] = a.play (100 * n, [hz] (long i) {
        return float (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * double (i) / rate));
    });
    EXPECT_EQ (right, 0.0f) << "mono: the right channel is silent";
    juce::ignoreUnused (left);

    const auto s = a.spectrum();
    ASSERT_EQ (s.size(), size_t (n / 2));
    const auto peak = std::max_element (s.begin(), s.end()) - s.begin();
    EXPECT_EQ (peak, 100);
    // 0.5 x 4096 / 4 is 512, and 8.656 ln 512 is about 54.00. The usual 20 log10 would give 54.19,
    // outside the tolerance, so the factor must match the circuit's.
    EXPECT_NEAR (s[100], 8.656 * std::log (0.5 * n / 4.0), 0.05);
    // The window's sidelobes fall away two bins off.
    EXPECT_LT (s[103], s[100] - 30.0f);
}

// Sizes from a preset: the next power of two, held to 256 .. 65536.
TEST (FftAnalyzerSizes, HeldToTheRangeAndRaisedToAPowerOfTwo)
{
    struct Case
    {
        int wanted, size;
    };
    // 65537 would round up to 131072 and is capped instead. For the largest int the next power of
    // two does not fit in an int, so the rounding must not run past the cap.
    for (const Case c : { Case { 3000, 4096 }, Case { 4096, 4096 }, Case { 4097, 8192 }, Case { 1, 256 },
                          Case { 0, 256 }, Case { -5, 256 }, Case { 256, 256 }, Case { 65536, 65536 },
                          Case { 65537, 65536 }, Case { 1 << 30, 65536 }, Case { std::numeric_limits<int>::max(), 65536 } })
    {
        EXPECT_EQ (fft_analyzer<float>::transformSizeFor (c.wanted), c.size) << c.wanted;
        Analyser<float> a (c.wanted);
        EXPECT_EQ (a.fft->getTransformSize(), c.size) << c.wanted;
        // Nothing has been played yet: the spectrum has its full N / 2 bins before the first
        // frame.
        EXPECT_EQ (a.spectrum().size(), size_t (c.size / 2)) << c.wanted;
    }
    // Text and void values from a damaged preset.
    Analyser<float> a;
    a.set ("iFFTSIZE", "1024");
    EXPECT_EQ (a.fft->getTransformSize(), 1024);
    // A void value falls back to the default of 4096, not to the 256 that a plain 0 gives in the
    // table above.
    a.set ("iFFTSIZE", juce::var());
    EXPECT_EQ (a.fft->getTransformSize(), 4096);
}

// Silence moves every bin from 0 towards -192 dB: after k frames a bin
// holds -192 (1 - c^k), with c = 0.1^(N / rate).
TYPED_TEST (FftAnalyzer, SilenceSettlesTowardsTheFloor)
{
    Analyser<TypeParam> a;
    // c is about 0.822, so the bins should read about -34.2, -62.4 and -85.5 after one, two and
    // three frames.
    const double c = std::pow (0.1, 4096.0 / rate);
    EXPECT_NEAR (a.fft->getSmoothingCoefficient(), c, 1e-6);
    for (float v : a.spectrum())
        ASSERT_EQ (v, 0.0f);
    for (int k = 1; k <= 3; ++k)
    {
        a.frames (1);
        const auto s = a.spectrum();
        for (float v : s)
            ASSERT_NEAR (v, -192.0 * (1.0 - std::pow (c, k)), 1e-3) << k;
    }
    // An unknown rate smooths nothing instead of diverging.
    a.fft->sampleRate = -1.0;
    a.fft->reset();
    // Put into the formula, a rate of -1 would give 0.1^-4096, which overflows. With a coefficient
    // of 0 a frame replaces the old state outright, so a single silent frame lands on -192
    // exactly.
    EXPECT_EQ (a.fft->getSmoothingCoefficient(), 0.0f);
    a.frames (1);
    for (float v : a.spectrum())
        ASSERT_EQ (v, -192.0f);
}

TYPED_TEST (FftAnalyzer, TiltedDisplayAndAverages)
{
    // Display mode 1: bin 0 has no frequency and reads -192.
    Analyser<TypeParam> tilted;
    tilted.set ("iDisplayMode", 1);
    const int n = tilted.fft->getTransformSize();
    // The 0.3 offset puts real energy into bin 0, so its -192 comes from the display mode and not
    // from silence. After 60 frames the smoothing is within about 0.0015 of its end value, inside
    // the 0.01 allowed.
    tilted.play (60 * n, [] (long i) { return 0.3f + 0.2f * float (std::sin (0.05 * double (i))); });
    const auto s = tilted.spectrum();
    EXPECT_NEAR (s[0], -192.0f, 0.01f);
    EXPECT_GT (s[100], -100.0f);

    // With accumulation the answer is the mean of the smoothed spectra
    // since it began; an analyser without it gives those spectra.
    Analyser<TypeParam> plain, averaging;
    averaging.set ("iAccumulate", 1);
    // The pitch creeps upwards, so the frames differ and a mean can be told from the latest
    // spectrum.
    auto signal = [] (long i) { return float (0.4 * std::sin (0.01 * double (i) * (1.0 + double (i) * 1e-6))); };
    std::vector<double> sum (size_t (n / 2), 0.0);
    constexpr int frames = 5;
    for (int k = 0; k < frames; ++k)
    {
        // Each analyser counts its own samples, so both hear the same signal. The plain one is
        // read after every frame to collect the decibel values whose mean is expected.
        plain.play (n, signal);
        averaging.play (n, signal);
        const auto p = plain.spectrum();
        for (size_t i = 0; i < p.size(); ++i)
            sum[i] += p[i];
    }
    EXPECT_EQ (averaging.fft->getAccumulatedCount(), frames);
    const auto mean = averaging.spectrum();
    ASSERT_EQ (mean.size(), sum.size());
    for (size_t i = 0; i < mean.size(); ++i)
        ASSERT_NEAR (mean[i], sum[i] / frames, 2e-3 * std::max (1.0, std::abs (sum[i] / frames))) << i;

    // Switching accumulation off answers the current smoothed spectrum.
    averaging.set ("iAccumulate", 0);
    EXPECT_EQ (averaging.fft->getAccumulatedCount(), 0);
    // Exact equality holds only if accumulating left the smoothed state itself untouched.
    EXPECT_EQ (averaging.spectrum(), plain.spectrum());
}

TYPED_TEST (FftAnalyzer, StereoPassesBothChannelsAndMeasuresNothing)
{
    Analyser<TypeParam> a;
    const float* out = a.fft->getOutputValuePtr (0);
    {
        const juce::ScopedLock lock (a.module.processingLock);
        // Three transform lengths would complete three frames in the mono routine, and the first
        // would already have moved the bins off 0.
        for (int i = 0; i < 3 * 4096; ++i)
        {
            a.in[0] = 0.5f;
            a.in[1] = -0.25f;
            a.module.stereo();
            ASSERT_EQ (out[0], 0.5f);
            ASSERT_EQ (out[1], -0.25f);
        }
    }
    for (float v : a.spectrum())
        ASSERT_EQ (v, 0.0f);
}

TYPED_TEST (FftAnalyzer, MonoPathAllocatesNothing)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    Analyser<TypeParam> a;
    a.set ("iAccumulate", 1);
    // Counting starts after construction and the switch to accumulation, which may allocate. Ten
    // full frames then cover the transform and the averaging as well as the buffering of samples.
    const qvtest::AllocationCount count;
    a.play (10 * 4096, [] (long i) { return float (i % 17) * 0.01f; });
    EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
}

TEST (ParameterMatrix, HoldsParametersAndDoesNothingElse)
{
    eqmatchtest::FakeEngine engine;
    eqmatchtest::FakeModule module (engine);
    parameter_matrix<double> matrix ("parameter_matrix", 4, juce::ValueTree ("circuit"), nullptr, &module);
    matrix.declareParameters();
    EXPECT_EQ (matrix.getProperties().getNumProperties(), 0);
    matrix.addParameter ("fDriveLin01", 0.7, true);
    EXPECT_EQ (matrix.getStoredValue ("fDriveLin01"), juce::var (0.7));
    EXPECT_EQ (matrix.getParameterValue ("fDriveLin01"), juce::var (0.7));
    // The matrix answers false even for a parameter it holds: values are stored by addParameter,
    // and setParameter has nothing to act on.
    EXPECT_FALSE (matrix.setParameter ("fDriveLin01", 0.2));
    EXPECT_FALSE (matrix.setParameter ("<meta>", "outz"));

    float in[2] { 0.9f, -0.9f };
    matrix.getInputPin (0)->value = in;
    matrix.reset();
    matrix.updateModel();
    module.attach (&matrix);
    module.mono();
    module.stereo();
    // With inputs of 0.9 and -0.9, zeros at the output show that neither routine passes its input
    // on.
    const float* out = matrix.getOutputValuePtr (0);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[1], 0.0f);
}

// The registry holds the three circuits with their descriptions, in order,
// creatable in both precisions.
TEST (ProfilingRegistry, EqMatchCircuitsAreRegistered)
{
    fillCircuitRegistry();
    struct Row
    {
        const char* type;
        const char* search;
        const char* description;
        const char* date;
    };
    int previous = -1;
    for (const Row r : { Row { "fft_analyzer", "fft_analyzer fft analyzer", "fft analyzer.", "150402" },
                         Row { "parameter_matrix", "parameter_matrix internal parameter matrix transform",
                               "Parameter matrix.", "150106" },
                         Row { "vexil_profiler_v2", "vexil_profiler_v2 vexil eq matching master filter",
                               "Vexil eq matching", "150503" } })
    {
        const auto* entry = circuitRegistry::find (r.type);
        ASSERT_NE (entry, nullptr) << r.type;
        EXPECT_EQ (entry->searchText, r.search);
        EXPECT_EQ (entry->description, r.description);
        EXPECT_EQ (entry->date, r.date);
        EXPECT_EQ (entry->categories, juce::StringArray ("Misc"));
        int index = 0;
        // Finds the position by address. The loop ends because the entry was found in this same
        // registry, which the check for null above has to establish first.
        while (&circuitRegistry::get (index) != entry)
            ++index;
        // Only the relative order is fixed; other circuits may stand between these three.
        EXPECT_GT (index, previous) << r.type;
        previous = index;
        std::vector<std::unique_ptr<II_circuit>> made;
        // Both precisions are created without a module, so construction must cope with a null one.
        made.push_back (createFloatCircuit (r.type, 1, juce::ValueTree ("circuit"), nullptr, nullptr));
        made.push_back (createDoubleCircuit (r.type, 1, juce::ValueTree ("circuit"), nullptr, nullptr));
        for (const auto& circuit : made)
        {
            ASSERT_NE (circuit, nullptr) << r.type;
            EXPECT_TRUE (circuit->hasInputPin ("In")) << r.type;
            EXPECT_TRUE (circuit->hasOutputPin ("Out")) << r.type;
        }
    }
    auto eq = createFloatCircuit ("vexil_profiler_v2", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    // Defaults are readable without a declareParameters() call here, unlike for circuits the tests
    // construct themselves.
    EXPECT_EQ (eq->getStoredValue ("iMode"), juce::var (1));
    EXPECT_EQ (eq->getStoredValue ("fAmountLin01"), juce::var (1.0));
    auto fft = createDoubleCircuit ("fft_analyzer", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    EXPECT_EQ (fft->getStoredValue ("iFFTSIZE"), juce::var (4096));
}
} // namespace
} // namespace fftanalyzer_tests
