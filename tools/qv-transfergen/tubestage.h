#pragma once

// The DC transfer of the single tube stages the amp simulation's transfer
// tables are drawn from, in closed form. The tube laws are the stock "dc"
// models of the netlist library (circuits/netlist/stockmodels.cpp): the
// 12AX7A_VL triode and the 6L6GC_vl tetrode, so a simulator run of the same
// stage deck lands on the same curve. Header-only so the tests can solve the
// same stage without linking the generator.
#include <algorithm>
#include <cmath>

namespace qvtransfergen
{
inline double uramp (double v) { return v > 0.0 ? v : 0.0; }

// Root of a decreasing function on [lo, hi] by bisection: slow but exact to
// the last bit and the same on every run.
template <typename F>
double solveDecreasing (F&& f, double lo, double hi)
{
    for (int i = 0; i < 200 && hi - lo > 0.0; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi)
            break;
        if (f (mid) > 0.0)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

// 12AX7A_VL: plate current with its soft knee below 5 V, and the grid's
// conduction from -0.2 V.
inline double triodePlateCurrent (double vak, double vgk)
{
    const double re = std::clamp (vak / 5.0, 0.0, 1.0);
    return re * 0.000001147 * std::pow (uramp (45.0 + vak + 95.43 * vgk), 1.5);
}

inline double triodeGridCurrent (double vgk) { return 0.000005 * std::pow (uramp (vgk + 0.2), 1.5); }

// 6L6GC_vl with its screen held at vs: plate current (the lesser of the
// space-charge law and the knee), grid current, both with the cathode at 0.
inline double pentodePlateCurrent (double va, double vs, double vg)
{
    const double at = 0.636 * std::atan (va / 5.0);
    const double me = std::pow (uramp (va), 1.5) / 1750.0;
    const double mup = 1.0 - uramp (-vg - 30.0) / 2000.0;
    const double gs = uramp (uramp (va / 2.5) + vs * 15.15 + vg * mup * 134.0);
    const double gs2 = std::pow (gs, 1.5) * 0.8e-6;
    return std::min (gs2 * at, me);
}

inline double pentodeGridCurrent (double va, double vg)
{
    const double at = 0.636 * std::atan (va / 5.0);
    return std::pow (uramp (vg + 1.0), 1.5) * (1.25 - at) * 650e-6;
}

// One tube, cathode grounded, plate fed from supply through load, grid fed
// from the source vin through gridResistance (the driving stage's output
// resistance, which is what limits the grid once it conducts). Returns the
// plate voltage.
struct TubeStage
{
    bool pentode = false;
    double supply = 300.0;
    double load = 100000.0;
    double gridResistance = 220000.0;
    double screen = 0.0;

    double plateAt (double vg) const
    {
        if (pentode)
            return solveDecreasing ([&] (double vp) { return (supply - vp) / load - pentodePlateCurrent (vp, screen, vg); }, 0.0, supply);
        return solveDecreasing ([&] (double vp) { return (supply - vp) / load - triodePlateCurrent (vp, vg); }, 0.0, supply);
    }

    double gridAt (double vin) const
    {
        const double conducts = pentode ? -1.0 : -0.2;
        if (vin <= conducts)
            return vin;
        if (pentode)
            return solveDecreasing ([&] (double vg) { return (vin - vg) / gridResistance - pentodeGridCurrent (plateAt (vg), vg); }, conducts, vin);
        return solveDecreasing ([&] (double vg) { return (vin - vg) / gridResistance - triodeGridCurrent (vg); }, conducts, vin);
    }

    double plateFromSource (double vin) const { return plateAt (gridAt (vin)); }
    double currentFromSource (double vin) const { return (supply - plateFromSource (vin)) / load; }
};
} // namespace qvtransfergen
