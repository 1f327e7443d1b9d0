// The bucket-brigade delay's constants, knob curves and measured tables.
// The tables are known by a dozen measured samples each; the rest of every
// table is generated at load time by a monotone cubic through them, which
// keeps each sample as written, adds no wiggle between samples (so the
// saturator and the compander curves stay monotone) and keeps the LFO
// wave's extremes where they were measured.

#include "models/effects/delay/bbddelaydefaults.h"

#include "models/effects/core/fxmonotonecubic.h"

#include <charconv>
#include <cstring>
#include <type_traits>

namespace qv::fx::bbddefaults
{
namespace
{
// The continuous values are held as doubles and the switches and note index as ints, so each var
// carries the type its literal gives it. Keep 0 and 0.0 distinct when editing.
struct Constants
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var delay { 335.0 };
    juce::var feedback { 0.4 };
    juce::var mix { 0.45 };
    juce::var inGain { 0.707 };
    juce::var lfoSpeed { 3.31 };
    juce::var lfoDepth { 0.0 };
    juce::var sync { 0 };
    juce::var hiss { 0 };
    juce::var tails { 0 };
    juce::var syncIndex { 10 };
    juce::var minimumDelayMs { 32.0 };
    juce::var maximumDelayMs { 1520.0 };
};

// The object is a function-local static, so it is complete on the first call even if that call
// comes from another source file's static initialiser. The accessors below hand out references
// into it, not temporaries.
const Constants& constants()
{
    static const Constants c;
    return c;
}

// Each list runs strictly downwards in x from 1 to 0 and gives both ends, so a knob at either stop
// lands on a written point. Keep that order and both ends when adding points.
template <typename T>
Curves<T> makeCurves()
{
    using C = FxBreakpointCurve<T>;
    Curves<T> c;
    c.mix = C { { T (1), T (1) }, { T (0.9), T (0.962) }, { T (0.8), T (0.942) }, { T (0.65), T (0.754) },
                { T (0.575), T (0.645) }, { T (0.5), T (0.526) }, { T (0.425), T (0.376) }, { T (0.35), T (0.248) },
                { T (0.275), T (0.145) }, { T (0.2), T (0.0195) }, { T (0.1), T (0.00072) }, { T (0), T (0.00027) } };
    // The largest point is 0.895, so no written loop gain reaches 1. Most of the rise sits at the
    // top of the knob: 0.0806 at half way, 0.3686 at 0.8.
    c.feedback = C { { T (1), T (0.895) }, { T (0.9), T (0.8113) }, { T (0.85), T (0.642) }, { T (0.8), T (0.3686) },
                     { T (0.725), T (0.22) }, { T (0.65), T (0.1274) }, { T (0.575), T (0.0985) }, { T (0.5), T (0.0806) },
                     { T (0.425), T (0.00631) }, { T (0.35), T (0.0047) }, { T (0.2), T (0.00121) }, { T (0.1), T (0.0003) },
                     { T (0), T (0.00001) } };
    // In decibels these gains are -0.5 up to 0.75, -0.7 at 0.85 and -1.5 from 0.9, so the peak
    // filter cuts more as the loop gain grows.
    c.feedbackTone = C { { T (1), T (0.8413951) }, { T (0.9), T (0.8413951) }, { T (0.85), T (0.9225714) },
                         { T (0.75), T (0.9440609) }, { T (0), T (0.9440609) } };
    c.inputResistance = C { { T (1), T (1130000) }, { T (0.9), T (706000) }, { T (0.8), T (458000) }, { T (0.7), T (268000) },
                            { T (0.6), T (172000) }, { T (0.5), T (104700) }, { T (0.4), T (63670) }, { T (0.3), T (38700) },
                            { T (0.2), T (13060) }, { T (0.1), T (550) }, { T (0), T (25) } };
    // The points are fourth roots, so small edits count fourfold: 0.985 stands for a share of
    // about 0.941, and 0.85 for about 0.522.
    c.highpass = C { { T (1), T (0.85) }, { T (0.9), T (0.9) }, { T (0.8), T (0.95) }, { T (0.65), T (0.97) },
                     { T (0.5), T (0.98) }, { T (0.35), T (0.98) }, { T (0.275), T (0.98) }, { T (0.2), T (0.985) },
                     { T (0.15), T (0.985) }, { T (0.1), T (0.985) }, { T (0), T (0.985) } };
    c.outputLevel = C { { T (1), T (0.75) }, { T (0.9), T (0.75) }, { T (0.8), T (0.707) }, { T (0.65), T (0.707) },
                        { T (0.5), T (0.707) }, { T (0.35), T (0.791) }, { T (0.275), T (0.791) }, { T (0.2), T (0.791) },
                        { T (0.15), T (0.85) }, { T (0.1), T (0.89) }, { T (0), T (1) } };
    // This curve is not monotone: it dips to 0.794 at 0.65 and peaks at 1.41 at 0.35. It is one
    // factor of a product with expanderScale, so a change here shifts the wet level at every clock
    // setting.
    c.wetLevel = C { { T (1), T (1.122) }, { T (0.9), T (1.189) }, { T (0.8), T (1) }, { T (0.65), T (0.794) },
                     { T (0.5), T (1.124) }, { T (0.35), T (1.41) }, { T (0.275), T (1.31) }, { T (0.2), T (1.26) },
                     { T (0.15), T (1) }, { T (0.1), T (1.05) }, { T (0), T (1.1) } };
    // The point at 0 is 5, not 0, so this curve alone does not bring the depth to nothing at the
    // bottom of the knob.
    c.depth = C { { T (1), T (66700) }, { T (0.95), T (65500) }, { T (0.9), T (63200) }, { T (0.85), T (59200) },
                  { T (0.8), T (54500) }, { T (0.725), T (36900) }, { T (0.65), T (21863) }, { T (0.5), T (18200) },
                  { T (0.35), T (14300) }, { T (0.275), T (8500) }, { T (0.2), T (6500) }, { T (0.15), T (520) },
                  { T (0.1), T (12) }, { T (0), T (5) } };
    // The result is the x of the six curves that follow, so moving a point here also moves where
    // the filters, blend, levels and tone change. The ends map to themselves, while a position of
    // 0.009 already gives 0.05.
    c.clock = C { { T (1), T (1) }, { T (0.985), T (0.9) }, { T (0.908), T (0.8) }, { T (0.747), T (0.65) },
                  { T (0.58), T (0.5) }, { T (0.399), T (0.35) }, { T (0.287), T (0.275) }, { T (0.167), T (0.2) },
                  { T (0.097), T (0.15) }, { T (0.028), T (0.1) }, { T (0.009), T (0.05) }, { T (0), T (0) } };
    c.filterFrequency = C { { T (1), T (3780) }, { T (0.9), T (3780) }, { T (0.5), T (3730) }, { T (0.35), T (3850) },
                            { T (0.275), T (3880) }, { T (0.2), T (3880) }, { T (0.1), T (3280) }, { T (0), T (3280) } };
    c.filterQ = C { { T (1), T (0.825) }, { T (0.9), T (0.825) }, { T (0.5), T (0.825) }, { T (0.35), T (0.92) },
                    { T (0.2), T (0.93) }, { T (0.1), T (0.93) }, { T (0), T (0.93) } };
    c.directBlend = C { { T (1), T (0.05) }, { T (0.9), T (0.045) }, { T (0.75), T (0.025) }, { T (0.5), T (0.027) },
                        { T (0.35), T (0.1) }, { T (0.2), T (0.09) }, { T (0.1), T (0.085) }, { T (0), T (0.085) } };
    c.expanderScale = C { { T (1), T (0.933) }, { T (0.9), T (0.966) }, { T (0.5), T (1) }, { T (0.35), T (0.871) },
                          { T (0.2), T (0.891) }, { T (0.1), T (0.841) }, { T (0), T (0.841) } };
    c.presence = C { { T (1), T (0.8709636) }, { T (0.9), T (0.8709636) }, { T (0.5), T (0.8709636) }, { T (0.275), T (1) },
                     { T (0.2), T (1) }, { T (0.1), T (1) }, { T (0), T (1) } };
    // The cutoff is flat on both sides, and the whole move between 4200 and 15000 Hz happens for
    // clock values from 0.35 to 0.5.
    c.tone = C { { T (1), T (15000) }, { T (0.5), T (15000) }, { T (0.35), T (4200) }, { T (0.2), T (4200) }, { T (0), T (4200) } };
    return c;
}

// The written value, read the same whatever the process's locale.
double valueOf (const char* text)
{
    // from_chars leaves v untouched when it finds no number, so such text reads as 0. The samples
    // must start directly with a digit or a minus sign, as leading spaces and plus signs are not
    // accepted.
    double v = 0.0;
    std::from_chars (text, text + std::strlen (text), v);
    return v;
}

// The samples must start at index 0 and end at N - 1, in rising order, so that the loop evaluates
// the curve only between known points. For N = 1024 the last index is therefore 1023.
template <std::size_t N>
std::array<double, N> through (const std::vector<TableSample>& samples)
{
    std::vector<double> xs, ys;
    for (const auto& s : samples)
    {
        xs.push_back (double (s.index));
        ys.push_back (valueOf (s.value));
    }
    const FxMonotoneCubic curve (xs, ys);
    std::array<double, N> out {};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = curve (double (i));
    return out;
}

struct GeneratedTables
{
    Tables<double> d;
    Tables<float> f;
};

// The float tables are rounded from the finished double ones instead of being interpolated again
// in float, so the two precisions differ by no more than that rounding.
template <std::size_t N>
void narrow (const std::array<double, N>& from, std::array<float, N>& to)
{
    for (std::size_t i = 0; i < N; ++i)
        to[i] = static_cast<float> (from[i]);
}

// The double tables have to be filled before the narrow calls, which would otherwise copy the
// zeros they start with.
GeneratedTables generate()
{
    GeneratedTables g;
    g.d.outputSaturator = through<1024> (outputSaturatorSamples());
    g.d.compressorGain = through<256> (compressorGainSamples());
    g.d.expanderGain = through<256> (expanderGainSamples());
    g.d.lfoWave = through<256> (lfoWaveSamples());
    narrow (g.d.outputSaturator, g.f.outputSaturator);
    narrow (g.d.compressorGain, g.f.compressorGain);
    narrow (g.d.expanderGain, g.f.expanderGain);
    narrow (g.d.lfoWave, g.f.lfoWave);
    return g;
}

const GeneratedTables& generatedTables()
{
    static const GeneratedTables g = generate();
    return g;
}
} // namespace

