// The bank strips and preset strips of the browser in real windows: input
// through the window's peer, the browser's clock stepped by the test, the
// file choosers answered by a hook, a store over a temporary shared folder and
// GUI descriptions written by hand into a folder archive.

#include "presets/browser/bankstrip.h"
#include "presets/browser/browserwidgets.h"
#include "presets/browser/presetstrip.h"

#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/widgets/jcontroltextlabel.h"
#include "gui/editor/filebrowser.h"
#include "presets/sharedfolder.h"
#include "tests/gui/controls/controltestsupport.h"
#include "tests/presets/browser/browsertestsupport.h"
#include "tests/presets/store/storetestsupport.h"
#include "tests/support/guitest.h"
#include "gui/controls/base/notificationdialog.h"
#include "tests/support/unwritablefolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace strips_tests
{
namespace
{

namespace
{
using qvtest::fixedUuid;

//==============================================================================
// Test art

juce::String label (const char* mapName, int x = 48)
{
    // The MapName attribute ties the control to the strip's data, for example "presetname" or
    // "bankname". The default x of 48 puts the name to the right of the places where
    // StripsPaintTheirFieldsAndCurrentMarks looks for the dot and the tick.
    return juce::String ("<jControlTextLabel x=\"") + juce::String (x) + "\" y=\"8\" fLabelSize=\"14\" "
           "colLabel=\"ffb7b7b7\" MapName=\"" + mapName + "\"/>";
}

// A text button; momentary unless it is a toggle.
juce::String button (const char* mapName, const char* caption, int x, bool toggle = false)
{
    // The bToggle="0" attribute is added just for momentary buttons, and a toggle is written
    // without it. The "unfold" controls are the ones made as toggles, because they have to hold a
    // 0 or 1 state between clicks.
    return juce::String ("<jControlButtonText x=\"") + juce::String (x) + "\" y=\"5\" cx=\"36\" cy=\"20\" "
           "fLabelSize=\"11\" colLabel=\"ffb7b7b7\" MapName=\"" + mapName + "\" cBottomLabel=\"" + caption + "\""
           + (toggle ? "" : " bToggle=\"0\"") + "/>";
}

juce::String panel (const juce::StringArray& controls)
{
    // The 420 by 30 size matches the width that the tests pass to the strips. The rows are placed
    // 30 or more pixels apart on the strength of it, so a change here also moves the pixel
    // positions checked below.
    return "<jControlPanel cx=\"420\" cy=\"30\">" + controls.joinIntoString ("") + "</jControlPanel>";
}

// Writes one description per strip mode. The controls in each one decide which buttons a test can
// click, so a test that looks up "delete" or the unfold toggle depends on the list here.
void writeArt (const qvtest::TempFolder& art)
{
    art.write ("Inter Regular.ctf", qvtest::BrowserArchive::typefaceEntry());
    art.writeText ("presetstrip.xml",
                   panel ({ label ("presetname"), button ("unfold", "Info", 250, true),
                            button ("export_preset", "Exp", 290), button ("delete", "Del", 330),
                            button ("load", "Load", 370) }));
    // The load-only and library variants have no unfold, export or delete control.
    art.writeText ("presetstrip_loadonly.xml", panel ({ label ("presetname"), button ("load", "Load", 370) }));
    art.writeText ("presetstrip_salibrary.xml",
                   panel ({ label ("presetname"), button ("audition_absolute_path", "Play", 330),
                            button ("load", "Load", 370) }));
    art.writeText ("bankstrip.xml",
                   panel ({ label ("bankname"), button ("unfold", "Open", 250, true),
                            button ("export_bank", "Exp", 290), button ("import_bank", "Imp", 330),
                            button ("delete", "Del", 370) }));
    art.writeText ("bankstrip_loadonly.xml", panel ({ label ("bankname"), button ("unfold", "Open", 250, true) }));
    // A search result's row shows nothing but the bank's name.
    art.writeText ("bankstrip_searchfilter.xml", panel ({ label ("bankname") }));
}

juce::String shownText (juce::Component* component)
{
    // The cast gives null both for a null component and for one of another type, so the marker
    // text makes a comparison fail with a readable message instead of crashing.
    auto* text = dynamic_cast<jControlTextLabel*> (component);
    return text != nullptr ? text->getShownText() : juce::String ("<no label>");
}

// The point is in the component's own coordinates, as the click helpers expect when they are given
// that same component as their target.
juce::Point<float> centreOf (juce::Component& c)
{
    return c.getLocalBounds().getCentre().toFloat();
}

//==============================================================================
class StripsTest : public ::testing::Test
{
protected:
    // Builds the world from the bottom up: look and feel, shared folder path, art, files on disk,
    // then the store over those files and finally the window. The strips themselves are made by
    // each test through place().
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        laf = std::make_unique<lookAndFeelQuorvane>();
        // The desktop keeps a plain pointer and does not own the object, so TearDown has to clear
        // it before laf is destroyed.
        juce::Desktop::getInstance().setDefaultLookAndFeel (laf.get());
        // The shared folder path is a global that outlives the test. The old value is kept here
        // and put back in TearDown, so that later tests do not point at a deleted temporary
        // folder.
        savedShared = sharedFolderPath;
        sharedFolderPath = fx.shared().getFullPathName();

        writeArt (art);
        archive = std::make_unique<jSimpleArchiveDirectory> (art.folder().getFullPathName());

        fx.install (module);
        // The bank comes first because the presets are written into the folder it returns.
        const auto bankFolder = fx.makeBank (userId, "User bank", &modules);
        fx.makePreset (bankFolder, cleanId, "Clean", &modules, qvtest::presetRecord (module, 8, 4));
        fx.makePreset (bankFolder, unnamedId, "", &modules, qvtest::presetRecord (module, 8, 4));
        fx.makePreset (bankFolder, trickyId, "../x/y:z", &modules, qvtest::presetRecord (module, 8, 4));
        // A packed bank is a single archive file, and the tests look it up by its file name
        // "Drums.sa" where the user bank has a uuid.
        fx.packBank ("Drums.sa", qvtest::StoreFixture::packedBankEntries ("Drums.sa", modules, { packedId }));
        // Made after the bank, the presets and the archive have been written, so that they are
        // there for the store to list.
        store = fx.makeStore();

        host.setSize (440, 300);
        window = std::make_unique<qvtest::TestWindow> (host);

        // The lambda reads the clock member at each call, so a test moves the browser's time just
        // by assigning to it. It captures this, which is why TearDown has to take it out before
        // the fixture goes.
        qv::browser::setClockForTests ([this] { return clock; });
    }

    void TearDown() override
    {
        // The hooks are global and refer to objects of this test, so they are dropped first.
        qv::browser::setClockForTests ({});
        qv::browser::setChooserHookForTests ({});
        // The strips go while the window, the store and the listener they were given still exist.
        // The pump that follows lets messages they have already posted run out before the window
        // is closed.
        strips.clear();
        qvtest::pump (30);
        window.reset();
        sharedFolderPath = savedShared;
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        laf.reset();
    }

    bankinfo bankRecord (const juce::String& id)
    {
        // The list is read from the store on each call, so after a rename a second call gives a
        // record with the new name, while records taken earlier keep the old one. An unknown id
        // fails the test without stopping it and returns an empty record.
        std::vector<bankinfo> banks;
        store->getBanks (banks);
        for (auto& b : banks)
            if (b.getIdentifier() == id)
                return b;
        ADD_FAILURE() << "no bank " << id;
        return {};
    }

    presetinfo presetRecord (const bankinfo& bank, const juce::String& uuid)
    {
        // Looks only in the record it is given, not in the store, so the result is as old as that
        // bank record. It is a different function from qvtest::presetRecord, which SetUp uses to
        // make a preset's contents.
        for (auto& p : bank.presets)
            if (p.uuid == uuid)
                return p;
        ADD_FAILURE() << "no preset " << uuid;
        return {};
    }

    // A sample library as the Vexil browser lists it: a packed, invalid bank
    // record whose presets are its sound files.
    bankinfo libraryRecord()
    {
        // Nothing is written to disk for this record. The strips under test work from its fields
        // alone, and the path is used for the text of the messages.
        bankinfo lib;
        lib.file = fx.shared().getChildFile ("profiles/input/Strat.sa");
        lib.packed = true;
        lib.valid = false;
        lib.name = "Strat.sa";
        return lib;
    }
    presetinfo libraryExample()
    {
        presetinfo p;
        // For a library example the uuid is the file name with its extension, and the name is the
        // same without it. The strip joins the uuid to the library's path, giving
        // ".../Strat.sa/Neck pick.ogg".
        p.uuid = "Neck pick.ogg";
        p.name = "Neck pick";
        p.readOnly = true;
        return p;
    }

    // Makes a strip, shows it in the host at height y and keeps it in strips, which owns it. The
    // returned reference stays good while more strips are added, because the vector moves the
    // pointers and not the components. It dangles after dropStrips. Only the position is set here,
    // so the size is the one the strip gave itself.
    template <typename Strip, typename... Args>
    Strip& place (int y, Args&&... args)
    {
        auto strip = std::make_unique<Strip> (std::forward<Args> (args)...);
        // The reference has to be taken before the pointer is moved into the vector.
        auto& ref = *strip;
        host.addAndMakeVisible (ref);
        ref.setTopLeftPosition (0, y);
        strips.push_back (std::move (strip));
        qvtest::pump (20);
        return ref;
    }

    // The defaults describe a folded, editable preset that is not current, at the top of the host.
    // The host is also passed to the strip as the parent for its dialogs; the test that needs a
    // strip without a parent calls place() directly with nullptr.
    presetstrip& presetStrip (const bankinfo& bank, const presetinfo& preset, bool loadOnly = false,
                              bool unfolded = false, bool current = false, int y = 0)
    {
        return place<presetstrip> (y, bank, preset, 420, &listener, loadOnly, unfolded, &host, archive.get(), *store,
                                   false, current);
    }

    // The flags are neighbouring bools, so swapping loadOnly and searchMode at a call would still
    // compile. Check their order when adding a case.
    bankstrip& bankStrip (const bankinfo& bank, bool loadOnly = false, bool searchMode = false, bool current = false,
                          int y = 0)
    {
        return place<bankstrip> (y, bank, 420, &listener, loadOnly, searchMode, &host, archive.get(), *store, false,
                                 current);
    }

    void dropStrips()
    {
        // The messages are cleared after the strips are gone, so anything said while a strip is
        // destroyed is forgotten too. What arrives during the pump is kept, and a test can still
        // see it.
        strips.clear();
        listener.messages.clear();
        qvtest::pump (20);
    }

    // What the strips said, one "name|v1|v2|v3" line per message.
    juce::StringArray said() const
    {
        // Empty values leave their separators in place. A message with one value therefore reads
        // "unfold preset|id||", and one with none reads "refreshstrip async|||".
        juce::StringArray lines;
        for (auto& m : listener.messages)
            lines.add (m.name + "|" + m.v1.toString() + "|" + m.v2.toString() + "|" + m.v3.toString());
        return lines;
    }
    int count (const juce::String& name) const
    {
        int n = 0;
        for (auto& m : listener.messages)
            n += m.name == name ? 1 : 0;
        return n;
    }
    // The pointer refers to an element of listener.messages, so it must be used before the
    // messages are cleared or more of them arrive. It is null if no message has that name.
    const qvtest::saidMessage* first (const juce::String& name) const
    {
        for (auto& m : listener.messages)
            if (m.name == name)
                return &m;
        return nullptr;
    }

    // A press and release, the second of two slow presses dt ms apart on the
    // browser's clock (the real presses are far enough apart on screen not
    // to make a double-click).
    void slowPresses (juce::Component& target, juce::int64 dt)
    {
        // Starting from the same time makes each call independent of the last. With dt = 600 the
        // presses fall at 5,000,000 and 5,000,600. Only the browser's clock is moved: the timers
        // still run in real time, so callers have to pump for a rename to open.
        clock = 5'000'000;
        qvtest::mouseDown (target, { 60.0f, 15.0f });
        qvtest::mouseUp (target, { 60.0f, 15.0f });
        clock += dt;
        qvtest::mouseDown (target, { 90.0f, 15.0f });
        qvtest::mouseUp (target, { 90.0f, 15.0f });
    }

    // A key pressed in the editor (Return commits, Escape drops).
    void press (jTextEditor* editor, int keyCode)
    {
        // A fatal assertion leaves this helper only, not the test that called it. The key is given
        // to the editor directly, so it works without keyboard focus. The pump lets the closing
        // finish, and the editor pointer should not be used afterwards.
        ASSERT_NE (editor, nullptr);
        editor->keyPressed (juce::KeyPress (keyCode));
        qvtest::pump (30);
    }

    // Opens the strip's rename editor and types the name into it.
    template <typename Strip>
    void typeNewName (Strip& strip, const juce::String& name)
    {
        // Calls the rename directly and so skips the two presses and the timer. The text is left
        // uncommitted, which lets the caller choose how the editor closes: by a key, a press
        // elsewhere, a command or a commit.
        strip.startRename();
        ASSERT_TRUE (strip.isRenaming());
        strip.getNameEditor()->setText (name);
    }
    template <typename Strip>
    void renameAndPress (Strip& strip, const juce::String& name, int keyCode)
    {
        typeNewName (strip, name);
        press (strip.getNameEditor(), keyCode);
    }

    // The ids are fixed so that expected messages can be written out in full. The user bank uses
    // number 1, its presets 11 to 13 and the packed preset 21, so none of them can be mistaken for
    // another.
    const juce::String module = qvtest::moduleId (1);
    const juce::StringArray modules { qvtest::moduleId (1) };
    const juce::String userId = fixedUuid (1);
    const juce::String cleanId = fixedUuid (11);
    const juce::String unnamedId = fixedUuid (12);
    const juce::String trickyId = fixedUuid (13);
    const juce::String packedId = fixedUuid (21);

    // Members are destroyed in the reverse of this order. The strips, declared last, go before the
    // host, the listener, the store and the archive that they were given; keep new members that
    // strips refer to above them.
    std::unique_ptr<lookAndFeelQuorvane> laf;
    juce::String savedShared;
    qvtest::StoreFixture fx;
    qvtest::TempFolder art;
    std::unique_ptr<jSimpleArchiveDirectory> archive;
    std::unique_ptr<jPresetManager> store;
    qvtest::recordingListener listener;
    juce::int64 clock = 5'000'000;

    juce::Component host;
    std::unique_ptr<qvtest::TestWindow> window;
    std::vector<std::unique_ptr<juce::Component>> strips;
};

//==============================================================================
// Slow second presses and renaming

TEST_F (StripsTest, SecondPressRenamesOnlyBetween600And2000Ms)
{
    struct Case
    {
        bool bank;
        int dt;
        bool renames;
    };
    // The limits themselves count as inside. 600 and 2000 ms open the editor, while 599 and 2001
    // ms, one step outside on either side, do not.
    const Case cases[] = { { false, 599, false }, { false, 600, true },  { false, 2000, true },
                           { false, 2001, false }, { true, 599, false }, { true, 600, true },
                           { true, 2001, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.bank ? "bank strip, dt " : "preset strip, dt ") + juce::String (c.dt));
        const auto user = bankRecord (userId);
        // The two strip classes are handled through their common panel type, with a lambda for the
        // rename state. The lambda holds a reference to the strip of this round, so it must not be
        // called after dropStrips.
        jControlPanel* strip = nullptr;
        std::function<bool()> renaming;
        int renameTimer = 0;
        if (c.bank)
        {
            auto& s = bankStrip (user);
            strip = &s;
            renaming = [&s] { return s.isRenaming(); };
            renameTimer = bankstrip::renameTimerId;
        }
        else
        {
            auto& s = presetStrip (user, presetRecord (user, cleanId));
            strip = &s;
            renaming = [&s] { return s.isRenaming(); };
            renameTimer = presetstrip::renameTimerId;
        }

        slowPresses (*strip, c.dt);
        // Checked before any pumping: the second press only starts a timer, and the editor opens
        // when that timer fires. The cast goes sideways from the panel base to the timer base of
        // the same object.
        EXPECT_EQ (dynamic_cast<juce::MultiTimer*> (strip)->isTimerRunning (renameTimer), c.renames);
        if (c.renames)
            EXPECT_TRUE (qvtest::pumpUntil (renaming, 1500));
        else
            qvtest::pump (50);
        // A strip asks for other editors to be closed at the moment it opens its own, so the
        // message has to appear in exactly the cases that rename.
        EXPECT_EQ (renaming(), c.renames);
        EXPECT_EQ (count ("cancel all editors") > 0, c.renames);
        dropStrips();
    }
}

TEST_F (StripsTest, PresetRenameByReturnStoresTheNameAndEscapeDoesNot)
{
    const auto user = bankRecord (userId);
    auto& strip = presetStrip (user, presetRecord (user, cleanId));
    ASSERT_NE (strip.getNameLabel(), nullptr);
    EXPECT_EQ (shownText (strip.getNameLabel()), "Clean");
    EXPECT_NEAR (strip.getNameLabel()->getAlpha(), 1.0f, 0.01f);

    // The editor takes the place of the label, which is hidden while it is open. The old name is
    // filled in and fully selected, so that typing replaces it.
    strip.startRename();
    ASSERT_TRUE (strip.isRenaming());
    EXPECT_EQ (count ("cancel all editors"), 1);
    EXPECT_FALSE (strip.getNameLabel()->isVisible());
    EXPECT_EQ (strip.getNameEditor()->getText(), "Clean");
    EXPECT_EQ (strip.getNameEditor()->getHighlightedText(), "Clean");
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return strip.getNameEditor()->hasKeyboardFocus (true); }, 1000));

    strip.getNameEditor()->setText ("Crunch");
    press (strip.getNameEditor(), juce::KeyPress::returnKey);
    EXPECT_FALSE (strip.isRenaming());
    EXPECT_TRUE (strip.getNameLabel()->isVisible());
    EXPECT_EQ (shownText (strip.getNameLabel()), "Crunch");
    EXPECT_EQ (count ("show preset name"), 1);
    // A second store made over the same folder reads the name from disk. Asking the strip's own
    // store would not show that the change had been written.
    EXPECT_EQ (fx.makeStore()->getPresetName (userId, cleanId), "Crunch");

    renameAndPress (strip, "Nope", juce::KeyPress::escapeKey);
    EXPECT_FALSE (strip.isRenaming());
    EXPECT_EQ (shownText (strip.getNameLabel()), "Crunch");
    // The count stays at 1 from the first rename, so Escape neither stores the name nor announces
    // it.
    EXPECT_EQ (count ("show preset name"), 1);
    EXPECT_EQ (fx.makeStore()->getPresetName (userId, cleanId), "Crunch");

    // A press elsewhere on the strip commits, as "cancel all editors" does.
    typeNewName (strip, "Pressed");
    // (The editor covers the strip from the name on.)
    qvtest::click (strip, { 20.0f, 15.0f });
    // The click lands at x = 20, left of the name, where the editor does not cover the strip.
    EXPECT_FALSE (strip.isRenaming());
    EXPECT_EQ (fx.makeStore()->getPresetName (userId, cleanId), "Pressed");

    typeNewName (strip, "Committed");
    strip.commitAndCloseEditor();
    EXPECT_FALSE (strip.isRenaming());
    EXPECT_EQ (fx.makeStore()->getPresetName (userId, cleanId), "Committed");
}

TEST_F (StripsTest, UnnamedPresetIsDimmedAndStaysDimmedWhenRenamedToNothing)
{
    const auto user = bankRecord (userId);
    auto& strip = presetStrip (user, presetRecord (user, unnamedId));
    ASSERT_NE (strip.getNameLabel(), nullptr);
    // The placeholder exists only on the label. The stored name remains empty, as the last check
    // of this test shows.
    EXPECT_EQ (shownText (strip.getNameLabel()), "Unnamed preset");
    EXPECT_NEAR (strip.getNameLabel()->getAlpha(), 0.75f, 0.01f);

    renameAndPress (strip, "Lead", juce::KeyPress::returnKey);
    EXPECT_NEAR (strip.getNameLabel()->getAlpha(), 1.0f, 0.01f);

    // Return on an empty text is a real rename to nothing, not a cancel: "Lead" is replaced by ""
    // on disk and the label is dimmed again.
    renameAndPress (strip, "", juce::KeyPress::returnKey);
    EXPECT_NEAR (strip.getNameLabel()->getAlpha(), 0.75f, 0.01f);
    EXPECT_EQ (fx.makeStore()->getPresetName (userId, unnamedId), "");
}

TEST_F (StripsTest, BankRenameByReturnStoresTheNameAndEscapeDoesNot)
{
    auto& strip = bankStrip (bankRecord (userId));
    EXPECT_EQ (strip.getShownName(), "User bank");
    ASSERT_NE (strip.getNameCatcher(), nullptr);
    // The catcher lies exactly over the label, so a press on the name reaches it. If the label is
    // moved, the catcher has to follow.
    EXPECT_EQ (strip.getNameCatcher()->getBounds(), strip.getNameLabel()->getBounds());

    strip.startRename();
    ASSERT_TRUE (strip.isRenaming());
    EXPECT_EQ (count ("cancel all editors"), 1);
    EXPECT_EQ (strip.getNameEditor()->getText(), "User bank");
    strip.getNameEditor()->setText ("Gigs");
    press (strip.getNameEditor(), juce::KeyPress::returnKey);
    EXPECT_FALSE (strip.isRenaming());
    EXPECT_EQ (shownText (strip.getNameLabel()), "Gigs");
    EXPECT_EQ (fx.makeStore()->getBankName (userId), "Gigs");

    renameAndPress (strip, "Other", juce::KeyPress::escapeKey);
    EXPECT_FALSE (strip.isRenaming());
    EXPECT_EQ (shownText (strip.getNameLabel()), "Gigs");
    EXPECT_EQ (fx.makeStore()->getBankName (userId), "Gigs");

    // "unfold" commits an open editor before the bank folds.
    typeNewName (strip, "Folded");
    // The same command that folds the bank also closes the editor and stores its text. A preset
    // strip behaves differently: there a command such as "load" drops the text.
    strip.say ("jControl", "unfold", 1);
    EXPECT_FALSE (strip.isRenaming());
    EXPECT_EQ (fx.makeStore()->getBankName (userId), "Folded");
    EXPECT_TRUE (said().contains ("refreshfoldupbank|" + userId + "|1|"));
}

