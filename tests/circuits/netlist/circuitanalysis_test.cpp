#include "circuits/framework/showalert.h"
#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>

namespace circuitanalysis_tests
{
namespace
{

// The circuit-side analyses end to end: definitions written here, decks built
// by the circuit, analysed by the simulator, fitted into the run-time model,
// and the result compared with closed forms or the simulator's own AC sweep.
namespace
{
using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kRate = 48000.0;

struct row
{
    const char* name;
    double value;
    double taper = 0.0;
    const char* text = "";
};

// A netlist circuit whose definition the test gives: the AC text, the DC and
// capacitor-free texts, the component rows, kind and pins.
template <typename T>
class netstage : public spicecircuit<T>
{
public:
    netstage(const juce::String& name, jcModuleServices* module)
        : spicecircuit<T>(name, 1, juce::ValueTree("circuit"), nullptr, module)
    {
        this->sampleRate = kRate;
    }

    void define(int kind, const juce::String& ac, const juce::String& dc, const juce::String& op,
                std::initializer_list<row> rows, juce::StringArray ins = { "InA" }, juce::StringArray outs = { "OutA" })
    {
        auto& d = this->modelA.definition;
        d.netlistText[0] = ac;
        d.netlistText[1] = dc;
        d.netlistText[2] = op;
        for (const auto& r : rows)
        {
            spicecomponent c;
            c.name = r.name;
            c.value = r.value;
            c.taper = r.taper;
            c.text = r.text;
            d.components.push_back(c);
        }
        d.kind = kind;
        d.bInputA = d.bOutputA = 1;
        d.inputPins = ins;
        d.outputPins = outs;
        this->finishDefinition();
        this->declareParameters();
        this->sampleRateChanged();
    }
};

// The response of a pole filter at f Hz, from its impulse response.
cd digitalResponse(polefilter<double, 24>& f, double hz, int length = 1 << 15)
{
    f.clearHistories();
    cd sum(0.0, 0.0);
    for (int n = 0; n < length; ++n)
    {
        const double y = f.processSample(n == 0 ? 1.0 : 0.0, 0);
        sum += y * std::polar(1.0, -2.0 * kPi * hz * n / kRate);
    }
    f.clearHistories();
    return sum;
}

double dB(cd h)
{
    return 20.0 * std::log10(std::abs(h));
}

// The simulator's own AC sweep of a built deck at OutA, at the given
// frequencies (the deck's analysis cards replaced by one ".ac").
std::vector<cd> simulatorSweep(const juce::StringArray& deckLines, const std::vector<double>& frequencies)
{
    std::vector<cd> result;
    std::lock_guard<std::recursive_mutex> guard(qv::spiceLock());
    qv::spicelibraryscope scope;
    auto& session = qv::spicesession::instance();
    for (double hz : frequencies)
    {
        std::vector<std::string> cards;
        for (const auto& l : deckLines)
            if (!l.startsWith("."))
                cards.push_back(l.toStdString());
        cards.push_back(".end");
        if (session.load(cards) != 0)
            return {};
        const juce::String command = "ac lin 1 " + juce::String(hz) + " " + juce::String(hz);
        if (session.analyse(command.toStdString()) != 0)
            return {};
        qv::spiceplot plot;
        session.readPlot(plot);
        const qv::spicevector* v = plot.find("outa");
        if (v == nullptr)
            v = plot.find("v(outa)");
        if (v == nullptr || v->values.empty())
            return {};
        result.push_back(v->values[0]);
        session.unload();
    }
    return result;
}

class CircuitAnalysis : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SpiceInitialise();
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
    }
    void TearDown() override { qv::setAlertSink(previousSink); }

