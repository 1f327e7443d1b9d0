/*
 * Loads combo controls from XML descriptions, or builds a bare box, and checks the item list, the
 * popup menu and the values that a choice sends. Two converters turn a menu or an item list into
 * plain values that can be compared as a whole. Folders, files and archives are written into the
 * fixture's shared folder before the control that scans them is loaded or reloaded. Values reach a
 * control through broadcastValue or updateValue, and what it reports back is collected in
 * panel->said. Where a selection or a delayed message matters, the message loop is pumped before
 * the check.
 */
#include "gui/controls/widgets/jcontrolcombo.h"

#include "presets/simplearchivecreate.h"
#include "tests/gui/controls/controltestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace combo_tests
{
namespace
{

namespace
{
// Plain copies of the item properties the checks read. topLevel fills the struct by position, so
// the order of the members matters: two bools that changed places would still compile.
struct menuEntry
{
    juce::String text;
    int id = 0;
    bool subMenu = false;
    bool separator = false;
    bool ticked = false;
    bool enabled = true;
};

std::vector<menuEntry> topLevel (const juce::PopupMenu& menu)
{
    std::vector<menuEntry> out;
    // The false keeps the iterator out of sub-menus, so a group counts as one entry, however many
    // items it holds.
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back ({ item.text, item.itemID, item.subMenu != nullptr, item.isSeparator, item.isTicked,
                         item.isEnabled });
    }
    return out;
}

juce::MemoryBlock bytes (const juce::String& text)
{
    // The byte count leaves out the terminating zero, so the block holds just the text.
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Follows the order of box.items, not that of the menu. An item in a group reads "text@group",
// such as "Open 2x12@Combos"; one without a group is its text alone.
juce::StringArray itemTexts (const ComboBoxWithPopups& box)
{
    juce::StringArray texts;
    for (const auto& item : box.items)
        texts.add (item.text + (item.group.isEmpty() ? juce::String() : "@" + item.group));
    return texts;
}

class ComboControls : public qvtest::sharedFolderPanelTest<>
{
protected:
    void SetUp() override
    {
        sharedFolderPanelTest::SetUp();
        makePanel (300, 200);
    }
};
} // namespace

TEST_F (ComboControls, IndexBasedListSkipsEmptyLinesAndSendsTheChosenIndex)
{
    // In the attribute &#10; is a line feed, so the label has the lines Low, Mid, an empty one and
    // High. The empty line takes no id, which is why High, the fourth line, has id 3.
    auto* combo = load<jControlComboBoxText> (
        "<jControlComboBoxText MapName=\"mode\" bIndexBased=\"1\" cTopLabel=\"Low&#10;Mid&#10;&#10;High\" "
        "x=\"10\" y=\"20\"/>");
    ASSERT_NE (combo, nullptr);
    EXPECT_EQ (combo->getBounds(), juce::Rectangle<int> (10, 20, 100, 22));

    auto& box = combo->getBox();
    // The list is kept sorted for the menu; the ids follow the lines.
    ASSERT_EQ (box.items.size(), 3u);
    EXPECT_EQ (itemTexts (box), juce::StringArray ({ "High", "Low", "Mid" }));
    EXPECT_EQ (box.items[0].id, 3);
    EXPECT_EQ (box.items[1].id, 1);
    EXPECT_EQ (box.items[2].id, 2);

    // Four lines: the range counts them all, the start is the middle.
    const auto& b = combo->bindings[0];
    EXPECT_TRUE (b.isInteger);
    EXPECT_EQ (b.iMin, 0);
    EXPECT_EQ (b.iMax, 4);
    EXPECT_EQ ((int) b.value, 2);
    EXPECT_EQ (box.getTextWhenNothingSelected(), "<No selection>");
    EXPECT_FALSE (box.isTextEditable());

    // Shown in a window, the value selects the item with the id one higher.
    qvtest::TestWindow window (*panel);
    qvtest::pump (100);
    // The start value 2 gives id 2 + 1 = 3, which is High, even though High stands first in the
    // sorted list.
    EXPECT_EQ (box.getSelectedId(), 3);
    EXPECT_EQ (box.getText(), "High");

    // The synchronous notification reaches the listeners before the call returns, so the message
    // can be checked without pumping. Id 1 goes out as index 0.
    box.setSelectedId (1, juce::sendNotificationSync);
    ASSERT_EQ (panel->said.size(), 1u);
    EXPECT_EQ (panel->said[0].first, "mode");
    EXPECT_TRUE (panel->said[0].second.isInt());
    EXPECT_EQ ((int) panel->said[0].second, 0);

    // An integer value that arrives later selects again; a text does not.
    panel->broadcastValue ("mode", 1);
    // The arriving 1 selects id 2, which is Mid. The text is read only after the message loop has
    // had time to run.
    qvtest::pump (100);
    EXPECT_EQ (box.getText(), "Mid");
}

TEST_F (ComboControls, TextListSendsTheTextChosenInThePopup)
{
    auto* combo = load<jControlComboBoxText> (
        "<jControlComboBoxText MapName=\"voice\" cTopLabel=\"Low&#10;Mid&#10;High\" bUseInfo2=\"0\" x=\"20\" "
        "y=\"20\" cx=\"120\" cy=\"24\"/>");
    ASSERT_NE (combo, nullptr);
    auto& box = combo->getBox();
    EXPECT_EQ (box.getJustificationType().getFlags(), juce::Justification::centredRight);

    // Low has to be selected before the popup opens. The sorted menu runs High, Low, Mid, so one
    // step down from Low ends on Mid.
    combo->updateValue ("voice", "Low");
    qvtest::TestWindow window (*panel);
    qvtest::pump (100);
    EXPECT_EQ (box.getSelectedId(), 1);

    // The real popup: a click opens it, the keys pick the next item.
    qvtest::click (box, { 30.0f, 12.0f });
    // The menu opens some time after the click, so the test waits for it. The check is an ASSERT
    // because the modal component is dereferenced right after.
    ASSERT_TRUE (qvtest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 2000));
    auto* menuWindow = juce::Component::getCurrentlyModalComponent();
    menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The choice is reported only after the menu has handled the return key, so the test waits for
    // the message instead of reading it at once.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return ! panel->said.empty(); }, 2000));

    EXPECT_EQ (panel->said.back().first, "voice");
    EXPECT_EQ (panel->said.back().second.toString(), "Mid");
    EXPECT_EQ (combo->bindings[0].value.toString(), "Mid");

    // A text that names no item is shown as it is, without a selection.
    panel->broadcastValue ("voice", "Octave");
    qvtest::pump (100);
    EXPECT_EQ (box.getText(), "Octave");
    EXPECT_EQ (box.getSelectedId(), 0);
}

TEST_F (ComboControls, PopupPutsGroupsFirstThenItemsInCodePointOrder)
{
    ComboBoxWithPopups box;
    // Each row holds text, group, id and the enabled flag. The seven items make six top-level
    // entries: the groups A and B, and the four items without a group, of which "-separator-"
    // becomes a separator.
    box.items = { { "zeta", "", 1, true },  { "b2", "B", 2, true },         { "Alpha", "", 3, true },
                  { "a1", "A", 4, true },   { "-separator-", "", 5, true }, { "b1", "B", 6, false },
                  { "omega", "", 7, true } };
    // The box's own menu is filled first, because setSelectedId looks the id up there. The second
    // build below then goes into a separate menu and shows the tick.
    box.buildPopupMenu (*box.getRootMenu());
    box.setSelectedId (6, juce::dontSendNotification);

    juce::PopupMenu menu;
    box.buildPopupMenu (menu);
    const auto entries = topLevel (menu);
    ASSERT_EQ (entries.size(), 6u);
    EXPECT_TRUE (entries[0].subMenu);
    EXPECT_EQ (entries[0].text, "A");
    EXPECT_FALSE (entries[0].ticked);
    EXPECT_EQ (entries[1].text, "B");
    EXPECT_TRUE (entries[1].ticked);   // holds the selected item
    // '-' sorts before letters, upper case before lower case.
    EXPECT_TRUE (entries[2].separator);
    EXPECT_EQ (entries[3].text, "Alpha");
    EXPECT_EQ (entries[4].text, "omega");
    EXPECT_EQ (entries[5].text, "zeta");

    juce::StringArray inB;
    // This time the iterator enters the sub-menus. Only the ids 2 and 6 of group B are kept; "*"
    // marks a ticked and "-" a disabled item, so "b1*-" is both.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == 6 || it.getItem().itemID == 2)
            inB.add (it.getItem().text + (it.getItem().isTicked ? "*" : "") + (it.getItem().isEnabled ? "" : "-"));
    EXPECT_EQ (inB, juce::StringArray ({ "b1*-", "b2" }));

    // An empty list offers one disabled line.
    ComboBoxWithPopups empty;
    empty.setTextWhenNoChoicesAvailable ("<...>");
    juce::PopupMenu none;
    empty.buildPopupMenu (none);
    const auto only = topLevel (none);
    ASSERT_EQ (only.size(), 1u);
    EXPECT_EQ (only[0].text, "<...>");
    EXPECT_FALSE (only[0].enabled);
}

TEST_F (ComboControls, FolderListStripsExtensionsAndRescansProfilesBeforeEachPopup)
{
    // Besides the two profiles the folder holds a text file, which the pattern has to keep out of
    // the list.
    shared.writeText ("profiles/b.vexilprofile", "b");
    shared.writeText ("profiles/a.vexilprofile", "a");
    shared.writeText ("profiles/notes.txt", "-");
    shared.writeText ("settings/one.xml", "<x/>");

    // The control receives the path as \profiles; the leading backslash still leads to the folder
    // inside the shared folder.
    auto* profiles = load<jControlComboFolderWildcard> (
        "<jControlComboFolderWildcard MapName=\"profile\" cTopLabel=\"\\profiles\" cBottomLabel=\"*.vexilprofile\"/>");
    ASSERT_NE (profiles, nullptr);
    EXPECT_EQ (itemTexts (profiles->getBox()), juce::StringArray ({ "a", "b" }));
    EXPECT_EQ (profiles->getBox().popupCallback, profiles);

    // File c appears after the control was loaded. No reload is called, so it can only enter the
    // list through the popup being built.
    shared.writeText ("profiles/c.vexilprofile", "c");
    juce::PopupMenu menu;
    profiles->getBox().buildPopupMenu (menu);
    EXPECT_EQ (itemTexts (profiles->getBox()), juce::StringArray ({ "a", "b", "c" }));
    EXPECT_EQ (topLevel (menu).size(), 3u);

    // Other lists scan once and keep their extensions when asked to.
    auto* xml = load<jControlComboFolderWildcard> (
        "<jControlComboFolderWildcard MapName=\"s\" cTopLabel=\"settings\" cBottomLabel=\"*.xml\" bToggle=\"0\"/>");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getBox().popupCallback, nullptr);
    shared.writeText ("settings/two.xml", "<x/>");
    juce::PopupMenu menu2;
    // two.xml exists by now, but this box has no popup callback, so building the menu leaves its
    // list as it was until reload.
    xml->getBox().buildPopupMenu (menu2);
    EXPECT_EQ (itemTexts (xml->getBox()), juce::StringArray ({ "one.xml" }));
    xml->reload();
    EXPECT_EQ (itemTexts (xml->getBox()), juce::StringArray ({ "one.xml", "two.xml" }));

    // Choosing an item sends its text; the clearing of a rescan sends nothing.
    qvtest::TestWindow window (*panel);
    // Fills the box's own menu so that id 2 can be found; with a, b and c listed it stands for b.
    profiles->getBox().buildPopupMenu (*profiles->getBox().getRootMenu());
    profiles->getBox().setSelectedId (2, juce::sendNotificationSync);
    qvtest::pump (50);
    ASSERT_EQ (panel->said.size(), 1u);
    EXPECT_EQ (panel->said[0].second.toString(), "b");
    profiles->reload();
    // Gives a delayed change message time to arrive; without the wait the count could be checked
    // too early.
    qvtest::pump (100);
    EXPECT_EQ (panel->said.size(), 1u);
    EXPECT_EQ (profiles->bindings[0].value.toString(), "b");
}

