/*
 * Defines two circuits for tests, a plain gain and an op-amp netlist stage, and registers both
 * under their type names. The gain circuit keeps one linear factor, recomputed from its dB
 * parameter on reset and on a parameter change, which the process methods only read. The op-amp
 * stage has no processing code here: three deck texts and a component table are handed to the
 * netliststage template, which makes the circuit from them. Registration fills the program's
 * registry first and runs once per process.
 */
#include "tools/qv-netrun/netruntestcircuits.h"

#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/dbgain.h"
#include "circuits/netlist/netliststage.h"
#include "engine/circuitregistryfill.h"

#include <mutex>

// The op-amp stage's rails: the amplifier's own loop stays linear, and its
// output, buffered through 1 ohm, is clamped to the supplies by sharp-kneed
// diodes, which is what the op-amp kernel plays (the rail clip after the
// linear response). The stock model's gain stage has no rails of its own, and
// the simulator's pole-zero analysis takes no behavioural limiter.
namespace qv::stages
{
namespace
{
// Shared by the three decks so that their rails stay identical. E1 copies the amplifier's output
// N002 to N004, so the clamp current does not load the feedback loop. D1 conducts when OutA rises
// above 9 V and D2 when it falls below -9 V.
#define QV_OPAMP_RAILS "E1 N004 0 N002 0 1\n"          \
                       "R4 N004 OutA 1\n"              \
                       "D1 OutA VCC DCLAMP\n"          \
                       "D2 VEE OutA DCLAMP\n"          \
                       "VCC VCC 0 9\n"                 \
                       "VEE VEE 0 -9\n"                \
                       ".model DCLAMP D(IS=1e-15 N=0.05)\n"
// R2 and C2 feed the output back to N001, while R1 and C1 lead from there to ground. With the
// table's values the gain is 1 at DC, rises towards 1 + 100k / 10k = 11 above about 159 Hz, and
// falls again from about 15.9 kHz as C2 bridges R2.
constexpr const char* opampFull = "* Circuit name: qvtest_opamp\n"
                                  "VA InA 0 0 AC 1\n"
                                  "XU1 InA N001 N002 tl071\n"
                                  "R2 N002 N001 {R2}\n"
                                  "C2 N002 N001 {C2}\n"
                                  "R1 N001 N003 {R1}\n"
                                  "C1 N003 0 {C1}\n" QV_OPAMP_RAILS;
// Both capacitors are gone and R1 goes straight to ground, so the sweep sees the full gain of 11
// at DC. The input runs from 0 to 1 V in steps of 0.1 V, which takes the output into the 9 V clamp
// from about 0.82 V.
constexpr const char* opampDc = "* Circuit name: qvtest_opamp\n"
                                "XU1 dcinput N001 N002 tl071\n"
                                "R2 N002 N001 {R2}\n"
                                "R1 N001 0 {R1}\n" QV_OPAMP_RAILS
                                "VDCINPUT dcinput 0 0\n"
                                ".dc VDCINPUT 0 1 0.1\n";
// Without C1, R1 ends at N003 with nothing else on it. No current flows through R1, and the
// amplifier follows its input with gain 1.
constexpr const char* opampNoCap = "* Circuit name: qvtest_opamp\n"
                                   "VA InA 0 0 AC 1\n"
                                   "XU1 InA N001 N002 tl071\n"
                                   "R2 N002 N001 {R2}\n"
                                   "R1 N001 N003 {R1}\n" QV_OPAMP_RAILS;
#undef QV_OPAMP_RAILS
const netlisttexts opampTexts { kTestOpampType, opampFull, opampDc, opampNoCap };
} // namespace

// A const at namespace scope has internal linkage unless declared extern; the alias below takes
// this table as a template argument. The component names match the braces and elements of the
// decks, so a rename has to be made in both. The 18 V of fVPeakToPeak equal the span between the
// -9 V and 9 V rails.
extern const netliststagetable qvtest_opamp {
    kTestOpampType, 5, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "R1", 10000, nullptr, 0 },
        { "R2", 100000, nullptr, 0 },
        { "C1", 1e-7, nullptr, 0 },
        { "C2", 1e-10, nullptr, 0 },
        { "U1", 0, "tl071", 0 },
        { "D1", 0, "DCLAMP", 0 },
        { "D2", 0, "DCLAMP", 0 },
        { "fVPeakToPeak", 18, nullptr, 0 },
    },
    {}, {}, {}, nullptr,
    "test op-amp", "", "A non-inverting op-amp stage for tests.", "240101",
    stagefillorder::switchesBeforePins, &opampTexts
};
} // namespace qv::stages

