/*
 * Builds cabinet and microphone controls over a shared folder of small test pictures and
 * descriptions, then checks what they load, draw and send. A broadcast name makes a control look
 * up its folder, and for a cabinet the meta.xml there fills the map of recording positions.
 * Hovering and clicking search that map: a hit sends the recording's number, a miss passes the
 * press to the panel. Since loading and redrawing follow the broadcast, the tests pump messages
 * before they look at the result.
 */
#include "gui/controls/widgets/jcontrolcabmic.h"
#include "tests/support/buildpaths.h"

#include "tests/gui/controls/controltestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace cabmic_tests
{
namespace
{

namespace
{
using qvtest::png;
using qvtest::solid;

juce::MemoryBlock pngOf (juce::Colour colour, int width, int height)
{
    return png (solid (width, height, colour));
}

// Neither colour comes near white, so the white selected dot stands out by brightness, and a plain
// picture can be compared exactly.
const juce::Colour cabBlue { 0xff2040c0u };
const juce::Colour micGreen { 0xff20c040u };

// Fills a shared folder with two cabinets, two microphones and the cone and dot pictures before
// each test, then makes the panel. Tests may add more cabinets before they load a control.
class CabinetAndMicrophone : public qvtest::sharedFolderPanelTest<>
{
protected:
    void SetUp() override
    {
        sharedFolderPanelTest::SetUp();
        // A fatal assertion in the base SetUp ends only that function, so it is checked here
        // before the shared folder is written to.
        if (HasFatalFailure())
            return;
        shared.write ("gui/generic_speaker_cone.png", pngOf (juce::Colour (0xff404040u), 80, 80));
        shared.write ("gui/selected_dot.png", pngOf (juce::Colours::white, 8, 8));
        // A 2:1 picture: fitted into 100 x 100 it is 100 x 50 at y 25.
        shared.write ("composite ir/cabs/Test Cab/cab.png", pngOf (cabBlue, 200, 100));
        // The recordings give their place in both accepted forms, pos and percent_x with
        // percent_y. Their numbers have gaps, which shows that positions are found by recording
        // number and not by order.
        shared.writeText ("composite ir/cabs/Test Cab/meta.xml",
                          "<cabinet><recording number=\"1\" pos=\"25, 50\"/>"
                          "<recording number=\"3\" pos=\"75, 50\" distance=\"2\"/>"
                          "<recording number=\"5\" percent_x=\"50\" percent_y=\"10\"/></cabinet>");
        // The older cabinet names in a later test have to end up at this folder.
        shared.write ("composite ir/cabs/7410 Prototype 2x12/cab.png", pngOf (cabBlue, 10, 10));
        shared.write ("composite ir/mikes/SM57/mike.png", pngOf (micGreen, 64, 32));
        shared.write ("composite ir/mikes/R121 (M)/mike.png", pngOf (micGreen, 64, 32));
        makePanel (240, 160);
    }

    // Loads a cabinet control at 20, 20 with the extra attributes and then broadcasts the
    // cabinet's name to it. If the control cannot be loaded nothing is broadcast and the caller
    // gets null.
    jControlCab* loadCab (const juce::String& name, const juce::String& extra = {})
    {
        auto* cab = load<jControlCab> ("<jControlCab MapName=\"cab_name\" MapName2nd=\"cab_recording\" x=\"20\" "
                                       "y=\"20\" " + extra + "/>");
        if (cab != nullptr)
            panel->broadcastValue ("cab_name", name);
        return cab;
    }
};
} // namespace

// Follows a whole selection: the panel's answer marks recording 1, hovering finds recording 3, and
// a click sends 3 and moves the bright dot.
TEST_F (CabinetAndMicrophone, ClickOnARecordingPositionPicksIt)
{
    // The answer is in place before the control exists, so its first question about the recording
    // already gets 1.
    panel->answers["cab_recording"] = 1;
    auto* cab = loadCab ("Test Cab", "bUseInfo1=\"1\" bUseInfo2=\"1\"");
    ASSERT_NE (cab, nullptr);
    EXPECT_EQ (cab->getBounds(), juce::Rectangle<int> (20, 20, 100, 100));

    qvtest::TestWindow window (*panel);
    qvtest::pump (150);
    ASSERT_NE (cab->cabArchive, nullptr);
    EXPECT_FALSE (cab->genericCone);
    EXPECT_EQ (cab->selectedPosition, 1);
    ASSERT_EQ (cab->positions.size(), 3u);
    EXPECT_FLOAT_EQ (cab->positions[1].x, 25.0f);
    // The picture covers y 25 to 75, so 50 percent is 25 + 0.5 * 50 = 50. Across, the picture is
    // 100 wide and percent equals pixels.
    EXPECT_FLOAT_EQ (cab->positions[1].y, 50.0f);
    EXPECT_FLOAT_EQ (cab->positions[5].y, 30.0f);   // percent_y 10 of 50 pixels below 25
    EXPECT_TRUE (cab->positions[3].description.isEmpty());   // only the generic cone names places

    auto shot = qvtest::snapshot (*cab);
    EXPECT_EQ (qvtest::pixel (shot, 50, 10).getAlpha(), 0);              // above the fitted picture
    EXPECT_EQ (qvtest::pixel (shot, 50, 60).getARGB(), cabBlue.getARGB()); // the picture
    EXPECT_GT (qvtest::brightness (shot, 25, 50), 0.95f);                // the selected dot

    qvtest::mouseMove (*cab, { 74.0f, 52.0f });
    // The mouse at 74, 52 is about 2.2 pixels from recording 3 at 75, 50.
    EXPECT_EQ (cab->hoverPosition, 3);
    ASSERT_NE (cab->getTipBubble(), nullptr);
    // Only the start of the text is compared, as the rest depends on the recording.
    EXPECT_TRUE (cab->getTipBubble()->getText().getText().startsWith ("Click to select recording position:\n"));

    qvtest::click (*cab, { 74.0f, 52.0f });
    ASSERT_EQ (panel->said.size(), 1u);
    EXPECT_EQ (panel->said[0].first, "cab_recording");
    EXPECT_TRUE (panel->said[0].second.isInt());
    EXPECT_EQ ((int) panel->said[0].second, 3);
    // The control marks the new recording itself, as the panel's stored answer still says 1.
    EXPECT_EQ (cab->selectedPosition, 3);
    ASSERT_NE (cab->getTipBubble(), nullptr);
    EXPECT_TRUE (cab->getTipBubble()->getText().getText().startsWith ("Currently selected recording position:\n"));

    qvtest::pump (100);
    shot = qvtest::snapshot (*cab);
    EXPECT_GT (qvtest::brightness (shot, 75, 50), 0.95f);
    EXPECT_LT (qvtest::brightness (shot, 25, 50), 0.95f);   // the old one is a plain dot now
    qvtest::savePng (qvtest::snapshot (*panel), qvtest::screenshotFile ("cabinet_positions"));

    // Away from every position the press belongs to the panel behind.
    qvtest::click (*cab, { 50.0f, 90.0f });
    // The nearest positions, 25, 50 and 75, 50, are about 47 pixels from this click.
    EXPECT_EQ (panel->presses, 1);
    // The press arrives in panel coordinates: 20 + 50 = 70 and 20 + 90 = 110.
    EXPECT_EQ (panel->lastPress, juce::Point<int> (70, 110));
    EXPECT_EQ (panel->said.size(), 1u);
}

// bUseInfo2 is left out, so the control offers no positions to pick even though the cabinet has
// them.
TEST_F (CabinetAndMicrophone, WithoutPositionsEveryClickGoesToThePanel)
{
    panel->answers["cab_recording"] = 3;
    auto* cab = loadCab ("Test Cab", "bUseInfo1=\"1\"");
    ASSERT_NE (cab, nullptr);
    qvtest::TestWindow window (*panel);
    qvtest::pump (150);

    // This is exactly where recording 3 lies, so a control with positions turned on would have
    // taken the click.
    qvtest::click (*cab, { 75.0f, 50.0f });
    EXPECT_EQ (panel->presses, 1);
    EXPECT_TRUE (panel->said.empty());
    EXPECT_EQ (cab->getTipBubble(), nullptr);
}

// Checks the naming of places on the cone first by itself and then through a loaded cabinet that
// has no picture.
TEST_F (CabinetAndMicrophone, GenericConeNamesThePlaces)
{
    // x and y are percentages and the name follows from the distance to 50, 50: 10 away is still
    // the cap, 20 the inner cone, about 28 the middle, 39 the outer cone, and 40 is outside. A
    // distance of 0 or below adds no text about the grill.
    struct conePlace
    {
        double x, y, distance;
        const char* text;
    };
    const conePlace places[] = {
        { 50, 50, -100, "Cap middle" },  { 60, 50, -100, "Cap" },         { 50, 70, -100, "Cone inner" },
        { 70, 70, -100, "Cone middle" }, { 50, 89, -100, "Cone outer" },  { 90, 50, -100, "Outside cone" },
        { 60, 50, 2, "Cap (2.0 inches from grill)" }, { 60, 50, 0, "Cap" },
    };
    for (const auto& p : places)
        EXPECT_EQ (jControlCab::describeConePosition (p.x, p.y, p.distance), p.text) << p.x << ", " << p.y;

    // Without the cabinet's own picture the cone is shown and its places
    // named; "60,50" has no blank, so its y reads as 0.
    shared.writeText ("composite ir/cabs/Cone/meta.xml",
                      "<c><recording number=\"0\" pos=\"60, 50\" distance=\"2\"/><recording number=\"1\" "
                      "pos=\"60,50\"/><recording pos=\"50, 50\"/></c>");
    // Neither a cab.png nor bUseInfo1 is given for this cabinet.
    auto* cab = loadCab ("Cone", "bUseInfo2=\"1\"");
    ASSERT_NE (cab, nullptr);
    qvtest::TestWindow window (*panel);
    qvtest::pump (150);
    EXPECT_TRUE (cab->genericCone);
    ASSERT_EQ (cab->positions.size(), 3u);
    EXPECT_EQ (cab->positions[0].description, "Cap (2.0 inches from grill)");
    EXPECT_FLOAT_EQ (cab->positions[1].y, 0.0f);   // the cone fills the control
    // 60, 0 is about 51 away from the centre, well beyond the cone.
    EXPECT_EQ (cab->positions[1].description, "Outside cone");
    // A recording without a number is kept under -1, so it cannot collide with recording 0.
    EXPECT_EQ (cab->positions[-1].description, "Cap middle");
    EXPECT_EQ (cab->selectedPosition, 0);   // nobody answered
}

// Fills the positions by hand on a control without a panel, so that only the distance rule is
// tested.
TEST_F (CabinetAndMicrophone, HoverNeedsAPositionCloserThanNinePixels)
{
    jControlCab cab;
    cab.positions[2] = { 50.0f, 50.0f, {} };
    cab.positions[4] = { 50.0f, 50.0f, {} };
    cab.positions[7] = { 80.0f, 50.0f, {} };
    // Exactly 9 pixels is already too far; 8.9 in the next check is near enough.
    EXPECT_EQ (cab.findPositionAt ({ 59.0f, 50.0f }), -1);
    EXPECT_EQ (cab.findPositionAt ({ 58.9f, 50.0f }), 2);   // a tie keeps the lower number
    // 8 pixels from recording 7 but 22 from the other two.
    EXPECT_EQ (cab.findPositionAt ({ 72.0f, 50.0f }), 7);
    // With no positions the answer is -1, the same as for a miss.
    EXPECT_EQ (jControlCab().findPositionAt ({ 0.0f, 0.0f }), -1);
}

// Covers three rules for names: folder names are trimmed or replaced by the default, older cabinet
// names are translated, and paths that leave the folder are refused.
TEST_F (CabinetAndMicrophone, NamesAndFoldersStayInsideTheSharedFolder)
{
    // Slashes at both ends are removed and blanks inside the name stay.
    EXPECT_EQ (jControlCab::cleanIrFolder ("/my ir/"), "my ir");
    // Nothing is left after trimming the slashes, so the default folder is used.
    EXPECT_EQ (jControlCab::cleanIrFolder ("\\\\//"), "composite ir");
    EXPECT_EQ (jControlCab::cleanIrFolder ("../elsewhere"), "composite ir");

    // Older cabinet names find the current one.
    auto* cab = loadCab ("Early 7410 2x12", "bUseInfo1=\"1\"");
    ASSERT_NE (cab, nullptr);
    qvtest::TestWindow window (*panel);
    qvtest::pump (150);
    EXPECT_NE (cab->cabArchive, nullptr);
    panel->broadcastValue ("cab_name", "80's 7410 2x12");
    qvtest::pump (150);
    EXPECT_NE (cab->cabArchive, nullptr);

    // A preset naming a cabinet outside the folder gets nothing, even when
    // that place holds one.
    panel->broadcastValue ("cab_name", "../cabs/Test Cab");
    qvtest::pump (150);
    // The path would lead back to the existing Test Cab, so null here means the name was refused,
    // not that nothing was found.
    EXPECT_EQ (cab->cabArchive, nullptr);
    // The previous cabinet was loaded until now, so its positions have to go along with its
    // archive.
    EXPECT_TRUE (cab->positions.empty());
    EXPECT_EQ (qvtest::pixel (qvtest::snapshot (*cab), 50, 50).getAlpha(), 0);

    // A description's folder outside the shared folder is refused and told.
    auto* other = load<jControlCab> ("<jControlCab MapName=\"c\" cTopLabel=\"/../../etc/\"/>");
    ASSERT_NE (other, nullptr);
    EXPECT_EQ (other->irFolder, "composite ir");
    // The alerts raised so far are collected, and one of them has to mention the folder being
    // outside.
    const auto told = alerts.texts();
    EXPECT_TRUE (std::any_of (told.begin(), told.end(), [] (const juce::String& t) { return t.contains ("outside"); }));
}

// Runs against the real shared data next to the test program and is skipped when that data has not
// been built.
TEST_F (CabinetAndMicrophone, BundledCabinetShowsItsRecordingsOnTheCone)
{
    const juce::File bundled (qvtest::binaryPath() + "/shared");
    if (! bundled.getChildFile ("composite ir/cabs/7410 2x12 Combo.sa").existsAsFile())
        GTEST_SKIP() << "the shared data of this build folder is not built";
    // The path is changed before the control is loaded, so every later lookup goes to the bundled
    // folder instead of the one filled in SetUp.
    sharedFolderPath = bundled.getFullPathName();

    auto* cab = loadCab ("7410 2x12 Combo", "bUseInfo2=\"1\" bGlassyHighlight=\"1\"");
    ASSERT_NE (cab, nullptr);
    qvtest::TestWindow window (*panel);
    qvtest::pump (150);
    ASSERT_NE (cab->cabArchive, nullptr);
    EXPECT_TRUE (cab->genericCone);
    ASSERT_EQ (cab->positions.size(), 5u);
    EXPECT_EQ (cab->positions[0].description, "Cap middle");
    EXPECT_EQ (cab->positions[1].description, "Cap");
    EXPECT_EQ (cab->positions[4].description, "Cap middle (6.0 inches from grill)");

    // Two recordings at the centre: the lower number is the one picked.
    const auto centre = juce::Point<float> (cab->positions[4].x, cab->positions[4].y);
    qvtest::mouseMove (*cab, centre);
    qvtest::click (*cab, centre);
    // This has to be fatal, because back() on an empty list is undefined.
    ASSERT_FALSE (panel->said.empty());
    EXPECT_EQ ((int) panel->said.back().second, 0);

    // The older name of the prototype finds the bundled prototype.
    panel->broadcastValue ("cab_name", "Early 7410");
    qvtest::pump (150);
    EXPECT_NE (cab->cabArchive, nullptr);
    EXPECT_EQ (cab->positions.size(), 5u);
    qvtest::savePng (qvtest::snapshot (*cab), qvtest::screenshotFile ("cabinet_bundled_cone"));
}

// Shows the same microphone in a plain and a glassy control, and checks names that reach their
// folder only through the fallback.
TEST_F (CabinetAndMicrophone, MicrophonePictureAndItsFallbackNames)
{
    EXPECT_EQ (jControlMikes::fallbackMicrophoneName ("Shure SM57"), "SM57");
    // The words in brackets are matched ignoring case and shortened to the form used by the
    // folder.
    EXPECT_EQ (jControlMikes::fallbackMicrophoneName ("royer R121 (lowcut m)"), "R121 (M)");

    auto* mic = load<jControlMikes> ("<jControlMikes MapName=\"mike_name\" x=\"130\" y=\"20\"/>");
    auto* glassy = load<jControlMikes> ("<jControlMikes MapName=\"mike_name\" x=\"130\" y=\"90\" bGlassyHighlight=\"1\"/>");
    ASSERT_NE (mic, nullptr);
    ASSERT_NE (glassy, nullptr);
    // No size is given, so the control falls back to 64 x 64.
    EXPECT_EQ (mic->getBounds(), juce::Rectangle<int> (130, 20, 64, 64));

    qvtest::TestWindow window (*panel);
    // Both controls have the same MapName, so this one broadcast loads the picture into both.
    panel->broadcastValue ("mike_name", "Shure SM57");
    qvtest::pump (150);
    ASSERT_NE (mic->micArchive, nullptr);
    auto plain = qvtest::snapshot (*mic);
    auto lit = qvtest::snapshot (*glassy);
    EXPECT_EQ (qvtest::pixel (plain, 32, 32).getARGB(), micGreen.getARGB());
    // The picture is centred and covers y 16 to 47, so row 8 lies above it and row 40 inside it.
    EXPECT_EQ (qvtest::pixel (plain, 32, 8).getAlpha(), 0);   // the 64 x 32 picture leaves the top free
    EXPECT_EQ (qvtest::pixel (lit, 32, 8).getAlpha(), 255);   // the glassy one is black there
    EXPECT_LT (qvtest::brightness (lit, 32, 40), 0.9f);
    // More green than red shows that the microphone is still visible under the glassy look.
    EXPECT_GT (qvtest::pixel (lit, 32, 40).getGreen(), qvtest::pixel (lit, 32, 40).getRed());

    panel->broadcastValue ("mike_name", "Royer R121 (Lowcut M)");
    qvtest::pump (150);
    EXPECT_NE (mic->micArchive, nullptr);

    // Without an archive: nothing, or the grey field when glassy.
    panel->broadcastValue ("mike_name", "Nothing Here");
    qvtest::pump (150);
    // The earlier microphone must not stay loaded when the new name leads nowhere.
    EXPECT_EQ (mic->micArchive, nullptr);
    EXPECT_EQ (qvtest::pixel (qvtest::snapshot (*mic), 32, 32).getAlpha(), 0);
    const auto grey = qvtest::pixel (qvtest::snapshot (*glassy), 32, 32);
    EXPECT_GE (grey.getAlpha(), 0xaa);
    // Red and blue being almost equal is what tells a neutral grey from a tinted field.
    EXPECT_NEAR (grey.getRed(), grey.getBlue(), 2);

    // Display only: its clicks are the panel's.
    qvtest::click (*mic, { 10.0f, 10.0f });
    EXPECT_EQ (panel->presses, 1);
}
} // namespace
} // namespace cabmic_tests
