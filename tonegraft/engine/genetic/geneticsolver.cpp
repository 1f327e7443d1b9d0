/*
 * Connects a problem of genes and objectives to the genetic engine. setProblem checks and stores
 * the template; solve installs the static callbacks, steps the engine until it reports a stop
 * reason and copies the winner out. Callbacks that get the solver back as a void pointer read its
 * problem, settings and best, and write only the atomic initCount. solve therefore touches best
 * only after the last generation, and those members must not change during a run.
 */
#include "tonegraft/engine/genetic/geneticsolver.h"

#include <cmath>

namespace kvtTG {

template <typename T>
GASolver<T>::GASolver() = default;

template <typename T>
GASolver<T>::~GASolver() = default;

template <typename T>
bool GASolver<T>::setProblem(Solution p)
{
    // Written as a negated less-than so that a NaN bound is refused along with min equal to max or
    // above it. The test ignores `fixed`, so a fixed gene needs a real range too.
    for (const auto& g : p.floatGenes)
        if (! (g.min < g.max)) {
            // Only the refusal is recorded: the problem, best and result accepted earlier stay in
            // place, and solve keeps failing until a later call is accepted.
            problemRefused = true;
            refusal = "The range of gene \"" + g.name + "\" is empty.";
            return false;
        }
    for (const auto& g : p.intGenes)
        if (! (g.min < g.max)) {
            problemRefused = true;
            refusal = "The range of gene \"" + g.name + "\" is empty.";
            return false;
        }
    problemRefused = false;
    refusal.clear();
    problem = p;
    best = p;
    result = std::move(p);
    return true;
}

template <typename T>
bool GASolver<T>::solve()
{
    // Cleared before the first early return, so a failed run never shows the Pareto set or stop
    // reason of the run before.
    initCount = 0;
    paretoSet.clear();
    paretoCount = 0;
    stopReason = 0;
    failure.clear();
    if (problemRefused) {
        failure = refusal;
        return false;
    }
    // seedEvery is the divisor of the ticket test in initGenes: 0 would divide by zero, and a
    // negative value would turn into a huge unsigned one.
    if (settings.seedEvery < 1) {
        failure = "seedEvery is below 1.";
        return false;
    }

    // No objectives at all also counts as single; totalFitness then rates each candidate 0.
    const bool single = problem.objectives.size() < 2;
    engine.calculate_SO_total_fitness = nullptr;
    engine.calculate_MO_objectives = nullptr;
    engine.SO_report_generation = nullptr;
    engine.MO_report_generation = nullptr;
    if (single) {
        engine.mode = 0;
        engine.calculate_SO_total_fitness = &GASolver::totalFitness;
        engine.SO_report_generation = [](void*, int, const typename Engine::Generation&, const Solution&) {};
    } else {
        engine.mode = 2;
        engine.calculate_MO_objectives = &GASolver::objectiveVector;
        engine.MO_report_generation = [](void*, int, const typename Engine::Generation&, const std::vector<unsigned>&) {};
    }
    engine.user = this;
    engine.multi_threaded = settings.multiThreaded;
    engine.idle_sleep_us = 10;
    engine.adaptive_threading = false;
    engine.verbose = false;
    // A plain cast would turn -1 into 4294967295 candidates; 0 lets the engine refuse the setting
    // instead.
    engine.population = settings.population < 0 ? 0u : unsigned(settings.population);
    engine.max_generations = settings.maxGenerations;
    engine.crossover_fraction = settings.crossoverFraction;
    engine.mutation_rate = settings.mutationRate;
    engine.init_genes = &GASolver::initGenes;
    engine.eval_solution = &GASolver::evaluate;
    engine.mutate = &GASolver::mutate;
    engine.crossover = &GASolver::crossover;
    engine.best_stall_limit = settings.bestStallLimit;
    engine.elite_count = settings.eliteCount;
    engine.average_stall_tolerance = settings.averageStallTolerance;
    engine.best_stall_tolerance = settings.bestStallTolerance;

    engine.start();
    int reason = EA::stopNone;
    if (engine.startHalted())
        reason = engine.attemptLimitReached() ? EA::stopAttemptLimit : EA::stopUserRequest;
    while (reason == EA::stopNone)
        reason = engine.nextGeneration();
    stopReason = reason;
    if (reason == EA::stopAttemptLimit) {
        failure = "The evaluation rejected every candidate.";
        return false;
    }
    if (reason == EA::stopUserRequest) {
        failure = "The search was stopped.";
        return false;
    }

    const auto& generation = engine.current_generation;
    if (single) {
        if (generation.best_index < 0 || std::size_t(generation.best_index) >= generation.chromosomes.size()) {
            failure = "The search ended without a candidate.";
            return false;
        }
        const auto& c = generation.chromosomes[std::size_t(generation.best_index)];
        // Only gene values are copied: result keeps the names, ranges and extras it got from
        // setProblem.
        for (std::size_t i = 0; i < result.floatGenes.size() && i < c.genes.floatGenes.size(); ++i)
            result.floatGenes[i].value = c.genes.floatGenes[i].value;
        for (std::size_t i = 0; i < result.intGenes.size() && i < c.genes.intGenes.size(); ++i)
            result.intGenes[i].value = c.genes.intGenes[i].value;
        result.objectives = c.middle_costs.objectives;
        best = result;
        return true;
    }
    if (! generation.pareto_fronts.empty())
        for (unsigned i : generation.pareto_fronts.front())
            if (i < generation.chromosomes.size())
                paretoSet.push_back(generation.chromosomes[i].genes);
    paretoCount = std::int32_t(paretoSet.size());
    if (paretoCount == 0) {
        failure = "The search ended without a candidate.";
        return false;
    }
    best = paretoSolution(0);
    return true;
}

template <typename T>
GASolution<T> GASolver<T>::paretoSolution(unsigned index) const
{
    return index < paretoSet.size() ? paretoSet[index] : Solution{};
}

template <typename T>
void GASolver<T>::initGenes(void* self, Solution& genes, EA::Rnd01& rnd01)
{
    auto& s = *static_cast<GASolver*>(self);
    genes = s.problem;
    s.initCount.fetch_add(1);
    // The engine's ticket, not the call count: it numbers the draws by slot,
    // so the same draws are seeded however the workers interleave.
    const bool isSeeded = s.seeded && rnd01.ticket() % std::uint64_t(s.settings.seedEvery) == 0;
    // Uniform draw over the range; fixed genes keep the template's value and use no random number.
    // With min 2, max 6 and a draw of 0.25 the gene becomes 4 * 0.25 + 2 = 3.
    if (! isSeeded) {
        for (auto& g : genes.floatGenes)
            if (! g.fixed)
                g.value = std::fabs(g.max - g.min) * rnd01() + g.min;
        for (auto& g : genes.intGenes)
            if (! g.fixed)
                g.value = std::int32_t(std::trunc(std::fabs(float(g.max) - float(g.min)) * rnd01() + float(g.min)));
        return;
    }
    const float spread = float(s.settings.seedSpread);
    // Shifts a value by a share of itself: c picks the sign, d the size. With spread 0.2, b = 10
    // and d = 0.5 the result is 11, or 9 when c is above 0.5.
    auto near = [&](float b) {
        const float c = rnd01();
        float d = rnd01();
        if (c > 0.5f)
            d = -d;
        return d * spread * b + b;
    };
    for (std::size_t i = 0; i < genes.floatGenes.size(); ++i) {
        auto& g = genes.floatGenes[i];
        const float b = i < s.best.floatGenes.size() ? s.best.floatGenes[i].value : g.value;
        g.value = std::min(g.max, std::max(g.min, near(b)));
    }
    for (std::size_t i = 0; i < genes.intGenes.size(); ++i) {
        auto& g = genes.intGenes[i];
        const float b = float(i < s.best.intGenes.size() ? s.best.intGenes[i].value : g.value);
        g.value = std::int32_t(std::trunc(std::min(float(g.max), std::max(float(g.min), near(b)))));
    }
}

template <typename T>
bool GASolver<T>::evaluate(void* self, const Solution& genes, GAMiddleCost<T>& cost)
{
    const auto& s = *static_cast<const GASolver*>(self);
    // Objective functions take the candidate by non-const reference, so they get a copy. One copy
    // serves all objectives in turn, and what one function changes the next one sees.
    Solution copy = genes;
    cost.objectives = s.problem.objectives;
    bool valid = true;
    for (auto& o : cost.objectives) {
        T v = T(-1);
        if (o.function)
            v = o.function(copy);
        // The negated comparison also catches NaN. An invalid objective gets a large placeholder
        // cost and the loop goes on, so each objective ends with a value.
        if (! o.function || ! (v >= T(0)) || ! std::isfinite(v)) {
            o.value = T(1000000000);
            valid = false;
        } else {
            o.value = v;
        }
    }
    return valid;
}

// Shifts all float genes at once and retries from the unchanged base until every one is in range;
// integer genes are left alone.
template <typename T>
GASolution<T> GASolver<T>::mutate(void* self, const Solution& base, EA::Rnd01& rnd01, T shrinkScale)
{
    const auto& s = *static_cast<const GASolver*>(self);
    const float step = float(s.settings.mutationStep * shrinkScale);
    if (base.floatGenes.empty())
        return base;
    for (int attempt = 0; attempt < mutationAttemptLimit; ++attempt) {
        Solution candidate = base;
        bool valid = true;
        for (auto& g : candidate.floatGenes) {
            const float r1 = rnd01();
            const float r2 = rnd01();
            // The difference of two draws is centred on 0 and favours small shifts: 0.9 and 0.4
            // with step 0.2 give +0.1. The step is absolute, not relative to the gene's range.
            g.value += (r1 - r2) * step;
            valid = valid && g.min <= g.value && g.value < g.max;
        }
        if (valid)
            return candidate;
    }
    // Genes pressed against their bounds by a large step: the crossover's
    // child is in range, so it goes on unmutated.
    return base;
}

// Blends each pair of genes with its own weight, r for x1 and 1 - r for x2: r = 0.25 with 8 and 4
// gives 2 + 3 = 5. The draw made after the last float gene weights the first integer gene, so
// changing the number of draws shifts the stream of a seeded run.
template <typename T>
GASolution<T> GASolver<T>::crossover(void* self, const Solution& x1, const Solution& x2, EA::Rnd01& rnd01)
{
    const auto& s = *static_cast<const GASolver*>(self);
    Solution child = s.problem;
    float r = rnd01();
    for (std::size_t i = 0; i < child.floatGenes.size() && i < x1.floatGenes.size() && i < x2.floatGenes.size(); ++i) {
        const float withX1 = r * x1.floatGenes[i].value;
        child.floatGenes[i].value = float(double(1.0f - r) * double(x2.floatGenes[i].value) + double(withX1));
        r = rnd01();
    }
    for (std::size_t j = 0; j < child.intGenes.size() && j < x1.intGenes.size() && j < x2.intGenes.size(); ++j) {
        const double v = double(1.0f - r) * double(x2.intGenes[j].value) + double(r * float(x1.intGenes[j].value));
        child.intGenes[j].value = std::int32_t(std::trunc(v));
        r = rnd01();
    }
    return child;
}

template <typename T>
T GASolver<T>::totalFitness(const Chromosome& c)
{
    return c.middle_costs.objectives.size() == 1 ? c.middle_costs.objectives.front().value : T(0);
}

// Values come in the order of the problem's objectives, because evaluate fills a copy of that
// list.
template <typename T>
std::vector<T> GASolver<T>::objectiveVector(const Chromosome& c)
{
    std::vector<T> v;
    v.reserve(c.middle_costs.objectives.size());
    for (const auto& o : c.middle_costs.objectives)
        v.push_back(o.value);
    return v;
}

// The bodies live here and the header declares this instantiation extern, so another T would need
// a line in both.
template class GASolver<float>;

} // namespace kvtTG
