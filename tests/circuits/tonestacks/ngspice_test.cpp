#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/tonestacks/powerstages.h"
#include "circuits/tonestacks/tonestacks.h"
#include "tools/qv-netrun/netrunmodule.h"

#include "tests/circuits/tonestacks/playablestage.h"

#include <eigen3/Eigen/Dense>
#include <gtest/gtest.h>

#include <complex>

namespace ngspice_tests
{
namespace
{

// Runs the members' built decks in the in-process simulator and compares what
// it finds with independent solutions of the same circuits.
namespace
{
spicevaluelist operatingPoint;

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

// |OutA / InA| of the british stack by nodal analysis. Values as the stage
// plays them: E24 resistors (517k -> 510k, 25k -> 24k), nothing driving InA
// (1 ohm source), pot halves of RPOT*p+1 and RPOT*(1-p)+1 with p the
// taper-mapped position.
double britishMagnitude(double f, double bass, double mid, double treble)
{
    enum { N001, N002, N003, N004, OutA, P001, P002, count };
    const std::complex<double> s(0.0, 2.0 * 3.141592653589793 * f);
    Eigen::MatrixXcd y = Eigen::MatrixXcd::Zero(count, count);
    Eigen::VectorXcd rhs = Eigen::VectorXcd::Zero(count);
    auto stamp = [&](int a, int b, std::complex<double> g) { // -1 is ground
        if (a >= 0)
            y(a, a) += g;
        if (b >= 0)
            y(b, b) += g;
        if (a >= 0 && b >= 0)
        {
            y(a, b) -= g;
            y(b, a) -= g;
        }
    };
    auto r = [&](int a, int b, double ohms) { stamp(a, b, 1.0 / ohms); };
    auto c = [&](int a, int b, double farads) { stamp(a, b, s * farads); };

    const double source = 1.0; // R3 from InA (1 V) into N001
    y(N001, N001) += 1.0 / source;
    rhs(N001) += 1.0 / source;
    c(N002, N001, 470e-12);
    c(N004, N003, 22e-9);
    c(P001, N003, 22e-9);
    r(N001, N003, 33000);
    r(OutA, -1, 510000);
    r(N004, OutA, 220000 * treble + 1);
    r(N002, OutA, 220000 * (1 - treble) + 1);
    r(N004, P002, 1000000 * bass + 1);
    r(-1, P001, 24000 * mid + 1);
    r(P002, P001, 24000 * (1 - mid) + 1);

    const Eigen::VectorXcd v = y.fullPivLu().solve(rhs);
    return std::abs(v(OutA));
}

class SimulatorRunsMembers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
    }
    void TearDown() override { qv::setAlertSink(previousSink); }

    qv::NetrunModule module { "stages" };
    juce::StringArray alerts;
    qv::AlertSink previousSink;
};

TEST_F(SimulatorRunsMembers, BritishStackMatchesNodalAnalysis)
{
    playablestage<tonestack_passive_british, double> c("tonestack_passive_british", 1, juce::ValueTree("circuit"),
                                                       nullptr, &module);
    c.loadNetlist();
    c.declareParameters();

    // Knob positions and what their tapers make of them: the bass pot's
    // taper 9 passes through (0.25, 0.0125), (0.5, 0.05) and (1, 1); mid and
    // treble are linear.
    struct setting
    {
        double bass, bassMapped, mid, treble;
    };
    const setting settings[] = { { 0.5, 0.05, 0.5, 0.5 }, { 0.25, 0.0125, 0.1, 0.9 }, { 1.0, 1.0, 1.0, 0.0 } };
    for (const auto& k : settings)
    {
        SCOPED_TRACE(k.bass);
        c.storeAndApplyParameter("POSITION_RPOT_BASS", k.bass, false, true);
        c.storeAndApplyParameter("POSITION_RPOT_MID", k.mid, false, true);
        c.storeAndApplyParameter("POSITION_RPOT_TREBLE", k.treble, false, true);
        c.simulate(c.modelA, qv::deckAC, 0, 1.0);
        ASSERT_TRUE(c.modelA.acDeck[0].valid);
        spicetransfers transfers;
        transfers.entries[spiceInA_OutA].wanted = true;
        ASSERT_EQ(SpiceRunTransfer(c.modelA.acDeck[0].lines, "InA", &transfers, nullptr), 0)
            << qv::spiceLastFailureText();
        ASSERT_TRUE(transfers.isComplete(spiceInA_OutA));
        const auto& out = transfers.entries[spiceInA_OutA].values;
        ASSERT_EQ(out.size(), transfers.frequencies.size());
        ASSERT_GE(out.size(), 5u);
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double f = transfers.frequencies[i];
            const double expected = britishMagnitude(f, k.bassMapped, k.mid, k.treble);
            EXPECT_NEAR(std::abs(out[i]), expected, 1e-6 + 1e-4 * expected) << f << " Hz";
        }
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

TEST_F(SimulatorRunsMembers, PowerStageHasAPlausibleOperatingPoint)
{
    playablestage<standard_powerstage_01, double> c("standard_powerstage_01", 1, juce::ValueTree("circuit"), nullptr,
                                                    &module);
    c.loadNetlist();
    c.declareParameters();
    c.simulate(c.modelA, qv::deckOperatingPoint, 0, 1.0);
    ASSERT_TRUE(c.modelA.opDeck.valid) << c.modelA.opDeck.problems.joinIntoString("\n");
    ASSERT_TRUE(runOperatingPoint(c.modelA.opDeck)) << qv::spiceLastFailureText();

    // Two EL84 idling on a shared 150 ohm cathode resistor (30 to 40 mA a
    // valve, as the valve model suggests for push-pull): a cathode some
    // volts up, the grid at ground through its leak, the plates below the
    // 335 V rail by the drop across the half primary, the screens just below
    // 325 V.
    const double cathode = nodeVoltage("cathode");
    const double grid = nodeVoltage("gridu1");
    const double plate = nodeVoltage("outa");
    const double screen = nodeVoltage("screenu1");
    EXPECT_GT(cathode, 8.0);
    EXPECT_LT(cathode, 15.0);
    EXPECT_NEAR(grid, 0.0, 0.05);
    EXPECT_GT(plate, 150.0);
    EXPECT_LT(plate, 334.0);
    EXPECT_GT(screen, 300.0);
    EXPECT_LT(screen, 325.0);
    // The idle plate current of both valves flows through the half primary.
    const double idlePerValve = (335.0 - plate) / 2000.0 / 2.0;
    EXPECT_GT(idlePerValve, 0.025);
    EXPECT_LT(idlePerValve, 0.05);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}
} // namespace
} // namespace
} // namespace ngspice_tests
