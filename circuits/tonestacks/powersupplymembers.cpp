#include "circuits/tonestacks/powersupplymembers.h"

namespace qv::stages
{
namespace
{
// What every supply shares: kind 9, the load signal on the one input pin
// "Drain", no flags and no switches; the rails are the output pins.
netliststagetable supply(const char* typeName, const char* rails, const char* keywords, const char* description,
                         std::vector<stagerow> rows)
{
    netliststagetable t;
    t.typeName = typeName;
    t.keywords = keywords;
    t.categories = "Powersupplies";
    t.description = description;
    t.date = "140618";
    t.rows = std::move(rows);
    t.kind = 9;
    t.outputPins = rails;
    t.inputPins = "Drain";
    return t;
}
} // namespace

const netliststagetable powersupply_orangead30tc = supply(
    "powersupply_orangead30tc", "VHT VHT2 A B", "powersupply rectifier", "Powersupply of the Orange AD30TC",
    {
        { "C1", 4.7e-05, nullptr, 0 },
        { "C2", 4.7e-05, nullptr, 0 },
        { "C3", 2.2e-05, nullptr, 0 },
        { "C4", 2.2e-05, nullptr, 0 },
        { "R1", 680, nullptr, 0 },
        { "R2", 15000, nullptr, 0 },
        { "R3", 15000, nullptr, 0 },
        { "RINPUT", 125, nullptr, 0 },
        { "RLOADHT", 2500, nullptr, 0 },
        { "RLOADHT2", 25000, nullptr, 0 },
        { "RLOADA", 100000, nullptr, 0 },
        { "RLOADB", 100000, nullptr, 0 },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}", 0 },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}", 0 },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}", 0 },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2)}", 0 },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}", 0 },
        { "fReferenceVolt", 380, nullptr, 0 },
    });

const netliststagetable powersupply_7410 = supply(
    "powersupply_7410", "VHT VHT2 A B C", "powersupply diode", "Powersupply of the Vantry 7410",
    {
        { "C1", 0.0007, nullptr, 0 },
        { "C2", 0.0002, nullptr, 0 },
        { "C3", 4.7e-05, nullptr, 0 },
        { "C4", 2.2e-05, nullptr, 0 },
        { "R1", 400, nullptr, 0 },
        { "R2", 4000, nullptr, 0 },
        { "R3", 22000, nullptr, 0 },
        { "RINPUT", 10, nullptr, 0 },
        { "RLOADHT", 2500, nullptr, 0 },
        { "RLOADHT2", 25000, nullptr, 0 },
        { "RLOADA", 100000, nullptr, 0 },
        { "RLOADB", 100000, nullptr, 0 },
        { "C5", 2.2e-05, nullptr, 0 },
        { "R4", 10000, nullptr, 0 },
        { "RLOADC", 100000, nullptr, 0 },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}", 0 },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}", 0 },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}", 0 },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2)}", 0 },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}", 0 },
        { "<out4Hz>", 0, "{1/(TWOPI*R4*C5)}", 0 },
        { "fReferenceVolt", 510, nullptr, 0 },
    });

const netliststagetable powersupply_ostrel_k20 = supply(
    "powersupply_ostrel_k20", "VHT VHT2 A B C", "powersupply rectifier", "Powersupply of the Ostrel Highcrest K20",
    {
        { "C1", 4.7e-05, nullptr, 0 },
        { "C2", 4.7e-05, nullptr, 0 },
        { "C3", 2.2e-05, nullptr, 0 },
        { "C4", 2.2e-05, nullptr, 0 },
        { "R1", 1000, nullptr, 0 },
        { "R2", 4700, nullptr, 0 },
        { "R3", 10000, nullptr, 0 },
        { "RINPUT", 125, nullptr, 0 },
        { "RLOADHT", 2500, nullptr, 0 },
        { "RLOADHT2", 25000, nullptr, 0 },
        { "RLOADA", 100000, nullptr, 0 },
        { "RLOADB", 100000, nullptr, 0 },
        { "C5", 2.2e-05, nullptr, 0 },
        { "R4", 4700, nullptr, 0 },
        { "RLOADC", 100000, nullptr, 0 },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}", 0 },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}", 0 },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}", 0 },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2)}", 0 },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}", 0 },
        { "fReferenceVolt", 480, nullptr, 0 },
        { "<out4Hz>", 0, "{1/(TWOPI*R4*C5)}", 0 },
    });