const juce::var& nominalSampleRate() { return constants().nominalSampleRate; }
const juce::var& delay() { return constants().delay; }
const juce::var& feedback() { return constants().feedback; }
const juce::var& mix() { return constants().mix; }
const juce::var& inGain() { return constants().inGain; }
const juce::var& lfoSpeed() { return constants().lfoSpeed; }
const juce::var& lfoDepth() { return constants().lfoDepth; }
const juce::var& sync() { return constants().sync; }
const juce::var& hiss() { return constants().hiss; }
const juce::var& tails() { return constants().tails; }
const juce::var& syncIndex() { return constants().syncIndex; }
const juce::var& minimumDelayMs() { return constants().minimumDelayMs; }
const juce::var& maximumDelayMs() { return constants().maximumDelayMs; }

// Each sample type gets its own static set, built on its first use. The definition lives in this
// source file, so only the types instantiated explicitly below can be linked against.
template <typename T>
const Curves<T>& curves()
{
    static const Curves<T> c = makeCurves<T>();
    return c;
}

template const Curves<float>& curves<float>();
template const Curves<double>& curves<double>();

template <typename T>
const Tables<T>& tables()
{
    // The two branches return references to different types, so the choice must be made at compile
    // time; with a plain if, the branch not taken would fail to compile.
    if constexpr (std::is_same_v<T, double>)
        return generatedTables().d;
    else
        return generatedTables().f;
}

