// The simulator analyses against closed forms and against the simulator's own
// analyses of the same decks.

#include "circuits/netlist/linearpolezero.h"
#include "circuits/netlist/spiceanalyses.h"
#include "circuits/netlist/spicedeckreader.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "tests/support/spicefixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace spiceanalyses_tests
{
namespace
{

namespace
{
// Runs small decks through the analyses and compares the results with closed forms, with textbook
// device equations, or with the same deck run directly in the simulator library. Tests fill a
// request object, pass it with a deck to a SpiceRun function, expect 0 or a specific error code,
// and then read the results from the request. runPlainDeck gives the independent path: it loads
// the deck itself, runs it under the library lock and removes it again. The later tests take poles
// and zeros from the linear solver and check that they reproduce the simulator's AC response.
constexpr double kPi = 3.14159265358979323846;
// The decks ask for three points from 250 to 750 Hz, and the results also hold 20 and 40 Hz. Tests
// index by this order: values[0] is 20 Hz, values[3] is 500 Hz and values[4] is 750 Hz.
const double kFrequencies[] = { 20.0, 40.0, 250.0, 500.0, 750.0 };

// A missing name is reported here and read as NaN. EXPECT does not stop the test, so this avoids a
// null dereference and makes the caller's own comparison fail too.
double valueOf (const spicevaluelist& list, const char* name)
{
    const auto* v = qv::spiceFindValue (list, name);
    EXPECT_NE (v, nullptr) << name;
    return v != nullptr ? v->second : std::nan ("");
}

/** Runs a deck through the plain library interface: its title, the
    predefined functions when asked, its lines except the cards that start
    with one of the dropped prefixes, then 'card'. 'read' sees the library
    while the results are loaded. */
template <typename Read>
void runPlainDeck (const juce::StringArray& deck, std::initializer_list<const char*> dropped, const std::string& card,
                   bool withFunctions, Read&& read)
{
    // The library itself, in this process, whichever way the driver runs it.
    std::lock_guard<std::recursive_mutex> guard (qv::spiceLock());
    // The lock taken above is held until the function returns, so loading, running, reading and
    // removing the deck form one unit. It also covers the callback.
    qv::spicesession::instance().start();
    qv::spicelibraryscope scope;
    std::vector<std::string> lines;
    // The simulator takes the first line of a deck as its title, whatever it holds, so the
    // function definitions can go in only after it.
    lines.push_back (deck[0].toStdString());
    if (withFunctions)
        for (const auto& f : qv::spicePredefinedFunctions())
            lines.push_back (f);
    // Starts at 1 because the title is already in. Cards are dropped by prefix and without regard
    // to case, so the deck's own analysis does not run beside the one in card.
    for (int i = 1; i < deck.size(); ++i)
        if (std::none_of (dropped.begin(), dropped.end(), [&] (const char* d) { return deck[i].startsWithIgnoreCase (d); }))
            lines.push_back (deck[i].toStdString());
    lines.push_back (card);
    lines.push_back (".end");
    // The pointers are collected only once lines is complete. A later push_back could move the
    // strings and leave earlier pointers dangling.
    std::vector<char*> argv;
    for (auto& l : lines)
        argv.push_back (l.data());
    // The library finds the end of the deck by this null pointer.
    argv.push_back (nullptr);
    const auto& lib = qv::spicesession::instance().library();
    lib.circ (argv.data());
    lib.command ((char*) "run");
    // The results must be copied out here: the next command destroys the plots that own the
    // vectors.
    read (lib);
    // Both removals are needed, the first for the results and the second for the circuit;
    // otherwise they would pile up in the library from deck to deck.
    lib.command ((char*) "destroy all");
    lib.command ((char*) "remcirc");
}

/** V(node) of an AC analysis at one frequency run by the simulator itself, the
    deck loaded through the plain library interface with its own ".ac" card. */
std::complex<double> plainAcVoltage (const juce::StringArray& deck, const char* node, double frequency)
{
    // Starts as NaN, so a vector that is missing, empty or not complex makes the comparisons in
    // the calling test fail instead of reading as 0 V.
    std::complex<double> v (std::nan (""), 0.0);
    // Start and stop are the same frequency and the point count is 1, so the result vector has the
    // wanted value at index 0. The ".pz" card goes as well, which leaves AC as the one analysis.
    runPlainDeck (deck, { ".ac", ".pz" }, ".ac lin 1 " + std::to_string (frequency) + " " + std::to_string (frequency),
                  true, [&] (const auto& lib) {
                      if (pvector_info info = lib.vectorInfo ((char*) node);
                          info != nullptr && info->v_compdata != nullptr && info->v_length > 0)
                          v = { info->v_compdata[0].cx_real, info->v_compdata[0].cx_imag };
                  });
    return v;
}

/** V(node) over one ".dc VDCINPUT from to step" sweep run by the simulator itself
    (each point continues from the one before), the deck's own ".dc" card
    replaced; x receives the swept values. */
std::vector<double> plainDcSweep (const juce::StringArray& deck, const char* node, double from, double to,
                                  double step, std::vector<double>& x)
{
    std::vector<double> v;
    x.clear();
    runPlainDeck (deck, { ".dc" },
                  ".dc VDCINPUT " + std::to_string (from) + " " + std::to_string (to) + " " + std::to_string (step),
                  false, [&] (const auto& lib) {
                      if (pvector_info info = lib.vectorInfo ((char*) node); info != nullptr && info->v_realdata != nullptr)
                          for (int i = 0; i < info->v_length; ++i)
                          {
                              // The swept value is computed from the index, not read back from the
                              // simulator. Both vectors stay empty if the node has no real data,
                              // so callers should check the size first.
                              x.push_back (from + i * step);
                              v.push_back (info->v_realdata[i]);
                          }
                  });
    return v;
}

/** The rational transfer function of a pole/zero set, scaled to match one measured value. */
std::complex<double> rationalResponse (const spicepolezeroentry& pz, std::complex<double> measured,
                                       double measuredAt, double frequency)
{
    // The product of (s - zero) over the product of (s - pole), without any gain factor. Roots are
    // in rad/s, hence s = j 2 pi f.
    auto shape = [&pz] (double f) {
        const std::complex<double> s (0.0, 2.0 * kPi * f);
        std::complex<double> h (1.0, 0.0);
        auto apply = [&] (const std::vector<spicecomplex>& roots, bool numerator) {
            for (const auto& r : roots)
            {
                std::complex<double> term = s - r;
                // A complex pair is listed once, so the factor of its conjugate has to be added
                // here. Without it the response would have too low an order and a wrong phase.
                if (r.imag() != 0.0)
                    term *= s - std::conj (r);
                h = numerator ? h * term : h / term;
            }
        };
        apply (pz.zeros, true);
        apply (pz.poles, false);
        return h;
    };
    // The unknown gain cancels in the ratio shape(frequency) / shape(measuredAt). At frequency ==
    // measuredAt the result is the measured value itself, so a comparison tells something only at
    // other frequencies.
    return measured / shape (measuredAt) * shape (frequency);
}
} // namespace

TEST (SpiceAnalyses, RcLowpassTransferAtTheFiveFrequencies)
{
    spicetransfers transfers;
    spicepolezeros pz;
    transfers.wantAll();
    pz.wantAll();
    ASSERT_EQ (SpiceRunTransfer (qvtest::rcLowpassAc(), "InA", &transfers, &pz), 0) << qv::spiceLastFailureText();

    ASSERT_EQ (transfers.frequencies.size(), 5u);
    ASSERT_TRUE (transfers.isComplete (spiceInA_OutA));
    // RC is 1 ms, which puts the corner near 159 Hz, between the measured points. At 500 Hz w RC
    // is pi and the magnitude is about 0.303.
    const double rc = 10e3 * 100e-9;
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_DOUBLE_EQ (transfers.frequencies[i], kFrequencies[i]);
        const std::complex<double> expected = 1.0 / std::complex<double> (1.0, 2.0 * kPi * kFrequencies[i] * rc);
        EXPECT_LT (std::abs (transfers.entries[spiceInA_OutA].values[i] - expected), 1e-9 * std::abs (expected));
    }
    // Only OutA and InA exist: every other entry stays empty.
    for (int e = 1; e < spiceNumTransfers; ++e)
        EXPECT_TRUE (transfers.entries[e].values.empty()) << spicetransfers::entryName (e);

    // The pole is in rad/s: -1 / 1 ms = -1000. A low-pass of this form has no finite zero, so the
    // zero list must be empty.
    ASSERT_EQ (pz.entries[spiceInA_OutA].poles.size(), 1u);
    EXPECT_NEAR (pz.entries[spiceInA_OutA].poles[0].real(), -1.0 / rc, 1e-6 / rc);
    EXPECT_EQ (pz.entries[spiceInA_OutA].poles[0].imag(), 0.0);
    EXPECT_TRUE (pz.entries[spiceInA_OutA].zeros.empty());
}

TEST (SpiceAnalyses, SideBOfACircuitWithoutInBStaysEmpty)
{
    spicetransfers transfers;
    spicepolezeros pz;
    transfers.wantAll();
    pz.wantAll();
    // A missing input is not an error: the call returns 0 and still fills in the frequencies, but
    // leaves the entries and root lists empty.
    ASSERT_EQ (SpiceRunTransfer (qvtest::rcLowpassAc(), "InB", &transfers, &pz), 0);
    EXPECT_EQ (transfers.frequencies.size(), 5u);
    for (int e = 0; e < spiceNumTransfers; ++e)
    {
        EXPECT_TRUE (transfers.entries[e].values.empty()) << spicetransfers::entryName (e);
        EXPECT_TRUE (pz.entries[e].poles.empty() && pz.entries[e].zeros.empty());
    }
}

TEST (SpiceAnalyses, AnInputAtZeroVoltsGivesNoEntryAndNoPoles)
{
    // The source at InA carries no AC signal, so V(InA) is 0 at every frequency.
    auto deck = qvtest::deck ({ "quiet input", "VA InA 0 0 AC 0", "R1 InA OutA 10k", "C1 OutA 0 100n",
                                ".ac lin 3 250 750", ".pz 0 0 0 0 vol pz" });
    spicetransfers transfers;
    spicepolezeros pz;
    transfers.wantAll();
    pz.wantAll();
    // With nothing to divide by, no transfer can be formed. The run still succeeds, so callers
    // have to ask isComplete() before they use the values.
    ASSERT_EQ (SpiceRunTransfer (deck, "InA", &transfers, &pz), 0);
    EXPECT_FALSE (transfers.isComplete (spiceInA_OutA));
    EXPECT_TRUE (pz.entries[spiceInA_OutA].poles.empty());
}

TEST (SpiceAnalyses, NodeAliasesNameTheMeasuredNodes)
{
    auto deck = qvtest::deck ({ "aliased", "VA input 0 0 AC 1", "R1 input plate 10k", "C1 plate 0 100n",
                                ".ac lin 3 250 750", ".pz 0 0 0 0 vol pz" });
    spicenodealiases aliases;
    // The deck has neither an InA nor an OutA node; the aliases connect those names to "input" and
    // "plate". The two entries are written in opposite order on purpose, since either member may
    // be the deck's name.
    aliases.emplace_back ("InA", "input");
    aliases.emplace_back ("plate", "OutA");   // either order
    spicetransfers transfers;
    spicepolezeros pz;
    transfers.wantAll();
    pz.wantAll();
    ASSERT_EQ (SpiceRunTransfer (deck, "InA", &transfers, &pz, &aliases), 0);
    ASSERT_TRUE (transfers.isComplete (spiceInA_OutA));
    // At 20 Hz w RC is 2 pi * 20 * 1 ms = 0.126, so the expected magnitude is about 0.992.
    EXPECT_NEAR (std::abs (transfers.entries[spiceInA_OutA].values[0]), 1.0 / std::hypot (1.0, 2 * kPi * 20 * 1e-3), 1e-9);
    EXPECT_EQ (pz.entries[spiceInA_OutA].poles.size(), 1u);
}

TEST (SpiceAnalyses, RcLadderPolesMatchTheClosedForm)
{
    spicetransfers transfers;
    spicepolezeros pz;
    // Requests this one entry instead of wantAll(), so the test also covers selective requests.
    transfers.entries[spiceInA_OutA].wanted = true;
    pz.entries[spiceInA_OutA].wanted = true;
    ASSERT_EQ (SpiceRunTransfer (qvtest::rcLadderAc(), "InA", &transfers, &pz), 0);

    // n equal open-ended RC sections: s_k = -(2 / RC) (1 - cos((2k - 1) pi / (2n + 1))).
    const double rc = 1e3 * 100e-9;
    std::vector<double> expected;
    // With RC = 0.1 ms and n = 3 the poles lie near -1981, -15550 and -32470 rad/s.
    for (int k = 1; k <= 3; ++k)
        expected.push_back (-(2.0 / rc) * (1.0 - std::cos ((2 * k - 1) * kPi / 7.0)));
    auto poles = pz.entries[spiceInA_OutA].poles;
    ASSERT_EQ (poles.size(), 3u);
    // The order in which roots are found is not part of the result, so both lists are sorted from
    // the slowest pole to the fastest before they are compared by index.
    std::sort (poles.begin(), poles.end(), [] (auto a, auto b) { return a.real() > b.real(); });
    std::sort (expected.begin(), expected.end(), [] (double a, double b) { return a > b; });
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (poles[i].real(), expected[i], 1e-6 * std::abs (expected[i]));
        EXPECT_EQ (poles[i].imag(), 0.0);
    }
    EXPECT_TRUE (pz.entries[spiceInA_OutA].zeros.empty());
}

