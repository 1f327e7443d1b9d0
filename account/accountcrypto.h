#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CryptoPP
{
class HashTransformation;
}

// Stateless text, crypto, JSON and calendar helpers of the account layer.
// Nothing here throws: failures come back as an empty text, a null value,
// false or -1.
namespace orvanta::kestrune::internal
{
using Json = nlohmann::json;

// Text
std::string percentEncode (const std::string& text);
// Reverses percentEncode and form encoding ('+' is a space); a '%' without two
// hex digits after it is kept as it stands.
std::string percentDecode (const std::string& text);
std::string removeWhitespace (const std::string& text);
std::vector<std::string> splitText (const std::string& text, char delimiter);
bool endsWithIgnoringTrailingSpace (const std::string& text, const std::string& suffix);
bool startsWithIgnoringCase (const std::string& text, const std::string& prefix);
std::string trimmed (const std::string& text);

// Encoding
std::string hexEncode (const std::string& bytes);
std::string hexDecode (const std::string& text);

// A byte block that is wiped when freed.
class SecureBytes
{
public:
    SecureBytes() = default;
    explicit SecureBytes (const std::string& bytes);
    ~SecureBytes();
    SecureBytes (const SecureBytes&) = delete;
    SecureBytes& operator= (const SecureBytes&) = delete;
    SecureBytes (SecureBytes&&) noexcept;
    SecureBytes& operator= (SecureBytes&&) noexcept;

    const std::string& bytes() const { return data; }
    size_t size() const { return data.size(); }

private:
    std::string data;
};
SecureBytes hexToSecureBytes (const std::string& text);
void wipe (std::string& bytes);

// Hashing, keys and ciphers
std::string sha256Hex (const std::string& bytes);
std::string sha256 (const std::string& bytes);   // the raw 32-byte digest
std::unique_ptr<CryptoPP::HashTransformation> makeSha256();
std::string hmacSha256 (const std::string& message, const std::string& key);
std::string hkdfSha256Hex (const std::string& secret, const std::string& salt, const std::string& info, size_t length);
inline std::string hkdfSha256Hex16 (const std::string& s, const std::string& salt, const std::string& info) { return hkdfSha256Hex (s, salt, info, 16); }
inline std::string hkdfSha256Hex32 (const std::string& s, const std::string& salt, const std::string& info) { return hkdfSha256Hex (s, salt, info, 32); }
std::string randomBytes (size_t length);
std::string randomHex (size_t length);
inline std::string randomHex16() { return randomHex (16); }
inline std::string randomHex32() { return randomHex (32); }
std::string aesGcmEncryptHex (const std::string& plaintext, const std::string& keyHex, const std::string& ivHex);
std::string aesGcmDecryptHex (const std::string& ciphertextHex, const std::string& keyHex, const std::string& ivHex);
// hash: 0 SHA-1, 1 SHA-256, 2 SHA-384, anything else SHA-512.
bool verifyRsaSignature (const std::string& signature, int hash, const std::string& message,
                         const std::string& modulus, const std::string& exponent);

// JSON
Json parseJson (const std::string& text);
std::string toJsonText (const Json& value);
std::string getJsonString (const Json& value, const std::string& key);
int32_t getJsonInt (const Json& value, const std::string& key);
int64_t getJsonInt64 (const Json& value, const std::string& key);
bool hasJsonKeys (const Json& value, const std::vector<std::string>& keys);
bool hasNonEmptyFields (const Json& value, const std::vector<std::string>& keys);

// Time: seconds since 1970-01-01 UTC, proleptic Gregorian.
int64_t parseHttpDate (const std::string& text);
int64_t utcFieldsToSeconds (const std::tm& fields);
int64_t daysFromCivil (int64_t year, int64_t month);
int64_t daysToYear (int64_t year);
int64_t daysFromYearOne (int64_t year);
int daysBeforeMonth (int64_t year, int month);
bool isLeapYear (int64_t year);
std::optional<std::tm> toUtcFields (int64_t seconds);
int64_t nowSeconds();
int64_t nowTicks();   // 100-ns ticks since 1970
constexpr int64_t ticksPerSecond = 10000000;

// Token text
std::string jwtPayloadSegment (const std::string& token);
} // namespace orvanta::kestrune::internal
