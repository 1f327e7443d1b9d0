/*
 * Drives the preset browser end to end: peer input goes into a title bar over a real engine, and
 * the results are checked in the widgets, the store, the engine and the files on disk. A global
 * environment fills the process-wide module library first, because the fixture skips its tests
 * when the two modules they need are not registered. The fixture then builds a fresh shared
 * folder, store, GUI archive, engine and window per test, and its helpers find rows and strips by
 * id at each call. Tests advance the fake clock for click spacing, but pump the real message loop
 * for timers and asynchronous work. Globals and hooks set in SetUp point into the fixture, so
 * TearDown has to undo them in order.
 */
#include "presets/browser/bankpanel.h"
#include "tests/support/buildpaths.h"
#include "presets/browser/bankstrip.h"
#include "presets/browser/browserdragdrop.h"
#include "presets/browser/browserinstall.h"
#include "presets/browser/browserwidgets.h"
#include "presets/browser/presetinfopanel.h"
#include "presets/browser/presetmanagerdialog.h"
#include "presets/browser/presetstrip.h"

#include "engine/circuitregistryfill.h"
#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/widgets/jcontrolfileselector.h"
#include "gui/editor/titlebar.h"
#include "engine/modulelibrary.h"
#include "hosts/standalone/gigpanel.h"
#include "hosts/standalone/gigprocessor.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/presets/browser/browsertestsupport.h"
#include "tests/presets/store/storetestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/presetstreams.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace browser_gui_tests
{
namespace
{

// The preset browser as a player uses it: a real engine over the bundled
// modules and a store in a temporary shared folder, the built GUI archive,
// the title bar's button that opens the preset manager, and input through
// the window's peer. Time for the slow second click comes from the browser
// clock, which the test steps; the 444 and 600 ms timers run for real.
namespace
{
using qvtest::cleanThruUuid;
using qvtest::greenOverdriveUuid;

// Brings module ids into one form before they are compared or collected: "AB-12" and "ab12" both
// become "ab12".
juce::String plainId (const juce::String& uuid) { return uuid.removeCharacters ("-").toLowerCase(); }

// Fills the process's module library from the bundled modules once, before
// any test of this program makes an engine over a shared folder without
// modules (the first engine's folder decides for the whole process).
class BundledModulesEnvironment final : public ::testing::Environment
{
public:
    // Runs once before the first test. It copies the modules into a temporary folder, points the
    // global path there, and makes a throwaway engine so that its construction fills the library
    // from that folder.
    void SetUp() override
    {
        fillCircuitRegistry();
        // A library that is already scanned stays as it is. The fixture's SetUp checks for the
        // modules it needs and skips its tests if they are not there.
        if (qv::processModuleLibrary().isScanned())
            return;
        const juce::File built (qvtest::binaryPath() + "/shared/modules");
        auto modules = folder.file ("modules");
        modules.createDirectory();
        // Every bundled module, so that the bundled factory bank's presets
        // are all playable.
        for (const auto& file : built.findChildFiles (juce::File::findFiles, false, "*.sa"))
            file.copyFileTo (modules.getChildFile (file.getFileName()));
        // The path is swapped only for the life of the first engine. Each fixture later sets its
        // own shared folder and must find the original value to restore.
        const auto previous = sharedFolderPath;
        sharedFolderPath = folder.folder().getFullPathName();
        {
            // The inner block ends the engine, then its host, before the path is put back. The
            // host is declared first because the engine holds a pointer to it.
            jcOfflineEngineHost host;
            jcEngine first (&host);
        }
        sharedFolderPath = previous;
    }

    // A member rather than a local of SetUp, so the copied module files stay on disk for as long
    // as the environment exists, which covers the tests.
    qvtest::TempFolder folder;
};

// Registration happens during static initialisation, before the tests run. GoogleTest takes
// ownership of the environment, so nothing here deletes it; the variable exists only to make the
// call happen.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new BundledModulesEnvironment);

// A file that cannot be opened gives an invalid tree. Reading "name" from it yields an empty
// string, so callers need no check of their own.
juce::ValueTree readMeta (const juce::File& file)
{
    juce::FileInputStream in (file);
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}

// The preset folders of a bank folder by their meta names.
juce::StringArray presetNamesOnDisk (const juce::File& bank)
{
    // Folders without a preset.dat are left out, so a half-written preset does not count. Sorting
    // makes the result independent of the directory order, and tests can compare it with a fixed
    // alphabetical list.
    juce::StringArray names;
    for (const auto& f : bank.findChildFiles (juce::File::findDirectories, false, "*"))
        if (f.getChildFile ("preset.dat").existsAsFile())
            names.add (readMeta (f.getChildFile ("meta.vt"))["name"].toString());
    names.sort (false);
    return names;
}

// Answers the first folder whose meta name matches exactly, or an empty File when none does.
// Needed after a copy, where the new folder's UUID is not known in advance.
juce::File presetFolderNamed (const juce::File& bank, const juce::String& name)
{
    for (const auto& f : bank.findChildFiles (juce::File::findDirectories, false, "*"))
        if (readMeta (f.getChildFile ("meta.vt"))["name"].toString() == name)
            return f;
    return {};
}

// The text keys of the peer, as the keyboard delivers them.
void typeText (juce::Component& anyInWindow, const juce::String& text)
{
    // A failed ASSERT here leaves only this helper. The failure is recorded, but the calling test
    // goes on with its next line.
    auto* peer = anyInWindow.getPeer();
    ASSERT_NE (peer, nullptr);
    // The component passed in only serves to find the window. The peer hands each key to whatever
    // has the keyboard focus, so the target field must be focused before this is called.
    for (auto c : text)
        peer->handleKeyPress (juce::KeyPress ((int) c, {}, c));
    qvtest::pump (20);
}

void pressKey (juce::Component& anyInWindow, int keyCode)
{
    auto* peer = anyInWindow.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (juce::KeyPress (keyCode));
    qvtest::pump (20);
}

juce::Point<float> centreOf (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }

// The centre of a child, in the coordinates of its strip.
juce::Point<float> centreIn (juce::Component& strip, juce::Component& child)
{
    // Mouse events in these tests are mostly sent to the strip, not to the label or control on it,
    // so the child's centre has to be converted to strip coordinates.
    return strip.getLocalPoint (&child, centreOf (child));
}

class BrowserEndToEnd : public ::testing::Test
{
protected:
    struct HandPreset
    {
        juce::String name;
        double volumeDb;
        bool withOverdrive;
    };

    void SetUp() override
    {
        // A fatal failure or a skip in SetUp keeps the test body from running, but TearDown still
        // runs. That is why dialog() accepts a title bar that was never made.
        ASSERT_TRUE (qvtest::ensureGui());
        if (jKnownPluginList::findModule (cleanThruUuid) == nullptr
            || jKnownPluginList::findModule (greenOverdriveUuid) == nullptr)
            GTEST_SKIP() << "the module library was filled from a folder without the bundled modules";

        // The desktop keeps a plain pointer to the look and feel. It is set before any component
        // is built, and TearDown clears it before the object is freed.
        laf = std::make_unique<lookAndFeelQuorvane>();
        juce::Desktop::getInstance().setDefaultLookAndFeel (laf.get());
        previousShared = sharedFolderPath;
        sharedFolderPath = files.shared().getFullPathName();
        store = std::make_unique<jPresetManager> (files.shared(), [] (const juce::String&) { return true; });

        // The built art: the product's archive over the shared one.
        const juce::File gui (qvtest::binaryPath() + "/shared/gui");
        sharedArt = std::make_unique<jSimpleArchive> (gui.getChildFile ("shared.sa").getFullPathName());
        productArt = std::make_unique<jSimpleArchive> (gui.getChildFile ("Q5.sa").getFullPathName());
        ASSERT_TRUE (sharedArt->isValid() && productArt->isValid()) << "build the qv_shared_data target";
        // Names not found in the product's archive are looked up in the shared one, which
        // therefore has to outlive it.
        productArt->setFallback (sharedArt.get(), false);
        // Checks each description the browser needs by name, so a missing entry is reported here
        // and not as a null widget in the middle of a test.
        for (const auto& name : qvtest::BrowserArchive::descriptionNames())
            ASSERT_TRUE (productArt->exists (name)) << name;
        previousGuiArchive = guiArchive;
        // The global has to be set before the engine is made; the assertion below then confirms
        // that the engine's resource archive offers the browser's panel description.
        guiArchive = productArt.get();

        engine = std::make_unique<jcEngine> (&engineHost, store.get());
        engine->setSampleRate (48000.0f);
        engine->prepare();
        ASSERT_TRUE (engine->getResourceArchive().exists ("presetmanager_panel.xml"));

        qv::installPresetBrowser();
        // Both hooks capture this fixture. They read the members at each call, so a test changes
        // the time or the pointer by assigning to fakeNow or pointer. TearDown must replace them
        // before the fixture goes.
        qv::browser::setClockForTests ([this] { return fakeNow; });
        qv::browser::setPointerSourceForTests ([this] { return pointer; });

        // The banks are written before any dialog opens, so the first listing already contains
        // them.
        writeBanks();

        // The first test derives its expected dialog bounds from this size: 800 high and a
        // horizontal centre at 550.
        host.setSize (1100, 800);
        window = std::make_unique<qvtest::TestWindow> (host);
        bar = std::make_unique<jTitleGUI> (&host, nullptr, engine.get());
        host.addAndMakeVisible (*bar);
        bar->setTopLeftPosition (0, 0);
        qvtest::pump (30);
    }

    void TearDown() override
    {
        // The drop label and the dialog go first, while the title bar, window and engine still
        // exist. The pump after this lets pending close messages arrive before their targets are
        // deleted.
        browserDropState::get().deleteLabel();
        if (auto* d = dialog())
            d->close ({});
        qvtest::pump (40);
        // The bar is a child of the host but owned by the unique_ptr. It has to go before the loop
        // below, which would otherwise delete it a second time.
        bar.reset();
        // Frees whatever children are still in the host. Counting down keeps the index valid,
        // because a component takes itself out of its parent when it is deleted.
        for (int i = host.getNumChildComponents(); --i >= 0;)
            delete host.getChildComponent (i);
        qvtest::pump (20);
        window.reset();
        // Empty functions take the place of the installed ones, so nothing registered for this
        // test is called after the fixture is gone.
        qv::browser::setClockForTests ({});
        qv::browser::setPointerSourceForTests ({});
        qv::setTitleBarDialogMakers ({});
        jControlFileSelector::setProfileBrowserOpener ({});
        // The engine goes while the global archive pointer and the shared path still hold the
        // values it was created with.
        engine.reset();
        guiArchive = previousGuiArchive;
        sharedFolderPath = previousShared;
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        laf.reset();
    }

    // The stream of a hand preset and its module list.
    juce::MemoryBlock streamOf (const HandPreset& p, juce::StringArray& modules)
    {
        // The stream is made with a host of its own, so writing presets leaves the fixture's
        // engine untouched. The module ids come back through the second parameter.
        jcOfflineEngineHost makerHost;
        return qvtest::thruPresetStream (makerHost, p.volumeDb, p.withOverdrive, &modules);
    }

    // The width of 160 matters: the first test compares the shown screenshot with 160 times the
    // archive's scale.
    juce::Image screenshotFor (juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, 160, 100, true);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (colour, 0, 0, colour.darker (0.8f), 160, 100, false));
        g.fillAll();
        g.setColour (juce::Colours::white);
        g.drawRect (10, 10, 140, 80, 3);
        return image;
    }

    // A factory bank "Factory Tones.sa" with two presets, and two user banks:
    // "My Rig" (Clean, Drive, Spare) and "Second Bank" (Other).
    void writeBanks()
    {
        std::vector<qvtest::PackedEntry> entries;
        juce::StringArray all;
        // Adds the three files of one preset under its UUID and collects its modules for the whole
        // bank. A module used by both presets is listed once, since its id is normalised and
        // checked before it is added.
        const auto add = [&] (const juce::String& uuid, const HandPreset& p) {
            juce::StringArray modules;
            const auto stream = streamOf (p, modules);
            for (const auto& m : modules)
                all.addIfNotAlreadyThere (plainId (m));
            entries.push_back ({ uuid + "/meta.vt", qvtest::treeBytes (qvtest::metaTree ("preset", p.name)) });
            entries.push_back ({ uuid + "/preset.dat", stream });
            const auto text = modules.joinIntoString ("\r\n");
            // The byte count excludes the terminating null, so the packed text file ends with its
            // last id.
            entries.push_back ({ uuid + "/modules.txt", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) });
        };
        add (factoryClean, { "Factory Clean", -3.0, false });
        add (factoryDrive, { "Factory Drive", 0.0, true });
        // The bank's own files go to the front, after the presets have been collected. The order
        // becomes meta.vt, modules.txt, three entries for Factory Clean and three for Factory
        // Drive, eight in total.
        entries.insert (entries.begin(), { "meta.vt", qvtest::treeBytes (qvtest::metaTree ("bank", "Factory Tones")) });
        const auto list = all.joinIntoString ("\r\n");
        entries.insert (entries.begin() + 1, { "modules.txt", juce::MemoryBlock (list.toRawUTF8(), list.getNumBytesAsUTF8()) });
        files.packBank (factoryId, entries);

        // bankA and bankB are empty until here; createBank fills in the ids by which the tests
        // address the banks afterwards.
        ASSERT_TRUE (store->createBank (bankA, "My Rig").isNotEmpty());
        ASSERT_TRUE (store->createBank (bankB, "Second Bank").isNotEmpty());
        // The assertion ends only the lambda, so a preset that cannot be saved is reported with
        // its reason while the remaining ones are still written.
        const auto save = [&] (const juce::String& bank, const juce::String& uuid, const HandPreset& p, juce::Colour c) {
            juce::StringArray modules;
            const auto stream = streamOf (p, modules);
            juce::String reason;
            ASSERT_TRUE (store->savePreset (bank, uuid, p.name, stream, screenshotFor (c), modules, reason)) << reason;
        };
        save (bankA, clean, { "Clean", -6.0, false }, juce::Colours::teal);
        save (bankA, drive, { "Drive", 0.0, true }, juce::Colours::orange);
        save (bankA, spare, { "Spare", -12.0, false }, juce::Colours::purple);
        save (bankB, other, { "Other", -9.0, false }, juce::Colours::steelblue);
        // The factory bank was packed as a file without going through the store, so the store has
        // to read the folder again to list it.
        store->forceRefresh();
    }

    juce::File folderOf (const juce::String& bankId) const { return files.presets().getChildFile (bankId); }

    //==========================================================================
    presetmanagerPRESETS* dialog() const
    {
        // Asks the title bar each time instead of caching. The helpers below build on this and
        // answer nullptr when the dialog, the row or the strip is absent, which lets them be
        // polled inside pumpUntil.
        return bar != nullptr ? dynamic_cast<presetmanagerPRESETS*> (bar->getPresetManagerDialog()) : nullptr;
    }
    bankbackgroundpanel* list() const { return dialog() != nullptr ? dialog()->getBankPanel() : nullptr; }
    bankwithpresetspanel* row (const juce::String& bankId) const
    {
        return list() != nullptr ? list()->findPanel (bankId) : nullptr;
    }
    presetstrip* strip (const juce::String& bankId, const juce::String& uuid) const
    {
        auto* r = row (bankId);
        return r != nullptr ? r->findPresetStrip (uuid) : nullptr;
    }

    // The player clicks the preset name in the title bar.
    void openManager()
    {
        auto* button = bar->getPresetManagerButton();
        ASSERT_NE (button, nullptr);
        // Clicks 12 pixels from the left edge at half height, where the name is, instead of the
        // middle of the button.
        qvtest::click (*button, { 12.0f, (float) button->getHeight() / 2.0f });
        ASSERT_TRUE (qvtest::pumpUntil ([this] { return dialog() != nullptr; }, 2000));
        qvtest::pump (50);
    }

    // Double-clicks the bank's name and waits for its presets.
    void unfold (const juce::String& bankId)
    {
        auto* r = row (bankId);
        ASSERT_NE (r, nullptr) << bankId;
        auto* s = r->getBankStrip();
        ASSERT_NE (s->getNameLabel(), nullptr);
        fakeNow += 5000; // no slow second click
        qvtest::doubleClick (*s, centreIn (*s, *s->getNameLabel()));
        // Being unfolded is not enough: the wait also needs at least one strip. The row is looked
        // up again on each pass, so a row that was rebuilt meanwhile is not reached through an old
        // pointer.
        ASSERT_TRUE (qvtest::pumpUntil (
            [this, bankId] {
                auto* now = row (bankId);
                return now != nullptr && now->isUnfolded() && ! now->getPresetStrips().empty();
            },
            2000))
            << bankId;
        qvtest::pump (50);
    }

    void saveScreenshot (const juce::String& name)
    {
        qvtest::pump (100);
        // Prefers a real screen grab and draws the component into an image when no valid grab is
        // available.
        auto image = qvtest::screenGrab (host);
        if (! image.isValid())
            image = qvtest::snapshot (host);
        EXPECT_TRUE (qvtest::savePng (image, qvtest::screenshotFile (name))) << name;
    }

    // Holds the press on the preset 520 ms (the drag starts at 444), drags
    // over the bank strip of the target, with or without Ctrl, and releases.
    // Answers the label that was shown over the target.
    juce::String dragPresetOntoBank (const juce::String& fromBank, const juce::String& uuid, const juce::String& toBank,
                                     bool ctrl)
    {
        // A missing row or strip gives a text that matches no expected label, so the caller's
        // comparison fails instead of a null pointer being used.
        auto* source = strip (fromBank, uuid);
        auto* target = row (toBank);
        if (source == nullptr || target == nullptr || source->getNameLabel() == nullptr)
            return "<no strips>";
        auto* targetStrip = target->getBankStrip();
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                              | (ctrl ? juce::ModifierKeys::ctrlModifier : 0));
        const auto from = centreIn (*source, *source->getNameLabel());
        // The browser takes the pointer's screen position and Ctrl state from this hook, so it
        // must be updated before each event that it should agree with.
        pointer = { source->localPointToGlobal (from).toInt(), ctrl };
        fakeNow += 5000;
        qvtest::mouseDown (*source, from, mods);
        // The hold runs in real time, since the 444 ms timer does not follow the fake clock; 520
        // ms leaves a margin of 76.
        qvtest::pump (520);
        EXPECT_TRUE (source->isDragging()) << "held past 444 ms";

        const auto to = centreOf (*targetStrip);
        // The press point is expressed in the target's coordinates, so the path can be a straight
        // line in one system. Step 3 of 6 is halfway, and step 6 lands exactly on the centre of
        // the strip.
        const auto start = targetStrip->getLocalPoint (source, from);
        for (int i = 1; i <= 6; ++i)
        {
            const auto p = start + (to - start) * ((float) i / 6.0f);
            pointer = { targetStrip->localPointToGlobal (p).toInt(), ctrl };
            qvtest::mouseDrag (*targetStrip, p, mods);
        }
        // The text has to be read before the release, because the drop removes the label.
        const auto label = browserDropState::get().getLabelText();
        auto* shown = browserDropState::get().dropLabel.getComponent();
        EXPECT_TRUE (shown != nullptr && shown->isShowing()) << "the label is on the window";
        // The left button is no longer among the modifiers at the release, but Ctrl stays, so that
        // the drop still counts as a copy.
        qvtest::mouseUp (*targetStrip, to, ctrl ? juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) : juce::ModifierKeys());
        qvtest::pump (100);
        EXPECT_EQ (browserDropState::get().dropLabel.getComponent(), nullptr) << "the drop takes the label away";
        return label;
    }

    // Later members borrow raw pointers to earlier ones: the engine uses the store and its host,
    // and the window shows the host component. Members are destroyed in reverse order, so this
    // order has to be kept even though TearDown releases several of them itself.
    std::unique_ptr<lookAndFeelQuorvane> laf;
    qvtest::StoreFixture files;
    std::unique_ptr<jPresetManager> store;
    // productArt is declared second and thus destroyed first, before the archive it falls back to.
    std::unique_ptr<jSimpleArchive> sharedArt, productArt;
    jSimpleArchive* previousGuiArchive = nullptr;
    juce::String previousShared;
    jcOfflineEngineHost engineHost;
    std::unique_ptr<jcEngine> engine;
    juce::Component host;
    std::unique_ptr<qvtest::TestWindow> window;
    std::unique_ptr<jTitleGUI> bar;

    // Milliseconds from a fixed start. The value moves only when a test or helper adds to it, so
    // the gap between two presses is exact however slowly the machine runs.
    juce::int64 fakeNow = 1700000000000;
    qv::browser::PointerState pointer;

    // A packed bank is addressed by its file name, including the extension; the list shows the
    // name from its meta data.
    const juce::String factoryId = "Factory Tones.sa";
    const juce::String factoryClean = qvtest::fixedUuid (901), factoryDrive = qvtest::fixedUuid (902);
    juce::String bankA, bankB;
    const juce::String clean = qvtest::fixedUuid (11), drive = qvtest::fixedUuid (12), spare = qvtest::fixedUuid (13),
                       other = qvtest::fixedUuid (21);
};
} // namespace

