#pragma once

// Classical IIR filter design: Butterworth, Gaussian, Bessel, adjustable
// Gaussian, Chebyshev, inverse Chebyshev, optimum-L (Papoulis) and elliptic
// prototypes, turned into low-pass, high-pass, band-pass, notch or all-pass
// cascades of second-order sections through a prewarped bilinear transform.
//
// Everything here is a pure function of its arguments: no state is kept
// between calls, nothing is allocated, and designs may run concurrently on any
// number of threads. Designs belong on the preparing thread, not per sample.

#include <array>
#include <complex>
#include <cstdint>

namespace qv
{
constexpr int kClassicalMaxSections = 50;
constexpr int kClassicalMaxRoots = 100;

// Codes of classicalfilterparams::passType.
enum ClassicalPassType : int32_t
{
    classicalLowPass = 0,
    classicalHighPass = 1,
    classicalBandPass = 2,
    classicalNotch = 3,
    classicalAllPass = 4
};

// Codes of classicalfilterparams::prototype.
enum ClassicalPrototype : int32_t
{
    classicalButterworth = 0,
    classicalGaussian = 1,
    classicalBessel = 2,
    classicalAdjustableGaussian = 3,
    classicalChebyshev = 4,
    classicalInverseChebyshev = 5,
    classicalPapoulis = 6,
    classicalElliptic = 7
};

using RootArray = std::array<std::complex<double>, kClassicalMaxRoots>;

// Result of findPolynomialRoots. Roots that belong to one real quadratic factor
// are stored next to each other (a quartic gives the factors {0, 1} and {2, 3}).
struct PolynomialRoots
{
    RootArray roots{};
    int32_t count = 0;
    // False when an iterative search gave up or the coefficients were not
    // finite; `count` then holds only the roots that were found.
    bool converged = true;
};

// Poles and zeros of one prototype family before they become s-plane factors.
struct PrototypeRoots
{
    RootArray poles{};
    int32_t poleCount = 0;
    RootArray zeros{};
    int32_t zeroCount = 0;
    bool converged = true;
};

// How the elliptic modulus search ended (see ellipticRoots).
struct EllipticSearch
{
    double modulus = 0.0;        // selectivity modulus the zeros were placed with
    double attenuationDB = 0.0;  // stop-band attenuation of the last pass
    int32_t passes = 0;          // passes of the search that were evaluated
};
} // namespace qv

// Input of designClassicalFilter.
struct classicalfilterparams
{
    int32_t passType = qv::classicalLowPass;
    double wc = 0.5;          // corner or centre, fraction of half the sample rate
    double bw = 0.1;          // band-pass and notch bandwidth, same unit
    double gainDB = 0.0;      // applied to the whole filter
    int32_t prototype = qv::classicalButterworth;
    int32_t poles = 2;        // order of the low-pass prototype
    double rippleDB = 1.0;    // Chebyshev and elliptic pass-band ripple
    double stopbandDB = 60.0; // inverse Chebyshev and elliptic stop-band attenuation
    double gamma = 0.0;       // adjustable Gaussian only, -1 .. 1
};

// Designed cascade: section j is
// (b0[j] + b1[j] z^-1 + b2[j] z^-2) / (a0[j] + a1[j] z^-1 + a2[j] z^-2), a0[j] = 1,
// and the filter is the product of sections 0 .. count - 1. a3, a4, b3 and b4
// are always 0; unused sections are all zero.
struct classicalfiltercoeffs
{
    using Column = std::array<double, qv::kClassicalMaxSections>;
    Column a0{}, a1{}, a2{}, a3{}, a4{};
    Column b0{}, b1{}, b2{}, b3{}, b4{};
    int32_t count = 0;
    // False when a root search inside the design failed; the sections that
    // could be built are still stable, but the filter is not the one asked for.
    bool converged = true;
};

// Analog low-pass prototype as a product of factors
// (N2 s^2 + N1 s + N0) / (D2 s^2 + D1 s + D0).
struct splanecoeffs
{
    using Column = std::array<double, qv::kClassicalMaxSections>;
    Column N2{}, N1{}, N0{}, D2{}, D1{}, D0{};
    int32_t count = 0;
    bool converged = true;
};

