/*
 * Turns analog pole and zero lists into the coefficients, gain and polarity of a digital filter.
 * mapRootsToDigital leaves two lists of equal length, which designSections cuts from the front
 * into sections of up to two roots and hands on to fitPoleFilterGain. That function cuts them in
 * the same order, evaluates the sections at the measured frequencies and judges the fit. List
 * order therefore matters: conjugate roots must be neighbours starting at an even index, or a
 * section would get complex coefficients.
 */
#include "circuits/framework/curvefit.h"

#include <cmath>

namespace
{
using complexd = std::complex<double>;
constexpr double pi = 3.141592653589793;

// Monic polynomial of up to two roots taken from the front of roots (which
// loses them), coefficients from the constant term up.
std::vector<complexd> takeSectionPolynomial(qv::rootlist& roots)
{
    // An empty list gives the constant polynomial 1, so a section whose zeros have run out keeps a
    // numerator of 1.
    const size_t n = roots.size() > 1 ? 2 : roots.size();
    std::vector<complexd> c(n + 1, complexd(0.0, 0.0));
    c[0] = complexd(1.0, 0.0);
    for (size_t r = 0; r < n; ++r)
    {
        // Runs downward so that c[k - 1] still holds its value from before this root. Roots 0.5
        // and 0.25 give {-0.5, 1, 0}, then {0.125, -0.75, 1}.
        for (size_t k = r + 1; k >= 1; --k)
            c[k] = c[k - 1] - roots[r] * c[k];
        c[0] = -roots[r] * c[0];
    }
    roots.erase(roots.begin(), roots.begin() + (std::ptrdiff_t) n);
    return c;
}

complexd evaluatePolynomial(const std::vector<complexd>& c, complexd z)
{
    complexd v(0.0, 0.0);
    for (size_t k = c.size(); k-- > 0;)
        v = v * z + c[k];
    return v;
}

// Largest relative difference between corresponding real or imaginary
// parts: |x - y| / min(x, y), or the plain difference where that minimum is 0.
double largestRelativeDifference(const qv::rootlist& a, const qv::rootlist& b)
{
    double largest = 0.0;
    const size_t n = std::min(a.size(), b.size());
    auto relative = [](double x, double y) {
        // The minimum is signed, so d / m can be negative and needs the outer fabs: 1 against 2.5
        // gives 1.5, -1 against -2 gives 0.5.
        const double m = std::min(x, y);
        const double d = std::fabs(x - y);
        return std::fabs(m == 0.0 ? d : d / m);
    };
    for (size_t k = 0; k < n; ++k)
    {
        largest = std::max(largest, relative(a[k].real(), b[k].real()));
        largest = std::max(largest, relative(a[k].imag(), b[k].imag()));
    }
    return largest;
}

bool withinBound(complexd z)
{
    // NaN fails both comparisons, so images that are not finite are dropped together with the huge
    // ones.
    return std::fabs(z.real()) <= 1e15 && std::fabs(z.imag()) <= 1e15;
}
} // namespace