TEST_F (BrowserEndToEnd, OpensFromTheTitleBarListsFactoryAndUserBanksAndShowsInformation)
{
    openManager();
    auto* d = dialog();
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->getTitleBar()->getTitle(), "Preset Manager");
    // 0.75 of the 800 the window gives, centred in it.
    auto* panel = d->getPanel();
    EXPECT_EQ (panel->getHeight(), 600);
    // The top is (800 - 600) / 2 = 100, and the left edge is half the panel's width to the left of
    // 550.
    EXPECT_EQ (d->getBounds(), juce::Rectangle<int> (550 - panel->getWidth() / 2, 100, panel->getWidth(), 600));
    EXPECT_EQ (list()->getListWidth(), panel->getWidth() - 12);

    // Every bank, the factory one named without its ".sa".
    ASSERT_NE (row (factoryId), nullptr);
    ASSERT_NE (row (bankA), nullptr);
    ASSERT_NE (row (bankB), nullptr);
    EXPECT_EQ (row (factoryId)->getBankStrip()->getShownName(), "Factory Tones");
    EXPECT_EQ (row (bankA)->getBankStrip()->getShownName(), "My Rig");
    EXPECT_TRUE (list()->getPanels().front()->isNewBankRow());

    unfold (factoryId);
    auto* factory = row (factoryId);
    ASSERT_EQ (factory->getPresetStrips().size(), 3u) << "the read-only first row and two presets";
    EXPECT_NE (dynamic_cast<newpresetstrip_read_only*> (factory->getPresetStrips().front()), nullptr);
    ASSERT_NE (factory->findPresetStrip (factoryDrive), nullptr);
    EXPECT_EQ (factory->findPresetStrip (factoryDrive)->getMappedValue ("presetname").toString(), "Factory Drive");
    saveScreenshot ("browser_factory_unfolded");

    // The user bank and the information of its Drive.
    unfold (bankA);
    auto* rig = row (bankA);
    // The row for a new preset comes first, followed by Clean, Drive and Spare.
    ASSERT_EQ (rig->getPresetStrips().size(), 4u);
    EXPECT_NE (dynamic_cast<newpresetstrip*> (rig->getPresetStrips().front()), nullptr);
    auto* s = strip (bankA, drive);
    ASSERT_NE (s, nullptr);
    // The information control is visible only while the mouse is over the strip, so the move has
    // to come before the click.
    qvtest::mouseMove (*s, centreIn (*s, *s->getNameLabel()));
    auto* info = s->getUnfoldControl();
    ASSERT_NE (info, nullptr);
    EXPECT_TRUE (info->isVisible()) << "shown while the mouse is over the strip";
    qvtest::click (*s, centreIn (*s, *info));
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return row (bankA) != nullptr && row (bankA)->getInfoPanel() != nullptr; },
                                    2000));
    auto* panelOfInfo = dynamic_cast<preset_metainfo_PRESET*> (row (bankA)->getInfoPanel());
    ASSERT_NE (panelOfInfo, nullptr);
    EXPECT_EQ (row (bankA)->getUnfoldedPreset(), drive);
    // The stored picture is 160 wide and is shown at the archive's scale; a scale of 1.5 would
    // give 240.
    EXPECT_EQ (panelOfInfo->getScreenshot().getWidth(), juce::roundToInt (160 * engine->getResourceArchive().getScale()));
    EXPECT_FALSE (panelOfInfo->getDescriptionEditor().isReadOnly()) << "a user bank's preset";
    saveScreenshot ("browser_user_bank_info");
}

