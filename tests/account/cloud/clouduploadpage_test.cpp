/*
 * Runs the upload dialog, the upload icon in a clone's row and the clone manager in a real window,
 * with the fake service behind them, and checks both what the user sees and what the service
 * received. The fixture signs in, writes a clone file and opens a window on a parent component;
 * dialogs are then found by walking that parent's children. Work moves on only while messages are
 * pumped, so tests act, pump until a condition holds and then look. The last test needs no
 * service: it counts how often the settings files are opened while a clone list is refreshed.
 */
#include "account/cloud/clonefunctions.h"
#include "account/cloud/clonemanager.h"
#include "account/cloud/cloudclient.h"
#include "account/cloud/clouduploadpage.h"
#include "account/logincontroller.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/notificationdialog.h"
#include "presets/sharedfolder.h"
#include "tests/account/accountfolder.h"
#include "tests/account/fakeservice.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace clouduploadpage_test
{
namespace k = orvanta::kestrune::internal;
namespace cc = qv::clonecloud;

class UploadPageTest : public kestrunetest::FakeServiceSuite<UploadPageTest>
{
protected:
    void SetUp() override
    {
        FakeServiceSuite::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE (qvtest::ensureGui());
        qv::installQuorvaneLookAndFeel();
        ASSERT_TRUE (service->control ({ { "clear_log", true }, { "storage_status", 204 } }));
        k::ClientConfig config;
        config.clientId = "qv-client";
        config.productionAccountServiceBase = service->base();
        config.signInResultSiteBase = service->base() + "/signed-in";
        controller = std::make_unique<ProfileLoginController> (config);
        cloud = std::make_unique<cc::CloudClient> (controller->getClient(), service->base());
        std::thread browser;
        controller->signInWithBrowser ([&] (const std::string& address) {
            browser = std::thread ([address] { service->raw (service->raw (address).location); });
            return true;
        });
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return controller->isSignedIn(); }, 20000));
        browser.join();

        parent.setSize (720, 460);
        window = std::make_unique<qvtest::TestWindow> (parent);
        // TemporaryFile only picks an unused name, so the directory has to be made before the
        // clone file can go into it.
        folder.getFile().createDirectory();
        auto file = folder.getFile().getChildFile ("Crunch Stack.tg");
        juce::MemoryBlock bytes (4096, true);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        clone.cName = "Crunch Stack";
        clone.cCompositedPath = file.getFullPathName();
        clone.iDeviceType = 0;
        clone.cType = "Crunch";
    }

    // The order matters: the override and the open dialogs hold plain pointers to the cloud
    // client, so both go first. The pump lets the closing finish, and the client goes before the
    // controller it was made from.
    void TearDown() override
    {
        cc::setProcessCloudClientOverride (nullptr);
        for (auto* d : dialogsOf<jpseudomodaldialog>())
            d->close ({});
        qvtest::pump (30);
        window.reset();
        cloud.reset();
        controller.reset();
    }

    // Walks parent's whole component tree, depth first, and collects each T that is showing and
    // not yet closing, so a dialog on its way out no longer counts even while it still exists. The
    // pointers may go stale once messages are pumped again.
    template <typename T>
    std::vector<T*> dialogsOf()
    {
        std::vector<T*> out;
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c) {
            if (auto* t = dynamic_cast<T*> (&c))
                if (! t->isClosing() && t->isShowing())
                    out.push_back (t);
            for (auto* child : c.getChildren())
                walk (*child);
        };
        walk (parent);
        return out;
    }

    // Reads only dialogs still showing, so a test that waits for a second message has to close the
    // first one.
    juce::StringArray notifications()
    {
        juce::StringArray out;
        for (auto* d : dialogsOf<mindlessMessageDialog>())
            out.add (d->getMessage());
        return out;
    }

    TonegraftUploadModal* open (const kvtTG::cloneCacheContents& c)
    {
        auto* modal = new TonegraftUploadModal (&parent, nullptr, nullptr, c, cloud.get());
        qvtest::pump (60);
        return modal;
    }

    // Saves a picture but compares it with nothing: the check is only that the PNG could be
    // written.
    void shot (const juce::String& name)
    {
        qvtest::pump (80);
        EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (parent), qvtest::screenshotFile (name)));
    }

    kestrunetest::TemporaryAccountHome home;
    std::unique_ptr<ProfileLoginController> controller;
    std::unique_ptr<cc::CloudClient> cloud;
    juce::Component parent;
    std::unique_ptr<qvtest::TestWindow> window;
    juce::TemporaryFile folder { "qv-upload" };
    kvtTG::cloneCacheContents clone;
};
TEST_F (UploadPageTest, TheFormStartsFromTheCloneAndTheCloudsGenres)
{
    auto* modal = open (clone);
    auto& page = modal->getPage();
    // The genres come from the service after the page has opened, so the box fills late.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return page.genre.box->getNumItems() == 2; }, 10000));
    EXPECT_EQ (page.genre.box->getText(), "Blues");
    EXPECT_EQ (page.name.editor.getText(), "Crunch Stack");
    EXPECT_EQ (page.year.editor.getText(), juce::String (juce::Time::getCurrentTime().getYear()));
    EXPECT_TRUE (page.ampType.isVisible());
    EXPECT_FALSE (page.pedalType.isVisible());
    shot ("clone_upload_form");

    struct YearCase
    {
        const char* typed;
        const char* kept;
    };
    // A year is pulled into 1900 to 2100 once it has four digits: 1850 becomes 1900 and 2200
    // becomes 2100. Three digits such as 199 stay, or nobody could type a year to its end.
    for (const auto& c : { YearCase { "1850", "1900" }, YearCase { "2200", "2100" }, YearCase { "199", "199" },
                           YearCase { "1987", "1987" } })
    {
        page.year.editor.setText (c.typed, true);
        qvtest::pump (20);   // a text change is told asynchronously
        EXPECT_EQ (page.year.editor.getText(), c.kept) << c.typed;
    }

    auto* upload = modal->getButtonBar()->getButton (0);
    page.name.editor.setText ({}, true);
    qvtest::pump (20);
    EXPECT_FALSE (upload->isVisible());
    page.name.editor.setText ("C", true);
    qvtest::pump (20);
    EXPECT_TRUE (upload->isVisible());

    // Pedal, then back: the amp type shows again; the pedal choice still goes out.
    page.cloneType.box->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_TRUE (page.pedalType.isVisible());
    page.pedalType.box->setSelectedId (3, juce::sendNotificationSync);
    page.cloneType.box->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (page.ampType.isVisible());
    page.ampType.box->setSelectedId (3, juce::sendNotificationSync);
    // fill() reports both type boxes whatever is visible: the hidden pedal choice, id 3, goes out
    // as fuzz and the amp choice, also id 3, as modelling.
    cc::CloneUploadInfo info;
    page.fill (info);
    EXPECT_EQ (info.cloneType, "AMP_CLONE_TYPE_AMP_CAB");
    EXPECT_EQ (info.stompType, "STOMP_TYPE_FUZZ");
    EXPECT_EQ (info.ampType, "AMP_TYPE_MODELLING");
}

