#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

namespace orvanta::kestrune
{
struct Response;
}
namespace orvanta::kestrune::internal
{
class AccountClient;
}

// The cloning program's CLOUD view: the clone cloud's web front end in an
// embedded browser, signed in with the account's token, and the download of
// the clones picked there into the clones folder. Message thread only: the
// cloud's answers arrive where the account client's completions are
// dispatched, which is the message thread.
namespace qv
{
// The embedded browser. The shell makes the real one (a separate process
// drawn into our window); the wizard library only drives it.
class CloudWebView : public juce::Component
{
public:
    // Asked before the main frame goes to an address: true lets it load.
    std::function<bool (const juce::String& address)> pageAboutToLoad;
    // The page asked for a new window, which is never opened.
    std::function<void (const juce::String& address)> newWindowAttemptingToLoad;
    std::function<void (const juce::String& address)> pageFinishedLoading;

    virtual void goToURL (const juce::String& address) = 0;
};

// What the cloud's clone record gives a download; each empty when missing.
struct CloudCloneDetails
{
    juce::String downloadAddress, displayName;
};
CloudCloneDetails parseCloudCloneDetails (const std::string& body);

// How the page treats an address the browser is about to load: another page
// loads; a clone link (the front end's own https origin with a query
// parameter "uuid" holding a 36-character UUID) downloads that clone; an
// address of the front end whose "uuid" parameter is anything else is
// refused and nothing is asked of the cloud.
struct CloudLink
{
    enum Kind { otherPage, cloneLink, badCloneLink };
    Kind kind = otherPage;
    juce::String uuid;
};
CloudLink classifyCloudAddress (const juce::String& address, const juce::String& frontEndBase);
bool isCloudCloneUuid (const juce::String& text);
// "https://host[:port]" of an https address, host in lower case; empty for
// anything else (another scheme, user information, no host).
juce::String httpsOriginOf (const juce::String& address);

// Where the page finds the cloud: all from our own configuration, never from
// the page. frontEndBase is the web front end's https origin (the shared
// setting "cloudWebAddress"), apiBase the API service's base address (the
// account configuration's). client and accessToken are asked afresh each
// time, since the account controller may be replaced.
struct CloudServiceSettings
{
    static constexpr const char* frontEndSetting = "cloudWebAddress";

    juce::String frontEndBase;
    std::string apiBase;
    std::function<orvanta::kestrune::internal::AccountClient*()> client;
    std::function<std::string()> accessToken;
    juce::File clonesFolder;

    // The process's account controller and the shared settings.
    static CloudServiceSettings fromAccount();
};

// The largest clone file the page downloads, and the longest name it gives
// one.
constexpr size_t maxCloudCloneBytes = 64u << 20;
constexpr int maxCloudCloneNameLength = 100;

//==============================================================================
class CloudBrowseComponent : public juce::Component
{
public:
    explicit CloudBrowseComponent (CloudServiceSettings settings);
    ~CloudBrowseComponent() override;

    // Loads the front end's sign-in callback with the account's token; only
    // when the token changed since the last load (the first call always
    // loads).
    void refreshPage();
    // The web view's questions.
    bool pageAboutToLoad (const juce::String& address);
    void newWindowAttemptingToLoad (const juce::String& address);

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // The path and fragment the token is appended to.
    static constexpr const char* callbackSuffix = "/auth/callback#auth_token=";
    static constexpr int statusHeight = 30;

    // ---- inspection ----
    const juce::String& getCurrentPageAddress() const noexcept { return currentPageAddress; }
    int getPageLoads() const noexcept { return pageLoads; }
    juce::String getStatusText() const { return status.getText(); }
    bool isDownloading() const noexcept { return downloading; }
    // The clone file the last download wrote; invalid when none.
    const juce::File& getLastDownload() const noexcept { return lastDownload; }
    CloudWebView* getWebView() const noexcept { return webView.get(); }
    juce::TextButton& getOpenButton() noexcept { return openButton; }

private:
    struct Run;

    void startDownload (const juce::String& uuid);
    void detailsArrived (const std::shared_ptr<Run>&, const orvanta::kestrune::Response&);
    void fileArrived (const std::shared_ptr<Run>&, const orvanta::kestrune::Response&);
    bool storeClone (const std::shared_ptr<Run>&, const std::string& bytes);
    void finish (const juce::String& text);
    void showStatus (const juce::String& text);
    bool isCurrent (const std::shared_ptr<Run>&) const;

    CloudServiceSettings settings;
    std::unique_ptr<CloudWebView> webView;
    juce::Label status;
    juce::TextButton openButton { "Open in browser" };
    juce::String currentPageAddress;
    std::string lastToken;
    bool loadedOnce = false;
    int pageLoads = 0;
    bool downloading = false;
    juce::File lastDownload;
    std::shared_ptr<Run> running;

    JUCE_DECLARE_NON_COPYABLE (CloudBrowseComponent)
};

//==============================================================================
class CloudBrowsePage : public juce::Component
{
public:
    // The browser is made hidden at width x height the first time the page
    // shows, and shown with it.
    CloudBrowsePage (int width, int height);
    CloudBrowsePage (int width, int height, CloudServiceSettings settings);
    ~CloudBrowsePage() override;

    void visibilityChanged() override;
    void resized() override;

    // Made the first time it is asked for or the page is shown: the web view
    // starts a browser process, which a player who never opens the cloud
    // page should not pay for.
    CloudBrowseComponent& getBrowser();

private:
    CloudServiceSettings settings;
    std::unique_ptr<CloudBrowseComponent> browser;

    JUCE_DECLARE_NON_COPYABLE (CloudBrowsePage)
};
} // namespace qv
