/*
 * Sets up and runs the genetic search that fits "b" and "bias", and scores its candidates.
 * runGeneticSearch() calls setupGeneticSearch(), then solves repeatedly, keeping the cheapest
 * genes in bestGenes and handing them to the fitting model after the last run. During a solve,
 * minFFT_MSE() scores candidates on claimed slots, while bestCost changes only between solves.
 */
#include "tonegraft/engine/fitting/searchsetup.h"
#include "tonegraft/engine/fitting/tgprofiler.h"

#include <cmath>
#include <thread>

namespace kvtTG
{
GASolution<float> fitSearchGenes (float bMin, float biasMin)
{
    GASolution<float> s;
    s.floatGenes.push_back ({ 0.0f, bMin, searchBMax, "b", false });
    s.floatGenes.push_back ({ 0.0f, biasMin, 0.0f, "bias", false });
    return s;
}

GASolverSettings<float> fitSearchSettings (bool multiThreaded)
{
    GASolverSettings<float> s;
    s.seedEvery = 5;
    s.seedSpread = 0.2f;
    s.population = 100;
    s.maxGenerations = 500;
    s.mutationStep = 0.2f;
    s.crossoverFraction = 0.7f;
    s.mutationRate = 0.3f;
    s.bestStallLimit = 10;
    s.eliteCount = 10;
    s.averageStallTolerance = 0.0001f;
    s.bestStallTolerance = 0.000001f;
    s.multiThreaded = multiThreaded;
    return s;
}

float biasLowerBound (float levelADb) noexcept
{
    // Converts decibels to a linear peak: a levelADb of -3 gives about 0.708, so the bound is
    // about -0.673.
    return -0.95f * std::pow (10.0f, levelADb / 20.0f);
}

float geneValue (const GASolution<float>& genes, const std::string& name) noexcept
{
    for (const auto& g : genes.floatGenes)
        if (g.name == name)
            return g.value;
    return 0.0f;
}

bool TGProfiler_mkI::setupGeneticSearch()
{
    biasGeneMin = biasLowerBound (levelA);
    genes = fitSearchGenes (bGeneMin, biasGeneMin);
    GAObjective<float> objective;
    objective.name = searchObjectiveName;
    // The objective captures this profiler, so it must not outlive it.
    objective.function = [this] (GASolution<float>& candidate) { return minFFT_MSE (candidate); };
    genes.objectives.push_back (std::move (objective));
    solver.settings = fitSearchSettings (multiThreadedSearch);
    if (! solver.setProblem (genes))
    {
        // The refusal is kept for solve(), which reports it at once.
        solver.solve();
        failure = solver.failureText();
        return false;
    }
    bestGenes = genes;
    return true;
}

// Returns true after a stop as well, so the caller has to check for a stop before it trusts the
// result.
bool TGProfiler_mkI::runGeneticSearch()
{
    if (! setupGeneticSearch())
        return false;
    bestCost = -1;
    solver.setSeeded (false);
    if (hasSeed)
        solver.setRandomSeed (searchSeed);
    for (int r = 0; r < searchRuns; ++r)
    {
        if (! solver.solve())
        {
            // A stop ends the search here; the fitting thread's check ends
            // the fit. Anything else (every candidate rejected, a refused
            // problem) is an unsuccessful clone.
            if (stopCheck())
                return true;
            failure = solver.failureText();
            return false;
        }
        // Copies only the values, leaving the names and ranges of the genes as they were set up.
        for (std::size_t i = 0; i < genes.floatGenes.size() && i < solver.best.floatGenes.size(); ++i)
            genes.floatGenes[i].value = solver.best.floatGenes[i].value;
        genes.objectives = solver.best.objectives;
        const float c = genes.objectives.empty() ? -1.0f : genes.objectives.front().value;
        bool seeded = false;
        // A negative cost marks a run without a usable score. Costs of 5, 7 and 3 leave bestCost
        // at 5, 5 and 3.
        if (c >= 0 && (c < bestCost || bestCost < 0))
        {
            bestCost = c;
            bestGenes = genes;
            seeded = true;
        }
        else
            seeded = bestCost > 0;
        solver.setSeeded (seeded);
        // Applies the best genes of all runs, which need not come from the last one.
        if (r == searchRuns - 1)
            applyGenes (bestGenes, model);
        if (stopCheck())
            break;
        countStep();
    }
    return true;
}

void TGProfiler_mkI::applyGenes (const GASolution<float>& g, WHModelA<float>& target)
{
    float b = 0.1f, bias = 0.0f;
    if (bestCost < waveformBelowThreshold)
    {
        b = geneValue (g, "b");
        bias = geneValue (g, "bias");
    }
    // The fitting model is set through values, because publish() later rewrites the parameters
    // from there. Slot models are written directly, so parallel evaluations never touch the shared
    // values.
    if (&target == &model)
    {
        values.b = b;
        values.bias = bias;
        values.dynBiasAmount = 0.0f;
        writeModelValues (model.params);
        model.setup (false);
        return;
    }
    auto& d = target.params.distortionSettings;
    d.curveType = 2;
    d.drive = b;
    d.bias = bias;
    target.genericDistortion.updateParameters();
}

float TGProfiler_mkI::minFFT_MSE (GASolution<float>& candidate)
{
    if (slots.empty())
        return -1.0f;
    ProfilerSlot* slot = nullptr;
    // Circles the slots until one is free, yielding after each full pass. A slot that is never
    // released would shrink the pool for good.
    for (std::size_t i = 0; slot == nullptr; i = (i + 1) % slots.size())
    {
        if (! slots[i]->busy.exchange (true, std::memory_order_acquire))
            slot = slots[i].get();
        else if (i + 1 == slots.size())
            std::this_thread::yield();
    }
    applyGenes (candidate, slot->model);
    WaveformErrorInput in;
    in.input = testWaveA.data();
    in.renderLength = renderLength;
    in.device = &selected[0].spectrum.magnitude;
    in.toneBin = selected[0].step.bin;
    in.inputGainDb = 0.0f;
    in.weight = 10.0f;
    in.scale = 10000.0f;
    in.kind = 0;
    const float score = waveformError (slot->model, in, slot->analyser, slot->buffers[1].data());
    // Pairs with the acquire in the claim above, so the next owner sees this evaluation's writes
    // finished.
    slot->busy.store (false, std::memory_order_release);
    // Folds every negative score into -1, the value the run loop treats as no cost.
    return score < 0 ? -1.0f : score;
}
} // namespace kvtTG
