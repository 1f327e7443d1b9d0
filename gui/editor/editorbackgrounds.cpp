/*
 * Paints the backdrops on which module views sit and runs the viewports that scroll them. A
 * backdrop loads its images and makes its add button when constructed; later the size of the
 * laid-out modules is set on it, resized() places the button from that, and paint() hangs the
 * caption on the button's bounds. The touch viewport listens to the mouse events of its nested
 * children and passes each gesture to one touchResponse. The stack viewport also reports its
 * scroll position to its background and uses three timers to thin out an idle scroll bar.
 */
#include "gui/editor/editorbackgrounds.h"

#include "engine/editorhooks.h"

#include "gui/controls/base/jcontrol.h"
#include "presets/simplearchive.h"

namespace
{
constexpr const char* addModuleCaption = "Click here to add a Module";

int imageWidth (const juce::Image& image) { return image.isValid() ? image.getWidth() : 0; }
int imageHeight (const juce::Image& image) { return image.isValid() ? image.getHeight() : 0; }

void drawAt (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    if (image.isValid())
        g.drawImageAt (image, x, y);
}

// The anchor fixes where the pattern starts, independently of the area filled. The opacity stays
// set in the graphics context afterwards and also affects images drawn later.
void tile (juce::Graphics& g, const juce::Image& image, int anchorX, int anchorY, juce::Rectangle<int> area,
           float opacity = 1.0f)
{
    if (! image.isValid() || area.isEmpty())
        return;
    g.setTiledImageFill (image, anchorX, anchorY, opacity);
    g.fillRect (area);
}
} // namespace

//==============================================================================
ColouredComponent::ColouredComponent (juce::Colour c) : colour (c)
{
    // JUCE skips painting what lies behind an opaque component, so a translucent colour must not
    // claim to be opaque.
    setOpaque (c.isOpaque());
}

void ColouredComponent::paint (juce::Graphics& g)
{
    g.fillAll (colour);
}

//==============================================================================
touchScreenViewport::touchScreenViewport (const juce::String& name, bool horizontalScrollBar, bool verticalScrollBar)
    : juce::Viewport (name)
{
    getProperties().set ("touchScreenViewport", true);
    // JUCE takes the vertical flag first, the reverse of this constructor's order.
    setScrollBarsShown (verticalScrollBar, horizontalScrollBar);
    touchListener = std::make_unique<OurMouseListenerMouse> (*this);
    // True also delivers the events of nested children, without which presses on the module views
    // would not arrive here.
    addMouseListener (touchListener.get(), true);
}

touchScreenViewport::~touchScreenViewport()
{
    removeMouseListener (touchListener.get());
}

touchScreenViewport::OurMouseListenerMouse::OurMouseListenerMouse (touchScreenViewport& owner) : viewport (owner) {}

// Walks from the pressed component up towards the viewport, so the innermost touchResponse wins.
// The viewport itself is never a target.
touchResponse* touchScreenViewport::OurMouseListenerMouse::findTarget (const juce::MouseEvent& e) const
{
    for (auto* c = e.eventComponent; c != nullptr && c != &viewport; c = c->getParentComponent())
        if (auto* t = dynamic_cast<touchResponse*> (c))
            return t;
    return nullptr;
}

void touchScreenViewport::OurMouseListenerMouse::mouseDown (const juce::MouseEvent& e)
{
    // Drops a record left by an earlier gesture before looking for a new target.
    active.reset();
    if (auto* t = findTarget (e))
    {
        active = t->getTouchRecord();
        auto* c = dynamic_cast<juce::Component*> (t);
        // Positions are converted to the target's own coordinates, as the press may have landed on
        // one of its children.
        t->touchBegan (c != nullptr ? e.getEventRelativeTo (c).position : e.position);
    }
}

void touchScreenViewport::OurMouseListenerMouse::mouseDrag (const juce::MouseEvent& e)
{
    // The gesture stays with the component that was pressed, wherever the mouse goes now. The
    // target reads null once that component is deleted, which ends the forwarding.
    if (active != nullptr && active->target != nullptr)
    {
        auto* c = dynamic_cast<juce::Component*> (active->target);
        active->target->touchMoved (c != nullptr ? e.getEventRelativeTo (c).position : e.position);
    }
}

void touchScreenViewport::OurMouseListenerMouse::mouseUp (const juce::MouseEvent& e)
{
    if (active != nullptr && active->target != nullptr)
    {
        auto* c = dynamic_cast<juce::Component*> (active->target);
        active->target->touchEnded (c != nullptr ? e.getEventRelativeTo (c).position : e.position);
    }
    active.reset();
}

