#include "circuits/tonestacks/tonestacks.h"

namespace qv
{
void define_tonestack_passive_british(spicedefinition& d, II_circuit*)
{
    copyLibraryDecks(d, "tonestack_passive_british");

    static const stagerow rows[] = {
        { "C1", 4.7e-10, 0, nullptr },
        { "C2", 2.2e-08, 0, nullptr },
        { "C3", 2.2e-08, 0, nullptr },
        { "R1", 33000, 0, nullptr },
        { "R2", 517000, 0, nullptr },
        { "META_OUTZ_RInA", 1300, 0, nullptr },
        { "POSITION_RPOT_TREBLE", 0.5, 0, nullptr },
        { "RPOT_TREBLE", 220000, 1, nullptr },
        { "RPOT_BASS", 1000000, 9, nullptr },
        { "POSITION_RPOT_BASS", 0.5, 0, nullptr },
        { "RPOT_MID", 25000, 1, nullptr },
        { "POSITION_RPOT_MID", 0.5, 0, nullptr },
    };
    pushRows(d, rows);

    d.bInputA = 1;
    d.bOutputA = 1;
    d.kind = 1;
    d.outputPins.add("OutA");
    d.inputPins.add("InA");
}

void describe_tonestack_passive_british(juce::String& keywords, juce::String& categories,
                                        juce::String& description, juce::String& date)
{
    keywords = "passive ts tone stack british marshall";
    categories = "Tonestacks";
    description = "A british style passive tone stack.";
    date = "140618";
}
} // namespace qv

void registerTonestackCircuits()
{
    qv::registerNetlistStage<tonestack_passive_british>("tonestack_passive_british",
                                                        &tonestack_passive_british<float>::describe);
}
