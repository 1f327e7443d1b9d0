/*
 * Drives jControl through a small recording subclass and checks its tip text, tip bubble, mapping
 * menu, typed entry, mouse routing, automation gestures and attention pulse. Some tests call the
 * control's methods directly on a free-standing control; others put it in a host component inside
 * a test window and send mouse input, so the message loop has to be pumped before the outcome is
 * read. Fake listeners supply the answers from which menus and gestures are built, and keep what
 * the control sends back. Whether a mapping menu is open is state shared between controls, so the
 * fixture clears it after each test.
 */
#include "gui/controls/base/jcontrol.h"

#include "engine/audioprocessor.h"
#include "tests/gui/controls/controltestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace jcontrolinteraction_tests
{
namespace
{

namespace
{
class touchControl : public jControl
{
public:
    void renderImage() override { controlImage.clear (controlImage.getBounds(), juce::Colours::black); }
    bool usesSingleTipLine (int) override { return singleLine; }
    bool allowsTypedEntry() override { return typedEntry; }
    int getValueKind() override { return valueKind; }
    bool isDisplayOnly() override { return displayOnly; }
    // A delay of zero lets the bubble begin its fade without a waiting time, so the bubble tests
    // need not sleep first.
    int getTipDelayMs() override { return 0; }

    void controlMouseDown (const juce::MouseEvent& e) override { log ("down", e); }
    void controlMouseUp (const juce::MouseEvent& e) override { log ("up", e); }
    void controlMouseDoubleClick (const juce::MouseEvent& e) override { log ("double", e); }
    void controlMouseDrag (const juce::MouseEvent& e) override
    {
        log ("drag", e);
        // The event is logged before the value changes. With dragSends on, the horizontal position
        // becomes the value: x = 60 in a control 100 wide gives 0.6. The limit matters because a
        // drag keeps reporting positions after the pointer has left the control.
        if (dragSends)
        {
            bindings[0].value = juce::jlimit (0.0, 1.0, e.position.x / (double) getWidth());
            sendValue (true, 0);
        }
    }
    void controlMouseWheelMove (const juce::MouseEvent&, float, float dy) override
    {
        // Just the sign of the vertical movement is kept; a movement of exactly zero would be
        // logged as "down".
        events.push_back ("wheel " + juce::String (dy > 0 ? "up" : "down"));
    }

    void log (const char* what, const juce::MouseEvent& e)
    {
        events.push_back (juce::String (what) + " " + juce::String (e.getPosition().x) + "," + juce::String (e.getPosition().y));
    }

    std::vector<juce::String> events;
    bool singleLine = false;
    bool typedEntry = false;
    bool displayOnly = false;
    bool dragSends = false;
    int valueKind = valueKindContinuous;
};

using qvtest::recordingAutomation;
using qvtest::recordingListener;

// Parent that notes where presses land in its own coordinates, used to see whether a child has
// passed a click on.
class parentRecorder : public juce::Component
{
public:
    void mouseDown (const juce::MouseEvent& e) override { downs.push_back (e.getPosition()); }
    std::vector<juce::Point<int>> downs;
};

class jControlInteractionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here makes googletest skip the test body, so no test touches components
        // without a working GUI.
        ASSERT_TRUE (qvtest::ensureGui());
        initAutomationTypes();
    }

    void TearDown() override
    {
        // The order matters: dismissing a menu delivers its result through the message loop, so
        // the loop is pumped before the flag is reset. A flag left set would keep the next test's
        // mapping menu from opening.
        juce::PopupMenu::dismissAllActiveMenus();
        qvtest::pump (50);
        jControl::setMappingMenuOpen (false);
    }

    static void floatBinding (jControl& c, double lo, double hi, double value)
    {
        // The name set here is what listener messages later carry as their first value. Passing
        // the value as a double matters too: the binding holds a variant, and its type decides
        // between float, integer and string handling. The tip range is left alone, so tests that
        // need one set it afterwards.
        c.setMapName ("Gain", 0);
        c.bindings[0].fMin = lo;
        c.bindings[0].fMax = hi;
        c.bindings[0].value = value;
    }
};

//==============================================================================
// Tip texts

struct tipCase
{
    const char* what;
    const char* format;
    // Equal tip limits (0 and 0) mean that there is no separate display range and the bound value
    // is shown as it is.
    double fMin, fMax, fTipMin, fTipMax, value;
    const char* expected;
};

TEST_F (jControlInteractionTest, FloatTipsApplyTheFormatToTheDisplayedValue)
{
    // With a tip range the value is first turned into a fraction of fMin..fMax: 0.5 of -20..20
    // gives -20 + 40 * 0.5 = 0. An empty binding range has no fraction, so the middle is taken, 5
    // of 0..10. The gain marker, in either letter case, is cut out and turns the value into
    // decibels: 20 * log10(0.5) is about -6.0, and zero stops at -120. Conversions that expect a
    // pointer are left in the text as written.
    const std::vector<tipCase> cases = {
        { "label and one decimal", "Gain %.1f", 0, 1, 0, 0, 0.5, "Gain 0.5" },
        { "tip range maps the middle to 0", "Gain %.1f", 0, 1, -20, 20, 0.5, "Gain 0.0" },
        { "tip range end", "%.0f dB", 0, 1, -20, 20, 1.0, "20 dB" },
        { "reversed binding range", "%.2f", 1, 0, 0, 0, 0.25, "0.25" },
        { "empty range shows the middle", "%.1f", 0, 0, 0, 10, 3.0, "5.0" },
        { "gain marker at unity", "jGain2Db %.1f dB", 0, 1, 0, 0, 1.0, "0.0 dB" },
        { "gain marker at one half", "%.1f dBjGain2Db", 0, 1, 0, 0, 0.5, "-6.0 dB" },
        { "gain marker at zero", " JGAIN2DB%.1f", 0, 1, 0, 0, 0.0, "-120.0" },
        { "gain marker inside, only the ends trimmed", "a jgain2db %.1f ", 0, 1, 0, 0, 1.0, "a  0.0" },
        { "integer conversion of a float", "%d%%", 0, 100, 0, 0, 42.0, "42%" },
        { "string conversions stay as written", "%s %p %n %.1f", 0, 1, 0, 0, 0.5, "%s %p %n 0.5" },
        { "a lone percent sign", "50%", 0, 1, 0, 0, 0.5, "50%" },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        // A new control for each row keeps one case's format and ranges from leaking into the
        // next.
        touchControl c;
        floatBinding (c, tc.fMin, tc.fMax, tc.value);
        c.bindings[0].fTipMin = tc.fTipMin;
        c.bindings[0].fTipMax = tc.fTipMax;
        c.tipformat = tc.format;
        EXPECT_EQ (c.makeTipText(), juce::String (tc.expected));
    }
}

TEST_F (jControlInteractionTest, LogarithmicTipsBendTheDisplayedValue)
{
    touchControl c;
    floatBinding (c, 0, 1, 0.5);
    c.bindings[0].fTipMin = 100;
    c.bindings[0].fTipMax = 200;
    c.bindings[0].fLog = 3;
    c.tipformat = "%.4f";

    // The flag reads the other way round from what one might expect: while it is true the value is
    // shown linearly, 100 + 100 * 0.5 = 150, even though fLog is 3.
    EXPECT_EQ (c.makeTipText(), "150.0000") << "log display is off while bFloatTooltipIsLog is set";

    c.bFloatTooltipIsLog = false;
    // The bend is ln(v * (e^k - 1) + 1) / k. For v = 0.5 and k = 3 that is ln(10.54) / 3, about
    // 0.785, so the tip shows roughly 178.5 instead of 150.
    const double p = std::log (0.5 * (std::exp (3.0) - 1.0) + 1.0) / 3.0;
    EXPECT_NEAR (p, 0.79, 0.005);
    EXPECT_NEAR (c.makeTipText().getDoubleValue(), 100.0 + 100.0 * p, 1.0e-3);

    c.bindings[0].fLog = 0.005;   // below 0.01: linear
    EXPECT_EQ (c.makeTipText(), "150.0000");
}

TEST_F (jControlInteractionTest, IntegerAndStringTipsPickLinesAndSubstitute)
{
    touchControl c;
    c.setMapName ("Mode", 0);
    c.tipformat_integer = juce::StringArray { "Clean", "Lead" };
    // An integer value is an index into the lines, so 1 picks the second one. Indices past the end
    // or below zero give an empty tip rather than the nearest line.
    c.bindings[0].value = 1;
    EXPECT_EQ (c.makeTipText(), "Lead");
    c.bindings[0].value = 2;
    EXPECT_TRUE (c.makeTipText().isEmpty());
    c.bindings[0].value = -1;
    EXPECT_TRUE (c.makeTipText().isEmpty());

    c.tipformat_integer = juce::StringArray { "Only" };
    c.bindings[0].value = 2;
    EXPECT_TRUE (c.makeTipText().isEmpty());
    // In single-line mode the index is ignored: value 2 still yields the one line there is, where
    // the same value gave nothing a moment before.
    c.singleLine = true;
    EXPECT_EQ (c.makeTipText(), "Only");

    c.tipformat_integer.clear();
    c.tipformat = "Fixed text %d";
    EXPECT_EQ (c.makeTipText(), "Fixed text %d") << "no lines: the format unchanged";

    // A string value replaces both %S and %s. The caret is kept at this stage, since the split
    // into title and body happens later, in makeTipAttributedText.
    c.bindings[0].value = "Marshall";
    c.tipformat = "Amp: %S^Loaded %s";
    EXPECT_EQ (c.makeTipText(), "Amp: Marshall^Loaded Marshall");
    c.tipformat = "Amp";
    EXPECT_EQ (c.makeTipText(), "Amp");

    // A boolean is neither number nor string here, so the format comes back unchanged.
    c.bindings[0].value = true;
    EXPECT_EQ (c.makeTipText(), "Amp");
}

TEST_F (jControlInteractionTest, TipTextSplitsTitleAndBodyAndAppendsTheNotification)
{
    touchControl c;
    const auto colour = c.findColour (juce::TooltipWindow::textColourId);

    // The caret divides title from body and becomes a blank line, while the part in angle brackets
    // is dropped from the title. Each half gets its own attribute: a bold title in the full text
    // colour, and a plain body at three quarters of its opacity.
    auto as = c.makeTipAttributedText ("Drive<beta>^More gain");
    EXPECT_EQ (as.getText(), "Drive\n\nMore gain");
    ASSERT_EQ (as.getNumAttributes(), 2);
    EXPECT_TRUE (as.getAttribute (0).font.isBold());
    EXPECT_FLOAT_EQ (as.getAttribute (0).font.getHeight(), 13.0f);
    EXPECT_EQ (as.getAttribute (0).colour, colour);
    EXPECT_FALSE (as.getAttribute (1).font.isBold());
    EXPECT_NEAR (as.getAttribute (1).colour.getFloatAlpha(), colour.getFloatAlpha() * 0.75f, 0.01f);

    as = c.makeTipAttributedText ("Title only");
    EXPECT_EQ (as.getText(), "Title only");
    EXPECT_EQ (as.getNumAttributes(), 1);

    // The notification is added as a last paragraph after a blank line, whether or not the text
    // has a body.
    c.notificationText = "Clipping";
    EXPECT_EQ (c.makeTipAttributedText ("Drive^More gain").getText(), "Drive\n\nMore gain\n\nClipping");
    EXPECT_EQ (c.makeTipAttributedText ("Drive").getText(), "Drive\n\nClipping");
}

//==============================================================================
// The bubble

TEST_F (jControlInteractionTest, TipGoesRightNearTheLeftEdgeAndLeftFurtherRight)
{
    // The host is wide enough for one control close to the left edge and one far from it, because
    // the bubble's side depends on that position.
    juce::Component host;
    host.setSize (700, 100);
    touchControl nearLeft, farRight;
    for (auto* c : { &nearLeft, &farRight })
    {
        floatBinding (*c, 0, 1, 0.5);
        c->tipformat = "Gain %.1f";
    }
    nearLeft.setBounds (20, 30, 40, 40);
    farRight.setBounds (500, 30, 40, 40);
    host.addAndMakeVisible (nearLeft);
    host.addAndMakeVisible (farRight);
    qvtest::TestWindow window (host);

    qvtest::mouseMove (nearLeft, { 10.0f, 10.0f });
    ASSERT_NE (nearLeft.getTipBubble(), nullptr);
    EXPECT_EQ (nearLeft.getTipBubble()->getSide(), 2);
    // Side 2 is to the right. The target is a 2 x 2 spot 16 pixels beyond the control's right edge
    // and halfway down it: x = 20 + 40 + 16 = 76, y = 30 + 20 = 50, in the host's coordinates.
    EXPECT_EQ (nearLeft.getTipBubble()->getTarget(), juce::Rectangle<int> (20 + 40 + 16, 30 + 20, 2, 2));
    EXPECT_EQ (nearLeft.getTipBubble()->getParentComponent(), &host);

    qvtest::mouseMove (farRight, { 10.0f, 10.0f });
    EXPECT_EQ (nearLeft.getTipBubble(), nullptr) << "leaving deletes the tip";
    ASSERT_NE (farRight.getTipBubble(), nullptr);
    auto* bubble = farRight.getTipBubble();
    EXPECT_EQ (bubble->getSide(), 1);
    // Side 1 is to the left, so the 16 pixel gap is measured from the control's left edge: 500 -
    // 16 = 484. Once laid out, the bubble's right edge touches that same x.
    EXPECT_EQ (bubble->getTarget().getX(), 500 - 16);

    // The fade runs on a timer, so the loop is pumped until it reaches full opacity, for two
    // seconds at most. A snapshot taken earlier could catch a bubble that is still transparent.
    EXPECT_TRUE (qvtest::pumpUntil ([bubble] { return bubble->getFadeAlpha() >= 1.0f; }, 2000));
    EXPECT_TRUE (bubble->isLaidOut());
    EXPECT_EQ (bubble->getRight(), 500 - 16);
    const auto shot = qvtest::snapshot (host);
    qvtest::savePng (shot, qvtest::screenshotFile ("jcontrol_tip_bubble"));
    const auto inside = bubble->getBounds().getCentre();
    EXPECT_GT (qvtest::pixel (shot, inside.x, inside.y).getAlpha(), 128);

    // A fixed side overrides the mouse rule.
    farRight.setFixedTipSide (true, 2);
    qvtest::mouseMove (farRight, { 12.0f, 12.0f });
    EXPECT_EQ (farRight.getTipBubble()->getSide(), 2);
    EXPECT_EQ (farRight.getTipBubble()->getTarget().getX(), 500 + 40 + 16);

    // This point lies in the host but outside both controls, so the pointer leaves farRight and
    // its bubble goes away.
    qvtest::mouseMove (host, { 300.0f, 90.0f });
    EXPECT_EQ (farRight.getTipBubble(), nullptr);
}

TEST_F (jControlInteractionTest, BubbleStaysInsideItsParentAndFadesInFourTicks)
{
    juce::Component parent;
    parent.setSize (300, 200);
    juce::AttributedString text;
    text.append ("A fairly long tip text", juce::Font (13.0f), juce::Colours::white);

    // Placed left of x = 20, the bubble would stick out of the parent, so it is pushed back to a
    // margin of 5 pixels. The top is also kept at no less than half the bubble's height, which is
    // why a target y of 3 may not be used as it is.
    jBubbleMessageComponent left (&parent);
    left.showText ({ 20, 3, 2, 2 }, text, 0, 1);
    left.layoutBubble();
    EXPECT_EQ (left.getX(), 5);
    EXPECT_EQ (left.getY(), std::max (3, left.getHeight() / 2));

    jBubbleMessageComponent right (&parent);
    // The mirror case: starting at 290 in a parent 300 wide, the bubble is moved left until its
    // right edge is at 295. The target's y of 100 is used unchanged.
    right.showText ({ 290, 100, 2, 2 }, text, 0, 2);
    right.layoutBubble();
    EXPECT_EQ (right.getRight(), 300 - 5);
    EXPECT_EQ (right.getY(), 100);

    jBubbleMessageComponent fading (&parent);
    fading.showText ({ 10, 100, 2, 2 }, text, 0, 2);
    std::vector<float> accumulated;
    for (int i = 0; i < 4; ++i)
    {
        // Calling the step by hand makes the fade independent of real time. The counter gains 0.5
        // a tick and reads -0.5 after the first one; values up to zero are drawn fully
        // transparent, which gives a short pause before the text appears.
        fading.timerStep();
        accumulated.push_back (fading.getFadeAlpha());
        if (i < 2)
        {
            EXPECT_EQ (fading.getAlpha(), 0.0f) << "the first two ticks are still invisible";
        }
    }
    EXPECT_EQ (accumulated, (std::vector<float> { -0.5f, 0.0f, 0.5f, 1.0f }));
    EXPECT_NEAR (fading.getAlpha(), 1.0f, 0.01f);
    EXPECT_TRUE (fading.isLaidOut());

    jBubbleMessageComponent never (&parent);
    // A delay of -1 means that the timer does not bring the bubble up: a step leaves it without a
    // layout until showImmediately is called.
    never.showText ({ 10, 100, 2, 2 }, text, -1, 2);
    never.timerStep();
    EXPECT_FALSE (never.isLaidOut());
    never.showImmediately();
    EXPECT_FLOAT_EQ (never.getAlpha(), 1.0f);

    auto* drop = jBubbleMessageComponent::showAt ("Drop here", 40, 50, &parent, 0);
    EXPECT_EQ (drop->getParentComponent(), &parent);
    EXPECT_EQ (drop->getSide(), 1);
    EXPECT_EQ (drop->getDelayMs(), 100);
    EXPECT_EQ (drop->getText().getText(), "Drop here");
    // The parent does not own its child components, so the bubble returned by showAt has to be
    // deleted here, while its parent still exists.
    delete drop;
}

TEST_F (jControlInteractionTest, TopLevelWindowIsTheMarkedAncestorElseTheTop)
{
    juce::Component top, marked, child;
    touchControl c;
    top.addChildComponent (marked);
    marked.addChildComponent (child);
    child.addChildComponent (c);
    EXPECT_EQ (jControl::findTopLevelWindow (&c), &top);
    // The component ID marks an ancestor as the place for bubbles, and the search stops there
    // instead of going on to the outermost parent.
    marked.setComponentID ("KVTTLW");
    EXPECT_EQ (jControl::findTopLevelWindow (&c), &marked);
    EXPECT_EQ (jControl::findTopLevelWindow (nullptr), nullptr);

    // The bubble follows the control to its new top level.
    c.showMessageBubble ("hello", { 1, 2 });
    ASSERT_NE (c.getTipBubble(), nullptr);
    EXPECT_EQ (c.getTipBubble()->getParentComponent(), &marked);
    EXPECT_EQ (c.getTipBubble()->getSide(), 0);
    // The point passed in is shifted by 20 pixels each way, so (1, 2) becomes (21, 22).
    EXPECT_EQ (c.getTipBubble()->getTarget().getPosition(), juce::Point<int> (21, 22));
    marked.setComponentID ({});
    // Clearing the ID moved the top level from marked to top. The bubble is fetched again
    // afterwards instead of keeping the earlier pointer, as it may be a new object.
    c.ensureTipBubble();
    ASSERT_NE (c.getTipBubble(), nullptr);
    EXPECT_EQ (c.getTipBubble()->getParentComponent(), &top);
    c.deleteTipBubble();
    // The one child left is marked, which shows that the bubble was taken out of its parent as
    // well.
    EXPECT_EQ (top.getNumChildComponents(), 1);
}

//==============================================================================
// The mapping menu

std::vector<juce::String> itemTexts (const juce::PopupMenu& menu)
{
    // Lists the top level alone, without entering submenus. A separator has no text and shows up
    // as an empty string, which is why the expected lists contain "".
    std::vector<juce::String> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        out.push_back (it.getItem().text);
    return out;
}

const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, int id)
{
    // Searches submenus too. The pointer refers to an item inside the menu, so it must not be used
    // after that menu has been replaced or destroyed.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == id)
            return &it.getItem();
    return nullptr;
}

