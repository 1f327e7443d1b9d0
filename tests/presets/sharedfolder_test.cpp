/*
 * Each test here builds a small installation or settings folder in a temporary directory, runs the
 * code on it and compares the resulting state, files and alerts. The folder search is driven
 * through qv::initSharedFolderIn with a state object owned by the test and a substitute registry
 * reader, so it leaves the process-wide values alone. The settings tests do use the global
 * sharedFolderPath, which their fixture redirects and puts back. Later tests cover the serial
 * counter, fixed record identifiers and the build number stamp. Many steps within one test build
 * on files and values left by earlier steps, so their order matters.
 */
#include "presets/buildnumber.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchivecreate.h"
#include "tests/presets/localsharedfolderstate.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

namespace sharedfolder_tests
{
namespace
{

namespace
{
using LocalState = qvtest::LocalSharedFolderState;

// Alerts are collected by the recorder, and the state starts fresh for each test because
// GoogleTest builds a new fixture object every time.
struct SharedFolderTest : ::testing::Test
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;
    LocalState s;
    // Counts over the whole test unless a test resets it, so a check on it covers all the init
    // calls made so far.
    int registryReads = 0;
    // Empty until a test sets it, which stands for an installation value that is not there.
    juce::String registryValue;

    // The lambda captures the fixture and looks at registryValue when it is called, so a test can
    // change the value between two init calls. It also checks that the search asks for exactly
    // this key and value name.
    qv::RegistryReader reader()
    {
        return [this] (const juce::String& key, const juce::String& value)
        {
            ++registryReads;
            EXPECT_EQ (key, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brimwave\\Shared");
            EXPECT_EQ (value, "InstallationDir");
            return registryValue;
        };
    }

    // The program folder is P/bin below the temporary folder, so a pointer text of ../Data means
    // P/Data. An empty prefix leaves the product prefix at Q5.
    void init (const juce::String& prefix = {}) { qv::initSharedFolderIn (s.state, prefix, tmp.file ("P/bin"), reader()); }

    // The queue is filled after the writer is constructed, and no call here writes it out; the
    // archive has to be complete once w goes out of scope. The one-byte content is enough because
    // the tests only ask whether names exist.
    void packGui (const juce::String& name, const juce::String& entry)
    {
        jSimpleArchiveCreate w (tmp.file ("Data/gui/" + name + ".sa").getFullPathName());
        w.getQueue().push_back ({ entry, juce::MemoryBlock ("x", 1) });
    }
};

// The setting functions take their folder from a global, so every test in this group must run with
// it pointing at the temporary folder.
struct SettingsTest : ::testing::Test
{
    qvtest::TempFolder tmp;
    // Initialised when the fixture is constructed, before SetUp overwrites the global; TearDown
    // hands this value back even after a failed assertion.
    juce::String savedPath = sharedFolderPath;

    void SetUp() override { sharedFolderPath = tmp.folder().getFullPathName(); }
    void TearDown() override { sharedFolderPath = savedPath; }

