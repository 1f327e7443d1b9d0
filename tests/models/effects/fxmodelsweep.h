#pragma once

// What every registered model circuit must do, whatever it models: play at
// every rate a module can give it, survive hostile parameter values, and
// never allocate on the audio thread. The effect models' sweep and the
// amplifier models' sweep run these checks over their families' lists.

#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "models/effects/core/fxrunseed.h"
#include "tests/support/alloccount.h"
#include "tests/support/lockingmodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace fxsweep
{
struct ModelCase
{
    juce::String type;
    bool is64;
};

inline void PrintTo (const ModelCase& c, std::ostream* os)
{
    *os << c.type << (c.is64 ? " (double)" : " (float)");
}

inline std::string caseName (const ::testing::TestParamInfo<ModelCase>& info)
{
    std::string name;
    for (auto c : info.param.type.toStdString())
        name += std::isalnum (static_cast<unsigned char> (c)) ? c : '_';
    return name + (info.param.is64 ? "_double" : "_float");
}

// The host rates, and half and double each (a module running its circuits
// at half or twice the host rate).
inline std::vector<double> allRates()
{
    std::set<double> rates;
    for (double host : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (double factor : { 0.5, 1.0, 2.0 })
            rates.insert (host * factor);
    return { rates.begin(), rates.end() };
}

// One model circuit outside any module, driven the way a module drives it.
struct ModelRig
{
    explicit ModelRig (const ModelCase& c, jcModuleServices* module = nullptr)
        : circuit (c.is64 ? createDoubleCircuit (c.type, 1, juce::ValueTree ("circuit"), nullptr, module)
                          : createFloatCircuit (c.type, 1, juce::ValueTree ("circuit"), nullptr, module))
    {
        if (circuit == nullptr)
            return;
        circuit->getInputPin (0)->value = in;
        mono = circuit->getKernel (true);
        stereo = circuit->getKernel (false);
    }

    // The module's prepare: rate, reset, replay when asked.
    void prepare (double rate)
    {
        circuit->sampleRate = rate;
        circuit->reset();
        if (circuit->needsParameterReplay())
            circuit->replayParameters();
        mono = circuit->getKernel (true);
        stereo = circuit->getKernel (false);
    }

    void set (const juce::String& name, const juce::var& v) { circuit->storeAndApplyParameter (name, v, false, true); }

    // n samples of a sine (the right channel a quarter period behind) from
    // sample `from` on; outputs appended to out (left only for mono).
    void play (double rate, size_t n, bool isMono, std::vector<float>& out, double hz = 440.0, double amplitude = 0.5)
    {
        const float* y = circuit->getOutputValuePtr (0);
        for (size_t i = 0; i < n; ++i, ++clock)
        {
            const double phase = 2.0 * M_PI * hz * double (clock) / rate;
            in[0] = float (amplitude * std::sin (phase));
            in[1] = float (amplitude * std::cos (phase));
            (isMono ? mono : stereo)();
            out.push_back (y[0]);
            if (! isMono)
                out.push_back (y[1]);
        }
    }

    std::vector<juce::String> declaredParameters() const
    {
        std::vector<juce::String> names;
        auto tree = circuit->getProperties();
        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.push_back (tree.getPropertyName (i).toString());
        return names;
    }

    std::unique_ptr<II_circuit> circuit;
    float in[2] {};
    qv::SampleEntry mono, stereo;
    size_t clock = 0;
};

inline double peak (const std::vector<float>& y, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t i = from; i < to; ++i)
        p = std::max (p, double (std::abs (y[i])));
    return p;
}

inline double rms (const std::vector<float>& y, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += double (y[i]) * double (y[i]);
    return std::sqrt (s / double (std::max<size_t> (1, to - from)));
}

inline size_t nonFinite (const std::vector<float>& y)
{
    return size_t (std::count_if (y.begin(), y.end(), [] (float v) { return ! std::isfinite (v); }));
}

// Every rate: finite output, signal at the defaults, and no growth: the last
// quarter of a steady sine is not far above the second.
inline void checkPlaysAtEveryRate (const ModelCase& model, bool expectSignal)
{
    ModelRig rig (model);
    ASSERT_NE (rig.circuit, nullptr);
    EXPECT_EQ (rig.circuit->bIs64bit, model.is64);
    const bool passes = expectSignal;

    for (double rate : allRates())
    {
        for (bool isMono : { true, false })
        {
            SCOPED_TRACE (juce::String (rate) + (isMono ? " Hz mono" : " Hz stereo"));
            rig.prepare (rate);
            std::vector<float> y;
            const auto n = size_t (rate * (isMono ? 0.8 : 0.4));
            y.reserve (2 * n);
            rig.play (rate, n, isMono, y);
            ASSERT_EQ (nonFinite (y), 0u);
            const size_t q = y.size() / 4;
            const double second = peak (y, q, 2 * q), last = peak (y, 3 * q, y.size());
            EXPECT_LT (peak (y, 0, y.size()), 100.0);
            EXPECT_LE (last, 4.0 * second + 1e-6);
            if (passes)
            {
                EXPECT_GT (rms (y, 2 * q, y.size()), 1e-3) << "silent";
            }
        }
    }
}

// Hostile values for every declared parameter. Non-finite ones are ignored:
// the model plays on exactly as a twin that never saw them, also after the
// replay of a new prepare, and the other stored values stay. Finite extremes
// (huge, zero, negative) are used, and the output stays finite.
inline void checkSurvivesHostileParameterValues (const ModelCase& model)
{
    const auto seeds = fxInstanceSeedPosition();
    ModelRig rig (model);
    // The twin draws the seeds the rig drew: a model's own noise plays the
    // same in both.
    fxRewindInstanceSeeds (seeds);
    ModelRig twin (model);
    ASSERT_NE (rig.circuit, nullptr);
    const double rate = 48000.0;
    rig.prepare (rate);
    twin.prepare (rate);
    const auto names = rig.declaredParameters();
    ASSERT_FALSE (names.empty());
    auto presetOf = [] (ModelRig& r) { return r.circuit->getProperties().createCopy(); };
    const auto preset = presetOf (rig);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto playBoth = [&] (size_t n) {
        std::vector<float> a, b;
        rig.play (rate, n, false, a);
        twin.play (rate, n, false, b);
        double worst = 0.0, top = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            worst = std::max (worst, double (std::abs (a[i] - b[i])));
            top = std::max (top, double (std::abs (b[i])));
        }
        EXPECT_EQ (nonFinite (a), 0u);
        // A model with noise of its own may differ by its noise only.
        EXPECT_LE (worst, 1e-4 * (1.0 + top));
    };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        for (double bad : { nan, inf, -inf })
        {
            rig.set (name, bad);
            playBoth (512);
        }
        // What a preset stored for the other parameters is untouched.
        for (const auto& other : names)
        {
            if (other != name)
            {
                EXPECT_TRUE (rig.circuit->getProperties().getProperty (other) == preset.getProperty (other)) << other;
            }
        }
        // Both get the finite write back, so a model that reacts to any
        // write (not only to a change) keeps step with its twin.
        rig.set (name, preset.getProperty (name));
        twin.set (name, preset.getProperty (name));
        playBoth (64);
    }

    // A preset load that stored nothing but non-finite values: the replay
    // of the next prepare hands the core nothing it would take.
    for (const auto& name : names)
        rig.circuit->addParameter (name, nan, true);
    rig.prepare (rate * 2);
    twin.prepare (rate * 2);
    playBoth (2048);
    for (const auto& name : names)
        rig.circuit->addParameter (name, preset.getProperty (name), true);

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto stored = preset.getProperty (name);
        for (double extreme : { 1e30, -1e30, 0.0, -1.0, -1000.0, 1e9 })
        {
            SCOPED_TRACE (extreme);
            rig.set (name, extreme);
            std::vector<float> y;
            rig.play (rate * 2, 1024, false, y);
            rig.play (rate * 2, 1024, true, y);
            ASSERT_EQ (nonFinite (y), 0u);
        }
        rig.set (name, stored);
        // The integer forms, as presets from other versions may store them.
        for (auto v : { juce::var (std::numeric_limits<int>::min()), juce::var (std::numeric_limits<juce::int64>::max()) })
        {
            rig.set (name, v);
            std::vector<float> y;
            rig.play (rate * 2, 512, false, y);
            ASSERT_EQ (nonFinite (y), 0u);
        }
        rig.set (name, stored);
    }

    // Back at the preset, a new prepare plays finite signal again.
    rig.prepare (rate);
    std::vector<float> y;
    rig.play (rate, 8192, false, y);
    EXPECT_EQ (nonFinite (y), 0u);
}

