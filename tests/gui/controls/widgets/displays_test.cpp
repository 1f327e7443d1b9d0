// Text display, file selector, LED, decal, group, coloured field and
// slideshow, in real windows.

#include "presets/imageeffects.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/widgets/jcontrolfileselector.h"
#include "gui/controls/widgets/jcontrolled.h"
#include "gui/controls/widgets/jcontroltextdisplay.h"
#include "tests/gui/controls/controltestsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <unistd.h>

namespace displays_tests
{
namespace
{

namespace
{
using qvtest::onlyControl;
using qvtest::recordingPanel;
using qvtest::solid;
using qvtest::writePng;

// Draws a filled circle in the middle of a transparent square. With size 33 and radius 8 it
// reaches from 8.5 to 24.5, and the pixels around it stay clear.
juce::Image disc (int size, float radius, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.setColour (c);
    g.fillEllipse ((float) size / 2.0f - radius, (float) size / 2.0f - radius, radius * 2.0f, radius * 2.0f);
    return image;
}

// Adds nothing to its base; it gives these tests their suite name and serves as the common base of
// the two fixtures further down.
class DisplaysTest : public qvtest::archivePanelTest<>
{
};

//==============================================================================
TEST (TextDisplayFormat, LibraryPathsExtensionsAndTitles)
{
    // One input with both results of formatText: shown is expected for false, tip for true. In the
    // value and the tip, "^" separates the short text from the longer one.
    struct caseRow
    {
        const char* value;
        const char* shown;
        const char* tip;
    };
    // In the first row backslashes become slashes, the archive name turns into the prefix "Rooms:
    // ", and ".wav" is cut off. The tip drops the prefix and names the library after the "^"
    // instead.
    const caseRow rows[] = {
        { "C:\\data\\Rooms.sa\\halls\\Big Hall.wav", "Rooms: halls/Big Hall",
          "halls/Big Hall^Part of the \"Rooms\" library." },
        { "C:/a/b.sa/c/d.OGG", "b: c/d", "c/d^Part of the \"b\" library." },
        // The library marker is case-sensitive, the extensions are not.
        { "C:/a/b.SA/c/d.ogg", "C:/a/b.SA/c/d", "C:/a/b.SA/c/d" },
        { "Tone^Long description", "Tone", "Tone^Long description" },
        { "take.opus", "take", "take" },
        { "", "", "" },
    };
    for (const auto& r : rows)
    {
        // The value is streamed into the message so that a failure names its row.
        EXPECT_EQ (jControlTextDisplay::formatText (r.value, false), juce::String (r.shown)) << r.value;
        EXPECT_EQ (jControlTextDisplay::formatText (r.value, true), juce::String (r.tip)) << r.value;
    }
}

TEST_F (DisplaysTest, TextDisplayItemsFromDescription)
{
    // Three lines give the indices 0 to 2, so iMax is the last index and the display starts on the
    // first line.
    auto& p = makePanel ("<jControlTextDisplay cx=\"120\" cy=\"20\" MapName=\"mode\" textDisplay=\"Off&#10;Low&#10;High\"/>");
    auto* display = onlyControl<jControlTextDisplay> (p);
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (display->getBounds(), juce::Rectangle<int> (0, 0, 120, 20));
    EXPECT_TRUE (display->bindings[0].isInteger);
    EXPECT_EQ (display->bindings[0].iMin, 0);
    EXPECT_EQ (display->bindings[0].iMax, 2);
    EXPECT_EQ (display->getShownText(), "Off");

    // The name is written in capitals although the description says "mode": names are matched
    // without regard to case.
    p.broadcastValue ("MODE", 1);
    EXPECT_EQ (display->getShownText(), "Low");

    // An index past the list (set behind the clamping of updateValue).
    display->bindings[0].value = 5;
    // Writing to the binding directly tells nobody, so the display is notified by hand. Index 5
    // lies past the three items and is shown as dots.
    display->valueChanged();
    EXPECT_EQ (display->getShownText(), "...");
}

TEST_F (DisplaysTest, TextDisplayStartsWaitingAndDrawsItsText)
{
    auto& p = makePanel ("<jControlTextDisplay cx=\"150\" cy=\"24\" MapName=\"t\" colLabel=\"ffffffff\" "
                         "cTopLabel=\"ff000000\" fLabelSize=\"14\"/>");
    auto* display = onlyControl<jControlTextDisplay> (p);
    ASSERT_NE (display, nullptr);
    // Until a first value arrives the display shows this placeholder; the empty text sent below
    // replaces it.
    EXPECT_EQ (display->getShownText(), "Please wait...");
    show();

    // The empty text gives a picture of the bare background, against which the picture with
    // letters is measured.
    display->updateValue ("t", "");
    const auto empty = qvtest::snapshot (*display);
    display->updateValue ("t", "WWWW");
    const auto text = qvtest::snapshot (*display);
    qvtest::savePng (text, qvtest::screenshotFile ("TextDisplayText"));

    // White text appears left-aligned after the margin, on the dark screen.
    const juce::Rectangle<int> textZone (6, 4, 30, 16);
    EXPECT_LT (qvtest::meanBrightness (empty, textZone), 0.3f);
    EXPECT_GT (qvtest::meanBrightness (text, textZone), qvtest::meanBrightness (empty, textZone) + 0.15f);
    // The zone from x = 110 to 140 lies near the right edge, beyond four left-aligned letters, and
    // has to stay dark.
    EXPECT_LT (qvtest::meanBrightness (text, { 110, 4, 30, 16 }), 0.3f);
}

TEST_F (DisplaysTest, LongTextRestsThenScrollsToItsEndOnce)
{
    auto& p = makePanel ("<jControlTextDisplay cx=\"80\" cy=\"20\" MapName=\"t\" colLabel=\"ffffffff\" "
                         "cTopLabel=\"ff000000\"/>");
    auto* display = onlyControl<jControlTextDisplay> (p);
    ASSERT_NE (display, nullptr);
    show();

    display->updateValue ("t", "Short");
    // A text that fits does not scroll, which makes the scrolling below a matter of length alone.
    EXPECT_FALSE (display->isScrolling());

    const juce::String longText ("A much longer text that cannot fit into eighty pixels at all");
    display->updateValue ("t", longText);
    ASSERT_TRUE (display->isScrolling());
    // Kept so that later checks can tell a scroll that runs on (same start) from one that began
    // again (new start).
    const auto start = display->getScrollStart();
    const auto first = qvtest::snapshot (*display);

    qvtest::pump (500);
    EXPECT_FLOAT_EQ (display->getScrollOffset(), 0.0f);   // resting

    // A change beyond the visible part lets the scroll run on; one at the
    // start begins it again.
    display->updateValue ("t", longText + " and more");
    // The addition comes after the part that is visible, so the start stays as it was.
    EXPECT_EQ (display->getScrollStart(), start);

    // The stopped timer marks the end of the scroll. The six seconds are only an upper limit that
    // keeps a failing test from hanging.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! display->isTimerRunning (jControlTextDisplay::scrollTimerId); },
                                    6000));
    // The part of the text that does not fit is the distance to travel, and the offset runs from 0
    // to minus that distance. A text 300 pixels wide in 70 available ones would end at -230. One
    // percent of tolerance is allowed.
    const auto range = (float) (display->getTextWidth() - display->getAvailableWidth());
    EXPECT_NEAR (display->getScrollOffset(), -range, 0.01f * range);
    const auto last = qvtest::snapshot (*display);
    qvtest::savePng (last, qvtest::screenshotFile ("TextDisplayScrolledEnd"));

