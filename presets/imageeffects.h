#pragma once

#include "presets/hostservices.h"
#include "presets/imageresample.h"

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Pixel operations shared by the controls, which draw into off-screen ARGB
// images and compose those images themselves.
//
// Every image is premultiplied ARGB: four stored bytes per pixel (blue, green,
// red, alpha), colour bytes never above alpha. "Stored bytes" below are these
// premultiplied values. Operations that read a pixel as a juce::Colour see
// the unpremultiplied colour and write it back premultiplied.
//
// A width or height of -1 means the image's full size; a negative x or y
// counts as 0 unless an operation says otherwise. Operations that make a new
// image return it; the others change the destination in place. Null images
// are skipped silently. No operation keeps state. The two resamplers
// (resizeImageAreaAverage, rescaleImage) come from presets/imageresample.h.

//==============================================================================
// Loading, saving, copying

// Decoded by content (PNG, JPEG, GIF) and made ARGB; a 1 x 1 transparent
// image when the file is missing or cannot be decoded.
juce::Image loadImageFileAsARGB (const juce::String& path);

// PNG for ".png", JPEG for ".jpg" (ignoring case); any other ending gives an
// empty file. The old file stays as it was when writing fails. Returns
// whether the file was written (callers may ignore it).
bool saveImageFile (const juce::Image& image, const juce::String& path);

// destination shares the source's pixels (reference-counted).
void assignImage (juce::Image& destination, const juce::Image& source);
// A new image holding a copy of the pixels (null for a null image).
juce::Image duplicateImage (const juce::Image& image);
// All stored bytes when both images have the same size; nothing otherwise.
void copyImagePixels (juce::Image& destination, const juce::Image& source);
// Stored bytes copied unchanged with the source's corner at (x, y), at most
// width x height, clipped to both images; a negative x or y skips that many
// source columns or rows.
void copyImageAt (juce::Image& destination, const juce::Image& source, int x, int y,
                  int width = -1, int height = -1);
// As copyImageAt with every stored byte (alpha too) multiplied by factor and
// truncated; the destination is replaced, not blended.
void copyImageWithOpacity (juce::Image& destination, const juce::Image& source, float factor,
                           int x, int y, int width = -1, int height = -1);
// Fills the destination from its corner with the source region starting at
// (sourceX, sourceY); a negative source x or y shifts the copy into the
// destination instead.
void copyImageRegion (juce::Image& destination, const juce::Image& source, int sourceX, int sourceY);
void clearImageRect (juce::Image& image, int x, int y, int width, int height);
// The image cut to the rows and columns whose largest alpha reaches the
// threshold (the last found row and column excluded); null when nothing or a
// single row or column is left.
juce::Image cropImageToContent (const juce::Image& image, float threshold);
// Largest alpha (0..1) of a column or row; 0 outside the image.
float columnMaxAlpha (const juce::Image& image, int column);
float rowMaxAlpha (const juce::Image& image, int row);

//==============================================================================
// Orientation (W x H source); each returns a new image.

juce::Image rotateImage90Clockwise (const juce::Image& image);      // (x, y) -> (H-1-y, x)
juce::Image rotateImage180 (const juce::Image& image);              // (x, y) -> (W-1-x, H-1-y)
juce::Image rotateImage90Anticlockwise (const juce::Image& image);  // (x, y) -> (y, W-1-x)
juce::Image mirrorImageHorizontally (const juce::Image& image);     // (x, y) -> (W-1-x, y)
juce::Image mirrorImageVertically (const juce::Image& image);       // (x, y) -> (x, H-1-y)
// Both diagonal mirrors reflect across the anti-diagonal:
// (x, y) -> (H-1-y, W-1-x), an H x W result.
juce::Image mirrorImageDiagonalA (const juce::Image& image);
juce::Image mirrorImageDiagonalB (const juce::Image& image);

//==============================================================================
// Compositing on stored bytes. The rectangle operations draw the source
// rectangle starting at (sourceX, sourceY), width x height, with its corner at
// (destX, destY), clipped on every side (negative offsets shorten the
// rectangle and move the other start); -1 (or any negative size) means the
// source's full width or height.

// D = D * (1 - Sa/255) + S; the whole source from its corner at (x, y).
void blendImageOverAt (juce::Image& destination, const juce::Image& source, int x, int y,
                       int width = -1, int height = -1);
void blendImageOver (juce::Image& destination, const juce::Image& source, int destX, int destY,
                     int width, int height, int sourceX, int sourceY);
// D = S * f + D * (1 - Sa/255).
void blendImageWithOpacity (juce::Image& destination, const juce::Image& source, int destX, int destY,
                            int width, int height, int sourceX, int sourceY, float opacity);
// F = 1 - (x*Sa + (1-x)*Da)/255; colour D = x*S + ((1-x) + F)*D;
// alpha Da = 255 - (255 - Da)*F.
void blendImageMixed (juce::Image& destination, const juce::Image& source, float amount, int destX, int destY,
                      int width, int height, int sourceX, int sourceY);
