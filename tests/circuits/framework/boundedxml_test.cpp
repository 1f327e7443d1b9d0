#include "circuits/framework/boundedxml.h"
#include "circuits/framework/showalert.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/xmltrees.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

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

// What makes JUCE's parser slower than linear: every new element or
// attribute name goes into one sorted pool (300,000 names in a module's
// meta.xml stalled each start for 54 s), an attribute's value is appended to
// piece by piece, an internal subset is searched for every unknown entity,
// and an end tag without its '>' is looked for again at every level. Each is
// refused one step past its bound and passes at it; what the program writes
// stays far within.
TEST (BoundedXml, WhatTheParserDoesNotReadInLinearTimeIsRefused)
{
    const auto attributes = [] (int count, const juce::String& before = {}) {
        juce::String s ("<r " + before);
        for (int i = 0; i < count; ++i)
            s << "n" << i << "=\"\" ";
        return s + "/>";
    };
    const auto distinct = [] (int count, const juce::String& prefix) {
        juce::String s ("<r>");
        for (int i = 0; i < count - 1; ++i)
            s << "<" << prefix << i << "/>";
        return s + "</r>";
    };
    const auto value = [] (int references, int bytes) {
        return "<r a=\"" + juce::String::repeatedString ("&amp;", references)
               + juce::String::repeatedString ("x", bytes - 5 * references) + "\"/>";
    };
    const juce::String perElement = "an element holds more than 1024 attributes";
    const juce::String names = "it holds more than 8192 distinct names of elements and attributes";
    const juce::String costly = "an attribute's value holds more references (&...;) than its length allows";
    const juce::String wide = juce::String::fromUTF8 ("\xc3\xa9");
    struct Case
    {
        const char* what;
        juce::String text, refusal;
    };
    const std::vector<Case> cases = {
        { "attributes at the bound", attributes (1024), "" },
        { "one attribute more", attributes (1025), perElement },
        { "names beyond ASCII", attributes (1025, wide + "=\"1\" "), perElement },
        { "a name beyond ASCII before them", attributes (1024, wide + "=\"1\" "), perElement },
        { "distinct names at the bound", distinct (8192, "t"), "" },
        { "one distinct name more", distinct (8193, "t"), names },
        { "distinct names as attributes", "<r>" + attributes (1000) + attributes (1000) + "<s " + attributes (800).substring (3) + "</r>", "" },
        { "the same names over and over", "<r>" + juce::String::repeatedString (attributes (1000), 50) + "</r>", "" },
        { "a value's references at the bound", value (4096, 65536), "" },
        { "one reference more", value (4097, 65536), costly },
        { "references in many short values",
          "<r>" + juce::String::repeatedString ("<a b=\"x&amp;y&lt;z&#10;w\"/>", 20000) + "</r>", "" },
        { "an internal subset", "<!DOCTYPE r [ <!ELEMENT r ANY> ]><r>&u;</r>",
          "its document type declaration holds declarations of its own" },
        { "an outside document type", "<!DOCTYPE r SYSTEM \"r.dtd\"><r/>", "" },
        { "an end tag without its end", "<a><b></b></", "it ends inside an end tag" },
        // Each reference the parser does not know sends it to the next ';'.
        { "references without ';' at the bound", "<r>" + juce::String::repeatedString ("&", 20000) + "</r>", "" },
        { "more of them", "<r>" + juce::String::repeatedString ("&", 30000) + "</r>",
          "it holds more references (&...) without their ';' than its length allows" },
        { "many near their ';'", "<r>" + juce::String::repeatedString ("&u;", 200000) + "</r>", "" },
        // Values beyond ASCII neither open an element nor name anything.
        { "siblings with values beyond ASCII",
          "<r>" + juce::String::repeatedString ("<a n=\"" + wide + "\"/>", 1000) + "</r>", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (qv::checkXmlBounds (c.text), c.refusal) << c.what;

    // The bundled files hold a few dozen names.
    size_t count = 0;
    EXPECT_EQ (qv::checkXmlBounds ("<module UUID=\"u\" name=\"n\"><a UUID=\"v\"/></module>", count), "");
    EXPECT_EQ (count, 4u);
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
// A host state is JUCE's binary wrapping of an XML text: read through the
// bounded reader, a deep one is refused where JUCE's own reader crashed.
TEST (BoundedXml, AHostStatesXmlIsReadThroughTheBounds)
{
    const auto plain = qvtest::xmlAsHostState ("<VST3PluginState><IComponent>AAAA</IComponent></VST3PluginState>");
    const auto state = qv::parseBoundedXmlFromBinary (plain.getData(), plain.getSize());
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getChildByName ("IComponent")->getAllSubText(), "AAAA");
    const auto deep = qvtest::xmlAsHostState (nested ("<a>", "</a>", 100000));
    EXPECT_EQ (qv::parseBoundedXmlFromBinary (deep.getData(), deep.getSize()), nullptr);
    EXPECT_EQ (qv::parseBoundedXmlFromBinary ("VC2!", 4), nullptr);
    EXPECT_EQ (qv::parseBoundedXmlFromBinary (nullptr, 0), nullptr);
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

    // JUCE's own reader loads a document type the file names beside it and
    // expands its entities without end (a settings file naming one crashed
    // the scanner), and trusts a binary file's counts. What is not a
    // settings document the bounded reader read from its text is set aside
    // before JUCE sees it.
    folder.getChildFile ("evil.dtd").replaceWithText ("<!ENTITY e \"&e;&e;\">");
    struct Case
    {
        const char* what;
        juce::String text, why;
    };
    const std::vector<Case> cases = {
        { "an outside document type",
          "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"evil.dtd\">\n"
          "<PROPERTIES><VALUE name=\"a\" val=\"&e;\"/></PROPERTIES>",
          "it names a document type in another file" },
        { "a public one", "<!DOCTYPE PROPERTIES PUBLIC 'x' 'evil.dtd'><PROPERTIES/>",
          "it names a document type in another file" },
        { "another document", "<KNOWNPLUGINS/>", "it is not a settings file" },
        { "a binary settings file", juce::String ("PROP") + juce::String::repeatedString ("\x7f", 4),
          "not well-formed (invalid token) at line 1, column 5" },
        { "a broken document", "<PROPERTIES><VALUE name=\"a\"", "unclosed token at line 1, column 13" },
        // JUCE parses each value again when it saves the file.
        { "a value of deep XML",
          "<PROPERTIES><VALUE name=\"a\" val=\"" + juce::String::repeatedString ("&lt;a&gt;", 300) + "\"/></PROPERTIES>",
          "the value \"a\" holds XML that the parser must not see (its elements nest deeper than 256 levels)" },
    };
    for (const auto& c : cases)
    {
        alerts.clear();
        folder.getChildFile ("groups.settings.refused").deleteFile();
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto stored = file.loadFileAsString();
        EXPECT_TRUE (qv::setAsideXmlBeyondBounds (file)) << c.what;
        EXPECT_EQ (folder.getChildFile ("groups.settings.refused").loadFileAsString(), stored) << c.what;
        ASSERT_EQ (alerts.size(), 1) << c.what;
        EXPECT_TRUE (alerts[0].contains (" could not be read: " + c.why + ".")) << c.what << ": " << alerts[0];
        EXPECT_TRUE (juce::PropertiesFile (file, {}).getAllProperties().size() == 0) << c.what;
    }
    // A document type of the file's own is no reason.
    ASSERT_TRUE (file.replaceWithText ("<!DOCTYPE PROPERTIES><PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>"));
    EXPECT_FALSE (qv::setAsideXmlBeyondBounds (file));

    qv::setAlertSink (previous);
    folder.deleteRecursively();
}

// What JUCE's own reader of settings files would read for ever (an
// instruction followed by text, in the file as in a value it parses again as
// it saves) or crash on (a value held as elements that it writes on one line
// as it reads it, where its writer crashes on text before an element
// holding more): fxprobe hung on such a folders file. Each is set aside
// before JUCE sees it. The set-aside and JUCE's read run on a thread of their
// own, so that a file let through fails here rather than holding the run.
TEST (BoundedXml, ASettingsFileJucesReaderStallsOrCrashesOnIsSetAside)
{
    const qvtest::TempFolder folder;
    auto alerts = std::make_shared<juce::StringArray>();
    const auto previous = qv::setAlertSink ([alerts] (const juce::String& text) { alerts->add (text); });
    struct Case
    {
        const char* what;
        juce::String text, why;
    };
    const std::vector<Case> cases = {
        { "an instruction before a value's text", "<PROPERTIES><VALUE name=\"x\"><?x?>t</VALUE></PROPERTIES>",
          "it holds a processing instruction followed by text" },
        { "an instruction in a value",
          "<PROPERTIES><VALUE name=\"x\" val=\"&lt;r&gt;&lt;?x?&gt;t&lt;/r&gt;\"/></PROPERTIES>",
          "the value \"x\" holds XML that the parser must not see (it holds a processing instruction followed by text)" },
        { "a value JUCE's writer crashes on", "<PROPERTIES><VALUE name=\"x\"><a>t<b><c/></b></a></VALUE></PROPERTIES>",
          "the value \"x\" holds XML that JUCE cannot write on one line (text before an element)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        alerts->clear();
        const auto file = folder.file (juce::String (c.what).replaceCharacter (' ', '_') + ".settings");
        ASSERT_TRUE (file.replaceWithText (c.text));
        auto outcome = std::make_shared<std::pair<bool, int>> (false, -1);
        ASSERT_TRUE (qvtest::finishesWithin (10000, [file, outcome] {
            outcome->first = qv::setAsideXmlBeyondBounds (file);
            outcome->second = juce::PropertiesFile (file, {}).getAllProperties().size();
        })) << "the set-aside or JUCE's reader did not return in 10 s";
        EXPECT_TRUE (outcome->first);
        EXPECT_EQ (outcome->second, 0);
        EXPECT_EQ (file.getSiblingFile (file.getFileName() + ".refused").loadFileAsString(), c.text);
        ASSERT_EQ (alerts->size(), 1);
        EXPECT_TRUE ((*alerts)[0].contains (" could not be read: " + c.why + ".")) << (*alerts)[0];
    }
    qv::setAlertSink (previous);
}

// JUCE's parser reads an instruction followed by text for ever: its text
// loop stops at the instruction, and reading the content again skips it and
// rolls back to it. 13 bytes of a module's meta.xml stopped every program at
// its start. The bounded reader reads each shape in bounded time into what
// it holds; checkXmlBounds, which measures text for JUCE's parser, lets
// through only what JUCE then reads too. Each read runs on a thread of its
// own, so a reader that loops fails here rather than holding the run.
TEST (BoundedXml, AnInstructionBeforeTextIsReadInBoundedTime)
{
    struct Case
    {
        const char* what;
        juce::String text, tree;   // an empty tree: no document
    };
    const std::vector<Case> cases = {
        { "the 13 bytes", "<r><?x?>t</r>", "r[\"t\"]" },
        { "in a module's description", "<module name=\"n\"><?x?>t</module>", "module{name=\"n\"}[\"t\"]" },
        { "text on both sides", "<r>a<?x?>b</r>", "r[\"a\",\"b\"]" },
        { "in nested elements", "<a><b><?p?>x</b><?p?> y</a>", "a[b[\"x\"],\" y\"]" },
        { "beside an attribute", "<r a=\"1\"><?x a=\"<>\"?>t</r>", "r{a=\"1\"}[\"t\"]" },
        { "before a reference", "<r><?x?>&amp;</r>", "r[\"&\"]" },
        { "after a comment", "<r><!--c--><?x?>t</r>", "r[\"t\"]" },
        { "two in a row", "<r><?x?><?y?>\nt</r>", "r[\"\\uat\"]" },
        { "inside CDATA", "<r><![CDATA[<?x?>]]>t</r>", "r[\"<?x?>\",\"t\"]" },
        { "before CDATA", "<r><?x?><![CDATA[t]]></r>", "r[\"t\"]" },
        { "a declaration after the root opens", "<r><?xml version=\"1.0\"?>t</r>", "" },
        { "a document type after the root opens", "<r><!DOCTYPE r>t</r>", "" },
        { "an instruction never closed", "<r><?x t</r>", "" },
        { "a comment never closed", "<r><!-- t</r>", "" },
        { "before the root", "<?x?><r>t</r>", "r[\"t\"]" },
        { "with nothing after it", "<r><?x?></r>", "r" },
        { "before a child", "<r><?x?><c/></r>", "r[c]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto tree = std::make_shared<juce::String>();
        const auto text = c.text;
        ASSERT_TRUE (qvtest::finishesWithin (10000, [tree, text] {
            const auto root = qv::parseBoundedXml (text);
            *tree = root != nullptr ? qvtest::describeXml (root.get()) : juce::String();
        })) << "the bounded reader did not return in 10 s";
        EXPECT_EQ (*tree, c.tree);

        if (qv::checkXmlBounds (c.text).isEmpty())
        {
            EXPECT_TRUE (qvtest::finishesWithin (10000, [text] { juce::parseXML (text); }))
                << "checkXmlBounds let through what JUCE's parser reads for ever";
        }
    }
    EXPECT_EQ (qv::checkXmlBounds ("<r><?x?>t</r>"), "it holds a processing instruction followed by text");
    EXPECT_EQ (qv::checkXmlBounds ("<?xml version=\"1.0\"?>\n<!-- c -->\n<r><?x?>\n <a/></r>"), "");
}

// Two million siblings (8 MB) are read in time linear in their number: the
// tree's lists are linked once each element closes.
TEST (BoundedXml, ManySiblingsAreReadInLinearTime)
{
    juce::MemoryOutputStream text;
    text << "<r>";
    for (int i = 0; i < 2000000; ++i)
        text << "<a/>";
    text << "</r>";
    const auto document = text.toString();
    auto count = std::make_shared<int> (-1);
    ASSERT_TRUE (qvtest::finishesWithin (20000, [document, count] {
        if (const auto root = qv::parseBoundedXml (document))
            *count = root->getNumChildElements();
    })) << "the bounded reader did not return in 20 s";
    EXPECT_EQ (*count, 2000000);
}

// JUCE's hosting code parses a plug-in's state with JUCE's parser: what it
// is handed is what the bounded reader read, written again by JUCE's writer.
TEST (BoundedXml, AStateForJucesHostingIsWrittenAgain)
{
    const auto stalling = qvtest::xmlAsHostState ("<VST3PluginState><?x?>t<IComponent>AAAA</IComponent><a><b/></a></VST3PluginState>");
    const auto given = qv::xmlStateForJuce (stalling.getData(), stalling.getSize());
    auto read = std::make_shared<juce::String>();
    ASSERT_TRUE (qvtest::finishesWithin (10000, [read, given] {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (given.getData(), (int) given.getSize());
        *read = qvtest::describeXml (xml.get());
    }));
    EXPECT_EQ (*read, "VST3PluginState[\"t\",IComponent[\"AAAA\"],a[b]]");
    EXPECT_EQ (qvtest::describeXml (qv::parseBoundedXmlFromBinary (given.getData(), given.getSize()).get()), *read);

    juce::String error;
    const auto deep = qvtest::xmlAsHostState (nested ("<a>", "</a>", 300));
    EXPECT_EQ (qv::xmlStateForJuce (deep.getData(), deep.getSize(), &error).getSize(), 0u);
    EXPECT_EQ (error, "its elements nest deeper than 256 levels");
    // Bytes JUCE reads no XML of pass as they are.
    const char noText[] = "VC2!\0\0\0\0<a>";
    for (const auto& block : { juce::MemoryBlock ("VC2!", 4), juce::MemoryBlock ("preset stream bytes", 19),
                               juce::MemoryBlock (noText, sizeof (noText) - 1) })
    {
        EXPECT_EQ (qvtest::bytesOf (qv::xmlStateForJuce (block.getData(), block.getSize())), qvtest::bytesOf (block));
    }
    EXPECT_EQ (qv::xmlStateForJuce (nullptr, 0).getSize(), 0u);
}
} // namespace boundedxml_tests