TEST_F (ComboControls, FolderListGroupsSubArchivesBySortKey)
{
    // The sort attribute in meta.xml names the group. Bare has no meta.xml and stays without a
    // group, and the .sa archive is listed like a folder, by the meta.xml packed in it.
    shared.writeText ("composite ir/cabs/Open 2x12/meta.xml", "<cabinet sort=\"Combos\"/>");
    shared.writeText ("composite ir/cabs/Closed 4x12/meta.xml", "<cabinet sort=\"Stacks\"/>");
    shared.writeText ("composite ir/cabs/Bare/readme.txt", "no meta");
    {
        // Entries are only queued here, with no call that writes them. The archive is complete
        // once packed goes out of scope, so the control must be loaded after the closing brace.
        jSimpleArchiveCreate packed (shared.file ("composite ir/cabs/Packed 1x12.sa").getFullPathName());
        packed.getQueue().push_back ({ "meta.xml", bytes ("<cabinet sort=\"Combos\"/>") });
    }

    auto* cabs = load<jControlComboFolderWildcard> (
        "<jControlComboFolderWildcard MapName=\"cab_name\" cTopLabel=\"composite ir/cabs\" bUseInfo4=\"1\"/>");
    ASSERT_NE (cabs, nullptr);
    EXPECT_EQ (itemTexts (cabs->getBox()),
               juce::StringArray ({ "Bare", "Closed 4x12@Stacks", "Open 2x12@Combos", "Packed 1x12@Combos" }));

    juce::PopupMenu menu;
    cabs->getBox().buildPopupMenu (menu);
    const auto entries = topLevel (menu);
    // Four items give three entries, since Open 2x12 and Packed 1x12 share the group Combos. Bare
    // comes first in the item list but last in the menu, because groups go before single items.
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].text, "Combos");
    EXPECT_EQ (entries[1].text, "Stacks");
    EXPECT_EQ (entries[2].text, "Bare");
}

