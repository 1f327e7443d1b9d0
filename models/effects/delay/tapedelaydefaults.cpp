// The tape delay's constants and curves. The tape's transfer curve is known
// by eight measured samples; the rest is generated at load time by a
// monotone cubic through them, which keeps each sample as written and adds
// no wiggle between samples, so the dips at both ends stay where they were
// measured (the curve's extremes are samples 42 and 992).

#include "models/effects/delay/tapedelaydefaults.h"

#include "models/effects/core/fxmonotonecubic.h"

#include <charconv>
#include <cstring>

namespace
{
// The written value, read the same whatever the process's locale.
double valueOf (const char* text)
{
    double v = 0.0;
    std::from_chars (text, text + std::strlen (text), v);
    return v;
}

using Curve = ZEPH_TapeDelayDefaults::Curve;

// Eleven points at x = 0, 0.1, ..., 1.
Curve tenths (std::initializer_list<float> ys)
{
    Curve c;
    int i = 0;
    for (const float y : ys)
        c.insert (static_cast<float> (i++) / 10.0f, y);
    return c;
}
} // namespace

const std::vector<TapeShaperSample>& tapeShaperSamples()
{
    static const std::vector<TapeShaperSample> samples {
        { 0, "-0.9638314" }, { 42, "-0.9808032" }, { 256, "-0.68285" },  { 511, "-0.0020089" },
        { 512, "0.000681" }, { 768, "0.6791365" }, { 992, "0.9989977" }, { 1023, "0.9906283" },
    };
    return samples;
}

ZEPH_TapeDelayDefaults::ZEPH_TapeDelayDefaults()
{
    recordLevel = tenths ({ 0.011220183f, 0.028183825f, 0.063095726f, 0.11220185f, 0.17782794f, 0.25118864f,
                            0.35481337f, 0.5011872f, 0.7943282f, 1.0f, 1.1220185f });
    feedback = tenths ({ 0.0000842f, 0.000257f, 0.0153f, 0.0305f, 0.0486f, 0.0613f, 0.094f, 0.202f, 0.34f, 0.36f, 0.36f });
    feedback.insert (0.65f, 0.135f);
    mix = tenths ({ 0.000117f, 0.0002511f, 0.0568f, 0.18f, 0.29f, 0.4f, 0.51f, 0.68f, 0.82f, 1.0f, 1.0f });
    tilt = tenths ({ 0.033f, 0.04f, 0.06f, 0.08f, 0.09f, 0.1f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f });
    comb = tenths ({ 0.022f, 0.02f, 0.018f, 0.017f, 0.016f, 0.015f, 0.017f, 0.02f, 0.025f, 0.03f, 0.035f });
    recordBell = tenths ({ 1.0f, 1.1220185f, 1.4125376f, 1.9952624f, 1.2589254f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f });
    bell490 = tenths ({ 1.2589254f, 1.2589254f, 1.2589254f, 1.2589254f, 1.3335215f, 1.4504408f, 1.4288939f, 1.3963684f,
                        1.3645831f, 1.3335215f, 1.3182567f });
    presenceFreq = tenths ({ 2600, 2615, 4740, 2660, 2680, 2700, 3000, 3400, 3900, 4500, 4700 });
    tapeLowpass = tenths ({ 7200, 8400, 10000, 11000, 8200, 6900, 7100, 7300, 7600, 8000, 8200 });
    softLowpass = tenths ({ 4800, 6100, 10000, 11000, 7500, 3900, 4800, 5800, 7200, 9100, 14000 });
    outputLowpass = tenths ({ 3500, 4200, 4500, 4500, 10000, 16000, 16000, 16000, 16000, 16000, 16000 });
    feedbackLowpass = tenths ({ 6800, 7500, 8000, 9000, 11000, 15000, 16000, 16000, 16000, 16000, 16000 });

    std::vector<double> xs, ys;
    for (const auto& s : tapeShaperSamples())
    {
        xs.push_back (double (s.index));
        ys.push_back (valueOf (s.value));
    }
    const FxMonotoneCubic through (xs, ys);
    for (std::size_t i = 0; i < shaperCurve.size(); ++i)
        shaperCurve[i] = static_cast<float> (through (double (i)));
    shaperTable = FxShaperTable<float>::build1024 (shaperCurve.data(), -shaperSpan, shaperSpan, 0.0f, true, 1.0f, 1.0f, 1);
}

const ZEPH_TapeDelayDefaults& tapeDelayDefaults()
{
    static const ZEPH_TapeDelayDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_TapeDelayDefaults& tapeDelayDefaultsAtStartUp = tapeDelayDefaults();
} // namespace
