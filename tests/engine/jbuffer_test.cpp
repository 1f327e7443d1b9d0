/*
 * Checks a sample buffer that either owns its storage or looks at memory held elsewhere, using
 * expected values small enough to work out by hand. Storage and ownership come first, then copying
 * and mixing at offsets, range operations, trimming, fades and smoothing. Several tests keep
 * working on one buffer, so an expectation can depend on what earlier calls left there, and
 * reordering the steps changes the numbers.
 */
#include "circuits/framework/jbuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace jbuffer_tests
{
namespace
{

TEST(JBuffer, AllocationsAreAlignedAndZeroed)
{
    // As floats, 1, 3 and 17 samples take 4, 12 and 68 bytes, so sizes that are no multiple of 16
    // are covered too.
    for (int n : {1, 3, 17, 1000})
    {
        jbuffer<float> f(n);
        jbuffer<double> d(n);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.getData()) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.getData()) % 8, 0u);
        EXPECT_EQ(f.getSize(), n);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(f[i], 0.0f);
            EXPECT_EQ(d[i], 0.0);
        }
    }
    // An empty buffer counts as owned although its pointer is null, so ownership cannot be judged
    // from the pointer.
    jbuffer<float> empty;
    EXPECT_EQ(empty.getSize(), 0);
    EXPECT_TRUE(empty.isOwned());
    EXPECT_EQ(empty.getData(), nullptr);
}

TEST(JBuffer, GrowthKeepsSamplesAndLeavesViewsAlone)
{
    jbuffer<float> b(4);
    for (int i = 0; i < 4; ++i)
        b[i] = float(i + 1);
    b.ensureSize(3); // already large enough
    EXPECT_EQ(b.getSize(), 4);
    b.ensureSize(10);
    ASSERT_EQ(b.getSize(), 10);
    EXPECT_EQ(b[3], 4.0f);
    EXPECT_EQ(b[9], 0.0f);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.getData()) % 16, 0u);

    const float* before = b.getData();
    // Asking for the current size must not reallocate: pointers taken earlier stay valid.
    b.resize(10);
    EXPECT_EQ(b.getData(), before);
    b.resize(2);
    ASSERT_EQ(b.getSize(), 2);
    EXPECT_EQ(b[1], 2.0f);

    std::vector<float> host(8, 0.5f);
    jbuffer<float> view;
    view.setView(host.data(), 8);
    EXPECT_FALSE(view.isOwned());
    // A view cannot grow or shrink memory it does not own, so both calls leave its size at 8.
    view.ensureSize(100);
    view.resize(3);
    EXPECT_EQ(view.getSize(), 8);
    EXPECT_EQ(view.getData(), host.data());
    // copies into a view keep within its size
    std::vector<float> src(20, 2.0f);
    // Of the 20 samples only 4 fit from offset 4 on, landing in host[4] to host[7].
    view.copyFrom(src.data(), 20, 0, 4);
    EXPECT_EQ(host[3], 0.5f);
    EXPECT_EQ(host[4], 2.0f);
    EXPECT_EQ(host[7], 2.0f);

    view.allocate(5); // a view becomes an owned buffer of zeros
    EXPECT_TRUE(view.isOwned());
    EXPECT_EQ(view.getSize(), 5);
    EXPECT_EQ(view[4], 0.0f);
    EXPECT_EQ(host[4], 2.0f);

    view.release();
    EXPECT_EQ(view.getSize(), 0);
    EXPECT_TRUE(view.isOwned());
}

TEST(JBuffer, CopyAndAddWithOffsets)
{
    const double src[5] = {1, 2, 3, 4, 5};
    jbuffer<double> b(2);
    b[0] = 9.0;
    // The arguments are count, source offset, destination offset: 2, 3, 4 land at indices 4 to 6,
    // and the gap at 2 and 3 is zeroed.
    b.copyFrom(src, 3, 1, 4); // grows to 7, samples before the offset stay
    ASSERT_EQ(b.getSize(), 7);
    EXPECT_EQ(b[0], 9.0);
    EXPECT_EQ(b[2], 0.0);
    EXPECT_EQ(b[4], 2.0);
    EXPECT_EQ(b[6], 4.0);
    // Adds 1 and 2 to the 3 and 4 already at indices 5 and 6.
    b.addFrom(src, 2, 0, 5);
    EXPECT_EQ(b[5], 4.0);
    EXPECT_EQ(b[6], 6.0);
    b.addFrom(src, 3, 0, 6); // grows again
    EXPECT_EQ(b.getSize(), 9);
    EXPECT_EQ(b[8], 3.0);

    jbuffer<double> moved(std::move(b));
    EXPECT_EQ(moved.getSize(), 9);
    EXPECT_EQ(b.getSize(), 0);
}

TEST(JBuffer, RangeOperations)
{
    jbuffer<float> b(6);
    const float values[6] = {0.5f, -2.0f, 1.0f, 3.0f, -4.0f, 0.25f};
    b.copyFrom(values, 6);
    EXPECT_EQ(b.getPeak(), 4.0f);
    // The end index is exclusive: samples 0 to 2 have magnitudes 0.5, 2 and 1. An empty or
    // reversed range gives 0.
    EXPECT_EQ(b.getPeak(0, 3), 2.0f);
    EXPECT_EQ(b.getPeak(3, 3), 0.0f);
    EXPECT_EQ(b.getPeak(5, 2), 0.0f);
    EXPECT_EQ(b.getMax(), 3.0f);
    // A negative start is cut to 0, leaving 0.5 and -2; the maximum is signed, unlike the peak.
    EXPECT_EQ(b.getMax(-5, 2), 0.5f);
    EXPECT_EQ(b.getMax(4, 4), -4.0f); // empty range: the sample at the start
    EXPECT_EQ(b.getMax(10, 4), 0.0f); // start outside the buffer

    // An end of -1 means up to the end of the buffer, so only indices 4 and 5 change.
    b.fill(7.0f, 4, -1);
    EXPECT_EQ(b[3], 3.0f);
    EXPECT_EQ(b[5], 7.0f);
    b.fill(1.0f, -3, 100); // cut to the buffer
    EXPECT_EQ(b[0], 1.0f);

    const float window[3] = {2.0f, 0.5f, 3.0f};
    // Only the first three samples are scaled; b[3] keeps its 1.
    b.multiplyBy(window, 3);
    EXPECT_EQ(b[0], 2.0f);
    EXPECT_EQ(b[1], 0.5f);
    EXPECT_EQ(b[3], 1.0f);

    // The peak is now 3, so the gain is 0.5 / 3 and b[0] goes from 2 to a third.
    b.normalize(0.5f, 0, -1);
    EXPECT_FLOAT_EQ(b.getPeak(), 0.5f);
    EXPECT_FLOAT_EQ(b[0], 0.5f / 3.0f * 2.0f);

    jbuffer<float> silent(4);
    // A peak of 0 gives no usable gain; the samples must stay 0 rather than turn into NaN.
    silent.normalize(1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(silent[i], 0.0f);
}
// Trimming moves only the visible window: from lead samples before the first
// sample above the threshold to trail samples after the last.
TEST(JBuffer, TrimSilenceKeepsTheAudibleStretchWithItsMargins)
{
    struct trimcase
    {
        const char* what;
        std::vector<float> samples;
        float threshold;
        int lead, trail;
        int start, size;
    };
    const std::vector<float> burst = {0, 0, 0, 0.1f, 0.5f, -0.6f, 0.05f, 0.3f, 0, 0, 0, 0};
    // With threshold 0.2 the burst is audible from index 4 to 7; lead 2 and trail 1 widen that to
    // 2 to 8, seven samples. Where nothing is above, the expected starts fit 12 - lead held to the
    // last index: lead 3 gives 9, lead 0 gives 11.
    const std::vector<trimcase> cases = {
        {"margins inside", burst, 0.2f, 2, 1, 2, 7},
        {"no margins", burst, 0.2f, 0, 0, 4, 4},
        {"magnitudes of negative arguments", burst, -0.2f, -2, -1, 2, 7},
        {"margins past both ends", burst, 0.2f, 50, 50, 0, 12},
        {"threshold is strict", burst, 0.6f, 0, 0, 11, 1},
        {"nothing above: the last trail + 1 samples", burst, 1.0f, 3, 2, 9, 3},
        {"nothing above, no lead", burst, 1.0f, 0, 5, 11, 1},
        {"one loud sample at the end", {0, 0, 0, 1}, 0.5f, 1, 4, 2, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        jbuffer<float> b(int(c.samples.size()));
        b.copyFrom(c.samples.data(), int(c.samples.size()));
        const float* storage = b.getData();
        b.trimSilence(c.threshold, c.lead, c.trail);
        EXPECT_EQ(b.getData(), storage + c.start) << "no copy";
        EXPECT_EQ(b.getSize(), c.size);
    }

    jbuffer<float> empty;
    empty.trimSilence(0.1f, 4, 4);
    EXPECT_EQ(empty.getSize(), 0);
    EXPECT_EQ(empty.getData(), nullptr);

    // A trimmed buffer still grows and frees its storage as its own.
    jbuffer<float> b(int(burst.size()));
    b.copyFrom(burst.data(), int(burst.size()));
    b.trimSilence(0.2f, 0, 0);
    // The four visible samples must survive the growth, counted from the trimmed start and not
    // from the start of the storage.
    b.ensureSize(6);
    ASSERT_EQ(b.getSize(), 6);
    EXPECT_EQ(b[0], 0.5f);
    EXPECT_EQ(b[3], 0.3f);
    EXPECT_EQ(b[5], 0.0f);
}

// Adding with fades: the ramp up by 1/fadeIn per sample (one step past 1 at
// its top, as the clips were cut), the ramp down over the last fadeOut.
TEST(JBuffer, AddFromWithFadesRampsTheGain)
{
    std::vector<float> ones(10, 1.0f);
    jbuffer<float> plain(2);
    plain.addFromWithFades(ones.data(), 8, 1, 3, 0, 0);
    ASSERT_EQ(plain.getSize(), 11);
    EXPECT_EQ(plain[2], 0.0f);
    for (int i = 3; i < 11; ++i)
        EXPECT_EQ(plain[i], 1.0f) << "both fades 0 add at unit gain, " << i;

    jbuffer<float> faded(10);
    faded.fill(0.5f);
    faded.addFromWithFades(ones.data(), 10, 0, 0, 4, 3);
    // The fade-in adds 0.25 per sample and overshoots to 1.25 at index 4 before settling at 1. The
    // fade-out subtracts a third before each of the last three samples, so the final one gets gain
    // 0.
    const float expected[10] = {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.0f, 1.0f, 1.0f - 1.0f / 3, 1.0f - 2.0f / 3, 0.0f};
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(faded[i], 0.5f + expected[i], 1e-6f) << i;

    // The fade-out lowers the gain from wherever it stands.
    jbuffer<float> overlap(4);
    // The fades overlap here: the ramp up, overshoot included, holds indices 0 to 2, so only index
    // 3 is lowered, from 1.5 by one third.
    overlap.addFromWithFades(ones.data(), 4, 0, 0, 2, 3);
    const float ramp[4] = {0.5f, 1.0f, 1.5f, 1.5f - 1.0f / 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(overlap[i], ramp[i], 1e-6f) << i;

    jbuffer<float> untouched(3);
    // A null source or a count of 0 returns before any growth, even though 5 samples would not fit
    // in 3.
    untouched.addFromWithFades(nullptr, 5, 0, 0, 1, 1);
    untouched.addFromWithFades(ones.data(), 0, 0, 0, 1, 1);
    EXPECT_EQ(untouched.getSize(), 3);
}

TEST(JBuffer, MovingAverageShortensTheWindowAtTheEnds)
{
    jbuffer<float> b(5);
    const float values[5] = {1, 2, 3, 4, 5};
    b.copyFrom(values, 5);
    // The argument is the reach to each side: index 0 averages 1, 2, 3 and index 1 averages 1 to
    // 4. The means use the original samples, not ones already smoothed.
    b.movingAverage(2);
    const float expected[5] = {2, 2.5f, 3, 3.5f, 4};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(b[i], expected[i]) << i;

    b.copyFrom(values, 5);
    b.movingAverage(100);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(b[i], 3.0f) << "a window wider than the buffer is the mean";
    b.copyFrom(values, 5);
    // A reach of 0 averages each sample with itself alone, leaving the data as it was.
    b.movingAverage(0);
    EXPECT_EQ(b[0], 1.0f);
}
} // namespace
} // namespace jbuffer_tests
