/*
 * Runs a three-page profiler wizard over the editor. Installing it registers a host that shows and
 * closes pages, and a factory that builds a page from its name; a page moves on by closing with
 * the name of the next one. Pages pass nothing to each other directly but read and write the
 * circuit, which they must fetch through getCircuit() because it becomes null once the page is
 * detached. The analyze page is driven both by a timer that polls the circuit and by command
 * messages that bring progress and the end of the run. The message page at the end is a plain
 * dialog with up to three buttons.
 */
#include "gui/editor/profilerwizard.h"

#include "circuits/framework/circuit.h"
#include "circuits/framework/showalert.h"
#include "gui/controls/panel/jcontrolanywhere.h"
#include "gui/editor/enginegui.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <cmath>

namespace
{
constexpr int pageWidth = 730;
constexpr int pageHeight = 400;
constexpr float labelPoints = 15.0f;
constexpr float headerPoints = 12.0f;
constexpr float dimmedAlpha = 0.33f;
constexpr int progressTimerMs = 100;
const juce::Colour pillColour (0xff0e6297u);
const juce::Colour frameColour (0xbeffffffu);
const juce::Colour barColour (0x665577ffu);
// The look-and-feel's combo-box text colour, which the progress uses.
constexpr int comboTextColourId = 0x1000a00;

// Key of the shared setting behind the "Demo" toggle: the analyze page reads it when built and
// writes it on every click of the toggle.
constexpr const char* demoSetting = "TG_demo";
// Name of the pending message that marks the analysis as complete and thereby unlocks
// "FINALIZE...".
constexpr const char* finishedMessage = "vexilprofiler_demo_software";

// CHARACTER -> POSITION: clean 1, crunch 2, heavy 3, bass 0, British 4, hot 5.
constexpr int positionOfCharacter[6] = { 1, 2, 3, 0, 4, 5 };
// Exact inverse of positionOfCharacter, so the two tables must change together. Character 3 gives
// position 0 in the first, and position 0 gives character 3 here.
constexpr int characterOfPosition[6] = { 3, 0, 1, 2, 4, 5 };

// Returns -1 when the circuit has no such property. Zero could not serve for that, since it is a
// real character (clean).
int characterOf (II_circuit& circuit)
{
    const auto v = circuit.getModuleProperty ("CHARACTER");
    return v.isVoid() ? -1 : static_cast<int> (v);
}

juce::Font labelFont (float points, bool bold)
{
    return juce::Font (points, bold ? juce::Font::bold : juce::Font::plain);
}

//==============================================================================
// Shows and closes the pages over the editor for circuitwizardcallback.
class profilerWizardHost final : public qv::WizardHost
{
public:
    // Prefers the editor itself, then an editor further up the parent chain, so that a page covers
    // the whole editor even when the request names one of its inner components. Without an editor
    // the requested component is used as it is.
    juce::Component* pageParentFor (juce::Component& requested) override
    {
        if (auto* editor = dynamic_cast<jEngineGUI*> (&requested))
            return editor;
        if (auto* editor = requested.findParentComponentOfClass<jEngineGUI>())
            return editor;
        return &requested;
    }

    // Bars are hidden before the page becomes visible, so they do not show for a moment. A page
    // that is not a dialog is simply shown.
    void showPage (juce::Component& page) override
    {
        if (auto* dialog = dynamic_cast<jpseudomodaldialog*> (&page))
            dialog->setBarsHidden (true, true);
        page.setVisible (true);
    }

    juce::Component* showMessagePage (juce::Component& parent, genericlistener& listener, const juce::String& title,
                                      const juce::StringArray& buttonTexts) override
    {
        return new circuitwizardmessagepage (&parent, &listener, title, buttonTexts);
    }

    // The page lets go of the circuit first, because the dialog may exist for a while after
    // close() and must not reach the circuit in that time.
    void closePage (juce::Component& page) override
    {
        if (auto* wizardPage = dynamic_cast<wizardComponentAdvanced*> (&page))
            wizardPage->detachCircuit();
        // An empty close message tells nobody; the dialog deletes itself.
        if (auto* dialog = dynamic_cast<jpseudomodaldialog*> (&page))
            dialog->close ({});
    }
};
} // namespace

// Any character outside 0 to 5, including the -1 of a missing property, falls back to position 0,
// which is the bass position.
int qv::positionForCharacter (int character) noexcept
{
    return character >= 0 && character < 6 ? positionOfCharacter[character] : 0;
}

// Unlike the opposite conversion this reports a bad position as -1, so that the caller can skip
// writing it instead of storing a wrong type.
int qv::characterForPosition (int position) noexcept
{
    return position >= 0 && position < 6 ? characterOfPosition[position] : -1;
}

