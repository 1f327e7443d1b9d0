#pragma once

#include "circuits/framework/iircascade.h"

// Normalised analog low-pass prototypes (cutoff 1 rad/s). Each keeps the
// parameters of its last design and returns at once when called with the same
// ones (exact comparison). Orders are limited to the layout's maxPoles; an
// order below 1 gives no poles.

class butterworthprototype : public polezerolayout
{
public:
    int32_t cachedOrder = -1;

    void design(int order) noexcept;
};

class chebyshevprototype : public polezerolayout
{
public:
    int32_t cachedOrder = -1;
    double cachedRipple = 0.0;

    // Passband ripple in dB, limited to kMinRippleDb..kMaxRippleDb.
    void design(int order, double rippleDb) noexcept;
};

// Elliptic (Cauer) prototype: passband edge at 1 rad/s with the given ripple,
// stopband edge at the selectivity xi = 5*exp(rolloff - 1) + 1 rad/s, the
// stopband floor following from the order.
class ellipticprototype : public polezerolayout
{
public:
    static constexpr int kWork = 2 * kIirMaxPoles + 2;

    // Work values of the last design.
    double K = 0.0, Kprime = 0.0, e = 0.0;
    int32_t nin = 0, m = 0, h = 0, em = 0;
    double zeros[kWork] = {};   // transmission zeros (rad/s), +inf after the last
    double zlist[kWork] = {};   // 1-based: sqrt(1 - 1/zero^2), zeros in reverse
    double factors[kWork] = {}; // factor list of the polynomial product
    double poly[kWork] = {};    // first-polynomial coefficients, ascending
    double C[kWork] = {}, D[kWork] = {}, Apoly[kWork] = {};
    double quadP[kWork] = {}, quadQ[kWork] = {}; // 1-based quadratic factors
    int32_t quadCount = 0;

    int32_t cachedOrder = -1;
    double cachedRipple = 0.0;
    double cachedRolloff = 0.0;
    bool cachedResult = false;

    // Returns false when the factor search fails to converge or the result is
    // not a stable prototype; the layout then holds no poles (a pass-through).
    bool design(int order, double rippleDb, double rolloff) noexcept;

    // Coefficients (ascending, count + 1 of them) of the product of
    // (x + factor) over the first count factors.
    static void expandProduct(const double* factorList, int count, double* coefficients) noexcept;

private:
    bool run(int order, double rippleDb, double rolloff) noexcept;
    void buildFirstPolynomial() noexcept;
    bool findQuadraticFactors(double& realRoot) noexcept;
};

// Limits of the ripple accepted by the Chebyshev and elliptic designs.
constexpr double kMinRippleDb = 1e-4;
constexpr double kMaxRippleDb = 40.0;

// Limits of the normalised cutoff (cutoff / sample rate) of the bilinear
// transforms: at or above 1/2 (and at 0) the mapping has no stable result.
constexpr double kMinNormalisedCutoff = 1e-6;
constexpr double kMaxNormalisedCutoff = 0.49;

// Complete elliptic integral of the first kind K(k) by the arithmetic-geometric
// mean; NaN when k is not in [0, 1).
double ellipticK(double k) noexcept;

// Prewarped bilinear transforms of the analog layout into the digital one at
// x = cutoff / sample rate (limited to the range above; NaN takes the upper
// limit). The low-pass keeps the normal frequency (gain set at DC), the
// high-pass uses pi minus it (gain set at Nyquist).
void lowPassTransform(double x, polezerolayout& digital, const polezerolayout& analog) noexcept;
void highPassTransform(double x, polezerolayout& digital, const polezerolayout& analog) noexcept;
