// Drag and drop in the bank list, in a real window: presses, drags and
// releases go through the window's peer (one test drives the real X pointer
// with xdotool instead), and what the drops do is checked on disk.

#include "presets/browser/bankpanel.h"
#include "presets/browser/bankstrip.h"
#include "presets/browser/browserdragdrop.h"
#include "presets/browser/presetstrip.h"

#include "gui/editor/editorbackgrounds.h"
#include "tests/presets/browser/browsertestsupport.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <memory>

namespace dragdrop_tests
{
namespace
{

namespace
{
using qvtest::fixedUuid;
using qvtest::list;

// Every test starts from three banks in the order Alpha, Beta, Gamma, with three, two and no
// presets. A simulated drag has two inputs that must agree: mouse events sent to the window, and
// the pointer field, which supplies the screen position and the Ctrl key.
class DragDropTest : public qvtest::BankListGuiTest
{
protected:
    void SetUp() override
    {
        BrowserGuiTest::SetUp();
        // A fatal assertion returns only from the function it stands in, so this SetUp has to
        // check for itself that the base succeeded before it uses the test bed.
        if (HasFatalFailure())
            return;
        // The banks and their order are written before the list is made, so that the list is built
        // from them.
        bed->userBank (bankA, "Alpha", { a1, a2, a3 });
        bed->userBank (bankB, "Beta", { b1, b2 });
        bed->userBank (bankC, "Gamma", {});
        bed->bankOrder ({ bankA, bankB, bankC });

        showListHost (540, 760);
        makeList();

        // The function reads the field at each call, so changing the field is enough to move the
        // pointer. It holds this, which is why TearDown takes it out while the fixture still
        // exists.
        qv::browser::setPointerSourceForTests ([this] { return pointer; });
    }

    void TearDown() override
    {
        qv::browser::setPointerSourceForTests ({});
        // The drop state is one object shared by all tests, so a label or valid target left by an
        // unfinished drag would otherwise still be there in the next one.
        auto& state = browserDropState::get();
        state.deleteLabel();
        state.dropValid = false;
        BankListGuiTest::TearDown();
    }

    void makeList()
    {
        showList (nullptr, 600);
        // Gamma stays folded, as it has no presets to show and unfold() waits for preset strips.
        unfold (bankA);
        unfold (bankB);
    }
    bankstrip& bankStripOf (const juce::String& bankId) { return *row (bankId).getBankStrip(); }
    presetstrip& presetStripOf (const juce::String& bankId, const juce::String& uuid)
    {
        auto* s = row (bankId).findPresetStrip (uuid);
        EXPECT_NE (s, nullptr) << uuid;
        return *s;
    }

    // A double-click on the bank's name, as a player folds and unfolds.
    void unfold (const juce::String& bankId)
    {
        auto& strip = bankStripOf (bankId);
        // The double-click toggles, so on a bank already open it would fold it and the wait below
        // would run out.
        ASSERT_FALSE (strip.isUnfolded());
        qvtest::doubleClick (strip, { 200.0f, 15.0f });
        // The row is looked up afresh on each poll, so no reference is held while messages are
        // being handled.
        qvtest::pumpUntil ([&] { return row (bankId).getPresetStrips().size() > 0; }, 2000);
        qvtest::pump (30);
    }

    void pointAt (juce::Component& c, juce::Point<float> p, bool ctrl)
    {
        // Screen coordinates in whole pixels, as a real pointer reports them. Calling this before
        // the matching mouse event keeps the two inputs in step.
        pointer.screenPosition = c.localPointToGlobal (p).roundToInt();
        pointer.ctrlDown = ctrl;
    }

    // Presses on the component and holds until its strip reports a drag.
    void pressAndHold (juce::Component& c, juce::Point<float> p, std::function<bool()> dragging)
    {
        pointAt (c, p, false);
        qvtest::mouseDown (c, p);
        // Holding still starts the drag, not movement, so this polls for up to two seconds. The
        // assertion ends only this helper; the calling test goes on.
        ASSERT_TRUE (qvtest::pumpUntil (dragging, 2000)) << "the held press started no drag";
    }

    void dragOver (juce::Component& c, juce::Point<float> p, bool ctrl = false)
    {
        pointAt (c, p, ctrl);
        // Ctrl goes into the event's modifiers as well as into the pointer field, so both sources
        // give the same answer to copy or move.
        auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                        | (ctrl ? juce::ModifierKeys::ctrlModifier : 0));
        qvtest::mouseDrag (c, p, mods);
    }

