#pragma once

#include "account/accountclient.h"
#include "account/loopbacklistener.h"
#include "account/tokenmanager.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace orvanta::kestrune::internal
{
// Runs one client's requests one at a time on a thread of its own, each with
// a current access token, and watches the loopback listener while a browser
// sign-in is pending.
class WebApiRequestWorker
{
public:
    WebApiRequestWorker (AccountClient& client, const ClientConfig& config);
    ~WebApiRequestWorker();
    WebApiRequestWorker (const WebApiRequestWorker&) = delete;
    WebApiRequestWorker& operator= (const WebApiRequestWorker&) = delete;

    void enqueue (std::unique_ptr<WebApiRequest> request, AccountClient::Callback callback);
    int beginBrowserSignIn (const std::string& state, AccountClient::Callback handler);
    void cancelBrowserSignIn();
    void setActivityCallback (std::function<void()> callback);
    int loopbackPort() const { return port.load(); }

    // How long the browser's connection waits for a code exchange to be
    // queued after its redirect was delivered.
    static constexpr std::chrono::seconds exchangeWait { 60 };

private:
    struct Entry
    {
        std::unique_ptr<WebApiRequest> request;
        AccountClient::Callback callback;
    };

    void run();
    void pollListener();
    void complete (Response response, AccountClient::Callback callback);
    void finishSignIn (bool granted);

    AccountClient& client;
    TokenManager tokens;
    std::mutex queueMutex;
    std::deque<Entry> queue;
    std::mutex currentMutex;
    WebApiRequest* current = nullptr;
    std::mutex activityMutex;
    std::function<void()> activity;
    std::atomic<bool> stop { false };
    std::condition_variable wake;

    std::mutex listenerMutex;
    LoopbackListener listener;
    std::string expectedState;
    AccountClient::Callback codeHandler;
    bool redirectDelivered = false;
    std::chrono::steady_clock::time_point deliveredAt;
    std::atomic<int> port { -1 };

    std::thread thread;
};
} // namespace orvanta::kestrune::internal
