#include "gui/editor/pluginhostview.h"
#include "tests/support/buildpaths.h"

#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "engine/module3rdparty.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/modalmenu.h"
#include "gui/editor/options.h"
#include "hosts/common/donotuselist.h"
#include "engine/modulelibrary.h"
#include "hosts/common/pluginmenu.h"
#include "hosts/common/pluginscan.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace pluginhostview_tests
{
namespace
{

// The plug-in host module's view over the built module archive: its panel,
// the LOAD menu with the known plug-ins, and the plug-in's editor window
// (where it opens, how it follows the editor, when it closes). The module is
// a stand-in with what the view uses of the plug-in host module (the
// plug-in's name and editor, "LOAD"); its plug-ins are in-process fakes for
// the identifiers the menu chooses, or, through the known-plug-in list, the
// in-tree test gain VST3 where the build made it.
namespace
{
constexpr const char* pluginHostUuid = "ac200f500ebdd7b5987b2c9f7b2047ef";
constexpr const char* fakeName = "QV Fake Gain";

//==============================================================================
// A plug-in whose editor the test can resize and delete.
class fakeEditor : public juce::AudioProcessorEditor
{
public:
    explicit fakeEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (320, 180); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff2d6a4f));
        g.setColour (juce::Colours::white);
        g.setFont (18.0f);
        g.drawText ("Fake plug-in editor", getLocalBounds(), juce::Justification::centred);
    }
};

class fakePlugin : public juce::AudioPluginInstance
{
public:
    fakePlugin()
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("In", juce::AudioChannelSet::stereo())
                                         .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = fakeName;
        d.pluginFormatName = "Fake";
        d.manufacturerName = "Quorvane Tests";
        d.fileOrIdentifier = "fake";
        d.numInputChannels = d.numOutputChannels = 2;
    }
    const juce::String getName() const override { return fakeName; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (0.5f); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return new fakeEditor (*this); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

juce::PluginDescription description (const juce::String& name, const juce::String& maker, const juce::String& file,
                                     int uid)
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = name;
    d.pluginFormatName = "VST3";
    d.category = "Fx";
    d.manufacturerName = maker;
    d.version = "1.0.0";
    d.fileOrIdentifier = file;
    d.uniqueId = d.deprecatedUid = uid;
    d.numInputChannels = d.numOutputChannels = 2;
    return d;
}

// The circuits a module needs to load (the plug-in host's own network is
// empty; the stand-in below is a plain module).
const char* const boundaryNetwork =
    "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
    "<circuit stockname=\"moduleoutput\" SUID=\"2\"><nodemap MODULEOUTPUT=\"a\"/></circuit></circuitnetwork>";

using PluginMaker = std::function<std::unique_ptr<juce::AudioPluginInstance> (const juce::String& identifier)>;

// What the view uses of the plug-in host module: "LOAD" with an identifier
// (kept in the state as "identifier") or empty, the plug-in's name, and its
// editor, which goes before the plug-in does.
class standInHost : public jcModule
{
public:
    using EditorPointer = decltype (std::declval<jcModule&>().getPluginEditor());

    standInHost (jcEngine* engine, jSimpleArchive* archive, juce::ValueTree state, PluginMaker makePlugin)
        : jcModule (engine, archive, state, {}, "ac200f500ebdd7b5987b2c9f7b2047ef", 0, qv::kEffects, false),
          maker (std::move (makePlugin))
    {
        const auto identifier = getStateTree().getProperty ("identifier").toString();
        if (identifier.isNotEmpty())
            load (identifier);
    }

    ~standInHost() override
    {
        deleteGUI();
        unload();
    }

    EditorPointer getPluginEditor() override
    {
        if (plugin == nullptr)
            return nullptr;
        juce::Component* e = plugin->hasEditor() ? plugin->createEditorIfNeeded() : nullptr;
        if (e == nullptr)
            e = new juce::GenericAudioProcessorEditor (*plugin);
        e->setName (plugin->getName());
        editor = e;
        return e;
    }

    juce::String getPluginName() override { return plugin != nullptr ? plugin->getName() : juce::String(); }

    bool say (const juce::String& name, const juce::var& value, bool) override
    {
        if (name == "LOAD")
            load (value.toString());
        else
            getStateTree().setProperty (name, value, nullptr);
        return true;
    }

