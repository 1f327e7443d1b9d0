/*
 * Implements chains of IIR filters in series, the circuits built around them and their
 * registration under names ending in the chain length. Stored parameters reach the filters by two
 * paths: updateModel reads the whole set and designs each filter once, while setParameter passes a
 * single changed value to applyParameter under the audio lock. getKernel then hands out either the
 * filtering routine or a plain copy, depending on the stored ENABLE value. The sample routines
 * only run recurrences on coefficients designed earlier, with separate histories for the two
 * channels. Templates are defined here and not in the header, so the list at the end decides which
 * lengths other source files can link.
 */
#include "circuits/digital/iirchains.h"

#include "circuits/digital/digitalcommon.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/moduleservices.h"

#include <cmath>

namespace qv::digital
{
namespace
{
// The position in each array is the old integer selector, so the order is part of the stored
// format: selector 1 means hp in the first-order table but ls in the second-order one. Reordering
// would change the filter type of old settings.
const char* const firstOrderCodes[] = { "ls", "hp", "hs", "lp" };
const char* const secondOrderCodes[] = { "eq", "ls", "hp", "hs", "lp", "bp", "n" };

juce::String twoDigits (int i)
{
    return juce::String (i).paddedLeft ('0', 2);
}

// Builds the one spelling that splitFilterName accepts: index 3 and field freq give
// filter_03-freq.
juce::String parameterName (int i, const char* field)
{
    return "filter_" + twoDigits (i) + "-" + field;
}

// "filter_<ii>-<field>" into its index and field; false for anything else.
bool splitFilterName (const juce::String& name, int& index, juce::String& field)
{
    // Eleven characters are the seven of the prefix, two digits, the dash and at least one
    // character of field. The length test comes first, so the indexed reads that follow stay
    // inside the string.
    if (name.length() < 11 || ! name.startsWith ("filter_") || name[9] != '-')
        return false;
    const auto d0 = name[7], d1 = name[8];
    if (d0 < '0' || d0 > '9' || d1 < '0' || d1 > '9')
        return false;
    // The result can be 0 to 99, so the caller must still compare it with its own chain length
    // before indexing.
    index = (d0 - '0') * 10 + (d1 - '0');
    field = name.substring (10);
    return true;
}

// Gives the bypass method the plain function shape a SampleEntry stores. The pointer must have
// been a Circuit pointer when it became void, which is why getKernel converts to Derived first.
template <class Circuit>
void bypassEntry (void* object)
{
    static_cast<Circuit*> (object)->processBypass();
}
} // namespace

// The counts are written by hand and must equal the array lengths, because convertConfigToType
// relies on them as its only upper bound.
const ConfigTypeTable kFirstOrderConfigTypes { firstOrderCodes, 4 };
const ConfigTypeTable kSecondOrderConfigTypes { secondOrderCodes, 7 };

template <typename T, int N>
void iirchain<T, N>::declareParameters (jcCircuit<T>& circuit)
{
    for (int i = 0; i < N; ++i)
    {
        circuit.addParameter (parameterName (i, "cType"), "none", false);
        circuit.addParameter (parameterName (i, "freq"), 1000.0, false);
        circuit.addParameter (parameterName (i, "db"), 0.0, false);
        circuit.addParameter (parameterName (i, "q"), 0.5, false);
        circuit.addParameter (parameterName (i, "gaindb"), 0.0, false);
    }
    circuit.addParameter ("ENABLE", 1, false);
}

template <typename T, int N>
bool iirchain<T, N>::applyParameter (const juce::String& name, const juce::var& value)
{
    int index = 0;
    juce::String field;
    // The index is tested before the array is touched: in a chain of two, filter_05-freq is
    // refused here. ENABLE fails the name pattern and is refused as well.
    if (! splitFilterName (name, index, field) || index >= N)
        return false;

    auto& f = filters[index];
    if (field == "cType")
    {
        f.setType (value.toString());
        return true;
    }

    // One pointer lets the four numeric fields share the finite test, the comparison and the
    // redesign below.
    double* target = nullptr;
    if (field == "freq")
        target = &f.frequency;
    else if (field == "db")
        target = &f.gainDB;
    else if (field == "q")
        target = &f.q;
    else if (field == "gaindb")
        target = &f.postGainDB;
    else
        return false;

    const double v = static_cast<double> (value);
    // A NaN or infinity never reaches a design; an unchanged value designs
    // nothing.
    if (! std::isfinite (v) || v == *target)
        return true;
    *target = v;
    // q2 follows q, as in updateModel, and is set before the design so that both hold the same
    // value when it runs.
    if (target == &f.q)
        f.q2 = v;
    f.calculateCoefficients();
    return true;
}

template <typename T, int N>
void iirchain<T, N>::convertConfigToType (jcCircuit<T>& circuit, const juce::String& index,
                                          const ConfigTypeTable& table)
{
    const juce::String name = "filter_" + index + "-config";
    if (! circuit.hasParameterProperty (name))
        return;

    // Only a value held as a 32-bit integer is an old selector; anything
    // else stays where it is, unread.
    const juce::var stored = circuit.getPropertyAtPath (name);
    if (! stored.isInt())
        return;

    const int selector = static_cast<int> (stored);
    // Selector 4 gives lp with the second-order table, but lies past the end of the first-order
    // one and gives none, as does a negative selector.
    const char* code = (selector >= 0 && selector < table.count) ? table.codes[selector] : "none";
    circuit.addParameter ("filter_" + index + "-cType", juce::String (code), true);
    // Removing the old entry makes the conversion happen once. If it stayed, the next updateModel
    // would convert it again over a type chosen since.
    circuit.removeParameterProperty (name);
}

template <typename T, int N>
void iirchain<T, N>::updateModel (jcCircuit<T>& circuit, const ConfigTypeTable& table, double rate)
{
    // The conversion has to finish before the loop below, which reads the cType values it writes.
    for (int i = 0; i < 8; ++i)
        convertConfigToType (circuit, twoDigits (i), table);

    for (int i = 0; i < N; ++i)
    {
        auto& f = filters[i];
        const double post = static_cast<double> (circuit.getParameterValue (parameterName (i, "gaindb")));
        const double q = static_cast<double> (circuit.getParameterValue (parameterName (i, "q")));
        const double gain = static_cast<double> (circuit.getParameterValue (parameterName (i, "db")));
        const double freq = static_cast<double> (circuit.getParameterValue (parameterName (i, "freq")));
        const juce::String type = circuit.getParameterValue (parameterName (i, "cType")).toString();

        // A stored non-finite number keeps the filter's present setting.
        f.gainDB = finiteOr (gain, f.gainDB);
        f.frequency = finiteOr (freq, f.frequency);
        f.postGainDB = finiteOr (post, f.postGainDB);
        // With a non-finite stored q, both fields take the present q, so they cannot drift apart.
        f.q = f.q2 = finiteOr (q, f.q);
        // The type is assigned as a plain field, and the single design comes after the last
        // setting, so it never works from a mix of old and new values.
        f.type = type;
        f.sampleRate = rate;
        f.calculateCoefficients();
    }
}

template <typename T, int N>
void iirchain<T, N>::prepare (double rate)
{
    for (auto& f : filters)
        f.prepare (rate, 0.0, 0.0);
}

template <typename T, int N>
void iirchain<T, N>::clearHistories() noexcept
{
    // Coefficients are left alone. First-order sections use only x1 and y1, but clearing all four
    // fields serves both families.
    for (auto& f : filters)
        for (int c = 0; c < 2; ++c)
            f.x1[c] = f.x2[c] = f.y1[c] = f.y2[c] = T (0);
}

template <typename T, int N>
bool iirchain<T, N>::isEnabled (jcCircuit<T>& circuit)
{
    // The conversion to int drops a fraction, so a stored 1.5 still counts as enabled, while 0 or
    // 2 selects the bypass.
    return static_cast<int> (circuit.getParameterValue ("ENABLE")) == 1;
}

template <int N>
void describeFirstOrderChain (juce::String& keywords, juce::String& category, juce::String& description,
                              juce::String& date)
{
    keywords = "iir filter order";
    category = "IIR filters\nFilters";
    description = N == 1 ? juce::String ("One 1st order IIR filter.")
                         : "1st order IIR filters (" + juce::String (N) + " in series).";
    date = "140618";
}

template <int N>
void describeSecondOrderChain (juce::String& keywords, juce::String& category, juce::String& description,
                               juce::String& date)
{
    keywords = "iir filter order";
    category = "IIR filters\nFilters";
    description = N == 1 ? juce::String ("One 2nd order IIR filter.")
                         : "2nd order IIR filters (" + juce::String (N) + " in series).";
    date = "140618";
}

namespace
{
// The name's number and the instantiated length come from the same N, so they cannot disagree:
// s_filter_2nd_ with 4 registers s_filter_2nd_4 with its float and double creators. Prefix and
// descriptor are passed separately and must be matched to Chain by hand.
template <template <typename, int> class Chain, int N>
void addChain (const char* prefix, circuitDescriptor descriptor)
{
    circuitRegistry::add (circuitregistryentry (juce::String (prefix) + juce::String (N),
                                                &qv::createCircuit<Chain<float, N>>,
                                                &qv::createCircuit<Chain<double, N>>, descriptor));
}
} // namespace

void registerSecondOrderChains()
{
    addChain<s_filter_2nd, 1> ("s_filter_2nd_", &describeSecondOrderChain<1>);
    addChain<s_filter_2nd, 2> ("s_filter_2nd_", &describeSecondOrderChain<2>);
    addChain<s_filter_2nd, 4> ("s_filter_2nd_", &describeSecondOrderChain<4>);
    addChain<s_filter_2nd, 6> ("s_filter_2nd_", &describeSecondOrderChain<6>);
    addChain<s_filter_2nd, 8> ("s_filter_2nd_", &describeSecondOrderChain<8>);
}

void registerFirstOrderChains()
{
    addChain<s_filter_1st, 1> ("s_filter_1st_", &describeFirstOrderChain<1>);
    addChain<s_filter_1st, 2> ("s_filter_1st_", &describeFirstOrderChain<2>);
    addChain<s_filter_1st, 4> ("s_filter_1st_", &describeFirstOrderChain<4>);
    addChain<s_filter_1st, 6> ("s_filter_1st_", &describeFirstOrderChain<6>);
    addChain<s_filter_1st, 8> ("s_filter_1st_", &describeFirstOrderChain<8>);
}
} // namespace qv::digital

