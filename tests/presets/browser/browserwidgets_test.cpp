// The browser's small widgets: the icon button, the search field and its
// messages, the lifting text editor and the browser clock, in real windows.

#include "presets/browser/browserwidgets.h"

#include "circuits/framework/genericlistener.h"
#include "gui/editor/options.h"
#include "presets/simplearchive.h"
#include "tests/presets/browser/browsertestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace browserwidgets_tests
{
namespace
{

namespace
{
using qvtest::pixel;

// The texts of the "searchfilter" messages, in order.
juce::StringArray filtersOf (const qvtest::RecordingListener& recorder)
{
    // Order, duplicates and empty strings are all kept, so a test can compare the whole history at
    // once: a filter by "abc" followed by an unfilter reads { "abc", "" }. Messages with another
    // name are skipped.
    juce::StringArray out;
    for (const auto& s : recorder.said)
        if (s.message == "searchfilter")
            out.add (s.value1.toString());
    return out;
}

juce::MemoryBlock pngOf (juce::Colour colour, int w = 16, int h = 16)
{
    // One flat colour over the whole image means that scaling the picture into a button leaves its
    // middle pixel unchanged, so the tests can compare exact colours there.
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A square drawn black all over its view box, as the icon files are.
const char* const blackSquareSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" "
                                   "viewBox=\"0 0 10 10\"><rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" "
                                   "fill=\"#000000\"/></svg>";

// Each colour is strongest in a different channel (red, green, blue), so a single pixel tells
// which of the three images the cancel button drew. All are opaque, so the black field behind them
// cannot tint the result.
const juce::Colour cancelNormal (0xFFC03030u), cancelHover (0xFF30C030u), cancelDown (0xFF3030C0u);

// A GUI archive of our own: the create icon and the search icon as SVG, the
// import icon as a file that is no SVG, no save icon, the three cancel
// images in distinct colours.
class WidgetArchive
{
public:
    WidgetArchive()
    {
        temp.writeText ("SVG/CreateIcon.svg", blackSquareSvg);
        // The entry exists under the right name but holds HTML, so a button that took the mere
        // presence of the file for an icon would fail the icon test.
        temp.writeText ("SVG/ImportIcon.svg", "<html><body>not an icon</body></html>");
        temp.writeText ("ImageButton/ImageButton_SearchIcon.svg", blackSquareSvg);
        temp.write ("ImageButton/ImageButton_Cancel.png", pngOf (cancelNormal));
        temp.write ("ImageButton/ImageButton_Cancel_Hover.png", pngOf (cancelHover));
        // The image named Focused is the one expected while the mouse button is held down, hence
        // its colour cancelDown.
        temp.write ("ImageButton/ImageButton_Cancel_Focused.png", pngOf (cancelDown));
        archive = std::make_unique<jSimpleArchiveDirectory> (temp.folder().getFullPathName());
    }

    // Declared before the archive, so the folder is built first and destroyed last; the archive is
    // opened on its path and must not outlive it.
    qvtest::TempFolder temp;
    std::unique_ptr<jSimpleArchiveDirectory> archive;
};

// A plain dark backdrop the widgets sit on.
class Backdrop : public juce::Component
{
public:
    // Every pixel is filled with one opaque colour, which is what shows through where a widget
    // leaves its rounded corners unpainted.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF202020u)); }
};

// Guards two settings that outlive a single test: the option to retain text editor focus, which is
// saved and put back, and the browser clock, which is returned to real time. The art is built anew
// with each fixture, so a scale set on the archive in one test does not reach the next.
class BrowserWidgetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        retainBefore = getRetainTextEditorFocus();
    }
    void TearDown() override
    {
        // Work still queued by the test runs here, while the option has the value the test chose;
        // only then is the old value put back.
        qvtest::pump (20);
        setRetainTextEditorFocus (retainBefore);
        // An empty function brings back real time. It also drops a test's clock function, which
        // may refer to a local variable that no longer exists by now.
        qv::browser::setClockForTests ({});
    }

    // Key presses as the window system delivers them, to whatever has focus.
    static void type (juce::ComponentPeer& peer, const juce::String& text)
    {
        for (auto c : text)
        {
            // The character serves both as key code and as text character; the text editor inserts
            // the latter. The short pump after each key lets its effects settle before the next
            // one.
            peer.handleKeyPress (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
            qvtest::pump (5);
        }
    }
    static void press (juce::ComponentPeer& peer, int keyCode)
    {
        // A bare key code carries no text character, which suits Return and Backspace: they act on
        // the field and insert nothing themselves.
        peer.handleKeyPress (juce::KeyPress (keyCode));
        qvtest::pump (20);
    }

    WidgetArchive art;
    // Has a value from the start because TearDown also runs when SetUp stops at its assertion,
    // before the option was read.
    bool retainBefore = false;
};
} // namespace

//==============================================================================
TEST_F (BrowserWidgetsTest, ClockIsRealUntilATestInstallsOne)
{
    // The real clock is bracketed between two readings of JUCE's own. Equality is allowed on both
    // sides, since all three calls can fall within one millisecond.
    const auto before = juce::Time::currentTimeMillis();
    const auto now = qv::browser::nowMs();
    EXPECT_GE (now, before);
    EXPECT_LE (now, juce::Time::currentTimeMillis());

    juce::int64 fake = 1000;
    // The variable is captured by reference, so advancing it moves the browser's clock without
    // installing a new function: 1000 + 650 reads as 1650.
    qv::browser::setClockForTests ([&fake] { return fake; });
    EXPECT_EQ (qv::browser::nowMs(), 1000);
    fake += 650;
    EXPECT_EQ (qv::browser::nowMs(), 1650);

    // Must happen while the captured variable is still in scope; afterwards the reading is
    // compared with real time again.
    qv::browser::setClockForTests ({});
    EXPECT_GE (qv::browser::nowMs(), before);
}

//==============================================================================
TEST_F (BrowserWidgetsTest, ButtonIconsComeFromTheArchiveAndOnlyFromSvgs)
{
    struct Case
    {
        // Types 0 to 2 have an entry name whether or not the archive holds a usable file. 3 and -1
        // lie just outside that range and must give an empty name and no icon.
        int type;
        const char* entry;
        bool icon;
    };
    // Create is an SVG; the import file is no SVG; there is no save icon.
    for (const auto& c : { Case { 0, "SVG/CreateIcon.svg", true }, Case { 1, "SVG/ImportIcon.svg", false },
                           Case { 2, "SVG/SaveIcon.svg", false }, Case { 3, "", false }, Case { -1, "", false } })
    {
        PresetOrBankButton button ("Text", c.type, art.archive.get(), juce::Colour (0xFF13131Cu));
        EXPECT_EQ (PresetOrBankButton::ButtonLookAndFeel::iconEntryName (c.type), juce::String (c.entry));
        EXPECT_EQ (button.getButtonLookAndFeel().hasIcon(), c.icon) << c.type;
        // Black is the colour before anything was painted. Painting recolours the icon, as the
        // grey expected after the first snapshot in ButtonDarkensUnderTheMouseAndRecoloursItsIcon
        // shows.
        EXPECT_EQ (button.getButtonLookAndFeel().getIconColour(), juce::Colour (0xFF000000u));
        // Compares addresses: the button must use the look-and-feel object it owns, not one
        // inherited from a parent or the default.
        EXPECT_EQ (&button.getLookAndFeel(), &button.getButtonLookAndFeel());
    }

    // Without an archive nothing is read.
    PresetOrBankButton bare ("Text", 0, nullptr, juce::Colour (0xFF393B40u));
    EXPECT_FALSE (bare.getButtonLookAndFeel().hasIcon());
}

TEST_F (BrowserWidgetsTest, ButtonTextFontAndCursorFollowTheArchive)
{
    // The scale is set before the button is built, so the constructor already meets the scaled
    // archive.
    art.archive->setScale (2.0);
    PresetOrBankButton button ("Create new bank", 0, art.archive.get(), juce::Colour (0xFF13131Cu));
    EXPECT_EQ (button.getButtonText(), "Create new bank");
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colour (0xFFB7B7B7u));
    // 30 is passed as the button height, yet 28 is expected at scale 2.0, so the font must not
    // simply take over the height it is given.
    EXPECT_FLOAT_EQ (button.getButtonLookAndFeel().getTextButtonFont (button, 30).getHeight(), 28.0f);
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (BrowserWidgetsTest, ButtonDarkensUnderTheMouseAndRecoloursItsIcon)
{
    Backdrop backdrop;
    backdrop.setSize (260, 60);
    PresetOrBankButton button ({}, 0, art.archive.get(), juce::Colour (0xFF13131Cu));
    button.setBounds (10, 10, 200, 40);
    backdrop.addAndMakeVisible (button);
    qvtest::TestWindow window (backdrop);

    // The icon is a 24-pixel square centred in the left fifth: (8, 8) to
    // (32, 32); its middle is (20, 20). (150, 20) is plain background.
    const auto look = [&button] {
        // The snapshot paints the button, and painting picks the icon colour. getIconColour is
        // therefore read after look() and not before it.
        auto image = qvtest::snapshot (button);
        return std::make_pair (pixel (image, 150, 20), pixel (image, 20, 20));
    };

    auto [fill, icon] = look();
    EXPECT_EQ (fill, juce::Colour (0xFF13131Cu));
    EXPECT_EQ (icon, juce::Colour (0xFF808080u));
    EXPECT_EQ (button.getButtonLookAndFeel().getIconColour(), juce::Colour (0xFF808080u));

    // The mouse goes to the plain part of the button, away from the icon, so the icon's new colour
    // shows that hovering counts for the button as a whole.
    qvtest::mouseMove (button, { 150.0f, 20.0f });
    ASSERT_TRUE (button.isOver());
    // For the fill 0xFF13131C: 19 / 1.4 = 13.57, cut to 13 (0x0D), and 28 / 1.4 = 20 exactly
    // (0x14).
    std::tie (fill, icon) = look();
    // Each channel divided by 1.4 and truncated.
    EXPECT_EQ (fill, juce::Colour (0xFF0D0D14u));
    EXPECT_EQ (icon, juce::Colour (0xFF06725Cu));

    qvtest::mouseDown (button, { 150.0f, 20.0f });
    ASSERT_TRUE (button.isDown());
    std::tie (fill, icon) = look();
    EXPECT_EQ (icon, juce::Colour (0xFF08D8B0u));
    EXPECT_EQ (button.getButtonLookAndFeel().getIconColour(), juce::Colour (0xFF08D8B0u));
    qvtest::mouseUp (button, { 150.0f, 20.0f });

    // Leaving gives the idle colours back.
    qvtest::mouseMove (backdrop, { 250.0f, 55.0f });
    std::tie (fill, icon) = look();
    EXPECT_EQ (fill, juce::Colour (0xFF13131Cu));
    EXPECT_EQ (icon, juce::Colour (0xFF808080u));

    // The corners are rounded by 4: the very corner shows the backdrop.
    const auto image = qvtest::snapshot (backdrop);
    // (10, 10) in the backdrop is the button's own (0, 0), outside the curve. (14, 14) lies one
    // full radius in on both axes and so is already fill.
    EXPECT_EQ (pixel (image, 10, 10), juce::Colour (0xFF202020u));
    EXPECT_EQ (pixel (image, 14, 14), juce::Colour (0xFF13131Cu));
}

//==============================================================================
class SearchFieldTest : public BrowserWidgetsTest
{
protected:
    void SetUp() override
    {
        // The base goes first because the components and the window below need the GUI it brings
        // up.
        BrowserWidgetsTest::SetUp();
        search = std::make_unique<PresetSearchComponent> (art.archive.get());
        search->setBounds (0, 0, 400, 50);
        // The recorder listens before the window is shown and focused, so a message sent by
        // opening or focusing the field would be recorded too and upset the counts in the tests.
        search->setListener (&recorder);
        window = std::make_unique<qvtest::TestWindow> (*search);
        ASSERT_TRUE (window->takeFocus());
        // The peer hands key presses to the focused component, so without this step type() and
        // press() would not reach the field. The assertion below stops the test early instead of
        // letting it fail on missing text.
        editor().grabKeyboardFocus();
        qvtest::pump (20);
        ASSERT_TRUE (editor().hasKeyboardFocus (false));
    }
    void TearDown() override
    {
        // The window shows the search component without owning it, so it has to go first.
        window.reset();
        search.reset();
        BrowserWidgetsTest::TearDown();
    }

    PresetSearchTextEditor& editor() { return search->getEditor(); }
    juce::ComponentPeer& peer() { return *window->peer(); }

    // Declared before the search component and thus destroyed after it, since that component has
    // been given a pointer to the recorder.
    qvtest::RecordingListener recorder;
    std::unique_ptr<PresetSearchComponent> search;
    std::unique_ptr<qvtest::TestWindow> window;
};

TEST_F (SearchFieldTest, FiltersOnReturnAndUnfiltersWhenEmptied)
{
    type (peer(), "abc");
    qvtest::pump (30);
    EXPECT_EQ (editor().getText(), "abc");
    EXPECT_TRUE (recorder.said.empty()) << "typing alone filters nothing";

    press (peer(), juce::KeyPress::returnKey);
    // Asserted, not merely expected, because the lines below index the first message.
    ASSERT_EQ (recorder.said.size(), 1u);
    EXPECT_EQ (recorder.said[0].message, "searchfilter");
    EXPECT_TRUE (recorder.said[0].value1.isString());
    EXPECT_EQ (recorder.said[0].value1.toString(), "abc");
    EXPECT_TRUE (recorder.said[0].value2.isVoid());
    EXPECT_TRUE (recorder.said[0].value3.isVoid());

    // Two letters away still filter by the old text; the last one unfilters.
    press (peer(), juce::KeyPress::backspaceKey);
    press (peer(), juce::KeyPress::backspaceKey);
    EXPECT_EQ (recorder.said.size(), 1u);
    // The field goes from "abc" to "ab" to "a" without a message; this third press empties it and
    // sends the empty string.
    press (peer(), juce::KeyPress::backspaceKey);
    EXPECT_EQ (filtersOf (recorder), juce::StringArray ({ "abc", "" }));
    // Unfiltering sends an empty string, not a void value, so a receiver can treat value1 as text
    // in both cases.
    EXPECT_TRUE (recorder.said.back().value1.isString());

    // Return on the empty field sends its (empty) text.
    press (peer(), juce::KeyPress::returnKey);
    EXPECT_EQ (filtersOf (recorder), juce::StringArray ({ "abc", "", "" }));
}

TEST_F (SearchFieldTest, CancelButtonEmptiesTheFieldAndUnfilters)
{
    type (peer(), "lead");
    press (peer(), juce::KeyPress::returnKey);
    // The field must hold text and have filtered once, so that the second message below can come
    // from nothing but the cancel button.
    ASSERT_EQ (filtersOf (recorder), juce::StringArray ({ "lead" }));

    auto& cancel = editor().getCancelButton();
    qvtest::click (cancel, cancel.getLocalBounds().getCentre().toFloat());
    qvtest::pump (30);
    EXPECT_TRUE (editor().isEmpty());
    EXPECT_EQ (filtersOf (recorder), juce::StringArray ({ "lead", "" }));

    // An empty field stays quiet when cancelled again.
    qvtest::click (cancel, cancel.getLocalBounds().getCentre().toFloat());
    qvtest::pump (30);
    // The count stays at two: the button reports a change from text to empty, not the click
    // itself. Return on an empty field differs, as it does send a message.
    EXPECT_EQ (recorder.said.size(), 2u);
}

TEST_F (SearchFieldTest, AcceptsAtMost28Characters)
{
    // 26 small letters and two capitals make exactly 28, so the whole text must fit; the two
    // further letters must leave it unchanged.
    type (peer(), "abcdefghijklmnopqrstuvwxyzAB");
    EXPECT_EQ (editor().getText().length(), 28);
    type (peer(), "CD");
    EXPECT_EQ (editor().getText(), "abcdefghijklmnopqrstuvwxyzAB");

    // A paste takes the path of insertTextAtCaret and is cut the same way.
    editor().clear();
    // 20 repeats of two letters are 40 characters. Cutting at 28 leaves 14 repeats, so the
    // beginning of a long paste is kept instead of the whole paste being refused.
    editor().insertTextAtCaret (juce::String::repeatedString ("xy", 20));
    EXPECT_EQ (editor().getText(), juce::String::repeatedString ("xy", 14));
}

TEST_F (SearchFieldTest, WithoutListenerNothingIsSent)
{
    // The recorder stays alive and is checked at the end, which would reveal a listener pointer
    // kept somewhere after it was taken away.
    search->setListener (nullptr);
    type (peer(), "ab");
    press (peer(), juce::KeyPress::returnKey);
    // triggerClick posts a message and returns at once, so the click happens in the pump that
    // follows. The field must still be emptied although nobody listens.
    editor().getCancelButton().triggerClick();
    qvtest::pump (50);
    EXPECT_TRUE (recorder.said.empty());
    EXPECT_TRUE (editor().isEmpty());
}

TEST_F (SearchFieldTest, LayoutAndLook)
{
    // The component insets the editor by a quarter of its width and a tenth
    // of its height; the cancel button is centred in the field's right tenth.
    EXPECT_EQ (editor().getBounds(), juce::Rectangle<int> (100, 5, 200, 40));
    // From 400 x 50 the editor gets 400 - 2 * 100 = 200 by 50 - 2 * 5 = 40. The button is then 40
    // / 2 = 20 square, at x = 180 and y = (40 - 20) / 2 = 10.
    EXPECT_EQ (editor().getCancelButton().getBounds(), juce::Rectangle<int> (180, 10, 20, 20));
    EXPECT_EQ (editor().getCancelButton().getName(), "cancelSearch");

    struct Case
    {
        // Worked for 150 x 10: c = max (12, 5) = 12, the right tenth starts at 135 and is 15 wide,
        // so x = 135 + 3 / 2 = 136 and y = (10 - 12) / 2 = -1. For 333 x 61, c = 30 and x = 299 +
        // 4 / 2 = 301. Divisions drop the fraction towards zero, hence -7 and not -8 for the width
        // of 0.
        int w, h;
        juce::Rectangle<int> cancel;
    };
    // c = max (12, h / 2); x = int (0.9 w) + (w - int (0.9 w) - c) / 2, with
    // -c / 2 for a field without a right tenth.
    for (const auto& c : { Case { 200, 40, { 180, 10, 20, 20 } }, Case { 150, 10, { 136, -1, 12, 12 } },
                           Case { 333, 61, { 301, 15, 30, 30 } }, Case { 0, 30, { -7, 7, 15, 15 } } })
    {
        // A changed size runs the editor's layout synchronously, so the button's bounds can be
        // read on the next line without a pump.
        editor().setSize (c.w, c.h);
        EXPECT_EQ (editor().getCancelButton().getBounds(), c.cancel) << c.w << " x " << c.h;
    }
    // The loop resized the editor behind its parent's back. The parent's own size never changed,
    // so its layout is called directly to bring back 200 x 40, on which the pixel positions below
    // depend.
    search->resized();

    EXPECT_EQ (editor().getTextToShowWhenEmpty(), "Search");
    EXPECT_FLOAT_EQ (editor().getFont().getHeight(), 14.0f);
    // The indent of 24 starts the text to the right of the magnifier, whose square ends at 20.
    EXPECT_EQ (editor().getLeftIndent(), 24);
    EXPECT_EQ (editor().getTopIndent(), 4);
    EXPECT_EQ (editor().findColour (juce::TextEditor::textColourId), juce::Colour (0xFF08D8B0u));
    EXPECT_EQ (editor().findColour (juce::TextEditor::outlineColourId), juce::Colour (0x00000000u));
    EXPECT_TRUE (editor().getEditorLookAndFeel().hasSearchIcon());

    // Black pill, grey magnifier in the left tenth (square (0, 10)-(20, 30)),
    // the cancel image at the right; the hover image under the mouse.
    qvtest::pump (30);
    auto image = qvtest::snapshot (editor());
    EXPECT_EQ (pixel (image, 100, 20), juce::Colour (0xFF000000u));
    EXPECT_EQ (pixel (image, 10, 20), juce::Colour (0xFF808080u));
    EXPECT_EQ (pixel (image, 190, 20), cancelNormal);
    EXPECT_EQ (pixel (image, 1, 1), juce::Colour (0x00000000u)) << "rounded by half the height";

    auto& cancel = editor().getCancelButton();
    // (10, 10) in the button is (190, 20) in the editor, the pixel that is read after each change
    // of mouse state.
    qvtest::mouseMove (cancel, { 10.0f, 10.0f });
    image = qvtest::snapshot (editor());
    EXPECT_EQ (pixel (image, 190, 20), cancelHover);
    qvtest::mouseDown (cancel, { 10.0f, 10.0f });
    image = qvtest::snapshot (editor());
    EXPECT_EQ (pixel (image, 190, 20), cancelDown);
    qvtest::mouseUp (cancel, { 10.0f, 10.0f });

    type (peer(), "Clean");
    // The picture is saved at double size for a person to look at; nothing is compared with it.
    qvtest::savePng (qvtest::snapshot (*search, 2.0f), qvtest::screenshotFile ("browser_searchfield"));
}

TEST_F (BrowserWidgetsTest, SearchFieldScalesWithTheArchive)
{
    // Everything is 1.5 times its value at scale 1: 14 becomes 21, 24 becomes 36 and 4 becomes 6.
    art.archive->setScale (1.5);
    PresetSearchTextEditor editor (art.archive.get());
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 21.0f);
    EXPECT_EQ (editor.getLeftIndent(), 36);
    EXPECT_EQ (editor.getTopIndent(), 6);

    // Missing art leaves blanks, no failure.
    PresetSearchTextEditor bare (nullptr);
    EXPECT_FALSE (bare.getEditorLookAndFeel().hasSearchIcon());
    // The cancel button itself exists even without an archive; what is missing is its image, so
    // getCancelButton() can be called in either case.
    EXPECT_EQ (bare.getCancelButton().getNormalImage(), nullptr);
}

//==============================================================================
// A window whose content is drawn 1.5 times larger, as the editor's scaled
// views are, with a lifting editor inside and a second editor to take the
// focus away.
class LiftingTest : public BrowserWidgetsTest
{
protected:
    void make (bool option)
    {
        // Set before the editor is constructed, so that the editor is created under the option the
        // test asks for.
        setRetainTextEditorFocus (option);
        // Made here, after the display exists: a text editor made before
        // it leaves JUCE's window system without one.
        backdrop = std::make_unique<Backdrop>();
        other = std::make_unique<juce::TextEditor>();
        backdrop->setSize (400, 200);
        scaled = std::make_unique<juce::Component>();
        scaled->setBounds (0, 0, 200, 100);
        // 200 x 100 is shown as 300 x 150, and the inner editor at (10, 10, 100, 24) covers (15,
        // 15, 150, 36) of the backdrop.
        scaled->setTransform (juce::AffineTransform::scale (1.5f));
        backdrop->addAndMakeVisible (*scaled);
        // A plain new watched by a SafePointer, because a lifted editor may delete itself when its
        // parent goes. A unique_ptr would then delete it a second time.
        editor = new jTextEditor ("name");
        editor->setBounds (10, 10, 100, 24);
        editor->setFont (juce::Font (15.0f));
        editor->setText ("Lead tone");
        scaled->addAndMakeVisible (editor);
        // Lies below the 300 x 150 area of the scaled view, so it can be clicked whether the first
        // editor is lifted or not. It is a child of the unscaled backdrop.
        other->setBounds (250, 160, 100, 24);
        backdrop->addAndMakeVisible (*other);
        window = std::make_unique<qvtest::TestWindow> (*backdrop);
        ASSERT_TRUE (window->takeFocus());
    }
    void TearDown() override
    {
        // The fixture deletes the editor if it is still there. After it has deleted itself the
        // pointer is null, and deleting null does nothing.
        delete editor.getComponent();
        window.reset();
        scaled.reset();
        BrowserWidgetsTest::TearDown();
    }

    std::unique_ptr<Backdrop> backdrop;
    std::unique_ptr<juce::Component> scaled;
    juce::Component::SafePointer<jTextEditor> editor;
    std::unique_ptr<juce::TextEditor> other;
    std::unique_ptr<qvtest::TestWindow> window;
};

TEST_F (LiftingTest, OptionOffGivesAPlainEditor)
{
    make (false);
    EXPECT_FALSE (editor->isLiftingEnabled());
    EXPECT_TRUE (editor->getWantsKeyboardFocus());

    qvtest::click (*editor, { 20.0f, 12.0f });
    // The counterpart to the lifting tests: the same click gives focus, but parent, bounds and
    // font stay as they were made.
    EXPECT_TRUE (editor->hasKeyboardFocus (false));
    EXPECT_FALSE (editor->isLifted());
    EXPECT_FALSE (editor->isOnDesktop());
    EXPECT_EQ (editor->getParentComponent(), scaled.get());
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (10, 10, 100, 24));
    EXPECT_FLOAT_EQ (editor->getFont().getHeight(), 15.0f);
}

