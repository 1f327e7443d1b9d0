/*
 * Measures pictures from their headers and refuses oversized ones before a decoder can allocate
 * memory for them. The path runs from the file checks through statedSizes and checkImageBounds to
 * the decoder, which calls back with the size it read itself; that size is checked again and
 * charged to the panel's budget. The budget is per thread and collects its refusals into one
 * message when it ends. Other refusals are told through a session-wide set, guarded by a lock,
 * that suppresses repeats.
 */
#include "presets/imagebounds.h"

#include "circuits/framework/showalert.h"
#include "presets/imagedecoders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

namespace
{
using Bytes = const uint8_t*;

uint32_t bigEndian32 (Bytes p)
{
    // The bytes are widened to unsigned before shifting; as a plain int, a first byte of 0x80 or
    // more would shift into the sign bit.
    return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3];
}

int bigEndian16 (Bytes p)
{
    return p[0] << 8 | p[1];
}

int littleEndian16 (Bytes p)
{
    return p[0] | p[1] << 8;
}

// Doubles, because a PNG states 32-bit sides and the product of two such sides can exceed a 64-bit
// integer.
struct Size
{
    double width = 0, height = 0;
};

// The format can be known while sizes is empty, as when the data ends before the header states a
// size.
struct Stated
{
    qv::ImageFormat format = qv::ImageFormat::unknown;
    // A GIF's screen first, then its frames.
    std::vector<Size> sizes;
};

