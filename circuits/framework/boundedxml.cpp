#include "circuits/framework/boundedxml.h"

#include "circuits/framework/showalert.h"

#include <string_view>

namespace
{
using View = std::string_view;
constexpr size_t npos = View::npos;

bool isSpace (char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// The parser's identifier characters as far as ASCII goes.
bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

bool isAscii (char c)
{
    return static_cast<unsigned char> (c) < 0x80;
}

bool startsWithAt (View s, size_t i, View token)
{
    return s.compare (i, token.size(), token) == 0;
}

// The position after the end token, npos when the text ends first.
size_t after (View s, size_t from, View endToken)
{
    const auto at = s.find (endToken, from);
    return at == npos ? npos : at + endToken.size();
}

// What the parser skips between the parts of a tag: white space, comments
// and processing instructions. npos when one of them is never closed.
size_t skipGap (View s, size_t i)
{
    for (;;)
    {
        while (i < s.size() && isSpace (s[i]))
            ++i;
        if (startsWithAt (s, i, "<!--"))
            i = after (s, i + 4, "-->");
        else if (startsWithAt (s, i, "<?"))
            i = after (s, i + 2, "?>");
        else
            return i;
        if (i == npos)
            return npos;
    }
}

enum class Tag
{
    opens,   // its children follow
    closed,  // the parser reads no children of it
    endOfText
};

// Reads a start tag from just after its '<' the way the parser does, and
// answers whether the parser then reads children. A tag holding anything
// beyond ASCII counts as opening: the parser classifies such characters by
// the C library's locale, and counting too deep only refuses a damaged file,
// while counting too shallow would let a deep one through.
Tag readStartTag (View s, size_t& i)
{
    const size_t start = i;
    auto opensUnlessAscii = [&] (size_t end) {
        for (size_t k = start; k < end && k < s.size(); ++k)
            if (! isAscii (s[k]))
                return Tag::opens;
        return Tag::closed;
    };

    if (i < s.size() && ! isNameChar (s[i]))
    {
        i = skipGap (s, i);
        if (i == npos)
            return Tag::endOfText;
    }
    if (i >= s.size() || ! isNameChar (s[i]))
        return opensUnlessAscii (i + 1);
    while (i < s.size() && isNameChar (s[i]))
        ++i;

    for (;;)
    {
        i = skipGap (s, i);
        if (i == npos || i >= s.size())
            return Tag::endOfText;
        const char c = s[i];
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '>')
        {
            i += 2;
            return opensUnlessAscii (i);
        }
        if (c == '>')
        {
            ++i;
            return Tag::opens;
        }
        if (! isNameChar (c))
            return opensUnlessAscii (i + 1);

        while (i < s.size() && isNameChar (s[i]))
            ++i;
        i = skipGap (s, i);
        if (i == npos || i >= s.size())
            return Tag::endOfText;
        if (s[i++] != '=')
            return opensUnlessAscii (i);
        i = skipGap (s, i);
        if (i == npos || i >= s.size())
            return Tag::endOfText;
        const char quote = s[i];
        if (quote != '"' && quote != '\'')
            return opensUnlessAscii (i + 1);
        const auto close = s.find (quote, i + 1);
        if (close == npos)
            return Tag::endOfText;   // the parser stops at an unmatched quote
        i = close + 1;
    }
}

// A document type declaration, read as the parser does (nested angle
// brackets), from just after "<!DOCTYPE". False when it declares entities.
bool skipDoctype (View s, size_t& i)
{
    const size_t start = i;
    for (int open = 1; open > 0 && i < s.size(); ++i)
    {
        if (s[i] == '<')
            ++open;
        else if (s[i] == '>')
            --open;
    }
    const auto declaration = juce::String::fromUTF8 (s.data() + start, (int) (i - start));
    return ! declaration.containsIgnoreCase ("<!ENTITY");
}
juce::String tooLarge()
{
    return "it is larger than " + juce::String ((int) (qv::kMaxXmlBytes >> 20)) + " MB";
}
} // namespace

namespace qv
{
juce::String checkXmlBounds (const juce::String& text)
{
    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes > kMaxXmlBytes)
        return tooLarge();

    const View s (text.toRawUTF8(), bytes);
    const auto tooDeep = "its elements nest deeper than " + juce::String (kMaxXmlDepth) + " levels";
    int depth = 0;
    size_t i = 0;
    while ((i = s.find ('<', i)) != npos)
    {
        if (startsWithAt (s, i, "<!--"))
            i = after (s, i + 4, "-->");
        else if (startsWithAt (s, i, "<![CDATA["))
            i = after (s, i + 9, "]]>");
        else if (startsWithAt (s, i, "<?"))
            i = after (s, i + 2, "?>");
        else if (startsWithAt (s, i, "<!DOCTYPE"))
        {
            i += 9;
            if (! skipDoctype (s, i))
                return "it declares entities";
        }
        else if (startsWithAt (s, i, "</"))
        {
            depth = juce::jmax (0, depth - 1);
            i = after (s, i + 2, ">");
        }
        else
        {
            ++i;
            const auto tag = readStartTag (s, i);
            if (tag == Tag::endOfText)
                break;
            if (tag == Tag::opens && ++depth > kMaxXmlDepth)
                return tooDeep;
        }
        if (i == npos)
            break;
    }
    return {};
}

namespace
{
std::unique_ptr<juce::XmlElement> refuse (const juce::String& why, juce::String* error, bool* refused)
{
    if (error != nullptr)
        *error = why;
    if (refused != nullptr)
        *refused = true;
    return nullptr;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, juce::String* error, bool* refused)
{
    if (refused != nullptr)
        *refused = false;
    const auto why = checkXmlBounds (text);
    if (why.isNotEmpty())
        return refuse (why, error, refused);
    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();
    if (root == nullptr && error != nullptr)
    {
        *error = document.getLastParseError();
        if (error->isEmpty())
            *error = "not an XML document";
    }
    return root;
}

std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::File& file, juce::String* error, bool* refused)
{
    if (file.getSize() > (juce::int64) kMaxXmlBytes)
        return refuse (tooLarge(), error, refused);
    return parseBoundedXml (file.loadFileAsString(), error, refused);
}

bool setAsideXmlBeyondBounds (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    const auto why = file.getSize() > (juce::int64) kMaxXmlBytes ? tooLarge() : checkXmlBounds (file.loadFileAsString());
    if (why.isEmpty())
        return false;
    const auto aside = file.getSiblingFile (file.getFileName() + ".refused").getNonexistentSibling (false);
    const bool moved = file.moveFileTo (aside);
    showAlert ("The settings file " + file.getFullPathName() + " could not be read: " + why + "."
               + (moved ? "\nIt was kept as " + aside.getFileName() + "; the settings start afresh." : juce::String()));
    return moved;
}
} // namespace qv
