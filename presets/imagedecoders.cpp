#include "presets/imagedecoders.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <gif_lib.h>
#include <png.h>
// jerror.h names the arithmetic decoder's warning only after jconfig.h.
#include <jpeglib.h>
#include <jerror.h>

namespace
{
using juce::Image;

// A software ARGB image whose pixels could be had: under a cap on the
// address space a large picture's allocation fails, and JUCE's image then
// holds no pixels at all. Not cleared: every decoder writes every pixel.
Image allocatePicture (int width, int height, juce::String& error)
{
    Image image (Image::ARGB, width, height, false, juce::SoftwareImageType());
    if (image.isValid())
    {
        const Image::BitmapData bits (image, Image::BitmapData::readOnly);
        if (bits.data != nullptr)
            return image;
    }
    error = "there is not enough memory for its " + juce::String (width) + " x " + juce::String (height)
            + " pixels";
    return {};
}

// From 16-bit linear light to 8 bits, by the inverse of the curve libpng's
// simplified reader takes a 16-bit sRGB picture to linear light with (its
// gamma tables': 2.2, not sRGB's own curve), so that the bytes come back.
const std::vector<uint8_t>& linearToSrgb()
{
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t (65536);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = (uint8_t) std::lround (std::pow ((double) i / 65535.0, 1.0 / 2.2) * 255.0);
        return t;
    }();
    return table;
}

juce::String damaged (const char* format, const juce::String& why)
{
    return juce::String ("the ") + format + " picture is damaged (" + why.trim() + ")";
}

//==============================================================================
// PNG: libpng's simplified reader reports every error through the image
// record and returns; it bounds the chunks it keeps in memory itself.

Image readPng (const void* data, size_t size, const qv::decoders::SizeCheck& check, juce::String& error)
{
    png_image png;
    std::memset (&png, 0, sizeof (png));
    png.version = PNG_IMAGE_VERSION;

    struct Freed
    {
        png_image& png;
        ~Freed() { png_image_free (&png); }
    } freed { png };

    if (png_image_begin_read_from_memory (&png, data, size) == 0)
    {
        error = damaged ("PNG", png.message);
        return {};
    }
    if (png.width == 0 || png.height == 0 || png.width > (png_uint_32) std::numeric_limits<int>::max()
        || png.height > (png_uint_32) std::numeric_limits<int>::max())
    {
        error = damaged ("PNG", "it states no pixels");
        return {};
    }
    if (check != nullptr)
        if (error = check ((int) png.width, (int) png.height); error.isNotEmpty())
            return {};

    // Set only once the header is read, as libpng asks: a 16-bit picture
    // without gamma is taken as sRGB (as its 8-bit form would be).
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    const bool sixteenBits = (png.format & PNG_FORMAT_FLAG_LINEAR) != 0;

    auto image = allocatePicture ((int) png.width, (int) png.height, error);
    if (! image.isValid())
        return {};
    Image::BitmapData bits (image, Image::BitmapData::writeOnly);
    if (! sixteenBits)
    {
        png.format = PNG_FORMAT_BGRA;
        if ((size_t) bits.lineStride < PNG_IMAGE_ROW_STRIDE (png)
            || png_image_finish_read (&png, nullptr, bits.data, (png_int_32) bits.lineStride, nullptr) == 0)
        {
            error = damaged ("PNG", png.message);
            return {};
        }
        for (int y = 0; y < bits.height; ++y)
        {
            auto* p = reinterpret_cast<juce::PixelARGB*> (bits.getLinePointer (y));
            for (int x = 0; x < bits.width; ++x)
                p[x].premultiply();
        }
        return image;
    }

    // libpng 1.6.39 scrambles an interlaced 16-bit picture it reduces to 8
    // bits itself; its 16-bit linear output is right, and is brought to
    // sRGB here.
    png.format = PNG_FORMAT_LINEAR_RGB_ALPHA;
    std::vector<png_uint_16> linear;
    try
    {
        linear.resize (PNG_IMAGE_SIZE (png) / sizeof (png_uint_16));
    }
    catch (const std::bad_alloc&)
    {
        error = "there is not enough memory for its " + juce::String (png.width) + " x " + juce::String (png.height)
                + " pixels";
        return {};
    }
    if (png_image_finish_read (&png, nullptr, linear.data(), 0, nullptr) == 0)
    {
        error = damaged ("PNG", png.message);
        return {};
    }
    const auto& toSrgb = linearToSrgb();
    const png_uint_16* q = linear.data();
    for (int y = 0; y < bits.height; ++y)
    {
        auto* p = reinterpret_cast<juce::PixelARGB*> (bits.getLinePointer (y));
        for (int x = 0; x < bits.width; ++x, q += 4)
        {
            // Premultiplied in linear light: taken apart before encoding.
            const uint32_t a = q[3];
            auto channel = [a, &toSrgb] (uint32_t v) {
                return a == 0 ? (uint8_t) 0 : toSrgb[std::min<uint32_t> (65535, (v * 65535 + a / 2) / a)];
            };
            // The alpha's high byte, as JUCE's loader kept it.
            p[x].setARGB ((uint8_t) (a >> 8), channel (q[0]), channel (q[1]), channel (q[2]));
            p[x].premultiply();
        }
    }
    return image;
}

