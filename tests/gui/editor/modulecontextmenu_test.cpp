/*
 * Checks the context menu of a module view in two halves: what the menu holds for a given module
 * state, and what each chosen result does. The first half flattens a built menu into a map by item
 * ID, so no menu has to be shown; the second passes result IDs straight to the handler. Where
 * opening itself is tested, a replaceable runner plays the user and returns the chosen ID. One
 * fixture works on a bare view, the other puts a real editor around it for requests that only an
 * editor can answer, and both take the runner out again at the end.
 */
#include "gui/editor/modulecontextmenu.h"

#include "engine/audioprocessor.h"
#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/enginegui.h"
#include "gui/editor/modalmenu.h"
#include "gui/editor/moduleview.h"
#include "gui/editor/placementoverlay.h"
#include "engine/modulelibrary.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "schematic/tweakui.h"
#include "tests/support/guitest.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <map>

namespace modulecontextmenu_tests
{
namespace
{

namespace
{
constexpr const char* pedalUuid = "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9"; // Green Overdrive
constexpr const char* ampUuid = "d7767d4b-610b-4562-b325-9952b6757da9";   // British Crunch Amp

// One selectable entry, reduced to what the tests compare. Separators and sub-menu headings do not
// become items of their own.
struct Item
{
    juce::String text;
    bool enabled = false, ticked = false, separatorBefore = false;
    juce::String subMenu; // the sub-menu holding it, empty at the top
};

// The menu as the user sees it: items by ID, sub-menu names in order.
struct MenuShape
{
    std::map<int, Item> items;
    juce::StringArray subMenus;

    bool has (int id) const { return items.count (id) != 0; }
    // Throws when the ID is missing, which fails the test; entries that may rightly be absent are
    // asked for with has.
    const Item& at (int id) const { return items.at (id); }
};

// Walks one level and calls itself for each sub-menu, so entries of all levels land in one map and
// an ID used twice would keep only the last entry. A separator is remembered until the next entry:
// an item records it, while a sub-menu heading uses it up without recording it.
void collect (const juce::PopupMenu& menu, MenuShape& shape, const juce::String& subName)
{
    bool separator = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            separator = true;
            continue;
        }
        if (item.subMenu != nullptr)
        {
            shape.subMenus.add (item.text);
            collect (*item.subMenu, shape, item.text);
        }
        else
            shape.items[item.itemID] = { item.text, item.isEnabled, item.isTicked, separator, subName };
        separator = false;
    }
}

MenuShape shapeOf (const juce::PopupMenu& menu)
{
    MenuShape shape;
    collect (menu, shape, {});
    return shape;
}
} // namespace

class ModuleContextMenuTest : public qvtest::bundledEngineTest
{
protected:
    void SetUp() override
    {
        bundledEngineTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the code below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        module = engine->insertModule (pedalUuid, qv::kChainA, qv::kStomps, {}, {}, {}, -1, false, false);
        ASSERT_NE (module, nullptr) << "the module library holds the bundled modules";
        showOwner (600, 500);
        view = dynamic_cast<jModuleGUI*> (module->createGUI (&owner, true));
        ASSERT_NE (view, nullptr);
        owner.addAndMakeVisible (view);
    }

    void TearDown() override
    {
        // The runners installed by tests capture local variables by reference, so one left in
        // place would reach into a finished test when the next menu opens.
        qv::setModalMenuRunner ({});
        bundledEngineTest::TearDown();
    }

    jcModule* module = nullptr;
    jModuleGUI* view = nullptr;
};

