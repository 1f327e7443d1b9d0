#pragma once

#include "circuits/framework/alut.h"

// The fitted 256-point table of a potentiometer taper: the curve that maps a
// pot's position (0 ... 1) to the fraction of its track on one side of the
// wiper. Only the low 8 bits of type count; type 0 ("Fixed value resistor")
// is taken as type 1. Types 1 ... 32 are the named tapers, 33 ... 39 are
// linear, each in its own entry; any other type gets type 1's table.
//
// A type's table is built on its first request and kept for the process;
// every later request returns the same table. Safe to call from several
// threads at once. The table is shared: evaluate it (and clamp the result
// to 0 ... 1 where a fraction is needed), or copy it, but never refit it.
const alut<double, 256>& getPotTaper(int type);

namespace qv
{
// Number of cache entries (types 0 ... 39).
constexpr int potTaperCacheSize = 40;

// Display name of taper types 0 ... 32 ("Super linear", ...); an empty text
// for the unnamed types.
const char* getPotTaperName(int type) noexcept;

// Fills table (after a reset) with the defining points of taper type t
// (1 ... 39) and builds it; what getPotTaper does on a first request.
void buildPotTaper(alut<double, 256>& table, int t);
} // namespace qv
