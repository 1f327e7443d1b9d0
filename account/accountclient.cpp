/*
 * Turns each account call into a request for a single worker and carries the results back to the
 * caller's thread. The public calls pass through enqueue to the worker; finished work arrives
 * through queueCompletion and waits in completions until dispatchCompletions runs the listeners
 * and callbacks. clientLock guards completions alone, so the listener list and lastAccessToken
 * must stay on the dispatching thread. Without a configured service there is no worker, and
 * requests come back as queued local failures.
 */
#include "account/accountclient.h"

#include "account/requestworker.h"

#include <curl/curl.h>

#include <algorithm>

namespace orvanta::kestrune::internal
{
const char* const errorNotConfigured = "Internal error: e0a11c0ffe00";

AccountClient::AccountClient (ClientConfig c) : config (std::move (c))
{
    if (! config.isConfigured())
        return;   // off: no worker, no listener, no connection
    // libcurl wants its global set-up before any other use, so this precedes the worker. A
    // non-null worker later tells the destructor that it ran.
    curl_global_init (CURL_GLOBAL_ALL);
    setUserAgent (config);
    worker = std::make_unique<WebApiRequestWorker> (*this, config);
}

AccountClient::~AccountClient()
{
    if (worker != nullptr)
    {
        // The worker goes first: it was given a reference to this client, and libcurl must not be
        // torn down under it.
        worker.reset();
        curl_global_cleanup();
    }
    // Undelivered completions are swapped out, so their callbacks are destroyed uncalled and after
    // the lock is released.
    std::vector<Completion> dropped;
    {
        std::lock_guard<std::mutex> l (clientLock);
        dropped.swap (completions);
    }
}

// Goes through the queue instead of calling back at once, so the caller hears of it from
// dispatchCompletions like any other result.
void AccountClient::queueLocalFailure (const std::string& error, Callback callback)
{
    queueCompletion ({ Response::local (0, error), {}, std::move (callback) });
}

void AccountClient::enqueue (std::unique_ptr<WebApiRequest> request, Callback callback)
{
    if (worker == nullptr)
        queueLocalFailure (errorNotConfigured, std::move (callback));
    else
        worker->enqueue (std::move (request), std::move (callback));
}

void AccountClient::getUserInfo (Callback cb)
{
    enqueue (std::make_unique<WebApiUserInfoRequest> (config.getAccountServiceBase()), std::move (cb));
}

void AccountClient::logout (Callback cb)
{
    enqueue (std::make_unique<WebApiLogoutRequest>(), std::move (cb));
}

void AccountClient::requestDeviceCode (const std::string& clientId, Callback cb)
{
    enqueue (std::make_unique<WebApiDeviceFlowUserCodeRequest> (config.getAccountServiceBase(), clientId), std::move (cb));
}

void AccountClient::pollDeviceToken (const std::string& clientId, const std::string& deviceCode, int64_t notBefore, Callback cb)
{
    enqueue (std::make_unique<WebApiDeviceFlowTokenRequest> (config.getAccountServiceBase(), clientId, deviceCode, notBefore),
             std::move (cb));
}

void AccountClient::exchangeAuthorisationCode (const std::string& clientId, const std::string& code, const std::string& verifier,
                                               const std::string& nonce, Callback cb)
{
    // The loopback port is read here, while the request is built, not when the worker gets to it.
    enqueue (std::make_unique<WebApiCodeFlowTokenRequest> (config.getAccountServiceBase(), clientId, code, verifier, nonce,
                                                           loopbackPort()),
             std::move (cb));
}

void AccountClient::refreshTokens (bool force, Callback done)
{
    if (force)
        enqueue (std::make_unique<WebApiForceTokenRefreshRequest>(), std::move (done));
    else
        enqueue (std::make_unique<WebApiNoOpRequest>(), std::move (done));
}

void AccountClient::refreshTokens (bool force)
{
    if (force)
        enqueue (std::make_unique<WebApiForceTokenRefreshRequest>(), [] (const Response&) {});
    else
        enqueue (std::make_unique<WebApiNoOpRequest>(), [] (const Response&) {});
}

void AccountClient::downloadFile (const std::string& address, Callback cb)
{
    enqueue (std::make_unique<WebApiDownloadFileRequest> (address), std::move (cb));
}

void AccountClient::queueCompletion (Completion&& c)
{
    std::lock_guard<std::mutex> l (clientLock);
    completions.push_back (std::move (c));
}

// Counts finished results awaiting dispatch, not requests still with the worker.
int AccountClient::pendingCompletions() const
{
    std::lock_guard<std::mutex> l (clientLock);
    return (int) completions.size();
}

// Takes the whole batch under the lock and runs it unlocked, so a callback may queue more without
// deadlock; what it adds waits for the next call.
void AccountClient::dispatchCompletions()
{
    std::vector<Completion> ready;
    {
        std::lock_guard<std::mutex> l (clientLock);
        ready.swap (completions);
    }
    for (auto& c : ready)
    {
        if (! c.token.error.empty())
        {
            // Loops over a copy because a listener may add or remove listeners while being told;
            // one removed meanwhile is still called this round.
            for (auto* l : std::vector<AccessTokenListener*> (listeners))
                l->accessTokenFailed (c.token.error);
        }
        else if (c.token.accessToken != lastAccessToken)
        {
            // Remembered so that a later result with the same token stays silent. Listeners hear
            // before the request's own callback.
            lastAccessToken = c.token.accessToken;
            for (auto* l : std::vector<AccessTokenListener*> (listeners))
                l->accessTokenReceived (lastAccessToken, c.token.expiry);
        }
        if (c.callback)
            c.callback (c.response);
    }
}

void AccountClient::addListener (AccessTokenListener* l)
{
    if (l != nullptr && std::find (listeners.begin(), listeners.end(), l) == listeners.end())
        listeners.push_back (l);
}

void AccountClient::removeListener (AccessTokenListener* l)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end());
}

// Without a worker the handler is dropped uncalled and -1 is the only answer.
int AccountClient::beginBrowserSignIn (const std::string& state, Callback handler)
{
    return worker != nullptr ? worker->beginBrowserSignIn (state, std::move (handler)) : -1;
}

void AccountClient::cancelBrowserSignIn()
{
    if (worker != nullptr)
        worker->cancelBrowserSignIn();
}

void AccountClient::setActivityCallback (std::function<void()> cb)
{
    if (worker != nullptr)
        worker->setActivityCallback (std::move (cb));
}

int AccountClient::loopbackPort() const
{
    return worker != nullptr ? worker->loopbackPort() : -1;
}
} // namespace orvanta::kestrune::internal
