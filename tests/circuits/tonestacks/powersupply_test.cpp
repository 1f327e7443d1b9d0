#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/framework/standarddigital.h"
#include "circuits/netlist/componentcode.h"
#include "circuits/tonestacks/powersupplymembers.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace powersupply_tests
{
namespace
{

namespace
{
using supply50f = standard_powersupply<float, 5, 0>;
template <typename T>
using supply5 = standard_powersupply<T, 5, 0>;

// The 7410 supply with its operating point either from ngspice or from a
// fixed answer, counting the runs; pins reachable for driving the kernel.
template <typename T>
class testsupply : public powersupply_7410<T>
{
public:
    using powersupply_7410<T>::powersupply_7410;
    using jcCircuit<T>::inputs;
    using jcCircuit<T>::outputs;

    bool runOperatingPoint(const juce::StringArray& deck, spicenamedvalues& results) override
    {
        ++runs;
        lastDeck = deck;
        if (useSimulator)
            return powersupply_7410<T>::runOperatingPoint(deck, results);
        results = fixedResults;
        return !results.empty();
    }

    bool useSimulator = false;
    spicenamedvalues fixedResults { { "VHT", 500.0 }, { "VHT2", 480.0 }, { "VA", 400.0 },
                                    { "VB", 300.0 }, { "VC", 250.0 } };
    int runs = 0;
    juce::StringArray lastDeck;
};

// A stage on a supply rail: one input pin answering "InZ" and "InZmin" with
// what the test sets (void when unset).
template <typename T>
class railload : public standard_digital<T>
{
public:
    railload(jcModuleServices* module, const juce::String& pinName)
        : standard_digital<T>("rail load", 90, juce::ValueTree("circuit"), nullptr, module)
    {
        this->inputs[0].name = pinName;
    }

    juce::var getInputMeta(int, const juce::String& key) override
    {
        if (key == "InZ")
            return inz;
        if (key == "InZmin")
            return inzmin;
        return {};
    }
    void reset() override {}
    qv::SampleEntry getKernel(bool mono) override { return this->template standardKernel<railload>(mono); }
    void processMono() override {}
    void processStereo() override {}

    juce::var inz, inzmin;
};

template <typename T>
struct supplyrig
{
    supplyrig()
    {
        supply.loadNetlist();
        supply.declareParameters();
        supply.sampleRate = 48000.0;
    }

    // A load on output pin 'pin' of the supply.
    railload<T>& addLoad(int pin, juce::var inz, juce::var inzmin = {})
    {
        loads.push_back(std::make_unique<railload<T>>(&module, "HT"));
        auto& load = *loads.back();
        load.inz = inz;
        load.inzmin = inzmin;
        const juce::String label = "rail" + juce::String(pin) + "_" + juce::String((int) loads.size());
        load.setPinLabel("HT", label);
        load.connectInput(supply.getOutputPin(pin), label);
        return load;
    }

    // The module's rebuild as it concerns the supply, with a stage asking for
    // the rail voltage in phase 1 and for "Vdrop" in phase 3.
    void rebuild()
    {
        supply.preparePhase = 1;
        supply.analyseSupply();
        supply.getOutputMeta(0, "V");
        supply.preparePhase = 2;
        supply.analyseLoads();
        supply.preparePhase = 3;
        supply.getOutputMeta(0, "Vdrop");
        supply.analyseDc();
        supply.preparePhase = 4;
        supply.updateModel();
        supply.reset();
    }

    double parameter(const char* name) { return (double) supply.getParameterValue(name); }

    qv::NetrunModule module { "amp" };
    testsupply<T> supply { "powersupply_7410", 7, juce::ValueTree("circuit"), nullptr, &module };
    std::vector<std::unique_ptr<railload<T>>> loads;
};

void registerSuppliesOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { registerPowerSupplyCircuits(); });
}

class PowerSupply : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
    }
    void TearDown() override { qv::setAlertSink(previousSink); }

    juce::StringArray alerts;
    qv::AlertSink previousSink;
};

// The member -------------------------------------------------------------------------

TEST_F(PowerSupply, MemberDefinitionPinsAndParameters)
{
    supplyrig<float> rig;
    auto& s = rig.supply;
    const auto& d = s.modelA.definition;

    EXPECT_EQ(d.kind, 9);
    EXPECT_EQ(s.getInputPinName(0), "Drain");
    EXPECT_EQ(s.getInputPinName(1), "");
    const char* outputs[] = { "VHT", "VHT2", "A", "B", "C" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.getOutputPinName(i), outputs[i]);
    EXPECT_EQ(s.getOutputPinName(5), "");

    const auto& ac = d.netlistText[spicedefinition::acNetlist];
    const auto& dc = d.netlistText[spicedefinition::dcNetlist];
    const auto& op = d.netlistText[spicedefinition::opNetlist];
    EXPECT_TRUE(ac.startsWith("* Circuit name: powersupply_7410\n"));
    EXPECT_TRUE(ac.contains("\nVA N001 0 {fReferenceVolt} AC 1\n"));
    EXPECT_TRUE(ac.contains("\nR4 C B {R4}\n"));
    EXPECT_FALSE(dc.contains("VA N001"));
    EXPECT_TRUE(dc.endsWith("VDCINPUT dcinput 0 0\n.dc VDCINPUT 0 1 0.1\n"));
    EXPECT_TRUE(op.contains("VA N001 0 {fReferenceVolt} AC 1"));
    for (const auto& line : d.netlistLines[spicedefinition::opNetlist])
        EXPECT_FALSE(line.startsWith("C")) << line;
    EXPECT_EQ(s.modelB.definition.netlistLines[0], d.netlistLines[0]);

    // The row's 510 V, not the class default; resistors as codes, the added
    // parameters as numbers; derived rows are not parameters.
    EXPECT_EQ(rig.parameter("fReferenceVolt"), 510.0);
    EXPECT_EQ(rig.parameter("fGridHz"), 60.0);
    EXPECT_EQ(componentcode::fromVar(s.getParameterValue("R1")).getResistance(), 390.0);
    EXPECT_TRUE(s.getParameterValue("<sourceHz>").isVoid());

    // A stored value survives the declarations.
    testsupply<double> stored { "powersupply_7410", 8, juce::ValueTree("circuit"), nullptr, nullptr };
    stored.getProperties().setProperty("fReferenceVolt", 450.0, nullptr);
    stored.loadNetlist();
    stored.declareParameters();
    EXPECT_EQ((double) stored.getParameterValue("fReferenceVolt"), 450.0);
}