TEST_F (jControlInteractionTest, MappingMenuIsBuiltFromTheListenersAnswers)
{
    recordingListener listener;
    recordingAutomation automation;
    touchControl c;
    floatBinding (c, 0, 1, 0.5);
    EXPECT_EQ (c.buildMappingMenu(), nullptr) << "no listener";
    c.listener = &listener;
    EXPECT_EQ (c.buildMappingMenu(), nullptr) << "no automation listener";
    c.automationListener = &automation;

    // These answers describe a control that already has automation type 3 and a MIDI mapping, so
    // both remove entries should be enabled and the create entry should not.
    listener.answers["get automation type"] = 3;
    listener.answers["midi_mapping_enabled"] = 1;
    listener.answers["get midi automation string"] = "CC 7";

    auto menu = c.buildMappingMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (itemTexts (*menu), (std::vector<juce::String> { "Host automation mapping...", "", "MIDI mapping..." }));

    const auto* remove = findItem (*menu, jControl::menuRemoveAutomation);
    ASSERT_NE (remove, nullptr);
    EXPECT_EQ (remove->text, "Remove automation name mapping");
    EXPECT_TRUE (remove->isEnabled);
    // Automation types use the item IDs from 1000 upwards, so type 3 is item 1003 and the only one
    // ticked. The lookup after the loop checks that the numbering ends with the last type.
    for (int i = 0; i < getAutomationTypeCount(); ++i)
    {
        const auto* item = findItem (*menu, 1000 + i);
        ASSERT_NE (item, nullptr);
        EXPECT_EQ (item->text, "\"" + getAutomationTypeName (i) + "\"");
        EXPECT_EQ (item->isTicked, i == 3);
    }
    EXPECT_EQ (findItem (*menu, 1000 + getAutomationTypeCount()), nullptr);

    const auto* removeMidi = findItem (*menu, jControl::menuRemoveMidiMapping);
    ASSERT_NE (removeMidi, nullptr);
    EXPECT_EQ (removeMidi->text, "Remove midi mapping for this control: CC 7");
    EXPECT_TRUE (removeMidi->isEnabled);
    EXPECT_FALSE (findItem (*menu, jControl::menuCreateMidiMapping)->isEnabled);

    // Standalone, no MIDI mapping yet, automation answered with text.
    automation.plugin = false;
    // An empty mapping string means not mapped yet, which swaps the two MIDI entries: remove is
    // greyed out and loses its suffix, create becomes available.
    listener.answers["get midi automation string"] = "";
    menu = c.buildMappingMenu();
    EXPECT_EQ (itemTexts (*menu), (std::vector<juce::String> { "MIDI mapping..." }));
    EXPECT_EQ (findItem (*menu, 1000), nullptr);
    EXPECT_EQ (findItem (*menu, jControl::menuRemoveMidiMapping)->text, "Remove midi mapping for this control");
    EXPECT_FALSE (findItem (*menu, jControl::menuRemoveMidiMapping)->isEnabled);
    EXPECT_TRUE (findItem (*menu, jControl::menuCreateMidiMapping)->isEnabled);

    automation.plugin = true;
    // A text answer counts as no type, so there is nothing to remove or tick. With MIDI mapping
    // off its submenu goes too, but the separator after the host submenu stays.
    listener.answers["get automation type"] = "none";
    listener.answers["midi_mapping_enabled"] = 0;
    menu = c.buildMappingMenu();
    EXPECT_EQ (itemTexts (*menu), (std::vector<juce::String> { "Host automation mapping...", "" }));
    EXPECT_FALSE (findItem (*menu, jControl::menuRemoveAutomation)->isEnabled);
    EXPECT_FALSE (findItem (*menu, 1000)->isTicked);

    // Typed entry comes first for a float binding of a control that takes it.
    c.typedEntry = true;
    menu = c.buildMappingMenu();
    ASSERT_NE (c.getTypedEntryItem(), nullptr);
    EXPECT_EQ (itemTexts (*menu).front(), "Set value");
    EXPECT_NE (findItem (*menu, jControl::menuTypedValue)->customComponent, nullptr);
    // Storing an int changes the variant's type, and with it the kind of binding, although the
    // control still accepts typed entry.
    c.bindings[0].value = 2;
    menu = c.buildMappingMenu();
    EXPECT_EQ (c.getTypedEntryItem(), nullptr) << "no typed entry for an integer";
}

