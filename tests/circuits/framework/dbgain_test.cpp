/*
 * Pins the decibel curve, where 8.656 dB is a factor of e and both the minus-infinity constant and
 * NaN give exactly zero.
 */
#include "circuits/framework/dbgain.h"

#include <gtest/gtest.h>

namespace dbgain_tests
{
namespace
{

TEST(DbGain, FollowsTheCircuitsCurve)
{
    EXPECT_DOUBLE_EQ(qv::dbToGain(0.0), 1.0);
    EXPECT_NEAR(qv::dbToGain(8.656), std::exp(1.0), 1e-12);
    EXPECT_NEAR(qv::dbToGain(-8.656), 1.0 / std::exp(1.0), 1e-12);
    EXPECT_EQ(qv::dbToGain(qv::kMinusInfinityDB), 0.0);
    EXPECT_EQ(qv::dbToGain(std::nan("")), 0.0);
}
} // namespace
} // namespace dbgain_tests
