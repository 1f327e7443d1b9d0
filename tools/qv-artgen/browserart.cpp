/*
 * Builds the browser's images and panel descriptions in memory and appends them to the two folders
 * it is given; it writes no file itself. The table of buttons drives the filmstrips: each row is
 * drawn as three frames at both scales, with glyph functions that work in unscaled 22 x 22
 * coordinates. The descriptions are XML text assembled by a small chained builder, and they find a
 * filmstrip by the base name that the strip itself was given, so both sides go through one naming
 * function. Positions and name widths come from one set of column constants, which ties the
 * artwork, the labels and the click areas together.
 */
#include "tools/qv-artgen/browserart.h"

#include <functional>

namespace artgen
{
namespace
{
// The browser's own palette: the strips are filled by their code in these
// two colours, so the art is drawn to sit on them.
const juce::Colour accent (0xff08d8b0);
// The ink of a button at rest; the hover frame changes to the row's own hover ink and the last
// frame to the accent.
const juce::Colour iconGrey (0xff808080);
const juce::Colour iconLight (0xffb7b7b7);
// Used as the hover ink of the delete button alone, so the warning shows only once the mouse is
// over it.
const juce::Colour danger (0xffe8665e);
const juce::Colour bankFill (0xff13131c);
const juce::Colour textColour (0xffb7b7b7);

// Strip buttons ---------------------------------------------------------------------------------
//
// Every button of a strip is a square of this side, vertically centred.
constexpr float buttonSide = 22.0f;
// With a strip 30 high this gives (30 - 22) / 2 = 4, so a button covers y 4 to 26.
constexpr int buttonY = (browserStripHeight - (int) buttonSide) / 2;

// Right-hand columns of the strips' buttons (left edges), from the right:
// the dangerous button furthest from the name.
constexpr int deleteX = 572, exportX = 548, importX = 524, infoX = 500;
// The fold arrow at the left; the name starts after the strip's current
// mark (the bank's dot at 33..40, the preset's tick at 30..40).
constexpr int foldX = 7, nameX = 48;
// The strip is 618 wide and its last 22 pixels must stay free, which leaves 596, the same as 640 -
// 44. The delete button ends at 572 + 22 = 594, so the columns can move right by 2 pixels before
// the build stops here.
static_assert (deleteX + (int) buttonSide <= browserPanelWidth - 44, "the buttons fit the strip from scale 0.5 up");

// Rounded joints and ends keep the thin open lines of the glyphs from ending in hard square edges.
juce::PathStrokeType strokeOf (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// The glyphs, in the button's 22 x 22 box.
using Glyph = std::function<void (juce::Graphics&, juce::Colour)>;

// Each inner list is one open polyline in the 22 x 22 box. All of them are collected as separate
// sub-paths of one path and stroked together, so a glyph of several parts needs one call for each
// line width.
void strokeLines (juce::Graphics& g, juce::Colour ink, std::initializer_list<std::initializer_list<juce::Point<float>>> lines,
                  float width = 1.6f)
{
    juce::Path p;
    for (const auto& line : lines)
    {
        // Reset for every polyline: the first point has to open a new sub-path, otherwise a line
        // would be drawn from the end of the previous one.
        bool first = true;
        for (auto point : line)
        {
            if (first)
                p.startNewSubPath (point);
            else
                p.lineTo (point);
            first = false;
        }
    }
    g.setColour (ink);
    g.strokePath (p, strokeOf (width));
}

// A filled triangle with softened corners.
void fillTriangle (juce::Graphics& g, juce::Colour ink, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path p;
    p.addTriangle (a, b, c);
    g.setColour (ink);
    g.fillPath (p);
    // The outline, centred on the edge, adds 0.7 on every side and rounds the corners. A glyph's
    // points must therefore stay at least that far inside the box, or the frame cuts them off.
    g.strokePath (p, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void foldClosed (juce::Graphics& g, juce::Colour ink)
{
    fillTriangle (g, ink, { 8.5f, 6.5f }, { 15.0f, 11.0f }, { 8.5f, 15.5f });
}

void foldOpen (juce::Graphics& g, juce::Colour ink)
{
    fillTriangle (g, ink, { 6.5f, 8.5f }, { 15.5f, 8.5f }, { 11.0f, 15.0f });
}

void infoOutline (juce::Graphics& g, juce::Colour ink)
{
    // The dot and the ring use the colour set here; the stem below sets it again for itself.
    g.setColour (ink);
    g.drawEllipse (3.5f, 3.5f, 15.0f, 15.0f, 1.4f);
    g.fillEllipse (9.95f, 6.2f, 2.1f, 2.1f);
    strokeLines (g, ink, { { { 11.0f, 10.2f }, { 11.0f, 15.2f } } }, 1.8f);
}

void infoFilled (juce::Graphics& g, juce::Colour ink)
{
    g.setColour (ink);
    g.fillEllipse (2.8f, 2.8f, 16.4f, 16.4f);
    // The letter is painted over the disc in the bank's fill colour, not cut out of it. It ignores
    // the ink, so it looks like a hole only on a background of that same colour.
    g.setColour (bankFill);
    g.fillEllipse (9.95f, 6.2f, 2.1f, 2.1f);
    strokeLines (g, bankFill, { { { 11.0f, 10.2f }, { 11.0f, 15.2f } } }, 1.8f);
}

void trash (juce::Graphics& g, juce::Colour ink)
{
    // In order: the lid, its handle, the tapering can and the two ribs, which lean inwards with
    // the sides.
    strokeLines (g, ink,
                 { { { 5.0f, 6.8f }, { 17.0f, 6.8f } },
                   { { 9.0f, 6.8f }, { 9.0f, 4.8f }, { 13.0f, 4.8f }, { 13.0f, 6.8f } },
                   { { 6.8f, 6.8f }, { 7.6f, 17.2f }, { 14.4f, 17.2f }, { 15.2f, 6.8f } },
                   { { 9.7f, 9.8f }, { 9.9f, 14.4f } },
                   { { 12.3f, 9.8f }, { 12.1f, 14.4f } } },
                 1.5f);
}

// An open tray with an arrow leaving it (up) or entering it (down).
void trayArrow (juce::Graphics& g, juce::Colour ink, bool intoTray)
{
    // The tray is the same in both directions; only the arrow differs. The entering arrow ends at
    // y 13.4, which leaves a gap above the tray's floor at 17.
    strokeLines (g, ink, { { { 4.5f, 12.5f }, { 4.5f, 17.0f }, { 17.5f, 17.0f }, { 17.5f, 12.5f } } });
    if (intoTray)
        strokeLines (g, ink, { { { 11.0f, 3.8f }, { 11.0f, 13.2f } }, { { 7.2f, 9.6f }, { 11.0f, 13.4f }, { 14.8f, 9.6f } } });
    else
        strokeLines (g, ink, { { { 11.0f, 13.2f }, { 11.0f, 3.8f } }, { { 7.2f, 7.6f }, { 11.0f, 3.8f }, { 14.8f, 7.6f } } });
}

void exportGlyph (juce::Graphics& g, juce::Colour ink) { trayArrow (g, ink, false); }
void importGlyph (juce::Graphics& g, juce::Colour ink) { trayArrow (g, ink, true); }

void loadGlyph (juce::Graphics& g, juce::Colour ink)
{
    fillTriangle (g, ink, { 8.0f, 5.8f }, { 16.2f, 11.0f }, { 8.0f, 16.2f });
}

// A loudspeaker with two waves: listen to a profile's example.
void auditionGlyph (juce::Graphics& g, juce::Colour ink)
{
    juce::Path cone;
    cone.startNewSubPath (4.0f, 8.8f);
    cone.lineTo (7.0f, 8.8f);
    cone.lineTo (11.0f, 5.2f);
    cone.lineTo (11.0f, 16.8f);
    cone.lineTo (7.0f, 13.2f);
    cone.lineTo (4.0f, 13.2f);
    cone.closeSubPath();
    g.setColour (ink);
    g.fillPath (cone);
    // The thin stroke in the same ink rounds the corners of the filled cone, as it does for the
    // triangles.
    g.strokePath (cone, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    juce::Path waves;
    // JUCE measures these angles clockwise from 12 o'clock in radians. From 0.75 to 2.4 is about
    // 43 to 138 degrees, so the arc is centred on 3 o'clock and opens to the right of the cone.
    // The last argument starts a new sub-path, which keeps the two waves from being joined by a
    // line.
    waves.addCentredArc (11.0f, 11.0f, 3.6f, 3.6f, 0.0f, 0.75f, 2.4f, true);
    waves.addCentredArc (11.0f, 11.0f, 6.6f, 6.6f, 0.0f, 0.7f, 2.45f, true);
    g.strokePath (waves, strokeOf (1.5f));
}

// Selects only the backdrop of a frame. Hover gets a faint white one and down a faint accent one,
// while normal and on leave the glyph bare; the glyph and its ink are chosen by the caller.
enum class Look
{
    normal,
    hover,
    down, // a momentary button while pressed
    on    // a toggle while on
};

// One frame: a soft backdrop shows that the button answers the mouse.
juce::Image buttonFrame (float scale, Look look, const Glyph& glyph, juce::Colour ink)
{
    // Gives 22 x 22 pixels at scale 1 and 44 x 44 at scale 2. The drawing below keeps its unscaled
    // coordinates, because the canvas is given the scale.
    auto image = makeImage ((int) std::lround (buttonSide * scale), (int) std::lround (buttonSide * scale));
    Canvas canvas (image, scale);
    auto& g = canvas.g;
    if (look == Look::hover)
    {
        g.setColour (juce::Colour (0x1cffffff));
        g.fillRoundedRectangle (1.0f, 1.0f, buttonSide - 2.0f, buttonSide - 2.0f, 4.0f);
    }
    else if (look == Look::down)
    {
        g.setColour (accent.withAlpha (0.18f));
        g.fillRoundedRectangle (1.0f, 1.0f, buttonSide - 2.0f, buttonSide - 2.0f, 4.0f);
    }
    // Drawn after the backdrop, so that the tint lies behind the glyph and does not colour it.
    glyph (g, ink);
    return image;
}

// One row of the button table. Both glyphs must be set, since the last frame is always drawn from
// the second one; a momentary button simply repeats its first glyph there.
struct ButtonArt
{
    const char* name; // the filmstrip's base name, as descriptions give it
    bool toggle;
    Glyph off, on;    // on: the glyph of the last frame (a toggle's on state)
    juce::Colour hoverInk;
};

// The descriptions refer to these rows by name as plain strings, so a renamed row still compiles
// but leaves a description pointing at a filmstrip that is not made. Change both together.
const ButtonArt buttons[] = {
    { "fold", true, foldClosed, foldOpen, iconLight },
    { "info", true, infoOutline, infoFilled, iconLight },
    { "delete", false, trash, trash, danger },
    { "export", false, exportGlyph, exportGlyph, iconLight },
    { "import", false, importGlyph, importGlyph, iconLight },
    { "load", false, loadGlyph, loadGlyph, iconLight },
    { "audition", false, auditionGlyph, auditionGlyph, iconLight },
};

// Shared by the filmstrip's entry name and the description's filmstrip_p attribute. For "fold" it
// gives "Browser/browser_fold", and the stored entry is "Browser/browser_fold_E.b.filmstrip".
juce::String stripBase (const char* name)
{
    return juce::String ("Browser/browser_") + name;
}

// Three frames, as the filmstrip button reads them: off, hover, on (a
// toggle's on state, or a momentary button's pressed look).
Strip buttonStrip (const ButtonArt& art)
{
    Strip strip;
    strip.name = stripBase (art.name) + "_E.b.filmstrip";
    for (int s = 0; s < 2; ++s)
    {
        strip.frames[s].push_back (buttonFrame (scales[s], Look::normal, art.off, iconGrey));
        strip.frames[s].push_back (buttonFrame (scales[s], Look::hover, art.off, art.hoverInk));
        // The third frame takes the accent ink for both kinds of button. A toggle shows its state
        // by glyph and ink alone, while a pressed momentary button also gets the tinted backdrop.
        strip.frames[s].push_back (buttonFrame (scales[s], art.toggle ? Look::on : Look::down, art.on, accent));
    }
    return strip;
}

// Descriptions ------------------------------------------------------------------------------------

struct Description
{
    // Holds the document without its closing tag until the builder is finished; every method
    // appends to the end, so call order is element order.
    juce::String text;

    // Opens the root element. The comment goes into an XML comment and so must not contain two
    // hyphens in a row, and rootExtra must begin with its own space, because none is added before
    // it.
    explicit Description (const juce::String& comment, int width, int height, const juce::String& rootExtra = {})
    {
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- " << comment << " -->\n"
             << "<jControlPanel cx=\"" << width << "\" cy=\"" << height << "\"" << rootExtra << ">\n";
    }

    // A name the strip writes into the label ("bankname", "presetname").
    Description& name (const char* map, int width, float size, bool bold)
    {
        // The bold flag decides only whether bUseInfo1 is written; when it is false the attribute
        // is left out. The colour is written with its alpha, as eight hex digits.
        text << "  <jControlTextLabel x=\"" << nameX << "\" y=\"8\" cx=\"" << width << "\" cy=\"16\" MapName=\"" << map
             << "\" fLabelSize=\"" << size << "\" colLabel=\"0x" << textColour.toDisplayString (true) << "\""
             << (bold ? " bUseInfo1=\"1\"" : "") << " bOversample=\"1\"/>\n";
        return *this;
    }

    // A filmstrip button. Momentary buttons send their name with 1 on a
    // click; toggles send 1 or 0. The whole square takes the click.
    Description& button (int x, const char* map, const char* art, bool toggle, const juce::String& tip)
    {
        // Nothing is escaped here: the tip goes into the attribute as given, so a quote, an
        // ampersand or a line break has to arrive already written for XML.
        text << "  <jControlButton x=\"" << x << "\" y=\"" << buttonY << "\" cx=\"" << (int) buttonSide << "\" cy=\""
             << (int) buttonSide << "\" MapName=\"" << map << "\" filmstrip_p=\"" << stripBase (art) << "\" bToggle=\""
             << (toggle ? 1 : 0) << "\" bUseInfo1=\"1\" tipformat=\"" << tip << "\"/>\n";
        return *this;
    }

    // Fixed text, given in cTopLabel, where a name label has a MapName to be filled through. The
    // words are not escaped either.
    Description& label (int x, int y, int width, int height, float size, juce::Colour colour, const juce::String& words)
    {
        text << "  <jControlTextLabel x=\"" << x << "\" y=\"" << y << "\" cx=\"" << width << "\" cy=\"" << height
             << "\" cTopLabel=\"" << words << "\" fLabelSize=\"" << size << "\" colLabel=\"0x"
             << colour.toDisplayString (true) << "\" bOversample=\"1\"/>\n";
        return *this;
    }

    // Returns the finished document by value and leaves the builder's text open, so the result
    // outlives the temporary that a chained call is made on.
    juce::String done() { return text + "</jControlPanel>\n"; }
};

// Name widths: up to the first button, with a gap.
constexpr int wholeNameWidth = deleteX + (int) buttonSide - nameX;
// 524 - 8 - 48 = 468, so a bank's name ends at 516, 8 pixels before the import button. The whole
// width is 546 and runs to 594, where the delete button would end; a preset's is 448 and ends at
// 496, 4 before the information button.
constexpr int bankNameWidth = importX - 8 - nameX;
constexpr int presetNameWidth = infoX - 4 - nameX;

// One tip line per value (the newline written as XML writes it, so that it
// survives reading).
const char* const foldTips = "Show the presets of this bank&#10;Hide the presets of this bank";
// The first line belongs to value 0 and the second to value 1, in the order of the toggle's off
// and on states.
const char* const infoTips = "Show the screenshot and description&#10;Hide the screenshot and description";

// Appends the panel and the six strip variants. Variants of one kind keep the same MapName for the
// same control, and a control that a variant lacks is simply not added.
void addDescriptions (Folder& product)
{
    const int w = browserStripWidth, h = browserStripHeight;
    auto& texts = product.texts;

    texts.push_back ({ "presetmanager_panel.xml",
                       Description ("The preset browser's panel, drawn by tools/qv-artgen. The dialog puts the search "
                                    "field at (5, 5) and the bank list's viewport from y 60 down; the line between them "
                                    "tells how the list is used.",
                                    browserPanelWidth, 600, " col=\"FF1D1E23\"")
                           .label (12, 41, browserPanelWidth - 24, 14, 11.0f, juce::Colour (0xff77797f),
                                   "Double-click a bank to open it and a preset to load it. Hold and drag to move, "
                                   "with Ctrl to copy.")
                           .done() });

    // All strips share one size, 618 x 30, so the variants can stand in the same list without
    // shifting its rows.
    texts.push_back ({ "bankstrip.xml", Description ("A writable bank's strip: fold arrow, name, import, export and delete.", w, h)
                                            .button (foldX, "unfold", "fold", true, foldTips)
                                            .name ("bankname", bankNameWidth, 14.0f, true)
                                            .button (importX, "import_bank", "import", false, "Import a bank from a file")
                                            .button (exportX, "export_bank", "export", false, "Export this bank to a file")
                                            .button (deleteX, "delete", "delete", false, "Delete this bank")
                                            .done() });
    texts.push_back ({ "bankstrip_loadonly.xml",
                       Description ("A factory bank's strip, or any bank's while the browser only loads: fold arrow and name.", w, h)
                           .button (foldX, "unfold", "fold", true, foldTips)
                           .name ("bankname", wholeNameWidth, 14.0f, true)
                           .done() });
    texts.push_back ({ "bankstrip_searchfilter.xml",
                       Description ("A bank's strip over its search results: the name only.", w, h)
                           .name ("bankname", wholeNameWidth, 14.0f, true)
                           .done() });

    // The information toggle sends "unfold", the same name as a bank's fold arrow. A preset has
    // nothing to import, so its load button stands in the import column, where a library profile
    // has its audition button.
    texts.push_back ({ "presetstrip.xml",
                       Description ("A preset of a writable bank: name, information, load, export and delete.", w, h)
                           .name ("presetname", presetNameWidth, 13.0f, false)
                           .button (infoX, "unfold", "info", true, infoTips)
                           .button (importX, "load", "load", false, "Load this preset")
                           .button (exportX, "export_preset", "export", false, "Export this preset to a file")
                           .button (deleteX, "delete", "delete", false, "Delete this preset")
                           .done() });
    texts.push_back ({ "presetstrip_loadonly.xml",
                       Description ("A preset of a factory bank, or any preset while the browser only loads.", w, h)
                           .name ("presetname", presetNameWidth, 13.0f, false)
                           .button (infoX, "unfold", "info", true, infoTips)
                           .button (importX, "load", "load", false, "Load this preset")
                           .done() });
    texts.push_back ({ "presetstrip_salibrary.xml",
                       Description ("A profile of a sample library: name, information and audition.", w, h)
                           .name ("presetname", presetNameWidth, 13.0f, false)
                           .button (infoX, "unfold", "info", true, infoTips)
                           .button (importX, "audition_absolute_path", "audition", false, "Listen to this example")
                           .done() });
}

// Icons and check boxes ---------------------------------------------------------------------------

// Drawn in opaque black only: the browser's buttons recolour black.
juce::String blackIcon (const juce::String& body)
{
    // The group sets stroke, width and caps for everything inside it, so a body holds only path
    // elements, each ending in a newline, in a 24 x 24 box. With fill off, closed paths show as
    // outlines.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">\n"
           "  <g fill=\"none\" stroke=\"#000000\" stroke-width=\"1.8\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n"
           + body + "  </g>\n</svg>\n";
}

// The look-and-feel brightens a highlighted check box by multiplying its
// alphas by 1.5, which wraps any premultiplied byte above 170: the boxes are
// drawn at two thirds of full opacity, so highlighted they are whole.
constexpr float checkBoxSide = 24.0f;

// Ticked and empty boxes share one rectangle, 18 wide with a margin of 3 on each side of the 24,
// so the box does not jump when it is toggled.
juce::Image checkBox (float scale, bool ticked)
{
    auto image = makeImage ((int) std::lround (checkBoxSide * scale), (int) std::lround (checkBoxSide * scale));
    {
        Canvas canvas (image, scale);
        auto& g = canvas.g;
        const juce::Rectangle<float> box (3.0f, 3.0f, 18.0f, 18.0f);
        const juce::Colour green (0xff16c08a);
        if (ticked)
        {
            g.setColour (green);
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (green.brighter (0.3f));
            // Pulled in by half the line width, 0.6 of 1.2, so that the rim stays within the
            // filled box; the empty box does the same with 0.75 of 1.5.
            g.drawRoundedRectangle (box.reduced (0.6f), 3.6f, 1.2f);
            juce::Path tick;
            tick.startNewSubPath (7.4f, 12.4f);
            tick.lineTo (10.6f, 15.6f);
            tick.lineTo (16.8f, 8.6f);
            g.setColour (juce::Colour (0xff0b1d17));
            g.strokePath (tick, strokeOf (2.4f));
        }
        else
        {
            g.setColour (juce::Colour (0xff000000));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (green.withSaturation (0.35f).withBrightness (0.62f));
            g.drawRoundedRectangle (box.reduced (0.75f), 3.4f, 1.5f);
        }
    }
    // Turns an opaque 255 into 170, and 170 x 1.5 is 255 again. It has to follow all the drawing,
    // and the canvas is gone by then: if each colour were drawn at two thirds instead, the tick
    // over the fill would add up to 8/9, about 227, which is above the limit.
    image.multiplyAllAlphas (170.0f / 255.0f);
    return image;
}

// Calls the drawing function once for each scale, so the large image is drawn afresh and not
// enlarged from the small one. The name must carry its extension; the picture stays a PNG because
// jpeg keeps its default.
Picture drawnPicture (const juce::String& name, const std::function<juce::Image (float)>& draw)
{
    Picture p;
    p.name = name;
    for (int s = 0; s < 2; ++s)
        p.images[s] = draw (scales[s]);
    return p;
}
} // namespace

// Only appends, so a second call on the same folders would add every entry twice.
void makeBrowserArt (Folder& product, Folder& shared)
{
    for (const auto& art : buttons)
        product.strips.push_back (buttonStrip (art));
    addDescriptions (product);

    // The icons of the browser's "create", "import" and "save" buttons.
    shared.texts.push_back ({ "SVG/CreateIcon.svg", blackIcon ("    <path d=\"M3 6.5h6.5l2 2.2H21V19.5H3z\"/>\n"
                                                               "    <path d=\"M12 11.2v6M9 14.2h6\"/>\n") });
    shared.texts.push_back ({ "SVG/ImportIcon.svg", blackIcon ("    <path d=\"M12 3.5v11M7.5 10l4.5 4.5 4.5-4.5\"/>\n"
                                                               "    <path d=\"M4 14v5.5h16V14\"/>\n") });
    shared.texts.push_back ({ "SVG/SaveIcon.svg", blackIcon ("    <path d=\"M5 4h11l3 3v13H5z\"/>\n"
                                                             "    <path d=\"M8 4v5h7V4\"/>\n"
                                                             "    <path d=\"M8 20v-6.5h8V20\"/>\n") });

    // The clone manager's row actions: edit, delete and export.
    shared.texts.push_back ({ "SVG/EditIcon.svg", blackIcon ("    <path d=\"M4 20l1-4.5L15.5 5l3.5 3.5L8.5 19z\"/>\n"
                                                             "    <path d=\"M13.5 7l3.5 3.5\"/>\n") });
    shared.texts.push_back ({ "SVG/DeleteIcon.svg", blackIcon ("    <path d=\"M4.5 6.5h15M9.5 6.5V4h5v2.5\"/>\n"
                                                               "    <path d=\"M6.5 6.5l1 13.5h9l1-13.5\"/>\n"
                                                               "    <path d=\"M10 10v6.5M14 10v6.5\"/>\n") });
    shared.texts.push_back ({ "SVG/ExportIcon.svg", blackIcon ("    <path d=\"M12 14.5V3.5M7.5 8L12 3.5 16.5 8\"/>\n"
                                                               "    <path d=\"M4 14v5.5h16V14\"/>\n") });

    shared.pictures.push_back (drawnPicture ("SVG/ToggleButtonGreenOn.png", [] (float s) { return checkBox (s, true); }));
    shared.pictures.push_back (drawnPicture ("SVG/ToggleButtonGreenOff.png", [] (float s) { return checkBox (s, false); }));
}
} // namespace artgen
