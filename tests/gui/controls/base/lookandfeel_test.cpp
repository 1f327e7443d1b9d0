/*
 * Checks the look-and-feel's colours, scale handling, fonts, layouts and painters against values
 * worked out by hand. Many tests run a painter on an empty off-screen image through drawn() and
 * judge single pixels with near(), at points picked to miss text and edges. The window tests near
 * the end place real components in a window, pump the message loop and read snapshots, since
 * hover, focus and menus depend on live events. The fixture brings up the display before it builds
 * the look-and-feel. Tests that change process-wide state, such as the default look-and-feel or
 * guiArchive, set it back before they finish.
 */
#include "gui/controls/base/lookandfeelquorvane.h"
#include "tests/support/buildpaths.h"

#include "presets/imageeffects.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/laf_interfonts.h"
#include "presets/sharedfolder.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <unistd.h>

namespace lookandfeel_tests
{
namespace
{

namespace
{
using juce::Colour;
using juce::Image;

// Colours compared as unpremultiplied ARGB with a tolerance per channel.
::testing::AssertionResult near (Colour actual, Colour expected, int tolerance = 2)
{
    // The channel getters return unsigned bytes, which promote to int before the subtraction, so a
    // difference can go negative and std::abs sees its true size.
    const int d[] = { actual.getAlpha() - expected.getAlpha(), actual.getRed() - expected.getRed(),
                      actual.getGreen() - expected.getGreen(), actual.getBlue() - expected.getBlue() };
    // Each channel is judged alone and the limit is inclusive: with tolerance 2, 0x80 against 0x82
    // passes and 0x80 against 0x83 fails.
    for (int v : d)
        if (std::abs (v) > tolerance)
            return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not near "
                                                 << expected.toDisplayString (true);
    return ::testing::AssertionSuccess();
}

// Runs a painter on a new image of w x h and hands the image back. Tests read alpha 0 as "nothing
// painted here", so the image has to start out transparent. Image is a reference-counted handle,
// so returning it does not copy the pixels.
Image drawn (int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    Image image = createSoftwareImage (w, h, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

// Counts the columns of a row whose alpha reaches the threshold.
int opaqueColumns (const Image& image, int y, int x0, int x1, int threshold = 128)
{
    // The range is half open: x0 is counted, x1 is not, so image.getWidth() is a valid end. A
    // threshold of 1 counts every pixel with any ink at all.
    int n = 0;
    for (int x = x0; x < x1; ++x)
        n += image.getPixelAt (x, y).getAlpha() >= threshold ? 1 : 0;
    return n;
}

// Reads the green byte as it lies in memory, at offset 1 of a little-endian ARGB pixel. That value
// is premultiplied by alpha, whereas getPixelAt() would divide the alpha out again and lose the
// linear relation to opacity that the menu test relies on.
int storedGreen (const Image& image, int x, int y)
{
    const Image::BitmapData data (image, Image::BitmapData::readOnly);
    return data.getPixelPointer (x, y)[1];
}

void saveScreenshot (const Image& image, const juce::String& name)
{
    qvtest::savePng (image, qvtest::screenshotFile (name));
}

// The look-and-feel reads the desktop's scale when it is made, so the display
// must be there first: a base is built before the fixture's members.
struct DisplayFirst
{
    // Only records whether the display came up. A constructor cannot use ASSERT macros, so SetUp()
    // turns a false value into a test failure.
    const bool guiReady = qvtest::ensureGui();
};

// Construction runs through the bases in order and then the members, so guiReady is set before laf
// is built. Making DisplayFirst a member declared after laf would reverse that.
class LookAndFeelTest : public ::testing::Test, protected DisplayFirst
{
protected:
    void SetUp() override { ASSERT_TRUE (guiReady); }

    lookAndFeelQuorvane laf;
};

// Makes the look-and-feel the desktop default for one test (fonts are found
// through the default), then restores JUCE's own.
struct ScopedDefault
{
    // The look-and-feel passed in must outlive this object, because the desktop keeps a pointer to
    // it until the destructor runs.
    explicit ScopedDefault (lookAndFeelQuorvane& laf)
    {
        juce::Desktop::getInstance().setDefaultLookAndFeel (&laf);
        laf.setDefaultSansSerifTypeface (laf.typefaceRegular);
    }
    // The cache is cleared as well, since typefaces found through the old default would otherwise
    // still be handed out to fonts in later tests.
    ~ScopedDefault()
    {
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }
};
} // namespace

//==============================================================================
TEST_F (LookAndFeelTest, PaletteAndDerivedColours)
{
    EXPECT_EQ (paletteAccentHalf.getARGB(), 0x8008D8B0u);
    EXPECT_EQ (laf.knobColour.getARGB(), laf.baseAccent.withMultipliedSaturation (0.8f).getARGB());
    EXPECT_EQ (laf.knobColourHalf.getAlpha(), 0x80);

    struct Entry
    {
        int id;
        juce::uint32 argb;
    };
    // Derived entries worked by hand: 0xB7 / 1.4 = 130.7 -> 0x82 at alpha 0x66;
    // 0xB7 x 1.2 = 219.6 -> 0xDC; 0x40 x 1.5 = 96 (brightness is the largest channel).
    const Entry entries[] = {
        { juce::AlertWindow::outlineColourId, 0x66828282u },
        { juce::TooltipWindow::textColourId, 0xFFDCDCDCu },
        { juce::ComboBox::outlineColourId, 0x00000000u },
        { juce::ComboBox::focusedOutlineColourId, 0xFF06725Cu },
        { juce::TextEditor::outlineColourId, 0x00000000u },
        { juce::TextEditor::highlightColourId, 0x8008D8B0u },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x8008D8B0u },
        { juce::ProgressBar::backgroundColourId, 0x80191615u },
        { juce::TreeView::linesColourId, 0xFFFFFFFFu },
        { juce::TextButton::textColourOnId, 0xFF08D8B0u },
    };
    for (const auto& e : entries)
        EXPECT_TRUE (near (laf.findColour (e.id), Colour (e.argb), 1)) << std::hex << e.id;
    // Checked as a ratio rather than a fixed colour: brightness is the largest channel over 255,
    // so scaling it by 1.5 must show up directly, give or take 0.01 for byte rounding.
    const auto tooltipBack = laf.findColour (juce::TooltipWindow::backgroundColourId);
    EXPECT_NEAR (tooltipBack.getBrightness(), paletteRaised.getBrightness() * 1.5f, 0.01f);
}

// The fixture's laf already exists here, so the scale of 1.5 is set afterwards and only the
// look-and-feels made inside the test can see it.
TEST_F (LookAndFeelTest, DesktopScaleIsForcedToOneAndRemembered)
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.setGlobalScaleFactor (1.5f);
    {
        lookAndFeelQuorvane another;
        EXPECT_FLOAT_EQ (getOriginalDesktopScale(), 1.5f);
        EXPECT_FLOAT_EQ (desktop.getGlobalScaleFactor(), 1.0f);
        EXPECT_FLOAT_EQ (another.uiScale, 1.0f);
    }
    // The first construction left the desktop at 1.0, so this one finds 1.0 and the remembered
    // value drops from 1.5 to 1.0.
    lookAndFeelQuorvane again;
    EXPECT_FLOAT_EQ (startupDesktopScale, 1.0f);   // each construction reads it anew