TEST_F (jControlInteractionTest, MenuResultsBecomeMessagesToTheListener)
{
    recordingListener listener;
    touchControl c;
    floatBinding (c, 0, 1, 0.25);
    c.listener = &listener;
    c.valueKind = jControl::valueKindToggle;

    // Item 1003 is decoded as 1003 - 1000 = type 3, and 1 to 3 are the remove and create commands.
    // The last three send nothing: 0 is what a popup menu returns when it is dismissed, 4 finds no
    // typed entry on this control, and 2000 matches no entry. Hence four messages from seven
    // results.
    for (int result : { 1003, 1, 2, 3, 0, 4, 2000 })
        c.handleMappingMenuResult (result);

    ASSERT_EQ (listener.messages.size(), 4u);
    EXPECT_EQ (listener.messages[0].name, "set automation type");
    EXPECT_EQ (listener.messages[0].v1.toString(), "Gain");
    EXPECT_EQ ((int) listener.messages[0].v2, 3);
    // Setting a type also passes the current value along, so the listener need not ask for it.
    EXPECT_DOUBLE_EQ ((double) listener.messages[0].v3, 0.25);
    EXPECT_EQ (listener.messages[1].name, "remove automation type");
    EXPECT_TRUE (listener.messages[1].v2.isVoid());
    EXPECT_EQ (listener.messages[2].name, "remove midi mapping");
    EXPECT_EQ (listener.messages[3].name, "create midi mapping");
    // A request for a MIDI mapping carries the control's value kind, so the listener can tell a
    // toggle from a continuous control.
    EXPECT_EQ ((int) listener.messages[3].v2, jControl::valueKindToggle);
}

