// The genetic search against problems whose optimum is known in closed
// form, its stop rules, its configuration errors, and the ways a run must
// end: rejected candidates, empty gene ranges and a stop from another
// thread.
#include "tonegraft/engine/genetic/geneticsolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace genetic_search_test
{
using kvtTG::GAFloatGene;
using kvtTG::GAIntGene;
using kvtTG::GASolver;
using Solution = kvtTG::GASolution<float>;

// The value is what the problem holds before a run. It defaults to 0 and is not forced into the
// range, so tests that depend on it pass it explicitly.
GAFloatGene floatGene (const char* name, float min, float max, float value = 0.0f)
{
    GAFloatGene g;
    g.name = name;
    g.min = min;
    g.max = max;
    g.value = value;
    return g;
}

// A null objective leaves the objectives list empty, which is how StopRules builds its problem
// with nothing to minimise.
Solution problemWith (std::vector<GAFloatGene> genes, std::function<float (Solution&)> objective)
{
    Solution p;
    p.floatGenes = std::move (genes);
    if (objective)
        p.objectives.push_back ({ 0.0f, "cost", std::move (objective) });
    return p;
}

// Minimum 0 at (1.5, -2). The cost is the squared distance from there, so a cost bound is also a
// bound on how far the genes may be off.
float bowl (Solution& s)
{
    const float x = s.floatGenes[0].value - 1.5f, y = s.floatGenes[1].value + 2.0f;
    return x * x + y * y;
}

// Minimum 0 at (1, 1), and cheap along the curve y = x * x. Leaving the curve is dear: (1, 1.1)
// costs 100 * 0.1 * 0.1 = 1, as much as the far-off point (0, 0).
float rosenbrock (Solution& s)
{
    const float x = s.floatGenes[0].value, y = s.floatGenes[1].value;
    return (1.0f - x) * (1.0f - x) + 100.0f * (y - x * x) * (y - x * x);
}

// Plain copies of what a run produced, because the solver that made them is local to run and gone
// when it returns.
struct Searched
{
    bool ok = false;
    int reason = 0;
    std::vector<float> values;
    std::vector<int> ints;
    float cost = 0.0f;
};

// Each call builds a fresh solver and takes the problem by value, so runs share no state and one
// problem can be reused for comparisons. The thread count is set even for serial runs, where
// threaded is false.
Searched run (Solution problem, std::uint64_t seed, bool threaded, int threads = 4,
              std::function<void (kvtTG::GASolverSettings<float>&)> adjust = nullptr)
{
    GASolver<float> solver;
    solver.setRandomSeed (seed);
    solver.engine.thread_count = threads;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns Searched.
    EXPECT_TRUE (solver.setProblem (std::move (problem)));
    solver.settings.population = 120;
    solver.settings.maxGenerations = 300;
    solver.settings.multiThreaded = threaded;
    // Called after the defaults above, so a test can override the population of 120, the 300
    // generations or the threading, and leaves the rest as they are.
    if (adjust)
        adjust (solver.settings);
    Searched out;
    out.ok = solver.solve();
    out.reason = solver.lastStopReason();
    for (const auto& g : solver.result.floatGenes)
        out.values.push_back (g.value);
    for (const auto& g : solver.result.intGenes)
        out.ints.push_back (g.value);
    // Calling front on an empty vector is undefined, so a problem without objectives reports the
    // cost 0 that Searched starts with.
    if (! solver.result.objectives.empty())
        out.cost = solver.result.objectives.front().value;
    return out;
}

TEST (GeneticSearch, FindsClosedFormOptima)
{
    const auto b = run (problemWith ({ floatGene ("x", -5, 5), floatGene ("y", -5, 5) }, bowl), 11, false);
    ASSERT_TRUE (b.ok);
    EXPECT_NEAR (b.values[0], 1.5f, 0.02f);
    EXPECT_NEAR (b.values[1], -2.0f, 0.02f);
    // Matches the gene tolerances: both genes off by 0.02 cost 2 * 0.0004 = 0.0008, just under
    // this limit.
    EXPECT_LT (b.cost, 1e-3f);
    // Reasons 1 to 3 are the generation limit and the two stall rules, as StopRules spells out. A
    // user request, 4, would mean the search was cut short.
    EXPECT_GE (b.reason, 1);
    EXPECT_LE (b.reason, 3);

    // Rosenbrock's narrow curved valley, optimum (1, 1).
    const auto r = run (problemWith ({ floatGene ("x", -2, 2), floatGene ("y", -1, 3) }, rosenbrock), 5, true, 4,
                        [] (auto& s) {
                            // The best can stand still for many generations while the search
                            // creeps along the valley, so the run gets more candidates and a
                            // longer stall limit.
                            s.population = 250;
                            s.bestStallLimit = 30;
                        });
    ASSERT_TRUE (r.ok);
    EXPECT_NEAR (r.values[0], 1.0f, 0.1f);
    // Twice the tolerance of x, because the valley y = x * x has slope 2 at the optimum: x = 0.9
    // puts y at 0.81. The cost there is 0.1 * 0.1 = 0.01, the limit below.
    EXPECT_NEAR (r.values[1], 1.0f, 0.2f);
    EXPECT_LT (r.cost, 0.01f);

    // Integer genes: drawn in [min, max) and blended, never mutated.
    Solution p = problemWith ({ floatGene ("gain", 0, 4) }, [] (Solution& s) {
        // Zero at count 7, offset -3 and gain 2.5. A whole-number gene that misses by one adds at
        // least 1 to the cost, so the integers can be compared exactly.
        const float n = float (s.intGenes[0].value - 7), m = float (s.intGenes[1].value + 3);
        const float g = s.floatGenes[0].value - 2.5f;
        return n * n + m * m + g * g;
    });
    GAIntGene count;
    count.name = "count";
    count.min = 0;
    count.max = 10;
    GAIntGene offset = count;
    offset.name = "offset";
    offset.min = -8;
    offset.max = 8;
    p.intGenes = { count, offset };
    const auto i = run (p, 3, false);
    ASSERT_TRUE (i.ok);
    EXPECT_EQ (i.ints[0], 7);
    EXPECT_EQ (i.ints[1], -3);
    EXPECT_NEAR (i.values[0], 2.5f, 0.02f);
}

// Results are compared bit for bit, not within a tolerance: a candidate must get the same random
// draws whichever thread makes it. The population of 120 splits evenly over four threads but not
// over seven, so both kinds of split are covered.
TEST (GeneticSearch, OneSeedGivesOneResultWithAnyThreadCount)
{
    const auto problem = problemWith ({ floatGene ("x", -2, 2), floatGene ("y", -1, 3) }, rosenbrock);
    const auto serialA = run (problem, 1234, false);
    const auto serialB = run (problem, 1234, false);
    const auto fourA = run (problem, 1234, true, 4);
    const auto fourB = run (problem, 1234, true, 4);
    const auto seven = run (problem, 1234, true, 7);
    ASSERT_TRUE (serialA.ok && fourA.ok && seven.ok);
    EXPECT_EQ (serialA.values, serialB.values);
    EXPECT_EQ (fourA.values, fourB.values);
    EXPECT_EQ (serialA.values, fourA.values);
    EXPECT_EQ (serialA.values, seven.values);
    EXPECT_EQ (serialA.cost, seven.cost);
    const auto other = run (problem, 99, false);
    // Guards the equalities above, which would also hold if the seed were ignored.
    EXPECT_NE (serialA.values, other.values);

    // The stream runs on from run to run: a second solve differs from the
    // first, and repeats with the same seed.
    auto twoRuns = [&] (bool threaded) {
        // One solver solves twice with no reseeding between, so the second run depends on where
        // the first left the random stream. Seeded starts are switched on before the second run,
        // so serial and threaded runs must agree on those too.
        GASolver<float> s;
        s.setRandomSeed (77);
        s.setProblem (problem);
        s.settings.population = 60;
        s.settings.multiThreaded = threaded;
        s.solve();
        s.setSeeded (true);
        s.solve();
        return s.result.floatGenes[0].value;
    };
    EXPECT_EQ (twoRuns (false), twoRuns (true));
}

TEST (GeneticSearch, StopRules)
{
    // The first two numbers configure the run, the last two are the expected stop reason and the
    // generation it stops at. With stalls counted from generation 2, a best limit of 3 is reached
    // at generation 4, and ten stalled averages at generation 11. The generation limit of 5 comes
    // before ten stalls, and a limit of 1 still ends at generation 2.
    struct Case
    {
        int maxGenerations, bestStallLimit;
        int reason, generation;
    };
    // A flat objective: best and mean stall from generation 2 on.
    for (const auto& c : { Case { 1000, 3, 3, 4 }, Case { 1000, 100, 2, 11 }, Case { 5, 100, 1, 5 }, Case { 1, 100, 1, 2 } })
    {
        // Only the reason is shown, so the last two cases both appear as 1 in a failure message.
        SCOPED_TRACE (c.reason);
        GASolver<float> solver;
        solver.setRandomSeed (1);
        // 0.25 has an exact float value, so the cost can be compared for equality below.
        solver.setProblem (problemWith ({ floatGene ("x", 0, 1) }, [] (Solution&) { return 0.25f; }));
        solver.settings.population = 20;
        solver.settings.eliteCount = 2;
        solver.settings.maxGenerations = c.maxGenerations;
        solver.settings.bestStallLimit = c.bestStallLimit;
        ASSERT_TRUE (solver.solve());
        EXPECT_EQ (solver.lastStopReason(), c.reason);
        EXPECT_EQ (solver.engine.generation_index, c.generation);
        EXPECT_EQ (solver.result.objectives.front().value, 0.25f);
    }
    EXPECT_EQ (EA::stopReasonText (0), "No-stop");
    EXPECT_EQ (EA::stopReasonText (1), "Maximum generation reached");
    EXPECT_EQ (EA::stopReasonText (2), "Average stalled");
    EXPECT_EQ (EA::stopReasonText (3), "Best stalled");
    EXPECT_EQ (EA::stopReasonText (4), "User request");
    EXPECT_EQ (EA::stopReasonText (7), "Unknown reason");

    // No objectives: every candidate is valid with fitness 0.
    GASolver<float> none;
    none.setRandomSeed (2);
    none.setProblem (problemWith ({ floatGene ("x", 0, 1) }, nullptr));
    none.settings.population = 10;
    EXPECT_TRUE (none.solve());
    // Equal fitness everywhere is another flat objective, here with the default limits, under
    // which the average rule fires first.
    EXPECT_EQ (none.lastStopReason(), EA::stopAverageStalled);
}

// A bare engine over one number, to count what one generation makes.
using Engine = EA::GeneticSearch<double, std::vector<double>, float>;

// Fills in the callbacks that start demands in mode 0. The gene is its own cost, so the smallest
// number wins, and mutation returns its input, so new values come from the initial draws and from
// crossover. Tests change single fields afterwards, before they call start.
void configure (Engine& e)
{
    e.mode = 0;
    e.multi_threaded = false;
    e.init_genes = [] (void*, double& g, EA::Rnd01& r) { g = r(); };
    e.eval_solution = [] (void*, const double& g, std::vector<double>& cost) {
        cost = { g };
        return true;
    };
    e.mutate = [] (void*, const double& g, EA::Rnd01&, float) { return g; };
    // The child is the exact midpoint, 0.4 for parents 0.2 and 0.6. The term times zero adds
    // nothing but still takes a draw, so crossover moves the random stream on.
    e.crossover = [] (void*, const double& a, const double& b, EA::Rnd01& r) { return (a + b) * 0.5 + 0.0 * r(); };
    e.calculate_SO_total_fitness = [] (const Engine::Chromosome& c) { return float (c.middle_costs.front()); };
    // Does nothing but has to be set: a null report callback is refused in single-objective mode,
    // as the configuration test checks.
    e.SO_report_generation = [] (void*, int, const Engine::Generation&, const double&) {};
}

TEST (GeneticSearch, GenerationMakesItsChildrenAndKeepsItsElites)
{
    // 75 x 0.7f is 52.4999991.
    for (const auto& [population, children] : { std::pair { 100u, 70 }, std::pair { 75u, 52 } })
    {
        std::atomic<int> evaluations { 0 };
        Engine e;
        configure (e);
        e.reseed (3);
        e.population = population;
        e.elite_count = 10;
        e.crossover_fraction = 0.7f;
        // A copy of the configured callback. Calling e.eval_solution from inside its own
        // replacement would recurse without end.
        auto eval = e.eval_solution;
        e.eval_solution = [&] (void* u, const double& g, std::vector<double>& c) {
            ++evaluations;
            return eval (u, g, c);
        };
        e.start();
        // The callback accepts every candidate, so there are no retries and the count equals the
        // population.
        EXPECT_EQ (evaluations.load(), int (population));
        // A copy, because nextGeneration changes current_generation and the old best cost is
        // needed afterwards.
        const auto before = e.current_generation;
        EXPECT_EQ (e.nextGeneration(), 0);
        // Elites are carried over without a new evaluation, so the count grows by the children
        // alone. 100 x 0.7f is just under 70, so plain truncation in double would lose a child.
        // For 75, a product held in float becomes 52.5, which rounding half up would turn into 53.
        EXPECT_EQ (evaluations.load(), int (population) + children);
        const auto& after = e.current_generation;
        ASSERT_EQ (after.chromosomes.size(), population);
        // The ten best of old and new lead the ranking, the best first.
        for (std::size_t k = 1; k < after.rank_order.size(); ++k)
            EXPECT_LE (after.chromosomes[std::size_t (after.rank_order[k - 1])].total_cost,
                       after.chromosomes[std::size_t (after.rank_order[k])].total_cost);
        // Holds because the elites compete with the children: a poor batch of children cannot make
        // the best worse.
        EXPECT_LE (after.best_cost, before.best_cost);
        EXPECT_EQ (after.chromosomes[std::size_t (after.best_index)].total_cost, after.best_cost);
    }

    // Ties: the last of the equal candidates is the best.
    Engine e;
    configure (e);
    e.population = 6;
    e.elite_count = 1;
    // All six candidates cost 0.5, so the choice of best rests on the tie rule alone.
    e.init_genes = [] (void*, double& g, EA::Rnd01&) { g = 0.5; };
    e.start();
    EXPECT_EQ (e.current_generation.best_index, 5);
    const auto& chances = e.current_generation.cumulative_chances;
    EXPECT_FLOAT_EQ (chances.back(), 1.0f);
    // Strictly rising sums mean that each candidate keeps some chance of selection, even among
    // equals. A flat step would be one that can never be drawn.
    for (std::size_t k = 1; k < chances.size(); ++k)
        EXPECT_LT (chances[k - 1], chances[k]);
}

TEST (GeneticSearch, InteractiveModeAndAdaptiveThreads)
{
    // Interactive: the whole generation is costed at once, and a new one
    // starts from the elites only.
    Engine e;
    configure (e);
    e.reseed (12);
    e.mode = 1;
    e.population = 10;
    e.elite_count = 3;
    e.crossover_fraction = 0.7f;
    // Interactive mode uses the two IGA callbacks set below in place of these per-candidate ones.
    e.calculate_SO_total_fitness = nullptr;
    e.eval_solution = nullptr;
    e.eval_solution_IGA = [] (void*, double& g, std::vector<double>& cost, Engine::Generation&) {
        cost = { g };
        return true;
    };
    int costings = 0;
    // Receives the whole generation and must fill in total_cost for each chromosome, from the
    // middle costs that eval_solution_IGA stored.
    e.calculate_IGA_total_fitness = [&] (Engine::Generation& g) {
        ++costings;
        for (auto& c : g.chromosomes)
            c.total_cost = float (c.middle_costs.front());
    };
    e.start();
    EXPECT_EQ (e.nextGeneration(), 0);
    // One costing from start and one from nextGeneration, not one for each of the ten candidates.
    EXPECT_EQ (costings, 2);
    EXPECT_EQ (e.current_generation.chromosomes.size(), 10u);
    // With nothing else carried over, elites and children must add up to the population: 3 + 10 *
    // 0.7 = 10 works above, while 4 + 7 = 11 does not and throws.
    e.elite_count = 4;
    EXPECT_THROW (e.nextGeneration(), std::runtime_error);

    // Adaptive threading: one slot per thread, a few at a time; the same
    // seed gives the same generation as the static blocks.
    auto generation = [] (bool adaptive) {
        Engine a;
        configure (a);
        a.reseed (13);
        a.population = 40;
        a.multi_threaded = true;
        a.adaptive_threading = adaptive;
        a.thread_count = 3;
        a.start();
        for (int i = 0; i < 5; ++i)
            a.nextGeneration();
        std::vector<double> genes;
        for (const auto& c : a.current_generation.chromosomes)
            genes.push_back (c.genes);
        return genes;
    };
    EXPECT_EQ (generation (true), generation (false));
}

// Each case breaks one working configuration and names the message that must result. Most errors
// are raised by start. The crossover fraction and the mutation rate are checked when the first
// generation is made.
TEST (GeneticSearch, ConfigurationErrorsThrowTheirMessages)
{
    struct Case
    {
        const char* message;
        std::function<void (Engine&)> spoil;
        // True when start must succeed and nextGeneration must throw. The default lets the other
        // entries leave it out.
        bool atFirstGeneration = false;
    };
    const std::vector<Case> cases {
        { "eval_solution is null!", [] (Engine& e) { e.eval_solution = nullptr; } },
        { "calculate_SO_total_fitness is null in single objective mode!", [] (Engine& e) { e.calculate_SO_total_fitness = nullptr; } },
        { "eval_solution_IGA is not null in non-interactive mode!",
          [] (Engine& e) { e.eval_solution_IGA = [] (void*, double&, std::vector<double>&, Engine::Generation&) { return true; }; } },
        { "calculate_MO_objectives is null in multi-objective mode!", [] (Engine& e) {
             e.mode = 2;
             e.calculate_SO_total_fitness = nullptr;
         } },
        { "calculate_IGA_total_fitness is null in interactive mode!", [] (Engine& e) { e.mode = 1; } },
        { "Code should not reach here!", [] (Engine& e) { e.mode = 3; } },
        { "init_genes is not adjusted.", [] (Engine& e) { e.init_genes = nullptr; } },
        { "mutate is not adjusted.", [] (Engine& e) { e.mutate = nullptr; } },
        { "crossover is not adjusted.", [] (Engine& e) { e.crossover = nullptr; } },
        { "Number of threads is below 1.", [] (Engine& e) { e.thread_count = 0; } },
        { "population is below 1.", [] (Engine& e) { e.population = 0; } },
        { "population is below 2.", [] (Engine& e) { e.population = 1; } },
        { "SO_report_generation is not adjusted while problem mode is single-objective",
          [] (Engine& e) { e.SO_report_generation = nullptr; } },
        { "Wrong crossover fractoin", [] (Engine& e) { e.crossover_fraction = 0.0f; }, true },
        { "Wrong crossover fractoin", [] (Engine& e) { e.crossover_fraction = 1.5f; }, true },
        { "Wrong mutation rate", [] (Engine& e) { e.mutation_rate = -0.1f; }, true },
        { "Wrong mutation rate", [] (Engine& e) { e.mutation_rate = 1.01f; }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        Engine e;
        configure (e);
        e.population = 8;
        e.elite_count = 2;
        // Applied after the population is set, since some cases replace that very field.
        c.spoil (e);
        try
        {
            e.start();
            // Reached when start did not throw, which is right only for the cases marked for the
            // first generation. The others end the test here.
            ASSERT_TRUE (c.atFirstGeneration);
            e.nextGeneration();
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ (error.what(), c.message);
        }
    }
}

TEST (GeneticSearch, RunsThatCannotSucceedEndAndSaySo)
{
    // An evaluation that rejects everything: the attempt cap ends the run.
    for (bool threaded : { false, true })
    {
        SCOPED_TRACE (threaded);
        GASolver<float> solver;
        solver.setRandomSeed (4);
        // NaN is how this objective rejects a candidate, so the first generation can never be
        // filled.
        solver.setProblem (problemWith ({ floatGene ("x", 0, 1) }, [] (Solution&) { return std::nanf (""); }));
        solver.settings.population = 20;
        solver.settings.multiThreaded = threaded;
        solver.engine.attempt_limit = 200;
        // The value that setProblem left in the result. A failed run must not overwrite it with a
        // rejected candidate.
        const auto before = solver.result.floatGenes[0].value;
        EXPECT_FALSE (solver.solve());
        EXPECT_EQ (solver.lastStopReason(), EA::stopAttemptLimit);
        EXPECT_FALSE (solver.failureText().empty());
        EXPECT_EQ (solver.result.floatGenes[0].value, before);
    }

    // Children that are all rejected after a good start.
    {
        std::atomic<int> calls { 0 };
        GASolver<float> solver;
        solver.setRandomSeed (5);
        solver.setProblem (problemWith ({ floatGene ("x", 0, 1) }, [&] (Solution& s) {
            // The first 30 calls fill the population of 30, and from call 31 on a negative cost
            // rejects each child. Counting and comparing use one atomic increment, so two threads
            // cannot see the same number.
            return ++calls <= 30 ? s.floatGenes[0].value : -1.0f;
        }));
        solver.settings.population = 30;
        solver.engine.attempt_limit = 50;
        EXPECT_FALSE (solver.solve());
        EXPECT_EQ (solver.lastStopReason(), EA::stopAttemptLimit);
    }

    // An empty gene range is refused before any run.
    for (const auto& [min, max] : { std::pair { 1.0f, 1.0f }, std::pair { 2.0f, 1.0f }, std::pair { 0.0f, std::nanf ("") } })
    {
        // The ranges are equal, reversed and NaN. Comparisons with NaN are false, so a check for
        // max <= min would let the third through, while one that demands min < max catches it.
        GASolver<float> solver;
        // The first gene is valid, so the failure text has to name the gene at fault and not
        // merely the first one.
        EXPECT_FALSE (solver.setProblem (problemWith ({ floatGene ("x", 0, 1), floatGene ("loop gain", min, max) }, bowl)));
        EXPECT_FALSE (solver.solve());
        EXPECT_NE (solver.failureText().find ("loop gain"), std::string::npos);
    }
    Solution intOnly = problemWith ({}, [] (Solution&) { return 1.0f; });
    // The three 3s make min and max equal, and an integer range that excludes its max then holds
    // no value.
    intOnly.intGenes.push_back ({ 3, 3, 3, "n", false });
    GASolver<float> solver;
    EXPECT_FALSE (solver.setProblem (intOnly));
    // seedEvery is a period: 5 means every fifth draw is seeded, so 0 has no meaning. It is
    // checked by solve and not by setProblem, which accepts the valid problem below even after the
    // refusal above.
    solver.settings.seedEvery = 0;
    EXPECT_TRUE (solver.setProblem (problemWith ({ floatGene ("x", 0, 1) }, bowl)));
    EXPECT_FALSE (solver.solve());

    // A worker's exception reaches the caller after every worker is joined.
    GASolver<float> throwing;
    // An exception that leaves a std::thread function terminates the program, so a worker has to
    // catch it and hand it over. With 200 even draws from 0 to 1, the chance that none exceeds 0.9
    // is about 7e-10.
    throwing.setProblem (problemWith ({ floatGene ("x", 0, 1) }, [] (Solution& s) -> float {
        if (s.floatGenes[0].value > 0.9f)
            throw std::runtime_error ("objective failed");
        return 1.0f;
    }));
    throwing.settings.population = 200;
    throwing.settings.multiThreaded = true;
    throwing.engine.thread_count = 4;
    EXPECT_THROW (throwing.solve(), std::runtime_error);
}

TEST (GeneticSearch, RandomDrawsAndOperators)
{
    EXPECT_EQ (EA::unitFromBits (0), 0.0f);
    EXPECT_LT (EA::unitFromBits (~std::uint64_t (0)), 1.0f);
    // The largest float below 1. Converting all 64 set bits straight to float would round up to 1,
    // so the low bits must be dropped first. The top bit alone is worth one half, as the next line
    // checks.
    EXPECT_EQ (EA::unitFromBits (~std::uint64_t (0)), 1.0f - 0x1p-24f);
    EXPECT_EQ (EA::unitFromBits (std::uint64_t (1) << 63), 0.5f);

    GASolver<float> solver;
    Solution p = problemWith ({ floatGene ("a", -1, 1, 0.0f), floatGene ("b", 2, 4, 3.0f) }, bowl);
    // Shows that initGenes starts from the whole problem and does not fill in the genes alone,
    // since s below begins as a default Solution.
    p.extraWord = 42;
    ASSERT_TRUE (solver.setProblem (p));
    solver.settings.seedEvery = 5;
    solver.setSeeded (true);
    // Seeded draws are the 1st, 6th, 11th...: gene a's best is 0, so stays 0.
    int zeros = 0;
    for (std::uint64_t ticket = 0; ticket < 50; ++ticket)
    {
        EA::Rnd01 rnd (ticket * 31 + 1, ticket);
        Solution s;
        // The engine's callback, called directly with the solver as its user pointer, so draws can
        // be checked one by one without a run.
        GASolver<float>::initGenes (&solver, s, rnd);
        EXPECT_EQ (s.extraWord, 42u);
        // A seeded draw scales the held value, and 0 times anything stays 0, so an exact zero
        // marks a seeded draw. Gene b then lies within 20 percent of 3, from 2.4 to 3.6, with a
        // little room for rounding.
        if (s.floatGenes[0].value == 0.0f)
        {
            ++zeros;
            EXPECT_EQ (ticket % 5, 0u);
            EXPECT_NEAR (s.floatGenes[1].value, 3.0f, 3.0f * 0.2f + 1e-5f);
        }
        EXPECT_GE (s.floatGenes[1].value, 2.0f);
        EXPECT_LE (s.floatGenes[1].value, 4.0f);
    }
    // Tickets 0, 5, 10 and so on up to 45 make ten seeded draws. initCount covers the unseeded
    // ones as well.
    EXPECT_EQ (zeros, 10);
    EXPECT_EQ (solver.initCount.load(), 50);

    // A mutation that can never stay in range gives the genes back unmutated.
    EA::Rnd01 rnd (8);
    Solution edge = p;
    // Both genes sit at an edge of their range, so huge steps overshoot. Even with the small step,
    // any move of gene b downwards from 2 leaves the range and must not be returned.
    edge.floatGenes[0].value = 0.999f;
    edge.floatGenes[1].value = 2.0f;
    solver.settings.mutationStep = 1000.0f;
    const auto mutated = GASolver<float>::mutate (&solver, edge, rnd, 1.0f);
    EXPECT_EQ (mutated.floatGenes[0].value, 0.999f);
    solver.settings.mutationStep = 0.01f;
    const auto small = GASolver<float>::mutate (&solver, edge, rnd, 1.0f);
    EXPECT_GE (small.floatGenes[1].value, 2.0f);
    EXPECT_LT (small.floatGenes[1].value, 4.0f);

    // A crossover child lies between its parents.
    Solution x1 = p, x2 = p;
    x1.floatGenes[0].value = -0.5f;
    x2.floatGenes[0].value = 0.5f;
    const auto child = GASolver<float>::crossover (&solver, x1, x2, rnd);
    EXPECT_GE (child.floatGenes[0].value, -0.5f);
    EXPECT_LE (child.floatGenes[0].value, 0.5f);

    // No run has produced a front yet, so the index is out of range and gives an empty solution.
    EXPECT_TRUE (solver.paretoSolution (3).floatGenes.empty());
}

TEST (GeneticSearch, TwoObjectivesGiveAParetoFront)
{
    GASolver<float> solver;
    solver.setRandomSeed (9);
    // Starts at 4, outside the front expected below, so a result left untouched can be told from
    // one taken from the front.
    Solution p = problemWith ({ floatGene ("x", -5, 5, 4.0f) }, [] (Solution& s) { return s.floatGenes[0].value * s.floatGenes[0].value; });
    p.objectives.push_back ({ 0.0f, "second", [] (Solution& s) {
                                 const float d = s.floatGenes[0].value - 2.0f;
                                 return d * d;
                             } });
    ASSERT_TRUE (solver.setProblem (p));
    solver.settings.population = 40;
    solver.settings.maxGenerations = 30;
    ASSERT_TRUE (solver.solve());
    EXPECT_EQ (solver.lastStopReason(), EA::stopMaxGenerations);
    ASSERT_GT (solver.paretoCount, 0);
    EXPECT_EQ (std::size_t (solver.paretoCount), solver.paretoSet.size());
    // The costs are x * x and (x - 2) * (x - 2). Between 0 and 2 lowering one raises the other, so
    // that stretch is the front. Outside it both can improve: x = 3 costs 9 and 1, x = 2 costs 4
    // and 0. The 0.05 is slack for a finite search.
    for (const auto& s : solver.paretoSet)
    {
        EXPECT_GE (s.floatGenes[0].value, -0.05f);
        EXPECT_LE (s.floatGenes[0].value, 2.05f);
    }
    // With two objectives there is no single winner, so result keeps the problem's own value, and
    // best takes the first member of the front.
    EXPECT_EQ (solver.result.floatGenes[0].value, 4.0f);
    EXPECT_EQ (solver.best.floatGenes[0].value, solver.paretoSet[0].floatGenes[0].value);
}

TEST (GeneticSearchThreads, AStopEndsARunWithinASecond)
{
    for (bool threaded : { false, true })
    {
        SCOPED_TRACE (threaded);
        GASolver<float> solver;
        solver.setRandomSeed (6);
        solver.engine.thread_count = 4;
        std::atomic<int> evaluations { 0 };
        solver.setProblem (problemWith ({ floatGene ("x", -5, 5), floatGene ("y", -5, 5) }, [&] (Solution& s) {
            ++evaluations;
            // Makes a run slow enough to interrupt: 250 candidates take at least half a second in
            // series, so the stop after 50 evaluations falls within generation 0. The threaded
            // case waits for 600, more than the first 250.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            return bowl (s);
        }));
        solver.settings.population = 250;
        solver.settings.maxGenerations = 100000;
        // With these limits neither stall rule nor the generation count can end the run in the
        // time of the test, so the stop request has to.
        solver.settings.bestStallLimit = 100000;
        solver.settings.averageStallTolerance = 0.0f;
        solver.settings.multiThreaded = threaded;
        std::atomic<bool> finished { false };
        std::chrono::steady_clock::time_point requested, ended;
        std::thread fit ([&] {
            solver.solve();
            ended = std::chrono::steady_clock::now();
            finished = true;
        });
        // Stop once the run is well under way: first during generation 0,
        // then (second case) well past it.
        while (evaluations.load() < (threaded ? 600 : 50))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Taken before the request, so the measured time includes the call itself. The worker
        // writes ended before it finishes, and join makes that plain variable readable here.
        requested = std::chrono::steady_clock::now();
        solver.requestStop();
        fit.join();
        EXPECT_TRUE (finished.load());
        EXPECT_LT (std::chrono::duration<double> (ended - requested).count(), 1.0);
        EXPECT_EQ (solver.lastStopReason(), EA::stopUserRequest);
        // Later runs end at once until the stop is cleared.
        EXPECT_FALSE (solver.solve());
        solver.clearStop();
        // A short run, to show that the same solver works again once the stop is cleared. The
        // population of 10 keeps the slow objective brief.
        solver.settings.maxGenerations = 3;
        solver.settings.population = 10;
        EXPECT_TRUE (solver.solve());
    }
}

// With 64 threads for 10 candidates most threads have no slot to fill, and the run must still
// finish with a sensible result. The cost limit is loose because so small a population searches
// coarsely: both genes may be off by 0.5.
TEST (GeneticSearchThreads, MoreThreadsThanSlots)
{
    GASolver<float> solver;
    solver.setRandomSeed (10);
    solver.engine.thread_count = 64;
    solver.setProblem (problemWith ({ floatGene ("x", -5, 5), floatGene ("y", -5, 5) }, bowl));
    solver.settings.population = 10;
    solver.settings.eliteCount = 2;
    solver.settings.multiThreaded = true;
    ASSERT_TRUE (solver.solve());
    EXPECT_LT (solver.result.objectives.front().value, 0.5f);
}
} // namespace genetic_search_test
