/*
 * Checks a two-button question box and the sizing of a parent component around its children. The
 * box tests call askOkCancel in two ways: with a real alert window, where a timer finds the window
 * and presses a button while the call waits, and with an installed answerer in the window's place.
 * The sizing tests build small component trees, call resizeToFitChildren and compare exact bounds.
 * The answerer outlives a single test, so the fixture clears it after each one.
 */
#include "gui/controls/base/programutilities.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

namespace programutilities_tests
{
namespace
{

namespace
{
struct AskedQuestion
{
    // The order matters: the answerer's arguments are stored by aggregate initialisation as
    // message, first, second, title.
    juce::String message, first, second, title;
};

// Looks at direct children only and needs the exact text; null tells the caller that no such
// button exists.
juce::TextButton* buttonOf (juce::Component& window, const juce::String& text)
{
    for (auto* child : window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

// Clicks one button of the alert window that is modal when the timer fires,
// after noting its title and buttons.
struct AlertClicker : juce::Timer
{
    juce::String buttonToClick, seenTitle;
    juce::StringArray seenButtons;
    void timerCallback() override
    {
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        auto* alert = dynamic_cast<juce::AlertWindow*> (modal);
        // Covers both no modal component yet and one of another kind. The timer is still running
        // here, so it tries again at the next tick.
        if (alert == nullptr)
            return;
        stopTimer();
        seenTitle = alert->getName();
        for (auto* child : alert->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                seenButtons.add (b->getButtonText());
        // triggerClick posts the click, so it is handled after this callback has returned. Without
        // a matching button the window is dismissed with 0; otherwise the waiting askOkCancel
        // would never return.
        if (auto* b = buttonOf (*alert, buttonToClick))
            b->triggerClick();
        else
            alert->exitModalState (0);
    }
};
} // namespace

class AskOkCancel : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (qvtest::ensureGui()); }
    // The answerer may hold references to a test's locals, so it must not stay installed once the
    // test body has ended.
    void TearDown() override { qv::setOkCancelAnswerer ({}); }
};

TEST_F (AskOkCancel, TheBoxAnswersTrueOnlyForTheFirstButtonAndDefaultsTheTitle)
{
    struct Case
    {
        const char* title;
        const char* click;
        const char* expectedTitle;
        bool expected;
    };
    for (const Case c : { Case { "", "Keep", "Quorvane", true }, Case { "", "Reset", "Quorvane", false },
                          Case { "Own title", "Keep", "Own title", true } })
    {
        // A new clicker for each case, because seenButtons is only ever appended to.
        AlertClicker clicker;
        clicker.buttonToClick = c.click;
        // Must start before askOkCancel, which does not return until the box is closed.
        clicker.startTimer (20);
        const bool answer = askOkCancel ("Keep it?", "Keep", "Reset", c.title);
        EXPECT_EQ (answer, c.expected) << c.click;
        EXPECT_EQ (clicker.seenTitle, juce::String (c.expectedTitle));
        EXPECT_EQ (clicker.seenButtons, juce::StringArray ({ "Keep", "Reset" }));
    }
}

TEST_F (AskOkCancel, TheAnswererReplacesTheBoxAndGetsTheTitleUsed)
{
    std::vector<AskedQuestion> asked;
    bool reply = true;
    // Captures by reference, so changing reply below alters the next answer without installing it
    // again.
    qv::setOkCancelAnswerer ([&] (const juce::String& m, const juce::String& f, const juce::String& s,
                                  const juce::String& t) {
        asked.push_back ({ m, f, s, t });
        return reply;
    });
    EXPECT_TRUE (askOkCancel ("First?", "Yes", "No", {}));
    reply = false;
    EXPECT_FALSE (askOkCancel ("Second?", "A", "B", "Mine"));
    // Stops the test here on a wrong count, since the lines below index both entries.
    ASSERT_EQ (asked.size(), 2u);
    EXPECT_EQ (asked[0].message, "First?");
    EXPECT_EQ (asked[0].first, "Yes");
    EXPECT_EQ (asked[0].second, "No");
    EXPECT_EQ (asked[0].title, "Quorvane");
    EXPECT_EQ (asked[1].title, "Mine");
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

//==============================================================================
namespace
{
struct Fitted
{
    juce::Component parent;
    juce::Component a, b, hidden;
    Fitted()
    {
        // The position (7, 9) is expected back in every case: only the size of the parent may
        // change.
        parent.setBounds (7, 9, 1, 1);
        parent.addAndMakeVisible (a);
        parent.addAndMakeVisible (b);
        parent.addChildComponent (hidden);
        a.setBounds (30, 40, 100, 50);
        b.setBounds (60, 120, 20, 10);
        hidden.setBounds (300, 400, 10, 10);
    }
};
} // namespace

TEST (ResizeToFitChildren, MarginsMovesAndMinimums)
{
    struct Case
    {
        int margin, minW, minH;
        bool visibleOnly, keep;
        // Expected bounds after the call. In the first case the union's corner (30, 40) goes to
        // (5, 5), a shift of (-25, -35), which takes the hidden child from (300, 400) to (275,
        // 365).
        juce::Rectangle<int> parent, a, hidden;
    };
    // Visible union: (30, 40) to (130, 130); with the hidden child to (310, 410).
    const Case cases[] = {
        // Moved to the margin: a at (5, 5), union right 105, bottom 95, plus 5.
        { 5, -1, -1, true, false, { 7, 9, 110, 100 }, { 5, 5, 100, 50 }, { 275, 365, 10, 10 } },
        // Kept in place: the margin is added to the right and bottom edges.
        { 5, -1, -1, true, true, { 7, 9, 135, 135 }, { 30, 40, 100, 50 }, { 300, 400, 10, 10 } },
        // A negative margin takes the union's own left and top as margins.
        { -1, -1, -1, true, false, { 7, 9, 160, 170 }, { 30, 40, 100, 50 }, { 300, 400, 10, 10 } },
        // Minimums raise the size; a negative minimum is none.
        { 0, 500, -1, true, false, { 7, 9, 500, 90 }, { 0, 0, 100, 50 }, { 270, 360, 10, 10 } },
        { 0, 10, 300, true, false, { 7, 9, 100, 300 }, { 0, 0, 100, 50 }, { 270, 360, 10, 10 } },
        // Hidden children count without the visible-only flag.
        { 0, -1, -1, false, false, { 7, 9, 280, 370 }, { 0, 0, 100, 50 }, { 270, 360, 10, 10 } },
    };
    for (const auto& c : cases)
    {
        // Built anew for each case, as the call moves the children.
        Fitted f;
        resizeToFitChildren (f.parent, c.margin, c.minW, c.minH, c.visibleOnly, c.keep);
        EXPECT_EQ (f.parent.getBounds(), c.parent) << "margin " << c.margin << " keep " << c.keep;
        EXPECT_EQ (f.a.getBounds(), c.a);
        EXPECT_EQ (f.hidden.getBounds(), c.hidden) << "every child moves, visible or not";
        // The children move as one block: b stays (60 - 30, 120 - 40) from a.
        EXPECT_EQ (f.b.getPosition() - f.a.getPosition(), juce::Point<int> (30, 80));
    }
}

TEST (ResizeToFitChildren, TransformsCountAndNoChildrenGiveTheMinimumsOrZero)
{
    juce::Component parent, child;
    parent.addAndMakeVisible (child);
    child.setBounds (0, 0, 40, 20);
    // The child's own bounds stay 40 x 20; only the transformed area is 80 x 40, so the expected
    // size shows which of the two is measured.
    child.setTransform (juce::AffineTransform::scale (2.0f));
    resizeToFitChildren (parent, 0, -1, -1, true, true);
    EXPECT_EQ (parent.getBounds(), juce::Rectangle<int> (0, 0, 80, 40));

    juce::Component empty;
    empty.setBounds (3, 4, 50, 60);
    resizeToFitChildren (empty, 0, -1, -1, true, false);
    EXPECT_EQ (empty.getBounds(), juce::Rectangle<int> (3, 4, 0, 0));
    // Starts from the 0 x 0 left by the call before, so the 20 x 30 comes from this call.
    resizeToFitChildren (empty, 10, 20, 30, true, false);
    EXPECT_EQ (empty.getBounds(), juce::Rectangle<int> (3, 4, 20, 30));
}
} // namespace
} // namespace programutilities_tests
