/*
 * Evolves a population by drawing, evaluating, ranking and selecting candidates, one generation
 * per call. A run begins with start, which fills and ranks the first generation; the caller then
 * repeats nextGeneration until it returns a non-zero reason. Each step builds a local generation,
 * puts old candidates beside new children, and moves the survivors into current_generation at its
 * end, so workers can read the parents there without a lock. Ranking writes the indices and
 * chances that the next step's parent draw depends on. Two atomic flags carry a halt to the slot
 * loops.
 */
#pragma once

// A generational genetic-algorithm engine. It knows nothing of the problem:
// drawing, combining, mutating and evaluating genes are callbacks, each
// handed an opaque user pointer. The engine owns the population, the random
// generator, the selection, the worker threads and the stop rules.
//
// Runs are reproducible from a seed whatever the thread count: every slot
// of a generation that is filled by a callback (an initial candidate or a
// child) gets a random stream of its own, seeded in slot order from the
// engine's generator on the calling thread before any worker starts. A
// worker therefore never takes numbers that another slot would have taken.
//
// A run can always end: a slot gives up after `attempt_limit` rejected
// draws (the run then stops with reason 5), and `stop_requested` is looked
// at between every two draws, on the workers too, so a stop ends the
// current step as soon as the callbacks in flight return.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace EA {

// Every draw from an engine's own generator, from any engine and thread,
// goes through this one lock.
std::mutex& generatorMutex();

// 24 random bits scaled into [0, 1): exact in f32, so 1.0 is never returned.
inline float unitFromBits(std::uint64_t u) { return float(u >> 40) * 0x1p-24f; }

// The uniform [0, 1) source a callback draws from. One belongs to each slot
// being filled; `ticket` numbers the slot's attempts for callers that need a
// call count independent of thread timing (slot + attempt x slots).
class Rnd01 {
public:
    explicit Rnd01(std::uint64_t seed = 0, std::uint64_t ticketValue = 0) : gen(seed), currentTicket(ticketValue) {}
    // Each call consumes one 64-bit number, so an extra draw in a callback shifts the later draws
    // of the same slot and of no other slot.
    float operator()() { return unitFromBits(gen()); }
    std::uint64_t ticket() const { return currentTicket; }
    void setTicket(std::uint64_t t) { currentTicket = t; }

private:
    // Held by value and used by one slot, so drawing needs no lock. The standard fixes the output
    // of this generator for a given seed.
    std::mt19937_64 gen;
    // A label for the callback; it has no influence on the numbers drawn.
    std::uint64_t currentTicket;
};

// One candidate. The evaluation callback fills middle_costs; computeCosts later turns them into
// total_cost in modes 0 and 1, or into objectives in mode 2.
template <typename GeneType, typename MiddleCostType, typename CostType>
struct ChromosomeType {
    GeneType genes{};
    MiddleCostType middle_costs{};
    CostType total_cost{};
    std::vector<CostType> objectives;
};

// The candidates of one step with their ranking. rank_order, pareto_fronts, best_index and
// cumulative_chances refer to positions in chromosomes, so they go stale when that vector is
// changed and rank must run again.
template <typename GeneType, typename MiddleCostType, typename CostType>
struct GenerationType {
    std::vector<ChromosomeType<GeneType, MiddleCostType, CostType>> chromosomes;
    CostType best_cost = std::numeric_limits<CostType>::infinity();
    CostType mean_cost = 0;
    // -1 means that no best candidate was found; report then skips the single-objective callback.
    int best_index = -1;
    // Maps rank to index: entry 0 is the position of the best candidate, or in mode 2 of the first
    // member of the first front.
    std::vector<int> rank_order;
    std::vector<std::vector<unsigned>> pareto_fronts;
    // Running sums indexed like chromosomes, not by rank. rouletteIndex searches them, so they
    // must not fall from one entry to the next.
    std::vector<CostType> cumulative_chances;
    CostType elapsed_s = 0;
};

// Unscoped with an int base, so the values convert to the plain int that nextGeneration returns.
// Zero means carry on.
enum StopReason : int {
    stopNone = 0,
    stopMaxGenerations = 1,
    stopAverageStalled = 2,
    stopBestStalled = 3,
    stopUserRequest = 4,
    // A slot was rejected `attempt_limit` times in a row: the evaluation
    // accepts (next to) nothing, and the run has no result.
    stopAttemptLimit = 5,
};

std::string stopReasonText(int reason);

// CostType must be a floating-point type, since infinity marks an unset cost. The options are read
// by workers without a lock and must stay unchanged while a step runs; stop_requested is the
// exception, being atomic.
template <typename GeneType, typename MiddleCostType, typename CostType = float>
class GeneticSearch {
public:
    using Chromosome = ChromosomeType<GeneType, MiddleCostType, CostType>;
    using Generation = GenerationType<GeneType, MiddleCostType, CostType>;

