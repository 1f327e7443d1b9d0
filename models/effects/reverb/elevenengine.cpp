/*
 * Turns room values into delays, gains and filter coefficients, and runs the reverb on them sample
 * by sample. configure() hands each changed value to the settings of the stages that read it, then
 * runs those stages; a changed sample rate redoes them all. The stages share the two early lines:
 * the diffused input is stored there, and the early, feed and direct taps read it at whole-sample
 * positions. The lines must therefore be laid out before a tap position is computed. reserve()
 * belongs before configure(), and configure() before process().
 */
#include "models/effects/reverb/elevenengine.h"

#include "models/effects/core/fxmodulateddelay.h"

#include <algorithm>
#include <cmath>

// Row 0 has zero gains throughout, so it silences the early reflections, and it is also the row an
// index past the table falls back to. Shorter patterns are padded with zero-gain pairs, which are
// still read but add nothing.
const float reverb11EarlyPatterns[kReverb11PatternCount][6][2] = {
    { { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f } },
    { { 0.014f, 1.0f }, { 0.028f, 1.0f }, { 0.0f, 0.0f }, { 0.01f, 1.0f }, { 0.044f, 1.0f }, { 0.0f, 0.0f } },
    { { 0.0055f, 0.76736146f }, { 0.0258f, 0.19275248f }, { 0.047f, 0.19275248f }, { 0.0146f, 0.4168694f }, { 0.0365f, 0.66069347f }, { 0.0559f, 0.08709635f } },
    { { 0.016f, 0.63095737f }, { 0.044f, 1.0f }, { 0.08f, 0.8222427f }, { 0.022f, 0.8222427f }, { 0.038f, 1.0f }, { 0.076f, 0.8222427f } },
    { { 0.0216f, 0.76736146f }, { 0.0552f, 0.162181f }, { 0.089f, 0.07852356f }, { 0.0454f, 0.27542287f }, { 0.0672f, 0.7328245f }, { 0.1173f, 0.40271702f } },
    { { 0.022f, 1.0f }, { 0.044f, 0.7585776f }, { 0.164f, 0.4786301f }, { 0.012f, 1.0f }, { 0.066f, 0.7585776f }, { 0.136f, 0.4786301f } },
    { { 0.0262f, 1.0f }, { 0.0471f, 0.4168694f }, { 0.1575f, 0.06760828f }, { 0.0146f, 0.63826346f }, { 0.0753f, 0.25703955f }, { 0.1339f, 0.107151926f } },
    { { 0.0265f, 0.66069347f }, { 0.0806f, 0.2851018f }, { 0.1245f, 0.21627185f }, { 0.0553f, 0.4168694f }, { 0.1015f, 0.7585776f }, { 0.146f, 0.107151926f } },
    { { 0.0545f, 0.8128305f }, { 0.1212f, 0.27542287f }, { 0.1615f, 0.069984205f }, { 0.0508f, 1.0f }, { 0.1311f, 0.23173948f }, { 0.2037f, 0.07585776f } },
    { { 0.0055f, 0.8912509f }, { 0.054f, 0.09015712f }, { 0.1153f, 0.19275248f }, { 0.0223f, 0.9332543f }, { 0.0939f, 0.14125374f }, { 0.2f, 0.035075184f } },
    { { 0.0123f, 0.63095737f }, { 0.0934f, 0.0724436f }, { 0.2334f, 0.1f }, { 0.0645f, 0.35892195f }, { 0.1292f, 0.48977882f }, { 0.2869f, 0.023713738f } },
    { { 0.0296f, 0.8222427f }, { 0.1385f, 0.11481536f }, { 0.2935f, 0.043151908f }, { 0.0582f, 0.8709636f }, { 0.1865f, 0.16982435f }, { 0.3384f, 0.024547089f } },
    { { 0.11f, 0.8709636f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.152f, 0.7585776f }, { 0.0f, 0.0f }, { 0.0f, 0.0f } },
    { { 0.0141f, 0.028510178f }, { 0.0726f, 0.1566751f }, { 0.1311f, 0.66069347f }, { 0.0546f, 0.041686937f }, { 0.0927f, 0.0724436f }, { 0.1674f, 0.90157115f } },
    { { 0.0088f, 0.0724436f }, { 0.1072f, 0.63826346f }, { 0.2476f, 0.0841395f }, { 0.0362f, 0.2238721f }, { 0.1332f, 0.70794576f }, { 0.3052f, 0.029512094f } },
    { { 0.378f, 1.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.322f, 1.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f } },
    { { 0.119f, 1.0f }, { 0.2312f, 0.64565426f }, { 0.4828f, 0.35892195f }, { 0.1496f, 1.0f }, { 0.2652f, 0.35892195f }, { 0.4692f, 0.2660725f } },
    { { 0.015f, 0.5188f }, { 0.125f, 0.8222427f }, { 0.31f, 0.18197007f }, { 0.04f, 0.8222427f }, { 0.19f, 0.76736146f }, { 0.45f, 0.10115794f } },
    { { 0.0121f, 0.8709636f }, { 0.0258f, 0.19952624f }, { 0.048f, 0.11220185f }, { 0.0167f, 0.7585776f }, { 0.0365f, 0.19952624f }, { 0.052f, 0.11220185f } },
};

