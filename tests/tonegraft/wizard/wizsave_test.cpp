// The cloning wizard's Save page in a wizard frame, over a shared folder of
// the test's own and an engine stand-in whose save writes a real clone file,
// nothing, or garbage: where the clone is filed, what it carries, and that
// the run ends (and the engine goes) only once the clone is safely there.

#include "clones/clonefileaccess.h"
#include "clones/clonepackage.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"
#include "tests/tonegraft/wizard/fakecloning.h"
#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/wizardframe.h"
#include "tonegraft/wizard/wizsave.h"

#include <gtest/gtest.h>

namespace wizsave_test
{
// Takes index 0 in the frame, so the Save page has index 1, the number that SetUp(), again() and
// the tests move to and check.
class EmptyPage final : public genWizardPage
{
public:
    EmptyPage() : genWizardPage (1.0f) {}
    void onEnter() override {}
    void onLeave (bool) override {}
};

// Ends a run as the cloning wizard's behaviour does: the engine goes.
class EngineEndingBehaviour final : public genWizardDefaultBehaviour
{
public:
    // Keeps a reference, so the engine must outlive the frame that owns this behaviour. The
    // fixture declares cloning before frame for that, and TearDown() drops the frame first.
    explicit EngineEndingBehaviour (CloningInterface& c) : cloning (c) {}
    void onStart() override {}
    void onFinish() override { cloning.destroyEngine(); }
    CloningInterface& cloning;
};

// Builds a frame with the Save page on show, driven through real messages and clicks. The tests
// choose what the engine's save does through cloning.onSave and cloning.saveResult, call saveAs(),
// then look at the frame, the record and the clone folder.
class SavePage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        ASSERT_TRUE (realClone.existsAsFile()) << "build qv_shared_data";
        ASSERT_TRUE (qvtest::builtShared ("gui/TG.sa").existsAsFile());
        // Points the shared folder at the temporary one, so what a save files lands under clones()
        // and not among the user's own clones.
        shared.set (folder.folder());
        common = std::make_unique<jSimpleArchive> (qvtest::builtShared ("gui/shared.sa").getFullPathName());
        product = std::make_unique<jSimpleArchive> (qvtest::builtShared ("gui/TG.sa").getFullPathName());
        product->setFallback (common.get(), false);
        // guiArchive is a global raw pointer. The old value is kept for TearDown(), which must put
        // it back before product, a member of this fixture, is destroyed.
        previousArchive = guiArchive;
        guiArchive = product.get();

        // The reset comes first so that the engine, clone type and skin set below stay. The skin
        // turns up again in the metadata expected from makeMetadata().
        record.resetForRun();
        record.cloning = &cloning;
        record.cloneType = 0;
        record.skin = "tg_amps/Lead.png";
        writeRealClone();
        qv::clonerWizardFlags().runStarted = true;