TEST_F(PowerSupply, RegistryEntryCreatesBothPrecisions)
{
    registerSuppliesOnce();

    const auto* entry = circuitRegistry::find("powersupply_7410");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->searchText, "powersupply_7410 powersupply diode");
    EXPECT_EQ(entry->categories, juce::StringArray("Powersupplies"));
    EXPECT_EQ(entry->description, "Powersupply of the Vantry 7410");
    EXPECT_EQ(entry->date, "140618");
    EXPECT_EQ(circuitRegistry::find("Powersupply_7410"), nullptr);

    for (bool is64 : { false, true })
    {
        auto c = is64 ? createDoubleCircuit("powersupply_7410", 1, juce::ValueTree("circuit"), nullptr, nullptr)
                      : createFloatCircuit("powersupply_7410", 1, juce::ValueTree("circuit"), nullptr, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getInputPinName(0), "Drain");
        EXPECT_EQ(c->getOutputPinName(4), "C");
        EXPECT_EQ((double) c->getParameterValue("fReferenceVolt"), 510.0);
    }
}

TEST_F(PowerSupply, CatalogueOfNine)
{
    registerSuppliesOnce();

    struct member
    {
        const char* type;
        const char* outputs;
        bool choke;
        double referenceVolt;
    };
    const member members[] = {
        { "powersupply_orangead30tc", "VHT VHT2 A B", false, 380 }, { "powersupply_7410", "VHT VHT2 A B C", false, 510 },
        { "powersupply_ostrel_k20", "VHT VHT2 A B C", false, 480 }, { "powersupply_s100", "VHT VHT2 A B", true, 470 },
        { "powersupply_flathill_dual", "VHT VHT2 A B C", true, 490 }, { "powersupply_moodsmith", "VHT VHT2 A B", true, 490 },
        { "powersupply_tessel30", "VHT VHT2 A B", false, 340 },     { "powersupply_f", "VHT VHT2 A", true, 470 },
        { "powersupply_bkrg", "VHT VHT2 A B C D", false, 490 },
    };

    juce::StringArray rectifiers;
    for (const auto& m : members)
    {
        const auto* entry = circuitRegistry::find(m.type);
        ASSERT_NE(entry, nullptr) << m.type;
        EXPECT_EQ(entry->categories, juce::StringArray("Powersupplies"));
        if (entry->searchText.contains("rectifier"))
            rectifiers.add(m.type);

        for (bool is64 : { false, true })
        {
            auto c = is64 ? createDoubleCircuit(m.type, 1, juce::ValueTree("circuit"), nullptr, nullptr)
                          : createFloatCircuit(m.type, 1, juce::ValueTree("circuit"), nullptr, nullptr);
            ASSERT_NE(c, nullptr) << m.type;
            const auto outputs = juce::StringArray::fromTokens(m.outputs, false);
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(c->getOutputPinName(i), outputs[i]) << m.type << " " << i;
            EXPECT_EQ(c->getInputPinName(0), "Drain");
            EXPECT_EQ(c->getInputPinName(1), "");
            EXPECT_EQ((double) c->getParameterValue("fReferenceVolt"), m.referenceVolt) << m.type;
        }

        auto c = createFloatCircuit(m.type, 1, juce::ValueTree("circuit"), nullptr, nullptr);
        const auto& def = static_cast<spicecircuit<float>*>(c.get())->modelA.definition;
        EXPECT_EQ(def.kind, 9);
        EXPECT_TRUE(def.netlistText[0].startsWith(juce::String("* Circuit name: ") + m.type + "\n"));
        EXPECT_FALSE(def.netlistText[1].contains("VA N001"));
        EXPECT_TRUE(def.netlistText[1].endsWith("VDCINPUT dcinput 0 0\n.dc VDCINPUT 0 1 0.1\n"));
        for (const auto& line : def.netlistLines[2])
            EXPECT_FALSE(line.startsWith("C")) << m.type;
        EXPECT_TRUE(def.netlistText[2].contains("VA N001 0 {fReferenceVolt} AC 1"));
        const auto* q = def.findComponent("<out1q>");
        EXPECT_EQ(q != nullptr, m.choke) << m.type;
        if (q != nullptr)
        {
            EXPECT_EQ(q->text, "{2}");
            EXPECT_EQ(def.findComponent("<out1Hz>")->text, "{1/(TWOPI*R1*C2*(1+sqrt(L1)*PI*0.5))}");
        }
    }
    EXPECT_EQ(rectifiers, juce::StringArray({ "powersupply_orangead30tc", "powersupply_ostrel_k20" }));

    // The one topology detail: the dual's rail C hangs from A.
    auto dual = createFloatCircuit("powersupply_flathill_dual", 1, juce::ValueTree("circuit"), nullptr, nullptr);
    EXPECT_TRUE(static_cast<spicecircuit<float>*>(dual.get())->modelA.definition.netlistLines[0].contains("R4 C A {R4}"));
    auto f = createFloatCircuit("powersupply_f", 1, juce::ValueTree("circuit"), nullptr, nullptr);
    const auto& fdef = static_cast<spicecircuit<float>*>(f.get())->modelA.definition;
    EXPECT_EQ(fdef.findComponent("R3"), nullptr);
    EXPECT_EQ(fdef.findComponent("<out3Hz>"), nullptr);
    EXPECT_TRUE(f->getParameterValue("RLOADB").isVoid());
}