namespace
{
// Length of both early lines. The pre-delay limit in elevenreverb.cpp counts on the same 750 ms,
// so the two values must change together.
constexpr float kEarlySeconds = 0.75f;
constexpr float kHalfPi = 1.5707964f;

// One allpass of a diffusion chain. The seconds are the delay before the size factor, and also
// what reserve() sizes the line by; the gain is the one reached at full diffusion.
struct DiffuserConstant
{
    float seconds;
    bool scaled; // by the size factor
    float gain;
    bool late;   // brought in by diffusion above 0.5
};

// The first index is the side. Both sides have the same gains but mostly different delays, so
// equal inputs come out smeared differently: at 48000 Hz the first allpass is about 476 samples on
// the left and 411 on the right, before the size factor.
constexpr DiffuserConstant kDiffuserConstants[2][Reverb11Engine::kDiffusers] = {
    { { 0.009909297f, true, 0.7383254f, false },
      { 0.016258502f, true, 0.6211731f, false },
      { 0.001519274f, true, 0.75442445f, true },
      { 0.003560091f, false, 0.70710677f, true },
      { 0.00537415f, true, 0.70710677f, true } },
    { { 0.008571429f, true, 0.7383254f, false },
      { 0.013424036f, true, 0.6211731f, false },
      { 0.002176871f, true, 0.75442445f, true },
      { 0.003015873f, false, 0.70710677f, true },
      { 0.006643991f, true, 0.70710677f, true } },
};

// Position of each feed tap as a share of the stretch computed in configureFeed(). The first left
// tap is at 0, so it reads at the bare late offset. The largest share, 0.4080952, is repeated in
// longestTapMs() and must stay equal there.
constexpr float kFeedMultipliers[2][Reverb11Engine::kFeedTaps] = {
    { 0.0f, 0.0470522f, 0.1604762f, 0.3236281f },
    { 0.0172789f, 0.0885034f, 0.2654649f, 0.4080952f },
};

// Highest power first, as the loop in reverb11FeedGain() expects. Large terms cancel: at shape 1
// the first row sums to about 0.015 although two of its terms exceed 1000, so even a slightly
// rounded coefficient can shift the gain noticeably.
constexpr float kFeedPolynomials[Reverb11Engine::kFeedTaps][10] = {
    { 216.7289f, -893.7163f, 1453.8612f, -1143.8389f, 397.47116f, -6.4234724f, -27.77796f, 3.5974865f, -0.071306154f, 0.18462375f },
    { -161.193f, 462.7494f, -322.6225f, -270.42227f, 520.93256f, -291.2505f, 65.48515f, -3.8673549f, 0.22237076f, -0.0007280551f },
    { 92.04864f, -245.53084f, 113.93833f, 262.69882f, -387.8961f, 214.45773f, -56.727432f, 7.3978763f, -0.2889544f, 0.00085216126f },
    { 77.892654f, -251.2124f, 289.054f, -114.283455f, -35.87038f, 50.492764f, -19.093348f, 3.3635795f, -0.17930584f, 0.0009148822f },
};

// An equal value leaves the flag as it stands, so a change still waiting is not lost. Through the
// negated comparison a NaN counts as different.
template <typename V>
void writeIfDifferent (FxTrackedValue<V>& to, V v) noexcept
{
    if (! (to.value == v))
    {
        to.value = v;
        to.changed = true;
    }
}

// A changed room value taken as applied and handed on: true when it was.
template <typename V>
bool forward (FxTrackedValue<V>& from, FxTrackedValue<V>& to) noexcept
{
    if (! from.changed)
        return false;
    from.apply();
    // The result tells that the room value was marked, not that the target moved: a stage may be
    // called with nothing new in its own flags.
    writeIfDifferent (to, from.applied);
    return true;
}

// Marks the target even when the value is equal. The rebuild in configure() needs this, since a
// new rate makes every stage compute again from unchanged room values.
template <typename V>
void setFlagged (FxTrackedValue<V>& to, V v) noexcept
{
    to.value = v;
    to.changed = true;
}

// The result points at twelve floats in a row, seconds at the even places and gains at the odd
// ones.
const float* patternOf (uint8_t index) noexcept
{
    return &reverb11EarlyPatterns[index < kReverb11PatternCount ? index : 0][0][0];
}
} // namespace

