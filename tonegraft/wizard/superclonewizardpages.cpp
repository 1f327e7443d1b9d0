/*
 * Takes a super-clone run from its start button through member picking and a volume choice to a
 * save on a worker thread. The pages put their choices into the shared record and step the frame
 * by one. Save fills in the texts and makes a thread that copies the record, then a timer on the
 * page polls that thread and handles its result. A save that is still writing when its page lets
 * go moves to a process-wide list, which frees it after its thread has ended and holds up program
 * exit until then.
 */
#include "tonegraft/wizard/superclonewizardpages.h"

#include "clones/clonefileaccess.h"
#include "engine/engine.h"
#include "gui/controls/base/notificationdialog.h"
#include "tonegraft/wizard/wizardframe.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace
{
void moveBy (genWizardPage& page, int step)
{
    // The step counts from the frame's current index, so no page has to know its own position: at
    // index 2, a step of -1 requests index 1. A page without a frame stays where it is.
    if (auto* frame = page.getFrame())
    {
        frame->setTargetIndex (frame->getCurrentIndex() + step);
        frame->showRequestedPage();
    }
}
} // namespace

//==============================================================================
scAssemblerWizWelcome::scAssemblerWizWelcome (float scale, superCloneWizardData& record)
    : genWizardPage (scale), data (record)
{
    addAndMakeVisible (startButton);
    startButton.addListener (this);
    setPageImage (pageImageEntry);
    // The base sized the page before this class existed.
    resized();
}

scAssemblerWizWelcome::~scAssemblerWizWelcome()
{
    startButton.removeListener (this);
}

void scAssemblerWizWelcome::onEnter()
{
    // Coming Back to this page clears the record as well, so the volume option returns to off. The
    // assembler's own list is not touched here; Next on the Assemble page copies it into the
    // record again.
    data.resetForRun();
}

void scAssemblerWizWelcome::resized()
{
    startButton.setBounds (287, 400, 176, 48);
}

void scAssemblerWizWelcome::buttonClicked (juce::Button* b)
{
    if (b == &startButton)
        moveBy (*this, 1);
}

//==============================================================================
scAssemblerWizAssemble::scAssemblerWizAssemble (float scale, superCloneWizardData& record)
    : genWizardPage (scale), data (record), assembler (record.parent, record.archive, record.engine, nullptr)
{
    backButton.setBounds (45, 530, 100, 24);
    nextButton.setBounds (602, 530, 100, 24);
    assembler.setBounds (43, 80, 662, 435);
    warning.setText (warningText, juce::dontSendNotification);
    // There is no medium cut of the typeface among the program's fonts; the
    // bold one is the nearest.
    warning.setFont (getWizardFont ("Roboto Bold", 15.0f).withHeight (15.0f));
    warning.setJustificationType (juce::Justification::centred);
    warning.setEditable (false, false, false);
    warning.setColour (juce::Label::textColourId, juce::Colour (0xFFFFD455));
    warning.setBounds (166, 530, 414, 24);

    for (auto* c : std::initializer_list<juce::Component*> { &backButton, &nextButton, &assembler, &warning })
        addAndMakeVisible (c);
    backButton.addListener (this);
    nextButton.addListener (this);
    assembler.addChangeListener (this);
    setPageImage (pageImageEntry);
    // The change listener only hears of later changes, so the first state of Next and the warning
    // is set here.
    update();
}

scAssemblerWizAssemble::~scAssemblerWizAssemble()
{
    assembler.removeChangeListener (this);
    backButton.removeListener (this);
    nextButton.removeListener (this);
}

void scAssemblerWizAssemble::update()
{
    const auto members = assembler.getMembers();
    // The set holds each device type once, so its size tells whether kinds are mixed: types 0, 0,
    // 1 leave two entries and show the warning. Mixing does not block Next, which asks only for
    // two members.
    std::set<int> kinds;
    for (const auto& m : members)
        kinds.insert (m.iDeviceType);
    nextButton.setEnabled (members.size() >= 2);
    warning.setVisible (kinds.size() > 1);
}

