/*
 * Drives jControl and the helpers around it through small probe controls, then checks both the
 * stored state and the pixels that reach an image or window. Most tests write a control's public
 * fields directly, make one call and compare counters, bindings or timers. Where timers or
 * repaints matter, they run the message loop for a while before looking. Listeners, automation and
 * alerts are replaced by recorders, so a test can see what was sent or asked. The alert sink and
 * the notification queue are shared by the whole process, so tests that use them clear or restore
 * them.
 */
#include "gui/controls/base/jcontrol.h"

#include "circuits/framework/showalert.h"
#include "gui/controls/base/notificationqueue.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "tests/gui/controls/controltestsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace jcontrol_tests
{
namespace
{

namespace
{
// A control that fills its image with one colour and counts what the base
// asks of it.
class probeControl : public jControl
{
public:
    void renderImage() override
    {
        // The count separates a real render from a paint that draws the cached image again;
        // several tests reset it to 0 before the step they measure.
        ++renders;
        controlImage.clear (controlImage.getBounds(), fill);
    }
    void valueChanged() override { ++valueChanges; }
    bool refreshWhenUnchanged() override { return alwaysRefresh; }
    bool isDisplayOnly() override { return displayOnly; }
    bool followsSiblingChanges (jControl*) override { return followsSiblings; }
    // A fixed kind lets the mapping test see getMappingKind return it unchanged, or replace it
    // when displayOnly is set.
    int getValueKind() override { return valueKindContinuous; }
    void fontChanged() override { ++fontChanges; }

    // The alpha byte is ff, so a pixel read back after painting can be compared with this colour
    // exactly.
    juce::Colour fill { 0xff644614u };
    int renders = 0;
    int valueChanges = 0;
    int fontChanges = 0;
    bool alwaysRefresh = false;
    bool displayOnly = false;
    bool followsSiblings = false;
};

using qvtest::recordingAutomation;
using qvtest::recordingListener;

// Shared setup for the tests that need a running GUI.
class jControlTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no control is built without
    // a GUI.
    void SetUp() override { ASSERT_TRUE (qvtest::ensureGui()); }

    // Touches binding 0 alone; tests with a second binding rely on that one keeping its default
    // range.
    static void setFloatRange (jControl& c, double lo, double hi)
    {
        c.bindings[0].fMin = lo;
        c.bindings[0].fMax = hi;
    }
};

//==============================================================================
// updateValue: what is stored and whether the control is re-rendered.

struct updateCase
{
    // Shown by SCOPED_TRACE when a check fails, so it should tell one table row from another.
    const char* what;
    double fMin, fMax;
    bool displayOnly, alwaysRefresh;
    // before is the state the binding starts in; incoming is what updateValue receives.
    juce::var before, incoming;
    juce::var expected;
    // Expected imageStale after the update. It is separate from the stored value, because a value
    // can change without the picture changing.
    bool expectStale;
    // Expected number of valueChanged calls, which may be 1 even where no new image is needed.
    int expectValueChanged;
};

// Runs a table of single updates. A new image depends on how the old and new values look within
// the range: 5.0 followed by 7.0 in 0..1 both show as full, so the stored value becomes 1.0 but
// the image stays valid. valueChanged is still called in that case.
TEST_F (jControlTest, UpdateValueStoresClampsAndRefreshesAsTheRangeSays)
{
    // Undefined and void are different states of a juce::var, and the table expects different
    // results: undefined is stored, void is ignored.
    const juce::var undefinedValue = juce::var::undefined();
    const std::vector<updateCase> cases = {
        { "float above fMax is clamped", 0, 1, false, false, 0.5, 1.7, 1.0, true, 1 },
        { "display-only keeps it unclamped", 0, 1, true, false, 0.5, 1.7, 1.7, true, 1 },
        { "empty range stores unclamped", 2, 2, false, false, 0.0, 9.0, 9.0, true, 1 },
        { "reversed range clamps above", 1, 0, false, false, 0.5, 1.5, 1.0, true, 1 },
        { "reversed range clamps below", 1, 0, false, false, 0.5, -0.5, 0.0, true, 1 },
        { "both above the range: no new image", 0, 1, false, false, 5.0, 7.0, 1.0, false, 1 },
        { "both above, refreshWhenUnchanged", 0, 1, false, true, 5.0, 7.0, 1.0, true, 1 },
        { "both below the range: no new image", 0, 1, false, false, -3.0, -2.0, 0.0, false, 1 },
        { "equal float: no new image", 0, 1, false, false, 0.25, 0.25, 0.25, false, 1 },
        { "string changes", 0, 1, false, false, "a", "b", "b", true, 1 },
        { "same string", 0, 1, false, false, "a", "a", "a", false, 1 },
        { "boolean stores nothing", 0, 1, false, false, 0.5, true, 0.5, false, 1 },
        { "undefined is stored", 0, 1, false, false, 0.5, undefinedValue, undefinedValue, true, 1 },
        { "void changes nothing at all", 0, 1, false, false, 0.5, juce::var(), 0.5, false, 0 },
        { "64-bit integer stops processing", 0, 1, false, false, 0.5, (juce::int64) 3, 0.5, false, 0 },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        // A new control for each row, so counters and bindings start from the same state.
        probeControl c;
        c.setMapName ("gain", 0);
        setFloatRange (c, tc.fMin, tc.fMax);
        c.displayOnly = tc.displayOnly;
        c.alwaysRefresh = tc.alwaysRefresh;
        // Written straight into the binding, not through updateValue, so a row can start outside
        // the range, such as 5.0 in 0..1.
        c.bindings[0].value = tc.before;
        // Cleared last, after the setup, so a true value below comes from the update itself.
        c.imageStale = false;

        c.updateValue ("gain", tc.incoming);

        // Undefined and text results cannot be judged as numbers, so they are checked before the
        // conversion to double.
        if (tc.expected.isUndefined())
            EXPECT_TRUE (c.bindings[0].value.isUndefined());
        else if (tc.expected.isString())
            EXPECT_EQ (c.bindings[0].value.toString(), tc.expected.toString());
        else
            EXPECT_DOUBLE_EQ ((double) c.bindings[0].value, (double) tc.expected);
        EXPECT_EQ (c.imageStale, tc.expectStale);
        EXPECT_EQ (c.valueChanges, tc.expectValueChanged);
    }
}

// The same out-of-range value is sent twice: 12 becomes 10 and marks the image stale, then 12
// becomes 10 again and leaves it alone. valueChanged counts both. The names differ in case from
// "Mode" and still match.
TEST_F (jControlTest, IntegerValuesClampIntoTheIntegerRangeAndRepeatQuietly)
{
    probeControl c;
    c.setMapName ("Mode", 0);
    c.bindings[0].isInteger = true;
    c.bindings[0].iMin = 0;
    c.bindings[0].iMax = 10;
    c.bindings[0].value = 3;
    c.imageStale = false;

    c.updateValue ("mode", 12);
    EXPECT_TRUE (c.bindings[0].value.isInt());
    EXPECT_EQ ((int) c.bindings[0].value, 10);
    EXPECT_TRUE (c.imageStale);
    EXPECT_EQ (c.valueChanges, 1);

    // Reset by hand, since nothing has painted in between; otherwise the flag from the first
    // update would hide the result of the second.
    c.imageStale = false;
    c.updateValue ("MODE", 12);
    EXPECT_EQ ((int) c.bindings[0].value, 10);
    EXPECT_FALSE (c.imageStale);
    EXPECT_EQ (c.valueChanges, 2);

    c.updateValue ("mode", -4);
    EXPECT_EQ ((int) c.bindings[0].value, 0);
}

// Two bindings may carry the same name, ignoring case. One update then fills both, each by its own
// range, and valueChanged runs once per binding, hence 2.
TEST_F (jControlTest, BothBindingsOfOneNameFollowOneUpdate)
{
    probeControl c;
    c.setMapName ("Drive", 0);
    c.setMapName ("DRIVE", 1);
    setFloatRange (c, 0, 1);

    c.updateValue ("drive", 0.75);
    EXPECT_DOUBLE_EQ ((double) c.bindings[0].value, 0.75);
    // Binding 1 keeps default ranges (fMin == fMax): stored unclamped.
    EXPECT_DOUBLE_EQ ((double) c.bindings[1].value, 0.75);
    EXPECT_EQ (c.valueChanges, 2);

    // A name that no binding carries must leave the count at 2.
    c.updateValue ("other", 0.1);
    EXPECT_EQ (c.valueChanges, 2);
}

// A control starts with one unnamed binding. Index 0 renames it, an index equal to the current
// size appends, and a higher one is ignored so the list has no gaps.
TEST_F (jControlTest, MapNamesAppendOnlyAtTheEndAndIgnoreEmptyNames)
{
    probeControl c;
    EXPECT_EQ (c.bindings.size(), 1u);
    c.setMapName ("", 0);
    EXPECT_TRUE (c.getMapName (0).isEmpty());
    c.setMapName ("b", 2);   // would leave a hole: ignored
    EXPECT_EQ (c.bindings.size(), 1u);
    c.setMapName ("a", 0);
    c.setMapName ("b", 1);
    EXPECT_EQ (c.getMapName (0), "a");
    EXPECT_EQ (c.getMapName (1), "b");
    // Reading past either end gives an empty name, so callers can probe an index without checking
    // the size first.
    EXPECT_TRUE (c.getMapName (2).isEmpty());
    EXPECT_TRUE (c.getMapName (-1).isEmpty());
    EXPECT_TRUE (c.getBindingValue ("missing").isVoid());
}

// Works through the conversions between a value and its 0..1 position, for float and integer
// ranges.
TEST_F (jControlTest, NormalisationFollowsTheClosedForms)
{
    probeControl c;
    setFloatRange (c, -20, 20);
    c.bindings[0].value = 10.0;
    // (10 - -20) / 40 = 0.75.
    EXPECT_DOUBLE_EQ (c.getNormalisedValue (0), 0.75);
    c.bindings[0].value = 40.0;
    // (40 - -20) / 40 = 1.5: the plain form may leave 0..1, and the clamped form on the next line
    // may not.
    EXPECT_DOUBLE_EQ (c.getNormalisedValue (0), 1.5);
    EXPECT_DOUBLE_EQ (c.getNormalisedValueClamped (0), 1.0);
    // The way back: -20 + 0.25 * 40 = -10.
    EXPECT_DOUBLE_EQ (c.denormalise (0.25, 0), -10.0);

    // A range without width would mean dividing by zero; the middle, 0.5, is returned instead. The
    // integer form does the same further down.
    setFloatRange (c, 3, 3);
    EXPECT_DOUBLE_EQ (c.getNormalisedValue (0), 0.5);

    c.bindings[0].iMin = 2;
    c.bindings[0].iMax = 6;
    // (3 - 2) / (6 - 2) = 0.25. Unlike the plain float form, the integer form clamps by itself, so
    // 99 gives 1.0.
    EXPECT_DOUBLE_EQ (c.getNormalisedIntValue (3, 0), 0.25);
    EXPECT_DOUBLE_EQ (c.getNormalisedIntValue (99, 0), 1.0);
    EXPECT_DOUBLE_EQ (c.denormaliseInt (0.5, 0), 4.0);
    c.bindings[0].iMax = 2;
    EXPECT_DOUBLE_EQ (c.getNormalisedIntValue (2, 0), 0.5);

    // Being display-only overrides the kind the subclass reports and also turns touch gestures
    // off.
    c.displayOnly = true;
    EXPECT_EQ (c.getMappingKind(), jControl::valueKindNotMappable);
    c.displayOnly = false;
    EXPECT_EQ (c.getMappingKind(), jControl::valueKindContinuous);
    EXPECT_TRUE (c.acceptsTouchGestures());
    c.displayOnly = true;
    EXPECT_FALSE (c.acceptsTouchGestures());
}

//==============================================================================
// Sending, pulling, polling

TEST_F (jControlTest, SendValueTellsTheListenerAndRefreshesFollowingSiblings)
{
    jControlPanel panel (nullptr, nullptr);
    panel.setSize (200, 100);
    // Declared before the controls, so it is destroyed after them; they hold its address until
    // then.
    recordingListener listener;
    probeControl sender, follower, other;
    for (auto* c : { &sender, &follower, &other })
    {
        c->setBounds (0, 0, 20, 20);
        // This is the one step here that ties the controls to the panel; without it they would not
        // be siblings for sendValue.
        panel.applyCommonAttributes (c, nullptr);
        c->listener = &listener;
    }
    sender.setMapName ("Gain", 0);
    follower.setMapName ("Follow", 0);
    other.setMapName ("Other", 0);
    follower.followsSiblings = true;
    sender.bindings[0].value = 0.3;

    // With true, only siblings that say they follow the change ask the listener for their value;
    // with false, as further down, the others ask too.
    sender.sendValue (true, 0);
    ASSERT_FALSE (listener.messages.empty());
    EXPECT_EQ (listener.messages[0].name, "jControl");
    EXPECT_EQ (listener.messages[0].v1.toString(), "Gain");
    EXPECT_DOUBLE_EQ ((double) listener.messages[0].v2, 0.3);
    EXPECT_TRUE (listener.messages[0].v3.isVoid());

    auto askedFor = [&listener] (const juce::String& name)
    {
        // The recorder keeps each question as type and name joined by a bar, for example
        // "jControl|Follow".
        return std::count (listener.asked.begin(), listener.asked.end(), "jControl|" + name);
    };
    EXPECT_EQ (askedFor ("Follow"), 1);
    EXPECT_EQ (askedFor ("Other"), 0);

    // Emptied so the counts below belong to the second send alone.
    listener.asked.clear();
    sender.sendValue (false, 0);
    EXPECT_EQ (askedFor ("Follow"), 1);
    EXPECT_EQ (askedFor ("Other"), 1);

    // Command 1 sends the first binding.
    listener.messages.clear();
    sender.handleCommandMessage (1);
    ASSERT_EQ (listener.messages.size(), 1u);
    EXPECT_EQ (listener.messages[0].v1.toString(), "Gain");

    // A binding that does not exist sends an empty name.
    listener.messages.clear();
    sender.sendValue (true, 5);
    ASSERT_EQ (listener.messages.size(), 1u);
    EXPECT_TRUE (listener.messages[0].v1.toString().isEmpty());
}

// Reports go out only while an automation type is set. Floats are scaled by the range and clamped:
// 0.5 in 0..2 gives 0.25, and 3.0 gives 1.5, cut to 1.
TEST_F (jControlTest, SendValueReportsTheClampedNormalisedValueToAHeldAutomationType)
{
    recordingAutomation automation;
    recordingListener listener;
    probeControl c;
    c.listener = &listener;
    c.automationListener = &automation;
    c.setMapName ("Gain", 0);
    setFloatRange (c, 0, 2);

    c.bindings[0].value = 0.5;
    c.sendValue (true, 0);
    EXPECT_TRUE (automation.events.empty());   // no type held

    c.automationType = 4;
    c.sendValue (true, 0);
    c.bindings[0].value = 3.0;   // beyond fMax: reported as 1
    c.sendValue (true, 0);
    ASSERT_EQ (automation.values.size(), 2u);
    EXPECT_EQ (automation.events[0], "value 4");
    EXPECT_FLOAT_EQ (automation.values[0], 0.25f);
    EXPECT_FLOAT_EQ (automation.values[1], 1.0f);

    // Integers are reported from the middle of their step.
    c.bindings[0].iMin = 0;
    c.bindings[0].iMax = 4;
    // The var now holds an int, and that selects the integer range although this binding reported
    // doubles just before: (1 + 0.5) / 4 = 0.375.
    c.bindings[0].value = 1;
    c.sendValue (true, 0);
    ASSERT_EQ (automation.values.size(), 3u);
    EXPECT_FLOAT_EQ (automation.values[2], 1.5f / 4.0f);

    // Text has no position in a range, so nothing is reported and the count stays at 3.
    c.bindings[0].value = "text";
    c.sendValue (true, 0);
    EXPECT_EQ (automation.values.size(), 3u);
}

// Follows one polling control through its states: no listener, normal answers, button held, button
// released, no answer, and polling switched off.
TEST_F (jControlTest, PollingAsksBothBindingsAndPausesWhileTheButtonIsHeld)
{
    recordingListener listener;
    probeControl c;
    c.setSize (10, 10);
    c.setMapName ("Level", 0);
    c.setMapName ("Peak", 1);
    setFloatRange (c, 0, 1);
    listener.answers["Level"] = 0.8;
    listener.answers["Peak"] = 0.4;

    c.setPollingInterval (20);
    // Several intervals of 20 ms pass, so an unchanged value means the polls did nothing, not that
    // none was due.
    qvtest::pump (120);
    EXPECT_TRUE (c.bindings[0].value.isVoid()) << "no listener: no polling";

    c.listener = &listener;
    // Waits on the second binding, so that both have been asked by the time the values are
    // compared.
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return c.bindings[1].value.isDouble(); }, 2000));
    EXPECT_DOUBLE_EQ ((double) c.bindings[0].value, 0.8);
    EXPECT_DOUBLE_EQ ((double) c.bindings[1].value, 0.4);

    // While the button is held, an answer must not replace the value under the user's hand: 0.8
    // stays although the listener now says 0.1.
    c.buttonHeld = true;
    listener.answers["Level"] = 0.1;
    qvtest::pump (150);
    EXPECT_DOUBLE_EQ ((double) c.bindings[0].value, 0.8);

    c.buttonHeld = false;
    // The exact comparison works because 0.1 lies inside 0..1 and is stored as it came, without
    // arithmetic.
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return (double) c.bindings[0].value == 0.1; }, 2000));

    // A void answer keeps what the control shows.
    listener.answers.erase ("Level");
    qvtest::pump (100);
    EXPECT_DOUBLE_EQ ((double) c.bindings[0].value, 0.1);

    c.setPollingInterval (0);
    EXPECT_FALSE (c.isTimerRunning (jControl::valuePollTimerId));
}

