/*
 * Tests what a circuit can ask of its surroundings: the module that holds it, the engine and
 * editor behind that module, the module GUI and an attached schematic panel. The fakes record
 * incoming calls as strings, structs or pointers, and the Services fixture wires them to one
 * module, so a test calls a service on a probe circuit and then compares the record at the far
 * end. The editor is reached through the engine, so clearing engine.editor cuts it off alone.
 * Other tests drive the sweep and playback generator of an output pin, panel creation, circuit
 * watches and stored values shared between threads. Panel commands and watch callbacks arrive
 * through the message queue, which therefore has to run before they are checked.
 */
#include "circuits/framework/circuitlifetime.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/panelfactory.h"
#include "circuits/framework/moduleservices.h"
#include "tests/support/testcircuits.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <limits>
#include <thread>
#include <memory>
#include <vector>

namespace services_tests
{
namespace
{

namespace
{
using Probe = qvtest::probe<float>;

// One editor update, with its fields in the order FakeEditor::updateProgress fills them by
// aggregate initialisation. Reordering the members would silently swap the three numbers.
struct ProgressCall
{
    juce::String kind, key, status;
    double value, first, second;
    juce::String detail;
};

// Records what reaches the editor. The circuit pointer is kept apart from the text so that a test
// can check the sender by identity.
class FakeEditor final : public jcEditorServices
{
public:
    void beginProgress (II_circuit* circuit, const juce::String& key, const juce::String& title,
                        const juce::String& header, const juce::String& b1, const juce::String& b2,
                        const juce::String& b3) override
    {
        // All texts go into one string, so a single comparison also catches swapped or missing
        // buttons. Unused buttons leave their separators behind, as in "ask|Title|Sure?|Yes|No|".
        begun.add (key + "|" + title + "|" + header + "|" + b1 + "|" + b2 + "|" + b3);
        lastCircuit = circuit;
    }
    void updateProgress (const juce::String& key, const juce::String& status, double value, double first,
                         double second, const juce::String& detail) override
    {
        updates.push_back ({ "update", key, status, value, first, second, detail });
    }
    void postRTGUIMessage (II_circuit* circuit, const juce::String& name, const juce::String& value) override
    {
        messages.add (name + "=" + value);
        lastCircuit = circuit;
    }

    juce::StringArray begun, messages;
    std::vector<ProgressCall> updates;
    II_circuit* lastCircuit = nullptr;
};

// Engine double that answers just the setting "known" and keeps the rest of its traffic for
// inspection. Its editor pointer is not owned and may be null, which is how a test takes the
// editor away.
class FakeEngine final : public jcEngineServices
{
public:
    juce::var getGlobalSetting (const juce::String& name) override { return name == "known" ? juce::var (7) : juce::var(); }
    bool setGlobalSetting (const juce::String& name, const juce::var& value, bool apply, bool notify) override
    {
        // Each flag adds a word when it is set, so the text shows the flags as well as the value:
        // "bLowLatency=1 apply notify".
        settings.add (name + "=" + value.toString() + (apply ? " apply" : "") + (notify ? " notify" : ""));
        return true;
    }
    void addToSamplePump (jcModuleServices* module) override { pump.push_back (module); }
    void removeFromSamplePump (jcModuleServices* module) override
    {
        // Takes out all entries for the module, so a module added twice would still leave the pump
        // empty after one removal.
        pump.erase (std::remove (pump.begin(), pump.end(), module), pump.end());
    }
    void setCaptureModule (jcModuleServices* module) override
    {
        capture = module;
        // Counted separately because a release passes null, which the pointer alone could not tell
        // from no call at all.
        ++captureCalls;
    }
    bool saveModulePreset (jcModuleServices* module, const juce::File& file) override
    {
        savedBy = module;
        saved = file;
        // Writes a real file, so the preset test can check the path on disk. The result is false
        // when the file cannot be written.
        return file.replaceWithText ("preset");
    }
    juce::AudioFormatManager* getAudioFormatManager() override { return &formats; }
    juce::String getSharedDataFolder() override { return sharedFolder; }
    jcEditorServices* getEditor() override { return editor; }

    juce::StringArray settings;
    std::vector<jcModuleServices*> pump;
    jcModuleServices* capture = nullptr;
    int captureCalls = 0;
    jcModuleServices* savedBy = nullptr;
    juce::File saved;
    juce::AudioFormatManager formats;
    juce::String sharedFolder;
    jcEditorServices* editor = nullptr;
};

class FakeModuleGui final : public jcModuleGuiServices
{
public:
    void customizeBackgroundImage (bool allViews, bool rebuild) override { record ("background", allViews, rebuild); }
    void customizeKnobImages (bool allViews, bool rebuild) override { record ("knobs", allViews, rebuild); }
    void customizeBackImage (bool allViews, bool rebuild) override { record ("back", allViews, rebuild); }

    // Shared by the three overrides. A cleared flag shows as "one" or as a missing "rebuild".
    void record (const char* what, bool allViews, bool rebuild)
    {
        calls.add (juce::String (what) + (allViews ? " all" : " one") + (rebuild ? " rebuild" : ""));
    }
    juce::StringArray calls;
};

// Stands in for a circuit's open schematic panel.
class RecordingPanel final : public juce::Component
{
public:
    void handleCommandMessage (int command) override { commands.push_back (command); }
    std::vector<int> commands;
};

// Fixture with a module already connected to engine, GUI and editor. Tests that need a module
// lacking these build their own.
class Services : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before addCircuit, which asks for the "qvtest" circuits by name.
        qvtest::registerTestCircuits();
        module.setEngine (&engine);
        module.setModuleGui (&gui);
        engine.editor = &editor;
    }

    // Adds a probe under the given id and returns it as its concrete type, which gives tests
    // access to probe members such as resets. A second circuit in the same module gets its own id.
    Probe& addProbe (int suid = 1)
    {
        auto* circuit = dynamic_cast<Probe*> (module.addCircuit ("qvtest probe", suid));
        EXPECT_NE (circuit, nullptr);
        return *circuit;
    }

    // The order of these members matters: they are destroyed in reverse, so the module goes first,
    // while the engine, GUI and editor it points to still exist.
    FakeEditor editor;
    FakeEngine engine;
    FakeModuleGui gui;
    qv::NetrunModule module { "services" };
};

// Every service of a circuit with the given module answers nothing.
void expectSilent (II_circuit& c)
{
    // Calls without a result are covered by returning normally; those with a result must give the
    // empty answer: null, void or false.
    c.requestModulePrepare();
    c.refreshPanel();
    EXPECT_EQ (c.getEditorComponent(), nullptr);
    c.setModuleProperty ("MODULE_ENABLE", 0, true, true);
    c.setModuleProperty ("gain", 1, true, false);
    EXPECT_TRUE (c.getModuleProperty ("MODULE_ENABLE").isVoid());
    EXPECT_TRUE (c.getGlobalSetting ("known").isVoid());
    c.setGlobalSetting ("known", 1);
    c.startFreeRunning();
    c.stopFreeRunning();
    c.setCaptureModule (true);
    EXPECT_FALSE (c.saveModulePreset ("lead"));
    EXPECT_EQ (c.getAudioFormatManager(), nullptr);
    c.customizeBackgroundImage (true);
    c.customizeKnobImages (true);
    c.customizeBackImage (true);
    c.setTextColour (255);
    c.beginProgress ("k", "t", "h", "a", "", "");
    c.setProgress ("k", "s", 0, 1, "d");
    c.updateProgress ("k", 0.5, 1);
    c.postGuiMessage ("n", "v");
    juce::String name, value;
    // The message posted just above must not be left waiting, since there is no panel to collect
    // it.
    EXPECT_FALSE (c.takePendingMessage (name, value));
}

TEST_F (Services, WithoutModuleOrEngineNothingHappens)
{
    qv::NetrunModule bare ("bare");
    auto& source = *bare.addCircuit ("qvtest gain", 1);
    // Both elements of the output value are set, and the unconnected circuit below reads them
    // directly through their address.
    source.getOutputValuePtr (0)[0] = 0.5f;
    source.getOutputValuePtr (0)[1] = 0.5f;

    // No module at all: only the circuit's own state moves.
    auto lonely = createFloatCircuit ("qvtest probe", 9, juce::ValueTree ("circuit"), nullptr, nullptr);
    ASSERT_NE (lonely, nullptr);
    expectSilent (*lonely);
    // The label comes first because connectInput finds the pin by it.
    lonely->setPinLabel ("In", "x");
    lonely->connectInput (jcCircuitOutput::fromValuePtr (source.getOutputValuePtr (0)), "x");
    // Sets the entry by hand, as no module is there to prepare the circuit.
    lonely->monoEntry = lonely->getKernel (true);
    // With no output selected for injection the answer is -1, so the value 0.5 on the output is
    // what proves that the routine ran.
    EXPECT_EQ (lonely->injectRecordedSample(), -1); // the entry still runs
    EXPECT_EQ (lonely->getOutputValuePtr (0)[0], 0.5f);

    // A module without engine, GUI or editor component: the module's own
    // services work, the others stay silent.
    auto& probe = dynamic_cast<Probe&> (*bare.addCircuit ("qvtest probe", 2));
    EXPECT_TRUE (probe.getGlobalSetting ("known").isVoid());
    EXPECT_FALSE (probe.saveModulePreset ("lead"));
    EXPECT_EQ (probe.getAudioFormatManager(), nullptr);
    probe.startFreeRunning();
    probe.customizeBackgroundImage (true);
    probe.beginProgress ("k", "t", "h", "a", "", "");
    EXPECT_EQ (probe.getEditorComponent(), nullptr);
    // Saving a preset without an engine fails quietly, unlike a folder that cannot be created,
    // which leaves a notice.
    EXPECT_TRUE (bare.getNotices().empty());
}

TEST_F (Services, ModuleServicesReachTheModule)
{
    auto& probe = addProbe();
    // Maps the circuit's own name "fDrive" to the module property "Drive". The checks below set
    // "Drive" and read "fDrive" back.
    probe.setParameterMapEntry ("fDrive", "Drive", true);
    module.prepare (48000.0, 64);
    // Taken after the first prepare, so the later check counts just the reset caused by the
    // request.
    const int resets = probe.resets;

    probe.requestModulePrepare(); // rebuild, reset, reorder
    // One prepare was called directly above, the second came from the circuit's request.
    EXPECT_EQ (module.getPrepareCount(), 2);
    EXPECT_EQ (probe.resets, resets + 1);

    probe.refreshPanel();
    EXPECT_EQ (module.getPanelRefreshCount(), 1);

    juce::Component editorView;
    module.setEditorComponent (&editorView);
    EXPECT_EQ (probe.getEditorComponent(), &editorView);

    // With both flags set the call arrives as a message: the property name as its text, the value
    // as value1 and true as value2.
    probe.setModuleProperty ("load skin", "blue", true, true);
    ASSERT_EQ (module.getSaid().size(), 1u);
    EXPECT_EQ (module.getSaid()[0].message, "load skin");
    EXPECT_EQ (module.getSaid()[0].value1, juce::var ("blue"));
    EXPECT_EQ (module.getSaid()[0].value2, juce::var (true));

    probe.setModuleProperty ("Drive", 0.25, true, false); // every circuit hears it, repainted
    EXPECT_EQ (probe.getStoredValue ("fDrive"), juce::var (0.25));
    EXPECT_EQ (module.getRepaintRequestCount(), 1);
    // The third argument decides the repaint: the call with true brought the count to 1, this one
    // stores 0.5 and leaves it there.
    probe.setModuleProperty ("Drive", 0.5, false, false);
    EXPECT_EQ (module.getRepaintRequestCount(), 1);

    EXPECT_EQ (probe.getModuleProperty ("MODULE_FRIENDLY_NAME"), juce::var (juce::String()));
    EXPECT_EQ (probe.getModuleProperty ("Drive"), juce::var (0.5));
    // A probe alone has no module output: the prepare found the module
    // broken, and it answers disabled.
    EXPECT_TRUE (module.isBroken());
    EXPECT_EQ (probe.getModuleProperty ("MODULE_ENABLE"), juce::var (0));

    // Colours are stored as lower-case hex text without leading zeros: 0x00abcdef becomes "abcdef"
    // and loses its zero alpha digits, while 0 still gives one digit.
    for (const auto& [colour, text] : { std::pair<juce::uint32, const char*> { 255u, "ff" },
                                        { 0xff102030u, "ff102030" },
                                        { 0x00abcdefu, "abcdef" },
                                        { 0u, "0" } })
    {
        probe.setTextColour (colour);
        EXPECT_EQ (module.getState().getProperty ("text_and_vector_colour"), juce::var (text));
    }
}

TEST_F (Services, EngineAndModuleGuiServicesForward)
{
    auto& probe = addProbe();

    EXPECT_EQ (probe.getGlobalSetting ("known"), juce::var (7));
    probe.setGlobalSetting ("bLowLatency", 1);
    // The circuit passes just a name and a value; both flags are added on the way to the engine.
    EXPECT_EQ (engine.settings, juce::StringArray ({ "bLowLatency=1 apply notify" }));

    probe.startFreeRunning();
    ASSERT_EQ (engine.pump.size(), 1u);
    EXPECT_EQ (engine.pump[0], &module);
    probe.stopFreeRunning();
    EXPECT_TRUE (engine.pump.empty());

    probe.setCaptureModule (true);
    EXPECT_EQ (engine.capture, &module);
    // Releasing the capture hands the engine a null module, which makes it the second of the two
    // calls counted below.
    probe.setCaptureModule (false);
    EXPECT_EQ (engine.capture, nullptr);
    EXPECT_EQ (engine.captureCalls, 2);

    EXPECT_EQ (probe.getAudioFormatManager(), &engine.formats);

    probe.customizeBackgroundImage (true);
    probe.customizeKnobImages (false);
    probe.customizeBackImage (true);
    // The circuit's single flag arrives as rebuild, and allViews is set in all three calls. That
    // is why the knobs, called with false, are recorded as "knobs all".
    EXPECT_EQ (gui.calls, juce::StringArray ({ "background all rebuild", "knobs all", "back all rebuild" }));
}

TEST_F (Services, ModulePresetsGoBelowTheSharedFolderUnderTheModuleName)
{
    const auto shared = juce::File::createTempFile ("shared");
    // createTempFile just picks an unused name, so the directory has to be made here.
    ASSERT_TRUE (shared.createDirectory());
    engine.sharedFolder = shared.getFullPathName();
    const auto presets = shared.getChildFile ("module presets");

    struct Case
    {
        const char* moduleName;
        const char* fileName;
        juce::File expected;
    };
    const Case cases[] = {
        { "Amp Player", "lead", presets.getChildFile ("Amp/lead.q4module") },
        { "Player Amp player", "lead", presets.getChildFile ("Player Amp/lead.q4module") },
        { "Amp", "clean", presets.getChildFile ("Amp/clean.q4module") },
        // Names from an archive never leave the presets folder.
        { "../../outside", "x", presets.getChildFile ("....outside/x.q4module") },
        { "..", "../up", presets.getChildFile ("..up.q4module") },
        { "Fuzz: \"A\"/<B>?", "a\\b", presets.getChildFile ("Fuzz AB/ab.q4module") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.moduleName);
        qv::NetrunModule named (c.moduleName);
        named.setEngine (&engine);
        auto& probe = *named.addCircuit ("qvtest probe", 1);

        ASSERT_TRUE (probe.saveModulePreset (c.fileName));
        EXPECT_EQ (engine.saved, c.expected);
        EXPECT_EQ (engine.savedBy, &named);
        EXPECT_TRUE (c.expected.existsAsFile());
        // Checked apart from the exact path, so that a wrong expectation in the table cannot hide
        // a file outside the presets folder.
        EXPECT_TRUE (c.expected.isAChildOf (presets));
    }

    // A folder that cannot be made is reported and nothing is saved.
    engine.saved = juce::File();
    // An ordinary file now holds the name the folder needs. "Blocked Player" loses its last word
    // and so runs into it.
    ASSERT_TRUE (shared.getChildFile ("module presets/Blocked").replaceWithText ("a file"));
    qv::NetrunModule blocked ("Blocked Player");
    blocked.setEngine (&engine);
    EXPECT_FALSE (blocked.addCircuit ("qvtest probe", 1)->saveModulePreset ("lead"));
    ASSERT_EQ (blocked.getNotices().size(), 1u);
    EXPECT_TRUE (blocked.getNotices()[0].text.startsWith ("Could not create folder for module presets.\n"));
    // The fixed first line has 44 characters including its line break, so this demands at least
    // two more after it.
    EXPECT_GT (blocked.getNotices()[0].text.length(), 45);
    // The file was reset above; still being empty shows that the engine was not asked to save.
    EXPECT_EQ (engine.saved, juce::File());

    engine.sharedFolder = {};
    qv::NetrunModule lost ("Amp");
    lost.setEngine (&engine);
    EXPECT_FALSE (lost.addCircuit ("qvtest probe", 1)->saveModulePreset ("lead"));
    ASSERT_EQ (lost.getNotices().size(), 1u);
    EXPECT_TRUE (lost.getNotices()[0].text.startsWith ("Could not create folder for module presets.\n"));

    shared.deleteRecursively();
}

TEST_F (Services, UpdateProgressReachesTheGuiEveryNthCall)
{
    auto& probe = addProbe();
    // setProgress takes no current value, so the editor receives 0 for it. The two numbers arrive
    // as first and second.
    probe.setProgress ("scan", "Scanning", 0, 100, "%");
    ASSERT_EQ (editor.updates.size(), 1u);
    const auto& set = editor.updates[0];
    EXPECT_EQ (set.key, "scan");
    EXPECT_EQ (set.status, "Scanning");
    EXPECT_EQ (set.value, 0.0);
    EXPECT_EQ (set.first, 0.0);
    EXPECT_EQ (set.second, 100.0);
    EXPECT_EQ (set.detail, "%");

    // An interval of 10 lets calls 10, 20 and 30 through. Intervals of 1, 0 and -3 let each call
    // through, so zero must not end up as a divisor.
    for (const int every : { 10, 1, 0, -3 })
    {
        SCOPED_TRACE (every);
        editor.updates.clear();
        probe.setProgress ("scan", "Scanning", 0, 100, "%"); // restarts the count
        // setProgress produces an update of its own, which would otherwise be counted as the first
        // one let through.
        editor.updates.clear();
        std::vector<int> reached;
        for (int call = 1; call <= 30; ++call)
        {
            probe.updateProgress ("scan", call, every);
            // One more recorded update than noted calls means that this call got through, so its
            // number is noted.
            if (editor.updates.size() > reached.size())
                reached.push_back (call);
        }
        std::vector<int> expected;
        for (int call = 1; call <= 30; ++call)
            if (every <= 1 || call % every == 0)
                expected.push_back (call);
        EXPECT_EQ (reached, expected);

        // Call 30 passes for each interval in the list, so the last update has the value 30 every
        // time. updateProgress knows no range and sends -1 for both ends.
        const auto& last = editor.updates.back();
        EXPECT_EQ (last.status, "Scanning"); // the status set last
        EXPECT_EQ (last.value, 30.0);
        EXPECT_EQ (last.first, -1.0);
        EXPECT_EQ (last.second, -1.0);
        EXPECT_EQ (last.detail, "");
    }
}

TEST_F (Services, ProgressGoesToAnAttachedPanelElseTheEditor)
{
    auto& probe = addProbe();
    auto panel = std::make_unique<RecordingPanel>();
    // The test does not clear this pointer when it destroys the panel further down, and relies on
    // the circuit noticing that by itself.
    probe.attachedPanel = panel.get();

    juce::String name, value, header, detail;
    // Starting at -1 makes sure the zeros checked below were written by getPendingProgress and are
    // not left over.
    double first = -1, second = -1, progress = -1;

    probe.beginProgress ("scan", "Title", "Header", "Cancel", "", "");
    probe.getPendingProgress (header, detail, first, second, progress);
    EXPECT_EQ (header, "Header");
    EXPECT_EQ (detail, "");
    EXPECT_EQ (first, 0.0);
    EXPECT_EQ (second, 0.0);
    EXPECT_EQ (progress, 0.0);
    EXPECT_FALSE (probe.takePendingMessage (name, value)); // a title is no message

    probe.setProgress ("scan", "Scanning", 2, 8, "dB");
    probe.updateProgress ("scan", 0.75, 1);
    probe.getPendingProgress (header, detail, first, second, progress);
    EXPECT_EQ (detail, "dB");
    EXPECT_EQ (first, 2.0);
    EXPECT_EQ (second, 8.0);
    // updateProgress replaced just the current value; the detail and the range from setProgress
    // are still there.
    EXPECT_EQ (progress, 0.75);

    probe.postGuiMessage ("scan", "Next");
    ASSERT_TRUE (probe.takePendingMessage (name, value));
    EXPECT_EQ (name, "scan");
    EXPECT_EQ (value, "Next");
    EXPECT_FALSE (probe.takePendingMessage (name, value)); // consumed

    // A question with a second button always goes to the editor.
    probe.beginProgress ("ask", "Title", "Sure?", "Yes", "No", "");
    EXPECT_EQ (editor.begun, juce::StringArray ({ "ask|Title|Sure?|Yes|No|" }));
    EXPECT_EQ (editor.lastCircuit, &probe);

    // The commands reach the panel through the message queue, so it has to run while the panel
    // still exists and before the list is compared.
    qvtest::pumpMessages();
    EXPECT_EQ (panel->commands, (std::vector<int> { 50, 51, 52, 53 }));
    EXPECT_TRUE (editor.updates.empty());
    EXPECT_TRUE (editor.messages.isEmpty());

    // Once the panel is gone the editor hears everything.
    panel.reset();
    probe.beginProgress ("scan", "Title", "Header", "Cancel", "", "");
    probe.setProgress ("scan", "Scanning", 2, 8, "dB");
    probe.updateProgress ("scan", 0.5, 1);
    probe.postGuiMessage ("scan", "Next");
    // One entry is the earlier question, the other is this call, whose single button had sent it
    // to the panel before.
    EXPECT_EQ (editor.begun.size(), 2);
    ASSERT_EQ (editor.updates.size(), 2u);
    EXPECT_EQ (editor.updates[1].value, 0.5);
    EXPECT_EQ (editor.messages, juce::StringArray ({ "scan=Next" }));
    EXPECT_FALSE (probe.takePendingMessage (name, value));

    // Without an editor nothing is delivered anywhere.
    engine.editor = nullptr;
    probe.postGuiMessage ("scan", "Later");
    // Still the one message from before: the fake editor exists but can no longer be reached
    // through the engine.
    EXPECT_EQ (editor.messages.size(), 1);
}

TEST_F (Services, SweepAndPlaybackOverwriteTheSelectedOutput)
{
    auto& source = *module.addCircuit ("qvtest gain", 1);
    auto& probe = addProbe (2);
    probe.setPinLabel ("In", "x");
    source.setPinLabel ("Out", "x");
    // Joins the two pins that share the label "x". The values checked below depend on it, since
    // the probe passes on what the source's output holds.
    module.connectPowerRails();
    probe.monoEntry = probe.getKernel (true);
    float* own = source.getOutputValuePtr (0);
    own[0] = 0.125f;
    float* out = probe.getOutputValuePtr (0);

    // Nothing selected: the routine's own value.
    probe.injectSweepSample();
    EXPECT_EQ (out[0], 0.125f);

    // Selected with a sweep of amplitude 0 (disarmed): the pin plays that
    // sweep's silence in place of the routine's value.
    probe.selectTestOutput (0);
    probe.configureSweep (0, 0.0, 100, 1000.0, 48000.0);
    probe.injectSweepSample();
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[1], 0.0f);

