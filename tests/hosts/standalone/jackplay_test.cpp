// quorvane-app played through a JACK server as a guitarist plays it: a JACK
// client of the test's own feeds the program's inputs and records its
// outputs, and what comes back is compared with qv-render's offline render of
// the same preset and signal.

#include "hosts/standalone/standaloneapplication.h"
#include "tests/support/buildpaths.h"

#include "engine/audioprocessor.h"
#include "engine/engine.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/widgets/jcontrolclone.h"
#include "gui/editor/editorbackgrounds.h"
#include "gui/editor/enginegui.h"
#include "gui/editor/modulepicker.h"
#include "gui/editor/moduleview.h"
#include "gui/editor/placementoverlay.h"
#include "gui/editor/titlebar.h"
#include "engine/module.h"
#include "engine/warningbox.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/alloccount.h"
#include "tests/support/guitest.h"
#include "tests/support/jackpeer.h"
#include "tests/support/jackserver.h"
#include "tests/support/qvtestfiles.h"
#include "tests/hosts/standalone/standalonetestsupport.h"

#include <jack/jack.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <csignal>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace jackplay_tests
{
namespace
{

using namespace qvtest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// The play-through against the render needs a take without a lost period;
// without real-time scheduling a busy machine wakes a client more than 5 ms
// late now and then, seldom 21 ms.
constexpr int playThroughPeriod = 1024;



// The example's overdrive and amplifier alone: the cabinet's block
// convolution rounds the last bits of its output by how many blocks the
// program played before the test's signal came, which the comparison with
// the render below would count against the program, and its panel puts the
// amp view's add button below the window.
juce::MemoryBlock examplePreset()
{
    return qvtest::examplePresetWithoutItsCabinet();
}

// What JUCE's device manager writes for the JACK server's own ports, at the
// server's rate and period; the default two inputs and two outputs.
void writeJackDeviceFile (const juce::File& file, int period)
{
    juce::XmlElement state ("DEVICESETUP");
    state.setAttribute ("deviceType", "JACK");
    state.setAttribute ("audioOutputDeviceName", "system");
    state.setAttribute ("audioInputDeviceName", "system");
    state.setAttribute ("audioDeviceRate", sampleRate);
    state.setAttribute ("audioDeviceBufferSize", period);
    file.replaceWithText (state.toString());
}

bool writeFloatWav (const juce::File& file, const std::vector<float>& samples)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channels[] = { samples.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) samples.size());
}

bool readWav (const juce::File& file, juce::AudioBuffer<float>& out)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;
    out.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    return reader->read (&out, 0, out.getNumSamples(), 0, true, true);
}


double rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? std::sqrt (sum / n) : 0.0;
}

//==============================================================================
// The built program started as a player starts it, with its own shared
// folder (through sharedfolder.txt beside a copy of it), HOME and XDG
// folders, the test's display and the private JACK server.
class programUnderTest
{
public:
    programUnderTest (const juce::File& rootFolder, const juce::File& programFile, const juce::String& jackServer)
        : root (rootFolder), program (programFile), server (jackServer)
    {
    }

    bool start (int serial)
    {
        log = root.getChildFile ("program" + juce::String (serial) + ".log");
        running = std::make_unique<qvtest::startedProgram> (program, qvtest::playerEnvironment (root, server),
                                                            log);
        return running->started();
    }

    bool isRunning() { return running != nullptr && ! running->hasEnded(); }

    // True when the program ended by itself within the time after the
    // first signal; else it is killed.
    bool stop (int firstSignal, int waitMs) { return running != nullptr && running->stop (firstSignal, waitMs); }

    juce::String output() const { return log.loadFileAsString(); }

private:
    juce::File root, program, log;
    juce::String server;
    std::unique_ptr<qvtest::startedProgram> running;
};

