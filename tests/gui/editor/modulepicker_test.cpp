/*
 * Drives moduleselect, the window that lists modules as moduleunit tiles, with real archives,
 * simulated mouse input and a recording listener. The fixture writes archives into a temporary
 * folder, scans them into a library and opens pickers over it, so a test must add its modules
 * before it opens a picker. Results are read back through the shown tiles, the type separators,
 * the recorded messages and a settings file in a second temporary folder. Because the picker may
 * react with a delay, the tests pump the message loop or poll for a state before checking. The
 * last two tests leave the picker out and exercise tiles and their text wrapping directly.
 */
#include "gui/editor/modulepicker.h"

#include "gui/editor/editorbackgrounds.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchivecreate.h"
#include "tests/gui/controls/controltestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

namespace modulepicker_tests
{
namespace
{

namespace
{
// Filled by position in the tests, so the field order matters: the three trailing braces are the
// pedal, rack and micro thumbnails.
struct FixtureModule
{
    juce::String name;
    // Several categories are joined with a bar, as in "Speakers|Amps".
    juce::String categories;
    juce::String type;
    juce::String description;
    // A default image is invalid, and add() then leaves its entry out of the archive, which is how
    // a test describes a module without that thumbnail.
    juce::Image pedalThumb, rackThumb, microThumb;
};

// Keeps the order of the tiles, so comparing the result with a list checks sorting as well as
// membership.
juce::StringArray namesOf (const std::vector<moduleunit*>& tiles)
{
    juce::StringArray out;
    for (auto* t : tiles)
        out.add (t->getModuleName());
    return out;
}

// A modules folder of real archives, a library scanned over it, a shared
// folder for the group states and a window standing in for the editor.
class ModulePickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        savedShared = sharedFolderPath;
        // The picker's folded states are stored under this global path. Pointing it at a temporary
        // folder gives every test a fresh start, and TearDown puts the earlier path back.
        sharedFolderPath = shared.folder().getFullPathName();
        host = std::make_unique<juce::Component>();
        host->setSize (900, 900);
        window = std::make_unique<qvtest::TestWindow> (*host);
    }

    void TearDown() override
    {
        // The entries are safe pointers, so a picker that has already gone yields null and the
        // delete does nothing. Pickers go before the host they were given.
        for (auto& p : pickers)
            delete p.getComponent();
        // Lets callbacks that are still queued run while the window and host exist.
        qvtest::pump (20);
        window.reset();
        host.reset();
        sharedFolderPath = savedShared;
    }

    void add (const FixtureModule& m)
    {
        // Files are numbered 1.sa, 2.sa and so on, so tags and other odd characters in a module's
        // name never reach the file name.
        const auto file = modules.file ("modules/" + juce::String (++count) + ".sa");
        file.getParentDirectory().createDirectory();
        jSimpleArchiveCreate w (file.getFullPathName());
        // Only queues an entry. No write call follows, so the archive is not to be relied on until
        // add() has returned and w is gone.
        auto put = [&w] (const juce::String& name, const juce::MemoryBlock& data)
        { w.getQueue().push_back ({ name, data }); };
        // The byte count leaves out the terminating zero, so the entry holds just the text.
        // MemoryBlock copies the bytes, which matters as the argument may be a temporary.
        auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };
        juce::XmlElement meta ("module");
        // Derived from the name so that a test can predict it: "Plexi" gets "uuid-Plexi".
        meta.setAttribute ("UUID", "uuid-" + m.name);
        meta.setAttribute ("name", m.name);
        meta.setAttribute ("description", m.description);
        meta.setAttribute ("categories", m.categories);
        meta.setAttribute ("type", m.type);
        put ("meta.xml", text (meta.toString()));
        put ("circuitnetwork.xml", text ("<circuitnetwork/>"));
        put ("gui_pedal.xml", text ("<panel/>"));
        put ("gui_rack.xml", text ("<panel/>"));
        if (m.pedalThumb.isValid())
            put ("pedal_thumb.png", qvtest::png (m.pedalThumb));
        if (m.rackThumb.isValid())
            put ("rack_thumb.png", qvtest::png (m.rackThumb));
        if (m.microThumb.isValid())
            put ("select_micro_thumb.png", qvtest::png (m.microThumb));
    }