namespace
{
// ENABLE: the module fetches the routine getKernel now selects. The value
// itself was stored before the call.
void refreshRoutine (II_circuit& circuit, jcModuleServices* module, juce::CriticalSection* lock)
{
    // setParameter already holds this lock when it calls. That does not deadlock, because a
    // juce::CriticalSection can be entered again by the thread that owns it.
    const qv::ScopedOptionalLock again (lock);
    if (module != nullptr)
        module->refreshCircuitProcessFunctions (&circuit);
}
} // namespace

// Both chain families ------------------------------------------------------------------

namespace qv::digital
{
template <class Derived, typename T, int N>
iirchainCircuit<Derived, T, N>::iirchainCircuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                                                 jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <class Derived, typename T, int N>
void iirchainCircuit<Derived, T, N>::sampleRateChanged()
{
    // Only the past samples go, since they belong to the old rate. Coefficients for
    // this->sampleRate are designed in reset and updateModel.
    chain.clearHistories();
}

template <class Derived, typename T, int N>
bool iirchainCircuit<Derived, T, N>::setParameter (const juce::String& name, const juce::var& value)
{
    // A change of the source's impedance travels on to the next circuits.
    if (name.contains ("<meta>"))
        return standard_digital<T>::setParameter (name, value);

    // Held across both the field write and the redesign, so sample code running under the same
    // lock never meets half-updated coefficients.
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name == "ENABLE")
        refreshRoutine (*this, this->getModule(), this->getAudioLock());
    else
        chain.applyParameter (name, value);
    // The answer is the same whether or not the chain knew the name; applyParameter's own result
    // is not passed on.
    return false;
}

