// The information panels under an opened preset: the stored preset's
// screenshot and editable description, and the instrument profile's
// description composed from its library and the words of its name.

#include "presets/browser/presetinfopanel.h"

#include "circuits/framework/genericlistener.h"
#include "gui/editor/options.h"
#include "presets/browser/browserwidgets.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/presets/browser/browsertestsupport.h"
#include "tests/presets/store/storetestsupport.h"
#include "tests/support/guitest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace presetinfopanel_tests
{
namespace
{

namespace
{
using qvtest::fixedUuid;

// Makes a picture of one colour and returns it encoded. JPEG is lossy even at full quality, so its
// pixels are compared with near and not for equality.
juce::MemoryBlock jpegOf (juce::Colour colour, int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (1.0f);
    jpeg.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Compares red, green and blue one by one and ignores alpha. With the default tolerance 0x2A
// matches 0x30, six steps away, but not 0x31.
bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

const juce::Colour shotColour (0xFF2A70C8u);

// A shared data folder with a writable bank (one preset with a screenshot
// and a description, one without either) and a packed factory bank, a
// store over it, and a GUI archive of its own for the scale.
class InfoPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        // The focus option and the shared folder path are global to the process. Their old values
        // are kept here so that TearDown can give them back to the tests that follow.
        retainBefore = getRetainTextEditorFocus();
        setRetainTextEditorFocus (false);
        sharedBefore = sharedFolderPath;
        // The path has to point to the fixture's folder before the store is made further down.
        sharedFolderPath = fixture.shared().getFullPathName();

        const juce::StringArray none;
        bankFolder = fixture.makeBank (bankId, "My bank", &none);
        const auto shot = fixture.makePreset (bankFolder, presetId, "Clean", &none, {}, "Warm clean");
        // The screenshot is a file beside the preset's other data. The second preset gets neither
        // picture nor description and serves the test without a screenshot.
        qvtest::writeFile (shot.getChildFile ("screenshot.jpg"), jpegOf (shotColour, 40, 20));
        fixture.makePreset (bankFolder, bareId, "Bare", &none);

        std::vector<qvtest::PackedEntry> entries;
        // In the packed bank the bank's own meta.vt lies at the top, and each preset's files lie
        // under its id, as in a folder bank.
        entries.push_back ({ "meta.vt", qvtest::treeBytes (qvtest::metaTree ("bank", "Factory")) });
        entries.push_back ({ factoryId + "/meta.vt",
                             qvtest::treeBytes (qvtest::metaTree ("preset", "Crunch", "Factory crunch")) });
        entries.push_back ({ factoryId + "/preset.dat", juce::MemoryBlock ("data", 4) });
        packedFile = fixture.packBank ("Factory.sa", entries);

        store = fixture.makeStore();
        // The archive is opened on an empty folder, since the tests need nothing from it but its
        // scale. The value 1.5 makes scaled and unscaled sizes easy to tell apart.
        art = std::make_unique<jSimpleArchiveDirectory> (temp.folder().getFullPathName());
        art->setScale (1.5);
    }

    void TearDown() override
    {
        qvtest::pump (20);
        window.reset();
        sharedFolderPath = sharedBefore;
        setRetainTextEditorFocus (retainBefore);
    }

    // Looks the bank up in a fresh list from the store. A missing bank is reported as a failure,
    // but the test goes on with an empty bankinfo.
    bankinfo bank (const juce::String& id)
    {
        std::vector<bankinfo> banks;
        store->getBanks (banks);
        for (const auto& b : banks)
            if (b.getIdentifier() == id)
                return b;
        ADD_FAILURE() << "no bank " << id;
        return {};
    }
    static presetinfo presetOf (const bankinfo& b, const juce::String& uuid)
    {
        const auto index = b.indexOfPreset (uuid);
        // The index is negative when the preset is missing. Without this check the cast to size_t
        // below would turn it into a huge index.
        if (index < 0)
        {
            ADD_FAILURE() << "no preset " << uuid;
            return {};
        }
        return b.presets[(size_t) index];
    }

    // The panel is built from what the store reports, not from the files directly. The recorder,
    // the owner and the archive are members of the fixture and so outlive a panel held in a test
    // body.
    std::unique_ptr<preset_metainfo_PRESET> makePanel (const juce::String& id, const juce::String& uuid, int width = 500)
    {
        const auto b = bank (id);
        return std::make_unique<preset_metainfo_PRESET> (b, presetOf (b, uuid), width, &recorder, &owner,
                                                         art.get(), *store);
    }

    // What a fresh store (another process, say) reads from the disk.
    juce::String descriptionOnDisk (const juce::String& uuid)
    {
        auto fresh = fixture.makeStore();
        // Only the writable bank is searched, so this helper cannot be used for the factory
        // preset.
        for (const auto& p : fresh->getPresets (bankId))
            if (p.uuid == uuid)
                return fresh->getPresetDescription (p);
        ADD_FAILURE() << "preset gone";
        return {};
    }

    // Replaces any earlier window. The assertion only leaves this helper, so a test in which focus
    // cannot be taken goes on with the failure recorded.
    void show (juce::Component& c)
    {
        window = std::make_unique<qvtest::TestWindow> (c);
        ASSERT_TRUE (window->takeFocus());
    }
    void type (const juce::String& text)
    {
        // Each character goes through the window's peer as a real key press, so it reaches
        // whatever has the focus. That requires show to have been called and the editor to have
        // been clicked.
        for (auto ch : text)
        {
            window->peer()->handleKeyPress (juce::KeyPress ((int) ch, juce::ModifierKeys(), ch));
            qvtest::pump (5);
        }
    }

    // Fixed ids let the tests compare messages and paths exactly. The packed bank has no id of
    // this kind and is looked up by its file name.
    const juce::String bankId = fixedUuid (1), presetId = fixedUuid (11), bareId = fixedUuid (12),
                       factoryId = fixedUuid (21);
    qvtest::StoreFixture fixture;
    qvtest::TempFolder temp;
    juce::File bankFolder, packedFile;
    std::unique_ptr<jPresetManager> store;
    std::unique_ptr<jSimpleArchiveDirectory> art;
    qvtest::RecordingListener recorder;
    juce::Component owner;
    std::unique_ptr<qvtest::TestWindow> window;
    juce::String sharedBefore;
    bool retainBefore = false;
};
} // namespace

//==============================================================================
TEST_F (InfoPanelTest, PresetPanelShowsScreenshotAndDescriptionAtTheArchiveScale)
{
    auto panel = makePanel (bankId, presetId);

    EXPECT_EQ (panel->getDescriptionEditor().getText(), "Warm clean");
    EXPECT_FALSE (panel->isReadOnly());
    EXPECT_FALSE (panel->getDescriptionEditor().isReadOnly());
    EXPECT_TRUE (panel->getDescriptionEditor().isMultiLine());

    // The 40 x 20 screenshot at scale 1.5; text top int (30 x 1.5).
    EXPECT_EQ (panel->getScreenshot().getWidth(), 60);
    EXPECT_EQ (panel->getScreenshot().getHeight(), 30);
    EXPECT_EQ (panel->getTextTop(), 45);
    EXPECT_EQ (panel->getWidth(), 500);
    // The height is the text top of 45, the 30 of the scaled screenshot and a margin of 20, which
    // makes 95.
    EXPECT_EQ (panel->getHeight(), 45 + 30 + 20);

    ASSERT_NE (panel->getScreenshotLabel(), nullptr);
    ASSERT_NE (panel->getDescriptionLabel(), nullptr);
    EXPECT_EQ (panel->getScreenshotLabel()->getText(), "Screenshot");
    EXPECT_EQ (panel->getDescriptionLabel()->getText(), "Description");
    EXPECT_EQ (panel->getScreenshotLabel()->getBounds(), juce::Rectangle<int> (10, 2, 60, 30));
    // The left edge is 10 + 60 + 15 = 85, the margin, the picture and a gap. The width runs up to
    // 20 before the right edge: 500 - 85 - 20 = 395.
    EXPECT_EQ (panel->getDescriptionLabel()->getBounds(), juce::Rectangle<int> (85, 2, 395, 30));
    // The font follows the archive's scale as the picture does: 15 x 1.5 = 22.5.
    EXPECT_FLOAT_EQ (panel->getDescriptionLabel()->getFont().getHeight(), 22.5f);
    // A component keeps its alpha in eight bits, so 0.5 comes back with an error of up to one step
    // of 1 / 255.
    EXPECT_NEAR (panel->getDescriptionLabel()->getAlpha(), 0.5f, 1.0f / 255.0f);
    EXPECT_EQ (panel->getScreenshotLabel()->findColour (juce::Label::textColourId), juce::Colour (0xFFB7B7B7u));
    EXPECT_EQ (panel->getDescriptionEditor().findColour (juce::TextEditor::textColourId), juce::Colour (0xFFB7B7B7u));

    EXPECT_EQ (panel->getDescriptionEditor().getBounds(), juce::Rectangle<int> (85, 45, 395, 30));
    EXPECT_FLOAT_EQ (panel->getDescriptionEditor().getFont().getHeight(), 22.5f);

    // The background, and the screenshot clipped into its rounded frame.
    show (*panel);
    const auto image = qvtest::snapshot (*panel);
    // This point lies below the picture's frame, which ends at y = 75, and so shows the bare
    // panel.
    EXPECT_EQ (qvtest::pixel (image, 5, 80), juce::Colour (0xFF393B40u));
    // The point (40, 60) is the middle of the frame, which spans 10 to 70 across and 45 to 75
    // down, far from its rounded edge.
    EXPECT_TRUE (near (qvtest::pixel (image, 40, 60), shotColour)) << qvtest::pixel (image, 40, 60).toString();
    EXPECT_EQ (qvtest::pixel (image, 10, 45), juce::Colour (0xFF393B40u)) << "the frame's corner is rounded away";
    EXPECT_EQ (qvtest::pixel (image, 0, 0).getAlpha(), 0) << "the panel is inset by 2";
    qvtest::savePng (qvtest::snapshot (*panel, 2.0f), qvtest::screenshotFile ("browser_infopanel_preset"));
}

TEST_F (InfoPanelTest, PresetWithoutScreenshotGetsATransparentPixel)
{
    art->setScale (1.0);
    auto panel = makePanel (bankId, bareId, 300);
    EXPECT_EQ (panel->getDescriptionEditor().getText(), "");
    EXPECT_EQ (panel->getScreenshot().getWidth(), 1);
    EXPECT_EQ (panel->getScreenshot().getHeight(), 1);
    EXPECT_EQ (panel->getScreenshot().getPixelAt (0, 0).getAlpha(), 0);
    // The picture is only one pixel high, so the row falls back to its minimum of 30: text top 30,
    // row 30 and margin 20 make 80.
    EXPECT_EQ (panel->getHeight(), 30 + 30 + 20);
    // The one transparent pixel still takes part in the layout: 10 + 1 + 15 = 26, and 300 - 26 -
    // 20 = 254 remain for the text.
    EXPECT_EQ (panel->getDescriptionEditor().getBounds(), juce::Rectangle<int> (26, 30, 254, 30));
}

TEST_F (InfoPanelTest, ReturnStoresTheEditAndEndsTheEditing)
{
    auto panel = makePanel (bankId, presetId);
    show (*panel);
    auto& editor = panel->getDescriptionEditor();
    qvtest::click (editor, { 20.0f, 10.0f });
    ASSERT_TRUE (editor.hasKeyboardFocus (false));
    // The click that gives the focus also puts the caret where it hit, so the caret is moved to
    // the end before typing.
    editor.moveCaretToEnd();

    type (" and bright");
    window->peer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    qvtest::pump (50);

    EXPECT_EQ (editor.getText(), "Warm clean and bright") << "Return is no new line";
    // The panel is still open here, so the text on the disk was written by Return and not by
    // closing.
    EXPECT_EQ (descriptionOnDisk (presetId), "Warm clean and bright");
    EXPECT_FALSE (editor.hasKeyboardFocus (false));
    // Keeping the focus in the panel rather than losing it shows that Return ended the editing on
    // purpose. SetUp switched off the option to retain the editor's focus.
    EXPECT_TRUE (panel->hasKeyboardFocus (false));
    EXPECT_TRUE (fixture.alerts.texts().empty());
}

TEST_F (InfoPanelTest, ClosingThePanelKeepsAnEditMadeWithoutReturn)
{
    auto panel = makePanel (bankId, presetId);
    // The second argument makes the editor report the change, so the panel treats this as an edit.
    // The next line shows that nothing is written until the panel goes.
    panel->getDescriptionEditor().setText ("Rewritten", true);
    EXPECT_EQ (descriptionOnDisk (presetId), "Warm clean");
    // Destroying the panel is what stores the pending text.
    panel.reset();
    EXPECT_EQ (descriptionOnDisk (presetId), "Rewritten");

    // Closing without an edit leaves the file alone.
    const auto meta = bankFolder.getChildFile (presetId).getChildFile ("meta.vt");
    const auto stamp = meta.getLastModificationTime();
    const auto bytes = qvtest::fileText (meta);
    // The pause makes a rewrite visible in the modification time. The bytes alone could not show
    // it, as the same content might be written again.
    juce::Thread::sleep (20);
    // The panel is created and destroyed in one statement, with no edit in between.
    makePanel (bankId, presetId).reset();
    EXPECT_EQ (meta.getLastModificationTime(), stamp);
    EXPECT_EQ (qvtest::fileText (meta), bytes);
}

TEST_F (InfoPanelTest, FactoryPresetCannotBeEditedAndIsNeverStored)
{
    const auto before = packedFile.loadFileAsString();
    const auto time = packedFile.getLastModificationTime();
    {
        // The packed bank is found by its file name, while the preset inside it keeps an ordinary
        // id.
        auto panel = makePanel ("Factory.sa", factoryId);
        auto& editor = panel->getDescriptionEditor();
        EXPECT_EQ (editor.getText(), "Factory crunch");
        EXPECT_TRUE (panel->isReadOnly());
        EXPECT_TRUE (editor.isReadOnly());
        EXPECT_FALSE (editor.isCaretVisible());
        EXPECT_FALSE (editor.isPopupMenuEnabled());
        EXPECT_NEAR (editor.getAlpha(), 0.66f, 1.0f / 255.0f);
        for (auto id : { juce::TextEditor::highlightColourId, juce::TextEditor::outlineColourId,
                         juce::TextEditor::focusedOutlineColourId, juce::TextEditor::shadowColourId })
            EXPECT_EQ (editor.findColour (id), juce::Colour (0x00000000u)) << id;

        show (*panel);
        qvtest::click (editor, { 20.0f, 10.0f });
        editor.moveCaretToEnd();
        // Typing and Return take the same path as in the editable panel, so an unchanged text
        // shows that the editor itself turned the keys away.
        type ("xyz");
        window->peer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        qvtest::pump (50);
        EXPECT_EQ (editor.getText(), "Factory crunch");
        // The window was made around the panel, which is destroyed at the end of this block, so
        // the window goes first.
        window.reset();
    }
    // Nothing was stored, so the store had nothing to refuse.
    EXPECT_TRUE (fixture.alerts.texts().empty());
    // These checks stand after the block because closing a panel can store too. Content and time
    // together show that the archive was not rewritten.
    EXPECT_EQ (packedFile.loadFileAsString(), before);
    EXPECT_EQ (packedFile.getLastModificationTime(), time);
}

TEST_F (InfoPanelTest, DoubleClickLoadsAndTimerThreeStartsADrag)
{
    auto panel = makePanel (bankId, presetId);
    show (*panel);

    // The panel is 95 high, so this is y = 89, below the editor that ends at 75. The click hits
    // the panel itself and not one of its children.
    qvtest::doubleClick (*panel, { 5.0f, (float) panel->getHeight() - 6.0f });
    qvtest::pump (20);
    ASSERT_FALSE (recorder.said.empty());
    // This refers into the recorder's list and is dead once the list is cleared below.
    const auto& load = recorder.said.back();
    EXPECT_EQ (load.message, "load preset");
    EXPECT_EQ (load.value1.toString(), bankId);
    EXPECT_EQ (load.value2.toString(), presetId);
    EXPECT_TRUE (load.value3.isVoid());

    recorder.said.clear();
    EXPECT_FALSE (panel->hasDragStarted());
    // The timer is started by hand with a short interval, which takes the place of holding the
    // mouse button down.
    panel->startTimer (preset_metainfo::dragTimerId, 10);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return panel->hasDragStarted(); }, 2000));
    // Waiting several intervals longer would let a timer that was not stopped fire again and add a
    // second message.
    qvtest::pump (60);
    ASSERT_EQ (recorder.said.size(), 1u) << "the timer fires once";
    EXPECT_EQ (recorder.said[0].message, "dnd_preset_begin");
    EXPECT_EQ (recorder.said[0].value1.toString(), presetId);
    EXPECT_TRUE (recorder.said[0].value2.isVoid());
    EXPECT_FALSE (panel->isTimerRunning (preset_metainfo::dragTimerId));
}

