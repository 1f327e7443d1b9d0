#include "clones/kernelresample.h"

#include <algorithm>
#include <cmath>

namespace kvtTG {
namespace {

template <typename T>
std::vector<T> resampleKernelUpTo(const std::vector<T>& in, T f, std::size_t limit) {
    if (in.empty() || f == T(48000)) return in;
    if (!(f > T(0)) || !std::isfinite(f)) return {};
    const std::size_t n = in.size();
    const float length = static_cast<float>(n) * (static_cast<float>(f) / 48000.0f);
    if (!(length >= 1.0f)) return {};
    const std::size_t wanted =
        length >= static_cast<float>(limit) ? limit : static_cast<std::size_t>(length);
    const T s = T(48000) / f;
    std::vector<T> out(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
        const T t = static_cast<T>(i) * s;
        std::size_t k = static_cast<std::size_t>(t);
        if (k >= n) k = n - 1;
        const T w = t - static_cast<T>(k);
        const std::size_t k1 = k + 1 < n ? k + 1 : k;
        out[i] = ((T(1) - w) * in[k] + w * in[k1]) * s;
    }
    return out;
}

}  // namespace

template <typename T>
std::vector<T> resampleKernel(const std::vector<T>& kernel, T sampleRate) {
    return resampleKernelUpTo(kernel, sampleRate, static_cast<std::size_t>(-1));
}

template <typename T>
void trimAndTaperKernel(std::vector<T>& kernel) {
    if (kernel.empty()) return;
    if (kernel.size() > maxKernelTaps) kernel.resize(maxKernelTaps);
    const std::size_t n = kernel.size();
    const std::size_t c = std::max<std::size_t>(3, static_cast<std::size_t>(static_cast<T>(n) * T(0.005)));
    const T step = T(1) / static_cast<T>(c + 1);
    T g = 1;
    for (std::size_t i = n > c + 1 ? n - c - 1 : 0; i < n; ++i) {
        g = std::max(g - step, T(0));
        kernel[i] *= g;
    }
}

template <typename T>
std::vector<T> resampleAndTaper(const std::vector<T>& kernel, T sampleRate) {
    if (kernel.empty()) return {};
    std::vector<T> out = kernel.size() > maxKernelTaps && sampleRate == T(48000)
                             ? std::vector<T>(kernel.begin(), kernel.begin() + maxKernelTaps)
                             : resampleKernelUpTo(kernel, sampleRate, maxKernelTaps);
    trimAndTaperKernel(out);
    return out;
}

template std::vector<float> resampleKernel(const std::vector<float>&, float);
template std::vector<double> resampleKernel(const std::vector<double>&, double);
template void trimAndTaperKernel(std::vector<float>&);
template void trimAndTaperKernel(std::vector<double>&);
template std::vector<float> resampleAndTaper(const std::vector<float>&, float);
template std::vector<double> resampleAndTaper(const std::vector<double>&, double);

}  // namespace kvtTG
