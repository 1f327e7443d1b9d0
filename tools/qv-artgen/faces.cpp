/*
 * Draws the front panels of the bundled modules from two inputs: a panel description, which gives
 * the size and the controls, and a style element, which gives the colours, title and legends.
 * readPanel and styleOf turn these into a Panel and a Style; drawFace then picks the pedal,
 * amplifier or rack painter, which lays down per-pixel material first, vector printing second, and
 * screws or jacks last. makeFaces stores its results in the catalogue, drawStyledFace returns a
 * single face, and previewPanels sets the shared controls on the stored faces. The shared controls
 * must therefore be in the catalogue before a panel is read, and the faces before a preview.
 * Descriptions and styles that do not fit together are reported by throwing Failure.
 */
#include "tools/qv-artgen/faces.h"
#include "tools/qv-artgen/controls.h"
#include "tools/qv-artgen/textures.h"

#include <algorithm>
#include <memory>

namespace artgen
{
namespace
{
// What the face needs to know of a panel description -----------------------------

struct Control
{
    // The map and map2 names are what a legend is matched against. The filmstrip name is only a
    // stem: endingOf supplies the rest, and its first letters ("knob", "toggle") decide how the
    // legend is printed.
    juce::String tag, map, map2, filmstrip;
    // In panel units, the same at every image scale. Where the description leaves a size out, or
    // the art dictates it, readPanel fills it in from the art, so this can differ from the cx and
    // cy in the XML.
    juce::Rectangle<float> bounds;
    bool isFloat = false, isInteger = false;
    // An fLog below 0.01, including the default of -1, means a linear control. The defaults 0 and
    // 1 make a control without a declared range behave like one that runs from 0 to 1.
    double fMin = 0, fMax = 1, fLog = -1;
    int iMin = 0, iMax = 1;
    float frameWidth = 0; // of its filmstrip
    // The initial values do not touch the printed face. They only decide which frame, or which
    // slider position, previewPanels shows.
    double fInitial = 0.5;
    int iInitial = 0;
    // Name of the lamp picture of an LED; its pixel size becomes the control's size in readPanel.
    juce::String bg;
    bool coneView = false, cabView = false;

    // Scales and names are laid out from this point, so a change in how readPanel settles the
    // bounds moves the print along with the knob.
    juce::Point<float> centre() const { return bounds.getCentre(); }
    bool is (const char* t) const { return tag.equalsIgnoreCase (t); }

    // The knob position (0..1) that shows a value, as the filmstrip control
    // maps it.
    float positionOf (double value) const
    {
        // An integer range is divided by at least 1, so a control with a single step gives 0
        // instead of dividing by zero. A float range with equal ends gives 0.5, the middle of the
        // travel.
        double n = isInteger ? (value - iMin) / std::max (1, iMax - iMin)
                             : (fMax != fMin ? (value - fMin) / (fMax - fMin) : 0.5);
        // Clamping comes before the curve below, so a value outside the range lands on an end stop
        // and the logarithm gets an argument of at least 1.
        n = juce::jlimit (0.0, 1.0, n);
        // Bends the travel so that the low part of the range gets more of it. With fLog 3 and a
        // value halfway through the range, n is 0.5 and the result is log(1 + 19.09 * 0.5) / 3,
        // about 0.79. The ends stay at 0 and 1. The lower limit on fLog also keeps the division
        // away from zero.
        if (! isInteger && fLog >= 0.01)
            n = std::log (1.0 + (std::exp (fLog) - 1.0) * n) / fLog;
        return (float) n;
    }
};

// One printed inscription from the style file, tied to a control by map and, if given, by map2 and
// tag. Marks are values on the control's own range, while positions holds words separated by "|",
// lowest step first.
struct Legend
{
    juce::String map, map2, tag, text, place, scale, positions;
    juce::StringArray marks;
    // Working state of one pass over the controls, not part of the style. findLegend sets it and
    // printControls and titleBand clear it before they start, which is what lets the same Style be
    // drawn again at the next scale.
    bool used = false;
};

// A panel's look as read from the style file. The unique_ptr makes it movable but not copyable,
// and the painters take it by non-const reference because matching legends changes their used
// flags.
struct Style
{
    juce::String module, view, face;
    std::unique_ptr<juce::XmlElement> xml;
    std::vector<Legend> legends;