TEST_F (BrowserEndToEnd, SlowSecondClickRenamesAPresetAndTheNameIsStored)
{
    openManager();
    unfold (bankA);
    auto* s = strip (bankA, clean);
    ASSERT_NE (s, nullptr);
    const auto onName = centreIn (*s, *s->getNameLabel());

    // The second press 599 ms after the first (by the browser's clock) is
    // too quick; the real gap stays over the double-click time.
    fakeNow += 5000;
    qvtest::click (*s, onName);
    qvtest::pump (450);
    fakeNow += 599;
    qvtest::click (*s, onName);
    // Waits longer than the 600 ms timer. Had the second press started it, the editor would be
    // open by now.
    qvtest::pump (700);
    EXPECT_FALSE (s->isRenaming());

    // 700 ms after the previous press: the editor opens 600 ms later.
    qvtest::pump (450);
    // The gap is counted from the second press, not the first: 700 ms is past the limit that 599
    // missed, so this press starts the timer.
    fakeNow += 700;
    qvtest::click (*s, onName);
    EXPECT_FALSE (s->isRenaming()) << "not before the timer";
    // Waits for the focus as well as for the editor, because the typed keys go to whatever holds
    // the focus.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return s->isRenaming() && s->getNameEditor()->hasKeyboardFocus (true); }, 2000));
    EXPECT_EQ (s->getNameEditor()->getText(), "Clean");

    // Typed over the selection and confirmed with Return.
    ASSERT_TRUE (window->takeFocus());
    s->getNameEditor()->grabKeyboardFocus();
    typeText (*s, "Warm Clean");
    pressKey (*s, juce::KeyPress::returnKey);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! s->isRenaming(); }, 1000));
    EXPECT_EQ (s->getMappedValue ("presetname").toString(), "Warm Clean");
    // The new name is checked in three places: on the strip, in the meta file and in the store. An
    // update of the display alone would not pass.
    EXPECT_EQ (readMeta (folderOf (bankA).getChildFile (clean + "/meta.vt"))["name"].toString(), "Warm Clean");
    EXPECT_EQ (store->getPresetName (bankA, clean), "Warm Clean");
}

