#include "models/effects/modulation/univibephaser.h"

#include "models/effects/core/fxlfo.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/modulation/univibephaserdefaults.h"
#include "models/effects/modulation/univibephaserregistration.h"

#include <cmath>

namespace uv = qv::fx::univibedefaults;

namespace
{
template <typename T>
T numberOf (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

// Writes a computed oscillator setting, flagged only when it moved.
template <typename T>
void writeIfDifferent (FxTrackedValue<T>& entry, T v) noexcept
{
    if (v != entry.value || v != entry.applied)
    {
        entry.value = v;
        entry.changed = true;
    }
}

// The dry and wet levels of the two modes.
constexpr float kChorusDry = 0.63095737f;
constexpr float kChorusWet = 0.5139187f;
constexpr float kVibratoWet = 0.6469853f;
} // namespace

template <typename T>
void UniVibeLfo<T>::update (UniVibeLfoSettings<T>& s) noexcept
{
    bool marked = false;
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.rate.apply();
        s.symmetry.apply();
        s.low.apply();
        s.high.apply();
        // The bounds follow the rewritten record too: bounds equal to what
        // the record held before would otherwise never reach the oscillator.
        lower = s.low.applied;
        upper = s.high.applied;
        s.rate.changed = true;
        s.symmetry.changed = true;
    }
    if (s.rate.changed)
    {
        s.rate.apply();
        s.symmetry.changed = true;
    }
    if (s.low.changed)
    {
        s.low.apply();
        lower = s.low.applied;
        s.symmetry.changed = true;
    }
    if (s.high.changed)
    {
        s.high.apply();
        upper = s.high.applied;
        s.symmetry.changed = true;
    }
    marked = s.symmetry.changed;
    if (! marked)
        return;

    s.symmetry.apply();
    const T span = s.high.applied - s.low.applied;
    const T sym = s.symmetry.applied;
    const T fs = s.sampleRate.applied;
    const T rate = s.rate.applied;
    if (! (rate > T (0)) || ! (fs > T (0)))
    {
        // A stopped oscillator holds where it is; the steps of a cycle of
        // zero rate would be 0 x inf where the symmetry is 1.
        risingStep = T (0);
        fallingStep = T (0);
    }
    else
    {
        const T perSample = rate / fs;
        // A symmetry at 0 or 1 leaves one ramp of zero length: one step of
        // a whole span, which the limits below give as well.
        risingStep = sym > T (0) ? span / sym * perSample : span;
        fallingStep = sym < T (1) ? span / (sym - T (1)) * perSample : -span;
        if (! (risingStep <= span))
            risingStep = span;
        if (! (fallingStep >= -span))
            fallingStep = -span;
    }
    step = step > T (0) ? risingStep : fallingStep;
}

template <typename T>
void UniVibeChannel<T>::clearSignal() noexcept
{
    oscillator.value = T (0);
    inputShelf.reset();
    bassShelf.reset();
    dcBlock.reset();
    lampFilter.reset();
    for (auto& st : stages)
        st.state = T (0);
}

template <typename T>
void UniVibeChannel<T>::update (UniVibeSettings<T>& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.lfoRate.apply();
        s.depth.apply();
        s.mode.apply();
        s.volume.snap();

        // Designed below half the rate: a 15 kHz corner at 22.05 kHz would
        // put the shelf's pole outside the unit circle.
        const T fs = s.sampleRate.applied;
        FxOnePoleSettings<T> design;
        design.init (fs, FxOnePoleHighShelf, T (15000), T (1), T (0.5));
        inputShelf.configure (design);
        design.init (fs, FxOnePoleLowShelf, T (120), T (1), T (0.70794576));
        bassShelf.configure (design);
        design.init (fs, FxOnePoleHighpass, T (10), T (1), T (1));
        dcBlock.configure (design);
        design.init (fs, FxOnePoleLowpass, T (15), T (1), T (1));
        lampFilter.configure (design);

        s.lfo.sampleRate.set (fs);
        s.lfo.rate.set (T (0));
        s.lfo.symmetry.set (T (1));
        s.lfo.low.set (T (0));
        s.lfo.high.set (T (1));
        oscillator.value = T (0);
        oscillator.update (s.lfo);

        for (std::size_t i = 0; i < 4; ++i)
            tables[i] = FxShaperTable<T>::build256 (uv::lampTable<T> (i).data(), T (0), T (uv::lampTableTop), T (0), false,
                                                    T (1), T (1), 1);
        for (auto& st : stages)
            st.coupling = T (0.05);

        s.lfoRate.changed = true;
        s.depth.changed = true;
        s.volume.moving = true;
        s.mode.changed = true;
        s.coeffs.controlInterval = 0;
    }

    if (s.coeffs.controlInterval != controlInterval)
    {
        // The glide rounds its count up (1379 ticks at 44.1 kHz).
        FxSmootherCoeffs<T> k;
        k.controlInterval = controlInterval;
        k.steps = smootherStepCount (static_cast<float> (s.sampleRate.applied), 0.125f, uint64_t (controlInterval));
        k.a = k.steps == 0 ? T (0) : T (std::exp (-6.2831855f / static_cast<float> (k.steps)));
        k.b = T (1) - k.a;
        s.coeffs = k;
    }

    bool lampChanged = false;
    if (s.lfoRate.changed)
    {
        s.lfoRate.apply();
        lampChanged = true;
    }
    if (s.depth.changed)
    {
        s.depth.apply();
        lampChanged = true;
    }

    if (s.volume.moving)
    {
        s.volume.tick (s.coeffs);
        volume = s.volume.current;
    }

    if (s.mode.changed)
    {
        s.mode.apply();
        s.dry.moving = true;
        s.wet.moving = true;
        const bool chorus = s.mode.applied == 0;
        s.dry.target = chorus ? T (kChorusDry) : T (0);
        s.wet.target = chorus ? T (kChorusWet) : T (kVibratoWet);
    }

    if (s.dry.moving)
    {
        s.dry.tick (s.coeffs);
        dry = s.dry.current;
    }
    if (s.wet.moving)
    {
        s.wet.tick (s.coeffs);
        wet = s.wet.current;
    }

    if (lampChanged)
    {
        const auto& c = uv::curves();
        const T rate = s.lfoRate.applied;
        const T depth = s.depth.applied;
        T n = (rate - T (1)) * T (0.13157895);
        if (! (n > T (0)))
            n = T (0);
        const T k = c.rate.evaluate (n);
        lampScale = c.speedScale.evaluate (k) * (T (2) * c.depthScale.evaluate (depth));
        lampOffset = (c.speedOffset.evaluate (k) + c.depthOffset.evaluate (depth)) - lampScale * T (0.5);
        const T h = c.speedSpan.evaluate (k) * T (0.5);
        writeIfDifferent (s.lfo.low, T (0.5) - h);
        writeIfDifferent (s.lfo.high, h + T (0.5));
        writeIfDifferent (s.lfo.symmetry, c.speedSymmetry.evaluate (k) + c.depthSymmetry.evaluate (depth));
        writeIfDifferent (s.lfo.rate, rate);
        oscillator.update (s.lfo);
    }
}

