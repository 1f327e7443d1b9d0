/*
 * Adapts a shared profiling core to the circuit framework, for float and for double samples.
 * Parameter, property and binary state calls go to the core, and where it has no answer the base
 * class or the stored properties supply one. For audio, getKernel turns the core's sequence state
 * into a function pointer, and the chosen routine writes one sample per call, mostly worked out by
 * the core. Because the pointer is fetched ahead, a new state is heard once the core has had the
 * module refresh it. Two thin subclasses fix the generation number, and registration functions
 * enter both in the circuit registry.
 */
#include "profiling/vexilprofiler.h"

#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/moduleservices.h"

// The base class is built before the core, because the core takes *this as its owner. The
// generation comes from the subclass constructors (1 or 3) and decides which channel rules the
// core applies.
template <typename T>
vexilprofilercircuit<T>::vexilprofilercircuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                                               jSimpleArchive* archive, jcModuleServices* module, int generation)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module),
      core (*this, module, generation)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
    // The sequence's module messages (gains, routing, compensators) must
    // reach the circuits while no audio device runs, as with a recording.
    if (module != nullptr)
        module->setAlwaysApplyTransformations (true);
}

template <typename T>
bool vexilprofilercircuit<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // True from the core means it has consumed the name, so the base class never sees it and the
    // result is false.
    if (core.setParameter (name, value))
        return false;
    return standard_digital<T>::setParameter (name, value);
}

template <typename T>
void vexilprofilercircuit<T>::updateModel()
{
    core.updateModel();
}

template <typename T>
void vexilprofilercircuit<T>::reset()
{
    core.reset();
    // The filter design depends on sampleRate, so it is redone at each reset. Clearing the state
    // afterwards keeps the tail of the earlier signal out of the new one; only state 0 is cleared
    // because profiled() filters a single channel.
    outputFilter.setupEllipticLowPass (6, this->sampleRate, 17000.0, 0.01, 0.0);
    outputFilter.state[0].reset();
}

// Pairs this object with a static thunk for the routine that fits the current state. The choice is
// made here and not per sample, so code that changes the state must also have the module refresh
// its process functions, as setSequenceState and endStep do.
template <typename T>
qv::SampleEntry vexilprofilercircuit<T>::getKernel (bool)
{
    using C = vexilprofilercircuit;
    void* self = this;
    switch (core.getState())
    {
        case vexil::stateReady:
            // Ready without a loaded or enabled profile falls back to the cabinet, so the choice
            // also depends on the matcher and not on the state alone.
            return core.isProfileActive() ? qv::SampleEntry { self, &thunk<&C::processProfile> }
                                          : qv::SampleEntry { self, &thunk<&C::processCabinet> };
        case vexil::stateMeasuringResponse:
            return { self, &thunk<&C::processResponseMeasurement> };
        // A finished step is silent until the sequence moves on: endStep sets stateStepDone and
        // this routine writes zeros.
        case vexil::stateStepDone:
        case vexil::stateMuted:
            return { self, &thunk<&C::processMono> };
        case vexil::stateRenderingDemo:
            return { self, &thunk<&C::processDemoRendering> };
        case vexil::statePlayingClip:
            return { self, &thunk<&C::processClipPlayback> };
        case vexil::stateMeasuringDynamics:
            return { self, &thunk<&C::processDynamicsMeasurement> };
        // States without a case of their own pass the input through unchanged.
        default:
            return { self, &thunk<&C::processStereo> };
    }
}

template <typename T>
juce::var vexilprofilercircuit<T>::getMappedParameter (const juce::String& name)
{
    if (auto answer = core.getMappedParameter (name))
        return *answer;
    return standard_digital<T>::getMappedParameter (name);
}

template <typename T>
juce::var vexilprofilercircuit<T>::getStoredValue (const juce::String& name)
{
    // The optional separates "not my name" from an answer that is itself void. FETCH_TARGET can
    // answer with a void var, and that must be returned rather than looked up as a property.
    if (auto answer = core.getStoredValue (name))
        return *answer;
    return this->getPropertyAtPath (name);
}

template <typename T>
bool vexilprofilercircuit<T>::hasBinaryState()
{
    return core.hasBinaryState();
}

template <typename T>
void vexilprofilercircuit<T>::getBinaryState (juce::MemoryBlock& out)
{
    core.getBinaryState (out);
}

template <typename T>
void vexilprofilercircuit<T>::setBinaryState (const juce::MemoryBlock& block)
{
    core.setBinaryState (block);
}

template <typename T>
void vexilprofilercircuit<T>::declareParameters()
{
    core.declareParameters();
}

// Per-sample routines ----------------------------------------------------------------

