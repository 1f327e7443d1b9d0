// libFuzzer target for the bounded XML reader as the program uses it: the
// input is read as an archive entry's text (a module's meta.xml, a panel),
// as a host state's bytes, and as a settings file that JUCE's own reader
// then loads and saves. Whatever the input, the tree keeps the bounds,
// reads back the same once JUCE's writer has written it, and what JUCE's
// parser is still handed (what checkXmlBounds lets through, a settings file
// not set aside, a state written again for JUCE's hosting) it reads in
// bounded time without crashing: a hang is a timeout of the fuzzer.

#include "circuits/framework/boundedxml.h"
#include "circuits/framework/showalert.h"

#include <juce_data_structures/juce_data_structures.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
const juce::File& scratch()
{
    static const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                         .getChildFile ("qv-fuzz-xml-" + juce::String ((int) getpid()));
    return folder;
}

// The tree with what JUCE's writer and any reader make the same: adjacent
// texts as one, texts of white space alone left out, line ends as LF (the
// writer writes a text's CR as it is, and readers read it as LF).
std::vector<juce::String> flatten (const juce::XmlElement& root)
{
    std::vector<juce::String> items;
    struct Frame
    {
        const juce::XmlElement* next;
        juce::String text;
    };
    auto open = [&items] (const juce::XmlElement& e) {
        items.push_back ("<" + e.getTagName());
        for (int i = 0; i < e.getNumAttributes(); ++i)
            items.push_back (e.getAttributeName (i) + "=" + e.getAttributeValue (i));
    };
    auto endText = [&items] (juce::String& text) {
        if (text.containsNonWhitespaceChars())
            items.push_back ("\"" + text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'));
        text.clear();
    };
    open (root);
    std::vector<Frame> stack { { root.getFirstChildElement(), {} } };
    while (! stack.empty())
    {
        const auto* c = stack.back().next;
        if (c == nullptr)
        {
            endText (stack.back().text);
            items.push_back ("</>");
            stack.pop_back();
            continue;
        }
        stack.back().next = c->getNextElement();
        if (c->isTextElement())
        {
            stack.back().text += c->getText();
            continue;
        }
        endText (stack.back().text);
        open (*c);
        stack.push_back ({ c->getFirstChildElement(), {} });
    }
    return items;
}

bool withinBounds (const juce::XmlElement& root)
{
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };
    while (! pending.empty())
    {
        const auto [e, depth] = pending.back();
        pending.pop_back();
        if (depth > qv::kMaxXmlDepth || e->getNumAttributes() > qv::kMaxXmlAttributesPerElement)
            return false;
        for (const auto* c : e->getChildIterator())
            if (! c->isTextElement())
                pending.push_back ({ c, depth + 1 });
    }
    return true;
}

// What juce::AudioProcessor::getXmlFromBinary does with a block.
std::unique_ptr<juce::XmlElement> juceXmlFromBinary (const juce::MemoryBlock& block)
{
    const auto size = (int) block.getSize();
    if (size > 8 && juce::ByteOrder::littleEndianInt (block.getData()) == 0x21324356)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
        if (length > 0)
            return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                                           juce::jmin (size - 8, length)));
    }
    return {};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        qv::setAlertSink ([] (const juce::String&) {});
        scratch().createDirectory();
        return true;
    }();
    (void) ready;

    // An entry's text, as the archives hand it over.
    const auto text = juce::String::createStringFromData (data, (int) size);
    juce::String error;
    bool refused = false;
    if (const auto root = qv::parseBoundedXml (text, &error, &refused))
    {
        if (! withinBounds (*root))
            __builtin_trap();
        // What the program writes of what it read reads back the same.
        const auto again = qv::parseBoundedXml (root->toString());
        if (again == nullptr)
            __builtin_trap();
        if (flatten (*root) != flatten (*again))
            __builtin_trap();
    }
    else if (error.isEmpty())
        __builtin_trap();   // a refusal always says why

    // What JUCE's parser is still given reads in bounded time.
    if (qv::checkXmlBounds (text).isEmpty())
        juce::parseXML (text);

    // A host state, and what JUCE's hosting code is handed of it.
    qv::parseBoundedXmlFromBinary (data, size);
    juceXmlFromBinary (qv::xmlStateForJuce (data, size));

    // A settings file, as the module picker and the plug-in scanner open
    // one: set aside, or read by JUCE's own reader and saved again (which
    // parses every value once more).
    const auto file = scratch().getChildFile ("input.settings");
    file.getSiblingFile ("input.settings.refused").deleteFile();
    file.replaceWithData (data, size);
    if (! qv::setAsideXmlBeyondBounds (file))
    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile settings (file, options);
        settings.setValue ("fuzzed", true);
        settings.save();
    }
    file.deleteFile();
    file.getSiblingFile ("input.settings.refused").deleteFile();
    return 0;
}
