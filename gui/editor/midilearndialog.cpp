/*
 * Runs the MIDI learn dialog: the constructor arms the engine and starts a timer, each tick looks
 * for a captured message, and closing hands the accepted one to the module. Two atomic flags in
 * the engine form the handshake with the audio thread: one asks for capturing, the other says that
 * a message is ready. An unsuitable message re-arms the engine and the wait goes on, while a
 * suitable one stops the timer and stays in learnedMessage until the dialog closes.
 */
#include "gui/editor/midilearndialog.h"

#include "engine/engine.h"
#include "engine/module.h"

namespace
{
// Turns design coordinates into pixels at scale s. The casts drop the fraction, so a height of 76
// at scale 1.1 becomes 83, not 84.
juce::Rectangle<int> scaled (int x, int y, int w, int h, float s)
{
    return { (int) ((float) x * s), (int) ((float) y * s), (int) ((float) w * s), (int) ((float) h * s) };
}

void setUpLabel (juce::Label& label, const juce::String& text, float height, juce::Justification justification)
{
    label.setEditable (false, false, false);
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (height));
    label.setJustificationType (justification);
}
} // namespace

// A null module is tolerated: archive and engine are then null too, and the dialog only explains
// itself. The engine is kept as a raw pointer that the destructor still uses, so it must outlive
// the dialog.
midimapping::midimapping (jcModule* m, juce::Component* parent, genericlistener* l, const juce::String& name,
                          int kind)
    : jpseudomodaldialog (parent, l, m != nullptr ? m->getArchive() : nullptr, "MIDI mapping", {}, {}, {}, {}, {}, {},
                          1),
      module (m),
      engine (m != nullptr ? dynamic_cast<jcEngine*> (m->getEngine()) : nullptr),
      parameterName (name),
      controlKind (kind)
{
    setUpLabel (statusLabel, "Awaiting MIDI input...", 20.5f * scale, juce::Justification::centred);
    setUpLabel (instructionLabel,
                "Please activate the MIDI controller you wish to map to this Quorvane GUI controller.", 15.0f * scale,
                juce::Justification::centred);
    setUpLabel (kindLabel, kindText (parameterName, controlKind), 15.0f * scale, juce::Justification::centredTop);
    setUpLabel (errorLabel, {}, 15.0f * scale, juce::Justification::centred);
    errorLabel.setColour (juce::Label::textColourId, juce::Colour (0xFF940000));
    errorLabel.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);

    for (auto* label : { &statusLabel, &instructionLabel, &kindLabel, &errorLabel })
        addAndMakeVisible (label);

    if (engine != nullptr)
    {
        setLearning (true);
        startTimer (pollIntervalMs);
    }
    else
    {
        // Without an engine nothing would ever arrive; say so instead of
        // waiting forever.
        errorLabel.setText ("MIDI learn needs a module of a running engine", juce::dontSendNotification);
    }

    // Resizing calls resized(), which lays out the labels, so they are set up before this point.
    setSize (600, 800);
    fitToChildren (false, false);
}

midimapping::~midimapping()
{
    // Disarming lets incoming MIDI reach the parameters again, however the dialog ends.
    stopTimer();
    setLearning (false);
}

juce::String midimapping::kindText (const juce::String& n, int kind)
{
    const juce::String quoted = "The \"" + n + "\" parameter is ";
    switch (kind)
    {
        case continuousControl:
            return quoted + "\"continuous\" (rotary or slider) controller and probably requires a BEND or CC type midi control.";
        case switchControl:
            return quoted + "a \"switch\" and probably requires a NOTE or CC type of midi control.";
        case toggleControl:
            return quoted + "a \"toggle\" and probably requires a NOTE or CC type of midi control.";
        case momentaryControl:
            return quoted
                   + "a \"momentary button\" and probably requires a NOTE or CC type of midi control. Each incoming "
                     "MIDI event will activate this GUI element.";
        default:
            return "Error. " + quoted + "a unknown!";
    }
}

