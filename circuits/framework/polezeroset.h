#pragma once

// Root lists of one analysed transfer path and the operations the pole filter
// fit runs on them before any coefficient exists: the s- to z-plane mapping,
// the cancellation and pairing that puts roots into section order, and a few
// helpers on complex polynomials.
//
// s-plane roots are in rad/s, z-plane roots dimensionless. Polynomials are
// coefficient vectors in ascending powers (element 0 is the constant term).

#include <cmath>
#include <complex>
#include <vector>

namespace qv
{
// A root list or a polynomial's coefficients.
using rootlist = std::vector<std::complex<double>>;
} // namespace qv

// The four root lists of a pole filter's analysis or design.
//  - Analysis set: `poles` and `zeros` receive the roots the simulator
//    delivers (one member of each conjugate pair); `simplify` moves every
//    surviving root into the paired lists and leaves `poles`/`zeros` empty.
//  - z-plane set: only the paired lists are used.
// The paired lists are in section order: roots are taken two at a time from
// the front, and a complex root is always followed by its conjugate.
struct polezeroset
{
    qv::rootlist poles;
    qv::rootlist zeros;
    qv::rootlist pairedPoles;
    qv::rootlist pairedZeros;

    // Cancels poles against nearby zeros, then pairs the rest into section
    // order, appending to the paired lists (which the owner empties first).
    void simplify(double fs);
};

// s-plane root to z-plane point. Close to exp(s/fs) for |s| well below pi*fs;
// the tanh keeps the radius within e^-pi .. e^pi and the angle strictly
// inside (-pi, pi), so a root far above Nyquist lands just below the Nyquist
// angle instead of folding back.
inline std::complex<double> mapToZ(std::complex<double> s, double fs) noexcept
{
    constexpr double pi = 3.141592653589793;
    constexpr double invPi = 0.3183098861837907;
    const double a = pi * std::tanh(s.real() * invPi / fs);
    const double w = pi * std::tanh(s.imag() * invPi / fs);
    const double r = std::exp(a);
    return { r * std::cos(w), r * std::sin(w) };
}

// Removes from `list` the root whose mapped point lies farthest from the
// origin (the earliest among equal radii) and writes it (s-plane value) to
// `out`. With complexOnly, roots with a zero imaginary part are skipped.
// False when there was no candidate.
bool pickOutermostRoot(qv::rootlist& list, bool complexOnly, std::complex<double>& out, double fs);

// Removes from `list` the root whose mapped point lies nearest the mapped
// `target` (the earliest among equal distances) and writes it to `out`.
bool pickNearestRoot(qv::rootlist& list, std::complex<double> target, bool complexOnly,
                     std::complex<double>& out, double fs);

// Moves the outermost complex root of listA and its conjugate into pairedA,
// and the roots of listB nearest to it into pairedB: its nearest complex root
// with that root's conjugate or, when listB has no complex root left, up to
// two of its nearest roots of any kind. False when listA has no complex root.
bool pairConjugateRoots(qv::rootlist& listA, qv::rootlist& listB, qv::rootlist& pairedA, qv::rootlist& pairedB,
                        double fs);

// Monic polynomial of the roots (ascending powers, n + 1 coefficients).
// With takeTwo only the first two roots (or the only one) are used and are
// erased from the front of `roots`. Returns the number of roots used.
int polynomialFromRoots(qv::rootlist& roots, qv::rootlist& out, bool takeTwo);

// Horner's rule; an empty polynomial gives 0.
std::complex<double> evaluateComplexPolynomial(const qv::rootlist& polynomial, std::complex<double> z);

// The largest relative difference between corresponding real and imaginary
// parts of a and b, relative to the signed smaller of the two (or absolute
// when that is exactly 0). 0 for an empty a. When b is shorter than a the
// lists cannot correspond and the result is +infinity.
double maxRelativeDifference(const qv::rootlist& a, const qv::rootlist& b);
