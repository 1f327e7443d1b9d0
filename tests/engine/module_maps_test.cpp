/*
 * Checks how a module routes parameter values between MIDI messages, host automation, named
 * messages and its circuits. Small helpers build the input: map entries as ValueTree nodes, a
 * module state that holds them, and a five-circuit network whose parameter maps give the names the
 * entries refer to. The tests then drive a module from one side and read the result from the
 * other, in a circuit's stored value, the probe's recorded calls or the engine's record of
 * deliveries. Names mapped by the netlist circuit wait in the engine's parameter thread, so those
 * tests call deliverQueuedMessages before they expect the circuit to change. The last tests cover
 * how maps are created, saved and range-checked, and how state properties and metadata behave.
 */
#include "tests/engine/modulefixture.h"

#include "engine/paramthread.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace module_maps_tests
{
namespace
{

using namespace moduletest;

namespace
{
// ValueTree copies share one underlying node, and a node can have only one parent. Pass freshly
// built entries here, not ones that already sit in another state.
juce::ValueTree stateWithMaps (std::initializer_list<juce::ValueTree> automation, std::initializer_list<juce::ValueTree> midi)
{
    juce::ValueTree state ("module");
    // Both map nodes are added even when a list is empty, so a test with only MIDI entries still
    // hands over an empty automation map.
    juce::ValueTree a ("automationmap"), m ("midimap");
    for (const auto& one : automation)
        a.appendChild (one, nullptr);
    for (const auto& one : midi)
        m.appendChild (one, nullptr);
    state.appendChild (a, nullptr);
    state.appendChild (m, nullptr);
    return state;
}

// Properties left out of the list stay absent from the node, so a test can leave out a tip range
// or a curve and see what the reader falls back on.
juce::ValueTree one (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree node ("one");
    for (const auto& [name, value] : properties)
        node.setProperty (name, value, nullptr);
    return node;
}

// Sets only the integer range, so it suits step targets; a continuous entry needs fMin and fMax
// and is built with one() directly.
juce::ValueTree cc (int controller, const char* parameter, int type, int iMin = 0, int iMax = 0)
{
    return one ({ { "bIsCC", 1 }, { "iWhichNoteOrCC", controller }, { "param_map", parameter }, { "iTargetType", type },
                  { "iMin", iMin }, { "iMax", iMax } });
}

// A network whose probe maps "Mode" to its iMode, whose source maps "Level"
// to fOffset, and whose "qvtest spice" maps "Drive" to fOffset.
juce::String mappedNetwork()
{
    // In a parametermap the attribute is the circuit's own field and its value is the name the
    // module answers to. The SUIDs are what the tests pass to findCircuit: 2 is the probe, 3 the
    // source and 4 the spice circuit. The nodes chain a to d from input to output. Changing a
    // number or a name here breaks the lookups below.
    return "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
           "<circuit stockname=\"qvtest probe\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/>"
           "<parametermap iMode=\"Mode\" iCab=\"ENFORCED_TRAILING_CAB_TYPE\"/></circuit>"
           "<circuit stockname=\"qvtest source\" SUID=\"3\"><nodemap In=\"b\" Out=\"c\"/><parametermap fOffset=\"Level\"/></circuit>"
           "<circuit stockname=\"qvtest spice\" SUID=\"4\"><nodemap In=\"c\" Out=\"d\"/><parametermap fOffset=\"Drive\"/></circuit>"
           "<circuit stockname=\"moduleoutput\" SUID=\"5\"><nodemap MODULEOUTPUT=\"d\"/></circuit></circuitnetwork>";
}

// A module whose view has a control for every parameter, as a test sets them.
class MappableModule : public jcModule
{
public:
    using jcModule::jcModule;
    // Keyed by the exact parameter name. It starts empty, so a mapping call made before a test
    // fills it finds no control.
    std::map<juce::String, qv::ControlBinding> controls;

protected:
    // Stands in for a panel lookup: a name missing from the map yields nullopt, which the module
    // must take as "no such control" and not as a binding with default ranges.
    std::optional<qv::ControlBinding> findControlBinding (const juce::String& parameter) override
    {
        const auto it = controls.find (parameter);
        if (it == controls.end())
            return std::nullopt;
        return it->second;
    }
};
} // namespace

TEST (AutomationEntry, NormaliseDenormaliseAndText)
{
    automationmapentry steps;
    steps.iTargetType = 1;
    steps.iMin = 1;
    steps.iMax = 3;
    // A step range is divided into iMax + 1 - iMin equal bins, here 3, so step 2 sits at (2 - 1) /
    // 3. The last step therefore normalises to 2/3, and only a value past the range reaches 1.
    EXPECT_FLOAT_EQ (steps.normalise (1), 0.0f);
    EXPECT_FLOAT_EQ (steps.normalise (2), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (steps.normalise (9), 1.0f); // limited
    steps.setNormalisedValue (0.5f);             // step 2: the bin's lower edge
    EXPECT_FLOAT_EQ (steps.value, 1.0f / 3.0f);
    EXPECT_EQ (steps.text, "Pos \"2\"");
    // The top of the range would compute as 1 + 3 = 4, one past the last step, so the result has
    // to be limited to iMax.
    EXPECT_EQ (steps.parameterValueFor (1.0), juce::var (3));

    automationmapentry level;
    level.param_map = "fLevel";
    level.fMin = -10.0f;
    level.fMax = 10.0f;
    // The tip range affects only the text. At 0.25 the entry shows 0 + 0.25 * 10 = 2.50, while the
    // parameter itself gets -10 + 0.25 * 20 = -5.
    level.fTipMin = 0.0f;
    level.fTipMax = 10.0f;
    EXPECT_FLOAT_EQ (level.normalise (5.0), 0.75f);
    level.setNormalisedValue (0.25f);
    EXPECT_EQ (level.text, "Pos 2.50");
    EXPECT_DOUBLE_EQ (static_cast<double> (level.parameterValueFor (0.25)), -5.0);

    automationmapentry enable;
    // The enable switch is recognised by its parameter name, with no target type set. Its
    // threshold is 0.5, and 0.5 itself counts as enabled.
    enable.param_map = "MODULE_ENABLE";
    enable.setNormalisedValue (0.4f);
    EXPECT_EQ (enable.text, "Disabled");
    enable.setNormalisedValue (0.5f);
    EXPECT_EQ (enable.text, "Enabled");

    // A curve of -1 means linear and returns the input unchanged. A positive curve c gives (exp(c
    // x) - 1) / (exp(c) - 1), which still maps 0 to 0 and 1 to 1.
    EXPECT_FLOAT_EQ (logTaper (0.3f, -1.0f), 0.3f);
    EXPECT_FLOAT_EQ (logTaper (0.5f, 2.0f), (float) ((std::exp (1.0) - 1.0) / (std::exp (2.0) - 1.0)));
}

// Controllers to integer steps exactly as floor((iMax + 1 - iMin) v/127 +
// iMin + 0.01) gives them, limited to iMax.
TEST_F (ModuleTest, ControllersToIntegerSteps)
{
    auto module = make (archive (mappedNetwork()), stateWithMaps ({}, { cc (20, "Mode", 1, 0, 3), cc (21, "Mode", 1, 1, 3) }));
    module->reset();
    auto& probe = dynamic_cast<qvtest::probe<float>&> (*module->findCircuit (2));

    struct Case
    {
        int controller, value, step;
    };
    // The values sit on both sides of the step edges. For 0..3, value 94 gives 4 * 94 / 127 + 0.01
    // = 2.97, so step 2, and 95 gives 3.002, so step 3; without the 0.01 it would be 2.992 and
    // stay at 2. For 1..3, value 42 gives 0.992 + 1.01 = 2.002, which also needs the 0.01. Value
    // 127 gives 4.01 in both ranges and is limited to 3.
    const Case cases[] = { { 20, 0, 0 },  { 20, 31, 0 }, { 20, 32, 1 }, { 20, 63, 1 }, { 20, 64, 2 },
                           { 20, 94, 2 }, { 20, 95, 3 }, { 20, 127, 3 }, { 21, 0, 1 }, { 21, 41, 1 },
                           { 21, 42, 2 }, { 21, 84, 2 }, { 21, 85, 3 }, { 21, 127, 3 } };
    // Only the first entry of the map handles a message: CC 21 needs its own
    // map, so the second half runs on a module with the 1..3 entry first.
    auto second = make (archive (mappedNetwork()), stateWithMaps ({}, { cc (21, "Mode", 1, 1, 3) }));
    second->reset();
    auto& probe2 = dynamic_cast<qvtest::probe<float>&> (*second->findCircuit (2));
    for (const auto& c : cases)
    {
        auto& m = c.controller == 20 ? *module : *second;
        auto& p = c.controller == 20 ? probe : probe2;
        // Sent on channel 3 although the entries name no channel, so a match depends on the
        // controller number alone.
        m.applyMidiMessage (juce::MidiMessage::controllerEvent (3, c.controller, c.value));
        // Calling back() on an empty container is undefined, so the test has to stop here if the
        // message never reached the probe.
        ASSERT_FALSE (p.calls.empty());
        EXPECT_EQ (p.calls.back().value, juce::var (c.step)) << "CC " << c.controller << " value " << c.value;
    }
    release (second);
    release (module);
}

TEST_F (ModuleTest, NotesTogglesTriggersAndThePitchWheel)
{
    // One entry for each kind of target: note 60 steps through 1..3, note 62 toggles, CC 64
    // triggers, and the pitch wheel is continuous with a curve. The last three share "Level", so
    // each check below starts from the value the one before it left.
    auto module = make (archive (mappedNetwork()),
                        stateWithMaps ({}, { one ({ { "bIsNote", 1 }, { "iWhichNoteOrCC", 60 }, { "param_map", "Mode" },
                                                    { "iTargetType", 1 }, { "iMin", 1 }, { "iMax", 3 } }),
                                             one ({ { "bIsNote", 1 }, { "iWhichNoteOrCC", 62 }, { "param_map", "Level" },
                                                    { "iTargetType", 3 } }),
                                             one ({ { "bIsCC", 1 }, { "iWhichNoteOrCC", 64 }, { "param_map", "Level" },
                                                    { "iTargetType", 2 } }),
                                             one ({ { "bIsPitchWheel", 1 }, { "param_map", "Level" }, { "iTargetType", 0 },
                                                    { "fMin", -1.0 }, { "fMax", 3.0 }, { "fLog", 2.0 } }) }));
    module->reset();
    auto& probe = dynamic_cast<qvtest::probe<float>&> (*module->findCircuit (2));
    auto& level = dynamic_cast<source<float>&> (*module->findCircuit (3));

    // Starts at the last step so that the first note-on has to wrap from 3 round to iMin, which is
    // 1 here and not 0.
    module->say ("Mode", 3, false);
    module->applyMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_EQ (probe.calls.back().value, juce::var (1)); // 3 steps on to 1
    module->applyMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_EQ (probe.calls.back().value, juce::var (2));
    // Compares the number of calls and not the value, since a message that sent the same step
    // again would leave the value equal.
    const auto before = probe.calls.size();
    module->applyMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0)); // velocity 0: not a note-on
    module->applyMidiMessage (juce::MidiMessage::noteOff (1, 60));
    EXPECT_EQ (probe.calls.size(), before);

    module->applyMidiMessage (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 1));
    EXPECT_EQ (level.getStoredValue ("fOffset"), juce::var (1)); // a toggle from 0
    module->applyMidiMessage (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 1));
    EXPECT_EQ (level.getStoredValue ("fOffset"), juce::var (0));
    module->applyMidiMessage (juce::MidiMessage::controllerEvent (1, 64, 3));
    EXPECT_EQ (level.getStoredValue ("fOffset"), juce::var (1)); // a trigger sends 1 whatever the value

    module->applyMidiMessage (juce::MidiMessage::pitchWheel (1, 12000));
    // The wheel is a 14-bit value, so full scale is 16383. Here p is about 0.732, the curve of 2
    // bends it to about 0.521, and the range -1..3 turns that into about 1.083.
    const double p = 12000.0 / 16383.0;
    const double expected = -1.0 + 4.0 * (std::exp (2.0 * p) - 1.0) / (std::exp (2.0) - 1.0);
    EXPECT_NEAR (static_cast<double> (level.getStoredValue ("fOffset")), expected, 1e-6);
    release (module);
}

