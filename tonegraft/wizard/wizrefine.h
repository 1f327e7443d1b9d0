#pragma once

#include "gui/controls/base/lookandfeelquorvane.h"
#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/wizardpage.h"
#include "tonegraft/wizard/wizardwidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The cloning wizard's Refine page, shown after a successful run: the player
// switches between hearing the clone and the real device, and fine-tunes the
// clone's audition model with eight sliders whose every change reaches the
// engine at once. The slider positions live in the run's record between
// showings. Message thread only.
class tgWizRefine : public genWizardPage, public juce::Button::Listener
{
public:
    // The two switches: a pill with a round check mark on its right end.
    class LookAndFeel : public lookAndFeelQuorvane
    {
    public:
        static constexpr juce::uint32 onColour = 0xFF08D8B0, offColour = 0xFF30303E;

        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
    };

    // The sliders, in the order the page builds them (their command ids
    // differ: see the table in the source).
    enum SliderIndex { gainSlider, middleSlider, presenceSlider, sagSlider,
                       bassSlider, trebleSlider, chugSlider, masterSlider, numSliders };

    tgWizRefine (float guiScale, clonerWizardData* data);
    ~tgWizRefine() override;

    void onEnter() override;
    void onLeave (bool wizardClosing) override;
    void paint (juce::Graphics&) override;
    void handleCommandMessage (int commandId) override;
    void buttonClicked (juce::Button*) override;

    BrimwaveHorizontalSlider& getSlider (SliderIndex i) { return *sliders[(size_t) i]; }
    juce::TextButton& getCloneSwitch() { return cloneSwitch; }
    juce::TextButton& getTargetSwitch() { return targetSwitch; }
    juce::TextButton& getBackButton() { return back; }
    juce::TextButton& getNextButton() { return next; }

private:
    void setSwitches (bool targetOn);
    double value (SliderIndex i) const { return sliders[(size_t) i]->getValue(); }

    clonerWizardData* data;
    CloningInterface* cloning() const { return data != nullptr ? data->cloning : nullptr; }

    MiscButton back { "Back" }, next { "Next" };
    std::array<std::unique_ptr<BrimwaveHorizontalSlider>, numSliders> sliders;
    LookAndFeel switchLook;
    juce::TextButton cloneSwitch { "Clone" }, targetSwitch { "Target" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tgWizRefine)
};
