// What the open editor costs the message thread while nobody touches it: its
// timers (value polls, meters, the scroll bars' watch), the tooltip window
// and the repaints they cause, with ten module views in chain A's amp view.
// Measured as a share of one core over one second of the message loop,
// against an idle JUCE window of the same size in the same run. Two cases:
// the engine processing no audio at all, and a feeder thread playing blocks
// at real time, as a player's audio device would, so that the meters and the
// value polls have something to follow.
//
// The benchmark needs a display: it starts its own virtual one (Xvfb), as
// the GUI tests do, and the built shared folder (modules and GUI archives).
#include "bench/bench_gui.h"
#include "engine/audioprocessor.h"
#include "tests/support/buildpaths.h"
#include "engine/engine.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/editor/editorviews.h"
#include "presets/sharedfolder.h"
#include "tests/support/guitest.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kMeasureMs = 1000;
constexpr int kSettleMs = 300;

// The bundled modules that have a rack face, twice each: the amp, both
// cabinets, Clean Thru and the Green Overdrive.
constexpr const char* kModules[] = {
    "d7767d4b-610b-4562-b325-9952b6757da9", // British Crunch Amp
    "241a1f58bd2e875fa6ae034d39e41034",     // cabinet and microphone
    "9ecf4a05a340c80b1d5aa3c904cfeb76",     // impulse-response cabinet
    "194cea47-04e0-431b-b768-0c75d2698897", // Clean Thru
    "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9", // Green Overdrive
};
constexpr int kModuleCount = 10;

[[noreturn]] void fail (const char* what) { qvbench::fail ("editor_bench", what); }

// The display first, then JUCE's GUI, then the program's data folder; once.
void startGui()
{
    static bool started = [] {
        qvbench::startGui ("editor_bench", "Q5");
        qv::installEditorViews();
        return true;
    }();
    (void) started;
}

double cpuSeconds (clockid_t clock)
{
    timespec t {};
    ::clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

struct Shares
{
    double thread = 0.0;  // the message thread's CPU time / wall time
    double process = 0.0; // the whole process's
};

// One second of the message loop: what it cost this (the message) thread and
// the process, each as a share of one core.
Shares runLoopFor (int milliseconds)
{
    const double thread0 = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
    const double process0 = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
    const auto wall0 = std::chrono::steady_clock::now();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wall0).count();
    return { (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - thread0) / wall,
             (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - process0) / wall };
}

// Plays blocks of a quiet guitar-like tone through the processor at real
// time, as an audio device's callback would.
class Feeder
{
public:
    explicit Feeder (jAudioProcessor& p) : processor (p)
    {
        worker = std::thread ([this] { run(); });
    }
    ~Feeder()
    {
        running = false;
        worker.join();
    }
    int blocksPlayed() const { return blocks.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        double phase = 0.0;
        auto next = std::chrono::steady_clock::now();
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> ((double) kBlock / kRate));
        while (running)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const float x = 0.2f * (float) std::sin (phase) * (float) std::exp (-std::fmod (phase, 600.0) / 300.0);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
                phase += 2.0 * juce::MathConstants<double>::pi * 110.0 / kRate;
            }
            processor.processBlock (buffer, midi);
            ++blocks;
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    jAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread worker;
};

// A window with nothing running: JUCE's own floor for an open window.
struct IdleContent : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff333333)); }
};

void EditorTimers (benchmark::State& state, bool playing)
{
    startGui();
    Shares idle, editor;
    int shown = 0, blocks = 0;
    for (auto _ : state)
    {
        auto processor = std::make_unique<jAudioProcessor>();
        auto* engine = processor->getEngine();
        for (int i = 0; i < kModuleCount; ++i)
            if (engine->insertModule (kModules[i % 5], 0, 1, {}, {}, {}, -1, false, false) == nullptr)
                fail ("a bundled module could not be inserted");
        std::unique_ptr<Feeder> feeder;
        if (playing)
        {
            processor->prepareToPlay (kRate, kBlock);
            feeder = std::make_unique<Feeder> (*processor);
        }

        // The editor as a host opens it (the default GUI scale, 1.5). The
        // measurement ends before its update check is due (2 s after opening).
        std::unique_ptr<juce::AudioProcessorEditor> view (processor->createEditor());
        if (view == nullptr)
            fail ("no editor");
        {
            qvtest::TestWindow window (*view);
            qvtest::pump (kSettleMs);
            shown = engine->getNumModules (0, 1);
            editor = runLoopFor (kMeasureMs);
        }
        const auto size = view->getBounds().withZeroOrigin();
        view.reset();
        qvtest::pump (20);

        // The reference: the same process and engine (playing as before), a
        // plain window of the editor's size in place of the editor.
        {
            IdleContent content;
            content.setSize (size.getWidth(), size.getHeight());
            qvtest::TestWindow window (content);
            qvtest::pump (kSettleMs);
            idle = runLoopFor (kMeasureMs);
        }
        if (feeder != nullptr)
            blocks = feeder->blocksPlayed();
        feeder.reset();
        if (playing)
            processor->releaseResources();
        processor.reset();
        qvtest::pump (20);
        state.SetIterationTime (2.0 * kMeasureMs / 1000.0);
    }
    state.counters["modules_shown"] = shown;
    state.counters["core_share_idle"] = idle.thread;
    state.counters["core_share_editor"] = editor.thread;
    if (idle.thread > 0.0)
        state.counters["ratio"] = editor.thread / idle.thread;
    state.counters["process_core_share_idle"] = idle.process;
    state.counters["process_core_share_editor"] = editor.process;
    if (playing)
        state.counters["blocks_played"] = blocks;
}

// The engine plays nothing: only the editor's own timers run.
void EditorTimers10ModulesSilent (benchmark::State& state)
{
    EditorTimers (state, false);
}
BENCHMARK (EditorTimers10ModulesSilent)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

// A feeder thread plays 256-sample blocks at 48 kHz in real time.
void EditorTimers10ModulesPlaying (benchmark::State& state)
{
    EditorTimers (state, true);
}
BENCHMARK (EditorTimers10ModulesPlaying)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace
