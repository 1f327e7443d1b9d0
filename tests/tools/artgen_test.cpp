#include "presets/simplearchive.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

// The GUI art qv-artgen draws, as the build packs it into the shared data
// folder: every image and filmstrip the bundled panels name is there at both
// sizes, with sizes and frame counts that fit together and fit the controls,
// and the knobs point where their frames say.
namespace
{
const juce::File binaryDir (QV_BINARY_DIR);
const juce::File shared = binaryDir.getChildFile ("shared");
const juce::File tool = binaryDir.getChildFile ("tools/qv-artgen/qv-artgen");
constexpr double pi = 3.14159265358979;

struct Description
{
    juce::String module, view;
    std::unique_ptr<juce::XmlElement> xml;
};

// The panel descriptions of every packed module.
std::vector<Description> bundledDescriptions()
{
    std::vector<Description> out;
    for (const auto& file : shared.getChildFile ("modules").findChildFiles (juce::File::findFiles, false, "*.sa"))
    {
        jSimpleArchive archive (file.getFullPathName());
        for (const char* view : { "pedal", "rack" })
            if (auto xml = archive.readXml (juce::String ("gui_") + view + ".xml", true))
                out.push_back ({ file.getFileNameWithoutExtension(), view, std::move (xml) });
    }
    return out;
}

juce::String stripEnding (const juce::XmlElement& e)
{
    if (e.hasTagName ("jControlButton"))
        return "_E.b.filmstrip";
    if (e.hasTagName ("jControlHSlider"))
        return "_E.h.filmstrip";
    if (e.hasTagName ("jControlVSlider"))
        return "_E.v.filmstrip";
    return "_E.r.filmstrip";
}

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
    s.image = archive.loadFilmstrip (name, s.count, s.width, s.height);
    return s;
}

// The brightest pixels of a frame (white paint), their centroid's direction
// from the frame's centre in degrees clockwise from 12 o'clock.
double pointerAngle (const juce::Image& frame, int& brightPixels)
{
    const juce::Image::BitmapData data (frame, juce::Image::BitmapData::readOnly);
    const double c = (frame.getWidth() - 1) * 0.5;
    double sx = 0, sy = 0;
    brightPixels = 0;
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x)
        {
            const auto colour = data.getPixelColour (x, y);
            if (colour.getAlpha() >= 250 && colour.getBrightness() >= 0.85f)
            {
                sx += x - c;
                sy += y - c;
                ++brightPixels;
            }
        }
    return std::atan2 (sx, -sy) * 180.0 / pi;
}

class Artgen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (shared.getChildFile ("gui/shared.sa").existsAsFile())
            << "no packed GUI art in " << shared.getFullPathName() << " (build the qv_shared_data target)";
        common.open (shared.getChildFile ("gui/shared.sa").getFullPathName());
        product.open (shared.getChildFile ("gui/Q5.sa").getFullPathName());
        ASSERT_TRUE (common.isValid());
        ASSERT_TRUE (product.isValid());
        // The process's GUI archive: the product's resources over the shared.
        product.setFallback (&common, false);
    }

    jSimpleArchive common, product;
};

TEST_F (Artgen, EveryFilmstripAPanelNamesIsThereAtBothSizes)
{
    const auto descriptions = bundledDescriptions();
    ASSERT_EQ (descriptions.size(), 10u) << "five modules, each with a pedal and a rack panel";
    int strips = 0;
    for (const auto& d : descriptions)
        for (auto* e : d.xml->getChildIterator())
        {
            const auto base = e->getStringAttribute ("filmstrip_p");
            if (base.isEmpty())
                continue;
            const auto name = base + stripEnding (*e);
            SCOPED_TRACE ((d.module + " " + d.view + ": " + name).toStdString());
            ++strips;
            const auto plain = readStrip (product, name);
            const auto twice = readStrip (product, "GUIx2 " + name);
            ASSERT_NE (plain.image, nullptr);
            ASSERT_NE (twice.image, nullptr);
            EXPECT_GT (plain.count, 0);
            EXPECT_EQ (twice.count, plain.count);
            EXPECT_EQ (twice.width, 2 * plain.width);
            EXPECT_EQ (twice.height, 2 * plain.height);
            // The header describes the PNG: one set of frames stacked.
            EXPECT_EQ (plain.image->getWidth(), plain.width);
            EXPECT_EQ (plain.image->getHeight(), plain.count * plain.height);
            EXPECT_EQ (twice.image->getHeight(), twice.count * twice.height);

            if (e->hasTagName ("jControlFilmstrip") && e->hasAttribute ("iMin"))
            {
                EXPECT_EQ (plain.count, e->getIntAttribute ("iMax") - e->getIntAttribute ("iMin") + 1)
                    << "a switch shows one frame per position";
            }
            else if (e->hasTagName ("jControlFilmstrip"))
            {
                EXPECT_GE (plain.count, 64) << "a knob turns smoothly";
            }
            else if (e->hasTagName ("jControlButton"))
            {
                EXPECT_TRUE (plain.count == 2 || plain.count == 3);
            }
            // A slider's thumb must leave it room to travel.
            if (e->hasTagName ("jControlHSlider"))
            {
                EXPECT_LT (plain.width, e->getIntAttribute ("cx") / 2);
            }
        }
    EXPECT_GT (strips, 40);
}

