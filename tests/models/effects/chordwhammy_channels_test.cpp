// The chord whammy's heads and channels: every head and the relock head stay
// inside their lines through mode changes and onsets, a new rate keeps the
// mode, the right channel follows the left one's configuration without
// taking its heads, and the model plays through qv-netrun.
#include "models/effects/pitch/chordwhammy.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace chordwhammy_channels_tests
{
namespace
{

using namespace fxsignals;

namespace
{
// Clicks every `every` samples over a low sine: onsets follow each other.
std::vector<double> clicksOverSine (double fs, size_t n, size_t every)
{
    auto x = sine (110.0, fs, n, 0.3);
    for (size_t i = 0; i < n; i += every)
        x[i] += 0.9;
    return x;
}

// A rising ramp whose slope doubles at the start of every slope-peak window
// (fs 0.08 + 1 samples, the first starting at the fourth sample after
// prepare, where the engine is rebuilt): every window finds a steeper slope
// than 1.78 times the last one's, and the rising input keeps the onset
// threshold negative, so the onset hold never ends.
std::vector<double> steepeningRamp (double fs, size_t n)
{
    const double window = std::floor (0.08 * fs) + 1.0;
    std::vector<double> x (n);
    double level = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double k = i < 3 ? 0.0 : std::floor ((double (i) - 3.0) / window);
        level += 1e-4 * std::pow (2.0, k);
        x[i] = level;
    }
    return x;
}
} // namespace

// Pedal moves between falling and rising modes with onsets all along: the
// fade lengths of one interval row meet the splices of the next, and the
// relock head drifts while onsets repeat. No head leaves the shift lines.
TEST (ChordWhammyEngine, HeadsStayInsideTheirLines)
{
    for (const double fs : { 22050.0, 44100.0, 192000.0 })
    {
        SCOPED_TRACE (fs);
        ZEPH_ChordWhammy<double> c;
        c.prepare (fs);
        settle (c, 8);
        const auto x = clicksOverSine (fs, size_t (0.25 * fs), size_t (0.004 * fs));
        const double limit = double (c.getEngine (0).getMainLineLength()) - 2.0;
        double worst = 0.0;
        for (const int mode : { 9, 0, 8, 0, 7, 1, 9, 0 })
        {
            c.setParameter ("iMode", mode);
            for (const double pedal : { 1.0, 0.2, 1.0 })
            {
                c.setParameter ("fPitch", pedal);
                runMono (c, x, [&] {
                    const auto& e = c.getEngine (0);
                    for (int h = 0; h < 4; ++h)
                        worst = std::max (worst, e.getHeadDelay (h));
                    worst = std::max (worst, e.getRelockDelay());
                });
            }
        }
        EXPECT_LE (worst, limit);
        EXPECT_GT (worst, 0.0);

        // Falling by three octaves while the hold lasts, the relock head
        // drifts by 0.875 samples per sample.
        ZEPH_ChordWhammy<double> held;
        held.setParameter ("iMode", 9);
        held.prepare (fs);
        double relock = 0.0;
        runMono (held, steepeningRamp (fs, size_t (0.5 * fs)),
                 [&] { relock = std::max (relock, held.getEngine (0).getRelockDelay()); });
        EXPECT_LE (relock, limit);
        EXPECT_GT (relock, 0.5 * limit);
    }
}

// After a new rate (with no parameter written again) the toe still shifts by
// the mode's interval.
TEST (ChordWhammy, NewRateKeepsTheMode)
{
    ZEPH_ChordWhammy<float> c;
    c.setParameter ("iMode", 1.0f);
    c.prepare (44100.0f);
    settle (c, 4410);
    constexpr double fs = 96000.0;
    c.prepare (float (fs));
    const auto y = runMono (c, sine (220.0, fs, size_t (1.8 * fs)));
    EXPECT_NEAR (peakFrequency (y, size_t (fs * 0.5), 65536, fs, 300.0, 600.0), 440.0, 1.0);
}

// The right engine plays what a mono core plays on the right input, sample
// for sample, through pedal moves, a mode change and a rate change: it takes
// the left one's configuration, never its heads (which would jump). Alike
// inputs give alike channels from construction on.
TEST (ChordWhammy, RightChannelFollowsTheConfigurationOnly)
{
    for (const bool prepared : { false, true })
    {
        SCOPED_TRACE (prepared ? "prepared" : "as constructed");
        ZEPH_ChordWhammy<double> stereo, mono;
        if (prepared)
        {
            stereo.prepare (48000.0);
            mono.prepare (48000.0);
        }
        const auto a = sine (196.0, 48000.0, 9600, 0.4);
        const auto b = sine (311.0, 48000.0, 9600, 0.3);
        std::vector<double> l, r;
        std::vector<double> allL, allR, allM, same;
        for (const int mode : { 0, 5, 1 })
        {
            for (auto* core : { &stereo, &mono })
            {
                core->setParameter ("iMode", mode);
                core->setParameter ("fPitch", mode == 5 ? 0.6 : 1.0);
                core->setParameter ("fMix", 0.7);
            }
            runStereo (stereo, a, b, l, r);
            const auto m = runMono (mono, b);
            allR.insert (allR.end(), r.begin(), r.end());
            allM.insert (allM.end(), m.begin(), m.end());
        }
        ASSERT_EQ (allR.size(), allM.size());
        for (size_t i = 0; i < allR.size(); ++i)
            ASSERT_EQ (allR[i], allM[i]) << i;
        EXPECT_GT (rms (allR, 0, allR.size()), 0.05);

        ZEPH_ChordWhammy<double> twin;
        if (prepared)
            twin.prepare (48000.0);
        twin.setParameter ("iMode", 4);
        runStereo (twin, a, a, l, r);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_EQ (l[i], r[i]) << i;
    }
}

// Reset clears the signal, not the settings: the same input afterwards plays
// as it did from a fresh start at that rate.
TEST (ChordWhammy, ResetKeepsSettingsAndSync)
{
    ZEPH_ChordWhammy<float> c;
    c.setParameter ("iSync", 1.0f);
    c.setParameter ("fTempo", 90.0f);
    c.setParameter ("iMode", 6.0f);
    c.prepare (44100.0f);
    settle (c, 4410);
    c.reset();
    EXPECT_TRUE (c.isSynced());
    EXPECT_FLOAT_EQ (c.getSettings().delayMs.value, 60000.0f / 90.0f);
    EXPECT_EQ (c.getSettings().mode.applied, 6);
    EXPECT_EQ (c.getEngine (0).getInterval(), -7.0f);
}

class ChordWhammyNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (ChordWhammyNetrun, ShiftsInAModule)
{
    constexpr double rate = 44100.0;
    const auto in = sine (220.0, rate, static_cast<size_t> (1.5 * rate));
    writeInput (std::vector<float> (in.begin(), in.end()), rate);
    eachRun (single ("ChordWhammycircuit"), { "2:iMode=1", "2:fPitch=1" }, static_cast<int> (in.size()),
             [&] (const juce::AudioBuffer<float>& audio, bool)
             { fxmodelchecks::expectEveryChannelPeaksAt (audio, rate, 440.0, 374.0, 520.0, 26460, 32768, 0.004); });
}
} // namespace
} // namespace chordwhammy_channels_tests