// Load analysis ----------------------------------------------------------------------

TEST_F(PowerSupply, LoadsCombineTheStagesImpedances)
{
    supplyrig<double> rig;
    rig.addLoad(0, 4000.0, 900.0);
    rig.addLoad(0, -4000.0, 900.0);                       // magnitudes
    rig.addLoad(1, 0.0);                                 // zero and NaN are skipped,
    rig.addLoad(1, std::numeric_limits<double>::quiet_NaN()); // leaving no answer
    rig.addLoad(2, juce::var());                         // not a netlist stage: skipped
    rig.addLoad(3, 1.0);                                 // a real 1 ohm is a load
    rig.addLoad(3, 50000.0);
    rig.addLoad(4, std::numeric_limits<double>::infinity()); // draws nothing

    rig.supply.operatingPointStale = false;
    rig.supply.analyseLoads();

    EXPECT_DOUBLE_EQ(rig.parameter("RLOADHTmin"), 450.0);
    EXPECT_DOUBLE_EQ(rig.parameter("RLOADHT"), 2000.0);
    // Rails whose stages give no usable answer keep the deck's load and say so.
    EXPECT_DOUBLE_EQ(rig.parameter("RLOADHT2"), 25000.0);
    EXPECT_DOUBLE_EQ(rig.parameter("RLOADA"), 100000.0);
    EXPECT_NEAR(rig.parameter("RLOADB"), 1.0 / (1.0 + 1.0 / 50000.0), 1e-12);
    EXPECT_DOUBLE_EQ(rig.parameter("RLOADC"), 1e8);
    ASSERT_EQ(rig.module.getNotices().size(), 2u);
    EXPECT_TRUE(rig.module.getNotices()[0].text.contains("VHT2"));
    EXPECT_TRUE(rig.module.getNotices()[1].text.contains(" A "));
    EXPECT_TRUE(rig.supply.getParameterValue("RLOADD").isVoid());
    EXPECT_TRUE(rig.supply.getParameterValue("RLOADE").isVoid());
    EXPECT_TRUE(rig.supply.getParameterValue("RLOADHT").isDouble()); // a plain number now, not a code
    EXPECT_TRUE(rig.supply.operatingPointStale);

    // The new loads reach the deck; the same loads again build the same deck
    // and run nothing.
    rig.supply.getOutputMeta(0, "V");
    EXPECT_EQ(rig.supply.runs, 1);
    EXPECT_TRUE(rig.supply.lastDeck.contains("RLOADHT HT 0 2000"));
    rig.supply.analyseLoads();
    rig.supply.getOutputMeta(0, "V");
    EXPECT_EQ(rig.supply.runs, 1);
    EXPECT_EQ(rig.module.getNotices().size(), 2u); // told once
}

// A netlist stage of the module's own kind that has no impedance rows for the
// pin it is wired by (a rail wired to the wrong pin, say).
template <typename T>
class rowlessstage : public spicecircuit<T>
{
public:
    rowlessstage(jcModuleServices* module, const char* pin, const char* inzRow)
        : spicecircuit<T>("rowless", 40, juce::ValueTree("circuit"), nullptr, module)
    {
        auto& d = this->modelA.definition;
        d.kind = 1;
        d.inputPins.add(pin);
        if (inzRow != nullptr)
            d.components.push_back({ juce::String("<") + pin + "InZ>", 0.0, inzRow, 0 });
        this->finishDefinition();
    }
};

