#pragma once

#include "account/accounttokens.h"
#include "account/webapirequest.h"

#include <functional>
#include <optional>

// Keeps the signed-in account's tokens for one account client, shared with
// every other process of this user through the session store. Runs on the
// request worker's thread only.
namespace orvanta::kestrune::internal
{
extern const char* const errorFolder;           // the account folder cannot be made
extern const char* const errorOtherSubject;     // a refreshed token names another user
extern const char* const errorOtherAudience;
extern const char* const errorNoAnswer;         // no refresh answer in 3 attempts
extern const char* const errorSessionBusy;      // another process held the store past the deadline
extern const char* const errorUnverified;       // a refreshed token did not pass its checks
extern const char* const errorSessionUnwritable; // the store could not encrypt what a refresh brought

class TokenManager
{
public:
    explicit TokenManager (const ClientConfig& config);

    void load();
    // Calls back with the key of the response's id token (from the cache, or
    // fetched once from the key set) or not at all. With keysChanged given,
    // a fetched key set is handed there instead of being stored.
    void withVerificationKey (const std::string& response, const std::function<void (const VerificationKey&)>& callback,
                              const std::function<void (const std::string&)>& keysChanged = {},
                              long timeoutMs = transferTimeoutMs);
    // The last step of every sign-in: the answer is verified (signature,
    // claims, the server's date, the nonce when one is expected) and only
    // then stored. Returns whether it became the token set.
    bool acceptTokenResponse (const std::string& body, int64_t serverTime, const std::string& expectedNonce);
    void forget();
    AccessTokenResult getAccessTokenResult (bool forceRefresh);
    std::string refreshIfNeeded (bool forceRefresh);

    // Any answer's Date header keeps the server's clock known, so the refresh
    // rule rarely needs a request of its own.
    void noteServerTime (int64_t serverTicks);
    int64_t serverNow();

    const TokenSet* tokens() const { return current ? &*current : nullptr; }
    int networkRequests() const { return requestsSent; }

    // The lock-held budget of one refresh: the refresh answer and, for a new
    // signing key, the key set. Together below the lock's 30 s wait.
    static constexpr long refreshTimeoutMs = 12000;
    static constexpr long keySetTimeoutMs = 8000;

private:
    std::optional<TokenSet> verify (const VerificationKey& key, const std::string& text, const TokenCheck& check) const;
    Response run (WebApiRequest& request);

    const ClientConfig& config;
    VerificationKeyMap keys;
    std::optional<TokenSet> current;
    std::string currentText;   // the stored text the token set was read from
    int64_t clockOffset = 0;   // server minus local, in ticks
    bool clockKnown = false;
    int requestsSent = 0;
};
} // namespace orvanta::kestrune::internal
