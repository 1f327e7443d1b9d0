// The stored transfer curves, generated once from a few measured samples of
// each curve. A curve with a good closed form is that form plus a smooth
// correction through the samples; the others are a monotone cubic through
// them. Either way every listed sample comes out as listed, and the curves
// keep the monotonicity and symmetry of the functions they stand for.

#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxmonotonecubic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
// One measured sample: its index and its value as written down, to as many
// digits as were measured.
struct Sample
{
    int index;
    const char* value;
};

// A point the curve passes through between the samples (where its shape is
// known but no sample was taken).
struct Anchor
{
    double u;
    double y;
};

enum class Shape
{
    odd,        // f(-u) = -f(u): built for u >= 0 and mirrored
    plain       // built over the whole span
};

using Closed = double (*) (double);

struct Recipe
{
    double xmin, xmax;
    bool gridOnEdges;           // samples at xmin + i w rather than xmin + (i + 1/2) w
    Shape shape;
    Closed base;                // nullptr: a monotone cubic through the points
    bool alongValue;            // correct as a function of the closed form's value, not of u
    double lowest, highest;     // the curve's bounds
    std::vector<Sample> samples;
    std::vector<Anchor> anchors;
};

double sampleU (const Recipe& r, int i)
{
    const double w = (r.xmax - r.xmin) / 1024.0;
    return r.xmin + (r.gridOnEdges ? double (i) : double (i) + 0.5) * w;
}

// Half a unit of the last written digit. A whole number (a curve at its
// bound) is met exactly: near a bound the closed forms approach it more
// slowly than the curves they stand for.
double halfUnit (const char* text)
{
    const char* dot = std::strchr (text, '.');
    if (dot == nullptr)
        return 0.0;
    const auto decimals = static_cast<int> (std::strlen (dot + 1));
    return 0.5 * std::pow (10.0, -decimals);
}

// The written value, read the same whatever the process's locale.
double valueOf (const char* text)
{
    double v = 0.0;
    std::from_chars (text, text + std::strlen (text), v);
    return v;
}

double hard2Closed (double u) { return std::tanh (u + 0.3405 * u * u * u); }

double kneeClosed (double u, double p) { return u / std::pow (1.0 + std::pow (std::abs (u), p), 1.0 / p); }