namespace qv
{
// tanh and sin are odd and cos is even, so conjugate roots stay conjugate. A zero imaginary part
// gives angle 0, which keeps a real root exactly real; s = 0 maps to 1.
std::complex<double> mapAnalogRootToDigital(std::complex<double> s, double sampleRate) noexcept
{
    const double radius = std::exp(pi * std::tanh(s.real() / (pi * sampleRate)));
    const double angle = pi * std::tanh(s.imag() / (pi * sampleRate));
    return { radius * std::cos(angle), radius * std::sin(angle) };
}

bool mapRootsToDigital(double sampleRate, const rootlist& analogPoles, const rootlist& analogZeros, int pairCount,
                       rootlist& digitalPoles, rootlist& digitalZeros)
{
    const int p = pairCount;

    int unstable = -1;
    for (size_t k = 0; k < analogPoles.size(); ++k)
        if (analogPoles[k].real() > 0.0 && analogPoles[k].real() < 628000.0)
        {
            unstable = (int) k;
            break;
        }
    if (unstable < 0 && p > 0)
        return false;
    int realPoles = 0;
    for (const auto& s : analogPoles)
        if (s.imag() == 0.0 && s.real() < -0.01)
            ++realPoles;
    if (unstable >= 0 && p > realPoles)
        return false;

    // The copies start with the roots the caller already had, so the cancelling, padding and
    // replacing below apply to those as well.
    rootlist poles = digitalPoles;
    rootlist zeros = digitalZeros;

    int realSeen = 0;
    for (size_t k = 0; k < analogPoles.size(); ++k)
    {
        const complexd s = analogPoles[k];
        const bool isReal = s.imag() == 0.0 && s.real() < -0.01;
        if (isReal)
            ++realSeen;
        // This pole reaches the output through the merged pair. Without a merge it is mapped like
        // the others, lands outside the unit circle and is dealt with at the end.
        if (p > 0 && (int) k == unstable)
            continue;
        // With poles -100, -1000, +500 and p = 2, the pole at -100 is mapped alone while -1000 and
        // +500 merge: decay from -1000, resonance at 1500 rad/s before the tanh bend.
        if (p > 0 && isReal && realSeen == p)
        {
            // The unstable pole and this real pole become one stable pair with
            // the real pole's decay, resonating at |a| + u.
            const double a = s.real();
            const double u = analogPoles[(size_t) unstable].real();
            const double radius = std::exp(pi * std::tanh(a / (pi * sampleRate)));
            const double angle = pi * std::tanh((std::fabs(a) + u) / (pi * sampleRate));
            const complexd plus = std::polar(radius, angle);
            const complexd minus = std::polar(radius, -angle);
            // Both go in at the front, side by side, so that the pair falls into the first section
            // as a whole.
            poles.insert(poles.begin(), plus);
            poles.insert(poles.begin(), minus);
            continue;
        }
        const complexd z = mapAnalogRootToDigital(s, sampleRate);
        if (withinBound(z))
            poles.push_back(z);
    }
    for (const auto& s : analogZeros)
    {
        const complexd z = mapAnalogRootToDigital(s, sampleRate);
        if (withinBound(z))
            zeros.push_back(z);
    }

    // Each zero cancels at most one pole. k stays put after a match because the next pole has
    // moved into its place. Cancelling must precede the replacement below, or a pole outside the
    // circle would become 0 and leave its matching zero behind.
    for (size_t k = 0; k < poles.size();)
    {
        bool cancelled = false;
        for (size_t j = 0; j < zeros.size(); ++j)
            if (std::abs(poles[k] - zeros[j]) < 1e-10)
            {
                zeros.erase(zeros.begin() + (std::ptrdiff_t) j);
                poles.erase(poles.begin() + (std::ptrdiff_t) k);
                cancelled = true;
                break;
            }
        if (!cancelled)
            ++k;
    }

    // A root at the origin has distance 1 from every point of the unit circle, so padding alters
    // the phase but not the magnitude response.
    while (zeros.size() < poles.size())
        zeros.emplace_back(0.0, 0.0);
    while (poles.size() < zeros.size())
        poles.emplace_back(0.0, 0.0);

    for (auto& z : poles)
        if (std::abs(z) > 1.0)
            z = complexd(0.0, 0.0);

    digitalPoles = std::move(poles);
    digitalZeros = std::move(zeros);
    return true;
}

template <typename T>
bool designSections(twosectiondesign<T>& design, const rootlist& digitalPoles, const rootlist& digitalZeros,
                    const std::vector<double>& frequencies, const rootlist& responses,
                    const std::vector<double>& magnitudes, int toleranceExponent, double sampleRate)
{
    // Tested before anything is written; it also keeps the section pointer below inside
    // coefficients, since each section uses up two poles and four entries.
    if (digitalPoles.size() > (size_t) (2 * twosectiondesign<T>::maxSections))
        return false;

    design.poleCount = (int) digitalPoles.size();
    design.sectionCount = 0;
    rootlist zc = digitalZeros;
    rootlist pc = digitalPoles;
    while (!pc.empty())
    {
        const size_t nz = std::min<size_t>(2, zc.size());
        const auto zp = takeSectionPolynomial(zc);
        const auto pp = takeSectionPolynomial(pc);
        // With lists of equal length this picks the highest pole coefficient, which is 1.
        const double lead = pp[std::min(nz, pp.size() - 1)].real();
        T* section = design.coefficients + 4 * design.sectionCount;
        for (size_t j = 0; j < nz; ++j)
        {
            section[j] = (T) (zp[j].real() / lead);
            // Pole coefficients are stored negated, zero coefficients as they are. The pole pair
            // 0.5 +/- 0.5i has the polynomial {0.5, -1, 1} and is stored as -0.5, 1.
            section[j + 2] = (T) (-(j < pp.size() ? pp[j].real() : 0.0) / lead);
        }
        ++design.sectionCount;
    }

    design.fitOk = true;
    design.maxDeviation = 0.0;
    if (magnitudes.empty())
        design.gain = T(1);
    else
    {
        bool ok = false;
        fitPoleFilterGain<T>(frequencies, responses, magnitudes, digitalZeros, digitalPoles, design.gain,
                             design.maxDeviation, ok, toleranceExponent, sampleRate);
        design.fitOk = ok;
    }
    design.lastMaxDeviation = design.maxDeviation;

    // After a failed fit the new coefficients and gain are already in design, but the active roots
    // and bigChange keep their earlier values.
    if (design.fitOk)
    {
        // Must be worked out before the active roots are overwritten. The size test comes first
        // because largestRelativeDifference looks only at the length both lists share.
        design.bigChange = digitalPoles.size() != design.activePoles.size()
                           || largestRelativeDifference(digitalPoles, design.activePoles) > 1.0
                           || largestRelativeDifference(digitalZeros, design.activeZeros) > 1.0;
        design.activePoles = digitalPoles;
        design.activeZeros = digitalZeros;
    }
    return true;
}

// These match the extern template declarations in the header; another sample type needs its own
// instantiation here.
template bool designSections<float>(twosectiondesign<float>&, const rootlist&, const rootlist&,
                                    const std::vector<double>&, const rootlist&, const std::vector<double>&, int,
                                    double);
template bool designSections<double>(twosectiondesign<double>&, const rootlist&, const rootlist&,
                                     const std::vector<double>&, const rootlist&, const std::vector<double>&, int,
                                     double);
} // namespace qv

