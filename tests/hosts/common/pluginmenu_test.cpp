#include "gui/controls/base/lookandfeelquorvane.h"
#include "hosts/common/pluginmenu.h"
#include "presets/simplearchive.h"
#include "tests/support/pluginlistfixture.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

namespace pluginmenu_tests
{
namespace
{

namespace
{
using Filter = jKnownPluginList::customMenuFilter;
using Text = jKnownPluginList::customMenuText;
constexpr int base = 0x324503F4;

struct Entry
{
    juce::String text;
    int id = 0;
    Text* component = nullptr;
    std::vector<Entry> items;   // a header's sub-menu
};

// The menu as the user would read it: the filter, then headers with items.
struct MenuView
{
    Filter* filter = nullptr;
    std::vector<Entry> headers;
    int topLevelItems = 0;
};

MenuView read (const juce::PopupMenu& menu)
{
    MenuView view;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        ++view.topLevelItems;
        if (auto* f = dynamic_cast<Filter*> (item.customComponent.get()))
        {
            EXPECT_EQ (item.itemID, 1);
            view.filter = f;
            continue;
        }
        auto* t = dynamic_cast<Text*> (item.customComponent.get());
        if (t == nullptr || item.subMenu == nullptr)
        {
            ADD_FAILURE() << "unexpected menu item " << item.text;
            continue;
        }
        Entry header { t->getText(), item.itemID, t, {} };
        for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
        {
            auto* st = dynamic_cast<Text*> (sub.getItem().customComponent.get());
            if (st == nullptr)
                continue;
            header.items.push_back ({ st->getText(), sub.getItem().itemID, st, {} });
        }
        view.headers.push_back (std::move (header));
    }
    return view;
}

// "header[item|item]" per header, the shown entries only, for comparisons.
juce::String shownShape (const MenuView& view)
{
    juce::StringArray groups;
    for (const auto& h : view.headers)
    {
        if (! h.component->isShown())
            continue;
        juce::StringArray items;
        for (const auto& i : h.items)
            if (i.component->isShown())
                items.add (i.text);
        groups.add (h.text + "[" + items.joinIntoString ("|") + "]");
    }
    return groups.joinIntoString (" ");
}

struct PluginMenuTest : qvtest::PluginListFixture
{
    void writeCatalogue()
    {
        writeKnown ({
            { "b synth", "Acme", "/p/bsynth.vst3" },
            { "Alpha", "acme", "/p/alpha.vst3" },
            { "Zed", "", "/p/zed.vst3" },
            { "Blank", "  ", "/p/blank.so", "VST" },
            { "Quorvane Amp", "", "/p/qamp.vst3" },
            { "Gain 10", "Bravo", "/p/gain10.so", "VST" },
            { "Gain 9", "Bravo", "/p/gain9.vst3" },
            { "Hidden", "Cesium", "/p/hidden.vst3" },
            { "my QUORvane fx", "Delta", "/p/delta.vst3" },
        });
        writeDoNotUse ({ "/p/hidden.vst3", "/P/GAIN9.VST3" });
        jKnownPluginList::reload();
    }
};
} // namespace

TEST_F (PluginMenuTest, AnEmptyListGivesOnlyTheSearchField)
{
    jSimpleArchiveDirectory art (shared.folder().getFullPathName());
    art.setScale (1.5);
    juce::PopupMenu menu;
    jKnownPluginList::addPluginsToMenu (menu, &art);
    const auto view = read (menu);
    EXPECT_EQ (view.topLevelItems, 1);
    ASSERT_NE (view.filter, nullptr);
    EXPECT_FALSE (view.filter->isTriggeredAutomatically());

    int w = 0, h = 0;
    view.filter->getIdealSize (w, h);
    EXPECT_EQ (w, 150);
    EXPECT_EQ (h, 60);
    view.filter->setSize (300, 60);
    EXPECT_EQ (view.filter->getSearchBar().getBounds(), juce::Rectangle<int> (12, 12, 276, 36));

    auto& bar = view.filter->getSearchBar();
    EXPECT_EQ (bar.getTextToShowWhenEmpty(), "Search for plugins...");
    EXPECT_FLOAT_EQ (bar.getFont().getHeight(), 21.0f);
    EXPECT_EQ (bar.getLeftIndent(), 36);
    EXPECT_EQ (bar.getTopIndent(), 6);
    // The clear button: half the field's height, centred in its last tenth.
    EXPECT_EQ (bar.getClearButton().getName(), "cancelSearch");
    EXPECT_EQ (bar.getClearButton().getBounds(), juce::Rectangle<int> (276 - 14 - 9, 9, 18, 18));
}

TEST_F (PluginMenuTest, GroupsByManufacturerAndLeavesOutOwnAndHiddenPlugins)
{
    writeCatalogue();
    juce::PopupMenu menu;
    jKnownPluginList::addPluginsToMenu (menu, nullptr);
    const auto view = read (menu);
    ASSERT_NE (view.filter, nullptr);
    EXPECT_EQ (view.topLevelItems, 1 + (int) view.headers.size());

    // Empty and blank manufacturers sort first, as "Other"; names that differ
    // only in case sort together but stay two groups; natural order inside.
    // Cesium's one plug-in is hidden (the exact file) and Delta's is ours,
    // so neither gets a header; "/P/GAIN9.VST3" differs in case and hides
    // nothing.
    EXPECT_EQ (shownShape (view), "Other[Blank (VST)|Zed (VST3)] acme[Alpha (VST3)] Acme[b synth (VST3)] "
                                  "Bravo[Gain 9 (VST3)|Gain 10 (VST)]");

    for (const auto& h : view.headers)
    {
        EXPECT_EQ (h.id, 1);
        EXPECT_TRUE (h.component->isHeader());
        EXPECT_FALSE (h.component->isTriggeredAutomatically());
        for (const auto& i : h.items)
        {
            // The ID names the plug-in's place in the list, whatever the
            // menu's order, so the identifier comes from the ID alone.
            const auto name = i.text.upToLastOccurrenceOf (" (", false, false);
            EXPECT_EQ (i.id, base + positionOf (name)) << i.text;
            EXPECT_EQ (jKnownPluginList::getIdentifierChosenByMenu (i.id),
                       types()[positionOf (name)].createIdentifierString());
            EXPECT_FALSE (i.component->isHeader());
        }
    }
}

TEST_F (PluginMenuTest, TypingHidesWhatDoesNotMatch)
{
    writeCatalogue();
    juce::PopupMenu menu;
    jKnownPluginList::addPluginsToMenu (menu, nullptr);
    const auto view = read (menu);
    auto& bar = view.filter->getSearchBar();

    struct Case
    {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        { "bravo", "Bravo[Gain 9 (VST3)|Gain 10 (VST)]" },        // a manufacturer shows all of its plug-ins
        { "GAIN 9", "Bravo[Gain 9 (VST3)]" },                       // one plug-in, under its header
        { "(vst)", "Other[Blank (VST)] Bravo[Gain 10 (VST)]" },     // the format is part of the text
        { "acme", "acme[Alpha (VST3)] Acme[b synth (VST3)]" },
        { "zzz", "" },
        { "", "Other[Blank (VST)|Zed (VST3)] acme[Alpha (VST3)] Acme[b synth (VST3)] "
              "Bravo[Gain 9 (VST3)|Gain 10 (VST)]" },
    };
    for (const auto& c : cases)
    {
        bar.setText (c.text, false);
        for (const auto& h : view.headers)
            h.component->textEditorTextChanged (bar);
        EXPECT_EQ (shownShape (view), c.shown) << c.text;
    }

    // Hidden entries take no room once the sub-menu is laid out again.
    bar.setText ("gain 9", false);
    for (const auto& h : view.headers)
        h.component->textEditorTextChanged (bar);
    const auto& bravo = view.headers.back();
    int w = -1, h = -1;
    bravo.items[1].component->getIdealSize (w, h);
    EXPECT_EQ (w, 0);
    EXPECT_EQ (h, 0);
    bravo.items[0].component->getIdealSize (w, h);
    EXPECT_GT (w, 0);
    EXPECT_GT (h, 0);
}

//==============================================================================
// The menu on screen: typing filters it, the clear button restores it, and a
// click on a plug-in in a sub-menu returns that plug-in's ID.
struct PluginMenuGuiTest : PluginMenuTest
{
    std::unique_ptr<lookAndFeelQuorvane> laf;
    std::unique_ptr<qvtest::BuiltGuiArchive> art;

