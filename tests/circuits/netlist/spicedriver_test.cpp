// The simulator driver: deck reading, failures and recovery, the lock, quiet output.

#include "circuits/netlist/spiceanalyses.h"
#include "circuits/netlist/spicedeckreader.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/netlist/spiceworkers.h"
#include "tests/support/spicefixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace spicedriver_tests
{
namespace
{

namespace
{
// The reader puts a title, the ground card and the predefined functions in front, and two cards
// behind. The end test adds to i instead of subtracting from the size, so a deck with fewer cards
// gives an empty body and not a wrapped unsigned bound.
std::vector<std::string> deckBody (const spicecards& deck)
{
    // The cards the deck contributed, without the ones the reader adds around them.
    std::vector<std::string> body;
    const size_t first = 2 + qv::spicePredefinedFunctions().size();
    for (size_t i = first; i + 2 < deck.cards.size(); ++i)
        body.push_back (deck.cards[i]);
    return body;
}

// A failed run and a missing value both come back as NaN. NaN is neither near nor equal to
// anything, so a caller's EXPECT_NEAR or EXPECT_EQ fails without a separate check of the run.
double opValue (const juce::StringArray& deck, const char* name)
{
    spicevaluelist values;
    if (SpiceRunOperatingPoint (deck, &values) != 0)
        return std::nan ("");
    const auto* v = qv::spiceFindValue (values, name);
    return v != nullptr ? v->second : std::nan ("");
}

/** Captures what the process writes to its standard output and error. */
class capturedoutput
{
public:
    // Works on descriptors 1 and 2 themselves, so text written past stdio is caught too. The
    // flushes come first, or text still buffered from earlier would land in the file. Both
    // descriptors share one file offset, so output and error text follow each other and do not
    // overwrite.
    capturedoutput()
    {
        std::fflush (stdout);
        std::fflush (stderr);
        file = std::tmpfile();
        savedOut = dup (1);
        savedErr = dup (2);
        dup2 (fileno (file), 1);
        dup2 (fileno (file), 2);
    }
    // Call this once: it gives the real descriptors back and closes the file. The flush must come
    // before the swap, otherwise text still held by stdio would go to the terminal and be absent
    // from the result.
    std::string finish()
    {
        std::fflush (stdout);
        std::fflush (stderr);
        dup2 (savedOut, 1);
        dup2 (savedErr, 2);
        close (savedOut);
        close (savedErr);
        std::string text;
        std::rewind (file);
        // The character is held as an int so that a 0xFF byte is not taken for EOF.
        for (int c; (c = std::fgetc (file)) != EOF;)
            text.push_back ((char) c);
        std::fclose (file);
        return text;
    }

private:
    FILE* file = nullptr;
    int savedOut = -1, savedErr = -1;
};
} // namespace

TEST (SpiceDeckReader, EndCardsTitleAndGroundCard)
{
    // The first line is the title, even when blank; later blank lines vanish. Both .END and ".end
    // of deck" count as end cards and are commented out, while .endc only shares the prefix and
    // stays. The .op card is commented out as well, because it becomes a job.
    const auto lines = qvtest::deck ({ "\n", "\n", "R1 a 0 1k", ".END", ".end of deck", "V1 a 0 1", "", "  ",
                                       ".endc", ".op" });
    const spicecards deck = spiceReadDeck (lines, ".options gmin=1e-12");
    ASSERT_GE (deck.cards.size(), 4u);
    EXPECT_EQ (deck.cards[0], "");              // a bare line break stays the title
    EXPECT_EQ (deck.cards[1], ".global gnd");
    EXPECT_EQ (deck.cards[deck.cards.size() - 2], ".options gmin=1e-12");
    EXPECT_EQ (deck.cards.back(), ".end");
    const auto body = deckBody (deck);
    const std::vector<std::string> expected = { "r1 a 0 1k", "*.end", "*.end of deck", "v1 a 0 1", ".endc", "*.op" };
    EXPECT_EQ (body, expected);
    // Whole cards are compared, so the commented "*.end" does not count and the one match is the
    // card the reader adds at the back.
    EXPECT_EQ (std::count (deck.cards.begin(), deck.cards.end(), ".end"), 1);
    ASSERT_EQ (deck.jobs.size(), 1u);
    EXPECT_EQ (deck.jobs[0].type, spiceAnalysisOP);
}

TEST (SpiceDeckReader, AnalysisCardsBecomeJobsAndCommandsNeverReachTheSimulator)
{
    // The .tran card gives no job, and the other three analyses become jobs in deck order. The
    // control block, the include and the save card are there to show that none of them stays
    // active in the deck.
    const auto lines = qvtest::deck ({ "jobs", "VA InA 0 0 AC 1", "R1 InA OutA 1k", ".tran 1u 1m", ".ac lin 3 250 750",
                                       "+ extra", ".pz 0 0 0 0 vol pz", ".DC VDCINPUT 0 1 0.1", ".control", "shell rm -rf /tmp/x",
                                       ".endc", ".include /etc/passwd", ".save v(outa)", ".subckt inner a b", "R9 a b 1k", ".ends" });
    const spicecards deck = spiceReadDeck (lines, "");
    ASSERT_EQ (deck.jobs.size(), 3u);
    EXPECT_EQ (deck.jobs[0].type, spiceAnalysisAC);
    EXPECT_EQ (deck.jobs[1].type, spiceAnalysisPZ);
    EXPECT_EQ (deck.jobs[2].type, spiceAnalysisDC);
    // A leading star makes a card a comment for the simulator, so a card may be dropped or
    // commented out. Whatever remains must be a source, a resistor or a subcircuit bracket.
    for (const auto& card : deckBody (deck))
    {
        if (card.rfind ("*", 0) != 0)
        {
            EXPECT_TRUE (card[0] == 'v' || card[0] == 'r' || card.rfind (".subckt", 0) == 0 || card == ".ends") << card;
        }
    }
    ASSERT_EQ (deck.resistors.size(), 1u);      // subcircuit contents are not top-level elements
    EXPECT_EQ (deck.resistors[0].name, "r1");
    EXPECT_EQ (deck.resistors[0].node2, "outa");
    ASSERT_NE (deck.findVoltageSource ("va"), nullptr);
}

TEST (SpiceDriver, DeckHashIsTheStringHashOfTheJoinedLines)
{
    const auto lines = qvtest::rcLowpassAc();
    // Works the hash out separately: each character is added to 101 times the sum so far, and the
    // unsigned type wraps at 64 bits. For "ab" that is 97 * 101 + 98 = 9895.
    juce::uint64 h = 0;
    const juce::String text = lines.joinIntoString ("\n");
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        h = h * 101 + (juce::uint64) *p;
    EXPECT_EQ (qv::spiceDeckHash (lines), h);
    auto changed = lines;
    changed.set (2, "R1 InA OutA 10.1k");
    EXPECT_NE (qv::spiceDeckHash (changed), h);
}

TEST (SpiceDriver, FailingDecksReportTheirErrorAndLeaveTheNextRunAlone)
{
    // Taken before any deck fails. Each row later compares with it exactly, not within a
    // tolerance, so even a small trace left by a failed run shows.
    const double baseline = opValue (qvtest::rcLowpassOp(), "Vouta");
    ASSERT_NEAR (baseline, 1.25, 1e-9);

    struct row { const char* what; juce::StringArray deck; int expected; bool restarts; };
    // In the singular deck the inductor is a short at DC, which demands 0 V across a 1 V source.
    // The last deck has no solution: with b at 1 V the source draws 2 A through 1 ohm and pulls b
    // to -1 V, where it switches off and b returns to 1 V.
    const row rows[] = {
        { "unknown model", qvtest::deck ({ "t", "V1 a 0 1", "R1 a b 1k", "D1 b 0 NOSUCHMODEL", ".op" }), spiceErrorLoad, false },
        { "unknown subcircuit", qvtest::deck ({ "t", "V1 a 0 1", "X1 a 0 NOSUCHSUBCKT", ".op" }), spiceErrorLoad, false },
        { "unbalanced subcircuit", qvtest::deck ({ "t", ".subckt foo a b", "R1 a b 1k", "V1 a 0 1", ".op" }), spiceErrorLoad, false },
        { "unknown function", qvtest::deck ({ "t", "V1 a 0 1", "B1 b 0 V=nosuchfn(v(a))", "R1 b 0 1k", ".op" }), spiceErrorLoad, false },
        // Refused before the simulator sees it: its evaluator would not recover.
        { "undefined parameter", qvtest::deck ({ "t", "V1 a 0 1", "G1 a 0 a 0 {gm}", "R1 a 0 1k", ".op" }), spiceErrorLoad, false },
        { "undefined name in a source", qvtest::deck ({ "t", "V1 a 0 1", "B1 b 0 V=v(a)*gain", "R1 b 0 1k", ".op" }), spiceErrorLoad, false },
        // Gets through and leaves the library unusable: a fresh instance takes over.
        { "bad expression", qvtest::deck ({ "t", "V1 a 0 1", "R1 a 0 {1+}", ".op" }), spiceErrorLoad, true },
        { "singular matrix", qvtest::deck ({ "t", "V1 a 0 1", "L1 a 0 1m", ".op" }), spiceErrorSingular, false },
        { "no convergence", qvtest::deck ({ "t", "V1 a 0 1", "R1 a b 1", "B1 b 0 I=(v(b)>0.5) ? 2 : 0", ".op" }), spiceErrorNoConvergence, false },
    };
    for (const auto& r : rows)
    {
        // Read afresh for each row, because a row that restarts the simulator raises the count for
        // those after it.
        const int restarts = qv::spiceRestartCount();
        spicevaluelist values;
        // An entry the simulator would not produce. After a failed load it must still be the only
        // one, which shows that the list was neither filled nor cleared.
        values.emplace_back ("sentinel", 42.0);
        EXPECT_EQ (SpiceRunOperatingPoint (r.deck, &values), r.expected) << r.what << ": " << qv::spiceLastFailureText();
        EXPECT_FALSE (qv::spiceLastFailureText().isEmpty()) << r.what;
        if (r.expected == spiceErrorLoad)
        {
            ASSERT_EQ (values.size(), 1u) << r.what;   // nothing ran on a deck that did not load
        }
        EXPECT_EQ (qv::spiceRestartCount(), restarts + (r.restarts ? 1 : 0)) << r.what;
        EXPECT_EQ (opValue (qvtest::rcLowpassOp(), "Vouta"), baseline) << "after " << r.what;
        EXPECT_TRUE (qv::spiceLastFailureText().isEmpty());
    }
    EXPECT_EQ (qv::spiceSimulatorState(), qv::spicesimulatorstate::ready);

    // An empty deck with nowhere to put the values is turned down as a bad request, not as a load
    // error.
    EXPECT_EQ (SpiceRunOperatingPoint ({}, nullptr), spiceErrorBadRequest);
}

TEST (SpiceDriver, AFailedLoadNeverRunsTheEarlierCircuit)
{
    // A circuit loaded through the plain interface stays behind; the driver's failed
    // load must not analyse it in place of the broken deck.
    const qv::spicescopedexecution here (qv::spiceexecution::inProcess);
    SpiceInitialise();
    {
        // The library is called directly here, so the test takes the lock itself. The block ends
        // before the driver runs, which releases the lock and the library scope first.
        std::lock_guard<std::recursive_mutex> guard (qv::spiceLock());
    qv::spicelibraryscope scope;
        // The pointer array refers to the characters inside these strings, so they must stay alive
        // and unchanged until circ returns. The null pointer at the end marks where the array
        // stops.
        std::vector<std::string> lines = { "left behind", "v1 outa 0 7", "r1 outa 0 1k", ".end" };
        std::vector<char*> argv;
        for (auto& l : lines)
            argv.push_back (l.data());
        argv.push_back (nullptr);
        qv::spicesession::instance().library().circ (argv.data());
    }
    spicevaluelist values;
    // The broken deck uses the same node name as the circuit left behind. Had that one been
    // analysed instead, outa would appear in the values with 7 V.
    EXPECT_EQ (SpiceRunOperatingPoint (qvtest::deck ({ "t", "D1 outa 0 NOSUCHMODEL", ".op" }), &values), spiceErrorLoad);
    EXPECT_TRUE (values.empty());
    EXPECT_NEAR (opValue (qvtest::rcLowpassOp(), "Vouta"), 1.25, 1e-9);
    // The circuit left behind through the plain interface is no run's to
    // remove; the tests that follow in this process get a fresh instance.
    EXPECT_TRUE (qv::spiceRestartSimulator()) << qv::spiceLastFailureText();
}

TEST (SpiceDriver, RestartKeepsTheSimulatorUsable)
{
    ASSERT_NEAR (opValue (qvtest::rcLowpassOp(), "Vouta"), 1.25, 1e-9);
    const int before = qv::spiceRestartCount();
    ASSERT_TRUE (qv::spiceRestartSimulator()) << qv::spiceLastFailureText();
    EXPECT_EQ (qv::spiceRestartCount(), before + 1);
    EXPECT_EQ (qv::spiceSimulatorState(), qv::spicesimulatorstate::ready);
    EXPECT_NEAR (opValue (qvtest::rcLowpassOp(), "Vouta"), 1.25, 1e-9);

    // A second kind of analysis after the restart, so that more than the operating point is known
    // to work on the fresh instance.
    spicetransfers transfers;
    transfers.wantAll();
    EXPECT_EQ (SpiceRunTransfer (qvtest::rcLowpassAc(), "InA", &transfers, nullptr), 0);
    EXPECT_TRUE (transfers.isComplete (spiceInA_OutA));
}

TEST (SpiceDriverDeathTest, ASimulatorThatQuitIsReplacedAndTheProcessGoesOn)
{
    // This style starts the test program anew for the child, so the child has no threads or
    // restarts from earlier tests. The check for exactly one restart relies on that.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The statement runs in the child, and the parent learns the outcome from the exit code alone.
    // The details therefore go to standard error, and _Exit leaves at once without running exit
    // handlers or static destructors. The empty pattern accepts any error text.
    EXPECT_EXIT (
        {
            qv::spiceSetExecution (qv::spiceexecution::inProcess);
            SpiceInitialise();
            {
                std::lock_guard<std::recursive_mutex> guard (qv::spiceLock());
    qv::spicelibraryscope scope;
                qv::spicesession::instance().library().command ((char*) "quit");   // asks to be detached
            }
            spicevaluelist values;
            const int first = SpiceRunOperatingPoint (qvtest::rcLowpassOp(), &values);
            const auto* v = qv::spiceFindValue (values, "Vouta");
            const bool ok = first == 0 && v != nullptr && std::abs (v->second - 1.25) < 1e-9
                            && qv::spiceRestartCount() == 1
                            && qv::spiceSimulatorState() == qv::spicesimulatorstate::ready;
            if (! ok)
                std::fprintf (stderr, "run %d, restarts %d, failure %s\n", first, qv::spiceRestartCount(),
                              qv::spiceLastFailureText().toRawUTF8());
            std::_Exit (ok ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (SpiceDriver, TwoThreadsRunDifferentDecksAtOnce)
{
    SpiceInitialise();
    // Both threads add to this count and the verdict is given once, after the joins. They hold it
    // by reference, so it must outlive them.
    std::atomic<int> failures { 0 };
    std::thread a ([&failures] {
        for (int i = 0; i < 40; ++i)
        {
            spicevaluelist values;
            const auto* v = SpiceRunOperatingPoint (qvtest::rcLowpassOp(), &values) == 0
                                ? qv::spiceFindValue (values, "Vouta") : nullptr;
            if (v == nullptr || std::abs (v->second - 1.25) > 1e-9)
                ++failures;
        }
    });
    // Runs other kinds of analysis than the first thread, so an answer handed to the wrong thread
    // shows up. The expected impedance is 10k parallel to 4.7k, about 3197.3 ohms, with 0.4 % or
    // some 12.8 ohms allowed. Results are declared inside the loop so that an old one cannot stand
    // in for a failed run.
    std::thread b ([&failures] {
        for (int i = 0; i < 40; ++i)
        {
            spiceoutputimpedance z;
            if (SpiceRunOutputImpedance (qvtest::dividerOutz(), &z) != 0
                || std::abs (z.impedance - 10e3 * 4.7e3 / 14.7e3) > 0.004 * 3197.3)
                ++failures;
            spicetransfers t;
            t.wantAll();
            if (SpiceRunTransfer (qvtest::rcLowpassAc(), "InA", &t, nullptr) != 0 || ! t.isComplete (spiceInA_OutA))
                ++failures;
        }
    });
    a.join();
    b.join();
    EXPECT_EQ (failures.load(), 0);
}

TEST (SpiceDriver, NothingReachesTheTerminal)
{
    // Started before the capture, so that text from the start-up itself is not part of what is
    // checked.
    SpiceInitialise();
    capturedoutput capture;
    spicevaluelist values;
    // The return codes are ignored on purpose: two of the decks cannot succeed, and only what is
    // printed on the way matters.
    SpiceRunOperatingPoint (qvtest::rcLowpassOp(), &values);
    SpiceRunOperatingPoint (qvtest::deck ({ "t", "V1 a 0 1", "L1 a 0 1m", ".op" }), &values);
    SpiceRunOperatingPoint (qvtest::deck ({ "t", "D1 a 0 NOSUCHMODEL", ".op" }), &values);
    SpiceRunOperatingPoint (qvtest::deck ({ "t", ".subckt foo a b", ".op" }), &values);
    spicetransfers t;
    t.wantAll();
    SpiceRunTransfer (qvtest::rcLadderAc(), "InA", &t, nullptr);
    // Ends the capture before the check, so that a failure message from the test reaches the real
    // output.
    const std::string text = capture.finish();
    EXPECT_EQ (text, "");
}

TEST (SpiceDeckReader, NamesTheSimulatorCannotResolveAreFound)
{
    struct row { std::vector<std::string> cards; const char* undefined; };
    // Names are judged by where they stand: pi is known in a source expression but not inside
    // braces on a resistor. Function arguments and subcircuit parameters count within their own
    // definition, so x and k pass in soft while scale in f is reported. Continuation cards are
    // read together with the card they extend.
    const row rows[] = {
        { { "r1 a 0 {1k}", "c1 a b {1n} {2.2e-9}" }, nullptr },
        { { ".param gain=2 rload={gain*1k}", "r1 a 0 {rload}", "e1 b 0 a 0 {gain}" }, nullptr },
        { { ".subckt amp in out params: g=10", "e1 out 0 in 0 {g}", ".ends", "x1 a b amp g=20" }, nullptr },
        { { "b1 b 0 v=pwrs(v(a,b),1.5)*pi+time*i(v1)+limit(v(a),0,e)" }, nullptr },
        { { ".func soft(x,k) {x/(1+abs(x)/k)}", "b1 b 0 v=soft(v(a),2)" }, nullptr },
        { { "e1 b 0 value={v(a)*2}" }, nullptr },
        { { "* {nosuch} in a comment", "r1 a 0 1k" }, nullptr },
        { { "g1 k p g k {gm}" }, "gm" },
        { { "b1 b 0 v=v(a)*gain" }, "gain" },
        { { "b1 b 0", "+ v=v(a)*gain" }, "gain" },
        { { "r1 a 0 {pi*1k}" }, "pi" },
        { { ".param x=y*2" }, "y" },
        { { "e1 b 0 value={v(a)*k2}" }, "k2" },
        { { ".func f(x) {x*scale}" }, "scale" },
        { { "x1 a b amp g=g0" }, "g0" },
    };
    for (const auto& r : rows)
    {
        const std::string message = spiceFindUndefinedParameter (r.cards);
        if (r.undefined == nullptr)
            EXPECT_EQ (message, "") << r.cards[0];
        else
            EXPECT_NE (message.find (std::string ("'") + r.undefined + "'"), std::string::npos) << r.cards[0] << ": " << message;
    }
}
} // namespace
} // namespace spicedriver_tests