    bool hasPlugin() const { return plugin != nullptr; }

private:
    void load (const juce::String& identifier)
    {
        unload();
        if (identifier.isEmpty())
        {
            getStateTree().removeProperty ("identifier", nullptr);
            return;
        }
        getStateTree().setProperty ("identifier", identifier, nullptr);
        plugin = maker (identifier);
    }

    void unload()
    {
        delete editor.getComponent();
        plugin.reset();
    }

    PluginMaker maker;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::Component::SafePointer<juce::Component> editor;
};

// The items of a menu level: id, text (a custom entry's own text) and the
// sub-menu's rows, separators as id 0 with the text "-".
struct MenuRow
{
    int id = 0;
    juce::String text;
    std::vector<MenuRow> subMenu;
};

std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuRow row { item.itemID, item.isSeparator ? juce::String ("-") : item.text, {} };
        if (auto* entry = dynamic_cast<jKnownPluginList::customMenuText*> (item.customComponent.get()))
            row.text = entry->getText();
        else if (dynamic_cast<jKnownPluginList::customMenuFilter*> (item.customComponent.get()) != nullptr)
            row.text = "[search]";
        if (item.subMenu != nullptr)
            row.subMenu = rowsOf (*item.subMenu);
        rows.push_back (row);
    }
    return rows;
}

juce::StringArray textsOf (const std::vector<MenuRow>& rows)
{
    juce::StringArray texts;
    for (const auto& r : rows)
        texts.add (r.text);
    return texts;
}

// The id of the plug-in item whose text starts with the name, in any group.
int pluginItemId (const juce::PopupMenu& menu, const juce::String& name)
{
    for (const auto& row : rowsOf (menu))
        for (const auto& item : row.subMenu)
            if (item.text.startsWith (name))
                return item.id;
    return 0;
}
} // namespace

