#pragma once

#include "circuits/convolution/convolver.h"
#include "circuits/framework/jbuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

// The layered impulse response of a cabinet: its main recording, the horn and
// the port recording, each convolved with the microphone's own IR, delayed by
// the sound's travel time over the microphone distance, levelled and summed
// into one mono IR that an irconvolver plays with a 256-tap head.

// Resamples channel 0 of source (at sourceRate) into a one-channel
// destination at destinationRate through a 6-point, 5th-order osculating
// polynomial. Equal rates copy the buffer as it is. With scaleLevel every
// sample is multiplied by sourceRate / destinationRate, which keeps the IR's
// sum (and so the level of the convolution) independent of the rate. Rates
// that are not positive finite numbers, or an empty source, leave the
// destination empty.
void resampleImpulseResponse (const juce::AudioBuffer<float>& source, double sourceRate,
                              juce::AudioBuffer<float>& destination, double destinationRate, bool scaleLevel);

// exp (dB / 8.656); 0 for the lowest float value (and below, and NaN).
float layerGainFromDb (float dB) noexcept;

// One layer of the combined IR.
struct irlayer
{
    jbuffer<float> samples;       // at the mixer's rate
    int32_t offset = 0;           // delay in the combined IR, in samples
    float levelGain = 1.0f;       // from the layer's level in dB
    float normalisationGain = 1.0f;

    void clear() noexcept;
};

// Why a layer came out without its cabinet or microphone recording.
struct irlayerproblems
{
    bool cabinetUnreadable = false;   // a stream was given but is no audio it can read
    bool microphoneUnreadable = false;
};

// Eight layers and what mixing them needs. Layer 0 is the main recording,
// 1 the horn, 2 the port; 3 to 7 stay empty. A set is built wherever its owner
// likes (the cabinet circuit builds the next one off the audio path) and then
// handed to a layeredirconvolver.
class irlayerset
{
public:
    static constexpr int layerCount = 8;
    // Streams are read for at most this long (beside the mixer's maximum
    // length): a damaged or stray file must not cost minutes of decoding.
    static constexpr double longestReadSeconds = irconvolver::maximumSeconds;

    irlayerset() = default;
    irlayerset (const irlayerset&) = delete;
    irlayerset& operator= (const irlayerset&) = delete;
    irlayerset (irlayerset&&) noexcept = default;
    irlayerset& operator= (irlayerset&&) noexcept = default;

    // Builds one layer from a cabinet IR stream and a microphone IR stream
    // (either may be null): both read through the shared audio formats,
    // their first channel resampled to the set's rate with level scaling and
    // cut at the set's maximum length; with a microphone the layer is their
    // full linear convolution (C + M samples, the last one 0). The level
    // gain, normalisation gain and travel-time offset are set whether or not
    // any audio could be read. An index outside 0..7 does nothing.
    void loadLayer (std::unique_ptr<juce::InputStream> cabinet, std::unique_ptr<juce::InputStream> microphone,
                    int index, float inches, float dB, irlayerproblems* problems = nullptr);
    void clearLayer (int index) noexcept;
    void clearAll() noexcept;

    // The gain that brings x to the reference RMS level (1 for silence or an
    // empty range). It takes the IR-normalisation option into account so that
    // together with the irconvolver's own factor a layer ends up at the same
    // level whichever way the option stands.
    float normalisationGain (const float* x, int count) const noexcept;

    // The combined IR: every layer with samples, scaled by both gains, added
    // at its offset; as long as the longest offset plus length (empty layers
    // count with their offset), cut at the maximum length.
    void mix (jbuffer<float>& combined) const;
    int maximumSamples() const noexcept;

    irlayer& operator[] (int index) noexcept { return layers[index]; }
    const irlayer& operator[] (int index) const noexcept { return layers[index]; }

    float sampleRate = 44100.0f;
    float maximumLengthMs = 500.0f;

private:
    irlayer layers[layerCount];
};

// An irconvolver that plays the mix of a layer set. Mixing and swapping in
// the new IR happen under the owner's processing lock (the lock the audio
// thread holds while it processes), and only there; everything else runs on
// the calling thread and touches nothing the audio thread reads.
class layeredirconvolver : public irconvolver
{
public:
    static constexpr int headLength = 256;

    layeredirconvolver() = default;

    // The lock taken around every change of the played IR; null: none.
    void setProcessingLock (juce::CriticalSection* lock) noexcept { processingLock = lock; }

    void setSampleRate (float rate) noexcept { layers.sampleRate = rate; }
    float getSampleRate() const noexcept { return layers.sampleRate; }
    void setMaximumLength (float ms) noexcept { layers.maximumLengthMs = ms; }
    float getMaximumLength() const noexcept { return layers.maximumLengthMs; }

    // The layer-set operations on the mixer's own set. Not for use while
    // another thread may call rebuild or commit.
    void loadLayer (std::unique_ptr<juce::InputStream> cabinet, std::unique_ptr<juce::InputStream> microphone,
                    int index, float inches, float dB, irlayerproblems* problems = nullptr)
    {
        layers.loadLayer (std::move (cabinet), std::move (microphone), index, inches, dB, problems);
    }
    void clearLayer (int index) noexcept { layers.clearLayer (index); }
    float normalisationGain (const float* x, int count) const noexcept { return layers.normalisationGain (x, count); }

    // Sets the layer's level from dB and rebuilds without reset when the gain
    // changed.
    void setLayerGainDb (int index, float dB);
    // The same with a linear gain (the port layer's level).
    void setLayerLevelGain (int index, float gain);

    // Mixes the layers and plays the result; without reset the signal
    // history is kept (a level change of the same length is seamless). An
    // empty mix leaves the convolver unloaded, so the input passes through.
    void rebuild (bool reset);

    // Takes a set built elsewhere (its rate and maximum length included),
    // mixes it on the calling thread and swaps it in under the lock. Answers
    // whether an IR plays afterwards. With reset the new IR is set up on the
    // calling thread before the lock is taken, so the lock is held only for
    // the exchange; with keepOutgoing the IR that played until then goes on
    // with its history as the outgoing one (processOutgoing), for its owner
    // to fade from.
    bool commit (irlayerset&& next, bool reset);
    // The same with the set's mix already made (irlayerset::mix).
    bool commit (irlayerset&& next, jbuffer<float>&& mixed, bool reset, bool keepOutgoing = false);

    // One sample through the IR that played before the last commit that
    // kept it (the identity before any).
    float processOutgoing (float x, int channel) noexcept { return outgoing.processSample (x, channel); }
    const irconvolver& getOutgoing() const noexcept { return outgoing; }

    const irlayerset& getLayers() const noexcept { return layers; }
    const jbuffer<float>& getCombinedIR() const noexcept { return combined; }

private:
    bool play (bool reset);

    irlayerset layers;
    jbuffer<float> combined;
    irconvolver outgoing;
    juce::CriticalSection* processingLock = nullptr;
};