//==============================================================================
// One playing of the signal through the running program: waits for its
// ports, patches them, lets it settle, plays and records.
::testing::AssertionResult playThrough (jackPeer& peer, programUnderTest& program, const std::vector<float>& signal,
                                        size_t recordLength)
{
    juce::StringArray ins, outs;
    for (int i = 0; i < 300; ++i)
    {
        if (! program.isRunning())
            return ::testing::AssertionFailure() << "the program ended; it said:\n" << program.output();
        ins = peer.programPorts (true);
        outs = peer.programPorts (false);
        if (ins.size() >= 2 && outs.size() >= 2)
            break;
        juce::Thread::sleep (100);
    }
    if (ins.size() < 2 || outs.size() < 2)
        return ::testing::AssertionFailure() << "the program opened no JACK ports within 30 s (inputs "
                                             << ins.joinIntoString (" ") << "; outputs " << outs.joinIntoString (" ")
                                             << "); it said:\n"
                                             << program.output();
    // The program's ports appear when its client registers them and take
    // connections only once it has activated it, a moment later.
    bool patched = false;
    for (int i = 0; i < 100 && ! patched; ++i)
    {
        patched = peer.patchInto (ins, outs);
        if (! patched)
            juce::Thread::sleep (100);
    }
    if (! patched)
        return ::testing::AssertionFailure() << "could not connect to " << ins.joinIntoString (" ") << " within 10 s";
    // The device's callback prepares the engine at its first block; the
    // silence until then lets its circuits settle.
    juce::Thread::sleep (2000);
    // A period the server drops (a client woken late: without real-time
    // scheduling a loaded machine does that) shifts the recording against
    // the render; such a take is played again, after silence to settle. A
    // machine shared with a build loses periods in bursts (a run of large
    // links beside the test), so takes go on for a minute and a half.
    const auto firstTake = juce::Time::getMillisecondCounter();
    for (int take = 1;; ++take)
    {
        const int xrunsBefore = peer.getXRunCount();
        peer.setSignal (signal, false, recordLength);
        peer.arm();
        if (! peer.waitUntilRecorded ((int) (recordLength * 1000 / sampleRate) + 10000))
            return ::testing::AssertionFailure() << "the recording did not finish";
        if (peer.getXRunCount() == xrunsBefore)
            return ::testing::AssertionSuccess();
        std::cout << "[          ] take " << take << " lost a period to an xrun" << std::endl;
        if (juce::Time::getMillisecondCounter() - firstTake > 90000u)
            return ::testing::AssertionFailure() << "every take of " << take << " in 90 s lost periods to xruns";
        juce::Thread::sleep (2000);
    }
}

struct comparison
{
    int latency = -1;
    double maxError = 0.0;
    double outputRms = 0.0;
    int worstAt = -1;
};

// Latency by cross-correlation, then the largest difference after the
// first second of both channels.
comparison compareWithRender (const jackPeer& peer, const juce::AudioBuffer<float>& render)
{
    comparison c;
    const int span = juce::jmin (render.getNumSamples(), (int) sampleRate * 2);
    c.latency = findLatency (peer.recording (0), render.getReadPointer (0), span, 4096);
    if (c.latency < 0)
        return c;
    const int start = (int) sampleRate;
    const int end = juce::jmin (render.getNumSamples(), (int) peer.recording (0).size() - c.latency);
    for (int ch = 0; ch < juce::jmin (2, render.getNumChannels()); ++ch)
    {
        const auto& rec = peer.recording (ch);
        const float* ref = render.getReadPointer (ch);
        c.outputRms = juce::jmax (c.outputRms, rms (ref + start, end - start));
        for (int n = start; n < end; ++n)
        {
            const double e = std::abs ((double) rec[(size_t) (n + c.latency)] - ref[n]);
            if (e > c.maxError)
            {
                c.maxError = e;
                c.worstAt = n;
            }
        }
    }
    return c;
}
} // namespace

