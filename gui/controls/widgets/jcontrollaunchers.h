#pragma once

#include "circuits/framework/genericlistener.h"
#include "gui/controls/base/jcontrol.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A button that opens a folder below the shared data folder in the desktop's
// file browser, optionally after showing a notice. The folder goes through
// the one opener layer (gui/controls/base/systemopener.h): a path that
// leaves the shared data folder is refused.
class jControlFSlaunch : public jControl
{
public:
    jControlFSlaunch();
    ~jControlFSlaunch() override;

    // path is relative to the shared data folder.
    void setTarget (const juce::String& path, const juce::String& notice);

    void resized() override;
    void renderImage() override;
    void controlMouseDown (const juce::MouseEvent& e) override;

    // What a click does: the notice (when there is one), then the folder
    // opened. False when the folder was refused or could not be opened.
    bool launch();

    // The folder a click opens; an invalid File when the path leaves the
    // shared data folder or that folder is unknown.
    juce::File getTargetFolder() const;
    const juce::String& getPath() const noexcept { return path; }
    const juce::String& getNotice() const noexcept { return notice; }

private:
    juce::Image buttonImage;
    juce::String path;
    juce::String notice;

    JUCE_DECLARE_NON_COPYABLE (jControlFSlaunch)
};

// An image button that tells its listener it was clicked (the clone picker
// opens from it): normal, hover and pressed looks.
class jControlTGpicker : public jControl,
                         public genericlistener
{
public:
    jControlTGpicker();
    ~jControlTGpicker() override;

    void setImage (const juce::Image& image);
    void setListFlags (bool amps, bool preamps, bool stomps);

    void renderImage() override;
    void controlMouseDown (const juce::MouseEvent& e) override;
    // The pressed look ends with the press.
    void controlMouseUp (const juce::MouseEvent& e) override;

    bool listsAmps() const noexcept { return listAmps; }
    bool listsPreamps() const noexcept { return listPreamps; }
    bool listsStomps() const noexcept { return listStomps; }
    const juce::Image& getNormalImage() const noexcept { return normalImage; }
    const juce::Image& getHoverImage() const noexcept { return hoverImage; }
    const juce::Image& getPressedImage() const noexcept { return pressedImage; }

private:
    juce::Image normalImage, hoverImage, pressedImage;
    bool listAmps = false, listPreamps = false, listStomps = false;

    JUCE_DECLARE_NON_COPYABLE (jControlTGpicker)
};

// A small image button that flashes when clicked and then, about 50 ms
// later, tells its listener. Without an image of its own it shows the
// drop-down arrow on its fill colour.
class jControlDropDown : public jControl
{
public:
    static constexpr int sendTimerId = 999;

    jControlDropDown();
    ~jControlDropDown() override;

    // A null image means none: the face is the drop-down arrow.
    void setImage (const juce::Image& image);
    void setStyle (int width, int height, juce::Colour fillColour, bool frame, bool tint);

    void resized() override;
    void moved() override;
    void renderImage() override;
    void timerHook (int timerId) override;
    void controlMouseMove (const juce::MouseEvent& e) override;
    void controlMouseExit (const juce::MouseEvent& e) override;
    void controlMouseDown (const juce::MouseEvent& e) override;

    bool isPressed() const noexcept { return pressed; }
    bool isHovered() const noexcept { return hoverFlag; }
    int getPendingSends() const noexcept { return pendingSends; }
    const juce::Image& getFace() const noexcept { return face; }
    bool hasOwnImage() const noexcept { return ! noSourceImage; }

private:
    juce::Image face, source, frameImage;
    bool hoverFlag = false;
    bool pressed = false;
    bool sendPending = false;
    int pendingSends = 0;
    int preferredWidth = 0, preferredHeight = 0;
    juce::Colour fillColour { 0x00000000u };
    bool noSourceImage = true;
    bool frameFlag = true;
    bool tintFlag = false;
    bool styled = false;

    JUCE_DECLARE_NON_COPYABLE (jControlDropDown)
};