TEST_F (LiftingTest, LiftsAtTheOnScreenScaleAndComesBackOnFocusLoss)
{
    make (true);
    EXPECT_TRUE (editor->isLiftingEnabled());
    EXPECT_FALSE (editor->getWantsKeyboardFocus()) << "no focus until clicked";
    // Taken while the editor is still a child, so it includes the 1.5 transform: 150 x 36 on
    // screen. The lifted window must cover just this area.
    const auto screenBefore = editor->getScreenBounds();

    qvtest::click (*editor, { 20.0f, 12.0f });
    qvtest::pump (50);
    ASSERT_TRUE (editor->isLifted());
    EXPECT_TRUE (editor->isOnDesktop());
    EXPECT_EQ (editor->getParentComponent(), nullptr);
    EXPECT_EQ (editor->getHomeParent(), scaled.get());
    EXPECT_TRUE (editor->isAlwaysOnTop());
    EXPECT_TRUE (editor->hasKeyboardFocus (false));
    // The lifted editor stands outside the transformed parent, so the enlargement has to go into
    // its own size and font: 100 becomes 150, 24 becomes 36 and 15 becomes 22.5.
    EXPECT_NEAR (editor->getLiftScale(), 1.5f, 1.0e-4f);
    EXPECT_EQ (editor->getWidth(), 150);
    EXPECT_EQ (editor->getHeight(), 36);
    EXPECT_FLOAT_EQ (editor->getFont().getHeight(), 22.5f);
    ASSERT_NE (editor->getPeer(), nullptr);
    EXPECT_NE (editor->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIsTemporary, 0);
    // It stays over its place in the window.
    EXPECT_EQ (editor->getScreenBounds(), screenBefore);

    // Typing reaches the lifted window.
    editor->moveCaretToEnd();
    // The lifted editor has a native window of its own, so the keys go to its peer and not to that
    // of the test window.
    type (*editor->getPeer(), " 2");
    EXPECT_EQ (editor->getText(), "Lead tone 2");

    // The click moves focus to the other editor, and losing focus is what brings the lifted one
    // home. The pump leaves time for that before the checks.
    qvtest::click (*other, { 10.0f, 10.0f });
    qvtest::pump (50);
    EXPECT_TRUE (other->hasKeyboardFocus (false));
    EXPECT_FALSE (editor->isLifted());
    EXPECT_FALSE (editor->isOnDesktop());
    EXPECT_EQ (editor->getParentComponent(), scaled.get());
    // Bounds and font must come back exactly, and the text typed while lifted must survive the
    // return.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (10, 10, 100, 24));
    EXPECT_FLOAT_EQ (editor->getFont().getHeight(), 15.0f);
    EXPECT_FALSE (editor->getWantsKeyboardFocus());
    EXPECT_FALSE (editor->isAlwaysOnTop());
    EXPECT_EQ (editor->getHomeParent(), nullptr);
    EXPECT_EQ (editor->getText(), "Lead tone 2");
    EXPECT_EQ (scaled->getIndexOfChildComponent (editor), scaled->getNumChildComponents() - 1);

    // A second round works the same.
    qvtest::click (*editor, { 20.0f, 12.0f });
    qvtest::pump (50);
    EXPECT_TRUE (editor->isLifted());
    // 150 again: had the first round left its enlargement behind, the width would now be 100 * 1.5
    // * 1.5 = 225.
    EXPECT_EQ (editor->getWidth(), 150);
}

