#pragma once

#include "circuits/framework/forceinline.h"
#include "circuits/framework/kernelpanel.h"
#include "circuits/framework/mathkernel.h"
#include "circuits/framework/spline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace qv
{
// Flags of alut::build.
enum : std::uint32_t
{
    lutNormaliseSlope = 0x01, // scale x so that the slope at the origin is 1
    lutRemoveOffset = 0x02,   // shift y so that the curve passes through 0
    lutExtendFlat = 0x04,     // hold the end values beyond both ends
    lutAkima = 0x08,          // Akima spline (unless lutLinear is set too)
    lutLinear = 0x10,         // straight segments
    lutTrimFalling = 0x20,    // trim the flat ends of a falling curve
    lutExtendLinear = 0x40,   // continue both ends along their end slopes
    lutMonotonic = 0x100,     // force the collected y monotonic
};

// Results of alut::build.
enum : int
{
    lutBuilt = 0,
    lutNoPoints = 1,
    lutFlatFallback = 2, // flat at the origin under lutNormaliseSlope: y = -x was built
};

// The index of the segment that a table's last evaluation used. Tables are
// shared between circuits (the potentiometer tapers) and every value it can
// hold is a valid segment, so concurrent evaluations may overwrite each
// other's hint freely; relaxed atomics make that well defined at the cost of
// a plain load and store.
class segmenthint
{
public:
    segmenthint(std::int32_t v = 0) noexcept : value(v) {}
    segmenthint(const segmenthint& other) noexcept : value(other.load()) {}
    segmenthint& operator=(const segmenthint& other) noexcept
    {
        store(other.load());
        return *this;
    }
    segmenthint& operator=(std::int32_t v) noexcept
    {
        store(v);
        return *this;
    }
    operator std::int32_t() const noexcept { return load(); }

    std::int32_t load() const noexcept { return value.load(std::memory_order_relaxed); }
    void store(std::int32_t v) noexcept { value.store(v, std::memory_order_relaxed); }

private:
    std::atomic<std::int32_t> value;
};

// The hints of one table, one per channel of the callers that keep their
// channels apart (0 .. 3: the stereo sides, a push-pull stage's halves;
// every other caller uses channel 0), so that channels moving through
// different parts of the curve do not undo each other's hint. Assigning a
// value sets every hint; reading one, load and store are channel 0's.
class segmenthints
{
public:
    static constexpr int kChannels = 4;

    segmenthints(std::int32_t v = 0) noexcept { *this = v; }
    segmenthints(const segmenthints& other) noexcept { *this = other; }
    segmenthints& operator=(const segmenthints& other) noexcept
    {
        for (int c = 0; c < kChannels; ++c)
            hint[c].store(other.hint[c].load());
        return *this;
    }
    segmenthints& operator=(std::int32_t v) noexcept
    {
        for (auto& h : hint)
            h.store(v);
        return *this;
    }
    operator std::int32_t() const noexcept { return load(); }

    std::int32_t load() const noexcept { return hint[0].load(); }
    void store(std::int32_t v) noexcept { hint[0].store(v); }
    segmenthint& operator[](int channel) noexcept { return hint[channel]; }
    const segmenthint& operator[](int channel) const noexcept { return hint[channel]; }

private:
    segmenthint hint[kChannels];
};
} // namespace qv

// A one-dimensional curve y = f(x) given as up to N - 1 sample points, fitted
// once into piecewise cubics (straight segments, natural cubic spline or
// Akima) and then evaluated many times per second. Two curves share one set
// of knots, so that a kernel can blend two analyses of one circuit.
//
// Typical use: reset(); addPoint(...) for every point; build(flags, 0);
// evaluate(x) per sample. For blended tables: resampleFrom(other) on the
// nominal table, then evaluateBlend(x, w) per sample.
//
// evaluate, evaluateBlend and findSegment allocate nothing and take no lock;
// they cost one range test while x stays in the segment used last. A table
// must not be refitted while it is evaluated.
template <typename T, int N>
class alut : public mathkernel
{
    static_assert(N >= 3, "a table needs room for at least two points");

public:
    // A table holds at most N - 1 points, hence at most N - 2 segments.
    static constexpr int capacity = N - 1;

    // One segment: the value at its start and the coefficients of t, t^2, t^3.
    struct cubic
    {
        T a, b, c, d;
    };