    juce::String text (const char* name, const char* fallback = "") const { return xml->getStringAttribute (name, fallback); }
    // The attribute is read as hexadecimal ARGB, so it needs all eight digits. "ff2f8a3c" is
    // opaque green, whereas "2f8a3c" would have an alpha of zero and draw nothing.
    juce::Colour colour (const char* name, juce::uint32 fallback) const
    {
        return xml->hasAttribute (name) ? juce::Colour::fromString (xml->getStringAttribute (name)) : juce::Colour (fallback);
    }
};

// Size and controls in units of scale 1; the painters and their Canvas apply the image scale. The
// background is also the file name under which makeFaces stores the finished face.
struct Panel
{
    juce::String background;
    float width = 0, height = 0;
    std::vector<Control> controls;
};

// Completes a filmstrip stem to the name the shared art is stored under. Any tag other than the
// button and the two sliders gets the ending of the rotary strips. readPanel and previewPanels
// both build the name this way, so a strip found by one is found by the other.
juce::String endingOf (const Control& c)
{
    if (c.is ("jControlButton"))
        return "_E.b.filmstrip";
    if (c.is ("jControlHSlider"))
        return "_E.h.filmstrip";
    if (c.is ("jControlVSlider"))
        return "_E.v.filmstrip";
    return "_E.r.filmstrip";
}

// Reads the description and settles the final size of each control against the shared art. Missing
// art is an error here, so the later drawing code can rely on a strip or lamp that exists.
Panel readPanel (const juce::File& file, const Catalogue& catalogue)
{
    // Throws in every case, which is why the code after a failed null check may use the pointer
    // without a further test.
    auto fail = [&] (const juce::String& why) { throw Failure ((file.getFullPathName() + ": " + why).toStdString()); };
    auto xml = juce::XmlDocument::parse (file);
    if (xml == nullptr || ! xml->hasTagName ("jControlPanel"))
        fail ("not a panel description");
    Panel panel;
    panel.width = (float) xml->getIntAttribute ("cx");
    panel.height = (float) xml->getIntAttribute ("cy");
    panel.background = xml->getStringAttribute ("background");
    if (panel.width < 1 || panel.height < 1 || panel.background.isEmpty())
        fail ("the panel needs cx, cy and background");
    // at() throws if the shared folder has not been built yet; operator[] would not be possible on
    // the const catalogue.
    const auto& shared = catalogue.folders.at ("gui/shared");
    for (auto* e : xml->getChildIterator())
    {
        Control c;
        c.tag = e->getTagName();
        c.map = e->getStringAttribute ("MapName");
        c.map2 = e->getStringAttribute ("MapName2nd");
        c.filmstrip = e->getStringAttribute ("filmstrip_p");
        // The presence of the attribute decides the kind of control, not its value. A control with
        // both fMin and iMin is treated as an integer one, since positionOf asks for isInteger
        // first.
        c.isFloat = e->hasAttribute ("fMin");
        c.isInteger = e->hasAttribute ("iMin");
        c.fMin = e->getDoubleAttribute ("fMin", 0.0);
        c.fMax = e->getDoubleAttribute ("fMax", 1.0);
        c.fLog = e->getDoubleAttribute ("fLog", -1.0);
        c.iMin = e->getIntAttribute ("iMin", 0);
        c.iMax = e->getIntAttribute ("iMax", 1);
        c.fInitial = e->getDoubleAttribute ("fInitialValue", 0.5);
        c.iInitial = e->getIntAttribute ("iInitialValue", 0);
        c.bg = e->getStringAttribute ("bg");
        c.coneView = e->getBoolAttribute ("bUseInfo2");
        c.cabView = e->getBoolAttribute ("bUseInfo1");
        float x = (float) e->getIntAttribute ("x"), y = (float) e->getIntAttribute ("y");
        float w = (float) e->getIntAttribute ("cx"), h = (float) e->getIntAttribute ("cy");
        if (c.filmstrip.isNotEmpty())
        {
            const auto* strip = shared.findStrip (c.filmstrip + endingOf (c));
            if (strip == nullptr)
                fail ("no art " + c.filmstrip + endingOf (c));
            c.frameWidth = (float) strip->width();
            // A vertical slider takes its width from the art whatever cx says, and a horizontal
            // one its height, because that dimension belongs to the thumb. The other dimension is
            // the length of travel and stays as described. Other controls use the art only where
            // the size is zero or missing.
            if (w <= 0 || c.is ("jControlVSlider"))
                w = (float) strip->width();
            if (h <= 0 || c.is ("jControlHSlider"))
                h = (float) strip->height();
        }
        else if (c.is ("jControlLED"))
        {
            const auto name = e->getStringAttribute ("bg");
            const Picture* lamp = nullptr;
            for (const auto& p : shared.pictures)
                if (p.name.equalsIgnoreCase (name))
                    lamp = &p;
            if (lamp == nullptr)
                fail ("no LED art " + name);
            // A lamp takes its size from the first image, which serves as the size in panel units.
            // The cx and cy of the description are ignored for LEDs. If several pictures match the
            // name without regard to case, the last one is used.
            w = (float) lamp->images[0].getWidth();
            h = (float) lamp->images[0].getHeight();
        }
        c.bounds = { x, y, w, h };
        panel.controls.push_back (c);
    }
    return panel;
}

// Works from a single element, so makeFaces and drawStyledFace share one reading of the
// attributes. An absent place means "below" and an absent scale means "none".
Style styleOf (const juce::XmlElement& e)
{
    Style s;
    s.module = e.getStringAttribute ("module");
    s.view = e.getStringAttribute ("view");
    s.face = e.getStringAttribute ("face");
    for (auto* l : e.getChildWithTagNameIterator ("legend"))
    {
        Legend legend;
        legend.map = l->getStringAttribute ("map");
        legend.map2 = l->getStringAttribute ("map2");
        legend.tag = l->getStringAttribute ("tag");
        legend.text = l->getStringAttribute ("text");
        legend.place = l->getStringAttribute ("place", "below");
        legend.scale = l->getStringAttribute ("scale", "none");
        legend.positions = l->getStringAttribute ("positions");
        // Blanks and empty entries are dropped, so "0, 5,,10" gives three marks. Positions are
        // kept unsplit, because there an empty word still counts as a step.
        legend.marks.addTokens (l->getStringAttribute ("marks"), ",", "");
        legend.marks.trim();
        legend.marks.removeEmptyStrings();
        s.legends.push_back (legend);
    }
    // A deep copy: the parsed document the element came from is destroyed at the end of
    // readStyles, while the style lives on until the faces are drawn.
    s.xml = std::make_unique<juce::XmlElement> (e);
    return s;
}

// Appends to the list it is given. Because the same list is passed for one file after another, a
// module and view described twice is caught across files as well as within one.
void readStyles (const juce::File& file, std::vector<Style>& styles)
{
    auto xml = juce::XmlDocument::parse (file);
    if (xml == nullptr || ! xml->hasTagName ("panels"))
        throw Failure ("not a panels file: " + file.getFullPathName().toStdString());
    for (auto* e : xml->getChildWithTagNameIterator ("panel"))
    {
        auto s = styleOf (*e);
        for (const auto& other : styles)
            if (other.module == s.module && other.view == s.view)
                throw Failure ((s.module + " " + s.view + ": two faces in " + file.getFullPathName()
                                + " and the panels files before it").toStdString());
        styles.push_back (std::move (s));
    }
}

// Printing ---------------------------------------------------------------------------------

struct Printer
{
    juce::Graphics& g;
    juce::Colour ink;