template const Tables<float>& tables<float>();
template const Tables<double>& tables<double>();

// With 1024 samples across the span, one step is about 0.00999 and zero input falls midway between
// samples 511 and 512. Their mean is about -0.00065, so silence maps to a slight offset. The ends
// differ too, -0.96972 against 0.99857, which makes the saturation asymmetric.
const std::vector<TableSample>& outputSaturatorSamples()
{
    static const std::vector<TableSample> s {
        { 0, "-0.96972" }, { 128, "-0.94373" }, { 256, "-0.8684" }, { 384, "-0.62497" },
        { 448, "-0.48754" }, { 511, "-0.0056819" }, { 512, "0.0043822" }, { 576, "0.55741" },
        { 640, "0.73074" }, { 768, "0.92599" }, { 896, "0.97984" }, { 1023, "0.99857" },
    };
    return s;
}

// The knots double in spacing because the gain changes fastest near zero. Over much of the range
// four times the level roughly halves the gain, 3.2567 at index 4 against 1.6183 at 16, and the
// first entry limits it to 16.
const std::vector<TableSample>& compressorGainSamples()
{
    static const std::vector<TableSample> s {
        { 0, "16" }, { 1, "6.3451" }, { 2, "4.5596" }, { 4, "3.2567" }, { 8, "2.2999" }, { 16, "1.6183" },
        { 32, "1.1441" }, { 64, "0.83088" }, { 128, "0.64017" }, { 192, "0.57213" }, { 255, "0.48143" },
    };
    return s;
}

