/*
 * Feeds NaN and infinities to a stage's parameters and checks that the deck text and the stored
 * values stay as they were. The stage is built over a small potentiometer netlist defined here, so
 * no library entry is needed. For each bad value the fixture's sink must collect one alert, and
 * the signal deck is built again and compared with the one taken at the start. The test runs once
 * for float and once for double.
 */
#include "circuits/framework/showalert.h"
#include "circuits/netlist/netliststage.h"
#include "tests/support/playablecircuit.h"

#include <gtest/gtest.h>

#include <limits>

namespace nonfiniteparameters_tests
{
namespace
{

// A parameter that is handed a number that is not finite keeps the value it
// had: the decks built afterwards never see "nan" or "inf", and the player is
// told.
namespace
{
const qv::netlisttexts potTexts = [] {
    qv::netlisttexts t;
    t.typeName = "qvtest_nonfinite";
    // The two halves of the pot are R1.XU1 and R2.XU1. Each has 1 ohm added, so neither reaches
    // zero at an end position.
    t.full = "* Circuit name: qvtest_nonfinite\n"
             "VA InA 0 0 AC 1\n"
             "R1 InA N001 {R1}\n"
             "R1.XU1 N001 OutA {RPOT_A*POSITION_RPOT_A+1}\n"
             "R2.XU1 OutA 0 {RPOT_A*(1-POSITION_RPOT_A)+1}\n";
    t.dc = "* Circuit name: qvtest_nonfinite\n"
           "VDCINPUT dcinput 0 0\n"
           ".dc VDCINPUT 0 1 0.1\n";
    t.capacitorFree = t.full;
    return t;
}();

// No input flag: a knob move re-fits nothing, so no simulator runs.
const qv::netliststagetable potTable = [] {
    qv::netliststagetable t;
    t.typeName = "qvtest_nonfinite";
    t.kind = 1;
    t.inputPins = "InA";
    t.outputPins = "OutA";
    t.rows = { { "R1", 1000, nullptr, 0 }, { "RPOT_A", 100000, nullptr, 1 }, { "POSITION_RPOT_A", 0.5, nullptr, 0 } };
    // Points at the texts above, which must outlive the table and come before it in this file so
    // that they are initialised first.
    t.texts = &potTexts;
    return t;
}();

template <typename T>
using playablecircuit = qvtest::playable<spicecircuit<T>>;
template <typename T>
using potStage = qv::netliststage<T, potTable, playablecircuit>;

template <typename T>
class NonFiniteParameters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before loading, so alerts raised by loadNetlist or declareParameters are
        // collected too.
        previous = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
        stage.loadNetlist();
        stage.declareParameters();
    }
    void TearDown() override { qv::setAlertSink(previous); }

    juce::String signalDeck()
    {
        // The deck text is read only after simulate has run for the AC deck, so it reflects the
        // parameter values of that moment.
        stage.simulate(stage.modelA, qv::deckAC, 0, T(1));
        return stage.modelA.acDeck[0].text;
    }

    potStage<T> stage { "qvtest_nonfinite", 1, juce::ValueTree("circuit"), nullptr, nullptr };
    juce::StringArray alerts;
    qv::AlertSink previous;
};

using sampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(NonFiniteParameters, sampleTypes);

TYPED_TEST(NonFiniteParameters, AreRefusedAndTheStoredValueStays)
{
    auto& s = this->stage;
    const juce::String before = this->signalDeck();
    // At position 0.5 the upper half is 100000 * 0.5 + 1 = 50001. The line breaks on both sides
    // make the whole line match, not just a prefix of a longer number.
    ASSERT_TRUE(before.contains("\nR1.XU1 N001 OutA 50001\n")) << before;
    const juce::var resistor = s.getStoredValue("R1");

    struct attempt
    {
        const char* parameter;
        double value;
    };
    const attempt attempts[] = {
        { "POSITION_RPOT_A", std::numeric_limits<double>::quiet_NaN() },
        { "POSITION_RPOT_A", std::numeric_limits<double>::infinity() },
        { "R1", -std::numeric_limits<double>::infinity() },
    };
    for (const auto& a : attempts)
    {
        SCOPED_TRACE(juce::String(a.parameter) + " = " + juce::String(a.value));
        // Cleared for each attempt, so the count of 1 belongs to this value alone.
        this->alerts.clear();
        s.storeAndApplyParameter(a.parameter, a.value, false, true);
        ASSERT_EQ(this->alerts.size(), 1);
        EXPECT_TRUE(this->alerts[0].contains(a.parameter)) << this->alerts[0];
        EXPECT_TRUE(this->alerts[0].contains("no finite number")) << this->alerts[0];
        EXPECT_EQ(this->signalDeck(), before);
    }
    EXPECT_EQ((double) s.getStoredValue("POSITION_RPOT_A"), 0.5);
    EXPECT_EQ(s.getStoredValue("R1"), resistor);

    // A finite number goes through as before.
    this->alerts.clear();
    // The upper half becomes 100000 * 0.25 + 1 = 25001, which shows that the earlier refusals did
    // not block the parameter.
    s.storeAndApplyParameter("POSITION_RPOT_A", 0.25, false, true);
    EXPECT_TRUE(this->alerts.isEmpty()) << this->alerts.joinIntoString("\n");
    EXPECT_TRUE(this->signalDeck().contains("\nR1.XU1 N001 OutA 25001\n"));
}
} // namespace
} // namespace
} // namespace nonfiniteparameters_tests