// JUCE counts a note-on with velocity 0 as a note-off, so such a message is refused here. A
// default-constructed MidiMessage is an empty sysex and fails as well, which is why it can stand
// for "nothing learned".
bool midimapping::isMappable (const juce::MidiMessage& message)
{
    return message.isController() || message.isNoteOn() || message.isPitchWheel();
}

// Also called with true after a refusal: clearing the captured flag is what allows the next
// message in.
void midimapping::setLearning (bool armed)
{
    if (engine == nullptr)
        return;
    // Received first: the audio thread captures only while armed and not
    // received, so it never sees a stale capture as fresh.
    engine->midiLearnCaptured.store (false);
    engine->midiLearnActive.store (armed);
}

void midimapping::paint (juce::Graphics& g)
{
    const float s = scale;
    // Both gradient points share their x, so the tint fades straight down behind kindLabel.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x1EFFCA00), 80.0f * s, 104.0f * s, juce::Colour (0x00F2CA0B),
                                             80.0f * s, 216.0f * s, false));
    g.fillRect (scaled (28, 108, 516, 76, s));
}

void midimapping::resized()
{
    const float s = scale;
    statusLabel.setBounds (scaled (80, 68, 416, 24, s));
    instructionLabel.setBounds (scaled (0, 8, 568, 24, s));
    kindLabel.setBounds (scaled (64, 128, 440, 48, s));
    errorLabel.setBounds (scaled (80, 36, 408, 24, s));
    jpseudomodaldialog::resized();
}

void midimapping::timerCallback()
{
    poll();
}

// Does nothing but count down the error text until the engine reports a capture. The message is
// read only after the flag is seen set.
void midimapping::poll()
{
    if (engine != nullptr && engine->midiLearnCaptured.load())
    {
        learnedMessage = engine->getMidiLearnMessage();
        const bool knobLike = controlKind == continuousControl || controlKind == switchControl;

        if (! isMappable (learnedMessage))
        {
            // A note-off is captured as well; it names no control to map,
            // so the wait goes on quietly.
            learnedMessage = juce::MidiMessage();
            setLearning (true);
        }
        else if (! knobLike && learnedMessage.isPitchWheel())
        {
            // A wheel has no single event that could press a button or flip
            // a toggle.
            errorLabel.setText ("MIDI controller must be CC or Note On", juce::dontSendNotification);
            // The early return skips this tick's decrement, so the text stays for 50 further ticks
            // of 100 ms, about 5 seconds. A second refusal in that time starts the count again.
            errorCountdown = errorTicks;
            learnedMessage = juce::MidiMessage();
            setLearning (true);
            return;
        }
        else
        {
            // The engine is not re-armed here, so its captured flag stays set and this first
            // suitable message is the one kept.
            stopTimer();
            instructionLabel.setText ("A message was received.", juce::dontSendNotification);
            instructionLabel.setEnabled (false);
            kindLabel.setEnabled (false);
            if (learnedMessage.isController())
                statusLabel.setText ("CC " + juce::String (learnedMessage.getControllerNumber()),
                                     juce::dontSendNotification);
            else if (learnedMessage.isNoteOn())
                statusLabel.setText ("Note " + juce::String (learnedMessage.getNoteNumber()), juce::dontSendNotification);
            else
                statusLabel.setText ("Pitch Bend", juce::dontSendNotification);
        }
    }

    if (errorCountdown > 0 && --errorCountdown == 0)
    {
        errorLabel.setText ({}, juce::dontSendNotification);
        // -1 means that no error is being timed.
        errorCountdown = -1;
    }
}

// Closing before anything was learned stores no mapping, because learnedMessage is then still the
// empty sysex. The containsModule test must come before the call through module, whose pointer may
// be stale.
void midimapping::closeWithDone()
{
    // The module may have gone while the dialog was open (its view is not
    // the dialog's parent); only a module still in the engine is touched.
    if (isMappable (learnedMessage) && engine != nullptr && engine->containsModule (module))
        module->addMidiMapping (parameterName, learnedMessage);
    close ("Done", {}, {}, {});
}
