/*
 * Turns a potentiometer taper number into a fitted lookup table and keeps one table per type for
 * reuse. getPotTaper folds the number into the cache range and, on a type's first request, has
 * buildPotTaper fill that entry under a shared lock. buildPotTaper picks a formula or a point list
 * by type, collects the points and fits a spline through them. Later requests take no lock, since
 * an atomic mark in the entry tells that its table is ready.
 */
#include "circuits/framework/pottaper.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <mutex>

namespace
{
struct point
{
    double x, y;
};

using pointlist = std::initializer_list<point>;

const char* const taperNames[33] = {
    "Fixed value resistor",
    "Super linear",
    "Linear 99",
    "Linear 95",
    "Audio HV = 30%",
    "Audio HV = 25%",
    "Audio HV = 20%",
    "Audio HV = 15%",
    "Audio HV = 10%",
    "Audio HV = 5%",
    "Log HV = 30%",
    "Log HV = 25%",
    "Log HV = 20%",
    "Log HV = 15%",
    "Log HV = 10%",
    "Log HV = 5%",
    "S-curve strong",
    "S-curve medium",
    "S-curve little",
    "Inv Audio HV = 30%",
    "Inv Audio HV = 25%",
    "Inv Audio HV = 20%",
    "Inv Audio HV = 15%",
    "Inv Audio HV = 10%",
    "Inv Audio HV = 5%",
    "Inv Log HV = 30%",
    "Inv Log HV = 25%",
    "Inv Log HV = 20%",
    "Inv Log HV = 15%",
    "Inv Log HV = 10%",
    "Inv Log HV = 5%",
    "Dnlop Hot Potz II",
    "Dnlop Hot Potz II (b)",
};

// One unit in the last place above the double nearest to 0.01875 (the point
// at 0.375 of the flattest audio taper); the literal parses to exactly it.
constexpr double audio5Mid = 0.018750000000000003;

// An initializer_list only refers to its array. At namespace scope that array lives as long as the
// list, so later calls can still read it.
const pointlist linearPoints = { { 0.0, 0.0 }, { 0.5, 0.5 }, { 1.0, 1.0 } };

void collect(alut<double, 256>& table, pointlist points)
{
    for (const auto& p : points)
        table.addPoint(p.x, p.y, true);
}

// h^(2 (1 - e)) with e clamped to 0 ... 1, on a grid from -0.1 in steps of
// 0.025 (a running sum) while e < 1.1: 48 points. mirrored puts them at 1 - e.
void collectExponential(alut<double, 256>& table, double h, bool mirrored)
{
    // At e = 0.5 the exponent is 1, so h is the mid-travel value: h = 0.1 gives 0.01 at 0, 0.1 at
    // 0.5 and 1 at 1. The curve starts at h squared, not at 0. Grid points outside 0 ... 1 repeat
    // the end values, because x itself is not clamped.
    const double lnH = std::log(h);
    for (double e = -0.1; e < 1.1; e += 0.025)
    {
        const double y = std::exp(((1.0 - std::min(std::max(e, 0.0), 1.0)) * lnH) * 2.0);
        table.addPoint(mirrored ? 1.0 - e : e, y, true);
    }
}

// Types 4 ... 9; types 19 ... 24 are the same points mirrored about x = 0.5.
void collectAudio(alut<double, 256>& table, int index, bool mirrored)
{
    static const double mids[6] = { 0.3, 0.25, 0.2, 0.15, 0.1, 0.05 };
    auto add = [&](double x, double y) { table.addPoint(mirrored ? 1.0 - x : x, y, true); };
    add(0.0, 0.0);
    add(1.0, 1.0);
    add(0.5, mids[index]);
    // Through (0, 0), (0.5, m) and (1, 1) alone, a natural spline starts with slope 3m - 0.5. That
    // is 0.1 for m = 0.2 but -0.05 for m = 0.15, a dip below zero, so indices 3 to 5 get extra
    // points in the lower half.
    switch (index)
    {
        case 3: add(0.25, 0.0495); break;
        case 4: add(0.25, 0.025); break;
        case 5:
            add(0.25, 0.0125);
            add(0.375, audio5Mid);
            break;
        default: break;
    }
}

struct tapercacheentry
{
    alut<double, 256> table;
    // 0 while the entry is not built, else the type it was built for. Set
    // only after the table is complete.
    std::atomic<std::uint8_t> type { 0 };
};

struct tapercache
{
    std::array<tapercacheentry, qv::potTaperCacheSize> entries;
    std::mutex buildLock;
};

tapercache& cache()
{
    static tapercache instance;
    return instance;
}
} // namespace

namespace qv
{
const char* getPotTaperName(int type) noexcept
{
    return type >= 0 && type <= 32 ? taperNames[type] : "";
}

void buildPotTaper(alut<double, 256>& table, int t)
{
    // Type 12 and its mirror, type 27, both reach index 2, a mid value of 0.2.
    static const double logMids[6] = { 0.3, 0.25, 0.2, 0.15, 0.1, 0.05 };

    table.reset();
    if (t >= 4 && t <= 9)
        collectAudio(table, t - 4, false);
    else if (t >= 19 && t <= 24)
        collectAudio(table, t - 19, true);
    else if (t >= 10 && t <= 15)
        collectExponential(table, logMids[t - 10], false);
    else if (t >= 25 && t <= 30)
        collectExponential(table, logMids[t - 25], true);
    else
        switch (t)
        {
            case 2:
                collect(table, linearPoints);
                collect(table, { { 0.995, 1.0 }, { 0.005, 0.0 } });
                break;
            case 3:
                collect(table, linearPoints);
                collect(table, { { 0.95, 1.0 }, { 0.05, 0.0 } });
                break;
            case 16:
                // The S-curves pair each (x, y) with (1 - x, 1 - y), which keeps them symmetric
                // about the centre. The average slope between the inner pair falls from 2.5 here
                // to about 1.76 for type 17 and 1.4 for type 18.
                collect(table, { { 0.0, 0.0 }, { 1.0, 1.0 }, { 0.5, 0.5 }, { 0.6, 0.75 }, { 0.4, 0.25 },
                                 { 0.9, 0.99 }, { 0.1, 0.01 } });
                break;
            case 17:
                collect(table, { { 0.0, 0.0 }, { 1.0, 1.0 }, { 0.5, 0.5 }, { 0.67, 0.8 }, { 0.33, 0.2 } });
                break;
            case 18:
                collect(table, { { 0.0, 0.0 }, { 1.0, 1.0 }, { 0.5, 0.5 }, { 0.75, 0.85 }, { 0.25, 0.15 } });
                break;
            case 31:
                collect(table, { { 0.0, 0.0 },
                                 { 1.0, 1.0 },
                                 { 0.0625, 0.015 },
                                 { 0.125, 0.03 },
                                 { 0.2, 0.05 },
                                 { 0.25, 0.06 },
                                 { 0.35, 0.18 },
                                 { 0.4, 0.35 },
                                 { 0.45, 0.525 },
                                 { 0.5, 0.7 },
                                 { 0.55, 0.87 },
                                 { 0.575, 0.93 },
                                 { 0.6, 0.975 },
                                 { 0.65, 1.0 } });
                break;
            case 32:
                collect(table, { { 0.0, 0.0 },
                                 { 1.0, 1.0 },
                                 { 0.1, 0.06 },
                                 { 0.2, 0.18 },
                                 { 0.3, 0.35 },
                                 { 0.4, 0.525 },
                                 { 0.5, 0.7 },
                                 { 0.6, 0.87 },
                                 { 0.65, 0.93 },
                                 { 0.7, 0.975 },
                                 { 0.8, 1.0 },
                                 { 0.9, 1.0 } });
                break;
            default: // 1 and the unnamed types 33 ... 39
                collect(table, linearPoints);
                break;
        }
    // No flags: the natural spline through the defining points as they are.
    table.build(0, 0.0f);
}
} // namespace qv

const alut<double, 256>& getPotTaper(int type)
{
    // Masking also makes negative numbers usable as an index: -1 becomes 255 and ends as type 1,
    // while 260 becomes type 4. getPotTaperName does not mask, so it has no name for 260.
    int t = type & 0xFF;
    if (t == 0 || t >= qv::potTaperCacheSize)
        t = 1;

    auto& c = cache();
    auto& entry = c.entries[(size_t) t];
    if (entry.type.load(std::memory_order_acquire) == 0)
    {
        std::lock_guard<std::mutex> lock(c.buildLock);
        // Another thread may have built this entry while this one waited. Relaxed order is enough
        // because the mutex already orders the two.
        if (entry.type.load(std::memory_order_relaxed) == 0)
        {
            qv::buildPotTaper(entry.table, t);
            // Pairs with the acquire load above: a thread that sees a nonzero type also sees the
            // finished table. If the build throws, the mark stays 0 and the next request builds
            // again.
            entry.type.store((std::uint8_t) t, std::memory_order_release);
        }
    }
    return entry.table;
}
