#include "circuits/netlist/stockmodels.h"
#include "tests/circuits/pedalstages/stagefixture.h"

#include <ngspice/sharedspice.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

// The stages' decks run in the in-process simulator and give the operating
// points and DC transfers that the diode equation predicts.
namespace
{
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

// Loads a deck (the reader's closing card added) and runs one command on it.
bool run(const qv::spicedeck& deck, const std::string& command)
{
    initSimulator();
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
    std::string c = command;
    return ngSpice_Command(c.data()) == 0 && simulatorErrors.empty();
}

std::vector<double> vector(const char* name)
{
    std::string n = name;
    pvector_info v = ngGet_Vec_Info(n.data());
    if (v == nullptr || v->v_realdata == nullptr)
        return {};
    return std::vector<double>(v->v_realdata, v->v_realdata + v->v_length);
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
    ASSERT_TRUE(run(deck, "dc vdcinput -9 9 0.5")) << (simulatorErrors.empty() ? "" : simulatorErrors.front());
    const auto in = vector("dcinput");
    const auto out = vector("outa");
    ASSERT_EQ(in.size(), 37u);
    ASSERT_EQ(out.size(), in.size());

    // Three 1N4007 in series each way; R1 carries what the stack conducts.
    const double is = 76.9e-12, n = 1.45, rs = 0.042, r1 = 10000;
    for (size_t k = 0; k < in.size(); ++k)
    {
        const double x = std::abs(in[k]);
        const double i = bisect([&](double i) { return 3 * diodeDrop(i, is, n, rs) + i * r1 - x; }, 0, x / r1 + 1e-12);
        const double expected = std::copysign(3 * diodeDrop(i, is, n, rs), in[k]);
        EXPECT_NEAR(out[k], expected, 1e-3) << "at " << in[k] << " V";
        EXPECT_NEAR(out[k], -out[in.size() - 1 - k], 1e-3) << "at " << in[k] << " V";
    }
    EXPECT_NEAR(out.back(), 3 * 0.6, 0.25); // three silicon drops
}

TEST(PedalStagesInSimulator, TsClippingGainsAndClips)
{
    auto ts = makeStage<ts_clipping>("ts_clipping");
    const qv::spicedeck& op = buildDeck(*ts, qv::deckOperatingPoint);
    ASSERT_TRUE(run(op, "op"));
    EXPECT_NEAR(vector("outa").at(0), 0.0, 1e-6);

    // Small signals: the non-inverting gain 1 + Rf / R8, the diodes' own
    // small-signal resistance across the feedback resistors.
    const double is = 2.52e-9, n = 1.752, rs = 0.568;
    const double rFeedback = 510001.0 + 51000.0;
    const double rDiodes = (n * vt / is + rs) / 2;
    const double rf = 1 / (1 / rFeedback + 1 / rDiodes);
    const qv::spicedeck& dc = buildDeck(*ts, qv::deckDCSweep);
    ASSERT_TRUE(run(dc, "dc vdcinput 0 1e-5 1e-5"));
    const double aol = 100000.0;
    const double ideal = 1 + rf / 4700.0;
    EXPECT_NEAR(vector("outa").at(1) / 1e-5, ideal / (1 + ideal / aol), 0.002 * ideal);

    // A volt in: the feedback diodes carry R8's current and hold OutA one
    // diode drop above the inverting input.
    ASSERT_TRUE(run(dc, "dc vdcinput 1 1 1"));
    const double vin = 1.0, ir8 = vin / 4700.0;
    const double drop = bisect(
        [&](double v) {
            const double forward = bisect([&](double i) { return diodeDrop(i, is, n, rs) - v; }, 0, 1);
            return forward - is * std::expm1(-v / (n * vt)) + v / rFeedback - ir8;
        },
        0, 1);
    EXPECT_NEAR(vector("outa").at(0), vin + drop, 1e-3);
}

TEST(PedalStagesInSimulator, DiodeGatePassesLargeSignalsBetter)
{
    auto gate = makeStage<diodenoisegate_a>("diodenoisegate_a");
    gate->addParameter("SWITCH_DIODE_OPENED_CLOSED", 2, true); // diodes in, as the DC transfer runs it
    const qv::spicedeck& deck = buildDeck(*gate, qv::deckDCSweep);
    ASSERT_TRUE(deck.valid);
    ASSERT_TRUE(run(deck, "dc vdcinput -25 25 0.25"));
    const auto in = vector("dcinput");
    const auto out = vector("dcoutput");
    ASSERT_EQ(in.size(), out.size());
    ASSERT_GT(in.size(), 100u);

    // R32 (1 M) and the two 1N914-card diodes bridge dcinput to the 1.68 M
    // divider R30 + R31.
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
    for (size_t k = 0; k < in.size(); ++k)
    {
        if (std::abs(in[k]) < 0.1)
            continue;
        EXPECT_NEAR(out[k] / in[k], expectedGain(std::abs(in[k])), 1e-3) << "at " << in[k] << " V";
    }
    const size_t small = in.size() / 2 + 1, large = in.size() - 1;
    // A quarter volt barely opens the diodes: the divider of R32 and the
    // load still sets the level; at 25 V only a diode drop is lost.
    EXPECT_GT(out[small] / in[small], rLoad / (rLoad + rBridge));
    EXPECT_LT(out[small] / in[small], 0.7);
    EXPECT_GT(out[large] / in[large], 0.97);
}

TEST(PedalStagesInSimulator, PhaseShiftSitsOnItsReference)
{
    auto phase = makeStage<phaseshift>("phaseshift");
    ASSERT_TRUE(run(buildDeck(*phase, qv::deckOperatingPoint), "op"));
    // No DC through C1: the non-inverting input sits at the 3 V reference
    // and the section's gain of 1 + R1 / R2 doubles it.
    EXPECT_NEAR(vector("n002").at(0), 3.0, 1e-9);
    EXPECT_NEAR(vector("outa").at(0), 6.0, 1e-3);
}
} // namespace