float reverb11FeedGain (int k, float shape) noexcept
{
    // The mask keeps the row within the table, so k = 4 reads row 0. At shape 0 only the last
    // coefficient is left: tap 0 gets 2 * 0.18462375 = 0.369, while the other three stay below
    // 0.002 in size.
    const float* c = kFeedPolynomials[k & 3];
    float y = c[0];
    for (int i = 1; i < 10; ++i)
        y = y * shape + c[i];
    return 2.0f * y;
}

void Reverb11RoomValues::setAll (const Reverb11Room& r) noexcept
{
    earlyPattern.set (r.earlyPattern);
    earlyTimeScale.set (r.earlyTimeScale);
    earlyOffsetMs.set (r.earlyOffsetMs);
    earlyGain.set (r.earlyGain);
    decaySeconds.set (r.decaySeconds);
    size.set (r.size);
    diffusion.set (r.diffusion);
    feedSpread.set (r.feedSpread);
    feedShape.set (r.feedShape);
    dampingHz.set (r.dampingHz);
    lowCrossoverHz.set (r.lowCrossoverHz);
    highCrossoverHz.set (r.highCrossoverHz);
    lowDecayRatio.set (r.lowDecayRatio);
    midDecayRatio.set (r.midDecayRatio);
    highDecayRatio.set (r.highDecayRatio);
    lateOffsetMs.set (r.lateOffsetMs);
    lateLevel.set (r.lateLevel);
    toneHz.set (r.toneHz);
    eqLowHz.set (r.eqLowHz);
    eqHighHz.set (r.eqHighHz);
    eqLowGain.set (r.eqLowGain);
    eqMidGain.set (r.eqMidGain);
    eqHighGain.set (r.eqHighGain);
    mix.set (r.mix);
}

void Reverb11Engine::reserve (float maxRate)
{
    // The length rule and the seconds are those used when the early lines are laid out, so a later
    // layout at a rate up to maxRate asks for no more than is taken here.
    const auto n = FxDelaySettings<float>::lengthFor (maxRate, kEarlySeconds);
    for (auto& line : earlyLines)
        line.reserve (n);
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < kDiffusers; ++i)
            diffusers[side][i].line.reserve (FxDelaySettings<float>::lengthFor (maxRate, kDiffuserConstants[side][i].seconds));
    tank.reserve (maxRate);
}

uint64_t Reverb11Engine::whole (float delay) const noexcept
{
    // A pre-delay past the line's 0.75 s holds its taps at the oldest sample.
    const size_t n = earlyLines[0].size();
    // The negated test also sends NaN to 0, which could not be cast to an integer. An unsized line
    // returns here too, as n - 1 would wrap round.
    if (! (delay > 0.0f) || n == 0)
        return 0;
    // The fraction is dropped, so 1152.7 reads at 1152. The limit is applied in double, before the
    // cast, so a huge or infinite delay ends at n - 1 instead of overflowing the integer.
    const double d = std::floor (static_cast<double> (delay));
    const auto last = static_cast<double> (n - 1);
    return static_cast<uint64_t> (d < last ? d : last);
}