//==============================================================================
jComponentWithBackground::~jComponentWithBackground()
{
    // A view's destructor detaches it from its module; other children (the
    // add-module button) belong to the derived class.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* view = dynamic_cast<jcModuleViewHooks*> (getChildComponent (i)))
            delete view;
}

void jComponentWithBackground::setBackgroundImage (const juce::Image& image)
{
    backgroundImage = image;
    repaint();
}

void jComponentWithBackground::paint (juce::Graphics& g)
{
    tile (g, backgroundImage, 0, 0, getLocalBounds());
}

//==============================================================================
addModuleButton::addModuleButton (jSimpleArchive& archive, bool light) : juce::ImageButton ("add module")
{
    // Only the normal picture depends on the light flag; hover and pressed are shared.
    const auto normal = archive.getImage (light ? "ImageButton/ImageButton_add_device_Light.png"
                                                : "ImageButton/ImageButton_add_device.png");
    const auto over = archive.getImage ("ImageButton/ImageButton_add_device_Hover.png");
    const auto down = archive.getImage ("ImageButton/ImageButton_add_device_Focused.png");
    setImages (false, true, true, normal, 1.0f, juce::Colours::transparentBlack, over, 1.0f,
               juce::Colours::transparentBlack, down, 1.0f, juce::Colours::transparentBlack);
    // A 120 x 60 image gives a 60 x 30 button. The first flag of setImages() stops JUCE from
    // sizing the button to the full image, and the next two scale the image into the bounds in
    // proportion.
    halfSize = { imageWidth (normal) / 2, imageHeight (normal) / 2 };
    setSize (halfSize.x, halfSize.y);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

//==============================================================================
const std::array<const char*, jComponentWithPedalBackground::numImages>& jComponentWithPedalBackground::imageNames()
{
    // The order must match ImageIndex, because the constructor loads by position and paint() reads
    // by enum name. A name too few would still compile and leave a null pointer at the end.
    static const std::array<const char*, numImages> names {
        "floor_760x630.jpg",       "pedal_left_shadow.png",      "pedal_right_shadow.png",
        "pedal_top_shadow.png",    "pedal_bottom_shadow.png",    "pedal_highlight.png",
        "pedalboard_left.png",     "pedalboard_right.png",       "pedalboard_tile.png",
        "pedalboard_b_tile.png",   "pedalboard_shadow_left.png", "pedalboard_shadow_right.png",
        "pedalboard_shadow_tile.png", "caution-chock.png",       "rug-highlight.png"
    };
    return names;
}

jComponentWithPedalBackground::jComponentWithPedalBackground (jSimpleArchive& archive, touchScreenViewport* v,
                                                              genericlistener* l, int guiPlatform,
                                                              int availableHeight)
    : viewport (v), listener (l), platform (guiPlatform)
{
    juce::ignoreUnused (viewport, platform);
    scale = (float) archive.getScale();
    for (size_t i = 0; i < images.size(); ++i)
        images[i] = archive.getImage (imageNames()[i]);

    // Centres the board in the usable height. With 700 available, a floor of 630 and a board of
    // 400, areaHeight is 630, boardTop 315 - 200 = 115 and, at scale 1, moduleRow 220. A board
    // taller than the area starts at 0.
    areaHeight = juce::jmin (availableHeight, imageHeight (images[floorImage]));
    const int h = imageHeight (images[boardLeft]);
    boardTop = h / 2 < areaHeight / 2 ? areaHeight / 2 - h / 2 : 0;
    moduleRow = (int) ((float) boardTop + 105.0f * scale);

    addButton = std::make_unique<addModuleButton> (archive, true);
    addButton->onClick = [this] {
        if (listener != nullptr)
            listener->say ("jControl", "modulepicker", {}, {});
    };
    addAndMakeVisible (*addButton);
}

void jComponentWithPedalBackground::resized()
{
    const auto half = addButton->getHalfImageSize();
    const int bw = half.x, bh = half.y;
    const int w = getWidth();
    int x;
    // The button stands in the middle until the modules come near it. With w = 1000 and bw = 60
    // the limit is 220: modules 100 wide leave it at x = 470, modules 300 wide put it at 450.
    // setModulesWidth() moves nothing by itself, so the width must be set before the resize that
    // should use it.
    if ((double) modulesWidth >= 0.25 * w - 0.5 * bw)
        x = modulesWidth + 150;
    else
        x = (int) (0.5 * w - 0.5 * bw);
    // Puts the button's centre at 60% of the board tile's height.
    const int y = (int) (boardTop + 0.6 * imageHeight (images[boardTile]) - bh / 2.0);
    addButton->setBounds (x, y, bw, bh);
}

// Paints back to front, so the order of the calls decides what covers what: floor, board shadows,
// board, rug, end pieces, edge shadows, highlight, chock and caption.
void jComponentWithPedalBackground::paint (juce::Graphics& g)
{
    const int Wb = getWidth(), Hb = getHeight();
    // Inside a viewport getX() goes negative as the content scrolls, so P is the left edge of the
    // visible part and V its width. Scrolled by 200, P is 200. Whatever is placed with P stays put
    // on screen, the rest moves with the board.
    const int P = -getX();
    const int V = getParentComponent() != nullptr ? getParentWidth() : Wb;
    const double gs = getGUIScaling (this);
    const int m = (int) (50.0 * gs);
    const int T = boardTop;
    const auto& img = images;

    if (img[floorImage].isValid())
        g.drawImage (img[floorImage], 0, 0, Wb, Hb, 0, 0, img[floorImage].getWidth(), img[floorImage].getHeight());

    drawAt (g, img[boardShadowLeft], 0, T);
    drawAt (g, img[boardShadowRight], Wb - imageWidth (img[boardShadowRight]), T);

    {
        const int lsw = imageWidth (img[boardShadowLeft]), lsh = imageHeight (img[boardShadowLeft]);
        const int rsw = imageWidth (img[boardShadowRight]);
        const int th = imageHeight (img[boardShadowTile]);
        // Fills the gap between the two corner shadows, with its lower edge level with that of the
        // left one.
        tile (g, img[boardShadowTile], lsw, T + lsh - th, { lsw, T + lsh - th, Wb - lsw - rsw, th });
    }

    const int bth = imageHeight (img[boardTile]);
    // The fill starts one row below the pattern's anchor and is one row shorter, so it ends
    // exactly where the bottom tile begins: with T = 115 and bth = 300 it covers rows 116 to 414,
    // and the next starts at 415. The margin m at both sides is left to the end pieces.
    tile (g, img[boardTile], 0, T, { m, T + 1, Wb - 2 * m, bth - 1 });
    tile (g, img[boardBottomTile], 0, T + bth, { m, T + bth, Wb - 2 * m, imageHeight (img[boardBottomTile]) });

    drawAt (g, img[rugHighlight], V / 2 - imageWidth (img[rugHighlight]) / 2 + P, (int) (T + 95.0 * gs));

    // Must stay ahead of the edge shadows, whose tiling lowers the context's opacity and would
    // make these pieces translucent.
    drawAt (g, img[boardLeft], 0, T);
    drawAt (g, img[boardRight], Wb - imageWidth (img[boardRight]), T);

    {
        const int w = imageWidth (img[leftShadow]);
        tile (g, img[leftShadow], P, 0, { P, 0, w, Hb }, 0.25f);
    }
    {
        const int w = imageWidth (img[rightShadow]);
        tile (g, img[rightShadow], V + P - w, 0, { V + P - w + 1, 0, w, Hb }, 0.25f);
    }
    {
        // The top shadow starts 10 * gs pixels above the component, which cuts off its first rows;
        // the bottom one is pushed down likewise.
        const int y = (int) (-10.0 * gs);
        tile (g, img[topShadow], P, y, { P, y, V, imageHeight (img[topShadow]) }, 0.75f);
    }
    {
        const int h = imageHeight (img[bottomShadow]);
        tile (g, img[bottomShadow], P, (int) (Hb - h + 10.0 * gs), { P, (int) (Hb - h + 11.0 * gs), V, h }, 0.35f);
    }

    if (img[highlight].isValid())
    {
        // Without this the highlight would take over the opacity of the last shadow tiled.
        g.setOpacity (0.33f);
        g.drawImageAt (img[highlight], V / 2 - img[highlight].getWidth() / 2 + P, 0);
    }
    if (img[chock].isValid())
    {
        g.setOpacity (0.66f);
        g.drawImageAt (img[chock], (int) (72.0 * gs), (int) (T + 22.0 * gs));
    }

    g.setOpacity (1.0f);
    g.setColour (getLookAndFeel().findColour (juce::Label::textColourId));
    g.setFont (14.0f * scale);
    const auto b = addButton->getBounds();
    // The box is wider than the button by a quarter on each side: a button at x = 470, 60 wide,
    // gives a box at 455, 90 wide.
    g.drawFittedText (addModuleCaption, b.getX() - b.getWidth() / 4, b.getY() + (int) (60.0f * scale),
                      b.getWidth() + 2 * (b.getWidth() / 4), b.getHeight(), juce::Justification::centred, 2, 1.0f);
}

//==============================================================================
jComponentWithStackBackground::jComponentWithStackBackground (jSimpleArchive& archive, genericlistener* l)
    : listener (l)
{
    scale = (float) archive.getScale();
    addButton = std::make_unique<addModuleButton> (archive, false);
    addButton->onClick = [this] {
        if (listener != nullptr)
            listener->say ("jControl", "modulepicker", {}, {});
    };
    addAndMakeVisible (*addButton);
}

void jComponentWithStackBackground::resized()
{
    if (getWidth() <= 0)
        return;
    const auto half = addButton->getHalfImageSize();
    // Centred across, 100 pixels below the modules: with a width of 800, a button 60 wide and
    // modules 500 high it lands at (370, 600). As on the pedalboard, the modules' height has to be
    // set before the resize.
    addButton->setBounds ((int) (0.5 * getWidth() - 0.5 * half.x), modulesHeight + 100, half.x, half.y);
}

void jComponentWithStackBackground::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff13131b));
    g.setColour (juce::Colour (0xff3b3b3d));
    g.setFont (14.0f * scale);
    const auto b = addButton->getBounds();
    const int Wb = getWidth();
    // Adding the full width on both sides keeps the box centred on the button and leaves the
    // caption room for its single line.
    g.drawFittedText (addModuleCaption, b.getX() - Wb, b.getY() + (int) (60.0f * scale), b.getWidth() + 2 * Wb,
                      b.getHeight(), juce::Justification::centred, 1, 1.0f);
}

