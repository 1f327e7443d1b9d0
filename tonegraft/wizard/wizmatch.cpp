/*
 * Loads the record's four match values into five sliders when the page is shown, and writes them
 * back when it is left or when Start Clone is pressed. The values stay in the record between
 * showings; the sliders are working copies. The record's clone type decides whether the four
 * amplifier sliders or the lone tone slider show, and so which slider supplies the third value.
 */
#include "tonegraft/wizard/wizmatch.h"

#include "engine/cloninginterface.h"
#include "tonegraft/wizard/wizardframe.h"

tgWizMatch::tgWizMatch (float scale, clonerWizardData* record) : genWizardPage (scale), data (record)
{
    setPageImage (pictureEntry);
    for (auto* b : { &back, &startClone })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }
    // All five are added hidden, because the clone type that picks between them is read in
    // onEnter, not here.
    for (auto* s : { &bassSlider, &middleSlider, &trebleSlider, &presenceSlider, &toneSlider })
    {
        s->setRange (0.0, 100.0, 0.01);
        s->setSkewFactor (1.0);
        s->setValue (50.0, juce::dontSendNotification);
        addChildComponent (*s);
    }
    resized();
}

tgWizMatch::~tgWizMatch()
{
    for (auto* b : { &back, &startClone })
        b->removeListener (this);
}

void tgWizMatch::resized()
{
    back.setBounds (40, 530, 100, 24);
    startClone.setBounds (602, 530, 100, 24);
    bassSlider.setBounds (159, 276, 192, 58);
    middleSlider.setBounds (398, 276, 192, 58);
    trebleSlider.setBounds (159, 356, 192, 58);
    presenceSlider.setBounds (398, 356, 192, 58);
    toneSlider.setBounds (278, 316, 192, 58);
}

bool tgWizMatch::isStomp() const
{
    return data != nullptr && data->cloneType == clonerWizardData::stompClone;
}

void tgWizMatch::onEnter()
{
    if (data == nullptr)
        return;
    if (data->cloning != nullptr)
        data->cloning->setMode (4);

    // setValue changes the value at once and defers just the listener calls, so store() reads the
    // right numbers even straight after this.
    const auto& m = data->matchValues;
    bassSlider.setValue (m[0], juce::sendNotificationAsync);
    middleSlider.setValue (m[1], juce::sendNotificationAsync);
    trebleSlider.setValue (m[2], juce::sendNotificationAsync);
    presenceSlider.setValue (m[3], juce::sendNotificationAsync);
    // A pedal keeps its one tone control where an amplifier keeps its treble.
    toneSlider.setValue (m[2], juce::sendNotificationAsync);

    const bool stomp = isStomp();
    for (auto* s : { &bassSlider, &middleSlider, &trebleSlider, &presenceSlider })
        s->setVisible (! stomp);
    toneSlider.setVisible (stomp);

    // A plug-in under test shows its own controls to match against.
    if (data->cloning != nullptr)
        data->cloning->showPluginDUTEditor (true);
}

void tgWizMatch::store()
{
    if (data == nullptr)
        return;
    auto& m = data->matchValues;
    m[0] = (float) bassSlider.getValue();
    m[1] = (float) middleSlider.getValue();
    // Treble and tone share slot 2: with a pedal at tone 70, m[2] becomes 70 and the hidden treble
    // slider is ignored.
    m[2] = (float) (isStomp() ? toneSlider.getValue() : trebleSlider.getValue());
    m[3] = (float) presenceSlider.getValue();
}

void tgWizMatch::onLeave (bool)
{
    store();
}

void tgWizMatch::buttonClicked (juce::Button* b)
{
    auto* frame = getFrame();
    if (frame == nullptr)
        return;
    if (b == &startClone)
    {
        // The Clone page reads the values as soon as it is shown.
        store();
        frame->setTargetIndex (frame->getCurrentIndex() + 1);
    }
    else
        frame->setTargetIndex (frame->getCurrentIndex() - 1);
    frame->showRequestedPage();
}