//==============================================================================
// Drags

TEST_F (StripsTest, HeldPressStartsAPresetDragAndAnEarlyReleaseDoesNot)
{
    const auto user = bankRecord (userId);
    auto& strip = presetStrip (user, presetRecord (user, cleanId));

    qvtest::mouseDown (strip, { 60.0f, 15.0f });
    // The drag must not have begun after 300 ms of holding. The wait that follows allows up to
    // 1500 ms more, so the test does not depend on the exact hold time.
    qvtest::pump (300);
    EXPECT_EQ (count ("dnd_preset_begin"), 0);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return count ("dnd_preset_begin") > 0; }, 1500));
    const auto* begin = first ("dnd_preset_begin");
    EXPECT_EQ (begin->v1.toString(), cleanId);
    // The type is checked as well as the presence, since a number in either place would fail here.
    EXPECT_TRUE (begin->v2.isString() && begin->v3.isString());
    EXPECT_TRUE (strip.isDragging());

    qvtest::mouseDrag (strip, { 70.0f, 40.0f });
    qvtest::mouseDrag (strip, { 80.0f, 60.0f });
    // Two moves need not give two messages, so at least one is asked for.
    EXPECT_GE (count ("dnd_preset_drag"), 1);
    qvtest::mouseUp (strip, { 80.0f, 60.0f });
    const auto* execute = first ("dnd_preset_execute");
    ASSERT_NE (execute, nullptr);
    EXPECT_TRUE (execute->v1.isString() && execute->v2.isString() && execute->v3.isString());
    EXPECT_FALSE (strip.isDragging());

    // Cleared so that the counts below speak about the second press alone. That press is released
    // after 150 ms, and the 500 ms pump then gives a timer left running the chance to show itself.
    listener.messages.clear();
    qvtest::mouseDown (strip, { 60.0f, 15.0f });
    qvtest::pump (150);
    qvtest::mouseUp (strip, { 60.0f, 15.0f });
    qvtest::pump (500);
    EXPECT_EQ (count ("dnd_preset_begin"), 0);
    EXPECT_EQ (count ("dnd_preset_execute"), 0);
}

