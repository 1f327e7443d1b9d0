/*
 * Checks two ambience effects from the outside: their registry entries and the circuits created
 * from them, the reverb inside a module, and both effects in a network run on audio files. The
 * module test packs the XML from oneCircuitNetwork into an archive, while the AmbienceNetrun
 * fixture writes it to a file next to a WAV input. In both cases the circuit under test has SUID
 * 2, which the module lookup and the parameter options rely on. The network tests take the
 * low-pass's DC gain from a separately set up rate divider and scale their expected levels by it.
 */
#include "circuits/effects/ambiencereverb.h"
#include "circuits/effects/exciter.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/pedalstages/choruspedal.h"
#include "circuits/pedalstages/sherff.h"
#include "engine/circuitregistryfill.h"
#include "engine/module.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/support/audiotest.h"
#include "tests/support/moduletestengine.h"
#include "tests/support/qvtestfiles.h"
#include "tools/qv-netrun/netrun.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include "tests/circuits/effects/registryrows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

namespace ambience_registration_tests
{
namespace
{

namespace
{
using namespace effectrows;

// The old file is deleted first because a JUCE file output stream appends to an existing file. The
// writer takes over the released stream and deletes it. ASSERT_NE needs a void function and leaves
// just this helper, not the calling test.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, unsigned (buffer.getNumChannels()), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer is destroyed on return, which completes the WAV header before the file is read.
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// One circuit between the module's input and output.
juce::String oneCircuitNetwork (const char* type)
{
    // Node a joins the module input to the circuit's In pin, and node b joins its Out pin to the
    // module output. The type name goes in as it stands, so it must need no XML escaping.
    return juce::String ("<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
                         "<circuit stockname=\"")
           + type
           + "\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>"
             "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"b\"/></circuit></circuitnetwork>";
}

// The first and the last type a registration function adds, learnt by
// running it once more (the registry keeps the first record of a name).
std::pair<juce::String, juce::String> familyBounds (const std::function<void()>& registerFamily)
{
    const int before = circuitRegistry::size();
    registerFamily();
    const int after = circuitRegistry::size();
    // A family that adds nothing gives a pair of empty strings, which the caller tests for before
    // it looks the names up. Otherwise the new records lie from before to after - 1: with 200
    // records before and 205 after, the names come from 200 and 204.
    if (after == before)
        return {};
    return { circuitRegistry::get (before).typeName, circuitRegistry::get (after - 1).typeName };
}

struct row
{
    const char* type;
    const char* keywords;
    const char* category;
    const char* description;
    // The names and the defaults are matched by index, so both lists need the same length and the
    // order in which the circuit declares its parameters.
    juce::StringArray parameters;
    std::vector<juce::var> defaults;
};
} // namespace

TEST (AmbienceRegistration, BothRowsInOrderWithTextsPinsAndParameters)
{
    // The full registry has to be in place before familyBounds runs a family again, or the
    // positions found below would come from the repeated records.
    fillCircuitRegistry();
    const row rows[] = {
        { "reverb_ambience_a", "reverb ambience", "Reverbs", "Simple ambience type reverb.",
          { "fAmountDB", "fSizeMS", "bEnable", "iEnablementForcesChannelUsage" }, { -6.0, 150.0, 0, 1 } },
        { "exciter_circuit", "exciter mix ambience", "Misc", "Exciter.", { "fAmount" }, { 1.0 } },
    };
    const int first = registryIndex ("reverb_ambience_a");
    ASSERT_GE (first, 0);
    EXPECT_EQ (registryIndex ("exciter_circuit"), first + 1);
    // In the effects' slot: after the second pedal series, before the chorus
    // pedal stages.
    const auto sherff = familyBounds (registerSherffCircuits);
    const auto chorus = familyBounds (registerChorusPedalCircuits);
    ASSERT_TRUE (sherff.second.isNotEmpty());
    ASSERT_TRUE (chorus.first.isNotEmpty());
    EXPECT_LT (registryIndex (sherff.second), first);
    // The exciter occupies first + 1, so the chorus family has to start beyond it.
    EXPECT_GT (registryIndex (chorus.first), first + 1);

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.type);
        const auto* entry = circuitRegistry::find (r.type);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->searchText, juce::String (r.type) + " " + r.keywords);
        EXPECT_EQ (entry->categories, juce::StringArray (r.category));
        EXPECT_EQ (entry->description, r.description);
        EXPECT_EQ (entry->date, "140618");

