#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/deckbuilder.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/netlist/stockmodels.h"
#include "circuits/tonestacks/tonestacks.h"
#include "tests/circuits/tonestacks/tonestackroles.h"
#include "tests/circuits/tonestacks/tonestacktestsupport.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tonestackvalidation_tests
{
namespace
{

// The validation sweep over every tone-stack type the registry holds. Each
// type is created as a module creates it, prepared, and then played through
// its knobs the way a player turns them: every pot to 0, 0.5 and 1 and every
// switch through its positions, each move applied live (the stage re-fits
// its paths on the move, nothing is prepared again). After every move the
// fitted filters of every path are compared at 100 Hz, 1 kHz and 5 kHz with
// the simulator's own AC solution of the deck the stage has just built.
// Then the settings a type's entry in tonestackroles.h adds (knobs near
// their ends, several switches at once) are played and judged the same way.
//
// For looking at a stage: QV_TONESTACK_SHOW=1 prints each type's 1 kHz gains
// per setting, the decks the simulator refuses and the worst miss at each
// compare frequency; QV_TONESTACK_THREADS=<n> sets how many types are played
// at once.
namespace
{
using cd = std::complex<double>;
using namespace qvtest::tonestackroles;
using qvtest::dB;
using qvtest::filterResponse;
using qvtest::settinglist;
constexpr double kRate = qvtest::kStageRate;
const double kCompareHz[] = { 100.0, 1000.0, 5000.0 };
constexpr int kFrequencies = 3;
// The fitted filters may stray this far from the simulator at each compare
// frequency. The engine maps the simulator's roots onto the z-plane as about
// exp(s/fs) and fits the gain at 20 to 750 Hz; by 5 kHz that mapping alone
// moves a steep slope by up to a quarter of a dB at 48 kHz (at 100 Hz and
// 1 kHz by less than 0.01 dB), so the fit is held to 0.1 dB there and to
// 0.3 dB at 5 kHz.
const double kToleranceDb[] = { 0.1, 0.1, 0.3 };
// A response this far below a unity path (-80 dB) is silence; its shape
// in dB is not judged.
constexpr double kSilence = 1e-4;
// A passive network may reach this much above unity (the fit's own spread).
constexpr double kPassiveCeilingDb = 0.1;
// A pot or switch moves the sound when a response changes by more than this.
constexpr double kAudibleDb = 0.1;

const char* const kOutputNames[] = { "OutA", "OutB" };
const char* const kInputNames[] = { "InA", "InB" };
// poleFilter index of each path: [input side][output].
const int kFilterOfPath[2][2] = { { 0, 2 }, { 1, 3 } };

bool isNaN(cd v)
{
    return std::isnan(v.real()) || std::isnan(v.imag());
}

const cd kNone(std::nan(""), 0.0);

// The simulator's own solution ----------------------------------------------

// Node voltages of a built deck at the compare frequencies, by lower-case
// node name; the engine's analysis and probe cards are left out. Float and
// double stages build the same decks, so each deck is solved once.
using nodevalues = std::map<std::string, cd>;
using solution = std::vector<nodevalues>; // one per compare frequency

std::mutex solutionLock;
std::map<juce::String, solution> solutions;

solution solveDeck(const juce::StringArray& deckLines)
{
    const juce::String key = deckLines.joinIntoString("\n");
    {
        const std::lock_guard<std::mutex> guard(solutionLock);
        const auto it = solutions.find(key);
        if (it != solutions.end())
            return it->second;
    }
    solution result(kFrequencies);
    {
        const std::lock_guard<std::recursive_mutex> guard(qv::spiceLock());
        qv::spicelibraryscope scope;
        auto& session = qv::spicesession::instance();
        std::vector<std::string> cards;
        for (const auto& l : deckLines)
        {
            const juce::String first = l.upToFirstOccurrenceOf(" ", false, false).toLowerCase();
            if (first == ".ac" || first == ".pz" || first == ".op" || first == ".dc" || first == "rout_outz")
                continue;
            cards.push_back(l.toStdString());
        }
        cards.push_back(".end");
        const int loaded = session.start() ? session.load(cards) : -1;
        if (loaded != 0 && std::getenv("QV_TONESTACK_SHOW") != nullptr)
            std::fprintf(stderr, "the simulator does not load this deck (%d):\n%s\n", loaded, key.toRawUTF8());
        if (loaded == 0)
        {
            for (int at = 0; at < kFrequencies; ++at)
            {
                const std::string hz = std::to_string(kCompareHz[at]);
                if (session.analyse("ac lin 1 " + hz + " " + hz) != 0)
                {
                    if (std::getenv("QV_TONESTACK_SHOW") != nullptr)
                        std::fprintf(stderr, "the simulator does not solve this deck:\n%s\n", key.toRawUTF8());
                    continue;
                }
                qv::spiceplot plot;
                session.readPlot(plot);
                for (const auto& v : plot.vectors)
                    if (!v.values.empty())
                    {
                        std::string name = juce::String(v.name).toLowerCase().toStdString();
                        if (name.rfind("v(", 0) == 0 && name.back() == ')')
                            name = name.substr(2, name.size() - 3);
                        result[(size_t) at][name] = v.values[0];
                    }
            }
        }
        session.unload();
        // A deck the reader gave up on may leave the library unfit for the
        // next one.
        if (loaded != 0)
            session.restart();
    }
    const std::lock_guard<std::mutex> guard(solutionLock);
    solutions.emplace(key, result);
    return result;
}

cd nodeValue(const nodevalues& values, const juce::String& node)
{
    const auto it = values.find(node.toLowerCase().toStdString());
    return it == values.end() ? kNone : it->second;
}

// One setting of a stage as it plays ------------------------------------------

struct measured
{
    juce::String label;
    juce::String decks[2];
    cd engine[kFrequencies][2][2];    // [frequency][input][output], NaN: no path or no fit
    cd reference[kFrequencies][2][2]; // the simulator's, same layout
};

bool hasPath(const spicedefinition& d, int side, int out)
{
    return (side == 0 ? d.bInputA : d.bInputB) != 0 && (out == 0 ? d.bOutputA : d.bOutputB) != 0;
}

juce::String pathName(int side, int out)
{
    return juce::String(kInputNames[side]) + " to " + kOutputNames[out];
}

// The largest relative change between two settings' responses.
double responseChange(const spicedefinition& d, const measured& x, const measured& y)
{
    double most = 0.0;
    for (int at = 0; at < kFrequencies; ++at)
        for (int side = 0; side < 2; ++side)
            for (int out = 0; out < 2; ++out)
            {
                const cd u = x.engine[at][side][out], v = y.engine[at][side][out];
                if (hasPath(d, side, out) && !isNaN(u) && !isNaN(v))
                    most = std::max(most, std::abs(u - v) / std::max({ std::abs(u), std::abs(v), 1e-9 }));
            }
    return most;
}

// The worst miss seen at each compare frequency, for QV_TONESTACK_SHOW.
std::mutex missLock;
double worstMiss[kFrequencies] = { 0.0, 0.0, 0.0 };

void noteMiss(int at, double miss)
{
    const std::lock_guard<std::mutex> guard(missLock);
    worstMiss[at] = std::max(worstMiss[at], miss);
}

// Adds a failure unless one with the same beginning is there already.
void addOnce(juce::StringArray& failures, const juce::String& what, const juce::String& detail)
{
    for (const auto& f : failures)
        if (f.startsWith(what))
            return;
    failures.add(what + detail);
}

// Compares what the stage plays with the simulator, and a passive network's
// level with unity.
void judgeSetting(const spicedefinition& d, const measured& m, bool passive, juce::StringArray& failures)
{
    for (int side = 0; side < 2; ++side)
        for (int out = 0; out < 2; ++out)
        {
            if (!hasPath(d, side, out))
                continue;
            const juce::String where = pathName(side, out) + " (" + m.label + ")";
            for (int at = 0; at < kFrequencies; ++at)
            {
                const cd e = m.engine[at][side][out], s = m.reference[at][side][out];
                const juce::String hz = juce::String(kCompareHz[at], 0) + " Hz";
                // Once per path: a path without a fit has none in most
                // settings.
                if (isNaN(e))
                {
                    addOnce(failures, pathName(side, out) + ": no fitted filter", " (first in " + m.label + ")");
                    break;
                }
                if (isNaN(s))
                {
                    addOnce(failures, pathName(side, out) + ": the simulator gives no response",
                            " (first in " + m.label + ")");
                    continue;
                }
                const double miss = std::fabs(dB(std::abs(e)) - dB(std::abs(s)));
                if (std::abs(std::abs(e) - std::abs(s)) > kSilence)
                    noteMiss(at, miss);
                if (miss > kToleranceDb[at] && std::abs(std::abs(e) - std::abs(s)) > kSilence)
                    failures.add(where + " at " + hz + ": plays " + juce::String(dB(std::abs(e)), 2)
                                 + " dB, the simulator " + juce::String(dB(std::abs(s)), 2) + " dB");
                if (passive && dB(std::abs(e)) > kPassiveCeilingDb)
                    failures.add(where + " at " + hz + ": a passive network plays "
                                 + juce::String(dB(std::abs(e)), 2) + " dB");
            }
        }
}

// A pot's sweep must not turn back on the path and frequency it moves most;
// answers whether it moved any response.
bool judgeSweep(const spicedefinition& d, const juce::String& pot, bool mayTurn, const std::vector<measured>& travel,
                const juce::String& where, juce::StringArray& failures)
{
    double widest = 0.0;
    std::vector<double> main;
    juce::String mainPath;
    for (int at = 0; at < kFrequencies; ++at)
        for (int side = 0; side < 2; ++side)
            for (int out = 0; out < 2; ++out)
            {
                if (!hasPath(d, side, out))
                    continue;
                std::vector<double> g;
                for (const auto& m : travel)
                    g.push_back(dB(std::abs(m.engine[at][side][out])));
                if (g.empty() || std::any_of(g.begin(), g.end(), [](double v) { return std::isnan(v); }))
                    continue;
                const double span = *std::max_element(g.begin(), g.end()) - *std::min_element(g.begin(), g.end());
                if (span > widest)
                {
                    widest = span;
                    main = g;
                    mainPath = pathName(side, out) + " at " + juce::String(kCompareHz[at], 0) + " Hz";
                }
            }
    if (widest <= kAudibleDb)
        return false;
    double fall = 0.0, rise = 0.0;
    for (size_t i = 0; i < main.size(); ++i)
        for (size_t j = i + 1; j < main.size(); ++j)
        {
            fall = std::max(fall, main[i] - main[j]);
            rise = std::max(rise, main[j] - main[i]);
        }
    if (!mayTurn && std::min(fall, rise) > kAudibleDb)
    {
        juce::String values;
        for (double v : main)
            values << juce::String(v, 2) << " ";
        failures.add(pot + " does not sweep " + mainPath + " one way (" + where + "): " + values.trimEnd() + " dB");
    }
    return true;
}

juce::StringArray sortedUpper(const juce::StringArray& list)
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
    std::vector<int> positions;
    for (int p = 0; p < 4; ++p)
    {
        bool seen = false;
        for (int q : positions)
            seen = seen || sortedUpper(sw.positions[q]) == sortedUpper(sw.positions[p]);
        if (!seen)
            positions.push_back(p);
    }
    return positions;
}

// One type in one precision ---------------------------------------------------

struct typerun
{
    juce::String type;
    bool isDouble = false;
    std::unique_ptr<qv::NetrunModule> module;
    std::unique_ptr<II_circuit> circuit; // kept until queued reports have arrived
    juce::StringArray failures;
    juce::StringArray reports;
    juce::StringArray shown;
};

thread_local typerun* currentRun = nullptr;
std::mutex alertLock;
juce::StringArray strayAlerts;

void onAlert(const juce::String& text)
{
    const std::lock_guard<std::mutex> guard(alertLock);
    if (currentRun != nullptr)
        currentRun->reports.add("alert: " + text);
    else
        strayAlerts.add(text);
}

template <typename T>
class player
{
public:
    player(spicecircuit<T>& circuit, typerun& r) : c(circuit), run(r) {}

    // The stage as it plays now: its filters once every glide has ended, and
    // the simulator's solution of the decks it builds now.
    measured measure(const juce::String& label)
    {
        auto& m = c.modelA;
        const auto& d = m.definition;
        measured a;
        a.label = label;
        for (auto& f : m.poleFilter)
            qvtest::settled(f);
        for (int at = 0; at < kFrequencies; ++at)
            for (int side = 0; side < 2; ++side)
                for (int out = 0; out < 2; ++out)
                {
                    const auto& f = m.poleFilter[kFilterOfPath[side][out]];
                    a.engine[at][side][out] = hasPath(d, side, out) && f.designValid ? filterResponse(f, kCompareHz[at])
                                                                                     : kNone;
                    a.reference[at][side][out] = kNone;
                }
        for (int side = 0; side < 2; ++side)
        {
            if ((side == 0 ? d.bInputA : d.bInputB) == 0)
                continue;
            const int flags = qv::deckAC | qv::deckPoleZero | (side == 1 ? qv::deckSideB : 0);
            c.simulate(m, flags, 0, T(1));
            const qv::spicedeck& deck = m.acDeck[side];
            a.decks[side] = deck.text;
            if (!deck.valid)
            {
                run.failures.add(label + ": the " + kInputNames[side] + " deck is invalid: "
                                 + deck.problems.joinIntoString("; "));
                continue;
            }
            const solution s = solveDeck(deck.lines);
            for (int at = 0; at < kFrequencies; ++at)
            {
                const cd in = nodeValue(s[(size_t) at], kInputNames[side]);
                for (int out = 0; out < 2; ++out)
                    if (hasPath(d, side, out))
                        a.reference[at][side][out] = nodeValue(s[(size_t) at], kOutputNames[out]) / (isNaN(in) ? 1.0 : in);
            }
        }
        judgeSetting(d, a, passive, run.failures);
        if (std::getenv("QV_TONESTACK_SHOW") != nullptr)
        {
            juce::String line = "  " + label + " (fit deviation " + juce::String(m.poleFilter[0].maxDeviation, 4) + ", "
                                + juce::String(c.analysisRuns) + " runs):";
            for (int side = 0; side < 2; ++side)
                for (int out = 0; out < 2; ++out)
                    if (hasPath(d, side, out))
                        line << " " << pathName(side, out) << " " << juce::String(dB(std::abs(a.engine[1][side][out])), 2)
                             << " dB";
            run.shown.add(line);
        }
        return a;
    }

    // Moves the knobs as a player does, measures, and moves them back.
    measured playAt(const settinglist& settings)
    {
        settinglist previous;
        for (const auto& [name, value] : settings)
        {
            previous.emplace_back(name, c.getParameterValue(name));
            c.storeAndApplyParameter(name, value, false, true);
        }
        measured a = measure(qvtest::settingsLabel(settings));
        for (auto it = previous.rbegin(); it != previous.rend(); ++it)
            c.storeAndApplyParameter(it->first, it->second, false, true);
        return a;
    }

    // The other switches' positions a check may need: a pot or switch that
    // acts only in another channel is tried there.
    std::vector<settinglist> contextsBesides(const juce::String& name, bool withPots)
    {
        std::vector<settinglist> contexts;
        for (const auto& other : c.modelA.definition.switches)
        {
            if (other.name.equalsIgnoreCase(name))
                continue;
            const int declared = (int) c.getParameterValue(other.name);
            for (int q : distinctPositions(other))
                if (declared < 0 || declared > 3 || sortedUpper(other.positions[q]) != sortedUpper(other.positions[declared]))
                    contexts.push_back({ { other.name, q } });
        }
        // Two channels built alike differ only once one of their pots moves.
        if (withPots)
            for (const auto& row : c.modelA.definition.components)
                if (row.name.startsWithIgnoreCase("POSITION_RPOT"))
                    contexts.push_back({ { row.name, row.value < 0.5 ? 0.9 : 0.1 } });
        return contexts;
    }

    // Two of those at once, for a control nested in two channel choices.
    static std::vector<settinglist> pairsOf(const std::vector<settinglist>& singles)
    {
        std::vector<settinglist> pairs;
        for (size_t i = 0; i < singles.size(); ++i)
            for (size_t j = i + 1; j < singles.size(); ++j)
                if (!singles[i][0].first.equalsIgnoreCase(singles[j][0].first))
                    pairs.push_back({ singles[i][0], singles[j][0] });
        return pairs;
    }

    void sweepPots()
    {
        const auto& d = c.modelA.definition;
        for (const auto& row : d.components)
        {
            if (!row.name.startsWithIgnoreCase("POSITION_RPOT"))
                continue;
            auto travelIn = [&](const settinglist& context) {
                std::vector<measured> travel;
                for (double p : { 0.0, 0.5, 1.0 })
                {
                    settinglist s = context;
                    s.emplace_back(row.name, p);
                    travel.push_back(playAt(s));
                }
                return travel;
            };
            const bool mayTurn = role != nullptr && excused(role->nonmonotonic, row.name);
            bool moved = judgeSweep(d, row.name, mayTurn, travelIn({}), "default", run.failures);
            const auto singles = contextsBesides({}, false);
            for (const auto& contexts : { singles, pairsOf(singles) })
                for (const auto& context : contexts)
                {
                    if (moved)
                        break;
                    moved = judgeSweep(d, row.name, mayTurn, travelIn(context), qvtest::settingsLabel(context), run.failures);
                }
            if (!moved && !(role != nullptr && excused(role->inert, row.name)))
                run.failures.add(row.name + " changes no response by more than 0.1 dB in any switch setting");
        }
    }

    void sweepSwitches()
    {
        const auto& d = c.modelA.definition;
        for (const auto& sw : d.switches)
        {
            const auto positions = distinctPositions(sw);
            std::vector<measured> results;
            for (int p : positions)
                results.push_back(playAt({ { sw.name, p } }));
            for (size_t i = 0; i < positions.size(); ++i)
                for (size_t j = i + 1; j < positions.size(); ++j)
                {
                    auto sameDecks = [](const measured& x, const measured& y) {
                        return x.decks[0] == y.decks[0] && x.decks[1] == y.decks[1];
                    };
                    bool decks = !sameDecks(results[i], results[j]);
                    bool response = responseChange(d, results[i], results[j]) > 0.005;
                    const auto singles = contextsBesides(sw.name, true);
                    for (const auto& contexts : { singles, pairsOf(singles) })
                    for (const auto& context : contexts)
                    {
                        if (decks && response)
                            break;
                        settinglist x = context, y = context;
                        x.emplace_back(sw.name, positions[i]);
                        y.emplace_back(sw.name, positions[j]);
                        const measured mx = playAt(x), my = playAt(y);
                        decks = decks || !sameDecks(mx, my);
                        response = response || responseChange(d, mx, my) > 0.005;
                    }
                    const juce::String pair = sw.name + " " + juce::String(positions[i]) + " and "
                                              + juce::String(positions[j]);
                    const juce::String key = sw.name + "/" + juce::String(positions[i]) + "/" + juce::String(positions[j]);
                    const bool excusedPair = role != nullptr && (excused(role->alike, key) || excused(role->inert, sw.name));
                    if (!decks)
                        run.failures.add(pair + " build the same decks in every setting of the other switches");
                    else if (!response && !excusedPair)
                        run.failures.add(pair + " play the same response in every setting of the other switches");
                }
        }
    }

    // One of the entry's extra settings as the knobs and switches it names;
    // a name ending in '*' is every row it begins.
    settinglist parseExtra(const juce::String& text)
    {
        settinglist settings;
        for (const auto& part : qvtest::words(text, ","))
        {
            const juce::String name = part.upToFirstOccurrenceOf("=", false, false).trim();
            const juce::String value = part.fromFirstOccurrenceOf("=", false, false).trim();
            juce::StringArray names;
            if (name.endsWithChar('*'))
            {
                for (const auto& row : c.modelA.definition.components)
                    if (row.name.startsWithIgnoreCase(name.dropLastCharacters(1)))
                        names.add(row.name);
            }
            else if (!c.getParameterValue(name).isVoid())
                names.add(name);
            if (names.isEmpty() || value.isEmpty())
                run.failures.add("the extra setting \"" + text + "\" names no parameter in \"" + part + "\"");
            for (const auto& n : names)
                settings.emplace_back(n, n.startsWithIgnoreCase("SWITCH_") ? juce::var(value.getIntValue())
                                                                           : juce::var(value.getDoubleValue()));
        }
        return settings;
    }

    // The entry's extra settings, each played and judged as the sweep's own;
    // an excused misfit's misses are printed instead.
    void playExtras()
    {
        if (role == nullptr)
            return;
        for (const auto& text : role->extra)
        {
            const settinglist settings = parseExtra(text);
            if (settings.empty())
                continue;
            const int before = run.failures.size();
            const measured m = playAt(settings);
            if (std::getenv("QV_TONESTACK_SHOW") != nullptr)
                for (int side = 0; side < 2; ++side)
                    for (int out = 0; out < 2; ++out)
                        if (hasPath(c.modelA.definition, side, out))
                            for (int at = 0; at < kFrequencies; ++at)
                                std::fprintf(stderr, "[ sweep ] %s [%s] %s, %s at %.0f Hz: plays %.2f dB, the simulator %.2f dB\n",
                                             run.type.toRawUTF8(), run.isDouble ? "double" : "float", text.toRawUTF8(),
                                             pathName(side, out).toRawUTF8(), kCompareHz[at],
                                             dB(std::abs(m.engine[at][side][out])),
                                             dB(std::abs(m.reference[at][side][out])));
            if (!isKnownMisfit(run.type, text))
                continue;
            // The list only shrinks: a listed setting that fits fails the run.
            if (run.failures.size() == before)
                run.failures.add("the known misfit \"" + text + "\" now fits: take it off the list");
            for (int i = before; i < run.failures.size(); ++i)
                std::printf("[ sweep ] %s [%s] known misfit: %s\n", run.type.toRawUTF8(),
                            run.isDouble ? "double" : "float", run.failures[i].toRawUTF8());
            run.failures.removeRange(before, run.failures.size() - before);
        }
    }

    spicecircuit<T>& c;
    typerun& run;
    const tonestackexpectation* role = nullptr;
    bool passive = false;
};

template <typename T>
void playType(typerun& run, const circuitregistryentry& entry)
{
    currentRun = &run;
    run.module = std::make_unique<qv::NetrunModule>(run.type);
    jcCircuit<T>* made = nullptr;
    if constexpr (std::is_same_v<T, float>)
        made = entry.floatCreator(run.type, 1, juce::ValueTree("circuit"), nullptr, run.module.get());
    else
        made = entry.doubleCreator(run.type, 1, juce::ValueTree("circuit"), nullptr, run.module.get());
    run.circuit.reset(made);
    auto* c = dynamic_cast<spicecircuit<T>*>(made);
    if (c == nullptr)
    {
        run.failures.add("the registry does not make a netlist circuit of this type");
        currentRun = nullptr;
        return;
    }
    c->loadNetlist();
    c->declareParameters();
    qvtest::prepareAsModule(*c);
    {
        const std::lock_guard<std::mutex> guard(alertLock);
        for (const auto& r : run.reports)
            run.failures.add("preparation reports " + r);
        run.reports.clear();
    }

    player<T> p(*c, run);
    p.role = findExpectation(run.type);
    p.passive = c->modelA.definition.kind == 1 && !(p.role != nullptr && p.role->gainReason != nullptr);
    p.measure("default");
    p.sweepPots();
    p.sweepSwitches();
    p.playExtras();
    currentRun = nullptr;
}

// The registry's entries of the family, in registration order.
const std::vector<const circuitregistryentry*>& familyEntries()
{
    static const std::vector<const circuitregistryentry*> entries = [] {
        auto ofFamily = [](const circuitregistryentry& e) {
            return e.categories.contains("Tonestacks") || e.categories.contains("Misc");
        };
        const int before = circuitRegistry::size();
        registerTonestackCircuits();
        std::vector<const circuitregistryentry*> list;
        for (int i = before; i < circuitRegistry::size(); ++i)
            if (ofFamily(circuitRegistry::get(i)))
                list.push_back(&circuitRegistry::get(i));
        // Registered before in this process: the entries already there.
        for (int i = 0; list.empty() && i < before; ++i)
            if (ofFamily(circuitRegistry::get(i)))
                list.push_back(&circuitRegistry::get(i));
        return list;
    }();
    return entries;
}

// Plays the types the filter selects, in both precisions, on as many
// threads as the simulator runs at once, and judges each.
void sweepTypes(const std::function<bool(const juce::String&)>& selects)
{
    SpiceInitialise();
    buildStockModels();
    std::vector<std::unique_ptr<typerun>> runs;
    for (const auto* e : familyEntries())
        if (selects(e->typeName))
            for (bool isDouble : { false, true })
            {
                auto r = std::make_unique<typerun>();
                r->type = e->typeName;
                r->isDouble = isDouble;
                runs.push_back(std::move(r));
            }
    if (runs.empty())
        GTEST_SKIP() << "no type of this group is registered yet";

    const auto previousSink = qv::setAlertSink(onAlert);
    int threads = 4;
    if (const char* limit = std::getenv("QV_TONESTACK_THREADS"))
        threads = std::max(1, std::atoi(limit));
    qvtest::runOnSimulatorThreads(runs.size(), threads, [&](size_t i) {
        auto& r = *runs[i];
        const auto* entry = circuitRegistry::find(r.type);
        if (r.isDouble)
            playType<double>(r, *entry);
        else
            playType<float>(r, *entry);
    });

    // Reports queued to the message thread arrive now.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    qv::setAlertSink(previousSink);

    for (auto& r : runs)
    {
        for (const auto& n : r->module->getNotices())
            r->reports.add("notice: " + n.text);
        {
            const std::lock_guard<std::mutex> guard(alertLock);
            for (const auto& a : strayAlerts)
                if (a.contains(r->type))
                    r->reports.addIfNotAlreadyThere("alert: " + a);
        }
        for (const auto& rep : r->reports)
            r->failures.addIfNotAlreadyThere("reports " + rep);
        EXPECT_TRUE(r->failures.isEmpty()) << r->type << " [" << (r->isDouble ? "double" : "float") << "]:\n  "
                                           << r->failures.joinIntoString("\n  ");
        if (std::getenv("QV_TONESTACK_SHOW") != nullptr)
            std::fprintf(stderr, "%s [%s]\n%s\n", r->type.toRawUTF8(), r->isDouble ? "double" : "float",
                         r->shown.joinIntoString("\n").toRawUTF8());
    }
    {
        const std::lock_guard<std::mutex> guard(alertLock);
        juce::StringArray unattributed;
        for (const auto& a : strayAlerts)
        {
            bool known = false;
            for (const auto& r : runs)
                known = known || a.contains(r->type);
            if (!known)
                unattributed.add(a);
        }
        strayAlerts.clear();
        EXPECT_TRUE(unattributed.isEmpty()) << "alerts of no known circuit:\n  " << unattributed.joinIntoString("\n  ");
    }
    for (auto& r : runs)
        r->circuit.reset();
    if (std::getenv("QV_TONESTACK_SHOW") != nullptr)
        std::fprintf(stderr, "worst miss: %.3f dB at 100 Hz, %.3f dB at 1 kHz, %.3f dB at 5 kHz\n", worstMiss[0],
                     worstMiss[1], worstMiss[2]);
}

// The groups the sweep runs in, side by side under ctest.
const std::vector<std::vector<const char*>>& groups()
{
    static const std::vector<std::vector<const char*>> g = {
        { "tonestack_passive_californian", "tonestack_passive_british", "tonestack_passive_fox",
          "tonestack_passive_jms", "tonestack_passive_british_w_volume" },
        { "tonestack_passive_s100_guitar", "tonestack_passive_s100_bass", "tonestack_passive_bkrg_1st",
          "tonestack_passive_bkrg_w_volume", "tonestack_passive_nv7000" },
        { "tonestack_7410", "tonestack_7410plus_rythm", "tonestack_7410plus_clean" },
        { "amp_ostrel_k20_tonestack", "amp_ostrel_tk18_tonestack", "amp_h_tonestack" },
        { "marlow_tonestack" },
        { "flathill_gain_a", "passive_tremchan_volume", "simple_splitter", "qt_merger_splitter",
          "qt_volume_treblebleed", "tonestack_passive_flathill_dual", "tonestack_passive_f_dual_input" },
        { "tonestack_traxii", "tonestack_2870", "tonestack_clean_traxii", "tonestack_clean_2870" },
    };
    return g;
}

bool inGroup(size_t group, const juce::String& type)
{
    for (const char* name : groups()[group])
        if (type == name)
            return true;
    return false;
}

bool inAnyGroup(const juce::String& type)
{
    for (size_t g = 0; g < groups().size(); ++g)
        if (inGroup(g, type))
            return true;
    return false;
}

TEST(TonestackValidation, ClassicStacks)
{
    sweepTypes([](const juce::String& t) { return inGroup(0, t); });
}
TEST(TonestackValidation, Staple100BrackenrigNv7000)
{
    sweepTypes([](const juce::String& t) { return inGroup(1, t); });
}
TEST(TonestackValidation, Stacks7410)
{
    sweepTypes([](const juce::String& t) { return inGroup(2, t); });
}
TEST(TonestackValidation, OstrelDemon)
{
    sweepTypes([](const juce::String& t) { return inGroup(3, t); });
}
TEST(TonestackValidation, Marlow)
{
    sweepTypes([](const juce::String& t) { return inGroup(4, t); });
}
TEST(TonestackValidation, VolumesMergersAndDualInputs)
{
    sweepTypes([](const juce::String& t) { return inGroup(5, t); });
}
TEST(TonestackValidation, WithTheirTriode)
{
    sweepTypes([](const juce::String& t) { return inGroup(6, t); });
}
TEST(TonestackValidation, EveryOtherRegisteredType)
{
    sweepTypes([](const juce::String& t) { return !inAnyGroup(t); });
}

// The judges themselves, on made-up responses: each fault is found, a sound
// setting passes.
TEST(TonestackValidationChecks, FindTheFaultsTheyAreFor)
{
    spicedefinition d;
    d.bInputA = 1;
    d.bOutputA = 1;
    auto flat = [](double gainDb, double referenceDb) {
        measured m;
        m.label = "probe";
        for (int at = 0; at < kFrequencies; ++at)
            for (int side = 0; side < 2; ++side)
                for (int out = 0; out < 2; ++out)
                {
                    m.engine[at][side][out] = std::pow(10.0, gainDb / 20.0);
                    m.reference[at][side][out] = std::pow(10.0, referenceDb / 20.0);
                }
        return m;
    };
    juce::StringArray f;
    judgeSetting(d, flat(-6.0, -6.05), true, f);
    EXPECT_TRUE(f.isEmpty()) << f.joinIntoString("\n");
    judgeSetting(d, flat(-6.0, -6.4), true, f);
    EXPECT_EQ(f.size(), kFrequencies) << f.joinIntoString("\n");
    f.clear();
    judgeSetting(d, flat(-90.0, -95.0), true, f); // silence both ways
    EXPECT_TRUE(f.isEmpty()) << f.joinIntoString("\n");
    judgeSetting(d, flat(0.5, 0.5), true, f);
    EXPECT_EQ(f.size(), kFrequencies) << "a passive network above unity";
    f.clear();
    judgeSetting(d, flat(0.5, 0.5), false, f);
    EXPECT_TRUE(f.isEmpty());
    measured unfitted = flat(-6.0, -6.0);
    unfitted.engine[0][0][0] = kNone;
    judgeSetting(d, unfitted, true, f);
    ASSERT_EQ(f.size(), 1);
    EXPECT_TRUE(f[0].contains("no fitted filter"));

    f.clear();
    const std::vector<measured> oneWay = { flat(-20.0, 0), flat(-10.0, 0), flat(-3.0, 0) };
    const std::vector<measured> turning = { flat(-20.0, 0), flat(-3.0, 0), flat(-10.0, 0) };
    const std::vector<measured> still = { flat(-6.0, 0), flat(-6.05, 0), flat(-6.0, 0) };
    EXPECT_TRUE(judgeSweep(d, "POSITION_RPOT_X", false, oneWay, "probe", f));
    EXPECT_TRUE(f.isEmpty());
    EXPECT_TRUE(judgeSweep(d, "POSITION_RPOT_X", false, turning, "probe", f));
    EXPECT_EQ(f.size(), 1);
    f.clear();
    EXPECT_TRUE(judgeSweep(d, "POSITION_RPOT_X", true, turning, "probe", f));
    EXPECT_TRUE(f.isEmpty());
    EXPECT_FALSE(judgeSweep(d, "POSITION_RPOT_X", false, still, "probe", f));

    // Positions whose lists name the same elements (any order or case) are
    // one position.
    const spiceswitch sw = spiceswitch::make("SWITCH_X", "R1 C2", "c2 r1", "R3", "");
    EXPECT_EQ(distinctPositions(sw), (std::vector<int> { 0, 2, 3 }));
}
} // namespace
} // namespace
} // namespace tonestackvalidation_tests
