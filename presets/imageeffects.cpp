/*
 * Loads, saves, copies, crops, turns, blends, recolours and paints JUCE images. Single-source
 * placement runs through forEachPlacedPosition, which converts to ARGB, clips with clipPlacement
 * and hands pixel pairs to a lambda holding the arithmetic; forEachColour and forEachStoredPixel
 * do the same for recolouring in place. The walker decides the number form: colour walkers pass
 * unpremultiplied JUCE colours, byte walkers pass stored premultiplied bytes, so a formula cannot
 * simply move from one to the other. Invalid images are tested for before pixels are opened. The
 * panel painters at the end keep their picture in a slot owned by the caller and reuse it while
 * its size still fits.
 */
#include "presets/imageeffects.h"

#include "presets/atomicfile.h"
#include "presets/imagebounds.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
using juce::Image;

// Stored byte order of a premultiplied ARGB pixel.
constexpr int B = 0, G = 1, R = 2, A = 3;

// The operations work on stored bytes of ARGB images; anything else is
// converted first so that a single-channel or RGB image never reaches the
// byte loops with a different pixel stride.
Image asARGB (const Image& image)
{
    // juce::Image is a reference-counted handle, so an image that is already ARGB comes back
    // sharing its pixels and only a real conversion costs a copy. An invalid image passes straight
    // through, so callers test isValid first.
    if (! image.isValid() || image.getFormat() == Image::ARGB)
        return image;
    return image.convertedToFormat (Image::ARGB);
}

// Has to run before BitmapData is opened on the image, because a conversion replaces the pixels
// held by the caller's variable. Other handles to the old pixels do not see what is written
// afterwards. The result is false only for an invalid image, which has nothing to write to.
bool makeDestinationARGB (Image& image)
{
    if (! image.isValid())
        return false;
    if (image.getFormat() != Image::ARGB)
        image = image.convertedToFormat (Image::ARGB);
    return true;
}