//==============================================================================
jStackViewport::jStackViewport (const juce::String& name) : touchScreenViewport (name, false, true) {}

jStackViewport::~jStackViewport()
{
    stopTimer (holdTimer);
    stopTimer (shrinkTimer);
    stopTimer (watchTimer);
}

void jStackViewport::visibleAreaChanged (const juce::Rectangle<int>& area)
{
    // The background is borrowed, not owned, so it must stay alive for as long as it is set here.
    if (background != nullptr)
    {
        background->setVisibleTop (area.getY());
        background->repaint();
    }
}

int jStackViewport::defaultBarWidth()
{
    return getLookAndFeel().getDefaultScrollbarWidth();
}

void jStackViewport::showBarFully()
{
    thicknessFactor = 1.0f;
    // The lower bound of 1 keeps a narrow default width from rounding down to no bar at all.
    setScrollBarThickness (juce::jmax (1, (int) ((float) defaultBarWidth() * thicknessFactor)));
    barShown = true;
    // Starting a running timer restarts its interval, so each further scroll movement puts off the
    // end of the hold.
    startTimer (holdTimer, 1000);
}

void jStackViewport::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (bar == &getVerticalScrollBar())
        showBarFully();
    // The base class does the actual scrolling, so both bars must be passed on.
    juce::Viewport::scrollBarMoved (bar, newRangeStart);
}