template <class Derived, typename T, int N>
void iirchainCircuit<Derived, T, N>::updateModel()
{
    chain.updateModel (*this, Derived::configTypes(), this->sampleRate);
}

template <class Derived, typename T, int N>
void iirchainCircuit<Derived, T, N>::reset()
{
    chain.prepare (this->sampleRate);
}

template <class Derived, typename T, int N>
qv::SampleEntry iirchainCircuit<Derived, T, N>::getKernel (bool mono)
{
    auto* self = static_cast<Derived*> (this);
    if (chain.isEnabled (*this))
        return this->template standardKernel<Derived> (mono);
    // The bypass copies both channels, so mono plays no part in this case. The choice is made when
    // the routine is fetched, not per sample, which is why a change of ENABLE needs
    // refreshRoutine.
    return { static_cast<void*> (self), &bypassEntry<Derived> };
}

template <class Derived, typename T, int N>
void iirchainCircuit<Derived, T, N>::declareParameters()
{
    chain.declareParameters (*this);
}

template <class Derived, typename T, int N>
void iirchainCircuit<Derived, T, N>::processMono()
{
    // Only channel 0's histories advance here; those of channel 1 stay as the last stereo sample
    // left them.
    const float y = static_cast<float> (Derived::runChain (chain, static_cast<T> (this->inputs[0].value[0]), 0));
    this->outputs[0].value[0] = y;
    this->outputs[0].value[1] = y;
}

