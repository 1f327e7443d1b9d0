#include "models/effects/modulation/nimboflanger.h"
#include "models/effects/modulation/nimbovibrato.h"
#include "models/effects/modulation/panner.h"
#include "models/effects/modulation/vibratoce1.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace lfodelaymodels_tests
{
namespace
{

// What the four LFO-swept stereo models (CE1 vibrato, auto panner, Nimbo
// vibrato, Nimbo flanger) share: mono plays the mean of the stereo pair
// (x, x), the float core follows the double one, a module plays each as the
// core alone does, and a synced rate obeys each model's own limits.
namespace
{
using Knobs = std::vector<std::pair<const char*, double>>;

template <class Core>
void setKnobs (Core& core, const Knobs& knobs)
{
    using T = typename Core::sample_type;
    for (const auto& [name, value] : knobs)
        core.setParameter (name, static_cast<T> (value));
}

// Left and right outputs of the core for the pair (x, x), and its mono
// output for x.
template <class Core>
void runBoth (const Knobs& knobs, double rate, const std::vector<float>& x, std::vector<double>& left,
              std::vector<double>& right, std::vector<double>& mono)
{
    using T = typename Core::sample_type;
    Core stereo, single;
    setKnobs (stereo, knobs);
    setKnobs (single, knobs);
    stereo.prepare (T (rate));
    single.prepare (T (rate));
    left.resize (x.size());
    right.resize (x.size());
    mono.resize (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        T l = T (x[i]), r = T (x[i]), m = T (x[i]);
        stereo.processStereo (l, r);
        single.processMono (m);
        left[i] = double (l);
        right[i] = double (r);
        mono[i] = double (m);
    }
}

std::vector<float> testSignal (double rate, size_t n)
{
    const auto a = fxsignals::pluck (196.0, rate, n, 0.5, 0);
    const auto b = fxsignals::pluck (659.0, rate, n, 0.3, n / 3, 5);
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float (a[i] + b[i]);
    return x;
}

struct Model
{
    const char* type;
    Knobs knobs; // with the two channels apart
    double floatTolerance;
    std::function<void (const Knobs&, double, const std::vector<float>&, std::vector<double>&, std::vector<double>&,
                        std::vector<double>&)>
        runFloat, runDouble;
};

const std::vector<Model>& models()
{
    static const std::vector<Model> all {
        { "vibratoZEPH_circuit", { { "fLFORate", 5.0 }, { "fLFODepth", 0.8 }, { "fWidth", 0.3 } }, 1e-4,
          runBoth<ZEPH_VibratoCE1<float>>, runBoth<ZEPH_VibratoCE1<double>> },
        { "pannerZEPH_circuit", { { "fPan", 20.0 }, { "fRate", 3.0 }, { "fDepth", 0.8 }, { "fDelay", -700.0 } }, 1e-4,
          runBoth<ZEPH_Panner<float>>, runBoth<ZEPH_Panner<double>> },
        { "nimboVibratoZEPH_circuit", { { "fRate", 2.0 }, { "fDepth", 0.6 }, { "fOffset", 0.3 } },
          // The float one-pole before the read settles 2e-5 off its target,
          // about 0.005 samples of delay.
          2e-3,
          runBoth<ZEPH_NimboVibrato<float>>, runBoth<ZEPH_NimboVibrato<double>> },
        { "nimboFlangerZEPH_circuit", { { "fLFORate", 1.5 }, { "fLFODepth", 0.6 }, { "fWidth", 0.25 }, { "fFeedback", 0.7 } }, 1e-4,
          runBoth<ZEPH_NimboFlanger<float>>, runBoth<ZEPH_NimboFlanger<double>> },
    };
    return all;
}
} // namespace

TEST (LfoDelayModels, MonoIsTheMeanOfTheStereoPairAndFloatFollowsDouble)
{
    constexpr double rate = 48000.0;
    const auto x = testSignal (rate, size_t (0.6 * rate));
    for (const auto& m : models())
    {
        SCOPED_TRACE (m.type);
        std::vector<double> l, r, mono, dl, dr, dm;
        m.runFloat (m.knobs, rate, x, l, r, mono);
        double apart = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_EQ (float (mono[i]), (float (l[i]) + float (r[i])) * 0.5f) << i;
            apart += (l[i] - r[i]) * (l[i] - r[i]);
        }
        // The settings keep the two sides apart, so the mean is a real test.
        EXPECT_GT (apart, 1e-2);
        m.runDouble (m.knobs, rate, x, dl, dr, dm);
        EXPECT_LT (fxsignals::relativeError (l, dl), m.floatTolerance);
        EXPECT_LT (fxsignals::relativeError (r, dr), m.floatTolerance);
    }
}

class LfoDelayNetrun : public fxmodelchecks::ModelNetrun
{
};

// In mono every output channel is the core's mono output, in stereo (the
// input doubled) the left and right outputs of processStereo.
TEST_F (LfoDelayNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto x = testSignal (rate, size_t (0.4 * rate));
    writeInput (x, rate);
    for (const auto& m : models())
    {
        SCOPED_TRACE (m.type);
        std::vector<juce::String> sets;
        for (const auto& [name, value] : m.knobs)
            sets.push_back ("2:" + juce::String (name) + "=" + juce::String (value));
        std::vector<double> fl, fr, fm, dl, dr, dm;
        m.runFloat (m.knobs, rate, x, fl, fr, fm);
        m.runDouble (m.knobs, rate, x, dl, dr, dm);
        for (const char* mode : { "--mono", "--stereo" })
            for (const bool is64 : { false, true })
            {
                SCOPED_TRACE (testing::Message() << mode << (is64 ? " double" : " float"));
                juce::StringArray extra;
                for (const auto& s : sets)
                    extra.addArray ({ "--set", s });
                extra.add (mode);
                if (is64)
                    extra.add ("--double");
                const auto result = runNetrun (single (m.type), extra);
                ASSERT_EQ (result.code, 0) << result.err;
                ASSERT_EQ (result.audio.getNumSamples(), int (x.size()));
                // Both circuits embed the float core.
                const bool stereo = juce::String (mode) == "--stereo";
                for (int ch = 0; ch < result.audio.getNumChannels(); ++ch)
                {
                    const auto& expected = ! stereo ? fm : (ch == 0 ? fl : fr);
                    const float* y = result.audio.getReadPointer (ch);
                    const std::vector<double> got (y, y + x.size());
                    EXPECT_LT (fxsignals::relativeError (got, expected), 1e-5) << "channel " << ch;
                }
            }
    }
}

// Each model's synced rate at a tempo and note: 999.99994 / (60000 / BPM x
// beats) Hz within the model's own limits; a negative or too large note
// index plays four beats.
TEST (LfoDelayModels, SyncedRatesKeepEachModelsLimits)
{
    struct Case
    {
        double tempo, index, ce1, panner, vibrato, flanger;
    };
    const Case cases[] = {
        { 120, 10, 3.2, 2.0, 2.0, 2.0 },    // one beat, 500 ms
        { 120, 0, 12.0, 12.0, 12.0, 10.0 }, // 1/32 beat: 64 Hz
        { 240, 7, 8.0, 8.0, 8.0, 8.0 },     // half a beat at 240 BPM: 125 ms
        { 60, -1, 3.2, 0.25, 0.25, 0.25 },  // four beats at 60 BPM
        { 60, 40, 3.2, 0.25, 0.25, 0.25 },
        { 10, 16, 3.2, 0.1, 0.1, 0.1 },     // 24 s
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.tempo << " BPM, index " << c.index);
        const auto synced = [&] (auto& core, const char* rateName)
        {
            core.setParameter ("fTempo", float (c.tempo));
            core.setParameter ("iSyncIndex", float (c.index));
            core.setParameter ("iSync", 1.0f);
            // A free rate received while synced is kept for later only.
            core.setParameter (rateName, 0.7f);
            return core.syncedRate();
        };
        ZEPH_VibratoCE1<float> ce1;
        EXPECT_NEAR (synced (ce1, "fLFORate"), c.ce1, 1e-6 * c.ce1);
        EXPECT_EQ (ce1.getSettings().rate.target, ce1.syncedRate());
        ZEPH_Panner<float> panner;
        EXPECT_NEAR (synced (panner, "fRate"), c.panner, 1e-6 * c.panner);
        EXPECT_EQ (panner.getSettings().rate.value, panner.syncedRate());
        ZEPH_NimboVibrato<float> vibrato;
        EXPECT_NEAR (synced (vibrato, "fRate"), c.vibrato, 1e-6 * c.vibrato);
        EXPECT_EQ (vibrato.getSettings().rate.value, vibrato.syncedRate());
        ZEPH_NimboFlanger<float> flanger;
        EXPECT_NEAR (synced (flanger, "fLFORate"), c.flanger, 1e-6 * c.flanger);
        EXPECT_EQ (flanger.getSettings().rate.value, flanger.syncedRate());

        // Sync off: the free rate last received, also while synced.
        ce1.setParameter ("iSync", 0.0f);
        EXPECT_EQ (ce1.getSettings().rate.target, 0.7f);
        panner.setParameter ("iSync", 0.0f);
        EXPECT_EQ (panner.getSettings().rate.value, 0.7f);
        vibrato.setParameter ("iSync", 0.0f);
        EXPECT_EQ (vibrato.getSettings().rate.value, 0.7f);
        flanger.setParameter ("iSync", 0.0f);
        EXPECT_EQ (flanger.getSettings().rate.value, 0.7f);
    }
}
} // namespace
} // namespace lfodelaymodels_tests
