#include "engine/circuitregistryfill.h"

#include "circuits/framework/circuitregistry.h"

#include <mutex>

void fillCircuitRegistry()
{
    static std::once_flag filled;
    std::call_once (filled, [] {
        registerIOCircuits();
        // The circuit families register here, in this order, as they join.
    });
}
