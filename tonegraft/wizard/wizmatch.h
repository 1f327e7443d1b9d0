#pragma once

#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/wizardpage.h"
#include "tonegraft/wizard/wizardwidgets.h"

// The Match page: the player sets the clone's tone controls where the
// device's knobs stand (bass, middle, treble and presence, or a pedal's one
// tone control) before the run starts. Message thread only.
class tgWizMatch : public genWizardPage, private juce::Button::Listener
{
public:
    static constexpr const char* pictureEntry = "wiz_match.svg";

    tgWizMatch (float guiScale, clonerWizardData* record);
    ~tgWizMatch() override;

    void onEnter() override;
    void onLeave (bool wizardClosing) override;

    void resized() override;
    void paint (juce::Graphics& g) override { paintPageImage (g); }

    juce::Button& getBackButton() { return back; }
    juce::Button& getStartButton() { return startClone; }
    BrimwaveHorizontalSlider& getBassSlider() { return bassSlider; }
    BrimwaveHorizontalSlider& getMiddleSlider() { return middleSlider; }
    BrimwaveHorizontalSlider& getTrebleSlider() { return trebleSlider; }
    BrimwaveHorizontalSlider& getPresenceSlider() { return presenceSlider; }
    BrimwaveHorizontalSlider& getToneSlider() { return toneSlider; }

private:
    void buttonClicked (juce::Button*) override;
    // The sliders into the record's match values.
    void store();
    bool isStomp() const;

    clonerWizardData* data = nullptr;
    juce::TextButton back { "Back" }, startClone { "Start Clone" };
    BrimwaveHorizontalSlider bassSlider { "Bass", "%", -1 }, middleSlider { "Middle", "%", -1 },
        trebleSlider { "Treble", "%", -1 }, presenceSlider { "Presence", "%", -1 }, toneSlider { "Tone", "%", -1 };
};
