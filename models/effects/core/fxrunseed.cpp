#include "models/effects/core/fxrunseed.h"

#include <atomic>
#include <random>

namespace
{
uint64_t drawStart()
{
    std::random_device source;
    return (static_cast<uint64_t> (source()) << 32) ^ static_cast<uint64_t> (source());
}

// Drawn with the program's other statics, so the first model only reads it.
const uint64_t runStart = drawStart();
std::atomic<uint64_t> position { 0 };

// splitmix64: neighbouring positions give unrelated seeds.
uint64_t mix (uint64_t z) noexcept
{
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
} // namespace

uint32_t fxInstanceSeed()
{
    const uint64_t k = position.fetch_add (1, std::memory_order_relaxed);
    return static_cast<uint32_t> (mix (runStart + k * 0x9e3779b97f4a7c15ull) >> 32);
}

uint64_t fxInstanceSeedPosition()
{
    return position.load (std::memory_order_relaxed);
}

void fxRewindInstanceSeeds (uint64_t to)
{
    position.store (to, std::memory_order_relaxed);
}
