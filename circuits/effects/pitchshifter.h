#pragma once

#include "circuits/convolution/ratereducer.h"
#include "circuits/effects/pitchengine.h"
#include "circuits/framework/standarddigital.h"

#include <tuple>

// A mono phase-vocoder pitch shifter. To keep the transforms small the
// engine runs at the circuit's rate divided by R = 1 .. 6, chosen so that the
// internal rate stays close to "iTargetMaxSampleRate": R input samples are
// averaged into one engine sample, and each engine output is reached in
// R - 1 linear steps, held for a sample and smoothed by an order-8
// Chebyshev low-pass at the internal Nyquist frequency. The engine's
// length is the nominal one divided by 1, 2, 2, 4, 4, 4 for R = 1 .. 6, so
// its latency stays near 1536 circuit samples at 44.1 kHz and above.
//
// The left input is read; both outputs carry the result.
//
// Parameters: "fPitchFactor" (1; output over input frequency, applied at
// once, at the next engine frame), "iNominalFFTlength" (1024, rounded up to
// a power of two), "fNominalOversampling" (8), "iEnvelopeMatching" (1),
// "fEnvelopeMatchingAttackMs" (1), "fEnvelopeMatchingReleaseMs" (10),
// "iTargetMaxSampleRate" (14700). All but the pitch take effect at the next
// reset, which "iNominalRadix" (never declared) also triggers. The envelope
// times are real milliseconds at the internal rate.
template <typename T>
class stft_pitchshifter : public standard_digital<T>
{
public:
    static constexpr int kMaxReduction = 6;

    stft_pitchshifter (const juce::String& typeName, int suid, juce::ValueTree properties,
                       jSimpleArchive* archive, jcModuleServices* module);
    ~stft_pitchshifter() override;

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override;
    void declareParameters() override;
    // Both run the routine of the current reduction factor.
    void processMono() override;
    void processStereo() override;

    template <int R>
    void processReduced() noexcept
    {
        const T x = static_cast<T> (this->inputs[0].value[0]);
        const T v = std::get<R - 2> (reducers).processSample (x, [this] (T u) { return engine.processSample (u); });
        this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (v);
    }
    void processDirect() noexcept
    {
        const T v = engine.processSample (static_cast<T> (this->inputs[0].value[0]));
        this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (v);
    }

    // R for a circuit rate, a target rate and the engine length L / divisor
    // for R and a nominal length L (already a power of two).
    static int reductionFactor (double sampleRate, int targetRate) noexcept;
    static int engineLength (int nominalLength, int reduction) noexcept;
    // The smallest power of two at least n, for n > 0; n otherwise.
    static int roundedUpToPowerOfTwo (int n) noexcept;

    int getReductionFactor() const noexcept { return reduction; }
    const stft_pitchshift_engine<T>& getEngine() const noexcept { return engine; }
    // The engine's delay in circuit samples, N R, on top of what the
    // reduction itself adds (averaging, ramp and smoothing filter).
    int getEngineLatency() const noexcept { return engine.getLength() * reduction; }

private:
    template <int R>
    static void reducedThunk (void* object)
    {
        static_cast<stft_pitchshifter*> (object)->template processReduced<R>();
    }
    static void directThunk (void* object) { static_cast<stft_pitchshifter*> (object)->processDirect(); }

    stft_pitchshift_engine<T> engine;
    std::tuple<decimationfilter<T, 2>, decimationfilter<T, 3>, decimationfilter<T, 4>, decimationfilter<T, 5>,
               decimationfilter<T, 6>>
        reducers;
    int reduction = 1;
};

extern template class stft_pitchshifter<float>;
extern template class stft_pitchshifter<double>;