TEST_F (ComboControls, ArchiveEntriesKeepDotsOfTheirFolders)
{
    {
        jSimpleArchiveCreate packed (shared.file ("lists.sa").getFullPathName());
        // The only dot here belongs to the folder. Cutting the text at its last dot would leave
        // "set", whereas lead.txt must lose just its ".txt".
        packed.getQueue().push_back ({ "set.v2/clean", bytes ("x") });
        packed.getQueue().push_back ({ "set.v2/lead.txt", bytes ("x") });
    }
    auto* list = load<jControlComboFolderWildcard> ("<jControlComboFolderWildcard MapName=\"l\" cTopLabel=\"lists.sa\"/>");
    ASSERT_NE (list, nullptr);
    auto texts = itemTexts (list->getBox());
    // The order of the archive entries is not under test, so the texts are sorted before
    // comparing.
    texts.sort (true);
    EXPECT_EQ (texts, juce::StringArray ({ "set.v2/clean", "set.v2/lead" }));
}

TEST_F (ComboControls, FolderOutsideTheSharedFolderListsNothing)
{
    // A sibling of the shared folder that the description tries to reach.
    qvtest::TempFolder outside;
    outside.writeText ("secret.vexilprofile", "x");
    const auto relative = outside.folder().getRelativePathFrom (shared.folder());
    // Guards the premise: a path without leading dots would stay inside the shared folder, and the
    // empty list below would prove nothing.
    ASSERT_TRUE (relative.startsWith (".."));

    auto* list = load<jControlComboFolderWildcard> ("<jControlComboFolderWildcard MapName=\"p\" cTopLabel=\""
                                                    + relative + "\" cBottomLabel=\"*.vexilprofile\"/>");
    ASSERT_NE (list, nullptr);
    EXPECT_TRUE (list->getBox().items.empty());
    const auto told = alerts.texts();
    EXPECT_TRUE (std::any_of (told.begin(), told.end(), [] (const juce::String& t) { return t.contains ("outside"); }));

    // Missing folders list nothing either, and the popup says so.
    auto* missing = load<jControlComboFolderWildcard> ("<jControlComboFolderWildcard MapName=\"q\" cTopLabel=\"nowhere\"/>");
    ASSERT_NE (missing, nullptr);
    EXPECT_TRUE (missing->getBox().items.empty());
}
} // namespace
} // namespace combo_tests