    struct Case
    {
        double option;
        float desktop, expected;
    };
    // The option is limited to 0.5 to 2.0 before it is multiplied by the desktop scale, which is
    // why 1.5 x 2.0 may give 3.0. Products close to 1 become exactly 1: 0.66 x 1.5 = 0.99 and 1.0
    // x 1.005 both end at 1.0. A NaN option gives the same result as 1.5.
    const Case cases[] = {
        { 1.5, 1.0f, 1.5f }, { 5.0, 1.0f, 2.0f }, { 0.1, 1.0f, 0.5f }, { 0.66, 1.5f, 1.0f },
        { 1.5, 2.0f, 3.0f }, { 1.0, 1.005f, 1.0f }, { std::nan (""), 1.0f, 1.5f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (qv::guiScaleFromOption (c.option, c.desktop), c.expected) << c.option << " x " << c.desktop;
}

TEST_F (LookAndFeelTest, InstallsOnceAsTheDefault)
{
    auto& installed = qv::installQuorvaneLookAndFeel();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &installed);
    // The same address on a second call shows that installing again reuses the existing object
    // instead of building another.
    EXPECT_EQ (&qv::installQuorvaneLookAndFeel(), &installed);
    EXPECT_EQ (qv::getQuorvaneLookAndFeel(), &installed);
    // Putting JUCE's own default back also tests the getter: it reports the look-and-feel only
    // while that is the current default, and null afterwards, even though it was installed
    // earlier.
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
    EXPECT_EQ (qv::getQuorvaneLookAndFeel(), nullptr);
}

//==============================================================================
TEST_F (LookAndFeelTest, TypefacesFromTheEmbeddedStreamsAndTheCtfFiles)
{
    // The font files are read from a fontgen folder below the binary path, so they must have been
    // generated before this test runs.
    const juce::File folder (qvtest::binaryPath() + "/fontgen");
    const qv::interfonts::EmbeddedTypeface* embedded[] = { &qv::interfonts::regular, &qv::interfonts::bold,
                                                           &qv::interfonts::italic };
    // Indexed together with embedded and widths, so the three must keep the order regular, bold,
    // italic. The final width comparison uses index 1 as bold and 0 as regular.
    const char* styles[] = { "Regular", "Bold", "Italic" };
    float widths[3] {};
    for (int i = 0; i < 3; ++i)
    {
        // The packed .ctf file holds the very stream the program embeds.
        juce::MemoryBlock file;
        ASSERT_TRUE (folder.getChildFile (embedded[i]->fileName).loadFileAsData (file)) << embedded[i]->fileName;
        EXPECT_EQ (file, juce::MemoryBlock (embedded[i]->data, embedded[i]->size));

        // With false the stream reads straight from the memory of file without copying it, so file
        // has to stay alive and unchanged until the typeface has been loaded.
        juce::MemoryInputStream stream (file, false);
        juce::Typeface::Ptr typeface = new juce::CustomTypeface (stream);
        EXPECT_EQ (typeface->getName(), "Inter");
        EXPECT_EQ (typeface->getStyle(), styles[i]);

        juce::Font font (typeface);
        font.setHeight (20.0f);
        widths[i] = font.getStringWidthFloat ("Hello world");
        EXPECT_GT (widths[i], 80.0f) << styles[i];
        EXPECT_LT (widths[i], 140.0f) << styles[i];
        // A proportional face is expected here: three wide letters must take more than twice the
        // room of three narrow ones. Fixed-width glyphs would measure the same.
        EXPECT_GT (font.getStringWidthFloat ("WWW"), font.getStringWidthFloat ("iii") * 2.0f);
        // The bytes are UTF-8 for an a with diaeresis, the euro sign and a capital omega, so
        // characters beyond ASCII must have real widths too.
        EXPECT_GT (font.getStringWidthFloat (juce::CharPointer_UTF8 ("\xc3\xa4\xe2\x82\xac\xce\xa9")), 20.0f);
        // In JUCE a font's height is its ascent plus its descent, so the loaded metrics must add
        // up to the 20 that was set.
        EXPECT_NEAR (font.getAscent() + font.getDescent(), 20.0f, 0.5f);
    }
    EXPECT_GT (widths[1], widths[0]);   // bold runs wider

    // The look-and-feel's own typefaces are those streams.
    EXPECT_EQ (laf.typefaceRegular->getName(), "Inter");
    EXPECT_EQ (laf.typefaceBold->getStyle(), "Bold");
    EXPECT_EQ (laf.typefaceItalic->getStyle(), "Italic");
}

// Only fonts with the default family name are replaced. When bold and italic are both asked for,
// bold wins, as there are just three typefaces to choose from.
TEST_F (LookAndFeelTest, DefaultFontsBecomeInterOthersStay)
{
    const juce::Font plain (12.0f);
    EXPECT_EQ (laf.getTypefaceForFont (plain).get(), laf.typefaceRegular.get());
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold)).get(), laf.typefaceBold.get());
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font (12.0f, juce::Font::italic)).get(), laf.typefaceItalic.get());
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold | juce::Font::italic)).get(),
               laf.typefaceBold.get());
    // A font that names its own family must not be swapped for the regular typeface, whatever the
    // system finds for that name.
    const juce::Font named ("DejaVu Sans", 12.0f, juce::Font::plain);
    EXPECT_NE (laf.getTypefaceForFont (named).get(), laf.typefaceRegular.get());

    // Installed as the default, every default-family font measures as Inter.
    ScopedDefault scoped (laf);
    EXPECT_EQ (juce::Font (20.0f).getTypefacePtr()->getName(), "Inter");
    // Built directly from the typeface, so its measurement does not pass through the default
    // look-and-feel and gives an independent value to compare with.
    juce::Font reference (laf.typefaceRegular);
    reference.setHeight (20.0f);
    EXPECT_FLOAT_EQ (juce::Font (20.0f).getStringWidthFloat ("Level"), reference.getStringWidthFloat ("Level"));
}

