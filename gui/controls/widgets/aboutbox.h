#pragma once

#include "gui/controls/base/pseudomodaldialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

class jSimpleArchive;

// The about box: the product's splash picture with the version, the build and
// the publisher's legal lines over its lower part. Its only button is "Close".
class AboutModal : public jpseudomodaldialog
{
public:
    AboutModal (juce::Component* owner, jSimpleArchive* archive);
    ~AboutModal() override;

    void paint (juce::Graphics& g) override;

    // "Version: 0.1.0 [64 bit]" (the version of the running build).
    static juce::String versionLine();
    static juce::String versionText();
    // The copyright (with the current year), the licence, the absence of
    // warranty, and where the licence and the notices are installed.
    static juce::StringArray legalLines();
    // The archive entry of the splash picture of the running product.
    static juce::String splashEntryName();

    const juce::Image& getSplash() const noexcept { return splash; }
    double getAboutScale() const noexcept { return scale; }
    float getFontHeight() const noexcept { return (float) (14.0 * scale); }
    // The bottom 40 % of the body, inset by 3 % of its width on every side.
    juce::Rectangle<int> getTextArea() const;

private:
    juce::Image splash;
    jSimpleArchive* archive = nullptr;   // not owned
    double scale = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutModal)
};