void qv::installProfilerWizard()
{
    // The host is static because setWizardHost is given its address, which has to stay valid after
    // this function returns. The flag makes later calls do nothing.
    static profilerWizardHost host;
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    setWizardHost (&host);
    // The names compared here are the ones the pages pass to closeTo(). A name that matches none
    // of them, such as "done", yields null and no page.
    registerWizardPages (profilerWizardName, [] (const juce::String& page, II_circuit& circuit,
                                                 genericlistener* listener) -> juce::Component* {
        if (page == "start")
            return new wizard_vexilprofiler_v3_start (&circuit, listener);
        if (page == "analyze")
            return new wizard_vexilprofiler_v3_analyze (&circuit, listener);
        if (page == "finalize")
            return new wizard_vexilprofiler_v3_finalize (&circuit, listener);
        return nullptr;
    });
}

//==============================================================================
namespace
{
// Over the open wizard's parent (the editor), else over what the circuit
// names.
juce::Component* pageParentOf (II_circuit* c)
{
    // A circuit that is no wizard, or a wizard without a parent yet, falls through to the
    // circuit's own editor component; a null circuit gives a null parent.
    if (auto* w = dynamic_cast<circuitwizardcallback*> (c))
        if (auto* p = w->getWizardParent())
            return p;
    return c != nullptr ? c->getEditorComponent() : nullptr;
}
} // namespace

// The parent and the archive are worked out from the circuit before the base class is built, so
// both expressions have to cope with a null circuit. Title and buttons stay empty because the
// pages draw and add their own.
wizardComponentAdvanced::wizardComponentAdvanced (II_circuit* c, genericlistener* l)
    : jpseudomodaldialog (pageParentOf (c), l, c != nullptr ? c->getArchive() : nullptr, {}, {}, {}, {}, {}, {}, {}, 1),
      circuit (c)
{
    if (auto* w = dynamic_cast<circuitwizardcallback*> (c))
    {
        wizard = w;
        // Remembers that the circuit was a wizard when the page was made. Without this flag a null
        // wizard reference could mean either a circuit that was never a wizard or one that has
        // since been deleted.
        heldByWizard = true;
    }
}

wizardComponentAdvanced::~wizardComponentAdvanced() = default;

// Every use of the circuit goes through here. For a wizard circuit the raw pointer is returned
// only while the wizard reference is still set; for another kind of circuit it is returned until
// detachCircuit() clears it.
II_circuit* wizardComponentAdvanced::getCircuit() const
{
    if (heldByWizard && wizard.get() == nullptr)
        return nullptr;
    return circuit;
}

void wizardComponentAdvanced::detachCircuit()
{
    circuit = nullptr;
}

// Leaves the page by sending the next page's name as the value of a "jControl" message. The pages
// here pass "start", "analyze", "finalize" or "done", the last of which names no registered page.
void wizardComponentAdvanced::closeTo (const juce::String& nextPage)
{
    close ("jControl", nextPage);
}

void wizardComponentAdvanced::afterClose (const juce::String&, const juce::var&, const juce::var&, const juce::var&)
{
    // The next page exists now; this one only waits for its deletion.
    detachCircuit();
}

// Makes a label that lives on as a child of the page. With defaultTextColour the label keeps the
// look-and-feel's text colour; otherwise it is white, for use on the dark page. The background is
// transparent, which lets the analyze page paint its progress beneath an empty label.
juce::Label& wizardComponentAdvanced::addLabel (const juce::String& text, juce::Rectangle<int> bounds,
                                                juce::Justification justification, bool bold, bool defaultTextColour)
{
    auto* label = new juce::Label ({}, text);
    label->setFont (labelFont (labelPoints, bold));
    label->setJustificationType (justification);
    label->setEditable (false, false, false);
    if (! defaultTextColour)
        label->setColour (juce::Label::textColourId, juce::Colours::white);
    label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setBounds (bounds);
    addAndMakeVisible (label);
    return *label;
}

// The button is returned without a listener, so the calling page has to register itself or clicks
// go nowhere.
juce::TextButton& wizardComponentAdvanced::addButton (const juce::String& text, juce::Rectangle<int> bounds)
{
    auto* button = new juce::TextButton (text);
    button->setBounds (bounds);
    addAndMakeVisible (button);
    return *button;
}

void wizardComponentAdvanced::fitPage (int width, int height)
{
    setSize (width, height);
    fitToChildren (false, false);
}

//==============================================================================
wizard_vexilprofiler_v3_header::wizard_vexilprofiler_v3_header (jSimpleArchive* archive)
{
    // It lies under the page's widgets and takes no clicks from them.
    setInterceptsMouseClicks (false, false);
    const char* const texts[3] = { "TARGET TYPE", "ANALYZE", "FINALIZE" };
    for (int i = 0; i < 3; ++i)
    {
        auto& l = labels[i];
        l.setText (texts[i], juce::dontSendNotification);
        l.setFont (labelFont (headerPoints, false));
        l.setJustificationType (juce::Justification::centred);
        l.setColour (juce::Label::textColourId, juce::Colours::white);
        l.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (l);
    }
    // Without an archive the logo stays an invalid image, which paint() checks before drawing.
    if (archive != nullptr)
        logo = archive->getImage (logoEntry);
    // Changing the size calls resized(), which places the labels; they therefore have to be set up
    // before this line.
    setSize (pageWidth, pageHeight);
}

