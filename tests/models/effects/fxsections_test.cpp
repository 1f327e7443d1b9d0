// The shared helpers of the drive and EQ models: the low-latency section
// runs agree with the sections' own processing, the snapped writes flag only
// what changed, and a stepped shaper table reads as its source table does.
#include "models/effects/core/fxsections.h"
#include "models/effects/core/fxshaper.h"

#include <limits>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace fxsections_tests
{
namespace
{

namespace
{
// A stiff resonance near DC at a high rate, a shelf and a plain low-pass.
// Both forms run the same noise with the same coefficients; a run of
// those coefficients in long double is the reference. The regrouped form is as close to it
// as the sections' own form (in float a resonance of Q 10 at 176.4 kHz
// magnifies either form's rounding to about 1e-4 of the output).
template <typename T>
void checkSectionsAgree()
{
    struct Design
    {
        uint8_t kind;
        T fs, f, gain, q;
    };
    const Design designs[] = {
        { FxBiquadPeaking, T (176400), T (333), T (0.063095734), T (10) },
        { FxBiquadHighShelf, T (44100), T (1550), T (11.220185), T (0.5) },
        { FxBiquadLowpass, T (48000), T (4000), T (1), T (1) },
    };
    for (const auto& d : designs)
    {
        SCOPED_TRACE (int (d.kind));
        FxBiquadSettings<T> s;
        s.init (d.fs, d.kind, d.f, d.gain, d.q, T (0.8));
        FxBiquad<T> plain, fast;
        plain.init (s);
        fast.copyCoefficients (plain);
        FxBiquad<long double> reference;
        reference.a1 = plain.a1, reference.a2 = plain.a2;
        reference.b0 = plain.b0, reference.b1 = plain.b1, reference.b2 = plain.b2;
        FxOnePoleSettings<T> hs;
        hs.init (d.fs, FxOnePoleHighpass, T (40));
        FxOnePoleFilter<T> hpPlain, hpFast;
        hpPlain.configure (hs);
        hpFast = hpPlain;
        FxOnePoleFilter<long double> hpReference;
        hpReference.a1 = hpPlain.a1, hpReference.b0 = hpPlain.b0, hpReference.b1 = hpPlain.b1;
        std::mt19937 rng (3);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        double plainError = 0.0, fastError = 0.0, top = 0.0;
        for (int i = 0; i < 20000; ++i)
        {
            const T x = T (noise (rng));
            const double r = double (reference.process (hpReference.process ((long double) x)));
            const T a = plain.process (hpPlain.process (x));
            const T b = fxProcessSection (fast, fxProcessSection (hpFast, x));
            plainError = std::max (plainError, std::abs (double (a) - r));
            fastError = std::max (fastError, std::abs (double (b) - r));
            top = std::max (top, std::abs (r));
        }
        EXPECT_LE (fastError, 2.0 * plainError + 1e-15 * top);
        EXPECT_LT (fastError, (std::is_same_v<T, float> ? 1e-3 : 1e-12) * top);
    }
}

TEST (FxSections, LowLatencyRunsAgreeWithTheSections)
{
    checkSectionsAgree<double>();
    checkSectionsAgree<float>();
}

TEST (FxSections, SnappedWritesFlagOnlyChanges)
{
    FxSmoothedValue<double> g { 2.0, 2.0, false, 0, 2.0 };
    fxWriteSnapped (g, 2.0);
    EXPECT_FALSE (g.moving);
    fxWriteSnapped (g, 3.0);
    EXPECT_TRUE (g.moving);
    EXPECT_EQ (g.target, 3.0);
    EXPECT_EQ (g.current, 3.0);

    FxTrackedValue<double> q { 0.5, 0.5, false };
    fxWriteApplied (q, 0.5);
    EXPECT_FALSE (q.changed);
    fxWriteApplied (q, 0.7);
    EXPECT_TRUE (q.changed);
    EXPECT_EQ (q.value, 0.7);
    EXPECT_EQ (q.applied, 0.7);
}
// Over the whole span and past both ends, for a saturating curve and the
// steep bias map, with an input gain and offset; NaN reads the first entry.
template <typename T>
void checkSteppedTable()
{
    for (auto kind : { FxWaveshaperKind::knee10, FxWaveshaperKind::bias12 })
    {
        FxWaveshaperSettings<T> s;
        s.kind.set (static_cast<int32_t> (kind));
        s.inputOffset.set (T (0.1));
        s.removeDc.set (true);
        s.inputGain.set (T (1.7));
        s.outputGain.set (T (0.8));
        FxShaperTable<T> table;
        FxWaveshaper<T>::update (table, s);
        const auto stepped = FxSteppedShaperTable<T>::from (table);
        double worst = 0.0;
        for (int i = -3000; i <= 3000; ++i)
        {
            const T x = T (i) / T (1000);
            worst = std::max (worst, std::abs (double (stepped.evaluate (x)) - double (table.evaluate (x))));
        }
        const double bound = std::is_same_v<T, float> ? 1e-5 : 1e-13;
        EXPECT_LT (worst, bound);
        const T nan = std::numeric_limits<T>::quiet_NaN();
        EXPECT_EQ (stepped.evaluate (nan), table.evaluate (nan));
        EXPECT_EQ (stepped.evaluate (T (1e30)), table.evaluate (T (1e30)));
    }
}

TEST (FxSteppedShaperTable, ReadsAsItsSourceTable)
{
    checkSteppedTable<float>();
    checkSteppedTable<double>();
}
} // namespace
} // namespace
} // namespace fxsections_tests