    // Seeds from the clock, so two runs differ unless reseed is called before start.
    GeneticSearch() { reseed(std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())); }

    // Starts the engine's stream afresh: a seed sequence of the low and the
    // high 32 bits of the value, as the construction does with the clock.
    void reseed(std::uint64_t value)
    {
        std::seed_seq seq{ std::uint32_t(value & 0xffffffffu), std::uint32_t(value >> 32) };
        std::lock_guard<std::mutex> lock(generatorMutex());
        generator.seed(seq);
    }

    // A draw from the engine's own generator (the calling thread's draws:
    // selection and slot seeds).
    float rnd01()
    {
        // The mutex is not recursive: calling this or reseed while already holding it would
        // deadlock.
        std::lock_guard<std::mutex> lock(generatorMutex());
        return unitFromBits(generator());
    }

    // Options (public, set before `start`).
    int mode = 0; // 0 single objective, 1 interactive, 2 multi-objective
    unsigned population = 50;
    // Children per generation as a share of the population: the defaults give 50 x 0.7, rounded to
    // 35 children.
    CostType crossover_fraction = CostType(0.7);
    // Chance that a child is mutated after crossover; 1 mutates each child.
    CostType mutation_rate = CostType(0.1);
    bool verbose = false;
    // -1 until the first candidates exist, 0 for the initial generation. nextGeneration raises it
    // on entry, even when it then returns because of a halt.
    int generation_index = -1;
    // Best candidates that survive selection without a draw in modes 0 and 1. In mode 1 this plus
    // the number of children must equal the population: 5 + 35 is not 50, but a fraction of 0.9
    // gives 5 + 45.
    int elite_count = 5;
    int max_generations = 100;
    // A change of the mean cost smaller than this counts as a stalled generation;
    // average_stall_limit such generations in a row end the run.
    CostType average_stall_tolerance = CostType(0.0001);
    int average_stall_limit = 10;
    CostType best_stall_tolerance = CostType(0.000001);
    int best_stall_limit = 10;
    // 0 asks prepareReferenceDirections to derive a value from the population and the number of
    // reduced objectives.
    unsigned reference_vector_divisions = 0;
    bool use_reference_vectors = true;
    bool multi_threaded = true;
    // True starts one thread per slot with at most thread_count active at once, which evens out
    // slots of uneven cost. False gives each thread one fixed block.
    bool adaptive_threading = true;
    // hardware_concurrency returns 0 when the count is unknown; 8 stands in for it.
    int thread_count = std::thread::hardware_concurrency() == 0 ? 8 : int(std::thread::hardware_concurrency());
    // Set from any thread; honoured between any two draws of a step.
    std::atomic<bool> stop_requested{ false };
    // Pause between two looks at the workers by the waiting thread. Zero or less makes it spin;
    // the results do not depend on it.
    int idle_sleep_us = 1000;
    // Rejected draws one slot may take before the run gives up (reason 5).
    // An evaluation that still accepts one draw in a hundred passes it with
    // certainty; one that accepts nothing fails after a bounded wait.
    unsigned attempt_limit = 1000;

    // Handed unchanged to the callbacks that take it and not dereferenced here. Workers share it,
    // so callbacks must guard whatever they change through it.
    void* user = nullptr;

    // Receives the whole generation at once and has to set total_cost on its members, because
    // ranking reads that next.
    std::function<void(Generation&)> calculate_IGA_total_fitness;
    std::function<CostType(const Chromosome&)> calculate_SO_total_fitness;
    std::function<std::vector<CostType>(const Chromosome&)> calculate_MO_objectives;
    // Optional. When set, dominance and reference directions use its result in place of the raw
    // objectives; the result must have one length for all candidates.
    std::function<std::vector<CostType>(const std::vector<CostType>&)> distribution_objective_reductions;
    // May run on several threads at once. Numbers taken from anywhere but the given source would
    // break the reproducibility of a seed.
    std::function<void(void*, GeneType&, Rnd01&)> init_genes;
    // Returning false rejects the draw and makes the slot try again; the middle costs of a
    // rejected draw are discarded.
    std::function<bool(void*, const GeneType&, MiddleCostType&)> eval_solution;
    // May alter the genes and sees the generation being filled. Mode 1 is forced serial, so this
    // callback does not run concurrently with itself.
    std::function<bool(void*, GeneType&, MiddleCostType&, Generation&)> eval_solution_IGA;
    std::function<GeneType(void*, const GeneType&, Rnd01&, CostType)> mutate;
    std::function<GeneType(void*, const GeneType&, const GeneType&, Rnd01&)> crossover;
    std::function<void(void*, int, const Generation&, const GeneType&)> SO_report_generation;
    std::function<void(void*, int, const Generation&, const std::vector<unsigned>&)> MO_report_generation;
    // Mutation scale for a generation. At g = 8, s is 1 / sqrt(4) = 0.5: four draws in ten give
    // 0.25, and of the rest one in ten gives 1 and the others 0.5. Up to g = 5 each branch gives
    // 1.
    std::function<CostType(int, Rnd01&)> shrink_scale = [](int g, Rnd01& rnd) {
        const double s = g > 5 ? 1.0 / std::sqrt(double(g - 4)) : 1.0;
        if (rnd() < 0.4f)
            return CostType(s * s);
        return rnd() < 0.1f ? CostType(1) : CostType(s);
    };

    // One pair of best and mean cost per reported generation; the stall rules compare the last two
    // pairs.
    std::vector<std::pair<CostType, CostType>> cost_history;
    // The parents of the next step. While children are made it must not be modified, because
    // workers read it without a lock.
    Generation current_generation;

    // Whether the last `start` or `nextGeneration` gave up on a slot.
    bool attemptLimitReached() const { return limitReached.load(); }
    // Whether the last `start` was cut short (stop or attempt limit): the
    // generation it left has no usable ranking then.
    bool startHalted() const { return startWasHalted; }
    // After start this counts evaluated draws, accepted ones included. After nextGeneration it
    // counts children that the evaluation rejected, so 0 means that each child passed at once.
    long lastAttempts() const { return attemptsOfLastStep; }

    void start();
    int nextGeneration();

private:
    // Guarded by generatorMutex. Workers do not touch it; they run on seeds taken from it
    // beforehand.
    std::mt19937_64 generator;
    int average_stall_count = 0;
    int best_stall_count = 0;
    // Smallest value seen per reduced objective since start; it can fall but not rise within a
    // run.
    std::vector<CostType> ideal_point;
    std::vector<std::vector<CostType>> extreme_points;
    std::vector<CostType> extreme_values;
    std::vector<std::vector<CostType>> reference_points;
    // Zero until prepareReferenceDirections has run; selectPareto refuses to work with zero.
    unsigned reduced_objective_count = 0;

    // Also raised by a worker whose callback threw, as the quickest way to halt the others;
    // fillSlots lowers it again before rethrowing.
    std::atomic<bool> limitReached{ false };
    bool startWasHalted = false;
    long attemptsOfLastStep = 0;

    // Relaxed loads suffice because the flags carry no data with them; the workers' results are
    // published by the join. start does not lower stop_requested, so a flag left set halts the
    // next start at once.
    bool halted() const { return stop_requested.load(std::memory_order_relaxed) || limitReached.load(std::memory_order_relaxed); }
    bool serial() const { return ! multi_threaded || thread_count <= 1 || mode == 1; }
    void checkConfiguration() const;
    void checkChildSettings() const;
    void computeCosts(Generation& g);
    void rank(Generation& g);
    void rankSingle(Generation& g);
    void rankPareto(Generation& g);
    void setChances(Generation& g, const std::vector<int>& ranks) const;
    void bestAndMean(Generation& g) const;
    void selectSingle(Generation& g, Generation& s);
    void selectPareto(Generation& g, Generation& s);
    void report(const Generation& g);
    std::vector<CostType> reduced(const Chromosome& c) const;
    void prepareReferenceDirections(const Generation& g);
    void updateIdealPoint(const Generation& g);
    static unsigned rouletteIndex(const std::vector<CostType>& chances, CostType r);
    bool makeCandidate(Generation& g, Chromosome& slot, Rnd01& rnd, std::uint64_t slotIndex, std::uint64_t slotCount, long& attempts);
    bool makeChild(Generation& g, Chromosome& slot, Rnd01& rnd, long& rejections);
    template <typename MakeOne>
    long fillSlots(Generation& g, std::size_t first, std::size_t count, MakeOne&& makeOne);
    void sortRanks(std::vector<int>& order, int lo, int hi, const Generation& g) const;
};

