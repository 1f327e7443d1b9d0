#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/controls/base/notificationqueue.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "presets/hostservices.h"
#include "presets/simplearchive.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace dialogs_tests
{
namespace
{

namespace
{
struct saidMessage
{
    juce::String name;
    juce::var v1, v2, v3;
};

class dialogListener : public genericlistener
{
public:
    void say (const juce::String& message, const juce::var& v1, const juce::var& v2, const juce::var& v3) override
    {
        // Stored before onSay runs, so the message is already there when the hook deletes the
        // dialog that sent it.
        said.push_back ({ message, v1, v2, v3 });
        if (onSay)
            onSay();
    }
    juce::var ask (const juce::String&, const juce::var&, const juce::var&, const juce::var&) override { return {}; }

    std::vector<saidMessage> said;
    std::function<void()> onSay;
};

// Stands in for the editor: paints white, records keys, and shows queued
// notifications on command 998 the way the editor does.
class editorStandIn : public juce::Component
{
public:
    editorStandIn()
    {
        setSize (800, 600);
        setWantsKeyboardFocus (true);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
    // Counts the keys that got past the dialog. Returning true uses the key up here.
    bool keyPressed (const juce::KeyPress&) override
    {
        ++keys;
        return true;
    }
    void handleCommandMessage (int id) override
    {
        if (id != qv::notificationCommandId)
            return;
        ++notificationCommands;
        juce::String text;
        // Takes one text per command, so two queued texts need two commands. A command that finds
        // the queue empty is counted but opens nothing.
        if (qv::takeNotification (text))
            shown = showNotificationDialog (this, text);
    }

    int keys = 0;
    std::atomic<int> notificationCommands { 0 };
    // Holds the latest dialog only, and becomes null when that dialog is deleted.
    juce::Component::SafePointer<mindlessMessageDialog> shown;
};

class PseudoModalDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a usable GUI the set-up stops here, before a window is made.
        ASSERT_TRUE (qvtest::ensureGui());
        // Installed as the default before the window and the dialogs exist, so they are drawn with
        // it from the start.
        laf = std::make_unique<lookAndFeelQuorvane>();
        juce::Desktop::getInstance().setDefaultLookAndFeel (laf.get());
        window = std::make_unique<qvtest::TestWindow> (editor);
        // Dialogs open in a window that has the focus.
        editor.grabKeyboardFocus();
        // A loaded machine (sanitised builds, a full test run) can take seconds to map and focus it.
        qvtest::pumpUntil ([this] { return window->peer()->isFocused(); }, 8000);
    }

    // The children are deleted from the last to the first: a deleted child leaves the editor's
    // list, and counting down keeps the remaining indices valid.
    void TearDown() override
    {
        // Dialogs left open by a failing test go with their overlays.
        for (int i = editor.getNumChildComponents(); --i >= 0;)
            delete editor.getChildComponent (i);
        // Lets messages still under way arrive while the window and the editor exist.
        qvtest::pump (30);
        window.reset();
        // The desktop does not own its default look-and-feel, so it has to let go of this one
        // before laf is reset.
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
        laf.reset();
    }

    // In the component's own coordinates, which is what qvtest::click expects together with that
    // component.
    juce::Point<float> centreOf (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }

    std::unique_ptr<lookAndFeelQuorvane> laf;   // the program's, as the shell installs it
    editorStandIn editor;
    std::unique_ptr<qvtest::TestWindow> window;
    dialogListener listener;
};

TEST_F (PseudoModalDialog, DimsItsParentAndFramesTheBodyWithBarsAroundIt)
{
    auto* dialog = new jpseudomodaldialog (&editor, &listener, nullptr, "Settings", "Yes", "y", "No", "n");
    dialog->centreInParent (300, 200);
    qvtest::pump (50);
    // The focus comes through the window system and may take longer than the fixed pump; the loop
    // ends as soon as it is there.
    qvtest::pumpUntil ([dialog] { return dialog->hasKeyboardFocus (false); }, 5000);

    EXPECT_TRUE (isAnyDialogOpen());
    // The body is centred in 800 by 600: (800 - 300) / 2 = 250 and (600 - 200) / 2 = 200. The bars
    // lie outside it, 50 pixels above and 60 below, and do not count for the centring.
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (250, 200, 300, 200));
    EXPECT_EQ (dialog->getTitleBar()->getBounds(), juce::Rectangle<int> (250, 150, 300, 50));
    EXPECT_EQ (dialog->getButtonBar()->getBounds(), juce::Rectangle<int> (250, 400, 300, 60));
    EXPECT_TRUE (dialog->hasKeyboardFocus (false));

    const auto shot = qvtest::snapshot (editor);
    qvtest::savePng (shot, qvtest::screenshotFile ("dialog_over_parent"));

    // White behind the dimming: half brightness far from the frame.
    EXPECT_NEAR (qvtest::brightness (shot, 20, 20), 0.5f, 0.03f);
    EXPECT_NEAR (qvtest::brightness (shot, 780, 580), 0.5f, 0.03f);
    // The frame's own colour shows through the empty body.
    EXPECT_EQ (qvtest::pixel (shot, 400, 300), juce::Colour (0xFF222226));
    // The shadow darkens just outside the frame.
    EXPECT_LT (qvtest::brightness (shot, 246, 300), qvtest::brightness (shot, 200, 300) - 0.04f);
    // The title is drawn in the accent colour (some green pixels in the title bar).
    int accent = 0;
    for (int y = 150; y < 200; ++y)
        for (int x = 250; x < 550; ++x)
            if (auto c = qvtest::pixel (shot, x, y); c.getGreen() > 150 && c.getRed() < 80)
                ++accent;
    EXPECT_GT (accent, 20);
    // The buttons are the look-and-feel's pills: a light outline on the button colour.
    auto* yes = dialog->getButtonBar()->getButton (0);
    // The button's bounds are relative to its bar; adding the bar's position makes them match the
    // snapshot.
    const auto yesArea = yes->getBounds() + dialog->getButtonBar()->getPosition();
    float outline = 0.0f;
    // Takes the brightest of the top three rows, so the check does not depend on the exact row the
    // outline is drawn in.
    for (int dy = 0; dy < 3; ++dy)
        outline = juce::jmax (outline, qvtest::brightness (shot, yesArea.getCentreX() + 12, yesArea.getY() + dy));
    EXPECT_GT (outline, 0.35f);

    // The covering area is the frame, one pixel outside the bars and the body.
    const auto& areas = getCoveringAreas();
    auto it = std::find_if (areas.begin(), areas.end(),
                            [&] (const coveringAreaEntry& e) { return e.component == dialog->getOverlay(); });
    ASSERT_NE (it, areas.end());
    // From the title bar's top at 150 to the button bar's end at 460, one pixel wider on each
    // side: 300 + 2 by 310 + 2.
    EXPECT_EQ (it->area, juce::Rectangle<int> (249, 149, 302, 312));
    // The overlay is the editor's only child, so its path is the single index 0.
    EXPECT_EQ (it->indexPath, std::vector<int32_t> ({ 0 }));
}

TEST_F (PseudoModalDialog, ButtonBarLaysOutEqualSlotsInTheMiddle)
{
    auto* dialog = new jpseudomodaldialog (&editor, &listener, nullptr, "T", "A", "a", "B", "b", "C", "c");
    // The bar has the body's width, so the slots asserted below follow from these 400 pixels: 400
    // - 2 * 60 = 280.
    dialog->centreInParent (400, 100);
    auto* bar = dialog->getButtonBar();
    ASSERT_EQ (bar->getNumButtons(), 3);
    // margin 60, usable 280, slots 60-153-246-340; 10 % and 20 % insets.
    EXPECT_EQ (bar->getButton (0)->getBounds(), juce::Rectangle<int> (69, 12, 75, 36));
    // The second slot starts at 153; a tenth of its 93 pixels, 9, is left free on both sides,
    // which gives 162 and a width of 75.
    EXPECT_EQ (bar->getButton (1)->getBounds(), juce::Rectangle<int> (162, 12, 75, 36));
    // 280 does not divide by 3, and the odd pixel goes to the last slot. It is 94 wide, so its
    // button is 76 and not 75.
    EXPECT_EQ (bar->getButton (2)->getBounds(), juce::Rectangle<int> (255, 12, 76, 36));
    EXPECT_EQ (bar->getButton (1)->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

// One row of the table below: up to two labels with their commands, the index of the button to
// click, and what must follow.
struct buttonCase
{
    const char* what;
    juce::String label1, command1, label2, command2;
    int clicked;
    std::vector<juce::String> expected;   // "name|value1"
    bool staysOpen;
};

TEST_F (PseudoModalDialog, ButtonsReportTheirOutcomeAndCloseSafely)
{
    // A button with a command reports jControl with the command as first value. With an empty
    // command, or with the label Close whatever its command, the report is a plain Done. A command
    // that starts with persist: sends the text after the colon as the message itself, without its
    // quotes, and leaves the dialog open; with a second colon nothing is sent.
    const std::vector<buttonCase> cases {
        { "no labels: one Close button", "", "", "", "", 0, { "Done|" }, false },
        { "two buttons report the command", "Yes", "cmd_yes", "No", "cmd_no", 1, { "jControl|cmd_no" }, false },
        { "Close among two is plain", "Close", "x", "Apply", "a", 0, { "Done|" }, false },
        { "a lone button reports its command", "Apply", "cmd_apply", "", "", 0, { "jControl|cmd_apply" }, false },
        { "a lone button without command", "OK", "", "", "", 0, { "Done|" }, false },
        { "persist tells and stays", "Refresh", "persist: \"refresh now\"", "Close", "", 0, { "refresh now|" }, true },
        { "persist with three parts does nothing", "Odd", "persist:a:b", "Close", "", 0, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        listener.said.clear();
        // The dialog may be gone after the click, and the SafePointer then reads null instead of
        // dangling.
        juce::Component::SafePointer<jpseudomodaldialog> dialog (
            new jpseudomodaldialog (&editor, &listener, nullptr, "Case", c.label1, c.command1, c.label2, c.command2));
        dialog->centreInParent (300, 150);
        qvtest::pump (20);

        auto* button = dialog->getButtonBar()->getButton (c.clicked);
        ASSERT_NE (button, nullptr);
        qvtest::click (*button, centreOf (*button));

        // Read before the pump below, so the report has to arrive with the click itself and not
        // with the later deletion.
        std::vector<juce::String> got;
        for (const auto& m : listener.said)
            got.push_back (m.name + "|" + m.v1.toString());
        EXPECT_EQ (got, c.expected);

        qvtest::pump (30);
        if (c.staysOpen)
        {
            ASSERT_NE (dialog.getComponent(), nullptr);
            EXPECT_TRUE (dialog->getOverlay()->isVisible());
            // A dialog that stays has to be removed by the test, or the next case would not start
            // from an empty editor. Deleting the overlay takes the open dialog with it.
            delete dialog->getOverlay();
        }
        else
        {
            EXPECT_EQ (dialog.getComponent(), nullptr);
        }
        EXPECT_EQ (editor.getNumChildComponents(), 0);
        EXPECT_FALSE (isAnyDialogOpen());
    }
}

TEST_F (PseudoModalDialog, ClosingIsPostedSoTheClickHandlerReturnsFirst)
{
    juce::Component::SafePointer<jpseudomodaldialog> dialog (new jpseudomodaldialog (&editor, &listener, nullptr, "T"));
    dialog->centreInParent (300, 150);
    qvtest::pump (20);

    // Closing from a handler: hidden, unregistered and inert at once, deleted later.
    dialog->closeWithDone();
    // Still alive at this point: code further up the call stack may belong to the dialog or its
    // button, and deleting it now would pull the ground from under it.
    ASSERT_NE (dialog.getComponent(), nullptr);
    EXPECT_TRUE (dialog->isClosing());
    EXPECT_FALSE (dialog->getOverlay()->isVisible());
    EXPECT_FALSE (isAnyDialogOpen());
    dialog->closeWithDone();   // a second close tells nothing
    // One message for two calls: the second close finds the dialog already closing.
    EXPECT_EQ (listener.said.size(), 1u);
    qvtest::pump (30);
    EXPECT_EQ (dialog.getComponent(), nullptr);

    // A listener that deletes the dialog while hearing its close.
    listener.said.clear();
    juce::Component::SafePointer<jpseudomodaldialog> second (
        new jpseudomodaldialog (&editor, &listener, nullptr, "T", "A", "a", "B", "b"));
    second->centreInParent (300, 150);
    // The listener deletes the dialog from within its own report, so the click's code must not
    // touch the dialog after it has told the listener.
    listener.onSay = [&] { delete second.getComponent(); };
    auto* b = second->getButtonBar()->getButton (1);
    qvtest::click (*b, centreOf (*b));
    // The hook refers to a local of this test, while the listener lives on in the fixture, so it
    // is cleared once the click is done.
    listener.onSay = nullptr;
    EXPECT_EQ (second.getComponent(), nullptr);
    ASSERT_EQ (listener.said.size(), 1u);
    EXPECT_EQ (listener.said[0].v1.toString(), "b");
    qvtest::pump (30);
    EXPECT_EQ (editor.getNumChildComponents(), 0);   // its overlay went too
}

TEST_F (PseudoModalDialog, ClickOnTheDimmedAreaClosesWithDone)
{
    juce::Component::SafePointer<jpseudomodaldialog> dialog (
        new jpseudomodaldialog (&editor, &listener, nullptr, "T", "A", "a", "B", "b"));
    dialog->centreInParent (300, 150);
    qvtest::pump (20);

    qvtest::click (*dialog, centreOf (*dialog));   // the body itself does not close
    EXPECT_TRUE (listener.said.empty());

    // The frame spans x from 250 to 550, so (30, 30) lies well out on the dimmed overlay. The
    // click is sent to the editor and must land on the overlay above it.
    qvtest::click (editor, { 30.0f, 30.0f });
    ASSERT_EQ (listener.said.size(), 1u);
    EXPECT_EQ (listener.said[0].name, "Done");
    // Dismissing by the dimmed area names no command, although both buttons of this dialog have
    // one.
    EXPECT_TRUE (listener.said[0].v1.isVoid());
    qvtest::pump (30);
    EXPECT_EQ (dialog.getComponent(), nullptr);
}

TEST_F (PseudoModalDialog, KeysNeverReachTheEditorBehind)
{
    auto* dialog = new jpseudomodaldialog (&editor, &listener, nullptr, "T");
    dialog->centreInParent (300, 150);
    qvtest::pump (20);
    qvtest::pumpUntil ([dialog] { return dialog->hasKeyboardFocus (false); }, 5000);
    ASSERT_TRUE (dialog->hasKeyboardFocus (false));

    // Sent to the window's peer, the way the system delivers keys, so the normal focus routing
    // decides who gets them.
    window->peer()->handleKeyPress (juce::KeyPress ('a'));
    window->peer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (editor.keys, 0);

    // Something behind taking the focus (the window regaining it) hands it back.
    editor.grabKeyboardFocus();
    qvtest::pump (50);
    // The focus is handed back through the message loop, so there is a moment in which the editor
    // has it; keys are sent only after that.
    qvtest::pumpUntil ([dialog] { return dialog->hasKeyboardFocus (false); }, 5000);
    EXPECT_TRUE (dialog->hasKeyboardFocus (false));
    window->peer()->handleKeyPress (juce::KeyPress ('b'));
    EXPECT_EQ (editor.keys, 0);
    // Escape was among the keys and nothing was reported, so it does not close the dialog.
    EXPECT_TRUE (listener.said.empty());
}

TEST_F (PseudoModalDialog, CloseAsyncClosesLaterWithItsMessageUnlessDeletedFirst)
{
    // Counts the calls of asyncCloseHook in a variable of the test, as the count is read after the
    // dialog has been deleted.
    struct hooked : jpseudomodaldialog
    {
        hooked (juce::Component* parent, genericlistener* l, int& counter)
            : jpseudomodaldialog (parent, l, nullptr, "T"), hooks (counter)
        {
        }
        void asyncCloseHook() override { ++hooks; }
        int& hooks;
    };

    int hooks = 0;
    juce::Component::SafePointer<hooked> dialog (new hooked (&editor, &listener, hooks));
    EXPECT_TRUE (dialog->closeAsync ("Finished"));
    // Nothing is reported yet: the call only stores the message and returns, and the closing
    // happens in the pump.
    EXPECT_TRUE (listener.said.empty());
    EXPECT_EQ (dialog->getCloseMessage(), "Finished");
    qvtest::pump (30);
    EXPECT_EQ (hooks, 1);
    ASSERT_EQ (listener.said.size(), 1u);
    EXPECT_EQ (listener.said[0].name, "Finished");
    EXPECT_EQ (dialog.getComponent(), nullptr);

    // An empty message closes with "Done".
    listener.said.clear();
    auto* plain = new jpseudomodaldialog (&editor, &listener, nullptr, "T");
    plain->closeAsync ({});
    qvtest::pump (30);
    ASSERT_EQ (listener.said.size(), 1u);
    EXPECT_EQ (listener.said[0].name, "Done");

    // Deleted before the command arrives: nothing further happens.
    listener.said.clear();
    auto* doomed = new jpseudomodaldialog (&editor, &listener, nullptr, "T");
    doomed->closeAsync ("Late");
    // The posted close is still waiting here. It must find no dialog and report nothing, and the
    // overlay must go along with its body.
    delete doomed;
    qvtest::pump (30);
    EXPECT_TRUE (listener.said.empty());
    EXPECT_EQ (editor.getNumChildComponents(), 0);
    EXPECT_FALSE (isAnyDialogOpen());
}

TEST_F (PseudoModalDialog, WithoutDeleteOnCloseCloseDetachesAndShowBringsItBack)
{
    auto* dialog = new jpseudomodaldialog (&editor, &listener, nullptr, "T");
    // From here on closing does not delete anything, so the test owns the dialog and ends it by
    // deleting the overlay.
    dialog->setDeleteOnClose (false);
    dialog->centreInParent (300, 150);
    qvtest::pump (30);
    auto* overlay = dialog->getOverlay();
    const auto before = dialog->getBounds();
    // Tells whether this dialog's overlay is in the list of covering areas, which should match its
    // being open.
    auto covered = [&] {
        for (const auto& e : getCoveringAreas())
            if (e.component == overlay)
                return true;
        return false;
    };
    ASSERT_TRUE (qvtest::pumpUntil (covered, 1000));   // registered by the first paint

    dialog->closeWithDone();
    qvtest::pump (30);
    ASSERT_EQ (listener.said.size(), 1u);
    EXPECT_EQ (overlay->getParentComponent(), nullptr);
    EXPECT_FALSE (overlay->isVisible());
    EXPECT_FALSE (covered());
    EXPECT_EQ (dialog->getOverlay(), overlay);   // alive, but no longer open
    EXPECT_FALSE (isAnyDialogOpen());
    // Showing all dialogs applies to open ones only; a closed but living dialog must not reappear.
    setAllDialogsVisible (true);
    EXPECT_FALSE (overlay->isVisible());

    dialog->show();
    EXPECT_EQ (overlay->getParentComponent(), &editor);
    EXPECT_TRUE (overlay->isVisible());
    // The dialog returns to its old place without another centreInParent.
    EXPECT_EQ (dialog->getBounds(), before);
    // No pump comes before this check, so show() has to register the area itself and cannot leave
    // it to the next paint.
    EXPECT_TRUE (covered());
    EXPECT_TRUE (isAnyDialogOpen());

    delete overlay;
    EXPECT_FALSE (covered());
    EXPECT_FALSE (isAnyDialogOpen());
}

TEST_F (PseudoModalDialog, FitToChildrenKeepsEqualMarginsAndStripsColours)
{
    auto* dialog = new jpseudomodaldialog (&editor, &listener, nullptr, "T");
    auto* label = new juce::Label ({}, "x");
    label->setColour (juce::Label::textColourId, juce::Colours::red);
    label->setBounds (10, 20, 100, 50);
    dialog->addAndMakeVisible (label);

    dialog->fitToChildren (true, false);
    // The label's right edge is at 10 + 100 = 110, and its left margin of 10 is repeated on the
    // right: 120. In height, 20 + 50 + 20 = 90.
    EXPECT_EQ (dialog->getWidth(), 120);
    EXPECT_EQ (dialog->getHeight(), 90);
    // The fitted body is centred again, with its top left corner at (340, 255).
    EXPECT_EQ (dialog->getPosition(), juce::Point<int> (400 - 60, 300 - 45));
    // The red set on the label is gone, so a child's own colours do not survive the fitting.
    EXPECT_FALSE (label->isColourSpecified (juce::Label::textColourId));
}

TEST_F (PseudoModalDialog, ScaleComesFromTheArchiveElseTheParent)
{
    editor.getProperties().set ("GUISCALING", 1.5);
    auto* scaled = new jpseudomodaldialog (&editor, &listener, nullptr, "T");
    scaled->centreInParent (200, 100);
    EXPECT_FLOAT_EQ (scaled->getScale(), 1.5f);
    // The unscaled bars are 50 and 60 high; times 1.5 that gives 75 and 90.
    EXPECT_EQ (scaled->getTitleBar()->getHeight(), 75);
    EXPECT_EQ (scaled->getButtonBar()->getHeight(), 90);

    // Children scale by the inherited 1.5 once (floor of the start, ceil of the end).
    auto* slider = new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
    slider->setTextBoxStyle (juce::Slider::TextBoxLeft, true, 40, 20);
    slider->setBounds (3, 5, 11, 7);
    scaled->addAndMakeVisible (slider);
    scaled->rescaleChildren (false);
    // Start and end are scaled, not the size: x runs from 3 * 1.5 = 4.5, floored to 4, to 14 * 1.5
    // = 21, so the width is 17 where 11 * 1.5 alone would be 16.5.
    EXPECT_EQ (slider->getBounds(), juce::Rectangle<int> (4, 7, 17, 11));   // 4.5..21, 7.5..18
    EXPECT_EQ (slider->getTextBoxWidth(), 60);
    EXPECT_EQ (slider->getTextBoxHeight(), 30);
    // Resizing the text box sets its whole style anew, and the read-only state chosen above has to
    // be carried over.
    EXPECT_FALSE (slider->isTextBoxEditable());
    EXPECT_DOUBLE_EQ ((double) slider->getProperties()["GUISCALING"], 1.5);
    scaled->rescaleChildren (false);   // once only
    EXPECT_EQ (slider->getBounds(), juce::Rectangle<int> (4, 7, 17, 11));
    delete scaled->getOverlay();
    // Takes the parent's scale away again, so the second half sees the archive's value against a
    // parent at 1.
    editor.getProperties().remove ("GUISCALING");

    const auto folder = juce::File::createTempFile ("dialogarchive");
    folder.createDirectory();
    {
        // The archive lives in an inner scope, so it has ended before its folder is deleted.
        jSimpleArchiveDirectory archive (folder.getFullPathName());
        archive.setScale (2.0);
        auto* fromArchive = new jpseudomodaldialog (&editor, &listener, &archive, "T");
        EXPECT_FLOAT_EQ (fromArchive->getScale(), 2.0f);
        EXPECT_EQ (fromArchive->getArchive(), &archive);
        // The property keeps the parent's scale while getScale() gives the archive's, so the two
        // may differ on one dialog.
        EXPECT_DOUBLE_EQ ((double) fromArchive->getProperties()["GUISCALING"], 1.0);   // the parent's
        fromArchive->centreInParent (200, 100);
        EXPECT_EQ (fromArchive->getTitleBar()->getHeight(), 100);
        // The dialog keeps a pointer to the archive, so it goes first.
        delete fromArchive->getOverlay();
    }
    folder.deleteRecursively();
}

TEST_F (PseudoModalDialog, BarsHideAndTheFirstButtonToggles)
{
    auto* dialog = new jpseudomodaldialog (&editor, &listener, nullptr, "T", "A", "a", "B", "b");
    dialog->centreInParent (300, 150);
    // The first flag is for the title bar and the second for the button bar.
    dialog->setBarsHidden (true, false);
    EXPECT_FALSE (dialog->getTitleBar()->isVisible());
    EXPECT_TRUE (dialog->getButtonBar()->isVisible());
    // Hides only the first button; the second one stays visible.
    dialog->setFirstButtonVisible (false);
    EXPECT_FALSE (dialog->getButtonBar()->getButton (0)->isVisible());
    EXPECT_TRUE (dialog->getButtonBar()->getButton (1)->isVisible());

    dialog->setTitle ("Renamed");
    EXPECT_EQ (dialog->getTitleBar()->getTitle(), "Renamed");

    dialog->getButtonBar()->reset ({});
    // With the bar emptied there is no first button, and the call throws instead of passing over
    // it.
    EXPECT_THROW (dialog->setFirstButtonVisible (true), std::out_of_range);
}

TEST_F (PseudoModalDialog, ShownCommandReachesEveryComponentBelow)
{
    // Counts the shown command only, so other commands posted to the component do not disturb the
    // result.
    struct counter : juce::Component
    {
        void handleCommandMessage (int id) override
        {
            if (id == jpseudomodaldialog::shownCommand)
                ++count;
        }
        int count = 0;
    };
    auto* dialog = new jpseudomodaldialog (&editor, &listener, nullptr, "T");
    counter outer, inner;
    // A child within a child: the command has to go down through all levels, and to each component
    // exactly once.
    outer.addAndMakeVisible (inner);
    dialog->addAndMakeVisible (outer);
    dialog->showAndNotifyChildren();
    qvtest::pump (30);
    EXPECT_EQ (outer.count, 1);
    EXPECT_EQ (inner.count, 1);
    // The counters are locals while the dialog lives on until TearDown, so they are taken out of
    // it first.
    dialog->removeChildComponent (&outer);
}

TEST_F (PseudoModalDialog, HidingAllDialogsWorksFromAnyThread)
{
    auto* a = new jpseudomodaldialog (&editor, &listener, nullptr, "A");
    auto* b = new jpseudomodaldialog (&editor, &listener, nullptr, "B");
    EXPECT_EQ (getOpenDialogCount(), 2);

    // On the message thread the change is immediate; the checks below come without a pump.
    setAllDialogsVisible (false);
    EXPECT_FALSE (a->getOverlay()->isVisible());
    EXPECT_FALSE (b->getOverlay()->isVisible());

    bool openSeenElsewhere = false;
    // Joined at once, so the other thread is finished before anything is checked. The showing it
    // asked for is awaited with a pump, as components belong to the message thread.
    std::thread ([&] {
        openSeenElsewhere = isAnyDialogOpen();
        setAllDialogsVisible (true);
    }).join();
    EXPECT_TRUE (openSeenElsewhere);
    qvtest::pump (30);
    EXPECT_TRUE (a->getOverlay()->isVisible());
    EXPECT_TRUE (b->getOverlay()->isVisible());

    delete a->getOverlay();
    // Deleting an overlay directly lowers the count at once, without a close or a message.
    EXPECT_EQ (getOpenDialogCount(), 1);
    delete b;   // deleted by an owner: the overlay follows
    qvtest::pump (30);
    EXPECT_EQ (getOpenDialogCount(), 0);
    EXPECT_EQ (editor.getNumChildComponents(), 0);
}

TEST_F (PseudoModalDialog, CoveringAreasHideOnlyWhatLiesBehindEntirely)
{
    juce::Component behind, partly;
    behind.setBounds (300, 250, 50, 50);
    // Spans x from 200 to 300, while the frame begins at 249, so nearly half of it stays in view.
    partly.setBounds (200, 250, 100, 50);
    editor.addAndMakeVisible (behind);
    editor.addAndMakeVisible (partly);

    auto* dialog = new jpseudomodaldialog (&editor, &listener, nullptr, "T");
    juce::Component inside;
    inside.setBounds (10, 10, 20, 20);
    dialog->addAndMakeVisible (inside);
    dialog->centreInParent (300, 200);
    // Registers the covering area right away, so the checks need no paint first.
    dialog->show();

    // Both conditions hold here: it comes before the overlay in the editor's child order, and its
    // 50 by 50 pixels lie wholly within the frame.
    EXPECT_TRUE (qv::isCoveredByDialog (behind));
    EXPECT_FALSE (qv::isCoveredByDialog (partly));   // reaches out of the frame
    EXPECT_FALSE (qv::isCoveredByDialog (inside));   // part of the dialog
    EXPECT_FALSE (qv::isCoveredByDialog (editor));   // an ancestor, but larger than the frame

    // The order rule itself.
    EXPECT_TRUE (qv::liesBehind ({ 0, 1 }, { 0, 2 }));
    // A path that is the beginning of the other is an ancestor's, and an ancestor is drawn before
    // its children and so lies behind. The editor above is therefore spared by its size and not by
    // this rule.
    EXPECT_TRUE (qv::liesBehind ({ 0 }, { 0, 2 }));
    // Of two siblings the one with the higher index is drawn later, so 3 lies in front of 2.
    EXPECT_FALSE (qv::liesBehind ({ 0, 3 }, { 0, 2 }));
    // A longer path that starts with the dialog's own belongs to something inside it.
    EXPECT_FALSE (qv::liesBehind ({ 0, 2, 1 }, { 0, 2 }));

    dialog->removeChildComponent (&inside);
    delete dialog->getOverlay();
    // The area goes away with the overlay, so the component counts as visible again.
    EXPECT_FALSE (qv::isCoveredByDialog (behind));
    editor.removeChildComponent (&behind);
    editor.removeChildComponent (&partly);
}

TEST_F (PseudoModalDialog, WithoutParentItOpensInAWindowOfItsOwn)
{
    // Counted first, as other desktop windows such as the fixture's exist already; only the
    // difference matters.
    const int before = juce::Desktop::getInstance().getNumComponents();
    juce::Component::SafePointer<jpseudomodaldialog> dialog (
        new jpseudomodaldialog (nullptr, &listener, nullptr, "Own", "A", "a", "B", "b", {}, {}, 1));
    dialog->centreInParent (300, 120);
    qvtest::pump (50);

    ASSERT_TRUE (dialog->isOwnWindow());
    auto* top = dialog->getTopLevelComponent();
    ASSERT_NE (dynamic_cast<juce::DocumentWindow*> (top), nullptr);
    EXPECT_TRUE (top->isOnDesktop());
    EXPECT_TRUE (top->isAlwaysOnTop());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), before + 1);
    // There is no dimmed surrounding here: the title bar sits at the top of the window and the
    // body follows directly below it.
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (0, 50, 300, 120));
    EXPECT_EQ (dialog->getTitleBar()->getY(), 0);
    // The overlay (the window's content) fits the title bar, body and button bar.
    EXPECT_EQ (dialog->getOverlay()->getWidth(), 300);
    EXPECT_EQ (dialog->getOverlay()->getHeight(), 50 + 120 + 60);

    // Dragging the title bar moves the window: the pointer moves on the
    // screen while the window follows it.
    const auto at = top->getPosition();
    auto* bar = dialog->getTitleBar();
    const auto start = bar->localPointToGlobal (juce::Point<float> (100.0f, 20.0f));
    qvtest::mouseDown (*bar, { 100.0f, 20.0f });
    // Each step fixes the pointer on the screen at start plus (5k, 3k) and turns that into the
    // bar's coordinates of the moment. The bar moves with its window, so local positions worked
    // out beforehand would be wrong after the first step. The sixth step ends at (30, 18).
    for (int k = 1; k <= 6; ++k)
        qvtest::mouseDrag (*bar, bar->getLocalPoint (nullptr, start + juce::Point<float> (5.0f * k, 3.0f * k)));
    qvtest::mouseUp (*bar, bar->getLocalPoint (nullptr, start + juce::Point<float> (30.0f, 18.0f)));
    qvtest::pump (50);
    EXPECT_EQ (top->getPosition(), at + juce::Point<int> (30, 18));

    auto* b = dialog->getButtonBar()->getButton (0);
    qvtest::click (*b, centreOf (*b));
    ASSERT_EQ (listener.said.size(), 1u);
    EXPECT_EQ (listener.said[0].v1.toString(), "a");
    qvtest::pump (50);
    EXPECT_EQ (dialog.getComponent(), nullptr);
    // The window has to leave the desktop together with the dialog, not just be hidden.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), before);
}

//==============================================================================
TEST_F (PseudoModalDialog, QuestionDialogSizesToItsTextAndAsksWithTwoButtons)
{
    const juce::String question = "Do you really want to delete the preset?";
    auto* dialog = new mindlessQuestionDialog (&editor, &listener, nullptr, question, "Delete", "Yes", "del",
                                               "Close", "");
    const juce::Font font (15.0f);
    EXPECT_EQ (dialog->getWidth(), 480);
    // The text's width over 300 gives the number of lines, fractions included, plus two, at 15
    // pixels each, and 100 more. A text 300 wide would make 15 * 3 + 100 = 145.
    EXPECT_EQ (dialog->getHeight(), (int) (15.0f * (font.getStringWidthFloat (question) / 300.0f + 2.0f)) + 100);
    qvtest::pump (30);

    const auto shot = qvtest::snapshot (editor);
    qvtest::savePng (shot, qvtest::screenshotFile ("question_dialog"));
    // The body's bounds are relative to the overlay, so the overlay's position is added. Cutting
    // 90 pixels from each side leaves the middle of the body.
    const auto textRow = (dialog->getBounds() + dialog->getOverlay()->getPosition()).reduced (90, 0);
    // The light text raises the mean of the middle strip over that of the top 40 rows, so this
    // fails if no text is drawn.
    EXPECT_GT (qvtest::meanBrightness (shot, textRow.withTrimmedTop (50).withHeight (dialog->getHeight() - 100)),
               qvtest::meanBrightness (shot, textRow.withHeight (40)) + 0.02f);

    auto* yes = dialog->getButtonBar()->getButton (0);
    qvtest::click (*yes, centreOf (*yes));
    ASSERT_EQ (listener.said.size(), 1u);
    EXPECT_EQ (listener.said[0].name, "jControl");
    EXPECT_EQ (listener.said[0].v1.toString(), "del");
}

//==============================================================================
TEST_F (PseudoModalDialog, NotificationOverAComponentShowsAMessageDialog)
{
    juce::Component::SafePointer<mindlessMessageDialog> dialog (
        showNotificationDialog (&editor, "The bank is read-only."));
    ASSERT_NE (dialog.getComponent(), nullptr);
    EXPECT_EQ (dialog->getTitleBar()->getTitle(), "Notification message");
    EXPECT_EQ (dialog->getMessage(), "The bank is read-only.");
    // A notification has nobody to report to, so closing has to work without a listener.
    EXPECT_EQ (dialog->getListener(), nullptr);
    ASSERT_EQ (dialog->getButtonBar()->getNumButtons(), 1);
    EXPECT_EQ (dialog->getButtonBar()->getButton (0)->getButtonText(), "OK");

    const juce::Font font (15.0f);
    const float tw = font.getStringWidthFloat ("The bank is read-only.");
    EXPECT_EQ (dialog->getWidth(), 340);
    // The same rule as for the question dialog but with 40 added instead of 100.
    EXPECT_EQ (dialog->getHeight(), (int) (15.0f * (tw / 300.0f + 2.0f)) + 40);
    qvtest::pump (30);
    qvtest::savePng (qvtest::snapshot (editor), qvtest::screenshotFile ("notification_dialog"));

    // A click on the body closes it (sent to the editor's window at the
    // body's place: the body is gone before the button comes up).
    qvtest::click (editor, editor.getLocalPoint (dialog.getComponent(), juce::Point<float> (5.0f, 5.0f)));
    qvtest::pump (30);
    EXPECT_EQ (dialog.getComponent(), nullptr);

    // Its "OK" closes it too, with a title of its own.
    dialog = showNotificationDialog (&editor, "x", "Import");
    EXPECT_EQ (dialog->getTitleBar()->getTitle(), "Import");
    auto* ok = dialog->getButtonBar()->getButton (0);
    qvtest::click (*ok, centreOf (*ok));
    qvtest::pump (30);
    EXPECT_EQ (dialog.getComponent(), nullptr);
    EXPECT_FALSE (isAnyDialogOpen());
}

TEST_F (PseudoModalDialog, NotificationWithoutComponentIsAnAlertOnTheMessageThreadOnly)
{
    juce::StringArray alerts;
    // Catches the alerts in a list; the sink in place before is kept, to be put back below.
    auto previous = qv::setAlertSink ([&] (const juce::String& t) { alerts.add (t); });
    // The queue is shared by the whole program, so texts left by an earlier test would spoil the
    // count.
    qv::clearNotifications();

    EXPECT_EQ (showNotificationDialog (nullptr, "No file selected."), nullptr);
    // Without a component there is nothing to send a command to, so from another thread the text
    // is dropped: no alert and no place in the queue.
    std::thread ([] { showNotificationDialog (nullptr, "lost"); }).join();
    qvtest::pump (20);

    // Put back before the checks, as the sink refers to a local list that ends with this test.
    qv::setAlertSink (previous);
    EXPECT_EQ (alerts, juce::StringArray ("No file selected."));
    EXPECT_EQ (qv::pendingNotificationCount(), 0);
    EXPECT_FALSE (isAnyDialogOpen());
}

TEST_F (PseudoModalDialog, NotificationFromAnotherThreadIsQueuedAndShownOnCommand998)
{
    qv::clearNotifications();
    std::thread ([this] {
        // Off the message thread no dialog is made, so there is none to return; the text is queued
        // and the editor is told by command.
        EXPECT_EQ (showNotificationDialog (&editor, "Export failed."), nullptr);
        EXPECT_EQ (showNotificationDialog (&editor, "Second text."), nullptr);
    }).join();
    // The message loop has not run since the thread ended, so both commands are still waiting and
    // neither text has been taken.
    EXPECT_EQ (qv::pendingNotificationCount(), 2);
    EXPECT_FALSE (isAnyDialogOpen());

    ASSERT_TRUE (qvtest::pumpUntil ([this] { return editor.notificationCommands >= 2; }, 2000));
    // Exactly one command per text, which the wait for at least two would not show by itself.
    EXPECT_EQ (editor.notificationCommands.load(), 2);
    EXPECT_EQ (qv::pendingNotificationCount(), 0);
    // One dialog per text, the last one on top.
    EXPECT_EQ (getOpenDialogCount(), 2);
    ASSERT_NE (editor.shown.getComponent(), nullptr);
    EXPECT_EQ (editor.shown->getMessage(), "Second text.");
    EXPECT_EQ (editor.shown->getTitleBar()->getTitle(), "Notification message");
}
} // namespace
} // namespace
} // namespace dialogs_tests