    // Compares the first and last pictures over the inner 68 x 16 pixels, leaving out the border.
    // More than 20 differing pixels out of 1088 show that the drawn text really moved, not just
    // the offset.
    int differing = 0;
    for (int y = 2; y < 18; ++y)
        for (int x = 6; x < 74; ++x)
            if (first.getPixelAt (x, y) != last.getPixelAt (x, y))
                ++differing;
    EXPECT_GT (differing, 20);

    qvtest::pump (100);
    // The X changes the text at its visible beginning, so the finished scroll starts over: a new
    // start value, and the offset back at 0.
    display->updateValue ("t", "X" + longText);
    EXPECT_NE (display->getScrollStart(), start);
    EXPECT_FLOAT_EQ (display->getScrollOffset(), 0.0f);
}

TEST_F (DisplaysTest, CommandDisplaySendsOnClickAndAsksAgain)
{
    // With bToggle="0" a single click is enough to send the command; the next test leaves the
    // attribute out and needs a double click.
    auto& p = makePanel ("<jControlTextDisplay cx=\"100\" cy=\"20\" MapName=\"name\" MapName2nd=\"open_editor\" "
                         "bToggle=\"0\"/>",
                         140, 40);
    auto* display = onlyControl<jControlTextDisplay> (p);
    ASSERT_NE (display, nullptr);
    EXPECT_FALSE (display->isDisplayOnly());
    show();

    // Questions asked while loading and showing are dropped, so the entry found below must come
    // from the clicks.
    p.asked.clear();
    qvtest::click (*display, { 50.0f, 10.0f });
    qvtest::click (*display, { 50.0f, 10.0f });
    // Two clicks in quick succession count as two commands and are not merged into one double
    // click.
    EXPECT_EQ (p.countSaid ("open_editor"), 2);
    EXPECT_TRUE (p.asked.contains ("jControl|name"));
    // The display keeps the clicks for itself; the panel behind it notices none.
    EXPECT_EQ (p.presses, 0);
}

TEST_F (DisplaysTest, DoubleClickModeAndPlainDisplayPassClicks)
{
    auto& p = makePanel ("<jControlTextDisplay cx=\"100\" cy=\"20\" MapName=\"name\" MapName2nd=\"open_editor\"/>",
                         140, 40);
    auto* display = onlyControl<jControlTextDisplay> (p);
    ASSERT_NE (display, nullptr);
    show();

    qvtest::click (*display, { 50.0f, 10.0f });
    // Waits long enough that the single click cannot be taken as the first half of the double
    // click that follows.
    qvtest::pump (600);
    EXPECT_EQ (p.countSaid ("open_editor"), 0);
    // The double click sends the command once, not once for each of its two presses.
    qvtest::doubleClick (*display, { 50.0f, 10.0f });
    EXPECT_EQ (p.countSaid ("open_editor"), 1);

    // Without a command the display is display-only: the click reaches the
    // panel behind it.
    display->setCommand ({}, true);
    EXPECT_TRUE (display->isDisplayOnly());
    // Again separates the clicks, so that the next one starts afresh.
    qvtest::pump (600);
    qvtest::click (*display, { 50.0f, 10.0f });
    EXPECT_GE (p.presses, 1);
}

//==============================================================================
class FileSelectorTest : public DisplaysTest
{
protected:
    // Points the global sharedFolderPath at a temporary folder, keeping the old value for
    // TearDown. The folder gets one sound file at the top, one in a sub-folder and a text file, so
    // that patterns and nesting can both be checked.
    void SetUp() override
    {
        DisplaysTest::SetUp();
        savedShared = sharedFolderPath;
        sharedFolderPath = shared.folder().getFullPathName();
        shared.writeText ("impulses/sub/Big.wav", "RIFF");
        shared.writeText ("impulses/top.wav", "RIFF");
        shared.writeText ("impulses/readme.txt", "text");
    }
    // The old path comes back last, after the base tear-down and 50 ms of message loop, so that
    // whatever is still pending there finds the temporary folder and not the previous one.
    void TearDown() override
    {
        DisplaysTest::TearDown();
        qvtest::pump (50);
        sharedFolderPath = savedShared;
    }