    // Collected range since the last reset; both 0 after a reset.
    double xMin = 0.0;
    double xMax = 0.0;
    // Collected points in order of arrival; 0 ... pointCount-1 are in use.
    double pointX[N] = {};
    double pointY[N] = {};
    // Spline work set (sized by build; fit sizes them when called on its own).
    std::vector<double> knotX, knotY, coefB, coefC, coefD, slopes;
    std::int32_t pointCount = 0;
    // Slope of the primary curve at 0 as left by build.
    double gainAtZero = 1.0;
    // Value at 0 of the first fit made by build.
    double offsetAtZero = 0.0;
    // The divisor that turns a collected x into a knot x.
    double xDivisor = 1.0;
    // Method used when the table is fitted again from its stored settings.
    bool useLinear = false;
    bool useAkima = false;
    bool useNatural = false;
    cubic primaryCurve[N] = {};
    cubic secondaryCurve[N] = {};
    // Knots of the last fit into the primary curve, in T and in double.
    T segmentX[N] = {};
    double segmentXD[N] = {};
    // Segments found by the last evaluations, per channel; always valid
    // segment indexes.
    mutable qv::segmenthints cachedSegment;

    // The search's index, made by each fit into the primary curve: the range
    // from indexFrom is cut into indexTop - 1 equal buckets of 1 / indexScale
    // and bucketSegment[j + kIndexMargin] is the search's answer at the
    // start of bucket j (0 before the first, the last segment past the
    // last). indexedCount is the point count it was made for; 0 leaves the
    // search to the halving over the whole table.
    static constexpr int kMaxBuckets = N < 64 ? 64 : N;
    static constexpr int kIndexMargin = 3;
    std::int16_t bucketSegment[kMaxBuckets + 2 * kIndexMargin + 1] = {};
    T indexFrom = T(0);
    T indexScale = T(0);
    T indexTop = T(0); // the bucket count + 1: the highest position a value is clamped to
    std::int32_t indexedCount = 0;

    alut() = default;
    alut(const alut&) = default;
    alut& operator=(const alut&) = default;
    ~alut() = default;

    // Empties the table before it is filled anew. Curves, knots and work
    // vectors keep their contents until the next fit.
    void reset() noexcept
    {
        pointCount = 0;
        xMin = 0.0;
        xMax = 0.0;
        offsetAtZero = 0.0;
        cachedSegment = 0;
        gainAtZero = 1.0;
        xDivisor = 1.0;
    }

    // Appends (x, y). Dropped when the table is full, or, with checkDuplicate,
    // when a collected x lies strictly within |x * 1e-8| of x. The range is
    // widened even for a point that the duplicate test drops. Returns whether
    // the point was stored.
    bool addPoint(double x, double y, bool checkDuplicate) noexcept
    {
        if (pointCount >= capacity)
            return false;
        if (pointCount == 0)
        {
            xMin = x;
            xMax = x;
        }
        else
        {
            xMin = std::min(xMin, x);
            xMax = std::max(xMax, x);
        }
        if (checkDuplicate)
        {
            double tolerance = std::fabs(x * 1e-8);
            if constexpr (std::is_same_v<T, float>)
                tolerance = (double) (float) tolerance;
            for (int k = 0; k < pointCount; ++k)
                if (std::fabs(pointX[k] - x) < tolerance)
                    return false;
        }
        pointX[pointCount] = x;
        pointY[pointCount] = y;
        ++pointCount;
        return true;
    }

    // Puts the collected points into knot order (x / divisor ascending, y +
    // yOffset) and fits one curve: straight segments, the natural spline or
    // Akima, the first flag set in that order winning. intoPrimary also
    // replaces the knots; otherwise the secondary curve is filled over the
    // existing knots.
    //
    // The fit needs distinct knots: a point whose scaled x repeats an earlier
    // point's, or is not finite, is removed from the collected points first
    // (the earliest point of a repeated x stays).
    void fit(bool linear, bool natural, bool akima, double divisor, double yOffset, bool intoPrimary);

    void fitNaturalSpline()
    {
        qv::fitNaturalCubic(knotX.data(), knotY.data(), pointCount, coefB.data(), coefC.data(), coefD.data());
    }

