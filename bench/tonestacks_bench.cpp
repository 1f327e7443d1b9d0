// What a knob move costs on the largest tone stacks: each stack is created
// and prepared once, then every pot is moved through its travel, each move a
// setParameter of its POSITION_ parameter with the re-fit of the stage's
// paths that it sets off. Each move is timed against one plain AC analysis
// of the deck the stage builds at that setting, run through the simulator's
// own interface in the same run. The ten slowest moves are named on the
// first pass and reported as counters (slowest_1_ms ...), the whole sweep
// as total_ms against plain_ac_total_ms.

#include "tests/support/preparestage.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/netlist/deckbuilder.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/netlist/stockmodels.h"
#include "circuits/tonestacks/tonestacks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using clock_type = std::chrono::steady_clock;

double secondsSince(clock_type::time_point t)
{
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// The stacks timed: the two named for their size, then the next largest
// decks of the family, up to this many in all.
constexpr size_t kStacks = 6;
const char* const kAlwaysTimed[] = { "marlow_tonestack", "amp_h_tonestack" };

const std::vector<const circuitregistryentry*>& familyEntries()
{
    static const std::vector<const circuitregistryentry*> entries = [] {
        const int before = circuitRegistry::size();
        registerTonestackCircuits();
        std::vector<const circuitregistryentry*> list;
        for (int i = before; i < circuitRegistry::size(); ++i)
        {
            const auto& e = circuitRegistry::get(i);
            if (e.categories.contains("Tonestacks") || e.categories.contains("Misc"))
                list.push_back(&e);
        }
        return list;
    }();
    return entries;
}

using stageptr = std::unique_ptr<jcCircuit<float>>;

spicecircuit<float>* makePrepared(const circuitregistryentry& entry, stageptr& owner)
{
    owner.reset(entry.floatCreator(entry.typeName, 1, juce::ValueTree("circuit"), nullptr, nullptr));
    auto* c = dynamic_cast<spicecircuit<float>*>(owner.get());
    if (c == nullptr)
        return nullptr;
    c->loadNetlist();
    c->declareParameters();
    qvtest::prepareAsModule(*c, 48000.0);
    return c;
}

// The largest stacks by the length of their signal deck.
std::vector<const circuitregistryentry*> largestStacks()
{
    struct sized
    {
        const circuitregistryentry* entry;
        int lines;
    };
    std::vector<sized> all;
    for (const auto* e : familyEntries())
    {
        stageptr owner;
        owner.reset(e->floatCreator(e->typeName, 1, juce::ValueTree("circuit"), nullptr, nullptr));
        auto* c = dynamic_cast<spicecircuit<float>*>(owner.get());
        if (c == nullptr)
            continue;
        c->loadNetlist();
        const bool named = std::any_of(std::begin(kAlwaysTimed), std::end(kAlwaysTimed),
                                       [&](const char* n) { return e->typeName == n; });
        all.push_back({ e, named ? 1 << 20 : c->modelA.definition.netlistLines[spicedefinition::acNetlist].size() });
    }
    std::stable_sort(all.begin(), all.end(), [](const sized& a, const sized& b) { return a.lines > b.lines; });
    std::vector<const circuitregistryentry*> chosen;
    for (size_t i = 0; i < std::min(kStacks, all.size()); ++i)
        chosen.push_back(all[i].entry);
    return chosen;
}

// One plain AC analysis of a deck: load, a sweep over the audio band, remove.
double plainAcSeconds(const juce::StringArray& deck)
{
    std::vector<std::string> cards;
    for (const auto& l : deck)
    {
        const juce::String first = l.upToFirstOccurrenceOf(" ", false, false).toLowerCase();
        if (first != ".ac" && first != ".pz" && first != ".op" && first != "rout_outz")
            cards.push_back(l.toStdString());
    }
    cards.push_back(".end");
    const std::lock_guard<std::recursive_mutex> guard(qv::spiceLock());
    qv::spicelibraryscope scope;
    auto& session = qv::spicesession::instance();
    session.start();
    const auto start = clock_type::now();
    if (session.load(cards) == 0)
        session.analyse("ac dec 10 20 20000");
    session.unload();
    return secondsSince(start);
}

struct move
{
    juce::String label;
    double seconds = 0.0; // setParameter and the re-fit it triggers
    double plain = 0.0;   // one plain AC analysis of the deck at that setting
};

// Every pot of a stack through its travel, from the position before.
std::vector<move> sweepKnobs(const circuitregistryentry& entry)
{
    std::vector<move> moves;
    stageptr owner;
    auto* c = makePrepared(entry, owner);
    if (c == nullptr)
        return moves;
    const auto rows = c->modelA.definition.components;
    for (const auto& row : rows)
    {
        if (!row.name.startsWithIgnoreCase("POSITION_"))
            continue;
        const double travel[] = { 0.0, 0.25, 0.5, 0.75, 1.0, row.value };
        for (size_t i = 0; i < std::size(travel); ++i)
        {
            const double p = travel[i];
            move m;
            m.label = entry.typeName + " " + row.name + "=" + juce::String(p, 2);
            if (i + 1 == std::size(travel))
                m.label << " (back to its default)";
            const auto start = clock_type::now();
            c->storeAndApplyParameter(row.name, p, false, true);
            m.seconds = secondsSince(start);
            c->simulate(c->modelA, qv::deckAC | qv::deckPoleZero, 0, 1.0f);
            m.plain = plainAcSeconds(c->modelA.acDeck[0].lines);
            moves.push_back(m);
        }
    }
    return moves;
}

void TonestackKnobMoves(benchmark::State& state)
{
    SpiceInitialise();
    buildStockModels();
    const auto stacks = largestStacks();
    std::vector<move> sums;
    int64_t passes = 0;
    for (auto _ : state)
    {
        double pass = 0.0;
        size_t k = 0;
        for (const auto* e : stacks)
            for (const auto& m : sweepKnobs(*e))
            {
                if (k == sums.size())
                    sums.push_back({ m.label, 0.0, 0.0 });
                sums[k].seconds += m.seconds;
                sums[k].plain += m.plain;
                pass += m.seconds;
                ++k;
            }
        state.SetIterationTime(pass);
        ++passes;
    }
    if (passes == 0 || sums.empty())
        return;

    double total = 0.0, plainTotal = 0.0;
    for (const auto& m : sums)
    {
        total += m.seconds;
        plainTotal += m.plain;
    }
    const double n = double(passes);
    state.counters["stacks"] = double(stacks.size());
    state.counters["moves"] = double(sums.size());
    state.counters["total_ms"] = total * 1e3 / n;
    state.counters["plain_ac_total_ms"] = plainTotal * 1e3 / n;
    state.counters["ratio_vs_plain_ac"] = plainTotal > 0.0 ? total / plainTotal : 0.0;

    std::vector<move> order = sums;
    std::sort(order.begin(), order.end(), [](const move& a, const move& b) { return a.seconds > b.seconds; });
    static std::once_flag named;
    std::call_once(named, [&] { std::printf("Slowest knob moves (ms per move, plain AC analysis of the same deck):\n"); });
    for (size_t k = 0; k < std::min<size_t>(10, order.size()); ++k)
    {
        const auto& m = order[k];
        state.counters["slowest_" + std::to_string(k + 1) + "_ms"] = m.seconds * 1e3 / n;
        std::printf("  %2zu. %-56s %8.2f ms  (plain AC %.3f ms, x%.1f)\n", k + 1, m.label.toRawUTF8(),
                    m.seconds * 1e3 / n, m.plain * 1e3 / n, m.plain > 0.0 ? m.seconds / m.plain : 0.0);
    }
    std::fflush(stdout);
}
BENCHMARK(TonestackKnobMoves)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace
