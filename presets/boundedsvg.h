#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <memory>

class jSimpleArchive;

// JUCE's SVG parser follows every reference it meets (a <use>, a clip path,
// a gradient's link) with no memory of where it has been, and reads a
// picture an <image> names from any file on the machine, or from its data,
// with no measure of its size: a <use> naming itself crashed the editor,
// clip paths that clip their own content with two references each double
// the work per level, and a picture stating 40000 x 40000 takes 6.4 GB.
// Every SVG the program draws (panel backgrounds and decorations, icons,
// schematic symbols) goes through these, which hand JUCE's parser a tree it
// reads within bounds.
namespace qv
{
// What JUCE's parser may do for one document: element visits and the
// elements its look-ups of references walk past, summed over every
// reference it follows, however often.
constexpr double kMaxSvgWork = 5.0e7;
// How deep the parser may recurse, counted in its own calls (one reference
// nested in another adds the depth of the element it names).
constexpr int kMaxSvgNesting = 2048;
// The most <image> elements one document draws, and the bytes of one
// picture read from beside it.
constexpr int kMaxSvgPictures = 1024;
constexpr size_t kMaxSvgPictureBytes = (size_t) 64 << 20;

// The drawable JUCE's parser makes of the document once it is bounded: its
// references resolve without a cycle and within the bounds above; a picture
// is read only from its data or from an entry of `pictures` (that archive
// alone, not its fallbacks: the one the document came from) beside `name`,
// and is measured and decoded as every picture is, and all it draws takes
// no more than qv::kMaxImagePixels; a dashed line whose dashes would be too
// many or too short for its length (the parser lays them out at once, in
// single precision) is drawn solid. Null, with error (when given) set to
// why, when the document is refused; a picture left out or a line drawn
// solid is named in error while the rest is drawn.
std::unique_ptr<juce::Drawable> createBoundedSvgDrawable (const juce::XmlElement& svg, const jSimpleArchive* pictures,
                                                          const juce::String& name, juce::String* error = nullptr);
// The same for the text of one, read through the bounded XML reader.
std::unique_ptr<juce::Drawable> parseBoundedSvg (const juce::String& text, const jSimpleArchive* pictures,
                                                 const juce::String& name, juce::String* error = nullptr);
// The same for an entry of the archive's chain, its pictures read from the
// archive of the chain that holds the entry.
std::unique_ptr<juce::Drawable> readBoundedSvg (const jSimpleArchive& archive, const juce::String& name,
                                                juce::String* error = nullptr);
} // namespace qv
