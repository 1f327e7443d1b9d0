#include "circuits/framework/boundedxml.h"

#include "circuits/framework/showalert.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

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

// The parser appends an attribute's value piece by piece, each piece
// between two references copying what it holds so far: references times
// length is what reading the value costs.
bool valueTooCostly (View value)
{
    size_t references = 0;
    for (const char c : value)
        references += c == '&' ? 1 : 0;
    return references > 0 && references * value.size() > qv::kMaxXmlValueWork;
}

// The names the parser pools (JUCE keeps one sorted list of every element
// and attribute name in the process and inserts each new one in place, so
// its cost grows with the square of the distinct names), counted as the
// start tags are read.
struct Names
{
    std::unordered_set<View> distinct;
    int inElement = 0;
    bool tooManyInElement = false;
    bool tooManyDistinct = false;
    bool costlyValue = false;
    size_t lenientTo = 0;   // where the last reading of a tag's rest ended

    void attribute (View name)
    {
        if (++inElement > qv::kMaxXmlAttributesPerElement)
            tooManyInElement = true;
        add (name);
    }
    void add (View name)
    {
        if (! tooManyDistinct && ! name.empty() && distinct.insert (name).second
            && (int) distinct.size() > qv::kMaxXmlNames)
            tooManyDistinct = true;
    }
    bool broken() const { return tooManyInElement || tooManyDistinct || costlyValue; }
};

bool isLenientNameChar (char c)
{
    return isNameChar (c) || ! isAscii (c);
}

// The rest of a tag the structural reading gave up on at a character beyond
// ASCII, which the parser may take as part of a name: every word in it
// counts as a name, one followed by '=' as an attribute, and a quoted value
// is read as the parser reads it. Ends at the next '<' or '>' outside a
// value, and never reads what an earlier call read.
void countRestOfTag (View s, size_t i, Names& names)
{
    i = std::max (i, names.lenientTo);
    while (! names.broken())
    {
        while (i < s.size() && s[i] != '<' && s[i] != '>' && ! isLenientNameChar (s[i]))
            ++i;
        if (i >= s.size() || s[i] == '<' || s[i] == '>')
            break;
        const size_t start = i;
        while (i < s.size() && isLenientNameChar (s[i]))
            ++i;
        const auto name = s.substr (start, i - start);
        while (i < s.size() && isSpace (s[i]))
            ++i;
        if (i >= s.size() || s[i] != '=')
        {
            names.add (name);
            continue;
        }
        names.attribute (name);
        ++i;
        while (i < s.size() && isSpace (s[i]))
            ++i;
        if (i < s.size() && (s[i] == '"' || s[i] == '\''))
        {
            const auto close = s.find (s[i], i + 1);
            if (close == npos)
            {
                i = s.size();
                break;
            }
            names.costlyValue = names.costlyValue || valueTooCostly (s.substr (i + 1, close - i - 1));
            i = close + 1;
        }
    }
    names.lenientTo = i;
}

enum class Tag
{
    opens,   // its children follow
    closed,  // the parser reads no children of it
    endOfText
};

// Reads a start tag from just after its '<' the way the parser does, and
// answers whether the parser then reads children. A tag holding anything
// beyond ASCII outside its quoted values counts as opening: the parser
// classifies such characters by the C library's locale, and counting too
// deep only refuses a damaged file, while counting too shallow would let a
// deep one through. For the same reason the rest of a tag read no further
// is counted for names as if those characters belonged to them.
Tag readStartTag (View s, size_t& i, Names& names)
{
    names.inElement = 0;
    size_t checkedTo = i;
    bool foreign = false;
    auto check = [&] (size_t end) {
        for (; ! foreign && checkedTo < end && checkedTo < s.size(); ++checkedTo)
            foreign = ! isAscii (s[checkedTo]);
    };
    // The whole tag was read.
    auto finished = [&] (size_t end) {
        check (end);
        return foreign ? Tag::opens : Tag::closed;
    };
    // The reading stopped at `at`, which the parser may see otherwise.
    auto stoppedAt = [&] (size_t at) {
        check (at + 1);
        if (! foreign)
            return Tag::closed;
        countRestOfTag (s, at, names);
        return Tag::opens;
    };

    if (i < s.size() && ! isNameChar (s[i]))
    {
        i = skipGap (s, i);
        if (i == npos)
            return Tag::endOfText;
    }
    if (i >= s.size() || ! isNameChar (s[i]))
        return stoppedAt (i);
    const size_t nameStart = i;
    while (i < s.size() && isNameChar (s[i]))
        ++i;
    names.add (s.substr (nameStart, i - nameStart));

    while (! names.broken())
    {
        i = skipGap (s, i);
        if (i == npos || i >= s.size())
            return Tag::endOfText;
        const char c = s[i];
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '>')
        {
            i += 2;
            return finished (i);
        }
        if (c == '>')
        {
            ++i;
            return Tag::opens;
        }
        if (! isNameChar (c))
            return stoppedAt (i);

        const size_t attributeStart = i;
        while (i < s.size() && isNameChar (s[i]))
            ++i;
        const auto attribute = s.substr (attributeStart, i - attributeStart);
        i = skipGap (s, i);
        if (i == npos || i >= s.size())
            return Tag::endOfText;
        if (s[i++] != '=')
            return stoppedAt (i - 1);
        names.attribute (attribute);
        i = skipGap (s, i);
        if (i == npos || i >= s.size())
            return Tag::endOfText;
        const char quote = s[i];
        if (quote != '"' && quote != '\'')
            return stoppedAt (i);
        check (i);
        const auto close = s.find (quote, i + 1);
        if (close == npos)
            return Tag::endOfText;   // the parser stops at an unmatched quote
        names.costlyValue = names.costlyValue || valueTooCostly (s.substr (i + 1, close - i - 1));
        i = close + 1;
        checkedTo = i;
    }
    return Tag::endOfText;   // refused for its names: the caller says why
}

