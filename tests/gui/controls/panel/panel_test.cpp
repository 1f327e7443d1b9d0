// The panel's plumbing with controls of the test's own: the common attributes
// an element gives a control, the broadcast of values, the refresh of
// siblings, the control list, typefaces, notifications and the factory's
// shared helpers.

#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/controls/base/notificationqueue.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/panel/jcontrolpanel.h"
#include "gui/controls/base/textproperties.h"
#include "gui/controls/widgets/jcontrolbutton.h"
#include "gui/controls/widgets/jcontroltextlabel.h"
#include "presets/simplearchive.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace panel_tests
{
namespace
{

namespace
{
// A control that records what the base tells it.
class probeControl : public jControl
{
public:
    void renderImage() override { controlImage.clear (controlImage.getBounds(), juce::Colours::red); }
    // The panel asks this of a control's siblings after that control sends a value. The test sets
    // the flag per probe, so one probe can follow while another stays put.
    bool followsSiblingChanges (jControl*) override { return follows; }
    void valueChanged() override { ++changes; }
    void reload() override { ++reloads; }

    bool follows = false;
    int changes = 0;
    int reloads = 0;
};

// Text properties on a control of the test's own.
class probeLabel : public jControl, public textproperties_jcontrol
{
public:
    // The text tests read the stored font and sizes, so nothing has to be drawn.
    void renderImage() override {}
    void textPropertiesChanged() override { ++textChanges; }
    int textChanges = 0;
};

// A panel that answers asks from a table and records says and asks.
class recordingPanel : public jControlPanel
{
public:
    using jControlPanel::jControlPanel;

    // Each call becomes one string such as "jControl:Gain=6.0", so a test can compare content and
    // order in a single list comparison. The fourth argument is not recorded.
    void say (const juce::String& message, const juce::var& v1, const juce::var& v2, const juce::var&) override
    {
        says.add (message + ":" + v1.toString() + "=" + v2.toString());
    }
    // The request is logged before the lookup, so a name without an answer still shows up in asks.
    // A missing name returns a void var, which leaves the asking control's value as it was.
    juce::var ask (const juce::String& message, const juce::var& v1, const juce::var&, const juce::var&) override
    {
        asks.add (message + ":" + v1.toString());
        const auto it = answers.find (v1.toString());
        return it != answers.end() ? it->second : juce::var();
    }

    juce::StringArray says, asks;
    // Keys compare case-sensitively here, unlike the panel's own name matching, so an entry must
    // use the exact spelling of the control's MapName.
    std::map<juce::String, juce::var> answers;
};

// Records the command messages it receives.
class commandRecorder : public juce::Component
{
public:
    void handleCommandMessage (int id) override { commands.push_back (id); }
    std::vector<int> commands;
};

// EXPECT is used because ASSERT cannot return from a function with a result. On malformed text the
// failure is reported and the caller receives a null pointer.
std::unique_ptr<juce::XmlElement> element (const juce::String& text)
{
    auto e = juce::parseXML (text);
    EXPECT_NE (e, nullptr) << text;
    return e;
}

// A .ctf stream: JUCE's serialised typeface with one glyph, named so a test
// can tell which entry was read.
juce::MemoryBlock typefaceBytes (const juce::String& name)
{
    juce::CustomTypeface face;
    // The bold and italic flags are false for every face made here, so tests have to tell the
    // files apart by name and not by style.
    face.setCharacteristics (name, 0.8f, false, false, 'A');
    juce::Path box;
    // Glyph coordinates have y growing downwards with the baseline at 0, so the box from -0.7 with
    // height 0.7 stands on the baseline. The advance of 0.6 leaves a gap of 0.1 after its width of
    // 0.5.
    box.addRectangle (0.0f, -0.7f, 0.5f, 0.7f);
    face.addGlyph ('A', box, 0.6f);
    juce::MemoryOutputStream out;
    face.writeToStream (out);
    return out.getMemoryBlock();
}

// GoogleTest builds a new fixture object for each test, so the folder and the alert recorder are
// not shared between tests. The notification queue lives outside the fixture and has to be emptied
// by hand.
class PanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        // Entries left by an earlier test would upset the checks that count pending notifications.
        qv::clearNotifications();
    }

    // Passes a new probe to the panel, which makes it a child and lists it; the returned raw
    // pointer is for inspection. The XML element dies when this function returns, so whatever the
    // control needs later must have been copied out of it by then.
    probeControl* addProbe (jControlPanel& panel, const juce::String& xml)
    {
        auto* control = new probeControl();
        auto e = element (xml);
        panel.applyCommonAttributes (control, e.get());
        return control;
    }

    qvtest::TempFolder folder;
    qvtest::AlertRecorder alerts;
};
} // namespace

//==============================================================================
// Common attributes

