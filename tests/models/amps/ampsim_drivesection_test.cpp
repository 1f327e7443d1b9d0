// The drive section: which variant the switches pick, its response against
// the printed s-domain polynomials mapped by the bilinear transform at the
// filter's rate, the zeros above a third-order result, the double zero at
// DC, the glide once smoothing is on, and arguments it ignores.
#include "models/amps/ampsim/ampsimtapers.h"
#include "models/amps/ampsim/drivesection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace ampsim_drivesection_test_tests
{
namespace
{
using namespace ampsim;
using cd = std::complex<double>;
constexpr double pi = 3.141592653589793;

cd polyAt (const double* c, int n, cd x)
{
    cd v = 0.0;
    for (int k = n; k >= 0; --k)
        v = v * x + c[k];
    return v;
}

// The analogue response at f through s = 2K (1 - z^-1) / (1 + z^-1).
cd analogueThroughBilinear (int variant, double gain, double K, double f)
{
    double b[5], a[5];
    int order = 0;
    EXPECT_TRUE (DriveSectionWithMillerRolloff::analogueDesign (variant, taper (129, gain), b, a, order));
    const cd s (0.0, 2.0 * K * std::tan (pi * f / K));
    return polyAt (b, order, s) / polyAt (a, order, s);
}

cd installedResponse (const DriveSectionWithMillerRolloff& d, double f)
{
    const double* c = d.driveFilter.getWorking();
    const cd zi = std::exp (cd (0.0, -2.0 * pi * f / d.getRate()));
    return polyAt (c, 4, zi) / polyAt (c + 5, 4, zi);
}

// A sine through the filter, amplitude and phase after it settles.
cd measured (DriveSectionWithMillerRolloff& d, double f)
{
    d.driveFilter.clearState();
    const double rate = d.getRate();
    cd sum = 0.0;
    const int settle = static_cast<int> (rate * 0.2), n = static_cast<int> (rate * 0.2);
    for (int i = 0; i < settle + n; ++i)
    {
        const double t = 2.0 * pi * f * i / rate;
        const float y = d.driveFilter.processSample (static_cast<float> (std::cos (t)));
        if (i >= settle)
            sum += static_cast<double> (y) * std::exp (cd (0.0, -t));
    }
    return 2.0 * sum / static_cast<double> (n);
}

TEST (DriveSection, VariantsAndResponses)
{
    const struct
    {
        int base;
        bool bright, bottom;
        int variant;
    } rows[] = {
        { 0, false, false, 0 }, { 0, true, false, 1 }, { 0, false, true, 2 }, { 0, true, true, 3 },
        { 4, false, false, 4 }, { 4, true, false, 5 }, { 4, false, true, 6 }, { 4, true, true, 7 },
        { 8, true, true, 4 },   { 8, false, false, 4 },
    };
    for (double rate : { 88200.0, 176400.0, 192000.0, 384000.0 })
        for (const auto& r : rows)
            for (double gain : { 0.0, 0.35, 1.0 })
            {
                SCOPED_TRACE (::testing::Message() << rate << " Hz, base " << r.base << (r.bright ? " bright" : "")
                                                   << (r.bottom ? " bottom" : "") << ", gain " << gain);
                DriveSectionWithMillerRolloff d;
                d.setSampleRate (rate);
                d.calculate (gain, r.base, r.bright, r.bottom);
                const int order = (r.variant % 2 == 1) ? 4 : 3;
                EXPECT_EQ (d.getOrder(), order);
                const double* c = d.driveFilter.getWorking();
                EXPECT_DOUBLE_EQ (c[5], 1.0);
                if (order == 3)
                {
                    EXPECT_EQ (c[4], 0.0);
                    EXPECT_EQ (c[9], 0.0);
                }
                else
                    for (int k = 5; k < 10; ++k)
                        EXPECT_NE (c[k], 0.0) << k;
                for (double f : { 20.0, 200.0, 1000.0, 5000.0, 15000.0 })
                {
                    const cd expected = analogueThroughBilinear (r.variant, gain, rate, f);
                    EXPECT_LT (std::abs (installedResponse (d, f) - expected), 1e-6 * std::max (1.0, std::abs (expected)))
                        << f;
                }
                // The filter itself, in float samples, agrees.
                if (rate == 176400.0 && gain == 0.35)
                    for (double f : { 300.0, 3000.0 })
                    {
                        const cd expected = analogueThroughBilinear (r.variant, gain, rate, f);
                        EXPECT_LT (std::abs (measured (d, f) - expected), 1e-4 * std::max (1.0, std::abs (expected))) << f;
                    }
            }
}

// s^2 in the numerator is (1 - z^-1)^2 after the map: the installed
// numerator and its first moment both sum to 0.
TEST (DriveSection, DoubleZeroAtDC)
{
    DriveSectionWithMillerRolloff d;
    d.setSampleRate (176400.0);
    for (bool bright : { false, true })
    {
        d.calculate (0.6, 0, bright, false);
        const double* b = d.driveFilter.getWorking();
        double sum = 0.0, moment = 0.0, largest = 0.0;
        for (int k = 0; k <= 4; ++k)
        {
            sum += b[k];
            moment += k * b[k];
            largest = std::max (largest, std::abs (b[k]));
        }
        EXPECT_LT (std::abs (sum), 1e-12 * largest) << bright;
        EXPECT_LT (std::abs (moment), 1e-12 * largest) << bright;
        EXPECT_GT (largest, 0.0);
    }
}

TEST (DriveSection, GlidesOnceSmoothingIsOnAndIgnoresWhatItCannotUse)
{
    DriveSectionWithMillerRolloff d;
    d.setSampleRate (176400.0);
    d.calculate (0.2, 0, false, false);
    double before[10];
    std::copy (d.driveFilter.getWorking(), d.driveFilter.getWorking() + 10, before);
    d.enableSmoothing (0.5);
    d.calculate (0.9, 0, false, false);
    EXPECT_EQ (d.driveFilter.getWorking()[6], before[6]);
    d.advanceSmoothing();
    EXPECT_DOUBLE_EQ (d.driveFilter.getWorking()[6], 0.5 * (before[6] + d.driveFilter.activeTarget()[6]));
    d.enableSmoothing (1.0); // factor 1: one step lands
    d.advanceSmoothing();
    EXPECT_EQ (d.driveFilter.getWorking()[6], d.driveFilter.activeTarget()[6]);

    const double target6 = d.driveFilter.activeTarget()[6];
    d.calculate (std::numeric_limits<double>::quiet_NaN(), 0, false, false);
    d.calculate (0.5, 2, false, false);
    d.calculate (0.5, -4, true, false);
    EXPECT_EQ (d.driveFilter.activeTarget()[6], target6);
    // Positions past the ends read the taper's ends.
    d.calculate (7.0, 4, false, false);
    const double high6 = d.driveFilter.activeTarget()[6];
    d.calculate (1.0, 4, false, false);
    EXPECT_EQ (d.driveFilter.activeTarget()[6], high6);
    d.setSampleRate (-1.0);
    EXPECT_EQ (d.getRate(), 176400.0);
}
} // namespace
} // namespace ampsim_drivesection_test_tests