TEST_F (ModuleContextMenuTest, AnOrdinaryModuleGetsEveryEntryFromItsState)
{
    ASSERT_EQ (module->getModuleKind(), 0);
    const auto shape = shapeOf (moduleContextMenu::build (*view));

    // ID 1000 is the heading of the menu: it is shown as an item but is disabled, so it cannot be
    // chosen.
    EXPECT_EQ (shape.at (1000).text, "Options specific for this module");
    EXPECT_FALSE (shape.at (1000).enabled);
    EXPECT_EQ (shape.at (1).text, "Delete this module");
    EXPECT_TRUE (shape.at (1).separatorBefore);
    EXPECT_TRUE (shape.at (3).enabled);
    EXPECT_TRUE (shape.at (6).enabled);
    EXPECT_EQ (shape.at (2).text, "Tweak schematic...") << "the library entry allows the schematic view";

    // Green Overdrive does not allow customisation: no sub-menu for it.
    EXPECT_EQ (shape.subMenus, juce::StringArray ({ "Module presets...", "Quality mode..." }));
    for (int id : { 30, 31, 32 })
        EXPECT_EQ (shape.at (id).subMenu, "Module presets...");
    EXPECT_FALSE (shape.has (33)) << "only the player explores its preset folder";
    EXPECT_FALSE (shape.has (40));

    // No stored preference: the factory default is ticked.
    ASSERT_EQ (module->getResamplePreference(), -1);
    // Entry 13 stands for the stored value -1, meaning no preference, so it carries the tick and
    // its three neighbours do not.
    EXPECT_TRUE (shape.at (13).ticked);
    for (int id : { 10, 11, 12 })
        EXPECT_FALSE (shape.at (id).ticked) << id;
    EXPECT_EQ (shape.at (11).text, "Upsample, if SR is less than 88kHz");

    EXPECT_FALSE (shape.at (15).ticked);
    EXPECT_TRUE (shape.at (16).ticked);
    // Read from the module instead of being fixed, so the ticks are compared with the real channel
    // count: a count of 2 must tick 18 and leave 17 clear.
    const int channels = module->getNumChannels();
    EXPECT_EQ (shape.at (17).ticked, channels == 1);
    EXPECT_EQ (shape.at (18).ticked, channels == 2);
    EXPECT_TRUE (shape.at (17).separatorBefore);
    EXPECT_FALSE (shape.has (20)) << "the circuits know no impedance algorithm";
}

TEST_F (ModuleContextMenuTest, AMergerGetsOnlyTheCommonEntries)
{
    // Declared before the module and its view, so it is destroyed last and the files stay in place
    // while the module's archive may need them.
    qvtest::TempFolder folder;
    folder.writeText ("m/circuitnetwork.xml",
                      "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"/>"
                      "<circuit stockname=\"moduleinput\" SUID=\"2\"/>"
                      "<circuit stockname=\"moduleoutput\" SUID=\"3\"/></circuitnetwork>");
    folder.writeText ("m/gui_pedal.xml", "<jControlPanel cx=\"100\" cy=\"80\"/>");
    jcModule merger (nullptr, new jSimpleArchiveDirectory (folder.file ("m").getFullPathName()), {}, {},
                     "33333333-cccc-4000-8000-000000000007", 0, 0, false);
    // Two inputs and one output make up this network. The kind is asserted first, because the
    // expectations on the menu below mean something only for a module of kind 7.
    ASSERT_EQ (merger.getModuleKind(), 7);
    // Declared after the module, so the view is destroyed before the module it shows.
    jModuleGUI mergerView (&merger, merger.getArchive(), -1, &owner, false);

    const auto shape = shapeOf (moduleContextMenu::build (mergerView));
    EXPECT_TRUE (shape.at (1).enabled);
    EXPECT_FALSE (shape.at (3).enabled);
    EXPECT_FALSE (shape.at (6).enabled);
    EXPECT_TRUE (shape.subMenus.isEmpty());
    for (int id : { 15, 16, 17, 18, 30, 10 })
        EXPECT_FALSE (shape.has (id)) << id;
}

