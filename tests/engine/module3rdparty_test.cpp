// The plug-in host module with an in-process plug-in: the gains and their
// glide, the pin rules, rates and block sizes the plug-in is prepared with,
// loading outside the processing lock, the plug-in's state as the payload,
// unloading, and what happens without a plug-in.

#include "engine/module3rdparty.h"
#include "circuits/framework/qualitymode.h"
#include "tests/engine/modulefixture.h"
#include "tests/engine/probeplugin.h"
#include "tests/support/alloccount.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/xmltrees.h"

#include <cmath>
#include <future>
#include <limits>

namespace module3rdparty_tests
{
namespace
{

using namespace moduletest;
using namespace probetest;

namespace
{
constexpr const char* hostUuid = qv::kPluginHostModuleUuid;

float gainOf (double dB) { return static_cast<float> (std::exp (dB / 8.656)); }

class PluginHostModuleTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        probes.add ("identity", {});
        probes.add ("scaled", { 2, 2, &scaleByChannel, {} });
    }

    // A module of the test engine, made ready as the engine does when it
    // places one (reset sizes its rate-conversion buffers).
    std::unique_ptr<jcModule3rdParty> make (const juce::String& identifier, juce::ValueTree state = {},
                                            int libraryPreference = 0, juce::MemoryBlock payload = {})
    {
        if (! state.isValid())
            state = juce::ValueTree ("module");
        if (identifier.isNotEmpty())
            state.setProperty ("identifier", identifier, nullptr);
        auto module = std::make_unique<jcModule3rdParty> (&engine, nullptr, state, payload, hostUuid,
                                                          libraryPreference, 0, false);
        engine.addModule (module.get());
        module->reset();
        return module;
    }

    void drop (std::unique_ptr<jcModule3rdParty>& module)
    {
        engine.removeModule (module.get());
        module.reset();
    }

    // One block through the module, as the engine calls it.
    static void run (jcModule3rdParty& module, Block& block, int channels)
    {
        module.process (&block.buffers, nullptr, nullptr, nullptr, nullptr, block.buffers.channel[0].getSize(),
                        channels, false);
    }

    ProbeFactory probes;
};
} // namespace

TEST_F (PluginHostModuleTest, StateGetsBothGainsAndStoredGainsApplyAtOnce)
{
    auto fresh = make ("identity");
    EXPECT_EQ (static_cast<double> (fresh->getStateTree().getProperty ("INPUTDB")), 0.0);
    EXPECT_EQ (static_cast<double> (fresh->getStateTree().getProperty ("OUTPUTDB")), 0.0);
    EXPECT_EQ (fresh->getPluginIdentifier(), "identity");
    EXPECT_EQ (fresh->getPluginName(), "Probe");

    juce::ValueTree state ("module");
    state.setProperty ("INPUTDB", -6.0, nullptr);
    state.setProperty ("OUTPUTDB", 3.0, nullptr);
    auto stored = make ("identity", state);
    Block block (64, 1.0f);
    run (*stored, block, 1);
    // No fade-in: the very first sample has both gains.
    EXPECT_NEAR (block.left()[0], gainOf (-6.0) * gainOf (3.0), 1e-6f);
    EXPECT_NEAR (block.left()[63], gainOf (-6.0) * gainOf (3.0), 1e-6f);
}

TEST_F (PluginHostModuleTest, GainsGlideToANewValueIn50Milliseconds)
{
    for (const char* name : { "INPUTDB", "OUTPUTDB" })
    {
        SCOPED_TRACE (name);
        auto module = make ("identity");
        const int before = engine.getChangeCounter();
        EXPECT_TRUE (module->say (name, -6.0, false));
        EXPECT_GT (engine.getChangeCounter(), before);
        EXPECT_EQ (static_cast<double> (module->getStateTree().getProperty (name)), -6.0);

        // 48 kHz: from 1 to about 0.5 in 2400 samples, in a straight line.
        const float target = gainOf (-6.0);
        ASSERT_NEAR (target, 0.5f, 0.001f);
        std::vector<float> out;
        for (int b = 0; b < 10; ++b)
        {
            Block block (512, 1.0f);
            run (*module, block, 1);
            out.insert (out.end(), block.left(), block.left() + 512);
        }
        EXPECT_NEAR (out[0], 1.0f - (1.0f - target) / 2400.0f, 1e-5f);
        EXPECT_NEAR (out[1199], 0.5f * (1.0f + target), 1e-3f);
        EXPECT_GT (out[2390], target);
        for (size_t i = 2402; i < out.size(); ++i)
            ASSERT_EQ (out[i], target) << i;
    }
}

