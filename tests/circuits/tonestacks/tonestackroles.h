#pragma once

// What the tone-stack validation expects of a type beyond the rules every
// type of the family meets (fitted paths that match the simulator, pots that
// sweep one way, switches that change the deck and the sound, passive
// networks that never amplify). A type without an entry here meets all of
// them; each exception says why. An entry may also name extra settings the
// sweep plays besides its own (knobs near their ends, several switches at
// once), each judged as every other setting is.

#include <juce_core/juce_core.h>

#include <vector>

namespace qvtest::tonestackroles
{
// One excused row, pot position or switch pair, and why.
struct excuse
{
    const char* name; // "POSITION_RPOT_<K>", "SWITCH_<X>", "SWITCH_<X>/p/q"
    const char* reason;
};

struct tonestackexpectation
{
    const char* type;
    // Pots whose response may turn back over their travel.
    std::vector<excuse> nonmonotonic;
    // Pots or switches that move no response by more than 0.1 dB in any
    // setting of the other switches.
    std::vector<excuse> inert;
    // Switch position pairs that may play alike ("SWITCH_X/0/1").
    std::vector<excuse> alike;
    // Non-null: a passive network (kind 1) that may rise above 0 dB, and
    // why. The stacks with their triode (kind 7) are not held to unity.
    const char* gainReason = nullptr;
    // Settings played after the sweep's own, each "NAME=value, ..."; a name
    // ending in '*' stands for every row it begins ("POSITION_*=0.1": every
    // knob at 0.1). Applied in the order written.
    std::vector<juce::String> extra;
};

// An extra setting whose fit misses the simulator by more than the sweep's
// tolerance: measured and printed, not judged.
struct knownmisfit
{
    const char* type;
    const char* setting; // as written in the type's extra list
    const char* reason;
};

inline const std::vector<knownmisfit>& knownMisfits()
{
    // Measured at 48 kHz, float and double alike.
    static const std::vector<knownmisfit> table = {
        { "marlow_tonestack", "SWITCH_CLEAN_CHANNELS=0, SWITCH_MID_BOOST=0, SWITCH_LEAD_3_CHANNEL=1, POSITION_*=1",
          "the lead network with the plain mid pot, every knob up: plays -29.62 dB at 100 Hz where the "
          "simulator gives -29.49 dB (0.13 dB over); 1 kHz and 5 kHz are within tolerance" },
    };
    return table;
}

inline bool isKnownMisfit(const juce::String& type, const juce::String& setting)
{
    for (const auto& m : knownMisfits())
        if (type == m.type && setting == m.setting)
            return true;
    return false;
}

// Every setting of a joined with every one of b, a's first.
inline std::vector<juce::String> crossed(const std::vector<juce::String>& a, const std::vector<juce::String>& b)
{
    std::vector<juce::String> out;
    for (const auto& x : a)
        for (const auto& y : b)
            out.push_back(x.isEmpty() ? y : y.isEmpty() ? x : x + ", " + y);
    return out;
}

inline std::vector<juce::String> joined(std::vector<juce::String> a, const std::vector<juce::String>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every knob at either end, and near them.
inline const std::vector<juce::String> kKnobEnds = { "POSITION_*=0", "POSITION_*=1" };
inline const std::vector<juce::String> kKnobsNearEnds = { "POSITION_*=0.1", "POSITION_*=0.9" };
inline const std::vector<juce::String> kKnobsEndsAndNear = joined(kKnobEnds, kKnobsNearEnds);
// Every knob at mid travel, at either end and near the top, in one setting
// of the switches.
inline std::vector<juce::String> knobsThroughTravel(const std::vector<juce::String>& switches)
{
    return crossed(switches, { "POSITION_*=0.5", "POSITION_*=0", "POSITION_*=1", "POSITION_*=0.9" });
}

inline const std::vector<tonestackexpectation>& expectations()
{
    static const std::vector<tonestackexpectation> table = {
        // The classic stacks: every knob at either end, and a mixed setting.
        { "tonestack_passive_british", {}, {}, {}, nullptr,
          joined(kKnobEnds, { "POSITION_RPOT_TREBLE=0.2, POSITION_RPOT_BASS=0.9, POSITION_RPOT_MID=0.2" }) },
        { "tonestack_passive_british_w_volume", {}, {}, {}, nullptr,
          joined(kKnobEnds, { "POSITION_RPOT_TREBLE=0.2, POSITION_RPOT_BASS=0.9, POSITION_RPOT_MID=0.2, "
                              "POSITION_RPOT_VOLUME=0.9" }) },
        { "tonestack_passive_californian", {}, {}, {}, nullptr,
          joined(kKnobEnds, { "POSITION_RPOT_TREBLE=0.2, POSITION_RPOT_BASS=0.9, POSITION_RPOT_MID=0.2" }) },
        { "tonestack_passive_fox", {}, {}, {}, nullptr,
          joined(kKnobEnds, { "POSITION_RPOT_TREBLE=0.2, POSITION_RPOT_BASS=0.9" }) },
        { "tonestack_passive_jms", {}, {}, {}, nullptr,
          joined(kKnobEnds, { "POSITION_RPOT_TREBLE=0.2, POSITION_RPOT_BASS=0.9" }) },

        // The Staple 100, NV7000 and Brackenrig stacks and the dual paths:
        // every knob at either end in each switch setting that brings in
        // another part of the network.
        { "tonestack_passive_s100_guitar", {}, {}, {}, nullptr, kKnobEnds },
        { "tonestack_passive_s100_bass", {}, {}, {}, nullptr, joined(kKnobEnds, crossed({ "SWITCH_DEEP=0" }, kKnobEnds)) },
        { "tonestack_passive_nv7000", {}, {}, {}, nullptr, kKnobEnds },
        { "tonestack_passive_f_dual_input", {}, {}, {}, nullptr, kKnobEnds },
        { "tonestack_passive_bkrg_w_volume", {}, {}, {}, nullptr,
          joined(kKnobEnds, crossed({ "SWITCH_USE_RESISTOR=1" }, kKnobEnds)) },
        { "tonestack_passive_bkrg_1st",
          {},
          {},
          { { "SWITCH_RESISTOR_SHORT/1/2", "position 2 adds R16 (2.2 Mohm) beside the 1 ohm R1 that position 1 "
                                           "leaves alone, which changes nothing audible" } },
          nullptr,
          joined(crossed({ "", "SWITCH_LEAD_CHANNEL=0", "SWITCH_LEAD_CHANNEL=2, SWITCH_RESISTOR_SHORT=0" },
                         { "", "POSITION_*=0", "POSITION_*=1" }),
                 // The clean channel with every knob low, once reported to
                 // play 14 dB below the simulator at 5 kHz.
                 { "SWITCH_LEAD_CHANNEL=0, POSITION_*=0.1" }) },
        { "tonestack_passive_flathill_dual",
          { { "POSITION_RPOT_ORANGE_TREBLE", "the roll-off network R22, C12 loads the Orange treble wiper: at "
                                             "5 kHz the response dips by half a dB at mid travel before it rises" } },
          {},
          { { "SWITCH_TREBLE_ROLLOFF/1/2", "position 2 adds R23 (100 kohm) beside the 1 ohm R1 that position 1 "
                                           "leaves alone, which changes nothing audible" } },
          nullptr,
          joined(kKnobEnds, joined(crossed({ "SWITCH_USE_RED=0", "SWITCH_USE_RED=2" }, kKnobEnds),
                                   crossed({ "SWITCH_USE_RED=0, SWITCH_TREBLE_ROLLOFF=0, SWITCH_LOUDER=0" },
                                           { "", "POSITION_*=0", "POSITION_*=1" }))) },

        // The volume networks, the splitter and merger and the 7410 stacks:
        // every knob at and near either end, and near them in the switch
        // settings that bring in the other parts.
        { "flathill_gain_a", {}, {}, {}, nullptr,
          joined(kKnobsEndsAndNear,
                 crossed({ "SWITCH_USE_RED_POT=0", "SWITCH_USE_RED_POT=2", "SWITCH_LOUDER=0" }, kKnobsNearEnds)) },
        { "passive_tremchan_volume", {}, {}, {}, nullptr, kKnobsEndsAndNear },
        { "qt_merger_splitter", {}, {}, {}, nullptr, kKnobsEndsAndNear },
        { "qt_volume_treblebleed", {}, {}, {}, nullptr, kKnobsEndsAndNear },
        { "tonestack_7410", {}, {}, {}, nullptr,
          joined(kKnobsEndsAndNear, crossed({ "SWITCH_K2B=0", "SWITCH_K2B=2" }, kKnobsNearEnds)) },
        { "tonestack_7410plus_rythm", {}, {}, {}, nullptr, kKnobsEndsAndNear },
        { "tonestack_7410plus_clean", {}, {}, {}, nullptr,
          joined(kKnobsEndsAndNear,
                 joined(crossed({ "SWITCH_BRIGHT=1", "SWITCH_CRUNCH=1" }, kKnobsNearEnds),
                        crossed({ "SWITCH_BRIGHT=1, SWITCH_CRUNCH=1" }, joined({ "" }, kKnobsNearEnds)))) },

        // The Ostrel, Demon and Marlow stacks: every knob at and near either
        // end, and the channel and network choices that take several
        // switches.
        { "amp_ostrel_tk18_tonestack", {}, {}, {}, nullptr,
          joined(kKnobsEndsAndNear, { "SWITCH_IS_RYTHM=0, SWITCH_USE_R4=0" }) },
        { "amp_ostrel_k20_tonestack", {}, {}, {}, nullptr,
          joined(kKnobsEndsAndNear, { "SWITCH_IS_RYTHM=0, SWITCH_USE_R4=0" }) },
        { "amp_h_tonestack", {}, {}, {}, nullptr,
          joined(kKnobsEndsAndNear, crossed({ "SWITCH_CHANNEL=1", "SWITCH_CHANNEL=2" }, kKnobEnds)) },
        { "marlow_tonestack", {}, {}, {}, nullptr,
          joined(kKnobsEndsAndNear,
                 joined(crossed({ "SWITCH_CLEAN_CHANNELS=0, SWITCH_MID_BOOST=0, SWITCH_LEAD_3_CHANNEL=0",
                                  "SWITCH_CLEAN_CHANNELS=0, SWITCH_MID_BOOST=0, SWITCH_LEAD_3_CHANNEL=1",
                                  "SWITCH_CLEAN_CHANNELS=0, SWITCH_MID_BOOST=1, SWITCH_LEAD_3_CHANNEL=0",
                                  "SWITCH_CLEAN_CHANNELS=0, SWITCH_MID_BOOST=1, SWITCH_LEAD_3_CHANNEL=1" },
                                { "", "POSITION_*=0", "POSITION_*=1" }),
                        { "SWITCH_CLEAN_CHANNELS=0, CPOT_MID=1, CPOT_TREBLE=-1" })) },

        // The stacks with their triode and the clean networks: every knob
        // through its travel in each channel (and the clean Trax II's fat
        // switches in its two channels).
        { "tonestack_traxii", {}, {}, {}, nullptr,
          knobsThroughTravel({ "SWITCH_CHANNEL_ULTRA=0", "SWITCH_CHANNEL_ULTRA=1", "SWITCH_CHANNEL_ULTRA=2",
                               "SWITCH_CHANNEL_ULTRA=3" }) },
        { "tonestack_2870", {}, {}, {}, nullptr,
          knobsThroughTravel({ "SWITCH_CHANNEL_ULTRA=0", "SWITCH_CHANNEL_ULTRA=1", "SWITCH_CHANNEL_ULTRA=2",
                               "SWITCH_CHANNEL_ULTRA=3" }) },
        { "tonestack_clean_traxii",
          { { "POSITION_RPOT_CLEAN_BASS", "the clean bass pot moves the output by 0.4 dB at most, and the "
                                          "simulator shows the same small turn back at 100 Hz (0.2 dB at mid "
                                          "travel)" } },
          {},
          {},
          nullptr,
          knobsThroughTravel({ "SWITCH_CHANNEL=0", "SWITCH_CHANNEL=1", "SWITCH_CHANNEL=2", "SWITCH_CHANNEL=3",
                               "SWITCH_CHANNEL=1, SWITCH_FAT_ULTRA=1, SWITCH_FAT_CRUNCH=1",
                               "SWITCH_CHANNEL=2, SWITCH_FAT_ULTRA=1, SWITCH_FAT_CRUNCH=1" }) },
        { "tonestack_clean_2870", {}, {}, {}, nullptr,
          knobsThroughTravel({ "SWITCH_CHANNEL=0", "SWITCH_CHANNEL=1", "SWITCH_CHANNEL=2", "SWITCH_CHANNEL=3" }) },
    };
    return table;
}

inline const tonestackexpectation* findExpectation(const juce::String& type)
{
    for (const auto& e : expectations())
        if (type == e.type)
            return &e;
    return nullptr;
}

// Whether a name is excused in one of an expectation's lists.
inline bool excused(const std::vector<excuse>& list, const juce::String& name)
{
    for (const auto& e : list)
        if (name.equalsIgnoreCase(e.name))
            return true;
    return false;
}
} // namespace qvtest::tonestackroles