TEST_F (BrowserEndToEnd, DraggingWithCtrlCopiesAndWithoutMovesBetweenBanks)
{
    openManager();
    unfold (bankA);
    // Read before the drag, so the copy is compared with the content the source had beforehand.
    const auto driveBytes = folderOf (bankA).getChildFile (drive + "/preset.dat").loadFileAsString();

    EXPECT_EQ (dragPresetOntoBank (bankA, drive, bankB, true), "Copy preset here");
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return presetNamesOnDisk (folderOf (bankB)).size() == 2; }, 2000));
    EXPECT_EQ (presetNamesOnDisk (folderOf (bankB)), juce::StringArray ({ "Drive", "Other" }));
    EXPECT_EQ (presetNamesOnDisk (folderOf (bankA)), juce::StringArray ({ "Clean", "Drive", "Spare" })) << "copied";
    const auto copy = presetFolderNamed (folderOf (bankB), "Drive");
    EXPECT_NE (copy.getFileName(), drive) << "a new UUID in the other bank";
    EXPECT_EQ (copy.getChildFile ("preset.dat").loadFileAsString(), driveBytes);
    // Dropped on the bank's strip: at the end of its order.
    EXPECT_EQ (qvtest::BrowserTestBed::sortLines (folderOf (bankB).getChildFile ("Q5_sort.txt")),
               qvtest::list ({ other, copy.getFileName() }));

    qvtest::pump (200);
    EXPECT_EQ (dragPresetOntoBank (bankA, spare, bankB, false), "Move preset here");
    // For a move, the source folder disappearing is the sign to wait for; the contents of both
    // banks are compared after that.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! folderOf (bankA).getChildFile (spare).exists(); }, 2000));
    EXPECT_EQ (presetNamesOnDisk (folderOf (bankA)), juce::StringArray ({ "Clean", "Drive" }));
    EXPECT_EQ (presetNamesOnDisk (folderOf (bankB)), juce::StringArray ({ "Drive", "Other", "Spare" }));
    EXPECT_FALSE (qvtest::BrowserTestBed::sortLines (folderOf (bankA).getChildFile ("Q5_sort.txt")).contains (spare));
    // The browser shows what is on disk.
    qvtest::pump (100);
    ASSERT_NE (row (bankA), nullptr);
    EXPECT_EQ (row (bankA)->findPresetStrip (spare), nullptr);
}