// Blend sums can leave the byte range, and casting such a float to uint8_t is undefined, so both
// ends are cut first. The negated comparison is also true for NaN, which therefore gives 0.
// Fractions are dropped: 199.6 becomes 199.
inline uint8_t clampByte (float v)
{
    // Truncation toward zero, so anything below 1 becomes 0.
    if (! (v >= 1.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return (uint8_t) v;
}

inline uint8_t clampByteInt (int v)
{
    return (uint8_t) std::clamp (v, 0, 255);
}

// One rectangle drawn from one or two sources onto a destination.
struct Placement
{
    int dx = 0, dy = 0, w = 0, h = 0;
    // Start positions indexed like the sources array given to clipPlacement. With a single source
    // only entry 0 is read.
    int sx[2] = { 0, 0 };
    int sy[2] = { 0, 0 };
};

// The clipping rule shared by the rectangle operations: negative destination
// offsets shorten the rectangle and advance the sources, the destination's
// right and bottom edges cut it, negative source offsets move the destination
// start, and finally every source's extent cuts it.
bool clipPlacement (Placement& p, const Image& dst, const Image* const* sources, int count)
{
    // A negative size stands for the first source's size. It has to be resolved before the shifts
    // below, since they can push the width below zero themselves, and from then on a negative
    // width means that nothing is left to draw.
    if (p.w < 0)
        p.w = sources[0]->getWidth();
    if (p.h < 0)
        p.h = sources[0]->getHeight();

    // dx is negative here, so adding it shortens the width and subtracting it advances the
    // sources. With dx = -5, w = 20 and sx = 0 the outcome is w = 15, sx = 5 and dx = 0, which
    // skips the five columns left of the destination.
    if (p.dx < 0)
    {
        p.w += p.dx;
        for (int i = 0; i < count; ++i)
            p.sx[i] -= p.dx;
        p.dx = 0;
    }
    if (p.dy < 0)
    {
        p.h += p.dy;
        for (int i = 0; i < count; ++i)
            p.sy[i] -= p.dy;
        p.dy = 0;
    }
    // A start beyond the right or bottom edge makes the difference zero or negative, and the test
    // at the end then rejects the rectangle.
    p.w = std::min (p.w, dst.getWidth() - p.dx);
    p.h = std::min (p.h, dst.getHeight() - p.dy);

    for (int i = 0; i < count; ++i)
    {
        if (p.sx[i] < 0)
        {
            // All sources move by the same shift, so columns that were paired stay paired when
            // there are two of them. dx gains exactly what w loses, so the right edge dx + w stays
            // where the destination cut put it and needs no second check.
            const int shift = -p.sx[i];
            p.dx += shift;
            p.w -= shift;
            for (int k = 0; k < count; ++k)
                p.sx[k] += shift;
        }
        if (p.sy[i] < 0)
        {
            const int shift = -p.sy[i];
            p.dy += shift;
            p.h -= shift;
            for (int k = 0; k < count; ++k)
                p.sy[k] += shift;
        }
    }
    // The source extents are applied only after all shifts are finished, because a negative offset
    // in a later source still moves the start of an earlier one.
    for (int i = 0; i < count; ++i)
    {
        p.w = std::min (p.w, sources[i]->getWidth() - p.sx[i]);
        p.h = std::min (p.h, sources[i]->getHeight() - p.sy[i]);
    }
    // False covers both an empty request and a rectangle that was clipped away; callers must then
    // leave the pixels alone.
    return p.w > 0 && p.h > 0;
}

// Visits every pixel of a clipped single-source rectangle as
// visit (source data, destination data, source x, source y, destination x,
// destination y).
template <typename Visit>
void forEachPlacedPosition (Image& destination, const Image& sourceIn, int dx, int dy, int w, int h, int sx, int sy,
                            Visit visit)
{
    if (! sourceIn.isValid() || ! makeDestinationARGB (destination))
        return;
    // Kept in a local variable so that a converted copy outlives the sources array and the
    // BitmapData that refer to it.
    const Image source = asARGB (sourceIn);
    Placement p { dx, dy, w, h, { sx, 0 }, { sy, 0 } };
    const Image* sources[] = { &source };
    if (! clipPlacement (p, destination, sources, 1))
        return;

    const Image::BitmapData src (source, Image::BitmapData::readOnly);
    Image::BitmapData dst (destination, Image::BitmapData::readWrite);
    for (int row = 0; row < p.h; ++row)
        for (int col = 0; col < p.w; ++col)
            visit (src, dst, p.sx[0] + col, p.sy[0] + row, p.dx + col, p.dy + row);
}

// Runs op (destination bytes, source bytes) over every pixel of a clipped
// single-source rectangle.
template <typename Op>
void forEachPlacedPixel (Image& destination, const Image& source, int dx, int dy, int w, int h, int sx, int sy,
                         Op op)
{
    // Capturing op by reference is enough, because the whole walk ends before this call returns.
    forEachPlacedPosition (destination, source, dx, dy, w, h, sx, sy,
                           [&op] (const Image::BitmapData& src, Image::BitmapData& dst, int x, int y, int tx, int ty) {
                               op (dst.getPixelPointer (tx, ty), src.getPixelPointer (x, y));
                           });
}

// Runs op (colour) -> colour over every pixel of an image (or a clipped
// rectangle of it), through JUCE's unpremultiplied colours.
template <typename Op>
void forEachColour (Image& image, juce::Rectangle<int> area, Op op)
{
    if (! makeDestinationARGB (image))
        return;
    // The loops address pixels directly, so the area has to lie inside the image before they
    // start.
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return;
    Image::BitmapData data (image, Image::BitmapData::readWrite);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            data.setPixelColour (x, y, op (data.getPixelColour (x, y)));
}

template <typename Op>
void forEachColour (Image& image, Op op)
{
    forEachColour (image, image.getBounds(), op);
}

// Gives op a pointer to the four stored bytes of each pixel, to be changed in place. Nothing is
// premultiplied on the way, so op itself decides how the colour bytes relate to alpha.
template <typename Op>
void forEachStoredPixel (Image& image, Op op)
{
    if (! makeDestinationARGB (image))
        return;
    Image::BitmapData data (image, Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
    {
        uint8_t* p = data.getLinePointer (y);
        for (int x = 0; x < data.width; ++x, p += data.pixelStride)
            op (p);
    }
}

// The rectangle argument convention: -1 (any negative size) is the image's
// full size; negative x or y count as 0.
juce::Rectangle<int> rectangleArgument (const Image& image, int x, int y, int w, int h)
{
    if (w < 0)
        w = image.getWidth();
    if (h < 0)
        h = image.getHeight();
    // The size is not reduced by the position, so x = 10 with w = -1 reaches 10 columns past the
    // right edge and clipping is left to the callers. Raising a negative x to 0 does not shorten w
    // either: x = -10, w = 30 covers columns 0 to 29, whereas clipPlacement would keep only 0 to
    // 19.
    return { std::max (0, x), std::max (0, y), w, h };
}

// Copies 4-byte pixels through a coordinate mapping into a new image of the
// given size.
template <typename Map>
Image remap (const Image& sourceIn, int newWidth, int newHeight, Map map)
{
    if (! sourceIn.isValid())
        return {};
    const Image source = asARGB (sourceIn);
    // The map must send each source pixel to its own position inside the new size, which is not
    // checked here. The callers pass either the source's size or its swapped sides, so the pixel
    // counts match and a one-to-one map fills the whole result.
    Image result = createSoftwareImage (newWidth, newHeight, true);
    const Image::BitmapData src (source, Image::BitmapData::readOnly);
    Image::BitmapData dst (result, Image::BitmapData::writeOnly);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
        {
            const auto to = map (x, y, src.width, src.height);
            std::memcpy (dst.getPixelPointer (to.x, to.y), src.getPixelPointer (x, y), 4);
        }
    return result;
}

juce::Colour labelTextColour (juce::Component* control)
{
    // Without a control the application's default look and feel supplies the colour, so panels can
    // also be painted with no component at hand.
    auto& laf = control != nullptr ? control->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    return laf.findColour (juce::Label::textColourId);
}
} // namespace

//==============================================================================
juce::Image loadImageFileAsARGB (const juce::String& path)
{
    const juce::File file = qv::fileForPath (path);
    // A missing file and a failed decode both end in the same 1 by 1 image, so the caller does not
    // receive an invalid image for a bad path.
    if (path.isEmpty() || ! file.existsAsFile())
        return createSoftwareImage (1, 1, true);

    juce::String refusal;
    Image decoded = qv::decodeBoundedImage (file, &refusal);
    // Called after every decode attempt, successful or not, with whatever text the decoder left in
    // refusal.
    qv::tellPictureRefused (file.getFullPathName(), refusal);
    return decoded.isValid() ? decoded : createSoftwareImage (1, 1, true);
}

bool saveImageFile (const juce::Image& image, const juce::String& path)
{
    if (! image.isValid() || path.isEmpty())
        return false;

    const juce::File file = qv::fileForPath (path);
    // The picture is encoded in memory first, so an encoder that fails returns before the file on
    // disk has been touched.
    juce::MemoryOutputStream bytes;
    if (path.endsWithIgnoreCase (".png"))
    {
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, bytes))
            return false;
    }
    else if (path.endsWithIgnoreCase (".jpg"))
    {
        juce::JPEGImageFormat jpeg;
        if (! jpeg.writeImageToStream (image, bytes))
            return false;
    }
    // The new file replaces the old one only once it is completely written,
    // so a full disk or a read-only folder never loses the previous image.
    juce::String problem;
    // Only success or failure reaches the caller; the text in problem is dropped.
    return qv::replaceFileAtomically (file, bytes.getData(), bytes.getDataSize(), problem);
}

void assignImage (juce::Image& destination, const juce::Image& source)
{
    // This shares the pixels instead of copying them, so later in-place changes through one handle
    // can show in the other. duplicateImage is the way to get independent pixels.
    destination = source;
}

juce::Image duplicateImage (const juce::Image& image)
{
    if (! image.isValid())
        return {};
    const Image source = asARGB (image);
    // Source and copy have equal bounds, so copyImagePixels cannot turn the pair down, and it
    // overwrites every pixel of the new image.
    Image copy = createSoftwareImage (source.getWidth(), source.getHeight(), false);
    copyImagePixels (copy, source);
    return copy;
}

void copyImagePixels (juce::Image& destination, const juce::Image& sourceIn)
{
    // Images of different size are not scaled or clipped: the call does nothing and the
    // destination stays as it was.
    if (! sourceIn.isValid() || ! destination.isValid() || sourceIn.getBounds() != destination.getBounds())
        return;
    makeDestinationARGB (destination);
    const Image source = asARGB (sourceIn);
    const Image::BitmapData src (source, Image::BitmapData::readOnly);
    Image::BitmapData dst (destination, Image::BitmapData::writeOnly);
    // Copying goes row by row because the two images may have different line strides. The length
    // of four bytes per pixel relies on both being ARGB by now.
    for (int y = 0; y < src.height; ++y)
        std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), (size_t) src.width * 4);
}

void copyImageAt (juce::Image& destination, const juce::Image& source, int x, int y, int width, int height)
{
    copyImageWithOpacity (destination, source, 1.0f, x, y, width, height);
}

void copyImageWithOpacity (juce::Image& destination, const juce::Image& source, float factor, int x, int y,
                           int width, int height)
{
    // Pixels are replaced here, not blended. A factor of exactly 1 needs no arithmetic, so the
    // bytes are copied as they stand.
    if (factor == 1.0f)
    {
        forEachPlacedPixel (destination, source, x, y, width, height, 0, 0,
                            [] (uint8_t* d, const uint8_t* s) { std::memcpy (d, s, 4); });
        return;
    }
    // Alpha is scaled along with the colour, which keeps the premultiplied form: at 0.5 a pixel
    // with alpha 200 and red 100 becomes alpha 100 and red 50. Factors above 1 stop at 255.
    forEachPlacedPixel (destination, source, x, y, width, height, 0, 0, [factor] (uint8_t* d, const uint8_t* s) {
        for (int b = 0; b < 4; ++b)
            d[b] = clampByte ((float) s[b] * factor);
    });
}

// The size of -1 asks for the whole source, and the clipping then cuts it to what fits. With a
// source 100 wide, sourceX = 30 and a destination 50 wide, the width goes from 100 to 50, and the
// 70 source columns remaining do not reduce it further.
void copyImageRegion (juce::Image& destination, const juce::Image& source, int sourceX, int sourceY)
{
    // The destination corner, with the source start moved by the clipping.
    forEachPlacedPixel (destination, source, 0, 0, -1, -1, sourceX, sourceY,
                        [] (uint8_t* d, const uint8_t* s) { std::memcpy (d, s, 4); });
}

void clearImageRect (juce::Image& image, int x, int y, int width, int height)
{
    if (! makeDestinationARGB (image))
        return;
    const auto area = rectangleArgument (image, x, y, width, height).getIntersection (image.getBounds());
    if (area.isEmpty())
        return;
    Image::BitmapData data (image, Image::BitmapData::readWrite);
    // Four zero bytes are a fully transparent pixel. Each row is cleared separately, since the
    // area can be narrower than the image.
    for (int row = area.getY(); row < area.getBottom(); ++row)
        std::memset (data.getPixelPointer (area.getX(), row), 0, (size_t) area.getWidth() * 4);
}

// Scans one column for its largest alpha and returns it on a scale of 0 to 1. A column outside the
// image counts as fully transparent, as does an invalid image.
float columnMaxAlpha (const juce::Image& imageIn, int column)
{
    if (! imageIn.isValid() || column < 0 || column >= imageIn.getWidth())
        return 0.0f;
    const Image image = asARGB (imageIn);
    const Image::BitmapData data (image, Image::BitmapData::readOnly);
    int best = 0;
    for (int y = 0; y < data.height; ++y)
        best = std::max (best, (int) data.getPixelPointer (column, y)[A]);
    return (float) best / 255.0f;
}

// The row counterpart of columnMaxAlpha, with the same scale and the same zero for a row outside
// the image. It can step along one line pointer, where the column version has to look up each row.
float rowMaxAlpha (const juce::Image& imageIn, int row)
{
    if (! imageIn.isValid() || row < 0 || row >= imageIn.getHeight())
        return 0.0f;
    const Image image = asARGB (imageIn);
    const Image::BitmapData data (image, Image::BitmapData::readOnly);
    int best = 0;
    const uint8_t* p = data.getLinePointer (row);
    for (int x = 0; x < data.width; ++x, p += data.pixelStride)
        best = std::max (best, (int) p[A]);
    return (float) best / 255.0f;
}

juce::Image cropImageToContent (const juce::Image& imageIn, float threshold)
{
    if (! imageIn.isValid())
        return {};
    // Converting once here spares the row and column scans below a conversion of the whole image
    // on each call.
    const Image image = asARGB (imageIn);
    const int w = image.getWidth();
    const int h = image.getHeight();

    // Each bound starts at -1, which also serves as the not-found mark: a loop runs until its
    // bound is set. The scans work inward from the four edges, so they stop at the first row or
    // column that reaches the threshold.
    int r0 = -1, r1 = -1, c0 = -1, c1 = -1;
    for (int r = 0; r < h && r0 < 0; ++r)
        if (rowMaxAlpha (image, r) >= threshold)
            r0 = r;
    for (int r = h - 1; r >= 0 && r1 < 0; --r)
        if (rowMaxAlpha (image, r) >= threshold)
            r1 = r;
    for (int c = 0; c < w && c0 < 0; ++c)
        if (columnMaxAlpha (image, c) >= threshold)
            c0 = c;
    for (int c = w - 1; c >= 0 && c1 < 0; --c)
        if (columnMaxAlpha (image, c) >= threshold)
            c1 = c;

    // If no pixel reaches the threshold the bounds are still -1 and an invalid image is returned,
    // so callers have to test the result.
    if (! (0 <= c0 && c0 < c1 && c1 < w && 0 <= r0 && r0 < r1 && r1 < h))
        return {};

    Image result = createSoftwareImage (c1 - c0, r1 - r0, true);
    copyImageRegion (result, image, c0, r0);
    return result;
}

