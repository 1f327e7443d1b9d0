/*
 * Checks the store that keeps sign-in items on disk, down to file modes, raw text and what a
 * second process sees. Items are addressed by client and item name and lie together in one session
 * file, which can be read only with the secret kept in a file beside it; a third file carries the
 * writers' lock. The tests write items through the store and then look either through it or at the
 * raw text, so that they can alter or replace the files between two calls. The fixture gives each
 * test an account folder of its own.
 */
#include "account/sessionstore.h"
#include "tests/account/accountfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sessionstore_test
{
namespace k = orvanta::kestrune::internal;

// Gives the permission bits alone, without the file type, or -1 when the path cannot be examined.
// As -1 is no possible mode, a missing file fails the comparison instead of matching by chance.
int modeOf (const std::string& path)
{
    struct stat st {};
    return ::stat (path.c_str(), &st) == 0 ? (int) (st.st_mode & 0777) : -1;
}

struct SessionStore : ::testing::Test
{
    kestrunetest::TemporaryAccountHome home;
    // Reads and parses the file anew on each call, so it shows what is on disk now and not what an
    // earlier call saw.
    k::Json document() { return k::parseSessionContent (k::readFileText (k::sessionFilePath())); }
};

TEST_F (SessionStore, AFirstWriteMakesThePrivateFolderFileAndSecret)
{
    const auto folder = k::accountFolderPath();
    // The path ends with a slash, and tests below append file names to it directly.
    EXPECT_EQ (folder, home.root().getFullPathName().toStdString() + "/OrvantaBrands/Kestrune/");
    ASSERT_TRUE (k::writeSessionItem ("client", R"({"a": 1})", "TOKEN"));
    EXPECT_EQ (modeOf (folder), 0700);
    EXPECT_EQ (modeOf (k::sessionFilePath()), 0600);
    EXPECT_EQ (modeOf (k::sessionSecretPath()), 0600);
    EXPECT_EQ (k::readFileText (k::sessionSecretPath()).size(), 32u);

    const auto d = document();
    ASSERT_TRUE (d.is_object());
    // An item lies under client, item name, "1" and "DATA", and is kept as parsed JSON and not as
    // the text that was passed in. That is why the read below gives an indented form of {"a": 1}.
    EXPECT_EQ (d["client"]["TOKEN"]["1"]["DATA"], k::Json ({ { "a", 1 } }));
    EXPECT_TRUE (d["client"]["TOKEN_KEYS"].is_null());
    EXPECT_TRUE (d["client"]["USER_DETAILS"].is_null());
    EXPECT_EQ (k::readSessionItem ("client", "TOKEN"), "{\n    \"a\": 1\n}");
}

TEST_F (SessionStore, ItemsAreKeptApartAndEveryWriteHasItsOwnIv)
{
    ASSERT_TRUE (k::writeSessionItem ("client", "\"one\"", "TOKEN"));
    ASSERT_TRUE (k::writeSessionItem ("client", "{\"k\":[1,2]}", "TOKEN_KEYS"));
    ASSERT_TRUE (k::writeSessionItem ("other", "\"x\"", "USER_DETAILS"));
    const auto before = k::readFileText (k::sessionFilePath());
    ASSERT_TRUE (k::writeSessionItem ("client", "\"two\"", "TOKEN"));
    const auto after = k::readFileText (k::sessionFilePath());
    // Two characters mark the form of the file and the next 24 hold the IV, so the encrypted
    // document starts at offset 26.
    EXPECT_EQ (before.substr (0, 2), "V2");
    EXPECT_NE (before.substr (2, 24), after.substr (2, 24));

    EXPECT_EQ (k::readSessionItem ("client", "TOKEN"), "\"two\"");
    EXPECT_EQ (k::parseJson (k::readSessionItem ("client", "TOKEN_KEYS")), k::parseJson ("{\"k\":[1,2]}"));
    EXPECT_EQ (k::readSessionItem ("other", "USER_DETAILS"), "\"x\"");
    EXPECT_EQ (k::readSessionItem ("other", "TOKEN"), "");

    // Text that is not JSON is stored as null and reads back empty.
    ASSERT_TRUE (k::writeSessionItem ("client", "not json", "TOKEN"));
    // The write reports success and replaces "two" with null, so the earlier value is gone. A null
    // item and one that was never written both read as empty text.
    EXPECT_EQ (k::readSessionItem ("client", "TOKEN"), "");
    EXPECT_EQ (k::readSessionItem ("client", "TOKEN_KEYS").empty(), false);
}

TEST_F (SessionStore, AnotherUsersSecretOrATamperedFileReadsEmpty)
{
    ASSERT_TRUE (k::writeSessionItem ("client", "\"mine\"", "TOKEN"));
    auto content = k::readFileText (k::sessionFilePath());
    // Offset 40 lies beyond the marker and the IV, which take up 26 characters, so the change hits
    // the document itself. Choosing between A and B makes sure that the character really differs
    // from what was there.
    content[40] = content[40] == 'A' ? 'B' : 'A';
    ASSERT_TRUE (k::writeFileText (k::sessionFilePath(), content));
    EXPECT_EQ (k::readSessionItem ("client", "TOKEN"), "");

    // The same file under another secret (a copy from elsewhere) is unreadable;
    // the next write replaces it.
    ASSERT_TRUE (k::writeSessionItem ("client", "\"mine\"", "TOKEN"));
    k::deleteFileAt (k::sessionSecretPath());
    // Without its secret the file cannot be opened, and the write that follows starts from an
    // empty document under a new secret. USER_DETAILS is therefore there afterwards, while TOKEN
    // is lost for good.
    EXPECT_EQ (k::readSessionItem ("client", "TOKEN"), "");
    ASSERT_TRUE (k::writeSessionItem ("client", "\"new\"", "USER_DETAILS"));
    EXPECT_EQ (k::readSessionItem ("client", "USER_DETAILS"), "\"new\"");
    EXPECT_EQ (k::readSessionItem ("client", "TOKEN"), "");
}

TEST_F (SessionStore, ASecretOthersCanReadIsReplaced)
{
    ASSERT_TRUE (k::writeSessionItem ("client", "\"mine\"", "TOKEN"));
    const auto oldSecret = k::readFileText (k::sessionSecretPath());
    ::chmod (k::sessionSecretPath().c_str(), 0644);
    // File and secret still belong together here; the mode alone, 0644, makes the store refuse the
    // secret.
    EXPECT_EQ (k::readSessionItem ("client", "TOKEN"), "");
    // The write makes a new secret instead of tightening the mode of the old one, since others may
    // already have read that.
    ASSERT_TRUE (k::writeSessionItem ("client", "\"again\"", "TOKEN"));
    EXPECT_EQ (modeOf (k::sessionSecretPath()), 0600);
    EXPECT_NE (k::readFileText (k::sessionSecretPath()), oldSecret);
    EXPECT_EQ (k::readSessionItem ("client", "TOKEN"), "\"again\"");
}

TEST_F (SessionStore, AnOldFormFileIsReadOnceAndRewritten)
{
    // The session file is written directly below, past the store that would otherwise have made
    // the folder.
    ASSERT_TRUE (k::createDirectories (k::accountFolderPath()));
    const k::Json old { { "client", { { "TOKEN", { { "1", { { "DATA", "legacy" }, { "TIMESTAMP", 5 } } } } },
                                      { "TOKEN_KEYS", nullptr }, { "USER_DETAILS", nullptr } } } };
    // The second argument chooses the direction: 0 encrypts, and 1, used at the end of this test,
    // decrypts. Empty text stands for failure.
    const auto oldContent = k::cryptOldFormSessionText (k::toJsonText (old), 0);
    ASSERT_FALSE (oldContent.empty());
    ASSERT_TRUE (k::writeFileText (k::sessionFilePath(), oldContent));
    bool wasOld = false;
    EXPECT_EQ (k::parseSessionContent (oldContent, &wasOld), old);
    EXPECT_TRUE (wasOld);

    // A read is enough to bring the file to the new form; no write of an item is needed.
    EXPECT_EQ (k::readSessionItem ("client", "TOKEN"), "\"legacy\"");
    const auto rewritten = k::readFileText (k::sessionFilePath());
    EXPECT_EQ (rewritten.substr (0, 2), "V2");
    // The flag is still true from the first parse, so the check below also shows that the parser
    // sets it to false and does not merely leave it alone.
    k::parseSessionContent (rewritten, &wasOld);
    EXPECT_FALSE (wasOld);
    EXPECT_EQ (k::readSessionItem ("client", "TOKEN"), "\"legacy\"");
    // Under the new form the machine-wide key no longer opens it.
    EXPECT_TRUE (k::cryptOldFormSessionText (rewritten, 1).empty());
}

TEST_F (SessionStore, TheLockWaitHasADeadline)
{
    ASSERT_TRUE (k::writeSessionItem ("client", "\"kept\"", "TOKEN"));
    // Stays in scope to the end of the test, so the update below meets a lock that is not released
    // while it waits.
    k::FileLock held (k::sessionLockPath(), std::chrono::milliseconds (100));
    ASSERT_TRUE (held.held());
    const auto start = std::chrono::steady_clock::now();
    bool ran = false;
    EXPECT_FALSE (k::updateFileText (k::sessionFilePath(), [&] (const std::string& c) { ran = true; return c + "x"; },
                                     std::chrono::milliseconds (300)));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Without the lock the function must not run at all, as it would be working on content that
    // another writer may be replacing.
    EXPECT_FALSE (ran);
    // The bounds leave 10 ms of slack under the 300 ms wait and plenty above it, so a busy machine
    // does not fail the test while an endless wait does.
    EXPECT_GE (waited, std::chrono::milliseconds (290));
    EXPECT_LT (waited, std::chrono::seconds (5));
    // Readers take no lock.
    EXPECT_EQ (k::readSessionItem ("client", "TOKEN"), "\"kept\"");
}

TEST_F (SessionStore, UpdateOfAMissingFileStartsFromNothing)
{
    ASSERT_TRUE (k::createDirectories (k::accountFolderPath()));
    const auto path = k::accountFolderPath() + "f";
    EXPECT_FALSE (k::updateFileText (path, {}));
    // A value the store would not pass, so that a function which never ran can be told from one
    // that was given empty text.
    std::string seen = "unset";
    EXPECT_TRUE (k::updateFileText (path, [&] (const std::string& c) { seen = c; return std::string ("new"); }));
    EXPECT_EQ (seen, "");
    EXPECT_EQ (k::readFileText (path), "new");
    // What follows the last slash is taken as a file name and not created: "a/b" makes the folder
    // a but not b.
    EXPECT_TRUE (k::createDirectories (k::accountFolderPath() + "a/b"));
    EXPECT_TRUE (k::directoryExists (k::accountFolderPath() + "a"));
    EXPECT_FALSE (k::directoryExists (k::accountFolderPath() + "a/b"));
}

// Two processes (and two threads in each) write items of their own at the same
// time while a reader keeps reading: nothing is lost and no read sees a torn
// file.
TEST_F (SessionStore, TwoProcessesWritingLoseNothing)
{
    // Makes the folder, the secret and a valid file before the fork. Both processes then start
    // from the same secret, and the reader finds a document on its first pass.
    ASSERT_TRUE (k::writeSessionItem ("client", "0", "seed"));
    constexpr int perWriter = 25;
    // Each write has an item name of its own, such as child-7 with the value 7. Four writers with
    // 25 items make 100, and an update that worked on stale content would drop another writer's
    // item.
    auto writeSome = [] (const std::string& who) {
        for (int i = 0; i < perWriter; ++i)
            if (! k::writeSessionItem ("client", std::to_string (i), who + "-" + std::to_string (i)))
                return false;
        return true;
    };
    // Forked before this test starts a thread of its own, because the child gets only the calling
    // thread, and a lock held by another one would stay locked there.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // The child reports through its exit status alone. _exit runs neither destructors nor exit
        // handlers, so the child's copy of the fixture cleans nothing up and no second set of test
        // results is printed.
        bool threadOk = false;
        std::thread t ([&] { threadOk = writeSome ("childthread"); });
        const bool ok = writeSome ("child");
        t.join();
        ::_exit (ok && threadOk ? 0 : 1);
    }
    std::atomic<bool> done { false };
    std::atomic<int> tornReads { 0 }, reads { 0 };
    std::thread reader ([&] {
        while (! done)
        {
            if (! k::parseSessionContent (k::readFileText (k::sessionFilePath())).is_object())
                ++tornReads;
            ++reads;
        }
    });
    bool ok = false;
    std::thread t ([&] { ok = writeSome ("parentthread"); });
    const bool mine = writeSome ("parent");
    t.join();
    int status = 0;
    ::waitpid (child, &status, 0);
    // Set only after both local writers and the child have finished, so the reader covers the
    // whole time in which the file is being replaced.
    done = true;
    reader.join();
    EXPECT_TRUE (mine && ok);
    // The exit status has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_EQ (tornReads.load(), 0) << "of " << reads.load();

    const auto d = document();
    for (const char* who : { "parent", "parentthread", "child", "childthread" })
        for (int i = 0; i < perWriter; ++i)
            EXPECT_EQ (k::getSessionItem (d, "client", std::string (who) + "-" + std::to_string (i)), std::to_string (i)) << who << i;
    // No temporary file is left behind.
    int entries = 0;
    // A leftover temporary file counts as 100, so it cannot be mistaken for one of the three
    // expected entries: with one left over the sum would be 103.
    for (const auto& e : juce::RangedDirectoryIterator (juce::File (k::accountFolderPath()), false, "*", juce::File::findFilesAndDirectories))
        entries += e.getFile().getFileName().contains (".tmp") ? 100 : 1;
    EXPECT_EQ (entries, 3);   // SESSION, SESSION.lock, SESSION_KEY
}
} // namespace sessionstore_test
