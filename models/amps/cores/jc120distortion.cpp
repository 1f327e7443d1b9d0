#include "models/amps/cores/jc120distortion.h"

#include <algorithm>
#include <cmath>

namespace kvtPX
{
// Strictly increasing, 0 at the middle entry, odd within 0.00086.
const float JCTableShaper::kTable[JCTableShaper::kTableSize] = {
    -0.6641878f, -0.6618813f, -0.6595803f, -0.6573115f, -0.65499306f, -0.65269226f, -0.650385f, -0.648047f,
    -0.6457031f, -0.64334935f, -0.6410124f, -0.63860154f, -0.63624686f, -0.63378656f, -0.63138604f, -0.6289599f,
    -0.6264766f, -0.6240016f, -0.6215357f, -0.6190185f, -0.6164407f, -0.61395895f, -0.6113229f, -0.60872304f,
    -0.6061717f, -0.603488f, -0.6008114f, -0.5981761f, -0.5953569f, -0.59261507f, -0.5898541f, -0.58693856f,
    -0.58412427f, -0.5811908f, -0.57823634f, -0.5752894f, -0.5721988f, -0.5691421f, -0.5660237f, -0.56283635f,
    -0.55956227f, -0.5562922f, -0.55293864f, -0.5494972f, -0.54604805f, -0.54248655f, -0.5388841f, -0.5352104f,
    -0.5314179f, -0.5275862f, -0.5236983f, -0.51964843f, -0.5155076f, -0.5113733f, -0.50696844f, -0.5025906f,
    -0.49810812f, -0.49341983f, -0.48870927f, -0.4838427f, -0.4787593f, -0.47366074f, -0.46841308f, -0.4629024f,
    -0.45734715f, -0.45168075f, -0.44568056f, -0.4396308f, -0.4334172f, -0.42695758f, -0.42038673f, -0.41345114f,
    -0.4064415f, -0.39929077f, -0.39177075f, -0.3841059f, -0.37631902f, -0.36803266f, -0.35966468f, -0.3510208f,
    -0.34196118f, -0.3327391f, -0.3233165f, -0.3133721f, -0.30323228f, -0.29273352f, -0.28186494f, -0.27042392f,
    -0.25914896f, -0.24702023f, -0.23441316f, -0.22152829f, -0.20774578f, -0.19297455f, -0.17844996f, -0.16264884f,
    -0.1461384f, -0.12823778f, -0.1054974f, -0.07736805f, -0.04129076f, 0.0f, 0.041368753f, 0.07682548f,
    0.105797514f, 0.12763079f, 0.14630796f, 0.163088f, 0.17875177f, 0.19367822f, 0.20794246f, 0.2216012f,
    0.23491167f, 0.24740173f, 0.25945756f, 0.27127847f, 0.2824448f, 0.29337275f, 0.30397493f, 0.3141249f,
    0.32388282f, 0.33328506f, 0.34270552f, 0.35157192f, 0.3601869f, 0.36868373f, 0.37678865f, 0.38465863f,
    0.39233705f, 0.3997537f, 0.40693662f, 0.41400388f, 0.42072752f, 0.42741537f, 0.43386483f, 0.44000384f,
    0.4461282f, 0.45201817f, 0.45773032f, 0.4633178f, 0.4687183f, 0.4739931f, 0.4791696f, 0.48413265f,
    0.48899582f, 0.4937844f, 0.49838278f, 0.5029382f, 0.5073262f, 0.5115598f, 0.5158433f, 0.5199028f,
    0.5239187f, 0.5278643f, 0.53172475f, 0.5354596f, 0.53912824f, 0.5427612f, 0.5462617f, 0.54973626f,
    0.55315393f, 0.55649394f, 0.5597827f, 0.56303304f, 0.56617296f, 0.5692828f, 0.5724277f, 0.57543015f,
    0.5784059f, 0.5813926f, 0.5842362f, 0.58717597f, 0.58994913f, 0.5927558f, 0.5955349f, 0.5982202f,
    0.600942f, 0.60364574f, 0.6062379f, 0.60889935f, 0.6115111f, 0.61403865f, 0.61660856f, 0.61916435f,
    0.62165093f, 0.62414235f, 0.62665296f, 0.6290498f, 0.6315133f, 0.6339443f, 0.63631636f, 0.63874227f,
    0.6411192f, 0.64345956f, 0.64583534f, 0.64817584f, 0.6504833f, 0.65283644f, 0.65512526f, 0.6574065f,
    0.6597177f, 0.66198134f, 0.66424704f,};

namespace
{
void design (AudioFilter<double>& filter, int32_t type, double frequency, double q, double gainDb)
{
    auto& p = *filter.parameters;
    p.filterType = type;
    p.frequency = frequency;
    p.q = q;
    p.gainDb = gainDb;
}
} // namespace

JCTableShaper::JCTableShaper() = default;

double JCTableShaper::lookUp (double v) const noexcept
{
    // The lower limit is the table's own end: both half-waves are shaped,
    // the curve being odd.
    v = std::min (v, 1.0);
    v = std::max (v, -1.0);
    const double p = (v + 1.0) * 0.5 * static_cast<double> (tableSize - 1);
    int32_t i = 0;
    double f = 0.0;
    if (p >= 0.0) // NaN reads entry 0
    {
        i = static_cast<int32_t> (p);
        f = p - static_cast<double> (i);
    }
    const int32_t j = i + 1 < tableSize ? i + 1 : 0;
    return ((1.0 - f) * static_cast<double> (kTable[i]) + f * static_cast<double> (kTable[j])) * inverseNormaliser;
}

double JCTableShaper::process (double v)
{
    // A non-finite sample would stay in the filters' memories for good.
    if (! std::isfinite (v))
        v = 0.0;
    v = std::clamp (v, -1.0, 1.0);
    for (int k = 0; k < kFilters; ++k)
        if (preFilterOn[k])
            v = preFilters[k].processSample (v);
    if (enabled)
        for (int32_t pass = 0; pass < passes; ++pass)
            v = lookUp (v);
    for (int k = 0; k < kFilters; ++k)
        if (postFilterOn[k])
            v = postFilters[k].processSample (v);
    return v * outputGain;
}

void JCTableShaper::prepare (double sampleRate)
{
    for (int k = 0; k < kFilters; ++k)
    {
        preFilters[k].prepare (sampleRate);
        postFilters[k].prepare (sampleRate);
    }
    recalculate();
}

void JCTableShaper::reset()
{
    for (int k = 0; k < kFilters; ++k)
    {
        postFilters[k].clearState();
        preFilters[k].clearState();
    }
    recalculate();
}

void JCTableShaper::recalculate()
{
    outputGain = std::pow (10.0, 0.05 * outputGainDb);
    inverseNormaliser = 1.0 / normaliser;
    for (int k = 0; k < kFilters; ++k)
    {
        if (preFilterOn[k])
            preFilters[k].redesign();
        if (postFilterOn[k])
            postFilters[k].redesign();
    }
}

template <typename T>
JC120HDistortionAmp<T>::JC120HDistortionAmp()
{
    for (int k = 0; k < JCTableShaper::kFilters; ++k)
    {
        preFilterParameters[k] = shaper.preFilters[k].parameters;
        postFilterParameters[k] = shaper.postFilters[k].parameters;
    }
    shaper.preFilterOn[0] = true;
    design (shaper.preFilters[0], 5, 500.0, 0.2, 0.0);
    shaper.postFilterOn[0] = shaper.postFilterOn[1] = shaper.postFilterOn[2] = true;
    design (shaper.postFilters[0], 2, 7.0, 0.707, 0.0);
    design (shaper.postFilters[1], 14, 10.0, 0.707, -20.5);
    design (shaper.postFilters[2], 29, 5000.0, 0.81, 4.0);
    shaper.enabled = true;
    shaper.passes = 2;
    shaper.outputGainDb = 24.0;
    shaper.recalculate();
}

template <typename T>
T JC120HDistortionAmp<T>::processSample (T x)
{
    const double y = shaper.process (static_cast<double> (x * inputDrive));
    return static_cast<T> (y * static_cast<double> (outputTrim));
}

template <typename T>
void JC120HDistortionAmp<T>::setDrive (T d)
{
    // Beyond the knob's travel the drive law has no meaning, and at 1e30 its
    // powers are no numbers.
    d = d > T (0) ? std::min (d, T (1)) : T (0);
    inputDrive = static_cast<T> (std::pow (10.0, static_cast<double> (T (2.4) * d - T (1.5))));
    outputTrim = static_cast<T> (std::pow (10.0, static_cast<double> (T (0.1) - T (1.1) * d)));
}

template class JC120HDistortionAmp<float>;
template class JC120HDistortionAmp<double>;
} // namespace kvtPX
