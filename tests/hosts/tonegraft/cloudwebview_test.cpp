// The cloud page's web view, run in qv-webviewcheck (a program laid out as
// tonegraft-app is) under the test display: the view starts a browser
// process from its program, which must never be this test process.

#include "circuits/framework/childprocess.h"
#include "tests/hosts/standalone/standalonetestsupport.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cloudwebview_tests
{
namespace
{
juce::File checkProgram()
{
    return juce::File (qvtest::binaryPath() + "/tools/qv-webviewcheck/qv-webviewcheck");
}

// A page that goes on to a clone link of its own once it has loaded, as the
// cloud's front end does when the player picks a clone.
constexpr const char* pageText = R"(<!doctype html><html><head><title>check</title></head>
<body style="margin:0;background:#1f8a70;color:#fff;font:28px sans-serif">
<h1 style="margin:40px">Web view check</h1>
<script>window.addEventListener('load', function () {
  setTimeout(function () { location.href = '/clone?uuid=3f2a4b6c-0d1e-4f5a-8b9c-0a1b2c3d4e5f'; }, 200); });</script>
</body></html>)";

// Debian's Python serving a folder on a free port of the loopback address,
// stopped with the fixture.
class PageServer
{
public:
    explicit PageServer (const juce::File& folder)
    {
        const juce::String script = "import functools, http.server, sys\n"
                                    "h = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
                                    "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), h)\n"
                                    "print(s.server_address[1], flush=True)\n"
                                    "s.serve_forever()\n";
        if (! server.start (juce::StringArray { "/usr/bin/python3", "-c", script, folder.getFullPathName() },
                            juce::ChildProcess::wantStdOut))
            return;
        // The port line, or nothing when the server could not start.
        juce::String line;
        char c = 0;
        while (line.length() < 8 && server.readProcessOutput (&c, 1) == 1 && c != '\n')
            line << c;
        port = line.trim().getIntValue();
    }
    ~PageServer() { server.kill(); }

    juce::String address (const juce::String& path) const
    {
        return "http://127.0.0.1:" + juce::String (port) + path;
    }

    juce::ChildProcess server;
    int port = 0;
};

class CloudWebViewProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        if (! checkProgram().existsAsFile())
            GTEST_SKIP() << "build the qv-webviewcheck target first";
        for (const auto* tool : { "/usr/bin/python3", "/usr/bin/import" })
            if (! juce::File (tool).existsAsFile())
                GTEST_SKIP() << tool << " is not installed";
        ::setenv ("DISPLAY", qvtest::guiDisplayName().toRawUTF8(), 1);
        // GTK and WebKit, opened at run time, keep what they make for the
        // process's life and are closed at its end: a sanitizer build of the
        // check program would report that as leaks of libraries it can no
        // longer name. Everything else is still checked.
        if (const char* options = std::getenv ("ASAN_OPTIONS"))
        {
            savedAsanOptions = options;
            ::setenv ("ASAN_OPTIONS", (savedAsanOptions + ":detect_leaks=0").c_str(), 1);
        }
        ASSERT_TRUE (site.getFile().getChildFile ("index.html").replaceWithText (pageText));
    }

    void TearDown() override
    {
        if (! savedAsanOptions.empty())
            ::setenv ("ASAN_OPTIONS", savedAsanOptions.c_str(), 1);
    }

    qvtest::scratchFolder site { "qvwebsite" };
    std::string savedAsanOptions;
};

// Where the program's window shows, the page's own colour.
void expectThePageDrawn (const juce::File& shot)
{
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_FALSE (image.isNull()) << shot.getFullPathName();
    for (const auto p : { juce::Point<int> { 400, 400 }, juce::Point<int> { 700, 200 } })
    {
        const auto c = qvtest::pixel (image, p.x, p.y);
        EXPECT_NEAR (c.getRed(), 0x1f, 6) << p.toString();
        EXPECT_NEAR (c.getGreen(), 0x8a, 6) << p.toString();
        EXPECT_NEAR (c.getBlue(), 0x70, 6) << p.toString();
    }
}

// The built program: its folder of links resolves, the view loads the page
// and draws it in the window, and the page's own move to a clone link is
// asked about first and, refused, never loads.
TEST_F (CloudWebViewProgram, LoadsThePageAndAsksBeforeTheClonePageLoads)
{
    const auto links = checkProgram().getSiblingFile ("tonegraft-webkit");
    for (const auto* name : { "libgtk-3.so", "libwebkit2gtk-4.0.so" })
        EXPECT_TRUE (links.getChildFile (name).existsAsFile()) << name << " in " << links.getFullPathName();

    PageServer server (site.getFile());
    ASSERT_GT (server.port, 0) << "the page server did not start";
    const auto page = server.address ("/index.html");
    const auto cloneLink = server.address ("/clone?uuid=3f2a4b6c-0d1e-4f5a-8b9c-0a1b2c3d4e5f");
    const auto shot = qvtest::screenshotFile ("cloud_webview_loaded");
    const auto run = qvtest::runProgram (checkProgram(), { page, "--refuse", cloneLink, "--screenshot", shot.getFullPathName() }, 90000);

    EXPECT_EQ (run.code, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("web view: available")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("finished loading: " + page)) << run.printed;
    EXPECT_TRUE (run.printed.contains ("about to load: " + cloneLink)) << run.printed;
    EXPECT_FALSE (run.printed.contains ("finished loading: " + cloneLink)) << run.printed;
    expectThePageDrawn (shot);
}