//==============================================================================
// JPEG: libjpeg's fatal errors jump back to the setjmp of the step that
// called it. The steps hold nothing with a destructor (longjmp would skip
// it); the image's pixels are allocated between them.

struct JpegErrors : jpeg_error_mgr
{
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Damage the library works around by drawing grey or guessing: the picture
// is left out rather than shown so. Its other warnings (bytes between
// markers, an unknown revision) concern pictures that decode as they are.
bool isCorruptDataWarning (int code)
{
    return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE
           || code == JWRN_ARITH_BAD_CODE || code == JWRN_MUST_RESYNC || code == JWRN_BOGUS_PROGRESSION;
}

[[noreturn]] void jpegFatal (j_common_ptr c)
{
    auto* errors = static_cast<JpegErrors*> (c->err);
    (*c->err->format_message) (c, errors->message);
    std::longjmp (errors->jump, 1);
}

void jpegMessage (j_common_ptr c, int level)
{
    if (level < 0 && isCorruptDataWarning (c->err->msg_code))
        jpegFatal (c);
}

void jpegSilent (j_common_ptr) {}

// A progressive picture can hold any number of scans, each a pass over all
// of its coefficients: past this many it is a picture made to take time.
constexpr int maxJpegScans = 500;

void jpegProgress (j_common_ptr c)
{
    auto* d = reinterpret_cast<j_decompress_ptr> (c);
    if (d->input_scan_number > maxJpegScans)
    {
        c->err->msg_code = JERR_BAD_PROGRESSION;
        auto* errors = static_cast<JpegErrors*> (c->err);
        std::snprintf (errors->message, sizeof (errors->message), "more than %d scans", maxJpegScans);
        std::longjmp (errors->jump, 1);
    }
}

bool jpegCreate (jpeg_decompress_struct& d, JpegErrors& errors)
{
    if (setjmp (errors.jump) != 0)
        return false;
    jpeg_create_decompress (&d);
    return true;
}

bool jpegReadHeader (jpeg_decompress_struct& d, JpegErrors& errors, const void* data, size_t size)
{
    if (setjmp (errors.jump) != 0)
        return false;
    jpeg_mem_src (&d, static_cast<const unsigned char*> (data), (unsigned long) size);
    jpeg_read_header (&d, TRUE);
    // Four-channel pictures are converted here; every other colour space
    // the library converts to BGRA itself, or refuses.
    d.out_color_space = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_calc_output_dimensions (&d);
    return true;
}

// From CMYK as Adobe's programs store it (inverted) or as it is meant.
void cmykRowToBgra (const JSAMPLE* cmyk, uint8_t* bgra, JDIMENSION width, bool inverted)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgra += 4)
    {
        int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (! inverted)
        {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgra[0] = (uint8_t) ((y * k + 127) / 255);
        bgra[1] = (uint8_t) ((m * k + 127) / 255);
        bgra[2] = (uint8_t) ((c * k + 127) / 255);
        bgra[3] = 255;
    }
}

