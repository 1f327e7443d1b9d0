// The account's place in the editor. Its own program: the account controller
// is made once per process from the settings and lives as long as it, so the
// run without a service comes first and the run with one after it.
#include "account/logincontroller.h"
#include "account/sessionstore.h"
#include "engine/audioprocessor.h"
#include "engine/circuitregistryfill.h"
#include "engine/engine.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/enginegui.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/account/accountfolder.h"
#include "tests/account/fakeservice.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

namespace accountpanel_test
{
namespace k = orvanta::kestrune::internal;

// The build tree's shared data. The archives are opened from here, while sharedFolderPath is
// pointed at a temporary folder with a copy of the gui part.
const juce::File builtShared (qvtest::binaryPath() + "/shared");

// Replaces two process-wide values, the shared folder path and the gui archive, with the test's
// own and restores them at the end. The editor and the processor have to live within that span,
// since they are built while the replacements are in place.
class AccountPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        ASSERT_TRUE (builtShared.getChildFile ("gui/Q5.sa").existsAsFile()) << "build qv_shared_data";
        fillCircuitRegistry();
        builtShared.getChildFile ("gui").copyDirectoryTo (shared.file ("gui"));
        shared.file ("modules").createDirectory();
        // Kept before the next line overwrites it, as TearDown has no other way to find the former
        // path.
        previousShared = sharedFolderPath;
        sharedFolderPath = shared.folder().getFullPathName();
        qv::installQuorvaneLookAndFeel();
        qv::installEditorViews();
        common = std::make_unique<jSimpleArchive> (builtShared.getChildFile ("gui/shared.sa").getFullPathName());
        product = std::make_unique<jSimpleArchive> (builtShared.getChildFile ("gui/Q5.sa").getFullPathName());
        // The product archive gets a plain pointer to the common one and does not own it. The
        // members are declared in the order common, product, so product is destroyed first.
        product->setFallback (common.get(), false);
        previousGuiArchive = guiArchive;
        guiArchive = product.get();
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        qvtest::pump (30);
        // Restored only after the editor and processor are gone and queued messages have run,
        // because until then something could still reach the product archive through this pointer.
        guiArchive = previousGuiArchive;
        sharedFolderPath = previousShared;
        k::setCertificateAuthorityFile ({});
    }

    void openEditor()
    {
        processor = std::make_unique<jAudioProcessor>();
        // The fixture owns the editor from here on. The cast gives null if the engine makes an
        // editor of another type, which the assertion then reports.
        editor.reset (dynamic_cast<jEngineGUI*> (processor->getEngine()->createEditor (*processor)));
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<qvtest::TestWindow> (*editor);
    }

    void closeEditor()
    {
        // Goes from the outside in: the window was built around the editor, and the editor was
        // made from the processor's engine. The pump afterwards lets messages that were already
        // queued run out before the caller looks at the result.
        window.reset();
        editor.reset();
        processor.reset();
        qvtest::pump (30);
    }

    // Finds a button by its exact text, or gives null. Only buttons that are showing count, so one
    // inside an overlay that is not attached to the editor is not found.
    juce::TextButton* buttonOf (juce::Component& root, const juce::String& text)
    {
        juce::TextButton* found = nullptr;
        // Held in a std::function so that the lambda can call itself by name. The walk does not
        // stop at a match, so of several matching buttons the last one visited is returned.
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c) {
            if (auto* b = dynamic_cast<juce::TextButton*> (&c); b != nullptr && b->getButtonText() == text && b->isShowing())
                found = b;
            for (auto* child : c.getChildren())
                walk (*child);
        };
        walk (root);
        return found;
    }

    // Declared first and therefore destroyed last, after the editor, the processor and the
    // archives.
    kestrunetest::TemporaryAccountHome home;
    qvtest::TempFolder shared;
    juce::String previousShared;
    std::unique_ptr<jSimpleArchive> common, product;
    jSimpleArchive* previousGuiArchive = nullptr;
    std::unique_ptr<jAudioProcessor> processor;
    std::unique_ptr<jEngineGUI> editor;
    std::unique_ptr<qvtest::TestWindow> window;
};