TEST (SpiceAnalyses, RlcPolePairIsListedOnce)
{
    auto deck = qvtest::deck ({ "rlc", "VA InA 0 0 AC 1", "R1 InA N1 10", "L1 N1 OutA 10m", "C1 OutA 0 1u",
                                ".ac lin 3 250 750", ".pz 0 0 0 0 vol pz" });
    spicetransfers transfers;
    spicepolezeros pz;
    transfers.entries[spiceInA_OutA].wanted = true;
    pz.entries[spiceInA_OutA].wanted = true;
    ASSERT_EQ (SpiceRunTransfer (deck, "InA", &transfers, &pz), 0);
    // s^2 + (R/L) s + 1/(LC): -500 +- j sqrt(1e8 - 500^2).
    ASSERT_EQ (pz.entries[spiceInA_OutA].poles.size(), 1u);
    // R / L is 1000 and 1 / (LC) is 1e8, so the pair is -500 +- j 9987.5. The one listed root is
    // the upper half, with a positive imaginary part.
    EXPECT_NEAR (pz.entries[spiceInA_OutA].poles[0].real(), -500.0, 1e-6 * 500.0);
    EXPECT_NEAR (pz.entries[spiceInA_OutA].poles[0].imag(), std::sqrt (1e8 - 500.0 * 500.0), 1e-3);
}

