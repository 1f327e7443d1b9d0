// Controls of a panel bound to the parameters of a real module (the bundled
// overdrive, read from its source folder): values the user sets reach the
// module, values MIDI or host automation set reach the controls through their
// polling.

#include "gui/controls/base/jcontrol.h"
#include "tests/support/buildpaths.h"
#include "gui/controls/panel/jcontrolpanel.h"
#include "gui/controls/panel/moduleparameterlistener.h"
#include "tests/engine/modulefixture.h"
#include "tests/support/guitest.h"
#include "tests/support/listenerpanel.h"

namespace moduleparameterlistener_tests
{
namespace
{

namespace
{
class knobProbe : public jControl
{
public:
    void renderImage() override {}
};

class ModuleParameterListenerTest : public moduletest::ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        ASSERT_TRUE (qvtest::ensureGui());
        auto* archive = new jSimpleArchiveDirectory (qvtest::sourcePath() + "/data/modules/greenod");
        const auto meta = archive->readXml ("meta.xml", true);
        ASSERT_NE (meta, nullptr);
        module = make (archive, archive->readEntryAsValueTree ("default_preset.vt"), meta->getStringAttribute ("UUID"));
        ASSERT_TRUE (warnings.empty()) << warningTexts().joinIntoString ("\n");
        module->reset();
    }

    void TearDown() override
    {
        release (module);
        ModuleTest::TearDown();
    }

    knobProbe* knob (jControlPanel& panel, const juce::String& name)
    {
        auto* control = new knobProbe();
        const auto e = juce::parseXML ("<jControlFilmstrip MapName=\"" + name
                                       + "\" fMin=\"0\" fMax=\"10\" iTimer=\"20\"/>");
        panel.applyCommonAttributes (control, e.get());
        return control;
    }

    double value (const char* name) { return (double) module->getMessageValue (name); }

    madeModule module;
};
} // namespace

TEST_F (ModuleParameterListenerTest, ControlsAndModuleFollowEachOther)
{
    juce::CriticalSection editLock;
    moduleParameterListener listener (module.get(), &editLock);
    qvtest::ListenerPanel panel (listener);
    auto* drive = knob (panel, "fDrive");
    auto* level = knob (panel, "fLevel");

    // The panel's first refresh shows the module's values.
    panel.refreshControls (false);
    EXPECT_DOUBLE_EQ ((double) drive->bindings[0].value, value ("fDrive"));
    EXPECT_DOUBLE_EQ ((double) level->bindings[0].value, value ("fLevel"));

    // The user turns the drive knob: the module's parameter follows.
    drive->bindings[0].value = 8.0;
    drive->sendValue (true, 0);
    engine.deliverQueuedMessages();
    EXPECT_DOUBLE_EQ (value ("fDrive"), 8.0);

    // A MIDI controller (CC 25 is the drive) and host automation (type 7 is
    // the level) move the parameters; the knobs' polling shows it.
    module->applyMidiMessage (juce::MidiMessage::controllerEvent (1, 25, 127));
    engine.deliverQueuedMessages();
    ASSERT_DOUBLE_EQ (value ("fDrive"), 10.0);
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return (double) drive->bindings[0].value == 10.0; }, 2000));

    ASSERT_TRUE (module->setAutomationValue (7, 0.0f));
    engine.deliverQueuedMessages();
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return (double) level->bindings[0].value == 0.0; }, 2000));
    EXPECT_DOUBLE_EQ ((double) drive->bindings[0].value, 10.0);

    // Detached, the listener answers nothing and the knobs keep their values.
    listener.setModule (nullptr);
    panel.refreshControls (false);
    qvtest::pump (60);
    EXPECT_DOUBLE_EQ ((double) drive->bindings[0].value, 10.0);
    drive->bindings[0].value = 3.0;
    drive->sendValue (true, 0);
    engine.deliverQueuedMessages();
    EXPECT_DOUBLE_EQ (value ("fDrive"), 10.0);
}

TEST_F (ModuleParameterListenerTest, OnlyNamedControlMessagesReachTheModule)
{
    juce::CriticalSection editLock;
    moduleParameterListener listener (module.get(), &editLock);
    const double before = value ("fDrive");

    listener.say ("set automation type", "fDrive", 3.0);
    listener.say ("jControl", "fDrive", juce::var());
    listener.say ("jControl", "", 3.0);
    engine.deliverQueuedMessages();
    EXPECT_DOUBLE_EQ (value ("fDrive"), before);
    EXPECT_TRUE (listener.ask ("get automation type", "fDrive").isVoid());
    EXPECT_TRUE (listener.ask ("jControl", juce::var()).isVoid());
    EXPECT_DOUBLE_EQ ((double) listener.ask ("jControl", "fDrive"), before);
}
} // namespace
} // namespace moduleparameterlistener_tests
