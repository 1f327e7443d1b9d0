#pragma once

#include <complex>
#include <cstdint>

#if defined(__FAST_MATH__)
#error "The denormal guards need IEEE arithmetic: build without -ffast-math"
#endif

// Largest designed filter: 16 poles in 8 second-order stages.
constexpr int kIirMaxPoles = 16;
constexpr int kIirMaxStages = kIirMaxPoles / 2;

// Two poles and two zeros. A pair whose second pole and second zero are both
// exactly 0 is a single (first-order) pair; +infinity (inf, 0) stands for a
// pole or zero at infinity.
struct polezeropair
{
    std::complex<double> pole1, pole2, zero1, zero2;

    bool isSingle() const noexcept { return pole2 == 0.0 && zero2 == 0.0; }
};

// Poles and zeros of an analog prototype (normal frequency in rad/s) or of a
// digital design (rad/sample). Pair i holds poles 2i and 2i+1; the storage is
// part of the layout, maxPoles is the capacity its owner allows.
struct polezerolayout
{
    int32_t numPoles = 0;
    int32_t maxPoles = kIirMaxPoles;
    polezeropair pairs[kIirMaxStages] = {};
    double normalW = 0.0;
    double normalGain = 1.0;

    int pairCount() const noexcept { return (numPoles + 1) / 2; }
    void clear() noexcept { numPoles = 0; }

    // Both return false (and add nothing) when the capacity is reached or the
    // layout already ends with a single pair.
    bool addConjugatePair(std::complex<double> pole, std::complex<double> zero) noexcept;
    bool addSinglePair(std::complex<double> pole, std::complex<double> zero) noexcept;
};

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2); every design
// writes a0 = 1 and the processing assumes it. Starts as a pass-through.
struct biquadstage
{
    double a0 = 1.0, a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0, b0 = 1.0;

    void setOnePole(std::complex<double> pole, std::complex<double> zero) noexcept;
    void setTwoPole(std::complex<double> pole1, std::complex<double> zero1, std::complex<double> pole2,
                    std::complex<double> zero2) noexcept;
    void applyScale(double factor) noexcept;
    void setIdentity() noexcept { *this = biquadstage{}; }
};

// Running state of one channel: the alternating anti-denormal offset and
// (w1, w2) per stage at w[2*stage], w[2*stage + 1].
struct iirchannelstate
{
    double offset = 1e-8;
    double w[2 * kIirMaxStages] = {};

    void reset() noexcept { *this = iirchannelstate{}; }
};

// A cascade of second-order stages in series, coefficients in double.
class iircascade
{
public:
    int32_t activeStages = 0;
    int32_t maxStages = kIirMaxStages;
    biquadstage stages[kIirMaxStages];

    // Limits the cascade to count stages (at most kIirMaxStages) and makes it
    // a pass-through with no active stages.
    void setStorage(int count) noexcept;

    // Stages from the layout's pairs, then the gain at the normal frequency
    // set to the normal gain through stage 0's numerator. A layout without
    // poles leaves stage 0 a pass-through scaled by the normal gain. Returns
    // false (and leaves a pass-through) when the scale is not finite.
    bool setLayout(const polezerolayout& digital) noexcept;

    // Complex response of the active stages at x cycles per sample.
    std::complex<double> response(double x) const noexcept;

    // Filter count samples in place in direct form II. Per sample the offset
    // flips sign and goes into the first stage, which runs even when no stage
    // is active.
    void processFloat(int count, float* samples, iirchannelstate& state) const noexcept;
    void processDouble(int count, double* samples, iirchannelstate& state) const noexcept;

};
