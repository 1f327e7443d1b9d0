/*
 * Turns the settings of a room into delays, gains and filter coefficients, and runs the late
 * reverb one stereo sample at a time. Memory is reserved first; then configure must see the sample
 * rate marked changed, since that sizes the lines against which all later delays are limited.
 * After that, configure redoes only what a changed setting touches, and the lines keep their
 * contents. The sample loop does no design work: it reads whole-sample delays, line slots and
 * gains prepared beforehand, and carries the tail in the lines, the filter states and one feedback
 * value per half.
 */
#include "models/effects/reverb/eleventank.h"

#include <algorithm>
#include <cmath>

namespace
{
// Per half and stage: the seconds a line is laid for, and the delay in
// seconds at K = 1. Two lines (left allpass 2, left line 3) are longer than
// their own delay, to hold the output taps that read them.
struct StageConstants
{
    // Lengths are never scaled by K, delays always are. The left allpass 2 is laid for 0.067256235
    // s because an output tap reads exactly there, although its own delay is 0.050113 s.
    float allpassLine, allpassDelay, line, lineDelay;
};

constexpr StageConstants kStageSeconds[2][Reverb11Tank::kStages] = {
    { { 0.028367f, 0.028367f, 0.139728f, 0.139728f },
      { 0.067256235f, 0.050113f, 0.1678f, 0.1678f },
      { 0.062585f, 0.062585f, 0.085600905f, 0.084966f } },
    { { 0.025737f, 0.025737f, 0.186304f, 0.186304f },
      { 0.049683f, 0.049683f, 0.138322f, 0.138322f },
      { 0.094059f, 0.094059f, 0.093197f, 0.093197f } },
};

// Output taps: the half whose line is read, the element (0 .. 2 delay
// lines, 3 .. 5 the allpass lines), seconds at K = 1 and the gain before
// the late level.
struct TapConstant
{
    uint8_t half, element;
    float seconds, gain;
};

// The first index is the output. Each output takes eight taps from its own half and seven from the
// other, with mixed signs.
constexpr TapConstant kTapConstants[2][Reverb11Tank::kTaps] = {
    { { 0, 0, 0.006099773f, 1.0f },
      { 0, 0, 0.072471656f, 1.0f },
      { 0, 0, 0.13578232f, 0.75f },
      { 0, 4, 0.067256235f, -0.66455805f },
      { 0, 1, 0.10736962f, 0.5118035f },
      { 0, 5, 0.001655329f, 0.972133f },
      { 0, 2, 0.026689341f, -0.970123f },
      { 0, 2, 0.085600905f, 0.733618f },
      { 1, 0, 0.065464854f, -1.0f },
      { 1, 0, 0.1432653f, 0.75f },
      { 1, 4, 0.019138321f, 0.66455805f },
      { 1, 1, 0.046394557f, -0.66455805f },
      { 1, 1, 0.124875285f, 0.5118035f },
      { 1, 2, 0.039954647f, 0.731608f },
      { 1, 5, 0.05446712f, -0.974478f } },
    { { 1, 0, 0.01995465f, 1.0f },
      { 1, 0, 0.09950113f, -1.0f },
      { 1, 0, 0.018231293f, 0.75f },
      { 1, 1, 0.008594104f, -0.66455805f },
      { 1, 1, 0.08750567f, 0.5118035f },
      { 1, 2, 0.00106576f, -0.970788f },
      { 1, 5, 0.017959183f, 0.972965f },
      { 1, 2, 0.07226758f, 0.731943f },
      { 0, 0, 0.0460771f, -1.0f },
      { 0, 0, 0.10433107f, 0.75f },
      { 0, 4, 0.033628117f, 0.66455805f },
      { 0, 1, 0.05097506f, -0.66455805f },
      { 0, 1, 0.15231292f, 0.5118035f },
      { 0, 5, 0.047800455f, -0.952003f },
      { 0, 2, 0.06603175f, 0.713997f } },
};

// Left and right in seconds at K = 1: 27 and 28 samples at 44.1 kHz.
constexpr float kDirectSeconds[2] = { 0.000612245f, 0.000634921f };
constexpr float kHalfPi = 1.5707964f;
// The loop's time constant in seconds (what 0.0000040839946 x fs gives at
// 44.1 kHz).
constexpr float kLoopSeconds = 0.18010416f;

// The whole-sample delay of a read on a line of n samples: NaN and negative
// at 0, beyond the line at its oldest sample.
uint64_t wholeWithin (float delay, size_t n) noexcept
{
    if (! (delay > 0.0f) || n == 0)
        return 0;
    const double d = std::floor (static_cast<double> (delay));
    // The limit n - 1 lets process wrap an index with a single addition of n. On a line of 4410
    // samples a delay of 100.7 gives 100 and one of 5000 gives 4409.
    const auto last = static_cast<double> (n - 1);
    return static_cast<uint64_t> (d < last ? d : last);
}

// tan of pi/2 x 2f/fs with f held below half the rate.
double warped (double hz, double fs) noexcept
{
    const double f = std::clamp (hz, 1.0, 0.49999 * fs);
    // A quarter of the rate gives tan(pi/4) = 1. At half the rate the tangent has its pole, which
    // the clamp above keeps out of the design.
    return std::tan ((2.0 / fs) * f * double (kHalfPi));
}
} // namespace

float reverb11SizeFactor (float size) noexcept
{
    const float k = (size - 2.0f) * 0.025396826f + 0.08571429f;
    // The slope spans 36 size units: size 20 gives 18 x 0.025396826 + 0.08571429 = 0.543. The
    // negated comparison also sends NaN to the lower limit.
    if (! (k > 0.08571429f))
        return 0.08571429f;
    return std::min (k, 1.0f);
}

float reverb11LoopGain (float sizeFactor, float decaySeconds) noexcept
{
    if (! (decaySeconds > 0.0f))
        return 1.0e-20f;
    // With K = 0.21 and T = 0.221 s the exponent is about -0.514 and the gain 0.306. A longer
    // decay or a smaller room brings the gain closer to 1.
    const float j = std::pow (10.0f, -3.0f * kLoopSeconds * sizeFactor / decaySeconds);
    if (! (j > 1.0e-20f))
        return 1.0e-20f;
    return std::min (j, 1.0f);
}

void Reverb11Tank::reserve (float maxRate)
{
    for (int side = 0; side < 2; ++side)
        for (int stage = 0; stage < kStages; ++stage)
        {
            const auto& c = kStageSeconds[side][stage];
            // These lengths have to be computed as in configure, from the laid seconds without K,
            // or laying the lines there could outgrow the reserved room.
            halves[side].allpass[stage].line.reserve (FxDelaySettings<float>::lengthFor (maxRate, c.allpassLine));
            halves[side].line[stage].reserve (FxDelaySettings<float>::lengthFor (maxRate, c.line));
        }
}

void Reverb11Tank::setDelays (float fs, float k) noexcept
{
    for (int side = 0; side < 2; ++side)
    {
        auto& h = halves[side];
        for (int stage = 0; stage < kStages; ++stage)
        {
            const auto& c = kStageSeconds[side][stage];
            h.allpass[stage].delay = c.allpassDelay * k * fs;
            h.loopDelay[stage] = c.lineDelay * k * fs;
            // The line must already be laid, as its size limits the delay. At 44.1 kHz and K = 1
            // the first left line has 6162.005 samples, of which process uses 6162.
            h.loopWhole[stage] = wholeWithin (h.loopDelay[stage], h.line[stage].size());
        }
    }
    for (int out = 0; out < 2; ++out)
        for (int i = 0; i < kTaps; ++i)
        {
            const auto& c = kTapConstants[out][i];
            taps[out][i].delay = c.seconds * k * fs;
            // Has to match the slot order process builds: the right half's second allpass, element
            // 4, is 1 x 6 + 4 = 10.
            taps[out][i].slot = uint8_t (c.half * 2 * kStages + c.element);
            taps[out][i].whole = wholeWithin (taps[out][i].delay, halves[c.half].element (c.element).size());
        }
}

void Reverb11Tank::setDirectDelays (float fs, float k, float offsetMs) noexcept
{
    for (int side = 0; side < 2; ++side)
        halves[side].directDelay = (kDirectSeconds[side] * k + offsetMs * 0.001f) * fs;
}

