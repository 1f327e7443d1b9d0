#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/genfilter.h"
#include "circuits/framework/showalert.h"
#include "circuits/framework/standarddigital.h"
#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spiceworkers.h"
#include "engine/circuitregistryfill.h"
#include "tools/qv-netrun/netrunmodule.h"
#include "tools/qv-netrun/netrunspice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <cstdio>
#include <mutex>
#include <vector>

namespace powerstage_network_tests
{
namespace
{

// The push-pull power stage and the valve supply played in whole networks:
// what the stage's two halves do together, where its speaker filters act,
// how close it plays to the simulator's runs of its own deck, what the
// supply publishes, how the stage follows the supply's sag, and how a stage
// whose analysis fails plays.
namespace
{
using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kRate = 48000.0;
constexpr int kStage = 3;
constexpr int kSupply = 5;

// A phase splitter for tests: "Out" = -"In".
template <typename T>
class testsplitter final : public standard_digital<T>
{
public:
    testsplitter(const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
                 jcModuleServices* module)
        : standard_digital<T>(typeName, suid, std::move(properties), archive, module)
    {
        this->inputs[0].name = "In";
        this->outputs[0].name = "Out";
    }

    void reset() override {}
    qv::SampleEntry getKernel(bool mono) override { return this->template standardKernel<testsplitter>(mono); }
    void processMono() override
    {
        const auto y = static_cast<float>(-static_cast<T>(this->inputs[0].value[0]));
        this->outputs[0].value[0] = this->outputs[0].value[1] = y;
    }
    void processStereo() override
    {
        this->outputs[0].value[0] = static_cast<float>(-static_cast<T>(this->inputs[0].value[0]));
        this->outputs[0].value[1] = static_cast<float>(-static_cast<T>(this->inputs[0].value[1]));
    }
};

constexpr const char* kSplitterType = "qvtest splitter";

void registerTestCircuits()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fillCircuitRegistry();
        circuitRegistry::add(circuitregistryentry(
            kSplitterType, &qv::createCircuit<testsplitter<float>>, &qv::createCircuit<testsplitter<double>>,
            [](juce::String& k, juce::String& c, juce::String& d, juce::String& t) {
                k = "test splitter";
                c = "";
                d = "An inverting phase splitter for tests.";
                t = "240101";
            }));
    });
}

struct networkoptions
{
    bool is64bit = false;
    bool splitter = true;       // InA_neg from the inverted input; false: both halves on the input
    bool supply = false;        // the 7410 supply on HT and HT2, its Drain on OutA
};

std::unique_ptr<juce::XmlElement> network(const networkoptions& o)
{
    const juce::String bits = o.is64bit ? "1" : "0";
    juce::String text = "<circuitnetwork>"
                        "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>";
    if (o.splitter)
        text << "<circuit stockname=\"" << kSplitterType << "\" SUID=\"2\" bIs64bit=\"" << bits
             << "\"><nodemap In=\"a\" Out=\"b\"/></circuit>";
    text << "<circuit stockname=\"standard_powerstage_01\" SUID=\"" << kStage << "\" bIs64bit=\"" << bits
         << "\"><nodemap InA=\"a\" InA_neg=\"" << (o.splitter ? "b" : "a") << "\""
         << (o.supply ? " HT=\"vht\" HT2=\"vht2\"" : "") << " OutA=\"out\" Feedback=\"fb\"/></circuit>";
    if (o.supply)
        text << "<circuit stockname=\"powersupply_7410\" SUID=\"" << kSupply << "\" bIs64bit=\"" << bits
             << "\"><nodemap Drain=\"out\" VHT=\"vht\" VHT2=\"vht2\"/></circuit>";
    text << "<circuit stockname=\"moduleoutput\" SUID=\"6\"><nodemap MODULEOUTPUT=\"out\"/></circuit>"
            "</circuitnetwork>";
    return juce::parseXML(text);
}

template <typename T>
spicecircuit<T>& asNetlist(II_circuit* c)
{
    return dynamic_cast<spicecircuit<T>&>(*c);
}