TEST_F (InfoPanelTest, WithoutListenerNothingIsSaid)
{
    const auto b = bank (bankId);
    // Listener, owner and archive are all null here, while the store is passed by reference and is
    // always needed.
    preset_metainfo_PRESET panel (b, presetOf (b, presetId), 400, nullptr, nullptr, nullptr, *store);
    window = std::make_unique<qvtest::TestWindow> (panel);
    qvtest::doubleClick (panel, { 5.0f, 5.0f });
    // The callback is called directly, so no waiting is involved. The drag counts as started even
    // though there is no one to tell.
    panel.timerCallback (preset_metainfo::dragTimerId);
    EXPECT_TRUE (panel.hasDragStarted());
    EXPECT_EQ (panel.getTextTop(), 30) << "scale 1 without an archive";
    EXPECT_TRUE (recorder.said.empty());
    // The panel is a local object, so the window around it is taken down before the panel goes out
    // of scope.
    window.reset();
}

//==============================================================================
// Instrument-profile libraries: a folder and a packed archive, with the
// library's description, per-profile texts and pictures.
class VexilPanelTest : public InfoPanelTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, because it creates the archive whose scale is changed on
        // the next line.
        InfoPanelTest::SetUp();
        // At scale 1 the expected positions below are the plain numbers of the layout.
        art->setScale (1.0);
        libraryFolder = temp.file ("profiles/input/Strats");
        temp.writeText ("profiles/input/Strats/meta.xml", meta);
        // Text and picture belong to a profile by having its name without the extension, so these
        // two go with "Strat pick.ogg". The generic picture is for profiles that have none.
        temp.writeText ("profiles/input/Strats/Strat pick.txt", "Bridge pickup.");
        temp.write ("profiles/input/Strats/Strat pick.jpg", jpegOf (shotColour, 30, 50));
        temp.write ("profiles/input/Strats/generic.jpg", jpegOf (juce::Colours::grey, 20, 20));
    }

    // The bankinfo is filled by hand and not by the store. The description comes from libraryText,
    // which lets a test change it without touching meta.xml. The packed flag stays true for a
    // folder as well, since a library without it is not opened.
    bankinfo library (const juce::File& file, const juce::String& text, bool packed = true)
    {
        bankinfo b;
        b.file = file;
        b.packed = packed;
        b.writable = false;
        b.valid = false;
        b.name = file.getFileName();
        b.libraryText = text;
        return b;
    }
    // The entry's file name serves as the id, and the name is that without its last extension:
    // "Strat pick.ogg" gives "Strat pick". A name without a dot is kept whole.
    static presetinfo profile (const juce::String& entry)
    {
        presetinfo p;
        p.uuid = entry;
        p.name = entry.upToLastOccurrenceOf (".", false, false);
        p.readOnly = true;
        return p;
    }
    std::unique_ptr<preset_metainfo_Vexil> makeVexil (const bankinfo& b, const presetinfo& p)
    {
        return std::make_unique<preset_metainfo_Vexil> (b, p, 400, &recorder, &owner, art.get(), *store);
    }
    // The panel is temporary and is gone at the end of the statement, which is fine because the
    // editor returns its text by value.
    juce::String describe (const juce::String& entry, const juce::String& text = meta)
    {
        return makeVexil (library (libraryFolder, text), profile (entry))->getDescriptionEditor().getText();
    }

    // It is static so that it can be the default argument of describe.
    static inline const juce::String meta = "<library name=\"Strats\" description=\"Vintage strats.\"/>";
    juce::File libraryFolder;
};

TEST_F (VexilPanelTest, DescriptionFollowsTheWordsOfTheName)
{
    const juce::String example = "This is a fully processed audio example of using this library. "
                                 "You can audition, but not profile it.\n\n";
    struct Case
    {
        const char* entry;
        juce::String expected;
    };
    // The cases pin four rules. Whole words count, so "Picked" and "pickup" add nothing. Case does
    // not matter, so "PICK" does. The sentences have a fixed order, so "mike finger" and "finger
    // mike" read alike. The example notice comes before everything else. The blank at the end of
    // each added sentence is part of the text.
    const Case cases[] = {
        { "Neck.ogg", "Vintage strats." },
        { "Strat pick.ogg", "Vintage strats.\n\nBridge pickup.\n\nPlayed with a pick. " },
        { "Tele pick.wav", "Vintage strats.\n\nPlayed with a pick. " },
        { "Picked neck.ogg", "Vintage strats." },
        { "Neck pickup.ogg", "Vintage strats." },
        { "Neck PICK.ogg", "Vintage strats.\n\nPlayed with a pick. " },
        { "EXAMPLE neck.ogg", example + "Vintage strats." },
        { "examples.ogg", "Vintage strats." },
        { "mike finger.ogg", "Vintage strats.\n\nPlayed with finger. Recorded through a microphone. " },
        { "finger mike.ogg", "Vintage strats.\n\nPlayed with finger. Recorded through a microphone. " },
        { "Example piezo pick.opus",
          example + "Vintage strats.\n\nPlayed with a pick. Recorded through a piezo pickup. " },
        { "No extension", "Vintage strats." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (describe (c.entry), c.expected) << c.entry;

    // Without a description attribute; a meta text that is no XML counts so.
    EXPECT_EQ (describe ("Neck finger.ogg", "<library name=\"Strats\"/>"),
               "No description available...\n\nPlayed with finger. ");
    // The notice for examples and the replacement for a missing description are independent of
    // each other and can appear together.
    EXPECT_EQ (describe ("EXAMPLE.ogg", "<library/>"), example + "No description available...");
    EXPECT_EQ (describe ("Neck.ogg", "not xml"), "No description available...");
}

TEST_F (VexilPanelTest, EmptyProfileNameFallsBackToTheMetaName)
{
    auto p = profile ("take1.ogg");
    // The entry "take1.ogg" holds none of the known words, so the sentence about the finger can
    // only come from the name in the meta tree.
    p.name = {};
    p.meta = juce::ValueTree ("preset");
    p.meta.setProperty ("name", "Take with finger", nullptr);
    EXPECT_EQ (makeVexil (library (libraryFolder, meta), p)->getDescriptionEditor().getText(),
               "Vintage strats.\n\nPlayed with finger. ");
}

TEST_F (VexilPanelTest, UnopenableLibraryShowsTheError)
{
    const juce::String error = "Error... Library could not be opened...";
    struct Case
    {
        const char* what;
        bankinfo b;
    };
    // Each case breaks one condition and keeps the rest intact: the folder is missing, the packed
    // flag is off, the library text is empty, or the file is no archive.
    const Case cases[] = {
        { "missing", library (temp.file ("profiles/input/Gone"), meta) },
        { "not packed", library (libraryFolder, meta, false) },
        { "no meta text", library (libraryFolder, {}) },
        { "no archive", library (temp.writeText ("profiles/input/Broken.sa", "not an archive"), meta) },
    };
    for (const auto& c : cases)
    {
        // This profile has its own text and, in the folder, its own picture, so the checks below
        // also show that neither slips in beside the error.
        auto panel = makeVexil (c.b, profile ("Strat pick.ogg"));
        EXPECT_EQ (panel->getDescriptionEditor().getText(), error) << c.what;
        EXPECT_FALSE (panel->getScreenshot().isValid()) << c.what;
        EXPECT_EQ (panel->getHeight(), 15 + 30 + 20) << c.what;
        EXPECT_TRUE (panel->isReadOnly());
        // With no picture there is no gap to leave, so the text starts at the margin of 10 and is
        // 400 - 10 - 20 = 370 wide.
        EXPECT_EQ (panel->getDescriptionEditor().getBounds(), juce::Rectangle<int> (10, 15, 370, 30));
    }
}

TEST_F (VexilPanelTest, PictureIsTheProfilesOwnElseTheLibrarysGeneric)
{
    auto own = makeVexil (library (libraryFolder, meta), profile ("Strat pick.ogg"));
    EXPECT_EQ (own->getScreenshot().getWidth(), 30);
    EXPECT_EQ (own->getScreenshot().getHeight(), 50);
    EXPECT_EQ (own->getTextTop(), 15);
    // The picture is 50 high, more than the minimum row of 30, so it sets the height: 15 + 50 + 20
    // = 85. The generic one of 20 stays below the minimum and gives 65.
    EXPECT_EQ (own->getHeight(), 15 + 50 + 20);
    // The picture's width moves the text as in the preset panel: 10 + 30 + 15 = 55, which leaves
    // 400 - 55 - 20 = 325.
    EXPECT_EQ (own->getDescriptionEditor().getBounds(), juce::Rectangle<int> (55, 15, 325, 50));
    EXPECT_EQ (own->getScreenshotLabel(), nullptr);
    EXPECT_EQ (own->getDescriptionLabel(), nullptr);
    EXPECT_TRUE (own->isReadOnly());
    EXPECT_TRUE (own->getDescriptionEditor().isReadOnly());

    auto generic = makeVexil (library (libraryFolder, meta), profile ("Tele finger.ogg"));
    EXPECT_EQ (generic->getScreenshot().getWidth(), 20);
    EXPECT_EQ (generic->getHeight(), 15 + 30 + 20);

    // The panels made so far keep their pictures. Only the one created after the deletion finds
    // neither picture, and its text then moves back to the margin.
    libraryFolder.getChildFile ("generic.jpg").deleteFile();
    auto none = makeVexil (library (libraryFolder, meta), profile ("Tele finger.ogg"));
    EXPECT_FALSE (none->getScreenshot().isValid());
    EXPECT_EQ (none->getDescriptionEditor().getX(), 10);

    show (*own);
    qvtest::savePng (qvtest::snapshot (*own, 2.0f), qvtest::screenshotFile ("browser_infopanel_vexil"));

    // Double-clicking a profile loads it by library file name and entry.
    qvtest::doubleClick (*own, { 5.0f, 5.0f });
    qvtest::pump (20);
    ASSERT_FALSE (recorder.said.empty());
    EXPECT_EQ (recorder.said.back().message, "load preset");
    // Preset banks are named by their id in this message, but the library by its file name, as it
    // has no id here.
    EXPECT_EQ (recorder.said.back().value1.toString(), "Strats");
    EXPECT_EQ (recorder.said.back().value2.toString(), "Strat pick.ogg");
}

TEST_F (VexilPanelTest, PackedArchiveLibrary)
{
    std::vector<qvtest::PackedEntry> entries;
    const juce::String text = "<library description=\"Nylon strings.\"/>";
    // The byte count leaves out the terminating zero, so the entry holds just the XML.
    entries.push_back ({ "meta.xml", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) });
    entries.push_back ({ "Nylon finger.txt", juce::MemoryBlock ("Close mic.", 10) });
    entries.push_back ({ "Nylon finger.jpg", jpegOf (shotColour, 24, 40) });
    // The archive goes into the same folder as the library folder of the other tests, so the panel
    // reads a file here where it read a directory before.
    const auto file = fixture.packBank ("Nylons.sa", entries, temp.file ("profiles/input"));

    auto panel = makeVexil (library (file, text), profile ("Nylon finger.ogg"));
    // The parts come in a fixed order: the library's description, the profile's own text from the
    // archive, then the sentence drawn from its name.
    EXPECT_EQ (panel->getDescriptionEditor().getText(), "Nylon strings.\n\nClose mic.\n\nPlayed with finger. ");
    EXPECT_EQ (panel->getScreenshot().getHeight(), 40);
}
} // namespace
} // namespace presetinfopanel_tests
