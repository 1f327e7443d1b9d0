/*
 * Encodes small test pictures into memory, edits the resulting bytes and compares decoded images.
 * The PNG, JPEG and GIF makers take their colours from patternColour, apart from the flat CMYK
 * one, so a decoded result can be checked against a formula. For damage tests, pngChunks and
 * gifLayout find offsets in a finished file, and the with... functions and cutAt return altered
 * copies, leaving their input as it was. juceDecode and firstDifference then serve to compare what
 * two decoders made of the same bytes.
 */
#include "tests/support/picturemaking.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <gif_lib.h>
#include <png.h>
#include <jpeglib.h>

namespace qvtest::pictures
{
// The casts keep the low 8 bits, so the gradients wrap instead of saturating: red at x = 32 is 32
// * 8 + 3 = 259, stored as 3. Without withAlpha the colour is opaque.
juce::Colour patternColour (int x, int y, bool withAlpha)
{
    const auto alpha = withAlpha ? (uint8_t) ((x * 37 + y * 11) % 256) : (uint8_t) 255;
    return juce::Colour ((uint8_t) (x * 8 + 3), (uint8_t) (y * 12 + 5), (uint8_t) ((x + y) * 5), alpha);
}

namespace
{
void appendToStream (png_structp png, png_bytep data, png_size_t length)
{
    static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (png))->write (data, length);
}

// libpng falls back to its own flush, which expects a C FILE, when it is given none; the memory
// stream needs this empty one instead.
void flushNothing (png_structp) {}

// The weights add up to 10, so the result stays within 0 to 255. The colour (3, 5, 0) at the
// origin gives 34 / 10 = 3.
int grey (juce::Colour c)
{
    return (c.getRed() * 3 + c.getGreen() * 5 + c.getBlue() * 2) / 10;
}

// One sample of the row at the file's depth: 16-bit samples carry a low
// byte of their own, so that a decoder's reduction to 8 bits shows.
void putSample (std::vector<uint8_t>& row, int bitDepth, int value8, int x)
{
    if (bitDepth == 16)
    {
        // Multiplying by 257 repeats the byte in both halves, and the offset then moves it by -64
        // to 63. For value 1 at x = 0 this gives 257 - 64 = 193, which rounds to 1 in 8 bits but
        // truncates to 0. The clamp is needed because 0 and 255 can leave the 16-bit range.
        const int v = value8 * 257 + ((x * 29) & 0x7f) - 64;
        const int clamped = juce::jlimit (0, 65535, v);
        // PNG stores 16-bit samples with the high byte first.
        row.push_back ((uint8_t) (clamped >> 8));
        row.push_back ((uint8_t) clamped);
    }
    else
        row.push_back ((uint8_t) value8);
}

// Packs samples from the top bit down, as PNG wants them. Depths 1, 2, 4 and 8 divide a byte
// evenly, so bits lands exactly on 8.
std::vector<uint8_t> packBits (const std::vector<int>& samples, int bitDepth)
{
    std::vector<uint8_t> row;
    int acc = 0, bits = 0;
    for (const int s : samples)
    {
        acc = (acc << bitDepth) | (s & ((1 << bitDepth) - 1));
        bits += bitDepth;
        if (bits == 8)
        {
            row.push_back ((uint8_t) acc);
            acc = bits = 0;
        }
    }
    // Fills an incomplete last byte with zero bits on the right: the 2-bit samples 1, 2, 3 make
    // 011011, stored as 01101100.
    if (bits > 0)
        row.push_back ((uint8_t) (acc << (8 - bits)));
    return row;
}
} // namespace