    // An exponential sweep from 1 kHz up to the Nyquist frequency in 100
    // samples: phase(n) = w0 (m^n - 1) / (m - 1), m = (pi / w0)^(1/100).
    const int length = 100;
    const double w0 = 2.0 * 3.14159265358979323846 * 1000.0 / 48000.0;
    // m is chosen so that the phase step, w0 at first, would reach pi after 100 samples. Here pi /
    // w0 = 24, so m = 24^(1/100), about 1.032. The first phases are 0, w0 and w0 (1 + m).
    const double m = std::pow (3.14159265358979323846 / w0, 1.0 / length);
    probe.configureSweep (0, 0.5, length, 1000.0, 48000.0);
    // Two whole passes and three samples more, so the restart is seen twice. At n = 100, k is 0
    // again and the output returns to 0.
    for (int n = 0; n < 2 * length + 3; ++n)
    {
        probe.injectSweepSample();
        const int k = n % length; // restarts after its length
        const double phase = w0 * (std::pow (m, k) - 1.0) / (m - 1.0);
        // The tolerance leaves room for float output and for rounding in the running phase. ASSERT
        // stops at the first sample that is off, as later ones would follow it.
        ASSERT_NEAR (out[0], 0.5 * std::sin (phase), 2e-6) << n;
        ASSERT_EQ (out[1], out[0]);
    }

