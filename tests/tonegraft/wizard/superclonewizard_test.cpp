// The super-clone wizard's pages in a real frame over a real engine's clone
// player, with clones of the test's own. The shared data folder is the one
// this program's environment prepares (supercloneassembler_test.cpp).

#include "tonegraft/wizard/superclonewizardpages.h"

#include "clones/clonefileaccess.h"
#include "clones/clonelibrary.h"
#include "clones/clonepackage.h"
#include "engine/audioprocessor.h"
#include "engine/engine.h"
#include "engine/warningbox.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/notificationdialog.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/tonegraft/wizard/clonelibrarysetup.h"
#include "tonegraft/wizard/superclonewizarddata.h"
#include "tonegraft/wizard/wizardframe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace superclonewizard_tests
{
namespace
{

// The values are the indexes at which SetUp adds the pages to the frame. The page getters cast by
// them, so a page added in another place needs its entry moved as well.
enum PageIndex { welcomePage, assemblePage, volumePage, savePage };

// What the writer was handed, and what it hands back.
struct WriterLog
{
    // The writer runs on the save thread. It fills the plain fields below before it changes the
    // atomics, so a test that has seen the count or the finished flag change can read those fields
    // without a race.
    std::atomic<int> calls { 0 };
    std::atomic<bool> finished { false };
    juce::StringArray members;
    kvtTG::cloneCacheContents clone;
    bool levelVolume = false;
};

// Keeps the log by reference, so the log has to outlive the thread that runs the writer. The
// outcome is copied. A delay makes the save last longer than the click that starts it.
saveSuperCloneThread::Writer recordingWriter (WriterLog& log, kvtTG::SuperCloneBuild outcome, int delayMs = 0)
{
    return [&log, outcome, delayMs] (const juce::StringArray& members, const kvtTG::cloneCacheContents& clone,
                                     bool levelVolume) {
        log.members = members;
        log.clone = clone;
        log.levelVolume = levelVolume;
        ++log.calls;
        if (delayMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        // Set after the delay and as the last thing before returning, so a log that is not
        // finished means that the writer is still at work.
        log.finished = true;
        return outcome;
    };
}

// Only claims that the file was written. A test that wants it loaded names a clone that is already
// in the folder.
kvtTG::SuperCloneBuild succeeded (const juce::File& file)
{
    kvtTG::SuperCloneBuild b;
    b.ok = true;
    b.file = file;
    return b;
}

// A writer that writes half its file, holds until the test lets go (or, so
// that a page that waits for it is seen waiting, until ten seconds have
// passed: under ThreadSanitizer a second went by before the page was left),
// and then writes the rest.
struct HeldWriter
{
    // What the writer's thread uses is shared with it: a test that stops
    // early leaves the thread nothing freed, and lets it go.
    struct State
    {
        WriterLog log;
        // Both are shared between the threads: the writer sets entered, which the test prints if
        // its wait fails, and the test sets release, which the writer polls.
        std::atomic<bool> entered { false }, release { false };
        juce::File file;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    // These names refer into the shared state, so what a test sets through them, the file before
    // the save and the release after it, is what the writer's thread sees.
    WriterLog& log = state->log;
    std::atomic<bool>& release = state->release;
    juce::File& file = state->file;

    // Runs also when a failed assertion ends the test early, so the thread can finish at once
    // instead of holding on for its ten seconds.
    ~HeldWriter() { release = true; }

    saveSuperCloneThread::Writer writer()
    {
        // The lambda holds its own shared pointer, which keeps the log, the flags and the file
        // name alive after the test's HeldWriter is gone.
        return [s = state] (const juce::StringArray& m, const kvtTG::cloneCacheContents& c, bool v) {
            s->entered = true;
            // Replaces whatever the file held. If the thread were cut off while it waits below,
            // this half alone would be left, which the test that reads the file would see.
            s->file.replaceWithText ("first half|");
            const auto started = std::chrono::steady_clock::now();
            while (! s->release && std::chrono::steady_clock::now() - started < std::chrono::seconds (10))
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            s->file.appendText ("second half");
            // Logged only after the second half is written, so a finished log also means a whole
            // file.
            return recordingWriter (s->log, succeeded (s->file)) (m, c, v);
        };
    }
};
} // namespace

// What a button went through while a test clicked it.
struct ButtonStates final : juce::Button::Listener
{
    explicit ButtonStates (juce::Button& b) : button (&b) { b.addListener (this); }
    ~ButtonStates() override
    {
        // The page, and its button, may be freed first.
        if (button != nullptr)
            button->removeListener (this);
    }
    void buttonClicked (juce::Button*) override { seen << "clicked "; }
    // JUCE numbers the states 0 for normal, 1 for over and 2 for down. The text shows whether a
    // press reached the button and whether a click came of it, and is printed when the spinner
    // does not appear.
    void buttonStateChanged (juce::Button* b) override { seen << (int) b->getState() << " "; }
    // Turns null when the button is deleted. The test that frees the whole frame does so while
    // this listener still exists, and the destructor must not touch the button then.
    juce::Component::SafePointer<juce::Button> button;
    juce::String seen;
};

// Used in a failure message: the type tells what took the click when the component has no name of
// its own.
juce::String underMouse()
{
    auto* c = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    return c == nullptr ? juce::String ("nothing") : c->getName() + " (" + typeid (*c).name() + ")";
}

// The editor the wizard is built over: it hears the frame end the run.
class CommandOwner final : public juce::Component
{
public:
    CommandOwner() { setSize (760, 600); }
    // Command messages come through the message queue, so a test has to pump before it looks for
    // one here.
    void handleCommandMessage (int id) override { commands.add (id); }
    juce::Array<int> commands;
};

//==============================================================================
// The thread on its own: it works on the record as it stood when it was
// made, so the message thread may go on changing the record meanwhile (a
// sanitizer run shows any sharing).
TEST (SaveSuperCloneThread, WritesACopyOfTheRecordAndPublishesTheOutcomeOnceDone)
{
    superCloneWizardData record;
    record.members = { "a.tg", "b.tg" };
    record.templateClone.cName = "Morph";
    record.templateClone.iDeviceType = 2;
    record.levelVolume = true;

    WriterLog log;
    kvtTG::SuperCloneBuild failed;
    failed.error = "No room.";
    // The writer waits on this flag, so the record is certain to have changed before the writer
    // logs what it was handed. It is declared before the thread, like the log and the outcome,
    // since the writer uses all three by reference.
    std::atomic<bool> release { false };
    saveSuperCloneThread thread (record, [&] (const juce::StringArray& m, const kvtTG::cloneCacheContents& c, bool v) {
        while (! release)
            std::this_thread::yield();
        return recordingWriter (log, failed) (m, c, v);
    });
    EXPECT_EQ (thread.getThreadName(), "SC save");
    thread.startThread();
    // If the thread shared the record, the log would show c.tg, the name Changed and no levelling.
    // The old values checked below can only come from a copy taken at construction.
    record.members.add ("c.tg");
    record.templateClone.cName = "Changed";
    record.levelVolume = false;
    EXPECT_FALSE (thread.isDone());
    release = true;
    ASSERT_TRUE (thread.waitForThreadToExit (5000));
    // Checked with ASSERT because the result is only there to be read once the thread says it is
    // done.
    ASSERT_TRUE (thread.isDone());
    EXPECT_EQ (log.members, juce::StringArray ({ "a.tg", "b.tg" }));
    EXPECT_EQ (log.clone.cName, "Morph");
    EXPECT_EQ (log.clone.iDeviceType, 2);
    EXPECT_TRUE (log.levelVolume);
    EXPECT_FALSE (thread.getResult().ok);
    EXPECT_EQ (thread.getResult().error, "No room.");
}

TEST (SuperCloneWizardRecord, ANewRunForgetsTheLastOneButKeepsItsPointers)
{
    superCloneWizardData record;
    juce::Component parent;
    record.parent = &parent;
    record.templateClone.iDeviceType = 1;
    record.templateClone.iCabOptions = 1;
    record.templateClone.cName = "Old";
    record.templateClone.bIsSuperClone = true;
    record.templateClone.iTime = 7;
    record.levelVolume = true;
    record.members = { "a.tg" };
    record.resetForRun();
    const auto& t = record.templateClone;
    // The reset value is -1 and not 0, because 0 is itself a kind of clone: the stacks in these
    // tests have it. A zero here would look like a choice already made.
    EXPECT_EQ (t.iDeviceType, -1);
    EXPECT_EQ (t.iCabOptions, -1);
    EXPECT_TRUE (t.cName.isEmpty() && t.cCompositedPath.isEmpty());
    EXPECT_EQ (t.iTime, 0);
    EXPECT_FALSE (t.bIsSuperClone);
    EXPECT_FALSE (record.levelVolume);
    EXPECT_TRUE (record.members.isEmpty());
    EXPECT_EQ (record.parent, &parent);
}

//==============================================================================
class SuperCloneWizard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Leaves SetUp if the library could not be prepared, instead of going on to write clones
        // and build pages over it.
        ASSERT_NO_FATAL_FAILURE (library.setUp());
        makeClone ("crunch.tg", "British Crunch", 0);
        makeClone ("chime.tg", "Class A Chime", 0);
        makeClone ("lead.tg", "Modern Lead", 1);
        makeClone ("bass.tg", "Granite Bass Pre", 1);
        makeClone ("fuzz.tg", "Fuzz Face", 2);
        makeClone ("drive.tg", "Green Drive", 2);
        kvtTG::getCloneLibrary().invalidateCloneCache (true);

        processor = std::make_unique<jAudioProcessor>();
        engine = processor->getEngine();
        // Filled in before the pages are made, because each page is given this same record and not
        // a copy. The tests also set choices in it directly and read back what the pages put
        // there.
        record.archive = library.archive();
        record.parent = &parent;
        record.engine = engine;

        frame = std::make_unique<wizTurquise> (&parent, 0, 0, 760, 600, 1.0f);
        frame->setBackgroundOpacity (0.5f);
        // The frame asks the fixture's two numbers for the time instead of a real clock, so time
        // passes only where a test adds to it.
        frame->setClocks ([this] { return hiRes; }, [this] { return approx; });
        frame->addPage ("Welcome", std::make_unique<scAssemblerWizWelcome> (1.0f, record));
        frame->addPage ("Assemble", std::make_unique<scAssemblerWizAssemble> (1.0f, record));
        frame->addPage ("Volume", std::make_unique<scAssemblerWizVolume> (1.0f, record));
        frame->addPage ("Save", std::make_unique<scAssemblerWizSave> (1.0f, record));
        frame->setBehaviour (std::make_unique<SuperCloneWizardDefaultBehaviour> (record));
        window = std::make_unique<qvtest::TestWindow> (parent);
    }

    // The frame and its pages go first, while the engine they were given still exists; in the test
    // that frees the frame itself, this reset does nothing. Pending messages are then delivered
    // before the processor and finally the clones folder go.
    void TearDown() override
    {
        qvtest::closeNotices (parent);
        frame.reset();
        window.reset();
        qvtest::pump (30);
        processor.reset();
        library.tearDown();
    }

    static juce::File clones() { return qvtest::CloneLibrarySetup::clones(); }
    static void makeClone (const juce::String& file, const juce::String& name, int device)
    {
        qvtest::CloneLibrarySetup::makeClone (file, name, device);
    }

    // Shown a while after "now", as the editor does before it starts a run.
    void start()
    {
        approx += 5.0;
        frame->setVisible (true);
        approx += 5.0;
        frame->startWizard();
        finishTransition();
        // The window takes the focus now rather than whenever the X server
        // says so: a focus that arrives between a test's press and release
        // makes the button under them look at the server's own pointer
        // (parked in the far corner), and it lets go without a click.
        EXPECT_TRUE (window->takeFocus());
        qvtest::pump (50);
    }

    void finishTransition()
    {
        // Moves the transition's clock on by 250 and runs the frame's timer step by hand, so a
        // page change ends without waiting in real time. The pump delivers what the change posted.
        hiRes += 250.0;
        frame->timerCallback();
        qvtest::pump (30);
    }

    // Straight to a page, as Next and Back would go.
    void goTo (int index)
    {
        // Passes over the buttons of the page it leaves, so nothing those would store in the
        // record is stored. A test that goes straight to Save puts the members there itself.
        frame->setTargetIndex (index);
        frame->showRequestedPage();
        finishTransition();
    }

    // Hides the frame, which ends the run. It does not pump, so the test that times the leaving
    // measures this call and nothing else.
    void close()
    {
        approx += 5.0;
        frame->setVisible (false);
    }

    scAssemblerWizAssemble& assemble() { return *dynamic_cast<scAssemblerWizAssemble*> (frame->getPage (assemblePage)); }
    scAssemblerWizVolume& volume() { return *dynamic_cast<scAssemblerWizVolume*> (frame->getPage (volumePage)); }
    scAssemblerWizSave& save() { return *dynamic_cast<scAssemblerWizSave*> (frame->getPage (savePage)); }

    static void clickButton (juce::Button& b) { qvtest::click (b, b.getLocalBounds().getCentre().toFloat()); }

    int rowOf (ClonesModel& model, const juce::String& name)
    {
        const auto rows = model.getVisibleRows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].cName == name)
                return i;
        return -1;
    }

    // Does not scroll: the fixture makes two clones of each kind, so a category's list has at most
    // two rows. The category that holds the clone must already be shown.
    void clickLibraryRow (const juce::String& name)
    {
        auto& a = assemble().getAssembler();
        const int row = rowOf (a.getLibraryModel(), name);
        ASSERT_GE (row, 0) << name;
        const auto cell = a.getLibraryTable().getCellPosition (ClonesModel::nameColumn, row, true);
        qvtest::click (a.getLibraryTable(), { (float) cell.getX() + 20.0f, (float) cell.getCentreY() });
        qvtest::pump (40);
    }

    // One clone at a time, from its own category, in the order given.
    void addMembers (const juce::StringArray& names, const juce::Array<int>& categories)
    {
        auto& a = assemble().getAssembler();
        for (int i = 0; i < names.size(); ++i)
        {
            // The two arrays run in parallel, names[i] being listed under categories[i]. The
            // category is chosen even when it is already on, which leaves it on.
            clickButton (a.getCategoryButton (categories[i]));
            clickLibraryRow (names[i]);
            clickButton (a.getAddButton());
            qvtest::pump (30);
        }
    }

    void typeInto (scAssemblerWizSave::Field f, const juce::String& text)
    {
        // The pump lets the page hear of the new text, on which it decides whether Save is
        // enabled.
        auto& field = save().getField (f);
        field.setText (text, true);
        qvtest::pump (10);
    }

    juce::StringArray notices()
    {
        juce::StringArray out;
        // Gives the bare messages without their titles, and leaves out dialogs that are already on
        // their way to closing.
        for (auto* d : qvtest::findAll<mindlessMessageDialog> (parent))
            if (! d->isClosing())
                out.add (d->getMessage());
        return out;
    }

    void shot (const juce::String& name)
    {
        qvtest::pump (80);
        EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (parent), qvtest::screenshotFile (name)));
    }

    CommandOwner parent;
    superCloneWizardData record;
    qvtest::CloneLibrarySetup library;
    std::unique_ptr<jAudioProcessor> processor;
    jcEngine* engine = nullptr;
    std::unique_ptr<wizTurquise> frame;
    std::unique_ptr<qvtest::TestWindow> window;
    double hiRes = 1000.0, approx = 1000.0;
};

