// Aliasing of the oversampled drives at full gain: a loud 3517 Hz sine at
// 48 kHz, whose harmonics past 24 kHz fold back between its own harmonics.
// The loudest such component below 8 kHz is measured against the
// fundamental, in float and double; each model's limit sits 3 dB over what
// it keeps. The hold-and-average converter filters little, so what folds is
// set mostly by how hard each model clips and by its own low-passes in the
// oversampled stage.
#include "models/effects/drive/anxiety.h"
#include "models/effects/drive/dcdistortion.h"
#include "models/effects/drive/distplus.h"
#include "models/effects/drive/whiteboost.h"
#include "tests/support/ampsounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

namespace drivealiasing_tests
{
namespace
{

namespace
{
constexpr double rate = 48000.0;
constexpr double hz = 3517.0;
constexpr int fftSize = 1 << 15;

template <class Core>
qvtest::spectrum::Peak worstFold (std::initializer_list<std::pair<const char*, double>> knobs)
{
    using T = typename Core::sample_type;
    Core core;
    for (const auto& [name, value] : knobs)
        core.setParameter (name, T (value));
    core.prepare (T (rate));
    const int settle = int (rate);
    std::vector<float> y ((size_t) fftSize);
    for (int i = 0; i < settle + fftSize; ++i)
    {
        T v = T (0.5 * std::sin (2.0 * qvtest::spectrum::pi * hz * double (i) / rate));
        core.processMono (v);
        if (i >= settle)
            y[size_t (i - settle)] = float (v);
    }
    const auto p = qvtest::spectrum::power (y.data(), fftSize);
    return qvtest::spectrum::loudestNonHarmonic (p, rate, hz, 40.0, 8000.0);
}
} // namespace

TEST (DriveAliasing, FoldsAtFullGainStayUnderTheirLimits)
{
    struct Case
    {
        const char* name;
        qvtest::spectrum::Peak (*floatRun)();
        qvtest::spectrum::Peak (*doubleRun)();
        double limitDb;
    };
    const Case cases[] = {
        { "MXRDistPlus", [] { return worstFold<ZEPH_MXR_DISTPLUS<float>> ({ { "fDrive", 1.0 }, { "fLevel", 0.5 } }); },
          [] { return worstFold<ZEPH_MXR_DISTPLUS<double>> ({ { "fDrive", 1.0 }, { "fLevel", 0.5 } }); }, -18.0 },
        { "WhiteBoost", [] { return worstFold<ZEPH_WHITE_BOOST<float>> ({ { "fGain", 1.0 } }); },
          [] { return worstFold<ZEPH_WHITE_BOOST<double>> ({ { "fGain", 1.0 } }); }, -26.0 },
        { "DcDistortion", [] { return worstFold<ZEPH_DC_Distortion<float>> ({ { "fGain", 1.0 } }); },
          [] { return worstFold<ZEPH_DC_Distortion<double>> ({ { "fGain", 1.0 } }); }, -28.5 },
        { "AnxietyLo", [] { return worstFold<ZEPH_Fulltone_OCD<float>> ({ { "fDrive", 1.0 } }); },
          [] { return worstFold<ZEPH_Fulltone_OCD<double>> ({ { "fDrive", 1.0 } }); }, -19.0 },
        { "AnxietyHi", [] { return worstFold<ZEPH_Fulltone_OCDV2<float>> ({ { "fDrive", 1.0 } }); },
          [] { return worstFold<ZEPH_Fulltone_OCDV2<double>> ({ { "fDrive", 1.0 } }); }, -19.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = c.floatRun(), d = c.doubleRun();
        std::printf ("%s: loudest fold %.1f dB at %.0f Hz (float), %.1f dB at %.0f Hz (double)\n", c.name, f.dB, f.hz, d.dB,
                     d.hz);
        EXPECT_LT (f.dB, c.limitDb);
        EXPECT_LT (d.dB, c.limitDb);
    }
}
} // namespace
} // namespace drivealiasing_tests