TEST_F (jControlTest, PaintRestartsPollingAfterEveryRender)
{
    probeControl c;
    c.setSize (8, 8);
    // Set directly, not through setPollingInterval, so the timer is still off and the paint below
    // has to start it.
    c.iTimer = 40;
    juce::Image img (juce::Image::ARGB, 8, 8, true);
    juce::Graphics g (img);
    EXPECT_FALSE (c.isTimerRunning (jControl::valuePollTimerId));
    c.paint (g);
    EXPECT_EQ (c.renders, 1);
    EXPECT_TRUE (c.isTimerRunning (jControl::valuePollTimerId));
    EXPECT_EQ (c.getTimerInterval (jControl::valuePollTimerId), 40);

    // Nothing changed: the cached image is drawn again without rendering.
    c.paint (g);
    EXPECT_EQ (c.renders, 1);
    EXPECT_EQ (qvtest::pixel (img, 3, 3), c.fill);
}

// The image is allocated on the first resize; until then paint has nothing to draw and must not
// call renderImage.
TEST_F (jControlTest, NothingIsDrawnBeforeTheFirstResize)
{
    probeControl c;
    juce::Image img (juce::Image::ARGB, 8, 8, true);
    juce::Graphics g (img);
    c.paint (g);
    EXPECT_EQ (c.renders, 0);
    EXPECT_FALSE (c.imageAllocated);
    c.setSize (5, 6);
    EXPECT_TRUE (c.imageAllocated);
    EXPECT_EQ (c.controlImage.getWidth(), 5);
    EXPECT_EQ (c.controlImage.getHeight(), 6);
    // JUCE cannot hold a usable image of size zero, so an empty control still needs one pixel to
    // render into.
    c.setSize (0, 0);
    EXPECT_EQ (c.controlImage.getWidth(), 1) << "the image stays at least 1 x 1";
}

