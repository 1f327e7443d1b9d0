/*
 * Registers five circuit templates, each under a type name and with a pointer to a function that
 * fills in its keywords, category, description and date.
 */
#include "circuits/effects/modulationregistration.h"

#include "circuits/effects/chorus.h"
#include "circuits/effects/delay.h"
#include "circuits/effects/superpan.h"
#include "circuits/effects/truebypass.h"
#include "circuits/effects/wah.h"
#include "circuits/framework/circuitregistry.h"

namespace
{
using qv::registerCircuit;

// The texts are template arguments, so each instance is a plain function without state whose
// address can be handed to registerCircuit(). The category is the same for all.
template <const char* Keywords, const char* Description, const char* Date>
void describe (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    keywords = Keywords;
    category = "Misc";
    description = Description;
    date = Date;
}

// Named arrays are needed because a string literal cannot be a template argument, while an array
// with static storage can.
constexpr char chorusKeys[] = "chorus", chorusText[] = "A chorus delay line.", chorusDate[] = "150521";
constexpr char wahKeys[] = "wah transformer", wahText[] = "A standard wah circuit.", wahDate[] = "140618";
constexpr char bypassKeys[] = "true bypass switch", bypassText[] = "Smooth dry/effect switch.",
               bypassDate[] = "140618";
constexpr char delayKeys[] = "delay", delayText[] = "A delay line.", delayDate[] = "140904";
constexpr char panKeys[] = "pan haas delay filter", panText[] = "Tripple panning.", panDate[] = "150512";
} // namespace

void registerModulationCircuits()
{
    // The type name is a separate string, so renaming a class does not change the name it is
    // registered under.
    registerCircuit<chorus_circuit> ("chorus_circuit", &describe<chorusKeys, chorusText, chorusDate>);
    registerCircuit<wah_circuit> ("wah_circuit", &describe<wahKeys, wahText, wahDate>);
    registerCircuit<true_bypass> ("true_bypass", &describe<bypassKeys, bypassText, bypassDate>);
    registerCircuit<delay_circuit> ("delay_circuit", &describe<delayKeys, delayText, delayDate>);
    registerCircuit<super_pan> ("super_pan", &describe<panKeys, panText, panDate>);
}
