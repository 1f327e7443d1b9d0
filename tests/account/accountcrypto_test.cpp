/*
 * Checks the account layer's hashing, encryption, text, JSON, date and Base64 helpers against
 * known vectors and worked edge cases. The tests share no state and can run in any order; bytesOf
 * turns hex inputs into raw bytes, and lower evens out letter case before a comparison. Many
 * checks fix how a helper reports bad input: with an empty string, a JSON null or -1, which a
 * caller has to test for.
 */
#include "account/accountcrypto.h"
#include "account/accounttokens.h"

#include <gtest/gtest.h>

namespace accountcrypto_test
{
namespace k = orvanta::kestrune::internal;

std::string bytesOf (const std::string& hex) { return k::hexDecode (hex); }
// hexEncode writes upper-case digits while the vectors are in lower case, so results pass through
// here before they are compared.
std::string lower (std::string s)
{
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast.
    for (auto& c : s)
        c = (char) std::tolower ((unsigned char) c);
    return s;
}

TEST (AccountCrypto, HmacSha256MatchesRfc4231)
{
    struct Case { std::string key, data, mac; };
    const Case cases[] = {
        { std::string (20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { "Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        // A key longer than the hash's block is hashed first.
        { std::string (131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
          "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54" },
    };
    // hmacSha256 takes the data first and the key second. Both are strings, so swapped arguments
    // would still compile.
    for (const auto& c : cases)
        EXPECT_EQ (lower (k::hexEncode (k::hmacSha256 (c.data, c.key))), c.mac) << c.data;
    EXPECT_EQ (k::hmacSha256 ("x", "").size(), 32u);
}

TEST (AccountCrypto, HkdfMatchesRfc5869)
{
    const std::string ikm (22, '\x0b');
    // Case 1, its first 32 bytes, and case 3 (no salt, no info).
    EXPECT_EQ (lower (k::hkdfSha256Hex (ikm, bytesOf ("000102030405060708090a0b0c"), bytesOf ("f0f1f2f3f4f5f6f7f8f9"), 42)),
               "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // The 32-byte form must equal the first 64 hex digits of the 42-byte result above, which takes
    // one whole 32-byte hash block and 10 bytes of the next.
    EXPECT_EQ (lower (k::hkdfSha256Hex32 (ikm, bytesOf ("000102030405060708090a0b0c"), bytesOf ("f0f1f2f3f4f5f6f7f8f9"))),
               "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");
    EXPECT_EQ (lower (k::hkdfSha256Hex (ikm, "", "", 42)),
               "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    EXPECT_EQ (k::hkdfSha256Hex16 (ikm, "s", "i").size(), 32u);
    // HKDF gives at most 255 blocks of 32 bytes, 8160 bytes; asking for 8161 yields an empty
    // string.
    EXPECT_TRUE (k::hkdfSha256Hex (ikm, "", "", 255 * 32 + 1).empty());
}

TEST (AccountCrypto, AesGcmMatchesTheNistVectorAndRefusesTampering)
{
    const std::string key = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
    const std::string iv = "cafebabefacedbaddecaf888";
    const auto plain = bytesOf ("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
    // The first 128 hex digits are the 64 bytes of ciphertext and the last 32 are the 16-byte tag.
    // Encryption returns both joined in this order, and decryption takes them the same way.
    const std::string expected = "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                                 "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
                                 "b094dac5d93471bdec1a502270e3cc6c";
    const auto cipher = k::aesGcmEncryptHex (plain, key, iv);
    EXPECT_EQ (lower (cipher), expected);
    EXPECT_EQ (k::aesGcmDecryptHex (cipher, key, iv), plain);

    auto flipped = cipher;
    // Picks a digit that differs from the present one, so the length stays right and the tag check
    // alone has to notice the change.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    EXPECT_TRUE (k::aesGcmDecryptHex (flipped, key, iv).empty());
    EXPECT_TRUE (k::aesGcmDecryptHex (cipher, k::randomHex32(), iv).empty());
    // 30 hex digits are 15 bytes, less than the 16-byte tag, so there is nothing to split off.
    EXPECT_TRUE (k::aesGcmDecryptHex (cipher.substr (0, 30), key, iv).empty());

    const auto empty = k::aesGcmEncryptHex ("", key, iv);
    // An empty plaintext still gives a tag: 16 bytes, 32 hex digits.
    EXPECT_EQ (empty.size(), 32u);
    EXPECT_EQ (k::aesGcmDecryptHex (empty, key, iv), "");
    EXPECT_TRUE (k::aesGcmEncryptHex ("x", k::randomHex (20), iv).empty());
    EXPECT_TRUE (k::aesGcmEncryptHex ("x", key, "").empty());
}

TEST (AccountCrypto, HexAndText)
{
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    EXPECT_EQ (k::hexEncode (std::string ("\x00\xab", 2)), "00AB");
    for (const char* t : { "00ab", "00AB", "0 0:a:b" })
        EXPECT_EQ (k::hexDecode (t), std::string ("\x00\xab", 2)) << t;
    // A last digit without a partner is dropped: "ABC" gives the single byte AB.
    EXPECT_EQ (k::hexDecode ("ABC"), "\xab");
    EXPECT_EQ (k::randomHex16().size(), 32u);
    EXPECT_NE (k::randomHex16(), k::randomHex16());

    EXPECT_EQ (k::percentEncode (" :a-._~\xc3\xa9"), "%20%3Aa-._~%C3%A9");
    EXPECT_EQ (k::percentDecode ("User%20cancelled"), "User cancelled");
    // A plus sign decodes to a space, and the cut-off "%2" at the end is kept as it stands.
    EXPECT_EQ (k::percentDecode ("a%2Fb+c%2"), "a/b c%2");
    EXPECT_EQ (k::percentDecode (k::percentEncode ("x/y?z=\x01")), "x/y?z=\x01");
    // The empty piece between two separators is kept, but a separator at the end adds no further
    // piece.
    EXPECT_EQ (k::splitText ("a,,b,", ','), (std::vector<std::string> { "a", "", "b" }));
    EXPECT_TRUE (k::splitText ("", ',').empty());
    EXPECT_TRUE (k::endsWithIgnoringTrailingSpace ("Thu GMT\r\n", " GMT"));
    EXPECT_FALSE (k::endsWithIgnoringTrailingSpace ("GMT", " GMT"));
    EXPECT_EQ (k::removeWhitespace (" a\tb\r\nc\v\f"), "abc");
}

TEST (AccountCrypto, Json)
{
    EXPECT_TRUE (k::parseJson ("").is_null());
    EXPECT_TRUE (k::parseJson ("{\"a\":").is_null());
    EXPECT_TRUE (k::parseJson ("{} x").is_null());
    EXPECT_EQ (k::toJsonText (k::Json()), "");
    EXPECT_EQ (k::toJsonText (k::Json::object()), "{}");
    EXPECT_EQ (k::toJsonText (k::Json ("\xff")), "");   // not UTF-8

    const auto v = k::parseJson (R"({"s":"5","t":true,"f":2.9,"n":null,"e":"","z":0})");
    // The number readers do not parse strings, so "5" reads as 0. They differ on booleans:
    // getJsonInt turns true into 1, getJsonInt64 gives 0. Fractions are cut off, 2.9 to 2.
    EXPECT_EQ (k::getJsonInt (v, "s"), 0);
    EXPECT_EQ (k::getJsonInt (v, "t"), 1);
    EXPECT_EQ (k::getJsonInt64 (v, "t"), 0);
    EXPECT_EQ (k::getJsonInt (v, "f"), 2);
    EXPECT_EQ (k::getJsonString (v, "s"), "5");
    EXPECT_EQ (k::getJsonString (v, "t"), "");
    // hasJsonKeys asks whether the keys exist, so a null value passes; hasNonEmptyFields refuses
    // null and "" but takes the number 0.
    EXPECT_TRUE (k::hasJsonKeys (v, { "n", "s" }));
    EXPECT_FALSE (k::hasNonEmptyFields (v, { "n" }));
    EXPECT_FALSE (k::hasNonEmptyFields (v, { "e" }));
    EXPECT_TRUE (k::hasNonEmptyFields (v, { "z", "t", "s" }));
    EXPECT_FALSE (k::hasNonEmptyFields (k::Json::array(), { "s" }));
}

TEST (AccountCrypto, CalendarAndHttpDates)
{
    EXPECT_EQ (k::parseHttpDate ("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
    // 9075 whole days give 784080000 seconds, and 08:49:37 adds 31777.
    EXPECT_EQ (k::parseHttpDate ("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ (k::parseHttpDate ("Sun, 06 Nov 1994 08:49:37 GMT \r\n"), 784111777);
    EXPECT_EQ (k::parseHttpDate ("Sun, 06 Nov 1994 08:49:37 UTC"), -1);
    EXPECT_EQ (k::parseHttpDate ("garbage GMT"), -1);
    EXPECT_EQ (k::parseHttpDate ("Tue, 29 Feb 2000 12:00:00 GMT"), 951825600);
    EXPECT_EQ (k::daysFromCivil (1970, 0), 0);
    // Months count from 0 and may run over either end of the year: month 12 of 1970 is January
    // 1971, day 365, and month -1 is December 1969, 31 days before the epoch.
    EXPECT_EQ (k::daysFromCivil (1970, 12), 365);
    EXPECT_EQ (k::daysFromCivil (1971, 0), 365);
    EXPECT_EQ (k::daysFromCivil (1970, -1), -31);
    EXPECT_EQ (k::daysFromCivil (1969, 11), -31);
    EXPECT_TRUE (k::isLeapYear (2000));
    EXPECT_FALSE (k::isLeapYear (1900));
    const auto f = k::toUtcFields (784111777);
    ASSERT_TRUE (f.has_value());
    EXPECT_EQ (k::utcFieldsToSeconds (*f), 784111777);
    EXPECT_EQ (k::jwtPayloadSegment ("a.b.c"), "b");
    EXPECT_EQ (k::jwtPayloadSegment ("a.b"), "");
    EXPECT_EQ (k::jwtPayloadSegment ("a..c"), "");
}

TEST (AccountCrypto, Base64UrlEdges)
{
    EXPECT_EQ (k::base64UrlEncode ("f"), "Zg");
    EXPECT_EQ (k::base64UrlEncode ("fo"), "Zm8");
    EXPECT_EQ (k::base64UrlEncode ("foo"), "Zm9v");
    // The 24 bits split into 62, 63, 63, 62, which hits both characters in which the URL alphabet
    // differs from standard Base64.
    EXPECT_EQ (k::base64UrlEncode ("\xfb\xff\xfe"), "-__-");
    // With true as second argument whitespace is removed before encoding, leaving "foo".
    EXPECT_EQ (k::base64UrlEncode (" f o\no ", true), "Zm9v");
    for (std::string s : { "", "f", "fo", "foo", "foob", "fooba", "foobar", "\x00\xff\x10" })
        EXPECT_EQ (k::base64UrlDecode (k::base64UrlEncode (s)), s);
    EXPECT_EQ (k::base64UrlDecode ("Zg=="), "f");
    EXPECT_EQ (k::base64UrlDecode ("Zm8="), "fo");
    // Decoding ends at the first group with a missing third or fourth place.
    EXPECT_EQ (k::base64UrlDecode ("Zg==Zm9v"), "f");
    EXPECT_EQ (k::base64UrlDecode ("Zm8=Zm9v"), "fo");
    // One character carries 6 bits, too few for a byte.
    EXPECT_EQ (k::base64UrlDecode ("Z"), "");
    EXPECT_EQ (k::base64UrlDecode ("Zm9v+/"), "foo");   // standard Base64's extra characters are not ours
}
} // namespace accountcrypto_test
