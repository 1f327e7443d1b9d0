#include "circuits/framework/showalert.h"

#include <gtest/gtest.h>

#include <string>

// What a notice or a terminal shows of a stored string: every byte accounted
// for, nothing that moves the text about, and never more than a bounded
// amount of any string however long or however damaged.
namespace shownononeline_tests
{
namespace
{
std::string shownBytes (const std::string& bytes)
{
    return qv::shownOnOneLine (bytes.data(), bytes.size()).toStdString();
}

TEST (ShownOnOneLine, EscapesWhatIsNoTextAndKeepsWhatIs)
{
    const struct
    {
        const char* what;
        std::string bytes, shown;
    } cases[] = {
        { "plain text", "Crunch, bright", "Crunch, bright" },
        { "the backslash", "a\\b", "a\\\\b" },
        { "a terminal's escape", "\x1b[31mred", "\\x1b[31mred" },
        { "a line break and a zero byte", std::string ("a\nb\0c", 5), "a\\x0ab\\x00c" },
        { "the byte 0xFF", "\xff", "\\xff" },
        { "a character cut short", "AAAA\xe2\x80", "AAAA\\xe2\\x80" },
        { "a stray continuation byte", "a\x80z", "a\\x80z" },
        { "an overlong slash", "\xc0\xaf", "\\xc0\\xaf" },
        { "a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80" },
        { "past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80" },
        { "a C1 control", "\xc2\x9b" "2J", "\\u009b2J" },
        { "right-to-left override", "abc\xe2\x80\xaetxt.exe", "abc\\u202etxt.exe" },
        { "isolates and marks", "\xe2\x81\xa7x\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c", "\\u2067x\\u2069\\u200f\\u061c" },
        { "the line separator", "a\xe2\x80\xa8" "b", "a\\u2028b" },
        { "letters of other scripts", "Cr\xc3\xa9me \xe2\x82\xac \xf0\x9f\x8e\xb8", "Cr\xc3\xa9me \xe2\x82\xac \xf0\x9f\x8e\xb8" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (shownBytes (c.bytes), c.shown);
        // A string made from the same bytes shows the same, invalid bytes
        // and all.
        const auto text = juce::String::fromUTF8 (c.bytes.data(), static_cast<int> (c.bytes.size()));
        if (c.bytes.find ('\0') == std::string::npos)
        {
            EXPECT_EQ (qv::shownOnOneLine (text).toStdString(), c.shown);
        }
    }
}

// Names of megabytes: the first part is shown and the rest counted, so the
// work done is bounded whatever the length (a name of 2 MB took past 100 s).
TEST (ShownOnOneLine, ALongNameIsCutToTheBoundAndSaysHowMuchIsLeft)
{
    for (const size_t size : { size_t (300000), size_t (1) << 20, size_t (2) << 20 })
        for (const char fill : { 'A', '\xff', '\x1b' })
        {
            SCOPED_TRACE (std::to_string (size) + " bytes of " + std::to_string (static_cast<unsigned char> (fill)));
            const std::string bytes (size, fill);
            const auto shown = shownBytes (bytes);
            const auto tail = "... (" + std::to_string (size - qv::shownOnOneLineLimit) + " more bytes)";
            ASSERT_GE (shown.size(), tail.size());
            EXPECT_EQ (shown.substr (shown.size() - tail.size()), tail);
            const size_t each = fill == 'A' ? 1 : 4;
            EXPECT_EQ (shown.size(), qv::shownOnOneLineLimit * each + tail.size());
        }
    // Right at the bound nothing is cut.
    const std::string exact (qv::shownOnOneLineLimit, 'x');
    EXPECT_EQ (shownBytes (exact), exact);
    // A character is never cut in half: the bound counts characters.
    std::string euros;
    for (size_t i = 0; i <= qv::shownOnOneLineLimit; ++i)
        euros += "\xe2\x82\xac";
    const auto shown = juce::String (qv::shownOnOneLine (euros.data(), euros.size()));
    EXPECT_TRUE (shown.endsWith ("... (3 more bytes)")) << shown;
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (shown.toRawUTF8(), static_cast<int> (shown.getNumBytesAsUTF8())));
}
} // namespace
} // namespace shownononeline_tests
