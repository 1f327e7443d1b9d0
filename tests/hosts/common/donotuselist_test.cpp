/*
 * Tests the dialog in which a user ticks third-party plug-ins to hide, from the files it reads to
 * the file it writes. The fixture writes a known list, a blacklist and a do-not-use list, then
 * each test opens the dialog over a host component and checks its rows, cells or sorting. Closing
 * with closeWithDone() or the Close button is followed by pumping messages before the rewritten
 * file is read. The last test drives the same path with real clicks in a window.
 */
#include "gui/controls/base/lookandfeelquorvane.h"
#include "hosts/common/donotuselist.h"
#include "hosts/common/pluginmenu.h"
#include "tests/support/pluginlistfixture.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

namespace donotuselist_tests
{
namespace
{

namespace
{
using Dialog = jKnownPluginList::editDoNotUseList;

// The base fixture supplies the shared folder and the file writers. Two of the four resulting rows
// start hidden, Delay and the blacklisted file, and the tests' expected values rest on that.
struct DoNotUseListTest : qvtest::PluginListFixture
{
    std::unique_ptr<lookAndFeelQuorvane> laf;
    juce::Component host;

    void SetUp() override
    {
        PluginListFixture::SetUp();
        ASSERT_TRUE (qvtest::ensureGui());
        laf = std::make_unique<lookAndFeelQuorvane>();
        host.setLookAndFeel (laf.get());
        host.setSize (900, 700);

        writeKnown ({ { "Delay", "Acme", "/p/delay.vst3", "VST3", "0000000a" },
                      { "Comp", "Bravo", "/p/comp.so", "VST", "0000000b" },
                      { "Chorus", "acme", "/p/chorus.vst3", "VST3", "0000000c" },
                      { "QUORVANE", "Brimwave", "/p/q.vst3" } },
                    { "/p/crash.so", "/x/Quorvane.vst3", "AudioUnit:Effects/AUFX,dist,Pkvt", "aufx,4o9f,pvnt" });
        // One entry differs in case from a known file, one names a plug-in
        // that is gone, one a blacklisted file.
        writeDoNotUse ({ "/P/DELAY.VST3", "/gone.vst3", "/p/crash.so" });
        // Has to follow both writes, so that the list in memory matches the files.
        jKnownPluginList::reload();
    }

    void TearDown() override
    {
        // Lets pending messages run while the look-and-feel still exists. The host then lets go of
        // it before it is deleted, as JUCE asserts when a look-and-feel dies while in use.
        qvtest::pump (50);
        host.setLookAndFeel (nullptr);
        laf.reset();
        PluginListFixture::TearDown();
    }

    static juce::String rowsText (const Dialog& d)
    {
        // Each row reads "hide manufacturer/name format uid file blacklisted". An empty uid leaves
        // two spaces in a row, as in "N/A  /p/crash.so".
        juce::StringArray out;
        for (const auto& r : d.getRows())
            out.add (juce::String (r.hide) + " " + r.manufacturer + "/" + r.name + " " + r.format + " " + r.uid + " "
                     + r.file + " " + juce::String (r.blacklisted));
        return out.joinIntoString ("; ");
    }

    juce::String writtenFile() const { return shared.file ("ignore_plugins_64bit.xml").loadFileAsString(); }

