#pragma once

// Design steps of the small (two-section) pole filters that the sweep
// circuits fit for every sweep position: analog roots mapped into the z-plane,
// the roots cut into at most two sections, and one overall gain with its
// polarity fitted to measured responses.
//
// The functions work on lists the caller owns, so that a pole filter class
// can keep them as its members' backing code.

#include <complex>
#include <cstdint>
#include <vector>

namespace qv
{
using rootlist = std::vector<std::complex<double>>;

// s (rad/s) -> z = exp(pi tanh(re / (pi fs))) * (cos w, sin w) with
// w = pi tanh(im / (pi fs)): the matched-z mapping exp(s / fs), bent by tanh so
// that the angle stays below pi and the radius between exp(-pi) and exp(pi).
std::complex<double> mapAnalogRootToDigital(std::complex<double> s, double sampleRate) noexcept;

// Appends the digital images of analogPoles and analogZeros to digitalPoles
// and digitalZeros. pairCount p > 0 merges the first unstable pole
// (0 < re < 628000) with the p-th negative real pole into a resonant pair
// that goes to the front of the pole list. Afterwards coincident pole/zero
// images cancel, the shorter list is padded with roots at the origin and
// poles outside the unit circle are replaced by 0. Returns false, leaving
// both lists as they were, when p > 0 asks for a merge that the roots do not
// allow.
bool mapRootsToDigital(double sampleRate, const rootlist& analogPoles, const rootlist& analogZeros, int pairCount,
                       rootlist& digitalPoles, rootlist& digitalZeros);

// The design of a filter of at most two sections.
template <typename T>
struct twosectiondesign
{
    static constexpr int maxSections = 2;
    // Per section: nc0, nc1, dc0, dc1 (leading coefficients implied 1).
    T coefficients[4 * maxSections] = {};
    T gain = T(1);
    int poleCount = 0;
    int sectionCount = 0;
    bool fitOk = false;
    bool bigChange = true;
    double maxDeviation = 0.0;
    double lastMaxDeviation = 0.0;
    // The roots of the design now in use.
    rootlist activePoles;
    rootlist activeZeros;
};

// Turns digital roots (as left by mapRootsToDigital: equal lengths, conjugates
// next to each other) into sections and fits the gain to the measurements
// (no magnitudes: gain 1). A design that fits the tolerance becomes the
// active one, with bigChange telling whether its roots moved far. Returns
// false and changes nothing when the roots need more than two sections.
template <typename T>
bool designSections(twosectiondesign<T>& design, const rootlist& digitalPoles, const rootlist& digitalZeros,
                    const std::vector<double>& frequencies, const rootlist& responses,
                    const std::vector<double>& magnitudes, int toleranceExponent, double sampleRate);
} // namespace qv

// Fits one gain to a pole/zero design: the mean ratio of the measured
// magnitudes to the design's at the measurement frequencies, negated when the
// inverted design's phasors lie closer to the measured ones (responses are
// compared as given; pass unit phasors to weigh every point alike).
// maxDeviation is the worst mismatch as a factor (at least 1 where defined);
// ok when it is within 1.05^(toleranceExponent + 1) (in single precision).
// Roots are taken two zeros and two poles at a time, as sections are formed.
template <typename T>
void fitPoleFilterGain(const std::vector<double>& frequencies, const std::vector<std::complex<double>>& responses,
                       const std::vector<double>& magnitudes, const std::vector<std::complex<double>>& zeros,
                       const std::vector<std::complex<double>>& poles, T& gain, double& maxDeviation, bool& ok,
                       int toleranceExponent, double sampleRate);

extern template void fitPoleFilterGain<float>(const std::vector<double>&, const std::vector<std::complex<double>>&,
                                              const std::vector<double>&, const std::vector<std::complex<double>>&,
                                              const std::vector<std::complex<double>>&, float&, double&, bool&, int,
                                              double);
extern template void fitPoleFilterGain<double>(const std::vector<double>&, const std::vector<std::complex<double>>&,
                                               const std::vector<double>&, const std::vector<std::complex<double>>&,
                                               const std::vector<std::complex<double>>&, double&, double&, bool&, int,
                                               double);

namespace qv
{
extern template bool designSections<float>(twosectiondesign<float>&, const rootlist&, const rootlist&,
                                           const std::vector<double>&, const rootlist&, const std::vector<double>&,
                                           int, double);
extern template bool designSections<double>(twosectiondesign<double>&, const rootlist&, const rootlist&,
                                            const std::vector<double>&, const rootlist&, const std::vector<double>&,
                                            int, double);
} // namespace qv
