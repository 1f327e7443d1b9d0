/*
 * Runs a netlist deck through the simulator and fills the result structures the caller passes in.
 * SpiceRunNetlist packs the request into one argument record, has it run by a worker or in this
 * process, and then offers the outcome to the run recorder. An in-process run holds one recursive
 * lock while it starts the session, reads the deck, adds helper elements, loads the cards and runs
 * the jobs by analysis type; a guard unloads the circuit afterwards. Which result pointers are
 * non-null decides what is computed, and the short entry points at the end differ mainly in that
 * choice.
 */
#include "circuits/netlist/spicedriver.h"

#include "circuits/netlist/spiceanalyses.h"
#include "circuits/netlist/spicedeckreader.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/netlist/spiceworkers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
/** Ends every run the same way, also when an exception leaves it: results and
    circuit removed, so a failed load never leaves an earlier circuit current. */
class spicerunguard
{
public:
    explicit spicerunguard (qv::spicesession& s) : session (s) {}
    ~spicerunguard()
    {
        session.unload();
        session.afterRun();
    }
    spicerunguard (const spicerunguard&) = delete;
    spicerunguard& operator= (const spicerunguard&) = delete;

private:
    qv::spicesession& session;
};

int runJob (spiceruncontext& context, int type)
{
    // A deck may carry an operating point job although the caller passed no value list; that job
    // then counts as done. Types without an analysis also return 0, so they do not stop the job
    // loop.
    switch (type)
    {
        case spiceAnalysisAC: return runNodeAcAnalysis (context);
        case spiceAnalysisDC: return runStageDcAnalysis (context);
        case spiceAnalysisOP: return context.values != nullptr ? runOperatingPointAnalysis (context) : 0;
        case spiceAnalysisPZ: return runPoleZeroAnalysis (context);
        default: return 0;
    }
}

/** The output-impedance measurement injects a test current at the measured node;
    the source is added here only, so the deck and its hash stay as built. */
void addOutputProbe (spicecards& deck)
{
    // The reader has lower-cased the names, hence the lower-case key.
    const spicedeckelement* rout = deck.findResistor ("rout_outz");
    if (rout == nullptr || deck.cards.size() < 2)
        return;
    // The resistor may be written either way round: "rout_outz out 0" and "rout_outz 0 out" both
    // give "out". With both ends grounded there is nothing to measure and no source is added.
    const std::string& node = ! qv::spiceIsGround (rout->node2) ? rout->node2 : rout->node1;
    if (qv::spiceIsGround (node))
        return;
    // Before the options card and the end card.
    deck.cards.insert (deck.cards.end() - 2, std::string (spiceOutputProbeName) + " 0 " + node + " dc 0 ac 0");
}

/** A node that reaches ground only through capacitors (an output taken behind
    a coupling capacitor and left unloaded) has no operating point: the
    simulator's matrix is singular and every analysis of the deck fails. Such
    nodes get a shunt to ground far above any impedance of the library's
    circuits (its corner with a microfarad lies below a microhertz), added
    here only so the deck and its hash stay as built. Decks whose nodes all
    have a DC path are passed on unchanged. */
