#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace circuitregistryfill_tests
{
namespace
{

namespace
{
int countRecords (const juce::String& typeName)
{
    int n = 0;
    for (int i = 0; i < circuitRegistry::size(); ++i)
        n += circuitRegistry::get (i).typeName == typeName ? 1 : 0;
    return n;
}

// Two engines starting at once each fill the registry and create their first
// circuits: the registry is filled exactly once and both find their types.
TEST (CircuitRegistryFill, OnceAndSafeFromTwoThreads)
{
    std::atomic<int> created { 0 };
    std::atomic<bool> go { false };
    auto engine = [&] {
        while (! go)
            std::this_thread::yield();
        fillCircuitRegistry();
        for (const char* type : { "moduleinput", "moduleoutput" })
            if (createFloatCircuit (type, 1, juce::ValueTree ("circuit"), nullptr, nullptr) != nullptr)
                ++created;
    };
    std::thread first (engine), second (engine);
    go = true;
    first.join();
    second.join();

    EXPECT_EQ (created, 4);
    const int size = circuitRegistry::size();
    fillCircuitRegistry();
    EXPECT_EQ (circuitRegistry::size(), size);
    EXPECT_EQ (countRecords ("moduleinput"), 1);
    EXPECT_EQ (countRecords ("moduleoutput secondary"), 1);
    EXPECT_EQ (circuitRegistry::get (0).typeName, "moduleinput");
    EXPECT_EQ (circuitRegistry::get (7).typeName, "moduleoutput secondary");
}
} // namespace
} // namespace
} // namespace circuitregistryfill_tests
