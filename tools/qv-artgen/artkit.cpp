/*
 * Renders, composites and encodes artwork in memory, then writes the results to disk. Colour
 * functions given in logical coordinates are sampled into premultiplied ARGB images, several rows
 * at a time on worker threads, so such a function must bear concurrent calls. The shading and
 * noise functions return the same value for the same arguments, which keeps the picture
 * independent of how rows are shared out. Finished images pass through the PNG, JPEG or filmstrip
 * encoders to writeFile. The typefaces are the one piece of mutable shared state: loadTypefaces
 * has to run before typefaces() is asked for them. Failures to load, encode or write are thrown as
 * Failure.
 */
#include "tools/qv-artgen/artkit.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace artgen
{
RGBA over (RGBA top, RGBA bottom)
{
    const float a = top.a + bottom.a * (1.0f - top.a);
    // Where both layers are practically transparent the division below would be by zero or close
    // to it, so the result is transparent black.
    if (a <= 1.0e-6f)
        return {};
    const float kb = bottom.a * (1.0f - top.a);
    return { (top.r * top.a + bottom.r * kb) / a, (top.g * top.a + bottom.g * kb) / a,
             (top.b * top.a + bottom.b * kb) / a, a };
}

// Expects a unit vector, since the dot products are compared with fixed cosines. y grows downwards
// as in images, so a negative y looks up. The sum can exceed 1; shade clamps after adding it. A
// ray straight back at the viewer (0, 0, 1) misses both lights and gets about 0.43 from the room
// alone.
float Lighting::environment (Vec3 r)
{
    // A large soft box above and to the left, a dim strip light to the right
    // and a dark floor: glossy parts show a broad highlight and a rim.
    const Vec3 box = Vec3 { -0.55f, -0.70f, 0.45f }.normalised();
    const Vec3 strip = Vec3 { 0.85f, -0.25f, 0.45f }.normalised();
    // Smoothstep between two cosines gives each light a soft edge: nothing below the first, full
    // strength from the second on.
    const float main = smoothstep (0.78f, 0.96f, r.dot (box));
    const float side = 0.40f * smoothstep (0.88f, 0.98f, r.dot (strip));
    // A room: bright above, a grey horizon, a dark floor below.
    const float room = 0.10f + 0.22f * smoothstep (0.2f, -0.6f, r.y) + 0.30f * smoothstep (0.55f, 0.95f, r.z);
    return main + side + room;
}

// Adds ambient and diffuse light on the albedo, an untinted highlight, and the tinted mirror image
// of the environment. The normal may have any length. The result is always opaque, so a caller
// that wants soft or cut-out edges must set the opacity itself.
RGBA shade (const Material& m, Vec3 n)
{
    // Built once, as the key direction needs a square root. Initialising a function's static is
    // thread-safe in C++, which matters when shade is called from the rows of a parallel render.
    static const Lighting light;
    n = n.normalised();
    const Vec3 view { 0, 0, 1 };
    const float nl = std::max (0.0f, n.dot (light.key));
    const Vec3 h = (light.key + view).normalised();
    const float spec = m.specular * std::pow (std::max (0.0f, n.dot (h)), m.shininess);
    // The view direction mirrored about the normal. A surface facing the viewer reflects (0, 0,
    // 1), one tilted by 45 degrees reflects sideways.
    const Vec3 reflected = n * (2.0f * n.dot (view)) - view;
    // Reflections grow from 0.6 on a surface facing the viewer to 1.0 at a grazing angle.
    const float fresnel = 0.6f + 0.4f * std::pow (1.0f - std::max (0.0f, n.dot (view)), 3.0f);
    // The second smoothstep has its edges reversed, so it falls as y grows: 1 at -0.2 and above in
    // the picture, 0 at 0.35 and below. A surface facing the viewer has z = 1 and y = 0 and gets
    // about 0.70 of frontCard.
    const float card = m.frontCard * smoothstep (0.80f, 0.98f, reflected.z) * smoothstep (0.35f, -0.2f, reflected.y);
    const float env = m.reflection * (Lighting::environment (reflected) + card) * fresnel;
    const float d = m.ambient + m.diffuse * nl;
    return { clamp01 (m.albedo.r * d + spec + env * m.tint.r), clamp01 (m.albedo.g * d + spec + env * m.tint.g),
             clamp01 (m.albedo.b * d + spec + env * m.tint.b), 1.0f };
}

// Noise ----------------------------------------------------------------------------

float hash2 (int x, int y, uint32_t seed)
{
    // The mixing relies on unsigned arithmetic wrapping round, and negative coordinates convert to
    // unsigned without loss. Changing any constant or step changes all art textured through this
    // hash.
    uint32_t h = seed * 0x9E3779B1u;
    h ^= (uint32_t) x * 0x85EBCA77u;
    h = (h << 13) | (h >> 19);
    h ^= (uint32_t) y * 0xC2B2AE3Du;
    h *= 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x165667B1u;
    h ^= h >> 13;
    // A float holds 24 bits exactly, so the largest result is 16777215 / 16777216 and 1.0 is never
    // reached.
    return (float) (h & 0xFFFFFFu) / 16777216.0f;
}

float valueNoise (float x, float y, uint32_t seed)
{
    // Floor rather than a plain cast keeps cells even below zero: x = -0.25 lies in cell -1 at tx
    // = 0.75, where truncation would give cell 0 and a negative weight.
    const float fx = std::floor (x), fy = std::floor (y);
    const int ix = (int) fx, iy = (int) fy;
    float tx = x - fx, ty = y - fy;
    // The eased weight has zero slope at both ends of the cell, so no crease shows at cell
    // borders; tx = 0.25 becomes 0.156.
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);
    const float a = hash2 (ix, iy, seed), b = hash2 (ix + 1, iy, seed);
    const float c = hash2 (ix, iy + 1, seed), d = hash2 (ix + 1, iy + 1, seed);
    return mix (mix (a, b, tx), mix (c, d, tx), ty);
}

