// The module's per-sample path must not allocate: this binary counts every
// operator new while a test asks it to.
//
// The replacement pairs malloc with free throughout; GCC cannot see that
// through the inlined standard allocators and warns at every container.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "tools/qv-netrun/netrunmodule.h"
#include "tools/qv-netrun/netruntestcircuits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements are the program's own operators, so they stand at global
// scope, outside this file's namespace.
namespace allocation_counting
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };
} // namespace allocation_counting

void* operator new (std::size_t size)
{
    if (allocation_counting::counting)
        ++allocation_counting::allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

// The no-throw forms too: std::stable_sort's temporary buffer (JUCE's focus
// order) takes one and gives it back through the plain delete above, which
// must then free what malloc gave.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (allocation_counting::counting)
        ++allocation_counting::allocations;
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}

void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace allocation_tests
{
namespace
{
using allocation_counting::allocations;
using allocation_counting::counting;

TEST (NetrunAllocation, SteadyStateBlocksDoNotAllocate)
{
    qv::registerNetrunTestCircuits();
    qv::NetrunModule module ("alloc");
    auto* in = module.addCircuit ("moduleinput", 1);
    in->setPinLabel ("MODULEINPUT", "n0");
    for (int i = 0; i < 8; ++i)
    {
        auto* gain = module.addCircuit (qv::kTestGainType, 2 + i, i % 2 == 1);
        // The 2x and band-limit wrappers run in the same per-sample path.
        gain->bIsOversampled = i % 3 == 1;
        gain->iPostLp_kHz = i % 3 == 2 ? 12 : 0;
        gain->setPinLabel ("In", "n" + juce::String (i));
        gain->setPinLabel ("Out", "n" + juce::String (i + 1));
    }
    module.addCircuit ("moduleoutput", 10)->setPinLabel ("MODULEOUTPUT", "n8");
    module.connectPowerRails();
    module.prepare (48000.0, 128);

    std::vector<float> left (512, 0.25f), right (512, -0.25f);
    module.process (left.data(), right.data(), 512); // builds the order
    ASSERT_EQ (module.getProcessingOrder().size(), 10u);

    allocations = 0;
    counting = true;
    module.process (left.data(), right.data(), 512);
    module.process (left.data(), nullptr, 512);
    counting = false;
    EXPECT_EQ (allocations.load(), 0);
}
} // namespace
} // namespace allocation_tests
