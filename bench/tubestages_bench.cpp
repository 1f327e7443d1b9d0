// What preparing a tube stage costs: every registered type of the family,
// created fresh and taken through all of a module's prepare phases (supply,
// loads, DC transfer, the small-signal fit of every path), timed against
// one plain operating point of the same stage's deck through the
// simulator's own interface in the same run. The slowest ten types are
// named on the first pass and reported as counters (slowest_1_ms ...), the
// whole family as total_ms against plain_op_total_ms.

#include "tests/support/preparestage.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/netlist/stockmodels.h"
#include "circuits/tubes/tuberegistration.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace
{
using clock_type = std::chrono::steady_clock;

double secondsSince(clock_type::time_point t)
{
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// The tube-stage entries the family's registration adds.
const std::vector<const circuitregistryentry*>& tubeEntries()
{
    static const std::vector<const circuitregistryentry*> entries = [] {
        const int before = circuitRegistry::size();
        registerTubeStageCircuits();
        std::vector<const circuitregistryentry*> list;
        for (int i = before; i < circuitRegistry::size(); ++i)
            list.push_back(&circuitRegistry::get(i));
        return list;
    }();
    return entries;
}

// One plain operating point of a deck: load, "op", read a vector, remove.
void plainOperatingPoint(const juce::StringArray& deck)
{
    std::lock_guard<std::recursive_mutex> guard(qv::spiceLock());
    qv::spicesession::instance().start();
    qv::spicelibraryscope scope;
    const auto& lib = qv::spicesession::instance().library();
    std::vector<std::string> lines;
    for (const auto& l : deck)
        if (!l.startsWithChar('.') || l.startsWithIgnoreCase(".model"))
            lines.push_back(l.toStdString());
    for (const auto& f : { ".func LIMIT(x,a,b) {min(max(x, a), b)}", ".func PWR(x,a) {abs(x) ** a}",
                           ".func PWRS(x,a) {sgn(x) * PWR(x,a)}", ".end" })
        lines.insert(f[1] == 'e' ? lines.end() : lines.begin() + 1, f);
    std::vector<char*> argv;
    for (auto& l : lines)
        argv.push_back(l.data());
    argv.push_back(nullptr);
    lib.circ(argv.data());
    lib.command((char*) "op");
    benchmark::DoNotOptimize(lib.vectorInfo((char*) "outa"));
    lib.command((char*) "destroy all");
    lib.command((char*) "remcirc");
}

struct timing
{
    juce::String type;
    double prepare = 0.0; // seconds, all prepare phases of a fresh stage
    double plain = 0.0;   // seconds, one plain operating point of its deck
};

// A fresh stage of the type through every prepare phase.
timing timeType(const circuitregistryentry& entry)
{
    timing t;
    t.type = entry.typeName;
    const auto start = clock_type::now();
    std::unique_ptr<jcCircuit<float>> made(entry.floatCreator(entry.typeName, 1, juce::ValueTree("circuit"), nullptr, nullptr));
    auto* c = dynamic_cast<spicecircuit<float>*>(made.get());
    if (c == nullptr)
        return t;
    c->loadNetlist();
    c->declareParameters();
    qvtest::prepareAsModule(*c, 48000.0);
    t.prepare = secondsSince(start);

    c->simulate(c->modelA, qv::deckOperatingPoint, 0, 1.0f);
    const juce::StringArray op = c->modelA.opDeck.lines;
    const auto plainStart = clock_type::now();
    plainOperatingPoint(op);
    t.plain = secondsSince(plainStart);
    return t;
}

void TubeStagePreparation(benchmark::State& state)
{
    SpiceInitialise();
    buildStockModels();
    const auto& entries = tubeEntries();
    std::vector<double> prepareSum(entries.size(), 0.0), plainSum(entries.size(), 0.0);
    int64_t passes = 0;
    for (auto _ : state)
    {
        double pass = 0.0;
        for (size_t i = 0; i < entries.size(); ++i)
        {
            const timing t = timeType(*entries[i]);
            prepareSum[i] += t.prepare;
            plainSum[i] += t.plain;
            pass += t.prepare;
        }
        state.SetIterationTime(pass);
        ++passes;
    }
    if (passes == 0 || entries.empty())
        return;

    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return prepareSum[a] > prepareSum[b]; });

    double total = 0.0, plainTotal = 0.0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        total += prepareSum[i];
        plainTotal += plainSum[i];
    }
    const double n = double(passes);
    state.counters["types"] = double(entries.size());
    state.counters["total_ms"] = total * 1e3 / n;
    state.counters["plain_op_total_ms"] = plainTotal * 1e3 / n;
    state.counters["ratio_vs_plain_op"] = plainTotal > 0.0 ? total / plainTotal : 0.0;

    static std::once_flag named;
    std::call_once(named, [&] { std::printf("Slowest tube stages to prepare (ms per fresh stage, plain operating point):\n"); });
    for (size_t k = 0; k < std::min<size_t>(10, order.size()); ++k)
    {
        const size_t i = order[k];
        state.counters["slowest_" + std::to_string(k + 1) + "_ms"] = prepareSum[i] * 1e3 / n;
        std::printf("  %2zu. %-28s %9.2f ms  (plain op %.3f ms, x%.0f)\n", k + 1, entries[i]->typeName.toRawUTF8(),
                    prepareSum[i] * 1e3 / n, plainSum[i] * 1e3 / n,
                    plainSum[i] > 0.0 ? prepareSum[i] / plainSum[i] : 0.0);
    }
    std::fflush(stdout);
}
BENCHMARK(TubeStagePreparation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace
