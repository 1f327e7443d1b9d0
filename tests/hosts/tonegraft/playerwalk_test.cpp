// What a player does at the end of the cloning program's day, in the built
// program under the test's display, clicked and typed through xdotool: a
// super clone assembled from three clones, saved, loaded and played; and a
// clone downloaded from the cloud page, against the local fake service.

#include "tests/account/fakeservice.h"
#include "tests/hosts/standalone/standalonetestsupport.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/jackserver.h"
#include "tests/support/qvtestfiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace playerwalk_tests
{
namespace
{
using qvtest::guiDisplayName;

const juce::File xdotool ("/usr/bin/xdotool");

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

// The program's main window, and the places of its title bar and of a
// wizard page (750 wide, below the 24-pixel menu bar and the 36-high title
// bar, all at the window's scale) on the screen.
struct programWindow
{
    juce::Rectangle<int> bounds;
    double scale() const { return bounds.getWidth() / 750.0; }
    juce::Point<int> titleButton (int x, int width) const
    {
        return { bounds.getX() + (int) ((x + width / 2) * scale()), bounds.getY() + (int) ((24 + 17) * scale()) };
    }
    juce::Point<int> onPage (int x, int y) const
    {
        return { bounds.getX() + (int) std::lround (x * scale()), bounds.getY() + (int) std::lround ((24 + 36 + y) * scale()) };
    }
};

class PlayerWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! built.existsAsFile() || ! qvClone.existsAsFile())
            GTEST_SKIP() << "build the tonegraft-app and qv-clone targets first";
        for (const auto* tool : { "/usr/bin/xdotool", "/usr/bin/import" })
            ASSERT_TRUE (juce::File (tool).existsAsFile()) << tool << " (tools/setup-deps.sh installs it)";
        ASSERT_TRUE (qvtest::ensureGui());
        ::setenv ("DISPLAY", guiDisplayName().toRawUTF8(), 1);
        root = temp.getFile();
        sharedRoot = qvtest::installProgramCopy (root, built, "tonegraft-app", "TG");
        ASSERT_TRUE (sharedRoot.isDirectory());
        clones = sharedRoot.getChildFile ("clones");
        ASSERT_TRUE (clones.createDirectory());
    }

    void TearDown() override
    {
        if (run != nullptr)
            run->stop (SIGKILL, 100);
    }

    // The copy of the program, or a launcher that ends in it.
    void start (const std::vector<std::string>& extraEnvironment = {}, juce::File program = {})
    {
        auto env = qvtest::playerEnvironment (root, qvtest::unusedJackServerName());
        env.insert (env.end(), extraEnvironment.begin(), extraEnvironment.end());
        if (program == juce::File())
            program = root.getChildFile ("bin/tonegraft-app");
        run = std::make_unique<qvtest::startedProgram> (program, env, root.getChildFile ("program.log"));
        ASSERT_TRUE (run->started());
        ASSERT_TRUE (waitUntil ([&] {
            if (run->hasEnded())
                return true;
            for (const auto& w : qvtest::windowsOf (run->getPid(), "Tonegraft"))
                if (w.bounds.getWidth() >= 700)
                    window.bounds = w.bounds;
            return ! window.bounds.isEmpty();
        }, 60000));
        ASSERT_FALSE (window.bounds.isEmpty()) << "no Tonegraft window appeared; the program said:\n" << run->printed();
        // The menu bar's light grey: the window's first paint.
        ASSERT_TRUE (waitUntilDrawn ({ window.bounds.getX(), window.bounds.getY(), window.bounds.getWidth(), (int) (20 * window.scale()) }, 180000))
            << "the window was never painted; the program said:\n" << run->printed();
        juce::Thread::sleep (500);
    }

    // The whole display, saved under the shot's name.
    juce::Image screenshot (const juce::String& shot)
    {
        const auto file = qvtest::screenshotFile (shot);
        file.getParentDirectory().createDirectory();
        const auto image = grabDisplay (file);
        EXPECT_TRUE (image.isValid()) << shot;
        return image;
    }

    juce::Image grabDisplay (const juce::File& file)
    {
        file.deleteFile();
        if (qvtest::runProgram (juce::File ("/usr/bin/import"), { "-display", guiDisplayName(), "-window", "root", file.getFullPathName() }, 30000)
                .code
            != 0)
            return {};
        return juce::ImageFileFormat::loadFrom (file);
    }

    // True once a pixel of the area is light (text or a button's edge over
    // the dark editor). On a busy machine a window's first paint, or an
    // overlay's, can come a minute or more after the window itself (the
    // sanitizers' build at the idle class beside other tests), and a click
    // that lands before it is lost: the walk waits for what it will click.
    bool waitUntilDrawn (juce::Rectangle<int> area, int timeoutMs)
    {
        const auto file = root.getChildFile ("drawn.png");
        return waitUntil ([&] {
            const auto image = grabDisplay (file);
            const auto inside = area.getIntersection (image.getBounds());
            for (int y = inside.getY(); y < inside.getBottom(); ++y)
                for (int x = inside.getX(); x < inside.getRight(); ++x)
                    if (image.getPixelAt (x, y).getPerceivedBrightness() > 0.6f)
                        return true;
            return false;
        }, timeoutMs);
    }

    // A click, then time for the wizard's page change to finish.
    void click (juce::Point<int> where, int settleMs = 1200)
    {
        EXPECT_TRUE (qvtest::clickAt (where));
        juce::Thread::sleep (settleMs);
    }

    // True once the program shows at most that many windows.
    bool waitForWindowCount (size_t count, int timeoutMs)
    {
        return waitUntil ([&] { return qvtest::windowsOf (run->getPid(), {}).size() <= count; }, timeoutMs);
    }

    void type (const juce::String& text)
    {
        EXPECT_EQ (qvtest::runProgram (xdotool, { "type", "--delay", "60", text }, 20000).code, 0);
        juce::Thread::sleep (300);
    }

    const juce::File built { qvtest::binaryPath() + "/hosts/tonegraft/tonegraft-app" };
    const juce::File qvClone { qvtest::binaryPath() + "/tools/qv-clone/qv-clone" };
    qvtest::scratchFolder temp { "qvtgw" };
    juce::File root, sharedRoot, clones;
    std::unique_ptr<qvtest::startedProgram> run;
    programWindow window;
};

