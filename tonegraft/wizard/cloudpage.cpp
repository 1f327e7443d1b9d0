/*
 * Shows the clone cloud's web page and turns a clone link followed there into a file in the clones
 * folder. The web view offers addresses to pageAboutToLoad, which holds clone links back and
 * starts a download in two requests: first the clone's record, then the file it names. Both
 * answers are checked against the current Run, so a replaced or finished download changes nothing.
 * The file is then checked, named and moved into place. The surrounding page builds the browser
 * when it is first needed and passes its own visibility on to it.
 */
#include "tonegraft/wizard/cloudpage.h"

#include "account/accountclient.h"
#include "account/logincontroller.h"
#include "account/webapirequest.h"
#include "clones/clonefileaccess.h"
#include "clones/clonelibrary.h"
#include "clones/clonepackage.h"
#include "gui/controls/base/systemopener.h"
#include "presets/sharedfolder.h"
#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/wizardwidgets.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

// A clone the page keeps must be one the player reads.
static_assert ((int64_t) qv::maxCloudCloneBytes <= kvtTG::maxCloneFileBytes);

namespace qv
{
namespace k = orvanta::kestrune::internal;
using orvanta::kestrune::Response;

std::unique_ptr<CloudWebView> wizardCreateCloudWebView()
{
    const auto& h = tonegraftWizardHost();
    return h.createCloudWebView ? h.createCloudWebView() : nullptr;
}

namespace
{
// The clone record of the cloud. The bearer token is the worker's own, so
// no token is read off the message thread and none reaches another host.
class CloneDetailsRequest : public k::WebApiRequest
{
public:
    CloneDetailsRequest (std::string address, std::shared_ptr<std::atomic<bool>> dropped)
        : url (std::move (address)), abandoned (std::move (dropped)) {}
    k::HttpMethod getMethod() const override { return k::HttpMethod::Get; }
    std::string getUrl() const override { return url; }
    std::vector<std::string> getHeaders (const k::AccessTokenResult& t) const override
    {
        return { "Accept: application/json", "Authorization: Bearer " + t.accessToken };
    }
    k::BodyEncoding getBodyEncoding() const override { return k::BodyEncoding::None; }
    std::vector<k::BodyField> getBodyFields() const override { return {}; }
    // Reads the flag of the Run the request belongs to. It is shared, so the request can still
    // read it after the component has gone.
    bool isAbandoned() const override { return abandoned->load(); }

private:
    std::string url;
    std::shared_ptr<std::atomic<bool>> abandoned;
};

// The clone file itself: no token goes with it, and the answer is capped.
class CloneFileRequest : public k::WebApiRequest
{
public:
    CloneFileRequest (std::string address, std::shared_ptr<std::atomic<bool>> dropped)
        : url (std::move (address)), abandoned (std::move (dropped)) {}
    k::HttpMethod getMethod() const override { return k::HttpMethod::Get; }
    std::string getUrl() const override { return url; }
    // The address comes out of the cloud's answer and may name another host, so the token offered
    // here is left unused.
    std::vector<std::string> getHeaders (const k::AccessTokenResult&) const override { return {}; }
    k::BodyEncoding getBodyEncoding() const override { return k::BodyEncoding::None; }
    std::vector<k::BodyField> getBodyFields() const override { return {}; }
    size_t maxAnswerBytes() const override { return maxCloudCloneBytes; }
    // Ten minutes, 600000 ms, for the whole transfer.
    long totalTimeoutMs() const override { return 10 * 60 * 1000; }
    bool isAbandoned() const override { return abandoned->load(); }

private:
    std::string url;
    std::shared_ptr<std::atomic<bool>> abandoned;
};

bool isAnswer (const Response& r)
{
    // A transport error or a status outside 200 to 299 is no answer. An empty body still passes,
    // so fileArrived tests for that itself.
    return r.errorMessage.empty() && r.statusCode >= 200 && r.statusCode <= 299;
}

juce::String withoutTrailingSlashes (juce::String s)
{
    s = s.trim();
    while (s.endsWithChar ('/'))
        s = s.dropLastCharacters (1);
    return s;
}

// The display name as a file name: bounded, and never empty.
juce::String cloneNameFor (const juce::String& displayName)
{
    // Trimmed before the cut so that leading blanks use up none of the length, and again after it
    // because the cut can leave a blank at the end.
    auto name = displayName.removeCharacters ("\r\n\t").trim().substring (0, maxCloudCloneNameLength).trim();
    // The test is made on what cloneFileBaseName leaves of the name, but the display name itself
    // is returned.
    return kvtTG::cloneFileBaseName (name).trim().isEmpty() ? juce::String ("Cloud clone") : name;
}

// Moves without ever replacing a file: on a name taken meanwhile the next
// free one is tried.
juce::File moveToFreeName (const juce::File& source, const juce::File& folder, const juce::String& name)
{
    // Five tries bound the loop should other programs keep taking the names; an empty File tells
    // the caller that the move failed.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const auto target = kvtTG::freeCloneFile (folder, name, ".tg");
        if (target == juce::File())
            return {};
        // The name found above may be taken before the move. With RENAME_NOREPLACE the kernel
        // tests and renames in one step, and EEXIST then sends the loop on to another name; any
        // other error ends it at once.
        if (::renameat2 (AT_FDCWD, source.getFullPathName().toRawUTF8(), AT_FDCWD, target.getFullPathName().toRawUTF8(),
                         RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST)
            return {};
    }
    return {};
}
} // namespace

//==============================================================================
CloudCloneDetails parseCloudCloneDetails (const std::string& body)
{
    // Stays empty if the answer has another shape; detailsArrived takes an empty download address
    // as a failure.
    CloudCloneDetails d;
    const auto doc = k::parseJson (body);
    if (! doc.is_object() || ! doc.contains ("amp_clone") || ! doc["amp_clone"].is_object())
        return d;
    const auto& clone = doc["amp_clone"];
    // A key that is missing or does not hold a string gives an empty text.
    const auto text = [&clone] (const char* key) {
        return clone.contains (key) && clone[key].is_string() ? juce::String::fromUTF8 (clone[key].get<std::string>().c_str())
                                                              : juce::String();
    };
    d.downloadAddress = text ("binary_url");
    d.displayName = text ("display_name");
    return d;
}

bool isCloudCloneUuid (const juce::String& text)
{
    if (text.length() != 36)
        return false;
    for (int i = 0; i < 36; ++i)
    {
        const auto c = text[i];
        // Groups of 8, 4, 4, 4 and 12 hex digits put the hyphens at 8, 13, 18 and 23: 32 digits
        // and 4 hyphens make the 36 characters.
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (c != '-')
                return false;
        }
        else if (! juce::CharacterFunctions::isDigit (c) && ! juce::String ("abcdefABCDEF").containsChar (c))
            return false;
    }
    return true;
}

