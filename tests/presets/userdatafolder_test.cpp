#include "presets/atomicfile.h"
#include "presets/sharedfolder.h"
#include "presets/userdatafolder.h"
#include "tests/presets/localsharedfolderstate.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/unwritablefolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace userdatafolder_tests
{
namespace
{
// XDG_DATA_HOME below the test's folder while the object lives.
struct DataHome
{
    explicit DataHome (const juce::File& folder)
    {
        if (const char* old = std::getenv ("XDG_DATA_HOME"))
            saved = old;
        had = std::getenv ("XDG_DATA_HOME") != nullptr;
        ::setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~DataHome()
    {
        if (had)
            ::setenv ("XDG_DATA_HOME", saved.c_str(), 1);
        else
            ::unsetenv ("XDG_DATA_HOME");
    }
    std::string saved;
    bool had = false;
};

struct UserDataFolderTest : ::testing::Test
{
    qvtest::TempFolder tmp;
    DataHome home { tmp.file ("home/.local/share") };
    juce::File installed = tmp.file ("usr/share/Quorvane");
    juce::File user = tmp.file ("home/.local/share/Quorvane");

    void SetUp() override
    {
        tmp.writeText ("usr/share/Quorvane/modules/amp.sa", "amp");
        tmp.writeText ("usr/share/Quorvane/presets_packed/factory.sa", "bank");
        tmp.writeText ("usr/share/Quorvane/presets/customizations/tg_amps/Tweed.png", "art");
        tmp.writeText ("usr/share/Quorvane/Q5_vexil.xml", "<vexil/>");
    }

    juce::String link (const juce::String& name) const
    {
        const auto f = user.getChildFile (name);
        return f.isSymbolicLink() ? f.getNativeLinkedTarget() : juce::String();
    }
};

TEST_F (UserDataFolderTest, FollowsXdgDataHome)
{
    EXPECT_EQ (qv::userDataFolder(), user);
    ::setenv ("XDG_DATA_HOME", "relative/path", 1);
    EXPECT_EQ (qv::userDataFolder(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Quorvane"));
    ::unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (qv::userDataFolder(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Quorvane"));
}

// The build tree or an installation made before the mark: used as it is,
// and no folder of the user's is made. A marked installation is never
// written, even by a user who may, unless it is the user's own data folder.
TEST_F (UserDataFolderTest, AWritableFolderIsUsedAsItIsUnlessItIsAnInstallation)
{
    juce::String problem;
    EXPECT_EQ (qv::playerDataFolder (installed, true, problem), installed);
    EXPECT_TRUE (problem.isEmpty());
    EXPECT_FALSE (user.exists());

    tmp.writeText ("usr/share/Quorvane/" + juce::String (qv::installedMarkerName), "");
    EXPECT_EQ (qv::playerDataFolder (installed, true, problem), user);
    EXPECT_TRUE (problem.isEmpty()) << problem;
    EXPECT_TRUE (user.getChildFile ("modules/amp.sa").isSymbolicLink());
    EXPECT_FALSE (user.getChildFile (qv::installedMarkerName).exists()) << "the mark is the installation's alone";

    // An install into ~/.local: the installed folder is the user's own.
    DataHome own (tmp.file ("usr/share"));
    EXPECT_EQ (qv::playerDataFolder (installed, true, problem), installed);
    EXPECT_TRUE (problem.isEmpty());
}

TEST_F (UserDataFolderTest, AReadOnlyInstallationIsShownInTheUsersFolderAndNeverWritten)
{
    qvtest::UnwritableFolder guard (installed);
    REQUIRE_UNWRITABLE (guard);

    juce::String problem;
    ASSERT_EQ (qv::playerDataFolder (installed, true, problem), user);
    EXPECT_TRUE (problem.isEmpty()) << problem;
    for (const auto* name : { "modules/amp.sa", "presets_packed/factory.sa", "presets/customizations/tg_amps/Tweed.png",
                              "Q5_vexil.xml" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (link (name), installed.getChildFile (name).getFullPathName());
        EXPECT_EQ (user.getChildFile (name).loadFileAsString(), installed.getChildFile (name).loadFileAsString());
    }
    EXPECT_TRUE (user.getChildFile ("presets/customizations").isDirectory());
    EXPECT_FALSE (user.getChildFile ("presets").isSymbolicLink()) << "a folder of the player's own to save into";

    // A file written over a bundled one replaces the link, not the file.
    ASSERT_TRUE (qv::replaceFileAtomically (user.getChildFile ("Q5_vexil.xml"), "<mine/>", 7, problem)) << problem;
    EXPECT_FALSE (user.getChildFile ("Q5_vexil.xml").isSymbolicLink());
    EXPECT_EQ (user.getChildFile ("Q5_vexil.xml").loadFileAsString(), "<mine/>");
    EXPECT_EQ (installed.getChildFile ("Q5_vexil.xml").loadFileAsString(), "<vexil/>");

    // The next start keeps the player's file.
    ASSERT_EQ (qv::playerDataFolder (installed, true, problem), user);
    EXPECT_EQ (user.getChildFile ("Q5_vexil.xml").loadFileAsString(), "<mine/>");
}

// What an update or a move of the installation does to the user's links,
// and what the player removed stays removed.
TEST_F (UserDataFolderTest, LinksFollowTheInstallation)
{
    juce::String problem;
    ASSERT_TRUE (user.createDirectory());
    ASSERT_TRUE (qv::linkInstalledContent (installed, user, problem)) << problem;
    ASSERT_TRUE (user.getChildFile ("modules/amp.sa").isSymbolicLink());

    // The player deletes a bundled clip and a whole bundled folder.
    ASSERT_TRUE (user.getChildFile ("modules/amp.sa").deleteFile());
    ASSERT_TRUE (user.getChildFile ("presets/customizations").deleteRecursively());
    // An update adds a module and drops the packed bank.
    tmp.writeText ("usr/share/Quorvane/modules/new.sa", "new");
    ASSERT_TRUE (installed.getChildFile ("presets_packed/factory.sa").deleteFile());

    ASSERT_TRUE (qv::linkInstalledContent (installed, user, problem)) << problem;
    EXPECT_FALSE (user.getChildFile ("modules/amp.sa").exists());
    EXPECT_FALSE (user.getChildFile ("presets/customizations").exists());
    EXPECT_EQ (link ("modules/new.sa"), installed.getChildFile ("modules/new.sa").getFullPathName());
    EXPECT_FALSE (user.getChildFile ("presets_packed/factory.sa").isSymbolicLink()) << "a dangling link is removed";
    EXPECT_TRUE (installed.getChildFile ("modules/amp.sa").existsAsFile());

    // The bank comes back in a later update: it is linked again.
    tmp.writeText ("usr/share/Quorvane/presets_packed/factory.sa", "bank 2");
    ASSERT_TRUE (qv::linkInstalledContent (installed, user, problem)) << problem;
    EXPECT_EQ (user.getChildFile ("presets_packed/factory.sa").loadFileAsString(), "bank 2");

    // The installation moves: the links follow it.
    const auto moved = tmp.file ("opt/Quorvane");
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    ASSERT_TRUE (installed.moveFileTo (moved));
    ASSERT_TRUE (qv::linkInstalledContent (moved, user, problem)) << problem;
    EXPECT_EQ (link ("modules/new.sa"), moved.getChildFile ("modules/new.sa").getFullPathName());
    EXPECT_EQ (link ("Q5_vexil.xml"), moved.getChildFile ("Q5_vexil.xml").getFullPathName());
}

// A link that could not be made at one start (the player's folder could not
// be written then) is made at the next, once it can: only what was linked
// counts as linked, and a name never linked is no name the player removed.
TEST_F (UserDataFolderTest, ALinkThatCouldNotBeMadeIsMadeAtTheNextStart)
{
    tmp.writeText ("usr/share/Quorvane/clones/default.tg", "clone");
    tmp.writeText ("usr/share/Quorvane/clones/crunch.tg", "clone 2");
    ASSERT_TRUE (user.getChildFile ("clones").createDirectory());
    juce::String problem;
    {
        qvtest::UnwritableFolder guard (user.getChildFile ("clones"));
        REQUIRE_UNWRITABLE (guard);
        EXPECT_FALSE (qv::linkInstalledContent (installed, user, problem));
        EXPECT_TRUE (problem.contains ("clones/")) << problem;
        EXPECT_FALSE (user.getChildFile ("clones/default.tg").exists());
        EXPECT_TRUE (user.getChildFile ("modules/amp.sa").isSymbolicLink()) << "the rest is linked";
    }
    ASSERT_TRUE (qv::linkInstalledContent (installed, user, problem)) << problem;
    for (const auto* name : { "clones/default.tg", "clones/crunch.tg" })
        EXPECT_EQ (link (name), installed.getChildFile (name).getFullPathName()) << name;

    // A folder that could not be made is made (and filled) later too.
    tmp.writeText ("usr/share/Quorvane/profiles/input/a.vexilprofile", "p");
    {
        qvtest::UnwritableFolder guard (user);
        REQUIRE_UNWRITABLE (guard);
        EXPECT_FALSE (qv::linkInstalledContent (installed, user, problem));
    }
    ASSERT_TRUE (qv::linkInstalledContent (installed, user, problem)) << problem;
    EXPECT_TRUE (user.getChildFile ("profiles/input/a.vexilprofile").isSymbolicLink());
}

// A player's own links into their folder (a bank on a stick, impulse
// responses on a share) are theirs: a start with the drive unmounted keeps
// them. Only links the installation made are removed when their file goes.
TEST_F (UserDataFolderTest, ThePlayersOwnLinksAreKeptWhileTheirTargetIsAway)
{
    juce::String problem;
    ASSERT_TRUE (user.createDirectory());
    ASSERT_TRUE (qv::linkInstalledContent (installed, user, problem)) << problem;
    const auto away = tmp.file ("media/usb");   // never made: the drive is unmounted
    const std::pair<const char*, juce::String> own[] {
        { "presets/MyBank", away.getChildFile ("MyBank").getFullPathName() },
        { "cabinets/NAS IRs", "/mnt/qv-test-unmounted-nas/IRs" },
        { "presets/gig.qvp", away.getChildFile ("gig.qvp").getFullPathName() },
        { "modules/amp2.sa", away.getChildFile ("modules/amp2.sa").getFullPathName() },
    };
    for (const auto& [name, target] : own)
    {
        ASSERT_TRUE (user.getChildFile (name).getParentDirectory().createDirectory());
        ASSERT_TRUE (juce::File (target).createSymbolicLink (user.getChildFile (name), true)) << name;
    }
    // An update drops a bundled module: its link goes.
    ASSERT_TRUE (installed.getChildFile ("modules/amp.sa").deleteFile());

    EXPECT_TRUE (qv::linkInstalledContent (installed, user, problem)) << problem;
    for (const auto& [name, target] : own)
        EXPECT_EQ (link (name), target) << name;
    EXPECT_FALSE (user.getChildFile ("modules/amp.sa").isSymbolicLink()) << "the installation's own dangling link";
}

TEST_F (UserDataFolderTest, AUserFolderThatCannotBeMadeIsToldAndTheInstallationStillPlays)
{
    qvtest::UnwritableFolder installedGuard (installed);
    REQUIRE_UNWRITABLE (installedGuard);
    ASSERT_TRUE (tmp.file ("home/.local/share").createDirectory());
    qvtest::UnwritableFolder homeGuard (tmp.file ("home/.local/share"));
    REQUIRE_UNWRITABLE (homeGuard);

    juce::String problem;
    EXPECT_EQ (qv::playerDataFolder (installed, true, problem), installed);
    EXPECT_TRUE (problem.startsWith ("Your presets and settings cannot be saved: the folder " + user.getFullPathName()))
        << problem;
    EXPECT_TRUE (problem.contains ("could not be made (")) << problem;
}

// The process's shared folder over a read-only installation: the art from
// the installation, everything else through the user's folder; a user's
// folder that cannot be made is told once.
TEST_F (UserDataFolderTest, TheSharedFolderOfAReadOnlyInstallationIsTheUsers)
{
    tmp.file ("usr/share/Quorvane/gui/shared").createDirectory();
    tmp.writeText ("usr/share/Quorvane/gui/Q5/b.png", "b");
    tmp.writeText ("usr/bin/sharedfolder.txt", installed.getFullPathName() + "\n");
    qvtest::UnwritableFolder guard (installed);
    REQUIRE_UNWRITABLE (guard);

    using State = qvtest::LocalSharedFolderState;
    {
        qvtest::AlertRecorder alerts;
        State s;
        qv::initSharedFolderIn (s.state, {}, tmp.file ("usr/bin"), {});
        EXPECT_EQ (s.path, user.getFullPathName());
        EXPECT_EQ (s.installed, installed.getFullPathName());
        ASSERT_NE (s.gui, nullptr);
        EXPECT_TRUE (s.gui->exists ("b.png"));
        EXPECT_TRUE (alerts.texts().empty());
        EXPECT_TRUE (user.getChildFile ("modules/amp.sa").existsAsFile());
    }
    {
        ASSERT_TRUE (user.deleteRecursively());
        qvtest::UnwritableFolder homeGuard (tmp.file ("home/.local/share"));
        REQUIRE_UNWRITABLE (homeGuard);
        qvtest::AlertRecorder alerts;
        State s;
        qv::initSharedFolderIn (s.state, {}, tmp.file ("usr/bin"), {});
        EXPECT_EQ (s.path, installed.getFullPathName());
        ASSERT_EQ (alerts.texts().size(), 1u);
        EXPECT_TRUE (alerts.texts()[0].contains (user.getFullPathName())) << alerts.texts()[0];
    }
}
} // namespace
} // namespace userdatafolder_tests