    // Playback: the buffer once at the gain, then 0; the answer is the position.
    juce::AudioBuffer<float> clip (1, 3);
    clip.setSample (0, 0, 0.1f);
    clip.setSample (0, 1, 0.2f);
    clip.setSample (0, 2, -0.3f);
    probe.configurePlayback (0, &clip, 2.0);
    const float expected[] = { 0.2f, 0.4f, -0.6f, 0.0f, 0.0f };
    for (int n = 0; n < 5; ++n)
    {
        // The position is returned after the step, so the first call gives 1. It keeps counting
        // beyond the three samples of the clip.
        EXPECT_EQ (probe.injectRecordedSample(), n + 1);
        EXPECT_FLOAT_EQ (out[0], expected[n]);
        EXPECT_EQ (out[1], out[0]);
    }

    // Deselected: no more injection.
    probe.selectTestOutput (-1);
    // The answer changes back to -1 although a playback is still configured on the pin: the
    // selection decides whether anything is injected.
    EXPECT_EQ (probe.injectRecordedSample(), -1);
    EXPECT_EQ (out[0], 0.125f);
    probe.injectSweepSample();
    EXPECT_EQ (out[0], 0.125f);
}

// One pin's generator through its steps, at the edges of its settings.
TEST (OutputPinTestSignal, SweepAndPlaybackEdges)
{
    const double pi = 3.141592653589793;
    // Runs n sweep steps and collects the first channel, checking at each step that the second one
    // is equal.
    auto sweep = [] (jcCircuitOutput& pin, int n) {
        std::vector<float> y;
        for (int i = 0; i < n; ++i)
        {
            pin.nextSweepSample();
            EXPECT_EQ (pin.value[1], pin.value[0]);
            y.push_back (pin.value[0]);
        }
        return y;
    };
    {
        // A length of 1 is silence; of 2, 0 and A sin (2 pi f0 / fs) in turn.
        jcCircuitOutput pin;
        pin.setupSweep (0.5, 1, 1000.0, 48000.0);
        for (const float v : sweep (pin, 3))
            EXPECT_EQ (v, 0.0f);
        pin.setupSweep (0.5, 2, 1000.0, 48000.0);
        const float a = static_cast<float> (0.5 * std::sin (2.0 * pi * 1000.0 / 48000.0));
        // The second sample has advanced by exactly one starting step, and then the pass begins
        // again at phase 0.
        EXPECT_EQ (sweep (pin, 4), (std::vector<float> { 0.0f, a, 0.0f, a }));
    }
    {
        // At half the rate the step is pi and stays: sin (k pi), zero up to
        // rounding. Above it the sweep falls towards it.
        jcCircuitOutput pin;
        pin.setupSweep (0.5, 64, 24000.0, 48000.0);
        // w0 equals pi here, so the ratio is 1^(1/64) and the frequency stands still.
        EXPECT_NEAR (pin.stepRatio, 1.0, 1e-15);
        for (const float v : sweep (pin, 8))
            EXPECT_LT (std::abs (v), 1e-12f);
        pin.setupSweep (0.5, 64, 30000.0, 48000.0);
        // At 30 kHz w0 is 1.25 pi, so the ratio is 0.8^(1/64), just below 1.
        EXPECT_LT (pin.stepRatio, 1.0);
    }
    {
        // A failed check disarms, but the settings are still replaced and a
        // buffer is let go; the disarmed generator plays on from what it
        // holds at the new amplitude: 0 is silence.
        juce::AudioBuffer<float> clip (1, 4);
        clip.clear();
        jcCircuitOutput pin;
        pin.setupSweep (0.5, 100, 1000.0, 48000.0);
        // Moves the generator into the middle of a pass, so that it holds a phase other than the
        // starting one when it is disarmed.
        sweep (pin, 10);
        pin.setupPlayback (&clip, 1.0);
        // NaN is in the list because any ordered comparison with it is false: a test for
        // "amplitude <= 0" alone would let it pass.
        for (const double amplitude : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
        {
            pin.setupSweep (amplitude, 50, 2000.0, 44100.0);
            EXPECT_FALSE (pin.testArmed) << amplitude;
            EXPECT_EQ (pin.playbackSource, nullptr);
            EXPECT_EQ (pin.sweepLength, 50);
            EXPECT_EQ (pin.startFrequency, 2000.0);
            EXPECT_EQ (pin.sampleRate, 44100.0);
        }
        pin.setupSweep (0.0, 50, 2000.0, 44100.0);
        for (const float v : sweep (pin, 5))
            EXPECT_EQ (v, 0.0f);
        // A valid amplitude does not help: a length of zero disarms the generator as well.
        pin.setupSweep (0.5, 0, 2000.0, 44100.0);
        EXPECT_FALSE (pin.testArmed);
    }
    {
        // Playback keeps the sweep's settings; a sweep set-up then detaches
        // the buffer. Silence past the end and without a buffer, the position
        // counting on; a negative gain inverts.
        juce::AudioBuffer<float> clip (1, 2);
        clip.setSample (0, 0, 0.25f);
        clip.setSample (0, 1, -0.5f);
        jcCircuitOutput pin;
        pin.setupSweep (0.5, 3, 1000.0, 48000.0);
        pin.setupPlayback (&clip, -2.0);
        EXPECT_EQ (pin.sweepLength, 3);
        EXPECT_EQ (pin.startFrequency, 1000.0);
        // The gain of -2 turns 0.25 into -0.5 and -0.5 into 1. Zeros follow the two samples of the
        // clip.
        const float played[] = { -0.5f, 1.0f, 0.0f, 0.0f, 0.0f };
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ (pin.nextRecordedSample(), i + 1);
            EXPECT_EQ (pin.value[0], played[i]);
            EXPECT_EQ (pin.value[1], played[i]);
        }
        // A sweep step past its length does not restart it: the pass ends on
        // the length exactly.
        pin.nextSweepSample();
        // Five playback steps left the position at 5, already beyond the sweep length of 3, so the
        // step goes on to 6. A restart for any position past the length would break this.
        EXPECT_EQ (pin.testPosition, 6);
        pin.setupPlayback (nullptr, 1.0);
        // Setting up playback put the position back to 0, and it counts from there even with no
        // buffer to read.
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ (pin.nextRecordedSample(), i);
        EXPECT_EQ (pin.value[0], 0.0f);
        pin.setupSweep (0.5, 3, 1000.0, 48000.0);
        EXPECT_EQ (pin.playbackSource, nullptr);
        EXPECT_EQ (pin.testPosition, 0);
    }
}

