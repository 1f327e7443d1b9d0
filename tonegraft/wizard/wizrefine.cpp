/*
 * Lets the player compare the clone with the device and tune it with eight sliders built from one
 * table. onEnter fills gain, master, chug and sag from the refine values and the four tone
 * controls from the match values, then posts a command message. handleCommandMessage reads all
 * eight sliders and sends them to the engine in one call, so it does not matter which slider
 * moved. onLeave writes the positions back to the record. Without an engine nothing is sent, and
 * without a record nothing is stored.
 */
#include "tonegraft/wizard/wizrefine.h"

#include "engine/cloninginterface.h"
#include "tonegraft/wizard/wizardframe.h"

#include <algorithm>

namespace
{
struct SliderSpec
{
    const char* title;
    const char* unit;
    int x, y;
    double minimum, maximum;
    // Handed to the slider's constructor. handleCommandMessage ignores the id it receives, so
    // these numbers need not follow the order of the table.
    int commandId;
    int refineIndex; // where the record keeps its value
};

// In build order (tgWizRefine::SliderIndex).
const SliderSpec sliderSpecs[] = {
    { "Gain", "dB", 164, 189, -15.0, 15.0, 0, clonerWizardData::refineGain },
    { "Middle", "%", 164, 264, 0.0, 100.0, 3, clonerWizardData::refineMiddle },
    { "Presence", "%", 164, 339, 0.0, 100.0, 7, clonerWizardData::refinePresence },
    { "Sag", "%", 164, 414, 0.0, 100.0, 6, clonerWizardData::refineSag },
    { "Bass", "%", 403, 189, 0.0, 100.0, 2, clonerWizardData::refineBass },
    { "Treble", "%", 403, 264, 0.0, 100.0, 4, clonerWizardData::refineTreble },
    { "Chug", "%", 403, 339, 0.0, 100.0, 5, clonerWizardData::refineChug },
    { "Master", "dB", 403, 414, -24.0, 24.0, 1, clonerWizardData::refineMaster },
};
} // namespace

//==============================================================================
void tgWizRefine::LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool,
                                                     bool)
{
    const int w = b.getWidth(), h = b.getHeight();
    const float H = (float) h;
    const bool on = b.getToggleState();
    // Left edge of the round end: a 150 by 35 switch gives 150 - 35 = 115, so the text gets x 0 to
    // 115 and the ring the last 35 pixels.
    const float end = (float) (w - std::min (w, h));

    g.setColour (juce::Colour (on ? onColour : offColour));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, H, (float) (h / 2));

    const juce::Rectangle<float> ring (end + 0.24f * H, 0.24f * H, 0.52f * H, 0.52f * H);
    g.setColour (on ? juce::Colours::black : juce::Colours::white);
    g.drawEllipse (ring, 2.0f);
    if (on)
    {
        g.fillEllipse (ring);
        const float s = 0.26f * H;
        // The tick's box is 0.26 H wide and starts 0.37 H in, which centres it on the ring: 0.37 +
        // 0.13 and 0.24 + 0.26 both make 0.5. The constants then nudge it slightly right and up.
        const float x0 = end + 0.37f * H + 0.25f, y0 = 0.37f * H - 1.7f;
        juce::Path tick;
        tick.startNewSubPath (x0, y0 + 0.6f * s);
        tick.lineTo (x0 + 0.35f * s, y0 + s);
        tick.lineTo (x0 + s, y0 + 0.3f * s);
        g.setColour (juce::Colour (onColour));
        g.strokePath (tick, juce::PathStrokeType (2.0f));
    }

    // The caption is drawn here because drawButtonText is empty; it stays left of the ring.
    g.setColour (on ? juce::Colours::black : juce::Colours::white);
    g.setFont (getWizardFont ("Roboto Bold", 13.0f));
    g.drawFittedText (b.getButtonText(), 0, 0, juce::roundToInt (end), h, juce::Justification::centred, 1, 1.0f);
}

//==============================================================================
tgWizRefine::tgWizRefine (float scale, clonerWizardData* record) : genWizardPage (scale), data (record)
{
    addAndMakeVisible (back);
    back.setBounds (40, 530, 100, 24);
    addAndMakeVisible (next);
    next.setBounds (602, 530, 100, 24);

    // The table and the sliders run in parallel, so a new slider needs the same place in
    // SliderIndex and in sliderSpecs; value() and onEnter find sliders by that index.
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto& spec = sliderSpecs[i];
        auto& slider = sliders[i];
        slider = std::make_unique<BrimwaveHorizontalSlider> (spec.title, spec.unit, spec.commandId);
        slider->setRange (spec.minimum, spec.maximum, 0.01);
        // Double-click goes back to where the wizard started, not to the
        // Match page's tone.
        const float start = data != nullptr ? data->refineValues[(size_t) spec.refineIndex] : 0.0f;
        slider->setDoubleClickReturnValue (true, (double) start);
        addAndMakeVisible (*slider);
        slider->setBounds (spec.x, spec.y, 192, 55);
    }

    for (auto* s : { &cloneSwitch, &targetSwitch })
    {
        s->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        s->setLookAndFeel (&switchLook);
        s->addListener (this);
        addAndMakeVisible (*s);
    }
    cloneSwitch.setBounds (183, 104, 150, 35);
    targetSwitch.setBounds (423, 104, 150, 35);
    back.addListener (this);
    next.addListener (this);
}

