#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spiceworkers.h"
#include "tests/circuits/pedalstages/stagefixture.h"

#include <cmath>

namespace ngspice_tests
{
namespace
{

// The stages' decks run in the in-process simulator and give the operating
// points and DC transfers that the diode equation predicts.
namespace
{
double operatingPointValue(const qv::spicedeck& deck, const char* name)
{
    spicevaluelist values;
    if (SpiceRunOperatingPoint(deck.lines, &values) != 0)
        return -1e30;
    const auto* v = qv::spiceFindValue(values, name);
    return v != nullptr ? v->second : -1e30;
}

// A plain DC sweep of a deck's source, in fixed steps.
bool sweep(const qv::spicedeck& deck, double from, double to, int steps, spicedcsweep& result)
{
    result.kind = 3;
    result.from = from;
    result.to = to;
    result.steps = steps;
    result.fixedStep = true;
    return SpiceRunDcTransfer(deck.lines, &result) == 0 && !result.x.empty();
}

// Thermal voltage at the simulator's default 27 degrees C.
const double vt = 1.380649e-23 * 300.15 / 1.602176634e-19;

// The voltage across a diode carrying current i (i > 0), Shockley with its
// series resistance.
double diodeDrop(double i, double is, double n, double rs)
{
    return n * vt * std::log1p(i / is) + i * rs;
}

// Solves f(x) = 0 for an increasing f by bisection.
template <class F>
double bisect(F f, double lo, double hi)
{
    for (int k = 0; k < 200; ++k)
    {
        const double mid = 0.5 * (lo + hi);
        (f(mid) > 0 ? hi : lo) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST(PedalStagesInSimulator, PassiveDiodeClipperFollowsTheDiodeEquation)
{
    alertcollector alerts;
    auto clip = makeStage<passive_diode_clipper>("passive_diode_clipper");
    const qv::spicedeck& deck = buildDeck(*clip, qv::deckDCSweep);
    ASSERT_TRUE(deck.valid);
    spicedcsweep dc;
    ASSERT_TRUE(sweep(deck, -9, 9, 36, dc)) << qv::spiceLastFailureText();
    ASSERT_EQ(dc.outA.size(), dc.x.size());
    ASSERT_EQ(dc.dcInput.size(), dc.x.size());
    ASSERT_GT(dc.x.size(), 30u);

    // Three 1N4007 in series each way; R1 carries what the stack conducts.
    const double is = 76.9e-12, n = 1.45, rs = 0.042, r1 = 10000;
    // The reference is odd in the input, so both polarities are held to the
    // same curve.
    for (size_t k = 0; k < dc.x.size(); ++k)
    {
        const double in = dc.dcInput[k];
        const double x = std::abs(in);
        const double i = bisect([&](double i) { return 3 * diodeDrop(i, is, n, rs) + i * r1 - x; }, 0, x / r1 + 1e-12);
        const double expected = std::copysign(3 * diodeDrop(i, is, n, rs), in);
        // The simulator settles each point to its relative tolerance of 1e-3.
        EXPECT_NEAR(dc.outA[k], expected, 1e-3 + 1e-3 * std::abs(expected)) << "at " << in << " V";
    }
    EXPECT_LT(dc.dcInput.front(), -8.9);
    EXPECT_GT(dc.dcInput.back(), 8.9);
    EXPECT_NEAR(dc.outA.back(), 3 * 0.6, 0.25); // three silicon drops
    EXPECT_NEAR(dc.outA.front(), -3 * 0.6, 0.25);
}

// OutA of the op-amp clipper at an input: the non-inverting input follows
// it, R8 draws x / 4700 from the feedback network, and the diodes across the
// feedback resistors carry what those do not.
double tsClippingOutput(double x)
{
    const double is = 2.52e-9, n = 1.752, rs = 0.568;
    const double rFeedback = 510001.0 + 51000.0;
    const double ir8 = x / 4700.0;
    const double drop = bisect(
        [&](double v) {
            const double forward = bisect([&](double i) { return diodeDrop(i, is, n, rs) - v; }, 0, 1);
            return forward - is * std::expm1(-v / (n * vt)) + v / rFeedback - ir8;
        },
        0, 1);
    return x + drop;
}

TEST(PedalStagesInSimulator, TsClippingGainsAndClips)
{
    auto ts = makeStage<ts_clipping>("ts_clipping");
    EXPECT_NEAR(operatingPointValue(buildDeck(*ts, qv::deckOperatingPoint), "VOutA"), 0.0, 1e-6);

    const qv::spicedeck& deck = buildDeck(*ts, qv::deckDCSweep);
    ASSERT_TRUE(deck.valid);

    // Small signals: a gain of about 113, set by the feedback resistors and
    // the diodes' small-signal resistance; the op-amp's open-loop gain of
    // 100000 takes a tenth of a percent.
    spicedcsweep small;
    ASSERT_TRUE(sweep(deck, 0, 2e-5, 2, small)) << qv::spiceLastFailureText();
    int checked = 0;
    ASSERT_EQ(small.dcInput.size(), small.x.size());
    for (size_t k = 0; k < small.x.size(); ++k)
        if (small.dcInput[k] > 0)
        {
            const double in = small.dcInput[k];
            const double expected = tsClippingOutput(in);
            EXPECT_NEAR(small.outA[k], expected, 0.003 * expected) << "at " << in << " V";
            EXPECT_GT(small.outA[k] / in, 100);
            ++checked;
        }
    EXPECT_GT(checked, 0);

    // A volt in: OutA one diode drop above the input.
    spicedcsweep large;
    ASSERT_TRUE(sweep(deck, 0.5, 1, 2, large)) << qv::spiceLastFailureText();
    ASSERT_EQ(large.dcInput.size(), large.x.size());
    for (size_t k = 0; k < large.x.size(); ++k)
    {
        EXPECT_NEAR(large.outA[k], tsClippingOutput(large.dcInput[k]), 1e-3) << "at " << large.dcInput[k] << " V";
        EXPECT_NEAR(large.outA[k] - large.dcInput[k], 0.5, 0.1) << "at " << large.dcInput[k] << " V";
    }
}

// A module's circuit network or a preset may store any finite value for a
// part of the clipper: its decks hold it to what a part of that kind can
// be, and every analysis answers within the watchdog instead of hanging
// the simulator (or aborting it, as a 1e308 F capacitor did).
TEST(PedalStagesInSimulator, HostileComponentValuesStillAnalyse)
{
    if (qv::spiceExecution() != qv::spiceexecution::workers)
        GTEST_SKIP() << "the watchdog is the workers'";
    const qv::spicewatchdog previous = qv::spiceWatchdog();
    qv::spiceSetWatchdog({ 10.0, 0.0 });
    struct Case
    {
        const char* row;
        double stored;
        const char* inDeck;
    };
    const Case cases[] = { { "R9", 1e-300, "R9 N001 N002 1e-06" },
                           { "R9", 1e300, "R9 N001 N002 1e+15" },
                           { "C6", 1e300, "C6 N002 N003 10" },
                           { "C6", 1e308, "C6 N002 N003 10" },
                           { "C3", 1e-300, "C3 dcinput InA 1e-18" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.row << " = " << c.stored);
        juce::ValueTree properties("circuit");
        properties.setProperty(c.row, c.stored, nullptr);
        auto ts = makeStage<ts_clipping>("ts_clipping", properties);

        const qv::spicedeck& op = buildDeck(*ts, qv::deckOperatingPoint);
        if (juce::String(c.row).startsWith("R"))
        {
            EXPECT_TRUE(op.lines.contains(c.inDeck)) << op.lines.joinIntoString("\n");
        }
        spicevaluelist values;
        EXPECT_EQ(SpiceRunOperatingPoint(op.lines, &values), spiceOk) << qv::spiceLastFailureText();

        spicedcsweep dc;
        EXPECT_TRUE(sweep(buildDeck(*ts, qv::deckDCSweep), -9, 9, 36, dc)) << qv::spiceLastFailureText();

        const qv::spicedeck& ac = buildDeck(*ts, qv::deckAC | qv::deckPoleZero);
        EXPECT_TRUE(ac.lines.contains(c.inDeck)) << ac.lines.joinIntoString("\n");
        spicetransfers transfers;
        spicepolezeros roots;
        transfers.entries[spiceInA_OutA].wanted = roots.entries[spiceInA_OutA].wanted = true;
        EXPECT_EQ(SpiceRunTransfer(ac.lines, "InA", &transfers, &roots), spiceOk) << qv::spiceLastFailureText();
    }
    qv::spiceSetWatchdog(previous);
}

TEST(PedalStagesInSimulator, DiodeGatePassesLargeSignalsBetter)
{
    auto gate = makeStage<diodenoisegate_a>("diodenoisegate_a");
    gate->addParameter("SWITCH_DIODE_OPENED_CLOSED", 2, true); // diodes in, as the DC transfer runs it
    const qv::spicedeck& deck = buildDeck(*gate, qv::deckDCSweep);
    ASSERT_TRUE(deck.valid);
    spicedcsweep dc;
    ASSERT_TRUE(sweep(deck, -25, 25, 200, dc)) << qv::spiceLastFailureText();
    ASSERT_EQ(dc.dcInput.size(), dc.x.size());
    ASSERT_EQ(dc.dcOutput.size(), dc.x.size());
    ASSERT_GT(dc.x.size(), 100u);

    // R32 (1 M) and the two diodes (the 1N914 card) bridge dcinput to the
    // 1.68 M divider R30 + R31.
    const double is = 2.52e-9, n = 1.752, rs = 0.568, rBridge = 1e6, rLoad = 1.68e6;
    const auto expectedGain = [&](double x) {
        const double v = bisect(
            [&](double v) {
                const double forward = bisect([&](double i) { return diodeDrop(i, is, n, rs) - v; }, 0, 1);
                return v / rBridge + forward - is * std::expm1(-v / (n * vt)) - (x - v) / rLoad;
            },
            0, x);
        return (x - v) / x;
    };
    double smallestGain = 1, largestGain = 0;
    for (size_t k = 0; k < dc.x.size(); ++k)
    {
        const double in = dc.dcInput[k];
        if (std::abs(in) < 0.1)
            continue;
        const double gain = dc.dcOutput[k] / in;
        EXPECT_NEAR(gain, expectedGain(std::abs(in)), 1e-3) << "at " << in << " V";
        smallestGain = std::min(smallestGain, gain);
        largestGain = std::max(largestGain, gain);
    }
    // Weak signals see the divider of R32 and the load, strong ones lose
    // only a diode drop.
    EXPECT_GT(smallestGain, rLoad / (rLoad + rBridge));
    EXPECT_LT(smallestGain, 0.7);
    EXPECT_GT(largestGain, 0.97);
}

TEST(PedalStagesInSimulator, PhaseShiftSitsOnItsReference)
{
    auto phase = makeStage<phaseshift>("phaseshift");
    const qv::spicedeck& deck = buildDeck(*phase, qv::deckOperatingPoint);
    // No DC through C1: the non-inverting input sits at the 3 V reference
    // and the section's gain of 1 + R1 / R2 doubles it.
    EXPECT_NEAR(operatingPointValue(deck, "VN002"), 3.0, 1e-6);
    EXPECT_NEAR(operatingPointValue(deck, "VOutA"), 6.0, 1e-3);
}
} // namespace
} // namespace
} // namespace ngspice_tests
