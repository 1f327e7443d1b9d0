/*
 * Tests the drawn GUI art in the form the programs load it, from the packed archives under the
 * build folder. Most tests take the panel descriptions out of the module archives, work out which
 * entries they name and look those up in the fixture's product and common archives, once by plain
 * name and once with the "GUIx2 " prefix. Others measure pixels, lay out text or build a real
 * panel to see that the art fits its use. The archives' scale is shared state: size checks count
 * on it being 1, so a test that raises it sets it back. The last two tests run the generator
 * itself and are skipped when its program is absent.
 */
#include "presets/imageeffects.h"
#include "tests/support/buildpaths.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/panel/jcontrolpanel.h"
#include "gui/controls/widgets/jcontrolbutton.h"
#include "gui/controls/widgets/jcontroltextdisplay.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/support/guitest.h"
#include "tests/support/packedguiart.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace artgen_tests
{
namespace
{

// The GUI art qv-artgen draws, as the build packs it into the shared data
// folder: every image and filmstrip the bundled panels name is there at both
// sizes, with sizes and frame counts that fit together and fit the controls,
// and the knobs point where their frames say.
namespace
{
// These three are set up before main runs, in the order written. The other two paths are built
// from binaryDir, so it has to stay first.
const juce::File binaryDir (qvtest::binaryPath());
const juce::File shared = binaryDir.getChildFile ("shared");
const juce::File tool = binaryDir.getChildFile ("tools/qv-artgen/qv-artgen");
// Used only to turn radians into degrees for a check with a tolerance of 5 degrees, so this many
// digits are ample.
constexpr double pi = 3.14159265358979;

// One panel of one module. The module name is the archive's file name without its ending, which
// lets a test open the same archive again. The XML is owned here, so a Description can be moved
// but not copied.
struct Description
{
    juce::String module, view;
    std::unique_ptr<juce::XmlElement> xml;
};

// The panel descriptions of every packed module.
std::vector<Description> bundledDescriptions()
{
    // The folder search is not recursive, and its order is not something to rely on: the tests
    // treat the result as an unordered set.
    std::vector<Description> out;
    for (const auto& file : shared.getChildFile ("modules").findChildFiles (juce::File::findFiles, false, "*.sa"))
    {
        jSimpleArchive archive (file.getFullPathName());
        // A module may have only one of the two panels. A view whose XML does not load is left out
        // without a failure, so a caller that needs them all has to check the count.
        for (const char* view : { "pedal", "rack" })
            if (auto xml = archive.readXml (juce::String ("gui_") + view + ".xml", true))
                out.push_back ({ file.getFileNameWithoutExtension(), view, std::move (xml) });
    }
    return out;
}

// Gives the ending that turns a control's filmstrip_p attribute into an entry name. For example,
// "knob_a" on a jControlFilmstrip becomes "knob_a_E.r.filmstrip", while on a jControlButton it
// would become "knob_a_E.b.filmstrip".
juce::String stripEnding (const juce::XmlElement& e)
{
    if (e.hasTagName ("jControlButton"))
        return "_E.b.filmstrip";
    if (e.hasTagName ("jControlHSlider"))
        return "_E.h.filmstrip";
    if (e.hasTagName ("jControlVSlider"))
        return "_E.v.filmstrip";
    // The fallback for all other tags, jControlFilmstrip among them, so knobs and switches share
    // this ending.
    return "_E.r.filmstrip";
}

// A loaded filmstrip. Width and height are those of a single frame, not of the whole image, which
// holds count frames one below the other. Check the image for null before using it.
struct Strip
{
    std::unique_ptr<juce::Image> image;
    int count = 0, width = 0, height = 0;
};

// A filmstrip entry as stored (the archives' scale stays 1, so nothing is
// chosen or resized).
Strip readStrip (const jSimpleArchive& archive, const juce::String& name)
{
    Strip s;
    // The call fills in count, width and height through its arguments, so they are to be read only
    // after it returns.
    s.image = archive.loadFilmstrip (name, s.count, s.width, s.height);
    return s;
}

// The brightest pixels of a frame (white paint), their centroid's direction
// from the frame's centre in degrees clockwise from 12 o'clock.
double pointerAngle (const juce::Image& frame, int& brightPixels)
{
    const juce::Image::BitmapData data (frame, juce::Image::BitmapData::readOnly);
    // Pixel indices run from 0 to width - 1, so the middle is half of that: a 64-pixel frame has
    // its centre at 31.5, with pixels 0 and 63 equally far away. The same value serves for y, so
    // the frame must be square.
    const double c = (frame.getWidth() - 1) * 0.5;
    double sx = 0, sy = 0;
    // The count goes back to the caller because the angle alone cannot tell that nothing was
    // found: with no bright pixel both sums stay 0 and the result is 180 degrees.
    brightPixels = 0;
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x)
        {
            const auto colour = data.getPixelColour (x, y);
            // The alpha limit drops the half-transparent pixels of soft edges. Brightness is that
            // of JUCE's HSB model, the strongest of the three channels, so a strongly saturated
            // light colour would count as well as white.
            if (colour.getAlpha() >= 250 && colour.getBrightness() >= 0.85f)
            {
                // Plain sums of the offsets are enough. Dividing them by the count would give the
                // centroid, but would not change its direction.
                sx += x - c;
                sy += y - c;
                ++brightPixels;
            }
        }
    // The arguments are swapped and y is negated because image rows grow downwards and 0 degrees
    // is up. Offsets of (0, -10) give 0, (10, 0) gives 90 and (-10, 0) gives -90. The jump between
    // -180 and 180 lies at 6 o'clock, outside the sweep the knobs use.
    return std::atan2 (sx, -sy) * 180.0 / pi;
}

// Adds nothing of its own. It gives the tests their suite name and takes over what the base
// fixture sets up.
class Artgen : public qvtest::PackedGuiArtTest
{
};

// Takes each top-level control that names a filmstrip, builds the entry name from its tag and
// compares the two stored sizes with each other and with the control's own attributes.
TEST_F (Artgen, EveryFilmstripAPanelNamesIsThereAtBothSizes)
{
    const auto descriptions = bundledDescriptions();
    // 2 * 136 + 1 = 273. As bundledDescriptions drops a panel it cannot read, this number is what
    // reveals one that is gone, and it must change whenever a module or a panel is added.
    ASSERT_EQ (descriptions.size(), 273u) << "136 modules with a pedal and a rack panel each, and the plug-in host's rack panel";
    int strips = 0;
    for (const auto& d : descriptions)
        for (auto* e : d.xml->getChildIterator())
        {
            const auto base = e->getStringAttribute ("filmstrip_p");
            // A missing attribute also reads as empty, so controls without a filmstrip are passed
            // over here.
            if (base.isEmpty())
                continue;
            const auto name = base + stripEnding (*e);
            // Many panels can name the same strip, so a failure is reported with the module and
            // the view it came from.
            SCOPED_TRACE ((d.module + " " + d.view + ": " + name).toStdString());
            ++strips;
            const auto plain = readStrip (product, name);
            const auto twice = readStrip (product, "GUIx2 " + name);
            // The image is dereferenced further down, so a missing strip has to end the test here.
            ASSERT_NE (plain.image, nullptr);
            ASSERT_NE (twice.image, nullptr);
            EXPECT_GT (plain.count, 0);
            // With equal counts a frame index means the same position at either size, so a control
            // can use one index for both.
            EXPECT_EQ (twice.count, plain.count);
            EXPECT_EQ (twice.width, 2 * plain.width);
            EXPECT_EQ (twice.height, 2 * plain.height);
            // The header describes the PNG: one set of frames stacked.
            EXPECT_EQ (plain.image->getWidth(), plain.width);
            // For example, 64 frames of 40 by 40 pixels must be stored as one picture 40 wide and
            // 2560 high.
            EXPECT_EQ (plain.image->getHeight(), plain.count * plain.height);
            EXPECT_EQ (twice.image->getHeight(), twice.count * twice.height);

            if (e->hasTagName ("jControlFilmstrip") && e->hasAttribute ("iMin") && ! base.startsWith ("knob"))
            {
                // Both ends count as positions: iMin 0 and iMax 2 need 3 frames. Strips whose name
                // starts with "knob" are kept out of this branch even if they have an iMin,
                // because their frames stand for angles and not for steps.
                EXPECT_EQ (plain.count, e->getIntAttribute ("iMax") - e->getIntAttribute ("iMin") + 1)
                    << "a switch shows one frame per position";
            }
            else if (e->hasTagName ("jControlFilmstrip"))
            {
                // A stepped knob too: the control picks the frame of each
                // step's angle on the printed scale.
                EXPECT_GE (plain.count, 64) << "a knob turns smoothly";
            }
            else if (e->hasTagName ("jControlButton"))
            {
                EXPECT_TRUE (plain.count == 2 || plain.count == 3);
            }
            // A slider's thumb must leave it room to travel.
            if (e->hasTagName ("jControlHSlider"))
            {
                // The limit is half the control's width in whole pixels: on a slider 101 wide the
                // thumb must be narrower than 50.
                EXPECT_LT (plain.width, e->getIntAttribute ("cx") / 2);
            }
        }
    // Guards against a pass without any checks, as would happen if the attribute's name changed
    // and the loop skipped everything.
    EXPECT_GT (strips, 40);
}

TEST_F (Artgen, EveryPictureAPanelNamesIsThereAtBothSizes)
{
    // Looks up both sizes of one picture. A width of 0 means that any size will do, and the height
    // is then ignored too. The ASSERTs return from this lambda and not from the test, so one
    // missing picture does not hide the ones after it.
    auto expectBothSizes = [&] (const juce::String& name, int width, int height) {
        SCOPED_TRACE (name.toStdString());
        const auto plain = product.getImage (name, true);
        const auto twice = product.getImage ("GUIx2 " + name, true);
        ASSERT_TRUE (plain.isValid());
        ASSERT_TRUE (twice.isValid());
        if (width > 0)
        {
            EXPECT_EQ (plain.getWidth(), width);
            EXPECT_EQ (plain.getHeight(), height);
        }
        EXPECT_EQ (twice.getWidth(), 2 * plain.getWidth());
        EXPECT_EQ (twice.getHeight(), 2 * plain.getHeight());
    };
    for (const auto& d : bundledDescriptions())
    {
        // The face is the panel's size: the panel takes its size from it.
        expectBothSizes (d.xml->getStringAttribute ("background"), d.xml->getIntAttribute ("cx"),
                         d.xml->getIntAttribute ("cy"));
        for (auto* e : d.xml->getChildWithTagNameIterator ("jControlLED"))
        {
            const auto lamp = e->getStringAttribute ("bg");
            expectBothSizes (lamp, 0, 0);
            // Each lamp has a partner picture: "led_red.png" goes with "ledbg_red.png". The lamp's
            // own size is passed as the expected one, so the two can be drawn over each other
            // without an offset.
            expectBothSizes (lamp.replace ("led_", "ledbg_"), product.getImage (lamp, true).getWidth(),
                             product.getImage (lamp, true).getHeight());
        }
    }
    // What the cabinet picker reads from the GUI archive.
    expectBothSizes ("generic_speaker_cone.png", 0, 0);
    expectBothSizes ("selected_dot.png", 0, 0);
    // The splash, stored once at its double size.
    const auto splash = product.getImage ("GUIx2 Q5_splash.png", true);
    EXPECT_EQ (splash.getWidth(), 1200);
    EXPECT_EQ (splash.getHeight(), 600);
}

TEST_F (Artgen, KnobsPointFromSevenToFiveOClock)
{
    juce::StringArray knobs;
    // The pattern finds the plain entries. The loop below adds the prefix to get at the
    // double-size ones.
    common.findEntries ("knob_*_E.r.filmstrip", knobs, false);
    // 2 shapes * 3 sizes = 6. Without this minimum, a pattern that matches nothing would let the
    // test pass with no knob measured.
    ASSERT_GE (knobs.size(), 6) << "a chicken-head and a round knob in three sizes";
    for (const auto& name : knobs)
        for (const auto& entry : { name, "GUIx2 " + name })
        {
            const auto strip = readStrip (common, entry);
            ASSERT_NE (strip.image, nullptr) << entry;
            // pointerAngle takes the centre from the width alone, so its result holds only for
            // square frames.
            ASSERT_EQ (strip.width, strip.height) << entry;
            // Frame 0 at 7 o'clock (-150 degrees), the middle at 12, the
            // last at 5 o'clock (+150), on a 300-degree sweep.
            const int last = strip.count - 1;
            // With an even count no frame points exactly at 12, so the expected angle is worked
            // out from the frame that is taken. For 64 frames, last is 63 and last / 2 is 31,
            // which gives -150 + 300 * 31 / 63, about -2.4 degrees. With 65 frames it is exactly
            // 0.
            const std::pair<int, double> expected[] = { { 0, -150.0 }, { last / 2, -150.0 + 300.0 * (last / 2) / last },
                                                        { last, 150.0 } };
            for (const auto& [frame, angle] : expected)
            {
                SCOPED_TRACE ((entry + " frame " + juce::String (frame)).toStdString());
                // Frames are stacked from the top down, so frame n starts at row n * height.
                const auto image = strip.image->getClippedImage ({ 0, frame * strip.height, strip.width, strip.height });
                int bright = 0;
                const double measured = pointerAngle (image, bright);
                // The least area grows with the frame, at a quarter of a percent of its pixels: a
                // 60-pixel frame needs more than 9. A few stray highlights are thus not taken for
                // a pointer.
                EXPECT_GT (bright, strip.width * strip.width / 400) << "the pointer is the brightest part";
                // On a strip of 64 frames one step is 300 / 63, about 4.8 degrees, so the
                // tolerance is roughly one frame.
                EXPECT_NEAR (measured, angle, 5.0);
            }
        }
}

TEST_F (Artgen, CabinetsAndMicrophonesCarryThePickersPictures)
{
    for (const char* kind : { "cabs", "mikes" })
    {
        const auto archives = shared.getChildFile (juce::String ("composite ir/") + kind).findChildFiles (juce::File::findFiles, false, "*.sa");
        // An empty or missing folder yields no files and the loop would check nothing, hence the
        // minimum.
        EXPECT_GE (archives.size(), 5) << kind;
        for (const auto& file : archives)
        {
            SCOPED_TRACE (file.getFileName().toStdString());
            jSimpleArchive archive (file.getFullPathName());
            // The picker asks for "cab" or "mike" and finds the PNG.
            const auto picture = archive.getImage (juce::String (kind) == "cabs" ? "cab" : "mike", false, 1.0f);
            ASSERT_TRUE (picture.isValid());
            // The shorter side decides, so a long and narrow picture cannot pass on its length
            // alone.
            EXPECT_GE (juce::jmin (picture.getWidth(), picture.getHeight()), 200) << "sharp when fitted into a picker";
            // The impulse responses are still there beside it.
            EXPECT_TRUE (archive.exists ("meta.xml"));
        }
    }
}

// Every entry the editor names, with its size at scale 1 (0: any size).
TEST_F (Artgen, TheEditorsArtIsThereAtBothSizes)
{
    // The height is looked at only when the width is above 0, so an entry needs either both
    // numbers or neither.
    struct Entry
    {
        const char* name;
        int width, height;
    };
    const Entry entries[] = {
        { "floor_760x630.jpg", 760, 630 },
        { "pedal_left_shadow.png", 0, 0 },
        { "pedal_right_shadow.png", 0, 0 },
        { "pedal_top_shadow.png", 0, 0 },
        { "pedal_bottom_shadow.png", 0, 0 },
        { "pedal_highlight.png", 0, 0 },
        { "pedalboard_left.png", 0, 0 },
        { "pedalboard_right.png", 0, 0 },
        { "pedalboard_tile.png", 0, 0 },
        { "pedalboard_b_tile.png", 0, 0 },
        { "pedalboard_shadow_left.png", 0, 0 },
        { "pedalboard_shadow_right.png", 0, 0 },
        { "pedalboard_shadow_tile.png", 0, 0 },
        { "caution-chock.png", 0, 0 },
        { "rug-highlight.png", 0, 0 },
        { "insertpedal_glow.png", 0, 0 },
        { "insertrack_glow.png", 0, 0 },
        { "ImageButton/ImageButton_add_device.png", 180, 180 },
        { "ImageButton/ImageButton_add_device_Light.png", 180, 180 },
        { "ImageButton/ImageButton_add_device_Hover.png", 180, 180 },
        { "ImageButton/ImageButton_add_device_Focused.png", 180, 180 },
        { "ImageButton/ImageButton_Cancel.png", 32, 32 },
        { "ImageButton/ImageButton_Cancel_Hover.png", 32, 32 },
        { "ImageButton/ImageButton_Cancel_Focused.png", 32, 32 },
        // The schematic's value editors.
        { "typethumbnail_int.png", 48, 48 },
        { "typethumbnail_float.png", 48, 48 },
        { "typethumbnail_text.png", 48, 48 },
        { "typethumbnail_memoryblock.png", 48, 48 },
        { "parametertransformation.png", 24, 24 },
    };
    for (const auto& e : entries)
    {
        SCOPED_TRACE (e.name);
        const auto plain = product.getImage (e.name, true);
        const auto twice = product.getImage (juce::String ("GUIx2 ") + e.name, true);
        ASSERT_TRUE (plain.isValid());
        ASSERT_TRUE (twice.isValid());
        if (e.width > 0)
        {
            EXPECT_EQ (plain.getWidth(), e.width);
            EXPECT_EQ (plain.getHeight(), e.height);
        }
        EXPECT_EQ (twice.getWidth(), 2 * plain.getWidth());
        EXPECT_EQ (twice.getHeight(), 2 * plain.getHeight());
        // At a GUI scale of 2 the archive hands out the variant unchanged.
        product.setScale (2.0);
        EXPECT_EQ (product.getImage (e.name, false, 1.0f).getWidth(), twice.getWidth());
        // The scale goes back before the next entry, whose plain size is measured at 1. Both
        // ASSERTs stand before the scale is raised, so neither can leave the loop with it at 2.
        product.setScale (1.0);
    }
    // The floor is a JPEG, whatever reads it by its name's ending.
    auto floor = product.createInputStream ("floor_760x630.jpg");
    ASSERT_NE (floor, nullptr);
    // A JPEG starts with the bytes ff d8. readByte returns a signed char, so without the cast the
    // first byte would compare as -1.
    EXPECT_EQ ((juce::uint8) floor->readByte(), 0xff);
    EXPECT_EQ ((juce::uint8) floor->readByte(), 0xd8);

    // The markers run along their bar: the pedal's is tall, the rack's wide.
    const auto pedalGlow = product.getImage ("insertpedal_glow.png", true);
    const auto rackGlow = product.getImage ("insertrack_glow.png", true);
    // An image that failed to load has a size of 0, so these comparisons also fail for a marker
    // that is missing.
    EXPECT_GT (pedalGlow.getHeight(), 288) << "longer than the pedal marker";
    EXPECT_GT (pedalGlow.getHeight(), 3 * pedalGlow.getWidth());
    EXPECT_GT (rackGlow.getWidth(), 750) << "longer than the rack marker";
    EXPECT_GT (rackGlow.getWidth(), 3 * rackGlow.getHeight());

    // The search icon is an SVG drawn in black strokes (the picker recolours
    // black).
    const auto svg = product.readEntryAsString ("ImageButton/ImageButton_SearchIcon.svg");
    const auto xml = juce::parseXML (svg);
    // parseXML returns null for text that is not well formed, and the pointer is used right after
    // this.
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("svg"));
    // This searches the raw text, so the colour has to be written in exactly this form. The same
    // black given as "black" or "#000" would fail.
    EXPECT_TRUE (svg.contains ("stroke=\"#000000\""));
    // Well-formed XML may still hold nothing drawable, so JUCE has to build a drawable from it as
    // well.
    EXPECT_NE (juce::Drawable::createFromSVG (*xml), nullptr);
}

// Mean brightness of every row of an image, top to bottom.
std::vector<float> rowBrightness (const juce::Image& image)
{
    // Index y of the result is row y of the image, and each value lies between 0 and 1. An invalid
    // image has no rows and gives an empty vector, so check the image before reading from the
    // result.
    std::vector<float> rows ((size_t) image.getHeight(), 0.0f);
    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
            rows[(size_t) y] += image.getPixelAt (x, y).getBrightness();
        // Dividing by the width makes the rows comparable with fixed limits: two pixels of 0.2 and
        // 0.6 give 0.4.
        rows[(size_t) y] /= (float) image.getWidth();
    }
    return rows;
}

