#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <initializer_list>
#include <type_traits>
#include <utility>

// A knob curve in both sample types: the float copy that float cores read
// and the double copy that double cores read, each holding its own points
// (a table may list the float points apart from the double ones, or give
// one list that the float copy holds rounded). A core of sample type T
// reads `get<T>()`, so its code is the same in both precisions.
struct FxCurvePair
{
    FxBreakpointCurve<float> single;
    FxBreakpointCurve<double> dual;

    FxCurvePair() = default;

    // One list of double points; the float copy holds them rounded.
    FxCurvePair (std::initializer_list<std::pair<double, double>> points)
    {
        for (const auto& p : points)
        {
            single.insert (static_cast<float> (p.first), static_cast<float> (p.second));
            dual.insert (p.first, p.second);
        }
    }

    // Separate lists; the x values are the same in both.
    FxCurvePair (std::initializer_list<std::pair<double, double>> doublePoints,
                 std::initializer_list<std::pair<float, float>> floatPoints)
    {
        for (const auto& p : doublePoints)
            dual.insert (p.first, p.second);
        for (const auto& p : floatPoints)
            single.insert (p.first, p.second);
    }

    template <typename T>
    const FxBreakpointCurve<T>& get() const noexcept
    {
        static_assert (std::is_same_v<T, float> || std::is_same_v<T, double>);
        if constexpr (std::is_same_v<T, float>)
            return single;
        else
            return dual;
    }

    template <typename T>
    T evaluate (T x) const noexcept
    {
        return get<T>().evaluate (x);
    }
};
