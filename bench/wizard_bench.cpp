// What the cloning wizard's timers cost the message thread: the frame's
// 25 ms cross-fade timer (kept fading for the whole second by restarting the
// page over itself whenever a fade ends) and the busy ring's 15 ms timer on
// a shown page, each with the repaints they cause, as a share of one core
// over one second of the message loop, against an idle JUCE window of the
// same size in the same run. Between page moves the frame's timer is
// stopped: the wizard shown with nothing moving is measured too, and one
// page move's cost (a 200 ms fade) in milliseconds of the message thread.
//
// The Clone page's poll of a cloning run is measured the same way.
//
// The benchmark needs a display: it starts its own virtual one (Xvfb), as
// the GUI tests do, and the built shared folder (the wizard's art).
#include "bench/bench_gui.h"
#include "tonegraft/wizard/wizardframe.h"
#include "tonegraft/wizard/wizardwidgets.h"
#include "tonegraft/wizard/wizclone.h"
#include "tests/tonegraft/wizard/fakecloning.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
constexpr int kMeasureMs = 1000;
constexpr int kSettleMs = 300;
constexpr int kSliceMs = 20;
constexpr int kWidth = 900, kHeight = 1000;

void startGui() { qvbench::startGui ("wizard_bench", "TG"); }

double threadCpuSeconds()
{
    timespec t {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// The message loop for a while, in slices with a step between them; the
// message thread's CPU time over the wall time.
template <typename Step>
double loopShare (int milliseconds, Step&& step)
{
    const double cpu0 = threadCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    const auto end = wall0 + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (kSliceMs);
        step();
    }
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wall0).count();
    return (threadCpuSeconds() - cpu0) / wall;
}

// A page as the Clone page shows its progress: a heading, the busy ring and
// a progress bar.
class BusyPage : public genWizardPage
{
public:
    BusyPage() : genWizardPage (1.0f)
    {
        addAndMakeVisible (spinner);
        addAndMakeVisible (progress);
        spinner.setBounds (318, 400, 114, 76);
        spinner.setText ("42 %", 20.0f, juce::Colour (0xFF222226));
        progress.setBounds (175, 520, 400, 22);
        progress.setProgress (42.0f);
    }
    void onEnter() override {}
    void onLeave (bool) override {}
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::white);
        g.setFont (getWizardFont ("Roboto bold", 28.0f));
        g.drawText ("Cloning your device", 0, 80, getWidth(), 50, juce::Justification::centred);
    }

    wizardRotatingImage spinner;
    brimwavyProgress progress;
};

struct IdleContent : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF000000)); }
};

void WizardTimers (benchmark::State& state)
{
    startGui();
    double idle = 0.0, fading = 0.0, spinning = 0.0, still = 0.0;
    int fades = 0;
    for (auto _ : state)
    {
        {
            IdleContent content;
            content.setSize (kWidth, kHeight);
            qvtest::TestWindow window (content);
            qvtest::pump (kSettleMs);
            idle = loopShare (kMeasureMs, [] {});
        }
        {
            juce::Component editor;
            editor.setSize (kWidth, kHeight);
            wizTurquise frame (&editor, 0, 0, kWidth, kHeight, 1.0f);
            frame.addPage ("Clone", std::make_unique<BusyPage>());
            auto& page = *static_cast<BusyPage*> (frame.getPage (0));
            frame.setVisible (true);
            qvtest::TestWindow window (editor);
            frame.startWizard();
            qvtest::pump (kSettleMs);

            fades = 0;
            fading = loopShare (kMeasureMs, [&] {
                if (! frame.isInTransition())
                {
                    frame.setTargetIndex (0);
                    frame.showRequestedPage();
                    ++fades;
                }
            });
            qvtest::pumpUntil ([&] { return ! frame.isInTransition(); }, 2000);
            qvtest::pump (kSettleMs);
            still = loopShare (kMeasureMs, [] {});

            page.spinner.startTimer (15);
            qvtest::pump (kSettleMs);
            spinning = loopShare (kMeasureMs, [] {});
            page.spinner.stopTimer();
        }
        qvtest::pump (20);
        state.SetIterationTime (4.0 * kMeasureMs / 1000.0);
    }
    state.counters["core_share_idle"] = idle;
    state.counters["core_share_fade_25ms"] = fading;
    state.counters["core_share_spinner_15ms"] = spinning;
    state.counters["core_share_wizard_still"] = still;
    state.counters["fades_per_second"] = fades;
    if (fades > 0)
        state.counters["ms_per_page_move"] = (fading - idle) * kMeasureMs / fades;
    if (idle > 0.0)
    {
        state.counters["ratio_fade"] = fading / idle;
        state.counters["ratio_spinner"] = spinning / idle;
        state.counters["ratio_wizard_still"] = still / idle;
    }
}
BENCHMARK (WizardTimers)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

// The Clone page's 15 ms poll while a (scripted) run goes on: first the
// countdown with the busy ring turning, then the recording with its progress
// bar and both meters fed on every poll, each as a share of one core against
// the idle window of the same run.
void ClonePagePoll (benchmark::State& state)
{
    startGui();
    double idle = 0.0, countdown = 0.0, recording = 0.0;
    for (auto _ : state)
    {
        {
            IdleContent content;
            content.setSize (kWidth, kHeight);
            qvtest::TestWindow window (content);
            qvtest::pump (kSettleMs);
            idle = loopShare (kMeasureMs, [] {});
        }
        {
            qvtest::FakeCloning engine;
            clonerWizardData data;
            data.cloning = &engine;
            data.cloneType = clonerWizardData::stackClone;
            data.instrument = clonerWizardData::guitar;
            juce::Component editor;
            editor.setSize (kWidth, kHeight);
            wizTurquise frame (&editor, 0, 0, kWidth, kHeight, 1.0f);
            frame.addPage ("Clone", std::make_unique<tgWizClone> (1.0f, &data));
            auto& page = *static_cast<tgWizClone*> (frame.getPage (0));
            frame.setVisible (true);
            qvtest::TestWindow window (editor);
            frame.startWizard();
            qvtest::pumpUntil ([&] { return ! frame.isInTransition(); }, 2000);

            int slice = 0;
            engine.statusText = "Get ready";
            countdown = loopShare (kMeasureMs, [&] {
                engine.countdownText = juce::String (6 - (slice++ / 10) % 6);
            });
            engine.stage = 1;
            engine.statusText = "Recording - Hush!";
            qvtest::pump (kSettleMs);
            recording = loopShare (kMeasureMs, [&] {
                ++slice;
                engine.progress = std::fmod (0.01f * (float) slice, 0.5f);
                engine.levels[1] = 0.3f + 0.2f * std::sin (0.3f * (float) slice);
                engine.levels[3] = 0.5f + 0.1f * std::cos (0.2f * (float) slice);
            });
            page.onLeave (true);
        }
        qvtest::pump (20);
        state.SetIterationTime (3.0 * kMeasureMs / 1000.0);
    }
    state.counters["core_share_idle"] = idle;
    state.counters["core_share_clone_countdown"] = countdown;
    state.counters["core_share_clone_recording"] = recording;
    if (idle > 0.0)
    {
        state.counters["ratio_clone_countdown"] = countdown / idle;
        state.counters["ratio_clone_recording"] = recording / idle;
    }
}
BENCHMARK (ClonePagePoll)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace
