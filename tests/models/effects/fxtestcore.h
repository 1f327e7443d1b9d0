#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxregistration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

namespace fxtest
{
// A small core that exercises the frame the way a model does: a settings
// record led by the sample rate, two channel engines (one per channel),
// parameters of every kind, a buffer sized for the rate in prepare and a
// tempo-synced time.
//
// "fLevel" (1) output gain; "iMode" (0) 0 plain, 1 inverted, 2 one-pole
// low-pass at "fCutoffHz" (1000), 3 delayed by "fDelayMs" (10, at most
// 100 ms); "iSync" (0), "iSyncIndex" (10), "fTempo" (120) sync the delay to
// the tempo within 1 .. 100 ms. queryValue answers "delaySamples".
template <typename T>
class FxTestCore final : public DigitalFXCore<T>
{
public:
    static constexpr T kMaxDelayMs = T (100);

    struct Settings
    {
        FxTrackedValue<T> sampleRate;
        FxTrackedValue<T> level;
        FxTrackedValue<uint8_t> mode;
        FxTrackedValue<T> cutoffHz;
        FxTrackedValue<T> delayMs;
    };

    struct Channel
    {
        T gain = T (1);
        uint8_t mode = 0;
        T a = T (1);
        T state = T (0);
        std::vector<T> line;
        size_t write = 0;
        size_t delay = 0;

        void reserveFor (T fs)
        {
            const auto n = static_cast<size_t> (fxSaturatingCast<uint32_t> (fs * kMaxDelayMs / T (1000))) + 2;
            line.assign (n, T (0));
            write = 0;
        }

        void clear()
        {
            std::fill (line.begin(), line.end(), T (0));
            state = T (0);
            write = 0;
        }

        T process (T x) noexcept
        {
            switch (mode)
            {
                case 1: return -gain * x;
                case 2: state += a * (x - state); return gain * state;
                case 3:
                {
                    const size_t n = line.size();
                    line[write] = x;
                    const size_t read = (write + n - delay) % n;
                    write = (write + 1) % n;
                    return gain * line[read];
                }
                default: return gain * x;
            }
        }
    };

    FxTestCore()
    {
        settings.sampleRate.set (T (44100));
        this->parameters.clear();
        this->addParameter ("fLevel", 1.0);
        this->addParameter ("iMode", 0);
        this->addParameter ("fCutoffHz", 1000.0);
        this->addParameter ("fDelayMs", 10.0);
        this->addParameter ("iSync", 0);
        this->addParameter ("iSyncIndex", 10);
        this->addParameter ("fTempo", 120.0);
        settings.level.set (T (1));
        settings.mode.set (0);
        settings.cutoffHz.set (T (1000));
        settings.delayMs.set (T (10));
        sync.freeValue = T (10);
        sync.syncIndex = 10;
        for (auto& c : channels)
            c.reserveFor (T (44100));
        settings.sampleRate.changed = true;
        applySettings();
        applySettings();
        applications = 0;
    }

    void prepare (T fs) override
    {
        settings.sampleRate.set (fs);
        for (auto& c : channels)
            c.reserveFor (fs);
        reset();
        this->restartControl (fs);
    }

    void reset() override
    {
        for (auto& c : channels)
            c.clear();
    }

    void processMono (T& x) override
    {
        tick();
        x = channels[0].process (x);
    }

    void processStereo (T& l, T& r) override
    {
        tick();
        l = channels[0].process (l);
        r = channels[1].process (r);
    }

    void setParameter (const juce::String& name, T value) override
    {
        if (name == "fLevel")
            settings.level.set (value);
        else if (name == "iMode")
            settings.mode.set (this->toByte (value));
        else if (name == "fCutoffHz")
            settings.cutoffHz.set (value);
        else if (name == "fDelayMs")
        {
            sync.freeValue = value;
            if (! sync.syncOn)
                settings.delayMs.set (value);
        }
        else if (name == "iSync")
            settings.delayMs.set (sync.setSync (value) ? synced() : sync.freeValue);
        else if (name == "iSyncIndex")
        {
            sync.setSyncIndex (value);
            if (sync.syncOn)
                settings.delayMs.set (synced());
        }
        else if (name == "fTempo")
        {
            sync.setTempo (value);
            if (sync.syncOn)
                settings.delayMs.set (synced());
        }
    }

    bool queryValue (const juce::String& name, float& value) override
    {
        if (name != "delaySamples")
            return false;
        value = static_cast<float> (channels[0].delay);
        return true;
    }
    bool queryIsInteger (const juce::String& name) const override { return name == "delaySamples"; }

    T synced() const noexcept { return sync.syncedTimeMs (T (1), kMaxDelayMs); }

    Settings settings;
    FxTempoSync<T> sync;
    std::array<Channel, 2> channels;
    int applications = 0; // settings applications since construction

private:
    void tick() noexcept
    {
        if (this->controlTick()
            && fxRecordChanged (settings.sampleRate, settings.level, settings.mode, settings.cutoffHz, settings.delayMs))
            applySettings();
    }

    void applySettings() noexcept
    {
        ++applications;
        settings.sampleRate.apply();
        settings.level.apply();
        settings.mode.apply();
        settings.cutoffHz.apply();
        settings.delayMs.apply();
        const T fs = settings.sampleRate.applied;
        // Designs stay below half the rate, whatever was asked for.
        const T fc = std::clamp (settings.cutoffHz.applied, T (0), T (0.45) * fs);
        for (auto& c : channels)
        {
            c.gain = settings.level.applied;
            c.mode = settings.mode.applied;
            c.a = T (1) - std::exp (T (-2) * T (M_PI) * fc / fs);
            const T samples = std::clamp (settings.delayMs.applied, T (0), kMaxDelayMs) * fs / T (1000);
            c.delay = std::min (static_cast<size_t> (fxSaturatingCast<uint32_t> (samples)), c.line.size() - 1);
        }
    }
};

template <typename T>
using fxtestcore_circuit = FxCoreCircuit<FxTestCore<T>, T>;
template <typename T>
using fxtestcorefloat_circuit = FxCoreCircuit<FxTestCore<float>, T>;

// The test cores' type names: the double core in the inline style, the
// float-only core (double adapter embedding the float core) in the describe
// style. Registered once per process, after the program's own types, so the
// tests over every registered model also run where no model exists yet.
inline const char* const kTestCoreType = "qvtest fxcore";
inline const char* const kFloatTestCoreType = "qvtest fxcore floatonly";

inline void describeFloatTestCore (juce::String& keywords, juce::String& category, juce::String& description,
                                   juce::String& date)
{
    keywords = "Test Core";
    category = "ZEPHFXModels";
    description = "Float-only test core circuit";
    date = "261227";
}

inline void registerTestCores()
{
    static std::once_flag once;
    std::call_once (once, [] {
        qv::fx::registerModel<fxtestcore_circuit> (kTestCoreType, "Test Core", "ZEPHFXModels", "Test core circuit",
                                                   "261227");
        qv::fx::registerModel<fxtestcorefloat_circuit> (kFloatTestCoreType, &describeFloatTestCore);
    });
}
} // namespace fxtest