    // Scans again on every call, and open() calls it each time, so a module added between two
    // pickers is there for the second.
    qv::ModuleLibrary& scanned()
    {
        library.scan (modules.file ("modules"));
        return library;
    }

    // The view number picks the list: 0 for pedals, 1 for amps, cabinets and utilities, 2 for
    // studio effects. The defaults open a picker that neither fills an empty chain nor replaces a
    // module.
    moduleselect* open (int view, bool empty = false, int replace = -1, jSimpleArchive* archive = nullptr)
    {
        auto* p = new moduleselect (host.get(), &listener, archive, view, empty, replace, scanned());
        // Tests go on using a picker after a tile press has closed it, so it must not delete
        // itself. TearDown does that through the pickers list.
        p->setDeleteOnClose (false);
        pickers.push_back (p);
        qvtest::pump (30);
        return p;
    }

    void press (moduleunit& tile)
    {
        qvtest::mouseDown (tile, tile.getLocalBounds().toFloat().getCentre());
        qvtest::mouseUp (tile, tile.getLocalBounds().toFloat().getCentre());
    }

    // Searches shown tiles only, so a module that is filtered out or in a folded group gives null,
    // as does an unknown name. With duplicate names the first tile wins.
    moduleunit* tileNamed (moduleselect& p, const juce::String& name)
    {
        for (auto* t : p.getShownTiles())
            if (t->getModuleName() == name)
                return t;
        return nullptr;
    }

    qvtest::TempFolder modules, shared;
    qv::ModuleLibrary library;
    qvtest::recordingListener listener;
    std::unique_ptr<juce::Component> host;
    std::unique_ptr<qvtest::TestWindow> window;
    // Safe pointers turn null when their component is deleted, which keeps TearDown from deleting
    // a picker twice.
    std::vector<juce::Component::SafePointer<moduleselect>> pickers;
    juce::String savedShared;
    int count = 0;
};
} // namespace

