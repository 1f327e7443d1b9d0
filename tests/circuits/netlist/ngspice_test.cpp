#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/stockmodels.h"

#include "tests/circuits/netlist/deckfixture.h"

#include <gtest/gtest.h>

namespace ngspice_tests
{
namespace
{

// Proves only that built decks parse and run in the in-process simulator;
// the driver's own analyses are tested with the driver.
namespace
{
spicevaluelist operatingPoint;

// Runs a deck's operating point through the simulator driver.
bool runOperatingPoint(const qv::spicedeck& deck)
{
    operatingPoint.clear();
    return SpiceRunOperatingPoint(deck.lines, &operatingPoint) == 0 && qv::spiceLastFailureText().isEmpty();
}

double nodeVoltage(const char* node)
{
    const auto* v = qv::spiceFindValue(operatingPoint, juce::String("V") + node);
    return v != nullptr ? v->second : -1e30;
}

TEST(SimulatorAcceptsDecks, TriodeStageAndDiodeClipper)
{
    buildStockModels();

    // A common-cathode triode on a 300 V supply: the plate sits between
    // cathode and supply.
    deckfixture tube;
    tube.useTexts("* Circuit name: tubecircuit_standard_01\n"
                  "VA InA 0 0 AC 1 0\nVHT VPP 0 {VHT}\nR3 cathode 0 {R3}\nR4 VPP OutA {R4}\n"
                  "R1 N001 0 {R1}\nR2 dcinput N001 {R2}\nR5 N001 InA {META_OUTZ_RInA}\n"
                  "XV1a OutA dcinput cathode 12AX7A_KR\n",
                  {},
                  qv::netlistlibrary::get().find("tubecircuit_standard_01")->capacitorFree);
    tube.addRow("VHT", 300);
    tube.addRow("R1", 1e6);
    tube.addRow("R2", 33000);
    tube.addRow("R3", 1500);
    tube.addRow("R4", 100000);
    tube.addRow("META_OUTZ_RInA", 1);
    tube.addInstance("V1a", "12AX7A_KR");
    tube.build(qv::deckOperatingPoint);
    ASSERT_TRUE(tube.deck(qv::deckOperatingPoint).valid);

    ASSERT_TRUE(runOperatingPoint(tube.deck(qv::deckOperatingPoint))) << qv::spiceLastFailureText();
    const double plate = nodeVoltage("outa");
    const double cathode = nodeVoltage("cathode");
    EXPECT_GT(cathode, 0.3);
    EXPECT_LT(cathode, 3.0);
    EXPECT_GT(plate, 100.0);
    EXPECT_LT(plate, 290.0);

    // The op-amp clipper with the table's 1N914 card.
    deckfixture clip;
    clip.useLibraryTexts("ts_clipping");
    clip.addRow("C3", 1e-6);
    clip.addRow("R7", 10000);
    clip.addRow("C6", 4.7e-8);
    clip.addRow("R8", 4700);
    clip.addRow("R9", 51000);
    clip.addRow("C5", 5.1e-11);
    clip.addRow("D1", 0, 0, "1N914");
    clip.addRow("D2", 0, 0, "1N4148");
    clip.addRow("RPOT", 510000, 1);
    clip.addRow("POSITION_RPOT", 0.5);
    clip.addInstance("U1", "ideal_opamp");
    clip.build(qv::deckOperatingPoint);
    ASSERT_TRUE(clip.deck(qv::deckOperatingPoint).valid);
    ASSERT_TRUE(runOperatingPoint(clip.deck(qv::deckOperatingPoint))) << qv::spiceLastFailureText();
    EXPECT_NEAR(nodeVoltage("outa"), 0.0, 1e-3);

    // Every diode of the table, forward biased through 1k from 5 V.
    const std::pair<const char*, double> diodes[] = { { "1N914", 0.65 }, { "REDLED1", 1.73 }, { "1N4007", 0.67 }, { "D", 0.69 } };
    for (const auto& [name, drop] : diodes)
    {
        deckfixture d;
        d.useTexts({}, {}, "* Circuit name: diode\nV1 InA 0 5\nR1 InA OutA {R1}\nD1 OutA 0 {D1}\n.model D D\n");
        d.addRow("R1", 1000);
        d.addRow("D1", 0, 0, name);
        d.build(qv::deckOperatingPoint);
        ASSERT_TRUE(d.deck(qv::deckOperatingPoint).valid) << name;
        ASSERT_TRUE(runOperatingPoint(d.deck(qv::deckOperatingPoint))) << name << ": " << qv::spiceLastFailureText();
        EXPECT_NEAR(nodeVoltage("outa"), drop, 0.03) << name;
    }
}
} // namespace
} // namespace
} // namespace ngspice_tests
