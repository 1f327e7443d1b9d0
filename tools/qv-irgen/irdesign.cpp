/*
 * Turns lists of analog filter sections into magnitude curves, and such curves into minimum-phase
 * impulse responses at kRate. A curve is a function of frequency: sectionMagnitude gives one
 * factor, curveMagnitude multiplies the factors, and minimumPhase samples the function it is
 * handed from 0 Hz to half the rate. A second chain leads from a speaker's complex impedance to
 * its magnitude, then to a level in dB against the impedance's minimum, and last to the text of
 * two filter specs. The functions keep no state between calls.
 */
#include "tools/qv-irgen/irdesign.h"

#include "circuits/convolution/fftreal.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace irgen
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// Second-order magnitudes at x = f / f0.
double lowpass2 (double x, double q)
{
    // At x = 1 the real part vanishes and the result is q itself, so q = 0.7071 puts the corner 3
    // dB down.
    const double re = 1.0 - x * x, im = x / q;
    return 1.0 / std::sqrt (re * re + im * im);
}

double dbToLinear (double db) { return std::pow (10.0, db / 20.0); }
} // namespace

double sectionMagnitude (const Section& s, double hz, const Bend& bend)
{
    switch (s.kind)
    {
        case Section::Kind::highpass:
        {
            const double x = hz / s.frequency;
            // The factor x^2 makes a high-pass of the low-pass with the same corner and q: 0 at 0
            // Hz, close to 1 far above f0.
            return x * x * lowpass2 (x, s.q);
        }
        case Section::Kind::lowpass:
            return lowpass2 (hz / (s.frequency * bend.lowpassScale), s.q);
        case Section::Kind::peak:
        {
            // (s^2 + s A / Q + 1) / (s^2 + s / (A Q) + 1), A^2 the gain at f0.
            const double db = s.breakup ? s.gainDb * bend.breakupScale : s.gainDb;
            // The gain is shared by numerator and denominator, hence 40 and not 20: 6 dB gives a =
            // 1.413, and at f0 the quotient is a^2 = 1.995.
            const double a = std::pow (10.0, db / 40.0);
            const double x = hz / s.frequency;
            const double re = 1.0 - x * x, numIm = x * a / s.q, denIm = x / (a * s.q);
            return std::sqrt ((re * re + numIm * numIm) / (re * re + denIm * denIm));
        }
        case Section::Kind::lowshelf:
        {
            // Zero at f0 sqrt(G), pole at f0 / sqrt(G): G below, 1 above.
            const double g = dbToLinear (s.gainDb), f0 = s.frequency;
            // At f0 this comes to sqrt(G), half the gain in dB: a 6 dB shelf stands at 3 dB there.
            return std::sqrt ((hz * hz + f0 * f0 * g) / (hz * hz + f0 * f0 / g));
        }
        case Section::Kind::highshelf:
        {
            const double g = dbToLinear (s.gainDb), f0 = s.frequency;
            // The root runs from 1 / G at 0 Hz to 1 far above f0; the factor g lifts that to 1 and
            // G.
            return g * std::sqrt ((hz * hz + f0 * f0 / g) / (hz * hz + f0 * f0 * g));
        }
        case Section::Kind::rearwave:
        {
            const double g = s.rearGain / std::sqrt (1.0 + (hz / s.fadeHz) * (hz / s.fadeHz));
            // With a delay of 1 ms the sum dips to 1 - g at 0, 1000 and 2000 Hz and rises to 1 + g
            // at 500 and 1500 Hz, while g itself shrinks as the frequency grows.
            const double phase = 2.0 * kPi * hz * s.delayMs * 0.001;
            return std::abs (std::complex<double> (1.0 - g * std::cos (phase), g * std::sin (phase)));
        }
    }
    return 1.0;
}

double curveMagnitude (const Sections& sections, double hz, const Bend& bend)
{
    // An empty list leaves the neutral factor, a flat curve of 1.
    double m = 1.0;
    for (const auto& s : sections)
        m *= sectionMagnitude (s, hz, bend);
    return m;
}