TEST_F (SuperCloneWizard, TheRunIsMutedExceptOnAssembleAndWelcomeStartsAfresh)
{
    // Leftovers as an earlier run would leave them, and a routing set by hand, so that the checks
    // after start() show what the start itself changed.
    record.templateClone.cName = "Last run";
    record.templateClone.iDeviceType = 2;
    record.levelVolume = true;
    record.members = { "old.tg" };
    engine->setStreamingRouting (0);

    start();
    EXPECT_EQ (frame->getCurrentIndex(), welcomePage);
    EXPECT_EQ (engine->getStreamingRouting(), SuperCloneWizardDefaultBehaviour::mutedRouting);
    EXPECT_TRUE (record.templateClone.cName.isEmpty());
    EXPECT_EQ (record.templateClone.iDeviceType, -1);
    EXPECT_FALSE (record.levelVolume);
    EXPECT_TRUE (record.members.isEmpty());
    auto& welcome = *dynamic_cast<scAssemblerWizWelcome*> (frame->getPage (welcomePage));
    EXPECT_EQ (welcome.getStartButton().getBounds(), juce::Rectangle<int> (287, 400, 176, 48));
    EXPECT_TRUE (welcome.getPageImage().isValid()) << "the page art is missing from the GUI resources";
    shot ("superclone_wizard_welcome");

    // The page's own button is used here and not goTo, so the way from one page to the next is
    // tested too. The page counts as shown only after the transition has been finished.
    clickButton (welcome.getStartButton());
    finishTransition();
    EXPECT_EQ (frame->getCurrentIndex(), assemblePage);
    EXPECT_EQ (engine->getStreamingRouting(), SuperCloneWizardDefaultBehaviour::normalRouting)
        << "previews are heard on Assemble";
    EXPECT_FALSE (assemble().getNextButton().isEnabled());

    // A preview under way when the page is left ends, and the output is
    // muted again.
    clickLibraryRow ("British Crunch");
    EXPECT_EQ (assemble().getAssembler().getLibraryTable().getNumSelectedRows(), 1);
    clickButton (assemble().getBackButton());
    finishTransition();
    EXPECT_EQ (frame->getCurrentIndex(), welcomePage);
    EXPECT_EQ (assemble().getAssembler().getLibraryTable().getNumSelectedRows(), 0);
    EXPECT_EQ (engine->getStreamingRouting(), SuperCloneWizardDefaultBehaviour::mutedRouting);

    close();
    EXPECT_EQ (engine->getStreamingRouting(), SuperCloneWizardDefaultBehaviour::normalRouting);
}