    // The folder is read in the background, so the list is complete only once loading has ended.
    // Returns false if that takes more than five seconds; callers assert on it before they count
    // files.
    static bool waitForScan (jcontrolfileselector_expanded& chooser)
    {
        return qvtest::pumpUntil ([&] { return ! chooser.getDirectoryList()->isStillLoading(); }, 5000);
    }

    // Constructed with the fixture and destroyed after TearDown, so it outlives the time in which
    // sharedFolderPath names it.
    qvtest::TempFolder shared;
    juce::String savedShared;
};

TEST_F (FileSelectorTest, ChooserListsTheFolderAndTheSelectionIsSent)
{
    auto& p = makePanel ("<jControlFileSelector cx=\"100\" cy=\"20\" MapName=\"ir\" cTopLabel=\"impulses/\" "
                         "cBottomLabel=\"*.wav\"/>",
                         700, 500);
    auto* selector = onlyControl<jControlFileSelector> (p);
    ASSERT_NE (selector, nullptr);
    show();

    qvtest::click (*selector, { 50.0f, 10.0f });
    auto* chooser = selector->getChooser();
    // Must hold before the chooser is used below. The click opens it directly, without pumping in
    // between.
    ASSERT_NE (chooser, nullptr);
    EXPECT_EQ (chooser->getScanThread()->getThreadName(), "Chop");
    ASSERT_TRUE (waitForScan (*chooser));

    // The pattern keeps the text file out; folders are always listed.
    juce::StringArray names;
    for (int i = 0; i < chooser->getDirectoryList()->getNumFiles(); ++i)
        names.add (chooser->getDirectoryList()->getFile (i).getFileName());
    // Sorted because the order of the directory list is not what this test checks.
    names.sort (true);
    EXPECT_EQ (names, juce::StringArray ({ "sub", "top.wav" }));

    qvtest::pump (50);
    qvtest::savePng (qvtest::snapshot (p), qvtest::screenshotFile ("FileSelectorChooser"));

    // The tree scans a sub-folder when it opens it, and a file in a folder
    // still loading can only be selected once the scan is done.
    const auto target = shared.file ("impulses/sub/Big.wav");
    ASSERT_TRUE (qvtest::pumpUntil (
        [&] {
            // Selecting is repeated until one message has gone out and then stops, which is what
            // keeps the count below at exactly 1. The chooser is fetched anew in each round, as it
            // may have closed itself.
            if (p.countSaid ("ir") == 0)
                if (auto* c = selector->getChooser())
                    c->getTree()->setSelectedFile (target);
            return p.countSaid ("ir") > 0;
        },
        3000));
    EXPECT_EQ (p.countSaid ("ir"), 1);
    // The value sent is the path relative to the shared folder, with the selector's own folder
    // "impulses" in front. The binding takes the same text.
    EXPECT_EQ (p.messages.back().v2.toString(), "impulses/sub/Big.wav");
    EXPECT_EQ (selector->bindings[0].value.toString(), "impulses/sub/Big.wav");

    // closeOnSelect: the chooser closes itself a moment later.
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return selector->getChooser() == nullptr; }, 2000));
}

TEST_F (FileSelectorTest, EmptyPatternListsEverythingAndFoldersSendNothing)
{
    // The coloured field is only there to give the chooser a panel to open over.
    auto& p = makePanel ("<jControlColouredField cx=\"10\" cy=\"10\"/>", 700, 500);
    show();
    // A separate listener, so that its messages come from the chooser and not from the panel's own
    // control.
    recordingPanel listener (archive.get());

    auto* chooser = new jcontrolfileselector_expanded ("impulses", "", "", &p, &listener, archive.get());
    ASSERT_TRUE (waitForScan (*chooser));
    // With an empty pattern the text file is listed as well: sub, top.wav and readme.txt make
    // three.
    EXPECT_EQ (chooser->getDirectoryList()->getNumFiles(), 3);

    // Selecting a folder may open it in the tree but must not be reported as a chosen file.
    chooser->getTree()->setSelectedFile (shared.file ("impulses/sub"));
    qvtest::pump (30);
    EXPECT_TRUE (listener.messages.empty());

    chooser->reportFile (shared.file ("impulses/readme.txt"));
    ASSERT_EQ (listener.messages.size(), 1u);
    EXPECT_EQ (listener.messages[0].name, "file");
    // The three values name the same file in turn: by its bare name, by its full path and by its
    // path inside the shared folder.
    EXPECT_EQ (listener.messages[0].v1.toString(), "readme.txt");
    EXPECT_EQ (listener.messages[0].v2.toString(), shared.file ("impulses/readme.txt").getFullPathName());
    EXPECT_EQ (listener.messages[0].v3.toString(), "impulses/readme.txt");
    // Ends the chooser by its own route instead of deleting it. The listener is a local object, so
    // closing has to be done, with the pump below, before the test returns.
    chooser->closeWithDone();
    qvtest::pump (30);
}