    qv::NetrunModule module { "analyses" };
    juce::StringArray alerts;
    qv::AlertSink previousSink;
};

const char* const kRcLowpass = "* rc low-pass\nVA InA 0 0 AC 1\nR1 InA OutA {R1}\nC1 OutA 0 {C1}\n";

TEST_F(CircuitAnalysis, RcLowpassPoleFilterMatchesTheClosedForm)
{
    netstage<double> rc("rc", &module);
    rc.define(1, kRcLowpass, {}, {}, { { "R1", 10000.0 }, { "C1", 100e-9 } });
    rc.updateModel();

    auto& f = rc.modelA.poleFilter[0];
    ASSERT_TRUE(f.designValid);
    for (double hz : { 20.0, 100.0, 159.15, 1000.0, 5000.0 })
    {
        const cd analogue = 1.0 / cd(1.0, 2.0 * kPi * hz * 10000.0 * 100e-9);
        // The z-plane mapping of the pole departs slowly towards Nyquist.
        EXPECT_NEAR(dB(digitalResponse(f, hz)), dB(analogue), hz <= 1000.0 ? 0.1 : 0.25) << hz << " Hz";
    }
    EXPECT_NEAR(rc.getModelPeak(), 1.0, 0.01);

    // An unchanged deck is not analysed again.
    const int runs = rc.analysisRuns;
    rc.updateModel();
    EXPECT_EQ(rc.analysisRuns, runs);
    // A new sample rate forgets what was analysed.
    rc.sampleRate = 96000.0;
    rc.sampleRateChanged();
    rc.updateModel();
    EXPECT_GT(rc.analysisRuns, runs);
}

TEST_F(CircuitAnalysis, DividerOutputImpedanceReachesTheNextCircuit)
{
    // Upstream: a divider whose top half is a pot; downstream: a load that
    // reads the impedance driving it.
    netstage<float> divider("divider", &module);
    divider.define(1, "* divider\nVA InA 0 0 AC 1\nR1 InA OutA {RPOT_TOP*POSITION_RPOT_TOP+1}\nR2 OutA 0 {R2}\n", {}, {},
                   { { "RPOT_TOP", 20000.0 }, { "POSITION_RPOT_TOP", 0.5 }, { "R2", 4700.0 } });
    netstage<float> load("load", &module);
    load.define(1, "* load\nVA InA 0 0 AC 1\nR3 InA OutA {META_OUTZ_RInA}\nC1 OutA 0 {C1}\n", {}, {},
                { { "META_OUTZ_RInA", 1.0 }, { "C1", 10e-9 } });
    EXPECT_TRUE(load.bUsesSourceImpedance);
    EXPECT_FALSE(divider.bUsesSourceImpedance);
    load.setPinLabel("InA", "n1");
    load.connectInput(divider.getOutputPin(0), "n1");

    auto parallel = [](double a, double b) { return a * b / (a + b); };
    EXPECT_NEAR((double) divider.getOutputMeta(0, "outz"), parallel(10001.0, 4700.0), 1.0);
    load.updateModel();
    EXPECT_TRUE(load.modelA.acDeck[0].text.contains("R3 InA OutA 3197.")) << load.modelA.acDeck[0].text;
    // The low-pass corner follows the source resistance.
    const double corner = 1.0 / (2.0 * kPi * parallel(10001.0, 4700.0) * 10e-9);
    EXPECT_NEAR(dB(digitalResponse(load.modelA.poleFilter[0], corner)), -3.01, 0.15);

    // Moving the pot re-analyses the divider and tells the load, which
    // re-analyses with the new impedance and sends nothing on.
    const int loadRuns = load.analysisRuns;
    divider.storeAndApplyParameter("POSITION_RPOT_TOP", 0.0, false, true);
    EXPECT_GT(load.analysisRuns, loadRuns);
    EXPECT_TRUE(load.modelA.acDeck[0].text.contains("R3 InA OutA 0.999")) << load.modelA.acDeck[0].text;

    // A notice to a circuit that does not use the impedance does nothing.
    const int dividerRuns = divider.analysisRuns;
    divider.setParameter("<meta>", "outz");
    EXPECT_EQ(divider.analysisRuns, dividerRuns);
}

TEST_F(CircuitAnalysis, DiodeClipperTableFollowsShockley)
{
    // 1k into a diode to ground, swept at dcinput.
    const double is = 2.52e-9, n = 1.752, r = 1000.0;
    netstage<double> clip("clipper", &module);
    clip.define(4, "* clipper\nVA InA 0 0 AC 1\nR1 InA OutA {R1}\nD1 OutA 0 {D1}\n.model DCLIP D(IS=2.52n N=1.752)\n",
                "* clipper dc\nR1 dcinput OutA {R1}\nD1 OutA 0 {D1}\n.model DCLIP D(IS=2.52n N=1.752)\n"
                "VDCINPUT dcinput 0 0\n.dc VDCINPUT 0 1 0.1\n",
                {}, { { "R1", r }, { "D1", 0.0, 0.0, "DCLIP" } });
    clip.analyseDc();
    const auto& table = clip.modelA.flatFilter.table;
    ASSERT_GT(table.pointCount, 20);

    // Shockley's diode at the simulator's 27 degrees C, solved on the load line.
    const double vt = 1.380649e-23 * 300.15 / 1.602176634e-19;
    auto diode = [&](double vin) {
        double lo = std::min(0.0, vin) - 1.0, hi = std::max(0.0, vin) + 1.0;
        for (int i = 0; i < 200; ++i)
        {
            const double v = 0.5 * (lo + hi);
            ((vin - v) / r > is * (std::exp(v / (n * vt)) - 1.0) ? lo : hi) = v;
        }
        return 0.5 * (lo + hi);
    };
    // The build appends its end extensions beyond the swept range.
    for (int i = 0; i < table.pointCount; ++i)
    {
        if (std::fabs(table.pointX[i]) <= 9.0)
        {
            EXPECT_NEAR(table.pointY[i], diode(table.pointX[i]), 2e-3) << "at " << table.pointX[i] << " V";
        }
    }
    EXPECT_LT(table.xMin, -8.0);
    EXPECT_GT(table.xMax, 8.0);

    // The same deck again: nothing runs.
    const int runs = clip.analysisRuns;
    clip.analyseDc();
    EXPECT_EQ(clip.analysisRuns, runs);
}

// The british tone stack of the netlist library, its rows as its family
// defines them.
template <typename T>
void defineBritishStack(netstage<T>& stack)
{
    const auto* texts = qv::netlistlibrary::get().find("tonestack_passive_british");
    ASSERT_NE(texts, nullptr);
    stack.define(1, texts->full, texts->dc, texts->capacitorFree,
                 { { "C1", 4.7e-10 }, { "C2", 2.2e-08 }, { "C3", 2.2e-08 }, { "R1", 33000 }, { "R2", 517000 },
                   { "META_OUTZ_RInA", 1300 }, { "POSITION_RPOT_TREBLE", 0.5 }, { "RPOT_TREBLE", 220000, 1 },
                   { "RPOT_BASS", 1000000, 9 }, { "POSITION_RPOT_BASS", 0.5 }, { "RPOT_MID", 25000, 1 },
                   { "POSITION_RPOT_MID", 0.5 } });
}

TEST_F(CircuitAnalysis, ToneStackMatchesTheSimulatorsAcSweep)
{
    netstage<float> stack("tonestack_passive_british", &module);
    defineBritishStack(stack);
    stack.updateModel();

    std::vector<double> frequencies;
    for (double hz = 20.0; hz <= 20001.0; hz *= 2.0)
        frequencies.push_back(hz);
    frequencies.push_back(20000.0);

    struct knobs
    {
        double treble, bass, mid;
    };
    for (const knobs k : { knobs { 0.5, 0.5, 0.5 }, knobs { 1.0, 0.0, 0.2 }, knobs { 0.0, 1.0, 1.0 },
                           knobs { 0.8, 0.3, 0.0 } })
    {
        stack.storeAndApplyParameter("POSITION_RPOT_TREBLE", k.treble, false, true);
        stack.storeAndApplyParameter("POSITION_RPOT_BASS", k.bass, false, true);
        stack.storeAndApplyParameter("POSITION_RPOT_MID", k.mid, false, true);
        auto& f = stack.modelA.poleFilter[0];
        ASSERT_TRUE(f.designValid);
        // Finish the glide to the new coefficients.
        while (f.transitionRemaining != 0)
            f.processSample(0.0, 0);

        const std::vector<cd> reference = simulatorSweep(stack.modelA.acDeck[0].lines, frequencies);
        ASSERT_EQ(reference.size(), frequencies.size());
        for (size_t i = 0; i < frequencies.size(); ++i)
            EXPECT_NEAR(dB(digitalResponse(f, frequencies[i])), dB(reference[i]), 0.5)
                << frequencies[i] << " Hz, treble " << k.treble << " bass " << k.bass << " mid " << k.mid;
    }
}

TEST_F(CircuitAnalysis, PotMoveReanalysesAndAnnouncesTheImpedance)
{
    netstage<float> stack("tonestack_passive_british", &module);
    defineBritishStack(stack);
    netstage<float> next("next", &module);
    next.define(1, "* next\nVA InA 0 0 AC 1\nR3 InA OutA {META_OUTZ_RInA}\nC1 OutA 0 {C1}\n", {}, {},
                { { "META_OUTZ_RInA", 1.0 }, { "C1", 1e-9 } });
    next.setPinLabel("InA", "n1");
    next.connectInput(stack.getOutputPin(0), "n1");
    stack.updateModel();
    next.updateModel();
    const double before = (double) stack.getOutputMeta(0, "outz");
    EXPECT_GT(before, 1000.0);

    int stackRuns = stack.analysisRuns, nextRuns = next.analysisRuns;
    stack.storeAndApplyParameter("POSITION_RPOT_TREBLE", 0.9, false, true);
    EXPECT_GT(stack.analysisRuns, stackRuns);
    EXPECT_GT(next.analysisRuns, nextRuns); // told "outz", asked again, re-analysed
    EXPECT_NE((double) stack.getOutputMeta(0, "outz"), before);
    EXPECT_GT(stack.modelA.poleFilter[0].transitionRemaining, 0); // a pot glides

    // A component value waits for the next model update.
    stackRuns = stack.analysisRuns;
    nextRuns = next.analysisRuns;
    stack.storeAndApplyParameter("R1", juce::var((juce::int64) 0), false, true);
    EXPECT_EQ(stack.analysisRuns, stackRuns);
    EXPECT_EQ(next.analysisRuns, nextRuns);

    // A switch changes the filters at once.
    stack.storeAndApplyParameter("SWITCH_BRIGHT", 1, false, true);
    EXPECT_EQ(stack.modelA.poleFilter[0].transitionRemaining, 0);

    EXPECT_TRUE(stack.usesParameter("RPOT_TREBLE"));
    EXPECT_TRUE(stack.usesParameter("R2"));
    EXPECT_FALSE(stack.usesParameter("RPOT_GAIN"));
}

// A stand-in supply: publishes its rail ("V") and its drop ("Vdrop").
class railsupply : public netstage<double>
{
public:
    using netstage<double>::netstage;
    juce::var getOutputMeta(int, const juce::String& key) override
    {
        if (key.equalsIgnoreCase("V"))
            return volts;
        if (key.equalsIgnoreCase("Vdrop"))
            return drop;
        return {};
    }
    juce::var volts = 250.0;
    juce::var drop;
};

// The library's common-cathode 12AX7 stage, its supply at pin VPP.
template <typename T>
void defineTubeStage(netstage<T>& stage)
{
    const auto* texts = qv::netlistlibrary::get().find("tubecircuit_standard_01");
    ASSERT_NE(texts, nullptr);
    stage.define(2, texts->full, texts->dc, texts->capacitorFree,
                 { { "VHT", 300 }, { "R1", 1e6 }, { "R2", 33000 }, { "R3", 1500 }, { "R4", 100000 },
                   { "C21", 22e-6 }, { "META_OUTZ_RInA", 1 }, { "V1a", 0, 0, "12AX7A_KR" },
                   { "<gm.v1a>", 0, 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}" } },
                 { "InA", "VPP" });
}

TEST_F(CircuitAnalysis, PairedPotReanalysesOnlyItsInput)
{
    netstage<double> mixer("mixer", &module);
    mixer.modelA.definition.parameterPins = { { "POSITION_RPOT_B", "InB" } };
    mixer.modelA.definition.bInputB = 1;
    mixer.define(5, "* mixer\nVA InA 0 0 AC 1\nVB InB 0 0 AC 1\nR1 InA OutA {R1}\n"
                    "R2 InB OutA {RPOT_B*POSITION_RPOT_B+1}\nC1 OutA 0 {C1}\n",
                 {}, {},
                 { { "R1", 10000.0 }, { "RPOT_B", 10000.0, 1 }, { "POSITION_RPOT_B", 0.5 }, { "C1", 100e-9 },
                   { "RPOT_A", 10000.0, 1 }, { "POSITION_RPOT_A", 0.5 } },
                 { "InA", "InB" });
    mixer.updateModel();
    ASSERT_TRUE(mixer.modelA.poleFilter[0].designValid); // InA_OutA
    ASSERT_TRUE(mixer.modelA.poleFilter[1].designValid); // InB_OutA
    const cd before = digitalResponse(mixer.modelA.poleFilter[0], 100.0);

    // Paired with InB: only side B is analysed again.
    int runs = mixer.analysisRuns;
    mixer.storeAndApplyParameter("POSITION_RPOT_B", 0.9, false, false);
    mixer.setParameter("POSITION_RPOT_B", 0.9);
    EXPECT_EQ(mixer.analysisRuns, runs + 1);
    EXPECT_TRUE(mixer.modelA.acDeck[1].text.contains("R2 InB OutA 9001"));
    EXPECT_NEAR(std::abs(digitalResponse(mixer.modelA.poleFilter[0], 100.0)), std::abs(before), 1e-12);

    // A parameter paired with no pin covers both sides: side A (whose deck
    // holds R2 grounded) catches up, side B's deck is unchanged and not run.
    runs = mixer.analysisRuns;
    mixer.storeAndApplyParameter("POSITION_RPOT_A", 0.2, false, true);
    EXPECT_EQ(mixer.analysisRuns, runs + 1);
    EXPECT_TRUE(mixer.modelA.acDeck[0].text.contains("R2 0 OutA 9001"));
    mixer.storeAndApplyParameter("POSITION_RPOT_A", 0.3, false, true);
    EXPECT_EQ(mixer.analysisRuns, runs + 1);
}

TEST_F(CircuitAnalysis, SupplyVoltsAndDropReachTheStage)
{
    railsupply supply("supply", &module);
    netstage<double> stage("stage", &module);
    defineTubeStage(stage);
    ASSERT_EQ(stage.getSupplyPinIndex(), 1);
    stage.setPinLabel("VPP", "ht");
    stage.connectInput(supply.getOutputPin(0), "ht");

    // The rail reaches the stage's parameters and its operating point; the
    // same deck again simulates nothing.
    stage.analyseSupply();
    EXPECT_EQ((double) stage.getParameterValue("VPP"), 250.0);
    EXPECT_EQ((double) stage.getParameterValue("VHT"), 250.0);
    EXPECT_EQ((double) stage.getParameterValue("VHT2"), 250.0);
    EXPECT_TRUE(stage.modelA.opDeck.text.contains("VHT VPP 0 250"));
    const auto* plate = qv::spiceFindValue(stage.modelA.opValues, "VoutA");
    ASSERT_NE(plate, nullptr);
    EXPECT_GT(plate->second, 80.0);
    EXPECT_LT(plate->second, 240.0);
    int runs = stage.analysisRuns;
    stage.analyseSupply();
    EXPECT_EQ(stage.analysisRuns, runs);

    // A supply that drops to 0.9 gives a sagged model B folded into model A.
    supply.drop = 0.9;
    stage.analyseDc();
    EXPECT_TRUE(stage.sagCurveReady);
    EXPECT_TRUE(stage.modelB.opDeck.text.contains("VHT VPP 0 225")) << stage.modelB.opDeck.text;
    EXPECT_GT(stage.modelA.flatFilter.table.pointCount, 20);
    EXPECT_GT(stage.modelB.flatFilter.table.pointCount, 20);
    EXPECT_EQ(stage.modelA.flatFilter.halfPeakToPeak, 4.5);

    // 0.98, or an integer 1, analyses model A only.
    for (const juce::var& drop : { juce::var(0.98), juce::var(1) })
    {
        supply.drop = drop;
        stage.analyseDc();
        EXPECT_FALSE(stage.sagCurveReady);
    }

    // A rail publishing nothing usable: 100 V, and the player is told once.
    module.clearNotices();
    supply.volts = 0.05;
    stage.analyseSupply();
    stage.analyseDc();
    EXPECT_EQ((double) stage.getParameterValue("VPP"), 100.0);
    ASSERT_EQ(module.getNotices().size(), 1u);
    EXPECT_TRUE(module.getNotices()[0].text.contains("100 V"));

    // The idle figures of a stage read out through textStats; none here.
    EXPECT_EQ(stage.getStoredValue("textStats").toString(), "");
    EXPECT_EQ(stage.getStoredValue("TEXTSTATS").toString(), "");
}

TEST_F(CircuitAnalysis, ModelUpdateByKind)
{
    // A power stage: transformer from its parameters, post low-pass from its row.
    netstage<float> power("power", &module);
    power.define(8, kRcLowpass, {}, {},
                 { { "R1", 10000.0 }, { "C1", 100e-9 }, { "<TransformerGain>", 0, 0, "{0.25}" },
                   { "<postlphz>", 0, 0, "{6000}" } });
    power.updateModel();
    EXPECT_FLOAT_EQ(power.transformerGain, 0.25f);
    EXPECT_FLOAT_EQ(power.transformer.inGain, 1e-4f);
    EXPECT_FLOAT_EQ(power.transformer.outGain, 1e4f);
    EXPECT_NEAR(power.transformer.leak, std::pow(0.5, 19.0 / kRate), 1e-7);
    EXPECT_EQ(power.postLowpass.frequency, 6000.0);
    EXPECT_EQ(power.speakerFilters[1][2].type, "none");
    EXPECT_TRUE(power.modelA.poleFilter[0].designValid);

    // A diode gate: model A with the diodes open, B closed, the switch
    // override gone afterwards.
    netstage<float> gate("gate", &module);
    gate.define(10, kRcLowpass, {}, {}, { { "R1", 10000.0 }, { "C1", 100e-9 } });
    gate.updateModel();
    EXPECT_TRUE(gate.modelA.poleFilter[0].designValid);
    EXPECT_TRUE(gate.modelB.poleFilter[0].designValid);
    EXPECT_FALSE(gate.getProperties().hasProperty("SWITCH_DIODE_OPENED_CLOSED"));
    EXPECT_EQ(gate.gateSmoother.frequency, 100.0);
    gate.storeAndApplyParameter("SWITCH_BYPASSED", true, false, true);
    EXPECT_TRUE(gate.bBypassed);
}

TEST_F(CircuitAnalysis, FailingDecksAreReportedAndTheNextRunIsUnaffected)
{
    netstage<double> rc("rc", &module);
    rc.define(1, kRcLowpass, {}, {}, { { "R1", 10000.0 }, { "C1", 100e-9 } });
    rc.updateModel();
    ASSERT_TRUE(rc.modelA.poleFilter[0].designValid);
    const cd good = digitalResponse(rc.modelA.poleFilter[0], 1000.0);

    // A singular circuit (two sources hold the output at different
    // voltages): the run fails, the player is told once, the fitted filter
    // stays.
    netstage<double> broken("broken", &module);
    broken.define(1, "* broken\nVA InA 0 0 AC 1\nC1 InA OutA {C1}\nV1 OutA 0 0\nV2 OutA 0 1\n", {}, {}, { { "C1", 1e-9 } });
    module.clearNotices();
    broken.updateModel();
    const int failedRuns = broken.analysisRuns;
    EXPECT_EQ(failedRuns, 10); // every attempt tried
    broken.storeAndApplyParameter("POSITION_X", 0.3, false, true);
    EXPECT_EQ(broken.analysisRuns, failedRuns); // the same deck is not retried
    ASSERT_EQ(module.getNotices().size(), 1u);
    EXPECT_TRUE(module.getNotices()[0].text.startsWith("broken: the simulator could not run the transfer (InA) analysis"))
        << module.getNotices()[0].text;

    // An unknown model: the deck is refused with the builder's alert and nothing runs.
    netstage<double> unknown("unknown", &module);
    unknown.define(4, kRcLowpass, "* dc\nR1 dcinput OutA 1k\nD1 OutA 0 {D1}\nVDCINPUT dcinput 0 0\n.dc VDCINPUT 0 1 0.1\n",
                   {}, { { "R1", 1000.0 }, { "C1", 1e-9 }, { "D1", 0.0, 0.0, "NOSUCHDIODE" } });
    const int runs = unknown.analysisRuns;
    unknown.analyseDc();
    EXPECT_EQ(unknown.analysisRuns, runs);
    EXPECT_FALSE(alerts.isEmpty());

    // The healthy circuit analyses as before.
    rc.modelA.definition.acDeckHash[0] = 0;
    rc.updateModel();
    EXPECT_NEAR(std::abs(digitalResponse(rc.modelA.poleFilter[0], 1000.0)), std::abs(good), 1e-9);
}

TEST_F(CircuitAnalysis, TwoThreadsAnalyseDifferentCircuits)
{
    netstage<double> rc("rc", &module);
    rc.define(1, kRcLowpass, {}, {}, { { "R1", 10000.0 }, { "C1", 100e-9 } });
    netstage<float> stack("tonestack_passive_british", &module);
    defineBritishStack(stack);

    std::thread first([&] {
        for (int i = 0; i < 8; ++i)
        {
            rc.modelA.definition.acDeckHash[0] = 0;
            rc.updateModel();
        }
    });
    std::thread second([&] {
        for (int i = 0; i < 8; ++i)
            stack.storeAndApplyParameter("POSITION_RPOT_TREBLE", 0.1 * i, false, true);
    });
    first.join();
    second.join();

    ASSERT_TRUE(rc.modelA.poleFilter[0].designValid);
    EXPECT_NEAR(dB(digitalResponse(rc.modelA.poleFilter[0], 159.155)), -3.01, 0.1);
    netstage<float> alone("tonestack_passive_british", &module);
    defineBritishStack(alone);
    alone.storeAndApplyParameter("POSITION_RPOT_TREBLE", 0.7, false, true);
    auto& a = alone.modelA.poleFilter[0];
    auto& b = stack.modelA.poleFilter[0];
    while (a.transitionRemaining != 0)
        a.processSample(0.0, 0);
    while (b.transitionRemaining != 0)
        b.processSample(0.0, 0);
    for (double hz : { 50.0, 500.0, 5000.0 })
        EXPECT_NEAR(dB(digitalResponse(a, hz)), dB(digitalResponse(b, hz)), 0.05);
}
} // namespace
} // namespace
} // namespace circuitanalysis_tests