TEST_F (LiftingTest, FocusGivenByCodeLiftsToo)
{
    make (true);
    // As a strip opening its rename editor does.
    editor->setWantsKeyboardFocus (true);
    // With lifting on, the editor refuses focus until it is clicked, so code has to switch that on
    // first or this call would not focus it.
    editor->grabKeyboardFocus();
    qvtest::pump (50);
    ASSERT_TRUE (editor->isLifted());
    EXPECT_TRUE (editor->hasKeyboardFocus (false));
    EXPECT_EQ (editor->getWidth(), 150);

    other->grabKeyboardFocus();
    qvtest::pump (50);
    EXPECT_FALSE (editor->isLifted());
    EXPECT_EQ (editor->getParentComponent(), scaled.get());
}

TEST_F (LiftingTest, UnscaledWindowLiftsWithoutResizing)
{
    make (true);
    // The transform is removed after the editor was made and before the click, so the scale has to
    // be measured at the moment of lifting, not at construction.
    scaled->setTransform ({});
    qvtest::click (*editor, { 20.0f, 12.0f });
    qvtest::pump (50);
    ASSERT_TRUE (editor->isLifted());
    EXPECT_FLOAT_EQ (editor->getLiftScale(), 1.0f);
    EXPECT_EQ (editor->getWidth(), 100);
    EXPECT_FLOAT_EQ (editor->getFont().getHeight(), 15.0f);
}

TEST_F (LiftingTest, DeletesItselfWhenItsParentGoesWhileLifted)
{
    make (true);
    qvtest::click (*editor, { 20.0f, 12.0f });
    qvtest::pump (50);
    ASSERT_TRUE (editor->isLifted());

    // While lifted the editor is a desktop window and no longer among this component's children,
    // so the parent's end does not detach it in the usual way. The SafePointer turning null shows
    // that the editor deleted itself.
    scaled.reset();
    EXPECT_EQ (editor.getComponent(), nullptr);
}
} // namespace
} // namespace browserwidgets_tests
