#pragma once

#include "tonegraft/wizard/wizardpage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// What happens when a wizard run starts and ends (engine mode, devices,
// menus): each wizard has its own.
class genWizardDefaultBehaviour
{
public:
    virtual ~genWizardDefaultBehaviour() = default;
    virtual void onStart() = 0;
    virtual void onFinish() = 0;
};

// The step-by-step frame: an ordered list of named pages, exactly one shown
// at a time, with a 200 ms cross-fade between them. Message thread only.
//
// Command messages: startCommand (from the editor) starts a run; the frame
// posts finishedCommand to its parent when it runs out of pages.
class genWizard : public juce::Component, public juce::Timer
{
public:
    static constexpr int startCommand = 2023;
    static constexpr int finishedCommand = 1005;
    static constexpr int transitionPeriodMs = 25;

    explicit genWizard (float guiScale);
    ~genWizard() override;

    // Calls reset on every page, in page order.
    virtual void resetPages();
    // Places a page: at (0, 0) with the frame's size.
    virtual void positionPage (genWizardPage& page);

    // Appends a page under its name and takes ownership of it.
    void addPage (const juce::String& name, std::unique_ptr<genWizardPage> page);
    // Starts a run on the first page.
    void startWizard();
    // Moves to the target index set beforehand; an index outside the pages
    // ends the run.
    void showRequestedPage();

    // Takes ownership (null is allowed).
    void setBehaviour (std::unique_ptr<genWizardDefaultBehaviour> newBehaviour);
    genWizardDefaultBehaviour* getBehaviour() const { return behaviour.get(); }

    int getNumPages() const { return (int) pages.size(); }
    genWizardPage* getPage (int index) const;
    juce::String getPageName (int index) const;
    int getCurrentIndex() const { return currentIndex; }
    int getTargetIndex() const { return targetIndex; }
    // Pages set current - 1 (Back) or current + 1 (Next) before asking the
    // frame to move.
    void setTargetIndex (int index) { targetIndex = index; }
    float getTransitionProgress() const { return transitionProgress; }
    bool isInTransition() const { return transitionStart != 0.0; }
    float getGUIScale() const { return guiScale; }

    // The transition runs on the high-resolution clock, the hide rule on the
    // approximate one (both milliseconds). Tests replace them.
    void setClocks (std::function<double()> highResolution, std::function<double()> approximate);

    void timerCallback() override;
    void visibilityChanged() override;
    void handleCommandMessage (int commandId) override;

protected:
    struct PageEntry
    {
        juce::String name;
        std::unique_ptr<genWizardPage> page;
    };

    std::unique_ptr<genWizardDefaultBehaviour> behaviour;
    std::vector<PageEntry> pages;
    int currentIndex = -1;
    int targetIndex = -1;
    float guiScale = 1.0f;
    double transitionStart = 0.0;
    float transitionProgress = 1.0f;
    double shownAt = 0.0;

    std::function<double()> highResolutionClock;
    std::function<double()> approximateClock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (genWizard)
};

// The themed frame of both wizards: pages centred horizontally over a
// full-width background picture that dims once the first page is left.
class wizTurquise : public genWizard
{
public:
    static constexpr const char* backgroundEntry = "TonegraftWizardBackground.png";

    // Adds itself to the parent as a hidden child at the given bounds.
    wizTurquise (juce::Component* parent, int x, int y, int width, int height, float guiScale);
    ~wizTurquise() override;

    void positionPage (genWizardPage& page) override;
    void paint (juce::Graphics&) override;

    // 1.0 for the cloning wizard, 0.5 for the super-clone wizard.
    void setBackgroundOpacity (float opacity) { backgroundOpacity = opacity; }
    float getBackgroundOpacity() const { return backgroundOpacity; }
    const juce::Image& getBackgroundImage() const { return backgroundImage; }
    // The brightness the background is drawn at now, before its opacity.
    float getBackgroundBrightness() const;

private:
    juce::Image backgroundImage;
    float backgroundOpacity = 1.0f;
};

// A font on one of the GUI resource archive's ".ctf" typefaces, found by
// name ignoring case ("Roboto Regular", "Roboto bold"); the default font when
// there is none. size is a point size. Safe from any painting context.
juce::Font getWizardFont (const juce::String& typefaceName, float size);

namespace qv
{
// Forgets the typefaces getWizardFont loaded, so that the next call reads
// the archive again (tests swap the archive).
void clearWizardFonts();
}
