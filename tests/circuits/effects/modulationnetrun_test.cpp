#include "circuits/effects/wah.h"
#include "tests/circuits/effects/modulationtestsupport.h"
#include "tests/circuits/effects/netrunfixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace modulationnetrun_tests
{
namespace
{

// The modulation circuits through qv-netrun networks: the chorus and delay
// times and their sync to the host tempo, the super pan, the wah's toe switch
// flipping a true bypass.
namespace
{
using namespace effectnetrun;

class ModulationNetrun : public EffectNetrun
{
protected:
    netrunResult run (const juce::File& networkFile, juce::StringArray extra) { return runNetrun (networkFile, extra); }

    // Silence with one click of the given height per channel at `at`.
    static juce::AudioBuffer<float> click (int channels, int count, int at, float height = 1.0f)
    {
        juce::AudioBuffer<float> buffer (channels, count);
        buffer.clear();
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, at, height);
        return buffer;
    }
};

// A quarter beat at 120 bpm is 125 ms: 5512.5 samples at 44.1 kHz, heard 1
// sample later and split between two samples.
TEST_F (ModulationNetrun, ChorusFollowsTheHostTempo)
{
    const auto file = network ("<circuit stockname=\"chorus_circuit\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/>"
                               "<parametermap iSync=\"Sync\"/></circuit>");
    const int clickAt = 88200;
    writeInput (click (1, 100000, clickAt), 44100.0);
    for (const char* precision : { "", "--double" })
    {
        SCOPED_TRACE (precision);
        juce::StringArray extra { "--tempo", "120", "--set", "2:iSync=1", "--set", "2:fChorusDepth=0",
                                  "--query", "fActualDelayCoeff" };
        if (juce::String (precision).isNotEmpty())
            extra.add (precision);
        const auto result = run (file, extra);
        ASSERT_EQ (result.code, 0) << result.err;
        const auto query = result.out.find ("query fActualDelayCoeff: ");
        ASSERT_NE (query, std::string::npos) << result.out;
        EXPECT_NEAR (std::stod (result.out.substr (query + 25)), 0.125, 1e-9) << result.out;
        ASSERT_EQ (result.audio.getNumSamples(), 100000);
        const float* y = result.audio.getReadPointer (0);
        const int at = clickAt;
        EXPECT_NEAR (y[at + 5513], 0.5f, 1e-3);
        EXPECT_NEAR (y[at + 5514], 0.5f, 1e-3);
        EXPECT_NEAR (y[at + 5512], 0.0f, 1e-6);
        EXPECT_NEAR (y[at + 5515], 0.0f, 1e-6);
    }
}

// The delay: 250 ms at 48 kHz, 12000 samples after a 1.67 s glide; synced to
// a beat at 100 bpm it becomes 600 ms. Stereo, both sides alike.
TEST_F (ModulationNetrun, DelayTimeAndSync)
{
    const auto file = network ("<circuit stockname=\"delay_circuit\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/>"
                               "<parametermap iSync=\"Sync\"/></circuit>");
    const int at = 240000;
    writeInput (click (2, 300000, at, 0.5f), 48000.0);
    struct delayCase
    {
        juce::StringArray sets;
        int delay;
    };
    const delayCase cases[] = {
        { { "--set", "2:fDelayLineAllocateMS=1000", "--set", "2:fDelayLineCurrentMS=250", "--tempo", "100" }, 12001 },
        { { "--set", "2:fDelayLineAllocateMS=1000", "--set", "2:fDelayLineCurrentMS=250", "--set", "2:iSync=1",
            "--set", "2:iSyncIndex=10", "--tempo", "100" },
          28801 },
    };
    for (const auto& dc : cases)
    {
        SCOPED_TRACE (dc.delay);
        const auto result = run (file, dc.sets);
        ASSERT_EQ (result.code, 0) << result.err;
        ASSERT_EQ (result.audio.getNumChannels(), 2);
        for (int c = 0; c < 2; ++c)
        {
            const float* y = result.audio.getReadPointer (c);
            EXPECT_NEAR (y[at + dc.delay], 0.5f, 1e-6) << c;
            EXPECT_NEAR (y[at + dc.delay - 1], 0.0f, 1e-6) << c;
            EXPECT_NEAR (y[at + dc.delay + 1], 0.0f, 1e-6) << c;
        }
    }
}

// The volume pan in a stereo network: 0.5 to the right leaves 0.25 on the left
// and 0.75 on the right; a Haas pan delays the left side by 30 ms.
TEST_F (ModulationNetrun, SuperPanPlacesTheSignal)
{
    const auto file = network ("<circuit stockname=\"super_pan\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>");
    juce::AudioBuffer<float> input (2, 96000);
    auto stepFrom = [&input] (int start) {
        input.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = start; i < input.getNumSamples(); ++i)
                input.setSample (c, i, 1.0f);
    };
    stepFrom (0);
    writeInput (input, 44100.0);
    const auto volume = run (file, { "--set", "2:fPanVolume=0.5" });
    ASSERT_EQ (volume.code, 0) << volume.err;
    EXPECT_NEAR (volume.audio.getSample (0, 1000), 0.25f, 1e-5);
    EXPECT_NEAR (volume.audio.getSample (1, 1000), 0.75f, 1e-5);

    // The step reaches the left side last, once the glide is done.
    stepFrom (90000);
    writeInput (input, 44100.0);
    const auto haas = run (file, { "--set", "2:fPanHaas=1" });
    ASSERT_EQ (haas.code, 0) << haas.err;
    EXPECT_EQ (haas.audio.getSample (0, 90000 + 1323), 0.0f);
    EXPECT_NE (haas.audio.getSample (0, 90000 + 1324), 0.0f);
    EXPECT_EQ (haas.audio.getSample (1, 90000), 0.0f);
    EXPECT_NE (haas.audio.getSample (1, 90001), 0.0f);
}

// The wah's toe switch flips the true bypass its network holds: after the
// 50 ms crossfade the output is the dry input. Without the toe the output is
// the wah's, sample for sample what the circuit gives on its own.
TEST_F (ModulationNetrun, WahToeSwitchFlipsTheTrueBypass)
{
    const auto file = network (
        "<circuit stockname=\"wah_circuit\" SUID=\"2\"><nodemap In=\"a\" Out=\"w\"/></circuit>"
        "<circuit stockname=\"true_bypass\" SUID=\"3\"><nodemap InDry=\"a\" InEffect=\"w\" Out=\"b\"/></circuit>");
    juce::AudioBuffer<float> input (1, 8820);
    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, 0.3f * static_cast<float> (std::sin (2.0 * M_PI * 700.0 * i / 44100.0)));
    writeInput (input, 44100.0);

    const auto heel = run (file, { "--set", "2:POT_POSITION=0.75", "--query", "iMode" });
    ASSERT_EQ (heel.code, 0) << heel.err;
    EXPECT_NE (heel.out.find ("query iMode: 1"), std::string::npos) << heel.out;
    qvtest::modulation::rig<wah_circuit<float>> alone (44100.0);
    alone.prepare();
    alone.set ("POT_POSITION", 0.75); // as the run's --set: a glide from the heel
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_NEAR (heel.audio.getSample (0, i), alone.mono (input.getSample (0, i)), 1e-6) << i;

    const auto toe = run (file, { "--set", "2:POT_POSITION=0.5", "--set", "2:POT_POSITION=0.99", "--query", "iMode" });
    ASSERT_EQ (toe.code, 0) << toe.err;
    EXPECT_NE (toe.out.find ("query iMode: 0"), std::string::npos) << toe.out;
    for (int i = 2205; i < input.getNumSamples(); ++i)
        ASSERT_NEAR (toe.audio.getSample (0, i), input.getSample (0, i), 1e-6) << i;
}
} // namespace
} // namespace
} // namespace modulationnetrun_tests
