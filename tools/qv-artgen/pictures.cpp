/*
 * Draws one picture for each cabinet and microphone parameter file and stores it in the catalogue
 * under a folder named after that file. makePictures loads the optional artwork XML and walks both
 * input folders in sorted order. For a cabinet, cabinetLook merges the parameter file with its
 * artwork entry, then cabinetPicture computes the textured surface pixel by pixel and draws the
 * fittings over it. microphonePicture draws on a separate turned layer, whose alpha also supplies
 * the shadow. Coordinates are picture units, with two pixels to a unit. Absent artwork means
 * built-in defaults, while an unusable cabinet or artwork file raises a Failure.
 */
#include "tools/qv-artgen/pictures.h"
#include "tools/qv-artgen/controls.h"
#include "tools/qv-artgen/textures.h"

#include <algorithm>

namespace artgen
{
namespace
{
// The attribute is read as hex ARGB with alpha first, as in ff2d2f33, so six digits alone would
// leave the alpha at zero. The fallback applies when the element or the attribute is absent, not
// when the attribute holds text that is no colour.
juce::Colour colourOf (const juce::XmlElement* e, const char* name, juce::uint32 fallback)
{
    return e != nullptr && e->hasAttribute (name) ? juce::Colour::fromString (e->getStringAttribute (name))
                                                  : juce::Colour (fallback);
}

// Takes the first direct child with this tag whose name matches, ignoring case. A null artwork or
// no match gives null, which the callers turn into default looks. The result points into the
// artwork tree and is valid only while that tree lives.
const juce::XmlElement* findArtwork (const juce::XmlElement* artwork, const char* tag, const juce::String& name)
{
    if (artwork == nullptr)
        return nullptr;
    for (auto* e : artwork->getChildWithTagNameIterator (tag))
        if (e->getStringAttribute ("name").equalsIgnoreCase (name))
            return e;
    return nullptr;
}

// Cabinets -------------------------------------------------------------------------------------

struct CabinetLook
{
    // The drawing code tests logoStyle for "script" and grilleStyle for "metal"; other values get
    // block letters and cloth.
    juce::String name, logo, logoStyle, grilleStyle, description;
    juce::Colour tolex, grille, thread, piping;
    bool corners = false, combo = false, horn = false, port = false;
    // These values stand when neither the description nor the name holds a speaker pattern.
    int count = 1, inches = 12;
};

// Shape facts (horn, port, combo, speakers) come from the parameter file and finish facts from the
// artwork entry. The file's base name is the key that links the two, so renaming a parameter file
// also detaches it from its entry.
CabinetLook cabinetLook (const juce::File& parameters, const juce::XmlElement* artwork)
{
    CabinetLook look;
    look.name = parameters.getFileNameWithoutExtension();
    auto xml = juce::XmlDocument::parse (parameters);
    if (xml == nullptr || ! xml->hasTagName ("cabinet"))
        throw Failure ("not a cabinet parameter file: " + parameters.getFullPathName().toStdString());
    look.description = xml->getStringAttribute ("description");
    look.horn = xml->getChildByName ("horn") != nullptr;
    look.port = xml->getChildByName ("port") != nullptr;
    look.combo = look.description.containsIgnoreCase ("combo");
    // "2x12" in the description or the name: how many speakers of what size.
    for (const auto& text : { look.description, look.name })
        for (int i = 0; i + 3 < text.length(); ++i)
            if (juce::CharacterFunctions::isDigit (text[i]) && text[i + 1] == 'x'
                && juce::CharacterFunctions::isDigit (text[i + 2]) && juce::CharacterFunctions::isDigit (text[i + 3]))
            {
                // "4x12" gives count 4 and inches 1 * 10 + 2 = 12. The size needs two digits, so
                // "1x8" does not match.
                look.count = text[i] - '0';
                look.inches = (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
                // Ends the scan of this text only. The name is scanned after the description, so a
                // pattern in the name overrides one found in the description.
                i = text.length();
            }
    const auto* a = findArtwork (artwork, "cabinet", look.name);
    look.tolex = colourOf (a, "tolex", 0xff161514);
    look.grille = colourOf (a, "grille", 0xff5e5240);
    look.thread = colourOf (a, "thread", 0xffbfae88);
    look.piping = colourOf (a, "piping", 0xffe0d6bc);
    // With no artwork entry the logo is the first word of the name. With an entry it is the logo
    // attribute alone, so an entry without one yields an empty logo.
    look.logo = a != nullptr ? a->getStringAttribute ("logo") : look.name.upToFirstOccurrenceOf (" ", false, false);
    look.logoStyle = a != nullptr ? a->getStringAttribute ("logostyle", "block") : "block";
    look.grilleStyle = a != nullptr ? a->getStringAttribute ("grillestyle", "cloth") : "cloth";
    // An entry must ask for corner caps explicitly. Without an entry, every cabinet except a combo
    // gets them.
    look.corners = a != nullptr ? a->getBoolAttribute ("corners") : ! look.combo;
    return look;
}

struct Speaker
{
    float x, y, r;
};

// Fills a grid row by row with at most two columns: two speakers sit side by side, four make a
// square, and a third alone would sit at the left of the second row. The positions share the
// coordinates of the baffle passed in.
std::vector<Speaker> speakerLayout (const CabinetLook& look, juce::Rectangle<float> baffle)
{
    std::vector<Speaker> out;
    const int n = look.count;
    const int columns = n >= 2 ? 2 : 1, rows = (n + columns - 1) / columns;
    const float cellW = baffle.getWidth() / (float) columns, cellH = baffle.getHeight() / (float) rows;
    // The smaller cell side limits the radius, and 0.43 leaves a gap between neighbours. A plain
    // 4x12 has cells of about 82.7 by 85.7 units, so r is about 35.6.
    const float r = std::min (cellW, cellH) * 0.43f;
    for (int i = 0; i < n; ++i)
    {
        const int row = i / columns, column = i % columns;
        out.push_back ({ baffle.getX() + cellW * ((float) column + 0.5f), baffle.getY() + cellH * ((float) row + 0.5f), r });
    }
    return out;
}

// The letters are handled as a path so that shadow, gradient fill and outline share one shape.
// Shadow, outline and gradient follow the letter height, so the same look works on a small control
// strip and a large grille.
void drawLogo (juce::Graphics& g, float scale, const juce::String& text, const juce::String& style, juce::Point<float> centre,
               float height, juce::Colour tint)
{
    const bool script = style == "script";
    auto f = font (script ? typefaces().blackItalic : typefaces().black, height, script ? -0.02f : 0.16f);
    auto path = textPath (text, f, centre);
    drawShadow (g, path, scale, height * 0.08f, height * 0.04f, height * 0.07f, juce::Colour (0xb0000000));
    const auto b = path.getBounds();
    juce::ColourGradient metal (tint.brighter (0.5f), 0.0f, b.getY(), tint.darker (0.5f), 0.0f, b.getBottom(), false);
    // Two stops close together around the middle make an abrupt light-to-dark step, which reads as
    // a horizon reflected in polished metal.
    metal.addColour (0.47, tint.brighter (0.2f));
    metal.addColour (0.53, tint.darker (0.25f));
    g.setGradientFill (metal);
    g.fillPath (path);
    g.setColour (juce::Colour (0x80000000));
    g.strokePath (path, juce::PathStrokeType (height * 0.02f));
}

// Layers are painted back to front: the computed surface, then piping, horn, port, control strip
// or grille logo, and the corner caps last. Geometry derives from w, h and the baffle rectangle,
// so a change of proportions carries through to the fittings.
juce::Image cabinetPicture (const CabinetLook& look)
{
    // Proportions of real boxes: a 4x12 is nearly square, combos are wide,
    // a 4x10 bass box a little taller than wide.
    float w = 200, h = 200;
    // Combo is tested first, so a combo's speaker size does not affect its outline. A 4x12 becomes
    // 200 by 206 units and thus an image of 400 by 412 pixels.
    if (look.combo)
        h = look.count >= 2 ? 150 : 168, w = look.count >= 2 ? 210 : 178;
    else if (look.inches <= 10)
        w = 184, h = 210;
    else
        w = 200, h = 206;
    const float scale = 2.0f;
    auto image = makeImage ((int) (w * scale), (int) (h * scale));
    const float frame = w * 0.06f;
    // Only combos reserve height for the control strip. The baffle starts below it, which keeps
    // the panel drawn later clear of the grille.
    const float strip = look.combo ? h * 0.17f : 0.0f;
    const juce::Rectangle<float> baffle (frame, frame + strip, w - 2 * frame, h - 2 * frame - strip);
    // With a horn, the woofers give up the top 16% of the baffle. On a 210-unit-high bass box that
    // is about 30 units, while the mouth ends about 26 units down. A port then takes another 10%
    // at the bottom.
    const auto speakers = speakerLayout (look, look.horn ? baffle.withTrimmedTop (baffle.getHeight() * 0.16f)
                                                                   .withTrimmedBottom (look.port ? baffle.getHeight() * 0.1f : 0.0f)
                                                         : baffle.reduced (baffle.getWidth() * 0.03f));
    // The seed depends only on the name, so a cabinet keeps the same surface noise from run to run
    // while differently named ones normally differ.
    const uint32_t seed = (uint32_t) look.name.hashCode();
    const bool metalGrille = look.grilleStyle == "metal";

    // The callback returns one colour for a point in picture units. It captures locals by
    // reference, so they have to stay unchanged while render runs.
    render (image, scale, 2, [&] (float x, float y) -> RGBA {
        // The distance is negative inside the outline and positive outside. Points outside return
        // an empty RGBA, which leaves the rounded corners clear.
        const float d = roundedRectDistance (x, y, 0.5f, 0.5f, w - 1.0f, h - 1.0f, 6.0f);
        if (d > 0.0f)
            return {};
        if (baffle.contains (x, y))
        {
            // What is behind the grille shows through a little: the
            // speakers' rims and cones.
            float behind = 1.0f, cone = 0.0f;
            for (const auto& s : speakers)
            {
                const float r = std::hypot (x - s.x, y - s.y) / s.r;
                if (r < 1.05f)
                {
                    // Both values depend on the distance as a fraction of the speaker radius: rim
                    // above 0.93, centre cap below 0.28, cone between. The cloth grille is
                    // darkened by behind, while the metal one lights its holes by cone. Halfway
                    // out, cone is 0.75 - 0.15 = 0.60.
                    behind = std::min (behind, r > 0.93f ? 0.80f : (r < 0.28f ? 0.93f : 0.88f));
                    cone = std::max (cone, r < 0.93f ? (r < 0.28f ? 1.0f : 0.75f - 0.3f * r) : 0.0f);
                }
            }
            RGBA c;
            if (metalGrille)
            {
                // Perforated steel: round holes on a staggered grid.
                const float pitch = 2.6f;
                // Rows are 0.866 of the pitch apart, about 2.25 units, and odd rows shift by half
                // a pitch, which spaces neighbouring holes evenly. Testing only the row the point
                // lies in is enough, because the hole radius of 0.85 is less than half a row.
                const float row = std::floor (y / (pitch * 0.866f));
                const float off = std::fmod (row, 2.0f) * pitch * 0.5f;
                const float cx = std::round ((x - off) / pitch) * pitch + off, cy = (row + 0.5f) * pitch * 0.866f;
                const float hole = std::hypot (x - cx, y - cy);
                const RGBA steel = RGBA::of (look.grille);
                const RGBA through { 0.05f + 0.12f * cone, 0.05f + 0.12f * cone, 0.055f + 0.12f * cone, 1 };
                c = hole < 0.85f ? through : steel * (0.9f + 0.2f * valueNoise (x * 0.1f, y * 0.1f, seed));
                // A faint light ring just outside each hole gives the steel an edge. It must not
                // touch the hole itself, hence the repeated test.
                if (hole >= 0.85f)
                    c = mix (c, RGBA { 1, 1, 1, 1 }, 0.06f * smoothstep (1.4f, 0.9f, hole));
            }
            else
            {
                c = grilleCloth (x, y, RGBA::of (look.grille), RGBA::of (look.thread));
                c = c * behind;
            }
            // The baffle's shadow under the frame.
            const float inner = std::min ({ x - baffle.getX(), y - baffle.getY(), baffle.getRight() - x, baffle.getBottom() - y });
            // Brightness runs from 55% at the nearest baffle edge to full five units inside, so
            // the grille looks recessed.
            const float shadow = 0.55f + 0.45f * smoothstep (0.0f, 5.0f, inner);
            return { c.r * shadow, c.g * shadow, c.b * shadow, 1 };
        }
        auto c = tolexSurface (x, y, RGBA::of (look.tolex), seed);
        const float edge = 0.6f + 0.4f * smoothstep (0.0f, -5.0f, d);
        return { c.r * edge, c.g * edge, c.b * edge, 1 };
    });

    // Opened after render so that the vector parts land on top of the finished surface; the scale
    // lets them use the same units.
    Canvas canvas (image, scale);
    auto& g = canvas.g;
    if (! metalGrille)
        drawPiping (g, baffle.expanded (1.0f), look.piping);

    if (look.horn)
    {
        // The horn's mouth above the woofers.
        const auto mouth = juce::Rectangle<float> (baffle.getCentreX() - baffle.getWidth() * 0.2f, baffle.getY() + 5.0f,
                                                   baffle.getWidth() * 0.4f, baffle.getHeight() * 0.11f);
        g.setColour (juce::Colour (0xb0000000));
        g.fillRoundedRectangle (mouth, 3.0f);
        // A radial gradient from opaque black at the centre to a lighter tone towards the corner
        // gives the mouth depth.
        juce::ColourGradient throat (juce::Colour (0xff000000), mouth.getCentreX(), mouth.getCentreY(),
                                     juce::Colour (0x40000000), mouth.getX(), mouth.getY(), true);
        g.setGradientFill (throat);
        g.fillRoundedRectangle (mouth.reduced (2.0f), 2.0f);
    }
    if (look.port)
    {
        const auto slot = juce::Rectangle<float> (baffle.getX() + 10.0f, baffle.getBottom() - baffle.getHeight() * 0.08f,
                                                  baffle.getWidth() - 20.0f, baffle.getHeight() * 0.05f);
        g.setColour (juce::Colour (0xe0000000));
        g.fillRoundedRectangle (slot, slot.getHeight() * 0.5f);
    }
    if (look.combo)
    {
        // The control strip along the top with a row of small knobs.
        const juce::Rectangle<float> panel (frame + 4.0f, frame * 0.6f + 2.0f, w - 2 * frame - 8.0f, strip - 4.0f);
        juce::ColourGradient plate (juce::Colour (0xffcfb27a), 0.0f, panel.getY(), juce::Colour (0xff8e7446), 0.0f,
                                    panel.getBottom(), false);
        g.setGradientFill (plate);
        g.fillRoundedRectangle (panel, 2.0f);
        g.setColour (juce::Colour (0x80000000));
        g.drawRoundedRectangle (panel, 2.0f, 0.8f);
        const int knobs = look.count >= 2 ? 6 : 4;
        for (int i = 0; i < knobs; ++i)
        {
            // The last argument grows with i, from 0.30 to 0.70 over six knobs, so that the knobs
            // differ from one another.
            auto knob = renderKnobFrame (KnobStyle::chicken, KnobSize::small, scale, 0.3f + 0.08f * (float) i);
            const float size = panel.getHeight() * 0.95f;
            // The row is anchored at the right end: the last knob sits four units from the panel
            // edge and earlier ones step left, which leaves the left side for the logo.
            const float x = panel.getRight() - size * 1.05f * (float) (knobs - i) - 4.0f;
            g.drawImage (knob, { x, panel.getCentreY() - size * 0.5f, size, size });
        }
        drawLogo (g, scale, look.logo, look.logoStyle, { panel.getX() + panel.getWidth() * 0.2f, panel.getCentreY() },
                  panel.getHeight() * 0.55f, juce::Colour (0xff2a1d0e));
    }
    else
    {
        const bool script = look.logoStyle == "script";
        const float size = w * (script ? 0.13f : 0.06f);
        // Script logos sit in the grille's upper left, block letters in the
        // middle above the speakers, or at the bottom when a horn is there.
        const auto at = script ? juce::Point<float> (baffle.getX() + baffle.getWidth() * 0.22f, baffle.getY() + size * 0.8f)
                        : look.horn ? juce::Point<float> (baffle.getCentreX(), baffle.getBottom() - baffle.getHeight() * 0.15f)
                                    : juce::Point<float> (baffle.getCentreX(), baffle.getY() + size * 1.1f);
        drawLogo (g, scale, look.logo, look.logoStyle, at, size, look.piping);
    }
    if (look.corners)
    {
        // Metal corner caps.
        const float c = w * 0.09f;
        for (int i = 0; i < 4; ++i)
        {
            juce::Path cap;
            cap.addRoundedRectangle (0.0f, 0.0f, c, c, c * 0.3f);
            // The index encodes the corner: 0 top left, 1 top right, 2 bottom left, 3 bottom
            // right. Shadow offset and gradient are mirrored by the same flags, so both run
            // inwards from the cabinet's corner.
            const bool right = i % 2 == 1, bottom = i >= 2;
            const auto at = juce::AffineTransform::translation (right ? w - c : 0.0f, bottom ? h - c : 0.0f);
            cap.applyTransform (at);
            drawShadow (g, cap, scale, 1.5f, right ? -0.8f : 0.8f, bottom ? -0.8f : 0.8f, juce::Colour (0x90000000));
            juce::ColourGradient chrome (juce::Colour (0xfff4f6f8), right ? w : 0.0f, bottom ? h : 0.0f,
                                         juce::Colour (0xff5e6369), right ? w - c : c, bottom ? h - c : c, false);
            chrome.addColour (0.5, juce::Colour (0xffb9bec4));
            g.setGradientFill (chrome);
            g.fillPath (cap);
            g.setColour (juce::Colour (0xff202224));
            // The rivet is given in the cap's own coordinates, centred at half of c, and needs the
            // same translation as the cap.
            g.fillEllipse (juce::Rectangle<float> (c * 0.42f, c * 0.42f, c * 0.16f, c * 0.16f).transformedBy (at));
        }
    }
    return image;
}

// Microphones --------------------------------------------------------------------------------------
//
// Drawn along their axis with gradients across it for the round bodies, then
// turned by 45 degrees so they fill a square picture.

void fillCylinder (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, float sheen = 0.6f)
{
    // The two ends are darker than any inner stop, which makes the flat rectangle look round.
    juce::ColourGradient across (c.darker (0.7f), r.getX(), 0.0f, c.darker (0.8f), r.getRight(), 0.0f, false);
    across.addColour (0.25, c.brighter (sheen));
    across.addColour (0.42, c);
    across.addColour (0.8, c.darker (0.35f));
    g.setGradientFill (across);
    g.fillRoundedRectangle (r, std::min (3.0f, r.getWidth() * 0.1f));
}

// Dots are laid over the bounding box of the clip path and cut to its shape. The saved state
// confines the clip to this call, so later drawing is unaffected. The pitch must be above zero, or
// the loops would not advance.
void meshPattern (juce::Graphics& g, const juce::Path& clip, float pitch, juce::Colour dots)
{
    g.saveState();
    g.reduceClipRegion (clip);
    const auto b = clip.getBounds();
    g.setColour (dots);
    for (float y = b.getY(); y < b.getBottom(); y += pitch)
        for (float x = b.getX() + (std::fmod (y / pitch, 2.0f) < 1.0f ? 0.0f : pitch * 0.5f); x < b.getRight(); x += pitch)
            g.fillEllipse (x - pitch * 0.28f, y - pitch * 0.28f, pitch * 0.56f, pitch * 0.56f);
    g.restoreState();
}

// A null look gives a dynamic microphone with the default finish and no switch label. A style that
// matches none of the named ones is drawn as the dynamic too.
juce::Image microphonePicture (const juce::XmlElement* look)
{
    const float size = 128, scale = 2.0f;
    auto image = makeImage ((int) (size * scale), (int) (size * scale));
    const auto style = look != nullptr ? look->getStringAttribute ("style", "dynamic") : juce::String ("dynamic");
    const auto finish = colourOf (look, "finish", 0xff2d2f33);
    const auto sw = look != nullptr ? look->getStringAttribute ("switch") : juce::String();

    // The microphone's own drawing along the y axis, head at the top,
    // centred at x = 0, 120 long.
    juce::Image drawing = makeImage ((int) (size * scale), (int) (size * scale));
    {
        juce::Graphics g (drawing);
        // The steps apply in order: centre the 120-unit drawing on the origin, turn it 45 degrees
        // anticlockwise, move it to the picture's centre, scale to pixels. The head at (0, 0) goes
        // to (0, -60) and ends near (21.6, 21.6), the upper left.
        g.addTransform (juce::AffineTransform::translation (0.0f, -60.0f)
                            .rotated (-juce::MathConstants<float>::pi * 0.25f)
                            .translated (size * 0.5f, size * 0.5f)
                            .scaled (scale));
        const juce::Colour chromeTone (0xffc9cdd2);
        if (style == "cable")
        {
            // An XLR plug at the end of its cable, nothing plugged in.
            juce::Path cable;
            // Drawn before the plug so that the sleeve, which reaches y = 120, hides the cable's
            // start at 118. The far end lies beyond the picture, so the cable appears to run out
            // of it.
            cable.startNewSubPath (0.0f, 118.0f);
            cable.cubicTo (0.0f, 150.0f, 30.0f, 150.0f, 40.0f, 170.0f);
            g.setColour (juce::Colour (0xff111111));
            g.strokePath (cable, juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            fillCylinder (g, { -8.0f, 86.0f, 16.0f, 34.0f }, juce::Colour (0xff1b1b1b), 0.3f);
            fillCylinder (g, { -10.5f, 40.0f, 21.0f, 50.0f }, chromeTone, 0.4f);
            g.setColour (juce::Colour (0xff101010));
            g.fillRoundedRectangle (-8.5f, 38.0f, 17.0f, 5.0f, 2.0f);
            for (float x : { -4.0f, 0.0f, 4.0f })
                g.fillEllipse (x - 1.2f, 36.0f, 2.4f, 2.4f);
        }
        else if (style == "ribbon")
        {
            // A round body and a flattened head with slotted sides.
            fillCylinder (g, { -11.0f, 44.0f, 22.0f, 76.0f }, finish, 0.5f);
            g.setColour (juce::Colour (0x50000000));
            g.fillRect (-11.0f, 56.0f, 22.0f, 1.2f);
            juce::Path head;
            head.addRoundedRectangle (-15.0f, 0.0f, 30.0f, 48.0f, 8.0f);
            fillCylinder (g, head.getBounds(), juce::Colour (0xff505459), 0.5f);
            juce::Path slots;
            for (float y = 6.0f; y < 44.0f; y += 3.0f)
                slots.addRoundedRectangle (-11.0f, y, 22.0f, 1.4f, 0.7f);
            g.setColour (juce::Colour (0xff0e0f10));
            g.fillPath (slots);
            g.setColour (chromeTone);
            g.drawRoundedRectangle (-15.0f, 0.0f, 30.0f, 48.0f, 8.0f, 1.6f);
            // The collar comes last because it covers the seam where the head, ending at 48, meets
            // the body.
            fillCylinder (g, { -12.0f, 47.0f, 24.0f, 5.0f }, chromeTone, 0.5f);
        }
        else if (style == "widedynamic")
        {
            // A broad body whose front is a slotted grille.
            juce::Path body;
            body.addRoundedRectangle (-17.0f, 0.0f, 34.0f, 96.0f, 9.0f);
            fillCylinder (g, body.getBounds(), finish, 0.35f);
            g.setColour (juce::Colour (0xff090909));
            for (float y = 8.0f; y < 50.0f; y += 3.4f)
                g.fillRoundedRectangle (-12.0f, y, 24.0f, 1.8f, 0.9f);
            fillCylinder (g, { -17.5f, 56.0f, 35.0f, 6.0f }, juce::Colour (0xff8d8a80), 0.3f);
            fillCylinder (g, { -8.0f, 96.0f, 16.0f, 24.0f }, juce::Colour (0xff17181a), 0.3f);
            fillCylinder (g, { -8.5f, 112.0f, 17.0f, 8.0f }, chromeTone, 0.5f);
        }
        else
        {
            // A slim handheld dynamic: tapering mesh head, long body.
            fillCylinder (g, { -9.0f, 40.0f, 18.0f, 80.0f }, finish, 0.45f);
            juce::Path head;
            head.startNewSubPath (-8.5f, 42.0f);
            head.lineTo (-12.5f, 10.0f);
            head.quadraticTo (-12.5f, 0.0f, 0.0f, 0.0f);
            head.quadraticTo (12.5f, 0.0f, 12.5f, 10.0f);
            head.lineTo (8.5f, 42.0f);
            head.closeSubPath();
            fillCylinder (g, head.getBounds(), juce::Colour (0xff7c8086), 0.5f);
            meshPattern (g, head, 1.8f, juce::Colour (0xff202226));
            // This ring hides the joint between the head's lower edge at 42 and the body starting
            // at 40, so it has to follow both.
            fillCylinder (g, { -9.5f, 40.0f, 19.0f, 5.0f }, chromeTone, 0.5f);
            fillCylinder (g, { -9.5f, 114.0f, 19.0f, 6.0f }, chromeTone, 0.5f);
        }
        // The label is drawn after the body and under the same transform, so it lies along the
        // turned microphone.
        if (sw.isNotEmpty())
        {
            g.setColour (juce::Colour (0xffe8e4da));
            g.setFont (font (typefaces().bold, 6.5f));
            g.drawText (sw, juce::Rectangle<float> (-6.0f, 70.0f, 12.0f, 8.0f), juce::Justification::centred, false);
        }
    }
    Canvas canvas (image, scale);
    // A soft shadow of the whole drawing under it.
    auto shadow = drawing.createCopy();
    {
        juce::Image::BitmapData data (shadow, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < shadow.getHeight(); ++y)
            for (int x = 0; x < shadow.getWidth(); ++x)
            {
                // The cast relies on the layer having 32-bit ARGB pixels. These are premultiplied,
                // and black with zero colour channels is valid at any alpha. Full alpha 255
                // becomes 140.
                auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
                const auto a = (juce::uint8) (p->getAlpha() * 0.55f);
                p->setARGB (a, 0, 0, 0);
            }
    }
    blur (shadow, 5.0f * scale);
    // The layers are already in pixels, so the 1 / scale cancels the canvas scale. The offset is
    // applied after the turn, so the shadow falls down and to the right of the picture, not along
    // the microphone.
    canvas.g.drawImageTransformed (shadow, juce::AffineTransform::scale (1.0f / scale).translated (2.5f, 4.0f));
    canvas.g.drawImageTransformed (drawing, juce::AffineTransform::scale (1.0f / scale));
    return image;
}
} // namespace

// An exception from a bad cabinet file stops the run, and entries added before it stay in the
// catalogue.
void makePictures (Catalogue& catalogue, const juce::File& irgenFolder, const juce::File& artworkFile)
{
    std::unique_ptr<juce::XmlElement> artwork;
    // A default File means no artwork was asked for, and everything gets default looks. A file
    // that was named but cannot be parsed is an error.
    if (artworkFile != juce::File())
    {
        artwork = juce::XmlDocument::parse (artworkFile);
        if (artwork == nullptr || ! artwork->hasTagName ("artwork"))
            throw Failure ("not an artwork file: " + artworkFile.getFullPathName().toStdString());
    }
    // The order in which a directory lists its files is not guaranteed, so sorting keeps the
    // processing order repeatable.
    auto sorted = [] (juce::Array<juce::File> files) {
        files.sort();
        return files;
    };
    for (const auto& file : sorted (irgenFolder.getChildFile ("cabs").findChildFiles (juce::File::findFiles, false, "*.xml")))
    {
        const auto look = cabinetLook (file, artwork.get());
        Picture p;
        p.name = "cab.png";
        // Only the first image slot is filled; these pictures go into singles, which have one
        // size.
        p.images[0] = cabinetPicture (look);
        catalogue.folders["composite ir/cabs/" + look.name].singles.push_back (p);
    }
    for (const auto& file : sorted (irgenFolder.getChildFile ("mikes").findChildFiles (juce::File::findFiles, false, "*.xml")))
    {
        const auto name = file.getFileNameWithoutExtension();
        Picture p;
        p.name = "mike.png";
        // The microphone's own XML is not opened here: its file name alone selects the artwork
        // entry and the output folder.
        p.images[0] = microphonePicture (findArtwork (artwork.get(), "microphone", name));
        catalogue.folders["composite ir/mikes/" + name].singles.push_back (p);
    }
}
} // namespace artgen
