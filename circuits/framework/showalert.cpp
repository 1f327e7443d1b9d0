#include "circuits/framework/showalert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

namespace
{
std::mutex& sinkLock()
{
    static std::mutex lock;
    return lock;
}

qv::AlertSink& currentSink()
{
    static qv::AlertSink sink;
    return sink;
}
} // namespace

void showAlert (const juce::String& text)
{
    qv::AlertSink sink;
    {
        const std::lock_guard<std::mutex> guard (sinkLock());
        sink = currentSink();
    }

    if (sink)
        sink (text);
    else
        std::cerr << text << std::endl;
}

qv::AlertSink qv::setAlertSink (AlertSink sink)
{
    const std::lock_guard<std::mutex> guard (sinkLock());
    std::swap (currentSink(), sink);
    return sink;
}

namespace
{
// The length of the UTF-8 sequence that starts at p (at most `left` bytes),
// with its code point; 0 when the bytes there form no character (a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate or
// a value past U+10FFFF).
size_t decodeUtf8 (const unsigned char* p, size_t left, uint32_t& cp) noexcept
{
    const unsigned char b = p[0];
    if (b < 0x80)
    {
        cp = b;
        return 1;
    }
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xbf;
    if (b >= 0xc2 && b <= 0xdf)
        n = 2;
    else if (b >= 0xe0 && b <= 0xef)
    {
        n = 3;
        if (b == 0xe0)
            lo = 0xa0;
        else if (b == 0xed)
            hi = 0x9f;
    }
    else if (b >= 0xf0 && b <= 0xf4)
    {
        n = 4;
        if (b == 0xf0)
            lo = 0x90;
        else if (b == 0xf4)
            hi = 0x8f;
    }
    if (n == 0 || left < n || p[1] < lo || p[1] > hi)
        return 0;
    cp = b & (0x7fu >> n);
    for (size_t i = 1; i < n; ++i)
    {
        if (i > 1 && (p[i] & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3fu);
    }
    return n;
}

// Characters that move text about without being seen: C1 controls, the line
// and paragraph separators, and the marks, embeddings, overrides and
// isolates of bidirectional text.
bool hiddenControl (uint32_t cp) noexcept
{
    return (cp >= 0x80 && cp <= 0x9f) || cp == 0x061c || cp == 0x200e || cp == 0x200f
           || (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

void appendHex (std::string& out, const char* prefix, uint32_t value, int digits)
{
    static const char hex[] = "0123456789abcdef";
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xf];
}
} // namespace

juce::String qv::shownOnOneLine (const char* bytes, size_t size)
{
    if (bytes == nullptr || size == 0)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    std::string out;
    out.reserve (std::min (size, shownOnOneLineLimit) + 16);
    size_t i = 0;
    for (size_t shown = 0; i < size && shown < shownOnOneLineLimit; ++shown)
    {
        uint32_t cp = 0;
        const size_t n = decodeUtf8 (p + i, size - i, cp);
        if (n == 0)
            appendHex (out, "\\x", p[i], 2);
        else if (cp == '\\')
            out += "\\\\";
        else if (cp < 0x20 || cp == 0x7f)
            appendHex (out, "\\x", cp, 2);
        else if (hiddenControl (cp))
            appendHex (out, "\\u", cp, 4);
        else
            out.append (bytes + i, n);
        i += n == 0 ? 1 : n;
    }
    if (i < size)
        out += "... (" + std::to_string (size - i) + " more bytes)";
    // Every byte appended is ASCII or a whole, valid sequence.
    return juce::String (juce::CharPointer_UTF8 (out.data()), juce::CharPointer_UTF8 (out.data() + out.size()));
}

juce::String qv::shownOnOneLine (const juce::String& text)
{
    // The raw bytes, not the string's characters: a string made from bytes
    // that are not UTF-8 keeps them, and stepping through its characters
    // then runs past its end.
    const char* raw = text.toRawUTF8();
    return shownOnOneLine (raw, std::strlen (raw));
}
