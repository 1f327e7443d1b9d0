#include "circuits/framework/boundedxml.h"

#include "circuits/framework/showalert.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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

// The parser's text loop stops at a processing instruction, and reading the
// content again skips it and sees text where it expects markup: it rolls
// back to the instruction and reads nothing, for ever. From just after an
// instruction's "?>": true when the parser, skipping what it skips there,
// would find anything but '<' or the end. Taken wherever an instruction
// stands (also before the root, where it is harmless), as the content it
// loops in cannot be told from here.
bool instructionStalls (View s, size_t afterInstruction)
{
    if (afterInstruction == npos)
        return false;
    const auto next = skipGap (s, afterInstruction);
    return next != npos && next < s.size() && s[next] != '<';
}

// A reference the parser does not know (anything but &amp; &quot; &apos;
// &lt; &gt; and &#...) makes it look for the next ';' from where it stands,
// wherever that is: many of them far from any ';' cost the square of the
// length.
bool unknownReferencesTooCostly (View s)
{
    size_t work = 0;
    size_t semicolon = 0;
    for (size_t i = s.find ('&'); i != npos; i = s.find ('&', i + 1))
    {
        const auto rest = s.substr (i + 1, 5);
        auto known = [&rest] (View name) {
            if (rest.size() < name.size())
                return false;
            for (size_t k = 0; k < name.size(); ++k)
                if (std::tolower (static_cast<unsigned char> (rest[k])) != name[k])
                    return false;
            return true;
        };
        if (known ("amp;") || known ("quot;") || known ("apos;") || known ("lt;") || known ("gt;")
            || (! rest.empty() && rest[0] == '#'))
            continue;
        if (semicolon != npos && semicolon <= i)
            semicolon = s.find (';', i + 1);
        work += (semicolon == npos ? s.size() : semicolon) - i;
        if (work > qv::kMaxXmlValueWork)
            return true;
    }
    return false;
}

// What juce::AudioProcessor::copyXmlToBinary starts a state with.
constexpr juce::uint32 kXmlStateMagic = 0x21324356;

juce::String tooLarge()
{
    return "it is larger than " + juce::String ((int) (qv::kMaxXmlBytes >> 20)) + " MB";
}
} // namespace


namespace
{
// Outside documents are read by expat, which reads any text in time and
// memory linear in its length, into the tree JUCE's own parser would have
// made of it. The bounds above still hold for the tree (its depth, its
// names, which JUCE pools) and the document types are refused as before.
//
// Where the two parsers differ on what the program writes or ships, the
// text is first brought to what expat reads as JUCE did:
// - an attribute's line ends and tabs, which expat turns into spaces, are
//   given as references (JUCE keeps them);
// - a reference to a character XML has no place for (the controls below
//   space but tab and the line ends, U+FFFE and U+FFFF: JUCE writes them so
//   and reads them back) is given as a noncharacter that stands for it
//   while expat reads, and turned back after. A document that holds one of
//   those noncharacters itself keeps its references, which expat refuses.
constexpr juce::juce_wchar kStandInBase = 0xfdd0;   // U+FDD1..U+FDEF for 1..31

bool isXmlChar (juce::int64 c)
{
    return c == 9 || c == 10 || c == 13 || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
           || (c >= 0x10000 && c <= 0x10ffff);
}

juce::juce_wchar standInFor (juce::int64 c)
{
    if (c >= 1 && c < 0x20)
        return kStandInBase + (juce::juce_wchar) c;
    if (c == 0xfffe || c == 0xffff)
        return (juce::juce_wchar) c + 0x10000;
    return 0;
}

bool isStandIn (juce::juce_wchar c)
{
    return (c > kStandInBase && c <= kStandInBase + 0x1f) || c == 0x1fffe || c == 0x1ffff;
}

juce::juce_wchar standsFor (juce::juce_wchar c)
{
    return c >= 0x10000 ? c - 0x10000 : c - kStandInBase;
}

// "&#...;" at i: its code point and length, or a length of 0 when it is no
// character reference expat reads.
juce::int64 characterReference (View s, size_t i, size_t& length)
{
    length = 0;
    size_t k = i + 2;
    const bool hex = k < s.size() && s[k] == 'x';
    if (hex)
        ++k;
    juce::int64 value = 0;
    const size_t digitsFrom = k;
    for (; k < s.size() && k - digitsFrom < 10; ++k)
    {
        const auto c = s[k];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            break;
        value = value * (hex ? 16 : 10) + digit;
    }
    if (k == digitsFrom || k >= s.size() || s[k] != ';')
        return 0;
    length = k + 1 - i;
    return value;
}

void appendUtf8 (std::string& out, juce::juce_wchar c)
{
    char buffer[8] = {};
    const auto n = juce::CharPointer_UTF8 (buffer).getBytesRequiredFor (c);
    juce::CharPointer_UTF8 (buffer).write (c);
    out.append (buffer, n);
}

// The text as expat is to read it, and whether stand-ins were put in.
// Markup is followed only as far as where comments, attribute values and
// references lie: whatever this reads differently in a document that is not
// well-formed, expat refuses it all the same.
struct Prepared
{
    std::string text;
    bool changed = false;
    bool standIns = false;
};

bool literalStandInAt (View s, size_t i)
{
    const auto c = static_cast<unsigned char> (s[i]);
    if ((c != 0xef || i + 2 >= s.size()) && (c != 0xf0 || i + 3 >= s.size()))
        return false;
    // The text ends in a zero (it is a juce::String's or a copy of one).
    return isStandIn (*juce::CharPointer_UTF8 (const_cast<char*> (s.data() + i)));
}

// One walk over the text. Without `out` it only looks: whether stand-ins
// are needed and whether the text holds one itself. With it, it writes the
// text expat reads: comments emptied (JUCE reads "--" in one, which XML
// does not allow, and the program's own files hold it) but for their line
// ends, attributes' white space and, when useStandIns, the references to
// characters XML has no place for replaced.
void walkForExpat (View s, std::string* out, bool useStandIns, bool& needsStandIn, bool& holdsStandIn, bool& changes)
{
    bool inTag = false;
    char quote = 0;
    size_t copiedTo = 0;
    auto replace = [&] (size_t from, size_t to, View with) {
        changes = true;
        if (out == nullptr)
            return;
        out->append (s.data() + copiedTo, from - copiedTo);
        out->append (with.data(), with.size());
        copiedTo = to;
    };
    // A character reference at i: stepped over, replaced where asked.
    auto reference = [&] (size_t& i) {
        if (i + 1 >= s.size() || s[i + 1] != '#')
            return;
        size_t length = 0;
        const auto code = characterReference (s, i, length);
        if (length == 0)
            return;
        if (! isXmlChar (code) && standInFor (code) != 0)
        {
            needsStandIn = true;
            if (useStandIns)
            {
                std::string standIn;
                appendUtf8 (standIn, standInFor (code));
                replace (i, i + length, standIn);
            }
        }
        else if (code <= 0x10ffff && isStandIn ((juce::juce_wchar) code))
            holdsStandIn = true;
        i += length - 1;
    };
    for (size_t i = 0; i < s.size(); ++i)
    {
        const char c = s[i];
        if (literalStandInAt (s, i))
            holdsStandIn = true;
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
            else if (c == '\t' || c == '\n' || c == '\r')
                replace (i, i + 1, c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;");
            else if (c == '&')
                reference (i);
        }
        else if (inTag)
        {
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                inTag = false;
        }
        else if (c == '&')
            reference (i);
        else if (c == '<')
        {
            View open, close;
            if (startsWithAt (s, i, "<!--"))
                open = "<!--", close = "-->";
            else if (startsWithAt (s, i, "<![CDATA["))
                open = "<![CDATA[", close = "]]>";
            else if (startsWithAt (s, i, "<?"))
                open = "<?", close = "?>";
            else if (startsWithAt (s, i, "<!"))
                open = "<!", close = ">";
            if (open.empty())
            {
                inTag = true;
                continue;
            }
            const auto at = s.find (close, i + open.size());
            const auto end = at == npos ? s.size() : at + close.size();
            for (size_t k = i + 1; k < end; ++k)
                holdsStandIn = holdsStandIn || literalStandInAt (s, k);
            if (open == "<!--" && at != npos)
            {
                const auto body = s.substr (i + 4, at - i - 4);
                if (body.find ("--") != npos || (! body.empty() && body.back() == '-'))
                {
                    std::string lines = "<!--";
                    for (const char b : body)
                        if (b == '\n')
                            lines += '\n';
                    replace (i, end, lines + "-->");
                }
            }
            i = end - 1;
        }
    }
    if (out != nullptr && changes)
        out->append (s.data() + copiedTo, s.size() - copiedTo);
}

Prepared prepareForExpat (View s)
{
    Prepared prepared;
    bool needsStandIn = false, holdsStandIn = false, otherChanges = false;
    walkForExpat (s, nullptr, false, needsStandIn, holdsStandIn, otherChanges);
    prepared.standIns = needsStandIn && ! holdsStandIn;
    if (! otherChanges && ! prepared.standIns)
        return prepared;
    prepared.text.reserve (s.size() + s.size() / 16);
    bool needs = false, holds = false;
    walkForExpat (s, &prepared.text, prepared.standIns, needs, holds, prepared.changed);
    return prepared;
}

juce::String fromExpat (const char* text, size_t length, bool standIns)
{
    auto s = juce::String::fromUTF8 (text, (int) length);
    if (! standIns)
        return s;
    bool found = false;
    for (auto p = s.getCharPointer(); ! p.isEmpty() && ! found; ++p)
        found = isStandIn (*p);
    if (! found)
        return s;
    juce::String out;
    out.preallocateBytes (s.getNumBytesAsUTF8());
    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
        out += isStandIn (*p) ? standsFor (*p) : *p;
    return out;
}

// Whether JUCE's parser would keep a text element: it leaves out one of
// white space alone.
bool holdsMoreThanSpace (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! juce::CharacterFunctions::isWhitespace (*p))
            return true;
    return false;
}

struct ExpatReader
{
    juce::String refusal;   // a bound the document breaks
    juce::String error;     // or why it is no document

    std::unique_ptr<juce::XmlElement> read (View text)
    {
        // What comes before the root's markup, the parser skips; expat wants
        // a declaration at the very start.
        size_t from = 0;
        while (from < text.size() && isSpace (text[from]))
            ++from;
        text.remove_prefix (from);

        const auto prepared = prepareForExpat (text);
        standIns = prepared.standIns;
        const View input = prepared.changed ? View (prepared.text) : text;

        // The encoding is given: JUCE reads every document as UTF-8 (or as
        // the text it was handed), whatever its declaration says.
        parser = XML_ParserCreate ("UTF-8");
        if (parser == nullptr)
        {
            error = "out of memory";
            return nullptr;
        }
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, &ExpatReader::startElement, &ExpatReader::endElement);
        XML_SetCharacterDataHandler (parser, &ExpatReader::characters);
        XML_SetCdataSectionHandler (parser, &ExpatReader::startCdata, &ExpatReader::endCdata);
        XML_SetProcessingInstructionHandler (parser, &ExpatReader::instruction);
        XML_SetDoctypeDeclHandler (parser, &ExpatReader::startDoctype, &ExpatReader::endDoctype);
        XML_SetEntityDeclHandler (parser, &ExpatReader::entityDeclaration);
        XML_SetSkippedEntityHandler (parser, &ExpatReader::skippedEntity);
        XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);

        const auto status = XML_Parse (parser, input.data(), (int) input.size(), XML_TRUE);
        if (! rootClosed && refusal.isEmpty() && error.isEmpty())
        {
            if (status == XML_STATUS_OK)
                error = "not an XML document";
            else
                error = juce::String (XML_ErrorString (XML_GetErrorCode (parser))) + " at line "
                        + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser)) + ", column "
                        + juce::String ((juce::int64) XML_GetCurrentColumnNumber (parser) + 1);
        }
        XML_ParserFree (parser);
        parser = nullptr;
        if (! rootClosed || refusal.isNotEmpty())
            root.reset();
        return std::move (root);
    }