void Reverb11Engine::configureEarly (Reverb11EarlySettings& s) noexcept
{
    // The lines are laid out before any tap is computed, because whole() limits by their size.
    // Marking the pattern then forces the taps to be recomputed below, even if no other value
    // changed.
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        earlyLines[0].configure (FxDelaySettings<float>::lengthFor (s.sampleRate.applied, kEarlySeconds),
                                 uint8_t (FxDelayNoInterpolation));
        // The right line takes its layout from the left one, so both have the same length. whole()
        // relies on that: it asks the left line alone.
        earlyLines[1].resetFrom (earlyLines[0]);
        s.pattern.changed = true;
        // The direct taps read these lines too.
        for (auto& d : direct)
            d.whole = whole (d.delay);
    }
    // Any one change recomputes all six taps, since the delays mix time scale and offset and the
    // gains scale the pattern.
    if (s.pattern.changed || s.timeScale.changed || s.offsetMs.changed || s.gain.changed)
    {
        s.pattern.apply();
        s.timeScale.apply();
        s.offsetMs.apply();
        s.gain.apply();
        const float* pairs = patternOf (s.pattern.applied);
        const float fs = s.sampleRate.applied;
        for (int i = 0; i < 6; ++i)
        {
            // The scale acts on the pattern time only; the offset is added unscaled. A pattern
            // time of 0.014 s with scale 1, offset 10 ms and 48000 Hz gives (0.014 + 0.010) *
            // 48000 = 1152 samples.
            early[i].delay = (s.timeScale.applied * pairs[2 * i] + s.offsetMs.applied * 0.001f) * fs;
            early[i].gain = s.gain.applied * pairs[2 * i + 1];
            early[i].whole = whole (early[i].delay);
        }
    }
}

void Reverb11Engine::configureDiffusers (Reverb11DiffuserSettings& s)
{
    // Diffusion works in two halves. At 0.25 the first two allpasses have half their gain and the
    // late three none; at 0.75 the first two are at full gain and the late three at half. The
    // applied value is read, so diffusion must be applied before this is called.
    const auto gainOf = [&s] (const DiffuserConstant& c) {
        const float d = fxClampTo (s.diffusion.applied, 0.0f, 1.0f);
        const float f = 2.0f * std::min (d, 0.5f);
        const float h = 2.0f * std::max (d - 0.5f, 0.0f);
        return (c.late ? h : f) * c.gain;
    };
    // Only this branch configures the allpasses anew. The two below change just the delay or the
    // gain of the running ones, so a size or diffusion move does not start them over.
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.size.apply();
        s.diffusion.apply();
        const float k = reverb11SizeFactor (s.size.applied);
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < kDiffusers; ++i)
            {
                const auto& c = kDiffuserConstants[side][i];
                FxAllpassSettings<float> a;
                a.init (s.sampleRate.applied, c.seconds, c.scaled ? c.seconds * k : c.seconds, gainOf (c));
                diffusers[side][i].configure (a);
            }
    }
    if (s.size.changed)
    {
        s.size.apply();
        const float k = reverb11SizeFactor (s.size.applied);
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < kDiffusers; ++i)
            {
                const auto& c = kDiffuserConstants[side][i];
                diffusers[side][i].delay = (c.scaled ? c.seconds * k : c.seconds) * s.sampleRate.applied;
            }
    }
    if (s.diffusion.changed)
    {
        s.diffusion.apply();
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < kDiffusers; ++i)
                diffusers[side][i].gain = gainOf (kDiffuserConstants[side][i]);
    }
}