    // Gives the first row of that name in the current sort order, or -1. Look it up again after
    // sorting, since row numbers move.
    static int rowOf (const Dialog& d, const juce::String& name)
    {
        for (size_t i = 0; i < d.getRows().size(); ++i)
            if (d.getRows()[i].name == name)
                return (int) i;
        return -1;
    }
};
} // namespace

TEST_F (DoNotUseListTest, ListsKnownAndBlacklistedPluginsButNotOurOwn)
{
    auto* d = jKnownPluginList::showDoNotUseList (&host, nullptr);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (d->isVisible());
    EXPECT_EQ (d->getTitleBar()->getTitle(), "Do not use these 3rd party plug-ins");
    EXPECT_EQ (d->getWidth(), 700);
    EXPECT_EQ (d->getHeight(), 525) << "three quarters of the 700 pixels of the parent";

    // Sorted by manufacturer; the file match ignores case.
    EXPECT_EQ (rowsText (*d), "1 Acme/Delay VST3 0000000a /p/delay.vst3 0; 0 acme/Chorus VST3 0000000c /p/chorus.vst3 0; "
                              "0 Bravo/Comp VST 0000000b /p/comp.so 0; 1 Unknown/Unknown N/A  /p/crash.so 1");

    // "Unknown" sorts after "Bravo", which puts the blacklisted file last of the four rows.
    const int crash = 3;
    EXPECT_EQ (d->getCellText (crash, Dialog::manufacturerColumn), "Unknown");
    EXPECT_EQ (d->getCellText (crash, Dialog::formatColumn), "N/A");
    EXPECT_EQ (d->getCellText (crash, Dialog::blacklistedColumn), "YES");
    EXPECT_EQ (d->getCellText (crash, Dialog::pathColumn), "/p/crash.so");
    EXPECT_EQ (d->getCellText (0, Dialog::blacklistedColumn), "");
    EXPECT_EQ (d->getCellText (0, Dialog::idColumn), "0000000a");

    // Hide boxes for known plug-ins only, showing the hide flag.
    EXPECT_EQ (d->refreshComponentForCell (crash, Dialog::hideColumn, false, nullptr), nullptr);
    // The caller owns a cell component returned by the table model, hence the unique_ptr.
    std::unique_ptr<juce::Component> box (d->refreshComponentForCell (0, Dialog::hideColumn, false, nullptr));
    auto* toggle = dynamic_cast<juce::ToggleButton*> (box.get());
    ASSERT_NE (toggle, nullptr);
    EXPECT_TRUE (toggle->getToggleState());
    // Offering the box for row 1 must reuse the same object and refresh its tick: Delay is hidden,
    // Chorus is not.
    EXPECT_EQ (d->refreshComponentForCell (1, Dialog::hideColumn, false, box.get()), box.get());
    EXPECT_FALSE (toggle->getToggleState());
    // By JUCE's contract, a model that returns something other than the component it was given
    // deletes that component. Ownership is therefore released here; keeping it would delete the
    // box twice.
    EXPECT_EQ (d->refreshComponentForCell (crash, Dialog::hideColumn, false, box.release()), nullptr);

    auto& header = d->getTable().getHeader();
    EXPECT_EQ (header.getNumColumns (true), 7);
    EXPECT_EQ (header.getColumnName (7), "Full Path");
    EXPECT_EQ (header.getColumnWidth (3), 190);
    EXPECT_EQ (d->getTable().getRowHeight(), 22);
    d->close ("");
}

TEST_F (DoNotUseListTest, ClosingRewritesTheFileAndReloadsTheList)
{
    auto* d = jKnownPluginList::showDoNotUseList (&host, nullptr);
    // Opening the dialog alone leaves the file as it was; the old spelling is still there until
    // the close.
    EXPECT_TRUE (ignoredFiles().contains ("/P/DELAY.VST3"));
    d->closeWithDone();
    qvtest::pump (20);

    // Entries now carry the files as known; the gone one and the blacklisted
    // one are dropped.
    const auto text = writtenFile();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_FALSE (text.contains ("DOCTYPE"));
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("IGNOREPLUGINS"));
    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* e = xml->getChildElement (0);
    juce::StringArray attributes;
    for (int i = 0; i < e->getNumAttributes(); ++i)
        attributes.add (e->getAttributeName (i) + "=" + e->getAttributeValue (i));
    EXPECT_EQ (attributes, juce::StringArray ({ "manufacturer=Acme", "name=Delay", "uid=0000000a", "file=/p/delay.vst3" }));
    EXPECT_EQ (ignoredFiles(), juce::StringArray ({ "/p/delay.vst3" }));

