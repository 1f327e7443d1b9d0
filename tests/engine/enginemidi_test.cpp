// MIDI from the audio thread and host automation: program changes load from
// the current bank, controllers reach the MIDI maps of the active modules,
// MIDI learn captures, automation gestures block host values, and values
// from the audio thread arrive through the parameter thread.

#include "tests/engine/enginefixture.h"
#include "tests/support/qvtestfiles.h"

#include "engine/presetstream.h"

#include <chrono>
#include <functional>
#include <thread>

namespace enginemidi_tests
{
namespace
{

using namespace enginetest;

namespace
{
using qvtest::waitFor;

// An offset module's state whose maps drive fOffset over 0..0.5: controller
// 20 and automation type 4.
juce::ValueTree mappedOffsetState()
{
    juce::ValueTree state ("module"), automation ("automationmap"), midi ("midimap");
    automation.appendChild (mapEntry ({ { "automation_type", 4 }, { "param_map", "fOffset" }, { "iTargetType", 0 },
                                     { "fMin", 0.0 }, { "fMax", 0.5 } }),
                            nullptr);
    midi.appendChild (mapEntry ({ { "bIsCC", 1 }, { "iWhichNoteOrCC", 20 }, { "param_map", "fOffset" }, { "iTargetType", 0 },
                               { "fMin", 0.0 }, { "fMax", 0.5 } }),
                      nullptr);
    state.appendChild (automation, nullptr);
    state.appendChild (midi, nullptr);
    return state;
}

// The offset the circuit plays: what its setParameter applied, not a value
// still waiting in the queue, nor the stored value, which shows before the
// parameter thread hands it to the circuit.
double offsetOf (jcModule* m)
{
    return static_cast<double> (dynamic_cast<moduletest::source<float>&> (*m->findCircuit (2)).offsetNow());
}

juce::MidiBuffer bufferOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer b;
    int at = 0;
    for (const auto& m : messages)
        b.addEvent (m, at++);
    return b;
}
} // namespace

class EngineMidi : public EngineTest
{
protected:
    jcModule* addMapped (int chain, int subChain)
    {
        auto* m = engine->insertModule (offsetUuid, chain, subChain, {}, mappedOffsetState(), {}, -1, false, false);
        EXPECT_NE (m, nullptr);
        return m;
    }

    // A bank of seven presets "p0".."p6", each one gain module in chain A,
    // made current.
    void makeBank()
    {
        auto& bank = store.banks["bank"];
        bank.name = "Bank";
        for (int i = 0; i < 7; ++i)
        {
            juce::ValueTree settings ("preset"), module ("module");
            settings.setProperty ("version", 402, nullptr);
            module.setProperty ("iChain", 0, nullptr);
            module.setProperty ("iSubChain", 0, nullptr);
            juce::MemoryOutputStream out;
            qv::writePresetRecord (out, settings, {}, qv::kGlobalSettingsRecordUuid);
            qv::writePresetRecord (out, module, {}, juce::Uuid (gainUuid).toString());
            bank.presets.push_back ({ "p" + juce::String (i), "Preset " + juce::String (i), out.getMemoryBlock() });
        }
        engine->setGlobalSetting ("bank_uuid", "bank", true, true);
    }

