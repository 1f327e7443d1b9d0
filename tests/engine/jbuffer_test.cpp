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
    b.resize(10);
    EXPECT_EQ(b.getData(), before);
    b.resize(2);
    ASSERT_EQ(b.getSize(), 2);
    EXPECT_EQ(b[1], 2.0f);

    std::vector<float> host(8, 0.5f);
    jbuffer<float> view;
    view.setView(host.data(), 8);
    EXPECT_FALSE(view.isOwned());
    view.ensureSize(100);
    view.resize(3);
    EXPECT_EQ(view.getSize(), 8);
    EXPECT_EQ(view.getData(), host.data());
    // copies into a view keep within its size
    std::vector<float> src(20, 2.0f);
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
    b.copyFrom(src, 3, 1, 4); // grows to 7, samples before the offset stay
    ASSERT_EQ(b.getSize(), 7);
    EXPECT_EQ(b[0], 9.0);
    EXPECT_EQ(b[2], 0.0);
    EXPECT_EQ(b[4], 2.0);
    EXPECT_EQ(b[6], 4.0);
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
    EXPECT_EQ(b.getPeak(0, 3), 2.0f);
    EXPECT_EQ(b.getPeak(3, 3), 0.0f);
    EXPECT_EQ(b.getPeak(5, 2), 0.0f);
    EXPECT_EQ(b.getMax(), 3.0f);
    EXPECT_EQ(b.getMax(-5, 2), 0.5f);
    EXPECT_EQ(b.getMax(4, 4), -4.0f); // empty range: the sample at the start
    EXPECT_EQ(b.getMax(10, 4), 0.0f); // start outside the buffer

    b.fill(7.0f, 4, -1);
    EXPECT_EQ(b[3], 3.0f);
    EXPECT_EQ(b[5], 7.0f);
    b.fill(1.0f, -3, 100); // cut to the buffer
    EXPECT_EQ(b[0], 1.0f);

    const float window[3] = {2.0f, 0.5f, 3.0f};
    b.multiplyBy(window, 3);
    EXPECT_EQ(b[0], 2.0f);
    EXPECT_EQ(b[1], 0.5f);
    EXPECT_EQ(b[3], 1.0f);

    b.normalize(0.5f, 0, -1);
    EXPECT_FLOAT_EQ(b.getPeak(), 0.5f);
    EXPECT_FLOAT_EQ(b[0], 0.5f / 3.0f * 2.0f);

    jbuffer<float> silent(4);
    silent.normalize(1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(silent[i], 0.0f);
}
} // namespace
} // namespace jbuffer_tests