juce::MemoryBlock makePng (const PngShape& s)
{
    juce::MemoryOutputStream out;
    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct (png);
    // With no error callbacks given, libpng reports a failure by jumping back here with a non-zero
    // value; the caller then gets an empty block.
    if (setjmp (png_jmpbuf (png)) != 0)
    {
        png_destroy_write_struct (&png, &info);
        return {};
    }
    png_set_write_fn (png, &out, appendToStream, flushNothing);
    png_set_IHDR (png, info, (png_uint_32) s.width, (png_uint_32) s.height, s.bitDepth, s.colourType,
                  s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                  PNG_FILTER_TYPE_DEFAULT);

    // The largest sample value: 1, 3 or 15 for depths 1, 2 and 4. It stays 255 at 16 bits because
    // putSample does the widening.
    const int levels = s.bitDepth >= 8 ? 255 : (1 << s.bitDepth) - 1;
    png_color palette[16];
    png_byte alphas[16];
    if (s.colourType == PNG_COLOR_TYPE_PALETTE)
    {
        for (int i = 0; i < 16; ++i)
        {
            const auto c = patternColour (i * 3, i * 2, false);
            palette[i] = { c.getRed(), c.getGreen(), c.getBlue() };
            alphas[i] = (png_byte) (i * 17);
        }
        // A palette may not hold more entries than the depth can index, so 2 bits get 4 entries; 8
        // bits still get 16. The row loop takes its indices modulo the same count, so each one has
        // an entry.
        png_set_PLTE (png, info, palette, 1 << std::min (s.bitDepth, 4));
        if (s.transparentColour)
            png_set_tRNS (png, info, alphas, 1 << std::min (s.bitDepth, 4), nullptr);
    }
    else if (s.transparentColour)
    {
        const auto c = patternColour (0, 0, false);
        png_color_16 key {};
        const int scale = s.bitDepth == 16 ? 257 : 1;
        // A decoder compares the key with stored samples, so the grey key is reduced like the rows
        // below: grey 3 stays 3 at 8 bits and becomes 3 * 15 / 255 = 0 at 4 bits.
        key.gray = (png_uint_16) ((grey (c) * levels / 255) * scale);
        key.red = (png_uint_16) (c.getRed() * scale);
        key.green = (png_uint_16) (c.getGreen() * scale);
        key.blue = (png_uint_16) (c.getBlue() * scale);
        png_set_tRNS (png, info, nullptr, 0, &key);
    }
    // Writes the chunks that come before the image data, so the header, palette and transparency
    // must all be set by now.
    png_write_info (png, info);

    std::vector<std::vector<uint8_t>> rows ((size_t) s.height);
    for (int y = 0; y < s.height; ++y)
    {
        auto& row = rows[(size_t) y];
        std::vector<int> packed;
        for (int x = 0; x < s.width; ++x)
        {
            const auto c = patternColour (x, y, (s.colourType & PNG_COLOR_MASK_ALPHA) != 0);
            switch (s.colourType)
            {
                case PNG_COLOR_TYPE_GRAY:
                    if (s.bitDepth < 8)
                        packed.push_back (grey (c) * levels / 255);
                    else
                        putSample (row, s.bitDepth, grey (c), x);
                    break;
                case PNG_COLOR_TYPE_PALETTE:
                    packed.push_back ((x + 2 * y) % (1 << std::min (s.bitDepth, 4)));
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    putSample (row, s.bitDepth, grey (c), x);
                    putSample (row, s.bitDepth, c.getAlpha(), x);
                    break;
                default:
                    putSample (row, s.bitDepth, c.getRed(), x);
                    putSample (row, s.bitDepth, c.getGreen(), x);
                    putSample (row, s.bitDepth, c.getBlue(), x);
                    if (s.colourType == PNG_COLOR_TYPE_RGBA)
                        putSample (row, s.bitDepth, c.getAlpha(), x);
                    break;
            }
        }
        // Grey below 8 bits and palette rows were gathered as whole samples; the other kinds have
        // already put their bytes in row and leave packed empty.
        if (! packed.empty())
            row = packBits (packed, s.bitDepth);
    }
    // Adam7 goes over the picture in several passes, so libpng gets all rows at once. The pointers
    // are taken only after the rows are filled, since a growing vector moves its data.
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back (row.data());
    png_write_image (png, pointers.data());
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return out.getMemoryBlock();
}