    void fitAkimaSpline()
    {
        qv::fitAkima(knotX.data(), knotY.data(), pointCount, slopes.data(), coefB.data(), coefC.data(),
                     coefD.data());
    }

    // The segment of x: the channel's cached one when x lies in it, else
    // (after a look at its two neighbours) a search; the result becomes the
    // channel's cached segment. x below the first knot (or NaN) gives 0, x at
    // or above the last knot the last segment. The segment is the last one
    // whose start is at or below x, so the hint only saves time. channel:
    // 0 .. 3 (see segmenthints).
    QV_ALWAYS_INLINE int findSegment(T x, int channel) const noexcept
    {
        qv::segmenthint& hint = cachedSegment[channel];
        const int c = hint.load();
        if (segmentX[c] <= x && x < segmentX[c + 1])
            return c;
        // A signal moving through the curve mostly steps into a neighbour;
        // that is the segment the search would find, without the search.
        if (c + 1 <= pointCount - 2 && segmentX[c + 1] <= x && x < segmentX[c + 2])
        {
            hint.store(c + 1);
            return c + 1;
        }
        if (c >= 1 && segmentX[c - 1] <= x && x < segmentX[c])
        {
            hint.store(c - 1);
            return c - 1;
        }
        const int s = searchSegment(x);
        hint.store(s);
        return s;
    }

    int findSegment(T x) const noexcept { return findSegment(x, 0); }

    // The search of findSegment: the last segment in 0 .. pointCount - 2
    // whose start is at or below x, 0 when none is (or x is NaN). Halves the
    // range by a select instead of a branch: where the signal jumps, the
    // branches of a search would mostly be mispredicted.
    //
    // With the index, the bucket of x (widened by one bucket on each side,
    // which covers any rounding of the bucket's arithmetic) bounds the
    // answer to a few segments, and only those are halved: a signal that
    // jumps across a dense curve every sample waits for two or three
    // halvings instead of eight. The result is the plain search's.
    int searchSegment(T x) const noexcept
    {
        int lo = 0;
        int n = pointCount - 1; // the answer lies in lo .. lo + n - 1
        if (indexedCount == pointCount && indexedCount > 0)
        {
            if (!(x >= segmentX[0]))
                return 0;
            // Clamped to -2 .. buckets + 1 and moved up by the margin, the
            // position is positive, so truncation is its floor.
            const T f = std::min(std::max((x - indexFrom) * indexScale, T(-2)), indexTop);
            const int b = static_cast<int>(f + static_cast<T>(kIndexMargin));
            lo = bucketSegment[b - 1];
            n = bucketSegment[b + 2] - lo + 1;
        }
        while (n > 1)
        {
            const int half = n / 2;
            lo = x >= segmentX[lo + half] ? lo + half : lo;
            n -= half;
        }
        return lo;
    }

    // The primary curve at x, in T; the end segments continue beyond the
    // knots (no clamping). An empty table gives 0, one point its value.
    QV_ALWAYS_INLINE T evaluate(T x, int channel) const noexcept
    {
        if (pointCount <= 0)
            return T(0);
        const int s = findSegment(x, channel);
        const cubic& p = primaryCurve[s];
        const T t = x - segmentX[s];
        return ((p.d * t + p.c) * t + p.b) * t + p.a;
    }

    T evaluate(T x) const noexcept { return evaluate(x, 0); }

    // secondary(x) * (1 - w) + primary(x) * w, both in the same segment.
    QV_ALWAYS_INLINE T evaluateBlend(T x, T w, int channel) const noexcept
    {
        if (pointCount <= 0)
            return T(0);
        const int s = findSegment(x, channel);
        const cubic& p = primaryCurve[s];
        const cubic& q = secondaryCurve[s];
        const T t = x - segmentX[s];
        const T pv = ((p.d * t + p.c) * t + p.b) * t + p.a;
        const T qv = ((q.d * t + q.c) * t + q.b) * t + q.a;
        return qv * (T(1) - w) + pv * w;
    }

    T evaluateBlend(T x, T w) const noexcept { return evaluateBlend(x, w, 0); }

    // Refits the secondary curve so that it follows other's primary curve
    // over this table's knots (other may be this table itself). Resets the
    // table's divisor, offset and gain to 1, 0 and 1.
    void resampleFrom(const alut& other);