// say: module messages first, then the circuits that map the name. A name a
// netlist circuit maps goes through the parameter thread, and the module
// answers the queued value until it is delivered.
TEST_F (ModuleTest, SayDispatchAndMessageValues)
{
    auto module = make (archive (mappedNetwork()));
    module->reset();
    auto& spice = dynamic_cast<source<float>&> (*module->findCircuit (4));

    // Module message names are matched without regard to case: the lower-case form reads the same
    // switch that the upper-case one changes below.
    EXPECT_EQ (module->getMessageValue ("module_enable"), juce::var (1));
    EXPECT_TRUE (module->say ("MODULE_ENABLE", 1, true)); // toggles whatever the value
    EXPECT_FALSE (module->isEnabled());
    module->say ("module_enable", 1);
    EXPECT_TRUE (module->isEnabled());

    module->say ("MODULE_FRIENDLY_NAME", "Lead", false);
    EXPECT_EQ (module->getMessageValue ("MODULE_FRIENDLY_NAME"), juce::var ("Lead"));
    // A known message with no value and an empty name both answer a void var, which a caller can
    // tell apart from a real 0.
    EXPECT_TRUE (module->getMessageValue ("MODULE_SPECIALIZED_VIEW").isVoid());
    EXPECT_TRUE (module->getMessageValue ("").isVoid());

    module->say ("ENFORCED_TRAILING_CAB_TYPE", 2, false);
    ASSERT_EQ (engine.getEnforcedCabTypes().size(), 1u);
    EXPECT_EQ (engine.getEnforcedCabTypes()[0].second, 2);
    // Asking is not enforcing.
    module->getMessageValue ("ENFORCED_TRAILING_CAB_TYPE");
    EXPECT_EQ (engine.getEnforcedCabTypes().size(), 1u);

    module->say ("Level", 0.25, false); // a digital circuit: at once
    EXPECT_EQ (module->getMessageValue ("Level"), juce::var (0.25));

    module->say ("Drive", 0.5, false);
    module->say ("Drive", 0.75, false); // replaces the queued value
    EXPECT_EQ (engine.getParamThread()->getQueuedCount(), 1);
    EXPECT_EQ (module->getMessageValue ("Drive"), juce::var (0.75));
    // The queued 0.75 is visible through the module only; the circuit keeps its old value until
    // the queue is delivered.
    EXPECT_TRUE (spice.getStoredValue ("fOffset") == juce::var (0.0));
    engine.deliverQueuedMessages();
    EXPECT_EQ (spice.getStoredValue ("fOffset"), juce::var (0.75));
    // The two say calls give one delivery, because the second replaced the first while it waited.
    EXPECT_EQ (engine.getDeliveries().size(), 1u);

    // Unmapped names reach nothing and still answer true; the state answers last.
    EXPECT_TRUE (module->say ("Nothing", 1, false));
    module->setStateProperty ("CHANNEL", 2);
    EXPECT_EQ (module->getMessageValue ("CHANNEL"), juce::var ("2"));

    // Reads leave the module as it was.
    const auto before = module->getParameterTree().toXmlString();
    for (const char* name : { "MODULE_ENABLE", "Level", "Drive", "CHANNEL", "ENFORCED_TRAILING_CAB_TYPE", "Missing" })
        module->getMessageValue (name);
    float value = 0.0f;
    EXPECT_FALSE (module->getAutomationValue (4, value));
    EXPECT_EQ (module->getParameterTree().toXmlString(), before);
    EXPECT_EQ (engine.getParamThread()->getQueuedCount(), 0);
    release (module);
}