const std::vector<Recipe>& recipes()
{
    static const std::vector<Recipe> all = {
        // 0
        { -16, 16, false, Shape::odd,
          [] (double u) { return 1.0 - std::pow (1.0 + 0.27696 * u, -3.5529); }, false, -1.0, 1.0,
          { { 0, "-0.998654" }, { 256, "-0.986047" }, { 448, "-0.787147" }, { 511, "-0.0154637" },
            { 512, "0.0154637" }, { 576, "0.791285" }, { 768, "0.986199" }, { 1023, "0.998654" } },
          {} },
        // 1
        { -8, 8, false, Shape::odd,
          [] (double u) { return 0.373 * std::tanh (1.5091 * u) + 0.627 * std::tanh (0.64756 * u); }, false, -1.0, 1.0,
          { { 0, "-0.999802" }, { 256, "-0.99065" }, { 448, "-0.692491" }, { 511, "-0.0078101" },
            { 512, "0.0078101" }, { 576, "0.698483" }, { 768, "0.990803" }, { 1023, "0.999802" } },
          {} },
        // 2
        { -4, 4, false, Shape::odd, [] (double u) { return std::tanh (u); }, false, -1.0, 1.0,
          { { 0, "-0.999324" }, { 256, "-0.963751" }, { 448, "-0.45904" }, { 511, "-0.00390623" },
            { 512, "0.00390623" }, { 576, "0.465184" }, { 768, "0.964303" }, { 1023, "0.999324" } },
          {} },
        // 3: 0.836 at u = 1, where the closed form is low.
        { -4, 4, false, Shape::odd, [] (double u) { return std::tanh (1.0244 * u + 0.1667 * u * u * u); }, false, -1.0, 1.0,
          { { 0, "-1" }, { 256, "-0.995275" }, { 448, "-0.483176" }, { 511, "-0.00390625" },
            { 512, "0.00390625" }, { 576, "0.490182" }, { 768, "0.995429" }, { 1023, "1" } },
          { { 1.0, 0.836 } } },
        // 4: the positive half of kind 9 runs on the same function up to
        // u = 4, so its samples shape this one too (see below).
        { -2, 2, false, Shape::odd, hard2Closed, false, -1.0, 1.0,
          { { 0, "-0.999659" }, { 256, "-0.871751" }, { 448, "-0.247891" }, { 511, "-0.00195312" },
            { 512, "0.00195312" }, { 576, "0.251784" }, { 768, "0.873631" }, { 1023, "0.999659" } },
          {} },
        // 5 to 8: one family of clippers, alike for small inputs, each at
        // +-1 (within 1e-5 for kind 5) from the input given by its anchor.
        { -2, 2, false, Shape::odd, [] (double u) { return kneeClosed (u, 7.5); }, false, -1.0, 1.0,
          { { 0, "-1" }, { 256, "-0.912231" }, { 448, "-0.24804" }, { 511, "-0.00195312" },
            { 512, "0.00195312" }, { 576, "0.251946" }, { 768, "0.914198" }, { 1023, "1" } },
          { { 1.77, 0.99999 } } },
        { -2, 2, false, Shape::odd, [] (double u) { return kneeClosed (u, 10.0); }, false, -1.0, 1.0,
          { { 0, "-1" }, { 256, "-0.93317" }, { 448, "-0.248047" }, { 511, "-0.00195312" },
            { 512, "0.00195312" }, { 576, "0.251953" }, { 768, "0.935182" }, { 1023, "1" } },
          { { 1.53, 1.0 } } },
        { -2, 2, false, Shape::odd, [] (double u) { return kneeClosed (u, 20.0); }, false, -1.0, 1.0,
          { { 0, "-1" }, { 256, "-0.96548" }, { 448, "-0.248047" }, { 511, "-0.00195312" },
            { 512, "0.00195312" }, { 576, "0.251953" }, { 768, "0.967562" }, { 1023, "1" } },
          { { 1.23, 1.0 } } },
        { -2, 2, false, Shape::odd, [] (double u) { return kneeClosed (u, 40.0); }, false, -1.0, 1.0,
          { { 0, "-1" }, { 256, "-0.982046" }, { 448, "-0.248047" }, { 511, "-0.00195312" },
            { 512, "0.00195312" }, { 576, "0.251953" }, { 768, "0.984163" }, { 1023, "1" } },
          { { 0.85, kneeClosed (0.85, 40.0) }, { 1.14, 1.0 } } },
        // 9: built from kinds 2 and 4 (see below); its samples are listed
        // for the kind-4 function.
        { -4, 4, false, Shape::plain, nullptr, false, -1.0, 1.0,
          { { 0, "-0.999324" }, { 256, "-0.963751" }, { 448, "-0.45904" }, { 511, "-0.00390623" },
            { 512, "0.00390625" }, { 576, "0.498599" }, { 768, "0.999675" }, { 1023, "1" } },
          {} },
        // 10: diode-like, no closed form: slope 1.8 at 0, about -0.46 at
        // u = -0.5 and 0.80 at u = 0.5.
        { -2, 2, false, Shape::plain, nullptr, false, -HUGE_VAL, HUGE_VAL,
          { { 0, "-0.50471" }, { 256, "-0.48673" }, { 448, "-0.4103" }, { 511, "-0.0000256" },
            { 512, "0.00699" }, { 576, "0.43351" }, { 768, "0.95" }, { 1023, "0.9999" } },
          { { -0.5, -0.46 }, { 0.5, 0.80 } } },
        // 11: a soft half-wave rectifier, corrected along its value so that
        // the flat part stays flat.
        { -2, 2, false, Shape::plain,
          [] (double u) { return -1.0 + 0.091 * std::log1p (std::exp ((u - 0.506) / 0.091)); }, true, -1.0, HUGE_VAL,
          { { 0, "-1" }, { 256, "-1" }, { 448, "-1" }, { 511, "-0.999985" },
            { 512, "-0.999983" }, { 576, "-0.996552" }, { 768, "-0.505679" }, { 1023, "0.490098" } },
          {} },
        // 12: 4.5 - h(u), h odd about sample 512 (which is u = 0) and
        // h(0.5) = 3.10; no closed form.
        { -2, 2, true, Shape::plain, nullptr, false, -HUGE_VAL, HUGE_VAL,
          { { 0, "8.82452" }, { 256, "8.37936" }, { 448, "6.82131" }, { 511, "4.6626" },
            { 512, "4.50004" }, { 576, "2.17869" }, { 768, "0.620636" }, { 1023, "0.175681" } },
          { { -0.5, 4.5 + 3.10 }, { 0.5, 4.5 - 3.10 } } },
    };
    return all;
}