TEST_F (StripsTest, AnyCommandOrAButtonPressCancelsTheDragStart)
{
    const auto user = bankRecord (userId);
    // Unfolded, because the second half of the test needs the information toggle to be visible.
    auto& strip = presetStrip (user, presetRecord (user, cleanId), false, true);

    qvtest::mouseDown (strip, { 60.0f, 15.0f });
    qvtest::pump (100);
    // Even a command the strip does not know ends the pending drag. The press is then held for 600
    // ms more, long enough for a drag to have begun otherwise.
    strip.say ("jControl", "no such command");
    qvtest::pump (600);
    qvtest::mouseUp (strip, { 60.0f, 15.0f });
    EXPECT_EQ (count ("dnd_preset_begin"), 0);

    // The information toggle is visible on an unfolded strip.
    auto* toggle = strip.getUnfoldControl();
    ASSERT_NE (toggle, nullptr);
    ASSERT_TRUE (toggle->isVisible());
    // The press goes to the toggle, a child of the strip, and holding it must not count as holding
    // the strip.
    qvtest::mouseDown (*toggle, centreOf (*toggle));
    qvtest::pump (600);
    qvtest::mouseUp (*toggle, centreOf (*toggle));
    EXPECT_EQ (count ("dnd_preset_begin"), 0);
}

TEST_F (StripsTest, HeldPressStartsABankDrag)
{
    auto& strip = bankStrip (bankRecord (userId));
    qvtest::mouseDown (strip, { 200.0f, 15.0f });
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return count ("dnd_bank_begin") > 0; }, 1500));
    // It has to be the first message of all, so nothing may be said between the press and the
    // start of the drag. Unlike a preset's drag, the begin message has no second or third value.
    EXPECT_EQ (said()[0], "dnd_bank_begin|" + userId + "||");
    qvtest::mouseDrag (strip, { 200.0f, 60.0f });
    qvtest::mouseUp (strip, { 200.0f, 60.0f });
    EXPECT_GE (count ("dnd_bank_drag"), 1);
    EXPECT_EQ (said()[said().size() - 1], "dnd_bank_execute|||");
}