TEST (SpiceAnalyses, RootFilterDropsHugeAndNearlyRealRoots)
{
    std::vector<spicecomplex> out;
    // Traced through: -1e16 and 2e15 are too large and -5 + 1e-6 j is nearly real, so these three
    // go. -3 stays, -2 -+ 4j becomes the single root -2 + 4j, and -7 - 1j is turned into its upper
    // half.
    spiceAppendFilteredRoots ({ { -1e16, 0.0 }, { -5.0, 1e-6 }, { -3.0, 0.0 }, { -2.0, -4.0 }, { -2.0, 4.0 },
                                { -7.0, -1.0 }, { 0.0, 2e15 } },
                              out);
    ASSERT_EQ (out.size(), 3u);
    EXPECT_EQ (out[0], spicecomplex (-3.0, 0.0));
    EXPECT_EQ (out[1], spicecomplex (-2.0, 4.0));
    EXPECT_EQ (out[2], spicecomplex (-7.0, 1.0));   // a lone lower half stands for its pair
}

namespace
{
/** The load that halves the level the output has under the 100 meg reference
    load, for a source impedance z: |R / (R + z)| = 0.5 |1e8 / (1e8 + z)|. */
double halfLevelLoad (std::complex<double> z)
{
    // The 100 meg reference load already lowers the level a little. For z = 500k the target is
    // 0.4975 instead of 0.5, and the load comes out near 495050, about 1 % below z.
    const double target = 0.5 * std::abs (1e8 / (1e8 + z));
    double lo = 1e-6, hi = 1e9;
    // Bisection on a logarithmic scale: the geometric mean halves the number of decades between
    // 1e-6 and 1e9. After 200 halvings the interval is down to the resolution of a double.
    for (int i = 0; i < 200; ++i)
    {
        // A larger load gives a higher level. If the level at mid is below the target the load is
        // too small and the lower bound moves up, otherwise the upper bound moves down.
        const double mid = std::sqrt (lo * hi);
        (std::abs (mid / (mid + z)) < target ? lo : hi) = mid;
    }
    return std::sqrt (lo * hi);
}
} // namespace

TEST (SpiceAnalyses, DividerOutputImpedanceIsTheParallelResistance)
{
    struct row { const char* r1; const char* r2; double parallel; };
    const row rows[] = { { "10k", "4.7k", 10e3 * 4.7e3 / 14.7e3 }, { "1meg", "1meg", 5e5 }, { "100", "220", 100.0 * 220.0 / 320.0 } };
    for (const auto& r : rows)
    {
        spiceoutputimpedance z;
        ASSERT_EQ (SpiceRunOutputImpedance (qvtest::dividerOutz (r.r1, r.r2), &z), 0) << qv::spiceLastFailureText();
        // The search stops within 0.1 % of the target level, which is half the level
        // under the 100 meg reference load.
        const double expected = halfLevelLoad (r.parallel);
        // Near half level a relative change in the load moves the level by half as much, so 0.1 %
        // in level is about 0.2 % in load. The bound of 0.4 % leaves twice that.
        EXPECT_NEAR (z.impedance, expected, 0.004 * expected) << r.r1 << " " << r.r2;
        // The looser bound allows for the reference load, which pulls the result for two 1 meg
        // resistors about 1 % below the 500k of the pair in parallel.
        EXPECT_NEAR (z.impedance, r.parallel, 0.015 * r.parallel);
    }
}

TEST (SpiceAnalyses, ReactiveOutputImpedanceFollowsTheHalfVoltageLoad)
{
    // R in parallel with C at 1 kHz: Z = R / (1 + j w R C).
    auto deck = qvtest::deck ({ "rc output", "VA InA 0 0 AC 1", "R1 InA OutA 10k", "C1 OutA 0 10n",
                                ".ac lin 3 250 750", "Rout_OUTZ 0 OutA 100meg" });
    spiceoutputimpedance z;
    z.frequency = 1000.0;
    ASSERT_EQ (SpiceRunOutputImpedance (deck, &z), 0);
    // w R C is 0.628, so |Z| is about 8470 ohms. The load that halves the level is only about 7830
    // ohms, because the load and the reactive part of Z do not add in phase.
    const std::complex<double> zs = 10e3 / std::complex<double> (1.0, 2 * kPi * 1000.0 * 10e3 * 10e-9);
    const double expected = halfLevelLoad (zs);
    EXPECT_NEAR (z.impedance, expected, 0.004 * expected);
    EXPECT_LT (z.impedance, std::abs (zs));   // the reactive part lowers the half-level load
}

TEST (SpiceAnalyses, UndrivenAndStiffOutputsHitTheLimits)
{
    spiceoutputimpedance undriven;
    // V1 is a DC source without an AC part, so the AC level at the output is 0 under any load. No
    // load can halve it, and the result is exactly the upper limit.
    auto quiet = qvtest::deck ({ "undriven", "V1 InA 0 5", "R1 InA OutA 10k", "R2 OutA 0 10k",
                                 ".ac lin 3 250 750", "Rout_OUTZ 0 OutA 100meg" });
    ASSERT_EQ (SpiceRunOutputImpedance (quiet, &undriven), 0);
    EXPECT_EQ (undriven.impedance, 50000.0);

    spiceoutputimpedance stiff;
    // The source resistance is 1 milliohm, far below the lower limit, so the result is the limit
    // itself and not the true value.
    auto source = qvtest::deck ({ "stiff", "VA InA 0 0 AC 1", "R1 InA OutA 1m", ".ac lin 3 250 750",
                                  "Rout_OUTZ 0 OutA 100meg" });
    ASSERT_EQ (SpiceRunOutputImpedance (source, &stiff), 0);
    EXPECT_EQ (stiff.impedance, 0.1);

    // Without the Rout_OUTZ load the request is left as it was.
    spiceoutputimpedance untouched { 123.0, 1000.0 };
    // The call still returns 0, so a caller cannot tell from the return value that nothing was
    // measured.
    ASSERT_EQ (SpiceRunOutputImpedance (qvtest::rcLowpassAc(), &untouched), 0);
    EXPECT_EQ (untouched.impedance, 123.0);
}

TEST (SpiceAnalyses, OutputImpedanceSecantOnAKnownSource)
{
    // A purely resistive source: the load that halves the level is the source resistance.
    const spicethevenin source { { 2.0, 0.0 }, { 3300.0, 0.0 } };
    EXPECT_NEAR (runOutputImpedanceSearch (source), 3300.0, 0.004 * 3300.0);
    EXPECT_NEAR (acMagnitudeWithLoad (source, 3300.0), 1.0, 1e-12);
    const spicethevenin ideal { { 1.0, 0.0 }, { 0.0, 0.0 } };
    EXPECT_EQ (runOutputImpedanceSearch (ideal), 0.1);
    const spicethevenin dead { { 0.0, 0.0 }, { 100.0, 0.0 } };
    EXPECT_EQ (runOutputImpedanceSearch (dead), 50000.0);
}

TEST (SpiceAnalyses, OperatingPointListsNodesAndResistorCurrents)
{
    spicevaluelist values;
    ASSERT_EQ (SpiceRunOperatingPoint (qvtest::rcLowpassOp(), &values), 0);
    // Names are "V" plus the node or "I" plus the resistor, in lower case. The drop of 1.25 V over
    // 10k gives 125 uA in both resistors.
    EXPECT_NEAR (valueOf (values, "Vina"), 2.5, 1e-9);
    EXPECT_NEAR (valueOf (values, "Vouta"), 1.25, 1e-9);
    EXPECT_NEAR (valueOf (values, "Ir1"), 1.25e-4, 1e-12);
    EXPECT_NEAR (valueOf (values, "Ir2"), 1.25e-4, 1e-12);
    // A resistor written against its current still reports the magnitude.
    spicevaluelist reversed;
    ASSERT_EQ (SpiceRunOperatingPoint (qvtest::deck ({ "t", "VA InA 0 2.5", "R1 OutA InA 10k", "R2 0 OutA 10k", ".op" }), &reversed), 0);
    EXPECT_NEAR (valueOf (reversed, "Ir1"), 1.25e-4, 1e-12);
    EXPECT_NEAR (valueOf (reversed, "Ir2"), 1.25e-4, 1e-12);
    for (const auto& [name, value] : values)
    {
        // Compares what follows the first letter with its own lower-case form: the leading "V" or
        // "I" stays a capital, the rest must not contain any.
        EXPECT_EQ (name.substring (1), name.substring (1).toLowerCase());
        EXPECT_FALSE (name.contains ("#")) << name;   // branch currents are not nodes
    }
}