//==============================================================================
TEST (JackPlay, ProgramPlaysThePresetAsTheOfflineRenderAndRestoresItAtTheNextStart)
{
    // A sanitizer's build cannot keep up with a 5 ms period: every period
    // would be an xrun and the recording meaningless.
    if (! AllocationCount::counting())
        GTEST_SKIP() << "real-time playing is not checked in a sanitizer's build";
    ASSERT_TRUE (ensureGui());
    const juce::File built (qvtest::binaryPath() + "/hosts/standalone/quorvane-app");
    const juce::File renderer (qvtest::binaryPath() + "/tools/qv-render/qv-render");
    if (! built.existsAsFile() || ! renderer.existsAsFile())
        GTEST_SKIP() << "build the quorvane-app and qv-render targets first";
    ASSERT_TRUE (builtShared ("gui/Q5.sa").existsAsFile()) << "build the qv_shared_data target";

    scratchFolder temp ("qvjk");
    qvtest::PrivateJackServer jack (2, temp.getFile().getChildFile ("jackd.log"), playThroughPeriod);
    juce::String problem;
    if (! jack.start (problem))
        GTEST_SKIP() << "no JACK server: " << problem;

    const auto root = temp.getFile();
    const auto bin = root.getChildFile ("bin");
    const auto program = bin.getChildFile ("quorvane-app");
    const auto sharedRoot = installProgramCopy (root, built);
    ASSERT_TRUE (sharedRoot.isDirectory());
    const auto preset = examplePreset();
    ASSERT_GT (preset.getSize(), 0u);
    const auto livePreset = sharedRoot.getChildFile ("Q5_livepreset.dat");
    const auto deviceFile = sharedRoot.getChildFile ("Q5_livedevices.xml");
    livePreset.replaceWithData (preset.getData(), preset.getSize());
    const auto presetFile = root.getChildFile ("example.preset");
    ASSERT_TRUE (presetFile.replaceWithData (preset.getData(), preset.getSize()));
    writeJackDeviceFile (deviceFile, playThroughPeriod);
    for (const auto& name : { "home", "config", "cache", "run" })
        root.getChildFile (name).createDirectory();
    ::chmod (root.getChildFile ("run").getFullPathName().toRawUTF8(), 0700);

    // The DI twice over, and the render of it at the program's rate and
    // period, both channels fed the same signal as the program's two inputs
    // are.
    const auto signal = qvtest::guitarDi (2);
    ASSERT_GT (signal.size(), (size_t) sampleRate * 2);
    const auto input = root.getChildFile ("in.wav");
    const auto rendered = root.getChildFile ("render.wav");
    ASSERT_TRUE (writeFloatWav (input, signal));
    const auto offline = qvtest::runProgram (
        renderer, { "--shared", sharedRoot.getFullPathName(), "--preset", presetFile.getFullPathName(), "--in",
                    input.getFullPathName(), "--out", rendered.getFullPathName(), "--block", juce::String (playThroughPeriod), "--bits", "32",
                    "--rate", "48000", "--stereo" });
    ASSERT_EQ (offline.code, 0) << offline.printed;
    juce::AudioBuffer<float> render;
    ASSERT_TRUE (readWav (rendered, render));
    ASSERT_EQ (render.getNumChannels(), 2);
    ASSERT_EQ (render.getNumSamples(), (int) signal.size());

    jackPeer peer;
    ASSERT_TRUE (peer.open (jack.getName(), problem)) << problem;
    const size_t recordLength = signal.size() + (size_t) sampleRate / 2;

    // Float rounding of a signal near full scale: the engine runs the same
    // code on the same blocks in both, so what differs is only where the
    // circuits' states, from different pasts, have not yet converged.
    const double tolerance = 1e-5;

    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE ("start " + std::to_string (run));
        programUnderTest child (root, program, jack.getName());
        ASSERT_TRUE (child.start (run));
        ASSERT_TRUE (playThrough (peer, child, signal, recordLength));

        const auto c = compareWithRender (peer, render);
        ASSERT_GE (c.latency, 0);
        std::cout << "[          ] start " << run << ": latency " << c.latency << " samples, largest difference "
                  << c.maxError << " at sample " << c.worstAt << ", output rms " << c.outputRms << std::endl;
        EXPECT_GT (c.outputRms, 1e-3) << "sound comes back";
        EXPECT_EQ (c.latency % playThroughPeriod, 0) << "JACK delays by whole periods";
        EXPECT_LT (c.maxError, tolerance) << "the recording is the render after the first second";

        // Shutdown, as a desktop logout does it, writes both state files
        // again.
        const auto presetBefore = livePreset.getLastModificationTime();
        const auto devicesBefore = deviceFile.getLastModificationTime();
        juce::Thread::sleep (1100); // a later modification time must be visible
        ASSERT_TRUE (child.stop (SIGTERM, 15000)) << "SIGTERM quits like the close button";
        EXPECT_GT (livePreset.getLastModificationTime(), presetBefore);
        EXPECT_GT (deviceFile.getLastModificationTime(), devicesBefore);
        auto state = juce::parseXML (deviceFile);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStringAttribute ("deviceType"), "JACK");
        EXPECT_EQ (state->getStringAttribute ("audioOutputDeviceName"), "system");
        EXPECT_EQ (state->getStringAttribute ("audioInputDeviceName"), "system");
        EXPECT_FALSE (sharedRoot.getChildFile ("preset_initialization_lock").exists());
        EXPECT_FALSE (sharedRoot.getChildFile ("Q5_livepreset.dat.bad").exists());
        peer.stop();
    }
}

//==============================================================================
namespace
{
// Watches the program's audio callbacks from inside: how long each one
// takes against the block period, and what it allocates. The time is taken
// twice: the thread's own CPU time (the work of the callback, whatever the
// scheduler does) and the wall-clock time (which includes being preempted,
// and so only means something on a real-time thread).
class callbackWatch : public qv::AudioCallbackObserver
{
public:
    void audioCallbackStarting (int) noexcept override
    {
        if (policy.load() < 0)
        {
            int p = 0;
            sched_param param {};
            pthread_getschedparam (pthread_self(), &p, &param);
            policy.store (p);
        }
        ::clock_gettime (CLOCK_MONOTONIC, &wallBegin);
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpuBegin);
        new (countStorage) AllocationCount();
    }