//==============================================================================
// Enablement and notifications

TEST_F (jControlTest, EnablementFadesOrHidesTheControl)
{
    juce::Component host;
    host.setSize (60, 40);
    probeControl c;
    // Opaque white on a host that paints nothing, so the alpha found in the snapshot later is the
    // fade factor itself.
    c.fill = juce::Colours::white;
    c.setBounds (10, 10, 20, 20);
    host.addAndMakeVisible (c);
    qvtest::TestWindow window (host);

    recordingListener listener;
    c.listener = &listener;
    listener.answers["Bypass"] = 0;

    // The control is enabled while the answer equals the wanted value, here 1. The listener says
    // 0, so the control is disabled, and a fade of 0 hides it as well.
    c.setEnablement ("Bypass", 1, 0.0);
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return ! c.isVisible(); }, 2000)) << "fade 0 hides";
    EXPECT_FALSE (c.isEnabled());
    listener.answers["Bypass"] = 1;
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return c.isVisible() && c.isEnabled(); }, 2000));

    // A text answer changes nothing.
    listener.answers["Bypass"] = "0";
    qvtest::pump (450);
    EXPECT_TRUE (c.isEnabled());

    // Same condition with a fade above 0: the control stays visible but is drawn at about a third
    // of its opacity.
    c.setEnablement ("Bypass", 1, 0.33);
    listener.answers["Bypass"] = 0;
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return ! c.isEnabled(); }, 2000));
    EXPECT_TRUE (c.isVisible());

    const auto shot = qvtest::snapshot (host);
    // Host position (20, 20) is the middle of the control, away from its edges.
    const auto faded = qvtest::pixel (shot, 20, 20);
    EXPECT_NEAR (faded.getFloatAlpha(), 0.33f, 0.02f);
    qvtest::savePng (shot, qvtest::screenshotFile ("jcontrol_enablement_fade"));

    // An empty name removes the condition and stops its timer.
    c.setEnablement ("", 1, 0.33);
    EXPECT_FALSE (c.isTimerRunning (jControl::enablementPollTimerId));
}

