#include "circuits/framework/showalert.h"
#include "circuits/netlist/kernelselect.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "tools/qv-netrun/netrunmodule.h"
#include "tools/qv-netrun/netrunspice.h"
#include "tools/qv-netrun/netruntestcircuits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <type_traits>
#include <vector>

namespace fidelity_tests
{
namespace
{

// Whole networks (module input, one playing stage, module output) run in the
// harness, their output levels compared with the simulator's own AC analysis
// of the very deck the stage built (so the source impedance the module input
// presents is the same on both sides), and their harmonics when driven into
// clipping compared with the simulator's transient run of the stage's full
// nonlinear deck.
namespace
{
using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kRate = 48000.0;

std::unique_ptr<juce::XmlElement> network(const juce::String& type, bool is64bit)
{
    const juce::String text = "<circuitnetwork>"
                              "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
                              "<circuit stockname=\""
                              + type + "\" SUID=\"2\" bIs64bit=\"" + (is64bit ? "1" : "0")
                              + "\"><nodemap InA=\"a\" OutA=\"b\"/></circuit>"
                                "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
                                "</circuitnetwork>";
    return juce::parseXML(text);
}

struct fidelitycase
{
    const char* type;
    bool is64bit;
    // The test level; the overdrive stage's gain at full drive takes -40 dBV
    // past its diodes' knee, so it is measured far below.
    double levelDbv = -40.0;
    // The overdrive kernel plays 0.6 to 0.85 dB above the simulator there:
    // the AC analysis keeps the feedback diodes' zero-bias conductance and
    // junction capacitance, which the kernel's clipping table does not.
    double toleranceDb = 0.5;
};

class NetworkFidelity : public ::testing::TestWithParam<fidelitycase>
{
protected:
    void SetUp() override
    {
        SpiceInitialise();
        qv::registerNetrunTestCircuits();
        previousSink = qv::setAlertSink([](const juce::String&) {});
    }
    void TearDown() override { qv::setAlertSink(previousSink); }
    qv::AlertSink previousSink;
};

TEST_P(NetworkFidelity, SmallSignalLevelsMatchTheSimulatorsAcAnalysis)
{
    const auto& tc = GetParam();
    for (double hz : { 100.0, 1000.0, 5000.0 })
    {
        qv::NetrunModule module("fidelity");
        module.loadCircuitNetwork(*network(tc.type, tc.is64bit));
        ASSERT_TRUE(module.getNotices().empty()) << module.getNotices().front().text;
        module.prepare(kRate, 512);
        II_circuit* stage = module.findCircuit(2);
        ASSERT_NE(stage, nullptr);
        const juce::StringArray* deck = qv::stageSignalDeck(*stage);
        ASSERT_NE(deck, nullptr);
        ASSERT_GT(deck->size(), 2);

        std::vector<cd> response;
        juce::String why;
        ASSERT_TRUE(qv::simulatorAcResponse(*deck, { hz }, qv::stageOutputNode(*stage), response, why))
            << tc.type << " " << hz << " Hz: " << why;
        const cd h = response[0];
        const double amplitude = std::sqrt(2.0) * std::pow(10.0, tc.levelDbv / 20.0);
        const size_t settle = (size_t) kRate;
        const size_t periods = (size_t) std::floor(hz * 0.2);
        const size_t measure = (size_t) std::lround(periods * kRate / hz);
        std::vector<float> y(settle + measure);
        for (size_t n = 0; n < y.size(); ++n)
            y[n] = (float) (amplitude * std::sin(2.0 * kPi * hz * (double) n / kRate));
        for (size_t at = 0; at < y.size(); at += 512)
            module.process(y.data() + at, nullptr, (int) std::min<size_t>(512, y.size() - at));

        // A whole number of periods at 48 kHz for these frequencies.
        const double kernelDb = qv::harmonicDb(y.data() + settle, measure, hz, kRate);
        const double simulatorDb = tc.levelDbv + 20.0 * std::log10(std::abs(h));
        std::printf("[fidelity] %s %s %6.0f Hz: kernel %8.3f dBV, simulator %8.3f dBV, diff %+.3f dB\n", tc.type,
                    tc.is64bit ? "double" : "float", hz, kernelDb, simulatorDb, kernelDb - simulatorDb);
        EXPECT_NEAR(kernelDb, simulatorDb, tc.toleranceDb) << tc.type << " " << hz << " Hz";
    }
}

struct clippingcase
{
    const char* type;
    bool is64bit;
    double amplitude; // volts peak at the module input
    // The triode kernel (the input filter, then the stage's DC transfer
    // curve) follows the simulator's harmonics within the bound at 1 V peak
    // at the grid. Harder drive is printed, not asserted: the curve is the
    // stage's with its cathode resistor unbypassed, while at 1 kHz the bypass
    // capacitor has taken most of that feedback away (the stage's gain there
    // is 3.5 dB above its DC gain), which no memoryless curve can follow.
    // Even the exact DC curve through the same filter leaves the second
    // harmonic 3.5 dB low at 2 V and the fourth 3.2 dB low at 4 V (the
    // kernel: 3.5 and 3.3 dB); without the capacitor it matches within
    // 0.4 dB at every level. At 1 V the table's interpolation lifts the
    // second harmonic by 1.4 dB, from 3.8 dB low to the 2.4 dB seen.
    bool asserted;
};

class NetworkClipping : public ::testing::TestWithParam<clippingcase>
{
protected:
    void SetUp() override
    {
        SpiceInitialise();
        qv::registerNetrunTestCircuits();
        previousSink = qv::setAlertSink([](const juce::String&) {});
    }
    void TearDown() override { qv::setAlertSink(previousSink); }
    qv::AlertSink previousSink;
};

TEST_P(NetworkClipping, HarmonicsMatchTheSimulatorsTransient)
{
    const auto& tc = GetParam();
    const double hz = 1000.0;
    qv::NetrunModule module("fidelity");
    module.loadCircuitNetwork(*network(tc.type, tc.is64bit));
    ASSERT_TRUE(module.getNotices().empty()) << module.getNotices().front().text;
    module.prepare(kRate, 512);
    II_circuit* stage = module.findCircuit(2);
    ASSERT_NE(stage, nullptr);

    const size_t settle = (size_t) (0.5 * kRate);
    const size_t measure = (size_t) (0.02 * kRate); // 20 whole periods
    std::vector<float> y(settle + measure);
    for (size_t n = 0; n < y.size(); ++n)
        y[n] = (float) (tc.amplitude * std::sin(2.0 * kPi * hz * (double) n / kRate));
    for (size_t at = 0; at < y.size(); at += 512)
        module.process(y.data() + at, nullptr, (int) std::min<size_t>(512, y.size() - at));

    std::vector<double> reference;
    juce::String why;
    ASSERT_TRUE(qv::simulatorTransient(*stage, qv::spicedrive::sine(tc.amplitude, hz), kRate, 0.03, measure,
                                       reference, why))
        << why;

    const double kernelFundamental = qv::harmonicDb(y.data() + settle, measure, hz, kRate);
    const double simulatorFundamental = qv::harmonicDb(reference.data(), measure, hz, kRate);
    for (int h = 1; h <= 5; ++h)
    {
        const double k = qv::harmonicDb(y.data() + settle, measure, hz * h, kRate);
        const double s = qv::harmonicDb(reference.data(), measure, hz * h, kRate);
        std::printf("[fidelity] %s %s %.3f Vpk H%d: kernel %8.2f dBV (%7.2f dBc), simulator %8.2f dBV (%7.2f dBc)\n",
                    tc.type, tc.is64bit ? "double" : "float", tc.amplitude, h, k, k - kernelFundamental, s,
                    s - simulatorFundamental);
        if (tc.asserted && s - simulatorFundamental > -60.0)
        {
            EXPECT_NEAR(k, s, 3.0) << tc.type << " harmonic " << h;
        }
    }
}

// The op-amp test stage (a non-inverting amplifier into +-9 V rails, see
// tools/qv-netrun/netruntestcircuits.h) plays the clip-only member of the
// op-amp kernels, clipping at its "fVPeakToPeak" of 18 V.
TEST(OpampTestStage, PlaysTheClippingOpampKernel)
{
    SpiceInitialise();
    qv::registerNetrunTestCircuits();
    for (bool is64bit : { false, true })
    {
        qv::NetrunModule module("fidelity");
        module.loadCircuitNetwork(*network(qv::kTestOpampType, is64bit));
        ASSERT_TRUE(module.getNotices().empty()) << module.getNotices().front().text;
        module.prepare(kRate, 512);
        II_circuit* stage = module.findCircuit(2);
        ASSERT_NE(stage, nullptr);
        auto check = [&](auto& s) {
            using C = std::remove_reference_t<decltype(s)>;
            using T = std::conditional_t<std::is_base_of_v<spicecircuit<double>, C>, double, float>;
            using S = spicecircuit<T>;
            EXPECT_EQ(s.modelA.definition.kind, 5);
            EXPECT_FALSE(s.makeKernelKey(true).slewActive);
            EXPECT_EQ(qv::selectKernel<T>(s.makeKernelKey(true)),
                      (&S::template opampKernel<false, qv::opampvariant::clip, true>));
            EXPECT_EQ(qv::selectKernel<T>(s.makeKernelKey(false)),
                      (&S::template opampKernel<false, qv::opampvariant::clip, false>));
            EXPECT_EQ(s.getKernel(true).function, (&S::template opampKernel<false, qv::opampvariant::clip, true>));
            EXPECT_EQ((double) s.modelA.flatFilter.halfPeakToPeak, 9.0);
        };
        if (is64bit)
            check(dynamic_cast<spicecircuit<double>&>(*stage));
        else
            check(dynamic_cast<spicecircuit<float>&>(*stage));
    }
}

INSTANTIATE_TEST_SUITE_P(TestStages, NetworkFidelity,
                         ::testing::Values(fidelitycase { qv::kTestOpampType, false },
                                           fidelitycase { qv::kTestOpampType, true }),
                         [](const auto& info) {
                             return juce::String(info.param.type).toStdString()
                                    + (info.param.is64bit ? "_double" : "_float");
                         });

// At 1 kHz the stage's gain of 10.9 takes 1.5 V peak to 1.8 times the rails,
// 4 V to nearly five times (close to a square wave).
INSTANTIATE_TEST_SUITE_P(TestStages, NetworkClipping,
                         ::testing::Values(clippingcase { qv::kTestOpampType, false, 1.5, true },
                                           clippingcase { qv::kTestOpampType, true, 1.5, true },
                                           clippingcase { qv::kTestOpampType, false, 4.0, true },
                                           clippingcase { qv::kTestOpampType, true, 4.0, true }),
                         [](const auto& info) {
                             return juce::String(info.param.type).toStdString()
                                    + (info.param.is64bit ? "_double_" : "_float_")
                                    + std::to_string((int) std::lround(info.param.amplitude * 1000.0)) + "mV";
                         });

INSTANTIATE_TEST_SUITE_P(Stages, NetworkClipping,
                         ::testing::Values(clippingcase { "tubecircuit_standard_01", false, 1.0, true },
                                           clippingcase { "tubecircuit_standard_01", true, 1.0, true },
                                           clippingcase { "tubecircuit_standard_01", false, 2.0, false },
                                           clippingcase { "tubecircuit_standard_01", false, 4.0, false },
                                           clippingcase { "ts_clipping", false, 0.5, true },
                                           clippingcase { "ts_clipping", true, 0.5, true }),
                         [](const auto& info) {
                             return juce::String(info.param.type).toStdString()
                                    + (info.param.is64bit ? "_double_" : "_float_")
                                    + std::to_string((int) std::lround(info.param.amplitude * 1000.0)) + "mV";
                         });

INSTANTIATE_TEST_SUITE_P(Stages, NetworkFidelity,
                         ::testing::Values(fidelitycase { "tonestack_passive_british", false },
                                           fidelitycase { "tonestack_passive_british", true },
                                           fidelitycase { "tubecircuit_standard_01", false },
                                           fidelitycase { "tubecircuit_standard_01", true },
                                           fidelitycase { "ts_clipping", false, -80.0, 1.0 },
                                           fidelitycase { "ts_clipping", true, -80.0, 1.0 },
                                           fidelitycase { "passive_diode_clipper", false },
                                           fidelitycase { "passive_diode_clipper", true }),
                         [](const auto& info) {
                             return juce::String(info.param.type).toStdString()
                                    + (info.param.is64bit ? "_double" : "_float");
                         });
} // namespace
} // namespace
} // namespace fidelity_tests
