/*
 * Runs the cloning wizard's opening pages: a start button, then the questions about device and
 * instrument. Both pages move by asking their frame for a neighbouring page, and both put the
 * engine, if there is one, into the same mode on entry. On the second page the record holds the
 * answers and the buttons merely mirror them: entering sets the buttons from the record, a click
 * writes the record, and update() then decides whether Next is available. Much of the care lies in
 * which toggle changes notify, because a notification runs the same click rules as the player's
 * own click.
 */
#include "tonegraft/wizard/wizwelcome.h"

#include "engine/cloninginterface.h"
#include "presets/sharedfolder.h"
#include "tonegraft/wizard/wizardframe.h"

namespace
{
// Back (-1) or Next (+1) through the frame that holds the page.
void moveStartPage (genWizardPage& page, int step)
{
    // A page that is not in a frame ignores the request. The target is set first because
    // showRequestedPage() acts on it.
    if (auto* frame = page.getFrame())
    {
        frame->setTargetIndex (frame->getCurrentIndex() + step);
        frame->showRequestedPage();
    }
}

void idleForStartPage (clonerWizardData* data)
{
    // Both the record and its engine may be absent, in which case the page is shown without
    // touching any engine.
    if (data != nullptr && data->cloning != nullptr)
        data->cloning->setMode (4);
}
} // namespace

//==============================================================================
tgWizWelcome::tgWizWelcome (float scale, clonerWizardData* record) : genWizardPage (scale), data (record)
{
    setPageImage (pictureEntry);
    start.addListener (this);
    addAndMakeVisible (start);
    resized();
}

tgWizWelcome::~tgWizWelcome()
{
    start.removeListener (this);
}

void tgWizWelcome::onEnter()
{
    idleForStartPage (data);
}

void tgWizWelcome::onLeave (bool) {}

void tgWizWelcome::resized()
{
    start.setBounds (287, 475, 176, 48);
}

void tgWizWelcome::buttonClicked (juce::Button*)
{
    // From here on, leaving the cloner view asks first.
    qv::clonerWizardFlags().runStarted = true;
    moveStartPage (*this, 1);
}

//==============================================================================
tgWizSelectCloneType::tgWizSelectCloneType (float scale, clonerWizardData* record)
    : genWizardPage (scale), data (record)
{
    setPageImage (pictureEntry);

    // Stays off until onEnter() has compared the record's answers, so a page without a record
    // never offers Next.
    next.setEnabled (false);
    // The buttons are of several classes, so the list names their common base type. The destructor
    // walks the same list; a button added here belongs there too.
    for (juce::Button* b : std::initializer_list<juce::Button*> { &back, &next, &hardware, &software, &stack, &pre,
                                                                  &stomp, &guitar, &bass })
    {
        b->addListener (this);
        addAndMakeVisible (b);
    }

    hint.setText (hintText, juce::dontSendNotification);
    hint.setFont (juce::Font (14.0f, juce::Font::italic));
    hint.setJustificationType (juce::Justification::centredRight);
    hint.setEditable (false);
    addAndMakeVisible (hint);
    resized();
}

tgWizSelectCloneType::~tgWizSelectCloneType()
{
    for (juce::Button* b : std::initializer_list<juce::Button*> { &back, &next, &hardware, &software, &stack, &pre,
                                                                  &stomp, &guitar, &bass })
        b->removeListener (this);
}

juce::Image tgWizSelectCloneType::picture (const char* entry) const
{
    // The image buttons call this from their member initialisers, while the page is still being
    // built, so it must not use members declared in this class. Without an archive the buttons get
    // an empty image.
    return guiArchive != nullptr ? guiArchive->getImage (entry, false, guiScale) : juce::Image();
}

void tgWizSelectCloneType::resized()
{
    back.setBounds (40, 530, 100, 24);
    next.setBounds (602, 530, 100, 24);
    hardware.setBounds (271, 116, 92, 32);
    software.setBounds (387, 116, 92, 32);
    stack.setBounds (164, 205, 130, 130);
    pre.setBounds (310, 205, 130, 130);
    stomp.setBounds (456, 205, 130, 130);
    guitar.setBounds (237, 395, 130, 130);
    bass.setBounds (383, 395, 130, 130);
    hint.setBounds (320, 556, 390, 24);
}