TEST (SpiceAnalyses, PredefinedFunctionsWorkInEveryDeck)
{
    // With v(InA) = -1.5, PWRS keeps the sign, so its square is -2.25 and LIMIT raises it to -1.
    // PWR works on the magnitude, so its cube is +3.375. The third source raises +1.5 to the power
    // 1.5, about 1.837.
    auto deck = qvtest::deck ({ "functions", "VA InA 0 -1.5", "B1 OutA 0 V=LIMIT(PWRS(v(InA),2),-1,3)", "R1 OutA 0 1k",
                                "B2 OutB 0 V=PWR(v(InA),3)", "R2 OutB 0 1k", "B3 OutC 0 V=PWRS(-v(InA),1.5)", "R3 OutC 0 1k", ".op" });
    SpiceInitialise();
    SpiceInitialise();   // a second call changes nothing
    // The deck runs twice because the definitions have to hold for later decks in the same
    // session, not just for the first one after start-up.
    for (int run = 0; run < 2; ++run)
    {
        spicevaluelist values;
        ASSERT_EQ (SpiceRunOperatingPoint (deck, &values), 0) << qv::spiceLastFailureText();
        EXPECT_NEAR (valueOf (values, "Vouta"), -1.0, 1e-9);
        EXPECT_NEAR (valueOf (values, "Voutb"), 3.375, 1e-9);
        EXPECT_NEAR (valueOf (values, "Voutc"), std::pow (1.5, 1.5), 1e-9);
    }
}

namespace
{
/** V(OutA) of the clipper from the Shockley equation with the card's IS and N and
    the simulator's junction gmin, by Newton's method. */
double shockleyClipper (double vin)
{
    const double is = 2.52e-9, n = 1.752, r = 1e3, gmin = 1e-12;
    // The thermal voltage kT/q at 27 degrees C, about 25.86 mV. With N the exponential scale n *
    // vt is about 45.3 mV.
    const double vt = 1.38064852e-23 * 300.15 / 1.6021766208e-19;
    // For a large positive input the search starts near the knee. From v = 9 the exponential would
    // dominate and Newton would creep down by roughly n * vt a step. Negative inputs start at vin,
    // close to the answer, since the diode barely conducts there.
    double v = std::min (vin, 0.5);
    for (int i = 0; i < 200; ++i)
    {
        const double e = std::exp (v / (n * vt));
        // The current through the resistor less the diode and gmin currents, which is 0 at the
        // solution. Its slope df is negative everywhere, so the division below cannot hit zero.
        const double f = (vin - v) / r - is * (e - 1.0) - gmin * v;
        const double df = -1.0 / r - is * e / (n * vt) - gmin;
        const double step = f / df;
        // A step is held to 50 mV, which changes the exponential by at most a factor of about 3.
        // The exit test looks at the step before clamping, so a clamped step cannot be taken for
        // convergence.
        v -= std::max (-0.05, std::min (0.05, step));
        if (std::abs (step) < 1e-15)
            break;
    }
    return v;
}
} // namespace

TEST (SpiceAnalyses, DiodeClipperSweepFollowsShockley)
{
    spicedcsweep sweep;
    sweep.kind = 3;
    sweep.from = -9.0;
    sweep.to = 9.0;
    sweep.slopeScale = 0.3;
    sweep.steps = 100;
    ASSERT_EQ (SpiceRunDcTransfer (qvtest::diodeClipperDc(), &sweep), 0) << qv::spiceLastFailureText();
    // Steps of at most 1.8 V could cover the 18 V range in 11 points. More than 20 shows that the
    // step gets shorter where the curve bends.
    ASSERT_GT (sweep.x.size(), 20u);
    ASSERT_EQ (sweep.outA.size(), sweep.x.size());
    ASSERT_EQ (sweep.dcInput.size(), sweep.x.size());
    EXPECT_TRUE (sweep.outB.empty());
    EXPECT_TRUE (sweep.cathode.empty());
    EXPECT_DOUBLE_EQ (sweep.x.front(), -9.0);
    // The sweep goes on until a point reaches or passes the end, and that point is kept. The one
    // before it must still be short of the end.
    EXPECT_GE (sweep.x.back(), 9.0);
    EXPECT_LT (sweep.x[sweep.x.size() - 2], 9.0);
    for (size_t i = 0; i < sweep.x.size(); ++i)
    {
        // Each point continues from the one before and converges to the simulator's
        // tolerances (reltol 1e-3, vntol 1e-6).
        const double expected = shockleyClipper (sweep.x[i]);
        EXPECT_NEAR (sweep.outA[i], expected, 1e-3 * std::abs (expected) + 1e-6) << "at " << sweep.x[i];
        EXPECT_NEAR (sweep.dcInput[i], sweep.x[i], 1e-9);
        if (i > 0)
        {
            EXPECT_LE (sweep.x[i] - sweep.x[i - 1], 1.8 + 1e-9);   // never more than a tenth of the range
        }
    }
}

TEST (SpiceAnalyses, FixedStepSweepRecordsUpToTheFirstPointBeyondTheEnd)
{
    spicedcsweep sweep;
    sweep.kind = 6;
    sweep.from = -1.0;
    sweep.to = 10.0;
    sweep.fixedStep = true;
    sweep.steps = 100;
    // The range is 11 V: the first step is 1.1, from -1 to 0.1, and later ones are 11 / 100 =
    // 0.11. Ninety of those land on 10.0 up to rounding, so the test checks the last two points
    // and not an exact count.
    ASSERT_EQ (SpiceRunDcTransfer (qvtest::diodeClipperDc(), &sweep), 0);
    ASSERT_GE (sweep.x.size(), 3u);
    EXPECT_DOUBLE_EQ (sweep.x[0], -1.0);
    EXPECT_NEAR (sweep.x[1], 0.1, 1e-12);   // the first step is a tenth of the range
    for (size_t i = 2; i < sweep.x.size(); ++i)
        EXPECT_NEAR (sweep.x[i] - sweep.x[i - 1], 0.11, 1e-9);
    EXPECT_GE (sweep.x.back(), 10.0);
    EXPECT_LT (sweep.x[sweep.x.size() - 2], 10.0);
}