template <typename T>
ZEPH_UniVibePhaser<T>::ZEPH_UniVibePhaser()
{
    this->addParameter ("fVolume", uv::volume());
    this->addParameter ("fDepth", uv::depth());
    this->addParameter ("fLFORate", uv::lfoRate());
    this->addParameter ("iMode", uv::mode());
    this->addParameter ("iSync", uv::sync());
    this->addParameter ("iSyncIndex", uv::syncIndex());
    this->addParameter ("fTempo", juce::var (120));

    sync.syncOn = false;
    sync.syncIndex = fxSaturatingCast<int32_t> (numberOf<double> (uv::syncIndex()));
    sync.freeValue = numberOf<T> (uv::lfoRate());
    sync.tempo = T (120);

    settings.sampleRate.set (numberOf<T> (uv::nominalSampleRate()));
    settings.volume.target = numberOf<T> (uv::volume());
    settings.volume.moving = true;
    settings.depth.set (numberOf<T> (uv::depth()));
    settings.lfoRate.set (sync.freeValue);
    settings.mode.set (this->toByte (numberOf<T> (uv::mode())));

    channel.clearSignal();
    settings.sampleRate.changed = true;
    channel.update (settings, 1);
    channel.update (settings, 1);
}

template <typename T>
T ZEPH_UniVibePhaser<T>::syncedRate() const noexcept
{
    return sync.syncedRateHz (numberOf<T> (uv::syncedRateMinimumHz()), numberOf<T> (uv::syncedRateMaximumHz()));
}

template <typename T>
void ZEPH_UniVibePhaser<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void ZEPH_UniVibePhaser<T>::reset()
{
    channel.clearSignal();
}

template <typename T>
void ZEPH_UniVibePhaser<T>::processMono (T& sample)
{
    applyIfChanged();
    sample = channel.process (std::isfinite (sample) ? sample : T (0));
}

template <typename T>
void ZEPH_UniVibePhaser<T>::processStereo (T& left, T& right)
{
    const T l = std::isfinite (left) ? left : T (0);
    const T r = std::isfinite (right) ? right : T (0);
    const T m = (l + r) * T (0.5);
    applyIfChanged();
    left = right = channel.process (m);
}

template <typename T>
void ZEPH_UniVibePhaser<T>::setParameter (const juce::String& name, T value)
{
    if (name == "fVolume")
        settings.volume.set (value);
    else if (name == "fDepth")
        settings.depth.set (value);
    else if (name == "fLFORate")
    {
        // A free rate takes over from a synced one at once; the tempo
        // brings the synced rate back.
        sync.freeValue = value;
        settings.lfoRate.set (value);
    }
    else if (name == "iMode")
        settings.mode.set (this->toByte (value));
    else
        sync.setParameter (name, value, [this] { settings.lfoRate.set (syncedRate()); },
                           [this] { settings.lfoRate.set (sync.freeValue); });
}

template struct UniVibeLfo<float>;
template struct UniVibeLfo<double>;
template struct UniVibeChannel<float>;
template struct UniVibeChannel<double>;
template class ZEPH_UniVibePhaser<float>;
template class ZEPH_UniVibePhaser<double>;

void registerUniVibePhaserCircuit()
{
    qv::fx::registerModel<univibe_phaser_ZEPH_circuit> ("univibe_phaser_ZEPH_circuit", "UniVibe Phaser", "ZEPHFXModels",
                                                        "UniVibe Phaser Circuit", "220620");
}
