#pragma once

#include "circuits/tubes/tubestage.h"

// The generic tube stages that name no amplifier.
namespace qv::tubetables
{
extern const tubestagetable tubecircuit_standard_01;
} // namespace qv::tubetables

template <typename T>
using tubecircuit_standard_01 = qv::tubestage<T, qv::tubetables::tubecircuit_standard_01>;