wizard_vexilprofiler_v3_header::~wizard_vexilprofiler_v3_header() = default;

void wizard_vexilprofiler_v3_header::resized()
{
    labels[0].setBounds (372, 16, 88, 24);
    labels[1].setBounds (500, 15, 88, 24);
    labels[2].setBounds (622, 15, 88, 24);
}

void wizard_vexilprofiler_v3_header::setStep (int newStep)
{
    // Labels of steps still ahead are dimmed. With step 1, "TARGET TYPE" and "ANALYZE" stay at
    // full strength and "FINALIZE" drops to 0.33 of its alpha. A step outside 0 to 2 dims nothing.
    step = newStep;
    for (int i = 0; i < 3; ++i)
        labels[i].setColour (juce::Label::textColourId,
                             juce::Colours::white.withMultipliedAlpha (step >= 0 && step < 3 && i > step ? dimmedAlpha : 1.0f));
    repaint();
}

// All coordinates are fixed for a page of 730 by 400 and match the label bounds in resized(), so
// moving a pill means moving its label too.
void wizard_vexilprofiler_v3_header::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.fillRect (0, 4, 730, 44);
    g.setColour (juce::Colours::white);
    g.fillRect (465, 26, 26, 1);
    g.fillRect (593, 26, 26, 1);

    g.setColour (frameColour);
    g.drawRoundedRectangle (juce::Rectangle<float> (8.0f, 61.0f, 353.0f, 282.0f), 3.0f, 1.0f);
    g.drawRoundedRectangle (juce::Rectangle<float> (369.0f, 61.0f, 353.0f, 282.0f), 3.0f, 1.0f);

    // The image is stretched to this rectangle. It starts at -40, so its leftmost 40 pixels fall
    // outside the component and are cut off.
    if (logo.isValid())
        g.drawImage (logo, juce::Rectangle<float> (-40.0f, 5.0f, 301.0f, 44.0f));

    // Steps already passed get the dimmed fill and the current one the full colour, while a step
    // ahead has just its outline. At step 2 the pills at 365 and 492 are dimmed and the one at 620
    // is full.
    const auto dim = pillColour.withMultipliedAlpha (dimmedAlpha);
    const auto pill = [] (int i) { return juce::Rectangle<float> (i == 0 ? 365.0f : i == 1 ? 492.0f : 620.0f, 12.0f, 100.0f, 29.0f); };
    const auto fill = [&] (int i, juce::Colour c) {
        g.setColour (c);
        g.fillRoundedRectangle (pill (i), 3.0f);
    };
    const auto outline = [&] (int i) {
        g.setColour (juce::Colours::white);
        g.drawRoundedRectangle (pill (i), 3.0f, 1.0f);
    };
    // Fills and outlines alternate, so the current pill's outline lands on top of its fill. A
    // passed step's fill comes after its outline, which still shows through because the fill is
    // translucent.
    if (step == 0)
        fill (0, pillColour);
    outline (0);
    if (step == 1)
    {
        fill (0, dim);
        fill (1, pillColour);
    }
    outline (1);
    if (step == 2)
    {
        fill (0, dim);
        fill (1, dim);
        fill (2, pillColour);
    }
    outline (2);
}

//==============================================================================
const char* const wizard_vexilprofiler_v3_start::explanation =
    "Tonegraft has 6 channels based on amp type and distortion level: Bass, Clean, Crunch, Heavy, British and Hot, "
    "each with a unique character. Before analyzing any content, you need to select your target channel type. The "
    "level of distortion in the target sound should be the leading factor in this choice.";

// The MapName here is the key that say() and broadcastValue() use. The range 0 to 5 and the order
// of the tooltip lines follow the positions in the conversion tables, starting with bass at 0.
const char* const wizard_vexilprofiler_v3_start::selectorXml =
    "<jControlFilmstrip x=\"218\" y=\"39\" MapName=\"POSITION\" bToggle=\"1\" bFader=\"0\" iMomentaryButtonValue=\"1\""
    " iMin=\"0\" iMax=\"5\" fTipMin=\"0\" fTipMax=\"0\" filmstrip_p=\"2870 2larger wider brighter\" bgscale=\"100\""
    " colLabel=\"BCffffff\" fLabelSize=\"11\" fLabelSizeHorizScale=\"1\" typeface=\"\" tipformat=\"\" fAmount=\"1\""
    " fAmount2=\"1\" tipformat_integer=\"Bass amp (No distortion)&#10;Clean (Almost no distortion)&#10;Crunch&#10;"
    "Heavy&#10;British&#10;Hot\" bCentreText=\"0\" bGlassyHighlight=\"204\" bUseInfo1=\"1\" bUseInfo2=\"1\""
    " bUseInfo3=\"0\" bUseInfo4=\"0\" iCondition1=\"0\" bForceSiblingRefresh=\"0\" fHoverEmphasis=\"0.2\""
    " fMovedOnScreenCoeff=\"0.5\"/>";