template <class Derived, typename T, int N>
void iirchainCircuit<Derived, T, N>::processStereo()
{
    // Both channels share the coefficients, and the last argument picks the histories, so left and
    // right do not mix.
    const float* in = this->inputs[0].value;
    const float l = static_cast<float> (Derived::runChain (chain, static_cast<T> (in[0]), 0));
    const float r = static_cast<float> (Derived::runChain (chain, static_cast<T> (in[1]), 1));
    this->outputs[0].value[0] = l;
    this->outputs[0].value[1] = r;
}

template <class Derived, typename T, int N>
void iirchainCircuit<Derived, T, N>::processBypass() noexcept
{
    // Histories are neither advanced nor cleared, so they keep the samples from before the bypass
    // until a reset or a rate change clears them.
    this->outputs[0].value[0] = this->inputs[0].value[0];
    this->outputs[0].value[1] = this->inputs[0].value[1];
}

template <class Derived, typename T, int N>
void iirchainCircuit<Derived, T, N>::convertConfigToType (const juce::String& index)
{
    // The index is pasted into the parameter name as text, so it must have two digits, such as 03.
    chain.convertConfigToType (*this, index, Derived::configTypes());
}
} // namespace qv::digital

// Instantiating a derived class does not instantiate the members of its base, so iirchainCircuit
// is listed separately for each family. A new length needs a line here, one in the header's
// matching extern list and a row in the register functions.
#define QV_IIRCHAIN_INSTANTIATE(N)                                                                        \
    template struct qv::digital::iirchain<float, N>;                                                     \
    template struct qv::digital::iirchain<double, N>;                                                    \
    template class qv::digital::iirchainCircuit<s_filter_1st<float, N>, float, N>;                       \
    template class qv::digital::iirchainCircuit<s_filter_1st<double, N>, double, N>;                     \
    template class qv::digital::iirchainCircuit<s_filter_2nd<float, N>, float, N>;                       \
    template class qv::digital::iirchainCircuit<s_filter_2nd<double, N>, double, N>;                     \
    template class s_filter_1st<float, N>;                                                               \
    template class s_filter_1st<double, N>;                                                              \
    template class s_filter_2nd<float, N>;                                                               \
    template class s_filter_2nd<double, N>;                                                              \
    template void qv::digital::describeFirstOrderChain<N> (juce::String&, juce::String&, juce::String&,  \
                                                           juce::String&);                               \
    template void qv::digital::describeSecondOrderChain<N> (juce::String&, juce::String&, juce::String&, \
                                                            juce::String&);
QV_IIRCHAIN_INSTANTIATE (1)
QV_IIRCHAIN_INSTANTIATE (2)
QV_IIRCHAIN_INSTANTIATE (4)
QV_IIRCHAIN_INSTANTIATE (6)
QV_IIRCHAIN_INSTANTIATE (8)
#undef QV_IIRCHAIN_INSTANTIATE