TEST_F (PluginHostModuleTest, MinusInfinityAndNotANumberSilence)
{
    for (double dB : { -3.4028234663852886e38, std::numeric_limits<double>::quiet_NaN(), 1.0e6 })
    {
        juce::ValueTree state ("module");
        state.setProperty ("OUTPUTDB", dB, nullptr);
        auto module = make ("identity", state);
        Block block (16, 0.5f);
        run (*module, block, 1);
        EXPECT_EQ (block.left()[0], 0.0f) << dB;
    }
}

TEST_F (PluginHostModuleTest, PinRulesBetweenChainAndPlugin)
{
    // Left 1 and right 10 into a plug-in that scales its channel k by k + 2.
    struct Case
    {
        int inputs, outputs, channels;
        float left, right;
    };
    const Case cases[] = {
        { 1, 1, 2, 2.0f, 2.0f },   // mono plug-in in stereo: left only, both outputs
        { 1, 1, 1, 2.0f, 10.0f },  // right untouched in a mono chain
        { 2, 2, 1, 2.5f, 10.0f },  // stereo plug-in in mono: left twice, outputs averaged
        { 2, 2, 2, 2.0f, 30.0f },
        { 2, 1, 2, 2.0f, 2.0f },
        { 1, 2, 2, 2.0f, 0.0f },   // an output-only channel starts silent
        { 1, 2, 1, 1.0f, 10.0f },
        { 2, 0, 2, 1.0f, 10.0f },  // no outputs: the block keeps its input
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inputs) + " in, " + juce::String (c.outputs) + " out, chain "
                      + juce::String (c.channels));
        const auto id = "pins" + juce::String (c.inputs) + juce::String (c.outputs);
        probes.add (id, { c.inputs, c.outputs, &scaleByChannel, {} });
        juce::ValueTree state ("module");
        state.setProperty ("OUTPUTDB", c.outputs == 0 ? -6.0 : 0.0, nullptr); // no outputs: no gain either
        auto module = make (id, state);
        ASSERT_TRUE (module->hasPlugin());
        Block block (32, 1.0f, c.channels);
        block.buffers.channel[1].fill (10.0f);
        run (*module, block, c.channels);
        EXPECT_FLOAT_EQ (block.left()[31], c.left);
        EXPECT_FLOAT_EQ (block.right()[31], c.right);
    }
}

TEST_F (PluginHostModuleTest, NonFiniteOutputBecomesSilencePerFrame)
{
    probes.add ("spiky", { 2, 2, [] (juce::AudioBuffer<float>& b) {
                              b.setSample (1, 3, std::numeric_limits<float>::quiet_NaN());
                              b.setSample (0, 5, std::numeric_limits<float>::infinity());
                          },
                           {} });
    for (int channels : { 1, 2 })
    {
        auto module = make ("spiky");
        Block block (8, 0.25f, channels);
        run (*module, block, channels);
        for (int i = 0; i < 8; ++i)
        {
            const float expected = i == 3 || i == 5 ? 0.0f : 0.25f;
            EXPECT_EQ (block.left()[i], expected) << channels << " " << i;
            if (channels == 2)
            {
                EXPECT_EQ (block.right()[i], expected) << i;
            }
        }
    }
}

TEST_F (PluginHostModuleTest, ResamplePreferenceSetsThePluginRate)
{
    struct Case
    {
        int preference;
        float hostRate;
        double pluginRate;
        int framesPerBlock;
    };
    const Case cases[] = {
        { 0, 44100.0f, 44100.0, 512 },  { 1, 96000.0f, 96000.0, 512 }, { 1, 44100.0f, 88200.0, 1024 },
        { 2, 22050.0f, 22050.0, 512 },  { 2, 48000.0f, 24000.0, 256 },
    };
    // Unlike a circuit network, the quality option changes nothing here.
    setQualityModeIgnoreSR (true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preference) + " at " + juce::String (c.hostRate));
        engine.setSampleRate (c.hostRate);
        auto module = make ("identity", {}, c.preference);
        auto log = probes.lastLog();
        ASSERT_FALSE (log->prepares.empty());
        EXPECT_EQ (log->prepares.back().first, c.pluginRate);
        EXPECT_EQ (module->getPluginSampleRate(), c.pluginRate);

        // A steady level comes back through the rate conversion (its filters
        // ripple by a quarter dB each way).
        Block block (512, 0.5f);
        for (int b = 0; b < 4; ++b)
        {
            block.buffers.channel[0].fill (0.5f);
            run (*module, block, 1);
        }
        EXPECT_EQ (log->frames, 4L * c.framesPerBlock);
        EXPECT_NEAR (block.left()[511], 0.5f, 0.5f * 0.06f);
    }
    setQualityModeIgnoreSR (false);
    engine.setSampleRate (48000.0f);
}

