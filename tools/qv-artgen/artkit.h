#pragma once

// The drawing kit of qv-artgen: images, deterministic noise, a small shading
// model for parts rendered pixel by pixel, soft shadows, typefaces and the
// writers of PNG and filmstrip entries.
//
// Every piece of art is drawn twice, at scale 1 and at scale 2 ("GUIx2 "),
// from the same description in logical pixels: vector parts through a
// transformed juce::Graphics, pixel-rendered parts by evaluating their shading
// function at logical coordinates, textures by sampling their noise at
// logical coordinates, so both sizes show the same picture.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace artgen
{
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Small vector maths for the shading model -----------------------------------

struct Vec3
{
    float x = 0, y = 0, z = 0;
    Vec3 operator+ (Vec3 o) const { return { x + o.x, y + o.y, z + o.z }; }
    Vec3 operator- (Vec3 o) const { return { x - o.x, y - o.y, z - o.z }; }
    Vec3 operator* (float k) const { return { x * k, y * k, z * k }; }
    float dot (Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
    float length() const { return std::sqrt (dot (*this)); }
    Vec3 normalised() const
    {
        const float l = length();
        return l > 1.0e-9f ? *this * (1.0f / l) : Vec3 { 0, 0, 1 };
    }
};

// Straight (not premultiplied) RGB in 0..1 with an opacity.
struct RGBA
{
    float r = 0, g = 0, b = 0, a = 0;
    static RGBA of (juce::Colour c, float alpha = 1.0f)
    {
        return { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), alpha * c.getFloatAlpha() };
    }
    RGBA operator* (float k) const { return { r * k, g * k, b * k, a }; }
    RGBA withAlpha (float alpha) const { return { r, g, b, alpha }; }
};

inline float clamp01 (float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float smoothstep (float e0, float e1, float x)
{
    const float t = clamp01 ((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}
inline float mix (float a, float b, float t) { return a + (b - a) * t; }
inline RGBA mix (RGBA a, RGBA b, float t)
{
    return { mix (a.r, b.r, t), mix (a.g, b.g, t), mix (a.b, b.b, t), mix (a.a, b.a, t) };
}
// Source-over of straight colours.
RGBA over (RGBA top, RGBA bottom);

constexpr float pi = 3.14159265358979f;

// The light of every rendered part: a key light from the upper left, a soft
// studio box reflected in glossy surfaces, a little fill from below.
struct Lighting
{
    Vec3 key = Vec3 { -0.42f, -0.62f, 0.66f }.normalised();
    // Brightness of the environment seen along a reflected ray.
    static float environment (Vec3 reflected);
};

struct Material
{
    RGBA albedo;          // diffuse colour
    float ambient = 0.3f; // light that reaches every surface
    float diffuse = 0.7f;
    float specular = 0.2f;
    float shininess = 30.0f;
    float reflection = 0.0f; // how much of the environment a surface mirrors
    RGBA tint { 1, 1, 1, 1 }; // colour of reflections (metals tint them)
    // A white card beside the camera that polished metal mirrors where it
    // faces the viewer (plastics would turn grey with it).
    float frontCard = 0.0f;
};

// Shaded colour of a surface with normal n (z towards the viewer).
RGBA shade (const Material& m, Vec3 n);

// Deterministic noise ----------------------------------------------------------

// 0..1 from integer lattice coordinates and a seed.
float hash2 (int x, int y, uint32_t seed);
// Smooth value noise, 0..1, one unit per lattice cell.
float valueNoise (float x, float y, uint32_t seed);
// Sum of octaves of value noise, 0..1.
float fbm (float x, float y, int octaves, uint32_t seed);
// Distance to the nearest and second nearest of one jittered point per cell.
void worley (float x, float y, uint32_t seed, float& f1, float& f2);

// Images --------------------------------------------------------------------------

// A cleared ARGB software image (at least 1 x 1).
juce::Image makeImage (int width, int height);

// Fills an image by evaluating colour (x, y) over n x n samples per pixel; x
// and y are logical coordinates (pixel centre / scale). The samples' straight
// colours are averaged as premultiplied values, so edges are smooth.
void render (juce::Image& image, float scale, int samples, const std::function<RGBA (float x, float y)>& colour);
// Composites colour (x, y) over what the image holds, same sampling.
void renderOver (juce::Image& image, float scale, int samples, const std::function<RGBA (float x, float y)>& colour);

// A Graphics context for image drawing in logical coordinates.
struct Canvas
{
    Canvas (juce::Image& target, float scale);
    juce::Graphics g;
    float scale;
};

// A blurred copy of the image's alpha as a shadow of the given colour, shifted
// by (dx, dy) logical pixels and composited under (before) what is drawn
// next. radius is in logical pixels.
void drawShadow (juce::Graphics& g, const juce::Path& shape, float scale, float radius, float dx, float dy,
                 juce::Colour colour);

// Gaussian blur of an image in place (separable, premultiplied), radius in
// image pixels.
void blur (juce::Image& image, float radius);

// Typefaces -----------------------------------------------------------------------

struct Typefaces
{
    juce::Typeface::Ptr regular, medium, semibold, bold, black, italic, boldItalic, blackItalic, displayBlack;
};

// Loads the Inter family from the folder; fails when a face is missing.
void loadTypefaces (const juce::File& folder);
const Typefaces& typefaces();
// A font of a face at a logical height (apply the canvas scale yourself when
// drawing into an unscaled context; in a Canvas the transform does it).
juce::Font font (const juce::Typeface::Ptr& face, float height, float tracking = 0.0f);

// Text laid out as a path, for fills with gradients, outlines and shadows.
juce::Path textPath (const juce::String& text, const juce::Font& f, juce::Point<float> centre);

// A coordinate as SVG text: at most two decimals, no trailing zeros ("12.5",
// "3"): shorter files, the same drawing.
juce::String svgNumber (float v);
// A path as SVG path data in absolute commands, for SVG art that carries its
// lettering as outlines (the archive's SVG reader would otherwise depend on
// the machine's fonts).
juce::String svgPathData (const juce::Path& path);

// Writers --------------------------------------------------------------------------

juce::MemoryBlock pngBytes (const juce::Image& image);
// Baseline JPEG at a fixed quality (the alpha channel is dropped).
juce::MemoryBlock jpegBytes (const juce::Image& image);
// A filmstrip entry: frame width, height and count bytes, then the PNG of the
// frames stacked top to bottom. Fails for sizes or counts above 255.
juce::MemoryBlock filmstripBytes (const std::vector<juce::Image>& frames);
// Writes the bytes unless the file already holds them (keeps time stamps of
// unchanged art, so the packing does not run again for nothing).
void writeFile (const juce::File& file, const juce::MemoryBlock& bytes);
// Runs body (i) for i in 0 .. count-1 on a few threads.
void parallelFor (int count, const std::function<void (int)>& body);
} // namespace artgen
