/*
 * Supplies the byte, crypto, JSON and calendar primitives that the token code builds on. Binary
 * data travels as std::string, and the cipher helpers take and return hex, so hexEncode and
 * hexDecode sit at the edge of most crypto calls. Crypto++ and JSON exceptions are caught here and
 * turned into empty, null or false results, which callers must test. Dates pass from parsed fields
 * through daysFromCivil to seconds since 1970. No state is kept between calls.
 */
#include "account/accountcrypto.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/gcm.h>
#include <cryptopp/hex.h>
#include <cryptopp/hkdf.h>
#include <cryptopp/hmac.h>
#include <cryptopp/integer.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <chrono>
#include <iomanip>
#include <locale>
#include <sstream>

namespace orvanta::kestrune::internal
{
namespace
{
// A fixed ASCII set, so the answer does not change with the process locale.
bool isSpace (unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns -1 for anything but a hex digit; percentDecode and hexDecode rely on that to tell digits
// from other text.
int hexValue (unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const CryptoPP::byte* bytePtr (const std::string& s)
{
    return reinterpret_cast<const CryptoPP::byte*> (s.data());
}

template <typename Hash>
bool verifyWith (const std::string& signature, const std::string& message, const CryptoPP::RSA::PublicKey& key)
{
    typename CryptoPP::RSASS<CryptoPP::PKCS1v15, Hash>::Verifier verifier (key);
    // A PKCS #1 v1.5 signature is as long as the modulus, 256 bytes for a 2048-bit key; any other
    // length is refused before the verifier sees it.
    if (signature.size() != verifier.SignatureLength())
        return false;
    return verifier.VerifyMessage (bytePtr (message), message.size(), bytePtr (signature), signature.size());
}
} // namespace

std::string percentEncode (const std::string& text)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve (text.size() * 3);
    // The unsigned type matters: byte 0xE9 must index digits[14] and digits[9] to give "%E9",
    // where a signed char would give a negative index. A space becomes "%20", never '+'.
    for (unsigned char c : text)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~')
            out += (char) c;
        else
        {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string percentDecode (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // One pass, so decoded text is not decoded again: "%2541" becomes "%41", and "%2B" gives a
        // real '+'. The bound on i + 2 keeps both digits inside the text, so the '%' in "100%"
        // stays.
        if (c == '+')
            out += ' ';
        else if (c == '%' && i + 2 < text.size() && hexValue ((unsigned char) text[i + 1]) >= 0 && hexValue ((unsigned char) text[i + 2]) >= 0)
        {
            out += (char) (hexValue ((unsigned char) text[i + 1]) * 16 + hexValue ((unsigned char) text[i + 2]));
            i += 2;
        }
        else
            out += c;
    }
    return out;
}

std::string removeWhitespace (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (unsigned char c : text)
        if (! isSpace (c))
            out += (char) c;
    return out;
}

// Empty pieces between delimiters are kept, but not one after the last delimiter: "a,,b," gives
// "a", "" and "b". Empty text gives no pieces.
std::vector<std::string> splitText (const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size())
    {
        const auto end = text.find (delimiter, start);
        if (end == std::string::npos)
        {
            pieces.push_back (text.substr (start));
            break;
        }
        pieces.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    return pieces;
}

bool endsWithIgnoringTrailingSpace (const std::string& text, const std::string& suffix)
{
    if (suffix.empty())
        return true;
    if (text.size() < suffix.size())
        return false;
    // Looks at the last occurrence of the suffix; whatever follows it must be whitespace.
    const auto at = text.rfind (suffix);
    if (at == std::string::npos)
        return false;
    for (size_t i = at + suffix.size(); i < text.size(); ++i)
        if (! isSpace ((unsigned char) text[i]))
            return false;
    return true;
}

bool startsWithIgnoringCase (const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    // tolower is undefined for negative values other than EOF, hence the casts to unsigned char.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower ((unsigned char) text[i]) != std::tolower ((unsigned char) prefix[i]))
            return false;
    return true;
}

std::string trimmed (const std::string& text)
{
    size_t b = 0, e = text.size();
    while (b < e && isSpace ((unsigned char) text[b])) ++b;
    while (e > b && isSpace ((unsigned char) text[e - 1])) --e;
    return text.substr (b, e - b);
}

std::string hexEncode (const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve (bytes.size() * 2);
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Lenient by design of the loop: characters that are not hex digits are skipped and an unpaired
// last digit is dropped, so "4A:4" gives the one byte 0x4A. A "0x" prefix is not recognised; its
// zero counts as a digit and shifts the pairs. Callers that need a given length check the result's
// size.
std::string hexDecode (const std::string& text)
{
    std::string out;
    out.reserve (text.size() / 2);
    // Holds the first digit of a pair until its partner arrives; -1 means none is waiting.
    int high = -1;
    for (unsigned char c : text)
    {
        const int v = hexValue (c);
        if (v < 0)
            continue;
        if (high < 0)
            high = v;
        else
        {
            out += (char) (high * 16 + v);
            high = -1;
        }
    }
    return out;
}

void wipe (std::string& bytes)
{
    // clear() alone would leave the old bytes in the buffer. SecureWipeBuffer overwrites them in a
    // way the optimiser may not remove, and it must run while size() still covers them.
    if (! bytes.empty())
        CryptoPP::SecureWipeBuffer (reinterpret_cast<CryptoPP::byte*> (bytes.data()), bytes.size());
    bytes.clear();
}

SecureBytes::SecureBytes (const std::string& bytes) : data (bytes) {}
SecureBytes::~SecureBytes() { wipe (data); }
SecureBytes::SecureBytes (SecureBytes&& other) noexcept : data (std::move (other.data)) { other.data.clear(); }
SecureBytes& SecureBytes::operator= (SecureBytes&& other) noexcept
{
    // Without this test a self-move would wipe the very bytes it is meant to keep. The old content
    // is wiped before the new is taken over.
    if (this != &other)
    {
        wipe (data);
        data = std::move (other.data);
        other.data.clear();
    }
    return *this;
}

SecureBytes hexToSecureBytes (const std::string& text)
{
    // The plain std::string is only a stepping stone: the block takes its own copy, then this one
    // is wiped. The caller's hex text is untouched.
    auto bytes = hexDecode (text);
    SecureBytes block (bytes);
    wipe (bytes);
    return block;
}

// Gives 32 raw bytes, or an empty text on failure, so the size tells the two apart.
std::string sha256 (const std::string& bytes)
{
    try
    {
        CryptoPP::SHA256 hash;
        std::string digest (CryptoPP::SHA256::DIGESTSIZE, '\0');
        hash.CalculateDigest (reinterpret_cast<CryptoPP::byte*> (digest.data()), bytePtr (bytes), bytes.size());
        return digest;
    }
    catch (...)
    {
        return {};
    }
}

std::string sha256Hex (const std::string& bytes)
{
    return hexEncode (sha256 (bytes));
}

// For hashing data that arrives in pieces; the caller owns the object and feeds it.
std::unique_ptr<CryptoPP::HashTransformation> makeSha256()
{
    return std::make_unique<CryptoPP::SHA256>();
}

// The message comes first and the key second. The result is 32 raw bytes, not hex.
std::string hmacSha256 (const std::string& message, const std::string& key)
{
    try
    {
        CryptoPP::HMAC<CryptoPP::SHA256> mac (bytePtr (key), key.size());
        std::string out (CryptoPP::SHA256::DIGESTSIZE, '\0');
        mac.CalculateDigest (reinterpret_cast<CryptoPP::byte*> (out.data()), bytePtr (message), message.size());
        return out;
    }
    catch (...)
    {
        return {};
    }
}

std::string hkdfSha256Hex (const std::string& secret, const std::string& salt, const std::string& info, size_t length)
{
    try
    {
        CryptoPP::HKDF<CryptoPP::SHA256> hkdf;
        // HKDF can yield at most 255 hash blocks, which for SHA-256 is 255 * 32 = 8160 bytes. The
        // length counts bytes, so 16 gives 32 hex digits.
        if (length == 0 || length > hkdf.MaxDerivedKeyLength())
            return {};
        std::string out (length, '\0');
        hkdf.DeriveKey (reinterpret_cast<CryptoPP::byte*> (out.data()), out.size(), bytePtr (secret), secret.size(),
                        bytePtr (salt), salt.size(), bytePtr (info), info.size());
        auto hex = hexEncode (out);
        // The raw key is wiped once its hex form exists; the returned text is the caller's to
        // wipe.
        wipe (out);
        return hex;
    }
    catch (...)
    {
        return {};
    }
}

std::string randomBytes (size_t length)
{
    try
    {
        // Seeded from the kernel's entropy without blocking.
        CryptoPP::AutoSeededRandomPool pool (false, 32);
        std::string out (length, '\0');
        pool.GenerateBlock (reinterpret_cast<CryptoPP::byte*> (out.data()), out.size());
        return out;
    }
    catch (...)
    {
        return {};
    }
}

std::string randomHex (size_t length)
{
    auto bytes = randomBytes (length);
    // randomBytes reports failure as an empty text, so a short result must not be passed on as if
    // it were random data.
    if (bytes.size() != length)
        return {};
    auto hex = hexEncode (bytes);
    wipe (bytes);
    return hex;
}

// Returns the ciphertext followed by the 16-byte tag, in hex: a 5-byte plaintext gives 21 bytes,
// or 42 digits. The IV is not part of the result, so the caller must keep it for decryption, and
// GCM requires a fresh one for each message under the same key.
std::string aesGcmEncryptHex (const std::string& plaintext, const std::string& keyHex, const std::string& ivHex)
{
    try
    {
        const auto key = hexToSecureBytes (keyHex);
        const auto iv = hexDecode (ivHex);
        // hexDecode does not report bad input, so its result is measured here: AES keys are 16, 24
        // or 32 bytes, meaning 32, 48 or 64 hex digits.
        if ((key.size() != 16 && key.size() != 24 && key.size() != 32) || iv.empty())
            return {};
        CryptoPP::GCM<CryptoPP::AES>::Encryption enc;
        enc.SetKeyWithIV (bytePtr (key.bytes()), key.size(), bytePtr (iv), iv.size());
        std::string out;
        // StringSource owns the filter chain it is given and frees it, so the bare new needs no
        // delete. The true argument pumps all the input through at once.
        CryptoPP::StringSource (plaintext, true,
                                new CryptoPP::AuthenticatedEncryptionFilter (enc, new CryptoPP::StringSink (out), false, 16));
        return hexEncode (out);
    }
    catch (...)
    {
        return {};
    }
}

// Reverses aesGcmEncryptHex and expects the tag in the last 16 bytes, so anything shorter is
// refused. An empty result can mean failure or an empty plaintext.
std::string aesGcmDecryptHex (const std::string& ciphertextHex, const std::string& keyHex, const std::string& ivHex)
{
    try
    {
        const auto key = hexToSecureBytes (keyHex);
        const auto iv = hexDecode (ivHex);
        const auto cipher = hexDecode (ciphertextHex);
        if ((key.size() != 16 && key.size() != 24 && key.size() != 32) || iv.empty() || cipher.size() < 16)
            return {};
        CryptoPP::GCM<CryptoPP::AES>::Decryption dec;
        dec.SetKeyWithIV (bytePtr (key.bytes()), key.size(), bytePtr (iv), iv.size());
        std::string out;
        // The default flags make the filter throw when the tag does not match. The catch below
        // then returns empty, and anything already written to out is discarded.
        CryptoPP::StringSource (cipher, true,
                                new CryptoPP::AuthenticatedDecryptionFilter (dec, new CryptoPP::StringSink (out),
                                                                             CryptoPP::AuthenticatedDecryptionFilter::DEFAULT_FLAGS, 16));
        return out;
    }
    catch (...)
    {
        return {};
    }
}

// Modulus and exponent are raw big-endian bytes, as base64UrlDecode yields them from a key set,
// not hex or Base64 text.
bool verifyRsaSignature (const std::string& signature, int hash, const std::string& message,
                         const std::string& modulus, const std::string& exponent)
{
    try
    {
        if (modulus.empty() || exponent.empty())
            return false;
        CryptoPP::RSA::PublicKey key;
        key.Initialize (CryptoPP::Integer (bytePtr (modulus), modulus.size()),
                        CryptoPP::Integer (bytePtr (exponent), exponent.size()));
        CryptoPP::AutoSeededRandomPool rng (false, 32);
        // Level 0 asks only for quick arithmetic checks on the key, such as an odd modulus, not
        // for a costly examination.
        if (! key.Validate (rng, 0))
            return false;
        // The numbers 1 to 3 are those jwtAlgorithmKind returns, so the two must change together.
        // Every other value falls to SHA-512, so callers must filter out unknown kinds beforehand.
        switch (hash)
        {
            case 0: return verifyWith<CryptoPP::SHA1> (signature, message, key);
            case 1: return verifyWith<CryptoPP::SHA256> (signature, message, key);
            case 2: return verifyWith<CryptoPP::SHA384> (signature, message, key);
            default: return verifyWith<CryptoPP::SHA512> (signature, message, key);
        }
    }
    catch (...)
    {
        return false;
    }
}

Json parseJson (const std::string& text)
{
    try
    {
        // With exceptions off, malformed text comes back as a discarded value. It is turned into
        // null so that callers have one case to test; the text "null" gives the same result.
        auto value = Json::parse (text, nullptr, false, false);
        return value.is_discarded() ? Json() : value;
    }
    catch (...)
    {
        return Json();
    }
}

std::string toJsonText (const Json& value)
{
    if (value.is_null())
        return {};
    try
    {
        // dump throws on a string that is not valid UTF-8, and the caller then gets an empty text.
        // Null also gives an empty text, not "null".
        return value.dump (4);
    }
    catch (...)
    {
        return {};
    }
}

// A missing key, a value of another type and an empty string all look alike to the caller.
std::string getJsonString (const Json& value, const std::string& key)
{
    if (! value.is_object())
        return {};
    const auto it = value.find (key);
    if (it == value.end() || ! it->is_string())
        return {};
    return it->get<std::string>();
}

int32_t getJsonInt (const Json& value, const std::string& key)
{
    if (! value.is_object())
        return 0;
    const auto it = value.find (key);
    if (it == value.end())
        return 0;
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    if (it->is_number_integer())
        return (int32_t) it->get<int64_t>();
    if (it->is_number_float())
    {
        const double d = it->get<double>();
        // Written as a negated range so that NaN, which fails every comparison, also gives 0. The
        // bounds allow for truncation toward zero: -2147483648.5 still becomes the smallest
        // int32_t.
        if (! (d > -2147483649.0 && d < 2147483648.0))
            return 0;
        return (int32_t) d;
    }
    return 0;
}

// Unlike getJsonInt, a boolean counts as absent here and gives 0.
int64_t getJsonInt64 (const Json& value, const std::string& key)
{
    if (! value.is_object())
        return 0;
    const auto it = value.find (key);
    if (it == value.end())
        return 0;
    if (it->is_number_unsigned())
        return (int64_t) it->get<uint64_t>();
    if (it->is_number_integer())
        return it->get<int64_t>();
    if (it->is_number_float())
    {
        const double d = it->get<double>();
        if (! (d > -9.2e18 && d < 9.2e18))
            return 0;
        return (int64_t) d;
    }
    return 0;
}

// Checks presence only: a key whose value is null or "" passes, where hasNonEmptyFields refuses
// it.
bool hasJsonKeys (const Json& value, const std::vector<std::string>& keys)
{
    if (keys.empty())
        return true;
    if (! value.is_object())
        return false;
    for (const auto& k : keys)
        if (! value.contains (k))
            return false;
    return true;
}

bool hasNonEmptyFields (const Json& value, const std::vector<std::string>& keys)
{
    if (keys.empty())
        return true;
    if (! value.is_object())
        return false;
    for (const auto& k : keys)
    {
        const auto it = value.find (k);
        if (it == value.end() || it->is_null())
            return false;
        // Only strings are tested for emptiness; 0, false and an empty array pass.
        if (it->is_string() && it->get_ref<const std::string&>().empty())
            return false;
    }
    return true;
}

bool isLeapYear (int64_t year)
{
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

// Months count from 0, as in std::tm. The leap day is added from March on: for month 2 of 2024 the
// result is 59 + 1 = 60.
int daysBeforeMonth (int64_t year, int month)
{
    static const int table[12] = { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334 };
    if (month < 0 || month > 11)
        return 0;
    return table[month] + (month >= 2 && isLeapYear (year) ? 1 : 0);
}

// Days from 1 January of year 1 to 1 January of the given year. For 1970, y is 1969 and the sum is
// 718685 + 492 - 19 + 4 = 719162, the offset daysToYear subtracts.
int64_t daysFromYearOne (int64_t year)
{
    const int64_t y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400;
}

int64_t daysToYear (int64_t year)
{
    return daysFromYearOne (year) - 719162;
}

// Brings a month outside 0 to 11 into range by moving the year: month 14 of 2023 becomes month 2
// of 2024, and month -1 of 2024 becomes month 11 of 2023.
int64_t daysFromCivil (int64_t year, int64_t month)
{
    if (month > 11)
    {
        year += month / 12;
        month %= 12;
    }
    else if (month < 0)
    {
        year -= (11 - month) / 12;
        month = 11 - (11 - month) % 12;
    }
    return daysToYear (year) + daysBeforeMonth (year, (int) month);
}

int64_t utcFieldsToSeconds (const std::tm& f)
{
    // tm_mday counts from 1, hence the minus one. 1 January 2000 lies 10957 days after the epoch,
    // giving 946684800 seconds.
    return (daysFromCivil ((int64_t) f.tm_year + 1900, f.tm_mon) + f.tm_mday - 1) * 86400
           + (int64_t) f.tm_hour * 3600 + (int64_t) f.tm_min * 60 + f.tm_sec;
}

int64_t parseHttpDate (const std::string& text)
{
    if (! endsWithIgnoringTrailingSpace (text, " GMT"))
        return -1;
    std::tm fields {};
    std::istringstream in (trimmed (text));
    // The day and month names in an HTTP date are English, so the global locale must not affect
    // the parsing.
    in.imbue (std::locale::classic());
    in >> std::get_time (&fields, "%a, %d %b %Y %H:%M:%S GMT");
    // A text that ends in " GMT" but is not an HTTP date is refused rather
    // than read as the part that happened to parse.
    if (in.fail())
        return -1;
    return utcFieldsToSeconds (fields);
}

std::optional<std::tm> toUtcFields (int64_t seconds)
{
    const std::time_t t = (std::time_t) seconds;
    std::tm fields {};
    // gmtime_r fills the caller's struct, not a shared static one, so threads do not disturb each
    // other. It fails when the year does not fit tm_year.
    if (gmtime_r (&t, &fields) == nullptr)
        return std::nullopt;
    return fields;
}

int64_t nowTicks()
{
    using namespace std::chrono;
    // The ratio 1/10000000 makes one count 100 ns, matching ticksPerSecond. This is the wall
    // clock, so it can jump when the system time is set.
    return duration_cast<duration<int64_t, std::ratio<1, 10000000>>> (system_clock::now().time_since_epoch()).count();
}

int64_t nowSeconds()
{
    return nowTicks() / ticksPerSecond;
}

// Returns the text between the first two dots, still encoded and unverified; "a.b.c" gives "b".
std::string jwtPayloadSegment (const std::string& token)
{
    const auto first = token.find ('.');
    if (first == std::string::npos)
        return {};
    const auto second = token.find ('.', first + 1);
    if (second == std::string::npos)
        return {};
    return token.substr (first + 1, second - first - 1);
}
} // namespace orvanta::kestrune::internal
