#include "models/effects/pitch/hold.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace hold_tests
{
namespace
{

// The hold: registry row and defaults, its gains and envelope steps, the
// timeline of a capture, the frozen note's pitch at every rate, an instant
// attack and release, a silent snapshot, a new snapshot while holding, and
// the module run.
namespace
{
using Hold = ZEPH_Hold<float>;

// Prepared as a module prepares it: the knobs written, the rate set, then
// every parameter written again (the switch off unless a knob sets it).
std::unique_ptr<Hold> holdAt (double rate, const std::vector<std::pair<const char*, double>>& knobs = {})
{
    auto core = fxmodelchecks::preparedWith<Hold> (rate, knobs);
    core->setParameter ("iSwitchOn", 0.0f);
    for (const auto& [name, value] : knobs)
        core->setParameter (name, float (value));
    return core;
}

// Mono samples through the core; outputs appended.
void play (Hold& core, const std::vector<double>& x, std::vector<double>& out)
{
    for (const double v : x)
    {
        float s = float (v);
        core.processMono (s);
        out.push_back (s);
    }
}

void silence (Hold& core, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        float s = 0.0f;
        core.processMono (s);
    }
}

// Samples until the pending capture has been taken (at most `limit`).
size_t untilCaptured (Hold& core, size_t limit = 100000)
{
    size_t n = 0;
    while (core.getEngine().captureRequested() && n < limit)
    {
        silence (core, 1);
        ++n;
    }
    return n;
}

// The pitch of the held note of a 220 Hz sine at `rate`, switched on after
// 0.3 s and measured over the last second of 2.5 s of silence after it.
double frozenPitch (double rate, double& level)
{
    auto core = holdAt (rate, { { "fMix", 1.0 }, { "iAttack", 0.0 } });
    std::vector<double> out;
    play (*core, fxsignals::sine (220.0, rate, size_t (0.3 * rate), 0.5), out);
    // Playing on until the snapshot is taken: two silent samples before it
    // would make it a snapshot of noise.
    core->setParameter ("iSwitchOn", 1.0f);
    play (*core, fxsignals::sine (220.0, rate, 8, 0.5, 2.0 * M_PI * 220.0 * 0.3), out);
    EXPECT_FALSE (core->getEngine().captureRequested());
    out.clear();
    play (*core, std::vector<double> (size_t (2.5 * rate), 0.0), out);
    const auto n = size_t (rate);
    level = fxsignals::rms (out, out.size() - n, out.size());
    return fxsignals::peakFrequency (out, out.size() - n, n, rate, 100.0, 500.0);
}
} // namespace

TEST (Hold, RegistryRowAndDefaults)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("hold_ZEPH_circuit", "hold_ZEPH_circuit Hold", "Hold Circuit", "230503"), 0);
    EXPECT_LT (effectrows::registryIndex ("DetuneZEPH_circuit"), effectrows::registryIndex ("hold_ZEPH_circuit"));
    EXPECT_LT (effectrows::registryIndex ("hold_ZEPH_circuit"), effectrows::registryIndex ("dim_chorus_ZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<hold_ZEPH_circuit> ("hold_ZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("hold_ZEPH_circuit", { { "iSwitchOn", 0 }, { "fMix", 0.43 },
                                                                            { "fLevel", 0.0 }, { "iAttack", 1 },
                                                                            { "iRelease", 1 } });
}

// Mix, level and the envelope steps by hand from their rules at 44.1 kHz.
TEST (Hold, GainsAndSteps)
{
    struct MixCase
    {
        float mix, held, dry;
    };
    for (const auto& c : { MixCase { 0.0f, 0.0f, 1.0f }, MixCase { 0.43f, 0.86f, 1.0f }, MixCase { 0.5f, 1.0f, 1.0f },
                           MixCase { 0.75f, 1.0f, 0.5f }, MixCase { 1.0f, 1.0f, 0.0f } })
    {
        SCOPED_TRACE (c.mix);
        auto core = holdAt (44100.0, { { "fMix", c.mix } });
        silence (*core, 8192);
        EXPECT_FLOAT_EQ (core->getEngine().heldGain, c.held);
        EXPECT_FLOAT_EQ (core->getEngine().dryGain, c.dry);
    }
    for (const auto& [dB, gain] : { std::pair { 0.0f, 1.0f }, std::pair { -20.0f, 0.1f }, std::pair { -200.0f, 0.0f } })
    {
        auto core = holdAt (44100.0, { { "fLevel", dB } });
        silence (*core, 8192);
        EXPECT_FLOAT_EQ (core->getEngine().levelGain(), gain) << dB;
    }
    struct StepCase
    {
        float index, attack, release;
    };
    for (const auto& c : { StepCase { 0, 1.0f / (0.2f * 44100.0f), -1.0f / (0.1f * 44100.0f) },
                           StepCase { 1, 1.0f / (0.4f * 44100.0f), -1.0f / (0.4f * 44100.0f) },
                           StepCase { 2, 1.0f / (0.8f * 44100.0f), -1.0f / (1.0f * 44100.0f) },
                           StepCase { 3, 1.0f, -1.0f / (3.2f * 44100.0f) },
                           StepCase { 4, 1.0f, -INFINITY } })
    {
        SCOPED_TRACE (c.index);
        auto core = holdAt (44100.0, { { "iAttack", c.index }, { "iRelease", c.index } });
        silence (*core, 8192);
        EXPECT_FLOAT_EQ (core->getEngine().attackStep(), c.attack);
        EXPECT_EQ (core->getEngine().releaseStep(), c.release);
    }
}

// Switched on from silence with the default 0.4 s attack at 44.1 kHz: the
// snapshot is taken at once, the analysis takes 645 + 2051 samples, the
// ramp climbs from -0.2 and the gain leaves 0 after 0.08 s and reaches 1
// after 0.48 s.
TEST (Hold, CaptureTimeline)
{
    auto core = holdAt (44100.0);
    silence (*core, 44100);
    EXPECT_FLOAT_EQ (core->getEngine().ramp(), HoldEngine::kFloor);
    core->setParameter ("iSwitchOn", 1.0f);
    silence (*core, 4);
    EXPECT_LE (untilCaptured (*core), 1u);
    const auto& e = core->getEngine();
    EXPECT_FALSE (e.resynthesising());
    EXPECT_TRUE (e.analysisPending());
    silence (*core, 2695);
    EXPECT_FALSE (e.resynthesising());
    silence (*core, 1);
    EXPECT_TRUE (e.resynthesising());

    silence (*core, 3500 - 2696);
    EXPECT_EQ (e.gain(), 0.0f);
    silence (*core, 60);
    EXPECT_GT (e.gain(), 0.0f);
    silence (*core, 21100 - 3560);
    EXPECT_LT (e.gain(), 1.0f);
    silence (*core, 120);
    EXPECT_EQ (e.gain(), 1.0f);

    // Switched off, the default release takes 0.4 s per unit of the ramp.
    core->setParameter ("iSwitchOn", 0.0f);
    silence (*core, 4 + 17640 - 40);
    EXPECT_GT (e.gain(), 0.0f);
    silence (*core, 80);
    EXPECT_EQ (e.gain(), 0.0f);
}

// The held note keeps the pitch of what was played at every rate: above
// 48 kHz the history holds sums of six inputs and is read back six output
// samples per stored sample.
TEST (Hold, FrozenNoteKeepsItsPitch)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        double level = 0.0;
        const double hz = frozenPitch (rate, level);
        std::printf ("hold: 220 Hz frozen at %.0f Hz plays %.2f Hz, rms %.3f\n", rate, hz, level);
        EXPECT_NEAR (hz, 220.0, 1.0);
        EXPECT_GT (level, 0.05);
    }
    auto fast = holdAt (96000.0);
    silence (*fast, 8);
    EXPECT_EQ (fast->getEngine().decimation(), 6);
    EXPECT_EQ (fast->getEngine().cycleLength(), 6144);
}

// Attack index 3 is instant: the analysis still runs, the ramp waits at 0
// until resynthesis has begun and then jumps to 1, so the note is held.
// Release index 4 drops the ramp to its floor in one sample. Whatever the
// level, the held output stays within [-1, 1].
TEST (Hold, InstantAttackAndReleaseAndUnitRange)
{
    auto core = holdAt (44100.0, { { "fMix", 1.0 }, { "fLevel", 24.0 }, { "iAttack", 3.0 }, { "iRelease", 4.0 } });
    std::vector<double> out;
    play (*core, fxsignals::sine (220.0, 44100.0, 22050, 3.0), out);
    core->setParameter ("iSwitchOn", 1.0f);
    play (*core, fxsignals::sine (220.0, 44100.0, 8, 3.0, 2.0 * M_PI * 220.0 * 0.5), out);
    out.clear();
    for (int i = 0; i < 2700; ++i)
    {
        silence (*core, 1);
        ASSERT_LE (core->getEngine().ramp(), core->getEngine().resynthesising() ? 1.0f : 0.0f) << i;
    }
    play (*core, std::vector<double> (44100, 0.0), out);
    EXPECT_EQ (core->getEngine().gain(), 1.0f);
    EXPECT_GT (fxsignals::rms (out, 0, out.size()), 0.3);
    double top = 0.0;
    for (const double v : out)
        top = std::max (top, std::abs (v));
    EXPECT_LE (top, 1.0);

    core->setParameter ("iSwitchOn", 0.0f);
    silence (*core, 5);
    EXPECT_EQ (core->getEngine().ramp(), HoldEngine::kFloor);
}

// A silent snapshot is of fresh noise below 2e-5; writing the switch on
// again while holding takes a new snapshot after a fade of at most 20 ms.
TEST (Hold, SilentSnapshotAndRecapture)
{
    auto core = holdAt (44100.0, { { "fMix", 1.0 } });
    silence (*core, 4096);
    core->setParameter ("iSwitchOn", 1.0f);
    silence (*core, 4);
    untilCaptured (*core);
    const auto& h = core->getEngine().history();
    EXPECT_GE (*std::min_element (h.begin(), h.end()), 0.0f);
    EXPECT_LT (*std::max_element (h.begin(), h.end()), 2e-5f);
    EXPECT_GT (*std::max_element (h.begin(), h.end()), 0.0f);
    silence (*core, 30000);
    EXPECT_EQ (core->getEngine().gain(), 1.0f);

    core->setParameter ("iSwitchOn", 1.0f);
    silence (*core, 4);
    EXPECT_TRUE (core->getEngine().captureRequested());
    EXPECT_LE (untilCaptured (*core), size_t (0.02 * 44100.0) + 2);
}

class HoldNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (HoldNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.5);
    const auto f = fxmodelchecks::coreOutput<Hold> (in, rate, { { "iSwitchOn", 1.0 }, { "iAttack", 0.0 } });
    expectPlaysAsTheCore (single ("hold_ZEPH_circuit"), { "2:iSwitchOn=1", "2:iAttack=0" }, f, 1e-4, 1.0);
}
} // namespace
} // namespace hold_tests