void tgWizSelectCloneType::onEnter()
{
    idleForStartPage (data);
    if (data == nullptr)
        return;

    // With notification, so that the click rules below write the same
    // answers back; a value of -1 leaves every button of its group off.
    for (int i = 0; i < (int) typeButtons.size(); ++i)
        typeButtons[(size_t) i]->setToggleState (i == data->cloneType, juce::sendNotification);
    for (int i = 0; i < (int) instrumentButtons.size(); ++i)
        instrumentButtons[(size_t) i]->setToggleState (i == data->instrument, juce::sendNotification);

    // Only the button to turn on notifies: its click rule turns the other
    // one off quietly. Turning Hardware off with a notification would run
    // its click rule and close the plug-in the player chose.
    if (data->deviceKind == clonerWizardData::softwareDevice)
        software.setToggleState (true, juce::sendNotification);
    else
        hardware.setToggleState (true, juce::sendNotification);
    // Setting a toggle to the state it already has sends no notification, so update() is called
    // here in case none of the lines above triggered it.
    update();
}

void tgWizSelectCloneType::onLeave (bool)
{
    // Quiet, so no click rule runs and the record keeps its answers. With the buttons off, the
    // next onEnter() makes a real change when it turns one on, and that change notifies.
    for (auto* b : typeButtons)
        b->setToggleState (false, juce::dontSendNotification);
    for (auto* b : instrumentButtons)
        b->setToggleState (false, juce::dontSendNotification);
}

void tgWizSelectCloneType::reset()
{
    for (auto* b : typeButtons)
        b->setToggleState (false, juce::sendNotification);
    for (auto* b : instrumentButtons)
        b->setToggleState (false, juce::sendNotification);
    // Must come last: the notifications above end in update(), which turns Next on again if the
    // record still holds a full set of answers.
    next.setEnabled (false);
}

void tgWizSelectCloneType::chooseDeviceKind (int kind)
{
    if (data == nullptr)
        return;
    data->deviceKind = kind;
    // Both toggles are set quietly, since a notification would lead back into this method through
    // buttonClicked().
    hardware.setToggleState (kind == clonerWizardData::hardwareDevice, juce::dontSendNotification);
    software.setToggleState (kind == clonerWizardData::softwareDevice, juce::dontSendNotification);
    // A plug-in chosen on an earlier visit is closed.
    if (kind == clonerWizardData::hardwareDevice && data->cloning != nullptr)
        data->cloning->setPluginDUT ({});
}

void tgWizSelectCloneType::buttonClicked (juce::Button* b)
{
    if (b == &back)
    {
        moveStartPage (*this, -1);
        return;
    }
    if (b == &next)
    {
        moveStartPage (*this, 1);
        return;
    }
    // Back and Next are handled before this check because moving between pages needs only the
    // frame.
    if (data == nullptr)
        return;

    if (b == &hardware)
        chooseDeviceKind (clonerWizardData::hardwareDevice);
    else if (b == &software)
        chooseDeviceKind (clonerWizardData::softwareDevice);
    else if (b == &stack || b == &pre || b == &stomp)
    {
        // Turning a button off (its group's other button came on, or the
        // page was reset) leaves the answer alone.
        for (int i = 0; i < (int) typeButtons.size(); ++i)
            if (typeButtons[(size_t) i]->getToggleState())
            {
                // The position in typeButtons is the clone type itself, so stomp, the third
                // button, stores 2. Reordering the array would change the meaning of the stored
                // answer.
                data->cloneType = i;
                break;
            }
    }
    else if (b == &guitar || b == &bass)
    {
        // With both buttons off neither test holds, so the earlier instrument stays, as it does
        // for the types above.
        if (guitar.getToggleState())
            data->instrument = clonerWizardData::guitar;
        if (bass.getToggleState())
            data->instrument = clonerWizardData::bass;
    }
    update();
}

void tgWizSelectCloneType::update()
{
    // An unanswered question is -1 and 0 is a real answer, hence >= 0. Type 2 with instrument -1
    // keeps Next off and the hint showing.
    const bool complete = data != nullptr && data->cloneType >= 0 && data->instrument >= 0 && data->deviceKind >= 0;
    next.setEnabled (complete);
    hint.setVisible (! complete);
}
