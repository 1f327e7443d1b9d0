// Simulator driver costs: the analyses a netlist stage runs when it is prepared,
// timed against the simulator's own operating point of the same circuit loaded
// through its plain interface in the same run, and the resident memory that
// runs leave behind.

#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "tests/support/spicefixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace
{
using clock_type = std::chrono::steady_clock;

double secondsSince (clock_type::time_point start)
{
    return std::chrono::duration<double> (clock_type::now() - start).count();
}

/** The reference: load, operating point, read one vector, remove, with nothing of the driver. */
void plainOperatingPoint (const juce::StringArray& deck, const char* vector)
{
    std::lock_guard<std::recursive_mutex> guard (qv::spiceLock());
    qv::spicesession::instance().start();
    qv::spicelibraryscope scope;
    const auto& lib = qv::spicesession::instance().library();
    std::vector<std::string> lines;
    for (const auto& l : deck)
        if (! l.startsWithChar ('.'))
            lines.push_back (l.toStdString());
    for (const auto& f : { ".func LIMIT(x,a,b) {min(max(x, a), b)}", ".func PWR(x,a) {abs(x) ** a}",
                           ".func PWRS(x,a) {sgn(x) * PWR(x,a)}", ".end" })
        lines.insert (f[1] == 'e' ? lines.end() : lines.begin() + 1, f);
    std::vector<char*> argv;
    for (auto& l : lines)
        argv.push_back (l.data());
    argv.push_back (nullptr);
    lib.circ (argv.data());
    lib.command ((char*) "op");
    benchmark::DoNotOptimize (lib.vectorInfo ((char*) vector));
    lib.command ((char*) "destroy all");
    lib.command ((char*) "remcirc");
}

void rcAnalysisSet()
{
    spicevaluelist op;
    SpiceRunOperatingPoint (qvtest::rcLowpassOp(), &op);
    spicetransfers transfers;
    spicepolezeros pz;
    transfers.wantAll();
    pz.wantAll();
    SpiceRunTransfer (qvtest::rcLowpassAc(), "InA", &transfers, &pz);
    spiceoutputimpedance z;
    SpiceRunOutputImpedance (qvtest::dividerOutz(), &z);
    benchmark::DoNotOptimize (z.impedance);
}

void triodeAnalysisSet()
{
    spicevaluelist op;
    SpiceRunOperatingPoint (qvtest::triodeStage (".op", false), &op);
    spicedcsweep sweep (256);
    sweep.kind = 2;
    sweep.from = -250.0;
    SpiceRunDcTransfer (qvtest::triodeStageDc(), &sweep);
    spicetransfers transfers;
    spicepolezeros pz;
    transfers.wantAll();
    pz.wantAll();
    SpiceRunTransfer (qvtest::triodeStageSmallSignal (1.6e-3, 62.5e3), "InA", &transfers, &pz);
    spiceoutputimpedance z;
    auto outz = qvtest::triodeStage (".ac lin 3 250 750");
    outz.add ("Rout_OUTZ 0 OutA 100meg");
    SpiceRunOutputImpedance (outz, &z);
    benchmark::DoNotOptimize (z.impedance);
}

template <typename Set>
void timeAgainstPlainOp (benchmark::State& state, Set analysisSet, const juce::StringArray& opDeck, const char* vector)
{
    SpiceInitialise();
    double setSeconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state)
    {
        auto t0 = clock_type::now();
        analysisSet();
        const double set = secondsSince (t0);
        t0 = clock_type::now();
        plainOperatingPoint (opDeck, vector);
        referenceSeconds += secondsSince (t0);
        setSeconds += set;
        state.SetIterationTime (set);
    }
    const double n = (double) state.iterations();
    state.counters["set_us"] = 1e6 * setSeconds / n;
    state.counters["plain_op_us"] = 1e6 * referenceSeconds / n;
    state.counters["set_over_plain_op"] = referenceSeconds > 0.0 ? setSeconds / referenceSeconds : 0.0;
}

double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}
} // namespace

static void BM_RcDeckAnalysisSet (benchmark::State& state)
{
    timeAgainstPlainOp (state, rcAnalysisSet, qvtest::rcLowpassOp(), "outa");
}
BENCHMARK (BM_RcDeckAnalysisSet)->UseManualTime()->Unit (benchmark::kMicrosecond);

static void BM_TriodeStageAnalysisSet (benchmark::State& state)
{
    timeAgainstPlainOp (state, triodeAnalysisSet, qvtest::triodeStage (".op", false), "plate");
}
BENCHMARK (BM_TriodeStageAnalysisSet)->UseManualTime()->Unit (benchmark::kMicrosecond);

// The library's allocator cannot be replaced from outside, so what runs leave
// behind is measured instead: resident memory across 3000 runs after a warm-up.
static void BM_ResidentGrowthPer1000Runs (benchmark::State& state)
{
    SpiceInitialise();
    for (int i = 0; i < 200; ++i)
        rcAnalysisSet();
    double growth = 0.0;
    for (auto _ : state)
    {
        const double before = residentBytes();
        for (int i = 0; i < 1000; ++i)
            rcAnalysisSet();   // three runs each
        growth += (residentBytes() - before) / 3.0;
    }
    state.counters["rss_growth_kib_per_1000_runs"] = growth / 1024.0 / (double) state.iterations();
}
BENCHMARK (BM_ResidentGrowthPer1000Runs)->Iterations (1)->Unit (benchmark::kMillisecond);

// A DC sweep walks its points one simulator run at a time, and a steep curve
// (a diode gate's) takes thousands. The cost of a point in such a sweep is
// timed against a point of a short sweep of the same circuit in the same run:
// near 1 while the simulator's own bookkeeping does not grow with the walk.
static void BM_DenseDcSweepPointOverShortSweepPoint (benchmark::State& state)
{
    SpiceInitialise();
    const auto sweepPoints = [] (double slopeScale, double& seconds) {
        spicedcsweep sweep;
        sweep.kind = 3;
        sweep.from = -9.0;
        sweep.to = 9.0;
        sweep.slopeScale = slopeScale;
        sweep.steps = 100;
        const auto t0 = clock_type::now();
        SpiceRunDcTransfer (qvtest::diodeClipperDc(), &sweep);
        seconds += secondsSince (t0);
        return (double) sweep.x.size();
    };
    double denseSeconds = 0.0, shortSeconds = 0.0, densePoints = 0.0, shortPoints = 0.0;
    for (auto _ : state)
    {
        double seconds = 0.0;
        densePoints += sweepPoints (20.0, seconds);
        denseSeconds += seconds;
        state.SetIterationTime (seconds);
        shortPoints += sweepPoints (0.3, shortSeconds);
    }
    const double densePoint = denseSeconds / std::max (1.0, densePoints);
    const double shortPoint = shortSeconds / std::max (1.0, shortPoints);
    state.counters["dense_points"] = densePoints / (double) state.iterations();
    state.counters["short_points"] = shortPoints / (double) state.iterations();
    state.counters["dense_us_per_point"] = 1e6 * densePoint;
    state.counters["short_us_per_point"] = 1e6 * shortPoint;
    state.counters["dense_point_over_short_point"] = shortPoint > 0.0 ? densePoint / shortPoint : 0.0;
}
BENCHMARK (BM_DenseDcSweepPointOverShortSweepPoint)->UseManualTime()->Iterations (2)->Unit (benchmark::kMillisecond);