TEST_F (PanelTest, CommonAttributesSetUpBindingsAndLinks)
{
    // Declared before the panel so that it is destroyed after it: the panel and its controls keep
    // pointers to the owner.
    commandRecorder owner;
    jControlPanel panel (&owner, nullptr);

    auto* f = addProbe (panel, R"(<jControlFilmstrip MapName="Gain" fMin="-1" fMax="3" fInitialValue="2"
                                    fLog="0.5" fTipMin="-10" fTipMax="10" colLabel="ff102030"/>)");
    EXPECT_FALSE (f->bindings[0].isInteger);
    EXPECT_DOUBLE_EQ (f->bindings[0].fMin, -1.0);
    EXPECT_DOUBLE_EQ (f->bindings[0].fMax, 3.0);
    EXPECT_DOUBLE_EQ ((double) f->bindings[0].value, 2.0);
    EXPECT_DOUBLE_EQ (f->bindings[0].fLog, 0.5);
    EXPECT_DOUBLE_EQ (f->bindings[0].fTipMin, -10.0);
    EXPECT_DOUBLE_EQ (f->bindings[0].fTipMax, 10.0);
    // The attribute is eight hex digits with alpha first: ff is the alpha, then 10, 20 and 30 are
    // red, green and blue.
    EXPECT_EQ (f->labelColour, juce::Colour (0xff102030u));
    EXPECT_EQ (f->description.tag, "jControlFilmstrip");

    // Both limits: the integer set-up comes last and wins.
    auto* both = addProbe (panel, R"(<x MapName="Mode" fMin="0" fMax="1" iMin="2" iMax="9" iInitialValue="4"/>)");
    EXPECT_TRUE (both->bindings[0].isInteger);
    EXPECT_EQ (both->bindings[0].iMin, 2);
    EXPECT_EQ (both->bindings[0].iMax, 9);
    // The type is checked separately, because the cast in the next check would also turn the text
    // "4" or the double 4.0 into 4.
    EXPECT_TRUE (both->bindings[0].value.isInt());
    EXPECT_EQ ((int) both->bindings[0].value, 4);

    // Defaults of a float binding, and a second binding without a first name.
    auto* defaults = addProbe (panel, R"(<x fMin="0" MapName2nd="Other"/>)");
    EXPECT_DOUBLE_EQ (defaults->bindings[0].fMax, 1.0);
    // The default is a plain 0.5 and not the middle of the range: the broadcast test's controls
    // with a range of 0 to 10 start at 0.5 too.
    EXPECT_DOUBLE_EQ ((double) defaults->bindings[0].value, 0.5);
    EXPECT_DOUBLE_EQ (defaults->bindings[0].fLog, -1.0);
    // Index 0 stands for MapName and index 1 for MapName2nd. A missing first name gives an empty
    // string and does not move the second one down.
    EXPECT_EQ (defaults->getMapName (0), "");
    EXPECT_EQ (defaults->getMapName (1), "Other");

    // Hooked into the panel: child, listener, notification target (the owner).
    for (auto* c : { f, both, defaults })
    {
        EXPECT_EQ (c->getParentComponent(), &panel);
        EXPECT_TRUE (c->isVisible());
        // The panel implements both listener interfaces, so the casts select the base class
        // pointer that each field holds.
        EXPECT_EQ (c->listener, static_cast<genericlistener*> (&panel));
        EXPECT_EQ (c->automationListener, static_cast<automationlistener*> (&panel));
        EXPECT_EQ (c->notificationTarget, &owner);
    }
    std::vector<jControl*> list;
    panel.getControls (list);
    EXPECT_EQ (list, (std::vector<jControl*> { f, both, defaults }));

    // Applied again (or with no element, as the gig panel does): listed once.
    panel.applyCommonAttributes (f, nullptr);
    // The vector still holds three entries from the call above. A size of 3 therefore shows two
    // things: getControls replaces the contents, and the repeated application added no second
    // entry.
    panel.getControls (list);
    EXPECT_EQ (list.size(), 3u);
    EXPECT_EQ (f->getMapName (0), "Gain");

    // Without an owner the panel itself is the target.
    jControlPanel alone (nullptr, nullptr);
    auto* lone = addProbe (alone, "<x/>");
    EXPECT_EQ (lone->notificationTarget, &alone);
}