TEST_F (SuperCloneWizard, AssembleTakesTheMembersInTheirOrderAndTheTemplateFromTheirKinds)
{
    // The template follows the kinds of the members. Two clones of one kind give that kind for
    // both the device type and the cab options. A stack with a pedal, kinds 0 and 2, gives device
    // type 0 with cab options 2, and the warning is shown.
    struct Case
    {
        juce::StringArray names;
        juce::Array<int> categories;
        juce::StringArray paths;
        int deviceType, cabOptions;
        bool warning;
    };
    // Added against the library's (name) order, to show the members keep
    // the order the player gave them.
    const Case cases[] = {
        { { "Class A Chime", "British Crunch" }, { 0, 0 }, { "chime.tg", "crunch.tg" }, 0, 0, false },
        { { "Modern Lead", "Granite Bass Pre" }, { 1, 1 }, { "lead.tg", "bass.tg" }, 1, 1, false },
        { { "Green Drive", "Fuzz Face" }, { 2, 2 }, { "drive.tg", "fuzz.tg" }, 2, 2, false },
        { { "British Crunch", "Fuzz Face" }, { 0, 2 }, { "crunch.tg", "fuzz.tg" }, 0, 2, true },
    };
    start();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.names.joinIntoString (" + "));
        goTo (assemblePage);
        auto& page = assemble();
        // The two members are added separately so that Next can be checked with just one of them
        // in place.
        addMembers ({ c.names[0] }, { c.categories[0] });
        EXPECT_FALSE (page.getNextButton().isEnabled()) << "one clone is no super clone";
        addMembers ({ c.names[1] }, { c.categories[1] });
        EXPECT_TRUE (page.getNextButton().isEnabled());
        EXPECT_EQ (page.getWarningLabel().isVisible(), c.warning);
        if (c.warning)
            shot ("superclone_wizard_assemble_mixed");

        clickButton (page.getNextButton());
        finishTransition();
        EXPECT_EQ (frame->getCurrentIndex(), volumePage);
        // Read after Next was pressed. The record now holds the paths in the order of adding and
        // is marked as a super clone, while its own path stays empty because no file has been
        // written yet.
        EXPECT_EQ (record.members, c.paths);
        EXPECT_EQ (record.templateClone.iDeviceType, c.deviceType);
        EXPECT_EQ (record.templateClone.iCabOptions, c.cabOptions);
        EXPECT_TRUE (record.templateClone.bIsSuperClone);
        EXPECT_TRUE (record.templateClone.cCompositedPath.isEmpty());
        // The next case starts from no members, as a new run does.
        frame->resetPages();
    }
    EXPECT_TRUE (assemble().getAssembler().getMembers().isEmpty());
    EXPECT_FALSE (assemble().getWarningLabel().isVisible());
}