void Reverb11Tank::setDecayGains (float j) noexcept
{
    // The first two allpasses reach their full -0.5 at j = 0.25; the third starts only above 0.5
    // and is full at 0.75. For j = 0.552 the gains are -0.5 and -0.104. The rate branch of
    // configure repeats these formulas, so both places have to change together.
    const float g12 = -2.0f * std::min (j, 0.25f);
    const float g3 = -2.0f * std::min (std::max (j - 0.5f, 0.0f), 0.25f);
    for (auto& h : halves)
    {
        h.allpass[0].gain = g12;
        h.allpass[1].gain = g12;
        h.allpass[2].gain = g3;
    }
}

void Reverb11Tank::designSections (const Reverb11TankSettings& s, float l) noexcept
{
    // Designed in double, stored in float: the band gains lie close to 1
    // and the products below would lose their last digits in float.
    const double fs = s.sampleRate.applied;
    const double ld = l;
    // A ratio that is not positive would raise L to an infinite power.
    const auto band = [ld] (float ratio) { return ratio > 0.0f ? std::pow (ld, 1.0 / double (ratio)) : 0.0; };
    // p is half of the mid-band gain in decibels, and each of the two shelves carries that half in
    // the mid band. With L = 0.25, mid ratio 1 and low ratio 2, p is 0.5 and b^2 is 0.5 / 0.5 = 1,
    // so the product is 0.5 in the lows and 0.25 in the mids.
    const double p = std::sqrt (band (s.midDecayRatio.applied));
    const double a = std::sqrt (p);
    const double b = std::sqrt (band (s.lowDecayRatio.applied) / p);
    const double m = std::sqrt (band (s.highDecayRatio.applied) / p);
    const double n = warped (s.lowCrossoverHz.applied, fs);
    const double h = warped (s.highCrossoverHz.applied, fs);

    // Two shelving first-order sections: b^2 -> a^2 at the low crossover,
    // a^2 -> m^2 at the high one, so the product holds L^(1/ratio) per band.
    const double dA = 1.0 / a + n / b;
    // Dividing by dA makes the leading denominator coefficient 1, which Reverb11Section assumes.
    // At z = 1 the terms leave b / (1/b) = b^2, at z = -1 they leave a^2.
    const double nA0 = (a + n * b) / dA, nA1 = (n * b - a) / dA, dA1 = (n / b - 1.0 / a) / dA;
    const double dB = 1.0 / m + h / a;
    const double nB0 = (m + a * h) / dB, nB1 = (a * h - m) / dB, dB1 = (h / a - 1.0 / m) / dB;

    // Multiplying out the two first-order sections gives one second-order section per stage.
    const double b0 = nA0 * nB0, b1 = nA0 * nB1 + nA1 * nB0, b2 = nA1 * nB1;
    const double a1 = dA1 + dB1, a2 = dA1 * dB1;
    Reverb11Section c;
    c.takeIfFinite (b0, b1, b2, a1, a2);
    for (auto& half : halves)
        for (auto& section : half.section)
            section.copyCoefficients (c);
}

void Reverb11Tank::designDamping (Reverb11TankSettings& s) noexcept
{
    auto& d = s.damping;
    if (d.frequency.value != s.dampingHz.applied)
    {
        d.frequency.value = d.frequency.applied = s.dampingHz.applied;
        d.frequency.changed = true;
    }
    halves[0].damping.update (d, 1);
    auto& right = halves[1].damping;
    // The right filter takes the coefficients alone; assigning the whole filter would replace its
    // state with that of the left channel.
    right.a1 = halves[0].damping.a1;
    right.b0 = halves[0].damping.b0;
    right.b1 = halves[0].damping.b1;
}

