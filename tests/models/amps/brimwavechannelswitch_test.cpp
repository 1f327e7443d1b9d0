// A device-brand channel switch that moves to another amplifier model: the
// model is made apart and only swapped in under the audio lock, it plays
// as the load in place did, a write between the steps makes the switch
// plan again, and how long the switch holds the lock against a plain knob
// write in the same run.

#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/amps/device-brand/brimwaveamp.h"
#include "tests/support/alloccount.h"
#include "tests/support/lockingmodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace brimwavechannelswitch_tests
{
namespace
{
using Engine = kvtPX::BrimwaveAmp<float>;

std::unique_ptr<Engine> preparedEngine (int32_t model)
{
    auto e = std::make_unique<Engine>();
    EXPECT_TRUE (e->setModel (model));
    e->prepare (48000.0f);
    return e;
}

// Each channel's knobs set apart, the switches included, so that a switch
// has values to send and designs to renew.
void setChannels (Engine& e)
{
    const char* suffix[] = { "", "_ch1", "_ch2", "_ch3" };
    for (int c = 0; c < 4; ++c)
    {
        const juce::String s (suffix[c]);
        const float x = 0.2f + 0.2f * float (c);
        e.setParameter ("fGain1" + s, x);
        e.setParameter ("fGain2" + s, 1.0f - x);
        e.setParameter ("fTreble" + s, x);
        e.setParameter ("fBass" + s, 0.9f - x);
        e.setParameter ("fResonance" + s, x);
        e.setParameter ("fMidFrequency" + s, 300.0f + 100.0f * float (c));
        e.setParameter ("iBrightSwitch" + s, float (c & 1));
        e.setParameter ("iBottomSwitch" + s, float ((c >> 1) & 1));
        e.setParameter ((c == 2 ? "iiMidBoostSwitch" : "iMidBoostSwitch") + s, float (c == 1 || c == 2));
    }
    e.setParameter ("iTremoloOnOff", 1.0f);
    e.setParameter ("fTremoloDepth", 0.6f);
}

std::vector<float> play (Engine& e, int n, int& phase)
{
    std::vector<float> out (static_cast<size_t> (n));
    for (auto& y : out)
    {
        float x = 0.3f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 196.0 * phase++ / 48000.0));
        e.processMono (x);
        y = x;
    }
    return out;
}

bool switchApart (Engine& e, float channel)
{
    auto plan = e.planChannel (channel);
    auto made = e.prepareChannel (plan);
    return e.commitChannel (channel, plan, made);
}

TEST (BrimwaveChannelSwitch, PreparedModelPlaysAsTheLoadInPlace)
{
    // Groups of two, three and four models, with and without the
    // model-specific switch and resonance designs.
    for (int32_t start : { 11, 18, 41, 46, 22, 44 })
    {
        SCOPED_TRACE (start);
        auto inPlace = preparedEngine (start);
        auto apart = preparedEngine (start);
        setChannels (*inPlace);
        setChannels (*apart);
        int phaseA = 0, phaseB = 0;
        play (*inPlace, 2000, phaseA);
        play (*apart, 2000, phaseB);
        for (float c : { 1.0f, 2.0f, 3.0f, 0.0f, 2.0f })
        {
            SCOPED_TRACE (c);
            inPlace->setParameter ("iChannelSwitch", c);
            ASSERT_TRUE (switchApart (*apart, c));
            EXPECT_EQ (apart->getChannel(), inPlace->getChannel());
            EXPECT_EQ (apart->getAmpSim().modelIndex, inPlace->getAmpSim().modelIndex);
            const auto a = play (*inPlace, 4800, phaseA);
            const auto b = play (*apart, 4800, phaseB);
            double peak = 0.0, diff = 0.0;
            for (size_t i = 0; i < a.size(); ++i)
            {
                peak = std::max (peak, double (std::abs (a[i])));
                diff = std::max (diff, double (std::abs (a[i] - b[i])));
            }
            EXPECT_GT (peak, 1e-3);
            double late = 0.0;
            for (size_t i = a.size() / 2; i < a.size(); ++i)
                late = std::max (late, double (std::abs (a[i] - b[i])));
            // Most switches play sample for sample alike. A load in place
            // can leave a design the previous model made gliding for the
            // first few tens of milliseconds (41 to 43); settled, it is
            // the same sound.
            EXPECT_LE (late, 1e-3 * peak) << "peak " << peak;
            EXPECT_LE (diff, 0.1 * peak) << "peak " << peak;
        }
    }
}