TEST_F (jControlInteractionTest, RightClickShowsHelpAndMenuAndASecondMenuWaits)
{
    juce::Component host;
    host.setSize (300, 200);
    recordingListener listener;
    recordingAutomation automation;
    automation.plugin = false;
    touchControl a, b;
    for (auto* c : { &a, &b })
    {
        floatBinding (*c, 0, 1, 0.5);
        c->listener = &listener;
        c->automationListener = &automation;
    }
    a.setBounds (10, 10, 50, 50);
    b.setBounds (100, 10, 50, 50);
    host.addAndMakeVisible (a);
    host.addAndMakeVisible (b);
    qvtest::TestWindow window (host);
    ASSERT_TRUE (window.takeFocus());

    // A standalone program without MIDI mapping has nothing to offer: the
    // menu ends at once.
    qvtest::rightClick (a, { 20.0f, 20.0f });
    qvtest::pump (50);
    EXPECT_FALSE (jControl::isAnyMappingMenuOpen());
    EXPECT_EQ (a.getTipBubble(), nullptr);

    // With MIDI mapping on, the menu has an entry to show even when not running as a plugin, so it
    // now stays open and the help bubble appears beside it.
    listener.answers["midi_mapping_enabled"] = 1;
    qvtest::rightClick (a, { 20.0f, 20.0f });
    qvtest::pump (100);
    EXPECT_TRUE (jControl::isAnyMappingMenuOpen());
    ASSERT_NE (a.getTipBubble(), nullptr);
    EXPECT_EQ (a.getTipBubble()->getText().getText(), jControl::automationHelpText);
    EXPECT_EQ (std::count (a.events.begin(), a.events.end(), "down 20,20"), 0)
        << "the right press is not handed to the control";
    // Building a menu puts questions to the listener, so an unchanged count shows that the second
    // control gave up before it began to build one.
    const auto asks = listener.asked.size();

    // (A real click elsewhere would dismiss the first menu, as menus do.)
    b.openMappingMenu ({ 5, 5 });
    EXPECT_EQ (listener.asked.size(), asks) << "a second control's menu does not open";
    EXPECT_EQ (b.getTipBubble(), nullptr);

    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was showing";
    // The menu's result arrives through the message loop after the dismissal, so the open flag and
    // the help bubble are checked after waiting, not straight away.
    EXPECT_TRUE (qvtest::pumpUntil ([] { return ! jControl::isAnyMappingMenuOpen(); }, 2000));
    EXPECT_EQ (a.getTipBubble(), nullptr) << "the menu's end deletes the help bubble";
    EXPECT_TRUE (listener.messages.empty()) << "dismissed: nothing chosen";

    // Without an automation listener the right click does nothing else.
    a.automationListener = nullptr;
    a.openMappingMenu ({ 5, 5 });
    EXPECT_FALSE (jControl::isAnyMappingMenuOpen());
    EXPECT_EQ (a.getTipBubble(), nullptr);
}