//==============================================================================
class PluginHostViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        archiveFile = qvtest::builtShared ("modules/pluginhost.sa");
        ASSERT_TRUE (archiveFile.existsAsFile()) << "build the qv_shared_data target";
        lookAndFeel.install();
        ASSERT_TRUE (guiArchives.install());
        // The plug-in files (known list, do-not-use list, scan settings) of
        // this test only.
        shared.set (tmp.folder());

        qv::installEditorViews();
        libraryFactory = qv::getEditorViewFactory();
        engine = std::make_unique<jcEngine> (&host);

        // The stand-in's plug-ins; the module's own archive (an empty
        // network) is replaced by the stand-in's over the built one.
        makePlugin = [this] (const juce::String& identifier) {
            loadedIdentifiers.add (identifier);
            return std::unique_ptr<juce::AudioPluginInstance> (new fakePlugin());
        };
        {
            jSimpleArchiveCreate w (tmp.file ("standin.sa").getFullPathName());
            w.getQueue().push_back ({ "circuitnetwork.xml", qvtest::bytesOf (boundaryNetwork) });
        }
        writeKnownPlugins ({ description ("QV Test Gain", "Quorvane Tests", "/plugins/QVTestGain.vst3", 0x1001),
                             description ("QV Other Gain", "Other Tests", "/plugins/QVOtherGain.vst3", 0x1002),
                             description ("QV Plain Gain", "", "/plugins/QVPlainGain.vst3", 0x1003) });

        owner.setSize (900, 300);
        window = std::make_unique<qvtest::TestWindow> (owner);
    }

    void TearDown() override
    {
        qv::setModalMenuRunner ({});
        qv::setPluginScanHooks ({});
        setAlwaysOnTopPlugins (false);
        module.reset(); // takes its view, and the view its window
        qvtest::pump (50);
        engine.reset();
        window.reset();
        jcModule3rdParty::setInstanceFactory ({});
        qv::setEditorViewFactory (libraryFactory);
        shared.restore();
        jKnownPluginList::reload();
        guiArchives.restore();
        lookAndFeel.remove();
    }

    void writeKnownPlugins (const std::vector<juce::PluginDescription>& plugins)
    {
        juce::KnownPluginList list;
        for (const auto& d : plugins)
            list.addType (d);
        ASSERT_TRUE (list.createXml()->writeTo (jKnownPluginList::getKnownPluginsFile()));
        jKnownPluginList::reload();
    }

    // A plug-in host module outside the chains, over the built archive.
    standInHost* makeModule (juce::ValueTree state = {})
    {
        if (! state.isValid())
            state = builtArchive().readEntryAsValueTree ("default_preset.vt");
        auto* archive = new jSimpleArchive (tmp.file ("standin.sa").getFullPathName());
        auto* built = new jSimpleArchive (archiveFile.getFullPathName());
        built->setFallback (&engine->getResourceArchive(), false);
        archive->setFallback (built, true);
        module = std::make_unique<standInHost> (engine.get(), archive, state, makePlugin);
        return module.get();
    }

    jSimpleArchive& builtArchive()
    {
        if (built == nullptr)
            built = std::make_unique<jSimpleArchive> (archiveFile.getFullPathName());
        return *built;
    }

    // The module's view as the editor library's factory makes it, in the
    // owner window.
    jModuleGUI3rdParty* makeView (jcModule* m)
    {
        auto* c = m->createGUI (&owner, true);
        if (c == nullptr)
            return nullptr;
        owner.addAndMakeVisible (c);
        return dynamic_cast<jModuleGUI3rdParty*> (c);
    }

    // Answers the next menu with the id chooser picks, keeping its rows.
    void answerMenuWith (std::function<int (const juce::PopupMenu&)> chooser)
    {
        qv::setModalMenuRunner ([this, chooser] (juce::PopupMenu& menu, const juce::PopupMenu::Options&) {
            menuRows = rowsOf (menu);
            ++menusShown;
            return chooser (menu);
        });
    }

    // Loads the fake plug-in the way the user does: LOAD, then its item.
    void chooseFromMenu (jModuleGUI3rdParty& view, const juce::String& name)
    {
        answerMenuWith ([name] (const juce::PopupMenu& menu) { return pluginItemId (menu, name); });
        view.say ("jControl", "LOAD", 1);
    }

    // Pumps until the view's editor window is open (true) or gone (false).
    bool windowIs (jModuleGUI3rdParty& view, bool open, int timeoutMs)
    {
        juce::Component::SafePointer<jModuleGUI3rdParty> v (&view);
        return qvtest::pumpUntil ([&] { return v != nullptr && (v->getEditorWindow() != nullptr) == open; }, timeoutMs);
    }

    qvtest::TempFolder tmp;
    qvtest::scopedLookAndFeel lookAndFeel;
    qvtest::scopedGuiArchives guiArchives;
    qvtest::scopedSharedFolder shared;
    qvtest::AlertRecorder alerts;
    qv::EditorViewFactory libraryFactory;
    jcOfflineEngineHost host;
    std::unique_ptr<jcEngine> engine;
    std::unique_ptr<standInHost> module;
    std::unique_ptr<jSimpleArchive> built;
    PluginMaker makePlugin;
    juce::File archiveFile;
    juce::Component owner;
    std::unique_ptr<qvtest::TestWindow> window;

    juce::StringArray loadedIdentifiers;
    std::vector<MenuRow> menuRows;
    int menusShown = 0;
};

TEST_F (PluginHostViewTest, TheModuleArchiveCarriesTheHostPanelAndTheLibraryTakesIt)
{
    jSimpleArchive archive (archiveFile.getFullPathName());
    ASSERT_TRUE (archive.isValid());
    const auto meta = archive.readXml ("meta.xml", true);
    ASSERT_NE (meta, nullptr);
    EXPECT_EQ (meta->getStringAttribute ("UUID"), pluginHostUuid);
    EXPECT_TRUE (meta->getStringAttribute ("categories").contains ("Effects"));
    EXPECT_TRUE (archive.exists ("gui_rack.xml"));
    EXPECT_FALSE (archive.exists ("gui_pedal.xml")) << "a rack unit only";

    const auto defaults = archive.readEntryAsValueTree ("default_preset.vt");
    ASSERT_TRUE (defaults.isValid());
    EXPECT_EQ (defaults.getProperty ("UUID").toString(), pluginHostUuid);
    EXPECT_FALSE (defaults.hasProperty ("identifier")) << "no plug-in until the user chooses one";
    EXPECT_DOUBLE_EQ ((double) defaults.getProperty ("INPUTDB"), 0.0);
    EXPECT_DOUBLE_EQ ((double) defaults.getProperty ("OUTPUTDB"), 0.0);

    // The module library's own reading of the folder.
    qv::ModuleLibrary library ([] (const juce::String&) { return juce::String ("240101"); });
    library.scan (archiveFile.getParentDirectory());
    const auto* entry = library.findModule (pluginHostUuid);
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->name, "Plug-in Host");
    EXPECT_TRUE (entry->hasRackPanel);
    EXPECT_FALSE (entry->hasPedalPanel);
    EXPECT_TRUE (entry->enableStereoProcessing);
}