//==============================================================================
juce::Image rotateImage90Clockwise (const juce::Image& image)
{
    // The sides swap, and a source row y becomes column H - 1 - y. In an image 3 wide and 2 high
    // the top-left pixel (0, 0) moves to (1, 0), the top-right corner of the 2 by 3 result.
    return remap (image, image.getHeight(), image.getWidth(),
                  [] (int x, int y, int, int H) { return juce::Point<int> (H - 1 - y, x); });
}

juce::Image rotateImage180 (const juce::Image& image)
{
    return remap (image, image.getWidth(), image.getHeight(),
                  [] (int x, int y, int W, int H) { return juce::Point<int> (W - 1 - x, H - 1 - y); });
}

juce::Image rotateImage90Anticlockwise (const juce::Image& image)
{
    // Here a source column x becomes row W - 1 - x, so with a width of 3 the top-left pixel lands
    // at (0, 2), the bottom-left corner.
    return remap (image, image.getHeight(), image.getWidth(),
                  [] (int x, int y, int W, int) { return juce::Point<int> (y, W - 1 - x); });
}

juce::Image mirrorImageHorizontally (const juce::Image& image)
{
    return remap (image, image.getWidth(), image.getHeight(),
                  [] (int x, int y, int W, int) { return juce::Point<int> (W - 1 - x, y); });
}

juce::Image mirrorImageVertically (const juce::Image& image)
{
    return remap (image, image.getWidth(), image.getHeight(),
                  [] (int x, int y, int, int H) { return juce::Point<int> (x, H - 1 - y); });
}

juce::Image mirrorImageDiagonalA (const juce::Image& image)
{
    // Flips across the line from the top-right to the bottom-left corner. In a 3 by 2 image the
    // top-right pixel (2, 0) goes to (1, 0), still top right, while (0, 0) goes to (1, 2), the
    // opposite corner.
    return remap (image, image.getHeight(), image.getWidth(),
                  [] (int x, int y, int W, int H) { return juce::Point<int> (H - 1 - y, W - 1 - x); });
}

juce::Image mirrorImageDiagonalB (const juce::Image& image)
{
    return mirrorImageDiagonalA (image);
}

//==============================================================================
void blendImageOverAt (juce::Image& destination, const juce::Image& source, int x, int y, int width, int height)
{
    blendImageOver (destination, source, x, y, width, height, 0, 0);
}

void blendImageOver (juce::Image& destination, const juce::Image& source, int destX, int destY, int width,
                     int height, int sourceX, int sourceY)
{
    forEachPlacedPixel (destination, source, destX, destY, width, height, sourceX, sourceY,
                        [] (uint8_t* d, const uint8_t* s) {
                            // The source bytes already contain their alpha, so they are added
                            // unscaled and only the destination is reduced. A source red of 100 at
                            // alpha 128 over a red of 200 gives 200 * 0.498 + 100 = 199.6, stored
                            // as 199. The same formula serves the alpha byte.
                            const float keep = 1.0f - (float) s[A] / 255.0f;
                            for (int b = 0; b < 4; ++b)
                                d[b] = clampByte ((float) d[b] * keep + (float) s[b]);
                        });
}

void blendImageWithOpacity (juce::Image& destination, const juce::Image& source, int destX, int destY, int width,
                            int height, int sourceX, int sourceY, float opacity)
{
    forEachPlacedPixel (destination, source, destX, destY, width, height, sourceX, sourceY,
                        [opacity] (uint8_t* d, const uint8_t* s) {
                            const float keep = 1.0f - (float) s[A] / 255.0f;
                            for (int b = 0; b < 4; ++b)
                                d[b] = clampByte ((float) s[b] * opacity + (float) d[b] * keep);
                        });
}

void blendImageMixed (juce::Image& destination, const juce::Image& source, float amount, int destX, int destY,
                      int width, int height, int sourceX, int sourceY)
{
    const float x = amount;
    forEachPlacedPixel (destination, source, destX, destY, width, height, sourceX, sourceY,
                        [x] (uint8_t* d, const uint8_t* s) {
                            // F is the share left uncovered by the mixed alpha. With x = 1 the
                            // formulas reduce to an ordinary source-over blend. With x = 0.5 and
                            // both pixels opaque F is 0, so a source red of 200 and a destination
                            // red of 100 give 150.
                            const float F = 1.0f - (x * (float) s[A] + (1.0f - x) * (float) d[A]) / 255.0f;
                            for (int b = 0; b < 3; ++b)
                                d[b] = clampByte (x * (float) s[b] + ((1.0f - x) + F) * (float) d[b]);
                            // Alpha is written after the loop over the three colour bytes and
                            // still reads the old destination value. Multiplying the uncovered
                            // parts means that opaque destinations stay opaque.
                            d[A] = clampByte (255.0f - (255.0f - (float) d[A]) * F);
                        });
}

void crossfadeImagesOver (juce::Image& destination, const juce::Image& firstIn, const juce::Image& secondIn,
                          float mix, int destX, int destY, int width, int height, int firstX, int firstY,
                          int secondX, int secondY)
{
    if (! firstIn.isValid() || ! secondIn.isValid() || ! makeDestinationARGB (destination))
        return;
    const Image first = asARGB (firstIn);
    const Image second = asARGB (secondIn);
    // Both sources share one rectangle, so whichever runs out first limits the area, and the pixel
    // pairs stay aligned through the clipping.
    Placement p { destX, destY, width, height, { firstX, secondX }, { firstY, secondY } };
    const Image* sources[] = { &first, &second };
    if (! clipPlacement (p, destination, sources, 2))
        return;

    const Image::BitmapData P (first, Image::BitmapData::readOnly);
    const Image::BitmapData Q (second, Image::BitmapData::readOnly);
    Image::BitmapData dst (destination, Image::BitmapData::readWrite);
    for (int row = 0; row < p.h; ++row)
    {
        const uint8_t* a = P.getPixelPointer (p.sx[0], p.sy[0] + row);
        const uint8_t* b = Q.getPixelPointer (p.sx[1], p.sy[1] + row);
        uint8_t* d = dst.getPixelPointer (p.dx, p.dy + row);
        for (int col = 0; col < p.w; ++col)
        {
            // The two sources are mixed in float first and the mix is then laid over the
            // destination as one layer. Blending them one after the other would let the second
            // cover the first. With mix = 0.25, alphas of 200 and 100 give 125.
            float m[4];
            for (int k = 0; k < 4; ++k)
                m[k] = (float) a[k] * mix + (float) b[k] * (1.0f - mix);
            const float keep = 1.0f - m[A] / 255.0f;
            for (int k = 0; k < 4; ++k)
                d[k] = clampByte (keep * (float) d[k] + m[k]);
            a += P.pixelStride;
            b += Q.pixelStride;
            d += dst.pixelStride;
        }
    }
}

