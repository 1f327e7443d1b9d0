/*
 * Registers the IO circuit types and implements the two classes behind them, which carry samples
 * between the module's buffer cursors and the circuit network. The type names differ only in their
 * registration; every input name builds the same class, and so does every output name. In both
 * classes a parameter write retargets the gain under the audio lock, a reset sets it directly, and
 * each per-sample call takes one gain step before scaling. A null cursor is allowed and does not
 * stop the gain from advancing.
 */
#include "circuits/framework/moduleio.h"

#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/dbgain.h"

#include <iterator>
#include <utility>

namespace
{
// Shared by declaration, lookup and comparison in both classes, so the three cannot drift apart.
const char* const gainParameterName = "fCircuitGainAdjustDB";

struct IoType
{
    const char* typeName;
    // Selects the class to build as well as the keywords.
    bool isInput;
    const char* description;
    const char* date;
};

// A row's position becomes the template index of its describe and register functions, and rows are
// registered in this order.
constexpr IoType ioTypes[] = {
    { "moduleinput", true, "This represent the input to your schematic. It is mandatory.", "140618" },
    { "moduleinput secondary", true, "This represent a second input to your schematic. It is not needed unless you are building a merger module.", "140618" },
    { "moduleinput third", true, "This represent a third input to your schematic. It is not needed unless you are building a merger module.", "150511" },
    { "moduleinput fourth", true, "This represent a fourth input to your schematic. It is not needed unless you are building a merger module.", "150511" },
    { "moduleinput fifth", true, "This represent a fifth input to your schematic. It is not needed unless you are building a merger module.", "150511" },
    { "moduleinput chaininput", true, "This represent a sidechain input to your schematic. It is not needed unless you are building a merger module.", "150511" },
    { "moduleoutput", false, "This represent the output from your schematic. It is mandatory.", "140618" },
    { "moduleoutput secondary", false, "This represent a second output from your schematic. It is not needed unless you are building a splitter module.", "140618" },
};

// The callback's signature has no room for a row number, so the index is a template argument and
// each row gets a function of its own.
template <int Index>
void describeIoType (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    const auto& type = ioTypes[Index];
    keywords = type.isInput ? "io input" : "io output";
    category = "IO circuits";
    description = type.description;
    date = type.date;
}

// Each entry carries a float and a double factory, so the same type name can be built in either
// precision.
template <int Index>
void registerIoType()
{
    const auto& type = ioTypes[Index];
    if (type.isInput)
        circuitRegistry::add (circuitregistryentry (type.typeName,
                                                    &qv::createCircuit<moduleinput<float>>,
                                                    &qv::createCircuit<moduleinput<double>>,
                                                    &describeIoType<Index>));
    else
        circuitRegistry::add (circuitregistryentry (type.typeName,
                                                    &qv::createCircuit<moduleoutput<float>>,
                                                    &qv::createCircuit<moduleoutput<double>>,
                                                    &describeIoType<Index>));
}

// The fold over the comma operator runs left to right, which keeps registration in table order.
template <int... Indices>
void registerIoTypes (std::integer_sequence<int, Indices...>)
{
    (registerIoType<Indices>(), ...);
}

// The conversion runs in double and narrows to T only at the end. 0 dB gives 1 and 6 dB about 2.
template <typename T>
T gainFromDb (const juce::var& dB)
{
    return static_cast<T> (qv::dbToGain (static_cast<double> (dB)));
}
} // namespace

void registerIOCircuits()
{
    // The sequence length comes from the table itself, 0 to 7 for its eight rows, so a new row is
    // registered without another edit here.
    registerIoTypes (std::make_integer_sequence<int, static_cast<int> (std::size (ioTypes))>());
}

// moduleinput ------------------------------------------------------------------------

template <typename T>
moduleinput<T>::moduleinput (const juce::String& typeName,
                             int suid,
                             juce::ValueTree properties,
                             jSimpleArchive* archive,
                             jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->outputs[0].name = "MODULEINPUT";
}

template <typename T>
void moduleinput<T>::declareParameters()
{
    this->addParameter (gainParameterName, 0.0, false);
}

template <typename T>
T moduleinput<T>::gainParameter()
{
    return gainFromDb<T> (this->getParameterValue (gainParameterName));
}

// Reads the stored parameter, so declareParameters has to come first.
template <typename T>
void moduleinput<T>::reset()
{
    gain.restart (gainParameter());
}