TEST (SpiceAnalyses, GridSweepCapturesDerivativesWithTheGridOpen)
{
    // RGRIDSHORT stands open (1e9) while the derivatives are taken and shorts OutA
    // (0.1 ohm) during the sweep.
    auto deck = qvtest::deck ({ "grid sweep", "VDCINPUT dcinput 0 0", "R1 dcinput OutA 10k", "R2 OutA 0 10k",
                                "RGRIDSHORT OutA 0 1", ".dc VDCINPUT 0 1 0.1" });
    spicedcsweep sweep;
    sweep.kind = 4;
    sweep.bias = 2.0;
    // For this kind the sweep is centred on the bias: 2 - 10 = -8 to 2 + 10 = 12. The sign of from
    // does not matter.
    sweep.from = -10.0;   // half-width, its magnitude is used
    ASSERT_EQ (SpiceRunDcTransfer (deck, &sweep), 0) << qv::spiceLastFailureText();

    const double open = 10e3 * 1e9 / (10e3 + 1e9);            // R2 || 1e9
    // With the short open, R2 is 10k in parallel with 1e9, or 9999.9 ohms, and the divider gives
    // 0.4999975. The tolerance of 1e-9 is tight enough to tell this from a plain 0.5.
    EXPECT_NEAR (valueOf (sweep.smallSignal, "dVouta"), open / (10e3 + open), 1e-9);
    EXPECT_NEAR (valueOf (sweep.smallSignal, "dVdcinput"), 1.0, 1e-9);
    EXPECT_NEAR (valueOf (sweep.smallSignal, "dIr1"), (1.0 - open / (10e3 + open)) / 10e3, 1e-12);

    ASSERT_FALSE (sweep.x.empty());
    EXPECT_DOUBLE_EQ (sweep.x.front(), -8.0);
    // The step is 4 V, a fifth of the 20 V range. The points are -8, -4, 0, 4, 8, 12 and 16: 12
    // itself does not end the sweep, only a point beyond it does.
    for (size_t i = 1; i < sweep.x.size(); ++i)
        EXPECT_DOUBLE_EQ (sweep.x[i] - sweep.x[i - 1], 4.0);
    EXPECT_GT (sweep.x.back(), 12.0);
    EXPECT_LE (sweep.x[sweep.x.size() - 2], 12.0);
    // 0.1 ohm in parallel with 10k leaves about 0.1 ohm, so OutA follows the input at about 1e-5.
    // Values near one half would mean that the short was still open.
    const double shorted = 0.1 * 10e3 / (10e3 + 0.1);
    for (size_t i = 0; i < sweep.x.size(); ++i)
        EXPECT_NEAR (sweep.outA[i], sweep.x[i] * shorted / (10e3 + shorted), 1e-9);
}

TEST (SpiceAnalyses, DcRequestsThatCannotBeTraced)
{
    spicedcsweep unknownKind;
    unknownKind.kind = 7;
    EXPECT_EQ (SpiceRunDcTransfer (qvtest::diodeClipperDc(), &unknownKind), spiceErrorBadRequest);

    // The deck has a source on the node dcinput, but it is named V1. The sweep needs a source
    // called VDCINPUT, so the request ends with an error.
    auto noSource = qvtest::deck ({ "no source", "V1 dcinput 0 1", "R1 dcinput OutA 1k", "R2 OutA 0 1k", ".dc V1 0 1 0.1" });
    spicedcsweep sweep;
    sweep.from = -1.0;
    sweep.to = 1.0;
    EXPECT_EQ (SpiceRunDcTransfer (noSource, &sweep), spiceErrorMissingNode);

    auto noOutput = qvtest::deck ({ "no output", "VDCINPUT dcinput 0 0", "R1 dcinput x 1k", "R2 x 0 1k", ".dc VDCINPUT 0 1 0.1" });
    spicedcsweep sweep2;
    sweep2.from = -1.0;
    sweep2.to = 1.0;
    EXPECT_EQ (SpiceRunDcTransfer (noOutput, &sweep2), spiceErrorMissingNode);
    // A request that fails this way leaves no partial curve behind.
    EXPECT_TRUE (sweep2.x.empty());

    // A grid sweep without OutA still measures its small-signal values; the
    // output reads flat.
    auto valveOnly = qvtest::deck ({ "valve only", "VDCINPUT dcinput 0 0", "R1 dcinput plate 10k", "R2 plate 0 10k",
                                     ".dc VDCINPUT 0 1 0.1" });
    spicedcsweep grid;
    grid.kind = 4;
    grid.bias = 1.0;
    grid.from = -4.0;
    ASSERT_EQ (SpiceRunDcTransfer (valveOnly, &grid), 0) << qv::spiceLastFailureText();
    // Two equal resistors give a slope of 0.5 at the plate, and 0.5 / 10k = 50 uA per volt in R2.
    // The error for a missing OutA therefore does not apply to this kind.
    EXPECT_NEAR (valueOf (grid.smallSignal, "dVplate"), 0.5, 1e-9);
    EXPECT_NEAR (valueOf (grid.smallSignal, "dIr2"), 0.5 / 10e3, 1e-12);
    ASSERT_FALSE (grid.outA.empty());
    for (double y : grid.outA)
        EXPECT_EQ (y, 0.0);

    spicedcsweep triode (256);
    triode.kind = 2;   // needs a cathode node
    EXPECT_EQ (SpiceRunDcTransfer (qvtest::diodeClipperDc(), &triode), spiceErrorMissingNode);
}

TEST (SpiceAnalyses, AllpassSweepFollowsTheVariableResistor)
{
    // First-order all-pass around an ideal amplifier: H = (1 - sRC) / (1 + sRC),
    // a zero at +1/RC mirrored by a pole at -1/RC.
    auto deck = qvtest::deck ({ "allpass", "VA InA 0 0 AC 1", "R1 InA inv 10k", "R2 inv OutA 10k",
                                "RALLPASSVARIABLE InA pos 100k", "C1 pos 0 10n", "E1 OutA 0 pos inv 1e6",
                                ".pz 0 0 0 0 vol pz" });
    spiceallpass request;
    request.steps = 40;
    request.depth = 1.0;
    ASSERT_EQ (SpiceRunAllpass (deck, &request), 0) << qv::spiceLastFailureText();

    // The resistor follows k t^2 r0 + (1 - k) r0, so at position 0 it is still 10 ohms and not 0,
    // which keeps 1 / (RC) finite.
    const double r0 = 100e3, c = 10e-9, k = 0.9999;
    ASSERT_GT (request.results.size(), 30u);
    int expectedRecords = 0;
    for (int i = 0; i < 40; ++i)
    {
        const double t = i / 39.0;
        // Records at or above 1 MHz are left out. Position 0 gives 10 ohms and about 1.6 MHz, so
        // it goes; position 1/39 gives about 76 ohms and 210 kHz, so it stays. Of the 40 steps 39
        // remain.
        if (1.0 / ((k * t * t * r0 + (1.0 - k) * r0) * c) / 6.28 < 1e6)
            ++expectedRecords;
    }
    EXPECT_EQ ((int) request.results.size(), expectedRecords);
    for (const auto& rec : request.results)
    {
        const double r = k * rec.position * rec.position * r0 + (1.0 - k) * r0;
        EXPECT_NEAR (rec.resistance, r, 1e-9 * r);
        // The tolerance is wider than for the resistance because this value comes from roots of a
        // circuit whose amplifier has a gain of 1e6 and is not ideal.
        EXPECT_NEAR (rec.omega, 1.0 / (r * c), 1e-3 / (r * c));
    }
    EXPECT_DOUBLE_EQ (request.results.back().position, 1.0);
    EXPECT_NEAR (request.results.back().resistance, r0, 1e-6);

    // Positions are i / (steps - 1), so a single step would divide by zero. Such a request is
    // refused.
    spiceallpass tooFew;
    tooFew.steps = 1;
    EXPECT_EQ (SpiceRunAllpass (deck, &tooFew), spiceErrorBadRequest);
}