void addDcPathShunts (spicecards& deck)
{
    // A union-find over node names: two nodes share a root once a DC path joins them. After "r1 a
    // b" and "r2 b 0" the links are a to b and b to 0, so a and b both have ground's root. A node
    // touched only by capacitors remains its own root.
    std::map<std::string, std::string> parent;
    std::function<std::string (const std::string&)> root = [&] (const std::string& raw) {
        // Every spelling of ground becomes the one key "0"; otherwise differently named grounds
        // would form separate groups.
        std::string n = qv::spiceIsGround (raw) ? std::string ("0") : raw;
        if (parent.count (n) == 0)
            parent[n] = n;
        // Path halving: each step points n at its grandparent and moves there, which shortens
        // later searches without changing any root.
        while (parent[n] != n)
            n = parent[n] = parent[parent[n]];
        return n;
    };
    // root may insert new nodes during this assignment. std::map keeps references to its elements
    // valid across insertions, so the left side stays usable.
    auto join = [&] (const std::string& a, const std::string& b) { parent[root (a)] = root (b); };

    std::vector<std::string> order; // nodes in deck order, for a stable shunt order
    bool inSubcircuit = false;
    // Card 0 is the title and the last card is ".end". A title such as "reverb stage two" would
    // otherwise be read as a resistor. Writing k + 1 on the left keeps the unsigned comparison
    // from wrapping on an empty deck.
    for (size_t k = 1; k + 1 < deck.cards.size(); ++k)
    {
        const auto t = qv::spiceTokens (deck.cards[k]);
        if (t.empty())
            continue;
        const std::string& first = t[0];
        // Node names inside a subcircuit definition are local, so they must not merge with
        // top-level nodes of the same name.
        if (first == ".subckt")
            inSubcircuit = true;
        else if (first == ".ends")
            inSubcircuit = false;
        // Element letters whose leading tokens are nodes; mutual couplings
        // and the rest name other elements or models there.
        if (inSubcircuit || std::string ("rlcdvieghfbqjmxs").find (first[0]) == std::string::npos)
            continue;
        // Two fits the plain two-terminal elements and also f and h, whose third token names the
        // controlling source instead of a node.
        size_t nodes = 2;
        switch (first[0])
        {
            // "e1 out 0 in 0 10" has the node "in" as token 3 and counts four nodes; "e1 out 0
            // value={v(in)}" has an expression there and counts two.
            case 'e': case 'g':
                // A behavioural source ("value={...}") has its output pair only.
                nodes = t.size() >= 4 && t[3].find_first_of ("={(") == std::string::npos ? 4 : 2;
                break;
            case 's': nodes = 4; break;
            // "q1 c b e mod" has 5 tokens and so 3 nodes. On a lone token the subtraction wraps
            // around, min caps it at 4, and the length test below skips the card.
            case 'q': case 'j': case 'm': nodes = std::min<size_t> (4, t.size() - 2); break;
            // What stands between the instance name and the last token counts as nodes: "x1 in out
            // mid pot" has three. They are all joined below, so an instance is taken to conduct
            // between its pins.
            case 'x': nodes = t.size() >= 2 ? t.size() - 2 : 0; break;
            default: break;
        }
        if (t.size() < nodes + 1)
            continue;
        for (size_t i = 1; i <= nodes; ++i)
        {
            // This test must come before root, which inserts the node; after it the count would
            // never be 0 and order would stay empty.
            if (parent.count (t[i]) == 0 && ! qv::spiceIsGround (t[i]))
                order.push_back (t[i]);
            root (t[i]);
        }
        switch (first[0])
        {
            case 'c': case 'i': break; // no conduction at DC
            // Only the switched pair conducts. The controlling pair just senses a voltage, so it
            // is registered above but not joined.
            case 's': join (t[1], t[2]); break;
            case 'b':
                // A behavioural source ties its two nodes together only in its voltage form; in
                // its current form it gives no DC path, like an independent current source.
                if (deck.cards[k].find ("v=") != std::string::npos || deck.cards[k].find ("v =") != std::string::npos)
                    join (t[1], t[2]);
                break;
            default:
                // Resistors, inductors, sources, diodes, controlled sources
                // (an op-amp's output follows its inputs), devices.
                for (size_t i = 2; i <= nodes; ++i)
                    join (t[1], t[i]);
                break;
        }
    }
    // This stays ground's root through the loop below, because join hangs the floating group under
    // it and not the other way round.
    const std::string ground = root ("0");
    int added = 0;
    // One shunt serves a whole floating group: if x and y are linked by a resistor behind a
    // capacitor, x gets the shunt and joins ground, and y then already has ground's root.
    for (const auto& node : order)
        if (root (node) != ground)
        {
            // 1e12 ohms with 1 microfarad gives a corner of about 1.6e-7 Hz. The position two
            // before the end keeps the options card and ".end" last.
            deck.cards.insert (deck.cards.end() - 2, "rqv_dcpath" + std::to_string (++added) + " " + node + " 0 1e12");
            join (node, "0");
        }
}