    void release (juce::Component& c, juce::Point<float> p)
    {
        // The pointer field is left alone, so the drop sees the position and Ctrl state of the
        // last dragOver.
        qvtest::mouseUp (c, p);
        qvtest::pump (60); // the asynchronous refreshes
    }

    // A preset's strip held until it drags, then dragged over the target
    // point (not released).
    void dragPreset (const juce::String& bankId, const juce::String& uuid, juce::Component& target,
                     juce::Point<float> at, bool ctrl)
    {
        auto& strip = presetStripOf (bankId, uuid);
        // Messages are handled during the wait, so the strip is watched through a SafePointer;
        // should it go, the poll gives false instead of touching a deleted strip.
        juce::Component::SafePointer<presetstrip> s (&strip);
        pressAndHold (strip, { 200.0f, 15.0f }, [s] { return s != nullptr && s->isDragging(); });
        // A first small step of 10 pixels right and 3 down stays within the source strip; the jump
        // to the target comes after it, as in a real drag.
        dragOver (strip, { 210.0f, 18.0f }, ctrl);
        dragOver (target, at, ctrl);
    }

    juce::String label() const { return browserDropState::get().getLabelText(); }

    qv::browser::PointerState pointer;
};

juce::File presetsFolder (qvtest::BrowserTestBed& bed) { return bed.files.presets(); }

//==============================================================================
TEST_F (DragDropTest, OwnRowAndOwnBankStripAreNoTargets)
{
    auto& strip = presetStripOf (bankA, a2);
    juce::Component::SafePointer<presetstrip> s (&strip);
    pressAndHold (strip, { 200.0f, 15.0f }, [s] { return s->isDragging(); });
    EXPECT_EQ (row (bankA).getDragSourceId(), a2);
    EXPECT_EQ (row (bankA).getDragSourceRect(), strip.getBounds());

    dragOver (strip, { 220.0f, 15.0f });
    EXPECT_EQ (row (bankA).getDragMoved(), 1);
    EXPECT_FALSE (browserDropState::get().dropValid) << "its own row";
    EXPECT_TRUE (label().isEmpty());

    dragOver (bankStripOf (bankA), { 200.0f, 15.0f });
    // Highlight and validity are separate: the row notices the pointer on its bank strip, yet the
    // drop state stays invalid because the preset already lives in that bank.
    EXPECT_TRUE (row (bankA).isDropHighlighted());
    EXPECT_TRUE (row (bankA).isDropOnBankStrip());
    EXPECT_FALSE (browserDropState::get().dropValid) << "its own bank strip";
    EXPECT_TRUE (label().isEmpty());

    // The lines of the sort file are kept for comparison, so both the reported order and the file
    // on disk are shown to be untouched by the release.
    const auto sortBefore = bed->sortLines (bed->files.presets().getChildFile (bankA + "/Q5_sort.txt"));
    release (bankStripOf (bankA), { 200.0f, 15.0f });
    EXPECT_EQ (bed->presetOrder (bankA), list ({ a1, a2, a3 }));
    EXPECT_EQ (bed->sortLines (bed->files.presets().getChildFile (bankA + "/Q5_sort.txt")), sortBefore);
    EXPECT_TRUE (row (bankA).getDragSourceId().isEmpty()) << "the drag state is cleared after the drop";
}

TEST_F (DragDropTest, CtrlCopiesOntoAnotherBankStripAtItsEnd)
{
    auto& target = bankStripOf (bankB);
    dragPreset (bankA, a2, target, { 150.0f, 12.0f }, true);
    EXPECT_EQ (label(), "Copy preset here");
    const auto* bubble = browserDropState::get().dropLabel.getComponent();
    ASSERT_NE (bubble, nullptr);
    EXPECT_EQ (bubble->getParentComponent(), &host) << "the label lives on the top-level component";
    // For a preset drag the label aims at the right edge of the host, at the mouse's height. A
    // bank drag puts it beside the mouse instead.
    EXPECT_EQ (bubble->getTarget().getX(), host.getWidth());
    EXPECT_EQ (bubble->getTarget().getY(), host.getLocalPoint (&target, juce::Point<int> (150, 12)).y);
    EXPECT_TRUE (row (bankB).isDropCopy());

    // The target strip glows in the margin around it; the source is framed.
    const auto rowImage = qvtest::snapshot (row (bankB));
    // x = 1 is in the margin left of the strip. At half the strip's height it must be bright, and
    // 10 pixels below the strip dark, so the glow does not cover the whole row.
    EXPECT_GT (qvtest::brightness (rowImage, 1, target.getHeight() / 2), 0.6f);
    EXPECT_LT (qvtest::brightness (rowImage, 1, target.getBottom() + 10), 0.3f) << "only the target";
    qvtest::pump (600); // the label fades in
    qvtest::savePng (qvtest::snapshot (host), qvtest::screenshotFile ("browser_drag_copy"));
    release (target, { 150.0f, 12.0f });
    EXPECT_TRUE (label().isEmpty());

    EXPECT_EQ (bed->presetOrder (bankA), list ({ a1, a2, a3 })) << "a copy leaves the source";
    const auto order = bed->presetOrder (bankB);
    // Asserted because the next lines index up to 2. The old presets keep their places and the
    // copy comes last.
    ASSERT_EQ (order.size(), 3);
    EXPECT_EQ (order[0], b1);
    EXPECT_EQ (order[1], b2);
    const auto copy = order[2];
    EXPECT_FALSE (list ({ a1, a2, a3, b1, b2 }).contains (copy)) << "a fresh UUID in the target";
    EXPECT_TRUE (presetsFolder (*bed).getChildFile (bankB + "/" + copy + "/preset.dat").existsAsFile());
    // The test bed's preset names end in the last two characters of the UUID they were made with.
    // The copy has a new UUID but must carry the source's name, hence a2 here.
    EXPECT_EQ (store().getPresetName (bankB, copy), "Preset " + a2.getLastCharacters (2));
    EXPECT_EQ (qvtest::BrowserTestBed::sortLines (presetsFolder (*bed).getChildFile (bankB + "/Q5_sort.txt")), order);

    // The list shows the new state, every row's drag state cleared.
    EXPECT_NE (row (bankB).findPresetStrip (copy), nullptr);
    for (auto* r : theList->getPanels())
        EXPECT_TRUE (r->getDragSourceId().isEmpty() && ! r->isDropHighlighted());
}

TEST_F (DragDropTest, WithoutCtrlMovesBeforeAPresetOfAnotherBank)
{
    auto& target = presetStripOf (bankB, b2);
    dragPreset (bankA, a2, target, { 150.0f, 8.0f }, false);
    EXPECT_EQ (label(), "Move preset here");
    EXPECT_EQ (row (bankB).getDropTargetPreset(), b2);
    // The marker is the top third of the target row, cut to whole pixels, which shows that the
    // drop goes before this preset.
    EXPECT_EQ (row (bankB).getDropTargetRect(), target.getBounds().withHeight ((int) (0.33 * target.getHeight())));
    const auto* bubble = browserDropState::get().dropLabel.getComponent();
    ASSERT_NE (bubble, nullptr);
    // Over a preset row the label sits 20 pixels above the mouse; over a bank strip it is level
    // with it.
    EXPECT_EQ (bubble->getTarget().getY(), host.getLocalPoint (&target, juce::Point<int> (150, 8)).y - 20);

    release (target, { 150.0f, 8.0f });
    EXPECT_EQ (bed->presetOrder (bankA), list ({ a1, a3 }));
    EXPECT_FALSE (presetsFolder (*bed).getChildFile (bankA + "/" + a2).exists()) << "the preset left its bank";
    const auto order = bed->presetOrder (bankB);
    ASSERT_EQ (order.size(), 3);
    // Expected is b1, the moved preset, b2. A move to another bank gives a fresh UUID, so the
    // middle entry is recognised by its name and must not be a2.
    EXPECT_EQ (order[0], b1);
    EXPECT_EQ (order[2], b2);
    EXPECT_NE (order[1], a2);
    EXPECT_EQ (store().getPresetName (bankB, order[1]), "Preset " + a2.getLastCharacters (2));
}

TEST_F (DragDropTest, DropOnARowOfTheSameBankReordersBeforeIt)
{
    const auto bankFolder = presetsFolder (*bed).getChildFile (bankA);
    auto& target = presetStripOf (bankA, a1);
    dragPreset (bankA, a3, target, { 150.0f, 5.0f }, false);
    EXPECT_EQ (label(), "Move preset here");
    release (target, { 150.0f, 5.0f });

    // Taking a3 out of a1, a2, a3 and putting it before a1 gives a3, a1, a2. Unlike a move between
    // banks, the preset keeps its UUID, so the identifiers can be compared directly.
    EXPECT_EQ (qvtest::BrowserTestBed::sortLines (bankFolder.getChildFile ("Q5_sort.txt")), list ({ a3, a1, a2 }));
    EXPECT_EQ (bed->presetOrder (bankA), list ({ a3, a1, a2 }));
    for (const auto& id : { a1, a2, a3 })
        EXPECT_TRUE (bankFolder.getChildFile (id + "/meta.vt").existsAsFile()) << "folders and UUIDs stay";
    // The rows show the new order (after the first, new-preset row).
    const auto& strips = row (bankA).getPresetStrips();
    // Three presets and the leading new-preset row make four strips, so the first preset is at
    // index 1.
    ASSERT_EQ (strips.size(), 4u);
    EXPECT_EQ (strips[1]->getPreset().uuid, a3);
}

TEST_F (DragDropTest, BankDragFindsOnlyBankStripsAndReordersTheBankList)
{
    auto& source = bankStripOf (bankB);
    juce::Component::SafePointer<bankstrip> s (&source);
    pressAndHold (source, { 200.0f, 15.0f }, [s] { return s->isDragging(); });
    EXPECT_EQ (row (bankB).getDragSourceRect(), source.getBounds());
    EXPECT_FALSE (row (bankB).isDragPreset());

    // The same kind of row is a valid target for a preset of another bank; for a bank it must give
    // neither a target nor a label.
    dragOver (presetStripOf (bankA, a2), { 150.0f, 10.0f });
    EXPECT_FALSE (browserDropState::get().dropValid) << "preset rows are no target for a bank";
    EXPECT_TRUE (label().isEmpty());

    auto& target = bankStripOf (bankA);
    dragOver (target, { 120.0f, 10.0f });
    EXPECT_EQ (label(), "Move bank here");
    const auto* bubble = browserDropState::get().dropLabel.getComponent();
    ASSERT_NE (bubble, nullptr);
    const auto mouse = host.getLocalPoint (&target, juce::Point<int> (120, 10));
    EXPECT_EQ (bubble->getTarget().getX(), mouse.x + 20) << "20 pixels right of the mouse";
    EXPECT_EQ (bubble->getTarget().getY(), mouse.y);
    EXPECT_TRUE (browserDropState::get().dropOnBank);

    release (target, { 120.0f, 10.0f });
    qvtest::pump (60);
    // Beta dropped on Alpha goes before it, so Alpha, Beta, Gamma becomes Beta, Alpha, Gamma, both
    // in the file and in what the store lists.
    EXPECT_EQ (bed->sortLines (presetsFolder (*bed).getChildFile ("Q5_sort.txt")), list ({ bankB, bankA, bankC }));
    EXPECT_EQ (bed->banksListed(), list ({ bankB, bankA, bankC }));
    // The list was rebuilt in the new order, after the new-bank row.
    ASSERT_EQ (theList->getPanels().size(), 4u);
    // Index 0 is the new-bank row, so the first real bank is at 1 and the panels number three plus
    // one.
    EXPECT_EQ (theList->getPanels()[1]->getBankId(), bankB);
}

TEST_F (DragDropTest, AReleaseWithoutTargetChangesNothing)
{
    // Counts all files and folders below the presets folder, so a preset created or removed
    // anywhere would show even if the order lists looked right.
    const auto before = bed->files.presets().findChildFiles (juce::File::findFilesAndDirectories, true).size();
    // Over a target, then off it again (the new-bank row is none).
    auto* newBankRow = theList->getPanels().front();
    ASSERT_TRUE (newBankRow->isNewBankRow());
    dragPreset (bankA, a1, bankStripOf (bankB), { 100.0f, 10.0f }, false);
    // Proves that a valid target was reached first; otherwise the empty label further down would
    // say nothing about leaving it.
    EXPECT_EQ (label(), "Move preset here");
    dragOver (*newBankRow, { 100.0f, 10.0f });
    EXPECT_TRUE (label().isEmpty()) << "the label goes with the target";
    release (*newBankRow, { 100.0f, 10.0f });

    EXPECT_EQ (bed->presetOrder (bankA), list ({ a1, a2, a3 }));
    EXPECT_EQ (bed->presetOrder (bankB), list ({ b1, b2 }));
    EXPECT_EQ (bed->files.presets().findChildFiles (juce::File::findFilesAndDirectories, true).size(), before);
}

TEST_F (DragDropTest, ALongPressReleasedWithoutMovingDropsNothing)
{
    // What an earlier drag left behind: a valid target in bank B.
    auto& state = browserDropState::get();
    // These values describe a complete drop. If they survived the start of the new drag, the
    // release would copy a1 to the end of Beta.
    state.dropValid = true;
    state.dropOnBank = true;
    state.targetBank = bankB;
    state.targetPreset = "last";
    state.copy = true;

    auto& strip = presetStripOf (bankA, a1);
    juce::Component::SafePointer<presetstrip> s (&strip);
    pressAndHold (strip, { 200.0f, 15.0f }, [s] { return s->isDragging(); });
    EXPECT_FALSE (state.dropValid) << "a drag begins with no target";
    // No dragOver comes in between, so no target is worked out during this drag; what counts is
    // that beginning it cleared the old one.
    release (strip, { 200.0f, 15.0f });

    EXPECT_EQ (bed->presetOrder (bankA), list ({ a1, a2, a3 }));
    EXPECT_EQ (bed->presetOrder (bankB), list ({ b1, b2 }));
}

// The program's own pointer source: the real X pointer and keyboard, moved
// by xdotool as a hand would.
TEST_F (DragDropTest, TheRealPointerDrivesADragThroughTheWindow)
{
    if (juce::File ("/usr/bin/xdotool").existsAsFile() == false)
        GTEST_SKIP() << "xdotool is not installed";
    // An empty function brings back the real pointer source that SetUp had replaced. The pointer
    // field has no effect from here on.
    qv::browser::setPointerSourceForTests ({});

    const auto xdo = [] (const juce::String& args) {
        // The arguments are split at spaces, so each must be a single word. The assertion leaves
        // only this lambda, and the pump lets the window handle the input just sent.
        const auto run = qvtest::runProgram (juce::File ("/usr/bin/xdotool"), juce::StringArray::fromTokens (args, false), 5000);
        ASSERT_EQ (run.code, 0) << run.printed;
        qvtest::pump (30);
    };
    const auto screen = [] (juce::Component& c, int x, int y) {
        const auto p = c.localPointToGlobal (juce::Point<int> (x, y));
        return juce::String (p.x) + " " + juce::String (p.y);
    };

    auto& strip = presetStripOf (bankA, a3);
    juce::Component::SafePointer<presetstrip> s (&strip);
    xdo ("mousemove " + screen (strip, 200, 15));
    // Checks that the program and xdotool agree on screen coordinates before the drag depends on
    // them.
    EXPECT_EQ (qv::browser::currentPointer().screenPosition, strip.localPointToGlobal (juce::Point<int> (200, 15)));

    // Ctrl goes down before the mouse button and comes up after it, so it is held at the moment of
    // the drop and the result is a copy.
    xdo ("keydown ctrl");
    xdo ("mousedown 1");
    // Stored, not asserted: a return here would leave the real mouse button and the Ctrl key
    // pressed for whatever runs next. The checks wait until both are up.
    const bool dragging = qvtest::pumpUntil ([s] { return s != nullptr && s->isDragging(); }, 2000);
    auto& target = bankStripOf (bankC);
    xdo ("mousemove " + screen (strip, 210, 20));
    xdo ("mousemove " + screen (target, 150, 12));
    qvtest::pumpUntil ([this] { return label().isNotEmpty(); }, 1000);
    // Read while the button is still held, because the label is gone after the drop.
    const auto shown = label();
    xdo ("mouseup 1");
    xdo ("keyup ctrl");
    qvtest::pump (60);
    // The pointer waits in the far corner again, where no test's window is.
    xdo ("mousemove 1919 1199");

    EXPECT_TRUE (dragging);
    EXPECT_EQ (shown, "Copy preset here");
    EXPECT_EQ (bed->presetOrder (bankA), list ({ a1, a2, a3 }));
    // Gamma was empty and still folded, so this also covers a drop on a bank without presets. The
    // size is asserted first because the next line takes element 0.
    ASSERT_EQ (bed->presetOrder (bankC).size(), 1);
    EXPECT_EQ (store().getPresetName (bankC, bed->presetOrder (bankC)[0]), "Preset " + a3.getLastCharacters (2));
}
} // namespace
} // namespace
} // namespace dragdrop_tests
