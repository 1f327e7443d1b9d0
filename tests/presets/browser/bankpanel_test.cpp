// The bank list and its rows in a real window over a store of a temporary
// shared folder: what the list shows (search, folding, load-only), how it
// grows, the rows it rebuilds, and where the browser's messages end up.

#include "presets/browser/bankpanel.h"
#include "presets/browser/bankstrip.h"
#include "presets/browser/browserwidgets.h"
#include "presets/browser/presetinfopanel.h"
#include "presets/browser/presetstrip.h"

#include "gui/editor/editorbackgrounds.h"
#include "tests/presets/browser/browsertestsupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace bankpanel_tests
{
namespace
{

namespace
{
using qvtest::fixedUuid;
using qvtest::list;

// Fixture with three banks in a fixed order. The names and descriptions are chosen for the search
// test: "clean" is in the name of a1, in the description of a3 alone, and in lower case in the
// name of b2. Changing a text here changes what the searches find.
class BankPanelTest : public qvtest::BankListGuiTest
{
protected:
    void SetUp() override
    {
        BrowserGuiTest::SetUp();
        // A failed ASSERT leaves just the function it stands in, so the base's SetUp can return
        // without having made bed. Going on would dereference it.
        if (HasFatalFailure())
            return;
        bed->userBank (bankA, "Alpha", { a1, a2, a3 }, { "Clean Tone", "Crunch", "Lead" },
                       { "warm and round", "", "bright CLEAN sustain" });
        bed->userBank (bankB, "Beta", { b1, b2 }, { "Bass", "clean jazz" });
        bed->userBank (bankC, "Gamma", { c1 }, { "Pad" });
        // The tests address rows by index, so the order is set explicitly: Alpha is row 1 behind
        // the new-bank row, Gamma row 3.
        bed->bankOrder ({ bankA, bankB, bankC });
        showListHost (540, 400);
    }

    void TearDown() override
    {
        // The export test installs a hook that refers to local variables of its body. It is
        // cleared here because TearDown also runs after a failed assertion, and a later test must
        // not call into variables that are gone.
        qv::browser::setChooserHookForTests ({});
        BankListGuiTest::TearDown();
    }

    // Without a listener the list can be edited and starts with the new-bank row; with one it is
    // load-only. The pump lets messages posted while building arrive before a test looks at the
    // rows. A second call within a test replaces the list, so references to earlier rows must not
    // be kept across it.
    bankbackgroundpanel& makeList (genericlistener* up = nullptr, int minHeight = 300)
    {
        showList (up, minHeight);
        qvtest::pump (20);
        return *theList;
    }

    // The preset UUIDs a row shows, without the bank's first row.
    juce::StringArray shownPresets (const juce::String& bankId)
    {
        // The first row, which offers a new preset, carries a preset with an empty UUID and is
        // left out by that. The remaining UUIDs keep the order on screen.
        juce::StringArray ids;
        for (auto* s : row (bankId).getPresetStrips())
            if (s->getPreset().uuid.isNotEmpty())
                ids.add (s->getPreset().uuid);
        return ids;
    }

    bool hasFirstRow (const juce::String& bankId)
    {
        // Either variant of the first row counts, the one that can save and the read-only one, so
        // a false result means that the bank shows neither.
        for (auto* s : row (bankId).getPresetStrips())
            if (dynamic_cast<newpresetstrip*> (s) != nullptr || dynamic_cast<newpresetstrip_read_only*> (s) != nullptr)
                return true;
        return false;
    }

    // Each at another place, so that two double-clicks in a row never count
    // as one triple click.
    void doubleClickBank (const juce::String& bankId)
    {
        // Gives x = 120, 180, 240 and then 120 again. The double-click toggles the fold, so
        // calling this twice for a bank closes it again.
        const float x = 120.0f + 60.0f * (float) (clicks++ % 3);
        qvtest::doubleClick (*row (bankId).getBankStrip(), { x, 15.0f });
        qvtest::pump (40);
    }

    // The rows are stacked without gaps from (5, 5) on.
    void expectStacked()
    {
        // Works for rows without height too: a bank that a search has emptied adds 0, and the next
        // row is expected at the same y.
        int y = 5;
        for (auto* r : theList->getPanels())
        {
            EXPECT_EQ (r->getY(), y) << r->getBankId();
            EXPECT_EQ (r->getX(), 5);
            y += r->getHeight();
        }
    }

    const juce::String c1 = fixedUuid (31);
    int clicks = 0;
};

//==============================================================================
TEST_F (BankPanelTest, EmptySearchListsTheNewBankRowAndEveryBankFolded)
{
    makeList();
    const auto& rows = theList->getPanels();
    // The new-bank row and the three banks.
    ASSERT_EQ (rows.size(), 4u);
    EXPECT_TRUE (rows[0]->isNewBankRow());
    EXPECT_NE (dynamic_cast<newbankstrip*> (rows[0]->getBankStrip()), nullptr);
    EXPECT_EQ (rows[1]->getBankId(), bankA);
    EXPECT_EQ (rows[3]->getBankId(), bankC);
    // Starts at 1 to pass over the new-bank row. A folded bank has no preset strips at all, rather
    // than hidden ones, and is as high as its bank strip.
    for (size_t i = 1; i < rows.size(); ++i)
    {
        EXPECT_TRUE (rows[i]->getPresetStrips().empty());
        EXPECT_EQ (rows[i]->getHeight(), rows[i]->getBankStrip()->getHeight());
        // The list is 520 wide and leaves 5 pixels on either side.
        EXPECT_EQ (rows[i]->getWidth(), 510);
    }
    expectStacked();
}

// One list goes through all the searches in turn, so each case also checks that the filter before
// it left nothing behind. Banks without a match stay in the list as rows of height 0, which is why
// the number of rows is the same in every case.
TEST_F (BankPanelTest, SearchIgnoresNewRowsAndFoldingAndDropsBanksWithoutMatches)
{
    makeList();
    doubleClickBank (bankC); // unfolded, but a search shows matches only
    ASSERT_FALSE (row (bankC).getPresetStrips().empty());

    struct Case
    {
        juce::String text;
        juce::StringArray inA, inB, inC;
    };
    const std::vector<Case> cases {
        // Names and descriptions, ignoring case.
        { "clean", { a1, a3 }, { b2 }, {} },
        { "WARM", { a1 }, {}, {} },
        { "pad", {}, {}, { c1 } },
        { "nothing like it", {}, {}, {} },
    };
    for (const auto& c : cases)
    {
        theList->say ("searchfilter", c.text);
        qvtest::pump (20);
        SCOPED_TRACE (c.text.toStdString());
        ASSERT_EQ (theList->getPanels().size(), 3u) << "no new-bank row while searching";
        EXPECT_EQ (shownPresets (bankA), c.inA);
        EXPECT_EQ (shownPresets (bankB), c.inB);
        EXPECT_EQ (shownPresets (bankC), c.inC);
        for (const auto& id : { bankA, bankB, bankC })
        {
            EXPECT_FALSE (hasFirstRow (id)) << "no new-preset row while searching";
            if (shownPresets (id).isEmpty())
            {
                EXPECT_EQ (row (id).getHeight(), 0) << "a bank without matches takes no height";
            }
        }
        expectStacked();
    }

    // The empty text brings back the new-bank row, hence four rows again. Gamma was unfolded
    // before the first search and comes back folded.
    theList->say ("searchfilter", juce::String());
    ASSERT_EQ (theList->getPanels().size(), 4u);
    EXPECT_TRUE (theList->getPanels()[0]->isNewBankRow());
    EXPECT_TRUE (row (bankC).getPresetStrips().empty()) << "the fold state is lost with the rebuild";
}

// The information panel belongs to the bank's row and sits between the strips of a2 and a3.
// Folding the bank removes strips, panel and the note of which preset was open, so unfolding again
// must not bring the panel back.
TEST_F (BankPanelTest, FoldingTheBankOfTheOpenedPresetClosesItsInformation)
{
    makeList();
    doubleClickBank (bankA);
    ASSERT_TRUE (row (bankA).isUnfolded());
    EXPECT_TRUE (hasFirstRow (bankA));
    EXPECT_EQ (shownPresets (bankA), list ({ a1, a2, a3 }));
    expectStacked();

    // The preset's information toggle.
    row (bankA).findPresetStrip (a2)->say ("jControl", "unfold", 1);
    qvtest::pump (40);
    EXPECT_EQ (row (bankA).getUnfoldedPreset(), a2);
    auto* info = row (bankA).getInfoPanel();
    // Ends the test here, since the lines below read through the pointer.
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->getPreset().uuid, a2);
    EXPECT_EQ (info->getY(), row (bankA).findPresetStrip (a2)->getBottom()) << "directly under its strip";
    // The strip after the opened preset has to move down by the panel's height; without that the
    // panel would cover a3.
    EXPECT_EQ (row (bankA).findPresetStrip (a3)->getY(), info->getBottom());
    EXPECT_TRUE (row (bankA).findPresetStrip (a2)->isUnfolded());
    expectStacked();
    qvtest::savePng (qvtest::snapshot (host), qvtest::screenshotFile ("browser_bankpanel_info"));

    doubleClickBank (bankA);
    EXPECT_FALSE (row (bankA).isUnfolded());
    EXPECT_TRUE (row (bankA).getPresetStrips().empty());
    EXPECT_EQ (row (bankA).getInfoPanel(), nullptr);
    EXPECT_TRUE (row (bankA).getUnfoldedPreset().isEmpty());

    // Strips found before the fold are gone by now, so everything is looked up anew through the
    // row.
    doubleClickBank (bankA);
    EXPECT_EQ (shownPresets (bankA), list ({ a1, a2, a3 }));
    EXPECT_EQ (row (bankA).getInfoPanel(), nullptr) << "no information after folding and unfolding";
    expectStacked();
}

TEST_F (BankPanelTest, AShortListIsStillOnePixelHigherThanItsMinimum)
{
    // The four folded rows are lower than 350 pixels, so the minimum decides, and the result is
    // 350 + 1.
    makeList (nullptr, 350);
    EXPECT_EQ (theList->getHeight(), 351);
    EXPECT_EQ (theList->getWidth(), 520);

    // Taller content decides: the rows plus 5 pixels above and below.
    makeList (nullptr, 20);
    // Adds up the real row heights instead of naming a number, so the check holds when a strip's
    // height changes. The upper 5 pixels are the ones expectStacked starts from.
    int rows = 0;
    for (auto* r : theList->getPanels())
        rows += r->getHeight();
    EXPECT_EQ (theList->getHeight(), rows + 10);
}

// Passing a listener is what makes the list load-only. The strips take over that state, and a
// double-click on one then becomes a message with the bank in value1 and the preset in value2.
TEST_F (BankPanelTest, LoadOnlyShowsNoNewRowsAndLoadsThroughTheListener)
{
    qvtest::RecordingListener up;
    makeList (&up);
    ASSERT_TRUE (theList->isLoadOnly());
    // The three banks alone, as the new-bank row is missing.
    ASSERT_EQ (theList->getPanels().size(), 3u);
    for (auto* r : theList->getPanels())
        EXPECT_FALSE (r->isNewBankRow());

    doubleClickBank (bankA);
    EXPECT_FALSE (hasFirstRow (bankA));
    EXPECT_EQ (shownPresets (bankA), list ({ a1, a2, a3 }));
    for (auto* s : row (bankA).getPresetStrips())
        EXPECT_TRUE (s->isLoadOnly());

    qvtest::doubleClick (*row (bankA).findPresetStrip (a2), { 200.0f, 15.0f });
    qvtest::pump (40);
    ASSERT_EQ (up.count ("load preset"), 1);
    EXPECT_EQ (up.last ("load preset")->value1.toString(), bankA);
    EXPECT_EQ (up.last ("load preset")->value2.toString(), a2);
    EXPECT_EQ (engine().count ("loadPreset"), 0) << "the loader listener loads, not the engine";
}

TEST_F (BankPanelTest, LoadingThroughTheEngineMarksTheNewCurrentPreset)
{
    makeList();
    // Both banks are opened so that strips exist in the bank that gets the mark and in one that
    // must stay without it.
    doubleClickBank (bankA);
    doubleClickBank (bankB);
    EXPECT_FALSE (row (bankB).isCurrentBank());

    qvtest::doubleClick (*row (bankB).findPresetStrip (b2), { 200.0f, 15.0f });
    qvtest::pump (60);
    ASSERT_EQ (engine().count ("loadPreset"), 1);
    EXPECT_EQ (engine().last ("loadPreset")->args, list ({ bankB, b2 }));
    // Loading rebuilds the unfolded rows, so the strips are fetched again through findPresetStrip.
    // A strip pointer taken before the double-click could dangle.
    EXPECT_TRUE (row (bankB).isCurrentBank());
    EXPECT_FALSE (row (bankA).isCurrentBank());
    EXPECT_TRUE (row (bankB).findPresetStrip (b2)->isCurrent()) << "the unfolded rows were rebuilt";
    EXPECT_FALSE (row (bankB).findPresetStrip (b1)->isCurrent());
    EXPECT_FALSE (row (bankA).findPresetStrip (a2)->isCurrent());
}

// The new bank is appended at the end, so the list must be higher than the viewport for the
// scrolling to show. The assertions before the click make sure of that: with a short list the new
// row would be visible without any scrolling.
TEST_F (BankPanelTest, CreateNewBankOpensItsRenameAndScrollsItIntoView)
{
    // Adds 11 banks to the three of the fixture. With the new-bank row that makes 15 rows, and 16
    // once the new bank is there.
    for (int i = 4; i <= 14; ++i)
        bed->userBank (fixedUuid (i), "Bank " + juce::String (i), {});
    makeList();
    ASSERT_GT (theList->getHeight(), viewport().getHeight());
    ASSERT_EQ (viewport().getViewPositionY(), 0);

    auto* creator = dynamic_cast<newbankstrip*> (theList->getPanels()[0]->getBankStrip());
    ASSERT_NE (creator, nullptr);
    auto& button = creator->getCreateButton();
    qvtest::click (button, button.getLocalBounds().getCentre().toFloat());
    qvtest::pump (60);

    const auto& rows = theList->getPanels();
    ASSERT_EQ (rows.size(), 16u);
    // The reference into the list is taken after the click and the pump, when the row for the new
    // bank exists.
    auto* created = rows.back();
    EXPECT_EQ (store().getBankName (created->getBankId()), "Empty bank");
    EXPECT_TRUE (bed->files.presets().getChildFile (created->getBankId() + "/meta.vt").existsAsFile());
    EXPECT_TRUE (created->getBankStrip()->isRenaming());
    const auto visible = viewport().getViewArea();
    EXPECT_GT (viewport().getViewPositionY(), 0);
    // The whole row has to be inside the visible area; a position above 0 alone would also hold if
    // the list had stopped halfway.
    EXPECT_TRUE (visible.contains (created->getBounds())) << "scrolled into view";
}

TEST_F (BankPanelTest, SaveAsNewPresetStoresItOpensItAndStartsItsRename)
{
    makeList();
    doubleClickBank (bankA);
    // The first strip of an unfolded bank is the one that saves. The cast also tells it apart from
    // the read-only variant, which would give null here.
    auto* first = dynamic_cast<newpresetstrip*> (row (bankA).getPresetStrips().front());
    ASSERT_NE (first, nullptr);
    auto& save = first->getSaveButton();
    qvtest::click (save, save.getLocalBounds().getCentre().toFloat());
    qvtest::pump (60);

    ASSERT_EQ (engine().count ("savePresetToBank"), 1);
    EXPECT_EQ (engine().last ("savePresetToBank")->args, list ({ bankA, "Preset with no name", "new" }));
    auto order = bed->presetOrder (bankA);
    ASSERT_EQ (order.size(), 4);
    // The new preset's UUID is not known beforehand. Taking the three known ones out of the stored
    // order leaves it as the single remaining entry.
    for (const auto& id : { a1, a2, a3 })
        order.removeString (id);
    ASSERT_EQ (order.size(), 1);
    const auto created = order[0];
    EXPECT_TRUE (bed->files.presets().getChildFile (bankA + "/" + created + "/preset.dat").existsAsFile());
    // Looked up after the pump, because the strip belongs to the rows built once the preset was
    // stored.
    auto* strip = row (bankA).findPresetStrip (created);
    ASSERT_NE (strip, nullptr);
    EXPECT_TRUE (strip->isRenaming());
    ASSERT_NE (row (bankA).getInfoPanel(), nullptr);
    EXPECT_EQ (row (bankA).getInfoPanel()->getPreset().uuid, created);
}

TEST_F (BankPanelTest, DeletingTheBankOfTheRunningPresetLeavesTheEngineOnNone)
{
    // The running preset is set before the list is built, so the row carries its mark from the
    // start.
    engine().setRunning (bankB, b1);
    makeList();
    EXPECT_TRUE (row (bankB).isCurrentBank());

    row (bankB).getBankStrip()->say ("jControl", "delete_confirm");
    qvtest::pump (60);
    EXPECT_FALSE (bed->files.presets().getChildFile (bankB).exists());
    // Once the folder is gone the engine must not go on naming a preset that no longer exists: it
    // is told once, and both of its identifiers end up empty.
    EXPECT_EQ (engine().count ("forgetMissingPreset"), 1);
    EXPECT_TRUE (engine().bankId.isEmpty() && engine().presetUuid.isEmpty());
    EXPECT_EQ (theList->findPanel (bankB), nullptr);
    // The new-bank row, Alpha and Gamma.
    EXPECT_EQ (theList->getPanels().size(), 3u);
}

// The preset is deleted by the engine, not by the row. The stored order and the visible strips are
// compared separately, since a row that was not refreshed would still show a2 although the store
// has dropped it.
TEST_F (BankPanelTest, DeletingAPresetGoesThroughTheEngineAndRefreshesItsBank)
{
    makeList();
    doubleClickBank (bankA);
    row (bankA).findPresetStrip (a2)->say ("jControl", "delete_confirm");
    qvtest::pump (60);
    ASSERT_EQ (engine().count ("deletePreset"), 1);
    EXPECT_EQ (engine().last ("deletePreset")->args, list ({ bankA, a2 }));
    EXPECT_EQ (bed->presetOrder (bankA), list ({ a1, a3 }));
    EXPECT_EQ (shownPresets (bankA), list ({ a1, a3 }));
    expectStacked();
}

//==============================================================================
// Imports ask before they run, in a dialog over the parent, and run when the
// answer comes back.
class BankPanelImportTest : public BankPanelTest
{
protected:
    importQuestionDialog* openQuestion()
    {
        // The dialog is a grandchild of the host: it lies over the list's parent, not in the list.
        // One that is already closing is passed over, so a question that has been answered is not
        // taken for an open one.
        for (auto* c : host.getChildren())
            for (auto* d : c->getChildren())
                if (auto* q = dynamic_cast<importQuestionDialog*> (d))
                    if (! q->isClosing())
                        return q;
        return nullptr;
    }

    void press (importQuestionDialog& dialog, const juce::String& label)
    {
        // indexOf gives -1 for an unknown label, which the assertion stops before it is used as an
        // index. It ends this helper alone; the calling test goes on and fails in its own checks.
        const int index = dialog.getQuestion().buttons.indexOf (label);
        ASSERT_GE (index, 0) << label;
        auto* button = dialog.getButtonBar()->getButton (index);
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getButtonText(), label);
        qvtest::click (*button, button->getLocalBounds().getCentre().toFloat());
        // The answer arrives through the message loop, so the import has not run until the loop
        // has been pumped. The dialog may be gone afterwards and must not be touched again.
        qvtest::pump (60);
    }

    // Archives are exported to a folder of their own, outside the store, so they cannot turn up
    // there as banks.
    qvtest::TempFolder exports;
};

TEST_F (BankPanelImportTest, ABankThatClashesIsImportedOnlyWithTheAnswer)
{
    makeList();
    const auto archive = exports.file ("Alpha.qvrbank.sa").getFullPathName();
    // Exporting leaves the bank where it is, so importing the archive finds the same bank again.
    // That is the clash this test needs.
    ASSERT_TRUE (store().exportBank (bankA, archive));

    theList->say ("import_bank", archive);
    qvtest::pump (30);
    auto* dialog = openQuestion();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getQuestion().buttons.size(), 3);
    EXPECT_EQ (dialog->getButtonBar()->getNumButtons(), 3);
    EXPECT_EQ (engine().count ("importBank"), 0) << "nothing runs before the answer";
    qvtest::savePng (qvtest::snapshot (host), qvtest::screenshotFile ("browser_import_question"));

    // A copy, because the dialog may be deleted once it is answered while the question is still
    // needed below to translate the button's index.
    const auto question = dialog->getQuestion();
    press (*dialog, question.buttons[2]);
    ASSERT_EQ (engine().count ("importBank"), 1);
    // Checked in two ways: the index goes through the same mapping as in the program, and the line
    // below pins its meaning, so a change in the order of the buttons is noticed.
    EXPECT_EQ (engine().last ("importBank")->answer, jPresetManager::importAnswerFor (question, 2));
    EXPECT_EQ (engine().last ("importBank")->answer, jPresetManager::ImportAnswer::keepBoth);
    // The three banks and the imported copy beside its original; with the new-bank row that makes
    // five rows.
    EXPECT_EQ (bed->banksListed().size(), 4);
    EXPECT_EQ (theList->getPanels().size(), 5u) << "the list was recreated";
}

