#include "tools/qv-profilegen/performances.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace profilegen
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// An RBJ biquad, direct form I.
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static Biquad lowpass (double hz, double q)
    {
        const double w = twoPi * hz / kRate, alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
        return { (1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    }

    static Biquad highpass (double hz, double q)
    {
        const double w = twoPi * hz / kRate, alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
        return { (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    }

    double process (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

std::vector<int> chord (std::initializer_list<int> frets) { return frets; }
} // namespace

Instrument electricGuitar()
{
    Instrument g;
    g.openStrings = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
    // A solid body with both humbuckers on: bridge and neck pickup in
    // parallel, a resonance near 3.4 kHz with a few metres of cable.
    g.pickups = { 0.09, 0.24 };
    return g;
}

Instrument electricBass()
{
    Instrument b;
    b.openStrings = { 41.2, 55.0, 73.42, 98.0 };
    // Fingers rather than a pick: plucked further from the bridge, softer.
    b.pickPosition = 0.22;
    b.ringSeconds = 14.0;
    b.ringSlope = 0.4;
    b.highLossDbPerSecond = 60;
    b.mutedSeconds = 0.35;
    b.softPick = 1.0;
    b.hardPick = 5.0;
    b.pickups = { 0.1, 0.2 };
    b.pickupHz = 2800;
    b.pickupQ = 1.0;
    return b;
}

Performance::Performance (const Instrument& i, unsigned int s) : instrument (i), seed (s) {}

void Performance::note (double time, int string, int fret, double velocity, const Articulation& how)
{
    events.push_back ({ time, string, fret, velocity, how });
}

void Performance::strum (double time, const std::vector<int>& frets, double velocity, bool down,
                         const Articulation& how)
{
    // A soft strum drags across the strings more slowly than a hard one.
    const double spread = 0.007 + 0.012 * (1.0 - velocity);
    int played = 0;
    const int n = static_cast<int> (frets.size());
    for (int k = 0; k < n; ++k)
    {
        const int string = down ? k : n - 1 - k;
        if (frets[static_cast<size_t> (string)] < 0)
            continue;
        // The strings the pick meets last get a little less of it.
        note (time + spread * played, string, frets[static_cast<size_t> (string)], velocity * (1.0 - 0.05 * played), how);
        ++played;
    }
}

std::vector<double> Performance::render (double seconds, double peak) const
{
    std::vector<double> mix (static_cast<size_t> (seconds * kRate), 0.0);
    juce::Random random (static_cast<juce::int64> (seed));

    // Each string rings until it is played again.
    std::map<int, std::vector<const Event*>> byString;
    for (const auto& e : events)
        byString[e.string].push_back (&e);
    for (auto& [string, list] : byString)
    {
        std::stable_sort (list.begin(), list.end(), [] (const Event* a, const Event* b) { return a->time < b->time; });
        for (size_t i = 0; i < list.size(); ++i)
        {
            const Event& e = *list[i];
            const double f = instrument.openStrings[static_cast<size_t> (string)] * std::pow (2.0, e.fret / 12.0);
            qvpluck::Pluck p;
            // A player's intonation is never exact.
            p.frequency = f * std::pow (2.0, (random.nextDouble() - 0.5) * 4.0 / 1200.0);
            p.onset = e.time;
            p.velocity = e.velocity;
            p.position = instrument.pickPosition * (0.9 + 0.2 * random.nextDouble());
            const double corner = f * (instrument.softPick + (instrument.hardPick - instrument.softPick) * e.velocity);
            p.excitationBrightness = 1.0 - std::exp (-twoPi * std::min (corner, 0.4 * kRate) / kRate);
            p.pickups = instrument.pickups;
            p.excitationPoles = 2;
            if (e.how.muted)
            {
                p.decaySeconds = instrument.mutedSeconds;
                p.loopTap = 0.5;
                p.loopDamping = 0.35;
                p.excitationBrightness *= 0.6;
            }
            else
            {
                p.decaySeconds = std::max (2.5, instrument.ringSeconds
                                                    * std::pow (instrument.openStrings.front() / f, instrument.ringSlope));
                p.loopTap = qvpluck::loopTapFor (f, 3000.0, instrument.highLossDbPerSecond, kRate);
            }
            double until = e.how.hold;
            if (i + 1 < list.size())
            {
                const double next = list[i + 1]->time - e.time;
                until = until < 0.0 ? next : std::min (until, next);
            }
            p.duration = until;
            p.bendCents = e.how.bendCents;
            p.bendStart = e.how.bendStart;
            p.bendSeconds = e.how.bendSeconds;
            p.vibratoCents = e.how.vibratoCents;
            p.vibratoStart = e.how.vibratoStart;
            qvpluck::addString (mix, kRate, p, random);
        }
    }

    // The pickups' resonance with the cable, and no DC.
    auto pickup = Biquad::lowpass (instrument.pickupHz, instrument.pickupQ);
    auto dc = Biquad::highpass (30.0, 0.7071067811865476);
    for (auto& x : mix)
        x = dc.process (pickup.process (x));

    double top = 0.0;
    for (double x : mix)
        top = std::max (top, std::abs (x));
    const double scale = top > 0.0 ? peak / top : 0.0;
    const size_t fadeIn = static_cast<size_t> (0.01 * kRate), fadeOut = static_cast<size_t> (0.4 * kRate);
    for (size_t n = 0; n < mix.size(); ++n)
    {
        double g = scale;
        if (n < fadeIn)
            g *= static_cast<double> (n) / static_cast<double> (fadeIn);
        const size_t left = mix.size() - n;
        if (left < fadeOut)
            g *= static_cast<double> (left) / static_cast<double> (fadeOut);
        mix[n] *= g;
    }
    return mix;
}

// Strings are numbered from the lowest (0). Every note stays below 1 kHz:
// the marker tones of the test-tone clip sit from 1100 Hz up, and a note's
// fundamental there would stand out of the low band the marker search
// measures against.

std::vector<double> guitarTestSequence()
{
    Performance p (electricGuitar(), 1501);
    double t = 0.25;

    // Single notes over the whole neck: an E minor arpeggio climbing across
    // all six strings and on up the high string, then back down, alternate
    // picking. (Notes such as F#, A#, B or C# above the open strings are left
    // out: their low harmonics land on marker frequencies.)
    const std::pair<int, int> up[] = { { 0, 0 }, { 0, 3 }, { 0, 7 }, { 1, 5 }, { 1, 7 }, { 2, 5 }, { 3, 5 },
                                       { 4, 8 }, { 5, 5 }, { 5, 8 }, { 5, 10 }, { 5, 12 }, { 5, 15 }, { 5, 17 },
                                       { 5, 19 } };
    int k = 0;
    for (const auto& [string, fret] : up)
    {
        p.note (t + 0.2 * k, string, fret, k % 2 == 0 ? 0.78 : 0.62);
        ++k;
    }
    t += 0.2 * k;
    const std::pair<int, int> down[] = { { 5, 17 }, { 5, 15 }, { 5, 12 }, { 5, 8 }, { 4, 8 }, { 3, 5 },
                                         { 2, 5 }, { 1, 7 }, { 0, 7 }, { 0, 3 }, { 0, 0 } };
    k = 0;
    for (const auto& [string, fret] : down)
    {
        p.note (t + 0.2 * k, string, fret, k % 2 == 0 ? 0.75 : 0.6);
        ++k;
    }
    t += 0.2 * k + 0.35;

    // Open chords, strummed down, up, down, up.
    for (const auto& shape : { chord ({ 0, 2, 2, 1, 0, 0 }), chord ({ -1, 3, 2, 0, 1, 0 }), chord ({ 3, 2, 0, 0, 0, 3 }),
                               chord ({ 0, 2, 2, 0, 0, 0 }) })
    {
        p.strum (t, shape, 0.82, true);
        p.strum (t + 0.25, shape, 0.5, false);
        p.strum (t + 0.5, shape, 0.72, true);
        p.strum (t + 0.75, shape, 0.45, false);
        t += 1.0;
    }
    t += 0.2;

    // Palm-muted power chords, opened up for the accents.
    Articulation muted;
    muted.muted = true;
    const auto e5 = chord ({ 0, 2, 2, -1, -1, -1 });
    for (int i = 0; i < 8; ++i)
        p.strum (t + 0.16 * i, e5, i % 4 == 0 ? 0.9 : 0.72, true, muted);
    t += 0.16 * 8;
    p.strum (t, e5, 0.95, true);
    t += 0.32;
    for (int i = 0; i < 4; ++i)
        p.strum (t + 0.16 * i, e5, i == 0 ? 0.9 : 0.7, true, muted);
    t += 0.16 * 4;
    p.strum (t, chord ({ 3, 5, 5, -1, -1, -1 }), 0.95, true);
    p.strum (t + 0.32, chord ({ 5, 7, 7, -1, -1, -1 }), 1.0, true);
    t += 0.32 + 0.6;

    // From a whisper to as hard as it goes: the C5 dyad.
    const double dynamics[] = { 0.05, 0.09, 0.15, 0.24, 0.36, 0.52, 0.72, 1.0 };
    for (double v : dynamics)
    {
        p.strum (t, chord ({ -1, 3, 5, -1, -1, -1 }), v, true);
        t += 0.38;
    }
    t += 0.1;

    // A full E major, left to ring out.
    p.strum (t, chord ({ 0, 2, 2, 1, 0, 0 }), 0.88, true);
    return p.render (t + 2.8, 0.891);
}

std::vector<double> bassTestSequence()
{
    Performance p (electricBass(), 2302);
    double t = 0.25;

    // Up from the low E to the twelfth fret of the G string and down again.
    const std::pair<int, int> notes[] = { { 0, 0 }, { 0, 3 }, { 1, 0 }, { 1, 2 }, { 2, 0 }, { 2, 2 }, { 3, 0 },
                                          { 3, 2 }, { 3, 4 }, { 3, 7 }, { 3, 9 }, { 3, 12 }, { 3, 7 }, { 3, 4 },
                                          { 3, 2 }, { 3, 0 }, { 2, 2 }, { 2, 0 }, { 1, 2 }, { 1, 0 }, { 0, 3 },
                                          { 0, 0 } };
    int k = 0;
    for (const auto& [string, fret] : notes)
    {
        p.note (t + 0.25 * k, string, fret, k % 2 == 0 ? 0.75 : 0.65);
        ++k;
    }
    t += 0.25 * k + 0.25;

    // Octaves: E and A.
    for (int i = 0; i < 8; ++i)
        p.note (t + 0.2 * i, i % 2 == 0 ? 0 : 2, i % 2 == 0 ? 0 : 2, 0.75);
    t += 1.6;
    for (int i = 0; i < 4; ++i)
        p.note (t + 0.2 * i, i % 2 == 0 ? 1 : 3, i % 2 == 0 ? 0 : 2, 0.75);
    t += 0.8 + 0.2;

    // Muted eighths with open accents.
    Articulation muted;
    muted.muted = true;
    for (int i = 0; i < 8; ++i)
        p.note (t + 0.2 * i, 0, 0, i % 4 == 0 ? 0.85 : 0.65, muted);
    t += 1.6;
    p.note (t, 0, 3, 0.9);
    p.note (t + 0.3, 1, 0, 0.95);
    t += 0.9;

    // Soft to hard on the open A.
    const double dynamics[] = { 0.05, 0.09, 0.15, 0.24, 0.36, 0.52, 0.72, 1.0 };
    for (double v : dynamics)
    {
        p.note (t, 1, 0, v);
        t += 0.4;
    }
    t += 0.1;

    // A ringing fifth on the low strings.
    p.note (t, 0, 0, 0.9);
    p.note (t + 0.01, 1, 2, 0.8);
    return p.render (t + 2.8, 0.891);
}

std::vector<double> guitarDemo()
{
    Performance p (electricGuitar(), 3703);
    const double eighth = 0.25; // 120 beats a minute
    Articulation muted;
    muted.muted = true;
    Articulation ring;
    ring.hold = 0.45;
    const auto e5 = chord ({ 0, 2, 2, -1, -1, -1 });
    const auto f5 = chord ({ 1, 3, 3, -1, -1, -1 });
    const auto g5 = chord ({ 3, 5, 5, -1, -1, -1 });
    const auto c5 = chord ({ -1, 3, 5, 5, -1, -1 });

    double t = 0.25;
    const auto riff = [&] {
        p.strum (t, e5, 0.85, true, muted);
        p.strum (t + eighth, e5, 0.7, true, muted);
        p.strum (t + 2 * eighth, e5, 0.8, true, muted);
        p.strum (t + 3 * eighth, g5, 0.95, true, ring);
        p.strum (t + 5 * eighth, c5, 0.95, true, ring);
        p.strum (t + 6 * eighth, e5, 0.8, true, muted);
        p.strum (t + 7 * eighth, e5, 0.7, true, muted);
        t += 8 * eighth;
    };
    const auto answer = [&] {
        p.strum (t, g5, 0.95, true, ring);
        p.strum (t + 2 * eighth, f5, 0.9, true, ring);
        Articulation longer;
        longer.hold = 0.9;
        p.strum (t + 4 * eighth, e5, 0.95, true, longer);
        p.strum (t + 6 * eighth, e5, 0.75, true, muted);
        p.strum (t + 7 * eighth, e5, 0.7, true, muted);
        t += 8 * eighth;
    };
    riff();
    answer();
    riff();

    // The lick: up the G, B and high E strings, the G on the B string bent up
    // a whole tone, the top E held with vibrato.
    p.note (t, 3, 9, 0.8);
    p.note (t + eighth, 4, 8, 0.75);
    Articulation bend;
    bend.bendCents = 200.0;
    bend.bendStart = 0.08;
    bend.bendSeconds = 0.15;
    p.note (t + 2 * eighth, 4, 8, 0.85, bend);
    p.note (t + 4 * eighth, 5, 10, 0.75);
    p.note (t + 5 * eighth, 4, 8, 0.7);
    p.note (t + 6 * eighth, 3, 9, 0.75);
    Articulation vibrato;
    vibrato.vibratoCents = 25.0;
    vibrato.vibratoStart = 0.25;
    vibrato.hold = 1.1;
    p.note (t + 7 * eighth, 5, 12, 0.9, vibrato);
    t += 8 * eighth + 0.4;

    // Out on an open E minor.
    p.strum (t, chord ({ 0, 2, 2, 0, 0, 0 }), 1.0, true);
    return p.render (t + 2.6, 0.891);
}
} // namespace profilegen
