/*
 * Decodes damaged, valid and deliberately costly pictures with qv::decodeBoundedImage and compares
 * the outcome with a stated reason or with JUCE's own decoding. Damaged bytes are made by altering
 * one good picture per shape, collected as a list of cases, and decoded in a child process that
 * hands back a line of text. Valid shapes and the bundled pictures are decoded in the test's own
 * process and compared pixel by pixel. One test goes through jSimpleArchive and
 * loadImageFileAsARGB instead, to check the alerts a user would get.
 */
#include "presets/imagebounds.h"
#include "presets/imageeffects.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/support/buildpaths.h"
#include "tests/support/childprocess.h"
#include "tests/support/picturemaking.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace imagedecode_tests
{
namespace
{
using namespace qvtest::pictures;

// The decode in a child process: "refused: <why>", "decoded W x H" or
// "nothing" (no image, no reason), or how the child ended.
std::string decodeInChild (const juce::MemoryBlock& bytes)
{
    const auto run = qvtest::runInChild ([&bytes] {
        juce::String why;
        const auto image = qv::decodeBoundedImage (bytes.getData(), bytes.getSize(), &why);
        // The reason is looked at before the image, so a decode that gives both counts as refused.
        if (why.isNotEmpty())
            return "refused: " + why.toStdString();
        // The other branches return std::string, and a lambda's deduced return type has to be the
        // same in each, hence the explicit conversion.
        if (! image.isValid())
            return std::string ("nothing");
        return "decoded " + std::to_string (image.getWidth()) + " x " + std::to_string (image.getHeight());
    });
    // A child that did not return has no usable text; the description of its end takes its place
    // and matches none of the expected starts, so the case fails with that description shown.
    return run.returned ? run.text : run.describe();
}

// One altered picture and the start of the result it should give. Only the start is compared, so
// the detail in brackets after it may differ from case to case.
struct Damaged
{
    std::string what;
    juce::MemoryBlock bytes;
    std::string refusalStart;   // empty: any end but a crash or a hang will do
};

std::vector<Damaged> damagedPngs()
{
    const auto good = makePng ({});
    const auto chunks = pngChunks (good);
    std::vector<Damaged> cases;
    const std::string refused = "refused: the PNG picture is damaged";

    for (const auto& c : chunks)
    {
        const auto* at = static_cast<const uint8_t*> (good.getData());
        // The checksum is a chunk's last four bytes. Flipping bits with a non-zero mask changes
        // the byte whatever its value was. By IEND the pixels are complete, so a decoder may
        // accept the picture or refuse it, and both pass.
        cases.push_back ({ c.type + " checksum flipped",
                           withByte (good, c.end() - 1, (uint8_t) (at[c.end() - 1] ^ 0x5a)),
                           c.type == "IEND" ? "" : refused });
        // Cut at the chunk, after its length and type, and in its data.
        for (const size_t cut : { c.offset, c.offset + 8, c.offset + 8 + c.length / 2 })
            cases.push_back ({ "cut at " + std::to_string (cut) + " (" + c.type + ")", cutAt (good, cut),
                               c.type == "IEND" ? "" : refused });
    }
    // Five bytes are less than the 8-byte signature, so no particular reason is expected.
    cases.push_back ({ "cut in the signature", cutAt (good, 5), "" });

    for (const auto& c : chunks)
        if (c.type == "IDAT")
        {
            const juce::MemoryBlock stream (static_cast<const char*> (good.getData()) + c.offset + 8, c.length);
            // The low four bits of a zlib stream's first byte name the method, and deflate is 8;
            // 0x79 gives 9. The damage sits inside the chunk's data, so it has to be found by
            // inflating and not by walking the chunks.
            cases.push_back ({ "IDAT with a bad zlib header", withPngChunkData (good, c, withByte (stream, 0, 0x79)),
                               refused });
            cases.push_back ({ "IDAT whose stream ends early", withPngChunkData (good, c, cutAt (stream, 40)),
                               refused });
            break;
        }
    auto wrongDepth = good;
    // Byte 24 is the bit depth: 8 of signature, 8 of length and type, then 4 each of width and
    // height. PNG allows 1, 2, 4, 8 and 16. The 13 bytes taken from offset 16 below are the whole
    // of IHDR's data.
    static_cast<uint8_t*> (wrongDepth.getData())[24] = 7;
    cases.push_back ({ "IHDR of bit depth 7, checksum matching",
                       withPngChunkData (good, chunks[0],
                                         juce::MemoryBlock (static_cast<const char*> (wrongDepth.getData()) + 16, 13)),
                       refused });
    return cases;
}

std::vector<Damaged> damagedJpegs()
{
    const std::string refused = "refused: the JPEG picture is damaged";
    std::vector<Damaged> cases;
    for (const auto& [what, shape] : std::vector<std::pair<std::string, JpegShape>> {
             { "baseline", {} },
             { "progressive", { 32, 24, 3, true } },
             { "arithmetic", { 32, 24, 3, false, true } },
             { "progressive arithmetic", { 32, 24, 3, true, true } } })
    {
        const auto good = makeJpeg (shape);
        const auto size = good.getSize();
        // Byte 100 falls among the tables and headers, three quarters of the size among the coded
        // pixels. Taking off the last two bytes removes just the end marker, when the pixels are
        // already complete, so that case has no fixed outcome.
        cases.push_back ({ what + " cut in its headers", cutAt (good, 100), refused });
        cases.push_back ({ what + " cut in its scan", cutAt (good, size * 3 / 4), refused });
        cases.push_back ({ what + " without its end", cutAt (good, size - 2), "" });
    }
    const auto good = makeJpeg ({});
    const auto* b = static_cast<const uint8_t*> (good.getData());
    // Starts past the two-byte start marker and looks for the baseline frame header. From its
    // 0xff, the height is at +5 and +6, the width at +7 and +8 and the component count at +9,
    // which is why the bound is i + 9.
    for (size_t i = 2; i + 9 < good.getSize(); ++i)
        if (b[i] == 0xff && b[i + 1] == 0xc0)
        {
            cases.push_back ({ "a frame of height 0", withByte (withByte (good, i + 5, 0), i + 6, 0), refused });
            cases.push_back ({ "a frame of no components", withByte (good, i + 9, 0), refused });
            break;
        }
    for (size_t i = 2; i + 5 < good.getSize(); ++i)
        if (b[i] == 0xff && b[i + 1] == 0xc4)
        {
            // Sixteen code counts that add up past 256.
            auto bogus = good;
            // The counts, one for each code length from 1 to 16, follow the marker, the segment's
            // length and the table's number. Sixteen times 255 states 4080 codes, while a table
            // may hold 256.
            for (size_t k = 0; k < 16; ++k)
                static_cast<uint8_t*> (bogus.getData())[i + 5 + k] = 0xff;
            cases.push_back ({ "a Huffman table of too many codes", bogus, refused });
            break;
        }
    return cases;
}

std::vector<Damaged> damagedGifs()
{
    const std::string refused = "refused: the GIF picture is damaged";
    const auto good = makeGif ({});
    // Offsets into the good file: descriptor is the frame's ',' byte, with the width at +5 and +6;
    // codeSize is the byte ahead of the code blocks, so +1 is the first block's length and +2 its
    // first byte.
    const auto layout = gifLayout (good);
    std::vector<Damaged> cases;
    // JUCE's loader clears a table of 1 << size entries into one of 4096.
    for (const uint8_t size : { 12, 30, 255 })
        cases.push_back ({ "code size " + std::to_string (size), withByte (good, layout.codeSize, size), refused });
    cases.push_back ({ "a frame 0 pixels wide",
                       withByte (withByte (good, layout.descriptor + 5, 0), layout.descriptor + 6, 0), refused });
    cases.push_back ({ "cut in its codes", cutAt (good, good.getSize() - 12), refused });
    cases.push_back ({ "cut after its descriptor", cutAt (good, layout.codeSize + 1), refused });
    // Keeps what precedes the frame and turns the ',' into the ';' that ends a GIF: complete in
    // form, with nothing to show.
    cases.push_back ({ "no frame at all", withByte (cutAt (good, layout.descriptor + 1), layout.descriptor, ';'),
                       refused });
    // The first code past the palette: the code stream's first byte after
    // the clear code, with every bit set.
    cases.push_back ({ "codes past the palette", withByte (good, layout.codeSize + 2, 0xff), "" });
    return cases;
}
} // namespace

// Damage a download, a careless tool or a stranger makes: each picture is
// refused with what is wrong, in a child process so that a decoder that
// crashes fails here instead of ending the suite.
TEST (PictureDecoding, DamagedPicturesAreRefusedWithoutCrashing)
{
    std::vector<Damaged> cases = damagedPngs();
    for (auto& c : damagedJpegs())
        cases.push_back (std::move (c));
    for (auto& c : damagedGifs())
        cases.push_back (std::move (c));
    for (const auto& c : cases)
    {
        const auto result = decodeInChild (c.bytes);
        if (c.refusalStart.empty())
            EXPECT_TRUE (result.rfind ("refused: ", 0) == 0 || result.rfind ("decoded ", 0) == 0
                         || result == "nothing")
                << c.what << ": " << result;
        else
            EXPECT_EQ (result.substr (0, c.refusalStart.size()), c.refusalStart) << c.what << ": " << result;
    }
}

// The shapes a valid picture takes decode to the stored bytes JUCE's own
// loaders give them (16-bit PNGs within one step: JUCE kept their high
// bytes, libpng rounds); a CMYK JPEG, which JUCE cannot read, to its colour.
TEST (PictureDecoding, EveryShapeOfAValidPictureDecodesAsJucesLoaderDecodesIt)
{
    struct Shape
    {
        std::string what;
        juce::MemoryBlock bytes;
        int tolerance = 0;
    };
    // PNG fields are width, height, colour type, bit depth, interlacing and transparency; the
    // types are 0 grey, 2 RGB, 3 palette, 4 grey with alpha and 6 RGBA. JPEG fields are width,
    // height, components, progressive and arithmetic.
    const std::vector<Shape> shapes = {
        { "PNG RGBA", makePng ({}) },
        { "PNG RGBA interlaced", makePng ({ 30, 20, 6, 8, true }) },
        { "PNG RGB with a transparent colour", makePng ({ 30, 20, 2, 8, false, true }) },
        { "PNG palette with alphas", makePng ({ 30, 20, 3, 8, false, true }) },
        { "PNG palette of 4 bits, interlaced", makePng ({ 30, 20, 3, 4, true, false }) },
        { "PNG grey and alpha", makePng ({ 30, 20, 4, 8 }) },
        { "PNG grey of 2 bits", makePng ({ 30, 20, 0, 2 }) },
        { "PNG grey with a transparent grey", makePng ({ 30, 20, 0, 8, false, true }) },
        { "PNG RGBA of 16 bits", makePng ({ 30, 20, 6, 16 }), 1 },
        { "PNG grey and alpha of 16 bits, interlaced", makePng ({ 30, 20, 4, 16, true }), 1 },
        { "PNG one pixel", makePng ({ 1, 1 }) },
        { "JPEG baseline", makeJpeg ({}) },
        { "JPEG grey", makeJpeg ({ 32, 24, 1 }) },
        { "JPEG progressive", makeJpeg ({ 32, 24, 3, true }) },
        { "JPEG arithmetic", makeJpeg ({ 32, 24, 3, false, true }) },
        { "JPEG of odd size", makeJpeg ({ 31, 17 }) },
        { "GIF", makeGif ({}) },
        { "GIF interlaced, with a transparent index", makeGif ({ 30, 20, true, 5 }) },
        { "GIF with a palette of its frame", makeGif ({ 30, 20, false, -1, true }) },
    };
    for (const auto& s : shapes)
    {
        // Stops on a picture that could not be made, before two failed decodes could be compared
        // with each other.
        ASSERT_GT (s.bytes.getSize(), 0u) << s.what;
        juce::String why;
        const auto ours = qv::decodeBoundedImage (s.bytes.getData(), s.bytes.getSize(), &why);
        EXPECT_TRUE (why.isEmpty()) << s.what << ": " << why;
        // ARGB is expected even of JPEGs, which carry no alpha, so callers get one pixel layout
        // for each format.
        EXPECT_EQ (ours.getFormat(), juce::Image::ARGB) << s.what;
        EXPECT_EQ (firstDifference (ours, juceDecode (s.bytes), s.tolerance), "") << s.what;
    }

    // No cyan or black with full magenta and yellow is red. The margins of 10 leave room for
    // JPEG's loss and the colour conversion.
    const auto cmyk = makeCmykJpeg (16, 8, 0, 255, 255, 0);
    juce::String why;
    const auto red = qv::decodeBoundedImage (cmyk.getData(), cmyk.getSize(), &why);
    ASSERT_TRUE (red.isValid()) << why;
    const auto c = red.getPixelAt (8, 4);
    EXPECT_GE (c.getRed(), 245);
    EXPECT_LE (c.getGreen(), 10);
    EXPECT_LE (c.getBlue(), 10);
}

// What a file may make a decoder do without being damaged: compressed text
// and profiles that inflate to 100 MB are skipped, and a progression of
// hundreds of scans (each a pass over every coefficient) is refused.
TEST (PictureDecoding, HugeChunksAndEndlessProgressionsAreBounded)
{
    const auto good = makePng ({});
    juce::MemoryBlock hundredMegabytes ((size_t) 100 << 20, true);
    // The length is given because the text contains zeros: a 7-letter keyword, its terminator and
    // the compression method make 9 bytes. The profile below has the same form with a 3-letter
    // name, so 5.
    juce::MemoryBlock text ("Comment\0\0", 9);
    text.append (zlibCompressed (hundredMegabytes).getData(), zlibCompressed (hundredMegabytes).getSize());
    juce::MemoryBlock profile ("icc\0\0", 5);
    auto iccHeader = hundredMegabytes;
    // A profile opens with its own size in four big-endian bytes. 0x06 followed by zeros is
    // 100,663,296, just under the 104,857,600 bytes that are there, so the stated size is
    // consistent with the data.
    static_cast<uint8_t*> (iccHeader.getData())[0] = 0x06;   // states a profile of 100 MB
    const auto packedProfile = zlibCompressed (iccHeader);
    profile.append (packedProfile.getData(), packedProfile.getSize());

    for (const auto& [type, data] : { std::pair<std::string, juce::MemoryBlock> { "zTXt", text },
                                      std::pair<std::string, juce::MemoryBlock> { "iCCP", profile } })
    {
        const auto bytes = withPngChunkBeforeData (good, type, data);
        // Shows that the file itself is small, under 1 MiB, so its size gives no warning of what
        // it inflates to.
        ASSERT_LT (bytes.getSize(), 1u << 20) << type;
        juce::String why;
        const auto image = qv::decodeBoundedImage (bytes.getData(), bytes.getSize(), &why);
        EXPECT_TRUE (why.isEmpty()) << type << ": " << why;
        EXPECT_EQ (firstDifference (image, qv::decodeBoundedImage (good.getData(), good.getSize())), "") << type;
    }

    JpegShape scans;
    // The picture is tiny so that the number of scans, not the number of pixels, is what gets it
    // refused.
    scans.width = scans.height = 16;
    scans.progressive = true;
    scans.everyBitAScan = true;
    const auto endless = makeJpeg (scans);
    juce::String why;
    EXPECT_FALSE (qv::decodeBoundedImage (endless.getData(), endless.getSize(), &why).isValid());
    EXPECT_EQ (why, "the JPEG picture is damaged (more than 500 scans)");
}

// A module's pictures, a filmstrip and a picture file come through the one
// loader: a damaged one is named and left out as an oversized one is, and
// the rest loads.
TEST (PictureDecoding, DamagedPicturesOfAModuleOrAFileAreNamedAndLeftOut)
{
    qvtest::TempFolder tmp;
    auto png = makePng ({});
    const auto chunks = pngChunks (png);
    auto flipped = withByte (png, chunks[0].end() - 1, 0);
    juce::MemoryBlock strip;
    // Two frames of 30 x 10, which together match the 30 x 20 PNG, so the strip's own header is in
    // order and only the PNG is at fault.
    const uint8_t head[3] = { 30, 10, 2 };
    strip.append (head, 3);
    strip.append (flipped.getData(), flipped.getSize());
    const auto gif = makeGif ({});
    const auto jpeg = makeJpeg ({});
    const auto path = tmp.file ("m.sa").getFullPathName();
    {
        jSimpleArchiveCreate w (path);
        w.getQueue().push_back ({ "bg.png", flipped });
        w.getQueue().push_back ({ "knob.filmstrip", strip });
        w.getQueue().push_back ({ "cut.jpg", cutAt (jpeg, jpeg.getSize() / 2) });
        // GIF bytes under a .png name: the alert speaks of a GIF, so the format is taken from the
        // content and not from the ending.
        w.getQueue().push_back ({ "lamp.png", withByte (gif, gifLayout (gif).codeSize, 30) });
        w.getQueue().push_back ({ "good.png", png });
    }
    const auto file = tmp.write ("picked.png", flipped);

    const auto run = qvtest::runInChild ([&] {
        // Alerts are raised in the child, so the recorder has to live there too. Only the returned
        // text reaches the parent, which is why everything seen is gathered into one string.
        qvtest::AlertRecorder alerts;
        jSimpleArchive archive (path);
        std::string seen;
        for (const char* name : { "bg.png", "cut.jpg", "lamp.png" })
            seen += archive.getImage (name).isValid() ? std::string (name) + " decoded\n" : "";
        int count = 0, width = 0, height = 0;
        const auto knob = archive.loadFilmstrip ("knob.filmstrip", count, width, height);
        seen += knob != nullptr && knob->isValid() ? "knob decoded\n" : "";
        seen += "good is " + std::to_string (archive.getImage ("good.png").getWidth()) + " wide\n";
        seen += "picked is " + std::to_string (loadImageFileAsARGB (file.getFullPathName()).getWidth()) + " wide\n";
        for (const auto& text : alerts.texts())
            seen += text.toStdString() + "\n";
        return seen;
    });
    ASSERT_TRUE (run.returned) << run.describe();
    // No "decoded" line may appear. The alerts come last because they are added after the loads,
    // in the order of the calls: the three images, the knob, the picked file. That file is 1 wide
    // because a failed load gives a 1 x 1 image. libjpeg treats a premature end as a mere warning;
    // here it is a refusal.
    EXPECT_EQ (run.text, "good is 30 wide\n"
                         "picked is 1 wide\n"
                         "Error loading bg.png: the PNG picture is damaged (IHDR: CRC error)\n"
                         "Error loading cut.jpg: the JPEG picture is damaged (Premature end of JPEG file)\n"
                         "Error loading lamp.png: the GIF picture is damaged (it ends early, or states a code size "
                         "past 8 bits)\n"
                         "Error loading knob.filmstrip: the PNG picture is damaged (IHDR: CRC error)\n"
                         "Error loading " + file.getFullPathName().toStdString()
                             + ": the PNG picture is damaged (IHDR: CRC error)\n");
}

// Every picture the program ships (files and archive entries of the shared
// data folder) decodes to the bytes JUCE's loader gives it.
TEST (PictureDecoding, EveryBundledPictureDecodesToJucesBytes)
{
    const auto shared = qvtest::binaryDir().getChildFile ("shared");
    ASSERT_TRUE (shared.isDirectory());
    int compared = 0;
    auto compare = [&compared] (const juce::String& name, const juce::MemoryBlock& bytes) {
        const auto format = qv::readImageHeader (bytes.getData(), bytes.getSize()).format;
        // Entries that are not PNG, JPEG or GIF are passed over without being counted, so the
        // total below covers real comparisons only.
        if (format == qv::ImageFormat::unknown)
            return;
        juce::String why;
        const auto ours = qv::decodeBoundedImage (bytes.getData(), bytes.getSize(), &why);
        EXPECT_TRUE (why.isEmpty()) << name << ": " << why;
        EXPECT_EQ (firstDifference (ours, juceDecode (bytes)), "") << name;
        ++compared;
    };
    for (const auto& file : shared.findChildFiles (juce::File::findFiles, true, "*"))
    {
        if (file.hasFileExtension ("sa"))
        {
            jSimpleArchive archive (file.getFullPathName());
            for (const auto& entry : archive.getEntries())
            {
                juce::MemoryBlock bytes;
                if (auto in = archive.createInputStream (entry.name))
                    in->readIntoMemoryBlock (bytes);
                // A filmstrip is its frame size and count, then a PNG.
                if (entry.name.endsWithIgnoreCase (".filmstrip") && bytes.getSize() > 3)
                    bytes.removeSection (0, 3);
                compare (file.getFileName() + ": " + entry.name, bytes);
            }
        }
        else if (file.hasFileExtension ("png;jpg;jpeg;gif"))
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            compare (file.getFileName(), bytes);
        }
    }
    // Guards against passing with nothing compared, as when the folder is there but its archives
    // are empty or their entries go unrecognised.
    EXPECT_GT (compared, 1000);
    std::cout << compared << " bundled pictures compared\n";
}
} // namespace imagedecode_tests
