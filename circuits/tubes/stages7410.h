#pragma once

#include "circuits/tubes/tubestage.h"

// Preamplifier stages of the 7410 amplifier.
namespace qv::tubetables
{
extern const tubestagetable amp_7410_v1b;
extern const tubestagetable amp_7410_v3b;
} // namespace qv::tubetables

template <typename T>
using amp_7410_v1b = qv::tubestage<T, qv::tubetables::amp_7410_v1b>;
template <typename T>
using amp_7410_v3b = qv::tubestage<T, qv::tubetables::amp_7410_v3b>;