wizard_vexilprofiler_v3_start::wizard_vexilprofiler_v3_start (II_circuit* c, genericlistener* l)
    : wizardComponentAdvanced (c, l)
{
    // The header is added before the other children, so that they are drawn above it.
    header = std::make_unique<wizard_vexilprofiler_v3_header> (getArchive());
    header->setBounds (0, 0, pageWidth, pageHeight);
    header->setStep (0);
    addAndMakeVisible (*header);

    // The text needs a little more height than the original frame gave it
    // now that it names all six channels.
    addLabel (explanation, { 24, 102, 320, 150 }, juce::Justification::centredLeft, false);
    cancel = &addButton ("Cancel", { 407, 352, 150, 24 });
    proceed = &addButton ("Continue...", { 567, 352, 150, 24 });
    cancel->addListener (this);
    proceed->addListener (this);

    selector = std::make_unique<jControlAnywhere> (this, getArchive());
    // Routes the selector's values to this page's say(), which is what writes them to the circuit.
    selector->ownerListener = this;
    selector->showSingleControl (selectorXml);
    selector->setBounds (504, 152, 100, 100);
    addAndMakeVisible (*selector);

    addLabel ("BASS", { 464, 216, 55, 24 }, juce::Justification::centredRight, false);
    addLabel ("CLEAN", { 464, 168, 55, 24 }, juce::Justification::centredRight, false);
    addLabel ("CRUNCH", { 488, 128, 55, 24 }, juce::Justification::centredLeft, false);
    addLabel ("HEAVY", { 568, 128, 55, 24 }, juce::Justification::centredLeft, false);
    addLabel ("AMP TARGET TYPE", { 24, 72, 150, 24 }, juce::Justification::centredLeft, true);
    addLabel ("BRITISH", { 592, 168, 55, 24 }, juce::Justification::centredLeft, false);
    addLabel ("HOT", { 592, 216, 55, 24 }, juce::Justification::centredLeft, false);

    fitPage (pageWidth, pageHeight);

    // Shows the stored type once the selector exists. A circuit without the property yields -1 and
    // therefore shows "BASS" (position 0); a stored 4 shows "BRITISH" (position 4).
    if (auto* circuit = getCircuit())
        selector->broadcastValue ("POSITION", qv::positionForCharacter (characterOf (*circuit)));
}

wizard_vexilprofiler_v3_start::~wizard_vexilprofiler_v3_start()
{
    // The selector is destroyed after this body, so it is first cut off from the page, whose say()
    // must no longer be called by then.
    if (selector != nullptr)
        selector->ownerListener = nullptr;
}

void wizard_vexilprofiler_v3_start::say (const juce::String&, const juce::var& value1, const juce::var& value2,
                                         const juce::var&)
{
    // The message name is not looked at; the parameter name alone decides.
    if (value1.toString() != "POSITION")
        return;
    auto* circuit = getCircuit();
    if (circuit == nullptr)
        return;
    // The control's value is read as a double and rounded to the nearest position, so 1.0 becomes
    // position 1 and then character 0 (clean). A value outside the range gives -1 and leaves the
    // circuit as it was.
    const int character = qv::characterForPosition (juce::roundToInt (static_cast<double> (value2)));
    if (character >= 0)
        circuit->setModuleProperty ("CHARACTER", character, 0, true);
}

void wizard_vexilprofiler_v3_start::buttonClicked (juce::Button* button)
{
    if (button == cancel)
    {
        // Cancel does not restore the former type: whatever say() has already written stays in the
        // circuit.
        closeTo ("done");
    }
    else if (button == proceed)
    {
        // Stores the type shown even when the selector was never moved.
        selector->sendAllValues();
        // Comes after the values are sent, because the analyze page reads the stored type while it
        // is being built to choose between the "GUITAR" and "BASS" buttons.
        closeTo ("analyze");
    }
}

//==============================================================================
const char* const wizard_vexilprofiler_v3_analyze::explanation =
    "Tonegraft will need a recorded clip of the amp you wish to clone.\n\nLive amps benefit from Tonegrafts "
    "generated test tone. Load it into your favourite DAW. Route the test tone to output of the DAW, and plug it "
    "into the target amp. At the same time, record the output of the amp with a Mic. \nThe recorded clip can then "
    "be loaded into the next step, \"LOAD CLIP\".";

const char* const wizard_vexilprofiler_v3_analyze::clipNotice =
    "At which time the recorded amp clip is available, you may continue with \"LOAD CLIP\".\nIf you need to close "
    "this wizard, please return here at a later time.";

