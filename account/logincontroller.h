#pragma once

#include "account/accountclient.h"
#include "account/loginflow.h"
#include "account/userdetails.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Where the account service lives, read from the shared settings like the
// update check's server: nothing is built in. With no client identifier or
// no https account address the account layer stays off: no overlay, no menu
// items, no connection.
struct AccountServiceSettings
{
    static constexpr const char* accountAddressSetting = "accountServiceAddress";
    static constexpr const char* clientIdSetting = "accountClientId";
    static constexpr const char* cloudAddressSetting = "cloudApiAddress";
    static constexpr const char* signInResultSetting = "accountSignInResultAddress";

    std::string accountAddress, clientId, cloudAddress, signInResultAddress;

    // Reads the four files.
    static AccountServiceSettings fromSharedSettings();
    // The settings as last read: read again at once after this process
    // wrote a setting or moved to another shared folder, and when a file's
    // stamp (looked at once per stampCheckInterval at most) says another
    // program changed it. Any thread.
    static AccountServiceSettings current();
    static constexpr std::chrono::milliseconds stampCheckInterval { 1000 };
    orvanta::kestrune::internal::ClientConfig toClientConfig() const;
    bool isConfigured() const { return toClientConfig().isConfigured(); }
};

// A component that shows the sign-in overlay when asked (the editor).
class AccountOverlayHost
{
public:
    virtual ~AccountOverlayHost() = default;
    // The overlay wants to be laid over this host soon (a timer of its own).
    virtual void accountOverlayWanted() = 0;
};

// The program's one meeting point with the user's account: owns the account
// client, keeps the signed-in state and the current access token, delivers
// the client's completions on the message thread and keeps the token fresh.
// One message-thread timer does all of it: it holds the time of the next
// refresh, and failed refreshes back off. No thread is ever started here, so
// nothing outlives a plug-in's library.
class ProfileLoginController : public juce::Component,
                               private juce::Timer,
                               private orvanta::kestrune::AccessTokenListener
{
public:
    using Clock = std::function<int64_t()>;   // 100-ns ticks since 1970

    // The process's controller, made on first use from the shared settings;
    // nullptr while no service is configured (nothing is made, nothing sent).
    static ProfileLoginController* instance();
    static bool isServiceConfigured();
    static void syncWithInstanceLock();
    // Ends the process's controller (and its worker thread) once no editor
    // and no menu holds it: a plug-in's last editor does this, so that no
    // thread of ours is left in a library the host may unload. The session
    // stays in the store; the next instance() finds it. Message thread.
    static void releaseIfUnused();
    // Counts the controllers instance() has made, so that what was built on
    // an earlier one can tell it is gone.
    static int instanceGeneration();
    // Held while an editor attaches or detaches the overlay.
    static std::unique_lock<std::mutex> lockInstance();

    // A controller of its own (the tests; a second one beside instance()
    // shares its session store as another process would).
    ProfileLoginController (orvanta::kestrune::internal::ClientConfig config, Clock clock = {});
    ~ProfileLoginController() override;

    std::string getAccessToken() const { return accessToken; }
    bool isSignedIn() const noexcept { return signedIn; }
    // The service (or the store, offline) has answered who is signed in.
    bool isSessionKnown() const noexcept { return sessionKnown; }
    const orvanta::kestrune::internal::UserDetails* getUserDetails() const noexcept { return details.get(); }
    juce::String getDisplayName() const;
    const juce::Image& getAvatar() const noexcept { return avatar; }
    orvanta::kestrune::internal::AccountClient& getClient() noexcept { return *client; }
    orvanta::kestrune::internal::LoginFlow& getFlow() noexcept { return *flow; }
    const orvanta::kestrune::internal::ClientConfig& getConfig() const { return client->getConfig(); }

    // Asks the service who is signed in with the stored session (start-up).
    void checkStoredSession();
    void signInWithBrowser (const orvanta::kestrune::internal::LoginFlow::BrowserOpener& opener);
    void signInWithDeviceCode();
    void cancelSignIn();
    void logout();

    void registerOverlayHost (AccountOverlayHost*);
    void unregisterOverlayHost (AccountOverlayHost*);
    void setMenuModel (juce::MenuBarModel*);
    void setDialogClosedCallback (std::function<void()>);
    void setChangeCallback (std::function<void()> cb) { changed = std::move (cb); }
    // How the sign-in page opens the authorisation page (the program's own
    // opener, never a shell). Without one the page shows the address.
    void setBrowserOpener (orvanta::kestrune::internal::LoginFlow::BrowserOpener o) { opener = std::move (o); }
    const orvanta::kestrune::internal::LoginFlow::BrowserOpener& getBrowserOpener() const { return opener; }

    // The refresh the timer will force, in ticks; 0 when none is due.
    void scheduleTokenRefresh (int64_t when);
    int64_t nextRefreshTime() const noexcept { return nextRefresh; }
    int64_t currentBackOffTicks() const noexcept { return backOff; }
    bool isRefreshPending() const noexcept { return refreshInFlight; }
    void userDetailsChanged (std::unique_ptr<orvanta::kestrune::internal::UserDetails>);
    void errorOccurred (const juce::String& message);
    void dialogClosed();

    // The timer's work, callable by tests: completions, then a due refresh.
    void tick();

    // What the sign-in page shows.
    juce::String getStatusText() const { return status; }
    juce::String getUserCode() const { return userCode; }
    juce::String getVerificationAddress() const { return verificationAddress; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    static constexpr int64_t refreshLeadTicks = 100000000;         // 10 s before expiry
    static constexpr int64_t firstBackOffTicks = 50000000;         // 5 s
    static constexpr int64_t longestBackOffTicks = 3000000000LL;   // 5 min

    class SignInPage;

private:
    void timerCallback() override { tick(); }
    void accessTokenReceived (const std::string& token, int64_t expiry) override;
    void accessTokenFailed (const std::string& error) override;
    void onSignInResult (const orvanta::kestrune::Response&);
    void fetchUserDetails();
    void fetchAvatar();
    void tellMenu();
    void forceRefresh();
    void refreshFailed();
    void notifyChanged();
    int64_t now() const { return clock ? clock() : orvanta::kestrune::internal::nowTicks(); }

    Clock clock;
    std::unique_ptr<orvanta::kestrune::internal::AccountClient> client;
    std::unique_ptr<orvanta::kestrune::internal::LoginFlow> flow;
    std::unique_ptr<orvanta::kestrune::internal::UserDetails> details;
    juce::Image avatar;
    std::vector<AccountOverlayHost*> hosts;
    juce::MenuBarModel* menuModel = nullptr;
    std::string accessToken;
    bool signedIn = false;
    bool sessionKnown = false;
    bool dialogClosedPending = false;
    std::function<void()> dialogClosedCallback;
    std::function<void()> changed;
    orvanta::kestrune::internal::LoginFlow::BrowserOpener opener;
    int64_t nextRefresh = 0;
    int64_t backOff = 0;
    bool refreshInFlight = false;
    juce::String status, userCode, verificationAddress;
    std::unique_ptr<SignInPage> page;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (ProfileLoginController)
};