// Host automation through the map: cached values refresh lazily, values
// within 0.001 are ignored, and while a posted change waits at the
// parameter thread further host values for it are dropped.
TEST_F (ModuleTest, HostAutomationThroughTheMap)
{
    auto module = make (archive (mappedNetwork()),
                        stateWithMaps ({ one ({ { "automation_type", 4 }, { "param_map", "Drive" }, { "iTargetType", 0 },
                                                { "fMin", 0.0 }, { "fMax", 2.0 } }),
                                         one ({ { "automation_type", 16 }, { "param_map", "Mode" }, { "iTargetType", 1 },
                                                { "iMin", 0 }, { "iMax", 3 } }),
                                         one ({ { "automation_type", 26 }, { "param_map", "MODULE_ENABLE" }, { "iTargetType", 0 },
                                                { "fMin", 0.0 }, { "fMax", 1.0 } }) },
                                       {}));
    module->reset();
    auto& spice = dynamic_cast<source<float>&> (*module->findCircuit (4));
    // Changes the circuit directly, past the module's map, so the entry's cached value is stale
    // and the next read has to refresh it: 0.5 in the range 0..2 is 0.25.
    module->findCircuit (4)->storeAndApplyParameter ("fOffset", 0.5, false, true);

    float value = -1.0f;
    ASSERT_TRUE (module->getAutomationValue (4, value));
    EXPECT_FLOAT_EQ (value, 0.25f);
    EXPECT_EQ (module->getAutomationMap()[0].text, "Pos 0.50");
    // False means that no entry has this type. A value that is ignored or dropped still returns
    // true, as the next calls show, so the result does not tell whether the parameter changed.
    EXPECT_FALSE (module->setAutomationValue (5, 0.3f)); // no entry of that type

    EXPECT_TRUE (module->setAutomationValue (4, 0.2505f)); // within 0.001: ignored
    EXPECT_EQ (engine.getParamThread()->getQueuedCount(), 0);

    EXPECT_TRUE (module->setAutomationValue (4, 0.5f));
    EXPECT_EQ (module->getMessageValue ("Drive"), juce::var (1.0));
    EXPECT_TRUE (module->setAutomationValue (4, 0.75f)); // the 0.5 still waits: dropped
    // The dropped 0.75 would have read as 1.5. Once the queue is delivered the same host value is
    // accepted, which shows that the drop lasts only while a change waits.
    EXPECT_EQ (module->getMessageValue ("Drive"), juce::var (1.0));
    engine.deliverQueuedMessages();
    EXPECT_EQ (spice.getStoredValue ("fOffset"), juce::var (1.0));
    EXPECT_TRUE (module->setAutomationValue (4, 0.75f));
    engine.deliverQueuedMessages();
    EXPECT_EQ (spice.getStoredValue ("fOffset"), juce::var (1.5));

    // 0.8 falls in the last of four bins: floor(0.8 * 4) = 3.
    EXPECT_TRUE (module->setAutomationValue (16, 0.8f));
    engine.deliverQueuedMessages();
    auto& probe = dynamic_cast<qvtest::probe<float>&> (*module->findCircuit (2));
    EXPECT_EQ (probe.getStoredValue ("iMode"), juce::var (3));

    // The enable switch acts at once, with no delivery between the call and the check, unlike the
    // queued parameters above.
    EXPECT_TRUE (module->setAutomationValue (26, 0.2f));
    EXPECT_FALSE (module->isEnabled());
    EXPECT_TRUE (module->setAutomationValue (26, 0.9f));
    EXPECT_TRUE (module->isEnabled());

    // The read then answers 0.1 itself and not 0.75, the position of the 1.5 that the circuit was
    // last given.
    module->setAutomationDisplayValue (4, 0.1f);
    ASSERT_TRUE (module->getAutomationValue (4, value));
    EXPECT_FLOAT_EQ (value, 0.1f);
    release (module);
}