void Reverb11Engine::configureFeed (Reverb11FeedSettings& s) noexcept
{
    // The flags cascade downwards: the rate marks everything, the late offset and the size mark
    // the spread, and the spread block computes the delays. The blocks must keep this order, or a
    // flag raised late would wait for the next call.
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.lateOffsetMs.changed = s.size.changed = s.spread.changed = s.shape.changed = true;
    }
    if (s.lateOffsetMs.changed)
    {
        s.lateOffsetMs.apply();
        s.spread.changed = true;
    }
    if (s.size.changed)
    {
        s.size.apply();
        s.spread.changed = true;
    }
    if (s.spread.changed)
    {
        s.spread.apply();
        const float fs = s.sampleRate.applied;
        const float k = reverb11SizeFactor (s.size.applied);
        const float p = s.lateOffsetMs.applied * 0.001f * fs;
        // Rises in a straight line from 17.8125 at size 2 to about 247.8 at size 38 and is held
        // beyond both ends, so the division below does not meet a zero.
        const float g = (fxClampTo (s.size.applied, 2.0f, 38.0f) - 2.0f) * 6.388889f + 17.8125f;
        // At size 2 and spread 1 this is (17.8125 + 28) / 17.8125 = 2.57 times the size factor, in
        // samples. At spread 0 the 28 / g remains, so the taps do not fall together.
        // longestTapMs() repeats both formulas and has to follow a change here.
        const float e = (g * s.spread.applied + 28.0f) / g * k * fs;
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < kFeedTaps; ++i)
            {
                feed[side][i].delay = p + kFeedMultipliers[side][i] * e;
                feed[side][i].whole = whole (feed[side][i].delay);
            }
    }
    if (s.shape.changed)
    {
        s.shape.apply();
        // Both sides share one gain per tap; their taps differ in position only.
        for (int i = 0; i < kFeedTaps; ++i)
            feed[0][i].gain = feed[1][i].gain = reverb11FeedGain (i, s.shape.applied);
    }
}

void Reverb11Engine::designOutputEq (Reverb11EqSettings& s) noexcept
{
    for (auto* e : { &s.sampleRate, &s.lowHz, &s.highHz, &s.lowGain, &s.midGain, &s.highGain })
        e->apply();
    const float fs = s.sampleRate.applied;
    const float gl = s.lowGain.applied, gm = s.midGain.applied, gh = s.highGain.applied;
    Reverb11Section c;
    // The roots, the logarithm and the divisions need gains above zero. If one is zero, negative
    // or NaN, the design is skipped and both sections get the coefficients a new Reverb11Section
    // starts with.
    if (gl > 0.0f && gm > 0.0f && gh > 0.0f)
    {
        // Designed in double: with a corner near 0 Hz or near half the rate
        // the terms span several decades, and single precision would move
        // the end gains by parts in a thousand.
        const double sl = std::sqrt (double (gl)), sm = std::sqrt (double (gm)), sh = std::sqrt (double (gh));
        // Shifts both corners by one common factor when the end gains differ. With low 4, high 1
        // and mid 2 the mid gain equals the geometric mean, the exponent is 0 and r is 1; a much
        // larger mid gain brings r towards 4^0.25 = 1.41. Equal end gains give 1 for any mid gain.
        const double r = std::pow (double (gl) / gh, 0.25 * std::tanh (std::log (gm / std::sqrt (double (gl) * gh))));
        // Corners held below half the rate, where tan would run off.
        const auto warped = [fs] (double hz) {
            // At 48000 Hz the corner is held between 1 Hz and 23999.52 Hz. The lower end also
            // keeps t2 off zero, by which the terms below divide.
            return std::tan (std::clamp (hz, 1.0, 0.49999 * fs) * (2.0 / fs) * double (kHalfPi));
        };
        const double t1 = warped (r * s.lowHz.applied);
        const double t2 = warped (r * s.highHz.applied);
        // Each root stands in the numerator and, inverted, in the denominator, so the ratio at a
        // band's end is the full gain: at 0 Hz only the sl terms remain and give sl * sl = gl, at
        // half the rate only the sh terms, giving gh. With all gains at 1, b1 equals a1 and b2
        // equals a2, and the section is flat.
        const double d = 1.0 / sm + t1 / sl + 1.0 / (t2 * sh);
        const double b0 = (sm + sl * t1 + sh / t2) / d;
        const double b1 = 2.0 * (sl * t1 - sh / t2) / d;
        const double b2 = (sl * t1 - sm + sh / t2) / d;
        const double a1 = 2.0 * (t1 / sl - 1.0 / (sh * t2)) / d;
        const double a2 = (t1 / sl - 1.0 / sm + 1.0 / (sh * t2)) / d;
        c.takeIfFinite (b0, b1, b2, a1, a2);
    }
    // One design serves both sides. Only coefficients are copied, so each section keeps its own
    // history while a knob moves.
    eqSections[0].copyCoefficients (c);
    eqSections[1].copyCoefficients (c);
}