//==============================================================================
// Typed entry

TEST_F (jControlInteractionTest, TypedEntryClampsOnReturnAndRestoresOnEscape)
{
    // Starts outside the range of 0 to 100, so a value written by the entry cannot be mistaken for
    // the initial one. It has to outlive the entry, which keeps its address.
    float target = -1.0f;
    TEcustomcomponent entry (0.0f, 100.0f, 40.0f, &target, 1.0f);
    int triggers = 0;
    entry.onTrigger = [&triggers] { ++triggers; };
    EXPECT_EQ (entry.getLabel(), "Set value (0 - 100):");
    EXPECT_EQ (entry.getEditor().getText(), "40");

    int w = 0, h = 0;
    entry.getIdealSize (w, h);
    EXPECT_EQ (w, 176);
    EXPECT_GT (h, 0);
    entry.setSize (w, h);
    // The editor is 64 wide and starts 68 from the right edge, leaving a 4 pixel margin: 176 - 68
    // = 108, and 108 + 64 = 172.
    EXPECT_EQ (entry.getEditor().getBounds(), juce::Rectangle<int> (176 - 68, 0, 64, h));
    EXPECT_EQ (entry.getLabelX(), (int) (h * 1.25));

    // Only digits, signs and points, at most ten characters.
    entry.getEditor().setText ({});
    // Inserting at the caret passes through the editor's input filter, while setText does not. The
    // letters are dropped, leaving 150; return then limits it to 100 in both the editor and the
    // target and fires the trigger once.
    entry.getEditor().insertTextAtCaret ("1x5y0abc");
    EXPECT_EQ (entry.getEditor().getText(), "150");
    entry.textEditorReturnKeyPressed (entry.getEditor());
    EXPECT_EQ (entry.getEditor().getText(), "100");
    EXPECT_FLOAT_EQ (target, 100.0f);
    EXPECT_EQ (triggers, 1);

    entry.getEditor().setText ({});
    entry.getEditor().insertTextAtCaret ("-123456789012");
    EXPECT_EQ (entry.getEditor().getText().length(), 10);
    // Escape ignores what was typed and writes the initial 40 back. It fires the trigger as well,
    // so the caller ends the menu in the same way for both keys.
    entry.textEditorEscapeKeyPressed (entry.getEditor());
    EXPECT_FLOAT_EQ (target, 40.0f);
    EXPECT_EQ (triggers, 2);

    // setText gets past the filter, and the two callbacks are then called by hand. The negative
    // number is raised to the lower limit, 0.
    entry.getEditor().setText ("-5");
    entry.textEditorTextChanged (entry.getEditor());
    entry.textEditorReturnKeyPressed (entry.getEditor());
    EXPECT_FLOAT_EQ (target, 0.0f);
}

