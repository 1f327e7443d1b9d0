#include "circuits/tonestacks/powerstages.h"

namespace qv
{
namespace
{
// What every power stage shares: flags, kind and pins, pushed after the rows.
void finishPowerStage(spicedefinition& d)
{
    d.bInputA = 1;
    d.bOutputA = 1;
    d.kind = 8;
    d.outputPins.add("OutA");
    d.outputPins.add("Feedback");
    d.inputPins.add("InA");
    d.inputPins.add("HT");
    d.inputPins.add("HT2");
    d.inputPins.add("InA_neg");
}

constexpr const char* powerStageCategory = "Tetrode & Pentode stages";
} // namespace

void define_standard_powerstage_01(spicedefinition& d, II_circuit*)
{
    copyLibraryDecks(d, "standard_powerstage_01");

    static const stagerow rows[] = {
        { "R42", 1500, 0, nullptr },
        { "R49", 1500, 0, nullptr },
        { "C7", 1e-07, 0, nullptr },
        { "R29", 220, 0, nullptr },
        { "R32", 220, 0, nullptr },
        { "R33", 100000, 0, nullptr },
        { "VHT", 335, 0, nullptr },
        { "R3", 150, 0, nullptr },
        { "C1", 0.0001, 0, nullptr },
        { "R5", 1, 0, nullptr },
        { "R6", 1, 0, nullptr },
        { "VHT2", 325, 0, nullptr },
        { "META_OUTZ_RInA", 100000, 0, nullptr },
        { "<gm1.u1>", 0, 0, "{-fabs(dIR5/(dVgridu1-dVcathode))}" },
        { "<gm3.u1>", 0, 0, "{-fabs(dIR32/(dVgridu1-dVcathode))}" },
        { "<gm1.u2>", 0, 0, "{-fabs(dIR6/(dVgridu1-dVcathode))}" },
        { "<gm3.u2>", 0, 0, "{-fabs(dIR29/(dVgridu2-dVcathode))}" },
        { "<HTInZ>", 0, 0, "{0.5*VHT/IRTRANNYHALF}" },
        { "<HT2InZ>", 0, 0, "{0.5*VHT2/(fabs(IR29)+fabs(IR32))}" },
        { "<HTinZmin>", 0, 0, "{0.5*(TRANNY_IMPEDANCE_OHM*0.5)+R3}" },
        { "<TransformerGain>", 0, 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}" },
        { "<idleCurrent>", 0, 0, "{-fabs(IR5)}" },
        { "<idleHT>", 0, 0, "{fabs(VHT)}" },
        { "<idleBias>", 0, 0, "{Vgridu1-Vcathode}" },
        { "TRANNY_IMPEDANCE_OHM", 4000, 0, nullptr },
        { "U1", 0, 0, "el84_vl" },
        { "U2", 0, 0, "el84_vl" },
    };
    pushRows(d, rows);
    finishPowerStage(d);
}

void describe_standard_powerstage_01(juce::String& keywords, juce::String& categories,
                                     juce::String& description, juce::String& date)
{
    keywords = "tube power pentode tetrode orange";
    categories = powerStageCategory;
    description = "Standard poweramp 01";
    date = "140618";
}
} // namespace qv

void registerPowerStageCircuits()
{
    qv::registerNetlistStage<standard_powerstage_01>("standard_powerstage_01",
                                                     &standard_powerstage_01<float>::describe);
}
