// How much of the fuzzes' distortion folds back below 8 kHz at full gain: a
// 3517 Hz sine at 48 kHz, whose harmonics above 24 kHz land between the
// ones below it. The oversampled stages keep those folded components well
// under the fundamental; the figures are printed for the record.
#include "models/effects/drive/roundfuzz.h"
#include "models/effects/drive/trifuzz.h"
#include "tests/models/effects/driveresponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace fuzzaliasing_tests
{
namespace
{

using namespace driveresponse;
using namespace fxsignals;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kHz = 3517.0;

struct Folded
{
    double worstDb = -400.0; // the largest folded component, re the fundamental
    double worstHz = 0.0;
    double sumDb = -400.0;   // their power sum
};

// Over one second of the settled output (whole periods of every integer
// frequency), the harmonics k f above Nyquist that fold to below 8 kHz.
Folded foldedBelow8k (const std::vector<double>& y)
{
    const std::size_t from = y.size() - static_cast<std::size_t> (kRate);
    const std::size_t n = static_cast<std::size_t> (kRate);
    const double fundamental = std::abs (toneOf (y, from, n, kHz, kRate));
    Folded f;
    double power = 0.0;
    for (int k = 2; k <= 200; ++k)
    {
        const double raw = std::fmod (k * kHz, kRate);
        const double hz = raw > kRate / 2 ? kRate - raw : raw;
        if (k * kHz <= kRate / 2 || hz >= 8000.0 || hz < 20.0)
            continue;
        const double a = std::abs (toneOf (y, from, n, hz, kRate)) / fundamental;
        power += a * a;
        const double db = 20.0 * std::log10 (a);
        if (db > f.worstDb)
        {
            f.worstDb = db;
            f.worstHz = hz;
        }
    }
    f.sumDb = 10.0 * std::log10 (power);
    return f;
}

template <class Core>
Folded measure (const char* name, double value)
{
    Core core;
    core.setParameter (name, value);
    core.prepare (kRate);
    return foldedBelow8k (runMono (core, sine (kHz, kRate, static_cast<std::size_t> (2 * kRate), 0.5)));
}
} // namespace

TEST (FuzzAliasing, FoldedComponentsAtFullGain)
{
    const struct
    {
        const char* model;
        Folded folded;
    } runs[] = {
        { "TriFuzz_circuit (fSustain 1)", measure<ZEPH_Tri_Fuzz<double>> ("fSustain", 1.0) },
        { "RoundFuzz_circuit (fFuzz 1)", measure<ZEPH_Round_Fuzz<double>> ("fFuzz", 1.0) },
    };
    for (const auto& r : runs)
    {
        std::printf ("%s: worst folded component %.1f dB at %.0f Hz, all folded below 8 kHz %.1f dB\n", r.model,
                     r.folded.worstDb, r.folded.worstHz, r.folded.sumDb);
        EXPECT_LT (r.folded.worstDb, -20.0) << r.model;
    }
}
} // namespace
} // namespace fuzzaliasing_tests