// The tank decides the delay and gain of the direct taps, but they read the early lines. They are
// therefore fetched again after each tank change, and have to be limited to the line by whole().
void Reverb11Engine::configureTank (Reverb11TankSettings& s)
{
    tank.configure (s);
    for (int side = 0; side < 2; ++side)
    {
        direct[side].delay = tank.directDelay (side);
        direct[side].gain = tank.directGain (side);
        direct[side].whole = whole (direct[side].delay);
    }
}

void Reverb11Engine::configureLowpass (FxOnePoleSettings<float>& s) noexcept
{
    // The left filter does the design and the right copies the three coefficients, leaving its own
    // state untouched.
    lowpass[0].update (s, 1);
    lowpass[1].a1 = lowpass[0].a1;
    lowpass[1].b0 = lowpass[0].b0;
    lowpass[1].b1 = lowpass[0].b1;
}

void Reverb11Engine::setMix (float position) noexcept
{
    // Both at full in the middle; a position outside 0 .. 1 is taken at the
    // nearer end, so neither path gains beyond unity or turns over.
    const float x = fxClampTo (position, 0.0f, 1.0f);
    // Position 0.25 gives dry 1 and wet 0.5; position 0.75 gives dry 0.5 and wet 1.
    dry = std::min (1.0f, 2.0f * (1.0f - x));
    wet = std::min (1.0f, 2.0f * x);
}