TEST_F (UploadPageTest, StompAndSuperClonesChooseTheirType)
{
    auto stomp = clone;
    stomp.iDeviceType = 2;
    auto& p1 = open (stomp)->getPage();
    qvtest::pump (50);
    EXPECT_EQ (p1.cloneType.box->getText(), "Pedal");
    EXPECT_TRUE (p1.pedalType.isVisible());

    auto super = clone;
    // The type is recognised in this mix of capitals too. The box is then locked, so the user
    // can't pick another type.
    super.cType = "super CLONE";
    auto& p2 = open (super)->getPage();
    qvtest::pump (50);
    EXPECT_EQ (p2.cloneType.box->getText(), "SuperClone");
    EXPECT_FALSE (p2.cloneType.box->isEnabled());
    cc::CloneUploadInfo info;
    p2.fill (info);
    EXPECT_EQ (info.cloneType, "AMP_CLONE_TYPE_SUPERCLONE");
}

TEST_F (UploadPageTest, UploadShowsABusyStateThenTheOutcome)
{
    // The storage request is left without an answer, which holds the busy state still for the
    // checks. The entry serves one request, so the second upload below goes through without
    // another control call.
    ASSERT_TRUE (service->control ({ { "fail", { { "/storage/upload", { "hang" } } } } }));
    auto* modal = open (clone);
    // The record is expected to carry Blues, so the upload waits until the genres are in.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return modal->getPage().genre.box->getNumItems() == 2; }, 10000));
    modal->getPage().description.editor.setText ("Plexi on 7", true);
    modal->startUpload();
    EXPECT_TRUE (modal->isBusy());
    EXPECT_FALSE (modal->getPage().isVisible());
    EXPECT_FALSE (modal->getButtonBar()->getButton (0)->isVisible());
    EXPECT_TRUE (modal->getBusyText().contains ("Crunch Stack"));
    // The transfer has to have reached the service before the cancel; earlier, nothing would be
    // hanging.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return service->count ("POST", "/storage/upload") == 1; }, 10000));
    shot ("clone_upload_busy");

    // Cancel ends the hanging transfer: the worker is free at once again,
    // and no record is made.
    modal->cancelOrClose();
    EXPECT_FALSE (modal->isBusy());
    EXPECT_TRUE (modal->getPage().isVisible());
    bool healthy = false;
    // Queued after the hanging transfer, this check could not be answered in time if the worker
    // were still held by it.
    cloud->checkHealth ([&] (bool ok) { healthy = ok; });
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return healthy; }, 10000));
    EXPECT_EQ (service->count ("POST", "/brimwave/v2/amp_clones"), 0);

    // Again, through to the end.
    modal->startUpload();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return notifications().size() == 1; }, 20000));
    EXPECT_EQ (notifications()[0], "Clone Uploaded Succesfully");
    EXPECT_TRUE (dialogsOf<TonegraftUploadModal>().empty());
    const auto state = k::parseJson (service->raw (service->base() + "/_cloud").body);
    // Two uploads were started and one record exists, so the cancelled one left none behind.
    ASSERT_EQ (state["clones"].size(), 1u);
    const auto& record = state["clones"][0];
    EXPECT_EQ (record.value ("display_name", ""), "Crunch Stack");
    EXPECT_EQ (record.value ("genre", ""), "Blues");
    EXPECT_EQ (record.value ("description", ""), "Plexi on 7");
    EXPECT_EQ (record["created_by"].value ("name", ""), "Test Player");
    EXPECT_EQ (record["created_by"].value ("id", ""), "artist-7");
}

TEST_F (UploadPageTest, ARefusedRecordAndAMissingFileAreFailures)
{
    ASSERT_TRUE (service->control ({ { "fail", { { "/brimwave/v2/amp_clones", { "422" } } } } }));
    open (clone)->startUpload();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return notifications().size() == 1; }, 20000));
    EXPECT_EQ (notifications()[0], "Clone Upload Failed: Reason; Failure during upload of Clone File");
    // notifications() must be empty again, or the wait below would be satisfied by this first
    // message.
    for (auto* d : dialogsOf<mindlessMessageDialog>())
        d->closeWithDone();
    qvtest::pump (30);

    auto gone = clone;
    gone.cCompositedPath = folder.getFile().getChildFile ("gone.tg").getFullPathName();
    open (gone)->startUpload();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return notifications().size() == 1; }, 5000));
    EXPECT_EQ (notifications()[0], "Clone Upload Failed: Reason; couldn't find file to upload");
}

TEST_F (UploadPageTest, TheUploadIconNeedsAServiceAndAPlainFile)
{
    CloneFunctionsColumn off (&parent, nullptr, nullptr, clone);
    EXPECT_FALSE (off.getUploadButton().isVisible());
    // Has to be set before the next column is made, because the icon's visibility is already
    // settled when the constructor returns.
    cc::setProcessCloudClientOverride (cloud.get());
    CloneFunctionsColumn on (&parent, nullptr, nullptr, clone);
    EXPECT_TRUE (on.getUploadButton().isVisible());
    EXPECT_EQ (on.getUploadButton().getTooltip(), "Upload this Clone to Brimwave Cloud");
    auto packed = clone;
    // Path and read-only flag change together, so this doesn't show which of the two hides the
    // icon.
    packed.cCompositedPath = "Pack.sa@Packed Chime.tg";
    packed.bIsReadOnly = true;
    on.setClone (packed);
    EXPECT_FALSE (on.getUploadButton().isVisible());

    // A click checks the cloud and the artist, then opens the page.
    on.setClone (clone);
    on.setBounds (0, 0, 120, 20);
    // triggerClick posts the click instead of running it, so nothing happens until messages are
    // pumped.
    on.getUploadButton().triggerClick();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return dialogsOf<TonegraftUploadModal>().size() == 1; }, 10000));

    // Unreachable cloud: told so, no page.
    for (auto* d : dialogsOf<jpseudomodaldialog>())
        d->close ({});
    qvtest::pump (30);
    ASSERT_TRUE (service->control ({ { "fail", { { "/brimwave/v2/health", { "503" } } } } }));
    on.getUploadButton().triggerClick();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return notifications().size() == 1; }, 10000));
    EXPECT_TRUE (notifications()[0].startsWith ("Couldn't reach Brimwave Cloud server"));
    EXPECT_TRUE (dialogsOf<TonegraftUploadModal>().empty());
}