TEST_F (PanelTest, CommonAttributesFlagsTimersAndTips)
{
    recordingPanel panel (nullptr, nullptr);

    struct Case
    {
        const char* xml;
        // Expected interval after reading, which can differ from the attribute: -5 is stored as 0,
        // and the enable switch gets 100 without having the attribute at all.
        int iTimer;
        bool polling;
        bool centred;
    };
    const Case cases[] = {
        // A module's enable switch polls every 100 ms unless told otherwise.
        { R"(<x MapName="module_enable"/>)", 100, true, false },
        { R"(<x MapName="MODULE_ENABLE" iTimer="0"/>)", 0, false, false },
        { R"(<x MapName="Gain" iTimer="250"/>)", 250, true, false },
        { R"(<x MapName="Gain"/>)", 0, false, false },
        // A negative interval does not poll (JUCE would run it every ms).
        { R"(<x MapName="Gain" iTimer="-5"/>)", 0, false, false },
        // bCentreText is an integer test: "1" centres, "true" does not.
        { R"(<x bCentreText="1"/>)", 0, false, true },
        { R"(<x bCentreText="true"/>)", 0, false, false },
    };
    for (const auto& c : cases)
    {
        // The probes pile up in one panel over the loop, which is harmless because each round
        // looks only at the control it has just added.
        auto* control = addProbe (panel, c.xml);
        EXPECT_EQ (control->iTimer, c.iTimer) << c.xml;
        EXPECT_EQ (control->isTimerRunning (jControl::valuePollTimerId), c.polling) << c.xml;
        EXPECT_EQ (control->bCentreText, c.centred) << c.xml;
    }

    auto* tips = addProbe (panel, "<x MapName=\"Sw\" tipformat=\"Off&#10;On&#10;Auto\" bOversample=\"1\" "
                                  "fHoverEmphasis=\"0.5\" cEnablementMapName=\"Power\" iEnablementRequiredValue=\"2\" "
                                  "fEnablementFadeCoeff=\"0\" cMapNameNotifications=\"Warn\"/>");
    EXPECT_EQ (tips->tipformat, "Off\nOn\nAuto");
    // Without a tipformat_integer attribute the list is made by splitting tipformat at its line
    // breaks, so "Off&#10;On&#10;Auto" gives three entries. The next control has both attributes,
    // and there each field keeps its own text.
    EXPECT_EQ (tips->tipformat_integer, (juce::StringArray { "Off", "On", "Auto" }));
    auto* own = addProbe (panel, "<x tipformat=\"%.1f\" tipformat_integer=\"Clean&#10;Lead\"/>");
    EXPECT_EQ (own->tipformat, "%.1f");
    EXPECT_EQ (own->tipformat_integer, (juce::StringArray { "Clean", "Lead" }));
    EXPECT_TRUE (tips->bOversample);
    EXPECT_DOUBLE_EQ (tips->fHoverEmphasis, 0.5);
    EXPECT_EQ (tips->cEnablementMapName, "Power");
    EXPECT_EQ (tips->iEnablementRequiredValue, 2);
    EXPECT_DOUBLE_EQ (tips->fEnablementFadeCoeff, 0.0);
    // This timer and the notification timer below have their own ids and run although the element
    // has no iTimer. They are independent of the value polling.
    EXPECT_TRUE (tips->isTimerRunning (jControl::enablementPollTimerId));
    EXPECT_EQ (tips->cMapNameNotifications, "Warn");
    EXPECT_TRUE (tips->isTimerRunning (jControl::notificationPollTimerId));

    // The polling really asks the panel.
    auto* polled = addProbe (panel, R"(<x MapName="Level" fMin="0" fMax="10" iTimer="20"/>)");
    // 7.5 lies inside the control's range of 0 to 10, so clamping cannot change it before the
    // comparison. Timer callbacks arrive through the message loop, hence the pumping.
    panel.answers["Level"] = 7.5;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return (double) polled->bindings[0].value == 7.5; }, 2000));
    EXPECT_TRUE (panel.asks.contains ("jControl:Level"));
}

TEST_F (PanelTest, DescriptionReadsColourAdjustmentOnlyWhenMarked)
{
    // The description is returned by value, so it stays valid after the temporary element is
    // destroyed at the end of this statement.
    const auto plain = jControlPanel::readControlDescription (element ("<x/>").get());
    EXPECT_EQ (plain.cTopLabel, "");
    EXPECT_DOUBLE_EQ (plain.fLabelSize, 11.0);
    EXPECT_DOUBLE_EQ (plain.fLabelSizeHorizScale, 1.0);
    // The colour is kept as the attribute's text and is not parsed at this stage.
    EXPECT_EQ (plain.colLabel, "BCffffff");
    EXPECT_FALSE (plain.bBoldFont);
    EXPECT_DOUBLE_EQ (plain.fMovedOnScreenCoeff, 1.0);

    // The flags are spelled "1", "y" and "T" on purpose: JUCE's boolean attributes go by the first
    // character and accept these forms. bCentreText, read as an integer, does not.
    const char* adjust = R"(bEnableNewHue="1" cColNewHue="ff00ff00" fBlendNewHue="0.5" bEnableSaturation="y"
                            fSaturation="2" bEnableColouredExposure="T" fColouredExposure="3"
                            bEnableOverallExposure="1" fOverallExposure="4" bEnableTransparencyAdjust="1"
                            fTransparencyAdjustFactor="0.25")";
    // The same adjustment text goes into both elements, so the marker attribute is what separates
    // the two results. Here the settings stay at their defaults, for example a saturation of 1.0
    // although the element says 2.
    const auto unmarked = jControlPanel::readControlDescription (
        element (juce::String ("<x cTopLabel=\"Top\" fLabelSize=\"14\" bBoldFont=\"yes\" ") + adjust + "/>").get());
    EXPECT_EQ (unmarked.cTopLabel, "Top");
    EXPECT_DOUBLE_EQ (unmarked.fLabelSize, 14.0);
    EXPECT_TRUE (unmarked.bBoldFont);
    EXPECT_FALSE (unmarked.colourAdjustmentPresent);
    EXPECT_FALSE (unmarked.bEnableNewHue);
    EXPECT_DOUBLE_EQ (unmarked.fSaturation, 1.0);

    // The marker is given an empty value because its presence is what counts, not its content.
    const auto marked = jControlPanel::readControlDescription (
        element (juce::String ("<x bSAVE_HUE_MODIFIERS=\"\" ") + adjust + "/>").get());
    EXPECT_TRUE (marked.colourAdjustmentPresent);
    EXPECT_TRUE (marked.bEnableNewHue);
    EXPECT_EQ (marked.cColNewHue, "ff00ff00");
    EXPECT_DOUBLE_EQ (marked.fBlendNewHue, 0.5);
    EXPECT_TRUE (marked.bEnableSaturation);
    EXPECT_DOUBLE_EQ (marked.fSaturation, 2.0);
    EXPECT_TRUE (marked.bEnableColouredExposure);
    EXPECT_DOUBLE_EQ (marked.fColouredExposure, 3.0);
    EXPECT_TRUE (marked.bEnableOverallExposure);
    EXPECT_DOUBLE_EQ (marked.fOverallExposure, 4.0);
    EXPECT_TRUE (marked.bEnableTransparencyAdjust);
    EXPECT_DOUBLE_EQ (marked.fTransparencyAdjustFactor, 0.25);
}