/** The value of a model card parameter (case-blind), 0 when the card does
    not set it. */
double modelParameter (const juce::StringArray& lines, const juce::String& model, const char* parameter)
{
    for (const auto& line : lines)
    {
        juce::StringArray t;
        // Brackets, equals signs and commas become blanks, so ".model dx d(is=1e-14 rs=0.5)" turns
        // into alternating names and values from token 3 on. Both replacement strings must have
        // the same length.
        t.addTokens (line.replaceCharacters ("()=,", "    "), " \t", "");
        t.removeEmptyStrings();
        if (t.size() < 3 || ! t[0].equalsIgnoreCase (".model") || ! t[1].equalsIgnoreCase (model))
            continue;
        // Tokens 0 to 2 are ".model", the model's name and its type. Going on by one token instead
        // of two lets a flag without a value pass without shifting the pairs behind it.
        for (int i = 3; i + 1 < t.size(); ++i)
            if (t[i].equalsIgnoreCase (parameter))
                return t[i + 1].getDoubleValue();
        // The first card of that model decides, even when it lacks the parameter; later cards of
        // the same name are not consulted.
        return 0.0;
    }
    return 0.0;
}

/** The deck with its diodes, bipolar transistors and junction FETs replaced by
    the small-signal elements the simulator solved them with at its operating
    point (the current plot must be the analysis that solved it). Empty when
    there is no such device, a device's figures cannot be read, or its model
    has series resistances (they would add internal nodes). */