TEST_F (BrowserEndToEnd, SearchAppliesOnReturnAndDeletingAsksFirst)
{
    openManager();
    auto& search = dialog()->getPanel()->getSearchComponent()->getEditor();
    ASSERT_TRUE (window->takeFocus());
    qvtest::click (search, centreOf (search));
    search.grabKeyboardFocus();
    typeText (search, "drive");
    // The filter must still be empty here, or the Return pressed next would prove nothing.
    EXPECT_EQ (list()->getSearchText(), "") << "typing alone does not filter";
    pressKey (search, juce::KeyPress::returnKey);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return list()->getSearchText() == "drive"; }, 1000));
    qvtest::pump (50);

    // Each bank lists its matches only; one without matches takes no room.
    EXPECT_FALSE (list()->getPanels().front()->isNewBankRow());
    ASSERT_NE (row (factoryId), nullptr);
    ASSERT_NE (row (bankA), nullptr);
    // The special first row is hidden during a search too, so the factory bank goes from three
    // strips to one and My Rig from four to one.
    EXPECT_EQ (row (factoryId)->getPresetStrips().size(), 1u);
    EXPECT_NE (row (factoryId)->findPresetStrip (factoryDrive), nullptr);
    EXPECT_EQ (row (bankA)->getPresetStrips().size(), 1u);
    EXPECT_NE (row (bankA)->findPresetStrip (drive), nullptr);
    // The row object stays in the list with no height, so it can still be found by its id.
    EXPECT_EQ (row (bankB)->getHeight(), 0);

    // The cancel button empties the field and the filter at once.
    juce::Button* cancel = nullptr;
    // The button is a child of the text field itself and is recognised by its component name.
    for (auto* child : search.getChildren())
        if (child->getName() == "cancelSearch")
            cancel = dynamic_cast<juce::Button*> (child);
    ASSERT_NE (cancel, nullptr);
    qvtest::click (*cancel, centreOf (*cancel));
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return list()->getSearchText().isEmpty(); }, 1000));
    EXPECT_TRUE (list()->getPanels().front()->isNewBankRow());

    // Delete "Other": the question first, then the folder goes.
    unfold (bankB);
    auto* s = strip (bankB, other);
    ASSERT_NE (s, nullptr);
    qvtest::mouseMove (*s, centreIn (*s, *s->getNameLabel()));
    auto* del = s->findControl ("delete");
    ASSERT_NE (del, nullptr);
    qvtest::click (*s, centreIn (*s, *del));
    // The strip is fetched anew on each pass, and its confirmation appears only after the click
    // has been handled.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return strip (bankB, other) != nullptr && strip (bankB, other)->getConfirmation() != nullptr; }, 1000));
    auto* question = strip (bankB, other)->getConfirmation();
    EXPECT_EQ (question->getQuestion(),
               "This will delete the preset and there is no way to undo.\nAre you sure you want to continue?");
    EXPECT_EQ (question->getTitleBar()->getTitle(), "Delete preset");
    EXPECT_TRUE (folderOf (bankB).getChildFile (other).exists()) << "nothing before the answer";
    auto* yes = question->getButtonBar()->getButton (0);
    ASSERT_NE (yes, nullptr);
    EXPECT_EQ (yes->getButtonText(), "Delete");
    qvtest::click (*yes, centreOf (*yes));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! folderOf (bankB).getChildFile (other).exists(); }, 2000));
    // Other was the only preset of this bank, so its order file has no lines left.
    EXPECT_TRUE (qvtest::BrowserTestBed::sortLines (folderOf (bankB).getChildFile ("Q5_sort.txt")).isEmpty());
    qvtest::pump (100);
    EXPECT_EQ (strip (bankB, other), nullptr);
}

