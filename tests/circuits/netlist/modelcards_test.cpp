// Device models on their way into the simulator: every model card the engine
// can write loads and analyses, a card the simulator would choke on never
// leaves it unusable, and the model names a circuit stores (from a preset, a
// module's defaults or a parameter change) are names of the model tables
// only.

#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/diodemodels.h"
#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedeckreader.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spiceworkers.h"
#include "circuits/netlist/stockmodels.h"
#include "circuits/pedalstages/diodegate.h"
#include "circuits/pedalstages/greener.h"
#include "tests/circuits/netlist/deckfixture.h"
#include "tests/support/spicefixtures.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace modelcards_tests
{
namespace
{

namespace
{
const qv::spiceexecution kExecutions[] = { qv::spiceexecution::inProcess, qv::spiceexecution::workers };

const char* executionName(qv::spiceexecution e)
{
    return e == qv::spiceexecution::inProcess ? "in process" : "in a worker";
}

// The device type a model card defines: "d" of ".model 1N914 \tD(Is=...)".
juce::String cardType(const juce::String& card)
{
    juce::StringArray t;
    t.addTokens(card.replaceCharacter('(', ' '), " \t", "");
    t.removeEmptyStrings();
    return t.size() >= 3 ? t[2].toLowerCase() : juce::String();
}

juce::String cardName(const juce::String& card)
{
    juce::StringArray t;
    t.addTokens(card, " \t", "");
    t.removeEmptyStrings();
    return t.size() >= 2 ? t[1] : juce::String();
}

// 5 V through 1 kOhm into one device of the card's model, which conducts.
juce::StringArray deviceDeck(const juce::String& card)
{
    const juce::String type = cardType(card), name = cardName(card);
    juce::StringArray d = qvtest::deck({ "model card", "V1 a 0 5", "R1 a b 1k" });
    if (type == "d")
        d.add("D1 b 0 " + name);
    else if (type == "npn")
        d.add("Q1 b b 0 " + name);
    else if (type == "pnp")
        d.add("Q1 0 0 b " + name);
    else if (type == "njf")
        d.add("J1 b 0 0 " + name);
    else if (type == "pjf")
        d.add("J1 0 0 b " + name);
    d.add(card);
    d.add(".op");
    return d;
}

// Every model card the engine writes into a deck: the diode table's, and
// those the netlist texts carry, with the vendor transistor cards of the
// pedal texts (catalogue fields and all).
std::vector<juce::String> engineModelCards()
{
    std::vector<juce::String> cards;
    std::set<juce::String> seen;
    auto add = [&](const juce::String& card) {
        if (seen.insert(card).second)
            cards.push_back(card);
    };
    for (int i = 0; i < DiodeModelTable::size; ++i)
    {
        add(getDiodeModelByIndex(i)->simulatorCard);
        add(getDiodeModelByIndex(i)->modelCard);
    }
    add(".model 2N4126   PNP(Is=1.41f Xti=3 Eg=1.11 Vaf=18.7 Bf=203.7 Ne=1.5 Ise=0 Ikf=80m Xtb=1.5 Br=4.924 Nc=2 "
        "Isc=0 Ikr=0 Rc=2.5 Cjc=9.728p Mjc=.5776 Vjc=.75 Fc=.5 Cje=8.063p Mje=.3677 Vje=.75 Tr=33.23n Tf=179.3p "
        "Itf=.4 Vtf=4 Xtf=6 Rb=10 Rb=10 Vceo=25 Icrating=200m mfg=Fairchild)");
    add(".MODEL 2N4125 PNP(IS=1.41E-15 ISE=0 ISC=0 XTI=3 BF=85.04 BR=5.576 IKF=80E-3 IKR=0 XTB=1.5  VAF=18.7 "
        "VAR=6.5 VJE=0.65 VJC=0.65 RE=0.15 RC=2.5 RB=10 CJE=8.063E-12 CJC=9.728E-12 XCJC=0.75 FC=0.5 NF=1 NR=1 "
        "NE=1.5 NC=2 MJE=0.3677 MJC=0.5776 TF=179.3E-12 TR=35.25E-9 ITF=0.4 VTF=4 XTF=6 EG=1.11 KF=1E-9 AF=1 "
        "VCEO=30 ICRATING=200M MFG=NSC)");
    add(".MODEL J201 NJF (VTO=-0.8 BETA=0.94M LAMBDA=2M IS=114.5F RD=1 RS=1 CGD=4.667P CGS=2.992P M=.2271 PB=.5 "
        "FC=.5 VTOTC=-2.5M BETATCE=-.5 KF=604.2E-18)");
    add(".model bc547a NPN BF=400 NE=1.3 ISE=10.3F IKF=50M IS=10F VAF=80 ikr=12m BR=9.5 NC=2 VAR=10 RB=280 RE=1 "
        "RC=40 VJE=.48 tr=.3u tf=.5n cje=12p vje=.48 mje=.5 cjc=6p vjc=.7 mjc=.33 isc=47p kf=2f");

    const auto& library = qv::netlistlibrary::get();
    for (const auto& type : library.getTypeNames())
    {
        const qv::netlisttexts* t = library.find(type);
        for (const juce::String* text : { &t->full, &t->dc, &t->capacitorFree })
            for (const auto& line : qv::splitNetlistLines(*text))
                if (line.trimStart().startsWithIgnoreCase(".model"))
                    add(line);
    }
    return cards;
}

double nodeValue(const spicevaluelist& values, const char* name)
{
    const auto* v = qv::spiceFindValue(values, name);
    return v != nullptr ? v->second : std::nan("");
}

double rcLowpassOutput()
{
    spicevaluelist values;
    return SpiceRunOperatingPoint(qvtest::rcLowpassOp(), &values) == 0 ? nodeValue(values, "Vouta") : std::nan("");
}

TEST(SimulatorModelCards, EveryCardTheEngineWritesAnalyses)
{
    const auto cards = engineModelCards();
    ASSERT_GE(cards.size(), 10u);
    for (const auto execution : kExecutions)
    {
        const qv::spicescopedexecution scope(execution);
        SpiceInitialise();
        for (const auto& card : cards)
        {
            SCOPED_TRACE(juce::String(executionName(execution)) + ": " + card);
            const int restarts = qv::spiceRestartCount();
            spicevaluelist values;
            ASSERT_EQ(SpiceRunOperatingPoint(deviceDeck(card), &values), spiceOk) << qv::spiceLastFailureText();
            EXPECT_TRUE(qv::spiceLastFailureText().isEmpty());
            EXPECT_EQ(qv::spiceRestartCount(), restarts);
            // The device conducts: its node sits between the rails.
            const double b = nodeValue(values, "Vb");
            EXPECT_GT(b, 0.05);
            EXPECT_LT(b, 4.95);
        }
    }
}

// What stands on a model card's line once the simulator has it, and which
// names on it would be left for the simulator to resolve.
TEST(SimulatorModelCards, CatalogueFieldsStayBehindAndUnknownNamesAreRefused)
{
    struct row { std::vector<const char*> deck; std::vector<const char*> loaded; };
    const row rows[] = {
        { { ".model 1N914 \tD(Is=2.52n Rs=.568 N=1.752 Cjo=4p M=.4 tt=20n Iave=200m Vpk=75 mfg=OnSemi type=silicon)" },
          { ".model 1n914 \td(is=2.52n rs=.568 n=1.752 cjo=4p m=.4 tt=20n)" } },
        { { ".model Q PNP(Is=1.41f Vceo=25 Icrating=200m mfg=Fairchild)" }, { ".model q pnp(is=1.41f)" } },
        { { ".model Q PNP(mfg=NSC Is=1.41f)" }, { ".model q pnp(is=1.41f)" } },
        { { ".model Q NPN BF=400 MFG = \"On Semi\" VAF=80" }, { ".model q npn bf=400 vaf=80" } },
        // Continuation lines of a model card, but no other card.
        { { ".model Q NPN(BF=400", "+ mfg=Acme VAF=80)", "X1 a b amp type=3" },
          { ".model q npn(bf=400", "+ vaf=80)", "x1 a b amp type=3" } },
        // A field name standing as the model's own name is no field.
        { { ".model mfg D(Is=1n)" }, { ".model mfg d(is=1n)" } },
        { { ".model D D" }, { ".model d d" } },
    };
    for (const auto& r : rows)
    {
        juce::StringArray lines { "title" };
        for (auto* l : r.deck)
            lines.add(l);
        const spicecards deck = spiceReadDeck(lines, "");
        std::vector<std::string> body;
        const size_t first = 2 + qv::spicePredefinedFunctions().size();
        for (size_t i = first; i + 1 < deck.cards.size(); ++i)
            body.push_back(deck.cards[i]);
        EXPECT_EQ(body, std::vector<std::string>(r.loaded.begin(), r.loaded.end())) << r.deck[0];
        EXPECT_EQ(deck.undefinedParameter, "") << r.deck[0];
    }

    struct named { std::vector<std::string> cards; const char* undefined; };
    const named names[] = {
        { { ".model d1 d(is=2.52n rs=.568 tnom=27deg)" }, nullptr },
        { { ".model j1 njf (vto=-0.8 beta=0.94m kf=604.2e-18)" }, nullptr },
        { { ".param isat=1n", ".model d1 d(is=isat n={2*1})" }, nullptr },
        { { ".model d1 d(is={exp(-20)} n=2)" }, nullptr },
        { { ".model d1 d(is=2.52n rs=foo)" }, "foo" },
        { { ".model q1 npn bf=400 vaf=early" }, "early" },
        { { ".model d1 d(is=1n", "+ n=slope)" }, "slope" },
        { { ".model d1 d(is={isat})" }, "isat" },
    };
    for (const auto& n : names)
    {
        const std::string message = spiceFindUndefinedParameter(n.cards);
        if (n.undefined == nullptr)
            EXPECT_EQ(message, "") << n.cards[0];
        else
            EXPECT_NE(message.find(std::string("'") + n.undefined + "'"), std::string::npos)
                << n.cards[0] << ": " << message;
    }
}

TEST(SimulatorModelCards, ARefusedCardLeavesTheSimulatorUsable)
{
    for (const auto execution : kExecutions)
    {
        SCOPED_TRACE(executionName(execution));
        const qv::spicescopedexecution scope(execution);
        SpiceInitialise();
        const double baseline = rcLowpassOutput();
        ASSERT_NEAR(baseline, 1.25, 1e-9);

        // A name on a card that nothing defines: refused before the
        // simulator sees it, whose evaluator would not recover from it.
        int restarts = qv::spiceRestartCount();
        spicevaluelist values;
        EXPECT_EQ(SpiceRunOperatingPoint(deviceDeck(".model DX D(Is=2.52n Rs=foo)"), &values), spiceErrorLoad);
        EXPECT_TRUE(qv::spiceLastFailureText().contains("'foo'")) << qv::spiceLastFailureText();
        EXPECT_EQ(qv::spiceRestartCount(), restarts);
        EXPECT_EQ(rcLowpassOutput(), baseline);

        // A card the simulator reads and then cannot go on from: a fresh
        // simulator takes over, and the next deck analyses.
        restarts = qv::spiceRestartCount();
        EXPECT_EQ(SpiceRunOperatingPoint(deviceDeck(".model DX D(Is={2.52n+})"), &values), spiceErrorLoad);
        EXPECT_EQ(qv::spiceRestartCount(), restarts + 1);
        EXPECT_EQ(rcLowpassOutput(), baseline);
        EXPECT_EQ(SpiceRunOperatingPoint(deviceDeck(getDiodeModelByIndex(0)->modelCard), &values), spiceOk);
        EXPECT_EQ(qv::spiceSimulatorState(), qv::spicesimulatorstate::ready);
    }
}

// Every record of the stock model table, instanced the way the deck builder
// expands it, loads in the simulator and solves: the large-signal variant in
// an operating point, the small-signal one in an AC analysis (its derived
// small-signal values stood in for).
TEST(SimulatorModelCards, EveryStockModelLoadsInItsVariant)
{
    buildStockModels();
    SpiceInitialise();
    ASSERT_EQ(getStockModelCount(), 42);
    for (int i = 0; i < getStockModelCount(); ++i)
    {
        const stockmodel& m = *getStockModel(i);
        SCOPED_TRACE((m.name + " " + m.variant).toStdString());
        const bool smallSignal = m.variant.equalsIgnoreCase("pz");

        // Pin 1 is OutA, fed from the supply; pin 2 takes the signal; every
        // pin has a path to ground.
        juce::String text = "* Circuit name: stock\nVS vs 0 250\nVA InA 0 0 AC 1\nRA InA p2 1k\nRS vs OutA 100k\n";
        juce::String instance = "XU1";
        for (int p = 0; p < m.pins.size(); ++p)
        {
            const juce::String node = p == 0 ? juce::String("OutA") : "p" + juce::String(p + 1);
            text << "RG" << (p + 1) << " " << node << " 0 10k\n";
            instance << " " << node;
        }
        text << instance << " " << m.name << "\n";

        deckfixture f;
        f.useTexts(text, {}, text);
        f.addInstance("U1", m.name);
        for (const auto& line : m.lines)
            for (int open = line.indexOfChar('{'); open >= 0; open = line.indexOfChar(open + 1, '{'))
            {
                const juce::String name = line.substring(open + 1, line.indexOfChar(open, '}'));
                // Op-amp expressions take the record's own properties.
                if (name.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
                    && !m.hasProperty(name))
                    f.model.definition.derivedValues.emplace_back(name + ".U1", 1e-3);
            }

        const int flags = smallSignal ? qv::deckAC : qv::deckOperatingPoint;
        f.build(flags);
        const qv::spicedeck& deck = f.deck(flags);
        ASSERT_TRUE(deck.valid) << deck.problems.joinIntoString("; ");
        const int restarts = qv::spiceRestartCount();
        if (smallSignal)
        {
            spicetransfers transfers;
            transfers.entries[spiceInA_OutA].wanted = true;
            EXPECT_EQ(SpiceRunTransfer(deck.lines, "InA", &transfers, nullptr), spiceOk)
                << qv::spiceLastFailureText() << "\n" << deck.text;
        }
        else
        {
            spicevaluelist values;
            EXPECT_EQ(SpiceRunOperatingPoint(deck.lines, &values), spiceOk)
                << qv::spiceLastFailureText() << "\n" << deck.text;
        }
        EXPECT_EQ(qv::spiceRestartCount(), restarts);
    }
}

// ---------------------------------------------------------------------------
// Model names a circuit stores.

void registerTestedStages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (circuitRegistry::find("ts_clipping") == nullptr)
            registerGreenerCircuits();
        if (circuitRegistry::find("diodenoisegate_a") == nullptr)
            registerDiodeGateCircuits();
    });
}