struct Point
{
    double u;
    double y;
    double tolerance; // how far the written value may be from the curve
};

// The points a curve must pass through, for u >= 0 only when it is odd.
std::vector<Point> pointsOf (const Recipe& r)
{
    std::vector<Point> pts;
    for (const auto& s : r.samples)
    {
        double u = sampleU (r, s.index);
        double y = valueOf (s.value);
        if (r.shape == Shape::odd && u < 0)
        {
            u = -u;
            y = -y;
        }
        pts.push_back ({ u, y, halfUnit (s.value) });
    }
    for (const auto& a : r.anchors)
        pts.push_back ({ a.u, a.y, 0.0 });
    if (r.shape == Shape::odd)
        pts.push_back ({ 0.0, 0.0, 0.0 });
    std::sort (pts.begin(), pts.end(), [] (const Point& a, const Point& b) { return a.u < b.u; });
    // A sample read from both halves of an odd curve appears twice.
    std::vector<Point> unique;
    for (const auto& p : pts)
        if (unique.empty() || p.u > unique.back().u)
            unique.push_back (p);
    return unique;
}

// A closed form plus a smooth correction that meets every point. Where the
// closed form already gives the written digits the correction is zero
// there, so a curve the closed form describes stays exactly that form.
std::function<double (double)> correctedCurve (const Recipe& r, std::vector<Point> pts)
{
    std::vector<double> xs, cs;
    for (const auto& p : pts)
    {
        const double b = r.base (p.u);
        // Within the written digits in both precisions: nothing to correct.
        const bool met = std::abs (p.y - b) <= p.tolerance
                      && std::abs (p.y - static_cast<double> (static_cast<float> (b))) <= p.tolerance;
        xs.push_back (r.alongValue ? b : p.u);
        cs.push_back (met ? 0.0 : p.y - b);
    }
    FxMonotoneCubic correction (xs, cs);
    const Closed base = r.base;
    // Along the value, the correction shrinks with the closed form's slope:
    // where the closed form is flat, so is the curve.
    if (r.alongValue)
        return [=] (double u) { const double b = base (u); return b + correction (b); };
    return [=] (double u) { return base (u) + correction (u); };
}

std::function<double (double)> throughPoints (const std::vector<Point>& pts)
{
    std::vector<double> xs, ys;
    for (const auto& p : pts)
    {
        xs.push_back (p.u);
        ys.push_back (p.y);
    }
    FxMonotoneCubic c (xs, ys);
    return [=] (double u) { return c (u); };
}

struct Generated
{
    FxStoredCurveSet<double> d;
    FxStoredCurveSet<float> f;
};

void fill (FxStoredCurve<double>& out, const Recipe& r, const std::function<double (double)>& fn)
{
    out.xmin = r.xmin;
    out.xmax = r.xmax;
    for (int i = 0; i < 1024; ++i)
    {
        if (r.shape == Shape::odd && i < 512)
            continue;
        double v = fn (sampleU (r, i));
        v = std::clamp (v, r.lowest, r.highest);
        out.curve[static_cast<std::size_t> (i)] = v;
    }
    if (r.shape == Shape::odd)
        for (int i = 0; i < 512; ++i)
            out.curve[static_cast<std::size_t> (i)] = -out.curve[static_cast<std::size_t> (1023 - i)];
}

