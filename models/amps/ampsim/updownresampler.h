#pragma once

#include <cstdint>

// The oversampler of the amp simulation's stage chain: short polyphase FIR
// filters by 2 or 4 with fixed tables chosen by the base rate, configured
// on prepare (the only time it allocates) and run once per block.
namespace ampsim
{
// 32-byte aligned float storage that keeps its block when asked for the
// same size and alignment again. Not cleared on allocation.
class AlignedBuffer
{
public:
    AlignedBuffer() = default;
    ~AlignedBuffer();
    AlignedBuffer (const AlignedBuffer&) = delete;
    AlignedBuffer& operator= (const AlignedBuffer&) = delete;

    // False when the storage could not be had; the buffer is then empty.
    bool allocate (std::int32_t sizeInBytes, std::int32_t alignment);
    float* data() const noexcept { return storage; }
    std::int32_t sizeInBytes() const noexcept { return size; }

private:
    std::int32_t size = 0;
    std::int32_t alignment = 0;
    float* storage = nullptr;
};

class UpDownResampler
{
public:
    // factor > 0 interpolates, < 0 decimates, by 2 or 4. Interpolation lowers
    // the factor while rate x factor exceeds 192 kHz, down to 1 (a copy);
    // the caller's variable receives the factor used. Factors other than
    // +-2 and +-4 copy. length is the input block when interpolating and the
    // output block when decimating.
    void configure (std::int32_t rate, std::int32_t length, std::int32_t& factor);

    void clear() noexcept;

    std::int32_t outputLength() const noexcept { return outLength; }
    std::int32_t factorMagnitude() const noexcept { return F; }
    std::int32_t tapsPerPhase() const noexcept { return taps; }
    std::int32_t rateClass() const noexcept { return rateClassValue; }
    bool interpolates() const noexcept { return up; }
    // The table in use, phase after phase, coefficient k weighing the k-th
    // newest input; null when the block is copied.
    const float* coefficients() const noexcept { return coefficientTable; }
    const float* historyStorage() const noexcept { return history.data(); }

    // One block: length samples in and outputLength out (or the reverse
    // when decimating).
    void process (const float* input, float* output) noexcept { kernel (*this, input, output); }

private:
    using Kernel = void (*) (UpDownResampler&, const float*, float*);
    template <int Factor, int Taps>
    static void interpolate (UpDownResampler&, const float*, float*) noexcept;
    template <int Factor, int Taps>
    static void decimate (UpDownResampler&, const float*, float*) noexcept;
    static void copy (UpDownResampler&, const float*, float*) noexcept;

    Kernel kernel = copy;
    // Coefficients are kept reversed per phase and tap-major, and the
    // history is written twice over a doubled length, so the newest `taps`
    // entries are one contiguous run: a plain dot product per output. The
    // decimators' rings are interleaved (slot s of ring p at s F + p).
    AlignedBuffer coefficientBuffer, history;
    std::int32_t position = 0;
    std::int32_t F = 1;
    std::int32_t taps = -1;
    std::int32_t length = 0;
    bool up = true;
    std::int32_t historyLength = 0;
    std::int32_t rate = 0;
    std::int32_t rateClassValue = 0;
    std::int32_t outLength = 0;
    const float* coefficientTable = nullptr;
};
} // namespace ampsim
