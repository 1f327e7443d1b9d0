#pragma once

#include "circuits/convolution/fftreal.h"
#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstdint>

// The hold, a spectral freeze: switched on, it takes the last moments of the
// input (decimated to a third of the rate, a sixth above 48 kHz), measures
// the magnitude and the phase advance per hop of every bin from two
// overlapping frames, and from then on resynthesises that spectrum with a
// phase vocoder, four overlapping frames per cycle, for as long as the
// switch stays on. The work is spread over the samples of the cycle: at most
// one transform, one bin and one cleared element per sample.
struct HoldSettings
{
    FxSmootherCoeffs<float> coeffs; // 0.125 s
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<bool> switchOn; // a write counts even when it repeats the value
    FxSmoothedValue<float> mix;
    FxSmoothedValue<float> level; // dB
    FxTrackedValue<uint8_t> attack, release;

    bool hasChanges() noexcept;
};

class HoldEngine
{
public:
    static constexpr int kFrame = 1024;
    static constexpr int kBins = kFrame / 2 + 1; // 0 .. 512, the rest mirror them
    static constexpr int kStaged = 519;          // bins staged per frame
    static constexpr int kHistory = 4096;
    static constexpr int kClearSteps = 2051;
    static constexpr float kQuiet = 3.16e-6f;
    static constexpr float kFloor = -0.2f;

    HoldEngine();

    // Applies what the record flags (interval 1 from the constructor, 4 at a
    // control tick). A new rate rebuilds the engine.
    void updateSettings (HoldSettings& s, unsigned controlInterval) noexcept;

    // Everything but the buffers and settings: decimator, cycle, envelope
    // (silent, switch flag on) and a clear of every buffer over the next
    // samples.
    void reset() noexcept;

    float process (float x) noexcept;

    float heldGain = 0.86f, dryGain = 1.0f;

    // Seconds of the attack and release indices (0 for any other index).
    static float attackSeconds (uint8_t index) noexcept;
    static float releaseSeconds (uint8_t index) noexcept;

    // Read-outs for tests.
    int decimation() const noexcept { return reload + 1; }
    int cycleLength() const noexcept { return cycle; }
    int cyclePosition() const noexcept { return position; }
    float ramp() const noexcept { return envelope; }
    float gain() const noexcept { return envelopeGain; }
    float step() const noexcept { return currentStep; }
    float attackStep() const noexcept { return attackIncrement; }
    float releaseStep() const noexcept { return releaseIncrement; }
    float levelGain() const noexcept { return levelFactor; }
    bool resynthesising() const noexcept { return synthesising; }
    bool analysisPending() const noexcept { return pending; }
    bool captureRequested() const noexcept { return requested; }
    bool clearing() const noexcept { return clearingOn; }
    float magnitude (int bin) const noexcept { return mean[static_cast<size_t> (bin)]; }
    float phaseAdvance (int bin) const noexcept { return advance[static_cast<size_t> (bin)]; }
    const std::array<float, kHistory>& history() const noexcept { return historyBuffer; }
    int historyWriteIndex() const noexcept { return writeIndex; }

private:
    void configure (float fs) noexcept;
    void fillNoise (int from, int count) noexcept;
    float noise() noexcept;
    void capture() noexcept;
    void synthesise (int frame) noexcept;
    void analyseBin (int bin) noexcept;
    void measureBin (int bin) noexcept;
    void clearStep() noexcept;
    // Bin b of an analysis spectrum (the packed real-transform layout).
    static void binOf (const std::array<float, kFrame>& spectrum, int b, float& re, float& im) noexcept;

    ffft::FFTRealFixed<float, 10> fft;

    // Decimator.
    float accumulator = 0.0f, completed = 0.0f;
    int countdown = 0, reload = 2;
    float inputGain = 0.3333f;

    std::array<float, kHistory> historyBuffer {};
    int writeIndex = kHistory - 1;
    std::array<float, kFrame> window {};

    // Analysis frames (windowed history) and their spectra.
    std::array<float, kFrame> frameA {}, frameB {}, spectrumA {}, spectrumB {};
    std::array<float, kFrame> magnitudeA {}, magnitudeB {}, mean {};
    std::array<std::array<float, kFrame>, 4> phases {};
    std::array<float, kFrame> advance {};
    // Staged spectra (bins 0 .. 518), the packed spectrum of the next
    // inverse transform, and the four synthesis frames (one spare sample).
    std::array<std::array<float, kStaged>, 4> stagedRe {}, stagedIm {};
    std::array<float, kFrame> packed {};
    std::array<std::array<float, kFrame + 1>, 4> synthesis {};

    int cycle = 3 * kFrame;
    int hop = 3 * kFrame / 4;
    int position = 0;
    int clearIndex = 0;

    float envelope = 0.0f, envelopeGain = 0.0f, currentStep = 0.0f, attackIncrement = 0.0f, releaseIncrement = 0.0f;

    bool requested = false, pending = false, ready = false, synthesising = false, clearingOn = false,
         captureFade = false, quiet = true, doubleQuiet = true;

    float rate = 44100.0f;
    float switchFlag = 0.0f;
    float levelFactor = 1.0f;
    uint32_t noiseState = 0;
};

template <typename T>
class ZEPH_Hold;

template <>
class ZEPH_Hold<float> final : public DigitalFXCore<float>
{
public:
    ZEPH_Hold();

    void prepare (float newSampleRate) override;
    void reset() override;
    void processMono (float& sample) override;
    void processStereo (float& left, float& right) override;
    void setParameter (const juce::String& name, float value) override;

    const HoldEngine& getEngine() const noexcept { return engine; }
    const HoldSettings& getSettings() const noexcept { return settings; }

private:
    void applyPendingSettings() noexcept;

    HoldSettings settings;
    HoldEngine engine;
};

// "In" to "Out" through the float core in both precisions.
template <typename T>
using hold_ZEPH_circuit = FxCoreCircuit<ZEPH_Hold<float>, T>;