// The order of the blocks matters: each one marks the settings whose results depend on it, and the
// blocks further down pick those marks up in the same call. A block moved above the one that marks
// it would run a call late.
void Reverb11Tank::configure (Reverb11TankSettings& s)
{
    bool decaySectionsDue = false;
    if (s.sampleRate.changed)
    {
        for (auto* e : { &s.sampleRate, &s.lateOffsetMs, &s.decaySeconds, &s.size, &s.dampingHz, &s.lowCrossoverHz,
                         &s.highCrossoverHz, &s.lowDecayRatio, &s.midDecayRatio, &s.highDecayRatio, &s.feedShape,
                         &s.lateLevel })
            e->apply();
        const float fs = s.sampleRate.applied;
        const float k = reverb11SizeFactor (s.size.applied);
        const float j = reverb11LoopGain (k, s.decaySeconds.applied);
        const float g12 = -2.0f * std::min (j, 0.25f);
        const float g3 = -2.0f * std::min (std::max (j - 0.5f, 0.0f), 0.25f);
        for (int side = 0; side < 2; ++side)
        {
            auto& h = halves[side];
            for (int stage = 0; stage < kStages; ++stage)
            {
                const auto& c = kStageSeconds[side][stage];
                FxAllpassSettings<float> a;
                // The line gets its full length and only the delay takes K, so a later size change
                // moves read positions without laying any line again.
                a.init (fs, c.allpassLine, c.allpassDelay * k, stage < 2 ? g12 : g3);
                h.allpass[stage].configure (a);
                h.line[stage].configure (FxDelaySettings<float>::lengthFor (fs, c.line), uint8_t (FxDelayNoInterpolation));
                h.section[stage].clear();
            }
            h.feedback = 0.0f;
        }
        // Comes after the loop above, since the whole-sample delays are limited by the new line
        // sizes.
        setDelays (fs, k);
        setDirectDelays (fs, k, s.lateOffsetMs.applied);
        s.damping.init (fs, uint8_t (FxOnePoleLowpassTan), s.dampingHz.applied, 1.0f, 1.0f);
        halves[0].damping.reset();
        halves[0].damping.update (s.damping, 1);
        halves[1].damping = halves[0].damping;
        s.lowCrossoverHz.changed = s.highCrossoverHz.changed = true;
        s.lowDecayRatio.changed = s.midDecayRatio.changed = s.highDecayRatio.changed = true;
        s.feedShape.changed = s.lateLevel.changed = true;
        decaySectionsDue = true;
    }
    const float fs = s.sampleRate.applied;
    if (s.size.changed)
    {
        s.size.apply();
        const float k = reverb11SizeFactor (s.size.applied);
        for (int side = 0; side < 2; ++side)
            for (int stage = 0; stage < kStages; ++stage)
                halves[side].allpass[stage].delay = kStageSeconds[side][stage].allpassDelay * k * fs;
        setDelays (fs, k);
        // The zero offset is provisional: the mark set next makes the following block write the
        // direct delays again with the real offset.
        setDirectDelays (fs, k, 0.0f);
        // The loop gain depends on K as well as on the decay time: halving K at the same T turns a
        // gain of 0.25 into its square root, 0.5.
        s.lateOffsetMs.changed = s.decaySeconds.changed = true;
        s.dampingHz.changed = s.lowCrossoverHz.changed = s.highCrossoverHz.changed = true;
        decaySectionsDue = true;
    }
    const float k = reverb11SizeFactor (s.size.applied);
    if (s.lateOffsetMs.changed)
    {
        s.lateOffsetMs.apply();
        setDirectDelays (fs, k, s.lateOffsetMs.applied);
    }
    if (s.decaySeconds.changed)
    {
        s.decaySeconds.apply();
        setDecayGains (reverb11LoopGain (k, s.decaySeconds.applied));
        s.dampingHz.changed = s.lowCrossoverHz.changed = s.highCrossoverHz.changed = true;
        s.lowDecayRatio.changed = s.midDecayRatio.changed = s.highDecayRatio.changed = true;
        decaySectionsDue = true;
    }
    if (decaySectionsDue || s.lowCrossoverHz.changed || s.highCrossoverHz.changed || s.lowDecayRatio.changed
        || s.midDecayRatio.changed || s.highDecayRatio.changed)
    {
        // All five are applied before the one design, which reads only applied values.
        s.lowCrossoverHz.apply();
        s.highCrossoverHz.apply();
        s.lowDecayRatio.apply();
        s.midDecayRatio.apply();
        s.highDecayRatio.apply();
        designSections (s, reverb11LoopGain (k, s.decaySeconds.applied));
    }
    if (s.dampingHz.changed)
    {
        s.dampingHz.apply();
        designDamping (s);
    }
    if (s.feedShape.changed || s.lateLevel.changed)
    {
        s.feedShape.apply();
        s.lateLevel.apply();
        // The direct path fades out as the feed shape rises and is silent from 0.25 on. Shape 0.18
        // at level 1 gives 0.28 x 0.15 = 0.042.
        const float direct = std::max (0.0f, 1.0f - 4.0f * s.feedShape.applied) * 0.15f * s.lateLevel.applied;
        for (auto& h : halves)
            h.directGain = direct;
        for (int out = 0; out < 2; ++out)
            for (int i = 0; i < kTaps; ++i)
                taps[out][i].gain = kTapConstants[out][i].gain * s.lateLevel.applied;
    }
}