void scAssemblerWizAssemble::onEnter()
{
    update();
    if (data.engine != nullptr)
        data.engine->setStreamingRouting (SuperCloneWizardDefaultBehaviour::normalRouting);
}

void scAssemblerWizAssemble::onLeave (bool)
{
    // Stopped before the output is muted, so that no preview plays on unheard behind the later
    // pages.
    assembler.stopPreview();
    if (data.engine != nullptr)
        data.engine->setStreamingRouting (SuperCloneWizardDefaultBehaviour::mutedRouting);
}

void scAssemblerWizAssemble::reset()
{
    assembler.reset();
    update();
}

void scAssemblerWizAssemble::takeMembers()
{
    const auto members = assembler.getMembers();
    std::set<int> kinds;
    // Emptied first, because a player may come Back and press Next again: the list is then
    // replaced, not added to. Unlike the set of kinds, it keeps the order and any repeated path.
    data.members.clear();
    for (const auto& m : members)
    {
        kinds.insert (m.iDeviceType);
        data.members.add (m.cCompositedPath);
    }
    auto& t = data.templateClone;
    // Mixed kinds play as a stack: the amplifier sub-chain with a cabinet
    // the player may swap.
    t.iDeviceType = kinds.size() <= 1 ? (members.isEmpty() ? -1 : members.getReference (0).iDeviceType) : 0;
    t.bIsSuperClone = true;
    // The cabinet option follows the whole set of kinds: only 0 gives 0, only 1 gives 1, and
    // anything else, an empty set included, gives 2. Members of types 0 and 1 therefore get device
    // type 0 with cabinet option 2, while two members of type 1 get 1 and 1.
    const std::set<int> stacks { 0 }, pres { 1 };
    t.iCabOptions = kinds == stacks ? 0 : kinds == pres ? 1 : 2;
}

void scAssemblerWizAssemble::buttonClicked (juce::Button* b)
{
    // Back leaves the record as it was. Next copies the members before it moves, since the save
    // later reads them from the record and not from the assembler.
    if (b == &backButton)
        moveBy (*this, -1);
    else if (b == &nextButton)
    {
        takeMembers();
        moveBy (*this, 1);
    }
}

void scAssemblerWizAssemble::changeListenerCallback (juce::ChangeBroadcaster*)
{
    update();
}

//==============================================================================
void scAssemblerWizVolume::LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                              const juce::Colour&, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();
    const float W = (float) w, H = (float) h;
    const bool on = button.getToggleState();
    // The square at the right end that holds the circle. For the 100 by 32 switches it is 32 wide
    // and starts at x 68, and the corner radius of 16 rounds the ends fully.
    const float side = (float) std::min (w, h);

    g.setColour (juce::Colour (on ? 0xFF08D8B0 : 0xFF30303E));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, (float) (h / 2));

    // The 0.24 margin on both sides of a 0.52 diameter centres the circle in that square: at
    // height 32 it is about 16.6 across, with its centre at (84, 16).
    const juce::Rectangle<float> circle (W - side + 0.24f * H, 0.24f * H, 0.52f * H, 0.52f * H);
    g.setColour (on ? juce::Colours::black : juce::Colours::white);
    g.drawEllipse (circle, 2.0f);
    if (on)
    {
        g.fillEllipse (circle);
        // The tick is laid out in a box of half the circle's diameter. At 100 by 32 it runs from
        // about (80.1, 15.1) down to (83.0, 18.5) and up to (88.4, 12.6), well inside the circle.
        const float s = 0.26f * H;
        const float x0 = W - side + 0.37f * H + 0.25f, y0 = 0.37f * H - 1.7f;
        juce::Path tick;
        tick.startNewSubPath (x0, y0 + 0.6f * s);
        tick.lineTo (x0 + 0.35f * s, y0 + s);
        tick.lineTo (x0 + s, y0 + 0.3f * s);
        g.setColour (juce::Colour (0xFF08D8B0));
        g.strokePath (tick, juce::PathStrokeType (2.0f));
    }

    g.setColour (on ? juce::Colours::black : juce::Colours::white);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    const int left = juce::roundToInt (H / 2.0f);
    // The text ends where the circle's square begins: at 100 by 32 it starts at 16 and is 52 wide,
    // up to x 68. The lower limit of zero keeps a very narrow button from giving a negative width.
    const int width = juce::roundToInt (std::max (W - side - H / 2.0f, 0.0f));
    g.drawText (button.getButtonText(), left, 0, width, h, juce::Justification::centredLeft, true);
}