// On false, inches is left untouched. True does not promise a distance above 0, since a negative
// extraInches can use it up; the caller must test that before proximityBoost divides by it.
bool recordingDistanceInches (const std::string& pos, double extraInches, double& inches)
{
    // "x, y": the first number, then the one after the first blank.
    const char* text = pos.c_str();
    char* end = nullptr;
    const double x = std::strtod (text, &end);
    if (end == text)
        return false;
    const auto blank = pos.find (' ');
    if (blank == std::string::npos)
        return false;
    const char* second = text + blank + 1;
    const double y = std::strtod (second, &end);
    if (end == second || ! std::isfinite (x) || ! std::isfinite (y))
        return false;

    const double r = std::sqrt ((x - 50.0) * (x - 50.0) + (y - 50.0) * (y - 50.0));
    // Radius from the centre against inches, joined by straight lines; the search below needs the
    // radii in ascending order.
    static const double points[][2] = { { 0, 3.2 }, { 13, 3.2 }, { 42, 0.8 }, { 43, 0.25 }, { 70, 15 } };
    // Beyond the last radius the loop finds no interval and this 15 stays.
    double d = points[4][1];
    if (r <= points[0][0])
        d = points[0][1];
    else
        for (int i = 1; i < 5; ++i)
            if (r <= points[i][0])
            {
                // For "77.5, 50" r is 27.5, halfway between 13 and 42, so t = 0.5 and d = 3.2 +
                // 0.5 * (0.8 - 3.2) = 2.0.
                const double t = (r - points[i - 1][0]) / (points[i][0] - points[i - 1][0]);
                d = points[i - 1][1] + t * (points[i][1] - points[i - 1][1]);
                break;
            }
    inches = d + extraInches;
    return true;
}

double proximityBoost (double hz, double inches)
{
    // At 1 inch a is 63.8, which puts the zero at 777 Hz and the boost near 0 Hz at 1 + a = 64.8,
    // about 36 dB. Doubling the distance halves a.
    const double a = 162.0 / (2.54 * inches);
    const double zero = 12.0 * (1.0 + a), pole = 12.0;
    return std::sqrt ((hz * hz + zero * zero) / (hz * hz + pole * pole));
}

Design minimumPhase (const std::function<double (double)>& curve, int length, double floorDb)
{
    if (length < 1)
        throw std::runtime_error ("impulse length must be at least 1");

    // A long transform keeps the cepstrum's time aliasing far below the
    // floor; the response is cut to `length` afterwards.
    long n = 65536;
    // A length of 4096 just fits 65536 points; 4097 needs 131072. Doubling keeps n a power of two,
    // as the FFT requires.
    while (n < 16L * length)
        n *= 2;
    const long half = n / 2;

    // Both ends count, 0 Hz and half the rate, so the curve must be finite at 0 Hz too.
    std::vector<double> magnitude (static_cast<size_t> (half + 1));
    double peak = 0.0;
    for (long k = 0; k <= half; ++k)
    {
        const double m = curve (static_cast<double> (k) * kRate / static_cast<double> (n));
        if (! std::isfinite (m) || m < 0.0)
            throw std::runtime_error ("the magnitude curve is not finite and positive at "
                                      + std::to_string (static_cast<double> (k) * kRate / static_cast<double> (n)) + " Hz");
        magnitude[static_cast<size_t> (k)] = m;
        peak = std::max (peak, m);
    }
    if (peak <= 0.0)
        throw std::runtime_error ("the magnitude curve is zero everywhere");

    Design design;
    // The floor keeps the logarithm below finite where the curve touches zero, as a high-pass does
    // at 0 Hz. At -80 dB it is a ten-thousandth of the peak.
    design.floorLevel = peak * dbToLinear (floorDb);

    ffft::FFTReal<double> fft (n);
    // The upper half holds imaginary parts and stays zero, because the log magnitude is purely
    // real.
    std::vector<double> spectrum (static_cast<size_t> (n), 0.0), cepstrum (static_cast<size_t> (n));

    // Real cepstrum of the log magnitude (a real, even spectrum).
    for (long k = 0; k <= half; ++k)
        spectrum[static_cast<size_t> (k)] = std::log (std::max (magnitude[static_cast<size_t> (k)], design.floorLevel));
    fft.do_ifft (spectrum.data(), cepstrum.data());
    for (auto& c : cepstrum)
        c /= static_cast<double> (n);

    // Folding it onto positive quefrencies gives the log spectrum of the
    // minimum-phase response with the same magnitude.
    for (long i = half + 1; i < n; ++i)
        cepstrum[static_cast<size_t> (i)] = 0.0;
    // Each of these entries takes over the share of its cleared mirror image. Entries 0 and half
    // are their own mirror images and must stay undoubled.
    for (long i = 1; i < half; ++i)
        cepstrum[static_cast<size_t> (i)] *= 2.0;
    fft.do_fft (spectrum.data(), cepstrum.data());

    // exp of the complex log spectrum; the packed layout keeps -Im in the
    // upper half.
    std::vector<double> packed (static_cast<size_t> (n));
    // The first and middle bins of a real signal's spectrum have no imaginary part, so the
    // exponential of the real part is enough.
    packed[0] = std::exp (spectrum[0]);
    packed[static_cast<size_t> (half)] = std::exp (spectrum[static_cast<size_t> (half)]);
    for (long k = 1; k < half; ++k)
    {
        const double re = spectrum[static_cast<size_t> (k)];
        const double im = -spectrum[static_cast<size_t> (half + k)];
        const double e = std::exp (re);
        packed[static_cast<size_t> (k)] = e * std::cos (im);
        packed[static_cast<size_t> (half + k)] = -e * std::sin (im);
    }
    std::vector<double> response (static_cast<size_t> (n));
    fft.do_ifft (packed.data(), response.data());

    // The inverse transform is unscaled, so the division by n that follows is needed for the right
    // level.
    design.samples.assign (response.begin(), response.begin() + std::min<long> (length, n));
    for (auto& x : design.samples)
        x /= static_cast<double> (n);

    // A length of 4096 fades from sample 3072 on and ends exactly at 0. Below 4 samples fade is 0
    // and the loop does not run, so nothing divides by it.
    const int fade = length / 4;
    for (int j = 0; j < fade; ++j)
        design.samples[static_cast<size_t> (length - fade + j)] *= 0.5 * (1.0 + std::cos (kPi * (j + 1) / fade));
    return design;
}