Generated generate()
{
    Generated g;
    const auto& rs = recipes();
    for (int k = 0; k < fxWaveshaperKindCount; ++k)
    {
        const Recipe& r = rs[static_cast<std::size_t> (k)];
        auto& out = g.d[static_cast<std::size_t> (k)];
        if (k == 4 || k == 9)
            continue;
        if (k == 12)
        {
            // h is odd about sample 512 although that sample is written as
            // 4.50004: the mirrored points keep the two halves alike.
            auto pts = pointsOf (r);
            std::vector<Point> all = pts;
            const double last = sampleU (r, 1023);
            for (const auto& p : pts)
                if (p.u != 0.0 && -p.u >= r.xmin && -p.u <= last)
                    all.push_back ({ -p.u, 9.0 - p.y, p.tolerance });
            std::sort (all.begin(), all.end(), [] (const Point& a, const Point& b) { return a.u < b.u; });
            // Where a written sample and a mirrored one meet, the written one stays.
            std::vector<Point> unique;
            for (const auto& p : all)
            {
                if (! unique.empty() && p.u <= unique.back().u + 1e-12)
                {
                    const bool written = std::find_if (pts.begin(), pts.end(), [&] (const Point& q) { return q.u == p.u && q.y == p.y; }) != pts.end();
                    if (written)
                        unique.back() = p;
                    continue;
                }
                unique.push_back (p);
            }
            fill (out, r, throughPoints (unique));
            continue;
        }
        fill (out, r, r.base != nullptr ? correctedCurve (r, pointsOf (r)) : throughPoints (pointsOf (r)));
    }

    // The kind-4 function is read up to u = 4 by kind 9, so both sets of
    // samples shape it; it is exactly 1 from u = 2.7 on.
    {
        const Recipe& r4 = rs[4];
        const Recipe& r9 = rs[9];
        auto pts = pointsOf (r4);
        for (const auto& s : r9.samples)
        {
            const double u = sampleU (r9, s.index);
            if (u > 0)
                pts.push_back ({ u, valueOf (s.value), halfUnit (s.value) });
        }
        pts.push_back ({ 2.7, 1.0, 0.0 });
        std::sort (pts.begin(), pts.end(), [] (const Point& a, const Point& b) { return a.u < b.u; });
        const auto hard = correctedCurve (r4, pts);
        fill (g.d[4], r4, hard);

        // Kind 9 is tanh below zero, where it shares kind 2's samples, and
        // the kind-4 function above.
        auto& out = g.d[9];
        out.xmin = r9.xmin;
        out.xmax = r9.xmax;
        for (int i = 0; i < 1024; ++i)
        {
            const auto si = static_cast<std::size_t> (i);
            out.curve[si] = i < 512 ? g.d[2].curve[si] : std::clamp (hard (sampleU (r9, i)), -1.0, 1.0);
        }
    }

    for (std::size_t k = 0; k < g.d.size(); ++k)
    {
        g.f[k].xmin = static_cast<float> (g.d[k].xmin);
        g.f[k].xmax = static_cast<float> (g.d[k].xmax);
        for (std::size_t i = 0; i < fxStoredCurveLength; ++i)
            g.f[k].curve[i] = static_cast<float> (g.d[k].curve[i]);
    }
    return g;
}

const Generated& generated() noexcept
{
    static const Generated g = generate();
    return g;
}

// Built while the library loads, so no audio thread ever pays for it.
[[maybe_unused]] const Generated& loadTimeCurves = generated();
} // namespace

template <typename T>
const FxStoredCurveSet<T>& waveshaperCurves() noexcept
{
    if constexpr (std::is_same_v<T, double>)
        return generated().d;
    else
        return generated().f;
}

template const FxStoredCurveSet<float>& waveshaperCurves<float>() noexcept;
template const FxStoredCurveSet<double>& waveshaperCurves<double>() noexcept;
