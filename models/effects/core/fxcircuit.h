#pragma once

#include "circuits/framework/standarddigital.h"
#include "models/effects/core/fxcore.h"

#include <cmath>
#include <type_traits>
#include <vector>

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

        // The audio thread only tries the processing lock, so it is held for
        // the core's own setter and plain reads: the stored value is read and
        // transformed before it, the read-outs are written back after it.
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
            if (stored.isVoid())
                break;
            const auto v = this->applyTransformation (parameter.name, stored);
            if (v.isVoid())
                break;
            const auto x = fxNarrow<core_sample> (static_cast<double> (v));
            makeRoomForReadouts();
            bool rewrite = false;
            {
                const qv::ScopedOptionalLock lock (this->getAudioLock());
                rewrite = core.setParameterIfFinite (parameter.name, x) && ! replaying
                          && core.rewritesParameters (parameter.name) && collectReadouts();
            }
            if (rewrite)
                storeReadouts();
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
        makeRoomForReadouts();
        bool rewrite = false;
        {
            const qv::ScopedOptionalLock lock (this->getAudioLock());
            rewrite = core.endReplay() && collectReadouts();
        }
        if (rewrite)
            storeReadouts();
    }

    // The module asks this on the audio thread, which holds the processing
    // lock its parameter writes take.
    double getTailSeconds() const override { return core.tailSeconds(); }

    int getLatencySamples() override
    {
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        return core.latencySamples();
    }

    // A panel polls these many times a second: under the lock only the
    // number or the text's static characters are read; the var and the
    // string are made after it.
    juce::var getStoredValue (const juce::String& path) override
    {
        float number = 0.0f;
        bool isNumber = false, isInteger = false;
        const char* text = nullptr;
        {
            const qv::ScopedOptionalLock lock (this->getAudioLock());
            isNumber = core.queryValue (path, number);
            if (isNumber)
                isInteger = core.queryIsInteger (path);
            else if (! core.queryStaticText (path, text))
                text = nullptr;
        }
        if (isNumber)
            return isInteger ? juce::var (fxSaturatingCast<int> (number)) : juce::var (static_cast<double> (number));
        if (text != nullptr)
            return juce::String (text);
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
        makeRoomForReadouts();
        bool rewrite = false;
        {
            const qv::ScopedOptionalLock lock (this->getAudioLock());
            rewrite = core.setParameterIfFinite (name, fxNarrow<core_sample> (v)) && collectReadouts();
        }
        if (rewrite)
            storeReadouts();
    }

    void makeRoomForReadouts()
    {
        if (readouts.size() != core.parameterList().size())
            readouts.resize (core.parameterList().size());
    }

    // Under the processing lock: every declared parameter's read-out as a
    // plain number, into the room made before the lock.
    bool collectReadouts() noexcept
    {
        const auto& list = core.parameterList();
        if (readouts.size() != list.size())
            return false;
        for (size_t i = 0; i < list.size(); ++i)
        {
            auto& r = readouts[i];
            r.present = core.queryValue (list[i].name, r.number);
            r.integer = r.present && core.queryIsInteger (list[i].name);
        }
        return true;
    }

    // After the lock: the collected read-outs into their stored values.
    void storeReadouts()
    {
        const auto& list = core.parameterList();
        for (size_t i = 0; i < list.size() && i < readouts.size(); ++i)
        {
            const auto& r = readouts[i];
            if (! r.present)
                continue;
            const juce::var readout = r.integer ? juce::var (fxSaturatingCast<int> (r.number))
                                                : juce::var (static_cast<double> (r.number));
            this->addParameter (list[i].name, readout, true);
        }
    }

    struct Readout
    {
        float number = 0.0f;
        bool present = false;
        bool integer = false;
    };
    std::vector<Readout> readouts = std::vector<Readout> (core.parameterList().size());
    bool replaying = false;
};