// M = P*x + Q*(1-x) per stored byte, then M composited source-over.
void crossfadeImagesOver (juce::Image& destination, const juce::Image& first, const juce::Image& second,
                          float mix, int destX, int destY, int width, int height,
                          int firstX, int firstY, int secondX, int secondY);
// Through colours: F = Sa*x; channel d + s*F; alpha max(da, F).
void blendImageAdd (juce::Image& destination, const juce::Image& source, float opacity, int destX, int destY,
                    int width = -1, int height = -1, int sourceX = 0, int sourceY = 0);
// Through colours: F = Sa*x; channel d + s*d*F; alpha max(da, da*F).
void blendImageMultiplyAdd (juce::Image& destination, const juce::Image& source, float opacity,
                            int destX, int destY, int width = -1, int height = -1,
                            int sourceX = 0, int sourceY = 0);
// Source placed at x = -offset: colour D = ((S - 127)*2 + D)*Sa/255, Da = Sa,
// rows up to the smaller height.
void overlayLightImage (juce::Image& destination, const juce::Image& source, int offset);

//==============================================================================
// Colour adjustments, in place over every pixel.

void multiplyImageBrightness (juce::Image& image, float factor);
void multiplyImageSaturation (juce::Image& image, float factor);
// Each channel x (1 + b*amount), b the pixel's brightness.
void brightenImageByValue (juce::Image& image, float amount);
void scaleImageColour (juce::Image& image, float factor);
void setImageHue (juce::Image& image, juce::Colour colour);
// Each channel and alpha c*(1 - x) + x, x clamped to 0..1.
void fadeImageToWhite (juce::Image& image, float amount);
// Every stored pixel set to the colour's bytes as they are.
void fillImage (juce::Image& image, juce::Colour colour);
// Colour bytes = channel * alpha/255 (truncated), alpha = the colour's.
void fillImagePremultiplied (juce::Image& image, juce::Colour colour);
// A silhouette: colour bytes = channel * (stored alpha/255), alpha kept.
void tintImageKeepingAlpha (juce::Image& image, juce::Colour colour);
// Hue, saturation and brightness moved toward the target's by the amounts
// (hue as a plain number, no wrapping), alpha kept; the rectangle clipped.
void shiftImageTowardColour (juce::Image& image, int x, int y, int width, int height, juce::Colour target,
                             float hueAmount, float saturationAmount, float brightnessAmount);
// The colour adjustment of a control's description: new hue blended in by
// hueAmount, saturation x saturationFactor, colour bytes x
// (1 + s*(saturationBrightnessFactor - 1)) * gain, alphas through a gamma
// table (gamma clamped to 0.3..3).
void colouriseImage (juce::Image& image, int x, int y, int width, int height, juce::Colour target,
                     float hueAmount, float saturationFactor, float saturationBrightnessFactor,
                     float gain, float gamma);
// A half-height image: the top half's colours lit by the bottom half's mask
// (red byte above 120) in the tint colour.
juce::Image maskGlowImage (const juce::Image& stackedHalves, juce::Colour tint);

//==============================================================================
// Resampling (resizeImageAreaAverage and rescaleImage: presets/imageresample.h)

// Fitted into width x height keeping proportions; a null image gives a 1 x 1
// transparent image.
juce::Image scaleImageToFit (const juce::Image& image, int width, int height);

//==============================================================================
// Painters. Image slots belong to the caller; a painter replaces the image in
// a slot whose size no longer fits (an invalid image is an empty slot).

// The glassy display screen: gradient, reflection, highlight lines and rim,
// drawn into the graphics context's current area. control may be null; a
// split below -50 is chosen from the control's place in its parent.
void paintDisplayPanel (juce::Graphics& g, juce::Component* control, int x, int width, int height,
                        bool noReflection = false, bool bright = false, float reflectionOpacity = 1.0f,
                        float split = -100.0f, float rimStrength = 1.0f);
// Keeps a width x height display panel image in the slot.
void renderDisplayPanelImage (juce::Component* control, juce::Image& slot, int width, int height,
                              float reflectionOpacity = 1.0f, float rimStrength = 1.0f);
// renderDisplayPanelImage for a rectangle of destination (-1: full size),
// then composited onto it at (x, y).
void drawDisplayPanelCached (juce::Image& destination, juce::Component* control, juce::Image& slot,
                             int x = 0, int y = 0, int width = -1, int height = -1,
                             float reflectionOpacity = 1.0f, float rimStrength = 1.0f);
// A panel background with a radial and a linear shade and optional scan
// lines; gradientHeight <= 0 means the full height.
void renderPanelBackground (juce::Image& slot, juce::Colour colour, int width, int height,
                            int gradientHeight = -1, float scanLineStrength = 0.25f, float depth = 2.0f);
