#pragma once

#include "models/amps/frame/digitalampcore.h"
#include "models/effects/core/fxcircuit.h"

#include <juce_core/juce_core.h>

#include <type_traits>
#include <vector>

// An amplifier core as a digital circuit of sample type T: pins "In" and
// "Out", the core's parameters as the circuit's, its meters as read-outs.
// Each model names its circuit after its type,
//
//     template <typename T> using gk400rb_circuit = AmpCoreCircuit<kvtPX::GK400RBAmp<T>, T>;
//
// The pins, the float edge, reset, replay, the declared parameters and the
// kernels are the effect circuits' (FxCircuitShell). What differs:
//
// - A parameter write looks its name up in a table of the core's names
//   made when the circuit is built, copies the stored property by its
//   identifier under the properties' lock and hands it to the core under
//   the processing lock, which is held for the core's own setter only. Names outside the table
//   never reach the core; the stored value, not the argument, is applied;
//   non-finite numbers are dropped, and the stored value stays as written.
// - A read-out asks the core's queryValue without the lock: the meters a
//   core answers are single atomic values the audio thread writes.
template <class Core, typename T>
class AmpCoreCircuit : public FxCircuitShell<Core, T>
{
    using Shell = FxCircuitShell<Core, T>;

public:
    using typename Shell::core_sample;

    static_assert (std::is_base_of_v<DigitalAmpCore<core_sample>, Core>);

    AmpCoreCircuit (const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
                    jcModuleServices* module)
        : Shell (typeName, suid, std::move (properties), archive, module)
    {
        rebuildNameTable();
    }

    bool setParameter (const juce::String& name, const juce::var& value) override
    {
        if (name.contains ("<meta>"))
            return standard_digital<T>::setParameter (name, value);
        const Name* entry = find (name);
        if (entry == nullptr)
            return false;
        // A copy, taken under the properties' lock: a store on another
        // thread may replace the property while it is read.
        juce::var stored;
        {
            const juce::ScopedLock sl (this->propertiesLock);
            stored = this->properties.getProperty (entry->id);
        }
        if (stored.isVoid())
            return false;
        const juce::var v = this->applyTransformation (entry->name, stored);
        if (v.isVoid())
            return false;
        const auto x = fxNarrow<core_sample> (static_cast<double> (v));
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        this->core.setParameterIfFinite (entry->name, x);
        return false;
    }

    juce::var getStoredValue (const juce::String& path) override
    {
        core_sample value = core_sample (0);
        if (this->core.queryValue (path, value))
            return static_cast<double> (value);
        return jcCircuit<T>::getStoredValue (path);
    }

    // The parameter names a write can reach, in list order.
    size_t knownNames() const noexcept { return names.size(); }

protected:
    // For a core whose list changes (a model chosen): called, outside the
    // audio thread, after the list has been rebuilt.
    void rebuildNameTable()
    {
        names.clear();
        for (const auto& parameter : this->core.parameterList())
            names.push_back ({ parameter.name, juce::Identifier (parameter.name) });
    }

private:
    struct Name
    {
        juce::String name;
        juce::Identifier id;
    };

    const Name* find (const juce::String& name) const noexcept
    {
        for (const auto& n : names)
            if (n.name == name)
                return &n;
        return nullptr;
    }

    std::vector<Name> names;
};