//==============================================================================
namespace
{
struct JpegOut
{
    unsigned char* data = nullptr;
    unsigned long size = 0;
};

juce::MemoryBlock compressJpeg (int width, int height, int components, J_COLOR_SPACE space,
                                const std::function<void (int y, uint8_t* row)>& fill,
                                const std::function<void (jpeg_compress_struct&)>& configure)
{
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error (&errors);
    jpeg_create_compress (&c);
    JpegOut out;
    // Starting from a null buffer, libjpeg allocates the memory itself and leaves it to the
    // caller, hence the free below. The pointer and size are final only after
    // jpeg_finish_compress.
    jpeg_mem_dest (&c, &out.data, &out.size);
    c.image_width = (JDIMENSION) width;
    c.image_height = (JDIMENSION) height;
    c.input_components = components;
    c.in_color_space = space;
    // Needs in_color_space set first, as it chooses the file's colour space from it. configure has
    // to follow, or these defaults would overwrite its settings.
    jpeg_set_defaults (&c);
    configure (c);
    jpeg_start_compress (&c, TRUE);
    std::vector<uint8_t> row ((size_t) (width * components));
    // libjpeg advances next_scanline with each row written, so one row buffer serves the whole
    // picture.
    while (c.next_scanline < c.image_height)
    {
        fill ((int) c.next_scanline, row.data());
        JSAMPROW p = row.data();
        jpeg_write_scanlines (&c, &p, 1);
    }
    jpeg_finish_compress (&c);
    jpeg_destroy_compress (&c);
    juce::MemoryBlock bytes (out.data, out.size);
    std::free (out.data);
    return bytes;
}
} // namespace

juce::MemoryBlock makeJpeg (const JpegShape& s)
{
    const auto space = s.components == 1 ? JCS_GRAYSCALE : s.components == 4 ? JCS_CMYK : JCS_RGB;
    std::vector<jpeg_scan_info> scans;
    if (s.everyBitAScan)
    {
        // DC of all components at once, refined bit by bit; then each AC
        // coefficient of each component alone, refined bit by bit.
        jpeg_scan_info dc {};
        dc.comps_in_scan = s.components;
        for (int i = 0; i < s.components; ++i)
            dc.component_index[i] = i;
        for (int al = 3; al >= 0; --al)
        {
            // Ah is the bit position reached by the previous scan and Al the one reached by this
            // scan: the pairs run 0/3, 3/2, 2/1, 1/0. The first scan leaves out the three lowest
            // bits, and each later one adds a single bit.
            dc.Ah = al == 3 ? 0 : al + 1;
            dc.Al = al;
            scans.push_back (dc);
        }
        // A progressive AC scan may hold only one component, unlike the DC scans above. Three
        // components give 3 * 63 * 4 = 756 scans here, plus the 4 for DC.
        for (int component = 0; component < s.components; ++component)
            for (int k = 1; k < 64; ++k)
                for (int al = 3; al >= 0; --al)
                {
                    jpeg_scan_info ac {};
                    ac.comps_in_scan = 1;
                    ac.component_index[0] = component;
                    ac.Ss = ac.Se = k;
                    ac.Ah = al == 3 ? 0 : al + 1;
                    ac.Al = al;
                    scans.push_back (ac);
                }
    }
    return compressJpeg (
        s.width, s.height, s.components, space,
        [&] (int y, uint8_t* row) {
            for (int x = 0; x < s.width; ++x)
            {
                const auto c = patternColour (x, y, false);
                uint8_t* p = row + x * s.components;
                if (s.components == 1)
                    p[0] = (uint8_t) grey (c);
                else if (s.components == 3)
                {
                    p[0] = c.getRed();
                    p[1] = c.getGreen();
                    p[2] = c.getBlue();
                }
                else
                {
                    p[0] = c.getRed();
                    p[1] = c.getGreen();
                    p[2] = c.getBlue();
                    // The four samples are stored without colour conversion; the last falls from
                    // 255 at x = 0 to 224 at x = 31.
                    p[3] = (uint8_t) (255 - x);
                }
            }
        },
        [&] (jpeg_compress_struct& c) {
            jpeg_set_quality (&c, s.quality, TRUE);
            if (s.progressive)
                jpeg_simple_progression (&c);
            if (! scans.empty())
            {
                // Replaces any script set by jpeg_simple_progression. libjpeg keeps only the
                // pointer, so scans must outlive the compression, which ends before makeJpeg
                // returns.
                c.scan_info = scans.data();
                c.num_scans = (int) scans.size();
            }
            c.arith_code = s.arithmetic ? TRUE : FALSE;
            // Optimised coding concerns Huffman tables, which an arithmetic-coded file does not
            // use; otherwise the library's choice stands.
            c.optimize_coding = s.arithmetic ? FALSE : c.optimize_coding;
        });
}

