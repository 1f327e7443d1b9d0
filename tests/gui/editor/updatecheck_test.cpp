// The update check against a small HTTP server on 127.0.0.1 that this test
// runs itself, and the offer dialog in a real window.

#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/base/systemopener.h"
#include "gui/editor/updatecheck.h"
#include "presets/sharedfolder.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <thread>

namespace updatecheck_tests
{
namespace
{

namespace
{
using qv::update::Outcome;

// The path the checker puts after the configured server address. The round-trip test compares the
// server's recorded request line with it, so a changed path fails there as well as in the address
// table.
const juce::String answerPath = "/quorvane/v1/latest_firmware_version";

// The length is counted in UTF-8 bytes, as HTTP requires, not in characters. With withLength false
// the header is left out and the client learns the end of the body from the closing connection,
// which lets a test send a body whose size is not announced.
juce::String ok200 (const juce::String& body, bool withLength = true)
{
    juce::String head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n";
    if (withLength)
        head << "Content-Length: " << (int) body.getNumBytesAsUTF8() << "\r\n";
    return head + "\r\n" + body;
}

// Answers every connection with the canned reply (or holds it open without
// answering) and counts the requests it has read.
class CannedServer
{
public:
    // Port 0 lets the system pick a free port, and getBoundPort() then tells which one, so test
    // runs side by side do not collide. The thread starts last, once listening and port are set
    // and every member it uses has been constructed.
    CannedServer()
    {
        listening = listener.createListener (0, "127.0.0.1");
        port = listener.getBoundPort();
        thread = std::thread ([this] { serve(); });
    }

    // The order matters: stopping is set before the listener closes, so serve() finds it set when
    // its wait ends and leaves its loop. Joining before the members go keeps the thread from
    // touching a destroyed mutex or string.
    ~CannedServer()
    {
        stopping = true;
        listener.close();
        thread.join();
    }

    // Takes effect for the next request to be answered and stays until replaced. The lock is
    // needed because serve() copies the text on its own thread.
    void reply (const juce::String& raw)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        canned = raw;
    }
    // Holds every request read from now on without an answer. Nothing switches it back, so a test
    // calls it after the last reply it needs.
    void hang() { hanging = true; }

    juce::String base() const { return "http://127.0.0.1:" + juce::String (port); }
    int requests() const { return count.load(); }
    // Returns a copy made under the lock, because serve() may be storing the next request line at
    // the same moment.
    juce::String firstLine() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return lastLine;
    }

    bool listening = false;
    int port = 0;

private:
    void serve()
    {
        while (! stopping)
        {
            // The unique_ptr closes the connection at the end of each pass, which also marks the
            // end of a body sent without a length. Connections are served one after another, so a
            // held one keeps later ones waiting.
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr || stopping)
                break;

            juce::String request;
            char buffer[1024];
            // A request may arrive in pieces, so reading goes on until the blank line that ends
            // the headers. A client that sends nothing for two seconds ends the loop too, and the
            // thread cannot get stuck here.
            while (! request.contains ("\r\n\r\n") && client->waitUntilReady (true, 2000) == 1)
            {
                // The false asks for whatever has arrived. Waiting for a full 1024 bytes would
                // stall on an ordinary short request.
                const int n = client->read (buffer, (int) sizeof (buffer), false);
                if (n <= 0)
                    break;
                request += juce::String::fromUTF8 (buffer, n);
            }
            {
                const std::lock_guard<std::mutex> lock (mutex);
                lastLine = request.upToFirstOccurrenceOf ("\r\n", false, false);
            }
            // Counted after lastLine is stored, so a test that sees the new count also reads the
            // matching line from firstLine(). It comes before the hold below, so a held request
            // counts too.
            ++count;

            if (hanging)
            {
                // Until the client gives up (or the test ends).
                while (! stopping && client->isConnected())
                    if (client->waitUntilReady (true, 20) == 1 && client->read (buffer, 1, false) <= 0)
                        break;
                // Goes back for the next connection without writing a byte, and the unique_ptr
                // closes this one.
                continue;
            }

            // Copied under the lock and sent outside it, so a slow client never blocks reply().
            // The copy also keeps the bytes behind data alive while they are sent.
            juce::String raw;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                raw = canned;
            }
            const auto* data = raw.toRawUTF8();
            int left = (int) raw.getNumBytesAsUTF8();
            // One write may take just part of the bytes, so the pointer and the remainder move on
            // by what was taken. A result of zero or less means the client has gone, as may happen
            // when it refuses a large answer halfway.
            while (left > 0)
            {
                const int n = client->write (data, left);
                if (n <= 0)
                    break;
                data += n;
                left -= n;
            }
        }
    }

    juce::StreamingSocket listener;
    std::thread thread;
    // Set by the test's thread and read by the server's, hence atomic: both loops in serve() must
    // notice a change without taking the lock.
    std::atomic<bool> stopping { false }, hanging { false };
    std::atomic<int> count { 0 };
    // Guards canned and lastLine. It is mutable so that the const firstLine() can lock it.
    mutable std::mutex mutex;
    juce::String canned, lastLine;
};