TEST_F (PanelTest, LabelColourOverrideKeepsTheElementsAlpha)
{
    jControlPanel panel (nullptr, nullptr);
    auto e = element (R"(<x colLabel="80ffffff"/>)");
    // The method rewrites the attribute inside the element, so it has to run before the colour is
    // read from there.
    panel.applyPanelLabelColour (e.get());
    EXPECT_EQ (e->getStringAttribute ("colLabel"), "80ffffff") << "no override: unchanged";

    panel.labelColour = juce::Colour (0xff123456u);
    panel.applyPanelLabelColour (e.get());
    // The element's alpha 80 is joined with the override's colour digits 123456; the override's
    // own alpha ff is dropped.
    EXPECT_EQ (e->getStringAttribute ("colLabel"), "80123456");

    auto missing = element ("<x/>");
    panel.applyPanelLabelColour (missing.get());
    // With an override set, an element without the attribute gains one. Its alpha is ff, not the
    // BC of the description's default label colour.
    EXPECT_EQ (missing->getStringAttribute ("colLabel"), "ff123456") << "default alpha ff";
}

//==============================================================================
// Values between the panel and its controls

TEST_F (PanelTest, BroadcastReachesEveryControlOfTheNameLastFirst)
{
    recordingPanel panel (nullptr, nullptr);
    auto* a = addProbe (panel, R"(<x MapName="Gain" fMin="0" fMax="10"/>)");
    auto* b = addProbe (panel, R"(<x MapName="Bass" fMin="0" fMax="10"/>)");
    auto* c = addProbe (panel, R"(<x MapName="gain" MapName2nd="Bass" fMin="0" fMax="10"/>)");

    // Three spellings, "Gain", "gain" and "GAIN", name the same parameter, so matching ignores
    // case.
    panel.broadcastValue ("GAIN", 4.0);
    EXPECT_DOUBLE_EQ ((double) a->bindings[0].value, 4.0);
    EXPECT_DOUBLE_EQ ((double) c->bindings[0].value, 4.0);
    EXPECT_DOUBLE_EQ ((double) b->bindings[0].value, 0.5) << "other names untouched";

    // Binding 1 hears its own name; the last control answers first.
    panel.broadcastValue ("Bass", 12.0);
    EXPECT_DOUBLE_EQ ((double) b->bindings[0].value, 10.0) << "clamped into the range";
    EXPECT_DOUBLE_EQ ((double) c->bindings[1].value, 12.0) << "binding 1 has no range";
    // Two controls know this name and now differ: b holds 10 and c holds 12 in its second binding.
    // The answer 12 shows that the search runs from the last added control and covers binding 1 as
    // well.
    EXPECT_DOUBLE_EQ ((double) panel.getMappedValue ("bass"), 12.0);
    EXPECT_DOUBLE_EQ ((double) panel.getMappedValue ("Gain"), 4.0);
    // Void tells an unknown name apart from a parameter whose value is 0.
    EXPECT_TRUE (panel.getMappedValue ("Treble").isVoid());

    // A void value changes nothing.
    panel.broadcastValue ("Gain", juce::var());
    EXPECT_DOUBLE_EQ ((double) a->bindings[0].value, 4.0);
}

