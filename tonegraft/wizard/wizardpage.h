#pragma once

#include "gui/controls/base/lookandfeelquorvane.h"

#include <juce_gui_basics/juce_gui_basics.h>

class genWizard;

// The base of every wizard page. A page is laid out in its own 750 x 1000
// coordinates; the frame shows it through a scale transform of the GUI
// scale. Pages live as long as their frame and are not rebuilt between runs,
// so a page restores its state in onEnter and reset.
class genWizardPage : public juce::Component
{
public:
    static constexpr int pageWidth = 750;
    static constexpr int pageHeight = 1000;

    explicit genWizardPage (float guiScale);
    ~genWizardPage() override;

    // The page is the target of a move and is being faded in.
    virtual void onEnter() = 0;
    // The page was faded out (false), or the wizard was hidden while it was
    // the current page (true).
    virtual void onLeave (bool wizardClosing) = 0;
    // Forgets per-run state: called for every page when a run starts and when
    // the frame runs out of pages.
    virtual void reset() {}
    // Draws the page image centred at the top; pages with nothing else to
    // paint use it as their paint.
    virtual void paintPageImage (juce::Graphics&);

    // Reads the page image from the GUI resource archive at the GUI scale.
    void setPageImage (const juce::String& entryName);
    const juce::Image& getPageImage() const { return pageImage; }
    float getImageScale() const { return imageScale; }

    float getGUIScale() const { return guiScale; }
    genWizard* getFrame() const { return frame; }
    lookAndFeelQuorvane& getPageLookAndFeel() { return lookAndFeel; }

    // The wizard's shared buttons and their looks (wizardwidgets.h).
    class MiscButtonLookAndFeel;
    class MiscButton;
    class GetStartedButtonLookAndFeel;
    class GetStartedButton;

protected:
    lookAndFeelQuorvane lookAndFeel;
    juce::Image pageImage;
    float imageScale = 1.0f;
    float guiScale = 1.0f;

private:
    friend class genWizard;
    genWizard* frame = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (genWizardPage)
};