// Kept outside the test because recordPanelRequest is a plain function and has no other place to
// leave what it received.
qv::PanelRequest lastPanelRequest;
circuitpanel* recordPanelRequest (const qv::PanelRequest& request)
{
    lastPanelRequest = request;
    // The address serves as a recognisable non-null result. It does not point to a panel, so it
    // must not be dereferenced.
    return reinterpret_cast<circuitpanel*> (&lastPanelRequest); // only compared
}

TEST_F (Services, PanelsComeFromTheInstalledFactoryAndKeepTheLiveViewFlag)
{
    auto& probe = addProbe();
    juce::Component parent;
    int counters[6] {};
    // The factory is shared beyond this test, so the installed one is kept and put back later.
    const auto previous = qv::getCircuitPanelFactory();
    qv::setCircuitPanelFactory (nullptr);
    EXPECT_EQ (probe.createPanel (&parent, nullptr, nullptr, -1, counters, false, nullptr), nullptr);
    // The flag follows the request even when no factory is there to make a panel, as the two calls
    // with false and true show.
    EXPECT_FALSE (probe.bLiveViewPanel);
    EXPECT_EQ (probe.createPanel (&parent, nullptr, nullptr, -1, counters, true, nullptr), nullptr);
    EXPECT_TRUE (probe.bLiveViewPanel);

    qv::setCircuitPanelFactory (&recordPanelRequest);
    genericlistener opener;
    auto* made = probe.createPanel (&parent, nullptr, &opener, 7, counters, true, nullptr);
    // Restored before the checks, so that a failing one cannot leave the recording factory
    // installed.
    qv::setCircuitPanelFactory (previous);
    EXPECT_EQ (made, reinterpret_cast<circuitpanel*> (&lastPanelRequest));
    EXPECT_EQ (lastPanelRequest.circuitName, probe.getName());
    EXPECT_EQ (lastPanelRequest.circuit, &probe);
    EXPECT_EQ (lastPanelRequest.host, &parent);
    EXPECT_EQ (lastPanelRequest.openListener, &opener);
    EXPECT_EQ (lastPanelRequest.section, 7);
    // Compares addresses: the factory must get the caller's own counters, not a copy of them.
    EXPECT_EQ (lastPanelRequest.designatorCounters, counters);
    EXPECT_TRUE (lastPanelRequest.liveView);

    probe.setSchematicPosition (12.5f, -3.0f);
    EXPECT_EQ (probe.getSchematicPosition(), juce::Point<float> (12.5f, -3.0f));
}

