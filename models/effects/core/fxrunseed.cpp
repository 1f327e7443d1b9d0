#include "models/effects/core/fxrunseed.h"

#include <random>

namespace
{
struct RunSeeds
{
    uint32_t seed[2];

    RunSeeds()
    {
        std::random_device source;
        for (auto& s : seed)
        {
            std::mt19937 generator (static_cast<std::mt19937::result_type> (source()));
            s = static_cast<uint32_t> (generator());
        }
    }
};

const RunSeeds& runSeeds()
{
    static const RunSeeds seeds;
    return seeds;
}

// Drawn with the program's other statics, so the first model only reads them.
[[maybe_unused]] const RunSeeds& runSeedsAtStartUp = runSeeds();
} // namespace

uint32_t fxRunSeed (bool doublePrecision)
{
    return runSeeds().seed[doublePrecision ? 1 : 0];
}