    void SetUp() override
    {
        PluginMenuTest::SetUp();
        ASSERT_TRUE (qvtest::ensureGui());
        laf = std::make_unique<lookAndFeelQuorvane>();
        art = std::make_unique<qvtest::BuiltGuiArchive>();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        qvtest::pump (50);
        laf.reset();
        art.reset();
        PluginMenuTest::TearDown();
    }

    // The top-level windows of the open menus, the first one opened first.
    static std::vector<juce::Component*> menuWindows (const juce::Component& besides)
    {
        std::vector<juce::Component*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != &besides && c->getName() == "menu" && c->isShowing())
                found.push_back (c);
        return found;
    }
};

TEST_F (PluginMenuGuiTest, SearchSubMenuAndChoice)
{
    writeCatalogue();
    juce::Component holder;
    holder.setLookAndFeel (laf.get());
    holder.setSize (200, 40);
    qvtest::TestWindow window (holder);
    ASSERT_TRUE (window.takeFocus());

    juce::PopupMenu menu;
    menu.setLookAndFeel (laf.get());
    jKnownPluginList::addPluginsToMenu (menu, art->get());
    const auto view = read (menu);
    int chosen = -1;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&holder),
                        [&chosen] (int result) { chosen = result; });
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return view.filter->isShowing(); }, 3000));

    // Typing into the field (as the editor's key handling inserts text).
    auto& bar = view.filter->getSearchBar();
    qvtest::click (bar, { 30.0f, (float) bar.getHeight() / 2 });
    bar.insertTextAtCaret ("gain 1");
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! view.headers.front().component->isShown(); }, 2000));
    EXPECT_EQ (shownShape (view), "Bravo[Gain 10 (VST)]");

    // Hovering Bravo opens its sub-menu. The menu follows the pointer itself
    // (it polls the display's pointer), so the pointer is moved there too.
    auto* bravo = view.headers.back().component;
    ASSERT_TRUE (bravo->isShowing());
    juce::Desktop::setMousePosition (bravo->getScreenBounds().getCentre());
    qvtest::mouseMove (*bravo, bravo->getLocalBounds().getCentre().toFloat());
    auto* gain10 = view.headers.back().items[1].component;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return gain10->isShowing(); }, 3000));
    qvtest::pump (100);

    // One picture of both menu windows side by side.
    const auto windows = menuWindows (holder);
    ASSERT_EQ (windows.size(), 2u);
    std::vector<juce::Image> shots;
    int width = 0, height = 0;
    for (auto* w : windows)
    {
        shots.push_back (qvtest::snapshot (*w));
        width += shots.back().getWidth() + 8;
        height = juce::jmax (height, shots.back().getHeight());
    }
    juce::Image both (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (both);
        g.fillAll (juce::Colours::darkgrey);
        int x = 0;
        for (const auto& s : shots)
        {
            g.drawImageAt (s, x, 0);
            x += s.getWidth() + 8;
        }
    }
    EXPECT_TRUE (qvtest::savePng (both, qvtest::screenshotFile ("pluginmenu_search")));

    // The sub-menu was laid out after the typing: Gain 9 takes no room
    // (JUCE keeps one pixel of every item).
    auto* gain9 = view.headers.back().items[0].component;
    EXPECT_LE (gain9->getHeight(), 1);
    EXPECT_GT (gain10->getHeight(), 10);

    juce::Desktop::setMousePosition (gain10->getScreenBounds().getCentre());
    qvtest::click (*gain10, gain10->getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return chosen != -1; }, 3000));
    EXPECT_EQ (chosen, base + positionOf ("Gain 10"));
    EXPECT_EQ (jKnownPluginList::getIdentifierChosenByMenu (chosen),
               types()[positionOf ("Gain 10")].createIdentifierString());
    menu.setLookAndFeel (nullptr);
    holder.setLookAndFeel (nullptr);
}

