#include "circuits/tubes/stages7410.h"
#include "circuits/tubes/standardstages.h"
#include "circuits/netlist/spicedriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// The operating-point decks of the stages, run in the in-process simulator:
// they must parse and bias each triode where a working stage sits.
namespace
{
template <class Stage>
class playable : public Stage
{
public:
    using Stage::Stage;
    void analyseDc() override {}
    void updateModel() override {}
    qv::SampleEntry getKernel(bool) override { return {}; }
};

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

struct Bias
{
    double plateLow, plateHigh, cathodeLow, cathodeHigh;
};

template <class Stage>
void expectBias(const char* type, const char* plateNode, const Bias& b)
{
    SCOPED_TRACE(type);
    playable<Stage> stage(type, 1, juce::ValueTree("circuit"), nullptr, nullptr);
    stage.loadNetlist();
    stage.declareParameters();
    stage.simulate(stage.modelA, qv::deckOperatingPoint, 0, typename Stage::sample_type(1));
    ASSERT_TRUE(stage.modelA.opDeck.valid);
    ASSERT_TRUE(runOperatingPoint(stage.modelA.opDeck)) << qv::spiceLastFailureText();

    const double plate = nodeVoltage(plateNode), cathode = nodeVoltage("cathode");
    EXPECT_GT(plate, b.plateLow);
    EXPECT_LT(plate, b.plateHigh);
    EXPECT_GT(cathode, b.cathodeLow);
    EXPECT_LT(cathode, b.cathodeHigh);
    if (std::getenv("QV_SHOW_SIMULATOR_TEXT") != nullptr)
        std::fprintf(stderr, "%s: plate %g cathode %g grid %g\n", type, plate, cathode, nodeVoltage("dcinput"));
}

TEST(TubeStagesInSimulator, OperatingPointsArePlausible)
{
    // Common-cathode stages: a volt or two on the cathode, the plate well
    // between cathode and supply.
    expectBias<tubecircuit_standard_01<float>>("tubecircuit_standard_01", "outa", { 100, 280, 0.5, 3 });
    expectBias<amp_7410_v1b<double>>("amp_7410_v1b", "outa", { 150, 390, 0.5, 3 });

    // The cathode follower: its grid is bootstrapped from the divider in the
    // cathode leg, so the cathode sits far up towards the 400 V supply.
    expectBias<amp_7410_v3b<float>>("amp_7410_v3b", "vpp", { 399, 401, 120, 250 });
    const double gridToCathode = nodeVoltage("dcinput") - nodeVoltage("cathode");
    EXPECT_LT(gridToCathode, -0.5);
    EXPECT_GT(gridToCathode, -4.0);
}
} // namespace