TEST_F (PluginHostViewTest, TheEditorLibrarysFactoryMakesThePluginHostView)
{
    auto* m = makeModule();
    auto* c = m->createGUI (&owner, true);
    ASSERT_NE (c, nullptr);
    EXPECT_NE (dynamic_cast<jModuleGUI3rdParty*> (c), nullptr)
        << "qv::installEditorViews' factory must ask qv::createPluginHostView first";
    auto* plain = engine->insertModule ("194cea47-04e0-431b-b768-0c75d2698897", qv::kChainA, qv::kEffects, {}, {}, {},
                                        -1, false, false);
    ASSERT_NE (plain, nullptr) << "Clean Thru is in the module library";
    EXPECT_EQ (qv::createPluginHostView (*plain, -1, &owner), nullptr) << "any other module keeps the plain view";
}

TEST_F (PluginHostViewTest, ThePanelShowsThePluginAndPassesTheGains)
{
    qv::setEditorViewFactory ({ libraryFactory.createEditor, &qv::createPluginHostView, {}, {}, {}, {} });
    auto* m = makeModule();
    auto* view = makeView (m);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getViewKind(), 1) << "the archive holds gui_rack.xml";
    for (const char* name : { "LOAD", "GUI", "INPUTDB", "OUTPUTDB", "PLUGIN_NAME", "MODULE_ENABLE" })
        EXPECT_NE (view->findControlByMapName (name, false), nullptr) << name;
    EXPECT_EQ (view->ask ("jControl", "PLUGIN_NAME").toString(), "");
    EXPECT_TRUE (view->ask ("cpuusage").isVoid()) << "only the controls' values are answered";
    EXPECT_TRUE (view->ask ("get automation type", "INPUTDB").isVoid());

    // A knob's value reaches the module's state; the view answers it back.
    view->say ("jControl", "INPUTDB", -6.0);
    EXPECT_DOUBLE_EQ ((double) m->getStateTree().getProperty ("INPUTDB"), -6.0);
    EXPECT_DOUBLE_EQ ((double) view->ask ("jControl", "INPUTDB"), -6.0);

    chooseFromMenu (*view, "QV Test Gain");
    ASSERT_EQ (loadedIdentifiers.size(), 1);
    EXPECT_TRUE (loadedIdentifiers[0].startsWith ("VST3-QV Test Gain-")) << loadedIdentifiers[0];
    EXPECT_EQ (m->getStateTree().getProperty ("identifier").toString(), loadedIdentifiers[0]);
    EXPECT_EQ (view->ask ("jControl", "PLUGIN_NAME").toString(), fakeName);

    // The name display polls; the face shows it.
    auto* display = view->findControlByMapName ("PLUGIN_NAME", false);
    ASSERT_NE (display, nullptr);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return display->bindings[0].value.toString() == fakeName; }, 2000));
    EXPECT_TRUE (windowIs (*view, true, 2000));
    const auto shot = qvtest::snapshot (*view);
    EXPECT_TRUE (qvtest::savePng (shot, qvtest::screenshotFile ("pluginhost_view")));
    // The face is drawn (not a transparent hole) where the display sits.
    const auto d = display->getBounds().getCentre();
    EXPECT_EQ (qvtest::pixel (shot, d.x, d.y).getAlpha(), 255);
}