TEST_F (FileSelectorTest, FoldersAndLinksCannotLeaveTheSharedFolder)
{
    auto& p = makePanel ("<jControlColouredField cx=\"10\" cy=\"10\"/>", 700, 500);
    show();
    recordingPanel listener (archive.get());

    // From the shared folder "../" leads to its parent. The chooser is still created, but its root
    // is an empty File and an alert gives the reason.
    auto* outside = new jcontrolfileselector_expanded ("../", "", "", &p, &listener, archive.get());
    EXPECT_EQ (outside->getRoot(), juce::File());
    // Asserted first, because back() on an empty list is undefined.
    ASSERT_FALSE (alerts.texts().empty());
    EXPECT_TRUE (alerts.texts().back().contains ("outside the shared data folder"));
    outside->closeWithDone();

    // A link inside the folder that points elsewhere is not followed out.
    qvtest::TempFolder elsewhere;
    elsewhere.writeText ("secret.wav", "RIFF");
    // symlink returns 0 on success. If the link were missing, the check on reportFile would pass
    // merely for lack of a file.
    ASSERT_EQ (::symlink (elsewhere.folder().getFullPathName().toRawUTF8(),
                          shared.file ("impulses/link").getFullPathName().toRawUTF8()),
               0);
    auto* chooser = new jcontrolfileselector_expanded ("impulses", "", "*", &p, &listener, archive.get());
    ASSERT_TRUE (waitForScan (*chooser));
    listener.messages.clear();   // the first chooser's close said "Done"
    // By its text this path lies inside the shared folder; it leaves it only when the link is
    // followed. A comparison of path beginnings alone would therefore let it through.
    chooser->reportFile (shared.file ("impulses/link/secret.wav"));
    EXPECT_TRUE (listener.messages.empty());
    chooser->closeWithDone();
    qvtest::pump (30);

    // A description cannot aim the selector outside either: it is dropped.
    recordingPanel refusing (archive.get());
    // Here the load itself fails and returns false, unlike the chooser above, which opens with an
    // empty root.
    EXPECT_FALSE (refusing.loadSingleControl ("<jControlFileSelector cx=\"10\" cy=\"10\" cTopLabel=\"../../etc\"/>"));
    EXPECT_TRUE (alerts.texts().back().contains ("../../etc"));
}

TEST_F (FileSelectorTest, RelaysDialogMessagesToItsListener)
{
    auto& p = makePanel ("<jControlFileSelector cx=\"100\" cy=\"20\" MapName=\"ir\" cTopLabel=\"impulses\"/>");
    auto* selector = onlyControl<jControlFileSelector> (p);
    ASSERT_NE (selector, nullptr);

    // Of these four calls the first and third give one message each, DONE gives none and the last
    // gives two, which makes four.
    selector->say ("jControl", "other", 3, 4);
    selector->say ("DONE");
    selector->say ("audition_gain", 0.5);
    selector->say ("profile", "a", "b", "lib/x.wav");
    ASSERT_EQ (p.messages.size(), 4u);
    EXPECT_EQ (p.messages[0].v1.toString(), "other");
    EXPECT_EQ ((int) p.messages[0].v2, 3);
    // The fourth argument does not travel on: the relayed message has the name "other", the value
    // 3 and nothing more.
    EXPECT_TRUE (p.messages[0].v3.isVoid());
    // A message under another name is wrapped: its name moves to the first value and its own value
    // to the second.
    EXPECT_EQ (p.messages[1].v1.toString(), "audition_gain");
    EXPECT_EQ ((double) p.messages[1].v2, 0.5);
    EXPECT_EQ (p.messages[2].v2.toString(), "lib/x.wav");   // the value sent first ...
    EXPECT_EQ (p.messages[3].v2.toString(), "profile");     // ... then the message relayed
    EXPECT_EQ (p.messages[3].v3.toString(), "lib/x.wav");
    // The selector answers "file" itself with the path it was last given. Other questions, such as
    // the one below, are passed on to the panel.
    EXPECT_EQ (selector->ask ("file").toString(), "lib/x.wav");

    p.answers["question"] = 42;
    EXPECT_EQ ((int) selector->ask ("question"), 42);
}