TEST_F (PluginHostModuleTest, PluginNeverGetsMoreFramesThanItWasPreparedFor)
{
    engine.setSampleRate (44100.0f);
    auto module = make ("scaled", {}, 1);
    auto log = probes.lastLog();
    // At least the list's creation size, at the doubled rate.
    const int prepared = log->prepares.back().second;
    EXPECT_GE (prepared, 2 * 1024);
    EXPECT_EQ (module->getPluginBlockSize(), prepared);

    // A block larger than any so far is handed over in pieces.
    Block block (3000, 1.0f, 2);
    run (*module, block, 2);
    EXPECT_LE (log->largestBlock, prepared);
    EXPECT_EQ (log->frames, 6000);
    EXPECT_NEAR (block.left()[2999], 2.0f, 2.0f * 0.06f);
    EXPECT_NEAR (block.right()[2999] / block.left()[2999], 1.5f, 1e-4f);

    // The next prepare covers it.
    module->reset();
    EXPECT_GE (log->prepares.back().second, 6000);
    engine.setSampleRate (48000.0f);
}

TEST_F (PluginHostModuleTest, LoadingCreatesOutsideTheProcessingLockUnderTheBusyCounter)
{
    auto module = make ({});
    EXPECT_FALSE (module->hasPlugin());

    bool lockWasFree = false;
    int busyDuringCreation = 0;
    probes.add ("watched", { 2, 2, {}, [&] {
                                busyDuringCreation = engine.getBusyCounter();
                                // Another thread would get the lock meanwhile (this one always would).
                                lockWasFree = std::async (std::launch::async, [&] {
                                                  const juce::ScopedTryLock attempt (engine.getProcessingLock());
                                                  return attempt.isLocked();
                                              }).get();
                            } });
    EXPECT_TRUE (module->say ("LOAD", "watched", false));
    EXPECT_TRUE (lockWasFree);
    EXPECT_GE (busyDuringCreation, 1);
    EXPECT_EQ (engine.getBusyCounter(), 0);
    ASSERT_TRUE (module->hasPlugin());
    EXPECT_EQ (module->getPluginIdentifier(), "watched");
    // The engine is prepared, so the plug-in is too, before it plays.
    EXPECT_EQ (probes.lastLog()->prepares.size(), 1u);
}

TEST_F (PluginHostModuleTest, ReplacingAndUnloadingReleaseTheOldPlugin)
{
    auto module = make ("identity");
    auto first = probes.lastLog();
    module->say ("LOAD", "scaled", false);
    EXPECT_EQ (first->releases, 1);
    EXPECT_TRUE (first->destroyed);
    EXPECT_EQ (module->getPluginIdentifier(), "scaled");

    auto second = probes.lastLog();
    module->say ("LOAD", "", false);
    EXPECT_TRUE (second->destroyed);
    EXPECT_FALSE (module->hasPlugin());
    EXPECT_FALSE (module->getStateTree().hasProperty ("identifier"));
    EXPECT_EQ (module->getPluginName(), "");

    // Transparent now, gains included.
    module->say ("OUTPUTDB", -12.0, false);
    Block block (16, 0.75f);
    run (*module, block, 1);
    EXPECT_EQ (block.left()[15], 0.75f);
}

TEST_F (PluginHostModuleTest, APluginThatCannotBeMadeLeavesTheModulePassing)
{
    auto module = make ("no such plug-in");
    EXPECT_FALSE (module->hasPlugin());
    // The identifier stays, so saving the preset keeps the user's choice.
    EXPECT_EQ (module->getPluginIdentifier(), "no such plug-in");
    juce::MemoryBlock payload ("x", 1);
    module->getOptionalPayload (payload);
    EXPECT_EQ (payload.getSize(), 0u);
    EXPECT_EQ (module->getPluginEditor(), nullptr);

    Block block (16, 0.3f, 2);
    run (*module, block, 2);
    EXPECT_EQ (block.left()[15], 0.3f);
    EXPECT_EQ (block.right()[15], 0.3f);
}

TEST_F (PluginHostModuleTest, PluginStateTravelsAsThePayload)
{
    auto module = make ("identity");
    auto* probe = dynamic_cast<ProbePlugin*> (module->getPluginInstance());
    ASSERT_NE (probe, nullptr);
    probe->state = "knob=7";
    juce::MemoryBlock payload;
    module->getOptionalPayload (payload);
    EXPECT_EQ (payload.toString(), "knob=7");

    auto again = make ("identity", module->getParameterTree(), 0, payload);
    auto* restored = dynamic_cast<ProbePlugin*> (again->getPluginInstance());
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->state, "knob=7");
    // Given before the plug-in is prepared and plays.
    EXPECT_TRUE (probes.lastLog()->stateBeforePrepare);
}

