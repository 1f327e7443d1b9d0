#include "circuits/digital/digitalcommon.h"

#include <atomic>

namespace
{
std::atomic<std::uint64_t> randomState { 0x853c49e6748fea9bull };
}

namespace qv::digital
{
std::uint32_t nextRandom15() noexcept
{
    // splitmix64 over an atomically advanced counter: every caller gets its
    // own step of the sequence without a lock.
    std::uint64_t z = randomState.fetch_add (0x9e3779b97f4a7c15ull, std::memory_order_relaxed) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<std::uint32_t> (z >> 49); // 15 bits
}

void seedRandom (std::uint64_t seed) noexcept
{
    randomState.store (seed, std::memory_order_relaxed);
}
} // namespace qv::digital