// The editor centres the board on the floor (F = floor height at most, the
// board's top T = F/2 - h/2 with h the end caps' height) and stands the
// pedals on it from T + 105. Every bundled pedal but the cabinets' must stand
// on the rubber between the board's two bright rails, clear of the front
// rail's top edge, and board and shadow must fit on the floor.
TEST_F (Artgen, EveryBundledPedalStandsOnTheBoard)
{
    // All sizes here are taken at scale 1, in the same pixels as the panels' cy attribute, so they
    // can be added up directly.
    const int F = product.getImage ("floor_760x630.jpg", true).getHeight();
    const int h = product.getImage ("pedalboard_left.png", true).getHeight();
    const auto top = product.getImage ("pedalboard_tile.png", true);
    ASSERT_GT (h, 0);
    ASSERT_TRUE (top.isValid());
    EXPECT_EQ (product.getImage ("pedalboard_right.png", true).getHeight(), h);
    // The board's middle is made of two tiles, one above the other. Together they must be as high
    // as the end caps or the edges would not line up.
    EXPECT_EQ (top.getHeight() + product.getImage ("pedalboard_b_tile.png", true).getHeight(), h);
    // Keeps T above 0, so the board does not stick out over the floor's top edge.
    ASSERT_LT (h / 2, F / 2);
    // With F = 630 and caps 400 high, T is 315 - 200 = 115 and R is 220. The halves are rounded
    // separately, as the rule above has it: for caps 401 high T is still 115, while (F - h) / 2
    // would give 114.
    const int T = F / 2 - h / 2, R = T + 105;
    EXPECT_LE (T + product.getImage ("pedalboard_shadow_left.png", true).getHeight(), F) << "the shadow ends on the floor";

    // The rails from the pixels: they are the tile's bright rows, well above
    // the rubber's typical row. From the middle down, the first such row is
    // the front rail's top edge; from the middle up, the back rail's lower.
    const auto rows = rowBrightness (top);
    // The sort works on a copy, because the search for the rails needs the rows in their places.
    auto sorted = rows;
    std::sort (sorted.begin(), sorted.end());
    // The rails take up few rows, so the median row is rubber. The threshold lies halfway between
    // it and the brightest row: 0.2 and 0.8 give 0.5. Taking the middle and last elements needs at
    // least one row, which the check that the tile is valid provides.
    const float rubber = sorted[sorted.size() / 2], threshold = 0.5f * (rubber + sorted.back());
    ASSERT_GT (sorted.back() - rubber, 0.2f) << "bright rails on dark rubber";
    const int half = top.getHeight() / 2;
    int frontRail = half, backRail = half;
    // Goes down from the middle and stops on the first bright row, so frontRail is the index of
    // the rail's own top row. The bounds are tested before the row is read.
    while (frontRail < top.getHeight() && rows[(size_t) frontRail] < threshold)
        ++frontRail;
    // Goes up by looking at the row above, so backRail ends one past the rail: if rows 10 to 14
    // are bright, it is 15, the first row of rubber.
    while (backRail > 0 && rows[(size_t) backRail - 1] < threshold)
        --backRail;
    EXPECT_GT (frontRail, top.getHeight() - 40) << "the front rail runs along the tile's bottom";
    EXPECT_LT (backRail, 40) << "the back rail runs along the tile's top";
    EXPECT_GT (backRail, 5);

    int pedals = 0, tallest = 0;
    for (const auto& d : bundledDescriptions())
    {
        // The cabinets' tall pedal faces are not offered in the pedal view.
        jSimpleArchive archive (shared.getChildFile ("modules/" + d.module + ".sa").getFullPathName());
        const auto meta = archive.readXml ("meta.xml", true);
        // Opening the archive again is needed because a Description holds no categories. The check
        // comes before the filter, so it also covers rack panels and cabinets.
        ASSERT_NE (meta, nullptr);
        if (d.view != "pedal" || meta->getStringAttribute ("categories") == "Speakers")
            continue;
        ++pedals;
        const int height = d.xml->getIntAttribute ("cy");
        tallest = std::max (tallest, height);
        // T is on both sides, so this asks that the back rail ends within the first 105 rows of
        // the tile.
        EXPECT_GE (R, T + backRail) << d.module << " stands on the back rail";
        // Adds 15 pixels of clearance below the pedal. A face 360 high needs 105 + 360 + 15 = 480
        // rows above the front rail.
        EXPECT_LE (R + height + 15, T + frontRail) << d.module << " stands on or over the front rail";
        EXPECT_GE (height, 288) << d.module;
    }
    // Of the 136 modules with a pedal panel, 4 are cabinets, which leaves 132. A new pedal or amp
    // changes this number along with the 273 above.
    EXPECT_EQ (pedals, 132);
    EXPECT_GE (tallest, 360) << "the tallest face is the one that has to fit";
    // The add-module button's centre lies on the rubber, below the row's top.
    const int y = (int) (T + 0.6 * top.getHeight());
    // T cancels out here too: 0.6 of the tile's height has to lie between 105 and the front rail.
    // For a tile 500 high the centre is at 300.
    EXPECT_GT (y, R);
    EXPECT_LT (y, T + frontRail);
}

