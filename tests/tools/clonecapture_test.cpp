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

class CloneCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (tool.existsAsFile());
        ASSERT_TRUE (amp.isDirectory()) << amp.getFullPathName();
    }
    qvtest::TempFolder folder;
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
        // The ESR measured when the baseline was set, and what the test
        // allows: measured plus a margin for a change of compiler or library.
        double measured, allowed;
    };
    const Case cases[] = {
        { "linear", { "--set", "Kind=linear" }, 0.1145, 0.14 },
        { "amp, gain 5", { "--set", "Kind=amp", "--set", "Gain=0.5" }, 9.871, 11.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto clone = folder.file ("clone.tg");
        juce::StringArray args { "--plugin", amp.getFullPathName(), "--out", clone.getFullPathName() };
        args.addArray (c.device);
        const auto run = cloneTool ("capture", args);
        ASSERT_EQ (run.code, 0) << run.printed;
        for (const char* status : { "Recording - Hush!", "Done recording", "Crunching numbers!", "Done!" })
            EXPECT_TRUE (run.printed.contains (status)) << status;
        EXPECT_TRUE (run.printed.contains ("progress 100 %"));
        ASSERT_TRUE (clone.existsAsFile());
        const double latency = figure (run.printed, "device latency:");
        ASSERT_GE (latency, 0.0) << run.printed;

        juce::StringArray esrArgs { clone.getFullPathName(), "--plugin", amp.getFullPathName(), "--latency",
                                    juce::String ((int) latency) };
        esrArgs.addArray (c.device);
        const auto compared = cloneTool ("esr", esrArgs);
        ASSERT_EQ (compared.code, 0) << compared.printed;
        const double esr = figure (compared.printed, "ESR:");
        EXPECT_LT (esr, c.allowed) << "measured " << c.measured << " when the baseline was set\n" << compared.printed;
        EXPECT_TRUE (compared.printed.contains ("1000 Hz")) << compared.printed;

        if (juce::String (c.what) == "linear")
        {
            const auto again = folder.file ("again.tg");
            args.set (3, again.getFullPathName());
            ASSERT_EQ (cloneTool ("capture", args).code, 0);
            juce::MemoryBlock first, second;
            ASSERT_TRUE (clone.loadFileAsData (first) && again.loadFileAsData (second));
            EXPECT_TRUE (first == second) << "the same device and seed give the same clone";
        }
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