// The harness with a network loaded; parameters set before prepare go into
// the circuits' stored state.
struct rig
{
    explicit rig(const networkoptions& o)
    {
        registerTestCircuits();
        module.loadCircuitNetwork(*network(o));
    }

    II_circuit* stage() const { return module.findCircuit(kStage); }
    II_circuit* supply() const { return module.findCircuit(kSupply); }

    void prepare() { module.prepare(kRate, 256); }

    // Plays x in place through the module output.
    void play(std::vector<float>& x)
    {
        for (size_t at = 0; at < x.size(); at += 256)
            module.process(x.data() + at, nullptr, (int) std::min<size_t>(256, x.size() - at));
    }

    // Plays x one sample at a time, recording what the module output, the
    // stage's "Feedback" and (with a supply) the supply's "VHT" pin carry.
    struct trace
    {
        std::vector<float> out, stageOut, feedback, volts, weight;
    };
    trace step(const std::vector<float>& x)
    {
        trace t;
        for (float v : x)
        {
            module.process(&v, nullptr, 1);
            t.out.push_back(v);
            t.stageOut.push_back(stage()->getOutputValuePtr(0)[0]);
            t.feedback.push_back(stage()->getOutputValuePtr(1)[0]);
            if (supply() != nullptr)
            {
                t.volts.push_back(supply()->getOutputValuePtr(0)[0]);
                t.weight.push_back(supply()->getOutputValuePtr(0)[1]);
            }
        }
        return t;
    }

    qv::NetrunModule module { "power" };
};

std::vector<float> sine(double amplitude, double hz, size_t count)
{
    std::vector<float> y(count);
    for (size_t n = 0; n < count; ++n)
        y[n] = (float) (amplitude * std::sin(2.0 * kPi * hz * (double) n / kRate));
    return y;
}

template <typename S>
double rms(const std::vector<S>& y, size_t start, size_t count)
{
    double sum = 0.0;
    for (size_t n = start; n < start + count; ++n)
        sum += (double) y[n] * (double) y[n];
    return std::sqrt(sum / (double) count);
}

class PowerStageNetwork : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        SpiceInitialise();
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
    }
    void TearDown() override { qv::setAlertSink(previousSink); }

    bool is64bit() const { return GetParam(); }
    const char* precision() const { return GetParam() ? "double" : "float"; }

    juce::StringArray alerts;
    qv::AlertSink previousSink;
};

// Push-pull ---------------------------------------------------------------------