TEST_F (PluginHostViewTest, TheLoadMenuOffersScanManageAndTheKnownPluginsByMaker)
{
    qv::setEditorViewFactory ({ libraryFactory.createEditor, &qv::createPluginHostView, {}, {}, {}, {} });
    auto* m = makeModule();
    auto* view = makeView (m);
    ASSERT_NE (view, nullptr);

    answerMenuWith ([] (const juce::PopupMenu&) { return 0; });
    view->say ("jControl", "LOAD", 1);
    ASSERT_EQ (menusShown, 1);
    // Without a plug-in there is nothing to remove: the menu starts with the scan.
    ASSERT_GE (menuRows.size(), 4u);
    EXPECT_EQ (menuRows[0].id, jModuleGUI3rdParty::scanItem);
    EXPECT_EQ (menuRows[0].text, "Scan system for (64 bit) VST plug-ins...");
    EXPECT_EQ (menuRows[1].id, jModuleGUI3rdParty::manageItem);
    EXPECT_EQ (menuRows[1].text, "Manage scanned plug-ins...");
    EXPECT_EQ (menuRows[2].text, "-");
    // Then the plug-in list: the search field and one group per maker.
    const auto texts = textsOf (menuRows);
    EXPECT_TRUE (texts.contains ("[search]"));
    for (const char* group : { "Quorvane Tests", "Other Tests" })
        EXPECT_TRUE (texts.contains (group)) << group << " in " << texts.joinIntoString (", ");
    const auto quorvane = std::find_if (menuRows.begin(), menuRows.end(),
                                        [] (const MenuRow& r) { return r.text == "Quorvane Tests"; });
    ASSERT_NE (quorvane, menuRows.end());
    const auto& inGroup = quorvane->subMenu;
    ASSERT_EQ (inGroup.size(), 1u);
    EXPECT_EQ (inGroup[0].text, "QV Test Gain (VST3)");
    EXPECT_GE (inGroup[0].id, jKnownPluginList::menuIdBase);
    EXPECT_TRUE (loadedIdentifiers.isEmpty()) << "a dismissed menu loads nothing";

    // With a plug-in loaded the first item removes it.
    chooseFromMenu (*view, "QV Other Gain");
    ASSERT_TRUE (m->hasPlugin());
    answerMenuWith ([] (const juce::PopupMenu&) { return 0; });
    view->say ("jControl", "LOAD", 1);
    ASSERT_GE (menuRows.size(), 3u);
    EXPECT_EQ (menuRows[0].id, jModuleGUI3rdParty::removeItem);
    EXPECT_EQ (menuRows[0].text, juce::String ("Remove \"") + fakeName + "\"");
    EXPECT_EQ (menuRows[1].text, "-");
    EXPECT_EQ (menuRows[2].id, jModuleGUI3rdParty::scanItem);

    // A menu result that names no plug-in (the search field's, a header's)
    // leaves the plug-in in place.
    view->handlePluginMenuResult (1);
    EXPECT_TRUE (m->hasPlugin());
    EXPECT_EQ (loadedIdentifiers.size(), 1);
}

TEST_F (PluginHostViewTest, RemoveScanAndManageDoWhatTheySay)
{
    qv::setEditorViewFactory ({ libraryFactory.createEditor, &qv::createPluginHostView, {}, {}, {}, {} });
    auto* m = makeModule();
    auto* view = makeView (m);
    ASSERT_NE (view, nullptr);
    chooseFromMenu (*view, "QV Test Gain");
    ASSERT_TRUE (windowIs (*view, true, 2000));
    m->getStateTree().setProperty ("gui_x", 10, nullptr);
    m->getStateTree().setProperty ("gui_y", 20, nullptr);

    // Remove: the module drops its plug-in, whose editor goes with it, so the
    // window closes itself; the stored position is forgotten.
    answerMenuWith ([] (const juce::PopupMenu&) { return (int) jModuleGUI3rdParty::removeItem; });
    view->say ("jControl", "LOAD", 1);
    EXPECT_FALSE (m->hasPlugin());
    EXPECT_FALSE (m->getStateTree().hasProperty ("identifier"));
    EXPECT_FALSE (m->getStateTree().hasProperty ("gui_x"));
    EXPECT_FALSE (m->getStateTree().hasProperty ("gui_y"));
    EXPECT_TRUE (windowIs (*view, false, editorProxyPseudoModal::editorCheckMs + 300));
    EXPECT_EQ (view->ask ("jControl", "PLUGIN_NAME").toString(), "");

    // Scan: the scan of VST plug-ins runs (its folder dialog answered here).
    juce::StringArray scannedTypes;
    qv::PluginScanHooks hooks;
    hooks.chooseFolders = [&] (const juce::String& type, const juce::FileSearchPath&) {
        scannedTypes.add (type);
        return qv::ScanFolderChoice {};
    };
    qv::setPluginScanHooks (hooks);
    answerMenuWith ([] (const juce::PopupMenu&) { return (int) jModuleGUI3rdParty::scanItem; });
    view->say ("jControl", "LOAD", 1);
    EXPECT_EQ (scannedTypes, juce::StringArray ({ "VST" }));

    // Manage: the do-not-use dialog over the view's owner.
    answerMenuWith ([] (const juce::PopupMenu&) { return (int) jModuleGUI3rdParty::manageItem; });
    view->say ("jControl", "LOAD", 1);
    qvtest::pump (50);
    auto* dialog = qvtest::findInside<jKnownPluginList::editDoNotUseList> (owner);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getNumRows(), 3);
    dialog->closeWithDone();
    qvtest::pump (50);
}