TEST_F (Services, WatchersForgetACircuitAsItIsDestroyed)
{
    // Created without a module, so the test owns the circuit and decides when it is destroyed.
    auto* circuit = new Probe ("qvtest probe", 9, juce::ValueTree ("circuit"), nullptr, nullptr);
    int calls = 0;
    auto watch = std::make_unique<qv::CircuitWatch> (circuit, [&calls] { ++calls; });
    qv::CircuitWatch second (circuit);
    // Adds 100 where the first watch adds 1, so the total tells which callback ran.
    auto unwatched = std::make_unique<qv::CircuitWatch> (circuit, [&calls] { calls += 100; });
    EXPECT_EQ (watch->get(), circuit);
    // The watch without a callback counts as an observer too.
    EXPECT_EQ (qv::countCircuitObservers (circuit), 3);
    unwatched.reset(); // a watch that goes first is never called
    EXPECT_EQ (qv::countCircuitObservers (circuit), 2);

    delete circuit;
    EXPECT_EQ (watch->get(), nullptr);
    EXPECT_EQ (second.get(), nullptr);
    // The pointer is dangling by now and serves just as a key for the lookup.
    EXPECT_EQ (qv::countCircuitObservers (circuit), 0);
    EXPECT_EQ (calls, 0) << "the callback is posted to the message thread";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (calls, 1);

    // A watch destroyed before its posted callback runs never calls it.
    auto* other = new Probe ("qvtest probe", 10, juce::ValueTree ("circuit"), nullptr, nullptr);
    auto early = std::make_unique<qv::CircuitWatch> (other, [&calls] { calls += 10; });
    delete other;
    // The callback is already on its way when the watch goes, as the message loop has not run
    // since the delete. Had it run, calls would be 11.
    early.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (calls, 1);
}

