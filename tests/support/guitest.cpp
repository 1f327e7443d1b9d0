#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/buildpaths.h"
#include "tools/common/toolx11.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace qvtest
{
namespace
{
struct GuiState
{
    pid_t xvfb = -1;
    juce::String display;
    bool tried = false;
    bool ok = false;
};

GuiState& state()
{
    static GuiState s;
    return s;
}

void stopXvfb()
{
    auto& s = state();
    if (s.xvfb > 0)
    {
        ::kill (s.xvfb, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; ++i)
        {
            if (::waitpid (s.xvfb, &status, WNOHANG) == s.xvfb)
            {
                s.xvfb = -1;
                return;
            }
            ::usleep (10000);
        }
        ::kill (s.xvfb, SIGKILL);
        ::waitpid (s.xvfb, &status, 0);
        s.xvfb = -1;
    }
}

// The test program's main holds JUCE's GUI for the whole run and shuts it
// down (closing the X connection) before exit handlers run; the server goes
// last.
void shutDownAtExit()
{
    stopXvfb();
}

// One attempt at a server on the given display number; Xvfb writes the
// number to the descriptor we hand it once it accepts clients, and exits
// at once when another server holds the number.
bool startXvfbOn (int number, juce::String& display)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return false;

    const std::string fdText = std::to_string (fds[1]);
    const std::string displayText = ":" + std::to_string (number);
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close (fds[0]);
        ::close (fds[1]);
        return false;
    }
    if (pid == 0)
    {
        ::close (fds[0]);
        // A test that crashes or is killed takes its server with it.
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() == 1)
            ::_exit (1);
        const int devnull = ::open ("/dev/null", O_RDWR);
        if (devnull >= 0)
        {
            ::dup2 (devnull, 0);
            ::dup2 (devnull, 1);
            ::dup2 (devnull, 2);
        }
        ::execlp ("Xvfb", "Xvfb", displayText.c_str(), "-displayfd", fdText.c_str(), "-screen", "0",
                  "1920x1200x24", "-nolisten", "tcp", "-noreset", (char*) nullptr);
        ::_exit (127);
    }

    ::close (fds[1]);
    state().xvfb = pid;

    std::string answer;
    pollfd p { fds[0], POLLIN, 0 };
    const auto end = juce::Time::getMillisecondCounter() + 15000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (::poll (&p, 1, 100) > 0)
        {
            char c = 0;
            const auto n = ::read (fds[0], &c, 1);
            if (n <= 0 || c == '\n')
                break;
            answer += c;
        }
    }
    ::close (fds[0]);

    if (answer.empty())
    {
        stopXvfb();
        return false;
    }
    display = ":" + juce::String (answer);
    return true;
}

// High display numbers, spread by process: the low ones belong to desktops,
// and a program that finds no DISPLAY connects to :0, which must never be a
// test's server that goes away under it.
bool startXvfb (juce::String& display)
{
    const int base = (int) (::getpid() % 700);
    for (int attempt = 0; attempt < 40; ++attempt)
        if (startXvfbOn (200 + (base + attempt * 17) % 700, display))
            return true;
    return false;
}

// The framework installs its X error handlers (which note an error and go
// on) only in a standalone program; a test process keeps Xlib's default,
// which ends the process on any error. Under load the server now and then
// refuses the attach of one of the framework's shared-memory images
// (BadAccess), which the program shrugs off: a test does the same, and says
// so on standard error.
int reportXError (Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, sizeof (text));
    std::fprintf (stderr, "guitest: X error \"%s\" (request %d.%d) ignored, as the program does\n", text,
                  (int) event->request_code, (int) event->minor_code);
    return 0;
}

// A bare server lacks the window-manager atoms JUCE's windows need (see
// toolx11.h); they are created first, as a desktop has them.
bool prepareDisplay (const juce::String& display)
{
    if (! qv::internWindowManagerAtoms (display.toRawUTF8()))
        return false;
    auto* d = XOpenDisplay (display.toRawUTF8());
    if (d == nullptr)
        return false;
    // The server's own pointer starts at the middle of the screen, over the
    // windows tests open; JUCE reads it when a window appears or changes
    // and would move the tests' components as a hand would. It waits in the
    // far corner instead, where no test's window reaches.
    XWarpPointer (d, None, DefaultRootWindow (d), 0, 0, 0, 0, 1919, 1199);
    XSync (d, False);
    XCloseDisplay (d);
    return true;
}

juce::Point<float> toPeer (juce::Component& target, juce::Point<float> p)
{
    auto* top = target.getTopLevelComponent();
    return top->getLocalPoint (&target, p);
}

juce::ComponentPeer* peerOf (juce::Component& target)
{
    return target.getTopLevelComponent()->getPeer();
}

juce::int64 nextEventTime()
{
    // Strictly increasing, so JUCE never sees two events at one instant.
    static juce::int64 last = 0;
    last = juce::jmax (last + 1, juce::Time::currentTimeMillis());
    return last;
}

void send (juce::Component& target, juce::Point<float> p, juce::ModifierKeys mods)
{
    if (auto* peer = peerOf (target))
    {
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, toPeer (target, p), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                nextEventTime());
    }
    pump (5);
}
} // namespace

bool ensureGui()
{
    auto& s = state();
    if (s.tried)
        return s.ok;
    s.tried = true;

    juce::String display = juce::SystemStats::getEnvironmentVariable ("QV_TEST_DISPLAY", {});
    if (display.isEmpty() && ! startXvfb (display))
    {
        std::fprintf (stderr, "guitest: could not start Xvfb (is the xvfb package installed?)\n");
        return false;
    }
    if (! prepareDisplay (display))
    {
        std::fprintf (stderr, "guitest: could not connect to the display %s\n", display.toRawUTF8());
        shutDownAtExit();
        return false;
    }
    ::setenv ("DISPLAY", display.toRawUTF8(), 1);
    XSetErrorHandler (reportXError);
    s.display = display;
    std::atexit (shutDownAtExit);
    s.ok = true;
    return true;
}

