#pragma once

namespace qv
{
// Denormal guard of the recursive per-sample computations: adding and then
// subtracting 0.1 in the working precision flushes values far below the
// signal's resolution to zero before they become denormal. The two steps must
// stay separate operations; the build never uses -ffast-math, so the compiler
// may not fold them away. (IIR cascades use an alternating offset instead.)
template <typename T>
inline T antiDenormal (T x) noexcept
{
    x += static_cast<T> (0.1);
    x -= static_cast<T> (0.1);
    return x;
}
} // namespace qv