    void text (const juce::String& t, juce::Point<float> centre, float height, const juce::Typeface::Ptr& face,
               float tracking = 0.06f, juce::Justification just = juce::Justification::centred)
    {
        const auto f = font (face, height, tracking);
        // The four extra units keep rounding from cutting off the last letter, since the text is
        // drawn without an ellipsis and must fit its box.
        const float w = f.getStringWidthFloat (t) + 4.0f;
        juce::Rectangle<float> box (centre.x - w * 0.5f, centre.y - height, w, height * 2.0f);
        // Turns the anchor from the middle of the text into its right or left end. For a text 30
        // wide at x 100 the box is 34 wide and runs from 83 to 117 centred, 66 to 100 for right,
        // and 100 to 134 for left. Combined flags such as centredLeft also pass these tests.
        if (just.testFlags (juce::Justification::right))
            box.setX (centre.x - w);
        else if (just.testFlags (juce::Justification::left))
            box.setX (centre.x);
        g.setColour (ink);
        g.setFont (f);
        g.drawText (t, box, just, false);
    }
};

// Radius taken as the edge of the knob, slightly inside half its frame. A frame 60 wide gives 27,
// and the scale is measured outwards from there.
float knobReach (const Control& c) { return c.bounds.getWidth() * 0.45f; }

// A knob's scale: ticks (and numbers or values) round it, on the angles its
// pointer takes.
void printKnobScale (Printer& p, const Control& c, const Legend& legend, float& labelReach)
{
    const auto centre = c.centre();
    // For a frame 60 wide the ticks run from 29.5 to 33.5 and their labels are set at 39.5.
    const float r0 = knobReach (c) + 2.5f, r1 = r0 + 4.0f;
    std::vector<std::pair<float, juce::String>> marks;
    // The scale is tested before the position words, so the words appear only if scale is none of
    // "numbers", "ticks" and "marks". Plain ticks carry an empty label and differ from numbers
    // only in that.
    if (legend.scale == "numbers" || legend.scale == "ticks")
        for (int i = 0; i <= 10; ++i)
            marks.push_back ({ (float) i / 10.0f, legend.scale == "numbers" ? juce::String (i) : juce::String() });
    else if (legend.scale == "marks")
        for (const auto& m : legend.marks)
            marks.push_back ({ c.positionOf (m.getDoubleValue()), m });
    else if (legend.positions.isNotEmpty())
    {
        // A stepped knob: the word of each detent where the pointer stops.
        juce::StringArray words;
        words.addTokens (legend.positions, "|", "");
        // Words are assigned to steps by index, so a wrong count would shift them all. A knob from
        // 0 to 2 needs exactly three words, which land at positions 0, 0.5 and 1.
        if (! c.isInteger || words.size() != c.iMax - c.iMin + 1)
            throw Failure ((legend.map + ": one position word per step of the knob").toStdString());
        for (int i = 0; i < words.size(); ++i)
            marks.push_back ({ c.positionOf (c.iMin + i), words[i] });
    }
    labelReach = knobReach (c) + 3.0f;
    if (marks.empty())
        return;
    labelReach = r1 + 1.0f;
    p.g.setColour (p.ink);
    for (const auto& [position, label] : marks)
    {
        const float a = knobAngle (position);
        // The angle is counted clockwise from straight up, because y grows downwards in the image:
        // an angle of 0 gives (0, -1), a quarter turn gives (1, 0).
        const juce::Point<float> dir (std::sin (a), -std::cos (a));
        // A step whose word is empty still gets a tick, but a shorter one.
        const bool major = label.isNotEmpty() || legend.scale == "ticks";
        p.g.drawLine ({ centre + dir * r0, centre + dir * (major ? r1 : r1 - 1.5f) }, 1.1f);
        if (label.isNotEmpty())
        {
            const float fontHeight = c.bounds.getWidth() > 60 ? 8.0f : 7.0f;
            const float rl = r1 + 6.0f;
            p.text (label, centre + dir * rl + juce::Point<float> (0.0f, fontHeight * 0.5f), fontHeight, typefaces().semibold, 0.0f);
            // Once any label is printed the reach grows from r1 + 1 to r1 + 10, which pushes the
            // knob's name out beyond the ring of words.
            labelReach = std::max (labelReach, r1 + 10.0f);
        }
    }
}

void printKnob (Printer& p, const Control& c, const Legend& legend)
{
    // Filled in by printKnobScale, which must run before the name is placed. With a frame 50 wide
    // and no scale it becomes 25.5 and the name sits 37 below the centre; with numbers it becomes
    // 39 and the name moves to 50.5.
    float reach = 0.0f;
    printKnobScale (p, c, legend, reach);
    if (legend.text.isEmpty())
        return;
    const auto centre = c.centre();
    const float size = c.bounds.getWidth() > 60 ? 10.5f : 9.5f;
    const auto face = typefaces().bold;
    // Any place other than "above", "right" and "left" prints below, including a misspelt one.
    if (legend.place == "above")
        p.text (legend.text, { centre.x, centre.y - reach - 3.0f }, size, face, 0.12f);
    else if (legend.place == "right")
        p.text (legend.text, { centre.x + reach + 4.0f, centre.y + size * 0.35f }, size, face, 0.12f, juce::Justification::left);
    else if (legend.place == "left")
        p.text (legend.text, { centre.x - reach - 4.0f, centre.y + size * 0.35f }, size, face, 0.12f, juce::Justification::right);
    else
        p.text (legend.text, { centre.x, centre.y + reach + size + 2.0f }, size, face, 0.12f);
}

// A lever switch: its name and the words at its positions.
void printToggle (Printer& p, const Control& c, const Legend& legend)
{
    const auto centre = c.centre();
    juce::StringArray words;
    words.addTokens (legend.positions, "|", "");
    // The lever's end is taken as 18 units from the centre whatever the size of the frame, so the
    // words and the name stand at fixed distances. The lower word is at 25 and a name below at 37,
    // which leaves the word its own line.
    const float tip = 18.0f, size = 9.0f;
    auto face = typefaces().bold;
    // The highest value is the lever up.
    if (words.size() >= 2)
    {
        p.text (words[words.size() - 1], { centre.x, centre.y - tip - 1.0f }, 7.5f, typefaces().semibold, 0.08f);
        p.text (words[0], { centre.x, centre.y + tip + 7.0f }, 7.5f, typefaces().semibold, 0.08f);
    }
    // The middle position has no end of the lever to stand at: its word goes
    // to the right, level with the lever's pivot (the generator leaves it the room).
    if (words.size() == 3)
        p.text (words[1], { c.bounds.getRight() + 1.0f, centre.y }, 7.5f, typefaces().semibold, 0.08f,
                juce::Justification::centredLeft);
    if (legend.text.isEmpty())
        return;
    if (legend.place == "above")
        p.text (legend.text, { centre.x, centre.y - tip - 12.0f }, size, face, 0.12f);
    else
        p.text (legend.text, { centre.x, centre.y + tip + 19.0f }, size, face, 0.12f);
}

// A fader's slot, its scale and its name.
void printFader (juce::Graphics& g, Printer& p, const Control& c, const Legend* legend, float thumb)
{
    const auto b = c.bounds;
    const auto track = juce::Rectangle<float> (b.getX() + thumb * 0.5f - 4.0f, b.getCentreY() - 7.0f,
                                               b.getWidth() - thumb + 8.0f, 14.0f);
    drawFaderTrack (g, track, true);
    // The slot is drawn even without a legend, since the face has to show where the thumb runs;
    // only the scale and name are optional.
    if (legend == nullptr)
        return;
    const float travel = b.getWidth() - thumb;
    g.setColour (p.ink);
    for (const auto& m : legend->marks)
    {
        // Uses the same travel as the thumb in previewPanels. In the example of 200 and 20, a mark
        // at position 0.5 falls at 10 + 90 = 100, under the centre of the thumb.
        const float x = b.getX() + thumb * 0.5f + travel * c.positionOf (m.getDoubleValue());
        g.drawLine (x, b.getBottom() + 1.0f, x, b.getBottom() + 4.0f, 1.0f);
        p.text (m, { x, b.getBottom() + 9.5f }, 6.5f, typefaces().semibold, 0.0f);
    }
    if (legend->text.isNotEmpty())
        p.text (legend->text, { b.getX() - 6.0f, b.getCentreY() + 3.5f }, 9.0f, typefaces().bold, 0.12f,
                juce::Justification::right);
}

// A recessed window for pictures and displays.
void drawWindow (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour glass, float corner)
{
    // The layers go from back to front: a light rim shifted down, a black frame, the glass, the
    // shadow of the upper edge, and a faint sheen. The corner radius grows by the same amount as
    // the rectangle, so the outlines stay parallel round the corners.
    g.setColour (juce::Colour (0x40ffffff));
    g.fillRoundedRectangle (r.expanded (1.2f).translated (0.0f, 0.8f), corner + 1.2f);
    g.setColour (juce::Colour (0xff050505));
    g.fillRoundedRectangle (r.expanded (1.0f), corner + 1.0f);
    g.setColour (glass);
    g.fillRoundedRectangle (r, corner);
    juce::ColourGradient shade (juce::Colour (0xa0000000), r.getX(), r.getY(), juce::Colour (0x00000000), r.getX(),
                                r.getY() + std::min (14.0f, r.getHeight() * 0.4f), false);
    g.setGradientFill (shade);
    g.fillRoundedRectangle (r, corner);
    juce::ColourGradient sheen (juce::Colour (0x16ffffff), r.getX(), r.getY(), juce::Colour (0x00ffffff),
                                r.getRight(), r.getBottom(), false);
    g.setGradientFill (sheen);
    g.fillRoundedRectangle (r.reduced (1.0f), corner);
}

// Returns the first legend not yet taken that fits the control, or null. Two controls with the
// same map therefore take their legends in the order written. If a lamp and a knob share a map, a
// legend without a tag goes to whichever comes first in the panel. The pointer refers into the
// vector, which must not be resized while it is in use.
const Legend* findLegend (std::vector<Legend>& legends, const Control& c)
{
    for (auto& l : legends)
        if (! l.used && l.map.equalsIgnoreCase (c.map) && (l.tag.isEmpty() || c.is (l.tag.toRawUTF8()))
            && (l.map2.isEmpty() || l.map2.equalsIgnoreCase (c.map2)))
        {
            l.used = true;
            return &l;
        }
    return nullptr;
}

// Prints every control's legend and scale and draws its recess.
void printControls (juce::Graphics& g, const Panel& panel, Style& style, juce::Colour ink)
{
    Printer p { g, ink };
    // Flags may still be set from an earlier pass, such as titleBand at the previous scale.
    // Without this reset the legends would count as taken and the check at the end would miss
    // them.
    for (auto& l : style.legends)
        l.used = false;
    for (const auto& c : panel.controls)
    {
        const auto* legend = findLegend (style.legends, c);
        if (c.is ("jControlCab") || c.is ("jControlMikes"))
            drawWindow (g, c.bounds.expanded (3.0f), juce::Colour (0xff15171a), 4.0f);
        // Handled before the null check below, because a fader's slot is needed even when it has
        // no legend.
        if (c.is ("jControlHSlider"))
        {
            printFader (g, p, c, legend, c.frameWidth);
            continue;
        }
        if (legend == nullptr)
            continue;
        if (c.is ("jControlFilmstrip") && c.filmstrip.startsWith ("knob"))
            printKnob (p, c, *legend);
        else if (c.is ("jControlFilmstrip") && c.filmstrip.startsWith ("toggle"))
            printToggle (p, c, *legend);
        else if (legend->text.isNotEmpty())
        {
            const auto b = c.bounds;
            const bool above = legend->place == "above";
            p.text (legend->text, { b.getCentreX(), above ? b.getY() - 9.0f : b.getBottom() + 13.0f }, 9.0f,
                    typefaces().bold, 0.12f);
        }
    }
    // A legend left over means that its map, map2 or tag names no control, or that there are more
    // legends than controls. Failing here keeps a misspelt name from silently losing its print.
    for (const auto& l : style.legends)
        if (! l.used)
            throw Failure ((style.module + " " + style.view + ": no control for the legend of " + l.map).toStdString());
}

// The free vertical band for a pedal's title: the largest gap between the
// controls (with room for their legends).
juce::Range<float> titleBand (const Panel& panel, Style& style)
{
    std::vector<juce::Range<float>> taken;
    // printControls has just used up the legends, so they are released again. Walking the controls
    // in the same order gives each control the same legend as when it was printed.
    for (auto& l : style.legends)
        l.used = false;
    for (const auto& c : panel.controls)
    {
        const auto* legend = findLegend (style.legends, c);
        const bool above = legend != nullptr && legend->place == "above";
        const bool below = legend != nullptr && legend->place == "below";
        // A stepped knob's words stand round it, its name beyond them.
        const float words = legend != nullptr && legend->positions.isNotEmpty() && c.filmstrip.startsWith ("knob") ? 10.0f : 0.0f;
        // Blocks a strip across the whole width of the panel, however narrow the control is. A
        // side with a name on it needs 22 units, any other 8, plus 10 for the words round a
        // stepped knob.
        taken.push_back ({ c.bounds.getY() - (above ? 22.0f : 8.0f) - words,
                           c.bounds.getBottom() + (below ? 22.0f : 8.0f) + words });
    }
    std::sort (taken.begin(), taken.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });
    juce::Range<float> best;
    // Sweeps down from a margin of 20, remembering the lowest point covered so far, which also
    // copes with overlapping strips. With a height of 300 and strips 30 to 110 and 200 to 260, the
    // gaps are 10, 90 and 20, so the band is 110 to 200. If nothing is free the range stays empty.
    float reached = 20.0f;
    for (const auto& t : taken)
    {
        if (t.getStart() - reached > best.getLength())
            best = { reached, t.getStart() };
        reached = std::max (reached, t.getEnd());
    }
    if (panel.height - 20.0f - reached > best.getLength())
        best = { reached, panel.height - 20.0f };
    return best;
}

// Pedal ---------------------------------------------------------------------------------------

void drawPedal (juce::Image& image, float scale, const Panel& panel, Style& style)
{
    const float w = panel.width, h = panel.height, corner = 12.0f, bevel = 8.0f;
    const auto paint = style.colour ("colour", 0xff2f8a3c);
    const auto finish = style.text ("finish", "gloss");
    Material m;
    m.albedo = RGBA::of (paint);
    m.ambient = 0.62f;
    m.diffuse = 0.45f;
    m.specular = finish == "hammer" ? 0.16f : 0.22f;
    m.shininess = finish == "hammer" ? 18.0f : 45.0f;
    // Finish values other than "hammer", "flake" and "gloss" are accepted and give a plain paint
    // with the middle reflection.
    m.reflection = finish == "gloss" ? 0.22f : (finish == "flake" ? 0.16f : 0.20f);
    // Derived from the module name, so the grain differs between modules but is the same in every
    // run and at both scales.
    const uint32_t seed = (uint32_t) style.module.hashCode();

    render (image, scale, 2, [&] (float x, float y) -> RGBA {
        const float d = roundedRectDistance (x, y, 0.5f, 0.5f, w - 1.0f, h - 1.0f, corner);
        if (d > 0.0f)
            return {};
        // The die-cast box's rounded edge, then a flat top.
        const float depth = -d;
        Vec3 n { 0, 0, 1 };
        if (depth < bevel)
        {
            const float e = 0.25f;
            // Central differences of the distance give the outward direction of the edge, also
            // round the corners. Dividing by 2 * e below turns the difference into a slope per
            // unit.
            const float gx = roundedRectDistance (x + e, y, 0.5f, 0.5f, w - 1.0f, h - 1.0f, corner)
                             - roundedRectDistance (x - e, y, 0.5f, 0.5f, w - 1.0f, h - 1.0f, corner);
            const float gy = roundedRectDistance (x, y + e, 0.5f, 0.5f, w - 1.0f, h - 1.0f, corner)
                             - roundedRectDistance (x, y - e, 0.5f, 0.5f, w - 1.0f, h - 1.0f, corner);
            const float t = depth / bevel;
            // The slope of a quarter circle. Halfway across the bevel it is 0.5 / sqrt(0.75),
            // about 0.58, and it reaches 0 at the inner end, so the edge meets the flat top
            // without a crease. At the rim the true slope is infinite; the floor of 0.02 limits it
            // to about 7.
            const float slope = (1.0f - t) / std::sqrt (std::max (0.02f, 1.0f - (1.0f - t) * (1.0f - t)));
            n = Vec3 { gx / (2 * e) * slope, gy / (2 * e) * slope, 1.0f }.normalised();
        }
        auto mat = m;
        const float mottle = 0.94f + 0.12f * fbm (x * 0.035f, y * 0.035f, 3, seed);
        mat.albedo = m.albedo * mottle;
        if (finish == "hammer")
            n = (n + hammerNormal (x, y, 6.0f, seed) * 0.055f).normalised();
        auto c = shade (mat, n);
        if (finish == "flake")
        {
            const float sparkle = flake (x, y, 0.9f, seed);
            c = { c.r + sparkle, c.g + sparkle, c.b + sparkle, 1.0f };
        }
        // A little light fall-off towards the bottom and the sides.
        const float side = (x - w * 0.5f) / (w * 0.5f);
        // The factor is 1.05 at the top centre, 0.95 at the bottom centre and 0.90 in the bottom
        // corners. As it can exceed 1, the channels are clamped afterwards.
        const float fall = 1.05f - 0.10f * (y / h) - 0.05f * side * side;
        return { clamp01 (c.r * fall), clamp01 (c.g * fall), clamp01 (c.b * fall), 1.0f };
    });

    const auto ink = style.colour ("ink", 0xfff6f2dc);
    {
        // The enclosing block ends the Canvas before the screws are rendered into the same image,
        // so they lie on top of the finished print.
        Canvas canvas (image, scale);
        auto& g = canvas.g;
        Printer p { g, ink };
        // Windows and recesses, legends and scales.
        printControls (g, panel, style, ink);

        // The title in the free band.
        const auto band = titleBand (panel, style);
        const float cy = band.getStart() + band.getLength() * 0.5f;
        const auto title = style.text ("title"), subtitle = style.text ("subtitle");
        const bool script = style.text ("titlestyle") == "script";
        const float room = band.getLength();
        if (script)
        {
            // Starts from the height of the free band and then shrinks until the title fits the
            // width. A band of 60 starts at 33. The loop lowers size itself, so the offsets below
            // follow the fitted size. It stops once size is 10 or less, even if the title is still
            // too wide.
            float size = juce::jmin (room * 0.55f, 40.0f);
            auto f = font (typefaces().blackItalic, size, -0.02f);
            while (f.getStringWidthFloat (title) > w - 40.0f && size > 10.0f)
                f = font (typefaces().blackItalic, size -= 1.0f, -0.02f);
            const float ty = subtitle.isEmpty() ? cy : cy - size * 0.22f;
            auto path = textPath (title, f, { w * 0.5f, ty });
            g.setColour (ink);
            g.fillPath (path);
            // The subtitle is a filled label in ink colour with lettering in darkened paint
            // colour. The box is measured from the text with 8 units to spare at each side.
            if (subtitle.isNotEmpty())
            {
                const float sy = ty + size * 0.62f;
                const auto sf = font (typefaces().bold, 10.5f, 0.32f);
                const float sw = sf.getStringWidthFloat (subtitle) + 16.0f;
                juce::Rectangle<float> box (w * 0.5f - sw * 0.5f, sy - 8.0f, sw, 16.0f);
                g.setColour (ink);
                g.fillRoundedRectangle (box, 3.0f);
                g.setColour (paint.darker (0.3f));
                g.setFont (sf);
                g.drawText (subtitle, box.translated (1.5f, 0.5f), juce::Justification::centred, false);
            }
        }
        else
        {
            // Gives up some height when a subtitle has to share the band: a room of 60 gives 30
            // without one and about 25 with one. The title then moves up by a third of its size to
            // leave space for the rule and the subtitle.
            float size = juce::jmin (room * (subtitle.isEmpty() ? 0.5f : 0.42f), 30.0f);
            auto f = font (typefaces().black, size, 0.10f);
            while (f.getStringWidthFloat (title) > w - 36.0f && size > 9.0f)
                f = font (typefaces().black, size -= 1.0f, 0.10f);
            const float ty = subtitle.isEmpty() ? cy : cy - size * 0.35f;
            g.setColour (ink);
            g.fillPath (textPath (title, f, { w * 0.5f, ty }));
            if (subtitle.isNotEmpty())
            {
                const float sy = ty + size * 0.55f + 6.0f;
                p.text (subtitle, { w * 0.5f, sy + 4.0f }, 8.5f, typefaces().bold, 0.28f);
                g.setColour (ink.withMultipliedAlpha (0.8f));
                // The rule is as wide as the fitted title, but keeps at least 25 units from both
                // sides of the pedal. It is drawn between the title and the subtitle.
                const float lw = juce::jmin (w - 50.0f, f.getStringWidthFloat (title));
                g.fillRect (w * 0.5f - lw * 0.5f, ty + size * 0.42f, lw, 1.2f);
            }
        }
        // The jacks along the top edge: the signal comes in on the right and
        // leaves on the left, the supply in the middle.
        {
            Printer small { g, ink.withMultipliedAlpha (0.85f) };
            const float y = 14.5f;
            // The tip lies at x - 3.6, so both arrows point left along the signal path: into the
            // pedal at the right edge, out of it at the left.
            auto arrow = [&] (float x) {
                juce::Path a;
                a.addTriangle (x, y - 2.2f, x, y + 2.2f, x - 3.6f, y);
                g.setColour (ink.withMultipliedAlpha (0.85f));
                g.fillPath (a);
            };
            arrow (27.0f);
            small.text ("OUTPUT", { 30.0f, y + 2.3f }, 6.0f, typefaces().bold, 0.18f, juce::Justification::left);
            small.text ("INPUT", { w - 30.0f, y + 2.3f }, 6.0f, typefaces().bold, 0.18f, juce::Justification::right);
            arrow (w - 22.0f);
            small.text ("9V DC", { w * 0.5f, y + 2.3f }, 6.0f, typefaces().bold, 0.18f);
        }
        // The brand along the bottom edge.
        const auto brand = style.text ("brand");
        if (brand.isNotEmpty())
            p.text (brand, { w * 0.5f, h - 10.0f }, 7.0f, typefaces().bold, 0.45f);
    }

    // Screws at the corners, each turned its own way.
    const float inset = 12.0f;
    // In panel units, symmetrical about both axes. The running index turns the screws by 0.3, 1.0,
    // 1.7 and 2.4.
    const juce::Point<float> corners[] = { { inset, inset }, { w - inset, inset }, { inset, h - inset }, { w - inset, h - inset } };
    int i = 0;
    for (auto c : corners)
        renderScrew (image, scale, c.x, c.y, 4.6f, 0.3f + 0.7f * (float) i++, true);
}

// Amplifier face -----------------------------------------------------------------------------------

void drawAmp (juce::Image& image, float scale, const Panel& panel, Style& style)
{
    const float w = panel.width, h = panel.height;
    const auto tolex = style.colour ("tolex", 0xff141312);
    const auto grille = style.colour ("grille", 0xff5a2f22);
    const auto piping = style.colour ("piping", 0xffe8dcc0);
    const auto plate = style.text ("plate", "gold");
    const bool gold = plate == "gold";
    // Besides the bare metals, a plate may be painted ("platecolour").
    const bool painted = style.xml->hasAttribute ("platecolour");
    const auto plateColour = RGBA::of (style.colour ("platecolour", 0xff000000));
    const auto thread = RGBA::of (style.colour ("thread", 0xffc9a868));
    const uint32_t seed = (uint32_t) style.module.hashCode();
    const juce::Rectangle<float> grilleArea (16, 10, w - 32, 44);
    // Sixteen units of covering remain at the sides and 13 at the bottom. For a height of 200 the
    // plate runs from 64 to 187.
    const juce::Rectangle<float> plateArea (16, 64, w - 32, h - 64 - 13);

    render (image, scale, 2, [&] (float x, float y) -> RGBA {
        const float d = roundedRectDistance (x, y, 0.0f, 0.0f, w, h, 7.0f);
        if (d > 0.0f)
            return {};
        // The areas use coordinates counted from their own corner, so moving one does not shift
        // its pattern against its frame.
        if (grilleArea.contains (x, y))
            return grilleCloth (x - grilleArea.getX(), y - grilleArea.getY(), RGBA::of (grille), thread);
        if (plateArea.contains (x, y))
            return painted ? brushedPlate (x - plateArea.getX(), y - plateArea.getY(), plateArea.getWidth(),
                                           plateArea.getHeight(), plateColour, RGBA { 1, 1, 1, 1 }, seed)
                           : brushedPlate (x - plateArea.getX(), y - plateArea.getY(), plateArea.getWidth(),
                                           plateArea.getHeight(), gold, seed);
        auto c = tolexSurface (x, y, RGBA::of (tolex), seed);
        // The cabinet's edges round off.
        const float edge = smoothstep (0.0f, -6.0f, d);
        return { c.r * (0.55f + 0.45f * edge), c.g * (0.55f + 0.45f * edge), c.b * (0.55f + 0.45f * edge), 1.0f };
    });

    {
        Canvas canvas (image, scale);
        auto& g = canvas.g;
        // Shadows of the tolex lip over the grille and the plate, then the
        // piping round both.
        for (auto area : { grilleArea, plateArea })
        {
            juce::ColourGradient lip (juce::Colour (0x90000000), area.getX(), area.getY(), juce::Colour (0x00000000),
                                      area.getX(), area.getY() + 7.0f, false);
            g.setGradientFill (lip);
            g.fillRect (area.withHeight (7.0f));
            // Drawn after the shadow and just outside the area, so the piping covers the seam and
            // stays unshaded.
            drawPiping (g, area.expanded (1.2f), piping);
        }

        // The badge on the grille.
        const auto title = style.text ("title");
        auto f = font (typefaces().blackItalic, 30.0f, -0.03f);
        auto path = textPath (title, f, grilleArea.getCentre() + juce::Point<float> (0.0f, 1.0f));
        drawShadow (g, path, canvas.scale, 2.5f, 1.2f, 2.0f, juce::Colour (0xc0000000));
        // The metal gradient is stretched over the actual height of the letters, and its close
        // pair of stops near the middle makes a sharp change from light to dark across them.
        const auto bounds = path.getBounds();
        // A brass badge, or a chrome one ("badge").
        const bool chrome = style.text ("badge") == "chrome";
        juce::ColourGradient metal (juce::Colour (chrome ? 0xfffdfdfd : 0xfffff6dc), 0.0f, bounds.getY(),
                                    juce::Colour (chrome ? 0xff8a8f98 : 0xffb08a4a), 0.0f, bounds.getBottom(), false);
        metal.addColour (0.48, juce::Colour (chrome ? 0xffd9dde3 : 0xfff1dcaa));
        metal.addColour (0.52, juce::Colour (chrome ? 0xff6d727b : 0xffc29b57));
        g.setGradientFill (metal);
        g.fillPath (path);
        g.setColour (juce::Colour (chrome ? 0xff2a2d33 : 0xff4a3216));
        g.strokePath (path, juce::PathStrokeType (0.6f));

        const auto ink = style.colour ("ink", 0xff1b1510);
        Printer p { g, ink };
        printControls (g, panel, style, ink);

        // Input jacks on the plate's left, the model name above them.
        const int jacks = style.xml->getIntAttribute ("jacks", 0);
        const float jy = plateArea.getCentreY() - 2.0f;
        for (int j = 0; j < jacks; ++j)
        {
            const float jx = plateArea.getX() + 26.0f + 42.0f * (float) j;
            p.text (j == 0 ? "HIGH" : "LOW", { jx, jy + 28.0f }, 7.5f, typefaces().bold, 0.1f);
        }
        // Centred over the row: with two jacks at 26 and 68 from the plate's edge, the caption is
        // at 26 + 21 = 47.
        if (jacks > 0)
            p.text ("INPUT", { plateArea.getX() + 26.0f + 21.0f * (float) (jacks - 1), jy - 22.0f }, 8.5f,
                    typefaces().bold, 0.2f);
        p.text (style.text ("model"), { plateArea.getX() + 47.0f, plateArea.getBottom() - 9.0f }, 7.5f,
                typefaces().semibold, 0.15f);
    }
    const int jacks = style.xml->getIntAttribute ("jacks", 0);
    for (int j = 0; j < jacks; ++j)
        renderJack (image, scale, plateArea.getX() + 26.0f + 42.0f * (float) j, plateArea.getCentreY() - 2.0f);
    const float sx[] = { plateArea.getX() + 7.0f, plateArea.getRight() - 7.0f };
    const float sy[] = { plateArea.getY() + 7.0f, plateArea.getBottom() - 7.0f };
    int i = 0;
    for (float x : sx)
        for (float y : sy)
            renderScrew (image, scale, x, y, 3.0f, 0.5f + (float) i++, true);
}

// Rack face ---------------------------------------------------------------------------------------

void drawRack (juce::Image& image, float scale, const Panel& panel, Style& style)
{
    const float w = panel.width, h = panel.height, ear = 30.0f;
    const bool silver = style.text ("metal", "black") == "silver";
    const uint32_t seed = (uint32_t) style.module.hashCode();
    render (image, scale, 2, [&] (float x, float y) -> RGBA {
        auto c = brushedMetal (x, y, w, h, silver, seed);
        // The ears sit a step behind the face.
        if (x < ear || x > w - ear)
            c = c * 0.86f;
        // Rounded outer edges: lit above and left, shaded below and right.
        const float lift = 1.0f + 0.20f * smoothstep (2.5f, 0.0f, std::min (x, y))
                           - 0.25f * smoothstep (2.5f, 0.0f, std::min (w - x, h - y));
        return { clamp01 (c.r * lift), clamp01 (c.g * lift), clamp01 (c.b * lift), 1.0f };
    });

    // The default ink follows the metal, dark on silver and light on black, so a style that
    // changes only the metal stays readable.
    const auto ink = style.colour ("ink", silver ? 0xff1d2228 : 0xffe9ecef);
    const auto accent = style.colour ("accent", 0xff3fae4f);
    // Collected while the Canvas is open and used after it has closed, so each screw sits exactly
    // in its slot.
    std::vector<juce::Point<float>> slots;
    {
        Canvas canvas (image, scale);
        auto& g = canvas.g;
        // The step between face and ears.
        for (float x : { ear, w - ear })
        {
            g.setColour (juce::Colour (0x70000000));
            g.fillRect (x - 0.5f, 0.0f, 1.0f, h);
            g.setColour (juce::Colour (silver ? 0x80ffffff : 0x30ffffff));
            // The light line lies on the inner side of the dark one at both ears. On the left,
            // with the ear at 30, it runs from 30.5 to 31.5; on the right it is the mirror image.
            g.fillRect (x + (x < w * 0.5f ? 0.5f : -1.5f), 0.0f, 1.0f, h);
        }
        // Mounting slots in the ears.
        std::vector<float> ys;
        // A low panel has room for one slot per ear, halfway up. From 70 units there are two, 18
        // from the top and the bottom.
        if (h < 70.0f)
            ys = { h * 0.5f };
        else
            ys = { 18.0f, h - 18.0f };
        for (float x : { ear * 0.5f, w - ear * 0.5f })
            for (float y : ys)
            {
                const juce::Rectangle<float> slot (x - 7.0f, y - 4.5f, 14.0f, 9.0f);
                g.setColour (juce::Colour (silver ? 0x90ffffff : 0x28ffffff));
                g.fillRoundedRectangle (slot.translated (0.0f, 0.8f), 4.5f);
                g.setColour (juce::Colour (0xff070707));
                g.fillRoundedRectangle (slot, 4.5f);
                slots.push_back ({ x, y });
            }

        // Engraved dividers.
        juce::StringArray dividers;
        dividers.addTokens (style.text ("dividers"), ",", "");
        for (const auto& d : dividers)
        {
            const float x = (float) d.trim().getDoubleValue();
            // Text that is not a number reads as 0, so blank or malformed entries are passed over
            // instead of drawing a line at the left edge.
            if (x <= 0.0f)
                continue;
            g.setColour (juce::Colour (0x90000000));
            g.fillRect (x, 12.0f, 1.0f, h - 24.0f);
            g.setColour (juce::Colour (silver ? 0xa0ffffff : 0x26ffffff));
            g.fillRect (x + 1.0f, 12.0f, 1.0f, h - 24.0f);
        }

        // A display window.
        juce::StringArray display;
        display.addTokens (style.text ("display"), ",", "");
        // Needs exactly four numbers in the order x, y, width, height. With any other count there
        // is no window.
        if (display.size() == 4)
        {
            const juce::Rectangle<float> r ((float) display[0].getDoubleValue(), (float) display[1].getDoubleValue(),
                                            (float) display[2].getDoubleValue(), (float) display[3].getDoubleValue());
            drawWindow (g, r, juce::Colour (0xff0d1f1a), 3.0f);
        }

        // Title block: an accent bar, the name, the subtitle, the brand.
        Printer p { g, ink };
        const float tx = ear + 14.0f;
        const auto title = style.text ("title"), subtitle = style.text ("subtitle");
        const float titleSize = h < 100.0f ? 13.0f : 15.0f;
        // Below a height of 150 the block is centred, raised by 6 or, with a subtitle, by 12;
        // taller panels keep it near the top. At 132 with a subtitle the title stands at 66 - 12 =
        // 54.
        const float top = h < 150.0f ? h * 0.5f - (subtitle.isEmpty() ? 6.0f : 12.0f) : 24.0f;
        g.setColour (accent);
        g.fillRoundedRectangle (tx, top - titleSize * 0.8f, 3.0f, subtitle.isEmpty() ? titleSize * 1.1f : titleSize * 2.1f, 1.0f);
        p.text (title, { tx + 9.0f, top }, titleSize, typefaces().black, 0.10f, juce::Justification::left);
        if (subtitle.isNotEmpty())
        {
            Printer sub { g, ink.withMultipliedAlpha (0.7f) };
            sub.text (subtitle, { tx + 9.0f, top + titleSize * 0.95f }, 8.5f, typefaces().medium, 0.04f, juce::Justification::left);
        }
        Printer brand { g, ink.withMultipliedAlpha (0.55f) };
        brand.text ("QUORVANE", { w - ear - 12.0f, h - 8.0f }, 6.5f, typefaces().bold, 0.4f, juce::Justification::right);

        printControls (g, panel, style, ink);
    }
    int i = 0;
    for (auto s : slots)
        renderScrew (image, scale, s.x, s.y, 4.3f, 0.4f + 1.1f * (float) i++, true);
}

// The only place where the face names are interpreted. A new kind of face needs its branch here,
// and an unknown name throws before anything is drawn.
void drawFace (juce::Image& image, float scale, const Panel& panel, Style& style)
{
    if (style.face == "pedal")
        drawPedal (image, scale, panel, style);
    else if (style.face == "amp")
        drawAmp (image, scale, panel, style);
    else if (style.face == "rack")
        drawRack (image, scale, panel, style);
    else
        throw Failure ("unknown face " + style.face.toStdString());
}
} // namespace

