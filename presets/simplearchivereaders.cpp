#include "presets/simplearchive.h"

#include "circuits/framework/boundedxml.h"
#include "presets/boundedsvg.h"

#include "presets/hostservices.h"
#include "presets/imagebounds.h"
#include "presets/imageresample.h"
#include "presets/valuetreecheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
juce::String slashes (const juce::String& name)
{
    return name.replaceCharacter ('\\', '/');
}

juce::String variantName (int k, const juce::String& name)
{
    return "GUIx" + juce::String (k) + " " + name;
}

juce::Image toARGB (juce::Image img)
{
    if (img.isValid() && img.getFormat() != juce::Image::ARGB)
        return img.convertedToFormat (juce::Image::ARGB);
    return img;
}

// An image scaled by factor, or a null one (named in an alert) when the
// scaled image would pass the bounds of a decoded one.
juce::Image rescaleWithinBounds (const juce::Image& image, float factor, const juce::String& name)
{
    if (const auto why = qv::checkImageBounds ((double) image.getWidth() * factor, (double) image.getHeight() * factor);
        why.isNotEmpty())
    {
        showAlert ("Error loading " + name + ": " + why);
        return {};
    }
    return rescaleImage (image, factor, true);
}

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

bool jSimpleArchive::readEntry (const juce::String& name, juce::MemoryBlock& block) const
{
    const auto n = slashes (name);
    if (auto s = createInputStream (n))
    {
        s->readIntoMemoryBlock (block);
        return true;
    }
    return fallback != nullptr && fallback->readEntry (n, block);
}

juce::String jSimpleArchive::readEntryAsString (const juce::String& name) const
{
    const auto n = slashes (name);
    if (auto s = createInputStream (n))
    {
        juce::MemoryBlock block;
        s->readIntoMemoryBlock (block);
        return juce::String::createStringFromData (block.getData(), (int) block.getSize());
    }
    return fallback != nullptr ? fallback->readEntryAsString (n) : juce::String();
}

juce::StringArray jSimpleArchive::readEntryAsLines (const juce::String& name) const
{
    const auto n = slashes (name);
    if (auto s = createInputStream (n))
    {
        juce::MemoryBlock block;
        s->readIntoMemoryBlock (block);
        return splitLines (juce::String::createStringFromData (block.getData(), (int) block.getSize()));
    }
    return fallback != nullptr ? fallback->readEntryAsLines (n) : juce::StringArray();
}

juce::ValueTree jSimpleArchive::readEntryAsValueTree (const juce::String& name) const
{
    if (auto s = createInputStream (name))
    {
        juce::MemoryBlock block;
        s->readIntoMemoryBlock (block);
        if (qv::isSafeValueTreeData (block.getData(), block.getSize()))
        {
            auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
            if (tree.isValid())
                return tree;
        }
    }
    return fallback != nullptr ? fallback->readEntryAsValueTree (name) : juce::ValueTree();
}

std::unique_ptr<juce::XmlElement> jSimpleArchive::readXml (const juce::String& name, bool raw, double xOffset,
                                                           double yOffset) const
{
    const auto n = slashes (name);
    auto s = createInputStream (n);
    if (s == nullptr)
        return fallback != nullptr ? fallback->readXml (n, raw, xOffset, yOffset) : nullptr;

    juce::MemoryBlock block;
    s->readIntoMemoryBlock (block);
    juce::String error;
    bool refused = false;
    auto xml = qv::parseBoundedXml (juce::String::createStringFromData (block.getData(), (int) block.getSize()),
                                    &error, &refused);
    if (refused)
        showAlert ("Error loading " + n + ": " + error);
    if (xml == nullptr || raw)
        return xml;

    scaleXmlGeometry (this, getScale(), xml.get(), xOffset, yOffset);
    return xml;
}

juce::XmlElement* jSimpleArchive::scaleXmlGeometry (const jSimpleArchive* archive, double s, juce::XmlElement* element,
                                                    double ox, double oy)
{
    if (element == nullptr || (s == 1.0 && ox == 0.0 && oy == 0.0))
        return element;

    const auto mapName = element->getStringAttribute ("MapName");
    if (mapName.equalsIgnoreCase ("CLONENAME") || mapName.equalsIgnoreCase ("CLONEFILE"))
        ox = oy = 0.0;

    auto number = [element] (const char* attr) { return element->getStringAttribute (attr).getDoubleValue(); };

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

    auto stream = createInputStream (name);
    if (stream == nullptr)
    {
        if (fallback == nullptr)
            return {};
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
            showAlert ("Error loading " + name + ": " + problem);
        if (drawable == nullptr)
            return {};
        if (const auto why = qv::checkImageBounds ((double) drawable->getWidth() * h, (double) drawable->getHeight() * h);
            why.isNotEmpty())
        {
            showAlert ("Error loading " + name + ": " + why);
            return {};
        }

        image = createSoftwareImage ((int) ((float) drawable->getWidth() * h), (int) ((float) drawable->getHeight() * h),
                                     true);
        {
            juce::Graphics g (image);
            drawable->draw (g, 1.0f, juce::AffineTransform::scale (h));
        }
        h = 1.0f;
    }
    else
    {
        juce::MemoryBlock bytes;
        stream->readIntoMemoryBlock (bytes);
        juce::String refusal;
        image = toARGB (qv::decodeBoundedImage (bytes.getData(), bytes.getSize(), &refusal));
        if (refusal.isNotEmpty())
        {
            showAlert ("Error loading " + name + ": " + refusal);
            return {};
        }
    }

    if (raw || h == 1.0f)
        return image;
    return rescaleWithinBounds (image, (float) ((double) h * m), name);
}

std::unique_ptr<juce::Image> jSimpleArchive::loadFilmstrip (const juce::String& nameIn, int& frameCount, int& frameWidth,
                                                            int& frameHeight, double factor, int target) const
{
    frameCount = frameWidth = frameHeight = 0;

    auto name = slashes (nameIn);
    const float u = (float) (getScale() * factor);
    double l = 1.0;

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

    auto stream = createInputStream (name);
    if (stream == nullptr)
        return nullptr;

    juce::MemoryBlock block;
    stream->readIntoMemoryBlock (block);
    if (block.getSize() <= 3)
        return nullptr;

    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    const int width = bytes[0];
    const int height = bytes[1];
    const int count = bytes[2];

    auto decode = [&block, &name]
    {
        const auto* png = static_cast<const char*> (block.getData()) + 3;
        if (const auto why = qv::checkImageBounds (png, block.getSize() - 3); why.isNotEmpty())
        {
            showAlert ("Error loading " + name + ": " + why);
            return juce::Image();
        }
        juce::MemoryInputStream in (png, block.getSize() - 3, false);
        return toARGB (juce::PNGImageFormat().decodeImage (in));
    };

    if (u == 1.0f && l == 1.0 && target == 0)
    {
        frameWidth = width;
        frameHeight = height;
        frameCount = count;
        return std::make_unique<juce::Image> (decode());
    }

    int H = (int) std::floor ((double) height * (double) u * l);
    int W = (int) std::floor ((double) width * (double) u * l);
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

    if (W == width && H == height)
    {
        frameWidth = width;
        frameHeight = height;
        return std::make_unique<juce::Image> (decode());
    }

    const auto strip = decode();
    const int n = strip.getHeight() == 2 * count * height ? 2 * count : count;
    if (const auto why = qv::checkImageBounds ((double) W, (double) n * H); why.isNotEmpty())
    {
        showAlert ("Error loading " + name + ": " + why);
        return std::make_unique<juce::Image>();
    }
    return std::make_unique<juce::Image> (resizeImageAreaAverage (strip, W, n * H));
}