TEST_F (BankPanelImportTest, WithoutAClashTheImportRunsAtOnce)
{
    makeList();
    const auto archive = exports.file ("Alpha.qvrbank.sa").getFullPathName();
    ASSERT_TRUE (store().exportBank (bankA, archive));
    // The bank is removed on disk behind the store's back, so the store is refreshed before the
    // import looks for a clash.
    bed->files.presets().getChildFile (bankA).deleteRecursively();
    store().forceRefresh();

    theList->say ("import_bank", archive);
    qvtest::pump (60);
    EXPECT_EQ (openQuestion(), nullptr);
    ASSERT_EQ (engine().count ("importBank"), 1);
    // The import still gets an answer, one saying that there was nothing to ask. The bank then
    // appears in the list again.
    EXPECT_EQ (engine().last ("importBank")->answer, jPresetManager::ImportAnswer::noClash);
    EXPECT_NE (theList->findPanel (bankA), nullptr);
}

TEST_F (BankPanelImportTest, APresetThatClashesWaitsForItsAnswer)
{
    makeList();
    doubleClickBank (bankA);
    const auto archive = exports.file ("Crunch.qvrpreset.sa").getFullPathName();
    ASSERT_TRUE (store().exportPreset (bankA, a2, archive));
    // Bank A still holds the preset of the archive's UUID.
    theList->say ("import_preset", bankA, archive);
    qvtest::pump (30);
    auto* dialog = openQuestion();
    ASSERT_NE (dialog, nullptr);
    const auto question = dialog->getQuestion();
    EXPECT_EQ (question.buttons.size(), 2);
    EXPECT_EQ (engine().count ("importPreset"), 0);

    press (*dialog, question.buttons[1]);
    // The question for a preset has two buttons, and the second keeps both; for a bank that was
    // the third. An index therefore means something only together with its question.
    ASSERT_EQ (engine().count ("importPreset"), 1);
    EXPECT_EQ (engine().last ("importPreset")->args, list ({ bankA, archive }));
    EXPECT_EQ (engine().last ("importPreset")->answer, jPresetManager::importAnswerFor (question, 1));
    EXPECT_EQ (engine().last ("importPreset")->answer, jPresetManager::ImportAnswer::keepBoth);
    // The three presets and the copy of a2, which has to have a UUID of its own to stand beside
    // the original.
    EXPECT_EQ (bed->presetOrder (bankA).size(), 4);
}

