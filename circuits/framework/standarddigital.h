#pragma once

#include "circuits/framework/circuit.h"

// The base of hand-written digital circuits. It passes impedance information
// through ("outz" from its impedance input, "<meta>" notices on to its
// listeners) and leaves reset, processMono and processStereo to subclasses.
//
// A subclass answers getKernel with the shared rule:
//
//     qv::SampleEntry getKernel (bool mono) override
//     {
//         return this->template standardKernel<mycircuit> (mono);
//     }
//
// which hands the module {this, processMono} or {this, processStereo} called
// without virtual dispatch.
template <typename T>
class standard_digital : public jcCircuit<T>
{
public:
    standard_digital (const juce::String& typeName,
                      int suid,
                      juce::ValueTree properties,
                      jSimpleArchive* archive,
                      jcModuleServices* module);

    juce::var getOutputMeta (int pin, const juce::String& key) override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void analyseDc() override {}
    void updateModel() override {}
    bool isStandardDigital() const override { return true; }

    // The input whose source's output impedance this circuit presents.
    virtual int getImpedanceInput() { return 0; }

    virtual void processMono() = 0;
    virtual void processStereo() = 0;

protected:
    template <class Derived>
    qv::SampleEntry standardKernel (bool mono) noexcept
    {
        static_assert (std::is_base_of_v<standard_digital, Derived>);
        void* object = static_cast<Derived*> (this);
        return mono ? qv::SampleEntry { object, &monoThunk<Derived> }
                    : qv::SampleEntry { object, &stereoThunk<Derived> };
    }

private:
    template <class Derived>
    static void monoThunk (void* object)
    {
        static_cast<Derived*> (object)->Derived::processMono();
    }

    template <class Derived>
    static void stereoThunk (void* object)
    {
        static_cast<Derived*> (object)->Derived::processStereo();
    }
};

extern template class standard_digital<float>;
extern template class standard_digital<double>;