scAssemblerWizVolume::scAssemblerWizVolume (float scale, superCloneWizardData& record)
    : genWizardPage (scale), data (record)
{
    backButton.setBounds (45, 530, 100, 24);
    nextButton.setBounds (602, 530, 100, 24);
    noButton.setName ("volumeToggleNoButton");
    yesButton.setName ("volumeToggleYesButton");
    noButton.setBounds (260, 429, 100, 32);
    yesButton.setBounds (392, 429, 100, 32);
    for (auto* s : { &noButton, &yesButton })
    {
        // Sharing a radio group under the same parent makes the switches exclusive: turning one on
        // turns the other off, and clicking the one that is already on leaves it on.
        s->setRadioGroupId (1);
        s->setClickingTogglesState (true);
        s->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        s->setLookAndFeel (&switchLook);
    }
    for (auto* b : { (juce::TextButton*) &backButton, (juce::TextButton*) &nextButton, &noButton, &yesButton })
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }
    setPageImage (pageImageEntry);
    showOption();
}

scAssemblerWizVolume::~scAssemblerWizVolume()
{
    for (auto* b : { (juce::TextButton*) &backButton, (juce::TextButton*) &nextButton, &noButton, &yesButton })
        b->removeListener (this);
    // The buttons do not own their look and feel. They are detached from switchLook here, before
    // either is destroyed as a member of the page.
    noButton.setLookAndFeel (nullptr);
    yesButton.setLookAndFeel (nullptr);
}

void scAssemblerWizVolume::showOption()
{
    // Set without notification, so that showing the record's option does not come back through
    // buttonClicked as if the player had chosen it.
    noButton.setToggleState (! data.levelVolume, juce::dontSendNotification);
    yesButton.setToggleState (data.levelVolume, juce::dontSendNotification);
}

void scAssemblerWizVolume::onEnter()
{
    showOption();
}

void scAssemblerWizVolume::buttonClicked (juce::Button* b)
{
    // Only the switch that is now on may write the option, so a click message from the one just
    // turned off changes nothing.
    if (b == &noButton && noButton.getToggleState())
        data.levelVolume = false;
    else if (b == &yesButton && yesButton.getToggleState())
        data.levelVolume = true;
    else if (b == &backButton)
        moveBy (*this, -1);
    else if (b == &nextButton)
        moveBy (*this, 1);
}

//==============================================================================
saveSuperCloneThread::Writer saveSuperCloneThread::defaultWriter()
{
    return [] (const juce::StringArray& members, const kvtTG::cloneCacheContents& clone, bool levelVolume) {
        return kvtTG::writeSuperClone (members, clone, false, levelVolume);
    };
}

saveSuperCloneThread::saveSuperCloneThread (const superCloneWizardData& record, Writer w)
    : juce::Thread ("SC save"),
      members (record.members),
      clone (record.templateClone),
      levelVolume (record.levelVolume),
      writer (std::move (w))
{
}

saveSuperCloneThread::~saveSuperCloneThread()
{
    // The writer cannot be interrupted: the thread is always joined, never
    // left running into a freed object.
    stopThread (-1);
}

void saveSuperCloneThread::run()
{
    // Calling an empty std::function would throw on this thread, so a missing writer leaves an
    // error text in the result instead.
    if (writer)
        result = writer (members, clone, levelVolume);
    else
        result.error = "There is nothing to write the super clone with.";
    // Stored after the result is complete, with release order to match the acquire in isDone():
    // whoever sees true also sees the whole result. The wake-up has to follow the store, because a
    // waiter checks isDone() again and would go back to sleep if it were still false.
    done.store (true, std::memory_order_release);
    backgroundSaveEnded();
}