TEST_F (FileSelectorTest, ProfileModeUsesTheInstalledOpenerOnly)
{
    auto& p = makePanel ("<jControlFileSelector cx=\"100\" cy=\"20\" MapName=\"ir\" bUseInfo3=\"1\" "
                         "cTopLabel=\"profiles\" iEnforceGSR=\"2\"/>");
    auto* selector = onlyControl<jControlFileSelector> (p);
    ASSERT_NE (selector, nullptr);

    // No opener is installed yet, so profile mode opens nothing, not even the ordinary chooser as
    // a substitute.
    selector->openDialog();
    EXPECT_EQ (selector->getProfileBrowser(), nullptr);
    EXPECT_EQ (selector->getChooser(), nullptr);

    jControlFileSelector::ProfileBrowserRequest seen;
    // The opener is set through a static function and so is not tied to this one selector. It
    // keeps a reference to the local variable seen, and its null result means that no dialog was
    // made.
    jControlFileSelector::setProfileBrowserOpener ([&] (const jControlFileSelector::ProfileBrowserRequest& r) {
        seen = r;
        return (jpseudomodaldialog*) nullptr;
    });
    selector->openDialog();
    // Taken out before the test ends; otherwise the stored lambda would refer to seen after that
    // variable is gone.
    jControlFileSelector::setProfileBrowserOpener ({});
    EXPECT_EQ (seen.listener, static_cast<genericlistener*> (selector));
    EXPECT_EQ (seen.folder, "profiles");
    // The 2 comes from iEnforceGSR in the description and is handed on unchanged.
    EXPECT_EQ (seen.routing, 2);
}

//==============================================================================
class IndicatorTest : public DisplaysTest
{
protected:
    // Writes the lamp as a disc of radius 8 and a darker one of radius 10 for the backdrop. The
    // LED descriptions below name only led_a.png. The images have to be in place before a test
    // builds its panel.
    void SetUp() override
    {
        DisplaysTest::SetUp();
        writePng (files, "led_a.png", disc (33, 8.0f, juce::Colour (0xff782020)));
        writePng (files, "ledbg_a.png", disc (33, 10.0f, juce::Colour (0xff202020)));
        writePng (files, "white.png", solid (10, 10, juce::Colours::white));
    }
};

TEST (IndicatorExpression, FormulasOfX)
{
    struct row
    {
        const char* text;
        double x;
        double expected;
    };
    // Results are limited to 0 to 1: "1 - x" at -0.5 would be 1.5 and gives 1, "x-2" at 1 would be
    // -1 and gives 0. A formula that cannot be read, or one with another variable, gives 0. X may
    // be written in either case.
    const row rows[] = {
        { "x*0.5", 1.5, 0.75 }, { "X", 0.25, 0.25 }, { "1 - x", -0.5, 1.0 },
        { "x*(", 1.0, 0.0 },    { "x-2", 1.0, 0.0 }, { "y", 1.0, 0.0 },
    };
    for (const auto& r : rows)
        EXPECT_NEAR (evaluateIndicatorExpression (r.text, r.x), r.expected, 1e-9) << r.text;
}

TEST_F (IndicatorTest, LedLightsOnItsConditionWithGlow)
{
    // iCondition1="2" means that the LED is lit while the panel answers exactly 2.
    auto& p = makePanel ("<jControlLED bg=\"led_a.png\" MapName=\"state\" iCondition1=\"2\"/>", 33, 33);
    auto* led = onlyControl<jControlLED> (p);
    ASSERT_NE (led, nullptr);
    EXPECT_EQ (led->getBounds(), juce::Rectangle<int> (0, 0, 33, 33));
    EXPECT_EQ (led->bindings[0].iMax, 1000000);
    // A known grey behind the LED, set before the panel is shown, so that the pixels around the
    // lamp have a value to compare with.
    p.fillColour = juce::Colour (0xff404040);
    show();

    p.answers["state"] = 2;
    // The LED fetches its state by asking the panel, and its pictures are built only some time
    // after the panel is shown.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return led->hasComposites(); }, 2000));
    qvtest::pump (150);
    const auto lit = qvtest::snapshot (*led);
    qvtest::savePng (lit, qvtest::screenshotFile ("LedLit"));

    p.answers["state"] = 0;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return led->getBrightness() == 0.0; }, 2000));
    qvtest::pump (50);
    const auto unlit = qvtest::snapshot (*led);
    qvtest::savePng (unlit, qvtest::screenshotFile ("LedUnlit"));

    // The lamp is brighter when lit, and its glow reaches past its rim.
    EXPECT_GT (qvtest::brightness (lit, 16, 16), qvtest::brightness (unlit, 16, 16) + 0.2f);
    // The middle of pixel (16, 27) lies 11 below the centre of the image, outside both discs with
    // their radii of 8 and 10. A difference there can only come from the glow.
    EXPECT_GT (qvtest::brightness (lit, 16, 27), qvtest::brightness (unlit, 16, 27) + 0.02f);
    // The lamp's own colour is a dark red, so red must still outweigh green when it is lit.
    EXPECT_GT (lit.getPixelAt (16, 16).getRed(), lit.getPixelAt (16, 16).getGreen());
    // Outside the backdrop the panel behind the LED shows through unchanged.
    EXPECT_NEAR (qvtest::brightness (unlit, 1, 1), juce::Colour (0xff404040).getBrightness(), 0.02f);

    // The same answer again changes nothing.
    EXPECT_FALSE (led->poll());
    // poll reports whether the state changed. Going from 0 to 2 meets the condition again, so it
    // returns true and the brightness is 1.
    p.answers["state"] = 2;
    EXPECT_TRUE (led->poll());
    EXPECT_EQ (led->getBrightness(), 1.0);
}

