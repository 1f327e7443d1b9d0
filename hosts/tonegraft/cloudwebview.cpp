// The rest of the program is built without JUCE's web view (no GTK headers
// anywhere else), so its Linux implementation is compiled here, on its own
// and without the shared precompiled header.
#undef JUCE_WEB_BROWSER
#define JUCE_WEB_BROWSER 1
#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_extra/juce_gui_extra.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#pragma GCC diagnostic ignored "-Wparentheses"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>
#include <juce_gui_extra/misc/juce_WebBrowserComponent.cpp>
#include <juce_gui_extra/native/juce_linux_X11_WebBrowserComponent.cpp>
#pragma GCC diagnostic pop

#include "hosts/tonegraft/cloudwebview.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace qv
{
namespace
{
// A program closing its view asks the browser to quit, gives it a second
// and a half, then sends SIGTERM and waits until the browser has exited;
// one that a signal ended is waited for again, without end, and the program
// hangs on its way out (a browser slow to finish, under load, was enough).
// So the browser ends on SIGTERM by exiting.
void exitOnTermination (int)
{
    ::_exit (0);
}

class JuceCloudWebView final : public CloudWebView
{
public:
    JuceCloudWebView() : browser (*this), watcher (*this) {}

    void goToURL (const juce::String& address) override { browser.goToURL (address); }
    void resized() override { browser.setBounds (getLocalBounds()); }

private:
    // The browser's embedded X window stays mapped for as long as it has a
    // peer, whatever the visibility of the components above it, and would
    // cover the player and take its clicks. So the browser is a child only
    // while this view is on the screen.
    void followShowing()
    {
        if (isShowing() && browser.getParentComponent() != this)
        {
            addAndMakeVisible (browser);
            browser.setBounds (getLocalBounds());
        }
        else if (! isShowing() && browser.getParentComponent() == this)
        {
            removeChildComponent (&browser);
        }
    }

    struct ShowingWatcher final : juce::ComponentMovementWatcher
    {
        explicit ShowingWatcher (JuceCloudWebView& o) : juce::ComponentMovementWatcher (&o), owner (o) {}
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override { owner.followShowing(); }
        void componentVisibilityChanged() override { owner.followShowing(); }
        JuceCloudWebView& owner;
    };

    struct Browser final : juce::WebBrowserComponent
    {
        explicit Browser (JuceCloudWebView& o) : juce::WebBrowserComponent (juce::WebBrowserComponent::Options {}), owner (o) {}

        bool pageAboutToLoad (const juce::String& address) override
        {
            // Nothing loads that the page has not been asked about.
            return owner.pageAboutToLoad ? owner.pageAboutToLoad (address) : false;
        }
        void newWindowAttemptingToLoad (const juce::String& address) override
        {
            if (owner.newWindowAttemptingToLoad)
                owner.newWindowAttemptingToLoad (address);
        }
        void pageFinishedLoading (const juce::String& address) override
        {
            if (owner.pageFinishedLoading)
                owner.pageFinishedLoading (address);
        }
        // A network error is shown by the view as it is, never as a page
        // whose address the error text made.
        bool pageLoadHadNetworkError (const juce::String&) override { return false; }

        JuceCloudWebView& owner;
    };

    Browser browser;
    ShowingWatcher watcher;
};
} // namespace

bool isCloudWebViewAvailable()
{
    return juce::WebKitSymbols::getInstance()->isWebKitAvailable();
}

std::unique_ptr<CloudWebView> createCloudWebView()
{
    if (! isCloudWebViewAvailable())
        return nullptr;
    return std::make_unique<JuceCloudWebView>();
}

int runCloudWebViewProcess (int argc, char* argv[])
{
    if (argc < 4 || juce::String (argv[1]) != "--juce-gtkwebkitfork-child")
        return -1;
    // The browser lives only as long as its program: a program that is
    // killed or crashes never closes it, and a browser left behind keeps
    // WebKit's own processes running for nobody. They end with it.
    struct sigaction action {};
    action.sa_handler = exitOnTermination;
    sigemptyset (&action.sa_mask);
    ::sigaction (SIGTERM, &action, nullptr);
    ::prctl (PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1)
        return 1;
    const int result = juce::juce_gtkWebkitMain (argc, (const char**) argv);
    return result < 0 ? 1 : result;
}
} // namespace qv
