// qv-webviewcheck: the cloud page's web view in a window of its own.
//
//   qv-webviewcheck ADDRESS [--refuse ADDRESS2] [--screenshot FILE.png]
//                   [--timeout SECONDS] [--expect-fallback]
//
// Loads ADDRESS and waits for the view to report the page finished. With
// --refuse, waits as well for the page to go to ADDRESS2, which the view
// must report before loading and then not load when refused (as the cloud
// page refuses its clone links). With --expect-fallback, WebKit is expected
// to be missing: no view is made and the cloud page offers "Open in browser"
// instead. Prints each thing the view reported and a last line "result: ok"
// or "result: failed (why)"; exits 0 or 1.
//
// The view runs its browser in a second process started from this program,
// which the tests must not do inside themselves; this program starts that
// process exactly as tonegraft-app does, and quits on SIGTERM as it does.
#include "hosts/standalone/terminationquit.h"
#include "hosts/tonegraft/cloudwebview.h"
#include "tonegraft/wizard/clonerwizarddata.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <optional>

namespace
{
void say (const juce::String& line)
{
    std::cout << line << std::endl;
}

struct Options
{
    juce::String address, refuse;
    juce::File screenshot;
    int timeoutMs = 40000;
    bool expectFallback = false;
};

std::optional<Options> parseOptions (const juce::StringArray& args)
{
    Options o;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--refuse" && hasValue)
            o.refuse = args[++i];
        else if (a == "--screenshot" && hasValue)
            o.screenshot = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (a == "--timeout" && hasValue)
            o.timeoutMs = juce::jlimit (1, 600, args[++i].getIntValue()) * 1000;
        else if (a == "--expect-fallback")
            o.expectFallback = true;
        else if (! a.startsWith ("--") && o.address.isEmpty())
            o.address = a;
        else
            return std::nullopt;
    }
    if (o.address.isEmpty())
        return std::nullopt;
    return o;
}

// What the X server shows of the window, the browser process's embedded
// window included (a snapshot of our components would leave it out).
bool grabWindow (juce::Component& window, const juce::File& file)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    const auto id = (juce::int64) (juce::pointer_sized_uint) peer->getNativeHandle();
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::ChildProcess import;
    if (! import.start (juce::StringArray { "/usr/bin/import", "-window", "0x" + juce::String::toHexString (id),
                                            file.getFullPathName() }))
        return false;
    return import.waitForProcessToFinish (20000) && import.getExitCode() == 0 && file.existsAsFile();
}

class CheckWindow final : public juce::DocumentWindow
{
public:
    CheckWindow() : juce::DocumentWindow ("qv-webviewcheck", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
    }
};

class Check final : private juce::Timer
{
public:
    explicit Check (Options o) : options (std::move (o)) {}

    ~Check() override
    {
        stopTimer();
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        view.reset();
        page.reset();
        qv::setTonegraftWizardHost ({});
    }

    void start()
    {
        started = juce::Time::getMillisecondCounter();
        if (auto view = qv::createCloudWebView())
        {
            say ("web view: available");
            if (options.expectFallback)
                return finish ("the web view was made where WebKit should be missing");
            startLoading (std::move (view));
        }
        else
        {
            say ("web view: unavailable");
            if (! options.expectFallback)
                return finish ("the web view could not be made");
            checkFallback();
        }
    }

private:
    void startLoading (std::unique_ptr<qv::CloudWebView> made)
    {
        view = std::move (made);
        view->pageAboutToLoad = [this] (const juce::String& a)
        {
            say ("about to load: " + a);
            if (options.refuse.isNotEmpty() && a == options.refuse)
            {
                refusedAsked = true;
                say ("refused: " + a);
                return false;
            }
            return true;
        };
        view->pageFinishedLoading = [this] (const juce::String& a)
        {
            say ("finished loading: " + a);
            if (a == options.address)
                loaded = true;
            if (options.refuse.isNotEmpty() && a == options.refuse)
                refusedLoaded = true;
        };
        view->newWindowAttemptingToLoad = [] (const juce::String& a) { say ("new window asked for: " + a); };
        view->setSize (800, 600);
        show (*view);
        view->goToURL (options.address);
        startTimer (50);
    }

    void checkFallback()
    {
        // The page made as the program makes it: through the wizard's host.
        qv::TonegraftWizardHost host;
        host.createCloudWebView = &qv::createCloudWebView;
        qv::setTonegraftWizardHost (host);
        qv::CloudServiceSettings settings;
        settings.frontEndBase = "https://clones.example.com";
        page = std::make_unique<qv::CloudBrowseComponent> (settings);
        page->setSize (800, 600);
        show (*page);
        const auto& button = page->getOpenButton();
        say ("status: " + page->getStatusText());
        say ("fallback button: \"" + button.getButtonText() + "\"" + (button.isShowing() ? " shown" : " hidden")
             + (button.isEnabled() ? ", enabled" : ", disabled"));
        if (page->getWebView() != nullptr)
            return finish ("the cloud page made a web view");
        if (button.getButtonText() != "Open in browser" || ! button.isShowing() || ! button.isEnabled())
            return finish ("the cloud page does not offer the system browser");
        // A moment for the window's first paint before the screenshot.
        juce::Timer::callAfterDelay (500, [this] { finish ({}); });
    }

    void show (juce::Component& content)
    {
        window = std::make_unique<CheckWindow>();
        window->setContentNonOwned (&content, true);
        window->setTopLeftPosition (20, 20);
        window->setVisible (true);
    }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();
        const bool refusalDone = options.refuse.isEmpty() || refusedAsked;
        if (loaded && refusalDone && settledSince == 0)
            settledSince = now;
        // Once everything came, a second more to see that the refused
        // address does not load after all, and for the page to draw.
        if (settledSince != 0 && now - settledSince > 1000)
            return finish (refusedLoaded ? "the refused address loaded" : juce::String());
        if (now - started > (juce::uint32) options.timeoutMs)
            return finish (! loaded ? "no page-finished report for " + options.address
                                    : "no report of the navigation to " + options.refuse);
    }

    void finish (const juce::String& failure)
    {
        stopTimer();
        if (options.screenshot != juce::File() && window != nullptr)
            say (grabWindow (*window, options.screenshot) ? "screenshot: " + options.screenshot.getFullPathName()
                                                           : juce::String ("screenshot: could not be taken"));
        say (failure.isEmpty() ? juce::String ("result: ok") : "result: failed (" + failure + ")");
        juce::JUCEApplicationBase::getInstance()->setApplicationReturnValue (failure.isEmpty() ? 0 : 1);
        juce::JUCEApplicationBase::quit();
    }

private:
    Options options;
    std::unique_ptr<CheckWindow> window;
    std::unique_ptr<qv::CloudWebView> view;
    std::unique_ptr<qv::CloudBrowseComponent> page;
    juce::uint32 started = 0, settledSince = 0;
    bool loaded = false, refusedAsked = false, refusedLoaded = false;
};

class WebViewCheckApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "qv-webviewcheck"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto options = parseOptions (getCommandLineParameterArray());
        if (! options)
        {
            std::cerr << "usage: qv-webviewcheck ADDRESS [--refuse ADDRESS2] [--screenshot FILE.png]"
                         " [--timeout SECONDS] [--expect-fallback]\n";
            setApplicationReturnValue (2);
            quit();
            return;
        }
        terminationWatch.start();
        check = std::make_unique<Check> (*options);
        check->start();
    }

    void shutdown() override
    {
        terminationWatch.stop();
        check.reset();
    }
    void systemRequestedQuit() override { quit(); }

private:
    qv::QuitOnTermination terminationWatch;
    std::unique_ptr<Check> check;
};
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (WebViewCheckApp)

extern "C" int main (int argc, char* argv[])
{
    if (const int browserExit = qv::runCloudWebViewProcess (argc, argv); browserExit >= 0)
        return browserExit;
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
