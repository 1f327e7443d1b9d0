#pragma once

#include "circuits/framework/genericlistener.h"
#include "gui/controls/base/touchresponse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class jSimpleArchive;

// The pieces of the editor's body: the scrolling viewports of the three views
// and the backgrounds they scroll, on which the module views are laid out.
// Every image comes from the engine's resource archive, scaled by it; a
// missing image is empty, draws nothing and measures 0.

//==============================================================================
// A plain filled rectangle (the filler below the pedalboard).
class ColouredComponent : public juce::Component
{
public:
    explicit ColouredComponent (juce::Colour colour);
    void paint (juce::Graphics& g) override;
    juce::Colour getColour() const noexcept { return colour; }

private:
    juce::Colour colour;
};

//==============================================================================
// A viewport whose nested children that accept touch gestures get the press,
// drag and release of a finger (the mouse) through their touchResponse.
class touchScreenViewport : public juce::Viewport
{
public:
    touchScreenViewport (const juce::String& name, bool horizontalScrollBar, bool verticalScrollBar);
    ~touchScreenViewport() override;

    class OurMouseListenerMouse : public juce::MouseListener
    {
    public:
        explicit OurMouseListenerMouse (touchScreenViewport& owner);
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

    private:
        touchResponse* findTarget (const juce::MouseEvent& e) const;
        touchScreenViewport& viewport;
        // Kept as the shared record so a target deleted mid-gesture reads null.
        std::shared_ptr<touchResponse::record> active;
    };

private:
    std::unique_ptr<OurMouseListenerMouse> touchListener;
};

//==============================================================================
// A component that tiles one optional image over its whole area.
class jComponentWithBackground : public juce::Component, public touchResponse
{
public:
    jComponentWithBackground() = default;
    // The module views shown here go with the background, so that the next
    // rebuild asks the modules for fresh ones (a changed look among them).
    ~jComponentWithBackground() override;
    void setBackgroundImage (const juce::Image& image);
    void paint (juce::Graphics& g) override;

protected:
    juce::Image backgroundImage;
};

// The add-module button every background shows after its modules.
class addModuleButton : public juce::ImageButton
{
public:
    addModuleButton (jSimpleArchive& archive, bool light);
    // Half the normal image's size: the button's drawn size.
    juce::Point<int> getHalfImageSize() const noexcept { return halfSize; }

private:
    juce::Point<int> halfSize;
};

//==============================================================================
// The pedalboard: floor, board, shadows and rug, with the module row on it.
class jComponentWithPedalBackground : public jComponentWithBackground
{
public:
    // The images in drawing-table order.
    enum ImageIndex
    {
        floorImage, leftShadow, rightShadow, topShadow, bottomShadow, highlight, boardLeft, boardRight,
        boardTile, boardBottomTile, boardShadowLeft, boardShadowRight, boardShadowTile, chock, rugHighlight,
        numImages
    };
    static const std::array<const char*, numImages>& imageNames();

    jComponentWithPedalBackground (jSimpleArchive& archive, touchScreenViewport* viewport, genericlistener* listener,
                                   int guiPlatform, int availableHeight);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The width of the module views laid out so far (the rebuild sets it).
    void setModulesWidth (int width) noexcept { modulesWidth = width; }
    int getModulesWidth() const noexcept { return modulesWidth; }
    int getBoardTop() const noexcept { return boardTop; }
    int getAreaHeight() const noexcept { return areaHeight; }
    int getModuleRow() const noexcept { return moduleRow; }
    float getArchiveScale() const noexcept { return scale; }
    addModuleButton& getAddButton() noexcept { return *addButton; }
    const juce::Image& getImage (ImageIndex index) const { return images[(size_t) index]; }

private:
    std::array<juce::Image, numImages> images;
    touchScreenViewport* viewport = nullptr;
    genericlistener* listener = nullptr;
    int platform = 0; // kept for the touch platforms; unused on the desktop
    float scale = 1.0f;
    int boardTop = 0, areaHeight = 0, moduleRow = 0, modulesWidth = 0;
    std::unique_ptr<addModuleButton> addButton;
};

//==============================================================================
// The dark backdrop of the amp stack and the rack: modules top to bottom, the
// add-module button and its caption below them.
class jComponentWithStackBackground : public jComponentWithBackground
{
public:
    jComponentWithStackBackground (jSimpleArchive& archive, genericlistener* listener);

    void paint (juce::Graphics& g) override;
    void resized() override;

    void setModulesHeight (int height) noexcept { modulesHeight = height; }
    int getModulesHeight() const noexcept { return modulesHeight; }
    // The top of the viewport's visible area, in this component's coordinates.
    void setVisibleTop (int top) noexcept { visibleTop = top; }
    int getVisibleTop() const noexcept { return visibleTop; }
    float getArchiveScale() const noexcept { return scale; }
    addModuleButton& getAddButton() noexcept { return *addButton; }

private:
    genericlistener* listener = nullptr;
    float scale = 1.0f;
    int modulesHeight = 0, visibleTop = 0;
    std::unique_ptr<addModuleButton> addButton;
};

class jComponentWithAmpBackground : public jComponentWithStackBackground
{
public:
    using jComponentWithStackBackground::jComponentWithStackBackground;
};

class jComponentWithRackBackground : public jComponentWithStackBackground
{
public:
    using jComponentWithStackBackground::jComponentWithStackBackground;
};

//==============================================================================
// The amp and rack viewports: a vertical scroll bar that shows fully while it
// moves and shrinks away once the mouse has left it for a second.
class jStackViewport : public touchScreenViewport, public juce::MultiTimer
{
public:
    enum Timers
    {
        holdTimer = 1,   // waits for the mouse to leave the bar
        shrinkTimer = 2, // one step of the shrinking
        watchTimer = 3   // waits for the mouse to come back
    };

    explicit jStackViewport (const juce::String& name);
    ~jStackViewport() override;

    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void timerCallback (int timerId) override;

    void setBackground (jComponentWithStackBackground* b) noexcept { background = b; }
    float getThicknessFactor() const noexcept { return thicknessFactor; }
    bool isBarShown() const noexcept { return barShown; }
    // Whether the mouse is within 10 pixels of the vertical scroll bar.
    virtual bool isMouseNearBar();

protected:
    void showBarFully();
    int defaultBarWidth();

    float thicknessFactor = 1.0f;
    bool barShown = true;
    jComponentWithStackBackground* background = nullptr;
};

class ViewportAmp : public jStackViewport
{
public:
    using jStackViewport::jStackViewport;
};

class ViewportRack : public jStackViewport
{
public:
    using jStackViewport::jStackViewport;
};
