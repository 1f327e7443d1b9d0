#pragma once

// The amplifier chains the kernel benchmarks and their stored-output tests
// run: the British amp's stages in a row, a 7410-style chain with both
// drives of its push-pull stage, a Fox-style chain (two channels summed,
// every stage on the sagging supply's blend, the power stage's feedback back
// into the long-tailed pair through a fixed share) and a Tessel-style chain
// (nine stages, a split-load inverter, no global feedback), each fed by its
// supply. Plain circuit networks without the module around them; the
// parameters a chain needs beyond the circuits' defaults come from its
// states (chainStates).

#include <juce_data_structures/juce_data_structures.h>

#include <initializer_list>
#include <utility>

namespace qvtest
{
inline constexpr const char* kBritish =
    "<circuitnetwork>"
    "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"guitar\"/></circuit>"
    "<circuit stockname=\"tubecircuit_standard_01\" SUID=\"2\"><nodemap InA=\"guitar\" VPP=\"railA\" OutA=\"preamp\"/></circuit>"
    "<circuit stockname=\"tonestack_passive_british\" SUID=\"3\"><nodemap InA=\"preamp\" OutA=\"tone\"/></circuit>"
    "<circuit stockname=\"standard_powerstage_01\" SUID=\"4\"><nodemap InA=\"tone\" HT=\"vht\" HT2=\"vht2\" OutA=\"speaker\"/></circuit>"
    "<circuit stockname=\"powersupply_7410\" SUID=\"5\"><nodemap Drain=\"speaker\" VHT=\"vht\" VHT2=\"vht2\" A=\"railA\"/></circuit>"
    "<circuit stockname=\"moduleoutput\" SUID=\"6\"><nodemap MODULEOUTPUT=\"speaker\"/></circuit>"
    "</circuitnetwork>";

inline constexpr const char* k7410 =
    "<circuitnetwork>"
    "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"guitar\"/></circuit>"
    "<circuit stockname=\"amp_7410_v1a\" SUID=\"2\"><nodemap InA=\"guitar\" VPP=\"railA\" OutA=\"v1a\"/></circuit>"
    "<circuit stockname=\"amp_7410_v1b\" SUID=\"3\"><nodemap InA=\"v1a\" VPP=\"railA\" OutA=\"v1b\"/></circuit>"
    "<circuit stockname=\"tonestack_7410\" SUID=\"4\"><nodemap InA=\"v1b\" OutA=\"tone\"/></circuit>"
    "<circuit stockname=\"amp_7410_v2a\" SUID=\"5\"><nodemap InA=\"tone\" VPP=\"railA\" OutA=\"v2a\"/></circuit>"
    "<circuit stockname=\"amp_7410_ltp\" SUID=\"6\"><nodemap InA=\"v2a\" VPP=\"railA\" OutA=\"pos\" OutB=\"neg\"/></circuit>"
    "<circuit stockname=\"standard_powerstage_7410\" SUID=\"7\"><nodemap InA=\"pos\" InA_neg=\"neg\" HT=\"vht\" HT2=\"vht2\" OutA=\"speaker\"/></circuit>"
    "<circuit stockname=\"powersupply_7410\" SUID=\"8\"><nodemap Drain=\"speaker\" VHT=\"vht\" VHT2=\"vht2\" A=\"railA\"/></circuit>"
    "<circuit stockname=\"moduleoutput\" SUID=\"9\"><nodemap MODULEOUTPUT=\"speaker\"/></circuit>"
    "</circuitnetwork>";

inline constexpr const char* kFox =
    "<circuitnetwork>"
    "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"guitar\"/></circuit>"
    "<circuit stockname=\"tubecircuit_standard_23\" SUID=\"2\"><nodemap InA=\"guitar\" InB=\"guitar\" VPP=\"railA\" OutA=\"v1a\" OutB=\"v1b\"/></circuit>"
    "<circuit stockname=\"tubecircuit_standard_24\" SUID=\"3\"><nodemap InA=\"v1a\" VPP=\"railA\" OutA=\"boost\"/></circuit>"
    "<circuit stockname=\"tonestack_passive_fox\" SUID=\"4\"><nodemap InA=\"boost\" OutA=\"tone\"/></circuit>"
    "<circuit stockname=\"passive_tremchan_volume\" SUID=\"5\"><nodemap InA=\"v1b\" OutA=\"tremvolume\"/></circuit>"
    "<circuit stockname=\"tubecircuit_standard_22\" SUID=\"6\"><nodemap InA=\"tremvolume\" VPP=\"railA\" OutC=\"trem\"/></circuit>"
    "<circuit stockname=\"summation_2\" SUID=\"7\"><nodemap In0=\"tone\" In1=\"trem\" Out=\"mix\"/></circuit>"
    "<circuit stockname=\"amp_f_ltp\" SUID=\"8\"><nodemap InA=\"mix\" InB=\"feedback_share\" VPP=\"railA\" OutA=\"drive\" OutB=\"drive_neg\"/></circuit>"
    "<circuit stockname=\"standard_powerstage_f\" SUID=\"9\"><nodemap InA=\"drive\" InA_neg=\"drive_neg\" HT=\"vht\" HT2=\"vht2\" OutA=\"speaker\" Feedback=\"feedback\"/></circuit>"
    "<circuit stockname=\"simplegain\" SUID=\"12\"><nodemap In=\"feedback\" Out=\"feedback_share\"/></circuit>"
    "<circuit stockname=\"powersupply_f\" SUID=\"10\"><nodemap Drain=\"speaker\" VHT=\"vht\" VHT2=\"vht2\" A=\"railA\"/></circuit>"
    "<circuit stockname=\"moduleoutput\" SUID=\"11\"><nodemap MODULEOUTPUT=\"speaker\"/></circuit>"
    "</circuitnetwork>";

inline constexpr const char* kTessel30 =
    "<circuitnetwork>"
    "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"guitar\"/></circuit>"
    "<circuit stockname=\"t30_a\" SUID=\"2\"><nodemap InA=\"guitar\" VPP=\"railB\" OutA=\"v1\"/></circuit>"
    "<circuit stockname=\"t30_b\" SUID=\"3\"><nodemap InA=\"v1\" OutA=\"bright\"/></circuit>"
    "<circuit stockname=\"simplegain\" SUID=\"14\"><nodemap In=\"v1\" Out=\"normal\"/></circuit>"
    "<circuit stockname=\"t30_c\" SUID=\"4\"><nodemap InA=\"bright\" VPP=\"railB\" OutA=\"v2\"/></circuit>"
    "<circuit stockname=\"t30_d\" SUID=\"5\"><nodemap InA=\"v2\" VPP=\"railB\" OutA=\"v3\"/></circuit>"
    "<circuit stockname=\"t30_e\" SUID=\"6\"><nodemap InA=\"v3\" OutA=\"drive\"/></circuit>"
    "<circuit stockname=\"t30_f\" SUID=\"7\"><nodemap InA=\"drive\" InB=\"normal\" VPP=\"railB\" OutC=\"mix\"/></circuit>"
    "<circuit stockname=\"t30_g\" SUID=\"8\"><nodemap InA=\"mix\" OutA=\"tone\"/></circuit>"
    "<circuit stockname=\"t30_h\" SUID=\"9\"><nodemap InA=\"tone\" VPP=\"railA\" OutA=\"recovery\"/></circuit>"
    "<circuit stockname=\"t30_i\" SUID=\"10\"><nodemap InA=\"recovery\" VPP=\"railA\" OutA=\"drive_pos\" OutB=\"drive_neg\"/></circuit>"
    "<circuit stockname=\"standard_powerstage_03\" SUID=\"11\"><nodemap InA=\"drive_pos\" InA_neg=\"drive_neg\" HT=\"vht\" HT2=\"vht2\" OutA=\"speaker\"/></circuit>"
    "<circuit stockname=\"powersupply_tessel30\" SUID=\"12\"><nodemap Drain=\"speaker\" VHT=\"vht\" VHT2=\"vht2\" A=\"railA\" B=\"railB\"/></circuit>"
    "<circuit stockname=\"moduleoutput\" SUID=\"13\"><nodemap MODULEOUTPUT=\"speaker\"/></circuit>"
    "</circuitnetwork>";

// A module state tree holding one stored parameter per (SUID, name, value).
inline juce::ValueTree chainStates(std::initializer_list<std::pair<int, std::pair<const char*, double>>> values)
{
    juce::ValueTree module("module");
    for (const auto& [suid, parameter] : values)
    {
        auto circuit = module.getChildWithProperty("suid", suid);
        if (!circuit.isValid())
        {
            circuit = juce::ValueTree("circuit");
            circuit.setProperty("suid", suid, nullptr);
            module.appendChild(circuit, nullptr);
        }
        circuit.setProperty(parameter.first, parameter.second, nullptr);
    }
    return module;
}

// What each chain's circuits start from: the Fox's feedback share as the
// bundled amp sets it (a loop of gain 1 latches against a rail), the
// Tessel's normal channel at a quarter of its volume knob.
inline juce::ValueTree chainStatesOf(const char* network)
{
    if (network == kFox)
        return chainStates({ { 12, { "m_fGainCoeff", 0.02 } } });
    if (network == kTessel30)
        return chainStates({ { 14, { "m_fGainCoeff", 0.125 } } });
    return {};
}

} // namespace qvtest
