#include "account/tokenmanager.h"

#include "account/sessionstore.h"

namespace orvanta::kestrune::internal
{
const char* const errorFolder = "Internal error: e012ab53fe0a";
const char* const errorOtherSubject = "Internal error: e021cfab4365";
const char* const errorOtherAudience = "Internal error: e02234cab121";
const char* const errorNoAnswer = "Connection error: ff890deadc00";
const char* const errorSessionBusy = "Internal error: e0317a5b0c2d";
const char* const errorUnverified = "Internal error: e04a1d70ce11";
const char* const errorSessionUnwritable = "Internal error: e05b93c27a1f";

TokenManager::TokenManager (const ClientConfig& c) : config (c) {}

Response TokenManager::run (WebApiRequest& request)
{
    ++requestsSent;
    request.execute ({});
    const auto& r = request.getResponse();
    noteServerTime (r.serverTime);
    return r;
}

void TokenManager::noteServerTime (int64_t serverTicks)
{
    if (serverTicks == 0)
        return;
    clockOffset = serverTicks - nowTicks();
    clockKnown = true;
}

int64_t TokenManager::serverNow()
{
    if (! clockKnown)
    {
        WebApiServerDateRequest date (config.getSignInResultSiteBase());
        run (date);
    }
    return clockKnown ? nowTicks() + clockOffset : 0;
}

std::optional<TokenSet> TokenManager::verify (const VerificationKey& key, const std::string& text, const TokenCheck& check) const
{
    return TokenSet::fromResponse (config, key.modulus, key.exponent, text, check);
}

void TokenManager::load()
{
    const auto text = readSessionItem (config.clientId, "TOKEN");
    // The same stored text as last time was verified then.
    if (current && text == currentText)
        return;
    current.reset();
    currentText.clear();
    const auto& responseText = text;
    const auto kid = tokenResponseKeyId (responseText);
    if (kid.empty())
        return;
    keys = parseStoredKeys (readSessionItem (config.clientId, "TOKEN_KEYS"));
    if (const auto it = keys.find (kid); it != keys.end())
        if ((current = verify (it->second, responseText, {})))
            currentText = text;
}

void TokenManager::withVerificationKey (const std::string& response, const std::function<void (const VerificationKey&)>& callback,
                                        const std::function<void (const std::string&)>& keysChanged, long timeoutMs)
{
    if (! callback)
        return;
    const auto kid = tokenResponseKeyId (response);
    if (kid.empty())
    {
        current.reset();
        currentText.clear();
        return;
    }
    if (const auto it = keys.find (kid); it != keys.end())
    {
        callback (it->second);
        return;
    }
    WebApiGetJWKSetRequest request (config.getAccountServiceBase(), timeoutMs);
    const auto answer = run (request);
    if (! answer.isSuccess())
        return;
    auto fetched = parseJwks (answer.body);
    // A key set that does not parse leaves the cache as it was.
    if (fetched.empty())
        return;
    keys = std::move (fetched);
    const auto stored = storedKeysToJson (keys);
    if (keysChanged)
        keysChanged (stored);
    else
        writeSessionItem (config.clientId, stored, "TOKEN_KEYS");
    if (const auto it = keys.find (kid); it != keys.end())
        callback (it->second);
}

bool TokenManager::acceptTokenResponse (const std::string& body, int64_t serverTime, const std::string& expectedNonce)
{
    noteServerTime (serverTime);
    const auto stamped = stampCreationDate (body);
    std::optional<TokenSet> accepted;
    withVerificationKey (body, [&] (const VerificationKey& key) {
        accepted = verify (key, stamped, { serverTime, true, expectedNonce });
    });
    if (! accepted)
        return false;   // nothing stored; the previous token stays
    if (! writeSessionItem (config.clientId, stamped, "TOKEN"))
        return false;
    current = std::move (accepted);
    currentText = readSessionItem (config.clientId, "TOKEN");
    return true;
}

void TokenManager::forget()
{
    current.reset();
    currentText.clear();
    writeSessionItem (config.clientId, "", "TOKEN");
}

AccessTokenResult TokenManager::getAccessTokenResult (bool forceRefresh)
{
    load();
    if (! current)
        return {};
    const auto error = refreshIfNeeded (forceRefresh);
    if (! error.empty())
        return AccessTokenResult::failure (error);
    if (! current)
        return {};
    AccessTokenResult r;
    r.accessToken = current->accessToken;
    r.subject = current->idToken.claimString ("sub");
    r.expiry = current->accessExpiry();
    return r;
}

std::string TokenManager::refreshIfNeeded (bool forceRefresh)
{
    if (! current)
        return {};
    // The server's date is had before the store is locked.
    if (! forceRefresh && ! refreshDue (*current, serverNow()))
        return {};
    if (! createDirectories (accountFolderPath()) || ! ensureSessionSecret())
        return errorFolder;

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        std::string error;
        bool answered = false;
        const std::string loadedText = currentText;
        const bool locked = updateFileText (sessionFilePath(), [&] (const std::string& content) -> std::string {
            const auto doc = parseSessionContent (content);
            const auto storedItem = getSessionItem (doc, config.clientId, "TOKEN");
            if (storedItem != loadedText)
            {
                // Another process refreshed (or signed out) while we waited:
                // take what it stored, with the keys it stored beside it.
                answered = true;
                current.reset();
                currentText.clear();
                const auto& text = storedItem;
                auto storedKeys = parseStoredKeys (getSessionItem (doc, config.clientId, "TOKEN_KEYS"));
                if (const auto it = storedKeys.find (tokenResponseKeyId (text)); it != storedKeys.end())
                    if ((current = verify (it->second, text, {})))
                        currentText = storedItem;
                for (auto& [kid, key] : storedKeys)
                    keys[kid] = key;
                return content;
            }

            answered = true;
            if (! current)
                return content;
            // Composing encrypts with the user's secret and gives nothing
            // when that fails: the file then keeps what it holds, where an
            // empty text would lose every section and item in it.
            const auto storedOrAsItWas = [&content] (const std::string& composed) {
                return composed.empty() ? content : composed;
            };
            WebApiAccessTokenRefreshRequest request (config.getAccountServiceBase(), config.clientId,
                                                     current->refreshToken, refreshTimeoutMs);
            const auto answer = run (request);
            if (answer.statusCode == 0)
            {
                answered = false;
                return content;   // no answer: try again outside the lock
            }
            if (answer.statusCode == 400 || answer.statusCode == 401)
            {
                // invalid_grant, invalid_client: this session is over for
                // every process.
                current.reset();
                currentText.clear();
                error = answer.errorMessage.empty() ? std::string ("HTTP ") + std::to_string (answer.statusCode) : answer.errorMessage;
                return storedOrAsItWas (composeWithToken (content, config.clientId, ""));
            }
            if (! answer.isSuccess())
            {
                // A busy or failing service is not a sign-out.
                error = answer.errorMessage.empty() ? std::string ("HTTP ") + std::to_string (answer.statusCode) : answer.errorMessage;
                return content;
            }

            const auto oldSubject = current->idToken.claimString ("sub");
            const auto oldAudiences = current->idToken.audiences();
            const auto stamped = stampCreationDate (answer.body);
            std::string newKeys;
            std::optional<TokenSet> fresh;
            withVerificationKey (
                stamped, [&] (const VerificationKey& key) { fresh = verify (key, stamped, { answer.serverTime, true, "" }); },
                [&] (const std::string& k) { newKeys = k; }, keySetTimeoutMs);
            auto next = content;
            if (! newKeys.empty())
            {
                next = composeSessionContent (config.clientId, newKeys, "TOKEN_KEYS", next);
                if (next.empty())
                {
                    error = errorSessionUnwritable;   // the previous token stays
                    return content;
                }
            }
            if (! fresh)
            {
                error = errorUnverified;   // nothing stored; the previous token stays
                return next;
            }
            if (fresh->idToken.claimString ("sub") != oldSubject)
                error = errorOtherSubject;
            else if (fresh->idToken.audiences() != oldAudiences)
                error = errorOtherAudience;
            if (! error.empty())
            {
                current.reset();
                currentText.clear();
                return storedOrAsItWas (composeWithToken (next, config.clientId, ""));
            }
            auto stored = composeWithToken (next, config.clientId, stamped);
            if (stored.empty())
            {
                // Refreshed, but not for the other processes: the previous
                // token stays here too, so that memory and file agree.
                error = errorSessionUnwritable;
                return content;
            }
            current = std::move (fresh);
            currentText = getSessionItem (parseSessionContent (stored), config.clientId, "TOKEN");
            return stored;
        });
        if (! locked)
            return errorSessionBusy;
        if (answered)
            return error;
    }
    return errorNoAnswer;
}
} // namespace orvanta::kestrune::internal
