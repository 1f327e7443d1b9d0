/*
 * Makes the shared allocation counter available in enginetest.
 */
#pragma once

#include "tests/support/alloccount.h"

namespace enginetest
{
using qvtest::AllocationCount;
// Needs no AllocationCount instance.
inline bool allocationCountSeesMalloc() { return qvtest::AllocationCount::counting(); }
} // namespace enginetest
