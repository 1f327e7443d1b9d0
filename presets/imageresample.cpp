/*
 * Resizes images either by averaging source areas or by drawing through a juce::Graphics.
 * rescaleImage turns a factor into a pixel size and hands over to resizeImageAreaAverage, which
 * picks the path. averageAreas maps each destination pixel to a source span with 8 fraction bits
 * and weights the pixels it covers with spanWeight.
 */
#include "presets/imageresample.h"

#include "presets/hostservices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// Weight of source row (or column) index r within the fixed-point span
// [lo, hi]: partial at both ends, whole in between.
inline uint32_t spanWeight (int r, int lo, int hi)
{
    const int first = lo >> 8;
    const int last = hi >> 8;
    // A span within one row gets 256 whatever its length: it has no second row to be balanced
    // against, and averageAreas divides by the summed weights.
    if (first == last)
        return 256;
    if (r == first)
        return (uint32_t) (256 - (lo & 255));
    if (r == last)
        return (uint32_t) (hi & 255);
    return 256;
}

juce::Image averageAreas (const juce::Image& source, int W, int H)
{
    const int w = source.getWidth();
    const int h = source.getHeight();
    auto result = createSoftwareImage (W, H, true);

    // Source step per destination pixel, in 1/256 pixel. From 5 columns to 2, sx is 640: pixel 0
    // spans 0..640 and weights columns 0, 1, 2 with 256, 256, 128; pixel 1 spans 640..1279 and
    // weights columns 2, 3, 4 with 128, 256, 255.
    const float sx = (float) w * 256.0f / (float) W;
    const float sy = (float) h * 256.0f / (float) H;

    // The shift keeps the weighted sums of one destination pixel within 32
    // bits for large reduction ratios.
    const double k = (double) ((w / W + 1) * (h / H + 1)) * 0.0039062505;
    int shift = 0;
    if (k > 1.0)
        shift = std::min (15, (int) std::ceil (std::log2 (k)));

    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);

    for (int j = 0; j < H; ++j)
    {
        const int y0 = (int) ((float) j * sy);
        // Without the cap the last span would end at h * 256 and the loop below would read row h,
        // one past the image.
        const int y1 = std::min ((int) ((float) (j + 1) * sy), h * 256 - 1);

        for (int i = 0; i < W; ++i)
        {
            const int x0 = (int) ((float) i * sx);
            const int x1 = std::min ((int) ((float) (i + 1) * sx), w * 256 - 1);

            uint64_t sum[4] = { 0, 0, 0, 0 };
            uint64_t weights = 0;

            for (int r = y0 >> 8; r <= (y1 >> 8); ++r)
            {
                const uint32_t wr = spanWeight (r, y0, y1);
                const uint8_t* row = src.getLinePointer (r);
                for (int c = x0 >> 8; c <= (x1 >> 8); ++c)
                {
                    const uint32_t wgt = (wr * spanWeight (c, x0, x1)) >> shift;
                    const uint8_t* p = row + c * src.pixelStride;
                    for (int b = 0; b < 4; ++b)
                        sum[b] += (uint64_t) p[b] * wgt;
                    weights += wgt;
                }
            }

            uint8_t* out = dst.getPixelPointer (i, j);
            // Colour and alpha share the same weights and truncation, so no colour byte ends up
            // above alpha.
            for (int b = 0; b < 4; ++b)
                out[b] = weights == 0 ? 0 : (uint8_t) (sum[b] / weights);
        }
    }
    return result;
}
}

juce::Image resizeImageAreaAverage (const juce::Image& source, int newWidth, int newHeight)
{
    const int W = std::max (1, newWidth);
    const int H = std::max (1, newHeight);

    if (! source.isValid())
        return createSoftwareImage (W, H, true);

    // averageAreas reads four bytes per pixel, so other formats are drawn instead.
    if (source.getWidth() >= W && source.getFormat() == juce::Image::ARGB)
        return averageAreas (source, W, H);

    auto result = createSoftwareImage (W, H, true);
    juce::Graphics g (result);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (source, juce::AffineTransform::scale ((float) W / (float) source.getWidth(),
                                                                  (float) H / (float) source.getHeight()));
    return result;
}

juce::Image rescaleImage (const juce::Image& source, float factor, bool keepNull)
{
    if (! source.isValid())
        return keepNull ? juce::Image() : createSoftwareImage (1, 1, true);

    return resizeImageAreaAverage (source, (int) ((float) source.getWidth() * factor),
                                   (int) ((float) source.getHeight() * factor));
}
