#pragma once

#include "models/amps/cores/traceelfcompressor.h"
#include "models/amps/cores/traceelfpreamp.h"
#include "models/amps/frame/digitalampcore.h"
#include "models/amps/frame/smoothedparameter.h"

#include <cstdint>
#include <optional>

// The Trace Elliot Elf bass amplifier: one mono path of input compressor,
// preamp with an optional drive stage, three-band tone stack and volume. The
// drive switch fades the path out, swaps it while silent and fades it back
// in, so the switch never clicks.
namespace kvtPX
{
// What the core's knobs set, joined to the blocks they drive.
template <typename T>
struct TraceElfEngine
{
    T gainKnob = T (1);
    int32_t distortionOn = 0;
    T bassDb = T (0);
    T midDb = T (0);
    T trebleDb = T (0);
    T volumeDb = T (0);
    T compressorCentre = T (0.4);
    T compressorSidechainDb = T (20);
    T compressorRatio = T (3);
    T lastVolumeDb = T (-120);
    T outputGain = T (1);
    int32_t activeDistortion = 0;
    TraceElfPreamp<T> preamp;
    TraceElfToneStack<T> toneStack;
    T sampleRate = T (0);
    TraceElfCompressor<T> compressor;
    T fadeGain = T (1);
    std::optional<T> fadeStep;

    // The driven path is far louder than the clean one; this trim brings it
    // back to about the clean level.
    static constexpr T kDriveTrim = T (0.063);
    static constexpr T kFadeStep = T (0.01);
    // The volume is used within these dB: nothing is gained beyond them, and
    // 1e30 dB would be an infinite gain.
    static constexpr T kMinVolumeDb = T (-120);
    static constexpr T kMaxVolumeDb = T (24);

    void prepare (T fs);
    void update();
    void reset() noexcept;

    T process (T x) noexcept
    {
        T g = T (1);
        if (! fadeStep && distortionOn != activeDistortion)
            fadeStep = -kFadeStep;
        if (! fadeStep)
            fadeGain = T (1);
        else
        {
            fadeGain += *fadeStep;
            g = fadeGain;
            if (*fadeStep > T (0))
            {
                if (fadeGain >= T (1))
                {
                    fadeGain = g = T (1);
                    fadeStep.reset();
                }
            }
            else if (fadeGain <= T (0))
                switchPathWhileSilent (g);
        }

        const T y = compressor.process (g * x);
        const T v = preamp.process (y);
        T f = toneStack.process (v);
        compressor.sidechainLevel = (f + v) * compressor.sidechainGain;
        if (activeDistortion != 0)
            f *= kDriveTrim;
        return f * outputGain * g;
    }

private:
    void switchPathWhileSilent (T& g) noexcept
    {
        fadeStep = kFadeStep;
        compressor.clearOutputs();
        preamp.reset();
        toneStack.reset();
        fadeGain = g = T (0);
        activeDistortion = distortionOn;
        preamp.driveEnabled = activeDistortion != 0;
    }
};

template <typename T>
class TraceElf : public DigitalAmpCore<T>
{
public:
    using sample_type = T;

    TraceElf();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    const TraceElfEngine<T>& getEngine() const noexcept { return engine; }
    const SmoothedParameter<T>& getInputGain() const noexcept { return inputGain; }
    const SmoothedParameter<T>& getVolume() const noexcept { return volume; }
    bool isUpdatePending() const noexcept { return updatePending; }

private:
    SmoothedParameter<T> inputGain { T (0.5) };
    SmoothedParameter<int32_t> distortionOn { 0, false };
    SmoothedParameter<T> bass { T (0) };
    SmoothedParameter<T> mid { T (0) };
    SmoothedParameter<T> treble { T (0) };
    SmoothedParameter<T> volume { T (0) };
    bool updatePending = false;
    TraceElfEngine<T> engine;
};

extern template class TraceElf<float>;
extern template class TraceElf<double>;
} // namespace kvtPX