// What an LED composes its lamp over is what lies behind it: the panel, the
// controls before it and the other components after it, never the controls
// after it; and building that toggles no component's visibility (each
// toggle repainted the whole panel, so a panel of many LEDs opened in the
// square of their number).
TEST_F (IndicatorTest, ALedComposesOverWhatLiesBehindItAndNoLaterControl)
{
    makePanel (60, 40);
    panel->fillColour = juce::Colour (0xff404040);
    // Three 8 x 8 markers lie in corners of the 33 x 33 LED, clear of its discs, so each shows
    // whether its owner was drawn into the backdrop. The order of creation matters: red comes
    // before the LED, blue after it.
    make (R"(<jControlColouredField x="0" y="0" cx="8" cy="8" colLabel="ffff0000"/>)");
    auto* led = make<jControlLED> (R"(<jControlLED x="0" y="0" bg="led_a.png" MapName="state"/>)");
    make (R"(<jControlColouredField x="25" y="0" cx="8" cy="8" colLabel="ff0000ff"/>)");
    // A plain component and not a control, which is the difference being tested: though added
    // after the LED, it still belongs to the backdrop.
    struct Green : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::lime); }
    } green;
    green.setBounds (0, 25, 8, 8);
    panel->addAndMakeVisible (green);
    ASSERT_NE (led, nullptr);

    // Counts visibility changes of the panel's children. It is attached before the panel is shown,
    // so the building of the pictures falls within the count.
    struct Toggles : juce::ComponentListener
    {
        int count = 0;
        void componentVisibilityChanged (juce::Component&) override { ++count; }
    } toggles;
    for (auto* child : panel->getChildren())
        child->addComponentListener (&toggles);
    panel->answers["state"] = 0;
    show();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return led->hasComposites(); }, 2000));
    // The counter is a local object that is destroyed before the green component and the panel, so
    // it must be detached or they would call a listener that no longer exists.
    for (auto* child : panel->getChildren())
        child->removeComponentListener (&toggles);
    EXPECT_EQ (toggles.count, 0);

    const auto& behind = led->getUnlitComposite();
    EXPECT_EQ (behind.getPixelAt (2, 2), juce::Colours::red) << "the control before it";
    EXPECT_EQ (behind.getPixelAt (29, 2), juce::Colour (0xff404040)) << "not the control after it";
    EXPECT_EQ (behind.getPixelAt (2, 29), juce::Colours::lime) << "the component after it";
    // The middle of pixel (20, 2) is 14 above the centre, beyond the backdrop's radius of 10, and
    // no marker covers it, so the bare panel colour must appear.
    EXPECT_EQ (behind.getPixelAt (20, 2), juce::Colour (0xff404040)) << "the panel";
}

TEST_F (IndicatorTest, DisabledLedShowsItsUnlitComposite)
{
    auto& p = makePanel ("<jControlLED bg=\"led_a.png\" MapName=\"state\"/>", 33, 33);
    auto* led = onlyControl<jControlLED> (p);
    ASSERT_NE (led, nullptr);
    // Without iCondition1 in the description an answer of 1 lights the LED, so it is fully on when
    // it gets disabled.
    p.answers["state"] = 1;
    show();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return led->hasComposites(); }, 2000));
    led->setEnabled (false);
    led->refresh();
    qvtest::pump (100);
    (void) qvtest::snapshot (*led);
    // The brightness stays at 1, so the unlit picture comes from the disabled state and not from a
    // changed value.
    EXPECT_EQ (led->getBrightness(), 1.0);
    EXPECT_EQ (led->controlImage.getPixelAt (16, 16), led->getUnlitComposite().getPixelAt (16, 16));
    // Makes sure the comparison above means something: if both pictures had the same middle pixel,
    // it would hold for an enabled LED too.
    EXPECT_NE (led->getLitComposite().getPixelAt (16, 16), led->getUnlitComposite().getPixelAt (16, 16));
}

TEST_F (IndicatorTest, LedExpressionGivesBrightnessAndBlinkModulates)
{
    // A formula in cTopLabel replaces the condition: the mode becomes expression, and the binding
    // is no longer an integer.
    auto& p = makePanel ("<jControlLED bg=\"led_a.png\" MapName=\"lvl\" cTopLabel=\"x*0.5\" fHz=\"2\"/>");
    auto* led = onlyControl<jControlLED> (p);
    ASSERT_NE (led, nullptr);
    EXPECT_EQ (led->getMode(), indicatorMode::expression);
    EXPECT_FALSE (led->bindings[0].isInteger);
    EXPECT_EQ (led->bindings[0].fMin, -1000000.0);
    EXPECT_EQ (led->bindings[0].fMax, 100000.0);
    EXPECT_TRUE (led->tipformat.isEmpty());

    p.answers["lvl"] = 1.5;
    EXPECT_TRUE (led->poll());
    // 1.5 * 0.5 = 0.75, which is within 0 to 1 and is therefore used as it is.
    EXPECT_DOUBLE_EQ (led->getBrightness(), 0.75);

    // The formula breaks off after the bracket, so it counts as 0 and the LED goes dark.
    led->setExpression ("x*(");
    led->poll();
    EXPECT_EQ (led->getBrightness(), 0.0);

    show();
    // Both start at the opposite end, so the first sample replaces them. Forty samples 25 ms apart
    // cover about a second, in which the blink factor has to come near both ends. It moves even
    // though the brightness is 0 here.
    double lowest = 1.0, highest = 0.0;
    for (int i = 0; i < 40; ++i)
    {
        qvtest::pump (25);
        lowest = juce::jmin (lowest, led->getBlinkFactor());
        highest = juce::jmax (highest, led->getBlinkFactor());
    }
    EXPECT_LT (lowest, 0.2);
    EXPECT_GT (highest, 0.8);
}

