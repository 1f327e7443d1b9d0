// A player's whole cloning run in tonegraft-app: the program on a JACK
// server's dummy backend, the device the in-tree test amp hosted as a
// software device, the wizard walked with the mouse from Welcome to Save.
// The saved clone is then in the clone list and plays in the simulator's
// clone player.

#include "clones/clonepackage.h"
#include "tests/hosts/standalone/standalonetestsupport.h"
#include "tests/support/alloccount.h"
#include "tests/support/audiotest.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/jackserver.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace cloningwalk_tests
{
namespace
{
using qvtest::guiDisplayName;

const juce::File xdotool ("/usr/bin/xdotool");

// The running program's window, clicked and photographed in the editor's
// own coordinates (750 wide) or a wizard page's (below the title bar).
class ProgramOnScreen
{
public:
    ProgramOnScreen (const juce::File& rootFolder, const juce::File& program, const juce::String& jackServer)
    {
        auto env = qvtest::playerEnvironment (rootFolder, jackServer);
        run = std::make_unique<qvtest::startedProgram> (program, env, rootFolder.getChildFile ("program.log"));
        ::setenv ("DISPLAY", guiDisplayName().toRawUTF8(), 1);
    }

    // Once the editor's window is shown (30 s at most), its place.
    bool waitForWindow()
    {
        for (int i = 0; i < 300 && ! run->hasEnded(); ++i)
        {
            const auto windows = qvtest::windowsOf (run->getPid(), "Tonegraft");
            if (! windows.empty() && windows.front().bounds.getWidth() > 100)
            {
                window = windows.front().bounds;
                scale = window.getWidth() / 750.0;
                return true;
            }
            juce::Thread::sleep (100);
        }
        return false;
    }

    // The editor sits below the menu bar (24 high); a wizard page below the
    // editor's title bar (36 high).
    juce::Point<int> editorPoint (double x, double y) const
    {
        return { window.getX() + (int) std::lround (x * scale), window.getY() + (int) std::lround ((24.0 + y) * scale) };
    }
    juce::Point<int> pagePoint (double x, double y) const { return editorPoint (x, 36.0 + y); }

    void clickPage (double x, double y, int settleMs = 1000)
    {
        qvtest::clickAt (pagePoint (x, y));
        juce::Thread::sleep (settleMs);
    }

    // The centre of a page's rectangle.
    void clickPage (juce::Rectangle<int> r, int settleMs = 1000)
    {
        clickPage (r.getCentreX(), r.getCentreY(), settleMs);
    }

    // Item index of a combo box's list, which opens below the box in rows
    // of the box's height.
    void choose (juce::Rectangle<int> box, int index, int settleMs = 1000)
    {
        clickPage (box, 800);
        clickPage (box.getCentreX(), box.getBottom() + box.getHeight() * index + box.getHeight() / 2, settleMs);
        // The window takes the first click after a menu closes for itself.
        clickPage (720, 40, 300);
    }

    // A button pressed after the window has the focus back: the window
    // takes the first click after a menu or another window for itself.
    void press (juce::Rectangle<int> button, int settleMs = 2000)
    {
        clickPage (720, 40, 300);
        clickPage (button, settleMs);
        pointerAway();
    }

    // The program's own child processes (the web view's), which must not
    // outlive a test that kills the program.
    juce::StringArray children() const
    {
        juce::StringArray pids;
        for (const auto& task : juce::File ("/proc/" + juce::String (run->getPid()) + "/task")
                                    .findChildFiles (juce::File::findDirectories, false))
            pids.addTokens (task.getChildFile ("children").loadFileAsString(), " \n", {});
        pids.removeEmptyStrings();
        return pids;
    }

    void pointerAway()
    {
        qvtest::runProgram (xdotool, { "mousemove", juce::String (window.getX() + 3), juce::String (window.getBottom() - 3) },
                            10000);
    }

    juce::Image screenshot (const juce::String& name)
    {
        const auto file = qvtest::screenshotFile (name);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        EXPECT_EQ (qvtest::runProgram (juce::File ("/usr/bin/import"),
                                       { "-display", guiDisplayName(), "-window", "root", file.getFullPathName() }, 30000)
                       .code,
                   0)
            << name;
        return juce::ImageFileFormat::loadFrom (file);
    }

    // The mean brightness of a page's rectangle on a screenshot.
    float pageBrightness (const juce::Image& image, juce::Rectangle<int> r) const
    {
        const auto a = pagePoint (r.getX(), r.getY()), b = pagePoint (r.getRight(), r.getBottom());
        return qvtest::meanBrightness (image, { a.x, a.y, b.x - a.x, b.y - a.y });
    }

    std::unique_ptr<qvtest::startedProgram> run;
    juce::Rectangle<int> window;
    double scale = 1.0;
};

// The test amp as the only plug-in in the shared folder's known list; its
// name, or empty when the bundle is not built.
juce::String listTestAmp (const juce::File& sharedRoot)
{
    const juce::File bundle (qvtest::testAmpBundleText);
    if (! bundle.exists())
        return {};
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
        return {};
    juce::XmlElement known ("KNOWNPLUGINS");
    known.addChildElement (types.getFirst()->createXml().release());
    if (! known.writeTo (sharedRoot.getChildFile ("VST_plugins_64bit.xml")))
        return {};
    return types.getFirst()->name;
}

// Stops the program and whatever children it leaves behind.
void stopProgram (ProgramOnScreen& p)
{
    if (p.run == nullptr || p.run->hasEnded())
        return;
    const auto children = p.children();
    EXPECT_TRUE (p.run->stop (SIGTERM, 15000));
    for (const auto& child : children)
        ::kill ((pid_t) child.getIntValue(), SIGKILL);
}

// Wizard page places, in the page's own coordinates.
const juce::Rectangle<int> nextButton { 602, 530, 100, 24 };
// The Routing page's lists for a software device.
const juce::Rectangle<int> pluginList { 246, 191, 174, 28 }, guitarInput { 428, 191, 177, 28 },
    monitorLeft { 367, 343, 116, 28 }, monitorRight { 488, 343, 116, 28 }, driverList { 373, 233, 219, 29 },
    outputDeviceList { 373, 267, 219, 29 }, inputDeviceList { 373, 301, 219, 29 };
} // namespace

TEST (CloningWalk, AClonedTestAmpIsSavedListedAndPlays)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "real-time capture is not checked in a sanitizer's build";
    ASSERT_TRUE (qvtest::ensureGui());
    const juce::File built (qvtest::binaryPath() + "/hosts/tonegraft/tonegraft-app");
    const auto render = qvtest::binaryDir().getChildFile ("tools/qv-render/qv-render");
    if (! built.existsAsFile() || ! render.existsAsFile())
        GTEST_SKIP() << "build the tonegraft-app and qv-render targets first";
    if (! xdotool.existsAsFile())
        GTEST_SKIP() << "xdotool is not installed";

    qvtest::scratchFolder temp ("qvtgw");
    const auto sharedRoot = qvtest::installProgramCopy (temp.getFile(), built, "tonegraft-app", "TG");
    ASSERT_TRUE (sharedRoot.isDirectory());
    // The factory skins the Skin page offers, linked (the program writes
    // other files of its presets folder).
    const auto customizations = sharedRoot.getChildFile ("presets/customizations");
    ASSERT_TRUE (customizations.createDirectory());
    for (const auto* kind : { "tg_amps", "tg_stomps" })
        ASSERT_TRUE (qvtest::binaryDir().getChildFile ("shared/presets/customizations").getChildFile (kind)
                         .createSymbolicLink (customizations.getChildFile (kind), true))
            << "build qv_shared_data";
    const auto ampName = listTestAmp (sharedRoot);
    if (ampName.isEmpty())
        GTEST_SKIP() << "the test amp's bundle is not built";

    qvtest::PrivateJackServer jack { 2, temp.getFile().getChildFile ("jackd.log"), 1024 };
    juce::String problem;
    if (! jack.start (problem))
        GTEST_SKIP() << "no JACK server: " << problem;

    ProgramOnScreen p (temp.getFile(), temp.getFile().getChildFile ("bin/tonegraft-app"), jack.getName());
    ASSERT_TRUE (p.run->started());
    // A failed step ends the test at once: the program goes with it.
    struct StopAtEnd
    {
        ProgramOnScreen& p;
        ~StopAtEnd() { stopProgram (p); }
    } stopAtEnd { p };
    ASSERT_TRUE (p.waitForWindow()) << p.run->printed();
    juce::Thread::sleep (2000);

    // CLONER in the title bar, then the Welcome page's start button.
    qvtest::clickAt (p.editorPoint (331 + 40, 17));
    juce::Thread::sleep (1500);
    p.pointerAway();
    p.screenshot ("cloning_walk_1_welcome");
    p.clickPage ({ 287, 475, 176, 48 });
    p.screenshot ("cloning_walk_2_type");

    // A software device, an amp stack, a guitar.
    p.clickPage ({ 387, 116, 92, 32 }, 400);
    p.clickPage ({ 164, 205, 130, 130 }, 400);
    p.clickPage ({ 237, 395, 130, 130 }, 400);
    p.clickPage (nextButton, 1500);
    p.screenshot ("cloning_walk_3_routing");
    // Each switch of the driver or device opens and probes JACK clients,
    // which takes the message thread a few seconds.
    p.choose (driverList, 1, 5000);
    p.choose (outputDeviceList, 0, 5000);
    p.screenshot ("cloning_walk_3_routing_devices");
    p.choose (inputDeviceList, 0, 5000);
    p.choose (guitarInput, 0, 3000);
    p.choose (monitorLeft, 0, 3000);
    p.choose (monitorRight, 1, 3000);
    // The plug-in menu lists the known plug-ins by maker, in a submenu.
    p.clickPage (pluginList, 1500);
    p.clickPage (319, 359, 1500);
    p.screenshot ("cloning_walk_3_routing_plugin");
    p.clickPage (700, 359, 5000);
    // Loading the plug-in leaves a notice behind its editor's window.
    p.screenshot ("cloning_walk_3_routing_plugin_loaded");
    p.clickPage (374, 399, 1000);
    p.pointerAway();
    juce::Thread::sleep (500);
    p.screenshot ("cloning_walk_3_routing_done");
    p.press (nextButton);
    p.screenshot ("cloning_walk_4_match");

    // The run plays its stimulus through the plug-in in real time and fits:
    // done once Next lights up, failed once Retry shows.
    // The buttons' labels, where lighting up shows most.
    const juce::Rectangle<int> nextLabel { 632, 535, 40, 14 }, retryLabel { 182, 535, 40, 14 };
    p.press (nextButton);
    auto image = p.screenshot ("cloning_walk_5_clone_running");
    const float nextDark = p.pageBrightness (image, nextLabel);
    const float retryDark = p.pageBrightness (image, retryLabel);
    bool done = false, failed = false;
    for (int i = 0; i < 120 && ! done && ! failed && ! p.run->hasEnded(); ++i)
    {
        juce::Thread::sleep (5000);
        image = p.screenshot ("cloning_walk_5_clone");
        done = p.pageBrightness (image, nextLabel) > nextDark + 0.02f;
        failed = p.pageBrightness (image, retryLabel) > retryDark + 0.02f;
    }
    ASSERT_TRUE (done) << (failed ? "the run failed" : "the run did not finish in 10 minutes") << " (Next "
                       << nextDark << " -> " << p.pageBrightness (image, nextLabel) << "); it said:\n"
                       << p.run->printed();

    p.press (nextButton);
    p.screenshot ("cloning_walk_6_refine");
    p.press (nextButton);
    p.screenshot ("cloning_walk_7_skin");
    p.clickPage (65, 150, 800);
    p.pointerAway();
    p.screenshot ("cloning_walk_7_skin_chosen");
    p.press (nextButton);

    // A name of the player's own over the proposed one.
    p.clickPage ({ 240, 170, 270, 28 }, 300);
    qvtest::typeKeys ({ "ctrl+a", "BackSpace" });
    qvtest::runProgram (xdotool, { "type", "--delay", "60", "Walk Clone" }, 10000);
    juce::Thread::sleep (500);
    p.pointerAway();
    p.screenshot ("cloning_walk_8_save");
    p.press (nextButton, 4000);
    p.screenshot ("cloning_walk_9_saved");

    const auto clone = sharedRoot.getChildFile ("clones/Walk Clone.tg");
    ASSERT_TRUE (clone.existsAsFile()) << p.run->printed();
    EXPECT_TRUE (kvtTG::isValidCloneFile (clone));

    // The finished run returns to the player with a notice that the
    // program's own device set-up comes back; then BROWSER lists the clone.
    qvtest::clickAt (p.editorPoint (374, 394));
    juce::Thread::sleep (1500);
    qvtest::clickAt (p.editorPoint (166 + 40, 17));
    juce::Thread::sleep (2000);
    p.pointerAway();
    p.screenshot ("cloning_walk_10_browser");

    // The simulator's clone player plays it: finite, not silent, no DC. The
    // player starts on the default clone, which an installation holds (it
    // tells of one that is missing before the clone is chosen).
    ASSERT_TRUE (qvtest::binaryDir().getChildFile ("shared/clones/default.tg")
                     .createSymbolicLink (sharedRoot.getChildFile ("clones/default.tg"), true));
    const auto out = temp.getFile().getChildFile ("walk.wav");
    const auto played = qvtest::runProgram (render, { "--shared", sharedRoot.getFullPathName(), "--chain",
                                                      "A:amps:Clone Player", "--set", "0:cCloneFile=Walk Clone.tg", "--in",
                                                      qvtest::binaryDir().getChildFile ("shared/examples/guitar_di.wav").getFullPathName(),
                                                      "--out", out.getFullPathName() });
    ASSERT_EQ (played.code, 0) << played.printed;
    EXPECT_FALSE (played.printed.contains ("Error")) << played.printed;
    const auto audio = qvtest::readWav (out);
    ASSERT_GT (audio.getNumSamples(), 48000);
    double sum = 0.0, mean = 0.0;
    bool finite = true;
    const float* x = audio.getReadPointer (0);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        finite = finite && std::isfinite (x[i]);
        sum += (double) x[i] * x[i];
        mean += x[i];
    }
    mean /= audio.getNumSamples();
    const double rms = std::sqrt (sum / audio.getNumSamples());
    EXPECT_TRUE (finite);
    EXPECT_GT (rms, 1.0e-3) << "silent";
    EXPECT_LT (std::abs (mean), 0.05 * rms) << "DC";

    EXPECT_FALSE (p.run->hasEnded()) << p.run->printed();
}
} // namespace cloningwalk_tests