template <typename T>
float vexilprofilercircuit<T>::profiled (float x) noexcept
{
    float y = x;
    // The player is asked for at each sample and may be null, in which case the input goes through
    // the output filter alone.
    if (auto* player = core.getAudioPlayer())
        y = player->getConvolver().processSample (x, 0);
    // The double build runs the filter in double precision and narrows the result afterwards,
    // since the core exchanges samples as float.
    if constexpr (std::is_same_v<T, double>)
    {
        double d = y;
        outputFilter.processDouble (1, &d);
        return static_cast<float> (d);
    }
    else
    {
        outputFilter.processFloat (1, &y);
        return y;
    }
}

template <typename T>
void vexilprofilercircuit<T>::processMono()
{
    write (0.0f);
}

template <typename T>
void vexilprofilercircuit<T>::processStereo()
{
    write (input());
}

template <typename T>
void vexilprofilercircuit<T>::processCabinet()
{
    write (core.cabinetSample (input()));
}

template <typename T>
void vexilprofilercircuit<T>::processClipPlayback()
{
    // The input is not read here: the output comes from the core's playback buffer alone.
    write (core.clipPlaybackSample());
}

template <typename T>
void vexilprofilercircuit<T>::processDynamicsMeasurement()
{
    // The core stores this input sample and returns the next stimulus sample, so recording and
    // playing advance together by one position per call.
    write (core.dynamicsMeasurementSample (input()));
}

template <typename T>
void vexilprofilercircuit<T>::processResponseMeasurement()
{
    write (core.responseMeasurementSample (input()));
}

template <typename T>
void vexilprofilercircuit<T>::processProfile()
{
    write (profiled (input()));
}

template <typename T>
void vexilprofilercircuit<T>::processDemoRendering()
{
    // The profile is applied to what comes in, and that result is what the core records. What goes
    // out is the next demo stimulus sample, not the profiled signal.
    write (core.demoRenderingSample (profiled (input())));
}

// The two generations --------------------------------------------------------------------

template <typename T>
vexil_profiler<T>::vexil_profiler (const juce::String& typeName, int suid, juce::ValueTree properties,
                                   jSimpleArchive* archive, jcModuleServices* module)
    : vexilprofilercircuit<T> (typeName, suid, std::move (properties), archive, module, 1)
{
}

template <typename T>
vexil_profiler_v3<T>::vexil_profiler_v3 (const juce::String& typeName, int suid, juce::ValueTree properties,
                                         jSimpleArchive* archive, jcModuleServices* module)
    : vexilprofilercircuit<T> (typeName, suid, std::move (properties), archive, module, 3)
{
}

template <typename T>
bool vexil_profiler_v3<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // The wizard opens over the editor on the message thread, and only from
    // a press of the panel's button (value 1).
    if (name.equalsIgnoreCase ("iOpenCloningWizard"))
    {
        // Asking without creating keeps a host that has no message manager from getting one as a
        // side effect; the null result then skips the wizard.
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (static_cast<int> (value) == 1 && messages != nullptr && messages->isThisTheMessageThread())
            this->startWizard (this->getEditorComponent(), false);
        // The name ends here even when the wizard was not opened, so neither the core nor the base
        // class handles it as an ordinary parameter.
        return false;
    }
    return vexilprofilercircuit<T>::setParameter (name, value);
}

template <typename T>
juce::Component* vexil_profiler_v3<T>::createPage (const juce::String& pageName, genericlistener* listener)
{
    return qv::createWizardPage ("vexil_profiler_v3", pageName, *this, listener);
}

template <typename T>
void vexil_profiler_v3<T>::onWizardClosed()
{
    // Either pointer may be null, for a circuit without a module or a module without a view, and
    // then there is nothing to rebuild.
    if (auto* m = this->getModule())
        if (auto* gui = m->getModuleGui())
            gui->requestViewRebuild();
}

// The member templates are defined in this source file, so other translation units link against
// these instantiations. A further sample type needs its own lines here.
template class vexilprofilercircuit<float>;
template class vexilprofilercircuit<double>;
template class vexil_profiler<float>;
template class vexil_profiler<double>;
template class vexil_profiler_v3<float>;
template class vexil_profiler_v3<double>;

// Registration -------------------------------------------------------------------------------

namespace
{
// Takes the circuit as a template template parameter so that one call registers both the float and
// the double factory under the same type name.
template <template <typename> class Circuit>
void addProfilingCircuit (const char* typeName, const char* keywords, const char* description, const char* date)
{
    circuitRegistry::add (circuitregistryentry (typeName, keywords, "Misc", description, date,
                                                &qv::createCircuit<Circuit<float>>,
                                                &qv::createCircuit<Circuit<double>>));
}
} // namespace

void registerVexilProfilerCircuit()
{
    addProfilingCircuit<vexil_profiler> ("vexil_profiler", "vexil profiler", "Vexil profiler.", "150106");
}

void registerVexilProfilerV3Circuit()
{
    addProfilingCircuit<vexil_profiler_v3> ("vexil_profiler_v3", "vexil profiler", "Vexil profiler V3.", "200828");
}