TEST_F (jControlTest, NotificationPollingSetsTheTextAndStartsThePulse)
{
    recordingListener listener;
    probeControl c;
    c.setSize (20, 20);
    c.listener = &listener;
    // Left-over text shows that choosing a new map name clears what the old one displayed.
    c.notificationText = "stale";
    c.setNotificationMapName ("warn");
    EXPECT_TRUE (c.notificationText.isEmpty());
    EXPECT_TRUE (c.isTimerRunning (jControl::notificationPollTimerId));

    listener.answers["warn"] = "Overload";
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return c.notificationText == "Overload"; }, 3000));
    EXPECT_TRUE (c.isTimerRunning (jControl::attentionPulseTimerId));

    // An answer that is not text counts as no notification. The text goes first and the pulse may
    // end a little later, so each has its own wait.
    listener.answers["warn"] = 1;
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return c.notificationText.isEmpty(); }, 3000));
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return ! c.isTimerRunning (jControl::attentionPulseTimerId); }, 1000));

    c.setNotificationMapName ({});
    EXPECT_FALSE (c.isTimerRunning (jControl::notificationPollTimerId));
}

//==============================================================================
// Painting

TEST_F (jControlTest, HoverEmphasisBrightensEachPixelAndLeavingRestoresIt)
{
    juce::Component host;
    host.setSize (120, 60);
    probeControl dim, bright;
    // An emphasis of 0.5 multiplies brightness by 1.5: (100, 50, 20) becomes (150, 75, 30). For
    // the other control 200 * 1.5 is beyond 255, so the whole colour is scaled by 255 / 200 and
    // gives about (255, 128, 64).
    dim.fill = juce::Colour (100, 50, 20);
    bright.fill = juce::Colour (200, 100, 50);
    dim.setBounds (10, 10, 30, 30);
    bright.setBounds (70, 10, 30, 30);
    dim.fHoverEmphasis = 0.5;
    bright.fHoverEmphasis = 0.5;
    host.addAndMakeVisible (dim);
    host.addAndMakeVisible (bright);
    qvtest::TestWindow window (host);
    qvtest::pump (50);

    // Takes a new snapshot at each call, so it shows the state at that moment.
    auto at = [&host] (int x, int y) { return qvtest::pixel (qvtest::snapshot (host), x, y); };
    EXPECT_EQ (at (25, 25), dim.fill);

    // The position is relative to the control, so (15, 15) is the host pixel (25, 25) read below.
    qvtest::mouseMove (dim, { 15.0f, 15.0f });
    qvtest::pump (50);
    EXPECT_TRUE (dim.hovered);
    auto lit = at (25, 25);
    EXPECT_NEAR (lit.getRed(), 150, 1);
    EXPECT_NEAR (lit.getGreen(), 75, 1);
    EXPECT_NEAR (lit.getBlue(), 30, 1);
    EXPECT_NEAR (lit.getHue(), dim.fill.getHue(), 0.01f);
    qvtest::savePng (qvtest::snapshot (host), qvtest::screenshotFile ("jcontrol_hover"));

    // Brightness is capped at full; hue and saturation stay.
    qvtest::mouseMove (bright, { 15.0f, 15.0f });
    qvtest::pump (50);
    EXPECT_FALSE (dim.hovered);
    EXPECT_EQ (at (25, 25), dim.fill);
    lit = at (85, 25);
    EXPECT_EQ (lit.getRed(), 255);
    EXPECT_NEAR (lit.getGreen(), 128, 1);
    EXPECT_NEAR (lit.getBlue(), 64, 1);

    // This point lies on neither control, so the hover ends without starting another.
    qvtest::mouseMove (host, { 60.0f, 55.0f });
    qvtest::pump (50);
    EXPECT_EQ (at (85, 25), bright.fill);
}