TEST_F (jControlInteractionTest, TypedValuesMapBackThroughTheDisplayedRange)
{
    recordingListener listener;
    touchControl c;
    c.listener = &listener;
    c.typedEntry = true;
    recordingAutomation automation;
    c.automationListener = &automation;
    floatBinding (c, 0, 1, 0.5);
    c.bindings[0].fTipMin = 0;
    c.bindings[0].fTipMax = 100;

    // The menu is kept in a variable because its item holds a reference to the typed entry
    // component used below.
    auto menu = c.buildMappingMenu();
    ASSERT_NE (c.getTypedEntryItem(), nullptr);
    // The entry works in displayed units: a value of 0.5 within 0..1 shows as 50 within 0..100.
    EXPECT_FLOAT_EQ (c.getTypedEntryItem()->getInitialValue(), 50.0f);

    // Typing 150 and return applies 100, the top of the range.
    auto* entry = c.getTypedEntryItem();
    // No menu is on screen here, so the trigger is replaced by an empty one and the test passes
    // the menu result to the control itself.
    entry->onTrigger = [] {};
    entry->getEditor().setText ("150");
    entry->textEditorReturnKeyPressed (entry->getEditor());
    c.handleMappingMenuResult (jControl::menuTypedValue);
    EXPECT_DOUBLE_EQ ((double) c.bindings[0].value, 1.0);
    ASSERT_EQ (listener.messages.size(), 1u);
    EXPECT_EQ (listener.messages[0].name, "jControl");
    EXPECT_DOUBLE_EQ ((double) listener.messages[0].v2, 1.0);

    // Escape re-applies what the control showed when the menu opened.
    menu = c.buildMappingMenu();
    entry = c.getTypedEntryItem();
    entry->onTrigger = [] {};
    // The new entry was built while the control showed 100, so escape puts 100 back and the value
    // stays at 1.0.
    entry->textEditorEscapeKeyPressed (entry->getEditor());
    c.handleMappingMenuResult (jControl::menuTypedValue);
    EXPECT_DOUBLE_EQ ((double) c.bindings[0].value, 1.0);

    // With the logarithmic display the typed value is bent back.
    c.bFloatTooltipIsLog = false;
    c.bindings[0].fLog = 3;
    c.bindings[0].fMin = 10;
    c.bindings[0].fMax = 20;
    c.applyTypedValue (50.0f);
    // The inverse of the bend used for tips: (e^(k * t) - 1) / (e^k - 1). Typing 50 gives t = 0.5
    // and p of about 0.182, so the stored value is near 11.82. Both formulas must stay a matching
    // pair, or the tip would not show what was typed.
    const double p = (std::exp (3.0 * 0.5) - 1.0) / (std::exp (3.0) - 1.0);
    EXPECT_NEAR ((double) c.bindings[0].value, 10.0 + 10.0 * p, 1.0e-5);
    c.tipformat = "%.3f";
    EXPECT_NEAR (c.makeTipText().getDoubleValue(), 50.0, 1.0e-2) << "the tip shows what was typed";
}