juce::String httpsOriginOf (const juce::String& address)
{
    // The scheme's eight characters are cut off and the rest ends at the first slash, question
    // mark or hash: Host:8443/a?b leaves host:8443. The port is compared as text, so an address
    // that spells out the default port differs from one that omits it.
    if (! address.startsWithIgnoreCase ("https://"))
        return {};
    const auto rest = address.substring (8);
    const auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);
    // Text before an @ is user information and not the host, and browsers may read a backslash as
    // a slash. Refusing both keeps the compared text equal to the host that is contacted.
    if (authority.isEmpty() || authority.containsAnyOf ("@\\ \t\r\n") || authority.startsWithChar (':'))
        return {};
    return "https://" + authority.toLowerCase();
}

CloudLink classifyCloudAddress (const juce::String& address, const juce::String& frontEndBase)
{
    CloudLink link;
    const auto origin = httpsOriginOf (address);
    // The empty case is tested first, because two addresses without an https origin would
    // otherwise compare equal.
    if (origin.isEmpty() || origin != httpsOriginOf (frontEndBase))
        return link;
    auto query = address.fromFirstOccurrenceOf ("?", false, false);
    query = query.upToFirstOccurrenceOf ("#", false, false);
    // A "?" after the fragment's "#" is no query.
    if (address.indexOfChar ('#') >= 0 && address.indexOfChar ('#') < address.indexOfChar ('?'))
        query.clear();
    juce::StringArray params;
    params.addTokens (query, "&", "");
    // The first parameter named uuid decides and later ones are not looked at. Name and value are
    // unescaped before the comparison, so an escaped spelling counts as well. A bare uuid without
    // an equals sign has an empty value and makes a bad link.
    for (const auto& p : params)
    {
        if (juce::URL::removeEscapeChars (p.upToFirstOccurrenceOf ("=", false, false)) != "uuid")
            continue;
        const auto value = juce::URL::removeEscapeChars (p.fromFirstOccurrenceOf ("=", false, false)).trim();
        if (! isCloudCloneUuid (value))
            return { CloudLink::badCloneLink, {} };
        // Lower case, so that one clone has one spelling whatever the link used.
        return { CloudLink::cloneLink, value.toLowerCase() };
    }
    return link;
}

