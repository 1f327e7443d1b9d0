// The Elf's preamp and tone stack: the tone bands' centres and gains from
// their polynomials, the level curve of the gain knob, the drive table's
// ends, middle and NaN, the DC the drive leaves and the blocker removes, and
// every section stable at every rate and tone value.
#include "models/amps/cores/traceelfpreamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace traceelfpreamp_tests
{
namespace
{
using kvtPX::AudioFilter;
using kvtPX::TraceElfPreamp;
using kvtPX::TraceElfToneStack;

template <typename T>
class TraceElfPreampTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (TraceElfPreampTest, SampleTypes);

constexpr double pi = 3.141592653589793;

// The designed section's response: c0 times the biquad plus d0 times the input.
template <typename T>
std::complex<double> response (const AudioFilter<T>& f, double hz, double fs)
{
    const auto& c = f.coefficients;
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * hz / fs);
    const auto n = double (c[0]) + double (c[1]) * z1 + double (c[2]) * z1 * z1;
    const auto d = 1.0 + double (c[3]) * z1 + double (c[4]) * z1 * z1;
    return double (c[5]) * n / d + double (c[6]);
}

template <typename T>
double toneDb (const TraceElfToneStack<T>& s, double hz, double fs)
{
    return 20.0 * std::log10 (std::abs (response (s.bassBand, hz, fs) * response (s.midBand, hz, fs)
                                        * response (s.trebleBand, hz, fs)));
}

template <typename T>
bool stable (const AudioFilter<T>& f)
{
    const double b1 = f.coefficients[3], b2 = f.coefficients[4];
    bool finite = true;
    for (const T c : f.coefficients)
        finite = finite && std::isfinite (c);
    return finite && std::abs (b2) < 1.0 && std::abs (b1) < 1.0 + b2;
}

// A knob at either end puts its band at the base frequency with the
// polynomial's gain there (a peak of this design reaches its gain exactly at
// its centre); the middle puts all three at 1.1 times their base, flat.
TYPED_TEST (TraceElfPreampTest, ToneBandsAtTheirCentres)
{
    using T = TypeParam;
    constexpr double fs = 48000.0;
    const struct
    {
        double bass, mid, treble, hz, expectDb;
    } rows[] = {
        { 12.0, 0.0, 0.0, 88.0, 11.91414127078788 },       { -12.0, 0.0, 0.0, 88.0, -11.918532008969697 },
        { 0.0, 11.0, 0.0, 400.0, 10.921296164888886 },     { 0.0, -11.0, 0.0, 400.0, -10.925321008222221 },
        { 0.0, 0.0, 13.8, 4000.0, 13.701262461406067 },    { 0.0, 0.0, -13.8, 4000.0, -13.706311810315151 },
        { 0.0, 0.0, 0.0, 96.8, -0.017354096363636273 },    { 0.0, 0.0, 0.0, 440.0, -0.015907921666667768 },
        { 0.0, 0.0, 0.0, 4400.0, -0.019957210818179583 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.bass << " " << r.mid << " " << r.treble << " at " << r.hz);
        TraceElfToneStack<T> s;
        s.prepare (T (fs));
        s.bassDb = T (r.bass);
        s.midDb = T (r.mid);
        s.trebleDb = T (r.treble);
        s.update();
        // The other two bands sit near 0 dB and far off: within 0.05 dB.
        EXPECT_NEAR (toneDb (s, r.hz, fs), r.expectDb, 0.05);
        // The band itself, alone, to the design's precision.
        const auto& band = r.hz < 150.0 ? s.bassBand : (r.hz < 1000.0 ? s.midBand : s.trebleBand);
        EXPECT_NEAR (20.0 * std::log10 (std::abs (response (band, r.hz, fs))), r.expectDb, 1e-3);
        EXPECT_NEAR (band.parameters->frequency, r.hz, 1e-3);
    }
    // The flat stack is within 0.07 dB of unity over the audio band.
    TraceElfToneStack<T> s;
    s.prepare (T (fs));
    s.update();
    for (double hz = 20.0; hz < 20000.0; hz *= 1.1)
        EXPECT_NEAR (toneDb (s, hz, fs), 0.0, 0.07) << hz;
}

// Past the knob's travel the mapping holds at its end instead of running the
// polynomials off (a negative centre frequency, gains of hundreds of dB).
TYPED_TEST (TraceElfPreampTest, ToneValuesBeyondTheTravelHoldAtItsEnd)
{
    using T = TypeParam;
    constexpr double fs = 44100.0;
    TraceElfToneStack<T> end, beyond;
    end.prepare (T (fs));
    beyond.prepare (T (fs));
    end.bassDb = T (12);
    end.midDb = T (-11);
    end.trebleDb = T (13.8);
    beyond.bassDb = T (1e30);
    beyond.midDb = T (-40);
    beyond.trebleDb = T (100);
    end.update();
    beyond.update();
    for (const double hz : { 50.0, 88.0, 400.0, 4000.0, 12000.0 })
        EXPECT_NEAR (toneDb (beyond, hz, fs), toneDb (end, hz, fs), 1e-9) << hz;
}

TYPED_TEST (TraceElfPreampTest, EverySectionStableAtEveryRate)
{
    using T = TypeParam;
    const double huge = 1e30;
    for (const double fs : { 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
        for (const double tone : { -huge, -12.0, 0.0, 12.0, huge })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, tone " << tone);
            TraceElfPreamp<T> p;
            p.prepare (T (fs));
            p.knob = T (1);
            p.update();
            TraceElfToneStack<T> s;
            s.prepare (T (fs));
            s.bassDb = s.midDb = s.trebleDb = T (tone);
            s.update();
            for (const auto* f : { &p.inputHighPass, &p.lowPeak, &p.midCut, &p.highPeak, &p.topLowPass, &p.dcBlocker,
                                   &s.bassBand, &s.midBand, &s.trebleBand })
            {
                EXPECT_TRUE (stable (*f));
                EXPECT_LE (f->parameters->frequency, 0.45 * fs);
            }
        }
}

// -60 dB at 0, -20 at 0.5, -10 at 0.9, -4 at 1, in three straight pieces;
// outside the travel the level holds at its ends.
TYPED_TEST (TraceElfPreampTest, LevelCurveOfTheGainKnob)
{
    using T = TypeParam;
    const struct
    {
        double knob, dB;
    } rows[] = { { 0.0, -60.0 }, { 0.25, -40.0 }, { 0.5, -20.0 }, { 0.7, -15.0 }, { 0.9, -10.0 },
                 { 0.95, -7.0 }, { 1.0, -4.0 },   { -3.0, -60.0 }, { 1e30, -4.0 } };
    TraceElfPreamp<T> p;
    p.prepare (T (44100));
    EXPECT_NEAR (20.0 * std::log10 (double (p.level)), -4.0, 1e-5); // until the first update
    for (const auto& r : rows)
    {
        p.knob = T (r.knob);
        p.update();
        EXPECT_NEAR (20.0 * std::log10 (double (p.level)), r.dB, 1e-4) << r.knob;
    }
}

TYPED_TEST (TraceElfPreampTest, DriveTableEndsMiddleAndNaN)
{
    using T = TypeParam;
    TraceElfPreamp<T> p;
    p.prepare (T (44100));
    const T nan = std::numeric_limits<T>::quiet_NaN();
    EXPECT_EQ (p.shape (T (0)), T (-155) / T (32768));
    EXPECT_EQ (p.shape (T (-1)), T (-18678) / T (32768));
    EXPECT_EQ (p.shape (T (-50)), T (-18678) / T (32768));
    EXPECT_EQ (p.shape (T (1)), T (19007) / T (32768));
    EXPECT_EQ (p.shape (T (1e30)), T (19007) / T (32768));
    EXPECT_EQ (p.shape (nan), T (-18678) / T (32768));
    // Halfway between k = 200 and 201, linearly.
    EXPECT_NEAR (p.shape (T (-0.5 / 201.0)), (-7826.0 - 155.0) / 2.0 / 32768.0, 1e-6);
    EXPECT_NEAR (p.shape (T (7.0 / 201.0)), 17428.0 / 32768.0, 1e-6);
    EXPECT_NEAR (p.drive, 3.4673685045253166, 1e-6);
}

// With the drive in and silence at the input the table's offset at 0
// reaches the blocker, which takes it out within a second.
TYPED_TEST (TraceElfPreampTest, DriveOffsetIsBlocked)
{
    using T = TypeParam;
    TraceElfPreamp<T> p;
    p.prepare (T (48000));
    p.knob = T (1);
    p.update();
    p.driveEnabled = true;
    const T first = p.process (T (0));
    EXPECT_LT (first, T (-1e-3));
    T last = first;
    for (int i = 0; i < 48000; ++i)
        last = p.process (T (0));
    EXPECT_LT (std::abs (last), T (1e-5));
}
} // namespace
} // namespace traceelfpreamp_tests
