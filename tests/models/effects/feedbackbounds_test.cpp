// Every delay, reverb and flanger loop at the top of its knobs stays within
// full scale however long the player plays: the bundled DI, repeated, plays
// 20 s through each model at its largest feedback (or longest time), fully
// wet, and the last 5 s peak below full scale. The other knobs stand where
// the loop runs hottest: the shortest delay, the strongest resonance, the
// smallest room. The output level knobs stay at their defaults: they are no
// part of a loop.

#include "engine/circuitregistryfill.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxmodelsweep.h"
#include "tests/support/buildpaths.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace feedbackbounds_tests
{
namespace
{
constexpr double kSeconds = 20.0;
constexpr double kLastSeconds = 5.0;

const std::vector<float>& guitarDi()
{
    static const std::vector<float> samples = [] {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (
            juce::File (qvtest::sourcePath() + "/data/examples/guitar_di.wav").createInputStream().release(), true));
        if (reader == nullptr)
            return std::vector<float> {};
        juce::AudioBuffer<float> buffer (1, static_cast<int> (reader->lengthInSamples));
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
        return std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    }();
    return samples;
}

double dbfs (double peak)
{
    return 20.0 * std::log10 (peak);
}

struct Case
{
    const char* type;
    std::vector<std::pair<const char*, double>> knobs;
    double rate = 48000.0;
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.type << " at " << c.rate << " Hz";
    for (const auto& [name, value] : c.knobs)
        *os << " " << name << "=" << value;
}

std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    for (const char* p = info.param.type; *p != 0; ++p)
        name += std::isalnum (static_cast<unsigned char> (*p)) ? *p : '_';
    return name + "_" + std::to_string (info.index);
}

class FeedbackLoops : public ::testing::TestWithParam<Case>
{
};

// The DI on both channels, the peak of both outputs over the last 5 s; every
// sample finite.
TEST_P (FeedbackLoops, StayWithinFullScaleForTwentySeconds)
{
    const auto& c = GetParam();
    const auto& di = guitarDi();
    ASSERT_FALSE (di.empty());
    fillCircuitRegistry();
    fxsweep::ModelRig rig ({ c.type, false });
    ASSERT_NE (rig.circuit, nullptr);
    rig.prepare (c.rate);
    for (const auto& [name, value] : c.knobs)
        rig.set (name, value);

    const float* y = rig.circuit->getOutputValuePtr (0);
    const auto n = static_cast<size_t> (kSeconds * c.rate), from = n - static_cast<size_t> (kLastSeconds * c.rate);
    double peak = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        rig.in[0] = rig.in[1] = di[i % di.size()];
        rig.stereo();
        ASSERT_TRUE (std::isfinite (y[0]) && std::isfinite (y[1])) << i;
        if (i >= from)
            peak = std::max ({ peak, double (std::abs (y[0])), double (std::abs (y[1])) });
    }
    EXPECT_LT (peak, 1.0) << dbfs (peak) << " dBFS";
}

INSTANTIATE_TEST_SUITE_P (
    EveryModel, FeedbackLoops,
    ::testing::Values (
        Case { "warpDelayZEPH_circuit", { { "fFeedback", 1.0 }, { "fWarp", 1.0 }, { "fDelay", 20.0 }, { "fMix", 1.0 } } },
        Case { "reverseZEPH_circuit", { { "fFeedback", 1.0 }, { "fDelay", 20.0 }, { "fMix", 1.0 } } },
        Case { "NimboDelayZEPH_circuit",
               { { "fFeedback", 1.0 }, { "fDelay", 2000.0 }, { "fFdbkFilterReso", 1.0 }, { "fFdbkResFreq", 8000.0 }, { "fMix", 1.0 } } },
        Case { "bbdDelayZEPH_circuit", { { "fFeedback", 1.0 }, { "fDelay", 30.0 }, { "fMix", 1.0 } } },
        Case { "TapeDelayZEPH_circuit", { { "fFeedback", 1.0 }, { "fDelay", 40.0 }, { "fRecordLevel", 1.0 }, { "fMix", 1.0 } } },
        Case { "DynDelayZEPH_circuit", { { "fFeedback", 1.0 }, { "fDelay", 30.0 }, { "fEnvFbk", 1.0 }, { "fMix", 1.0 } } },
        Case { "PitchDelaycircuit", { { "fFdbk", 0.9 }, { "fDelay", 2000.0 }, { "iMode", 13.0 }, { "fMix", 1.0 } } },
        // At its default mix: fully wet, the resonator bank plays above full
        // scale on the first note at any feedback (highest at none), a
        // level no loop builds up.
        Case { "reso_delay_ZEPH_circuit", { { "fFeedback", 1.0 }, { "iScale", 15.0 }, { "iRange", 8.0 } } },
        Case { "nimboReverbZEPH_circuit", { { "fTime", 1.0 }, { "fSize", 0.0 }, { "iMode", 3.0 }, { "fColor", 20000.0 }, { "fMix", 1.0 } } },
        Case { "nimboReverbZEPH_circuit", { { "fTime", 1.0 }, { "fSize", 1.0 }, { "iMode", 1.0 }, { "fColor", 20000.0 }, { "fMix", 1.0 } } },
        Case { "reverb11ZEPH_circuit", { { "fDecay", 1.0 }, { "fTone", 1.0 }, { "fMix", 1.0 } } },
        Case { "shimmerZEPH_circuit", { { "fReverbTime", 1.0 }, { "fDelay", 0.0 }, { "fTone", 1.0 }, { "fMix", 1.0 } } },
        Case { "springReverbZEPH_circuit", { { "fDecay", 1.0 }, { "fDampingFreq", 20000.0 }, { "fDryWet", 1.0 } } },
        Case { "flangerZEPH_circuit", { { "fFeedback", 1.0 }, { "fLFODepth", 0.0 }, { "fLFORate", 0.1 } } },
        Case { "nimboFlangerZEPH_circuit", { { "fFeedback", 1.0 }, { "fLFODepth", 1.0 }, { "fMix", 1.0 } } },
        // A module at half rate.
        Case { "nimboFlangerZEPH_circuit", { { "fFeedback", 1.0 }, { "fLFODepth", 0.0 }, { "fMix", 1.0 } }, 22050.0 }),
    caseName);

// The warp delay as a module plays it, through qv-netrun: REPEATS at 10
// (feedback 1), the warp at 1 and 100 ms, on the DI repeated for 20 s. The
// re-recorded repeats used to pile up to +18.5 dBFS.
class WarpDelayLoopNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (WarpDelayLoopNetrun, StaysWithinFullScaleForTwentySeconds)
{
    const auto& di = guitarDi();
    ASSERT_FALSE (di.empty());
    constexpr double rate = 48000.0;
    std::vector<float> in (static_cast<size_t> (kSeconds * rate));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = di[i % di.size()];
    writeInput (in, rate);
    const auto result = runNetrun (single ("warpDelayZEPH_circuit"),
                                   { "--set", "2:fFeedback=1", "--set", "2:fWarp=1", "--set", "2:fDelay=100" });
    ASSERT_EQ (result.code, 0) << result.err;
    ASSERT_EQ (result.audio.getNumSamples(), static_cast<int> (in.size()));
    const auto from = static_cast<int> ((kSeconds - kLastSeconds) * rate);
    double peak = 0.0;
    for (int ch = 0; ch < result.audio.getNumChannels(); ++ch)
        for (int i = from; i < result.audio.getNumSamples(); ++i)
            peak = std::max (peak, double (std::abs (result.audio.getSample (ch, i))));
    EXPECT_LT (peak, 1.0) << dbfs (peak) << " dBFS";
    // Still the warp's echoes, not silence.
    EXPECT_GT (peak, 0.1);
}
} // namespace
} // namespace feedbackbounds_tests