juce::StringArray linearisedDeck (qv::spicesession& session, const juce::StringArray& lines)
{
    const bool anyDevice = std::any_of (lines.begin(), lines.end(), [] (const juce::String& l) {
        const auto c = juce::CharacterFunctions::toLowerCase (l[0]);
        return c == 'd' || c == 'q' || c == 'j';
    });
    if (! anyDevice)
        return {};
    // Built from the caller's own lines, not from the loaded cards, so the shunts of
    // addDcPathShunts do not appear in the result.
    juce::StringArray out;
    bool replaced = false;
    // The loaded cards are lower case, so the device name must be too. A figure that is not finite
    // counts as unreadable, and one unreadable figure drops the whole result: a half-replaced deck
    // would mix linear and nonlinear devices.
    auto ask = [&] (const juce::String& device, const char* parameter, double& value) {
        value = 0.0;
        return session.queryParameter (device.toLowerCase().toStdString(), parameter, value) && std::isfinite (value);
    };
    auto number = [] (double v) { return juce::String (v, 12); };
    for (const auto& line : lines)
    {
        juce::StringArray t;
        t.addTokens (line, " \t", "");
        t.removeEmptyStrings();
        const juce::juce_wchar letter = t.isEmpty() ? 0 : juce::CharacterFunctions::toLowerCase (t[0][0]);
        if (letter == 'd' && t.size() >= 4)
        {
            const juce::String& name = t[0];
            double gd = 0, cd = 0;
            if (! ask (name, "gd", gd) || ! ask (name, "cd", cd))
                return {};
            const double rs = modelParameter (lines, t[3], "rs");
            // A diode's series resistance is tolerated up to a thousandth of its junction
            // resistance and then merged into it. With rs = 0.5, gd = 1e-3 gives 5e-4 and passes,
            // while gd = 0.01 gives 5e-3 and the result is empty.
            if (rs * gd > 1e-3)
                return {};
            // The test avoids dividing by zero; a junction without conductance simply gets no
            // resistor.
            if (gd > 0)
                out.add ("R" + name + "_lin " + t[1] + " " + t[2] + " " + number (rs + 1.0 / gd));
            if (cd > 0)
                out.add ("C" + name + "_lin " + t[1] + " " + t[2] + " " + number (cd));
            replaced = true;
        }
        else if (letter == 'q' && t.size() >= 5)
        {
            const juce::String& name = t[0];
            const juce::String c = t[1], b = t[2], e = t[3];
            // With five tokens, as in "q1 c b e mod", the model is token 4. With more, as in "q1 c
            // b e s mod", token 4 is taken as the substrate, which the replacement leaves out, and
            // the model is token 5.
            const juce::String model = t[t.size() == 5 ? 4 : 5];
            // No tolerance here, unlike the diode: any nonzero series resistance would put the
            // elements below on internal nodes that the deck cannot name.
            for (const char* r : { "rb", "rc", "re", "rbm" })
                if (modelParameter (lines, model, r) != 0.0)
                    return {};
            double gm = 0, gpi = 0, gmu = 0, go = 0, cpi = 0, cmu = 0;
            if (! ask (name, "gm", gm) || ! ask (name, "gpi", gpi) || ! ask (name, "gmu", gmu) || ! ask (name, "go", go)
                || ! ask (name, "cpi", cpi) || ! ask (name, "cmu", cmu))
                return {};
            // The current gm times v(b,e) flows from collector to emitter through the source. It
            // is written whatever its value, since nothing is divided by it, whereas the
            // conductances below need the test.
            out.add ("G" + name + "_gm " + c + " " + e + " " + b + " " + e + " " + number (gm));
            if (gpi > 0)
                out.add ("R" + name + "_pi " + b + " " + e + " " + number (1.0 / gpi));
            if (gmu > 0)
                out.add ("R" + name + "_mu " + b + " " + c + " " + number (1.0 / gmu));
            if (go > 0)
                out.add ("R" + name + "_o " + c + " " + e + " " + number (1.0 / go));
            if (cpi > 0)
                out.add ("C" + name + "_pi " + b + " " + e + " " + number (cpi));
            if (cmu > 0)
                out.add ("C" + name + "_mu " + b + " " + c + " " + number (cmu));
            replaced = true;
        }
        else if (letter == 'j' && t.size() >= 5)
        {
            const juce::String& name = t[0];
            const juce::String dr = t[1], g = t[2], so = t[3];
            for (const char* r : { "rd", "rs" })
                if (modelParameter (lines, t[4], r) != 0.0)
                    return {};
            double gm = 0, gds = 0, cgs = 0, cgd = 0;
            if (! ask (name, "gm", gm) || ! ask (name, "gds", gds) || ! ask (name, "cgs", cgs) || ! ask (name, "cgd", cgd))
                return {};
            // Same pattern as the bipolar transistor, with drain, source and gate. The gate
            // junctions contribute only their capacitances.
            out.add ("G" + name + "_gm " + dr + " " + so + " " + g + " " + so + " " + number (gm));
            if (gds > 0)
                out.add ("R" + name + "_ds " + dr + " " + so + " " + number (1.0 / gds));
            if (cgs > 0)
                out.add ("C" + name + "_gs " + g + " " + so + " " + number (cgs));
            if (cgd > 0)
                out.add ("C" + name + "_gd " + g + " " + dr + " " + number (cgd));
            replaced = true;
        }
        else
            out.add (line);
    }
    // Lines that merely begin with a device letter but have too few tokens are copied unchanged.
    // If nothing was replaced, the empty result says so instead of returning a plain copy.
    return replaced ? out : juce::StringArray();
}
} // namespace

