#pragma once

#include "gui/controls/base/pseudomodaldialog.h"
#include "engine/modulelibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

class jEngineGUI;
class jSimpleArchive;

// A transparent layer over the whole editor while the user places a module:
// the thumbnail follows the mouse, a blinking glow marks the gap the module
// would go into, and the first click ends it with "Insert UUID" (a new
// module), "Move module" (a module moved within its sub-chain), "Cancel" or,
// for a splitter pointed into a split group, "Done". Message thread only.
class moduleselectoverlay : public jpseudomodaldialog,
                            private juce::Timer
{
public:
    static constexpr int blinkIntervalMs = 200;
    static constexpr const char* refusalSuffix = " can't be placed here.";

    moduleselectoverlay (juce::Component* owner, genericlistener* listener, jSimpleArchive* resourceArchive);
    ~moduleselectoverlay() override;

    // The module is new and goes in where the user clicks.
    void startInsert (jEngineGUI* editor, const ModuleLibraryEntry& entry);
    // The module already sits in the shown sub-chain and is moved.
    void startMove (jEngineGUI* editor, const ModuleLibraryEntry& entry);

    // Covers the owner's whole area once shown.
    void show() override;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    // Where the module would go: view (sub-chain) and the index before which
    // it is placed; -1 when unknown or the sub-chain is empty.
    int getSubChain() const noexcept { return subChain; }
    int getPosition() const noexcept { return position; }
    juce::Rectangle<int> getMarkerBounds() const noexcept { return marker; }
    juce::Point<int> getMousePosition() const noexcept { return mousePosition; }
    bool getBlinkState() const noexcept { return blinkOn; }
    // The blink timer's period in ms, 0 before the start.
    int getBlinkInterval() const noexcept { return getTimerInterval(); }
    bool isMoveMode() const noexcept { return moveMode; }
    bool isSplitter() const noexcept { return splitter; }
    // The module has a panel for the pointed sub-chain.
    bool isPositionAllowed() const noexcept;
    const ModuleLibraryEntry& getEntry() const noexcept { return entry; }
    juce::String getRefusalText() const { return entry.name + refusalSuffix; }

    // The composed marker and how many times one was composed.
    const juce::Image& getCachedMarker() const noexcept { return cachedMarker; }
    juce::Point<int> getCachedMarkerCentre() const noexcept { return cacheCentre; }
    int getMarkerCompositionCount() const noexcept { return compositions; }

private:
    void start (jEngineGUI* editor, const ModuleLibraryEntry& entry, bool move);
    void trackMouse (juce::Point<int> position);
    // The splitter may not go to the pointed position.
    bool splitterBlocked() const;
    void timerCallback() override;

    juce::Component::SafePointer<juce::Component> editorComponent;
    jEngineGUI* editor = nullptr;
    ModuleLibraryEntry entry;
    bool moveMode = false;
    bool splitter = false;
    juce::Image pedalThumbnail, rackThumbnail;
    juce::Image verticalMarker, horizontalMarker;
    juce::Point<int> mousePosition { -1, -1 };
    int subChain = -1;
    int position = -1;
    juce::Rectangle<int> marker;
    bool blinkOn = true;
    juce::Image cachedMarker;
    bool cacheVertical = false;
    juce::Point<int> cacheCentre { -1, -1 };
    int compositions = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (moduleselectoverlay)
};
