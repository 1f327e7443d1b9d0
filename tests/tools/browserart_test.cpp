/*
 * Loads packed panel descriptions, icons and check box images from the GUI archive, then measures,
 * clicks and renders them. The fixture points the shared folder path at a temporary folder, and
 * its load helper sets the archive's scale before it builds a panel, so the same description can
 * be checked at 1.0 and 2.0. Controls report through the panel's say, which the recording subclass
 * turns into a list that the click test reads after pumping events. A table of strips drives both
 * the layout test and the click test. The last three tests also save pictures, but their verdicts
 * come from pixel values.
 */
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/panel/jcontrolpanel.h"
#include "gui/controls/widgets/jcontrolbutton.h"
#include "gui/controls/widgets/jcontroltextlabel.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/support/guitest.h"
#include "tests/support/packedguiart.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace browserart_tests
{
namespace
{

// The preset browser's GUI resources as the build packs them: the strips'
// and the dialog's descriptions load into panels whose controls carry the
// names the strips look for and say, the strips' buttons click, and the
// icons and check boxes the browser and the look-and-feel read are there.
namespace
{
// What a control told its panel.
struct Heard
{
    // The command is the first value as text, which the click test compares with the button's
    // name. The second value stays a var and is cast to int there.
    juce::String message, command;
    juce::var value;
};

// Overrides say without calling the base version, so what a control reports ends in the list and
// goes no further.
class RecordingPanel : public jControlPanel
{
public:
    using jControlPanel::jControlPanel;

    void say (const juce::String& message, const juce::var& value1, const juce::var& value2,
              const juce::var&) override
    {
        heard.push_back ({ message, value1.toString(), value2 });
    }

    // Grows in the order of the calls and is not emptied by the panel, so a test that reads the
    // front entry has to clear the list first.
    std::vector<Heard> heard;
};

// Each test gets a fixture of its own, but the shared path, the archive's scale and the panels
// depend on each other: SetUp must have set the path before load is called.
class BrowserArt : public qvtest::PackedGuiArtTest
{
protected:
    void SetUp() override
    {
        PackedGuiArtTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before the path is replaced.
        if (HasFatalFailure())
            return;
        // Panels load only once a shared data folder is known.
        previousShared = sharedFolderPath;
        sharedFolderPath = dataFolder.folder().getFullPathName();
    }

    void TearDown() override
    {
        // Puts back the path that SetUp replaced, which would otherwise go on naming this test's
        // temporary folder. The scale is reset because the loops over both scales leave it at 2.0.
        sharedFolderPath = previousShared;
        product.setScale (1.0);
    }

    // A panel of the description at the archive's scale.
    std::unique_ptr<RecordingPanel> load (const juce::String& entry, double scale = 1.0)
    {
        // The scale must be set before the panel loads, as the panel's size and its controls'
        // bounds follow from it: 618 by 30 becomes 1236 by 60 at 2.0.
        product.setScale (scale);
        auto panel = std::make_unique<RecordingPanel> (nullptr, &product);
        // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
        // function that returns a panel. The caller therefore gets a panel even when loading
        // failed.
        EXPECT_TRUE (panel->loadPanel (&product, entry)) << entry << " gives its size";
        return panel;
    }

    qvtest::TempFolder dataFolder;
    juce::String previousShared;
};

// The lists must be complete, not just correct: the layout test expects one label plus these
// buttons and nothing more. For bankstrip.xml that is 1 + 1 + 3 = 5 controls, so a button added to
// a description needs its name added here too.
struct StripDescription
{
    const char* entry;
    const char* name; // the label the strip writes its name into
    // A toggle says 1 and 0 on alternate clicks and carries two tips. A momentary button says 1
    // once for a click and carries one tip.
    std::vector<const char*> toggles, momentary;
};

// A packed bank can be neither deleted nor exported, search results show
// names only, and a sample library's examples are auditioned, not loaded.
const StripDescription strips[] = {
    { "bankstrip.xml", "bankname", { "unfold" }, { "import_bank", "export_bank", "delete" } },
    { "bankstrip_loadonly.xml", "bankname", { "unfold" }, {} },
    { "bankstrip_searchfilter.xml", "bankname", {}, {} },
    { "presetstrip.xml", "presetname", { "unfold" }, { "load", "export_preset", "delete" } },
    { "presetstrip_loadonly.xml", "presetname", { "unfold" }, { "load" } },
    { "presetstrip_salibrary.xml", "presetname", { "unfold" }, { "audition_absolute_path" } },
};

TEST_F (BrowserArt, EveryStripDescriptionCarriesTheControlsItsStripUses)
{
    ASSERT_TRUE (qvtest::ensureGui());
    for (const auto& d : strips)
        for (const double scale : { 1.0, 2.0 })
        {
            SCOPED_TRACE (juce::String (d.entry) + " at scale " + juce::String (scale));
            auto panel = load (d.entry, scale);
            EXPECT_EQ (panel->getHeight(), (int) (30 * scale));
            EXPECT_EQ (panel->getWidth(), (int) (618 * scale));

            std::vector<jControl*> controls;
            panel->getControls (controls);
            EXPECT_EQ (controls.size(), 1 + d.toggles.size() + d.momentary.size()) << "nothing else on the strip";

            // The cast gives null both for a missing name and for a control of another type. The
            // ASSERT then ends the whole test, so the remaining strips and scales are not checked.
            auto* label = dynamic_cast<jControlTextLabel*> (panel->findControl (d.name));
            ASSERT_NE (label, nullptr);
            EXPECT_EQ (label->getX(), (int) (48 * scale)) << "the name starts after the current mark";
            panel->broadcastValue (d.name, "Clean Twin");
            EXPECT_EQ (label->getShownText(), "Clean Twin");
            EXPECT_EQ (panel->getMappedValue (d.name).toString(), "Clean Twin") << "what the rename editor starts from";

            // The lists are looped over by address, so that comparing group with the address of
            // toggles tells below which behaviour to expect.
            for (const auto* group : { &d.toggles, &d.momentary })
                for (const char* name : *group)
                {
                    SCOPED_TRACE (name);
                    auto* button = dynamic_cast<jControlButton*> (panel->findControl (name));
                    ASSERT_NE (button, nullptr) << "a button press must not start a drag of the strip";
                    EXPECT_EQ (button->frameCount, 3) << "normal, hover and on";
                    EXPECT_EQ (button->getWidth(), (int) (22 * scale));
                    // With three frames in a strip no wider than one button, the frames cannot lie
                    // side by side. At scale 2.0 both widths must be 44.
                    EXPECT_EQ (button->strip.getWidth(), button->getWidth());
                    EXPECT_EQ (button->modes.toggle, group == &d.toggles);
                    EXPECT_EQ (button->modes.momentary, group == &d.momentary);
                    EXPECT_EQ (button->tipformat_integer.size(), group == &d.toggles ? 2 : 1) << "a tip per value";
                }

            for (size_t i = 0; i < controls.size(); ++i)
            {
                auto* c = controls[i];
                SCOPED_TRACE (c->getMapName (0).toStdString());
                // Dividing as doubles and rounding afterwards brings both scales back to the
                // description's own units: a label at 96 in the doubled panel is at 48 here. The
                // fixed rectangles below then serve for both.
                const auto unscaled = (c->getBounds().toDouble() / scale).toNearestInt();
                // Clear of the last 22 pixels, which do not grow with the
                // strip, and of the current bank's dot and preset's tick.
                EXPECT_TRUE (juce::Rectangle<int> (0, 0, 596, 30).contains (unscaled)) << unscaled.toString();
                // The reserved band runs from 30 up to but not including 41. A control that ends
                // at 30 or starts at 41 only touches it and passes.
                EXPECT_FALSE (unscaled.intersects (juce::Rectangle<int> (30, 0, 11, 30)));
                // Starting at i + 1 compares each pair once and keeps a control from being
                // compared with itself. Five controls give ten pairs.
                for (size_t j = i + 1; j < controls.size(); ++j)
                    EXPECT_FALSE (c->getBounds().intersects (controls[j]->getBounds())) << controls[j]->getMapName (0);
            }
        }
}

TEST_F (BrowserArt, TheStripsButtonsSayTheirNamesWhenClicked)
{
    ASSERT_TRUE (qvtest::ensureGui());
    for (const auto& d : strips)
    {
        SCOPED_TRACE (d.entry);
        auto panel = load (d.entry);
        // Declared after the panel, so it is destroyed first, while the panel it shows still
        // exists.
        qvtest::TestWindow window (*panel);
        // An ASSERT inside the lambda leaves the lambda and not the test, so a button that fails
        // does not stop the next ones from being tried.
        auto clickAndHear = [&] (const char* name, int expected) {
            SCOPED_TRACE (name);
            auto* button = panel->findControl (name);
            ASSERT_NE (button, nullptr);
            // Without this the second click on a toggle would find the first click's entry at the
            // front and read 1 instead of 0.
            panel->heard.clear();
            qvtest::click (*panel, button->getBounds().getCentre().toFloat());
            // The wait must succeed before front is used below, since front on an empty vector is
            // undefined.
            ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! panel->heard.empty(); }, 2000));
            EXPECT_EQ (panel->heard.front().message, "jControl");
            EXPECT_EQ (panel->heard.front().command, name);
            EXPECT_EQ ((int) panel->heard.front().value, expected);
            // A second command could arrive late, so events are pumped for a while longer before
            // the entries are counted.
            qvtest::pump (200);
            EXPECT_EQ (panel->heard.size(), 1u) << "one click, one command";
        };
        for (const char* name : d.momentary)
            clickAndHear (name, 1);
        // Toggles: 1 unfolds, 0 folds again.
        for (const char* name : d.toggles)
        {
            // The order matters: the panel is freshly loaded, so the toggle starts off, and the
            // second click relies on the state the first one left.
            clickAndHear (name, 1);
            clickAndHear (name, 0);
        }
    }
}