// Draws one face from files outside the bundled set. It goes through the same steps as makeFaces
// but leaves the catalogue alone, hands the picture to the caller and stores it under the given
// name instead of the panel's background.
Picture drawStyledFace (const Catalogue& catalogue, const juce::File& panelFile, const juce::XmlElement& styleElement,
                        const juce::String& name)
{
    const auto panel = readPanel (panelFile, catalogue);
    // Not const, because drawing marks the legends as used.
    auto style = styleOf (styleElement);
    Picture face;
    face.name = name;
    for (int s = 0; s < 2; ++s)
    {
        face.images[s] = makeImage ((int) (panel.width * scales[s]), (int) (panel.height * scales[s]));
        drawFace (face.images[s], scales[s], panel, style);
    }
    return face;
}

// All styles are read before the first face is drawn, so duplicates surface early. The check for
// modules without a face comes last; when it throws, the faces made so far are already in the
// catalogue.
void makeFaces (Catalogue& catalogue, const juce::File& modulesFolder, const juce::Array<juce::File>& panelsFiles)
{
    std::vector<Style> styles;
    for (const auto& file : panelsFiles)
        readStyles (file, styles);
    // Creates the product folder if it does not exist yet. The shared folder is not created in
    // this way: readPanel requires it.
    auto& product = catalogue.folders["gui/Q5"];
    for (auto& style : styles)
    {
        const auto file = modulesFolder.getChildFile (style.module).getChildFile ("gui_" + style.view + ".xml");
        if (! file.existsAsFile())
            throw Failure ("no panel description " + file.getFullPathName().toStdString());
        const auto panel = readPanel (file, catalogue);
        Picture face;
        // The name under which the panel description asks for its background, which is how
        // previewPanels finds the face again.
        face.name = panel.background;
        for (int s = 0; s < 2; ++s)
        {
            face.images[s] = makeImage ((int) (panel.width * scales[s]), (int) (panel.height * scales[s]));
            drawFace (face.images[s], scales[s], panel, style);
        }
        product.pictures.push_back (face);
    }
    // Every description of a bundled module has its face.
    for (const auto& dir : modulesFolder.findChildFiles (juce::File::findDirectories, false))
        for (const char* view : { "pedal", "rack" })
            if (dir.getChildFile (juce::String ("gui_") + view + ".xml").existsAsFile())
            {
                // The reverse of the check above: there a style without a description fails, here
                // a description without a style does.
                bool found = false;
                for (const auto& s : styles)
                    found = found || (s.module == dir.getFileName() && s.view == view);
                if (! found)
                    throw Failure ("no face in the panels file for " + dir.getFileName().toStdString() + " " + view);
            }
}

