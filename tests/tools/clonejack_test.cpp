// qv-clone capture --jack: a clone captured through an audio interface, as
// a player captures an amp. The interface is a JACK server's dummy backend;
// the amp is qv-jackloop playing our British Crunch Amp a fixed number of
// samples late between the program's output and input. The clone is
// compared on the bundled DI with the same amp in our VST3 bundle, played
// offline, against a clone of that same amp captured through the plug-in
// path. Runs that cannot finish fail with their reason and save nothing.

#include "circuits/framework/childprocess.h"
#include "tests/support/alloccount.h"
#include "tests/support/buildpaths.h"
#include "tests/support/jackserver.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/runningjackloop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <iostream>

namespace clonejack_tests
{
namespace
{
const juce::File tool = qvtest::binaryDir().getChildFile ("tools/qv-clone/qv-clone");
const juce::File loopProgram = qvtest::binaryDir().getChildFile ("tools/qv-jackloop/qv-jackloop");
const juce::File renderProgram = qvtest::binaryDir().getChildFile ("tools/qv-render/qv-render");
const juce::File shared = qvtest::binaryDir().getChildFile ("shared");
const char* const britishCrunch = "d7767d4b-610b-4562-b325-9952b6757da9";
const char* const loopName = "qvjkloop";
// The loop's own delay, as an interface's converters and an amp add theirs.
constexpr int loopLatency = 300;
// The period the standalone program's JACK tests found safe on a busy machine.
constexpr int period = 1024;

qvtest::ProgramRun cloneTool (const juce::String& subcommand, juce::StringArray args, int timeoutMs = 900000)
{
    args.insert (0, subcommand);
    return qvtest::runProgram (tool, args, timeoutMs);
}

// The number after a label in the printed text, NaN without it.
double figure (const juce::String& printed, const juce::String& label)
{
    for (const auto& line : juce::StringArray::fromLines (printed))
        if (line.startsWith (label))
            return line.fromFirstOccurrenceOf (label, false, false).trim().getDoubleValue();
    return std::nan ("");
}

// The audio seconds a capture had played when it printed the status.
double audioSecondsAt (const juce::String& printed, const juce::String& status)
{
    for (const auto& line : juce::StringArray::fromLines (printed))
        if (line.startsWith ("[") && line.endsWith ("] " + status))
            return line.substring (1).getDoubleValue();
    return std::nan ("");
}
} // namespace

// A JACK server on the dummy backend with qv-jackloop playing the amp on it,
// and the amp's preset that the plug-in path plays too.
class CloneJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! qvtest::AllocationCount::counting())
            GTEST_SKIP() << "real-time playing is not checked in a sanitizer's build";
        if (juce::String (qvtest::vst3BundleText).isEmpty())
            GTEST_SKIP() << "the VST3 bundle is not part of this build";
        ASSERT_TRUE (tool.existsAsFile() && loopProgram.existsAsFile() && renderProgram.existsAsFile());
        ASSERT_TRUE (shared.getChildFile ("modules").isDirectory());

        const auto made = qvtest::runProgram (renderProgram, { "--shared", shared.getFullPathName(), "--chain",
                                                               juce::String ("A:amps:") + britishCrunch, "--set",
                                                               "0:fGain=5", "--save-preset", preset.getFullPathName() });
        ASSERT_EQ (made.code, 0) << made.printed;

        juce::String problem;
        if (! jack.start (problem))
            GTEST_SKIP() << "no JACK server: " << problem;
        ASSERT_TRUE (loop.child.start (loopProgram,
                                       { "--shared", shared.getFullPathName(), "--preset", preset.getFullPathName(),
                                         "--latency", juce::String (loopLatency), "--client-name", loopName,
                                         "--server", jack.getName() },
                                       qv::ChildProcess::ErrorOutput::merge, &problem))
            << problem;
        ASSERT_TRUE (loop.waitUntilReady (60000)) << loop.printed;
        loopStarted = true;
    }

    void TearDown() override
    {
        if (! loopStarted)
            return;
        if (! serverStopped)
        {
            ASSERT_EQ (::kill (loop.child.getProcessId(), SIGTERM), 0);
        }
        ASSERT_TRUE (loop.child.waitForExit (10000));
        EXPECT_EQ (loop.child.getExitCode(), serverStopped ? 1 : 0) << loop.printed;
    }

    // The clone against the amp in the VST3 bundle on the DI.
    double esrAgainstPlugin (const juce::File& clone, int latency, juce::String& printed)
    {
        const auto run = cloneTool ("esr", { clone.getFullPathName(), "--plugin", qvtest::vst3BundleText, "--state",
                                             preset.getFullPathName(), "--latency", juce::String (latency) });
        printed = run.printed;
        return run.code == 0 ? figure (run.printed, "ESR:") : std::nan ("");
    }

    qvtest::TempFolder folder;
    const juce::File preset = folder.file ("british5.preset");
    qvtest::PrivateJackServer jack { 2, folder.file ("jackd.log"), period };
    qvtest::RunningJackLoop loop;
    bool loopStarted = false;
    bool serverStopped = false;
};