// Adding a mapping copies ranges, curve and target type from the control that shows the parameter.
// The caller supplies only the name, the automation type or MIDI message, and a current value.
TEST_F (ModuleTest, MappingsComeFromTheViewsControls)
{
    auto* a = archive (mappedNetwork());
    // This module is a local and not made by the fixture's make(), so the test registers it with
    // the engine itself and has to remove it again before it goes out of scope.
    MappableModule module (&engine, a, {}, {}, plainUuid, 0, 0, false);
    engine.addModule (&module);
    module.reset();

    module.addAutomationMapping ("Level", 4, 0.5); // no control: nothing
    EXPECT_EQ (module.getAutomationType ("Level"), -1);

    qv::ControlBinding knob;
    knob.targetType = 0;
    knob.fMin = 0.0;
    knob.fMax = 2.0;
    knob.fTipMin = knob.fTipMax = 5.0; // equal tips: the range is shown
    knob.fLog = 3.0;
    module.controls["Level"] = knob;
    qv::ControlBinding selector;
    selector.targetType = 1;
    selector.iMin = 0;
    selector.iMax = 3;
    module.controls["Mode"] = selector;
    qv::ControlBinding meter;
    meter.displayOnly = true;
    meter.targetType = 0;
    module.controls["Meter"] = meter;
    module.controls["MODULE_ENABLE"] = {};

    module.addAutomationMapping ("Level", 4, 0.5);
    module.addAutomationMapping ("Mode", 16, 2);
    module.addAutomationMapping ("Meter", 17, 0);
    module.addAutomationMapping ("MODULE_ENABLE", 26, 0);
    module.addAutomationMapping ("Level", 5, 1.0); // replaces the first
    // Mapping "Level" a second time removes its old entry and appends the new one. The order is
    // therefore Mode, Meter, MODULE_ENABLE, Level, with four entries from five calls.
    const auto map = module.getAutomationMap();
    ASSERT_EQ (map.size(), 4u);
    EXPECT_EQ (map[3].param_map, "Level");
    EXPECT_EQ (map[3].automation_type, 5);
    EXPECT_EQ (map[3].fTipMax, 2.0f);
    EXPECT_EQ (map[3].fLog, 3.0f);
    // 1.0 in 0..2 is stored as the plain fraction 0.5. The curve of 3 is kept in the entry but
    // does not bend this value.
    EXPECT_FLOAT_EQ (map[3].value, 0.5f);
    EXPECT_FLOAT_EQ (map[0].value, 0.5f); // step 2 of 0..3
    // The meter was bound with target type 0; its displayOnly flag turns that into type 4 in the
    // entry.
    EXPECT_EQ (map[1].iTargetType, 4);
    // Reads 1 although 0 was passed in when the mapping was added; the module has not been
    // disabled in this test.
    EXPECT_FLOAT_EQ (map[2].value, 1.0f);

    // Only the kind of message and its number are taken from the example message. The controller
    // value 0 does not stop the mapping from being made.
    module.addMidiMapping ("Mode", juce::MidiMessage::controllerEvent (1, 20, 0));
    module.addMidiMapping ("Level", juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90));
    ASSERT_EQ (module.getMidiMap().size(), 2u);
    EXPECT_TRUE (module.getMidiMap()[0].bIsCC);
    EXPECT_EQ (module.getMidiMap()[0].iMax, 3);
    EXPECT_TRUE (module.getMidiMap()[1].bIsNote);
    EXPECT_EQ (module.getMidiMap()[1].iWhichNoteOrCC, 64);
    module.removeMidiMapping ("Mode");
    module.removeAutomationMapping ("Meter");
    EXPECT_EQ (module.getMidiMap().size(), 1u);
    EXPECT_EQ (module.getAutomationType ("Meter"), -1);

    // Saved and read back.
    auto copy = make (archive (mappedNetwork()), module.getParameterTree());
    EXPECT_EQ (copy->getAutomationMap().size(), 3u);
    EXPECT_EQ (copy->getMidiMap().size(), 1u);
    release (copy);
    engine.removeModule (&module);
}

