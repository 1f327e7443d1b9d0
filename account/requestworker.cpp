/*
 * Runs queued account requests in order on one thread and, between them, polls the loopback
 * listener for the browser's redirect. A redirect with the right state becomes a local reply
 * carrying the code; a code exchange queued after it then settles the sign-in through
 * finishSignIn. Other threads reach the queue, the running request and the listener under separate
 * mutexes. The token manager has none, because it is used before the thread starts and from then
 * on by that thread alone.
 */
#include "account/requestworker.h"

#include <system_error>

namespace orvanta::kestrune::internal
{
namespace
{
// Compares every byte whatever the first difference, so that the time of a
// refusal tells a guesser nothing about the state it is after.
bool sameState (const std::string& received, const std::string& expected)
{
    // An empty expected state matches nothing, so a redirect without a state cannot pass before a
    // sign-in has set one.
    if (expected.empty() || received.size() != expected.size())
        return false;
    unsigned char difference = 0;
    // Differing bits pile up: 'a' against 'b' leaves 3, and no later byte can clear it again.
    for (size_t i = 0; i < expected.size(); ++i)
        difference |= (unsigned char) (received[i] ^ expected[i]);
    return difference == 0;
}
} // namespace

WebApiRequestWorker::WebApiRequestWorker (AccountClient& c, const ClientConfig& config)
    : client (c), tokens (config), listener (config.clientId, config.getSignInResultSiteBase())
{
    // Loaded before the thread exists, since the worker uses the tokens without a lock.
    tokens.load();
    try
    {
        thread = std::thread ([this] { run(); });
    }
    catch (...)
    {
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
    }
}

// Requests still queued are dropped without calling their callbacks. The running one is cancelled
// but still goes through complete(), so the client must stay alive until the join is over.
WebApiRequestWorker::~WebApiRequestWorker()
{
    // Swapped out first, so that the dropped requests and callbacks are destroyed with queueMutex
    // free.
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> l (queueMutex);
        dropped.swap (queue);
    }
    dropped.clear();
    {
        std::lock_guard<std::mutex> l (currentMutex);
        if (current != nullptr)
            current->cancel();
    }
    {
        std::lock_guard<std::mutex> l (queueMutex);
        // Set under queueMutex so that it cannot change between the worker's test and its wait;
        // the notify would then be missed and the join held up until the wait times out.
        stop = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
    std::lock_guard<std::mutex> l (listenerMutex);
    codeHandler = nullptr;
    listener.close();
}

void WebApiRequestWorker::enqueue (std::unique_ptr<WebApiRequest> request, AccountClient::Callback callback)
{
    {
        std::lock_guard<std::mutex> l (queueMutex);
        queue.push_back ({ std::move (request), std::move (callback) });
    }
    wake.notify_all();
}

// A new sign-in takes over a listener that is already open. A browser still held from the earlier
// one is told it was not granted, and the earlier handler is replaced without being called.
int WebApiRequestWorker::beginBrowserSignIn (const std::string& state, AccountClient::Callback handler)
{
    int bound = -1;
    {
        std::lock_guard<std::mutex> l (listenerMutex);
        if (listener.hasPendingAnswer())
            listener.answer (false);
        if (! listener.isOpen())
            listener.open();
        expectedState = state;
        codeHandler = std::move (handler);
        redirectDelivered = false;
        bound = listener.port();
        port = bound;
    }
    wake.notify_all();
    return bound;
}

void WebApiRequestWorker::cancelBrowserSignIn()
{
    std::lock_guard<std::mutex> l (listenerMutex);
    if (listener.hasPendingAnswer())
        listener.answer (false);
    listener.close();
    port = -1;
    codeHandler = nullptr;
    redirectDelivered = false;
}

void WebApiRequestWorker::setActivityCallback (std::function<void()> callback)
{
    std::lock_guard<std::mutex> l (activityMutex);
    activity = std::move (callback);
}

void WebApiRequestWorker::complete (Response response, AccountClient::Callback callback)
{
    client.queueCompletion ({ std::move (response), tokens.getAccessTokenResult (false), std::move (callback) });
    // The callback runs with this mutex held, so calling setActivityCallback from inside it would
    // deadlock. In return, once setActivityCallback has returned, the old callback is no longer
    // running.
    std::lock_guard<std::mutex> l (activityMutex);
    if (activity)
        activity();
}

void WebApiRequestWorker::finishSignIn (bool granted)
{
    std::lock_guard<std::mutex> l (listenerMutex);
    // Already closed when the sign-in was cancelled while its code exchange was running.
    if (! listener.isOpen())
        return;
    if (listener.hasPendingAnswer())
        listener.answer (granted);
    listener.close();
    port = -1;
    codeHandler = nullptr;
    redirectDelivered = false;
}

void WebApiRequestWorker::pollListener()
{
    AccountClient::Callback handler;
    Response delivered;
    {
        std::lock_guard<std::mutex> l (listenerMutex);
        if (! listener.isOpen())
            return;
        // Waits with listenerMutex held, so beginning or cancelling a sign-in can block for about
        // 100 ms.
        auto redirect = listener.poll (100);
        if (redirectDelivered && listener.hasPendingAnswer() && std::chrono::steady_clock::now() - deliveredAt > exchangeWait)
        {
            // The code was never exchanged: the browser is told so.
            listener.answer (false);
            listener.close();
            port = -1;
            redirectDelivered = false;
            return;
        }
        if (! redirect)
            return;
        if (! codeHandler || redirectDelivered || ! sameState (redirect->state, expectedState))
        {
            // Not this sign-in's redirect (a late one, or one made up by
            // another program or page, error or not): it is turned away and
            // the sign-in goes on waiting.
            listener.refuse();
            return;
        }
        if (! redirect->error.empty())
        {
            listener.answer (false);
            listener.close();
            port = -1;
            handler = std::move (codeHandler);
            codeHandler = nullptr;
            delivered = Response::local (0, redirect->error);
        }
        else
        {
            // Moving the handler out makes the delivery happen once. The listener stays open, with
            // the browser waiting for finishSignIn or for exchangeWait to run out.
            handler = std::move (codeHandler);
            codeHandler = nullptr;
            redirectDelivered = true;
            deliveredAt = std::chrono::steady_clock::now();
            delivered = Response::local (200, {}, toJsonText (Json { { "code", redirect->code }, { "state", redirect->state } }));
        }
    }
    // Outside the lock, so that the activity callback may begin or cancel a sign-in without
    // deadlocking.
    complete (std::move (delivered), std::move (handler));
}

void WebApiRequestWorker::run()
{
    while (! stop)
    {
        pollListener();
        Entry entry;
        {
            std::unique_lock<std::mutex> l (queueMutex);
            // Only the front request is looked at: one that is not ready holds back those behind
            // it, which keeps the order.
            const auto ready = [this] { return ! queue.empty() && queue.front().request->isReadyToSend(); };
            if (! ready())
            {
                // While a sign-in is pending the listener's poll is the wait.
                if (port.load() < 0)
                    wake.wait_for (l, std::chrono::seconds (1), [&] { return stop.load() || ready() || port.load() >= 0; });
                continue;
            }
            entry = std::move (queue.front());
            queue.pop_front();
        }
        {
            // Published under the mutex, and cleared under it before the entry is destroyed, so
            // the destructor never cancels a request that is gone.
            std::lock_guard<std::mutex> l (currentMutex);
            current = entry.request.get();
        }
        auto& request = *entry.request;
        const auto token = tokens.getAccessTokenResult (request.forcesTokenRefresh());
        if (token.error.empty())
            request.execute (token);
        {
            std::lock_guard<std::mutex> l (currentMutex);
            current = nullptr;
        }
        // A token error skips execute() and becomes a status 0 reply, which passes by all the
        // token handling below.
        Response result = token.error.empty() ? request.getResponse() : Response::local (0, token.error);
        if (result.statusCode != 0)
        {
            tokens.noteServerTime (result.serverTime);
            if (request.returnsTokens())
                tokens.acceptTokenResponse (result.isSuccess() ? result.body : std::string(), result.serverTime,
                                            request.expectedNonce());
            const auto* set = tokens.tokens();
            if (! request.acceptResponse (set != nullptr ? &set->idToken : nullptr))
            {
                // The request rejected the reply, so the token manager gets the same empty body as
                // after a failed token request, and the caller sees an error under the original
                // status.
                tokens.acceptTokenResponse ({}, 0, {});
                auto replaced = Response::local (result.statusCode, "Error retrieving user details");
                replaced.serverTime = result.serverTime;
                result = replaced;
            }
            if (request.isLogout() && result.isSuccess())
                tokens.forget();
        }
        // The waiting browser is answered before the caller's completion is queued.
        if (request.isCodeExchange())
            finishSignIn (result.isSuccess());
        complete (std::move (result), std::move (entry.callback));
    }
}
} // namespace orvanta::kestrune::internal