TEST_F (SuperCloneWizard, VolumeSwitchesShowTheRunsChoiceAndANewRunStartsAtNo)
{
    start();
    goTo (volumePage);
    auto& page = volume();
    EXPECT_EQ (page.getNoButton().getName(), "volumeToggleNoButton");
    EXPECT_EQ (page.getYesButton().getName(), "volumeToggleYesButton");
    EXPECT_TRUE (page.getNoButton().getToggleState());
    EXPECT_FALSE (page.getYesButton().getToggleState());

    clickButton (page.getYesButton());
    EXPECT_TRUE (record.levelVolume);
    EXPECT_TRUE (page.getYesButton().getToggleState());
    EXPECT_FALSE (page.getNoButton().getToggleState());
    // A second press on the switch that is already on; a plain toggle would turn the choice off
    // here.
    clickButton (page.getYesButton());
    EXPECT_TRUE (record.levelVolume) << "a switch on stays on";
    EXPECT_TRUE (page.getYesButton().getToggleState());
    shot ("superclone_wizard_volume");

    // Away and back: the choice stands; No then Yes then No ends at No.
    goTo (savePage);
    goTo (volumePage);
    EXPECT_TRUE (page.getYesButton().getToggleState());
    clickButton (page.getNoButton());
    EXPECT_FALSE (record.levelVolume);
    // The run is left with Yes chosen. The No found after the next start is therefore the new
    // run's doing and not what the last click left.
    clickButton (page.getYesButton());
    EXPECT_TRUE (record.levelVolume);

    close();
    start();
    goTo (volumePage);
    EXPECT_TRUE (page.getNoButton().getToggleState());
    EXPECT_FALSE (page.getYesButton().getToggleState());
}