namespace
{
// The two colour-space blends read and write pixels as JUCE colours.
template <typename Op>
void blendThroughColours (juce::Image& destination, const juce::Image& sourceIn, int destX, int destY, int width,
                          int height, int sourceX, int sourceY, Op op)
{
    // op receives the destination colour first and the source colour second. Both are
    // unpremultiplied, so op has to apply the source's alpha itself.
    forEachPlacedPosition (destination, sourceIn, destX, destY, width, height, sourceX, sourceY,
                           [&op] (const Image::BitmapData& src, Image::BitmapData& dst, int x, int y, int tx, int ty) {
                               dst.setPixelColour (tx, ty, op (dst.getPixelColour (tx, ty), src.getPixelColour (x, y)));
                           });
}
} // namespace

void blendImageAdd (juce::Image& destination, const juce::Image& source, float opacity, int destX, int destY,
                    int width, int height, int sourceX, int sourceY)
{
    blendThroughColours (destination, source, destX, destY, width, height, sourceX, sourceY,
                         [opacity] (juce::Colour d, juce::Colour s) {
                             // F is the source's effective strength. With a destination red of
                             // 0.5, a source red of 0.8, alpha 0.5 and opacity 0.5, F is 0.25 and
                             // the sum 0.7. Sums above 1 are cut by fromFloatRGBA, and the alpha
                             // can rise to F but does not fall.
                             const float F = s.getFloatAlpha() * opacity;
                             return juce::Colour::fromFloatRGBA (d.getFloatRed() + s.getFloatRed() * F,
                                                                 d.getFloatGreen() + s.getFloatGreen() * F,
                                                                 d.getFloatBlue() + s.getFloatBlue() * F,
                                                                 std::max (d.getFloatAlpha(), F));
                         });
}

void blendImageMultiplyAdd (juce::Image& destination, const juce::Image& source, float opacity, int destX,
                            int destY, int width, int height, int sourceX, int sourceY)
{
    blendThroughColours (
        destination, source, destX, destY, width, height, sourceX, sourceY, [opacity] (juce::Colour d, juce::Colour s) {
            // The added light is proportional to the destination's own colour, so black stays
            // black: a destination of 0.5, a source of 0.8 and F = 0.5 give 0.5 + 0.2 = 0.7. Alpha
            // changes only when F exceeds 1.
            const float F = s.getFloatAlpha() * opacity;
            const float da = d.getFloatAlpha();
            return juce::Colour::fromFloatRGBA (d.getFloatRed() + s.getFloatRed() * d.getFloatRed() * F,
                                                d.getFloatGreen() + s.getFloatGreen() * d.getFloatGreen() * F,
                                                d.getFloatBlue() + s.getFloatBlue() * d.getFloatBlue() * F,
                                                std::max (da, da * F));
        });
}

void overlayLightImage (juce::Image& destination, const juce::Image& sourceIn, int offset)
{
    if (! sourceIn.isValid() || ! makeDestinationARGB (destination))
        return;
    const Image source = asARGB (sourceIn);
    const int rows = std::min (destination.getHeight(), source.getHeight());
    // Destination column x reads source column x + offset, and these two limits keep both indices
    // in range. With offset -10, a source 100 wide and a destination 200 wide, columns 10 to 109
    // are drawn.
    const int firstX = std::max (0, -offset);
    const int endX = std::min (destination.getWidth(), source.getWidth() - offset);
    if (rows <= 0 || endX <= firstX)
        return;
    const Image::BitmapData src (source, Image::BitmapData::readOnly);
    Image::BitmapData dst (destination, Image::BitmapData::readWrite);
    for (int y = 0; y < rows; ++y)
        for (int x = firstX; x < endX; ++x)
        {
            const uint8_t* s = src.getPixelPointer (x + offset, y);
            uint8_t* d = dst.getPixelPointer (x, y);
            // A source byte of 127 leaves the colour neutral; others lighten or darken by twice
            // their distance from it, so 177 over 50 gives 150 at full alpha. The sum is then
            // scaled by the source alpha, which also replaces the destination's, so a transparent
            // source pixel clears the one below.
            const float alpha = (float) s[A] / 255.0f;
            for (int b = 0; b < 3; ++b)
                d[b] = clampByte ((((float) s[b] - 127.0f) * 2.0f + (float) d[b]) * alpha);
            d[A] = s[A];
        }
}

//==============================================================================
void multiplyImageBrightness (juce::Image& image, float factor)
{
    forEachColour (image, [factor] (juce::Colour c) { return c.withMultipliedBrightness (factor); });
}

void multiplyImageSaturation (juce::Image& image, float factor)
{
    forEachColour (image, [factor] (juce::Colour c) { return c.withMultipliedSaturation (factor); });
}

void brightenImageByValue (juce::Image& image, float amount)
{
    forEachColour (image, [amount] (juce::Colour c) {
        // The gain follows each pixel's own brightness, so light pixels are lifted more than dark
        // ones and black stays black. At brightness 0.5 and amount 0.4 the factor is 1.2.
        const float k = 1.0f + c.getBrightness() * amount;
        return juce::Colour::fromFloatRGBA (c.getFloatRed() * k, c.getFloatGreen() * k, c.getFloatBlue() * k,
                                            c.getFloatAlpha());
    });
}