TEST_F (ModulePickerTest, EachViewListsItsCategoriesAndNeverTaggedNames)
{
    add ({ "Plexi", "Amps", "amp", "", {}, {}, {} });
    add ({ "Hidden [2]", "Amps", "amp", "", {}, {}, {} });
    // The tag counts anywhere in the name, not just at its end.
    add ({ "Also hidden X[2]Y", "Pedals", "drive", "", {}, {}, {} });
    add ({ "Shy [No ModulePicker]", "Effects", "fx", "", {}, {}, {} });
    add ({ "Other [1]", "Effects", "fx", "", {}, {}, {} });
    add ({ "Cab 412", "Speakers", "cab", "", {}, {}, {} });
    add ({ "Fuzz", "Pedals", "drive", "", {}, {}, {} });
    // Written in lower case on purpose: the module must still appear in view 2, so categories are
    // matched without regard to case.
    add ({ "Plate", "effects", "reverb", "", {}, {}, {} });

    // Each tagged module has a category that one of these views lists, so its absence can only
    // come from the tag. In view 1 the type decides the order: "amp" sorts before "cab", which
    // puts Plexi ahead of Cab 412.
    const struct
    {
        int view;
        juce::String title;
        juce::StringArray shown;
    } cases[] = {
        { 0, "Select a pedal", { "Fuzz" } },
        // Speakers first, then amps, each group in type order.
        { 1, "Select an amp, cabinet or utility", { "Plexi", "Cab 412" } },
        { 2, "Select a studio effect", { "Plate" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.view);
        auto* p = open (c.view);
        EXPECT_EQ (p->getTitleBar()->getTitle(), c.title);
        EXPECT_EQ (namesOf (p->getShownTiles()), c.shown);
        // Checks the picker's item list too, as a tagged module could sit there without having a
        // shown tile.
        for (const auto& item : p->getItems())
            EXPECT_FALSE (item.name.containsIgnoreCase ("[2]") || item.name.containsIgnoreCase ("[1]")
                          || item.name.containsIgnoreCase ("[no modulepicker]"));
    }
}

TEST_F (ModulePickerTest, SingleCategoryAmpsComeBeforeMixedOnesOfTheSameType)
{
    // All three share the type "amp", so type order cannot separate them. The names are chosen so
    // that alphabetical order, AAA, MMM, ZZZ, would differ from the expected one.
    add ({ "AAA Multi", "Amps|Utility", "amp", "", {}, {}, {} });
    add ({ "ZZZ Solo", "Amps", "amp", "", {}, {}, {} });
    add ({ "MMM Both", "Speakers|Amps", "amp", "", {}, {}, {} });
    auto* p = open (1);
    // A module in two of the view's categories is listed once, at its first match.
    EXPECT_EQ (namesOf (p->getShownTiles()), juce::StringArray ({ "MMM Both", "ZZZ Solo", "AAA Multi" }));

    // Stacked without gaps from the top of the content.
    int y = 0;
    // y holds the bottom of the previous tile, so a gap, an overlap or a tile out of order fails
    // here. After the loop it is the sum of all heights, which the content must match exactly.
    for (auto* t : p->getShownTiles())
    {
        EXPECT_EQ (t->getY(), y);
        y += t->getHeight();
    }
    EXPECT_EQ (p->getContent().getHeight(), y);
}

TEST_F (ModulePickerTest, SearchMatchesNameOrDescriptionAndCancelShowsAllAgain)
{
    add ({ "Plexi", "Amps", "amp", "British crunch", {}, {}, {} });
    // Matches "plexi" only through its description, and in capitals, so this covers both the
    // second search field and case-insensitive matching.
    add ({ "Bass Head", "Amps", "amp", "Inspired by a PLEXI circuit", {}, {}, {} });
    add ({ "Clean", "Amps", "amp", "Sparkle", {}, {}, {} });
    auto* p = open (1);
    auto& field = p->getSearchComponent().getField();

    // Passing true makes the field send its change notification, which the filter depends on. The
    // list may be updated later, hence the polling with a limit of 2000 ms.
    field.setText ("plexi", true);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return p->getShownTiles().size() == 2; }, 2000));
    EXPECT_EQ (namesOf (p->getShownTiles()), juce::StringArray ({ "Bass Head", "Plexi" }));

    field.setText ("nothing like it", true);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return p->getShownTiles().empty(); }, 2000));
    EXPECT_EQ (p->getContent().getHeight(), 0);

    auto& cancel = field.getCancelButton();
    ASSERT_TRUE (cancel.isShowing());
    qvtest::click (cancel, cancel.getLocalBounds().toFloat().getCentre());
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return p->getShownTiles().size() == 3; }, 2000));
    EXPECT_TRUE (field.getText().isEmpty());
}

