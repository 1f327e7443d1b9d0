/*
 * Checks registered tube stages for plausibility and, in its later tests, the netlist engine on
 * small circuits defined in place. sweepTypes selects registry entries, runs the static checks
 * once per type, then lets worker threads analyse each type in float and double. Those analyses
 * copy their results into stagerun records, and judge reads the records only after the threads
 * have finished and queued alerts have been delivered. Threads share the registry, the single
 * simulator session behind its lock and the list of unattributed alerts. Circuits must be
 * destroyed before the modules they were created with.
 */
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/deckbuilder.h"
#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/netlist/stockmodels.h"
#include "circuits/tubes/tuberegistration.h"
#include "tests/circuits/tubes/tubestageroles.h"
#include "tests/support/expressionsymbols.h"
#include "tests/circuits/tubes/tubetestsupport.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace tubestagevalidation_tests
{
namespace
{

// The validation sweep over every tube-stage type the registry holds: the
// static shape of each definition against its texts, then every type
// prepared through the engine's own analyses in both precisions, its
// operating point, gains, pots and switches judged against the role
// tubestageroles.h gives it. Each type is analysed once per configuration
// and every check reads that one result.
//
// For looking at a stage: QV_TUBE_SHOW=1 prints each type's operating point
// and gains, QV_TUBE_TIMES=1 its analysis time, QV_TUBE_TRACE=1 every
// configuration it was analysed in, and QV_TUBE_FAILURES=<file> appends the
// failures to a file.
namespace
{
using qvtest::symbolsOf;
using cd = std::complex<double>;
using namespace qvtest::tuberoles;
constexpr double kPi = 3.141592653589793;
constexpr double kRate = 48000.0;
constexpr double kProbeHz = 1000.0;

// The floor turns a magnitude of 0 into -600 dB rather than minus infinity. A NaN passes through
// std::max unchanged in this argument order, so callers can still recognise a missing value in the
// result.
double dB(double magnitude)
{
    return 20.0 * std::log10(std::max(magnitude, 1e-30));
}

// Text helpers ---------------------------------------------------------------

juce::StringArray tokensOf(const juce::String& line)
{
    juce::StringArray t;
    t.addTokens(line, " \t", "");
    // Runs of blanks produce empty tokens. Without this the field numbers used below, such as
    // token 3 for an element's value, would shift with the spacing.
    t.removeEmptyStrings();
    return t;
}

// Counts dot cards and empty lines as comments as well, so a false answer means an element line
// with at least one character.
bool isComment(const juce::String& line)
{
    return line.startsWithChar('*') || line.startsWithChar(';') || line.startsWithChar('.') || line.isEmpty();
}

// The first letter of a spice line gives the element type. Lower case lets the callers' switches
// match either spelling; an empty line gives the null character, which matches no case.
juce::juce_wchar letterOf(const juce::String& line)
{
    return juce::CharacterFunctions::toLowerCase(line[0]);
}

// The node tokens of an element line, in the element's order.
juce::StringArray nodesOf(const juce::String& line)
{
    juce::StringArray nodes;
    if (isComment(line))
        return nodes;
    const auto t = tokensOf(line);
    // Index of the last node token, token 0 being the name. Two nodes is the default, g and e add
    // a controlling pair, q and j have three. An x line ends with its model name: XU1 OutA dcinput
    // cathode 12AX7A_KR has five tokens, so its nodes are tokens 1 to 3.
    int last = 2;
    switch (letterOf(line))
    {
        case 'g':
        case 'e': last = 4; break;
        case 'q':
        case 'j': last = 3; break;
        case 'x': last = t.size() - 2; break;
        default: break;
    }
    // The second bound covers a line with fewer tokens than its element type calls for.
    for (int i = 1; i <= last && i < t.size(); ++i)
        nodes.add(t[i]);
    return nodes;
}

// The element a line belongs to: potentiometer halves R1.XU3 and R2.XU3
// are the one element XU3.
juce::String elementOf(const juce::String& line)
{
    const juce::String name = qv::elementNameOf(line);
    // Only what follows the first dot names the element; a name without a dot is kept whole.
    const int dot = name.indexOfChar('.');
    return (dot >= 0 ? name.substring(dot + 1) : name).toUpperCase();
}

// The expression of the first braced group of a line, "" when none.
juce::String braceOf(const juce::String& line)
{
    // Returns the text without its braces, so "R3 cathode 0 {R3}" gives R3. A line with a single
    // brace, or with the closing one first, gives an empty string.
    const int open = line.indexOfChar('{');
    const int close = line.indexOfChar('}');
    return open >= 0 && close > open ? line.substring(open + 1, close) : juce::String();
}


// Whether a switch entry removes a line, by the deck builder's rule.
bool entryRemoves(const juce::String& entry, const juce::String& element)
{
    // An X entry stands for a part that the deck text has expanded into several lines, each
    // carrying it after a dot. XU3 therefore removes both R1.XU3 and R2.XU3.
    if (entry.startsWithIgnoreCase("X"))
        return element.endsWithIgnoreCase("." + entry);
    // A tube is listed by its row name, while its expanded lines end in the X name: U1 removes
    // elements ending in .XU1.
    if (entry.startsWithIgnoreCase("U"))
        return element.endsWithIgnoreCase(".X" + entry);
    // Other entries must equal the whole name, so R1 removes neither R11 nor the pot half R1.XU3.
    return element.equalsIgnoreCase(entry);
}

// Keeps the remaining lines in order. Callers compare the size of the result with the input to
// learn whether an entry removed anything.
juce::StringArray withoutEntries(const juce::StringArray& lines, const juce::StringArray& entries)
{
    juce::StringArray kept;
    for (const auto& line : lines)
    {
        bool removed = false;
        for (const auto& e : entries)
            removed = removed || (e.isNotEmpty() && entryRemoves(e, qv::elementNameOf(line)));
        if (!removed)
            kept.add(line);
    }
    return kept;
}

// Nodes without a DC path to ground once capacitors are open (the
// simulator refuses such a deck). Triode and op-amp models conduct only
// through their own resistive or voltage-source lines.
juce::StringArray floatingNodes(const juce::StringArray& lines)
{
    // A union-find over node names: nodes joined by something that conducts DC end up under one
    // root. A node whose root is not that of node 0 has no path to ground.
    std::map<juce::String, juce::String> parent;
    std::function<juce::String(const juce::String&)> root = [&](const juce::String& raw) {
        juce::String n = raw.toLowerCase();
        // Spice treats gnd and 0 as the same node, so both spellings must land on one root.
        if (n == "gnd")
            n = "0";
        // A node met for the first time starts as its own root, so callers need not introduce
        // nodes beforehand.
        if (!parent.count(n))
            parent[n] = n;
        // Climbs to the root and shortens the path on the way, pointing each visited node at its
        // grandparent.
        while (parent[n] != n)
            n = parent[n] = parent[parent[n]];
        return n;
    };
    auto join = [&](const juce::String& a, const juce::String& b) { parent[root(a)] = root(b); };

    std::set<juce::String> nodes;
    for (const auto& line : lines)
    {
        const auto n = nodesOf(line);
        // Nodes are noted before looking at the element type, so one that hangs on capacitors
        // alone is still listed and can be reported as floating.
        for (const auto& node : n)
            nodes.insert(node.toLowerCase() == "gnd" ? juce::String("0") : node.toLowerCase());
        if (n.size() < 2)
            continue;
        // Capacitors, current sources and other letters without a case join nothing, which is how
        // the capacitors count as open.
        switch (letterOf(line))
        {
            case 'r':
            case 'l':
            case 'v':
            case 'd':
            case 'e':
            case 'h': join(n[0], n[1]); break;
            case 'g':
                // A transconductance ties its output to the voltage it
                // follows (an op-amp's output to its inputs).
                for (int k = 1; k < n.size(); ++k)
                    join(n[0], n[k]);
                break;
            // A b element in its voltage form ties its two nodes together; in its current form it
            // gives no path.
            case 'b':
                if (line.containsIgnoreCase("v="))
                    join(n[0], n[1]);
                break;
            // The three pins are chained, first to second and second to third, so a path at one of
            // them serves the others.
            case 'q':
            case 'j':
                join(n[0], n[1]);
                if (n.size() > 2)
                    join(n[1], n[2]);
                break;
            case 'x':
            {
                const auto t = tokensOf(line);
                // The model name is the last token of the line, and the DC variant of the model is
                // the one whose body is examined.
                const stockmodel* m = qv::findStockModel(t[t.size() - 1], "dc");
                // A model that is not found joins nothing, so the nodes on that line need their
                // path from other elements.
                if (m == nullptr)
                    break;
                // Pins the model body joins among themselves or to ground.
                auto pinNode = [&](const juce::String& body) -> juce::String {
                    // Node 0 inside a model body is the circuit's own ground, not an internal node
                    // of the device.
                    if (body == "0")
                        return "0";
                    const int k = m->pins.indexOf(body, true);
                    // A pin of the model maps to the node in the same place on the line. Any other
                    // body node is internal and gets the line's text as a prefix, so two devices
                    // of one model do not share internal nodes and appear connected.
                    return k >= 0 && k < n.size() ? n[k] : line + "#" + body;
                };
                for (const auto& body : m->lines)
                {
                    const auto bt = tokensOf(body);
                    // A body line needs a name and two nodes before it can join anything.
                    if (bt.size() < 3)
                        continue;
                    const auto l = juce::CharacterFunctions::toLowerCase(bt[0][0]);
                    if (l == 'r' || l == 'l' || l == 'v' || l == 'e' || (l == 'b' && body.containsIgnoreCase("v=")))
                        join(pinNode(bt[1]), pinNode(bt[2]));
                    // Joins the output to the other output node and to both controlling nodes, the
                    // same rule as for a g line outside a model.
                    if (l == 'g' && bt.size() >= 5)
                        for (int k = 2; k <= 4; ++k)
                            join(pinNode(bt[1]), pinNode(bt[k]));
                }
                break;
            }
            default: break;
        }
    }
    // Names come out of an ordered set, so a failure message lists them in the same order on each
    // run.
    juce::StringArray floating;
    for (const auto& n : nodes)
        if (n != "0" && root(n) != root("0"))
            floating.add(n);
    return floating;
}

// Options of a role entry -----------------------------------------------------

juce::String optionValue(const stageexpectation* e, const juce::String& key)
{
    // A type without a role behaves like one whose options are all unset, which lets the static
    // checks run before a role is written.
    if (e == nullptr)
        return {};
    // Options are blank-separated key=value items, such as "cathode=0.5..3 unused=R9,C3". The
    // first item with the key wins, and case matters.
    for (const auto& item : tokensOf(e->options))
        if (item.upToFirstOccurrenceOf("=", false, false) == key)
            return item.fromFirstOccurrenceOf("=", false, false);
    return {};
}

juce::StringArray optionList(const stageexpectation* e, const juce::String& key)
{
    // Splits at commas: unused=R9,C3 gives two names, and an option that is absent gives an empty
    // list.
    juce::StringArray list;
    list.addTokens(optionValue(e, key), ",", "");
    list.removeEmptyStrings();
    return list;
}

// Reads a range written low..high, so 0.5..3 becomes a window from 0.5 to 3. The fallback applies
// only when the option is absent, which lets a role entry override the limits of its role.
window optionWindow(const stageexpectation* e, const juce::String& key, window fallback)
{
    const juce::String v = optionValue(e, key);
    if (v.isEmpty())
        return fallback;
    return { v.upToFirstOccurrenceOf("..", false, false).getDoubleValue(),
             v.fromFirstOccurrenceOf("..", false, false).getDoubleValue() };
}

// Static checks ----------------------------------------------------------------

bool nodeIn(const juce::StringArray& lines, const juce::String& node)
{
    // Node names are compared without regard to case, as spice does.
    for (const auto& line : lines)
        if (nodesOf(line).contains(node, true))
            return true;
    return false;
}

bool elementIn(const juce::StringArray& lines, const juce::String& name)
{
    for (const auto& line : lines)
        if (!isComment(line) && qv::elementNameOf(line).equalsIgnoreCase(name))
            return true;
    return false;
}

const spicecomponent* rowNamed(const spicedefinition& d, const juce::String& name)
{
    return d.findComponent(name);
}

// Everything about a definition that needs no simulator.
juce::StringArray staticFailures(const juce::String& type, const spicedefinition& d,
                                 const std::function<bool(const juce::String&)>& isParameter,
                                 const stageexpectation* role)
{
    juce::StringArray failures;
    // Three views of one circuit: element values, row users and switch entries are checked in the
    // full text, sweep results in the DC text, and operating-point results in the capacitor-free
    // one.
    const auto& full = d.netlistLines[spicedefinition::acNetlist];
    const auto& dc = d.netlistLines[spicedefinition::dcNetlist];
    const auto& free = d.netlistLines[spicedefinition::opNetlist];

    // The definition carries the library's three texts.
    if (const auto* texts = qv::netlistlibrary::get().find(type))
    {
        if (d.netlistText[0] != texts->full || d.netlistText[1] != texts->dc || d.netlistText[2] != texts->capacitorFree)
            failures.add("the definition's texts differ from the library's");
    }
    else
        failures.add("the netlist library has no texts of this type");

    // Element values take their own names' variables.
    for (const auto& line : full)
    {
        if (isComment(line))
            continue;
        const auto l = letterOf(line);
        const juce::String name = qv::elementNameOf(line);
        // Leaves out names with a dot, such as the pot halves R1.XU3, whose values are expressions
        // of pot and position and not a single row.
        if ((l != 'r' && l != 'c' && l != 'l') || name.containsChar('.'))
            continue;
        // Name and two nodes come first, so token 3 is the value: {R3} in "R3 cathode 0 {R3}".
        const juce::String value = tokensOf(line)[3];
        const juce::String e = braceOf(line);
        // Besides its own name an element may take the source resistance META_OUTZ_R..., or, for a
        // capacitor, its own value times an exponential of a CPOT_ name. Anything else usually
        // means a value copied from another line.
        const bool own = value.equalsIgnoreCase("{" + name + "}");
        const bool source = e.startsWithIgnoreCase("META_OUTZ_R");
        const bool variableCap = l == 'c' && e.startsWithIgnoreCase(name + "*exp(-CPOT_");
        if (!(own || source || variableCap))
            failures.add("element " + name + " takes \"" + value + "\" rather than {" + name + "}");
    }

    // Every row is used by exactly one element (or a derived row reads it).
    const juce::StringArray unused = optionList(role, "unused");
    for (const auto& row : d.components)
    {
        // Derived rows and switch rows set no element's value, so having no user is normal for
        // them.
        if (row.name.startsWith("<") || row.name.startsWithIgnoreCase("SWITCH_"))
            continue;
        juce::StringArray users;
        const bool device = row.text.isNotEmpty();
        for (const auto& line : full)
        {
            if (isComment(line))
                continue;
            const juce::String name = qv::elementNameOf(line);
            bool uses = false;
            // Device rows are found by element name, since the text holds no braces for them: row
            // U1 belongs to XU1, row D1 to the diode D1. Value rows are found by their symbol
            // inside braces, with e lines left out.
            if (device)
                uses = name.equalsIgnoreCase("X" + row.name) || (letterOf(line) == 'd' && name.equalsIgnoreCase(row.name));
            else if (!line.startsWithIgnoreCase("e"))
                uses = symbolsOf(braceOf(line)).contains(row.name, true);
            // Users are collected per element, not per line. The two halves of a pot both read its
            // row but count as one user, so a pot is not reported as shared.
            if (uses)
                users.addIfNotAlreadyThere(elementOf(line));
        }
        // A row that only a derived expression reads is not reported as unused.
        bool derivedReads = false;
        for (const auto& derived : d.components)
            if (derived.name.startsWith("<"))
                derivedReads = derivedReads || symbolsOf(braceOf(derived.text)).contains(row.name, true);
        // The unused option turns the check around: a row listed there must have no user, so an
        // entry that is no longer true shows up as a failure.
        if (unused.contains(row.name, true))
        {
            if (!users.isEmpty())
                failures.add("row " + row.name + " is listed as unused but " + users.joinIntoString(", ") + " uses it");
            continue;
        }
        if (users.isEmpty() && !derivedReads)
            failures.add("row " + row.name + " is used by no element of the texts");
        else if (users.size() > 1)
            failures.add("row " + row.name + " is used by " + juce::String(users.size()) + " elements ("
                         + users.joinIntoString(", ") + ")");
    }

    // Every braced name resolves: rows, node values, derived names, parameters.
    auto resolves = [&](const juce::String& s, bool withResults) -> bool {
        if (s.equalsIgnoreCase("PI") || s.equalsIgnoreCase("TWOPI") || s.equalsIgnoreCase("TWO_PI")
            || s.startsWithIgnoreCase("META_OUTZ_R"))
            return true;
        // A position needs its pot as well. For POSITION_RPOT_LEAD the nine characters of the
        // prefix are cut and a row RPOT_LEAD must exist.
        if (s.startsWithIgnoreCase("POSITION_"))
            return (rowNamed(d, s) != nullptr || isParameter(s)) && rowNamed(d, s.substring(9)) != nullptr;
        if (rowNamed(d, s) != nullptr)
            return true;
        if (withResults)
        {
            if (s.startsWithIgnoreCase("dV"))
                return nodeIn(dc, s.substring(2));
            if (s.startsWithIgnoreCase("dI"))
                return elementIn(dc, s.substring(2));
            if (s.startsWithIgnoreCase("V") && nodeIn(free, s.substring(1)))
                return true;
            if (s.startsWithIgnoreCase("I") && elementIn(free, s.substring(1)))
                return true;
        }
        return isParameter(s);
    };
    for (int slot = 0; slot < 3; ++slot)
        for (const auto& line : d.netlistLines[slot])
        {
            // isComment is not used here on purpose of coverage: dot cards other than .func may
            // hold braced names as well, and those must resolve too.
            if (line.startsWithChar(';') || line.startsWithIgnoreCase("e") || line.startsWithIgnoreCase(".func"))
                continue;
            for (const auto& s : symbolsOf(braceOf(line)))
                if (!resolves(s, false))
                    failures.addIfNotAlreadyThere("the name " + s + " of \"" + line + "\" resolves to nothing");
        }
    // The same test for the derived rows, this time with analysis results allowed as names.
    for (const auto& row : d.components)
        if (row.name.startsWith("<"))
            for (const auto& s : symbolsOf(braceOf(row.text)))
                if (!resolves(s, true))
                    failures.add("derived row " + row.name + " reads " + s + ", which the texts do not hold");

    // Every switch entry removes a line, and its parameter exists.
    for (const auto& sw : d.switches)
    {
        if (!isParameter(sw.name))
            failures.add("switch " + sw.name + " declares no parameter");
        for (int p = 0; p < 4; ++p)
            for (const auto& entry : sw.positions[p])
                if (entry.isNotEmpty() && withoutEntries(full, { entry }).size() == full.size())
                    failures.add("switch " + sw.name + " position " + juce::String(p) + " names " + entry
                                 + ", which no line of the full text is");
    }

    // DC paths to ground with capacitors open, in every switch position.
    auto checkFloating = [&](const juce::StringArray& lines, const juce::String& what) {
        // The same node often floats in several texts or positions; identical messages are entered
        // once, distinct places separately.
        const auto floating = floatingNodes(lines);
        if (!floating.isEmpty())
            failures.addIfNotAlreadyThere(what + ": node(s) " + floating.joinIntoString(" ")
                                          + " have no DC path to ground");
    };
    // The decks measured from A ground InB, those from B ground InA; the
    // DC sweep runs only for the kinds that have one.
    auto grounded = [](const juce::StringArray& lines, const char* input) {
        juce::StringArray out;
        // A blank is added at the end so that a node standing last on the line is matched too,
        // then trimmed again. Searching with a blank on either side keeps longer names that merely
        // contain the input's name untouched.
        for (const auto& l : lines)
            out.add((l + " ").replace(juce::String(" ") + input + " ", " 0 ", true).trimEnd());
        return out;
    };
    const bool sweeps = d.kind == 2 || d.kind == 4 || d.kind == 7;
    auto checkText = [&](const juce::StringArray& lines, bool isDc, const juce::String& what) {
        checkFloating(grounded(lines, "InB"), what);
        // The measurement from input B exists only for stages that have one, and it is applied to
        // the signal and operating-point texts, not to the DC text.
        if (!isDc && d.bInputB != 0)
            checkFloating(grounded(lines, "InA"), what + " (measured from InB)");
    };
    checkText(free, false, "operating-point text");
    if (sweeps)
        checkText(dc, true, "DC text");
    // Each position is tried by itself with nothing else removed. A position with an empty list
    // equals the text as it stands and is passed over.
    for (const auto& sw : d.switches)
        for (int p = 0; p < 4; ++p)
            if (!sw.positions[p].isEmpty())
            {
                const juce::String what = sw.name + "=" + juce::String(p);
                checkText(withoutEntries(full, sw.positions[p]), false, "full text at " + what);
                if (sweeps)
                    checkText(withoutEntries(dc, sw.positions[p]), true, "DC text at " + what);
            }
    return failures;
}

// The simulator's own AC solution of a deck ------------------------------------

// Node voltages of an analysed deck at one frequency, by lower-case node name.
std::map<std::string, cd> simulatorAc(const juce::StringArray& deckLines, double hz)
{
    std::map<std::string, cd> result;
    // There is one simulator session for the process, so the lock is held from start to unload;
    // another thread's deck must not be loaded in between.
    const std::lock_guard<std::recursive_mutex> guard(qv::spiceLock());
    qv::spicelibraryscope scope;
    auto& session = qv::spicesession::instance();
    // A session that does not start gives an empty map, which nodeValue turns into NaN and the
    // comparison then passes over.
    if (!session.start())
        return result;
    std::vector<std::string> cards;
    for (const auto& l : deckLines)
    {
        // Takes out the deck's own analysis cards, because the single ac command below is the only
        // analysis wanted.
        const juce::String card = l.upToFirstOccurrenceOf(" ", false, false).toLowerCase();
        if (card == ".ac" || card == ".pz" || card == ".op" || card == ".dc")
            continue;
        cards.push_back(l.toStdString());
    }
    // The engine's decks end without this card, and the simulator needs it to close the circuit.
    cards.push_back(".end");
    if (session.load(cards) == 0)
    {
        // Start and stop are the same frequency, so each vector holds one point and values[0] is
        // the answer.
        const std::string command = "ac lin 1 " + std::to_string(hz) + " " + std::to_string(hz);
        if (session.analyse(command) == 0)
        {
            qv::spiceplot plot;
            session.readPlot(plot);
            for (const auto& v : plot.vectors)
                if (!v.values.empty())
                {
                    std::string name = v.name;
                    // A vector may be named after its node or wrapped as a voltage: v(outa) loses
                    // two characters in front and one behind and becomes outa.
                    if (name.rfind("v(", 0) == 0 && name.back() == ')')
                        name = name.substr(2, name.size() - 3);
                    result[name] = v.values[0];
                }
        }
    }
    // Runs after a failed load or analysis as well, so the next user of the session does not meet
    // this deck.
    session.unload();
    return result;
}

// A node that is not there gives NaN instead of zero, so a missing node cannot be taken for a
// silent one.
cd nodeValue(const std::map<std::string, cd>& values, const juce::String& node)
{
    const auto it = values.find(node.toLowerCase().toStdString());
    return it == values.end() ? cd(std::nan(""), 0.0) : it->second;
}

using qvtest::filterResponse;

// One analysed configuration of a stage -----------------------------------------

const char* const kOutputNames[] = { "OutA", "OutB", "OutC", "OutD", "OutE" };
// The frequencies responses are compared at; gains are judged at 1 kHz.
const double kCompareHz[] = { 100.0, kProbeHz, 5000.0 };
// Index of kProbeHz in kCompareHz. A frequency inserted before it has to move this index too, or
// gains would be judged at the wrong point.
constexpr int kProbe = 1;

// A snapshot copied out of the circuit, so the circuit can go on to the next setting while earlier
// results stay comparable.
struct analysed
{
    // The settings in words, or "default"; it starts the failure messages of the simulator
    // comparison.
    juce::String label;
    juce::String acDeck[2], opDeck;
    // Index 0 is measured from InA, index 1 from InB. The second stays false for a stage without
    // an input B, which keeps that side out of the comparison.
    bool acValid[2] = { false, false };
    spicenamedvalues op;
    spicenamedvalues derived;
    // Engine gains from input A and B to each output node OutA..OutE at the
    // compare frequencies (NaN where the stage lacks the path), and the
    // simulator's at 1 kHz.
    cd engine[3][2][5];
    // Filled with NaN before the simulator is asked, so an entry nobody measured does not look
    // like silence.
    cd simulated[2][5];
    // The simulator's AC node voltages of the side A deck at 1 kHz.
    std::map<std::string, cd> nodesA;
    std::vector<double> tableY; // DC transfer table A

    cd gain(int side, int pin) const { return engine[kProbe][side][pin]; }
};

// Answers NaN for a name the operating point lacks. Since any comparison with NaN is false, tests
// that must fail then are written as !(x > limit).
double opValue(const analysed& a, const juce::String& name)
{
    const auto* v = qv::spiceFindValue(a.op, name);
    return v != nullptr ? v->second : std::nan("");
}

// The flags are listed in the order of kOutputNames, so pin 0 is OutA and pin 4 is OutE.
bool outputPresent(const spicedefinition& d, int pin)
{
    const std::uint8_t flags[] = { d.bOutputA, d.bOutputB, d.bOutputC, d.bOutputD, d.bOutputE };
    return flags[pin] != 0;
}

bool isNaN(cd v)
{
    return std::isnan(v.real()) || std::isnan(v.imag());
}

// The kernel structure of spicemodel: path A = P0 a + P1 b, path B = P2 a
// + P3 b, OutC = P4 A, OutD = P5 B, OutE = P6 A + P7 B.
template <typename T>
void engineGains(spicecircuit<T>& c, analysed& a)
{
    const auto& d = c.modelA.definition;
    for (int k = 0; k < 8; ++k)
    {
        auto& f = c.modelA.poleFilter[k];
        // Feeds silence until the filter has finished changing over, so that the response is taken
        // from settled coefficients and not from the middle of a transition.
        while (f.transitionRemaining != 0)
            f.processSample(0.0, 0);
        if (!f.designValid && std::getenv("QV_TUBE_TRACE") != nullptr)
        {
            juce::String roots;
            for (const auto& p : f.analysisRoots.poles)
                roots << "p(" << p.real() << "," << p.imag() << ") ";
            for (const auto& z : f.analysisRoots.zeros)
                roots << "z(" << z.real() << "," << z.imag() << ") ";
            std::fprintf(stderr, "  %s filter %d: no design (%s), deviation %g, %d measured; %s\n",
                         c.getName().toRawUTF8(), k, f.designMessage.c_str(), f.maxDeviation,
                         (int) f.measuredMagnitudes.size(), roots.toRawUTF8());
            // Filters 1, 3 and 7 belong to the deck measured from input B, the others to the one
            // from input A, so the deck printed is the one the failed design came from.
            if (std::getenv("QV_TUBE_TRACE_DECKS") != nullptr)
                std::fprintf(stderr, "%s\n", c.modelA.acDeck[k == 1 || k == 3 || k == 7 ? 1 : 0].text.toRawUTF8());
        }
    }
    for (int at = 0; at < 3; ++at)
    {
        cd p[8];
        for (int k = 0; k < 8; ++k)
        {
            const auto& f = c.modelA.poleFilter[k];
            // A filter without a design gives NaN, which spreads through the products below and
            // marks the gains that depend on it as unknown.
            p[k] = f.designValid ? filterResponse(f, kCompareHz[at]) : cd(std::nan(""), 0.0);
        }
        for (int side = 0; side < 2; ++side)
        {
            // For a stage without input B the gains from that side start from zero and do not
            // touch filters 1 and 3, which may have no design.
            const bool hasB = d.bInputB != 0;
            const cd zero(0.0, 0.0);
            const cd pathA = side == 0 ? p[0] : (hasB ? p[1] : zero);
            const cd pathB = side == 0 ? p[2] : (hasB ? p[3] : zero);
            auto& g = a.engine[at][side];
            g[0] = pathA;
            g[1] = pathB;
            // OutC to OutE are fed from the two paths, so their gains are products: a path A at 10
            // dB followed by a filter at -3 dB gives 7 dB from the input to OutC.
            g[2] = p[4] * pathA;
            g[3] = p[5] * pathB;
            // The share of path B is added only when OutB exists; otherwise the NaN of an
            // undesigned filter 7 would spoil the whole sum.
            g[4] = p[6] * pathA + (d.bOutputB != 0 ? p[7] * pathB : zero);
        }
    }
}

// The operating point, DC table, decks and gains of the circuit as its
// last prepare left it; with the simulator's AC solution of its decks.
template <typename T>
void collect(spicecircuit<T>& c, analysed& a, bool withSimulator)
{
    auto& m = c.modelA;
    const auto& d = m.definition;
    a.op = m.opValues;
    a.derived = d.derivedValues;
    a.opDeck = m.opDeck.text;
    for (int side = 0; side < 2; ++side)
    {
        if (side == 1 && d.bInputB == 0)
            continue;
        // Builds the signal deck only where prepare left none, so an existing one is kept exactly
        // as the filters were designed from it.
        if (m.acDeck[side].lines.isEmpty())
            c.simulate(m, qv::deckAC | qv::deckPoleZero | (side == 1 ? qv::deckSideB : 0), 0, T(1));
        a.acDeck[side] = m.acDeck[side].text;
        a.acValid[side] = m.acDeck[side].valid;
    }
    // Stays empty for a stage without a DC table, which responseChange and the clipper check both
    // take into account.
    const auto& table = m.flatFilter.table;
    for (int i = 0; i < table.pointCount; ++i)
        a.tableY.push_back(table.pointY[i]);
    engineGains(c, a);
    for (int side = 0; side < 2; ++side)
        for (auto& g : a.simulated[side])
            g = cd(std::nan(""), 0.0);
    // The searches through other switch settings stop here. They need only the engine's responses,
    // and the extra simulator runs would add to each of their many analyses.
    if (!withSimulator)
        return;
    for (int side = 0; side < 2; ++side)
    {
        if (!a.acValid[side])
            continue;
        const auto nodes = simulatorAc(m.acDeck[side].lines, kProbeHz);
        // Outputs are divided by the voltage at the input node itself, so neither the source level
        // nor a drop ahead of that node enters the gain.
        const cd in = nodeValue(nodes, side == 0 ? "InA" : "InB");
        for (int pin = 0; pin < 5; ++pin)
        {
            // An output the texts carry under another name (a follower's
            // cathode) is found through the node pairs.
            cd out = nodeValue(nodes, kOutputNames[pin]);
            // Looks at the aliases only while the output is still unknown. With a pair OutA and
            // cathode, a deck that has no OutA is read at cathode, whichever way round the pair is
            // written.
            for (const auto& [x, y] : d.nodeAliases)
                if (isNaN(out) && (x.equalsIgnoreCase(kOutputNames[pin]) || y.equalsIgnoreCase(kOutputNames[pin])))
                    out = nodeValue(nodes, x.equalsIgnoreCase(kOutputNames[pin]) ? y : x);
            a.simulated[side][pin] = out / in;
        }
        // Kept for judgeGains, which needs the grid, plate and cathode voltages and not only the
        // outputs.
        if (side == 0)
            a.nodesA = nodes;
    }
}

// What the module's prepare does: supply, loads, DC, then the model at the
// module's rate.
template <typename T>
void prepare(spicecircuit<T>& c)
{
    c.preparePhase = 1;
    c.analyseSupply();
    c.preparePhase = 2;
    c.analyseLoads();
    c.preparePhase = 3;
    const auto t0 = std::chrono::steady_clock::now();
    c.analyseDc();
    const auto t1 = std::chrono::steady_clock::now();
    c.preparePhase = 4;
    c.sampleRate = kRate;
    // The rate is set and announced before updateModel, since the filters are designed for it and
    // the responses are later evaluated at it.
    c.sampleRateChanged();
    c.updateModel();
    if (std::getenv("QV_TUBE_TRACE") != nullptr)
        std::fprintf(stderr, "  %s: dc %.3f s, model %.3f s\n", c.getName().toRawUTF8(),
                     std::chrono::duration<double>(t1 - t0).count(),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count());
}

using settinglist = std::vector<std::pair<juce::String, juce::var>>;

// Gives "SWITCH_CHANNEL=0, POSITION_RPOT_LEAD=0.25" for two settings and "default" for an empty
// list.
juce::String labelOf(const settinglist& settings)
{
    juce::StringArray parts;
    for (const auto& [name, value] : settings)
        parts.add(name + "=" + value.toString());
    return parts.isEmpty() ? juce::String("default") : parts.joinIntoString(", ");
}

// Everything measured of one type in one precision.
struct stagerun
{
    juce::String type;
    bool isDouble = false;
    // Declared before circuit so that it is destroyed after it: members go in reverse order, and
    // the circuit holds a pointer to this module.
    std::unique_ptr<qv::NetrunModule> module;
    std::unique_ptr<II_circuit> circuit; // kept alive until queued reports have arrived
    // Collected on the worker thread by analyseType and later on the main thread by judge; the two
    // phases do not overlap.
    juce::StringArray failures;
    juce::StringArray reports;           // notices and alerts while it was analysed
    // The type at its declared settings. Operating point and gains are judged on this one;
    // settings and pots are used for the comparison with the simulator.
    analysed base;
    std::vector<analysed> settings;      // each switch position, the others at their defaults
    std::vector<analysed> pots;          // each pot position, the rest at their defaults
    // Wall time of the whole analysis; it stays 0 for runs that return early.
    double seconds = 0.0;
};

// Alerts shown while a type is analysed on this thread, and those queued to
// the message thread (attributed by the circuit name they carry).
thread_local stagerun* currentRun = nullptr;
// Alerts can come from several threads at once, so both lists that onAlert writes to are guarded
// by this one lock.
std::mutex alertLock;
// Lasts across sweeps, which is why sweepTypes empties it at the end; otherwise one group's alerts
// would be reported in the next.
juce::StringArray strayAlerts;

// currentRun is thread-local, so an alert raised during an analysis goes to the run of that very
// thread. On a thread that is analysing nothing it is null, and the text is kept for attribution
// by name.
void onAlert(const juce::String& text)
{
    const std::lock_guard<std::mutex> guard(alertLock);
    if (currentRun != nullptr)
        currentRun->reports.add("alert: " + text);
    else
        strayAlerts.add(text);
}

// Null for a circuit that is not a netlist circuit of this sample type; callers rely on that to
// report it.
template <typename T>
spicecircuit<T>* asSpice(II_circuit* c)
{
    return dynamic_cast<spicecircuit<T>*>(c);
}

// The largest relative change between two analyses' responses, over every
// path and compare frequency.
double responseChange(const spicedefinition& d, const analysed& x, const analysed& y)
{
    double most = 0.0;
    for (int at = 0; at < 3; ++at)
        for (int side = 0; side < 2; ++side)
            for (int pin = 0; pin < 5; ++pin)
            {
                const cd u = x.engine[at][side][pin], v = y.engine[at][side][pin];
                // The change is taken relative to the larger of the two gains: 2.0 against 1.9
                // gives 0.05. The floor of 1e-9 avoids a division by zero when both are silent,
                // and paths unknown in either analysis are left out.
                if (outputPresent(d, pin) && !isNaN(u) && !isNaN(v))
                    most = std::max(most, std::abs(u - v) / std::max({ std::abs(u), std::abs(v), 1e-9 }));
            }
    // Tables of different length, or with one point more than about a millionth apart, count as a
    // change of at least 1. A switch that alters only the DC curve is noticed this way although
    // the filters stay the same.
    bool tablesDiffer = x.tableY.size() != y.tableY.size();
    for (size_t k = 0; !tablesDiffer && k < x.tableY.size(); ++k)
        tablesDiffer = std::fabs(x.tableY[k] - y.tableY[k]) > 1e-6 * (1.0 + std::fabs(x.tableY[k]));
    return tablesDiffer ? std::max(most, 1.0) : most;
}

// Compares texts, so any difference in an element or a value counts, whether or not it can be
// heard.
bool sameDecks(const analysed& x, const analysed& y)
{
    return x.acDeck[0] == y.acDeck[0] && x.acDeck[1] == y.acDeck[1] && x.opDeck == y.opDeck;
}

// Makes lists comparable regardless of order, case and empty entries: "C12, r18" and "R18, C12"
// become equal.
juce::StringArray sortedList(const juce::StringArray& list)
{
    juce::StringArray s;
    for (const auto& e : list)
        if (e.isNotEmpty())
            s.add(e.toUpperCase());
    s.sort(true);
    return s;
}

// One position of each group of positions whose lists name the same elements.
std::vector<int> distinctPositions(const spiceswitch& sw)
{
    // Keeps the first position of each group. With RBRIGHT listed at 0 and nothing at 1, 2 and 3
    // the answer is 0 and 1, which spares the sweep two analyses that could show nothing new.
    std::vector<int> positions;
    for (int p = 0; p < 4; ++p)
    {
        bool seen = false;
        for (int q : positions)
            seen = seen || sortedList(sw.positions[q]) == sortedList(sw.positions[p]);
        if (!seen)
            positions.push_back(p);
    }
    return positions;
}

// A pot's 1 kHz response must not turn back over its travel on the path it
// moves most (the others it only loads, and they may turn: an input pot
// loads the feedback path alike at both ends); answers whether it moved any
// response.
bool judgeSweep(const spicedefinition& d, const juce::String& pot, bool mayTurn, const std::vector<analysed>& results,
                const juce::String& where, juce::StringArray& failures)
{
    // widest and main follow the path that the pot moves most at 1 kHz; moved is set by any path
    // at any compare frequency. A tone pot that acts only at 100 Hz or 5 kHz therefore counts as
    // moving without being judged for turning.
    double widest = 0.0;
    bool moved = false;
    std::vector<double> main;
    juce::String mainPath;
    for (int at = 0; at < 3; ++at)
        for (int side = 0; side < 2; ++side)
            for (int pin = 0; pin < 5; ++pin)
            {
                if (!outputPresent(d, pin) || (side == 1 && d.bInputB == 0))
                    continue;
                std::vector<double> g;
                for (const auto& r : results)
                    g.push_back(dB(std::abs(r.engine[at][side][pin])));
                // A path whose filter has no design gives NaN here and cannot be judged; it is
                // passed over.
                if (g.empty() || std::isnan(g[0]))
                    continue;
                const double span = *std::max_element(g.begin(), g.end()) - *std::min_element(g.begin(), g.end());
                moved = moved || span > 0.1;
                // The turn is judged at 1 kHz, where the fitted filters are
                // compared with the simulator.
                if (at == kProbe && span > widest)
                {
                    widest = span;
                    main = g;
                    mainPath = juce::String(side == 0 ? "InA" : "InB") + " to " + kOutputNames[pin] + " at "
                               + juce::String(kCompareHz[at], 0) + " Hz";
                }
            }
    // Nothing moved by more than 0.1 dB at 1 kHz, so there is no sweep to judge, and the answer
    // depends on the other frequencies.
    if (widest <= 0.1)
        return moved;
    // A turn back by more than the fitted filters' own spread (0.75 dB).
    double backUp = 0.0, backDown = 0.0;
    // Compares each position with all later ones. For 0, 3, 2, 5, 6 dB the largest fall is 1 and
    // the largest rise is 6. The smaller of the two is the turn against the main direction; 1
    // exceeds 0.75 and fails, while 2.5 in place of 2 would leave 0.5 and pass.
    for (size_t i = 0; i < main.size(); ++i)
        for (size_t j = i + 1; j < main.size(); ++j)
        {
            backUp = std::max(backUp, main[i] - main[j]);   // a fall on a rising sweep
            backDown = std::max(backDown, main[j] - main[i]); // a rise on a falling sweep
        }
    if (!mayTurn && std::min(backUp, backDown) > 0.75)
    {
        juce::String values;
        for (double v : main)
            values << juce::String(v, 1) << " ";
        failures.add(pot + " does not sweep " + mainPath + " monotonically (" + where + "): " + values.trimEnd() + " dB");
    }
    return true;
}

template <typename T>
void analyseType(stagerun& run, const circuitregistryentry& entry)
{
    const auto started = std::chrono::steady_clock::now();
    // Set before the circuit is made, so alerts raised during creation are attributed as well.
    // Each way out resets it, because the worker thread goes on to other runs and the pointer
    // would be stale.
    currentRun = &run;
    run.module = std::make_unique<qv::NetrunModule>(run.type);
    jcCircuit<T>* made = nullptr;
    if constexpr (std::is_same_v<T, float>)
        made = entry.floatCreator(run.type, 1, juce::ValueTree("circuit"), nullptr, run.module.get());
    else
        made = entry.doubleCreator(run.type, 1, juce::ValueTree("circuit"), nullptr, run.module.get());
    // Ownership is taken before the cast is tested, so a circuit of the wrong kind is still
    // released.
    run.circuit.reset(made);
    auto* c = asSpice<T>(made);
    if (c == nullptr)
    {
        run.failures.add("the registry does not make a netlist circuit of this type");
        currentRun = nullptr;
        return;
    }
    c->loadNetlist();
    c->declareParameters();
    const auto& d = c->modelA.definition;
    // May be null for a type without a role; the option helpers accept that, and judge reports it.
    const stageexpectation* role = findRole(run.type.toRawUTF8());
    const bool ownProcessing = role != nullptr && role->role == stagerole::tremolo;

    // Sets parameters, prepares as a module does, reads the result and puts
    // the previous values back.
    auto analyseAt = [&](const settinglist& settings, bool withSimulator) {
        const auto t0 = std::chrono::steady_clock::now();
        const int runsBefore = c->analysisRuns;
        settinglist previous;
        // Each old value is read before the new one is stored, and the pairs are kept in the order
        // they were applied.
        for (const auto& [name, value] : settings)
        {
            previous.emplace_back(name, c->getParameterValue(name));
            c->storeAndApplyParameter(name, value, false, true);
        }
        prepare(*c);
        analysed a;
        a.label = labelOf(settings);
        collect(*c, a, withSimulator);
        // Undone in reverse order. If a name occurs twice in the settings, its oldest value is put
        // back last and wins. The model itself is not rebuilt here; the next prepare does that.
        for (auto it = previous.rbegin(); it != previous.rend(); ++it)
            c->storeAndApplyParameter(it->first, it->second, false, true);
        if (std::getenv("QV_TUBE_TRACE") != nullptr)
            std::fprintf(stderr, "%s %s: %d runs, %.3f s\n", run.type.toRawUTF8(), a.label.toRawUTF8(),
                         c->analysisRuns - runsBefore,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        return a;
    };

    // Measured before any setting is touched, so base shows the type as declared.
    prepare(*c);
    run.base.label = "default";
    collect(*c, run.base, true);
    // A tremolo is analysed at its declared settings only; the pot and switch sweeps below are not
    // run for it.
    if (ownProcessing)
    {
        currentRun = nullptr;
        return;
    }

    // The settings of the other switches a check may need: a switch or pot
    // that acts only in another channel is tried there.
    const juce::StringArray unusedRows = optionList(role, "unused");
    auto contextsBesides = [&](const juce::String& name, bool withPots) {
        // Each context is a single setting besides the one under test: another switch at another
        // position or, with withPots, one pot at the far side of its travel. That is 0.9 for a
        // declared position under 0.5 and 0.1 otherwise.
        std::vector<settinglist> contexts;
        for (const auto& other : d.switches)
        {
            if (other.name.equalsIgnoreCase(name))
                continue;
            const int declared = (int) c->getParameterValue(other.name);
            // Only positions that remove other elements than the present one are worth trying. The
            // range test stands first because the value is used as an index in the same condition.
            for (int q : distinctPositions(other))
                if (declared < 0 || declared > 3 || sortedList(other.positions[q]) != sortedList(other.positions[declared]))
                    contexts.push_back({ { other.name, q } });
        }
        // Two channels built alike differ only once one of their pots moves.
        if (withPots)
            for (const auto& row : d.components)
                if (row.name.startsWithIgnoreCase("POSITION_RPOT") && !unusedRows.contains(row.name, true))
                    contexts.push_back({ { row.name, row.value < 0.5 ? 0.9 : 0.1 } });
        return contexts;
    };

    // Pots: five positions each.
    const juce::StringArray mayTurn = optionList(role, "nonmonotonic");
    // Names listed here are allowed to change nothing, so neither a pot nor a switch among them is
    // reported for that.
    const juce::StringArray inert = optionList(role, "inert");
    for (const auto& row : d.components)
    {
        if (!row.name.startsWithIgnoreCase("POSITION_RPOT") || unusedRows.contains(row.name, true))
            continue;
        auto sweepIn = [&](const settinglist& context, bool withSimulator) {
            std::vector<analysed> results;
            for (double p : { 0.0, 0.25, 0.5, 0.75, 1.0 })
            {
                // The pot's own position goes after the context, so it is applied last and undone
                // first.
                settinglist s = context;
                s.emplace_back(row.name, p);
                results.push_back(analyseAt(s, withSimulator));
            }
            return results;
        };
        // At the other switches' defaults every position is also played
        // against the simulator (a fit that fails at a pot's end shows here).
        const auto travel = sweepIn({}, true);
        // Kept so that judge can hold each position against the simulator, not only the default
        // one.
        for (const auto& a : travel)
            run.pots.push_back(a);
        bool moved = judgeSweep(d, row.name, mayTurn.contains(row.name, true), travel, "default", run.failures);
        // An empty name excludes no switch, so all of them are tried. The loop ends as soon as the
        // pot has moved some response, which keeps the usual case down to five analyses.
        for (const auto& context : contextsBesides({}, false))
        {
            if (moved)
                break;
            moved = judgeSweep(d, row.name, mayTurn.contains(row.name, true), sweepIn(context, false), labelOf(context),
                               run.failures);
        }
        if (!moved && !inert.contains(row.name, true))
            run.failures.add(row.name + " changes no response by more than 0.1 dB in any switch setting");
    }

    // Switches: every distinct position analysed afresh, then each pair of
    // positions must build other decks and play another response, if need be
    // with another switch moved (a channel switch may hide the rest).
    for (const auto& sw : d.switches)
    {
        const auto positions = distinctPositions(sw);
        std::vector<analysed> results;
        for (int p : positions)
        {
            results.push_back(analyseAt({ { sw.name, p } }, true));
            // Kept for the simulator comparison in judge; the pairs below work on the local list.
            run.settings.push_back(results.back());
        }
        for (size_t i = 0; i < positions.size(); ++i)
            for (size_t j = i + 1; j < positions.size(); ++j)
            {
                // Decks and response are tested apart: a switch may change the deck without
                // changing what is heard, and the two cases are reported differently. More than
                // 0.5 per cent counts as another response.
                bool decks = !sameDecks(results[i], results[j]);
                bool response = responseChange(d, results[i], results[j]) > 0.005;
                // Goes on until both differences have been found, possibly in different contexts.
                // Two positions within a hidden channel can look alike at the defaults and differ
                // once the channel switch has moved.
                for (const auto& context : contextsBesides(sw.name, true))
                {
                    if (decks && response)
                        break;
                    settinglist x = context, y = context;
                    x.emplace_back(sw.name, positions[i]);
                    y.emplace_back(sw.name, positions[j]);
                    // Both analyses use the same context, so the switch under test is all that
                    // differs between them.
                    const analysed ax = analyseAt(x, false), ay = analyseAt(y, false);
                    decks = decks || !sameDecks(ax, ay);
                    response = response || responseChange(d, ax, ay) > 0.005;
                }
                const juce::String pair = sw.name + " " + juce::String(positions[i]) + " and " + juce::String(positions[j]);
                // An entry reads NAME/0/2, with the lower position first, because positions are
                // collected in rising order and j runs above i.
                const bool alike = optionList(role, "alike").contains(sw.name + "/" + juce::String(positions[i]) + "/"
                                                                          + juce::String(positions[j]), true);
                // Equal decks are reported even for switches listed as inert or alike; those
                // options excuse only an equal response.
                if (!decks)
                    run.failures.add(pair + " build the same decks in every setting of the other switches");
                else if (!response && !alike && !inert.contains(sw.name, true))
                    run.failures.add(pair + " play the same response in every setting of the other switches");
            }
    }
    // The last analyseAt put the parameters back but left the model as analysed, so it is built
    // once more for the declared settings.
    prepare(*c);
    currentRun = nullptr;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Judging a run ---------------------------------------------------------------

struct plateinfo
{
    juce::String resistor, node;
};

// The plate resistors the <VPPInZ> row divides by, with their plate nodes.
std::vector<plateinfo> platesOf(const spicedefinition& d)
{
    // The symbols of {VVPP/IR4} are VVPP and IR4. IR4 names resistor R4, and its line "R4 VPP OutA
    // {R4}" gives OutA as the plate, the end that is not the supply. A definition without the row
    // gives an empty list.
    std::vector<plateinfo> plates;
    const spicecomponent* row = d.findComponent("<VPPInZ>");
    if (row == nullptr)
        return plates;
    for (const auto& s : symbolsOf(braceOf(row->text)))
    {
        if (!s.startsWithIgnoreCase("IR"))
            continue;
        const juce::String resistor = s.substring(1);
        for (const auto& line : d.netlistLines[spicedefinition::opNetlist])
            if (!isComment(line) && qv::elementNameOf(line).equalsIgnoreCase(resistor))
            {
                const auto n = nodesOf(line);
                // A resistor may be written with the supply at either end, so the other end is
                // taken.
                const juce::String plate = n[0].equalsIgnoreCase("VPP") ? n[1] : n[0];
                plates.push_back({ resistor, plate });
            }
    }
    return plates;
}

juce::String fmt(double v, int places = 2)
{
    return juce::String(v, places);
}


// The stage's first two output pins as node indices 0..4.
std::vector<int> outputPins(const spicedefinition& d)
{
    // Follows the order of the definition's pins and skips names outside OutA to OutE: OutB
    // followed by OutA gives 1, 0.
    std::vector<int> pins;
    for (const auto& name : d.outputPins)
        for (int k = 0; k < 5; ++k)
            if (name.equalsIgnoreCase(kOutputNames[k]))
                pins.push_back(k);
    return pins;
}

// The engine's filters against the simulator's AC solution of the same deck;
// an input the deck leaves unconnected must stay silent.
void compareWithSimulator(const spicedefinition& d, const analysed& a, juce::StringArray& failures,
                          bool coupledOutE = false)
{
    for (int side = 0; side < 2; ++side)
    {
        // Skips a side the stage does not have, and one whose deck is invalid, since there is no
        // simulator result to compare with.
        if ((side == 0 ? d.bInputA : d.bInputB) == 0 || !a.acValid[side])
            continue;
        for (int pin = 0; pin < 5; ++pin)
        {
            if (!outputPresent(d, pin))
                continue;
            const cd sim = a.simulated[side][pin];
            const cd eng = a.gain(side, pin);
            if (isNaN(sim))
                continue; // the node is not in the deck
            const juce::String what = a.label + ": " + (side == 0 ? "InA" : "InB") + " to " + kOutputNames[pin];
            // Entries with outE=coupled are exempt at this output only; their other outputs are
            // compared as usual.
            if (pin == 4 && coupledOutE)
                continue;
            // The simulator has a value here, so the node exists and a filter should have been
            // designed for it.
            if (isNaN(eng))
            {
                failures.add(what + ": the engine has no designed filter");
                continue;
            }
            const double simDb = dB(std::abs(sim)), engDb = dB(std::abs(eng));
            // Below -80 dB the deck counts as disconnected, and exact agreement means nothing; the
            // engine only has to stay under -60 dB. Otherwise 1 dB is allowed, so -6 against -7.2
            // dB fails, unless both are under -40 dB.
            if (simDb < -80.0)
            {
                if (engDb > -60.0)
                    failures.add(what + " is disconnected in the deck but plays at " + fmt(engDb) + " dB");
            }
            else if (std::fabs(simDb - engDb) > 1.0 && !(simDb < -40.0 && engDb < -40.0))
                failures.add(what + ": the engine plays " + fmt(engDb) + " dB where the deck gives " + fmt(simDb) + " dB");
        }
    }
}

void judgeOperatingPoint(const spicedefinition& d, const stageexpectation& role, const analysed& a,
                         juce::StringArray& failures)
{
    const stagerole r = role.role;
    // These roles are not judged by cathode, plate and supply, so the check ends before it looks
    // for them.
    if (r == stagerole::passive || r == stagerole::opamp || r == stagerole::diodeClipper)
        return;
    const rolelimits limits = limitsOf(r);
    const double supply = opValue(a, "Vvpp");
    // Written as a negated comparison so that a missing supply, which reads as NaN, is caught
    // together with one that is too low.
    if (!(supply > 1.0))
    {
        failures.add("the operating point has no supply voltage at VPP");
        return;
    }
    const double cathode = opValue(a, "Vcathode");
    // The role entry's own cathode option takes the place of the limits that go with the role;
    // plate and current work likewise below.
    const window cathodeWindow = optionWindow(&role, "cathode", limits.cathodeVolts);
    if (!cathodeWindow.contains(cathode))
        failures.add("cathode at " + fmt(cathode) + " V, outside " + fmt(cathodeWindow.low) + ".."
                     + fmt(cathodeWindow.high) + " V");

    const auto plates = platesOf(d);
    if (plates.empty())
        failures.add("no plate resistor found in the <VPPInZ> row");
    const window fraction = optionWindow(&role, "plate", limits.plateFraction);
    const window current = optionWindow(&role, "current", limits.plateMilliamps);
    std::vector<double> currents;
    for (const auto& p : plates)
    {
        // Operating-point currents are in amperes and the limits in milliamperes. The sign only
        // tells which way round the resistor is written, so it is dropped.
        const double i = std::fabs(opValue(a, "I" + p.resistor)) * 1000.0;
        currents.push_back(i);
        if (!current.contains(i))
            failures.add("plate current through " + p.resistor + " is " + fmt(i, 3) + " mA, outside "
                         + fmt(current.low) + ".." + fmt(current.high) + " mA");
        if (r == stagerole::follower)
            continue; // its derived resistor sits in the cathode leg
        // The plate is judged as a share of the supply, so one window serves stages of different
        // voltage: 180 V of 300 V is 0.6.
        const double v = opValue(a, "V" + p.node);
        if (!fraction.contains(v / supply))
            failures.add("plate " + p.node + " at " + fmt(v, 1) + " V of " + fmt(supply, 0) + " V ("
                         + fmt(100.0 * v / supply, 0) + " %), outside " + fmt(100.0 * fraction.low, 0) + ".."
                         + fmt(100.0 * fraction.high, 0) + " %");
    }
    if (r == stagerole::longTailPair && currents.size() >= 2)
    {
        const double ratio = currents[0] / std::max(currents[1], 1e-9);
        // The bounds are reciprocal, 1/0.6 being about 1.67, so it does not matter which plate
        // comes first. 1.2 and 1.0 mA pass; 2.0 and 1.0 mA do not.
        if (ratio < 0.6 || ratio > 1.67)
            failures.add("the pair is unbalanced: plate currents " + fmt(currents[0], 3) + " and " + fmt(currents[1], 3) + " mA");
    }
    if (r == stagerole::follower)
    {
        const double above = cathode - opValue(a, "Vdcinput");
        // Negated so that a missing cathode or grid voltage, which is NaN, fails as well.
        if (!(above > 0.3 && above < 5.0))
            failures.add("the follower's cathode sits " + fmt(above) + " V above its grid (expected 0.3..5 V)");
    }
}

void judgeGains(const spicedefinition& d, const stageexpectation& role, const analysed& a, juce::StringArray& failures)
{
    const stagerole r = role.role;
    const rolelimits limits = limitsOf(r);
    const auto pins = outputPins(d);
    if (pins.empty())
    {
        failures.add("no output pin");
        return;
    }

    // Grid to plate, from the simulator's solution of the engine's deck.
    if (r == stagerole::bypassedGain || r == stagerole::unbypassedGain || r == stagerole::mixer
        || r == stagerole::twinTriode || r == stagerole::tremolo)
    {
        const window w = optionWindow(&role, "plateGain", limits.plateGainDb);
        // The gain is taken from the grid node and not from InA, so networks ahead of the tube do
        // not count in the plate window.
        const cd grid = nodeValue(a.nodesA, "dcinput");
        for (const auto& p : platesOf(d))
        {
            const cd plate = nodeValue(a.nodesA, p.node);
            if (isNaN(grid) || isNaN(plate) || std::abs(grid) < 1e-12)
                continue; // this plate is driven from the other input
            const double g = dB(std::abs(plate / grid));
            // A plate that this grid does not amplify is not judged for a twin triode; the other
            // half of the tube may drive it.
            if (r == stagerole::twinTriode && g < 0.0)
                continue;
            if (!w.contains(g))
                failures.add("grid-to-plate gain at " + p.node + " is " + fmt(g, 1) + " dB, outside "
                             + fmt(w.low, 0) + ".." + fmt(w.high, 0) + " dB");
        }
    }

    const window out = optionWindow(&role, "outGain", limits.outGainDb);
    // Judges the engine's gain at 1 kHz. An undesigned filter gives NaN and is not reported here,
    // since compareWithSimulator is the place where a missing design is noticed.
    auto checkOut = [&](int pin) {
        const double g = dB(std::abs(a.gain(0, pin)));
        if (!isNaN(a.gain(0, pin)) && !out.contains(g))
            failures.add(juce::String("gain from InA to ") + kOutputNames[pin] + " is " + fmt(g, 1) + " dB, outside "
                         + fmt(out.low, 1) + ".." + fmt(out.high, 1) + " dB");
    };
    // Only these roles have an output window. The gain stages, the mixer, the twin triode and the
    // tremolo have been judged at their plates above.
    switch (r)
    {
        case stagerole::follower:
        {
            // Taken between grid and cathode in the simulator's solution, so losses ahead of the
            // grid and behind the cathode do not enter.
            const cd grid = nodeValue(a.nodesA, "dcinput");
            const cd cathode = nodeValue(a.nodesA, "cathode");
            const double g = dB(std::abs(cathode / grid));
            if (!out.contains(g))
                failures.add("the follower's grid-to-cathode gain is " + fmt(g) + " dB, outside " + fmt(out.low) + ".."
                             + fmt(out.high) + " dB");
            break;
        }
        case stagerole::passive:
        case stagerole::opamp:
            for (int pin : pins)
                checkOut(pin);
            break;
        case stagerole::longTailPair:
        case stagerole::cathodyne:
        {
            if (pins.size() < 2)
            {
                failures.add("a phase inverter needs two outputs");
                break;
            }
            checkOut(pins[0]);
            checkOut(pins[1]);
            const cd x = a.gain(0, pins[0]), y = a.gain(0, pins[1]);
            // The two levels are compared in dB: gains of 2.0 and 1.6 are 1.9 dB apart and pass
            // the usual limit of 2.
            const double level = std::fabs(dB(std::abs(x)) - dB(std::abs(y)));
            // The argument of the quotient is the phase between the outputs, folded into 0 to 180
            // degrees by the absolute value. Gains of 2 and -2 give 180.
            double phase = std::fabs(std::arg(x / y)) * 180.0 / kPi;
            const juce::String balance = optionValue(&role, "balance");
            const double allowed = balance.isNotEmpty() ? balance.getDoubleValue() : 2.0;
            if (level > allowed)
                failures.add("the outputs differ by " + fmt(level, 1) + " dB (at most " + fmt(allowed, 1) + " dB)");
            // Since the phase cannot exceed 180, this asks for at least 160 degrees. phase=any in
            // the role entry drops the requirement.
            if (std::fabs(phase - 180.0) > 20.0 && optionValue(&role, "phase") != "any")
                failures.add("the outputs are " + fmt(phase, 0) + " degrees apart, not 180");
            break;
        }
        default: break;
    }
}

// Reads the records left by analyseType and adds to run.failures; it runs no further analysis. The
// circuit must still exist, because its definition is consulted.
void judge(stagerun& run)
{
    auto* circuit = run.circuit.get();
    if (circuit == nullptr)
        return;
    const spicedefinition* dp = nullptr;
    // The definition type is the same in both precisions, only the circuit class differs, so one
    // pointer serves all the checks below.
    if (auto* f = dynamic_cast<spicecircuit<float>*>(circuit))
        dp = &f->modelA.definition;
    else if (auto* g = dynamic_cast<spicecircuit<double>*>(circuit))
        dp = &g->modelA.definition;
    if (dp == nullptr)
        return;
    const auto& d = *dp;
    const stageexpectation* role = findRole(run.type.toRawUTF8());
    // A missing role is a failure in itself and ends the judging, as there are no limits to hold
    // the type against.
    if (role == nullptr)
    {
        run.failures.add("tubestageroles.h gives this type no role");
        return;
    }

    if (!run.base.acValid[0])
        run.failures.add("the signal deck is invalid");
    // Tremolo runs hold no settings or pots, and their base is not compared with the simulator
    // either.
    if (role->role != stagerole::tremolo)
    {
        const bool coupled = optionValue(role, "outE") == "coupled";
        compareWithSimulator(d, run.base, run.failures, coupled);
        for (const auto& s : run.settings)
            compareWithSimulator(d, s, run.failures, coupled);
        for (const auto& s : run.pots)
            compareWithSimulator(d, s, run.failures, coupled);
    }
    judgeOperatingPoint(d, *role, run.base, run.failures);
    judgeGains(d, *role, run.base, run.failures);
    if (role->role == stagerole::diodeClipper)
    {
        // The first and last table points are the ends of the input sweep. A clipper has to hold
        // its output within 4.5 V at both, so ends of -0.6 and 0.6 V pass.
        const auto& y = run.base.tableY;
        if (y.empty())
            run.failures.add("the clipper has no DC transfer table");
        else if (std::fabs(y.front()) > 4.5 || std::fabs(y.back()) > 4.5)
            run.failures.add("the clipper does not clip: " + fmt(y.front()) + " V and " + fmt(y.back())
                             + " V at the ends of its sweep");
    }
}

// What a run measured, for a person looking at a stage (QV_TUBE_SHOW=1).
juce::String summaryOf(const stagerun& run)
{
    // Uses run.base only, so what it prints is the type at its declared settings.
    const spicedefinition* d = nullptr;
    if (auto* f = dynamic_cast<spicecircuit<float>*>(run.circuit.get()))
        d = &f->modelA.definition;
    else if (auto* g = dynamic_cast<spicecircuit<double>*>(run.circuit.get()))
        d = &g->modelA.definition;
    if (d == nullptr)
        return run.type + ": no circuit";
    const auto& a = run.base;
    juce::String s;
    const auto* role = findRole(run.type.toRawUTF8());
    s << run.type << " [" << (run.isDouble ? "double" : "float") << "] " << (role ? roleName(role->role) : "?")
      << ": VPP " << fmt(opValue(a, "Vvpp"), 1) << " V, cathode " << fmt(opValue(a, "Vcathode")) << " V, grid "
      << fmt(opValue(a, "Vdcinput")) << " V";
    const cd grid = nodeValue(a.nodesA, "dcinput");
    for (const auto& p : platesOf(*d))
        s << "; " << p.resistor << " " << p.node << " " << fmt(opValue(a, "V" + p.node), 1) << " V "
          << fmt(1000.0 * std::fabs(opValue(a, "I" + p.resistor)), 3) << " mA, grid-plate "
          << fmt(dB(std::abs(nodeValue(a.nodesA, p.node) / grid)), 1) << " dB";
    for (int side = 0; side < 2; ++side)
        for (int pin = 0; pin < 5; ++pin)
            if (outputPresent(*d, pin) && (side == 0 || d->bInputB != 0))
                s << "\n    " << (side == 0 ? "InA" : "InB") << ">" << kOutputNames[pin] << " engine "
                  << fmt(dB(std::abs(a.gain(side, pin))), 1) << " dB " << fmt(std::arg(a.gain(side, pin)) * 180 / kPi, 0)
                  << " deg, simulator " << fmt(dB(std::abs(a.simulated[side][pin])), 1) << " dB";
    return s;
}

// The sweep -------------------------------------------------------------------

// The tube-stage entries of the registry: what the family's registration
// adds, whatever it holds at the time.
const std::vector<const circuitregistryentry*>& tubeEntries()
{
    static const std::vector<const circuitregistryentry*> entries = [] {
        // The registration runs inside the initialiser of a static, hence once, and everything
        // from the earlier size on is what it added. The pointers are kept for the life of the
        // process, so the registry must not move its entries afterwards.
        const int before = circuitRegistry::size();
        registerTubeStageCircuits();
        std::vector<const circuitregistryentry*> list;
        for (int i = before; i < circuitRegistry::size(); ++i)
            list.push_back(&circuitRegistry::get(i));
        return list;
    }();
    return entries;
}

// Keeps the lines of one run together should several threads append at the same time.
std::mutex failuresFileLock;

// Appends the failures of one type to a file named by the environment
// (QV_TUBE_FAILURES), so the authors of the types see them in one place.
void recordFailures(const stagerun& run)
{
    const char* path = std::getenv("QV_TUBE_FAILURES");
    if (path == nullptr || run.failures.isEmpty())
        return;
    const std::lock_guard<std::mutex> guard(failuresFileLock);
    // The text is put together first and written with a single append.
    juce::String text;
    for (const auto& f : run.failures)
        text << run.type << " [" << (run.isDouble ? "double" : "float") << "]: " << f << "\n";
    juce::File(juce::String(path)).appendText(text);
}

// Runs the types the filter selects, in both precisions, on as many
// threads as the simulator runs at once, and checks each.
void sweepTypes(const std::function<bool(const juce::String&)>& selects)
{
    // The simulator and the model tables have to be ready before any circuit is loaded;
    // floatingNodes looks up tube models already in the static checks.
    SpiceInitialise();
    buildStockModels();
    std::vector<const circuitregistryentry*> entries;
    for (const auto* e : tubeEntries())
        if (selects(e->typeName))
            entries.push_back(e);
    // GTEST_SKIP returns from this function, so a group that selects nothing ends as skipped and
    // not as passed.
    if (entries.empty())
        GTEST_SKIP() << "no type of this group is registered yet";

    // Static checks: once per type, the definitions of both precisions alike.
    for (const auto* e : entries)
    {
        // Declared ahead of the two circuits, so it is destroyed after them at the end of each
        // round.
        qv::NetrunModule module(e->typeName);
        std::unique_ptr<jcCircuit<float>> f(e->floatCreator(e->typeName, 1, juce::ValueTree("circuit"), nullptr, &module));
        std::unique_ptr<jcCircuit<double>> g(e->doubleCreator(e->typeName, 1, juce::ValueTree("circuit"), nullptr, &module));
        auto* sf = asSpice<float>(f.get());
        auto* sg = asSpice<double>(g.get());
        // Ends the whole sweep, not just this type, because the pointers are used right below.
        ASSERT_TRUE(sf != nullptr && sg != nullptr) << e->typeName;
        sf->loadNetlist();
        sf->declareParameters();
        sg->loadNetlist();
        sg->declareParameters();
        const auto& df = sf->modelA.definition;
        const auto& dd = sg->modelA.definition;
        // Texts are compared in full, rows and switches by number. Once the two agree, the static
        // checks need only the float definition.
        bool same = df.netlistText[0] == dd.netlistText[0] && df.netlistText[1] == dd.netlistText[1]
                    && df.netlistText[2] == dd.netlistText[2] && df.components.size() == dd.components.size()
                    && df.switches.size() == dd.switches.size() && df.kind == dd.kind && df.inputPins == dd.inputPins
                    && df.outputPins == dd.outputPins;
        EXPECT_TRUE(same) << e->typeName << ": the float and double definitions differ";
        // A name counts as a parameter when the circuit returns some value for it; a void value
        // means it was not declared.
        const auto failures = staticFailures(e->typeName, df, [&](const juce::String& n) {
            return !sf->getParameterValue(n).isVoid();
        }, findRole(e->typeName.toRawUTF8()));
        // A temporary record that only carries the static failures to the failures file. Its
        // isDouble stays false, so they appear there marked float.
        stagerun r;
        r.type = e->typeName;
        r.failures = failures;
        recordFailures(r);
        EXPECT_TRUE(failures.isEmpty()) << e->typeName << " (static):\n  " << failures.joinIntoString("\n  ");
    }

    // Dynamic checks: every type in both precisions, in parallel.
    std::vector<std::unique_ptr<stagerun>> runs;
    // The list is complete before any thread starts, and each record lives on the heap at a fixed
    // address, so workers can hold references to theirs.
    for (const auto* e : entries)
        for (bool isDouble : { false, true })
        {
            auto r = std::make_unique<stagerun>();
            r->type = e->typeName;
            r->isDouble = isDouble;
            runs.push_back(std::move(r));
        }
    // From here on alerts are collected; the earlier sink is kept and put back once the message
    // loop has run.
    const auto previousSink = qv::setAlertSink(onAlert);
    qvtest::runOnSimulatorThreads(runs.size(), 8, [&](size_t i) {
        // Each index works on its own record, so the records need no lock.
        auto& r = *runs[i];
        const auto* entry = circuitRegistry::find(r.type);
        if (r.isDouble)
            analyseType<double>(r, *entry);
        else
            analyseType<float>(r, *entry);
    });

    // Reports the circuits queued to the message thread arrive now.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // Comes after the message loop, so that queued alerts still reach onAlert. On this thread
    // currentRun is null, and they therefore end up in strayAlerts.
    qv::setAlertSink(previousSink);

    for (auto& r : runs)
    {
        for (const auto& n : r->module->getNotices())
            r->reports.add("notice: " + n.text);
        {
            const std::lock_guard<std::mutex> guard(alertLock);
            // An alert carries the circuit's name but not its precision, so it is entered for both
            // runs of the type.
            for (const auto& a : strayAlerts)
                if (a.contains(r->type))
                    r->reports.addIfNotAlreadyThere("alert: " + a);
        }
        // A stage at its declared and tried settings should prepare without complaint, so any
        // notice or alert counts as a failure.
        for (const auto& rep : r->reports)
            r->failures.add("preparation reports: " + rep);
        judge(*r);
        recordFailures(*r);
        EXPECT_TRUE(r->failures.isEmpty()) << r->type << " [" << (r->isDouble ? "double" : "float") << "]:\n  "
                                           << r->failures.joinIntoString("\n  ");
        if (std::getenv("QV_TUBE_SHOW") != nullptr)
            std::fprintf(stderr, "%s\n", summaryOf(*r).toRawUTF8());
        if (std::getenv("QV_TUBE_TIMES") != nullptr)
            std::fprintf(stderr, "%-28s %-6s %6.2f s\n", r->type.toRawUTF8(), r->isDouble ? "double" : "float",
                         r->seconds);
    }
    {
        const std::lock_guard<std::mutex> guard(alertLock);
        juce::StringArray unattributed;
        for (const auto& a : strayAlerts)
        {
            // What names none of this sweep's types was not entered in any run above and would
            // otherwise be lost.
            bool known = false;
            for (const auto* e : entries)
                known = known || a.contains(e->typeName);
            if (!known)
                unattributed.add(a);
        }
        // Emptied before the next sweep, and before the expectation, which works on its own list.
        strayAlerts.clear();
        EXPECT_TRUE(unattributed.isEmpty()) << "alerts of no known circuit:\n  " << unattributed.joinIntoString("\n  ");
    }
    // The circuits go before their modules.
    for (auto& r : runs)
        r->circuit.reset();
}

bool startsWithAny(const juce::String& type, std::initializer_list<const char*> prefixes)
{
    for (auto* p : prefixes)
        if (type.startsWith(p))
            return true;
    return false;
}

// tubecircuit_standard_07 gives 7. Other types give 0, which none of the numbered groups selects.
int standardNumber(const juce::String& type)
{
    return type.startsWith("tubecircuit_standard_") ? type.fromLastOccurrenceOf("_", false, false).getIntValue() : 0;
}

// Has to name the same prefixes as the group tests below. One listed here but in no group would
// not be swept at all; one that is in a group but not here would be swept twice.
bool inNamedGroup(const juce::String& t)
{
    return standardNumber(t) > 0
           || startsWithAny(t, { "amp_7410", "amp_2870", "amp_ostrel", "amp_f_", "amp_flathill", "amp_h", "amp_qt",
                                 "amp_l20", "amp_traxii", "marlow_", "s100_", "moodsmith_", "nv7000_", "t30_", "jcm_",
                                 "tube_tremolo" });
}

// The static shape and the plausibility checks of every registered type,
// in groups that run side by side.
TEST(TubeStageValidation, Standard01To12)
{
    sweepTypes([](const juce::String& t) { return standardNumber(t) >= 1 && standardNumber(t) <= 12; });
}
TEST(TubeStageValidation, Standard13To24)
{
    sweepTypes([](const juce::String& t) { return standardNumber(t) >= 13 && standardNumber(t) <= 24; });
}
// The upper end is open in the code, so a standard stage numbered 36 would be swept here too.
TEST(TubeStageValidation, Standard25To35)
{
    sweepTypes([](const juce::String& t) { return standardNumber(t) >= 25; });
}
TEST(TubeStageValidation, Stages7410And2870)
{
    sweepTypes([](const juce::String& t) { return startsWithAny(t, { "amp_7410", "amp_2870" }); });
}
TEST(TubeStageValidation, OstrelFoxFlathill)
{
    sweepTypes([](const juce::String& t) { return startsWithAny(t, { "amp_ostrel", "amp_f_", "amp_flathill" }); });
}
TEST(TubeStageValidation, HQtLumenTrax)
{
    sweepTypes([](const juce::String& t) { return startsWithAny(t, { "amp_h", "amp_qt", "amp_l20", "amp_traxii" }); });
}
TEST(TubeStageValidation, MarlowS100MoodsmithNv7000)
{
    sweepTypes([](const juce::String& t) { return startsWithAny(t, { "marlow_", "s100_", "moodsmith_", "nv7000_" }); });
}
TEST(TubeStageValidation, TesselJcmTremolo)
{
    sweepTypes([](const juce::String& t) { return startsWithAny(t, { "t30_", "jcm_", "tube_tremolo" }); });
}
// The complement of the named groups, so a newly registered family is checked even before it gets
// a test of its own.
TEST(TubeStageValidation, EveryOtherRegisteredType)
{
    sweepTypes([](const juce::String& t) { return !inNamedGroup(t); });
}

// The static checks themselves, on small hand-made definitions: each kind of
// fault is found, a sound definition passes.
TEST(TubeStageValidationChecks, FindTheFaultsTheyAreFor)
{
    const juce::String sound = "* Circuit name: probe\n"
                               "VA InA 0 0 AC 1\n"
                               "VHT VPP 0 {VHT}\n"
                               "R1 N001 InA {META_OUTZ_RInA}\n"
                               "C1 N001 dcinput {C1}\n"
                               "R2 dcinput 0 {R2}\n"
                               "R3 cathode 0 {R3}\n"
                               "R4 VPP OutA {R4}\n"
                               "XU1 OutA dcinput cathode 12AX7A_KR\n";
    // One variation of the sound text. Null fields leave that part of the definition alone.
    struct fault
    {
        const char* what;
        juce::String text;
        // Name of a row added although no element reads it.
        const char* extraRow;
        // Element that a switch SWITCH_T removes at position 0.
        const char* switchEntry;
        // Part of the message that must appear, or null when no failure is allowed.
        const char* expected;
    };
    // In the second case R2 no longer reaches dcinput, which leaves the grid on C1 and the tube
    // alone, and neither conducts. The last case removes the same resistor through a switch, so
    // the text as it stands is sound and only the position fails.
    const fault faults[] = {
        { "sound", sound, nullptr, nullptr, nullptr },
        { "grid leak gone", sound.replace("R2 dcinput 0 {R2}\n", "R2 N001 0 {R2}\n"), nullptr, nullptr,
          "operating-point text: node(s) dcinput have no DC path to ground" },
        { "row used twice", sound.replace("R3 cathode 0 {R3}", "R3 cathode 0 {R4}"), nullptr, nullptr,
          "row R4 is used by 2 elements" },
        { "row nobody uses", sound, "R9", nullptr, "row R9 is used by no element" },
        { "name of nothing", sound.replace("{R3}", "{R3+RX}"), nullptr, nullptr, "the name RX" },
        { "switch names nothing", sound, nullptr, "C7", "names C7, which no line" },
        { "switch floats a node", sound, nullptr, "R2", "full text at SWITCH_T=0" },
    };
    for (const auto& f : faults)
    {
        SCOPED_TRACE(f.what);
        spicedefinition d;
        d.netlistText[0] = f.text;
        d.netlistText[2] = qv::deriveCapacitorFreeText(f.text);
        qv::dcrule rule;
        // R1 is the source resistor of this probe circuit, and the DC text is derived without it.
        rule.dropElements = { "R1" };
        d.netlistText[1] = qv::deriveDcText(f.text, rule);
        // staticFailures works on the line lists, so the split has to follow after all three texts
        // are set.
        d.splitNetlistTexts();
        for (const char* name : { "VHT", "C1", "R2", "R3", "R4", "META_OUTZ_RInA" })
            d.components.push_back({ name, 1.0, {}, 0.0 });
        d.components.push_back({ "U1", 0.0, "12AX7A_KR", 0.0 });
        // Reads VVPP and IR4, which resolve through node VPP and element R4 of the capacitor-free
        // text; this exercises the result names as well.
        d.components.push_back({ "<VPPInZ>", 0.0, "{VVPP/IR4}", 0.0 });
        if (f.extraRow != nullptr)
            d.components.push_back({ f.extraRow, 1.0, {}, 0.0 });
        if (f.switchEntry != nullptr)
            d.switches.push_back(spiceswitch::make("SWITCH_T", f.switchEntry));
        // Needed for the tube's line: without its model the pins would join nothing, and the sound
        // text could look as if it had floating nodes.
        buildStockModels();
        const auto failures = staticFailures("probe", d, [](const juce::String& n) { return n == "SWITCH_T"; }, nullptr);
        // One fault can trip several checks. With R3 reading {R4}, R4 has two users, R3's row has
        // none and the element takes a foreign name, so the expected part is looked for in all
        // messages together.
        const juce::String all = failures.joinIntoString("\n");
        // The probe type is not in the library; everything else must hold.
        juce::StringArray rest = failures;
        rest.removeString("the netlist library has no texts of this type");
        if (f.expected == nullptr)
            EXPECT_TRUE(rest.isEmpty()) << all;
        else
            EXPECT_TRUE(all.contains(f.expected)) << all;
    }
}
} // namespace

// The netlist engine's mends, on circuits defined here ------------------------
namespace
{
// One component row in short form. Defaults let { "R1", 10000 } suffice, while a device row gives
// all four: { "U1", 0, 0, "12AX7A_KR" }.
struct row
{
    const char* name;
    double value;
    double taper = 0.0;
    const char* text = "";
};

// A netlist circuit whose definition the test gives.
template <typename T>
class netstage : public spicecircuit<T>
{
public:
    netstage(const juce::String& name, jcModuleServices* module)
        : spicecircuit<T>(name, 1, juce::ValueTree("circuit"), nullptr, module)
    {
        // Set at once, so decks and filters have a rate even when a test never prepares the
        // circuit.
        this->sampleRate = kRate;
    }

    // Call it once, before anything is simulated. It leaves other definition fields alone, so a
    // test may set flags such as bVaryComponents beforehand.
    void define(int kind, const juce::String& full, std::initializer_list<row> rows,
                std::vector<spiceswitch> switches = {}, juce::StringArray ins = { "InA" })
    {
        auto& d = this->modelA.definition;
        d.netlistText[0] = full;
        d.netlistText[2] = qv::deriveCapacitorFreeText(full);
        d.netlistText[1] = qv::deriveDcText(full, qv::dcrule());
        for (const auto& r : rows)
            d.components.push_back({ r.name, r.value, r.text, r.taper });
        d.switches = std::move(switches);
        d.kind = kind;
        // One output OutA and an input InA are taken for granted; InB is switched on only when the
        // pin list names it.
        d.bInputA = d.bOutputA = 1;
        d.bInputB = ins.contains("InB") ? 1 : 0;
        d.inputPins = ins;
        d.outputPins = { "OutA" };
        // The definition must be complete by now, as the rows and switches set above are what
        // finishDefinition and declareParameters work from.
        this->finishDefinition();
        this->declareParameters();
        for (const auto& sw : d.switches)
            this->addParameter(sw.name, 1, false);
        this->sampleRateChanged();
    }
};

// Gives each test an empty module for notices and an alert list of its own. Circuits are locals of
// the test body and are gone before these members are destroyed.
class NetlistEngineMends : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SpiceInitialise();
        buildStockModels();
        // The sink captures this fixture, so it must not outlive the test; TearDown puts the
        // previous one back.
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
    }
    void TearDown() override { qv::setAlertSink(previousSink); }

    // Returns the texts as they stand now; call it again after an action to see new ones.
    juce::StringArray notices()
    {
        juce::StringArray texts;
        for (const auto& n : module.getNotices())
            texts.add(n.text);
        return texts;
    }

    qv::NetrunModule module { "mends" };
    juce::StringArray alerts;
    qv::AlertSink previousSink;
};

// A mixer of two inputs whose second input a switch can disconnect.
const char* const kMixer = "* mixer\n"
                           "VA InA 0 0 AC 1\n"
                           "VB InB 0 0 AC 1\n"
                           "R1 InA OutA {R1}\n"
                           "R2 InB OutA {R2}\n"
                           "R3 OutA 0 {R3}\n"
                           "C1 OutA 0 {C1}\n";

TEST_F(NetlistEngineMends, ADisconnectedInputPlaysSilence)
{
    netstage<double> mixer("mixer", &module);
    mixer.define(1, kMixer, { { "R1", 10000 }, { "R2", 10000 }, { "R3", 10000 }, { "C1", 1e-8 } },
                 { spiceswitch::make("SWITCH_B", "R2") }, { "InA", "InB" });
    mixer.updateModel();
    // A reference to the filter from input B to path A, so the later checks see it redesigned by
    // the switch without fetching it again.
    auto& fromB = mixer.modelA.poleFilter[1];
    ASSERT_TRUE(fromB.designValid);
    // With InA held at ground, R2 drives R1 and R3 in parallel: 5k over 10k + 5k is 1/3. C1 is
    // about 159k at 100 Hz and hardly counts.
    EXPECT_NEAR(std::abs(filterResponse(fromB, 100.0)), 1.0 / 3.0, 0.01);

    // Without R2 nothing of InB reaches the output: its filter must play
    // nothing rather than pass InB through.
    mixer.storeAndApplyParameter("SWITCH_B", 0, false, true);
    // No updateModel call is made after the switch moves; storing the parameter has to rebuild
    // deck and filters by itself.
    EXPECT_FALSE(mixer.modelA.acDeck[1].text.contains("R2 "));
    for (double hz : { 100.0, 1000.0, 10000.0 })
        EXPECT_LT(dB(std::abs(filterResponse(fromB, hz))), -60.0) << hz << " Hz";
    // Input A keeps playing and even gains level: without R2 its divider is 10k over 20k, which is
    // 0.5 in place of 1/3.
    EXPECT_NEAR(std::abs(filterResponse(mixer.modelA.poleFilter[0], 100.0)), 0.5, 0.01);

    // Connected again, it plays again.
    mixer.storeAndApplyParameter("SWITCH_B", 1, false, true);
    EXPECT_NEAR(std::abs(filterResponse(fromB, 100.0)), 1.0 / 3.0, 0.01);
}
// A triode with a diode clamp at its plate, its models held in device rows.
const char* const kDevices = "* devices\n"
                             "VA InA 0 0 AC 1\n"
                             "VHT VPP 0 {VHT}\n"
                             "R1 InA dcinput {R1}\n"
                             "R3 cathode 0 {R3}\n"
                             "R4 VPP OutA {R4}\n"
                             "D1 0 OutA {D1}\n"
                             "XU1 OutA dcinput cathode 12AX7A_KR\n";

TEST_F(NetlistEngineMends, ModelNamesComeOnlyFromTheModelTables)
{
    netstage<double> stage("devices", &module);
    stage.define(2, kDevices, { { "VHT", 300 }, { "R1", 1e6 }, { "R3", 1500 }, { "R4", 100000 },
                                { "D1", 0, 0, "1N4007" }, { "U1", 0, 0, "12AX7A_KR" } });
    // Stores a model name through the parameter handling, builds the operating-point deck afresh
    // and returns a copy of it.
    auto deckFor = [&](const char* row, const juce::String& stored) {
        stage.storeAndApplyParameter(row, stored, false, true);
        stage.simulate(stage.modelA, qv::deckOperatingPoint, 0, 1.0);
        return stage.modelA.opDeck;
    };

    // Names of the tables are taken as they are.
    auto deck = deckFor("U1", "12AT7_VL");
    EXPECT_TRUE(deck.valid);
    // The current line of the expanded triode differs from model to model, so its opening shows
    // which model was really used and not merely which name was stored.
    EXPECT_TRUE(deck.text.contains("Bp.U1 OutA cathode I=(0.0253900853m)")) << deck.text;
    deck = deckFor("D1", "1N914");
    EXPECT_TRUE(deck.text.contains("\nD1 0 OutA 1N914")) << deck.text;
    EXPECT_TRUE(notices().isEmpty()) << notices().joinIntoString("\n");

    // Anything else leaves the declared model in place, says so once, and
    // never reaches the deck.
    const juce::String refused[] = { "12AX7A_KR\n.control\nshell ls\n.endc", "12AX7A_KR R9 OutA 0 1", "{R4}",
                                     "NO_SUCH_TUBE", "12AX7A_KR;" };
    // The list holds a name with further lines, one with further tokens, an expression, an unknown
    // name and a known one with an extra character. Each is tried on a tube row and on a diode
    // row.
    for (const auto& name : refused)
    {
        SCOPED_TRACE(name.toStdString());
        // Cleared for each name so that the count below is exact: one notice for U1 and one for
        // D1, although each row's deck is built separately.
        module.clearNotices();
        for (const char* row : { "U1", "D1" })
        {
            deck = deckFor(row, name);
            EXPECT_TRUE(deck.valid) << deck.problems.joinIntoString("; ");
            EXPECT_FALSE(deck.text.contains(".control") || deck.text.contains("shell") || deck.text.contains("R9 ")
                         || deck.text.contains("NO_SUCH") || deck.text.contains("{"));
        }
        EXPECT_TRUE(deck.text.contains("\nD1 0 OutA 1N4007")) << deck.text;
        EXPECT_TRUE(deck.text.contains("Bp.U1 OutA cathode I=((0.001162961073m)")) << deck.text;
        // The refused text is not kept either; the stored value reads as the declared model again.
        EXPECT_EQ(stage.getStoredValue("U1").toString(), "12AX7A_KR");
        EXPECT_EQ(stage.getStoredValue("D1").toString(), "1N4007");
        ASSERT_EQ(module.getNotices().size(), 2u);
        EXPECT_TRUE(notices()[0].startsWith("In circuit devices, the model name \"")) << notices()[0];
        EXPECT_TRUE(notices()[0].endsWith("of U1 is not a model of the tables; the declared model 12AX7A_KR is used."))
            << notices()[0];
        EXPECT_TRUE(notices()[1].contains("of D1 is not a model of the tables; the declared model 1N4007 is used."));
        deckFor("U1", "12AX7A_KR");
        deckFor("D1", "1N4007");
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");

    // A value that reaches the circuit's properties without passing its
    // parameter handling (a restored tree) meets the same refusal in the
    // deck builder.
    module.clearNotices();
    // Written straight into the tree, past storeAndApplyParameter.
    stage.getProperties().setProperty("U1", "12AX7A_KR\n.include /etc/passwd", nullptr);
    stage.simulate(stage.modelA, qv::deckOperatingPoint, 0, 1.0);
    EXPECT_TRUE(stage.modelA.opDeck.valid);
    EXPECT_FALSE(stage.modelA.opDeck.text.contains("passwd"));
    EXPECT_TRUE(stage.modelA.opDeck.text.contains("Bp.U1 OutA cathode I=((0.001162961073m)"));
    ASSERT_EQ(module.getNotices().size(), 1u);
    EXPECT_TRUE(notices()[0].contains("of U1 is not a model of the tables"));
    // Put back by hand, so that the comparison below starts from the declared name.
    stage.getProperties().setProperty("U1", "12AX7A_KR", nullptr);

    // The declared model reads the same as before any of it.
    netstage<double> fresh("devices", &module);
    fresh.define(2, kDevices, { { "VHT", 300 }, { "R1", 1e6 }, { "R3", 1500 }, { "R4", 100000 },
                                { "D1", 0, 0, "1N4007" }, { "U1", 0, 0, "12AX7A_KR" } });
    fresh.simulate(fresh.modelA, qv::deckOperatingPoint, 0, 1.0);
    // One more refused name and then the whole text is compared with a circuit that never saw one.
    // This would show any trace left by the names tried before, in whatever line it stood.
    EXPECT_EQ(deckFor("U1", "{R4}").text, fresh.modelA.opDeck.text);
}

// The component jitter of retried and always-jittered analyses.
TEST_F(NetlistEngineMends, JitterIsTheSameOnEveryRunOfADeck)
{
    const char* const lowpass = "* rc\nVA InA 0 0 AC 1\nR1 InA OutA {R1}\nC1 OutA 0 {C1}\nR2 OutA 0 {R2}\n";
    auto analyse = [&](bool jittered) {
        netstage<double> rc("rc", &module);
        // Set before define, which does not touch this flag, so the first analysis already sees
        // it.
        rc.modelA.definition.bVaryComponents = jittered ? 1 : 0;
        rc.define(1, lowpass, { { "R1", 10000 }, { "C1", 1e-7 }, { "R2", 100000 } });
        std::srand(jittered ? 7 : 99); // the C library's generator plays no part
        rc.updateModel();
        const auto& f = rc.modelA.poleFilter[0];
        EXPECT_TRUE(f.designValid);
        // Gain first, then the four coefficients; that is why coefficient i is compared with c[i +
        // 1] below.
        std::vector<double> c { f.active.gain };
        for (int i = 0; i < 4; ++i)
            c.push_back(f.active.coefficients[i]);
        // The same deck again, after others drew numbers: the same variation.
        for (int i = 0; i < 17; ++i)
            (void) std::rand();
        // Clearing the remembered hash makes the unchanged deck count as new, so updateModel
        // analyses it again and does not simply keep the filter.
        rc.modelA.definition.acDeckHash[0] = 0;
        rc.updateModel();
        // Exact equality is meant: the variation must be the same numbers again, not just similar
        // ones.
        EXPECT_EQ(rc.modelA.poleFilter[0].active.gain, c[0]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rc.modelA.poleFilter[0].active.coefficients[i], c[(size_t) i + 1]);
        return c;
    };
    const auto exact = analyse(false);
    const auto jittered = analyse(true);
    const auto again = analyse(true);
    // Two separate circuits with the same deck have to agree in all five numbers.
    EXPECT_EQ(jittered, again);
    // The variation is there, and within its half per cent.
    EXPECT_NE(jittered, exact);
    // The gain depends on more than one varied component, so the limit lies a little above twice
    // the half per cent.
    EXPECT_NEAR(jittered[0] / exact[0], 1.0, 0.011);
}

// A component value stored in a form that is no number.
TEST_F(NetlistEngineMends, AStoredValueThatIsNoNumberKeepsTheDeclaredOne)
{
    const char* const divider = "* divider\nVA InA 0 0 AC 1\nVHT N1 0 {VHT}\nR1 InA OutA {R1}\n"
                                "R2 OutA 0 {RPOT_LEVEL*POSITION_RPOT_LEVEL+1}\nC1 OutA N1 {C1}\n";
    netstage<double> stage("divider", &module);
    stage.define(1, divider, { { "VHT", 300 }, { "R1", 8200 }, { "RPOT_LEVEL", 100000, 1 },
                               { "POSITION_RPOT_LEVEL", 0.25 }, { "C1", 1.33e-7 } });
    // Builds the signal deck anew and returns its lines, so whole decks can be compared with each
    // other.
    auto deck = [&] {
        stage.simulate(stage.modelA, qv::deckAC, 0, 1.0);
        return stage.modelA.acDeck[0].lines;
    };
    const auto declared = deck();
    EXPECT_TRUE(declared.contains("R1 InA OutA 8200"));
    // 100000 times the position 0.25, plus the 1 of the expression, is 25001.
    EXPECT_TRUE(declared.contains("R2 OutA 0 25001"));
    // The row says 1.33e-7, and the nearest E24 step is 1.3e-7; the deck shows the rounded value.
    EXPECT_TRUE(declared.contains("C1 OutA N1 1.3e-07"));
    EXPECT_TRUE(declared.contains("VHT N1 0 300"));

    struct faulty
    {
        const char* row;
        juce::var stored;
    };
    // One case for each kind of row: resistor, capacitor, supply, pot and position. The capacitor
    // gets a list in place of a text.
    const faulty cases[] = { { "R1", "8k2" }, { "C1", juce::var(juce::StringArray { "1", "2" }) }, { "VHT", "high" },
                             { "RPOT_LEVEL", "100k" }, { "POSITION_RPOT_LEVEL", "half" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.row);
        module.clearNotices();
        // Read before the faulty value goes in, and written back at the end of the round so that
        // the next case starts from the declared deck.
        const juce::var before = stage.getParameterValue(c.row);
        stage.getProperties().setProperty(c.row, c.stored, nullptr);
        // The entire deck must be unchanged, so the faulty row falls back to its declared value
        // and disturbs no other line.
        EXPECT_EQ(deck(), declared);
        // One notice in all, even though the value may be read for more than one line of the deck.
        ASSERT_EQ(module.getNotices().size(), 1u);
        EXPECT_TRUE(notices()[0].startsWith("In circuit divider, the stored value \""));
        EXPECT_TRUE(notices()[0].contains("\" of " + juce::String(c.row) + " is not a number; its declared value "))
            << notices()[0];
        stage.getProperties().setProperty(c.row, before, nullptr);
    }
    // Numbers in another form are numbers.
    stage.getProperties().setProperty("VHT", 250, nullptr);
    // A plain 4700 is accepted for a resistor as ohms, although declared resistors are stored in
    // coded form.
    stage.getProperties().setProperty("R1", 4700, nullptr);
    EXPECT_TRUE(deck().contains("VHT N1 0 250"));
    EXPECT_TRUE(deck().contains("R1 InA OutA 4700"));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}
} // namespace

namespace
{
// An input source with the schematic tool's series resistance, as the
// Flathill phase splitter's feedback input carries it.
TEST_F(NetlistEngineMends, ASourceSeriesResistanceReachesTheSimulatorAsAResistor)
{
    const juce::StringArray deck { "* rser", "VB InB 0 2 AC 1 Rser=8", "R1 InB 0 8", "R2 InB OutA 1k",
                                   "R3 OutA 0 1k", ".op" };
    spicevaluelist op;
    // The deck writes the resistance as Rser on the source line. The run succeeding at all is the
    // first half of the test; the node voltage below is the second.
    ASSERT_EQ(SpiceRunOperatingPoint(deck, &op), spiceOk) << qv::spiceLastFailureText();
    const auto* inB = qv::spiceFindValue(op, "VInB");
    ASSERT_NE(inB, nullptr);
    // 2 V behind 8 ohms into 8 ohms parallel with 2k.
    const double load = 8.0 * 2000.0 / 2008.0;
    // The load is about 7.97 ohms, so InB sits at about 0.998 V. Were the series resistance lost,
    // the node would read the full 2 V.
    EXPECT_NEAR(inB->second, 2.0 * load / (load + 8.0), 1e-6);

    juce::StringArray ac = deck;
    // The last line is the analysis card, so replacing it turns the same circuit into an AC deck.
    ac.set(ac.size() - 1, ".ac lin 3 250 750");
    spicetransfers t;
    t.wantAll();
    ASSERT_EQ(SpiceRunTransfer(ac, "InB", &t, nullptr), spiceOk) << qv::spiceLastFailureText();
    ASSERT_TRUE(t.isComplete(spiceInB_OutA));
    // The transfer counts from the node InB, behind the series resistance, so only R2 and R3
    // matter: 1k over 2k is 0.5. Counted from the source itself it would be about 0.25.
    EXPECT_NEAR(std::abs(t.entries[spiceInB_OutA].values[0]), 0.5, 1e-9);
}
} // namespace
} // namespace
} // namespace tubestagevalidation_tests