//==============================================================================
TEST_F (LookAndFeelTest, TooltipLayout)
{
    const auto white = juce::Colours::white;
    // Without a "^" the whole text is the title, which is set in bold.
    const auto titleOnly = laf.layoutTooltipText ("Gain", white);
    ASSERT_EQ (titleOnly.getNumLines(), 1);
    ASSERT_GT (titleOnly.getLine (0).runs.size(), 0);
    EXPECT_TRUE (titleOnly.getLine (0).runs[0]->font.isBold());

    // The "^" splits title from body and is not shown itself. The body is plain and its alpha is
    // 255 x 0.75 = 191.25, stored as 191.
    const auto both = laf.layoutTooltipText ("Gain^Sets the input level", white);
    ASSERT_EQ (both.getNumLines(), 3);   // title, empty line, body
    const auto& bodyRun = *both.getLine (2).runs.getLast();
    EXPECT_FALSE (bodyRun.font.isBold());
    EXPECT_EQ (bodyRun.colour.getAlpha(), 191);   // three-quarter alpha
    EXPECT_EQ (both.getLine (0).runs[0]->colour.getAlpha(), 255);

    // A long body wraps within 400 x uiScale.
    const auto wrapped = laf.layoutTooltipText ("T^" + juce::String::repeatedString ("word ", 200), white);
    EXPECT_LE (wrapped.getWidth(), 400.0f);
    EXPECT_GT (wrapped.getNumLines(), 5);

    // "<BETA>" in any letter case never shows.
    const Image clean = drawn (200, 60, [this] (juce::Graphics& g) { laf.drawTooltip (g, "Level^Body", 200, 60); });
    const Image beta = drawn (200, 60, [this] (juce::Graphics& g) { laf.drawTooltip (g, "<bEtA>Level^Body<BETA>", 200, 60); });
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ (clean.getPixelAt (x, y), beta.getPixelAt (x, y)) << x << "," << y;
    // The background at opacity 0.95, away from text and rim.
    EXPECT_TRUE (near (clean.getPixelAt (190, 50),
                       laf.findColour (juce::TooltipWindow::backgroundColourId).withMultipliedAlpha (0.95f)));

    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    const auto layout = laf.layoutTooltipText ("Gain^Body", white);
    // The tooltip is the text layout plus 14 in width and 8 in height, cut down to whole pixels.
    const int w = (int) (layout.getWidth() + 14.0f), h = (int) (layout.getHeight() + 8.0f);
    // Near the top left the box goes right of and below the pointer, 100 + 24 and 100 + 6. At
    // (900, 700) it flips to the other side and ends 12 left of and 6 above the pointer, so it
    // stays inside the 1000 x 800 parent.
    EXPECT_EQ (laf.getTooltipBounds ("Gain^Body", { 100, 100 }, parent), juce::Rectangle<int> (124, 106, w, h));
    EXPECT_EQ (laf.getTooltipBounds ("Gain^Body", { 900, 700 }, parent),
               juce::Rectangle<int> (900 - w - 12, 700 - h - 6, w, h));
}