// The audio thread never allocates: not while playing, not after a rate
// change (prepare reserves what the first control tick rebuilds), a
// parameter replay or a change of any integer (mode, kind, switch)
// parameter. Preparing and storing happen outside the counted spans, as
// they happen on other threads.
// The caller skips where the build does not count allocations.
inline void checkAudioThreadNeverAllocates (const ModelCase& model)
{
    ModelRig rig (model);
    ASSERT_NE (rig.circuit, nullptr);
    std::vector<float> y;
    y.reserve (1 << 20);
    auto counted = [&] (double rate, const char* what) {
        SCOPED_TRACE (what);
        y.clear();
        long allocations = 0;
        {
            qvtest::AllocationCount count;
            rig.play (rate, 4096, true, y);
            rig.play (rate, 4096, false, y);
            allocations = qvtest::AllocationCount::allocations();
        }
        EXPECT_EQ (allocations, 0);
    };

    rig.prepare (48000.0);
    counted (48000.0, "first prepare");
    for (double rate : { 96000.0, 22050.0, 192000.0, 44100.0 })
    {
        rig.prepare (rate);
        counted (rate, "rate change");
    }
    rig.circuit->replayParameters();
    counted (44100.0, "replay");

    const auto preset = rig.circuit->getProperties().createCopy();
    for (const auto& name : rig.declaredParameters())
    {
        if (! name.startsWith ("i") && ! name.startsWith ("s"))
            continue;
        SCOPED_TRACE (name);
        for (int mode : { 0, 1, 2, 3, 5, 8, -1 })
        {
            rig.set (name, mode);
            counted (44100.0, "mode change");
        }
        rig.set (name, preset.getProperty (name));
        counted (44100.0, "mode back");
    }
    // Every continuous parameter moved at once, as a preset load does.
    for (const auto& name : rig.declaredParameters())
        if (name.startsWith ("f"))
            rig.set (name, static_cast<double> (preset.getProperty (name)) * 0.5 + 0.1);
    counted (44100.0, "preset load");
}