        for (const bool is64 : { false, true })
        {
            SCOPED_TRACE (is64 ? "double" : "float");
            // Each circuit gets a fresh tree, so the values read back are its own defaults and not
            // those left by the circuit created before it.
            juce::ValueTree tree ("circuit");
            auto circuit = is64 ? createDoubleCircuit (r.type, 9, tree, nullptr, nullptr)
                                : createFloatCircuit (r.type, 9, tree, nullptr, nullptr);
            ASSERT_NE (circuit, nullptr);
            // The cast succeeds just for the double variant, which shows that each creation
            // function returns its own sample type.
            EXPECT_EQ (dynamic_cast<jcCircuit<double>*> (circuit.get()) != nullptr, is64);
            EXPECT_TRUE (circuit->isStandardDigital());
            EXPECT_EQ (circuit->getSuid(), 9);
            EXPECT_EQ (circuit->getInputPinName (0), "In");
            EXPECT_EQ (circuit->getOutputPinName (0), "Out");
            EXPECT_TRUE (circuit->getInputPinName (1).isEmpty());
            EXPECT_TRUE (circuit->getOutputPinName (1).isEmpty());
            EXPECT_EQ (propertyNames (tree), r.parameters);
            for (int i = 0; i < r.parameters.size(); ++i)
                EXPECT_EQ (tree[juce::Identifier (r.parameters[i])], r.defaults[size_t (i)]) << r.parameters[i];
        }
    }
}

// In a module: switching the reverb on or off changes the module's channel
// count under the engine's editing protocol and hands the module the routine
// that getKernel now selects; without the forcing flag only the routine
// changes.
TEST (AmbienceRegistration, EnablingSetsTheModuleChannelsAndRoutine)
{
    fillCircuitRegistry();
    qvtest::TempFolder temp;
    const juce::File archiveFile = temp.file ("module.sa");
    {
        // The block ends the writer's lifetime before the archive is opened for reading below.
        const auto network = oneCircuitNetwork ("reverb_ambience_a");
        jSimpleArchiveCreate writer (archiveFile.getFullPathName());
        writer.getQueue().push_back (
            { "circuitnetwork.xml", juce::MemoryBlock (network.toRawUTF8(), network.getNumBytesAsUTF8()) });
    }

    qv::ModuleTestEngine engine;
    engine.setSampleRate (44100.0f);
    engine.setAudioPrepared (true);
    auto module = std::make_unique<jcModule> (&engine, new jSimpleArchive (archiveFile.getFullPathName()),
                                              juce::ValueTree ("module"), juce::MemoryBlock(), "uuid", 0, 0, false);
    engine.addModule (module.get());
    module->prepare (true, true, true);
    // The 2 is the SUID given in the network text, and the cast also requires the module to have
    // built the float variant.
    auto* reverb = dynamic_cast<reverb_ambience_a<float>*> (module->findCircuit (2));
    ASSERT_NE (reverb, nullptr);
    ASSERT_EQ (module->getNumChannels(), 1);
    // The reverb is still off by default, so this is the pass-through routine that the later steps
    // compare against.
    const auto passMono = reverb->getKernel (true);
    EXPECT_EQ (reverb->monoEntry, passMono);

    const int busyBefore = engine.getMaxBusyCounter();
    reverb->storeAndApplyParameter ("bEnable", 1, false, false);
    EXPECT_TRUE (reverb->isEnabled());
    // The forcing flag is 1 by default, so switching on takes the module from one channel to two.
    EXPECT_EQ (module->getNumChannels(), 2);
    EXPECT_NE (reverb->getKernel (true), passMono);
    // Both entries must already match the new selection here, without another prepare in between.
    EXPECT_EQ (reverb->monoEntry, reverb->getKernel (true));
    EXPECT_EQ (reverb->stereoEntry, reverb->getKernel (false));
    // The counter must have reached at least 1 at some point and be back at 0 now, so that no edit
    // is left open.
    EXPECT_GE (engine.getMaxBusyCounter(), std::max (busyBefore, 1));
    EXPECT_EQ (engine.getBusyCounter(), 0);

    reverb->storeAndApplyParameter ("bEnable", 0, false, false);
    EXPECT_EQ (module->getNumChannels(), 1);
    EXPECT_EQ (reverb->monoEntry, passMono);

    // The flag is cleared while the reverb is off, so the next switch-on starts from one channel
    // and has to leave it at one.
    reverb->storeAndApplyParameter ("iEnablementForcesChannelUsage", 0, false, false);
    reverb->storeAndApplyParameter ("bEnable", 1, false, false);
    EXPECT_EQ (module->getNumChannels(), 1);
    EXPECT_EQ (reverb->monoEntry, reverb->getKernel (true));
    EXPECT_NE (reverb->monoEntry, passMono);
    EXPECT_EQ (engine.getBusyCounter(), 0);

    // The engine was given a plain pointer, so the module is taken out of it before being
    // destroyed.
    engine.removeModule (module.get());
    module.reset();
}

