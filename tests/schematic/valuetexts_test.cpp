/*
 * Checks the texts shown for resistor and capacitor codes, and the way back from farad values,
 * stored vars and diode names to codes and models. The formatters multiply a series step by a
 * power of ten, trim it by the deviation and choose a unit prefix. The reverse path picks a step
 * and a decade for a capacitance, and falls back to 1 nF when a stored value cannot be used. The
 * tests share only the small code builder, so each one stands alone.
 */
#include "schematic/valuetexts.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace valuetexts_tests
{
namespace
{
// The casts narrow without a check: series, index and decade must lie in 0..255 and deviation in
// -128..127, or the code holds another number than the one written in the table.
componentcode code (int series, int index, int decade, int deviation = 0)
{
    componentcode c = componentcode::fromBits (0);
    c.series = (std::uint8_t) series;
    c.index = (std::uint8_t) index;
    c.decade = (std::uint8_t) decade;
    c.deviation = (std::int8_t) deviation;
    return c;
}

TEST (ValueTexts, Resistances)
{
    struct Case { componentcode c; const char* text; };
    // The value is step times 10^decade ohms, and a deviation of 100 means the whole tolerance of
    // the series. Code (1, 11, 4, 100) is step 8.2 of E12, so 82 kOhm, plus 10 % gives 90.20 kOhm.
    const Case cases[] = {
        { code (2, 16, 3), "4.70 kOhm" },
        { code (0, 0, 2), "100.00 Ohm" },
        { code (3, 48, 5), "1.00 MOhm" },      // the closing 10.0 of E48
        { code (0, 0, 3, -100), "800.00 Ohm" }, // -20 % of E6
        { code (1, 11, 4, 100), "90.20 kOhm" }, // +10 % of 82k in E12
        { code (3, 0, 6, 100), "1.02 MOhm" },   // +2 % in E48
        { code (2, 23, 0), "9.10 Ohm" },
        { code (2, 0, 0, -100), "0.95 Ohm" },
        { code (7, 5, 4), "1.00 Ohm" },         // an unknown series reads 1 ohm
        { code (2, 0, 9), "1000.00 MOhm" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (schematic::formatResistance (c.c), c.text) << c.text;

    // The largest decade byte still gives a finite number with its unit.
    const juce::String huge = schematic::formatResistance (code (2, 24, 255));
    // Step 10.0 times 10^255 ohms is 1e250 MOhm. A double holds that but a float does not, so the
    // arithmetic has to stay in double.
    EXPECT_TRUE (huge.endsWith (" MOhm")) << huge;
    EXPECT_FALSE (huge.containsIgnoreCase ("inf"));
}

TEST (ValueTexts, CapacitancesKeepPicofaradsBelowOnePicofarad)
{
    struct Case { componentcode c; const char* text; };
    // Decades count from 1 pF here: (2, 16, 3) is 4.7 times 1000 pF, so 4.70 nFarad. The prefix
    // changes at 1000, which is why 910 pF keeps its unit and 1000 pF reads 1.00 nFarad.
    const Case cases[] = {
        { code (2, 0, 4), "10.00 nFarad" },
        { code (2, 16, 2), "470.00 pFarad" },
        { code (2, 16, 3), "4.70 nFarad" },
        { code (2, 0, 8), "100.00 uFarad" },
        { code (2, 0, 3), "1.00 nFarad" },
        { code (2, 0, 0, -100), "0.95 pFarad" }, // 1 pF trimmed by -5 %
        { code (2, 23, 2), "910.00 pFarad" },
        { code (0, 24, 5), "1.00 uFarad" },       // the series byte is not read
    };
    for (const auto& c : cases)
        EXPECT_EQ (schematic::formatCapacitance (c.c), c.text) << c.text;

    EXPECT_EQ (schematic::formatFarads (0.0), "0.00 pFarad");
    // Amounts that are not finite get a question mark and the bare unit, since no prefix can be
    // chosen for them.
    EXPECT_EQ (schematic::formatFarads (std::numeric_limits<double>::quiet_NaN()), "? Farad");
    EXPECT_EQ (schematic::formatOhms (std::numeric_limits<double>::infinity()), "? Ohm");
}

TEST (ValueTexts, CapacitorCodesFromValues)
{
    struct Case { double farads; int index; int decade; };
    // 0.5e-6 F is 500000 pF, or 5.0 times 10^5, hence decade 5 and index 17 (step 5.1). The first
    // row is not a nearest match: 9.2 lies closer to 9.1 than to 10.0, yet the closing step is
    // expected.
    const Case cases[] = {
        { 9.2e-9, 24, 3 },  // above 9.1 within a decade: 10.0 of that decade
        { 9.1e-9, 23, 3 },
        { 1.04e-12, 0, 0 },
        { 1.06e-12, 1, 0 },
        { 1.05e-12, 1, 0 }, // a tie goes up
        { 1e-9, 0, 3 },
        { 4.7e-9, 16, 3 },
        { 0.5e-6, 17, 5 },  // 5.1 is nearer to 5.0 than 4.7
        { 0.5e-12, 0, 0 },  // below 1 pF: the smallest code
    };
    for (const auto& c : cases)
    {
        const componentcode e = schematic::capacitorCodeFromValue (c.farads, false);
        EXPECT_EQ (e.index, c.index) << c.farads;
        EXPECT_EQ (e.decade, c.decade) << c.farads;
        EXPECT_EQ (e.deviation, 0);
    }
    EXPECT_EQ (schematic::formatCapacitance (schematic::capacitorCodeFromValue (9.2e-9, false)), "10.00 nFarad");
    EXPECT_EQ (schematic::formatCapacitance (schematic::capacitorCodeFromValue (1e-9, false)), "1.00 nFarad");

    // Stored values no code can hold come back as 1 nF at once.
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300 })
    {
        // 1e300 F would be 1e312 pF, beyond both the range of a double and the 255 a decade byte
        // can hold.
        const componentcode e = schematic::capacitorCodeFromVar (juce::var (bad));
        EXPECT_EQ (schematic::formatCapacitance (e), "1.00 nFarad") << bad;
    }

    // Byte 0 belongs to the caller.
    componentcode base = componentcode::fromBits (0);
    base.series = 3;
    EXPECT_EQ (schematic::capacitorCodeFromValue (22e-9, false, base).series, 3);
}

TEST (ValueTexts, CapacitorCodesFromStoredVars)
{
    const componentcode stored = code (0, 8, 4, -7);
    // The whole code is compared, so the series byte and the negative deviation must survive the
    // round trip too.
    EXPECT_EQ (schematic::capacitorCodeFromVar (stored.toCapacitorVar()), stored);
    EXPECT_EQ (schematic::capacitorCodeFromVar (juce::var (4.7e-9)).index, 16);

    // A 64-bit integer (a resistor value), a text or nothing: 1 nF.
    for (const juce::var& other : { juce::var ((juce::int64) stored.toBits()), juce::var ("4n7"), juce::var() })
    {
        const componentcode e = schematic::capacitorCodeFromVar (other);
        EXPECT_EQ (e.index, 0);
        // Index 0 in decade 3 is 1.0 times 1000 pF, the 1 nF fallback.
        EXPECT_EQ (e.decade, 3);
        EXPECT_EQ (e.deviation, 0);
    }
}

TEST (ValueTexts, RandomDeviationsCoverTheirRange)
{
    std::set<int> seen;
    for (int i = 0; i < 20000; ++i)
    {
        const int d = schematic::capacitorCodeFromValue (1e-9, true).deviation;
        ASSERT_GE (d, -100);
        ASSERT_LE (d, 99);
        seen.insert (d);
    }
    // With 200 possible values and 20000 draws, an even spread gives each about 100 hits, so a
    // missing one points to a wrong range. A drawn deviation stops at 99, although a code can hold
    // 100.
    EXPECT_EQ (seen.size(), 200u);
}

TEST (ValueTexts, DiodeLookupIgnoresCaseWhereTheEngineDoesNot)
{
    ASSERT_NE (schematic::findDiodeModelByName ("redled1"), nullptr);
    EXPECT_STREQ (schematic::findDiodeModelByName ("redled1")->displayName, "Red LED");
    // Comparing addresses shows that the search by name and the access by index return the same
    // table entry.
    EXPECT_EQ (schematic::findDiodeModelByName ("d"), schematic::diodeModelByIndex (3));
    EXPECT_EQ (schematic::findDiodeModelByName ("1n4148"), schematic::diodeModelByIndex (0));
    EXPECT_EQ (schematic::findDiodeModelByName ("1N914 / 1N4148"), nullptr);
    EXPECT_EQ (schematic::findDiodeModelByName (""), nullptr);
    EXPECT_EQ (schematic::diodeModelByIndex (4), nullptr);
    EXPECT_EQ (schematic::diodeModelByIndex (-1), nullptr);

    // The deck builder's lookup names the model on the simulator deck and stays exact.
    EXPECT_EQ (::findDiodeModelByName ("redled1"), nullptr);
}
} // namespace
} // namespace valuetexts_tests