TEST_F (AccountPanel, NoServiceNoOverlayNoConnectionThenASignInByCode)
{
    kestrunetest::FakeService service;
    juce::String problem;
    ASSERT_TRUE (service.start (problem)) << problem;
    k::setCertificateAuthorityFile (service.caFile());

    // Shipped: nothing configured. The editor runs, and nothing is asked of
    // any account or cloud service.
    const int transfers = k::transfersStarted();
    openEditor();
    // That nothing happens can only be shown by waiting: this gives a late timer or message the
    // time to start a transfer. The fake service is already running, so a request to it would show
    // in its log.
    qvtest::pump (1500);
    EXPECT_EQ (editor->getAccountController(), nullptr);
    EXPECT_EQ (ProfileLoginController::instance(), nullptr);
    EXPECT_EQ (buttonOf (*editor, "Get a code"), nullptr);
    closeEditor();
    EXPECT_EQ (k::transfersStarted(), transfers);
    EXPECT_EQ (service.log().size(), 0u);

    // The settings name a service: the editor lays the sign-in over itself
    // once the stored session has been asked about.
    writeSharedSetting (AccountServiceSettings::accountAddressSetting, juce::String (service.base()));
    writeSharedSetting (AccountServiceSettings::clientIdSetting, "qv-client");
    writeSharedSetting (AccountServiceSettings::cloudAddressSetting, juce::String (service.base()));
    writeSharedSetting (AccountServiceSettings::signInResultSetting, juce::String (service.base() + "/signed-in"));
    openEditor();
    auto* account = editor->getAccountController();
    ASSERT_NE (account, nullptr);
    EXPECT_EQ (account, ProfileLoginController::instance());
    // The controller is itself the overlay component. It becomes a child of the editor only when
    // it has something to show, so its parent tells whether the overlay is up.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return account->getParentComponent() == editor.get() && account->isShowing(); }, 10000));
    EXPECT_EQ (account->getBounds(), editor->getLocalBounds());
    EXPECT_FALSE (account->isSignedIn());
    qvtest::pump (100);
    EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (*editor), qvtest::screenshotFile ("account_signin_overlay")));

    auto* byCode = buttonOf (*editor, "Get a code");
    ASSERT_NE (byCode, nullptr);
    // triggerClick only posts the click, so its effect appears once messages have been pumped.
    byCode->triggerClick();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return account->getUserCode().isNotEmpty(); }, 10000));
    qvtest::pump (100);
    EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (*editor), qvtest::screenshotFile ("account_signin_code")));
    // Approved only after the code has appeared, which keeps the waiting state on screen long
    // enough for the picture above.
    ASSERT_TRUE (service.control ({ { "approve_devices", true } }));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return account->isSignedIn() && account->getParentComponent() == nullptr; }, 20000));
    EXPECT_EQ (account->getDisplayName(), "Test Player");

    // The last editor of a plug-in ends the controller with its worker
    // thread; the session stays in the store.
    const int generation = ProfileLoginController::instanceGeneration();
    // Read before closing, because the controller goes with the editor. Comparing pointers would
    // prove little, since a new controller could get the old address; for the same reason account
    // is fetched again below.
    closeEditor();
    EXPECT_NE (ProfileLoginController::instanceGeneration(), generation);

    // A later editor finds the player signed in and shows no overlay; a
    // sign-out brings it back.
    openEditor();
    account = editor->getAccountController();
    ASSERT_NE (account, nullptr);
    // Until the stored session has been looked up, isSignedIn() says nothing about the player, so
    // this wait has to come first.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return account->isSessionKnown(); }, 10000));
    EXPECT_TRUE (account->isSignedIn());
    // Leaves time for an overlay that should not come; checking at once would pass even if it were
    // about to appear.
    qvtest::pump (1000);
    EXPECT_EQ (account->getParentComponent(), nullptr);
    // The log has not been cleared since the service started, so this also shows that the earlier
    // sign-in by code did not go through the authorisation page.
    EXPECT_EQ (service.count ("GET", "/oauth2/auth"), 0);
    account->logout();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return account->getParentComponent() == editor.get() && account->isShowing(); }, 10000));
    auto* later = buttonOf (*editor, "Not now");
    ASSERT_NE (later, nullptr);
    later->triggerClick();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return account->getParentComponent() == nullptr; }, 5000));
    closeEditor();
}
} // namespace accountpanel_test
