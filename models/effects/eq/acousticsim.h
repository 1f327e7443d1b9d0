#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/eq/acousticbodygen.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The acoustic simulator: an electric guitar heard as an acoustic. The input,
// trimmed by a gain of the rate class and voicing, is highpassed at 50 Hz and
// convolved with a 512-tap body response blended between two microphone
// positions by "fBody"; a 67 Hz lowpassed copy rings two feedback combs for
// the low body resonances; the convolved body passes a peaking cut blended
// between the voicing's two notches; a steep high band and a resonant mid
// band are added by "fTone"; "fLevel" scales the result.
//
// Parameters, in list order: "fLevel" (0.5, linear), "fBody" (0.5, 0 .. 1),
// "fTone" (0.5, 0 .. 1), "iMode" (0: the voicing, the low byte of the
// truncated value, every byte above 2 playing voicing 3). Level and body
// glide over 0.1 s, the tone follows at the next control tick; a voicing
// change fades the output out and back in over 0.1 s each.
//
// Mono: stereo input is averaged and both outputs carry the result.

template <typename T>
struct AcousticNotch
{
    T a0 = T (1);
    T a1 = T (0);
    T a2 = T (0);
    T b0 = T (1);
    T b1 = T (0);
    T b2 = T (0);
};

// One row of the voicing table.
struct AcousticVoicing
{
    double notch1Hz, notch1Db, notch1Q;
    double notch2Hz, notch2Db, notch2Q;
    double highHz;
    double midHz, midQ;
    double highConstant, midConstant, combWeight;
};

inline constexpr AcousticVoicing kAcousticVoicings[4] = {
    { 4000, -8, 2, 4700, -18, 2.6, 8000, 1700, 3, 243, 0.09, 0.9 },
    { 4000, -6, 2, 4500, -16, 2.6, 7000, 1700, 3, 112, 0.055, 0.273 },
    { 3600, -14, 1.3, 4300, -24, 2, 7500, 1700, 5, 850, 1.0, 0.7 },
    { 4800, -9, 1.5, 5000, -22, 1.5, 7200, 3000, 2, 563, 2.08, 20.8 },
};

template <typename T>
struct AcousticSimChannel;

template <typename T>
struct AcousticSimSettings
{
    FxSmootherCoeffs<T> coeffs;
    std::size_t fadeLength = 0;
    FxTrackedValue<T> levelStage;
    FxBiquadSettings<T> lowBand;
    FxBiquadSettings<T> highBand;
    FxBiquadSettings<T> midHighpass;
    FxBiquadSettings<T> midLowpass;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> level { T (0.5), T (0.5), true, 0, T (0) };
    FxSmoothedValue<T> body { T (0.5), T (0.5), true, 0, T (0) };
    FxSmoothedValue<T> tone { T (0.5), T (0.5), true, 0, T (0) };
    uint8_t requestedMode = 0;
    uint8_t appliedMode = 0;
    bool modeChanged = false;

    bool hasPendingChanges (const AcousticSimChannel<T>& channel) noexcept;
};

template <typename T>
struct AcousticSimChannel
{
    static constexpr std::size_t kTaps = acousticbody::kTaps;
    // The combs ring at 522 and 391 samples at 44.1 and 48 kHz, and at the
    // same pitches (scaled by fs / 44100) at every other rate.
    static constexpr uint64_t kComb1Delay = 522;
    static constexpr uint64_t kComb2Delay = 391;

    FxOnePoleFilter<T> inputHighpass;
    FxBiquad<T> lowBand;
    std::array<FxBiquad<T>, 3> highBand;
    FxBiquad<T> midHighpass;
    FxBiquad<T> midLowpass;
    FxCrossfadeDelayLine<T> comb1;
    FxCrossfadeDelayLine<T> comb2;
    T level = T (0);
    // The input history twice over, so that the 512 newest samples always
    // lie side by side from the history index on.
    // Both arrays start on a cache line: a kernel read never straddles two.
    alignas (64) std::array<T, 2 * kTaps> history {};
    alignas (64) std::array<T, kTaps> kernel {};
    T firSum = T (0);
    int32_t historyIndex = 0;
    int32_t refreshIndex = 0;
    // Taps the refresh has still to blend before the kernel is what the
    // current rows and body weight give; a refresh after that would write
    // each tap's value again, to the bit.
    int32_t staleTaps = int32_t (kTaps);
    T notchZ1 = T (0), notchZ2 = T (0);
    T combA = T (0), combB = T (0);
    T na1 = T (0), na2 = T (0), nb0 = T (1), nb1 = T (0), nb2 = T (0);
    AcousticNotch<T> notch1, notch2;
    T bodyWeight = T (0);
    T highValue = T (0), highGain = T (0), midValue = T (0);
    T bodyScale = T (1), body = T (0), combWeight = T (0), midGain = T (0), highConstant = T (0), midConstant = T (0);
    T fadeGain = T (1);
    bool hasFadeStep = false;
    T fadeStep = T (0);
    std::size_t rateClass = 0;
    std::size_t modeIndex = 0;
    T inputTrim = T (0.15); // the input trim of the rate class and voicing
    uint64_t comb1Delay = kComb1Delay;
    uint64_t comb2Delay = kComb2Delay;
    const T* rowA = nullptr;
    const T* rowB = nullptr;

    AcousticSimChannel();

    void updateSettings (AcousticSimSettings<T>& s, unsigned controlInterval) noexcept;
    void applyMode (AcousticSimSettings<T>& s, std::size_t mode) noexcept;
    T process (T x) noexcept;
    void resetFrom (const AcousticSimChannel& source) noexcept;

    // The longest comb lines any rate asks for, reserved at construction.
    static uint64_t combDelayAt (uint64_t base, std::size_t rateClass, T fs) noexcept;

private:
    void selectRows() noexcept;
};

// The body convolution's 512-tap dot product on the 16-byte path or, where
// the machine has it, the AVX path (for tests: both give the same bits).
template <typename T>
T acousticBodyDot (const T* kernel, const T* history, bool avx) noexcept;
bool acousticBodyDotHasAvx() noexcept;

template <typename T>
class ZEPH_AcousticSim final : public DigitalFXCore<T>
{
public:
    ZEPH_AcousticSim();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    // Read-outs for tests.
    const AcousticSimChannel<T>& getChannel() const noexcept { return channel; }
    const AcousticSimSettings<T>& getSettings() const noexcept { return settings; }

private:
    void controlStep() noexcept
    {
        if (this->controlTick() && settings.hasPendingChanges (channel))
            channel.updateSettings (settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }

    AcousticSimChannel<T> channel;
    AcousticSimSettings<T> settings;
};

extern template class ZEPH_AcousticSim<float>;
extern template class ZEPH_AcousticSim<double>;

template <typename T>
using AcousticSimulator_circuit = FxCoreCircuit<ZEPH_AcousticSim<T>, T>;