// The width and height of every image a header states; none for bytes that
// are no PNG, JPEG or GIF (the decoders refuse those themselves).
Stated statedSizes (Bytes b, size_t n)
{
    Stated stated;
    auto& sizes = stated.sizes;
    static const uint8_t png[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (n >= 8 && std::equal (png, png + 8, b))
    {
        stated.format = qv::ImageFormat::png;
        // The first chunk must be IHDR: its name lies at byte 12, the width at 16 and the height
        // at 20, hence the 24 bytes needed.
        if (n >= 24 && std::equal (b + 12, b + 16, "IHDR"))
            sizes.push_back ({ (double) bigEndian32 (b + 16), (double) bigEndian32 (b + 20) });
        return stated;
    }

    if (n >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff)
    {
        stated.format = qv::ImageFormat::jpeg;
        // Markers up to the frame header; those of no length stand alone.
        size_t i = 2;
        while (i + 4 <= n)
        {
            if (b[i] != 0xff)
            {
                ++i;
                continue;
            }
            const uint8_t marker = b[i + 1];
            // As libjpeg reads between markers: a stuffed zero is no marker.
            if (marker == 0x00)
            {
                i += 2;
                continue;
            }
            // A run of 0xff is padding, so only one byte is skipped and the next 0xff can still
            // begin a marker. The others here carry no length field.
            if (marker == 0xff || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            {
                i += marker == 0xff ? 1 : 2;
                continue;
            }
            // 0xc4, 0xc8 and 0xcc lie within the range of the frame headers but are none, so their
            // bytes must not be read as a size.
            const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (frame && i + 9 <= n)
            {
                // A JPEG frame header states the height before the width.
                sizes.push_back ({ (double) bigEndian16 (b + i + 7), (double) bigEndian16 (b + i + 5) });
                return stated;
            }
            if (marker == 0xd9 || marker == 0xda)
                break;
            // The stated length includes its own two bytes but not the marker. A segment at 2 with
            // length 16 therefore leads to 20.
            i += 2 + (size_t) bigEndian16 (b + i + 2);
        }
        return stated;
    }

    if (n >= 6 && (std::equal (b, b + 6, "GIF87a") || std::equal (b, b + 6, "GIF89a")))
        stated.format = qv::ImageFormat::gif;
    if (n >= 13 && stated.format == qv::ImageFormat::gif)
    {
        // The screen, then each image descriptor as the decoder finds them.
        sizes.push_back ({ (double) littleEndian16 (b + 6), (double) littleEndian16 (b + 8) });
        size_t i = 13;
        // The low three bits give the colour table's size as 2 to the power of bits + 1, at three
        // bytes an entry: a value of 1 means 4 colours, so 12 bytes, and the next block starts at
        // 25.
        if ((b[10] & 0x80) != 0)
            i += 3 * ((size_t) 2 << (b[10] & 7));
        while (i < n && b[i] != ';')
        {
            if (b[i] == '!')
            {
                // Skips the '!' and the label, then the sub-blocks, each led by its length, up to
                // the zero that ends them. The index may jump past the end here; the loops test it
                // before reading again.
                i += 2;
                while (i < n && b[i] != 0)
                    i += 1 + (size_t) b[i];
                ++i;
            }
            else if (b[i] == ',' && i + 10 <= n)
            {
                sizes.push_back ({ (double) littleEndian16 (b + i + 5), (double) littleEndian16 (b + i + 7) });
                const uint8_t flags = b[i + 9];
                i += 10;
                if ((flags & 0x80) != 0)
                    i += 3 * ((size_t) 2 << (flags & 7));
                ++i;   // the code size
                while (i < n && b[i] != 0)
                    i += 1 + (size_t) b[i];
                ++i;
            }
            else
                ++i;
        }
    }
    return stated;
}

//==============================================================================
// The budget open on this thread, and the refusals told this session.

thread_local qv::PanelPictureBudget* openBudget = nullptr;

// The texts already told, and how many notice sessions are open. Both are shared by all threads
// and used under the lock.
struct ToldPictures
{
    std::mutex lock;
    std::set<juce::String> told;
    int sessions = 0;
};

ToldPictures& toldPictures()
{
    static ToldPictures t;
    return t;
}

void tellOnce (const juce::String& text)
{
    if (qv::isFirstTellingInSession (text))
        showAlert (text);
}

juce::String megabytes (juce::int64 bytes)
{
    // Rounds to the nearest unit by adding half of it before the shift: 1572864 bytes, which is
    // one and a half MB, shows as "2 MB".
    if (bytes < (1 << 20))
        return juce::String ((bytes + 512) >> 10) + " KB";
    return juce::String ((bytes + (1 << 19)) >> 20) + " MB";
}

bool isRegularFile (const juce::File& file)
{
    struct stat s {};
    // stat follows links, so a link to a regular file passes and one to a device or pipe does not.
    return ::stat (file.getFullPathName().toRawUTF8(), &s) == 0 && S_ISREG (s.st_mode);
}
} // namespace

namespace qv
{
juce::String checkImageBounds (double width, double height)
{
    // Written as a negated "fits" so that NaN, which fails every comparison, is refused too. The
    // sides are capped at 1.0e15 in the text to keep the conversion to a 64-bit integer in range.
    if (! (width <= kMaxImageSide && height <= kMaxImageSide && width * height <= (double) kMaxImagePixels))
        return "the image is " + juce::String ((juce::int64) juce::jmin (width, 1.0e15)) + " x "
               + juce::String ((juce::int64) juce::jmin (height, 1.0e15)) + " pixels, more than the "
               + juce::String (kMaxImagePixels >> 20) + " million pixels (" + juce::String (kMaxImageSide)
               + " on a side) an image may hold";
    return {};
}

ImageHeader readImageHeader (const void* data, size_t size)
{
    if (data == nullptr)
        return {};
    const auto stated = statedSizes (static_cast<Bytes> (data), size);
    ImageHeader header;
    header.format = stated.format;
    const auto& sizes = stated.sizes;
    if (! sizes.empty())
    {
        // For a GIF the first frame comes second in the list, after the screen; the screen stands
        // in when no frame was found.
        const auto& decoded = sizes.size() > 1 && stated.format == ImageFormat::gif ? sizes[1] : sizes[0];
        header.width = (juce::int64) decoded.width;
        header.height = (juce::int64) decoded.height;
    }
    return header;
}

juce::String checkImageBounds (const void* data, size_t size)
{
    if (data == nullptr)
        return {};
    // Covers a GIF's screen and all frames found, so one oversized later frame refuses the whole
    // picture.
    for (const auto& s : statedSizes (static_cast<Bytes> (data), size).sizes)
        if (const auto why = checkImageBounds (s.width, s.height); why.isNotEmpty())
            return why;
    return {};
}

juce::Image decodeBoundedImage (const void* data, size_t size, juce::String* refusal)
{
    juce::String why;
    juce::Image image;
    if (data != nullptr && size != 0)
    {
        why = checkImageBounds (data, size);
        if (why.isEmpty())
        {
            // The size the decoder reads is measured again: its reading of
            // the header is the one that takes memory.
            const decoders::SizeCheck check = [] (int width, int height) {
                if (auto past = checkImageBounds ((double) width, (double) height); past.isNotEmpty())
                    return past;
                // Charged only after the size limit has passed, so an oversized picture uses up
                // none of the budget.
                return PanelPictureBudget::charge ((double) width, (double) height);
            };
            switch (readImageHeader (data, size).format)
            {
                case ImageFormat::png: image = decoders::decodePng (data, size, check, why); break;
                case ImageFormat::jpeg: image = decoders::decodeJpeg (data, size, check, why); break;
                case ImageFormat::gif: image = decoders::decodeGif (data, size, check, why); break;
                case ImageFormat::unknown: break;
            }
        }
    }
    if (refusal != nullptr)
        *refusal = why;
    // Any reason drops the image, even if a decoder returned one along with it.
    return why.isEmpty() ? image : juce::Image();
}

juce::Image decodeBoundedImage (const juce::File& file, juce::String* refusal)
{
    // Cleared first, so a missing file, a folder or a failed read gives a null image with an empty
    // refusal; callers can tell that from a picture that was refused.
    if (refusal != nullptr)
        refusal->clear();
    if (! file.exists() || file.isDirectory())
        return {};
    // A device or a pipe named as a picture would be read for ever.
    if (! isRegularFile (file) || file.getSize() > kMaxImageFileBytes)
    {
        if (refusal != nullptr)
            *refusal = isRegularFile (file) ? "the file is " + megabytes (file.getSize()) + ", more than the "
                                                  + megabytes (kMaxImageFileBytes) + " a picture file may take"
                                            : juce::String ("it is no regular file");
        return {};
    }
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    return decodeBoundedImage (bytes.getData(), bytes.getSize(), refusal);
}

//==============================================================================
PanelPictureBudget::PanelPictureBudget (const juce::String& panelName, juce::int64 limitBytes)
    : panel (shownOnOneLine (panelName)), limit (limitBytes), counting (openBudget == nullptr)
{
    // The text is built once and kept, because tellPictureRefused recognises a budget refusal by
    // comparing against it.
    refusal = "the panel's pictures would take more than the " + megabytes (limit) + " one panel's pictures may "
              "take together";
    // Only the outermost budget on a thread counts. One made while another is open stays inert,
    // and the charges go on to the outer one.
    if (counting)
        openBudget = this;
}

PanelPictureBudget::~PanelPictureBudget()
{
    if (! counting)
        return;
    // Must run on the thread that opened the budget, since the pointer is thread-local.
    openBudget = nullptr;
    if (leftOut.isEmpty())
        return;
    constexpr int named = 5;
    juce::StringArray shown;
    for (int i = 0; i < juce::jmin (named, leftOut.size()); ++i)
        shown.add (leftOut[i]);
    // With seven pictures left out, the list holds five names and then " and 2 more".
    auto list = shown.joinIntoString (", ");
    if (leftOut.size() > named)
        list << " and " << (leftOut.size() - named) << " more";
    tellOnce ("Error loading " + panel + ": " + juce::String (leftOut.size())
              + (leftOut.size() == 1 ? " picture was" : " pictures were") + " left out (" + list + "): " + refusal);
}

// Counts four bytes a pixel, so 1000 x 500 takes 2000000 bytes. An empty answer means the picture
// may load, which is also the case when no budget is open. A refused picture adds nothing to the
// sum, so a smaller one after it can still fit.
juce::String PanelPictureBudget::charge (double width, double height)
{
    auto* budget = openBudget;
    if (budget == nullptr || ! (width > 0 && height > 0))
        return {};
    const double bytes = width * height * 4.0;
    if (! (bytes <= (double) (budget->limit - budget->used)))
        return budget->refusal;
    budget->used += (juce::int64) bytes;
    return {};
}

bool isFirstTellingInSession (const juce::String& text)
{
    // Outside an editor (the render tools, a scan) everything is told.
    auto& t = toldPictures();
    const std::lock_guard<std::mutex> guard (t.lock);
    // While a session is open, insert reports whether the text was new, which both checks and
    // records it. Without a session nothing is recorded.
    return t.sessions == 0 || t.told.insert (text).second;
}

void tellPictureRefused (const juce::String& name, const juce::String& why)
{
    if (why.isEmpty())
        return;
    // Budget refusals are gathered by name, each name once, for the single message the budget's
    // destructor sends.
    if (auto* budget = openBudget; budget != nullptr && why == budget->refusal)
    {
        budget->leftOut.addIfNotAlreadyThere (shownOnOneLine (name));
        return;
    }
    tellOnce ("Error loading " + name + ": " + why);
}

PictureNoticeSession::PictureNoticeSession()
{
    auto& t = toldPictures();
    const std::lock_guard<std::mutex> guard (t.lock);
    // Sessions can overlap; only the first to open forgets the earlier texts, so a second editor
    // does not bring them all back.
    if (t.sessions++ == 0)
        t.told.clear();
}

PictureNoticeSession::~PictureNoticeSession()
{
    auto& t = toldPictures();
    const std::lock_guard<std::mutex> guard (t.lock);
    --t.sessions;
}
} // namespace qv
