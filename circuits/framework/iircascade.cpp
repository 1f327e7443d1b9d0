/*
 * Turns a digital pole and zero layout into biquad coefficients and runs samples through them in
 * double precision. setLayout writes the stages, measures them with response at the normal
 * frequency and folds the gain correction into stage 0. The processing calls read the cascade and
 * change just the samples and the caller's iirchannelstate, so one cascade can serve several
 * channels as long as each has its own state. Stage 0 runs even with no active stages, so it must
 * hold usable coefficients at all times.
 */
#include "circuits/framework/iircascade.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;

bool finiteStage(const biquadstage& s) noexcept
{
    return std::isfinite(s.a0) && std::isfinite(s.a1) && std::isfinite(s.a2) && std::isfinite(s.b0)
        && std::isfinite(s.b1) && std::isfinite(s.b2);
}

// One sample through the stages, reading coefficients and state in place.
inline double stepCascade(const biquadstage* st, int n, double* w, double x, double offset) noexcept
{
    const double w1 = w[0];
    const double w2 = w[1];
    // The offset enters the recursive sum, so the stored state keeps moving during silence; later
    // stages receive it through y.
    const double v = x - st[0].a1 * w1 - st[0].a2 * w2 + offset;
    double y = st[0].b0 * v + st[0].b1 * w1 + st[0].b2 * w2;
    w[1] = w1;
    w[0] = v;
    for (int i = 1; i < n; ++i)
    {
        double* u = w + 2 * i;
        const double u1 = u[0];
        const double u2 = u[1];
        const double t = y - st[i].a1 * u1 - st[i].a2 * u2;
        y = st[i].b0 * t + st[i].b1 * u1 + st[i].b2 * u2;
        u[1] = u1;
        u[0] = t;
    }
    return y;
}

// Short calls (the per-sample resampling wrappers) work in place; longer ones
// copy stages and state into locals first, since a double sample buffer could
// otherwise alias them and force the compiler to reload them every sample.
template <typename S>
void runCascade(const iircascade& cascade, int count, S* samples, iirchannelstate& state) noexcept
{
    // At least one stage runs, which is why setStorage and setLayout put an identity into stage 0
    // when nothing is active.
    const int n = std::min(std::max(int(cascade.activeStages), 1), kIirMaxStages);
    if (count < 16)
    {
        double offset = state.offset;
        for (int k = 0; k < count; ++k)
        {
            offset = -offset;
            samples[k] = S(stepCascade(cascade.stages, n, state.w, double(samples[k]), offset));
        }
        // Saving the sign lets the alternation continue across calls, also after an odd count.
        state.offset = offset;
        return;
    }

    biquadstage st[kIirMaxStages];
    double w[2 * kIirMaxStages];
    for (int i = 0; i < n; ++i)
    {
        st[i] = cascade.stages[i];
        w[2 * i] = state.w[2 * i];
        w[2 * i + 1] = state.w[2 * i + 1];
    }
    double offset = state.offset;
    for (int k = 0; k < count; ++k)
    {
        offset = -offset;
        samples[k] = S(stepCascade(st, n, w, double(samples[k]), offset));
    }
    state.offset = offset;
    for (int i = 0; i < 2 * n; ++i)
        state.w[i] = w[i];
}
} // namespace

bool polezerolayout::addConjugatePair(std::complex<double> pole, std::complex<double> zero) noexcept
{
    // An odd count means the last slot holds a single pair. With 3 poles the index 3 / 2 = 1 would
    // overwrite it.
    if (numPoles % 2 != 0 || numPoles + 2 > std::min(maxPoles, kIirMaxPoles))
        return false;
    pairs[numPoles / 2] = {pole, std::conj(pole), zero, std::conj(zero)};
    numPoles += 2;
    return true;
}

bool polezerolayout::addSinglePair(std::complex<double> pole, std::complex<double> zero) noexcept
{
    if (numPoles % 2 != 0 || numPoles + 1 > std::min(maxPoles, kIirMaxPoles))
        return false;
    // The exact zeros in the second places are what isSingle tests.
    pairs[numPoles / 2] = {pole, 0.0, zero, 0.0};
    numPoles += 1;
    return true;
}

void biquadstage::setOnePole(std::complex<double> pole, std::complex<double> zero) noexcept
{
    a0 = 1.0;
    // A zero at -1 gives the numerator 1 + z^-1, a zero at 1 gives -1 + z^-1.
    a1 = -pole.real();
    a2 = 0.0;
    b0 = -zero.real();
    b1 = 1.0;
    b2 = 0.0;
}

void biquadstage::setTwoPole(std::complex<double> pole1, std::complex<double> zero1, std::complex<double> pole2,
                             std::complex<double> zero2) noexcept
{
    a0 = 1.0;
    // A complex pole is taken with its conjugate and pole2 is not read: 0.5 + 0.5i gives a1 = -1
    // and a2 = 0.5. Real poles use their sum and product instead.
    if (pole1.imag() != 0.0)
    {
        a1 = -2.0 * pole1.real();
        a2 = std::norm(pole1);
    }
    else
    {
        a1 = -(pole1.real() + pole2.real());
        a2 = pole1.real() * pole2.real();
    }
    b0 = 1.0;
    if (zero1.imag() != 0.0)
    {
        b1 = -2.0 * zero1.real();
        b2 = std::norm(zero1);
    }
    else
    {
        b1 = -(zero1.real() + zero2.real());
        b2 = zero1.real() * zero2.real();
    }
}

void biquadstage::applyScale(double factor) noexcept
{
    // Scaling the numerator alone changes the gain and leaves the poles where they are.
    b0 *= factor;
    b1 *= factor;
    b2 *= factor;
}

void iircascade::setStorage(int count) noexcept
{
    maxStages = std::min(std::max(count, 1), kIirMaxStages);
    activeStages = 0;
    for (auto& s : stages)
        s.setIdentity();
}

bool iircascade::setLayout(const polezerolayout& digital) noexcept
{
    const int n = std::min(std::max(digital.pairCount(), 0), int(maxStages));
    activeStages = n;
    if (n == 0)
        stages[0].setIdentity();

    for (int i = 0; i < n; ++i)
    {
        const polezeropair& p = digital.pairs[i];
        if (p.isSingle())
            stages[i].setOnePole(p.pole1, p.zero1);
        else
            stages[i].setTwoPole(p.pole1, p.zero1, p.pole2, p.zero2);
    }

    // activeStages and the unscaled stages must be in place first, since response reads both.
    // Dividing by 2 pi turns rad/sample into cycles per sample, so pi becomes 0.5.
    const std::complex<double> r = response(digital.normalW / (2.0 * kPi));
    const double scale = digital.normalGain / std::hypot(r.real(), r.imag());

    // A zero response makes the scale infinite. An infinite one makes it a finite 0, so the
    // coefficients are checked too.
    bool ok = std::isfinite(scale);
    for (int i = 0; i < n && ok; ++i)
        ok = finiteStage(stages[i]);
    if (!ok)
    {
        activeStages = 0;
        stages[0].setIdentity();
        return false;
    }
    stages[0].applyScale(scale);
    return true;
}

std::complex<double> iircascade::response(double x) const noexcept
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * x);
    const std::complex<double> z2 = std::polar(1.0, -4.0 * kPi * x);
    std::complex<double> num = 1.0, den = 1.0;
    const int n = std::min(int(activeStages), kIirMaxStages);
    for (int i = 0; i < n; ++i)
    {
        const biquadstage& s = stages[i];
        // Dividing by a0 has no effect while a0 is 1, the value stepCascade relies on.
        num *= (s.b0 + s.b1 * z1 + s.b2 * z2) / s.a0;
        den *= 1.0 + (s.a1 * z1 + s.a2 * z2) / s.a0;
    }
    return num / den;
}

void iircascade::processFloat(int count, float* samples, iirchannelstate& state) const noexcept
{
    runCascade(*this, count, samples, state);
}

void iircascade::processDouble(int count, double* samples, iirchannelstate& state) const noexcept
{
    runCascade(*this, count, samples, state);
}
