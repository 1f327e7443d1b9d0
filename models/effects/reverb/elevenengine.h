#pragma once

#include "models/effects/core/fxallpassdelay.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/reverb/eleventank.h"

#include <cstdint>

// The Eleven reverb for one room: the halved input diffused by two chains
// of five allpasses into two early lines of 0.75 s, read by six early
// reflections (one of nineteen patterns), eight feed taps into the tank and
// two direct taps; their sum passes a one-pole low-pass and a three-band
// shelving section and is mixed with the dry input. Single precision.

// The 24 values a room is made of, in the order of the room table.
struct Reverb11Room
{
    uint8_t earlyPattern;
    float earlyTimeScale, earlyOffsetMs, earlyGain;
    float decaySeconds, size, diffusion, feedSpread, feedShape;
    float dampingHz, lowCrossoverHz, highCrossoverHz;
    float lowDecayRatio, midDecayRatio, highDecayRatio;
    float lateOffsetMs, lateLevel, toneHz;
    float eqLowHz, eqHighHz, eqLowGain, eqMidGain, eqHighGain;
    float mix;
};

struct Reverb11EarlySettings
{
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<uint8_t> pattern;
    FxTrackedValue<float> timeScale, offsetMs, gain;
};

struct Reverb11DiffuserSettings
{
    FxTrackedValue<float> sampleRate, size, diffusion;
};

struct Reverb11FeedSettings
{
    FxTrackedValue<float> sampleRate, lateOffsetMs, size, spread, shape;
};

struct Reverb11EqSettings
{
    FxTrackedValue<float> sampleRate, lowHz, highHz, lowGain, midGain, highGain;
};

struct Reverb11MixSettings
{
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<float> position;
};

// The room values as the engine receives them, each tracked.
struct Reverb11RoomValues
{
    FxTrackedValue<uint8_t> earlyPattern;
    FxTrackedValue<float> earlyTimeScale, earlyOffsetMs, earlyGain;
    FxTrackedValue<float> decaySeconds, size, diffusion, feedSpread, feedShape;
    FxTrackedValue<float> dampingHz, lowCrossoverHz, highCrossoverHz;
    FxTrackedValue<float> lowDecayRatio, midDecayRatio, highDecayRatio;
    FxTrackedValue<float> lateOffsetMs, lateLevel, toneHz;
    FxTrackedValue<float> eqLowHz, eqHighHz, eqLowGain, eqMidGain, eqHighGain;
    FxTrackedValue<float> mix;

    // Every value written and marked changed.
    void setAll (const Reverb11Room& r) noexcept;
};

struct Reverb11EngineSettings
{
    Reverb11EarlySettings early;
    Reverb11DiffuserSettings diffusers;
    Reverb11FeedSettings feed;
    Reverb11TankSettings tank;
    FxOnePoleSettings<float> lowpass;
    Reverb11EqSettings eq;
    Reverb11MixSettings mix;
    FxTrackedValue<float> sampleRate;
    Reverb11RoomValues room;
};

// The early-reflection patterns: six (seconds, gain) pairs each. Pairs 1
// and 3 read the left line into the left output, 2 the right line into the
// left, 4 and 6 the right line into the right, 5 the left into the right.
inline constexpr int kReverb11PatternCount = 19;
extern const float reverb11EarlyPatterns[kReverb11PatternCount][6][2];

// The feed-tap gain polynomial k (0 .. 3) at a feed shape, times 2.
float reverb11FeedGain (int k, float shape) noexcept;

class Reverb11Engine
{
public:
    static constexpr int kDiffusers = 5;
    static constexpr int kFeedTaps = 4;

    // Room for every line at `maxRate`, taken off the audio thread.
    void reserve (float maxRate);

    // Applies the changed values of the record; the sample rate marked
    // changed configures everything from the room values and clears the
    // tail.
    void configure (Reverb11EngineSettings& s);

    void configureEarly (Reverb11EarlySettings& s) noexcept;
    void configureDiffusers (Reverb11DiffuserSettings& s);
    void configureFeed (Reverb11FeedSettings& s) noexcept;
    void designOutputEq (Reverb11EqSettings& s) noexcept;

    // The source's configuration with every state cleared.
    void resetFrom (const Reverb11Engine& source);

    void process (float& left, float& right) noexcept;

    // Read-outs for tests.
    float dryGain() const noexcept { return dry; }
    float wetGain() const noexcept { return wet; }
    float earlyDelay (int pair) const noexcept { return early[pair].delay; }
    float earlyTapGain (int pair) const noexcept { return early[pair].gain; }
    float feedDelay (int side, int tap) const noexcept { return feed[side & 1][tap].delay; }
    float feedTapGain (int side, int tap) const noexcept { return feed[side & 1][tap].gain; }
    float diffuserGain (int side, int position) const noexcept { return diffusers[side & 1][position].gain; }
    float diffuserDelay (int side, int position) const noexcept { return diffusers[side & 1][position].delay; }
    size_t earlyLineLength() const noexcept { return earlyLines[0].size(); }
    const Reverb11Section& outputEq() const noexcept { return eqSections[0]; }
    const FxOnePoleFilter<float>& outputLowpass() const noexcept { return lowpass[0]; }
    const Reverb11Tank& getTank() const noexcept { return tank; }
    // The whole delay a tap of each kind reads at (never beyond the line).
    uint64_t earlyWhole (int pair) const noexcept { return early[pair].whole; }
    uint64_t feedWhole (int side, int tap) const noexcept { return feed[side & 1][tap].whole; }
    uint64_t directWhole (int side) const noexcept { return direct[side & 1].whole; }

private:
    struct Tap
    {
        float delay = 0.0f;
        float gain = 0.0f;
        uint64_t whole = 0;
    };

    void configureTank (Reverb11TankSettings& s);
    void configureLowpass (FxOnePoleSettings<float>& s) noexcept;
    void setMix (float position) noexcept;
    uint64_t whole (float delay) const noexcept;

    FxOnePoleFilter<float> lowpass[2];
    Reverb11Section eqSections[2];
    FxDelayLine<float> earlyLines[2];
    Tap early[6];
    FxAllpassDelay<float> diffusers[2][kDiffusers];
    Tap feed[2][kFeedTaps];
    Tap direct[2];
    Reverb11Tank tank;
    float dry = 1.0f;
    float wet = 0.0f;
};