TEST_F (BrowserArt, TheDialogsPanelGivesItsWidthAndLeavesTheSearchFieldFree)
{
    ASSERT_TRUE (qvtest::ensureGui());
    for (const double scale : { 1.0, 2.0 })
    {
        SCOPED_TRACE (scale);
        auto panel = load ("presetmanager_panel.xml", scale);
        EXPECT_EQ (panel->getWidth(), (int) (640 * scale));
        EXPECT_TRUE (panel->fillColour.isOpaque()) << "the list shows on a background of its own";
        std::vector<jControl*> controls;
        panel->getControls (controls);
        for (auto* c : controls)
        {
            // Between the search field (5 .. 35) and the list (from 60).
            const auto unscaled = (c->getBounds().toDouble() / scale).toNearestInt();
            EXPECT_TRUE (juce::Rectangle<int> (0, 35, 640, 25).contains (unscaled)) << unscaled.toString();
        }
    }
}

// The browser's buttons and the clone manager's rows recolour black (0xFF000000) in
// these icons.
TEST_F (BrowserArt, TheIconsAreBlackDrawings)
{
    ASSERT_TRUE (qvtest::ensureGui());
    // One cell of 48 pixels for each name in the loop. A further icon needs a larger factor here,
    // or it would be drawn past the right edge and lost.
    juce::Image sheet (juce::Image::ARGB, 6 * 48, 48, true);
    int column = 0;
    for (const char* name : { "SVG/CreateIcon.svg", "SVG/ImportIcon.svg", "SVG/SaveIcon.svg", "SVG/EditIcon.svg",
                              "SVG/DeleteIcon.svg", "SVG/ExportIcon.svg" })
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (common.exists (name)) << "a resource of the shared archive";
        // The entry is looked up in common but read through product, so product must reach the
        // shared entries as well. An empty text parses to null and stops at the ASSERT below.
        const auto xml = juce::parseXML (product.readEntryAsString (name));
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("svg"));
        auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr);

        // Draws the drawable as it is at the time of the call, on a new transparent image, so the
        // same lambda serves before and after the recolouring.
        auto render = [&] {
            juce::Image image (juce::Image::ARGB, 48, 48, true);
            juce::Graphics g (image);
            drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
            return image;
        };
        int inked = 0, black = 0;
        const auto before = render();
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                if (const auto c = before.getPixelAt (x, y); c.getAlpha() > 64)
                {
                    ++inked;
                    black += c.getRed() == 0 && c.getGreen() == 0 && c.getBlue() == 0;
                }
        // The integer division gives 2304 / 20 = 115, so at least 116 pixels must be inked. This
        // also keeps an empty drawing from passing the next check with 0 equal to 0.
        EXPECT_GT (inked, 48 * 48 / 20);
        // Every counted pixel must be exactly black, because replaceColour matches the exact
        // colour and would leave a dark grey as it is.
        EXPECT_EQ (black, inked);

        EXPECT_TRUE (drawable->replaceColour (juce::Colours::black, juce::Colour (0xff08d8b0)));
        const auto after = render();
        bool recoloured = false;
        for (int y = 0; y < 48 && ! recoloured; ++y)
            for (int x = 0; x < 48 && ! recoloured; ++x)
                recoloured = after.getPixelAt (x, y) == juce::Colour (0xff08d8b0);
        EXPECT_TRUE (recoloured);
        juce::Graphics (sheet).drawImageAt (after, 48 * column++, 0);
    }
    EXPECT_TRUE (qvtest::savePng (sheet, qvtest::screenshotFile ("browserart_icons")));
}