TEST_F(PowerSupply, StagesWithoutImpedanceRowsDoNotShortTheRail)
{
    supplyrig<double> rig;
    auto& s = rig.supply;
    s.useSimulator = true;
    rowlessstage<float> silent(&rig.module, "InA", nullptr), answering(&rig.module, "VPP", "{30000}");
    EXPECT_TRUE(silent.getInputMeta(0, "InZ").isVoid());
    EXPECT_TRUE(silent.getInputMeta(0, "InZmin").isVoid());
    EXPECT_DOUBLE_EQ((double) answering.getInputMeta(0, "InZ"), 30000.0);

    silent.setPinLabel("InA", "vht");
    silent.connectInput(s.getOutputPin(0), "vht");
    answering.setPinLabel("VPP", "vht2");
    answering.connectInput(s.getOutputPin(1), "vht2");
    rig.rebuild();

    // The main rail keeps its assumed 2500 ohm, the heaviest load with it;
    // the answering stage sets its rail.
    EXPECT_DOUBLE_EQ(rig.parameter("RLOADHT"), 2500.0);
    EXPECT_DOUBLE_EQ(rig.parameter("RLOADHTmin"), 2500.0);
    EXPECT_DOUBLE_EQ(rig.parameter("RLOADHT2"), 30000.0);
    const double rin = componentcode::fromResistance(10).getResistance();
    EXPECT_NEAR((double) s.getOutputMeta(0, "Vdrop"), 2500.0 / (rin + 2500.0), 1e-9);
    EXPECT_GT(s.railVolts[0], 0.9 * 510.0);

    juce::StringArray told;
    for (const auto& n : rig.module.getNotices())
        told.add(n.text);
    EXPECT_EQ(told.size(), 2) << told.joinIntoString("\n");
    EXPECT_TRUE(told.joinIntoString("\n").contains("VHT reports its InZ;"));
    EXPECT_TRUE(told.joinIntoString("\n").contains("VHT reports its InZmin;"));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

// Operating point and metadata ---------------------------------------------------------

TEST_F(PowerSupply, MetadataAnswersRailsAndVdrop)
{
    supplyrig<float> rig;
    auto& s = rig.supply;

    // Keys that are not the supply's get nothing and run nothing; the first
    // rail question runs the operating point.
    s.preparePhase = 1;
    for (const char* key : { "outz", "OUTZ", "anything", "InZ" })
        EXPECT_TRUE(s.getOutputMeta(0, key).isVoid()) << key;
    EXPECT_EQ(s.runs, 0);
    EXPECT_EQ((double) s.getOutputMeta(1, "V"), 480.0);
    EXPECT_EQ(s.runs, 1);
    EXPECT_EQ((double) s.getOutputMeta(4, "v"), 250.0);
    EXPECT_TRUE(s.getOutputMeta(5, "V").isVoid()); // no sixth rail
    EXPECT_EQ((double) s.getOutputMeta(0, "VDROP"), 1.0); // phase 1: no loads yet
    EXPECT_EQ(s.runs, 1);
    EXPECT_EQ(s.measured.drop, 0.0f);
    EXPECT_EQ(s.measured.slope, 1.0f);
    EXPECT_FLOAT_EQ(s.measured.scale, 2.0f / 500.0f);

    // Loads 990 and 90 ohms behind RINPUT's 10.
    struct loadcase
    {
        double inzmin, vdrop, slope;
    };
    for (const auto& c : { loadcase { 990.0, 0.99, 1.0 / 0.01 }, loadcase { 90.0, 0.9, 10.0 } })
    {
        s.preparePhase = 2;
        s.addParameter("RLOADHTmin", c.inzmin, true);
        s.operatingPointStale = true;
        s.preparePhase = 3;
        EXPECT_NEAR((double) s.getOutputMeta(0, "Vdrop"), c.vdrop, 1e-6);
        s.analyseDc();
        EXPECT_NEAR(s.fullLoadDrop, 1.0 - c.vdrop, 1e-6);
        if (c.inzmin == 90.0)
        {
            EXPECT_NEAR(s.sagSlope, c.slope, 1e-4);
        }
        EXPECT_EQ(s.runs, 1); // the deck did not change
    }
    EXPECT_EQ(s.getKernel(true).function, &supply50f::processSupplyMono);
    EXPECT_EQ(s.getKernel(false).function, &supply50f::processSupply);

    s.bIsSaggy = false;
    EXPECT_EQ((double) s.getOutputMeta(0, "Vdrop"), 1.0);
    EXPECT_EQ(s.getKernel(false).function, &supply50f::processNothing);
    s.bIsSaggy = true;

    // At 0.97 exactly the supply does not step.
    s.addParameter("RLOADHTmin", 97.0 / 3.0 * 10.0, true);
    s.operatingPointStale = true;
    s.analyseDc();
    EXPECT_EQ(s.getKernel(true).function, &supply50f::processNothing);
}

TEST_F(PowerSupply, QueriesBetweenRebuildsLeaveTheKernelAlone)
{
    supplyrig<float> rig;
    auto& s = rig.supply;
    rig.addLoad(0, 2000.0, 90.0);
    rig.rebuild();
    ASSERT_NEAR(s.fullLoadDrop, 0.1f, 1e-6f);
    const auto entry = s.getKernel(false).function;
    ASSERT_EQ(entry, &supply50f::processSupply);

    // New loads and a question from outside the rebuild (the phase mark
    // still stands at the last phase): the answer is fresh, what the kernel
    // reads is not touched.
    s.addParameter("RLOADHTmin", 990.0, true);
    s.fixedResults[0].second = 400.0;
    s.storeAndApplyParameter("fReferenceVolt", 400.0, false, true);
    EXPECT_NEAR((double) s.getOutputMeta(0, "Vdrop"), 0.99, 1e-6);
    EXPECT_EQ(s.runs, 3);
    EXPECT_NEAR(s.fullLoadDrop, 0.1f, 1e-6f);
    EXPECT_NEAR(s.fullLoadRatio, 0.9f, 1e-6f);
    EXPECT_NEAR(s.sagSlope, 10.0f, 1e-4f);
    EXPECT_FLOAT_EQ(s.drainScale, 2.0f / 500.0f);
    EXPECT_EQ(s.getKernel(false).function, entry);

    // The next rebuild takes them.
    s.preparePhase = 3;
    s.analyseDc();
    EXPECT_NEAR(s.fullLoadRatio, 0.99f, 1e-6f);
    EXPECT_FLOAT_EQ(s.drainScale, 2.0f / 400.0f);
    EXPECT_EQ(s.railVolts[0], 400.0f);
    EXPECT_EQ(s.getKernel(false).function, &supply50f::processNothing);
}

TEST_F(PowerSupply, RailsWithoutUsableVoltageFallBackTo350Everywhere)
{
    supplyrig<double> rig;
    auto& s = rig.supply;
    s.fixedResults = { { "VHT", 480.0 }, { "VHT2", 8.0 }, { "VA", 10.5 } };

    EXPECT_EQ((double) s.getOutputMeta(1, "V"), 350.0);
    EXPECT_EQ((double) s.getOutputMeta(2, "V"), 10.5);
    EXPECT_EQ((double) s.getOutputMeta(4, "V"), 350.0);
    EXPECT_TRUE(s.getOutputMeta(8, "V").isVoid());
    EXPECT_TRUE(s.getOutputMeta(-1, "V").isVoid());
    EXPECT_EQ(rig.module.getNotices().size(), 0u); // questions tell nobody

    // The analysis runs the rails at what the stages were told, and says so
    // once per rail.
    s.preparePhase = 3;
    s.analyseDc();
    s.analyseDc();
    const double told[5] = { 480.0, 350.0, 10.5, 350.0, 350.0 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.railVolts[i], told[i]) << i;
    ASSERT_EQ(rig.module.getNotices().size(), 3u);
    EXPECT_TRUE(rig.module.getNotices()[0].text.contains("VHT2"));
    EXPECT_TRUE(rig.module.getNotices()[0].text.contains("350 V"));

    // No operating point at all: the drain is scaled to the 350 V rail the
    // stages assume, and the pins publish it.
    s.fixedResults.clear();
    s.storeAndApplyParameter("fReferenceVolt", 300.0, false, true);
    s.operatingPointStale = true;
    for (int pin = 0; pin < 5; ++pin)
        EXPECT_EQ((double) s.getOutputMeta(pin, "V"), 350.0);
    s.analyseDc();
    EXPECT_EQ(rig.module.getNotices().size(), 5u); // VHT and A newly
    EXPECT_EQ(s.drainScale, 2.0 / 350.0);
    s.updateModel();
    s.reset();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.outputs[i].value[0], 350.0f) << i;
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

TEST_F(PowerSupply, VdropBeforeTheFirstLoadAnalysisRaisesNoAlert)
{
    // Outside a rebuild, before any load analysis: the heaviest load is the
    // deck's own on the main rail.
    testsupply<float> s { "powersupply_7410", 9, juce::ValueTree("circuit"), nullptr, nullptr };
    s.loadNetlist();
    s.declareParameters();
    EXPECT_DOUBLE_EQ((double) s.getParameterValue("RLOADHTmin"), 2500.0);
    const double rin = componentcode::fromResistance(10).getResistance();
    EXPECT_NEAR((double) s.getOutputMeta(0, "Vdrop"), 2500.0 / (rin + 2500.0), 1e-6);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");

    // A stored heaviest load survives the declaration.
    testsupply<float> stored { "powersupply_7410", 10, juce::ValueTree("circuit"), nullptr, nullptr };
    stored.getProperties().setProperty("RLOADHTmin", 90.0, nullptr);
    stored.loadNetlist();
    stored.declareParameters();
    EXPECT_DOUBLE_EQ((double) stored.getParameterValue("RLOADHTmin"), 90.0);
}

TEST_F(PowerSupply, DcAnalysisMatchesTheLadderAndNgspice)
{
    supplyrig<double> rig;
    auto& s = rig.supply;
    s.useSimulator = true;
    rig.addLoad(0, 3000.0, 1500.0);
    rig.addLoad(1, 30000.0);
    rig.addLoad(2, 220000.0);
    rig.rebuild();
    ASSERT_EQ(s.runs, 2); // phase 1 at the declared loads, phase 3 at the stages' loads

    // The resistive ladder (capacitors open) solved by hand, component rows at
    // their E24 values, the written loads as they stand.
    auto e24 = [](double ohms) { return componentcode::fromResistance(ohms).getResistance(); };
    auto parallel = [](double a, double b) { return a * b / (a + b); };
    const double r1 = e24(400), r2 = e24(4000), r3 = e24(22000), r4 = e24(10000), rin = e24(10);
    const double lc = 1e8, lb = 1e8, la = 220000.0, l2 = 30000.0, l1 = 3000.0;
    const double zc = lc;
    const double zb = parallel(lb, r4 + zc);
    const double za = parallel(la, r3 + zb);
    const double z2 = parallel(l2, r2 + za);
    const double z1 = parallel(l1, r1 + z2);
    double expected[5];
    expected[0] = 510.0 * z1 / (rin + z1);
    expected[1] = expected[0] * z2 / (r1 + z2);
    expected[2] = expected[1] * za / (r2 + za);
    expected[3] = expected[2] * zb / (r3 + zb);
    expected[4] = expected[3] * zc / (r4 + zc);

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(s.railVolts[i], expected[i], expected[i] * 1e-6) << i;
        EXPECT_NEAR((double) s.getOutputMeta(i, "V"), expected[i], expected[i] * 1e-6) << i;
        EXPECT_EQ(s.outputs[i].value[0], (float) s.railVolts[i]);
        EXPECT_EQ(s.outputs[i].value[1], 1.0f);
    }
    EXPECT_NEAR(s.drainScale, 2.0 / expected[0], 1e-12);
    EXPECT_NEAR((double) s.getOutputMeta(0, "Vdrop"), 1500.0 / 1510.0, 1e-12);
    EXPECT_EQ(rig.module.getNotices().size(), 0u);
}

