// qv-jackloop on a JACK server's dummy backend, wired to a JACK client of
// the test's own as a program under test is wired through an interface and
// an amplifier: what comes back is the amp's offline render, a fixed number
// of samples later.

#include "circuits/framework/childprocess.h"
#include "tests/support/alloccount.h"
#include "tests/support/audiotest.h"
#include "tests/support/buildpaths.h"
#include "tests/support/jackpeer.h"
#include "tests/support/jackserver.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/runningjackloop.h"
#include "tools/common/toolaudio.h"
#include "tools/common/toolengine.h"
#include "tools/qv-jackloop/delayedengine.h"
#include "tools/qv-render/render.h"

#include "engine/enginehost.h"
#include "presets/sharedfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

namespace jackloop_tests
{
namespace
{
using qvtest::jackPeer;

// The private server below is given a period but no rate, so the check of "rate 48000" in the
// loop's ready line is what ties this constant to the rate the loop really runs at.
constexpr double rate = 48000.0;
// A busy machine wakes a client late now and then: the period the standalone
// program's JACK tests found safe.
constexpr int period = 1024;
// In samples. It divides neither the 1024-sample period nor the 2048-sample engine block, so a
// delay rounded to whole blocks would show up in both tests.
constexpr int latency = 300;
const juce::File loopProgram = qvtest::binaryDir().getChildFile ("tools/qv-jackloop/qv-jackloop");
const juce::File renderProgram = qvtest::binaryDir().getChildFile ("tools/qv-render/qv-render");
const juce::File shared = qvtest::binaryDir().getChildFile ("shared");

// The signal: silence, a click, silence, the guitar DI and a held note, so
// that the click shows the latency and the rest the amp's sound.
struct Signal
{
    std::vector<float> samples;
    // Indices into samples, and a length in samples. The same places in the recording lie the
    // expected delay later.
    int click = 0, note = 0, noteLength = 0;
    static constexpr double noteHz = 220.0;
};

Signal makeSignal()
{
    Signal s;
    s.click = 12000;
    // 12000 + 36000 is 48000 samples, exactly one second, so the guitar starts at the index where
    // the sample-for-sample comparison starts; the click and its decay come before it.
    s.samples.assign ((size_t) s.click + 36000, 0.0f);
    s.samples[(size_t) s.click] = 0.5f;
    const auto di = qvtest::guitarDi (1);
    s.samples.insert (s.samples.end(), di.begin(), di.end());
    // Taken before the note is appended, so the size so far is the note's first index.
    s.note = (int) s.samples.size();
    s.noteLength = 24000;
    const auto note = qvtest::tones (s.noteLength, { { Signal::noteHz, 0.2 } }, rate);
    s.samples.insert (s.samples.end(), note.begin(), note.end());
    s.samples.resize (s.samples.size() + 12000, 0.0f);
    return s;
}

// Returns the index of the first sample whose magnitude is strictly above the threshold, or -1 if
// there is none. The caller's check against signal.click turns a silent render's -1 into a
// failure.
int firstAbove (const float* x, int n, float threshold)
{
    for (int i = 0; i < n; ++i)
        if (std::abs (x[i]) > threshold)
            return i;
    return -1;
}

TEST (JackLoop, PlaysTheAmpAsItsOfflineRenderAfterTheLatencyAndOnePeriod)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "real-time playing is not checked in a sanitizer's build";
    if (! loopProgram.existsAsFile() || ! renderProgram.existsAsFile()
        || ! shared.getChildFile ("modules").isDirectory())
        GTEST_SKIP() << "build the qv-jackloop, qv-render and qv_shared_data targets first";

    qvtest::TempFolder temp;
    // Locals are destroyed in reverse order, also when an ASSERT returns early: first the peer and
    // the loop, then the server they use, and last the folder that holds its log.
    qvtest::PrivateJackServer jack (2, temp.file ("jackd.log"), period);
    juce::String problem;
    if (! jack.start (problem))
        GTEST_SKIP() << "no JACK server: " << problem;

    const auto signal = makeSignal();
    // Handed to both programs, since the comparison means something only at the same gain.
    // PreparedAmp repeats the setting for the engines in this process.
    const juce::StringArray amp { "--set", "0:fGain=8" };

    // The offline render, in the server's period.
    juce::AudioBuffer<float> input (1, (int) signal.samples.size());
    input.copyFrom (0, 0, signal.samples.data(), input.getNumSamples());
    // 32 bits here and in the render's output: one step of a 16-bit file is about 3e-5, already
    // more than the 1e-5 the comparison below allows.
    ASSERT_TRUE (qv::writeWav (temp.file ("in.wav"), input, rate, 32, problem)) << problem;
    juce::StringArray renderArgs { "--shared", shared.getFullPathName(), "--chain", "A:amps:British Crunch Amp",
                                   "--in", temp.file ("in.wav").getFullPathName(), "--out",
                                   temp.file ("render.wav").getFullPathName(), "--block", juce::String (period),
                                   "--bits", "32", "--mono" };
    renderArgs.addArray (amp);
    const auto offline = qvtest::runProgram (renderProgram, renderArgs, 120000);
    ASSERT_EQ (offline.code, 0) << offline.printed;
    const auto render = qvtest::readWav (temp.file ("render.wav"));
    // Equal lengths let one index mean the same moment in the signal and in the render.
    ASSERT_EQ (render.getNumSamples(), (int) signal.samples.size());