// Three controls overlap the cover's area but differ in stacking: one behind it, one added after
// it, and one that is its child. Only the first counts as covered.
TEST_F (jControlTest, RefreshSkipsControlsCoveredByADialogInFront)
{
    juce::Component host;
    host.setSize (200, 120);
    probeControl behind, inFront, inside;
    behind.setBounds (20, 20, 30, 30);
    host.addAndMakeVisible (behind);

    juce::Component cover;
    cover.setBounds (0, 0, 120, 120);
    host.addAndMakeVisible (cover);
    // Away from the other two: a repaint of its area would paint them too.
    inside.setBounds (70, 70, 20, 20);
    cover.addAndMakeVisible (inside);

    inFront.setBounds (60, 20, 30, 30);
    host.addAndMakeVisible (inFront);   // added later: in front of the cover

    qvtest::TestWindow window (host);
    // Lets the first paints finish, so they are not counted after the reset below.
    qvtest::pump (80);
    registerCoveringArea (&cover, cover.getLocalBounds());

    for (auto* c : { &behind, &inFront, &inside })
        c->renders = 0;
    behind.refresh();
    qvtest::pump (100);
    EXPECT_TRUE (behind.isCoveredByDialog());
    EXPECT_EQ (behind.renders, 0);
    // The skipped refresh still leaves the image marked stale, so the next real paint renders the
    // new state.
    EXPECT_TRUE (behind.imageStale);

    inFront.refresh();
    inside.refresh();
    qvtest::pump (100);
    EXPECT_FALSE (inFront.isCoveredByDialog());
    EXPECT_FALSE (inside.isCoveredByDialog());
    EXPECT_GE (inFront.renders, 1);
    EXPECT_GE (inside.renders, 1);

    // markImageStale does not ask.
    const int rendersBefore = behind.renders;
    behind.markImageStale();
    qvtest::pump (100);
    EXPECT_EQ (behind.renders, rendersBefore + 1);

    // Partly covered: repainted.
    registerCoveringArea (&cover, { 0, 0, 30, 120 });
    // Registering the same component again replaces its area. The new one ends at x = 30 while the
    // control spans 20 to 50, so part of it shows and it must be repainted.
    EXPECT_FALSE (behind.isCoveredByDialog());

    removeCoveringArea (&cover);
    EXPECT_FALSE (behind.isCoveredByDialog());
}