//==============================================================================
// Mouse through the window

TEST_F (jControlInteractionTest, MouseEventsReachTheHooksThroughTheWindow)
{
    juce::Component host;
    host.setSize (200, 100);
    touchControl c;
    floatBinding (c, 0, 1, 0.5);
    c.setBounds (20, 20, 100, 40);
    host.addAndMakeVisible (c);
    qvtest::TestWindow window (host);

    qvtest::click (c, { 10.0f, 5.0f });
    qvtest::drag (c, { 10.0f, 5.0f }, { 50.0f, 5.0f }, 4);
    EXPECT_FALSE (c.buttonHeld);
    qvtest::pump (600);   // past the double-click time
    qvtest::doubleClick (c, { 30.0f, 10.0f });
    qvtest::wheel (c, { 30.0f, 10.0f }, 0.0f, 0.1f);
    qvtest::wheel (c, { 30.0f, 10.0f }, 0.0f, -0.1f);

    // Counts by prefix, so a test can ask for "down" whatever its position, or for one exact
    // place.
    auto count = [&c] (const juce::String& prefix)
    {
        return std::count_if (c.events.begin(), c.events.end(),
                              [&prefix] (const juce::String& e) { return e.startsWith (prefix); });
    };
    ASSERT_FALSE (c.events.empty());
    EXPECT_EQ (c.events.front(), "down 10,5");
    // One press from the click, one from the drag and two from the double click. The number of
    // drag events is left open, but one of them must carry the end position.
    EXPECT_EQ (count ("down"), 4);
    EXPECT_EQ (count ("up"), 4);
    EXPECT_GE (count ("drag"), 1);
    EXPECT_NE (std::find (c.events.begin(), c.events.end(), "drag 50,5"), c.events.end());
    EXPECT_EQ (count ("double 30,10"), 1);
    EXPECT_EQ (count ("wheel up"), 1);
    EXPECT_EQ (count ("wheel down"), 1);
    EXPECT_EQ (c.lastMousePosition, juce::Point<int> (30, 10));

    // A disabled control ignores everything.
    c.events.clear();
    c.setEnabled (false);
    qvtest::click (c, { 10.0f, 5.0f });
    qvtest::wheel (c, { 10.0f, 5.0f }, 0.0f, 0.1f);
    EXPECT_TRUE (c.events.empty());
}

