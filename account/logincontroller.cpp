/*
 * Keeps the account service's settings, the one shared login controller and its sign-in state. The
 * settings are cached and read again when their files, their folder or this program's own writes
 * change. The controller starts a browser or device-code sign-in, fetches the profile on success,
 * and from then on renews the access token ahead of its expiry, backing off after failures. tick
 * hands out the client's completions and starts due refreshes. Completion callbacks that use the
 * controller hold a weak reference and do nothing once it is gone.
 */
#include "account/logincontroller.h"

#include "account/sessionstore.h"
#include "presets/imagebounds.h"
#include "presets/sharedfolder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <sys/stat.h>

namespace k = orvanta::kestrune::internal;
using orvanta::kestrune::Response;

//==============================================================================
AccountServiceSettings AccountServiceSettings::fromSharedSettings()
{
    AccountServiceSettings s;
    // Trailing slashes are cut from both base addresses; CloudClient, for one, requires a base
    // without one.
    s.accountAddress = readSharedSettingText (accountAddressSetting, "").trim().trimCharactersAtEnd ("/").toStdString();
    s.clientId = readSharedSettingText (clientIdSetting, "").trim().toStdString();
    s.cloudAddress = readSharedSettingText (cloudAddressSetting, "").trim().trimCharactersAtEnd ("/").toStdString();
    s.signInResultAddress = readSharedSettingText (signInResultSetting, "").trim().toStdString();
    return s;
}

namespace
{
// What stat tells about one setting file. Device and inode reveal a file replaced by another, size
// and times one rewritten in place; the change time also moves when the modification time is set
// back.
struct SettingFileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0, changed = 0;   // ns

    bool operator== (const SettingFileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size && modified == o.modified
               && changed == o.changed;
    }
};

using SettingStamps = std::array<SettingFileStamp, 4>;

SettingStamps stampSettingFiles()
{
    SettingStamps out;
    const char* keys[] = { AccountServiceSettings::accountAddressSetting, AccountServiceSettings::clientIdSetting,
                           AccountServiceSettings::cloudAddressSetting, AccountServiceSettings::signInResultSetting };
    // Slot i belongs to keys[i], and the array's length bounds the loop, so a further setting
    // needs both a key and a larger SettingStamps.
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto file = qv::sharedSettingFile (keys[i]);
        struct stat st {};
        // A file that is absent or cannot be examined keeps the default stamp with exists false,
        // so creating or deleting it also counts as a change.
        if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
            continue;
        // Seconds and nanoseconds are joined into one count: 2 s and 5 ns become 2000000005.
        out[i] = { true, st.st_dev, st.st_ino, st.st_size, (int64_t) st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec,
                   (int64_t) st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec };
    }
    return out;
}

// The last settings read, with what identifies their source: folder, product prefix, write count
// and file stamps. The other members are used only while lock is held.
struct KeptSettings
{
    std::mutex lock;
    bool read = false;
    juce::String folder, prefix;
    int writes = 0;
    SettingStamps stamps;
    std::chrono::steady_clock::time_point checked;
    AccountServiceSettings settings;
};

KeptSettings& keptSettings()
{
    static KeptSettings kept;
    return kept;
}
} // namespace

// Answers in up to three steps: the kept copy if the source is the same and was checked recently,
// the kept copy after comparing file stamps, or a fresh read.
AccountServiceSettings AccountServiceSettings::current()
{
    auto& kept = keptSettings();
    std::lock_guard<std::mutex> l (kept.lock);
    const auto now = std::chrono::steady_clock::now();
    const int writes = sharedSettingWrites();
    // A write by this program, or another folder or prefix, takes effect at once. Only changes
    // made from outside wait for the check interval.
    const bool sameSource = kept.read && kept.writes == writes && kept.folder == sharedFolderPath && kept.prefix == productPrefix;
    if (sameSource && now - kept.checked < stampCheckInterval)
        return kept.settings;
    // Stamped before reading: a change made meanwhile shows at the next look.
    const auto stamps = stampSettingFiles();
    if (! sameSource || stamps != kept.stamps)
    {
        kept.settings = fromSharedSettings();
        kept.stamps = stamps;
        kept.writes = writes;
        kept.folder = sharedFolderPath;
        kept.prefix = productPrefix;
        kept.read = true;
    }
    // Set even when nothing had changed, so the files are examined at most once per interval while
    // the source stays the same.
    kept.checked = now;
    return kept.settings;
}