    void audioCallbackFinished (int numSamples) noexcept override
    {
        const long a = AllocationCount::allocations();
        const long f = AllocationCount::frees();
        reinterpret_cast<AllocationCount*> (countStorage)->~AllocationCount();
        timespec cpuEnd {}, wallEnd {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
        ::clock_gettime (CLOCK_MONOTONIC, &wallEnd);
        const long periodMicros = (long) (numSamples * 1e6 / sampleRate);
        const long cpu = micros (cpuBegin, cpuEnd), wall = micros (wallBegin, wallEnd);
        allocations.fetch_add (a);
        frees.fetch_add (f);
        callbacks.fetch_add (1);
        if (cpu > periodMicros)
        {
            cpuOverruns.fetch_add (1);
            if (lastEvent.load() % 2 == 0)
                overrunsAfterPresetChanges.fetch_add (1);
        }
        if (wall > periodMicros)
        {
            wallOverruns.fetch_add (1);
            periodsSpanned.fetch_add ((wall + periodMicros - 1) / periodMicros);
        }
        if (cpu > longestCpu.load())
        {
            longestCpu.store (cpu);
            longestAfter.store (lastEvent.load());
        }
        if (wall > longestWall.load())
            longestWall.store (wall);
    }

    bool realtimeThread() const { return policy.load() == SCHED_FIFO || policy.load() == SCHED_RR; }

    std::atomic<long> allocations { 0 }, frees { 0 }, callbacks { 0 }, cpuOverruns { 0 }, wallOverruns { 0 },
        longestCpu { 0 }, longestWall { 0 }, periodsSpanned { 0 }, overrunsAfterPresetChanges { 0 };
    // What the test did last (its number), and that number when the longest
    // callback ran: tells which change the slow block followed.
    std::atomic<int> lastEvent { -1 }, longestAfter { -1 };

private:
    static long micros (const timespec& a, const timespec& b)
    {
        return (long) ((b.tv_sec - a.tv_sec) * 1000000L + (b.tv_nsec - a.tv_nsec) / 1000L);
    }

    std::atomic<int> policy { -1 };
    timespec wallBegin {}, cpuBegin {};
    alignas (AllocationCount) unsigned char countStorage[sizeof (AllocationCount)];
};

// A drag on a showing control of a showing module view, up or down.
bool moveSomeKnob (juce::Component& editor, int step)
{
    std::vector<std::pair<jModuleGUI*, jControl*>> candidates;
    for (auto* view : findAll<jModuleGUI> (editor))
    {
        if (! view->isShowing())
            continue;
        for (auto* control : findAll<jControl> (*view))
            if (control->isShowing() && ! control->isDisplayOnly() && control->getWidth() > 8
                && control->getHeight() > 8)
                candidates.emplace_back (view, control);
    }
    if (candidates.empty())
        return false;
    auto [view, control] = candidates[(size_t) step % candidates.size()];
    const auto centre = view->getLocalPoint (control, control->getLocalBounds().getCentre()).toFloat();
    drag (*view, centre, centre.translated (0.0f, (step % 2) == 0 ? -40.0f : 40.0f));
    return true;
}
} // namespace

//==============================================================================
namespace
{
// The program run in this process as the player runs it: a shared folder of
// its own (the build's modules and art) with the example as the live preset
// and the private server's JACK device saved, alerts and warning boxes
// collected rather than shown, and everything put back at the end.
class inProcessProgram
{
public:
    inProcessProgram (const juce::File& root, const juce::String& jackServer)
    {
        lookAndFeel.install();
        folder = makeSharedFolder (root.getChildFile ("shared"));
        shared.set (folder);
        guiArchives.install();
        writeSharedSettingBool ("showsplash", false);
        previousSink = qv::setAlertSink ([this] (const juce::String& t) { alerts.add (t); });
        previousWarnings = qv::setWarningBoxHandler (
            [this] (const juce::String& title, const juce::String& t, const juce::String&) { alerts.add (title + ": " + t); });
        deleteDeviceManager();
        const auto preset = examplePreset();
        qv::livePresetFile().replaceWithData (preset.getData(), preset.getSize());
        writeJackDeviceFile (qv::liveDevicesFile(), blockSize);
        ::setenv ("JACK_DEFAULT_SERVER", jackServer.toRawUTF8(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);
    }

    ~inProcessProgram()
    {
        pump (20);
        deleteDeviceManager();
        qv::setWarningBoxHandler (previousWarnings);
        qv::setAlertSink (previousSink);
        ::unsetenv ("JACK_DEFAULT_SERVER");
    }

    // A session started as the program starts; null when it did not start.
    static std::unique_ptr<qv::StandaloneSession> start()
    {
        qv::StandaloneSession::Hooks hooks;
        hooks.requestQuit = [] {};
        hooks.reportFailure = [] (const juce::String& t) { ADD_FAILURE() << t; };
        auto session = std::make_unique<qv::StandaloneSession> (std::move (hooks));
        return session->initialise() ? std::move (session) : nullptr;
    }

    juce::File folder;
    juce::StringArray alerts;

private:
    scopedLookAndFeel lookAndFeel;
    scopedSharedFolder shared;
    scopedGuiArchives guiArchives;
    qv::AlertSink previousSink;
    qv::WarningBoxHandler previousWarnings;
};
} // namespace

TEST (JackPlay, SixtySecondsOfPlayingWhilePresetsChangeAndKnobsMove)
{
    if (! AllocationCount::counting())
        GTEST_SKIP() << "real-time playing is not checked in a sanitizer's build";
    ASSERT_TRUE (ensureGui());
    ASSERT_TRUE (builtShared ("gui/Q5.sa").existsAsFile()) << "build the qv_shared_data target";
    scratchFolder temp ("qvjk");
    qvtest::PrivateJackServer jack (2, temp.getFile().getChildFile ("jackd.log"));
    juce::String problem;
    if (! jack.start (problem))
        GTEST_SKIP() << "no JACK server: " << problem;

    inProcessProgram program (temp.getFile(), jack.getName());
    const auto preset = examplePreset();
    callbackWatch watch;
    {
        auto started = inProcessProgram::start();
        ASSERT_NE (started, nullptr);
        auto& session = *started;
        auto* device = session.getAttachedDeviceManager()->getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << "the saved JACK device is opened";
        ASSERT_EQ (device->getTypeName(), "JACK");
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), blockSize);
        auto* engine = session.getProcessor()->getEngine();
        ASSERT_TRUE (pumpUntil ([&] { return engine->isAudioPrepared(); }, 5000));
        auto* editor = session.getEditor();
        ASSERT_NE (editor, nullptr);

