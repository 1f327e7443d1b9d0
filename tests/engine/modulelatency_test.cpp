#include "tests/engine/modulefixture.h"
#include "tests/support/qvtestfiles.h"

#include <cmath>
#include <vector>

namespace modulelatency_tests
{
namespace
{

using namespace moduletest;

// The lag, in samples and to a fraction, at which the output best matches
// the input (the peak of their normalised cross-correlation over half a
// second from `start`, a parabola through it and its neighbours).
double measuredLag (const std::vector<float>& in, const std::vector<float>& out, size_t start, int maxLag)
{
    const size_t length = std::min<size_t> (24000, in.size() - start - static_cast<size_t> (maxLag));
    std::vector<double> score (static_cast<size_t> (maxLag) + 1);
    double energyIn = 0.0;
    for (size_t i = 0; i < length; ++i)
        energyIn += static_cast<double> (in[start + i]) * in[start + i];
    int best = 0;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0, energyOut = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            const double y = out[start + i + static_cast<size_t> (lag)];
            sum += static_cast<double> (in[start + i]) * y;
            energyOut += y * y;
        }
        score[static_cast<size_t> (lag)] = sum / std::sqrt (energyIn * energyOut + 1e-30);
        if (score[static_cast<size_t> (lag)] > score[static_cast<size_t> (best)])
            best = lag;
    }
    if (best <= 0 || best >= maxLag)
        return best;
    const double y0 = score[static_cast<size_t> (best - 1)], y1 = score[static_cast<size_t> (best)],
                 y2 = score[static_cast<size_t> (best + 1)];
    const double bend = y0 - 2.0 * y1 + y2;
    return best + (bend != 0.0 ? 0.5 * (y0 - y2) / bend : 0.0);
}

class ModuleLatencyTest : public PlayingModuleTest
{
};

// The three pitch modules that delay the guitar report that delay, at the
// host's rate, for what a host lines up: the Pitch Bender's shifted note at
// the heel (it plays nothing else), the Key Harmonizer's and the Chord
// Bender's dry guitar (its voices or its bent copy left out by the mix).
// A voice's or an echo's own delay leaves the dry guitar undelayed, and
// then nothing is reported: that delay is the effect.
TEST_F (ModuleLatencyTest, PitchModulesReportTheDelayOfTheGuitarThroughThem)
{
    const auto di = qvtest::guitarDi (1);
    ASSERT_GT (di.size(), 96000u);
    struct Case
    {
        const char* folder;
        const char* knob; // set to `value` first, or none
        double value;
        const char* second;
        double secondValue;
        bool delayed;
    };
    const Case cases[] = {
        { "pitchbender", "fPedal", 0.0, nullptr, 0.0, true },
        { "keyharmony", "fMix", 0.0, nullptr, 0.0, true },
        { "chordbender", "fMix", 0.0, nullptr, 0.0, true },
        // 100 ms on the first voice, 300 ms of echo.
        { "keyharmony", "fMix", 0.0, "fDelay1", 1.0, false },
        { "chordbender", "fMix", 0.0, "fDelay", 5.0, false },
    };
    for (const auto& c : cases)
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (juce::String (c.folder) + (c.second != nullptr ? " delayed" : "") + " at "
                          + juce::String (rate));
            engine.setSampleRate (static_cast<float> (rate));
            auto module = openBundled (c.folder);
            set (*module, c.knob, c.value);
            if (c.second != nullptr)
                set (*module, c.second, c.secondValue);
            int reported = 0;
            {
                const juce::ScopedLock lock (engine.getProcessingLock());
                reported = module->getLatencySamples();
            }
            const auto out = play (*module, di);
            const double measured = measuredLag (di, out, 24000, 4000);
            EXPECT_NEAR (reported, measured, 1.0) << "reported " << reported << ", measured " << measured;
            if (c.delayed)
                EXPECT_GT (reported, 0.007 * rate);
            else
                EXPECT_EQ (reported, 0);
            release (module);
        }
}

} // namespace
} // namespace modulelatency_tests
