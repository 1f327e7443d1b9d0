/*
 * Measures the size a picture's header states against the image bounds, without needing the
 * pixels. The helpers build PNG, JPEG and GIF bytes of a few dozen bytes or so that state any
 * size. The first test hands them straight to the qv checks; the second writes such pictures into
 * an archive, loads them through jSimpleArchive and compares the recorded alerts, which come in
 * the order of the loading calls.
 */
#include "presets/imagebounds.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace imagebounds_tests
{
namespace
{
juce::MemoryBlock png (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A small PNG whose header states another size: what a decompression bomb
// looks like before it is decoded (40000 x 40000 grey fits in 1.56 MB).
juce::MemoryBlock statingPng (uint32_t width, uint32_t height)
{
    auto bytes = png (1, 1);
    auto* b = static_cast<uint8_t*> (bytes.getData());
    for (int i = 0; i < 4; ++i)
    {
        // IHDR's data starts at byte 16, after the signature and the chunk's length and type:
        // width, then height, big-endian. 8193 is 0x2001, so bytes 16 to 19 become 00 00 20 01.
        // The checksum still belongs to the 1 x 1 picture, so the result suits a check of the
        // header, not a decode.
        b[16 + i] = (uint8_t) (width >> (24 - 8 * i));
        b[20 + i] = (uint8_t) (height >> (24 - 8 * i));
    }
    return bytes;
}

juce::MemoryBlock jpegHeader (int width, int height)
{
    // The frame header (0xff 0xc0) starts at byte 20 and states height before width, big-endian.
    // No scan follows: there is a size to read and nothing to decode.
    const uint8_t b[] = { 0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                          0xff, 0xff, 0xc0, 0x00, 0x11, 0x08, (uint8_t) (height >> 8), (uint8_t) height,
                          (uint8_t) (width >> 8), (uint8_t) width, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1 };
    return juce::MemoryBlock (b, sizeof (b));
}

// The same with bytes between two segments that libjpeg skips: a stuffed
// zero and fill bytes.
juce::MemoryBlock jpegHeaderAfterStuffing (int width, int height)
{
    auto bytes = jpegHeader (width, height);
    const uint8_t junk[] = { 0xff, 0x00, 0x12, 0xff, 0xff };
    // Offset 20 lies between the APP0 segment and the frame header, so a reader must get past
    // these bytes to find the size.
    bytes.insert (junk, sizeof (junk), 20);
    return bytes;
}

// A screen of 10 x 10 and one frame of the size given, after an extension.
juce::MemoryBlock gifHeader (int width, int height)
{
    // GIF stores numbers little-endian: a width of 8193 becomes 0x01 0x20. The screen stays small,
    // so a refusal has to come from the frame's own descriptor.
    const uint8_t b[] = { 'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0, 0, 0,
                          '!', 0xf9, 4, 1, 0, 0, 0, 0,
                          ',', 0, 0, 0, 0, (uint8_t) width, (uint8_t) (width >> 8), (uint8_t) height,
                          (uint8_t) (height >> 8), 0, 2, 2, 0x4c, 0x01, 0, ';' };
    return juce::MemoryBlock (b, sizeof (b));
}
} // namespace

// Each format's stated size, at the bounds and one past them.
TEST (ImageBounds, TheHeadersSizeIsMeasuredBeforeDecoding)
{
    const juce::String past = "the image is 8193 x 4096 pixels, more than the 32 million pixels (65536 on a side) an "
                              "image may hold";
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool refused;
    };
    // 8192 x 4096 is 33,554,432 pixels (32 x 1024 x 1024) and still allowed. 65537 x 1 has few
    // pixels and fails on its side alone. Sides of 0xffffffff read as signed would be -1 x -1, an
    // area of 1.
    const std::vector<Case> cases = {
        { "PNG at the bound", statingPng (8192, 4096), false },
        { "PNG one row past it", statingPng (8193, 4096), true },
        { "PNG of the bomb", statingPng (40000, 40000), true },
        { "PNG too long on a side", statingPng (65537, 1), true },
        { "PNG beyond 32 bits signed", statingPng (0xffffffffu, 0xffffffffu), true },
        { "a real PNG", png (30, 20), false },
        { "JPEG at the bound", jpegHeader (8192, 4096), false },
        { "JPEG past it", jpegHeader (8193, 4096), true },
        { "JPEG past it, after bytes libjpeg skips", jpegHeaderAfterStuffing (8193, 4096), true },
        { "GIF frame at the bound", gifHeader (8192, 4096), false },
        { "GIF frame past it", gifHeader (8193, 4096), true },
        { "no picture", juce::MemoryBlock ("text", 4), false },
    };
    for (const auto& c : cases)
    {
        const auto why = qv::checkImageBounds (c.bytes.getData(), c.bytes.getSize());
        EXPECT_EQ (why.isNotEmpty(), c.refused) << c.what << ": " << why;
    }
    const auto one = statingPng (8193, 4096);
    EXPECT_EQ (qv::checkImageBounds (one.getData(), one.getSize()), past);
    EXPECT_EQ (qv::checkImageBounds (8193.0, 4096.0), past);
    const auto real = png (30, 20);
    EXPECT_EQ (qv::decodeBoundedImage (real.getData(), real.getSize()).getWidth(), 30);
}

// A module's picture past the bounds (a background, a filmstrip, a drawing
// scaled up, a panel's scaling) is named and left out before anything is
// decoded; the panel shows without it.
TEST (ImageBounds, AModulesPicturesPastTheBoundsAreLeftOutAndNamed)
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;
    const auto path = tmp.file ("m.sa").getFullPathName();
    {
        juce::MemoryBlock strip;
        const uint8_t head[3] = { 200, 200, 100 };
        strip.append (head, 3);
        const auto bomb = statingPng (40000, 40000);
        strip.append (bomb.getData(), bomb.getSize());
        // No call here writes the queue out, so the writer's block has to close before the archive
        // is opened.
        jSimpleArchiveCreate w (path);
        w.getQueue().push_back ({ "bg.png", statingPng (40000, 40000) });
        w.getQueue().push_back ({ "knob.filmstrip", strip });
        const juce::String svg ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60000\" height=\"60000\">"
                                "<rect width=\"60000\" height=\"60000\"/></svg>");
        w.getQueue().push_back ({ "wide.svg", juce::MemoryBlock (svg.toRawUTF8(), svg.getNumBytesAsUTF8()) });
        w.getQueue().push_back ({ "small.png", png (30, 20) });
    }
    jSimpleArchive archive (path);
    ASSERT_TRUE (archive.isValid());

    EXPECT_FALSE (archive.getImage ("bg.png").isValid());
    int count = 0, width = 0, height = 0;
    const auto strip = archive.loadFilmstrip ("knob.filmstrip", count, width, height);
    EXPECT_TRUE (strip == nullptr || ! strip->isValid());
    EXPECT_FALSE (archive.getImage ("wide.svg").isValid());
    // The stored 30 x 20 picture is within the bounds; the scale makes it 300000 x 200000. The
    // next call shows that this refusal does not stick to the entry.
    EXPECT_FALSE (archive.getImage ("small.png", false, 10000.0f).isValid());
    EXPECT_EQ (archive.getImage ("small.png").getWidth(), 30);

    const auto texts = alerts.texts();
    ASSERT_EQ (texts.size(), 4u);
    EXPECT_EQ (texts[0], "Error loading bg.png: the image is 40000 x 40000 pixels, more than the 32 million pixels "
                         "(65536 on a side) an image may hold");
    EXPECT_TRUE (texts[1].startsWith ("Error loading knob.filmstrip: the image is 40000 x 40000 pixels")) << texts[1];
    EXPECT_TRUE (texts[2].startsWith ("Error loading wide.svg: the image is 60000 x 60000 pixels")) << texts[2];
    EXPECT_TRUE (texts[3].startsWith ("Error loading small.png: the image is 300000 x 200000 pixels")) << texts[3];
}
} // namespace imagebounds_tests
