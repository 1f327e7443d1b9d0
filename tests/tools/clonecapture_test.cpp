// qv-clone capture and qv-clone esr end to end: the test amp plug-in is
// captured and fitted through the cloning program's processor, in a process
// of its own as a player's run would be, and the clone is compared with the
// device on the bundled guitar DI, which the fit never heard. The error
// figures are held as baselines; a silent device ends the run with its
// failure text and leaves the clone file alone.

#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace clonecapture_tests
{
namespace
{
const juce::File tool = qvtest::binaryDir().getChildFile ("tools/qv-clone/qv-clone");
const juce::File amp (qvtest::testAmpBundleText);

qvtest::ProgramRun cloneTool (const juce::String& subcommand, juce::StringArray args)
{
    args.insert (0, subcommand);
    return qvtest::runProgram (tool, args);
}

// The number after a label in the printed text ("ESR: 0.1"), NaN without it.
double figure (const juce::String& printed, const juce::String& label)
{
    for (const auto& line : juce::StringArray::fromLines (printed))
        if (line.startsWith (label))
            return line.fromFirstOccurrenceOf (label, false, false).trim().getDoubleValue();
    return std::nan ("");
}
} // namespace

// What a capture and a comparison give.
struct Compared
{
    double esr = std::nan ("");
    // The ESR with the clone's polarity turned, when the device turns it.
    double turned = std::nan ("");
    juce::String printed;
};

class CloneCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (tool.existsAsFile());
        ASSERT_TRUE (amp.isDirectory()) << amp.getFullPathName();
    }

    // Captures the device into clone, checking the run's statuses, then
    // plays the DI through both.
    void captureAndCompare (const juce::File& plugin, const juce::StringArray& device, const juce::File& clone,
                            Compared& out)
    {
        juce::StringArray args { "--plugin", plugin.getFullPathName(), "--out", clone.getFullPathName() };
        args.addArray (device);
        const auto run = cloneTool ("capture", args);
        ASSERT_EQ (run.code, 0) << run.printed;
        for (const char* status : { "Recording - Hush!", "Done recording", "Crunching numbers!", "Done!" })
            EXPECT_TRUE (run.printed.contains (status)) << status;
        EXPECT_TRUE (run.printed.contains ("progress 100 %"));
        ASSERT_TRUE (clone.existsAsFile());
        const double latency = figure (run.printed, "device latency:");
        ASSERT_GE (latency, 0.0) << run.printed;

        juce::StringArray esrArgs { clone.getFullPathName(), "--plugin", plugin.getFullPathName(), "--latency",
                                    juce::String ((int) latency) };
        esrArgs.addArray (device);
        const auto compared = cloneTool ("esr", esrArgs);
        ASSERT_EQ (compared.code, 0) << compared.printed;
        EXPECT_TRUE (compared.printed.contains ("1000 Hz")) << compared.printed;
        out.esr = figure (compared.printed, "ESR:");
        out.turned = figure (compared.printed, "polarity: the clone's is opposite the device's; ESR with it turned:");
        out.printed = compared.printed;
    }

    qvtest::TempFolder folder;
};

// A baseline: the ESR measured when it was set, and what the test allows,
// the measured figure plus a margin for a change of compiler or library.
// The ESR is taken over the audio band (qv-clone esr leaves out what lies
// under 10 Hz: the DI's DC offset, which the test amp passes and a clone
// blocks, was most of the linear kind's figure).
struct Baseline
{
    double measured, allowed;
};