TEST (SpiceAnalyses, TriodeStageOperatingPointAndGain)
{
    spicevaluelist op;
    ASSERT_EQ (SpiceRunOperatingPoint (qvtest::triodeStage (".op", false), &op), 0) << qv::spiceLastFailureText();
    const double plate = valueOf (op, "Vplate"), cathode = valueOf (op, "Vcathode"), grid = valueOf (op, "Vgrid");
    EXPECT_GT (plate, 140.0);
    EXPECT_LT (plate, 210.0);
    EXPECT_GT (cathode, 0.8);
    EXPECT_LT (cathode, 2.0);
    // The grid draws no current at this bias: plate and cathode currents agree.
    EXPECT_NEAR (valueOf (op, "Ira"), valueOf (op, "Irk"), 1e-3 * valueOf (op, "Irk"));
    // The 100k load hangs on the 250 V supply, so the drop over it gives the same current a second
    // time, without using the tube equation.
    EXPECT_NEAR (valueOf (op, "Ira"), (250.0 - plate) / 100e3, 1e-12);
    EXPECT_NEAR (valueOf (op, "Ira"), qvtest::koren12ax7PlateCurrent (grid - cathode, plate - cathode), 1e-3 * valueOf (op, "Ira"));

    // The behavioural deck's transfer values are the simulator's own AC solution.
    const auto behavioural = qvtest::triodeStage (".ac lin 3 250 750\n.pz 0 0 0 0 vol pz");
    spicetransfers direct;
    direct.entries[spiceInA_OutA].wanted = true;
    ASSERT_EQ (SpiceRunTransfer (behavioural, "InA", &direct, nullptr), 0) << qv::spiceLastFailureText();
    ASSERT_TRUE (direct.isComplete (spiceInA_OutA));
    const std::complex<double> reference500 = plainAcVoltage (behavioural, "outa", 500.0);
    EXPECT_LT (std::abs (direct.entries[spiceInA_OutA].values[3] - reference500), 1e-6 * std::abs (reference500));
    EXPECT_GT (std::abs (reference500), 40.0);
    EXPECT_LT (std::abs (reference500), 80.0);

    // Poles and zeros come from the small-signal form of the stage at that operating
    // point (the simulator's pole-zero analysis does not linearise behavioural
    // sources); with the level measured at 750 Hz they give the gain at 1 kHz of
    // the behavioural stage.
    const double vgk = grid - cathode, vpk = plate - cathode, h = 1e-4;
    // Central differences of the plate current around the operating point: gm for the grid voltage
    // and, on the next line, gp for the plate voltage. The small-signal deck takes the plate
    // resistance, hence 1.0 / gp in the call.
    const double gm = (qvtest::koren12ax7PlateCurrent (vgk + h, vpk) - qvtest::koren12ax7PlateCurrent (vgk - h, vpk)) / (2 * h);
    const double gp = (qvtest::koren12ax7PlateCurrent (vgk, vpk + h) - qvtest::koren12ax7PlateCurrent (vgk, vpk - h)) / (2 * h);
    spicetransfers transfers;
    spicepolezeros pz;
    transfers.entries[spiceInA_OutA].wanted = true;
    pz.entries[spiceInA_OutA].wanted = true;
    ASSERT_EQ (SpiceRunTransfer (qvtest::triodeStageSmallSignal (gm, 1.0 / gp), "InA", &transfers, &pz), 0)
        << qv::spiceLastFailureText();
    ASSERT_TRUE (transfers.isComplete (spiceInA_OutA));
    ASSERT_FALSE (pz.entries[spiceInA_OutA].poles.empty());
    ASSERT_FALSE (pz.entries[spiceInA_OutA].zeros.empty());
    const auto& measured = transfers.entries[spiceInA_OutA].values;
    EXPECT_LT (std::abs (measured[3] - reference500), 1e-3 * std::abs (reference500));

    // The level is fixed at 750 Hz and the prediction made at 1 kHz, which is not among the
    // measured frequencies. A missing or misplaced root would therefore show in magnitude or
    // phase.
    const std::complex<double> predicted = rationalResponse (pz.entries[spiceInA_OutA], measured[4], 750.0, 1000.0);
    const std::complex<double> reference1k = plainAcVoltage (behavioural, "outa", 1000.0);
    EXPECT_NEAR (std::abs (predicted), std::abs (reference1k), 1e-3 * std::abs (reference1k));
    EXPECT_NEAR (std::arg (predicted), std::arg (reference1k), 1e-3);
}

TEST (SpiceAnalyses, TriodeSearchTracesTheFallOfThePlate)
{
    // Small-signal derivatives against the simulator's own operating points a step
    // apart (each solved to the simulator's tolerances).
    auto opAt = [] (double vin) {
        auto d = qvtest::triodeStageDc();
        // removeString needs the exact text of the fixture's line. If the two ever differ, nothing
        // is removed and the deck ends up with two sources of the same name.
        d.removeString ("VDCINPUT dcinput 0 0");
        d.add ("VDCINPUT dcinput 0 " + juce::String (vin, 6));
        d.add (".op");
        spicevaluelist v;
        // EXPECT and not ASSERT, because the lambda returns a value and a failed ASSERT would need
        // a plain return.
        EXPECT_EQ (SpiceRunOperatingPoint (d, &v), 0);
        return valueOf (v, "Vouta");
    };
    // A central difference over 20 mV: the plate voltages at +10 mV and -10 mV, divided by 0.02.
    const double slope = (opAt (0.01) - opAt (-0.01)) / 0.02;

    spicedcsweep sweep (256);
    sweep.kind = 2;
    sweep.bias = 0.0;
    sweep.from = -250.0;
    ASSERT_EQ (SpiceRunDcTransfer (qvtest::triodeStageDc(), &sweep), 0) << qv::spiceLastFailureText();
    EXPECT_NEAR (valueOf (sweep.smallSignal, "dVouta"), slope, 2e-3 * std::abs (slope));
    EXPECT_LT (slope, -10.0);

    ASSERT_GE (sweep.x.size(), 10u);
    EXPECT_LE (sweep.x.size(), 256u);
    EXPECT_EQ (sweep.outA.size(), sweep.x.size());
    // Cut off at first: the plate sits at the supply; two points stay above the
    // fall, then the plate falls as the grid comes up.
    const double high = 250.0 - 0.1;
    EXPECT_GT (sweep.outA[0], high);
    EXPECT_GT (sweep.outA[1], high);
    EXPECT_LT (sweep.outA[2], high);
    EXPECT_LT (sweep.outA.back(), 200.0);
    EXPECT_GT (sweep.x.back(), sweep.x.front());
}

TEST (SpiceAnalyses, TriodeSearchStaysOnTheBranchTheStageIsOn)
{
    // The stock 12AX7 plate term, (..) * V(P,K) / (V(P,K) + 1.19), changes sign
    // below the cathode and comes back, so the equations of this stage also have
    // a solution with the plate tens of volts below ground once the grid is a
    // few volts positive; an operating point solved afresh there lands on it.
    const auto deck = qvtest::deck (
        { "tubecircuit_standard_01 dc", "VHT VPP 0 300", "R3 cathode 0 1000", "R4 VPP OutA 110000",
          "Bp.V1a OutA cathode I=((0.001162961073m)+(0.0001179305949m)*V(dcinput,cathode))*uramp((89.27317344)"
          "*V(dcinput,cathode)+V(OutA,cathode)+(50.06656412))**1.5 * V(OutA,cathode)/(V(OutA,cathode)+(1.191219264))",
          "Cgk.V1a dcinput cathode 1.6p", "Cgp.V1a dcinput OutA 1.6p", "Cpk.V1a OutA cathode 0.33p",
          "VDCINPUT dcinput 0 0", ".dc VDCINPUT 0 1 0.1" });

    spicedcsweep sweep (256);
    sweep.kind = 2;
    sweep.bias = 0.0;
    sweep.from = -250.0;
    ASSERT_EQ (SpiceRunDcTransfer (deck, &sweep), 0) << qv::spiceLastFailureText();
    ASSERT_GE (sweep.x.size(), 10u);

    // The simulator's own sweep from cut-off past saturation, 10 mV a step.
    std::vector<double> refX;
    // Each point starts from the solution before it, so this sweep stays on the stage's own branch
    // where a fresh solution could jump. From -5 to 14 V in 10 mV steps it has about 1900 points.
    const std::vector<double> refY = plainDcSweep (deck, "outa", -5.0, 14.0, 0.01, refX);
    ASSERT_GT (refY.size(), 1000u);
    // The search ends where the plate has stopped falling, past 4.4 V where a
    // fresh operating point no longer finds the stage.
    EXPECT_GT (sweep.x.back(), 6.0);
    EXPECT_LT (sweep.x.back(), refX.back());
    for (size_t i = 0; i < sweep.x.size(); ++i)
    {
        const double x = sweep.x[i];
        // The search may begin further down than the reference does. There the tube is cut off and
        // no current flows through R4, so the plate must sit at the full 300 V.
        if (x < refX.front())
        {
            EXPECT_NEAR (sweep.outA[i], 300.0, 1e-6) << "cut off at " << x;
            continue;
        }
        // Interpolates between the two reference points around x. For x = 1.234 the offset is
        // 623.4 steps, so at is 623 and f is 0.4. The cap at size - 2 keeps at + 1 inside the
        // vector.
        const auto at = (size_t) std::min ((double) refX.size() - 2.0, std::floor ((x - refX.front()) / 0.01));
        const double f = (x - refX[at]) / (refX[at + 1] - refX[at]);
        const double expected = refY[at] + f * (refY[at + 1] - refY[at]);
        // The two runs converge from different starting points (relative
        // tolerance 1e-3); the other branch lies 30 V and more away.
        EXPECT_NEAR (sweep.outA[i], expected, 0.5) << "at " << x;
    }
}