// The MapName is the key under which timerCallback() sends the curve. This graph has no owner
// listener, as it only displays.
const char* const wizard_vexilprofiler_v3_analyze::graphXml =
    "<jGraph x=\"129\" y=\"253\" cx=\"320\" cy=\"152\" MapName=\"RESPONSE\" bToggle=\"1\" bFader=\"0\""
    " iMomentaryButtonValue=\"1\" fMin=\"0\" fMax=\"1\" fLog=\"0\" bFloatTooltipIsLog=\"1\" fTipMin=\"0\""
    " fTipMax=\"0\" bg=\"standard\" bgscale=\"100\" colLabel=\"bc0d0a1e\" fLabelSize=\"11\""
    " fLabelSizeHorizScale=\"1\" typeface=\"\" fAmount=\"1\" fAmount2=\"1\" tipformat=\"\" tipformat_integer=\"\""
    " bCentreText=\"0\" bGlassyHighlight=\"204\" bUseInfo1=\"1\" bUseInfo2=\"1\" bUseInfo3=\"0\" bUseInfo4=\"0\""
    " iCondition1=\"0\" bForceSiblingRefresh=\"0\"/>";

wizard_vexilprofiler_v3_analyze::wizard_vexilprofiler_v3_analyze (II_circuit* c, genericlistener* l)
    : wizardComponentAdvanced (c, l)
{
    header = std::make_unique<wizard_vexilprofiler_v3_header> (getArchive());
    header->setBounds (0, 0, pageWidth, pageHeight);
    header->setStep (1);
    addAndMakeVisible (*header);

    addLabel (explanation, { 24, 102, 320, 186 }, juce::Justification::topLeft, false);
    cancel = &addButton ("CANCEL", { 288, 352, 150, 24 });
    loadClip = &addButton ("LOAD CLIP", { 472, 308, 150, 24 });
    guitar = &addButton ("GUITAR", { 64, 304, 104, 24 });
    back = &addButton ("BACK", { 104, 352, 150, 24 });

    graph = std::make_unique<jControlAnywhere> (this, getArchive());
    graph->showSingleControl (graphXml);
    graph->setBounds (384, 104, 320, 152);
    addAndMakeVisible (*graph);

    finalize = &addButton ("FINALIZE...", { 472, 352, 150, 24 });
    // Stays disabled until the finished message has arrived; updateButtons() then enables it.
    finalize->setEnabled (false);
    // paint() draws the progress title and bar in this rectangle. The label added over it is empty
    // and transparent, so it does not hide them.
    statusArea = { 384, 262, 320, 40 };
    addLabel ({}, statusArea, juce::Justification::centredLeft, false, true);
    addLabel ("DOWNLOAD TEST TONE CLIP:", { 80, 280, 215, 24 }, juce::Justification::centredLeft, false);
    bass = &addButton ("BASS", { 188, 304, 104, 24 });
    addLabel ("LOAD TARGET CLIP", { 376, 72, 150, 24 }, juce::Justification::centredLeft, true);
    addLabel ("CREATE TARGET TEST CLIP", { 24, 72, 200, 24 }, juce::Justification::centredLeft, true);

    demo = new juce::ToggleButton ("Demo");
    demo->setTooltip ("Play a demonstration of the result when done.");
    demo->setBounds (636, 308, 72, 24);
    addAndMakeVisible (demo);

    for (auto* b : { cancel, loadClip, guitar, back, finalize, bass })
        b->addListener (this);
    demo->addListener (this);

    fitPage (pageWidth, pageHeight);

    // Besides refreshing the graph, the timer is how the page notices that a run has started or
    // stopped.
    startTimer (progressTimerMs);
    // From here on the circuit has this page to send its progress and messages to; they arrive in
    // handleCommandMessage().
    if (auto* circuit = getCircuit())
        circuit->attachedPanel = this;
    // Must follow the creation of all the buttons, since it uses their pointers without checking
    // them.
    updateButtons();
    // The demo is on unless the setting says otherwise. Setting the toggle without notification
    // avoids writing the same value straight back.
    demo->setToggleState (readSharedSettingBool (demoSetting, true), juce::dontSendNotification);
}

wizard_vexilprofiler_v3_analyze::~wizard_vexilprofiler_v3_analyze()
{
    stopTimer();
}

// The circuit has to be reached before the base class forgets it, so the base call comes last. The
// panel is cleared only if it is still this page, because another page may have attached itself in
// the meantime and must keep its place.
void wizard_vexilprofiler_v3_analyze::detachCircuit()
{
    stopTimer();
    // The circuit reports through its module again from now on.
    if (auto* circuit = getCircuit(); circuit != nullptr && circuit->attachedPanel.getComponent() == this)
        circuit->attachedPanel = nullptr;
    wizardComponentAdvanced::detachCircuit();
}

// Finds a button by its exact text, including case. Text that matches no button returns the cancel
// button, so the result is always a valid reference.
juce::TextButton& wizard_vexilprofiler_v3_analyze::getButton (const juce::String& text)
{
    for (auto* b : { cancel, loadClip, guitar, back, finalize, bass })
        if (b->getButtonText() == text)
            return *b;
    return *cancel;
}