// A shared data folder of its own, so the stored date is the test's.
class UpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder path is global to the program, so the old value is kept for TearDown() to put
        // back; otherwise later tests would read and write in a temporary folder that is gone.
        savedShared = sharedFolderPath;
        sharedFolderPath = shared.folder().getFullPathName();
        ASSERT_TRUE (server.listening);
    }
    void TearDown() override { sharedFolderPath = savedShared; }

    // Dates are numbers in the form YYMMDD. The default of 241220 lies 19 past the 241201 that
    // most tests store, so a check is due. The loopback switch has to be on because the test
    // server speaks plain HTTP.
    qv::update::Settings settings (int today = 241220)
    {
        qv::update::Settings s;
        s.serverAddress = server.base();
        s.today = today;
        s.allowPlainHttpLoopbackForTests = true;
        s.totalTimeoutMs = 5000;
        return s;
    }

    // The fallback text tells a setting that was never written apart from a stored 0.
    static juce::String stored() { return readSharedSettingText ("lastCheckedDate", "<none>").trim(); }

    qvtest::TempFolder shared;
    juce::String savedShared;
    // The fixture is built anew for each test, so the request count starts at zero and hang() does
    // not carry over.
    CannedServer server;
};

// The two dates are subtracted as plain numbers: 241207 - 241201 = 6 is not yet due, while 241208
// - 241201 = 7 is. A negative difference is due as well, so a wrong clock cannot put off checks
// for years; 991231 falls under this because it is the larger number.
TEST (UpdateRules, DueAfterMoreThanSixUnitsOrWhenTheStoredDateIsInTheFuture)
{
    struct Case { int last, today; bool due; };
    const Case cases[] = {
        { 241201, 241201, false }, { 241201, 241207, false }, { 241201, 241208, true },
        { 241128, 241201, true },   // 73 units although three days passed
        { 241231, 250101, true },   // 8870 across the year end
        { 0, 241201, true },        // never checked
        { 241210, 241201, true },   // a date ahead of the clock
        { 991231, 241201, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (qv::update::isCheckDue (c.last, c.today), c.due) << c.last << " -> " << c.today;
}

// Leading blanks and a sign are accepted, and reading stops at the first character that is not a
// digit, so 2.5e3 gives 2. Text without a number gives 0, and a number too large for a long stops
// at LONG_MAX instead of wrapping.
TEST (UpdateRules, LeadingIntegerReadsLikeAtol)
{
    struct Case { const char* text; long value; };
    const Case cases[] = {
        { "241212", 241212 }, { "  241212abc", 241212 }, { "\t+7", 7 }, { "-5x", -5 },
        { "abc", 0 }, { "", 0 }, { "2.5e3", 2 }, { "99999999999999999999999999", LONG_MAX },
    };
    for (const auto& c : cases)
        EXPECT_EQ (qv::update::leadingInteger (c.text), c.value) << c.text;
}

TEST (UpdateRules, OnlyAnHttpsSchemeAndHostIsAServerAddress)
{
    struct Case { const char* base; bool loopbackSwitch; const char* address; };
    const Case cases[] = {
        { "https://api.example.com", false, "https://api.example.com/quorvane/v1/latest_firmware_version" },
        { " https://api.example.com:8443/ ", false, "https://api.example.com:8443/quorvane/v1/latest_firmware_version" },
        { "http://127.0.0.1:8080", true, "http://127.0.0.1:8080/quorvane/v1/latest_firmware_version" },
        { "http://127.0.0.1:8080", false, "" },
        { "http://api.example.com", true, "" },
        { "http://localhost:8080", true, "" },
        { "http://127.0.0.1.evil.example", true, "" },
        { "https://api.example.com/other", false, "" },
        { "https://api.example.com?x=1", false, "" },
        { "https://user@api.example.com", false, "" },
        { "https://api.example.com:99999", false, "" },
        { "https://api.exa mple.com", false, "" },
        { "ftp://api.example.com", false, "" },
        { "https://", false, "" },
    };
    for (const auto& c : cases)
    {
        qv::update::Settings s;
        s.serverAddress = c.base;
        s.allowPlainHttpLoopbackForTests = c.loopbackSwitch;
        juce::String problem;
        EXPECT_EQ (qv::update::requestAddressFor (s, problem), juce::String (c.address)) << c.base;
        // Exactly one of the two is filled: an accepted address leaves problem empty, and a
        // refused one comes back empty with a reason.
        EXPECT_EQ (problem.isEmpty(), juce::String (c.address).isNotEmpty()) << c.base;
    }
}

// The cases put the running build at 241211: that date is no update, 241212 is. The parse result
// and the availability are separate, since a platform element without a usable date is still a
// valid answer. The address and message are filled in just when the build is newer, and blanks in
// the address become %20.
TEST (UpdateRules, AnswerReadsOnlyTheFirstPlatformChildOfTheRoot)
{
    struct Case { const char* body; bool parses, available; const char* url, *message; };
    const Case cases[] = {
        { "<r><win64 builddate=\"241211\" url=\"https://x\"/></r>", true, false, "", "" },
        { "<r><win64 builddate=\"241212\"/></r>", true, true, "", "" },
        { "<anything><mac builddate=\"999999\" url=\"https://mac\"/>"
          "<win64 builddate=\"250301\" url=\"https://dl.example/a b c\" message=\"2.1\" extra=\"1\"/>"
          "<win64 builddate=\"999999\" url=\"https://second\"/></anything>",
          true, true, "https://dl.example/a%20b%20c", "2.1" },
        { "<r><win64/></r>", true, false, "", "" },
        { "<r><win64 builddate=\"soon\"/></r>", true, false, "", "" },
        { "<r><win64 builddate=\" 250101 rc\"/></r>", true, true, "", "" },
        { "<r><group><win64 builddate=\"999999\"/></group></r>", false, false, "", "" },
        { "<r><mac builddate=\"999999\"/></r>", false, false, "", "" },
        { "not xml at all", false, false, "", "" },
        { "<r><win64 builddate=\"999999\"", false, false, "", "" },
        { "", false, false, "", "" },
    };
    for (const auto& c : cases)
    {
        qv::update::Report report;
        EXPECT_EQ (qv::update::parseAnswer (c.body, report), c.parses) << c.body;
        EXPECT_EQ (report.updateAvailable, c.available) << c.body;
        EXPECT_EQ (report.downloadUrl, juce::String (c.url)) << c.body;
        EXPECT_EQ (report.message, juce::String (c.message)) << c.body;
    }

    // An answer nesting deeper than the parser can follow (from the server
    // or whoever stands between) is no answer rather than a crash.
    qv::update::Report report;
    EXPECT_FALSE (qv::update::parseAnswer ("<r>" + juce::String::repeatedString ("<win64>", 100000), report));
    EXPECT_FALSE (report.updateAvailable);
}

TEST (UpdateRules, AnnouncementWithAndWithoutVersionLabel)
{
    // The part both texts share. An empty label drops the colon along with the version, so the
    // first sentence still ends in a plain full stop.
    const juce::String fixed = "\nFirmware updates can include new modules, FX, features and bug fixes."
                               "\nWould you like to download this update?";
    EXPECT_EQ (qv::update::announcementText ("2.1"), "A new firmware update is available: v2.1." + fixed);
    EXPECT_EQ (qv::update::announcementText (""), "A new firmware update is available." + fixed);
}

TEST_F (UpdateCheckTest, EveryAnswerGivesItsOutcomeAndOnlyAnsweredChecksStoreTheDate)
{
    // The body is otherwise a valid, newer update, so its size is the one reason left to refuse
    // it. It is sent with and without a length, because a limit that looked at the header alone
    // would miss the second.
    const juce::String big (juce::String::repeatedString ("x", 70000));
    const juce::String bigUpdate = "<r><win64 builddate=\"999999\" url=\"https://dl.example/\" message=\"" + big + "\"/></r>";
    // The target is this same server, so a redirect that was followed would show up as a second
    // request in the count below.
    const juce::String redirect = "HTTP/1.1 302 Found\r\nLocation: " + server.base() + "/elsewhere\r\n"
                                  "Content-Length: 0\r\nConnection: close\r\n\r\n";
    struct Case
    {
        const char* name;
        juce::String reply;
        Outcome outcome;
        bool storesDate;
    };
    // The 404 reply carries a well-formed update, which proves that the status decides before the
    // body is looked at. The date is stored for answers that could be understood, so a failed
    // check is tried again at the next start.
    const Case cases[] = {
        { "newer", ok200 ("<r><win64 builddate=\"241212\" url=\"https://dl.example/get it\" message=\"2.1\"/></r>"),
          Outcome::updateAvailable, true },
        { "same", ok200 ("<r><win64 builddate=\"241211\" url=\"https://dl.example/\"/></r>"), Outcome::upToDate, true },
        { "no build date", ok200 ("<r><win64 url=\"https://dl.example/\"/></r>"), Outcome::upToDate, true },
        { "not xml", ok200 ("<html>Service unavailable"), Outcome::malformed, false },
        { "other platform", ok200 ("<r><mac builddate=\"999999\"/></r>"), Outcome::malformed, false },
        { "status 404", "HTTP/1.1 404 Not Found\r\nContent-Length: 38\r\nConnection: close\r\n\r\n"
                        "<r><win64 builddate=\"999999\"/></r>\r\n\r\n",
          Outcome::badStatus, false },
        { "redirect to http", redirect, Outcome::requestFailed, false },
        { "oversized, announced", ok200 (bigUpdate, true), Outcome::tooLarge, false },
        { "oversized, unannounced", ok200 (bigUpdate, false), Outcome::tooLarge, false },
    };

    for (const auto& c : cases)
    {
        // Reset for every case: an answered check stores 241220, and the next one would then find
        // a difference of 0 and not be due.
        writeSharedSetting ("lastCheckedDate", "241201");
        server.reply (c.reply);
        // The server lives through the whole loop, so each case is judged by the increase and not
        // by the total.
        const int before = server.requests();

        const auto report = qv::update::runCheck (settings (241220));

        // Compared as text so that a failure prints the names of the outcomes.
        EXPECT_EQ (qv::update::toString (report.outcome), qv::update::toString (c.outcome)) << c.name << ": " << report.problem;
        EXPECT_EQ (stored(), c.storesDate ? "241220" : "241201") << c.name;
        // A refused redirect is never followed.
        EXPECT_EQ (server.requests() - before, 1) << c.name;
        EXPECT_EQ (server.firstLine(), "GET " + answerPath + " HTTP/1.1") << c.name;
        EXPECT_EQ (report.updateAvailable, c.outcome == Outcome::updateAvailable) << c.name;
    }

    writeSharedSetting ("lastCheckedDate", "241201");
    server.reply (ok200 ("<r><win64 builddate=\"241212\" url=\"https://dl.example/get it\" message=\"2.1\"/></r>"));
    const auto report = qv::update::runCheck (settings (241220));
    EXPECT_EQ (report.downloadUrl, "https://dl.example/get%20it");
    EXPECT_EQ (report.message, "2.1");
}

TEST_F (UpdateCheckTest, ServerDownAndSilentServerStoreNothing)
{
    writeSharedSetting ("lastCheckedDate", "241201");

    auto s = settings();
    {
        // Opened just to learn a port that was free a moment ago. It closes at the end of the
        // block, so the check then meets a port where nobody listens.
        juce::StreamingSocket closed;
        ASSERT_TRUE (closed.createListener (0, "127.0.0.1"));
        s.serverAddress = "http://127.0.0.1:" + juce::String (closed.getBoundPort());
    }
    EXPECT_EQ (qv::update::runCheck (s).outcome, Outcome::requestFailed);
    EXPECT_EQ (stored(), "241201");

    server.hang();
    auto slow = settings();
    // The limit covers the whole check. The server reads the request and stays silent, so this
    // time is what ends the wait.
    slow.totalTimeoutMs = 300;
    const auto report = qv::update::runCheck (slow);
    EXPECT_EQ (report.outcome, Outcome::timedOut) << report.problem;
    // One request, from the second check: the first went to the closed port and never reached this
    // server.
    EXPECT_EQ (server.requests(), 1);
    EXPECT_EQ (stored(), "241201");
}

TEST_F (UpdateCheckTest, NoRequestInsideTheWaitingPeriodButAFutureDateIsDue)
{
    server.reply (ok200 ("<r><win64 builddate=\"241211\"/></r>"));

    writeSharedSetting ("lastCheckedDate", "241201");
    // 241207 - 241201 = 6 is still inside the waiting period.
    EXPECT_EQ (qv::update::runCheck (settings (241207)).outcome, Outcome::notDue);
    UpdateChecker waiting (settings (241207));
    // The asynchronous way in follows the same rule: start() returns false and no request goes
    // out.
    EXPECT_FALSE (waiting.start ([] (const qv::update::Report&) {}));
    EXPECT_EQ (server.requests(), 0);
    EXPECT_EQ (stored(), "241201");

    EXPECT_EQ (qv::update::runCheck (settings (241208)).outcome, Outcome::upToDate);
    EXPECT_EQ (server.requests(), 1);
    EXPECT_EQ (stored(), "241208");

    // Right after a check, the next start asks nothing.
    EXPECT_EQ (qv::update::runCheck (settings (241208)).outcome, Outcome::notDue);
    EXPECT_EQ (server.requests(), 1);

    // The stored date is now ahead of today, 241208. The check runs and writes today's date over
    // it, so the stored value moves back and the normal waiting period applies again.
    writeSharedSetting ("lastCheckedDate", "250101");
    EXPECT_EQ (qv::update::runCheck (settings (241208)).outcome, Outcome::upToDate);
    EXPECT_EQ (server.requests(), 2);
    EXPECT_EQ (stored(), "241208");
}

TEST_F (UpdateCheckTest, WithoutAServerAddressNothingIsAsked)
{
    // A stored 0 means never checked and would be due, so the missing address is what stops the
    // check.
    writeSharedSetting ("lastCheckedDate", "0");
    EXPECT_TRUE (qv::update::Settings::fromSharedSettings().serverAddress.isEmpty());

    auto s = settings();
    s.serverAddress = {};
    EXPECT_EQ (qv::update::runCheck (s).outcome, Outcome::noServer);

    // The loopback server is refused unless the test switch is on.
    writeSharedSetting ("updateServerAddress", server.base());
    const auto fromSettings = qv::update::Settings::fromSharedSettings();
    EXPECT_EQ (fromSettings.serverAddress, server.base());
    // The switch cannot be turned on through the stored settings. It stays off here, so the test
    // server's own address ends as badAddress before any request is made.
    EXPECT_FALSE (fromSettings.allowPlainHttpLoopbackForTests);
    EXPECT_EQ (qv::update::runCheck (fromSettings).outcome, Outcome::badAddress);

    EXPECT_EQ (server.requests(), 0);
    EXPECT_EQ (stored(), "0");
}

//==============================================================================
// The asynchronous path and the offer, in a real window.
class UpdateOfferTest : public UpdateCheckTest
{
protected:
    // The base SetUp() must come before the setting is written, since it points the shared folder
    // at the test's own; the date would otherwise land in the real one.
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        UpdateCheckTest::SetUp();
        editor.setSize (800, 500);
        window = std::make_unique<qvtest::TestWindow> (editor);

        output = tools.file ("opened.txt");
        // Stands in for the system's opener and writes its first argument to a file. The '%s'
        // format keeps printf from reading the %20 in an address as a format of its own, and no
        // newline is added, so the file holds exactly the address.
        auto script = tools.writeText ("opener.sh", "#!/bin/sh\nprintf '%s' \"$1\" > '" + output.getFullPathName() + "'\n");
        ASSERT_TRUE (script.setExecutePermission (true));
        qv::setOpenerProgram (script.getFullPathName());
        qv::setAllowedUrlHosts ({ "dl.example" });
        writeSharedSetting ("lastCheckedDate", "241201");
    }

    // Openers still running are waited for before the program and host list are reset, because the
    // script and its output lie in this fixture's temporary folder. The base part comes last and
    // restores the shared folder path.
    void TearDown() override
    {
        window.reset();
        qvtest::pump (20);
        qv::waitForOpeners (5000);
        qv::setOpenerProgram ({});
        qv::setAllowedUrlHosts ({});
        UpdateCheckTest::TearDown();
    }

    // The dialog sits inside an overlay that is a child of the editor, so the search goes through
    // the overlays. One that is already closing is passed over, which lets a test treat nullptr as
    // closed even while the overlay is still there.
    CheckForUpdatesModal* offer()
    {
        for (int i = 0; i < editor.getNumChildComponents(); ++i)
            if (auto* overlay = dynamic_cast<jInvisibleComponent*> (editor.getChildComponent (i)))
                if (auto* d = dynamic_cast<CheckForUpdatesModal*> (overlay->getDialog()))
                    if (! d->isClosing())
                        return d;
        return nullptr;
    }

    // The opener is a separate process, so its end is awaited before the file is read. A file that
    // was never written reads as empty text, which the tests take as nothing opened.
    juce::String opened()
    {
        qv::waitForOpeners (5000);
        return output.loadFileAsString();
    }

    juce::Component editor;
    std::unique_ptr<qvtest::TestWindow> window;
    qvtest::TempFolder tools;
    juce::File output;
    qvtest::AlertRecorder alerts;
};

TEST_F (UpdateOfferTest, NewerBuildOpensTheOfferAndDownloadOpensThePage)
{
    server.reply (ok200 ("<r><win64 builddate=\"250101\" url=\"https://dl.example/get it\" message=\"2.1\"/></r>"));

    int told = 0;
    UpdateChecker checker (settings());
    ASSERT_TRUE (checker.startAndOffer (&editor, nullptr, [&told] (const qv::update::Report&) { ++told; }));
    // The result comes back through the message loop, so the test has to pump it; merely sleeping
    // would never show the dialog.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return offer() != nullptr; }, 10000));
    // Checked as soon as the offer is visible, so the callback must have run by then, and just
    // once.
    EXPECT_EQ (told, 1);

    auto* d = offer();
    EXPECT_EQ (d->getTitleBar()->getTitle(), "Checking for updates");
    EXPECT_EQ (d->getBounds().getWidth(), 500);
    EXPECT_EQ (d->getBounds().getHeight(), 100);
    EXPECT_EQ (d->getBounds().getCentre(), editor.getLocalBounds().getCentre());
    EXPECT_TRUE (d->getText().startsWith ("A new firmware update is available: v2.1.\n"));
    ASSERT_EQ (d->getButtonBar()->getNumButtons(), 2);
    auto* download = d->getButtonBar()->getButton (0);
    EXPECT_EQ (download->getButtonText(), "Download");
    EXPECT_EQ (d->getButtonBar()->getButton (1)->getButtonText(), "Close");

    qvtest::click (*download, download->getLocalBounds().getCentre().toFloat());
    // The blank in the server's address reaches the opener as %20, as one argument.
    EXPECT_EQ (opened(), "https://dl.example/get%20it");
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return offer() == nullptr; }, 2000));
    EXPECT_TRUE (alerts.texts().empty());
    EXPECT_EQ (stored(), "241220");
}