    // The fitting driver (see the flags above). gain, when not 0, is the slope
    // that lutNormaliseSlope scales by instead of the curve's own, so that
    // two tables stay on one scale. Returns lutBuilt, lutNoPoints (nothing
    // changed) or lutFlatFallback.
    int build(std::uint32_t flags, float gain);

    // The primary curve sampled once per pixel column from `from` to `to`,
    // scaled into a 3-pixel margin (keeping proportions when asked), y up,
    // stroked 1 pixel wide in the colour that contrasts with background.
    // Uses JUCE's software renderer; needs no display.
    juce::Image renderCurve(int width, int height, float from, float to, bool keepProportions,
                            juce::Colour background) const;

    // mathkernel: a black preview of the curve over the collected range.
    void renderPreview(std::vector<kernelpreview>& previews, int width, int height) override;

    // mathkernel: 15000 values of the primary curve over the collected range
    // widened by a quarter of its width on each side (in knot units).
    void sampleCurve(double& from, double& to, std::vector<double>& values) override;

private:
    void buildSearchIndex() noexcept;
    void sizeWorkSpace();
    void ensureWorkSpace();
    void outermostPoints(int& first, int& second, int& last, int& beforeLast) const noexcept;
    void buildFallbackLine();
};

// ---------------------------------------------------------------------------

template <typename T, int N>
void alut<T, N>::buildSearchIndex() noexcept
{
    indexedCount = 0;
    const int n = pointCount;
    if (n < 8)
        return;

    // The buckets span the knots' dense middle: the end extensions lie up
    // to twenty spans out and would leave the curve itself a few buckets.
    // Knots whose gap to the next is far wider than the typical one are
    // left to the buckets' ends.
    double gaps[N];
    for (int i = 0; i + 1 < n; ++i)
        gaps[i] = segmentXD[i + 1] - segmentXD[i];
    double sorted[N];
    std::copy(gaps, gaps + n - 1, sorted);
    std::nth_element(sorted, sorted + (n - 1) / 2, sorted + n - 1);
    const double wide = 8.0 * sorted[(n - 1) / 2];
    int first = 0, last = n - 1;
    while (first < last - 1 && gaps[first] > wide)
        ++first;
    while (last > first + 1 && gaps[last - 1] > wide)
        --last;

    const double from = segmentXD[first];
    const double span = segmentXD[last] - from;
    int buckets = 1;
    while (buckets < 2 * (last - first) && buckets < kMaxBuckets)
        buckets *= 2;
    if (!(span > 0.0) || !std::isfinite(span))
        return;
    const double scale = (double) buckets / span;

    // A bucket's arithmetic in T errs by about an ulp of the values near the
    // range; the one bucket of widening covers that while an ulp is well
    // under a bucket.
    const double largest = std::max(std::fabs(from), std::fabs(segmentXD[last])) + 4.0 * span;
    const double ulp = largest * (std::is_same_v<T, float> ? 1.2e-7 : 2.3e-16);
    if (!(4.0 * ulp * scale < 0.25) || !std::isfinite(scale) || n - 2 > INT16_MAX)
        return;

    // The bucket starts ascend, so one walk over the knots answers them all.
    int k = 0;
    for (int j = -kIndexMargin; j <= buckets + kIndexMargin; ++j)
    {
        int answer;
        if (j < 0)
            answer = 0;
        else if (j > buckets)
            answer = n - 2;
        else
        {
            const double start = from + (double) j / scale;
            while (k + 1 <= n - 2 && (double) segmentX[k + 1] <= start)
                ++k;
            answer = k;
        }
        bucketSegment[j + kIndexMargin] = (std::int16_t) answer;
    }
    indexFrom = (T) from;
    indexScale = (T) scale;
    indexTop = (T) (buckets + 1);
    indexedCount = n;
}

template <typename T, int N>
void alut<T, N>::sizeWorkSpace()
{
    knotX.resize(N);
    knotY.resize(N);
    coefB.resize(N);
    coefC.resize(N);
    coefD.resize(N);
    slopes.resize(N + 4);
}

template <typename T, int N>
void alut<T, N>::ensureWorkSpace()
{
    if (knotX.size() < (size_t) N || knotY.size() < (size_t) N || coefB.size() < (size_t) N
        || coefC.size() < (size_t) N || coefD.size() < (size_t) N || slopes.size() < (size_t) N + 4)
        sizeWorkSpace();
}