// The editor lays the caption "Click here to add a Module" out under the
// add-module button in a box 1.5 times the button wide (the button shows at
// half its image's size), in at most two lines of its 14-pixel text: the
// caption must fit there whole.
TEST_F (Artgen, TheAddModuleCaptionFitsUnderItsButton)
{
    // Fonts and text layout need the GUI set up first.
    ASSERT_TRUE (qvtest::ensureGui());
    const juce::String caption ("Click here to add a Module");
    // The typeface comes from the look and feel, so the widths are measured in the face it
    // supplies and not in JUCE's default.
    const juce::Font text (qv::installQuorvaneLookAndFeel().getTypefaceForFont (juce::Font (14.0f)));
    for (const char* name : { "ImageButton/ImageButton_add_device.png", "ImageButton/ImageButton_add_device_Light.png" })
    {
        SCOPED_TRACE (name);
        const int bw = product.getImage (name, true).getWidth() / 2;
        // The button's image is 180 wide, so bw is 90, and 90 / 4 is 22 in whole numbers. The box
        // is therefore 90 + 44 = 134 wide, one less than 1.5 times 90.
        const int boxWidth = bw + 2 * (bw / 4);
        juce::GlyphArrangement laid;
        // The final 1.0 is the least horizontal scale, so JUCE may not squeeze the letters. Text
        // that does not fit in two lines is cut short with an ellipsis, and that is what the
        // comparison below detects.
        laid.addFittedText (text.withHeight (14.0f), caption, 0.0f, 0.0f, (float) boxWidth, (float) bw,
                            juce::Justification::centred, 2, 1.0f);
        juce::String shown;
        // Spaces are left out on both sides because the one at the line break may or may not be
        // laid out as a glyph.
        for (int i = 0; i < laid.getNumGlyphs(); ++i)
            if (! laid.getGlyph (i).isWhitespace())
                shown << juce::String::charToString (laid.getGlyph (i).getCharacter());
        EXPECT_EQ (shown, caption.removeCharacters (" ")) << "cut in a box " << boxWidth << " wide";
        // A count of -1 takes in all glyphs from the first one on.
        const auto bounds = laid.getBoundingBox (0, -1, true);
        EXPECT_LE (bounds.getWidth(), (float) boxWidth + 0.5f);
    }
}

