/*
 * Runs the account client against a fake service through sign-in, refresh, logout, polling and
 * downloads, and checks what callers hear, what the session store holds and how many requests went
 * out. A client does its work in the background and hands results over when dispatchCompletions is
 * called, so a test has to keep pumping until its callback has run. The session file is the shared
 * state: clients, token managers and even a second process meet there. Tests set the service's
 * behaviour through control before the request it is meant for, since faults and lifetimes apply
 * to whatever comes next.
 */
#include "account/accountclient.h"
#include "account/sessionstore.h"
#include "account/tokenmanager.h"
#include "tests/account/accountfolder.h"
#include "tests/account/fakeservice.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace accountworker_test
{
namespace k = orvanta::kestrune::internal;
using orvanta::kestrune::Response;

struct Pump
{
    // Runs the client's completions on this thread until done() or the wait.
    static bool until (k::AccountClient& client, const std::function<bool()>& done, int waitMs = 20000)
    {
        // The steady clock does not jump when the system time is set, so the wait keeps its
        // length.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);
        while (std::chrono::steady_clock::now() < end)
        {
            // Callbacks run inside this call on the test's own thread, so the variables they
            // change need no lock.
            client.dispatchCompletions();
            if (done())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        // Running out of time is returned, not reported as a failure; a caller that needs the
        // result has to check it.
        return false;
    }
};

// Gives each test a configured client setup, an account folder of its own and a service in a known
// state, with helpers that turn the callback interface into plain calls.
struct Account : kestrunetest::FakeServiceSuite<Account>
{
    // A member, so the folder is in force before SetUp and the test body run and lasts until
    // clients local to the test are gone.
    kestrunetest::TemporaryAccountHome home;
    k::ClientConfig config;

    void SetUp() override
    {
        FakeServiceSuite::SetUp();
        // A fatal failure in the base's SetUp returns from that function alone; without this test
        // the lines below could use a service that did not start.
        if (HasFatalFailure())
            return;
        config.clientId = "qv-client";
        config.appName = "Quorvane";
        config.appVersion = "test";
        config.productionAccountServiceBase = service->base();
        config.signInResultSiteBase = service->base() + "/signed-in";
        // One-hour lifetimes stay well clear of the five-minute refresh limit, and clearing the
        // log lets a test count its own requests from zero.
        ASSERT_TRUE (service->control ({ { "expires_in", 3600 }, { "id_lifetime", 3600 }, { "date_offset", 0 },
                                         { "auth_error", nullptr }, { "clear_log", true } }));
    }

    // What one sign-in left behind. Either the redirect fails and handlerError is set, or the code
    // is exchanged and result holds the outcome; both paths set finished.
    struct SignIn
    {
        Response result;
        // Written by the browser thread, so it may be read only once that thread is joined.
        std::string browserAnswer;
        std::string handlerError;
        bool finished = false;
    };

    // The browser's part: asks the service to sign in, follows its redirect to
    // the loopback listener and waits there for the verdict.
    SignIn signIn (k::AccountClient& client, const std::string& sentNonce = "n0nce-1", const std::string& exchangedNonce = "n0nce-1",
                   const std::function<void (int port, const SignIn&)>& beforeTheBrowser = {})
    {
        SignIn s;
        // The random ending makes each sign-in's state different; the fixed beginning lets a test
        // send a redirect whose state matches only in part.
        const std::string state = "st4te" + k::randomHex (2);
        const std::string verifier = k::base64UrlEncode (k::randomBytes (32));
        // The sign-in address carries just the hash of the verifier. The verifier itself goes out
        // with the code exchange, which ties the code to the program that asked for it.
        const std::string challenge = k::base64UrlEncode (k::sha256 (verifier));
        // The listener has to be open first, because its port is part of the redirect address sent
        // to the service.
        const int port = client.beginBrowserSignIn (state, [&, verifier, exchangedNonce] (const Response& r) {
            if (! r.isSuccess())
            {
                s.handlerError = r.errorMessage;
                s.finished = true;
                return;
            }
            const auto code = k::getJsonString (k::parseJson (r.body), "code");
            // Started from inside the first callback; its answer arrives in a later dispatch, so
            // finished must stay false here or the pump would stop too soon.
            client.exchangeAuthorisationCode (config.clientId, code, verifier, exchangedNonce, [&] (const Response& x) {
                s.result = x;
                s.finished = true;
            });
        });
        EXPECT_GT (port, 0);
        // Runs while the listener is waiting and before the real redirect exists, so a test can
        // send requests of its own to the port.
        if (beforeTheBrowser)
            beforeTheBrowser (port, s);
        const auto auth = service->base() + "/oauth2/auth?response_type=code&client_id=qv-client&scope="
                          + k::percentEncode ("openid offline products:write") + "&state=" + state + "&nonce=" + sentNonce
                          + "&redirect_uri=" + k::percentEncode (k::makeRedirectAddress (port)) + "&code_challenge=" + challenge
                          + "&code_challenge_method=S256";
        // The browser needs its own thread: its second request is held until the exchange is
        // decided, and that needs this thread to pump completions. On a single thread the two
        // would wait for each other.
        std::thread browser ([&] {
            const auto redirect = service->raw (auth);
            const auto back = service->raw (redirect.location);
            // Keeps the status and target of the listener's answer, such as "303 " and the result
            // page's address, without following it.
            s.browserAnswer = std::to_string (back.status) + " " + back.location;
        });
        Pump::until (client, [&] { return s.finished; });
        // The thread writes into s, so it has to end before s is returned.
        browser.join();
        return s;
    }

    // Makes one request and waits for its answer. If none comes in time the test is marked as
    // failed and an empty Response is returned.
    Response call (k::AccountClient& client, const std::function<void (k::AccountClient::Callback)>& start)
    {
        Response r;
        bool done = false;
        start ([&] (const Response& x) { r = x; done = true; });
        EXPECT_TRUE (Pump::until (client, [&] { return done; }));
        return r;
    }

    Response userInfo (k::AccountClient& client)
    {
        return call (client, [&] (auto cb) { client.getUserInfo (cb); });
    }

    // Reads the session store anew each time, so it shows what was saved and not what a client
    // holds in memory.
    std::string storedToken() { return k::readSessionItem (config.clientId, "TOKEN"); }
    std::string storedAccessToken() { return k::getJsonString (k::parseJson (storedToken()), "access_token"); }
};
TEST_F (Account, BrowserSignInVerifiesBeforeStoringAndAnswersTheBrowserAfterTheExchange)
{
    k::AccountClient client (config);
    EXPECT_EQ (client.loopbackPort(), -1);   // no listener until a sign-in is pending
    const auto s = signIn (client);
    ASSERT_TRUE (s.result.isSuccess()) << s.result.errorMessage;
    EXPECT_EQ (s.browserAnswer, "303 " + config.signInResultSiteBase + "?result=granted&client_id=qv-client");
    // The listener closes once the browser has its answer, and the port reads -1 again.
    EXPECT_EQ (client.loopbackPort(), -1);
    EXPECT_FALSE (storedAccessToken().empty());
    // The signing keys are stored beside the token.
    EXPECT_FALSE (k::readSessionItem (config.clientId, "TOKEN_KEYS").empty());

    const auto info = userInfo (client);
    ASSERT_TRUE (info.isSuccess()) << info.errorMessage;
    EXPECT_EQ (k::getJsonString (k::parseJson (info.body), "sub"), "user-42");
    // The one request is the code exchange: with an hour left, asking for the user's details needs
    // no refresh.
    EXPECT_EQ (service->count ("POST", "/oauth2/token"), 1);
}

TEST_F (Account, FailedSignInsStoreNothing)
{
    // The nonce sent to the service stays the same; a different exchangedNonce makes the client
    // expect one that the id token does not carry.
    struct Case { const char* what; k::Json control; std::string exchangedNonce; const char* browser; };
    const Case cases[] = {
        { "signed by a key not in the set", { { "fail", { { "/oauth2/token", { "unsigned" } } } } }, "n0nce-1", "denied" },
        { "id token long expired", { { "fail", { { "/oauth2/token", { "expired" } } } } }, "n0nce-1", "denied" },
        { "another nonce", k::Json::object(), "n0nce-other", "denied" },
        { "the service is down", { { "fail", { { "/oauth2/token", { "503" } } } } }, "n0nce-1", "denied" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (service->control (c.control));
        // A new client for each case, so nothing held in memory carries over from the one before.
        k::AccountClient client (config);
        const auto s = signIn (client, "n0nce-1", c.exchangedNonce);
        EXPECT_FALSE (s.result.isSuccess()) << c.what;
        // The browser hears "denied" although its redirect brought a valid code, because the
        // answer waits for the exchange and the verification.
        EXPECT_NE (s.browserAnswer.find (c.browser), std::string::npos) << c.what << ": " << s.browserAnswer;
        EXPECT_EQ (storedToken(), "") << c.what;
    }

    // The service reports the user's refusal; the text arrives decoded.
    ASSERT_TRUE (service->control ({ { "auth_error", "User cancelled" } }));
    k::AccountClient client (config);
    const auto s = signIn (client);
    EXPECT_EQ (s.handlerError, "User cancelled");
    EXPECT_NE (s.browserAnswer.find ("result=denied"), std::string::npos);
    EXPECT_EQ (storedToken(), "");
}

// Other programs and pages on this computer can reach the listener too: a
// redirect that does not carry the pending sign-in's state is refused with a
// bare 403 whatever it says, and the sign-in goes on to its real redirect.
TEST_F (Account, ARedirectWithoutThePendingStateChangesNothing)
{
    k::AccountClient client (config);
    const auto s = signIn (client, "n0nce-1", "n0nce-1", [&] (int port, const SignIn& pending) {
        const auto base = "http://localhost:" + std::to_string (port) + "/authorise?";
        // In turn: no state, an empty one, the beginning of the right one, a random one, and a
        // code with the beginning of the right one. The real state is "st4te" and random digits,
        // so a comparison that accepted a prefix would let the third and fifth through.
        const std::vector<std::string> forgeries = { "error=access_denied&error_description=Your%20account%20was%20locked",
                                                     "error=access_denied&error_description=Locked&state=",
                                                     "error=server_error&state=st4te",
                                                     "error_description=Locked&state=" + k::randomHex (4),
                                                     "code=f0rged&state=st4te" };
        for (const auto& forged : forgeries)
        {
            const auto answer = service->raw (base + forged);
            EXPECT_EQ (answer.status, 403) << forged;
            // No target and no text: the requester is not sent to the result page and learns
            // nothing from the answer.
            EXPECT_EQ (answer.location, "") << forged;
            EXPECT_EQ (answer.body, "") << forged;
            // The same port is still open, so the refusal did not use up the pending sign-in.
            EXPECT_EQ (client.loopbackPort(), port) << forged;
        }
        // Nothing was handed on: no completion waits.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        // A completion queued by mistake would have had 300 ms to arrive and would run here,
        // setting finished or handlerError.
        client.dispatchCompletions();
        EXPECT_FALSE (pending.finished);
        EXPECT_EQ (pending.handlerError, "");
    });
    EXPECT_EQ (s.handlerError, "");
    // The real redirect came after the five refused ones and still completes the sign-in.
    ASSERT_TRUE (s.result.isSuccess()) << s.result.errorMessage;
    EXPECT_EQ (s.browserAnswer, "303 " + config.signInResultSiteBase + "?result=granted&client_id=qv-client");
    EXPECT_FALSE (storedAccessToken().empty());
}

TEST_F (Account, RefreshOutcomes)
{
    // One way the token service can answer a refresh, and what must be true of the result and the
    // store afterwards. With both flags false a new token has to replace the old one.
    struct Case
    {
        const char* what;
        k::Json control;
        bool keepsToken;     // the stored token is the signed-in one afterwards
        bool signsOut;       // nothing is stored afterwards
        std::string error;   // what the request hears; empty for success
        // Token requests expected in all. A dropped connection is tried again, up to three times;
        // an answer such as 503 or 429 ends the attempt at once.
        int attempts = 1;
    };
    // Three groups: passing trouble and answers that cannot be verified keep the old token, so a
    // later try can succeed; a rejected grant or client, or another user's token, signs the user
    // out; the rest store a new token.
    const Case cases[] = {
        { "refreshed", k::Json::object(), false, false, "" },
        { "service down", { { "fail", { { "/oauth2/token", { "503" } } } } }, true, false, "{\"error\": \"temporarily_unavailable\"}" },
        { "rate limited", { { "fail", { { "/oauth2/token", { "429" } } } } }, true, false, "{\"error\": \"slow_down\"}" },
        { "invalid grant", { { "fail", { { "/oauth2/token", { "invalid_grant" } } } } }, false, true, "{\"error\": \"invalid_grant\"}" },
        { "invalid client", { { "fail", { { "/oauth2/token", { "invalid_client" } } } } }, false, true, "{\"error\": \"invalid_client\"}" },
        { "no answer three times", { { "fail", { { "/oauth2/token", { "drop", "drop", "drop" } } } } }, true, false, k::errorNoAnswer, 3 },
        { "no answer once", { { "fail", { { "/oauth2/token", { "drop" } } } } }, false, false, "", 2 },
        { "unknown signing key", { { "fail", { { "/oauth2/token", { "unknown_kid" } } } } }, true, false, k::errorUnverified },
        { "forged signature", { { "fail", { { "/oauth2/token", { "unsigned" } } } } }, true, false, k::errorUnverified },
        { "another user", { { "fail", { { "/oauth2/token", { "other_sub" } } } } }, false, true, k::errorOtherSubject },
        { "rotated key", { { "rotate", true } }, false, false, "" },
    };
    for (const auto& c : cases)
    {
        // Signed in with a token that needs refreshing (under 5 minutes left).
        ASSERT_TRUE (service->control ({ { "expires_in", 200 } }));
        // Removes what the previous case left, so the sign-in below starts from an empty store.
        k::deleteFileAt (k::sessionFilePath());
        {
            // The inner scope ends the client before the TokenManager starts, so the store and the
            // request count are not touched by two at once.
            k::AccountClient client (config);
            ASSERT_TRUE (signIn (client).result.isSuccess()) << c.what;
        }
        const auto before = storedToken();
        // Comes after the sign-in, which would otherwise get the long lifetime, meet the fault
        // meant for the refresh and be counted with it.
        ASSERT_TRUE (service->control ({ { "expires_in", 3600 }, { "clear_log", true } }));
        ASSERT_TRUE (service->control (c.control));

        // The token step of one request, as the worker runs it.
        k::TokenManager tokens (config);
        tokens.load();
        ASSERT_NE (tokens.tokens(), nullptr) << c.what;
        const auto r = tokens.getAccessTokenResult (false);
        const auto after = storedToken();
        EXPECT_EQ (r.error, c.error) << c.what;
        if (c.error.empty())
        {
            // The token handed out is the one now in the store, so a caller does not get a token
            // that was not saved.
            EXPECT_EQ (r.accessToken, k::getJsonString (k::parseJson (after), "access_token")) << c.what;
        }
        EXPECT_EQ (service->count ("POST", "/oauth2/token"), c.attempts) << c.what;
        if (c.keepsToken)
            EXPECT_EQ (after, before) << c.what;
        else if (c.signsOut)
            EXPECT_EQ (after, "") << c.what;
        else
        {
            EXPECT_NE (after, before) << c.what;
            EXPECT_FALSE (after.empty()) << c.what;
        }
    }
}

// The store encrypts with the user's secret, read again for every write: a
// secret that others may read is not used. One that becomes so while the
// refresh is out leaves a refreshed token that cannot be stored; the file
// keeps every section and item it held.
TEST_F (Account, ARefreshThatCannotBeStoredLeavesTheSessionFileAsItWas)
{
    ASSERT_TRUE (service->control ({ { "expires_in", 200 } }));
    k::deleteFileAt (k::sessionFilePath());
    {
        k::AccountClient client (config);
        ASSERT_TRUE (signIn (client).result.isSuccess());
    }
    ASSERT_TRUE (k::writeSessionItem (config.clientId, R"({"name": "Player"})", "USER_DETAILS"));
    // The other client's section and the extra item above give the file content that the failed
    // write could lose.
    ASSERT_TRUE (k::writeSessionItem ("another-client", R"({"kept": true})", "TOKEN"));
    const juce::File file (k::sessionFilePath());
    // The whole file is compared further down, so a rewrite with the same meaning but other bytes
    // would show as well.
    const auto bytesBefore = file.loadFileAsString();
    const auto tokenBefore = storedToken();
    ASSERT_FALSE (tokenBefore.empty());
    const auto secret = k::sessionSecretPath();
    // The service widens the secret's file mode to 644 while it answers the refresh. The manager
    // can therefore still load the session, and the trouble begins only when the new token is to
    // be written.
    ASSERT_TRUE (service->control ({ { "expires_in", 3600 }, { "clear_log", true },
                                     { "fail", { { "/oauth2/token", { "chmod:644:" + secret } } } } }));

    k::TokenManager tokens (config);
    tokens.load();
    ASSERT_NE (tokens.tokens(), nullptr);
    const auto r = tokens.getAccessTokenResult (false);
    // The mode has to be put back before the checks below, which need the secret to read the
    // store.
    ASSERT_EQ (::chmod (secret.c_str(), 0600), 0);
    EXPECT_EQ (service->count ("POST", "/oauth2/token"), 1);
    // The refresh itself went through, yet the caller gets an error and no token, because the new
    // one could not be saved.
    EXPECT_EQ (r.error, k::errorSessionUnwritable);
    EXPECT_EQ (r.accessToken, "");

    EXPECT_EQ (file.loadFileAsString(), bytesBefore);
    EXPECT_EQ (storedToken(), tokenBefore);
    // A stored JSON item reads back laid out with line breaks and four spaces, not as the text
    // that was written.
    EXPECT_EQ (k::readSessionItem ("another-client", "TOKEN"), "{\n    \"kept\": true\n}");
    EXPECT_NE (k::readSessionItem (config.clientId, "USER_DETAILS").find ("Player"), std::string::npos);
    EXPECT_FALSE (k::readSessionItem (config.clientId, "TOKEN_KEYS").empty());
}

TEST_F (Account, TwoClientsDueTogetherRefreshOnce)
{
    ASSERT_TRUE (service->control ({ { "expires_in", 200 } }));
    {
        k::AccountClient first (config);
        ASSERT_TRUE (signIn (first).result.isSuccess());
    }
    ASSERT_TRUE (service->control ({ { "expires_in", 3600 }, { "clear_log", true } }));
    // Two clients on one store, both finding a token with less than five minutes left.
    k::AccountClient a (config), b (config);
    Response ra, rb;
    // A plain int will do: both callbacks run on this thread, inside the dispatch calls below.
    int done = 0;
    a.getUserInfo ([&] (const Response& r) { ra = r; ++done; });
    b.getUserInfo ([&] (const Response& r) { rb = r; ++done; });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    // Pump serves one client, so this loop dispatches for both in turn; waiting for one alone
    // would leave the other's answer undelivered.
    while (done < 2 && std::chrono::steady_clock::now() < end)
    {
        a.dispatchCompletions();
        b.dispatchCompletions();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_TRUE (ra.isSuccess()) << ra.errorMessage;
    EXPECT_TRUE (rb.isSuccess()) << rb.errorMessage;
    // One refresh for two requests: the client that comes second has to use the token the first
    // one stored.
    EXPECT_EQ (service->count ("POST", "/oauth2/token"), 1);
}

// A second process shares the store: it is signed in by the first one's
// sign-in and signed out by its logout.
TEST_F (Account, TwoProcessesShareOneSession)
{
    // One pipe in each direction. A byte to the child means "go on", a byte back is its verdict,
    // so the two processes take their steps in a fixed order.
    int toChild[2], toParent[2];
    ASSERT_EQ (::pipe (toChild), 0);
    ASSERT_EQ (::pipe (toParent), 0);
    // The fork comes before this test creates a client, since a fork copies only the calling
    // thread and a client's background work would be missing in the child.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        char go = 0;
        // Waits until the parent has signed in. A closed or broken pipe ends the child with status
        // 2, which the parent's last check reports.
        if (::read (toChild[0], &go, 1) != 1)
            ::_exit (2);
        k::AccountClient other (config);
        const auto info = userInfo (other);
        // A failed check in the child would not reach the parent's test result, so the outcome is
        // sent as a byte.
        const char answer = info.isSuccess() && k::getJsonString (k::parseJson (info.body), "sub") == "user-42" ? 'y' : 'n';
        ::write (toParent[1], &answer, 1);
        if (::read (toChild[0], &go, 1) != 1)
            ::_exit (2);
        // Asks the same client again, which was signed in a moment ago: it has to notice the
        // logout made by the other process.
        const auto after = userInfo (other);
        const char out = after.isSuccess() ? 'y' : 'n';
        ::write (toParent[1], &out, 1);
        ::_exit (0);
    }
    k::AccountClient client (config);
    ASSERT_TRUE (signIn (client).result.isSuccess());
    char answer = 0;
    ASSERT_EQ (::write (toChild[1], "g", 1), 1);
    ASSERT_EQ (::read (toParent[0], &answer, 1), 1);
    EXPECT_EQ (answer, 'y');

    const auto out = call (client, [&] (auto cb) { client.logout (cb); });
    EXPECT_EQ (out.statusCode, 200);
    EXPECT_EQ (storedToken(), "");
    ASSERT_EQ (::write (toChild[1], "g", 1), 1);
    ASSERT_EQ (::read (toParent[0], &answer, 1), 1);
    EXPECT_EQ (answer, 'n');
    int status = 0;
    ::waitpid (child, &status, 0);
    // Status 0 shows that the child got through both rounds and did not leave early or crash.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    for (int fd : { toChild[0], toChild[1], toParent[0], toParent[1] })
        ::close (fd);
}

TEST_F (Account, AWaitingPollHoldsBackWhatQueuesBehindIt)
{
    k::AccountClient client (config);
    std::vector<std::string> order;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstDone {};
    // The device code is unknown to the service, so the poll goes on until its deadline two
    // seconds away and then reports 400.
    client.pollDeviceToken (config.clientId, "unknown", k::nowTicks() + 2 * k::ticksPerSecond, [&] (const Response& r) {
        order.push_back ("poll " + std::to_string (r.statusCode));
        firstDone = std::chrono::steady_clock::now() - start;
    });
    // Queued right behind the poll. It could finish at once, so its place in the order shows that
    // it had to wait.
    client.downloadFile (service->base() + "/bytes?n=2", [&] (const Response& r) { order.push_back ("download " + r.body); });
    ASSERT_TRUE (Pump::until (client, [&] { return order.size() == 2; }));
    EXPECT_EQ (order, (std::vector<std::string> { "poll 400", "download xx" }));
    // 100 ms less than the two seconds, to leave room for differences between the clocks.
    EXPECT_GE (firstDone, std::chrono::milliseconds (1900));
}

TEST_F (Account, AUserInfoRefusalIsReportedWithItsStatus)
{
    k::AccountClient client (config);
    ASSERT_TRUE (signIn (client).result.isSuccess());
    // The fault is used up by one request, so the second one further down gets a normal answer.
    ASSERT_TRUE (service->control ({ { "fail", { { "/userinfo", { "invalid_client" } } } } }));
    const auto refused = userInfo (client);
    EXPECT_EQ (refused.errorMessage, "Error retrieving user details");
    EXPECT_EQ (refused.statusCode, 401);
    // Only the copy in memory was dropped: the next request reads the store again.
    EXPECT_TRUE (userInfo (client).isSuccess());
}

TEST_F (Account, WithoutAServiceNothingConnects)
{
    auto off = config;
    // Without a client id the setup counts as not configured, even though the service's address is
    // valid.
    off.clientId.clear();
    k::AccountClient client (off);
    // The service is running and would answer this address, so the error has to come from the
    // client itself.
    const auto r = call (client, [&] (auto cb) { client.downloadFile (service->base() + "/bytes?n=1", cb); });
    EXPECT_EQ (r.errorMessage, k::errorNotConfigured);
    // -1 stands for no listener, the same value loopbackPort gives when nothing is pending.
    EXPECT_EQ (client.beginBrowserSignIn ("s", {}), -1);
    auto plain = config;
    plain.productionAccountServiceBase = "http://localhost:1";
    EXPECT_FALSE (plain.isConfigured());
    // Counted from the clearing in SetUp: neither the download nor the sign-in reached the
    // service.
    EXPECT_EQ (service->log().size(), 0u);
}

TEST_F (Account, RequestsRunInOrderAndADestroyedClientCallsNoOneBack)
{
    std::vector<int> order;
    {
        k::AccountClient client (config);
        // The callback takes i by value, because the loop is over before the first answer is
        // dispatched.
        for (int i = 0; i < 3; ++i)
            client.downloadFile (service->base() + "/bytes?n=" + std::to_string (i + 1), [&order, i] (const Response& r) {
                if (r.isSuccess())
                    order.push_back (i);
            });
        ASSERT_TRUE (Pump::until (client, [&] { return order.size() == 3; }));
    }
    // Failed downloads are not recorded, so this shows both that the three succeeded and that they
    // kept their order.
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2 }));

    ASSERT_TRUE (service->control ({ { "fail", { { "/bytes", { "trickle" } } } } }));
    bool called = false;
    const auto start = std::chrono::steady_clock::now();
    {
        k::AccountClient client (config);
        for (int i = 0; i < 3; ++i)
            client.downloadFile (service->base() + "/bytes?n=1", [&] (const Response&) { called = true; });
        // Gives the first download time to start, so the client is destroyed with one transfer
        // under way and two waiting.
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
    }
    EXPECT_FALSE (called);
    // The time includes the half second above and the client's destructor, which must therefore
    // break off the slow transfer and drop the waiting ones instead of seeing them through.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (4));
}
} // namespace accountworker_test
