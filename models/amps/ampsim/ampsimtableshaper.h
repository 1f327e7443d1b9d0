#pragma once

#include <cstdint>

// The lookup through which every tube transfer curve and the tremolo
// waveform are read: n points over an input range, linear interpolation,
// clamped at both ends. A range given high to low reads the table mirrored.
namespace ampsim
{
// An index t held to [0, lastIndexF]; NaN takes 0.
inline float clampTableIndex (float t, float lastIndexF) noexcept
{
    if (t > lastIndexF)
        return lastIndexF;
    if (! (t > 0.0f))
        return 0.0f;
    return t;
}

// The table at a held index: the last point itself at the end, so nothing
// beyond it is read.
inline float readTableAt (const float* table, std::int32_t lastIndex, float t) noexcept
{
    const auto i = static_cast<std::int32_t> (t);
    if (i >= lastIndex)
        return table[lastIndex];
    const float f = t - static_cast<float> (i);
    return (1.0f - f) * table[i] + f * table[i + 1];
}

class TableShaper
{
public:
    TableShaper() = default;

    // n points over [inputLow, inputHigh]; a table that is missing or has no
    // points leaves the shaper silent.
    void set (const float* table, std::int32_t n, float inputLow, float inputHigh, std::int32_t mode) noexcept;

    // The n points span the first (n - 1) / n of the range: the top 1 / n
    // reads the last point.
    float evaluate (float x) const noexcept
    {
        if (table == nullptr)
            return 0.0f;
        return readTableAt (table, lastIndex, clampTableIndex ((x - inputLow) * scale, lastIndexF));
    }

    // The points span the whole range (the tremolo waveform's reading).
    float evaluateOverFullRange (float x) const noexcept
    {
        if (table == nullptr)
            return 0.0f;
        return readTableAt (table, lastIndex, clampTableIndex ((x - inputLow) * scaleNm1, lastIndexF));
    }

    void process (const float* src, float* dst, int n) const noexcept
    {
        // A local copy: the stores into dst would otherwise make every
        // member be read again per sample.
        const TableShaper local = *this;
        for (int i = 0; i < n; ++i)
            dst[i] = local.evaluate (src[i]);
    }

    const float* getTable() const noexcept { return table; }
    std::int32_t getLastIndex() const noexcept { return lastIndex; }
    float getLastIndexF() const noexcept { return lastIndexF; }
    float getInputLow() const noexcept { return inputLow; }
    float getInputHigh() const noexcept { return inputHigh; }
    float getRange() const noexcept { return range; }
    float getScale() const noexcept { return scale; }
    float getScaleNm1() const noexcept { return scaleNm1; }
    std::int32_t getMode() const noexcept { return mode; }

private:
    const float* table = nullptr;
    float lastIndexF = 0.0f;
    std::int32_t lastIndex = 0;
    float scaleNm1 = 0.0f;
    float inputLow = 0.0f;
    float inputHigh = 1.0f;
    float range = 1.0f;
    float countF = 1.0f;
    float scale = 1.0f;
    std::int32_t mode = 1;
};

inline constexpr int waveShaperTableSize = 4096;

// One stored transfer curve of 4096 points.
class WaveShaperTableFnStored
{
public:
    explicit WaveShaperTableFnStored (const float* points) noexcept : points (points) {}
    virtual ~WaveShaperTableFnStored() = default;
    virtual const float* getTable() const noexcept { return points; }

private:
    const float* points;
};

// A stage's transfer table as a model describes it: how many points of the
// 4096 it uses (2048 or 4096; 0 for an absent stage) over which input range.
struct StageShaperSpec
{
    std::int32_t tableSize = 0;
    const WaveShaperTableFnStored* transfer = nullptr;
    double inputLow = 0.0;
    double inputHigh = 1.0;
};

// The stored curve of kind 1, 3, 5 or 6; any other kind gives kind 3's.
const WaveShaperTableFnStored* selectWaveShaper (std::int32_t kind) noexcept;

// Every (4096 / N)-th point of the spec's curve into table (N floats) over
// the spec's range moved by -x, then lowered by the shaper's output at 0 so
// the stage maps silence to silence. A spec without points or curve leaves
// the shaper as it was; N is held to 4096.
void setShaperFromCurve (TableShaper& shaper, float* table, double x, const StageShaperSpec& spec) noexcept;
} // namespace ampsim