// Values move in two steps: from the room record into a stage's own settings, and from there into
// the engine when that stage runs. Stages read only their own settings, so a value that is not
// handed on has no effect.
void Reverb11Engine::configure (Reverb11EngineSettings& s)
{
    auto& r = s.room;
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        // Every room value is applied, changed or not, so the stages below start from a complete
        // set. The pattern is applied separately because it is a uint8_t and cannot join a list of
        // float pointers.
        for (auto* e : { &r.earlyTimeScale, &r.earlyOffsetMs, &r.earlyGain, &r.decaySeconds, &r.size, &r.diffusion,
                         &r.feedSpread, &r.feedShape, &r.dampingHz, &r.lowCrossoverHz, &r.highCrossoverHz,
                         &r.lowDecayRatio, &r.midDecayRatio, &r.highDecayRatio, &r.lateOffsetMs, &r.lateLevel,
                         &r.toneHz, &r.eqLowHz, &r.eqHighHz, &r.eqLowGain, &r.eqMidGain, &r.eqHighGain, &r.mix })
            e->apply();
        r.earlyPattern.apply();
        const float fs = s.sampleRate.applied;

        // The early stage must run first: it sizes the lines, and the feed and direct taps set
        // further down are limited by that size.
        auto& e = s.early;
        setFlagged (e.sampleRate, fs);
        setFlagged (e.pattern, r.earlyPattern.applied);
        setFlagged (e.timeScale, r.earlyTimeScale.applied);
        setFlagged (e.offsetMs, r.earlyOffsetMs.applied);
        setFlagged (e.gain, r.earlyGain.applied);
        configureEarly (e);

        auto& d = s.diffusers;
        setFlagged (d.sampleRate, fs);
        setFlagged (d.size, r.size.applied);
        setFlagged (d.diffusion, r.diffusion.applied);
        configureDiffusers (d);

        auto& f = s.feed;
        setFlagged (f.sampleRate, fs);
        setFlagged (f.lateOffsetMs, r.lateOffsetMs.applied);
        setFlagged (f.size, r.size.applied);
        setFlagged (f.spread, r.feedSpread.applied);
        setFlagged (f.shape, r.feedShape.applied);
        configureFeed (f);

        auto& t = s.tank;
        setFlagged (t.sampleRate, fs);
        setFlagged (t.lateOffsetMs, r.lateOffsetMs.applied);
        setFlagged (t.decaySeconds, r.decaySeconds.applied);
        setFlagged (t.size, r.size.applied);
        setFlagged (t.dampingHz, r.dampingHz.applied);
        setFlagged (t.lowCrossoverHz, r.lowCrossoverHz.applied);
        setFlagged (t.highCrossoverHz, r.highCrossoverHz.applied);
        setFlagged (t.lowDecayRatio, r.lowDecayRatio.applied);
        setFlagged (t.midDecayRatio, r.midDecayRatio.applied);
        setFlagged (t.highDecayRatio, r.highDecayRatio.applied);
        setFlagged (t.feedShape, r.feedShape.applied);
        setFlagged (t.lateLevel, r.lateLevel.applied);
        configureTank (t);

        s.lowpass.init (fs, uint8_t (FxOnePoleLowpass), r.toneHz.applied, 1.0f, 1.0f);
        // The filter states hold samples of the old rate, so they are cleared here, as are the
        // equaliser sections below.
        lowpass[0].reset();
        lowpass[1].reset();
        configureLowpass (s.lowpass);

        auto& q = s.eq;
        setFlagged (q.sampleRate, fs);
        setFlagged (q.lowHz, r.eqLowHz.applied);
        setFlagged (q.highHz, r.eqHighHz.applied);
        setFlagged (q.lowGain, r.eqLowGain.applied);
        setFlagged (q.midGain, r.eqMidGain.applied);
        setFlagged (q.highGain, r.eqHighGain.applied);
        eqSections[0].clear();
        eqSections[1].clear();
        designOutputEq (q);

        setFlagged (s.mix.sampleRate, fs);
        setFlagged (s.mix.position, r.mix.applied);
        s.mix.sampleRate.apply();
        s.mix.position.apply();
        setMix (s.mix.position.applied);
        // All values have been handed on, so the value-by-value path below would have nothing left
        // to do.
        return;
    }

    auto& e = s.early;
    bool early = forward (r.earlyPattern, e.pattern);
    // forward() stands to the left of the ||, here and below. The other way round, a true flag
    // would skip the call and the value would not reach its stage.
    early = forward (r.earlyTimeScale, e.timeScale) || early;
    early = forward (r.earlyOffsetMs, e.offsetMs) || early;
    early = forward (r.earlyGain, e.gain) || early;
    if (early)
        configureEarly (e);

    bool feedDue = false, tankDue = false, diffusersDue = false;
    // Late offset, size and feed shape have more than one reader. forward() serves a single
    // target, so these are applied once and written to each reader by hand.
    if (r.lateOffsetMs.changed)
    {
        r.lateOffsetMs.apply();
        writeIfDifferent (s.feed.lateOffsetMs, r.lateOffsetMs.applied);
        writeIfDifferent (s.tank.lateOffsetMs, r.lateOffsetMs.applied);
        feedDue = tankDue = true;
    }
    tankDue = forward (r.decaySeconds, s.tank.decaySeconds) || tankDue;
    tankDue = forward (r.dampingHz, s.tank.dampingHz) || tankDue;
    tankDue = forward (r.lowCrossoverHz, s.tank.lowCrossoverHz) || tankDue;
    tankDue = forward (r.highCrossoverHz, s.tank.highCrossoverHz) || tankDue;
    tankDue = forward (r.lowDecayRatio, s.tank.lowDecayRatio) || tankDue;
    tankDue = forward (r.midDecayRatio, s.tank.midDecayRatio) || tankDue;
    tankDue = forward (r.highDecayRatio, s.tank.highDecayRatio) || tankDue;
    if (r.size.changed)
    {
        r.size.apply();
        writeIfDifferent (s.diffusers.size, r.size.applied);
        writeIfDifferent (s.feed.size, r.size.applied);
        writeIfDifferent (s.tank.size, r.size.applied);
        diffusersDue = feedDue = tankDue = true;
    }
    diffusersDue = forward (r.diffusion, s.diffusers.diffusion) || diffusersDue;
    feedDue = forward (r.feedSpread, s.feed.spread) || feedDue;
    if (r.feedShape.changed)
    {
        // The shape sets the feed gains and the tank's direct gain.
        r.feedShape.apply();
        writeIfDifferent (s.feed.shape, r.feedShape.applied);
        writeIfDifferent (s.tank.feedShape, r.feedShape.applied);
        feedDue = tankDue = true;
    }
    tankDue = forward (r.lateLevel, s.tank.lateLevel) || tankDue;
    // The stages run after all values are gathered, so several changes in one call cost each stage
    // a single run.
    if (diffusersDue)
        configureDiffusers (s.diffusers);
    if (feedDue)
        configureFeed (s.feed);
    if (tankDue)
        configureTank (s.tank);

    if (forward (r.toneHz, s.lowpass.frequency))
        configureLowpass (s.lowpass);

    bool eq = forward (r.eqLowHz, s.eq.lowHz);
    eq = forward (r.eqHighHz, s.eq.highHz) || eq;
    eq = forward (r.eqLowGain, s.eq.lowGain) || eq;
    eq = forward (r.eqMidGain, s.eq.midGain) || eq;
    eq = forward (r.eqHighGain, s.eq.highGain) || eq;
    if (eq)
        designOutputEq (s.eq);

    // The mix has no ramp here: the new gains hold from the next sample.
    if (forward (r.mix, s.mix.position))
    {
        s.mix.position.apply();
        setMix (s.mix.position.applied);
    }
}