TEST_F (StripsTest, PackedLoadOnlyAndLibraryStripsNeitherRenameNorDrag)
{
    struct Case
    {
        const char* what;
        bool loadOnly;
        int source;   // 0 packed bank, 1 user bank, 2 sample library
    };
    // The load-only case uses the ordinary user bank, whose strip can be renamed and dragged, so
    // there the flag alone makes the difference. In the other two cases the bank's own record
    // does.
    const Case cases[] = { { "packed bank", false, 0 }, { "load-only", true, 1 }, { "sample library", false, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bankinfo bank;
        presetinfo preset;
        if (c.source == 0)
        {
            bank = bankRecord ("Drums.sa");
            preset = presetRecord (bank, packedId);
        }
        else if (c.source == 1)
        {
            bank = bankRecord (userId);
            preset = presetRecord (bank, cleanId);
        }
        else
        {
            bank = libraryRecord();
            preset = libraryExample();
        }
        auto& strip = presetStrip (bank, preset, c.loadOnly);

        qvtest::mouseDown (strip, { 60.0f, 15.0f });
        qvtest::pump (600);
        qvtest::mouseUp (strip, { 60.0f, 15.0f });
        // 1000 ms lies well inside the 600 to 2000 ms window, so an editable strip would open its
        // editor here.
        slowPresses (strip, 1000);
        qvtest::pump (800);
        EXPECT_EQ (count ("dnd_preset_begin"), 0);
        EXPECT_FALSE (strip.isDragging());
        EXPECT_FALSE (strip.isRenaming());
        dropStrips();
    }

    // A packed bank's strip: the slow press still runs its timer, but
    // nothing opens and nothing drags.
    auto& packed = bankStrip (bankRecord ("Drums.sa"));
    qvtest::mouseDown (packed, { 200.0f, 15.0f });
    qvtest::pump (600);
    qvtest::mouseUp (packed, { 200.0f, 15.0f });
    slowPresses (packed, 1000);
    // The timer is running although the bank cannot be renamed. The refusal comes when the timer
    // fires, which is why the pump has to come before the next check.
    EXPECT_TRUE (packed.isTimerRunning (bankstrip::renameTimerId));
    qvtest::pump (800);
    EXPECT_FALSE (packed.isRenaming());
    EXPECT_EQ (count ("dnd_bank_begin"), 0);
}

TEST_F (StripsTest, SearchResultsNeitherDragNorRenameNorOutline)
{
    // Both rows show the same bank at different heights, so the search flag is the only difference
    // between the two pictures.
    auto& normal = bankStrip (bankRecord (userId), false, false, false, 0);
    auto& search = bankStrip (bankRecord (userId), false, true, false, 40);

    qvtest::mouseMove (normal, { 200.0f, 15.0f });
    EXPECT_TRUE (normal.isHovered());
    // Has to be taken before the mouse moves on to the other strip, because the outline is drawn
    // only while the strip is hovered.
    const auto hoveredLook = qvtest::snapshot (normal);
    qvtest::mouseMove (search, { 200.0f, 15.0f });
    EXPECT_TRUE (search.isHovered());
    const auto searchLook = qvtest::snapshot (search);
    // The outline runs along the field's left edge.
    EXPECT_GT (qvtest::pixel (hoveredLook, 2, 15).getGreen(), 110);
    // The two limits, above 110 and below 60, leave a wide gap, so small changes of colour or
    // smoothing do not upset the comparison.
    EXPECT_LT (qvtest::pixel (searchLook, 2, 15).getGreen(), 60);

    qvtest::mouseDown (search, { 200.0f, 15.0f });
    qvtest::pump (600);
    qvtest::mouseUp (search, { 200.0f, 15.0f });
    slowPresses (search, 1000);
    // In search mode the slow press does not even start the timer, in contrast to a packed bank's
    // strip, where it runs and then opens nothing.
    EXPECT_FALSE (search.isTimerRunning (bankstrip::renameTimerId));
    qvtest::pump (700);
    EXPECT_EQ (count ("dnd_bank_begin"), 0);
    EXPECT_FALSE (search.isRenaming());
}

//==============================================================================
// Double-clicks and commands

TEST_F (StripsTest, DoubleClickLoadsAPresetAndComputesALibraryExample)
{
    const auto user = bankRecord (userId);
    auto& strip = presetStrip (user, presetRecord (user, cleanId));
    qvtest::doubleClick (strip, { 60.0f, 15.0f });
    // The whole list is compared, so the single clicks within the double-click must say nothing of
    // their own.
    EXPECT_EQ (said(), qvtest::list ({ "load preset|" + userId + "|" + cleanId + "|" }));
    dropStrips();

    const auto lib = libraryRecord();
    auto& example = presetStrip (lib, libraryExample());
    // Elsewhere, so that JUCE does not count the earlier clicks in.
    qvtest::doubleClick (example, { 150.0f, 15.0f });
    EXPECT_EQ (said(), qvtest::list ({ "quick compute|Strat.sa|Neck pick.ogg|" + lib.file.getFullPathName()
                                       + "/Neck pick.ogg" }));
}

TEST_F (StripsTest, PresetCommandsBecomeMessagesForTheRow)
{
    const auto user = bankRecord (userId);
    const auto ids = userId + "|" + cleanId;
    struct Case
    {
        juce::String message, command;
        juce::var value;
        juce::StringArray expected;
    };
    // Most commands get the bank and preset ids as their first two values. The compute and
    // audition commands add a "bank/preset" path as the third, the two settings pass their own
    // value first, and the bypass command is forwarded unchanged under "jControl". An empty list
    // means the strip stays silent, which also holds for a message that is not "jControl".
    const std::vector<Case> cases = {
        { "jControl", "load", 1, { "load preset|" + ids + "|" } },
        { "jControl", "load preset", 1, { "load preset|" + ids + "|" } },
        { "jControl", "compute", 1, { "compute|" + ids + "|" + userId + "/" + cleanId } },
        { "jControl", "quick compute", 1, { "quick compute|" + ids + "|" + userId + "/" + cleanId } },
        { "jControl", "audition_absolute_path", 1,
          { "audition_absolute_path|" + ids + "|" + userId + "/" + cleanId } },
        { "jControl", "audition_gain", 0.5, { "audition_gain|0.5||" } },
        { "jControl", "vexil_quality", 2, { "vexil_quality|2||" } },
        { "jControl", "unfold", 1, { "unfold preset|" + cleanId + "||", "refreshstrip async|||" } },
        { "jControl", "Vexil_BYPASS_PRESET", 1, { "jControl|Vexil_BYPASS_PRESET|1|" } },
        { "jControl", "file", 1, {} },
        { "jControl", "no such command", 1, {} },
        { "somethingElse", "load", 1, {} },
    };

    auto& strip = presetStrip (user, presetRecord (user, cleanId));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message + " " + c.command);
        // One strip serves all the cases, so the messages of the previous one have to go first.
        listener.messages.clear();
        strip.say (c.message, c.command, c.value);
        EXPECT_EQ (said(), c.expected);
    }

    // A command closes an open editor without storing it.
    typeNewName (strip, "Never stored");
    // "load" closes the editor and throws the typed text away, so the name on disk is still the
    // one written in SetUp.
    strip.say ("jControl", "load");
    EXPECT_FALSE (strip.isRenaming());
    EXPECT_EQ (fx.makeStore()->getPresetName (userId, cleanId), "Clean");

    // Questions of the controls go to the row; others are not answered.
    listener.answers["gain"] = 3;
    // The strip has no answer of its own: the 3 comes from the listener. A question under another
    // message name gives a void value.
    EXPECT_EQ ((int) strip.ask ("jControl", "gain"), 3);
    EXPECT_TRUE (strip.ask ("other", "gain").isVoid());
}

TEST_F (StripsTest, DoubleClickTogglesTheBanksUnfoldControl)
{
    auto& strip = bankStrip (bankRecord (userId));
    EXPECT_EQ (strip.getUnfoldValue(), 0);
    qvtest::doubleClick (strip, { 200.0f, 15.0f });
    EXPECT_EQ (strip.getUnfoldValue(), 1);
    // The pause and the different position keep the next two clicks from being counted as the
    // third and fourth of the same run.
    qvtest::pump (450);
    qvtest::doubleClick (strip, { 150.0f, 15.0f });
    EXPECT_EQ (strip.getUnfoldValue(), 0);
    // Exactly two messages, one per double-click, each carrying the new state: 1 for open, then 0
    // for closed.
    EXPECT_EQ (said(), qvtest::list ({ "refreshfoldupbank|" + userId + "|1|", "refreshfoldupbank|" + userId + "|0|" }));
}