// At low levels the gain grows about in step with the index, 0.24248 at 16 and 0.49 at 32, then
// flattens towards 2.0969. The first entry is small but not zero.
const std::vector<TableSample>& expanderGainSamples()
{
    static const std::vector<TableSample> s {
        { 0, "0.00001" }, { 1, "0.015241" }, { 2, "0.024305" }, { 4, "0.047191" }, { 8, "0.10648" }, { 16, "0.24248" },
        { 32, "0.49" }, { 64, "0.83939" }, { 128, "1.3769" }, { 192, "1.8083" }, { 255, "2.0969" },
    };
    return s;
}

// The equal ends let the cycle wrap from sample 255 to 0 without a jump, so change them together.
// The wave runs between -0.048523 at sample 125 and 0.9325 at sample 3.
const std::vector<TableSample>& lfoWaveSamples()
{
    // Both ends hold the value the wave is centred on once its start is
    // removed, 0.9272766 (measured as 0.92728).
    static const std::vector<TableSample> s {
        { 0, "0.9272766" }, { 3, "0.9325" }, { 16, "0.89828" }, { 32, "0.80582" }, { 64, "0.47668" },
        { 96, "0.050964" }, { 125, "-0.048523" }, { 160, "0.070496" }, { 192, "0.36209" }, { 224, "0.79025" },
        { 255, "0.9272766" },
    };
    return s;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const Constants& constantsAtStartUp = constants();
[[maybe_unused]] const Curves<float>& floatCurvesAtStartUp = curves<float>();
[[maybe_unused]] const Curves<double>& doubleCurvesAtStartUp = curves<double>();
// Without this reference the first tables() call would do the interpolation and its vector
// allocations. The sample lists are function-local statics, so they are ready whenever this
// initialiser runs.
[[maybe_unused]] const GeneratedTables& tablesAtStartUp = generatedTables();
} // namespace
} // namespace qv::fx::bbddefaults
