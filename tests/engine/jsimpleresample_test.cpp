/*
 * Checks a resampler for interleaved buffers: the frame count it reports, the values it
 * interpolates, and antiAlias, its separate low-pass step. resample returns a new array that the
 * caller releases with delete[], and its last argument decides whether the input is freed too.
 * antiAlias changes a jbuffer in place and is tried on its own, with sine tones whose remaining
 * level sineAmplitude measures.
 */
#include "circuits/framework/jsimpleresample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace jsimpleresample_tests
{
namespace
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Correlates the samples from index from onward with a cosine and a sine at freq, so the tone's
// phase does not matter; the factor 2 / n brings a sine of amplitude 1 to about 1.0. from must be
// below the buffer size, and a start past 0 keeps the filter's settling out of the result.
double sineAmplitude(const jbuffer<float>& b, double freq, double fs, int from)
{
    double re = 0.0, im = 0.0;
    const int n = b.getSize() - from;
    for (int i = from; i < b.getSize(); ++i)
    {
        re += b[i] * std::cos(2 * kPi * freq * i / fs);
        im += b[i] * std::sin(2 * kPi * freq * i / fs);
    }
    return 2.0 * std::hypot(re, im) / n;
}
} // namespace

TEST(JSimpleResample, Lengths)
{
    jsimpleresample<float> r(48000.0f, 44100.0f);
    float* in = new float[48000];
    for (int i = 0; i < 48000; ++i)
        in[i] = 0.0f;
    int frames = 0;
    float* out = r.resample(in, 48000, 1, frames, true); // frees the input
    EXPECT_EQ(frames, 44100);
    delete[] out;

    struct Case
    {
        float from, to;
        int frames, channels;
    };
    const Case cases[] = {{44100.0f, 48000.0f, 44100, 2}, {44100.0f, 96000.0f, 1000, 1}, {96000.0f, 44100.0f, 12345, 2},
                          {48000.0f, 32000.0f, 3, 1},     {22050.0f, 44100.0f, 0, 2}};
    for (const auto& c : cases)
    {
        jsimpleresample<double> rd(c.from, c.to);
        std::vector<double> input(size_t(c.frames * c.channels), 0.25);
        int n = -1;
        double* o = rd.resample(input.data(), c.frames, c.channels, n, false);
        // The expected count repeats the float arithmetic and truncates: 12345 frames from 96000
        // to 44100 Hz give about 5670.98, so 5670.
        const float ratio = c.to / c.from;
        EXPECT_EQ(n, int(float(c.frames) * ratio));
        for (int i = 0; i < n * c.channels; ++i)
            ASSERT_NEAR(o[i], 0.25, 1e-12); // a constant stays constant
        delete[] o;
    }
}

TEST(JSimpleResample, EqualRatesCopy)
{
    jsimpleresample<float> r(48000.0f, 48000.0f);
    std::vector<float> input = {1.0f, -2.0f, 3.0f, 4.0f};
    int n = 0;
    float* out = r.resample(input.data(), 2, 2, n, false);
    EXPECT_EQ(n, 2);
    EXPECT_NE(out, input.data());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], input[size_t(i)]);
    delete[] out;
}

TEST(JSimpleResample, SplineFollowsTheSignal)
{
    // Upsampling by 2: even output frames land on input frames and reproduce
    // them; odd ones follow a smooth signal closely; channels stay apart.
    jsimpleresample<double> r(24000.0f, 48000.0f);
    const int frames = 2000;
    std::vector<double> input(size_t(frames * 2));
    for (int i = 0; i < frames; ++i)
    {
        input[size_t(2 * i)] = std::sin(2 * kPi * 440.0 * i / 24000.0);
        input[size_t(2 * i + 1)] = 0.5;
    }
    int n = 0;
    double* out = r.resample(input.data(), frames, 2, n, false);
    ASSERT_EQ(n, 4000);
    for (int j = 10; j < n - 10; ++j)
    {
        if (j % 2 == 0)
        {
            // Frame j of the output is frame j / 2 of the input, whose left sample sits at index
            // j. For j = 20, out[40] is compared with input[20].
            EXPECT_EQ(out[2 * j], input[size_t(j)]) << j; // x = 0: y0 exactly
        }
        EXPECT_NEAR(out[2 * j], std::sin(2 * kPi * 440.0 * j / 48000.0), 2e-6) << j;
        EXPECT_NEAR(out[2 * j + 1], 0.5, 1e-12);
    }
    delete[] out;
}

TEST(JSimpleResample, AntiAlias)
{
    const double fs = 48000.0;
    auto tone = [&](double freq) {
        jbuffer<float> b(9600);
        for (int i = 0; i < b.getSize(); ++i)
            b[i] = float(std::sin(2 * kPi * freq * i / fs));
        return b;
    };

    // equal rates, or a cutoff at or above half the filter rate: unchanged
    {
        jsimpleresample<float> same(48000.0f, 48000.0f);
        jbuffer<float> b = tone(15000.0);
        // This sample is about 0.38, well away from a zero crossing, so a filter that ran would
        // show in it.
        const float before = b[123];
        same.antiAlias(b, true, 1000.0);
        EXPECT_EQ(b[123], before);
        jsimpleresample<float> up(48000.0f, 96000.0f);
        up.antiAlias(b, true, 30000.0);
        EXPECT_EQ(b[123], before);
        // With false the filter rate is the target's 96000 Hz, so this cutoff is exactly half of
        // it.
        up.antiAlias(b, false, 48000.0);
        EXPECT_EQ(b[123], before);
    }

    // before a change down to 22050 Hz the cutoff becomes 11025 Hz
    jsimpleresample<float> down(48000.0f, 22050.0f);
    jbuffer<float> pass = tone(5000.0), stop = tone(15000.0);
    down.antiAlias(pass, true, 20000.0);
    // 15000 Hz is below the 20000 Hz asked for, so only the lowered cutoff can remove this tone.
    down.antiAlias(stop, true, 20000.0);
    EXPECT_NEAR(sineAmplitude(pass, 5000.0, fs, 2000), 1.0, 0.01);
    EXPECT_LT(sineAmplitude(stop, 15000.0, fs, 2000), 1e-4);

    // after a change the filter runs at the target rate with the cutoff given
    jsimpleresample<float> up(22050.0f, 48000.0f);
    // The tone is made at 48000 Hz, the target rate, as if the conversion had already happened.
    jbuffer<float> high = tone(21000.0);
    up.antiAlias(high, false, 18000.0);
    EXPECT_LT(sineAmplitude(high, 21000.0, fs, 2000), 1e-4);
}
} // namespace
} // namespace jsimpleresample_tests
