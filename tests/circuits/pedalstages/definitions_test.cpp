/*
 * Checks that pedal stage circuits carry the definitions their tables prescribe, in float and in
 * double. Four stages are spelled out in full here, with their netlist texts, and compared by
 * expectDefinitionMatches; the larger set comes from pedalcases::stages(), whose compact strings
 * are split by parseRows and words and compared by expectMatchesTable. Further tests look at the
 * values a new circuit stores, at stored values that must outlive creation, and at the order and
 * content of the circuit registry. Tests that use the registry call registerAll first, so they do
 * not depend on another test having run. The registry is shared by the whole process, and the last
 * test adds records to it.
 */
#include "circuits/netlist/componentcode.h"
#include "engine/circuitregistryfill.h"
#include "tests/circuits/pedalstages/pedalstagecases.h"
#include "tests/circuits/pedalstages/stagefixture.h"

#include <functional>
#include <mutex>
#include <string>
#include <type_traits>

namespace definitions_tests
{
namespace
{

namespace
{
// One expected component. A row with text stands for a device, and its value is then not compared;
// a row with empty text is compared by value.
struct row
{
    const char* name;
    double value;
    const char* text;
    // Compared for all rows, so a row without a taper must say 0.
    double taper;
};

struct switchrow
{
    const char* name;
    // The component names of each position joined by single blanks, in the exact case the
    // definition holds. An empty string means the position lists no names.
    const char* positions[4];
};

// One stage as its table gives it: kind, pins, flag record, rows, switches
// and its three texts, line for line.
struct stagecase
{
    const char* type;
    // Factories rather than finished circuits, so the table can be built without creating a
    // circuit, and a fresh one is made for each precision.
    std::function<std::unique_ptr<spicecircuit<float>>()> makeFloat;
    std::function<std::unique_ptr<spicecircuit<double>>()> makeDouble;
    int kind;
    juce::StringArray inputs, outputs;
    // The order is fixed by the array in expectDefinitionMatches: two input flags, five output
    // flags, then bNonlinear, the two kernel flags, bVaryComponents and bOutzFollowsParameters. A
    // new flag has to be added in both places.
    std::uint8_t flags[12];
    std::vector<row> rows;
    std::vector<switchrow> switches;
    const char* ac;
    const char* dc;
    // Compared with the opNetlist slot of the definition, not with a slot of its own name.
    const char* capacitorFree;
};

// Binds one stage template to both precisions. The factories capture the pointer and not the
// characters, so type must outlive the case; the string literals passed below do.
template <template <typename> class Stage>
stagecase makeCase(const char* type)
{
    // The empty braces zero the flag bytes, so a case sets just the flags that are 1, and the
    // texts start as null pointers that each case must fill.
    stagecase c {};
    c.type = type;
    c.makeFloat = [type] { return std::unique_ptr<spicecircuit<float>>(makeStage<Stage, float>(type)); };
    c.makeDouble = [type] { return std::unique_ptr<spicecircuit<double>>(makeStage<Stage, double>(type)); };
    return c;
}

// Builds the four cases written out by hand. Row order matters, since the definitions are compared
// index by index, and the netlist texts must match character for character, comments and line
// breaks included.
std::vector<stagecase> stageCases()
{
    std::vector<stagecase> cases;

    auto ts = makeCase<ts_clipping>("ts_clipping");
    ts.kind = 3;
    ts.inputs = { "InA" };
    ts.outputs = { "OutA" };
    // Bytes 0 and 2 are bInputA and bOutputA, the flags for one input and one output.
    ts.flags[0] = ts.flags[2] = 1;
    // Values are the nominal ones of the definition. RPOT is 500000 here although the stored
    // parameter reads back as 510000, because the rounding happens in the component code and not
    // in the definition.
    ts.rows = { { "C3", 1e-6, "", 0 },         { "R7", 10000, "", 0 },       { "C6", 4.7e-8, "", 0 },
                { "R8", 4700, "", 0 },         { "R9", 51000, "", 0 },       { "C5", 5.1e-11, "", 0 },
                { "RPOT", 500000, "", 15 },    { "POSITION_RPOT", 1, "", 0 }, { "D1", 0, "1N914", 0 },
                { "D2", 0, "1N914", 0 },       { "U1", 0, "ideal_opamp", 0 } };
    ts.ac = "* Circuit name: ts_clipping\n"
            "C3 dcinput InA {C3}\n"
            "R7 0 dcinput {R7}\n"
            "C6 N002 N003 {C6}\n"
            "R8 N003 0 {R8}\n"
            "R9 N001 N002 {R9}\n"
            "VA InA 0 0 AC 1\n"
            "D2 N002 OutA {D2}\n"
            "D1 OutA N002 {D1}\n"
            "C5 OutA N002 {C5}\n"
            ".model D D\n"
            ";dc va -4.5 4.5 0.0001\n"
            "R1.XU2 OutA N001 {RPOT*POSITION_RPOT+1}\n"
            "XU1 N002 dcinput OutA ideal_opamp\n";
    // For dc, C3 and the source VA are gone and C6 acts as a wire: its nodes N002 and N003 become
    // the single node N003, so R9, both diodes, C5 and XU1 now name N003. The two last lines add
    // the sweep source on dcinput.
    ts.dc = "* Circuit name: ts_clipping\n"
            "R7 0 dcinput {R7}\n"
            "R8 N003 0 {R8}\n"
            "R9 N001 N003 {R9}\n"
            "D2 N003 OutA {D2}\n"
            "D1 OutA N003 {D1}\n"
            "C5 OutA N003 {C5}\n"
            ".model D D\n"
            ";dc va -4.5 4.5 0.0001\n"
            "R1.XU2 OutA N001 {RPOT*POSITION_RPOT+1}\n"
            "XU1 N003 dcinput OutA ideal_opamp\n"
            "VDCINPUT dcinput 0 0\n"
            ".dc VDCINPUT 0 1 0.1\n";
    // Here the three capacitor lines are dropped with no nodes joined, so N002 and N003 stay
    // apart. VA stays and no sweep is added, which sets this text apart from the dc one.
    ts.capacitorFree = "* Circuit name: ts_clipping\n"
                       "R7 0 dcinput {R7}\n"
                       "R8 N003 0 {R8}\n"
                       "R9 N001 N002 {R9}\n"
                       "VA InA 0 0 AC 1\n"
                       "D2 N002 OutA {D2}\n"
                       "D1 OutA N002 {D1}\n"
                       ".model D D\n"
                       ";dc va -4.5 4.5 0.0001\n"
                       "R1.XU2 OutA N001 {RPOT*POSITION_RPOT+1}\n"
                       "XU1 N002 dcinput OutA ideal_opamp\n";
    cases.push_back(ts);

    auto clip = makeCase<passive_diode_clipper>("passive_diode_clipper");
    clip.kind = 4;
    clip.inputs = { "InA" };
    clip.outputs = { "OutA" };
    clip.flags[0] = clip.flags[2] = 1;
    clip.rows = { { "R1", 10000, "", 0 },      { "META_OUTZ_RInA", 1000, "", 0 }, { "D1", 0, "1N4007", 0 },
                  { "D2", 0, "1N4007", 0 },    { "D3", 0, "1N4007", 0 },          { "D4", 0, "1N4007", 0 },
                  { "D5", 0, "1N4007", 0 } };
    clip.ac = "* Circuit name: passive_diode_clipper\n"
              "VA InA 0 0 AC 1 0\n"
              "R5 dcinput InA {META_OUTZ_RInA}\n"
              "D1 OutA N001 {D1}\n"
              "D2 N002 0 {D2}\n"
              "D3 0 N001 {D3}\n"
              "D4 N002 OutA {D4}\n"
              "D5 N001 N002 {D5}\n"
              "R1 OutA dcinput {R1}\n"
              ".model D D\n"
              ";tran 0.1\n";
    clip.dc = "* Circuit name: passive_diode_clipper\n"
              "D1 OutA N001 {D1}\n"
              "D2 N002 0 {D2}\n"
              "D3 0 N001 {D3}\n"
              "D4 N002 OutA {D4}\n"
              "D5 N001 N002 {D5}\n"
              "R1 OutA dcinput {R1}\n"
              ".model D D\n"
              ";tran 0.1\n"
              "VDCINPUT dcinput 0 0\n"
              ".dc VDCINPUT 0 1 0.1\n";
    clip.capacitorFree = clip.ac; // no capacitor: one text in both fields
    cases.push_back(clip);

    auto gate = makeCase<diodenoisegate_a>("diodenoisegate_a");
    gate.kind = 10;
    gate.inputs = { "InA" };
    gate.outputs = { "OutA" };
    gate.flags[0] = gate.flags[2] = 1;
    gate.rows = { { "C19", 2.2e-8, "", 0 },     { "R28", 470000, "", 0 },  { "C20", 1e-9, "", 0 },
                  { "R30", 680000, "", 0 },     { "R31", 1000000, "", 0 }, { "R32", 1000000, "", 0 },
                  { "Rdiodeshunt", 1, "", 0 },  { "META_OUTZ_RInA", 33000, "", 0 },
                  { "D1", 0, "1N4148", 0 },     { "D2", 0, "1N4148", 0 } };
    // Names inside a position keep their own spelling: the first switch lists d1 and rdiodeshunt
    // in lower case while the rows say D1 and Rdiodeshunt. The comparison is case-sensitive, so do
    // not align them.
    gate.switches = { { "SWITCH_DIODE_OPENED_CLOSED", { "d1 d2 rdiodeshunt", "d1 d2", "rdiodeshunt", "" } },
                      { "SWITCH_USE_PRE_DIODE_RESISTOR", { "R28", "", "", "" } } };
    gate.ac = "* Circuit name: diodenoisegate_a\n"
              "C19 dcinput N001 {C19}\n"
              "R28 dcinput 0 {R28}\n"
              "C20 dcoutput 0 {C20}\n"
              "R30 dcoutput OutA {R30}\n"
              "R31 OutA 0 {R31}\n"
              "R32 dcoutput dcinput {R32}\n"
              "VA InA 0 SINE(0 20 1000) AC 1 0\n"
              "R1 N001 InA {META_OUTZ_RInA}\n"
              "Rdiodeshunt dcoutput dcinput {Rdiodeshunt}\n"
              "D1 dcoutput dcinput {D1}\n"
              "D2 dcinput dcoutput {D2}\n"
              ".model D D\n"
              ";ac oct 50 4 240000\n"
              ";tran 1\n";
    // C19 is treated as a wire, so R1 runs straight from InA to dcinput instead of to N001. The
    // sweep source drives InA itself, which keeps R1 in the path, and the Rdiodeshunt line is
    // absent.
    gate.dc = "* Circuit name: diodenoisegate_a\n"
              "R28 dcinput 0 {R28}\n"
              "R30 dcoutput OutA {R30}\n"
              "R31 OutA 0 {R31}\n"
              "R32 dcoutput dcinput {R32}\n"
              "R1 dcinput InA {META_OUTZ_RInA}\n"
              "D1 dcoutput dcinput {D1}\n"
              "D2 dcinput dcoutput {D2}\n"
              ".model D D\n"
              ";ac oct 50 4 240000\n"
              ";tran 1\n"
              "VDCINPUT InA 0 0\n"
              ".dc VDCINPUT 0 1 0.1\n";
    // Drops the C19 and C20 lines and leaves all else as in the ac text, so R1 still ends at N001
    // and Rdiodeshunt is still present.
    gate.capacitorFree = "* Circuit name: diodenoisegate_a\n"
                         "R28 dcinput 0 {R28}\n"
                         "R30 dcoutput OutA {R30}\n"
                         "R31 OutA 0 {R31}\n"
                         "R32 dcoutput dcinput {R32}\n"
                         "VA InA 0 SINE(0 20 1000) AC 1 0\n"
                         "R1 N001 InA {META_OUTZ_RInA}\n"
                         "Rdiodeshunt dcoutput dcinput {Rdiodeshunt}\n"
                         "D1 dcoutput dcinput {D1}\n"
                         "D2 dcinput dcoutput {D2}\n"
                         ".model D D\n"
                         ";ac oct 50 4 240000\n"
                         ";tran 1\n";
    cases.push_back(gate);

    auto phase = makeCase<phaseshift>("phaseshift");
    phase.kind = 11;
    // The pin list and the flags are separate matters: v3 is an input pin, yet bInputB stays 0 and
    // just bInputA is set.
    phase.inputs = { "InA", "v3" };
    phase.outputs = { "OutA" };
    phase.flags[0] = phase.flags[2] = 1;
    phase.rows = { { "R1", 10000, "", 0 }, { "R2", 10000, "", 0 },  { "C1", 5e-8, "", 0 },
                   { "RALLPASSVARIABLE", 200000, "", 0 }, { "R3", 24000, "", 0 }, { "U1", 0, "ideal_opamp", 0 } };
    phase.ac = "* Circuit name: phaseshift\n"
               "R1 OutA N001 {R1}\n"
               "R2 N001 InA {R2}\n"
               "C1 N002 InA {C1}\n"
               "VA InA 0 AC 1\n"
               "V2 v3 0 3\n"
               "RALLPASSVARIABLE N002 v3 {RALLPASSVARIABLE}\n"
               "R3 N002 v3 {R3}\n"
               "XU1 N001 N002 OutA ideal_opamp\n";
    // Both sources, VA and V2, are left out, while the C1 line stays. The capacitor-free text
    // below does the reverse: it drops C1 and keeps the sources.
    phase.dc = "* Circuit name: phaseshift\n"
               "R1 OutA N001 {R1}\n"
               "R2 N001 InA {R2}\n"
               "C1 N002 InA {C1}\n"
               "RALLPASSVARIABLE N002 v3 {RALLPASSVARIABLE}\n"
               "R3 N002 v3 {R3}\n"
               "XU1 N001 N002 OutA ideal_opamp\n"
               "VDCINPUT dcinput 0 0\n"
               ".dc VDCINPUT 0 1 0.1\n";
    phase.capacitorFree = "* Circuit name: phaseshift\n"
                          "R1 OutA N001 {R1}\n"
                          "R2 N001 InA {R2}\n"
                          "VA InA 0 AC 1\n"
                          "V2 v3 0 3\n"
                          "RALLPASSVARIABLE N002 v3 {RALLPASSVARIABLE}\n"
                          "R3 N002 v3 {R3}\n"
                          "XU1 N001 N002 OutA ideal_opamp\n";
    cases.push_back(phase);
    return cases;
}

// Compares model A of a created circuit with a hand-written case, then checks that pin names and
// model B agree with it. A failed ASSERT leaves this helper alone; the calling test carries on
// with the next precision or stage.
template <typename T>
void expectDefinitionMatches(const stagecase& s, spicecircuit<T>& c)
{
    const spicedefinition& d = c.modelA.definition;
    EXPECT_EQ(d.kind, s.kind);
    EXPECT_EQ(d.inputPins, s.inputs);
    EXPECT_EQ(d.outputPins, s.outputs);
    // Copied into an array so that one loop can compare the flags and report the index of the byte
    // that differs.
    const std::uint8_t flags[12] = { d.bInputA,     d.bInputB,      d.bOutputA,        d.bOutputB,
                                     d.bOutputC,    d.bOutputD,     d.bOutputE,        d.bNonlinear,
                                     d.bKernelFlag1, d.bKernelFlag2, d.bVaryComponents, d.bOutzFollowsParameters };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(flags[i], s.flags[i]) << "flag byte " << i;

    // Has to be an ASSERT, because the loop below indexes d.components by the expected count and
    // would read past the end if rows were missing.
    ASSERT_EQ(d.components.size(), s.rows.size());
    for (size_t i = 0; i < s.rows.size(); ++i)
    {
        const auto& got = d.components[i];
        EXPECT_EQ(got.name, s.rows[i].name) << i;
        EXPECT_EQ(got.text, s.rows[i].text) << got.name;
        // Device rows are identified by their model name, so their value is left unchecked.
        if (got.text.isEmpty())
        {
            EXPECT_EQ(got.value, s.rows[i].value) << got.name;
        }
        EXPECT_EQ(got.taper, s.rows[i].taper) << got.name;
        EXPECT_EQ(got.extra1 + got.extra2 + got.extra3, 0.0) << got.name;
    }

    ASSERT_EQ(d.switches.size(), s.switches.size());
    for (size_t i = 0; i < s.switches.size(); ++i)
    {
        EXPECT_EQ(d.switches[i].name, s.switches[i].name);
        // The definition itself holds -1, as the position in force is kept among the circuit's
        // stored values, where it is read with getStoredValue.
        EXPECT_EQ(d.switches[i].currentPosition, -1);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(d.switches[i].positions[p].joinIntoString(" "), s.switches[i].positions[p]) << p;
    }

    EXPECT_TRUE(d.parameterPins.empty());
    EXPECT_TRUE(d.nodeAliases.empty());
    EXPECT_TRUE(d.analysisOptions.isEmpty());

    EXPECT_EQ(d.netlistText[spicedefinition::acNetlist], s.ac);
    EXPECT_EQ(d.netlistText[spicedefinition::dcNetlist], s.dc);
    EXPECT_EQ(d.netlistText[spicedefinition::opNetlist], s.capacitorFree);
    // The texts end in a line break, after which fromLines yields one more, empty string. The ac
    // text of ts_clipping has 14 lines, fromLines gives 15, and the definition must hold 14.
    EXPECT_EQ(d.netlistLines[spicedefinition::acNetlist].size(),
              juce::StringArray::fromLines(s.ac).size() - 1); // the final line break ends the text

    // finishDefinition named the pins and copied the definition into model B.
    for (int i = 0; i < s.inputs.size(); ++i)
        EXPECT_EQ(c.getInputPinName(i), s.inputs[i]);
    for (int i = 0; i < s.outputs.size(); ++i)
        EXPECT_EQ(c.getOutputPinName(i), s.outputs[i]);
    // One index past the last pin must give an empty name, so a stage cannot pass with an extra
    // input pin.
    EXPECT_EQ(c.getInputPinName(s.inputs.size()), "");
    EXPECT_EQ(c.modelB.definition.components.size(), d.components.size());
    EXPECT_EQ(c.modelB.definition.netlistLines[1], d.netlistLines[1]);
}

TEST(PedalStageDefinitions, MatchTheirTablesInBothPrecisions)
{
    // Declared before the first stage is created and read after the last, so the final check
    // covers the whole loop.
    alertcollector alerts;
    for (const auto& s : stageCases())
    {
        SCOPED_TRACE(s.type);
        auto f = s.makeFloat();
        auto d = s.makeDouble();
        expectDefinitionMatches(s, *f);
        expectDefinitionMatches(s, *d);
        EXPECT_EQ(f->getName(), s.type);
    }
    EXPECT_TRUE(alerts.alerts.isEmpty()) << alerts.alerts.joinIntoString("\n");
}

// Looks at the stored parameters rather than the definition: resistors and capacitors are held as
// component codes, devices as text and other rows as plain numbers.
TEST(PedalStageDefinitions, DeclareEveryRowAsItsKindOfParameter)
{
    auto ts = makeStage<ts_clipping>("ts_clipping");
    const componentcode pot = componentcode::fromVar(ts->getStoredValue("RPOT"));
    EXPECT_EQ(pot.taper, 15);
    EXPECT_DOUBLE_EQ(pot.getResistance(), 510000.0); // the nearest E24 value of 500 k
    EXPECT_DOUBLE_EQ(componentcode::fromVar(ts->getStoredValue("R8")).getResistance(), 4700.0);
    // The capacitor is stored as the integer bits of its code, so the type is checked before the
    // bits are decoded. The tolerance of 1e-20 is tiny beside 4.7e-8 and allows for rounding
    // alone.
    EXPECT_TRUE(ts->getStoredValue("C6").isInt());
    EXPECT_NEAR(componentcode::fromBits((int) ts->getStoredValue("C6")).getCapacitance(), 4.7e-8, 1e-20);
    EXPECT_EQ((double) ts->getStoredValue("POSITION_RPOT"), 1.0);
    EXPECT_EQ(ts->getStoredValue("D1").toString(), "1N914");
    EXPECT_EQ(ts->getStoredValue("U1").toString(), "ideal_opamp");
    // One parameter for each of the 11 rows; this stage has no switches or sweep settings to add.
    EXPECT_EQ(ts->getComponentCount(), 11);
    EXPECT_FALSE(ts->bUsesSourceImpedance);
    // The sweep settings belong to phaseshift below; other stages must not declare them, and an
    // absent property reads as void.
    EXPECT_TRUE(ts->getStoredValue("fSweepFromHz").isVoid());

    auto gate = makeStage<diodenoisegate_a>("diodenoisegate_a");
    EXPECT_TRUE(gate->bUsesSourceImpedance);
    // With nothing stored beforehand, both switches start at position 1.
    EXPECT_EQ((int) gate->getStoredValue("SWITCH_DIODE_OPENED_CLOSED"), 1);
    EXPECT_EQ((int) gate->getStoredValue("SWITCH_USE_PRE_DIODE_RESISTOR"), 1);
    EXPECT_TRUE(gate->getStoredValue("SWITCH_BYPASSED").isVoid());
    EXPECT_EQ((double) gate->getStoredValue("META_OUTZ_RInA"), 33000.0);
    EXPECT_EQ(gate->getStoredValue("D2").toString(), "1N4148");
    // Ten component rows plus two switches, so switches count as components here.
    EXPECT_EQ(gate->getComponentCount(), 12);

    auto phase = makeStage<phaseshift>("phaseshift");
    // Settings that phaseshift declares beyond its table, which is why they are missing from the
    // rows in stageCases.
    const std::pair<const char*, double> sweep[] = { { "fSweepFromHz", 80 },    { "fSweepToHz", 320 },
                                                     { "fHz", 1 },              { "iOscillatorType", 0 },
                                                     { "iAllPassStages", 4 },   { "iFeedbackToStage", 1 },
                                                     { "fFeedback", -0.33 } };
    for (const auto& [name, value] : sweep)
        EXPECT_EQ((double) phase->getStoredValue(name), value) << name;
    EXPECT_DOUBLE_EQ(componentcode::fromVar(phase->getStoredValue("RALLPASSVARIABLE")).getResistance(), 200000.0);
    // Six rows plus the seven settings listed above.
    EXPECT_EQ(phase->getComponentCount(), 13);
}

// Creation fills in defaults, and this checks that it does so without overwriting properties
// already in the tree. The chosen values all differ from the defaults: 3 against 1, 1N914 against
// 1N4148 and 2.5 against 1.
TEST(PedalStageDefinitions, StoredValuesSurviveCreation)
{
    juce::ValueTree stored("circuit");
    stored.setProperty("SWITCH_DIODE_OPENED_CLOSED", 3, nullptr);
    stored.setProperty("D1", "1N914", nullptr);
    stored.setProperty("fHz", 2.5, nullptr);
    // A ValueTree is a handle to shared data, so a copy is passed to keep whatever the gate writes
    // out of the tree that phaseshift receives later.
    auto gate = makeStage<diodenoisegate_a>("diodenoisegate_a", stored.createCopy());
    EXPECT_EQ((int) gate->getStoredValue("SWITCH_DIODE_OPENED_CLOSED"), 3);
    EXPECT_EQ(gate->getStoredValue("D1").toString(), "1N914");
    // The definition keeps the table's row whatever the stored value says.
    EXPECT_EQ(gate->modelA.definition.findComponent("D1")->text, "1N4148");

    auto phase = makeStage<phaseshift>("phaseshift", stored.createCopy());
    EXPECT_EQ((double) phase->getStoredValue("fHz"), 2.5);
}

// Every type of every family against its own table ------------------------

struct parsedrow
{
    juce::String name, text;
    double value = 0, taper = 0;
};

// "name=value", "name=value@taper" or "name:text", blank-separated.
std::vector<parsedrow> parseRows(const char* written)
{
    std::vector<parsedrow> rows;
    for (const auto& item : juce::StringArray::fromTokens(written, " ", ""))
    {
        // Doubled blanks produce empty tokens, which would otherwise end up in std::stod and
        // throw.
        if (item.isEmpty())
            continue;
        parsedrow r;
        const int colon = item.indexOfChar(':');
        const int equals = item.indexOfChar('=');
        // The sign that comes first decides the form, so a model name may itself contain an equals
        // sign. An item with neither sign falls into the numeric branch, where std::stod gets the
        // whole item and throws unless it starts with a number.
        if (colon > 0 && (equals < 0 || colon < equals))
        {
            r.name = item.substring(0, colon);
            r.text = item.substring(colon + 1);
        }
        else
        {
            r.name = item.substring(0, equals);
            const juce::String value = item.substring(equals + 1);
            r.value = std::stod(value.upToFirstOccurrenceOf("@", false, false).toStdString());
            if (value.containsChar('@'))
                r.taper = std::stod(value.fromFirstOccurrenceOf("@", false, false).toStdString());
        }
        rows.push_back(r);
    }
    return rows;
}

// Splits at every single blank and keeps empty tokens, so table strings need exactly one blank
// between words. An empty string gives an empty array.
juce::StringArray words(const char* text)
{
    return juce::StringArray::fromTokens(text, " ", "");
}

// The circuits of a type, as a module's network creates them where the
// registry holds the type, else through its creators directly.
template <typename T>
std::unique_ptr<spicecircuit<T>> asStage(std::unique_ptr<II_circuit> made)
{
    auto* stage = dynamic_cast<spicecircuit<T>*>(made.get());
    if (stage != nullptr)
        made.release();
    return std::unique_ptr<spicecircuit<T>>(stage);
}

// Creates the float and the double circuit of one table entry. Either may come back null, so
// callers test the pointers before use.
pedalcases::madepair makeBoth(const pedalcases::expectedstage& e, const juce::ValueTree& stored = juce::ValueTree("circuit"))
{
    if (!e.registered)
        return e.make(e.type, stored);
    pedalcases::madepair m;
    // Each precision gets its own copy of the stored tree, so defaults written by the first
    // circuit cannot be mistaken for values given to the second.
    m.f = asStage<float>(createFloatCircuit(e.type, 1, stored.createCopy(), nullptr, nullptr));
    m.d = asStage<double>(createDoubleCircuit(e.type, 1, stored.createCopy(), nullptr, nullptr));
    return m;
}

// The counterpart of expectDefinitionMatches for the compact tables. It also covers the switch
// defaults, the node pairs and the analysis options, and takes the netlist texts from the library
// instead of spelling them out here.
template <typename T>
void expectMatchesTable(const pedalcases::expectedstage& e, spicecircuit<T>& c)
{
    const spicedefinition& d = c.modelA.definition;
    EXPECT_EQ(d.kind, e.kind);
    EXPECT_EQ(d.inputPins, words(e.inputs));
    EXPECT_EQ(d.outputPins, words(e.outputs));

    const auto analysed = words(e.analysed);
    // The names run parallel to the topology array below, so the two must keep the same order.
    // With "InA OutA" in the table, entries 0 and 2 must be 1 and the other five 0.
    const char* nodes[] = { "InA", "InB", "OutA", "OutB", "OutC", "OutD", "OutE" };
    const std::uint8_t topology[] = { d.bInputA, d.bInputB, d.bOutputA, d.bOutputB, d.bOutputC, d.bOutputD, d.bOutputE };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(topology[i], analysed.contains(nodes[i]) ? 1 : 0) << nodes[i];
    // The remaining flags are written as phrases inside one string and found by substring, so the
    // wording in the tables must match these literals exactly.
    const juce::String others(e.otherFlags);
    EXPECT_EQ(d.bNonlinear, 0);
    EXPECT_EQ(d.bKernelFlag1, others.contains("kernel variant 1") ? 1 : 0);
    EXPECT_EQ(d.bKernelFlag2, others.contains("kernel variant 2") ? 1 : 0);
    EXPECT_EQ(d.bVaryComponents, others.contains("tolerance spread") ? 1 : 0);
    EXPECT_EQ(d.bOutzFollowsParameters, others.contains("impedance notify") ? 1 : 0);

    const auto rows = parseRows(e.rows);
    ASSERT_EQ(d.components.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& got = d.components[i];
        EXPECT_EQ(got.name, rows[i].name) << "row " << i;
        EXPECT_EQ(got.text, rows[i].text) << got.name;
        if (rows[i].text.isEmpty())
        {
            EXPECT_EQ(got.value, rows[i].value) << got.name;
        }
        EXPECT_EQ(got.taper, rows[i].taper) << got.name;
        EXPECT_EQ(got.extra1, 0.0);
        EXPECT_EQ(got.extra2, 0.0);
        EXPECT_EQ(got.extra3, 0.0);
    }

    ASSERT_EQ(d.switches.size(), e.switches.size());
    for (size_t i = 0; i < e.switches.size(); ++i)
    {
        const auto& sw = d.switches[i];
        EXPECT_EQ(sw.name, e.switches[i].name);
        EXPECT_EQ(sw.currentPosition, -1);
        // Compared as arrays, so the split into names must agree as well, and an empty string must
        // match a position with no entries.
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(sw.positions[p], words(e.switches[i].positions[p])) << sw.name << " position " << p;
        // The type is checked first, because the cast below would also accept a number stored as a
        // double or as text.
        EXPECT_TRUE(c.getStoredValue(sw.name).isInt()) << sw.name;
        EXPECT_EQ((int) c.getStoredValue(sw.name), e.switches[i].defaultPosition) << sw.name;
    }

    // Each word has the form "from>to" and becomes one pair; "N001>N002" gives N001 and N002. The
    // order of the pairs counts in the comparison.
    spicenamepairs pairs;
    for (const auto& pair : words(e.nodePairs))
        pairs.emplace_back(pair.upToFirstOccurrenceOf(">", false, false), pair.fromFirstOccurrenceOf(">", false, false));
    EXPECT_EQ(d.nodeAliases, pairs);
    EXPECT_TRUE(d.parameterPins.empty());
    EXPECT_EQ(d.analysisOptions, words(e.extra));

    // The texts are the library's own files, none derived by a rule.
    const qv::netlisttexts* texts = qv::netlistlibrary::get().find(e.type);
    // Must stop here on null, since the lines below read through the pointer.
    ASSERT_NE(texts, nullptr);
    EXPECT_TRUE(texts->dcFromFile);
    EXPECT_TRUE(texts->capacitorFreeFromFile);
    EXPECT_EQ(d.netlistText[spicedefinition::acNetlist], texts->full);
    EXPECT_EQ(d.netlistText[spicedefinition::dcNetlist], texts->dc);
    EXPECT_EQ(d.netlistText[spicedefinition::opNetlist], texts->capacitorFree);

    const auto inputs = words(e.inputs);
    for (int i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(c.getInputPinName(i), inputs[i]);
    EXPECT_EQ(c.getInputPinName(inputs.size()), "");
    const auto outputs = words(e.outputs);
    for (int i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(c.getOutputPinName(i), outputs[i]);
    EXPECT_EQ(c.getOutputPinName(outputs.size()), "");
}

// Fills the shared registry once per process. Filling it again would append the same records a
// second time, as the last test shows, and upset the positions it checks.
void registerAll()
{
    static std::once_flag once;
    std::call_once(once, [] { fillCircuitRegistry(); });
}

TEST(PedalStageDefinitions, EveryTypeMatchesItsTableInBothPrecisions)
{
    registerAll();
    alertcollector alerts;
    // Pins the size of the table, so an entry lost by accident fails here instead of quietly
    // shrinking the loop.
    ASSERT_EQ(pedalcases::stages().size(), 55u);
    for (const auto& e : pedalcases::stages())
    {
        SCOPED_TRACE(e.type);
        auto made = makeBoth(e);
        // A type that cannot be created, or is of another class, arrives as null. ASSERT ends the
        // whole test here, as the lines below dereference both pointers.
        ASSERT_NE(made.f, nullptr);
        ASSERT_NE(made.d, nullptr);
        EXPECT_EQ(made.f->getName(), e.type);
        expectMatchesTable(e, *made.f);
        expectMatchesTable(e, *made.d);

        const auto& f = made.f->modelA.definition;
        const auto& d = made.d->modelA.definition;
        // The netlist lines do not depend on the sample type, so all three texts must agree
        // between float and double.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(f.netlistLines[k], d.netlistLines[k]);
        EXPECT_EQ(made.f->modelB.definition.netlistLines[0], f.netlistLines[0]);
        EXPECT_EQ(made.f->modelB.definition.components.size(), f.components.size());
    }
    EXPECT_TRUE(alerts.alerts.isEmpty()) << alerts.alerts.joinIntoString("\n");
}

// A switch position a preset already holds stays in force.
TEST(PedalStageDefinitions, StoredSwitchPositionsSurviveCreation)
{
    registerAll();
    int switches = 0;
    for (const auto& e : pedalcases::stages())
        for (const auto& sw : e.switches)
        {
            SCOPED_TRACE(juce::String(e.type) + " " + sw.name);
            juce::ValueTree stored("circuit");
            // The next position, wrapping from 3 to 0, is sure to differ from the default: a
            // default of 1 stores 2. Storing the default itself would prove nothing, as creation
            // would set it anyway.
            const int position = (sw.defaultPosition + 1) % 4;
            stored.setProperty(sw.name, position, nullptr);
            auto made = makeBoth(e, stored);
            ASSERT_NE(made.d, nullptr);
            EXPECT_EQ((int) made.f->getStoredValue(sw.name), position);
            EXPECT_EQ((int) made.d->getStoredValue(sw.name), position);
            ++switches;
        }
    // Guards the nested loop, which would pass without testing anything if the tables listed no
    // switches.
    EXPECT_EQ(switches, 7);
}

// Each row is declared by its kind: resistors and pots as resistance codes
// carrying the taper, capacitors as capacitance codes, device rows as their
// model name, derived rows not at all, everything else as its number.
TEST(PedalStageDefinitions, EveryRowIsDeclaredByItsKind)
{
    registerAll();
    for (const auto& e : pedalcases::stages())
    {
        SCOPED_TRACE(e.type);
        auto made = makeBoth(e);
        ASSERT_NE(made.f, nullptr);
        auto& c = *made.f;
        for (const auto& row : parseRows(e.rows))
        {
            SCOPED_TRACE(row.name);
            const juce::var v = c.getStoredValue(row.name);
            // The order of these branches matters. Derived rows, marked by a leading "<", come
            // first and device rows second, so a device whose name starts with R or C is not taken
            // for a resistor or capacitor. POSITION_RPOT starts with P and so ends up as a plain
            // number.
            if (row.name.startsWith("<"))
                EXPECT_TRUE(v.isVoid());
            else if (row.text.isNotEmpty())
                EXPECT_EQ(v.toString(), row.text);
            else if (row.name.startsWithIgnoreCase("R"))
            {
                const componentcode code = componentcode::fromVar(v);
                EXPECT_EQ(code.taper, (int) row.taper);
                // A code may hold a rounded value, as with 510000 for 500000 above, so the
                // expected value goes through the same conversion instead of being compared raw.
                EXPECT_DOUBLE_EQ(code.getResistance(), componentcode::fromResistance(row.value).getResistance());
            }
            else if (row.name.startsWithIgnoreCase("C"))
            {
                ASSERT_TRUE(v.isInt());
                EXPECT_DOUBLE_EQ(componentcode::fromBits((int) v).getCapacitance(),
                                 componentcode::fromCapacitance(row.value).getCapacitance());
            }
            else
                EXPECT_EQ((double) v, row.value);
        }
        // Property names are case-sensitive and the tables may use either spelling, so both must
        // be absent before the flag is expected to be false.
        if (c.getStoredValue("META_OUTZ_RInA").isVoid() && c.getStoredValue("META_OUTZ_RinA").isVoid())
            EXPECT_FALSE(c.bUsesSourceImpedance);
        else
            EXPECT_TRUE(c.bUsesSourceImpedance);
    }
}

// Checks the position of each family's records, then that its function appends the same records
// again, and finally the content of each entry.
TEST(PedalStageDefinitions, RegistryHoldsTheFamiliesInTheirOrder)
{
    registerAll();
    int previous = -1;
    for (const auto& [function, registerFamily] : pedalcases::registrationFunctions())
    {
        SCOPED_TRACE(function);
        juce::StringArray expected;
        // Collects the types of this family that are registered, in table order, which is also the
        // order expected in the registry.
        for (const auto& e : pedalcases::stages())
            if (juce::String(e.registeredBy) == function && e.registered)
                expected.add(e.type);
        ASSERT_FALSE(expected.isEmpty());

        // The family's records stand together, in its order, after the
        // previous family's.
        const circuitregistryentry* first = circuitRegistry::find(expected[0]);
        ASSERT_NE(first, nullptr);
        // The record is located by address because find returns a pointer and not an index. If it
        // is not found, at stays -1 and the comparison with previous fails even for the first
        // family.
        int at = -1;
        for (int i = 0; i < circuitRegistry::size(); ++i)
            if (&circuitRegistry::get(i) == first)
                at = i;
        EXPECT_GT(at, previous);
        for (int k = 0; k < expected.size(); ++k)
            EXPECT_EQ(circuitRegistry::get(at + k).typeName, expected[k]);
        // The index of the family's last record: a start at 10 with 3 types gives 12, so the next
        // family has to start at 13 or later.
        previous = at + expected.size() - 1;

        // Calling the function again appends exactly those records.
        const int before = circuitRegistry::size();
        // Done after this family's original position has been checked, since the second set of
        // records stays in the registry for the rest of the process.
        registerFamily();
        ASSERT_EQ(circuitRegistry::size(), before + expected.size());
        for (int k = 0; k < expected.size(); ++k)
            EXPECT_EQ(circuitRegistry::get(before + k).typeName, expected[k]);
    }

    for (const auto& e : pedalcases::stages())
    {
        SCOPED_TRACE(e.type);
        const circuitregistryentry* entry = circuitRegistry::find(e.type);
        // Types outside the registry must be unknown to it, and creating them by name must give
        // null; makeBoth reaches them through e.make instead.
        if (!e.registered)
        {
            EXPECT_EQ(entry, nullptr);
            EXPECT_EQ(createFloatCircuit(e.type, 1, juce::ValueTree("circuit"), nullptr, nullptr), nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        // The search text is the type name, one blank and the keywords, so a search can match on
        // either part.
        EXPECT_EQ(entry->searchText, juce::String(e.type) + " " + e.keywords);
        // Categories are separated by "|" and not by blanks, so a category name may contain
        // blanks.
        EXPECT_EQ(entry->categories, juce::StringArray::fromTokens(e.categories, "|", ""));
        EXPECT_EQ(entry->description, e.description);
        EXPECT_EQ(entry->date, e.date);
        EXPECT_EQ(getCircuitDate(e.type), e.date);
    }
}
} // namespace
} // namespace
} // namespace definitions_tests
