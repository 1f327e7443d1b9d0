#pragma once

#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsmoothing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>

// The signal engine of the bucket-brigade delay. Mono inside: the two inputs
// are summed and run through an input high-pass and an oversampled
// saturating low-pass (the input-gain stage), a compressor, anti-alias
// low-passes, a 5 s line whose read point an integrated LFO moves, an output
// saturator, reconstruction low-passes, an expander, optional hiss, tone
// filters and a separately filtered feedback loop; the wet signal is added
// to both dry channels.
//
// The engine only runs: its owner's settings update writes every
// coefficient, configures every section and sizes the line.
template <typename T>
struct BBDEngine
{
    T driveResistance = T (0);
    T inGainKnob = T (0);
    T feedbackGain = T (0);
    T lfoAmount = T (0);
    FxDelayLine<T> delayLine;
    T delaySamples = T (0);
    T dryGain = T (0);
    T wetGain = T (0);
    FxCrossfader<T> crossfader; // the equal-power pair before the model's scaling
    FxResampler<T> resampler;
    FxShaperTable<T> saturatorTable;
    FxShaperTable<T> outputSaturatorTable;
    FxShaperTable<T> compressorGainTable;
    FxShaperTable<T> expanderGainTable;
    FxShaperTable<T> lfoWaveTable;
    FxOnePoleFilter<T> outputShelf;
    FxOnePoleFilter<T> inputHighpass;
    FxOnePoleFilter<T> outputHighpass;
    FxOnePoleFilter<T> outputLowpass;
    FxOnePoleFilter<T> hissShelf;
    FxExpLowpass<T> saturatorLowpass;
    T feedbackLowpassState = T (0);
    T feedbackLowpassB = T (0);
    T feedbackLowpassP = T (0);
    FxOnePoleFilter<T> feedbackShelf;
    FxOnePoleFilter<T> feedbackHighpass;
    FxFollowerLevel<T> compressorEnvelope;
    FxAttackRelease<T> expanderEnvelope;
    FxOnePoleFilter<T> variableHighpass;
    FxBiquad<T> preLowpass2;
    FxOnePoleFilter<T> preLowpass1;
    FxBiquad<T> postLowpass1;
    FxBiquad<T> postLowpass2;
    FxBiquad<T> outputPeak;
    FxBiquad<T> feedbackPeak1;
    FxBiquad<T> feedbackPeak2;
    FxOnePoleFilter<T> biasLowpass;
    std::mt19937 noise;
    T driveGain = T (1);
    T lfoPhase = T (0);
    T lfoIncrementTarget = T (0);
    T lfoIncrement = T (0);
    T lfoOffset = T (0);
    T lfoSlope = T (0);
    uint64_t lfoCycleSamples = 0;
    T lfoCentre = T (0);
    T lfoDelayScale = T (0);
    T lfoSpeedScale = T (0);
    T extraDelay = T (0);
    T expanderScale = T (0);
    T feedbackSample = T (0);
    T hissLevel = T (0);
    T directBlend = T (0);
    T saturatorPrevious = T (0);
    T highpassAmount = T (0);
    T outputLevel = T (0);
    T wetLevel = T (0);
    T variableHighpassOut = T (0);
    T variableHighpassIn = T (0);

    // The farthest the line is read: the interpolation's second sample must
    // still lie behind the one just written.
    T maxReadDelay = T (0);

    BBDEngine() { reseed(); }

    // A fresh non-deterministic seed; only the generator's kind is fixed.
    void reseed()
    {
        std::random_device device;
        noise.seed (device());
    }

    // Every state to zero; coefficients, tables, banks and the generator
    // stay (the hiss sequence goes on).
    void clear() noexcept
    {
        for (auto* f : { &outputShelf, &inputHighpass, &outputHighpass, &outputLowpass, &hissShelf, &feedbackShelf,
                         &feedbackHighpass, &variableHighpass, &preLowpass1, &biasLowpass })
            f->reset();
        for (auto* f : { &preLowpass2, &postLowpass1, &postLowpass2, &outputPeak, &feedbackPeak1, &feedbackPeak2 })
            f->reset();
        saturatorLowpass.reset();
        feedbackLowpassState = T (0);
        compressorEnvelope.reset();
        expanderEnvelope.reset();
        lfoPhase = lfoOffset = lfoSlope = T (0);
        lfoCycleSamples = 0;
        feedbackSample = saturatorPrevious = variableHighpassOut = variableHighpassIn = T (0);
        std::fill (delayLine.buffer.begin(), delayLine.buffer.end(), T (0));
        delayLine.writeIndex = 0;
    }

    // The linear read `at` samples behind the one just stored (0 reads it),
    // held within the line: never before it, never so far back that the
    // second point wraps onto the newest samples.
    T readLine (T at) const noexcept
    {
        return delayLine.readLinearWithin (at > T (0) ? (at < maxReadDelay ? at : maxReadDelay) : T (0));
    }

    // One host-rate sample pair.
    void processPair (T& left, T& right) noexcept
    {
        const T w = inputHighpass.process (left + right);

        // The input-gain stage: a one-pole low-pass (its own rate fixed at
        // 192 kHz) whose output runs through the clipper and feeds back, run
        // once per phase of the converter: fed the held sample scaled by the
        // phase's up sum, its outputs weighted by the down sums.
        const T drive = driveGain * saturatorLowpass.b0;
        const T pull = saturatorLowpass.a1;
        T y0 = saturatorPrevious;
        const T v = resampler.process (w, [&] (T u) noexcept
        {
            y0 = saturatorTable.evaluate (drive * u - pull * y0);
            return y0;
        });
        saturatorPrevious = y0;

        T d = (v - feedbackGain * feedbackSample) * T (1.1220185);
        d = compressorGainTable.evaluate (compressorEnvelope.process (std::abs (d))) * d;
        const T z = preLowpass1.process (preLowpass2.process (d));

        const T lfo = lfoWaveTable.evaluate (lfoPhase) - lfoCentre;
        lfoPhase += lfoIncrement;
        if (lfoPhase > T (1))
        {
            lfoPhase -= T (1);
            const T period = static_cast<T> (lfoCycleSamples) * lfoIncrement / lfoIncrementTarget;
            lfoIncrement = lfoIncrementTarget;
            if (period > T (0))
            {
                if (lfoOffset > T (0))
                    lfoSlope = T (-0.5) * lfoOffset / period;
                else if (lfoOffset < T (0))
                    lfoSlope = T (-0.25) * lfoOffset / period;
            }
            lfoCycleSamples = 0;
        }
        else
            ++lfoCycleSamples;
        lfoOffset = lfoOffset + lfo * lfoAmount + lfoSlope;

        delayLine.store (z);
        const T r = readLine (lfoOffset + extraDelay + delaySamples);
        delayLine.advance();

        const T r1 = T (4.2) * outputLevel * r;
        const T y = highpassAmount * (variableHighpass.b1 * variableHighpassIn - variableHighpass.a1 * variableHighpassOut)
                  + variableHighpass.b0 * r1;
        variableHighpassOut = y;
        variableHighpassIn = r1;

        const T bias = biasLowpass.process (T (0.03));
        const T r2 = outputSaturatorTable.evaluate (y + bias) / outputLevel;
        const T w3 = postLowpass2.process (postLowpass1.process (r2)) + directBlend * r2;

        constexpr T toUnit = T (1) / T (4294967296.0);
        const T u = static_cast<T> (static_cast<T> (noise()) * toUnit);
        const T h = hissShelf.process (hissLevel * (T (2) * u - T (1)));

        const T level = expanderEnvelope.process (std::abs (T (0.447) * w3));
        const T s = expanderGainTable.evaluate (level) * w3 * wetLevel + h;

        const T wet = outputLowpass.process (outputHighpass.process (outputShelf.process (outputPeak.process (s))));

        feedbackLowpassState = feedbackLowpassB * s + feedbackLowpassP * feedbackLowpassState;
        feedbackSample = feedbackHighpass.process (
            feedbackShelf.process (feedbackPeak2.process (feedbackPeak1.process (feedbackLowpassState))));

        const T wetOut = wet * wetGain;
        left = left * dryGain + wetOut;
        right = right * dryGain + wetOut;
    }
};
