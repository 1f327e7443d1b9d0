#include "presets/browser/presetmanagerdialog.h"

#include "engine/engine.h"
#include "engine/enginehost.h"
#include "gui/controls/widgets/jcontrolfileselector.h"
#include "gui/editor/editorbackgrounds.h"
#include "gui/editor/titlebar.h"
#include "presets/browser/bankpanel.h"
#include "presets/browser/bankstrip.h"
#include "presets/browser/browserinstall.h"
#include "presets/browser/browserwidgets.h"
#include "presets/browser/presetstrip.h"
#include "presets/sharedfolder.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/presets/browser/browsertestsupport.h"

#include <gtest/gtest.h>

namespace presetmanagerdialog_tests
{
namespace
{

// The two browser dialogs over the fake engine and the hand-made browser
// descriptions (a 640 x 400 panel at archive scale 1): their sizes in a
// parent, what they build inside, the profile browser's routing and audition
// messages, and the openers installed into the title bar and the file
// selector.
namespace
{
using qvtest::findAll;
using qvtest::openDialogs;
using qvtest::pump;
using qvtest::pumpUntil;

// Closes a dialog the way its own button does and lets the deletion run.
void closeAndPump (jpseudomodaldialog* dialog)
{
    if (dialog == nullptr)
        return;
    juce::Component::SafePointer<jpseudomodaldialog> watched (dialog);
    dialog->close ({});
    pumpUntil ([&] { return watched == nullptr || ! watched->isShowing(); }, 1000);
    pump (20);
}

// The "jControl" says of a parameter name, as value2 texts.
juce::StringArray controlValues (const qvtest::RecordingListener& l, const juce::String& name)
{
    juce::StringArray out;
    for (const auto& m : l.said)
        if (m.message == "jControl" && m.value1.toString() == name)
            out.add (m.value2.isVoid() ? juce::String ("<void>") : m.value2.toString());
    return out;
}

class PresetManagerDialog : public qvtest::BrowserGuiTest
{
protected:
    void TearDown() override
    {
        for (auto* d : findAll<jpseudomodaldialog> (host))
            if (! d->isClosing())
                d->close ({});
        pump (30);
        BrowserGuiTest::TearDown();
    }
};
} // namespace

TEST_F (PresetManagerDialog, PresetManagerSizesItsPanelFromTheParentAndBuildsTheBrowserInside)
{
    struct Case
    {
        int parentHeight, panelHeight;
    };
    for (const auto& c : { Case { 500, 400 }, Case { 800, 600 }, Case { 300, 400 } })
    {
        SCOPED_TRACE (c.parentHeight);
        showHost (900, c.parentHeight);
        auto* dialog = new presetmanagerPRESETS (&host, &engine(), nullptr);

        auto* panel = dialog->getPanel();
        ASSERT_NE (dynamic_cast<presetmanager_panelPRESETS*> (panel), nullptr);
        EXPECT_EQ (dialog->getTitleBar()->getTitle(), "Preset Manager");
        EXPECT_EQ (panel->getWidth(), 640) << "the description's width";
        EXPECT_EQ (panel->getHeight(), c.panelHeight);
        EXPECT_EQ (dialog->getBounds(),
                   juce::Rectangle<int> (450 - 320, c.parentHeight / 2 - c.panelHeight / 2, 640, c.panelHeight));

        // Search field on top, the viewport below it with only a vertical bar.
        auto* search = panel->getSearchComponent();
        ASSERT_NE (search, nullptr);
        EXPECT_EQ (search->getBounds(), juce::Rectangle<int> (5, 5, 630, 30));
        EXPECT_FLOAT_EQ (search->getEditor().getFont().getHeight(), 14.0f);
        auto* viewport = panel->getViewport();
        ASSERT_NE (viewport, nullptr);
        EXPECT_EQ (viewport->getName(), "Presets");
        EXPECT_EQ (viewport->getBounds(), juce::Rectangle<int> (0, 60, 640, c.panelHeight - 60));
        EXPECT_TRUE ((bool) viewport->getProperties()["touchScreenViewport"]);
        EXPECT_EQ (viewport->getScrollBarThickness(), 12);
        EXPECT_FALSE (viewport->isHorizontalScrollBarShown());

        // The list: the viewport's content, told by the search field, knowing
        // its viewport; no listener, so the manager edits (not load-only).
        auto* list = dynamic_cast<bankbackgroundpanelPRESETS*> (dialog->getBankPanel());
        ASSERT_NE (list, nullptr);
        EXPECT_EQ (viewport->getViewedComponent(), list);
        EXPECT_EQ (search->getListener(), list);
        EXPECT_EQ (list->getViewport(), viewport);
        EXPECT_EQ (list->getListWidth(), 628);
        EXPECT_EQ (list->getMinHeight(), c.panelHeight);
        EXPECT_FALSE (list->isLoadOnly());
        EXPECT_TRUE (list->isVisible());
        EXPECT_GE (list->getHeight(), c.panelHeight + 1);
        ASSERT_FALSE (list->getPanels().empty());
        EXPECT_TRUE (list->getPanels().front()->isNewBankRow());

        closeAndPump (dialog);
        window.reset();
    }
}

TEST_F (PresetManagerDialog, OpeningRescansTheStoreSoBanksAddedOnDiskShowUp)
{
    const auto first = qvtest::fixedUuid (1), second = qvtest::fixedUuid (2);
    bed->userBank (first, "First", { qvtest::fixedUuid (11) });
    ASSERT_EQ (bed->banksListed(), juce::StringArray { first });
    // Another program writes a bank; this store has not looked since.
    bed->userBank (second, "Second", { qvtest::fixedUuid (21) });

    showHost (900, 700);
    auto* dialog = new presetmanagerPRESETS (&host, &engine(), nullptr);
    auto* list = dialog->getBankPanel();
    ASSERT_NE (list, nullptr);
    EXPECT_NE (list->findPanel (first), nullptr);
    EXPECT_NE (list->findPanel (second), nullptr);
    closeAndPump (dialog);
}

TEST_F (PresetManagerDialog, ProfileBrowserSwitchesTheRoutingOnlyWhenGivenOneAndAlwaysStopsTheAudition)
{
    // A library of the input folder: a folder with a meta.xml.
    qvtest::writeFileText (bed->files.shared().getChildFile ("profiles/input/Strat/meta.xml"),
                           "<library name=\"Strat\" description=\"A guitar\"/>");

    struct Case
    {
        int routing;
        juce::StringArray whileOpen, afterClose;
    };
    for (const auto& c : { Case { -1, {}, {} }, Case { 0, { "0" }, { "0", "3" } }, Case { 2, { "2" }, { "2", "3" } } })
    {
        SCOPED_TRACE (c.routing);
        showHost (900, 600);
        qvtest::RecordingListener listener;
        listener.answer = [] (const qvtest::BrowserMessage& m) -> juce::var {
            return m.message == "jControl" && m.value1.toString() == "global_streaming_routing" ? juce::var (3)
                                                                                               : juce::var();
        };

        auto* dialog = new presetmanagerVexil (&host, &engine(), &listener, "profiles/input", "*", c.routing, 1);
        EXPECT_EQ (dialog->getTitleBar()->getTitle(), "Vexil Browser");
        EXPECT_EQ (dialog->getSavedRouting(), c.routing < 0 ? -1 : 3);
        EXPECT_EQ (controlValues (listener, "global_streaming_routing"), c.whileOpen);
        EXPECT_EQ (controlValues (listener, "audition_absolute_path").size(), 0);
        EXPECT_EQ (dialog->getPanel()->getHeight(), 450);
        EXPECT_NE (dynamic_cast<presetmanager_panelVexil*> (dialog->getPanel()), nullptr);

        // The libraries of the folder, listed to load only.
        auto* list = dynamic_cast<bankbackgroundpanelVexil*> (dialog->getBankPanel());
        ASSERT_NE (list, nullptr);
        EXPECT_TRUE (list->isLoadOnly());
        EXPECT_TRUE (list->getShowFlag());
        EXPECT_EQ (list->getProfileFolder(), "profiles/input");
        ASSERT_EQ (list->getPanels().size(), 1u);
        EXPECT_EQ (list->getPanels().front()->getBankId(), "Strat");

        closeAndPump (dialog);
        EXPECT_EQ (controlValues (listener, "global_streaming_routing"), c.afterClose);
        EXPECT_EQ (controlValues (listener, "audition_absolute_path"), juce::StringArray { "" })
            << "nothing was auditioned, the stop goes out all the same";
        window.reset();
    }
}

TEST_F (PresetManagerDialog, ProfileBrowserWithAListenerThatDoesNotKnowTheRoutingRestoresNothing)
{
    showHost (900, 600);
    qvtest::RecordingListener listener; // answers void
    auto* dialog = new presetmanagerVexil (&host, &engine(), &listener, "profiles/input", "*", 0, 0);
    EXPECT_EQ (dialog->getSavedRouting(), -1);
    EXPECT_EQ (controlValues (listener, "global_streaming_routing"), juce::StringArray { "0" });
    closeAndPump (dialog);
    EXPECT_EQ (controlValues (listener, "global_streaming_routing"), juce::StringArray { "0" });
    EXPECT_EQ (controlValues (listener, "audition_absolute_path"), juce::StringArray { "" });

    // Without a listener there is nobody to ask or tell.
    auto* alone = new presetmanagerVexil (&host, &engine(), nullptr, "profiles/input", "*", 0, 0);
    EXPECT_EQ (alone->getSavedRouting(), -1);
    closeAndPump (alone);
}

TEST_F (PresetManagerDialog, AListenerMakesTheManagerLoadOnlyAndReceivesTheLoad)
{
    // The gig slot's case: the browser reports the pick and plays nothing.
    const auto bankId = qvtest::fixedUuid (5), presetId = qvtest::fixedUuid (51);
    bed->userBank (bankId, "Gig bank", { presetId, qvtest::fixedUuid (52) });
    showHost (900, 700);
    qvtest::RecordingListener slot;
    auto* dialog = new presetmanagerPRESETS (&host, &engine(), &slot);
    auto* list = dialog->getBankPanel();
    ASSERT_NE (list, nullptr);
    EXPECT_TRUE (list->isLoadOnly());
    EXPECT_EQ (list->getListener(), &slot);
    auto* row = list->findPanel (bankId);
    ASSERT_NE (row, nullptr);
    // Unfolded by a double-click on the bank strip.
    qvtest::doubleClick (*row->getBankStrip(), row->getBankStrip()->getLocalBounds().getCentre().toFloat());
    pump (50);
    auto* strip = row->findPresetStrip (presetId);
    ASSERT_NE (strip, nullptr) << "the bank unfolded";
    qvtest::doubleClick (*strip, { (float) strip->getWidth() - 30.0f, (float) strip->getHeight() / 2.0f });
    pump (50);

    const auto* load = slot.last ("load preset");
    ASSERT_NE (load, nullptr);
    EXPECT_EQ (load->value1.toString(), bankId);
    EXPECT_EQ (load->value2.toString(), presetId);
    EXPECT_EQ (engine().count ("loadPreset"), 0) << "the listener loads, not the engine";
    closeAndPump (dialog);
}

TEST_F (PresetManagerDialog, OpenersNeedAnEngine)
{
    showHost (900, 600);
    EXPECT_EQ (qv::openPresetManager (&host, nullptr, nullptr), nullptr);
    EXPECT_EQ (qv::openProfileBrowser (&host, nullptr, nullptr, "profiles/input", "*", 0, 0), nullptr);
    EXPECT_EQ (qv::findEditorEngine (&host), nullptr);
    EXPECT_EQ (qv::findEditorEngine (nullptr), nullptr);

    // A file selector in profile mode outside any editor opens nothing.
    qv::installPresetBrowser();
    jControlFileSelector selector;
    selector.setSelection ("profiles/input", "*", true, true, 0);
    host.addAndMakeVisible (selector);
    selector.openDialog();
    pump (20);
    EXPECT_EQ (selector.getProfileBrowser(), nullptr);
    EXPECT_TRUE (findAll<presetmanager> (host).empty());
    host.removeChildComponent (&selector);
    qv::setTitleBarDialogMakers ({});
    jControlFileSelector::setProfileBrowserOpener ({});
}

//==============================================================================
// The installed openers with a real engine and title bar.
namespace
{
class PresetBrowserInstall : public PresetManagerDialog
{
protected:
    void SetUp() override
    {
        PresetManagerDialog::SetUp();
        if (HasFatalFailure())
            return;
        // The engine's resources fall back to the process's GUI archive: the
        // hand-made browser descriptions plus a bare title bar.
        qvtest::writeFileText (bed->handMade.file ("titlegui.xml"), "<jControlPanel cx=\"1000\" cy=\"40\"/>");
        previousGuiArchive = guiArchive;
        guiArchive = &bed->archive();
        engine = std::make_unique<jcEngine> (&engineHost, bed->store.get());
        ASSERT_TRUE (engine->getResourceArchive().exists ("presetmanager_panel.xml"));

        // Another title-bar maker stays as it was.
        qv::TitleBarDialogMakers makers;
        makers.mixer = [this] (juce::Component*, jcEngine*, bool, bool) {
            ++mixersAsked;
            return qv::TitleBarDialogMakers::Mixer {};
        };
        qv::setTitleBarDialogMakers (makers);
        qv::installPresetBrowser();
    }

