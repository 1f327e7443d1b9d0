/*
 * Synthesises plucked strings and adds them to a mix the caller owns. A filtered noise burst fills
 * a circular delay line about one period long, and each pass through the line's loss and low-pass
 * filters makes the note quieter and duller. Bends, vibrato and release alter the read distance or
 * the filters while the note runs, and optional pickup combs shape only what is heard, not the
 * loop. loopTapFor works out the loop filter setting for a wanted loss at a given frequency.
 */
#include "tools/qv-pluckgen/pluckedstring.h"

#include <algorithm>
#include <cmath>

namespace qvpluck
{
namespace
{
constexpr double twoPi = 6.283185307179586;
// -60 dB this long after a note is let go: the fretting hand's damping.
constexpr double releaseDecaySeconds = 0.07;
// Lower limit for the loop's one-pole coefficient once a note is let go; a stronger damping
// already in use is kept.
constexpr double releaseDamping = 0.5;
// A released note is followed until it is far below anything audible.
constexpr double releaseTailSeconds = 0.6;

// True when pitch and damping stay constant for the whole note, so the loop can keep one read
// distance. A negative duration means that the note is never let go. Any new field that varies the
// loop over time has to be tested here too, or it is ignored.
bool isPlain (const Pluck& p)
{
    return p.loopTap == 0.5 && p.loopDamping == 0.0 && p.duration < 0.0 && p.bendCents == 0.0
           && p.vibratoCents == 0.0 && p.pickups.empty() && p.excitationPoles == 1;
}

// The pitch offset in cents at t seconds after the onset.
double centsAt (const Pluck& p, double t)
{
    double cents = 0.0;
    if (p.bendCents != 0.0 && t > p.bendStart)
    {
        // A quarter of the way through a 200 cent bend, the curve x * x * (3 - 2x) gives 0.156, or
        // about 31 cents. The full bend is held afterwards, and the 1 ms minimum prevents a
        // division by zero.
        const double x = std::min (1.0, (t - p.bendStart) / std::max (1.0e-3, p.bendSeconds));
        cents += p.bendCents * x * x * (3.0 - 2.0 * x); // a finger pushes the string smoothly
    }
    if (p.vibratoCents != 0.0 && t > p.vibratoStart)
    {
        const double u = t - p.vibratoStart;
        // The depth grows over the first 0.3 s: after 0.15 s the swing is half of vibratoCents.
        cents += p.vibratoCents * std::min (1.0, u / 0.3) * std::sin (twoPi * p.vibratoHz * u);
    }
    return cents;
}
} // namespace

double loopTapFor (double frequency, double hz, double lossDbPerSecond, double sampleRate)
{
    // |H|^2 = 1 - 2 a (1 - a) (1 - cos w) for the one-zero filter.
    const double perPeriodDb = lossDbPerSecond / frequency;
    // The power ratio wanted per period: 20 dB per second at 100 Hz is 0.2 dB per period, or about
    // 0.955.
    const double wanted = std::pow (10.0, -perPeriodDb / 10.0);
    const double w = twoPi * hz / sampleRate;
    // This is 2a(1 - a), which peaks at 0.5 when a = 0.5. A greater loss, or NaN, therefore gets
    // the strongest tap. Below that the smaller root is taken: 0.32 gives a = 0.2, and 2 * 0.2 *
    // 0.8 is 0.32 again.
    const double product = (1.0 - wanted) / (1.0 - std::cos (w));
    if (! (product < 0.5))
        return 0.5;
    return 0.5 * (1.0 - std::sqrt (1.0 - 2.0 * std::max (0.0, product)));
}

void addString (std::vector<double>& out, double sampleRate, const Pluck& pluck, juce::Random& random)
{
    const bool plain = isPlain (pluck);
    // The limit keeps p / (1 - p) finite; at 0.95 the one-pole delays by 19 samples.
    const double damping = std::clamp (pluck.loopDamping, 0.0, 0.95);
    // The loop filters' own delays at low frequencies: the one-zero's tap and
    // the one-pole's p / (1 - p).
    const auto correctionFor = [&] (double p) { return pluck.loopTap + p / (1.0 - p); };
    // The filters' delay is part of the period, so the line must be shorter by that much or the
    // note sounds flat. At 48000 Hz, 100 Hz with a tap of 0.5 and no damping needs 479.5 samples:
    // length 479 and a fraction of 0.5.
    const double period = sampleRate / pluck.frequency - correctionFor (damping);
    const int length = static_cast<int> (period);
    // The factor per pass that adds up to -60 dB after decaySeconds: 110 Hz over 4 s makes 440
    // passes of about 0.984.
    const double loss = std::pow (0.001, 1.0 / (pluck.frequency * pluck.decaySeconds));

    // Room for the longest period a vibrato reaches below the played pitch.
    const double lowest = pluck.frequency * std::pow (2.0, -std::abs (pluck.vibratoCents) / 1200.0);
    const int room = static_cast<int> (sampleRate / lowest) + 2;
    std::vector<double> line (static_cast<size_t> (std::max (length + 2, room)), 0.0);

    const int pickDelay = juce::jmax (1, static_cast<int> (pluck.position * length));
    std::vector<double> burst (static_cast<size_t> (length), 0.0);
    double smooth = 0.0, smoother = 0.0;
    const double brightness = pluck.excitationBrightness;
    for (auto& b : burst)
    {
        // White noise between -1 and 1 goes through a one-pole low-pass; a brightness of 1 leaves
        // it unfiltered. One number is drawn per sample, so the length and order of notes decide
        // the noise of the notes that follow.
        smooth += brightness * (random.nextDouble() * 2.0 - 1.0 - smooth);
        if (pluck.excitationPoles < 2)
            b = smooth;
        else
        {
            smoother += brightness * (smooth - smoother);
            b = smoother;
        }
    }
    // Subtracting the burst delayed by the pick position weakens the harmonics that have a node
    // where the string is picked. The first pickDelay samples have no earlier copy to subtract.
    for (int i = 0; i < length; ++i)
        line[static_cast<size_t> (i)] = pluck.velocity * (burst[static_cast<size_t> (i)]
                                                          - (i >= pickDelay ? burst[static_cast<size_t> (i - pickDelay)] : 0.0));

    // The pickups' combs read the string's output this far back.
    std::vector<size_t> pickupDelays;
    for (double p : pluck.pickups)
        pickupDelays.push_back (static_cast<size_t> (juce::jlimit (1, length, static_cast<int> (p * length))));
    // One slot more than the longest delay, so that reading length samples back does not land on
    // the sample just written. It stays empty without pickups, which the loop uses as its switch.
    std::vector<double> heard (pickupDelays.empty() ? 0 : static_cast<size_t> (length) + 1, 0.0);
    size_t heardAt = 0;

    const auto start = static_cast<size_t> (pluck.onset * sampleRate);
    const size_t size = line.size();
    size_t write = static_cast<size_t> (length);
    double previous = 0.0;
    double pole = 0.0;
    double noteLoss = loss;
    double notePole = damping;
    double noteCorrection = correctionFor (damping);
    const auto released = pluck.duration < 0.0 ? out.size()
                                                : start + static_cast<size_t> (pluck.duration * sampleRate);
    // The mix is never extended: a note that runs past its end is cut there, and an onset beyond
    // it adds nothing.
    const auto last = pluck.duration < 0.0
                          ? out.size()
                          : std::min (out.size(), released + static_cast<size_t> (releaseTailSeconds * sampleRate));
    for (size_t n = start; n < last; ++n)
    {
        int readLength = length;
        double fraction = period - length;
        if (! plain)
        {
            if (n == released)
            {
                // At 110 Hz the release takes about 7.7 passes to fall by 60 dB, a factor of about
                // 0.41 each. The correction is recomputed with the new pole, because the added
                // delay would otherwise lower the pitch.
                noteLoss = std::pow (0.001, 1.0 / (pluck.frequency * releaseDecaySeconds));
                notePole = std::max (notePole, releaseDamping);
                noteCorrection = correctionFor (notePole);
            }
            const double t = static_cast<double> (n - start) / sampleRate;
            const double cents = centsAt (pluck, t);
            const double now = sampleRate / (pluck.frequency * std::pow (2.0, cents / 1200.0)) - noteCorrection;
            // The limit leaves room for the neighbouring sample that the interpolation reads one
            // step further back.
            readLength = juce::jlimit (1, static_cast<int> (size) - 2, static_cast<int> (now));
            fraction = now - readLength;
        }
        // Adding size before subtracting keeps the unsigned index from wrapping. readNext is the
        // sample one step older, weighted by the fraction of the period beyond readLength.
        const size_t read = (write + size - static_cast<size_t> (readLength)) % size;
        const size_t readNext = (read + size - 1) % size;
        const double delayed = (1.0 - fraction) * line[read] + fraction * line[readNext];
        double filtered = pluck.loopTap == 0.5 ? noteLoss * 0.5 * (delayed + previous)
                                               : noteLoss * ((1.0 - pluck.loopTap) * delayed + pluck.loopTap * previous);
        if (notePole > 0.0)
        {
            pole = (1.0 - notePole) * filtered + notePole * pole;
            filtered = pole;
        }
        // Keeps the unfiltered sample for the next step's one-zero filter, so it may be replaced
        // only after filtered has been computed.
        previous = delayed;
        line[write] = filtered;
        write = (write + 1) % size;

        if (heard.empty())
        {
            out[n] += delayed;
            continue;
        }
        // The new sample is stored before the delayed ones are read. Dividing by the number of
        // pickups keeps the comb's strength independent of how many there are.
        heard[heardAt] = delayed;
        double combed = 0.0;
        for (size_t d : pickupDelays)
            combed += heard[(heardAt + heard.size() - d) % heard.size()];
        out[n] += delayed - combed / static_cast<double> (pickupDelays.size());
        heardAt = (heardAt + 1) % heard.size();
    }
}
} // namespace qvpluck