namespace
{
using SaveList = std::vector<std::unique_ptr<saveSuperCloneThread>>;

// The saves whose pages have gone. Made on first use, after the first
// thread, so it goes before JUCE's own bookkeeping of threads at exit. A
// save is freed outside the lock: its thread takes the lock on its way out.
struct BackgroundSaves
{
    std::mutex lock;
    std::condition_variable ended;
    SaveList saves;

    // Under the lock: the saves whose threads have left, to be freed.
    SaveList takeFinished()
    {
        SaveList finished;
        for (auto it = saves.begin(); it != saves.end();)
            if ((*it)->isDone() && ! (*it)->isThreadRunning())
            {
                finished.push_back (std::move (*it));
                // The slot is erased as soon as its pointer has been moved out, so the list never
                // keeps a null that a later isDone() call would go through.
                it = saves.erase (it);
            }
            else
                ++it;
        return finished;
    }

    // Waits until every save is done (no time limit with a negative
    // timeout); true when none is left.
    bool waitForAll (int timeoutMs)
    {
        SaveList done;
        {
            std::unique_lock<std::mutex> sl (lock);
            // One fixed deadline for the whole wait, so that wake-ups from several saves cannot
            // stretch it: with 500 ms and wake-ups at 200 and 400, the last wait has 100 ms left.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, timeoutMs));
            auto writing = [&] {
                return std::any_of (saves.begin(), saves.end(), [] (const auto& s) { return ! s->isDone(); });
            };
            // Checked again after each wake-up, since one save ending says nothing about the
            // others and a condition variable may wake without cause. A save that ends just as the
            // time runs out still counts as done. On a real timeout the list stays as it is,
            // finished saves included.
            while (writing())
            {
                if (timeoutMs < 0)
                    ended.wait (sl);
                else if (ended.wait_until (sl, until) == std::cv_status::timeout && writing())
                    return false;
            }
            // Under the lock every save here is known to be done, so the whole list can be taken.
            // The clear() makes sure the moved-from vector is empty for whatever uses it next.
            done = std::move (saves);
            saves.clear();
        }
        // Freeing joins what is left of each run().
        done.clear();
        return true;
    }

    // The program ends: every save still writing is waited for, so the
    // clones folder holds whole files only.
    ~BackgroundSaves() { waitForAll (-1); }
};

BackgroundSaves& backgroundSaveList()
{
    static BackgroundSaves list;
    return list;
}

void freeFinishedSaves()
{
    // Declared outside the inner block, so the saves are destroyed after the lock has been
    // released.
    SaveList finished;
    {
        auto& list = backgroundSaveList();
        const std::lock_guard<std::mutex> sl (list.lock);
        finished = list.takeFinished();
    }
}
} // namespace

void saveSuperCloneThread::backgroundSaveEnded()
{
    auto& list = backgroundSaveList();
    {
        // Taken so a waiter between its check and its wait hears this.
        const std::lock_guard<std::mutex> sl (list.lock);
    }
    list.ended.notify_all();
    // A thread cannot join itself, so freeing is left to the message thread. If this thread has
    // not quite ended when the message arrives, the save waits for the next sweep.
    juce::MessageManager::callAsync ([] { freeFinishedSaves(); });
}

void saveSuperCloneThread::finishInBackground (std::unique_ptr<saveSuperCloneThread> save)
{
    if (save != nullptr)
    {
        auto& list = backgroundSaveList();
        const std::lock_guard<std::mutex> sl (list.lock);
        list.saves.push_back (std::move (save));
    }
    // Also catches a save that ended between the caller's isDone() check and the push above: its
    // own wake-up may have run before it was in the list. A null save is skipped, but the sweep
    // still runs.
    freeFinishedSaves();
}

int saveSuperCloneThread::backgroundSaves()
{
    // Swept first, so that saves whose threads have ended are not counted. One that is done but
    // still leaving its thread may be.
    freeFinishedSaves();
    auto& list = backgroundSaveList();
    const std::lock_guard<std::mutex> sl (list.lock);
    return static_cast<int> (list.saves.size());
}

