#include "account/loginflow.h"
#include "account/sessionstore.h"
#include "account/userdetails.h"
#include "tests/account/accountfolder.h"
#include "tests/account/fakeservice.h"

#include <gtest/gtest.h>

#include <thread>

namespace loginflow_test
{
namespace k = orvanta::kestrune::internal;
using orvanta::kestrune::Response;

bool pumpUntil (k::AccountClient& client, const std::function<bool()>& done, int waitMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);
    while (std::chrono::steady_clock::now() < end)
    {
        client.dispatchCompletions();
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}

bool onlyFrom (const std::string& text, const std::string& allowed)
{
    return text.find_first_not_of (allowed) == std::string::npos;
}

struct Flows : kestrunetest::FakeServiceSuite<Flows>
{
    kestrunetest::TemporaryAccountHome home;
    k::ClientConfig config;
    void SetUp() override
    {
        FakeServiceSuite::SetUp();
        if (HasFatalFailure())
            return;
        config.clientId = "qv-client";
        config.productionAccountServiceBase = service->base();
        config.signInResultSiteBase = service->base() + "/signed-in";
        ASSERT_TRUE (service->control ({ { "auth_error", nullptr }, { "clear_log", true } }));
    }
};
TEST_F (Flows, BrowserSignInWithAScriptedBrowser)
{
    k::AccountClient client (config);
    k::LoginFlow flow (client.getConfig(), client);
    std::string browserSaw;
    std::thread browser;
    Response result;
    bool done = false;
    flow.startBrowserLogin ([&] (const Response& r) { result = r; done = true; }, [&] (const std::string& address) {
        // Follows the service's redirect to the loopback listener, as a
        // browser would.
        browser = std::thread ([&, address] {
            const auto back = service->raw (service->raw (address).location);
            browserSaw = std::to_string (back.status) + " " + back.location;
        });
        return true;
    });
    EXPECT_EQ (flow.getState().size(), 8u);
    EXPECT_EQ (flow.getNonce().size(), 12u);
    EXPECT_EQ (flow.getCodeVerifier().size(), 43u);
    EXPECT_TRUE (onlyFrom (flow.getState() + flow.getNonce(), k::LoginFlow::a62));
    const std::string urlSafe = std::string (k::LoginFlow::a62) + "-_";
    EXPECT_TRUE (onlyFrom (flow.getCodeVerifier() + k::LoginFlow::codeChallenge (flow.getCodeVerifier()), urlSafe));
    const auto& address = flow.authorisationAddress();
    EXPECT_NE (address.find ("&scope=openid%20offline%20products%3Awrite&"), std::string::npos);
    EXPECT_NE (address.find ("&redirect_uri=http%3A%2F%2Flocalhost%3A" + std::to_string (client.loopbackPort()) + "%2Fauthorise&"),
               std::string::npos);
    EXPECT_NE (address.find ("&code_challenge=" + k::LoginFlow::codeChallenge (flow.getCodeVerifier()) + "&code_challenge_method=S256"),
               std::string::npos);

    ASSERT_TRUE (pumpUntil (client, [&] { return done; }));
    browser.join();
    EXPECT_TRUE (result.isSuccess()) << result.errorMessage;
    EXPECT_EQ (browserSaw, "303 " + config.signInResultSiteBase + "?result=granted&client_id=qv-client");

    // The profile, kept in the store.
    Response info;
    done = false;
    client.getUserInfo ([&] (const Response& r) { info = r; done = true; });
    ASSERT_TRUE (pumpUntil (client, [&] { return done; }));
    const auto details = k::UserDetails::fromJson (info.body);
    ASSERT_NE (details, nullptr) << info.errorMessage;
    EXPECT_EQ (details->subject, "user-42");
    EXPECT_EQ (details->email, "user-42@example.test");
    ASSERT_TRUE (k::saveUserDetails (config.clientId, *details));
    const auto loaded = k::loadUserDetails (config.clientId);
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->email, details->email);
}

TEST_F (Flows, ABrowserThatCannotBeOpenedIsReported)
{
    k::AccountClient client (config);
    k::LoginFlow flow (client.getConfig(), client);
    Response result;
    flow.startBrowserLogin ([&] (const Response& r) { result = r; }, [] (const std::string&) { return false; });
    EXPECT_EQ (result.errorMessage, k::errorNoBrowser);
    flow.cancelBrowserLogin();
    EXPECT_EQ (client.loopbackPort(), -1);
}

TEST_F (Flows, DeviceSignInPollsUntilApproved)
{
    k::AccountClient client (config);
    k::LoginFlow flow (client.getConfig(), client);
    Response code;
    bool gotCode = false;
    flow.startDeviceLogin ([&] (const Response& r) { code = r; gotCode = true; });
    ASSERT_TRUE (pumpUntil (client, [&] { return gotCode; }));
    EXPECT_EQ (code.body, "WDJB-MJHT");
    EXPECT_EQ (flow.getInterval(), 1);
    EXPECT_EQ (flow.getVerificationUri(), service->base() + "/device");

    Response result;
    bool done = false;
    flow.scheduleDeviceTokenPoll ([&] (const Response& r) { result = r; done = true; });
    // The user approves after the first poll said "pending".
    ASSERT_TRUE (pumpUntil (client, [&] { return service->count ("POST", "/oauth2/device_token") >= 1; }));
    ASSERT_TRUE (service->control ({ { "approve_devices", true } }));
    ASSERT_TRUE (pumpUntil (client, [&] { return done; }));
    EXPECT_TRUE (result.isSuccess()) << result.errorMessage;
    EXPECT_FALSE (k::readSessionItem (config.clientId, "TOKEN").empty());
}

