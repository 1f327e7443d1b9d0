/*
 * Does the design steps of a pole filter that do not depend on its sample type, along with its
 * preview plot and crossfade length. An analysis passes through collectAnalysis once, then through
 * mapPairedRootsToZ for each attempt k; the z-plane roots are padded to equal length, cut into
 * sections and given a gain by fitPoleFilterGain, whose verdict decides whether another k is
 * tried. Nothing is kept between calls: results travel through the reference parameters. The order
 * of the root lists matters, since both the sections and the fit take roots from the front.
 */
#include "circuits/framework/polefilter.h"

#include <cstddef>

namespace qv
{
namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kHugeRoot = 1e15;

bool withinBound(std::complex<double> z) noexcept
{
    return std::fabs(z.real()) <= kHugeRoot && std::fabs(z.imag()) <= kHugeRoot;
}
} // namespace

// Appends to all its outputs, so the caller empties them first. The three measurement lists grow
// together and stay index-aligned, as the gain fit requires.
void collectAnalysis(double fs, const polezeroset& analysis, const std::vector<double>& frequencies,
                     const std::vector<std::complex<double>>& responses, polezeroset& into,
                     std::vector<double>& magnitudes, std::vector<std::complex<double>>& phases,
                     std::vector<double>& measuredFrequencies)
{
    // Non-finite roots fail the bounds as well (comparisons with NaN are false).
    for (const auto& p : analysis.poles)
        if (withinBound(p))
            into.poles.push_back(p);
    // Right-half-plane zeros far above the audio band are artefacts of the
    // simulator's root finder; they would only add a huge gain slope.
    for (const auto& z : analysis.zeros)
        if (withinBound(z) && z.real() <= 1e6)
            into.zeros.push_back(z);

    const std::size_t points = std::min(frequencies.size(), responses.size());
    for (std::size_t k = 0; k < points; ++k)
    {
        // Written as a negation so that a NaN frequency is skipped too. At 48000 Hz the last point
        // kept is 12000 Hz.
        if (!(frequencies[k] <= 0.25 * fs))
            continue;
        const double m = std::hypot(responses[k].real(), responses[k].imag());
        // Only the direction is kept, so each point weighs the same when the fit chooses the sign:
        // 3+4i is stored as 0.6+0.8i with magnitude 5.
        phases.push_back(responses[k] * (1.0 / m));
        magnitudes.push_back(m);
        measuredFrequencies.push_back(frequencies[k]);
    }
}

// Both refusals come before the first write, so a false return leaves Zp and Zz as they were. They
// also end the caller's loop over k: without an unstable pole only k = 0 runs, otherwise k stops
// at the number of negative real poles.
bool mapPairedRootsToZ(const qv::rootlist& P, const qv::rootlist& pairedZeros, double fs, int k,
                       qv::rootlist& Zp, qv::rootlist& Zz)
{
    std::ptrdiff_t unstable = -1;
    int negativeReal = 0;
    for (std::size_t i = 0; i < P.size(); ++i)
    {
        if (unstable < 0 && P[i].real() > 0.0 && P[i].real() < 628000.0)
            unstable = static_cast<std::ptrdiff_t>(i);
        if (P[i].real() < -0.01 && P[i].imag() == 0.0)
            ++negativeReal;
    }
    if (unstable < 0 && k > 0)
        return false;
    if (unstable >= 0 && negativeReal < k)
        return false;

    int realSeen = 0;
    for (std::size_t i = 0; i < P.size(); ++i)
    {
        const std::complex<double> p = P[i];
        // Must stay the same test as in the counting loop above, or the k-th pole found here would
        // not be one that was counted. A real pole at -0.005 is in neither group.
        const bool isNegativeReal = p.real() < -0.01 && p.imag() == 0.0;
        if (isNegativeReal)
            ++realSeen;

        // The unstable pole is dropped here; its size returns in the pair formed from the k-th
        // negative real pole, so two poles are replaced by two.
        if (k >= 1 && static_cast<std::ptrdiff_t>(i) == unstable)
            continue;
        if (k >= 1 && unstable >= 0 && isNegativeReal && realSeen == k)
        {
            // One stable pair with the real pole's decay and a frequency of
            // both magnitudes together, as the first section.
            const double c = p.real();
            const double b = std::fabs(P[static_cast<std::size_t>(unstable)].real());
            // An unstable pole at +200 and a real one at -1000 give c = -1000 and f = 1200, hence
            // the pair -1000 ± 1200i.
            const double f = std::fabs(c) + b;
            const std::complex<double> z1 = mapToZ({ c, f }, fs);
            const std::complex<double> z2 = mapToZ({ c, -f }, fs);
            if (withinBound(z1))
                Zp.insert(Zp.begin(), z1);
            // Inserting both at the front keeps the conjugates adjacent, so they share one section
            // and its coefficients come out real.
            if (withinBound(z2))
                Zp.insert(Zp.begin(), z2);
            continue;
        }
        const std::complex<double> z = mapToZ(p, fs);
        if (withinBound(z))
            Zp.push_back(z);
    }

    for (const auto& zero : pairedZeros)
    {
        const std::complex<double> z = mapToZ(zero, fs);
        if (withinBound(z))
            Zz.push_back(z);
    }

    // Roots the s-plane cancellation kept apart can still coincide after the
    // mapping's bending.
    for (std::size_t i = 0; i < Zp.size();)
    {
        // Each pole cancels at most one zero. After an erase the next pole has moved into position
        // i, so i advances only when nothing was removed.
        bool cancelled = false;
        for (std::size_t j = 0; j < Zz.size(); ++j)
        {
            if (std::abs(Zp[i] - Zz[j]) < 1e-10)
            {
                Zp.erase(Zp.begin() + static_cast<std::ptrdiff_t>(i));
                Zz.erase(Zz.begin() + static_cast<std::ptrdiff_t>(j));
                cancelled = true;
                break;
            }
        }
        if (!cancelled)
            ++i;
    }

    padToEqualLength(Zp, Zz);

    // With k = 0 an unstable pole ends here, as a pure delay.
    for (auto& z : Zp)
        if (std::abs(z) > 1.0)
            z = 0.0;
    return true;
}

