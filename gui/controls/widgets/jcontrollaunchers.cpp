/*
 * Provides three clickable picture controls: one opens a folder below the shared data folder, one
 * is a button with normal, hover and pressed pictures, and one is a drop-down button whose face is
 * a given image or a drawn arrow. Each prepares its pictures ahead of painting, and renderImage
 * puts them together in controlImage. The first two act directly on the press. The drop-down
 * instead passes through a chain: the press sets flags, renderImage draws the pressed look and
 * starts a timer, and timerHook sends the value, so the feedback is rendered before the listener
 * gets to work.
 */
#include "gui/controls/widgets/jcontrollaunchers.h"

#include "presets/imageeffects.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/systemopener.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

namespace
{
// An image that is already ARGB comes back sharing its pixels with the argument, so callers have
// to duplicate it before changing it in place.
juce::Image asARGB (const juce::Image& image)
{
    if (! image.isValid())
        return {};
    return image.getFormat() == juce::Image::ARGB ? image : image.convertedToFormat (juce::Image::ARGB);
}

// An inner image larger than the area gives negative offsets, so it is cropped evenly: 40 wide in
// 30 starts at -5.
juce::Point<int> centredIn (const juce::Image& inner, int width, int height)
{
    return { (width - inner.getWidth()) / 2, (height - inner.getHeight()) / 2 };
}
} // namespace

//==============================================================================
jControlFSlaunch::jControlFSlaunch() = default;

jControlFSlaunch::~jControlFSlaunch() = default;

void jControlFSlaunch::setTarget (const juce::String& newPath, const juce::String& newNotice)
{
    path = newPath;
    notice = newNotice;
}

// The panel and icon are composed once per size and then just copied by renderImage. A control
// without area keeps an empty picture.
void jControlFSlaunch::resized()
{
    buttonImage = {};
    const auto w = getWidth();
    const auto h = getHeight();
    if (w >= 1 && h >= 1)
    {
        buttonImage = createSoftwareImage (w, h, true);
        juce::Image panel;
        renderDisplayPanelImage (this, panel, w, h, 1.0f, 1.0f);
        blendImageOverAt (buttonImage, panel, 0, 0);
        if (auto* archive = getArchive())
        {
            // The icon may be stored under its name with or without the extension, so both are
            // tried.
            auto icon = archive->getImage ("open_fs");
            if (! icon.isValid())
                icon = archive->getImage ("open_fs.png");
            icon = asARGB (icon);
            const auto o = centredIn (icon, w, h);
            blendImageOverAt (buttonImage, icon, o.x, o.y);
        }
    }
    markImageStale();
    jControl::resized();
}

void jControlFSlaunch::renderImage()
{
    clearImageRect (controlImage, 0, 0, -1, -1);
    copyImageAt (controlImage, buttonImage, 0, 0);
}

// An empty File means there is nothing to open, either because the shared folder is unknown or
// because the path was refused as lying outside it. launch depends on that answer.
juce::File jControlFSlaunch::getTargetFolder() const
{
    if (sharedFolderPath.isEmpty())
        return {};
    return qv::childInsideFolder (juce::File (sharedFolderPath), path);
}

// Returns false after an alert when there is no target; otherwise the result is that of the system
// opener.
bool jControlFSlaunch::launch()
{
    const auto folder = getTargetFolder();
    if (folder == juce::File())
    {
        showAlert (sharedFolderPath.isEmpty()
                       ? juce::String ("Cannot open the folder: the shared data folder is not known.")
                       : "Cannot open \"" + path + "\": it lies outside the shared data folder.");
        return false;
    }

    // The notice is issued ahead of the opening, and an empty one is skipped.
    if (notice.isNotEmpty())
        notify (notice + "\n\nThe folder is\n\n" + folder.getFullPathName());

    return qv::openFolderOrFile (folder.getFullPathName());
}