void wizard_vexilprofiler_v3_analyze::updateButtons()
{
    // A finished page counts as idle even if busy was never reset. Only one test tone button is
    // offered at a time: character 3 (bass) enables "BASS", and any other value, including -1 for
    // a missing circuit or property, enables "GUITAR".
    const bool idle = done || ! busy;
    auto* circuit = getCircuit();
    const int character = circuit != nullptr ? characterOf (*circuit) : -1;
    cancel->setEnabled (idle);
    loadClip->setEnabled (idle);
    back->setEnabled (idle);
    guitar->setEnabled (idle && character != 3);
    bass->setEnabled (idle && character == 3);
    finalize->setEnabled (done);
}

// Leaving the page and switching the demo are handled before the circuit is looked up, so they
// work even when it is gone. The remaining buttons need it.
void wizard_vexilprofiler_v3_analyze::buttonClicked (juce::Button* button)
{
    if (button == cancel)
    {
        closeTo ("done");
        return;
    }
    if (button == back)
    {
        closeTo ("start");
        return;
    }
    if (button == finalize)
    {
        closeTo ("finalize");
        return;
    }
    if (button == demo)
    {
        writeSharedSettingBool (demoSetting, demo->getToggleState());
        return;
    }

    auto* circuit = getCircuit();
    if (circuit == nullptr)
        return;
    // The call below asks the user for files, and the page may be deleted before it returns. The
    // pointer turns null in that case, and it is tested before getCircuit(), which would otherwise
    // run on a deleted object.
    juce::Component::SafePointer<juce::Component> self (this);
    if (button == loadClip)
    {
        // The profiler asks for the files and starts processing; the page
        // follows its running flag (timer) whatever the call answers.
        if (circuit->setParameter ("getFilesAndProcess", 1) && self != nullptr && getCircuit() != nullptr)
        {
            // Locks the buttons at once instead of up to 100 ms later at the next tick. If the
            // running flag is not set by then, the timer unlocks them again.
            busy = true;
            updateButtons();
        }
    }
    else if (button == guitar || button == bass)
    {
        // The notice is shown after the call for the test tone has returned, and it appears
        // whatever that call answered.
        circuit->setParameter (button == guitar ? "createAndSaveLiveWavefileGuitar" : "createAndSaveLiveWavefileBass", 1);
        showAlert (clipNotice);
    }
}

void wizard_vexilprofiler_v3_analyze::timerCallback()
{
    auto* circuit = getCircuit();
    // With the circuit gone there is nothing left to poll, so the timer ends itself.
    if (circuit == nullptr)
    {
        stopTimer();
        return;
    }

    // The profiler publishes whether its sequence runs: the page is busy
    // while it does and idle again when a run ends before its result.
    const bool running = static_cast<int> (circuit->getStoredValue (runningFlag)) == 1;
    // The buttons are updated only when the state changes, not on each tick. A run that stops
    // before the finished message clears busy, so that another clip can be loaded; once done is
    // set, busy no longer matters for the buttons.
    if (running && ! busy)
    {
        busy = true;
        updateButtons();
    }
    else if (! running && busy && ! done)
    {
        busy = false;
        updateButtons();
    }

    if (busy || done)
    {
        // The curve is fetched anew on each tick, also after the end, so the graph keeps showing
        // the result. Before the first run nothing is sent to it.
        graph->broadcastValue ("RESPONSE", circuit->getStoredValue ("FETCH_TARGET"));
        repaint();
    }
}

// Receives what the circuit reports as numbered commands; the command is just a signal, and the
// data is then fetched from the circuit. Without a circuit, and for numbers not handled here, the
// base class takes over.
void wizard_vexilprofiler_v3_analyze::handleCommandMessage (int command)
{
    auto* circuit = getCircuit();
    if (circuit == nullptr)
    {
        jpseudomodaldialog::handleCommandMessage (command);
        return;
    }

    switch (command)
    {
        case qv::kPanelProgressBegun:
            progressTitle.clear();
            progressUnit.clear();
            // A value below the start of the range gives an empty bar and no text until the first
            // real value comes in.
            progressValue = -1.0;
            progressFrom = 0.0;
            progressTo = 1.0;
            break;
        case qv::kPanelProgressValue:
        {
            juce::String header, detail;
            double first = 0.0, second = 0.0, value = 0.0;
            // The two numbers between the texts and the value are the ends of the range, start
            // first.
            circuit->getPendingProgress (header, detail, first, second, value);
            progressTitle = header;
            progressUnit = detail;
            progressValue = value;
            progressFrom = first;
            progressTo = second;
            repaint();
            break;
        }
        case qv::kPanelMessage:
        {
            juce::String name, value;
            // False means that no message was waiting; the progress display is reset all the same.
            if (circuit->takePendingMessage (name, value))
            {
                // Handing the message to the circuit can lead to this page being deleted. The name
                // and value are locals and survive that, but the members must not be touched
                // afterwards, hence the early return.
                juce::Component::SafePointer<juce::Component> self (this);
                circuit->setParameter (name, value);
                if (self == nullptr)
                    return;
                // The message is passed on before it is examined here, so the circuit has already
                // dealt with it when the page unlocks "FINALIZE...".
                if (name == finishedMessage)
                {
                    done = true;
                    updateButtons();
                }
            }
            progressTitle.clear();
            // Going back to the start of the range empties the bar and, with a start of 0, removes
            // the text.
            progressValue = progressFrom;
            repaint();
            break;
        }
        default:
            jpseudomodaldialog::handleCommandMessage (command);
            break;
    }
}

