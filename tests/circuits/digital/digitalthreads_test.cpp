/*
 * Runs a level meter and a balance circuit on the test's own thread while a second thread polls
 * their stored values, to show that a reader sees plausible numbers during writes. In both tests
 * the panel thread loops until an atomic flag is set and counts out-of-range readings in an atomic
 * counter. The counter is checked after the join, because the checks belong to the finished run.
 */
#include "circuits/digital/levelindicator.h"
#include "circuits/digital/switches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace digitalthreads_tests
{
namespace
{

// Values the audio thread (or a setter) writes and a panel reads on another
// thread: the level readings and the balance texts.

TEST (DigitalThreads, MeterReadingsWhileTheAudioThreadMeasures)
{
    simple_level_indicator<float> meter { "simple_level_indicator", 1, juce::ValueTree ("circuit"), nullptr, nullptr };
    float in[2] {};
    meter.declareParameters();
    meter.getInputPin (0)->value = in;
    meter.sampleRate = 48000.0;
    meter.updateModel();
    meter.reset();

    std::atomic<bool> done { false };
    std::atomic<int> bad { 0 };
    std::thread panel ([&]
    {
        while (! done.load())
        {
            const double l = (double) meter.getStoredValue ("m_fLevelsLeft");
            const double r = (double) meter.getStoredValue ("m_fLevelsRight");
            if (! std::isfinite (l) || ! std::isfinite (r) || l > 6.0 || r > 6.0)
                ++bad;
        }
    });
    for (int i = 0; i < 48000; ++i)
    {
        // A sine of peak 0.5 lies near -6 dB, between the panel's 6.0 limit and the final -20.0
        // bound.
        in[0] = 0.5f * (float) std::sin (0.13 * i);
        in[1] = in[0];
        meter.processStereo();
    }
    // The flag must be set before join, or the panel loop would never end.
    done = true;
    panel.join();
    EXPECT_EQ (bad.load(), 0);
    EXPECT_GT ((double) meter.getStoredValue ("m_fLevelsLeft"), -20.0);
}

TEST (DigitalThreads, BalanceTextsWhileTheBlendMoves)
{
    splittermerger<float> merger { "splittermerger", 1, juce::ValueTree ("circuit"), nullptr, nullptr };
    merger.declareParameters();
    merger.reset();

    std::atomic<bool> done { false };
    std::atomic<int> bad { 0 };
    std::thread panel ([&]
    {
        while (! done.load())
        {
            const int a = merger.getStoredValue ("textLeftPercent").toString().getIntValue();
            const int b = merger.getStoredValue ("textRightPercent").toString().getIntValue();
            if (a < 0 || a > 100 || b < 0 || b > 100)
                ++bad;
        }
    });
    // Sweeps 0.00 to 1.00 in steps of 0.01, then starts again at 0: i = 100 gives 1.00, i = 101
    // gives 0.00.
    for (int i = 0; i <= 2000; ++i)
        merger.setParameter ("m_fBlend", (i % 101) / 100.0);
    done = true;
    panel.join();
    EXPECT_EQ (bad.load(), 0);
}
} // namespace
} // namespace digitalthreads_tests