void padToEqualLength(qv::rootlist& zPoles, qv::rootlist& zZeros)
{
    // At most one of the two loops runs. A root at the origin has magnitude 1 everywhere on the
    // unit circle, so padding adds delay but leaves the magnitude response alone.
    while (zZeros.size() < zPoles.size())
        zZeros.emplace_back(0.0, 0.0);
    while (zPoles.size() < zZeros.size())
        zPoles.emplace_back(0.0, 0.0);
}

// Works on copies because polynomialFromRoots takes the roots it uses out of the list; the loop
// ends when no poles are left. Both lists must have equal length on entry.
std::vector<sectioncoefficients> sectionsFromRoots(const qv::rootlist& zZeros, const qv::rootlist& zPoles)
{
    std::vector<sectioncoefficients> sections;
    qv::rootlist zc = zZeros;
    qv::rootlist pc = zPoles;
    qv::rootlist zp, pp;
    while (!pc.empty())
    {
        const int nz = polynomialFromRoots(zc, zp, true);
        const int np = polynomialFromRoots(pc, pp, true);
        sectioncoefficients sec;
        sec.rootCount = nz;
        // Equal list lengths make nz == np, so pp[nz] is the leading 1;
        // dividing keeps the arithmetic of the general form.
        const double lead = pp[static_cast<std::size_t>(std::min(nz, np))].real();
        if (nz >= 1)
        {
            sec.nc0 = zp[0].real() / lead;
            sec.dc0 = -pp[0].real() / lead;
        }
        if (nz >= 2)
        {
            sec.nc1 = zp[1].real() / lead;
            // Polynomials are stored lowest power first, and the minus moves the denominator to
            // the feedback side of the section's equation. Poles 0.9 ± 0.1i give z² - 1.8z + 0.82,
            // so dc1 = 1.8 and dc0 = -0.82.
            sec.dc1 = -pp[1].real() / lead;
        }
        sections.push_back(sec);
    }
    return sections;
}

// The answer becomes layoutChanged, which makes startTransition crossfade instead of ramping the
// coefficients. Only the pole counts are compared, since designSections has padded the zeros to
// the same length.
bool layoutDiffers(const polezeroset& design, const polezeroset& previous)
{
    if (design.pairedPoles.size() != previous.pairedPoles.size())
        return true;
    if (maxRelativeDifference(design.pairedPoles, previous.pairedPoles) > 1.0)
        return true;
    return maxRelativeDifference(design.pairedZeros, previous.pairedZeros) > 1.0;
}

std::string tooManyPolesMessage(std::size_t poles, int capacity)
{
    return "Pole filter design refused: " + std::to_string(poles) + " poles exceed the " + std::to_string(capacity)
           + " this filter holds.";
}

juce::Image renderPoleZeroPlot(const qv::rootlist& zeros, const qv::rootlist& poles, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};

    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xFFFFFFFFu));
    // The two margins of 10 pixels use up 20, which would leave the scaling below no area to fit
    // into.
    if (width <= 20 || height <= 20)
        return image; // no room inside the margin

    constexpr float marker = 0.05f;
    // One infinite or NaN coordinate would spoil the path's bounds, from which the scaling is
    // computed.
    auto finite = [](std::complex<double> r) { return std::isfinite(r.real()) && std::isfinite(r.imag()); };
    juce::Path path;
    path.addEllipse(-1.0f, -1.0f, 2.0f, 2.0f);
    for (const auto& z : zeros)
        if (finite(z))
            path.addEllipse(static_cast<float>(z.real()) - 0.5f * marker, static_cast<float>(z.imag()) - 0.5f * marker,
                            marker, marker);
    for (const auto& p : poles)
        if (finite(p))
            path.addRectangle(static_cast<float>(p.real()) - 0.5f * marker,
                              static_cast<float>(p.imag()) - 0.5f * marker, marker, marker);

    // The fit covers the circle and all markers, so a root far outside shrinks the circle, while
    // the kept proportions leave it round. Scaling comes before stroking so that the line stays
    // one pixel wide.
    path.applyTransform(path.getTransformToScaleToFit(10.0f, 10.0f, static_cast<float>(width - 20),
                                                      static_cast<float>(height - 20), true));
    g.setColour(juce::Colour(0xFF000000u));
    g.strokePath(path, juce::PathStrokeType(1.0f));
    return image;
}

std::int32_t crossfadeLength(double sampleRate)
{
    const double steps = 0.9 * sampleRate;
    // Also catches a NaN rate. startTransition takes 0 as a reason to switch at once; 48000 Hz
    // gives 43200 steps.
    if (!(steps >= 1.0))
        return 0;
    // Clamped before the cast, which would be undefined for a value beyond the integer's range.
    if (steps >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(steps);
}
} // namespace qv

// Multiplies up the sections' responses at each frequency, with magnitude and phase kept apart:
// magnitudes set the size of the gain and its deviation, phases only its sign. zeros and poles
// must have equal length, because the loop runs until the poles are used up.
template <typename T>
void fitPoleFilterGain(const std::vector<double>& frequencies, const std::vector<std::complex<double>>& responses,
                       const std::vector<double>& magnitudes, const qv::rootlist& zeros, const qv::rootlist& poles,
                       T& gain, double& maxDeviation, bool& ok, int toleranceExponent, double sampleRate)
{
    const std::size_t count = frequencies.size();
    std::vector<double> magnitude(count, 1.0);
    std::vector<std::complex<double>> phasor(count, std::complex<double>(1.0, 0.0));

    // The design's own frequency warping: the angle mapToZ gives a root on the
    // imaginary axis at 2*pi*f.
    std::vector<std::complex<double>> zs(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        // tanh keeps the angle below pi for any frequency. 12000 Hz at a rate of 48000 Hz lands at
        // pi * tanh(0.5), about 1.452, instead of pi / 2.
        const double w = qv::kPi * std::tanh(2.0 * frequencies[i] / sampleRate);
        zs[i] = { std::cos(w), std::sin(w) };
    }

    qv::rootlist zc = zeros;
    qv::rootlist pc = poles;
    qv::rootlist zp, pp;
    while (!pc.empty())
    {
        polynomialFromRoots(zc, zp, true);
        polynomialFromRoots(pc, pp, true);
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::complex<double> h = evaluateComplexPolynomial(zp, zs[i]) / evaluateComplexPolynomial(pp, zs[i]);
            const double m = std::abs(h);
            // Dividing by m in every section keeps the phasor at length 1.
            phasor[i] = phasor[i] * h / m;
            magnitude[i] = magnitude[i] * m;
        }
    }

    std::vector<double> ratios;
    if (magnitudes.size() == count)
        for (std::size_t i = 0; i < count; ++i)
            ratios.push_back(magnitudes[i] / magnitude[i]);
    T sum = T(0);
    for (const double q : ratios)
        sum += static_cast<T>(q);
    gain = ratios.empty() ? T(0) : static_cast<T>(sum / static_cast<T>(ratios.size()));

    // Comparisons with NaN (every magnitude 0, so gain 0) leave it at 0.
    maxDeviation = 0.0;
    // Taken before the sign is decided, so the ratios below stay positive. Ratios 2 and 4 give a
    // gain of 3 and a deviation of 1.5, from 3 / 2.
    const double g = static_cast<double>(gain);
    for (const double q : ratios)
        maxDeviation = std::max(maxDeviation, std::max(q / g, g / q));

    const std::size_t phases = std::min(count, responses.size());
    if (phases > 0)
    {
        double direct = 0.0, inverted = 0.0;
        for (std::size_t i = 0; i < phases; ++i)
        {
            direct += std::abs(phasor[i] - responses[i]);
            inverted += std::abs(-phasor[i] - responses[i]);
        }
        // A design phasor of 1 against a measured -1 adds 2 to direct and 0 to inverted, so the
        // gain is negated. A tie or a NaN sum keeps the sign.
        if (inverted / static_cast<double>(phases) < direct / static_cast<double>(phases))
            gain = -gain;
    }

    // Each repeated analysis is judged more leniently: a deviation of 1.5 fails at exponent 7
    // (about 1.477) and passes at 8 (about 1.551).
    const double tolerance = static_cast<double>(static_cast<float>(std::pow(1.05, toleranceExponent + 1.0)));
    // A gain that is not finite (a measurement that was not a number) would
    // make the path play NaN for ever; such a fit is no fit.
    ok = maxDeviation <= tolerance && std::isfinite(static_cast<double>(gain));
}

// The template body is visible only here, so these two instantiations are what the header's extern
// declarations link to; another sample type needs its own line.
template void fitPoleFilterGain<float>(const std::vector<double>&, const std::vector<std::complex<double>>&,
                                       const std::vector<double>&, const qv::rootlist&, const qv::rootlist&, float&,
                                       double&, bool&, int, double);
template void fitPoleFilterGain<double>(const std::vector<double>&, const std::vector<std::complex<double>>&,
                                        const std::vector<double>&, const qv::rootlist&, const qv::rootlist&,
                                        double&, double&, bool&, int, double);
