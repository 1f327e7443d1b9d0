/*
 * Turns archive entries into text, lines, value trees, XML, pictures and filmstrips. Each reader
 * fetches its entry under a byte limit and keeps two failures apart: a refused entry is reported
 * and ends the read, while a missing one gives an empty result or, for value trees, XML and
 * pictures, a question to the fallback archive. The picture readers also work out the scale,
 * prefer an enlarged variant where one exists, and check the size of a scaled image before making
 * it.
 */
#include "presets/simplearchive.h"

#include "circuits/framework/boundedxml.h"
#include "presets/boundedsvg.h"

#include "presets/hostservices.h"
#include "presets/imagebounds.h"
#include "presets/imageresample.h"
#include "presets/regularfile.h"
#include "presets/valuetreecheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
juce::String slashes (const juce::String& name)
{
    return name.replaceCharacter ('\\', '/');
}

// The mark goes before the whole path, not before the file name: variant 2 of ui/knob.png is
// "GUIx2 ui/knob.png".
juce::String variantName (int k, const juce::String& name)
{
    return "GUIx" + juce::String (k) + " " + name;
}

// Empty when an image of width x height may be made for the picture: within
// the bounds of a decoded one and the budget of the panel being built.
juce::String checkMadeImage (double width, double height)
{
    // Bounds come first, so a picture refused for its size is not charged to the budget.
    if (auto why = qv::checkImageBounds (width, height); why.isNotEmpty())
        return why;
    return qv::PanelPictureBudget::charge (width, height);
}

// An image scaled by factor, or a null one (named in an alert) when the
// scaled image may not be made.
juce::Image rescaleWithinBounds (const juce::Image& image, float factor, const juce::String& name)
{
    // A null image passes through without an alert; only a refused size raises one here.
    if (! image.isValid())
        return {};
    if (const auto why = checkMadeImage ((double) image.getWidth() * factor, (double) image.getHeight() * factor);
        why.isNotEmpty())
    {
        qv::tellPictureRefused (name, why);
        return {};
    }
    return rescaleImage (image, factor, true);
}

// The entry's bytes within the bound; a refusal is told to the player.
bool readReported (const jSimpleArchive& archive, const juce::String& name, juce::int64 maxBytes,
                   juce::MemoryBlock& block)
{
    juce::String refusal;
    const auto read = archive.readEntryWithin (name, maxBytes, block, refusal);
    // An entry that is neither read nor refused gives false without a message, so callers can
    // treat it as simply absent.
    if (read == jSimpleArchive::EntryRead::refused)
        archive.reportRefusal (refusal);
    return read == jSimpleArchive::EntryRead::read;
}

// The stream's bytes within the bound; a refusal is told to the player.
bool readStreamReported (const jSimpleArchive& archive, juce::InputStream& in, const juce::String& name,
                         juce::int64 maxBytes, juce::MemoryBlock& block)
{
    juce::String why;
    if (qv::readWithin (in, maxBytes, block, why))
        return true;
    archive.reportRefusal (name + ": " + why);
    return false;
}

// The entry's stream, or null; a refusal is told to the player.
std::unique_ptr<juce::InputStream> openReported (const jSimpleArchive& archive, const juce::String& name)
{
    juce::String refusal;
    auto in = archive.openEntry (name, refusal);
    // Null with an empty refusal means there is no such entry, which is not reported.
    if (in == nullptr && refusal.isNotEmpty())
        archive.reportRefusal (refusal);
    return in;
}

// Accepts \n, \r and \r\n as line ends. Text that ends with a line end yields a final empty line:
// "a\r\nb\n" gives "a", "b" and "". Empty text gives no lines at all.
juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    if (text.isEmpty())
        return lines;

    auto p = text.getCharPointer();
    auto lineStart = p;
    for (;;)
    {
        const auto c = *p;
        if (c == 0)
        {
            lines.add (juce::String (lineStart, p));
            break;
        }
        if (c == '\n' || c == '\r')
        {
            lines.add (juce::String (lineStart, p));
            ++p;
            // Takes \r\n as one line end; without this every such pair would add an empty line.
            if (c == '\r' && *p == '\n')
                ++p;
            lineStart = p;
            continue;
        }
        ++p;
    }
    return lines;
}
}

bool jSimpleArchive::readEntry (const juce::String& name, juce::MemoryBlock& block, juce::int64 maxBytes) const
{
    // Read into a local block first, so the caller's block is unchanged on failure. On success the
    // bytes are appended to what it already holds, not put in its place.
    juce::MemoryBlock entry;
    if (! readReported (*this, name, maxBytes, entry))
        return false;
    block.append (entry.getData(), entry.getSize());
    return true;
}

// An absent, a refused and an empty entry all come back as the empty string; a caller that must
// tell them apart needs readEntry.
juce::String jSimpleArchive::readEntryAsString (const juce::String& name) const
{
    juce::MemoryBlock block;
    if (! readReported (*this, name, qv::kMaxDocumentEntryBytes, block))
        return {};
    return juce::String::createStringFromData (block.getData(), (int) block.getSize());
}

juce::StringArray jSimpleArchive::readEntryAsLines (const juce::String& name) const
{
    juce::MemoryBlock block;
    if (! readReported (*this, name, qv::kMaxDocumentEntryBytes, block))
        return {};
    return splitLines (juce::String::createStringFromData (block.getData(), (int) block.getSize()));
}

juce::ValueTree jSimpleArchive::readEntryAsValueTree (const juce::String& name) const
{
    // The name as given: this reader never changed '\\' (see the header).
    juce::MemoryBlock block;
    juce::String refusal;
    const auto read = readAsNamed (name, qv::kMaxPresetEntryBytes, block, refusal);
    // A refusal stops here and does not reach the fallback. An entry that is absent, fails the
    // check or gives no valid tree does.
    if (read == EntryRead::refused)
    {
        reportRefusal (refusal);
        return {};
    }
    // The check must stay ahead of readFromData, so that the parser only sees bytes that passed
    // it.
    if (read == EntryRead::read && qv::isSafeValueTreeData (block.getData(), block.getSize()))
    {
        auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
        if (tree.isValid())
            return tree;
    }
    return fallback != nullptr ? fallback->readEntryAsValueTree (name) : juce::ValueTree();
}

std::unique_ptr<juce::XmlElement> jSimpleArchive::readXml (const juce::String& name, bool raw, double xOffset,
                                                           double yOffset) const
{
    const auto n = slashes (name);
    juce::String refusal;
    auto s = openEntry (n, refusal);
    if (s == nullptr)
    {
        if (refusal.isNotEmpty())
        {
            reportRefusal (refusal);
            return nullptr;
        }
        // The fallback receives raw and the offsets, and its tree is returned as it comes; running
        // scaleXmlGeometry on it here would apply the offsets twice.
        return fallback != nullptr ? fallback->readXml (n, raw, xOffset, yOffset) : nullptr;
    }

    juce::MemoryBlock block;
    if (! readStreamReported (*this, *s, n, qv::kMaxDocumentEntryBytes, block))
        return nullptr;
    juce::String error;
    bool refused = false;
    auto xml = qv::parseBoundedXml (juce::String::createStringFromData (block.getData(), (int) block.getSize()),
                                    &error, &refused);
    // Only a refused document raises an alert; one that merely fails to parse gives null quietly.
    if (refused)
        showAlert ("Error loading " + n + ": " + error);
    if (xml == nullptr || raw)
        return xml;

    scaleXmlGeometry (this, getScale(), xml.get(), xOffset, yOffset);
    return xml;
}

// Changes the tree in place and returns the same pointer, so ownership stays with the caller.
// Positions are shifted and then scaled, sizes only scaled: with s = 2 and ox = 5, x = 10 becomes
// 30 and cx = 10 becomes 20.
juce::XmlElement* jSimpleArchive::scaleXmlGeometry (const jSimpleArchive* archive, double s, juce::XmlElement* element,
                                                    double ox, double oy)
{
    if (element == nullptr || (s == 1.0 && ox == 0.0 && oy == 0.0))
        return element;

    const auto mapName = element->getStringAttribute ("MapName");
    // Drops the offset for this element and everything below it, while scaling goes on. The
    // offsets are passed by value, so siblings keep theirs.
    if (mapName.equalsIgnoreCase ("CLONENAME") || mapName.equalsIgnoreCase ("CLONEFILE"))
        ox = oy = 0.0;

    auto number = [element] (const char* attr) { return element->getStringAttribute (attr).getDoubleValue(); };

    // An attribute is rewritten only if present, so elements without geometry do not gain any.
    if (element->hasAttribute ("x"))
        element->setAttribute ("x", (number ("x") + ox) * s);
    if (element->hasAttribute ("y"))
        element->setAttribute ("y", (number ("y") + oy) * s);
    if (element->hasAttribute ("cx"))
        element->setAttribute ("cx", number ("cx") * s);
    if (element->hasAttribute ("cy"))
        element->setAttribute ("cy", number ("cy") * s);

    for (auto* child : element->getChildIterator())
        scaleXmlGeometry (archive, s, child, ox, oy);

    return element;
}

juce::Image jSimpleArchive::getImage (const juce::String& nameIn, bool raw, float factor) const
{
    if (nameIn.isEmpty())
        return {};

    auto name = slashes (nameIn);
    if (name.startsWithChar ('/'))
        name = name.substring (1);

    const auto ending = name.getLastCharacters (4);
    if (! ending.equalsIgnoreCase (".png") && ! ending.equalsIgnoreCase (".jpg") && ! ending.equalsIgnoreCase (".svg"))
    {
        // The first ending that exists wins, in this order. If none does, the name stays as given
        // and the lookup below decides.
        for (const char* ext : { ".jpg", ".png", ".svg" })
        {
            if (exists (name + ext))
            {
                name += ext;
                break;
            }
        }
    }

    float h = (float) getScale() * factor;
    double m = 1.0;

    if (! raw && h > 1.0f)
    {
        // The smallest variant present wins, even if a larger one is closer to h. m undoes its
        // extra size: at h = 1.5 a 100 pixel wide picture with a 200 pixel wide GUIx2 variant is
        // scaled by 1.5 * 0.5 = 0.75, to 150.
        for (int k = 2; k <= 4; ++k)
        {
            const auto v = variantName (k, name);
            if (exists (v))
            {
                name = v;
                m = 1.0 / k;
                break;
            }
        }
    }

    juce::String refusal;
    auto stream = openEntry (name, refusal);
    if (stream == nullptr && refusal.isNotEmpty())
    {
        reportRefusal (refusal);
        return {};
    }
    if (stream == nullptr)
    {
        if (fallback == nullptr)
            return {};
        // Asked with factor 1, because h already contains the caller's factor and is applied
        // below.
        auto image = fallback->getImage (name, false, 1.0f);
        if (raw || h == 1.0f)
            return image;
        return rescaleWithinBounds (image, (float) ((double) h * m), name);
    }

    juce::Image image;
    if (name.endsWithIgnoreCase (".svg"))
    {
        juce::String problem;
        auto drawable = qv::readBoundedSvg (*this, name, &problem);
        if (problem.isNotEmpty())
            reportRefusal (name + ": " + problem);
        if (drawable == nullptr)
            return {};
        // Tested before the image is allocated, since a small drawing can ask for any size once
        // scaled.
        if (const auto why = checkMadeImage ((double) drawable->getWidth() * h, (double) drawable->getHeight() * h);
            why.isNotEmpty())
        {
            qv::tellPictureRefused (name, why);
            return {};
        }

        image = createSoftwareImage ((int) ((float) drawable->getWidth() * h), (int) ((float) drawable->getHeight() * h),
                                     true);
        {
            juce::Graphics g (image);
            drawable->draw (g, 1.0f, juce::AffineTransform::scale (h));
        }
        // The drawing was rendered at its final size, so h is reset to keep the return below from
        // scaling it again.
        h = 1.0f;
    }
    else
    {
        juce::MemoryBlock bytes;
        if (! readStreamReported (*this, *stream, name, qv::kMaxPictureEntryBytes, bytes))
            return {};
        image = qv::decodeBoundedImage (bytes.getData(), bytes.getSize(), &refusal);
        if (refusal.isNotEmpty())
        {
            qv::tellPictureRefused (name, refusal);
            return {};
        }
    }

    // Neither case looked for a variant above, so a decoded picture has its own size here and m is
    // still 1.
    if (raw || h == 1.0f)
        return image;
    return rescaleWithinBounds (image, (float) ((double) h * m), name);
}

// An entry is three bytes (frame width, frame height, frame count) followed by a PNG. Null means
// no usable entry, with the three outputs left at 0. A pointer to a null image means the header
// was usable but the picture was not, and the outputs are set.
std::unique_ptr<juce::Image> jSimpleArchive::loadFilmstrip (const juce::String& nameIn, int& frameCount, int& frameWidth,
                                                            int& frameHeight, double factor, int target) const
{
    frameCount = frameWidth = frameHeight = 0;

    auto name = slashes (nameIn);
    const float u = (float) (getScale() * factor);
    double l = 1.0;

    // The plain entry is taken directly only when nothing is enlarged and no target width is asked
    // for. Otherwise variants are tried first, and the plain name remains if there are none.
    if (! (u <= 1.0f && exists (name) && target == 0))
    {
        for (int k = 2; k <= 4; ++k)
        {
            const auto v = variantName (k, name);
            if (exists (v))
            {
                name = v;
                l = 1.0 / k;
                break;
            }
        }
    }

    auto stream = openReported (*this, name);
    if (stream == nullptr)
        return nullptr;

    juce::MemoryBlock block;
    if (! readStreamReported (*this, *stream, name, qv::kMaxPictureEntryBytes, block) || block.getSize() <= 3)
        return nullptr;

    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    const int width = bytes[0];
    const int height = bytes[1];
    const int count = bytes[2];

    // Kept as a lambda so that the size checks below can return before any decoding is done. The
    // format is read from the picture's own header, and anything but PNG gives a null image.
    auto decode = [&block, &name]
    {
        const auto* png = static_cast<const char*> (block.getData()) + 3;
        if (qv::readImageHeader (png, block.getSize() - 3).format != qv::ImageFormat::png)
            return juce::Image();
        juce::String refusal;
        auto strip = qv::decodeBoundedImage (png, block.getSize() - 3, &refusal);
        qv::tellPictureRefused (name, refusal);
        return strip;
    };

    if (u == 1.0f && l == 1.0 && target == 0)
    {
        frameWidth = width;
        frameHeight = height;
        frameCount = count;
        return std::make_unique<juce::Image> (decode());
    }

    // For a variant, l cancels its extra size: a stored height of 64 in a GUIx2 entry at u = 1.5
    // gives 64 * 1.5 * 0.5 = 48.
    int H = (int) std::floor ((double) height * (double) u * l);
    int W = (int) std::floor ((double) width * (double) u * l);
    // The target replaces the width and the height follows in proportion: W = 48, H = 60 and
    // target 24 give H = 30.
    if (target != 0 && W > 0)
    {
        H = (int) ((double) H * (double) target / (double) W);
        W = target;
    }

    // A header with a zero field, or a scale that leaves no pixel of a frame,
    // describes no strip that can be drawn.
    if (W <= 0 || H <= 0 || count == 0)
        return nullptr;

    frameWidth = W;
    frameHeight = H;
    frameCount = count;

    // Reached for instance by a GUIx2 entry at u = 2, where the scales cancel and the strip needs
    // no resampling.
    if (W == width && H == height)
    {
        frameWidth = width;
        frameHeight = height;
        return std::make_unique<juce::Image> (decode());
    }

    const auto strip = decode();
    if (! strip.isValid())
        return std::make_unique<juce::Image>();
    // A strip exactly twice as tall as the header says keeps both halves: 10 frames of height 40
    // in an 800 pixel strip give n = 20, so H = 20 makes it 400 tall. frameCount still says 10.
    const int n = strip.getHeight() == 2 * count * height ? 2 * count : count;
    if (const auto why = checkMadeImage ((double) W, (double) n * H); why.isNotEmpty())
    {
        qv::tellPictureRefused (name, why);
        return std::make_unique<juce::Image>();
    }
    return std::make_unique<juce::Image> (resizeImageAreaAverage (strip, W, n * H));
}