TEST_F (Services, StoredValuesReadWhileAnotherThreadStoresAreWholeValues)
{
    // The parameter thread stores mapped values while the schematic reads
    // them on the message thread (under TSan this is the race it catches).
    auto& probe = addProbe();
    std::atomic<bool> stop { false };
    std::thread writer ([&] {
        // Cycles through 16 names, so the same entries are overwritten again and again while the
        // other thread reads them.
        for (int i = 0; ! stop.load(); ++i)
            probe.addParameter ("stage/R" + juce::String (i % 16), juce::var ((juce::int64) i), true);
    });
    int seen = 0;
    for (int n = 0; n < 20000; ++n)
    {
        const auto v = probe.getStoredValue ("stage/R" + juce::String (n % 16));
        // A name the writer has not reached yet reads as void, which is allowed. Anything else
        // must be a complete 64-bit integer.
        if (! v.isVoid())
        {
            EXPECT_TRUE (v.isInt64());
            ++seen;
        }
    }
    stop = true;
    // The writer must have ended before the probe goes away, and destroying a std::thread that is
    // still joinable would terminate the program.
    writer.join();
    // Guards against an empty success in which no read ever met a stored value.
    EXPECT_GT (seen, 0);
}

TEST_F (Services, SweepsWithoutAPositiveFiniteRateStayDisarmedAndPositionsSaturate)
{
    auto& source = addProbe (1);
    auto& probe = addProbe (2);
    juce::ignoreUnused (source);
    float* out = probe.getOutputValuePtr (0);
    probe.selectTestOutput (0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double f0, fs; };
    // The first four cases spoil the start frequency, the last four the sample rate: zero,
    // negative, NaN and infinity each.
    for (const auto& c : { Case { 0.0, 48000.0 }, Case { -5.0, 48000.0 }, Case { nan, 48000.0 }, Case { inf, 48000.0 },
                           Case { 1000.0, 0.0 }, Case { 1000.0, -1.0 }, Case { 1000.0, nan }, Case { 1000.0, inf } })
    {
        probe.configureSweep (0, 0.5, 100, c.f0, c.fs);
        EXPECT_FALSE (probe.getOutputPin (0)->testArmed) << c.f0 << " " << c.fs;
        // A finite value is put in first, so a NaN or infinity found afterwards can only come from
        // the injection.
        out[0] = 0.25f;
        probe.injectSweepSample();
        EXPECT_TRUE (std::isfinite (out[0])) << c.f0 << " " << c.fs;
    }

    juce::AudioBuffer<float> clip (1, 1);
    clip.setSample (0, 0, 1.0f);
    probe.configurePlayback (0, &clip, 1.0);
    // Set directly, since stepping there would take about two thousand million calls.
    probe.getOutputPin (0)->testPosition = std::numeric_limits<int32_t>::max() - 1;
    EXPECT_EQ (probe.injectRecordedSample(), std::numeric_limits<int32_t>::max());
    // The position stays at the maximum; one more increment would overflow a signed integer, which
    // is undefined behaviour.
    EXPECT_EQ (probe.injectRecordedSample(), std::numeric_limits<int32_t>::max());
    // The clip has a single sample, so a position this far on plays silence.
    EXPECT_EQ (out[0], 0.0f);
}
} // namespace
} // namespace
} // namespace services_tests
