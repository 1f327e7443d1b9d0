#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/framework/standarddigital.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedeckreader.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/tonestacks/powersupply.h"
#include "tools/qv-netrun/netrunmodule.h"
#include "tools/qv-netrun/netruntestcircuits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <mutex>
#include <vector>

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

// A phase splitter for tests: "Out" = "fFactor" (default -1) times "In".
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

    void declareParameters() override { this->addParameter("fFactor", -1.0, false); }
    void reset() override { factor = static_cast<T>((double) this->getParameterValue("fFactor")); }
    qv::SampleEntry getKernel(bool mono) override { return this->template standardKernel<testsplitter>(mono); }
    void processMono() override
    {
        const auto y = static_cast<float>(factor * static_cast<T>(this->inputs[0].value[0]));
        this->outputs[0].value[0] = this->outputs[0].value[1] = y;
    }
    void processStereo() override
    {
        this->outputs[0].value[0] = static_cast<float>(factor * static_cast<T>(this->inputs[0].value[0]));
        this->outputs[0].value[1] = static_cast<float>(factor * static_cast<T>(this->inputs[0].value[1]));
    }

private:
    T factor = T(-1);
};

constexpr const char* kSplitterType = "qvtest splitter";

void registerTestCircuits()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qv::registerNetrunTestCircuits();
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
    const char* stageType = "standard_powerstage_01";
    const char* outputPin = "OutA"; // which stage output the module output plays
};

std::unique_ptr<juce::XmlElement> network(const networkoptions& o)
{
    const juce::String bits = o.is64bit ? "1" : "0";
    juce::String text = "<circuitnetwork>"
                        "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>";
    if (o.splitter)
        text << "<circuit stockname=\"" << kSplitterType << "\" SUID=\"2\" bIs64bit=\"" << bits
             << "\"><nodemap In=\"a\" Out=\"b\"/></circuit>";
    text << "<circuit stockname=\"" << o.stageType << "\" SUID=\"" << kStage << "\" bIs64bit=\"" << bits
         << "\"><nodemap InA=\"a\" InA_neg=\"" << (o.splitter ? "b" : "a") << "\""
         << (o.supply ? " HT=\"vht\" HT2=\"vht2\"" : "") << " OutA=\"out\" Feedback=\"fb\"/></circuit>";
    if (o.supply)
        text << "<circuit stockname=\"powersupply_7410\" SUID=\"" << kSupply << "\" bIs64bit=\"" << bits
             << "\"><nodemap Drain=\"out\" VHT=\"vht\" VHT2=\"vht2\"/></circuit>";
    text << "<circuit stockname=\"moduleoutput\" SUID=\"6\"><nodemap MODULEOUTPUT=\""
         << (juce::String(o.outputPin) == "Feedback" ? "fb" : "out") << "\"/></circuit>"
         << "</circuitnetwork>";
    return juce::parseXML(text);
}

// The harness with a network loaded; parameters set before prepare go into
// the circuits' stored state.
struct rig
{
    explicit rig(const networkoptions& o) : options(o)
    {
        registerTestCircuits();
        module.loadCircuitNetwork(*network(o));
    }

    II_circuit* stage() const { return module.findCircuit(kStage); }
    II_circuit* supply() const { return module.findCircuit(kSupply); }

    template <typename T>
    spicecircuit<T>& stageAs() const
    {
        return dynamic_cast<spicecircuit<T>&>(*stage());
    }

    void prepare() { module.prepare(kRate, 256); }

    // Plays x in place through the module output.
    void play(std::vector<float>& x)
    {
        for (size_t at = 0; at < x.size(); at += 256)
            module.process(x.data() + at, nullptr, (int) std::min<size_t>(256, x.size() - at));
    }

    networkoptions options;
    qv::NetrunModule module { "power" };
};

std::vector<float> sine(double amplitude, double hz, size_t count)
{
    std::vector<float> y(count);
    for (size_t n = 0; n < count; ++n)
        y[n] = (float) (amplitude * std::sin(2.0 * kPi * hz * (double) n / kRate));
    return y;
}

// A harmonic's RMS level by a single-bin DFT over whole periods.
template <typename S>
double binLevel(const std::vector<S>& y, size_t start, size_t count, double hz)
{
    cd sum(0.0, 0.0);
    for (size_t n = 0; n < count; ++n)
        sum += (double) y[start + n] * std::polar(1.0, -2.0 * kPi * hz * (double) n / kRate);
    return std::abs(sum) * 2.0 / (double) count / std::sqrt(2.0);
}

template <typename S>
double binDb(const std::vector<S>& y, size_t start, size_t count, double hz)
{
    return 20.0 * std::log10(binLevel(y, start, count, hz) + 1e-30);
}

template <typename S>
double rms(const std::vector<S>& y, size_t start, size_t count)
{
    double sum = 0.0;
    for (size_t n = start; n < start + count; ++n)
        sum += (double) y[n] * (double) y[n];
    return std::sqrt(sum / (double) count);
}

// The simulator's side ------------------------------------------------------------------

