/*
 * Hands the circuit registry the general-purpose digital circuits, among them gains, switches,
 * generators and compensators. A row in registerUtilityCircuits() ties a type name to a circuit
 * template and to the address of a descriptor, a function that fills in keywords, category,
 * description and date when called. Fixed texts go through describe(), which takes them as
 * template arguments from the arrays below. The switches use addSwitch() and describeSwitch()
 * instead, because their template also takes an input count.
 */
#include "circuits/digital/digitalregistration.h"

#include "circuits/digital/compensators.h"
#include "circuits/digital/gains.h"
#include "circuits/digital/generators.h"
#include "circuits/digital/irdenoiser.h"
#include "circuits/digital/jcompensator.h"
#include "circuits/digital/levelindicator.h"
#include "circuits/digital/solidstatepoweramp.h"
#include "circuits/digital/switches.h"
#include "circuits/framework/circuitregistry.h"

namespace
{
using qv::registerCircuit;

// One descriptor per row, its four texts fixed at compile time.
template <const char* Keywords, const char* Category, const char* Description, const char* Date>
void describe (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    // The texts arrive as template arguments, so every combination becomes a separate function
    // that needs nothing at run time but the four strings it fills.
    keywords = Keywords;
    category = Category;
    description = Description;
    date = Date;
}

// The switches build their description from their input count.
template <int N, bool Smooth>
void describeSwitch (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    keywords = "switch relay select";
    category = "Misc";
    // juce::String (N) makes this a string join; adding a bare int to the literal would shift its
    // pointer instead of appending a digit. The conditional is bracketed because + binds tighter
    // than ?:. With N = 3 and Smooth false the text is "A 3 input switch. Preferred for analog
    // gear."
    description = "A " + juce::String (N)
                  + (Smooth ? " input switch. Do not use when connected to analog gear."
                            : " input switch. Preferred for analog gear.");
    date = Smooth ? "220618" : "140618";
}

// Registers a circuit template that takes an input count beside its sample type. For switch_N and
// N = 2 the entry gets creators for switch_N<float, 2> and switch_N<double, 2>, so a template
// passed here must build for both.
template <template <typename, int> class Circuit, int N>
void addSwitch (const char* typeName, circuitDescriptor descriptor)
{
    circuitRegistry::add (circuitregistryentry (typeName, &qv::createCircuit<Circuit<float, N>>,
                                                &qv::createCircuit<Circuit<double, N>>, descriptor));
}

// A string literal cannot itself be a template argument, so the texts for describe() have to be
// named arrays with static storage. Editing a shared one, such as misc, changes every row that
// uses it.
constexpr char misc[] = "Misc";
constexpr char test[] = "Test";
constexpr char solidState[] = "SolidState";
constexpr char d140618[] = "140618";

constexpr char noiseKeys[] = "white noise", noiseText[] = "White noise generator", noiseDate[] = "161013";
constexpr char splitterKeys[] = "splitter", splitterText[] = "Splits one stream into two.";
constexpr char gainKeys[] = "gain coeff weight", gainText[] = "A simple gain factor.";
constexpr char switchableKeys[] = "gain coeff weight switch",
               switchableText[] = "A gain factor, switchable between set value and unity.";
constexpr char gainDbKeys[] = "gain coeff weight db", gainDbText[] = "A simple (dB) gain factor.";
constexpr char switchableDbKeys[] = "gain coeff weight db switch",
               switchableDbText[] = "A switchable (dB) gain factor.";
constexpr char mergerKeys[] = "splitter merger sum add slide", mergerText[] = "Merges two streams.";
constexpr char testKeys[] = "test", testText[] = "test.";
constexpr char sineKeys[] = "sine generator", sineText[] = "Sine generator";
constexpr char atanKeys[] = "math atan driver compensator", atanText[] = "atan compensator";
constexpr char logKeys[] = "math log driver compensator", logText[] = "log compensator", logDate[] = "140813";
constexpr char vppKeys[] = "vpp driver compensator", vppText[] = "vpp compensator", vppDate[] = "141219";
constexpr char pickupKeys[] = "pickup sucker compensator", pickupText[] = "Pickup compensator",
               pickupDate[] = "141221";
constexpr char jKeys[] = "math j driver compensator", jText[] = "J compensator", jDate[] = "150216";
constexpr char ampKeys[] = "ss solid state power amp", ampText[] = "Solid State Poweramp", ampDate[] = "150204";
constexpr char denoiserKeys[] = "ir impulse response denoiser noise reduction spectral",
               denoiserText[] = "Removes the noise floor from an impulse response.", denoiserDate[] = "150618";
constexpr char levelKeys[] = "level meter indicator", levelText[] = "Passthrough circuit with level indication.",
               levelDate[] = "230215";
} // namespace

