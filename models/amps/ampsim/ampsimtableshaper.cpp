#include "models/amps/ampsim/ampsimtableshaper.h"

#include "models/amps/ampsim/ampsimtransfertables.h"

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

const WaveShaperTableFnStored* selectWaveShaper (std::int32_t kind) noexcept
{
    switch (kind)
    {
        case 1: return transferTableHolder (0);
        case 5: return transferTableHolder (2);
        case 6: return transferTableHolder (3);
        default: return transferTableHolder (1);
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
