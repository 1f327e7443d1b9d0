#include "models/effects/modulation/stereodoublerdefaults.h"

#include <random>

const ZEPH_StereoDoublerDefaults& stereoDoublerDefaults()
{
    static const ZEPH_StereoDoublerDefaults defaults;
    return defaults;
}

namespace
{
// One draw of a generator seeded once from the system's nondeterministic
// source, per precision: different in every run, the same for every doubler
// of one run, so that two doublers given the same settings and input play
// the same, and no generator state is shared between audio threads.
struct ProcessSeeds
{
    uint32_t seed[2];

    ProcessSeeds()
    {
        std::random_device source;
        for (auto& s : seed)
        {
            std::mt19937 generator (static_cast<std::mt19937::result_type> (source()));
            s = static_cast<uint32_t> (generator());
        }
    }
};

const ProcessSeeds& processSeeds()
{
    static const ProcessSeeds seeds;
    return seeds;
}

// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_StereoDoublerDefaults& stereoDoublerDefaultsAtStartUp = stereoDoublerDefaults();
[[maybe_unused]] const ProcessSeeds& processSeedsAtStartUp = processSeeds();
} // namespace

uint32_t stereoDoublerSeed (bool doublePrecision)
{
    return processSeeds().seed[doublePrecision ? 1 : 0];
}
