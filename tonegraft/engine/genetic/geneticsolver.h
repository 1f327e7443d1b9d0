#pragma once

// The fit's way into the genetic search: the caller describes a problem
// once (named genes with their ranges, named objectives), sets the search
// settings, and calls `solve` as often as it likes. Each call is one whole
// run of the engine, which the solver owns so that its random stream runs
// on from run to run; a run may be seeded from the best solution of the one
// before, drawing some initial candidates close to it.
//
// A run can fail, and then `solve` says so instead of looping: a problem
// whose gene range is empty is refused by `setProblem`, a run whose
// evaluation keeps rejecting candidates stops at the engine's attempt limit,
// and a stop request (from any thread) ends the run within the generation
// in flight. The fit treats a false `solve` as an unsuccessful clone.

#include "tonegraft/engine/genetic/geneticsearch.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvtTG {

struct GAFloatGene {
    float value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    std::string name;
    bool fixed = false;
};

struct GAIntGene {
    std::int32_t value = 0;
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::string name;
    bool fixed = false;
};

// Carried through every operator unchanged (the fit leaves them empty).
struct GANamedValue {
    std::int32_t value = 0;
    std::string name;
};

template <typename T>
struct GASolution;

template <typename T>
struct GAObjective {
    T value = 0;
    std::string name;
    // Lower is better. Called from the worker threads at once, each with
    // its own copy of the candidate. Negative, infinite or NaN results, or a
    // missing function, make the candidate invalid.
    std::function<T(GASolution<T>&)> function;
};

template <typename T>
struct GASolution {
    std::vector<GAFloatGene> floatGenes;
    std::vector<GAIntGene> intGenes;
    std::vector<GANamedValue> extraValuesA, extraValuesB;
    std::uint64_t extraWord = 0;
    std::vector<GAObjective<T>> objectives;
};

template <typename T>
struct GAMiddleCost {
    std::vector<GAObjective<T>> objectives;
};

// The search settings, assigned as a whole before a run.
template <typename T>
struct GASolverSettings {
    // With seeding on, every seedEvery-th initial draw of a run (the first
    // included) lies near the previous best; at least 1.
    std::int32_t seedEvery = 10;
    T seedSpread = T(0.2);
    std::int32_t population = 250;
    std::int32_t maxGenerations = 1000;
    T mutationStep = T(0.2);
    T crossoverFraction = T(0.7);
    T mutationRate = T(0.3);
    std::int32_t bestStallLimit = 10;
    std::int32_t eliteCount = 10;
    T averageStallTolerance = T(0.0001);
    T bestStallTolerance = T(0.000001);
    bool multiThreaded = false;
};

template <typename T>
class GASolver {
public:
    using Solution = GASolution<T>;
    using Engine = EA::GeneticSearch<Solution, GAMiddleCost<T>, T>;
    using Chromosome = typename Engine::Chromosome;

    GASolver();
    virtual ~GASolver();
    GASolver(const GASolver&) = delete;
    GASolver& operator=(const GASolver&) = delete;

    std::atomic<std::int32_t> initCount{ 0 };
    Solution problem;
    Solution best;
    Solution result;
    bool seeded = false;
    std::vector<Solution> paretoSet;
    std::int32_t paretoCount = 0;
    GASolverSettings<T> settings;
    Engine engine;

    // Takes the problem as the template of every candidate and as the first
    // `best` and `result`. Refuses (false, and the next `solve` fails) a
    // problem with a gene whose min is not below its max: no mutation of
    // such a gene could ever stay in range.
    bool setProblem(Solution p);
    void setSeeded(bool on) { seeded = on; }

    // One complete run. True when it produced a best solution (`result`
    // and `best` for one objective; `paretoSet`, `paretoCount` and `best`
    // for several). False when the problem was refused, the evaluation
    // rejected too many candidates in a row, or a stop was requested:
    // `result` and `best` are then left as they were, and `failureText`
    // says why. Configuration errors of the engine (e.g. a population below
    // 2) are thrown as runtime errors with the engine's messages.
    bool solve();

    Solution paretoSolution(unsigned index) const;

    // Fixes the random stream, so that a series of runs repeats exactly,
    // with any number of worker threads.
    void setRandomSeed(std::uint64_t seed) { engine.reseed(seed); }

    // Safe from any thread. The run in flight ends within its generation;
    // later runs fail at once until `clearStop`.
    void requestStop() { engine.stop_requested = true; }
    void clearStop() { engine.stop_requested = false; }

    // The engine's stop reason of the last run (EA::StopReason), 0 when the
    // run never started.
    int lastStopReason() const { return stopReason; }
    const std::string& failureText() const { return failure; }

    // Rejected mutation attempts before `mutate` keeps the unmutated genes.
    static constexpr int mutationAttemptLimit = 1000;

    // The engine's problem callbacks; `self` is the solver.
    static void initGenes(void* self, Solution& genes, EA::Rnd01& rnd01);
    static bool evaluate(void* self, const Solution& genes, GAMiddleCost<T>& cost);
    static Solution mutate(void* self, const Solution& base, EA::Rnd01& rnd01, T shrinkScale);
    static Solution crossover(void* self, const Solution& x1, const Solution& x2, EA::Rnd01& rnd01);
    static T totalFitness(const Chromosome& c);
    static std::vector<T> objectiveVector(const Chromosome& c);

private:
    bool problemRefused = false;
    std::string refusal;
    int stopReason = 0;
    std::string failure;
};

extern template class GASolver<float>;

} // namespace kvtTG
