#include "circuits/netlist/netlistlibrary.h"
#include "tests/support/buildpaths.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/tubes/tubetremolo.h"
#include "tests/engine/modulefixture.h"
#include "tests/support/alloccount.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

namespace tubetremolo_tests
{
namespace
{

namespace
{
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A tremolo outside any module, its input pin reading `in`.
template <typename T>
struct Tremolo
{
    explicit Tremolo(juce::ValueTree properties = juce::ValueTree("circuit"))
        : c(std::make_unique<tube_tremolo<T>>("tube_tremolo", 1, properties, nullptr, nullptr))
    {
        c->loadNetlist();
        c->declareParameters();
        c->getInputPin(0)->value = in;
    }

    // Stores the value and applies it, as a module's parameter thread does.
    void set(const char* name, const juce::var& value) { c->storeAndApplyParameter(name, value, false, true); }

    void prepare(double fs = kRate)
    {
        c->sampleRate = fs;
        c->updateModel();
    }

    const float* mono(float x)
    {
        in[0] = x;
        in[1] = 12345.0f; // the mono routine never reads the right value
        tube_tremolo<T>::kernelMono(c.get());
        return c->getOutputValuePtr(0);
    }

    const float* stereo(float left, float right)
    {
        in[0] = left;
        in[1] = right;
        tube_tremolo<T>::kernelStereo(c.get());
        return c->getOutputValuePtr(0);
    }

    double rateHz() const { return c->phaseIncrement * c->sampleRate / 6.28; }