    // The menu now leaves Delay out, and Acme keeps no header of its own.
    juce::PopupMenu menu;
    jKnownPluginList::addPluginsToMenu (menu, nullptr);
    juce::StringArray headers;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (auto* t = dynamic_cast<jKnownPluginList::customMenuText*> (it.getItem().customComponent.get()))
            headers.add (t->getText());
    // Delay was the only plug-in under "Acme". Chorus is listed under "acme", a separate group
    // because of its case, so that header stays.
    EXPECT_EQ (headers, juce::StringArray ({ "acme", "Bravo" }));
}

TEST_F (DoNotUseListTest, CheckAllThenUncheckOneHidesAllButThatOne)
{
    auto* d = jKnownPluginList::showDoNotUseList (&host, nullptr);
    auto& all = d->getCheckAllToggle();
    EXPECT_EQ (all.getButtonText(), "Check all /  Uncheck All");
    // The rows are checked right after this without pumping, so the dialog has to handle the
    // notification synchronously.
    all.setToggleState (true, juce::sendNotification);
    for (const auto& r : d->getRows())
        EXPECT_EQ (r.hide, 1) << r.name;

    std::unique_ptr<juce::Component> box (d->refreshComponentForCell (rowOf (*d, "Comp"), Dialog::hideColumn, false, nullptr));
    auto* toggle = dynamic_cast<juce::ToggleButton*> (box.get());
    ASSERT_NE (toggle, nullptr);
    toggle->setToggleState (false, juce::sendNotification);
    EXPECT_EQ (d->getRows()[(size_t) rowOf (*d, "Comp")].hide, 0);
    // The test made this box itself, outside the table, so it goes before the dialog it reports to
    // is closed.
    box.reset();

    d->closeWithDone();
    qvtest::pump (20);
    auto xml = juce::parseXML (writtenFile());
    ASSERT_NE (xml, nullptr);
    juce::StringArray files;
    for (auto* e : xml->getChildIterator())
        files.add (e->getStringAttribute ("file"));
    // In the table's order; the blacklisted row, checked too, is not written.
    EXPECT_EQ (files, juce::StringArray ({ "/p/delay.vst3", "/p/chorus.vst3" }));
}

TEST_F (DoNotUseListTest, SortsByEveryColumn)
{
    auto* d = jKnownPluginList::showDoNotUseList (&host, nullptr);
    auto names = [d] {
        juce::StringArray n;
        for (const auto& r : d->getRows())
            n.add (r.name);
        return n.joinIntoString (",");
    };
    // The flag is true for ascending order, so false gives the names from Unknown back to Chorus.
    d->sortOrderChanged (Dialog::nameColumn, false);
    EXPECT_EQ (names(), "Unknown,Delay,Comp,Chorus");
    d->sortOrderChanged (Dialog::pathColumn, true);
    EXPECT_EQ (names(), "Chorus,Comp,Unknown,Delay");
    d->sortOrderChanged (Dialog::blacklistedColumn, false);
    EXPECT_EQ (d->getRows().front().name, "Unknown");
    d->sortOrderChanged (Dialog::hideColumn, true);
    // Two rows are hidden and two are not. Only the ends are checked, which leaves the order among
    // equal rows open.
    EXPECT_EQ (d->getRows().back().hide, 1);
    EXPECT_EQ (d->getRows().front().hide, 0);

    Dialog::Row a, b;
    a.uid = "9";
    b.uid = "10";
    // As plain text "10" would come before "9"; natural order compares the digits as numbers, 9
    // before 10.
    EXPECT_LT (Dialog::compareRows (a, b, Dialog::idColumn), 0) << "natural order";
    d->close ("");
}

TEST_F (DoNotUseListTest, WithoutFilesTheTableIsEmptyAndClosingWritesAnEmptyList)
{
    // The list loaded in SetUp() is not reloaded here, so zero rows shows that opening the dialog
    // goes by the files as they are now.
    shared.file ("VST_plugins_64bit.xml").deleteFile();
    shared.file ("ignore_plugins_64bit.xml").deleteFile();
    auto* d = jKnownPluginList::showDoNotUseList (&host, nullptr);
    EXPECT_EQ (d->getNumRows(), 0);
    d->closeWithDone();
    qvtest::pump (20);
    auto xml = juce::parseXML (writtenFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("IGNOREPLUGINS"));
    // The file deleted above is written again, with a root element and no entries.
    EXPECT_EQ (xml->getNumChildElements(), 0);
}

TEST_F (DoNotUseListTest, OnScreen)
{
    qvtest::BuiltGuiArchive art;
    // The look-and-feel draws tick boxes from two images of the GUI archive,
    // which the bundled art lacks; stand-ins make the boxes visible here.
    qvtest::TempFolder ticks;
    for (const bool on : { true, false })
    {
        juce::Image image (juce::Image::ARGB, 32, 32, true);
        juce::Graphics g (image);
        g.setColour (on ? juce::Colour (0xFF08D8B0) : juce::Colour (0xFF5A5D66));
        g.drawRoundedRectangle (3.0f, 3.0f, 26.0f, 26.0f, 4.0f, 3.0f);
        if (on)
            g.fillRoundedRectangle (9.0f, 9.0f, 14.0f, 14.0f, 2.0f);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        ticks.write (on ? "SVG/ToggleButtonGreenOn.png" : "SVG/ToggleButtonGreenOff.png", png.getMemoryBlock());
    }
    jSimpleArchiveDirectory tickArchive (ticks.folder().getFullPathName());
    tickArchive.setFallback (art.get(), false);
    auto* const savedArchive = guiArchive;
    guiArchive = &tickArchive;
    // Puts the global archive back even when an ASSERT leaves the test early. Being declared after
    // tickArchive, it is destroyed first, so the global never points at a dead archive.
    struct Restore
    {
        jSimpleArchive* archive;
        ~Restore() { guiArchive = archive; }
    } restore { savedArchive };

    qvtest::TestWindow window (host);
    auto* d = jKnownPluginList::showDoNotUseList (&host, art.get());
    // Turns null when the dialog is deleted, which is how the test sees that the click on Close
    // took effect.
    juce::Component::SafePointer<Dialog> alive (d);
    qvtest::pump (200);

    // A click on Chorus's hide box and on the dialog's own Close button.
    const int chorus = rowOf (*d, "Chorus");
    // Unlike the boxes made by hand in the other tests, this is the table's own live component. It
    // exists only once the table has laid out its rows, hence the pumping above.
    auto* box = d->getTable().getCellComponent (Dialog::hideColumn, chorus);
    ASSERT_NE (box, nullptr);
    qvtest::click (*box, { 10.0f, (float) box->getHeight() / 2 });
    EXPECT_EQ (d->getRows()[(size_t) chorus].hide, 1);
    EXPECT_EQ (dynamic_cast<juce::ToggleButton*> (d->getTable().getCellComponent (Dialog::hideColumn, rowOf (*d, "Unknown"))),
               nullptr);
    qvtest::pump (100);
    EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (host), qvtest::screenshotFile ("donotuselist_dialog")));

    auto* closeButton = d->getButtonBar()->getButton (0);
    ASSERT_NE (closeButton, nullptr);
    EXPECT_EQ (closeButton->getButtonText(), "Close");
    qvtest::click (*closeButton, closeButton->getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return alive == nullptr; }, 2000));
    // Delay was hidden from the start and Chorus by the click. The blacklisted row is hidden too,
    // yet does not reach the file.
    EXPECT_EQ (ignoredFiles(), juce::StringArray ({ "/p/delay.vst3", "/p/chorus.vst3" }));
}
} // namespace
} // namespace donotuselist_tests