// The value argument is ignored: the factor comes from the stored parameter, which must therefore
// already hold the new value. The result is false even for the gain's own name.
template <typename T>
bool moduleinput<T>::setParameter (const juce::String& name, const juce::var&)
{
    if (name == gainParameterName)
    {
        // Worked out before taking the lock, so the audio thread is not kept waiting for the
        // lookup and the exponential.
        const T factor = gainParameter();
        // glideTo writes several fields that next() reads for each sample; a block must not run
        // between those writes.
        const qv::ScopedOptionalLock lock (this->audioLock);
        // Going from 1 to 0.5 moves about -0.000488 per sample and stands at 0.75 after 512.
        // Another change at that point starts from 0.75 with a full 1024 samples to go.
        gain.glideTo (factor);
    }
    return false;
}

template <typename T>
qv::SampleEntry moduleinput<T>::getKernel (bool mono)
{
    return this->template standardKernel<moduleinput> (mono);
}

template <typename T>
void moduleinput<T>::processMono()
{
    // A module that gave this input no buffer feeds it silence.
    float x = 0.0f;
    if (this->leftCursor != nullptr)
        x = *this->leftCursor++;
    // Multiplies in T and narrows once. The gain steps even when there is no buffer, so a glide
    // keeps its timing.
    const auto y = static_cast<float> (gain.next() * static_cast<T> (x));
    // Both channels get the mono sample, so a reader of either one sees the signal.
    this->outputs[0].value[0] = y;
    this->outputs[0].value[1] = y;
}

template <typename T>
void moduleinput<T>::processStereo()
{
    float l = 0.0f, r = 0.0f;
    if (this->leftCursor != nullptr)
        l = *this->leftCursor++;
    // Each side is checked separately: with no right buffer the right channel is silent, not a
    // copy of the left.
    if (this->rightCursor != nullptr)
        r = *this->rightCursor++;
    // One step per frame, shared by both channels. A step per channel would end the glide after
    // 512 frames and give left and right different factors.
    const T g = gain.next();
    this->outputs[0].value[0] = static_cast<float> (g * static_cast<T> (l));
    this->outputs[0].value[1] = static_cast<float> (g * static_cast<T> (r));
}

// moduleoutput ------------------------------------------------------------------------

template <typename T>
moduleoutput<T>::moduleoutput (const juce::String& typeName,
                               int suid,
                               juce::ValueTree properties,
                               jSimpleArchive* archive,
                               jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "MODULEOUTPUT";
}

template <typename T>
void moduleoutput<T>::declareParameters()
{
    this->addParameter (gainParameterName, 0.0, false);
}

template <typename T>
T moduleoutput<T>::gainParameter()
{
    return gainFromDb<T> (this->getParameterValue (gainParameterName));
}

template <typename T>
void moduleoutput<T>::reset()
{
    gain.restart (gainParameter());
}

// Works as in moduleinput: the stored value counts, not the argument.
template <typename T>
bool moduleoutput<T>::setParameter (const juce::String& name, const juce::var&)
{
    if (name == gainParameterName)
    {
        const T factor = gainParameter();
        const qv::ScopedOptionalLock lock (this->audioLock);
        gain.glideTo (factor);
    }
    return false;
}

template <typename T>
qv::SampleEntry moduleoutput<T>::getKernel (bool mono)
{
    return this->template standardKernel<moduleoutput> (mono);
}

// Uses channel 0 and the left cursor only; the right cursor stays where it is.
template <typename T>
void moduleoutput<T>::processMono()
{
    // A module that gave this output no buffer discards its samples.
    const T g = gain.next();
    // Comes after the gain step, so a glide also runs out while samples are being discarded.
    if (this->leftCursor == nullptr)
        return;
    *this->leftCursor = this->inputs[0].value[0];
    *this->leftCursor = static_cast<float> (static_cast<T> (*this->leftCursor) * g);
    ++this->leftCursor;
}

template <typename T>
void moduleoutput<T>::processStereo()
{
    const T g = gain.next();
    if (this->leftCursor != nullptr)
    {
        *this->leftCursor = this->inputs[0].value[0];
        *this->leftCursor = static_cast<float> (static_cast<T> (*this->leftCursor) * g);
        ++this->leftCursor;
    }
    // Independent of the left side, so either buffer may be absent while the other is still
    // written and advanced.
    if (this->rightCursor != nullptr)
    {
        *this->rightCursor = this->inputs[0].value[1];
        *this->rightCursor = static_cast<float> (static_cast<T> (*this->rightCursor) * g);
        ++this->rightCursor;
    }
}

// The member bodies live in this file, so only the precisions instantiated here can be linked from
// elsewhere.
template class moduleinput<float>;
template class moduleinput<double>;
template class moduleoutput<float>;
template class moduleoutput<double>;