TEST_F (PanelTest, SendingRefreshesOnlyTheSiblingsThatFollow)
{
    recordingPanel panel (nullptr, nullptr);
    auto* sender = addProbe (panel, R"(<x MapName="Gain" fMin="0" fMax="10"/>)");
    auto* follower = addProbe (panel, R"(<x MapName="Display" fMin="0" fMax="100"/>)");
    auto* bystander = addProbe (panel, R"(<x MapName="Other" fMin="0" fMax="100"/>)");
    follower->follows = true;
    panel.answers["Display"] = 42.0;
    // The bystander gets an answer too, so if it were asked its value would change to 13. Staying
    // at 0.5 then proves that it was not asked.
    panel.answers["Other"] = 13.0;

    sender->bindings[0].value = 6.0;
    // Sending first reports the value to the panel and then lets the siblings that follow ask for
    // theirs. The sender is not asked back, so asks holds one entry.
    sender->sendValue (true, 0);
    EXPECT_EQ (panel.says, (juce::StringArray { "jControl:Gain=6.0" }));
    EXPECT_EQ (panel.asks, (juce::StringArray { "jControl:Display" }));
    EXPECT_DOUBLE_EQ ((double) follower->bindings[0].value, 42.0);
    EXPECT_DOUBLE_EQ ((double) bystander->bindings[0].value, 0.5);

    // Not only the affected: everyone asks again, last first.
    panel.asks.clear();
    // The flag false means every control asks, whether it follows or not. Gain has no entry in
    // answers and gets a void reply, so it keeps 6.0, as the values sent below confirm.
    panel.refreshControls (false);
    EXPECT_EQ (panel.asks, (juce::StringArray { "jControl:Other", "jControl:Display", "jControl:Gain" }));
    EXPECT_DOUBLE_EQ ((double) bystander->bindings[0].value, 13.0);

    // Every control reports its first binding, in list order.
    panel.says.clear();
    // This runs from first to last, the opposite direction to refreshControls, and the exact list
    // comparison pins both orders.
    panel.sendAllValues();
    EXPECT_EQ (panel.says, (juce::StringArray { "jControl:Gain=6.0", "jControl:Display=42.0", "jControl:Other=13.0" }));
}

TEST_F (PanelTest, ControlListFollowsDeletionsAndNames)
{
    recordingPanel panel (nullptr, nullptr);
    auto* gain = addProbe (panel, R"(<x MapName="Gain"/>)");
    auto* second = addProbe (panel, R"(<x MapName="GAIN"/>)");
    auto* bass = addProbe (panel, R"(<x MapName="Bass"/>)");
    // A child that is no jControl: the list must ignore it, and removing controls must leave it in
    // place.
    auto* button = new juce::TextButton ("plain");
    panel.addAndMakeVisible (button);

    // The search by name starts at the front, whereas getMappedValue starts at the back. With
    // duplicate names the two can refer to different controls.
    EXPECT_EQ (panel.findControl ("gain"), gain) << "the first of the name";
    EXPECT_EQ (panel.findControl ("Treble"), nullptr);

    panel.reloadControls ("gAiN");
    EXPECT_EQ (gain->reloads, 1);
    EXPECT_EQ (second->reloads, 1);
    EXPECT_EQ (bass->reloads, 0);

    // Deleted by other code: the list forgets it without touching it.
    delete bass;
    // Refreshing visits every listed control, so a stale entry for the deleted one would be
    // followed into freed memory here.
    panel.refreshControls (false);
    std::vector<jControl*> list;
    panel.getControls (list);
    EXPECT_EQ (list, (std::vector<jControl*> { gain, second }));

    // One call deletes one control, the first whose name matches regardless of case. The pointer
    // gain is invalid from here on, while second, named "GAIN", stays listed.
    panel.removeControl ("Gain");
    panel.getControls (list);
    EXPECT_EQ (list, (std::vector<jControl*> { second }));
    EXPECT_EQ (panel.getNumChildComponents(), 2) << "the control deleted, the button kept";
    panel.removeControl ("nothing");
    EXPECT_EQ (panel.getNumChildComponents(), 2);

    // A control moved to another parent leaves the list too.
    juce::Component elsewhere;
    // JUCE takes a component out of its old parent when it is added to a new one, so second is no
    // longer a child of the panel although it still exists.
    elsewhere.addChildComponent (second);
    panel.pruneControls();
    panel.getControls (list);
    EXPECT_TRUE (list.empty());
    // A juce::Component does not delete its children, so the test has to free the control that it
    // moved away.
    delete second;
}

TEST_F (PanelTest, DimmingRecoloursTheTextLabels)
{
    jControlPanel panel (nullptr, nullptr);
    auto* label = new jControlTextLabel();
    panel.applyCommonAttributes (label, element ("<jControlTextLabel/>").get());
    // Black is chosen as the start colour so that the grey set by dimming is a visible change.
    label->setTextProperties ("Volume", 12.0, juce::Colours::black, nullptr, 1.0, 1.0);
    // Text properties alone do not make a label.
    auto* button = new jControlButtonText();
    panel.applyCommonAttributes (button, element ("<jControlButtonText/>").get());
    button->setTextProperties ("Push", 12.0, juce::Colours::black, nullptr, 1.0, 1.0);

    // Dimming picks controls by their label type. The button also carries text properties, yet it
    // must keep its black text; the label changes colour but keeps its caption and height.
    panel.dimTextLabels();
    EXPECT_EQ (label->textColour, juce::Colour (0xffb7b7b7u));
    EXPECT_EQ (label->text, "Volume");
    EXPECT_FLOAT_EQ (label->textHeight, 12.0f);
    EXPECT_EQ (button->textColour, juce::Colours::black);
}

//==============================================================================
// Text properties

TEST_F (PanelTest, TextPropertiesMeasureUnlessFixed)
{
    probeLabel label;
    // After the typeface come the horizontal scale and then the overall scale. The size is
    // multiplied by the last one, 10 x 2 = 20, which is the font height checked below.
    label.setTextProperties ("Gain", 10.0, juce::Colours::white, nullptr, 1.0, 2.0);
    EXPECT_EQ (label.textChanges, 1);
    EXPECT_FLOAT_EQ (label.textFont.getHeight(), 20.0f) << "size times scale";
    // A null typeface falls back to the default font, so a plain juce::Font of height 20 gives the
    // reference width.
    const float measured = juce::Font (20.0f).getStringWidthFloat ("Gain");
    EXPECT_FLOAT_EQ (label.textWidth, measured);
    EXPECT_FLOAT_EQ (label.textHeight, 20.0f);

    // Wider horizontally: the measured width follows.
    label.setTextProperties ("Gain", 10.0, juce::Colours::white, nullptr, 1.5, 2.0);
    // The tolerance allows for small differences in the width measured from the stretched font.
    EXPECT_NEAR (label.textWidth, 1.5f * measured, 0.5f);

    // Each dimension is fixed on its own and 0 means measured. The width stays 80 however long the
    // text is, while the height still follows the font: 10 x 1 = 10.
    label.setFixedSize (80, 0);
    label.setTextProperties ("A much longer caption", 10.0, juce::Colours::white, nullptr, 1.0, 1.0);
    EXPECT_FLOAT_EQ (label.textWidth, 80.0f);
    EXPECT_FLOAT_EQ (label.textHeight, 10.0f);

    // Nonsense from a description does not collapse the glyphs.
    label.setFixedSize (0, 0);
    // A horizontal scale of -3 is replaced by 1, because a factor of zero or less would flatten or
    // mirror the text.
    label.setTextProperties ("Gain", 10.0, juce::Colours::white, nullptr, -3.0, 1.0);
    EXPECT_FLOAT_EQ (label.textFont.getHorizontalScale(), 1.0f);
}

//==============================================================================
// Helpers the readers share

TEST_F (PanelTest, PerspectiveSuffixFollowsTheHorizontalPlace)
{
    jSimpleArchiveDirectory scaled (folder.folder().getFullPathName());
    // The archive's scale raises the minimum panel width for filmstrips: 285 x 1.5 = 427.5, which
    // lies between the widths 300 and 428 in the table.
    scaled.setScale (1.5);
    jControlPanel panel (nullptr, &scaled);

    struct Case
    {
        bool perspective;
        int width, x, cx;
        bool filmstrip;
        const char* suffix;
    };
    // The place is judged by the centre, x + cx / 2, relative to the panel's width. The rows fit
    // ten equal zones lettered from J at the left to A at the right, and a centre on a border
    // belongs to the zone on its right: 100 of 1000 gives I, 800 gives B.
    const Case cases[] = {
        { true, 1000, 930, 60, true, "_A" },   // centre 960
        { true, 1000, 0, 60, true, "_J" },     // centre 30
        { true, 1000, 470, 60, true, "_E" },   // centre 500
        { true, 1000, 770, 60, false, "_B" },  // centre 800: exactly on a boundary
        { true, 1000, 100, 0, false, "_I" },
        { false, 1000, 930, 60, true, "_E" },  // no perspective
        { true, 300, 280, 20, true, "_E" },    // 300 < 285 x 1.5
        { true, 428, 400, 20, true, "_A" },    // 428 >= 427.5
        { true, 384, 380, 0, false, "_E" },    // buttons need more than 384
        { true, 385, 380, 0, false, "_A" },
    };
    for (const auto& c : cases)
    {
        panel.bPanelUsesPerspective = c.perspective;
        // The suffix depends on the panel's own current width, so the size must be set before
        // asking.
        panel.setSize (c.width, 100);
        EXPECT_EQ (panel.getPerspectiveSuffix (c.x, c.cx, c.filmstrip), c.suffix)
            << c.width << " " << c.x << " " << c.cx << " " << c.filmstrip;
    }
}

TEST_F (PanelTest, ModeTextAndEntryNames)
{
    // A missing bToggle counts as a toggle. bUseInfo3 matters when bToggle is 0, as the last two
    // rows show, and the caption "State reflection" comes before the plain "Momentary".
    const std::pair<const char*, const char*> modes[] = {
        { "<x/>", "Toggle" },
        { R"(<x cTopLabel="State reflection" bToggle="0"/>)", "State reflection" },
        { R"(<x bToggle="0"/>)", "Momentary" },
        { R"(<x bToggle="0" bUseInfo3="1"/>)", "Group button" },
        { R"(<x bToggle="1" bUseInfo3="1"/>)", "Toggle" },
    };
    for (const auto& [xml, mode] : modes)
        EXPECT_EQ (jControlPanel::getModeText (element (xml).get()), mode) << xml;

    jControlPanel panel (nullptr, nullptr);
    // A rejected name gives false and exactly one alert, which quotes the name so that the user
    // can find the entry.
    EXPECT_FALSE (panel.checkEntryName ("../x.png", "the image"));
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_TRUE (alerts.texts()[0].contains ("\"../x.png\"")) << alerts.texts()[0];
}

