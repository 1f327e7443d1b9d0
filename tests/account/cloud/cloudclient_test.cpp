/*
 * Drives CloudClient against the suite's fake service and then asks that service what it received.
 * Each test starts signed in, with a small clone file on disk. Answers arrive on the test's own
 * thread while the login controller is ticked, so a test starts a call, pumps until its callback
 * has run and then checks the result. An upload reports a stage number that tells how far it got;
 * the service's log and its /_cloud state show what was sent on the way.
 */
#include "account/cloud/cloudclient.h"
#include "account/logincontroller.h"
#include "tests/account/accountfolder.h"
#include "tests/account/fakeservice.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <thread>
#include <unistd.h>

namespace cloudclient_test
{
namespace k = orvanta::kestrune::internal;
namespace cc = qv::clonecloud;
using kestrunetest::FakeService;

// Ticks before it asks done(), so the condition sees what that very tick delivered. Returns false
// once waitMs has run out.
bool pumpUntil (ProfileLoginController& c, const std::function<bool()>& done, int waitMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);
    while (std::chrono::steady_clock::now() < end)
    {
        c.tick();
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}

struct Cloud : kestrunetest::FakeServiceSuite<Cloud>
{
    kestrunetest::TemporaryAccountHome home;
    std::unique_ptr<ProfileLoginController> controller;
    // Made from the controller's client, so it is declared after the controller and destroyed
    // before it.
    std::unique_ptr<cc::CloudClient> cloud;
    juce::TemporaryFile cloneFile { ".tg" };

