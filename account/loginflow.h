#pragma once

#include "account/accountclient.h"

#include <functional>
#include <memory>

// The interactive sign-ins of one account client: the browser sign-in
// (authorisation code with PKCE S256, a nonce and a loopback redirect) and
// the device-authorisation sign-in. Runs on the thread that dispatches the
// client's completions.
namespace orvanta::kestrune::internal
{
extern const char* const errorNoListener;   // no loopback port could be opened
extern const char* const errorNoBrowser;    // the browser could not be opened

class LoginFlow
{
public:
    using Callback = AccountClient::Callback;
    // Opens an address in the user's browser; the caller's program supplies
    // its own opener (never a shell).
    using BrowserOpener = std::function<bool (const std::string& address)>;

    static constexpr const char* a62 = "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

    LoginFlow (const ClientConfig& config, AccountClient& client);
    ~LoginFlow();
    LoginFlow (const LoginFlow&) = delete;
    LoginFlow& operator= (const LoginFlow&) = delete;

    void startBrowserLogin (Callback result, const BrowserOpener& openBrowser);
    void cancelBrowserLogin();
    // The address the browser was sent to (for showing it when the browser
    // could not be opened).
    const std::string& authorisationAddress() const { return address; }

    void startDeviceLogin (Callback result);
    void scheduleDeviceTokenPoll (Callback result);
    void resetDeviceFlow();
    void onDeviceCode (const Response& answer, Callback result);
    void onDeviceToken (const Response& answer, Callback result, const std::string& deviceCodeCopy);

    const std::string& getState() const { return state; }
    const std::string& getNonce() const { return nonce; }
    const std::string& getCodeVerifier() const { return codeVerifier; }
    const std::string& getUserCode() const { return userCode; }
    const std::string& getVerificationUri() const { return verificationUri; }
    const std::string& getVerificationUriComplete() const { return verificationUriComplete; }
    int getInterval() const { return interval; }
    int getExpiresIn() const { return expiresIn; }

    static std::string randomA62 (size_t length);
    static std::string codeChallenge (const std::string& verifier);

private:
    void handleLoopbackResponse (const Response& delivered);

    const ClientConfig& config;
    AccountClient& client;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::string state, nonce, codeVerifier, address;
    Callback resultCallback;
    std::string deviceCode, verificationUri, verificationUriComplete, userCode;
    int expiresIn = 0, interval = 0;
};
} // namespace orvanta::kestrune::internal