tgWizRefine::~tgWizRefine()
{
    for (auto* s : { &cloneSwitch, &targetSwitch })
    {
        s->removeListener (this);
        // The switches let go of switchLook here, so its destruction does not depend on the order
        // in which the members are declared.
        s->setLookAndFeel (nullptr);
    }
    back.removeListener (this);
    next.removeListener (this);
}

// Lights exactly one of the two switches. A TextButton does not toggle itself by default, so the
// click handler calls this to change the picture; without notification the calls do not come back
// as clicks.
void tgWizRefine::setSwitches (bool targetOn)
{
    targetSwitch.setToggleState (targetOn, juce::dontSendNotification);
    cloneSwitch.setToggleState (! targetOn, juce::dontSendNotification);
}

void tgWizRefine::onEnter()
{
    setPageImage ("wiz_refine.svg");
    setSwitches (false);
    // Mode 2 goes with the lit clone switch, as in buttonClicked, so switch and engine agree on
    // entry.
    if (auto* c = cloning())
        c->setMode (2);

    if (data != nullptr)
    {
        const auto& r = data->refineValues;
        const auto& m = data->matchValues;
        const auto set = [this] (SliderIndex i, float v) { sliders[(size_t) i]->setValue (v, juce::sendNotificationAsync); };
        set (gainSlider, r[clonerWizardData::refineGain]);
        set (masterSlider, r[clonerWizardData::refineMaster]);
        set (chugSlider, r[clonerWizardData::refineChug]);
        set (sagSlider, r[clonerWizardData::refineSag]);
        // The tone starts, each time, where the Match page left it.
        set (bassSlider, m[0]);
        set (middleSlider, m[1]);
        set (trebleSlider, m[2]);
        set (presenceSlider, m[3]);

        switch (data->cloneType)
        {
            case clonerWizardData::stackClone:
            case clonerWizardData::preClone:
                targetSwitch.setButtonText ("Target Amp");
                cloneSwitch.setButtonText ("Amp Clone");
                break;
            case clonerWizardData::stompClone:
                targetSwitch.setButtonText ("Target Pedal");
                cloneSwitch.setButtonText ("Pedal Clone");
                break;
            default: break;
        }
    }
    // The engine hears the values once even when no slider moves.
    postCommandMessage (0);
}

void tgWizRefine::onLeave (bool)
{
    if (data == nullptr)
        return;
    auto& r = data->refineValues;
    // onEnter takes just gain, master, chug and sag back from these values; the four tone controls
    // restart from the match values.
    r[clonerWizardData::refineBass] = (float) value (bassSlider);
    r[clonerWizardData::refineMiddle] = (float) value (middleSlider);
    r[clonerWizardData::refineTreble] = (float) value (trebleSlider);
    r[clonerWizardData::refineGain] = (float) value (gainSlider);
    r[clonerWizardData::refineChug] = (float) value (chugSlider);
    r[clonerWizardData::refineSag] = (float) value (sagSlider);
    r[clonerWizardData::refineMaster] = (float) value (masterSlider);
    r[clonerWizardData::refinePresence] = (float) value (presenceSlider);
}

void tgWizRefine::paint (juce::Graphics& g)
{
    paintPageImage (g);
}

// Gain and master go out in dB as they are, the tone values are scaled from 0..100 to 0..10, and
// chug and sag to 0..1: bass 50 arrives as 5.0 and sag 50 as 0.5.
void tgWizRefine::handleCommandMessage (int)
{
    if (auto* c = cloning())
        c->setRefineParameters ((float) value (gainSlider), (float) value (masterSlider),
                                (float) (value (bassSlider) * 0.1), (float) (value (middleSlider) * 0.1),
                                (float) (value (trebleSlider) * 0.1), (float) (value (presenceSlider) * 0.1),
                                (float) (value (chugSlider) * 0.01), (float) (value (sagSlider) * 0.01));
}

void tgWizRefine::buttonClicked (juce::Button* b)
{
    if (b == &cloneSwitch)
    {
        if (auto* c = cloning())
            c->setMode (2);
        setSwitches (false);
    }
    else if (b == &targetSwitch)
    {
        // The guitar through the real device, for comparison.
        if (auto* c = cloning())
            c->setMode (1);
        setSwitches (true);
    }
    else if (b == &back || b == &next)
    {
        // A page without a frame has nowhere to go, and Back and Next then do nothing.
        if (auto* frame = getFrame())
        {
            frame->setTargetIndex (frame->getCurrentIndex() + (b == &back ? -1 : 1));
            frame->showRequestedPage();
        }
    }
}
