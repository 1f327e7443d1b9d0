#include "models/effects/modulation/stonephaser.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/modulation/stonephaserdefaults.h"
#include "models/effects/modulation/stonephaserregistration.h"

#include <cmath>

namespace sp = qv::fx::stonephaserdefaults;

namespace
{
template <typename T>
T numberOf (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

template <typename T>
T numberOf (const juce::var& v, T fallback) noexcept
{
    return v.isVoid() ? fallback : numberOf<T> (v);
}
} // namespace

juce::var StonePhaserModel::defaultOf (const juce::String& name) const
{
    for (const auto& [n, v] : parameters)
        if (n == name)
            return v;
    return {};
}

const StonePhaserModel& smallStonePhaserModel()
{
    static const StonePhaserModel model = [] {
        StonePhaserModel m;
        m.parameters = {
            { "fFeedback", sp::feedback() }, { "fDepth", sp::depth() },   { "fMix", sp::mix() },
            { "fLFORate", sp::lfoRate() },   { "iSync", sp::sync() },     { "iStereo", sp::stereo() },
            { "fTempo", juce::var (120) },   { "iSyncIndex", sp::syncIndex() },
        };
        m.nominalSampleRate = static_cast<double> (sp::nominalSampleRate());
        m.syncedRateMinimumHz = static_cast<double> (sp::syncedRateMinimumHz());
        m.syncedRateMaximumHz = static_cast<double> (sp::syncedRateMaximumHz());
        m.colourMode = 1;
        return m;
    }();
    return model;
}

namespace
{
[[maybe_unused]] const StonePhaserModel& smallStoneAtStartUp = smallStonePhaserModel();
}

template <typename T>
StonePhaserCore<T>::StonePhaserCore (const StonePhaserModel& m) : model (&m)
{
    this->parameters.clear();
    for (const auto& [name, value] : m.parameters)
        this->addParameter (name, value);

    settings.colourMode.set (m.colourMode);
    settings.spread.set (T (0.5));
    settings.feedback.current = T (0);
    settings.mix.current = T (0.5);

    sync.syncOn = false;
    sync.syncIndex = fxSaturatingCast<int32_t> (numberOf<double> (m.defaultOf ("iSyncIndex"), 10.0));
    sync.freeValue = numberOf<T> (m.defaultOf ("fLFORate"), T (4));
    sync.tempo = T (120);

    settings.sampleRate.set (static_cast<T> (m.nominalSampleRate));
    settings.feedback.target = numberOf<T> (m.defaultOf ("fFeedback"), T (0));
    settings.feedback.moving = true;
    settings.depth.set (numberOf<T> (m.defaultOf ("fDepth"), T (0.4)));
    settings.mix.target = numberOf<T> (m.defaultOf ("fMix"), T (0.5));
    settings.mix.moving = true;
    settings.lfoRate.set (sync.freeValue);

    engine.zero();
    settings.sampleRate.changed = true;
    engine.update (settings, 1);
    engine.update (settings, 1);
}

template <typename T>
T StonePhaserCore<T>::syncedRate() const noexcept
{
    return sync.syncedRateHz (static_cast<T> (model->syncedRateMinimumHz), static_cast<T> (model->syncedRateMaximumHz));
}

template <typename T>
void StonePhaserCore<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void StonePhaserCore<T>::reset()
{
    engine.clear();
}

template <typename T>
void StonePhaserCore<T>::processMono (T& sample)
{
    applyIfChanged();
    T left = std::isfinite (sample) ? sample : T (0);
    T right = left;
    engine.process (left, right);
    sample = (left + right) * T (0.5);
}

template <typename T>
void StonePhaserCore<T>::processStereo (T& left, T& right)
{
    applyIfChanged();
    if (! std::isfinite (left))
        left = T (0);
    if (! std::isfinite (right))
        right = T (0);
    engine.process (left, right);
}

template <typename T>
void StonePhaserCore<T>::setParameter (const juce::String& name, T value)
{
    if (name == "fFeedback")
        settings.feedback.set (value);
    else if (name == "fMix")
        settings.mix.set (value);
    else if (name == "fDepth")
        settings.depth.set (value);
    else if (name == "fLFORate")
    {
        // Unless the model lets a free rate override sync, the tempo keeps
        // the LFO and the free rate waits for sync to be switched off.
        sync.freeValue = value;
        if (! sync.syncOn || model->freeRateOverridesSync)
            settings.lfoRate.set (value);
    }
    else if (name == "iStereo")
        settings.spread.set (this->isOn (value) ? T (0.03) : T (0.5));
    else
        sync.setParameter (name, value, [this] { settings.lfoRate.set (syncedRate()); },
                           [this] { settings.lfoRate.set (sync.freeValue); });
}

template class StonePhaserCore<float>;
template class StonePhaserCore<double>;

void registerSmallStonePhaserCircuit()
{
    qv::fx::registerModel<stone_phaser_ZEPH_circuit> ("stone_phaser_ZEPH_circuit", "Small Stone Phaser", "ZEPHFXModels",
                                                      "Small Stone Phaser Circuit", "220509");
}
