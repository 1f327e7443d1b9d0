// The analogue networks that a few models' gain, presence, resonance and
// master controls move: s-domain polynomials in the knob positions, mapped
// by the bilinear transform at the rate each filter runs at (the base rate,
// the oversampled rate F x fs or the power-stage rate 2F x fs) and installed
// as the filter's next target.

#include "models/amps/ampsim/ampmodelrecord.h"
#include "models/amps/ampsim/ampsimprocess.h"

#include <algorithm>
#include <cmath>

namespace ampsim
{
namespace
{
// c and d hold N + 1 ascending powers of s. At a knob end the top power of
// both may vanish; the network is then of lower order, and transforming it
// at the full order would put a pole on z = -1 (cancelled only on paper),
// so the transform runs at the order the network has. False keeps the
// filter as it was.
template <typename Filter>
bool installAnalogDesign (Filter& filter, double* c, double* d, int N, double K, double numeratorScale,
                          bool singleNumerator = false) noexcept
{
    int n = N;
    while (n > 0 && c[n] == 0.0 && d[n] == 0.0)
        --n;
    if (! bilinearNormalised (c, d, n, K))
        return false;
    for (int i = n + 1; i <= N; ++i)
        c[i] = d[i] = 0.0;
    for (int i = 0; i <= N; ++i)
    {
        if (singleNumerator)
            c[i] = static_cast<float> (c[i]);
        c[i] *= numeratorScale;
    }
    filter.install (c, d);
    return true;
}

float single (double v) noexcept
{
    return static_cast<float> (v);
}
} // namespace

void CAmpSimAlgorithmProcess::updateGainVoicing()
{
    const int model = currentModel();
    const double g1 = knob (gain1);
    const double over = oversampledRate();
    const double scale = stageGains[1];

    if (model == 43)
    {
        const float v = single (taper (127, g1));
        const float wf = v * v;
        const double w = wf;
        double c[5] { 0.0, 0.0, 0.02300517241 * w - 0.04601034483 * v, 2.300517241e-5 * w - 2.300517241e-5 * v, 0.0 };
        double d[5] { 2224.871607 * w - 6674.61482, 54.09323663 * w - 2.053556493 * v - 153.7228537,
                      0.09341553242 * w - 0.04726569726 * v - 0.08387413004,
                      3.928275937e-5 * w - 3.573476574e-5 * v - 5.180670716e-6,
                      1.632677086e-9 * w - 1.632677086e-9 * v };
        installAnalogDesign (voicingIIR, c, d, 4, static_cast<double> (sampleRate), scale);
    }
    else if (model == 42)
    {
        const float L = single (taper (133, g1));
        const float level = L < -199.9f ? 0.0f : std::pow (10.0f, 0.05f * L);
        biquadD.design (single (taper (130, g1)), single (taper (131, g1)), single (taper (132, g1)), 5, level, 0.0,
                        false, 1, 1);
    }
    else if (model == 41)
    {
        const float T = std::clamp (single (0.9900000095367432 * taper (127, g1)), 0.0f, 0.99f);
        const double F = T;
        const double G = T * T;
        double c[7] { 0.0,
                      0.0002486961285 * F,
                      1.92987201e-6 * F - 1.691133674e-6 * G,
                      1.698900783e-9 * F - 1.623420682e-9 * G,
                      5.223857856e-13 * F - 5.13264688e-13 * G,
                      6.233636033e-17 * F - 6.202346359e-17 * G,
                      2.127697874e-21 * F - 2.127697874e-21 * G };
        double d[7] { 1.666508953 * F - 1.631152733 * G + 1.566518416,
                      0.02686129827 * F - 0.02679788609 * G + 0.01548828698,
                      0.000130448271 * F - 0.0001320741923 * G + 2.68041365e-5,
                      1.758873823e-7 * F - 1.769239415e-7 * G + 4.911306281e-9,
                      2.637121467e-11 * F - 2.650822168e-11 * G + 2.807960893e-13,
                      9.69184013e-16 * F - 9.738077433e-16 * G + 4.936627039e-18,
                      c[6] };
        installAnalogDesign (voicingIIR6, c, d, 6, over, scale);
    }
    else if (model == 44)
    {
        const float T = std::clamp (single (g1), 0.0f, 0.99f);
        const double F = T;
        const double G = T * T;
        double c[3] { 0.0, -868.0555556 * F, 0.02083333333 * G - 0.02083333333 * F };
        double d[3] { -1162515.928, 23.6815301 * G - 33.11932561 * F - 886.5248227,
                      0.0529822695 * G - 0.0529822695 * F };
        installAnalogDesign (gainIIR, c, d, 2, over, scale);
    }
    else if (model == 45)
    {
        const float E = single (g1);
        const double G = E * E;
        double c[3] { 0.0, -static_cast<double> (E), 0.0 };
        double d[3] { -2861.057382, 0.03507156673 * G - 0.1037533849 * E - 1.0, 3.6264e-5 * G - 3.6264e-5 * E };
        installAnalogDesign (gainIIR, c, d, 2, over, scale);
    }
}

void CAmpSimAlgorithmProcess::updateInterstageVoicing()
{
    const double t = taper (26, knob (master));
    double c[3] { 0.0, 0.0, 0.1 * t };
    double d[3] { 100.0, 10.0 * t + 11.0, t - t * t + 0.1 };
    installAnalogDesign (interstageIIR, c, d, 2, powerStageRate(), 1.0);
}

void CAmpSimAlgorithmProcess::updateResonanceA()
{
    const double P = taper (126, 1.0 - knob (presence));
    const double G = taper (129, knob (gain2));
    double c[5] { 0.0, 1.0, 0.00133 * P + 0.0068 * G, 9.044e-6 * P * G, 0.0 };
    double d[5] { 9.671179884, 214.1179884 * G + 0.01286266925 * P + 9.34803675,
                  (0.2830661896 * P + 0.1965666499) * G + 0.01236617021 * P + 0.005187,
                  (8.408995745e-5 * P + 3.52716e-5) * G, 0.0 };
    installAnalogDesign (feedbackIIR, c, d, 4, powerStageRate(), powerDrive);
}

void CAmpSimAlgorithmProcess::updateResonanceB()
{
    const double b = taper (129, knob (presence));
    const double D = 1.0 - b;
    const double r = knob (resonance);
    const double D2 = D * D;
    double c[5] { 0.0, 1.0, 0.001656 * r + 0.0032283 * D + 0.00041689,
                  5.6164464e-6 * r * D - 8.312796e-7 * D2 + 2.2011792e-7 * r + 1.44577452e-6 * D,
                  7.633689466e-10 * r * D - 4.389156288e-10 * r * D2 };
    double d[5] { 312.8911139, 1.010106383 * D + 56.68836045 * r + 9.066611389,
                  0.1653826979 * r * D - 0.0002601 * D2 + 0.04065231124 * r + 0.02686602957 * D + 0.005248946809,
                  6.054548762e-5 * r * D - 4.25856528e-5 * r * D2 - 6.8447916e-6 * D2 + 7.952880715e-6 * r
                      + 7.47558612e-6 * D + 7.1244756e-7,
                  3.947109471e-9 * r * D - 3.614049965e-9 * r * D2 + 3.761723117e-10 * r };
    installAnalogDesign (feedbackIIR, c, d, 4, powerStageRate(), -static_cast<double> (powerDrive));
}

void CAmpSimAlgorithmProcess::designModelIIR()
{
    struct Design
    {
        int order;
        double c[5];
        double d[5];
        double gain;
    };
    static constexpr Design designs[4] {
        { 3, { 0.0, 1.124744376, 0.0001247443763, 0.0, 0.0 },
          { 35632.3976, 37.6955537, 0.001066555078, 3.398977505e-9, 0.0 }, 7.07945784384138 },
        { 3, { 0.0, 0.0, 0.0022, 0.0, 0.0 }, { 2520.661157, 13.37959091, 0.005219442, 7.31324e-8, 0.0 },
          2.23872113856834 },
        { 4, { 0.0, 0.0, 0.00022, 0.0, 0.0 },
          { 2066.115702, 5.327772727, 0.0021128807, 1.188122518e-7, 1.615494716e-12 }, 8.912509381337456 },
        { 4, { 0.0, 0.0, 0.00022, 0.0, 0.0 },
          { 6673.11412, 7.933440426, 0.00218087591, 1.269112856e-7, 1.857192216e-12 }, 8.912509381337456 },
    };
    const int model = currentModel();
    if (model < 46 || model > 49)
        return;
    const Design& design = designs[model - 46];
    double c[5], d[5];
    std::copy (design.c, design.c + 5, c);
    std::copy (design.d, design.d + 5, d);
    // The order-3 networks go into the order-4 filter with a zero fifth
    // coefficient; installAnalogDesign transforms them at the order they have.
    installAnalogDesign (modelIIR, c, d, 4, oversampledRate(), design.gain, true);
}
} // namespace ampsim
