#include "models/amps/ampsim/ampsimtableshaper.h"

#include <cmath>

namespace ampsim
{
void TableShaper::set (const float* t, std::int32_t n, float low, float high, std::int32_t m) noexcept
{
    if (t == nullptr || n < 1)
    {
        *this = TableShaper();
        return;
    }
    table = t;
    lastIndex = n - 1;
    lastIndexF = static_cast<float> (lastIndex);
    inputLow = low;
    inputHigh = high;
    range = high - low;
    countF = static_cast<float> (n);
    const float inverse = 1.0f / range;
    scaleNm1 = inverse * lastIndexF;
    scale = inverse * countF;
    mode = m;
}

namespace
{
// The four stored curves: smooth odd saturations sampled at 4096 inputs
// spaced range / 4096 apart from the low end, so index 2048 is input 0.
struct StoredCurve
{
    float points[waveShaperTableSize];

    template <typename F>
    StoredCurve (double low, double high, F&& curve)
    {
        const double step = (high - low) / waveShaperTableSize;
        for (int j = 0; j < waveShaperTableSize; ++j)
            points[j] = static_cast<float> (curve (low + j * step));
    }
};

const StoredCurve& storedCurve (int index)
{
    // Kind 1 is tanh over +-4 (+-0.9993 at the ends); kinds 3 and 5 reach
    // full scale at their ends, over +-4 and +-2; kind 6 is a softer,
    // asymmetric curve with a lower positive limit.
    static const StoredCurve curves[4] = {
        StoredCurve (-4.0, 4.0, [] (double x) { return std::tanh (x); }),
        StoredCurve (-4.0, 4.0, [] (double x) { return std::tanh (2.0 * x); }),
        StoredCurve (-2.0, 2.0, [] (double x) { return std::tanh (3.0 * x); }),
        StoredCurve (-4.0, 4.0, [] (double x) { return x >= 0.0 ? 0.8 * std::tanh (x / 0.8) : std::tanh (x); }),
    };
    return curves[index];
}

const WaveShaperTableFnStored& storedTable (int index)
{
    static const WaveShaperTableFnStored tables[4] = {
        WaveShaperTableFnStored (storedCurve (0).points),
        WaveShaperTableFnStored (storedCurve (1).points),
        WaveShaperTableFnStored (storedCurve (2).points),
        WaveShaperTableFnStored (storedCurve (3).points),
    };
    return tables[index];
}
} // namespace

const WaveShaperTableFnStored* selectWaveShaper (std::int32_t kind) noexcept
{
    switch (kind)
    {
        case 1: return &storedTable (0);
        case 5: return &storedTable (2);
        case 6: return &storedTable (3);
        default: return &storedTable (1);
    }
}

void setShaperFromCurve (TableShaper& shaper, float* table, double x, const StageShaperSpec& spec) noexcept
{
    if (table == nullptr || spec.tableSize <= 0 || spec.transfer == nullptr || spec.transfer->getTable() == nullptr)
        return;
    const std::int32_t n = spec.tableSize < waveShaperTableSize ? spec.tableSize : waveShaperTableSize;
    const std::int32_t step = waveShaperTableSize / n;
    const float* curve = spec.transfer->getTable();
    for (std::int32_t j = 0; j < n; ++j)
        table[j] = curve[j * step];
    const auto low = static_cast<float> (spec.inputLow - x);
    const auto high = static_cast<float> (spec.inputHigh - x);
    shaper.set (table, n, low, high, 1);
    const float atZero = shaper.evaluate (0.0f);
    for (std::int32_t j = 0; j < n; ++j)
        table[j] -= atZero;
    shaper.set (table, n, low, high, 1);
}
} // namespace ampsim