// Needs at least one octave, as with none the final division is 0 / 0. Dividing by the summed
// amplitudes keeps the range: three octaves weigh 0.5 + 0.25 + 0.125 = 0.875.
float fbm (float x, float y, int octaves, uint32_t seed)
{
    float sum = 0.0f, amplitude = 0.5f, total = 0.0f;
    for (int i = 0; i < octaves; ++i)
    {
        // A seed of its own for each octave keeps the layers from being scaled copies of one
        // pattern.
        sum += amplitude * valueNoise (x, y, seed + (uint32_t) i * 101u);
        total += amplitude;
        // A factor slightly off 2 lets the lattice lines of successive octaves drift apart instead
        // of falling on each other at every cell edge.
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }
    return sum / total;
}

void worley (float x, float y, uint32_t seed, float& f1, float& f2)
{
    const int ix = (int) std::floor (x), iy = (int) std::floor (y);
    // Larger than any distance within the 3 x 3 cells searched (under 2.83), so both values are
    // always replaced.
    f1 = f2 = 9.0f;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
        {
            const float px = (float) (ix + i) + hash2 (ix + i, iy + j, seed);
            // The vertical jitter needs another seed; with the same one both offsets would be
            // equal and all points would lie on the cells' diagonals.
            const float py = (float) (iy + j) + hash2 (ix + i, iy + j, seed + 7u);
            const float d = std::hypot (px - x, py - y);
            if (d < f1)
            {
                // The former nearest point becomes the second nearest before it is overwritten. On
                // a tie the branch below applies, leaving f1 equal to f2.
                f2 = f1;
                f1 = d;
            }
            else if (d < f2)
                f2 = d;
        }
}

// Images ----------------------------------------------------------------------------

juce::Image makeImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, std::max (1, width), std::max (1, height), true,
                        juce::SoftwareImageType());
}

