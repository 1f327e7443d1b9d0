#include "circuits/effects/ratedivider.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kLowPassOrder = 8;
constexpr double kLowPassRippleDb = 1.0;
constexpr double kLowPassRolloff = -2.0;

// The rate rounded to single precision. The value passes through a volatile
// float: GCC 12's straight-line vectoriser turns the pair of round trips
// (host and target) into one packed narrowing and then stores the unrounded
// doubles, so written plainly the float variant would keep exact rates.
double roundedToSingle (double rate) noexcept
{
    volatile float rounded = static_cast<float> (rate);
    return static_cast<double> (rounded);
}

template <class Filter>
void clearHistories (Filter& filter) noexcept
{
    // The alternating anti-denormal offsets run on; only the sections'
    // memories are cleared.
    for (auto& s : filter.state)
        std::fill (std::begin (s.w), std::end (s.w), 0.0);
}
} // namespace

template <typename T>
double ratedivider<T>::setup (double host, double target) noexcept
{
    if constexpr (std::is_same_v<T, float>)
    {
        host = roundedToSingle (host);
        target = roundedToSingle (target);
    }
    hostRate = host;
    targetRate = target;

    // The ramp holds kMaxFactor frames: a rate of 129 times the target or
    // more runs at a divided rate above the target rather than past the
    // ramp's end. Rates that give no usable quotient (not positive, NaN)
    // run undivided.
    const double quotient = std::floor (host / target);
    int n = 1;
    if (quotient >= static_cast<double> (kMaxFactor))
        n = kMaxFactor;
    else if (quotient > 1.0)
        n = static_cast<int> (quotient);
    factor = n;
    dividedRate = host / n;

    for (auto& frame : frames)
        frame[0] = frame[1] = 0;
    countdown = n;
    accumulator[0] = accumulator[1] = 0;
    previous[0] = previous[1] = 0;
    inverseFactor = static_cast<T> (1) / static_cast<T> (n);
    weight = n > 1 ? static_cast<T> (1) / static_cast<T> (n - 1) : static_cast<T> (0);

    corner = std::min (host, target) * 0.5;
    const bool monoDesigned =
        mono.setupEllipticLowPass (kLowPassOrder, host, corner, kLowPassRippleDb, kLowPassRolloff);
    const bool stereoDesigned =
        stereo.setupEllipticLowPass (kLowPassOrder, host, corner, kLowPassRippleDb, kLowPassRolloff);
    designed = monoDesigned && stereoDesigned;
    return dividedRate;
}

template <typename T>
void ratedivider<T>::reset() noexcept
{
    for (auto& frame : frames)
        frame[0] = frame[1] = 0;
    countdown = factor;
    accumulator[0] = accumulator[1] = 0;
    previous[0] = previous[1] = 0;
    clearHistories (mono);
    clearHistories (stereo);
}

template class ratedivider<float>;
template class ratedivider<double>;