// Every declared parameter written the way the host and a panel write it
// (stored, then applied) and read back the way a panel polls it, read-out
// texts included: while the module's audio lock is held, nothing allocates,
// frees or takes another lock, since the audio thread only tries that lock
// and every such moment is a block it skips.
inline void checkNothingHeavyUnderTheAudioLock (const ModelCase& model)
{
    qvtest::LockingModule module;
    ModelRig rig (model, &module);
    ASSERT_NE (rig.circuit, nullptr);
    rig.prepare (48000.0);
    const auto preset = rig.circuit->getProperties().createCopy();
    // The texts panels poll: bit and speed captions, room and key names.
    static const char* const texts[] = { "iSpeedList_0", "iSpeedList_1", "iReverbList", "sKey",
                                         "sScale",       "sPitch1",      "sPitch2" };

    qvtest::HeldLockWatch watch (&module.lock);
    for (const auto& name : rig.declaredParameters())
    {
        SCOPED_TRACE (name);
        watch.restart();
        const juce::var stored = preset.getProperty (name);
        std::vector<juce::var> values;
        if (name.startsWith ("f") && (stored.isDouble() || stored.isInt()))
            values = { static_cast<double> (stored) * 0.5 + 0.1, stored };
        else
            values = { 0, 1, 2, 3, -1, stored };
        for (const auto& v : values)
        {
            rig.set (name, v);
            rig.circuit->getStoredValue (name);
        }
        EXPECT_EQ (watch.allocations(), 0) << "allocator calls while the audio lock is held";
        EXPECT_EQ (watch.otherLocks(), 0) << "other locks taken while the audio lock is held";
    }
    watch.restart();
    for (const char* text : texts)
        rig.circuit->getStoredValue (text);
    EXPECT_EQ (watch.allocations(), 0) << "allocator calls while reading texts under the audio lock";
    EXPECT_EQ (watch.otherLocks(), 0) << "other locks taken while reading texts under the audio lock";
}

} // namespace fxsweep