bool jStackViewport::isMouseNearBar()
{
    const auto& bar = getVerticalScrollBar();
    // A bar that is not on screen counts as far from the mouse, so the hold can still end.
    if (! bar.isShowing())
        return false;
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    return bar.getScreenBounds().expanded (10).contains (mouse);
}

void jStackViewport::timerCallback (int timerId)
{
    switch (timerId)
    {
        case holdTimer:
            // Returning without stopping the timer repeats the check every second until the mouse
            // has gone.
            if (isMouseNearBar())
                return;
            barShown = false;
            stopTimer (holdTimer);
            startTimer (shrinkTimer, 16);
            return;

        case shrinkTimer:
            // From 1.0, 27 steps of 16 ms bring the factor to about 0.2503 and the 28th falls
            // below 0.25, so the shrinking takes roughly 450 ms. That last step sets no thickness:
            // a bar 12 pixels wide stays at 3.
            thicknessFactor *= 0.95f;
            if (thicknessFactor > 0.25f)
            {
                setScrollBarThickness (juce::jmax (1, (int) ((float) defaultBarWidth() * thicknessFactor)));
                stopTimer (watchTimer);
            }
            else
            {
                stopTimer (shrinkTimer);
                startTimer (watchTimer, 250);
            }
            return;

        case watchTimer:
            // Polled every 250 ms; showBarFully() restores the width and starts the hold again.
            if (isMouseNearBar())
            {
                stopTimer (watchTimer);
                showBarFully();
            }
            return;

        default:
            return;
    }
}