juce::MemoryBlock makeCmykJpeg (int width, int height, uint8_t c, uint8_t m, uint8_t y, uint8_t k)
{
    return compressJpeg (
        width, height, 4, JCS_CMYK,
        [&] (int, uint8_t* row) {
            for (int x = 0; x < width; ++x)
            {
                // Full ink is stored as 0 and no ink as 255. libjpeg does not invert CMYK itself,
                // so the subtraction has to happen here.
                row[x * 4 + 0] = (uint8_t) (255 - c);
                row[x * 4 + 1] = (uint8_t) (255 - m);
                row[x * 4 + 2] = (uint8_t) (255 - y);
                row[x * 4 + 3] = (uint8_t) (255 - k);
            }
        },
        [] (jpeg_compress_struct& s) { jpeg_set_quality (&s, 95, TRUE); });
}

//==============================================================================
namespace
{
int appendGifBytes (GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<juce::MemoryOutputStream*> (gif->UserData)->write (data, (size_t) length);
    // giflib takes a count other than length as a failed write.
    return length;
}

// The shift makes the local palette differ from the global one, so that a decoder using the wrong
// table shows: entry 0 is (3, 5, 0) with shift 0 and (67, 5, 200) with shift 40. The caller frees
// the map.
ColorMapObject* gifPalette (int shift)
{
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i)
    {
        const auto c = patternColour (i * 3 + shift, i * 2, false);
        colours[i] = { c.getRed(), c.getGreen(), c.getBlue() };
    }
    return GifMakeMapObject (16, colours);
}
} // namespace

juce::MemoryBlock makeGif (const GifShape& s)
{
    juce::MemoryOutputStream out;
    int error = 0;
    GifFileType* gif = EGifOpen (&out, appendGifBytes, &error);
    if (gif == nullptr)
        return {};
    // Must come before the screen descriptor, which writes the version into the header; the
    // transparency extension belongs to GIF89a.
    EGifSetGifVersion (gif, true);
    ColorMapObject* global = gifPalette (0);
    ColorMapObject* local = s.localPalette ? gifPalette (40) : nullptr;
    EGifPutScreenDesc (gif, s.width, s.height, 8, 0, global);
    // A negative index means no transparency. The control extension applies to the image that
    // follows it, so it goes ahead of the image descriptor.
    if (s.transparentIndex >= 0)
    {
        GraphicsControlBlock control {};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = s.transparentIndex;
        GifByteType extension[4];
        EGifGCBToExtension (&control, extension);
        EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    }
    EGifPutImageDesc (gif, 0, 0, s.width, s.height, s.interlaced, local);
    std::vector<GifPixelType> line ((size_t) s.width);
    auto putRow = [&] (int y) {
        for (int x = 0; x < s.width; ++x)
            line[(size_t) x] = (GifPixelType) ((x + 3 * y) % 16);
        EGifPutLine (gif, line.data(), s.width);
    };
    if (s.interlaced)
    {
        // giflib marks the frame as interlaced but does not reorder lines, so they are sent in
        // pass order. With 20 rows the passes send 3, 2, 5 and 10 of them.
        static const int start[] = { 0, 4, 2, 1 }, step[] = { 8, 8, 4, 2 };
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < s.height; y += step[pass])
                putRow (y);
    }
    else
        for (int y = 0; y < s.height; ++y)
            putRow (y);
    // Closing writes the end of the file, so out is read only afterwards. giflib made its own
    // copies of the palettes, and these two are still ours to free.
    EGifCloseFile (gif, &error);
    GifFreeMapObject (global);
    if (local != nullptr)
        GifFreeMapObject (local);
    return out.getMemoryBlock();
}

