#pragma once

#include "models/amps/frame/audiofilter.h"
#include "models/amps/frame/meterdetector.h"
#include "models/amps/frame/smoothedparameter.h"
#include "models/effects/core/fxmodulateddelay.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

namespace kvtPX
{
template <typename T>
struct GK400RBPwrAmpParameters
{
    SmoothedParameter<T> masterDb { T (0) };
    SmoothedParameter<T> boostLevel { T (1) };
    SmoothedParameter<bool> extendLF { false };
    SmoothedParameter<int32_t> extraClipStages { 0 };
    SmoothedParameter<T> boostTune { T (0) };
    std::atomic<double> meterLevel { 0.0 };
    bool changed = false;
};

// The drive stage: an asymmetric cubic soft clipper (the positive half
// clipped twice and scaled by 0.51, the negative once and by 0.8), a
// coupling high-pass, and the master level limited to full scale.
template <typename T>
class GK400RBPwrAmp
{
public:
    // Past these the output is the limit anyway; the clamp keeps the gain finite.
    static T usableMasterDb (T dB) noexcept { return fxClampTo (dB, T (-120), T (40)); }

    // One clipper stage on u held to [-1, 1]: unit slope at 0, flat at +-1.
    static double stage (double u) noexcept
    {
        u = u > 1.0 ? 1.0 : (u < -1.0 ? -1.0 : u);
        return (1.5 - 0.5 * u * u) * u;
    }

    // The clipper for v with `extra` further stages (0, 1 or 2).
    static double clip (double v, int extra) noexcept
    {
        const int n = extra < 0 ? 0 : (extra > 2 ? 2 : extra);
        if (v > 0.0)
        {
            double c = stage (stage (v));
            for (int i = 0; i < n; ++i)
                c = stage (c);
            return c * 0.51;
        }
        double c = stage (v);
        for (int i = 0; i < n; ++i)
            c = stage (c);
        return c * 0.8;
    }

    // The drive factor: 0.14 at boost 1, 1.0 at boost 10, boost held to 1 .. 10.
    static double driveFor (T boost) noexcept
    {
        const double d = fxClampTo (static_cast<double> (boost), 1.0, 10.0);
        return (d - 1.0) * 0.09555555555555555 + 0.14;
    }

    GK400RBPwrAmp()
    {
        highPassSettings = highPassFilter.getParameters();
        highPassSettings->filterType = AudioFilter<T>::firstOrderHighpass;
        highPassSettings->frequency = T (43);
        highPassSettings->q = T (0.707);
    }

    virtual ~GK400RBPwrAmp() = default;

    virtual bool prepare (T fs)
    {
        sampleRate = fs;
        auto& p = *parameters;
        const double rate = static_cast<double> (fs);
        p.masterDb.prepare (rate);
        p.boostLevel.prepare (rate);
        p.boostTune.prepare (rate);
        meter.prepare (fs);
        highPassFilter.prepare (fs);
        reset();
        return true;
    }

    virtual void reset()
    {
        meter.clearState();
        highPassFilter.clearState();
    }

    virtual T processSample (T x)
    {
        auto& p = *parameters;
        const T v = static_cast<T> (static_cast<double> (x) * driveGain);
        const T c = static_cast<T> (clip (static_cast<double> (v), p.extraClipStages.current));
        T y = highPassFilter.processSample (c) * outputGain;
        y = fxClampTo (y, T (-1), T (1)); // NaN cannot arrive: the clipper's output is bounded
        p.meterLevel.store (meter.processSample (y), std::memory_order_relaxed);
        return y;
    }

    void update (bool force)
    {
        auto& p = *parameters;
        if (! force && ! p.changed)
            return;
        const bool master = p.masterDb.tick();
        const bool tune = p.boostTune.tick();
        const bool extend = p.extendLF.tick();
        const bool boost = p.boostLevel.tick();
        p.extraClipStages.tick();
        if (master)
            outputGain = std::pow (T (10), usableMasterDb (p.masterDb.current) * T (0.05));
        if (tune)
            boostTrim = std::pow (10.0, ((fxClampTo (static_cast<double> (p.boostTune.current), -1.0, 1.0) + 1.0) * 12.0 - 12.0) * 0.05);
        // The drive moves only here, so its product is formed once a tick.
        driveGain = boostTrim * driveFor (p.boostLevel.current);
        if (extend)
        {
            highPassSettings->frequency = p.extendLF.current ? T (20) : T (43);
            highPassFilter.redesign();
        }
        p.changed = master || tune || extend || boost;
    }

    std::shared_ptr<GK400RBPwrAmpParameters<T>> parameters = std::make_shared<GK400RBPwrAmpParameters<T>>();
    std::shared_ptr<AudioFilterParameters<T>> highPassSettings;
    AudioFilter<T> highPassFilter;
    MeterDetector<T> meter;
    T outputGain = T (1);
    double boostTrim = 1.0;
    // boostTrim times the drive factor of the current boost.
    double driveGain = driveFor (T (1));
    T sampleRate = T (44100);
};
} // namespace kvtPX