void scaleImageColour (juce::Image& image, float factor)
{
    // Channels are cut at 1 one by one, so a large factor can change the hue: (0.8, 0.4, 0)
    // doubled becomes (1, 0.8, 0).
    forEachColour (image, [factor] (juce::Colour c) {
        return juce::Colour::fromFloatRGBA (c.getFloatRed() * factor, c.getFloatGreen() * factor,
                                            c.getFloatBlue() * factor, c.getFloatAlpha());
    });
}

void setImageHue (juce::Image& image, juce::Colour colour)
{
    // Only the hue is taken from the colour; each pixel keeps its saturation and brightness, so
    // greys remain grey.
    const float hue = colour.getHue();
    forEachColour (image, [hue] (juce::Colour c) { return c.withHue (hue); });
}

void fadeImageToWhite (juce::Image& image, float amount)
{
    // Clamped so that the mix cannot overshoot. Alpha moves toward 1 together with the colours, so
    // an amount of 1 turns transparent pixels into opaque white as well.
    const float x = std::clamp (amount, 0.0f, 1.0f);
    forEachColour (image, [x] (juce::Colour c) {
        auto towardWhite = [x] (float v) { return v * (1.0f - x) + x; };
        return juce::Colour::fromFloatRGBA (towardWhite (c.getFloatRed()), towardWhite (c.getFloatGreen()),
                                            towardWhite (c.getFloatBlue()), towardWhite (c.getFloatAlpha()));
    });
}

void fillImage (juce::Image& image, juce::Colour colour)
{
    // The order matches the B, G, R, A byte positions. The channels are stored as given, without
    // scaling by alpha.
    const uint8_t bytes[4] = { colour.getBlue(), colour.getGreen(), colour.getRed(), colour.getAlpha() };
    forEachStoredPixel (image, [&bytes] (uint8_t* p) { std::memcpy (p, bytes, 4); });
}

void fillImagePremultiplied (juce::Image& image, juce::Colour colour)
{
    // Scales the channels by alpha before storing them: red 200 at alpha 128 is stored as 100. For
    // an opaque colour the bytes equal those of fillImage.
    const float alpha = (float) colour.getAlpha() / 255.0f;
    const uint8_t bytes[4] = { (uint8_t) ((float) colour.getBlue() * alpha),
                               (uint8_t) ((float) colour.getGreen() * alpha),
                               (uint8_t) ((float) colour.getRed() * alpha), colour.getAlpha() };
    forEachStoredPixel (image, [&bytes] (uint8_t* p) { std::memcpy (p, bytes, 4); });
}

void tintImageKeepingAlpha (juce::Image& image, juce::Colour colour)
{
    // The old colours are discarded and only the shape in the alpha channel survives. The plain
    // casts need no clamping, because a channel of at most 255 is multiplied by at most 1.
    const float r = colour.getRed(), g = colour.getGreen(), b = colour.getBlue();
    forEachStoredPixel (image, [r, g, b] (uint8_t* p) {
        const float alpha = (float) p[A] / 255.0f;
        p[R] = (uint8_t) (r * alpha);
        p[G] = (uint8_t) (g * alpha);
        p[B] = (uint8_t) (b * alpha);
    });
}

void shiftImageTowardColour (juce::Image& image, int x, int y, int width, int height, juce::Colour target,
                             float hueAmount, float saturationAmount, float brightnessAmount)
{
    // The target is split into hue, saturation and brightness once, outside the pixel loop, as it
    // is the same for all pixels.
    float H0, S0, B0;
    target.getHSB (H0, S0, B0);
    forEachColour (image, rectangleArgument (image, x, y, width, height), [=] (juce::Colour c) {
        float h, s, b;
        c.getHSB (h, s, b);
        // Each amount mixes one component on its own: 0 keeps the pixel's value, 1 takes the
        // target's. Hue is mixed as a plain number, so 0.9 and 0.1 at one half meet at 0.5.
        return juce::Colour ((1.0f - hueAmount) * h + hueAmount * H0,
                             (1.0f - saturationAmount) * s + saturationAmount * S0,
                             (1.0f - brightnessAmount) * b + brightnessAmount * B0, c.getAlpha());
    });
}

void colouriseImage (juce::Image& image, int x, int y, int width, int height, juce::Colour target, float hueAmount,
                     float saturationFactor, float saturationBrightnessFactor, float gain, float gamma)
{
    if (! makeDestinationARGB (image))
        return;
    const auto area = rectangleArgument (image, x, y, width, height).getIntersection (image.getBounds());
    if (area.isEmpty())
        return;

    // The lower limit also keeps the division by gamma below away from zero.
    gamma = std::clamp (gamma, 0.3f, 3.0f);
    uint8_t alphaTable[256];
    for (int i = 0; i < 256; ++i)
    {
        // The ends stay fixed, so transparent remains transparent and opaque remains opaque. A
        // gamma above 1 raises the values between: with gamma 2, alpha 64 becomes 255 * sqrt(64 /
        // 255), stored as 127. The table saves a pow call per pixel.
        if (i == 0 || i == 255 || gamma == 1.0f)
            alphaTable[i] = (uint8_t) i;
        else
            alphaTable[i] = clampByteInt ((int) (255.0 * std::pow ((double) i / 255.0, 1.0 / (double) gamma)));
    }
    const float H0 = target.getHue();

    Image::BitmapData data (image, Image::BitmapData::readWrite);
    for (int row = area.getY(); row < area.getBottom(); ++row)
        for (int col = area.getX(); col < area.getRight(); ++col)
        {
            uint8_t* p = data.getPixelPointer (col, row);
            if (p[A] == 0)
                continue;
            // The stored bytes are taken as they are, not unpremultiplied.
            const juce::Colour stored (p[R], p[G], p[B], p[A]);
            float h, s, b;
            stored.getHSB (h, s, b);
            const juce::Colour shifted ((1.0f - hueAmount) * h + hueAmount * H0,
                                        std::clamp (s * saturationFactor, 0.0f, 1.0f), b, p[A]);
            // The gain grows with the pixel's saturation as it was before scaling. A grey pixel
            // gets gain alone, a fully saturated one gain times saturationBrightnessFactor; with s
            // = 0.5, a factor of 2 and a gain of 1, k is 1.5.
            const float k = (1.0f + s * (saturationBrightnessFactor - 1.0f)) * gain;
            const uint8_t alpha = alphaTable[p[A]];
            // Colour bytes above the alpha would break the premultiplied form
            // every later blend relies on.
            auto channel = [k, alpha] (uint8_t v) { return std::min (clampByte ((float) v * k), alpha); };
            p[R] = channel (shifted.getRed());
            p[G] = channel (shifted.getGreen());
            p[B] = channel (shifted.getBlue());
            p[A] = alpha;
        }
}