k::ClientConfig AccountServiceSettings::toClientConfig() const
{
    k::ClientConfig c;
    c.clientId = clientId;
    c.appName = "Quorvane";
    c.appVersion = "5";
    c.productionAccountServiceBase = accountAddress;
    c.productionApiServiceBase = cloudAddress;
    // The browser lands on the service's own page unless told otherwise.
    c.signInResultSiteBase = signInResultAddress.empty() ? accountAddress : signInResultAddress;
    return c;
}

//==============================================================================
// What the overlay presents while nobody is signed in: the two ways to sign
// in, the device code once asked for, and "Not now".
class ProfileLoginController::SignInPage : public juce::Component
{
public:
    explicit SignInPage (ProfileLoginController& c) : owner (c)
    {
        title.setText ("Sign in to your account", juce::dontSendNotification);
        title.setFont (juce::Font (20.0f, juce::Font::bold));
        title.setJustificationType (juce::Justification::centred);
        message.setJustificationType (juce::Justification::centred);
        message.setFont (juce::Font (14.0f));
        code.setJustificationType (juce::Justification::centred);
        code.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 26.0f, juce::Font::bold));
        for (auto* c2 : std::initializer_list<juce::Component*> { &title, &message, &code, &browserButton, &deviceButton, &laterButton })
            addAndMakeVisible (c2);
        browserButton.onClick = [this] { owner.signInWithBrowser (owner.getBrowserOpener()); };
        deviceButton.onClick = [this] { owner.signInWithDeviceCode(); };
        // The sign-in is stopped before the overlay closes, because dialogClosed may run the
        // callback of whoever was waiting for it.
        laterButton.onClick = [this] {
            owner.cancelSignIn();
            owner.dialogClosed();
        };
        refresh();
    }

    // The page keeps no state of its own; it copies the owner's texts, and the code line shows
    // only while there is a code.
    void refresh()
    {
        message.setText (owner.getStatusText(), juce::dontSendNotification);
        code.setText (owner.getUserCode(), juce::dontSendNotification);
        code.setVisible (owner.getUserCode().isNotEmpty());
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (0xff2b2d31));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
        g.setColour (juce::Colour (0xff5a5d66));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 8.0f, 1.0f);
    }

    void resized() override
    {
        auto r = getLocalBounds().reduced (20);
        title.setBounds (r.removeFromTop (34));
        message.setBounds (r.removeFromTop (58));
        code.setBounds (r.removeFromTop (40));
        r.removeFromTop (8);
        auto row = r.removeFromTop (32);
        // Two gaps of 10 leave three buttons. At a page width of 520 the row is 480 wide, so two
        // buttons get 153 each and the last takes the remaining 154.
        const int w = (row.getWidth() - 20) / 3;
        browserButton.setBounds (row.removeFromLeft (w));
        row.removeFromLeft (10);
        deviceButton.setBounds (row.removeFromLeft (w));
        row.removeFromLeft (10);
        laterButton.setBounds (row);
    }

    juce::TextButton& getBrowserButton() { return browserButton; }
    juce::TextButton& getDeviceButton() { return deviceButton; }
    juce::TextButton& getLaterButton() { return laterButton; }

private:
    ProfileLoginController& owner;
    juce::Label title, message, code;
    juce::TextButton browserButton { "Open browser" }, deviceButton { "Get a code" }, laterButton { "Not now" };
};

//==============================================================================
namespace
{
std::mutex& instanceLock()
{
    static std::mutex lock;
    return lock;
}

ProfileLoginController*& instancePointer()
{
    static ProfileLoginController* controller = nullptr;
    return controller;
}

// Counts creations and deletions of the shared controller, so that code holding its address can
// notice that the address is no longer current.
std::atomic<int> generation { 0 };
} // namespace

int ProfileLoginController::instanceGeneration()
{
    return generation.load();
}

void ProfileLoginController::releaseIfUnused()
{
    ProfileLoginController* gone = nullptr;
    {
        std::lock_guard<std::mutex> l (instanceLock());
        auto*& p = instancePointer();
        // A registered overlay host or a menu model keeps the controller alive, since both work
        // with its address.
        if (p == nullptr || ! p->hosts.empty() || p->menuModel != nullptr)
            return;
        gone = p;
        p = nullptr;
        ++generation;
    }
    // Deleted after the lock is released: the mutex is not recursive, so anything in the
    // destructor's path that took it would otherwise deadlock.
    delete gone;
}

bool ProfileLoginController::isServiceConfigured()
{
    return AccountServiceSettings::current().isConfigured();
}