juce::String guiDisplayName()
{
    return state().display;
}

void pump (int milliseconds)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->runDispatchLoopUntil (juce::jmax (1, milliseconds));
}

TestWindow::TestWindow (juce::Component& content, int x, int y) : component (&content)
{
    if (content.getWidth() < 1 || content.getHeight() < 1)
        content.setSize (juce::jmax (1, content.getWidth()), juce::jmax (1, content.getHeight()));
    content.setTopLeftPosition (x, y);
    content.addToDesktop (0);
    content.setVisible (true);
    pumpUntil ([&] { return content.isShowing(); }, 3000);
    pump (50);
}

TestWindow::~TestWindow()
{
    if (component != nullptr && component->isOnDesktop())
        component->removeFromDesktop();
    pump (5);
}

bool TestWindow::takeFocus()
{
    if (auto* p = component != nullptr ? component->getPeer() : nullptr)
    {
        p->grabFocus();
        return pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 2000);
    }
    return false;
}

juce::ComponentPeer* TestWindow::peer() const
{
    return component != nullptr ? component->getPeer() : nullptr;
}

void mouseMove (juce::Component& target, juce::Point<float> p)
{
    send (target, p, {});
}

void mouseDown (juce::Component& target, juce::Point<float> p, juce::ModifierKeys mods)
{
    // The pointer arrives before it presses, as it does for a hand.
    send (target, p, mods.withoutMouseButtons());
    send (target, p, mods);
}

void mouseDrag (juce::Component& target, juce::Point<float> p, juce::ModifierKeys mods)
{
    send (target, p, mods);
}

void mouseUp (juce::Component& target, juce::Point<float> p, juce::ModifierKeys mods)
{
    send (target, p, mods.withoutMouseButtons());
}

void click (juce::Component& target, juce::Point<float> p, juce::ModifierKeys mods)
{
    // A press may close what was pressed (a dialog, an overlay): the release
    // then reaches the window, as the hand's does.
    juce::Component::SafePointer<juce::Component> pressed (&target), window (target.getTopLevelComponent());
    const auto inWindow = toPeer (target, p);
    mouseDown (target, p, mods);
    if (pressed != nullptr)
        mouseUp (*pressed, p, mods);
    else if (window != nullptr)
        send (*window, inWindow, mods.withoutMouseButtons());
}

void rightClick (juce::Component& target, juce::Point<float> p)
{
    click (target, p, juce::ModifierKeys::rightButtonModifier);
}

void doubleClick (juce::Component& target, juce::Point<float> p)
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    send (target, p, {});
    send (target, p, left);
    send (target, p, {});
    send (target, p, left);
    send (target, p, {});
}

void drag (juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps,
           juce::ModifierKeys mods)
{
    mouseDown (target, from, mods);
    steps = juce::jmax (1, steps);
    for (int i = 1; i <= steps; ++i)
        mouseDrag (target, from + (to - from) * ((float) i / (float) steps), mods);
    mouseUp (target, to, mods);
}

void wheel (juce::Component& target, juce::Point<float> p, float deltaX, float deltaY)
{
    send (target, p, {});
    if (auto* peer = peerOf (target))
    {
        juce::MouseWheelDetails w;
        w.deltaX = deltaX;
        w.deltaY = deltaY;
        w.isReversed = false;
        w.isSmooth = false;
        w.isInertial = false;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, toPeer (target, p), nextEventTime(), w);
    }
    pump (5);
}

juce::Image snapshot (juce::Component& component, float scale)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

juce::Image screenGrab (juce::Component& component)
{
    auto* peer = component.getTopLevelComponent()->getPeer();
    if (peer == nullptr)
        return {};
    pump (30);

    const auto windowId = (juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle();
    auto file = juce::File::createTempFile (".png");
    const juce::StringArray args { "-display", state().display, "-window",
                                   "0x" + juce::String::toHexString ((juce::int64) windowId), file.getFullPathName() };
    if (qvtest::runProgram (juce::File ("/usr/bin/import"), args, 15000).code != 0)
        return {};

    auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    if (image.isNull())
        return {};
    // The window's area of the component.
    const auto area = component.getTopLevelComponent()->getLocalArea (&component, component.getLocalBounds());
    return image.getClippedImage (area).createCopy();
}

bool savePng (const juce::Image& image, const juce::File& file)
{
    if (image.isNull())
        return false;
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

juce::File screenshotFile (const juce::String& name)
{
    auto dir = juce::SystemStats::getEnvironmentVariable ("QV_BINARY_DIR", {});
    if (dir.isEmpty())
        dir = qvtest::binaryPath();
    if (dir.isEmpty())
        dir = juce::File::getCurrentWorkingDirectory().getFullPathName();
    return juce::File (dir).getChildFile ("screenshots").getChildFile (name + ".png");
}

juce::Colour pixel (const juce::Image& image, int x, int y)
{
    if (image.isNull() || x < 0 || y < 0 || x >= image.getWidth() || y >= image.getHeight())
        return {};
    return image.getPixelAt (x, y);
}

float brightness (const juce::Image& image, int x, int y)
{
    return pixel (image, x, y).getBrightness();
}

float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return 0.0f;
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getBrightness();
    return (float) (sum / (double) (area.getWidth() * area.getHeight()));
}
} // namespace qvtest
