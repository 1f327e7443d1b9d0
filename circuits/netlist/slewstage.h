#pragma once

#include "circuits/framework/forceinline.h"
#include "circuits/framework/genfilter.h"

#include <cmath>

// The slew-rate limiter of one signal path of a netlist model (an op-amp or
// tube output that cannot follow fast edges). The level follows the input by
// at most `step` per sample, with an arctangent knee instead of a hard
// corner, then a 10 Hz DC blocker and a 20 kHz smoothing low-pass.
//
// T is the kernel's sample type; the two smoothing filters run in double in
// both instances, and scale / invScale are single precision in both.
template <typename T>
class slewstage
{
public:
    double sampleRate = -2.0;
    double slewRate = -1.0; // volts per second; 1e12 means no effective limit
    T step = T(0);          // slewRate / sampleRate
    T negStep = T(0);
    float invScale = 1.0f;
    float scale = 1.0f;     // step * 2/pi
    genfilter<double> highpass;
    genfilter<double> lowpass;
    T level[2] = { T(0), T(0) };
    bool active = false;    // a positive slew rate was given (read by the kernel selection)

    slewstage() { setup(-1.0, -1.0, true); }

    // Configures the stage for a sample rate and a slew rate (0 or below: no
    // limit). Does nothing when both equal the stored ones (the given slew
    // rate is compared, not the substituted one), or when keepIfSet is true
    // and a sample rate is already stored: a rate set from a tube or op-amp
    // model is not overridden by a later default.
    void setup(double rate, double slew, bool keepIfSet)
    {
        if (rate == sampleRate && slew == slewRate)
            return;
        if (keepIfSet && sampleRate > 0.0)
            return;

        slewRate = slew > 0.0 ? slew : 1e12;
        active = slew > 0.0;
        sampleRate = rate > 0.0 ? rate : 44100.0;
        level[0] = level[1] = T(0);
        step = static_cast<T>(slewRate / sampleRate);
        negStep = -step;
        scale = static_cast<float>(static_cast<double>(step) * 0.6366197723675814);
        invScale = 1.0f / scale;

        highpass.setHighPass(sampleRate, 10.0, 0.5);
        lowpass.setLowPass(sampleRate, 20000.0, 0.7);
        clearFilterState(highpass);
        clearFilterState(lowpass);
    }

    // The running state: both levels and the histories of both filters.
    void clearState() noexcept
    {
        level[0] = level[1] = T(0);
        clearFilterState(highpass);
        clearFilterState(lowpass);
    }

    // One sample of channel 0 or 1.
    QV_ALWAYS_INLINE T process(T x, int channel) noexcept
    {
        T& l = level[channel];
        const T d = (x - l) * static_cast<T>(invScale);
        l = static_cast<T>(std::atan(d)) * static_cast<T>(scale) + l;

        // The DC blocker's first-order section, run in place on its targets.
        const double u = static_cast<double>(l);
        double v = (highpass.gain * u + highpass.zero * highpass.x1[channel]) + highpass.pole * highpass.y1[channel];
        v += 0.1;
        v -= 0.1;
        highpass.x1[channel] = u;
        highpass.y1[channel] = v;

        return static_cast<T>(lowpass.processSample(v, channel));
    }

private:
    static void clearFilterState(genfilter<double>& f) noexcept
    {
        for (int c = 0; c < 2; ++c)
            f.x1[c] = f.x2[c] = f.y1[c] = f.y2[c] = 0.0;
    }
};
