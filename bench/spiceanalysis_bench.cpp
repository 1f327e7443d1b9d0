// Costs of the circuit-side analyses: a tone-stack pot move (the deck rebuilt,
// transfer and pole-zero analyses, pole filters fitted and switched) and a
// tube stage's full analysis set (supply, DC transfer, small-signal fit),
// each timed against one plain operating point of the same circuit through
// the simulator's own interface in the same run.
//
// Targets: a tone-stack pot move re-analysed in at most 5 ms; a full
// tube-stage analysis in at most 30 ms ("ms_per_set").

#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using clock_type = std::chrono::steady_clock;

struct row
{
    const char* name;
    double value;
    double taper = 0.0;
    const char* text = "";
};

class benchstage : public spicecircuit<float>
{
public:
    benchstage(const char* type, int kind, std::initializer_list<row> rows, juce::StringArray inputs)
        : spicecircuit<float>(type, 1, juce::ValueTree("circuit"), nullptr, nullptr)
    {
        sampleRate = 48000.0;
        const auto* texts = qv::netlistlibrary::get().find(type);
        auto& d = modelA.definition;
        d.netlistText[0] = texts->full;
        d.netlistText[1] = texts->dc;
        d.netlistText[2] = texts->capacitorFree;
        for (const auto& r : rows)
        {
            spicecomponent c;
            c.name = r.name;
            c.value = r.value;
            c.taper = r.taper;
            c.text = r.text;
            d.components.push_back(c);
        }
        d.kind = kind;
        d.bInputA = d.bOutputA = 1;
        d.inputPins = inputs;
        d.outputPins = { "OutA" };
        finishDefinition();
        declareParameters();
        sampleRateChanged();
    }
};

// The reference: load the capacitor-free deck, operating point, read one
// vector, remove, with nothing of the driver.
void plainOperatingPoint(const juce::StringArray& deck)
{
    std::lock_guard<std::recursive_mutex> guard(qv::spiceLock());
    qv::spicesession::instance().start();
    qv::spicelibraryscope scope;
    const auto& lib = qv::spicesession::instance().library();
    std::vector<std::string> lines;
    for (const auto& l : deck)
        if (!l.startsWithChar('.'))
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

template <class Ours, class Reference>
void timeSets(benchmark::State& state, Ours&& ours, Reference&& reference)
{
    double oursSeconds = 0.0, referenceSeconds = 0.0;
    int64_t sets = 0;
    for (auto _ : state)
    {
        const auto t0 = clock_type::now();
        ours();
        const auto t1 = clock_type::now();
        reference();
        const auto t2 = clock_type::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(a);
        oursSeconds += a;
        referenceSeconds += std::chrono::duration<double>(t2 - t1).count();
        ++sets;
    }
    if (sets > 0 && referenceSeconds > 0.0)
    {
        state.counters["ms_per_set"] = oursSeconds * 1e3 / double(sets);
        state.counters["plain_op_ms"] = referenceSeconds * 1e3 / double(sets);
        state.counters["ratio_vs_plain_op"] = oursSeconds / referenceSeconds;
    }
}

void ToneStackPotMove(benchmark::State& state)
{
    SpiceInitialise();
    benchstage stack("tonestack_passive_british", 1,
                     { { "C1", 4.7e-10 }, { "C2", 2.2e-08 }, { "C3", 2.2e-08 }, { "R1", 33000 }, { "R2", 517000 },
                       { "META_OUTZ_RInA", 1300 }, { "POSITION_RPOT_TREBLE", 0.5 }, { "RPOT_TREBLE", 220000, 1 },
                       { "RPOT_BASS", 1000000, 9 }, { "POSITION_RPOT_BASS", 0.5 }, { "RPOT_MID", 25000, 1 },
                       { "POSITION_RPOT_MID", 0.5 } },
                     { "InA" });
    stack.updateModel();
    stack.simulate(stack.modelA, qv::deckOperatingPoint, 0, 1.0f);
    const juce::StringArray op = stack.modelA.opDeck.lines;
    int move = 0;
    timeSets(
        state,
        [&] {
            // Alternate positions: every move is a new deck.
            stack.storeAndApplyParameter("POSITION_RPOT_TREBLE", (move++ & 1) ? 0.3 : 0.7, false, true);
        },
        [&] { plainOperatingPoint(op); });
}
BENCHMARK(ToneStackPotMove)->UseManualTime()->Unit(benchmark::kMillisecond);

void TubeStageFullAnalysis(benchmark::State& state)
{
    SpiceInitialise();
    benchstage stage("tubecircuit_standard_01", 2,
                     { { "VHT", 300 }, { "R1", 1e6 }, { "R2", 33000 }, { "R3", 1500 }, { "R4", 100000 },
                       { "C21", 22e-6 }, { "META_OUTZ_RInA", 1 }, { "V1a", 0, 0, "12AX7A_KR" },
                   { "<gm.v1a>", 0, 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}" } },
                     { "InA", "VPP" });
    stage.simulate(stage.modelA, qv::deckOperatingPoint, 0, 1.0f);
    const juce::StringArray op = stage.modelA.opDeck.lines;
    int pass = 0;
    timeSets(
        state,
        [&] {
            // A new rate forgets every analysed deck, so the whole set runs.
            stage.sampleRate = (pass++ & 1) ? 48000.0 : 96000.0;
            stage.sampleRateChanged();
            stage.analyseSupply();
            stage.analyseDc();
            stage.updateModel();
        },
        [&] { plainOperatingPoint(op); });
}
BENCHMARK(TubeStageFullAnalysis)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