// A document type declaration, read as the parser does (nested angle
// brackets), from just after "<!DOCTYPE". Empty when the parser may see it,
// otherwise why not. The parser searches the declarations of an internal
// subset word by word for every entity it does not know, so a long subset
// and many references multiply; it uses them for nothing but entities.
juce::String skipDoctype (View s, size_t& i)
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
    if (declaration.containsIgnoreCase ("<!ENTITY"))
        return "it declares entities";
    if (declaration.containsChar ('['))
        return "its document type declaration holds declarations of its own";
    return {};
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
    size_t names = 0;
    return checkXmlBounds (text, names);
}

juce::String checkXmlBounds (const juce::String& text, size_t& distinctNames)
{
    distinctNames = 0;
    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes > kMaxXmlBytes)
        return tooLarge();

    const View s (text.toRawUTF8(), bytes);
    const auto tooDeep = "its elements nest deeper than " + juce::String (kMaxXmlDepth) + " levels";
    Names names;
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
            if (const auto why = skipDoctype (s, i); why.isNotEmpty())
                return why;
        }
        else if (startsWithAt (s, i, "</"))
        {
            // The parser looks for the end of an end tag again at every
            // level it returns through.
            depth = juce::jmax (0, depth - 1);
            i = after (s, i + 2, ">");
            if (i == npos)
                return "it ends inside an end tag";
        }
        else
        {
            ++i;
            const auto tag = readStartTag (s, i, names);
            if (names.tooManyInElement)
                return "an element holds more than " + juce::String (kMaxXmlAttributesPerElement) + " attributes";
            if (names.tooManyDistinct)
                return "it holds more than " + juce::String (kMaxXmlNames) + " distinct names of elements and attributes";
            if (names.costlyValue)
                return "an attribute's value holds more references (&...;) than its length allows";
            if (tag == Tag::endOfText)
                break;
            if (tag == Tag::opens && ++depth > kMaxXmlDepth)
                return tooDeep;
        }
        if (i == npos)
            break;
    }
    distinctNames = names.distinct.size();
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
    size_t names = 0;
    const auto why = checkXmlBounds (text, names);
    if (why.isNotEmpty())
        return refuse (why, error, refused);
    // JUCE's pool of names is swept only every half minute, so documents
    // read one after another (a folder of modules) would add up to the
    // square again: a document of many names first sweeps out the names no
    // one holds any more.
    if (names > kSweptXmlNames)
        juce::StringPool::getGlobalPool().garbageCollect();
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

std::unique_ptr<juce::XmlElement> parseBoundedXmlFromBinary (const void* data, size_t size)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    if (length == 0 || length > kMaxXmlBytes)
        return nullptr;
    return parseBoundedXml (juce::String::fromUTF8 (static_cast<const char*> (data) + 8,
                                                    (int) std::min (size - 8, length)));
}

namespace
{
// Why a settings file must not reach juce::PropertiesFile, which reads it
// itself: through a file source that loads any document type the text names
// beside it (and expands the entities declared there without bound), and as
// a binary file whose counts it trusts. Only a settings document the bounded
// reader read from its text gets there.
juce::String settingsRefusal (const juce::File& file)
{
    if (file.getSize() > (juce::int64) kMaxXmlBytes)
        return tooLarge();
    const auto text = file.loadFileAsString();
    juce::String error;
    const auto root = parseBoundedXml (text, &error);
    if (root == nullptr)
        return error;
    if (! root->hasTagName ("PROPERTIES"))
        return "it is not a settings file";
    // JUCE parses every value again as it saves the file (one that reads as
    // XML is written as elements): a value the parser must not see would
    // crash or stall the next save.
    for (const auto* value : root->getChildWithTagNameIterator ("VALUE"))
        if (const auto why = checkXmlBounds (value->getStringAttribute ("val")); why.isNotEmpty())
            return "the value " + value->getStringAttribute ("name").quoted() + " holds XML that the parser must not "
                   "see (" + why + ")";
    // The parser reads a document type only at the start, before the root.
    const auto doctype = text.indexOfIgnoreCase ("<!DOCTYPE");
    if (doctype >= 0 && doctype < text.indexOfIgnoreCase ("<PROPERTIES"))
    {
        juce::StringArray words;
        words.addTokens (text.substring (doctype, text.indexOfChar (doctype, '>')), " \t\r\n", "\"'");
        if (words.contains ("SYSTEM", true) || words.contains ("PUBLIC", true))
            return "it names a document type in another file";
    }
    return {};
}
} // namespace

bool setAsideXmlBeyondBounds (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() == 0)
        return false;
    const auto why = settingsRefusal (file);
    if (why.isEmpty())
        return false;
    const auto aside = file.getSiblingFile (file.getFileName() + ".refused").getNonexistentSibling (false);
    const bool moved = file.moveFileTo (aside);
    showAlert ("The settings file " + file.getFullPathName() + " could not be read: " + why + "."
               + (moved ? "\nIt was kept as " + aside.getFileName() + "; the settings start afresh." : juce::String()));
    return moved;
}
} // namespace qv