TEST_F (LookAndFeelTest, PopupMenuItems)
{
    const int w = 160, h = 24;
    // Paints one item with no shortcut text, icon or text colour of its own, so what differs
    // between two images comes only from the flags and the text.
    auto item = [&] (bool separator, bool active, bool highlighted, bool ticked, bool sub, const juce::String& text) {
        return drawn (w, h, [&] (juce::Graphics& g) {
            laf.drawPopupMenuItem (g, { 0, 0, w, h }, separator, active, highlighted, ticked, sub, text, {}, nullptr,
                                   nullptr);
        });
    };
    const auto highlight = laf.findColour (juce::PopupMenu::highlightedBackgroundColourId);

    // Highlighted and inactive: filled with the highlight colour, text at 0.3.
    const Image inactive = item (false, false, true, false, false, "Item");
    const Image active = item (false, true, true, false, false, "Item");
    EXPECT_TRUE (near (inactive.getPixelAt (w - 10, 3), highlight));
    EXPECT_TRUE (near (active.getPixelAt (w - 10, 3), highlight));
    EXPECT_EQ (inactive.getPixelAt (0, 0).getAlpha(), 0);   // the one-pixel margin
    // Premultiplied bytes blend linearly with the text's opacity, so the ink
    // of the inactive text is 0.3 of the active one's.
    const int background = storedGreen (active, w - 10, 3);
    double activeInk = 0.0, inactiveInk = 0.0;
    // Text starts after a square-ish margin of h x 5 / 4 = 30 pixels. Rows 0 and h - 1 belong to
    // the unpainted margin and would count as false ink.
    for (int x = h * 5 / 4; x < 80; ++x)
        for (int y = 1; y < h - 1; ++y)
        {
            activeInk += std::abs (storedGreen (active, x, y) - background);
            inactiveInk += std::abs (storedGreen (inactive, x, y) - background);
        }
    // Makes sure that text was really drawn. Without it, an empty item would bring a division by
    // zero in the ratio below.
    EXPECT_GT (activeInk, 500.0);
    EXPECT_NEAR (inactiveInk / activeInk, 0.3, 0.05);

    // The separator: a line across the middle at half the text colour's alpha.
    const Image separator = item (true, true, false, false, false, {});
    EXPECT_EQ (separator.getPixelAt (w / 2, 2).getAlpha(), 0);
    EXPECT_GT (separator.getPixelAt (w / 2, h / 2).getAlpha(), 40);
    EXPECT_LE (separator.getPixelAt (w / 2, h / 2).getAlpha(), 130);
    EXPECT_EQ (separator.getPixelAt (2, h / 2).getAlpha(), 0);   // inset by 5.5

    // A tick left of the text, a sub-menu arrow at the right.
    const Image ticked = item (false, true, false, true, true, "");
    // The tick is a slanted shape, so two rows are scanned, 12 and 15, and it is enough that one
    // of them crosses a solid part. Columns 0 to 29 lie left of the text.
    EXPECT_GT (opaqueColumns (ticked, h / 2, 0, h * 5 / 4, 60) + opaqueColumns (ticked, h / 2 + 3, 0, h * 5 / 4, 60), 0);
    // The counterpart: with no tick, arrow, highlight or text, not even a faint pixel may appear
    // across the row, so the ink found in the ticked image comes from the tick and the arrow.
    const Image plain = item (false, true, false, false, false, "");
    EXPECT_EQ (opaqueColumns (plain, h / 2, 0, w, 1), 0);
    EXPECT_GT (opaqueColumns (ticked, h / 2, w - 16, w, 60), 0);

    // The menu background: the panel colour under a dark veil and a light rim.
    const Image back = drawn (50, 40, [this] (juce::Graphics& g) { laf.drawPopupMenuBackground (g, 50, 40); });
    // The rim is expected on top of the veil, not in place of it, so the two overlays are applied
    // in that order.
    const auto veiled = laf.panelColour.overlaidWith (Colour (0x55000000u));
    EXPECT_TRUE (near (back.getPixelAt (25, 20), veiled));
    EXPECT_TRUE (near (back.getPixelAt (0, 20), veiled.overlaidWith (Colour (0x55FFFFFFu))));
}

TEST_F (LookAndFeelTest, FileBrowserRows)
{
    // The list refers to contents, and contents to the thread. Declared in this order they are
    // destroyed in reverse, so no reference is left dangling.
    juce::TimeSliceThread thread ("rows");
    juce::DirectoryContentsList contents (nullptr, thread);
    juce::FileListComponent list (contents);
    // Colour lookups through the list go to its look-and-feel, so the expected highlight colour
    // further down is the one from laf.
    list.setLookAndFeel (&laf);

    auto row = [&] (int width, const juce::String& name, bool directory, bool selected = false) {
        return drawn (width, 20, [&] (juce::Graphics& g) {
            laf.drawFileBrowserRow (g, width, 20, {}, name, nullptr, "1.2 MB", "today", directory, selected, 0, list);
        });
    };
    // Looks at the last 70 columns of the middle row, where the size text would be. The short
    // names used here stay well to the left of it.
    auto inkRight = [] (const Image& image) { return opaqueColumns (image, 10, image.getWidth() - 70, image.getWidth(), 40); };

    // The limit is exclusive: a row must be wider than 450 before the size appears, so both sides
    // of the edge are tested.
    EXPECT_EQ (inkRight (row (450, "song.wav", false)), 0);    // no size column at 450
    EXPECT_GT (inkRight (row (451, "song.wav", false)), 0);    // shown at 451
    EXPECT_EQ (inkRight (row (451, "folder", true)), 0);       // never for folders

    // Audio extensions are removed in any letter case.
    const Image upper = row (300, "Clean.WAV", false);
    const Image bare = row (300, "Clean", false);
    for (int x = 0; x < 300; ++x)
        ASSERT_EQ (upper.getPixelAt (x, 10), bare.getPixelAt (x, 10)) << x;

    // The row is named "x" and sampled at column 290, so the pixel shows the selection fill and no
    // text.
    const Image selected = row (300, "x", false, true);
    EXPECT_TRUE (near (selected.getPixelAt (290, 2), list.findColour (juce::DirectoryContentsDisplayComponent::highlightColourId)));
    list.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, SliderThumbRadiusAndTextBox)
{
    juce::Component parent;
    juce::Slider slider;
    parent.addAndMakeVisible (slider);
    // The width holds the radius down here: 10 pixels wide gives 7, although the slider is 100
    // high, while 40 x 40 gives 9.
    slider.setSize (10, 100);
    EXPECT_EQ (laf.getSliderThumbRadius (slider), 7);
    slider.setSize (40, 40);
    EXPECT_EQ (laf.getSliderThumbRadius (slider), 9);

    juce::Component scaled;
    juce::Slider big;
    // The factor is set on the parent, not on the slider, so the radius must be looked up through
    // the parent: 9 x 2 = 18.
    scaled.getProperties().set ("GUISCALING", 2.0);
    scaled.addAndMakeVisible (big);
    big.setSize (40, 40);
    EXPECT_EQ (laf.getSliderThumbRadius (big), 18);

    big.setSliderStyle (juce::Slider::LinearBar);
    big.setColour (juce::Slider::textBoxBackgroundColourId, Colour (0xFF102030u));
    // The function returns a new label that the caller owns, hence the unique_ptr.
    std::unique_ptr<juce::Label> box (laf.createSliderTextBox (big));
    ASSERT_NE (dynamic_cast<SliderLabelCompQuorvane*> (box.get()), nullptr);
    // The new label carries the factor among its own properties, as it has no parent here to take
    // it from. With no factor on the slider's parent the property is left out altogether, as
    // plainBox shows.
    EXPECT_EQ ((double) box->getProperties()["GUISCALING"], 2.0);
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId).getARGB(), 0u);
    // For a bar slider the colour moves from the label to its editor and becomes see-through: 0xB2
    // is 178 of 255, about 0.7. The label's own background is fully transparent.
    EXPECT_EQ (box->findColour (juce::TextEditor::backgroundColourId).getARGB(), 0xB2102030u);
    EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
    box->setEnabled (false);
    // Disabling dims the box to about a third: 84 / 255 = 0.33. The opacity is compared as a whole
    // byte because JUCE stores it that way.
    EXPECT_EQ (juce::roundToInt (box->getAlpha() * 255.0f), 84);
    box->setEnabled (true);
    EXPECT_FLOAT_EQ (box->getAlpha(), 1.0f);

    std::unique_ptr<juce::Label> plainBox (laf.createSliderTextBox (slider));
    EXPECT_FALSE (plainBox->getProperties().contains ("GUISCALING"));
}