    qvtest::RunningJackLoop loop;
    juce::StringArray loopArgs { "--shared", shared.getFullPathName(), "--module", "British Crunch Amp", "--latency",
                                 juce::String (latency), "--client-name", "qvjkloop", "--server", jack.getName() };
    loopArgs.addArray (amp);
    ASSERT_TRUE (loop.child.start (loopProgram, loopArgs, qv::ChildProcess::ErrorOutput::merge, &problem)) << problem;
    // The peer lists the loop's ports next, so the loop has to have announced itself first.
    ASSERT_TRUE (loop.waitUntilReady (60000)) << loop.printed;
    EXPECT_TRUE (loop.printed.contains ("ready qvjkloop rate 48000 period 1024 latency 300")) << loop.printed;

    jackPeer peer;
    ASSERT_TRUE (peer.open (jack.getName(), problem)) << problem;
    const auto ins = peer.programPorts (true), outs = peer.programPorts (false);
    ASSERT_EQ (ins, juce::StringArray ("qvjkloop:in"));
    ASSERT_EQ (outs, juce::StringArray ("qvjkloop:out"));
    ASSERT_TRUE (peer.patchInto (ins, outs));
    juce::Thread::sleep (500);

    // A take that lost a period to a late client is played again.
    const size_t recordLength = signal.samples.size() + latency + period;
    for (int take = 1;; ++take)
    {
        // Read before the peer is armed, so an xrun at any point of the take changes the count and
        // the take is dropped.
        const int xruns = peer.getXRunCount();
        peer.setSignal (signal.samples, false, recordLength);
        peer.arm();
        ASSERT_TRUE (peer.waitUntilRecorded (30000));
        if (peer.getXRunCount() == xruns)
            break;
        std::cout << "[          ] take " << take << " lost a period to an xrun" << std::endl;
        // Ends the loop: a tenth spoilt take fails here, as 10 is not less than 10.
        ASSERT_LT (take, 10) << "every take lost periods to xruns";
        juce::Thread::sleep (1000);
    }
    const auto& recording = peer.recording (0);

    // The click: the render's first sound, after the loop's latency and the
    // one period a loop through JACK's graph always adds.
    const int expected = latency + period;
    const int renderOnset = firstAbove (render.getReadPointer (0), render.getNumSamples(), 1e-4f);
    // If nothing was recorded this is -1, and the difference below goes negative instead of
    // matching 1324.
    const int recordedOnset = firstAbove (recording.data(), (int) recording.size(), 1e-4f);
    ASSERT_GE (renderOnset, signal.click);
    EXPECT_EQ (recordedOnset - renderOnset, expected);
    EXPECT_EQ (qvtest::findLatency (recording, render.getReadPointer (0), render.getNumSamples() - 2 * expected, 2048),
               expected);

    // The sound: past the first second, where the states from the different
    // pasts have converged, the recording is the render, sample for sample.
    double largest = 0.0;
    for (int n = (int) rate; n < render.getNumSamples(); ++n)
        largest = std::max (largest, (double) std::abs (recording[(size_t) (n + expected)] - render.getSample (0, n)));
    EXPECT_LT (largest, 1e-5);

    // And it is an amp: the held note loud and distorted.
    const int count = 21600; // 99 periods of 220 Hz
    // Skips the note's first 1200 samples (25 ms) to leave out its attack. The window ends at 1200
    // + 21600 = 22800, still inside the 24000-sample note.
    const float* note = recording.data() + signal.note + expected + 1200;
    const double level = qvtest::amplitudeAt (note, count, Signal::noteHz, rate);
    const double thd = qvtest::harmonicDistortion (note, count, Signal::noteHz, rate, 9);
    std::cout << "[          ] note " << 20.0 * std::log10 (level) << " dBFS, THD " << thd * 100.0 << " %"
              << std::endl;
    EXPECT_GT (level, 0.02);
    EXPECT_GT (thd, 0.02);

    peer.close();
    ASSERT_EQ (::kill (loop.child.getProcessId(), SIGTERM), 0);
    ASSERT_TRUE (loop.child.waitForExit (10000));
    EXPECT_EQ (loop.child.getExitCode(), 0) << loop.printed;
}

// The amp as qv-jackloop sets it up, in this process.
struct PreparedAmp
{
    // Declared before the engine, which takes its address, and therefore destroyed after it.
    jcOfflineEngineHost host;
    jcEngine engine { &host };

