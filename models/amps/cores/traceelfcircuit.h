#pragma once

#include "models/amps/cores/traceelf.h"
#include "models/amps/frame/ampcorecircuit.h"

// The Elf as a circuit ("trace_elf_circuit"). Its parameter writes read the
// value through the circuit's getStoredValue (the core answers no read-out,
// so that is the stored property) rather than through the property table
// directly, before the processing lock is taken; the rest is the amplifier
// circuits' pattern.
template <typename T>
class trace_elf_circuit : public AmpCoreCircuit<kvtPX::TraceElf<T>, T>
{
    using Base = AmpCoreCircuit<kvtPX::TraceElf<T>, T>;

public:
    using typename Base::core_sample;
    using Base::Base;

    bool setParameter (const juce::String& name, const juce::var& value) override
    {
        if (name.contains ("<meta>"))
            return standard_digital<T>::setParameter (name, value);
        // The stored value is read and transformed before the processing
        // lock: resolving it takes the properties' lock and builds names,
        // which the audio thread must never wait behind.
        for (const auto& parameter : this->core.parameterList())
        {
            if (parameter.name != name)
                continue;
            const juce::var stored = this->getStoredValue (parameter.name);
            if (stored.isVoid())
                break;
            const juce::var v = this->applyTransformation (parameter.name, stored);
            if (v.isVoid())
                break;
            const auto x = fxNarrow<core_sample> (static_cast<double> (v));
            const qv::ScopedOptionalLock lock (this->getAudioLock());
            this->core.setParameterIfFinite (parameter.name, x);
            break;
        }
        return false;
    }
};