TEST_F (LookAndFeelTest, TickBoxImagesFromTheArchive)
{
    // The process id keeps test runs that share the temp folder from writing over each other's
    // images.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("qv-laf-" + juce::String (getpid()));
    folder.getChildFile ("SVG").createDirectory();
    // The two states get different colours, red for on and blue for off, so a pixel tells which
    // image was picked. These ASSERTs come before guiArchive is changed, so leaving early here
    // cannot leave it pointing at a dead archive.
    ASSERT_TRUE (saveImageFile (drawn (8, 8, [] (juce::Graphics& g) { g.fillAll (Colour (0x80FF0000u)); }),
                                folder.getChildFile ("SVG/ToggleButtonGreenOn.png").getFullPathName()));
    ASSERT_TRUE (saveImageFile (drawn (8, 8, [] (juce::Graphics& g) { g.fillAll (Colour (0x800000FFu)); }),
                                folder.getChildFile ("SVG/ToggleButtonGreenOff.png").getFullPathName()));
    jSimpleArchiveDirectory archive (folder.getFullPathName());
    auto* const saved = guiArchive;
    // guiArchive is a global that must point at a live object. From here on only EXPECT checks are
    // used, which carry on after a failure, so the pointer is restored further down in any case.
    guiArchive = &archive;

    juce::Component target;
    auto tick = [&] (bool ticked, bool enabled, bool highlighted) {
        return drawn (20, 20, [&] (juce::Graphics& g) {
            laf.drawTickBox (g, target, 2.0f, 2.0f, 16.0f, 16.0f, ticked, enabled, highlighted, false);
        });
    };
    // (Premultiplied at alpha 128, a PNG round trip loses a few steps.)
    EXPECT_TRUE (near (tick (true, true, false).getPixelAt (10, 10), Colour (0x80FF0000u), 6));
    EXPECT_TRUE (near (tick (false, true, false).getPixelAt (10, 10), Colour (0x800000FFu), 6));
    EXPECT_EQ (tick (true, true, false).getPixelAt (1, 1).getAlpha(), 0);   // stretched to the box only
    // Highlighting raises the alpha from 128 to 128 x 1.5 = 192.
    EXPECT_NEAR (tick (true, true, true).getPixelAt (10, 10).getAlpha(), 192, 3);   // alphas x 1.5
    // The source is pure red, so red and blue can only come out equal if the colour was taken away
    // for the disabled state.
    const auto grey = tick (true, false, false).getPixelAt (10, 10);
    EXPECT_NEAR (grey.getRed(), grey.getBlue(), 2);                                // desaturated

    // A toggle button puts its tick box at d = int (0.08 h) in an m x m square
    // and its text right of it.
    juce::ToggleButton toggle ("Bypass");
    // At height 25, d = int (2.0) = 2 and m = 25 - 2 x 2 = 21, so the box covers 2 to 22 and
    // column 23 is already empty. The text starts at 23 + 10 = 33 and is scanned from 35.
    toggle.setSize (120, 25);
    toggle.setToggleState (true, juce::dontSendNotification);
    const Image button = drawn (120, 25, [&] (juce::Graphics& g) { laf.drawToggleButton (g, toggle, false, false); });
    EXPECT_TRUE (near (button.getPixelAt (12, 12), Colour (0x80FF0000u), 6));
    EXPECT_EQ (button.getPixelAt (0, 12).getAlpha(), 0);     // the margin of 2
    EXPECT_EQ (button.getPixelAt (23, 12).getAlpha(), 0);    // box ends at 25 - 2
    EXPECT_GT (opaqueColumns (button, 12, 35, 120, 60), 0);   // the text, 10 pixels after the box

    guiArchive = nullptr;   // no archive: nothing drawn
    EXPECT_EQ (tick (true, true, false).getPixelAt (10, 10).getAlpha(), 0);
    guiArchive = saved;
    folder.deleteRecursively();
}