// Filter design --------------------------------------------------------------------------

TEST_F(PowerSupply, ModelUpdateDesignsFromTheDerivedRows)
{
    supplyrig<float> rig;
    auto& s = rig.supply;
    s.storeAndApplyParameter("fGridHz", 50.0, false, true);
    rig.rebuild();

    auto c = [&](const char* name) { return componentcode::fromVar(s.getParameterValue(name)); };
    const double c12 = componentcode::fromBits((int) s.getParameterValue("C1")).getCapacitance()
                     + componentcode::fromBits((int) s.getParameterValue("C2")).getCapacitance();
    const double source = 1.0 / (6.283185307179586 * c("RINPUT").getResistance() * c12);
    EXPECT_NEAR(s.sourceFilter.frequency, source, source * 1e-6);
    EXPECT_EQ(s.sourceFilter.type, "lp");
    EXPECT_EQ(s.sourceFilter.q, 0.5);
    const double drain = 1.0 / (6.283185307179586 * 1e8 * c12); // no load wired: 1e8 ohm
    EXPECT_NEAR(s.drainFilter.frequency, drain, drain * 1e-6);
    const double out2 = 1.0 / (6.283185307179586 * c("R2").getResistance()
                               * componentcode::fromBits((int) s.getParameterValue("C3")).getCapacitance());
    EXPECT_NEAR(s.railFilters[2].frequency, out2, out2 * 1e-6);
    EXPECT_EQ(s.railFilters[4].sampleRate, 48000.0);

    EXPECT_EQ(s.mainsStep, (double) (float) (50.0 * (double) 6.28318f / 48000.0));
    EXPECT_EQ(s.mainsPhase, 0.0);
    EXPECT_TRUE(s.operatingPointStale);

    // reset keeps the phase, updateModel restarts it.
    s.mainsPhase = 3.0;
    s.reset();
    EXPECT_EQ(s.mainsPhase, 3.0);
    s.updateModel();
    EXPECT_EQ(s.mainsPhase, 0.0);
}