private:
    XML_Parser parser = nullptr;
    bool standIns = false;
    std::unique_ptr<juce::XmlElement> root;
    // The elements open, each with its children so far: appending to an
    // element's own list walks the list, which for many siblings costs the
    // square of their number, so they are linked once it closes.
    struct Open
    {
        juce::XmlElement* element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };
    std::vector<Open> open;
    std::string text;     // the text since the last markup that ends it
    bool inCdata = false;
    bool rootClosed = false;
    bool internalSubset = false;
    std::unordered_set<std::string> names;
    bool swept = false;

    static ExpatReader& of (void* data) { return *static_cast<ExpatReader*> (data); }

    void stop (const juce::String& why)
    {
        if (refusal.isEmpty())
            refusal = why;
        XML_StopParser (parser, XML_FALSE);
    }

    bool countName (const char* name)
    {
        if (names.size() <= (size_t) qv::kMaxXmlNames && names.emplace (name).second)
        {
            if ((int) names.size() > qv::kMaxXmlNames)
            {
                stop ("it holds more than " + juce::String (qv::kMaxXmlNames)
                      + " distinct names of elements and attributes");
                return false;
            }
            // JUCE's pool of names is swept only every half minute, so
            // documents read one after another (a folder of modules) would
            // add up to the square: a document of many names first sweeps
            // out the names no one holds any more.
            if (! swept && names.size() > qv::kSweptXmlNames)
            {
                swept = true;
                juce::StringPool::getGlobalPool().garbageCollect();
            }
        }
        return true;
    }

    // The text read since the last markup becomes a text element as JUCE
    // makes one: left out when it is white space alone.
    void endText()
    {
        if (text.empty())
            return;
        if (! open.empty())
        {
            const auto content = fromExpat (text.data(), text.size(), standIns);
            if (holdsMoreThanSpace (content))
                open.back().children.emplace_back (juce::XmlElement::createTextElement (content));
        }
        text.clear();
    }

    static void XMLCALL startElement (void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto& r = of (data);
        r.endText();
        if (r.rootClosed || ! r.refusal.isEmpty())
            return;
        if ((int) r.open.size() >= qv::kMaxXmlDepth)
            return r.stop ("its elements nest deeper than " + juce::String (qv::kMaxXmlDepth) + " levels");
        int count = 0;
        for (auto* a = attributes; *a != nullptr; a += 2)
            ++count;
        if (count > qv::kMaxXmlAttributesPerElement)
            return r.stop ("an element holds more than " + juce::String (qv::kMaxXmlAttributesPerElement)
                           + " attributes");
        if (! r.countName (name))
            return;
        for (auto* a = attributes; *a != nullptr; a += 2)
            if (! r.countName (a[0]))
                return;

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        for (auto* a = attributes; *a != nullptr; a += 2)
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])),
                                   fromExpat (a[1], std::strlen (a[1]), r.standIns));
        auto* raw = element.get();
        if (r.open.empty())
            r.root = std::move (element);
        else
            r.open.back().children.push_back (std::move (element));
        r.open.push_back ({ raw, {} });
    }

    static void XMLCALL endElement (void* data, const XML_Char*)
    {
        auto& r = of (data);
        r.endText();
        if (r.open.empty())
            return;
        auto& closing = r.open.back();
        for (auto c = closing.children.rbegin(); c != closing.children.rend(); ++c)
            closing.element->prependChildElement (c->release());
        r.open.pop_back();
        if (r.open.empty())
        {
            // JUCE reads the root and nothing after it.
            r.rootClosed = true;
            XML_StopParser (r.parser, XML_FALSE);
        }
    }

    static void XMLCALL characters (void* data, const XML_Char* s, int length)
    {
        of (data).text.append (s, (size_t) length);
    }

    // A CDATA section is a text element of its own, kept even when empty.
    static void XMLCALL startCdata (void* data)
    {
        auto& r = of (data);
        r.endText();
        r.inCdata = true;
    }

    static void XMLCALL endCdata (void* data)
    {
        auto& r = of (data);
        if (! r.open.empty())
            r.open.back().children.emplace_back (
                juce::XmlElement::createTextElement (fromExpat (r.text.data(), r.text.size(), r.standIns)));
        r.text.clear();
        r.inCdata = false;
    }

    // JUCE's text ends at an instruction, which is left out.
    static void XMLCALL instruction (void* data, const XML_Char*, const XML_Char*)
    {
        of (data).endText();
    }

    static void XMLCALL startDoctype (void* data, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset)
    {
        of (data).internalSubset = hasInternalSubset != 0;
    }

    static void XMLCALL endDoctype (void* data)
    {
        auto& r = of (data);
        if (r.internalSubset)
            r.stop ("its document type declaration holds declarations of its own");
    }

    static void XMLCALL entityDeclaration (void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                           const XML_Char*, const XML_Char*, const XML_Char*)
    {
        of (data).stop ("it declares entities");
    }

    // Only a document naming an outside document type gets here: the
    // entity would be declared there, which is never read.
    static void XMLCALL skippedEntity (void* data, const XML_Char* name, int)
    {
        of (data).stop ("it refers to an entity it does not declare (&" + juce::String::fromUTF8 (name) + ";)");
    }
};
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
    if (unknownReferencesTooCostly (s))
        return "it holds more references (&...) without their ';' than its length allows";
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
        {
            i = after (s, i + 2, "?>");
            if (instructionStalls (s, i))
                return "it holds a processing instruction followed by text";
        }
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
    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes > kMaxXmlBytes)
        return refuse (tooLarge(), error, refused);
    ExpatReader reader;
    auto root = reader.read (View (text.toRawUTF8(), bytes));
    if (root == nullptr)
    {
        if (reader.refusal.isNotEmpty())
            return refuse (reader.refusal, error, refused);
        if (error != nullptr)
            *error = reader.error;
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
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != kXmlStateMagic)
        return nullptr;
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    if (length == 0 || length > kMaxXmlBytes)
        return nullptr;
    return parseBoundedXml (juce::String::fromUTF8 (static_cast<const char*> (data) + 8,
                                                    (int) std::min (size - 8, length)));
}