// Designs the filter. Settings outside their ranges are limited rather than
// trusted: wc to [1e-5, 0.9999], bw to [1e-4, 2], the gain to at most +200 dB,
// the order, ripple, stop-band and gamma as in designLowPassPrototype; a NaN
// setting counts as the lowest value of its range (the gain as 0 dB). A band
// so wide that an edge would come closer than about 1e-6 to DC or Nyquist is
// narrowed until it does not. Unknown pass types or prototypes design nothing
// (count 0). Low-pass and all-pass have unit gain at DC, high-pass at Nyquist,
// band-pass at the centre, notch at DC and Nyquist (before the gain setting).
classicalfiltercoeffs designClassicalFilter(const classicalfilterparams& params);

// The analog low-pass prototype of a family, its gain 0.7071 of the DC gain at
// 1 rad/s (Butterworth: 1/sqrt 2) and below that everywhere above. The order
// is limited to 1..20, to 15 for inverse Chebyshev and elliptic and to 12 for
// Gaussian and Bessel; ripple to 0.0001..20 dB (Chebyshev above order 15 to
// 0.5, 0.4, 0.25, 0.125, 0.1 dB), stop-band to 20..120 dB, gamma to -1..1.
splanecoeffs designLowPassPrototype(int32_t prototype, int32_t n, double rippleDB,
                                    double stopbandDB, double gamma);

// Sorts the roots, drops duplicates and fills c2/c1/c0 (capacity
// kClassicalMaxSections) with one factor per left-half-plane root or
// conjugate pair. Returns the number of factors.
int32_t rootsToQuadratics(std::complex<double>* roots, int32_t count, double* c2, double* c1,
                          double* c0);

// Snaps nearly imaginary and nearly real roots onto the axes, then sorts in
// ascending order of the real part (or of |Im| when the first root lies on the
// imaginary axis). Lists of 100 or more roots are left alone.
void sortRoots(std::complex<double>* roots, int32_t count);

// Rescales the frequency axis so that the highest frequency at which the gain
// reaches 0.7071 of the DC gain becomes 1 rad/s.
void normaliseCornerFrequency(int32_t count, double* D2, double* D1, double* D0, double* N2,
                              double* N1, double* N0);

// k! as a double; 1 for k < 1.
double factorial(int32_t k);

// All roots of coefficients[0] x^degree + ... + coefficients[degree].
qv::PolynomialRoots findPolynomialRoots(int32_t degree, const double* coefficients);

namespace qv
{
// Pole (and zero) builders of the families; n is limited as in
// designLowPassPrototype. The polynomial families report every root of their
// polynomial; rootsToQuadratics keeps the left-half-plane ones.
PrototypeRoots butterworthRoots(int32_t n);
PrototypeRoots chebyshevRoots(int32_t n, double rippleDB);
PrototypeRoots gaussianRoots(int32_t n);
PrototypeRoots adjustableGaussianRoots(int32_t n, double gamma);
PrototypeRoots besselRoots(int32_t n);
PrototypeRoots papoulisRoots(int32_t n);
PrototypeRoots inverseChebyshevRoots(int32_t n, double stopbandDB);
PrototypeRoots ellipticRoots(int32_t n, double rippleDB, double stopbandDB,
                             EllipticSearch* search = nullptr);

// Papoulis's monotonic optimum-L polynomial L_n(w^2) = sum_k coefficients[k] w^(2k),
// k = 0 .. n, built from Legendre polynomials; coefficients beyond n are set to 0.
// Returns false for n outside 1 .. 20.
bool optimumLPolynomial(int32_t n, std::array<int64_t, 21>& coefficients);

// Like rootsToQuadratics, for denominators: a pole close to the imaginary axis
// keeps its (small) damping instead of being snapped onto the axis, so that no
// prototype pole ends up undamped.
int32_t polesToQuadratics(std::complex<double>* roots, int32_t count, double* c2, double* c1,
                          double* c0);
} // namespace qv