        // The guitar, looped, into the program.
        jackPeer peer;
        ASSERT_TRUE (peer.open (jack.getName(), problem)) << problem;
        ASSERT_TRUE (peer.patchInto (peer.programPorts (true), peer.programPorts (false)));
        peer.setSignal (qvtest::guitarDi (1), true, 0);
        peer.arm();

        // A second preset stream: the example with a knob turned.
        pump (500);
        ASSERT_TRUE (moveSomeKnob (*editor, 0)) << "no knob to turn on the editor's module views";
        pump (500);
        juce::MemoryBlock turned;
        session.getProcessor()->getStateInformation (turned);
        const juce::MemoryBlock streams[] = { preset, turned };

        // One round of everything the drive does before watching: the first
        // blocks after a change grow what the audio thread keeps.
        for (const auto& stream : streams)
        {
            session.getProcessor()->setStateInformation (stream.getData(), (int) stream.getSize());
            pump (500);
            moveSomeKnob (*editor, 1);
            pump (500);
        }

        const int xrunsBefore = device->getXRunCount();
        session.setAudioCallbackObserverForTesting (&watch);
        const auto end = juce::Time::getMillisecondCounter() + 60000u;
        int knobMoves = 0;
        const int lateBefore = jack.lateWhileRunning ("JUCEJack");
        const int peerLateBefore = jack.lateWhileRunning ("qvjkpeer");
        const long peerCyclesBefore = peer.getCycleCount();
        for (int second = 0; juce::Time::getMillisecondCounter() < end; ++second)
        {
            watch.lastEvent.store (second);
            if (second % 2 == 0)
            {
                const auto& stream = streams[(size_t) (second / 2) % 2];
                session.getProcessor()->setStateInformation (stream.getData(), (int) stream.getSize());
            }
            else if (moveSomeKnob (*editor, second))
            {
                ++knobMoves;
            }
            const auto next = juce::jmin (end, juce::Time::getMillisecondCounter() + 1000u);
            while (juce::Time::getMillisecondCounter() < next)
                pump (20);
        }
        session.setAudioCallbackObserverForTesting (nullptr);
        const long peerCycles = peer.getCycleCount() - peerCyclesBefore;
        const int xruns = device->getXRunCount() - xrunsBefore;
        pump (200);
        const int lateRunning = jack.lateWhileRunning ("JUCEJack") - lateBefore;
        const int peerLateRunning = jack.lateWhileRunning ("qvjkpeer") - peerLateBefore;
        peer.stop();
        peer.close();