// Composes each panel at double size, with the controls at their initial values. It reads the
// catalogue without changing it, and a module whose face is missing is left out of the result
// instead of raising an error.
std::vector<std::pair<juce::String, juce::Image>> previewPanels (const Catalogue& catalogue, const juce::File& modulesFolder)
{
    std::vector<std::pair<juce::String, juce::Image>> out;
    const auto& shared = catalogue.folders.at ("gui/shared");
    const auto& product = catalogue.folders.at ("gui/Q5");
    // Returns the double-size image of a picture, or the one image of a single, and an invalid
    // image if the name is unknown. Callers have to allow for the invalid case.
    auto picture = [&] (const Folder& f, const juce::String& name) -> juce::Image {
        for (const auto& p : f.pictures)
            if (p.name.equalsIgnoreCase (name))
                return p.images[1];
        for (const auto& p : f.singles)
            if (p.name.equalsIgnoreCase (name))
                return p.images[0];
        return {};
    };
    auto single = [&] (const juce::String& folder, const juce::String& name) -> juce::Image {
        auto it = catalogue.folders.find (folder);
        return it == catalogue.folders.end() ? juce::Image() : picture (it->second, name);
    };
    for (const auto& dir : modulesFolder.findChildFiles (juce::File::findDirectories, false))
        for (const char* view : { "pedal", "rack" })
        {
            const auto file = dir.getChildFile (juce::String ("gui_") + view + ".xml");
            if (! file.existsAsFile())
                continue;
            const auto panel = readPanel (file, catalogue);
            // A juce::Image is a handle to shared pixels, so without the copy the controls would
            // be drawn into the face stored in the catalogue.
            auto image = picture (product, panel.background).createCopy();
            if (! image.isValid())
                continue;
            juce::Graphics g (image);
            // Lets the controls be placed in panel units on the double-size image.
            g.addTransform (juce::AffineTransform::scale (2.0f));
            auto place = [&] (const juce::Image& im, juce::Rectangle<float> r) {
                g.drawImage (im, r, juce::RectanglePlacement::centred);
            };
            for (const auto& c : panel.controls)
            {
                const bool on = c.map.equalsIgnoreCase ("MODULE_ENABLE");
                if (c.filmstrip.isNotEmpty())
                {
                    // Cannot be null here: readPanel looked up the same name in the same folder
                    // and would have thrown.
                    const auto* strip = shared.findStrip (c.filmstrip + endingOf (c));
                    const auto& frames = strip->frames[1];
                    const int n = (int) frames.size();
                    if (c.is ("jControlHSlider"))
                    {
                        // The thumb moves by the width left over beside it. With bounds of 200, a
                        // thumb of 20 and position 0.5 it starts 90 units in.
                        const float travel = c.bounds.getWidth() - c.frameWidth;
                        const float x = c.bounds.getX() + travel * c.positionOf (c.fInitial);
                        place (frames[0], { x, c.bounds.getY(), c.frameWidth, c.bounds.getHeight() });
                        continue;
                    }
                    // Buttons show their first frame (a footswitch up).
                    int frame = 0;
                    if (c.is ("jControlButton"))
                        frame = 0;
                    else if (c.isInteger && ! c.filmstrip.startsWith ("knob"))
                        frame = on ? n - 1 : juce::jlimit (0, n - 1, c.iInitial - c.iMin);
                    else if (c.isInteger)
                        frame = (int) std::lround (c.positionOf (c.iInitial) * (float) (n - 1));
                    else
                        frame = (int) std::lround (c.positionOf (c.fInitial) * (float) (n - 1));
                    place (frames[(size_t) frame], c.bounds);
                }
                else if (c.is ("jControlLED"))
                {
                    // The housing goes down first and the lamp over it. Its name is derived from
                    // the lamp's: "led_x.png" becomes "ledbg_x.png".
                    place (picture (shared, c.bg.replace ("led_", "ledbg_")), c.bounds);
                    place (picture (shared, c.bg), c.bounds);
                }
                else if (c.is ("jControlCab"))
                {
                    auto im = c.coneView ? picture (shared, "generic_speaker_cone.png")
                                         : single ("composite ir/cabs/Brackenrig 4x12 (BL)", "cab.png");
                    if (im.isValid())
                        place (im, c.bounds);
                }
                else if (c.is ("jControlMikes"))
                {
                    auto im = single ("composite ir/mikes/MD421 (M)", "mike.png");
                    if (im.isValid())
                        place (im, c.bounds);
                }
                else if (c.is ("jControlComboFolderWildcard"))
                {
                    g.setColour (juce::Colour (0xff24272c));
                    g.fillRoundedRectangle (c.bounds, 3.0f);
                    g.setColour (juce::Colour (0xff5a5f66));
                    g.drawRoundedRectangle (c.bounds, 3.0f, 1.0f);
                    g.setColour (juce::Colours::white);
                    g.setFont (font (typefaces().medium, 11.0f));
                    // Sample text, since there is no running module to ask. Only "cab_name" shows
                    // the cabinet; any other list shows the microphone.
                    g.drawText (c.map == "cab_name" ? "Brackenrig 4x12 (BL)" : "MD421 (M)", c.bounds.reduced (6, 0),
                                juce::Justification::centredLeft, false);
                }
                else if (c.is ("jControlTextLabel"))
                {
                    g.setColour (juce::Colour (0xff9fe6c4));
                    g.setFont (font (typefaces().regular, 11.0f));
                    g.drawText ("impulses/Vantry Collection [z]/7410 4x12/mdx421 (a).ogg", c.bounds,
                                juce::Justification::topLeft, true);
                }
            }
            out.push_back ({ dir.getFileName() + "_" + view, image });
        }
    return out;
}