TEST_F (Flows, DeviceAnswersThatEndOrSlowThePolling)
{
    k::AccountClient client (config);
    k::LoginFlow flow (client.getConfig(), client);
    flow.onDeviceCode (Response::local (200, {}, R"({"device_code":"d1","user_code":"U","interval":0})"), {});
    EXPECT_EQ (flow.getInterval(), 5);
    flow.onDeviceCode (Response::local (200, {}, R"({"device_code":"d1","user_code":"U","interval":7})"), {});
    EXPECT_EQ (flow.getInterval(), 7);

    Response r;
    flow.onDeviceToken (Response::local (400, R"({"error":"access_denied"})"), [&] (const Response& x) { r = x; }, "d1");
    EXPECT_EQ (r.errorMessage, "access_denied");
    EXPECT_EQ (r.statusCode, 400);
    flow.onDeviceToken (Response::local (400, R"({"error":"authorization_pending"})"), [&] (const Response& x) { r = x; }, "old");
    EXPECT_EQ (r.errorMessage, "Cancelled");
    EXPECT_EQ (r.statusCode, 0);
    flow.onDeviceToken (Response::local (0, "Connection error: 1b23ab2e0eea"), [&] (const Response& x) { r = x; }, "d1");
    EXPECT_EQ (r.errorMessage, "Connection error: 1b23ab2e0eea");

    bool called = false;
    flow.onDeviceToken (Response::local (400, R"({"error":"slow_down"})"), [&] (const Response&) { called = true; }, "d1");
    flow.onDeviceToken (Response::local (400, R"({"error":"slow_down"})"), [&] (const Response&) { called = true; }, "d1");
    EXPECT_EQ (flow.getInterval(), 17);
    EXPECT_FALSE (called);   // polls scheduled, nothing reported yet
}

TEST (UserDetailsRecord, JsonFormAndPictureExtensions)
{
    k::UserDetails d;
    d.subject = "s";
    d.pictureUpdatedAt = 1600000000LL * k::ticksPerSecond;
    d.updatedAt = 15999999;
    const auto text = k::UserDetails::toJson (d);
    EXPECT_EQ (text.rfind ("{\n    \"cached_picture_last_update_date\"", 0), 0u);
    EXPECT_NE (text.find ("\"picture_updated_at\": 1600000000"), std::string::npos);
    EXPECT_NE (text.find ("\"updated_at\": 1\n"), std::string::npos);
    const auto back = k::UserDetails::fromJson (text);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->pictureUpdatedAt, d.pictureUpdatedAt);
    EXPECT_EQ (k::UserDetails::fromJson ("[1,2]"), nullptr);
    EXPECT_EQ (k::UserDetails::fromJson (R"({"sub":""})"), nullptr);
    const auto noEmail = k::UserDetails::fromJson (R"({"sub":"x","email":5})");
    ASSERT_NE (noEmail, nullptr);
    EXPECT_EQ (noEmail->email, "");

    EXPECT_EQ (k::imageExtensionForContentType ("image/jpeg"), ".jpg");
    EXPECT_EQ (k::imageExtensionForContentType ("image/gif"), ".gif");
    EXPECT_EQ (k::imageExtensionForContentType ("image/png"), ".png");
    EXPECT_EQ (k::imageExtensionForContentType ("image/png; q=1"), "");
    EXPECT_EQ (k::imageExtensionForContentType ("IMAGE/PNG"), "");
}
} // namespace loginflow_test

namespace loginflow_test
{
struct Heard : orvanta::kestrune::AccessTokenListener
{
    std::vector<std::string> events;
    void accessTokenReceived (const std::string& t, int64_t) override { events.push_back ("got " + t); }
    void accessTokenFailed (const std::string& e) override { events.push_back ("failed " + e); }
};

TEST (Completions, ListenersHearEachNewTokenOnceAndEveryFailure)
{
    k::AccountClient client (k::ClientConfig {});
    Heard heard;
    client.addListener (&heard);
    client.addListener (&heard);
    std::vector<std::string> calls;
    auto completion = [&] (const std::string& token, const std::string& error, const std::string& name) {
        k::AccessTokenResult t;
        t.accessToken = token;
        t.error = error;
        client.queueCompletion ({ Response::local (200), t, [&calls, name] (const Response&) { calls.push_back (name); } });
    };
    completion ("a", "", "1");
    completion ("a", "", "2");
    completion ("", "Connection error: ff890deadc00", "3");
    completion ("", "", "4");
    EXPECT_EQ (client.pendingCompletions(), 4);
    client.dispatchCompletions();
    EXPECT_EQ (client.pendingCompletions(), 0);
    EXPECT_EQ (heard.events, (std::vector<std::string> { "got a", "failed Connection error: ff890deadc00", "got " }));
    EXPECT_EQ (calls, (std::vector<std::string> { "1", "2", "3", "4" }));
}
} // namespace loginflow_test