    float in[2] = {};
    std::unique_ptr<tube_tremolo<T>> c;
};

// A transfer curve of straight segments, kinked where the bias sweeps, so the
// gain a signal sees depends on the bias: slope 0.5 below -100, 1 above.
const double kKnotX[] = { -400.0, -100.0, 400.0 };
const double kKnotY[] = { -200.0, -50.0, 450.0 };

double brokenLine(double x)
{
    return x < kKnotX[1] ? kKnotY[1] + 0.5 * (x - kKnotX[1]) : kKnotY[1] + (x - kKnotX[1]);
}

template <typename T>
void useBrokenLine(tube_tremolo<T>& c)
{
    auto& table = c.modelA.flatFilter.table;
    table.reset();
    for (int i = 0; i < 3; ++i)
        table.addPoint(kKnotX[i], kKnotY[i], false);
    table.fit(true, false, false, 1.0, 0.0, true);
}

// The bias of sample n with the sine restarted at 0.
double biasAt(int n, double hz, double amplitude, double offset)
{
    return amplitude * std::sin(n * (hz * 6.28 / kRate)) + offset;
}

// The level of a steady tone of toneHz, one value per period of it.
std::vector<double> envelope(const std::vector<float>& y, double toneHz)
{
    const int period = (int) std::lround(kRate / toneHz);
    std::vector<double> env;
    for (size_t start = 0; start + (size_t) period <= y.size(); start += (size_t) period)
    {
        std::complex<double> sum;
        for (int i = 0; i < period; ++i)
            sum += (double) y[start + (size_t) i] * std::polar(1.0, -kTwoPi * i / period);
        env.push_back(2.0 * std::abs(sum) / period);
    }
    return env;
}

struct Modulation
{
    double hz = 0.0;    // strongest component of the level's movement
    double depth = 0.0; // share of the level lost at the bottom: 1 - min / max
};

// The modulation of an envelope sampled every `step` seconds, skipping the
// first `settle` values.
Modulation measureModulation(const std::vector<double>& env, double step, size_t settle)
{
    Modulation m;
    double lo = 1e30, hi = 0.0, mean = 0.0;
    for (size_t i = settle; i < env.size(); ++i)
    {
        lo = std::min(lo, env[i]);
        hi = std::max(hi, env[i]);
        mean += env[i];
    }
    mean /= (double) (env.size() - settle);
    m.depth = hi > 0.0 ? 1.0 - lo / hi : 0.0;
    double best = -1.0;
    for (double f = 0.2; f < 20.0; f += 0.005)
    {
        std::complex<double> sum;
        for (size_t i = settle; i < env.size(); ++i)
            sum += (env[i] - mean) * std::polar(1.0, -kTwoPi * f * step * (double) i);
        if (std::abs(sum) > best)
        {
            best = std::abs(sum);
            m.hz = f;
        }
    }
    return m;
}

std::vector<float> tone(int count, double hz, double amplitude)
{
    std::vector<float> x((size_t) count);
    for (int i = 0; i < count; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin(kTwoPi * hz * i / kRate));
    return x;
}

// Definition ---------------------------------------------------------------

template <typename T>
void expectDefinition()
{
    Tremolo<T> t;
    const spicedefinition& d = t.c->modelA.definition;

    struct Row
    {
        const char* name;
        double value;
        const char* text;
    };
    const Row rows[] = {
        { "VHT2", 300, "" },
        { "R4", 100000, "" },
        { "R3", 100, "" },
        { "<gm.v1>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}" },
        { "<VPPInZ>", 0, "{VVPP/IR4}" },
        { "META_OUTZ_RInA", 139000, "" },
        { "V1", 0, "12AX7A_KR" },
    };
    ASSERT_EQ(d.components.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        EXPECT_EQ(d.components[i].name, rows[i].name);
        EXPECT_EQ(d.components[i].value, rows[i].value) << rows[i].name;
        EXPECT_EQ(d.components[i].text, rows[i].text) << rows[i].name;
        EXPECT_EQ(d.components[i].taper, 0.0) << rows[i].name;
    }
    EXPECT_EQ(d.kind, 2);
    EXPECT_EQ(d.bInputA + d.bOutputA, 2);
    EXPECT_EQ(d.bInputB + d.bOutputB + d.bOutputC + d.bOutputD + d.bOutputE + d.bKernelFlag1 + d.bKernelFlag2
                  + d.bVaryComponents + d.bOutzFollowsParameters,
              0);
    EXPECT_EQ(d.inputPins, juce::StringArray({ "InA", "VPP" }));
    EXPECT_EQ(d.outputPins, juce::StringArray({ "OutA" }));
    EXPECT_TRUE(d.switches.empty() && d.parameterPins.empty() && d.nodeAliases.empty());
    EXPECT_EQ(t.c->getInputPinName(0), "InA");
    EXPECT_EQ(t.c->getInputPinName(1), "VPP");
    EXPECT_EQ(t.c->getOutputPinName(0), "OutA");

    // Without a capacitor the operating point runs on the full text itself;
    // the sweep drives the grid directly, past the source resistor.
    const auto* texts = qv::netlistlibrary::get().find("tube_tremolo");
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(d.netlistText[0], texts->full);
    EXPECT_EQ(d.netlistText[2], texts->full);
    EXPECT_EQ(d.netlistText[1], "* Circuit name: tube_tremolo\n"
                                "VHT2 VPP 0 {VHT2}\n"
                                "R4 VPP OutA {R4}\n"
                                "R3 cathode 0 {R3}\n"
                                ";tran 0.1\n"
                                "XV1 OutA dcinput cathode 12AX7A_KR\n"
                                "VDCINPUT dcinput 0 0\n"
                                ".dc VDCINPUT 0 1 0.1\n");
    EXPECT_EQ(t.c->modelB.definition.netlistLines[1], d.netlistLines[1]);
}

TEST(TubeTremolo, DefinitionInBothPrecisions)
{
    expectDefinition<float>();
    expectDefinition<double>();
}

TEST(TubeTremolo, DeclaresItsOwnParametersThenTheComponents)
{
    juce::ValueTree properties("circuit");
    properties.setProperty("tremolo_hz", 7.5, nullptr);
    Tremolo<float> t(properties);

    // Only the tremolo's parameters and the rows: none of the netlist
    // circuit's fixed parameters. The preset's rate survives.
    juce::StringArray names;
    for (int i = 0; i < properties.getNumProperties(); ++i)
        names.add(properties.getPropertyName(i).toString());
    EXPECT_EQ(names, juce::StringArray({ "tremolo_hz", "tremolo_noisereduction", "tremolo_fixed_offset",
                                         "tremolo_sine_amplitude", "tremolo_pregain", "tremolo_highpass", "iSync",
                                         "iSyncIndex", "VHT2", "R4", "R3", "META_OUTZ_RInA", "V1" }));
    EXPECT_EQ((double) properties["tremolo_hz"], 7.5);
    EXPECT_TRUE(properties["tremolo_noisereduction"].isInt() && (int) properties["tremolo_noisereduction"] == 1);
    EXPECT_EQ((double) properties["tremolo_fixed_offset"], -100.0);
    EXPECT_EQ((double) properties["tremolo_sine_amplitude"], 10.0);
    EXPECT_EQ((double) properties["tremolo_pregain"], 1.0);
    EXPECT_EQ((double) properties["tremolo_highpass"], 10.0);
    EXPECT_TRUE(properties["iSync"].isInt() && (int) properties["iSync"] == 0);
    EXPECT_TRUE(properties["iSyncIndex"].isInt() && (int) properties["iSyncIndex"] == 5);
    EXPECT_EQ(properties["V1"].toString(), "12AX7A_KR");
    EXPECT_TRUE(t.c->bUsesSourceImpedance);
}

// Parameters ---------------------------------------------------------------

TEST(TubeTremolo, RateFromHertzOrTempo)
{
    struct Case
    {
        const char* what;
        int sync;
        double tempo; // NaN: no tempo delivered
        int index;
        double hz;
        double fs;
        double expectedHz;
    };
    const Case cases[] = {
        { "free running", 0, kNaN, 5, 3.0, kRate, 3.0 },
        { "a quarter beat at 120", 1, 120.0, 5, 3.0, kRate, 8.0 },
        { "four beats", 1, 120.0, 16, 3.0, kRate, 0.5 },
        { "index below the table", 1, 120.0, -3, 3.0, kRate, 64.0 },
        { "index above the table", 1, 120.0, 40, 3.0, kRate, 0.5 },
        { "2 is not synced", 2, 120.0, 5, 4.0, kRate, 4.0 },
        { "tempo 0 stops the sweep", 1, 0.0, 10, 3.0, kRate, 0.0 },
        { "negative tempo runs backwards", 1, -90.0, 10, 3.0, kRate, -1.5 },
        { "no tempo yet", 1, kNaN, 10, 3.0, kRate, 2.0 },
        { "oversampled", 0, kNaN, 5, 3.0, 2.0 * kRate, 3.0 },
        { "synced and oversampled", 1, 150.0, 13, 3.0, 2.0 * kRate, 1.25 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.what);
        Tremolo<double> t;
        t.set("iSync", k.sync);
        t.set("iSyncIndex", k.index);
        if (!std::isnan(k.tempo))
            t.set("fTempo", k.tempo);
        t.set("tremolo_hz", k.hz);
        t.prepare(k.fs);
        EXPECT_NEAR(t.c->phaseIncrement, k.expectedHz * 6.28 / k.fs, 1e-15);
    }

    // The defaults at 48 kHz, with the step's factor of 6.28.
    Tremolo<float> t;
    t.prepare();
    EXPECT_DOUBLE_EQ(t.c->phaseIncrement, 0.0003925);
}

TEST(TubeTremolo, SyncFollowsTheStoredValues)
{
    Tremolo<double> t;
    t.prepare();
    t.set("fTempo", 120.0);
    t.set("iSyncIndex", 5);
    t.set("iSync", 1);
    EXPECT_NEAR(t.rateHz(), 8.0, 1e-12);

    // A new rate in Hz is kept for later but does not reach a synced sweep.
    t.set("tremolo_hz", 7.0);
    EXPECT_NEAR(t.rateHz(), 8.0, 1e-12);
    t.set("fTempo", 60.0);
    EXPECT_NEAR(t.rateHz(), 4.0, 1e-12);
    t.set("iSync", 0);
    EXPECT_NEAR(t.rateHz(), 7.0, 1e-12);
}

TEST(TubeTremolo, NonFiniteValuesLeaveTheSweepRunning)
{
    Tremolo<float> t;
    useBrokenLine(*t.c);
    t.prepare();
    const double increment = t.c->phaseIncrement;

    for (double bad : { kNaN, kInf, -kInf })
    {
        t.set("tremolo_hz", bad);
        t.set("tremolo_fixed_offset", bad);
        t.set("tremolo_sine_amplitude", bad);
        t.set("tremolo_highpass", kNaN);
        EXPECT_EQ(t.c->phaseIncrement, increment) << bad;
        EXPECT_EQ(t.c->fixedOffset, -100.0) << bad;
        EXPECT_EQ(t.c->sineAmplitude, 10.0) << bad;
        EXPECT_EQ(t.c->highpass.frequency, 10.0) << bad;
    }

    // Synced before any tempo arrived: 120 BPM, a quarter beat. A tempo
    // that is not finite leaves that rate.
    t.set("iSync", 1);
    EXPECT_NEAR(t.rateHz(), 8.0, 1e-4);
    for (double bad : { kNaN, kInf, -kInf })
    {
        t.set("fTempo", bad);
        EXPECT_NEAR(t.rateHz(), 8.0, 1e-4) << bad;
    }
    // Back to the stored rate: the values that were not finite were never
    // stored, so it is the 3 Hz set before them.
    t.set("iSync", 0);
    EXPECT_NEAR(t.rateHz(), 3.0, 1e-4);
    t.set("tremolo_hz", 3.0);
    EXPECT_EQ(t.c->phaseIncrement, increment);

    // The same values stored before a prepare.
    t.c->addParameter("tremolo_fixed_offset", kNaN, true);
    t.c->addParameter("tremolo_sine_amplitude", kInf, true);
    t.c->addParameter("tremolo_hz", kNaN, true);
    t.prepare();
    EXPECT_EQ(t.c->fixedOffset, -100.0);
    EXPECT_EQ(t.c->sineAmplitude, 10.0);
    EXPECT_EQ(t.c->phaseIncrement, increment);

    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(std::isfinite(t.mono(0.25f)[0])) << i;
    EXPECT_TRUE(std::isfinite(t.c->phase));
}

TEST(TubeTremolo, PregainIsClamped)
{
    struct Case
    {
        double value, pregain;
    };
    const Case cases[] = { { 0.0, 0.001 }, { -3.0, 0.001 }, { kNaN, 0.001 }, { 5000.0, 1000.0 },
                           { kInf, 1000.0 }, { 0.5, 0.5 },  { 1000.0, 1000.0 } };
    Tremolo<float> t;
    for (const auto& k : cases)
    {
        t.set("tremolo_pregain", k.value);
        EXPECT_EQ(t.c->pregain, k.pregain) << k.value;
        EXPECT_EQ(t.c->inversePregain, 1.0 / k.pregain) << k.value;
    }
}

TEST(TubeTremolo, IgnoresEveryOtherParameter)
{
    Tremolo<double> t;
    t.prepare();
    const int runs = t.c->analysisRuns;
    for (const char* name : { "tremolo_hz", "tremolo_noisereduction", "tremolo_fixed_offset", "tremolo_sine_amplitude",
                              "tremolo_pregain", "tremolo_highpass", "iSync", "iSyncIndex", "fTempo", "R4", "VHT2",
                              "POSITION_RPOT", "SWITCH_X", "fFeedbackGain", "TREMOLO_HZ" })
        EXPECT_FALSE(t.c->setParameter(name, 2.0)) << name;
    // A changed source impedance upstream would have the netlist circuit
    // analyse again; the tremolo plays its table only.
    EXPECT_FALSE(t.c->setParameter("<meta>", "outz"));
    EXPECT_EQ(t.c->analysisRuns, runs);
}

// Per-sample routines ----------------------------------------------------------

template <typename T>
void expectClosedForm()
{
    SCOPED_TRACE(sizeof(T) == 4 ? "float" : "double");
    // Double circuits round only their output to single precision.
    const double tolerance = std::is_same_v<T, float> ? 2e-4 : 1e-7;
    Tremolo<T> t;
    useBrokenLine(*t.c);
    t.set("tremolo_hz", 700.0);
    t.set("tremolo_fixed_offset", -100.0);
    t.set("tremolo_sine_amplitude", 12.0);
    t.set("tremolo_pregain", 2.0);
    t.prepare();

    auto expected = [](int n, double x) {
        const double b = biasAt(n, 700.0, 12.0, -100.0);
        return (brokenLine(2.0 * x + b) - brokenLine(b)) / 2.0;
    };
    auto left = [](int n) { return (float) (0.3 * std::sin(0.37 * n)); };
    auto right = [](int n) { return (float) (-0.2 * std::cos(0.11 * n)); };

    // Some samples, then a prepare restarts the sine at 0: the first sample
    // is biased by the offset alone.
    for (int n = 0; n < 57; ++n)
        t.stereo(left(n), right(n));
    t.prepare();
    EXPECT_EQ(t.c->phase, 0.0);

    const qvtest::AllocationCount allocations;
    for (int n = 0; n < 400; ++n)
    {
        const float* out = t.stereo(left(n), right(n));
        ASSERT_NEAR(out[0], expected(n, left(n)), tolerance) << n;
        ASSERT_NEAR(out[1], expected(n, right(n)), tolerance) << n;
    }
    // Mono: the left value's result on both sides, one bias step per sample.
    for (int n = 400; n < 800; ++n)
    {
        const float* out = t.mono(left(n));
        ASSERT_NEAR(out[0], expected(n, left(n)), tolerance) << n;
        ASSERT_EQ(out[1], out[0]) << n;
    }
    EXPECT_EQ(allocations.allocations(), 0);
}

TEST(TubeTremolo, KernelsPlayTheTableAtTheSweptBias)
{
    expectClosedForm<float>();
    expectClosedForm<double>();
}

// A one-pole high-pass written out: p = exp(-2 pi f / fs), b0 = (1 + p) / 2,
// b1 = -b0, one history per channel.
struct ReferenceHighpass
{
    double p = 0, b0 = 0, x1 = 0, y1 = 0;
    void setCorner(double hz)
    {
        p = std::exp(-kTwoPi * hz / kRate);
        b0 = (1.0 + p) / 2.0;
    }
    void clear() { x1 = y1 = 0.0; }
    double operator()(double x)
    {
        const double y = b0 * x - b0 * x1 + p * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

template <typename T>
void expectHighpassMode()
{
    SCOPED_TRACE(sizeof(T) == 4 ? "float" : "double");
    const double tolerance = std::is_same_v<T, float> ? 2e-3 : 1e-5;
    Tremolo<T> t;
    useBrokenLine(*t.c);
    t.set("tremolo_hz", 40.0);
    t.set("tremolo_noisereduction", 0);
    t.set("tremolo_highpass", 50.0);
    t.prepare();

    ReferenceHighpass left, right;
    left.setCorner(50.0);
    right.setCorner(50.0);
    int n = 0;
    auto run = [&](int count, bool filtered) {
        for (int end = n + count; n < end; ++n)
        {
            const float a = (float) (0.4 * std::sin(0.05 * n)), b = (float) (0.1 * std::sin(0.21 * n));
            const double bias = biasAt(n, 40.0, 10.0, -100.0);
            const float* out = t.stereo(a, b);
            const double el = filtered ? left(brokenLine(a + bias)) : brokenLine(a + bias) - brokenLine(bias);
            const double er = filtered ? right(brokenLine(b + bias)) : brokenLine(b + bias) - brokenLine(bias);
            ASSERT_NEAR(out[0], el, tolerance) << n;
            ASSERT_NEAR(out[1], er, tolerance) << n;
        }
    };

    run(2000, true);
    // A new corner takes effect at once, over the history so far.
    t.set("tremolo_highpass", 200.0);
    left.setCorner(200.0);
    right.setCorner(200.0);
    run(1000, true);
    // The same corner again changes nothing.
    const T pole = t.c->highpass.pole;
    t.set("tremolo_highpass", 200.0);
    EXPECT_EQ(t.c->highpass.pole, pole);
    run(200, true);
    // Any change of the mode starts the filter from silence; 2 is no
    // noise reduction either.
    t.set("tremolo_noisereduction", 2);
    left.clear();
    right.clear();
    run(500, true);
    t.set("tremolo_noisereduction", 1);
    run(300, false);
}

TEST(TubeTremolo, HighpassModeFiltersTheBiasAway)
{
    expectHighpassMode<float>();
    expectHighpassMode<double>();
}

// The stage itself, analysed --------------------------------------------------

template <typename T>
void expectAnalysedStage()
{
    SCOPED_TRACE(sizeof(T) == 4 ? "float" : "double");
    qvtest::AlertRecorder alerts;
    Tremolo<T> t;
    t.c->analyseDc();
    EXPECT_TRUE(alerts.texts().empty()) << alerts.texts().front();

    // A hot, unbypassed triode: the 100 ohm cathode resistor leaves a few
    // tenths of a volt of bias, and the plate sits low on its 100k load.
    const auto* cathode = qv::spiceFindValue(t.c->modelA.opValues, "Vcathode");
    const auto* plate = qv::spiceFindValue(t.c->modelA.opValues, "Vouta");
    ASSERT_TRUE(cathode != nullptr && plate != nullptr);
    EXPECT_GT(cathode->second, 0.1);
    EXPECT_LT(cathode->second, 0.4);
    EXPECT_GT(plate->second, 80.0);
    EXPECT_LT(plate->second, 160.0);
    const auto& table = t.c->modelA.flatFilter.table;
    ASSERT_GT(table.pointCount, 10);
    auto slope = [&](double x) { return ((double) table.evaluate(T(x + 0.5)) - (double) table.evaluate(T(x - 0.5))); };
    EXPECT_NEAR(slope(0.0), 1.0, 0.02) << "the table is normalised to unity gain at the operating point";

    t.prepare();
    // Silence stays silence whatever the bias does.
    for (int i = 0; i < 20000; ++i)
    {
        const float* out = t.stereo(0.0f, 0.0f);
        ASSERT_EQ(out[0], 0.0f) << i;
        ASSERT_EQ(out[1], 0.0f) << i;
    }

    // A small steady tone at the defaults: its level follows the curve's
    // slope between offset - amplitude and offset + amplitude, 3 Hz apart
    // (the step's 6.28 against 2 pi is 0.05 % slow).
    t.prepare();
    const auto x = tone(48000, 1000.0, 0.05);
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = t.mono(x[i])[0];
    const auto m = measureModulation(envelope(y, 1000.0), 0.001, 50);
    EXPECT_NEAR(m.hz, 3.0 * 6.28 / kTwoPi, 0.02);
    EXPECT_NEAR(m.depth, 1.0 - slope(-110.0) / slope(-90.0), 0.03);
    EXPECT_GT(m.depth, 0.3);
}

TEST(TubeTremolo, AnalysedStageModulatesASteadyTone)
{
    expectAnalysedStage<float>();
    expectAnalysedStage<double>();
}

// The bundled module ----------------------------------------------------------

class TubeTremoloModule : public moduletest::ModuleTest
{
protected:
    madeModule open()
    {
        const juce::File packed(qvtest::binaryPath() + "/shared/modules/tubetrem.sa");
        EXPECT_TRUE(packed.existsAsFile()) << "the build packs data/ into shared/";
        auto* archive = new jSimpleArchive(packed.getFullPathName());
        const auto meta = archive->readXml("meta.xml", true);
        EXPECT_NE(meta, nullptr);
        auto module = make(archive, archive->readEntryAsValueTree("default_preset.vt"),
                           meta != nullptr ? meta->getStringAttribute("UUID") : juce::String());
        EXPECT_TRUE(warnings.empty()) << warningTexts().joinIntoString("\n").toStdString();
        module->reset();
        return module;
    }

    void set(jcModule& module, const char* name, double value)
    {
        module.say(name, value, false);
        engine.deliverQueuedMessages();
    }

    // Plays left (and right, for two channels) through the module.
    std::vector<float> play(jcModule& module, const std::vector<float>& left, std::vector<float>* right = nullptr)
    {
        constexpr int blockSize = 256;
        const int channels = right != nullptr ? 2 : 1;
        moduletest::Block block(blockSize, 0.0f, channels);
        std::vector<float> out(left.size());
        for (size_t pos = 0; pos < left.size(); pos += blockSize)
        {
            const int n = (int) std::min<size_t>(blockSize, left.size() - pos);
            std::copy_n(left.data() + pos, n, block.left());
            if (right != nullptr)
                std::copy_n(right->data() + pos, n, block.right());
            {
                const juce::ScopedLock lock(engine.getProcessingLock());
                module.process(&block.buffers, nullptr, nullptr, nullptr, nullptr, n, channels, false);
            }
            std::copy_n(block.left(), n, out.data() + pos);
            if (right != nullptr)
                std::copy_n(block.right(), n, right->data() + pos);
        }
        return out;
    }
};

TEST_F(TubeTremoloModule, SteadyToneFollowsDepthAndRateKnobs)
{
    auto module = open();
    const auto x = tone(96000, 1000.0, 0.1);

    // Defaults: depth 5 (half the level gone at the bottom) at 5 Hz.
    auto m = measureModulation(envelope(play(*module, x), 1000.0), 0.001, 200);
    EXPECT_NEAR(m.depth, 0.5, 0.05);
    EXPECT_NEAR(m.hz, 5.0, 0.1);

    // Stereo: both sides share the sweep.
    auto right = tone(96000, 1000.0, 0.05);
    const auto leftOut = play(*module, x, &right);
    const auto leftEnv = envelope(leftOut, 1000.0), rightEnv = envelope(right, 1000.0);
    m = measureModulation(leftEnv, 0.001, 200);
    EXPECT_NEAR(m.depth, 0.5, 0.05);
    EXPECT_NEAR(m.hz, 5.0, 0.1);
    for (size_t i = 200; i < leftEnv.size(); ++i)
        ASSERT_NEAR(rightEnv[i], 0.5 * leftEnv[i], 0.002 * leftEnv[i] + 1e-6) << i;

    // Other knob positions read the same way.
    set(*module, "fDepth", 8.0);
    set(*module, "fRate", 2.0);
    m = measureModulation(envelope(play(*module, x), 1000.0), 0.001, 200);
    EXPECT_NEAR(m.depth, 0.8, 0.05);
    EXPECT_NEAR(m.hz, 2.0, 0.05);
    release(module);
}
} // namespace
} // namespace
} // namespace tubetremolo_tests