// Texts a preset or a module file could hold where a model name belongs.
std::vector<juce::String> hostileNames()
{
    return { "1N914\n.control\nshell touch /tmp/qv-injected\n.endc",
             "\n",
             ".include /etc/passwd",
             "ideal_opamp\n.include /etc/passwd",
             "1N914 RINJECTED OutA 0 1",
             "1N914\tRINJECTED",
             "{R7}",
             "1N914;",
             juce::String::repeatedString("A", 100000),
             "",
             "NO_SUCH_MODEL",
             "NPN" };
}

class StoredModelNames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerTestedStages();
        buildStockModels();
        SpiceInitialise();
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
    }
    void TearDown() override { qv::setAlertSink(previousSink); }

    // The stage as a module creates it, with the stored values a preset
    // restores into its state.
    spicecircuit<float>* create(const char* type, const std::map<juce::String, juce::var>& preset, int suid)
    {
        juce::ValueTree circuitState("circuit");
        circuitState.setProperty("circuitname", type, nullptr);
        circuitState.setProperty("suid", suid, nullptr);
        for (const auto& [name, value] : preset)
            circuitState.setProperty(name, value, nullptr);
        auto state = module.getState().isValid() ? module.getState() : juce::ValueTree("module");
        state.appendChild(circuitState, nullptr);
        module.setState(state);
        auto* stage = dynamic_cast<spicecircuit<float>*>(module.addCircuit(type, suid));
        EXPECT_NE(stage, nullptr) << type;
        return stage;
    }

    juce::StringArray notices()
    {
        juce::StringArray texts;
        for (const auto& n : module.getNotices())
            texts.add(n.text);
        return texts;
    }

    // Every deck the stage builds names only the declared models, with their
    // cards, and holds nothing of the hostile text.
    void expectCleanDecks(spicecircuit<float>& stage, const juce::String& hostile)
    {
        const int deckFlags[] = { qv::deckAC | qv::deckPoleZero, qv::deckDCSweep, qv::deckOperatingPoint,
                                  qv::deckOutputImpedance | qv::deckAC };
        const juce::String card = getDiodeModelByIndex(0)->simulatorCard;
        for (const int flags : deckFlags)
        {
            stage.simulate(stage.modelA, flags, 0, 1.0f);
            const qv::spicedeck& deck = *qv::selectDeckSlot(stage.modelA, flags);
            EXPECT_TRUE(deck.valid) << flags << ": " << deck.problems.joinIntoString("; ");
            for (const auto& line : deck.lines)
            {
                EXPECT_FALSE(line.containsAnyOf("\n\r{}")) << line;
                EXPECT_FALSE(line.startsWithIgnoreCase(".control") || line.startsWithIgnoreCase(".include")
                             || line.startsWithIgnoreCase("shell") || line.startsWithIgnoreCase("RINJECTED"))
                    << line;
                if (hostile.length() > 3)
                {
                    EXPECT_FALSE(line.contains(hostile)) << line;
                }
            }
            EXPECT_TRUE(deck.text.contains(card + "\nD1 ")) << deck.text;
            EXPECT_TRUE(deck.text.contains(card + "\nD2 ")) << deck.text;
            EXPECT_TRUE(deck.text.contains("\nG1.U1 0 OutA ")) << deck.text;
        }
        spicevaluelist values;
        EXPECT_EQ(SpiceRunOperatingPoint(stage.modelA.opDeck.lines, &values), spiceOk) << qv::spiceLastFailureText();
    }

    qv::NetrunModule module { "models" };
    juce::StringArray alerts;
    qv::AlertSink previousSink;
};