// Each kind is captured, fitted and saved; the clone then plays the DI
// against the device. The linear kind is captured twice: the fixed seed
// repeats the clone to the byte.
TEST_F (CloneCapture, TestAmpClonesHoldTheirErrorBaselines)
{
    struct Case
    {
        const char* what;
        juce::StringArray device;
        Baseline esr;
    };
    const Case cases[] = {
        // A linear device must clone under 0.01, whatever the margin.
        { "linear", { "--set", "Kind=linear" }, { 0.0057, 0.0068 } },
        { "amp, gain 5", { "--set", "Kind=amp", "--set", "Gain=0.5" }, { 0.0417, 0.050 } },
        // A hard clip whose bias follows the playing: the clone's structure
        // cannot follow it, and the figure says how far it gets.
        { "fuzz, gain 5", { "--set", "Kind=fuzz", "--set", "Gain=0.5" }, { 0.3584, 0.43 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto clone = folder.file ("clone.tg");
        Compared result;
        captureAndCompare (amp, c.device, clone, result);
        std::printf ("%s: ESR %.4f\n", c.what, result.esr);
        EXPECT_LT (result.esr, c.esr.allowed) << "measured " << c.esr.measured << " when the baseline was set\n"
                                              << result.printed;

        if (juce::String (c.what) == "linear")
        {
            const auto again = folder.file ("again.tg");
            juce::StringArray args { "--plugin", amp.getFullPathName(), "--out", again.getFullPathName() };
            args.addArray (c.device);
            ASSERT_EQ (cloneTool ("capture", args).code, 0);
            juce::MemoryBlock first, second;
            ASSERT_TRUE (clone.loadFileAsData (first) && again.loadFileAsData (second));
            EXPECT_TRUE (first == second) << "the same device and seed give the same clone";
        }
    }
}

// The devices of the table: the British Crunch Amp alone in our VST3
// bundle at three gains, two of our pedals alone in it, and Debian's ZamTube, which turns the polarity: its
// clone turns it too, so no polarity line is printed.
TEST_F (CloneCapture, OurBritishAmpAndZamTubeHoldTheirErrorBaselines)
{
    if (juce::String (qvtest::vst3BundleText).isEmpty())
        GTEST_SKIP() << "the VST3 bundle is not part of this build";
    const juce::File bundle (qvtest::vst3BundleText);
    const auto render = qvtest::binaryDir().getChildFile ("tools/qv-render/qv-render");
    ASSERT_TRUE (bundle.isDirectory() && render.existsAsFile());
    // One module alone in the bundle, as a qv-render state.
    const auto stateOf = [&] (const char* file, const char* chain) {
        const auto state = folder.file (file);
        const auto made = qvtest::runProgram (render, { "--shared", qvtest::binaryDir().getChildFile ("shared").getFullPathName(),
                                                        "--chain", chain, "--save-preset", state.getFullPathName() });
        EXPECT_EQ (made.code, 0) << made.printed;
        return state;
    };
    const auto state = stateOf ("british.state", "A:amps:d7767d4b-610b-4562-b325-9952b6757da9");
    const auto amber = stateOf ("amber.state", "A:stomps:1495897d-4c18-44c7-8b96-528091fb05ee");
    const auto orb = stateOf ("orb.state", "A:stomps:80e27285-f593-489d-a9e3-43acbc371890");
    ASSERT_FALSE (HasFailure());

    struct Case
    {
        const char* what;
        juce::File plugin;
        juce::StringArray device;
        Baseline esr;
        // For a device that turns the polarity: the ESR with the clone's turned.
        Baseline turned;
    };
    const juce::File zamTube ("/usr/lib/vst3/ZamTube.vst3");
    const juce::StringArray british { "--state", state.getFullPathName(), "--set" };
    const Case cases[] = {
        { "British Crunch, gain 2", bundle, { british[0], british[1], british[2], "Amp gain=0.2" }, { 0.0420, 0.050 }, {} },
        { "British Crunch, gain 5", bundle, { british[0], british[1], british[2], "Amp gain=0.5" }, { 0.2017, 0.242 }, {} },
        { "British Crunch, gain 8", bundle, { british[0], british[1], british[2], "Amp gain=0.8" }, { 0.3740, 0.449 }, {} },
        { "ZamTube", zamTube, {}, { 0.0844, 0.101 }, {} },
        // Two of our pedals: the Amber Overdrive, and the Orb Fuzz, whose
        // gain and gating the clone's single curve cannot follow (its clone
        // plays far too loud at a guitar's level: an honest figure). The
        // fuzz's gated first edge reads as turned, so its clone turns too.
        { "Amber Overdrive", bundle, { "--state", amber.getFullPathName() }, { 0.2037, 0.244 }, {} },
        { "Orb Fuzz", bundle, { "--state", orb.getFullPathName() }, { 34.86, 41.8 }, { 30.29, 36.3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (! c.plugin.isDirectory())
        {
            ADD_FAILURE() << c.plugin.getFullPathName() << " is not installed (tools/setup-deps.sh installs it)";
            continue;
        }
        Compared result;
        captureAndCompare (c.plugin, c.device, folder.file ("clone.tg"), result);
        std::printf ("%s: ESR %.4f, with the polarity turned %.4f\n", c.what, result.esr, result.turned);
        EXPECT_LT (result.esr, c.esr.allowed) << "measured " << c.esr.measured << "\n" << result.printed;
        if (c.turned.allowed > 0.0)
            EXPECT_LT (result.turned, c.turned.allowed) << "measured " << c.turned.measured << "\n" << result.printed;
        else
            EXPECT_TRUE (std::isnan (result.turned)) << result.printed;
    }
}

TEST_F (CloneCapture, ASilentDeviceEndsWithItsFailureTextAndSavesNothing)
{
    const auto clone = folder.writeText ("kept.tg", "an earlier clone");
    const auto run = cloneTool ("capture", { "--plugin", amp.getFullPathName(), "--set", "Mute=1", "--out",
                                             clone.getFullPathName() });
    EXPECT_EQ (run.code, 1) << run.printed;
    EXPECT_TRUE (run.printed.contains ("qv-clone capture: Lost signal!")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("A dropout was detected!")) << run.printed;
    EXPECT_FALSE (run.printed.contains ("Crunching numbers!"));
    EXPECT_EQ (clone.loadFileAsString(), "an earlier clone");
}

// Refusals that need no capture: each names its problem.
TEST (CloneCaptureArguments, RefusesWhatItCannotRun)
{
    ASSERT_TRUE (tool.existsAsFile());
    const qvtest::TempFolder folder;
    const auto missing = folder.file ("none.vst3").getFullPathName();
    struct Case
    {
        const char* subcommand;
        juce::StringArray args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        { "capture", {}, 2, "--plugin names the device under test" },
        { "capture", { "--plugin", missing }, 1, "no VST3 bundle at" },
        { "capture", { "--plugin", amp.getFullPathName(), "--set", "Volume=0.5" }, 1, "no parameter named \"Volume\"" },
        { "capture", { "--plugin", amp.getFullPathName(), "--set", "Gain=7" }, 1, "a number is the host's value from 0 to 1" },
        { "capture", { "--plugin", amp.getFullPathName(), "--tone", "5,5,5" }, 2, "four knob positions" },
        { "capture", { "--plugin", amp.getFullPathName(), "--seed" }, 2, "--seed needs a value" },
        { "esr", { "--plugin", amp.getFullPathName() }, 2, "a clone file and --plugin are needed" },
        { "esr", { folder.file ("none.tg").getFullPathName(), "--plugin", amp.getFullPathName() }, 1, "cannot open" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.subcommand) + " " + c.args.joinIntoString (" "));
        const auto run = cloneTool (c.subcommand, c.args);
        EXPECT_EQ (run.code, c.code) << run.printed;
        EXPECT_TRUE (run.printed.contains (c.says)) << run.printed;
    }
}
} // namespace clonecapture_tests