// Each of the title bar's buttons: its left edge and width.
struct titleButton
{
    int x, width;
};
const titleButton browserButton { 166, 80 }, superCloneButton { 414, 115 }, cloudButton { 532, 68 };

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

TEST_F (PlayerWalk, AssemblesASuperCloneFromThreeClonesAndPlaysIt)
{
    const juce::StringArray members { "blackface_clean.tg", "british_crunch.tg", "modern_highgain.tg" };
    for (const auto& name : members)
        ASSERT_TRUE (qvtest::builtShared ("clones/" + name).copyFileTo (clones.getChildFile (name))) << name;
    // The factory skins for amplifiers, which the Skin page offers.
    ASSERT_TRUE (qvtest::builtShared ("presets/customizations/tg_amps")
                     .copyDirectoryTo (sharedRoot.getChildFile ("presets/customizations/tg_amps")));
    start();
    if (HasFatalFailure())
        return;
    // The player, not the hidden cloud page's browser window over it.
    {
        const auto image = screenshot ("tonegraft_walk_sc_0_player");
        const auto at = window.onPage (375, 500);
        ASSERT_TRUE (image.isValid());
        EXPECT_NE (image.getPixelAt (at.x, at.y).getARGB(), 0xFFFFFFFFu);
    }

    click (window.titleButton (superCloneButton.x, superCloneButton.width), 2000);
    screenshot ("tonegraft_walk_sc_1_welcome");
    click (window.onPage (375, 424));
    screenshot ("tonegraft_walk_sc_2_assemble");
    // The library's first row (35 high from its top at 184 on the page),
    // picked and added three times: an added clone leaves the list.
    for (int i = 0; i < 3; ++i)
    {
        click (window.onPage (150, 184 + 17), 400);
        click (window.onPage (129, 488), 600);
    }
    screenshot ("tonegraft_walk_sc_3_members");
    click (window.onPage (652, 542));
    screenshot ("tonegraft_walk_sc_4_volume");
    click (window.onPage (652, 542));
    // The first skin of the grid.
    click (window.onPage (110, 160), 600);
    screenshot ("tonegraft_walk_sc_5_skin");
    click (window.onPage (652, 542));
    click (window.onPage (375, 146 + 32 + 14), 400);
    type ("Walk Trio");
    screenshot ("tonegraft_walk_sc_6_save");
    click (window.onPage (652, 542), 500);

    // Written beside under a passing name, then put in place.
    const auto saved = clones.getChildFile ("Walk Trio.sc");
    ASSERT_TRUE (waitUntil ([&] { return saved.existsAsFile(); }, 120000)) << run->printed();
    juce::Thread::sleep (2500);
    screenshot ("tonegraft_walk_sc_7_player");
    EXPECT_FALSE (run->hasEnded()) << run->printed();
    EXPECT_TRUE (run->stop (SIGTERM, 60000)) << "SIGTERM quits like the close button";
    EXPECT_EQ (clones.findChildFiles (juce::File::findFiles, false, "Walk Trio*").size(), 1) << "no file left over";

    // The file names its three members in the order they were added.
    const auto info = qvtest::runProgram (qvClone, { "info", saved.getFullPathName() }, 60000);
    ASSERT_EQ (info.code, 0) << info.printed;
    EXPECT_TRUE (info.printed.contains ("morphing on, 3 morph entries")) << info.printed;
    const auto first = info.printed.indexOf (members[0]), second = info.printed.indexOf (members[1]),
               third = info.printed.indexOf (members[2]);
    EXPECT_TRUE (first >= 0 && first < second && second < third) << info.printed;

    // The player was given it: the live preset the program left holds it.
    juce::MemoryBlock live;
    ASSERT_TRUE (sharedRoot.getChildFile ("TG_livepreset.dat").loadFileAsData (live));
    const std::string name = "Walk Trio.sc";
    const auto* bytes = static_cast<const char*> (live.getData());
    EXPECT_NE (std::search (bytes, bytes + live.getSize(), name.begin(), name.end()), bytes + live.getSize());

    // And it plays: the DI through it is finite and not silent.
    const auto played = root.getChildFile ("played.wav");
    const auto render = qvtest::runProgram (
        qvClone,
        { "render", saved.getFullPathName(), "--in", qvtest::sourcePath() + "/data/examples/guitar_di.wav", "--out",
          played.getFullPathName() },
        120000);
    ASSERT_EQ (render.code, 0) << render.printed;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (played));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
    double energy = 0.0;
    bool finite = true;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto v = audio.getSample (c, i);
            finite = finite && std::isfinite (v);
            energy += (double) v * v;
        }
    EXPECT_TRUE (finite);
    EXPECT_GT (std::sqrt (energy / std::max (1, audio.getNumSamples())), 1.0e-3);
}
// The cloud page in the program: the real web view shows the fake cloud's
// front end and a click on its clone link downloads the clone, which BROWSER
// then lists. The web view checks certificates against the system's
// authorities only, so the program runs in a mount namespace of its own in
// which the system bundle has the fake service's authority added.
TEST_F (PlayerWalk, DownloadsACloneFromTheCloudPageIntoTheBrowser)
{
    const juce::File unshare ("/usr/bin/unshare"), systemBundle ("/etc/ssl/certs/ca-certificates.crt");
    if (! unshare.existsAsFile() || ! systemBundle.existsAsFile())
        GTEST_SKIP() << "needs /usr/bin/unshare and the system's certificate bundle";
    if (qvtest::runProgram (unshare, { "--mount", "--map-root-user", "--propagation", "private", "/bin/sh", "-c",
                                       "mount --bind /etc/ssl/certs/ca-certificates.crt /etc/ssl/certs/ca-certificates.crt" },
                            10000)
            .code
        != 0)
        GTEST_SKIP() << "no mount namespace can be had here, so the web view cannot trust the fake service";

    kestrunetest::FakeService service;
    juce::String problem;
    ASSERT_TRUE (service.start (problem)) << problem;
    const juce::String base (service.base());
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, juce::String>> {
             { "accountServiceAddress", base },
             { "accountClientId", "qv-client" },
             { "cloudApiAddress", base },
             { "accountSignInResultAddress", base + "/signed-in" },
             { "cloudWebAddress", base } })
        ASSERT_TRUE (sharedRoot.getChildFile (juce::String ("TG_") + key + ".txt").replaceWithText (value));

    // The cloud offers one clone (a factory clone's bytes) under a name of
    // its own.
    const auto uuid = std::string ("3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b");
    juce::MemoryBlock offered;
    ASSERT_TRUE (qvtest::builtShared ("clones/classa_chime.tg").loadFileAsData (offered));
    ASSERT_TRUE (service.control (
        { { "amp_clones", { { uuid, { { "binary_url", service.base() + "/files/chime.tg" }, { "display_name", "Cloud Chime" } } } } },
          { "files", { { "chime.tg", juce::Base64::toBase64 (offered.getData(), offered.getSize()).toStdString() } } } }));
    for (const auto* name : { "blackface_clean.tg", "british_crunch.tg", "modern_highgain.tg" })
        ASSERT_TRUE (qvtest::builtShared (juce::String ("clones/") + name).copyFileTo (clones.getChildFile (name)));

    const auto bundle = root.getChildFile ("ca-bundle.pem");
    ASSERT_TRUE (bundle.replaceWithText (systemBundle.loadFileAsString() + "\n"
                                         + juce::File (service.caFile()).loadFileAsString()));
    // The program in a mount namespace of its own, from a launcher run in
    // its place.
    const auto launcher = root.getChildFile ("bin/tonegraft-trusting-fake");
    ASSERT_TRUE (launcher.replaceWithText (
        qvtest::unshareScript ({ "--mount", "--map-root-user", "--propagation", "private", "/bin/sh", "-c",
                                 "mount --bind \"$0\" /etc/ssl/certs/ca-certificates.crt && exec \"$1\"",
                                 bundle.getFullPathName(), root.getChildFile ("bin/tonegraft-app").getFullPathName() }),
        false, false, "\n"));
    ASSERT_TRUE (launcher.setExecutePermission (true));
    start ({ "CURL_CA_BUNDLE=" + service.caFile() }, launcher);
    if (HasFatalFailure())
        return;

    // Nobody is signed in: the sign-in lies over the editor. "Get a code",
    // approved at the service as the player would elsewhere.
    const juce::Point<int> centre (window.bounds.getCentreX(), window.bounds.getY() + 24 + (window.bounds.getHeight() - 24) / 2);
    ASSERT_TRUE (waitUntil ([&] { return service.count ("GET", "/userinfo") > 0; }, 30000)) << run->printed();
    const auto getACode = centre + juce::Point<int> (-1, 56);
    ASSERT_TRUE (waitUntilDrawn (juce::Rectangle<int> (120, 24).withCentre (getACode), 180000))
        << "the sign-in was never drawn; the program said:\n" << run->printed();
    juce::Thread::sleep (500);
    screenshot ("tonegraft_walk_cloud_1_signin");
    const auto before = qvtest::windowsOf (run->getPid(), {}).size();
    click (getACode, 1500);
    ASSERT_TRUE (service.control ({ { "approve_devices", true } }));

    // Signed in, the program reminds that no audio device is set up, in a
    // window of its own, and opens the audio settings: both closed.
    qvtest::xWindow reminder;
    ASSERT_TRUE (waitUntil ([&] {
        for (const auto& w : qvtest::windowsOf (run->getPid(), {}))
            if (w.bounds.getWidth() < 800 && w.bounds.getHeight() > 100)
                reminder = w;
        return reminder.id.isNotEmpty();
    }, 30000)) << "no audio-device reminder after the sign-in; the program said:\n" << run->printed();
    EXPECT_GT (service.count ("POST", "/oauth2/device_token"), 0);
    click (reminder.bounds.getTopLeft() + juce::Point<int> (reminder.bounds.getWidth() / 2, reminder.bounds.getHeight() - 52), 800);
    EXPECT_TRUE (waitForWindowCount (before, 10000));
    click (centre + juce::Point<int> (0, 260), 800);

    // CLOUD: the front end, signed in with the account's token.
    click (window.titleButton (cloudButton.x, cloudButton.width), 500);
    ASSERT_TRUE (waitUntil ([&] { return service.count ("GET", "/auth/callback") > 0; }, 30000)) << run->printed();
    const juce::Colour frontEndFill (0x1f, 0x6f, 0x5c);
    const auto fillPoint = window.onPage (375, 400);
    EXPECT_TRUE (waitUntil ([&] {
        const auto image = screenshot ("tonegraft_walk_cloud_2_page");
        return image.isValid() && near (image.getPixelAt (fillPoint.x, fillPoint.y), frontEndFill, 8);
    }, 20000)) << "the web view does not show the front end";

    // The clone link (its text at the page's top left), clicked: asked of the cloud with the
    // token, and downloaded under the cloud's name.
    // The view's own process may miss a click that comes with the
    // pointer's first move onto it: the pointer rests on the link first,
    // and the click is tried again while the cloud has not been asked.
    const auto link = window.onPage (60, 14);
    for (int attempt = 0; attempt < 3 && service.count ("GET", "/brimwave/v2/amp_clones/") == 0; ++attempt)
    {
        qvtest::runProgram (xdotool, { "mousemove", juce::String (link.x), juce::String (link.y) }, 10000);
        juce::Thread::sleep (700);
        click (link, 3000);
    }
    const auto downloaded = clones.getChildFile ("Cloud Chime.tg");
    ASSERT_TRUE (waitUntil ([&] { return downloaded.existsAsFile(); }, 30000)) << service.log().dump() << run->printed();
    EXPECT_EQ (service.count ("GET", "/brimwave/v2/amp_clones/" + uuid), 1);
    EXPECT_EQ (service.count ("GET", "/files/chime.tg"), 1);
    juce::Thread::sleep (1000);
    // A whole clone file (the page writes the cloud's name into its meta
    // data, so its bytes are not the offered ones).
    const auto info = qvtest::runProgram (qvClone, { "info", downloaded.getFullPathName() }, 60000);
    EXPECT_EQ (info.code, 0) << info.printed;
    EXPECT_FALSE (info.printed.contains ("refused")) << info.printed;
    juce::Thread::sleep (1000);
    screenshot ("tonegraft_walk_cloud_3_downloaded");

    // BROWSER lists four clones: a thumbnail in each of four rows (60 apart
    // from 109 on the page), none in the fifth.
    click (window.titleButton (browserButton.x, browserButton.width), 2000);
    const auto list = screenshot ("tonegraft_walk_cloud_4_browser");
    ASSERT_TRUE (list.isValid());
    const auto emptyAt = window.onPage (53, 109 + 60 * 5);
    const auto empty = list.getPixelAt (emptyAt.x, emptyAt.y);
    for (int row = 0; row < 4; ++row)
    {
        const auto at = window.onPage (53, 109 + 60 * row);
        EXPECT_FALSE (near (list.getPixelAt (at.x, at.y), empty, 12)) << "row " << row;
    }
    const auto fifth = window.onPage (53, 109 + 60 * 4);
    EXPECT_TRUE (near (list.getPixelAt (fifth.x, fifth.y), empty, 12));

    EXPECT_FALSE (run->hasEnded()) << run->printed();
    EXPECT_TRUE (run->stop (SIGTERM, 60000)) << run->printed();
}
} // namespace
} // namespace playerwalk_tests