TEST_F (jControlTest, AnOpenDialogHidesTheControlsBehindItsFrame)
{
    juce::Component host;
    host.setSize (400, 300);
    probeControl centre, corner;
    centre.setBounds (190, 140, 20, 20);
    corner.setBounds (2, 2, 10, 10);
    host.addAndMakeVisible (centre);
    host.addAndMakeVisible (corner);
    qvtest::TestWindow window (host);
    qvtest::pump (50);
    EXPECT_FALSE (centre.isCoveredByDialog());

    // The test never deletes the dialog; it ends it with close and does not use the pointer
    // afterwards.
    auto* dialog = new jpseudomodaldialog (&host, nullptr, nullptr, "Covering");
    dialog->centreInParent (200, 150);
    qvtest::pump (200);
    ASSERT_NE (dialog->getOverlay(), nullptr);
    // Coverage is judged by the frame, not the whole overlay. A 200 x 150 dialog centred in 400 x
    // 300 starts near (100, 75), so the control at (190, 140) is behind it and the one at (2, 2)
    // is not.
    const auto frame = dialog->getOverlay()->getFrame();
    ASSERT_TRUE (frame.contains (centre.getBounds())) << "the frame lies over the centre";

    EXPECT_TRUE (centre.isCoveredByDialog());
    EXPECT_FALSE (corner.isCoveredByDialog()) << "dimmed, but outside the dialog's frame";
    centre.renders = 0;
    centre.refresh();
    qvtest::pump (100);
    EXPECT_EQ (centre.renders, 0);
    qvtest::savePng (qvtest::snapshot (host), qvtest::screenshotFile ("jcontrol_behind_dialog"));

    dialog->close ("Done");
    qvtest::pump (100);
    EXPECT_FALSE (centre.isCoveredByDialog());
    centre.refresh();
    qvtest::pump (100);
    EXPECT_GE (centre.renders, 1);
}

// The path lists child positions from the top down. The spacer takes place 0, so middle is 1 in
// top and the control is 0 in middle: {1, 0}. Adding and removing the control keeps the stored
// path current.
TEST_F (jControlTest, IndexPathFollowsTheParentHierarchy)
{
    juce::Component top, middle, spacer;
    probeControl c;
    top.addChildComponent (spacer);
    top.addChildComponent (middle);
    middle.addChildComponent (c);
    EXPECT_EQ (c.indexPath, (std::vector<juce::int32> { 1, 0 }));
    std::vector<int> computed;
    computeIndexPath (&c, computed);
    EXPECT_EQ (computed, (std::vector<int> { 1, 0 }));
    EXPECT_EQ (computed, qv::dialogIndexPath (&c)) << "the same paths as the dialogs keep";
    middle.removeChildComponent (&c);
    EXPECT_TRUE (c.indexPath.empty());
}

TEST_F (jControlTest, ColourAdjustmentRunsOnlyWithAnEnabledFlag)
{
    probeControl c;
    juce::Image img (juce::Image::ARGB, 4, 4, true);
    img.clear (img.getBounds(), juce::Colour (200, 40, 40));

    // 0 would remove all colour, so an unchanged pixel proves that the value has no effect without
    // its flag.
    c.description.fSaturation = 0.0;   // not enabled: nothing happens
    c.adjustImageColours (img, 4, 4);
    EXPECT_EQ (qvtest::pixel (img, 1, 1), juce::Colour (200, 40, 40));

    c.description.bEnableSaturation = true;
    // The area is 2 wide, so columns 0 and 1 turn grey and column 3 keeps its colour.
    c.adjustImageColours (img, 2, 4);
    const auto grey = qvtest::pixel (img, 1, 1);
    EXPECT_NEAR (grey.getSaturation(), 0.0f, 0.02f);
    EXPECT_EQ (qvtest::pixel (img, 3, 1), juce::Colour (200, 40, 40)) << "outside the area";
}

// Label height is the size times the GUI scale, held within 4 to 100: 11 * 2 = 22, 80 * 2 = 160
// becomes 100, and 1 * 2 = 2 becomes 4.
TEST_F (jControlTest, LabelFontFollowsScaleSizeAndBoldness)
{
    juce::Component top;
    // Set before the control first asks for its scale, because a scale once found is kept on the
    // component.
    setGUIScaling (&top, 2.0);
    probeControl c;
    top.addChildComponent (c);

    c.description.fLabelSize = 11.0;
    c.description.fLabelSizeHorizScale = 0.8;
    c.description.bBoldFont = true;
    c.setLabelFont (nullptr);
    EXPECT_TRUE (c.labelFontReady);
    EXPECT_EQ (c.fontChanges, 1);
    EXPECT_DOUBLE_EQ (c.labelFontHeight, 22.0);
    EXPECT_FLOAT_EQ (c.labelFont.getHeight(), 22.0f);
    EXPECT_FLOAT_EQ (c.labelFont.getHorizontalScale(), 0.8f);
    EXPECT_TRUE (c.labelFont.isBold());

    c.description.fLabelSize = 80.0;
    c.setLabelFont (nullptr);
    EXPECT_DOUBLE_EQ (c.labelFontHeight, 100.0);
    c.description.fLabelSize = 1.0;
    c.setLabelFont (nullptr);
    EXPECT_DOUBLE_EQ (c.labelFontHeight, 4.0);

    // A description naming a typeface keeps the one held when none is given.
    auto typeface = juce::Font (12.0f).getTypefacePtr();
    c.setLabelFont (typeface);
    c.description.typeface = "Inter";
    c.setLabelFont (nullptr);
    EXPECT_EQ (c.labelTypeface.get(), typeface.get());
    // With no typeface named in the description either, a null argument drops the held one.
    c.description.typeface = {};
    c.setLabelFont (nullptr);
    EXPECT_EQ (c.labelTypeface.get(), nullptr);
}

// A lookup that finds no scale returns 1.0 and is not kept, so the child still picks up 1.5 later.
// Once found, the value stays on the child and later changes to the parent do not reach it.
TEST_F (jControlTest, GuiScalingIsInheritedAndCached)
{
    juce::Component top, child;
    top.addChildComponent (child);
    EXPECT_DOUBLE_EQ (getGUIScaling (nullptr), 1.0);
    EXPECT_DOUBLE_EQ (getGUIScaling (&child), 1.0);
    setGUIScaling (&top, 1.5);
    EXPECT_DOUBLE_EQ (getGUIScaling (&child), 1.5);
    setGUIScaling (&top, 2.0);
    EXPECT_DOUBLE_EQ (getGUIScaling (&child), 1.5) << "cached on the child";
    EXPECT_EQ (getGUIPlatform (&child), 0);
    // The platform was looked up just before and gave 0, yet the new value is seen, so that
    // default was not kept.
    top.getProperties().set ("GUIPLATFORM", 2);
    EXPECT_EQ (getGUIPlatform (&child), 2);
    EXPECT_FALSE (hasTransformedAncestor (&child));
    top.setTransform (juce::AffineTransform::scale (2.0f));
    EXPECT_TRUE (hasTransformedAncestor (&child));
}