// The source may be this same engine, as in ZEPH_Reverb11::reset(): the settings are then copied
// onto themselves and only the states are cleared.
void Reverb11Engine::resetFrom (const Reverb11Engine& source)
{
    for (int side = 0; side < 2; ++side)
    {
        lowpass[side] = source.lowpass[side];
        lowpass[side].reset();
        eqSections[side].copyCoefficients (source.eqSections[side]);
        eqSections[side].clear();
        earlyLines[side].resetFrom (source.earlyLines[side]);
        for (int i = 0; i < kDiffusers; ++i)
        {
            diffusers[side][i].line.resetFrom (source.diffusers[side][i].line);
            // Delay and gain belong to the allpass, not to its line, so they are copied
            // separately.
            diffusers[side][i].delay = source.diffusers[side][i].delay;
            diffusers[side][i].gain = source.diffusers[side][i].gain;
        }
        for (int i = 0; i < kFeedTaps; ++i)
            feed[side][i] = source.feed[side][i];
        direct[side] = source.direct[side];
    }
    for (int i = 0; i < 6; ++i)
        early[i] = source.early[i];
    tank.resetFrom (source.tank);
    dry = source.dry;
    wet = source.wet;
}

void Reverb11Engine::process (float& left, float& right) noexcept
{
    // The dry input is kept at full level before the outputs are overwritten; only the reverb path
    // is halved.
    const float xL = left, xR = right;
    float dL = 0.5f * xL, dR = 0.5f * xR;
    // The two chains side by side, so their latencies overlap.
    for (int i = 0; i < kDiffusers; ++i)
    {
        diffusers[0][i].process (dL);
        diffusers[1][i].process (dR);
    }
    auto& lineL = earlyLines[0];
    auto& lineR = earlyLines[1];
    // Stored before the taps are read, so a tap at whole delay 0 gets the sample of this very
    // call.
    lineL.store (dL);
    lineR.store (dR);

    const auto tap = [] (const FxDelayLine<float>& line, const Tap& t) { return fxReadAt (line, t.whole) * t.gain; };
    const float eL = tap (lineL, early[0]) + tap (lineR, early[1]) + tap (lineL, early[2]);
    const float eR = tap (lineR, early[3]) + tap (lineL, early[4]) + tap (lineR, early[5]);
    float fL = 0.0f, fR = 0.0f;
    for (int i = 0; i < kFeedTaps; ++i)
    {
        fL += tap (lineL, feed[0][i]);
        fR += tap (lineR, feed[1][i]);
    }

    float tL, tR;
    tank.process (fL, fR, tL, tR);

    // Tank, direct tap and early reflections are summed ahead of the filters, so tone and
    // equaliser shape them alike while the dry signal bypasses both.
    const float sL = lowpass[0].process (tL + tap (lineL, direct[0]) + eL);
    const float sR = lowpass[1].process (tR + tap (lineR, direct[1]) + eR);
    left = wet * eqSections[0].process (sL) + dry * xL;
    right = wet * eqSections[1].process (sR) + dry * xR;
    // The lines step only after the last read. Stepping earlier would shift the taps read
    // afterwards by one sample.
    lineL.advance();
    lineR.advance();
}
