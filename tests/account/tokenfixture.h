/*
 * Builds signed id tokens, and the token responses around them, from RSA keys generated in the
 * test process. A test takes the parts from standardToken, changes the header, payload or response
 * fields it is about, and lets responseText sign and serialise them. Signing comes last, so the
 * signature covers the changed fields too. A key gives out its public half in two forms: raw bytes
 * for verifying directly, and base64url text for a key set.
 */
#pragma once

#include "account/accountconfig.h"
#include "account/accounttokens.h"

#include <cryptopp/integer.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

// Signs id tokens the way the account service does, with RSA keys made for
// the test run.
namespace kestrunetest
{
namespace k = orvanta::kestrune::internal;

// Most significant byte first and without leading zero bytes: 65537, for example, becomes the
// three bytes 01 00 01.
inline std::string integerBytes (const CryptoPP::Integer& v)
{
    std::string out (v.MinEncodedSize(), '\0');
    v.Encode (reinterpret_cast<CryptoPP::byte*> (out.data()), out.size());
    return out;
}

struct SigningKey
{
    CryptoPP::RSA::PrivateKey key;
    std::string kid;

    explicit SigningKey (std::string id, unsigned bits = 2048) : kid (std::move (id))
    {
        CryptoPP::AutoSeededRandomPool rng;
        key.GenerateRandomWithKeySize (rng, bits);
    }
    std::string modulus() const { return integerBytes (key.GetModulus()); }
    std::string exponent() const { return integerBytes (key.GetPublicExponent()); }
    k::VerificationKey verification() const { return { modulus(), exponent() }; }

    std::string sign (const std::string& input) const
    {
        CryptoPP::AutoSeededRandomPool rng;
        CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>::Signer signer (key);
        // The buffer starts at the greatest possible length and is cut to what the signer wrote;
        // leftover zero bytes would otherwise become part of the signature.
        std::string sig (signer.MaxSignatureLength(), '\0');
        const auto n = signer.SignMessage (rng, reinterpret_cast<const CryptoPP::byte*> (input.data()), input.size(),
                                           reinterpret_cast<CryptoPP::byte*> (sig.data()));
        sig.resize (n);
        return sig;
    }

    std::string jwt (const k::Json& header, const k::Json& payload) const
    {
        // The signature covers the encoded text with its dot and not the JSON. It has to be
        // checked against the text as sent, because serialising the JSON again could give other
        // bytes.
        const auto input = k::base64UrlEncode (header.dump()) + "." + k::base64UrlEncode (payload.dump());
        return input + "." + k::base64UrlEncode (sign (input));
    }

    k::Json jwksEntry() const
    {
        return { { "kty", "RSA" }, { "alg", "RS256" }, { "use", "sig" }, { "kid", kid },
                 { "n", k::base64UrlEncode (modulus()) }, { "e", k::base64UrlEncode (exponent()) } };
    }
};

// One key per run: making RSA keys takes a while.
inline const SigningKey& firstKey()
{
    static const SigningKey k ("key-1");
    return k;
}
inline const SigningKey& secondKey()
{
    static const SigningKey k ("key-2");
    return k;
}

inline k::ClientConfig testConfig (const std::string& base = "https://accounts.example.test")
{
    k::ClientConfig c;
    c.clientId = "qv-client";
    c.appName = "Quorvane";
    c.appVersion = "0.1";
    c.production = 1;
    // Both bases are the same, so the address does not depend on which of the two the production
    // setting selects.
    c.productionAccountServiceBase = base;
    c.stagingAccountServiceBase = base;
    c.signInResultSiteBase = base + "/signed-in";
    return c;
}

struct TokenParts
{
    k::Json header { { "typ", "JWT" }, { "alg", "RS256" } };
    k::Json payload;
    k::Json response;
};

inline TokenParts standardToken (const k::ClientConfig& config, const SigningKey& key, int64_t nowSeconds,
                                 const std::string& sub = "user-7")
{
    TokenParts t;
    t.header["kid"] = key.kid;
    // The issuer is the service's base with a slash added. With nowSeconds at 1000 the token
    // expires at 4600. The nonce is fixed, so a test that verifies the token has to expect this
    // one or replace it.
    t.payload = { { "iss", config.getAccountServiceBase() + "/" }, { "sub", sub },
                  { "aud", k::Json::array ({ config.clientId }) }, { "exp", nowSeconds + 3600 },
                  { "iat", nowSeconds }, { "nonce", "n0nce" } };
    t.response = { { "access_token", "access-" + sub }, { "refresh_token", "refresh-" + sub },
                   { "token_type", "Bearer" }, { "expires_in", 3600 }, { "scope", "openid offline products:write" } };
    return t;
}

inline std::string responseText (const TokenParts& t, const SigningKey& key)
{
    // Works on a copy, so the same parts can be used again. An id_token that the test has put into
    // the response itself is kept, which allows a malformed or foreign one.
    auto r = t.response;
    if (! r.contains ("id_token"))
        r["id_token"] = key.jwt (t.header, t.payload);
    return r.dump();
}
} // namespace kestrunetest