// The clone manager may close while the upload's two checks are out: at
// either stage their answers are dropped, and no page opens to listen to the
// closed manager. Left open, the manager is the page's listener.
TEST_F (UploadPageTest, ClosingTheManagerMidUploadDropsTheAnswers)
{
    cc::setProcessCloudClientOverride (cloud.get());
    // Pumps with the answers handed on at once rather than at the
    // controller's next tick.
    const auto pumpUntil = [&] (const std::function<bool()>& done) {
        return qvtest::pumpUntil ([&] {
            controller->tick();
            return done();
        }, 10000);
    };
    // Requests are answered in the order they were queued: once a check
    // queued now has come back, every answer before it was delivered.
    const auto settle = [&] {
        // One round isn't enough. The first check comes back after the health answer already
        // queued, but that answer may make the column ask for the artist, and that request lines
        // up behind the first check. The second round comes back after it.
        for (int round = 0; round < 2; ++round)
        {
            bool back = false;
            cloud->checkHealth ([&] (bool) { back = true; });
            ASSERT_TRUE (pumpUntil ([&] { return back; }));
        }
    };
    enum class Close { never, beforeTheFirstAnswer, betweenTheAnswers };
    struct Case { const char* what; Close when; const char* slowPath; int artistRequests; };
    // Closing before the first answer means the artist is never asked for, hence 0; closing
    // between the answers means the one request has gone out and its answer goes nowhere.
    const Case cases[] = {
        { "left open", Close::never, nullptr, 1 },
        { "closed before the first answer", Close::beforeTheFirstAnswer, "/brimwave/v2/health", 0 },
        { "closed between the answers", Close::betweenTheAnswers, "/brimwave/v2/artists/me", 1 },
    };
    for (const auto& c : cases)
    {
        k::Json control { { "clear_log", true } };
        // Only the answer that should still be out at closing time is held back, which leaves room
        // to close the manager first.
        if (c.slowPath != nullptr)
            control["fail"] = { { c.slowPath, { "delay:0.5" } } };
        ASSERT_TRUE (service->control (control));
        // Turns null when the manager is deleted, which is how the wait below learns that it has
        // really gone.
        juce::Component::SafePointer<Q5TonegraftPresetManager> manager (
            new Q5TonegraftPresetManager (&parent, nullptr, nullptr, nullptr));
        auto column = std::make_unique<CloneFunctionsColumn> (&parent, manager.getComponent(), nullptr, clone);
        column->getUploadButton().triggerClick();
        // An artist request at the service proves that the health answer has been handled, so
        // closing now falls between the two. For the other cases it is enough that the health
        // request has arrived.
        const char* lastAsked = c.when == Close::betweenTheAnswers ? "/brimwave/v2/artists/me" : "/brimwave/v2/health";
        ASSERT_TRUE (pumpUntil ([&] { return service->count ("GET", lastAsked) == 1; })) << c.what;
        if (c.when != Close::never)
        {
            // As the manager goes: its rows' columns go with it.
            manager->closeWithDone();
            column.reset();
            // Waits for the deletion itself and not just the closing, so that late answers meet a
            // manager that no longer exists.
            ASSERT_TRUE (qvtest::pumpUntil ([&] { return manager == nullptr; }, 3000)) << c.what;
        }
        settle();
        // One health request from the click and two from settle().
        EXPECT_EQ (service->count ("GET", "/brimwave/v2/health"), 3) << c.what;
        EXPECT_EQ (service->count ("GET", "/brimwave/v2/artists/me"), c.artistRequests) << c.what;
        EXPECT_TRUE (notifications().isEmpty()) << c.what;
        const auto pages = dialogsOf<TonegraftUploadModal>();
        if (c.when == Close::never)
        {
            ASSERT_EQ (pages.size(), 1u) << c.what;
            EXPECT_EQ (pages[0]->getListener(), manager.getComponent()) << c.what;
            // The page goes before the manager, because it tells its listener when it closes.
            pages[0]->cancelOrClose();
            manager->closeWithDone();
        }
        else
        {
            EXPECT_TRUE (pages.empty()) << c.what;
            for (auto* page : pages)
                page->cancelOrClose();   // a page that opened tells its listener
        }
        // Does nothing where the column went with the manager. In the open case it frees the
        // column before the pump lets the manager's closing finish.
        column.reset();
        qvtest::pump (30);
    }
}

