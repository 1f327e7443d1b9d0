/*
 * Runs the two interactive sign-ins over one account client. The browser path makes fresh secrets,
 * has the client listen for the redirect, opens the authorisation address and exchanges the
 * delivered code for the caller's result. The device path hands the user code back and polls once
 * scheduleDeviceTokenPoll is called, rescheduling itself while the service says to wait.
 * Completions hold the alive flag weakly, so one that arrives after destruction does nothing.
 */
#include "account/loginflow.h"

#include "account/accounttokens.h"

namespace orvanta::kestrune::internal
{
const char* const errorNoListener = "Internal error: e05b1f0c0a11";
const char* const errorNoBrowser = "Internal error: e05b1f0c0b12";

LoginFlow::LoginFlow (const ClientConfig& c, AccountClient& cl) : config (c), client (cl) {}

// The client is held by reference and may be called here, so it must outlive the flow. A set
// callback means a browser sign-in still awaits its redirect; once that has arrived the callback
// is empty and nothing is cancelled.
LoginFlow::~LoginFlow()
{
    *alive = false;
    if (resultCallback)
        client.cancelBrowserSignIn();
}

// Byte 70 gives index 8, the character '9'; 247 gives 61, the last 'Z'. Drawing twice the length
// makes a second round rare.
std::string LoginFlow::randomA62 (size_t length)
{
    std::string out;
    while (out.size() < length)
    {
        // 62 × 4 = 248: bytes from 248 up are drawn again, so that every
        // character is equally likely.
        for (unsigned char b : randomBytes (length * 2))
            if (b < 248 && out.size() < length)
                out += a62[b % 62];
    }
    return out;
}

std::string LoginFlow::codeChallenge (const std::string& verifier)
{
    return base64UrlEncode (sha256 (verifier));
}

void LoginFlow::startBrowserLogin (Callback result, const BrowserOpener& openBrowser)
{
    resultCallback = std::move (result);
    state = randomA62 (8);
    nonce = randomA62 (12);
    codeVerifier = base64UrlEncode (randomA62 (32), true);
    const auto challenge = codeChallenge (codeVerifier);

    std::weak_ptr<bool> flowAlive = alive;
    const int port = client.beginBrowserSignIn (state, [this, flowAlive] (const Response& r) {
        if (auto a = flowAlive.lock(); a && *a)
            handleLoopbackResponse (r);
    });
    if (port < 0)
    {
        // Emptied before the call, so that the callback may start another sign-in without its new
        // callback being wiped afterwards.
        auto cb = std::move (resultCallback);
        resultCallback = nullptr;
        if (cb)
            cb (Response::local (0, errorNoListener));
        return;
    }
    address = config.getAccountServiceBase() + "/oauth2/auth?response_type=code&client_id=" + percentEncode (config.clientId)
              + "&scope=" + percentEncode ("openid offline products:write") + "&state=" + percentEncode (state)
              + "&nonce=" + percentEncode (nonce) + "&redirect_uri=" + percentEncode (makeRedirectAddress (port))
              + "&code_challenge=" + percentEncode (challenge) + "&code_challenge_method=S256";
    // A missing opener counts as a failed one. The callback is kept, so it can run twice: now with
    // errorNoBrowser, later with the redirect's outcome.
    if (! openBrowser || ! openBrowser (address))
    {
        // Not silently pending: the caller hears of it (and can show the
        // address); the listener stays open for a browser opened by hand.
        if (resultCallback)
            resultCallback (Response::local (0, errorNoBrowser));
    }
}

void LoginFlow::cancelBrowserLogin()
{
    resultCallback = nullptr;
    client.cancelBrowserSignIn();
}

void LoginFlow::handleLoopbackResponse (const Response& delivered)
{
    auto cb = std::move (resultCallback);
    resultCallback = nullptr;
    if (! delivered.isSuccess())
    {
        // The identity service's refusal (already decoded by the listener).
        if (cb)
            cb (delivered);
        return;
    }
    const auto doc = parseJson (delivered.body);
    const auto code = getJsonString (doc, "code");
    if (code.empty() || getJsonString (doc, "state") != state)
        return;
    std::weak_ptr<bool> flowAlive = alive;
    client.exchangeAuthorisationCode (config.clientId, code, codeVerifier, nonce, [cb, flowAlive] (const Response& r) {
        if (auto a = flowAlive.lock(); a && *a && cb)
            cb (r);
    });
}

void LoginFlow::resetDeviceFlow()
{
    deviceCode.clear();
    verificationUri.clear();
    verificationUriComplete.clear();
    userCode.clear();
    expiresIn = 0;
    interval = 0;
}

void LoginFlow::startDeviceLogin (Callback result)
{
    // Clearing deviceCode also disowns a poll still under way: its copy no longer matches in
    // onDeviceToken.
    resetDeviceFlow();
    std::weak_ptr<bool> flowAlive = alive;
    client.requestDeviceCode (config.clientId, [this, flowAlive, result] (const Response& r) {
        if (auto a = flowAlive.lock(); a && *a)
            onDeviceCode (r, result);
    });
}

void LoginFlow::onDeviceCode (const Response& answer, Callback result)
{
    if (! answer.isSuccess())
    {
        // An error text such as {"error":"invalid_client"} is cut down to invalid_client; one that
        // is no JSON object goes on unchanged.
        const auto doc = parseJson (answer.errorMessage);
        if (! doc.is_object())
            return result ? result (answer) : void();
        auto r = Response::local (answer.statusCode, getJsonString (doc, "error"));
        r.serverTime = answer.serverTime;
        return result ? result (r) : void();
    }
    const auto doc = parseJson (answer.body);
    interval = getJsonInt (doc, "interval");
    // Without a positive interval the polls would follow each other at once; 5 seconds is the
    // protocol's default.
    if (interval <= 0)
        interval = 5;
    deviceCode = getJsonString (doc, "device_code");
    verificationUri = getJsonString (doc, "verification_uri");
    verificationUriComplete = getJsonString (doc, "verification_uri_complete");
    expiresIn = getJsonInt (doc, "expires_in");
    userCode = getJsonString (doc, "user_code");
    auto r = Response::local (answer.statusCode, {}, userCode);
    r.serverTime = answer.serverTime;
    if (result)
        result (r);
}

void LoginFlow::scheduleDeviceTokenPoll (Callback result)
{
    const auto copy = deviceCode;
    std::weak_ptr<bool> flowAlive = alive;
    // The due time is in 100-ns ticks: an interval of 5 puts the poll 50,000,000 ticks ahead.
    client.pollDeviceToken (config.clientId, deviceCode, nowTicks() + (int64_t) interval * ticksPerSecond,
                            [this, flowAlive, result, copy] (const Response& r) {
                                if (auto a = flowAlive.lock(); a && *a)
                                    onDeviceToken (r, result, copy);
                            });
}

void LoginFlow::onDeviceToken (const Response& answer, Callback result, const std::string& copy)
{
    // The flow was reset or restarted since this poll was scheduled, so even a token is withheld
    // from the caller.
    if (copy != deviceCode)
    {
        auto r = Response::local (0, "Cancelled");
        r.serverTime = answer.serverTime;
        return result ? result (r) : void();
    }
    if (answer.isSuccess())
        return result ? result (answer) : void();
    const auto doc = parseJson (answer.errorMessage);
    if (! doc.is_object())
        return result ? result (answer) : void();
    const auto error = getJsonString (doc, "error");
    if (error == "slow_down" || error == "authorization_pending")
    {
        // The longer wait is kept for later polls: 5 becomes 10, then 15 on a second slow_down.
        // authorization_pending leaves it unchanged.
        if (error == "slow_down")
            interval += 5;
        scheduleDeviceTokenPoll (std::move (result));
        return;
    }
    // Any other error, such as access_denied, ends the polling: nothing is scheduled again.
    auto r = Response::local (answer.statusCode, error);
    r.serverTime = answer.serverTime;
    if (result)
        result (r);
}
} // namespace orvanta::kestrune::internal