juce::Image maskGlowImage (const juce::Image& stackedIn, juce::Colour tint)
{
    if (! stackedIn.isValid() || stackedIn.getHeight() < 2)
        return {};
    const Image stacked = asARGB (stackedIn);
    const int w = stacked.getWidth();
    // The upper half holds the colours and the lower half the mask for the same positions, hence
    // the minimum height of 2. With an odd height the last row is ignored.
    const int half = stacked.getHeight() / 2;
    Image result = createSoftwareImage (w, half, true);

    const int tints[3] = { tint.getBlue(), tint.getGreen(), tint.getRed() };
    const Image::BitmapData src (stacked, Image::BitmapData::readOnly);
    Image::BitmapData dst (result, Image::BitmapData::writeOnly);
    for (int y = 0; y < half; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint8_t* colour = src.getPixelPointer (x, y);
            const uint8_t* mask = src.getPixelPointer (x, y + half);
            uint8_t* out = dst.getPixelPointer (x, y);
            // Mask values up to 120 count as no glow, so m runs from 0 to 135 and the pixel is
            // copied unchanged when it is 0. The branch below also takes alpha 0, which would
            // otherwise be a divisor.
            const int m = std::max (0, (int) mask[R] - 120);
            const int alpha = colour[A];
            if (m == 0 || alpha == 0)
            {
                std::memcpy (out, colour, 4);
                continue;
            }
            for (int b = 0; b < 3; ++b)
            {
                // Undoes the premultiplication, so that the glow works on the true colour; the
                // limit catches stored bytes larger than their alpha.
                int c = std::min (255, (int) colour[b] * 255 / alpha);
                // The glow is proportional to the colour already there, so black does not light
                // up. With c = 100, m = 135 and a tint of 255 the addition is 3442500 >> 15 = 105,
                // giving 205. The largest product is about 8.8 million and fits an int.
                c = std::min (255, c + ((c * m * tints[b]) >> 15));
                // Premultiplies again. The shift divides by 256, not 255, and would turn 255 at
                // full alpha into 254, so opaque pixels skip it.
                out[b] = alpha == 255 ? (uint8_t) c : (uint8_t) ((c * alpha + 127) >> 8);
            }
            out[A] = (uint8_t) alpha;
        }
    return result;
}

//==============================================================================
juce::Image scaleImageToFit (const juce::Image& image, int width, int height)
{
    if (! image.isValid())
        return createSoftwareImage (1, 1, true);
    // The smaller ratio makes both sides fit and keeps the proportions: 400 by 200 into 100 by 100
    // gives a factor of 0.25 and a result of 100 by 50. The factor may exceed 1, so small images
    // are enlarged.
    const float factor = std::min ((float) width / (float) image.getWidth(),
                                   (float) height / (float) image.getHeight());
    return resizeImageAreaAverage (image, (int) ((float) image.getWidth() * factor),
                                   (int) ((float) image.getHeight() * factor));
}

//==============================================================================
void paintDisplayPanel (juce::Graphics& g, juce::Component* control, int x, int width, int height,
                        bool noReflection, bool bright, float reflectionOpacity, float split, float rimStrength)
{
    if (width <= 0 || height <= 0)
        return;
    const float w = (float) width;
    const float h = (float) height;
    const bool small = width < 30 || height < 30;
    // Large panels get a weaker reflection: a shorter side of 100 gives 0.83 of the requested
    // opacity, and from 500 upward it stays at one half.
    const float e = reflectionOpacity * std::max (0.5f, 500.0f / ((float) std::min (width, height) + 500.0f));

    g.setGradientFill (juce::ColourGradient (juce::Colour (bright ? 0x00555555u : 0x00000000u), 0.0f, h / 2.0f,
                                             juce::Colour (bright ? 0x55ffffffu : 0x33ffffffu), 0.0f, h, false));
    g.fillAll();

    // Where the control sits in its parent decides the reflection's slope,
    // so neighbouring screens seem lit from one place.
    float l = split;
    // v is the horizontal centre of the rim's radial gradient; without a control it is simply the
    // panel's middle.
    float v = w / 2.0f;
    if (control != nullptr)
    {
        const auto* parent = control->getParentComponent();
        const float reference = parent != nullptr ? (float) parent->getWidth() : 1024.0f;
        const float cx = (float) control->getX() + (float) control->getWidth() / 2.0f;
        // A split below -50 asks for an automatic value, taken from the control's centre across
        // its parent. A centre at 200 in a parent 800 wide gives 0.25 + 0.5 * 0.25 = 0.375. The
        // inner test avoids dividing by a parent width of zero.
        if (l < -50.0f)
            l = 0.25f + 0.5f * std::clamp (reference > 0.0f ? cx / reference : 0.5f, 0.05f, 0.95f);
        // The parent's middle expressed in the control's own coordinates. In a parent 800 wide a
        // control at x = 100 gets 300, which may lie outside the panel itself.
        v = parent != nullptr ? (float) parent->getWidth() / 2.0f - (float) control->getX()
                              : (float) control->getWidth() / 2.0f;
    }
    else if (l < -50.0f)
    {
        l = 0.25f + 0.5f * std::clamp (0.5f / 1024.0f, 0.05f, 0.95f);
    }

    const auto colourA = labelTextColour (control).interpolatedWith (juce::Colours::white, 0.85f);
    const auto colourB = colourA.interpolatedWith (juce::Colours::white, 0.5f);
    // Kept at zero or above because it scales alpha values and its square root is taken further
    // down.
    const float m = std::max (0.0f, rimStrength);
    const float xf = (float) x;

    if (! noReflection)
    {
        // The left and right depths always add up to 0.66 of the height, so the split only tilts
        // the edge. With h = 100 and l = 0.375 they are 24.75 and 41.25, and the control point t
        // of the curve lies at 44.
        const float fL = h * l * 0.66f;
        const float fR = (1.0f - l) * h * 0.66f;
        float t = (fL + fR) * 2.0f / 3.0f;
        if (small)
            t *= 1.25f;

        juce::Path reflection;
        reflection.startNewSubPath (0.0f, 0.0f);
        reflection.lineTo (xf, fL);
        reflection.quadraticTo (xf + w / 2.0f, t, xf + w, fR);
        reflection.lineTo (xf + w, 0.0f);
        reflection.closeSubPath();
        g.setColour (colourB.withMultipliedAlpha (bright ? 0.375f : 0.25f).withMultipliedAlpha (e));
        g.fillPath (reflection);

        // A radial gradient around a point 40 pixels above the panel, with a radius of 180. The
        // rim starts at a quarter of its strength there and reaches full strength at that
        // distance.
        g.setGradientFill (juce::ColourGradient (colourA.withMultipliedAlpha (0.25f * m), v, -40.0f,
                                                 colourA.withMultipliedAlpha (m), v, 140.0f, true));
        if (height > 3 && width > 6)
        {
            const int iL = (int) fL;
            const int iR = (int) fR;
            // The rim consists of separate one-pixel strips. On each side the two pieces meet
            // without overlapping, because a translucent colour painted twice would show a
            // stronger spot: with iL = 24 the left one covers rows 3 to 24 and the next starts at
            // 25.
            g.fillRect (x + 2, 2, width - 2, 1);
            g.fillRect (x + 2, 3, 1, iL - 2);
            g.fillRect (x + 2, iL + 1, 1, height - iL - 3);
            g.fillRect (x + width - 3, 3, 1, iR - 2);
            g.fillRect (x + width - 3, iR + 1, 1, height - iR - 3);
            g.fillRect (x + 3, height - 3, width - 6, 1);
        }
    }

    // The root keeps the dark frame visible at low strengths: 0.25 still gives an alpha of 0.5.
    // The frame is painted last, so it lies over the fill and the reflection, with a fainter
    // second line inside it.
    const float root = std::sqrt (m);
    g.setColour (juce::Colours::black.withMultipliedAlpha (root));
    g.drawRect (x, 0, width, height, 1);
    g.setColour (juce::Colours::black.withMultipliedAlpha (0.25f * root));
    g.drawRect (x + 1, 1, width - 2, height - 2, 1);
}