template <typename T, int N>
void alut<T, N>::fit(bool linear, bool natural, bool akima, double divisor, double yOffset, bool intoPrimary)
{
    ensureWorkSpace();
    const double g = 1.0 / divisor;

    // Knot order is the order of the scaled x; among equal scaled x the
    // earliest point comes first and is the only one kept.
    int order[N];
    int candidates = 0;
    for (int k = 0; k < pointCount; ++k)
        if (std::isfinite(g * pointX[k]))
            order[candidates++] = k;
    std::sort(order, order + candidates, [&](int a, int b) {
        const double xa = g * pointX[a];
        const double xb = g * pointX[b];
        return xa < xb || (xa == xb && a < b);
    });

    bool keep[N] = {};
    int n = 0;
    for (int i = 0; i < candidates; ++i)
    {
        const double x = g * pointX[order[i]];
        if (i > 0 && x == g * pointX[order[i - 1]])
            continue;
        keep[order[i]] = true;
        knotX[(size_t) n] = x;
        knotY[(size_t) n] = yOffset + pointY[order[i]];
        ++n;
    }
    if (n < pointCount)
    {
        int kept = 0;
        for (int k = 0; k < pointCount; ++k)
            if (keep[k])
            {
                pointX[kept] = pointX[k];
                pointY[kept] = pointY[k];
                ++kept;
            }
        pointCount = kept;
    }

    if (linear)
        qv::fitLinearSegments(knotX.data(), knotY.data(), n, coefB.data(), coefC.data(), coefD.data());
    else if (natural)
        fitNaturalSpline();
    else if (akima)
        fitAkimaSpline();

    cubic* curve = intoPrimary ? primaryCurve : secondaryCurve;
    if (intoPrimary)
    {
        for (int i = 0; i < n; ++i)
        {
            segmentX[i] = (T) knotX[(size_t) i];
            segmentXD[i] = knotX[(size_t) i];
        }
        buildSearchIndex();
    }
    for (int i = 0; i <= n - 2; ++i)
        curve[i] = { (T) knotY[(size_t) i], (T) coefB[(size_t) i], (T) coefC[(size_t) i], (T) coefD[(size_t) i] };
    if (n == 1)
        curve[0] = { (T) knotY[0], T(0), T(0), T(0) }; // one point: a constant

    // Only reachable when points were removed above: keep the hint inside
    // the segments that exist now.
    if (cachedSegment.load() > std::max(0, pointCount - 2))
        cachedSegment = 0;
}

template <typename T, int N>
void alut<T, N>::resampleFrom(const alut& other)
{
    const int n = pointCount;
    double xs[N];
    double ys[N];
    for (int i = 0; i < n; ++i)
    {
        xs[i] = segmentXD[i];
        ys[i] = (double) other.evaluate((T) xs[i]);
    }
    reset();
    for (int i = 0; i < n; ++i)
        addPoint(xs[i], ys[i], false);
    fit(useLinear, useNatural, useAkima, 1.0, 0.0, false);
}

template <typename T, int N>
void alut<T, N>::outermostPoints(int& first, int& second, int& last, int& beforeLast) const noexcept
{
    // Indices of the smallest, second smallest, largest and second largest
    // x. For points collected in ascending order these are 0, 1, n-1, n-2.
    const int n = pointCount;
    first = last = 0;
    for (int k = 1; k < n; ++k)
    {
        if (pointX[k] < pointX[first])
            first = k;
        if (pointX[k] > pointX[last])
            last = k;
    }
    second = first == 0 ? 1 : 0;
    beforeLast = last == 0 ? 1 : 0;
    for (int k = 0; k < n; ++k)
    {
        if (k != first && pointX[k] < pointX[second])
            second = k;
        if (k != last && pointX[k] > pointX[beforeLast])
            beforeLast = k;
    }
}

