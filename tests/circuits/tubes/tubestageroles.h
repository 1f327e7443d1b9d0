#pragma once

// What each tube-stage type is meant to do, for the validation sweep in
// tubestagevalidation_test.cpp. The sweep takes whatever the registry holds
// of the family at run time; a type it finds here is checked against the
// expectations of its role, a registered type missing here fails.
//
// Roles describe the stage in its default configuration (switches at their
// declared defaults, pots at their default positions):
//   bypassedGain    common-cathode triode whose cathode resistor is bypassed
//   unbypassedGain  common-cathode triode without (or with only a small) bypass
//   follower        cathode follower / driver: plate on the supply, output at
//                   the cathode
//   longTailPair    long-tailed-pair phase splitter, two outputs in anti-phase
//   cathodyne       split-load phase inverter (one triode, plate and cathode
//                   outputs)
//   mixer           two triodes or two inputs summed on one plate load
//   twinTriode      two independent common-cathode halves sharing a cathode
//   passive         a network without active gain (tone stacks, filters)
//   opamp           op-amp gain stage
//   diodeClipper    diode clipping network
//   tremolo         the bias-swept tremolo stage (own processing)
//
// `options` is a blank-separated list of exceptions, read by the sweep:
//   unused=ROW,ROW     rows the type's table holds that no text element uses
//   plateGain=LO..HI   grid-to-plate gain window in dB at 1 kHz
//   outGain=LO..HI     input-A-to-first-output gain window in dB at 1 kHz
//   cathode=LO..HI     cathode voltage window in volts
//   plate=LO..HI       plate voltage window as a fraction of the supply
//   current=LO..HI     plate current window in mA
//   nonmonotonic=POT   a pot whose 1 kHz response may turn (tone controls)
//   inert=NAME         a pot or switch allowed to leave every response alone
//   alike=SW/P/Q       positions P and Q of switch SW may play alike (a list
//                      that only adds a part in parallel with a 1 ohm link)
//   balance=DB         the phase inverter's outputs may differ by this much
//   phase=any          its outputs mix both phases (no 180 degree check)
//   outE=coupled       OutE sums two plates the first input reaches both of;
//                      the engine's OutE (P6 of path A plus P7 of path B)
//                      then counts the shared part twice, so OutE is not
//                      compared with the simulator
// The role's own windows (tuberoles::limitsOf) hold where no option says
// otherwise.

#include <cstring>