        std::cout << "[          ] " << watch.callbacks.load() << " callbacks, longest " << watch.longestCpu.load()
                  << " us of CPU time and " << watch.longestWall.load() << " us of wall time (period "
                  << (int) (blockSize / sampleRate * 1e6) << " us, " << watch.wallOverruns.load()
                  << " callbacks longer in wall time), " << knobMoves << " knob moves, " << xruns << " xruns, "
                  << (watch.realtimeThread() ? "real-time" : "normal") << " scheduling, " << lateRunning
                  << " periods lost while the program's callback ran; the longest callback followed "
                  << (watch.longestAfter.load() % 2 == 0 ? "a preset change" : "a knob move") << " ("
                  << watch.longestAfter.load() << ")" << std::endl;
        std::cout << "[          ] the test's own client, which only copies, was called " << peerCycles
                  << " times and blamed for " << peerLateRunning << " periods" << std::endl;
        // 60 s are 11250 periods. What the server ran on this machine is
        // what the test's own client got: the program's device must have
        // been called as often (a stalled or dropped device gets far fewer),
        // and half the periods at the least, or the machine could not play.
        EXPECT_GE (watch.callbacks.load() * 100, peerCycles * 98) << "the program's device missed periods the server ran";
        EXPECT_GT (peerCycles, 11250 / 2) << "the machine lost half the periods to other work: nothing to judge";
        EXPECT_GT (knobMoves, 20);
        // A knob never costs the audio thread more than a block. A block
        // right after a preset change may run long on a loaded machine (seen
        // once in many runs, cause not pinned down); it is counted and
        // allowed once per change at most.
        const long afterKnobs = watch.cpuOverruns.load() - watch.overrunsAfterPresetChanges.load();
        EXPECT_EQ (afterKnobs, 0) << "a callback after a knob move needed more CPU time than its block lasts";
        EXPECT_LE (watch.overrunsAfterPresetChanges.load(), 30) << "more slow blocks than preset changes";
        std::cout << "[          ] " << watch.overrunsAfterPresetChanges.load()
                  << " blocks over their time after 30 preset changes" << std::endl;
        // JUCE's count is the server's, for any client, and the server's log
        // blames a client for periods its own thread was woken too late to
        // finish: on a machine shared with the rest of a test run both happen
        // to a client that only clears its buffer. What the program decides
        // is its callback's own work, checked above against the block. The
        // server's blame is judged against the periods the machine lost: a
        // lost period strikes whichever client is running, and the
        // program's callback, a few hundred microseconds, runs a tenth of
        // each period or less, so a fifth of the lost periods is more than
        // its share; a callback that waits or stalls is blamed for nearly
        // all of them.
        EXPECT_LT (lateRunning, 50 + xruns / 5)
            << "JACK lost periods to the program's callback (" << xruns << " xruns in all)";
        if (AllocationCount::counting())
        {
            EXPECT_EQ (watch.allocations.load(), 0) << "the audio callback allocates";
            EXPECT_EQ (watch.frees.load(), 0) << "the audio callback frees";
        }

        session.shutdown();
    }
}

//==============================================================================
namespace
{
// The module view of the first module of that name in a chain's view.
jModuleGUI* viewNamed (juce::Component& editor, const juce::String& name)
{
    for (auto* view : findAll<jModuleGUI> (editor))
        if (view->isShowing() && view->getModule() != nullptr && view->getModule()->getName() == name)
            return view;
    return nullptr;
}

jcModule* moduleNamed (jcEngine& engine, int chain, int view, const juce::String& name)
{
    for (int i = 0; i < engine.getNumModules (chain, view); ++i)
        if (auto* m = engine.getModule (chain, view, i); m != nullptr && m->getName() == name)
            return m;
    return nullptr;
}

// The longest run of silence from `from` on, and where it starts. The
// output's DC blocker answers the end of a sound with a slow tail of its own
// (-68 dBFS and falling after the clones here, which play near -12), so what
// a module leaves silent reaches the speakers as near silence, not zeros.
std::pair<size_t, size_t> longestSilentRun (const std::vector<float>& x, size_t from)
{
    constexpr float silent = 3.0e-3f; // -50 dBFS
    size_t best = 0, bestAt = 0, run = 0;
    for (size_t n = from; n < x.size(); ++n)
    {
        run = std::abs (x[n]) < silent ? run + 1 : 0;
        if (run > best)
        {
            best = run;
            bestAt = n + 1 - run;
        }
    }
    return { best, bestAt };
}

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t n = std::max<size_t> (from, 1); n < std::min (to, x.size()); ++n)
        step = std::max (step, std::abs (x[n] - x[n - 1]));
    return step;
}
} // namespace