TEST_F (IndicatorTest, DecalFadesByExpressionAndHidesByCondition)
{
    auto& p = makePanel ("<jControlDecal bg=\"white.png\" MapName=\"d\" cTopLabel=\"x\"/>", 20, 20);
    auto* decal = onlyControl<jControlDecal> (p);
    ASSERT_NE (decal, nullptr);
    EXPECT_EQ (decal->getBounds(), juce::Rectangle<int> (0, 0, 10, 10));
    show();

    p.answers["d"] = 0.25;
    // Comparing floats with == works here because 0.25 has an exact binary form and passes through
    // the formula "x" unchanged.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return decal->getOpacity() == 0.25f; }, 2000));
    qvtest::pump (50);
    (void) qvtest::snapshot (*decal);
    // Alpha is stored in eight bits, so a quarter becomes about 64 of 255, or 0.251; the tolerance
    // covers that rounding.
    EXPECT_NEAR (decal->controlImage.getPixelAt (5, 5).getFloatAlpha(), 0.25f, 0.02f);
    // While it fades by a formula the decal lets clicks through, even where it is visible.
    EXPECT_FALSE (decal->hitTest (5, 5));

    // Switches from the formula to a condition: the decal is shown at the answer 3 and then also
    // takes clicks.
    decal->setCondition (3);
    p.answers["d"] = 3;
    decal->poll();
    EXPECT_TRUE (decal->isShown());
    EXPECT_TRUE (decal->hitTest (5, 5));
    p.answers["d"] = 1;
    // The answer went from 3 to 1, so the decal becomes hidden. That is a change, and poll says
    // so.
    EXPECT_TRUE (decal->poll());
    EXPECT_FALSE (decal->hitTest (5, 5));
    EXPECT_FALSE (decal->poll());   // no change, no refresh
    qvtest::pump (50);
    (void) qvtest::snapshot (*decal);
    EXPECT_EQ (decal->controlImage.getPixelAt (5, 5).getAlpha(), 0);

    // Without an image the decal keeps a transparent 24 x 24 placeholder.
    recordingPanel missing (archive.get());
    ASSERT_TRUE (missing.loadSingleControl ("<jControlDecal bg=\"none.png\"/>"));
    EXPECT_EQ (onlyControl<jControlDecal> (missing)->getBounds().getWidth(), 24);
}

TEST_F (IndicatorTest, GroupFramePassesBehindItsTitle)
{
    auto& titled = makePanel ("<jControlGroup cx=\"160\" cy=\"60\" colLabel=\"ffffffff\" fLabelSize=\"12\" "
                              "cTopLabel=\"Title\"/>");
    auto* group = onlyControl<jControlGroup> (titled);
    ASSERT_NE (group, nullptr);
    // The group lets clicks pass, so that it does not block the controls it frames.
    EXPECT_FALSE (group->hitTest (10, 10));
    show();
    qvtest::pump (30);
    const auto withTitle = qvtest::snapshot (*group);
    qvtest::savePng (withTitle, qvtest::screenshotFile ("GroupWithTitle"));

    const auto box = group->getTitleBox();
    // 2 * 2 + 5 + 12 = 21, less 5, puts the title box at x = 16. Its height below is the font size
    // 12 plus 5.
    EXPECT_EQ (box.getX(), (int) (2 * 2 + 5 + 12) - 5);
    EXPECT_EQ (box.getHeight(), 17);
    // The frame's top edge lies at y = 6 (half the font size): hidden in
    // the title box, drawn beyond it.
    EXPECT_EQ (withTitle.getPixelAt (box.getX() + 1, 6).getAlpha(), 0);
    // Twenty pixels past the title box the frame line is drawn again.
    EXPECT_GT (withTitle.getPixelAt (box.getRight() + 20, 6).getAlpha(), 200);
    EXPECT_GT (withTitle.getPixelAt (2, 30).getAlpha(), 200);   // left edge

    // The window still shows the titled panel, so it goes before the next panel is built. box is a
    // copy and stays usable for the comparison below.
    window.reset();
    auto& plain = makePanel ("<jControlGroup cx=\"160\" cy=\"60\" colLabel=\"ffffffff\" fLabelSize=\"12\"/>");
    show();
    qvtest::pump (30);
    const auto withoutTitle = qvtest::snapshot (*onlyControl<jControlGroup> (plain));
    // The same pixel that was clear behind the title is now part of an unbroken line.
    EXPECT_GT (withoutTitle.getPixelAt (box.getX() + 1, 6).getAlpha(), 200);
}

