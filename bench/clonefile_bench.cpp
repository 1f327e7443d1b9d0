// Loading a super clone's model image: four morph entries with four
// 1024-tap kernels each, read and resampled to 44.1 kHz, against decoding
// the same number of bytes as plain doubles (the least any reader does).

#include "bench/bench_pair.h"
#include "clones/clonefilereader.h"
#include "tests/clones/clonefilewriter.h"

#include <cstring>
#include <sstream>

namespace {

// Times parsing one clone image held in memory against a memcpy of the same bytes. The image is
// built before the timing starts, and both timed lambdas read that one string, so neither building
// it nor file access enters the figures. params and model live outside the loop, so each read
// lands in objects that earlier reads have already filled.
std::string superClone() {
    clonefixture::Clone c;
    c.morphEnabled = true;
    c.prePoints = c.postPoints = c.minusCabPoints = {{0, 100, 0, 1, 0, 1}, {0, 8000, -6, 0.5, -6, 0.5}};
    for (int k = 0; k < 4; ++k) c.head.kernels[k].assign(1024, 0.001 * (k + 1));
    c.entries.resize(4);
    for (auto& e : c.entries) {
        e.name = "entry";
        for (int k = 0; k < 4; ++k) e.params.kernels[k].assign(1024, 0.002 * (k + 1));
        e.params.bias.table.assign(101, -0.1);
    }
    c.levelTables[0].assign(101, 1.0);
    return clonefixture::write(c);
}

template <typename T>
void BM_ReadSuperClone(benchmark::State& state) {
    const std::string bytes = superClone();
    // Integer division drops up to seven trailing bytes, so the memcpy cannot run past the image:
    // 100 bytes would give 12 doubles and a copy of 96.
    std::vector<double> plain(bytes.size() / 8);
    kvtTG::WHModelParameters<T> params;
    kvtTG::CloneModelState<T> model;
    bool ok = true;
    const auto t = qvbench::timePairTotals(
        state, 1, [] {},
        [&] {
            std::istringstream in(bytes);
            // &= lets ok fall to false but never rise again, so one refused read spoils the whole
            // run.
            ok &= kvtTG::readCloneModelParameters(in, params, model, T(44100)).ok;
            benchmark::DoNotOptimize(model.morphEntries.data());
        },
        [&] {
            std::memcpy(plain.data(), bytes.data(), plain.size() * 8);
            benchmark::DoNotOptimize(plain.data());
        });
    if (!ok) state.SkipWithError("the clone was refused");
    if (t.items > 0 && t.referenceSeconds > 0) {
        state.counters["us_per_load"] = t.oursSeconds * 1e6 / double(t.items);
        state.counters["ratio_vs_plain_decode"] = t.oursSeconds / t.referenceSeconds;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * t.items);
}

BENCHMARK_TEMPLATE(BM_ReadSuperClone, float)->UseManualTime();
BENCHMARK_TEMPLATE(BM_ReadSuperClone, double)->UseManualTime();

}  // namespace
