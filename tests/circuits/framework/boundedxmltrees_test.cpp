// The bounded reader reads with expat, and the code reads what it gives as
// it read JUCE's parser's tree: for every document the program ships or
// writes, the two trees are the same.
#include "circuits/framework/boundedxml.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/xmltrees.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <vector>

namespace boundedxmltrees_tests
{
namespace
{
// What both parsers make of the text, side by side.
void expectSameTree (const juce::String& text, const juce::String& what)
{
    const auto juces = juce::parseXML (text);
    juce::String error;
    const auto ours = qv::parseBoundedXml (text, &error);
    ASSERT_NE (juces, nullptr) << what;
    ASSERT_NE (ours, nullptr) << what << ": " << error;
    EXPECT_EQ (qvtest::describeXml (ours.get()), qvtest::describeXml (juces.get())) << what;
}

// Characters of every kind the writer escapes or passes: markup, white
// space, controls, beyond ASCII, beyond the first plane, and the two
// noncharacters JUCE writes as references.
juce::String randomText (juce::Random& random)
{
    static const juce::juce_wchar pool[] = { 'a', 'Z', '0', ' ', ' ', '<', '>', '&', '"', '\'', ';', '#', '=', '/',
                                             '?', '!', '-', '[', ']', '\t', '\n', '\r', 1, 8, 11, 12, 27, 31, 0x7f,
                                             0xa0, 0xe9, 0x3000, 0xfeff, 0xfffd, 0xfffe, 0xffff, 0xd7ff, 0xe000,
                                             0x1f600, 0x10ffff };
    juce::String s;
    const int length = random.nextInt (12);
    for (int i = 0; i < length; ++i)
        s += pool[random.nextInt ((int) std::size (pool))];
    return s;
}

// JUCE's writer crashes writing on one line an element that follows text
// and holds more; the program writes no such tree so.
bool textBeforeAnElement (const juce::XmlElement& e)
{
    bool afterText = false;
    for (const auto* child : e.getChildIterator())
    {
        if (child->isTextElement())
            afterText = true;
        else if (afterText || textBeforeAnElement (*child))
            return true;
    }
    return false;
}

std::unique_ptr<juce::XmlElement> randomTree (juce::Random& random, int depth)
{
    static const char* const names[] = { "module", "VALUE", "a", "b-c", "d.e", "f_g", "xlink:href", "PLUGIN" };
    auto e = std::make_unique<juce::XmlElement> (names[random.nextInt ((int) std::size (names))]);
    const int attributes = random.nextInt (4);
    for (int i = 0; i < attributes; ++i)
        e->setAttribute (names[random.nextInt ((int) std::size (names))], randomText (random));
    const int children = depth > 0 ? random.nextInt (4) : 0;
    for (int i = 0; i < children; ++i)
    {
        if (random.nextInt (3) == 0)
            e->addTextElement (randomText (random));
        else
            e->addChildElement (randomTree (random, depth - 1).release());
    }
    return e;
}
} // namespace

// Every XML and SVG file of data/ (modules, panels, circuits, art), read by
// both.
TEST (BoundedXmlTrees, EveryBundledDocumentReadsAsJucesParserReadIt)
{
    int documents = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (qvtest::sourcePath()).getChildFile ("data"), true,
                                                            "*.xml;*.svg", juce::File::findFiles))
    {
        expectSameTree (entry.getFile().loadFileAsString(), entry.getFile().getFullPathName());
        ++documents;
    }
    EXPECT_GT (documents, 500) << "data/ holds some 700 of them";
}

