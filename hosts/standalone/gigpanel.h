#pragma once

#include "gui/controls/base/jcontrol.h"
#include "gui/controls/panel/jcontrolpanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class jAudioProcessorGigEnabled;

// One gig slot's button: empty (a plus; a click opens the preset browser to
// fill it) or loaded (the preset's name; a click plays it, the cross in the
// top-right corner empties it). The active slot's outline pulses.
class gigSlot : public jControl, public genericlistener
{
public:
    enum TimerIds
    {
        pulseTimerId = 888,
        changePollTimerId = 889
    };
    // Command to itself: close the browser it opened.
    static constexpr int commandCloseBrowser = 1;
    // Pulse phase step per 50 ms tick: 26 ticks a cycle.
    static constexpr double pulseStep = 0.03925;

    gigSlot (juce::Component* parent, jAudioProcessorGigEnabled* processor, int index, juce::Component* window);
    ~gigSlot() override;

    // jControl
    void renderImage() override;
    int getTipDelayMs() override;
    void timerHook (int timerId) override;
    void paintOverlay (juce::Graphics& g) override;
    void controlMouseMove (const juce::MouseEvent& e) override;
    void controlMouseEnter (const juce::MouseEvent& e) override;
    void controlMouseExit (const juce::MouseEvent& e) override;
    void controlMouseDown (const juce::MouseEvent& e) override;
    void handleCommandMessage (int commandId) override;

    // genericlistener: the browser's "load preset" (bank id, preset id).
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;

    bool isLoaded() const noexcept { return bankId.isNotEmpty() && presetId.isNotEmpty(); }
    // Clicks, by position in the control (what mouse down does).
    void clickAt (juce::Point<int> position);
    void moveTo (juce::Point<int> position);
    // The tooltip text the last mouse move chose.
    const juce::String& getTipText() const noexcept { return tipText; }
    juce::Component* getBrowser() const { return browser.getComponent(); }

    juce::Component* parent = nullptr;
    jAudioProcessorGigEnabled* processor = nullptr;
    int index = 0;
    juce::Component* window = nullptr;
    juce::String bankId, presetId, presetName;
    juce::Component::SafePointer<juce::Component> browser;
    // Set by the window's slot refresh (command 42); jControl::pulsePhase is
    // the ring's phase.
    bool active = false;
    bool mouseOver = false;
    bool deleteHover = false;
    int lastChangeCount = -2;
    juce::Font font;
    float margin = 5.0f;
    juce::Colour colourAccent;
    juce::Image deleteIcon, deleteIconGrey;
    juce::Rectangle<int> highlightRect, textRect, plusRect, deleteRect;

private:
    void layoutRects();
    void copyFromProcessor();
    void closeBrowser();
    void clearDisplay();
    void deletePreset();
    void playThisSlot();
    void openBrowser();
    void updateTip (juce::Point<int> position);

    double scale = 1.0;
    juce::String tipText;

    JUCE_DECLARE_NON_COPYABLE (gigSlot)
};

// Laid over the editor in gig mode: the eight slots in two rows, the output
// EQ's controls from the archive's "gigpanel.xml" (bound to the processor's
// EQ settings by name) and the "Exit Gig Mode" button.
class gigPanel : public jControlPanel
{
public:
    gigPanel (juce::Component* editor, jAudioProcessorGigEnabled* processor, juce::Component* window, bool overlay);
    ~gigPanel() override;

    void resized() override;
    // The slots are laid out only while the panel shows: showing it lays
    // them out.
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;

    // The controls' channel: "jControl" messages reach the processor's EQ.
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;

    bool anySlotLoaded() const;
    gigSlot* getSlot (int i) const { return i >= 0 && i < 8 ? slots[(size_t) i].get() : nullptr; }

    static constexpr const char* hintText = "Click on any available slot to load a preset.";

    std::array<std::unique_ptr<gigSlot>, 8> slots;
    juce::TextButton exitButton { "Exit Gig Mode" };
    juce::Component* editor = nullptr;
    jAudioProcessorGigEnabled* processor = nullptr;
    juce::Component::SafePointer<juce::Component> window;
    bool overlay = true;
    // Whether "gigpanel.xml" was found and built.
    bool descriptionLoaded = false;

    JUCE_DECLARE_NON_COPYABLE (gigPanel)
};
