#pragma once

#include "account/accountconfig.h"
#include "account/accountcrypto.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Token responses, id tokens and the signature keys that check them; no
// network and no state.
namespace orvanta::kestrune::internal
{
std::string base64UrlEncode (const std::string& bytes, bool removeWhitespaceFirst = false);
std::string base64UrlDecode (const std::string& text);

struct VerificationKey
{
    std::string modulus;    // unsigned big-endian
    std::string exponent;
};
using VerificationKeyMap = std::unordered_map<std::string, VerificationKey>;

class JsonWebToken
{
public:
    JsonWebToken() = default;
    JsonWebToken (std::string text, Json document) : tokenText (std::move (text)), doc (std::move (document)) {}

    const std::string& text() const { return tokenText; }
    const Json& document() const { return doc; }
    Json payload() const;
    std::string claimString (const std::string& name) const;
    std::vector<std::string> claimStringList (const std::string& name) const;
    // An "aud" given either as one string or as an array of strings; empty
    // when it is neither or an element is not a string.
    std::vector<std::string> audiences() const;
    int64_t expiry() const;   // 100-ns ticks, 0 when there is no "exp"

private:
    std::string tokenText;
    Json doc;
};

std::string jwtKeyId (const std::string& token);
std::string tokenResponseKeyId (const std::string& response);
int jwtAlgorithmKind (const std::string& alg);
Json decodeJsonWebToken (const std::string& token, const std::string& modulus, const std::string& exponent);

VerificationKeyMap parseJwks (const std::string& text);
VerificationKeyMap parseStoredKeys (const std::string& text);
std::string storedKeysToJson (const VerificationKeyMap& keys);

std::string stampCreationDate (const std::string& response);

// How much a token's "exp" may lie in the past, against the server's date,
// before a newly received token is refused.
constexpr int64_t expiryLeewayTicks = 5 * 60 * ticksPerSecond;

// What a token response must satisfy beyond its signature. A new token (a
// sign-in or a refresh) is checked against the server's date; a stored one
// was checked when it arrived and is only read back (its expiry is then the
// refresh rule's business).
struct TokenCheck
{
    int64_t serverTime = 0;    // 100-ns ticks; 0 for a stored token
    bool checkExpiry = false;
    std::string nonce;         // the code exchange's; empty when none is expected
};

struct TokenSet
{
    std::string accessToken;
    int64_t creationTime = 0;
    int32_t expiresIn = 0;
    std::string refreshToken;
    JsonWebToken idToken;

    int64_t accessExpiry() const { return creationTime + (int64_t) expiresIn * ticksPerSecond; }

    static std::optional<TokenSet> fromResponse (const ClientConfig& config, const std::string& modulus,
                                                 const std::string& exponent, const std::string& response,
                                                 const TokenCheck& check = {});
};

bool refreshDue (const TokenSet& tokens, int64_t serverTime);
} // namespace orvanta::kestrune::internal