CloudServiceSettings CloudServiceSettings::fromAccount()
{
    CloudServiceSettings s;
    s.frontEndBase = withoutTrailingSlashes (readSharedSettingText (frontEndSetting, ""));
    // Read once, when the settings are made. Without a controller it stays empty, and
    // startDownload then refuses to start.
    if (auto* controller = ProfileLoginController::instance())
        s.apiBase = controller->getConfig().getApiServiceBase();
    // The client and the token are functions, so that each use asks for the controller afresh and
    // meets a null or an empty token once it has gone.
    s.client = [] () -> k::AccountClient* {
        auto* controller = ProfileLoginController::instance();
        return controller != nullptr ? &controller->getClient() : nullptr;
    };
    s.accessToken = [] {
        auto* controller = ProfileLoginController::instance();
        return controller != nullptr ? controller->getAccessToken() : std::string();
    };
    s.clonesFolder = kvtTG::clonesFolder();
    return s;
}

//==============================================================================
struct CloudBrowseComponent::Run
{
    juce::String uuid;
    CloudCloneDetails details;
    // Set when a new link replaces this run or the component is destroyed. Both requests hold it
    // too, and it is atomic so that they may read it on another thread.
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>> (false);
};

CloudBrowseComponent::CloudBrowseComponent (CloudServiceSettings s) : settings (std::move (s))
{
    settings.frontEndBase = withoutTrailingSlashes (settings.frontEndBase);
    // startDownload appends a path that begins with a slash, so one left here would be doubled.
    while (! settings.apiBase.empty() && settings.apiBase.back() == '/')
        settings.apiBase.pop_back();

    status.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.85f));
    status.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (status);

    webView = wizardCreateCloudWebView();
    if (webView != nullptr)
    {
        webView->pageAboutToLoad = [this] (const juce::String& a) { return pageAboutToLoad (a); };
        webView->newWindowAttemptingToLoad = [this] (const juce::String& a) { newWindowAttemptingToLoad (a); };
        // Joined to the page only while the page is on show (see
        // visibilityChanged).
        webView->setVisible (true);
    }
    else
    {
        // The front end itself, never the address with the token: the token
        // would stand on the opener's command line.
        openButton.onClick = [this] { openUrl (settings.frontEndBase); };
        addAndMakeVisible (openButton);
        showStatus ("The clone cloud cannot be shown inside the program (the web view is not installed).");
    }
    // Comes after the message about the missing web view and replaces it, as the label holds one
    // text at a time.
    if (httpsOriginOf (settings.frontEndBase).isEmpty())
        showStatus ("No clone cloud address is configured.");
    openButton.setEnabled (httpsOriginOf (settings.frontEndBase).isNotEmpty());
}

CloudBrowseComponent::~CloudBrowseComponent()
{
    // Lets the requests see that nobody waits any more; the callbacks find their SafePointer null.
    if (running != nullptr)
        running->abandoned->store (true);
}

void CloudBrowseComponent::refreshPage()
{
    const auto token = settings.accessToken ? settings.accessToken() : std::string();
    // Showing the page again with the same token keeps the place the player had browsed to; a
    // changed token loads the start page anew.
    if (loadedOnce && token == lastToken)
        return;
    // Returns before loadedOnce is set, so the next showing tries again.
    if (httpsOriginOf (settings.frontEndBase).isEmpty() || webView == nullptr)
        return;
    currentPageAddress = settings.frontEndBase + callbackSuffix + juce::String::fromUTF8 (token.c_str());
    webView->goToURL (currentPageAddress);
    lastToken = token;
    loadedOnce = true;
    ++pageLoads;
}

bool CloudBrowseComponent::pageAboutToLoad (const juce::String& address)
{
    const auto link = classifyCloudAddress (address, settings.frontEndBase);
    if (link.kind == CloudLink::otherPage)
        return true;
    if (link.kind == CloudLink::cloneLink)
        startDownload (link.uuid);
    else
        showStatus ("That clone link is not valid.");
    // False keeps the browser where it is, so the page stays on show while the download runs; true
    // above lets it go on.
    return false;
}

void CloudBrowseComponent::newWindowAttemptingToLoad (const juce::String& address)
{
    // New windows never open; a clone link asked for one still downloads.
    if (classifyCloudAddress (address, settings.frontEndBase).kind != CloudLink::otherPage)
        pageAboutToLoad (address);
}

bool CloudBrowseComponent::isCurrent (const std::shared_ptr<Run>& run) const
{
    // finish clears the running pointer and a new link replaces it, so a late answer of an older
    // run fails here and cannot touch the status or the folder.
    return run != nullptr && run == running && ! run->abandoned->load();
}

