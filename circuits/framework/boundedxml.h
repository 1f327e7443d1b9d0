#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Every XML that arrives in a module, a panel, a preset, a state or a
// setting file goes through these readers. They read with expat, in time
// linear in the text whatever it holds, into the juce::XmlElement tree
// JUCE's own parser gives for what the program writes and ships. JUCE's
// parser is left to what JUCE reads itself (settings files, states handed
// to hosted plug-ins): checkXmlBounds measures text for it, as it recurses
// once per nested element, loops for ever on an instruction followed by
// text, and reads some shapes in the square of their length.
namespace qv
{
// Far beyond any description, network or setting file the program writes or
// ships (those nest a handful of levels), far below what overflows a stack.
constexpr int kMaxXmlDepth = 256;
constexpr size_t kMaxXmlBytes = (size_t) 16 << 20;
// The parser pools every element and attribute name in one sorted list, and
// readers look an element's attributes up one by one: both grow with the
// square of what these bound. What the program writes and ships holds a few
// dozen of each.
constexpr int kMaxXmlAttributesPerElement = 1024;
constexpr int kMaxXmlNames = 8192;
// An attribute value's references (&amp; and the like) times its length in
// bytes: the parser's cost of reading it.
constexpr size_t kMaxXmlValueWork = (size_t) 1 << 28;
// Above this many distinct names a document sweeps the pool before it is
// parsed.
constexpr size_t kSweptXmlNames = 512;

// Empty when the text may be handed to JUCE's parser, otherwise why not:
// larger than kMaxXmlBytes, elements nested deeper than kMaxXmlDepth, an
// element of more than kMaxXmlAttributesPerElement attributes, more than
// kMaxXmlNames distinct names, an attribute value of more references than
// kMaxXmlValueWork allows for its length, an end tag that is never closed,
// an entity declaration (its expansion would nest beyond what the text
// shows) or any other declaration of a document type's own, a processing
// instruction followed by text, or references without their ';' far from
// one. The second form also tells how many distinct names the text holds.
juce::String checkXmlBounds (const juce::String& text);
juce::String checkXmlBounds (const juce::String& text, size_t& distinctNames);

// The parsed document, or null with error (when given) set to the reason:
// the bound it breaks (depth, size, attributes of one element, distinct
// names, a document type with declarations of its own or naming entities it
// does not declare; refused, when given, is then set), or where the text
// is not well-formed. As JUCE's parser does, it reads the root and nothing
// after it, leaves out text of white space alone, comments and
// instructions, gives a CDATA section as a text element of its own, and
// reads the text as UTF-8 whatever its declaration says.
std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, juce::String* error = nullptr,
                                                   bool* refused = nullptr);
// The same for a file, whose size is checked before it is read.
std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::File& file, juce::String* error = nullptr,
                                                   bool* refused = nullptr);

// The XML of a host state as juce::AudioProcessor::copyXmlToBinary lays it
// out (a magic number, the text's length, the text), read through the
// bounded reader; null when the bytes are no such state or their XML is
// refused.
std::unique_ptr<juce::XmlElement> parseBoundedXmlFromBinary (const void* data, size_t size);

// A block juce::AudioProcessor::getXmlFromBinary would read (a plug-in's
// state, as JUCE's hosting code hands it on), given so that JUCE's parser
// reads it in linear time: its XML read through the bounded reader and
// written again by JUCE's writer, which puts no instruction or declaration
// inside the root. Empty, with error (when given) set to why, when the
// bounded reader refuses or cannot read the XML; bytes that are no such
// block come back as they are.
juce::MemoryBlock xmlStateForJuce (const void* data, size_t size, juce::String* error = nullptr);

// For setting files that JUCE reads itself (juce::PropertiesFile), which it
// must see only as a settings document the bounded reader read from its
// text: one beyond the bounds, not readable, not a settings document or
// naming a document type in another file is moved aside, beside it with
// ".refused" added, and named in an alert, so that the settings start
// afresh and nothing of it is lost. True when it was set aside.
bool setAsideXmlBeyondBounds (const juce::File& file);
} // namespace qv
