#pragma once

#include "gui/controls/base/jcontrol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

class jSimpleArchive;

// A place on a cabinet at which it was recorded, in control pixels, with the
// text of its bubble.
struct recordingPosition
{
    float x = 0.0f;
    float y = 0.0f;
    juce::String description;
};

// The picture of the current cabinet (binding 0 names it) and, when asked
// for, its recording positions, one of which the user picks by clicking
// (binding 1 names that parameter). The archives lie below the shared data
// folder in <irFolder>/cabs/.
class jControlCab : public jControl
{
public:
    jControlCab();
    ~jControlCab() override;

    void renderImage() override;
    bool followsSiblingChanges (jControl* askedControl) override;
    void paintOverlay (juce::Graphics& g) override;
    void controlMouseMove (const juce::MouseEvent& e) override;
    void controlMouseEnter (const juce::MouseEvent& e) override;
    void controlMouseExit (const juce::MouseEvent& e) override;
    void controlMouseDown (const juce::MouseEvent& e) override;

    // The folder text of a description: separators trimmed from both ends,
    // "composite ir" when nothing (or a folder outside the shared data
    // folder) is left.
    static juce::String cleanIrFolder (const juce::String& text);
    // The archive path of a cabinet name, older names mapped to the current
    // cabinet; empty for a name that would leave the cabinet folder.
    juce::String cabinetPath (const juce::String& name) const;
    // The generic cone's name for a place given in percent of the picture.
    static juce::String describeConePosition (double xPercent, double yPercent, double distance);
    // The position nearest to p closer than 9 pixels (lower number on a
    // tie), -1 for none.
    int findPositionAt (juce::Point<float> p) const;

    std::unique_ptr<jSimpleArchive> cabArchive;
    juce::Image displayImage;
    int offsetX = 0, offsetY = 0;
    int hoverPosition = -1;
    int selectedPosition = 0;
    bool glassyHighlight = false;
    bool showPositions = false;
    bool useCabImage = false;
    juce::Image selectedDot;
    bool genericCone = false;
    juce::String irFolder { "composite ir" };
    std::map<int, recordingPosition> positions;

private:
    void showPositionBubble (juce::Point<int> where);

    JUCE_DECLARE_NON_COPYABLE (jControlCab)
};

// The picture of the current microphone (binding 0 names it), from
// <irFolder>/mikes/ below the shared data folder. Clicks go to the panel.
class jControlMikes : public jControl
{
public:
    jControlMikes();
    ~jControlMikes() override;

    void renderImage() override;
    bool isDisplayOnly() override;
    bool followsSiblingChanges (jControl* askedControl) override;

    // The name without its maker and with "(Lowcut M)" as "(M)": older
    // presets name microphones that way.
    static juce::String fallbackMicrophoneName (const juce::String& name);

    std::unique_ptr<jSimpleArchive> micArchive;
    bool glassyHighlight = false;
    juce::String irFolder { "composite ir" };

private:
    JUCE_DECLARE_NON_COPYABLE (jControlMikes)
};
