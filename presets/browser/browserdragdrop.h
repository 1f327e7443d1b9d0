#pragma once

#include "gui/controls/base/bubblemessage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Drag and drop in the preset browser. A drag starts in a bank row (a preset
// strip or a bank strip held 444 ms); every mouse drag runs a hover pass in
// the bank list, which asks every row whether the mouse is over a target and
// keeps the answer in the process-wide drop state below; the release drops
// onto what the last hover pass found. There is one drag at a time in the
// whole program, so one drop state serves every browser.
//
// Message thread only.

namespace qv::browser
{
// Where the pointer is (screen coordinates) and whether Ctrl is held.
struct PointerState
{
    juce::Point<int> screenPosition;
    bool ctrlDown = false;
};

// What the hover pass reads: the real pointer and keyboard unless a test
// installed a source of its own (input sent through a window's peer moves
// no real pointer). An empty function restores the real one.
PointerState currentPointer();
void setPointerSourceForTests (std::function<PointerState()> source);

// The labels of the drag.
constexpr const char* copyPresetLabel = "Copy preset here";
constexpr const char* movePresetLabel = "Move preset here";
constexpr const char* moveBankLabel = "Move bank here";
// The target name of a drop at the end of a bank.
constexpr const char* lastPosition = "last";
// Auto-scrolling of the dialog's viewport while dragging.
constexpr int autoScrollBorder = 20;
constexpr int autoScrollSpeed = 10;
} // namespace qv::browser

// The drop state of the program's one drag. The hover tests write it, the
// drop reads it; dropValid and dropOnBank are cleared at the start of every
// hover pass and when a drag begins, so a drop never acts on a target found
// by an earlier drag.
struct browserDropState
{
    bool dropValid = false;
    bool dropOnBank = false;
    int labelY = 0;
    juce::String targetBank;
    juce::String targetPreset;
    bool copy = false;
    // The label shown while a target is found; it lives on the top-level
    // component, which owns it (a weak reference here).
    juce::Component::SafePointer<jBubbleMessageComponent> dropLabel;

    // The one state of the process.
    static browserDropState& get();

    // Shows the label with the text at (x, y) of the top-level component:
    // creates it, or moves and re-words the one there is. side0 as
    // jBubbleMessageComponent::showAt takes it (0: left of the point).
    void showLabel (juce::Component* topLevel, const juce::String& text, int x, int y, int side0);
    void deleteLabel();
    // The label's text, empty without a label.
    juce::String getLabelText() const;
};