const netliststagetable powersupply_s100 = supply(
    "powersupply_s100", "VHT VHT2 A B", "powersupply diode", "Powersupply of the Staple 100",
    {
        { "C1", 0.0002, nullptr, 0 },
        { "C2", 2e-05, nullptr, 0 },
        { "C3", 2e-05, nullptr, 0 },
        { "C4", 2e-05, nullptr, 0 },
        { "R2", 2200, nullptr, 0 },
        { "R3", 10000, nullptr, 0 },
        { "RINPUT", 10, nullptr, 0 },
        { "RLOADHT", 2500, nullptr, 0 },
        { "RLOADHT2", 25000, nullptr, 0 },
        { "RLOADA", 100000, nullptr, 0 },
        { "RLOADB", 100000, nullptr, 0 },
        { "L1", 1, nullptr, 0 },
        { "R1", 105, nullptr, 0 },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}", 0 },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}", 0 },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}", 0 },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2*(1+sqrt(L1)*PI*0.5))}", 0 },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}", 0 },
        { "fReferenceVolt", 470, nullptr, 0 },
        { "<out1q>", 0, "{2}", 0 },
    });

const netliststagetable powersupply_flathill_dual = supply(
    "powersupply_flathill_dual", "VHT VHT2 A B C", "powersupply diode", "Powersupply of the Flathill Dual",
    {
        { "C1", 0.00044, nullptr, 0 },
        { "C2", 3e-05, nullptr, 0 },
        { "C3", 3e-05, nullptr, 0 },
        { "C4", 3e-05, nullptr, 0 },
        { "R2", 2700, nullptr, 0 },
        { "R3", 15000, nullptr, 0 },
        { "RINPUT", 75, nullptr, 0 },
        { "RLOADHT", 2500, nullptr, 0 },
        { "RLOADHT2", 25000, nullptr, 0 },
        { "RLOADA", 100000, nullptr, 0 },
        { "RLOADB", 100000, nullptr, 0 },
        { "L1", 1, nullptr, 0 },
        { "R1", 105, nullptr, 0 },
        { "C5", 3e-05, nullptr, 0 },
        { "R4", 22000, nullptr, 0 },
        { "RLOADC", 100000, nullptr, 0 },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}", 0 },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}", 0 },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}", 0 },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2*(1+sqrt(L1)*PI*0.5))}", 0 },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}", 0 },
        { "fReferenceVolt", 490, nullptr, 0 },
        { "<out1q>", 0, "{2}", 0 },
        { "<out4Hz>", 0, "{1/(TWOPI*R4*C5)}", 0 },
    });

const netliststagetable powersupply_moodsmith = supply(
    "powersupply_moodsmith", "VHT VHT2 A B", "powersupply diode", "Powersupply of the Moodsmith",
    {
        { "C1", 0.00044, nullptr, 0 },
        { "C2", 3e-05, nullptr, 0 },
        { "C3", 3e-05, nullptr, 0 },
        { "C4", 3e-05, nullptr, 0 },
        { "R2", 2700, nullptr, 0 },
        { "R3", 15000, nullptr, 0 },
        { "RINPUT", 75, nullptr, 0 },
        { "RLOADHT", 2500, nullptr, 0 },
        { "RLOADHT2", 25000, nullptr, 0 },
        { "RLOADA", 100000, nullptr, 0 },
        { "RLOADB", 100000, nullptr, 0 },
        { "L1", 1, nullptr, 0 },
        { "R1", 105, nullptr, 0 },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}", 0 },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}", 0 },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}", 0 },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2*(1+sqrt(L1)*PI*0.5))}", 0 },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}", 0 },
        { "fReferenceVolt", 490, nullptr, 0 },
        { "<out1q>", 0, "{2}", 0 },
    });