template <typename T, int N>
void alut<T, N>::buildFallbackLine()
{
    pointCount = 0;
    offsetAtZero = 0.0;
    xDivisor = 1.0;
    gainAtZero = 1.0;
    cachedSegment = 0;
    static const double line[7][2] = { { -10000.0, 10000.0 }, { -10.0, 10.0 }, { -1.0, 1.0 }, { 0.0, 0.0 },
                                       { 1.0, -1.0 },         { 10.0, -10.0 }, { 10000.0, -10000.0 } };
    for (const auto& p : line)
        addPoint(p[0], p[1], false);
    useLinear = true;
    useAkima = false;
    useNatural = false;
    fit(true, false, false, 1.0, 0.0, true);
    offsetAtZero = (double) evaluate(T(0));
    xDivisor = 1.0;
}

template <typename T, int N>
int alut<T, N>::build(std::uint32_t flags, float gain)
{
    sizeWorkSpace();
    if (pointCount == 0)
        return qv::lutNoPoints;

    useLinear = (flags & qv::lutLinear) != 0;
    useAkima = (flags & qv::lutAkima) != 0;
    useNatural = !useLinear && !useAkima;

    if ((flags & qv::lutTrimFalling) != 0)
    {
        const int n = pointCount;
        const double tolerance = std::fabs(pointY[0]) * 1e-7;
        int i = -1;
        for (int k = 0; k <= n - 3; ++k)
            if (std::fabs(pointY[k] - pointY[0]) > tolerance)
            {
                i = k;
                break;
            }
        if (i >= 0)
        {
            const int start = std::max(0, i - 3);
            int end = i;
            for (int j = i + 1; j < n && pointY[j] - pointY[j - 1] <= -tolerance; ++j)
                end = j;
            const int length = end - start + 1;
            if (length > 5)
            {
                std::memmove(pointX, pointX + start, sizeof(double) * (size_t) length);
                std::memmove(pointY, pointY + start, sizeof(double) * (size_t) length);
                pointCount = length;
            }
        }
    }

    if ((flags & qv::lutMonotonic) != 0)
    {
        const int n = pointCount;
        if (pointY[n - 1] > pointY[0])
            for (int k = 1; k < n; ++k)
                pointY[k] = std::max(pointY[k], pointY[k - 1]);
        else if (pointY[n - 1] < pointY[0])
            for (int k = 1; k < n; ++k)
                pointY[k] = std::min(pointY[k], pointY[k - 1]);
    }

    // The end extensions need two points per end to have a direction.
    if ((flags & qv::lutExtendLinear) != 0 && pointCount >= 2)
    {
        int first, second, last, beforeLast;
        outermostPoints(first, second, last, beforeLast);
        const double x0 = pointX[first], y0 = pointY[first];
        const double x1 = pointX[second], y1 = pointY[second];
        const double xl = pointX[last], yl = pointY[last];
        const double xm = pointX[beforeLast], ym = pointY[beforeLast];
        const double d = std::fabs(x0 - xl);
        const double startSlope = (y1 - y0) / (x1 - x0);
        const double endSlope = (yl - ym) / (xl - xm);
        addPoint(x0 - d, y0 - d * startSlope, false);
        addPoint(x0 - 2.0 * d, y0 - 2.0 * d * startSlope, false);
        addPoint(xl + d, yl + d * endSlope, false);
        addPoint(xl + 2.0 * d, yl + 2.0 * d * endSlope, false);
    }

    if ((flags & qv::lutExtendFlat) != 0 && pointCount >= 2)
    {
        int first, second, last, beforeLast;
        outermostPoints(first, second, last, beforeLast);
        const double x0 = pointX[first], y0 = pointY[first];
        const double xl = pointX[last], yl = pointY[last];
        const double span = xl - x0;
        const double e = span * (double) 0.05f;
        if (useLinear)
        {
            addPoint(xl + e, yl, false);
            addPoint(xl + span, yl, false);
            addPoint(xl + 20.0 * span, yl, false);
            addPoint(x0 - e, y0, false);
            addPoint(x0 - span, y0, false);
            addPoint(x0 - 20.0 * span, y0, false);
        }
        else
        {
            addPoint(xl + e, yl, false);
            addPoint(xl + span, yl, false);
            addPoint(x0 - e, y0, false);
            addPoint(x0 - span, y0, false);
        }
    }

    // Trimming may have shortened the table under a hint from an earlier fit.
    if (cachedSegment.load() > std::max(0, pointCount - 2) || cachedSegment.load() < 0)
        cachedSegment = 0;

    fit(useLinear, useNatural, useAkima, 1.0, 0.0, true);
    offsetAtZero = (double) evaluate(T(0));

    int result = qv::lutBuilt;
    if ((flags & qv::lutNormaliseSlope) != 0)
    {
        const double slope = gain != 0.0f
                                 ? 1.0 / (double) gain
                                 : (double) (evaluate(T(0.001)) - evaluate(T(-0.001))) * 500.0;
        if (slope != 0.0 && std::isfinite(slope))
            xDivisor = 1.0 / slope;
        else
        {
            buildFallbackLine();
            result = qv::lutFlatFallback;
        }
    }

    fit(useLinear, useNatural, useAkima, xDivisor, (flags & qv::lutRemoveOffset) != 0 ? -offsetAtZero : 0.0,
        true);
    gainAtZero = (double) (evaluate(T(0.001)) - evaluate(T(-0.001))) * 500.0;
    return result;
}

