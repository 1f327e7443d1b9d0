// The account as a player meets it in the built programs: the standalone
// program and the plug-in in a host, each a process of its own, against the
// local fake service, sharing one session store in the player's account
// folder. Everything the player does goes through the display (xdotool);
// what the programs did is read from the service's log, the account folder
// and the screen.
#include "tests/account/fakeservice.h"
#include "tests/hosts/standalone/standalonetestsupport.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/jackserver.h"
#include "tests/support/qvtestfiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <sys/stat.h>

namespace accountprograms_tests
{
namespace
{
using qvtest::guiDisplayName;

const juce::File binaryDir (qvtest::binaryPath());
const juce::File builtProgram = binaryDir.getChildFile ("hosts/standalone/quorvane-app");
const juce::File builtBundle (qvtest::vst3BundleText);
const juce::File pluginHost = binaryDir.getChildFile ("tools/qv-vst3host/qv-vst3host");

// The sign-in page's fill, where the editor without it shows its dark
// background.
const juce::Colour signInPageFill (43, 45, 49);

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (100);
    }
    return true;
}

class AccountPrograms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! builtProgram.existsAsFile() || ! pluginHost.existsAsFile()
            || ! builtBundle.getChildFile ("Contents/x86_64-linux/Quorvane.so").existsAsFile())
            GTEST_SKIP() << "build quorvane-app, quorvane_vst3 and qv-vst3host first";
        for (const auto* tool : { "/usr/bin/xdotool", "/usr/bin/import" })
            ASSERT_TRUE (juce::File (tool).existsAsFile()) << tool << " (tools/setup-deps.sh installs it)";
        ASSERT_TRUE (qvtest::ensureGui());
        ::setenv ("DISPLAY", guiDisplayName().toRawUTF8(), 1);

        juce::String problem;
        ASSERT_TRUE (service.start (problem)) << problem;

        root = temp.getFile();
        sharedRoot = qvtest::installProgramCopy (root, builtProgram);
        ASSERT_TRUE (sharedRoot.isDirectory());
        root.getChildFile ("browser").createDirectory();

        // The service the programs are set up for, in the shared folder both
        // read.
        const juce::String base (service.base());
        sharedRoot.getChildFile ("Q5_accountServiceAddress.txt").replaceWithText (base);
        sharedRoot.getChildFile ("Q5_accountClientId.txt").replaceWithText ("qv-client");
        sharedRoot.getChildFile ("Q5_cloudApiAddress.txt").replaceWithText (base);
        sharedRoot.getChildFile ("Q5_accountSignInResultAddress.txt").replaceWithText (base + "/signed-in");

        // A browser that only notes what it was asked to open.
        const auto opener = root.getChildFile ("browser/xdg-open");
        opener.replaceWithText ("#!/bin/sh\necho \"$@\" >> \"" + root.getChildFile ("opened.txt").getFullPathName()
                                + "\"\n");
        opener.setExecutePermission (true);

        // The plug-in from a copy of the built bundle that names the same
        // shared folder.
        const auto bundle = root.getChildFile ("plugins/Quorvane.vst3");
        ASSERT_TRUE (builtBundle.copyDirectoryTo (bundle));
        ASSERT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/sharedfolder.txt").replaceWithText (sharedRoot.getFullPathName()));
        pluginBundle = bundle;
    }

    std::vector<std::string> environment() const
    {
        auto env = qvtest::playerEnvironment (root, qvtest::unusedJackServerName(),
                                              root.getChildFile ("browser").getFullPathName() + ":/usr/bin:/bin");
        // The fake service's authority, as curl's own tool would take it.
        env.push_back ("CURL_CA_BUNDLE=" + service.caFile());
        return env;
    }

    // What the display shows, and the same saved as a screenshot.
    juce::Image screen (const juce::String& shot = {})
    {
        const auto file = root.getChildFile ("screen.png");
        file.deleteFile();
        if (qvtest::runProgram (juce::File ("/usr/bin/import"), { "-display", guiDisplayName(), "-window", "root", file.getFullPathName() },
                                30000)
                .code
            != 0)
            return {};
        if (shot.isNotEmpty())
            file.copyFileTo (qvtest::screenshotFile (shot));
        return juce::ImageFileFormat::loadFrom (file);
    }

    // The requests of the log that match, as "METHOD path" with their bearer
    // token.
    struct Request
    {
        std::string method, path, bearer;
    };
    std::vector<Request> requests (const std::string& pathPrefix) const
    {
        std::vector<Request> found;
        for (const auto& e : service.log())
        {
            const auto path = e.value ("path", std::string());
            if (path.rfind (pathPrefix, 0) != 0)
                continue;
            auto bearer = e.value ("authorization", std::string());
            bearer = bearer.rfind ("Bearer ", 0) == 0 ? bearer.substr (7) : std::string();
            found.push_back ({ e.value ("method", std::string()), path, bearer });
        }
        return found;
    }

    // The user details requests that carried a token.
    std::vector<std::string> signedUserInfoTokens() const
    {
        std::vector<std::string> tokens;
        for (const auto& r : requests ("/userinfo"))
            if (! r.bearer.empty())
                tokens.push_back (r.bearer);
        return tokens;
    }

    // The plug-in's editor opened, shown and closed in a host process.
    qvtest::ProgramRun runPluginEditor (const juce::String& shot)
    {
        for (const auto& e : environment())
        {
            const auto eq = e.find ('=');
            ::setenv (e.substr (0, eq).c_str(), e.substr (eq + 1).c_str(), 1);
        }
        const auto png = qvtest::screenshotFile (shot);
        return qvtest::runProgram (pluginHost, { "--plugin", pluginBundle.getFullPathName(), "--editor", png.getFullPathName() },
                                   120000);
    }

    kestrunetest::FakeService service;
    qvtest::scratchFolder temp { "qvacct" };
    juce::File root, sharedRoot, pluginBundle;
};