TEST_F (IndicatorTest, ColouredFieldFillsSquareOrRounded)
{
    auto& p = makePanel ("<jControlColouredField cx=\"20\" cy=\"20\" colLabel=\"ff00ff00\"/>");
    show();
    auto* field = onlyControl<jControlColouredField> (p);
    ASSERT_NE (field, nullptr);
    auto image = qvtest::snapshot (*field);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xff00ff00));
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour (0xff00ff00));

    field->setCornerSize (8.0f);
    image = qvtest::snapshot (*field);
    // With a corner radius of 8 the arc is centred on (8, 8). The middle of pixel (0, 0) is about
    // 10.6 away from that point, so it lies outside the fill, while the centre of the field stays
    // as it was.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour (0xff00ff00));
}

//==============================================================================
TEST_F (DisplaysTest, SlideshowLoopsThroughItsSlides)
{
    // Three single-coloured images, so that one pixel is enough to tell which slide is showing.
    writePng (files, "r.png", solid (50, 50, juce::Colours::red));
    writePng (files, "g.png", solid (50, 50, juce::Colour (0xff00ff00)));
    writePng (files, "b.png", solid (50, 50, juce::Colours::blue));
    // Each slide rests for 150 ms and fades for 100 ms, so one full round takes about 750 ms.
    files.writeText ("show.xml", "<slideshow><slide filename=\"r.png\" display_ms=\"150\" fade_away_ms=\"100\"/>"
                                 "<slide filename=\"g.png\" display_ms=\"150\" fade_away_ms=\"100\"/>"
                                 "<slide filename=\"b.png\" display_ms=\"150\" fade_away_ms=\"100\"/></slideshow>");
    auto& p = makePanel ("<jControlSlideshow cx=\"50\" cy=\"50\" bg=\"show.xml\"/>");
    // The trailing underscore keeps the variable from hiding the fixture's show(), which is called
    // below.
    auto* show_ = onlyControl<jControlSlideshow> (p);
    ASSERT_NE (show_, nullptr);
    ASSERT_EQ (show_->getSlides().size(), 3u);
    show();

    // Sample the pure colours the slideshow rests on, in order.
    juce::StringArray seen;
    const auto start = juce::Time::getMillisecondCounter();
    // The fourth name shows that the show returns to its first slide. The subtraction is unsigned
    // and stays correct even if the millisecond counter wraps; after five seconds the loop gives
    // up.
    while (seen.size() < 4 && juce::Time::getMillisecondCounter() - start < 5000)
    {
        qvtest::pump (10);
        const auto c = qvtest::snapshot (*show_).getPixelAt (25, 25);
        // During a fade the pixel is a mixture that equals none of the three colours. It gets an
        // empty name and is skipped.
        juce::String name = c == juce::Colours::red ? "r" : c == juce::Colour (0xff00ff00) ? "g"
                                                          : c == juce::Colours::blue         ? "b"
                                                                                             : "";
        // A slide is sampled many times while it rests, so a name is added only when it differs
        // from the last one.
        if (name.isNotEmpty() && (seen.isEmpty() || seen[seen.size() - 1] != name))
            seen.add (name);
    }
    EXPECT_EQ (seen, juce::StringArray ({ "r", "g", "b", "r" }));
    EXPECT_EQ (show_->getFrameInterval(), 33);   // 50 x 50 is a small slideshow
    // The step is the share of the fade done per frame: 33 ms of 100 ms is 0.33, so a fade takes
    // about three frames.
    EXPECT_NEAR (show_->getStep(), 33.0f / 100.0f, 1e-5f);
}

TEST_F (DisplaysTest, SlideshowDefaultsAndEmptyDescriptions)
{
    // The second slide names no file and still counts. The first gives no times, so its defaults
    // can be read below: 1000 ms of display and 500 ms of fade.
    files.writeText ("defaults.xml", "<slideshow fade_type=\"2\"><slide filename=\"x.png\"/><slide/></slideshow>");
    files.writeText ("other.xml", "<notaslideshow><slide filename=\"x.png\"/></notaslideshow>");

    auto& p = makePanel ("<jControlSlideshow bg=\"defaults.xml\"/>");
    auto* s = onlyControl<jControlSlideshow> (p);
    ASSERT_NE (s, nullptr);
    // Without cx and cy the slideshow takes up 100 x 100.
    EXPECT_EQ (s->getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
    ASSERT_EQ (s->getSlides().size(), 2u);
    EXPECT_EQ (s->getFadeType(), 2);
    EXPECT_EQ (s->getSlides()[0].displayMs, 1000);
    EXPECT_EQ (s->getSlides()[0].fadeMs, 500);

    for (auto entry : { "other.xml", "missing.xml" })
    {
        // The control still holds the two slides from before. A description with another root
        // element, or one that does not exist, must clear them and leave the index at -1.
        s->setSlideshow (archive.get(), entry);
        EXPECT_TRUE (s->getSlides().empty()) << entry;
        EXPECT_EQ (s->getIndex(), -1);
    }
    show();
    qvtest::pump (60);
    // Showing a slideshow without slides must work and leave the area transparent.
    EXPECT_EQ (qvtest::snapshot (*s).getPixelAt (50, 50).getAlpha(), 0);
}
} // namespace
} // namespace
} // namespace displays_tests