TEST_F (Artgen, EveryModuleCarriesItsThumbnailsAndPickerData)
{
    struct Expected
    {
        const char* module;
        const char* categories;
        const char* type;
    };
    // The strings are compared whole, so the order within a category list matters:
    // "Pedals|Effects" and "Effects|Pedals" are different values. The loop visits only what is
    // listed, so a new module needs a row here to be checked.
    const Expected table[] = {
        { "britishamp", "Amps", "British" },      { "amp7410", "Amps", "American" },
        { "tessel30", "Amps", "British" },       { "foxamp", "Amps", "British" },
        { "acm900", "Amps", "British" },
        { "greenod", "Pedals", "Overdrive" },    { "ratdist", "Pedals", "Distortion" },
        { "sherff", "Pedals", "Distortion" },    { "zenman", "Pedals", "Overdrive" },
        { "om", "Pedals", "Distortion" },        { "diodegate", "Pedals", "Dynamics" },
        { "chorus", "Pedals", "Modulation" },    { "bbddelay", "Pedals|Effects", "Delay" },
        { "phaser", "Pedals", "Modulation" },    { "wah", "Pedals", "Wah" },
        { "ambience", "Pedals|Effects", "Reverb" },
        { "compressor", "Pedals", "Dynamics" },  { "noisegate", "Pedals", "Dynamics" },
        { "octave", "Pedals", "Pitch" },        { "pitchbender", "Pedals", "Pitch" },
        { "fretraiser", "Pedals", "Pitch" },    { "downtuner", "Pedals", "Pitch" },
        { "tankreverb", "Pedals|Effects", "Reverb" },
        { "analogecho", "Pedals|Effects", "Delay" },
        { "octavefuzz", "Pedals", "Distortion" },
        { "amberod", "Pedals", "Overdrive" },
        { "skyline", "Pedals", "Overdrive" },
        { "emberdist", "Pedals", "Distortion" },
        { "bassgrind", "Pedals", "Distortion" },
        { "bassscoop", "Pedals", "EQ" },
        { "harmony", "Pedals", "Pitch" },
        { "sustainer", "Pedals", "Dynamics" },
        { "gilded", "Pedals", "Overdrive" },
        { "swirlphaser", "Pedals", "Modulation" },
        { "glidewah", "Pedals", "Wah" },
        { "atrium", "Pedals|Effects", "Reverb" },
        { "howl", "Pedals", "Pitch" },
        { "chordbender", "Pedals", "Pitch" },
        { "pitchecho", "Pedals|Effects", "Delay" },
        { "tidephaser", "Pedals", "Modulation" },
        { "throbvibe", "Pedals", "Modulation" },
        { "sweepfilter", "Pedals", "Modulation" },
        { "envfilter", "Pedals", "Wah" },
        { "spincab", "Pedals|Effects", "Modulation" },
        { "crimsondist", "Pedals", "Distortion" },
        { "clearboost", "Pedals", "Overdrive" },
        { "raildist", "Pedals", "Distortion" },
        { "triadfuzz", "Pedals", "Distortion" },
        { "orbfuzz", "Pedals", "Distortion" },
        { "bloomswell", "Pedals", "Dynamics" },
        { "chimewah", "Pedals", "Wah" },
        { "halo", "Pedals|Effects", "Reverb" },
        { "backwards", "Pedals|Effects", "Delay" },
        { "warpecho", "Pedals|Effects", "Delay" },
        { "widedoubler", "Pedals", "Modulation" },
        { "clangring", "Pedals", "Modulation" },
        { "highoctaves", "Pedals", "Pitch" },
        { "bytecrusher", "Pedals", "Distortion" },
        { "studiogate", "Effects", "Dynamics" },
        { "warblevibe", "Pedals", "Modulation" },
        { "footvolume", "Pedals", "Dynamics" },
        { "fivebandeq", "Effects", "EQ" },
        { "autopan", "Pedals", "Modulation" },
        { "acousticbody", "Pedals", "EQ" },
        { "seasickvibe", "Pedals", "Modulation" },
        { "jetflanger", "Pedals", "Modulation" },
        { "suboctaves", "Pedals", "Pitch" },
        { "nervedrive", "Pedals", "Overdrive" },
        { "nervehigain", "Pedals", "Distortion" },
        { "cometflanger", "Pedals", "Modulation" },
        { "levelkeeper", "Effects", "Dynamics" },
        { "prismchorus", "Pedals", "Modulation" },
        { "quadeq", "Effects", "EQ" },
        { "hushfilter", "Pedals", "Dynamics" },
        { "keycomp", "Effects", "Dynamics" },
        { "quackfilter", "Pedals", "Wah" },
        { "onyxwah", "Pedals", "Wah" },
        { "spacechorus", "Pedals|Effects", "Modulation" },
        { "roomlibrary", "Pedals|Effects", "Reverb" },
        { "breathecho", "Pedals|Effects", "Delay" },
        { "keyharmony", "Effects|Pedals", "Pitch" },
        { "peakecho", "Pedals|Effects", "Delay" },
        { "reelecho", "Pedals|Effects", "Delay" },
        { "twindrift", "Pedals", "Pitch" },
        { "snapfreeze", "Pedals", "Pitch" },
        { "sympecho", "Pedals|Effects", "Delay" },
        { "granitebass", "Amps", "Bass" },
        { "pocketbass", "Amps", "Bass" },
        { "crystalcombo", "Amps", "Clean" },
        { "crystalchorus", "Pedals|Effects", "Modulation" },
        { "classa30head", "Amps", "British" },
        { "quadchannel", "Amps", "High Gain" },
        { "hottweed", "Amps", "American" },
        { "tweedbig", "Amps", "American" },
        { "tweedsmall", "Amps", "American" },
        { "tweedpractice", "Amps", "American" },
        { "bfnormal", "Amps", "American" },
        { "bfvibrato", "Amps", "American" },
        { "bfsmall", "Amps", "American" },
        { "bfsmallreverb", "Amps", "American" },
        { "bf410reverb", "Amps", "American" },
        { "bfvibreverb", "Amps", "American" },
        { "bftiny", "Amps", "American" },
        { "brit45", "Amps", "British" },
        { "chimecombo", "Amps", "British" },
        { "chimehot", "Amps", "British" },
        { "tubebasscombo", "Amps", "Bass" },
        { "bfmaster", "Amps", "American" },
        { "bf212reverb", "Amps", "American" },
        { "plexihead", "Amps", "British" },
        { "plexismall", "Amps", "British" },
        { "tubebasshead", "Amps", "Bass" },
        { "tubebassscoop", "Amps", "Bass" },
        { "plexi100", "Amps", "British" },
        { "britleadmod", "Amps", "British" },
        { "britleadbright", "Amps", "British" },
        { "britleadboost", "Amps", "British" },
        { "britlead100", "Amps", "British" },
        { "britlead50", "Amps", "British" },
        { "calilead", "Amps", "American" },
        { "modernhigain", "Amps", "High Gain" },
        { "trichannel", "Amps", "High Gain" },
        { "boutique3ch", "Amps", "High Gain" },
        { "classa30", "Amps", "British" },
        { "plexibrown", "Amps", "British" },
        { "hotlead", "Amps", "High Gain" },
        { "extlead", "Amps", "High Gain" },
        { "thru", "Pedals|Effects", "Utility" }, { "cabmic", "Speakers", "Cabinets" },
        { "ircab", "Speakers", "Cabinets" },     { "irloader", "Speakers", "Cabinets" },
        { "longircab", "Speakers", "Cabinets" },
        { "ampprofiler", "Amps", "Clone" },      { "eqmatch", "Effects|Pedals", "EQ" },
    };
    for (const auto& e : table)
    {
        SCOPED_TRACE (e.module);
        jSimpleArchive archive (shared.getChildFile ("modules").getChildFile (juce::String (e.module) + ".sa").getFullPathName());
        ASSERT_TRUE (archive.isValid());
        const auto meta = archive.readXml ("meta.xml", true);
        ASSERT_NE (meta, nullptr);
        EXPECT_EQ (meta->getStringAttribute ("categories"), e.categories);
        EXPECT_EQ (meta->getStringAttribute ("type"), e.type);

        const auto pedal = archive.getImage ("pedal_thumb.png", false, 1.0f);
        const auto rack = archive.getImage ("rack_thumb.png", false, 1.0f);
        // The proportions below divide by the heights, so both pictures must be valid first.
        ASSERT_TRUE (pedal.isValid());
        ASSERT_TRUE (rack.isValid());
        // The picker crops the pedal to what is visible; the face is left.
        EXPECT_TRUE (cropImageToContent (pedal, 0.1f).isValid());
        // Small renders of the faces, in their proportions.
        const auto pedalXml = archive.readXml ("gui_pedal.xml", true);
        const auto rackXml = archive.readXml ("gui_rack.xml", true);
        ASSERT_NE (pedalXml, nullptr);
        ASSERT_NE (rackXml, nullptr);
        EXPECT_LE (pedal.getHeight(), 100) << "fits a pedal tile";
        EXPECT_LT (rack.getWidth(), rackXml->getIntAttribute ("cx") / 2);
        EXPECT_NEAR ((double) pedal.getWidth() / pedal.getHeight(),
                     pedalXml->getDoubleAttribute ("cx") / pedalXml->getDoubleAttribute ("cy"), 0.03);
        // The tolerance is wider than the pedal's because the ratio of a wide, low picture moves
        // more when sizes are rounded. One pixel of width changes 300 by 40 by 0.025, but 50 by 90
        // by only 0.011.
        EXPECT_NEAR ((double) rack.getWidth() / rack.getHeight(),
                     rackXml->getDoubleAttribute ("cx") / rackXml->getDoubleAttribute ("cy"), 0.15);
        for (const char* name : { "pedal_thumb.png", "rack_thumb.png" })
        {
            const auto plain = archive.getImage (name, true);
            const auto twice = archive.getImage (juce::String ("GUIx2 ") + name, true);
            ASSERT_TRUE (twice.isValid()) << name;
            EXPECT_EQ (twice.getWidth(), 2 * plain.getWidth()) << name;
        }
    }
}