const char* spicetransfers::entryName (int index)
{
    // The position in this table is the transfer index. Raising spiceNumTransfers without adding a
    // name would leave a null pointer in the last slot.
    static const char* const names[spiceNumTransfers] = { "InA_OutA", "InA_OutB", "InB_OutA", "InB_OutB", "OutA_OutC",
                                                          "InA_DcIn", "DcIn_DcOut", "OutB_OutD", "OutA_OutE", "OutB_OutE" };
    return index >= 0 && index < spiceNumTransfers ? names[index] : "";
}

bool spicetransfers::isComplete (int index) const
{
    // The test for an empty frequency list matters: without it, a transfer that was never run
    // would pass as complete with 0 values for 0 frequencies.
    return index >= 0 && index < spiceNumTransfers && ! frequencies.empty()
           && entries[index].values.size() == frequencies.size();
}

void spicetransfers::wantAll (bool wanted)
{
    for (auto& e : entries)
        e.wanted = wanted;
}

void spicepolezeros::wantAll (bool wanted)
{
    for (auto& e : entries)
        e.wanted = wanted;
}

namespace qv
{
std::recursive_mutex& spiceLock()
{
    // Recursive, so that a thread already holding the lock can call functions that take it again,
    // such as spiceLastFailureText.
    static std::recursive_mutex lock;
    return lock;
}

const std::pair<juce::String, double>* spiceFindValue (const spicevaluelist& list, const juce::String& name)
{
    for (const auto& v : list)
        if (v.first.equalsIgnoreCase (name))
            return &v;
    return nullptr;
}

juce::uint64 spiceDeckHash (const juce::StringArray& lines)
{
    // The separator is part of the hash, so moving a line break changes the hashed text. Letter
    // case, blanks and line order count as well.
    return (juce::uint64) lines.joinIntoString ("\n").hashCode64();
}

const char* spiceResultText (int code)
{
    switch (code)
    {
        case spiceOk: return "ok";
        case spiceErrorBadRequest: return "the request cannot be run";
        case spiceErrorLoad: return "the deck could not be loaded";
        case spiceErrorSingular: return "singular matrix";
        case spiceErrorNoConvergence: return "no convergence";
        case spiceErrorTimestep: return "timestep too small";
        case spiceErrorAnalysis: return "the analysis failed";
        case spiceErrorFatal: return "fatal simulator error";
        case spiceErrorUnavailable: return "the simulator is not available";
        case spiceErrorMissingNode: return "the deck lacks a node or source the analysis needs";
        default: return "unknown simulator error";
    }
}

juce::String spiceLastFailureText()
{
    if (spiceExecution() == spiceexecution::workers)
        return spiceWorkerFailureText();
    std::lock_guard<std::recursive_mutex> guard (spiceLock());
    // The text is copied into the result while the lock is still held, so a later run cannot
    // change what the caller reads.
    return juce::String (spicesession::instance().lastFailure());
}

spicesimulatorstate spiceSimulatorState()
{
    if (spiceExecution() == spiceexecution::workers)
        return spiceWorkerState();
    std::lock_guard<std::recursive_mutex> guard (spiceLock());
    return spicesession::instance().state();
}

bool spiceRestartSimulator()
{
    if (spiceExecution() == spiceexecution::workers)
        return spiceRestartWorkers();
    std::lock_guard<std::recursive_mutex> guard (spiceLock());
    auto& session = spicesession::instance();
    if (session.state() == spicesimulatorstate::notStarted)
        return session.start();
    return session.restart();
}

void spiceReleaseSimulator()
{
    if (spiceExecution() == spiceexecution::workers)
        spiceStopWorkers();
    // Unlike the neighbouring functions, this one does not return after the worker branch: the
    // in-process session is released in both modes.
    std::lock_guard<std::recursive_mutex> guard (spiceLock());
    spicesession::instance().release();
}

int spiceParallelRuns()
{
    // In-process runs take turns on spiceLock, so only one can proceed at a time.
    return spiceExecution() == spiceexecution::workers ? spiceWorkerPoolSize() : 1;
}

int spiceRestartCount()
{
    if (spiceExecution() == spiceexecution::workers)
        return spiceWorkerRestartCount();
    std::lock_guard<std::recursive_mutex> guard (spiceLock());
    return spicesession::instance().restarts();
}
} // namespace qv

