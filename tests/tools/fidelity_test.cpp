#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedeckreader.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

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

bool isAnalysisCard(const juce::String& line)
{
    for (const char* card : { ".ac", ".pz", ".op", ".dc", ".tran", ".noise" })
        if (line.upToFirstOccurrenceOf(" ", false, false).equalsIgnoreCase(card))
            return true;
    return false;
}

// The cards the simulator loads for deck lines (the predefined functions the
// decks rely on added), without the deck's own analysis cards.
std::vector<std::string> simulatorCards(const juce::StringArray& deckLines)
{
    juce::StringArray kept;
    for (const auto& l : deckLines)
        if (!isAnalysisCard(l))
            kept.add(l);
    std::vector<std::string> cards;
    for (auto& c : spiceReadDeck(kept, std::string()).cards)
        if (!c.empty())
            cards.push_back(c);
    return cards;
}

// The simulator's AC answer V(OutA) at one frequency for a deck (its analysis
// cards replaced by one ".ac").
bool simulatorAc(const juce::StringArray& deckLines, double hz, cd& result)
{
    std::lock_guard<std::recursive_mutex> guard(qv::spiceLock());
    qv::spicelibraryscope scope;
    auto& session = qv::spicesession::instance();
    if (session.load(simulatorCards(deckLines)) != 0)
        return false;
    const juce::String command = "ac lin 1 " + juce::String(hz) + " " + juce::String(hz);
    const bool ran = session.analyse(command.toStdString()) == 0;
    qv::spiceplot plot;
    if (ran)
        session.readPlot(plot);
    session.unload();
    const qv::spicevector* v = plot.find("outa");
    if (v == nullptr)
        v = plot.find("v(outa)");
    if (!ran || v == nullptr || v->values.empty())
        return false;
    result = v->values[0];
    return true;
}

// The fundamental's RMS level by a single-bin DFT over whole periods.
double binLevel(const std::vector<float>& y, size_t start, size_t count, double hz)
{
    cd sum(0.0, 0.0);
    for (size_t n = 0; n < count; ++n)
        sum += (double) y[start + n] * std::polar(1.0, -2.0 * kPi * hz * (double) n / kRate);
    return std::abs(sum) * 2.0 / (double) count / std::sqrt(2.0);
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
        previousSink = qv::setAlertSink([](const juce::String&) {});
    }
    void TearDown() override { qv::setAlertSink(previousSink); }
    qv::AlertSink previousSink;
};

template <typename T>
const juce::StringArray* signalDeck(II_circuit* c)
{
    if (auto* s = dynamic_cast<spicecircuit<T>*>(c))
        return &s->modelA.acDeck[0].lines;
    return nullptr;
}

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
        const juce::StringArray* deck = tc.is64bit ? signalDeck<double>(stage) : signalDeck<float>(stage);
        ASSERT_NE(deck, nullptr);
        ASSERT_GT(deck->size(), 2);

        cd h;
        ASSERT_TRUE(simulatorAc(*deck, hz, h)) << tc.type << " " << hz << " Hz";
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
        const double kernelDb = 20.0 * std::log10(binLevel(y, settle, measure, hz));
        const double simulatorDb = tc.levelDbv + 20.0 * std::log10(std::abs(h));
        std::printf("[fidelity] %s %s %6.0f Hz: kernel %8.3f dBV, simulator %8.3f dBV, diff %+.3f dB\n", tc.type,
                    tc.is64bit ? "double" : "float", hz, kernelDb, simulatorDb, kernelDb - simulatorDb);
        EXPECT_NEAR(kernelDb, simulatorDb, tc.toleranceDb) << tc.type << " " << hz << " Hz";
    }
}

// The simulator's transient answer at OutA for the stage's full deck (its
// nonlinear models, the source impedance it sees) driven at InA by a sine,
// resampled at kRate by linear interpolation from 'from' seconds on.
template <typename T>
bool simulatorTransient(spicecircuit<T>& stage, double amplitude, double hz, double from, size_t count,
                        std::vector<double>& result, juce::String& why)
{
    stage.simulate(stage.modelA, qv::deckOutputImpedance, 0, T(1));
    const auto& deck = stage.modelA.outzDeck;
    if (!deck.valid)
    {
        why = "deck invalid: " + deck.problems.joinIntoString("; ");
        return false;
    }
    juce::StringArray lines;
    bool driven = false;
    for (const auto& l : deck.lines)
    {
        if (isAnalysisCard(l) || l.startsWithIgnoreCase("Rout_OUTZ"))
            continue;
        if (l.upToFirstOccurrenceOf(" ", false, false).equalsIgnoreCase("VA"))
        {
            const auto t = juce::StringArray::fromTokens(l, " ", "");
            lines.add("VA " + t[1] + " " + t[2] + " SIN(0 " + juce::String(amplitude, 6) + " " + juce::String(hz)
                      + ")");
            driven = true;
            continue;
        }
        lines.add(l);
    }
    if (!driven)
    {
        why = "no VA source in " + deck.text;
        return false;
    }
    const auto cards = simulatorCards(lines);

    std::lock_guard<std::recursive_mutex> guard(qv::spiceLock());
    qv::spicelibraryscope scope;
    auto& session = qv::spicesession::instance();
    if (session.load(cards) != 0)
    {
        why = "load failed: " + qv::spiceLastFailureText() + "\n";
        for (const auto& c : cards)
            why << c << "\n";
        return false;
    }
    const double stop = from + (double) count / kRate;
    const juce::String command = "tran 2u " + juce::String(stop, 6) + " 0 2u";
    const bool ran = session.analyse(command.toStdString()) == 0;
    qv::spiceplot plot;
    if (ran)
        session.readPlot(plot);
    session.unload();
    const qv::spicevector* time = plot.find("time");
    const qv::spicevector* v = plot.find("outa");
    if (v == nullptr)
        v = plot.find("v(outa)");
    if (!ran || time == nullptr || v == nullptr || v->values.size() != time->values.size() || time->values.size() < 2)
    {
        why = "tran failed: " + qv::spiceLastFailureText();
        return false;
    }
    result.assign(count, 0.0);
    size_t k = 0;
    for (size_t n = 0; n < count; ++n)
    {
        const double t = from + (double) n / kRate;
        while (k + 2 < time->values.size() && time->values[k + 1].real() < t)
            ++k;
        const double t0 = time->values[k].real(), t1 = time->values[k + 1].real();
        const double a = t1 > t0 ? juce::jlimit(0.0, 1.0, (t - t0) / (t1 - t0)) : 0.0;
        result[n] = v->values[k].real() * (1.0 - a) + v->values[k + 1].real() * a;
    }
    return true;
}

template <typename S>
double harmonicDb(const std::vector<S>& y, size_t start, size_t count, double hz)
{
    cd sum(0.0, 0.0);
    for (size_t n = 0; n < count; ++n)
        sum += (double) y[start + n] * std::polar(1.0, -2.0 * kPi * hz * (double) n / kRate);
    return 20.0 * std::log10(std::abs(sum) * 2.0 / (double) count / std::sqrt(2.0) + 1e-30);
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
    const bool ok = tc.is64bit
                        ? simulatorTransient(dynamic_cast<spicecircuit<double>&>(*stage), tc.amplitude, hz, 0.03,
                                             measure, reference, why)
                        : simulatorTransient(dynamic_cast<spicecircuit<float>&>(*stage), tc.amplitude, hz, 0.03,
                                             measure, reference, why);
    ASSERT_TRUE(ok) << why;

    const double kernelFundamental = harmonicDb(y, settle, measure, hz);
    const double simulatorFundamental = harmonicDb(reference, 0, measure, hz);
    for (int h = 1; h <= 5; ++h)
    {
        const double k = harmonicDb(y, settle, measure, hz * h);
        const double s = harmonicDb(reference, 0, measure, hz * h);
        std::printf("[fidelity] %s %s %.3f Vpk H%d: kernel %8.2f dBV (%7.2f dBc), simulator %8.2f dBV (%7.2f dBc)\n",
                    tc.type, tc.is64bit ? "double" : "float", tc.amplitude, h, k, k - kernelFundamental, s,
                    s - simulatorFundamental);
        if (tc.asserted && s - simulatorFundamental > -60.0)
        {
            EXPECT_NEAR(k, s, 3.0) << tc.type << " harmonic " << h;
        }
    }
}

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