//==============================================================================
TEST_F (BankPanelTest, MessagesARowDoesNotKnowGoUpThroughTheList)
{
    qvtest::RecordingListener up;
    // The answer repeats the message's name, so a value that comes back from ask can be recognised
    // as the listener's and not a default made on the way.
    up.answer = [] (const qvtest::BrowserMessage& m) { return juce::var ("answer to " + m.message); };
    makeList (&up);
    auto& r = row (bankA);

    // The names are passed on as they are, capitals included, along with all three values. The
    // last one stands for any message that neither row nor list knows.
    for (const char* message : { "compute", "audition_absolute_path", "audition_gain", "vexil_quality",
                                 "Vexil_BYPASS_PRESET", "something new" })
    {
        up.clear();
        r.say (message, bankA, a1, "path/x");
        ASSERT_EQ (up.said.size(), 1u) << message;
        EXPECT_EQ (up.said[0].message, message);
        EXPECT_EQ (up.said[0].value1.toString(), bankA);
        EXPECT_EQ (up.said[0].value2.toString(), a1);
        EXPECT_EQ (up.said[0].value3.toString(), "path/x");
    }

    // ask must carry the listener's return value back down through list and row, not just deliver
    // the question.
    EXPECT_EQ (r.ask ("jControl", "global_streaming_routing").toString(), "answer to jControl");
    ASSERT_EQ (up.asked.size(), 1u);
    EXPECT_EQ (up.asked[0].value1.toString(), "global_streaming_routing");

    // A quick compute goes up, then marks the library's bank current.
    up.clear();
    r.say ("quick compute", bankA, a1, "lib/a1");
    // Exactly this one message is expected. Marking the bank happens in the list and must not send
    // another message up.
    EXPECT_EQ (up.names(), list ({ "quick compute" }));
    EXPECT_TRUE (r.isCurrentBank());
    EXPECT_FALSE (row (bankB).isCurrentBank());

    // Handled on the way: nothing reaches the listener.
    up.clear();
    r.say ("show preset name");
    r.say ("unfoldbanks");
    r.say ("refresh_banks_async");
    // The refresh runs later from the message loop. Without the pump a message it sent up would
    // come after the check and go unnoticed.
    qvtest::pump (30);
    EXPECT_TRUE (up.said.empty()) << up.names().joinIntoString (", ");
    EXPECT_EQ (engine().count ("renewPresetCaption"), 1);
}

