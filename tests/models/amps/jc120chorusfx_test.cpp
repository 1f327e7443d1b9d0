// The JC120 chorus as an effect: its registry row and declared parameters,
// the rate knob's glide to 4.4863 Hz, the fixed mode over the knobs, the
// voicing and its 9 dB, the direct left channel, stored values read back as
// stored, and the effect played by its type name between a module's input
// and output.
#include "models/amps/cores/jc120chorusfx.h"
#include "models/effects/core/fxregistration.h"
#include "tests/models/amps/jc120signals.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace jc120chorusfx_tests
{
namespace
{
template <typename T>
class JC120ChorusFXTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (JC120ChorusFXTest, SampleTypes);

TEST (JC120ChorusFX, RegistryRowAndDeclaredParameters)
{
    fillCircuitRegistry();
    const int at = effectrows::registryIndex ("jc120chorus_circuit");
    ASSERT_GE (at, 0);
    const auto& e = circuitRegistry::get (at);
    EXPECT_EQ (e.searchText, "jc120chorus_circuit JC120 Chorus");
    EXPECT_EQ (e.description, "JC120 Chorus Ckt");
    EXPECT_EQ (e.categories, juce::StringArray ("KaspelFXModels"));
    EXPECT_EQ (e.date, "211109");
    EXPECT_TRUE (qv::fx::registeredModelTypes().contains ("jc120chorus_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<kvtPX::jc120chorus_circuit> ("jc120chorus_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("jc120chorus_circuit", { { "fChorusRate", 0.0 },
                                                                              { "fChorusDepth", 1.0 },
                                                                              { "iFixedChorusMode", 0 },
                                                                              { "iJCVoicingMode", 0 } });
}

// Rate 1 glides the oscillator to 4.4863 Hz in 0.125 s (1500 ticks, 6000
// samples at 48 kHz); with the fixed mode on the knobs do nothing: 0.611 Hz
// at full depth.
TYPED_TEST (JC120ChorusFXTest, RateGlideAndFixedMode)
{
    using T = TypeParam;
    kvtPX::JC120ChorusFX<T> fx;
    fx.prepare (T (48000));
    fx.setParameter ("fChorusRate", T (1));
    fx.setParameter ("fChorusDepth", T (0));
    const auto& chorus = fx.chorus;
    for (int i = 0; i < 6000; ++i)
    {
        T x = T (0.1);
        fx.processMono (x);
        if (i == 2999)
        {
            EXPECT_GT (chorus.lfoParameters->frequencyHz, T (3.5));
            EXPECT_LT (chorus.lfoParameters->frequencyHz, T (4.48));
        }
        if (i == 5990)
        {
            EXPECT_LT (chorus.lfoParameters->frequencyHz, T (4.4862));
        }
    }
    EXPECT_NEAR (chorus.lfoParameters->frequencyHz, 4.4863, 1e-5);
    EXPECT_NEAR (chorus.lfo.phaseIncrement, 4.4863 / 48000.0, 1e-9);
    EXPECT_NEAR (chorus.depth, 0.07, 1e-6);

    fx.setParameter ("iFixedChorusMode", T (1));
    for (int i = 0; i < 8; ++i)
    {
        T x = T (0.1);
        fx.processMono (x);
    }
    EXPECT_NEAR (chorus.lfoParameters->frequencyHz, 0.611, 1e-6);
    EXPECT_EQ (chorus.depth, T (1));
    fx.setParameter ("fChorusRate", T (0.3));
    for (int i = 0; i < 8000; ++i)
    {
        T x = T (0.1);
        fx.processMono (x);
    }
    EXPECT_NEAR (chorus.lfoParameters->frequencyHz, 0.611, 1e-6);
}

// At the defaults the left channel is the input and the mono output half
// of (0.70795 of the wet path plus the input); the voicing mode puts the
// voicing filter in front of both and adds 9 dB.
TYPED_TEST (JC120ChorusFXTest, DirectLeftAndVoicing)
{
    using T = TypeParam;
    kvtPX::JC120ChorusFX<T> plain, voiced;
    kvtPX::JCVoicingFilter<T> voicing;
    // Set before the prepare, so the voicing is on from the first sample.
    voiced.setParameter ("iJCVoicingMode", T (1));
    for (auto* fx : { &plain, &voiced })
        fx->prepare (T (44100));
    voicing.prepare (T (44100));
    for (int i = 0; i < 6000; ++i)
    {
        const T x = T (0.3 * std::sin (0.02 * i));
        T l = x, r = x, vl = x, vr = x, v = x;
        plain.processStereo (l, r);
        voiced.processStereo (vl, vr);
        voicing.processMono (v);
        ASSERT_EQ (l, x) << i;
        ASSERT_NEAR (vl, T (2.818) * v, 1e-6) << i;
    }
    EXPECT_TRUE (voiced.chorus.voicingOn);
}

// The effect has no read-outs: a stored value reads back as stored, never as
// what the core is playing.
TEST (JC120ChorusFX, StoredValuesReadBackAsStored)
{
    fillCircuitRegistry();
    auto circuit = createFloatCircuit ("jc120chorus_circuit", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    ASSERT_NE (circuit, nullptr);
    circuit->sampleRate = 48000.0;
    circuit->reset();
    circuit->replayParameters();
    circuit->storeAndApplyParameter ("fChorusRate", 0.5, false, true);
    EXPECT_EQ (static_cast<double> (circuit->getStoredValue ("fChorusRate")), 0.5);
    circuit->storeAndApplyParameter ("iFixedChorusMode", 3, false, true);
    EXPECT_EQ (static_cast<int> (circuit->getStoredValue ("iFixedChorusMode")), 3);
}

// By its type name between a module's input and output: in mono both
// channels play what the core plays alone, in stereo the left channel is
// the input and the right the chorus; float and double.
class JC120ChorusFXNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (JC120ChorusFXNetrun, PlaysThroughNetrun)
{
    const double rate = 48000.0;
    const auto in = writePluck (rate, 1.0);
    const std::vector<double> x (in.begin(), in.end());
    const auto file = single ("jc120chorus_circuit");
    for (const char* settings : { "2:fChorusRate=0", "2:fChorusRate=0.8" })
    {
        SCOPED_TRACE (settings);
        const double knob = juce::String (settings).fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
        const auto alone = [&] (auto fx) {
            using T = typename std::decay_t<decltype (*fx)>::sample_type;
            fx->prepare (T (rate));
            fx->setParameter ("fChorusRate", T (knob));
            return jc120signals::runMono (*fx, x);
        };
        const auto expectedFloat = alone (std::make_unique<kvtPX::JC120ChorusFX<float>>());
        const auto expectedDouble = alone (std::make_unique<kvtPX::JC120ChorusFX<double>>());
        int run = 0; // mono in float and double, then stereo (the input doubled)
        eachRun (file, { settings }, int (x.size()),
                 [&] (const juce::AudioBuffer<float>& audio, bool is64) {
                     const bool stereo = run++ >= 2;
                     const auto& expected = is64 ? expectedDouble : expectedFloat;
                     double energy = 0.0;
                     for (int i = 0; i < audio.getNumSamples(); ++i)
                     {
                         const float l = audio.getSample (0, i), r = audio.getSample (audio.getNumChannels() - 1, i);
                         ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
                         if (stereo)
                         {
                             ASSERT_NEAR (l, in[size_t (i)], 1e-6) << i;
                         }
                         else
                         {
                             ASSERT_NEAR (l, expected[size_t (i)], 1e-6) << i;
                             ASSERT_EQ (l, r) << i;
                         }
                         energy += double (r) * r;
                     }
                     EXPECT_GT (energy, 1.0);
                 });
    }
}
} // namespace
} // namespace jc120chorusfx_tests