void Reverb11Tank::resetFrom (const Reverb11Tank& source)
{
    for (int side = 0; side < 2; ++side)
    {
        auto& h = halves[side];
        const auto& o = source.halves[side];
        for (int stage = 0; stage < kStages; ++stage)
        {
            h.allpass[stage].line.resetFrom (o.allpass[stage].line);
            h.allpass[stage].delay = o.allpass[stage].delay;
            h.allpass[stage].gain = o.allpass[stage].gain;
            h.line[stage].resetFrom (o.line[stage]);
            h.section[stage].copyCoefficients (o.section[stage]);
            h.section[stage].clear();
            h.loopDelay[stage] = o.loopDelay[stage];
            h.loopWhole[stage] = o.loopWhole[stage];
        }
        h.damping = o.damping;
        // The assignment above brings the source's filter state along with its coefficients, so
        // the state is cleared afterwards.
        h.damping.reset();
        h.feedback = 0.0f;
        h.directDelay = o.directDelay;
        h.directGain = o.directGain;
    }
    if (&source != this)
        for (int out = 0; out < 2; ++out)
            for (int i = 0; i < kTaps; ++i)
                taps[out][i] = source.taps[out][i];
}

void Reverb11Tank::process (float inL, float inR, float& outL, float& outR) noexcept
{
    auto& a = halves[0];
    auto& b = halves[1];
    // The halves side by side, stage by stage: two independent chains the
    // processor can overlap.
    float u = inL + a.feedback, v = inR + b.feedback;
    a.allpass[0].process (u);
    b.allpass[0].process (v);
    a.line[0].store (u);
    b.line[0].store (v);
    // Damping acts once per half, in the first stage only; the loop below runs the other stages
    // without it.
    u = a.section[0].process (a.damping.process (fxReadAt (a.line[0], a.loopWhole[0])));
    v = b.section[0].process (b.damping.process (fxReadAt (b.line[0], b.loopWhole[0])));
    for (int stage = 1; stage < kStages; ++stage)
    {
        a.allpass[stage].process (u);
        b.allpass[stage].process (v);
        a.line[stage].store (u);
        b.line[stage].store (v);
        u = a.section[stage].process (fxReadAt (a.line[stage], a.loopWhole[stage]));
        v = b.section[stage].process (fxReadAt (b.line[stage], b.loopWhole[stage]));
    }
    // The crossed values wait for the next sample, as each half needs the end of the other before
    // that end has been computed. This adds one sample to every pass.
    a.feedback = v;
    b.feedback = -u;

    // The reads after every write of this sample, from each line's start,
    // write index and length taken once.
    const float* base[2 * 2 * kStages];
    uint64_t w[2 * 2 * kStages], n[2 * 2 * kStages];
    for (int side = 0; side < 2; ++side)
        for (int e = 0; e < 2 * kStages; ++e)
        {
            const auto& line = halves[side].element (e);
            const int slot = side * 2 * kStages + e;
            base[slot] = line.buffer.data();
            w[slot] = line.writeIndex;
            n[slot] = line.buffer.size();
        }
    float sum[2] = { 0.0f, 0.0f };
    for (int out = 0; out < 2; ++out)
        for (const auto& t : taps[out])
        {
            const int s = t.slot;
            // Adding n before subtracting keeps the unsigned result from wrapping below zero: w =
            // 10, n = 1000 and a delay of 30 read index 980.
            const uint64_t i = w[s] >= t.whole ? w[s] - t.whole : w[s] + n[s] - t.whole;
            sum[out] += base[s][i] * t.gain;
        }
    outL = sum[0];
    outR = sum[1];
    // Advancing comes last because the taps count back from the position written in this sample;
    // done earlier, it would shift every tap on these lines by one.
    for (auto& h : halves)
        for (auto& l : h.line)
            l.advance();
}