bool jpegReadPixels (jpeg_decompress_struct& d, JpegErrors& errors, const Image::BitmapData& bits)
{
    if (setjmp (errors.jump) != 0)
        return false;
    jpeg_start_decompress (&d);
    const bool cmyk = d.out_color_space == JCS_CMYK;
    JSAMPARRAY row = cmyk ? (*d.mem->alloc_sarray) (reinterpret_cast<j_common_ptr> (&d), JPOOL_IMAGE,
                                                    d.output_width * 4, 1)
                          : nullptr;
    while (d.output_scanline < d.output_height)
    {
        const auto y = (int) d.output_scanline;
        JSAMPROW target = cmyk ? row[0] : bits.getLinePointer (y);
        if (jpeg_read_scanlines (&d, &target, 1) != 1)
            return false;
        if (cmyk)
            cmykRowToBgra (row[0], bits.getLinePointer (y), d.output_width, d.saw_Adobe_marker != 0);
    }
    jpeg_finish_decompress (&d);
    return true;
}

Image readJpeg (const void* data, size_t size, const qv::decoders::SizeCheck& check, juce::String& error)
{
    jpeg_decompress_struct d;
    JpegErrors errors;
    std::memset (&d, 0, sizeof (d));
    d.err = jpeg_std_error (&errors);
    errors.error_exit = jpegFatal;
    errors.emit_message = jpegMessage;
    errors.output_message = jpegSilent;
    errors.message[0] = 0;
    jpeg_progress_mgr progress {};
    progress.progress_monitor = jpegProgress;

    struct Destroyed
    {
        jpeg_decompress_struct& d;
        ~Destroyed() { jpeg_destroy_decompress (&d); }
    } destroyed { d };
    if (! jpegCreate (d, errors))
    {
        error = "there is not enough memory to decode it";
        return {};
    }
    d.progress = &progress;
    // Far above what a picture within the bounds needs (a progressive one
    // keeps every coefficient); past it the library gives up.
    d.mem->max_memory_to_use = 768L * 1024 * 1024;

    if (! jpegReadHeader (d, errors, data, size))
    {
        error = damaged ("JPEG", errors.message);
        return {};
    }
    if (d.output_width == 0 || d.output_height == 0 || d.output_width > (JDIMENSION) std::numeric_limits<int>::max()
        || d.output_height > (JDIMENSION) std::numeric_limits<int>::max())
    {
        error = damaged ("JPEG", "it states no pixels");
        return {};
    }
    if (check != nullptr)
        if (error = check ((int) d.output_width, (int) d.output_height); error.isNotEmpty())
            return {};

    auto image = allocatePicture ((int) d.output_width, (int) d.output_height, error);
    if (! image.isValid())
        return {};
    {
        const Image::BitmapData bits (image, Image::BitmapData::writeOnly);
        if (! jpegReadPixels (d, errors, bits))
        {
            error = damaged ("JPEG", errors.message[0] != 0 ? juce::String (errors.message) : "it ends early");
            return {};
        }
    }
    return image;
}

//==============================================================================
// GIF: giflib decodes the code stream within its table; only the first
// frame is read, at its own size, as JUCE's loader reads it.

struct GifSource
{
    const uint8_t* data;
    size_t size, position;
};

int readGifBytes (GifFileType* gif, GifByteType* out, int wanted)
{
    auto* source = static_cast<GifSource*> (gif->UserData);
    const auto n = std::min ((size_t) std::max (wanted, 0), source->size - source->position);
    std::memcpy (out, source->data + source->position, n);
    source->position += n;
    return (int) n;
}

juce::String gifError (int code)
{
    switch (code)
    {
        case D_GIF_ERR_READ_FAILED: return damaged ("GIF", "it ends early, or states a code size past 8 bits");
        case D_GIF_ERR_NOT_GIF_FILE: return damaged ("GIF", "its signature is wrong");
        case D_GIF_ERR_NO_SCRN_DSCR: return damaged ("GIF", "it has no screen descriptor");
        case D_GIF_ERR_NO_IMAG_DSCR: return damaged ("GIF", "it has no frame descriptor");
        case D_GIF_ERR_NO_COLOR_MAP: return damaged ("GIF", "it has no colour table");
        case D_GIF_ERR_WRONG_RECORD: return damaged ("GIF", "it holds a block of no known kind");
        case D_GIF_ERR_DATA_TOO_BIG: return damaged ("GIF", "its frame holds more pixels than it states");
        case D_GIF_ERR_NOT_ENOUGH_MEM: return "there is not enough memory to decode it";
        case D_GIF_ERR_IMAGE_DEFECT: return damaged ("GIF", "its codes are defective");
        case D_GIF_ERR_EOF_TOO_SOON: return damaged ("GIF", "its codes end before its frame is full");
        default: return damaged ("GIF", "error " + juce::String (code));
    }
}

