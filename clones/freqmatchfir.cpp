#include "clones/freqmatchfir.h"

#include "clones/cubicspline.h"
#include "clones/fourieranalyser.h"
#include "clones/kernelresample.h"

#include <eigen3/Eigen/Core>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace kvtTG
{
namespace
{
template <typename T>
T linearToDb (T linear) noexcept
{
    return T (20) * std::log10 (linear);
}

template <typename T>
T dot (const T* a, const T* b, std::uint64_t n) noexcept
{
    using Vector = Eigen::Matrix<T, Eigen::Dynamic, 1>;
    const Eigen::Map<const Vector> va (a, Eigen::Index (n));
    const Eigen::Map<const Vector> vb (b, Eigen::Index (n));
    return va.dot (vb);
}

// The head of a partitioned kernel, its length fixed so the loop unrolls.
template <typename T>
T headDot (const T* a, const T* b) noexcept
{
    using Vector = Eigen::Matrix<T, Eigen::Index (PartitionedTail::blockSize), 1>;
    const Eigen::Map<const Vector> va (a);
    const Eigen::Map<const Vector> vb (b);
    return va.dot (vb);
}

// The tap set an entry holds for a FIR component index, or null.
template <typename T>
const std::vector<T>* entryTapSet (const MorphEntry<T>& entry, std::int32_t index) noexcept
{
    switch (index)
    {
        case 0: return &entry.params.preDistTaps;
        case 1: return &entry.params.postDistTaps;
        case 2: return &entry.params.postDistMinusCabTaps;
        case 3: return &entry.params.postDistEQMatchTaps;
        default: return nullptr;
    }
}
} // namespace

template <typename T>
void MinimumPhaseWorkspace<T>::resize (std::uint64_t n)
{
    for (auto* v : { &reIn, &imIn, &reOut, &imOut, &magnitude, &spare })
        if (v->size() != n)
            v->assign (std::size_t (n), T (0));
    fftSize = n;
}

template <typename T>
void FirConvolver<T>::clearHistory() noexcept
{
    std::fill (std::begin (delay), std::end (delay), T (0));
    writeIndex = 0;
    readIndex = 0;
    tail.clear();
}

// ---- copying ---------------------------------------------------------------------

template <typename T>
FreqMatchFIR<T>::FreqMatchFIR (const FreqMatchFIR& other)
    : IMorphingComponent<T> (other),
      length (other.length),
      targetResponse (other.targetResponse),
      gridResponse (other.gridResponse),
      workspace (other.workspace),
      convolver (other.convolver),
      gridMagnitude (other.gridMagnitude),
      taps (other.taps),
      outputGain (other.outputGain),
      requestedLength (other.requestedLength),
      sampleRate (other.sampleRate)
{
    rebindTapSets (other);
}

template <typename T>
FreqMatchFIR<T>& FreqMatchFIR<T>::operator= (const FreqMatchFIR& other)
{
    if (this == &other)
        return *this;
    IMorphingComponent<T>::operator= (other);
    length = other.length;
    targetResponse = other.targetResponse;
    gridResponse = other.gridResponse;
    workspace = other.workspace;
    convolver = other.convolver;
    gridMagnitude = other.gridMagnitude;
    taps = other.taps;
    outputGain = other.outputGain;
    requestedLength = other.requestedLength;
    sampleRate = other.sampleRate;
    rebindTapSets (other);
    return *this;
}

// The copied pointers still name the other filter's arrays: point them at
// this filter's copies, set by set.
template <typename T>
void FreqMatchFIR<T>::rebindTapSets (const FreqMatchFIR& other) noexcept
{
    auto& c = convolver;
    const auto& o = other.convolver;
    const auto indexOf = [&] (const T* p) -> std::size_t {
        for (std::size_t i = 0; i < o.ownedTapSets.size(); ++i)
            if (p == o.ownedTapSets[i].data())
                return i;
        return o.ownedTapSets.size();
    };
    const auto rebound = [&] (const T* p) -> T* {
        const auto i = indexOf (p);
        return i < c.ownedTapSets.size() ? c.ownedTapSets[i].data() : nullptr;
    };
    for (auto& p : c.tapSets)
        p = rebound (p);
    c.setA = rebound (o.setA);
    c.setB = rebound (o.setB);
    if (c.setA == nullptr || c.setB == nullptr)
    {
        c.setA = c.setB = nullptr;
        c.tapCount = 0;
    }
}

// ---- morph slots ------------------------------------------------------------

template <typename T>
void FreqMatchFIR<T>::attach (std::vector<MorphEntry<T>>* newEntries, std::int32_t newComponentIndex)
{
    IMorphingComponent<T>::attach (newEntries, newComponentIndex);
    if (newEntries == nullptr || newEntries->empty())
        return;

    // The length comes from this filter's own set in the first entry: before
    // the morph is built only the sets of one kind share a length, and the
    // pre-distortion set may be longer than this one.
    std::vector<const std::vector<T>*> sets;
    std::uint64_t count = 0;
    if (const auto* first = entryTapSet ((*newEntries)[0], newComponentIndex))
    {
        count = first->size();
        sets.reserve (newEntries->size());
        for (const auto& e : *newEntries)
            sets.push_back (entryTapSet (e, newComponentIndex));
    }
    loadTapSets (sets, count);
}

template <typename T>
bool FreqMatchFIR<T>::selectPair (std::uint32_t a, std::uint32_t b)
{
    if (! IMorphingComponent<T>::selectPair (a, b))
        return false;
    const auto n = convolver.tapSets.size();
    if (n > 0)
    {
        convolver.setA = convolver.tapSets[std::min<std::size_t> (a, n - 1)];
        convolver.setB = convolver.tapSets[std::min<std::size_t> (b, n - 1)];
        convolver.tail.select (std::min<std::size_t> (a, n - 1), std::min<std::size_t> (b, n - 1));
    }
    return true;
}

template <typename T>
void FreqMatchFIR<T>::setPosition (T newPosition)
{
    IMorphingComponent<T>::setPosition (newPosition);
    convolver.morphWeight = newPosition;
}

// ---- preparation and per-sample path ------------------------------------------

template <typename T>
bool FreqMatchFIR<T>::prepare (T rate, bool resizeWorkspace)
{
    sampleRate = rate;
    targetResponse.sampleRate = rate;
    workspace.sampleRate = rate;
    convolver.clearHistory();
    // The tap store goes, and with it every pointer into it: nothing is
    // played until taps are loaded again.
    convolver.tapSets.clear();
    std::vector<std::vector<T>>().swap (convolver.ownedTapSets);
    convolver.setA = nullptr;
    convolver.setB = nullptr;
    convolver.tapCount = 0;
    convolver.tail.release();
    if (resizeWorkspace)
        workspace.resize (designSize);
    return true;
}

template <typename T>
T FreqMatchFIR<T>::processAudioSample (T x) noexcept
{
    auto& c = convolver;
    c.writeIndex = (c.writeIndex - 1) & c.mask;
    c.delay[c.writeIndex] = x;
    c.delay[c.writeIndex + FirConvolver<T>::ringSize] = x;
    c.readIndex = c.writeIndex;
    if (c.tapCount == 0)
        return T (0);

    const T* history = c.delay + c.writeIndex; // history[k] = x[n - k]
    if constexpr (std::is_same_v<T, float>)
    {
        if (c.tail.active())
        {
            // The head meets x[n] .. x[n - B + 1]; the tail brings the rest.
            float tailA = 0, tailB = 0;
            c.tail.process (x, tailA, tailB, this->morphingEnabled);
            T sum = headDot (c.setA, history) + tailA;
            if (this->morphingEnabled)
            {
                const T w = c.morphWeight;
                sum = (T (1) - w) * sum + w * (headDot (c.setB, history) + tailB);
            }
            return sum * outputGain;
        }
    }
    T sum = dot (c.setA, history, c.tapCount);
    if (this->morphingEnabled)
    {
        // (1 - w) A + w B, tap by tap, as two dot products.
        const T w = c.morphWeight;
        sum = (T (1) - w) * sum + w * dot (c.setB, history, c.tapCount);
    }
    return sum * outputGain;
}

// ---- loading taps ---------------------------------------------------------------

template <typename T>
void FreqMatchFIR<T>::loadTapSets (const std::vector<const std::vector<T>*>& sets, std::uint64_t count)
{
    count = std::min<std::uint64_t> (count, std::min<std::uint64_t> (maxTaps, kernelTapLimit (sampleRate)));
    auto& c = convolver;
    // The sets loaded before go first, so a long morph list is never held
    // twice over.
    c.tail.release();
    c.setA = c.setB = nullptr;
    c.tapCount = 0;
    c.tapSets.clear();
    std::vector<std::vector<T>>().swap (c.ownedTapSets);
    c.ownedTapSets.reserve (sets.size());
    for (const auto* s : sets)
    {
        std::vector<T> copy (std::size_t (count), T (0));
        if (s != nullptr)
            std::copy_n (s->begin(), std::min<std::size_t> (s->size(), std::size_t (count)), copy.begin());
        c.ownedTapSets.push_back (std::move (copy));
    }

    for (auto& s : c.ownedTapSets)
        c.tapSets.push_back (s.data());
    if (c.tapSets.empty())
    {
        c.setA = c.setB = nullptr;
        c.tapCount = 0;
    }
    else
    {
        c.setA = c.tapSets[0];
        c.setB = c.tapSets.size() > 1 ? c.tapSets[1] : c.tapSets[0];
        c.tapCount = count;
    }
    c.clearHistory();

    // Long float kernels run partitioned. Should that fail for want of
    // memory, the direct sum still plays them.
    c.tail.release();
    if constexpr (std::is_same_v<T, float>)
        if (count > PartitionedTail::blockSize && ! c.tapSets.empty())
        {
            std::vector<const float*> sets (c.tapSets.begin(), c.tapSets.end());
            c.tail.load (sets, std::size_t (count));
        }
}

template <typename T>
void FreqMatchFIR<T>::trimAndFadeTail (std::vector<T>& values, std::size_t limit)
{
    if (values.empty())
        return;
    limit = std::min<std::size_t> (limit, maxTaps);
    if (values.size() > limit)
        values.resize (limit);
    const std::size_t n = values.size();
    // The k-th of the last c + 1 values is scaled by 1 - k / (c + 1), so the
    // very last lands on 0 exactly.
    const std::size_t c = std::max<std::size_t> (3, std::size_t (T (n) * T (0.005)));
    const std::size_t first = n > c + 1 ? n - c - 1 : 0;
    for (std::size_t i = first, k = 1; i < n; ++i, ++k)
        values[i] *= T (1) - T (k) / T (c + 1);
}

template <typename T>
void FreqMatchFIR<T>::resizeForLength (std::uint32_t tapLength)
{
    requestedLength = tapLength;
    gridMagnitude.assign (tapLength / 2, T (0));
    taps.assign (tapLength, T (0));
    workspace.designLength = tapLength;
}

template <typename T>
void FreqMatchFIR<T>::setTargetResponse (const std::vector<ResponsePoint<T>>& pointList, bool addEnds, bool fromDb)
{
    auto& points = targetResponse.points;
    points.clear();
    for (auto p : pointList)
    {
        if (fromDb)
            p.gain = T (std::pow (10.0, double (p.gainDb) * 0.05));
        else
            p.gainDb = linearToDb (p.gain);
        if (! (targetResponse.dropHighPoints && p.frequency >= targetResponse.maxFrequency))
            points.push_back (p);
    }

    // The straight-line extension to half the rate needs two points. Clones
    // are fitted at fittedRate: the line is taken to that rate's band edge
    // whatever rate the filter runs at, so that the loudest point, and with
    // it the level of every point, is the fitted one. A slower rate ends the
    // line at its own half rate; a faster one holds the fitted edge's gain
    // up to its half rate, as the fitted model knows nothing above it.
    T fittedEdgeGain = 0;
    T beyondGain = 0;
    if (addEnds && points.size() >= 2)
    {
        const auto& p = points[points.size() - 2];
        const auto& q = points.back();
        const T nyquist = targetResponse.sampleRate * T (0.5);
        const T fittedNyquist =
            (targetResponse.fittedRate > T (0) ? targetResponse.fittedRate : targetResponse.sampleRate) * T (0.5);
        const auto onLine = [&] (T f) {
            T g = p.gain + (f - p.frequency) / (q.frequency - p.frequency) * (q.gain - p.gain);
            // Below zero, or two points at one frequency: nothing sensible to
            // extend, so the band edge is silent.
            if (! (g >= T (0)) || ! std::isfinite (g))
                g = T (1e-18);
            return g;
        };
        const auto edge = [] (T f, T g) {
            ResponsePoint<T> e;
            e.frequency = f;
            e.gainDb = linearToDb (g);
            e.gain = g;
            return e;
        };
        const bool fitted = nyquist <= fittedNyquist;
        fittedEdgeGain = onLine (fittedNyquist);
        T edgeGain = fitted ? onLine (nyquist) : fittedEdgeGain;
        // A rate whose half lies below the last point cannot place the
        // points above it (they all land on its top bin), and the line
        // from the last two, taken back to its half rate, can climb far
        // above every point and so sink the level of all of them. The band
        // ends on the target's own value there; the points beyond still
        // count towards the loudest, as they do at the fitted rate.
        if (nyquist < points.back().frequency && points.front().frequency < nyquist)
        {
            const auto above = std::find_if (points.begin(), points.end(),
                                             [&] (const ResponsePoint<T>& e) { return e.frequency >= nyquist; });
            const auto& a = *(above - 1);
            const auto& b = *above;
            edgeGain = a.gain + (nyquist - a.frequency) / (b.frequency - a.frequency) * (b.gain - a.gain);
            if (! (edgeGain >= T (0)) || ! std::isfinite (edgeGain))
                edgeGain = T (1e-18);
            for (auto it = above; it != points.end(); ++it)
                beyondGain = std::max (beyondGain, std::abs (it->gain));
            points.erase (above, points.end());
        }
        ResponsePoint<T> low;
        low.frequency = 0;
        low.gainDb = T (-360);
        low.gain = T (1e-18);
        points.insert (points.begin(), low);
        if (! fitted)
            points.push_back (edge (fittedNyquist, fittedEdgeGain));
        points.push_back (edge (nyquist, edgeGain));
    }

    T largest = std::max (std::abs (fittedEdgeGain), beyondGain);
    for (const auto& p : points)
        largest = std::max (largest, std::abs (p.gain));
    const bool usable = largest > T (0) && std::isfinite (largest);
    for (auto& p : points)
    {
        p.normalisedGain = usable ? p.gain / largest : T (0);
        p.normalisedGainDb = linearToDb (p.normalisedGain);
    }
}

template <typename T>
void FreqMatchFIR<T>::normaliseToPeak (T* values, std::uint32_t count) noexcept
{
    if (values == nullptr || count == 0)
        return;
    const T peak = *std::max_element (values, values + count);
    // An all-zero (or all-negative) grid has no peak to scale to.
    if (! (peak > T (0)) || ! std::isfinite (peak))
        return;
    for (std::uint32_t i = 0; i < count; ++i)
        values[i] /= peak;
}

template <typename T>
void FreqMatchFIR<T>::setupFreqSampFIR (std::uint32_t tapLength, std::int32_t designOption)
{
    outputGain = 1;
    length = 0;
    gridResponse.clear();

    // No design is longer than its transform; refusing here keeps a damaged
    // length from allocating gigabytes.
    if (tapLength > designSize)
    {
        resizeForLength (0);
        loadTapSets ({}, 0);
        return;
    }

    length = std::int32_t (tapLength);
    resizeForLength (tapLength);

    // Designs of revision 16 on hold the lowest point's gain down to DC. The
    // silent DC that setTargetResponse puts first, ramping up to the first
    // measured point (about 12 Hz in a capture), is a high-pass that no
    // kept length of a minimum-phase design can hold: cut short, it rings
    // into a notch near 10-15 Hz whose phase leads well into the bass. Older
    // clones were fitted against the silent DC and keep it.
    std::vector<ResponsePoint<T>> held;
    if (designOption >= heldDcRevision && targetResponse.points.size() >= 2
        && targetResponse.points.front().frequency <= T (0))
    {
        held = targetResponse.points;
        const T frequency = held.front().frequency;
        held.front() = held[1];
        held.front().frequency = frequency;
    }
    const auto& points = held.empty() ? targetResponse.points : held;

    // The target on the filter's own grid, kept for inspection.
    const std::uint32_t bins = tapLength / 2;
    if (tapLength >= 2 && ! points.empty())
    {
        std::size_t seg = 0;
        for (std::uint32_t k = 0; k < bins; ++k)
        {
            const T f = T (k) * sampleRate / T (tapLength);
            bool found = true;
            T value = 0;
            if (k == 0)
                value = points.front().normalisedGain;
            else if (k == bins - 1)
                value = points.back().normalisedGain;
            else
            {
                while (seg + 1 < points.size() && points[seg + 1].frequency < f)
                    ++seg;
                found = seg + 1 < points.size() && points[seg].frequency <= f && f <= points[seg + 1].frequency;
                if (found)
                {
                    const auto& a = points[seg];
                    const auto& b = points[seg + 1];
                    const T span = b.frequency - a.frequency;
                    value = span > T (0) ? a.normalisedGain + (f - a.frequency) / span * (b.normalisedGain - a.normalisedGain)
                                         : a.normalisedGain;
                }
            }
            if (! found)
                continue;
            gridMagnitude[k] = value;
            ResponsePoint<T> g;
            g.frequency = f;
            g.normalisedGain = value;
            gridResponse.push_back (g);
        }
    }
    normaliseToPeak (gridMagnitude.data(), std::uint32_t (gridMagnitude.size()));
    if (tapLength >= 2)
    {
        T peak = 0;
        for (const auto& g : gridResponse)
            peak = std::max (peak, g.normalisedGain);
        for (auto& g : gridResponse)
        {
            const T v = peak > T (0) ? g.normalisedGain / peak : g.normalisedGain;
            g.gain = g.normalisedGain = v;
            g.gainDb = g.normalisedGainDb = linearToDb (v);
        }
    }

    workspace.resize (designSize);
    // Revisions 10 to 15 interpolate linearly. A held design keeps the
    // spline: on a linear device its clone comes closer (ESR 0.009 against
    // 0.013 with the straight lines).
    designMinimumPhaseTaps (points, taps.data(), workspace, designOption > 9 && designOption < heldDcRevision);

    trimAndFadeTail (taps, kernelTapLimit (sampleRate));
    length = std::int32_t (taps.size());
    loadTapSets ({ &taps }, taps.size());
}

template <typename T>
void FreqMatchFIR<T>::setIRDirect (const std::vector<T>& impulseResponse, const std::vector<T>& gains)
{
    std::vector<T> response (impulseResponse);
    trimAndFadeTail (response, kernelTapLimit (sampleRate));
    const auto c = std::uint32_t (response.size());
    resizeForLength (c);
    std::copy (response.begin(), response.end(), taps.begin());
    if (gains.size() == std::size_t (c / 2))
        std::copy (gains.begin(), gains.end(), gridMagnitude.begin());
    loadTapSets ({ &taps }, c);

    outputGain = directGain (gains);
    length = std::int32_t (c);
    requestedLength = c;
}

template <typename T>
T FreqMatchFIR<T>::directGain (const std::vector<T>& gains)
{
    // A gain list whose largest value is not positive gives no scale to
    // undo; the response then plays at its own level.
    if (gains.empty())
        return T (1);
    const T largest = *std::max_element (gains.begin(), gains.end());
    return largest > T (0) && std::isfinite (largest) ? T (1) / largest : T (1);
}

template <typename T>
std::unique_ptr<T[]> FreqMatchFIR<T>::getMorphedTaps (std::uint32_t& count) const
{
    const auto& c = convolver;
    count = std::uint32_t (c.tapCount);
    auto out = std::make_unique<T[]> (count);
    if (count == 0 || c.setA == nullptr)
        return out;
    if (c.tapSets.size() == 1 || c.setB == nullptr)
        std::copy_n (c.setA, count, out.get());
    else
        for (std::uint32_t i = 0; i < count; ++i)
            out[i] = c.setA[i] + (c.setB[i] - c.setA[i]) * c.morphWeight;
    return out;
}

template <typename T>
std::vector<T> FreqMatchFIR<T>::getTaps() const
{
    const auto& c = convolver;
    if (c.setA == nullptr || c.tapCount == 0)
        return {};
    return std::vector<T> (c.setA, c.setA + c.tapCount);
}

// ---- design -------------------------------------------------------------------------

template <typename T>
std::uint64_t FreqMatchFIR<T>::nearestBin (T frequency, std::uint64_t n, T fs) noexcept
{
    const std::uint64_t lo = 1, hi = n / 2 - 1;
    if (! (fs > T (0)))
        return lo; // every bin is as far away; the lowest wins
    // Distances in double: in single precision bins far from the frequency
    // round to equal distances and the search would settle on a wrong one.
    const auto distance = [&] (std::uint64_t k) { return std::abs (double (k) * double (fs) / double (n) - double (frequency)); };
    const double position = double (frequency) * double (n) / double (fs);
    std::uint64_t k0 = lo;
    if (position >= double (hi))
        k0 = hi;
    else if (position > double (lo))
        k0 = std::uint64_t (position);
    // The nearest is among the bins either side of the exact position; look
    // one further each way so rounding cannot hide it.
    std::uint64_t best = std::max (lo, k0 > lo ? k0 - 1 : lo);
    double bestDistance = distance (best);
    for (std::uint64_t k = best + 1; k <= std::min (hi, k0 + 2); ++k)
    {
        const double d = distance (k);
        if (d < bestDistance)
        {
            best = k;
            bestDistance = d;
        }
    }
    return best;
}

namespace
{
// The knots and bin values of both grids: every point on its nearest bin
// below half the rate, then mirrored above it walking the points backwards.
template <typename T>
void placePoints (const std::vector<ResponsePoint<T>>& pointList, std::uint64_t n, T fs, T* m, std::vector<T>& kx,
                  std::vector<T>& ky)
{
    std::fill (m, m + n, T (-1));
    for (const auto& p : pointList)
    {
        const auto c = FreqMatchFIR<T>::nearestBin (p.frequency, n, fs);
        m[c] = p.normalisedGain;
        if (kx.empty() || T (c) > kx.back())
        {
            kx.push_back (T (c));
            ky.push_back (p.normalisedGain);
        }
    }
    for (auto it = pointList.rbegin(); it != pointList.rend(); ++it)
    {
        const auto c = n - FreqMatchFIR<T>::nearestBin (it->frequency, n, fs);
        m[c] = it->normalisedGain;
        if (kx.empty() || T (c) > kx.back())
        {
            kx.push_back (T (c));
            ky.push_back (it->normalisedGain);
        }
    }
}

template <typename T>
bool fillGrid (const std::vector<T>& kx, const std::vector<T>& ky, int mode, std::uint64_t first, std::uint64_t n,
               T floor, T* m)
{
    MagnitudeSpline<T> spline;
    if (! spline.setPoints (kx, ky, mode))
        return false;
    for (std::uint64_t k = first; k < n; ++k)
    {
        if (! (m[k] >= T (0)))
            m[k] = spline.evaluate (T (k));
        // Written so that a NaN from the curve is floored too.
        if (! (m[k] >= floor))
            m[k] = floor;
    }
    return true;
}
} // namespace

template <typename T>
bool FreqMatchFIR<T>::buildLinearMagnitudeGrid (const std::vector<ResponsePoint<T>>& pointList, std::uint64_t n, T fs,
                                               T* m)
{
    if (m == nullptr || n < 4 || pointList.empty())
        return false;
    std::vector<T> kx { T (0) }, ky { linearGridFloor };
    kx.reserve (2 * pointList.size() + 1);
    ky.reserve (2 * pointList.size() + 1);
    placePoints (pointList, n, fs, m, kx, ky);
    m[0] = linearGridFloor;
    return fillGrid (kx, ky, linear, 1, n, linearGridFloor, m);
}

template <typename T>
bool FreqMatchFIR<T>::buildHermiteMagnitudeGrid (const std::vector<ResponsePoint<T>>& pointList, std::uint64_t n, T fs,
                                                T* m)
{
    if (m == nullptr || n < 4 || pointList.empty())
        return false;
    std::vector<T> kx, ky;
    kx.reserve (2 * pointList.size());
    ky.reserve (2 * pointList.size());
    placePoints (pointList, n, fs, m, kx, ky);
    return fillGrid (kx, ky, hermite, 0, n, hermiteGridFloor, m);
}

template <typename T>
bool FreqMatchFIR<T>::designMinimumPhaseTaps (const std::vector<ResponsePoint<T>>& pointList, T* destination,
                                             MinimumPhaseWorkspace<T>& work, bool linearGrid)
{
    const std::uint64_t n = work.fftSize;
    const std::uint64_t taps = work.designLength;
    if (pointList.empty() || destination == nullptr || n == 0 || taps == 0 || n < taps || n < 2
        || ! FourierAnalyser<T>::isPowerOfTwo (n) || n > (std::uint64_t (1) << 30))
        return false;
    if (work.reIn.size() != n)
        work.resize (n);

    T* reIn = work.reIn.data();
    T* imIn = work.imIn.data();
    T* reOut = work.reOut.data();
    T* imOut = work.imOut.data();
    T* mag = work.magnitude.data();

    const bool built = linearGrid ? buildLinearMagnitudeGrid (pointList, n, work.sampleRate, mag)
                                  : buildHermiteMagnitudeGrid (pointList, n, work.sampleRate, mag);
    if (! built)
        return false;

    for (std::uint64_t k = 0; k < n; ++k)
    {
        reIn[k] = std::log (mag[k]);
        imIn[k] = reOut[k] = imOut[k] = 0;
    }

    FourierAnalyser<T> fft;
    fft.setup (work.sampleRate, std::uint32_t (n), 7, false);

    // Real cepstrum of the log magnitude, folded so the forward transform
    // gives the minimum phase as its imaginary part.
    fft.transform (true, reIn, imIn, reOut, imOut, T (1));
    const std::uint64_t half = n / 2;
    reIn[0] = imIn[0] = reIn[half] = imIn[half] = 0;
    for (std::uint64_t k = 1; k < half; ++k)
    {
        reIn[k] = reOut[k];
        imIn[k] = imOut[k];
    }
    for (std::uint64_t k = half + 1; k < n; ++k)
    {
        reIn[k] = -reOut[k];
        imIn[k] = -imOut[k];
    }
    fft.transform (false, reIn, imIn, reOut, imOut, T (1));

    for (std::uint64_t k = 0; k < n; ++k)
    {
        const T phi = imOut[k];
        reIn[k] = mag[k] * std::cos (phi);
        imIn[k] = mag[k] * std::sin (phi);
    }
    fft.transform (true, reIn, imIn, reOut, imOut, T (1));

    std::copy_n (reOut, taps, destination);
    return true;
}

namespace
{
// The minimum-phase kernel at `rate` of the magnitude response of a kernel
// taken at kernelRate, as long in time (at most kernelTapLimit taps); empty
// when the kernel is or either rate is not a positive number.
template <typename T>
std::vector<T> minimumPhaseKernel (const std::vector<T>& kernel, T kernelRate, T rate)
{
    if (kernel.empty() || ! (rate > T (0)) || ! std::isfinite (rate) || ! (kernelRate > T (0))
        || ! std::isfinite (kernelRate))
        return {};
    const std::size_t limit = kernelTapLimit (rate);
    const double scaled = static_cast<double> (kernel.size()) * static_cast<double> (rate) / static_cast<double> (kernelRate);
    const std::size_t length = scaled >= static_cast<double> (limit) ? limit : std::max<std::size_t> (1, std::size_t (scaled));

    // The kernel's magnitude on a grid of at least 2048 steps.
    std::uint32_t n = 4096;
    while (n < 2 * kernel.size())
        n *= 2;
    std::vector<T> re (n, T (0)), im (n, T (0)), outRe (n), outIm (n);
    std::copy (kernel.begin(), kernel.end(), re.begin());
    FourierAnalyser<T> fft;
    fft.setup (kernelRate, n, 0, false);
    fft.transform (false, re.data(), im.data(), outRe.data(), outIm.data(), T (1));
    std::vector<ResponsePoint<T>> points (n / 2 + 1);
    for (std::uint32_t k = 0; k <= n / 2; ++k)
    {
        auto& q = points[k];
        q.frequency = kernelRate * static_cast<T> (k) / static_cast<T> (n);
        q.gain = q.normalisedGain = std::max (std::hypot (outRe[k], outIm[k]), T (1e-9));
        q.gainDb = q.normalisedGainDb = T (20) * std::log10 (q.gain);
    }

    MinimumPhaseWorkspace<T> work;
    work.sampleRate = rate;
    std::uint64_t size = 8192;
    while (size < 16 * length)
        size *= 2;
    work.resize (size);
    work.designLength = length;
    std::vector<T> out (length);
    if (! FreqMatchFIR<T>::designMinimumPhaseTaps (points, out.data(), work, false))
        return {};
    trimAndTaperKernel (out, limit);
    return out;
}
} // namespace

template <typename T>
std::vector<T> redesignKernelAtRate (const std::vector<T>& kernel, T rate)
{
    if (kernel.empty() || rate == T (48000))
        return resampleAndTaper (kernel, rate);
    auto out = minimumPhaseKernel (kernel, T (48000), rate);
    return out.empty() && rate > T (0) && std::isfinite (rate) ? resampleAndTaper (kernel, rate) : out;
}

template std::vector<float> redesignKernelAtRate (const std::vector<float>&, float);
template std::vector<double> redesignKernelAtRate (const std::vector<double>&, double);

template struct MinimumPhaseWorkspace<float>;
template struct MinimumPhaseWorkspace<double>;
template struct FirConvolver<float>;
template struct FirConvolver<double>;
template class FreqMatchFIR<float>;
template class FreqMatchFIR<double>;
} // namespace kvtTG