void jControlFSlaunch::controlMouseDown (const juce::MouseEvent& e)
{
    // A right click is the context gesture, not a request to open anything.
    if (e.mods.isPopupMenu())
        return;
    launch();
}

//==============================================================================
jControlTGpicker::jControlTGpicker()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    fHoverEmphasis = 1.0;
}

jControlTGpicker::~jControlTGpicker() = default;

// All three looks come from one image: hover adds half of the picture to itself, and pressed is
// the hover picture at 0.9 brightness. A colour channel of 100 thus becomes about 150 and then
// 135. The duplicates are needed because both effects work in place.
void jControlTGpicker::setImage (const juce::Image& image)
{
    normalImage = asARGB (image);
    hoverImage = duplicateImage (normalImage);
    blendImageAdd (hoverImage, normalImage, 0.5f, 0, 0);
    pressedImage = duplicateImage (hoverImage);
    multiplyImageBrightness (pressedImage, 0.9f);
    refresh();
}

void jControlTGpicker::setListFlags (bool amps, bool preamps, bool stomps)
{
    listAmps = amps;
    listPreamps = preamps;
    listStomps = stomps;
}

void jControlTGpicker::renderImage()
{
    clearImageRect (controlImage, 0, 0, -1, -1);
    // The pressed look wins over hover, as the mouse is normally over the button while it is held.
    const auto& image = buttonHeld ? pressedImage : (hovered ? hoverImage : normalImage);
    copyImageAt (controlImage, image, 0, 0);
}

void jControlTGpicker::controlMouseDown (const juce::MouseEvent&)
{
    refresh();
    // The message goes out on the press; the release just restores the picture.
    sendValue (true, 0);
}

void jControlTGpicker::controlMouseUp (const juce::MouseEvent&)
{
    refresh();
}

//==============================================================================
jControlDropDown::jControlDropDown() = default;

jControlDropDown::~jControlDropDown() = default;

// Rebuilds the face and makes the control the size of the given image, or the preferred size
// without one. Binding 0 has to exist before the call, as its value and range are prepared here.
void jControlDropDown::setImage (const juce::Image& image)
{
    const auto given = image.isValid();
    const auto w = given ? image.getWidth() : juce::jmax (1, preferredWidth);
    const auto h = given ? image.getHeight() : juce::jmax (1, preferredHeight);

    auto& b = bindings[0];
    // A value that is not an integer is replaced by 0, and a range with equal ends becomes 0..1,
    // so the binding is a usable integer switch.
    if (! (b.value.isInt() || b.value.isInt64()))
        b.value = 0;
    b.isInteger = true;
    if (b.iMin == b.iMax)
    {
        b.iMin = 0;
        b.iMax = 1;
    }

    frameImage = {};
    // Remembers that the face was drawn rather than given, which tells setStyle that it may
    // rebuild it without a source.
    noSourceImage = ! given;
    face = {};

    if (given)
    {
        source = asARGB (image);
        // The tint goes onto a copy. source stays untinted, so setStyle can later build the face
        // again with another text colour or with no tint.
        face = duplicateImage (source);
        if (tintFlag)
            tintImageKeepingAlpha (face, findColour (juce::Label::textColourId));
    }
    else
    {
        source = {};
    }

    if (! face.isValid())
    {
        face = createSoftwareImage (w, h, true);
        fillImagePremultiplied (face, fillColour);
        juce::Graphics g (face);
        lookAndFeelQuorvane::drawDropDownArrow (g, this, 0.0f, 0.0f, (float) w, (float) h);
    }

    setSize (w, h);
    refresh();
}

