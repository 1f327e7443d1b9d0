#include "circuits/tubes/stages7410.h"
#include "circuits/tubes/standardstages.h"

#include <gtest/gtest.h>
#include <ngspice/sharedspice.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

std::vector<std::string> simulatorErrors;

int swallowText(char* text, int, void*)
{
    const std::string s = text != nullptr ? text : "";
    if (std::getenv("QV_SHOW_SIMULATOR_TEXT") != nullptr)
        std::fprintf(stderr, "%s\n", s.c_str());
    if (s.rfind("stderr", 0) == 0 && (s.find("rror") != std::string::npos || s.find("unknown") != std::string::npos))
        simulatorErrors.push_back(s);
    return 0;
}
int swallowStatus(char*, int, void*) { return 0; }
int refuseExit(int, NG_BOOL, NG_BOOL, int, void*) { return 0; }

void initSimulator()
{
    static std::once_flag once;
    std::call_once(once, [] { ngSpice_Init(swallowText, swallowStatus, refuseExit, nullptr, nullptr, nullptr, nullptr); });
}

bool runOperatingPoint(const qv::spicedeck& deck)
{
    std::vector<std::string> lines;
    for (const auto& l : deck.lines)
        lines.push_back(l.toStdString());
    lines.push_back(".end");
    std::vector<char*> pointers;
    for (auto& l : lines)
        pointers.push_back(l.data());
    pointers.push_back(nullptr);

    simulatorErrors.clear();
    if (ngSpice_Circ(pointers.data()) != 0)
        return false;
    std::string op = "op";
    return ngSpice_Command(op.data()) == 0;
}

double nodeVoltage(const char* node)
{
    std::string name = node;
    pvector_info v = ngGet_Vec_Info(name.data());
    return v != nullptr && v->v_length > 0 && v->v_realdata != nullptr ? v->v_realdata[0] : -1e30;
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
    ASSERT_TRUE(runOperatingPoint(stage.modelA.opDeck));
    EXPECT_TRUE(simulatorErrors.empty()) << simulatorErrors.front();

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
    initSimulator();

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