// Every range a stored map holds is checked as it is read against the
// control it drives in the module's panel: one that is no finite number,
// runs backwards or reaches past the control's ends takes the control's own
// (its tip range and curve too), a map of a parameter no control shows
// keeps a usable range and is left out with an unusable one, and the player
// is told once which maps of which module. Before, the ranges were taken as
// stored: NaN reached the host and a controller set the knob to NaN.
TEST_F (ModuleTest, StoredMapRangesAreCheckedAgainstTheirControls)
{
    // The panel shows Level and Mode but not Drive, which gives the cases below a parameter with
    // no control to check against. The tip range 0..100 differs from the value range 0..10, so a
    // result shows which of the two was taken.
    const auto panel = "<panel><knob MapName=\"Level\" fMin=\"0\" fMax=\"10\" fTipMin=\"0\" fTipMax=\"100\"/>"
                       "<selector MapName=\"Mode\" iMin=\"0\" iMax=\"3\"/></panel>";
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        int cc;
        const char* parameter;
        std::vector<std::pair<const char*, juce::var>> stored;
        double lo, hi, tipLo, tipHi, curve; // continuous maps
        int stepLo, stepHi;                 // steps
        bool present;
    };
    // Case 4 starts below the control's 0, so the whole range is replaced although its upper end
    // fits. Case 5 lies inside and keeps 2..8, its curve of 3 and, with no stored tips, a tip
    // range equal to its own range. In case 6 only the curve is unusable: it becomes -1 while the
    // tips stay 0..10 and do not take the control's 0..100. Cases 11 and 12 have no control, so
    // the NaN range is left out and -1..3 is kept.
    const std::vector<Case> cases = {
        { 1, "Level", { { "fMin", nan }, { "fMax", nan } }, 0, 10, 0, 100, -1, 0, 0, true },
        { 2, "Level", { { "fMin", -1.0e308 }, { "fMax", 1.0e308 } }, 0, 10, 0, 100, -1, 0, 0, true },
        { 3, "Level", { { "fMin", 8.0 }, { "fMax", 2.0 } }, 0, 10, 0, 100, -1, 0, 0, true },
        { 4, "Level", { { "fMin", -5.0 }, { "fMax", 10.0 } }, 0, 10, 0, 100, -1, 0, 0, true },
        { 5, "Level", { { "fMin", 2.0 }, { "fMax", 8.0 }, { "fLog", 3.0 } }, 2, 8, 2, 8, 3, 0, 0, true },
        { 6, "Level", { { "fMin", 0.0 }, { "fMax", 10.0 }, { "fLog", nan } }, 0, 10, 0, 10, -1, 0, 0, true },
        { 7, "Level", { { "fMin", 0.0 }, { "fMax", 10.0 }, { "fTipMin", -inf }, { "fTipMax", 5.0 } }, 0, 10, 0, 100, -1, 0, 0, true },
        { 8, "Mode", { { "iTargetType", 1 }, { "iMin", nan }, { "iMax", 2 } }, 0, 0, 0, 0, 0, 0, 3, true },
        { 9, "Mode", { { "iTargetType", 1 }, { "iMin", 3 }, { "iMax", 1 } }, 0, 0, 0, 0, 0, 0, 3, true },
        { 10, "Mode", { { "iTargetType", 1 }, { "iMin", 1 }, { "iMax", 2 } }, 0, 0, 0, 0, 0, 1, 2, true },
        { 11, "Drive", { { "fMin", nan }, { "fMax", 1.0 } }, 0, 0, 0, 0, 0, 0, 0, false },
        { 12, "Drive", { { "fMin", -1.0 }, { "fMax", 3.0 } }, -1, 3, -1, 3, -1, 0, 0, true },
    };
    juce::ValueTree state ("module"), automation ("automationmap"), midi ("midimap");
    for (const auto& c : cases)
    {
        // Type 0 is only the starting value; the step cases overwrite it with their own
        // iTargetType in the loop below.
        auto entry = one ({ { "bIsCC", 1 }, { "iWhichNoteOrCC", c.cc }, { "param_map", c.parameter }, { "iTargetType", 0 } });
        for (const auto& [name, value] : c.stored)
            entry.setProperty (name, value, nullptr);
        midi.appendChild (entry, nullptr);
    }
    automation.appendChild (one ({ { "automation_type", 4 }, { "param_map", "Level" }, { "iTargetType", 0 },
                                   { "fMin", nan }, { "fMax", 1.0e308 } }),
                            nullptr);
    // No panel control shows the enable switch, yet its range is still bounded: the upper end must
    // come back as 1.
    automation.appendChild (one ({ { "automation_type", 26 }, { "param_map", "MODULE_ENABLE" }, { "iTargetType", 0 },
                                   { "fMin", 0.0 }, { "fMax", 1.0e308 } }),
                            nullptr);
    state.appendChild (automation, nullptr);
    state.appendChild (midi, nullptr);
    auto module = make (archive (mappedNetwork(), {}, {}, { { "gui_pedal.xml", bytesOf (juce::String (panel)) } }), state);
    module->reset();

    const auto map = module->getMidiMap();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cc);
        // Looks entries up by controller number, which is unique in the table, because a left-out
        // entry shifts the positions of those after it.
        const auto found = std::find_if (map.begin(), map.end(), [&] (const auto& e) { return e.iWhichNoteOrCC == c.cc; });
        ASSERT_EQ (found != map.end(), c.present);
        if (! c.present)
            continue;
        // Step entries are checked by their integer range only; the zeros in their continuous
        // columns are fillers and are not compared.
        if (found->iTargetType == qv::targetSteps)
        {
            EXPECT_EQ (found->iMin, c.stepLo);
            EXPECT_EQ (found->iMax, c.stepHi);
            continue;
        }
        // The table holds doubles and the entry holds floats, so the expected number is narrowed
        // first to make an exact comparison possible.
        EXPECT_EQ (found->fMin, (float) c.lo);
        EXPECT_EQ (found->fMax, (float) c.hi);
        EXPECT_EQ (found->fTipMin, (float) c.tipLo);
        EXPECT_EQ (found->fTipMax, (float) c.tipHi);
        EXPECT_EQ (found->fLog, (float) c.curve);
    }
    const auto automationMap = module->getAutomationMap();
    ASSERT_EQ (automationMap.size(), 2u);
    EXPECT_EQ (automationMap[0].fMin, 0.0f);
    EXPECT_EQ (automationMap[0].fMax, 10.0f);
    EXPECT_EQ (automationMap[1].fMax, 1.0f);

    // All the replaced and left-out maps must share one notification. It names MIDI entries by
    // controller number and automation entries by their host parameter name, each with the mapped
    // parameter.
    ASSERT_EQ (engine.getNotifications().size(), 1) << engine.getNotifications().joinIntoString ("\n");
    const auto notice = engine.getNotifications()[0];
    for (const char* named : { "Test Module", "MIDI CC 1 (Level)", "MIDI CC 9 (Mode)", "\"Volume\" (Level)",
                               "\"Enable 1\" (MODULE_ENABLE)", "left out: MIDI CC 11 (Drive)" })
        EXPECT_TRUE (notice.contains (named)) << named << "\n" << notice;
    // Maps that kept their stored range must not be mentioned. The space after the number keeps it
    // from matching the start of a longer one.
    for (const char* kept : { "CC 5 ", "CC 10 ", "CC 12 " })
        EXPECT_FALSE (notice.contains (kept)) << kept << "\n" << notice;

    // What the maps now hand the knob and the host is a number inside the
    // control's range.
    auto& level = dynamic_cast<source<float>&> (*module->findCircuit (3));
    // CC 2 was stored as -1e308..1e308 and now runs over 0..10, so value 100 gives about 7.874.
    // Host automation type 4 reads the same knob back over its own repaired range, as 7.874 / 10,
    // or 100 / 127.
    module->applyMidiMessage (juce::MidiMessage::controllerEvent (1, 2, 100));
    EXPECT_NEAR (static_cast<double> (level.getStoredValue ("fOffset")), 10.0 * 100.0 / 127.0, 1e-5);
    float value = -1.0f;
    ASSERT_TRUE (module->getAutomationValue (4, value));
    EXPECT_NEAR (value, 100.0f / 127.0f, 1e-5f);
    release (module);
}

TEST_F (ModuleTest, StatePropertiesMetaAndCircuitAccess)
{
    auto module = make (archive (mappedNetwork()));
    // Properties that start with cb_ in either case name customisation images. The same file under
    // two properties is listed once, and fShiftX is not an image at all.
    module->setStateProperty ("cb_gui_pedal.xml", "knob.png");
    module->setStateProperty ("CB_back", "knob.png");
    module->setStateProperty ("cb_x", "plate.png");
    module->setStateProperty ("fShiftX", 3);
    juce::StringArray images;
    module->getCustomizationImages (images);
    EXPECT_EQ (images, juce::StringArray ({ "knob.png", "plate.png" }));
    module->removeStatePropertiesMatching ("CB_*");
    // The array still holds two names from the first call, so an empty result also shows that the
    // method clears it before filling it.
    module->getCustomizationImages (images);
    EXPECT_TRUE (images.isEmpty());
    EXPECT_EQ (module->getStateTree()["fShiftX"].toString(), "3");

    module->setModuleMeta ("SpeakerImpedanceGen2", 8.0);
    // Offering the same name again replaces the value, and requesting a name twice keeps one
    // request. After delivery there is one change message, carrying the last value 16, followed by
    // one request message.
    module->setModuleMeta ("SpeakerImpedanceGen2", 16.0);
    EXPECT_EQ (module->getOfferedMeta ("SpeakerImpedanceGen2"), juce::var (16.0));
    module->addRequestedMeta ("SpeakerImpedanceGen2");
    module->addRequestedMeta ("SpeakerImpedanceGen2");
    EXPECT_EQ (module->getRequestedMeta().size(), 1);
    module->requestModuleMeta();
    engine.deliverQueuedMessages();
    ASSERT_EQ (engine.getDeliveries().size(), 2u);
    EXPECT_EQ (engine.getDeliveries()[0].name, "modulemetachanged");
    EXPECT_EQ (engine.getDeliveries()[0].value, juce::var (16.0));
    EXPECT_EQ (engine.getDeliveries()[1].name, "modulemetarequest");

    // Circuits 3 and 4 both store fOffset. Sending stops at the first of them, so circuit 4 keeps
    // 0, and a query is answered by that same first circuit.
    module->sendToCircuits ("fOffset", 0.125); // the first circuit that stores it
    EXPECT_EQ (module->findCircuit (3)->getStoredValue ("fOffset"), juce::var (0.125));
    EXPECT_EQ (module->findCircuit (4)->getStoredValue ("fOffset"), juce::var (0.0));
    EXPECT_EQ (module->queryCircuits ("fOffset"), juce::var (0.125));
    EXPECT_TRUE (module->queryCircuits ("none").isVoid());
    // Unlike sendToCircuits, this also reaches circuit 4, which the record of applied values
    // shows.
    module->setCircuitParameter ("fOffset", 0.0625);
    EXPECT_TRUE (dynamic_cast<source<float>&> (*module->findCircuit (4)).applied.contains ("fOffset=0.0625"));
    release (module);
}
} // namespace
} // namespace module_maps_tests