TEST_F (StripsTest, BankNamesLoseTheirArchiveExtension)
{
    // Every lower-case ".sa" is removed, not just the last one: "a.sa.b.sa" loses both and becomes
    // "a.b". The match is case-sensitive, so "MY.SA" is kept and "x.SA.sa" gives "x.SA". "Salsa"
    // has no dot and stays whole, and an empty name gets the placeholder.
    const std::pair<const char*, const char*> cases[] = {
        { "Drums.sa", "Drums" }, { "MY.SA", "MY.SA" }, { "a.sa.b.sa", "a.b" }, { "", "Unnamed bank" },
        { "Salsa", "Salsa" },    { "x.SA.sa", "x.SA" },
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ (bankstrip::cleanBankName (name), shown) << name;

    auto& strip = bankStrip (bankRecord ("Drums.sa"));
    EXPECT_EQ (shownText (strip.getNameLabel()), "Drums");
}

//==============================================================================
// Buttons, dialogs and choosers

TEST_F (StripsTest, CreateNewBankMakesAnEmptyBankAndNamesIt)
{
    auto& strip = place<newbankstrip> (0, 420, &listener, &host, archive.get(), *store);
    EXPECT_EQ (strip.getHeight(), 35);
    // Two buttons of 206 px, a 4 px gap and 2 px margins fill the 420 px width: 2 + 206 + 4 + 206
    // + 2. The height is 35 less the two margins, which gives 31.
    EXPECT_EQ (strip.getCreateButton().getBounds(), juce::Rectangle<int> (2, 2, 206, 31));
    EXPECT_EQ (strip.getImportButton().getBounds(), juce::Rectangle<int> (212, 2, 206, 31));
    EXPECT_EQ (strip.getCreateButton().getButtonText(), "Create new bank");
    EXPECT_EQ (strip.getImportButton().getButtonText(), "Import bank");

    qvtest::click (strip.getCreateButton(), centreOf (strip.getCreateButton()));
    // Fatal, because the next line uses the message without a null check.
    ASSERT_EQ (count ("recreatebanks"), 1);
    const auto id = first ("recreatebanks")->v1.toString();
    EXPECT_EQ (id.length(), 32);
    EXPECT_EQ (fx.makeStore()->getBankName (id), "Empty bank");
    // The bank's id is also the name of its folder.
    EXPECT_TRUE (fx.presets().getChildFile (id).isDirectory());
}

// A bank that cannot be made (a full disk, a folder that cannot be written)
// is told with the reason, as a preset that cannot be saved is; it made no
// bank and said nothing.
TEST_F (StripsTest, ANewBankThatCannotBeMadeIsToldWithTheReason)
{
    auto& strip = place<newbankstrip> (0, 420, &listener, &host, archive.get(), *store);
    // The folder is blocked after the strip has been built, so that only the click meets the
    // failure.
    qvtest::UnwritableFolder guard (fx.presets());
    REQUIRE_UNWRITABLE (guard);
    qvtest::click (strip.getCreateButton(), centreOf (strip.getCreateButton()));
    EXPECT_EQ (count ("recreatebanks"), 1) << "the list still shows what is there";

    std::vector<mindlessMessageDialog*> notices;
    // A std::function, because the lambda has to call itself by name to walk down the component
    // tree. It collects notices that are on screen and passes over hidden ones.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
        if (auto* d = dynamic_cast<mindlessMessageDialog*> (&c); d != nullptr && d->isShowing())
            notices.push_back (d);
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (host);
    // Fatal, since the checks below use the first entry.
    ASSERT_EQ (notices.size(), 1u);
    // Only the beginning is compared, because the text goes on with the name of the folder that
    // was being made, which the test cannot know.
    EXPECT_TRUE (notices[0]->getMessage().startsWith ("The new bank could not be made. Could not make the folder "
                                                      + fx.presets().getFullPathName() + "/"))
        << notices[0]->getMessage();
    EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (host), qvtest::screenshotFile ("browser_new_bank_failed")));

    // A notice is deleted when it closes, never with the window it is shown
    // over: the test closes what it opened.
    juce::Component::SafePointer<mindlessMessageDialog> notice (notices[0]);
    // Closing need not delete the dialog at once. The safe pointer turns null when it is deleted,
    // and the pump waits for that.
    notice->closeWithDone();
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return notice == nullptr; }, 2000));
}

TEST_F (StripsTest, DeleteAsksFirstAndActsOnlyOnDelete)
{
    struct Case
    {
        bool bank;
        int button;   // 0 Delete, 1 Cancel
    };
    // Deleting the bank comes last because it really removes the folder that the other cases need.
    // Deleting the preset does not spoil the later ones: the strip only sends "delete preset", and
    // the listener here just records it.
    const Case cases[] = { { false, 0 }, { false, 1 }, { true, 1 }, { true, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.bank ? "bank, button " : "preset, button ") + juce::String (c.button));
        const auto user = bankRecord (userId);
        jControlPanel* strip = nullptr;
        std::function<mindlessQuestionDialog*()> confirmation;
        if (c.bank)
        {
            auto& s = bankStrip (user);
            strip = &s;
            // Asked again each time and not stored, because the dialog comes and goes while the
            // strip stays.
            confirmation = [&s] { return s.getConfirmation(); };
        }
        else
        {
            auto& s = presetStrip (user, presetRecord (user, cleanId));
            strip = &s;
            confirmation = [&s] { return s.getConfirmation(); };
        }

        // The description's delete button asks.
        auto* deleteButton = strip->findControl ("delete");
        ASSERT_NE (deleteButton, nullptr);
        qvtest::click (*deleteButton, centreOf (*deleteButton));
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return confirmation() != nullptr; }, 1500));
        auto* dialog = confirmation();
        EXPECT_EQ (dialog->getQuestion(),
                   c.bank ? "This will delete the entire bank with all its presets and there is no way to undo. "
                            "Are you sure you want to continue?"
                          : "This will delete the preset and there is no way to undo.\n"
                            "Are you sure you want to continue?");
        EXPECT_EQ (dialog->getTitleBar()->getTitle(), c.bank ? "Delete bank" : "Delete preset");
        ASSERT_EQ (dialog->getButtonBar()->getNumButtons(), 2);
        EXPECT_EQ (dialog->getButtonBar()->getButton (0)->getButtonText(), "Delete");
        EXPECT_EQ (dialog->getButtonBar()->getButton (1)->getButtonText(), "Cancel");
        // Opening the question must have no effect by itself; the first message may come only
        // after an answer.
        EXPECT_TRUE (listener.messages.empty());

        auto* pressed = dialog->getButtonBar()->getButton (c.button);
        qvtest::click (*pressed, centreOf (*pressed));
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return confirmation() == nullptr; }, 1500));
        qvtest::pump (30);

        juce::StringArray expected;
        // After Cancel the expected list stays empty, for a bank and for a preset alike.
        if (c.button == 0)
            expected = c.bank ? qvtest::list ({ "recreatebanks async|||" })
                              : qvtest::list ({ "delete preset|" + userId + "|" + cleanId + "|",
                                                "refreshstrip async|||" });
        EXPECT_EQ (said(), expected);
        // The folder is gone in one case only, a bank whose deletion was confirmed. For example
        // bank and Cancel gives ! (true && false), so the folder has to be there.
        EXPECT_EQ (fx.presets().getChildFile (userId).isDirectory(), ! (c.bank && c.button == 0));
        dropStrips();
    }
}

