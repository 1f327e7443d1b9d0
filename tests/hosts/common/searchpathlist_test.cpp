/*
 * Runs a plug-in search path list through its public calls and compares the folder path it then
 * holds with the expected one. The fixture builds a list for "VST" plus three real folders in a
 * temporary directory, and swaps the folder chooser for a lambda that logs each question and
 * returns a preset answer. A test sets that answer, selects a row, triggers an action and reads
 * the path back as strings. Default folders fill the first rows, so user rows are counted from
 * defaults.size() and not from a fixed number.
 */
#include "hosts/common/searchpathlist.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace searchpathlist_tests
{
namespace
{

namespace
{
// Keeps order and duplicates, so comparing two results checks the order of the folders as well as
// their names.
juce::StringArray folders (const juce::FileSearchPath& p)
{
    juce::StringArray out;
    for (int i = 0; i < p.getNumPaths(); ++i)
        out.add (p[i].getFullPathName());
    return out;
}

struct SearchPathListTest : ::testing::Test
{
    qvtest::TempFolder tmp;
    juce::File a, b, c;
    std::unique_ptr<PluginSearchPathListComponent> list;
    // Taken from the "VST" list in SetUp; its size is also the row index of the first user folder.
    juce::StringArray defaults;
    // What the folder chooser is asked and answers.
    juce::StringArray asked;
    // A default-constructed File stands for a cancelled chooser.
    juce::File answer;

    void SetUp() override
    {
        // A fatal failure here ends SetUp before any component is built, and gtest then skips the
        // test body.
        ASSERT_TRUE (qvtest::ensureGui());
        for (auto* f : { &a, &b, &c })
        {
            *f = tmp.file (juce::String::charToString ((juce::juce_wchar) ('a' + (f - &a))));
            // The folders have to exist on disk, because a drop tells folders from plain files.
            f->createDirectory();
        }
        list = std::make_unique<PluginSearchPathListComponent> ("VST");
        list->setSize (500, 300);
        // The lambda reads answer at the moment of the call, so a test can change it right before
        // each action.
        list->setFolderChooser ([this] (const juce::String& title, const juce::File& start)
        {
            asked.add (title + " @ " + start.getFullPathName());
            return answer;
        });
        defaults = folders (list->getDefaultFolders());
    }

    // Works on a copy of the defaults and appends the user folders in the order given, which is
    // the form the list itself is expected to keep.
    juce::FileSearchPath withUserFolders (std::initializer_list<juce::File> user)
    {
        auto p = list->getDefaultFolders();
        for (const auto& f : user)
            p.add (f);
        return p;
    }

    juce::StringArray expected (std::initializer_list<juce::File> user)
    {
        return folders (withUserFolders (user));
    }

    void select (int row) { list->getListBox().selectRow (row); }

    // One digit per button in the order add, remove, change, up, down: "10000" means that only
    // adding is possible. The casts give the braced list the single element type it needs.
    juce::String enabledButtons()
    {
        juce::String s;
        for (juce::Button* button : { (juce::Button*) &list->getAddButton(), (juce::Button*) &list->getRemoveButton(),
                                      (juce::Button*) &list->getChangeButton(), (juce::Button*) &list->getUpButton(),
                                      (juce::Button*) &list->getDownButton() })
            s << (button->isEnabled() ? "1" : "0");
        return s;
    }
};
} // namespace

TEST_F (SearchPathListTest, DefaultFoldersOfEachFormat)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const juce::String homeVst = home.getChildFile (".vst").getFullPathName();
    const juce::String homeVst3 = home.getChildFile (".vst3").getFullPathName();
    // VST_PATH can alter the defaults, so the literal list is checked only without it. The
    // comparisons with defaults further down hold either way.
    if (std::getenv ("VST_PATH") == nullptr)
    {
        EXPECT_EQ (defaults, juce::StringArray ("/usr/lib/vst", "/usr/local/lib/vst", homeVst, homeVst3,
                                                "/usr/lib/vst3", "/usr/local/lib/vst3"));
    }
    EXPECT_EQ (folders (qv::defaultVst3Folders()), juce::StringArray (homeVst3, "/usr/lib/vst3", "/usr/local/lib/vst3"));
    EXPECT_EQ (list->getNumDefaultRows(), defaults.size());
    EXPECT_EQ (folders (list->getPath()), defaults);
    EXPECT_EQ (folders (PluginSearchPathListComponent ("vst").getPath()), defaults) << "any case";

    EXPECT_EQ (folders (PluginSearchPathListComponent ("au").getPath()),
               juce::StringArray ({ "/Library/Audio/Plug-ins/Components" }));
    // A format without known folders starts with an empty path and no locked rows.
    PluginSearchPathListComponent other ("LV2");
    EXPECT_EQ (other.getPath().getNumPaths(), 0);
    EXPECT_EQ (other.getNumDefaultRows(), 0);
}

TEST_F (SearchPathListTest, SetPathPutsTheDefaultsFirst)
{
    // Without defaults, or with them elsewhere: they lead, the rest follows.
    juce::FileSearchPath given;
    // b goes in before a, so a list that sorted its user folders would fail.
    given.add (b);
    given.add (a);
    list->setPath (given);
    EXPECT_EQ (folders (list->getPath()), expected ({ b, a }));
    EXPECT_EQ (list->getNumRows(), defaults.size() + 2);

    juce::FileSearchPath shuffled;
    shuffled.add (c);
    // The defaults are added backwards and behind c; the list has to restore their order and hold
    // each of them once.
    for (int i = list->getDefaultFolders().getNumPaths(); --i >= 0;)
        shuffled.add (list->getDefaultFolders()[i]);
    list->setPath (shuffled);
    EXPECT_EQ (folders (list->getPath()), expected ({ c }));

    // A path as the list holds it, or in another spelling of the same
    // folders, changes neither path nor selection.
    list->setPath (withUserFolders ({ a, b }));
    // This is b, the second user folder, as the defaults take rows 0 to defaults.size() - 1.
    select (defaults.size() + 1);
    list->setPath (withUserFolders ({ a, b }));
    juce::FileSearchPath spelled (list->getPath().toString().replace (a.getFullPathName(), a.getFullPathName() + "/"));
    list->setPath (spelled);
    EXPECT_EQ (list->getListBox().getSelectedRow(), defaults.size() + 1);
    EXPECT_EQ (folders (list->getPath()), expected ({ a, b }));
}

TEST_F (SearchPathListTest, DefaultRowsCannotBeEdited)
{
    const int n = defaults.size();
    for (int row = 0; row < n; ++row)
    {
        select (row);
        EXPECT_EQ (enabledButtons(), "10000") << row;
        list->removeFolder();
        list->deleteKeyPressed (row);
        // With a real folder as the answer, a change that got through would show up in the path.
        answer = c;
        list->changeFolder();
        list->returnKeyPressed (row);
        list->moveSelection (1);
        list->moveSelection (-1);
    }
    EXPECT_TRUE (asked.isEmpty()) << "no chooser opens for a default row";
    EXPECT_EQ (folders (list->getPath()), defaults);

    // Adding while a default row is selected appends at the end, starting
    // the chooser at the first folder of the path.
    select (0);
    answer = a;
    list->addFolder();
    EXPECT_EQ (asked, juce::StringArray ({ "Add a folder... @ " + defaults[0] }));
    EXPECT_EQ (folders (list->getPath()), expected ({ a }));
    answer = juce::File();
    list->addFolder();
    EXPECT_EQ (folders (list->getPath()), expected ({ a })) << "a cancelled chooser adds nothing";
}

TEST_F (SearchPathListTest, UserRowsAreRemovedChangedAndMovedBelowTheDefaults)
{
    const int n = defaults.size();
    list->setPath (withUserFolders ({ a, b, c }));

    // Row n is a, the first user folder. The up button is enabled here although the move up is
    // refused: the limit is in moveSelection, not in the button state.
    select (n);
    EXPECT_EQ (enabledButtons(), "11111");
    list->moveSelection (-1);
    EXPECT_EQ (folders (list->getPath()), expected ({ a, b, c })) << "the first user row stays below the defaults";
    list->moveSelection (1);
    EXPECT_EQ (folders (list->getPath()), expected ({ b, a, c }));
    EXPECT_EQ (list->getListBox().getSelectedRow(), n + 1) << "the selection follows the folder";
    select (n + 2);
    list->moveSelection (1);
    EXPECT_EQ (folders (list->getPath()), expected ({ b, a, c })) << "the last row moves no further";

    // The refused move left c selected in row n + 2, so the change replaces c, and the chooser
    // starts at c.
    answer = tmp.folder();
    list->changeFolder();
    EXPECT_EQ (asked.strings.getLast(), "Change folder... @ " + c.getFullPathName());
    EXPECT_EQ (folders (list->getPath()), expected ({ b, a, tmp.folder() }));

    // The rows are now b, a and the temporary folder, so n + 1 is a. After its removal row n is
    // still b, which the delete key then takes.
    select (n + 1);
    list->removeFolder();
    EXPECT_EQ (folders (list->getPath()), expected ({ b, tmp.folder() }));
    list->deleteKeyPressed (n);
    EXPECT_EQ (folders (list->getPath()), expected ({ tmp.folder() }));
}

TEST_F (SearchPathListTest, DroppedFoldersGoWhereTheyAreDropped)
{
    const int n = defaults.size();
    list->setPath (withUserFolders ({ a }));
    list->resized();
    const int rowHeight = list->getListBox().getRowHeight();
    // The vertical middle of a row in the component's own coordinates; row 1 lies one and a half
    // row heights below the top of the list box. It holds while the list is not scrolled.
    auto yOfRow = [&] (int row) { return list->getListBox().getY() + row * rowHeight + rowHeight / 2; };

    EXPECT_TRUE (list->isInterestedInFileDrag ({ b.getFullPathName() }));
    list->filesDropped ({ b.getFullPathName() }, 10, yOfRow (0));
    EXPECT_EQ (folders (list->getPath()), expected ({ a })) << "not onto a default row";

    // Onto a's row: inserted there, in the order dropped; plain files skipped.
    const auto plain = tmp.writeText ("file.txt", "x");
    list->filesDropped ({ b.getFullPathName(), plain.getFullPathName(), c.getFullPathName() }, 10, yOfRow (n));
    EXPECT_EQ (folders (list->getPath()), expected ({ b, c, a }));

    // Below the last row: at the end.
    list->filesDropped ({ tmp.folder().getFullPathName() }, 10, list->getListBox().getBottom() - 2);
    EXPECT_EQ (folders (list->getPath()), expected ({ b, c, a, tmp.folder() }));
}

TEST_F (SearchPathListTest, Layout)
{
    list->resized();
    // The size is 500 x 300: 2 units of margin leave a width of 496, and the list ends at 271, 3
    // units above the buttons at 274.
    EXPECT_EQ (list->getListBox().getBounds(), juce::Rectangle<int> (2, 2, 496, 269));
    EXPECT_EQ (list->getAddButton().getBounds(), juce::Rectangle<int> (2, 274, 22, 22));
    EXPECT_EQ (list->getRemoveButton().getBounds(), juce::Rectangle<int> (24, 274, 22, 22));
    // Laid out from the right edge: 454 + 44 = 498 leaves the 2-unit margin, and the up button
    // ends at 450, 4 units before this one.
    EXPECT_EQ (list->getDownButton().getBounds(), juce::Rectangle<int> (454, 274, 44, 22));
    EXPECT_EQ (list->getUpButton().getBounds(), juce::Rectangle<int> (406, 274, 44, 22));
    // Only the right edge is checked, 8 units left of the up button at 406.
    EXPECT_EQ (list->getChangeButton().getRight(), 398);
    EXPECT_EQ (list->getChangeButton().getButtonText(), "Change...");
}
} // namespace
} // namespace searchpathlist_tests
