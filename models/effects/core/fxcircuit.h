#pragma once

#include "circuits/framework/standarddigital.h"
#include "models/effects/core/fxcore.h"

#include <cmath>
#include <type_traits>

// A device-style effect core as a digital circuit of sample type T: input
// pin "In", output pin "Out", the core's parameters as the circuit's. Models
// name their adapter after their type,
//
//     template <typename T> using capoZEPH_circuit = FxCoreCircuit<ZEPH_Capo<T>, T>;
//
// and a model whose core exists in float only embeds the float core in both:
//
//     template <typename T> using bbdDelayZEPH_circuit = FxCoreCircuit<ZEPH_BBDDelay<float>, T>;
//
// Pins carry floats; samples are converted to the core's type at the edge,
// and a non-finite input sample enters the core as 0.
//
// The core always receives the stored value of a parameter (whatever the
// call carried), so a preset load, a replay, a mapped module parameter and
// host automation all deliver the same number; non-finite numbers never
// reach it, and the stored value stays as it was written.
// What every circuit that embeds a per-sample core shares, whatever the
// core's family: the pins "In" and "Out", the float edge (a non-finite input
// sample enters as 0), reset as the core's prepare at the circuit's rate, the
// replay after it, the declared parameters from the core's list, and the mono
// and stereo kernels. Core provides sample_type, prepare, getSampleRate,
// processMono, processStereo and getParameters; the family's adapter adds
// how parameters and read-outs pass.
template <class Core, typename T>
class FxCircuitShell : public standard_digital<T>
{
public:
    using core_type = Core;
    using core_sample = typename Core::sample_type;

    FxCircuitShell (const juce::String& typeName, int suid, juce::ValueTree properties,
                    jSimpleArchive* archive, jcModuleServices* module)
        : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
    {
        this->inputs[0].name = "In";
        this->outputs[0].name = "Out";
    }

    void reset() override
    {
        // The module sets the rate before every reset; a circuit used before
        // that (-1) keeps the core's own rate rather than designing at it.
        const double rate = this->sampleRate;
        const auto fs = std::isfinite (rate) && rate > 0.0 ? fxNarrow<core_sample> (rate) : core.getSampleRate();
        core.prepare (fs);
    }

    bool needsParameterReplay() override { return true; }

    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<FxCircuitShell> (mono); }

    void declareParameters() override
    {
        for (const auto& parameter : core.getParameters())
            this->addParameter (parameter.name, parameter.defaultValue, false);
    }

    void processMono() override
    {
        core_sample x = edgeIn (this->inputs[0].value[0]);
        core.processMono (x);
        this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (x);
    }

    void processStereo() override
    {
        const float* in = this->inputs[0].value;
        core_sample l = edgeIn (in[0]);
        core_sample r = edgeIn (in[1]);
        core.processStereo (l, r);
        this->outputs[0].value[0] = static_cast<float> (l);
        this->outputs[0].value[1] = static_cast<float> (r);
    }

    Core& getCore() noexcept { return core; }
    const Core& getCore() const noexcept { return core; }

protected:
    static core_sample edgeIn (float x) noexcept
    {
        return std::isfinite (x) ? static_cast<core_sample> (x) : core_sample (0);
    }

    Core core;
};

template <class Core, typename T>
class FxCoreCircuit : public FxCircuitShell<Core, T>
{
    using Shell = FxCircuitShell<Core, T>;
    using Shell::core;

public:
    using typename Shell::core_sample;

    static_assert (std::is_base_of_v<DigitalFXCore<core_sample>, Core>);

    using Shell::Shell;

    bool setParameter (const juce::String& name, const juce::var& value) override
    {
        // Output-impedance notices pass on downstream as from every digital
        // circuit; no core declares "<meta>", so nothing else happens.
        if (name.contains ("<meta>"))
            return standard_digital<T>::setParameter (name, value);

        const qv::ScopedOptionalLock lock (this->getAudioLock());
        if (core.isCommand (name))
        {
            if (! replaying)
                runCommand (name, value);
            return false;
        }
        for (const auto& parameter : core.parameterList())
        {
            if (parameter.name != name)
                continue;
            // The stored property itself, not a read-out of the same name.
            const auto stored = jcCircuit<T>::getStoredValue (parameter.name);
            if (! stored.isVoid())
            {
                const auto v = this->applyTransformation (parameter.name, stored);
                if (! v.isVoid()
                    && core.setParameterIfFinite (parameter.name, fxNarrow<core_sample> (static_cast<double> (v)))
                    && ! replaying && core.rewritesParameters (parameter.name))
                    storeReadouts();
            }
            break;
        }
        return false;
    }

    void replayParameters() override
    {
        {
            const qv::ScopedOptionalLock lock (this->getAudioLock());
            core.beginReplay();
        }
        replaying = true;
        standard_digital<T>::replayParameters();
        replaying = false;
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        if (core.endReplay())
            storeReadouts();
    }

    // The module asks this on the audio thread, which holds the processing
    // lock its parameter writes take.
    double getTailSeconds() const override { return core.tailSeconds(); }

    juce::var getStoredValue (const juce::String& path) override
    {
        {
            const qv::ScopedOptionalLock lock (this->getAudioLock());
            float number = 0.0f;
            if (core.queryValue (path, number))
            {
                if (core.queryIsInteger (path))
                    return fxSaturatingCast<int> (number);
                return static_cast<double> (number);
            }
            juce::String text;
            if (core.queryText (path, text))
                return text;
        }
        return jcCircuit<T>::getStoredValue (path);
    }

private:
    // A command takes the value it arrives with. What it changed is stored
    // back, so the next replay (after a prepare or a preset save and load)
    // restores the state the command left instead of the one before it; the
    // same holds for parameters whose rules change others.
    void runCommand (const juce::String& name, const juce::var& value)
    {
        const double v = value.isVoid() ? 1.0 : static_cast<double> (value);
        if (core.setParameterIfFinite (name, fxNarrow<core_sample> (v)))
            storeReadouts();
    }

    // Every read-out of a declared parameter into its stored value.
    void storeReadouts()
    {
        for (const auto& parameter : core.parameterList())
        {
            float number = 0.0f;
            if (! core.queryValue (parameter.name, number))
                continue;
            const juce::var readout = core.queryIsInteger (parameter.name) ? juce::var (fxSaturatingCast<int> (number))
                                                                           : juce::var (static_cast<double> (number));
            this->addParameter (parameter.name, readout, true);
        }
    }

    bool replaying = false;
};