juce::String wizard_vexilprofiler_v3_analyze::progressText() const
{
    // Read as a percentage whatever range the circuit set.
    const double from = 0.0, to = 100.0;
    // Written as a negated comparison so that a value that is not a number also ends here with an
    // empty text.
    if (! (progressValue > from))
        return {};
    // The percentage is cut, not rounded: 42.7 with the unit "%" gives "42%", and 130 is held at
    // "100%". With another unit the value itself is shown with one decimal, so 12.34 and "s" give
    // "12.3 s".
    const double f = juce::jlimit (0.0, 1.0, (progressValue - from) / (to - from));
    if (progressUnit == "%")
        return juce::String (juce::jlimit (0, 100, static_cast<int> (f * 100.0))) + "%";
    return juce::String (progressValue, 1) + " " + progressUnit;
}

void wizard_vexilprofiler_v3_analyze::paint (juce::Graphics& g)
{
    // Sets the range to 0 to 100 on every repaint, so the bar uses the same scale as
    // progressText() and the division below has a divisor of 100.
    progressFrom = 0.0;
    progressTo = 100.0;
    const auto area = statusArea;
    g.setColour (getLookAndFeel().findColour (comboTextColourId));
    g.setFont (labelFont (labelPoints, false));

    // Without a title the bar is centred in the area: 262 + 20 - 10 puts its top at 272. With a
    // title it moves to 282, and its height of 20 then ends exactly at the bottom of the area.
    int barY = area.getY() + area.getHeight() / 2 - 10;
    if (progressTitle.isNotEmpty())
    {
        // There is room for one line above the bar, so the rest of a longer title is dropped.
        const auto firstLine = progressTitle.upToFirstOccurrenceOf ("\n", false, false);
        g.drawFittedText (firstLine, area.getX(), area.getY(), area.getWidth(), area.getHeight() - 6,
                          juce::Justification::centredTop, 1);
        barY = area.getY() + 20;
    }

    // The limits keep the bar inside its frame. The initial -1 becomes 0, and a value of 25 fills
    // 80 of the 320 pixels.
    const double f = juce::jlimit (0.0, 1.0, (progressValue - progressFrom) / (progressTo - progressFrom));
    const juce::Rectangle<int> bar (area.getX(), barY, area.getWidth(), 20);
    // A faint track goes down first, then the filled part, and the black frame last so that
    // neither covers it.
    g.setColour (barColour.withMultipliedAlpha (0.125f));
    g.fillRect (bar);
    g.setColour (barColour);
    g.fillRect (area.getX(), barY, juce::jmax (0, static_cast<int> (area.getWidth() * f)), 20);
    g.setColour (juce::Colours::black);
    g.drawRect (bar, 1);

    const auto text = progressText();
    if (text.isNotEmpty())
    {
        g.setColour (getLookAndFeel().findColour (comboTextColourId));
        g.drawFittedText (text, bar, juce::Justification::centred, 1);
    }
}

//==============================================================================
const char* const wizard_vexilprofiler_v3_finalize::explanation =
    "Now, name your new Vexil amp clone and save it. If you like, you can also skin your new amp clone with your own "
    "graphic. Once saved, you will be able to load and play your new amp clone in both this app and the Vexil Rezudo "
    "player in Quorvane. You can also tweak your amp clone with the Vexil Tonegraft standard controls and advanced "
    "EQ controls.";