void renderDisplayPanelImage (juce::Component* control, juce::Image& slot, int width, int height,
                              float reflectionOpacity, float rimStrength)
{
    // The size is the only thing compared. New values for the opacities, the strength or the
    // control's position do not cause a redraw; emptying the slot does. A slot of the wrong size
    // is dropped even when the new size is not positive.
    if (slot.isValid() && (slot.getWidth() != width || slot.getHeight() != height))
        slot = juce::Image();
    if (slot.isValid() || width <= 0 || height <= 0)
        return;
    slot = createSoftwareImage (width, height, true);
    juce::Graphics g (slot);
    // The split of -100 selects the automatic value derived from the control's position in its
    // parent.
    paintDisplayPanel (g, control, 0, width, height, false, false, reflectionOpacity, -100.0f, rimStrength);
}

void drawDisplayPanelCached (juce::Image& destination, juce::Component* control, juce::Image& slot, int x, int y,
                             int width, int height, float reflectionOpacity, float rimStrength)
{
    if (! destination.isValid())
        return;
    // Negative sizes mean the destination's size here, not the slot's, so they are resolved before
    // the panel is rendered. The test above guarantees a real image to measure.
    const auto area = rectangleArgument (destination, x, y, width, height);
    renderDisplayPanelImage (control, slot, area.getWidth(), area.getHeight(), reflectionOpacity, rimStrength);
    if (slot.isValid())
        blendImageOverAt (destination, slot, area.getX(), area.getY());
}

void renderPanelBackground (juce::Image& slot, juce::Colour colour, int width, int height, int gradientHeight,
                            float scanLineStrength, float depth)
{
    if (width <= 0 || height <= 0)
    {
        slot = juce::Image();
        return;
    }
    // As with the display panel, only the size is compared, so a changed colour, depth or line
    // strength takes effect once the slot has been emptied or the size differs.
    if (slot.isValid() && slot.getWidth() == width && slot.getHeight() == height)
        return;

    slot = createSoftwareImage (width, height, true);
    juce::Graphics g (slot);
    const float w = (float) width;
    // A positive gradientHeight replaces the image height as the length of the shading, which can
    // thus run beyond the image or end within it.
    const float e = (float) (gradientHeight > 0 ? gradientHeight : height);
    const float d2 = depth * depth;

    // The centre brightness grows with the square root of the shading length and the square of
    // depth. With e = 250 and depth 1 it is 1 * 0.5 + 1.2 = 1.7 times the colour, centred at y =
    // 10 and fading to the plain colour at y = 250.
    const float lift = (std::sqrt (0.004f * e) * 0.5f + 1.2f) * d2;
    g.setGradientFill (juce::ColourGradient (colour.withMultipliedBrightness (lift), w / 2.0f, e * 0.2f - 40.0f * d2,
                                             colour, w / 2.0f, e * depth, true));
    g.fillAll();

    // A second, linear wash over the first: translucent white at the top turns into translucent
    // black at the bottom, and depth scales both ends.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x33ffffffu).withMultipliedAlpha (depth), w / 2.0f, 0.0f,
                                             juce::Colour (0x33000000u).withMultipliedAlpha (depth), w / 2.0f, e,
                                             false));
    g.fillAll();

    // The threshold governs the dark border as well as the lines, so a strength of 0.01 or less
    // leaves just the two gradients.
    if (scanLineStrength > 0.01f)
    {
        g.setColour (colour.overlaidWith (juce::Colour (0x2badd8e6u)).withMultipliedAlpha (scanLineStrength));
        // One row in three is painted, starting at the top.
        for (int y = 0; y < height; y += 3)
            g.fillRect (0, y, width, 1);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawRect (0, 0, width, height, 1);
    }
}
