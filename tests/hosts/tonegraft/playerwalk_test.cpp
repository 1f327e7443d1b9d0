// What a player does at the end of the cloning program's day, in the built
// program under the test's display, clicked and typed through xdotool: a
// super clone assembled from three clones, saved, loaded and played.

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

    void start (const std::vector<std::string>& extraEnvironment = {})
    {
        auto env = qvtest::playerEnvironment (root, qvtest::unusedJackServerName());
        env.insert (env.end(), extraEnvironment.begin(), extraEnvironment.end());
        run = std::make_unique<qvtest::startedProgram> (root.getChildFile ("bin/tonegraft-app"), env,
                                                        root.getChildFile ("program.log"));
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
        juce::Thread::sleep (2000); // the editor's first paint
    }

    // The whole display, saved under the shot's name.
    juce::Image screenshot (const juce::String& shot)
    {
        const auto file = qvtest::screenshotFile (shot);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        EXPECT_EQ (qvtest::runProgram (juce::File ("/usr/bin/import"),
                                       { "-display", guiDisplayName(), "-window", "root", file.getFullPathName() }, 30000)
                       .code,
                   0)
            << shot;
        return juce::ImageFileFormat::loadFrom (file);
    }

    // A click, then time for the wizard's page change to finish.
    void click (juce::Point<int> where, int settleMs = 1200)
    {
        EXPECT_TRUE (qvtest::clickAt (where));
        juce::Thread::sleep (settleMs);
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
const titleButton superCloneButton { 414, 115 };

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

    juce::File saved;
    ASSERT_TRUE (waitUntil ([&] {
        const auto found = clones.findChildFiles (juce::File::findFiles, false, "Walk Trio*");
        if (! found.isEmpty())
            saved = found.getFirst();
        return saved.existsAsFile();
    }, 30000)) << run->printed();
    juce::Thread::sleep (2500);
    screenshot ("tonegraft_walk_sc_7_player");
    EXPECT_FALSE (run->hasEnded()) << run->printed();
    EXPECT_TRUE (run->stop (SIGTERM, 15000)) << "SIGTERM quits like the close button";
    EXPECT_EQ (saved.getFileName(), "Walk Trio.sc");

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
} // namespace
} // namespace playerwalk_tests