const netliststagetable powersupply_tessel30 = supply(
    "powersupply_tessel30", "VHT VHT2 A B", "powersupply diode", "Powersupply of the Vantry Tessel 30",
    {
        { "C1", 9.4e-05, nullptr, 0 },
        { "C2", 2.2e-05, nullptr, 0 },
        { "C3", 2.2e-05, nullptr, 0 },
        { "C4", 2.2e-05, nullptr, 0 },
        { "R1", 400, nullptr, 0 },
        { "R2", 10000, nullptr, 0 },
        { "R3", 10000, nullptr, 0 },
        { "RINPUT", 10, nullptr, 0 },
        { "RLOADHT", 2500, nullptr, 0 },
        { "RLOADHT2", 25000, nullptr, 0 },
        { "RLOADA", 100000, nullptr, 0 },
        { "RLOADB", 100000, nullptr, 0 },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}", 0 },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}", 0 },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}", 0 },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2)}", 0 },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}", 0 },
        { "fReferenceVolt", 340, nullptr, 0 },
    });

const netliststagetable powersupply_f = supply(
    "powersupply_f", "VHT VHT2 A", "powersupply diode", "Powersupply of the Fox AC30",
    {
        { "C1", 2.2e-05, nullptr, 0 },
        { "C2", 2.2e-05, nullptr, 0 },
        { "C3", 5e-05, nullptr, 0 },
        { "R2", 22000, nullptr, 0 },
        { "RINPUT", 150, nullptr, 0 },
        { "RLOADHT", 2500, nullptr, 0 },
        { "RLOADHT2", 25000, nullptr, 0 },
        { "RLOADA", 100000, nullptr, 0 },
        { "L1", 7, nullptr, 0 },
        { "R1", 80, nullptr, 0 },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}", 0 },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}", 0 },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}", 0 },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2*(1+sqrt(L1)*PI*0.5))}", 0 },
        { "fReferenceVolt", 470, nullptr, 0 },
        { "<out1q>", 0, "{2}", 0 },
    });

const netliststagetable powersupply_bkrg = supply(
    "powersupply_bkrg", "VHT VHT2 A B C D", "powersupply diode", "Powersupply of the Vantry Brackenrig II",
    {
        { "C1", 0.0002, nullptr, 0 },
        { "C2", 0.0001, nullptr, 0 },
        { "C3", 1e-05, nullptr, 0 },
        { "C4", 1e-05, nullptr, 0 },
        { "R1", 400, nullptr, 0 },
        { "R2", 4700, nullptr, 0 },
        { "R3", 22000, nullptr, 0 },
        { "RINPUT", 10, nullptr, 0 },
        { "RLOADHT", 2500, nullptr, 0 },
        { "RLOADHT2", 25000, nullptr, 0 },
        { "RLOADA", 100000, nullptr, 0 },
        { "RLOADB", 100000, nullptr, 0 },
        { "C5", 1e-05, nullptr, 0 },
        { "R4", 22000, nullptr, 0 },
        { "RLOADC", 100000, nullptr, 0 },
        { "C6", 1e-05, nullptr, 0 },
        { "R5", 22000, nullptr, 0 },
        { "RLOADD", 100000, nullptr, 0 },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}", 0 },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}", 0 },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}", 0 },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2)}", 0 },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}", 0 },
        { "<out4Hz>", 0, "{1/(TWOPI*R4*C5)}", 0 },
        { "fReferenceVolt", 490, nullptr, 0 },
        { "<out5Hz>", 0, "{1/(TWOPI*R5*C6)}", 0 },
    });

} // namespace qv::stages

void registerPowerSupplyCircuits()
{
    qv::registerNetlistStages<powersupply_orangead30tc, powersupply_7410, powersupply_ostrel_k20, powersupply_s100,
                              powersupply_flathill_dual, powersupply_moodsmith, powersupply_tessel30, powersupply_f,
                              powersupply_bkrg>();
}