TEST_F (ModulePickerTest, TilePressClosesWithTheMessageForTheSubChain)
{
    add ({ "Plexi", "Amps", "amp", "", {}, {}, {} });
    // Opened for an empty chain: the message then carries the module's UUID and the position -1,
    // where the later cases carry its name.
    auto* p = open (1, true, -1);
    auto* tile = tileNamed (*p, "Plexi");
    ASSERT_NE (tile, nullptr);

    press (*tile);
    ASSERT_EQ (listener.messages.size(), 1u);
    EXPECT_EQ (listener.messages[0].name, "Insert UUID");
    EXPECT_EQ (listener.messages[0].v1.toString(), "uuid-Plexi");
    EXPECT_EQ ((int) listener.messages[0].v2, -1);
    EXPECT_TRUE (listener.messages[0].v3.isVoid());
    EXPECT_FALSE (p->isShowing());   // kept, only hidden

    // With the empty flag off, the replace position selects the message. At -1 it is "Select a
    // module" and v2 stays void rather than -1; at 2 it is "Replace module" with v2 equal to 2.
    const struct
    {
        int replace;
        juce::String message;
        juce::var v2;
    } cases[] = { { -1, "Select a module", {} }, { 2, "Replace module", 2 } };
    for (const auto& c : cases)
    {
        listener.messages.clear();
        p->setReplacePosition (c.replace, false);
        p->show();
        qvtest::pump (30);
        // This is the tile pointer from before the picker closed, so the test also requires that
        // show() keeps the existing tiles instead of rebuilding them.
        ASSERT_TRUE (tile->isShowing());
        press (*tile);
        ASSERT_EQ (listener.messages.size(), 1u) << c.message;
        EXPECT_EQ (listener.messages[0].name, c.message);
        EXPECT_EQ (listener.messages[0].v1.toString(), "Plexi");
        EXPECT_TRUE (listener.messages[0].v2 == c.v2) << c.message;
    }
}

TEST_F (ModulePickerTest, PedalGroupsSortByTypeAndFoldedStateSurvivesAReopen)
{
    add ({ "Fuzz", "Pedals", "Drive", "", {}, {}, {} });
    // An empty type must end up in a group called "Uncategorized", sorted under that name.
    add ({ "Odd", "Pedals", "", "", {}, {}, {} });
    add ({ "Echo", "Pedals", "delay", "", {}, {}, {} });
    add ({ "Boost", "Pedals", "Drive", "", {}, {}, {} });

    auto* p = open (0);
    const auto s = p->getGuiScale();
    juce::StringArray groups;
    for (auto& sep : p->getTypeSeparators())
        groups.add (sep->getType());
    // Case-sensitive order: upper case before lower case.
    EXPECT_EQ (groups, juce::StringArray ({ "Drive", "Uncategorized", "delay" }));
    // Within a group the names are alphabetical: Boost precedes Fuzz although it was added last.
    EXPECT_EQ (namesOf (p->getShownTiles()), juce::StringArray ({ "Boost", "Fuzz", "Odd", "Echo" }));

    auto* drive = p->getTypeSeparators().front().get();
    // The same string is the key under which the folded state is looked up in the settings file
    // below.
    EXPECT_EQ (drive->getToggle().getComponentID(), "Owned:Drive");
    // Tiles without thumbnails are short ones.
    EXPECT_EQ (drive->getHeight(), (int) (30 * s + 2 * (int) (42 * s)));
    auto& toggle = drive->getToggle();
    qvtest::click (toggle, toggle.getLocalBounds().toFloat().getCentre());
    // Folding Drive removes Boost and Fuzz from the shown tiles and leaves two of the four.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return p->getShownTiles().size() == 2; }, 2000));
    EXPECT_EQ (p->getTypeSeparators().front()->getHeight(), (int) (30 * s));
    // The next group must move up to sit right under the folded header.
    EXPECT_EQ (p->getTypeSeparators()[1]->getY(), (int) (30 * s));

    // The file is JUCE's XML form, read back by a second picker.
    const auto file = shared.file ("pedal_type_collapsed_info.settings");
    ASSERT_TRUE (file.existsAsFile());
    juce::PropertiesFile::Options o;
    juce::PropertiesFile reread (file, o);
    // The default is true, so false can only come from a stored value.
    EXPECT_FALSE (reread.getBoolValue ("Owned:Drive", true));

    auto* again = open (0);
    EXPECT_FALSE (again->getTypeSeparators().front()->getToggle().getToggleState());
    EXPECT_EQ (namesOf (again->getShownTiles()), juce::StringArray ({ "Odd", "Echo" }));
}