// The look-and-feel draws the check boxes from the process's archive, and
// brightens a highlighted one by multiplying its alphas by 1.5: a stored byte
// above 170 would wrap round into a wrong colour.
TEST_F (BrowserArt, TheCheckBoxesAreThereAtBothSizesAndTakeTheHighlight)
{
    ASSERT_TRUE (qvtest::ensureGui());
    double green[2] = {};
    juce::Image sheet (juce::Image::ARGB, 2 * 48, 24, true);
    juce::Graphics sheetGraphics (sheet);
    sheetGraphics.fillAll (juce::Colour (0xff1d1e23));
    for (const bool ticked : { false, true })
    {
        const juce::String name = ticked ? "SVG/ToggleButtonGreenOn.png" : "SVG/ToggleButtonGreenOff.png";
        SCOPED_TRACE (name);
        const auto plain = common.getImage (name, true);
        const auto twice = common.getImage ("GUIx2 " + name, true);
        ASSERT_TRUE (plain.isValid());
        ASSERT_TRUE (twice.isValid());
        EXPECT_EQ (plain.getWidth(), plain.getHeight());
        EXPECT_EQ (twice.getWidth(), 2 * plain.getWidth());
        EXPECT_EQ (twice.getHeight(), 2 * plain.getHeight());

        for (const auto& image : { plain, twice })
        {
            // Reads the stored bytes directly, since the limit concerns what the archive holds.
            // Index 3 is the alpha in a four-byte ARGB pixel, so the images must have an alpha
            // channel.
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
            int highest = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    highest = juce::jmax (highest, (int) data.getPixelPointer (x, y)[3]);
            // 170 times 1.5 is 255, the largest value a byte holds, while 171 already gives 256.5.
            // The lower limit of 160 gives 240, which is close to opaque.
            EXPECT_LE (highest, 170);
            EXPECT_GE (highest, 160) << "highlighted, the box is opaque";
        }

        // As the look-and-feel paints it, highlighted.
        auto* previous = guiArchive;
        // The look-and-feel takes its images from this global, so it is pointed at the archive
        // under test for the one drawing and put back right after, with no ASSERT between that
        // could skip the restoring.
        guiArchive = &product;
        juce::Image drawn (juce::Image::ARGB, 24, 24, true);
        {
            juce::Graphics g (drawn);
            juce::Component owner;
            qv::installQuorvaneLookAndFeel().drawTickBox (g, owner, 0, 0, 24, 24, ticked, true, true, false);
        }
        guiArchive = previous;
        double sum = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
            {
                const auto c = drawn.getPixelAt (x, y);
                // Weighting green by alpha makes a transparent pixel add nothing, whatever colour
                // it holds.
                sum += c.getFloatGreen() * c.getFloatAlpha();
                // Wrapped bytes would give colours brighter than their alpha
                // allows, or a hue other than the box's.
                EXPECT_LE (c.getRed(), c.getGreen() + 10) << x << ", " << y;
            }
        green[ticked ? 1 : 0] = sum;
        // The sheet has four cells of 24 pixels: the highlighted boxes at 0 and 24, the plain
        // images at 48 and 72, empty before ticked in both pairs.
        sheetGraphics.drawImageAt (drawn, ticked ? 24 : 0, 0);
        sheetGraphics.drawImageAt (plain, ticked ? 72 : 48, 0);
    }
    EXPECT_TRUE (qvtest::savePng (sheet, qvtest::screenshotFile ("browserart_checkboxes")));
    // An empty box summing to 20 asks for more than 70 from the ticked one. The added 10 keeps a
    // ticked box that is almost black from passing when the empty one sums to 0.
    EXPECT_GT (green[1], 3.0 * green[0] + 10.0) << "the ticked box is green, the empty one dark";
}

