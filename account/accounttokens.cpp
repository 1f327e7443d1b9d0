/*
 * Decides whether a token response can be used and when its tokens need renewing. A raw response
 * is first stamped by stampCreationDate; its key id then selects a verification key from a parsed
 * key set, and TokenSet::fromResponse checks the signature and claims with that key. Nothing
 * partial comes out: a response failing one check yields no token set. Token times are compared in
 * 100-ns ticks, while JSON carries seconds, so values are multiplied by ticksPerSecond on the way
 * in.
 */
#include "account/accounttokens.h"

#include <algorithm>

namespace orvanta::kestrune::internal
{
namespace
{
// The position of a character is its 6-bit value. base64Value spells out the inverse, so the two
// must agree.
const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Returns -1 both past the end and for a foreign character, which lets the decoder treat a short
// last group and bad input alike.
int base64Value (const std::string& text, size_t at)
{
    if (at >= text.size())
        return -1;
    const char c = text[at];
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// All of these must be present and non-empty. The creation date is the member stampCreationDate
// writes, so a response without one has to be stamped before it reaches fromResponse.
const std::vector<std::string> responseMembers { "access_token", "access_token_creation_date", "expires_in",
                                                 "id_token", "refresh_token", "token_type" };
} // namespace

bool ClientConfig::isConfigured() const
{
    const auto& base = getAccountServiceBase();
    return ! clientId.empty() && base.rfind ("https://", 0) == 0 && base.size() > 8;
}

// Writes the unpadded form. Removing whitespace first changes the bytes that get encoded, so it
// suits text input, not binary data such as keys or signatures.
std::string base64UrlEncode (const std::string& input, bool removeWhitespaceFirst)
{
    const std::string bytes = removeWhitespaceFirst ? removeWhitespace (input) : input;
    std::string out;
    out.reserve ((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3)
    {
        const uint32_t v = ((uint32_t) (unsigned char) bytes[i] << 16) | ((uint32_t) (unsigned char) bytes[i + 1] << 8)
                           | (uint32_t) (unsigned char) bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // Leftover bytes give one character more than their number: "M" becomes "TQ" and "Ma" becomes
    // "TWE", where the full group "Man" gives "TWFu".
    const size_t rest = bytes.size() - i;
    if (rest == 1)
    {
        const uint32_t v = (uint32_t) (unsigned char) bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
    }
    else if (rest == 2)
    {
        const uint32_t v = ((uint32_t) (unsigned char) bytes[i] << 16) | ((uint32_t) (unsigned char) bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
    }
    return out;
}

// Decodes up to the first character it cannot use and returns what it has so far, without
// reporting an error. Padding therefore ends the text, and callers needing an exact form must
// compare by encoding again.
std::string base64UrlDecode (const std::string& text)
{
    std::string out;
    out.reserve (text.size() * 3 / 4);
    for (size_t at = 0; at < text.size(); at += 4)
    {
        const int a = base64Value (text, at), b = base64Value (text, at + 1);
        const int c = base64Value (text, at + 2), d = base64Value (text, at + 3);
        // A group without its first two places is not Base64url: stop there.
        if (a < 0 || b < 0)
            break;
        // For "TQ", a is 19 and b is 16, so (19 << 2) | (16 >> 4) gives 77, the letter M. With no
        // third place, decoding ends after this byte.
        out += (char) ((a << 2) | (b >> 4));
        if (c < 0)
            break;
        out += (char) (((b & 15) << 4) | (c >> 2));
        if (d < 0)
            break;
        out += (char) (((c & 3) << 6) | d);
    }
    return out;
}

// Returns a copy, or null when there is no payload, so callers keep it in a local while they look
// into it.
Json JsonWebToken::payload() const
{
    if (doc.is_object() && doc.contains ("payload"))
        return doc["payload"];
    return Json();
}

std::string JsonWebToken::claimString (const std::string& name) const
{
    return getJsonString (payload(), name);
}

std::vector<std::string> JsonWebToken::claimStringList (const std::string& name) const
{
    const auto p = payload();
    std::vector<std::string> list;
    if (! p.is_object() || ! p.contains (name) || ! p[name].is_array())
        return list;
    for (const auto& e : p[name])
    {
        // One entry that is not a string voids the whole list, whereas an empty string is merely
        // skipped.
        if (! e.is_string())
            return {};
        if (! e.get_ref<const std::string&>().empty())
            list.push_back (e.get<std::string>());
    }
    return list;
}

// The JWT standard lets "aud" be a single string or an array; both come out as a list, empty when
// the claim is missing or unusable.
std::vector<std::string> JsonWebToken::audiences() const
{
    const auto p = payload();
    if (p.is_object() && p.contains ("aud") && p["aud"].is_string())
    {
        const auto a = p["aud"].get<std::string>();
        return a.empty() ? std::vector<std::string> {} : std::vector<std::string> { a };
    }
    return claimStringList ("aud");
}

// Gives ticks, or 0 when there is no "exp": 1700000000 seconds becomes 17000000000000000.
// refreshDue treats that 0 as due.
int64_t JsonWebToken::expiry() const
{
    const auto p = payload();
    if (! p.is_object() || ! p.contains ("exp"))
        return 0;
    return getJsonInt64 (p, "exp") * ticksPerSecond;
}

// Reads the header before the signature is checked, because the id is needed to find the key. The
// result is good only for that lookup.
std::string jwtKeyId (const std::string& token)
{
    const auto dot = token.find ('.');
    if (dot == std::string::npos)
        return {};
    return getJsonString (parseJson (base64UrlDecode (token.substr (0, dot))), "kid");
}

std::string tokenResponseKeyId (const std::string& response)
{
    if (response.empty())
        return {};
    return jwtKeyId (getJsonString (parseJson (response), "id_token"));
}

// The results double as the hash argument of verifyRsaSignature: 1 is SHA-256, 2 SHA-384 and 3
// SHA-512.
int jwtAlgorithmKind (const std::string& alg)
{
    if (alg == "RS256") return 1;
    if (alg == "RS384") return 2;
    if (alg == "RS512") return 3;
    // Anything else ("none", the HMAC kinds, a missing alg) is not an RSA
    // signature and is never checked as one.
    return -1;
}

// Returns header and payload together, or null if the form, type, algorithm or signature fails.
// Expiry, issuer, audience and nonce are not looked at here; that is left to
// TokenSet::fromResponse.
Json decodeJsonWebToken (const std::string& token, const std::string& modulus, const std::string& exponent)
{
    const auto first = token.find ('.');
    if (first == std::string::npos)
        return Json();
    const auto second = token.find ('.', first + 1);
    if (second == std::string::npos)
        return Json();
    const auto header = parseJson (base64UrlDecode (token.substr (0, first)));
    const auto payload = parseJson (base64UrlDecode (token.substr (first + 1, second - first - 1)));
    if (! header.is_object() || ! payload.is_object())
        return Json();
    if (getJsonString (header, "typ") != "JWT")
        return Json();
    const int kind = jwtAlgorithmKind (getJsonString (header, "alg"));
    // Must stop here: verifyRsaSignature would take -1 as SHA-512.
    if (kind < 0)
        return Json();
    const auto signatureText = token.substr (second + 1);
    const auto signature = base64UrlDecode (signatureText);
    // Only the canonical form of the signature: trailing text after it (a
    // third dot, padding, other characters) would make one token many.
    if (base64UrlEncode (signature) != signatureText)
        return Json();
    // The signature covers the encoded header and payload with the dot between them, exactly as
    // received. Rebuilding that text from the parsed JSON could change its bytes and break the
    // check.
    if (! verifyRsaSignature (signature, kind, token.substr (0, second), modulus, exponent))
        return Json();
    return Json { { "header", header }, { "payload", payload } };
}

// Entries that are incomplete or not RS256 signing keys are skipped, so one odd key does not spoil
// the set. Of two entries with the same kid the later wins, and unusable text gives an empty map.
VerificationKeyMap parseJwks (const std::string& text)
{
    VerificationKeyMap keys;
    const auto doc = parseJson (text);
    if (! doc.is_object() || ! doc.contains ("keys") || ! doc["keys"].is_array())
        return keys;
    for (const auto& k : doc["keys"])
    {
        if (! hasNonEmptyFields (k, { "alg", "kid", "kty", "use", "n", "e" }))
            continue;
        if (getJsonString (k, "kty") != "RSA" || getJsonString (k, "alg") != "RS256" || getJsonString (k, "use") != "sig")
            continue;
        const auto kid = getJsonString (k, "kid");
        VerificationKey key { base64UrlDecode (getJsonString (k, "n")), base64UrlDecode (getJsonString (k, "e")) };
        if (kid.empty() || key.modulus.empty() || key.exponent.empty())
            continue;
        keys[kid] = std::move (key);
    }
    return keys;
}

// Reads the layout storedKeysToJson writes, which has its own member names and no algorithm
// fields. An entry lacking an id, modulus or exponent is skipped.
VerificationKeyMap parseStoredKeys (const std::string& text)
{
    VerificationKeyMap keys;
    const auto doc = parseJson (text);
    if (! doc.is_object() || ! doc.contains ("public_keys") || ! doc["public_keys"].is_array())
        return keys;
    for (const auto& e : doc["public_keys"])
    {
        const auto kid = getJsonString (e, "kid");
        VerificationKey key { base64UrlDecode (getJsonString (e, "modulus")), base64UrlDecode (getJsonString (e, "exponent")) };
        if (! kid.empty() && ! key.modulus.empty() && ! key.exponent.empty())
            keys[kid] = std::move (key);
    }
    return keys;
}

// Keys are held as raw bytes, which JSON text cannot carry, so they are encoded here and decoded
// again by parseStoredKeys.
std::string storedKeysToJson (const VerificationKeyMap& keys)
{
    Json list = Json::array();
    for (const auto& [kid, key] : keys)
        list.push_back (Json { { "exponent", base64UrlEncode (key.exponent) }, { "kid", kid },
                               { "modulus", base64UrlEncode (key.modulus) } });
    return toJsonText (Json { { "public_keys", list } });
}

std::string stampCreationDate (const std::string& response)
{
    auto doc = parseJson (response);
    // Only an object can carry the stamp; anything else stays as it came and
    // fails the token checks after.
    if (! doc.is_object())
        return response;
    // Overwrites a creation date the response may already carry, using the local clock in seconds.
    // fromResponse converts it to ticks.
    doc["access_token_creation_date"] = nowSeconds();
    return toJsonText (doc);
}

// The cheap shape checks come first, then the signature, and the claims are judged only once the
// signature has held. An empty client id, an empty nonce or checkExpiry being off skips the
// matching check.
std::optional<TokenSet> TokenSet::fromResponse (const ClientConfig& config, const std::string& modulus,
                                                const std::string& exponent, const std::string& response,
                                                const TokenCheck& check)
{
    const auto doc = parseJson (response);
    if (! hasNonEmptyFields (doc, responseMembers))
        return std::nullopt;
    const auto type = getJsonString (doc, "token_type");
    if (type != "Bearer" && type != "bearer")
        return std::nullopt;
    TokenSet set;
    set.accessToken = getJsonString (doc, "access_token");
    set.refreshToken = getJsonString (doc, "refresh_token");
    const auto idText = getJsonString (doc, "id_token");
    // hasNonEmptyFields lets a number or object through, but getJsonString turns those into empty
    // text, so this catches tokens of the wrong type.
    if (set.accessToken.empty() || set.refreshToken.empty() || idText.empty())
        return std::nullopt;
    const auto decoded = decodeJsonWebToken (idText, modulus, exponent);
    if (! decoded.is_object() || ! decoded.contains ("header") || ! decoded.contains ("payload"))
        return std::nullopt;
    const auto& header = decoded["header"];
    const auto& payload = decoded["payload"];
    if (! hasJsonKeys (header, { "alg", "typ" }) || ! hasNonEmptyFields (payload, { "exp", "iat", "iss", "sub" }))
        return std::nullopt;
    if (! payload["exp"].is_number() || ! payload["sub"].is_string())
        return std::nullopt;
    // The issuer must equal the service base plus one slash, character for character; a base
    // configured with its own trailing slash would expect two.
    if (getJsonString (payload, "iss") != config.getAccountServiceBase() + "/")
        return std::nullopt;
    JsonWebToken idToken (idText, decoded);
    if (! config.clientId.empty())
    {
        const auto aud = idToken.audiences();
        // The token may name several audiences; it is enough that this client is among them.
        if (std::find (aud.begin(), aud.end(), config.clientId) == aud.end())
            return std::nullopt;
    }
    if (check.checkExpiry)
    {
        // The server's time is preferred, since the local clock may be wrong; 0 means it is not
        // known. Both are in ticks.
        const int64_t now = check.serverTime != 0 ? check.serverTime : nowTicks();
        // The leeway is added to the expiry, so a token just past its end still passes.
        if (idToken.expiry() + expiryLeewayTicks < now)
            return std::nullopt;
    }
    if (! check.nonce.empty() && idToken.claimString ("nonce") != check.nonce)
        return std::nullopt;
    set.creationTime = getJsonInt64 (doc, "access_token_creation_date") * ticksPerSecond;
    set.expiresIn = getJsonInt (doc, "expires_in");
    set.idToken = std::move (idToken);
    return set;
}

bool refreshDue (const TokenSet& tokens, int64_t serverTime)
{
    // With no server time the margins cannot be judged, so a refresh is asked for.
    if (serverTime == 0)
        return true;
    constexpr int64_t minute = 60 * ticksPerSecond;
    // Whole minutes, rounded toward zero: with 4 min 59 s left the margin is 4 and a refresh is
    // due, while exactly 5 min is not yet due. Either token running low is enough.
    const int64_t accessMargin = (tokens.accessExpiry() - serverTime) / minute;
    const int64_t idMargin = (tokens.idToken.expiry() - serverTime) / minute;
    return tokens.idToken.expiry() == 0 || accessMargin < 5 || idMargin < 5;
}
} // namespace orvanta::kestrune::internal