TEST_F(StoredModelNames, APresetCannotPutALineIntoADeck)
{
    int suid = 1;
    for (const auto& hostile : hostileNames())
    {
        SCOPED_TRACE(hostile.substring(0, 60).toStdString());
        module.clearNotices();
        auto* stage = create("ts_clipping", { { "D1", hostile }, { "D2", hostile }, { "U1", hostile } }, suid++);
        ASSERT_NE(stage, nullptr);

        // The declared models replace what the preset held, and the player
        // is told once per row, in one short line that names the row.
        EXPECT_EQ(stage->getStoredValue("D1").toString(), "1N914");
        EXPECT_EQ(stage->getStoredValue("D2").toString(), "1N914");
        EXPECT_EQ(stage->getStoredValue("U1").toString(), "ideal_opamp");
        const auto said = notices();
        ASSERT_EQ(said.size(), 3) << said.joinIntoString("\n");
        for (int i = 0; i < said.size(); ++i)
        {
            EXPECT_FALSE(said[i].containsAnyOf("\n\r")) << said[i];
            EXPECT_LT(said[i].length(), 300);
            EXPECT_TRUE(said[i].contains(juce::String(" of ") + (i == 0 ? "D1" : i == 1 ? "D2" : "U1")
                                         + " is not a model of the tables; the declared model "))
                << said[i];
        }
        expectCleanDecks(*stage, hostile);
        EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
    }
}