TEST_F (LookAndFeelTest, PaintersForOtherControls)
{
    // The panel background shades its last row twice.
    const Image panel = drawn (10, 10, [this] (juce::Graphics& g) { laf.paintPanelBackground (g, 10, 10, true); });
    const auto once = laf.panelColour.overlaidWith (Colour (0x55000000u));
    EXPECT_TRUE (near (panel.getPixelAt (5, 7), laf.panelColour, 0));
    EXPECT_TRUE (near (panel.getPixelAt (5, 8), once, 1));
    EXPECT_TRUE (near (panel.getPixelAt (5, 9), once.overlaidWith (Colour (0x55000000u)), 1));

    Image holder;
    // An empty image gets its storage here. With the flag off even the last row, 19, keeps the
    // plain panel colour.
    laf.createPanelBackground (holder, nullptr, nullptr, 30, 20, false);
    ASSERT_EQ (holder.getBounds(), juce::Rectangle<int> (0, 0, 30, 20));
    EXPECT_TRUE (near (holder.getPixelAt (15, 19), laf.panelColour, 0));
    // The pointer is kept only for comparing. Equal pointers mean that the storage was reused,
    // although the shading flag has changed; a width of 31 no longer fits, so the image is made
    // anew.
    const auto* pixels = holder.getPixelData();
    laf.createPanelBackground (holder, nullptr, nullptr, 30, 20, true);
    EXPECT_EQ (holder.getPixelData(), pixels);   // kept while the size fits
    laf.createPanelBackground (holder, nullptr, nullptr, 31, 20, true);
    EXPECT_EQ (holder.getWidth(), 31);

    // The drop-down arrow in the component's combo text colour, fading downward.
    juce::Component source;
    // A colour set on the component itself proves that the arrow takes its colour from there and
    // not from the look-and-feel.
    source.setColour (juce::ComboBox::textColourId, Colour (0xFFFF0000u));
    const Image arrow = drawn (30, 30, [&] (juce::Graphics& g) {
        lookAndFeelQuorvane::drawDropDownArrow (g, &source, 0.0f, 100.0f, 30.0f, 30.0f);
    });
    EXPECT_GT (arrow.getPixelAt (15, 10).getAlpha(), 230);
    EXPECT_EQ (arrow.getPixelAt (15, 10).getRed(), 255);
    EXPECT_EQ (arrow.getPixelAt (15, 10).getGreen(), 0);
    EXPECT_LT (arrow.getPixelAt (15, 17).getAlpha(), 200);
    EXPECT_EQ (arrow.getPixelAt (15, 25).getAlpha(), 0);
    EXPECT_EQ (arrow.getPixelAt (3, 10).getAlpha(), 0);

    // Scroll bar: the bar colour around a light rounded thumb.
    juce::ScrollBar bar (true);
    // The thumb starts at 20 and is 40 long, so y = 5 shows the bare bar and y = 40 the thumb's
    // middle. At x = 1 the bar still shows beside the thumb, which is narrower than the bar.
    const Image scroll = drawn (12, 100, [&] (juce::Graphics& g) {
        laf.drawScrollbar (g, bar, 0, 0, 12, 100, true, 20, 40, false, false);
    });
    EXPECT_TRUE (near (scroll.getPixelAt (6, 5), laf.panelColour.withMultipliedBrightness (1.5f), 1));
    EXPECT_GT (scroll.getPixelAt (6, 40).getBrightness(), 0.7f);
    EXPECT_TRUE (near (scroll.getPixelAt (1, 40), laf.panelColour.withMultipliedBrightness (1.5f), 1));

    // The group outline grows with the GUI scale.
    juce::GroupComponent group ("g", "");
    group.setSize (60, 60);
    // Here the factor is set on the group itself. Row 30 within columns 0 to 9 crosses only the
    // left edge, so the count is the line's thickness: at most 1 at scale 1 and at least 3 at
    // scale 4.
    auto outline = [&] (double scale) {
        group.getProperties().set ("GUISCALING", scale);
        return drawn (60, 60, [&] (juce::Graphics& g) {
            laf.drawGroupComponentOutline (g, 60, 60, {}, juce::Justification::left, group);
        });
    };
    EXPECT_LE (opaqueColumns (outline (1.0), 30, 0, 10), 1);
    EXPECT_GE (opaqueColumns (outline (4.0), 30, 0, 10), 3);

    // The alert box: its background, a rim, the text inside.
    juce::AlertWindow alert ("t", "m", juce::MessageBoxIconType::NoIcon);
    alert.setLookAndFeel (&laf);
    alert.setSize (100, 50);
    // The layout is left empty, so no glyph can cover the pixel tested in the middle of the box.
    juce::TextLayout layout;
    const Image box = drawn (100, 50, [&] (juce::Graphics& g) {
        laf.drawAlertBox (g, alert, { 10, 10, 80, 30 }, layout);
    });
    EXPECT_TRUE (near (box.getPixelAt (50, 25), paletteButton, 0));
    EXPECT_FALSE (near (box.getPixelAt (0, 25), paletteButton, 4));
    alert.setLookAndFeel (nullptr);

    // Title buttons: close, minimise and maximise only.
    for (int type : { juce::DocumentWindow::closeButton, juce::DocumentWindow::minimiseButton,
                      juce::DocumentWindow::maximiseButton })
    {
        std::unique_ptr<juce::Button> button (laf.createDocumentWindowButton (type));
        ASSERT_NE (button, nullptr);
        button->setSize (20, 20);
        EXPECT_GT (button->createComponentSnapshot ({ 0, 0, 20, 20 }).getPixelAt (10, 10).getAlpha(), 100);
    }
    std::unique_ptr<juce::Button> close (laf.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    EXPECT_EQ (close->getName(), "close");
    // JUCE's button types are single bits: 1 minimise, 2 maximise, 4 close. The value 3 is a mix
    // of two of them and names no button, so the result must be null.
    EXPECT_EQ (laf.createDocumentWindowButton (3), nullptr);
}

TEST_F (LookAndFeelTest, SizesFollowTheInterfaceScale)
{
    // Base sizes are multiplied by uiScale: 14 becomes 28, 16 becomes 32, 20 becomes 40, and the
    // button height 40 becomes 80.
    laf.uiScale = 2.0f;
    EXPECT_FLOAT_EQ (laf.getPopupMenuFont().getHeight(), 28.0f);
    EXPECT_FLOAT_EQ (laf.getAlertWindowMessageFont().getHeight(), 32.0f);
    EXPECT_FLOAT_EQ (laf.getAlertWindowTitleFont().getHeight(), 40.0f);
    EXPECT_TRUE (laf.getAlertWindowTitleFont().isBold());
    EXPECT_EQ (laf.getAlertWindowButtonHeight(), 80);
    EXPECT_EQ (laf.getDefaultScrollbarWidth(), 12);

    juce::Component parent;
    juce::TextButton button ("b");
    parent.addAndMakeVisible (button);
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (button, 20).getHeight(), 24.0f);   // 0.6 x 20, x 2
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (button, 40).getHeight(), 32.0f);   // capped at 16, x 2
    // An ancestor's transform already doubles what is painted, so uiScale is left out: 16 x 2 on
    // screen is the same 32 as before, where applying both would give 64.
    parent.setTransform (juce::AffineTransform::scale (2.0f));
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (button, 40).getHeight(), 16.0f);   // the transform scales it

    juce::ComboBox combo;
    combo.setSize (100, 30);
    EXPECT_FLOAT_EQ (laf.getComboBoxFont (combo).getHeight(), 15.0f);
    // A label keeps the font it was given: 21 stays 21 although uiScale is still 2.
    juce::Label label;
    label.setFont (juce::Font (21.0f));
    EXPECT_FLOAT_EQ (laf.getLabelFont (label).getHeight(), 21.0f);
}

