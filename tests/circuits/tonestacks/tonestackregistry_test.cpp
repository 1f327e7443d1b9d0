/*
 * Checks the registered tone-stack family against a hand-written table of expected entries, then
 * builds circuits by name and inspects their definitions, parameter rows and generated decks. The
 * fixture diverts alerts into a list and triggers registration before each test body, so any test
 * can run alone or first. The expected table and the list of registered entries are static objects
 * built once and shared by the tests, which hold pointers into them. The first tests compare
 * texts, order and shape. The later ones take five passive stacks, compare their netlist variants,
 * and simulate three of them to read the component values back from the deck.
 */
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/tonestacks/tonestacks.h"
#include "tests/circuits/tonestacks/tonestacktestsupport.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tonestackregistry_tests
{
namespace
{

// The tone-stack family's catalogue as the registry holds it, and the classic
// passive stacks created by name: their rows, texts and played values. Their
// responses against the simulator are judged by the validation sweep
// (tonestackvalidation_test.cpp).
namespace
{
// One bit per pin, so a row can combine them: inA | inB | outA is 1 + 2 + 4 = 7. The kind column
// also holds 7 in two rows, but that number is compared on its own and has nothing to do with
// these bits.
enum : unsigned
{
    inA = 1,
    inB = 2,
    outA = 4,
    outB = 8
};

// One expected row, in the order the aggregate initialisers below fill it. A field added or moved
// here shifts the values in each row of the table.
struct catalogueentry
{
    // Looked up with an exact, case-sensitive comparison, and also used as the name passed to the
    // creators and as the start of the expected search text.
    const char* type;
    const char* description;
    const char* keywords;
    const char* category;
    const char* date;
    int kind;
    // Pin names in index order. A name here does not imply a flag: the rows with "VPP" list two
    // inputs but set just inA, so the flags cannot be derived from this list.
    std::vector<const char*> inputs;
    std::vector<const char*> outputs;
    unsigned flags;
    // Switch names in the order the definition holds them; swapping two of them fails the
    // comparison.
    std::vector<const char*> switches;
};

// Keyword texts used by more than one row, or kept here for length. They exclude the type name,
// which the order test puts in front with a space.
const char* const britishKeywords = "passive ts tone stack british marshall";
const char* const s100Keywords = "passive ts tone stack fender californian bassman basstaple staple";
const char* const flathillKeywords = "passive ts tone stack mesa recto dual flathill";
const char* const bkrgVolumeKeywords = "passive ts volume bkrg brackenrig tone";
const char* const activeKeywords = "active volume tonestack";
const char* const dualKeywords = "passive dual volume tonestack";
// Copied into two rows when catalogue() first runs. That happens inside a test, after the
// namespace-scope objects of this source have been constructed.
const std::vector<const char*> ostrelSwitches = { "SWITCH_IS_RYTHM", "SWITCH_USE_R5", "SWITCH_USE_R4" };

// The 28 types in registration order.
const std::vector<catalogueentry>& catalogue()
{
    // Built on the first call and never changed afterwards, so pointers to its elements stay valid
    // and can be subtracted to get a row's index.
    static const std::vector<catalogueentry> entries = {
        { "tonestack_passive_californian", "A californian style passive tone stack.",
          "passive ts tone stack fender californian", "Tonestacks", "140618", 1, { "InA" }, { "OutA" }, inA | outA,
          {} },
        { "tonestack_passive_s100_guitar", "The guitar channel tonestack of the Staple 100", s100Keywords,
          "Tonestacks", "140618", 1, { "InA" }, { "OutA" }, inA | outA, { "SWITCH_BRIGHT" } },
        { "tonestack_passive_s100_bass", "The bass channel tonestack of the Staple 100", s100Keywords, "Tonestacks",
          "140618", 1, { "InA" }, { "OutA" }, inA | outA, { "SWITCH_DEEP" } },
        { "tonestack_passive_british", "A british style passive tone stack.", britishKeywords, "Tonestacks",
          "140618", 1, { "InA" }, { "OutA" }, inA | outA, {} },
        { "tonestack_passive_fox", "A Fox style passive tone stack.", "passive ts tone stack fox vox", "Tonestacks",
          "140618", 1, { "InA" }, { "OutA" }, inA | outA, {} },
        { "tonestack_passive_jms", "A Jms style passive tone stack.", "passive ts tone stack jms james", "Tonestacks",
          "140618", 1, { "InA" }, { "OutA" }, inA | outA, {} },
        { "tonestack_7410", "A 7410 / 7490 style passive tone stack with two volume knobs.",
          "passive ts tone stack 7410 7490", "Tonestacks", "140618", 1, { "InA" }, { "OutA" }, inA | outA,
          { "SWITCH_K2B" } },
        { "tonestack_7410plus_rythm", "A 7410+ style passive tone stack with volume knob.",
          "passive ts tone stack 7410+", "Tonestacks", "140618", 1, { "InA" }, { "OutA" }, inA | outA, {} },
        { "amp_ostrel_k20_tonestack", "A Ostrel K20 passive tone stack.", "passive ts tone stack ostrel k20",
          "Tonestacks", "140618", 1, { "InA" }, { "OutA" }, inA | outA, ostrelSwitches },
        { "amp_ostrel_tk18_tonestack", "A Ostrel TK18 passive tone stack.", "passive ts tone stack ostrel tk18",
          "Tonestacks", "140618", 1, { "InA" }, { "OutA" }, inA | outA, ostrelSwitches },
        { "amp_h_tonestack", "The triple tonestack of the Demon", "passive ts tone stack diezel herbert",
          "Tonestacks", "140618", 1, { "InA" }, { "OutA" }, inA | outA, { "SWITCH_CHANNEL" } },
        { "tonestack_passive_british_w_volume", "A british style passive tone stack with additional volume control.",
          "passive ts tone stack british marshall volume", "Tonestacks", "140618", 1, { "InA" }, { "OutA" },
          inA | outA, {} },
        { "tonestack_passive_bkrg_1st", "Brackenrig clean channel tonestack & lLead channel gain",
          "passive ts tone stack brackenrig", "Tonestacks", "140618", 1, { "InA" }, { "OutA" }, inA | outA,
          { "SWITCH_BRIGHT", "SWITCH_LEAD_CHANNEL", "SWITCH_RESISTOR_SHORT" } },
        { "flathill_gain_a", "Flathill passive dual gain stage.", flathillKeywords, "Tonestacks", "140618", 1,
          { "InA" }, { "OutA" }, inA | outA, { "SWITCH_USE_RED_POT", "SWITCH_LOUDER" } },
        { "tonestack_passive_flathill_dual", "Flathill passive dual tonestack.", flathillKeywords, "Tonestacks",
          "140618", 1, { "InA" }, { "OutA" }, inA | outA,
          { "SWITCH_TREBLE_ROLLOFF", "SWITCH_LOUDER", "SWITCH_USE_RED" } },
        { "passive_tremchan_volume", "Fox tremolo volume with lots of high pass.",
          "passive ts volume vox fox tremolo", "Tonestacks", "140618", 1, { "InA" }, { "OutA" }, inA | outA, {} },
        { "tonestack_passive_f_dual_input", "Fox dual input with tone and volume respectively.",
          "passive ts volume vox fox tremolo tone", "Tonestacks", "140618", 1, { "InA", "InB" }, { "OutA" },
          inA | inB | outA, {} },
        { "tonestack_passive_bkrg_w_volume", "Brackenrig tonestack", bkrgVolumeKeywords, "Tonestacks", "140618", 1,
          { "InA" }, { "OutA" }, inA | outA, { "SWITCH_USE_RESISTOR" } },
        { "simple_splitter", "Resistor ladder", bkrgVolumeKeywords, "Misc", "140618", 1, { "InA" }, { "OutA" },
          inA | outA, {} },
        { "qt_merger_splitter", "Reverb splitter merger", "passive reverb splitter merger", "Misc", "140618", 1,
          { "InA", "InB" }, { "OutA", "OutB" }, inA | inB | outA | outB, {} },
        { "qt_volume_treblebleed", "Volume and treble bleed", "passive volume treblebleed", "Misc", "140618", 1,
          { "InA" }, { "OutA" }, inA | outA, {} },
        { "tonestack_traxii", "Trax II tonestack", activeKeywords, "Tonestacks", "140618", 7, { "InA", "VPP" },
          { "OutA" }, inA | outA, { "SWITCH_CHANNEL_ULTRA" } },
        { "tonestack_2870", "2870 tonestack", activeKeywords, "Tonestacks", "140618", 7, { "InA", "VPP" },
          { "OutA" }, inA | outA, { "SWITCH_CHANNEL_ULTRA" } },
        { "tonestack_clean_traxii", "Trax II Clean Tonestack", activeKeywords, "Tonestacks", "140618", 1, { "InA" },
          { "OutA" }, inA | outA, { "SWITCH_CHANNEL", "SWITCH_FAT_ULTRA", "SWITCH_FAT_CRUNCH" } },
        { "tonestack_clean_2870", "2870 Clean Tonestack", activeKeywords, "Tonestacks", "140618", 1, { "InA" },
          { "OutA" }, inA | outA, { "SWITCH_CHANNEL" } },
        { "tonestack_7410plus_clean", "7410+ Clean Tonestack", activeKeywords, "Tonestacks", "140618", 1, { "InA" },
          { "OutA" }, inA | outA, { "SWITCH_BRIGHT", "SWITCH_CRUNCH" } },
        { "marlow_tonestack", "Marlow dual Tonestack", dualKeywords, "Tonestacks", "141113", 1, { "InA" }, { "OutA" },
          inA | outA,
          { "SWITCH_CLEAN_CHANNELS", "SWITCH_LEAD_3_CHANNEL", "SWITCH_CLEAN_1_CHANNEL", "SWITCH_MID_BOOST",
            "SWITCH_LEAD_3_BOTTOM", "SWITCH_LEAD_4_BOTTOM" } },
        { "tonestack_passive_nv7000", "NV7000 Tonestack", dualKeywords, "Tonestacks", "150203", 1, { "InA" },
          { "OutA" }, inA | outA, { "SWITCH_BRIGHT" } },
    };
    return entries;
}

// The entries registerTonestackCircuits appends, registered once for the
// whole program (other suites may register the family too; the registry
// keeps the first entry of a name, so only this run's range is read).
const std::vector<const circuitregistryentry*>& familyEntries()
{
    // The lambda runs once, on the first call, and later calls reuse its list. With 40 entries
    // before registration and 68 after it, the list would hold entries 40 to 67.
    static const std::vector<const circuitregistryentry*> entries = [] {
        const int before = circuitRegistry::size();
        registerTonestackCircuits();
        std::vector<const circuitregistryentry*> added;
        // The size is read again after registering, which gives the end of the new range.
        // Addresses are stored, not copies, so the list depends on the registry keeping these
        // entries in place for the rest of the run.
        for (int i = before; i < circuitRegistry::size(); ++i)
            added.push_back(&circuitRegistry::get(i));
        return added;
    }();
    return entries;
}

// Linear search that returns a pointer into the static table, or null for a type that is not in
// it. Callers assert on null before they use the result.
const catalogueentry* catalogueEntryOf(const juce::String& type)
{
    for (const auto& e : catalogue())
        if (type == e.type)
            return &e;
    return nullptr;
}

// T has to match the creator used: float for createFloatCircuit, double for createDoubleCircuit. A
// wrong pairing makes the reference cast throw std::bad_cast, which ends the test as a failure.
template <typename T>
spicecircuit<T>& asSpice(II_circuit& c)
{
    return dynamic_cast<spicecircuit<T>&>(c);
}

// Circuits made in a test are local to its body, so they are destroyed before the module whose
// address they were given.
class TonestackRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink captures this fixture, so it must not outlive it. Installing it before
        // registration also lets the first test that runs collect alerts raised while the family
        // registers.
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
        // Called for its side effect. The classic-stack tests create circuits by name without
        // reading this list, and they would find nothing if no earlier test had registered the
        // family.
        familyEntries();
    }
    // Puts the former sink back before the fixture and its alerts list are destroyed; otherwise a
    // later alert would write through a dangling pointer.
    void TearDown() override { qv::setAlertSink(previousSink); }

    qv::NetrunModule module { "tonestacks" };
    juce::StringArray alerts;
    qv::AlertSink previousSink;
};

// Gathers the absent names first, so one failure message lists them together instead of stopping
// at the first.
TEST_F(TonestackRegistry, EveryCatalogueTypeIsRegistered)
{
    juce::StringArray missing;
    for (const auto& e : catalogue())
    {
        bool found = false;
        for (const auto* r : familyEntries())
            found = found || r->typeName == e.type;
        if (!found)
            missing.add(e.type);
    }
    EXPECT_TRUE(missing.isEmpty()) << "not registered yet: " << missing.joinIntoString(", ");
    // The search above would still pass with an extra or repeated entry; comparing the sizes
    // catches that, for example 29 entries against 28 rows.
    EXPECT_EQ(familyEntries().size(), catalogue().size());
}

TEST_F(TonestackRegistry, EntriesFollowTheCatalogueInOrder)
{
    // With an empty list the loop below would run zero times and the order check would pass
    // without testing anything.
    ASSERT_FALSE(familyEntries().empty());
    // Starts below index 0 so that the first row is accepted. Indexes must rise strictly: 0, 1, 3
    // passes, since gaps are left to the previous test, while 0, 2, 1 fails at the 1, and a
    // repeated type fails because its index equals the previous one.
    int previous = -1;
    for (const auto* r : familyEntries())
    {
        SCOPED_TRACE(r->typeName);
        const catalogueentry* e = catalogueEntryOf(r->typeName);
        ASSERT_NE(e, nullptr) << "not a type of this family";
        // Pointer subtraction gives the row number because e points into the same contiguous
        // vector that data() starts.
        const int index = (int) (e - catalogue().data());
        EXPECT_GT(index, previous) << "registered out of catalogue order";
        previous = index;

        // For the fox stack this is "tonestack_passive_fox passive ts tone stack fox vox".
        EXPECT_EQ(r->searchText, juce::String(e->type) + " " + e->keywords);
        // A one-element array, so an entry with a second category fails as well.
        EXPECT_EQ(r->categories, juce::StringArray(e->category));
        EXPECT_EQ(r->description, e->description);
        EXPECT_EQ(r->date, e->date);
        // Reads the date again through the lookup by name, in addition to the entry's own field.
        EXPECT_EQ(getCircuitDate(e->type), e->date);
        EXPECT_NE(r->floatCreator, nullptr);
        EXPECT_NE(r->doubleCreator, nullptr);
    }
    // Names that differ just in the case of their first letter must not match: the date lookup
    // falls back to "000000" and the registry search returns null.
    EXPECT_EQ(getCircuitDate("Marlow_tonestack"), "000000");
    EXPECT_EQ(circuitRegistry::find("Tonestack_passive_californian"), nullptr);
}

// Kind, pins, flags and switches of each registered type, in both precisions.
TEST_F(TonestackRegistry, DefinitionsHaveTheirCatalogueShape)
{
    for (const auto* r : familyEntries())
    {
        SCOPED_TRACE(r->typeName);
        const catalogueentry* e = catalogueEntryOf(r->typeName);
        ASSERT_NE(e, nullptr);
        // Each type is built through both creators, since a definition could differ between the
        // two precisions.
        auto f = createFloatCircuit(e->type, 1, juce::ValueTree("circuit"), nullptr, &module);
        auto d = createDoubleCircuit(e->type, 2, juce::ValueTree("circuit"), nullptr, &module);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(d, nullptr);
        // Both circuits expose the same spicedefinition type, so one loop body checks them. The
        // pointers refer into f and d, which live until the end of this iteration.
        for (const spicedefinition* def :
             { &asSpice<float>(*f).modelA.definition, &asSpice<double>(*d).modelA.definition })
        {
            EXPECT_EQ(def->kind, e->kind);
            // Both sides are reduced to true or false first. The mask yields the bit's own value,
            // such as 4 for outA, while the definition may store another non-zero number.
            EXPECT_EQ(def->bInputA != 0, (e->flags & inA) != 0);
            EXPECT_EQ(def->bInputB != 0, (e->flags & inB) != 0);
            EXPECT_EQ(def->bOutputA != 0, (e->flags & outA) != 0);
            EXPECT_EQ(def->bOutputB != 0, (e->flags & outB) != 0);
            // No row in the table has a column for these, so each type must leave them at zero. A
            // type that sets one needs a new field in catalogueentry.
            for (auto flag : { def->bOutputC, def->bOutputD, def->bOutputE, def->bKernelFlag1, def->bKernelFlag2,
                               def->bVaryComponents, def->bOutzFollowsParameters })
                EXPECT_EQ(flag, 0);
            EXPECT_TRUE(def->parameterPins.empty());
            EXPECT_TRUE(def->nodeAliases.empty());

            // Collected into string arrays so that one comparison covers count, spelling and
            // order, and a failure prints both lists.
            juce::StringArray inputs, outputs, switches;
            for (const char* p : e->inputs)
                inputs.add(p);
            for (const char* p : e->outputs)
                outputs.add(p);
            EXPECT_EQ(def->inputPins, inputs);
            EXPECT_EQ(def->outputPins, outputs);
            for (const char* s : e->switches)
                switches.add(s);
            // Just the names are compared; the other contents of a switch are not checked here.
            juce::StringArray pushed;
            for (const auto& s : def->switches)
                pushed.add(s.name);
            EXPECT_EQ(pushed, switches);
            // The closing newline makes the name match in full. Without it, a header for
            // tonestack_passive_british_w_volume would also satisfy the check for
            // tonestack_passive_british.
            EXPECT_TRUE(def->netlistText[spicedefinition::acNetlist].startsWith(
                juce::String("* Circuit name: ") + e->type + "\n"));
        }
        // Input names are read from the float circuit and output names from the double one, so the
        // accessors of both objects are exercised.
        for (size_t i = 0; i < e->inputs.size(); ++i)
            EXPECT_EQ(f->getInputPinName((int) i), e->inputs[i]);
        // One index past the last input must give an empty name rather than repeat a pin.
        EXPECT_EQ(f->getInputPinName((int) e->inputs.size()), "");
        for (size_t i = 0; i < e->outputs.size(); ++i)
            EXPECT_EQ(d->getOutputPinName((int) i), e->outputs[i]);
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

// The classic passive stacks ---------------------------------------------------

struct classiccase
{
    // The type is created by this name. The capacitor count at the end of the struct is the number
    // of lines the operating-point netlist must lack compared with the AC one.
    const char* type;
    std::vector<const char*> rows; // declared parameters, in table order
    int capacitorLines;
};

const std::vector<classiccase>& classicCases()
{
    // The count covers capacitor elements, not rows starting with C: the californian stack has six
    // such rows, but the three CPOT ones are trims, so its count is 3. The jms stack has C4 to C7,
    // hence 4.
    static const std::vector<classiccase> cases = {
        { "tonestack_passive_british",
          { "C1", "C2", "C3", "R1", "R2", "META_OUTZ_RInA", "POSITION_RPOT_TREBLE", "RPOT_TREBLE", "RPOT_BASS",
            "POSITION_RPOT_BASS", "RPOT_MID", "POSITION_RPOT_MID" },
          3 },
        { "tonestack_passive_british_w_volume",
          { "C1", "C2", "C3", "R1", "META_OUTZ_RInA", "POSITION_RPOT_TREBLE", "RPOT_TREBLE", "RPOT_BASS",
            "POSITION_RPOT_BASS", "RPOT_MID", "POSITION_RPOT_MID", "RPOT_VOLUME", "POSITION_RPOT_VOLUME" },
          3 },
        { "tonestack_passive_californian",
          { "R1", "R2", "META_OUTZ_RIn", "POSITION_RPOT_TREBLE", "RPOT_TREBLE", "RPOT_BASS", "POSITION_RPOT_BASS",
            "RPOT_MID", "POSITION_RPOT_MID", "CPOT_TREBLE", "CPOT_BASS", "CPOT_MID", "C1", "C2", "C3" },
          3 },
        { "tonestack_passive_fox",
          { "C1", "C2", "C3", "R1", "R2", "R4", "META_OUTZ_RInA", "POSITION_RPOT_TREBLE", "RPOT_TREBLE", "RPOT_BASS",
            "POSITION_RPOT_BASS" },
          3 },
        { "tonestack_passive_jms",
          { "R5", "R6", "C4", "C5", "C6", "C7", "R7", "R8", "META_OUTZ_RIn", "POSITION_RPOT_TREBLE", "RPOT_TREBLE",
            "RPOT_BASS", "POSITION_RPOT_BASS" },
          4 },
    };
    return cases;
}

// Lists the property names in the order they sit in the circuit's tree. The caller passes an empty
// tree, so the names found were put there by creating the circuit.
juce::StringArray declaredNames(II_circuit& c)
{
    const juce::ValueTree props = c.getProperties();
    juce::StringArray names;
    for (int i = 0; i < props.getNumProperties(); ++i)
        names.add(props.getPropertyName(i).toString());
    return names;
}

using qvtest::deckValue;

TEST_F(TonestackRegistry, ClassicStacksDeclareTheirRowsAndLoseOnlyCapacitors)
{
    for (const auto& k : classicCases())
    {
        SCOPED_TRACE(k.type);
        auto c = createDoubleCircuit(k.type, 1, juce::ValueTree("circuit"), nullptr, &module);
        ASSERT_NE(c, nullptr) << "not registered";
        juce::StringArray rows;
        for (const char* r : k.rows)
            rows.add(r);
        // Order matters as well as content, so moving a declaration in a circuit's table needs the
        // same move in classicCases().
        EXPECT_EQ(declaredNames(*c), rows);

        const auto& def = asSpice<double>(*c).modelA.definition;
        const auto& full = def.netlistLines[spicedefinition::acNetlist];
        const auto& free = def.netlistLines[spicedefinition::opNetlist];
        // The difference in size counts the dropped lines, and the loop after it shows that no
        // capacitor is left. In SPICE the first letter of an element line gives its type, so a
        // line starting with C is a capacitor.
        EXPECT_EQ(full.size() - free.size(), k.capacitorLines);
        for (const auto& line : free)
            EXPECT_FALSE(line.startsWith("C")) << line;
        // The DC text is the full one less its source, plus the sweep.
        juce::StringArray dc = full;
        // Works on a copy, so the definition stays untouched. The whole line must match: if the
        // source text changes in the netlist, nothing is removed here and the comparison below
        // fails.
        dc.removeString("VA InA 0 0 AC 1");
        // The two added lines must come last and in this order, because the arrays are compared
        // element by element. The sweep goes from 0 to 1 in steps of 0.1, which is 11 points.
        dc.add("VDCINPUT dcinput 0 0");
        dc.add(".dc VDCINPUT 0 1 0.1");
        EXPECT_EQ(def.netlistLines[spicedefinition::dcNetlist], dc);
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

TEST_F(TonestackRegistry, ClassicStacksPlayE24ValuesTrimsAndDefaults)
{
    // Creates a circuit, simulates it and returns it together with its deck lines. A copied
    // ValueTree still shares its data, so each build is given a separate tree to keep settings
    // from carrying over.
    auto build = [this](const char* type, juce::ValueTree tree) {
        std::unique_ptr<II_circuit> c = createDoubleCircuit(type, 1, tree, nullptr, &module);
        auto& s = asSpice<double>(*c);
        // Has to come before the deck is read, as the lines returned below are those of this run.
        EXPECT_TRUE(s.simulate(s.modelA, qv::deckAC | qv::deckPoleZero, 0, 1.0));
        // Moving the pointer transfers ownership but leaves the circuit where it is, so s still
        // refers to a live object. The lines are copied and do not depend on the circuit
        // afterwards.
        return std::make_pair(std::move(c), s.modelA.acDeck[0].lines);
    };

    // 25k -> 24k (linear pot at half travel), 250 pF -> 240 pF, 250k -> 240k
    // (taper 7 passes 0.0495 at a quarter), 600k -> 620k.
    juce::ValueTree volumeTree("circuit");
    auto [volume, volumeLines] = build("tonestack_passive_british_w_volume", volumeTree);
    // Each half of a pot carries 1 ohm on top of its share: 24000 / 2 + 1 = 12001.
    EXPECT_DOUBLE_EQ(deckValue(volumeLines, "R1.XU3"), 12001.0);
    EXPECT_DOUBLE_EQ(deckValue(volumeLines, "R2.XU4"), 500001.0);

    juce::ValueTree californianTree("circuit");
    // Set before the build, since the simulation inside it uses the position. The other knobs keep
    // their defaults.
    californianTree.setProperty("POSITION_RPOT_BASS", 0.25, nullptr);
    auto [californian, californianLines] = build("tonestack_passive_californian", californianTree);
    // 250 lies between the E24 steps 240 and 270 and is nearer to 240. The tolerances allow for
    // rounding when the decimal text is turned into a double.
    EXPECT_NEAR(deckValue(californianLines, "C1"), 240e-12, 1e-18);
    EXPECT_NEAR(deckValue(californianLines, "C2"), 100e-9, 1e-15);
    // 240000 * 0.0495 + 1 = 11881 ohms, using the rounded pot value and not the nominal 250k.
    EXPECT_NEAR(deckValue(californianLines, "R1.XU2"), 240000.0 * 0.0495 + 1.0, 1e-6);
    EXPECT_NEAR(deckValue(californianLines, "R1.XU3"), 5001.0, 1e-6); // 10k, taper 3 at half travel

    juce::ValueTree trimmed("circuit");
    // A trim of ln 2 halves the capacitor, as a factor of exp(-trim) would: 100 nF becomes 50 nF.
    // Since 50 is not an E24 step, the result also shows that the trimmed value is not rounded
    // again.
    trimmed.setProperty("CPOT_BASS", std::log(2.0), nullptr);
    auto [halved, halvedLines] = build("tonestack_passive_californian", trimmed);
    EXPECT_NEAR(deckValue(halvedLines, "C2"), 50e-9, 1e-15);
    // C1 keeps its value, so the bass trim leaves the other capacitor alone.
    EXPECT_NEAR(deckValue(halvedLines, "C1"), 240e-12, 1e-18);

    auto [fox, foxLines] = build("tonestack_passive_fox", juce::ValueTree("circuit"));
    EXPECT_DOUBLE_EQ(deckValue(foxLines, "R2"), 620000.0);
    // Both knobs fully up: the lower halves hold the whole pots.
    // (the deck writes six significant digits).
    EXPECT_NEAR(deckValue(foxLines, "R1.XU1"), 1000001.0, 1.0);
    // The other half has no share of the pot left, which leaves the extra 1 ohm.
    EXPECT_DOUBLE_EQ(deckValue(foxLines, "R2.XU1"), 1.0);
    EXPECT_NEAR(deckValue(foxLines, "R1.XU3"), 1000001.0, 1.0);
    EXPECT_DOUBLE_EQ(deckValue(foxLines, "R2.XU3"), 1.0);
    // The tree held no positions, so these are the fox stack's own defaults, and they explain the
    // full-travel values above.
    EXPECT_EQ((double) fox->getParameterValue("POSITION_RPOT_TREBLE"), 1.0);
    EXPECT_EQ((double) fox->getParameterValue("POSITION_RPOT_BASS"), 1.0);

    // Nothing drives InA, so the source is 1 ohm whatever the row says.
    for (const auto* lines : { &volumeLines, &californianLines, &foxLines })
        EXPECT_DOUBLE_EQ(deckValue(*lines, "R3"), 1.0);

    auto fresh = createFloatCircuit("tonestack_passive_californian", 2, juce::ValueTree("circuit"), nullptr, &module);
    // Compared exactly although the circuit is a float one: 0.9 rounded to float and widened again
    // would differ from the double 0.9, so the parameter has to keep double precision.
    EXPECT_EQ((double) fresh->getParameterValue("POSITION_RPOT_TREBLE"), 0.9);
    EXPECT_EQ((double) fresh->getParameterValue("POSITION_RPOT_BASS"), 0.8);
    EXPECT_EQ((double) fresh->getParameterValue("POSITION_RPOT_MID"), 0.5);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

} // namespace
} // namespace
} // namespace tonestackregistry_tests