bool saveSuperCloneThread::waitForBackgroundSaves (int timeoutMs)
{
    // A negative time is raised to 0, which checks once and returns. Waiting without limit is kept
    // for the list's destructor.
    return backgroundSaveList().waitForAll (std::max (0, timeoutMs));
}

//==============================================================================
scAssemblerWizSave::scAssemblerWizSave (float scale, superCloneWizardData& record)
    : genWizardPage (scale), data (record), writer (saveSuperCloneThread::defaultWriter())
{
    spinner.setText ("Saving SuperClone", 12.0f, juce::Colour (0x6C000000));
    // Added hidden; timerCallback shows it when a poll finds the save still writing.
    addChildComponent (spinner);
    spinner.setBounds (310, 228, 250, 250);

    backButton.setBounds (45, 530, 100, 24);
    saveButton.setBounds (602, 530, 100, 24);
    addAndMakeVisible (backButton);
    addAndMakeVisible (saveButton);
    backButton.addListener (this);
    saveButton.addListener (this);

    // Both tables follow the order of the Field enum, which indexes labels and fields. Entry 2 is
    // the cabinet: its label sits at 293 and its text box 32 lower, at 325.
    static constexpr const char* texts[] = { "CLONE NAME", "CAPTURED AMP", "CAPTURED CABINET", "CAPTURED PEDAL" };
    static constexpr int labelTops[] = { 146, 219, 293, 367 };
    for (size_t i = 0; i < labels.size(); ++i)
    {
        auto& l = labels[i];
        l.setText (texts[i], juce::dontSendNotification);
        l.setFont (getWizardFont ("Roboto Regular", 15.0f).withHeight (15.0f));
        l.setJustificationType (juce::Justification::centredLeft);
        l.setEditable (false, false, false);
        l.setBounds (240, labelTops[i], 150, 24);
        addAndMakeVisible (l);

        auto& f = fields[i];
        f.setMultiLine (false);
        f.setFont (juce::Font (16.0f));
        f.setIndents (5, 5);
        f.setReadOnly (false);
        f.setBounds (240, labelTops[i] + 32, 270, 28);
        f.addListener (this);
        addAndMakeVisible (f);
    }
    setPageImage (pageImageEntry);
    updateSaveButton();
}

scAssemblerWizSave::~scAssemblerWizSave()
{
    stopTimer();
    // An unfinished save has to leave the page before the members go, because destroying
    // saveThread would hold the message thread until the writer ends. A finished one comes back as
    // a temporary and is freed at once.
    letGoOfSave();
    spinner.stopTimer();
    for (auto& f : fields)
        f.removeListener (this);
    backButton.removeListener (this);
    saveButton.removeListener (this);
}

void scAssemblerWizSave::onEnter()
{
    spinner.setBounds (310, 228, 250, 250);
    spinner.setVisible (false);
    backButton.setEnabled (true);
    setControlsDimmed (false);
    updateSaveButton();
    // Polling starts before there is a save. With no thread, letGoOfSave() returns null and the
    // tick does nothing.
    startTimer (pollMs);
}

void scAssemblerWizSave::onLeave (bool)
{
    letGoOfSave();
    spinner.stopTimer();
    spinner.setVisible (false);
    backButton.setEnabled (true);
    setControlsDimmed (false);
}

void scAssemblerWizSave::reset()
{
    for (auto& f : fields)
        f.clear();
    updateSaveButton();
}

void scAssemblerWizSave::setControlsDimmed (bool dimmed)
{
    for (size_t i = 0; i < labels.size(); ++i)
        for (juce::Component* c : { (juce::Component*) &labels[i], (juce::Component*) &fields[i] })
        {
            c->setAlpha (dimmed ? 0.5f : 1.0f);
            c->setEnabled (! dimmed);
        }
}

void scAssemblerWizSave::updateSaveButton()
{
    // Only the name is required; the other three texts may stay empty.
    saveButton.setEnabled (fields[nameField].getText().isNotEmpty());
}