TEST_F (LookAndFeelTest, FileBrowserLayout)
{
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                        {}, nullptr, nullptr);
    // With 8 pixels at each side, b = 416 - 16 = 400. The path box takes 400 - 56 = 344, which
    // leaves a gap of 6 and the 50-wide up button. The list starts at 4 + 22 + 8 = 34 and ends at
    // 262, and the name field follows 8 below it, at 270.
    browser.setSize (416, 300);
    juce::TimeSliceThread thread ("layout");
    juce::DirectoryContentsList contents (nullptr, thread);
    juce::FileListComponent list (contents);
    juce::ComboBox path;
    juce::TextEditor name;
    juce::TextButton up;
    laf.layoutFileBrowserComponent (browser, &list, nullptr, &path, &name, &up);
    // b = 400 without a preview.
    EXPECT_EQ (path.getBounds(), juce::Rectangle<int> (8, 4, 344, 22));
    EXPECT_EQ (up.getBounds(), juce::Rectangle<int> (358, 4, 50, 22));
    EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (8, 34, 400, 228));
    EXPECT_EQ (name.getBounds(), juce::Rectangle<int> (58, 270, 350, 22));

    // A preview takes a third of b; c = 400 - 133 - 4.
    juce::ImagePreviewComponent preview;
    // Only the height of 120 survives; the width of 10 is replaced by 400 / 3 = 133. The path box
    // shrinks to 263 - 56 = 207, while the name field keeps its full 350.
    preview.setSize (10, 120);
    laf.layoutFileBrowserComponent (browser, nullptr, &preview, &path, &name, &up);
    EXPECT_EQ (preview.getBounds(), juce::Rectangle<int> (416 - 133 - 8, 0, 133, 120));
    EXPECT_EQ (path.getBounds(), juce::Rectangle<int> (8, 4, 263 - 56, 22));
    EXPECT_EQ (name.getBounds(), juce::Rectangle<int> (58, 34, 350, 22));   // no list
}