TEST_F (BrowserEndToEnd, DoubleClickingAPresetLoadsItIntoTheEngineWhichPlaysIt)
{
    openManager();
    unfold (bankA);
    auto* s = strip (bankA, drive);
    ASSERT_NE (s, nullptr);
    fakeNow += 5000;
    qvtest::doubleClick (*s, centreIn (*s, *s->getNameLabel()));
    // The pair holds the bank id first and the preset's UUID second.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine->getPresetIds().second == drive; }, 3000));
    EXPECT_EQ (engine->getPresetIds().first, bankA);

    juce::StringArray modules;
    for (const auto& m : engine->getModuleUuids())
        modules.add (plainId (m));
    // The comparison includes the order: the clean module comes before the overdrive, as in the
    // stored preset.
    EXPECT_EQ (modules, qvtest::list ({ plainId (cleanThruUuid), plainId (greenOverdriveUuid) }));

    // The list marks what plays now.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return strip (bankA, drive) != nullptr && strip (bankA, drive)->isCurrent(); }, 2000));
    EXPECT_TRUE (row (bankA)->getBankStrip()->isCurrent());
    EXPECT_FALSE (strip (bankA, clean)->isCurrent());

    // A short render: a sine in, sound out.
    std::vector<float> left (512), right (512);
    // The phase lives outside the block loop, so the sine continues without a jump from one block
    // to the next.
    double phase = 0.0, energy = 0.0;
    for (int block = 0; block < 20; ++block)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = right[i] = 0.2f * (float) std::sin (phase);
            phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0;
        }
        // Input and output are the same buffers. Each block overwrites them, which is why the sine
        // is written afresh before every call.
        float* ch[2] = { left.data(), right.data() };
        engine->processBlock (ch, ch, (int) left.size());
        // The first ten blocks, 5120 samples or about 107 ms at 48 kHz, are not counted, so that a
        // start-up transient cannot stand in for steady sound.
        if (block >= 10)
            for (auto v : left)
                energy += (double) v * v;
    }
    EXPECT_GT (energy, 1.0e-3) << "the loaded preset passes sound";
}