    // Returns false if the module has no chain spec or the chain can't be set up. The block size
    // is set before prepare(), and it must be the piece size later given to DelayedEngine.
    bool setUp (int block, std::ostream& err)
    {
        qv::takeOverParameterThread (engine);
        engine.setSampleRate ((float) rate);
        qv::RenderChainSpec spec;
        if (! qv::playerChainSpec ("British Crunch Amp", spec)
            || qv::setUpRenderChain (engine, { spec }, { "0:fGain=8" }, err) != 0)
            return false;
        engine.setMaximumBlockSize (block);
        engine.prepare();
        qv::runParameterThread (engine);
        engine.setOfflineRendering (false);
        return true;
    }
};

TEST (DelayedEngine, LongPeriodsPlayInPiecesDelayedExactlyAndWithoutAllocating)
{
    if (! shared.getChildFile ("modules").isDirectory())
        GTEST_SKIP() << "build the qv_shared_data target first";
    // Set before the engines are set up: in this process it takes the place of the programs'
    // --shared argument.
    sharedFolderPath = shared.getFullPathName();
    std::ostringstream said;
    constexpr int engineBlock = 2048;
    // Two engines, because an amp's output depends on what it played before; each run needs its
    // own untouched state.
    auto delayed = std::make_unique<PreparedAmp>();
    auto direct = std::make_unique<PreparedAmp>();
    ASSERT_TRUE (delayed->setUp (engineBlock, said)) << said.str();
    ASSERT_TRUE (direct->setUp (engineBlock, said)) << said.str();

    // Periods of twice the engine's block through a delay, against periods
    // of the block without one.
    auto signal = qvtest::guitarDi (1);
    // Cut or padded to 30 periods of 4096, 122880 samples. That is a whole number of 4096- and
    // 2048-sample steps, so neither loop below runs past the buffers.
    signal.resize (30 * 2 * engineBlock, 0.0f);
    std::vector<float> a (signal.size()), b (signal.size());
    qv::DelayedEngine late (delayed->engine, latency, engineBlock), now (direct->engine, 0, engineBlock);
    {
        // Counting starts after the engines and buffers exist, so it covers the process calls
        // alone. They run in builds without counting too, since the comparison needs their output.
        qvtest::AllocationCount count;
        for (size_t at = 0; at < signal.size(); at += 2 * engineBlock)
            late.process (signal.data() + at, a.data() + at, 2 * engineBlock);
        if (qvtest::AllocationCount::counting())
        {
            EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
        }
    }
    for (size_t at = 0; at < signal.size(); at += engineBlock)
        now.process (signal.data() + at, b.data() + at, engineBlock);

    for (int n = 0; n < latency; ++n)
        ASSERT_EQ (a[(size_t) n], 0.0f) << n;
    double largest = 0.0, level = 0.0;
    // Stops 300 samples early: the end of b would come out of the delay only after a has ended.
    for (size_t n = 0; n + latency < a.size(); ++n)
    {
        largest = std::max (largest, (double) std::abs (a[n + latency] - b[n]));
        level = std::max (level, (double) std::abs (b[n]));
    }
    // Exactly zero, with no tolerance: each long period must reach the engine as the same
    // 2048-sample blocks the direct run plays, and the delay may only move samples.
    EXPECT_EQ (largest, 0.0);
    // Two silent outputs would also match, so the amp must be heard.
    EXPECT_GT (level, 0.05);
}

TEST (JackLoopArguments, BadArgumentsAreRefusedAndAMissingServerOrPresetReported)
{
    if (! loopProgram.existsAsFile())
        GTEST_SKIP() << "build the qv-jackloop target first";
    struct Case
    {
        juce::StringArray args;
        // The expected exit code: 2 for arguments that are refused, 1 when the server, preset or
        // shared folder they name isn't there.
        int code;
        const char* says;
    };
    const juce::String dir = shared.getFullPathName();
    const std::vector<Case> cases {
        { { "--module", "x" }, 2, "--shared is required" },
        { { "--shared", dir, "--bogus" }, 2, "unknown argument --bogus" },
        { { "--shared", dir }, 2, "give either --preset or --module" },
        { { "--shared", dir, "--module", "x", "--latency", "-1" }, 2, "--latency needs" },
        { { "--shared", dir, "--module", "x", "--latency", "480001" }, 2, "--latency needs" },
        { { "--shared", dir, "--module", "x", "--client-name", "a:b" }, 2, "without ':'" },
        { { "--shared", dir, "--module", "x", "--server", qvtest::unusedJackServerName() }, 1,
          "no JACK server answered" },
        { { "--shared", dir, "--preset", "/nonexistent/amp.preset" }, 1, "cannot read the preset" },
        { { "--shared", "/nonexistent/shared", "--module", "x" }, 1, "no shared data folder" },
    };
    for (const auto& c : cases)
    {
        const auto run = qvtest::runProgram (loopProgram, c.args, 30000);
        // EXPECT rather than ASSERT, so one failing case doesn't hide the rest; the joined
        // arguments tell which case it was.
        EXPECT_EQ (run.code, c.code) << c.args.joinIntoString (" ") << "\n" << run.printed;
        EXPECT_TRUE (run.printed.contains (c.says)) << c.args.joinIntoString (" ") << "\n" << run.printed;
    }
}
} // namespace
} // namespace jackloop_tests
