#pragma once

// For the per-sample paths that are written as small steps but must end up
// as one straight routine: at -O2 the compiler otherwise calls some of the
// steps one by one, which costs more than their arithmetic. QV_NOINLINE
// keeps rare paths (a pole filter's transitions) out of the routine they
// would only grow.
#if defined(__GNUC__)
#define QV_ALWAYS_INLINE inline __attribute__((always_inline))
#define QV_NOINLINE __attribute__((noinline))
#else
#define QV_ALWAYS_INLINE inline
#define QV_NOINLINE
#endif