// Gives nullptr while the service is not configured. Settings matter only when there is no
// controller yet; an existing one is returned as it is, even if they have changed since.
ProfileLoginController* ProfileLoginController::instance()
{
    std::lock_guard<std::mutex> l (instanceLock());
    auto*& p = instancePointer();
    if (p == nullptr)
    {
        // Asked for every cell of the clone list: the settings are kept and
        // read again only when they may have changed.
        const auto settings = AccountServiceSettings::current();
        if (! settings.isConfigured())
            return nullptr;
        // Lives until releaseIfUnused: editors and the window keep its address.
        p = new ProfileLoginController (settings.toClientConfig());
        ++generation;
        p->checkStoredSession();
    }
    return p;
}

// Lets a caller keep the instance from being created or released for as long as it holds the
// result. It must not call instance() or releaseIfUnused() meanwhile, as both take the same
// non-recursive mutex.
std::unique_lock<std::mutex> ProfileLoginController::lockInstance()
{
    return std::unique_lock<std::mutex> (instanceLock());
}

void ProfileLoginController::syncWithInstanceLock()
{
    // Taken and released at once: the call returns only after whoever held the lock before has let
    // go.
    std::lock_guard<std::mutex> l (instanceLock());
}

ProfileLoginController::ProfileLoginController (k::ClientConfig config, Clock c) : clock (std::move (c))
{
    client = std::make_unique<k::AccountClient> (std::move (config));
    // The flow works on the client, so the client is created first and, in the destructor,
    // destroyed last.
    flow = std::make_unique<k::LoginFlow> (client->getConfig(), *client);
    client->addListener (this);
    page = std::make_unique<SignInPage> (*this);
    addAndMakeVisible (*page);
    setVisible (false);
    setSize (800, 600);
    status = "Sign in to share clones in the cloud.";
    // The page copied the status while it was being built, before the text above was set, so it is
    // refreshed here.
    page->refresh();
    startTimer (500);
}

ProfileLoginController::~ProfileLoginController()
{
    *alive = false;
    // Taken apart in order: no more ticks, off the screen, no more listener calls, then the page
    // and the flow before the client that the flow uses.
    stopTimer();
    if (auto* p = getParentComponent())
        p->removeChildComponent (this);
    client->removeListener (this);
    page.reset();
    flow.reset();
    client.reset();
}

juce::String ProfileLoginController::getDisplayName() const
{
    if (details == nullptr)
        return {};
    // The trim covers a missing half: a given name alone loses its trailing space, and two empty
    // names leave nothing, so the e-mail address is shown instead.
    const auto name = juce::String (details->givenName + " " + details->familyName).trim();
    return name.isNotEmpty() ? name : juce::String (details->email);
}

void ProfileLoginController::notifyChanged()
{
    if (page != nullptr)
        page->refresh();
    if (changed)
        changed();
}

void ProfileLoginController::tick()
{
    // Completions go first, so a token that arrives in this pass can move nextRefresh before it is
    // compared with the clock.
    if (client->pendingCompletions() > 0)
        client->dispatchCompletions();
    if (nextRefresh != 0 && now() >= nextRefresh)
    {
        // 0 means that nothing is planned. Cleared before the request, or each further tick would
        // start another one until the answer came.
        nextRefresh = 0;
        forceRefresh();
    }
}

void ProfileLoginController::forceRefresh()
{
    // Tells accessTokenFailed that this request's own callback handles a failure; otherwise one
    // failure could double the wait twice.
    refreshInFlight = true;
    std::weak_ptr<bool> a = alive;
    client->refreshTokens (true, [this, a] (const Response& r) {
        if (a.expired())
            return;
        refreshInFlight = false;
        // A new token has been heard of by now (and scheduled the next);
        // a refusal or no answer backs off. Signed out, the chain just ends.
        if (! r.isSuccess())
            refreshFailed();
    });
}

void ProfileLoginController::refreshFailed()
{
    // The wait doubles with each failure in a row, 1, 2 and 4 times the first one, up to the
    // longest. A received token sets it back to 0.
    backOff = backOff == 0 ? firstBackOffTicks : std::min (backOff * 2, longestBackOffTicks);
    scheduleTokenRefresh (now() + backOff);
}

void ProfileLoginController::scheduleTokenRefresh (int64_t when)
{
    // Kept at 1 or more because 0 would read as no refresh planned.
    nextRefresh = std::max<int64_t> (when, 1);
}

