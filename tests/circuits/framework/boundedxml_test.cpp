#include "circuits/framework/boundedxml.h"
#include "circuits/framework/showalert.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace boundedxml_tests
{
namespace
{
// How deep JUCE's parser actually nested the document, walked without
// recursion.
int parsedDepth (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };
    while (! pending.empty())
    {
        const auto [e, depth] = pending.back();
        pending.pop_back();
        deepest = juce::jmax (deepest, depth);
        for (const auto* c : e->getChildIterator())
            if (! c->isTextElement())
                pending.push_back ({ c, depth + 1 });
    }
    return deepest;
}

juce::String nested (const juce::String& open, const juce::String& close, int levels)
{
    juce::String s;
    s.preallocateBytes ((size_t) levels * (size_t) (open.getNumBytesAsUTF8() + close.getNumBytesAsUTF8()) + 16);
    for (int i = 0; i < levels; ++i)
        s << open;
    for (int i = 0; i < levels; ++i)
        s << close;
    return s;
}
} // namespace

// Each way an element can open, nested past the bound and well within it.
// JUCE's own parse is the reference: whatever the check lets through, the
// parser nests no deeper than the bound, and real documents of moderate
// depth always pass.
TEST (BoundedXml, NestingIsMeasuredAsTheParserNests)
{
    struct Case
    {
        const char* what;
        juce::String open, close;
    };
    const std::vector<Case> cases = {
        { "plain", "<a>", "</a>" },
        { "attributes", "<a b=\"1\" c='2'>", "</a>" },
        { "a quoted '>'", "<a b='>'>", "</a>" },
        { "a quoted '/>'", "<a b=\"/>\">", "</a>" },
        { "white space in the tag", "<a\n  b = \"x\"\t>", "</a >" },
        { "a comment in the tag", "<a<!-- > -->>", "</a>" },
        { "a gap after '<'", "< a>", "</a>" },
        { "a wide space before '>'", juce::String::fromUTF8 ("<a\xe3\x80\x80>"), "</a>" },
        { "a tag name beyond ASCII", juce::String::fromUTF8 ("<\xc3\xa9t\xc3\xa9>"),
          juce::String::fromUTF8 ("</\xc3\xa9t\xc3\xa9>") },
        { "a closing tag in a comment", "<a><!-- </a> -->", "</a>" },
        { "a closing tag in CDATA", "<a><![CDATA[</a>]]>", "</a>" },
        { "a closing tag in an instruction", "<a><?p </a> ?>", "</a>" },
        { "a stray quote before a child", "<a><b \"/>", "</a>" },
        { "text and entities", "<a>x &amp; y", "</a>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto deep = nested (c.open, c.close, qv::kMaxXmlDepth + 40);
        const auto refusal = qv::checkXmlBounds (deep);
        if (refusal.isEmpty())
        {
            auto parsed = juce::parseXML (deep);
            const int depth = parsed != nullptr ? parsedDepth (*parsed) : 0;
            EXPECT_LE (depth, qv::kMaxXmlDepth);
        }
        else
            EXPECT_EQ (refusal, "its elements nest deeper than 256 levels");

        const auto fine = "<?xml version=\"1.0\"?>\n" + nested (c.open, c.close, 100);
        bool refused = true;
        qv::parseBoundedXml (fine, nullptr, &refused);
        EXPECT_FALSE (refused);
    }
}

TEST (BoundedXml, TheBoundsAndTheirEdges)
{
    const auto atBound = nested ("<a>", "</a>", qv::kMaxXmlDepth);
    EXPECT_EQ (qv::checkXmlBounds (atBound), "");
    EXPECT_NE (qv::parseBoundedXml (atBound), nullptr);

    // What crashed the module scan: 35,000 levels in 330 KB.
    const auto crash = nested ("<module>", "", 35000);
    juce::String error;
    bool refused = false;
    EXPECT_EQ (qv::parseBoundedXml (crash, &error, &refused), nullptr);
    EXPECT_TRUE (refused);
    EXPECT_EQ (error, "its elements nest deeper than 256 levels");

    // Siblings and empty elements add no depth, however many there are.
    juce::String wide ("<r>");
    wide.preallocateBytes (600000);
    for (int i = 0; i < 20000; ++i)
        wide << "<c x=\"" << i << "\"/><d></d>";
    wide << "</r>";
    EXPECT_EQ (qv::checkXmlBounds (wide), "");

    // Size: one byte past the bound is refused before anything is parsed.
    juce::String big ("<r>");
    big.preallocateBytes (qv::kMaxXmlBytes + 8);
    big << juce::String::repeatedString ("x", (int) qv::kMaxXmlBytes - 6) << "</r>";
    EXPECT_EQ (qv::checkXmlBounds (big), "it is larger than 16 MB");

    // An entity declaration would expand into nesting no text shows.
    const auto entities = "<!DOCTYPE r [<!ENTITY e \"<a>&e;</a>\">]><r>&e;</r>";
    EXPECT_EQ (qv::checkXmlBounds (entities), "it declares entities");
    EXPECT_EQ (qv::checkXmlBounds ("<!DOCTYPE r><r/>"), "");

    // A document the parser cannot read reports the parser's error.
    refused = true;
    EXPECT_EQ (qv::parseBoundedXml ("<a b=\"1></a>", &error, &refused), nullptr);
    EXPECT_FALSE (refused);
    EXPECT_FALSE (error.isEmpty());
}

TEST (BoundedXml, AFileIsMeasuredBeforeItIsRead)
{
    const auto file = juce::File::createTempFile ("xml");
    ASSERT_TRUE (file.replaceWithText (nested ("<a>", "</a>", 300)));
    juce::String error;
    bool refused = false;
    EXPECT_EQ (qv::parseBoundedXml (file, &error, &refused), nullptr);
    EXPECT_TRUE (refused);

    ASSERT_TRUE (file.replaceWithText ("<options a=\"1\"/>"));
    auto ok = qv::parseBoundedXml (file, &error, &refused);
    ASSERT_NE (ok, nullptr);
    EXPECT_FALSE (refused);
    EXPECT_EQ (ok->getIntAttribute ("a"), 1);

    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    out.setPosition (0);
    out.truncate();
    out.writeRepeatedByte (' ', qv::kMaxXmlBytes + 1);
    out.flush();
    EXPECT_EQ (qv::parseBoundedXml (file, &error, &refused), nullptr);
    EXPECT_TRUE (refused);
    EXPECT_EQ (error, "it is larger than 16 MB");
    file.deleteFile();
}
// A settings file JUCE would parse itself is kept beside, under another
// name, and named; one within the bounds stays where it is.
TEST (BoundedXml, ASettingsFileBeyondTheBoundsIsSetAside)
{
    const auto folder = juce::File::createTempFile ("settings");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("groups.settings");
    juce::StringArray alerts;
    const auto previous = qv::setAlertSink ([&alerts] (const juce::String& text) { alerts.add (text); });

    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>"));
    EXPECT_FALSE (qv::setAsideXmlBeyondBounds (file));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (qv::setAsideXmlBeyondBounds (folder.getChildFile ("none.settings")));
    EXPECT_TRUE (alerts.isEmpty());

    const auto deep = nested ("<VALUE>", "</VALUE>", 35000);
    ASSERT_TRUE (file.replaceWithText (deep));
    EXPECT_TRUE (qv::setAsideXmlBeyondBounds (file));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (folder.getChildFile ("groups.settings.refused").loadFileAsString(), deep);
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "The settings file " + file.getFullPathName()
                              + " could not be read: its elements nest deeper than 256 levels.\n"
                                "It was kept as groups.settings.refused; the settings start afresh.");

    qv::setAlertSink (previous);
    folder.deleteRecursively();
}
} // namespace boundedxml_tests