//==============================================================================
// Real windows: the look-and-feel's drawing of buttons, combo boxes, text
// editors and a popup menu, read back at chosen pixels.
TEST_F (LookAndFeelTest, ButtonsInAWindow)
{
    juce::Component holder;
    holder.setLookAndFeel (&laf);
    holder.setSize (240, 60);
    juce::TextButton ok ("OK"), on ("On");
    holder.addAndMakeVisible (ok);
    holder.addAndMakeVisible (on);
    ok.setBounds (10, 10, 100, 30);
    on.setBounds (130, 10, 100, 30);
    on.setToggleState (true, juce::dontSendNotification);
    // Declared after the holder and its buttons, so the window is torn down first and never refers
    // to destroyed components.
    qvtest::TestWindow window (holder);

    Image shot = qvtest::snapshot (holder);
    saveScreenshot (shot, "lookandfeel_buttons");
    EXPECT_TRUE (near (shot.getPixelAt (10 + 8, 25), paletteButton, 1));   // inside the pill, left of the text
    EXPECT_TRUE (near (shot.getPixelAt (130 + 8, 25), paletteRaised, 1));  // toggled on
    EXPECT_EQ (shot.getPixelAt (10, 10).getAlpha(), 0);                    // the pill's corner
    // Outline at the top edge: grey when off, turquoise when on.
    const auto offEdge = shot.getPixelAt (60, 11);
    const auto onEdge = shot.getPixelAt (180, 11);
    EXPECT_NEAR (offEdge.getRed(), offEdge.getGreen(), 6);
    EXPECT_GT (offEdge.getBrightness(), paletteButton.getBrightness() + 0.15f);
    EXPECT_GT (onEdge.getGreen(), onEdge.getRed() + 60);

    // Hovered, the off button takes the "on" look; its text turns white.
    qvtest::mouseMove (ok, { 50.0f, 15.0f });
    // The hover state changes only when the message loop delivers the mouse event, so the loop has
    // to run before the next snapshot.
    qvtest::pump (50);
    shot = qvtest::snapshot (holder);
    EXPECT_TRUE (near (shot.getPixelAt (10 + 8, 25), paletteRaised, 1));
    // Glyph edges are blended with the background, so the brightest pixel near the button's centre
    // is taken as the true text colour.
    float brightest = 0.0f;
    for (int x = 40; x < 80; ++x)
        for (int y = 15; y < 35; ++y)
            brightest = std::max (brightest, shot.getPixelAt (x, y).getBrightness());
    EXPECT_GT (brightest, 0.95f);
    // The pointer leaves the button before it is disabled; otherwise the next snapshot could mix
    // the hover look with the disabled one.
    qvtest::mouseMove (holder, { 235.0f, 55.0f });

    // Disabled: a half-alpha grey outline.
    ok.setEnabled (false);
    qvtest::pump (30);
    shot = qvtest::snapshot (holder);
    EXPECT_LT (shot.getPixelAt (60, 11).getBrightness(), offEdge.getBrightness());
    holder.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, ComboAndEditorOutlinesInAWindow)
{
    juce::Component holder;
    holder.setLookAndFeel (&laf);
    holder.setSize (220, 40);
    juce::ComboBox combo;
    combo.addItem ("One", 1);
    combo.setSelectedId (1);
    juce::TextEditor editor;
    holder.addAndMakeVisible (combo);
    holder.addAndMakeVisible (editor);
    combo.setBounds (0, 5, 100, 30);
    editor.setBounds (110, 5, 100, 30);
    qvtest::TestWindow window (holder);

    Image shot = qvtest::snapshot (holder);
    saveScreenshot (shot, "lookandfeel_combo_editor");
    // No outline when not focused: the edges are the plain backgrounds.
    EXPECT_TRUE (near (shot.getPixelAt (0, 20), paletteBackground, 1));
    EXPECT_TRUE (near (shot.getPixelAt (50, 6), paletteBackground, 1));
    EXPECT_TRUE (near (shot.getPixelAt (110, 20), paletteRaised, 1));
    // The combo's arrow in the accent colour (JUCE strokes it at alpha 0.9).
    bool accent = false;
    for (int x = 70; x < 100 && ! accent; ++x)
        for (int y = 10; y < 30 && ! accent; ++y)
            accent = near (shot.getPixelAt (x, y), paletteBackground.interpolatedWith (paletteAccent, 0.9f), 6);
    EXPECT_TRUE (accent);

    // Focused, the editor shows the dark turquoise outline.
    editor.grabKeyboardFocus();
    // Focus arrives through the window system and may take a while, so the test waits up to two
    // seconds and stops here if it never comes. The unfocused snapshot had to be taken before
    // this.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return editor.hasKeyboardFocus (true); }, 2000));
    qvtest::pump (30);
    shot = qvtest::snapshot (holder);
    EXPECT_TRUE (near (shot.getPixelAt (110, 20), paletteFocusOutline, 1));
    EXPECT_TRUE (near (shot.getPixelAt (160, 5), paletteFocusOutline, 1));
    holder.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, SliderThumbGrowsWhileDragged)
{
    juce::Component holder;
    holder.setLookAndFeel (&laf);
    holder.setSize (220, 30);
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    holder.addAndMakeVisible (slider);
    slider.setBounds (10, 0, 200, 30);
    qvtest::TestWindow window (holder);

    const float r = (float) laf.getSliderThumbRadius (slider);
    ASSERT_EQ (r, 9.0f);
    // Calls the painter directly with the thumb at 100 on a track from 0 to 200, so the ball's
    // centre is at (100, 15). The slider is passed only for its state, which is why the same call
    // gives different images below.
    auto thumb = [&] {
        return drawn (200, 30, [&] (juce::Graphics& g) {
            laf.drawLinearSliderThumb (g, 0, 0, 200, 30, 100.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal, slider);
        });
    };
    // The outline ring is white at alpha 255 x (0.8/2 + 0.25); the ball inside is
    // the knob gradient at a quarter alpha.
    auto ringAlpha = [] (const Image& image) {
        int best = 0;
        for (int x = 100; x < 115; ++x)
            best = std::max (best, (int) image.getPixelAt (x, 15).getAlpha());
        return best;
    };
    const Image idle = thumb();
    saveScreenshot (idle, "lookandfeel_slider_thumb");
    EXPECT_NEAR (idle.getPixelAt (100, 15).getAlpha(), 64, 4);
    EXPECT_GT (ringAlpha (idle), 120);
    EXPECT_LE (ringAlpha (idle), 170);
    EXPECT_EQ (idle.getPixelAt (100, 15 - 12).getAlpha(), 0);   // outside the ball
    // The ring lies r = 9 above the centre, at row 6, while row 3 is beyond it and must be empty.
    const auto ring = idle.getPixelAt (100, 15 - 9);
    EXPECT_GT (ring.getBrightness(), 0.9f);

    // The thumb has to be painted between press and release, because the painter looks at the
    // slider's current mouse state.
    qvtest::mouseDown (slider, { 100.0f, 15.0f });
    const Image dragged = thumb();
    qvtest::mouseUp (slider, { 100.0f, 15.0f });
    EXPECT_GT (ringAlpha (dragged), ringAlpha (idle) + 20);

    // Disabled: fainter ring.
    slider.setEnabled (false);
    EXPECT_LT (ringAlpha (thumb()), ringAlpha (idle));
    holder.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, PopupMenuWindow)
{
    juce::Component holder;
    holder.setLookAndFeel (&laf);
    holder.setSize (120, 40);
    qvtest::TestWindow window (holder);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&laf);
    menu.addItem (1, "First");
    menu.addItem (2, "Second", false);
    menu.addSeparator();
    menu.addItem (3, "Third", true, true);
    // A value no result can have: JUCE reports 0 for a dismissed menu, and the items here use 1 to
    // 3. It therefore means that the callback has not run yet.
    int chosen = -1;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&holder),
                        [&chosen] (int result) { chosen = result; });

    // The menu window is taken the moment it paints: without a window
    // manager's focus JUCE may dismiss it again soon after.
    Image shot;
    ASSERT_TRUE (qvtest::pumpUntil (
        [&] {
            auto& desktop = juce::Desktop::getInstance();
            // The menu is a desktop window of its own, not a child of the holder, so it is
            // searched for among the desktop's components. The height test leaves out any window
            // no taller than the 40-pixel holder.
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != &holder && c->isShowing() && c->getHeight() > 40)
                {
                    // The image is copied at once and the component pointer is dropped, as the
                    // menu may be gone by the next turn of the message loop.
                    shot = qvtest::snapshot (*c);
                    return true;
                }
            return false;
        },
        3000));
    saveScreenshot (shot, "lookandfeel_popup_menu");
    const auto veiled = laf.panelColour.overlaidWith (Colour (0x55000000u));
    // Three pixels from the right edge at mid-height shows the menu background beside the items;
    // row 0 shows the rim over it.
    EXPECT_TRUE (near (shot.getPixelAt (shot.getWidth() - 3, shot.getHeight() / 2), veiled, 2));
    EXPECT_TRUE (near (shot.getPixelAt (shot.getWidth() / 2, 0), veiled.overlaidWith (Colour (0x55FFFFFFu)), 2));

    juce::PopupMenu::dismissAllActiveMenus();
    // The callback comes through the message loop and writes to a local variable by reference, so
    // the loop is run here to let it finish while chosen still exists.
    qvtest::pumpUntil ([&] { return chosen != -1; }, 2000);
    EXPECT_EQ (chosen, 0);
    menu.setLookAndFeel (nullptr);
    holder.setLookAndFeel (nullptr);
}
} // namespace
} // namespace lookandfeel_tests