TEST_F (Artgen, EveryPictureAPanelNamesIsThereAtBothSizes)
{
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
    common.findEntries ("knob_*_E.r.filmstrip", knobs, false);
    ASSERT_GE (knobs.size(), 6) << "a chicken-head and a round knob in three sizes";
    for (const auto& name : knobs)
        for (const auto& entry : { name, "GUIx2 " + name })
        {
            const auto strip = readStrip (common, entry);
            ASSERT_NE (strip.image, nullptr) << entry;
            ASSERT_EQ (strip.width, strip.height) << entry;
            // Frame 0 at 7 o'clock (-150 degrees), the middle at 12, the
            // last at 5 o'clock (+150), on a 300-degree sweep.
            const int last = strip.count - 1;
            const std::pair<int, double> expected[] = { { 0, -150.0 }, { last / 2, -150.0 + 300.0 * (last / 2) / last },
                                                        { last, 150.0 } };
            for (const auto& [frame, angle] : expected)
            {
                SCOPED_TRACE ((entry + " frame " + juce::String (frame)).toStdString());
                const auto image = strip.image->getClippedImage ({ 0, frame * strip.height, strip.width, strip.height });
                int bright = 0;
                const double measured = pointerAngle (image, bright);
                EXPECT_GT (bright, strip.width * strip.width / 400) << "the pointer is the brightest part";
                EXPECT_NEAR (measured, angle, 5.0);
            }
        }
}

TEST_F (Artgen, CabinetsAndMicrophonesCarryThePickersPictures)
{
    for (const char* kind : { "cabs", "mikes" })
    {
        const auto archives = shared.getChildFile (juce::String ("composite ir/") + kind).findChildFiles (juce::File::findFiles, false, "*.sa");
        EXPECT_GE (archives.size(), 5) << kind;
        for (const auto& file : archives)
        {
            SCOPED_TRACE (file.getFileName().toStdString());
            jSimpleArchive archive (file.getFullPathName());
            // The picker asks for "cab" or "mike" and finds the PNG.
            const auto picture = archive.getImage (juce::String (kind) == "cabs" ? "cab" : "mike", false, 1.0f);
            ASSERT_TRUE (picture.isValid());
            EXPECT_GE (juce::jmin (picture.getWidth(), picture.getHeight()), 200) << "sharp when fitted into a picker";
            // The impulse responses are still there beside it.
            EXPECT_TRUE (archive.exists ("meta.xml"));
        }
    }
}

TEST_F (Artgen, TheGeneratorRefusesWhatItCannotDo)
{
    if (! tool.existsAsFile())
        GTEST_SKIP() << "qv-artgen is not built";
    qvtest::TempFolder tmp;
    EXPECT_EQ (qvtest::runProgram (tool, {}).code, 2);
    EXPECT_EQ (qvtest::runProgram (tool, { "--out", tmp.file ("a").getFullPathName(), "--bogus" }).code, 2);

    const auto noFonts = qvtest::runProgram (tool, { "--out", tmp.file ("b").getFullPathName(), "--fonts",
                                                     tmp.file ("none").getFullPathName() });
    EXPECT_EQ (noFonts.code, 1);
    EXPECT_TRUE (noFonts.printed.contains ("missing typeface")) << noFonts.printed;

    // A folder it did not write is left alone.
    tmp.writeText ("mine/keep.txt", "keep");
    const auto foreign = qvtest::runProgram (tool, { "--out", tmp.file ("mine").getFullPathName(), "--fonts",
                                                     "/usr/share/fonts/opentype/inter" });
    EXPECT_EQ (foreign.code, 1);
    EXPECT_TRUE (foreign.printed.contains ("did not write")) << foreign.printed;
    EXPECT_EQ (tmp.file ("mine/keep.txt").loadFileAsString(), "keep");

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
    const auto built = binaryDir.getChildFile ("artgen/gui/shared");
    ASSERT_TRUE (built.isDirectory());
    qvtest::TempFolder tmp;
    const auto run = qvtest::runProgram (tool, { "--out", tmp.file ("out").getFullPathName(), "--fonts",
                                                 "/usr/share/fonts/opentype/inter" });
    ASSERT_EQ (run.code, 0) << run.printed;
    const auto fresh = tmp.file ("out/gui/shared").findChildFiles (juce::File::findFiles, false);
    EXPECT_EQ (fresh.size(), built.findChildFiles (juce::File::findFiles, false).size());
    for (const auto& f : fresh)
        EXPECT_TRUE (f.hasIdenticalContentTo (built.getChildFile (f.getFileName()))) << f.getFileName();
}
} // namespace
