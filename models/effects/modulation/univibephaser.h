#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsmoothing.h"

#include <cstdint>

// The lamp-driven four-stage phaser. A skewed triangle oscillator drives a
// lamp (clipped, shaped as 2t^2 - t^4 and smoothed by a 15 Hz low-pass); the
// lamp value reads four tables that give the coefficients of four
// first-order all-pass stages, each losing 0.05 of its input to the next.
// "iMode" 0 mixes the stages with the dry input (chorus), any other value
// plays them alone (vibrato). Rate and depth reshape the lamp's range and
// the oscillator's span and symmetry through eight knob curves at control
// ticks; per sample the core runs three input sections, the oscillator, one
// lamp section, four table reads and four stages. Mono: a stereo pair plays
// its mean on both sides.

// The oscillator's settings: rate in Hz, symmetry the share of a cycle spent
// rising, low and high its bounds.
template <typename T>
struct UniVibeLfoSettings
{
    FxTrackedValue<T> sampleRate { T (0), T (0), true };
    FxTrackedValue<T> rate { T (1), T (0), true };
    FxTrackedValue<T> symmetry { T (0), T (0), true };
    FxTrackedValue<T> low { T (-1), T (0), true };
    FxTrackedValue<T> high { T (1), T (0), true };
};

// A value running up and down between its bounds by a rising and a falling
// step per sample.
template <typename T>
struct UniVibeLfo
{
    T upper = T (0);
    T lower = T (0);
    T fallingStep = T (0);
    T risingStep = T (0);
    T step = T (0);
    T value = T (0);

    void update (UniVibeLfoSettings<T>& s) noexcept;

    // One sample: the drive of the lamp before its clip to [0, 1]. The value
    // may pass a bound by one step; what is read stops at the bound.
    T advance() noexcept
    {
        value += step;
        if (value > upper)
            step = fallingStep;
        if (value < lower)
        {
            step = risingStep;
            return lower;
        }
        return value < upper ? value : upper;
    }
};

template <typename T>
struct UniVibeSettings
{
    FxSmootherCoeffs<T> coeffs;
    FxSmoothedValue<T> dry { T (0.5), T (0), true, 0, T (0) };
    FxSmoothedValue<T> wet { T (0.5), T (0), true, 0, T (0) };
    UniVibeLfoSettings<T> lfo;
    FxTrackedValue<T> sampleRate { T (0), T (0), true };
    FxTrackedValue<T> lfoRate { T (3.5), T (0), true };
    FxTrackedValue<T> depth { T (0.5), T (0), true };
    FxSmoothedValue<T> volume { T (1), T (0), true, 0, T (0) };
    FxTrackedValue<uint8_t> mode { 0, 0, true };

    bool hasPendingChanges() noexcept { return fxRecordChanged (sampleRate, lfoRate, depth, volume, mode, dry, wet); }
};

template <typename T>
struct UniVibeChannel
{
    struct Stage
    {
        T state = T (0);
        T coefficient = T (0);
        T coupling = T (0);
    };

    UniVibeLfo<T> oscillator;
    FxOnePoleFilter<T> inputShelf, bassShelf, dcBlock, lampFilter;
    T wet = T (0), dry = T (0), volume = T (0);
    T lampScale = T (0), lampOffset = T (0);
    FxShaperTable<T> tables[4];
    Stage stages[4];

    void update (UniVibeSettings<T>& s, unsigned controlInterval) noexcept;

    // The signal memories; coefficients, steps and levels stay.
    void clearSignal() noexcept;

    T process (T x) noexcept
    {
        const T a = dcBlock.process (bassShelf.process (inputShelf.process (x)));

        T t = oscillator.advance();
        t = t < T (1) ? t : T (1);
        t = t > T (0) ? t : T (0);
        const T t2 = t * t;
        const T shaped = (t2 + t2) - t2 * t2;
        const T lamp = lampFilter.process (shaped * lampScale + lampOffset);

        T u = a;
        for (int i = 0; i < 4; ++i)
        {
            Stage& st = stages[i];
            st.coefficient = tables[i].evaluate (lamp);
            const T v = (u - st.state * st.coefficient) + st.state;
            const T y = (st.coefficient * v - v) + st.state;
            st.state = v;
            u = y - u * st.coupling;
        }
        return (u * wet + x * dry) * volume;
    }
};

template <typename T>
class ZEPH_UniVibePhaser final : public DigitalFXCore<T>
{
public:
    ZEPH_UniVibePhaser();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    const UniVibeChannel<T>& getChannel() const noexcept { return channel; }
    const UniVibeSettings<T>& getSettings() const noexcept { return settings; }
    const FxTempoSync<T>& getSync() const noexcept { return sync; }

    // The LFO rate tempo sync gives now, within the model's limits.
    T syncedRate() const noexcept;

private:
    void applyIfChanged() noexcept
    {
        if (this->controlTick() && settings.hasPendingChanges())
            channel.update (settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }

    UniVibeChannel<T> channel;
    UniVibeSettings<T> settings;
    FxTempoSync<T> sync;
};

extern template class ZEPH_UniVibePhaser<float>;
extern template class ZEPH_UniVibePhaser<double>;

// "In" to "Out" through the float core in both precisions; the double core
// exists to check the float one against.
template <typename T>
using univibe_phaser_ZEPH_circuit = FxCoreCircuit<ZEPH_UniVibePhaser<float>, T>;
