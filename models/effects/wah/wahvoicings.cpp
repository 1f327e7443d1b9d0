// The wah voicing curves, and the waveshaper curves of the wah engine. The
// shaper curves are known only by a few measured samples (the flat ends,
// a handful of points on the rise and the two samples around zero, which
// fix the slope there); the 1024 samples are a monotone cubic through them,
// generated once at load time, so every measured sample comes out as
// measured and the rise never turns back.

#include "models/effects/wah/wahvoicings.h"

#include "models/effects/core/fxmonotonecubic.h"

#include <algorithm>
#include <vector>

WahVoicingCurves::WahVoicingCurves()
{
    auto& vox = voicings[0];
    vox.gain = { { 0.0, 0.414 }, { 0.1, 0.427 }, { 0.2, 0.45 }, { 0.3, 0.458 }, { 0.4, 0.458 }, { 0.5, 0.482 },
                 { 0.6, 0.703 }, { 0.7, 0.79 },  { 0.8, 0.956 }, { 0.9, 1.738 }, { 1.0, 1.78 } };
    vox.frequency = { { 0.0, 438.0 },           { 0.1, 438.0 },          { 0.2, 438.0 },
                      { 0.3, 475.015001248 },   { 0.4, 505.045065433 },  { 0.5, 530.0 },
                      { 0.6, 685.464891999 },   { 0.7, 1002.65055142 },  { 0.8, 1379.15676097 },
                      { 0.9, 1832.78446223 },   { 1.0, 2225.0 } };
    vox.damping = { { 0.0, 0.086956523 }, { 0.1, 0.086956523 }, { 0.2, 0.084745765 }, { 0.3, 0.091920391 },
                    { 0.4, 0.11316139 },  { 0.5, 0.13249035 },  { 0.6, 0.16058186 },  { 0.7, 0.2266521 },
                    { 0.8, 0.29781127 },  { 0.9, 0.37326777 },  { 1.0, 0.45454544 } };
    vox.lowWeight = { { 0.0, 0.26 },  { 0.1, 0.26 },  { 0.2, 0.26 },  { 0.3, 0.25 },  { 0.4, 0.233 }, { 0.5, 0.215 },
                      { 0.6, 0.194 }, { 0.7, 0.162 }, { 0.8, 0.138 }, { 0.9, 0.104 }, { 1.0, 0.065 } };
    vox.highWeight = { { 0.0, 0.009 },  { 0.1, 0.0094 }, { 0.2, 0.0098 }, { 0.3, 0.0115 },
                       { 0.4, 0.0145 }, { 0.5, 0.017 },  { 0.6, 0.0208 }, { 0.7, 0.0268 },
                       { 0.8, 0.0268 }, { 0.9, 0.0248 }, { 1.0, 0.02 } };

    auto& crybaby = voicings[1];
    crybaby.gain = { { 0.0, 0.374 }, { 0.1, 0.41 },  { 0.2, 0.458 }, { 0.3, 0.525 }, { 0.4, 0.59 }, { 0.5, 0.713 },
                     { 0.6, 0.79 },  { 0.7, 0.885 }, { 0.8, 1.65 },  { 0.9, 1.68 },  { 1.0, 1.8 } };
    crybaby.frequency = { { 0.0, 456.0 },          { 0.1, 523.181800158 },  { 0.2, 601.363642701 },
                          { 0.3, 695.519176626 },  { 0.4, 837.595609368 },  { 0.5, 1060.0 },
                          { 0.6, 1109.29576315 },  { 0.7, 1292.52746188 },  { 0.8, 1866.66661425 },
                          { 0.9, 2022.68275698 },  { 1.0, 2150.0 } };
    crybaby.damping = { { 0.0, 0.11764706 }, { 0.1, 0.13365735 }, { 0.2, 0.15471168 }, { 0.3, 0.17952617 },
                        { 0.4, 0.19797695 }, { 0.5, 0.22727272 }, { 0.6, 0.25141644 }, { 0.7, 0.29260451 },
                        { 0.8, 0.35714287 }, { 0.9, 0.35714287 }, { 1.0, 0.37735847 } };
    crybaby.lowWeight = { { 0.0, 0.27 },  { 0.1, 0.241 }, { 0.2, 0.2125 }, { 0.3, 0.187 }, { 0.4, 0.173 },
                          { 0.5, 0.155 }, { 0.6, 0.134 }, { 0.7, 0.125 },  { 0.8, 0.114 }, { 0.9, 0.11 },
                          { 1.0, 0.11 } };
    crybaby.highWeight = { { 0.0, 0.007 },  { 0.1, 0.017 },  { 0.2, 0.01645 }, { 0.3, 0.0214 },
                           { 0.4, 0.0268 }, { 0.5, 0.0323 }, { 0.6, 0.0377 },  { 0.7, 0.04 },
                           { 0.8, 0.043 },  { 0.9, 0.044 },  { 1.0, 0.044 } };

    auto& morley = voicings[2];
    morley.gain = { { 0.0, 0.4731 }, { 0.1, 0.5641 }, { 0.2, 0.6192 }, { 0.3, 0.5423 },
                    { 0.4, 0.5991 }, { 0.5, 0.6698 }, { 0.6, 0.678 },  { 0.7, 0.5833 },
                    { 0.8, 0.5821 }, { 0.9, 0.5161 }, { 1.0, 0.4594 } };
    morley.frequency = { { 0.0, 219.0 },  { 0.1, 195.0 },  { 0.2, 577.0 },  { 0.3, 838.0 },
                         { 0.4, 1075.0 }, { 0.5, 1231.0 }, { 0.6, 1476.0 }, { 0.7, 1772.0 },
                         { 0.8, 2071.0 }, { 0.9, 2360.0 }, { 1.0, 2639.0 } };
    morley.damping = { { 0.0, 2.0931449502878077 },  { 0.1, 1.8050541516245489 },  { 0.2, 0.4921865386981666 },
                       { 0.3, 0.3551294002752253 },  { 0.4, 0.28428271916420883 }, { 0.5, 0.24045686804929367 },
                       { 0.6, 0.21138297310151666 }, { 0.7, 0.18329705579104139 }, { 0.8, 0.17421602787456447 },
                       { 0.9, 0.15762615017831458 }, { 1.0, 0.146116052674837 } };
    morley.lowWeight = FxCurvePair ({ { 0.0, 0.0 },
                                      { 0.1, 0.11856868528308276 },
                                      { 0.2, 0.19445264386425573 },
                                      { 0.3, 0.27484221248618584 },
                                      { 0.4, 0.35404609425528505 },
                                      { 0.5, 0.4254244427957009 },
                                      { 0.6, 0.4775946643202573 },
                                      { 0.7, 0.3836882655760558 },
                                      { 0.8, 0.445581119293825 },
                                      { 0.9, 0.5295277484742476 },
                                      { 1.0, 0.5655726288003047 } },
                                    { { 0.0f, 0.0f },
                                      { 0.1f, 0.11856868f },
                                      { 0.2f, 0.19445264f },
                                      { 0.3f, 0.2748422f },
                                      { 0.4f, 0.35404608f },
                                      { 0.5f, 0.42542443f },
                                      { 0.6f, 0.47759464f },
                                      { 0.7f, 0.38368824f },
                                      { 0.8f, 0.44558114f },
                                      { 0.9f, 0.5295277f },
                                      { 1.0f, 0.5655726f } });
    // Never read: the Morley voicing has no highpass share.
    morley.highWeight = FxCurvePair ({ { 0.0, 0.0 }, { 1.0, 0.0 } });

    morleyOutputGainCurve = FxCurvePair ({ { 0.0, 1.9952623149688797 }, { 0.5, 2.8183829312644537 }, { 1.0, 8.912509381337456 } },
                                         { { 0.0f, 1.9952624f }, { 0.5f, 2.818383f }, { 1.0f, 8.912509f } });
}