    juce::String currentPreset() { return engine->getPresetIds().second; }
};

TEST_F (EngineMidi, ProgramChangesLoadFromTheCurrentBankOnAnyChannel)
{
    makeBank();
    for (auto [channel, program] : { std::pair { 1, 5 }, std::pair { 16, 2 }, std::pair { 7, 6 } })
    {
        engine->receiveMidi (bufferOf ({ juce::MidiMessage::programChange (channel, program) }));
        const auto expected = "p" + juce::String (program);
        EXPECT_TRUE (waitFor ([&] { return currentPreset() == expected && engine->getNumModules (0, 0) == 1; }))
            << channel << " " << program;
    }
    // A program past the bank's end loads its first preset.
    engine->receiveMidi (bufferOf ({ juce::MidiMessage::programChange (1, 40) }));
    EXPECT_TRUE (waitFor ([&] { return currentPreset() == "p0"; }));
}

TEST_F (EngineMidi, ControllersReachOnlyTheEnabledSubChains)
{
    auto* stomp = addMapped (0, qv::kStomps);
    auto* amp = addMapped (0, qv::kAmps);
    auto* chainB = addMapped (1, qv::kEffects);
    engine->setGlobalSetting ("bEnableAmpsA", 0, true, true);

    engine->receiveMidi (bufferOf ({ juce::MidiMessage::controllerEvent (3, 21, 127),
                                     juce::MidiMessage::controllerEvent (3, 20, 127) }));
    EXPECT_TRUE (waitFor ([&] { return offsetOf (stomp) == 0.5 && offsetOf (chainB) == 0.5; }));
    settleParamThread();
    EXPECT_EQ (offsetOf (amp), 0.0);

    // Played, the disabled sub-chain is skipped too.
    auto x = constant (64, 0.1f);
    run (x, nullptr);
    EXPECT_NEAR (x[63], 0.5f * (0.1f + 0.5f) + 0.5f * (0.1f + 0.5f), 1e-6f);
}

// Without a current bank a program change loads nothing and says why,
// rather than that a file was not found.
TEST_F (EngineMidi, AProgramChangeWithoutACurrentBankSaysThereIsNone)
{
    makeBank();
    engine->setGlobalSetting ("bank_uuid", "", true, true);
    auto* m = addMapped (0, qv::kStomps);
    const int notesBefore = notesSoFar().size();
    engine->receiveMidi (bufferOf ({ juce::MidiMessage::programChange (1, 3) }));
    ASSERT_TRUE (waitFor ([&] { return notesSoFar().size() > notesBefore; }));
    EXPECT_EQ (notesSoFar()[notesBefore], "MIDI program change 3: there is no current bank. Load a preset from a bank "
                                          "first; program changes then choose among that bank's presets.");
    settleParamThread();
    EXPECT_EQ (notesSoFar().size(), notesBefore + 1);
    EXPECT_EQ (currentPreset(), "");
    EXPECT_TRUE (engine->containsModule (m));
}

// Learning: a program change neither loads nor is captured; the first
// controller is captured and nothing reaches the maps.
TEST_F (EngineMidi, MidiLearnCapturesTheFirstControllerOnly)
{
    makeBank();
    auto* m = addMapped (0, qv::kStomps);
    engine->midiLearnActive = true;

    engine->receiveMidi (bufferOf ({ juce::MidiMessage::programChange (1, 5) }));
    settleParamThread();
    EXPECT_FALSE (engine->midiLearnCaptured.load());
    EXPECT_EQ (currentPreset(), "");
    EXPECT_TRUE (engine->containsModule (m));

    engine->receiveMidi (bufferOf ({ juce::MidiMessage::programChange (1, 5), juce::MidiMessage::controllerEvent (2, 20, 100),
                                     juce::MidiMessage::controllerEvent (2, 21, 10) }));
    ASSERT_TRUE (engine->midiLearnCaptured.load());
    engine->receiveMidi (bufferOf ({ juce::MidiMessage::controllerEvent (4, 30, 1) }));
    const auto learned = engine->getMidiLearnMessage();
    EXPECT_TRUE (learned.isController());
    EXPECT_EQ (learned.getChannel(), 2);
    EXPECT_EQ (learned.getControllerNumber(), 20);
    EXPECT_EQ (learned.getControllerValue(), 100);
    settleParamThread();
    EXPECT_EQ (currentPreset(), "");
    EXPECT_EQ (offsetOf (m), 0.0);

    // Learning over, controllers reach the maps again.
    engine->midiLearnActive = false;
    engine->midiLearnCaptured = false;
    engine->receiveMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 20, 127) }));
    EXPECT_TRUE (waitFor ([&] { return offsetOf (m) == 0.5; }));
}

TEST_F (EngineMidi, AutomationThroughTheModulesMaps)
{
    auto* m = addMapped (0, qv::kStomps);
    EXPECT_EQ (engine->getAutomationValue (5), 0.0f);
    EXPECT_EQ (engine->getAutomationValue (-1), 0.0f);
    EXPECT_EQ (engine->getAutomationValue (qv::kMaxAutomationTypes), 0.0f);
    EXPECT_FLOAT_EQ (engine->getAutomationValue (4), 0.0f);

    // While the engine itself changes the parameter, host values are ignored.
    engine->beginAutomationGesture (4);
    engine->setAutomationValue (4, 0.5f);
    settleParamThread();
    EXPECT_EQ (offsetOf (m), 0.0);
    engine->endAutomationGesture (4);
    EXPECT_EQ (host.gestures, (juce::StringArray { "begin 4", "end 4" }));

    engine->setAutomationValue (4, 0.5f);
    EXPECT_TRUE (waitFor ([&] { return offsetOf (m) == 0.25; }));
    EXPECT_FLOAT_EQ (engine->getAutomationValue (4), 0.5f);

    // From the audio thread (the one that runs the blocks) the value is
    // handed to the parameter thread.
    auto x = constant (64, 0.1f);
    run (x, nullptr);
    EXPECT_NEAR (x[63], 0.35f, 1e-6f);
    engine->setAutomationValue (4, 1.0f);
    EXPECT_TRUE (waitFor ([&] { return offsetOf (m) == 0.5; }));
    auto y = constant (64, 0.1f);
    run (y, nullptr);
    EXPECT_NEAR (y[63], 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ (engine->getAutomationValue (4), 1.0f);
}

// Three posts for one module and name before the queue runs: one delivery,
// of the last value.
TEST_F (EngineMidi, RepeatedPostsCollapseIntoTheLastValue)
{
    auto* m = add (offsetUuid, 0, 0);
    auto& circuit = dynamic_cast<moduletest::source<float>&> (*m->findCircuit (2));
    jParamThread queue (*engine); // not started: the test runs its queue
    for (double v : { 0.1, 0.2, 0.3 })
        queue.postMessage (m, "fOffset", v, false);
    EXPECT_EQ (queue.getQueuedCount(), 1);
    circuit.applied.clear();
    queue.deliverQueuedMessages();
    EXPECT_EQ (circuit.applied.joinIntoString (","), "fOffset=0.3");
    EXPECT_FLOAT_EQ (offsetOf (m), 0.3);

    // A message for a module that left the engine is dropped.
    queue.postMessage (m, "fOffset", 0.4, false);
    engine->deleteModule (m, false);
    queue.deliverQueuedMessages();
    EXPECT_EQ (queue.getQueuedCount(), 0);
}
} // namespace
} // namespace enginemidi_tests