//==============================================================================
namespace
{
uint32_t bigEndian (const uint8_t* p)
{
    return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3];
}

void putBigEndian (uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t) (v >> (24 - 8 * i));
}

juce::MemoryBlock chunkBytes (const std::string& type, const juce::MemoryBlock& data)
{
    // The 12 bytes are the length, the type and the checksum, 4 each. type must have at least 4
    // characters.
    juce::MemoryBlock chunk ((size_t) 12 + data.getSize());
    auto* p = static_cast<uint8_t*> (chunk.getData());
    putBigEndian (p, (uint32_t) data.getSize());
    std::memcpy (p + 4, type.data(), 4);
    if (data.getSize() > 0)
        std::memcpy (p + 8, data.getData(), data.getSize());
    // The checksum covers the type and the data but not the length field.
    putBigEndian (p + 8 + data.getSize(), crc32 (p + 4, 4 + data.getSize()));
    return chunk;
}
} // namespace

std::vector<PngChunk> pngChunks (const juce::MemoryBlock& png)
{
    std::vector<PngChunk> chunks;
    const auto* b = static_cast<const uint8_t*> (png.getData());
    // Skips the 8-byte signature. An IHDR chunk at 8 with 13 data bytes ends at 8 + 12 + 13 = 33,
    // where the next one starts.
    size_t at = 8;
    while (at + 12 <= png.getSize())
    {
        PngChunk c;
        c.offset = at;
        // The length is taken as the file states it, so in a cut file the last chunk listed may
        // end beyond the data.
        c.length = bigEndian (b + at);
        c.type.assign (reinterpret_cast<const char*> (b + at + 4), 4);
        chunks.push_back (c);
        at = c.end();
    }
    return chunks;
}