// Kernels ----------------------------------------------------------------------------------

// The step written out on its own. In double the sections come from the
// design formulas; in single precision they take the designed coefficients
// (the pole close to 1 rounds coarsely) and the arithmetic is single too, as
// the one-pole sections near 1 lose increments below half an ulp.
template <typename R>
struct referencesupply
{
    struct onepole
    {
        R a, b0, b1, x1, y1;
        R step(R x)
        {
            const R y = genfilter<R>::flushTiny(b0 * x + b1 * x1 + a * y1);
            x1 = x;
            y1 = y;
            return y;
        }
    };

    static onepole designed(const genfilter<R>& f, R start)
    {
        if constexpr (std::is_same_v<R, double>)
        {
            const double a = std::exp(-6.283185307179586 * std::max(f.frequency, 0.1) / f.sampleRate);
            return { a, (1.0 - a) / 1.12, 0.12 * (1.0 - a) / 1.12, start, start };
        }
        else
            return { f.pole, f.gain, f.zero, start, start };
    }

    std::vector<onepole> rails;
    onepole source, drain;
    std::vector<R> levels;
    R drop, slope, scale;
    double phase = 0.0, phaseStep = 0.0;

    R weight(int i) const
    {
        const R f = (R(1) - levels[(size_t) i]) * slope;
        return std::max(R(0), f > R(0) ? R(1) - f : R(1));
    }

    void step(float x)
    {
        R d;
        if constexpr (std::is_same_v<R, float>)
            d = (float) ((double) (std::fabs(x) * scale * 0.25f) * 0.71);
        else
            d = std::abs((double) x) * scale * 0.1775;
        const R r = (R) std::abs(std::sin(phase));
        phase += phaseStep;
        const R y = source.step(std::max(levels[0], r));
        const R c = std::clamp(drain.step(d), R(0), R(1));
        levels[0] = std::max(R(0), y - c * drop);
        for (size_t i = 1; i < levels.size(); ++i)
            levels[i] = rails[i].step(levels[i - 1]);
    }
};

template <typename T>
referencesupply<T> referenceOf(const testsupply<T>& s)
{
    using ref = referencesupply<T>;
    referencesupply<T> r;
    r.source = ref::designed(s.sourceFilter, T(1));
    r.drain = ref::designed(s.drainFilter, T(0));
    for (int i = 0; i < 5; ++i)
        r.rails.push_back(ref::designed(s.railFilters[i], T(1)));
    r.levels.assign(5, T(1));
    r.drop = s.fullLoadDrop;
    r.slope = s.sagSlope;
    r.scale = s.drainScale;
    r.phaseStep = s.mainsStep;
    return r;
}

