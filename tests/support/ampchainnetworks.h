#pragma once

// The two amplifier chains the kernel benchmarks and their stored-output
// tests run: the British amp's stages in a row, and a 7410-style chain with
// both drives of its push-pull stage, each fed by its supply. Plain circuit
// networks without the module around them.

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

} // namespace qvtest