// Opens of the service's four settings files in one folder, as the kernel
// tells them.
class SettingFileOpens
{
public:
    // Watches the folder, not the files, so that a file replaced or made later is seen too.
    // Non-blocking mode is what lets take() stop when the queue is empty. Opens made before
    // construction aren't counted.
    explicit SettingFileOpens (const juce::File& folder)
    {
        fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0)
            ::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_OPEN);
        for (const char* key : { AccountServiceSettings::accountAddressSetting, AccountServiceSettings::clientIdSetting,
                                 AccountServiceSettings::cloudAddressSetting, AccountServiceSettings::signInResultSetting })
            names.add (productPrefix + "_" + key + ".txt");
    }
    ~SettingFileOpens()
    {
        if (fd >= 0)
            ::close (fd);
    }
    bool isWatching() const { return fd >= 0; }

    // The opens since the last call.
    int take()
    {
        int n = 0;
        alignas (inotify_event) char buffer[8192];
        for (;;)
        {
            const auto got = ::read (fd, buffer, sizeof (buffer));
            // With nothing queued read() gives -1 in non-blocking mode, and that ends the loop
            // with the total so far.
            if (got <= 0)
                return n;
            for (ssize_t at = 0; at < got;)
            {
                const auto* e = reinterpret_cast<const inotify_event*> (buffer + at);
                // Counts opens of the four settings files alone, by whatever process. Events about
                // the folder itself have len 0 and no name to read.
                if (e->len > 0 && names.contains (juce::String (e->name)))
                    ++n;
                // Records vary in size: len is the room taken by the name, padding included, so
                // the next one starts after header plus len.
                at += (ssize_t) (sizeof (inotify_event) + e->len);
            }
        }
    }

private:
    int fd = -1;
    juce::StringArray names;
};