void jControlDropDown::setStyle (int width, int height, juce::Colour newFill, bool frame, bool tint)
{
    // The styled flag lets the first call through even when its settings equal the initial ones;
    // later calls with the same settings cost nothing.
    if (styled && width == preferredWidth && height == preferredHeight && newFill == fillColour
        && frame == frameFlag && tint == tintFlag)
        return;

    styled = true;
    preferredWidth = width;
    preferredHeight = height;
    fillColour = newFill;
    frameFlag = frame;
    tintFlag = tint;

    // This state exists only before the first setImage call: afterwards there is either a source
    // or the noSourceImage mark. The settings are kept for that call, and no face is made yet.
    if (! noSourceImage && ! source.isValid())
    {
        refresh();
        return;
    }
    // With a source image the control keeps that image's size; the preferred width and height
    // count just for the drawn face.
    setImage (source);
}

void jControlDropDown::resized()
{
    // The frame picture was rendered for the former bounds; emptying it makes renderImage build a
    // new one.
    frameImage = {};
    jControl::resized();
}

void jControlDropDown::moved()
{
    frameImage = {};
    jControl::moved();
}

void jControlDropDown::renderImage()
{
    clearImageRect (controlImage, 0, 0, -1, -1);
    const auto w = controlImage.getWidth();
    const auto h = controlImage.getHeight();

    const auto o = centredIn (face, w, h);
    blendImageOverAt (controlImage, face, o.x, o.y);

    if (! frameImage.isValid())
        renderDisplayPanelImage (this, frameImage, w, h, 0.66f, 1.0f);
    if (frameFlag)
        blendImageOverAt (controlImage, frameImage, 0, 0);

    const auto c = findColour (juce::TextButton::textColourOnId);
    // Pressed takes precedence over hover, and a framed control shows stronger marks than an
    // unframed one.
    if (pressed || hoverFlag)
    {
        {
            // The inner block ends the Graphics context before the pixels are brightened directly
            // below.
            juce::Graphics g (controlImage);
            if (pressed)
            {
                g.setColour (frameFlag ? c : c.withMultipliedAlpha (0.25f));
                g.drawRect (controlImage.getBounds(), 1);
            }
            else if (frameFlag)
            {
                g.setColour (c.withMultipliedAlpha (0.5f));
                g.drawRect (controlImage.getBounds(), 1);
            }
            else
            {
                g.setColour (c.withMultipliedAlpha (0.125f));
                g.fillRect (controlImage.getBounds());
            }
        }
        // Brightening comes last, so it also lifts the face, frame and outline already drawn.
        multiplyImageBrightness (controlImage, 1.25f);
    }

    // The send is scheduled from here, so the pressed picture exists before the 50 ms start. A
    // running timer is left alone: a second click must not postpone the first one's message.
    if (sendPending)
    {
        sendPending = false;
        if (! isTimerRunning (sendTimerId))
            startTimer (sendTimerId, 50);
    }
}

void jControlDropDown::timerHook (int timerId)
{
    if (timerId != sendTimerId)
        return;
    // Two clicks before the first tick leave pendingSends at 2: this tick lowers it to 1, restarts
    // the timer and sends, and the next lowers it to 0 and sends again.
    stopTimer (sendTimerId);
    pressed = false;
    refresh();
    if (pendingSends > 0)
        --pendingSends;
    // A second click while the first was still pending is sent on its own,
    // one more interval later.
    if (pendingSends > 0)
        startTimer (sendTimerId, 50);
    // Sending stays last, after the state and timer are settled, because the listener may open a
    // menu or even delete this control.
    sendValue (true, 0);
}

void jControlDropDown::controlMouseMove (const juce::MouseEvent&)
{
    hoverFlag = true;
    refresh();
}

void jControlDropDown::controlMouseExit (const juce::MouseEvent&)
{
    hoverFlag = false;
    refresh();
}

void jControlDropDown::controlMouseDown (const juce::MouseEvent&)
{
    deleteTipBubble();
    pressed = true;
    sendPending = true;
    // sendPending is a single flag that the next rendering clears, so the number of clicks is
    // counted separately. refresh is what gets that rendering, and with it the timer, going.
    ++pendingSends;
    refresh();
}
