#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxsmoothing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Turns picked notes into volume swells. The audio is delayed by the mute
// time while the undelayed input is watched for onsets: a sample-to-sample
// jump larger than a margin times the largest jump of the previous analysis
// block. An onset closes the gain before the onset itself reaches the
// output, holds it closed for the mute time, then opens it linearly over the
// attack time. A two-pole fade filter darkens the signal while the gain is
// low and is transparent at full gain.
//
// The first 11 blocks after a reset pass at full gain: they only learn the
// margin. On a rising edge the signed jump leaves a negative threshold, so
// the mute re-triggers until the slope turns or the block ends; the gain
// therefore opens about one mute time after the last sample of the rise.
template <typename T>
struct SwellSettings
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> threshold; // t: margin 10^((2 + 20 t^2) / 20)
    FxTrackedValue<T> muteTime;  // ms, used within 0 .. 500
    FxTrackedValue<T> attack;    // ms, used within 0 .. 1000
    FxTrackedValue<T> blockTime; // ms, used within 0 .. 1000

    void init (T fs, T t, T muteMs, T attackMs, T blockMs) noexcept
    {
        sampleRate.set (fs);
        threshold.set (t);
        muteTime.set (muteMs);
        attack.set (attackMs);
        blockTime.set (blockMs);
    }

    bool hasPendingChanges() noexcept { return fxRecordChanged (sampleRate, threshold, muteTime, attack, blockTime); }
};

template <typename T>
class SwellEngine
{
public:
    static constexpr T kMaxMuteMs = T (500);
    static constexpr T kMaxAttackMs = T (1000);
    static constexpr T kMaxBlockMs = T (1000);

    T attackStep = T (1);
    T releaseStep = T (1);
    T sampleRate = T (0);
    T blockPeak = T (0);
    T onsetThreshold = T (0);
    T ratio = T (1);
    T decayScale = T (0.5);
    T blockCountdown = T (0);
    T blockLength = T (0);
    T previous = T (0);
    T armed = T (0);
    T muteSamples = T (0);
    T muteCountdown = T (0);
    T delaySamples = T (0);
    T minOnsetLevel = T (0.000316228);
    T decayHoldSamples = T (0);
    T levelWeight = T (0.005);
    int32_t blockCount = 0;
    T decayCounter = T (0);
    T gain = T (1);
    T fadeBand = T (0);
    T fadeLow = T (0);
    T fadeCoeff = T (1);
    FxFollowerLevel<T> slowEnvelope;
    FxFollowerLevel<T> fastEnvelope;
    T fadeCoeffMin = T (1);
    FxCrossfadeDelayLine<T> delayLine;

    // The look-ahead line's room for rates up to maxRate, off the audio
    // thread, so that a rate change at a control tick only re-indexes it.
    void reserve (T maxRate) { delayLine.reserve (lineLengthFor (maxRate)); }

    static size_t lineLengthFor (T fs) noexcept
    {
        return static_cast<size_t> (FxDelaySettings<T>::lengthFor (fs, T (0.5)));
    }

    // Back to the state of a new engine, keeping the line's memory.
    void restart() noexcept
    {
        levelWeight = T (0.005);
        minOnsetLevel = T (0.000316228);
        gain = T (1);
        blockLength = T (0);
        muteCountdown = T (0);
        blockCount = 0;
        decayCounter = T (0);
        fadeBand = fadeLow = T (0);
        slowEnvelope.level = fastEnvelope.level = T (0);
        delayLine.buffer.clear();
        delayLine.writeIndex = 0;
    }

