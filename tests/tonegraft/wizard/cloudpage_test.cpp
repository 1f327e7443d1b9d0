// The cloud page: which addresses its browser may load, the clone record it
// reads, when it reloads the front end, and the download of a clone link
// against the local fake cloud, into a clones folder of the test's own. The
// real web view is a separate process and is never made in here: a recording
// stand-in takes its place.

#include "account/logincontroller.h"
#include "clones/clonefileaccess.h"
#include "clones/clonepackage.h"
#include "tests/account/accountfolder.h"
#include "tests/account/fakeservice.h"
#include "tests/hosts/standalone/standalonetestsupport.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/cloudpage.h"

#include <gtest/gtest.h>

#include <thread>

namespace cloudpage_tests
{
namespace k = orvanta::kestrune::internal;
using kestrunetest::FakeService;

// Has no trailing slash, so tests can append paths such as "/clones" directly. settings() hands it
// to the page with a slash added, while the expected addresses contain just one, so the page must
// join base and path without doubling it.
const juce::String front = "https://cloud.example.test";
// The form in which an accepted id must come back: lower case and without surrounding space,
// however the link spelled it.
const juce::String uuid = "3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b";

TEST (CloudLinks, OnlyTheFrontEndsOwnCloneLinksAreTaken)
{
    struct Case
    {
        const char* address;
        qv::CloudLink::Kind kind;
    };
    // In the second row the capitals in the host, the extra a=1 and the #top fragment make no
    // difference, and the id is returned in lower case. In the third, %20 decodes to a leading
    // space that is trimmed off before the id is checked.
    const Case cases[] = {
        { "https://cloud.example.test/clones?uuid=3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b", qv::CloudLink::cloneLink },
        { "https://CLOUD.example.test/x?a=1&uuid=3F2B8C1E-9A4D-4E6F-8B2A-1C3D5E7F9A0B#top", qv::CloudLink::cloneLink },
        { "https://cloud.example.test/x?uuid=%203f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b", qv::CloudLink::cloneLink },
        // The page steering the request path, or no UUID at all.
        { "https://cloud.example.test/x?uuid=../../v1/users/me", qv::CloudLink::badCloneLink },
        { "https://cloud.example.test/x?uuid=3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b/../x", qv::CloudLink::badCloneLink },
        { "https://cloud.example.test/x?uuid=", qv::CloudLink::badCloneLink },
        // Other origins load as pages and start nothing.
        { "http://cloud.example.test/x?uuid=3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b", qv::CloudLink::otherPage },
        { "https://cloud.example.test:8443/x?uuid=3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b", qv::CloudLink::otherPage },
        { "https://cloud.example.test@evil.test/x?uuid=3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b", qv::CloudLink::otherPage },
        { "https://evil.test/x?next=https://cloud.example.test/&uuid=3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b",
          qv::CloudLink::otherPage },
        { "https://cloud.example.test.evil.test/?uuid=3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b", qv::CloudLink::otherPage },
        // Not in the query.
        { "https://cloud.example.test/uuid/3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b", qv::CloudLink::otherPage },
        { "https://cloud.example.test/x#?uuid=3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b", qv::CloudLink::otherPage },
        { "https://cloud.example.test/x?myuuid=3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b", qv::CloudLink::otherPage },
        { "about:blank", qv::CloudLink::otherPage },
    };
    for (const auto& c : cases)
    {
        const auto link = qv::classifyCloudAddress (c.address, front);
        EXPECT_EQ (link.kind, c.kind) << c.address;
        // The id is compared just for accepted links; for the other kinds the test expects nothing
        // of the uuid field.
        if (c.kind == qv::CloudLink::cloneLink)
        {
            EXPECT_EQ (link.uuid, uuid) << c.address;
        }
    }
    // Without a front end address there is no origin to match, so even a well-formed link counts
    // as an ordinary page.
    EXPECT_EQ (qv::classifyCloudAddress ("https://cloud.example.test/?uuid=" + uuid, "").kind, qv::CloudLink::otherPage);
}

TEST (CloudLinks, TheCloneRecordGivesAddressAndName)
{
    struct Case
    {
        const char* body;
        const char* address;
        const char* name;
    };
    // Both fields count only as strings inside an amp_clone object. The number 7 and the null read
    // as absent, a binary_url at the top level is passed over, and a body that does not parse
    // gives two empty strings, not an error.
    const Case cases[] = {
        { R"({"amp_clone":{"binary_url":"https://f.test/a.tg","display_name":"Plexi","id":3}})", "https://f.test/a.tg", "Plexi" },
        { R"({"amp_clone":{"display_name":"Only a name"}})", "", "Only a name" },
        { R"({"amp_clone":{"binary_url":7,"display_name":null}})", "", "" },
        { R"({"amp_clone":"https://f.test/a.tg"})", "", "" },
        { R"({"binary_url":"https://f.test/a.tg"})", "", "" },
        { R"([1,2])", "", "" },
        { "<html>not json", "", "" },
        { "", "", "" },
    };
    for (const auto& c : cases)
    {
        const auto d = qv::parseCloudCloneDetails (c.body);
        EXPECT_EQ (d.downloadAddress, c.address) << c.body;
        EXPECT_EQ (d.displayName, juce::String::fromUTF8 (c.name)) << c.body;
    }
}

//==============================================================================
// The web view as the page sees it: every address it was sent.
class RecordingWebView : public qv::CloudWebView
{
public:
    // Nothing is fetched here, so a test can compare the whole list of loads, in order, with what
    // it expects.
    void goToURL (const juce::String& address) override { loaded.add (address); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF30343A)); }
    juce::StringArray loaded;
};

// Ties one page to the fake service, a scratch clones folder and, where a test asks for them, a
// signed-in controller and a recording web view. Tests choose signIn() and useRecordingWebView()
// first and then call open(), because the page takes its surroundings from settings() and the
// wizard host.
class CloudPage : public kestrunetest::FakeServiceSuite<CloudPage>
{
protected:
    void SetUp() override
    {
        FakeServiceSuite::SetUp();
        // An ASSERT in the base SetUp returns from that function alone, so its failure has to be
        // looked up here before the service is used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE (qvtest::ensureGui());
        // The log is emptied so that the request counts in the tests start from nothing.
        ASSERT_TRUE (service->control ({ { "clear_log", true } }));
        clones = scratch.getFile().getChildFile ("clones");
        ASSERT_TRUE (clones.createDirectory());
    }

    void TearDown() override
    {
        // The page goes first because its settings call back into this fixture and hand out a
        // pointer to the controller's client. The host is cleared as its hook also captures the
        // fixture, and the short pump lets queued messages run while the controller still exists.
        page.reset();
        qv::setTonegraftWizardHost ({});
        qvtest::pump (20);
        controller.reset();
    }

    // Signs in through the real controller, with a thread playing the browser: it requests the
    // sign-in address and then the location that the answer redirects to. The main thread
    // meanwhile keeps the controller ticking.
    void signIn()
    {
        k::ClientConfig config;
        config.clientId = "qv-client";
        config.productionAccountServiceBase = service->base();
        config.productionApiServiceBase = service->base();
        config.signInResultSiteBase = service->base() + "/signed-in";
        controller = std::make_unique<ProfileLoginController> (config);
        std::thread browser;
        controller->signInWithBrowser ([&] (const std::string& address) {
            // The address is captured by value, since the thread may still need it after this
            // callback has returned.
            browser = std::thread ([address] { service->raw (service->raw (address).location); });
            return true;
        });
        const bool signedIn = pump ([&] { return controller->isSignedIn() && ! controller->getAccessToken().empty(); });
        // Joined before the assertion below, which returns on failure: destroying a std::thread
        // that is still joinable would end the whole test program.
        if (browser.joinable())
            browser.join();
        ASSERT_TRUE (signedIn);
    }

    // Runs the message loop until done() holds or ms has passed, and tells which. The controller
    // gets its tick ahead of each check, so done() sees the newest state; tests that never signed
    // in have no controller to tick.
    bool pump (const std::function<bool()>& done, int ms = 20000)
    {
        return qvtest::pumpUntil ([&] {
            if (controller != nullptr)
                controller->tick();
            return done();
        }, ms);
    }

    // Client and token are passed as functions, so the page sees the current value at each call.
    // That lets a test change the token between two showings of the same page. Without a
    // controller, the token member answers instead.
    qv::CloudServiceSettings settings()
    {
        qv::CloudServiceSettings s;
        s.frontEndBase = front + "/";
        s.apiBase = service->base();
        s.client = [this] { return controller != nullptr ? &controller->getClient() : nullptr; };
        s.accessToken = [this] { return controller != nullptr ? controller->getAccessToken() : token; };
        s.clonesFolder = clones;
        return s;
    }

    // Must run before the page's browser is first asked for, as that is when the hook is called.
    // The page gets ownership of the view; webView merely points at it and is valid as long as the
    // page keeps it.
    void useRecordingWebView()
    {
        qv::TonegraftWizardHost host;
        host.createCloudWebView = [this] {
            auto view = std::make_unique<RecordingWebView>();
            webView = view.get();
            return std::unique_ptr<qv::CloudWebView> (std::move (view));
        };
        qv::setTonegraftWizardHost (std::move (host));
    }

    qv::CloudBrowsePage& open()
    {
        // The size matters to the layout test, which derives the web view's bounds from 900 by
        // 640.
        page = std::make_unique<qv::CloudBrowsePage> (900, 640, settings());
        return *page;
    }

    // The cloud offers a clone record and, at /files/<file>, these bytes.
    void offer (const juce::String& id, const juce::String& displayName, const juce::String& file, const juce::MemoryBlock& bytes,
                const std::string& address = {})
    {
        // An empty address means "the file offered here": "a1b2.tg" becomes the service's base
        // followed by /files/a1b2.tg. A record that really has no address therefore cannot be made
        // with this method.
        const auto url = address.empty() ? service->base() + "/files/" + file.toStdString() : address;
        ASSERT_TRUE (service->control ({ { "amp_clones", { { id.toStdString(), { { "binary_url", url }, { "display_name", displayName.toStdString() } } } } },
                                         { "files", { { file.toStdString(), juce::Base64::toBase64 (bytes.getData(), bytes.getSize()).toStdString() } } } }));
    }

    // Clicks a clone link and waits until the page has finished with it.
    bool download (const juce::String& id)
    {
        // False tells the web view not to open the link as a page, because the browser component
        // takes it over as a download. The result of this method says only that the download
        // ended, not that a clone was kept, so callers also check the status text and the folder.
        EXPECT_FALSE (page->getBrowser().pageAboutToLoad (front + "/clones/view?uuid=" + id));
        return pump ([this] { return ! page->getBrowser().isDownloading(); });
    }

    static juce::MemoryBlock cloneBytes()
    {
        juce::MemoryBlock b;
        EXPECT_TRUE (juce::File (qvtest::binaryPath() + "/shared/clones/british_crunch.tg").loadFileAsData (b)) << "build qv_shared_data";
        return b;
    }

    juce::Array<juce::File> clonesOnDisk() const
    {
        // The pattern takes in every file name, so a leftover partial download would show up too.
        // Sorting makes the result comparable with a fixed list.
        auto files = clones.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
        files.sort();
        return files;
    }

    // Declared ahead of the controller, so it is set up before one can exist and is destroyed
    // after it.
    kestrunetest::TemporaryAccountHome home;
    qvtest::scratchFolder scratch { "qvcloudpage" };
    juce::File clones;
    std::unique_ptr<ProfileLoginController> controller;
    std::string token;
    std::unique_ptr<qv::CloudBrowsePage> page;
    // Stays null until the page asks the host for a view, which is how tests see when that
    // happens.
    RecordingWebView* webView = nullptr;
};

TEST_F (CloudPage, ShowingThePageReloadsTheFrontEndOnlyForANewToken)
{
    useRecordingWebView();
    auto& p = open();
    // No browser process until the page is wanted.
    EXPECT_EQ (webView, nullptr);
    // Asking for the browser is enough to create the web view, even while the page is hidden.
    EXPECT_FALSE (p.getBrowser().isVisible());
    ASSERT_NE (webView, nullptr);

    // Signed out: the front end still loads once, with no token.
    p.setVisible (true);
    // A component reacts only to a change of visibility, so each further showing needs a hide
    // before it. The second showing finds the same empty token and adds no load.
    p.setVisible (false);
    p.setVisible (true);
    EXPECT_TRUE (p.getBrowser().isVisible());
    // The token travels after the #, in the part of an address that a browser does not send to the
    // server.
    EXPECT_EQ (webView->loaded, juce::StringArray { front + "/auth/callback#auth_token=" });

    // Four showings follow with two different tokens: tok-1 loads on its first showing and not on
    // its second, and tok-2 loads once. Together with the signed-out load that makes three.
    token = "tok-1";
    p.setVisible (false);
    p.setVisible (true);
    p.setVisible (false);
    p.setVisible (true);
    token = "tok-2";
    p.setVisible (false);
    p.setVisible (true);
    EXPECT_EQ (webView->loaded, (juce::StringArray { front + "/auth/callback#auth_token=", front + "/auth/callback#auth_token=tok-1",
                                                    front + "/auth/callback#auth_token=tok-2" }));
    EXPECT_EQ (p.getBrowser().getCurrentPageAddress(), front + "/auth/callback#auth_token=tok-2");

    // The web view's questions reach the page.
    ASSERT_TRUE (webView->pageAboutToLoad);
    EXPECT_TRUE (webView->pageAboutToLoad (front + "/clones"));
    EXPECT_FALSE (webView->pageAboutToLoad (front + "/clones?uuid=nope"));
    EXPECT_EQ (p.getBrowser().getStatusText(), "That clone link is not valid.");
}

// The web view is a native window that X11 keeps over the whole editor
// while it has a window to sit in: it belongs to the page only while the
// page shows, so that the player's other views are not hidden behind it.
TEST_F (CloudPage, TheWebViewIsJoinedToThePageOnlyWhileItShows)
{
    useRecordingWebView();
    juce::Component editor;
    editor.setSize (900, 700);
    auto& p = open();
    editor.addChildComponent (p);
    EXPECT_EQ (webView, nullptr) << "no view before the page is wanted";
    p.getBrowser();
    ASSERT_NE (webView, nullptr);
    EXPECT_EQ (webView->getParentComponent(), nullptr) << "made hidden, so not in the window";

    // The second round shows that a view that was taken out of the page can be joined to it again,
    // with the same bounds.
    for (int round = 0; round < 2; ++round)
    {
        p.setVisible (true);
        EXPECT_EQ (webView->getParentComponent(), &p.getBrowser());
        EXPECT_TRUE (webView->isVisible());
        EXPECT_EQ (webView->getBounds(), juce::Rectangle<int> (0, 0, 900, 640 - qv::CloudBrowseComponent::statusHeight));
        p.setVisible (false);
        EXPECT_EQ (webView->getParentComponent(), nullptr);
    }
}

TEST_F (CloudPage, ACloneLinkDownloadsIntoTheClonesFolderUnderItsCloudName)
{
    signIn();
    ASSERT_FALSE (HasFatalFailure());
    const auto bytes = cloneBytes();
    offer (uuid, "Plexi / 1968 \"Super\"", "a1b2.tg", bytes);
    auto& p = open();

    ASSERT_TRUE (download (uuid));
    // The slash and the two quotation marks each turn into an underscore, as they cannot stand in
    // file names everywhere. The name a1b2.tg from the download address is not used, and the
    // status text and the clone's own metadata keep the unchanged display name.
    const auto first = clones.getChildFile ("Plexi _ 1968 _Super_.tg");
    EXPECT_EQ (p.getBrowser().getLastDownload(), first);
    EXPECT_EQ (p.getBrowser().getStatusText(), "Downloaded Plexi / 1968 \"Super\" into the clone library.");
    ASSERT_TRUE (kvtTG::isValidCloneFile (first));
    {
        juce::MemoryBlock written;
        ASSERT_TRUE (first.loadFileAsData (written));
        juce::Image image;
        juce::MemoryBlock png;
        kvtTG::CloneMetadata meta, original;
        kvtTG::extractCloneEmbeddedFiles (written, image, png, meta);
        kvtTG::extractCloneEmbeddedFiles (bytes, image, png, original);
        EXPECT_EQ (meta["name"], "Plexi / 1968 \"Super\"");
        // What the clone said of itself stays.
        for (const auto& [key, value] : original)
            if (key != "name")
            {
                EXPECT_EQ (meta[key], value) << key;
            }
    }

    // The second download of the same clone keeps the first.
    ASSERT_TRUE (download (uuid));
    // The numbered copy sorts first because the names part at " (2)" against ".tg", and a space
    // comes before a full stop.
    EXPECT_EQ (clonesOnDisk(), (juce::Array<juce::File> { clones.getChildFile ("Plexi _ 1968 _Super_ (2).tg"), first }));
    EXPECT_TRUE (kvtTG::isValidCloneFile (clones.getChildFile ("Plexi _ 1968 _Super_ (2).tg")));

    // One details request per download, with the account's token, on our
    // own API path; the file itself goes without the token.
    int details = 0, files = 0;
    // The log may hold other requests, such as those of the sign-in, so entries are picked by the
    // start of their path; rfind with position 0 matches only there.
    for (const auto& e : service->log())
    {
        const auto path = e.value ("path", "");
        if (path.rfind ("/brimwave/v2/amp_clones/", 0) == 0)
        {
            ++details;
            EXPECT_EQ (path, "/brimwave/v2/amp_clones/" + uuid.toStdString() + "?include_incompatible_versions=true");
            EXPECT_EQ (e.value ("authorization", ""), "Bearer " + controller->getAccessToken());
        }
        if (path.rfind ("/files/", 0) == 0)
        {
            ++files;
            EXPECT_EQ (e.value ("authorization", ""), "");
        }
    }
    EXPECT_EQ (details, 2);
    EXPECT_EQ (files, 2);
}

TEST_F (CloudPage, WhatIsNoCloneOrComesFromElsewhereIsNotKept)
{
    signIn();
    ASSERT_FALSE (HasFatalFailure());
    auto& p = open();

    // Not a clone file.
    juce::MemoryBlock junk;
    // 26 is the length of the text without its terminating zero.
    junk.append ("<html>sign in first</html>", 26);
    offer (uuid, "Junk", "junk.tg", junk);
    ASSERT_TRUE (download (uuid));
    EXPECT_EQ (p.getBrowser().getStatusText(), "The downloaded file is not a clone file; it was not kept.");
    EXPECT_TRUE (clonesOnDisk().isEmpty());

    struct Case
    {
        const char* what;
        std::string address;
        const char* status;
    };
    // The first two rows do carry an address, yet get the same answer as the empty one. The fourth
    // is accepted as an address and fails only when the file is requested; its status is compared
    // by its beginning, since more text may follow.
    const Case cases[] = {
        { "plain http", "http://127.0.0.1:1/files/a.tg", "The cloud gave no download address for that clone." },
        { "a local file", "file:///etc/passwd", "The cloud gave no download address for that clone." },
        { "no address", "", "The cloud gave no download address for that clone." },
        { "a missing file", service->base() + "/files/missing.tg", "The clone could not be downloaded" },
    };
    for (const auto& c : cases)
    {
        // Sent directly, as offer() would replace the empty address with one of its own.
        ASSERT_TRUE (service->control ({ { "amp_clones", { { uuid.toStdString(), { { "binary_url", c.address }, { "display_name", "X" } } } } } }));
        ASSERT_TRUE (download (uuid)) << c.what;
        EXPECT_TRUE (p.getBrowser().getStatusText().startsWith (c.status)) << c.what << ": " << p.getBrowser().getStatusText();
        EXPECT_TRUE (clonesOnDisk().isEmpty()) << c.what;
    }

    // An unknown clone, and a link without a UUID: the latter asks nothing.
    ASSERT_TRUE (download ("00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ (p.getBrowser().getStatusText(), "The cloud did not answer for that clone.");
    // Taken after the unknown but well-formed id, which does reach the service, so that the
    // malformed link can be shown to add no request.
    const auto asked = service->count ("GET", "/brimwave/v2/amp_clones/");
    EXPECT_FALSE (p.getBrowser().pageAboutToLoad (front + "/?uuid=../../oauth2/token"));
    EXPECT_FALSE (p.getBrowser().isDownloading());
    EXPECT_EQ (service->count ("GET", "/brimwave/v2/amp_clones/"), asked);
}

TEST_F (CloudPage, ANewCloneLinkReplacesTheRunningDownload)
{
    signIn();
    ASSERT_FALSE (HasFatalFailure());
    const auto bytes = cloneBytes();
    const juce::String other = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    offer (uuid, "First", "first.tg", bytes);
    offer (other, "Second", "second.tg", bytes);
    auto& p = open();
    // No messages are pumped between the two links, so the second arrives while the first download
    // is still under way. Both clones have the same bytes, and the file name alone tells which one
    // was kept.
    EXPECT_FALSE (p.getBrowser().pageAboutToLoad (front + "/c?uuid=" + uuid));
    // A new window asked for by the page counts as the same click.
    p.getBrowser().newWindowAttemptingToLoad (front + "/c?uuid=" + other);
    ASSERT_TRUE (pump ([&] { return ! p.getBrowser().isDownloading(); }));
    // The condition never holds, so this simply waits 300 ms, giving a late result of the replaced
    // download time to appear in the folder if it were still written.
    pump ([] { return false; }, 300);
    EXPECT_EQ (clonesOnDisk(), juce::Array<juce::File> { clones.getChildFile ("Second.tg") });
}

TEST_F (CloudPage, WithoutAWebViewThePageOffersTheSystemBrowser)
{
    // No host hook is installed in this test, so the page has nobody to make a web view for it.
    auto& p = open();
    p.setVisible (true);
    EXPECT_EQ (p.getBrowser().getWebView(), nullptr);
    EXPECT_EQ (p.getBrowser().getPageLoads(), 0);
    EXPECT_TRUE (p.getBrowser().getOpenButton().isEnabled());
    EXPECT_TRUE (p.getBrowser().getStatusText().contains ("web view is not installed"));

    // A component counts as showing only inside a window on the desktop, which the check of the
    // button needs. Being local, the window is gone before TearDown destroys the page.
    qvtest::TestWindow window (p);
    qvtest::pump (80);
    EXPECT_TRUE (p.getBrowser().getOpenButton().isShowing());
    EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (p), qvtest::screenshotFile ("cloudpage_no_webview")));
}
} // namespace cloudpage_tests
