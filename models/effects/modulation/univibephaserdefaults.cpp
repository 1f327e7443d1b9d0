#include "models/effects/modulation/univibephaserdefaults.h"

#include "models/effects/core/fxmonotonecubic.h"

#include <cmath>
#include <vector>

namespace qv::fx::univibedefaults
{
namespace
{
struct Constants
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var volume { 1.0 };
    juce::var depth { 0.5 };
    juce::var lfoRate { 3.5 };
    juce::var mode { 0 };
    juce::var sync { 0 };
    juce::var syncIndex { 10 };
    juce::var syncedRateMaximumHz { 8.6 };
    juce::var syncedRateMinimumHz { 1.0 };
};

const Constants& constants()
{
    static const Constants c;
    return c;
}

// The lamp tables are known by six rows each, at lamp values 0, 3.6, ...,
// 18 (indices 0, 51, ..., 255 of the grid). Between them the coefficients
// grow roughly geometrically, so the curve is the monotone cubic through
// their logarithms: positive, smooth and monotone between the rows, and
// exactly on every row. Stages 1 and 2 peak a little below the top (index
// 252, 0.2 % above their last row) and fall back to it, as the photocell
// coupling does when the lamp saturates.
struct Row
{
    double index, value;
};

struct Tables
{
    std::array<LampTable<double>, 4> d {};
    std::array<LampTable<float>, 4> f {};
};

LampTable<double> throughRows (const std::vector<Row>& rows)
{
    std::vector<double> xs, ys;
    for (const auto& r : rows)
    {
        xs.push_back (r.index);
        ys.push_back (std::log (r.value));
    }
    const FxMonotoneCubic curve (xs, ys);
    LampTable<double> t {};
    for (std::size_t i = 0; i < lampTableLength; ++i)
        t[i] = std::exp (curve (double (i)));
    for (const auto& r : rows)
        t[static_cast<std::size_t> (r.index)] = r.value;
    return t;
}

std::vector<Row> rowsOf (const double (&v)[6], bool peaksBelowTop)
{
    std::vector<Row> rows;
    for (int k = 0; k < 6; ++k)
    {
        if (peaksBelowTop && k == 5)
            rows.push_back ({ 252.0, v[5] * 1.002 });
        rows.push_back ({ 51.0 * k, v[k] });
    }
    return rows;
}

const Tables& tables()
{
    static const Tables t = [] {
        const double stage1[6] = { 0.00043624, 0.00076639, 0.0016861, 0.0036902, 0.0067840, 0.0097476 };
        const double stage2[6] = { 0.010422, 0.018241, 0.039718, 0.085047, 0.15140, 0.21131 };
        const double stage3[6] = { 0.0042137, 0.015121, 0.071071, 0.15905, 0.31513, 0.59199 };
        const double stage4[6] = { 0.039777, 0.13666, 0.53959, 1.0420, 1.7213, 1.9691 };
        Tables r;
        r.d[0] = throughRows (rowsOf (stage1, true));
        r.d[1] = throughRows (rowsOf (stage2, true));
        r.d[2] = throughRows (rowsOf (stage3, false));
        r.d[3] = throughRows (rowsOf (stage4, false));
        for (std::size_t s = 0; s < 4; ++s)
            for (std::size_t i = 0; i < lampTableLength; ++i)
                r.f[s][i] = static_cast<float> (r.d[s][i]);
        return r;
    }();
    return t;
}

// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const Constants& constantsAtStartUp = constants();
[[maybe_unused]] const Curves& curvesAtStartUp = curves();
[[maybe_unused]] const Tables& tablesAtStartUp = tables();
} // namespace

const juce::var& nominalSampleRate() { return constants().nominalSampleRate; }
const juce::var& volume() { return constants().volume; }
const juce::var& depth() { return constants().depth; }
const juce::var& lfoRate() { return constants().lfoRate; }
const juce::var& mode() { return constants().mode; }
const juce::var& sync() { return constants().sync; }
const juce::var& syncIndex() { return constants().syncIndex; }
const juce::var& syncedRateMaximumHz() { return constants().syncedRateMaximumHz; }
const juce::var& syncedRateMinimumHz() { return constants().syncedRateMinimumHz; }

const Curves& curves()
{
    // Listed by falling x, as the curves are written down.
    static const Curves c {
        { { 1.0, 1.0 }, { 0.368, 0.8 }, { 0.184, 0.5 }, { 0.092, 0.2 }, { 0.0, 0.0 } },
        { { 1.0, 5.2 }, { 0.8, 4.4 }, { 0.5, 2.5 }, { 0.0, 0.0 } },
        { { 1.0, 1.15 }, { 0.8, 1.73 }, { 0.6, 1.8 }, { 0.5, 1.74 }, { 0.2, 1.49 }, { 0.0, 1.0 } },
        { { 1.0, 9.0 }, { 0.8, 9.0 }, { 0.5, 9.8 }, { 0.2, 9.8 }, { 0.0, 9.8 } },
        { { 1.0, 1.0 }, { 0.8, 0.2 }, { 0.5, -0.2 }, { 0.0, -0.5 } },
        { { 1.0, 0.3 }, { 0.8, 0.38 }, { 0.5, 0.44 } },
        { { 1.0, 0.06 }, { 0.8, 0.02 }, { 0.5, 0.0 } },
        { { 1.0, 1.4 }, { 0.8, 1.4 }, { 0.5, 1.4 }, { 0.2, 1.4 }, { 0.0, 1.0 } },
    };
    return c;
}

template <>
const LampTable<float>& lampTable<float> (std::size_t stage)
{
    return tables().f[stage < 4 ? stage : 3];
}

template <>
const LampTable<double>& lampTable<double> (std::size_t stage)
{
    return tables().d[stage < 4 ? stage : 3];
}
} // namespace qv::fx::univibedefaults