TEST_F (ModulePickerTest, TilesTakeThumbnailsAndHeightsByView)
{
    // Opaque 40 x 20 inside a transparent 100 x 50 border.
    juce::Image bordered (juce::Image::ARGB, 100, 50, true);
    bordered.clear ({ 30, 10, 40, 20 }, juce::Colours::red);
    add ({ "Boxed", "Pedals|Amps", "t", "described", bordered, qvtest::solid (200, 400, juce::Colours::blue), {} });
    add ({ "Clear", "Pedals|Amps", "t", "", qvtest::solid (10, 10, juce::Colours::transparentBlack), {},
           qvtest::solid (8, 8, juce::Colours::green) });
    add ({ "Bare", "Pedals|Amps", "t", "", {}, {}, {} });

    // Passed to the pickers as their archive, it supplies the scale. The constant s below must
    // equal the scale set here, or the expected sizes no longer fit.
    jSimpleArchiveDirectory art (modules.folder().getFullPathName());
    art.setScale (1.5);
    const double s = 1.5;
    // Expected tile width outside a group: 650 * 1.5 = 975, less 24, gives 951.
    const int w = (int) (650 * s) - 24;

    auto* pedal = open (0, false, -1, &art);
    auto* boxed = tileNamed (*pedal, "Boxed");
    ASSERT_NE (boxed, nullptr);
    // Cut to the opaque box, its last row and column not included.
    EXPECT_EQ (boxed->getThumbnail().getBounds(), juce::Rectangle<int> (0, 0, 39, 19));
    // The source image is transparent at its own corner, so red here proves that the cut starts at
    // the opaque box.
    EXPECT_EQ (boxed->getThumbnail().getPixelAt (0, 0), juce::Colours::red);
    EXPECT_EQ (boxed->getDescription(), "described");
    // Inside a group a tile spans the group's width.
    EXPECT_EQ (boxed->getWidth(), pedal->getTypeSeparators().front()->getWidth());
    // 150 pixels, although the cut thumbnail is only 19 high: in the pedal view the height does
    // not follow the image.
    EXPECT_EQ (boxed->getHeight(), (int) (100 * s));
    // A fully transparent pedal thumbnail falls back to the micro thumbnail.
    EXPECT_EQ (tileNamed (*pedal, "Clear")->getThumbnail().getWidth(), 8);
    EXPECT_EQ (tileNamed (*pedal, "Bare")->getHeight(), (int) (42 * s));

    auto* amps = open (1, false, -1, &art);
    EXPECT_EQ (tileNamed (*amps, "Boxed")->getWidth(), w);
    // The rack image is scaled to 0.4 of the tile width, with 75 * s, here 112, as the minimum.
    // For the 200 x 400 image that is 400 * 0.4 * 951 / 200 = 760.8, cut to 760.
    EXPECT_EQ (tileNamed (*amps, "Boxed")->getHeight(), juce::jmax ((int) (75 * s), (int) (400 * 0.4 * w / 200.0)));
    // No rack thumbnail: the 8 x 8 micro thumbnail sets the height.
    EXPECT_EQ (tileNamed (*amps, "Clear")->getHeight(), juce::jmax ((int) (75 * s), (int) (8 * 0.4 * w / 8.0)));
    EXPECT_EQ (tileNamed (*amps, "Bare")->getHeight(), (int) (42 * s));
}

TEST_F (ModulePickerTest, TileOfAnUnreadableArchiveShowsOnlyTheName)
{
    struct nobody : moduleunitcallback
    {
        void moduleSelected (const juce::String&, const juce::String&) override {}
    } cb;

    // No file of this name was written, so the tile has nothing to read. It must still construct,
    // with an empty description and an invalid thumbnail.
    moduleunit missing (&cb, std::make_unique<jSimpleArchive> (modules.file ("absent.sa").getFullPathName()), nullptr,
                        "Ghost", 1);
    EXPECT_TRUE (missing.getDescription().isEmpty());
    EXPECT_FALSE (missing.getThumbnail().isValid());

    // Well-formed XML with a description but the wrong root tag: the attribute must be ignored.
    modules.writeText ("odd/meta.xml", "<notmodule description=\"no\"/>");
    moduleunit odd (&cb, std::make_unique<jSimpleArchiveDirectory> (modules.file ("odd").getFullPathName()), nullptr,
                    "Odd", 0);
    EXPECT_TRUE (odd.getDescription().isEmpty());

    // Painting a short tile without a thumbnail is safe at any size.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (5, 3), juce::Point<int> (400, 42) })
    {
        missing.setSize (size.x, size.y);
        // A JUCE image needs at least one pixel each way, so the 0 x 0 tile is painted into a 1 x
        // 1 image.
        juce::Image img (juce::Image::ARGB, juce::jmax (1, size.x), juce::jmax (1, size.y), true);
        juce::Graphics g (img);
        missing.paint (g);
    }
}