TEST_F (PluginHostViewTest, GuiOpensAndClosesTheEditorWindow)
{
    qv::setEditorViewFactory ({ libraryFactory.createEditor, &qv::createPluginHostView, {}, {}, {}, {} });
    auto* m = makeModule();
    auto* view = makeView (m);
    ASSERT_NE (view, nullptr);

    // Nothing to show without a plug-in.
    view->say ("jControl", "GUI", 1);
    EXPECT_EQ (view->getEditorWindow(), nullptr);

    // Choosing a plug-in opens its editor half a second later.
    chooseFromMenu (*view, "QV Test Gain");
    qvtest::pump (200);
    EXPECT_EQ (view->getEditorWindow(), nullptr) << "not before the delay";
    ASSERT_TRUE (windowIs (*view, true, 2000));
    auto* w = view->getEditorWindow();
    ASSERT_NE (w, nullptr);
    EXPECT_TRUE (w->isOwnWindow());
    EXPECT_EQ (w->getTitleBar()->getTitle(), juce::String ("Quorvane hosting \"") + fakeName + "\"");
    auto* editor = w->getEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getParentComponent(), w);
    EXPECT_EQ (editor->getPosition(), juce::Point<int> (0, 0));
    EXPECT_EQ (w->getWidth(), editor->getWidth());
    EXPECT_EQ (w->getHeight(), editor->getHeight());
    auto* placed = w->getPlacedComponent();
    ASSERT_NE (placed, nullptr);
    EXPECT_TRUE (placed->isOnDesktop());
    EXPECT_EQ (placed->getPosition(), editorProxyPseudoModal::defaultPosition());
    EXPECT_FALSE (placed->isAlwaysOnTop());
    EXPECT_GE (placed->getHeight(), editor->getHeight()) << "title bar and button bar around the editor";

    qvtest::pump (300);
    const auto grab = qvtest::screenGrab (*placed);
    if (grab.isValid())
    {
        EXPECT_TRUE (qvtest::savePng (grab, qvtest::screenshotFile ("pluginhost_editor_window")));
        // The editor's own paint shows inside the window.
        const auto inside = editor->getScreenBounds().getCentre() - placed->getScreenPosition();
        EXPECT_EQ (qvtest::pixel (grab, inside.x, inside.y - 30).getGreen(), 0x6a);
    }

    // GUI again closes it; the editor goes with the window.
    juce::Component::SafePointer<juce::Component> editorRef (editor);
    view->say ("jControl", "GUI", 1);
    EXPECT_TRUE (windowIs (*view, false, 500));
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return editorRef == nullptr; }, 500));
    EXPECT_TRUE (m->hasPlugin()) << "closing the window keeps the plug-in";

    // And again opens a fresh one.
    view->say ("jControl", "GUI", 1);
    ASSERT_NE (view->getEditorWindow(), nullptr);
    EXPECT_NE (view->getEditorWindow()->getEditor(), nullptr);
}