// The title bar's panel as the GUI toolkit builds it: every control the title
// bar relies on, of the kind it needs, with its art, clear of the places the
// title bar keeps for its own components.
TEST_F (Artgen, TheTitleBarPanelLoadsWithEveryControl)
{
    ASSERT_TRUE (qvtest::ensureGui());
    // sharedFolderPath is a global that outlives this test, so its old value is kept here and put
    // back in the last line.
    const auto previousShared = sharedFolderPath;
    sharedFolderPath = shared.getFullPathName();
    for (const double scale : { 1.0, 2.0 })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        // The scale has to be set before the panel is made, since the panel takes its size and art
        // from the archive while loading. Each pass builds a new panel for that reason.
        product.setScale (scale);
        jControlPanel panel (nullptr, &product);
        EXPECT_TRUE (panel.loadPanel (&product, "titlegui.xml", {}, {}, {}, 0.0, 0.0));
        EXPECT_EQ (panel.getWidth(), (int) (750 * scale));
        EXPECT_EQ (panel.getHeight(), (int) (80 * scale));

        for (const char* name : { "stomps_a", "stomps_b", "amps_a", "amps_b", "effects_a", "effects_b" })
        {
            // findControl gives the base type. The cast yields null both for a name that is not
            // there and for a control of another kind, so the one check covers both.
            auto* button = dynamic_cast<jControlImageButton*> (panel.findControl (name));
            ASSERT_NE (button, nullptr) << name;
            EXPECT_TRUE (button->toggleMode) << name << " shows which view is on";
            EXPECT_TRUE (button->hoverImage.isValid() && button->pressedImage.isValid()) << name;
        }
        for (const char* name : { "savecurrentpreset", "clearcurrentpreset", "modulepicker", "mixer_in", "mixer_out",
                                  "mixer_instrument_modeler", "about", "options", "open_user_guide", "gigmode" })
        {
            auto* button = dynamic_cast<jControlImageButton*> (panel.findControl (name));
            ASSERT_NE (button, nullptr) << name;
            // A button draws either from an SVG or from bitmaps. Which of the two counts as its
            // art depends on svgMode.
            EXPECT_TRUE (button->svgMode ? button->drawable != nullptr : button->hoverImage.isValid()) << name;
            EXPECT_GT (button->getWidth(), 10) << name;
        }
        EXPECT_NE (dynamic_cast<jControlTextDisplay*> (panel.findControl ("current_preset_name")), nullptr);

        std::vector<jControl*> controls;
        panel.getControls (controls);
        std::vector<int> steps;
        // Both areas are given at scale 1: the first spans x from 140 to 220, the second from 240
        // to 521. Rectangles that only touch do not intersect, so a control may start exactly at
        // 220.
        const juce::Rectangle<int> tempo (140, 3, 80, 31), presets (240, 3, 281, 31);
        for (size_t i = 0; i < controls.size(); ++i)
        {
            auto* c = controls[i];
            SCOPED_TRACE (c->getMapName (0).toStdString());
            if (c->getMapName (0) == "PRESETSTEP")
                if (auto* b = dynamic_cast<jControlImageButton*> (c))
                    steps.push_back (b->clickValue);
            // Brings the bounds back to scale 1, so that one set of limits serves both passes: x =
            // 280 at scale 2 becomes 140.
            const auto unscaled = (c->getBounds().toDouble() / scale).toNearestInt();
            EXPECT_TRUE (juce::Rectangle<int> (0, 0, 750, 80).contains (unscaled));
            EXPECT_FALSE (unscaled.intersects (tempo));
            EXPECT_FALSE (unscaled.intersects (presets));
            // Starting at i + 1 compares each pair once and never a control with itself.
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE (c->getBounds().intersects (controls[j]->getBounds())) << controls[j]->getMapName (0);
        }
        // Sorting makes the order of the controls in the panel irrelevant. There must be exactly
        // two step buttons, one with -1 and one with +1.
        std::sort (steps.begin(), steps.end());
        EXPECT_EQ (steps, (std::vector<int> { -1, 1 }));
    }
    product.setScale (1.0);
    sharedFolderPath = previousShared;
}

