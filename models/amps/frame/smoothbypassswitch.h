#pragma once

#include <functional>

namespace kvtPX
{
// Fades a processing callback in and out without clicks. Resting on the dry
// path it does not call the callback at all; engaged, it crossfades to the
// processed path and keeps calling it.
//
// The owner writes fadeTimeMs, sampleRate, step and processor when it
// prepares, then engages (fadingToDry false, settled false) or bypasses
// (fadingToDry true, settled false).
template <typename T>
class SmoothBypassSwitch
{
public:
    virtual ~SmoothBypassSwitch() = default;

    T processSample (T x)
    {
        if (settled || ! processor)
            return x * dryScale;
        const T w = processor (x);
        const T out = dryGain * dryScale * x + wetGain * wetScale * w;
        if (fadingToDry)
        {
            dryGain += step;
            wetGain -= step;
            if (dryGain >= T (1))
                settled = true;
        }
        else
        {
            dryGain -= step;
            wetGain += step;
        }
        dryGain = clampUnit (dryGain);
        wetGain = clampUnit (wetGain);
        return out;
    }

    void engage() noexcept
    {
        fadingToDry = false;
        settled = false;
    }

    void bypass() noexcept
    {
        fadingToDry = true;
        settled = false;
    }

    // The step of a crossfade of `ms` at `rate`; a fade that is no length
    // (or a rate that is none) switches in one sample.
    static T stepFor (T ms, T rate) noexcept
    {
        const T samples = ms * T (0.001) * rate;
        return samples >= T (1) ? T (1) / samples : T (1);
    }

    std::function<T (T)> processor;
    std::function<void (T&)> monoInPlace;
    std::function<void (T&, T&)> stereoInPlace;
    bool unusedFlag = false;
    bool fadingToDry = false;
    bool settled = true;
    T fadeTimeMs = T (30);
    T sampleRate = T (0);
    T step = T (0);
    T dryGain = T (1);
    T wetGain = T (0);
    T dryScale = T (1);
    T wetScale = T (1);

private:
    static T clampUnit (T g) noexcept
    {
        if (g > T (1))
            return T (1);
        return g >= T (0) ? g : T (0);
    }
};
} // namespace kvtPX