namespace
{
// JUCE reads a value held as elements by writing them on one line, and its
// writer, given no line end, writes a null one for an element that follows
// text and holds elements or many attributes: it crashes. True when some
// element of the tree follows a text (the over-cautious form of that).
bool textBeforeAnElement (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };
    while (! pending.empty())
    {
        const auto* e = pending.back();
        pending.pop_back();
        bool afterText = false;
        for (const auto* child : e->getChildIterator())
        {
            if (child->isTextElement())
                afterText = true;
            else if (afterText)
                return true;
            else
                pending.push_back (child);
        }
    }
    return false;
}

// Why a settings file must not reach juce::PropertiesFile, which reads it
// with JUCE's parser itself: through a file source that loads any document
// type the text names beside it (and expands the entities declared there
// without bound), and as a binary file whose counts it trusts. Only a
// settings document that both the bounded reader reads and JUCE's parser
// reads in linear time gets there.
juce::String settingsRefusal (const juce::File& file)
{
    if (file.getSize() > (juce::int64) kMaxXmlBytes)
        return tooLarge();
    const auto text = file.loadFileAsString();
    if (const auto why = checkXmlBounds (text); why.isNotEmpty())
        return why;
    // The parser reads a document type only at the start, before the root.
    const auto doctype = text.indexOfIgnoreCase ("<!DOCTYPE");
    if (doctype >= 0 && doctype < text.indexOfIgnoreCase ("<PROPERTIES"))
    {
        juce::StringArray words;
        words.addTokens (text.substring (doctype, text.indexOfChar (doctype, '>')), " \t\r\n", "\"'");
        if (words.contains ("SYSTEM", true) || words.contains ("PUBLIC", true))
            return "it names a document type in another file";
    }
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
    {
        if (const auto why = checkXmlBounds (value->getStringAttribute ("val")); why.isNotEmpty())
            return "the value " + value->getStringAttribute ("name").quoted() + " holds XML that the parser must not "
                   "see (" + why + ")";
        if (const auto* first = value->getFirstChildElement(); first != nullptr && textBeforeAnElement (*first))
            return "the value " + value->getStringAttribute ("name").quoted()
                   + " holds XML that JUCE cannot write on one line (text before an element)";
    }
    return {};
}
} // namespace

juce::MemoryBlock xmlStateForJuce (const void* data, size_t size, juce::String* error)
{
    if (data == nullptr || size == 0)
        return {};
    if (size <= 8 || juce::ByteOrder::littleEndianInt (data) != kXmlStateMagic)
        return juce::MemoryBlock (data, size);
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    if (length == 0)
        return juce::MemoryBlock (data, size);   // JUCE reads no text of it
    juce::String why;
    bool refused = false;
    const auto xml = length <= kMaxXmlBytes
                         ? parseBoundedXml (juce::String::fromUTF8 (static_cast<const char*> (data) + 8,
                                                                    (int) std::min (size - 8, length)),
                                            &why, &refused)
                         : nullptr;
    if (xml == nullptr)
    {
        if (error != nullptr)
            *error = length > kMaxXmlBytes ? tooLarge() : why;
        return {};
    }
    // As juce::AudioProcessor::copyXmlToBinary lays it out: JUCE's writer
    // gives no instruction, declaration or comment inside the root. Not on
    // one line, as that would: the writer crashes on some trees then (see
    // textBeforeAnElement), and the line ends between elements are white
    // space the parser leaves out.
    juce::MemoryBlock out;
    {
        juce::MemoryOutputStream stream (out, false);
        stream.writeInt ((int) kXmlStateMagic);
        stream.writeInt (0);
        xml->writeTo (stream, juce::XmlElement::TextFormat().withoutHeader());
        stream.writeByte (0);
    }
    const auto textLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) out.getSize() - 9);
    std::memcpy (static_cast<char*> (out.getData()) + 4, &textLength, 4);
    return out;
}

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