namespace qvtest::tuberoles
{
enum class stagerole
{
    bypassedGain,
    unbypassedGain,
    follower,
    longTailPair,
    cathodyne,
    mixer,
    twinTriode,
    passive,
    opamp,
    diodeClipper,
    tremolo
};

inline const char* roleName(stagerole r)
{
    switch (r)
    {
        case stagerole::bypassedGain: return "bypassed common cathode";
        case stagerole::unbypassedGain: return "unbypassed common cathode";
        case stagerole::follower: return "cathode follower";
        case stagerole::longTailPair: return "long-tailed pair";
        case stagerole::cathodyne: return "cathodyne";
        case stagerole::mixer: return "mixer";
        case stagerole::twinTriode: return "twin triode";
        case stagerole::passive: return "passive network";
        case stagerole::opamp: return "op-amp stage";
        case stagerole::diodeClipper: return "diode clipper";
        case stagerole::tremolo: return "tremolo";
    }
    return "?";
}

struct window
{
    double low, high;
    bool contains(double v) const { return v >= low && v <= high; }
};

// The plausible ranges of a role. A 12AX7 common-cathode stage sits with a
// volt or two on its cathode, its plate between a third and nine tenths of
// the supply and well under 3 mA; bypassed it gains 30-40 dB from grid to
// plate, unbypassed about 25 dB (the windows leave room for plate loads from
// 47k to 470k and for partial bypass). Followers deliver just under unity.
struct rolelimits
{
    window cathodeVolts { 0.3, 6.0 };
    window plateFraction { 0.25, 0.92 };
    window plateMilliamps { 0.05, 4.0 };
    window plateGainDb { -1000, 1000 };
    window outGainDb { -1000, 1000 };
};

inline rolelimits limitsOf(stagerole r)
{
    rolelimits l;
    switch (r)
    {
        case stagerole::bypassedGain: l.plateGainDb = { 26, 43 }; break;
        case stagerole::unbypassedGain: l.plateGainDb = { 14, 36 }; break;
        case stagerole::twinTriode: l.plateGainDb = { 20, 43 }; break;
        case stagerole::mixer: l.plateGainDb = { 14, 43 }; break;
        case stagerole::follower:
            l.outGainDb = { -3.0, 0.05 };
            l.cathodeVolts = { 1.0, 400.0 };
            break;
        case stagerole::longTailPair:
            l.outGainDb = { 6, 40 };
            l.cathodeVolts = { 1.0, 200.0 };
            break;
        case stagerole::cathodyne:
            l.outGainDb = { -3.0, 0.5 };
            l.cathodeVolts = { 5.0, 250.0 };
            break;
        case stagerole::passive: l.outGainDb = { -1000, 0.5 }; break;
        case stagerole::opamp: l.outGainDb = { 0.0, 66 }; break;
        case stagerole::diodeClipper: l.outGainDb = { -1000, 40 }; break;
        case stagerole::tremolo: l.plateGainDb = { 14, 43 }; break;
    }
    return l;
}

struct stageexpectation
{
    const char* type;
    stagerole role;
    const char* options;
};

using R = stagerole;

// Every type of the family, by the Part that defines it.
inline constexpr stageexpectation kStageRoles[] = {
    // 7410, 7410+ and 2870
    { "amp_2870_ltp", R::longTailPair, "alike=SWITCH_DAMPING/0/3" }, // R10 is a 1 ohm link
    { "amp_7410_ltp", R::longTailPair, "" },
    { "amp_7410_v1a", R::bypassedGain, "" },
    { "amp_7410_v1b", R::bypassedGain, "" },
    { "amp_7410_v2a", R::unbypassedGain, "plate=0.25..0.99 plateGain=3..33" }, // 39k cathode: a cold clipper
    { "amp_7410_v2b", R::bypassedGain, "" },
    { "amp_7410_v3a", R::unbypassedGain, "" },
    { "amp_7410_v3b", R::follower, "" },
    { "amp_7410_v5a", R::unbypassedGain, "" },
    { "amp_7410_v5b", R::unbypassedGain, "" },
    { "amp_7410plus_clean", R::bypassedGain, "" }, // 0.33 uF across 2.2k
    { "amp_7410plus_ltp", R::longTailPair, "" },
    // Ostrel
    { "amp_ostrel_tk18_v1", R::bypassedGain, "" },
    { "amp_ostrel_tk18_v2", R::bypassedGain, "" },
    { "amp_ostrel_k20_driver", R::follower, "" },
    { "amp_ostrel_k20_driver_2", R::follower, "" },
    // Both grids return to ground and the plate rows are 100k and 27k: the
    // pair idles cold and its outputs differ by the ratio of its loads.
    { "amp_ostrel_k20_ltp", R::longTailPair,
      "unused=POSITION_RPOT_RESONANCE,RPOT_RESONANCE,POSITION_RPOT_PRESENCE,RPOT_PRESENCE plate=0.25..0.99 balance=12.5" },
    { "amp_ostrel_k20_v1", R::bypassedGain, "" },
    { "amp_ostrel_k20_v2", R::bypassedGain, "" },
    // F and Flathill
    { "amp_f_ltp", R::longTailPair, "balance=3.5" }, // a 5.9k tail without feedback
    { "amp_flathill_dual_driver", R::follower, "" },
    { "amp_flathill_dual_ltp", R::longTailPair, "alike=SWITCH_USE_FEEDBACK/1/2" }, // R12 is a 1 ohm link
    // H
    { "amp_h1", R::bypassedGain, "" },
    { "amp_h2", R::passive, "" },
    { "amp_h3", R::bypassedGain, "" },
    { "amp_h4", R::unbypassedGain, "" },
    { "amp_h5", R::unbypassedGain, "" },
    { "amp_h6", R::unbypassedGain, "" },
    { "amp_h7", R::unbypassedGain, "" },
    { "amp_h_ltp", R::longTailPair, "" },
    { "amp_h_ltp_v2", R::longTailPair, "" },
    // QT 50, Lumen 20, Trax II
    { "amp_qt_ltp", R::longTailPair, "" },
    { "amp_l20b", R::bypassedGain, "" },
    { "amp_traxii_ltp", R::longTailPair, "" },
    // Tremolo
    { "tube_tremolo", R::tremolo, "cathode=0.1..6" }, // a 100 ohm cathode resistor
    // Marlow
    { "marlow_2", R::bypassedGain, "" },
    { "marlow_3", R::bypassedGain, "" },
    { "marlow_4", R::bypassedGain, "" },
    { "marlow_5", R::follower, "" },
    { "marlow_6", R::bypassedGain, "" },
    { "marlow_ltp", R::longTailPair, "" },
    // S100, Moodsmith, NV7000
    { "s100_ltp", R::longTailPair, "" },
    { "s100_merger_stage", R::mixer, "unused=R7 outE=coupled" },
    { "moodsmith_ltp", R::longTailPair, "" },
    { "nv7000_tube1", R::bypassedGain, "" },
    // Tessel 30
    { "t30_a", R::bypassedGain, "" },
    { "t30_b", R::passive, "" },
    { "t30_c", R::bypassedGain, "" },
    { "t30_d", R::bypassedGain, "" },
    { "t30_e", R::passive, "" },
    { "t30_f", R::bypassedGain, "" },
    { "t30_g", R::passive, "nonmonotonic=POSITION_RPOT_MID,POSITION_RPOT_BASS" },
    { "t30_h", R::bypassedGain, "" },
    { "t30_i", R::cathodyne, "" },
    // JCM
    { "jcm_a", R::bypassedGain, "" },
    { "jcm_b", R::unbypassedGain, "unused=META_OUTZ_RInB" },
    { "jcm_c", R::diodeClipper, "" },
    { "jcm_d", R::unbypassedGain, "" },
    { "jcm_e", R::passive, "nonmonotonic=POSITION_RPOT_MID,POSITION_RPOT_BASS" },
    { "jcm_f", R::opamp, "" },
    { "jcm_ltp", R::longTailPair, "" },
    // Standard stages 01-19
    { "tubecircuit_standard_01", R::bypassedGain, "" },
    { "tubecircuit_standard_02", R::bypassedGain, "" },
    { "tubecircuit_standard_03", R::unbypassedGain, "" },
    { "tubecircuit_standard_04", R::unbypassedGain, "" },
    { "tubecircuit_standard_05", R::bypassedGain, "" },
    { "tubecircuit_standard_06", R::bypassedGain, "" },
    { "tubecircuit_standard_07", R::unbypassedGain, "" },
    { "tubecircuit_standard_08", R::unbypassedGain, "" },
    { "tubecircuit_standard_09", R::bypassedGain, "" },
    { "tubecircuit_standard_10", R::bypassedGain, "" },
    { "tubecircuit_standard_11", R::unbypassedGain, "" },
    { "tubecircuit_standard_12", R::unbypassedGain, "" },
    { "tubecircuit_standard_13", R::longTailPair, "" },
    { "tubecircuit_standard_14", R::longTailPair, "" },
    { "tubecircuit_standard_15", R::longTailPair, "" },
    { "tubecircuit_standard_16", R::unbypassedGain, "" }, // SWITCH_USE_CAP defaults to 0
    { "tubecircuit_standard_17", R::unbypassedGain, "" },
    { "tubecircuit_standard_18", R::unbypassedGain, "plate=0.25..0.99 plateGain=3..33" }, // 39k cathode: a cold clipper
    { "tubecircuit_standard_19", R::unbypassedGain, "" },
    // Standard stages 20-35
    { "tubecircuit_standard_20", R::bypassedGain, "" },
    { "tubecircuit_standard_21", R::mixer, "outE=coupled plateGain=-10..43" }, // OutE sits on the 15k feed from VPP
    { "tubecircuit_standard_22", R::cathodyne, "plate=0.25..0.95 outGain=-30..0 phase=any" }, // split load; OutC/OutD mix plate and cathode
    { "tubecircuit_standard_23", R::twinTriode, "" },
    { "tubecircuit_standard_24", R::bypassedGain, "" },
    { "tubecircuit_standard_25", R::bypassedGain, "" },
    { "tubecircuit_standard_26", R::bypassedGain, "" },
    { "tubecircuit_standard_27", R::unbypassedGain, "cathode=1..150 plateGain=0..36" }, // grid returned up a 100k cathode leg
    { "tubecircuit_standard_28", R::unbypassedGain, "" },
    { "tubecircuit_standard_29", R::bypassedGain,
      "nonmonotonic=POSITION_RPOT_MID,POSITION_RPOT_BASS" },
    { "tubecircuit_standard_30", R::bypassedGain, "" },
    { "tubecircuit_standard_31", R::bypassedGain, "" },
    { "tubecircuit_standard_32", R::unbypassedGain, "" },
    { "tubecircuit_standard_33", R::bypassedGain, "" },
    { "tubecircuit_standard_34", R::unbypassedGain, "" },
    { "tubecircuit_standard_35", R::bypassedGain, "" },
};

inline const stageexpectation* findRole(const char* type)
{
    for (const auto& e : kStageRoles)
        if (std::strcmp(e.type, type) == 0)
            return &e;
    return nullptr;
}
} // namespace qvtest::tuberoles