// A tile's description breaks between words, however long; what does not fit
// its lines ends in an ellipsis. The compressor's own text used to come out
// as "light-depende" and "nt resistor".
TEST (ModuleTileDescription, BreaksBetweenWordsAndEllipsisesWhatDoesNotFit)
{
    // The same font measures the text here and in wrapDescription, so the checks hold whatever
    // typeface the platform supplies.
    const auto font = juce::Font (14.0f).withHorizontalScale (0.9f);
    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    const juce::String compressor = "An optical compressor: a lamp lit by the guitar darkens a light-dependent resistor "
                                    "that turns loud notes down and lets them swell back as they fade. Sustain sets how "
                                    "hard it squeezes, attack how fast the lamp reacts.";
    juce::StringArray words;
    words.addTokens (compressor, " ", "");

    struct fitting
    {
        float width;
        int lines;
        bool cut;
    };
    // Most widths are fractions of the measured text, to keep the line counts independent of the
    // font. At 0.6 two lines offer 1.2 times the text, enough for all of it; at 0.25 three lines
    // offer at most 0.75, so the end must be cut.
    const float whole = font.getStringWidthFloat (compressor);
    for (const auto& c : { fitting { whole * 1.01f, 1, false }, fitting { whole * 0.6f, 2, false },
                           fitting { whole * 0.25f, 3, true }, fitting { 200.0f, 3, true } })
    {
        SCOPED_TRACE (c.width);
        const auto lines = moduleunit::wrapDescription (compressor, font, c.width, 3);
        ASSERT_EQ (lines.size(), c.lines);
        for (const auto& line : lines)
            EXPECT_LE (font.getStringWidthFloat (line), c.width) << line;
        EXPECT_EQ (lines[lines.size() - 1].endsWith (ellipsis), c.cut);
        // Every line is whole words of the text, in order.
        auto joined = lines.joinIntoString (" ");
        // The ellipsis is a single character, so dropping one leaves the plain text.
        if (c.cut)
            joined = joined.dropLastCharacters (1);
        EXPECT_TRUE (compressor.startsWith (joined)) << joined;
        // The prefix check alone would accept a line ending in half a word. Comparing word by word
        // rejects that, as "light-depende" differs from "light-dependent".
        juce::StringArray shown;
        shown.addTokens (joined, " ", "");
        for (int i = 0; i < shown.size(); ++i)
            EXPECT_EQ (shown[i], words[i]);
    }

    // A word wider than the line is cut where it must be, and nothing is lost
    // when there are lines enough; a width nothing fits in still ends.
    const auto cut = moduleunit::wrapDescription ("Supercalifragilistic", font, 40.0f, 10);
    EXPECT_GT (cut.size(), 1);
    // Joined with nothing between the pieces, so a hyphen or any other added character would fail.
    EXPECT_EQ (cut.joinIntoString (""), "Supercalifragilistic");
    // At width zero each line still takes one character, which guarantees progress, and the space
    // between the words is dropped.
    EXPECT_EQ (moduleunit::wrapDescription ("a b", font, 0.0f, 5), juce::StringArray ({ "a", "b" }));
    // Empty text gives no lines at all, not one empty line.
    EXPECT_TRUE (moduleunit::wrapDescription ({}, font, 100.0f, 3).isEmpty());
}
} // namespace
} // namespace modulepicker_tests