TEST_F (ModuleContextMenuTest, ResultsChangeTheModuleAndMarkThePreset)
{
    struct Case
    {
        int result;
        std::function<bool()> holds;
    };
    // Each result is paired with the state it must leave behind. The order lets the rows build on
    // each other: 18 then 17 ends on one channel, and 15 then 16 ends enabled, so the bypass after
    // the loop is a real change again.
    const Case cases[] = {
        { 10, [this] { return module->getResamplePreference() == 0; } },
        { 12, [this] { return module->getResamplePreference() == 2; } },
        { 13, [this] { return module->getResamplePreference() == -1; } },
        { 18, [this] { return module->getNumChannels() == 2; } },
        { 17, [this] { return module->getNumChannels() == 1; } },
        { 15, [this] { return ! module->isEnabled(); } },
        { 16, [this] { return module->isEnabled(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        // Read afresh for each case, so every single result has to raise the counter and one
        // change cannot hide another that was not counted.
        const int before = engine->getChangeCounter();
        moduleContextMenu::handleResult (*view, c.result);
        EXPECT_TRUE (c.holds());
        EXPECT_GT (engine->getChangeCounter(), before);
    }

    // Bypassing shows on the next opening.
    moduleContextMenu::handleResult (*view, 15);
    const auto shape = shapeOf (moduleContextMenu::build (*view));
    EXPECT_TRUE (shape.at (15).ticked);
    EXPECT_FALSE (shape.at (16).ticked);

    // Dismissing does nothing.
    const int before = engine->getChangeCounter();
    // A popup menu gives 0 when it is closed without a choice, so 0 must neither touch the module
    // nor count as a change.
    moduleContextMenu::handleResult (*view, 0);
    EXPECT_EQ (engine->getChangeCounter(), before);
}

TEST_F (ModuleContextMenuTest, DeleteAndResetReplaceTheModule)
{
    // Turns null when the view is deleted, which the raw pointer could not show. The reset
    // destroys the old module together with this view.
    juce::Component::SafePointer<jModuleGUI> watched (view);
    moduleContextMenu::handleResult (*view, moduleContextMenu::presetReset);
    auto* reloaded = engine->getModule (qv::kChainA, qv::kStomps, 0);
    ASSERT_NE (reloaded, nullptr);
    EXPECT_NE (reloaded, module);
    EXPECT_EQ (watched, nullptr) << "the old view went with its module";
    module = reloaded;

    // The reset left no usable view behind, so one is made for the reloaded module before the next
    // result is handled.
    view = dynamic_cast<jModuleGUI*> (module->createGUI (&owner, true));
    ASSERT_NE (view, nullptr);
    moduleContextMenu::handleResult (*view, moduleContextMenu::deleteModule);
    // The module is still in the list right after the call and leaves it only once the message
    // loop runs. After that the fixture's module and view pointers are stale and must not be used.
    EXPECT_EQ (engine->getNumModules (qv::kChainA, qv::kStomps), 1) << "deleting is posted";
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return engine->getNumModules (qv::kChainA, qv::kStomps) == 0; }, 1000));
}