namespace
{
// Averages n x n samples per pixel and either replaces the pixel or composites over it. The image
// must be ARGB, because its pixels are accessed as PixelARGB. Rows may run on different threads:
// each writes its own pixels only, and colour is called from several threads at once.
void renderInto (juce::Image& image, float scale, int samples, const std::function<RGBA (float, float)>& colour,
                 bool composite)
{
    const int w = image.getWidth(), h = image.getHeight();
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const int n = std::max (1, samples);
    const float inv = 1.0f / (float) (n * n);
    parallelFor (h, [&] (int y) {
        for (int x = 0; x < w; ++x)
        {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx)
                {
                    // Samples sit at the centres of the sub-cells. With n = 2 and scale = 2, pixel
                    // 3 is sampled at logical 1.625 and 1.875.
                    const float px = ((float) x + ((float) sx + 0.5f) / (float) n) / scale;
                    const float py = ((float) y + ((float) sy + 0.5f) / (float) n) / scale;
                    const RGBA c = colour (px, py);
                    const float ca = clamp01 (c.a);
                    // Weighting by opacity keeps the colour of transparent samples out of the
                    // average, which would otherwise fringe the edges.
                    r += clamp01 (c.r) * ca;
                    g += clamp01 (c.g) * ca;
                    b += clamp01 (c.b) * ca;
                    a += ca;
                }
            r *= inv;
            g *= inv;
            b *= inv;
            a *= inv;
            auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
            if (composite)
            {
                const float k = 1.0f - a;
                // Stored pixels are already premultiplied, so source-over is a plain sum with the
                // remainder of the opacity and needs no division.
                r += k * (float) p->getRed() / 255.0f;
                g += k * (float) p->getGreen() / 255.0f;
                b += k * (float) p->getBlue() / 255.0f;
                a += k * (float) p->getAlpha() / 255.0f;
            }
            auto byte = [] (float v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v * 255.0f)); };
            const auto ab = byte (a);
            // A premultiplied channel must not exceed its alpha; the cap holds that even when
            // rounding differs.
            auto pm = [&] (float v) { return std::min (ab, byte (v)); };
            p->setARGB (ab, pm (r), pm (g), pm (b));
        }
    });
}
} // namespace

void render (juce::Image& image, float scale, int samples, const std::function<RGBA (float, float)>& colour)
{
    renderInto (image, scale, samples, colour, false);
}

void renderOver (juce::Image& image, float scale, int samples, const std::function<RGBA (float, float)>& colour)
{
    renderInto (image, scale, samples, colour, true);
}

// The transform stays on g, so callers draw in logical units and must not multiply by the scale
// again.
Canvas::Canvas (juce::Image& target, float s) : g (target), scale (s)
{
    g.addTransform (juce::AffineTransform::scale (s));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
}

void blur (juce::Image& image, float radius)
{
    if (radius < 0.3f)
        return;
    const int w = image.getWidth(), h = image.getHeight();
    // A radius of 4 gives sigma 2 and span 6, thus a kernel of 13 weights. They are normalised
    // below so that even areas keep their value.
    const float sigma = radius / 2.0f;
    const int span = (int) std::ceil (sigma * 3.0f);
    std::vector<float> kernel ((size_t) (2 * span + 1));
    float total = 0.0f;
    for (int i = -span; i <= span; ++i)
        total += kernel[(size_t) (i + span)] = std::exp (-(float) (i * i) / (2.0f * sigma * sigma));
    for (auto& k : kernel)
        k /= total;

    std::vector<float> channels ((size_t) (w * h * 4)), temp ((size_t) (w * h * 4));
    {
        juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
                float* c = &channels[(size_t) ((y * w + x) * 4)];
                c[0] = p->getAlpha();
                c[1] = p->getRed();
                c[2] = p->getGreen();
                c[3] = p->getBlue();
            }
    }
    // Source and target must be different buffers: each pixel reads neighbours that would
    // otherwise be overwritten already, in the vertical pass by other threads.
    auto pass = [&] (const std::vector<float>& from, std::vector<float>& to, bool horizontal) {
        parallelFor (h, [&] (int y) {
            for (int x = 0; x < w; ++x)
            {
                float acc[4] = { 0, 0, 0, 0 };
                for (int i = -span; i <= span; ++i)
                {
                    const int sx = horizontal ? juce::jlimit (0, w - 1, x + i) : x;
                    const int sy = horizontal ? y : juce::jlimit (0, h - 1, y + i);
                    // Outside the image counts as transparent.
                    const bool inside = horizontal ? (x + i >= 0 && x + i < w) : (y + i >= 0 && y + i < h);
                    if (! inside)
                        continue;
                    const float* c = &from[(size_t) ((sy * w + sx) * 4)];
                    const float k = kernel[(size_t) (i + span)];
                    for (int j = 0; j < 4; ++j)
                        acc[j] += c[j] * k;
                }
                float* out = &to[(size_t) ((y * w + x) * 4)];
                for (int j = 0; j < 4; ++j)
                    out[j] = acc[j];
            }
        });
    };
    pass (channels, temp, true);
    pass (temp, channels, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float* c = &channels[(size_t) ((y * w + x) * 4)];
            const auto a = (juce::uint8) juce::jlimit (0, 255, (int) std::lround (c[0]));
            // Limits each channel to the rounded alpha, to keep the pixel validly premultiplied.
            auto v = [&] (float f) { return (juce::uint8) juce::jlimit (0, (int) a, (int) std::lround (f)); };
            reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y))->setARGB (a, v (c[1]), v (c[2]), v (c[3]));
        }
}

