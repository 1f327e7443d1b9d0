#pragma once

#include "gui/controls/base/pseudomodaldialog.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

class jcEngine;
class jcModule;

// Binds a control of a module's panel to an external MIDI controller: the
// dialog arms the engine's MIDI learn, polls it every 100 ms for the first
// controller, note-on or pitch-wheel message, shows what arrived, and when
// the user closes it the module stores the mapping in its MIDI map. While
// the engine learns, incoming MIDI is captured instead of reaching any
// parameter.
//
// The module view opens it on say("create midi mapping", name, kind) with
// its owner as parent and itself as listener; the view hears say("Done")
// when it closes. The dialog deletes itself on close like every in-window
// dialog. Message thread only.
class midimapping : public jpseudomodaldialog, private juce::Timer
{
public:
    // Control kinds as the controls report them.
    enum ControlKind
    {
        continuousControl = 0,
        switchControl = 1,
        momentaryControl = 2,
        toggleControl = 3
    };

    static constexpr int pollIntervalMs = 100;
    // Ticks a refusal stays on screen.
    static constexpr int errorTicks = 50;

    midimapping (jcModule* module, juce::Component* parent, genericlistener* listener,
                 const juce::String& parameterName, int controlKind);
    ~midimapping() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void closeWithDone() override;

    // One poll of the engine's learn state (the timer's tick).
    void poll();

    // The text that tells what kind of MIDI control suits the parameter.
    static juce::String kindText (const juce::String& parameterName, int controlKind);

    const juce::MidiMessage& getLearnedMessage() const noexcept { return learnedMessage; }
    bool isWaiting() const { return isTimerRunning(); }
    int getErrorCountdown() const noexcept { return errorCountdown; }
    // Null when the module belongs to no engine (nothing can be learned).
    jcEngine* getEngine() const noexcept { return engine; }

    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::Label& getInstructionLabel() noexcept { return instructionLabel; }
    juce::Label& getKindLabel() noexcept { return kindLabel; }
    juce::Label& getErrorLabel() noexcept { return errorLabel; }

private:
    void timerCallback() override;
    void setLearning (bool armed);
    static bool isMappable (const juce::MidiMessage& message);

    jcModule* module = nullptr;
    jcEngine* engine = nullptr;
    juce::String parameterName;
    juce::MidiMessage learnedMessage;
    int errorCountdown = -1;
    int controlKind = 0;

    juce::Label statusLabel;
    juce::Label instructionLabel;
    juce::Label kindLabel;
    juce::Label errorLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (midimapping)
};
