/*
 * Turns knob positions into the coefficients of a tone-stack filter. A table row per type names
 * the network, a rule for each knob, a gain and whether the order-5 filter is forced. The design
 * step limits the positions, applies the rules and evaluates the network in s; calculate then
 * transforms the result at the current rate, applies the gain and installs it into one of the two
 * filters. The rate therefore has to be set before calculate, and smoothing is advanced
 * separately.
 */
#include "models/amps/ampsim/tonestackcoefs.h"

#include "models/amps/ampsim/ampsimtapers.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ampsim
{
namespace
{
using Rule = ToneStackKnobRule;

constexpr Rule rawKnob {};
constexpr Rule tapered (int curve)
{
    // The curve number alone matters here; apply ignores scale and offset for a taper.
    return { Rule::taper, curve, 1.0, 0.0 };
}
constexpr Rule affine (double scale, double offset)
{
    return { Rule::affine, 0, scale, offset };
}
constexpr Rule fixed (double value)
{
    // The value travels in offset, which apply returns for a constant whatever the knob does.
    return { Rule::constant, 0, 0.0, value };
}

// +1.5 dB and +1 dB, the latter as single precision holds it.
constexpr double plus1p5dB = 1.1885022274370185;
constexpr double plus1dB = 1.1220184564590454;

// treble, middle, bass, presence, volume
const ToneStackMember members[] = {
    { 1, &networkType01, rawKnob, rawKnob, tapered (10), rawKnob, rawKnob, 2.4, false },
    { 2, &givenClassic, tapered (9), rawKnob, tapered (64), rawKnob, rawKnob, 1.0, false },
    { 3, &givenClassic, tapered (9), affine (5.0, 1.0), tapered (64), rawKnob, rawKnob, 1.0, false },
    { 5, &givenClassic, tapered (9), fixed (0.68), tapered (64), rawKnob, rawKnob, 1.0, false },
    { 7, &givenClassic, tapered (9), fixed (1.5), tapered (64), rawKnob, rawKnob, 1.0, false },
    { 8, &networkType08, tapered (12), rawKnob, tapered (64), rawKnob, rawKnob, 1.0, false },
    { 9, &networkType09, tapered (9), rawKnob, tapered (12), rawKnob, rawKnob, 1.0, false },
    { 10, &givenType10, tapered (15), rawKnob, rawKnob, rawKnob, tapered (15), 1.0, false },
    { 13, &networkType13, rawKnob, rawKnob, tapered (10), rawKnob, rawKnob, 1.0, false },
    { 14, &networkType14, rawKnob, rawKnob, tapered (10), rawKnob, rawKnob, 1.0, false },
    { 16, &networkType16, rawKnob, rawKnob, tapered (10), rawKnob, rawKnob, 1.0, false },
    { 19, &networkType19, tapered (9), rawKnob, tapered (12), rawKnob, rawKnob, 1.0, false },
    { 20, &networkType20, rawKnob, rawKnob, tapered (13), rawKnob, rawKnob, 2.4, false },
    { 21, &networkType21, rawKnob, rawKnob, tapered (10), rawKnob, rawKnob, 2.4, false },
    { 22, &networkType22, tapered (31), rawKnob, tapered (30), rawKnob, rawKnob, 4.0, false },
    { 23, &networkType23, tapered (12), rawKnob, tapered (12), rawKnob, rawKnob, 2.0, false },
    { 24, &networkType24, rawKnob, rawKnob, tapered (10), fixed (1.5), rawKnob, 1.0, false },
    { 25, &networkType24, rawKnob, rawKnob, tapered (10), fixed (6.0), rawKnob, 1.0, false },
    { 26, &networkType26, rawKnob, rawKnob, tapered (10), affine (1.0, 0.5), rawKnob, 1.0, false },
    { 27, &networkType27, tapered (10), rawKnob, tapered (13), rawKnob, rawKnob, 1.0, false },
    { 28, &networkType28, tapered (12), rawKnob, tapered (11), rawKnob, rawKnob, 1.0, false },
    { 29, &networkType29, tapered (12), rawKnob, tapered (11), rawKnob, rawKnob, 1.0, false },
    { 30, &givenClassic, tapered (12), affine (2.5, 0.0), tapered (11), rawKnob, rawKnob, 1.0, false },
    { 31, &givenType31, tapered (31), rawKnob, tapered (30), rawKnob, rawKnob, 1.0, false },
    { 32, &networkType32, tapered (126), tapered (126), tapered (127), rawKnob, rawKnob, 1.0, false },
    { 33, &networkType33, tapered (126), tapered (126), tapered (127), rawKnob, rawKnob, 1.0, false },
    { 34, &networkType34, rawKnob, rawKnob, tapered (126), rawKnob, rawKnob, 2.0, false },
    { 35, &networkType35, rawKnob, rawKnob, tapered (126), rawKnob, rawKnob, 2.0, false },
    { 36, &networkType36, rawKnob, rawKnob, tapered (129), rawKnob, rawKnob, 1.0, false },
    { 37, &networkType37, rawKnob, rawKnob, tapered (129), rawKnob, rawKnob, 1.0, false },
    { 38, &networkType38, tapered (128), rawKnob, tapered (129), rawKnob, rawKnob, 1.0, true },
    { 39, &networkType39, tapered (128), rawKnob, tapered (129), rawKnob, rawKnob, plus1p5dB, true },
    { 40, &networkType40, tapered (128), rawKnob, tapered (129), rawKnob, rawKnob, plus1dB, true },
    { 41, &networkType41, tapered (128), rawKnob, tapered (129), rawKnob, rawKnob, plus1dB, true },
    { 42, &networkType38, tapered (128), rawKnob, tapered (129), rawKnob, rawKnob, 1.0, true },
    { 43, &networkType43, tapered (128), rawKnob, tapered (129), rawKnob, rawKnob, plus1p5dB, true },
    { 44, &networkType40, tapered (128), rawKnob, tapered (129), rawKnob, rawKnob, plus1dB, true },
    { 45, &networkType45, tapered (128), rawKnob, tapered (129), rawKnob, rawKnob, plus1dB, true },
};

// Outside 0..1 a pot half would turn negative and the network active.
double position (double x) noexcept
{
    // The comparison is written so that NaN fails it and gives 0; std::min alone would not settle
    // that case.
    return x >= 0.0 ? std::min (x, 1.0) : 0.0;
}
} // namespace

// The limit to 0..1 is on the input only, so a working value may lie beyond it: type 3 has its
// middle at affine (5.0, 1.0), and position 0.5 gives 5 * 0.5 + 1 = 3.5.
double ToneStackKnobRule::apply (double x) const noexcept
{
    switch (kind)
    {
        case taper:
            return ampsim::taper (curve, x);
        case affine:
            return scale * x + offset;
        case constant:
            return offset;
        case raw:
        default:
            return x;
    }
}

// Types are matched by number, not by table index, since the numbering has gaps: 4 or 6, for
// instance, gives null. Rows may share a network, as 24 and 25 do, which differ only in their
// fixed presence of 1.5 against 6.0.
const ToneStackMember* findToneStackMember (int type) noexcept
{
    for (const auto& m : members)
        if (m.type == type)
            return &m;
    return nullptr;
}

CToneStackCoefs::CToneStackCoefs()
{
    buildAllTaperCurves();
}

// Stores the rate only. Coefficients already installed stay as designed for the old rate until the
// next calculate.
void CToneStackCoefs::setSampleRate (double newRate) noexcept
{
    // NaN fails the first test and infinity the second.
    if (newRate > 0.0 && std::isfinite (newRate))
        rate = newRate;
}

bool CToneStackCoefs::analogueDesign (std::int32_t toneStackType, double treble, double middle, double bass,
                                      double presence, double volume, double b[6], double a[6], int& resultOrder,
                                      double& gain, bool& highOrder) noexcept
{
    const ToneStackMember* member = findToneStackMember (toneStackType);
    // The outputs are untouched on this path, so a caller has to check the result before reading
    // them.
    if (member == nullptr)
        return false;
    // This function is static and may be called before any object, and so any constructor, has
    // built the curves that apply reads.
    buildAllTaperCurves();
    ToneStackKnobs knobs;
    knobs.T = member->treble.apply (position (treble));
    knobs.M = member->middle.apply (position (middle));
    // The bass pot never reaches its end: 0.03 is its floor.
    knobs.L = member->bass.apply (std::max (position (bass), 0.03));
    knobs.P = member->presence.apply (position (presence));
    knobs.V = member->volume.apply (position (volume));
    evaluateNetwork (*member->network, knobs, b, a);
    resultOrder = member->network->order;
    // Handed back separately rather than multiplied into b, so calculate has to apply it itself.
    gain = member->gain;
    highOrder = member->highOrder;
    return true;
}

void CToneStackCoefs::calculate (double treble, double middle, double bass, double presence, double volume,
                                 std::int32_t toneStackType) noexcept
{
    // Zeroed to the full six entries because install copies as many as the filter's own order
    // needs, which can be more than the network's order fills.
    double b[6] {}, a[6] {};
    int n = 0;
    double gain = 1.0;
    bool highOrder = false;
    if (! analogueDesign (toneStackType, treble, middle, bass, presence, volume, b, a, n, gain, highOrder))
    {
        // Order 0 marks the pass-through. The order-5 filter keeps whatever it last held.
        order = 0;
        b[0] = a[0] = 1.0;
        filter4.install (b, a);
        return;
    }
    // At a knob end a network may lose its highest power of s (a pot half
    // shorted); transformed at the full order it would keep a pole on
    // z = -1, cancelled only on paper by a zero there.
    int transformed = n;
    // Both top coefficients must be exactly zero, since a power left in either polynomial still
    // counts. With n = 3 and a[3] = b[3] = 0 the transform runs at order 2, touches entries 0 to 2
    // only, and leaves the zeros in entry 3 to be installed as they are.
    while (transformed > 0 && a[transformed] == 0.0 && b[transformed] == 0.0)
        --transformed;
    // A failed transform leaves b and a unusable, so this returns before order or either filter
    // changes and the previous setting goes on sounding.
    if (! bilinearNormalised (b, a, transformed, rate))
        return;
    // Scaling the numerator alone changes the level and leaves the poles where they are. It comes
    // after the normalisation, which divides both polynomials by the same d0 and so would not
    // alter it.
    for (int i = 0; i <= transformed; ++i)
        b[i] *= gain;
    // The network's own order, not the reduced one, is kept and picks the filter below, so a knob
    // reaching its end does not move the result from one filter to the other.
    order = n;
    // Only the chosen filter gets the new set; the other keeps its old target. A member with
    // highOrder goes to filter5 even when n is 4 or less, so getOrder alone does not tell which
    // filter holds the result. There the unused top entries are zero, which makes the extra order
    // harmless.
    if (! highOrder && n <= 4)
        filter4.install (b, a);
    else
        filter5.install (b, a);
}

// Both filters get the factor because a later change of type may switch between them.
void CToneStackCoefs::enableSmoothing (double factor) noexcept
{
    filter4.enableSmoothing (factor);
    filter5.enableSmoothing (factor);
}

// Meant to run once per block, as each call moves the coefficients by one step. A filter that has
// reached its target returns at once, so advancing the one not in use costs little.
void CToneStackCoefs::advanceSmoothing() noexcept
{
    filter4.advanceSmoothing();
    filter5.advanceSmoothing();
}
} // namespace ampsim
