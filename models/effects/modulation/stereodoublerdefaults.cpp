#include "models/effects/modulation/stereodoublerdefaults.h"

#include <mutex>
#include <random>

const ZEPH_StereoDoublerDefaults& stereoDoublerDefaults()
{
    static const ZEPH_StereoDoublerDefaults defaults;
    return defaults;
}

namespace
{
struct SharedGenerator
{
    std::mutex lock;
    std::mt19937 generator;

    SharedGenerator()
    {
        std::random_device source;
        generator.seed (static_cast<std::mt19937::result_type> (source()));
    }
};

SharedGenerator& sharedGenerator (bool doublePrecision)
{
    static SharedGenerator generators[2];
    return generators[doublePrecision ? 1 : 0];
}

// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_StereoDoublerDefaults& stereoDoublerDefaultsAtStartUp = stereoDoublerDefaults();
[[maybe_unused]] const SharedGenerator& floatGeneratorAtStartUp = sharedGenerator (false);
} // namespace

uint32_t stereoDoublerSeed (bool doublePrecision)
{
    auto& shared = sharedGenerator (doublePrecision);
    const std::lock_guard<std::mutex> guard (shared.lock);
    return static_cast<uint32_t> (shared.generator());
}