TEST_F (jControlInteractionTest, DisplayOnlyAndUnmappableControlsPassClicksOn)
{
    parentRecorder host;
    host.setSize (200, 100);
    recordingListener listener;
    touchControl display, plain;
    // Two ways to be left out of mapping: a control that just displays, and one whose value kind
    // is not mappable. Both have a listener, so an empty list of questions at the end means that
    // neither used it.
    display.displayOnly = true;
    plain.valueKind = jControl::valueKindNotMappable;
    for (auto* c : { &display, &plain })
        c->listener = &listener;
    display.setBounds (20, 20, 40, 40);
    plain.setBounds (100, 20, 40, 40);
    host.addAndMakeVisible (display);
    host.addAndMakeVisible (plain);
    qvtest::TestWindow window (host);

    qvtest::click (display, { 5.0f, 6.0f });
    ASSERT_EQ (host.downs.size(), 1u);
    // The press at (5, 6) in a control placed at (20, 20) reaches the parent as (25, 26). The
    // control's own hook still receives it as well.
    EXPECT_EQ (host.downs[0], juce::Point<int> (25, 26)) << "in the parent's coordinates";
    EXPECT_EQ (display.events.front(), "down 5,6");

    qvtest::rightClick (plain, { 5.0f, 5.0f });
    EXPECT_EQ (plain.events.front(), "down 5,5") << "not mappable: no menu, the control gets it";
    EXPECT_FALSE (jControl::isAnyMappingMenuOpen());
    EXPECT_TRUE (listener.asked.isEmpty()) << "neither asks for an automation type";
}

TEST_F (jControlInteractionTest, AutomationGesturesAreReportedInOrder)
{
    juce::Component host;
    host.setSize (200, 100);
    recordingListener listener;
    recordingAutomation automation;
    touchControl c;
    floatBinding (c, 0, 1, 0.0);
    // With this on, each drag step sends a value, which is what should appear between the begin
    // and end events.
    c.dragSends = true;
    c.listener = &listener;
    c.automationListener = &automation;
    c.setBounds (0, 0, 100, 40);
    host.addAndMakeVisible (c);
    qvtest::TestWindow window (host);

    listener.answers["get automation type"] = 2;
    qvtest::drag (c, { 10.0f, 10.0f }, { 60.0f, 10.0f }, 3);

    ASSERT_GE (automation.events.size(), 3u);
    EXPECT_EQ (automation.events.front(), "begin 2");
    EXPECT_EQ (automation.events.back(), "end 2");
    // Written as i + 1 < size so that the first and last events are left out without subtracting
    // from an unsigned size.
    for (size_t i = 1; i + 1 < automation.events.size(); ++i)
        EXPECT_EQ (automation.events[i], "value 2");
    // The type is held just for the length of a gesture; -1 means that none is running.
    EXPECT_EQ (c.automationType, -1);
    EXPECT_EQ (listener.asked[0].upToFirstOccurrenceOf ("|", false, false), "get automation type");

    // No type (a text answer or -1): no gesture at all.
    automation.events.clear();
    listener.answers["get automation type"] = -1;
    qvtest::drag (c, { 10.0f, 10.0f }, { 30.0f, 10.0f }, 2);
    listener.answers["get automation type"] = "x";
    qvtest::drag (c, { 10.0f, 10.0f }, { 30.0f, 10.0f }, 2);
    EXPECT_TRUE (automation.events.empty());
}

//==============================================================================
// Attention pulse

TEST_F (jControlInteractionTest, AttentionPulseTightensToAHalfWhiteOutline)
{
    touchControl c;
    c.setSize (20, 20);
    // On a black canvas, the brightness of a pixel equals the opacity of the white outline drawn
    // over it.
    juce::Image canvas (juce::Image::ARGB, 20, 20, true);
    canvas.clear (canvas.getBounds(), juce::Colours::black);

    {
        // The graphics context lives in its own block so that drawing is finished before the
        // pixels are read.
        juce::Graphics g (canvas);
        c.paintAttentionPulse (g);   // no notification: nothing drawn
    }
    EXPECT_EQ (qvtest::pixel (canvas, 1, 1), juce::Colours::black);
    EXPECT_DOUBLE_EQ (c.pulsePhase, 0.0);

    c.notificationText = "Attention";
    c.pulsePhase = 0.95;   // late in the cycle: thin and half opaque
    // Setting the last time to now keeps the phase close to 0.95 for this frame. The centre pixel
    // stays black because just an outline is drawn.
    c.lastPulseTime = juce::Time::currentTimeMillis();
    {
        juce::Graphics g (canvas);
        c.paintAttentionPulse (g);
    }
    EXPECT_NEAR (qvtest::brightness (canvas, 1, 10), 0.5f, 0.08f);
    EXPECT_EQ (qvtest::pixel (canvas, 10, 10), juce::Colours::black);

    // The phase advances with the time since the last frame and wraps.
    c.lastPulseTime = juce::Time::currentTimeMillis() - 100;
    {
        juce::Graphics g (canvas);
        c.paintAttentionPulse (g);
    }
    EXPECT_NEAR (c.pulsePhase, 0.0, 0.03) << "0.95 + 0.0785 wraps to 0";

    c.pulsePhase = 0.1;
    // Unclamped, five seconds would add about 3.9 and turn the cycle over several times. Limited
    // to one second it adds 0.785, so the phase ends near 0.885 without wrapping.
    c.lastPulseTime = juce::Time::currentTimeMillis() - 5000;   // clamped to one second
    {
        juce::Graphics g (canvas);
        c.paintAttentionPulse (g);
    }
    EXPECT_NEAR (c.pulsePhase, 0.1 + 0.785, 0.01);
}
} // namespace
} // namespace
} // namespace jcontrolinteraction_tests