// Hears of each new token and, by an empty one, of the end of the session.
void ProfileLoginController::accessTokenReceived (const std::string& token, int64_t expiry)
{
    const bool lost = token.empty() && ! accessToken.empty();
    accessToken = token;
    backOff = 0;
    // A token is renewed refreshLeadTicks before it expires. If less time than that is left, the
    // maximum gives now and the refresh is due at the next tick.
    if (token.empty())
        nextRefresh = 0;   // signed out: the chain ends
    else
        scheduleTokenRefresh (std::max (now(), expiry - refreshLeadTicks));
    // Needs both an earlier token and a signed-in user. An empty token at the start clears
    // nothing, and neither does one after logout, which has already reset signedIn.
    if (lost && signedIn)
    {
        // Signed out elsewhere (another program, or the service refused the
        // session): this program follows, and an offline start later must
        // not take the stored profile for a session.
        k::putUserDetailsItem (getConfig().clientId, "");
        signedIn = false;
        details.reset();
        avatar = {};
        tellMenu();
        notifyChanged();
    }
}

void ProfileLoginController::accessTokenFailed (const std::string&)
{
    // A refresh of our own reports through its callback; this is a token
    // step of another request that failed.
    if (! refreshInFlight && nextRefresh == 0 && signedIn)
        refreshFailed();
}

void ProfileLoginController::checkStoredSession()
{
    fetchUserDetails();
}

// Decides the session from the profile request. A readable profile is saved and signs in; a
// connection error falls back to the stored profile; any other answer, including a success whose
// body cannot be parsed, counts as signed out.
void ProfileLoginController::fetchUserDetails()
{
    std::weak_ptr<bool> a = alive;
    client->getUserInfo ([this, a] (const Response& r) {
        if (a.expired())
            return;
        if (r.isSuccess())
        {
            auto got = k::UserDetails::fromJson (r.body);
            if (got != nullptr)
                k::saveUserDetails (getConfig().clientId, *got);
            // Saved above first, because the move leaves got empty.
            userDetailsChanged (std::move (got));
        }
        else if (r.statusCode == 0 && r.errorMessage.rfind ("Connection error", 0) == 0)
        {
            // Offline: the stored session stands until the service says otherwise.
            userDetailsChanged (k::loadUserDetails (getConfig().clientId));
        }
        else
            userDetailsChanged (nullptr);
    });
}

void ProfileLoginController::fetchAvatar()
{
    if (details == nullptr || details->picture.empty())
        return;
    std::weak_ptr<bool> a = alive;
    client->downloadFile (details->picture, [this, a] (const Response& r) {
        if (a.expired() || ! r.isSuccess())
            return;
        const auto extension = k::imageExtensionForContentType (r.contentType);
        if (extension.empty())
            return;
        // Decoded before anything is written, so only bytes that gave a valid image reach the
        // avatar file.
        auto image = qv::decodeBoundedImage (r.body.data(), r.body.size());
        if (! image.isValid())
            return;
        k::writeFileText (k::avatarFilePath() + extension, r.body);
        avatar = image;
        notifyChanged();
    });
}

// Every outcome of the profile request ends here. signedIn follows from whether there are details,
// while sessionKnown is set for a null as well: it says that the question has been answered.
void ProfileLoginController::userDetailsChanged (std::unique_ptr<k::UserDetails> got)
{
    details = std::move (got);
    signedIn = details != nullptr;
    sessionKnown = true;
    if (signedIn)
    {
        status = "Signed in as " + getDisplayName() + ".";
        userCode.clear();
        // Asks for a token right away, since its expiry is what starts the chain of scheduled
        // refreshes.
        forceRefresh();
        fetchAvatar();
        // Closes the overlay only if it is showing, so a session found in the background does not
        // use up a waiting callback.
        if (isVisible())
            dialogClosed();
    }
    tellMenu();
    notifyChanged();
}

// A success does not sign the user in yet; that happens when the profile arrives. Cancelling
// returns to the opening text without an error box, and a missing browser leaves the address on
// the page to be opened by hand.
void ProfileLoginController::onSignInResult (const Response& r)
{
    if (r.isSuccess())
    {
        status = "Signed in. Fetching your profile...";
        fetchUserDetails();
    }
    else if (r.errorMessage == "Cancelled")
    {
        status = "Sign in to share clones in the cloud.";
        userCode.clear();
    }
    else if (r.errorMessage == k::errorNoBrowser)
    {
        status = "Open this address in your browser to sign in:\n" + juce::String (flow->authorisationAddress());
    }
    else
    {
        status = "Sign-in failed.";
        userCode.clear();
        errorOccurred (r.errorMessage);
    }
    notifyChanged();
}

