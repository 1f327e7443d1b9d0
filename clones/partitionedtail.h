#pragma once

#include "circuits/convolution/simdfft.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvtTG
{
// The taps of a FIR beyond its first blockSize, convolved a block at a time
// in the frequency domain (uniformly partitioned overlap-save), for one or
// several tap sets that share one input history. The output at sample n is
// the tail's contribution to y[n] exactly: the first tail tap meets
// x[n - blockSize], so a direct head of blockSize taps on top of it gives the
// whole kernel without latency.
//
// Every set's spectra are made when the sets are loaded, and the input
// spectra do not depend on the kernel, so switching the pair in use costs
// one block step and stays exact: the pending outputs are recomputed from
// the same history with the new sets. Loading allocates; processing and
// selecting never do. Single precision.
class PartitionedTail
{
public:
    static constexpr std::size_t blockSize = 64;
    static constexpr std::size_t fftSize = 2 * blockSize;

    PartitionedTail() = default;
    PartitionedTail (const PartitionedTail& other);
    PartitionedTail& operator= (const PartitionedTail& other);
    ~PartitionedTail() = default;

    // Makes the spectra of taps blockSize .. count - 1 of every set and
    // clears the history; sets 0 and 1 (or 0 twice) are selected. False,
    // leaving the tail empty, when count is not above blockSize, a set is
    // missing or the memory or the transform cannot be had.
    bool load (const std::vector<const float*>& sets, std::size_t count);
    // Frees everything; the tail then adds nothing.
    void release() noexcept;
    bool active() const noexcept { return partitions != 0; }
    std::size_t setCount() const noexcept { return sets; }
    std::size_t partitionCount() const noexcept { return partitions; }

    // Picks the sets the two outputs follow (indices held to the loaded
    // range) and recomputes the pending outputs when that changes them.
    void select (std::size_t a, std::size_t b) noexcept;
    // Forgets the input history.
    void clear() noexcept;

    // One sample: the tail value of set a for this sample and, with wantB,
    // that of set b (else b is left as it is), then x joins the history.
    // Set b is only convolved while it is wanted; asking for it again makes
    // its pending block from the history first, so it is exact at once.
    void process (float x, float& a, float& b, bool wantB) noexcept
    {
        a = outA[position];
        followB = wantB;
        if (wantB)
        {
            if (! bCurrent)
                refreshB();
            b = outB[position];
        }
        frame[blockSize + position] = x;
        if (++position == blockSize)
            step();
    }

private:
    struct FreeAligned
    {
        void operator() (float* p) const noexcept { fftAlignedFree (p); }
    };
    using Buffer = std::unique_ptr<float[], FreeAligned>;
    static Buffer allocate (std::size_t count);

    void step() noexcept;
    void computeOutputs() noexcept;
    void refreshB() noexcept;
    void convolveSet (std::size_t set, float* out) noexcept;
    bool copyFrom (const PartitionedTail& other);

    SimdFft fft;
    std::size_t sets = 0;
    std::size_t partitions = 0;
    std::size_t selectedA = 0, selectedB = 0;
    std::size_t position = 0; // samples of the block being gathered
    std::size_t newest = 0;   // slot of the newest input spectrum
    bool followB = false;     // whether set b was asked for last
    bool bCurrent = false;    // whether outB holds set b's pending block
    Buffer frame;             // the last two blocks of input
    Buffer history;           // partitions input spectra, a ring
    Buffer kernels;           // sets x partitions spectra
    Buffer accumulator, timeBuffer;
    Buffer outA, outB; // the tail for the block being gathered
};
} // namespace kvtTG