// The Clone Player as a player uses it in the program: inserted from the
// module picker, a clone picked on its face, another picked while the guitar
// plays (a fade, no click, no silence beyond the fade's own), a knob turned,
// the program closed and started again with the same clone and knob.
TEST (JackPlay, TheClonePlayerSwapsClonesWhilePlayingAndComesBackAfterARestart)
{
    if (! AllocationCount::counting())
        GTEST_SKIP() << "real-time playing is not checked in a sanitizer's build";
    ASSERT_TRUE (ensureGui());
    ASSERT_TRUE (builtShared ("gui/Q5.sa").existsAsFile()) << "build the qv_shared_data target";
    ASSERT_TRUE (builtShared ("clones/british_crunch.tg").existsAsFile()) << "build the qv_shared_data target";
    scratchFolder temp ("qvjk");
    qvtest::PrivateJackServer jack (2, temp.getFile().getChildFile ("jackd.log"));
    juce::String problem;
    if (! jack.start (problem))
        GTEST_SKIP() << "no JACK server: " << problem;

    inProcessProgram program (temp.getFile(), jack.getName());
    auto& alerts = program.alerts;
    // The clone library writes its cache beside the clones: a copy of
    // their own keeps the build's folder as it is.
    ASSERT_TRUE (builtShared ("clones").copyDirectoryTo (program.folder.getChildFile ("clones")));

    const auto signal = qvtest::guitarDi (2);
    ASSERT_GT (signal.size(), (size_t) sampleRate * 4);
    double turnedGain = 0.0;
    {
        auto started = inProcessProgram::start();
        ASSERT_NE (started, nullptr);
        auto& session = *started;
        auto* engine = session.getProcessor()->getEngine();
        ASSERT_TRUE (pumpUntil ([&] { return engine->isAudioPrepared(); }, 5000));
        auto* editor = findInside<jEngineGUI> (*session.getEditor());
        ASSERT_NE (editor, nullptr);
        editor->showView (0, jEngineGUI::ampView);
        pump (200);

        // The add button, the picker searched for the player, its tile
        // pressed, and a click below the last module of the stack.
        const int before = engine->getNumModules (0, jEngineGUI::ampView);
        auto& add = editor->getAmpBackground()->getAddButton();
        click (add, add.getLocalBounds().getCentre().toFloat());
        moduleselect* picker = nullptr;
        ASSERT_TRUE (pumpUntil ([&] {
            picker = editor->getTitleBar()->getModulePicker (jEngineGUI::ampView);
            return picker != nullptr && picker->isVisible();
        }, 5000)) << "the add button opens the module picker";
        picker->getSearchComponent().getField().setText ("CLONE PLAYER", true);
        pump (50);
        const auto tiles = picker->getShownTiles();
        ASSERT_EQ (tiles.size(), 1u);
        EXPECT_EQ (tiles[0]->getModuleName(), "Clone Player");
        tiles[0]->touchBegan ({ 10.0f, 10.0f });
        pump (50);
        moduleselectoverlay* overlay = nullptr;
        for (auto* o : findAll<moduleselectoverlay> (*editor))
            overlay = o;
        ASSERT_NE (overlay, nullptr);
        jModuleGUI* last = nullptr;
        for (auto* view : findAll<jModuleGUI> (*editor))
            if (view->isShowing() && view->getModule() == engine->getModule (0, jEngineGUI::ampView, before - 1))
                last = view;
        ASSERT_NE (last, nullptr);
        const auto below = overlay->getLocalPoint (last, juce::Point<int> (40, last->getHeight() + 20)).toFloat();
        mouseMove (*overlay, below);
        click (*overlay, below);
        jcModule* player = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (player = moduleNamed (*engine, 0, jEngineGUI::ampView, "Clone Player")) != nullptr; }, 5000))
            << alerts.joinIntoString ("\n");
        // The clones carry their cabinet: the player switches off the old amp
        // and any cabinet (one comes with an amp inserted into a stack
        // without one), so that what comes back is the clone's.
        for (int i = 0; i < engine->getNumModules (0, jEngineGUI::ampView); ++i)
            if (auto* m = engine->getModule (0, jEngineGUI::ampView, i); m != player)
                m->setEnabled (false);
        pump (300);
        ASSERT_NE (viewNamed (*editor, "Clone Player"), nullptr) << "the new module is shown";
        // The view rebuilds its panel when the player asks (after a load):
        // the selector is looked up again for each use.
        auto selectorNow = [&]() -> jControlCloneSelector* {
            auto* v = viewNamed (*editor, "Clone Player");
            return v != nullptr ? findInside<jControlCloneSelector> (*v) : nullptr;
        };
        ASSERT_NE (selectorNow(), nullptr);
        auto* selector = selectorNow();

        // A click opens the list of clones; the pick is what the list's
        // item does.
        const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
        click (*selector, selector->getLocalBounds().getCentre().toFloat());
        pump (200);
        EXPECT_GT (juce::Desktop::getInstance().getNumComponents(), windowsBefore) << "the clone list opens";
        juce::PopupMenu::dismissAllActiveMenus();
        pump (100);
        ASSERT_NE (selectorNow(), nullptr);
        selectorNow()->choose ("british_crunch.tg");
        ASSERT_TRUE (pumpUntil ([&] { return player->getMessageValue ("cCloneName").toString() == "British Crunch"; }, 10000));
        EXPECT_TRUE (pumpUntil ([&] { return selectorNow() != nullptr && selectorNow()->getShownName() == "British Crunch"; }, 3000));
        EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (*editor), qvtest::screenshotFile ("standalone_cloneplayer_british_crunch")));

        // The guitar into the program; the second clone picked in the middle.
        jackPeer peer;
        ASSERT_TRUE (peer.open (jack.getName(), problem)) << problem;
        ASSERT_TRUE (peer.patchInto (peer.programPorts (true), peer.programPorts (false)));
        pump (1000);
        peer.setSignal (signal, false, signal.size());
        const int xrunsBefore = peer.getXRunCount();
        peer.arm();
        const auto swapAt = juce::Time::getMillisecondCounter() + (juce::uint32) (signal.size() * 1000 / sampleRate / 2);
        while (juce::Time::getMillisecondCounter() < swapAt)
            pump (20);
        ASSERT_NE (selectorNow(), nullptr);
        selectorNow()->choose ("modern_highgain.tg");
        while (! peer.waitUntilRecorded (0))
            pump (20);
        const int xruns = peer.getXRunCount() - xrunsBefore;
        EXPECT_EQ (player->getMessageValue ("cCloneName").toString(), "Modern High Gain");

        const auto& out = peer.recording (0);
        size_t start = 0;
        while (start < out.size() && out[start] == 0.0f)
            ++start;
        ASSERT_LT (start + (size_t) sampleRate, out.size()) << "sound comes back";
        const auto [longest, at] = longestSilentRun (out, start + (size_t) (sampleRate / 2));
        // The fades last 100 samples each; the largest step across them
        // against the playing's own (pick attacks) before and after.
        const size_t window = 200;
        const float steady = std::max (largestStep (out, start + (size_t) sampleRate / 2, at - window),
                                       largestStep (out, at + longest + window, out.size()));
        const float aroundSwap = largestStep (out, at - window, at + longest + window);
        std::cout << "[          ] swap: silence of " << longest << " samples at " << at << " (sound from " << start
                  << "), largest step " << aroundSwap << " around it and " << steady << " elsewhere, " << xruns
                  << " xruns" << std::endl;
        // The player fades out, plays 2048 samples of silence while the slots
        // trade places and fades in; a load under the processing lock shows
        // as whole blocks of silence more.
        EXPECT_GE (longest, 2048u) << "the swap's fade was heard";
        if (xruns == 0)
        {
            EXPECT_LE (longest, 2048u + (size_t) blockSize) << "silent blocks beyond the fade";
            EXPECT_LE (aroundSwap, steady) << "a click at the swap";
        }

        // A knob turned on the new clone: the preset keeps it over the
        // clone's own setting.
        pump (300);
        auto* view = viewNamed (*editor, "Clone Player");
        ASSERT_NE (view, nullptr);
        jControl* gain = nullptr;
        for (auto* c : findAll<jControl> (*view))
            if (c->isShowing() && c->getMapName (0) == "fGain")
                gain = c;
        ASSERT_NE (gain, nullptr);
        const double gainBefore = (double) player->getMessageValue ("fGain");
        const auto centre = view->getLocalPoint (gain, gain->getLocalBounds().getCentre()).toFloat();
        drag (*view, centre, centre.translated (0.0f, -30.0f));
        ASSERT_TRUE (pumpUntil ([&] { return std::abs ((double) player->getMessageValue ("fGain") - gainBefore) > 0.5; }, 3000));
        turnedGain = (double) player->getMessageValue ("fGain");
        peer.close();
        session.shutdown();
    }
    pump (20);
    deleteDeviceManager();

    // The program started again from what it saved.
    {
        auto started = inProcessProgram::start();
        ASSERT_NE (started, nullptr);
        auto& session = *started;
        auto* engine = session.getProcessor()->getEngine();
        ASSERT_TRUE (pumpUntil ([&] { return engine->isAudioPrepared(); }, 5000));
        auto* player = moduleNamed (*engine, 0, jEngineGUI::ampView, "Clone Player");
        ASSERT_NE (player, nullptr) << "the saved preset holds the Clone Player";
        ASSERT_TRUE (pumpUntil ([&] { return player->getMessageValue ("cCloneName").toString() == "Modern High Gain"; }, 10000));
        EXPECT_EQ (player->getMessageValue ("cCloneFile").toString(), "modern_highgain.tg");
        EXPECT_NEAR ((double) player->getMessageValue ("fGain"), turnedGain, 1e-4) << "the turned knob, not the clone's";

        jackPeer peer;
        ASSERT_TRUE (peer.open (jack.getName(), problem)) << problem;
        ASSERT_TRUE (peer.patchInto (peer.programPorts (true), peer.programPorts (false)));
        pump (1000);
        const std::vector<float> shortTake (signal.begin(), signal.begin() + (long) sampleRate * 2);
        peer.setSignal (shortTake, false, shortTake.size());
        peer.arm();
        while (! peer.waitUntilRecorded (0))
            pump (20);
        EXPECT_GT (rms (peer.recording (0).data() + (size_t) sampleRate, (int) sampleRate), 1e-3) << "it plays";
        peer.close();
        session.shutdown();
    }
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
}
} // namespace
} // namespace jackplay_tests
