#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "tests/circuits/tonestacks/tonestacktestsupport.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace powersag_tests
{
namespace
{

// The Fox supply feeding the Fox power stage as an amplifier's module wires
// them: the stage's HT and HT2 on the supply's VHT and VHT2, the supply's
// Drain on the stage's output. The stage's heaviest load on HT behind the
// supply's source resistance decides whether the supply sags; a sagging
// supply makes the stage analyse its second model, and the rail follows the
// signal: loud drops it, silence lets it recover.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kStage = 3;
constexpr int kSupply = 5;
constexpr const char* kStageType = "standard_powerstage_f";
using qvtest::sine;

// The stage's HT and HT2 on the supply's VHT and VHT2, the supply's Drain on
// the stage's output.
std::unique_ptr<juce::XmlElement> network(bool is64bit)
{
    const juce::String supply = juce::String("<circuit stockname=\"powersupply_f\" SUID=\"") + juce::String(kSupply)
                                + "\" bIs64bit=\"" + (is64bit ? "1" : "0")
                                + "\"><nodemap Drain=\"out\" VHT=\"vht\" VHT2=\"vht2\"/></circuit>";
    return qvtest::pushPullNetwork(kStageType, kStage, is64bit, "HT=\"vht\" HT2=\"vht2\"", supply);
}

struct trace
{
    std::vector<float> volts, weight;
};

class PowerSag : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        qvtest::registerNetworkCircuits();
        ASSERT_NE(circuitRegistry::find(kStageType), nullptr) << kStageType << " is not registered";
        SpiceInitialise();
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
        sinkSet = true;
        module.loadCircuitNetwork(*network(GetParam()));
    }
    void TearDown() override
    {
        if (sinkSet)
            qv::setAlertSink(previousSink);
    }

    II_circuit* stage() const { return module.findCircuit(kStage); }
    II_circuit* supply() const { return module.findCircuit(kSupply); }

    bool stageSags() const
    {
        return GetParam() ? dynamic_cast<spicecircuit<double>&>(*stage()).sagCurveReady
                          : dynamic_cast<spicecircuit<float>&>(*stage()).sagCurveReady;
    }

    // Plays x one sample at a time, recording the supply's VHT pin.
    trace play(const std::vector<float>& x)
    {
        trace t;
        for (float v : x)
        {
            module.process(&v, nullptr, 1);
            t.volts.push_back(supply()->getOutputValuePtr(0)[0]);
            t.weight.push_back(supply()->getOutputValuePtr(0)[1]);
        }
        return t;
    }

    qv::NetrunModule module { "fox" };
    juce::StringArray alerts;
    qv::AlertSink previousSink;
    bool sinkSet = false;
};

TEST_P(PowerSag, TheStagesHeaviestLoadDecidesWhetherTheSupplySags)
{
    ASSERT_TRUE(module.getNotices().empty()) << module.getNotices().front().text;

    // The deck's own 150 ohm source sags under the stage; 10 ohm does not.
    for (double sourceOhms : { 150.0, 10.0 })
    {
        module.setCircuitParameter(kSupply, "RINPUT", componentcode::fromResistance(sourceOhms).toResistorVar());
        module.prepare(kRate, 256);

        const int ht = stage()->findInputPin("HT");
        ASSERT_GE(ht, 0);
        const juce::var heaviest = stage()->getInputMeta(ht, "InZmin");
        ASSERT_TRUE(heaviest.isDouble()) << "the stage reports its heaviest load on HT";
        EXPECT_DOUBLE_EQ((double) supply()->getParameterValue("RLOADHTmin"), std::abs((double) heaviest));

        const double rin = componentcode::fromResistance(sourceOhms).getResistance();
        const double expected = std::abs((double) heaviest) / (rin + std::abs((double) heaviest));
        const double vdrop = (double) supply()->getOutputMeta(0, "Vdrop");
        std::printf("[sag] %s RINPUT %.0f: heaviest load %.1f ohm, Vdrop %.4f\n", GetParam() ? "double" : "float",
                    sourceOhms, (double) heaviest, vdrop);
        EXPECT_NEAR(vdrop, expected, GetParam() ? 1e-12 : 1e-6);
        EXPECT_EQ(vdrop < 0.97, sourceOhms == 150.0);
        EXPECT_EQ(stageSags(), vdrop < 0.97) << "the stage analyses its sagging model exactly below 0.97";
    }
    EXPECT_TRUE(module.getNotices().empty()) << module.getNotices().front().text;
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

TEST_P(PowerSag, LoudSignalDropsTheRailAndSilenceRecoversIt)
{
    // Each rebuild analyses the stage at the rail the supply gave for the
    // loads of the rebuild before; after three they agree.
    for (int i = 0; i < 3; ++i)
        module.prepare(kRate, 256);
    ASSERT_TRUE(stageSags());
    const float railVolts = supply()->getOutputValuePtr(0)[0];
    const double fullLoadDrop = 1.0 - (double) supply()->getOutputMeta(0, "Vdrop");
    ASSERT_GT(fullLoadDrop, 0.03);
    EXPECT_NEAR(railVolts, (double) supply()->getOutputMeta(0, "V"), 1e-4 * railVolts);

    // Silence draws nothing: the rail stands at its operating point.
    const auto quiet = play(std::vector<float>((size_t) (0.3 * kRate), 0.0f));
    EXPECT_GE(*std::min_element(quiet.weight.begin(), quiet.weight.end()), 1.0f - 1e-5f);
    EXPECT_NEAR(*std::min_element(quiet.volts.begin(), quiet.volts.end()), railVolts, 1e-5 * railVolts);

    // Driven hard, the stage's output draws the rail down.
    const auto loud = play(sine(8.0, 1000.0, (size_t) (1.0 * kRate)));
    const double lowestWeight = *std::min_element(loud.weight.begin(), loud.weight.end());
    const double lowestVolts = *std::min_element(loud.volts.begin(), loud.volts.end());
    std::printf("[sag] %s loud: rail down to %.1f V of %.1f V, weight %.3f\n", GetParam() ? "double" : "float",
                lowestVolts, (double) railVolts, lowestWeight);
    EXPECT_LT(lowestWeight, 0.9);
    EXPECT_LT(lowestVolts, railVolts * (1.0 - 0.1 * fullLoadDrop));
    // The weight is where the rail stands between its operating point (1)
    // and the full-load drop (0).
    for (size_t n = 0; n < loud.weight.size(); n += 97)
    {
        const double expected = juce::jlimit(0.0, 1.0, 1.0 - (1.0 - loud.volts[n] / railVolts) / fullLoadDrop);
        ASSERT_NEAR(loud.weight[n], expected, 2e-5) << "sample " << n;
    }

    // Silence again: the drain dies away and the reservoir recharges.
    const auto after = play(std::vector<float>((size_t) (3.0 * kRate), 0.0f));
    std::printf("[sag] %s silent again: weight %.5f, rail %.2f V\n", GetParam() ? "double" : "float",
                (double) after.weight.back(), (double) after.volts.back());
    EXPECT_GT(after.weight.back(), 0.99f);
    EXPECT_NEAR(after.volts.back(), railVolts, 0.01 * fullLoadDrop * railVolts);
    EXPECT_GE(after.weight.back(), after.weight[after.weight.size() / 2]) << "recovering, not falling";
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

INSTANTIATE_TEST_SUITE_P(Precisions, PowerSag, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Double" : "Float"; });
} // namespace
} // namespace
} // namespace powersag_tests
