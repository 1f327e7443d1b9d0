#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxpairlanes.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/pitch/shifteranalysis.h"

#include <array>
#include <cstdint>
#include <vector>

// The two-voice engine of the detune: each voice is a delay-line pitch
// shifter whose read heads drift by the voice's speed offset and jump back
// (or forward) by a splice length when they leave their range, crossfading
// along a half-Hann curve. The splice length follows the input's period,
// found by the decimated correlation the other delay-line shifters use.
// Each voice is split at 1500 Hz: the low band splices on the full signal
// with long crossfades, the high band on a high-passed copy with short ones.
// After an onset the voices splice by a fixed period for a while. The voices
// then pass an 8 kHz low-pass, the low and high cut, their own delay and a
// width blend over the two outputs.

// What the owner sets. The filter records are filled by configure.
struct DetuneEngineSettings
{
    enum Filter : size_t
    {
        prefilter,
        bandLowpass,
        splitHighpass,
        topLowpass,
        lowCut1,
        lowCut2,
        highCut1,
        highCut2,
        filterCount = 10
    };
    std::array<FxBiquadSettings<float>, filterCount> filters;
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<float> minimumFrequency; // Hz: fade and line lengths
    FxTrackedValue<float> lowCut;           // Hz, 0 leaves the stage
    FxTrackedValue<float> highCut;          // Hz, 0 leaves the stage
    FxTrackedValue<float> width;            // 1: voice 1 left, voice 2 right
    FxTrackedValue<bool> twoVoices;

    // A fresh record for a rate: 100 Hz, cuts 20 and 6000 Hz, width 1, two
    // voices, every entry flagged.
    void init (float fs) noexcept;
};

class DetuneEngine
{
public:
    // Per voice: its read heads, fade positions and splice lengths.
    struct Voice
    {
        float lowA = 0.0f, lowB = 0.0f, highA = 0.0f, highB = 0.0f;
        float lowFade = 0.0f, highFade = 0.0f;
        float lowSplice = 0.0f, highSplice = 0.0f;
        int32_t onsetSplices = 0;
        float onsetHead = 0.0f, onsetFade = 0.0f, onsetStep = 0.0f, previousOnsetFade = 0.0f;
        float low = 0.0f, high = 0.0f;
    };

    // The slope detector on the prefiltered mono input: `gate` is 0 for a
    // hold time after a jump of the signal, 1 otherwise.
    struct OnsetGate
    {
        float previous = 0.0f, peak = 0.0f, threshold = 0.0f, windowCountdown = 0.0f, holdCountdown = 0.0f;
        float gate = 1.0f, previousGate = 0.0f;

        void step (float m, float window, float hold) noexcept;
    };

    // Written by the owner between samples.
    float speed[2] {};           // pitch ratio - 1
    uint64_t readDelay[2] { 0, 0 }; // voice lines, samples

    // Room for every buffer at rate fs, taken off the audio thread; the
    // configuration at that rate then stays within it.
    void reserve (float fs);

    // Applies what the record flags; a new rate rebuilds everything and puts
    // the heads at their starting delays.
    void configure (DetuneEngineSettings& s);

    // Clears the signal state; configuration, heads, period and the read
    // delays stay.
    void reset() noexcept;

    void process (float left, float right) noexcept;

    float outL = 0.0f, outR = 0.0f;

    // Read-outs for tests.
    const Voice& voice (int i) const noexcept { return voices[static_cast<size_t> (i & 1)]; }
    const OnsetGate& onsetGate() const noexcept { return onset; }
    float period() const noexcept { return detectedPeriod; }
    float fadeLength() const noexcept { return fadeN; }
    float minimumHeadDelay() const noexcept { return minHead; }
    float headLimit() const noexcept { return maxHead; }
    float lagOffset() const noexcept { return lagOffsetSamples; }
    float defaultPeriodSamples() const noexcept { return defaultPeriod; }
    int decimation() const noexcept { return decimationFactor; }
    float width() const noexcept { return widthFactor; }
    bool twoVoices() const noexcept { return voicesOn; }
    float fade (float x) const noexcept;
    const FxCrossfadeDelayLine<float>& voiceLine (int i) const noexcept { return voiceLines[static_cast<size_t> (i & 1)]; }
    size_t historyLength() const noexcept { return full[0].size(); }
    // Voice i's cut stages, `half` 0 or 1 of the two sections of each.
    const FxBiquad<float>& lowCutStage (int i, int half = 0) const noexcept
    {
        return lowCutSections[static_cast<size_t> (i & 1)][static_cast<size_t> (half & 1)];
    }
    const FxBiquad<float>& highCutStage (int i, int half = 0) const noexcept
    {
        return highCutSections[static_cast<size_t> (i & 1)][static_cast<size_t> (half & 1)];
    }
    float correlation (int lag) const noexcept { return correlator.at (lag); }