// The main window's editor: below the 24-pixel menu bar, the window's width.
struct editorPlace
{
    juce::Rectangle<int> window;
    juce::Point<int> centre() const { return { window.getCentreX(), window.getY() + 24 + (window.getHeight() - 24) / 2 }; }
    // The sign-in page (520 x 240, centred) and its row of buttons.
    juce::Point<int> pageFillPoint() const { return centre() + juce::Point<int> (0, -100); }
    juce::Point<int> browserButton() const { return centre() + juce::Point<int> (-164, 56); }
    juce::Point<int> codeButton() const { return centre() + juce::Point<int> (-1, 56); }
    juce::Point<int> laterButton() const { return centre() + juce::Point<int> (163, 56); }
    juce::Point<int> fileMenu() const { return window.getTopLeft() + juce::Point<int> (35, 12); }
    // The audio settings that the reminder opens: its Close button.
    juce::Point<int> deviceSettingsClose() const { return centre() + juce::Point<int> (0, 260); }
};

TEST_F (AccountPrograms, SignInFromTheFileMenuAndThePlugInSharesTheSession)
{
    qvtest::startedProgram app (root.getChildFile ("bin/quorvane-app"), environment(), root.getChildFile ("program.log"));
    ASSERT_TRUE (app.started());

    // The main window: the largest one the program shows.
    editorPlace place;
    juce::String mainWindow;
    ASSERT_TRUE (waitUntil ([&] {
        if (app.hasEnded())
            return true;
        for (const auto& w : qvtest::windowsOf (app.getPid()))
            if (w.bounds.getWidth() > 800)
            {
                place.window = w.bounds;
                mainWindow = w.id;
            }
        return ! place.window.isEmpty();
    }, 60000));
    ASSERT_FALSE (place.window.isEmpty()) << "no window appeared; the program said:\n" << app.printed();

    // A choice from the File menu by keys, once its window is open; done
    // when the menu has closed again.
    auto chooseFromFileMenu = [&] (const juce::StringArray& keys, const juce::String& shot) {
        const auto before = qvtest::windowsOf (app.getPid(), {}).size();
        // A menu's window takes no keys: they go to the window with the
        // focus, which passes them to the menu. With no window manager the
        // focus stays where the last closed window left it, so the main
        // window is given it, as a player's click on it would.
        qvtest::focusWindow (mainWindow);
        if (! qvtest::clickAt (place.fileMenu())
            || ! waitUntil ([&] { return qvtest::windowsOf (app.getPid(), {}).size() > before; }, 15000))
            return false;
        // A mapped menu takes its keys only once it is painted and has the
        // focus, which a slow build (the sanitizers) may take a while for.
        juce::Thread::sleep (1000);
        if (shot.isNotEmpty())
            screen (shot);
        return qvtest::typeKeys (keys)
               && waitUntil ([&] { return qvtest::windowsOf (app.getPid(), {}).size() <= before; }, 15000);
    };

    auto signInShown = [&] {
        const auto image = screen();
        return image.isValid() && near (image.getPixelAt (place.pageFillPoint().x, place.pageFillPoint().y), signInPageFill, 8);
    };

    // Nobody is signed in: once the stored session has been asked about
    // (a user details request without a token) the sign-in lies over the
    // editor.
    ASSERT_TRUE (waitUntil (signInShown, 30000)) << app.printed();
    EXPECT_FALSE (requests ("/userinfo").empty());
    EXPECT_TRUE (signedUserInfoTokens().empty());
    screen ("account_program_signin_overlay");

    // "Not now": then the program reminds the player that no audio device is
    // set up, in a window of its own, and opens the audio settings.
    ASSERT_TRUE (qvtest::clickAt (place.laterButton()));
    qvtest::xWindow reminder;
    ASSERT_TRUE (waitUntil ([&] {
        for (const auto& w : qvtest::windowsOf (app.getPid()))
            if (w.bounds.getWidth() < 800 && w.bounds.getHeight() > 100)
                reminder = w;
        return reminder.id.isNotEmpty();
    }, 15000)) << "no audio-device reminder after the sign-in closed";
    // The reminder may show before the editor under it has repainted
    // without the sign-in: on a busy machine that repaint comes later.
    EXPECT_TRUE (waitUntil ([&] { return ! signInShown(); }, 15000)) << "the sign-in still lies over the editor";
    screen ("account_program_device_reminder");
    // On a busy machine the reminder can be found before its button takes a
    // click, or before it settles where it stays: while it is open, its OK
    // is clicked again where it now lies.
    const auto reminderNow = [&] {
        std::optional<qvtest::xWindow> found;
        for (const auto& w : qvtest::windowsOf (app.getPid()))
            if (w.id == reminder.id)
                found = w;
        return found;
    };
    bool reminderClosed = false;
    for (int attempt = 0; attempt < 5 && ! reminderClosed; ++attempt)
    {
        const auto now = reminderNow();
        if (! now)
            break;
        ASSERT_TRUE (qvtest::clickAt (now->bounds.getTopLeft()
                                      + juce::Point<int> (now->bounds.getWidth() / 2, now->bounds.getHeight() - 52)));
        reminderClosed = waitUntil ([&] { return ! reminderNow().has_value(); }, 4000);
    }
    ASSERT_FALSE (reminderNow().has_value()) << "the reminder's OK closes it";
    ASSERT_TRUE (qvtest::clickAt (place.deviceSettingsClose()));
    juce::Thread::sleep (500);

    // File > "Sign In..." (the second item the keys reach: the gig items are
    // off outside gig mode) brings the sign-in back; "Get a code" asks the
    // service for a device code, which the player approves elsewhere.
    ASSERT_TRUE (chooseFromFileMenu ({ "Down", "Down", "Return" }, "account_program_file_menu_signed_out"));
    ASSERT_TRUE (waitUntil (signInShown, 10000)) << "File > Sign In... shows the sign-in";
    ASSERT_TRUE (qvtest::clickAt (place.codeButton()));
    ASSERT_TRUE (waitUntil ([&] { return ! requests ("/oauth2/device_authorization").empty(); }, 15000));
    juce::Thread::sleep (500);
    screen ("account_program_signin_code");
    ASSERT_TRUE (service.control ({ { "approve_devices", true } }));

    // Signed in: the token verified and stored, the user's details fetched
    // with it, the sign-in gone.
    ASSERT_TRUE (waitUntil ([&] { return ! signedUserInfoTokens().empty(); }, 30000)) << app.printed();
    ASSERT_TRUE (waitUntil ([&] { return ! signInShown(); }, 10000));
    const auto accountFolder = root.getChildFile ("data/OrvantaBrands/Kestrune");
    EXPECT_TRUE (accountFolder.getChildFile ("SESSION").existsAsFile());
    const auto token = signedUserInfoTokens().back();
    ASSERT_TRUE (chooseFromFileMenu ({ "Escape" }, "account_program_file_menu_signed_in"));

    // The plug-in, in a host of its own while the program runs, opens its
    // editor signed in from the same store: its user details request carries
    // a token of the shared session, and it asks for no sign-in of its own.
    const auto codesBefore = requests ("/oauth2/device_authorization").size();
    const auto detailsBefore = signedUserInfoTokens().size();
    const auto plugged = runPluginEditor ("account_plugin_signed_in");
    ASSERT_EQ (plugged.code, 0) << plugged.printed;
    const auto afterPlugIn = signedUserInfoTokens();
    ASSERT_GT (afterPlugIn.size(), detailsBefore)
        << "the plug-in asked for the user's details with the stored session; the service saw "
        << service.log().dump() << "\nthe host said:\n" << plugged.printed;
    EXPECT_EQ (requests ("/oauth2/device_authorization").size(), codesBefore);
    std::set<std::string> sessionTokens (afterPlugIn.begin(), afterPlugIn.end());
    EXPECT_TRUE (sessionTokens.count (token) == 1);

    // File > Logout in the program (past the disabled "Signed in as ..."
    // line and "Edit Profile..."): the sign-in comes back, and the plug-in
    // opened after it finds nobody signed in.
    ASSERT_TRUE (chooseFromFileMenu ({ "Down", "Down", "Down", "Return" }, {}));
    ASSERT_TRUE (waitUntil (signInShown, 15000)) << "Logout brings the sign-in back";
    screen ("account_program_signed_out_again");
    const auto signedBefore = signedUserInfoTokens().size();
    const auto unsignedBefore = requests ("/userinfo").size() - signedBefore;
    const auto again = runPluginEditor ("account_plugin_signed_out");
    ASSERT_EQ (again.code, 0) << again.printed;
    EXPECT_EQ (signedUserInfoTokens().size(), signedBefore) << "no token is left to send";
    EXPECT_GT (requests ("/userinfo").size() - signedUserInfoTokens().size(), unsignedBefore);

    EXPECT_TRUE (app.stop (SIGTERM, 15000)) << "SIGTERM quits like the close button";
    EXPECT_FALSE (juce::File (root.getChildFile ("opened.txt")).existsAsFile()) << "the device sign-in opens no browser";
}
} // namespace
} // namespace accountprograms_tests