namespace
{
// hz must be above 0, as fs / hz divides by it. At hz = fs the last term is real and equals rmax:
// re = 6, qms = 5 and qes = 0.5 add 60 ohm there.
std::complex<double> complexImpedance (const Impedance& z, double hz)
{
    using C = std::complex<double>;
    const double w = 2.0 * kPi * hz;
    const C inductance = z.le * std::pow (w, z.exponent) * std::polar (1.0, z.exponent * kPi / 2.0);
    const double rmax = z.re * z.qms / z.qes;
    return z.re + inductance + rmax / C (1.0, z.qms * (hz / z.fs - z.fs / hz));
}
} // namespace

double impedanceMagnitude (const Impedance& z, double hz) { return std::abs (complexImpedance (z, hz)); }

double impedanceMagnitude (const Impedance& woofer, const HornBranch& horn, double hz)
{
    using C = std::complex<double>;
    const C zw = complexImpedance (woofer, hz);
    // The capacitor's reactance falls with frequency (4 uF is 39.8 ohm at 1 kHz), so the horn
    // branch hardly loads the woofer in the bass.
    const C zh = complexImpedance (horn.driver, hz) + C (0.0, -1.0 / (2.0 * kPi * hz * horn.capacitanceUf * 1e-6));
    return std::abs (zw * zh / (zw + zh));
}

namespace
{
double minimumImpedance (const std::function<double (double)>& magnitude)
{
    double lowest = magnitude (100.0);
    for (double hz = 100.0; hz <= 2000.0; hz *= std::pow (2.0, 1.0 / 48.0))
        lowest = std::min (lowest, magnitude (hz));
    return lowest;
}
} // namespace

double interactionDb (const std::function<double (double)>& magnitude, double hz)
{
    const double zmin = minimumImpedance (magnitude);
    // At the minimum the divider gives 1/3. An impedance four times as high gives 4/6, twice that
    // or 6 dB, and the result cannot reach 20 log10(3) = 9.5 dB.
    const double source = kSourceOverMinimum * zmin;
    const double z = magnitude (hz);
    return 20.0 * std::log10 ((z / (z + source)) / (zmin / (zmin + source)));
}

std::string impedanceSpecs (const std::function<double (double)>& magnitude)
{
    // Each call scans the impedance for its minimum again, some 200 evaluations, so finer steps in
    // the loops below cost accordingly.
    auto db = [&] (double hz) { return interactionDb (magnitude, hz); };
    const double step = std::pow (2.0, 1.0 / 96.0);

    double peakHz = 20.0, peakDb = db (20.0);
    for (double hz = 20.0; hz < 1000.0; hz *= step)
        if (db (hz) > peakDb)
            peakDb = db (hz), peakHz = hz;
    // The half-gain edges of the resonance: a peaking filter's Q is its
    // centre over that width.
    double lowHz = peakHz, highHz = peakHz;
    // The limits of 10 and 2000 Hz end the walks when the interaction never falls to half. A peak
    // of 0 dB or less does not start them.
    while (lowHz > 10.0 && db (lowHz) > 0.5 * peakDb)
        lowHz /= step;
    while (highHz < 2000.0 && db (highHz) > 0.5 * peakDb)
        highHz *= step;
    // A peak at 110 Hz with edges at 80 and 150 Hz gives 110 / 70 = 1.57. The least width of 1 Hz
    // avoids a division by zero when both edges stayed at the peak.
    const double q = std::clamp (peakHz / std::max (highHz - lowHz, 1.0), 0.3, 8.0);

    const double riseDb = std::max (0.0, db (10000.0));
    // For a rise of 4 dB the corner is the first step at which the interaction reaches 2 dB.
    double cornerHz = 1000.0;
    while (cornerHz < 10000.0 && db (cornerHz) < 0.5 * riseDb)
        cornerHz *= step;

    char text[160];
    std::snprintf (text, sizeof (text), "t=eq f=%.1f q=%.2f db=%.2f,t=hs f=%.1f q=0.71 db=%.2f", peakHz, q,
                   std::max (0.0, peakDb), cornerHz, riseDb);
    return text;
}
} // namespace irgen