TEST_F (BankPanelTest, WithoutAListenerUnknownMessagesEndAtTheList)
{
    makeList();
    // Passes if it returns: the list has nobody to hand the message to and must drop it. A
    // question in the same position gets a void value.
    row (bankA).say ("compute", bankA, a1, "x");
    EXPECT_TRUE (row (bankA).ask ("jControl", "anything").isVoid());
    // The list answers this one itself by creating the preset, so Gamma then holds c1 and the new
    // one.
    EXPECT_EQ (theList->ask ("new preset", bankC).toString().length(), 32) << "a new preset's UUID";
    EXPECT_EQ (bed->presetOrder (bankC).size(), 2);
}

TEST_F (BankPanelTest, ExportsGoToTheEngineWithTheirPaths)
{
    makeList();
    const qvtest::TempFolder out;
    const auto bankPath = out.file ("Alpha.qvrbank.sa").getFullPathName();
    const auto presetPath = out.file ("Lead.qvrpreset.sa").getFullPathName();
    // What the strips' choosers would answer.
    qv::browser::setChooserHookForTests ([&] (const qv::browser::ChooserRequest& request) {
        // One hook serves both exports and tells them apart by the extension they ask for. It
        // refers to the two paths above, which therefore have to be declared before it and live as
        // long as the exports run.
        return request.extension == ".qvrbank.sa" ? bankPath : presetPath;
    });
    row (bankA).getBankStrip()->say ("jControl", "export_bank");
    qvtest::pump (30);
    // A folded bank has no preset strips, so Alpha must be opened before the strip of a3 can be
    // asked to export. The bank's own export above works on the folded row.
    doubleClickBank (bankA);
    row (bankA).findPresetStrip (a3)->say ("jControl", "export_preset");
    qvtest::pump (30);

    ASSERT_EQ (engine().count ("exportBank"), 1);
    EXPECT_EQ (engine().last ("exportBank")->args, list ({ bankA, bankPath }));
    ASSERT_EQ (engine().count ("exportPreset"), 1);
    EXPECT_EQ (engine().last ("exportPreset")->args, list ({ bankA, a3, presetPath }));
    EXPECT_TRUE (juce::File (bankPath).existsAsFile());
    EXPECT_TRUE (juce::File (presetPath).existsAsFile());
}
} // namespace

