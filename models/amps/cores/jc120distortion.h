#pragma once

#include "models/amps/frame/audiofilter.h"

#include <cstdint>
#include <memory>

// The JC120H's distortion: a drive into a table waveshaper with a band-pass
// before it and a high-pass, a shelf and a low-pass after it, then a trim.
// The shaper works in double in both the float and the double amplifier.
namespace kvtPX
{
template <typename T>
struct JC120HDistortionAmpParameters
{
    T distortion = T (0);
};

class JCTableShaper
{
public:
    static constexpr int kFilters = 4;
    static constexpr int kTableSize = 203;
    // The transfer curve over -1 .. 1: entry i stands for (i - 101) / 101.
    static const float kTable[kTableSize];

    JCTableShaper();

    double process (double v);
    void prepare (double sampleRate);
    void reset();
    void recalculate();

    // One lookup of the curve at v (held to -1 .. 1; NaN reads entry 0),
    // divided by the normaliser.
    double lookUp (double v) const noexcept;

    bool enabled = false;
    int32_t passes = 1;
    int32_t tableSize = kTableSize;
    double normaliser = 0.6642;
    // 1 / normaliser, worked out by recalculate() rather than at every lookup.
    double inverseNormaliser = 1.0 / 0.6642;
    double outputGainDb = 0.0;
    double outputGain = 1.0;
    bool preFilterOn[kFilters] {};
    bool postFilterOn[kFilters] {};
    AudioFilter<double> preFilters[kFilters];
    AudioFilter<double> postFilters[kFilters];
};

template <typename T>
class JC120HDistortionAmp
{
public:
    JC120HDistortionAmp();

    T processSample (T x);

    // The drive law at knob d (held to 0 .. 1): drive 10^(2.4 d - 1.5),
    // trim 10^(0.1 - 1.1 d).
    void setDrive (T d);

    T sampleRate = T (0);
    T inputDrive = T (1);
    T outputTrim = T (1);
    std::shared_ptr<JC120HDistortionAmpParameters<T>> parameters = std::make_shared<JC120HDistortionAmpParameters<T>>();
    JCTableShaper shaper;
    std::shared_ptr<AudioFilterParameters<double>> preFilterParameters[JCTableShaper::kFilters];
    std::shared_ptr<AudioFilterParameters<double>> postFilterParameters[JCTableShaper::kFilters];
};

extern template class JC120HDistortionAmp<float>;
extern template class JC120HDistortionAmp<double>;
} // namespace kvtPX