// What the program writes goes through JUCE's writer (settings, lists,
// states, gig files, options, value trees): random trees of every kind of
// character, written in each way the program writes them.
TEST (BoundedXmlTrees, WhatJucesWriterWritesReadsAsJucesParserReadsIt)
{
    juce::Random random (97);
    const juce::XmlElement::TextFormat formats[] = {
        {},
        juce::XmlElement::TextFormat().singleLine(),
        juce::XmlElement::TextFormat().singleLine().withoutHeader(),
        [] {
            juce::XmlElement::TextFormat f;
            f.newLineChars = "\r\n";
            f.lineWrapLength = 20;
            return f;
        }(),
    };
    for (int i = 0; i < 1500; ++i)
    {
        const auto tree = randomTree (random, 4);
        for (const auto& format : formats)
            if (format.newLineChars != nullptr || ! textBeforeAnElement (*tree))
                expectSameTree (tree->toString (format), "tree " + juce::String (i));
        // The states hosts keep, in JUCE's binary layout.
        if (textBeforeAnElement (*tree))
            continue;
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*tree, state);
        const auto juces = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        const auto ours = qv::parseBoundedXmlFromBinary (state.getData(), state.getSize());
        EXPECT_EQ (qvtest::describeXml (ours.get()), qvtest::describeXml (juces.get())) << "state " << i;
    }

    // A value tree's XML, and a settings file as juce::PropertiesFile
    // writes it, values that read as XML among them.
    juce::ValueTree tree ("PRESET");
    tree.setProperty ("name", juce::String::fromUTF8 ("Cr\xc3\xa9me \x01\x1b tab\tline\nend \xef\xbf\xbe"), nullptr);
    tree.appendChild (juce::ValueTree ("MODULE").setProperty ("x", 1.5, nullptr), nullptr);
    expectSameTree (tree.toXmlString(), "a value tree");

    const qvtest::TempFolder folder;
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings (folder.file ("s.settings"), options);
    settings.setValue ("plain", "1");
    settings.setValue ("xml", "<group open=\"1\"><m name=\"a&amp;b\"/>text</group>");
    settings.setValue ("odd", juce::String::fromUTF8 ("\x02<>&\"' \xe2\x80\x83"));
    ASSERT_TRUE (settings.saveIfNeeded());
    expectSameTree (folder.file ("s.settings").loadFileAsString(), "a settings file");
}

// What a hand-written module or panel may hold beyond what JUCE's writer
// writes, where both parsers read the text.
TEST (BoundedXmlTrees, HandWrittenShapesReadAsJucesParserReadsThem)
{
    const char* const cases[] = {
        "<r a=\"one\nline\ttab\r\nend\"/>",
        "<!-- made by --shared --models -->\n<r><!-- a -- b --->t<!-- --> u</r>",
        "<r>a<!-- c -->b <c/> d &amp; &lt;&#65;&#x42;&quot;</r>",
        "<r><![CDATA[ ]]> <![CDATA[]]><![CDATA[<&>]]>x<![CDATA[y]]></r>",
        "<r>\r\n line\r\n</r>",
        "\n  <?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r n=\"\xc3\xa9\"/>",
        "<?xml version=\"1.0\"?><!DOCTYPE r><r/>",
        "<r/>\n<!-- after -->\ntrailing text <x>",
        "<r>\n  <a b='single \"quoted\"'/>\n  <c>  </c>\n</r>",
    };
    for (const auto* text : cases)
        expectSameTree (juce::String::fromUTF8 (text), text);
}

// The references to characters XML has no place for that JUCE writes are
// read through stand-ins; a document holding one of the stand-ins itself
// cannot be read so and is refused where it also needs them.
TEST (BoundedXmlTrees, ControlCharactersJuceWritesAreReadBack)
{
    const auto standIn = juce::String::charToString ((juce::juce_wchar) 0xfdd1);
    juce::XmlElement e ("r");
    e.setAttribute ("a", standIn);
    expectSameTree (e.toString(), "a stand-in alone");
    e.setAttribute ("b", juce::String::charToString ((juce::juce_wchar) 1));
    juce::String error;
    EXPECT_EQ (qv::parseBoundedXml (e.toString(), &error), nullptr);
    EXPECT_TRUE (error.startsWith ("reference to invalid character number")) << error;

    // Raw, outside a reference, a control is no XML, as before.
    EXPECT_EQ (qv::parseBoundedXml (juce::String ("<r>\x01</r>"), &error), nullptr);
}
} // namespace boundedxmltrees_tests