void registerUtilityCircuits()
{
    // The four template arguments have the same type, so a swapped pair would still compile and
    // put a text in the wrong field. Their order is keywords, category, description, date.
    registerCircuit<white_noise> ("white_noise", &describe<noiseKeys, misc, noiseText, noiseDate>);
    registerCircuit<splitter> ("splitter", &describe<splitterKeys, misc, splitterText, d140618>);
    registerCircuit<simplegain> ("simplegain", &describe<gainKeys, misc, gainText, d140618>);
    registerCircuit<switchablegain> ("switchablegain", &describe<switchableKeys, misc, switchableText, d140618>);
    registerCircuit<simplegainDb> ("simplegainDb", &describe<gainDbKeys, misc, gainDbText, d140618>);
    registerCircuit<switchablegainDb> ("switchablegainDb",
                                       &describe<switchableDbKeys, misc, switchableDbText, d140618>);
    registerCircuit<splittermerger> ("splittermerger", &describe<mergerKeys, misc, mergerText, d140618>);
    // The input count appears twice, once for the circuit and once for its text. Nothing ties the
    // two together, so they have to be edited as a pair.
    addSwitch<switch_N, 2> ("switch_2", &describeSwitch<2, false>);
    addSwitch<switch_N, 3> ("switch_3", &describeSwitch<3, false>);
    // The type named for four inputs has always had eight.
    addSwitch<switch_N, 8> ("switch_4", &describeSwitch<8, false>);
    // Here true only selects the wording and date in describeSwitch(); the circuit itself is
    // chosen by the first template argument of addSwitch().
    addSwitch<switch_N_smooth_digital, 2> ("switch_2_smooth_digital", &describeSwitch<2, true>);
    addSwitch<switch_N_smooth_digital, 3> ("switch_3_smooth_digital", &describeSwitch<3, true>);
    addSwitch<switch_N_smooth_digital, 8> ("switch_4_smooth_digital", &describeSwitch<8, true>);
    registerCircuit<test_5> ("test_5", &describe<testKeys, test, testText, d140618>);
    registerCircuit<sine_generator> ("sine_generator", &describe<sineKeys, misc, sineText, d140618>);
    registerCircuit<atan_compensator> ("atan_compensator", &describe<atanKeys, misc, atanText, d140618>);
    registerCircuit<log_compensator> ("log_compensator", &describe<logKeys, misc, logText, logDate>);
    registerCircuit<vpp_compensator> ("vpp_compensator", &describe<vppKeys, misc, vppText, vppDate>);
    registerCircuit<pickup_compensator> ("pickup_compensator", &describe<pickupKeys, misc, pickupText, pickupDate>);
    registerCircuit<j_compensator> ("j_compensator", &describe<jKeys, misc, jText, jDate>);
    registerCircuit<solidstate_poweramp> ("solidstate_poweramp", &describe<ampKeys, solidState, ampText, ampDate>);
    registerCircuit<ir_denoiser> ("ir_denoiser", &describe<denoiserKeys, misc, denoiserText, denoiserDate>);
    registerCircuit<simple_level_indicator> ("simple_level_indicator",
                                             &describe<levelKeys, test, levelText, levelDate>);
}