TEST_F (SuperCloneWizard, ASaveThatEndsAtOnceFinishesTheWizardAndLoadsTheNewClone)
{
    WriterLog log;
    // Replaces the real writer before the run begins. It writes nothing but names crunch.tg, which
    // the fixture has put in the folder, so the player has a file to load afterwards.
    save().setWriter (recordingWriter (log, succeeded (clones().getChildFile ("crunch.tg"))));
    start();
    // Set after start(), because the Welcome page clears the record at the beginning of a run and
    // would wipe anything set sooner. The Assemble page, which normally fills it in, is skipped.
    record.members = { "crunch.tg", "fuzz.tg" };
    record.levelVolume = true;
    record.templateClone.iDeviceType = 0;
    goTo (savePage);
    auto& page = save();
    EXPECT_FALSE (page.getSaveButton().isEnabled()) << "no name yet";
    typeInto (scAssemblerWizSave::nameField, "My Super");
    EXPECT_TRUE (page.getSaveButton().isEnabled());
    typeInto (scAssemblerWizSave::ampField, "Plexi");
    typeInto (scAssemblerWizSave::cabinetField, "4x12");
    typeInto (scAssemblerWizSave::pedalField, "Fuzz");
    shot ("superclone_wizard_save");

    clickButton (page.getSaveButton());
    EXPECT_FALSE (page.getSaveButton().isEnabled()) << "disabled at once";
    // The writer has long ended when the page timer first looks.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! frame->isVisible(); }, 3000)) << "the wizard never finished";
    qvtest::pump (30);
    EXPECT_TRUE (parent.commands.contains (genWizard::finishedCommand));
    EXPECT_EQ (log.calls.load(), 1);
    EXPECT_EQ (log.members, juce::StringArray ({ "crunch.tg", "fuzz.tg" }));
    EXPECT_EQ (log.clone.cName, "My Super");
    EXPECT_EQ (log.clone.cAmp, "Plexi");
    EXPECT_EQ (log.clone.cCab, "4x12");
    EXPECT_EQ (log.clone.cStomp, "Fuzz");
    EXPECT_TRUE (log.levelVolume);
    EXPECT_EQ (kvtTG::getPlayerCloneFile (*engine), "crunch.tg") << "the player loads what was written";
    EXPECT_FALSE (page.isSaving());
    // The typed name was already handed to the writer, as the log shows, so clearing the fields
    // loses nothing.
    EXPECT_TRUE (page.getField (scAssemblerWizSave::nameField).isEmpty()) << "the run's end resets the pages";
    EXPECT_EQ (engine->getStreamingRouting(), SuperCloneWizardDefaultBehaviour::normalRouting);
}