TEST_F (PluginHostViewTest, TheWindowRemembersWhereTheUserPutIt)
{
    qv::setEditorViewFactory ({ libraryFactory.createEditor, &qv::createPluginHostView, {}, {}, {}, {} });
    auto* m = makeModule();
    auto* view = makeView (m);
    ASSERT_NE (view, nullptr);
    chooseFromMenu (*view, "QV Test Gain");
    ASSERT_TRUE (windowIs (*view, true, 2000));
    EXPECT_FALSE (m->getStateTree().hasProperty ("gui_x")) << "opening does not store";

    auto* placed = view->getEditorWindow()->getPlacedComponent();
    placed->setTopLeftPosition (123, 145);
    qvtest::pump (50);
    EXPECT_EQ ((int) m->getStateTree().getProperty ("gui_x"), 123);
    EXPECT_EQ ((int) m->getStateTree().getProperty ("gui_y"), 145);

    view->say ("jControl", "GUI", 1);
    ASSERT_TRUE (windowIs (*view, false, 500));
    view->say ("jControl", "GUI", 1);
    ASSERT_NE (view->getEditorWindow(), nullptr);
    EXPECT_EQ (view->getEditorWindow()->getPlacedComponent()->getPosition(), juce::Point<int> (123, 145));

    // The stored position travels with the module's state: a module made
    // again from it (a preset loaded after a restart) opens the window there.
    const auto saved = m->getStateTree().createCopy();
    EXPECT_TRUE (saved.hasProperty ("identifier"));
    module.reset();
    qvtest::pump (50);
    loadedIdentifiers.clear();
    auto* again = makeModule (saved);
    ASSERT_EQ (loadedIdentifiers.size(), 1) << "the plug-in comes back with the state";
    auto* view2 = makeView (again);
    ASSERT_NE (view2, nullptr);
    view2->say ("jControl", "GUI", 1);
    ASSERT_NE (view2->getEditorWindow(), nullptr);
    EXPECT_EQ (view2->getEditorWindow()->getPlacedComponent()->getPosition(), juce::Point<int> (123, 145));
    view2->say ("jControl", "GUI", 1);
    ASSERT_TRUE (windowIs (*view2, false, 500));

    // Choosing another plug-in forgets it: the new window opens at the default place.
    chooseFromMenu (*view2, "QV Other Gain");
    EXPECT_FALSE (again->getStateTree().hasProperty ("gui_x"));
    ASSERT_TRUE (windowIs (*view2, true, 2000));
    EXPECT_EQ (view2->getEditorWindow()->getPlacedComponent()->getPosition(), editorProxyPseudoModal::defaultPosition());
}

TEST_F (PluginHostViewTest, TheWindowFollowsTheEditorAndGoesWithIt)
{
    qv::setEditorViewFactory ({ libraryFactory.createEditor, &qv::createPluginHostView, {}, {}, {}, {} });
    setAlwaysOnTopPlugins (true);
    auto* m = makeModule();
    auto* view = makeView (m);
    ASSERT_NE (view, nullptr);
    chooseFromMenu (*view, "QV Test Gain");
    ASSERT_TRUE (windowIs (*view, true, 2000));
    auto* w = view->getEditorWindow();
    auto* placed = w->getPlacedComponent();
    EXPECT_TRUE (placed->isAlwaysOnTop()) << "the option keeps plug-in windows on top";

    // The editor grows by 100 x 50: the window grows by the same.
    const auto before = placed->getBounds();
    auto* editor = w->getEditor();
    editor->setSize (editor->getWidth() + 100, editor->getHeight() + 50);
    qvtest::pump (50);
    EXPECT_EQ (placed->getWidth(), before.getWidth() + 100);
    EXPECT_EQ (placed->getHeight(), before.getHeight() + 50);
    EXPECT_EQ (placed->getPosition(), before.getPosition()) << "a resize is no move";
    EXPECT_FALSE (m->getStateTree().hasProperty ("gui_x"));
    EXPECT_EQ (w->getWidth(), editor->getWidth());

    // The editor deleted elsewhere: the window closes itself at its next check.
    delete editor;
    EXPECT_NE (view->getEditorWindow(), nullptr);
    EXPECT_TRUE (windowIs (*view, false, editorProxyPseudoModal::editorCheckMs + 200));

    // The module going takes the view and an open window with it.
    view->say ("jControl", "GUI", 1);
    ASSERT_NE (view->getEditorWindow(), nullptr);
    juce::Component::SafePointer<juce::Component> windowRef (view->getEditorWindow());
    juce::Component::SafePointer<juce::Component> placedRef (view->getEditorWindow()->getPlacedComponent());
    module.reset();
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return windowRef == nullptr && placedRef == nullptr; }, 500));
    EXPECT_EQ (getOpenDialogCount(), 0);
}