void SpiceInitialise()
{
    if (qv::spiceExecution() == qv::spiceexecution::workers)
    {
        qv::spiceEnsureWorker();
        return;
    }
    std::lock_guard<std::recursive_mutex> guard (qv::spiceLock());
    // A failed start is not reported here. spiceRunInProcess calls start again and returns
    // spiceErrorUnavailable if that fails too.
    qv::spicesession::instance().start();
}

int SpiceRunNetlist (const juce::StringArray& lines,
                     const juce::String& startNode,
                     spicetransfers* transfers,
                     spicepolezeros* poleZeros,
                     spicedcsweep* dcSweep,
                     spiceoutputimpedance* outputImpedance,
                     spicevaluelist* values,
                     spiceallpass* allpass,
                     const spicenodealiases* aliases)
{
    // The record borrows the caller's deck and result structures without owning them, so they must
    // outlive the run.
    qv::spicerunargs args;
    args.lines = &lines;
    args.startNode = startNode;
    args.transfers = transfers;
    args.poleZeros = poleZeros;
    args.dcSweep = dcSweep;
    args.outputImpedance = outputImpedance;
    args.values = values;
    args.allpass = allpass;
    args.aliases = aliases;
    const int code = qv::spiceExecution() == qv::spiceexecution::workers ? qv::spiceRunInWorker (args)
                                                                          : qv::spiceRunInProcess (args);
    // Recording follows the run so that the result structures args points to are in their final
    // state. Failed runs are recorded as well.
    qv::spiceRecordRun (args, code);
    return code;
}

namespace qv
{
namespace
{
std::mutex recorderLock;
std::shared_ptr<spicerunrecorder> recorder;
// Lets a run without a recorder return without touching the mutex.
std::atomic<bool> recording { false };
} // namespace

void spiceSetRunRecorder (spicerunrecorder r)
{
    std::lock_guard<std::mutex> guard (recorderLock);
    // An empty r switches recording off. Each call makes a new shared object, so a run that has
    // already copied the old pointer finishes with the old recorder, possibly after this function
    // has returned.
    recorder = r ? std::make_shared<spicerunrecorder> (std::move (r)) : nullptr;
    recording.store (recorder != nullptr);
}

void spiceRecordRun (const spicerunargs& args, int code)
{
    if (! recording.load())
        return;
    // The pointer is copied under the lock but called outside it, so a slow recorder does not hold
    // up others and may itself call spiceSetRunRecorder. Runs in parallel can therefore enter the
    // recorder at the same time.
    std::shared_ptr<spicerunrecorder> r;
    {
        std::lock_guard<std::mutex> guard (recorderLock);
        r = recorder;
    }
    // The recorder may have been removed between the flag test and the copy.
    if (r == nullptr)
        return;
    spicerunanswer answer;
    answer.code = code;
    answer.failure = spiceLastFailureText().toStdString();
    (*r) (spiceEncodeRun (args, spiceworkerfault::none, 0), spiceEncodeAnswer (answer, args));
}

int spiceRunInProcess (const spicerunargs& args)
{
    std::lock_guard<std::recursive_mutex> guard (qv::spiceLock());
    auto& session = qv::spicesession::instance();
    // Cleared first, so that a failure text read after this run does not stem from an earlier one.
    session.clearFailure();
    if (args.lines == nullptr || args.lines->isEmpty())
        return spiceErrorBadRequest;
    // Called on each run, so a run does not depend on an earlier SpiceInitialise.
    if (! session.start())
        return spiceErrorUnavailable;

    spiceruncontext context;
    // Must precede the reading of the deck, which takes its options card from context.task.
    spiceSetTaskDefaults (context);
    context.simulator = &session;
    context.startNode = args.startNode;
    context.transfers = args.transfers;
    context.poleZeros = args.poleZeros;
    context.dcSweep = args.dcSweep;
    context.outputImpedance = args.outputImpedance;
    context.values = args.values;
    context.allpass = args.allpass;
    context.aliases = args.aliases;
    context.deck = spiceReadDeck (*args.lines, context.task.optionsCard());
    // The probe goes in before the shunts, so the search for DC paths sees its card too. It is
    // left out when transfers are wanted in the same run.
    if (args.outputImpedance != nullptr && args.transfers == nullptr)
        addOutputProbe (context.deck);
    addDcPathShunts (context.deck);

    // Checked before session.load, because the simulator cannot recover from such a name. Nothing
    // is loaded yet, so the guard is not needed on this return.
    if (! context.deck.undefinedParameter.empty())
    {
        session.noteLoadFailure (context.deck.undefinedParameter);
        return spiceErrorLoad;
    }

    int result = 0;
    {
        spicerunguard runGuard (session);
        result = session.load (context.deck.cards);
        // The outer loop sets the order: in a deck listing an operating point before an AC card,
        // AC (1) still runs before the operating point (3). Jobs of one type keep their deck
        // order. The first nonzero code ends both loops, and a failed load skips them altogether.
        for (int type = spiceAnalysisOptions; result == 0 && type <= spiceAnalysisPZ; ++type)
            for (const auto& job : context.deck.jobs)
                if (job.type == type && (result = runJob (context, type)) != 0)
                    break;
        // While the solved circuit is still loaded: the root searches of the
        // caller may need the deck in its linear form.
        if (result == 0 && args.poleZeros != nullptr && args.transfers != nullptr)
            args.poleZeros->linearisedDeck = linearisedDeck (session, *args.lines);
    }
    // The guard has already run here, so a message left by unloading after a successful run is
    // cleared too. After an error the text stays for spiceLastFailureText.
    if (result == 0)
        session.clearFailure();
    return result;
}
} // namespace qv