// Baselines, measured when set, with what the test allows.
TEST_F (CloneJack, AnAmpCapturedThroughJackScoresAsItDoesThroughThePlugIn)
{
    // Through the plug-in path, offline.
    const auto viaPlugin = folder.file ("plugin.tg");
    const auto offline = cloneTool ("capture", { "--plugin", qvtest::vst3BundleText, "--state",
                                                 preset.getFullPathName(), "--out", viaPlugin.getFullPathName() });
    ASSERT_EQ (offline.code, 0) << offline.printed;
    juce::String pluginEsrText;
    const double pluginEsr =
        esrAgainstPlugin (viaPlugin, (int) figure (offline.printed, "device latency:"), pluginEsrText);
    ASSERT_FALSE (std::isnan (pluginEsr)) << pluginEsrText;

    // Through the interface, in real time. A busy machine wakes a client
    // late now and then: a capture that lost periods is taken again.
    const auto viaJack = folder.file ("jack.tg");
    qvtest::ProgramRun live;
    for (int take = 1;; ++take)
    {
        live = cloneTool ("capture", { "--jack", loopName, "--server", jack.getName(), "--out",
                                       viaJack.getFullPathName() });
        if (figure (live.printed, "xruns:") == 0.0 || take == 3)
            break;
        std::cout << "[          ] capture " << take << " lost periods to xruns" << std::endl;
    }
    ASSERT_EQ (live.code, 0) << live.printed;
    for (const char* status : { "Recording - Hush!", "Done recording", "Crunching numbers!", "Done!", "progress 100 %" })
        EXPECT_TRUE (live.printed.contains (status)) << status << "\n" << live.printed;
    EXPECT_TRUE (live.printed.contains ("interface: JACK, sending to qvjkloop, returning from qvjkloop, 48000 Hz, "
                                        "period 1024"))
        << live.printed;
    ASSERT_TRUE (viaJack.existsAsFile());

    // The latency test measures the whole round trip: the loop's delay and
    // the period a loop through JACK's graph adds, found in whole windows
    // of 1024 samples, so a bound of it.
    const double latency = figure (live.printed, "device latency:");
    EXPECT_GE (latency, loopLatency + period) << live.printed;
    EXPECT_LT (latency, loopLatency + period + 2048) << live.printed;

    juce::String jackEsrText;
    const double jackEsr = esrAgainstPlugin (viaJack, (int) latency, jackEsrText);
    ASSERT_FALSE (std::isnan (jackEsr)) << jackEsrText;
    std::cout << "[          ] ESR through JACK " << jackEsr << ", through the plug-in " << pluginEsr
              << "; recording done after " << audioSecondsAt (live.printed, "Done recording")
              << " s of audio, the whole run " << audioSecondsAt (live.printed, "Done!") << " s; xruns "
              << figure (live.printed, "xruns:") << std::endl;
    std::cout << jackEsrText << std::endl;

    // Measured 0.251 through JACK and 0.217 through the plug-in when set. A
    // capture in real time starts at another point of the amp's state each
    // time, so it does not repeat to the byte, and the clone of a crunching
    // amp moves with it by some tenths of its figure: the interface's round
    // trip costs the clone no more than that.
    EXPECT_LT (jackEsr, 0.30) << jackEsrText;
    EXPECT_LT (std::abs (jackEsr - pluginEsr), 0.25 * pluginEsr) << jackEsrText << "\n" << pluginEsrText;
}

TEST_F (CloneJack, RunsThatCannotFinishFailWithTheirReasonAndSaveNothing)
{
    const auto kept = folder.writeText ("kept.tg", "an earlier clone");
    struct Case
    {
        const char* what;
        juce::StringArray args;
        juce::StringArray says;
    };
    const Case cases[] = {
        // The amp hears the stimulus, but the program records the dummy
        // backend's silent capture ports: nothing comes back.
        { "nothing wired back",
          { "--jack", loopName, "--jack-return", "system" },
          { "qv-clone capture: Lost signal!", "A dropout was detected!" } },
        { "a time limit shorter than the run",
          { "--jack", loopName, "--timeout", "3" },
          { "qv-clone capture: the run did not end within the time limit of 3 s" } },
        { "no such client", { "--jack", "nobody" }, { "no JACK client \"nobody\" takes audio", "qvjkloop" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto args = c.args;
        args.addArray ({ "--server", jack.getName(), "--out", kept.getFullPathName() });
        const auto run = cloneTool ("capture", args, 300000);
        EXPECT_EQ (run.code, 1) << run.printed;
        for (const auto& text : c.says)
            EXPECT_TRUE (run.printed.contains (text)) << text << "\n" << run.printed;
        EXPECT_FALSE (run.printed.contains ("Crunching numbers!")) << run.printed;
        EXPECT_EQ (kept.loadFileAsString(), "an earlier clone");
    }
}

// The server going away mid-capture stops the device's callbacks: the run
// notices within seconds and fails, rather than wait out its time limit.
TEST_F (CloneJack, AServerThatStopsMidCaptureFailsTheRunWithinSeconds)
{
    const auto kept = folder.writeText ("kept.tg", "an earlier clone");
    qv::ChildProcess capture;
    juce::String problem, printed;
    ASSERT_TRUE (capture.start (tool, { "capture", "--jack", loopName, "--server", jack.getName(), "--out",
                                        kept.getFullPathName() },
                                qv::ChildProcess::ErrorOutput::merge, &problem))
        << problem;
    // Reads the run's output until the text appears (any text: until the
    // output ends) or the time is up.
    auto readUntil = [&] (const juce::String& text, int timeoutMs) {
        char bytes[4096];
        for (int waited = 0; waited < timeoutMs && (text.isEmpty() || ! printed.contains (text)); waited += 100)
        {
            const int n = capture.read (bytes, sizeof (bytes), 100);
            if (n < 0)
                return text.isEmpty();
            printed += juce::String::fromUTF8 (bytes, n);
        }
        return text.isNotEmpty() && printed.contains (text);
    };
    ASSERT_TRUE (readUntil ("Recording - Hush!", 60000)) << printed;
    juce::Thread::sleep (2000);

    jack.stop();
    serverStopped = true;
    const auto stopped = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (readUntil ({}, 60000)) << printed;
    ASSERT_TRUE (capture.waitForExit (5000)) << printed;
    const double seconds = (juce::Time::getMillisecondCounter() - stopped) / 1000.0;
    EXPECT_EQ (capture.getExitCode(), 1) << printed;
    EXPECT_TRUE (printed.contains ("qv-clone capture: the audio device stopped playing: no audio for 5 s")) << printed;
    EXPECT_LT (seconds, 15.0) << printed;
    EXPECT_EQ (kept.loadFileAsString(), "an earlier clone");
    EXPECT_TRUE (loop.child.waitForExit (10000));
}

// Refusals that need no server: each names its problem.
TEST (CloneJackArguments, RefusesWhatItCannotRun)
{
    ASSERT_TRUE (tool.existsAsFile());
    const juce::String amp (qvtest::testAmpBundleText);
    struct Case
    {
        juce::StringArray args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        { { "--jack", "amp", "--plugin", amp }, 2, "--plugin and --jack name two devices" },
        { { "--jack", "amp", "--set", "Gain=0.5" }, 2, "--state and --set are a plug-in's" },
        { { "--jack", "amp", "--block", "256" }, 2, "--block is the JACK server's period" },
        { { "--plugin", amp, "--server", "x" }, 2, "--jack-return and --server go with --jack" },
        { { "--jack", "amp:in" }, 2, "without ':'" },
        { { "--jack", "amp", "--server", qvtest::unusedJackServerName() }, 1, "no JACK server answered" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = cloneTool ("capture", c.args, 60000);
        EXPECT_EQ (run.code, c.code) << run.printed;
        EXPECT_TRUE (run.printed.contains (c.says)) << run.printed;
    }
}
} // namespace clonejack_tests