TEST (SpiceAnalyses, ParametersAndSubcircuitParametersResolve)
{
    auto deck = qvtest::deck ({ "params", ".param gain=2 rload={gain*1k}", "VA InA 0 1.5", "E1 OutA 0 InA 0 {gain}",
                                "R1 OutA 0 {rload}", ".subckt amp in out params: g=10", "E1 out 0 in 0 {g}", ".ends",
                                "X1 InA OutB amp g=3", "R2 OutB 0 1k", "B1 OutC 0 V=v(InA)*pi", "R3 OutC 0 1k", ".op" });
    spicevaluelist values;
    ASSERT_EQ (SpiceRunOperatingPoint (deck, &values), 0) << qv::spiceLastFailureText();
    // gain = 2 gives 2 * 1.5 = 3 V. At OutB the g=3 on the instance must win over the default: 4.5
    // V, where g=10 would give 15 V. rload works out to 2k, hence 1.5 mA in R1.
    EXPECT_NEAR (valueOf (values, "Vouta"), 3.0, 1e-9);
    EXPECT_NEAR (valueOf (values, "Voutb"), 4.5, 1e-9);
    EXPECT_NEAR (valueOf (values, "Voutc"), 1.5 * kPi, 1e-9);
    EXPECT_NEAR (valueOf (values, "Ir1"), 3.0 / 2000.0, 1e-12);
}

// The nodal-matrix roots that stand in when the simulator's search gives up.
namespace
{
spicepolezeroentry linearEntry (const juce::StringArray& deck, const qv::linearport& port)
{
    qv::linearroots roots;
    juce::String why;
    spicepolezeroentry e;
    EXPECT_TRUE (qv::spiceLinearPoleZero (deck, port, roots, &why)) << why;
    // The roots go through the same filter as the simulator's, so pairs are listed once here too
    // and rationalResponse can use the entry as it is. If the solver refuses, the entry may hold
    // no roots and the caller's checks fail.
    spiceAppendFilteredRoots (roots.poles, e.poles);
    spiceAppendFilteredRoots (roots.zeros, e.zeros);
    return e;
}

bool hasRoot (const std::vector<spicecomplex>& roots, spicecomplex want)
{
    // The tolerance is relative for large roots and 1e-6 absolute for those of magnitude below 1.
    // A purely relative bound would ask for an exact match at 0.
    return std::any_of (roots.begin(), roots.end(),
                        [want] (spicecomplex r) { return std::abs (r - want) <= 1e-6 * std::max (1.0, std::abs (want)); });
}
} // namespace

TEST (LinearPoleZero, ClosedForms)
{
    const double rc = 1e3 * 1e-6;
    const double r = 100.0, l = 10e-3, c = 1e-6;
    // With these values sigma is 5000 and w is about 8660, so the pair is complex. The RC cases
    // have their pole at -1000, the transconductance stage at -10000.
    const double sigma = r / (2 * l), w = std::sqrt (1.0 / (l * c) - sigma * sigma);
    struct testcase
    {
        const char* name;
        juce::StringArray deck;
        std::vector<spicecomplex> poles, zeros;
    };
    const std::vector<testcase> cases = {
        { "RC low-pass", qvtest::deck ({ "t", "VA InA 0 0 AC 1", "R1 InA OutA 1k", "C1 OutA 0 1u" }), { -1.0 / rc }, {} },
        { "CR high-pass behind a buffer",
          qvtest::deck ({ "t", "VA InA 0 0 AC 1", "E1 N1 0 InA 0 2", "C1 N1 OutA 1u", "R1 OutA 0 1k" }),
          { -1.0 / rc }, { 0.0 } },
        { "series RLC, across C", qvtest::deck ({ "t", "VA InA 0 0 AC 1", "R1 InA N1 100", "L1 N1 OutA 10m", "C1 OutA 0 1u" }),
          { { -sigma, w } }, {} },
        // A transconductance into a parallel RC: one pole, no zero, and
        // the source on the supply only grounds it.
        { "transconductance stage",
          qvtest::deck ({ "t", "VA InA 0 0 AC 1", "VHT VPP 0 300", "G1 OutA 0 InA 0 1m", "R1 VPP OutA 100k", "C1 OutA 0 1n" }),
          { -1.0 / (100e3 * 1e-9) }, {} },
    };
    for (const auto& t : cases)
    {
        const auto e = linearEntry (t.deck, { "InA", "0", "OutA", "0" });
        // The counts are compared as well because the loops below look just for the expected roots
        // and would not notice extra ones.
        EXPECT_EQ (e.poles.size(), t.poles.size()) << t.name;
        EXPECT_EQ (e.zeros.size(), t.zeros.size()) << t.name;
        for (auto p : t.poles)
            EXPECT_TRUE (hasRoot (e.poles, p)) << t.name << ": pole " << p;
        for (auto z : t.zeros)
            EXPECT_TRUE (hasRoot (e.zeros, z) || std::any_of (e.zeros.begin(), e.zeros.end(), [] (auto x) { return std::abs (x) < 1e-6; }))
                << t.name << ": zero " << z;
    }
}