// ---------------------------------------------------------------------------

template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::checkConfiguration() const
{
    // Runs first in start and throws on the first mismatch, before any state of the run is reset.
    // Callbacks belonging to another mode are refused rather than ignored, so a mixed setup cannot
    // run half-configured.
    auto fail = [](const char* message) { throw std::runtime_error(message); };
    if (mode == 0 || mode == 2) {
        if (calculate_IGA_total_fitness) fail("calculate_IGA_total_fitness is not null in non-interactive mode!");
        if (eval_solution_IGA) fail("eval_solution_IGA is not null in non-interactive mode!");
        if (! eval_solution) fail("eval_solution is null!");
        if (mode == 0) {
            if (! calculate_SO_total_fitness) fail("calculate_SO_total_fitness is null in single objective mode!");
            if (calculate_MO_objectives) fail("calculate_MO_objectives is not null in single objective mode!");
            if (distribution_objective_reductions) fail("distribution_objective_reductions is not null in single objective mode!");
            if (MO_report_generation) fail("MO_report_generation is not null in single objective mode!");
        } else {
            if (calculate_SO_total_fitness) fail("calculate_SO_total_fitness is no null in multi-objective mode!");
            if (! calculate_MO_objectives) fail("calculate_MO_objectives is null in multi-objective mode!");
            if (! MO_report_generation) fail("MO_report_generation is null in multi-objective mode!");
        }
    } else if (mode == 1) {
        if (! calculate_IGA_total_fitness) fail("calculate_IGA_total_fitness is null in interactive mode!");
        if (calculate_SO_total_fitness) fail("calculate_SO_total_fitness is not null in interactive mode!");
        if (calculate_MO_objectives) fail("calculate_MO_objectives is not null in interactive mode!");
        if (distribution_objective_reductions) fail("distribution_objective_reductions is not null in interactive mode!");
        if (MO_report_generation) fail("MO_report_generation is not null in interactive mode!");
        if (! eval_solution_IGA) fail("eval_solution_IGA is null in interactive mode!");
        if (eval_solution) fail("eval_solution is not null in interactive mode (use eval_solution_IGA instead)!");
    } else {
        fail("Code should not reach here!");
    }
    if (! init_genes) fail("init_genes is not adjusted.");
    if (! mutate) fail("mutate is not adjusted.");
    if (! crossover) fail("crossover is not adjusted.");
    // Checked even when multi_threaded is off, so a later switch to threads finds a usable divisor
    // for the block size.
    if (thread_count < 1) fail("Number of threads is below 1.");
    if (population == 0) fail("population is below 1.");
    // Two parents must differ: with one candidate the parent draw never ends.
    if (population == 1) fail("population is below 2.");
    // Equality is allowed: the elites then fill the whole population and the roulette loop has
    // nothing to add.
    if (elite_count < 0 || unsigned(elite_count) > population) fail("elite_count is outside 0 to population.");
    if (attempt_limit == 0) fail("attempt_limit is below 1.");
    if (mode == 0 || mode == 1) {
        if (! SO_report_generation) fail("SO_report_generation is not adjusted while problem mode is single-objective");
        if (MO_report_generation) fail("MO_report_generation is adjusted while problem mode is single-objective");
    } else {
        if (SO_report_generation) fail("SO_report_generation is adjusted while problem mode is multi-objective");
        if (! MO_report_generation) fail("MO_report_generation is not adjusted while problem mode is multi-objective");
    }
}

// Runs in nextGeneration rather than in start, so settings changed between two steps are checked
// as well. The negated form makes NaN fail, since each comparison with NaN is false.
template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::checkChildSettings() const
{
    if (! (crossover_fraction > C(0) && crossover_fraction <= C(1)))
        throw std::runtime_error("Wrong crossover fractoin");
    if (! (mutation_rate >= C(0) && mutation_rate <= C(1)))
        throw std::runtime_error("Wrong mutation rate");
}

// Picks an index in proportion to the width of its step. With chances 0.44, 0.75 and 1, a draw of
// 0.5 gives index 1. A draw above the last entry gives the size of the vector, so callers must
// check the range.
template <typename G, typename M, typename C>
unsigned GeneticSearch<G, M, C>::rouletteIndex(const std::vector<C>& chances, C r)
{
    // The chances rise with the index, so the first entry >= r is a bound.
    return unsigned(std::lower_bound(chances.begin(), chances.end(), r) - chances.begin());
}

// Draws and evaluates until a candidate is accepted, and returns false on a halt or a spent limit,
// leaving the slot default-constructed.
template <typename G, typename M, typename C>
bool GeneticSearch<G, M, C>::makeCandidate(Generation& g, Chromosome& slot, Rnd01& rnd, std::uint64_t slotIndex,
                                           std::uint64_t slotCount, long& attempts)
{
    for (std::uint64_t attempt = 0;; ++attempt) {
        if (halted())
            return false;
        if (attempt >= attempt_limit) {
            limitReached = true;
            return false;
        }
        // With 50 slots, slot 3 uses tickets 3, 53, 103 and so on. No two attempts in the whole
        // fill share a number, whichever thread runs them.
        rnd.setTicket(slotIndex + attempt * slotCount);
        // A fresh object per attempt, so nothing from a rejected draw leaks into the next one.
        Chromosome c;
        init_genes(user, c.genes, rnd);
        ++attempts;
        const bool valid = mode == 1 ? eval_solution_IGA(user, c.genes, c.middle_costs, g)
                                     : eval_solution(user, c.genes, c.middle_costs);
        if (valid) {
            slot = std::move(c);
            return true;
        }
    }
}

