#pragma once

#include "account/accountconfig.h"
#include "account/webapirequest.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The account library's facade: builds and queues the account requests, runs
// them on its one request worker and hands the finished ones back on the
// thread that calls dispatchCompletions.
namespace orvanta::kestrune::internal
{
class WebApiRequestWorker;

// Answered at once, without any connection, while no service is configured.
extern const char* const errorNotConfigured;

class AccountClient
{
public:
    using Callback = std::function<void (const Response&)>;

    struct Completion
    {
        Response response;
        AccessTokenResult token;
        Callback callback;
    };

    explicit AccountClient (ClientConfig config);
    ~AccountClient();
    AccountClient (const AccountClient&) = delete;
    AccountClient& operator= (const AccountClient&) = delete;

    const ClientConfig& getConfig() const { return config; }

    void getUserInfo (Callback);
    void logout (Callback);
    void requestDeviceCode (const std::string& clientId, Callback);
    void pollDeviceToken (const std::string& clientId, const std::string& deviceCode, int64_t notBeforeTicks, Callback);
    void exchangeAuthorisationCode (const std::string& clientId, const std::string& code, const std::string& verifier,
                                    const std::string& nonce, Callback);
    void refreshTokens (bool force);
    // The same, telling the caller how the refresh went.
    void refreshTokens (bool force, Callback done);
    void downloadFile (const std::string& address, Callback);
    void enqueue (std::unique_ptr<WebApiRequest> request, Callback callback);

    void dispatchCompletions();
    void addListener (AccessTokenListener*);
    void removeListener (AccessTokenListener*);

    // Opens the loopback listener for one browser sign-in and returns its
    // port (-1 when none could be opened). The handler hears once: a Response
    // whose body is {"code", "state"} (status 200), or the redirect's error
    // (status 0). Only a redirect carrying this state is taken.
    int beginBrowserSignIn (const std::string& state, Callback handler);
    void cancelBrowserSignIn();
    void setActivityCallback (std::function<void()>);
    int pendingCompletions() const;
    int loopbackPort() const;

    // Used by the worker.
    void queueCompletion (Completion&&);

private:
    void queueLocalFailure (const std::string& error, Callback);

    ClientConfig config;
    std::string lastAccessToken;
    std::vector<AccessTokenListener*> listeners;
    mutable std::mutex clientLock;
    std::vector<Completion> completions;
    std::unique_ptr<WebApiRequestWorker> worker;
};
} // namespace orvanta::kestrune::internal