template <typename T>
void fitPoleFilterGain(const std::vector<double>& frequencies, const std::vector<std::complex<double>>& responses,
                       const std::vector<double>& magnitudes, const std::vector<std::complex<double>>& zeros,
                       const std::vector<std::complex<double>>& poles, T& gain, double& maxDeviation, bool& ok,
                       int toleranceExponent, double sampleRate)
{
    const size_t count = frequencies.size();
    std::vector<double> magnitude(count, 1.0);
    std::vector<complexd> phasor(count, complexd(1.0, 0.0));

    qv::rootlist zc = zeros;
    qv::rootlist pc = poles;
    while (!pc.empty())
    {
        const auto zp = takeSectionPolynomial(zc);
        const auto pp = takeSectionPolynomial(pc);
        for (size_t i = 0; i < count; ++i)
        {
            // The same bend as for the roots, with im = 2 pi f, so a resonance is evaluated at the
            // angle it was mapped to. 12000 Hz at a rate of 48000 gives pi tanh(0.5) = 1.452
            // instead of 1.571.
            const double w = pi * std::tanh(2.0 * frequencies[i] / sampleRate);
            const complexd z(std::cos(w), std::sin(w));
            const complexd h = evaluatePolynomial(zp, z) / evaluatePolynomial(pp, z);
            const double m = std::abs(h);
            magnitude[i] *= m;
            phasor[i] *= h / m;
        }
    }

    std::vector<double> ratios;
    // If the lengths differ, ratios stays empty and the gain becomes 0.
    if (magnitudes.size() == count)
        for (size_t i = 0; i < count; ++i)
            ratios.push_back(magnitudes[i] / magnitude[i]);

    T sum = T(0);
    for (double q : ratios)
        sum += (T) q;
    gain = ratios.empty() ? T(0) : (T) (sum / (T) ratios.size());

    // NaN ratios (all magnitudes 0, so gain 0) leave the deviation at 0.
    maxDeviation = 0.0;
    // Taken before the polarity step, while the gain is not yet negated. Ratios 2 and 4 give gain
    // 3 and a deviation of 3 / 2 = 1.5.
    const double g = (double) gain;
    for (double q : ratios)
        maxDeviation = std::max(maxDeviation, std::max(q / g, g / q));

    const size_t phases = std::min(count, responses.size());
    if (phases > 0)
    {
        double direct = 0.0;
        double inverted = 0.0;
        for (size_t i = 0; i < phases; ++i)
        {
            direct += std::abs(phasor[i] - responses[i]);
            inverted += std::abs(-phasor[i] - responses[i]);
        }
        // A tie keeps the positive gain.
        if (inverted / (double) phases < direct / (double) phases)
            gain = -gain;
    }

    // Exponent 8 allows 1.05^9 = 1.551 and accepts a deviation of 1.5; exponent 7 allows 1.477 and
    // rejects it.
    const double tolerance = (double) (float) std::pow(1.05, toleranceExponent + 1);
    ok = maxDeviation <= tolerance;
}

template void fitPoleFilterGain<float>(const std::vector<double>&, const std::vector<std::complex<double>>&,
                                       const std::vector<double>&, const std::vector<std::complex<double>>&,
                                       const std::vector<std::complex<double>>&, float&, double&, bool&, int, double);
template void fitPoleFilterGain<double>(const std::vector<double>&, const std::vector<std::complex<double>>&,
                                        const std::vector<double>&, const std::vector<std::complex<double>>&,
                                        const std::vector<std::complex<double>>&, double&, double&, bool&, int,
                                        double);