template <typename T>
void runKernelAgainstReference(double tolerance)
{
    supplyrig<T> rig;
    auto& s = rig.supply;
    rig.addLoad(0, 2000.0, 90.0); // heaviest load: 0.9 of the source voltage
    rig.rebuild();
    ASSERT_NEAR((double) s.fullLoadRatio, 0.9, 1e-6);

    float drain[2] = { 0.0f, 0.0f };
    s.inputs[0].value = drain;
    const auto entry = s.getKernel(false);
    ASSERT_EQ(entry.function, &supply5<T>::processSupply);

    auto ref = referenceOf(s);
    double lowestWeight = 1.0;
    for (int n = 0; n < 24000; ++n)
    {
        // Silence, then a burst of drain at full output, then silence again.
        const bool loud = n >= 2000 && n < 14000;
        drain[0] = loud ? (float) (500.0 * std::sin(n * 0.05)) : 0.0f;
        entry();
        ref.step(drain[0]);
        for (int i = 0; i < 5; ++i)
        {
            ASSERT_NEAR(s.railLevels[i], ref.levels[(size_t) i], tolerance) << n << " " << i;
            ASSERT_NEAR(s.outputs[i].value[0], ref.levels[(size_t) i] * s.railVolts[i], (tolerance + 1e-7) * s.railVolts[i]) << n << " " << i;
            ASSERT_NEAR(s.outputs[i].value[1], ref.weight(i), tolerance * 10.0 + 1e-7) << n << " " << i;
        }
        if (n == 1999)
            for (int i = 0; i < 5; ++i)
            {
                EXPECT_NEAR(s.railLevels[i], 1.0, 1e-4) << i; // no drain: the rails hold
                EXPECT_EQ(s.outputs[i].value[1], 1.0f) << i;
            }
        lowestWeight = std::min(lowestWeight, (double) s.outputs[0].value[1]);
        ASSERT_GE(s.railLevels[0], T(0));
        ASSERT_LE(s.outputs[0].value[1], 1.0f);
    }
    EXPECT_LT(lowestWeight, 0.9); // the main rail sagged under the drain
    EXPECT_GT(s.outputs[0].value[1], lowestWeight); // and recovers with the drain filter's slow corner
}

TEST_F(PowerSupply, KernelFollowsTheReferenceInDouble) { runKernelAgainstReference<double>(1e-9); }
TEST_F(PowerSupply, KernelFollowsTheReferenceInFloat) { runKernelAgainstReference<float>(1e-6); }

// The Fox supply: three rails, rail 1 behind the choke.
class chokesupply : public powersupply_f<double>
{
public:
    chokesupply() : powersupply_f<double>("powersupply_f", 3, juce::ValueTree("circuit"), nullptr, nullptr)
    {
        loadNetlist();
        declareParameters();
        sampleRate = 48000.0;
        inputs[0].value = drain;
    }

    bool runOperatingPoint(const juce::StringArray&, spicenamedvalues& results) override
    {
        results = { { "VHT", 460.0 }, { "VHT2", 450.0 }, { "VA", 380.0 } };
        return true;
    }

    void rebuild(double heaviestLoad)
    {
        preparePhase = 2;
        addParameter("RLOADHTmin", heaviestLoad, true);
        operatingPointStale = true;
        preparePhase = 3;
        getOutputMeta(0, "Vdrop");
        analyseDc();
        preparePhase = 4;
        updateModel();
        reset();
    }

    using jcCircuit<double>::outputs;
    float drain[2] = {};
};

TEST_F(PowerSupply, TheChokeShapesRailOne)
{
    chokesupply a, b;
    a.rebuild(300.0);
    b.rebuild(300.0);
    ASSERT_LT(a.fullLoadRatio, 0.97);

    // The choke: "<out1Hz>" with L1 in it and Q "<out1q>" = 2.
    const double r1 = componentcode::fromResistance(80).getResistance();
    const double c2 = componentcode::fromCapacitance(2.2e-05).getCapacitance();
    const double out1 = 1.0 / (6.283185307179586 * r1 * c2 * (1.0 + std::sqrt(7.0) * 3.141592653589793 * 0.5));
    EXPECT_NEAR(a.chokeFilter.frequency, out1, out1 * 1e-9);
    EXPECT_EQ(a.chokeFilter.q, 2.0);
    EXPECT_NEAR(a.railFilters[1].frequency, out1, out1 * 1e-9); // designed, never run

    // Redesigning rail filter 1 changes nothing.
    b.railFilters[1].setLowPass(48000.0, 5000.0, 0.5);

    const auto stepA = a.getKernel(false), stepB = b.getKernel(true);
    double x1 = 1, x2 = 1, y1 = 1, y2 = 1; // the biquad's reset state
    const auto& k = a.chokeFilter;
    for (int n = 0; n < 6000; ++n)
    {
        a.drain[0] = b.drain[0] = (float) (400.0 * std::sin(n * 0.02));
        stepA();
        stepB();
        const double rail0 = a.railLevels[0];
        const double y = genfilter<double>::flushTiny(k.nb0 * rail0 + k.nb1 * x1 + k.nb2 * x2 - k.na1 * y1 - k.na2 * y2);
        x2 = x1;
        x1 = rail0;
        y2 = y1;
        y1 = y;
        ASSERT_EQ(a.railLevels[1], y) << n;
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_EQ(a.outputs[i].value[0], b.outputs[i].value[0]) << n << " " << i;
            ASSERT_EQ(a.outputs[i].value[1], b.outputs[i].value[1]) << n << " " << i;
        }
    }
    EXPECT_LT(a.outputs[1].value[1], 1.0f);
}