void scAssemblerWizSave::textEditorTextChanged (juce::TextEditor& editor)
{
    // The fields can still be typed in between the click on Save and the first poll that dims
    // them. The thread check stops such typing from turning Save on again and starting a second
    // save.
    if (&editor == &fields[nameField] && saveThread == nullptr)
        updateSaveButton();
}

void scAssemblerWizSave::buttonClicked (juce::Button* b)
{
    if (b == &backButton)
        moveBy (*this, -1);
    else if (b == &saveButton)
        startSave();
}

void scAssemblerWizSave::startSave()
{
    saveButton.setEnabled (false);
    letGoOfSave();
    // The texts must be in the template before the thread object is made, because its constructor
    // takes the copy that gets written. Later edits to the record do not reach this save.
    auto& t = data.templateClone;
    t.cName = fields[nameField].getText();
    t.cAmp = fields[ampField].getText();
    t.cCab = fields[cabinetField].getText();
    t.cStomp = fields[pedalField].getText();
    saveThread = std::make_unique<saveSuperCloneThread> (data, writer);
    saveThread->startThread();
    juce::MouseCursor::showWaitCursor();
}

std::unique_ptr<saveSuperCloneThread> scAssemblerWizSave::letGoOfSave()
{
    if (saveThread == nullptr)
        return nullptr;
    // Matches the showWaitCursor() in startSave(). Both ways out below leave saveThread null, so
    // the check above lets this run once for each save.
    juce::MouseCursor::hideWaitCursor();
    if (! saveThread->isDone())
    {
        saveSuperCloneThread::finishInBackground (std::move (saveThread));
        return nullptr;
    }
    // Done: what is left of run() is only its return.
    saveThread->waitForThreadToExit (-1);
    return std::move (saveThread);
}

void scAssemblerWizSave::timerCallback()
{
    if (saveThread != nullptr && ! saveThread->isDone())
    {
        // Only the first poll that finds the save still writing switches the page over; later ones
        // just return. A save that ends before the first poll never shows the spinner.
        if (! spinner.isVisible())
        {
            spinner.startTimer (16);
            spinner.setVisible (true);
            backButton.setEnabled (false);
            setControlsDimmed (true);
        }
        return;
    }
    // Finished, however quickly: a writer that ended before this first look
    // is finished here all the same.
    if (auto finished = letGoOfSave())
        finishSave (finished->getResult());
}

// The outcome belongs to the thread object that timerCallback holds until this returns, so the
// reference stays good even when moving on leads to onLeave(). By then saveThread is already null,
// and onLeave() finds no save to let go of.
void scAssemblerWizSave::finishSave (const kvtTG::SuperCloneBuild& outcome)
{
    spinner.stopTimer();
    spinner.setVisible (false);
    backButton.setEnabled (true);
    setControlsDimmed (false);

    if (! outcome.ok)
    {
        // The player keeps the texts typed and may try again or go back.
        updateSaveButton();
        // Shown over the record's parent, or over the page's own top-level component when there is
        // none. The return below keeps the wizard on this page and loads nothing into the player.
        auto* over = data.parent != nullptr ? data.parent : getTopLevelComponent();
        showNotificationDialog (over,
                                outcome.error.isNotEmpty() ? outcome.error : juce::String ("The SuperClone could not be saved."),
                                failureTitle, data.archive);
        return;
    }

    // Without an engine or a file the load is skipped, but the save still counts as a success and
    // the wizard moves on.
    if (data.engine != nullptr && outcome.file != juce::File())
    {
        const auto clones = kvtTG::clonesFolder();
        // A file in the clones folder is passed by its path below that folder, so "set/a.x" there
        // stays "set/a.x"; a file anywhere else is passed by its full path.
        const auto path = outcome.file.isAChildOf (clones) ? outcome.file.getRelativePathFrom (clones)
                                                            : outcome.file.getFullPathName();
        kvtTG::loadCloneIntoPlayer (path, *data.engine);
    }
    moveBy (*this, 1);
}