// The in-tree gain VST3, scanned here as the scanner would list it, loaded
// through the known-plug-in list and shown with its own (JUCE generic)
// editor.
TEST_F (PluginHostViewTest, TheTestGainVst3OpensItsEditorFromTheMenu)
{
    const auto bundle = qvtest::binaryDir().getChildFile ("testplugins/QVTestGain.vst3");
    if (! bundle.isDirectory())
        GTEST_SKIP() << "the test plug-ins are not built (" << bundle.getFullPathName() << ")";
    makePlugin = [] (const juce::String& identifier) { return jKnownPluginList::createPluginInstance (identifier, 48000.0); };

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    writeKnownPlugins ({ *found[0] });

    qv::setEditorViewFactory ({ libraryFactory.createEditor, &qv::createPluginHostView, {}, {}, {}, {} });
    auto* m = makeModule();
    auto* view = makeView (m);
    ASSERT_NE (view, nullptr);
    chooseFromMenu (*view, "QV Test Gain");
    ASSERT_TRUE (m->hasPlugin()) << (alerts.texts().empty() ? juce::String() : alerts.texts().front());
    EXPECT_EQ (m->getPluginName(), "QV Test Gain");
    ASSERT_TRUE (windowIs (*view, true, 3000));
    auto* w = view->getEditorWindow();
    EXPECT_EQ (w->getTitleBar()->getTitle(), "Quorvane hosting \"QV Test Gain\"");
    ASSERT_NE (w->getEditor(), nullptr);
    EXPECT_GT (w->getEditor()->getWidth(), 0);
    qvtest::pump (300);
    const auto grab = qvtest::screenGrab (*w->getPlacedComponent());
    if (grab.isValid())
    {
        EXPECT_TRUE (qvtest::savePng (grab, qvtest::screenshotFile ("pluginhost_testgain_window")));
    }
    EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (*view), qvtest::screenshotFile ("pluginhost_view_testgain")));
}

// The plug-in host module itself rather than the stand-in, with the view the
// editor library's factory gives it: from the menu to the plug-in's editor
// window and back.
TEST_F (PluginHostViewTest, TheHostModuleItselfRunsFromTheMenuToTheEditorWindow)
{
    jcModule3rdParty::setInstanceFactory ([this] (const juce::String& identifier, double) {
        loadedIdentifiers.add (identifier);
        return std::unique_ptr<juce::AudioPluginInstance> (new fakePlugin());
    });
    auto* archive = new jSimpleArchive (archiveFile.getFullPathName());
    archive->setFallback (&engine->getResourceArchive(), false);
    auto host = std::make_unique<jcModule3rdParty> (engine.get(), archive,
                                                    builtArchive().readEntryAsValueTree ("default_preset.vt"),
                                                    juce::MemoryBlock(), qv::kPluginHostModuleUuid, 0, qv::kEffects,
                                                    false);
    auto* view = makeView (host.get());
    ASSERT_NE (view, nullptr);
    EXPECT_NE (view->findControlByMapName ("LOAD", false), nullptr);

    chooseFromMenu (*view, "QV Test Gain");
    ASSERT_EQ (loadedIdentifiers.size(), 1);
    EXPECT_EQ (host->getPluginName(), fakeName);
    EXPECT_EQ (host->getStateTree().getProperty ("identifier").toString(), loadedIdentifiers[0]);
    ASSERT_TRUE (windowIs (*view, true, 2000));
    EXPECT_NE (view->getEditorWindow()->getEditor(), nullptr);

    view->say ("jControl", "OUTPUTDB", -6.0);
    EXPECT_DOUBLE_EQ ((double) host->getStateTree().getProperty ("OUTPUTDB"), -6.0);

    // Removing the plug-in deletes its editor; the window follows.
    answerMenuWith ([] (const juce::PopupMenu&) { return (int) jModuleGUI3rdParty::removeItem; });
    view->say ("jControl", "LOAD", 1);
    EXPECT_FALSE (host->hasPlugin());
    EXPECT_FALSE (host->getStateTree().hasProperty ("identifier"));
    EXPECT_TRUE (windowIs (*view, false, editorProxyPseudoModal::editorCheckMs + 300));

    // Open again and let the module go: view and window go with it.
    chooseFromMenu (*view, "QV Other Gain");
    ASSERT_TRUE (windowIs (*view, true, 2000));
    juce::Component::SafePointer<juce::Component> windowRef (view->getEditorWindow());
    host.reset();
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return windowRef == nullptr; }, 500));
}
} // namespace
} // namespace pluginhostview_tests