    static uint64_t historyLengthFor (float fs) noexcept;
    static uint64_t voiceLineLengthFor (float fs) noexcept;

private:
    void configureRate (DetuneEngineSettings& s);
    using StageSections = std::array<FxBiquad<float>, 2>;
    void retune (StageSections& stage, FxBiquadSettings<float>& record, float hz) noexcept;
    void runVoice (size_t i, float delta) noexcept;
    bool spliceHeads (float& a, float& b, float span, float splice, float delta) const noexcept;
    float crossfadeHeads (const FxDelayLine<float>& line, float& a, float& b, float& position, float step,
                          float delta) const noexcept;
    void detectPeriod() noexcept;
    float limitHead (float d) const noexcept { return d > 0.0f ? (d < maxHead ? d : maxHead) : 0.0f; }
    float readHead (const FxDelayLine<float>& line, float& head) const noexcept
    {
        head = limitHead (head);
        return line.readLinearWithin (head);
    }

    // Full band and high band per side, and the analysis signal.
    FxDelayLine<float> full[2], high[2], analysis;
    FxCrossfadeDelayLine<float> voiceLines[2];

    // Every stage is the same section twice over, so its slope is twice a
    // single section's: the cuts fall at 24 dB an octave.
    std::array<FxBiquad<float>, 2> prefilterSections;
    std::array<FxBiquad<float>, 4> bandLow[2];  // per voice: the 1500 Hz low-pass in four sections
    std::array<FxBiquad<float>, 4> split[2];    // per side: the 1500 Hz high-pass in four sections
    StageSections topSections[2], lowCutSections[2], highCutSections[2]; // per voice

    // What runs: the two sides' (or voices') sections of each stage as the
    // two lanes of one, coefficients taken from the designs above.
    struct PairSection
    {
        FxPair<float> a1 {}, a2 {}, b0 {}, b1 {}, b2 {}, z1 {}, z2 {};

        void take (const FxBiquad<float>& p, const FxBiquad<float>& q) noexcept
        {
            a1 = fxPairOf (p.a1, q.a1);
            a2 = fxPairOf (p.a2, q.a2);
            b0 = fxPairOf (p.b0, q.b0);
            b1 = fxPairOf (p.b1, q.b1);
            b2 = fxPairOf (p.b2, q.b2);
        }
        // Regrouped as fxProcessSection does, so the input passes one
        // product and one sum: the chains of fourteen paired sections a
        // sample are what the engine's time goes to.
        FxPair<float> process (FxPair<float> x) noexcept
        {
            const FxPair<float> feedback = a1 * z1 + a2 * z2;
            const FxPair<float> fromState = (b1 * z1 + b2 * z2) - b0 * feedback;
            z2 = z1;
            z1 = x - feedback;
            return b0 * x + fromState;
        }
        void clear() noexcept { z1 = z2 = FxPair<float> {}; }
    };
    std::array<PairSection, 4> splitPairs, bandPairs;
    std::array<PairSection, 2> topPairs, lowCutPairs, highCutPairs;
    void takeStagePairs (std::array<PairSection, 2>& pairs, const StageSections (&stage)[2]) noexcept;
    void takePairCoefficients() noexcept;

    // The analysis low-pass: designed by the symmetric FIR, run here on a
    // doubled ring (every window contiguous) with four partial sums.
    static constexpr size_t kFirTaps = 41;
    FxSymmetricFirSettings<float> firSettings;
    FxSymmetricFir<float> analysisLowpass;
    std::array<float, kFirTaps / 2 + 1> firKernel {};
    std::array<float, 2 * kFirTaps> firRing {};
    size_t firPosition = 0;
    float analysisFilter (float x) noexcept;
    FxFollowerLevel<float> level;
    std::vector<float> fadeTable; // N + 1 points

    OnsetGate onset;
    ShifterPeriodCorrelator<float> correlator;
    int32_t frameCountdown = 0;
    float detectedPeriod = 0.0f;

    float lowSpan = 1.0f, highSpan = 1.0f, lowStep = 1.0f, highStep = 1.0f;
    Voice voices[2];

    // Derived at configuration.
    float rate = 0.0f;
    float fadeN = 1.0f;
    float minHead = 0.0f;
    float maxHead = 0.0f;
    float initialA = 0.0f, initialB = 0.0f;
    float lagOffsetSamples = 0.0f;
    int64_t lagTap = 0;
    float defaultPeriod = 0.0f;
    int decimationFactor = 4;
    float decimationGain = 0.25f;
    int32_t frameLength = 0;
    float peakWindow = 0.0f;
    float transientHold = 0.0f;
    float transientHeadStart = 0.0f;
    float transientSpeedScale = 0.0f;

    float widthFactor = 1.0f;
    bool voicesOn = true;
};
