/*
 * Builds the wizard's connection pictures as SVG markup, one string per picture, and appends them
 * with their file names to the folder's texts. Small helpers turn coordinates and colours into
 * elements, and the picture builders join those in painting order, since SVG lays later elements
 * over earlier ones. connectPicture derives its rows and columns from an offset pair, draws the
 * interface panel, then asks drawDevice for the device and for the two jack points the cables run
 * to. The plug-in variant has no jacks and gets a dotted link instead. instrumentPicture stands
 * apart and draws a guitar or a bass from one flag.
 */
#include "tools/qv-artgen/wizardpageart_connect.h"

namespace artgen
{
namespace
{
// The wizard widgets' palette (tonegraft/wizard/wizardwidgets.h).
const char* const panelFill = "#222226";
const char* const controlFill = "#393B40";
const char* const outline = "#4E4D5F";
const char* const teal = "#08D8B0";
const char* const grey = "#A0A4AE";

// The page draws its picture 20 units down from its top.
constexpr int pictureTop = 20;

// Picks the drawing, the title and the wiring together. The three hardware kinds get cables and a
// caption for the output to the device; software gets neither.
enum class Device { stack, pre, stomp, software };

// Rounds to one decimal place, so a bass string at 33.833 is written as 33.8. A difference smaller
// than 0.1 between two values can vanish, and a stroke width under 0.05 would come out as 0.0.
juce::String num (float v)
{
    return juce::String (v, 1);
}

// y is the baseline of the lettering, and anchor says which part of the line sits at x: its start
// by default, its centre with "middle". The content goes into the markup unescaped, so a caption
// must hold no & or <, which would break the XML.
juce::String text (float x, float y, float size, const juce::String& content, const char* colour,
                   const char* anchor = "start", const char* weight = "normal")
{
    return "  <text x=\"" + num (x) + "\" y=\"" + num (y) + "\" font-family=\"Roboto, sans-serif\" font-size=\""
           + num (size) + "\" font-weight=\"" + weight + "\" fill=\"" + colour + "\" text-anchor=\"" + anchor
           + "\">" + content + "</text>\n";
}

// One radius serves both corner directions, because SVG takes ry from rx when ry is not given. The
// stroke is centred on the edge, so a 1.5 wide outline reaches 0.75 beyond the given box.
juce::String rect (float x, float y, float w, float h, float r, const char* fill, const char* stroke,
                   float strokeWidth = 1.0f)
{
    return "  <rect x=\"" + num (x) + "\" y=\"" + num (y) + "\" width=\"" + num (w) + "\" height=\"" + num (h)
           + "\" rx=\"" + num (r) + "\" fill=\"" + fill + "\" stroke=\"" + stroke + "\" stroke-width=\""
           + num (strokeWidth) + "\"/>\n";
}

// The stroke adds half its width to the visible radius: the pedal's light, with r 4 and the
// default stroke in the same colour, shows as a dot of radius 4.5.
juce::String circle (float cx, float cy, float r, const char* fill, const char* stroke, float strokeWidth = 1.0f)
{
    return "  <circle cx=\"" + num (cx) + "\" cy=\"" + num (cy) + "\" r=\"" + num (r) + "\" fill=\"" + fill
           + "\" stroke=\"" + stroke + "\" stroke-width=\"" + num (strokeWidth) + "\"/>\n";
}

// A cable from (x0, y0) to (x1, y1) that leaves and arrives horizontally,
// with an arrow head at its end and a jack at its start.
juce::String cable (float x0, float y0, float x1, float y1)
{
    // Both control points sit at the halfway x, one at each end's height, which makes the curve
    // level where it leaves and arrives. From (182, 171) to (200, 185) they are (191, 171) and
    // (191, 185).
    const float mid = (x0 + x1) * 0.5f;
    // Pulls the arrow back along the way the cable travels. On the stack picture the cable to the
    // device runs leftwards, from x 200 to 184, so dir is -1 and the head's base lies at 193, to
    // the right of its tip.
    const float dir = x1 > x0 ? 1.0f : -1.0f;
    juce::String s;
    // The line stops 7 units short of the end while the head is 9 long, so they overlap by 2 and
    // the round cap hides beneath the head instead of blunting its tip.
    s << "  <path d=\"M " << num (x0) << " " << num (y0) << " C " << num (mid) << " " << num (y0) << " "
      << num (mid) << " " << num (y1) << " " << num (x1 - 7.0f * dir) << " " << num (y1)
      << "\" fill=\"none\" stroke=\"" << teal << "\" stroke-width=\"2.5\" stroke-linecap=\"round\"/>\n";
    s << "  <path d=\"M " << num (x1) << " " << num (y1) << " L " << num (x1 - 9.0f * dir) << " " << num (y1 - 5.0f)
      << " L " << num (x1 - 9.0f * dir) << " " << num (y1 + 5.0f) << " Z\" fill=\"" << teal << "\"/>\n";
    // Added after the line so that the jack's filled disc covers the cable's first few units.
    s << circle (x0, y0, 4.0f, panelFill, teal, 2.0f);
    return s;
}

// x is the centre of the first knob and pitch the distance between centres, so a row spans pitch *
// (count - 1): six knobs from 44 with a pitch of 24 end at 164. A count of zero gives an empty
// string.
juce::String knobRow (float x, float y, int count, float pitch, float r)
{
    juce::String s;
    for (int i = 0; i < count; ++i)
    {
        const float cx = x + pitch * (float) i;
        s << circle (cx, y, r, controlFill, outline, 1.0f);
        // The pointer leans left by half the radius and up by four fifths of it. Its end lies
        // about 0.94 r from the centre, so within the circle at any size: for r 10 it runs 5 left
        // and 8 up.
        s << "  <line x1=\"" << num (cx) << "\" y1=\"" << num (y) << "\" x2=\"" << num (cx - r * 0.5f) << "\" y2=\""
          << num (y - r * 0.8f) << "\" stroke=\"#FFFFFF\" stroke-width=\"1.5\" stroke-linecap=\"round\"/>\n";
    }
    return s;
}

// The device under test on the left, from top down; gives back where its
// output and input jacks are.
juce::String drawDevice (Device device, float top, juce::Point<float>& outJack, juce::Point<float>& inJack)
{
    juce::String s;
    // The x positions are fixed in the picture and only y follows top; the jacks handed back are
    // in picture coordinates too. Every kind sets both points, and a new kind has to do the same,
    // because the caller starts them at (0, 0) and runs cables to them unless the kind is
    // software.
    switch (device)
    {
        case Device::stack:
            // A head over a 2 x 12 cabinet.
            s << rect (22.0f, top, 160.0f, 58.0f, 5.0f, controlFill, outline, 1.5f);
            s << rect (30.0f, top + 8.0f, 144.0f, 14.0f, 2.0f, panelFill, outline);
            s << knobRow (44.0f, top + 40.0f, 6, 24.0f, 6.5f);
            // The cabinet starts 6 units under the head, which ends at top + 58. Its two speakers
            // sit 38 either side of x 102, the middle that the caption is centred on.
            s << rect (22.0f, top + 64.0f, 160.0f, 170.0f, 5.0f, panelFill, outline, 1.5f);
            s << circle (64.0f, top + 149.0f, 34.0f, controlFill, outline, 1.5f);
            s << circle (140.0f, top + 149.0f, 34.0f, controlFill, outline, 1.5f);
            s << circle (64.0f, top + 149.0f, 10.0f, panelFill, outline);
            s << circle (140.0f, top + 149.0f, 10.0f, panelFill, outline);
            s << text (102.0f, top + 226.0f, 11.0f, "AMP UNDER TEST", grey, "middle");
            // Both jacks lie on the head's right edge, 22 + 160 = 182, and 29 apart in height, so
            // the two cables have separate ends.
            outJack = { 182.0f, top + 15.0f };
            inJack = { 182.0f, top + 44.0f };
            break;

        case Device::pre:
            // A rack preamp with its ears.
            s << rect (14.0f, top + 40.0f, 176.0f, 64.0f, 4.0f, controlFill, outline, 1.5f);
            // The ears are painted over the body's own ends: the body spans 14 to 190 and each ear
            // takes 12 units of that.
            s << rect (14.0f, top + 40.0f, 12.0f, 64.0f, 2.0f, panelFill, outline);
            s << rect (178.0f, top + 40.0f, 12.0f, 64.0f, 2.0f, panelFill, outline);
            s << knobRow (44.0f, top + 72.0f, 6, 23.0f, 7.0f);
            s << text (102.0f, top + 124.0f, 11.0f, "PREAMP UNDER TEST", grey, "middle");
            outJack = { 190.0f, top + 52.0f };
            inJack = { 190.0f, top + 92.0f };
            break;

        case Device::stomp:
            // A pedal with its footswitch.
            s << rect (52.0f, top + 20.0f, 100.0f, 150.0f, 10.0f, controlFill, outline, 1.5f);
            s << knobRow (72.0f, top + 48.0f, 3, 30.0f, 9.0f);
            s << circle (102.0f, top + 80.0f, 4.0f, teal, teal);
            s << circle (102.0f, top + 135.0f, 16.0f, panelFill, outline, 1.5f);
            s << circle (102.0f, top + 135.0f, 9.0f, "#767B85", outline);
            s << text (102.0f, top + 192.0f, 11.0f, "PEDAL UNDER TEST", grey, "middle");
            outJack = { 152.0f, top + 40.0f };
            inJack = { 152.0f, top + 150.0f };
            break;

        case Device::software:
            // A plug-in window: title bar, knobs, a level bar.
            s << rect (20.0f, top + 10.0f, 164.0f, 150.0f, 6.0f, panelFill, outline, 1.5f);
            s << rect (20.0f, top + 10.0f, 164.0f, 22.0f, 6.0f, controlFill, outline, 1.5f);
            s << circle (34.0f, top + 21.0f, 4.0f, "#767B85", "#767B85");
            s << circle (46.0f, top + 21.0f, 4.0f, "#767B85", "#767B85");
            s << knobRow (48.0f, top + 70.0f, 4, 36.0f, 10.0f);
            s << rect (36.0f, top + 110.0f, 132.0f, 8.0f, 3.0f, controlFill, outline);
            // Laid over the 132 wide track from the same x, so the bar reads as 84 / 132, about 64
            // percent full.
            s << rect (36.0f, top + 110.0f, 84.0f, 8.0f, 3.0f, teal, teal);
            s << text (102.0f, top + 146.0f, 11.0f, "HOSTED PLUG-IN", grey, "middle");
            // Both points become (0, 0), which is a filler and not a place to draw to;
            // connectPicture tests for software before using them.
            outJack = inJack = {};
            break;
    }
    return s;
}

// x and y are the top left corner of a 26 x 34 box. The small cone sits above the large one, both
// on the box's centre line at x + 13.
juce::String speaker (float x, float y)
{
    juce::String s;
    s << rect (x, y, 26.0f, 34.0f, 3.0f, controlFill, outline);
    s << circle (x + 13.0f, y + 9.0f, 4.0f, panelFill, outline);
    s << circle (x + 13.0f, y + 23.0f, 8.0f, panelFill, outline);
    return s;
}

// dx and dy move the panel, the captions, the monitors and the cable rows together, to follow
// where the page puts its lists for this kind of device. The titles and the device's x positions
// stay put.
juce::String connectPicture (Device device, float dx, float dy)
{
    // Page coordinates of the lists the page lays over the picture, moved up
    // into the picture's own.
    const float y0 = dy - (float) pictureTop;
    // For the stack, dx 2 and dy 0 give y0 = -20, so the input row is at 171, the output row at
    // 323 and the first column at 248. These offsets repeat the page's list positions: if a list
    // moves there, its caption and cable stay behind until the number here follows.
    const float inputsY = y0 + 191.0f, outputsY = y0 + 343.0f;
    const float returnX = dx + 246.0f, guitarX = dx + 428.0f;
    const float deviceOutX = dx + 246.0f, leftX = dx + 367.0f, rightX = dx + 488.0f;
    const float panelX = dx + 200.0f, panelY = y0 + 148.0f, panelW = 446.0f, panelH = 282.0f;

    juce::String s;
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"750\" height=\"500\" viewBox=\"0 0 750 500\">\n";
    // An invisible box keeps the picture's bounds at the whole page width, so
    // that the page's centring puts every part under its list.
    s << "  <rect x=\"0\" y=\"0\" width=\"750\" height=\"500\" fill=\"#000000\" fill-opacity=\"0\"/>\n";

    // Whatever is not one of the three hardware kinds ends up with the plug-in wording, so a new
    // kind needs its own branch here.
    const char* title = device == Device::stack   ? "Connect your amp"
                        : device == Device::pre   ? "Connect your preamp"
                        : device == Device::stomp ? "Connect your pedal"
                                                  : "Choose your plug-in";
    s << text (375.0f, 30.0f, 26.0f, title, "#FFFFFF", "middle", "bold");
    s << text (375.0f, 54.0f, 13.0f,
               device == Device::software ? "Pick the plug-in to clone, your instrument's input and the monitors."
                                          : "Choose the driver and devices, then tell us where each cable goes.",
               grey, "middle");

    // The audio interface.
    s << rect (panelX, panelY, panelW, panelH, 8.0f, panelFill, outline, 1.5f);
    s << text (panelX + 12.0f, panelY + 14.0f, 10.0f, "AUDIO INTERFACE", grey, "start", "bold");

    // The baselines are 7 units above the input row and 4 above the output row. The panel was
    // added first, so the captions show on top of it.
    s << text (returnX, inputsY - 7.0f, 12.0f, device == Device::software ? "Plug-in" : "Return from device", teal);
    s << text (guitarX, inputsY - 7.0f, 12.0f, "Instrument in", teal);
    if (device != Device::software)
        s << text (deviceOutX, outputsY - 4.0f, 12.0f, "To device", teal);
    s << text (leftX, outputsY - 4.0f, 12.0f, "Monitor left", teal);
    s << text (rightX, outputsY - 4.0f, 12.0f, "Monitor right", teal);

    // The monitors below their lists.
    s << speaker (leftX + 44.0f, outputsY + 38.0f);
    s << speaker (rightX + 44.0f, outputsY + 38.0f);

    // The device and its cables: the return comes into the input row, the
    // device output row feeds the device.
    juce::Point<float> outJack, inJack;
    // Must come before the cables, since this call fills in both jack points. The device's top is
    // 15 units above the input row, so the stack's output jack at top + 15 is level with that row.
    s << drawDevice (device, y0 + 176.0f, outJack, inJack);
    if (device != Device::software)
    {
        // Cables meet the rows 14 below the row's own y and 2 short of the panel's left edge. The
        // order of the ends matters, as the arrow is drawn at the second point: signal leaves the
        // device here and enters it on the next line.
        s << cable (outJack.x, outJack.y, panelX - 2.0f, inputsY + 14.0f);
        s << cable (panelX - 2.0f, outputsY + 14.0f, inJack.x + 2.0f, inJack.y);
    }
    else
    {
        // The plug-in sits in the program itself: a dotted link to its list.
        s << "  <path d=\"M 184 " << num (inputsY + 14.0f) << " L " << num (panelX - 4.0f) << " "
          << num (inputsY + 14.0f) << "\" fill=\"none\" stroke=\"" << teal
          << "\" stroke-width=\"2\" stroke-dasharray=\"4 4\"/>\n";
    }
    s << "</svg>\n";
    return s;
}

// Both instruments share the box and the drawing order; bass changes the string count, the neck's
// ends, the spacing of tuners and frets and the body's curves, and drops the second pickup.
juce::String instrumentPicture (bool bass)
{
    // 70 x 195: headstock at the top, the body at the bottom, strings down
    // the neck.
    const int strings = bass ? 4 : 6;
    // neckBottom equals the y at which the body path below begins, 128 or 118, and that number is
    // written out again in the path. Change both together, or the neck no longer meets the body
    // where it should.
    const float neckTop = bass ? 24.0f : 30.0f, neckBottom = bass ? 128.0f : 118.0f;
    juce::String s;
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"70\" height=\"195\" viewBox=\"0 0 70 195\">\n";
    s << "  <rect x=\"0\" y=\"0\" width=\"70\" height=\"195\" fill=\"#000000\" fill-opacity=\"0\"/>\n";
    // Headstock with its tuners.
    s << "  <path d=\"M 29 " << num (neckTop) << " L 27 4 Q 35 0 43 4 L 41 " << num (neckTop) << " Z\" fill=\""
      << controlFill << "\" stroke=\"" << teal << "\" stroke-width=\"1.5\"/>\n";
    // One pass places a tuner on either side, so half the string count is enough: the guitar's are
    // at y 8, 15 and 22, above its neck top at 30.
    for (int i = 0; i < strings / 2; ++i)
    {
        const float y = 8.0f + (float) i * (bass ? 8.0f : 7.0f);
        s << circle (24.0f, y, 2.2f, grey, grey) << circle (46.0f, y, 2.2f, grey, grey);
    }
    // Neck with frets.
    s << rect (30.0f, neckTop, 10.0f, neckBottom - neckTop + 8.0f, 1.0f, "#2C2C32", outline);
    // The first fret is 8 below the neck's top and the end is exclusive: the guitar's run 38, 46
    // and on to 110, ten in all, and none falls on 118, where the body starts. The neck itself
    // goes on 8 units further and ends under the body, which is added later.
    for (float y = neckTop + 8.0f; y < neckBottom; y += bass ? 9.0f : 8.0f)
        s << "  <line x1=\"30\" y1=\"" << num (y) << "\" x2=\"40\" y2=\"" << num (y) << "\" stroke=\"" << grey
          << "\" stroke-width=\"0.8\"/>\n";
    // Body.
    if (bass)
        s << "  <path d=\"M 35 128 C 20 124 12 132 16 146 C 19 156 8 164 10 176 C 12 190 26 194 35 192 "
             "C 44 194 58 190 60 176 C 62 164 51 156 54 146 C 58 132 50 124 35 128 Z\"";
    else
        s << "  <path d=\"M 35 118 C 24 112 10 116 12 132 C 13 144 4 152 6 166 C 8 184 24 192 35 190 "
             "C 46 192 62 184 64 166 C 66 152 57 144 58 132 C 60 116 46 112 35 118 Z\"";
    // Finishes the path element that either branch above left open after its d attribute, so both
    // bodies share one style and no other element may be added in between.
    s << " fill=\"" << controlFill << "\" stroke=\"" << teal << "\" stroke-width=\"1.5\"/>\n";
    // Pickups and bridge.
    s << rect (26.0f, bass ? 146.0f : 136.0f, 18.0f, 6.0f, 1.5f, panelFill, outline);
    if (! bass)
        s << rect (26.0f, 152.0f, 18.0f, 6.0f, 1.5f, panelFill, outline);
    s << rect (27.0f, 168.0f, 16.0f, 4.0f, 1.0f, grey, grey);
    // Strings.
    for (int i = 0; i < strings; ++i)
    {
        // Spreads the strings over 7 units, from 31.5 to 38.5, which leaves 1.5 at either side of
        // the neck (30 to 40). The bass gets 31.5, 33.8, 36.2 and 38.5. The divisor needs at least
        // two strings.
        const float x = 31.5f + 7.0f * (float) i / (float) (strings - 1);
        // Starts 2 units up in the headstock and ends at 170, the middle of the bridge (168 to
        // 172). The strings come after the pickups so that they cross over them.
        s << "  <line x1=\"" << num (x) << "\" y1=\"" << num (neckTop - 2.0f) << "\" x2=\"" << num (x)
          << "\" y2=\"170\" stroke=\"#D8D8DC\" stroke-width=\"0.5\"/>\n";
    }
    // The knobs and the jack with the start of its cable.
    s << circle (52.0f, 172.0f, 3.0f, grey, grey) << circle (48.0f, 181.0f, 3.0f, grey, grey);
    s << circle (56.0f, 186.0f, 2.5f, panelFill, teal, 1.5f);
    s << "</svg>\n";
    return s;
}
} // namespace

void makeConnectPageArt (Folder& product)
{
    // The offset pair places the rows for each kind. The preamp's -16 and 13 put its input row at
    // 13 - 20 + 191 = 184 and its first column at 230.
    product.texts.push_back ({ "wiz_connect_stack.svg", connectPicture (Device::stack, 2.0f, 0.0f) });
    product.texts.push_back ({ "wiz_connect_pre.svg", connectPicture (Device::pre, -16.0f, 13.0f) });
    product.texts.push_back ({ "wiz_connect_stomp.svg", connectPicture (Device::stomp, 1.0f, 20.0f) });
    product.texts.push_back ({ "wiz_connect_software.svg", connectPicture (Device::software, 0.0f, 0.0f) });
    product.texts.push_back ({ "wiz_instrument_guitar.svg", instrumentPicture (false) });
    product.texts.push_back ({ "wiz_instrument_bass.svg", instrumentPicture (true) });
}
} // namespace artgen
