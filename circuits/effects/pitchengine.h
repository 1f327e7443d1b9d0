#pragma once

#include "circuits/convolution/fftreal.h"
#include "circuits/framework/jbuffer.h"

#include <cmath>
#include <memory>
#include <type_traits>

// Two envelopes and a delay line. The pitch engine uses them to raise its
// output towards the level of its own delayed input; the envelope-matcher
// circuits impose a side chain's level on their main input with match().
//
// Envelope step: with m = |x| and envelope e, k is the attack coefficient
// when m > e and the release coefficient otherwise; e = (1 - k) m + k e.
template <typename T>
struct envelopematch
{
    static_assert (std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double samples");

    jbuffer<T> delayLine;
    int writeIndex = 0;
    T sourceEnvelope = 0;
    T targetEnvelope = 0;
    T attackCoefficient = 0;
    T releaseCoefficient = 0;

    // Allocates max(1, delaySamples) zeroed samples of delay, clears both
    // envelopes and sets the coefficients that halve the distance between
    // envelope and magnitude after the given times (attack held to 0.001 ..
    // 1000 ms, release to 0.1 .. 10000 ms) at sampleRate.
    void setup (int delaySamples, float attackMs, float releaseMs, float sampleRate);

    // The coefficient halving the distance after ms milliseconds at rate:
    // 0.5 ^ (1 / (ms * 0.001 * rate)), in double. 0 when the rate is not
    // positive (the envelope then follows the magnitude at once).
    static double halvingCoefficient (double ms, double rate) noexcept;

    static T step (T magnitude, T envelope, T attack, T release) noexcept
    {
        const T k = magnitude > envelope ? attack : release;
        return (T (1) - k) * magnitude + k * envelope;
    }

    // The input of delay-line-size samples ago; x takes its place.
    T delay (T x) noexcept
    {
        const T b = delayLine[writeIndex];
        delayLine[writeIndex] = x;
        if (++writeIndex >= delayLine.getSize())
            writeIndex = 0;
        return b;
    }

    // One step of both envelopes; main scaled by source / target envelope,
    // 0 while the target envelope is 0. Unlimited: may raise or attenuate.
    T match (T source, T main) noexcept
    {
        sourceEnvelope = step (std::abs (source), sourceEnvelope, attackCoefficient, releaseCoefficient);
        targetEnvelope = step (std::abs (main), targetEnvelope, attackCoefficient, releaseCoefficient);
        if (targetEnvelope == T (0))
            return targetEnvelope;
        return (sourceEnvelope / targetEnvelope) * main;
    }
};

// A phase-vocoder pitch shifter fed and drained one sample at a time. Every
// hop samples it windows the last N inputs (periodic Hann), transforms them,
// estimates each bin's true frequency from its phase advance since the last
// frame, moves magnitudes and frequencies to the bins scaled by the pitch
// factor, rebuilds the phases by accumulating the shifted frequencies and
// overlap-adds the inverse transform. An input sample reaches the output
// exactly N samples later; at pitch factor 1 a steady signal comes out three
// times as loud (the window scale makes the analysis-synthesis gain 3 for
// any overlap).
//
// With envelope matching on, an output quieter than the input of N - hop
// samples ago is raised to that input's envelope; a louder one passes.
//
// setup allocates; processSample does not. The owner serialises setup,
// processSample and setPitchFactor.
template <typename T>
class stft_pitchshift_engine
{
    static_assert (std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double samples");

public:
    static constexpr int kMinLength = 4;
    static constexpr int kMaxLength = 65536;

    stft_pitchshift_engine();
    ~stft_pitchshift_engine();
    stft_pitchshift_engine (const stft_pitchshift_engine&) = delete;
    stft_pitchshift_engine& operator= (const stft_pitchshift_engine&) = delete;

    // (Re)initialises everything: N = fftLength held to 4 .. 65536 (and
    // rounded up to a power of two), oversampling held to 1 .. 10 (not a
    // number: 1), envelope matching held to 0 .. 1. Phases, FIFOs, the
    // accumulator and the envelopes start from zero; the output is silent
    // for the first N samples.
    void setup (int fftLength, double sampleRate, double pitchFactor, double oversampling, int envelopeMatching,
                double attackMs, double releaseMs);

    T processSample (T x) noexcept
    {
        inputFifo[rover] = x;
        T out = outputFifo[rover - latency];
        if (envelopeMatching != 0)
            out = matchEnvelope (x, out);
        if (++rover < length)
            return out;
        processFrame();
        rover = latency;
        return out;
    }

    // Takes effect with the next frame; the synthesis phases run on.
    void setPitchFactor (T factor) noexcept { pitchFactor = factor; }
    T getPitchFactor() const noexcept { return pitchFactor; }

    int getLength() const noexcept { return length; }
    int getHop() const noexcept { return hop; }
    int getLatency() const noexcept { return latency; }
    T getOverlap() const noexcept { return overlap; }
    bool isEnvelopeMatching() const noexcept { return envelopeMatching != 0; }
    T getBinSpacing() const noexcept { return binSpacing; }
    const jbuffer<T>& getWindow() const noexcept { return window; }
    const jbuffer<T>& getSynthesisPhases() const noexcept { return synthesisPhase; }
    const jbuffer<T>& getSynthesisMagnitudes() const noexcept { return synthesisMagnitude; }
    const jbuffer<T>& getSynthesisFrequencies() const noexcept { return synthesisFrequency; }
    const jbuffer<T>& getAnalysisMagnitudes() const noexcept { return analysisMagnitude; }
    const jbuffer<T>& getAnalysisFrequencies() const noexcept { return analysisFrequency; }
    const envelopematch<T>& getEnvelope() const noexcept { return envelope; }

    // Brings an angle into -pi .. pi by subtracting the even multiple of pi
    // nearest to it from zero's side (in double).
    static double wrapPhase (double d) noexcept;

private:
    T matchEnvelope (T x, T out) noexcept
    {
        const T delayed = envelope.delay (x);
        envelope.sourceEnvelope = envelopematch<T>::step (std::abs (delayed), envelope.sourceEnvelope,
                                                          envelope.attackCoefficient, envelope.releaseCoefficient);
        envelope.targetEnvelope = envelopematch<T>::step (std::abs (out), envelope.targetEnvelope,
                                                          envelope.attackCoefficient, envelope.releaseCoefficient);
        if (envelope.targetEnvelope == T (0))
            return T (0);
        if (envelope.sourceEnvelope > envelope.targetEnvelope)
            return out * (envelope.sourceEnvelope / envelope.targetEnvelope);
        return out;
    }

    void processFrame() noexcept;

    std::unique_ptr<ffft::FFTReal<T>> transform;
    jbuffer<T> lastPhase;
    jbuffer<T> synthesisPhase;
    jbuffer<T> accumulator;
    jbuffer<T> analysisFrequency;
    jbuffer<T> analysisMagnitude;
    jbuffer<T> synthesisFrequency;
    jbuffer<T> synthesisMagnitude;
    jbuffer<T> timeWork;
    jbuffer<T> spectrum;
    jbuffer<T> inputFifo;
    jbuffer<T> outputFifo;
    jbuffer<T> window;
    envelopematch<T> envelope;
    int envelopeMatching = 0;
    int rover = 0;
    T binSpacing = 0;
    T inverseBinSpacing = 0;
    T expectedAdvance = 0;
    T synthesisFactor = 0;
    int latency = 0;
    int hop = 1;
    T deviationFactor = 0;
    int length = 0;
    T pitchFactor = 1;
    T overlap = 1;
};

extern template struct envelopematch<float>;
extern template struct envelopematch<double>;
extern template class stft_pitchshift_engine<float>;
extern template class stft_pitchshift_engine<double>;