// The strips as the bank list shows them: a writable bank, its presets (one
// current and opened, one hovered over its delete button) and a factory bank,
// each panel over the fill its strip paints. Saved for people to look at.
TEST_F (BrowserArt, StripsRenderOnTheirFills)
{
    ASSERT_TRUE (qvtest::ensureGui());
    struct Row
    {
        const char* entry;
        const char* name;
        const char* text;
        juce::Colour fill;
    };
    // The order is part of the test: rows 0 and 1 are unfolded, row 2 is hovered and row 3 has its
    // toggle hidden, all by index below.
    const Row rows[] = {
        { "bankstrip.xml", "bankname", "My Rig Sounds", juce::Colour (0xff13131c) },
        { "presetstrip.xml", "presetname", "Clean Twin", juce::Colour (0xff000000) },
        { "presetstrip.xml", "presetname", "Crunch Rhythm", juce::Colour (0xff393b40) },
        { "presetstrip_loadonly.xml", "presetname", "Unnamed preset", juce::Colour (0xff393b40) },
        { "bankstrip_loadonly.xml", "bankname", "Factory Amps", juce::Colour (0xff13131c) },
    };
    for (const double scale : { 1.0, 2.0 })
    {
        SCOPED_TRACE (scale);
        struct List : juce::Component
        {
            std::vector<juce::Colour> fills;
            int rowHeight = 30;
            void paint (juce::Graphics& g) override
            {
                g.fillAll (juce::Colour (0xff1d1e23));
                for (size_t i = 0; i < fills.size(); ++i)
                {
                    g.setColour (fills[i]);
                    // Row 1 at scale 1.0 covers y from 30 to 60, and its fill from 32 to 58. The
                    // inset stays 2 pixels at both scales.
                    g.fillRoundedRectangle (juce::Rectangle<int> (0, (int) i * rowHeight, getWidth(), rowHeight)
                                                .reduced (2)
                                                .toFloat(),
                                            2.0f);
                }
            }
        } list;
        list.rowHeight = (int) (30 * scale);
        // Owns the panels; the list refers to them as children by address, which moving the
        // unique_ptr does not change.
        std::vector<std::unique_ptr<RecordingPanel>> panels;
        for (const auto& r : rows)
        {
            auto panel = load (r.entry, scale);
            panel->broadcastValue (r.name, r.text);
            // The size is read before push_back, so it is the index of the row being placed: 0 for
            // the first panel, then one row height further for each.
            panel->setTopLeftPosition (0, (int) panels.size() * list.rowHeight);
            list.addAndMakeVisible (*panel);
            list.fills.push_back (r.fill);
            panels.push_back (std::move (panel));
        }
        panels[0]->broadcastValue ("unfold", 1);
        panels[1]->broadcastValue ("unfold", 1);
        // A preset's information toggle shows only while it is open or the
        // mouse is over its strip.
        panels[3]->findControl ("unfold")->setVisible (false);
        list.setSize (panels[0]->getWidth(), (int) panels.size() * list.rowHeight);

        qvtest::TestWindow window (list);
        auto* hovered = panels[2]->findControl ("delete");
        ASSERT_NE (hovered, nullptr);
        qvtest::mouseMove (*panels[2], hovered->getBounds().getCentre().toFloat());
        // Gives the hover time to take effect and repaint before the snapshot is taken.
        qvtest::pump (100);
        const auto image = qvtest::snapshot (list);
        EXPECT_TRUE (qvtest::savePng (image, qvtest::screenshotFile ("browserart_strips_x" + juce::String ((int) scale))));

        // The names are lettered in the light text colour on the dark fills,
        // and every button shows its glyph.
        for (size_t i = 0; i < panels.size(); ++i)
        {
            SCOPED_TRACE (rows[i].entry);
            std::vector<jControl*> controls;
            panels[i]->getControls (controls);
            for (auto* c : controls)
            {
                if (! c->isVisible())
                    continue;
                // Bounds are relative to the panel while the image shows the whole list. The
                // panels sit at x 0, so only y needs shifting, by 60 for row 2 at scale 1.0.
                const auto area = c->getBounds().translated (0, panels[i]->getY());
                float brightest = 0.0f;
                for (int y = area.getY(); y < area.getBottom(); ++y)
                    for (int x = area.getX(); x < area.getRight(); ++x)
                        brightest = juce::jmax (brightest, qvtest::brightness (image, x, y));
                // The lightest fill has no channel above 64 of 255, so the fill alone does not
                // reach this limit and something lighter must be drawn inside the control.
                EXPECT_GT (brightest, 0.45f) << c->getMapName (0);
            }
        }
        // The hovered delete button turns to its warning colour.
        const auto centre = hovered->getBounds().translated (0, panels[2]->getY()).getCentre();
        bool red = false;
        // Looks at 9 by 7 pixels round the centre, since the centre itself may fall into a gap of
        // the glyph.
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -4; dx <= 4; ++dx)
            {
                const auto c = qvtest::pixel (image, centre.x + dx, centre.y + dy);
                // Needs red well above green, so light grey lettering does not count: 200 against
                // 200 fails, 200 against 100 passes.
                red = red || (c.getRed() > c.getGreen() + 60 && c.getRed() > 150);
            }
        EXPECT_TRUE (red);
    }
}
} // namespace
} // namespace
} // namespace browserart_tests
