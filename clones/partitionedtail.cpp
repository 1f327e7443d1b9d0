#include "clones/partitionedtail.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kvtTG
{
PartitionedTail::Buffer PartitionedTail::allocate (std::size_t count)
{
    if (count == 0 || count > SIZE_MAX / sizeof (float))
        return nullptr;
    Buffer b (static_cast<float*> (fftAlignedAlloc (count * sizeof (float))));
    if (b != nullptr)
        std::fill (b.get(), b.get() + count, 0.0f);
    return b;
}

PartitionedTail::PartitionedTail (const PartitionedTail& other)
{
    copyFrom (other);
}

PartitionedTail& PartitionedTail::operator= (const PartitionedTail& other)
{
    if (this != &other)
        copyFrom (other);
    return *this;
}

// A copy carries the other's spectra and history, so it plays on exactly as
// the original would. When memory fails the copy is left empty.
bool PartitionedTail::copyFrom (const PartitionedTail& other)
{
    release();
    if (! other.active())
        return true;
    const std::size_t kernelValues = other.sets * other.partitions * fftSize;
    const std::size_t historyValues = other.partitions * fftSize;
    if (! fft.prepare (int (fftSize)))
        return false;
    frame = allocate (fftSize);
    history = allocate (historyValues);
    kernels = allocate (kernelValues);
    accumulator = allocate (fftSize);
    timeBuffer = allocate (fftSize);
    outA = allocate (blockSize);
    outB = allocate (blockSize);
    if (! frame || ! history || ! kernels || ! accumulator || ! timeBuffer || ! outA || ! outB)
    {
        release();
        return false;
    }
    std::copy_n (other.frame.get(), fftSize, frame.get());
    std::copy_n (other.history.get(), historyValues, history.get());
    std::copy_n (other.kernels.get(), kernelValues, kernels.get());
    std::copy_n (other.outA.get(), blockSize, outA.get());
    std::copy_n (other.outB.get(), blockSize, outB.get());
    sets = other.sets;
    partitions = other.partitions;
    selectedA = other.selectedA;
    selectedB = other.selectedB;
    position = other.position;
    newest = other.newest;
    followB = other.followB;
    bCurrent = other.bCurrent;
    return true;
}

void PartitionedTail::release() noexcept
{
    for (auto* b : { &frame, &history, &kernels, &accumulator, &timeBuffer, &outA, &outB })
        b->reset();
    sets = partitions = 0;
    selectedA = selectedB = 0;
    position = newest = 0;
    followB = bCurrent = false;
}

bool PartitionedTail::load (const std::vector<const float*>& tapSets, std::size_t count)
{
    release();
    if (count <= blockSize || tapSets.empty())
        return false;
    for (const auto* s : tapSets)
        if (s == nullptr)
            return false;

    const std::size_t tail = count - blockSize;
    const std::size_t p = (tail + blockSize - 1) / blockSize;
    const std::size_t n = tapSets.size();
    if (n > SIZE_MAX / (p * fftSize))
        return false;
    if (! fft.prepare (int (fftSize)))
        return false;
    frame = allocate (fftSize);
    history = allocate (p * fftSize);
    kernels = allocate (n * p * fftSize);
    accumulator = allocate (fftSize);
    timeBuffer = allocate (fftSize);
    outA = allocate (blockSize);
    outB = allocate (blockSize);
    if (! frame || ! history || ! kernels || ! accumulator || ! timeBuffer || ! outA || ! outB)
    {
        release();
        return false;
    }

    // Partition j holds tail taps jB .. jB + B - 1, zero-padded to 2B, so
    // each product is a linear convolution within one overlap-save frame.
    for (std::size_t s = 0; s < n; ++s)
        for (std::size_t j = 0; j < p; ++j)
        {
            const std::size_t start = blockSize + j * blockSize;
            const std::size_t m = std::min (blockSize, count - start);
            std::fill (timeBuffer.get(), timeBuffer.get() + fftSize, 0.0f);
            std::copy_n (tapSets[s] + start, m, timeBuffer.get());
            fft.forward (timeBuffer.get(), kernels.get() + (s * p + j) * fftSize);
        }
    std::fill (timeBuffer.get(), timeBuffer.get() + fftSize, 0.0f);

    sets = n;
    partitions = p;
    selectedA = 0;
    selectedB = n > 1 ? 1 : 0;
    return true;
}

void PartitionedTail::select (std::size_t a, std::size_t b) noexcept
{
    if (! active())
        return;
    a = std::min (a, sets - 1);
    b = std::min (b, sets - 1);
    if (a == selectedA && b == selectedB)
        return;
    selectedA = a;
    selectedB = b;
    // The outputs still to be read were made with the old sets; the history
    // they came from is still here, so make them again with the new ones.
    computeOutputs();
}

void PartitionedTail::clear() noexcept
{
    if (! active())
        return;
    std::fill (frame.get(), frame.get() + fftSize, 0.0f);
    std::fill (history.get(), history.get() + partitions * fftSize, 0.0f);
    std::fill (outA.get(), outA.get() + blockSize, 0.0f);
    std::fill (outB.get(), outB.get() + blockSize, 0.0f);
    position = 0;
    newest = 0;
    bCurrent = true;
}

void PartitionedTail::step() noexcept
{
    position = 0;
    newest = newest + 1 == partitions ? 0 : newest + 1;
    fft.forward (frame.get(), history.get() + newest * fftSize);
    // The block just gathered is the older half of the next frame.
    std::memcpy (frame.get(), frame.get() + blockSize, blockSize * sizeof (float));
    computeOutputs();
}

void PartitionedTail::computeOutputs() noexcept
{
    convolveSet (selectedA, outA.get());
    bCurrent = false;
    if (followB)
        refreshB();
}

void PartitionedTail::refreshB() noexcept
{
    if (selectedB == selectedA)
        std::copy_n (outA.get(), blockSize, outB.get());
    else
        convolveSet (selectedB, outB.get());
    bCurrent = true;
}

void PartitionedTail::convolveSet (std::size_t set, float* out) noexcept
{
    // Partition j meets the input spectrum of j blocks ago: slots newest,
    // newest - 1, ... wrapping once, as two plain loops.
    float* acc = accumulator.get();
    std::fill (acc, acc + fftSize, 0.0f);
    const float scale = 1.0f / float (fftSize); // the transform pair is unscaled
    const float* k = kernels.get() + set * partitions * fftSize;
    for (std::size_t slot = newest + 1; slot-- > 0; k += fftSize)
        fft.multiplyAccumulate (k, history.get() + slot * fftSize, acc, scale);
    for (std::size_t slot = partitions; slot-- > newest + 1; k += fftSize)
        fft.multiplyAccumulate (k, history.get() + slot * fftSize, acc, scale);
    fft.backward (acc, timeBuffer.get());
    // Overlap-save: the second half of the frame is the valid convolution.
    std::copy_n (timeBuffer.get() + blockSize, blockSize, out);
}
} // namespace kvtTG