    // The Q5 in the name is fixed, so this finds the right file only while productPrefix is Q5.
    juce::File setting (const juce::String& key) { return tmp.file ("Q5_" + key + ".txt"); }
};
}

// With a usable pointer file the registry is not asked at all, hence the zero reads and the empty
// key.
TEST_F (SharedFolderTest, PointerFileBesideTheProgramComesFirst)
{
    tmp.file ("P/Data/gui/shared").createDirectory();
    tmp.file ("P/Data/gui/Q5").createDirectory();
    tmp.writeText ("P/Data/gui/shared/a.png", "a");
    tmp.writeText ("P/Data/gui/Q5/b.png", "b");
    tmp.writeText ("P/bin/sharedfolder.txt", "../Data");

    init();
    EXPECT_EQ (s.path, tmp.file ("P/Data").getFullPathName());
    EXPECT_EQ (registryReads, 0);
    EXPECT_TRUE (s.key.isEmpty());
    // gui points at a member of the state itself, so it tells which source was chosen. This is an
    // ASSERT because the next checks dereference the pointer.
    ASSERT_EQ (s.gui, &s.productFolder);
    EXPECT_TRUE (s.gui->exists ("a.png"));   // shared resources behind the product's
    // The file on disk is b.png; the lookup ignores case.
    EXPECT_TRUE (s.gui->exists ("B.PNG"));
    EXPECT_TRUE (alerts.texts().empty());

    // A second call changes nothing, even with a prefix.
    init ("TG");
    EXPECT_EQ (s.prefix, "Q5");
    EXPECT_EQ (s.gui, &s.productFolder);
}

// Blanks, line ends and a trailing slash around the folder name must not matter, and a file with
// nothing else in it counts as no pointer at all.
TEST_F (SharedFolderTest, PointerFileForms)
{
    tmp.file ("Shared").createDirectory();
    struct Case
    {
        juce::String content;
        // False where the text is empty once trimmed, so that the registry value has to be used
        // instead.
        bool usesPointer;
    };
    const std::vector<Case> cases {
        { tmp.file ("Shared").getFullPathName() + "/", true },
        { tmp.file ("Shared").getFullPathName(), true },
        { "../../Shared", true },
        { "../../Shared\n", true },   // as echo writes it
        { "  ../../Shared \r\n", true },
        { "", false },
        { "\n", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.content);
        // A state that already has a path would make the call do nothing, so each case needs its
        // own.
        LocalState fresh;
        tmp.writeText ("P/bin/sharedfolder.txt", c.content);
        registryReads = 0;
        // The trailing slash tells the two sources apart although both name the same folder: a
        // path from the pointer file comes out without it, the registry value keeps it.
        registryValue = tmp.file ("Shared").getFullPathName() + "/";
        qv::initSharedFolderIn (fresh.state, {}, tmp.file ("P/bin"), reader());
        if (c.usesPointer)
        {
            EXPECT_EQ (fresh.path, tmp.file ("Shared").getFullPathName());
            EXPECT_EQ (registryReads, 0);
        }
        else
        {
            EXPECT_EQ (fresh.path, registryValue);   // the value is used unchanged
            EXPECT_EQ (registryReads, 1);
            EXPECT_EQ (fresh.key, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brimwave\\Shared");
        }
    }
}

// Each message names the file that named the folder, so the player can
// find and mend it.
TEST_F (SharedFolderTest, MissingInstallationIsReported)
{
    // Neither a pointer file nor a registry value exists yet, so the message has to name both
    // places that were tried.
    init();
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_TRUE (alerts.texts()[0].startsWith ("The data folder cannot be found: no sharedfolder.txt beside the program in "
                                               + tmp.file ("P/bin").getFullPathName()))
        << alerts.texts()[0];
    EXPECT_TRUE (alerts.texts()[0].contains ("/etc/Brimwave/Shared")) << alerts.texts()[0];
    // The value is looked up in a file on this platform, so the player should be shown that path
    // and not be sent to a registry.
    EXPECT_FALSE (alerts.texts()[0].containsIgnoreCase ("registry"));
    EXPECT_TRUE (s.path.isEmpty());
    EXPECT_EQ (s.gui, nullptr);

    // A pointer file naming a folder that is not there, and no other way.
    alerts.clear();
    // Relative to the pointer file's own folder: P/bin/../Gone becomes P/Gone, and the message
    // shows the resolved path without the line end.
    tmp.writeText ("P/bin/sharedfolder.txt", "../Gone\n");
    init();
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_EQ (alerts.texts()[0], "The data folder cannot be found: " + tmp.file ("P/bin/sharedfolder.txt").getFullPathName()
                                      + " names " + tmp.file ("P/Gone").getFullPathName()
                                      + ", which does not exist. Please reinstall.");
    EXPECT_TRUE (s.path.isEmpty());

    // Still empty, so a later call tries again.
    alerts.clear();
    // The pointer file naming P/Gone is still in place. The search goes on to the registry value
    // after it, and the message then names the last folder tried.
    registryValue = tmp.file ("Gone").getFullPathName();
    init();
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_TRUE (alerts.texts()[0].endsWith (" names " + registryValue + ", which does not exist. Please reinstall."))
        << alerts.texts()[0];
    // No folder: nothing may be written through the path, which would land
    // in the file system's root or the working folder.
    EXPECT_TRUE (s.path.isEmpty());

    // A value with blanks around a folder that is not there either.
    alerts.clear();
    registryValue = "  " + tmp.file ("Gone").getFullPathName() + "  ";
    init();
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_TRUE (s.path.isEmpty());
    // One read for each of the four init calls. A stored path would have stopped the later calls
    // from searching again.
    EXPECT_EQ (registryReads, 4);
}

// Until the data folder is found there is no file of it: a setting, a live
// preset or a list named from the empty path would be written at the root.
TEST_F (SettingsTest, NoFileOfTheDataFolderUntilItIsFound)
{
    // With an absolute path in place the name is simply resolved below the shared folder.
    EXPECT_EQ (qv::sharedFolderFile ("presets/gigs"), tmp.file ("presets/gigs"));
    // None of these is an absolute path as it stands; the last one begins with blanks, and they
    // are not trimmed here.
    for (const juce::String path : { "", "relative/folder", "  /opt/q  " })
    {
        SCOPED_TRACE (path);
        sharedFolderPath = path;
        EXPECT_EQ (qv::sharedFolderFile ("Q5_livepreset.dat"), juce::File());
        EXPECT_EQ (qv::sharedSettingFile ("sort"), juce::File());
    }
}

// The shared art exists both as folder and as archive, the product art only as an archive. Once
// the shared folder is chosen the product is looked for as a folder too, and its archive does not
// fill in.
TEST_F (SharedFolderTest, GuiFoldersArePreferredToArchives)
{
    registryValue = tmp.file ("Data").getFullPathName();
    tmp.file ("Data/gui/shared").createDirectory();
    tmp.writeText ("Data/gui/shared/s.png", "s");
    packGui ("shared", "s.png");
    packGui ("Q5", "p.png");

    init();
    EXPECT_EQ (s.gui, &s.productFolder);
    // No gui/Q5 folder: the product folder is not valid.
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_EQ (alerts.texts()[0], "GUI data could not be found. Please reinstall!");
    EXPECT_TRUE (s.gui->exists ("s.png"));
}

// The cloning program's product art holds its own pictures; the rest it
// reads from the simulator's product archive, then the shared one.
TEST_F (SharedFolderTest, GuiArchivesChainProductBeforeShared)
{
    registryValue = tmp.file ("Data").getFullPathName();
    packGui ("shared", "s.png");
    packGui ("TG", "t.png");
    packGui ("Q5", "q.png");

    init ("TG");
    EXPECT_EQ (s.prefix, "TG");
    ASSERT_EQ (s.gui, &s.productArchive);
    // Checked first because the next line goes one step further down the chain, from TG over the
    // Q5 archive to the shared one. Finding s.png therefore takes two fallback steps.
    ASSERT_NE (s.productArchive.getFallback(), nullptr);
    EXPECT_EQ (s.productArchive.getFallback()->getFallback(), &s.sharedArchive);
    EXPECT_TRUE (s.gui->exists ("t.png"));
    EXPECT_TRUE (s.gui->exists ("q.png"));
    EXPECT_TRUE (s.gui->exists ("s.png"));
    EXPECT_TRUE (alerts.texts().empty());

    // The simulator reads its own product archive alone, never the
    // cloning program's.
    LocalState simulator;
    qv::initSharedFolderIn (simulator.state, "Q5", tmp.file ("P/bin"), reader());
    ASSERT_EQ (simulator.gui, &simulator.productArchive);
    EXPECT_EQ (simulator.productArchive.getFallback(), &simulator.sharedArchive);
    EXPECT_TRUE (simulator.gui->exists ("q.png"));
    EXPECT_FALSE (simulator.gui->exists ("t.png"));

    LocalState none;
    // Q5.sa is still there, but without the shared archive no GUI source is chosen at all.
    tmp.file ("Data/gui/shared.sa").deleteFile();
    qv::initSharedFolderIn (none.state, {}, tmp.file ("P/bin"), reader());
    EXPECT_EQ (none.gui, nullptr);
    EXPECT_EQ (alerts.texts().back(), "GUI data could not be found. Please reinstall!");
}

// The key becomes a path: the part after SOFTWARE gives the folders and the value name gives the
// file, below the user's configuration folder or /etc.
TEST_F (SharedFolderTest, InstallationValueIsReadFromTheConfigurationFolder)
{
    EXPECT_EQ (qv::registryValueFile (juce::File ("/etc"), qv::sharedInstallKey, qv::sharedInstallValue).getFullPathName(),
               "/etc/Brimwave/Shared/InstallationDir");

    const char* old = std::getenv ("XDG_CONFIG_HOME");
    // Copied at once, since the pointer from getenv may no longer be valid after setenv changes
    // the variable.
    const juce::String saved = old != nullptr ? juce::String (old) : juce::String();
    setenv ("XDG_CONFIG_HOME", tmp.file ("config").getFullPathName().toRawUTF8(), 1);

    EXPECT_EQ (qv::userConfigFolder(), tmp.file ("config"));
    tmp.writeText ("config/Brimwave/Shared/InstallationDir", "/opt/quorvane/shared\n");
    EXPECT_EQ (qv::readRegistryString (qv::sharedInstallKey, qv::sharedInstallValue), "/opt/quorvane/shared");
    // Read as sharedfolder.txt is: without the blanks and line ends around it.
    tmp.writeText ("config/Brimwave/Shared/InstallationDir", "  /opt/q/ \r\n");
    EXPECT_EQ (qv::readRegistryString (qv::sharedInstallKey, qv::sharedInstallValue), "/opt/q/");
    // Only blanks and line ends: the file exists but counts as holding no value, so no source is
    // reported.
    tmp.writeText ("config/Brimwave/Shared/InstallationDir", " \n\n");
    EXPECT_TRUE (qv::registryValueSource (qv::sharedInstallKey, qv::sharedInstallValue).isEmpty());

    // An unset variable is removed again instead of being set to an empty text, as the environment
    // is shared by all tests in the process.
    if (old != nullptr)
        setenv ("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
    else
        unsetenv ("XDG_CONFIG_HOME");
}

// The word true is accepted in any case but must stand alone, so a line end makes it false. A
// number is read from the start of the text as far as it goes: "2.5x" gives 2.5 and "3e" gives 3.
TEST_F (SettingsTest, ReadingFollowsTheConversionRules)
{
    struct Case
    {
        const char* key;
        juce::String content;   // empty: file absent
        bool boolResult;
        double doubleResult;
    };
    const std::vector<Case> cases {
        { "upper", "TRUE", true, 0.0 },
        { "lineend", "true\n", false, 0.0 },
        { "false", "false", false, 0.0 },
        { "letters", "abc", false, 0.0 },
        { "number", "2.5x", false, 2.5 },
        { "blanks", "  -1.25e2;", false, -125.0 },
        { "exp", "3e", false, 3.0 },
        { "nan", "nan", false, 0.0 },
        { "absent", {}, true, 7.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        if (c.content.isNotEmpty())
            setting (c.key).replaceWithText (c.content, false, false, nullptr);
        // The defaults true and 7.5 differ from what unreadable text gives, false and 0.0, so the
        // table shows whether the default or the conversion was used.
        EXPECT_EQ (readSharedSettingBool (c.key, true), c.boolResult);
        EXPECT_DOUBLE_EQ (readSharedSettingDouble (c.key, 7.5), c.doubleResult);
    }

    // A file that exists but is empty is treated like an absent one, and so is a folder of that
    // name further down.
    setting ("empty").create();
    EXPECT_TRUE (readSharedSettingBool ("empty", true));
    EXPECT_EQ (readSharedSetting ("empty", "dflt"), "dflt");
    setting ("folder").createDirectory();
    EXPECT_EQ (readSharedSettingText ("folder", "dflt"), "dflt");

    // Byte-order marks are honoured.
    setting ("utf16").replaceWithText (juce::CharPointer_UTF8 ("caf\xc3\xa9"), true, true, nullptr);
    EXPECT_EQ (readSharedSetting ("utf16", {}), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")));
}

TEST_F (SettingsTest, WritingUsesCrLfAndReplacesTheWholeFile)
{
    writeSharedSettingBool ("showsplash", true);
    EXPECT_TRUE (readSharedSettingBool ("showsplash", false));
    EXPECT_EQ (setting ("showsplash").loadFileAsString(), "true");

    // All three kinds of line break are mixed here. Each becomes one CR LF, and the pair that is
    // already there must not be doubled.
    writeSharedSetting ("multi", "a\nb\r\nc\rd");
    juce::MemoryBlock bytes;
    setting ("multi").loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), "a\r\nb\r\nc\r\nd");

    // Two bytes over the ten written before: any remainder of the longer text would show in the
    // size.
    writeSharedSetting ("multi", juce::CharPointer_UTF8 ("\xc3\xa9"));
    bytes.reset();
    setting ("multi").loadFileAsData (bytes);
    EXPECT_EQ (bytes.getSize(), 2u);   // UTF-8 without a byte-order mark

    // No temporary files are left beside the settings.
    EXPECT_EQ (tmp.folder().getNumberOfChildFiles (juce::File::findFiles), 2);

    // A missing shared folder is made.
    sharedFolderPath = tmp.file ("new/deeper").getFullPathName();
    writeSharedSetting ("k", "v");
    EXPECT_EQ (readSharedSetting ("k", {}), "v");

    // The prefix is a global as well and is reset by hand below. The check in between is an
    // EXPECT, so the reset is reached even if it fails.
    productPrefix = "TG";
    writeSharedSetting ("k", "tg");
    EXPECT_EQ (tmp.file ("new/deeper/TG_k.txt").loadFileAsString(), "tg");
    productPrefix = "Q5";

    // Before the shared folder is known nothing is written anywhere.
    sharedFolderPath = {};
    writeSharedSetting ("nowhere", "x");
    // This is the name that results when the file name is simply appended to an empty path and a
    // slash.
    EXPECT_FALSE (juce::File ("/Q5_nowhere.txt").exists());
    EXPECT_EQ (readSharedSetting ("nowhere", "dflt"), "dflt");
}

// Numbers are kept as their decimal text and read back as the same value;
// a value that is not finite leaves the kept one alone.
TEST_F (SettingsTest, NumbersRoundTripAndNonFiniteValuesAreRefused)
{
    for (const double v : { -12.0, -7.25, 0.1, 1.0e-7, 123456789.125 })
    {
        SCOPED_TRACE (v);
        writeSharedSettingDouble ("tg_cloner_output_db", v);
        // Compared exactly, not with a tolerance, so the text must carry enough digits for values
        // such as 0.1. The default 99.0 is not among the values, so a failed read cannot pass.
        EXPECT_EQ (readSharedSettingDouble ("tg_cloner_output_db", 99.0), v);
    }
    writeSharedSettingDouble ("level", -7.25);
    EXPECT_EQ (setting ("level").loadFileAsString(), "-7.25");
    for (const double bad : { std::nan (""), HUGE_VAL, -HUGE_VAL })
    {
        writeSharedSettingDouble ("level", bad);
        EXPECT_EQ (setting ("level").loadFileAsString(), "-7.25");
    }
}

// Two writers replace the same setting while a reader looks on; each read must give one of the two
// complete texts.
TEST_F (SettingsTest, ConcurrentWritersNeverLeaveAHalfFile)
{
    // The texts differ in both letter and length, so a mixed or cut-off file equals neither of
    // them.
    const juce::String a = juce::String::repeatedString ("a", 5000);
    const juce::String b = juce::String::repeatedString ("b", 7000);
    std::atomic<bool> bad { false };
    std::thread w1 ([&] { for (int i = 0; i < 50; ++i) writeSharedSetting ("race", a); });
    std::thread w2 ([&] { for (int i = 0; i < 50; ++i) writeSharedSetting ("race", b); });
    std::thread r ([&]
    {
        for (int i = 0; i < 200; ++i)
        {
            // The default is one of the accepted texts, because the reader may run before the
            // first write has made the file.
            const auto v = readSharedSetting ("race", a);
            if (v != a && v != b)
                bad = true;
        }
    });
    w1.join();
    w2.join();
    r.join();
    EXPECT_FALSE (bad);
}

TEST (SharedStatics, SerialsAndRecordIdentifiers)
{
    // Other tests in the same process may already have drawn serials, so the checks below count
    // from this value and not from 1.
    const int first = nextGlobalSerial();
    EXPECT_GE (first, 1);
    // One list per thread, so the threads share nothing but the counter itself and need no lock
    // here.
    std::vector<int> seen[4];
    std::vector<std::thread> threads;
    for (auto& list : seen)
        threads.emplace_back ([&list] { for (int i = 0; i < 1000; ++i) list.push_back (nextGlobalSerial()); });
    for (auto& t : threads)
        t.join();
    std::set<int> all;
    for (auto& list : seen)
        all.insert (list.begin(), list.end());
    // 4 times 1000 distinct values mean that none was handed out twice. With the smallest at first
    // + 1 and the largest at first + 4000, none was skipped either.
    EXPECT_EQ (all.size(), 4000u);
    EXPECT_EQ (*all.begin(), first + 1);
    EXPECT_EQ (*all.rbegin(), first + 4000);

    // The identifiers are pinned digit by digit, so that an accidental change to one of the
    // constants fails here.
    const auto* g = qv::globalSettingsRecordId.getRawData();
    EXPECT_EQ (g[0], 0x84);
    EXPECT_EQ (g[15], 0xd7);
    EXPECT_EQ (qv::modulePresetRecordId.toString(), "841134cc5d08484e9998da80f27444d7");
    EXPECT_EQ (qv::inputProfileRecordId.toString(), "84c02dcccd08444e998ada8f574442d7");
    EXPECT_EQ (qv::pickupProfileRecordId.toString(), "841234cccd08444e998ada8f574442d7");
}

// Checks the starting value only when this test runs alone; in a shared process another test may
// have used the counter, and the check is skipped.
TEST (SharedStaticsFirst, SerialStartsAtOne)
{
    // ctest runs every test in a process of its own.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1)
    {
        EXPECT_EQ (nextGlobalSerial(), 1);
    }
}

// The stamp is raised only when something in the folder is newer than it. File times are set an
// hour off so that the result does not hang on the clock's resolution.
TEST (BuildNumber, StampsAndIncrements)
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;
    tmp.writeText ("bank/p/preset.dat", "x");
    const auto stamp = tmp.file ("bank/buildnumber.txt");

    EXPECT_TRUE (updateBuildNumber (tmp.file ("bank").getFullPathName()));
    EXPECT_EQ (stamp.loadFileAsString(), "1");

    // Nothing newer: unchanged.
    stamp.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
    EXPECT_TRUE (updateBuildNumber (tmp.file ("bank").getFullPathName()));
    EXPECT_EQ (stamp.loadFileAsString(), "1");

    // The number is taken from the start of the text, so 41 is read and 42 written, without the
    // blanks and the word.
    stamp.replaceWithText ("  41 builds");
    stamp.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    EXPECT_TRUE (updateBuildNumber (tmp.file ("bank").getFullPathName()));
    EXPECT_EQ (stamp.loadFileAsString(), "42");
    EXPECT_TRUE (alerts.texts().empty());

    // A folder that is not there gives false and one alert naming it.
    EXPECT_FALSE (updateBuildNumber (tmp.file ("missing").getFullPathName()));
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_EQ (alerts.texts()[0], "Could not update build number of folder: " + tmp.file ("missing").getFullPathName());
}
} // namespace
} // namespace sharedfolder_tests
