#pragma once

#include <cstddef>
#include <vector>

namespace kvtTG {

// Clone files store FIR kernels designed at 48 kHz. These bring a kernel to
// another rate, each new tap the area the stored taps cover in its period,
// so its low-frequency gain stays, and shape the tail the FIRs load.

// The longest kernel the FIRs hold.
constexpr std::size_t maxKernelTaps = 2048;

// The kernel at `sampleRate`: a copy when it is empty or the rate is 48000;
// empty when the rate is not a positive number.
template <typename T>
std::vector<T> resampleKernel(const std::vector<T>& kernel, T sampleRate);

// Cuts a kernel to its first 2048 taps and fades its tail to 0; an empty
// kernel stays empty.
template <typename T>
void trimAndTaperKernel(std::vector<T>& kernel);

// resampleKernel, then trimAndTaperKernel (only the first 2048 resampled
// taps are ever computed).
template <typename T>
std::vector<T> resampleAndTaper(const std::vector<T>& kernel, T sampleRate);

}  // namespace kvtTG
