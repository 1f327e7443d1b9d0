#pragma once

#include "models/effects/core/fxcore.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <vector>

// The base of the digital amplifier cores. A core runs one sample (or pair)
// at a time in place, keeps its settings in parameter records it shares with
// its blocks, and applies moved records on its control ticks (every fourth
// sample), so setParameter only writes targets and never designs a filter.
//
// The parameter entries, the integer conversions and the control countdown
// are those of the effect cores (FxParameter, fxSaturatingCast,
// DigitalFXCore::controlTick); the amp cores answer their meters in their
// own precision.
//
// Whoever drives a core from outside passes values through
// setParameterIfFinite: non-finite numbers never reach setParameter, so a
// core may take any finite value and clamps it where it uses it.
template <typename T>
class DigitalAmpCore
{
public:
    using sample_type = T;

    DigitalAmpCore() = default;
    DigitalAmpCore (const DigitalAmpCore&) = default;
    DigitalAmpCore& operator= (const DigitalAmpCore&) = default;
    virtual ~DigitalAmpCore() = default;

    // 1 .. 7: the model's own.
    virtual void prepare (T newSampleRate) = 0;
    virtual void reset() = 0;
    virtual void processMono (T& sample) = 0;
    virtual void processStereo (T& left, T& right) = 0;
    virtual void setParameter (const juce::String& name, T value) = 0;

    // A read-only value (a meter) by name; false leaves `value` as it was.
    virtual bool queryValue (const juce::String& name, T& value)
    {
        juce::ignoreUnused (name, value);
        return false;
    }

    // No amplifier core has texts to show.
    virtual bool queryText (const juce::String& name, juce::String& text)
    {
        juce::ignoreUnused (name, text);
        return false;
    }

    // True on every 4th call after construction or restartControl.
    virtual bool controlTick()
    {
        if (--controlCountdown <= 0)
        {
            controlCountdown = kControlInterval;
            return true;
        }
        return false;
    }

    // A copy of the declared parameters.
    virtual std::vector<FxParameter> getParameters() const { return parameters; }

    // Non-virtual helpers -------------------------------------------------------

    bool setParameterIfFinite (const juce::String& name, T value)
    {
        if (! std::isfinite (value))
            return false;
        setParameter (name, value);
        return true;
    }

    // The declared parameters without copying them.
    const std::vector<FxParameter>& parameterList() const noexcept { return parameters; }

    T getSampleRate() const noexcept { return sampleRate; }
    int32_t getControlCountdown() const noexcept { return controlCountdown; }

    static constexpr int32_t kControlInterval = 4;

    static int32_t toInteger (T value) noexcept { return fxSaturatingCast<int32_t> (value); }
    static bool isOn (T value) noexcept { return value != T (0); }

protected:
    void addParameter (const juce::String& name, const juce::var& defaultValue)
    {
        parameters.push_back ({ name, defaultValue, defaultValue });
    }

    // The rate a prepare takes: a rate that is no rate keeps the one applied.
    T usableRate (T newSampleRate) const noexcept
    {
        return std::isfinite (newSampleRate) && newSampleRate > T (0) ? newSampleRate : sampleRate;
    }

    void restartControl (T newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        controlCountdown = kControlInterval;
    }

    T sampleRate = T (44100);
    std::vector<FxParameter> parameters;
    int32_t controlCountdown = kControlInterval;
};

extern template class DigitalAmpCore<float>;
extern template class DigitalAmpCore<double>;