// Breeds one child from two different parents in current_generation. The generation g being filled
// is passed on to the interactive evaluation and not read here, so workers do not see each other's
// children.
template <typename G, typename M, typename C>
bool GeneticSearch<G, M, C>::makeChild(Generation& g, Chromosome& slot, Rnd01& rnd, long& rejections)
{
    const Generation& parents = current_generation;
    const auto& chances = parents.cumulative_chances;
    // Indices must be valid in both vectors, so the shorter one sets the bound.
    const std::size_t count = std::min(chances.size(), parents.chromosomes.size());
    for (unsigned attempt = 0;; ++attempt) {
        if (halted())
            return false;
        if (attempt >= attempt_limit) {
            limitReached = true;
            return false;
        }
        if (verbose)
            std::cout << "Action: crossover" << std::endl;
        // Two separate statements fix which parent gets the first number; as arguments of one call
        // the order would be unspecified and runs could differ between platforms.
        const unsigned a = rouletteIndex(chances, C(rnd()));
        const unsigned b = rouletteIndex(chances, C(rnd()));
        // Such a pair spends an attempt, so the loop stays bounded even if one parent dominates
        // the draw, but it is not counted as a rejection.
        if (a == b || a >= count || b >= count)
            continue;
        if (verbose)
            std::cout << "Crossover of chromosomes " << a << "," << b << std::endl;
        Chromosome child;
        child.genes = crossover(user, parents.chromosomes[a].genes, parents.chromosomes[b].genes, rnd);
        // The number is taken whether or not the child mutates.
        if (C(rnd()) <= mutation_rate) {
            if (verbose)
                std::cout << "Mutation of chromosome " << std::endl;
            // nextGeneration raised generation_index before any worker started and leaves it alone
            // until they are joined, so this read is not a race.
            const C s = shrink_scale(generation_index, rnd);
            child.genes = mutate(user, child.genes, rnd, s);
        }
        const bool valid = mode == 1 ? eval_solution_IGA(user, child.genes, child.middle_costs, g)
                                     : eval_solution(user, child.genes, child.middle_costs);
        if (valid) {
            slot = std::move(child);
            return true;
        }
        ++rejections;
    }
}

// Appends `count` slots to the generation and fills them, serially or in
// static blocks on worker threads (one block per thread), or one slot per
// thread with adaptive threading. Every worker is joined before this
// returns; the first exception a callback threw on a worker is rethrown.
template <typename G, typename M, typename C>
template <typename MakeOne>
long GeneticSearch<G, M, C>::fillSlots(Generation& g, std::size_t first, std::size_t count, MakeOne&& makeOne)
{
    // All slots must exist before the first worker starts: growing the vector later would move the
    // elements that workers hold by reference.
    g.chromosomes.resize(first + count);
    std::vector<std::uint64_t> seeds(count);
    {
        std::lock_guard<std::mutex> lock(generatorMutex());
        for (auto& s : seeds)
            s = generator();
    }
    // i counts from 0 within this fill, so seeds and tickets do not depend on how many candidates
    // stand before first.
    auto runSlot = [&](std::size_t i, long& counter) {
        Rnd01 rnd(seeds[i], i);
        return makeOne(g.chromosomes[first + i], rnd, std::uint64_t(i), std::uint64_t(count), counter);
    };

    long total = 0;
    // The serial path uses the same seeds, which is why it gives the same candidates as the
    // threaded one. Exceptions leave directly and a halted slot ends the loop.
    if (serial()) {
        for (std::size_t i = 0; i < count; ++i)
            if (! runSlot(i, total))
                break;
        return total;
    }

    // One thread's range and results. The atomic makes the struct immovable and the thread holds a
    // reference to it, so the array is allocated at its full size up front.
    struct Worker {
        std::thread thread;
        std::atomic<std::uint8_t> active{ 0 };
        // Private to the worker and read after the join, so counting needs no atomic.
        long counter = 0;
        std::exception_ptr error;
        std::size_t begin = 0, end = 0;
    };
    const std::size_t threads = std::size_t(thread_count);
    std::unique_ptr<Worker[]> workers;
    std::size_t workerCount = 0;
    // An exception leaving a thread function would terminate the process, so it is stored here and
    // carried to the calling thread.
    auto body = [&](Worker& w) {
        try {
            for (std::size_t i = w.begin; i < w.end; ++i)
                if (! runSlot(i, w.counter))
                    break;
        } catch (...) {
            w.error = std::current_exception();
            // The other workers see the halt and end their blocks.
            limitReached = true;
        }
        // The last act of the worker. The release store pairs with the acquire loads below, so
        // whoever sees 0 also sees the finished slots.
        w.active.store(0, std::memory_order_release);
    };
    auto launch = [&](Worker& w) {
        // Set before the thread exists; otherwise the waiting loop could read 0 for a worker that
        // has not yet begun.
        w.active.store(1, std::memory_order_release);
        try {
            // std::thread copies its arguments and a Worker cannot be copied, hence the reference
            // wrapper.
            w.thread = std::thread(body, std::ref(w));
        } catch (const std::system_error&) {
            // No thread to be had: this block is made here instead.
            body(w);
        }
    };
    auto idle = [&] {
        if (idle_sleep_us > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(idle_sleep_us));
    };
    auto anyActive = [&] {
        for (std::size_t t = 0; t < workerCount; ++t)
            if (workers[t].active.load(std::memory_order_acquire) != 0)
                return true;
        return false;
    };

    if (! adaptive_threading) {
        // For 35 slots and 8 threads the block is 4: seven workers take 28 slots and the last
        // takes the remaining 7. For 3 slots the block is raised to 1 and three workers start.
        const std::size_t block = std::max<std::size_t>(1, count / threads);
        workers.reset(new Worker[threads]);
        std::size_t next = 0;
        for (std::size_t t = 0; t < threads && next < count; ++t) {
            Worker& w = workers[workerCount++];
            w.begin = next;
            w.end = t + 1 == threads ? count : std::min(count, next + block);
            next = w.end;
            launch(w);
        }
        while (anyActive())
            idle();
    } else {
        // One worker per slot. Finished threads stay in the array until they are joined at the
        // end, so the array is not reused as threads go idle.
        workers.reset(new Worker[count]);
        for (std::size_t i = 0; i < count; ++i) {
            for (;;) {
                // Counted afresh on each turn, because workers finish in any order. After a halt
                // the remaining slots still launch, but they return at their first check.
                std::size_t busy = 0;
                for (std::size_t t = 0; t < workerCount; ++t)
                    busy += workers[t].active.load(std::memory_order_acquire) != 0 ? 1 : 0;
                if (busy < threads)
                    break;
                idle();
            }
            Worker& w = workers[workerCount++];
            w.begin = i;
            w.end = i + 1;
            launch(w);
        }
        while (anyActive())
            idle();
    }

    // Every launched thread must be joined before the array is destroyed, so the loop runs to the
    // end even after an error. If several workers failed, the one launched earliest supplies the
    // exception.
    std::exception_ptr error;
    for (std::size_t t = 0; t < workerCount; ++t) {
        if (workers[t].thread.joinable())
            workers[t].thread.join();
        total += workers[t].counter;
        if (! error && workers[t].error)
            error = workers[t].error;
    }
    if (error) {
        // Lowered so that the caller does not take a callback's exception for a spent attempt
        // limit.
        limitReached = false;
        std::rethrow_exception(error);
    }
    return total;
}

