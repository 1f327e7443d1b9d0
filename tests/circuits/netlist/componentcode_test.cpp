/*
 * Pins down how a component value becomes a small code of series, table index, decade, deviation
 * and taper, and how it is read back. Encoding scales the value into one decade and picks a table
 * entry; decoding multiplies that entry by its power of ten and applies the deviation. Capacitors
 * use the same scheme counted in picofarads. The last test covers the stored forms, where the type
 * of the juce::var decides how it is interpreted, and values that cannot be encoded.
 */
#include "circuits/netlist/componentcode.h"

#include <gtest/gtest.h>

#include <limits>

namespace componentcode_tests
{
namespace
{

namespace
{
// One expected encoding: the value to encode in a given series, then the table index and power of
// ten it must give. For example 4700 is 4.7 times 10^3, and 4.7 is entry 16 of E24 counted from 0.
struct EncodeCase
{
    int series;
    double value;
    int index;
    int decade;
};

TEST(ComponentCode, EncodesToTheNearestSeriesValue)
{
    // Each table ends in an extra 10.0, at index 24 for E24 and 48 for E48. Values above the last
    // real entry take it and keep their decade: 9.2e3 gives index 24 with decade 3, while exactly
    // 10.0 gives index 0 with decade 1.
    const EncodeCase cases[] = {
        { componentcode::E24, 4700.0, 16, 3 },
        { componentcode::E24, 9.5, 24, 0 },    // above 9.1: 10 of its decade, no nearness test
        { componentcode::E24, 0.5, 0, 0 },     // below 1: not scaled up
        { componentcode::E24, 1.0, 0, 0 },
        { componentcode::E24, 10.0, 0, 1 },
        { componentcode::E24, 9.1e3, 23, 3 },
        { componentcode::E24, 9.2e3, 24, 3 },
        { componentcode::E24, 1.14e6, 1, 6 },  // nearer 1.1 than 1.2
        { componentcode::E24, 1.16e6, 2, 6 },
        // Exact ties go to the larger entry, decided on the decimal value:
        // 1.15 and 1.075 are stored just below the tie in binary.
        { componentcode::E24, 1.05e3, 1, 3 },
        { componentcode::E24, 1.15, 2, 0 },
        { componentcode::E24, 11.5, 2, 1 },
        { componentcode::E48, 1.075, 2, 0 },
        { componentcode::E48, 9.53e4, 47, 4 },
        { componentcode::E48, 9.8e4, 48, 4 },
        { componentcode::E12, 1.1e3, 1, 3 },   // tie between 1.0 and 1.2
        { componentcode::E12, 8.0e3, 11, 3 },
        { componentcode::E6, 1.25e5, 1, 5 },   // tie between 1.0 and 1.5
        { componentcode::E6, 5.6e2, 4, 2 },
        { componentcode::E6, 5.8e2, 5, 2 },
    };

    for (const auto& c : cases)
    {
        const componentcode code = componentcode::fromValue(c.series, c.value);
        EXPECT_EQ(code.series, c.series) << c.value;
        EXPECT_EQ(code.index, c.index) << c.value;
        EXPECT_EQ(code.decade, c.decade) << c.value;
        EXPECT_EQ(code.deviation, 0) << c.value;
        EXPECT_EQ(code.taper, 0) << c.value;
    }

    EXPECT_EQ(componentcode::fromResistance(4700.0), componentcode::fromValue(componentcode::E24, 4700.0));
}

TEST(ComponentCode, DecodesValuesWithSeriesAndTrim)
{
    componentcode c = componentcode::fromResistance(4700.0);
    EXPECT_DOUBLE_EQ(c.getResistance(), 4700.0);
    // The deviation is a percentage of the series tolerance. For E24, at 5 %, 10 means 0.5 %,
    // hence the factor 1.005; for E6, at 20 %, the -100 below takes the full 20 % off 1000.
    c.deviation = 10;
    EXPECT_DOUBLE_EQ(c.getResistance(), 4700.0 * 1.005);

    c = componentcode::fromResistance(9.5);
    // Encoding loses the original value: 9.5 comes back as 10 and 0.5 as 1.
    EXPECT_DOUBLE_EQ(c.getResistance(), 10.0);
    EXPECT_DOUBLE_EQ(componentcode::fromResistance(0.5).getResistance(), 1.0);

    componentcode e6;
    e6.series = componentcode::E6;
    e6.index = 0;
    e6.decade = 3;
    e6.deviation = -100;
    EXPECT_DOUBLE_EQ(e6.getResistance(), 800.0);

    componentcode e48;
    e48.series = componentcode::E48;
    e48.index = 48; // the closing 10.0
    e48.decade = 5;
    EXPECT_DOUBLE_EQ(e48.getResistance(), 1e6);

    componentcode unknown;
    // No table belongs to series 7, so the value falls back to 1.0.
    unknown.series = 7;
    EXPECT_DOUBLE_EQ(unknown.getResistance(), 1.0);

    // A code from elsewhere that points past its table reads its last entry.
    componentcode pastEnd;
    pastEnd.index = 200;
    pastEnd.decade = 0;
    EXPECT_DOUBLE_EQ(pastEnd.getResistance(), 10.0);
}

TEST(ComponentCode, CapacitorsCountInPicofarads)
{
    componentcode c = componentcode::fromBits(0);
    c.index = 0;
    c.decade = 5;
    // Index 0 is 1.0, and 1.0 times 10^5 pF is 1e-7 F.
    EXPECT_DOUBLE_EQ(c.getCapacitance(), 1e-7);

    const componentcode c22 = componentcode::fromCapacitance(22e-9);
    EXPECT_EQ(c22.series, 0);
    EXPECT_EQ(c22.index, 8);
    // 22e-9 F is 22000 pF, or 2.2 times 10^4; 2.2 is entry 8.
    EXPECT_EQ(c22.decade, 4);
    EXPECT_DOUBLE_EQ(c22.getCapacitance(), 22e-9);

    EXPECT_EQ(componentcode::fromCapacitance(9.2e-9).index, 24);
    EXPECT_EQ(componentcode::fromCapacitance(9.2e-9).decade, 3);
    EXPECT_EQ(componentcode::fromCapacitance(9.1e-9).index, 23);
    EXPECT_EQ(componentcode::fromCapacitance(1.04e-12).index, 0);
    EXPECT_EQ(componentcode::fromCapacitance(1.04e-12).decade, 0);
    // The step from 1.0 to 1.1 lies at 1.05, so 1.04 pF stays at index 0 and 1.06 pF moves to 1.
    EXPECT_EQ(componentcode::fromCapacitance(1.06e-12).index, 1);

    // Byte 0 stays what the caller's code held; the series byte is ignored.
    componentcode base = componentcode::fromBits(0);
    base.series = 3;
    EXPECT_EQ(componentcode::fromCapacitance(1e-9, base).series, 3);
    EXPECT_DOUBLE_EQ(componentcode::fromCapacitance(1e-9, base).getCapacitance(), 1e-9);
}

TEST(ComponentCode, ConvertsStoredValues)
{
    componentcode pot = componentcode::fromResistance(1e6);
    pot.taper = 7;
    // A negative deviation checks that the sign survives packing into the bits and back.
    pot.deviation = -3;
    const juce::var stored = pot.toResistorVar();
    ASSERT_TRUE(stored.isInt64());
    EXPECT_EQ(componentcode::fromVar(stored), pot);
    EXPECT_EQ(componentcode::fromBits(pot.toBits()), pot);

    // A double is taken as ohms and encoded, whereas a 64-bit integer is taken as the code itself.
    EXPECT_EQ(componentcode::fromVar(juce::var(4700.0)), componentcode::fromResistance(4700.0));

    // Text that is no number gives the fallback code: index 0 in decade 3 of E24, which is 1 kohm.
    const componentcode fallback = componentcode::fromVar(juce::var("12AX7A_KR"));
    EXPECT_EQ(fallback.series, componentcode::E24);
    EXPECT_EQ(fallback.index, 0);
    EXPECT_EQ(fallback.decade, 3);
    EXPECT_EQ(componentcode::fromVar(juce::var(5)), fallback); // a 32-bit integer is no resistor code

    const juce::var cap = componentcode::fromCapacitance(22e-9).toCapacitorVar();
    EXPECT_TRUE(cap.isInt());

    // Values no code can hold never hang or overflow the decade byte.
    EXPECT_EQ(componentcode::fromResistance(std::numeric_limits<double>::infinity()), fallback);
    EXPECT_EQ(componentcode::fromResistance(std::numeric_limits<double>::quiet_NaN()), fallback);
    // The true decade would be 300; it stops at 255, the most one byte holds.
    EXPECT_EQ(componentcode::fromResistance(1e300).decade, 255);
    EXPECT_EQ(componentcode::fromResistance(-5.0).index, 0);
}
} // namespace
} // namespace
} // namespace componentcode_tests
