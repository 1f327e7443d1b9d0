#pragma once

// Hand-written decks for the simulator driver's tests and benchmarks, in the
// form the deck builder produces (node names of the netlist families, one
// analysis card per request).

#include <juce_core/juce_core.h>

#include <cmath>

namespace qvtest
{
inline juce::StringArray deck (std::initializer_list<const char*> lines)
{
    juce::StringArray a;
    for (auto* l : lines)
        a.add (l);
    return a;
}

// First-order low-pass, R = 10k, C = 100n: pole at -1000 rad/s.
inline juce::StringArray rcLowpassAc()
{
    return deck ({ "rc low-pass", "VA InA 0 0 AC 1", "R1 InA OutA 10k", "C1 OutA 0 100n",
                   ".ac lin 3 250 750", ".pz 0 0 0 0 vol pz" });
}

inline juce::StringArray rcLowpassOp()
{
    return deck ({ "rc low-pass op", "VA InA 0 2.5", "R1 InA OutA 10k", "R2 OutA 0 10k", ".op" });
}

// Resistive divider driven at InA; output impedance R1 || R2.
inline juce::StringArray dividerOutz (const char* r1 = "10k", const char* r2 = "4.7k")
{
    juce::StringArray d = deck ({ "divider", "VA InA 0 10 AC 1" });
    d.add (juce::String ("R1 InA OutA ") + r1);
    d.add (juce::String ("R2 OutA 0 ") + r2);
    d.add (".ac lin 3 250 750");
    d.add ("Rout_OUTZ 0 OutA 100meg");
    return d;
}

// Diode from OutA to ground fed through 1k from the swept source.
inline juce::StringArray diodeClipperDc()
{
    return deck ({ "diode clipper", "R1 dcinput OutA 1k", "D1 OutA 0 D1N914",
                   ".model D1N914 D(IS=2.52n N=1.752)", "VDCINPUT dcinput 0 0", ".dc VDCINPUT 0 1 0.1" });
}

// Three equal RC sections, R = 1k, C = 100n.
inline juce::StringArray rcLadderAc()
{
    return deck ({ "rc ladder", "VA InA 0 0 AC 1", "R1 InA N1 1k", "C1 N1 0 100n", "R2 N1 N2 1k",
                   "C2 N2 0 100n", "R3 N2 OutA 1k", "C3 OutA 0 100n", ".ac lin 3 250 750", ".pz 0 0 0 0 vol pz" });
}

// A 12AX7 common-cathode stage: 250 V supply, 100k plate load, 1.5k cathode
// resistor bypassed by 25u, 68k grid stopper, 22n into 1M. The triode is a
// behavioural (Koren-style) model: mu 100, ex 1.4, kg1 1060, kp 600, kvb 300,
// a grid diode through 2k and the inter-electrode capacitances.
inline void addTriode (juce::StringArray& d, bool withCapacitors)
{
    d.add ("BKT kt 0 V=(v(plate,cathode)/600)*ln(1+exp(600*(1/100+v(grid,cathode)/sqrt(300+v(plate,cathode)*v(plate,cathode)))))");
    d.add ("RKT kt 0 1g");
    d.add ("BIA plate cathode I=(PWR(v(kt),1.4)+PWRS(v(kt),1.4))/1060");
    d.add ("DGK grid gk DGRID");
    d.add ("RGI gk cathode 2000");
    d.add (".model DGRID D(IS=1n RS=1)");
    if (withCapacitors)
    {
        d.add ("CGK grid cathode 2.3p");
        d.add ("CGP grid plate 2.4p");
        d.add ("CPK plate cathode 0.9p");
    }
}

inline juce::StringArray triodeStage (const char* analysisCard, bool withCapacitors = true)
{
    juce::StringArray d = deck ({ "12ax7 common cathode", "VB vplus 0 250", "VA InA 0 0 AC 1", "RGL InA 0 1meg",
                                  "RGS InA grid 68k", "RA vplus plate 100k", "RK cathode 0 1.5k" });
    if (withCapacitors)
    {
        d.add ("CK cathode 0 25u");
        d.add ("COUT plate OutA 22n");
    }
    d.add ("RL OutA 0 1meg");
    addTriode (d, withCapacitors);
    if (analysisCard != nullptr)
        for (auto& line : juce::StringArray::fromLines (analysisCard))
            d.add (line);
    return d;
}

// The stage's small-signal form, as the deck builder expands a tube for AC and
// pole-zero decks: the triode becomes its transconductance and plate resistance
// at the operating point (the grid diode is off there), with its capacitances.
inline juce::StringArray triodeStageSmallSignal (double gm, double rp)
{
    juce::StringArray d = deck ({ "12ax7 small signal", "VB vplus 0 250", "VA InA 0 0 AC 1", "RGL InA 0 1meg",
                                  "RGS InA grid 68k", "RA vplus plate 100k", "RK cathode 0 1.5k", "CK cathode 0 25u",
                                  "COUT plate OutA 22n", "RL OutA 0 1meg" });
    d.add ("GM plate cathode grid cathode " + juce::String (gm, 12));
    d.add ("RP plate cathode " + juce::String (rp, 12));
    d.add ("CGK grid cathode 2.3p");
    d.add ("CGP grid plate 2.4p");
    d.add ("CPK plate cathode 0.9p");
    d.add (".ac lin 3 250 750");
    d.add (".pz 0 0 0 0 vol pz");
    return d;
}

/** Plate current of the behavioural triode. */
inline double koren12ax7PlateCurrent (double vgk, double vpk)
{
    const double e1 = (vpk / 600.0) * std::log (1.0 + std::exp (600.0 * (1.0 / 100.0 + vgk / std::sqrt (300.0 + vpk * vpk))));
    return e1 > 0.0 ? 2.0 * std::pow (e1, 1.4) / 1060.0 : 0.0;
}

// The same stage for DC tracing: the swept source drives the grid stopper.
inline juce::StringArray triodeStageDc()
{
    juce::StringArray d = deck ({ "12ax7 dc", "VB vplus 0 250", "RGS dcinput grid 68k", "RA vplus OutA 100k",
                                  "RK cathode 0 1.5k" });
    d.add ("BKT kt 0 V=(v(OutA,cathode)/600)*ln(1+exp(600*(1/100+v(grid,cathode)/sqrt(300+v(OutA,cathode)*v(OutA,cathode)))))");
    d.add ("RKT kt 0 1g");
    d.add ("BIA OutA cathode I=(PWR(v(kt),1.4)+PWRS(v(kt),1.4))/1060");
    d.add ("DGK grid gk DGRID");
    d.add ("RGI gk cathode 2000");
    d.add (".model DGRID D(IS=1n RS=1)");
    d.add ("VDCINPUT dcinput 0 0");
    d.add (".dc VDCINPUT 0 1 0.1");
    return d;
}
} // namespace qvtest