TEST_F (StripsTest, ConfirmationNeedsAParentAndDiesWithItsStrip)
{
    const auto user = bankRecord (userId);
    auto& orphan = place<presetstrip> (0, user, presetRecord (user, cleanId), 420, &listener, false, false, nullptr,
                                       archive.get(), *store, false, false);
    // With a null parent there is nothing to show the dialog over. The command then opens no
    // question, and it must not delete without asking.
    orphan.say ("jControl", "delete");
    EXPECT_EQ (orphan.getConfirmation(), nullptr);
    EXPECT_EQ (getOpenDialogCount(), 0);
    dropStrips();

    auto& strip = bankStrip (user);
    strip.say ("jControl", "delete");
    ASSERT_NE (strip.getConfirmation(), nullptr);
    EXPECT_EQ (getOpenDialogCount(), 1);
    // Destroys the strip while its question is still open. The dialog has to close with it, and
    // that must not be taken as an answer: no message is sent and the bank's folder remains.
    dropStrips();
    EXPECT_TRUE (qvtest::pumpUntil ([] { return getOpenDialogCount() == 0; }, 1000));
    EXPECT_TRUE (said().isEmpty());
    EXPECT_TRUE (fx.presets().getChildFile (userId).isDirectory());
}

TEST_F (StripsTest, InfoToggleShowsWhileHoveredOrUnfolded)
{
    const auto user = bankRecord (userId);
    auto& folded = presetStrip (user, presetRecord (user, cleanId), false, false, false, 0);
    auto& unfolded = presetStrip (user, presetRecord (user, unnamedId), false, true, false, 40);
    ASSERT_NE (folded.getUnfoldControl(), nullptr);
    EXPECT_FALSE (folded.getUnfoldControl()->isVisible());
    EXPECT_TRUE (unfolded.getUnfoldControl()->isVisible());
    // The toggle starts in the on position, matching the unfolded state given to the strip.
    EXPECT_EQ (unfolded.getMappedValue ("unfold").toString(), "1");

    qvtest::mouseMove (folded, { 150.0f, 15.0f });
    EXPECT_TRUE (folded.getUnfoldControl()->isVisible());
    qvtest::mouseMove (unfolded, { 150.0f, 15.0f });
    EXPECT_FALSE (folded.getUnfoldControl()->isVisible());
    EXPECT_TRUE (unfolded.getUnfoldControl()->isVisible());
    // At a height of 280 the mouse is below both rows, so neither is hovered. The unfolded strip
    // keeps its toggle anyway.
    qvtest::mouseMove (host, { 150.0f, 280.0f });
    EXPECT_TRUE (unfolded.getUnfoldControl()->isVisible());
    EXPECT_FALSE (unfolded.isHovered());
}

TEST_F (StripsTest, ExportProposesAPlainFileNameInTheDocumentsFolder)
{
    // Path separators, colons and control characters are removed, and dots and spaces at the ends
    // are trimmed. "../x/y:z" comes out as "xyz", while "..." has nothing left and takes the
    // fallback given as the second argument.
    const std::pair<const char*, const char*> names[] = {
        { "../x/y:z", "xyz" },  { "Clean", "Clean" },   { "...", "Preset" },      { "", "Preset" },
        { " .hidden ", "hidden" }, { "a\\b/c", "abc" }, { "tab\there", "tabhere" }, { "end. ", "end" },
    };
    for (const auto& [name, proposed] : names)
        EXPECT_EQ (qv::browser::legalExportName (name, "Preset"), proposed) << name;

    std::vector<qv::browser::ChooserRequest> requests;
    juce::String answer;
    // The hook stands in for the dialog: it notes what was asked and returns whatever answer holds
    // at that moment. Each step below therefore sets answer before it sends the command.
    qv::browser::setChooserHookForTests ([&] (const qv::browser::ChooserRequest& r) {
        requests.push_back (r);
        return answer;
    });
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto user = bankRecord (userId);
    auto& strip = presetStrip (user, presetRecord (user, trickyId));

    // The chosen name has no extension, and the strip adds it: "out" becomes "out.qvrpreset.sa" in
    // the message.
    answer = fx.shared().getChildFile ("out").getFullPathName();
    strip.say ("jControl", "export_preset");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Please select a folder");
    EXPECT_EQ (requests[0].extension, ".qvrpreset.sa");
    EXPECT_TRUE (requests[0].saveMode);
    EXPECT_EQ (requests[0].initialFile, documents.getChildFile ("xyz"));
    EXPECT_EQ (said(), qvtest::list ({ "export_preset|" + userId + "|" + trickyId + "|" + answer + ".qvrpreset.sa" }));

    // A cancelled chooser sends nothing.
    listener.messages.clear();
    // An empty path stands for a cancelled dialog. The request itself is still recorded, so it
    // counts in the number checked further down.
    answer = {};
    strip.say ("jControl", "export_preset");
    EXPECT_TRUE (said().isEmpty());

    // The bank's name is cleaned the same way, with a fallback of its own.
    store->renameBank (user, "My/Bank:1");
    // The record is read again because the one in user was taken before the rename and still has
    // the old name.
    auto& bank = bankStrip (bankRecord (userId), false, false, false, 40);
    listener.messages.clear();
    // This answer already ends in the extension, and it must not be added a second time.
    answer = fx.shared().getChildFile ("bank.qvrbank.sa").getFullPathName();
    bank.say ("jControl", "export_bank");
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[2].title, "Please select a bank file");
    EXPECT_EQ (requests[2].extension, ".qvrbank.sa");
    EXPECT_TRUE (requests[2].saveMode);
    EXPECT_EQ (requests[2].initialFile, documents.getChildFile ("MyBank1"));
    // The path is the second value here, while "export_preset" carries it as the third, after the
    // preset's id.
    EXPECT_EQ (said(), qvtest::list ({ "export_bank|" + userId + "|" + answer + "|" }));
    EXPECT_EQ (qv::browser::legalExportName ("//", "Bank"), "Bank");
}

TEST_F (StripsTest, ImportsAskForAnExistingFile)
{
    std::vector<qv::browser::ChooserRequest> requests;
    juce::String answer;
    qv::browser::setChooserHookForTests ([&] (const qv::browser::ChooserRequest& r) {
        requests.push_back (r);
        return answer;
    });
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The files have to exist, since a path that is not a file is refused. Their contents do not
    // matter, because the strip only passes the path on.
    const auto presetFile = qvtest::writeFileText (fx.shared().getChildFile ("in.qvrpreset.sa"), "x");
    const auto bankFile = qvtest::writeFileText (fx.shared().getChildFile ("in.qvrbank.sa"), "x");
    const auto user = bankRecord (userId);

    auto& newPreset = place<newpresetstrip> (0, user, 420, &listener, &host, archive.get(), *store);
    answer = presetFile.getFullPathName();
    qvtest::click (newPreset.getImportButton(), centreOf (newPreset.getImportButton()));
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Please select a preset file");
    EXPECT_EQ (requests[0].patterns, "*.qvr4preset.sa; *.qvrpreset.sa");
    EXPECT_FALSE (requests[0].saveMode);
    // An import starts in the folder itself, with no file name proposed, unlike an export.
    EXPECT_EQ (requests[0].initialFile, documents);
    EXPECT_EQ (said(), qvtest::list ({ "import_preset|" + userId + "|" + answer + "|" }));

    // A name that is not a file is told to the user and goes nowhere.
    listener.messages.clear();
    // This file is never written, which is what makes the answer invalid.
    answer = fx.shared().getChildFile ("missing.qvrpreset.sa").getFullPathName();
    newPreset.say ("jControl", "import_preset");
    EXPECT_TRUE (said().isEmpty());
    EXPECT_EQ (fx.alerts.texts().back(), FileBrowser::notAFileText);

    auto& newBank = place<newbankstrip> (40, 420, &listener, &host, archive.get(), *store);
    answer = bankFile.getFullPathName();
    qvtest::click (newBank.getImportButton(), centreOf (newBank.getImportButton()));
    // Three, because the refused import above opened a chooser as well.
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[2].title, "Please select a bank file");
    EXPECT_EQ (requests[2].patterns, "*.qvr4bank.sa; *.qvrbank.sa");
    EXPECT_FALSE (requests[2].saveMode);
    EXPECT_EQ (said(), qvtest::list ({ "import_bank|" + answer + "||" }));
}

TEST_F (StripsTest, SaveAsNewPresetAsksTheRowAndOpensTheNewPreset)
{
    const auto user = bankRecord (userId);
    // The strip makes no preset itself. It asks the row for one and uses the id it gets back, so
    // the made-up id here has to turn up in both messages below.
    listener.answers["new preset"] = "fresh-uuid";
    auto& strip = place<newpresetstrip> (0, user, 420, &listener, &host, archive.get(), *store);
    EXPECT_EQ (strip.getHeight(), 35);
    EXPECT_EQ (strip.getSaveButton().getButtonText(), "Save as new preset");
    EXPECT_EQ (strip.getImportButton().getButtonText(), "Import preset");
    qvtest::click (strip.getSaveButton(), centreOf (strip.getSaveButton()));
    // The question carries the bank's id, which tells the row where the new preset belongs.
    EXPECT_TRUE (listener.asked.contains ("new preset|" + userId));
    EXPECT_EQ (said(), qvtest::list ({ "unfold preset|fresh-uuid||", "refreshstrip|fresh-uuid||" }));

    // The first row holds no preset: a double-click on its margin loads nothing.
    listener.messages.clear();
    qvtest::doubleClick (strip, { 1.0f, 1.0f });
    EXPECT_TRUE (said().isEmpty());
}

//==============================================================================
// Looks

TEST_F (StripsTest, StripsPaintTheirFieldsAndCurrentMarks)
{
    // The rows are stacked without gaps, at 0, 35, 65, 100, 130, 160 and 190. The pixel checks
    // below add their offset within a row to these heights, so moving a row means changing them
    // too.
    host.setSize (440, 260);
    const auto user = bankRecord (userId);
    const auto drums = bankRecord ("Drums.sa");
    place<newbankstrip> (0, 420, &listener, &host, archive.get(), *store);
    auto& currentBank = bankStrip (user, false, false, true, 35);
    place<newpresetstrip> (65, user, 420, &listener, &host, archive.get(), *store);
    auto& currentPreset = presetStrip (user, presetRecord (user, cleanId), false, true, true, 100);
    auto& other = presetStrip (user, presetRecord (user, unnamedId), false, false, false, 130);
    auto& otherBank = bankStrip (drums, false, false, false, 160);
    auto& readOnly = place<newpresetstrip_read_only> (190, drums, 420, &listener, &host, archive.get(), *store);
    qvtest::pump (100);

    const auto shot = qvtest::snapshot (host);
    EXPECT_TRUE (qvtest::savePng (shot, qvtest::screenshotFile ("browser_strips")));

    // The current bank's dot: 7 px, its left edge 33 px in, one pixel below the middle.
    const auto dot = laf->findColour (juce::Label::textColourId);
    // The dot covers x from 33 to 40, so 36 is its middle column, and 16 is one below the middle
    // of a 30 px row. The tolerance of 12 allows for smoothed edges.
    EXPECT_TRUE (qvtest::near (qvtest::pixel (shot, 36, 35 + 16), dot, 12));
    EXPECT_FALSE (qvtest::near (qvtest::pixel (shot, 36, 160 + 16), dot, 12));
    // The same place on the bank that is not current shows the plain field colour, so no dot is
    // drawn there.
    EXPECT_EQ (qvtest::pixel (shot, 36, 160 + 16), juce::Colour (0xFF13131Cu));
    EXPECT_TRUE (otherBank.getShownName() == "Drums");

    // The current preset is black with a tick; another preset is grey.
    EXPECT_EQ (qvtest::pixel (shot, 15, 100 + 15), juce::Colour (0xFF000000u));
    // Both points are at x = 15, to the left of the tick and of the name, so they show the field's
    // own colour.
    EXPECT_EQ (qvtest::pixel (shot, 15, 130 + 15), juce::Colour (0xFF393B40u));
    // The tick's corner, (0.31 s, s) of its path with s = 10, lies 30 px in
    // and below the middle.
    EXPECT_GT (qvtest::brightness (shot, 33, 100 + 18), 0.25f);
    // The corner is at 30 + 0.31 * 10, about x = 33. The point at x = 25 lies left of the tick and
    // has to stay black, which shows that the brightness comes from the tick and not from the
    // field.
    EXPECT_LT (qvtest::brightness (shot, 25, 100 + 18), 0.05f);

    // The read-only notice is light text on the grey field.
    EXPECT_GT (qvtest::meanBrightness (shot, { 110, 195, 200, 20 }),
               qvtest::meanBrightness (shot, { 5, 195, 20, 20 }) + 0.02f);

    // Done after the picture was taken, so it cannot affect the checks above.
    currentBank.setCurrent (false);
    currentPreset.setCurrent (false);
    EXPECT_FALSE (currentBank.isCurrent());
    // These two rows are there for the picture and are checked by position, so their references
    // are not otherwise used.
    juce::ignoreUnused (other, readOnly);
}
} // namespace
} // namespace
} // namespace strips_tests