TEST_F (PluginMenuGuiTest, ClearButtonShowsEverythingAgain)
{
    writeCatalogue();
    juce::Component holder;
    holder.setLookAndFeel (laf.get());
    holder.setSize (200, 40);
    qvtest::TestWindow window (holder);
    ASSERT_TRUE (window.takeFocus());

    juce::PopupMenu menu;
    menu.setLookAndFeel (laf.get());
    jKnownPluginList::addPluginsToMenu (menu, art->get());
    const auto view = read (menu);
    int chosen = -1;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&holder),
                        [&chosen] (int result) { chosen = result; });
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return view.filter->isShowing(); }, 3000));

    auto& bar = view.filter->getSearchBar();
    bar.setText ("zzz", true);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return shownShape (view).isEmpty(); }, 2000));

    // Clicks on the field and on headers choose nothing.
    qvtest::click (bar, { 30.0f, (float) bar.getHeight() / 2 });
    auto& clear = bar.getClearButton();
    qvtest::click (clear, clear.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return view.headers.front().component->isShown(); }, 2000));
    EXPECT_EQ (bar.getText(), "");
    EXPECT_EQ (shownShape (view), "Other[Blank (VST)|Zed (VST3)] acme[Alpha (VST3)] Acme[b synth (VST3)] "
                                  "Bravo[Gain 9 (VST3)|Gain 10 (VST)]");
    auto* other = view.headers.front().component;
    qvtest::click (*other, other->getLocalBounds().getCentre().toFloat());
    qvtest::pump (100);
    EXPECT_EQ (chosen, -1) << "the menu stays open";
    menu.setLookAndFeel (nullptr);
    holder.setLookAndFeel (nullptr);
}
} // namespace
} // namespace pluginmenu_tests