template <typename T, int N>
juce::Image alut<T, N>::renderCurve(int width, int height, float from, float to, bool keepProportions,
                                    juce::Colour background) const
{
    if (width <= 0 || height <= 0)
        return {};

    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(background);
    qv::paintKernelBackground(g, width, height);

    juce::Path path;
    bool started = false;
    for (int i = 0; i < width; ++i)
    {
        const float x = from + (float) i * (to - from) / (float) width;
        const float y = (float) evaluate((T) x);
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        if (!started)
        {
            path.startNewSubPath(x, y);
            started = true;
        }
        else
            path.lineTo(x, y);
    }
    if (!started || width <= 6 || height <= 6)
        return image;

    // A flat curve (or a single column) has no extent to scale: give it a
    // unit one so that it lands in the middle of the frame.
    auto bounds = path.getBounds();
    if (!(bounds.getWidth() > 0.0f))
        bounds = bounds.withSizeKeepingCentre(1.0f, bounds.getHeight());
    if (!(bounds.getHeight() > 0.0f))
        bounds = bounds.withSizeKeepingCentre(bounds.getWidth(), 1.0f);

    const juce::Rectangle<float> frame(3.0f, 3.0f, (float) (width - 6), (float) (height - 6));
    const auto placement = keepProportions ? juce::RectanglePlacement(juce::RectanglePlacement::centred)
                                           : juce::RectanglePlacement(juce::RectanglePlacement::stretchToFit);
    const auto toFrame = placement.getTransformToFit(bounds, frame);
    const auto yUp = juce::AffineTransform::verticalFlip((float) height);

    g.setColour(background.contrasting(1.0f).withAlpha(1.0f));
    g.strokePath(path, juce::PathStrokeType(1.0f), toFrame.followedBy(yUp));
    return image;
}

template <typename T, int N>
void alut<T, N>::renderPreview(std::vector<kernelpreview>& previews, int width, int height)
{
    kernelpreview preview;
    const auto from = (float) ((1.0 / xDivisor) * xMin);
    const auto to = (float) ((1.0 / xDivisor) * xMax);
    preview.image = renderCurve(width, height, from, to, false, juce::Colour(0xFF000000u));
    previews.push_back(preview);
}

template <typename T, int N>
void alut<T, N>::sampleCurve(double& from, double& to, std::vector<double>& values)
{
    constexpr int count = 15000;
    values.clear();
    values.reserve(count);
    const double w = xMax - xMin;
    from = (xMin - 0.25 * w) / xDivisor;
    to = (xMax + 0.25 * w) / xDivisor;
    if constexpr (std::is_same_v<T, float>)
    {
        const float step = (float) (to - from) * 6.666667e-05f;
        const float start = (float) from;
        for (int i = 0; i < count; ++i)
            values.push_back((double) evaluate((float) i * step + start));
    }
    else
    {
        const double step = (to - from) * 6.666666666666667e-05;
        for (int i = 0; i < count; ++i)
            values.push_back((double) evaluate((T) (from + i * step)));
    }
}

// The instances the program uses are compiled once, in alut.cpp.
extern template class alut<float, 42>;
extern template class alut<double, 42>;
extern template class alut<float, 50>;
extern template class alut<double, 50>;
extern template class alut<float, 256>;
extern template class alut<double, 256>;
extern template class alut<float, 512>;
extern template class alut<double, 512>;