TEST_F (UpdateOfferTest, ADownloadAddressOffTheAllowListIsNeverOpened)
{
    // A foreign host, the allowed host over plain HTTP, a local file and an empty address. The
    // dialog is built directly, so these reach its own check without passing through an answer.
    for (auto url : { "https://evil.example/setup.exe", "http://dl.example/setup.exe", "file:///bin/sh", "" })
    {
        // Cleared so that the count below belongs to this address alone.
        alerts.clear();
        auto* d = new CheckForUpdatesModal (&editor, nullptr, url, "3");
        qvtest::pump (20);
        d->getButtonBar()->buttonClicked ("Download", "download");
        qvtest::pump (20);
        EXPECT_EQ (opened(), "") << url;
        // An empty address has nothing to open and nothing to complain about.
        EXPECT_EQ (alerts.texts().size(), juce::String (url).isEmpty() ? 0u : 1u) << url;
    }
}

TEST_F (UpdateOfferTest, SameBuildOpensNothingAndAGoneCheckerTellsNobody)
{
    server.reply (ok200 ("<r><win64 builddate=\"241211\" url=\"https://dl.example/\"/></r>"));
    {
        bool told = false;
        UpdateChecker checker (settings());
        ASSERT_TRUE (checker.startAndOffer (&editor, nullptr, [&told] (const qv::update::Report& r)
                                            {
                                                told = true;
                                                EXPECT_EQ (r.outcome, Outcome::upToDate);
                                            }));
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return told; }, 10000));
        // The callback has been told, but a dialog could still be on its way through the message
        // loop. A little more pumping makes its absence mean something.
        qvtest::pump (50);
        EXPECT_EQ (offer(), nullptr);
    }

    // Destroyed while the server holds the request: the worker is aborted and
    // joined, and its late result reaches no one.
    writeSharedSetting ("lastCheckedDate", "241201");
    server.hang();
    // Declared outside the block so that the reference in the callback would still be valid if a
    // late call came after the checker is gone.
    int told = 0;
    {
        UpdateChecker checker (settings());
        ASSERT_TRUE (checker.start ([&told] (const qv::update::Report&) { ++told; }));
        // The first check was request 1. The count reaches 2 once the new request has been read,
        // so the checker is destroyed while its worker is waiting for the answer.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return server.requests() == 2; }, 5000));
        EXPECT_TRUE (checker.isRunning());
    }
    // Gives a result left in the message queue the chance to arrive, so that the zero below proves
    // it was dropped.
    qvtest::pump (100);
    EXPECT_EQ (told, 0);
    EXPECT_EQ (stored(), "241201");
}
} // namespace
} // namespace
} // namespace updatecheck_tests