// Fills the costs that ranking reads, so it must run before rank. It runs on the calling thread
// and covers the whole generation, which includes parents carried over from the previous step.
template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::computeCosts(Generation& g)
{
    if (mode == 0) {
        for (auto& c : g.chromosomes)
            c.total_cost = calculate_SO_total_fitness(c);
    } else if (mode == 1) {
        calculate_IGA_total_fitness(g);
    } else if (mode == 2) {
        for (auto& c : g.chromosomes)
            c.objectives = calculate_MO_objectives(c);
    } else {
        throw std::runtime_error("Code should not reach here!");
    }
}

// The quicksort of the design this engine follows: it fixes the order of
// tied costs, which decides the elites and the chances.
template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::sortRanks(std::vector<int>& order, int lo, int hi, const Generation& g) const
{
    // Sorts the index list by cost and leaves the chromosomes where they are.
    auto cost = [&](int position) { return g.chromosomes[std::size_t(order[std::size_t(position)])].total_cost; };
    while (lo < hi) {
        // The first element is the pivot. For costs 2, 3, 1 the scans stop at 3 and 1 and swap
        // them to 2, 1, 3; they then cross, and the pivot changes places with 1, giving 1, 2, 3.
        const C pivot = cost(lo);
        int i = lo, j = hi;
        bool exchanged = false;
        for (;;) {
            const int i0 = i, j0 = j;
            while (cost(i) <= pivot && i < hi)
                ++i;
            while (j >= lo && cost(j) > pivot)
                --j;
            // Unordered costs (NaN) can hold both scans still: stop then.
            if (i < j && (! exchanged || i != i0 || j != j0)) {
                std::swap(order[std::size_t(i)], order[std::size_t(j)]);
                exchanged = true;
            } else {
                break;
            }
        }
        if (j < lo)
            j = lo;
        std::swap(order[std::size_t(lo)], order[std::size_t(j)]);
        // Recursion handles the left part and the loop the right. An empty generation arrives with
        // hi = -1 and does nothing.
        sortRanks(order, lo, j - 1, g);
        lo = j + 1;
    }
}

// Turns ranks into running sums of 1 / sqrt(rank + 1). With a population of 3 and ranks 0, 1, 2
// the sums are 1, 1.707 and 2.284, which become about 0.44, 0.75 and 1 after the division.
template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::setChances(Generation& g, const std::vector<int>& ranks) const
{
    const std::size_t n = g.chromosomes.size();
    g.cumulative_chances.assign(n, C(0));
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += double(C(1) / std::sqrt(C(ranks[i] + 1)));
        g.cumulative_chances[i] = C(sum);
    }
    // This entry serves as the divisor and ends as exactly 1, so a draw below 1 finds a bound at
    // or before it.
    const std::size_t p = std::min<std::size_t>(population, n);
    if (p == 0)
        return;
    for (std::size_t i = 0; i < n; ++i)
        g.cumulative_chances[i] /= g.cumulative_chances[p - 1];
}

// Ranks by total cost. The list ranks is the inverse of rank_order: costs 7, 2, 5 give the order
// 1, 2, 0 and the ranks 2, 0, 1.
template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::rankSingle(Generation& g)
{
    const int n = int(g.chromosomes.size());
    g.rank_order.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        g.rank_order[std::size_t(i)] = i;
    sortRanks(g.rank_order, 0, n - 1, g);
    std::vector<int> ranks(static_cast<std::size_t>(n), 0);
    for (int position = 0; position < n; ++position)
        ranks[std::size_t(g.rank_order[std::size_t(position)])] = position;
    setChances(g, ranks);
}

// Recomputed at each use rather than cached, so a reduction callback has to return the same values
// for the same objectives.
template <typename G, typename M, typename C>
std::vector<C> GeneticSearch<G, M, C>::reduced(const Chromosome& c) const
{
    return distribution_objective_reductions ? distribution_objective_reductions(c.objectives) : c.objectives;
}

// Sorts candidates into fronts of mutually non-dominated members. For (1,4), (2,2) and (3,3) the
// first two form front 0, and the third, dominated by (2,2), forms front 1. Members of one front
// share a rank and therefore a weight.
template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::rankPareto(Generation& g)
{
    const std::size_t n = g.chromosomes.size();
    std::vector<std::vector<C>> obj(n);
    for (std::size_t i = 0; i < n; ++i)
        obj[i] = reduced(g.chromosomes[i]);
    // True when a is nowhere worse and somewhere better. Two equal vectors do not dominate each
    // other and can share a front.
    auto dominates = [&](std::size_t a, std::size_t b) {
        if (obj[a].size() != obj[b].size())
            throw std::runtime_error("vector size mismatch A73592753!");
        bool smaller = false;
        for (std::size_t k = 0; k < obj[a].size(); ++k) {
            if (obj[a][k] > obj[b][k])
                return false;
            smaller = smaller || obj[a][k] < obj[b][k];
        }
        return smaller;
    };
    std::vector<std::vector<unsigned>> dominated(n);
    // How many candidates dominate each one. It falls as fronts are peeled off, and zero means
    // that the candidate belongs to the next front.
    std::vector<int> dominators(n, 0);
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b)
            if (a != b && dominates(a, b)) {
                dominated[a].push_back(unsigned(b));
                ++dominators[b];
            }
    g.pareto_fronts.clear();
    std::vector<int> ranks(n, 0);
    std::vector<unsigned> front;
    for (std::size_t i = 0; i < n; ++i)
        if (dominators[i] == 0)
            front.push_back(unsigned(i));
    int level = 0;
    while (! front.empty()) {
        std::vector<unsigned> next;
        for (unsigned a : front) {
            ranks[a] = level;
            for (unsigned b : dominated[a])
                if (--dominators[b] == 0)
                    next.push_back(b);
        }
        // Moved after the loop has finished reading it; the assignment below gives the emptied
        // vector new contents.
        g.pareto_fronts.push_back(std::move(front));
        front = std::move(next);
        ++level;
    }
    g.rank_order.clear();
    for (const auto& f : g.pareto_fronts)
        for (unsigned i : f)
            g.rank_order.push_back(int(i));
    setChances(g, ranks);
}

// Needs the costs from computeCosts. It rebuilds the order and the chances, and in mode 2 the
// fronts.
template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::rank(Generation& g)
{
    if (mode == 0 || mode == 1)
        rankSingle(g);
    else if (mode == 2)
        rankPareto(g);
    else
        throw std::runtime_error("Code should not reach here!");
}

