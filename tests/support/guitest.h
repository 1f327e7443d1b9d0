#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Support for tests that put real windows on a real (virtual) X display.
//
// ensureGui() gives the process a display (JUCE itself is set up by the
// test main): the display named
// by QV_TEST_DISPLAY when that is set (a CI job may start one Xvfb for all
// tests), otherwise an Xvfb of its own, started here and stopped by its PID
// when the process ends. A developer's own DISPLAY is never used, so tests
// neither pop up windows nor depend on a desktop's settings.
//
// Input goes through the window's peer, as the windowing system would
// deliver it, so JUCE's own mouse handling (click counting, drags, enter and
// exit) runs as it does for a player.
namespace qvtest
{
// Idempotent; call from a fixture's SetUp. Returns false (with a message on
// standard error) when no display could be had.
bool ensureGui();

// The display ensureGui() chose, e.g. ":93".
juce::String guiDisplayName();

// Runs the message loop for the given time: timers, async updates and
// repaints happen here.
void pump (int milliseconds);

// Pumps until the predicate holds or the time runs out; true when it held.
template <typename Predicate>
bool pumpUntil (Predicate&& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (10);
    }
    return true;
}

// A top-level window around a component that the test keeps owning.
class TestWindow
{
public:
    // Puts the component on the desktop at its current size (at least 1 x 1)
    // and waits until the window is mapped.
    explicit TestWindow (juce::Component& content, int x = 40, int y = 40);
    ~TestWindow();

    juce::Component& content() { return *component; }
    juce::ComponentPeer* peer() const;

    // No window manager gives a new window the keyboard focus, and JUCE
    // closes a popup menu at once while its process has none: tests that
    // open menus take it, as a player's click on the window would give it.
    // (Focus also moves JUCE's keyboard focus to the first child, which
    // changes how buttons draw, so it is not taken for every window.)
    bool takeFocus();

    TestWindow (const TestWindow&) = delete;
    TestWindow& operator= (const TestWindow&) = delete;

private:
    // A test may let the component go first; its window then went with it.
    juce::Component::SafePointer<juce::Component> component;
};

// Mouse input at a point in the target component's coordinates, sent to the
// peer of its top-level window. Each call pumps briefly afterwards.
void mouseMove (juce::Component& target, juce::Point<float> p);
void mouseDown (juce::Component& target, juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
void mouseDrag (juce::Component& target, juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
void mouseUp (juce::Component& target, juce::Point<float> p, juce::ModifierKeys mods = {});
// Down and up at one point.
void click (juce::Component& target, juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
void rightClick (juce::Component& target, juce::Point<float> p);
// Two clicks inside the double-click time.
void doubleClick (juce::Component& target, juce::Point<float> p);
// Press at from, move to to in steps, release.
void drag (juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps = 8,
           juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
// Wheel turns as JUCE reports them (deltaY 0.1 is a small notch up).
void wheel (juce::Component& target, juce::Point<float> p, float deltaX, float deltaY);

// What the component paints, at the given scale, including its children.
juce::Image snapshot (juce::Component& component, float scale = 1.0f);
// What the X server shows of the component's window (its real pixels), or a
// null image when it cannot be read.
juce::Image screenGrab (juce::Component& component);

// Writes a PNG; creates the folder. Returns false when writing failed.
bool savePng (const juce::Image& image, const juce::File& file);
// $QV_BINARY_DIR/screenshots/<name>.png (the build folder of the tests).
juce::File screenshotFile (const juce::String& name);

// Pixel helpers for comparisons at chosen points.
juce::Colour pixel (const juce::Image& image, int x, int y);
float brightness (const juce::Image& image, int x, int y);
// Mean brightness over a rectangle (clipped to the image).
float meanBrightness (const juce::Image& image, juce::Rectangle<int> area);
} // namespace qvtest
