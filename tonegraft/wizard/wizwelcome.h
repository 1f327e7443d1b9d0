#pragma once

#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/wizardpage.h"
#include "tonegraft/wizard/wizardwidgets.h"

// The cloning wizard's first page: the introduction picture and the start
// button. Message thread only.
class tgWizWelcome : public genWizardPage, private juce::Button::Listener
{
public:
    static constexpr const char* pictureEntry = "wiz_welcome.svg";

    tgWizWelcome (float guiScale, clonerWizardData* record);
    ~tgWizWelcome() override;

    void onEnter() override;
    void onLeave (bool wizardClosing) override;

    void resized() override;
    void paint (juce::Graphics& g) override { paintPageImage (g); }

    juce::Button& getStartButton() { return start; }

private:
    void buttonClicked (juce::Button*) override;

    clonerWizardData* data = nullptr;
    GetStartedButton start;
};

// The Type page: hardware or plug-in, which kind of device and which
// instrument. The answers live in the record only; the buttons are set from
// it whenever the page is shown.
class tgWizSelectCloneType : public genWizardPage, private juce::Button::Listener
{
public:
    using ImageToggleButton = wizardImageToggleButton;

    static constexpr const char* pictureEntry = "wiz_type_main.svg";
    static constexpr const char* hintText = "Please select a device type and an instrument to continue.";

    tgWizSelectCloneType (float guiScale, clonerWizardData* record);
    ~tgWizSelectCloneType() override;

    void onEnter() override;
    void onLeave (bool wizardClosing) override;
    void reset() override;

    void resized() override;
    void paint (juce::Graphics& g) override { paintPageImage (g); }

    juce::Button& getBackButton() { return back; }
    juce::Button& getNextButton() { return next; }
    juce::Button& getHardwareButton() { return hardware; }
    juce::Button& getSoftwareButton() { return software; }
    // In clone type order: stack, pre, stomp.
    ImageToggleButton& getTypeButton (int cloneType) { return *typeButtons[(size_t) cloneType]; }
    // In instrument order: guitar, bass.
    ImageToggleButton& getInstrumentButton (int instrument) { return *instrumentButtons[(size_t) instrument]; }
    const juce::Label& getHint() const { return hint; }

private:
    void buttonClicked (juce::Button*) override;
    void chooseDeviceKind (int kind);
    void update();
    juce::Image picture (const char* entry) const;

    clonerWizardData* data = nullptr;
    juce::TextButton back { "Back" }, next { "Next" };
    MiscButton hardware { "Hardware" }, software { "Software" };
    ImageToggleButton stack { picture ("wiz_type_stack.svg"), 1 }, pre { picture ("wiz_type_pre.svg"), 1 },
        stomp { picture ("wiz_type_stomp.svg"), 1 };
    ImageToggleButton guitar { picture ("wiz_type_guitar.svg"), 2 }, bass { picture ("wiz_type_bass.svg"), 2 };
    std::array<ImageToggleButton*, 3> typeButtons { &stack, &pre, &stomp };
    std::array<ImageToggleButton*, 2> instrumentButtons { &guitar, &bass };
    juce::Label hint;
};