// The comparison is <=, so the later of two equal costs wins: 3, 1, 1 gives index 2. It also lets
// an infinite cost be chosen, while NaN is not, so a generation of NaN costs keeps index -1.
template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::bestAndMean(Generation& g) const
{
    g.best_cost = std::numeric_limits<C>::infinity();
    g.best_index = -1;
    C sum = 0;
    for (std::size_t i = 0; i < g.chromosomes.size(); ++i) {
        const C cost = g.chromosomes[i].total_cost;
        if (cost <= g.best_cost) {
            g.best_cost = cost;
            g.best_index = int(i);
        }
        sum += cost;
    }
    g.mean_cost = g.chromosomes.empty() ? C(0) : sum / C(g.chromosomes.size());
}

// Copies the elites, then fills up by roulette without replacement. The result s holds candidates
// but no ranking; the caller has to rank it.
template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::selectSingle(Generation& g, Generation& s)
{
    const std::size_t n = g.chromosomes.size();
    std::vector<char> taken(n, 0);
    if (verbose)
        std::cout << "Transfered elites: ";
    // In mode 1 rank_order can be as short as the population, and the smaller number keeps the
    // reads inside it.
    const std::size_t elites = std::min<std::size_t>(std::size_t(elite_count), g.rank_order.size());
    for (std::size_t i = 0; i < elites; ++i) {
        const auto index = std::size_t(g.rank_order[i]);
        s.chromosomes.push_back(g.chromosomes[index]);
        taken[index] = 1;
        if (verbose)
            std::cout << (i > 0 ? ", " : "") << index + 1;
    }
    if (verbose)
        std::cout << std::endl;
    while (s.chromosomes.size() < population && ! halted()) {
        // Drawn from the engine's generator on the calling thread, so the choice follows the seed.
        // Already taken candidates are drawn again, which can take many turns; hence the halt
        // check in the loop.
        const unsigned j = rouletteIndex(g.cumulative_chances, C(rnd01()));
        if (j >= n || taken[j])
            continue;
        s.chromosomes.push_back(g.chromosomes[j]);
        taken[j] = 1;
    }
    if (verbose)
        std::cout << "Selection done." << std::endl;
}

// Takes the minimum per objective: (1,4) and (3,2) give (1,2). A cleared point or one of another
// length restarts from infinity, so that any finite value replaces it.
template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::updateIdealPoint(const Generation& g)
{
    if (mode != 2)
        throw std::runtime_error("Wrong code A0812473247.");
    for (const auto& c : g.chromosomes) {
        const auto o = reduced(c);
        if (ideal_point.size() != o.size())
            ideal_point.assign(o.size(), std::numeric_limits<C>::infinity());
        for (std::size_t k = 0; k < o.size(); ++k)
            ideal_point[k] = std::min(ideal_point[k], o[k]);
    }
}

// Needs the objectives from computeCosts. Sets the number of reduced objectives and, if none was
// given, the number of divisions for the reference points.
template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::prepareReferenceDirections(const Generation& g)
{
    if (g.chromosomes.empty())
        throw std::runtime_error("Code should not reach here. A87946516564");
    const std::size_t m = reduced(g.chromosomes.front()).size();
    if (m == 0)
        throw std::runtime_error("Number of the reduced objective is zero");
    reduced_objective_count = unsigned(m);
    if (reference_vector_divisions == 0) {
        // With one objective the point count below is 1 for any number of divisions, so the search
        // loop would not end.
        if (m == 1)
            throw std::runtime_error("The length of objective vector is 1 in a multi-objective optimization");
        // Each turn multiplies before it divides, so the running value is itself a binomial
        // coefficient and stays whole.
        auto binomial = [](std::size_t n, std::size_t k) {
            double r = 1.0;
            for (std::size_t i = 1; i <= k; ++i)
                r = r * double(n - k + i) / double(i);
            return r;
        };
        // Takes the largest p whose point count fits the population, but at least 2. With 3
        // objectives and a population of 50, p = 8 gives 45 points and p = 9 would give 55, so 8
        // is used.
        unsigned p = 2;
        for (unsigned trial = 3; binomial(m + trial - 1, trial) <= double(population); ++trial)
            p = trial;
        reference_vector_divisions = p;
        if (verbose)
            std::cout << "**************************************" << std::endl
                      << "reference_vector_divisions: " << p << std::endl
                      << "**************************************" << std::endl;
    }
}