void CloudBrowseComponent::startDownload (const juce::String& uuid)
{
    auto* client = settings.client ? settings.client() : nullptr;
    if (client == nullptr || settings.apiBase.rfind ("https://", 0) != 0)
        return finish ("The clone cloud is not configured.");

    // A new clone link replaces the running download.
    if (running != nullptr)
        running->abandoned->store (true);
    // A fresh Run and not a reset of the old one: callbacks still waiting hold the old one, whose
    // flag has to stay set.
    running = std::make_shared<Run>();
    running->uuid = uuid;
    downloading = true;
    showStatus ("Asking the cloud for the clone...");

    const auto address = settings.apiBase + "/brimwave/v2/amp_clones/" + juce::URL::addEscapeChars (uuid, true).toStdString()
                         + "?include_incompatible_versions=true";
    // The answer can come after the component is deleted, which the SafePointer shows as null. The
    // callback's own copy of the run keeps the run alive until then. It ends in component calls,
    // so it has to arrive on the message thread.
    juce::Component::SafePointer<CloudBrowseComponent> self (this);
    auto run = running;
    client->enqueue (std::make_unique<CloneDetailsRequest> (address, run->abandoned), [self, run] (const Response& r) {
        if (self != nullptr)
            self->detailsArrived (run, r);
    });
}

void CloudBrowseComponent::detailsArrived (const std::shared_ptr<Run>& run, const Response& r)
{
    if (! isCurrent (run))
        return;
    if (! isAnswer (r))
        return finish ("The cloud did not answer for that clone.");
    run->details = parseCloudCloneDetails (r.body);
    // Only an https address is fetched, and with the account client, which
    // takes https alone for every redirect too.
    if (run->details.downloadAddress.isEmpty() || httpsOriginOf (run->details.downloadAddress).isEmpty())
        return finish ("The cloud gave no download address for that clone.");

    // Asked for again, since the controller may have gone while the first request was under way.
    auto* client = settings.client ? settings.client() : nullptr;
    if (client == nullptr)
        return finish ("The clone cloud is not configured.");
    showStatus ("Downloading " + cloneNameFor (run->details.displayName) + "...");
    juce::Component::SafePointer<CloudBrowseComponent> self (this);
    client->enqueue (std::make_unique<CloneFileRequest> (run->details.downloadAddress.toStdString(), run->abandoned),
                     [self, run] (const Response& answer) {
                         if (self != nullptr)
                             self->fileArrived (run, answer);
                     });
}

void CloudBrowseComponent::fileArrived (const std::shared_ptr<Run>& run, const Response& r)
{
    if (! isCurrent (run))
        return;
    // A transport error adds its text after a colon; a bad status such as 404 or an empty body
    // gives only the sentence with its full stop.
    if (! isAnswer (r) || r.body.empty())
        return finish ("The clone could not be downloaded" + (r.errorMessage.empty() ? juce::String (".")
                                                                                      : ": " + juce::String (r.errorMessage)));
    // A clone of exactly the limit is kept. The size in the message is plain text and has to
    // follow maxCloudCloneBytes.
    if (r.body.size() > maxCloudCloneBytes)
        return finish ("The downloaded clone is larger than 64 MiB and was not kept.");
    storeClone (run, r.body);
}

bool CloudBrowseComponent::storeClone (const std::shared_ptr<Run>& run, const std::string& bytes)
{
    const auto folder = settings.clonesFolder;
    if (! folder.createDirectory())
    {
        finish ("The clones folder could not be made.");
        return false;
    }
    // Written under a name the library does not list, checked, named, and
    // only then given its clone name.
    const auto part = folder.getNonexistentChildFile (".cloud-download", ".part", false);
    const auto name = cloneNameFor (run->details.displayName);
    // Every failure from here on goes through this, so the part file is deleted, the run is ended
    // and the player is told why.
    const auto fail = [&] (const juce::String& text) {
        part.deleteFile();
        finish (text);
        return false;
    };
    if (! part.replaceWithData (bytes.data(), bytes.size()))
        return fail ("The downloaded clone could not be written into the clones folder.");
    if (! kvtTG::isValidCloneFile (part))
        return fail ("The downloaded file is not a clone file; it was not kept.");

    // The clone's own description and picture stay; only its name is the
    // cloud's.
    kvtTG::ClonePackageUpdate update;
    update.clonePath = part.getFullPathName();
    {
        // The block is a second copy of the whole download; the inner scope frees it and the
        // picture before the package is rewritten.
        const juce::MemoryBlock block (bytes.data(), bytes.size());
        juce::Image image;
        kvtTG::extractCloneEmbeddedFiles (block, image, update.thumbnailData, update.meta);
    }
    // Has to follow the extraction, which fills the description, so that the cloud's name is the
    // one that stays.
    update.meta["name"] = name;
    // Checked a second time because the update changes the file that passed the first check.
    if (! kvtTG::updateClonePackage (update, false) || ! kvtTG::isValidCloneFile (part))
        return fail ("The downloaded clone's name could not be written.");

    const auto target = moveToFreeName (part, folder, name);
    if (target == juce::File())
        return fail ("The downloaded clone could not be moved into the clones folder.");
    // The file that was really made, whose name can differ from the one in the message when that
    // was taken.
    lastDownload = target;
    // Only after the move, so that a library reading the folder anew finds the clone under its
    // final name.
    kvtTG::getCloneLibrary().invalidateCloneCache (true);
    finish ("Downloaded " + name + " into the clone library.");
    return true;
}

