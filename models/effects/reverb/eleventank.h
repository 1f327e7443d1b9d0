#pragma once

#include "models/effects/core/fxallpassdelay.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"

#include <cmath>
#include <cstdint>

// The late part of the Eleven reverb: a figure-eight tank of two halves of
// three stages (allpass, line, decay section) each, the end of one half
// feeding the start of the other (right to left with a positive, left to
// right with a negative sign). Thirty fixed taps over the lines of both
// halves make the stereo output. Every delay is seconds x K x fs with the
// size factor K of the room (1 at the largest size, for which every line is
// laid), and the decay sections hold a reverberation time per band.
// Single precision, whole-sample reads throughout.

struct Reverb11TankSettings
{
    FxOnePoleSettings<float> damping;
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<float> lateOffsetMs; // added to the direct taps
    FxTrackedValue<float> decaySeconds; // the mid-band reverberation time T
    FxTrackedValue<float> size;         // room size 2 .. 38
    FxTrackedValue<float> dampingHz;
    FxTrackedValue<float> lowCrossoverHz;
    FxTrackedValue<float> highCrossoverHz;
    FxTrackedValue<float> lowDecayRatio;
    FxTrackedValue<float> midDecayRatio;
    FxTrackedValue<float> highDecayRatio;
    FxTrackedValue<float> feedShape; // 0 .. 1; here only for the direct gain
    FxTrackedValue<float> lateLevel;
};

// A second-order recursive section, direct form II.
struct Reverb11Section
{
    float w1 = 0.0f, w2 = 0.0f;
    float a1 = 0.0f, a2 = 0.0f, b0 = 1.0f, b1 = 0.0f, b2 = 0.0f;

    float process (float x) noexcept
    {
        const float w = x - a1 * w1 - a2 * w2;
        const float y = b0 * w + b1 * w1 + b2 * w2;
        w2 = w1;
        w1 = w;
        return y;
    }

    void copyCoefficients (const Reverb11Section& s) noexcept
    {
        a1 = s.a1;
        a2 = s.a2;
        b0 = s.b0;
        b1 = s.b1;
        b2 = s.b2;
    }

    // A design made in double, taken only when every coefficient is
    // finite: a degenerate corner keeps the section as it was.
    void takeIfFinite (double nb0, double nb1, double nb2, double na1, double na2) noexcept
    {
        if (std::isfinite (nb0) && std::isfinite (nb1) && std::isfinite (nb2) && std::isfinite (na1)
            && std::isfinite (na2))
        {
            b0 = float (nb0);
            b1 = float (nb1);
            b2 = float (nb2);
            a1 = float (na1);
            a2 = float (na2);
        }
    }

    void clear() noexcept { w1 = w2 = 0.0f; }
};

// The size factor K of a room size: 0.0857 at 2, 1 at 38, held there
// outside, since every line is laid for K = 1.
float reverb11SizeFactor (float size) noexcept;

// The gain a loop pass of K seconds' scale keeps for a mid-band decay of T
// seconds: 10^(-3 x 0.18010416 x K / T). The time constant is what the
// loop's 44.1 kHz sample count stood for, so the decay time stays with T at
// every rate. Not above 1 and not below a floor the section design divides by.
float reverb11LoopGain (float sizeFactor, float decaySeconds) noexcept;

class Reverb11Tank
{
public:
    static constexpr int kStages = 3;
    static constexpr int kTaps = 15;

    // Room for every line at `maxRate`, taken off the audio thread.
    void reserve (float maxRate);

    // Applies what changed; the sample rate marked changed lays every line
    // anew (within the reserved room: no allocation).
    void configure (Reverb11TankSettings& s);

    // The source's configuration with every state cleared; with the tank
    // itself, its tail cleared.
    void resetFrom (const Reverb11Tank& source);

    void process (float inL, float inR, float& outL, float& outR) noexcept;

    // The direct taps the engine reads on its early lines (side 0 left).
    float directDelay (int side) const noexcept { return halves[side & 1].directDelay; }
    float directGain (int side) const noexcept { return halves[side & 1].directGain; }

    // Read-outs for tests.
    float allpassGain (int side, int stage) const noexcept { return halves[side & 1].allpass[stage].gain; }
    float loopDelay (int side, int stage) const noexcept { return halves[side & 1].loopDelay[stage]; }
    size_t lineLength (int side, int stage) const noexcept { return halves[side & 1].line[stage].size(); }
    size_t allpassLineLength (int side, int stage) const noexcept { return halves[side & 1].allpass[stage].line.size(); }
    float tapDelay (int output, int tap) const noexcept { return taps[output & 1][tap].delay; }
    float tapGain (int output, int tap) const noexcept { return taps[output & 1][tap].gain; }
    const Reverb11Section& section() const noexcept { return halves[0].section[0]; }
    const FxOnePoleFilter<float>& dampingFilter (int side) const noexcept { return halves[side & 1].damping; }

private:
    struct Half
    {
        FxAllpassDelay<float> allpass[kStages];
        FxDelayLine<float> line[kStages];
        FxOnePoleFilter<float> damping;
        Reverb11Section section[kStages];
        float loopDelay[kStages] {};
        uint64_t loopWhole[kStages] {};
        float feedback = 0.0f;
        float directDelay = 0.0f;
        float directGain = 0.0f;

        // The line an output tap reads: 0 .. 2 the delay lines, 3 .. 5 the
        // lines inside the allpasses.
        const FxDelayLine<float>& element (int e) const noexcept { return e < kStages ? line[e] : allpass[e - kStages].line; }
    };

    struct Tap
    {
        float delay = 0.0f;
        float gain = 0.0f;
        uint64_t whole = 0;
        uint8_t slot = 0; // the line: half x 6 + element
    };

    void setDelays (float fs, float k) noexcept;
    void setDirectDelays (float fs, float k, float offsetMs) noexcept;
    void setDecayGains (float j) noexcept;
    void designSections (const Reverb11TankSettings& s, float l) noexcept;
    void designDamping (Reverb11TankSettings& s) noexcept;

    Half halves[2];
    Tap taps[2][kTaps];
};