        parent.setSize (750, 600);
        frame = std::make_unique<wizTurquise> (&parent, 0, 0, 750, 600, 1.0f);
        frame->addPage ("Skin", std::make_unique<EmptyPage>());
        // The raw pointer is taken before the move, since made is empty afterwards. The frame owns
        // the page from then on, so page is valid until the frame goes.
        auto made = std::make_unique<tgWizSave> (1.0f, record);
        page = made.get();
        frame->addPage ("Save", std::move (made));
        frame->setBehaviour (std::make_unique<EngineEndingBehaviour> (cloning));
        window = std::make_unique<qvtest::TestWindow> (parent);
        frame->setVisible (true);
        qvtest::pump (20);
        frame->startWizard();
        frame->setTargetIndex (1);
        frame->showRequestedPage();
        // The page change needs the message loop, so this pumps until the index arrives and fails
        // after two seconds instead of hanging.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return frame->getCurrentIndex() == 1; }, 2000));
    }

    void TearDown() override
    {
        window.reset();
        frame.reset();
        // Cleared after the frame is gone, so the page is never left with a record that has lost
        // its engine.
        record.cloning = nullptr;
        qv::clonerWizardFlags().runStarted = false;
        guiArchive = previousArchive;
        shared.restore();
    }

    // Just names the folder without creating it. Before a first save it may not exist, and
    // cloneFiles() then gives an empty list.
    juce::File clones() const { return folder.folder().getChildFile ("clones"); }

    void writeRealClone()
    {
        // The assertion returns from the lambda alone: a failed copy marks the test as failed, but
        // the page's save carries on with no file written.
        cloning.onSave = [this] (const juce::String& path) { ASSERT_TRUE (realClone.copyFileTo (juce::File (path))); };
    }

    // Types the name and presses Save with a real click.
    void saveAs (const juce::String& name)
    {
        page->getNameField().setText (name, true);
        qvtest::pump (20);
        auto& b = page->getSaveButton();
        // A failure here leaves saveAs() and not the test calling it, which is why the tests check
        // runEnded() themselves after saving.
        ASSERT_TRUE (b.isEnabled());
        qvtest::click (b, b.getLocalBounds().getCentre().toFloat());
        qvtest::pump (20);
    }

    // Both signs are needed: a hidden frame could still be on a page. After a failed save the
    // index is still 1, so this is false.
    bool runEnded() const { return ! frame->isVisible() && frame->getCurrentIndex() < 0; }
    // Counts over the whole test, as the fixture does not clear the call list: five finished runs
    // give 5.
    int engineEnds() const { return (int) std::count (cloning.calls.begin(), cloning.calls.end(), "destroyEngine()"); }

    // Back on the page for another save, as a new run would bring it (with
    // the engine of a new fit: the last run's end destroyed the old one).
    void again()
    {
        cloning.createEngine();
        frame->setVisible (true);
        qvtest::pump (20);
        frame->setTargetIndex (1);
        frame->showRequestedPage();
        // Waits for the transition to finish as well, so that the click in saveAs() meets a page
        // at rest.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return frame->getCurrentIndex() == 1 && ! frame->isInTransition(); }, 2000));
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The image and
    // its bytes are read but dropped.
    static kvtTG::CloneMetadata metaOf (const juce::File& file)
    {
        juce::MemoryBlock bytes, png;
        juce::Image image;
        kvtTG::CloneMetadata meta;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        EXPECT_TRUE (kvtTG::extractCloneEmbeddedFiles (bytes, image, png, meta));
        return meta;
    }

    juce::StringArray cloneFiles() const
    {
        juce::StringArray names;
        // Lists folders and hidden files too, so a leftover temporary file or a directory with a
        // clone's name shows up in the comparison. It does not look into subfolders.
        for (const auto& f : clones().findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        // The order of a directory listing is not fixed, so the names are sorted, with case
        // counting: capitals come before "_", and "_" before small letters. Expected lists must be
        // written in that order.
        names.sort (false);
        return names;
    }

    const juce::File realClone { qvtest::builtShared ("clones/british_crunch.tg") };
    qvtest::TempFolder folder;
    clonerWizardData record;
    qvtest::FakeCloning cloning;
    juce::Component parent;
    std::unique_ptr<wizTurquise> frame;
    tgWizSave* page = nullptr;
    std::unique_ptr<qvtest::TestWindow> window;
    // Members are destroyed in reverse, so product goes before common, the archive it falls back
    // on.
    std::unique_ptr<jSimpleArchive> common, product;

private:
    qvtest::scopedSharedFolder shared;
    jSimpleArchive* previousArchive = nullptr;
};

// The file name is the typed name with the characters that could leave the
// folder or choose an extension made "_"; the clone keeps the name as typed.
TEST_F (SavePage, FilesTheCloneUnderItsSanitisedName)
{
    // For "../../etc/passwd" the four dots and two slashes in front become six underscores and the
    // last slash one more, giving "______etc_passwd.tg".
    struct Case
    {
        const char* typed;
        const char* file;
    };
    for (const auto& c : { Case { "Lead 1.5", "Lead 1_5.tg" }, Case { "...", "___.tg" },
                           Case { "../../etc/passwd", "______etc_passwd.tg" },
                           Case { "a\\b?c*d\"e", "a_b_c_d_e.tg" }, Case { "Plain", "Plain.tg" } })
    {
        SCOPED_TRACE (c.typed);
        // The first pass uses the page SetUp() brought up. Later passes find the run ended by the
        // save before and open the page again.
        if (! runEnded())
            ASSERT_EQ (frame->getCurrentIndex(), 1);
        else
            again();
        saveAs (c.typed);
        ASSERT_TRUE (runEnded()) << page->getProblem();
        const auto saved = clones().getChildFile (c.file);
        EXPECT_EQ (record.cloneFilePath, saved.getFullPathName());
        ASSERT_TRUE (kvtTG::isValidCloneFile (saved));
        EXPECT_EQ (metaOf (saved)["name"], c.typed);
    }
    // Nothing else in the folder: no temporary file was left, nothing went
    // above it.
    EXPECT_EQ (cloneFiles(), juce::StringArray ({ "Lead 1_5.tg", "Plain.tg", "___.tg", "______etc_passwd.tg", "a_b_c_d_e.tg" }));
    EXPECT_FALSE (folder.folder().getChildFile ("etc").exists());
    // One for each of the five names: a finished save ends its engine once.
    EXPECT_EQ (engineEnds(), 5);
    EXPECT_FALSE (qv::clonerWizardFlags().runStarted.load());
    EXPECT_EQ (cloning.modes.back(), 4);
}

// A taken name gets the next free number; nothing already there is ever
// replaced, not even a folder of that name.
TEST_F (SavePage, NeverReplacesATakenName)
{
    // Takes number 2 with a directory, and creates the clone folder on the way. The first save
    // then gets "My_Amp.tg"; the second finds that name and (2) taken and gets (3).
    ASSERT_TRUE (clones().getChildFile ("My_Amp (2).tg").createDirectory());
    saveAs ("My/Amp");
    ASSERT_TRUE (runEnded());
    again();
    saveAs ("My/Amp");
    ASSERT_TRUE (runEnded());
    EXPECT_EQ (juce::File (record.cloneFilePath).getFileName(), "My_Amp (3).tg");
    EXPECT_EQ (cloneFiles(), juce::StringArray ({ "My_Amp (2).tg", "My_Amp (3).tg", "My_Amp.tg" }));
    EXPECT_TRUE (clones().getChildFile ("My_Amp (2).tg").isDirectory());

    // The move itself refuses a taken target.
    const auto a = folder.folder().getChildFile ("a"), b = folder.folder().getChildFile ("b");
    ASSERT_TRUE (a.replaceWithText ("mine") && b.replaceWithText ("theirs"));
    // Tells a taken target apart from other reasons for a move to fail. Both files must keep their
    // text.
    bool taken = false;
    EXPECT_FALSE (qv::moveFileWithoutReplacing (a, b, taken));
    EXPECT_TRUE (taken);
    EXPECT_EQ (b.loadFileAsString(), "theirs");
    EXPECT_EQ (a.loadFileAsString(), "mine");
}

TEST_F (SavePage, WithEveryNumberTakenTheCloneKeepsItsWrittenName)
{
    ASSERT_TRUE (clones().createDirectory());
    ASSERT_TRUE (clones().getChildFile ("X.tg").replaceWithText ("x"));
    // With "X.tg" this makes 999 taken names, the last being "X (999).tg", so the numbering runs
    // out.
    for (int n = 2; n <= 999; ++n)
        ASSERT_TRUE (clones().getChildFile ("X (" + juce::String (n) + ").tg").replaceWithText ("x"));
    saveAs ("X");
    ASSERT_TRUE (runEnded());
    const juce::File kept (record.cloneFilePath);
    // containsOnly() is also true for an empty string, so the length check below is needed to
    // prove a name of 32 hex digits.
    EXPECT_TRUE (kept.getFileNameWithoutExtension().containsOnly ("0123456789abcdef"));
    EXPECT_EQ (kept.getFileNameWithoutExtension().length(), 32);
    EXPECT_TRUE (kvtTG::isValidCloneFile (kept));
    EXPECT_EQ (metaOf (kept)["name"], "X");
    EXPECT_EQ (clones().getChildFile ("X.tg").loadFileAsString(), "x");
}

// A save that did not give a good clone file says why, leaves nothing in the
// clone folder and keeps the run and its engine: Save again works.
TEST_F (SavePage, AFailedSaveStaysWithTheEngineAlive)
{
    // result is what the engine's save returns and write is what it puts at the path; a null write
    // leaves no file.
    struct Case
    {
        const char* what;
        bool result;
        std::function<void (const juce::String&)> write;
    };
    // In the last three cases the engine reports success, so the page has to judge the file
    // itself. The half file begins like a real clone, which a check of its start alone would let
    // through.
    const std::vector<Case> cases {
        { "no engine", false, nullptr },
        { "nothing written", true, nullptr },
        { "garbage", true, [] (const juce::String& p) { juce::File (p).replaceWithText (juce::String::repeatedString ("junk", 1000)); } },
        { "cut short", true,
          [this] (const juce::String& p) {
              juce::MemoryBlock bytes;
              realClone.loadFileAsData (bytes);
              juce::File (p).replaceWithData (bytes.getData(), bytes.getSize() / 2);
          } },
    };
    // No again() between cases: a failed save leaves the same page up, ready for the next press.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cloning.saveResult = c.result;
        cloning.onSave = c.write;
        saveAs ("Lost?");
        EXPECT_FALSE (runEnded());
        EXPECT_EQ (frame->getCurrentIndex(), 1);
        EXPECT_EQ (engineEnds(), 0);
        EXPECT_TRUE (qv::clonerWizardFlags().runStarted.load());
        EXPECT_TRUE (page->getProblem().isNotEmpty());
        EXPECT_TRUE (page->getProblemIndicator().isVisible());
        EXPECT_EQ (page->getProblemIndicator().getMessage(), page->getProblem());
        EXPECT_TRUE (page->getSaveButton().isEnabled());
        EXPECT_TRUE (cloneFiles().isEmpty()) << cloneFiles().joinIntoString (", ");
    }
    // The engine's own reason is passed on.
    cloning.errorText = "The fit has not finished.";
    // The half-file write and the true result of the last case still apply here; what is new is
    // the error text.
    saveAs ("Lost?");
    EXPECT_TRUE (page->getProblem().endsWith ("The fit has not finished."));
    qvtest::pump (50);
    EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (parent), qvtest::screenshotFile ("tonegraft_wizard_save_failed")));

    cloning.saveResult = true;
    writeRealClone();
    saveAs ("Lost?");
    ASSERT_TRUE (runEnded());
    EXPECT_FALSE (page->getProblemIndicator().isVisible());
    EXPECT_EQ (cloneFiles(), juce::StringArray ({ "Lost_.tg" }));
    EXPECT_EQ (engineEnds(), 1);
}