// The browser processes a program started: their command line names the
// browser's entry and their parent is the program.
std::vector<pid_t> browsersOf (pid_t program)
{
    // /proc's files tell no size: read them as streams.
    const auto read = [] (const juce::File& file) {
        std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
        std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        // The arguments of cmdline are separated by NULs.
        std::replace (text.begin(), text.end(), '\0', ' ');
        return juce::String (text);
    };
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator ("/proc", error))
    {
        const juce::File entry (item.path().string());
        const int pid = entry.getFileName().getIntValue();
        if (pid <= 0 || ! read (entry.getChildFile ("cmdline")).contains ("--juce-gtkwebkitfork-child"))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, the rest not.
        const auto stat = read (entry.getChildFile ("stat"));
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        if (fields.size() > 1 && fields[1].getIntValue() == (int) program)
            found.push_back ((pid_t) pid);
    }
    return found;
}

// A program killed while its page shows (a crash, a kill from a session
// manager) leaves no browser behind.
TEST_F (CloudWebViewProgram, ABrowserEndsWithItsKilledProgram)
{
    PageServer server (site.getFile());
    ASSERT_GT (server.port, 0) << "the page server did not start";
    qv::ChildProcess program;
    // Waits for a navigation that never comes, so the window stays open.
    ASSERT_TRUE (program.start (checkProgram(),
                                { server.address ("/index.html"), "--refuse", server.address ("/never"), "--timeout", "60" },
                                qv::ChildProcess::ErrorOutput::discard, nullptr, false));
    std::vector<pid_t> browsers;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! (browsers = browsersOf (program.getProcessId())).empty(); }, 30000))
        << "no browser process started; the program " << (program.isRunning() ? "runs" : "has ended") << ", pid "
        << program.getProcessId();

    ASSERT_EQ (::kill (program.getProcessId(), SIGKILL), 0);
    ASSERT_TRUE (program.waitForExit (10000));
    const auto allGone = [&] {
        for (const auto pid : browsers)
            if (::kill (pid, 0) == 0)
                return false;
        return true;
    };
    EXPECT_TRUE (qvtest::pumpUntil (allGone, 10000)) << "the browser outlived its program";
}

// A program quitting while its browser is slow to finish (stopped here, and
// let go only once the program has waited past its grace and sent SIGTERM):
// the browser ends on that signal and the program quits, where it used to
// wait for it again without end.
TEST_F (CloudWebViewProgram, TheProgramQuitsThoughItsBrowserIsSlowToEnd)
{
    PageServer server (site.getFile());
    ASSERT_GT (server.port, 0) << "the page server did not start";
    const auto page = server.address ("/index.html");
    qv::ChildProcess program;
    ASSERT_TRUE (program.start (checkProgram(), { page, "--refuse", server.address ("/never"), "--timeout", "120" },
                                qv::ChildProcess::ErrorOutput::discard));
    juce::String printed;
    const auto loaded = [&] {
        char text[512];
        const int n = program.read (text, (int) sizeof (text), 100);
        if (n > 0)
            printed += juce::String::fromUTF8 (text, n);
        return printed.contains ("finished loading: " + page);
    };
    ASSERT_TRUE (qvtest::pumpUntil (loaded, 60000)) << printed;
    const auto browsers = browsersOf (program.getProcessId());
    ASSERT_EQ (browsers.size(), 1u);

    ASSERT_EQ (::kill (browsers[0], SIGSTOP), 0);
    ASSERT_EQ (::kill (program.getProcessId(), SIGTERM), 0);
    juce::Thread::sleep (3000);
    ASSERT_EQ (::kill (browsers[0], SIGCONT), 0);
    const bool ended = program.waitForExit (30000);
    if (! ended)
    {
        program.kill();
        program.waitForExit (10000);
    }
    EXPECT_TRUE (ended) << "the program hung on its way out";
    EXPECT_EQ (program.getExitCode(), 0);
    EXPECT_NE (::kill (browsers[0], 0), 0) << "the browser outlived its program";
}

// A copy of the program without its folder of links, where the WebKit
// library cannot be opened (covered by an empty file in a mount namespace of
// the run's own, since this machine's development links would find it
// otherwise): no view is made, the cloud page offers the system browser, and
// nothing crashes.
TEST_F (CloudWebViewProgram, WithoutWebKitTheCloudPageOffersTheSystemBrowser)
{
    const juce::File unshare ("/usr/bin/unshare");
    if (! unshare.existsAsFile() || qvtest::runProgram (unshare, { "-rm", "true" }, 20000).code != 0)
        GTEST_SKIP() << "no private mount namespaces here";
    // The library the program's own link names.
    const auto webkit = checkProgram().getSiblingFile ("tonegraft-webkit/libwebkit2gtk-4.0.so").getLinkedTarget();
    ASSERT_TRUE (webkit.existsAsFile()) << webkit.getFullPathName();

    qvtest::scratchFolder bin ("qvwebbin");
    const auto copy = bin.getFile().getChildFile ("qv-webviewcheck");
    ASSERT_TRUE (checkProgram().copyFileTo (copy) && copy.setExecutePermission (true));
    const auto empty = bin.getFile().getChildFile ("empty");
    ASSERT_TRUE (empty.create());
    const auto shot = qvtest::screenshotFile ("cloud_webview_fallback");

    const auto run = qvtest::runProgram (
        qvtest::unshareCommand (
            { "-rm", "sh", "-c", "mount --bind \"$1\" \"$2\" && exec \"$3\" file:///nothing.html --expect-fallback --screenshot \"$4\"",
              "sh", empty.getFullPathName(), webkit.getFullPathName(), copy.getFullPathName(), shot.getFullPathName() }),
        60000);

    EXPECT_EQ (run.code, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("web view: unavailable")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("fallback button: \"Open in browser\" shown, enabled")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("the web view is not installed")) << run.printed;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (shot).isValid()) << run.printed;
}
} // namespace
} // namespace cloudwebview_tests