void drawShadow (juce::Graphics& g, const juce::Path& shape, float scale, float radius, float dx, float dy,
                 juce::Colour colour)
{
    // Drawn into an image of its own at device resolution, blurred, then
    // composited: JUCE's DropShadow blurs in whole pixels of the context it
    // is given and would not scale with the art.
    const auto bounds = shape.getBounds().expanded (radius * 2.0f + 2.0f).translated (dx, dy);
    // The margin has to hold the blur's reach. Radius 4 at scale 2 blurs 12 device pixels, or 6
    // logical ones, inside a margin of 10. Whole-pixel bounds let the image be placed back without
    // a fractional offset.
    const auto area = (bounds * scale).getSmallestIntegerContainer();
    auto image = makeImage (area.getWidth(), area.getHeight());
    {
        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::scale (scale).translated ((float) -area.getX(), (float) -area.getY()));
        ig.setColour (colour);
        ig.fillPath (shape, juce::AffineTransform::translation (dx, dy));
    }
    blur (image, radius * scale);
    // Undoes the mapping used for drawing: offset in device pixels first, then back to logical
    // size. In a context scaled by the same factor, the shadow lands pixel for pixel.
    g.drawImageTransformed (image, juce::AffineTransform::translation ((float) area.getX(), (float) area.getY())
                                       .scaled (1.0f / scale));
}

// Typefaces ----------------------------------------------------------------------------

namespace
{
Typefaces loaded;

juce::Typeface::Ptr loadFace (const juce::File& folder, const char* fileName)
{
    juce::MemoryBlock data;
    const auto file = folder.getChildFile (fileName);
    if (! file.loadFileAsData (data) || data.getSize() == 0)
        throw Failure ("missing typeface " + file.getFullPathName().toStdString());
    auto face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    if (face == nullptr)
        throw Failure ("unreadable typeface " + file.getFullPathName().toStdString());
    return face;
}
} // namespace

// Replaces the shared set without a lock, so it belongs before any threads that use the faces.
void loadTypefaces (const juce::File& folder)
{
    loaded.regular = loadFace (folder, "Inter-Regular.otf");
    loaded.medium = loadFace (folder, "Inter-Medium.otf");
    loaded.semibold = loadFace (folder, "Inter-SemiBold.otf");
    loaded.bold = loadFace (folder, "Inter-Bold.otf");
    loaded.black = loadFace (folder, "Inter-Black.otf");
    loaded.italic = loadFace (folder, "Inter-Italic.otf");
    loaded.boldItalic = loadFace (folder, "Inter-BoldItalic.otf");
    loaded.blackItalic = loadFace (folder, "Inter-BlackItalic.otf");
    loaded.displayBlack = loadFace (folder, "InterDisplay-Black.otf");
}

const Typefaces& typefaces()
{
    if (loaded.regular == nullptr)
        throw Failure ("typefaces not loaded");
    return loaded;
}

juce::Font font (const juce::Typeface::Ptr& face, float height, float tracking)
{
    juce::Font f (face);
    f.setHeight (height);
    f.setExtraKerningFactor (tracking);
    return f;
}

juce::Path textPath (const juce::String& text, const juce::Font& f, juce::Point<float> centre)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (f, text, 0.0f, 0.0f);
    juce::Path p;
    glyphs.createPath (p);
    // Centre on the ink horizontally and on the cap height vertically, so
    // captions sit where the layout puts them whatever their letters.
    const float width = f.getStringWidthFloat (text);
    // The text was laid out with its baseline at y = 0, so moving it down by half the capital
    // height centres capitals on the point. An ascent of 20 gives 14.4 and a baseline 7.2 below
    // the centre.
    const float capHeight = f.getAscent() * 0.72f;
    p.applyTransform (juce::AffineTransform::translation (centre.x - width * 0.5f, centre.y + capHeight * 0.5f));
    return p;
}

// Writers --------------------------------------------------------------------------------

juce::MemoryBlock pngBytes (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, out))
        throw Failure ("PNG encoding failed");
    return out.getMemoryBlock();
}