TEST_F (PanelTest, UnionOfVisibleChildrenRepeatsTheMargins)
{
    jControlPanel panel (nullptr, nullptr);
    auto* a = new juce::Component();
    auto* b = new juce::Component();
    auto* hidden = new juce::Component();
    panel.addAndMakeVisible (a);
    panel.addAndMakeVisible (b);
    panel.addChildComponent (hidden);
    a->setBounds (10, 20, 30, 40);
    b->setBounds (100, 5, 20, 20);
    hidden->setBounds (0, 0, 500, 500);

    // The visible children cover x from 10 to 120 and y from 5 to 60. Adding the left and top gaps
    // once more on the far side gives 130 by 65. If the hidden child counted, the size would be at
    // least 500 each way.
    panel.sizeToChildrenUnion();
    EXPECT_EQ (panel.getWidth(), 130);   // left 10 + right 120
    EXPECT_EQ (panel.getHeight(), 65);   // top 5 + bottom 60

    jControlPanel empty (nullptr, nullptr);
    // Starts at a real size so that the zero bounds below must come from the call and not from a
    // new component's initial state.
    empty.setSize (50, 50);
    empty.sizeToChildrenUnion();
    EXPECT_EQ (empty.getBounds(), juce::Rectangle<int> (0, 0, 0, 0));
}

TEST_F (PanelTest, OwnersScaleIsTheFirstPanelProperty)
{
    juce::Component owner;
    // Must come before the panel is constructed: the panel takes the owner's scale in its
    // constructor, when it has no parent to ask yet.
    setGUIScaling (&owner, 1.75);
    jControlPanel panel (&owner, nullptr);
    EXPECT_DOUBLE_EQ ((double) panel.getProperties()["GUISCALING"], 1.75) << "before joining the owner";
    jControlPanel loose (nullptr, nullptr);
    EXPECT_DOUBLE_EQ (getGUIScaling (&loose), 1.0);

    // The index path follows the hierarchy: the panel is child 1 of child 2.
    juce::Component top, a, b, c, d;
    top.addAndMakeVisible (a);
    top.addAndMakeVisible (b);
    top.addAndMakeVisible (c);
    c.addAndMakeVisible (d);
    c.addAndMakeVisible (panel);
    // Indices run from the outermost parent inwards: c is child 2 of top, and the panel is child 1
    // of c, after d. Leaving the parent clears the path.
    EXPECT_EQ (panel.indexPath, (std::vector<juce::int32> { 2, 1 }));
    c.removeChildComponent (&panel);
    EXPECT_TRUE (panel.indexPath.empty());
}

//==============================================================================
// Typefaces

TEST_F (PanelTest, TypefacesComeFromTheFirstCandidateAndAreCached)
{
    // Each file's face carries its own name, so getName tells which candidate was loaded.
    folder.write ("Fam Bold.ctf", typefaceBytes ("bold"));
    folder.write ("Fam Regular.ctf", typefaceBytes ("regular"));
    folder.write ("Fam.ctf", typefaceBytes ("plain"));
    folder.write ("Solo.ctf", typefaceBytes ("solo"));
    folder.write ("Inter Variable.ctf", typefaceBytes ("inter"));
    jSimpleArchiveDirectory fonts (folder.folder().getFullPathName());
    jControlPanel panel (nullptr, &fonts);

    struct Case
    {
        const char* name;
        bool bold;
        const char* loaded;
    };
    const Case cases[] = {
        { "Fam", true, "bold" },
        { "Fam", false, "regular" },          // " Bold.ctf" is only for bold requests
        { "Fam Regular", true, "bold" },      // the family's cache entry of that weight
        { "Solo Bold", true, "solo" },        // the family Solo: last candidate
        { "", true, "inter" },                // "Inter Bold": family Inter
    };
    for (const auto& c : cases)
    {
        // The rows share one panel and therefore one cache, so their order matters. "Fam Regular"
        // with bold set gets the bold face that the first row cached, even though a file of
        // exactly that name exists.
        auto face = panel.getTypeface (c.name, c.bold, &fonts);
        ASSERT_NE (face, nullptr) << c.name;
        EXPECT_EQ (face->getName(), c.loaded) << c.name;
    }
    // Candidates that do not exist are skipped silently; an alert is due when none of them can be
    // loaded.
    EXPECT_TRUE (alerts.texts().empty());

    // The cache answers without the archive.
    const auto first = panel.getTypeface ("fam", true, &fonts);
    // "Fam.ctf" stays in place, so a lookup that missed the cache would still succeed but return
    // the face named "plain". The checks would notice that.
    folder.file ("Fam Bold.ctf").deleteFile();
    folder.file ("Fam Regular.ctf").deleteFile();
    EXPECT_EQ (panel.getTypeface ("FAM", true, &fonts), first);
    // The weight comes from the flag and not from the word in the name: "Fam Bold" without the
    // flag gives the family's regular entry.
    EXPECT_EQ (panel.getTypeface ("Fam Bold", false, &fonts)->getName(), "regular");
}