TEST (BrimwaveChannelSwitch, WriteBetweenTheStepsMakesThePlanStale)
{
    auto e = preparedEngine (11);
    const auto plan = e->planChannel (1.0f);
    ASSERT_TRUE (plan.loads);
    auto made = e->prepareChannel (plan);
    ASSERT_NE (made, nullptr);
    // A knob of the playing channel moves the amp-sim the prepared one was
    // made from: nothing is switched, and the made amp-sim stays with the
    // caller.
    e->setParameter ("fGain2", 0.85f);
    const Engine::ChannelSwitch stale = plan;
    EXPECT_FALSE (e->commitChannel (1.0f, stale, made));
    EXPECT_EQ (e->getChannel(), 0u);
    EXPECT_EQ (e->getAmpSim().modelIndex, 11);
    EXPECT_NE (made, nullptr);
    // A knob of the channel switched to is sent at the commit.
    const auto fresh = e->planChannel (1.0f);
    made = e->prepareChannel (fresh);
    e->setParameter ("fTreble_ch1", 0.15f);
    ASSERT_TRUE (e->commitChannel (1.0f, fresh, made));
    EXPECT_EQ (e->getAmpSim().modelIndex, 12);
    EXPECT_DOUBLE_EQ (e->getAmpSim().treble, double (0.15f));
    // Within one model nothing is made.
    const auto same = e->planChannel (1.0f);
    EXPECT_FALSE (same.loads);
    EXPECT_EQ (e->prepareChannel (same), nullptr);
}

struct Held
{
    long long medianNs = 0;
    long allocations = 0;
    long otherLocks = 0;
};

// The watch the lock tests rely on sees what a holder of its lock does,
// a lock taken or tried and an allocation, and nothing done outside it.
TEST (HeldLockWatch, CountsWhatIsDoneWhileItsLockIsHeld)
{
    if (! qvtest::HeldLockWatch::watching())
        GTEST_SKIP() << "this build does not watch locks";
    juce::CriticalSection audio, other;
    qvtest::HeldLockWatch watch (&audio);
    {
        const juce::ScopedLock outside (other);
        auto kept = std::make_unique<int> (1);
        ASSERT_NE (kept, nullptr);
    }
    EXPECT_EQ (watch.holds(), 0);
    EXPECT_EQ (watch.otherLocks(), 0);
    EXPECT_EQ (watch.allocations(), 0);
    {
        const juce::ScopedLock held (audio);
        { const juce::ScopedLock inner (other); }
        { const juce::ScopedTryLock tried (other); }
        auto kept = std::make_unique<int> (2);
        ASSERT_NE (kept, nullptr);
    }
    EXPECT_EQ (watch.holds(), 1);
    EXPECT_EQ (watch.otherLocks(), 2);
    EXPECT_GE (watch.allocations(), 1);
}

TEST (BrimwaveChannelSwitch, SwitchAllocatesAndLocksNothingUnderTheAudioLockAndSaysHowLongItHoldsIt)
{
    if (! qvtest::HeldLockWatch::watching())
        GTEST_SKIP() << "this build does not watch locks";
    fillCircuitRegistry();
    qvtest::LockingModule module;
    // Row 20 is model 11, whose channels play models 11, 12 and 10.
    auto circuit = createFloatCircuit ("brimwave_model_20", 1, juce::ValueTree ("circuit"), nullptr, &module);
    ASSERT_NE (circuit, nullptr);
    circuit->sampleRate = 48000.0;
    circuit->reset();
    circuit->replayParameters();

    constexpr int rounds = 9;
    std::vector<long long> knob, channel;
    long allocations = 0, otherLocks = 0;
    for (int round = 0; round < rounds; ++round)
    {
        {
            qvtest::HeldLockWatch watch (&module.lock);
            // The playing channel's gain, so that the write reaches the amp-sim.
            const juce::String gain = round % 3 == 0 ? juce::String ("fGain1") : "fGain1_ch" + juce::String (round % 3);
            circuit->storeAndApplyParameter (gain, 0.3 + 0.05 * round, false, true);
            knob.push_back (watch.longestHoldNs());
        }
        qvtest::HeldLockWatch watch (&module.lock);
        circuit->storeAndApplyParameter ("iChannelSwitch", (round + 1) % 3, false, true);
        channel.push_back (watch.longestHoldNs());
        allocations += watch.allocations();
        otherLocks += watch.otherLocks();
    }
    auto median = [] (std::vector<long long> v) {
        std::nth_element (v.begin(), v.begin() + static_cast<long> (v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const long long k = median (knob), c = median (channel);
    std::printf ("audio lock held (median of %d): knob write %.1f us, channel switch %.1f us, longest switch %.1f us\n",
                 rounds, double (k) * 1e-3, double (c) * 1e-3,
                 double (*std::max_element (channel.begin(), channel.end())) * 1e-3);
    // The swap is a few pointer writes and the channel's knobs; the model's
    // load runs before the lock (held in place, it took some fifty times a
    // knob write). The times are printed, not judged: they are the
    // machine's as much as the code's.
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (otherLocks, 0);
}
} // namespace
} // namespace brimwavechannelswitch_tests