uint32_t crc32 (const void* data, size_t size)
{
    // Built once, on the first call: each entry holds the effect of eight single-bit steps, so the
    // loop below can take a whole byte at a time. Empty input gives 0.
    static const auto table = [] {
        std::vector<uint32_t> t (256);
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xffffffffu;
    const auto* p = static_cast<const uint8_t*> (data);
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ p[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// chunk must come from pngChunks on this same png and lie wholly inside it, since its offset and
// end say which bytes to keep.
juce::MemoryBlock withPngChunkData (const juce::MemoryBlock& png, const PngChunk& chunk, const juce::MemoryBlock& data)
{
    juce::MemoryBlock result (png.getData(), chunk.offset);
    result.append (chunkBytes (chunk.type, data).getData(), 12 + data.getSize());
    result.append (static_cast<const char*> (png.getData()) + chunk.end(), png.getSize() - chunk.end());
    return result;
}

juce::MemoryBlock withPngChunkBeforeData (const juce::MemoryBlock& png, const std::string& type,
                                          const juce::MemoryBlock& data)
{
    for (const auto& c : pngChunks (png))
        if (c.type == "IDAT")
        {
            juce::MemoryBlock result (png.getData(), c.offset);
            const auto chunk = chunkBytes (type, data);
            result.append (chunk.getData(), chunk.getSize());
            result.append (static_cast<const char*> (png.getData()) + c.offset, png.getSize() - c.offset);
            return result;
        }
    // Without an IDAT chunk there is no place to insert, and the picture comes back unchanged.
    return png;
}

juce::MemoryBlock zlibCompressed (const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    {
        // The inner scope matters: destroying the compressor writes out the rest of the stream,
        // which out must hold before it is read.
        juce::GZIPCompressorOutputStream zip (out, 9);
        zip.write (data.getData(), data.getSize());
    }
    return out.getMemoryBlock();
}

GifLayout gifLayout (const juce::MemoryBlock& gif)
{
    GifLayout layout;
    const auto* b = static_cast<const uint8_t*> (gif.getData());
    const size_t n = gif.getSize();
    if (n < 13)
        return layout;
    // The header and screen descriptor take 13 bytes. If the top bit of byte 10 is set, a colour
    // table follows: for 16 colours the low bits are 3, giving 3 * (2 << 3) = 48 bytes, so the
    // next block starts at 61.
    size_t i = 13;
    if ((b[10] & 0x80) != 0)
        i += 3 * ((size_t) 2 << (b[10] & 7));
    while (i < n && b[i] == '!')
    {
        // Steps over the '!' and the label, then over sub-blocks, each led by its length, up to
        // the zero that ends them. A transparency extension at 61 takes 8 bytes and puts the
        // descriptor at 69.
        i += 2;
        while (i < n && b[i] != 0)
            i += 1 + b[i];
        ++i;
    }
    if (i + 10 > n || b[i] != ',')
        return layout;
    layout.descriptor = i;
    size_t codeSize = i + 10;
    if ((b[i + 9] & 0x80) != 0)
        codeSize += 3 * ((size_t) 2 << (b[i + 9] & 7));
    // A file cut inside the local colour table keeps its descriptor offset while codeSize stays
    // npos.
    if (codeSize < n)
        layout.codeSize = codeSize;
    return layout;
}

juce::MemoryBlock cutAt (const juce::MemoryBlock& bytes, size_t offset)
{
    return juce::MemoryBlock (bytes.getData(), std::min (offset, bytes.getSize()));
}

juce::MemoryBlock withByte (const juce::MemoryBlock& bytes, size_t offset, uint8_t value)
{
    auto copy = bytes;
    // An offset past the end, npos from gifLayout included, leaves the copy unchanged.
    if (offset < copy.getSize())
        static_cast<uint8_t*> (copy.getData())[offset] = value;
    return copy;
}

juce::Image juceDecode (const juce::MemoryBlock& bytes)
{
    auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    return image.isValid() ? image.convertedToFormat (juce::Image::ARGB) : image;
}

std::string firstDifference (const juce::Image& a, const juce::Image& b, int tolerance)
{
    // Two invalid images count as equal, so two decoders that both refuse a file agree.
    if (! a.isValid() || ! b.isValid())
        return a.isValid() == b.isValid() ? "" : "one of them is no image";
    if (a.getBounds() != b.getBounds())
        return "sizes " + std::to_string (a.getWidth()) + " x " + std::to_string (a.getHeight()) + " and "
               + std::to_string (b.getWidth()) + " x " + std::to_string (b.getHeight());
    // Both are brought to one pixel format, as the loop compares raw bytes. JUCE stores ARGB
    // premultiplied, so tolerance applies to premultiplied values.
    const auto ca = a.convertedToFormat (juce::Image::ARGB), cb = b.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData da (ca, juce::Image::BitmapData::readOnly), db (cb, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width; ++x)
        {
            const auto* p = da.getPixelPointer (x, y);
            const auto* q = db.getPixelPointer (x, y);
            // A difference equal to tolerance still passes: with 2, the bytes 100 and 102 agree
            // but 100 and 103 do not.
            for (int k = 0; k < 4; ++k)
                if (std::abs ((int) p[k] - (int) q[k]) > tolerance)
                {
                    char text[120];
                    std::snprintf (text, sizeof (text), "at (%d, %d): %02x%02x%02x%02x against %02x%02x%02x%02x", x,
                                   y, p[3], p[2], p[1], p[0], q[3], q[2], q[1], q[0]);
                    return text;
                }
        }
    return "";
}
} // namespace qvtest::pictures