TEST_F (BrowserEndToEnd, AGigSlotPicksItsPresetThroughTheBrowser)
{
    // The gig processor has an engine of its own but shares the fixture's store, so both see the
    // same banks.
    auto processor = std::make_unique<jAudioProcessorGigEnabled>();
    processor->setPresetStore (store.get());
    if (auto* e = processor->getEngine())
        e->setPresetStore (store.get());
    processor->prepareToPlay (48000.0, 512);
    juce::Component mainWindow;
    processor->setWindow (&mainWindow);

    auto* slot = new gigSlot (&host, processor.get(), 0, &mainWindow);
    host.addAndMakeVisible (slot);
    slot->setBounds (20, 60, 180, 140);
    qvtest::pump (30);
    ASSERT_FALSE (slot->isLoaded());

    // The middle of the 180 by 140 slot.
    slot->clickAt ({ 90, 70 });
    qvtest::pump (50);
    auto* browser = dynamic_cast<presetmanagerPRESETS*> (slot->getBrowser());
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getBrowserListener(), slot);
    auto* slotList = browser->getBankPanel();
    ASSERT_TRUE (slotList->isLoadOnly());

    auto* r = slotList->findPanel (bankA);
    ASSERT_NE (r, nullptr);
    // unfold() works on the title bar's dialog, whereas this browser belongs to the slot, so the
    // row is opened and awaited by hand.
    qvtest::doubleClick (*r->getBankStrip(), centreIn (*r->getBankStrip(), *r->getBankStrip()->getNameLabel()));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return slotList->findPanel (bankA) != nullptr
                                                 && slotList->findPanel (bankA)->findPresetStrip (clean) != nullptr; },
                                    2000));
    auto* s = slotList->findPanel (bankA)->findPresetStrip (clean);
    fakeNow += 5000;
    qvtest::doubleClick (*s, centreIn (*s, *s->getNameLabel()));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return slot->isLoaded(); }, 3000));
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return slot->getBrowser() == nullptr; }, 2000)) << "the pick closes it";
    // The fixture's engine never had a preset loaded, so an empty id shows that the pick went to
    // the slot alone.
    EXPECT_TRUE (engine->getPresetIds().second.isEmpty()) << "the main engine plays on";

    // The slot is taken out of the host and deleted while the processor it points to still exists.
    host.removeChildComponent (slot);
    delete slot;
    qvtest::pump (30);
    // The processor is declared before mainWindow and would otherwise outlive it at the end of the
    // scope. Releasing it here keeps its window pointer valid to the end.
    processor.reset();
}