Image readGif (const void* data, size_t size, const qv::decoders::SizeCheck& check, juce::String& error)
{
    GifSource source { static_cast<const uint8_t*> (data), size, 0 };
    int code = 0;
    GifFileType* gif = DGifOpen (&source, readGifBytes, &code);
    if (gif == nullptr)
    {
        error = gifError (code);
        return {};
    }
    struct Closed
    {
        GifFileType* gif;
        ~Closed() { DGifCloseFile (gif, nullptr); }
    } closed { gif };

    int transparent = -1;
    for (;;)
    {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType (gif, &record) == GIF_ERROR)
        {
            error = gifError (gif->Error);
            return {};
        }
        if (record == TERMINATE_RECORD_TYPE)
        {
            error = damaged ("GIF", "it holds no frame");
            return {};
        }
        if (record == EXTENSION_RECORD_TYPE)
        {
            int function = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension (gif, &function, &block) == GIF_ERROR)
            {
                error = gifError (gif->Error);
                return {};
            }
            // The block's first byte is its length: flags, delay (2), index.
            if (function == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1) != 0)
                transparent = block[4];
            while (block != nullptr)
                if (DGifGetExtensionNext (gif, &block) == GIF_ERROR)
                {
                    error = gifError (gif->Error);
                    return {};
                }
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE)
            break;
    }

    if (DGifGetImageDesc (gif) == GIF_ERROR)
    {
        error = gifError (gif->Error);
        return {};
    }
    const int width = gif->Image.Width, height = gif->Image.Height;
    if (width <= 0 || height <= 0)
    {
        error = damaged ("GIF", "its frame is " + juce::String (width) + " x " + juce::String (height) + " pixels");
        return {};
    }
    if (check != nullptr)
        if (error = check (width, height); error.isNotEmpty())
            return {};

    // Indices past the colour map (or with none) give opaque black.
    juce::PixelARGB palette[256];
    for (auto& p : palette)
        p.setARGB (255, 0, 0, 0);
    if (const ColorMapObject* map = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap)
        for (int i = 0; i < std::min (map->ColorCount, 256); ++i)
            palette[i].setARGB (255, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    if (transparent >= 0)
        palette[transparent].setARGB (0, 0, 0, 0);

    auto image = allocatePicture (width, height, error);
    if (! image.isValid())
        return {};
    std::vector<GifPixelType> line ((size_t) width);
    const Image::BitmapData bits (image, Image::BitmapData::writeOnly);
    auto readRow = [&] (int y) {
        if (DGifGetLine (gif, line.data(), width) == GIF_ERROR)
            return false;
        auto* p = reinterpret_cast<juce::PixelARGB*> (bits.getLinePointer (y));
        for (int x = 0; x < width; ++x)
            p[x] = palette[line[(size_t) x]];
        return true;
    };

    bool ok = true;
    if (gif->Image.Interlace)
    {
        static const int start[] = { 0, 4, 2, 1 }, step[] = { 8, 8, 4, 2 };
        for (int pass = 0; pass < 4 && ok; ++pass)
            for (int y = start[pass]; y < height && ok; y += step[pass])
                ok = readRow (y);
    }
    else
        for (int y = 0; y < height && ok; ++y)
            ok = readRow (y);

    if (! ok)
    {
        error = gifError (gif->Error);
        return {};
    }
    return image;
}
} // namespace

namespace qv::decoders
{
juce::Image decodePng (const void* data, size_t size, const SizeCheck& check, juce::String& error)
{
    error.clear();
    return readPng (data, size, check, error);
}

juce::Image decodeJpeg (const void* data, size_t size, const SizeCheck& check, juce::String& error)
{
    error.clear();
    return readJpeg (data, size, check, error);
}

juce::Image decodeGif (const void* data, size_t size, const SizeCheck& check, juce::String& error)
{
    error.clear();
    return readGif (data, size, check, error);
}
} // namespace qv::decoders