    void SetUp() override
    {
        FakeServiceSuite::SetUp();
        if (HasFatalFailure())
            return;
        // The service is shared beyond one test object: the browser thread's lambda uses it
        // without capturing this. Settings that tests change, such as target_status and
        // storage_url, are therefore put back here.
        ASSERT_TRUE (service->control ({ { "clear_log", true }, { "target_status", 201 }, { "storage_status", 204 },
                                         { "storage_url", nullptr }, { "target_fields", { { "policy", "p-1" }, { "signature", "s-1" } } } }));
        k::ClientConfig config;
        config.clientId = "qv-client";
        config.productionAccountServiceBase = service->base();
        config.signInResultSiteBase = service->base() + "/signed-in";
        controller = std::make_unique<ProfileLoginController> (config);
        cloud = std::make_unique<cc::CloudClient> (controller->getClient(), service->base() + "/");
        std::thread browser;
        // The callback returns at once and leaves the fetching to a thread, because this thread
        // must go on ticking the controller. The first fetch yields a redirect's location, which
        // the second one follows.
        controller->signInWithBrowser ([&] (const std::string& address) {
            browser = std::thread ([address] { service->raw (service->raw (address).location); });
            return true;
        });
        // Being signed in is not enough to go on: two token requests must also have reached the
        // service, so neither turns up later among the requests a test looks at.
        ASSERT_TRUE (pumpUntil (*controller, [&] { return controller->isSignedIn() && service->count ("POST", "/oauth2/token") >= 2; }));
        browser.join();
        juce::MemoryBlock bytes;
        juce::Random r (7);
        // Appends one byte of i, the lowest on a little-endian machine, so the content counts 0 to
        // 255 over and over and ends on 183 (2999 = 11 * 256 + 183).
        for (int i = 0; i < 3000; ++i)
            bytes.append (&i, 1);
        ASSERT_TRUE (cloneFile.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
    }

    cc::CloneUploadInfo info (const std::string& description = {}) const
    {
        cc::CloneUploadInfo i;
        i.displayName = "Crunch Stack";
        i.artistName = "Test Player";
        i.artistId = "artist-7";
        i.genre = "Blues";
        i.description = description;
        i.year = "1999";
        i.cloneType = "AMP_CLONE_TYPE_AMP_CAB";
        i.ampType = "AMP_TYPE_TUBE";
        i.stompType = "STOMP_TYPE_OVERDRIVE";
        return i;
    }

    // 99 is no stage that the tests expect, so it marks an answer that hasn't come; after a
    // timeout it is returned as it stands and fails the caller's check. The handle from
    // uploadClone is dropped here, and the upload still runs to its end.
    cc::CloneUploadResult upload (const cc::CloneUploadInfo& i, const std::string& path)
    {
        cc::CloneUploadResult got;
        got.stage = 99;
        cloud->uploadClone (i, path, [&] (const cc::CloneUploadResult& r) { got = r; });
        EXPECT_TRUE (pumpUntil (*controller, [&] { return got.stage != 99; }, 40000));
        return got;
    }

    k::Json cloudState() const { return k::parseJson (service->raw (service->base() + "/_cloud").body); }
};
TEST_F (Cloud, HealthGenresAndTheArtistComeBackOnTheDispatchingThread)
{
    int answers = 0;
    bool healthy = false;
    std::vector<std::string> genres;
    cc::ArtistProfile artist;
    const auto caller = std::this_thread::get_id();
    bool sameThread = true;
    cloud->checkHealth ([&] (bool ok) { healthy = ok; ++answers; sameThread &= std::this_thread::get_id() == caller; });
    cloud->getGenres ([&] (std::vector<std::string> g) { genres = std::move (g); ++answers; });
    cloud->getArtistMe ([&] (cc::ArtistProfile a) { artist = std::move (a); ++answers; });
    EXPECT_EQ (answers, 0);   // nothing blocks the caller
    ASSERT_TRUE (pumpUntil (*controller, [&] { return answers == 3; }));
    EXPECT_TRUE (sameThread);
    EXPECT_TRUE (healthy);
    EXPECT_EQ (genres, (std::vector<std::string> { "Blues", "None" }));
    EXPECT_EQ (artist.displayName, "Test Player");
    EXPECT_EQ (artist.id, "artist-7");
    // The health check carries no token; the others the signed-in one.
    for (const auto& e : service->log())
    {
        const auto path = e.value ("path", "");
        if (path == "/brimwave/v2/health")
        {
            EXPECT_EQ (e.value ("authorization", ""), "");
        }
        if (path == "/brimwave/v3/genres" || path == "/brimwave/v2/artists/me")
        {
            EXPECT_EQ (e.value ("authorization", ""), "Bearer " + controller->getAccessToken());
        }
    }
}

TEST_F (Cloud, ShapesOfTheAnswersThatAreRead)
{
    // A guitar entry that is an object, a missing outer genres key and text that is not JSON each
    // give an empty list and no exception.
    EXPECT_TRUE (cc::parseGenres (R"({"genres": {"guitar": {"name": "Blues"}}})").empty());
    EXPECT_TRUE (cc::parseGenres (R"({"guitar": [{"name": "Blues"}]})").empty());
    EXPECT_TRUE (cc::parseGenres ("not json").empty());
    // Without an id the artist's name is dropped too. A numeric id is taken as text, so 12 becomes
    // "12".
    EXPECT_EQ (cc::parseArtist (R"({"artist": {"display_name": "A"}})").displayName, "");
    EXPECT_EQ (cc::parseArtist (R"({"artist": {"display_name": "A", "id": 12}})").id, "12");
    cc::UploadTarget t;
    EXPECT_FALSE (cc::parseUploadTarget (R"({"target": {"key": "k", "url": "u"}})", t));
    ASSERT_TRUE (cc::parseUploadTarget (R"({"target": {"key": "k", "url": "u", "file_field": "f", "fields": {"z": "1", "a": "2"}}})", t));
    // The pairs keep the order of the answer, z before a, and are not sorted by name.
    EXPECT_EQ (t.fields, (std::vector<std::pair<std::string, std::string>> { { "z", "1" }, { "a", "2" } }));
    // t still holds the two fields of the parse before; they must be cleared, not carried over.
    EXPECT_TRUE (cc::parseUploadTarget (R"({"target": {"key": "k", "url": "u", "file_field": "f"}})", t));
    EXPECT_TRUE (t.fields.empty());

    ASSERT_TRUE (service->control ({ { "genres", { { "genres", { { "guitar", "Blues" } } } } } }));
    bool answered = false;
    std::vector<std::string> genres { "x" };
    cloud->getGenres ([&] (std::vector<std::string> g) { genres = std::move (g); answered = true; });
    ASSERT_TRUE (pumpUntil (*controller, [&] { return answered; }));
    EXPECT_TRUE (genres.empty());
}

TEST_F (Cloud, UploadSendsTheTargetRequestTheFormAndTheRecord)
{
    const auto path = cloneFile.getFile().getFullPathName().toStdString();
    const auto r = upload (info(), path);
    EXPECT_EQ (r.stage, 4) << r.problem;
    EXPECT_EQ (r.filePath, path);
    EXPECT_EQ (r.info.uploadKey.rfind ("uploads/", 0), 0u);

    const auto md5 = juce::MD5 (cloneFile.getFile()).toHexString().toStdString();
    std::string targetBody, recordBody;
    for (const auto& e : service->log())
    {
        if (e.value ("path", "") == "/v1/file_upload_targets")
            targetBody = e.value ("body", "");
        if (e.value ("path", "") == "/brimwave/v2/amp_clones")
            recordBody = e.value ("body", "");
    }
    const auto target = k::parseJson (targetBody);
    EXPECT_EQ (target.value ("file_name", ""), cloneFile.getFile().getFileName().toStdString());
    EXPECT_EQ (target.value ("hash_md5", ""), md5);
    EXPECT_EQ (target.value ("file_size", 0), 3000);
    EXPECT_LT (targetBody.find ("file_name"), targetBody.find ("hash_md5"));

    const auto state = cloudState();
    ASSERT_EQ (state["stored"].size(), 1u);
    const auto& stored = state["stored"][0];
    EXPECT_EQ (stored["fields"].dump(), R"([["policy","p-1"],["signature","s-1"]])");
    ASSERT_EQ (stored["files"].size(), 1u);
    EXPECT_EQ (stored["files"][0].value ("name", ""), "file");
    EXPECT_EQ (stored["files"][0].value ("type", ""), "application/octet-stream");
    EXPECT_EQ (stored["files"][0].value ("md5", ""), md5);
    // With "x" as the default, a missing key fails here: the service has to have recorded both
    // headers as empty, so the account's token does not go to storage.
    EXPECT_EQ (stored.value ("authorization", "x"), "");
    EXPECT_EQ (stored.value ("expect", "x"), "");

    ASSERT_EQ (state["clones"].size(), 1u);
    const auto& record = state["clones"][0];
    EXPECT_EQ (record.value ("binary_file_upload_key", ""), r.info.uploadKey);
    EXPECT_EQ (record.value ("created_with", ""), "Tonegraft Desktop");
    EXPECT_EQ (record.value ("release_type", ""), "RELEASE_TYPE_PUBLIC");
    EXPECT_EQ (record["created_by"].dump(), R"({"id":"artist-7","name":"Test Player"})");
    EXPECT_FALSE (record.contains ("description"));
    std::vector<size_t> at;
    for (const char* name : { "amp_type", "display_name", "binary_file_upload_key", "created_by", "created_with", "clone_type",
                              "stomp_type", "release_type", "genre", "year" })
        at.push_back (recordBody.find (std::string ("\"") + name + "\""));
    EXPECT_TRUE (std::is_sorted (at.begin(), at.end())) << recordBody;

    // A description stands between the release type and the genre.
    const auto withText = cc::cloneRecordBody (info ("Tight low end"));
    EXPECT_LT (withText.find ("\"release_type\""), withText.find ("\"description\""));
    EXPECT_LT (withText.find ("\"description\""), withText.find ("\"genre\""));
}

TEST_F (Cloud, EachFailureEndsAtItsStage)
{
    // Each row changes one setting and names the stage where the upload should end: 1 for the
    // target request, 2 for storage, 3 for the record, 4 for a finished upload.
    struct Case
    {
        const char* what;
        k::Json control;
        int stage;
    };
    const std::string http = "http://127.0.0.1:" + std::to_string (service->getPort()) + "/storage/upload";
    // Status 300 is judged differently per step: a target request answered with it still yields a
    // target and the upload goes on to 4, while storage answering 300 ends it at 2.
    const std::vector<Case> cases {
        { "target 503", { { "fail", { { "/v1/file_upload_targets", { "503" } } } } }, 1 },
        { "target cut off", { { "fail", { { "/v1/file_upload_targets", { "drop" } } } } }, 1 },
        { "target 300 still has a target", { { "target_status", 300 } }, 4 },
        { "storage 300", { { "storage_status", 300 } }, 2 },
        { "storage 503", { { "fail", { { "/storage/upload", { "503" } } } } }, 2 },
        { "storage over plain http", { { "storage_url", http } }, 2 },
        { "record refused with 422", { { "fail", { { "/brimwave/v2/amp_clones", { "422" } } } } }, 3 },
        { "record 500", { { "fail", { { "/brimwave/v2/amp_clones", { "plain500" } } } } }, 3 },
    };
    const auto path = cloneFile.getFile().getFullPathName().toStdString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Puts back what a row may have changed. Planned failures aren't listed, since each is
        // used up by the request that meets it: the third row reaches 4 after two rows that failed
        // the same path.
        ASSERT_TRUE (service->control ({ { "target_status", 201 }, { "storage_status", 204 }, { "storage_url", nullptr } }));
        ASSERT_TRUE (service->control (c.control));
        EXPECT_EQ (upload (info(), path).stage, c.stage);
    }
}

TEST_F (Cloud, NoFileATooLargeFileAndACancelSendNothingFurther)
{
    ASSERT_TRUE (service->control ({ { "clear_log", true } }));
    // -1 stands for no usable file: an absolute path to nothing and a relative path end alike.
    EXPECT_EQ (upload (info(), "/nowhere/clone.tg").stage, -1);
    EXPECT_EQ (upload (info(), "relative.tg").stage, -1);

    juce::TemporaryFile big (".tg");
    ASSERT_TRUE (big.getFile().create());
    // Grows the file to one byte over the limit without writing its content.
    ASSERT_EQ (::truncate (big.getFile().getFullPathName().toRawUTF8(), cc::maxCloneFileBytes + 1), 0);
    const auto r = upload (info(), big.getFile().getFullPathName().toStdString());
    EXPECT_EQ (r.stage, 1);
    EXPECT_NE (r.problem.find ("64 MiB"), std::string::npos);
    EXPECT_EQ (service->count ("POST", "/v1/file_upload_targets"), 0);

    bool called = false;
    auto handle = cloud->uploadClone (info(), cloneFile.getFile().getFullPathName().toStdString(),
                                      [&] (const cc::CloneUploadResult&) { called = true; });
    handle->cancel();
    // The condition never holds, so this simply ticks for 1.5 seconds to give a late answer its
    // chance; the false result is expected and ignored.
    pumpUntil (*controller, [] { return false; }, 1500);
    EXPECT_FALSE (called);
    // Only the record is ruled out: a target request may already have gone out before the cancel.
    EXPECT_EQ (service->count ("POST", "/brimwave/v2/amp_clones"), 0);
}
} // namespace cloudclient_test