TEST_P(PowerStageNetwork, EqualHalvesCancelAndOppositeHalvesGiveAnOddOutput)
{
    const double hz = 1000.0;
    const size_t settle = (size_t) (0.2 * kRate), measure = (size_t) (0.02 * kRate);

    networkoptions common;
    common.is64bit = is64bit();
    common.splitter = false;
    rig same(common);
    ASSERT_TRUE(same.module.getNotices().empty()) << same.module.getNotices().front().text;
    same.prepare();
    const auto quiet = same.step(sine(8.0, hz, measure));
    for (size_t n = 0; n < measure; ++n)
    {
        ASSERT_EQ(quiet.stageOut[n], 0.0f) << "equal drive on both grids, sample " << n;
        ASSERT_EQ(quiet.feedback[n], 0.0f) << "equal drive on both grids, sample " << n;
    }

    networkoptions pushpull = common;
    pushpull.splitter = true;
    rig opposite(pushpull);
    opposite.prepare();
    auto y = sine(8.0, hz, settle + measure);
    opposite.play(y);
    double h[6];
    for (int k = 1; k <= 5; ++k)
    {
        h[k] = qv::harmonicDb(y.data() + settle, measure, hz * k, kRate);
        std::printf("[power] %s push-pull 8 Vpk H%d %8.2f dBV (%7.2f dBc)\n", precision(), k, h[k], h[k] - h[1]);
    }
    EXPECT_GT(h[1], 20.0);
    EXPECT_GT(h[3] - h[1], -60.0) << "driven hard enough to show odd harmonics";
    EXPECT_LT(h[2], h[3] - 60.0);
    EXPECT_LT(h[4], h[5] - 60.0);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

// Against the simulator -------------------------------------------------------------
//
// Each deck is one half of the pair. The network's output is the second half
// (driven by -x) minus the first (driven by x) through the transformer, which
// passes the audio band unchanged at these levels; the simulator's side of
// the comparison is therefore twice the half's AC response, and the
// difference of two transient runs with opposite drive.

TEST_P(PowerStageNetwork, SmallSignalLevelsMatchTwiceTheHalfsAcResponse)
{
    networkoptions o;
    o.is64bit = is64bit();
    rig r(o);
    r.prepare();
    const juce::StringArray* deck = qv::stageSignalDeck(*r.stage());
    ASSERT_NE(deck, nullptr);
    ASSERT_GT(deck->size(), 2);

    const double levelDbv = -20.0;
    for (double hz : { 100.0, 1000.0, 5000.0 })
    {
        std::vector<cd> h;
        juce::String why;
        ASSERT_TRUE(qv::simulatorAcResponse(*deck, { hz }, qv::stageOutputNode(*r.stage()), h, why)) << why;
        r.prepare(); // from cleared histories
        const size_t settle = (size_t) (0.3 * kRate);
        const size_t measure = (size_t) std::lround(std::floor(hz * 0.1) * kRate / hz);
        auto y = sine(std::sqrt(2.0) * std::pow(10.0, levelDbv / 20.0), hz, settle + measure);
        r.play(y);
        const double kernelDb = qv::harmonicDb(y.data() + settle, measure, hz, kRate);
        const double simulatorDb = levelDbv + 20.0 * std::log10(2.0 * std::abs(h[0]));
        std::printf("[power] %s %6.0f Hz: network %8.3f dBV, simulator (both halves) %8.3f dBV, diff %+.3f dB\n",
                    precision(), hz, kernelDb, simulatorDb, kernelDb - simulatorDb);
        EXPECT_NEAR(kernelDb, simulatorDb, 0.5) << hz << " Hz";
    }
}

TEST_P(PowerStageNetwork, ClippingHarmonicsMatchTheSimulatorsTransientOfBothHalves)
{
    networkoptions o;
    o.is64bit = is64bit();
    rig r(o);
    r.prepare();
    const double hz = 1000.0;
    const double amplitude = 8.0;
    const size_t settle = (size_t) (0.3 * kRate), measure = (size_t) (0.02 * kRate);
    auto y = sine(amplitude, hz, settle + measure);
    r.play(y);

    // In steady state the half driven by -x is the half driven by x half a
    // period later, so one run gives both.
    const size_t halfPeriod = (size_t) std::lround(kRate / hz / 2.0);
    std::vector<double> half;
    juce::String why;
    auto drive = qv::spicedrive::sine(amplitude, hz);
    drive.maxStep = 4e-6;
    ASSERT_TRUE(qv::simulatorTransient(*r.stage(), drive, kRate, 0.05, measure + halfPeriod, half, why)) << why;
    std::vector<double> reference(measure);
    for (size_t n = 0; n < measure; ++n)
        reference[n] = half[n + halfPeriod] - half[n];

    const double k1 = qv::harmonicDb(y.data() + settle, measure, hz, kRate);
    const double s1 = qv::harmonicDb(reference.data(), measure, hz, kRate);
    for (int k = 1; k <= 5; ++k)
    {
        const double kn = qv::harmonicDb(y.data() + settle, measure, hz * k, kRate);
        const double sn = qv::harmonicDb(reference.data(), measure, hz * k, kRate);
        std::printf("[power] %s %.1f Vpk H%d: network %8.2f dBV (%7.2f dBc), simulator %8.2f dBV (%7.2f dBc)\n",
                    precision(), amplitude, k, kn, kn - k1, sn, sn - s1);
        if (k % 2 == 1)
        {
            EXPECT_NEAR(kn, sn, 3.0) << "H" << k;
        }
    }
}


// Speaker filters -------------------------------------------------------------------
//
// The filters are linear, so their order within one run of the chain does not
// show at the outputs; what does show is on which side of the transfer curve
// each acts. One real filter at a time, the others "none": a filter that acts
// on the halves gives what the bare stage gives for a pre-filtered drive, one
// that acts on the transformer's output gives the bare stage's output
// filtered. Driven into clipping with two tones, the two differ by far more
// than rounding, so a filter at the wrong place, or one skipped, fails. This
// stage has no post low-pass, so algorithms 0 and 3 differ in "Feedback"
// alone. A model update does not clear the filters' histories, and the
// transformer's flux carries what a start leaves for a while: each run
// settles for half a second before it is compared.

TEST_P(PowerStageNetwork, SpeakerFiltersActWhereTheImpedanceAlgorithmPutsThem)
{
    const juce::String real = "t=lp f=1200 q=0.7";
    const size_t settle = (size_t) (0.5 * kRate), measure = (size_t) (0.05 * kRate);
    std::vector<float> x(settle + measure);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = (float) (6.0 * std::sin(2.0 * kPi * 300.0 * (double) n / kRate)
                        + 3.0 * std::sin(2.0 * kPi * 2500.0 * (double) n / kRate));

    networkoptions o;
    o.is64bit = is64bit();
    rig r(o);
    auto run = [&](const juce::String& specs, int algorithm, const std::vector<float>& drive) {
        r.prepare();
        r.module.setCircuitParameter(kStage, "iImpedanceAlgorithm", algorithm);
        r.module.setCircuitParameter(kStage, "SpeakerImpedanceGen2", specs);
        r.module.markOrderDirty();
        return r.step(drive);
    };
    // The filter alone, in the stage's sample type, on a float signal.
    auto filtered = [&](const std::vector<float>& in) {
        std::vector<float> y(in.size());
        if (is64bit())
        {
            genfilter<double> f;
            f.setFromSpec(kRate, real, 1.0);
            for (size_t n = 0; n < in.size(); ++n)
                y[n] = (float) f.processSample((double) in[n], 0);
        }
        else
        {
            genfilter<float> f;
            f.setFromSpec(kRate, real, 1.0);
            for (size_t n = 0; n < in.size(); ++n)
                y[n] = f.processSample(in[n], 0);
        }
        return y;
    };
    auto distance = [&](const std::vector<float>& a, const std::vector<float>& b) {
        double e = 0.0, ref = 0.0;
        for (size_t n = settle; n < settle + measure; ++n)
        {
            e += ((double) a[n] - (double) b[n]) * ((double) a[n] - (double) b[n]);
            ref += (double) b[n] * (double) b[n];
        }
        return std::sqrt(e / ref);
    };

    const auto bare = run("t=none,t=none,t=none,t=none", 2, x);
    const auto bareOfFiltered = run("t=none,t=none,t=none,t=none", 2, filtered(x));
    const std::vector<float> halves = bareOfFiltered.out;
    const std::vector<float> after = filtered(bare.out);
    const std::vector<float> feedbackAfter = filtered(bare.feedback);
    const double apart = distance(halves, after);
    std::printf("[power] %s speaker filter on the halves vs after the transformer: %.3f apart (relative RMS)\n",
                precision(), apart);
    ASSERT_GT(apart, 0.1) << "the drive must tell the two places apart";

    struct placement
    {
        int algorithm;
        int specs;     // how many specs the text holds
        int position;  // which of them is the real filter
        bool onHalves; // else after the transformer (after the post low-pass for algorithm 3)
        bool feedbackFiltered;
    };
    const placement cases[] = {
        { 0, 4, 0, false, true }, { 0, 4, 1, false, true }, { 0, 4, 2, false, true }, { 0, 4, 3, false, true },
        { 1, 4, 0, true, true },  { 1, 4, 1, true, true },  { 1, 4, 2, true, true },  { 1, 4, 3, false, true },
        { 2, 4, 0, true, true },  { 2, 4, 1, true, true },  { 2, 4, 2, true, true },  { 2, 4, 3, true, true },
        { 3, 4, 0, false, false }, { 3, 4, 1, false, false }, { 3, 4, 2, false, false }, { 3, 4, 3, false, false },
        // Two specs: filter 0 is the head, filter 1 the tail. Three: the
        // four-filter layout, filter 3 "none", so all three are the head.
        { 1, 2, 0, true, true },  { 1, 2, 1, false, true }, { 1, 3, 2, true, true },  { 0, 3, 2, false, true },
    };
    for (const auto& c : cases)
    {
        juce::StringArray specs;
        for (int i = 0; i < c.specs; ++i)
            specs.add(i == c.position ? real : "t=none");
        const auto got = run(specs.joinIntoString(","), c.algorithm, x);
        const auto& expected = c.onHalves ? halves : after;
        const double e = distance(got.out, expected);
        const auto& feedbackExpected = !c.feedbackFiltered ? bare.feedback
                                       : c.onHalves        ? bareOfFiltered.feedback
                                                           : feedbackAfter;
        const double ef = distance(got.feedback, feedbackExpected);
        std::printf("[power] %s algorithm %d, %d specs, filter %d %s: OutA off by %.2e, Feedback by %.2e\n",
                    precision(), c.algorithm, c.specs, c.position, c.onHalves ? "on the halves" : "after", e, ef);
        EXPECT_LT(e, 0.002 * apart) << "algorithm " << c.algorithm << ", " << c.specs << " specs, filter "
                                    << c.position;
        EXPECT_LT(ef, 0.002 * apart) << "Feedback, algorithm " << c.algorithm << " filter " << c.position;
    }
}

// Supply ------------------------------------------------------------------------------
//
// The 7410 supply feeding the stage's HT and HT2, its Drain on the stage's
// output as in an amplifier. With its own 10 ohm source resistance the
// heaviest load the stage reports (1150 ohm) keeps 99 % of the source
// voltage, too little sag to follow; 330 ohm leaves 78 %.

juce::var ohms(double value)
{
    return componentcode::fromResistance(value).toResistorVar();
}

TEST_P(PowerStageNetwork, SupplyPublishesTheRailsAndVdropOfItsOperatingPoint)
{
    for (double sourceOhms : { 10.0, 330.0 })
    {
        networkoptions o;
        o.is64bit = is64bit();
        o.supply = true;
        rig r(o);
        ASSERT_TRUE(r.module.getNotices().empty()) << r.module.getNotices().front().text;
        r.module.setCircuitParameter(kSupply, "RINPUT", ohms(sourceOhms));
        r.prepare();
        auto* supply = r.supply();
        auto* stage = r.stage();
        const juce::StringArray deck = is64bit() ? asNetlist<double>(supply).modelA.opDeck.lines
                                                 : asNetlist<float>(supply).modelA.opDeck.lines;

        // The rails: the simulator's operating point of the deck the supply
        // built with the loads the stage reported.
        const juce::StringArray nodes { "ht", "ht2", "a", "b", "c" };
        std::vector<std::vector<cd>> op;
        juce::String why;
        ASSERT_TRUE(qv::simulatorRun(deck, "op", nodes, op, why)) << why;
        for (int i = 0; i < 5; ++i)
        {
            const double volts = op[(size_t) i].at(0).real();
            std::printf("[supply] %s RINPUT %.0f: %-4s simulator %9.4f V, published %9.4f V\n", precision(),
                        sourceOhms, nodes[i].toRawUTF8(), volts, (double) supply->getOutputMeta(i, "V"));
            EXPECT_NEAR((double) supply->getOutputMeta(i, "V"), volts, 1e-6 * volts) << nodes[i];
            EXPECT_NEAR(supply->getOutputValuePtr(i)[0], volts, 1e-6 * volts) << nodes[i];
            EXPECT_EQ(supply->getOutputValuePtr(i)[1], 1.0f) << nodes[i];
            if (i < 2)
            {
                EXPECT_NEAR((double) stage->getParameterValue(i == 0 ? "VHT" : "VHT2"), volts, 1e-6 * volts);
            }
        }

        // "Vdrop": the main rail's share of the source voltage with the
        // heaviest load the stage reports on HT and nothing else drawing.
        const double heaviest = (double) supply->getParameterValue("RLOADHTmin");
        EXPECT_NEAR(heaviest, 1150.0, 1e-9) << "half of half the 4000 ohm primary plus the 150 ohm cathode resistor";
        juce::StringArray heavy;
        for (const auto& line : deck)
        {
            auto t = juce::StringArray::fromTokens(line, " ", "");
            if (t.size() == 4 && t[0].startsWithIgnoreCase("RLOAD"))
            {
                t.set(3, t[0].equalsIgnoreCase("RLOADHT") ? juce::String(heaviest, 6) : juce::String("1e12"));
                heavy.add(t.joinIntoString(" "));
            }
            else
                heavy.add(line);
        }
        std::vector<std::vector<cd>> loaded;
        ASSERT_TRUE(qv::simulatorRun(heavy, "op", { "ht" }, loaded, why)) << why;
        const double share = loaded[0].at(0).real() / (double) supply->getParameterValue("fReferenceVolt");
        const double vdrop = (double) supply->getOutputMeta(0, "Vdrop");
        std::printf("[supply] %s RINPUT %.0f: Vdrop %.6f, simulator's share under the heaviest load %.6f\n",
                    precision(), sourceOhms, vdrop, share);
        EXPECT_NEAR(vdrop, share, 1e-6);
        EXPECT_EQ(is64bit() ? asNetlist<double>(stage).sagCurveReady : asNetlist<float>(stage).sagCurveReady,
                  vdrop < 0.97)
            << "the stage analyses its sagged model exactly when the supply drops by 3 % or more";
        EXPECT_TRUE(r.module.getNotices().empty()) << r.module.getNotices().front().text;

        // A supply that drops by less than 3 % does not step: even under full
        // drive its rails stay put and the weight stays 1.
        if (vdrop >= 0.97)
        {
            const auto driven = r.step(sine(8.0, 1000.0, (size_t) (0.2 * kRate)));
            EXPECT_EQ(*std::min_element(driven.weight.begin(), driven.weight.end()), 1.0f);
            EXPECT_EQ(driven.volts.back(), supply->getOutputValuePtr(0)[0]);
        }
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

TEST_P(PowerStageNetwork, UnderLoadTheSupplySagsAndTheStageBlendsTowardItsSaggedModel)
{
    networkoptions o;
    o.is64bit = is64bit();
    o.supply = true;
    rig r(o);
    r.module.setCircuitParameter(kSupply, "RINPUT", ohms(330.0));
    // Each rebuild analyses the stage at the rail voltage the supply gave
    // for the loads of the rebuild before; after three the operating points
    // agree, so the rebuilds below replay the same models.
    for (int i = 0; i < 3; ++i)
        r.prepare();
    auto* supply = r.supply();
    ASSERT_TRUE(is64bit() ? asNetlist<double>(r.stage()).sagCurveReady : asNetlist<float>(r.stage()).sagCurveReady);
    const float railVolts = supply->getOutputValuePtr(0)[0];

    // No drive, no current: the rail stays at its operating point, weight 1.
    {
        const auto quiet = r.step(std::vector<float>((size_t) (0.5 * kRate), 0.0f));
        const auto [lowest, highest] = std::minmax_element(quiet.weight.begin(), quiet.weight.end());
        const auto [lowV, highV] = std::minmax_element(quiet.volts.begin(), quiet.volts.end());
        std::printf("[supply] %s idle: weight %.7f .. %.7f, rail %.4f .. %.4f V\n", precision(), *lowest, *highest,
                    *lowV, *highV);
        EXPECT_GE(*lowest, 1.0f - 1e-5f);
        EXPECT_LE(*highest, 1.0f);
        EXPECT_NEAR(*lowV, railVolts, 1e-5 * railVolts);
        for (float y : quiet.out)
            ASSERT_EQ(y, 0.0f);
    }

    // Driven into clipping: the stage's output draws the rail down.
    const double hz = 1000.0;
    const auto drive = sine(8.0, hz, (size_t) (1.0 * kRate));
    r.prepare();
    const auto loaded = r.step(drive);

    // The same drive with the supply's step switched off and the weight held
    // at 1 (the nominal model) and at 0 (the sagged model alone).
    auto held = [&](float weight) {
        r.prepare();
        supply->bIsSaggy = false; // the no-op step: the pins keep what reset wrote
        r.module.markOrderDirty(); // the prepare chose the supply's routine already
        supply->getOutputValuePtr(0)[1] = weight;
        auto t = r.step(drive);
        supply->bIsSaggy = true;
        return t;
    };
    const auto nominal = held(1.0f);
    const auto sagged = held(0.0f);

    const size_t period = (size_t) (kRate / hz);
    const size_t tail = loaded.out.size() - 10 * period;
    const double lastWeight = loaded.weight.back();
    double meanWeight = 0.0;
    for (size_t n = tail; n < loaded.out.size(); ++n)
        meanWeight += loaded.weight[n] / (double) (10 * period);
    const double levelLoaded = rms(loaded.out, tail, 10 * period);
    const double levelNominal = rms(nominal.out, tail, 10 * period);
    const double levelSagged = rms(sagged.out, tail, 10 * period);
    std::printf("[supply] %s after 1 s at 8 Vpk: weight %.3f (mean of the last 10 ms %.3f), rail %.1f V of %.1f V\n",
                precision(), lastWeight, meanWeight, loaded.volts.back(), railVolts);
    std::printf("[supply] %s output %.2f V rms; nominal model %.2f, sagged model %.2f: %.3f of the way down\n",
                precision(), levelLoaded, levelNominal, levelSagged,
                (levelNominal - levelLoaded) / (levelNominal - levelSagged));
    EXPECT_LT(lastWeight, 0.9);

    // What the pin carries: the weight falls from 1 at the operating point to
    // 0 where the rail has dropped by the full-load drop, 1 - "Vdrop".
    const double fullLoadDrop = 1.0 - (double) supply->getOutputMeta(0, "Vdrop");
    for (size_t n = 0; n < loaded.weight.size(); n += 97)
    {
        const double expected = juce::jlimit(0.0, 1.0, 1.0 - (1.0 - loaded.volts[n] / railVolts) / fullLoadDrop);
        ASSERT_NEAR(loaded.weight[n], expected, 2e-5) << "sample " << n;
    }
    EXPECT_LT(levelSagged, levelNominal - 0.03 * levelNominal) << "the sagged model is quieter";
    EXPECT_LT(levelLoaded, levelNominal);
    EXPECT_GT(levelLoaded, levelSagged);
    EXPECT_NEAR((levelNominal - levelLoaded) / (levelNominal - levelSagged), 1.0 - meanWeight, 0.05);

    // Sample by sample the output is the weight's blend of the two models
    // (the transformer between blend and output is nearly linear).
    double error = 0.0, span = 0.0;
    for (size_t n = period; n < loaded.out.size(); ++n)
    {
        const double w = loaded.weight[n];
        const double blend = w * nominal.out[n] + (1.0 - w) * sagged.out[n];
        error += (loaded.out[n] - blend) * (loaded.out[n] - blend);
        span += (nominal.out[n] - sagged.out[n]) * (nominal.out[n] - sagged.out[n]);
    }
    std::printf("[supply] %s output off the weight's blend by %.4f of the two models' difference (RMS)\n",
                precision(), std::sqrt(error / span));
    EXPECT_LT(std::sqrt(error / span), 0.05);
}

// Failures ------------------------------------------------------------------------------

TEST_P(PowerStageNetwork, AStageWhoseAnalysisFailsPlaysSilenceAndSaysSoOnce)
{
    // Every simulator run of the first analyses dies with its worker: a
    // deck that takes the simulator down is a failure the stage survives.
    // (A stored value no part can have, such as a negative cathode resistor,
    // no longer reaches a deck: it is held to its kind's range.)
    alerts.clear();
    networkoptions o;
    o.is64bit = is64bit();
    rig r(o);
    qv::spiceInjectWorkerFault(qv::spiceworkerfault::crash, 1000);
    // A failed analysis leaves the tables as they were: empty, which gives 0
    // whatever the drive.
    r.prepare();
    r.prepare();
    qv::spiceInjectWorkerFault(qv::spiceworkerfault::none, 0);
    const auto x = sine(8.0, 1000.0, 2400);
    for (int block = 0; block < 4; ++block)
    {
        const auto t = r.step(x);
        for (size_t n = 0; n < x.size(); ++n)
        {
            ASSERT_EQ(t.stageOut[n], 0.0f) << "sample " << n;
            ASSERT_EQ(t.feedback[n], 0.0f) << "sample " << n;
        }
    }
    juce::StringArray reports = alerts;
    for (const auto& n : r.module.getNotices())
        reports.add(n.text);
    for (const auto& text : reports)
        std::printf("[power] %s: %s\n", precision(), text.toRawUTF8());
    // One report per analysis that failed, and nothing else.
    const char* const expected[] = { "could not run the operating point analysis",
                                     "could not run the DC transfer analysis",
                                     "could not run the transfer (InA) analysis" };
    ASSERT_EQ(reports.size(), (int) std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_TRUE(reports[(int) i].contains(expected[i])) << reports[(int) i];
}

// A valve model that the stock tables do not hold never reaches a deck: the
// stage keeps playing its declared valve and says which name it refused.
TEST_P(PowerStageNetwork, AnUnknownValveModelIsRefusedAndTheDeclaredOnePlays)
{
    alerts.clear();
    networkoptions o;
    o.is64bit = is64bit();
    rig r(o);
    r.module.setCircuitParameter(kStage, "U1", "no_such_valve");
    r.prepare();
    const auto t = r.step(sine(8.0, 1000.0, 2400));
    float peak = 0.0f;
    for (float v : t.stageOut)
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 1.0f);
    juce::StringArray reports = alerts;
    for (const auto& n : r.module.getNotices())
        reports.add(n.text);
    ASSERT_FALSE(reports.isEmpty());
    for (const auto& text : reports)
        EXPECT_TRUE(text.contains("\"no_such_valve\"") && text.contains("is not a model of the tables")) << text;
}

TEST_P(PowerStageNetwork, AnImpedanceAlgorithmOutsideTheMenuPassesTheDriveThrough)
{
    networkoptions o;
    o.is64bit = is64bit();
    rig r(o);
    r.prepare();
    const auto x = sine(8.0, 1000.0, 960);
    const auto before = r.step(x);
    const float lastFeedback = before.feedback.back();
    ASSERT_NE(lastFeedback, 0.0f);
    for (int algorithm : { 4, -1 })
    {
        r.module.setCircuitParameter(kStage, "iImpedanceAlgorithm", algorithm);
        r.module.markOrderDirty();
        const auto t = r.step(x);
        for (size_t n = 0; n < x.size(); ++n)
        {
            ASSERT_EQ(t.stageOut[n], x[n]) << "algorithm " << algorithm << " sample " << n;
            ASSERT_EQ(t.feedback[n], lastFeedback) << "Feedback is not written";
        }
    }
    EXPECT_TRUE(r.module.getNotices().empty());
}

INSTANTIATE_TEST_SUITE_P(Precision, PowerStageNetwork, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "double" : "float"); });
} // namespace
} // namespace
} // namespace powerstage_network_tests