//==============================================================================
// The profile browser's list: the sample libraries of a folder below the
// shared data folder, their sound files as rows.
class VexilBankListTest : public BankPanelTest
{
protected:
    // The block copies the UTF-8 bytes without the closing zero, so it stays valid when the text
    // is gone.
    static juce::MemoryBlock bytes (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

    void SetUp() override
    {
        BankPanelTest::SetUp();
        // The fixture above returns early when its base fails, and this check has to be repeated
        // here, as bed is used right below.
        if (HasFatalFailure())
            return;
        const auto folder = bed->files.shared().getChildFile ("profiles/input");
        folder.createDirectory();
        // The archive has two sounds with different extensions, and their texts follow two naming
        // rules: one keeps the sound's extension before .txt, the other replaces it. The search
        // test finds one example through each.
        bed->files.packBank ("Strat.sa",
                             { { "meta.xml", bytes ("<library description=\"Single coil guitar\"/>") },
                               { "Neck pick.wav", bytes ("RIFF") },
                               { "Bridge finger.ogg", bytes ("OggS") },
                               { "Neck pick.wav.txt", bytes ("Recorded in the attic") },
                               // Under the name without extension, as the example's panel reads it.
                               { "Bridge finger.txt", bytes ("Through a tweed amp") },
                               { "generic.jpg", bytes ("not really") } },
                             folder);
        // A folder library, one without meta data and a broken archive.
        qvtest::writeFileText (folder.getChildFile ("Tele/meta.xml"), "<library description=\"Twang\"/>");
        qvtest::writeFileText (folder.getChildFile ("Tele/Clean.opus"), "Opus");
        // The same sound as in Tele but no meta.xml, so the missing meta data is the one thing
        // that can keep this library out of the list.
        qvtest::writeFileText (folder.getChildFile ("Bare/Clean.opus"), "Opus");
        qvtest::writeFileText (folder.getChildFile ("Broken.sa"), "no archive");
    }

    // Replaces the list of the base fixture. The viewport lets go of the old component before
    // theList is cleared, and false keeps it from owning either list, so vexilList stays the sole
    // owner.
    bankbackgroundpanel& makeVexilList (genericlistener* up)
    {
        viewport().setViewedComponent (nullptr, false);
        theList = nullptr;
        vexilList = std::make_unique<bankbackgroundpanelVexil> (&host, &engine(), up, 520, 300, "profiles/input", "*",
                                                                true);
        viewport().setViewedComponent (vexilList.get(), false);
        vexilList->setViewport (&viewport());
        // The list is filled by the empty search, which lets through whatever library can be
        // opened.
        vexilList->say ("searchfilter", juce::String());
        qvtest::pump (20);
        return *vexilList;
    }

    void TearDown() override
    {
        // After a SetUp that ended early there may be no viewport. Otherwise it must let go of the
        // list before the list is deleted, and the list goes before the base takes down the host
        // and the engine it points to.
        if (viewportHolder != nullptr)
            viewport().setViewedComponent (nullptr, false);
        vexilList.reset();
        BankPanelTest::TearDown();
    }

    juce::StringArray examples (bankwithpresetspanel& r)
    {
        juce::StringArray ids;
        // Unlike shownPresets this does not skip empty identifiers, so a row for a new preset
        // would appear as an empty string and fail the comparison. In these libraries the
        // identifier is the sound's file name with its extension.
        for (auto* s : r.getPresetStrips())
            ids.add (s->getPreset().uuid);
        return ids;
    }

    std::unique_ptr<bankbackgroundpanelVexil> vexilList;
};

TEST_F (VexilBankListTest, ListsLibrariesThatOpenWithMetaDataAndTheirSoundFiles)
{
    // Set before the list is built, which reads it to mark the current library. The path runs
    // through the archive as if it were a folder: Strat.sa gives the library, the last part the
    // example.
    engine().settings["pickupprofilefilename"] =
        bed->files.shared().getChildFile ("profiles/input/Strat.sa/Neck pick.wav").getFullPathName();
    qvtest::RecordingListener up;
    auto& l = makeVexilList (&up);
    ASSERT_TRUE (l.isLoadOnly());
    // Four libraries lie in the folder. Bare has no meta data and Broken.sa is no archive, so
    // neither gets a row.
    ASSERT_EQ (l.getPanels().size(), 2u);
    auto& strat = *l.getPanels()[0];
    auto& tele = *l.getPanels()[1];
    EXPECT_EQ (strat.getBankId(), "Strat.sa") << "archives first, then folders";
    EXPECT_EQ (tele.getBankId(), "Tele");
    EXPECT_TRUE (strat.isVexilMode());
    EXPECT_TRUE (strat.getReservedFlag());
    EXPECT_TRUE (strat.isCurrentBank()) << "the library of the current input profile";
    EXPECT_FALSE (tele.isCurrentBank());

    qvtest::doubleClick (*strat.getBankStrip(), { 200.0f, 15.0f });
    qvtest::pump (40);
    EXPECT_EQ (examples (strat), list ({ "Bridge finger.ogg", "Neck pick.wav" })) << "*.ogg, then *.wav";
    // The name on show drops the extension, while the identifier keeps it; two sounds that differ
    // just in their extension stay distinct.
    EXPECT_EQ (strat.findPresetStrip ("Bridge finger.ogg")->getPreset().name, "Bridge finger");
    EXPECT_TRUE (strat.findPresetStrip ("Neck pick.wav")->isCurrent());
    EXPECT_FALSE (strat.findPresetStrip ("Bridge finger.ogg")->isCurrent());

    // Opening an example shows the library's information for it.
    strat.say ("unfold preset", "Neck pick.wav");
    // The message before it notes which example is open; after this refresh the panel for it is
    // there.
    strat.say ("refreshstrip");
    ASSERT_NE (dynamic_cast<preset_metainfo_Vexil*> (strat.getInfoPanel()), nullptr);

    // A double-click auditions through the listener and marks the library.
    qvtest::doubleClick (*tele.getBankStrip(), { 200.0f, 15.0f });
    qvtest::pump (40);
    ASSERT_EQ (examples (tele), list ({ "Clean.opus" }));
    qvtest::doubleClick (*tele.findPresetStrip ("Clean.opus"), { 200.0f, 15.0f });
    qvtest::pump (40);
    // An example is auditioned with "quick compute" instead of being loaded as a preset. The
    // message goes to the listener, and the mark moves from Strat to Tele although the engine's
    // setting was not changed here.
    ASSERT_EQ (up.count ("quick compute"), 1);
    EXPECT_EQ (up.last ("quick compute")->value1.toString(), "Tele");
    EXPECT_TRUE (tele.isCurrentBank());
    EXPECT_FALSE (strat.isCurrentBank());
}

TEST_F (VexilBankListTest, SearchReadsTheLibraryDescriptionAndTheExampleText)
{
    qvtest::RecordingListener up;
    auto& l = makeVexilList (&up);
    struct Case
    {
        juce::String text;
        juce::StringArray strat, tele;
    };
    // A hit in the library's description brings up all its examples, while a hit in an example's
    // text or file name brings up that example alone. "single COIL" gives both sounds of Strat,
    // "attic" just the neck one.
    for (const auto& c : { Case { "single COIL", { "Bridge finger.ogg", "Neck pick.wav" }, {} },
                           Case { "attic", { "Neck pick.wav" }, {} },
                           Case { "tweed", { "Bridge finger.ogg" }, {} },
                           Case { "clean", {}, { "Clean.opus" } } })
    {
        l.say ("searchfilter", c.text);
        SCOPED_TRACE (c.text.toStdString());
        // As in the bank list, a library without a match keeps its row, so the indexes 0 and 1
        // stay valid for Strat and Tele. No row is unfolded first: the search itself shows the
        // matches.
        ASSERT_EQ (l.getPanels().size(), 2u);
        EXPECT_EQ (examples (*l.getPanels()[0]), c.strat);
        EXPECT_EQ (examples (*l.getPanels()[1]), c.tele);
    }
}
} // namespace
} // namespace bankpanel_tests