// Tells two kinds of refusal apart by exit code: 2 for a command line it cannot take, 1 for a run
// that cannot be carried out. The printed text is checked as well, since several causes share the
// 1.
TEST_F (Artgen, TheGeneratorRefusesWhatItCannotDo)
{
    if (! tool.existsAsFile())
        GTEST_SKIP() << "qv-artgen is not built";
    // Each run gets an output folder of its own, so what one leaves behind cannot influence the
    // next.
    qvtest::TempFolder tmp;
    EXPECT_EQ (qvtest::runProgram (tool, {}).code, 2);
    EXPECT_EQ (qvtest::runProgram (tool, { "--out", tmp.file ("a").getFullPathName(), "--bogus" }).code, 2);

    // The folder "none" is never created, so no typeface can be found in it.
    const auto noFonts = qvtest::runProgram (tool, { "--out", tmp.file ("b").getFullPathName(), "--fonts",
                                                     tmp.file ("none").getFullPathName() });
    EXPECT_EQ (noFonts.code, 1);
    EXPECT_TRUE (noFonts.printed.contains ("missing typeface")) << noFonts.printed;

    // A folder it did not write is left alone.
    tmp.writeText ("mine/keep.txt", "keep");
    // Real fonts are passed here so that the run gets past the typeface check and the refusal
    // comes from the folder's contents.
    const auto foreign = qvtest::runProgram (tool, { "--out", tmp.file ("mine").getFullPathName(), "--fonts",
                                                     "/usr/share/fonts/opentype/inter" });
    EXPECT_EQ (foreign.code, 1);
    EXPECT_TRUE (foreign.printed.contains ("did not write")) << foreign.printed;
    EXPECT_EQ (tmp.file ("mine/keep.txt").loadFileAsString(), "keep");

    // Asks for modules without saying where their art is, and the message has to name the option
    // that is lacking.
    const auto noArt = qvtest::runProgram (tool, { "--out", tmp.file ("c").getFullPathName(), "--fonts",
                                                   "/usr/share/fonts/opentype/inter", "--modules",
                                                   binaryDir.getFullPathName() });
    EXPECT_EQ (noArt.code, 1);
    EXPECT_TRUE (noArt.printed.contains ("--art")) << noArt.printed;
}

TEST_F (Artgen, TheSameInputsGiveTheSameBytes)
{
    if (! tool.existsAsFile())
        GTEST_SKIP() << "qv-artgen is not built";
    // What the build itself generated serves as the reference for a fresh run.
    const auto built = binaryDir.getChildFile ("artgen/gui/shared");
    ASSERT_TRUE (built.isDirectory());
    qvtest::TempFolder tmp;
    const auto run = qvtest::runProgram (tool, { "--out", tmp.file ("out").getFullPathName(), "--fonts",
                                                 "/usr/share/fonts/opentype/inter" });
    ASSERT_EQ (run.code, 0) << run.printed;
    const auto fresh = tmp.file ("out/gui/shared").findChildFiles (juce::File::findFiles, false);
    // Equal counts, together with the loop below finding each fresh file in the reference folder,
    // mean both hold the same set of names. The loop alone would miss a file that exists only in
    // the build's folder.
    EXPECT_EQ (fresh.size(), built.findChildFiles (juce::File::findFiles, false).size());
    for (const auto& f : fresh)
        EXPECT_TRUE (f.hasIdenticalContentTo (built.getChildFile (f.getFileName()))) << f.getFileName();
}
} // namespace
} // namespace
} // namespace artgen_tests