// Every cell of the clone list asks whether a cloud service is configured.
// The settings that name it are read once, not per cell, and their changes
// are still followed: this process's writes at once, another program's
// edits within the stamp check's interval.
TEST (CloneListCells, ReadTheServiceSettingsOnceAndFollowTheirChanges)
{
    ASSERT_TRUE (qvtest::ensureGui());
    kestrunetest::TemporaryAccountHome home;
    const juce::TemporaryFile shared ("qv-shared");
    ASSERT_TRUE (shared.getFile().createDirectory());
    const auto previous = sharedFolderPath;
    sharedFolderPath = shared.getFile().getFullPathName();
    // There, but naming no service: an address that is not https.
    writeSharedSetting (AccountServiceSettings::clientIdSetting, "qv-client");
    writeSharedSetting (AccountServiceSettings::accountAddressSetting, "http://127.0.0.1:1");
    SettingFileOpens opens (shared.getFile());
    ASSERT_TRUE (opens.isWatching());

    // Makes 40 * 25 = 1000 cell refreshes; a single file open in each would give 1000 against the
    // limit of 2.
    constexpr int rows = 40, passes = 25;
    std::vector<kvtTG::cloneCacheContents> clones (rows);
    for (int i = 0; i < rows; ++i)
    {
        clones[(size_t) i].cName = "Clone " + juce::String (i);
        clones[(size_t) i].cCompositedPath = shared.getFile().getChildFile ("clone" + juce::String (i) + ".tg").getFullPathName();
    }
    ClonesTableListBoxModel model (nullptr, nullptr, nullptr, true, true, true);
    model.setClonesForTesting (clones);
    std::vector<juce::Component*> cells (rows, nullptr);
    // Hands each cell's component back to the model, which may reuse it or return another, so the
    // result has to be stored again.
    const auto refreshAll = [&] {
        for (int row = 0; row < rows; ++row)
            cells[(size_t) row] = model.refreshComponentForCell (row, ClonesTableListBoxModel::actionsColumn, false,
                                                                 cells[(size_t) row]);
    };
    // Row 0 speaks for the whole list. The pointer is looked up at each call, as a refresh may
    // have replaced it.
    const auto uploadShown = [&] { return dynamic_cast<CloneFunctionsColumn*> (cells[0])->getUploadButton().isVisible(); };
    for (int pass = 0; pass < passes; ++pass)
        refreshAll();
    const int opensForAllCells = opens.take();
    EXPECT_LE (opensForAllCells, 2) << "over " << rows * passes << " cell refreshes";
    EXPECT_FALSE (uploadShown());

    // This process's own writes count at once.
    writeSharedSetting (AccountServiceSettings::accountAddressSetting, "https://127.0.0.1:1");
    // No pause between write and question: a change by this process counts without waiting for the
    // stamp check.
    EXPECT_TRUE (ProfileLoginController::isServiceConfigured());
    writeSharedSetting (AccountServiceSettings::accountAddressSetting, "http://127.0.0.1:1");
    EXPECT_FALSE (ProfileLoginController::isServiceConfigured());
    refreshAll();
    EXPECT_FALSE (uploadShown());

    // Another program names the service (and its cloud); the list follows.
    for (const char* key : { AccountServiceSettings::accountAddressSetting, AccountServiceSettings::cloudAddressSetting })
        ASSERT_TRUE (qv::sharedSettingFile (key).replaceWithText ("https://127.0.0.1:1"));
    // The files were written directly, past writeSharedSetting, so the change is noticed only by
    // the stamp check. Sleeping 100 ms beyond its interval makes the next refresh due for one.
    juce::Thread::sleep ((int) AccountServiceSettings::stampCheckInterval.count() + 100);
    refreshAll();
    EXPECT_TRUE (uploadShown());
    // Covers everything since the first take(), and opens by this test's own writes count as well.
    EXPECT_LE (opens.take(), 12);

    // A list box would own these components; without one, the test has to delete them.
    for (auto* cell : cells)
        delete cell;
    ProfileLoginController::releaseIfUnused();
    sharedFolderPath = previous;
}
} // namespace clouduploadpage_test