bool isAnalysisCard(const juce::String& line)
{
    for (const char* card : { ".ac", ".pz", ".op", ".dc", ".tran", ".noise" })
        if (line.upToFirstOccurrenceOf(" ", false, false).equalsIgnoreCase(card))
            return true;
    return false;
}

// The cards the simulator loads for deck lines, without the deck's own
// analysis cards.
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

// Runs one analysis command on deck lines and hands back its plot.
bool simulatorRun(const juce::StringArray& deckLines, const juce::String& command, qv::spiceplot& plot,
                  juce::String& why)
{
    std::lock_guard<std::recursive_mutex> guard(qv::spiceLock());
    qv::spicelibraryscope scope;
    auto& session = qv::spicesession::instance();
    if (session.load(simulatorCards(deckLines)) != 0)
    {
        why = "load failed: " + qv::spiceLastFailureText();
        return false;
    }
    const bool ran = session.analyse(command.toStdString()) == 0;
    if (ran)
        session.readPlot(plot);
    else
        why = command + " failed: " + qv::spiceLastFailureText();
    session.unload();
    return ran;
}

const qv::spicevector* nodeVector(const qv::spiceplot& plot, const std::string& node)
{
    if (const auto* v = plot.find(node))
        return v;
    return plot.find("v(" + node + ")");
}

// V(OutA) of a deck's AC analysis at one frequency.
bool simulatorAc(const juce::StringArray& deckLines, double hz, cd& result)
{
    qv::spiceplot plot;
    juce::String why;
    if (!simulatorRun(deckLines, "ac lin 1 " + juce::String(hz) + " " + juce::String(hz), plot, why))
        return false;
    const auto* v = nodeVector(plot, "outa");
    if (v == nullptr || v->values.empty())
        return false;
    result = v->values[0];
    return true;
}

// V(OutA) of the stage's full deck (its nonlinear models, the source
// impedance it sees) driven at InA by a sine of the given (signed) amplitude,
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
    const double stop = from + (double) count / kRate;
    qv::spiceplot plot;
    if (!simulatorRun(lines, "tran 4u " + juce::String(stop, 6) + " 0 4u", plot, why))
        return false;
    const auto* time = plot.find("time");
    const auto* v = nodeVector(plot, "outa");
    if (time == nullptr || v == nullptr || v->values.size() != time->values.size() || time->values.size() < 2)
    {
        why = "no transient result";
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
    auto x = sine(8.0, hz, settle + measure);
    same.play(x);
    double peak = 0.0;
    for (float v : x)
        peak = std::max(peak, (double) std::fabs(v));
    EXPECT_EQ(peak, 0.0) << "equal drive on both grids";

    networkoptions pushpull = common;
    pushpull.splitter = true;
    rig opposite(pushpull);
    opposite.prepare();
    auto y = sine(8.0, hz, settle + measure);
    opposite.play(y);
    double h[6];
    for (int k = 1; k <= 5; ++k)
    {
        h[k] = binDb(y, settle, measure, hz * k);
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
    const juce::StringArray deck = is64bit() ? r.stageAs<double>().modelA.acDeck[0].lines
                                             : r.stageAs<float>().modelA.acDeck[0].lines;
    ASSERT_GT(deck.size(), 2);

    const double levelDbv = -20.0;
    for (double hz : { 100.0, 1000.0, 5000.0 })
    {
        cd h;
        ASSERT_TRUE(simulatorAc(deck, hz, h)) << hz << " Hz";
        r.prepare(); // from cleared histories
        const size_t settle = (size_t) (0.3 * kRate);
        const size_t measure = (size_t) std::lround(std::floor(hz * 0.1) * kRate / hz);
        auto y = sine(std::sqrt(2.0) * std::pow(10.0, levelDbv / 20.0), hz, settle + measure);
        r.play(y);
        const double kernelDb = binDb(y, settle, measure, hz);
        const double simulatorDb = levelDbv + 20.0 * std::log10(2.0 * std::abs(h));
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
    if (half.empty())
    {
        const bool ok = is64bit()
                            ? simulatorTransient(r.stageAs<double>(), amplitude, hz, 0.05, measure + halfPeriod, half, why)
                            : simulatorTransient(r.stageAs<float>(), amplitude, hz, 0.05, measure + halfPeriod, half, why);
        ASSERT_TRUE(ok) << why;
    }
    std::vector<double> reference(measure);
    for (size_t n = 0; n < measure; ++n)
        reference[n] = half[n + halfPeriod] - half[n];

    const double k1 = binDb(y, settle, measure, hz), s1 = binDb(reference, 0, measure, hz);
    for (int k = 1; k <= 5; ++k)
    {
        const double kn = binDb(y, settle, measure, hz * k);
        const double sn = binDb(reference, 0, measure, hz * k);
        std::printf("[power] %s %.1f Vpk H%d: network %8.2f dBV (%7.2f dBc), simulator %8.2f dBV (%7.2f dBc)\n",
                    precision(), amplitude, k, kn, kn - k1, sn, sn - s1);
        if (k % 2 == 1)
        {
            EXPECT_NEAR(kn, sn, 3.0) << "H" << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Precision, PowerStageNetwork, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "double" : "float"); });
} // namespace