TEST_F (ModuleContextMenuTest, OnlyARightClickOpensAndNeverTwice)
{
    int shown = 0, nestedShown = 0;
    bool openWhileShown = false;
    qv::setModalMenuRunner ([&] (juce::PopupMenu&, const juce::PopupMenu::Options&) {
        ++shown;
        openWhileShown = moduleContextMenu::isOpen();
        // A second click while the first menu is up reaches no menu.
        const int before = shown;
        // Runs while the first menu counts as open, so it must return without calling this runner.
        // With shown at 1 before and after, the difference is 0; if the call got through, the
        // runner would keep calling itself.
        view->openContextMenu (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        nestedShown = shown - before;
        return (int) moduleContextMenu::bypassModule;
    });

    view->openContextMenu (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    // The runner would have returned the bypass result, so an untouched count together with a
    // module that is still enabled shows that the left click stopped before any menu.
    EXPECT_EQ (shown, 0);
    EXPECT_TRUE (module->isEnabled());

    view->openContextMenu (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (shown, 1);
    EXPECT_TRUE (openWhileShown);
    EXPECT_EQ (nestedShown, 0);
    EXPECT_FALSE (moduleContextMenu::isOpen()) << "cleared once the result is handled";
    EXPECT_FALSE (module->isEnabled()) << "the chosen result was carried out";
    EXPECT_TRUE (engine->isPresetModified());

    // The flag is cleared also when handling throws.
    qv::setModalMenuRunner ([] (juce::PopupMenu&, const juce::PopupMenu::Options&) -> int {
        throw std::runtime_error ("x");
    });
    // The exception passes through openContextMenu to the caller, so the open flag has to be
    // cleared while the stack unwinds; if it stayed set, later right clicks would open no menu.
    EXPECT_THROW (view->openContextMenu (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)),
                  std::runtime_error);
    EXPECT_FALSE (moduleContextMenu::isOpen());
}

TEST_F (ModuleContextMenuTest, TheSchematicEditorNeedsAnEditor)
{
    // Without an editor (a plug-in host that has not opened one) nothing opens.
    moduleContextMenu::handleResult (*view, moduleContextMenu::tweakSchematic);
    qvtest::pump (20);
    // The one child is the module view added in SetUp; an opened schematic page would make it two.
    EXPECT_EQ (owner.getNumChildComponents(), 1);
}

// With the real editor around the view: the requests that go to it.
class ModuleContextMenuEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        lookAndFeel.install();
        // Set before the processor and its engine are made, so that they find the prepared shared
        // folder from the start.
        shared.set (qvtest::builtShared());
        qv::installEditorViews();
        processor = std::make_unique<jAudioProcessor>();
        // Owned by the processor, so this pointer is valid only as long as the processor is.
        engine = processor->getEngine();
        editor.reset (dynamic_cast<jEngineGUI*> (engine->createEditor (*processor)));
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<qvtest::TestWindow> (*editor);
        // The editor opens on the amplifier view.
        module = engine->insertModule (ampUuid, qv::kChainA, qv::kAmps, {}, {}, {}, -1, false, false);
        ASSERT_NE (module, nullptr);
        // The view is placed through the message loop, not during the insertion, so it can be
        // fetched from the module only after pumping.
        qvtest::pump (50);
        view = dynamic_cast<jModuleGUI*> (module->getGUI());
        ASSERT_NE (view, nullptr) << "the editor placed the module's view";
    }

    void TearDown() override
    {
        qv::setModalMenuRunner ({});
        qvtest::pump (20);
        // Taken down from the outside in: the window shows the editor, and the editor was created
        // from the processor's engine, so each goes before what it depends on.
        window.reset();
        editor.reset();
        processor.reset();
        shared.restore();
        lookAndFeel.remove();
    }

    qvtest::scopedLookAndFeel lookAndFeel;
    qvtest::scopedSharedFolder shared;
    std::unique_ptr<jAudioProcessor> processor;
    jcEngine* engine = nullptr;
    std::unique_ptr<jEngineGUI> editor;
    std::unique_ptr<qvtest::TestWindow> window;
    jcModule* module = nullptr;
    jModuleGUI* view = nullptr;
};

TEST_F (ModuleContextMenuEditorTest, MoveOpensThePlacementOverlayAndTweakOpensTheTweakPage)
{
    moduleContextMenu::handleResult (*view, moduleContextMenu::moveModule);
    auto* overlay = qvtest::findInside<moduleselectoverlay> (*editor);
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (overlay->isMoveMode());
    EXPECT_EQ (overlay->getEntry().name, module->getName());
    // Closes the overlay and lets it go before the schematic page is asked for, so the two
    // requests do not affect each other.
    overlay->closeWithDone();
    qvtest::pump (30);

    // Cleared first, so the flag checked below can only come from opening the tweak page and not
    // from the insertion or the move.
    engine->markPresetModified (false);
    moduleContextMenu::handleResult (*view, moduleContextMenu::tweakSchematic);
    auto* page = qvtest::findInside<TweakUI> (*editor);
    ASSERT_NE (page, nullptr);
    // The page shows one panel for each circuit of the module.
    EXPECT_EQ (page->getWorkArea()->getPanels().size(), module->getCircuits().size());
    EXPECT_TRUE (engine->isPresetModified());
    page->closeWithDone();
    qvtest::pump (30);
}

TEST_F (ModuleContextMenuEditorTest, ARebuildRequestReplacesTheViewport)
{
    ASSERT_EQ (view->getViewKind(), 1);
    // Watches the viewport that holds the view, since its deletion is the proof of a rebuild.
    juce::Component::SafePointer<juce::Component> oldParent (view->getParentComponent());
    ASSERT_NE (oldParent, nullptr);
    view->requestViewRebuild();
    // This wait must come first: the module still has its old view right after the request, so
    // asking only for a view could succeed before anything was rebuilt. From here on the view is
    // fetched from the module again, not through the old pointer.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return oldParent == nullptr; }, 1000)) << "the amplifier viewport was rebuilt";
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return module->getGUI() != nullptr; }, 1000));
    EXPECT_NE (module->getGUI()->getViewComponent().getParentComponent(), nullptr) << "and the module placed again";
}
} // namespace
} // namespace modulecontextmenu_tests