wizard_vexilprofiler_v3_finalize::wizard_vexilprofiler_v3_finalize (II_circuit* c, genericlistener* l)
    : wizardComponentAdvanced (c, l)
{
    header = std::make_unique<wizard_vexilprofiler_v3_header> (getArchive());
    header->setBounds (0, 0, pageWidth, pageHeight);
    header->setStep (2);
    addAndMakeVisible (*header);

    group = std::make_unique<juce::GroupComponent> (juce::String(), "CUSTOMIZATIONS");
    group->setBounds (384, 144, 318, 128);
    addAndMakeVisible (*group);

    addLabel (explanation, { 24, 102, 320, 186 }, juce::Justification::topLeft, false);
    done = &addButton ("DONE", { 472, 296, 150, 24 });
    addLabel ("AMP CLONE NAME", { 380, 96, 123, 24 }, juce::Justification::centredLeft, false, true);
    back = &addButton ("BACK", { 128, 352, 150, 24 });
    addLabel ("Background skin:", { 394, 168, 140, 24 }, juce::Justification::centredRight, false, true);

    nameEditor = std::make_unique<juce::TextEditor>();
    nameEditor->setMultiLine (false);
    nameEditor->setReturnKeyStartsNewLine (false);
    nameEditor->setReadOnly (false);
    nameEditor->setScrollbarsShown (true);
    nameEditor->setCaretVisible (true);
    nameEditor->setPopupMenuEnabled (true);
    nameEditor->setFont (labelFont (labelPoints, false));
    // Starts with the module's present name, so pressing "DONE" without typing keeps it.
    if (auto* circuit = getCircuit())
        nameEditor->setText (circuit->getModuleProperty ("MODULE_FRIENDLY_NAME").toString(), false);
    nameEditor->setBounds (512, 96, 190, 24);
    addAndMakeVisible (*nameEditor);

    browse = &addButton ("BROWSE...", { 548, 168, 140, 24 });
    addLabel ("Text Color:", { 394, 200, 136, 24 }, juce::Justification::centredRight, false, true);

    colourEditor = std::make_unique<ColourEditorComponent>();
    // The colour always starts as black; it is not read from the circuit. As "DONE" stores
    // whatever is shown, leaving it alone stores black.
    colourEditor->setColour (juce::Colours::black);
    colourEditor->colourListener = this;
    colourEditor->setBounds (548, 200, 140, 24);
    addAndMakeVisible (*colourEditor);

    knobs = &addButton ("KNOB GRAPHICS...", { 396, 232, 140, 24 });
    // Changes the component's name, not its text, so getButton() still finds it as "KNOB
    // GRAPHICS...".
    knobs->setName ("gfx");
    knobBack = &addButton ("KNOB BACK...", { 548, 232, 140, 24 });
    addLabel ("FINALIZE", { 24, 72, 150, 24 }, juce::Justification::centredLeft, true);

    for (auto* b : { done, back, browse, knobs, knobBack })
        b->addListener (this);

    fitPage (1024, 800);
}

wizard_vexilprofiler_v3_finalize::~wizard_vexilprofiler_v3_finalize()
{
    // The colour editor is destroyed after this body, so its pointer to the page is cleared before
    // the page goes.
    if (colourEditor != nullptr)
        colourEditor->colourListener = nullptr;
}

// Falls back to the "DONE" button when no text matches, as its counterpart on the analyze page
// does with cancel.
juce::TextButton& wizard_vexilprofiler_v3_finalize::getButton (const juce::String& text)
{
    for (auto* b : { done, back, browse, knobs, knobBack })
        if (b->getButtonText() == text)
            return *b;
    return *done;
}

void wizard_vexilprofiler_v3_finalize::buttonClicked (juce::Button* button)
{
    if (button == back)
    {
        // Going back drops a typed name and a chosen colour, because both are written only by
        // "DONE". Images chosen through the other buttons were handed to the circuit at once.
        closeTo ("analyze");
        return;
    }
    auto* circuit = getCircuit();
    if (circuit == nullptr)
        return;
    if (button == done)
    {
        // Colour and name have to reach the circuit before closeTo(), since closing detaches the
        // page from it. An empty name is skipped, so the module keeps the one it had.
        circuit->setTextColour (colourEditor->getColour().getARGB());
        const auto name = nameEditor->getText();
        if (name.isNotEmpty())
            circuit->setModuleProperty ("MODULE_FRIENDLY_NAME", name, 0, true);
        closeTo ("done");
    }
    else if (button == browse)
        circuit->customizeBackgroundImage (false);
    else if (button == knobs)
        circuit->customizeKnobImages (false);
    else if (button == knobBack)
        circuit->customizeBackImage (false);
}

//==============================================================================
namespace
{
// A lone button closes the dialog with "Done" (no command of its own).
juce::String commandFor (const juce::StringArray& texts, int i)
{
    // One text gives an empty command, while { "Yes", "No" } gives the commands "Yes" and "No". An
    // index past the end yields an empty string from StringArray.
    return texts.size() == 1 ? juce::String() : texts[i];
}
} // namespace

// Up to three buttons are passed on; texts beyond the third are ignored, and missing ones arrive
// at the base class as empty strings.
circuitwizardmessagepage::circuitwizardmessagepage (juce::Component* parent, genericlistener* l,
                                                    const juce::String& title, const juce::StringArray& texts)
    : jpseudomodaldialog (parent, l, nullptr, title, texts[0], commandFor (texts, 0), texts[1], commandFor (texts, 1),
                          texts[2], commandFor (texts, 2), 1)
{
    // Placed before it is made visible, so that it does not appear elsewhere first.
    centreInParent (300, 100);
    setVisible (true);
}

circuitwizardmessagepage::~circuitwizardmessagepage() = default;
