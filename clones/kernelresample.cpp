#include "clones/kernelresample.h"

#include <algorithm>
#include <cmath>

namespace kvtTG {
namespace {

// Each tap at the new rate is the area the stored kernel, each tap held for
// its 48 kHz period, covers during the new tap's period. A causal kernel so
// keeps all of its first tap (a point read off the line between taps loses
// half of it, which for a nearly flat response is most of its level), and
// the taps keep their sum, the kernel's gain at low frequencies.
template <typename T>
std::vector<T> resampleKernelUpTo(const std::vector<T>& in, T f, std::size_t limit) {
    if (in.empty() || f == T(48000)) return in;
    if (!(f > T(0)) || !std::isfinite(f)) return {};
    const std::size_t n = in.size();
    const float length = static_cast<float>(n) * (static_cast<float>(f) / 48000.0f);
    if (!(length >= 1.0f)) return {};
    const std::size_t wanted =
        length >= static_cast<float>(limit) ? limit : static_cast<std::size_t>(length);
    const double s = 48000.0 / static_cast<double>(f);
    // The held kernel's area from 0 to t (in 48 kHz periods).
    double whole = 0.0;
    std::size_t cell = 0;
    const auto areaTo = [&](double t) {
        while (cell < n && static_cast<double>(cell + 1) <= t) whole += static_cast<double>(in[cell++]);
        return cell < n ? whole + (t - static_cast<double>(cell)) * static_cast<double>(in[cell]) : whole;
    };
    std::vector<T> out(wanted);
    double before = 0.0;
    for (std::size_t i = 0; i < wanted; ++i) {
        const double after = areaTo(static_cast<double>(i + 1) * s);
        out[i] = static_cast<T>(after - before);
        before = after;
    }
    return out;
}

}  // namespace

template <typename T>
std::vector<T> resampleKernel(const std::vector<T>& kernel, T sampleRate) {
    return resampleKernelUpTo(kernel, sampleRate, static_cast<std::size_t>(-1));
}

template <typename T>
void trimAndTaperKernel(std::vector<T>& kernel, std::size_t limit) {
    if (kernel.empty()) return;
    if (kernel.size() > limit) kernel.resize(limit);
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
    const std::size_t limit = kernelTapLimit(sampleRate);
    std::vector<T> out = kernel.size() > limit && sampleRate == T(48000)
                             ? std::vector<T>(kernel.begin(), kernel.begin() + static_cast<std::ptrdiff_t>(limit))
                             : resampleKernelUpTo(kernel, sampleRate, limit);
    trimAndTaperKernel(out, limit);
    return out;
}

template std::vector<float> resampleKernel(const std::vector<float>&, float);
template std::vector<double> resampleKernel(const std::vector<double>&, double);
template void trimAndTaperKernel(std::vector<float>&, std::size_t);
template void trimAndTaperKernel(std::vector<double>&, std::size_t);
template std::vector<float> resampleAndTaper(const std::vector<float>&, float);
template std::vector<double> resampleAndTaper(const std::vector<double>&, double);

}  // namespace kvtTG