// Decks on which the simulator's own search gives up (a 1-ohm pot leg, a
// shorted side input): the roots must reproduce its AC analysis.
TEST (LinearPoleZero, RootsReproduceTheSimulatorsAcWhereItsSearchGivesUp)
{
    struct testcase
    {
        const char* name;
        juce::StringArray deck;
        qv::linearport port;
    };
    const std::vector<testcase> cases = {
        { "tone stack in front of a triode, mid at 0",
          qvtest::deck ({ "t", "VA InA 0 0 AC 1 0", "VHT VPP 0 300", "R5 N001 InA 1", "C4 N001 N002 2.2e-10",
                          "R6 N001 N008 150000", "C6 N008 N006 1e-07", "C5 N008 N009 1e-08", "C7 N006 N007 1e-09",
                          "R7 N007 0 10000", "R8 N004 N005 1", "R2 N010 dcinput 220000", "C8 N010 dcinput 5.1e-10",
                          "C2 OutA N011 4.7e-08", "R1 N011 dcinput 4.3e+07", "R3 cathode 0 2200", "C1 cathode 0 4.7e-06",
                          "R4 VPP OutA 150000", "G1.V1a cathode OutA dcinput cathode -0.000422571",
                          "Cgp.V1a dcinput OutA 1.6p", "R1.XU2 N004 N003 120001", "R2.XU2 N002 N003 120001",
                          "R1.XU1 0 N010 500001", "R2.XU1 N003 N010 500001", "R1.XU3 N007 N005 255001",
                          "R2.XU3 N006 N005 255001", "R1.XU4 0 N009 1" }),
          { "InA", "0", "OutA", "0" } },
        { "gain pot near the top",
          qvtest::deck ({ "t", "VA InA 0 0 AC 1 0", "VHT VPP 0 300", "R8 N001 InA 1", "R1 N001 0 1e+06",
                          "R2 N001 N002 100000", "C1 N001 N002 1e-09", "R3 N002 0 1e+06", "C2 N002 N003 2.2e-09",
                          "RHUGE N002 N003 1e+09", "R2.XU2 N003 N004 230662", "R1.XU2 0 N004 279340",
                          "C3 N003 N004 2.2e-10", "R4 dcinput N004 10000", "R5 cathode 0 4700", "C4 cathode 0 6.8e-07",
                          "R6 VPP OutA 220000", "G1.U4 cathode OutA dcinput cathode -0.000297557",
                          "Cgp.U4 dcinput OutA 1.6p" }),
          { "InA", "0", "OutA", "0" } },
        { "long-tailed pair driven at its second input, depth at 0",
          qvtest::deck ({ "t", "VB InB 0 AC 1", "VHT VPP 0 335", "R20 N001 0 1", "C6 N001 N002 2.2e-08",
                          "R10 N002 N003 220000", "R12 N003 0 1e+06", "C7 N003 dcinput 2.2e-08", "R14 dcinput N004 1e+06",
                          "RGRIDSHORT dcinput grid2 1e+09", "R15 cathode N004 680", "R17 grid2 N004 1e+06",
                          "C9 grid2 N005 1e-07", "R18 N004 N005 10000", "R19 N005 0 4700", "R13 VPP OutA 100000",
                          "R16 VPP OutB 120000", "Cb1 N006 InB 4.7e-08", "Rb1 N006 N005 100000", "Rb2 N006 N005 22000",
                          "C8 N005 N007 1e-06", "R21 N008 0 680", "C10 N005 N009 2.2e-06", "R22 N010 N012 47",
                          "C11 N010 N011 4.7e-07", "R23 N011 0 56000", "R1.XU8 N003 0 100001", "R1.XU10 N007 N008 24001",
                          "R1.XU11 N009 N010 1", "G1.U9 0 N012 N011 N012 100000",
                          "G1.U6 cathode OutA dcinput cathode -0.000557521", "Cgp.U6 dcinput OutA 1.6p",
                          "G1.U7 cathode OutB grid2 cathode -0.000641114", "Cgp.U7 grid2 OutB 1.6p" }),
          { "InB", "0", "OutA", "0" } },
    };
    const double frequencies[] = { 30.0, 100.0, 400.0, 1000.0, 3000.0, 8000.0, 15000.0 };
    for (const auto& t : cases)
    {
        const auto e = linearEntry (t.deck, t.port);
        // The roots carry no gain, so the prediction is scaled to the simulator's value at 1 kHz.
        // What the other frequencies check is the shape of the response, not its absolute level.
        const auto reference = plainAcVoltage (t.deck, "V(OutA)", 1000.0);
        for (double f : frequencies)
        {
            const auto measured = plainAcVoltage (t.deck, "V(OutA)", f);
            const auto predicted = rationalResponse (e, reference, 1000.0, f);
            // 0.01 dB is about 0.12 % in magnitude.
            EXPECT_NEAR (20 * std::log10 (std::abs (predicted) / std::abs (measured)), 0.0, 0.01) << t.name << " at " << f;
            // The phase is taken from the quotient. Subtracting two separate angles could give a
            // false 2 pi where one of them wraps round.
            EXPECT_NEAR (std::arg (predicted / measured), 0.0, 1e-3) << t.name << " at " << f;
        }
    }
}

TEST (LinearPoleZero, RefusesWhatItCannotSolve)
{
    struct testcase
    {
        const char* name;
        juce::StringArray deck;
        qv::linearport port;
        const char* reason;
    };
    // The cases cover elements without a linear form, two ideal sources that both fix the voltage
    // of InA, an unknown port node, and an output with no path from the input. In the last one the
    // transfer is 0, so there is nothing to find roots for.
    const std::vector<testcase> cases = {
        { "a diode", qvtest::deck ({ "t", "VA InA 0 0 AC 1", "R1 InA OutA 1k", "D1 OutA 0 dmod" }), { "InA", "0", "OutA", "0" },
          "not a linear element" },
        { "a behavioural source", qvtest::deck ({ "t", "VA InA 0 0 AC 1", "R1 InA OutA 1k", "B1 OutA 0 I=V(InA)*1m" }),
          { "InA", "0", "OutA", "0" }, "not a linear element" },
        { "two sources across one port", qvtest::deck ({ "t", "VA InA 0 0 AC 1", "V2 InA 0 0", "R1 InA OutA 1k", "C1 OutA 0 1u" }),
          { "InA", "0", "OutA", "0" }, "no unique" },
        { "a port node the deck lacks", qvtest::deck ({ "t", "VA InA 0 0 AC 1", "R1 InA OutA 1k" }), { "InA", "0", "OutB", "0" },
          "no node" },
        { "an output nothing reaches", qvtest::deck ({ "t", "VA InA 0 0 AC 1", "R1 InA 0 1k", "R2 OutA 0 1k" }),
          { "InA", "0", "OutA", "0" }, "nothing of the input" },
    };
    for (const auto& t : cases)
    {
        qv::linearroots roots;
        juce::String why;
        EXPECT_FALSE (qv::spiceLinearPoleZero (t.deck, t.port, roots, &why)) << t.name;
        // Only a fragment of the reason is compared, so the message may name the element or node
        // as well.
        EXPECT_TRUE (why.contains (t.reason)) << t.name << ": " << why;
    }
}

TEST (SpiceAnalyses, TheDcCouplingPairIsSearchedOnlyWhole)
{
    auto run = [] (bool withOutput) {
        juce::StringArray d = qvtest::deck ({ "dc pair", "VA InA 0 0 AC 1", "R1 InA dcinput 10k", "C1 dcinput 0 100n" });
        if (withOutput)
        {
            // R2 and C2 are what bring the node dcoutput into the deck. They are added before the
            // analysis cards, and the rest of the deck is the same in both runs.
            d.add ("R2 dcinput dcoutput 10k");
            d.add ("C2 dcoutput 0 10n");
        }
        d.add (".ac lin 3 250 750");
        d.add (".pz 0 0 0 0 vol pz");
        spicetransfers transfers;
        spicepolezeros pz;
        transfers.wantAll();
        pz.wantAll();
        EXPECT_EQ (SpiceRunTransfer (d, "InA", &transfers, &pz), 0) << qv::spiceLastFailureText();
        // The first half is measured in both runs even when its roots are not searched. The two
        // requests are separate: complete transfer values do not imply that poles were looked for.
        EXPECT_TRUE (transfers.isComplete (spiceInA_DcIn));
        EXPECT_EQ (transfers.isComplete (spiceDcIn_DcOut), withOutput);
        return pz;
    };
    // Without dcoutput the pair is never played, so neither half is searched.
    EXPECT_TRUE (run (false).entries[spiceInA_DcIn].poles.empty());
    const auto whole = run (true);
    // With both nodes present, both halves must have poles.
    EXPECT_FALSE (whole.entries[spiceInA_DcIn].poles.empty());
    EXPECT_FALSE (whole.entries[spiceDcIn_DcOut].poles.empty());
}
} // namespace
} // namespace spiceanalyses_tests