void ProfileLoginController::signInWithBrowser (const k::LoginFlow::BrowserOpener& browserOpener)
{
    // Set before the flow starts, so that this text cannot overwrite that of a result.
    status = "Waiting for the browser sign-in...";
    userCode.clear();
    std::weak_ptr<bool> a = alive;
    flow->startBrowserLogin ([this, a] (const Response& r) {
        if (! a.expired())
            onSignInResult (r);
    }, browserOpener);
    notifyChanged();
}

// Runs in two stages: the first answer carries the code to show, and the poll started after it
// brings the actual sign-in result.
void ProfileLoginController::signInWithDeviceCode()
{
    status = "Asking the service for a code...";
    userCode.clear();
    std::weak_ptr<bool> a = alive;
    flow->startDeviceLogin ([this, a] (const Response& r) {
        if (a.expired())
            return;
        if (! r.isSuccess() || r.body.empty())
            return onSignInResult (r);
        userCode = r.body;
        // The address that already contains the code is preferred here, while the text below shows
        // the plain one, to go with typing the code.
        verificationAddress = flow->getVerificationUriComplete().empty() ? flow->getVerificationUri()
                                                                         : flow->getVerificationUriComplete();
        status = "On any device, open " + juce::String (flow->getVerificationUri()) + " and enter this code:";
        notifyChanged();
        flow->scheduleDeviceTokenPoll ([this, a] (const Response& t) {
            if (! a.expired())
                onSignInResult (t);
        });
    });
    notifyChanged();
}

void ProfileLoginController::cancelSignIn()
{
    // Both flows are stopped without asking which one was started.
    flow->cancelBrowserLogin();
    flow->resetDeviceFlow();
    userCode.clear();
}

// The local state and the stored profile are cleared before the service is told, and its answer is
// ignored, so signing out here works without a connection too.
void ProfileLoginController::logout()
{
    signedIn = false;
    details.reset();
    avatar = {};
    nextRefresh = 0;
    backOff = 0;
    status = "Signed out.";
    k::putUserDetailsItem (getConfig().clientId, "");
    client->logout ([] (const Response&) {});
    // Becoming visible makes visibilityChanged ask the hosts for the overlay, which brings the
    // sign-in page back.
    setVisible (true);
    tellMenu();
    notifyChanged();
}

void ProfileLoginController::registerOverlayHost (AccountOverlayHost* h)
{
    // Null and repeated registrations are ignored, so a host is asked for the overlay once each
    // time.
    if (h != nullptr && std::find (hosts.begin(), hosts.end(), h) == hosts.end())
        hosts.push_back (h);
}

void ProfileLoginController::unregisterOverlayHost (AccountOverlayHost* h)
{
    hosts.erase (std::remove (hosts.begin(), hosts.end(), h), hosts.end());
}

void ProfileLoginController::setMenuModel (juce::MenuBarModel* m)
{
    menuModel = m;
}

void ProfileLoginController::tellMenu()
{
    if (menuModel != nullptr)
        menuModel->menuItemsChanged();
}

void ProfileLoginController::setDialogClosedCallback (std::function<void()> cb)
{
    // While one callback waits, a later one is dropped rather than replacing it.
    if (dialogClosedPending)
        return;
    dialogClosedCallback = std::move (cb);
    dialogClosedPending = true;
}

void ProfileLoginController::dialogClosed()
{
    setVisible (false);
    if (dialogClosedPending && dialogClosedCallback)
    {
        // Cleared before the call, so a dialogClosed from within the callback does not run it a
        // second time.
        dialogClosedPending = false;
        dialogClosedCallback();
    }
}

void ProfileLoginController::errorOccurred (const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error Occurred!", message);
}

void ProfileLoginController::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.6f));
}

void ProfileLoginController::resized()
{
    // Centred at 520 by 240, or less where the overlay itself is smaller.
    if (page != nullptr)
        page->setBounds (getLocalBounds().withSizeKeepingCentre (std::min (520, getWidth()), std::min (240, getHeight())));
}

void ProfileLoginController::visibilityChanged()
{
    if (! isVisible())
    {
        // A hidden overlay leaves its parent, so the next showing can attach it to a different
        // host.
        if (auto* p = getParentComponent())
            p->removeChildComponent (this);
        return;
    }
    // Loops over a copy, because a host may register or unregister during the call and that would
    // invalidate the iteration.
    for (auto* h : std::vector<AccountOverlayHost*> (hosts))
        h->accountOverlayWanted();
}