TEST_F (jControlTest, BackdropSnapshotCopiesFromTheSourceAtTheControlsPlace)
{
    probeControl c;
    c.setBounds (3, 2, 4, 4);
    EXPECT_EQ (c.getBackdropSnapshot(), nullptr) << "no source and no dialog overlay";

    juce::Image source (juce::Image::ARGB, 10, 10, true);
    source.setPixelAt (3, 2, juce::Colours::red);
    // The control sits at (3, 2), so its own pixel (3, 3) comes from source pixel (6, 5), the last
    // one inside its 4 x 4 area.
    source.setPixelAt (6, 5, juce::Colours::blue);
    c.setBackdropSource (&source);
    auto* snap = c.getBackdropSnapshot();
    ASSERT_NE (snap, nullptr);
    EXPECT_EQ (snap->getWidth(), 4);
    EXPECT_EQ (qvtest::pixel (*snap, 0, 0), juce::Colours::red);
    EXPECT_EQ (qvtest::pixel (*snap, 3, 3), juce::Colours::blue);
    EXPECT_EQ (c.getBackdropSnapshot(), snap) << "cached";

    juce::Image canvas (juce::Image::ARGB, 16, 12, true);
    c.drawBackdrop (canvas);
    // The scaled backdrop takes the size of the canvas, not of the 4 x 4 control.
    EXPECT_EQ (c.backdropImage.getWidth(), 16);
    EXPECT_GT (qvtest::pixel (canvas, 8, 6).getAlpha(), 0);
    // After a move the old cut-out would show the wrong part of the source.
    c.setTopLeftPosition (5, 5);
    EXPECT_FALSE (c.backdropImage.isValid()) << "dropped when the control moves";
}

//==============================================================================
// Notifications to the user

class commandRecorder : public juce::Component
{
public:
    // Keeps the ids of commands posted to the notification target, so the test can see that a
    // worker's text woke it.
    void handleCommandMessage (int id) override { commands.push_back (id); }
    std::vector<int> commands;
};

// Covers the three ways out of notify: the alert sink without a target, the queue plus a posted
// command from another thread, and a dialog when called on the message thread.
TEST_F (jControlTest, NotifyUsesTheAlertTheDialogOrTheQueueByThread)
{
    std::vector<juce::String> alerts;
    // The sink refers to a local vector, so the earlier one has to be put back before this test
    // returns.
    auto previous = qv::setAlertSink ([&alerts] (const juce::String& t) { alerts.push_back (t); });
    qv::clearNotifications();

    probeControl c;
    c.notify ("no target");
    EXPECT_EQ (alerts, (std::vector<juce::String> { "no target" }));

    commandRecorder target;
    target.setSize (400, 300);
    qvtest::TestWindow window (target);
    c.notificationTarget = &target;

    std::thread worker ([&c] { c.notify ("from a worker"); });
    // Joined before the count is read. The message loop does not run meanwhile, so the text is
    // still queued and the posted command not yet delivered.
    worker.join();
    EXPECT_EQ (qv::pendingNotificationCount(), 1);
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return ! target.commands.empty(); }, 2000));
    EXPECT_EQ (target.commands.front(), 998);
    EXPECT_EQ (qv::takeNotification(), "from a worker");
    EXPECT_EQ (qv::pendingNotificationCount(), 0);

    const int before = getOpenDialogCount();
    c.notify ("on the message thread");
    EXPECT_EQ (getOpenDialogCount(), before + 1);
    EXPECT_EQ (alerts.size(), 1u);

    // Close what was opened so nothing outlives the window.
    for (int i = target.getNumChildComponents(); --i >= 0;)
        if (auto* overlay = dynamic_cast<jInvisibleComponent*> (target.getChildComponent (i)))
            if (auto* dialog = overlay->getDialog())
                dialog->close ("Done");
    // Gives the closed dialogs time to go while their parent window still exists. The loop above
    // counts down, so removing a child does not shift the ones still to visit.
    qvtest::pump (100);
    qv::setAlertSink (previous);
}

// Four threads add 50 texts each. Their texts may mix in any way, so the check is limited to the
// order within each thread.
TEST (notificationQueue, KeepsOrderAcrossThreads)
{
    qv::clearNotifications();
    juce::String text;
    // The result tells an empty queue from a queued text, which the form without an argument
    // cannot do if that text is itself empty.
    EXPECT_FALSE (qv::takeNotification (text));
    EXPECT_TRUE (qv::takeNotification().isEmpty());

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t] {
            // Each text holds its thread and number, such as "2:17", so the reader can sort out
            // the mixture.
            for (int i = 0; i < 50; ++i)
                qv::queueNotification (juce::String (t) + ":" + juce::String (i));
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ (qv::pendingNotificationCount(), 200);

    // A missing key starts at 0, which is the first number each thread sends.
    std::map<int, int> next;
    while (qv::takeNotification (text))
    {
        const int t = text.upToFirstOccurrenceOf (":", false, false).getIntValue();
        const int i = text.fromFirstOccurrenceOf (":", false, false).getIntValue();
        // For "2:17" this expects next[2] to be 17 and then moves it to 18; a lost, repeated or
        // swapped text breaks the match.
        EXPECT_EQ (i, next[t]) << "per thread, texts come out in the order they went in";
        next[t] = i + 1;
    }
    EXPECT_EQ (qv::pendingNotificationCount(), 0);
}
} // namespace
} // namespace
} // namespace jcontrol_tests