// The factory bank the program ships with, as a player first meets it: listed
// read-only under its name, its presets loadable, and each one plays.
TEST_F (BrowserEndToEnd, TheBundledFactoryBankIsBrowsedAndItsPresetsPlay)
{
    const juce::File bundled (qvtest::binaryPath() + "/shared/presets_packed/factory.sa");
    ASSERT_TRUE (bundled.existsAsFile()) << "build the qv_shared_data target";
    ASSERT_TRUE (bundled.copyFileTo (files.shared().getChildFile ("presets_packed/factory.sa")));
    // The archive was copied in without the store's knowledge, so the store must read the folder
    // again before it can list the bank.
    store->forceRefresh();
    const auto presets = store->getPresets ("factory.sa");
    ASSERT_GE (presets.size(), 3u);

    openManager();
    ASSERT_NE (row ("factory.sa"), nullptr);
    // The expected name is taken from the store, so the test does not depend on how the bundled
    // bank is called.
    EXPECT_EQ (row ("factory.sa")->getBankStrip()->getShownName(), store->getBankName ("factory.sa"));
    unfold ("factory.sa");
    ASSERT_EQ (row ("factory.sa")->getPresetStrips().size(), presets.size() + 1) << "the read-only row first";
    EXPECT_NE (dynamic_cast<newpresetstrip_read_only*> (row ("factory.sa")->getPresetStrips().front()), nullptr);

    // Each preset loads by a double-click and passes sound.
    for (const auto& p : presets)
    {
        SCOPED_TRACE (store->getPresetName ("factory.sa", p.uuid).toStdString());
        auto* s = strip ("factory.sa", p.uuid);
        ASSERT_NE (s, nullptr);
        // A player scrolls down to the presets below the list's fold.
        if (auto* viewport = s->findParentComponentOfClass<juce::Viewport>())
            if (auto* viewed = viewport->getViewedComponent())
            {
                // The strip's top is converted to the coordinates of the scrolled content and
                // shown 4 pixels below the edge: a top of 300 scrolls to 296, and a top of 2 is
                // limited to 0.
                viewport->setViewPosition (0, juce::jmax (0, viewed->getLocalArea (s, s->getLocalBounds()).getY() - 4));
                qvtest::pump (30);
                // Fetched again after the pump, because messages handled there may have changed
                // the list.
                s = strip ("factory.sa", p.uuid);
                ASSERT_NE (s, nullptr);
            }
        fakeNow += 5000;
        qvtest::doubleClick (*s, centreIn (*s, *s->getNameLabel()));
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine->getPresetIds().second == p.uuid; }, 5000));
        EXPECT_EQ (engine->getPresetIds().first, "factory.sa");
        EXPECT_GT (engine->getModuleUuids().size(), 0);
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return strip ("factory.sa", p.uuid) != nullptr
                                                      && strip ("factory.sa", p.uuid)->isCurrent(); }, 2000));

        std::vector<float> left (512), right (512);
        double phase = 0.0, energy = 0.0;
        for (int block = 0; block < 40; ++block)
        {
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = right[i] = 0.2f * (float) std::sin (phase);
                phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0;
            }
            float* ch[2] = { left.data(), right.data() };
            engine->processBlock (ch, ch, (int) left.size());
            // Counts only the second half of the 40 blocks. That gives each preset 10240 samples,
            // about 213 ms, to settle after loading.
            if (block >= 20)
                for (auto v : left)
                    energy += (double) v * v;
        }
        EXPECT_GT (energy, 1.0e-4) << "the loaded preset passes sound";
        // An infinite sum would pass the comparison above, so it is ruled out separately.
        EXPECT_TRUE (std::isfinite (energy));
    }
    saveScreenshot ("browser_bundled_factory");
}
} // namespace
} // namespace browser_gui_tests
