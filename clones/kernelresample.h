#pragma once

#include <cstddef>
#include <vector>

namespace kvtTG {

// Clone files store FIR kernels designed at 48 kHz. These bring a kernel to
// another rate, each new tap the area the stored taps cover in its period,
// so its low-frequency gain stays, and shape the tail the FIRs load.

// The longest kernel the FIRs hold at any rate.
constexpr std::size_t maxKernelTaps = 4096;

// The longest kernel a FIR holds at a rate: 2048 taps up to 96 kHz, and
// above it as many as hold the same time (a 48 kHz kernel of 1024 taps
// keeps its whole length, and its low end, at 192 kHz), at most
// maxKernelTaps.
template <typename T>
std::size_t kernelTapLimit(T sampleRate) noexcept {
    constexpr std::size_t base = 2048;
    if (!(sampleRate > T(96000))) return base;
    const double taps = static_cast<double>(base) * static_cast<double>(sampleRate) / 96000.0;
    return taps >= static_cast<double>(maxKernelTaps) ? maxKernelTaps : static_cast<std::size_t>(taps);
}

// The kernel at `sampleRate`: a copy when it is empty or the rate is 48000;
// empty when the rate is not a positive number.
template <typename T>
std::vector<T> resampleKernel(const std::vector<T>& kernel, T sampleRate);

// Cuts a kernel to its first `limit` taps and fades its tail to 0; an empty
// kernel stays empty.
template <typename T>
void trimAndTaperKernel(std::vector<T>& kernel, std::size_t limit = 2048);

// resampleKernel, then trimAndTaperKernel to the rate's kernelTapLimit (only
// the taps kept are ever computed).
template <typename T>
std::vector<T> resampleAndTaper(const std::vector<T>& kernel, T sampleRate);

}  // namespace kvtTG