template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::selectPareto(Generation& g, Generation& s)
{
    // Without surplus candidates there is nothing to choose, for instance when the crossover
    // fraction rounds to no children.
    if (! (generation_index > 0 && g.chromosomes.size() != population)) {
        s = g;
        return;
    }
    const std::size_t m = reduced_objective_count;
    if (m == 0)
        throw std::runtime_error("Number of the reduced objectives is zero. A68756541321");
    // Must come before the translation below: with the newest minimum subtracted, no finite value
    // is negative.
    updateIdealPoint(g);
    const std::size_t n = g.chromosomes.size();
    std::vector<std::vector<C>> norm(n);
    for (std::size_t i = 0; i < n; ++i) {
        norm[i] = reduced(g.chromosomes[i]);
        if (norm[i].size() != m)
            throw std::runtime_error("vector size mismatch A73592753!");
        for (std::size_t k = 0; k < m; ++k)
            norm[i][k] -= ideal_point[k];
    }
    // Extreme points: per axis the candidate with the smallest achievement
    // value; they persist over the generations of a run.
    if (extreme_points.size() != m) {
        extreme_points.assign(m, std::vector<C>(m, C(0)));
        extreme_values.assign(m, std::numeric_limits<C>::infinity());
    }
    for (std::size_t axis = 0; axis < m; ++axis) {
        for (std::size_t i = 0; i < n; ++i) {
            // Off-axis values are divided by a tiny weight, so they dominate the maximum. For axis
            // 0, (2,0) scores 2 while (1,0.5) scores about 5e9, and the point lying on the axis
            // wins.
            C achievement = -std::numeric_limits<C>::infinity();
            for (std::size_t k = 0; k < m; ++k)
                achievement = std::max(achievement, norm[i][k] / (k == axis ? C(1) : C(0.0000000001)));
            if (achievement < extreme_values[axis]) {
                extreme_values[axis] = achievement;
                extreme_points[axis] = norm[i];
            }
        }
    }
    // Intercepts of the hyperplane through the extreme points: LU without
    // pivoting of E x = 1, the reciprocals of x. A degenerate plane falls
    // back to the largest translated value per axis.
    std::vector<C> intercepts(m, C(1));
    {
        // For extreme points (4,0) and (0,2) the solution is x = (0.25, 0.5), so the intercepts
        // are 4 and 2. The work is done in double, whatever CostType is.
        std::vector<std::vector<double>> a(m, std::vector<double>(m));
        for (std::size_t r = 0; r < m; ++r)
            for (std::size_t c = 0; c < m; ++c)
                a[r][c] = double(extreme_points[r][c]);
        std::vector<double> x(m, 1.0);
        bool ok = true;
        for (std::size_t k = 0; k < m && ok; ++k) {
            if (std::abs(a[k][k]) < 1e-30) {
                ok = false;
                break;
            }
            for (std::size_t r = k + 1; r < m; ++r) {
                const double f = a[r][k] / a[k][k];
                for (std::size_t c = k; c < m; ++c)
                    a[r][c] -= f * a[k][c];
                x[r] -= f * x[k];
            }
        }
        // Back substitution from the last row up. A value that is not positive and finite would
        // give an unusable intercept, so it rejects the plane for all axes together.
        for (std::size_t k = m; k-- > 0 && ok;) {
            double v = x[k];
            for (std::size_t c = k + 1; c < m; ++c)
                v -= a[k][c] * x[c];
            x[k] = v / a[k][k];
            if (! (x[k] > 0.0) || ! std::isfinite(x[k]))
                ok = false;
        }
        for (std::size_t k = 0; k < m; ++k) {
            if (ok) {
                intercepts[k] = C(1.0 / x[k]);
            } else {
                C largest = 0;
                for (std::size_t i = 0; i < n; ++i)
                    largest = std::max(largest, norm[i][k]);
                // If no candidate rises above the ideal on this axis, 1 replaces the zero that the
                // scaling below would divide by.
                intercepts[k] = largest > C(0) ? largest : C(1);
            }
        }
    }
    // Brings the axes to a common scale, so that objectives in different units weigh alike in the
    // distances to the reference points.
    for (auto& v : norm)
        for (std::size_t k = 0; k < m; ++k)
            v[k] /= intercepts[k];

    if (reference_points.empty()) {
        const unsigned p = reference_vector_divisions;
        if (p < 1)
            throw std::runtime_error("wrong vector dept!");
        // Spreads p units over the axes, the last axis taking what is left, so the coordinates of
        // each point sum to 1. Two objectives with p = 2 give (0,1), (0.5,0.5) and (1,0).
        std::vector<unsigned> parts(m, 0);
        std::function<void(std::size_t, unsigned)> build = [&](std::size_t axis, unsigned left) {
            if (axis + 1 == m) {
                parts[axis] = left;
                std::vector<C> point(m);
                for (std::size_t k = 0; k < m; ++k)
                    point[k] = C(parts[k]) / C(p);
                reference_points.push_back(point);
                return;
            }
            for (unsigned v = 0; v <= left; ++v) {
                parts[axis] = v;
                build(axis + 1, left - v);
            }
        };
        build(0, p);
    }

    const std::size_t refs = reference_points.size();
    std::vector<std::size_t> association(n);
    std::vector<C> distance(n);
    std::vector<long> counts(refs, 0);
    for (std::size_t i = 0; i < n; ++i) {
        C bestDistance = std::numeric_limits<C>::infinity();
        std::size_t bestRef = 0;
        for (std::size_t r = 0; r < refs; ++r) {
            const auto& w = reference_points[r];
            C ww = 0, wv = 0, vv = 0;
            for (std::size_t k = 0; k < m; ++k) {
                ww += w[k] * w[k];
                wv += w[k] * norm[i][k];
                vv += norm[i][k] * norm[i][k];
            }
            // Squared distance from the candidate to the line through the origin and the reference
            // point. For w = (0.5,0.5) and the candidate (1,0) it is 1 - 0.25 / 0.5 = 0.5, so d is
            // about 0.707.
            const C d2 = ww > C(0) ? vv - wv * wv / ww : vv;
            // Rounding can push the difference just below zero for a candidate on the line; the
            // clamp keeps sqrt from returning NaN.
            const C d = std::sqrt(std::max(C(0), d2));
            if (d < bestDistance) {
                bestDistance = d;
                bestRef = r;
            }
        }
        association[i] = bestRef;
        distance[i] = bestDistance;
        ++counts[bestRef];
    }

    // Whole fronts are taken while they fit. With fronts of 30, 15 and 40 and a population of 50,
    // the first two give 45 and the third has to supply 5.
    std::size_t f = 0;
    while (f < g.pareto_fronts.size() && s.chromosomes.size() + g.pareto_fronts[f].size() <= population) {
        for (unsigned i : g.pareto_fronts[f])
            s.chromosomes.push_back(g.chromosomes[i]);
        ++f;
    }
    if (f >= g.pareto_fronts.size())
        return;
    std::vector<unsigned> remaining = g.pareto_fronts[f];
    while (s.chromosomes.size() < population && ! remaining.empty() && ! halted()) {
        std::size_t pick = remaining.size();
        if (use_reference_vectors) {
            while (pick == remaining.size()) {
                const std::size_t r = std::size_t(std::min_element(counts.begin(), counts.end()) - counts.begin());
                std::vector<std::size_t> members;
                for (std::size_t k = 0; k < remaining.size(); ++k)
                    if (association[remaining[k]] == r)
                        members.push_back(k);
                if (members.empty()) {
                    // Puts a reference without candidates behind the rest. Other counts stay below
                    // this value, so the search reaches one that has members, and since remaining
                    // only shrinks, an empty reference stays empty.
                    counts[r] = long(10 * n);
                    continue;
                }
                if (counts[r] == 0) {
                    pick = members.front();
                    for (std::size_t k : members)
                        if (distance[remaining[k]] < distance[remaining[pick]])
                            pick = k;
                } else {
                    // Scales the draw to an index: 4 members and a draw of 0.6 give 2. The min
                    // keeps the index inside the list whatever the product rounds to.
                    const auto idx = std::min(members.size() - 1, std::size_t(C(members.size()) * C(rnd01())));
                    pick = members[idx];
                }
                ++counts[r];
            }
        } else {
            pick = std::min(remaining.size() - 1, std::size_t(C(remaining.size()) * C(rnd01())));
        }
        s.chromosomes.push_back(g.chromosomes[remaining[pick]]);
        // association and distance are indexed by chromosome, not by position in this list, so
        // erasing an entry does not disturb them.
        remaining.erase(remaining.begin() + long(pick));
    }
}

// Records the costs, then calls the report callback on the calling thread. It runs before the step
// is stored, so during the callback current_generation still holds the previous generation.
template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::report(const Generation& g)
{
    cost_history.emplace_back(g.best_cost, g.mean_cost);
    if (mode == 0 || mode == 1) {
        if (g.best_index >= 0)
            SO_report_generation(user, generation_index, g, g.chromosomes[std::size_t(g.best_index)].genes);
    } else {
        // A static empty vector gives both branches the same type and a lifetime beyond the call,
        // so the front is passed without a copy.
        static const std::vector<unsigned> none;
        MO_report_generation(user, generation_index, g, g.pareto_fronts.empty() ? none : g.pareto_fronts.front());
    }
}

template <typename G, typename M, typename C>
void GeneticSearch<G, M, C>::start()
{
    // Comes first so that a configuration error leaves the previous run's results untouched.
    checkConfiguration();
    average_stall_count = best_stall_count = 0;
    generation_index = -1;
    limitReached = false;
    startWasHalted = false;
    extreme_points.clear();
    extreme_values.clear();
    if (verbose) {
        const std::string stars(38, '*');
        std::cout << stars << "\n*             GA started             *\n" << stars << "\n"
                  << "population: " << population << "\nelite_count: " << elite_count
                  << "\ncrossover_fraction: " << crossover_fraction << "\nmutation_rate: " << mutation_rate << "\n"
                  << stars << std::endl;
    }
    const auto t0 = std::chrono::steady_clock::now();
    // Built locally, so current_generation keeps its old contents if a callback throws.
    Generation g;
    attemptsOfLastStep = fillSlots(g, 0, population,
                                   [this, &g](Chromosome& slot, Rnd01& rnd, std::uint64_t i, std::uint64_t n, long& counter) {
                                       return makeCandidate(g, slot, rnd, i, n, counter);
                                   });
    if (verbose)
        std::cout << "Initial population of " << population << " was created with " << attemptsOfLastStep << " attemps."
                  << std::endl;
    generation_index = 0;
    if (halted()) {
        // The slots past the stop hold no candidates: nothing to rank.
        startWasHalted = true;
        g.elapsed_s = C(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        current_generation = std::move(g);
        return;
    }
    // The order matters from here: costs first, then the objective count taken from them, then the
    // ranking, then the best candidate.
    computeCosts(g);
    if (mode == 2)
        prepareReferenceDirections(g);
    rank(g);
    if (mode == 0 || mode == 1)
        bestAndMean(g);
    if (mode == 2) {
        // Minima left from an earlier run must not enter this one.
        ideal_point.clear();
        updateIdealPoint(g);
    }
    g.elapsed_s = C(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    // Must precede the move below, which empties g.
    report(g);
    current_generation = std::move(g);
}

// Runs one generation and returns a stop code, 0 meaning call again. It needs a completed start,
// whose ranking supplies the chances for the parent draw.
template <typename G, typename M, typename C>
int GeneticSearch<G, M, C>::nextGeneration()
{
    const auto t0 = std::chrono::steady_clock::now();
    ++generation_index;
    // A stop or a spent attempt budget leaves the last complete generation
    // in place, so the caller can still read its best candidate.
    auto haltReason = [this] { return limitReached.load() ? int(stopAttemptLimit) : int(stopUserRequest); };
    if (halted() || startWasHalted)
        return haltReason();

    Generation g;
    // In mode 1 only the elites carry over and the children replace everyone else. In the other
    // modes all parents stay and compete with the children: 50 + 35 candidates for 50 places.
    if (mode == 1) {
        for (int i = 0; i < elite_count && std::size_t(i) < current_generation.rank_order.size(); ++i)
            g.chromosomes.push_back(current_generation.chromosomes[std::size_t(current_generation.rank_order[std::size_t(i)])]);
    } else {
        // A copy, not a move, because makeChild reads the parents from current_generation while
        // this vector grows.
        g.chromosomes = current_generation.chromosomes;
    }

    checkChildSettings();
    attemptsOfLastStep = 0;
    if (generation_index > 0) {
        // The f32 fraction times the count without a second rounding to f32:
        // 75 x 0.7f is 52.4999991 and makes 52 children, not 53.
        const long n = std::lround(double(population) * double(crossover_fraction));
        if (mode == 1 && elite_count + n != long(population))
            throw std::runtime_error("In IGA mode, elite fraction + crossover fraction must be equal to 1.0 !");
        attemptsOfLastStep = fillSlots(g, g.chromosomes.size(), std::size_t(n),
                                       [this, &g](Chromosome& slot, Rnd01& rnd, std::uint64_t, std::uint64_t, long& counter) {
                                           return makeChild(g, slot, rnd, counter);
                                       });
        if (verbose)
            std::cout << "Mutations and crossovers of " << n << " solutions are calculated with " << attemptsOfLastStep
                      << " attemps." << std::endl;
    }
    // The new slots may be unfilled, so the local generation is dropped without being ranked.
    if (halted())
        return haltReason();

    computeCosts(g);
    rank(g);
    Generation s;
    if (mode == 2)
        selectPareto(g, s);
    else
        selectSingle(g, s);
    // A stop during selection can leave s short of the population, so it is checked again before s
    // replaces anything.
    if (halted())
        return haltReason();
    g = std::move(s);
    // The earlier ranking indexed the merged candidates. The survivors sit at new positions and
    // need their own order and chances before they can be parents.
    rank(g);
    if (mode == 0 || mode == 1)
        bestAndMean(g);
    g.elapsed_s = C(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    report(g);
    current_generation = std::move(g);

    // Stall counting and the stop rules begin at generation 2, so a limit of 1 still lets a second
    // generation run.
    if (generation_index < 2)
        return stopNone;
    if (mode == 0 || mode == 1) {
        const auto& last = cost_history[cost_history.size() - 1];
        const auto& before = cost_history[cost_history.size() - 2];
        // A change at or above the tolerance resets the count, so stalled generations must be
        // consecutive. A NaN difference resets it too, because the comparison is false.
        best_stall_count = best_stall_tolerance > std::abs(last.first - before.first) ? best_stall_count + 1 : 0;
        average_stall_count = average_stall_tolerance > std::abs(last.second - before.second) ? average_stall_count + 1 : 0;
    }
    // The order decides which reason is reported when several apply: a stop request arriving in
    // the last permitted generation still yields the generation limit. In mode 2 the stall counts
    // stay at 0.
    if (generation_index >= max_generations)
        return stopMaxGenerations;
    if (average_stall_count >= average_stall_limit)
        return stopAverageStalled;
    if (best_stall_count >= best_stall_limit)
        return stopBestStalled;
    // Catches a request that arrived after the last halt check; the finished generation is already
    // stored by then.
    if (stop_requested)
        return stopUserRequest;
    return stopNone;
}

} // namespace EA