TEST_F (SuperCloneWizard, AFailedSaveIsShownAndThePageStaysToTryAgain)
{
    WriterLog log;
    kvtTG::SuperCloneBuild failed;
    failed.error = "A member clone is missing.";
    // The delay of 250 ms keeps the save running after the click has returned, so the page is in
    // its saving state when the failure arrives and has to come back out of it.
    save().setWriter (recordingWriter (log, failed, 250));
    start();
    goTo (savePage);
    auto& page = save();
    typeInto (scAssemblerWizSave::nameField, "Broken");
    clickButton (page.getSaveButton());
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! notices().isEmpty(); }, 3000)) << "the failure was never shown";
    EXPECT_EQ (notices(), juce::StringArray ({ "A member clone is missing." }));
    EXPECT_TRUE (frame->isVisible());
    EXPECT_EQ (frame->getCurrentIndex(), savePage);
    EXPECT_FALSE (page.isSaving());
    EXPECT_FALSE (page.getSpinner().isVisible());
    EXPECT_TRUE (page.getSaveButton().isEnabled());
    EXPECT_TRUE (page.getBackButton().isEnabled());
    // The name is kept, so that Save can be pressed again at once without typing it anew.
    EXPECT_EQ (page.getField (scAssemblerWizSave::nameField).getText(), "Broken");
    // While a save runs the fields are disabled and half transparent; the first and the last stand
    // for the four here.
    for (auto f : { scAssemblerWizSave::nameField, scAssemblerWizSave::pedalField })
    {
        EXPECT_TRUE (page.getField (f).isEnabled());
        EXPECT_EQ (page.getField (f).getAlpha(), 1.0f);
    }
    EXPECT_FALSE (parent.commands.contains (genWizard::finishedCommand));
}

// Leaving the page, by closing the wizard or by freeing it, during a save
// neither blocks the message thread nor cuts the writer off: the save goes
// on in the background and its file comes out whole.
TEST_F (SuperCloneWizard, LeavingDuringASaveNeitherWaitsNorCutsTheWriterOff)
{
    // The closing comes first because the other round destroys the frame, after which no page is
    // left to fetch or to start.
    for (const bool destroy : { false, true })
    {
        SCOPED_TRACE (destroy ? "the page freed" : "the wizard closed");
        // A fresh writer and file for each round, so that the second cannot pass on what the first
        // one wrote or logged.
        HeldWriter held;
        held.file = clones().getChildFile (destroy ? "held2.tg" : "held.tg");
        save().setWriter (held.writer());
        start();
        goTo (savePage);
        auto& page = save();
        typeInto (scAssemblerWizSave::nameField, "Slow");
        // Read before the click, which disables the button, so that a failure message can tell a
        // click that went astray from a button that was off all along.
        const bool couldSave = page.getSaveButton().isEnabled();
        ButtonStates states (page.getSaveButton());
        clickButton (page.getSaveButton());
        // The spinner shows that the save is under way and that the page has noticed. Leaving
        // sooner would not test a save in progress, so the test stops here if it does not appear.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return page.getSpinner().isVisible(); }, 2000))
            << "save button enabled before the click " << couldSave << ", its states " << states.seen
            << ", under the mouse " << underMouse() << ", modal " << juce::ModalComponentManager::getInstance()->getNumModalComponents()
            << ", saving " << page.isSaving()
            << ", writer entered " << held.state->entered.load() << ", page's timer " << page.isTimerRunning()
            << ", on page " << frame->getCurrentIndex() << ", notices " << notices().joinIntoString ("|");
        if (! destroy)
        {
            EXPECT_TRUE (page.getSpinner().isTimerRunning());
            EXPECT_EQ (page.getSpinner().getText(), "Saving SuperClone");
            EXPECT_FALSE (page.getSaveButton().isEnabled());
            EXPECT_FALSE (page.getBackButton().isEnabled());
            for (auto f : { scAssemblerWizSave::nameField, scAssemblerWizSave::ampField,
                            scAssemblerWizSave::cabinetField, scAssemblerWizSave::pedalField })
            {
                EXPECT_FALSE (page.getField (f).isEnabled());
                EXPECT_FALSE (page.getLabel (f).isEnabled());
                // JUCE stores a component's alpha in 256 steps of about 0.004 each, so 0.5 does
                // not come back exactly and is compared with a margin.
                EXPECT_NEAR (page.getField (f).getAlpha(), 0.5f, 0.01f);
            }
            shot ("superclone_wizard_saving");
        }

        // The release comes only after this measurement. A page that waited for its writer would
        // be stuck here for as long as the writer holds, up to ten seconds, which is far above the
        // 500 ms allowed.
        const auto left = std::chrono::steady_clock::now();
        if (destroy)
            frame.reset();
        else
            close();
        const double leaveMs
            = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - left).count();
        std::printf ("leaving during a save held the message thread %.1f ms\n", leaveMs);
        EXPECT_LT (leaveMs, 500.0) << "the message thread waited for the writer";
        EXPECT_FALSE (held.log.finished) << "the writer is still held";
        // After the frame is freed the page reference points at nothing, so the page is looked at
        // only in the round that closes the wizard.
        if (! destroy)
        {
            EXPECT_FALSE (page.isSaving());
            EXPECT_FALSE (page.getSpinner().isVisible());
            EXPECT_TRUE (page.getBackButton().isEnabled());
            EXPECT_EQ (page.getField (scAssemblerWizSave::nameField).getAlpha(), 1.0f);
        }

        held.release = true;
        // The page no longer follows the save once it is left, so the wait is on the thread class
        // itself, which counts the saves going on in the background.
        ASSERT_TRUE (saveSuperCloneThread::waitForBackgroundSaves (5000));
        EXPECT_EQ (saveSuperCloneThread::backgroundSaves(), 0);
        EXPECT_TRUE (held.log.finished) << "the writer ran to its end";
        // Both halves in their order: the writer was neither stopped during its wait nor started a
        // second time.
        EXPECT_EQ (held.file.loadFileAsString(), "first half|second half");
        // Time for a late timer or message to act on the finished save, so the checks that nothing
        // was loaded or shown do not pass merely by coming too early.
        qvtest::pump (250);
        if (! destroy)
        {
            EXPECT_NE (kvtTG::getPlayerCloneFile (*engine), held.file.getFileName())
                << "a save left behind loads nothing";
        }
        EXPECT_TRUE (notices().isEmpty());
    }
}
} // namespace superclonewizard_tests
