/*
 * Checks how a token response is verified and turned into a TokenSet, how signing keys are read
 * and stored, and when a refresh falls due. The tests start from a valid token for the fixture's
 * config, key and time, change one thing and see whether it is still accepted. Times in the
 * token's claims are in seconds, while the checks and the TokenSet's expiry times are in ticks, so
 * values are multiplied by ticksPerSecond on the way.
 */
#include "tests/account/tokenfixture.h"

#include <gtest/gtest.h>

namespace accounttokens_test
{
using namespace kestrunetest;

struct Tokens : ::testing::Test
{
    k::ClientConfig config = testConfig();
    // Read once for each test, so the claims and the server times built from it differ by exact
    // amounts, however long the test takes.
    int64_t now = k::nowSeconds();
    const SigningKey& key = firstKey();

    // Signs and wraps the parts, stamps the creation time and runs the full verification with the
    // first key's public half; an empty optional means refusal. The check carries the server's
    // time in ticks first and the expected nonce last.
    std::optional<k::TokenSet> accept (const TokenParts& t, k::TokenCheck check = { 0, true, "" })
    {
        return k::TokenSet::fromResponse (config, key.modulus(), key.exponent(),
                                          k::stampCreationDate (responseText (t, key)), check);
    }
};

TEST_F (Tokens, AGoodResponseBecomesATokenSet)
{
    const auto t = standardToken (config, key, now);
    const auto set = accept (t, { now * k::ticksPerSecond, true, "n0nce" });
    ASSERT_TRUE (set.has_value());
    EXPECT_EQ (set->accessToken, "access-user-7");
    EXPECT_EQ (set->refreshToken, "refresh-user-7");
    EXPECT_EQ (set->expiresIn, 3600);
    EXPECT_EQ (set->idToken.claimString ("sub"), "user-7");
    EXPECT_EQ (set->idToken.expiry(), (now + 3600) * k::ticksPerSecond);
    // The creation time is stamped inside accept, a little after now was read, so a few seconds'
    // difference is allowed.
    EXPECT_NEAR ((double) set->creationTime, (double) now * k::ticksPerSecond, 5.0 * k::ticksPerSecond);
    // Takes no key, so the id can be read before verification, to choose the key that verification
    // needs.
    EXPECT_EQ (k::tokenResponseKeyId (responseText (t, key)), "key-1");
}

TEST_F (Tokens, EveryRuleRefusesItsFault)
{
    struct Case
    {
        const char* what;
        // Alters a valid token's parts in place to bring in the one fault under test.
        std::function<void (TokenParts&)> spoil;
        k::TokenCheck check;
    };
    const int64_t nowTicks = now * k::ticksPerSecond;
    // The server's time equals the token's own, so a case that uses this check is refused for its
    // fault and not for its age. "Expired beyond the leeway" sets exp 301 seconds back, one more
    // than the 300 allowed.
    const k::TokenCheck fresh { nowTicks, true, "" };
    const Case cases[] = {
        { "alg HS256", [] (TokenParts& t) { t.header["alg"] = "HS256"; }, fresh },
        { "alg none", [] (TokenParts& t) { t.header["alg"] = "none"; }, fresh },
        { "no alg", [] (TokenParts& t) { t.header.erase ("alg"); }, fresh },
        { "typ jwt", [] (TokenParts& t) { t.header["typ"] = "jwt"; }, fresh },
        { "no typ", [] (TokenParts& t) { t.header.erase ("typ"); }, fresh },
        { "other iss", [] (TokenParts& t) { t.payload["iss"] = "https://evil.example.test/"; }, fresh },
        { "iss without slash", [] (TokenParts& t) { t.payload["iss"] = "https://accounts.example.test"; }, fresh },
        { "other aud", [] (TokenParts& t) { t.payload["aud"] = k::Json::array ({ "someone-else" }); }, fresh },
        { "aud string other", [] (TokenParts& t) { t.payload["aud"] = "someone-else"; }, fresh },
        { "aud with a number", [] (TokenParts& t) { t.payload["aud"] = k::Json::array ({ "qv-client", 4 }); }, fresh },
        { "empty sub", [] (TokenParts& t) { t.payload["sub"] = ""; }, fresh },
        { "sub a number", [] (TokenParts& t) { t.payload["sub"] = 5; }, fresh },
        { "no exp", [] (TokenParts& t) { t.payload.erase ("exp"); }, fresh },
        { "no iat", [] (TokenParts& t) { t.payload.erase ("iat"); }, fresh },
        { "expired beyond the leeway", [this] (TokenParts& t) { t.payload["exp"] = now - 301; }, fresh },
        { "wrong nonce", [] (TokenParts&) {}, { nowTicks, true, "other" } },
        { "token_type BEARER", [] (TokenParts& t) { t.response["token_type"] = "BEARER"; }, fresh },
        { "no refresh token", [] (TokenParts& t) { t.response.erase ("refresh_token"); }, fresh },
        { "bad signature", [this] (TokenParts& t) {
              // Signs first and damages the finished text, so header and payload stay valid and
              // the signature is the sole fault.
              auto good = key.jwt (t.header, t.payload);
              // The very last character can hold unused bits that decoding drops, so a change
              // there might alter nothing; the fifth from the end carries six real bits.
              good[good.size() - 5] = good[good.size() - 5] == 'A' ? 'B' : 'A';
              t.response["id_token"] = good;
          }, fresh },
        { "signed by another key", [] (TokenParts& t) { t.response["id_token"] = secondKey().jwt (t.header, t.payload); }, fresh },
        { "one dot", [] (TokenParts& t) { t.response["id_token"] = "abc.def"; }, fresh },
    };
    for (const auto& c : cases)
    {
        // A new token for each case, so faults do not add up and hide one another.
        auto t = standardToken (config, key, now);
        c.spoil (t);
        EXPECT_FALSE (accept (t, c.check).has_value()) << c.what;
    }
}

TEST_F (Tokens, AudienceAsStringOrArrayAndExpiryAgainstTheServerDate)
{
    auto t = standardToken (config, key, now);
    t.payload["aud"] = "qv-client";
    EXPECT_TRUE (accept (t).has_value());
    // It is enough that the client is one of several audiences.
    t.payload["aud"] = k::Json::array ({ "other", "qv-client" });
    EXPECT_TRUE (accept (t).has_value());

    // Within the 5 minutes' leeway of the server's clock, not the computer's.
    t.payload["exp"] = now - 290;
    // At the server time now the token is 290 seconds past its expiry, inside the 300 allowed.
    // With the server 20 seconds further on it is 310 and refused; with the server an hour behind
    // it has not expired at all.
    EXPECT_TRUE (accept (t, { now * k::ticksPerSecond, true, "" }).has_value());
    EXPECT_FALSE (accept (t, { (now + 20) * k::ticksPerSecond, true, "" }).has_value());
    EXPECT_TRUE (accept (t, { (now - 3600) * k::ticksPerSecond, true, "" }).has_value());
    // A stored token is read back whatever its expiry; refreshing is the rule's business.
    EXPECT_TRUE (accept (t, {}).has_value());
}

TEST_F (Tokens, MoreThanTwoDotsAndTheSignatureCheck)
{
    auto t = standardToken (config, key, now);
    const auto good = key.jwt (t.header, t.payload);
    EXPECT_FALSE (k::decodeJsonWebToken (good, key.modulus(), key.exponent()).is_null());
    // A further dot makes four segments, which is refused although the first three are a valid
    // token.
    EXPECT_TRUE (k::decodeJsonWebToken (good + ".x", key.modulus(), key.exponent()).is_null());
    // Without a key the result is null: the payload is not handed out unverified.
    EXPECT_TRUE (k::decodeJsonWebToken (good, "", "").is_null());
    EXPECT_EQ (k::jwtAlgorithmKind ("RS384"), 2);
    // A negative kind marks an algorithm that is not accepted.
    EXPECT_LT (k::jwtAlgorithmKind ("HS256"), 0);
}

TEST_F (Tokens, KeySetsAndTheStoredKeyDocument)
{
    auto rsa = key.jwksEntry();
    // Each copy spoils one property of a good entry, and the first three take a key id of their
    // own, so that one let through would show as an extra key. An RS384 entry is left out although
    // jwtAlgorithmKind has a number for that algorithm.
    auto enc = rsa; enc["use"] = "enc"; enc["kid"] = "enc";
    auto rs384 = rsa; rs384["alg"] = "RS384"; rs384["kid"] = "384";
    auto ec = rsa; ec["kty"] = "EC"; ec["kid"] = "ec";
    auto nokid = rsa; nokid["kid"] = "";
    const auto keys = k::parseJwks (k::Json { { "keys", { rsa, enc, rs384, ec, nokid, secondKey().jwksEntry() } } }.dump());
    ASSERT_EQ (keys.size(), 2u);
    EXPECT_EQ (keys.at ("key-1").modulus, key.modulus());
    EXPECT_EQ (keys.at ("key-2").exponent, secondKey().exponent());
    // "keys" has to be an array; an object gives an empty set.
    EXPECT_TRUE (k::parseJwks ("{\"keys\":{}}").empty());

    const auto stored = k::storedKeysToJson (keys);
    const auto back = k::parseStoredKeys (stored);
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (back.at ("key-1").modulus, key.modulus());
    // Both sides are parsed, so the comparison does not depend on spacing.
    EXPECT_EQ (k::parseJson (k::storedKeysToJson ({})), k::parseJson ("{\"public_keys\":[]}"));
    EXPECT_TRUE (k::parseStoredKeys ("{\"public_keys\":null}").empty());
    EXPECT_TRUE (k::parseStoredKeys (R"({"public_keys":[{"kid":"a","modulus":"","exponent":"AQAB"}]})").empty());
}

TEST_F (Tokens, TheRefreshRuleWantsFiveWholeMinutesOnBoth)
{
    auto t = standardToken (config, key, now);
    const auto set = accept (t);
    ASSERT_TRUE (set.has_value());
    // Whichever token ends first sets the time for the refresh.
    const int64_t accessEnd = std::min (set->accessExpiry(), set->idToken.expiry());
    // Time 0 counts as due, though by subtraction alone decades would be left.
    EXPECT_TRUE (k::refreshDue (*set, 0));
    // 299 seconds left is due, exactly 300 is not: the limit itself still counts as enough.
    EXPECT_TRUE (k::refreshDue (*set, accessEnd - 299 * k::ticksPerSecond));
    EXPECT_FALSE (k::refreshDue (*set, accessEnd - 300 * k::ticksPerSecond));
    t.payload["exp"] = now + 200;   // the id token runs out first
    const auto shortId = accept (t, {});
    ASSERT_TRUE (shortId.has_value());
    // The id token has 200 seconds left and the access token about an hour; the shorter one
    // decides.
    EXPECT_TRUE (k::refreshDue (*shortId, now * k::ticksPerSecond));
}
} // namespace accounttokens_test
