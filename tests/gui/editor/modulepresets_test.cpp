// Module presets from the module view: the folder per module type (names
// made safe), its creation and failure, saving and loading through the
// chosen path, and exploring the folder.

#include "gui/editor/editorviews.h"
#include "gui/editor/modulepresetsview.h"
#include "gui/editor/moduleview.h"

#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "engine/paramthread.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/systemopener.h"
#include "engine/modulelibrary.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <mutex>

namespace modulepresets_tests
{
namespace
{

namespace
{
constexpr const char* overdriveUuid = "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9";

// The process's module library is filled once, by the first engine made.
// When no test has made one yet, it is filled here with the bundled modules.
void fillLibraryWithBundledModules()
{
    static std::once_flag once;
    std::call_once (once, [] {
        if (qv::processModuleLibrary().isScanned())
            return;
        static qvtest::TempFolder folder;
        for (const auto& f : qvtest::builtShared ("modules").findChildFiles (juce::File::findFiles, false, "*.sa"))
            f.copyFileTo (folder.file ("modules/" + f.getFileName()));
        const auto saved = sharedFolderPath;
        sharedFolderPath = folder.folder().getFullPathName();
        {
            jcOfflineEngineHost host;
            jcEngine scanning (&host);
        }
        sharedFolderPath = saved;
    });
}
} // namespace

// The folder is named after the module without a trailing " Player"; names
// that could leave the presets folder lose what would, and an empty result
// falls back to the module's UUID.
TEST (ModulePresetFolderNames, PlayerSuffixAndHostileNames)
{
    const std::pair<const char*, const char*> presetNames[] = {
        { "Brimwave Tonegraft Player", "Brimwave Tonegraft" },
        { "Amp player", "Amp" },
        { "Amp PLAYER", "Amp" },
        { "A Player B Player", "A Player B" },
        { "Player", "Player" },
        { "Players Amp", "Players Amp" },
        { "Green Overdrive", "Green Overdrive" },
    };
    for (const auto& [name, expected] : presetNames)
        EXPECT_EQ (jModuleGUI::getModulePresetName (name), juce::String (expected)) << name;

    const juce::String uuid = "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9";
    const std::pair<const char*, juce::String> folders[] = {
        { "Green Overdrive", "Green Overdrive" },
        { "../../etc", "etc" },
        { "a/b\\c:d", "abcd" },
        { "....//", uuid },
        { ".hidden", "hidden" },
        { ". .x", "x" },
        { "...x..y", "xy" },
        { "", uuid },
        { "  ", uuid },
        { "~root", "~root" },
        { "line\nbreak", "linebreak" },
    };
    for (const auto& [name, expected] : folders)
        EXPECT_EQ (qv::modulePresetFolderName (name, uuid), expected) << name;
    EXPECT_EQ (qv::modulePresetFolderName ("..", "../.."), "module");
}

class ModulePresetsView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        fillLibraryWithBundledModules();
        lookAndFeel.install();
        qv::installEditorViews();
        sharedFolder.set (shared.folder());
        guiArchives.install();

        engine = std::make_unique<jcEngine> (&host);
    }

    void TearDown() override
    {
        for (int chain = 0; chain < 2; ++chain)
            for (int i = 0; i < engine->getNumModules (chain, qv::kStomps); ++i)
                if (auto* m = engine->getModule (chain, qv::kStomps, i))
                    m->deleteGUI();
        qvtest::pump (20);
        engine.reset();
        guiArchives.restore();
        sharedFolder.restore();
        qv::setOpenerProgram ({});
        lookAndFeel.remove();
    }

    // A module unknown to the library: its name is empty.
    jcModule* addUnlistedModule (const juce::String& uuid)
    {
        folder.writeText ("unlisted/circuitnetwork.xml",
                          "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/>"
                          "</circuit><circuit stockname=\"moduleoutput\" SUID=\"2\"><nodemap MODULEOUTPUT=\"a\"/>"
                          "</circuit></circuitnetwork>");
        auto* m = new jcModule (engine.get(), new jSimpleArchiveDirectory (folder.file ("unlisted").getFullPathName()), {},
                                {}, uuid, 0, qv::kStomps, false);
        engine->insertModuleInList (m, qv::kChainA, qv::kStomps, -1, false);
        return m;
    }

    // The drive knob reaches its circuit through the parameter thread; the
    // module's state holds it once the thread has delivered it.
    bool settled (jcModule* m, double drive)
    {
        return qvtest::waitFor ([&] {
            return engine->getParamThread()->getQueuedCount() == 0
                   && engine->getParamThread()->getDeliveringValue (m, "fDrive").isVoid()
                   && (double) m->getMessageValue ("fDrive") == drive;
        });
    }

    jModuleGUI* viewOf (jcModule* m) { return m != nullptr ? dynamic_cast<jModuleGUI*> (m->createGUI (&owner, true)) : nullptr; }

    qvtest::scopedLookAndFeel lookAndFeel;
    qvtest::TempFolder shared, folder;
    qvtest::AlertRecorder alerts;
    qvtest::scopedSharedFolder sharedFolder;
    qvtest::scopedGuiArchives guiArchives;
    qvtest::ownerStandIn owner { 600, 500 };
    jcOfflineEngineHost host;
    std::unique_ptr<jcEngine> engine;
};

// The first use creates the folder below the shared data folder; a file in
// its way (or no shared data folder) is reported and opens no chooser.
TEST_F (ModulePresetsView, FolderIsCreatedOrTheFailureReported)
{
    const juce::String uuid = "44444444-dddd-4000-8000-000000000001";
    auto* view = viewOf (addUnlistedModule (uuid));
    ASSERT_NE (view, nullptr);
    const auto expected = shared.file ("module presets/" + uuid);
    EXPECT_EQ (view->getModulePresetFolder(), expected);
    EXPECT_FALSE (expected.exists());
    EXPECT_EQ (qv::prepareModulePresetFolder (*view), expected);
    EXPECT_TRUE (expected.isDirectory());
    EXPECT_TRUE (alerts.texts().empty());
    view->openModulePresetBrowser (false);
    ASSERT_NE (view->getFileBrowser().getChooser(), nullptr);
    view->getFileBrowser().reset();

    expected.deleteRecursively();
    shared.writeText ("module presets", "a file, not a folder");
    EXPECT_EQ (qv::prepareModulePresetFolder (*view), juce::File());
    view->openModulePresetBrowser (true);
    EXPECT_EQ (view->getFileBrowser().getChooser(), nullptr);
    const auto texts = alerts.texts();
    ASSERT_EQ (texts.size(), 2u);
    EXPECT_TRUE (texts[0].startsWith ("Could not create folder for module presets.\n"));
    EXPECT_GT (texts[0].length(), juce::String ("Could not create folder for module presets.\n").length());

    sharedFolderPath = {};
    EXPECT_EQ (view->getModulePresetFolder(), juce::File());
    EXPECT_EQ (qv::prepareModulePresetFolder (*view), juce::File());
    EXPECT_EQ (alerts.texts().size(), 3u);
}

// Saving writes the module's state to the chosen file; loading it later puts
// a module with the saved knob values in the same place.
TEST_F (ModulePresetsView, SaveThenLoadRestoresTheKnobs)
{
    if (! jKnownPluginList::isModuleInstalled (overdriveUuid))
        GTEST_SKIP() << "the module library of this process was filled without the bundled modules";

    auto* m = engine->insertModule (overdriveUuid, qv::kChainA, qv::kStomps, {}, {}, {}, -1, false, false);
    ASSERT_NE (m, nullptr);
    auto* view = viewOf (m);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getModulePresetFolder(), shared.file ("module presets/Green Overdrive"));
    const auto presetFolder = qv::prepareModulePresetFolder (*view);
    ASSERT_TRUE (presetFolder.isDirectory());

    m->say ("fDrive", 7.5, false);
    m->say ("fLevel", 2.25, false);
    ASSERT_TRUE (settled (m, 7.5));
    const auto file = presetFolder.getChildFile ("crunchy.qvrmodule");
    qv::runModulePresetChoice (*view, file.getFullPathName(), true);
    ASSERT_TRUE (file.existsAsFile());

    m->say ("fDrive", 1.0, false);
    m->say ("fLevel", 9.0, false);
    ASSERT_TRUE (settled (m, 1.0));

    qv::runModulePresetChoice (*view, file.getFullPathName(), false);
    // The load waits for the chooser's callback to be over.
    EXPECT_EQ (engine->getModule (qv::kChainA, qv::kStomps, 0), m);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine->getModule (qv::kChainA, qv::kStomps, 0) != m; }, 2000));
    auto* loaded = engine->getModule (qv::kChainA, qv::kStomps, 0);
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (engine->getNumModules (qv::kChainA, qv::kStomps), 1);
    EXPECT_DOUBLE_EQ ((double) loaded->getMessageValue ("fDrive"), 7.5);
    EXPECT_DOUBLE_EQ ((double) loaded->getMessageValue ("fLevel"), 2.25);
    EXPECT_TRUE (engine->takeNotifications().empty());
}

// A load whose view went before the message came does nothing.
TEST_F (ModulePresetsView, LoadAfterTheViewWentDoesNothing)
{
    auto* m = addUnlistedModule ("44444444-dddd-4000-8000-000000000002");
    auto* view = viewOf (m);
    ASSERT_NE (view, nullptr);
    qv::runModulePresetChoice (*view, folder.file ("missing.qvrmodule").getFullPathName(), false);
    m->deleteGUI();
    qvtest::pump (50);
    EXPECT_TRUE (engine->containsModule (m));
    EXPECT_TRUE (engine->takeNotifications().empty());

    // With the view alive the engine's reader reports the missing file.
    view = viewOf (m);
    qv::runModulePresetChoice (*view, folder.file ("missing.qvrmodule").getFullPathName(), false);
    qvtest::pump (50);
    const auto notes = engine->takeNotifications();
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].message, "Could not read module preset file.");
}

// Exploring: an alert while there is no folder, else the folder is handed
// to the desktop's opener.
TEST_F (ModulePresetsView, ExploreOpensTheFolderOrTellsThereIsNone)
{
    auto* view = viewOf (addUnlistedModule ("44444444-dddd-4000-8000-000000000003"));
    ASSERT_NE (view, nullptr);
    view->exploreModulePresetFolder();
    EXPECT_EQ (alerts.texts(), (std::vector<juce::String> { qv::noModulePresetFolderText }));

    const auto record = folder.file ("opened.txt");
    const auto script = folder.writeText ("opener.sh", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.getFullPathName() + "'\n");
    ASSERT_TRUE (script.setExecutePermission (true));
    qv::setOpenerProgram (script.getFullPathName());

    const auto presetFolder = qv::prepareModulePresetFolder (*view);
    ASSERT_TRUE (presetFolder.isDirectory());
    view->exploreModulePresetFolder();
    ASSERT_TRUE (qv::waitForOpeners (5000));
    EXPECT_TRUE (record.loadFileAsString().endsWith ("/module presets/44444444-dddd-4000-8000-000000000003"))
        << record.loadFileAsString();
    EXPECT_EQ (alerts.texts().size(), 1u);
}
} // namespace
} // namespace modulepresets_tests