// Shares its name with the table in qv::stages, which is why the registration below writes it with
// a leading "::".
template <typename T>
using qvtest_opamp = qv::netliststage<T, qv::stages::qvtest_opamp>;

namespace qv
{
template <typename T>
netrun_testgain<T>::netrun_testgain (const juce::String& typeName,
                                     int suid,
                                     juce::ValueTree properties,
                                     jSimpleArchive* archive,
                                     jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    // The members come from a base class that depends on T, so they are reached through this->.
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
void netrun_testgain<T>::declareParameters()
{
    this->addParameter ("fGainDB", 0.0, false);
}

template <typename T>
void netrun_testgain<T>::updateGain()
{
    // At 0 dB the factor is 1, and at 6 dB it is about 2. The conversion is done in double and
    // narrowed to T last.
    gain = static_cast<T> (dbToGain (static_cast<double> (this->getParameterValue ("fGainDB"))));
}

template <typename T>
void netrun_testgain<T>::reset()
{
    // Picks up whatever value the parameter holds by now, so processing does not start from an
    // outdated factor.
    updateGain();
}

template <typename T>
bool netrun_testgain<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // The new gain is read from the stored parameter and not from the value argument, so the store
    // must already be up to date when this is called. The factor is changed under audioLock.
    if (name == "fGainDB")
    {
        const ScopedOptionalLock lock (this->audioLock);
        updateGain();
        return false;
    }
    return standard_digital<T>::setParameter (name, value);
}

template <typename T>
SampleEntry netrun_testgain<T>::getKernel (bool mono)
{
    return this->template standardKernel<netrun_testgain> (mono);
}

template <typename T>
void netrun_testgain<T>::processMono()
{
    // The single input channel is written to both output channels, so a reader of either one gets
    // the signal.
    const float* in = this->inputs[0].value;
    const auto y = static_cast<float> (gain * static_cast<T> (in[0]));
    this->outputs[0].value[0] = y;
    this->outputs[0].value[1] = y;
}

template <typename T>
void netrun_testgain<T>::processStereo()
{
    const float* in = this->inputs[0].value;
    this->outputs[0].value[0] = static_cast<float> (gain * static_cast<T> (in[0]));
    this->outputs[0].value[1] = static_cast<float> (gain * static_cast<T> (in[1]));
}

// The member definitions live in this source file, so both precisions have to be instantiated here
// for other sources to link against them.
template class netrun_testgain<float>;
template class netrun_testgain<double>;

namespace
{
void describeTestGain (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    keywords = "test gain";
    category = "";
    description = "A gain stage for tests.";
    date = "240101";
}
} // namespace

void registerNetrunTestCircuits()
{
    static std::once_flag registered;
    // Callers arriving at the same time wait for the first to finish. If the registration throws,
    // the flag stays unset and the next call tries again.
    std::call_once (registered, [] {
        fillCircuitRegistry();
        circuitRegistry::add (circuitregistryentry (kTestGainType,
                                                    &createCircuit<netrun_testgain<float>>,
                                                    &createCircuit<netrun_testgain<double>>,
                                                    &describeTestGain));
        registerNetlistStages<::qvtest_opamp>();
    });
}
} // namespace qv
