// libFuzzer target for the picture loader: built once per format
// (QV_FUZZ_PICTURE_FORMAT 0 PNG, 1 JPEG, 2 GIF), each input is given that
// format's signature when it lacks it, so that every mutation reaches that
// decoder, and is decoded as the program decodes a module's picture: the
// header measured, then the decoder within the bounds and a panel's budget.
// A decoded picture must be an ARGB image of the size its header states,
// premultiplied; a refused one must say why.

#include "circuits/framework/showalert.h"
#include "presets/imagebounds.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef QV_FUZZ_PICTURE_FORMAT
 #error "QV_FUZZ_PICTURE_FORMAT names the format: 0 PNG, 1 JPEG, 2 GIF"
#endif

namespace
{
struct Signature
{
    const char* bytes;
    size_t size;
    qv::ImageFormat format;
};

constexpr Signature signatures[] = {
    { "\x89PNG\r\n\x1a\n", 8, qv::ImageFormat::png },
    { "\xff\xd8\xff", 3, qv::ImageFormat::jpeg },
    { "GIF89a", 6, qv::ImageFormat::gif },
};
const Signature& signature = signatures[QV_FUZZ_PICTURE_FORMAT];

// Far fewer pixels than the bounds allow keep each run quick; the paths
// past the budget are the ones a panel takes.
constexpr juce::int64 fuzzBudgetBytes = (juce::int64) 16 << 20;

void check (bool holds)
{
    if (! holds)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        qv::setAlertSink ([] (const juce::String&) {});
        return true;
    }();
    (void) ready;

    std::vector<uint8_t> bytes;
    const bool signed_ = size >= signature.size && std::memcmp (data, signature.bytes, signature.size) == 0;
    if (! signed_)
        bytes.assign (signature.bytes, signature.bytes + signature.size);
    bytes.insert (bytes.end(), data, data + size);

    const auto header = qv::readImageHeader (bytes.data(), bytes.size());
    check (header.format == signature.format);

    juce::String why;
    juce::Image image;
    {
        qv::PanelPictureBudget budget ("fuzz", fuzzBudgetBytes);
        image = qv::decodeBoundedImage (bytes.data(), bytes.size(), &why);
        qv::tellPictureRefused ("fuzz.picture", why);
        check (budget.getUsedBytes() <= fuzzBudgetBytes);
    }
    check (image.isValid() != why.isNotEmpty());
    if (! image.isValid())
        return 0;

    check (image.getFormat() == juce::Image::ARGB);
    check (image.getWidth() > 0 && image.getHeight() > 0);
    check ((juce::int64) image.getWidth() * image.getHeight() * 4 <= fuzzBudgetBytes);
    // PNG and JPEG decode to the size the header states; a GIF to its first
    // frame's, which the header reader finds unless the blocks before it
    // are malformed in a way the decoder reads past.
    if (header.format != qv::ImageFormat::gif)
        check (image.getWidth() == header.width && image.getHeight() == header.height);

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < pixels.height; ++y)
    {
        const uint8_t* p = pixels.getLinePointer (y);
        for (int x = 0; x < pixels.width; ++x, p += 4)
            check (p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]);
    }
    return 0;
}