TEST_F (PanelTest, MissingDamagedAndHostileTypefacesAreReported)
{
    juce::MemoryBlock damaged = typefaceBytes ("damaged");
    // Cutting the block in half leaves a valid beginning, so the error shows up only part of the
    // way through reading.
    damaged.setSize (damaged.getSize() / 2);
    folder.write ("Damaged.ctf", damaged);
    folder.writeText ("Junk.ctf", "not a typeface at all");
    // A well-formed header that claims two billion glyphs.
    {
        juce::MemoryOutputStream raw;
        // The fields follow the order of JUCE's serialised typeface: name, bold, italic, ascent,
        // default character and glyph count. No glyph data follows, so a loader must not trust the
        // count for its loops or memory.
        raw.writeString ("huge");
        raw.writeBool (false);
        raw.writeBool (false);
        raw.writeFloat (0.8f);
        raw.writeShort ('A');
        raw.writeInt (2000000000);
        juce::MemoryOutputStream packed;
        {
            // The compressor writes its last bytes when it is destroyed. The inner block ends its
            // life before packed is read; without it the file would be incomplete.
            juce::GZIPCompressorOutputStream zip (packed);
            zip.write (raw.getData(), raw.getDataSize());
        }
        folder.write ("Huge.ctf", packed.getMemoryBlock());
    }
    jSimpleArchiveDirectory fonts (folder.folder().getFullPathName());
    jControlPanel panel (nullptr, &fonts);

    for (const char* name : { "Nowhere", "Damaged", "Junk", "Huge" })
    {
        // Cleared for every name, so the counts of one and two alerts below belong to this name
        // alone.
        alerts.clear();
        EXPECT_EQ (panel.getTypeface (name, false, &fonts), nullptr) << name;
        EXPECT_EQ (alerts.texts(), (std::vector<juce::String> { "Could not load typeface " + juce::String (name) }));
        // No cache entry: asking again reports again.
        EXPECT_EQ (panel.getTypeface (name, false, &fonts), nullptr);
        EXPECT_EQ (alerts.texts().size(), 2u);
    }

    alerts.clear();
    // This is a readable typeface just above the inner folder, so the null result must come from
    // the path check and not from a missing or damaged file.
    folder.write ("outside.ctf", typefaceBytes ("outside"));
    jSimpleArchiveDirectory inner (folder.file ("inner").getFullPathName());
    folder.file ("inner").createDirectory();
    EXPECT_EQ (panel.getTypeface ("../outside", false, &inner), nullptr);
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_TRUE (alerts.texts()[0].contains ("outside its archive folder")) << alerts.texts()[0];
    EXPECT_EQ (panel.getTypeface ("Fam", false, nullptr), nullptr) << "no archive";
}

//==============================================================================
// Notifications

TEST_F (PanelTest, NotifyFromAWorkerThreadQueuesForTheOwner)
{
    commandRecorder owner;
    jControlPanel panel (&owner, nullptr);

    std::thread worker ([&] { panel.notify ("Disk full"); });
    // Joining first makes the next checks definite: notify has finished, and only the message
    // loop, which has not run yet, holds back the delivery.
    worker.join();
    EXPECT_TRUE (owner.commands.empty()) << "posted, not delivered in place";
    EXPECT_EQ (qv::pendingNotificationCount(), 1);
    EXPECT_FALSE (isAnyDialogOpen());

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! owner.commands.empty(); }, 2000));
    EXPECT_EQ (owner.commands, (std::vector<int> { 998 }));
    // The command carries just an id, and the text waits in the queue. Taking it out here empties
    // the queue again.
    EXPECT_EQ (qv::takeNotification(), "Disk full");
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (PanelTest, NotifyShowsADialogOverTheOwnerOrAnAlert)
{
    juce::Component owner;
    owner.setSize (400, 300);
    qvtest::TestWindow window (owner);
    jControlPanel panel (&owner, nullptr);

    // The number of open dialogs is global, so the checks compare with this starting value instead
    // of assuming zero.
    const int before = getOpenDialogCount();
    panel.notify ("Something happened");
    EXPECT_EQ (getOpenDialogCount(), before + 1);
    mindlessMessageDialog* dialog = nullptr;
    // The function calls itself to reach dialogs nested at any depth. That needs a named
    // std::function captured by reference, since a plain lambda stored in auto cannot refer to
    // itself.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (auto* d = dynamic_cast<mindlessMessageDialog*> (child))
                dialog = d;
            find (*child);
        }
    };
    find (owner);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getMessage(), "Something happened");
    EXPECT_EQ (dialog->getTitleBar()->getTitle(), "Notification message");
    dialog->close ("Done");
    // Closing completes through the message loop, so the count is awaited. The dialog pointer must
    // not be used after this point.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return getOpenDialogCount() == before; }, 2000));

    jControlPanel alone (nullptr, nullptr);
    alone.notify ("No owner");
    // With no owner to carry a dialog, the text goes straight to an alert. Neither call on the
    // message thread leaves an entry in the queue.
    EXPECT_EQ (alerts.texts(), (std::vector<juce::String> { "No owner" }));
    EXPECT_EQ (qv::pendingNotificationCount(), 0);
}
} // namespace
} // namespace panel_tests