void CloudBrowseComponent::finish (const juce::String& text)
{
    // Drops only the component's share of the run. The callers' reference is to the callback's
    // copy, so it stays usable after this.
    running = nullptr;
    downloading = false;
    showStatus (text);
}

void CloudBrowseComponent::showStatus (const juce::String& text)
{
    status.setText (text, juce::dontSendNotification);
}

void CloudBrowseComponent::paint (juce::Graphics& g)
{
    g.fillAll (wizardColours::panel);
    g.setColour (wizardColours::outline);
    g.drawHorizontalLine (getHeight() - statusHeight, 0.0f, (float) getWidth());
}

void CloudBrowseComponent::visibilityChanged()
{
    if (webView == nullptr)
        return;
    // The web view is a native window of its own, which stays mapped over
    // the whole editor while it has a window to sit in, whatever the
    // visibility of the components around it: it is in the hierarchy only
    // while the page shows, and leaving takes its native window away.
    if (isVisible() && webView->getParentComponent() != this)
    {
        // The parent test above makes a repeated call do nothing. Becoming visible does not call
        // resized by itself, so the bounds are set here.
        addAndMakeVisible (*webView);
        resized();
    }
    else if (! isVisible() && webView->getParentComponent() == this)
    {
        // Only leaves the hierarchy: webView still owns the view, and the next showing adds it
        // again.
        removeChildComponent (webView.get());
    }
}

void CloudBrowseComponent::resized()
{
    auto area = getLocalBounds();
    // The strip is taken off the bottom first and the web view or the button gets what is left;
    // the label sits 8 pixels in from the sides and 3 from top and bottom.
    auto strip = area.removeFromBottom (statusHeight).reduced (8, 3);
    if (webView != nullptr)
        webView->setBounds (area);
    else
        openButton.setBounds (area.withSizeKeepingCentre (180, 36));
    status.setBounds (strip);
}

//==============================================================================
CloudBrowsePage::CloudBrowsePage (int width, int height) : CloudBrowsePage (width, height, CloudServiceSettings::fromAccount()) {}

CloudBrowsePage::CloudBrowsePage (int width, int height, CloudServiceSettings s) : settings (std::move (s))
{
    setSize (width, height);
}

CloudBrowsePage::~CloudBrowsePage() = default;

CloudBrowseComponent& CloudBrowsePage::getBrowser()
{
    if (browser == nullptr)
    {
        // Built on first use, so a page that is never shown creates no web view. It is added
        // hidden, and visibilityChanged shows it.
        browser = std::make_unique<CloudBrowseComponent> (settings);
        addChildComponent (*browser);
        browser->setBounds (getLocalBounds());
    }
    return *browser;
}

void CloudBrowsePage::visibilityChanged()
{
    if (! isVisible())
    {
        // JUCE reports a visibility change only to the component whose own flag changed. Hiding
        // the page alone would leave the browser's flag set and its web view in the hierarchy, so
        // the change is passed on.
        if (browser != nullptr)
            browser->setVisible (false);
        return;
    }
    auto& b = getBrowser();
    // Shown before the refresh, so that the web view is already in the hierarchy when it is sent
    // to an address.
    b.setVisible (true);
    b.refreshPage();
}

void CloudBrowsePage::resized()
{
    // Before the first use there is nothing to size; getBrowser gives a new browser the bounds of
    // that moment.
    if (browser != nullptr)
        browser->setBounds (getLocalBounds());
}
} // namespace qv
