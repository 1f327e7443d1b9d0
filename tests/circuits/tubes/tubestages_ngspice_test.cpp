#include "circuits/tubes/stages7410.h"
#include "circuits/tubes/stagesjcm.h"
#include "circuits/tubes/standardstages.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/netlist/stockmodels.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace tubestages_ngspice_tests
{
namespace
{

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
// The two texts the library is given whole, run as they stand in the
// simulator with their table's values written in by hand, against the same
// stage prepared by the engine: operating point and 1 kHz gain agree.
std::map<std::string, std::complex<double>> runByHand(const std::vector<std::string>& text, const std::string& analysis)
{
    std::map<std::string, std::complex<double>> values;
    const std::lock_guard<std::recursive_mutex> guard(qv::spiceLock());
    qv::spicelibraryscope scope;
    auto& session = qv::spicesession::instance();
    if (!session.start())
        return values;
    std::vector<std::string> cards = text;
    // The triode as a subcircuit of the stock model's large-signal lines.
    const stockmodel* triode = qv::findStockModel("12AX7A_KR", "dc");
    if (triode == nullptr)
        return values;
    cards.push_back(".subckt 12AX7A_KR " + triode->pins.joinIntoString(" ").toStdString());
    for (const auto& l : triode->lines)
        cards.push_back(l.replace("\t", " ").toStdString());
    cards.push_back(".ends");
    cards.push_back(".end");
    if (session.load(cards) == 0 && session.analyse(analysis) == 0)
    {
        qv::spiceplot plot;
        session.readPlot(plot);
        for (const auto& v : plot.vectors)
            if (!v.values.empty())
                values[v.name] = v.values[0];
    }
    session.unload();
    return values;
}

std::complex<double> filterAt(const polefilter<double, 24>& f, double hz)
{
    const auto& s = f.active;
    const std::complex<double> w = std::polar(1.0, -2.0 * 3.141592653589793 * hz / f.sampleRate);
    std::complex<double> h = s.gain;
    for (int r = 0; r < s.poleCount / 2; ++r)
    {
        const double* k = s.coefficients + 4 * r;
        h *= (1.0 + k[1] * w + k[0] * w * w) / (1.0 - k[3] * w - k[2] * w * w);
    }
    if ((s.poleCount & 1) != 0)
    {
        const double* k = s.coefficients + 4 * (s.poleCount / 2);
        h *= (1.0 + k[0] * w) / (1.0 - k[2] * w);
    }
    return h;
}

template <class Stage>
void expectSameAsByHand(const char* type, const std::vector<std::string>& text, const std::vector<const char*>& nodes,
                        const std::vector<std::pair<int, const char*>>& gains, double levelDb)
{
    SCOPED_TRACE(type);
    SpiceInitialise();
    buildStockModels();
    qv::NetrunModule module(type);
    Stage stage(type, 1, juce::ValueTree("circuit"), nullptr, &module);
    stage.loadNetlist();
    stage.declareParameters();
    stage.analyseSupply();
    stage.analyseDc();
    stage.sampleRate = 48000.0;
    stage.sampleRateChanged();
    stage.updateModel();
    EXPECT_TRUE(module.getNotices().empty());

    const auto op = runByHand(text, "op");
    ASSERT_FALSE(op.empty()) << qv::spiceLastFailureText();
    for (const char* node : nodes)
    {
        const auto* engine = qv::spiceFindValue(stage.modelA.opValues, juce::String("V") + node);
        ASSERT_NE(engine, nullptr) << node;
        const auto it = op.find(juce::String(node).toLowerCase().toStdString());
        ASSERT_NE(it, op.end()) << node;
        EXPECT_NEAR(engine->second, it->second.real(), 1e-6 * std::max(1.0, std::fabs(it->second.real()))) << node;
    }

    const auto ac = runByHand(text, "ac lin 1 1000 1000");
    ASSERT_FALSE(ac.empty()) << qv::spiceLastFailureText();
    for (const auto& [filter, node] : gains)
    {
        const auto it = ac.find(node);
        ASSERT_NE(it, ac.end()) << node;
        const std::complex<double> byHand = it->second / ac.at("ina");
        const std::complex<double> played = filterAt(stage.modelA.poleFilter[filter], 1000.0);
        // The engine plays the triode linearised at its operating point: the
        // level within a few tenths of a decibel, the phase within a few
        // degrees of the full model's.
        EXPECT_NEAR(20.0 * std::log10(std::abs(played)), 20.0 * std::log10(std::abs(byHand)), levelDb) << node;
        EXPECT_NEAR(std::arg(played / byHand) * 180.0 / 3.141592653589793, 0.0, 3.0) << node;
    }
}

TEST(TubeStagesInSimulator, GivenTextsMatchTheSimulatorsOwnSolution)
{
    // The values of the tables, the source resistance 1 ohm while nothing
    // drives the input, InB grounded as the decks from InA ground it.
    expectSameAsByHand<tubecircuit_standard_01<double>>(
        "tubecircuit_standard_01",
        { "* standard 01 by hand", "VA InA 0 0 AC 1 0", "VHT VPP 0 300", "R3 cathode 0 1000", "R4 VPP OutA 110000",
          "R1 N001 0 1e6", "R2 dcinput N001 10000", "C21 cathode 0 6.8e-7", "R5 N001 InA 1",
          "XV1a OutA dcinput cathode 12AX7A_KR" },
        { "OutA", "cathode", "dcinput", "VPP" }, { { 0, "outa" } }, 0.3);

    // The presence rheostat (10k, taper 4) stands at half travel: 0.3 of its
    // value on that taper, plus the 1 ohm every pot leg carries.
    expectSameAsByHand<jcm_ltp<double>>(
        "jcm_ltp",
        { "* jcm ltp by hand", "VA InA 0 0 AC 1", "VPP VPP 0 335", "R5 N001 InA 1", "R6 cathode N002 1000",
          "R7 N002 N003 15000", "R8 dcinput N002 1e6", "R9 grid2 N002 1e6", "R11 VPP OutB 91000",
          "C1 dcinput N001 2.2e-8", "R1 VPP OutA 82000", "C2 grid2 N003 1e-7", "R3 N003 0 4700",
          "RGRIDSHORT grid1 grid2 1e9", "C3 N003 P001 1e-7", "R4 P001 P002 1000", "R10 N003 0 27000",
          "C4 N003 0 2.2e-10", "R2 grid1 dcinput 1", "XU1 OutA grid1 cathode 12AX7A_KR",
          "XU2 OutB grid2 cathode 12AX7A_KR", "R1.XU3 P002 0 3001" },
        { "OutA", "OutB", "cathode", "grid1", "grid2", "N002", "N003" }, { { 0, "outa" }, { 2, "outb" } },
        // The pair's transconductances come from the DC sweep, which drives
        // both grids together; played differentially they come out about
        // half a decibel high.
        0.75);
}
} // namespace
} // namespace
} // namespace tubestages_ngspice_tests
