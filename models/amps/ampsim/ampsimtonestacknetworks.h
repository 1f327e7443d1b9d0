#pragma once

#include <cstdint>

// The passive networks behind the tone-stack members: numerator and
// denominator of V(out)/V(in) in ascending powers of s, each coefficient a
// polynomial in the working knob values T, M, L, P and V (each to at most
// its square). A network is a list of terms, one per product of knob powers,
// each holding that product's share of every coefficient.
namespace ampsim
{
struct ToneStackTerm
{
    std::uint8_t power[5]; // of T, M, L, P, V
    double b[6];           // numerator s^0 .. s^5
    double a[6];           // denominator s^0 .. s^5
};

struct ToneStackNetwork
{
    const ToneStackTerm* terms;
    int termCount;
    int order; // the highest power of s with a coefficient
};

// Knob values a network is evaluated at, in the order of ToneStackTerm::power.
struct ToneStackKnobs
{
    double T = 0.0, M = 0.0, L = 0.0, P = 0.0, V = 0.0;
};

// The s-domain coefficients at the given knob values; entries above the
// network's order are 0.
void evaluateNetwork (const ToneStackNetwork& network, const ToneStackKnobs& knobs, double b[6], double a[6]) noexcept;

// Written out from their published coefficient tables: the classic
// three-knob stack shared by several types, the second-order treble and
// volume network, and the fourth-order treble and bass network.
extern const ToneStackNetwork givenClassic;
extern const ToneStackNetwork givenType10;
extern const ToneStackNetwork givenType31;

// Derived from data/ampsimtonestacks/*.cir by tools/qv-tonestackgen
// (ampsimtonestacknetworks.cpp is its output).
extern const ToneStackNetwork networkClassic; // the netlist of givenClassic, for comparison
extern const ToneStackNetwork networkType01, networkType08, networkType09, networkType13, networkType14,
    networkType16, networkType19, networkType20, networkType21, networkType22, networkType23, networkType24,
    networkType26, networkType27, networkType28, networkType29, networkType32, networkType33, networkType34,
    networkType35, networkType36, networkType37, networkType38, networkType39, networkType40, networkType41,
    networkType43, networkType45;
} // namespace ampsim