void makeSplash (Catalogue& catalogue)
{
    // Stored only as its double-size variant, the name the about box and the
    // splash screen read: the simulator's in its product folder, the cloning
    // program's in its own (whose archive falls back to the simulator's for
    // everything else).
    struct Product
    {
        const char* folder;
        const char* name;
        const char* wordMark;
        // UTF-8 bytes, converted with fromUTF8 below. The spaces after the escapes matter: a
        // hexadecimal escape takes in every hex digit that follows, so a word beginning with C
        // directly after it would become part of the number.
        const char* tagline;
    };
    const Product products[] = {
        { "gui/Q5", "Q5_splash.png", "QUORVANE", "GUITAR AMPS  \xc2\xb7  PEDALS  \xc2\xb7  CABINETS" },
        { "gui/TG", "TG_splash.png", "TONEGRAFT", "CAPTURE  \xc2\xb7  CLONE  \xc2\xb7  PLAY" },
    };
    const float w = 600, h = 300;
    for (const auto& p : products)
    {
        Picture splash;
        splash.name = p.name;
        auto image = makeImage ((int) (w * 2), (int) (h * 2));
        drawSplash (image, 2.0f, w, h, p.wordMark, juce::String::fromUTF8 (p.tagline));
        // Only the second slot is filled and the first stays an invalid image. That is why the
        // picture goes into variantsOnly and not among the ordinary pictures, where readPanel
        // reads images[0].
        splash.images[1] = image;
        catalogue.folders[p.folder].variantsOnly.push_back (splash);
    }
}
} // namespace artgen