    void TearDown() override
    {
        // Closed first: the dialog the title bar keeps then waits detached,
        // and the title bar's end deletes it.
        for (auto* d : findAll<jpseudomodaldialog> (host))
            if (! d->isClosing())
                d->close ({});
        pump (30);
        bar.reset();
        pump (10);
        qv::setTitleBarDialogMakers ({});
        jControlFileSelector::setProfileBrowserOpener ({});
        engine.reset();
        guiArchive = previousGuiArchive;
        PresetManagerDialog::TearDown();
    }

    jcOfflineEngineHost engineHost;
    std::unique_ptr<jcEngine> engine;
    std::unique_ptr<jTitleGUI> bar;
    jSimpleArchive* previousGuiArchive = nullptr;
    int mixersAsked = 0;
};
} // namespace

TEST_F (PresetBrowserInstall, TitleBarOpensThePresetManagerOnceAndShowsTheOpenOneAgain)
{
    const auto bankId = qvtest::fixedUuid (7);
    bed->userBank (bankId, "Mine", { qvtest::fixedUuid (71) });
    showHost (1000, 700);
    bar = std::make_unique<jTitleGUI> (&host, nullptr, engine.get());
    host.addAndMakeVisible (*bar);
    bar->setTopLeftPosition (0, 0);
    pump (20);

    EXPECT_TRUE ((bool) qv::getTitleBarDialogMakers().mixer) << "the other makers are kept";

    // The player clicks the preset name.
    auto* button = bar->getPresetManagerButton();
    ASSERT_NE (button, nullptr);
    qvtest::click (*button, { 10.0f, (float) button->getHeight() / 2.0f });
    pump (30);
    auto* first = dynamic_cast<presetmanagerPRESETS*> (bar->getPresetManagerDialog());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (openDialogs<presetmanager> (host).size(), 1u);
    EXPECT_EQ (first->getParentComponentOfDialog(), &host);
    EXPECT_EQ (first->getBrowserListener(), nullptr);
    ASSERT_NE (first->getEngine(), nullptr);
    EXPECT_EQ (&first->getEngine()->getPresetStore(), bed->store.get()) << "the engine's own store";
    EXPECT_NE (first->getBankPanel()->findPanel (bankId), nullptr);

    // A second "presetmanager" while it is open: the same dialog, no other.
    bar->say ("jControl", "presetmanager");
    pump (30);
    EXPECT_EQ (bar->getPresetManagerDialog(), first);
    EXPECT_EQ (findAll<presetmanager> (host).size(), 1u);

    // Closed (kept hidden by the title bar) and asked for again: shown again.
    first->close ({});
    pump (30);
    EXPECT_TRUE (openDialogs<presetmanager> (host).empty());
    bar->say ("jControl", "presetmanager");
    pump (30);
    EXPECT_EQ (bar->getPresetManagerDialog(), first);
    EXPECT_EQ (openDialogs<presetmanager> (host).size(), 1u);
    EXPECT_EQ (findAll<presetmanager> (host).size(), 1u);
    EXPECT_EQ (mixersAsked, 0);
}

TEST_F (PresetBrowserInstall, FileSelectorInsideAnEditorPartOpensTheProfileBrowserWithItselfAsListener)
{
    qvtest::writeFileText (bed->files.shared().getChildFile ("profiles/output/Room/meta.xml"), "<library/>");
    showHost (1000, 700);
    bar = std::make_unique<jTitleGUI> (&host, nullptr, engine.get());
    host.addAndMakeVisible (*bar);

    auto* selector = new jControlFileSelector();
    selector->setSelection ("profiles/output", "*.sa", true, true, -1);
    bar->addAndMakeVisible (selector); // deleted with the bar
    EXPECT_EQ (qv::findEditorEngine (selector), engine.get());

    selector->openDialog();
    pump (20);
    auto* browser = dynamic_cast<presetmanagerVexil*> (selector->getProfileBrowser());
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getBrowserListener(), selector);
    EXPECT_EQ (browser->getSavedRouting(), -1);
    auto* list = browser->getBankPanel();
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getProfileFolder(), "profiles/output");
    EXPECT_EQ (list->getFilePattern(), "*.sa");
    EXPECT_FALSE (list->getShowFlag());
    EXPECT_EQ (list->getPanels().size(), 1u);

    // The dialog owns the adapter it was made with: closing it leaves the
    // engine alone and nothing dangling.
    EXPECT_EQ (browser->getArchive(), &engine->getResourceArchive());
    closeAndPump (browser);
    EXPECT_EQ (selector->getProfileBrowser(), nullptr);
}
} // namespace
} // namespace presetmanagerdialog_tests
