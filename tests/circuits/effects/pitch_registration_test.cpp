/*
 * Checks how four audio circuit types are registered and built, using one table of expected values
 * that both tests walk. The first test compares each table row with its registry entry, then
 * creates the circuit in float and double and runs its mono and stereo routines on silence. The
 * second creates each circuit from a state tree that already holds a value and reads that value
 * back. Both fill the registry before they look up or create a type, so either can run alone.
 */
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"

#include "tests/circuits/effects/registryrows.h"

#include <gtest/gtest.h>

#include <vector>

namespace pitch_registration_tests
{
namespace
{

namespace
{
using namespace effectrows;

struct row
{
    const char* type;
    juce::StringArray inputs, outputs;
    // Names with their declared defaults. The first entry doubles as the probe of the stored-value
    // test, which writes 3 to it; a default of 3 there would let that test pass without proving
    // anything.
    std::vector<parameter> parameters;
    const char* keywords;
    const char* category;
    const char* description;
    const char* date;
};

// The pitch-shift family as module archives address it, in registration
// order.
std::vector<row> pitchRows()
{
    // Shared by the mono and stereo matcher rows, so a changed default here applies to both.
    const std::vector<parameter> matcher { { "fEnvelopeMatchingAttackMs", 1.0 }, { "fEnvelopeMatchingReleaseMs", 10.0 } };
    return {
        { "stft_pitchshifter",
          { "In" },
          { "Out" },
          { { "fPitchFactor", 1.0 }, { "iNominalFFTlength", 1024 }, { "fNominalOversampling", 8.0 },
            { "iEnvelopeMatching", 1 }, { "fEnvelopeMatchingAttackMs", 1.0 }, { "fEnvelopeMatchingReleaseMs", 10.0 },
            { "iTargetMaxSampleRate", 14700 } },
          "pitch shift stft whammy", "Pitch", "Old style FFT pitch shifter", "140618" },
        { "envelopematcher", { "In", "InSideChain" }, { "Out" }, matcher, "envelope matcher sidechain", "Misc",
          "Applies the envelope of a side chain, to the audio stream", "140618" },
        { "envelopematcher_stereo", { "In", "InSideChain" }, { "Out" }, matcher, "envelope matcher sidechain stereo",
          "Misc", "Applies the envelope of a side chain, to the audio stream", "160206" },
        { "anti_aliasing",
          { "In" },
          { "Out" },
          { { "iExternalEnable", 0 }, { "iOrder", 6 }, { "fRippleDB", 0.05 }, { "fW", -0.8 }, { "fCutoffHz", 20000.0 } },
          "anti aliasing filter", "Filters", "Anti Aliasing filter", "160217" },
    };
}

} // namespace

TEST (PitchRegistration, FourTypesInOrderWithTextsPinsAndParameters)
{
    fillCircuitRegistry();
    const auto rows = pitchRows();
    const int first = registryIndex (rows.front().type);
    // Fatal, because the index is used below to fetch entries and a negative one must not get that
    // far.
    ASSERT_GE (first, 0);
    // Between the second pedal series and the ambience family.
    EXPECT_EQ (registryIndex ("reverb_ambience_a"), first + static_cast<int> (rows.size()));

    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto& expected = rows[r];
        SCOPED_TRACE (expected.type);
        ASSERT_EQ (registryIndex (expected.type), first + static_cast<int> (r));
        const auto& entry = circuitRegistry::get (first + static_cast<int> (r));
        // The type name is itself searchable, for example "anti_aliasing anti aliasing filter".
        EXPECT_EQ (entry.searchText, juce::String (expected.type) + " " + expected.keywords);
        EXPECT_EQ (entry.categories, juce::StringArray { expected.category });
        EXPECT_EQ (entry.description, expected.description);
        EXPECT_EQ (entry.date, expected.date);

        for (bool is64 : { false, true })
        {
            SCOPED_TRACE (is64 ? "double" : "float");
            // A fresh tree for each precision, so values declared by the float circuit can't pass
            // for those of the double one.
            juce::ValueTree tree ("circuit");
            auto circuit = is64 ? createDoubleCircuit (expected.type, 7, tree, nullptr, nullptr)
                                : createFloatCircuit (expected.type, 7, tree, nullptr, nullptr);
            ASSERT_NE (circuit, nullptr);
            EXPECT_EQ (dynamic_cast<jcCircuit<double>*> (circuit.get()) != nullptr, is64);
            EXPECT_EQ (dynamic_cast<jcCircuit<float>*> (circuit.get()) != nullptr, ! is64);
            expectPinsAndParameters (*circuit, tree, expected.inputs, expected.outputs, expected.parameters);

            // Prepared at a rate, every routine runs; silence stays silence
            // (but for the filters' anti-denormal offset).
            circuit->sampleRate = 48000.0;
            // The rate must be set first, since reset derives rate-dependent values such as the
            // envelope coefficients from it.
            circuit->reset();
            for (bool mono : { true, false })
            {
                const auto kernel = circuit->getKernel (mono);
                ASSERT_TRUE (kernel);
                // At 48 kHz the pitch shifter's latency is 1536 samples, so 4000 steps run well
                // past its silent start.
                for (int i = 0; i < 4000; ++i)
                    kernel();
                EXPECT_NEAR (circuit->getOutputValuePtr (0)[0], 0.0f, 1e-20f);
            }
        }
    }
}

// Declaring never overwrites what a module's state already holds.
TEST (PitchRegistration, StoredValuesSurviveTheDeclaration)
{
    fillCircuitRegistry();
    for (const auto& r : pitchRows())
    {
        SCOPED_TRACE (r.type);
        juce::ValueTree tree ("circuit");
        const auto& first = r.parameters.front();
        // Set before creation, because creating the circuit is what declares the parameters in
        // this tree.
        tree.setProperty (first.name, 3, nullptr);
        auto circuit = createFloatCircuit (r.type, 3, tree, nullptr, nullptr);
        ASSERT_NE (circuit, nullptr);
        EXPECT_EQ (static_cast<int> (circuit->getStoredValue (first.name)), 3);
    }
}
} // namespace
} // namespace pitch_registration_tests