TEST_F(StoredModelNames, AParameterChangeCannotPutALineIntoADeck)
{
    auto* stage = create("ts_clipping", {}, 1);
    ASSERT_NE(stage, nullptr);
    for (const auto& hostile : hostileNames())
    {
        SCOPED_TRACE(hostile.substring(0, 60).toStdString());
        for (const char* row : { "D1", "U1" })
        {
            // A valid other model first: the refused name does not stay
            // behind it either.
            stage->storeAndApplyParameter(row, row[0] == 'D' ? "REDLED1" : "lf347", false, true);
            module.clearNotices();
            // Stored while the module is not prepared (nothing applied yet)
            // and applied at once: the same refusal.
            stage->storeAndApplyParameter(row, hostile, false, false);
            EXPECT_EQ(stage->getStoredValue(row).toString(), row[0] == 'D' ? "1N914" : "ideal_opamp");
            stage->storeAndApplyParameter(row, hostile, true, true);
            EXPECT_EQ(stage->getStoredValue(row).toString(), row[0] == 'D' ? "1N914" : "ideal_opamp");
            ASSERT_EQ(module.getNotices().size(), 1u);
            EXPECT_LT(notices()[0].length(), 300);
        }
        expectCleanDecks(*stage, hostile);
    }

    // A value written into the circuit's state behind its parameter handling
    // meets the same refusal where the deck is built.
    module.clearNotices();
    stage->getProperties().setProperty("D1", "1N914\n.include /etc/passwd", nullptr);
    stage->getProperties().setProperty("U1", "lf347\n.control", nullptr);
    expectCleanDecks(*stage, "passwd");
    EXPECT_EQ(module.getNotices().size(), 2u);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

TEST_F(StoredModelNames, TableNamesKeepWorkingAsStored)
{
    // Names of the tables, spelt as the tables match them: the diode table
    // by exact name (1N4148 being the 1N914's row), the stock models
    // ignoring case.
    auto* stage = create("ts_clipping", { { "D1", "1N4148" }, { "D2", "REDLED1" }, { "U1", "LF347" } }, 1);
    ASSERT_NE(stage, nullptr);
    EXPECT_TRUE(module.getNotices().empty()) << notices().joinIntoString("\n");
    EXPECT_EQ(stage->getStoredValue("D1").toString(), "1N4148");
    EXPECT_EQ(stage->getStoredValue("U1").toString(), "LF347");
    stage->simulate(stage->modelA, qv::deckDCSweep, 0, 1.0f);
    const juce::String dc = stage->modelA.dcDeck.text;
    EXPECT_TRUE(dc.contains(juce::String(getDiodeModelByIndex(0)->simulatorCard) + "\nD1 ")) << dc;
    EXPECT_TRUE(dc.contains(" 1N914\n")) << dc;
    EXPECT_TRUE(dc.contains(juce::String(getDiodeModelByIndex(1)->simulatorCard) + "\nD2 ")) << dc;
    EXPECT_TRUE(dc.contains("\nG1.U1 0 OutA ")) << dc;

    // Model names of the diode table are case-sensitive: a lower-case one
    // is no name of it and gives way to the declared model.
    stage->storeAndApplyParameter("D1", "1n914", false, true);
    EXPECT_EQ(stage->getStoredValue("D1").toString(), "1N914");
    EXPECT_EQ(module.getNotices().size(), 1u);

    // The diode gates declare the 1N4148 and play the 1N914's card.
    auto* gate = create("diodenoisegate_a", {}, 2);
    ASSERT_NE(gate, nullptr);
    gate->addParameter("SWITCH_DIODE_OPENED_CLOSED", 2, true);
    gate->simulate(gate->modelA, qv::deckOperatingPoint, 0, 1.0f);
    const juce::String op = gate->modelA.opDeck.text;
    EXPECT_TRUE(op.contains(juce::String(getDiodeModelByIndex(0)->simulatorCard) + "\nD1 dcoutput dcinput 1N914\n"))
        << op;
    EXPECT_TRUE(op.contains("\nD2 dcinput dcoutput 1N914\n")) << op;
    spicevaluelist values;
    EXPECT_EQ(SpiceRunOperatingPoint(gate->modelA.opDeck.lines, &values), spiceOk) << qv::spiceLastFailureText();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}
} // namespace
} // namespace
} // namespace modelcards_tests
