/*
 * Pins the built-in diode and stock device model tables, row by row, together with the functions
 * that look rows up. Lookups are compared by pointer with the row at a fixed index, so both the
 * order of the rows and the identity of the result are part of what is checked. Inserting or
 * moving a row therefore breaks expectations here even when its text is right. The stock table is
 * built by an explicit call, and that call may be repeated.
 */
#include "circuits/netlist/diodemodels.h"
#include "circuits/netlist/stockmodels.h"

#include <gtest/gtest.h>

namespace models_tests
{
namespace
{

namespace
{
// Diode names match by exact case, and a miss or an index outside 0 to 3 gives a null pointer.
TEST(DiodeModels, LooksUpExactModelNames)
{
    EXPECT_EQ(findDiodeModelByName("1N914"), getDiodeModelByIndex(0));
    EXPECT_EQ(findDiodeModelByName("REDLED1"), getDiodeModelByIndex(1));
    EXPECT_EQ(findDiodeModelByName("1N4007"), getDiodeModelByIndex(2));
    EXPECT_EQ(findDiodeModelByName("D"), getDiodeModelByIndex(3));

    EXPECT_EQ(findDiodeModelByName("1n914"), nullptr);
    EXPECT_EQ(findDiodeModelByName("d"), nullptr);
    // The display name of row 0 joins two part names, and the joined text is not a lookup key.
    EXPECT_EQ(findDiodeModelByName("1N914 / 1N4148"), nullptr);
    EXPECT_EQ(findDiodeModelByName(""), nullptr);
    EXPECT_EQ(getDiodeModelByIndex(4), nullptr);
    EXPECT_EQ(getDiodeModelByIndex(-1), nullptr);

    // The diode gates' 1N4148 is the 1N914 row, whose card the deck gets.
    EXPECT_EQ(findDiodeModelByName("1N4148"), getDiodeModelByIndex(0));
    EXPECT_EQ(findDiodeModelByName("1n4148"), nullptr);
}

TEST(DiodeModels, CardsStandExactlyAsListed)
{
    EXPECT_STREQ(getDiodeModelByIndex(0)->displayName, "1N914 / 1N4148");
    // White space counts: this card has a space and a tab before the D, which is why the loop
    // below splits on both.
    EXPECT_STREQ(getDiodeModelByIndex(0)->modelCard,
                 ".model 1N914 \tD(Is=2.52n Rs=.568 N=1.752 Cjo=4p M=.4 tt=20n Iave=200m Vpk=75 mfg=OnSemi type=silicon)");
    EXPECT_STREQ(getDiodeModelByIndex(1)->modelCard, ".model REDLED1 D(Is=1.0e-12 N=3.0 Rs=9.0 Eg=2.17 Tnom=27deg)");
    EXPECT_STREQ(getDiodeModelByIndex(2)->modelCard,
                 ".model 1N4007  D(Is=76.9p N=1.45 Rs=42.0m BV=1.00k IBV=5.00u CJO=26.5p M=0.333 TT=4.32u)");
    EXPECT_STREQ(getDiodeModelByIndex(3)->modelCard, ".model D D");
    EXPECT_STREQ(getDiodeModelByIndex(1)->displayName, "Red LED");
    EXPECT_STREQ(getDiodeModelByIndex(3)->displayName, "Generic diode");

    for (int i = 0; i < DiodeModelTable::size; ++i)
    {
        for (const juce::String card : { getDiodeModelByIndex(i)->modelCard, getDiodeModelByIndex(i)->simulatorCard })
        {
            juce::StringArray t;
            t.addTokens(card, " \t", "");
            t.removeEmptyStrings();
            EXPECT_EQ(t[1], juce::String(getDiodeModelByIndex(i)->modelName)) << "each card defines its own row's name";
            EXPECT_TRUE(card.startsWith(".model "));
        }

        // What the simulator gets holds no catalogue text and names the
        // junction data of every real part.
        const juce::String sim = getDiodeModelByIndex(i)->simulatorCard;
        // "deg" catches the 27deg in the Red LED's catalogue card, which must not reach the
        // simulator's card.
        for (const char* field : { "mfg=", "type=", "Iave=", "Vpk=", "deg" })
            EXPECT_FALSE(sim.containsIgnoreCase(field)) << sim;
        // Row 3 is the bare generic card, so the junction fields are not demanded of it.
        if (i == 3)
            continue;
        for (const char* field : { "Is=", "N=", "Rs=", "Cjo=", "Vj=", "M=", "BV=" })
        {
            // A field must follow a space or an opening bracket. Otherwise "M=" would also be
            // found, ignoring case, inside "Tnom=".
            EXPECT_TRUE(sim.containsIgnoreCase(" " + juce::String(field)) || sim.containsIgnoreCase("(" + juce::String(field)))
                << sim << " " << field;
        }
    }
}

TEST(StockModels, TableHoldsFortyTwoRecordsInOrder)
{
    buildStockModels();
    buildStockModels(); // a second call changes nothing
    // Stops the test on a wrong count, because the pointers fetched below are dereferenced
    // unchecked.
    ASSERT_EQ(getStockModelCount(), 42);
    EXPECT_EQ(getStockModel(42), nullptr);
    EXPECT_EQ(getStockModel(-1), nullptr);

    const stockmodel* first = getStockModel(0);
    EXPECT_EQ(first->name, "12AT7_VL");
    EXPECT_EQ(first->variant, "dc");
    EXPECT_EQ(first->kind, "triode");
    EXPECT_EQ(first->pins, juce::StringArray({ "P", "G", "K" }));
    EXPECT_EQ(first->lines.size(), 4);

    const stockmodel* kr = getStockModel(7);
    EXPECT_EQ(kr->name, "12AX7A_kr");
    EXPECT_EQ(kr->variant, "pz");
    // Empty lines are kept as entries, so the G1 line has index 1 and the Cgp line index 3.
    EXPECT_EQ(kr->lines, juce::StringArray({ "", "G1 K P G K {gm}", "", "Cgp G P 1.6p" }));

    const stockmodel* el84 = getStockModel(18);
    EXPECT_EQ(el84->pins, juce::StringArray({ "A", "S", "G", "K" }));
    EXPECT_EQ(el84->lines[1], "Eat\tat\t0\tVALUE={0.636*ATAN(V(A,K)/15)}");

    const stockmodel* jcm = getStockModel(27);
    EXPECT_EQ(jcm->name, "jcm4558");
    ASSERT_EQ(jcm->properties.size(), 3u);
    EXPECT_EQ(jcm->properties[0].first, "slewrate");
    EXPECT_EQ(jcm->properties[0].second, "2200000");
    EXPECT_EQ(jcm->getProperty("gbw"), "2800000");
    EXPECT_EQ(jcm->lines[2], "C3 3 0 {AOL/GBW/6.28318530717959}");

    EXPECT_EQ(getStockModel(21)->description, "Nearly ideal opamp with no characteristics");
    EXPECT_EQ(getStockModel(30)->lines, juce::StringArray({ "G1 0 3 2 1 {AOL}", "R3 3 0 1." }));

    int dc = 0, pz = 0;
    // The conditional selects the counter itself, so the increment lands on it; whatever is not
    // "dc" is counted under pz.
    for (int i = 0; i < getStockModelCount(); ++i)
        (getStockModel(i)->variant == "dc" ? dc : pz)++;
    EXPECT_EQ(dc, 21);
    EXPECT_EQ(pz, 21);
}

TEST(StockModels, LookUpsByNameAndAlias)
{
    EXPECT_EQ(getStockModelDescription("EL84_VL"), getStockModel(19)->description);
    EXPECT_TRUE(getStockModelDescription("EL84_VL").startsWith("The EL84 is interchangable with 6BQ5."));
    EXPECT_EQ(getStockModelDescription("12AX7A_KR"), "");

    // A model without a shorter alias answers with its own name, while an unknown name gives an
    // empty string.
    EXPECT_EQ(getStockModelAlias("6L6GC_VL"), "6L6GC");
    EXPECT_EQ(getStockModelAlias("12AX7A_VL"), "12AX7A_VL");
    EXPECT_EQ(getStockModelAlias("no_such_tube"), "");

    // The alias and the lower-case full name lead to different records, 19 and 18.
    EXPECT_EQ(findStockModelByAlias("EL84"), getStockModel(19));
    EXPECT_EQ(findStockModelByAlias("el84_vl"), getStockModel(18));
    EXPECT_EQ(findStockModelByAlias("nothing"), nullptr);

    // Name and variant both ignore case, but both must match: a known name with an unknown variant
    // gives null.
    EXPECT_EQ(qv::findStockModel("12ax7a_kr", "PZ"), getStockModel(7));
    EXPECT_EQ(qv::findStockModel("12AX7A_KR", "dc"), getStockModel(6));
    EXPECT_EQ(qv::findStockModel("jcm4558s", "pz"), getStockModel(26));
    EXPECT_EQ(qv::findStockModel("12AX7A_KR", "slewrate"), nullptr);
}
} // namespace
} // namespace
} // namespace models_tests