    void applySettings (SwellSettings<T>& s) noexcept
    {
        if (s.sampleRate.changed)
        {
            for (auto* entry : { &s.sampleRate, &s.threshold, &s.muteTime, &s.attack, &s.blockTime })
                entry->apply();
            const T fs = s.sampleRate.applied;
            fadeBand = fadeLow = T (0);
            // The fade corner (20 kHz) is held at half the rate: above it the
            // coefficient passes the filter's stability bound of 1.236.
            const T x = fs > T (40000) ? T (20000) / fs : T (0.5);
            constexpr T twoPi = T (6.283185307179586);
            fadeCoeffMin = fadeCoeff = x * (twoPi + T (17.7) * (x * x - x));
            slowEnvelope.level = fastEnvelope.level = T (0);
            slowEnvelope.attack = fastEnvelope.attack = coefficient (T (1000), fs);
            slowEnvelope.release = coefficient (T (2.5), fs);
            fastEnvelope.release = coefficient (T (33.333333333333336), fs);

            FxCrossfadeDelaySettings<T> line;
            line.init (fs > T (0) ? fs : T (0), T (0.5), T (0.2));
            delayLine.configure (line);
            sampleRate = fs;
            decayHoldSamples = T (0.002) * fs;
            s.threshold.changed = s.muteTime.changed = s.attack.changed = s.blockTime.changed = true;
        }
        if (s.threshold.changed)
        {
            s.threshold.apply();
            const T t = s.threshold.applied;
            ratio = std::pow (T (10), t * t + T (0.1));
            decayScale = T (0.5);
        }
        if (s.attack.changed)
        {
            s.attack.apply();
            const T n = clampTo (s.attack.applied, kMaxAttackMs) * T (0.001) * sampleRate;
            attackStep = n < T (1) ? T (1) : T (1) / n;
        }
        if (s.muteTime.changed)
        {
            s.muteTime.apply();
            const T n = clampTo (s.muteTime.applied, kMaxMuteMs) * T (0.001) * sampleRate;
            // A zero mute closes at once rather than dividing by zero.
            releaseStep = n > T (0) ? T (1.2) / n : T (1);
            muteSamples = delaySamples = n;
        }
        if (s.blockTime.changed)
        {
            s.blockTime.apply();
            blockLength = clampTo (s.blockTime.applied, kMaxBlockMs) * T (0.001) * sampleRate;
        }
    }

    void detect (T x) noexcept
    {
        const T d = previous - x;
        const T m = std::abs (x * levelWeight) + std::abs (d);
        previous = x;
        if (m > blockPeak)
            blockPeak = m;

        const T a = std::abs (x);
        slowEnvelope.level = (slowEnvelope.level - a) * (a > slowEnvelope.level ? slowEnvelope.attack : slowEnvelope.release) + a;
        fastEnvelope.level = (fastEnvelope.level - a) * (a > fastEnvelope.level ? fastEnvelope.attack : fastEnvelope.release) + a;

        if (slowEnvelope.level > T (3) * fastEnvelope.level)
            decayCounter = decayHoldSamples;
        else
            decayCounter = decayCounter >= T (1) ? decayCounter - T (1) : T (0);

        blockCountdown -= T (1);
        if (blockCountdown < T (0))
        {
            if (blockCount < 1000000)
                ++blockCount;
            onsetThreshold = blockPeak * ratio;
            blockCountdown = blockLength;
            blockPeak = T (0);
        }

        const T th = decayCounter > T (0) ? onsetThreshold * decayScale : onsetThreshold;
        if (m > th && m > minOnsetLevel && blockCount > 10)
        {
            muteCountdown = muteSamples;
            onsetThreshold = d;
            armed = T (0);
            blockCount = 11;
        }

        muteCountdown -= T (1);
        if (muteCountdown < T (0))
        {
            armed = T (1);
            muteCountdown = T (0);
        }

        if (armed > T (0))
        {
            gain += attackStep;
            fadeCoeff = T (1);
        }
        else
        {
            gain -= releaseStep;
            fadeCoeff = T (1) - (T (1) - fadeCoeffMin) * (T (1) - gain);
        }
        gain = std::clamp (gain, T (0), T (1));
        if (blockCount <= 10)
            gain = T (1);
    }

    T process (T x) noexcept
    {
        detect (x);
        delayLine.store (x);
        const T d = delayLine.read (static_cast<uint64_t> (delaySamples));
        const T v = (d * gain - fadeBand - fadeLow) * fadeCoeff + fadeBand;
        fadeBand = v;
        fadeLow = v * fadeCoeff + fadeLow;
        delayLine.advance();
        return fadeLow;
    }

    // The reset of the owners: the signal state cleared, the settings-derived
    // values, the block countdown and peak, the onset threshold, the previous
    // sample, the armed flag and the mute countdown kept.
    void resetSignal() noexcept
    {
        blockCount = 0;
        decayCounter = T (0);
        gain = T (1);
        fadeBand = fadeLow = T (0);
        slowEnvelope.level = fastEnvelope.level = T (0);
        delayLine.resetCrossfadeFrom (delayLine);
    }

private:
    static T coefficient (T k, T fs) noexcept { return fs > T (0) ? std::pow (T (0.1), k / fs) : T (0); }

    static T clampTo (T v, T hi) noexcept { return v > T (0) ? (v < hi ? v : hi) : T (0); }
};