// What each kind of clone shows and carries.
TEST_F (SavePage, LaysOutAndWritesByCloneType)
{
    struct Case
    {
        int type;
        bool amp, cab, toggles;
        int pedalY, typeY;
        kvtTG::CloneMetadata meta;
    };
    // The numbers are the y positions of the pedal and type labels. For type 0 the pedal field
    // sits at 358 + 32 = 390, and the toggles at 437 + 32 = 469 and, one row down, 437 + 64 = 501.
    const std::vector<Case> cases {
        { 0, true, true, true, 358, 437,
          { { "amp", "Plexi" }, { "cab", "4x12" }, { "name", "N" }, { "type", "Crunch" }, { "device", "0" }, { "skin", "tg_amps/Lead.png" } } },
        { 1, true, false, true, 285, 360,
          { { "amp", "Plexi" }, { "name", "N" }, { "type", "Crunch" }, { "device", "1" }, { "skin", "tg_amps/Lead.png" } } },
        { 2, false, false, false, 211, 287,
          { { "stomp", "Fuzz" }, { "name", "N" }, { "type", "Pedal" }, { "device", "2" }, { "skin", "tg_amps/Lead.png" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        record.cloneType = c.type;
        // Called directly because the page is already on show: it has to lay itself out again for
        // the changed clone type.
        page->onEnter();
        EXPECT_EQ (page->getAmpField().isVisible(), c.amp);
        EXPECT_EQ (page->getCabinetField().isVisible(), c.cab);
        EXPECT_EQ (page->getTypeToggle (0).isVisible(), c.toggles);
        EXPECT_TRUE (page->getPedalField().isVisible());
        EXPECT_EQ (page->getPedalLabel().getPosition(), juce::Point<int> (240, c.pedalY));
        EXPECT_EQ (page->getPedalField().getPosition(), juce::Point<int> (240, c.pedalY + 32));
        EXPECT_EQ (page->getTypeLabel().getPosition(), juce::Point<int> (240, c.typeY));
        EXPECT_EQ (page->getTypeToggle (2).getPosition(), juce::Point<int> (432, c.typeY + 32));
        EXPECT_EQ (page->getTypeToggle (3).getPosition(), juce::Point<int> (240, c.typeY + 64));

        // All fields are filled for all three types, hidden ones included, so the comparison
        // proves that text not belonging to the type is left out. Type 2 gives "Pedal" even with
        // toggle 1 on.
        page->getNameField().setText ("N", true);
        page->getAmpField().setText ("Plexi", true);
        page->getCabinetField().setText ("4x12", true);
        page->getPedalField().setText ("Fuzz", true);
        page->getTypeToggle (1).setToggleState (true, juce::sendNotification);
        EXPECT_EQ (page->makeMetadata(), c.meta);
    }
    // No toggle on: no type.
    record.cloneType = 0;
    page->reset();
    EXPECT_TRUE (page->getNameField().isEmpty());
    EXPECT_FALSE (page->getTypeToggle (1).getToggleState());
    page->getNameField().setText ("N", true);
    EXPECT_EQ (page->makeMetadata()["type"], "");
}

// A name is proposed; emptying the field disables Save, typing enables it.
TEST_F (SavePage, SaveNeedsAName)
{
    // The name proposed for clone type 0, which SetUp() puts in the record.
    EXPECT_EQ (page->getNameField().getText(), "Amp clone");
    EXPECT_TRUE (page->getSaveButton().isEnabled());
    page->getNameField().setText ({}, true);
    qvtest::pump (20);
    EXPECT_FALSE (page->getSaveButton().isEnabled());
    page->getNameField().setText ("B", true);
    qvtest::pump (20);
    EXPECT_TRUE (page->getSaveButton().isEnabled());
    // Exactly one mode was set since the fixture began; editing the name sets no other.
    EXPECT_EQ (cloning.modes, std::vector<int> { 4 });

    // Fills the page for the picture below. Nothing is saved in this test.
    page->getNameField().setText ("Plexi lead", true);
    page->getAmpField().setText ("Plexi 1968", true);
    page->getCabinetField().setText ("4x12 greenbacks", true);
    page->getTypeToggle (1).setToggleState (true, juce::sendNotification);
    qvtest::pump (50);
    EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (parent), qvtest::screenshotFile ("tonegraft_wizard_save")));
}
} // namespace wizsave_test