const WahVoicingCurves& wahVoicingCurves()
{
    static const WahVoicingCurves curves;
    return curves;
}

namespace
{
// A measured sample of a shaper curve: its index on the grid and its value.
struct Measured
{
    int index;
    double value;
};

struct GeneratedCurve
{
    WahShaperCurve<double> d {};
    WahShaperCurve<float> f {};
};

GeneratedCurve throughSamples (const std::vector<Measured>& samples)
{
    std::vector<double> xs, ys;
    for (const auto& s : samples)
    {
        xs.push_back (double (s.index));
        ys.push_back (s.value);
    }
    const FxMonotoneCubic curve (xs, ys);
    GeneratedCurve g;
    for (std::size_t i = 0; i < wahShaperLength; ++i)
        g.d[i] = curve (double (i));
    // Between two equal samples the curve is flat: exactly that value, not
    // the cubic's rounding of it.
    for (std::size_t k = 0; k + 1 < samples.size(); ++k)
        if (samples[k].value == samples[k + 1].value)
            for (int i = samples[k].index; i <= samples[k + 1].index; ++i)
                g.d[static_cast<std::size_t> (i)] = samples[k].value;
    for (std::size_t i = 0; i < wahShaperLength; ++i)
        g.f[i] = static_cast<float> (g.d[i]);
    return g;
}

// Flat at -0.8 through sample 75 (input -0.78935); it keeps rising to the
// top end. The two samples around zero give the slope of about 1.058 there.
const GeneratedCurve& asymmetric()
{
    static const GeneratedCurve g = throughSamples ({ { 0, -0.8 },
                                                      { 75, -0.8 },
                                                      { 200, -0.6697081 },
                                                      { 400, -0.2213932 },
                                                      { 511, -0.0010517 },
                                                      { 512, 0.0008607 },
                                                      { 700, 0.3353756 },
                                                      { 800, 0.4820744 },
                                                      { 900, 0.5881457 },
                                                      { 1000, 0.6361187 },
                                                      { 1023, 0.6395502 } });
    return g;
}

// Flat through sample 72 (input -0.79477) and from sample 951 (+0.79477).
// The rise is measured on the negative half below -0.2 and on the positive
// half above 0.34; the mirror images of those samples complete each half,
// which keeps the curve as odd as the measurements are (within 0.0003).
const GeneratedCurve& symmetric()
{
    static const GeneratedCurve g = [] {
        const std::vector<Measured> measured = { { 200, -0.6265101 }, { 400, -0.2138656 }, { 700, 0.3691318 },
                                                 { 800, 0.5808046 },  { 900, 0.7546012 } };
        std::vector<Measured> all = { { 0, -0.8190460 }, { 72, -0.8190460 }, { 511, -0.0010871 },
                                      { 512, 0.0008679 }, { 951, 0.8189746 }, { 1023, 0.8189746 } };
        for (const auto& m : measured)
        {
            all.push_back (m);
            all.push_back ({ 1023 - m.index, -m.value });
        }
        std::sort (all.begin(), all.end(), [] (const Measured& a, const Measured& b) { return a.index < b.index; });
        return throughSamples (all);
    }();
    return g;
}
} // namespace

template <>
const WahShaperCurve<double>& wahAsymmetricShaperCurve<double>() noexcept
{
    return asymmetric().d;
}

template <>
const WahShaperCurve<float>& wahAsymmetricShaperCurve<float>() noexcept
{
    return asymmetric().f;
}

template <>
const WahShaperCurve<double>& wahSymmetricShaperCurve<double>() noexcept
{
    return symmetric().d;
}

template <>
const WahShaperCurve<float>& wahSymmetricShaperCurve<float>() noexcept
{
    return symmetric().f;
}

namespace
{
// Built with the program's other statics, so the first engine only reads them.
[[maybe_unused]] const bool builtAtStartUp = (wahVoicingCurves(), asymmetric(), symmetric(), true);
} // namespace
