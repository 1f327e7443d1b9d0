#include "circuits/framework/circuitpins.h"

II_circuit* jcCircuitPin::connectedCircuit() const noexcept
{
    return source != nullptr ? source->owner : nullptr;
}
