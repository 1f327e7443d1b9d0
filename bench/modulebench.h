#pragma once

// What the module benchmarks share: a signal played block by block through a
// network in the harness (qv::NetrunModule), timed by the wall clock, and the
// split of a network's time by circuit, each circuit's per-sample entry timed
// by the time stamp counter the way the module calls it.

#include "tools/qv-netrun/netrunmodule.h"

#include <benchmark/benchmark.h>

#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace modulebench
{
using clock_type = std::chrono::steady_clock;
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

// A network of only the module input and output: the harness's own cost.
inline const char* const kThru =
    "<circuitnetwork>"
    "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"guitar\"/></circuit>"
    "<circuit stockname=\"moduleoutput\" SUID=\"2\"><nodemap MODULEOUTPUT=\"guitar\"/></circuit>"
    "</circuitnetwork>";

// Plays a signal around and around, one block at a time, both channels alike;
// keeps the first channel's peak and whether everything it played was finite.
struct player
{
    const std::vector<float>& signal;
    size_t at = 0;
    float peak = 0.0f;
    bool finite = true;
    std::vector<float> left = std::vector<float> (kBlock), right = std::vector<float> (kBlock);

    // Loads the next block of the signal.
    int next()
    {
        const int n = (int) std::min<size_t> ((size_t) kBlock, signal.size() - at);
        std::copy (signal.begin() + (long) at, signal.begin() + (long) at + n, left.begin());
        std::copy (signal.begin() + (long) at, signal.begin() + (long) at + n, right.begin());
        at = (at + (size_t) n) % signal.size();
        return n;
    }

    // One block through the module; answers its wall time.
    double block (qv::NetrunModule& module, bool stereo)
    {
        const int n = next();
        const auto t0 = clock_type::now();
        module.process (left.data(), stereo ? right.data() : nullptr, n);
        benchmark::ClobberMemory();
        const double s = std::chrono::duration<double> (clock_type::now() - t0).count();
        for (int i = 0; i < n; ++i)
        {
            finite = finite && std::isfinite (left[(size_t) i]);
            peak = std::max (peak, std::abs (left[(size_t) i]));
        }
        return s;
    }
};

// The cost of reading the time stamp counter twice around an empty call, in
// counter ticks (the least of many tries).
inline double counterOverhead()
{
    double best = 1e30;
    for (int t = 0; t < 2000; ++t)
    {
        _mm_lfence();
        const unsigned long long a = __rdtsc();
        _mm_lfence();
        benchmark::ClobberMemory();
        _mm_lfence();
        const unsigned long long b = __rdtsc();
        best = std::min (best, (double) (b - a));
    }
    return best;
}

// One block through the circuits in the module's order with every call
// timed; adds each circuit's counter ticks to ticks (in order's rows).
inline void splitBlock (qv::NetrunModule& module, player& p, bool stereo, std::vector<double>& ticks, double overhead)
{
    const auto& order = module.getProcessingOrder();
    const int rows = (int) order.size();
    const int n = p.next();
    for (auto* c : order)
        if (c->getName().contains ("moduleinput") || c->getName().contains ("moduleoutput"))
            c->setBlockBuffers (p.left.data(), stereo ? p.right.data() : nullptr);
    // The module's order: input circuits last, output circuits first.
    for (int s = 0; s < n; ++s)
        for (int row = rows - 1; row >= 0; --row)
        {
            const qv::SampleEntry e = stereo ? order[(size_t) row]->stereoEntry : order[(size_t) row]->monoEntry;
            _mm_lfence();
            const unsigned long long a = __rdtsc();
            _mm_lfence();
            e.function (e.object);
            _mm_lfence();
            const unsigned long long b = __rdtsc();
            ticks[(size_t) row] += std::max (0.0, (double) (b - a) - overhead);
        }
    benchmark::ClobberMemory();
}
} // namespace modulebench
