#pragma once

#include "models/amps/device-brand/brimwaveamp.h"
#include "models/effects/core/fxcircuit.h"

#include <cmath>
#include <stdexcept>

// The device-brand engine as a circuit: pins "In" and "Out", the engine's
// published parameters as the circuit's. Unlike the other amplifier
// circuits a parameter write passes every name on (the engine knows all 61
// and applies those the model does not publish too), and the output level
// read-out comes from the engine while it holds a record.
template <typename T>
class BrimwaveQuorvaneBase : public FxCircuitShell<kvtPX::BrimwaveAmp<T>, T>
{
    using Shell = FxCircuitShell<kvtPX::BrimwaveAmp<T>, T>;

public:
    using typename Shell::core_sample;

    BrimwaveQuorvaneBase (const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
                          jcModuleServices* module)
        : Shell (typeName, suid, std::move (properties), archive, module)
    {
    }

    bool setParameter (const juce::String& name, const juce::var& value) override
    {
        juce::ignoreUnused (value);
        if (name.contains ("<meta>"))
            return standard_digital<T>::setParameter (name, value);
        const juce::var stored = jcCircuit<T>::getStoredValue (name);
        if (stored.isVoid())
            return false;
        const juce::var v = this->applyTransformation (name, stored);
        if (v.isVoid())
            return false;
        const auto x = fxNarrow<core_sample> (static_cast<double> (v));
        if (name == channelSwitchName && std::isfinite (x))
        {
            switchChannel (x);
            return false;
        }
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        this->core.setParameterIfFinite (name, x);
        return false;
    }

    juce::var getStoredValue (const juce::String& path) override
    {
        core_sample value = core_sample (0);
        if (this->core.queryValue (path, value))
            return static_cast<double> (value);
        return jcCircuit<T>::getStoredValue (path);
    }

private:
    // A switch to a channel that plays another model makes that model's
    // amp-sim before the processing lock and swaps it in under it; the one
    // it replaces is destroyed after the lock, on this thread. A write that
    // lands between the steps makes the switch plan again; one that keeps
    // landing gets the load in place.
    void switchChannel (core_sample x)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            typename kvtPX::BrimwaveAmp<core_sample>::ChannelSwitch plan;
            {
                const qv::ScopedOptionalLock lock (this->getAudioLock());
                plan = this->core.planChannel (x);
            }
            auto made = this->core.prepareChannel (plan);
            bool done = false;
            {
                const qv::ScopedOptionalLock lock (this->getAudioLock());
                done = this->core.commitChannel (x, plan, made);
            }
            if (done)
                return;
        }
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        this->core.setParameterIfFinite (channelSwitchName, x);
    }

    const juce::String channelSwitchName { "iChannelSwitch" };

protected:
    // A model id without a record is a fault of the model table: the
    // circuit is not made rather than made as some other amplifier.
    void selectModel (int32_t modelId)
    {
        if (! this->core.setModel (modelId))
            throw std::invalid_argument ("device-brand amplifier: no record for model id "
                                         + std::to_string (modelId));
    }
};

// The forty models differ only in the model id their circuits select.
#define QV_BRIMWAVE_MODEL(row, modelId)                                                                               \
    template <typename T>                                                                                             \
    class brimwave_model_##row final : public BrimwaveQuorvaneBase<T>                                                 \
    {                                                                                                                 \
    public:                                                                                                           \
        static constexpr int32_t kModelId = modelId;                                                                  \
        brimwave_model_##row (const juce::String& typeName, int suid, juce::ValueTree properties,                     \
                              jSimpleArchive* archive, jcModuleServices* module)                                      \
            : BrimwaveQuorvaneBase<T> (typeName, suid, std::move (properties), archive, module)                       \
        {                                                                                                             \
            this->selectModel (kModelId);                                                                             \
        }                                                                                                             \
    };

QV_BRIMWAVE_MODEL (01, 44)
QV_BRIMWAVE_MODEL (02, 46)
QV_BRIMWAVE_MODEL (03, 29)
QV_BRIMWAVE_MODEL (04, 1)
QV_BRIMWAVE_MODEL (05, 0)
QV_BRIMWAVE_MODEL (06, 33)
QV_BRIMWAVE_MODEL (07, 3)
QV_BRIMWAVE_MODEL (08, 2)
QV_BRIMWAVE_MODEL (09, 34)
QV_BRIMWAVE_MODEL (10, 35)
QV_BRIMWAVE_MODEL (11, 5)
QV_BRIMWAVE_MODEL (12, 4)
QV_BRIMWAVE_MODEL (13, 6)
QV_BRIMWAVE_MODEL (14, 7)
QV_BRIMWAVE_MODEL (15, 8)
QV_BRIMWAVE_MODEL (16, 31)
QV_BRIMWAVE_MODEL (17, 36)
QV_BRIMWAVE_MODEL (18, 28)
QV_BRIMWAVE_MODEL (19, 9)
QV_BRIMWAVE_MODEL (20, 11)
QV_BRIMWAVE_MODEL (21, 30)
QV_BRIMWAVE_MODEL (22, 13)
QV_BRIMWAVE_MODEL (23, 32)
QV_BRIMWAVE_MODEL (24, 12)
QV_BRIMWAVE_MODEL (25, 25)
QV_BRIMWAVE_MODEL (26, 27)
QV_BRIMWAVE_MODEL (27, 37)
QV_BRIMWAVE_MODEL (28, 14)
QV_BRIMWAVE_MODEL (29, 39)
QV_BRIMWAVE_MODEL (30, 15)
QV_BRIMWAVE_MODEL (31, 19)
QV_BRIMWAVE_MODEL (32, 41)
QV_BRIMWAVE_MODEL (33, 22)
QV_BRIMWAVE_MODEL (34, 39)
QV_BRIMWAVE_MODEL (35, 25)
QV_BRIMWAVE_MODEL (36, 21)
QV_BRIMWAVE_MODEL (37, 11)
QV_BRIMWAVE_MODEL (38, 10)
QV_BRIMWAVE_MODEL (39, 18)
QV_BRIMWAVE_MODEL (40, 26)

#undef QV_BRIMWAVE_MODEL