juce::MemoryBlock jpegBytes (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.9f);
    if (! jpeg.writeImageToStream (image.convertedToFormat (juce::Image::RGB), out))
        throw Failure ("JPEG encoding failed");
    return out.getMemoryBlock();
}

juce::MemoryBlock filmstripBytes (const std::vector<juce::Image>& frames)
{
    if (frames.empty())
        throw Failure ("a filmstrip needs frames");
    const int w = frames[0].getWidth(), h = frames[0].getHeight();
    // Width, height and count are stored in one byte each, so larger values could not be
    // represented.
    if (w > 255 || h > 255 || frames.size() > 255)
        throw Failure ("filmstrip frames must be at most 255 pixels and 255 frames, got "
                       + std::to_string (w) + " x " + std::to_string (h) + " x " + std::to_string (frames.size()));
    auto strip = makeImage (w, h * (int) frames.size());
    {
        juce::Graphics g (strip);
        for (size_t i = 0; i < frames.size(); ++i)
        {
            if (frames[i].getWidth() != w || frames[i].getHeight() != h)
                throw Failure ("filmstrip frames differ in size");
            // For three frames of 40 x 50 the strip is 40 x 150, the last frame starts at y = 100,
            // and the leading bytes are 40, 50 and 3.
            g.drawImageAt (frames[i], 0, (int) i * h);
        }
    }
    juce::MemoryOutputStream out;
    out.writeByte ((char) w);
    out.writeByte ((char) h);
    out.writeByte ((char) frames.size());
    out << pngBytes (strip);
    return out.getMemoryBlock();
}

void writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock existing;
    if (file.existsAsFile() && file.loadFileAsData (existing) && existing == bytes)
        return;
    // A parent directory that already exists counts as success, so only a real failure to create
    // it or to write throws.
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
        throw Failure ("cannot write " + file.getFullPathName().toStdString());
}

// Returns once every index has been run exactly once, in no fixed order. The body must be free of
// data races between indices and must not throw: an exception leaving a worker thread ends the
// process. Short loops run on the calling thread.
void parallelFor (int count, const std::function<void (int)>& body)
{
    // With a warm compiler cache the art is most of a build's time, so it
    // takes up to eight cores; more gain little, since much of the drawing
    // between these loops is serial.
    const int threads = std::max (1, std::min (8, (int) std::thread::hardware_concurrency()));
    if (count < 8 || threads == 1)
    {
        for (int i = 0; i < count; ++i)
            body (i);
        return;
    }
    std::atomic<int> next { 0 };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back ([&] {
            // Each worker takes the next free index when it is done with the last, so slow rows do
            // not hold up a fixed share of the others.
            for (int i = next++; i < count; i = next++)
                body (i);
        });
    // The workers refer to next, count and body by reference, so they must all finish before this
    // returns.
    for (auto& t : pool)
        t.join();
}

juce::String svgNumber (float v)
{
    auto s = juce::String (v, 2);
    // Zeros are trimmed only after a decimal point, or "100" would shrink to "1". "12.50" becomes
    // "12.5", "3.00" becomes "3", and "-0.00" ends as "-0", which is turned into "0" below.
    if (s.containsChar ('.'))
        s = s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return s == "-0" ? juce::String ("0") : s;
}

juce::String svgPathData (const juce::Path& path)
{
    const auto n = [] (float v) { return svgNumber (v); };
    juce::String d;
    juce::Path::Iterator it (path);
    while (it.next())
    {
        // JUCE gives control points first and the end point last, the order SVG expects for Q and
        // C. An empty path yields an empty string.
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: d << "M" << n (it.x1) << " " << n (it.y1); break;
            case juce::Path::Iterator::lineTo: d << "L" << n (it.x1) << " " << n (it.y1); break;
            case juce::Path::Iterator::quadraticTo:
                d << "Q" << n (it.x1) << " " << n (it.y1) << " " << n (it.x2) << " " << n (it.y2);
                break;
            case juce::Path::Iterator::cubicTo:
                d << "C" << n (it.x1) << " " << n (it.y1) << " " << n (it.x2) << " " << n (it.y2) << " " << n (it.x3)
                  << " " << n (it.y3);
                break;
            case juce::Path::Iterator::closePath: d << "Z"; break;
            default: break;
        }
    }
    return d;
}
} // namespace artgen