// JUCE's hosting code reads a plug-in's state of XML with JUCE's parser,
// which reads an instruction followed by text for ever: a preset holding
// such a state is handed over as the bounded reader read it, and one beyond
// the bounds is left out with a notice.
TEST_F (PluginHostModuleTest, AStateOfXmlReachesThePluginAsTheBoundedReaderReadIt)
{
    const qvtest::AlertRecorder alerts;
    auto module = make ("identity", {}, 0, qvtest::xmlAsHostState ("<VST3PluginState><?x?>t<IComponent>AAAA</IComponent></VST3PluginState>"));
    auto* probe = dynamic_cast<ProbePlugin*> (module->getPluginInstance());
    ASSERT_NE (probe, nullptr);
    // Read as JUCE's hosting code reads it, on a thread of its own: JUCE's
    // parser given the state as it was would not return.
    auto given = std::make_shared<juce::String>();
    const auto bytes = probe->stateBytes;
    ASSERT_TRUE (qvtest::finishesWithin (10000, [given, bytes] {
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize()))
            *given = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }));
    EXPECT_EQ (*given, "<VST3PluginState>t<IComponent>AAAA</IComponent></VST3PluginState>");
    EXPECT_TRUE (alerts.texts().empty());

    juce::String deep;
    for (int i = 0; i < 300; ++i)
        deep << "<a>";
    auto refused = make ("identity", {}, 0, qvtest::xmlAsHostState (deep));
    auto* fresh = dynamic_cast<ProbePlugin*> (refused->getPluginInstance());
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->stateBytes.getSize(), 0u) << "the plug-in starts from its defaults";
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_EQ (alerts.texts()[0], "The stored state of the plug-in identity could not be read: its elements nest deeper "
                                  "than 256 levels.\nIt starts from its own defaults.");
}

TEST_F (PluginHostModuleTest, MessagesBesidesTheOwnOnesOnlyMarkThePreset)
{
    auto module = make ("identity");
    const auto before = module->getStateTree().createCopy();
    const int changes = engine.getChangeCounter();
    EXPECT_TRUE (module->say ("fGainDB", 3.0, false));
    EXPECT_TRUE (module->say ("MODULE_FRIENDLY_NAME", "mine", false));
    EXPECT_EQ (engine.getChangeCounter(), changes + 2);
    EXPECT_TRUE (module->getStateTree().isEquivalentTo (before));

    EXPECT_TRUE (module->isEnabled());
    EXPECT_TRUE (module->say ("MODULE_ENABLE", 1, false));
    EXPECT_FALSE (module->isEnabled());
    EXPECT_TRUE (module->say ("module_enable", 1, false));
    EXPECT_TRUE (module->isEnabled());
}

TEST_F (PluginHostModuleTest, ReleaseAndEngineReprepare)
{
    auto module = make ("identity");
    auto log = probes.lastLog();
    module->releaseResources();
    EXPECT_EQ (log->releases, 1);
    // Released: not played until prepared again.
    Block block (16, 0.5f);
    module->say ("OUTPUTDB", -100.0, false);
    run (*module, block, 1);
    EXPECT_EQ (log->blocks, 0);
    EXPECT_EQ (block.left()[0], 0.5f);

    engine.setSampleRate (96000.0f);
    module->reset();
    EXPECT_EQ (log->prepares.back().first, 96000.0);
    run (*module, block, 1);
    EXPECT_EQ (log->blocks, 1);
    engine.setSampleRate (48000.0f);
}

TEST_F (PluginHostModuleTest, EditorIsGenericWithoutOneOfItsOwnAndGoesWithThePlugin)
{
    auto module = make ("identity");
    juce::Component::SafePointer<juce::Component> editor (module->getPluginEditor());
    ASSERT_NE (editor.getComponent(), nullptr);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.getComponent()), nullptr);
    EXPECT_EQ (editor->getName(), "Probe");
    module->say ("LOAD", "", false);
    EXPECT_EQ (editor.getComponent(), nullptr);
}

TEST_F (PluginHostModuleTest, PlayingAllocatesNothing)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    for (int preference : { 0, 1, 2 })
    {
        auto module = make ("scaled", {}, preference);
        Block block (512, 0.5f, 2);
        Block large (4000, 0.5f, 2);
        run (*module, block, 2); // the first block takes up the gains
        module->say ("INPUTDB", -3.0, false);
        module->say ("OUTPUTDB", 2.0, false);
        const qvtest::AllocationCount count;
        for (int b = 0; b < 20; ++b)
        {
            run (*module, block, 2);
            run (*module, block, 1);
        }
        run (*module, large, 2);
        EXPECT_EQ (qvtest::AllocationCount::allocations(), 0) << preference;
        EXPECT_EQ (qvtest::AllocationCount::frees(), 0) << preference;
    }
}
} // namespace
} // namespace module3rdparty_tests