int SpiceRunTransfer (const juce::StringArray& lines, const juce::String& startNode,
                      spicetransfers* transfers, spicepolezeros* poleZeros, const spicenodealiases* aliases)
{
    // Only a run with both transfers and poleZeros gets the linearised deck from
    // spiceRunInProcess; with either one null it is not written.
    return SpiceRunNetlist (lines, startNode, transfers, poleZeros, nullptr, nullptr, nullptr, nullptr, aliases);
}

int SpiceRunAllpass (const juce::StringArray& lines, spiceallpass* allpass, const spicenodealiases* aliases)
{
    // The start node is fixed to "InA" here, while SpiceRunTransfer leaves it to the caller.
    return SpiceRunNetlist (lines, "InA", nullptr, nullptr, nullptr, nullptr, nullptr, allpass, aliases);
}

int SpiceRunDcTransfer (const juce::StringArray& lines, spicedcsweep* dcSweep, const spicenodealiases* aliases)
{
    // With no value list, operating point jobs in the deck are skipped in this run.
    return SpiceRunNetlist (lines, "", nullptr, nullptr, dcSweep, nullptr, nullptr, nullptr, aliases);
}

int SpiceRunOperatingPoint (const juce::StringArray& lines, spicevaluelist* values, const spicenodealiases* aliases)
{
    // A null values pointer would make runJob skip the operating point and still return 0.
    return SpiceRunNetlist (lines, "", nullptr, nullptr, nullptr, nullptr, values, nullptr, aliases);
}

int SpiceRunOutputImpedance (const juce::StringArray& lines, spiceoutputimpedance* outputImpedance,
                             const spicenodealiases* aliases)
{
    // Transfers stays null, which is the condition for adding the probe source.
    return SpiceRunNetlist (lines, "", nullptr, nullptr, nullptr, outputImpedance, nullptr, nullptr, aliases);
}
