/*
 * Checks how component values are written to and read from deck text, and how varyComponentValues
 * rewrites them on whole deck lines. The tests pass no data to each other, but the program locale
 * belongs to the whole process, so the test that replaces it must put the earlier one back.
 */
#include "circuits/netlist/spicenumber.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <locale>

namespace spicenumber_tests
{
namespace
{

namespace
{
TEST(SpiceNumber, WritesSixSignificantDigits)
{
    // Plain notation holds for decimal exponents from -4 to 5: 100000 stays as it is, while 1e6
    // becomes 1e+06. Digits past the sixth are rounded, so 123456.7 gives 123457.
    const std::pair<double, const char*> cases[] = {
        { 4700.0, "4700" },
        { 0.0001234567, "0.000123457" },
        { 2.2e-8, "2.2e-08" },
        { 1e6, "1e+06" },
        { 6283.185307179586, "6283.19" },
        { 1e-7, "1e-07" },
        { 100000.0, "100000" },
        { 123456.7, "123457" },
        { 0.0, "0" },
        { -0.5, "-0.5" },
        { 5.681818181818182e-06, "5.68182e-06" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(qv::formatDeckNumber(value), juce::String(text)) << value;
}

// A program-wide locale with a decimal comma (a host may install one) must
// not reach the decks.
TEST(SpiceNumber, IgnoresTheProgramLocale)
{
    struct comma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    // The new locale owns the facet and deletes it. The results are stored and the earlier locale
    // restored before any check, so a failure cannot leave the comma in place.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new comma));
    const juce::String written = qv::formatDeckNumber(6283.185307179586);
    double read = 0.0;
    const bool ok = qv::readDecimal("2.5e-3", read);
    std::locale::global(previous);

    EXPECT_EQ(written, "6283.19");
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(read, 2.5e-3);
}

TEST(SpiceNumber, ReadsUnitLetters)
{
    // Case decides for a lone letter: 1M is a million, 1m a thousandth. Letters after the scale
    // are ignored, as the F in 10pF, and a token without digits reads as zero.
    const std::pair<const char*, double> cases[] = {
        { "4.7k", 4700.0 }, { "22n", 22e-9 }, { "1meg", 1e6 }, { "1Meg", 1e6 }, { "1M", 1e6 },
        { "1m", 1e-3 },     { "10pF", 10e-12 }, { "0.1u", 0.1e-6 }, { "100", 100.0 },
        { "1e-9", 1e-9 },   { "2.5E3", 2500.0 }, { "-3", -3.0 }, { "k", 0.0 }, { "", 0.0 },
    };
    for (const auto& [token, value] : cases)
        EXPECT_DOUBLE_EQ(qv::readSpiceValue(token), value) << token;
}

TEST(SpiceNumber, VariationWithoutUnitsOnlyRewritesValues)
{
    // With no variation only the notation changes, and only on the resistor and capacitor lines;
    // the source and the X line keep their text.
    juce::StringArray lines { "R4 VPP OutA 4.7k", "C2 N001 InA 22n", "VA InA 0 0 AC 1", "X1 a b 4.7k",
                              "R9 a b 4700" };
    std::srand(1);
    qv::varyComponentValues(lines, 0.0, false);
    EXPECT_EQ(lines[0], "R4 VPP OutA 4700");
    EXPECT_EQ(lines[1], "C2 N001 InA 2.2e-08");
    EXPECT_EQ(lines[2], "VA InA 0 0 AC 1");
    EXPECT_EQ(lines[3], "X1 a b 4.7k");
    EXPECT_EQ(lines[4], "R9 a b 4700");

    // One unit stays within -0.5 % .. +0.5 %.
    for (int pass = 0; pass < 50; ++pass)
    {
        // A new line for every pass, so that changes do not add up; 0.5 % of 1000 is 5 either way.
        juce::StringArray one { "R1 a b 1000" };
        qv::varyComponentValues(one, 1.0, false);
        const double v = one[0].fromLastOccurrenceOf(" ", false, false).getDoubleValue();
        EXPECT_GE(v, 995.0);
        EXPECT_LT(v, 1005.0);
    }
}
} // namespace
} // namespace
} // namespace spicenumber_tests