// Puts a circuit through the whole command path: network text and input go to files, the tool runs
// with arguments as on a command line, and the output file is read back.
class AmbienceNetrun : public ::testing::Test
{
protected:
    // Runs the one-circuit network on the input and reads the result back.
    juce::AudioBuffer<float> run (const char* type, const juce::AudioBuffer<float>& input, double rate,
                                  juce::StringArray extra)
    {
        const auto network = temp.writeText ("network.xml", oneCircuitNetwork (type));
        const auto in = temp.file ("in.wav"), out = temp.file ("out.wav");
        writeWav (in, input, rate);
        juce::StringArray args { "--network", network.getFullPathName(), "--in", in.getFullPathName(),
                                 "--out", out.getFullPathName(), "--bits", "32" };
        args.addArray (extra);
        std::ostringstream printed, errors;
        // The checks are EXPECT because ASSERT cannot be used in a function that returns a value,
        // so the output file is read even after a failed run.
        EXPECT_EQ (qv::runNetrun (args, printed, errors), 0) << errors.str();
        EXPECT_EQ (errors.str(), "");
        return qvtest::readWav (out);
    }

    // The folder belongs to the fixture object, which is new for each test; several runs within
    // one test reuse the same file names.
    qvtest::TempFolder temp;
};

// The reverb at size 0 through a network: the first return 5217 + 617
// decimated samples after the impulse, its area 3/7 of the low-pass's DC
// gain, the next round trip 0.65 of it; float and double alike.
TEST_F (AmbienceNetrun, ReverbReturnsTheImpulseThroughItsLoop)
{
    juce::AudioBuffer<float> input (1, 26000);
    input.clear();
    input.setSample (0, 0, 1.0f);
    // This divider processes no audio; it has the same factor of 3 at 44100 Hz and supplies the
    // gain by which the low-pass scales each area.
    ratedivider<double> divider;
    divider.setup (44100.0, 14000.0);
    const double dcGain = std::abs (divider.getMonoFilter().cascade.response (0.0));

    for (const bool precise : { false, true })
    {
        SCOPED_TRACE (precise ? "double" : "float");
        juce::StringArray options { "--mono", "--set", "2:fSizeMS=0", "--set", "2:fAmountDB=0", "--set", "2:bEnable=1" };
        if (precise)
            options.add ("--double");
        const auto y = run ("reverb_ambience_a", input, 44100.0, options);
        ASSERT_EQ (y.getNumSamples(), 26000);
        const float* s = y.getReadPointer (0);
        // Decimation instants fall on indices 3k + 2, so the impulse at index 0 is taken up at
        // index 2 and returns at 5834 * 3 + 2 = 17504. The window opens 20 samples earlier, at
        // 17484, and is 1851 long; the second one ends at 21186, inside the 26000 samples.
        const int first = (5217 + 617) * 3 + 2 - 20, period = 617 * 3;
        double before = 0.0, lump = 0.0, next = 0.0;
        // Index 0 is left out because it carries the dry impulse.
        for (int i = 1; i < first; ++i)
            before = std::max (before, double (std::abs (s[i])));
        // The divider keeps the area of an impulse: its block mean is 1/3, and the ramp spreads
        // that as 1/6, 1/3, 1/3 and 1/6, which add up to 1. A sum over the window therefore shows
        // the loop's gain times the DC gain.
        for (int i = first; i < first + period; ++i)
            lump += s[i];
        for (int i = first + period; i < first + 2 * period; ++i)
            next += s[i];
        EXPECT_LT (before, 1e-6);
        EXPECT_NEAR (lump / (0.42857143 * dcGain), 1.0, 1e-4);
        // The ratio cancels the 3/7 and the DC gain, leaving the gain of one round trip.
        EXPECT_NEAR (next / lump, 0.65, 3e-4);
    }
}

// The exciter through a network: a constant comes out inverted, in both
// channels of a stereo run.
TEST_F (AmbienceNetrun, ExciterInvertsAConstantInEachChannel)
{
    juce::AudioBuffer<float> input (2, 8000);
    for (int i = 0; i < 8000; ++i)
    {
        // The levels differ in size and sign, so swapped or mixed channels would show.
        input.setSample (0, i, 0.5f);
        input.setSample (1, i, -0.25f);
    }
    ratedivider<double> divider;
    divider.setup (48000.0, 22000.0);
    const double dcGain = std::abs (divider.getStereoFilter().cascade.response (0.0));
    // No parameter is set, so fAmount stays at its default of 1.
    const auto y = run ("exciter_circuit", input, 48000.0, { "--stereo" });
    ASSERT_EQ (y.getNumChannels(), 2);
    // The last sample is read because the low-pass has settled by then; with a DC gain near 0.891
    // the left channel ends at about -0.446.
    EXPECT_NEAR (y.getSample (0, 7999), -0.5 * dcGain, 1e-5);
    EXPECT_NEAR (y.getSample (1, 7999), 0.25 * dcGain, 1e-5);
}
} // namespace
} // namespace ambience_registration_tests