// The Flathill supply: rail C hangs from A in its deck.
class dualsupply : public powersupply_flathill_dual<double>
{
public:
    dualsupply()
        : powersupply_flathill_dual<double>("powersupply_flathill_dual", 4, juce::ValueTree("circuit"), nullptr, nullptr)
    {
        loadNetlist();
        declareParameters();
        sampleRate = 48000.0;
        inputs[0].value = drain;
    }

    bool runOperatingPoint(const juce::StringArray&, spicenamedvalues& results) override
    {
        results = { { "VHT", 480.0 }, { "VHT2", 470.0 }, { "VA", 400.0 }, { "VB", 350.0 }, { "VC", 300.0 } };
        return true;
    }

    float drain[2] = {};
};

TEST_F(PowerSupply, EachRailFollowsTheRailItsDeckHangsItFrom)
{
    dualsupply dual;
    dual.addParameter("RLOADHTmin", 300.0, true);
    dual.preparePhase = 3;
    dual.analyseDc();
    dual.preparePhase = 4;
    dual.updateModel();
    dual.reset();
    ASSERT_LT(dual.fullLoadRatio, 0.97);
    const int dualParents[5] = { -1, 0, 1, 2, 2 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dual.railParent[i], dualParents[i]) << i;

    supplyrig<float> ladder;
    ladder.rebuild();
    const int ladderParents[5] = { -1, 0, 1, 2, 3 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ladder.supply.railParent[i], ladderParents[i]) << i;

    // With B held low, C is fed what A carries, not what B does.
    dual.railFilters[3].y1[0] = 0.5;
    const auto step = dual.getKernel(false);
    step();
    ASSERT_LT(dual.railLevels[3], 0.9);
    EXPECT_EQ(dual.railFilters[4].x1[0], dual.railLevels[2]);
    EXPECT_GT(dual.railLevels[4], 0.99);
}

TEST_F(PowerSupply, DrainSignAndChannelCountDoNotMatter)
{
    supplyrig<float> a, b;
    for (auto* rig : { &a, &b })
    {
        rig->addLoad(0, 2000.0, 40.0);
        rig->rebuild();
    }
    float drainA[2] = {}, drainB[2] = {};
    a.supply.inputs[0].value = drainA;
    b.supply.inputs[0].value = drainB;
    const auto stereo = a.supply.getKernel(false);
    const auto mono = b.supply.getKernel(true);
    for (int n = 0; n < 4000; ++n)
    {
        drainA[0] = (float) (300.0 * std::sin(n * 0.01));
        drainB[0] = -drainA[0];
        stereo();
        mono();
        for (int i = 0; i < 5; ++i)
        {
            ASSERT_EQ(a.supply.outputs[i].value[0], b.supply.outputs[i].value[0]);
            ASSERT_EQ(a.supply.outputs[i].value[1], b.supply.outputs[i].value[1]);
        }
    }
    EXPECT_LT(a.supply.outputs[0].value[1], 1.0f);

    // A rail far below its operating point publishes weight 0.
    a.supply.railLevels[2] = 0.0f;
    a.supply.sagSlope = 10.0f;
    a.supply.railLevels[1] = 0.5f;
    a.supply.railFilters[2].x1[0] = a.supply.railFilters[2].y1[0] = 0.0f;
    stereo();
    EXPECT_EQ(a.supply.outputs[2].value[1], 0.0f);
}

} // namespace

// The rectified mains of the supply's step against the library's sine over
// a dense sweep of the turn and at the folds: a few 1e-16 at most, far below
// what the float rails or the double sag can show. The phase stays on the
// turn whatever the step (a step beyond a turn, a negative one).
TEST(SupplyMains, RectifiedSineFollowsTheLibrarySineAndThePhaseStaysOnTheTurn)
{
    constexpr double twoPi = 6.283185307179586;
    double worst = 0.0;
    for (int i = 0; i <= 2000000; ++i)
    {
        const double x = twoPi * i / 2000001.0;
        worst = std::max(worst, std::abs(qv::rectifiedSine(x) - std::abs(std::sin(x))));
    }
    for (double x : { 0.0, 0.7853981633974483, 1.5707963267948966, 3.141592653589793, 4.71238898038469,
                      std::nextafter(twoPi, 0.0) })
        worst = std::max(worst, std::abs(qv::rectifiedSine(x) - std::abs(std::sin(x))));
    EXPECT_LT(worst, 5e-16);

    double phase = 0.0;
    for (double step : { 0.0065, 3.0, 7.5, -0.4, 40.0 })
        for (int i = 0; i < 1000; ++i)
        {
            const double before = phase;
            phase = qv::advanceMainsPhase(phase, step);
            ASSERT_TRUE(phase >= 0.0 && phase < twoPi) << step;
            // The same point of the turn as the unwrapped sum.
            ASSERT_NEAR(std::sin(phase), std::sin(before + step), 1e-12) << step;
        }
}
} // namespace
} // namespace powersupply_tests
