#pragma once

// What the tone-stack validation expects of a type beyond the rules every
// type of the family meets (fitted paths that match the simulator, pots that
// sweep one way, switches that change the deck and the sound, passive
// networks that never amplify). A type without an entry here meets all of
// them; each exception says why.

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
};

inline const std::vector<tonestackexpectation>& expectations()
{
    static const std::vector<tonestackexpectation> table = {
        { "tonestack_clean_traxii",
          { { "POSITION_RPOT_CLEAN_BASS", "the clean bass pot moves the output by 0.4 dB at most, and the "
                                          "simulator shows the same small turn back at 100 Hz (0.2 dB at mid "
                                          "travel)" } },
          {},
          {} },
        { "tonestack_passive_bkrg_1st",
          {},
          {},
          { { "SWITCH_RESISTOR_SHORT/1/2", "position 2 adds R16 (2.2 Mohm) beside the 1 ohm R1 that position 1 "
                                           "leaves alone, which changes nothing audible" } } },
        { "tonestack_passive_flathill_dual",
          { { "POSITION_RPOT_ORANGE_TREBLE", "the roll-off network R22, C12 loads the Orange treble wiper: at "
                                             "5 kHz the response dips by half a dB at mid travel before it rises" } },
          {},
          { { "SWITCH_TREBLE_ROLLOFF/1/2", "position 2 adds R23 (100 kohm) beside the 1 ohm R1 that position 1 "
                                           "leaves alone, which changes nothing audible" } } },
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
