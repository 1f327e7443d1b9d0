/*
 * Compares the circuit registry, as fillCircuitRegistry leaves it, with a hand-written table of
 * expected names and texts. The fixture fills the registry before each test, and the position of a
 * row in the table serves as the expected rank of that stage. Two tests find the start of the
 * tube-stage run and walk forward until a name is not in the table, checking order, neighbours and
 * texts on the way. The others look names up directly, to compare entries that share their texts
 * and to create every registered stage as float and as double. Names in the table that are not
 * registered are skipped, except the tremolo, which must be present.
 */
#include "circuits/framework/circuitregistry.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/tubes/tubetremolo.h"
#include "engine/circuitregistryfill.h"
#include "tests/circuits/tubes/tubetestsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace tuberegistration_tests
{
namespace
{

// The tube stages in the circuit registry as the engine fills it: one run in
// the family's order between the tone stacks and the power stages, each entry
// with its descriptor's texts, each name creating its own stage in both
// precisions. Stages still being written are not registered yet; the checks
// cover whatever is.
namespace
{
// One expected registry entry. The rows below are aggregate-initialised, so the order of these
// fields must match the order of the strings in each row.
struct Descriptor
{
    // The exact, case-sensitive registry name; it also leads the entry's search text and the first
    // line of the stage's netlist texts.
    const char* type;
    // Without the type name: the entry's search text is the name, a space and these words, so the
    // jcm_c row expects "jcm_c diode clipper".
    const char* keywords;
    const char* categories; // one per line
    // Compared character for character, so a trailing full stop counts: standard 15 has none,
    // standard 18 has one.
    const char* description;
    // Compared as text, both with the entry's own date and with what getCircuitDate returns for
    // the name.
    const char* date;
};

// All tube stages, in registration order.
const Descriptor kFamily[] = {
    { "tubecircuit_standard_01", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 01", "140618" },
    { "tubecircuit_standard_02", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 02", "140618" },
    { "tubecircuit_standard_03", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 03", "140618" },
    { "tubecircuit_standard_04", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 04", "140618" },
    { "tubecircuit_standard_05", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 05 (with gainpot, bright)", "140618" },
    { "tubecircuit_standard_06", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 06 (with gainpot, bright)", "140618" },
    { "tubecircuit_standard_07", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 07 (with gainpot, bright)", "140618" },
    { "tubecircuit_standard_08", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 08 (with gainpot, bright)", "140618" },
    { "tubecircuit_standard_09", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 09 (with gainpot)", "140618" },
    { "tubecircuit_standard_10", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 10 (with gainpot)", "140618" },
    { "tubecircuit_standard_11", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 11 (with gainpot)", "140618" },
    { "tubecircuit_standard_12", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 12 (with gainpot)", "140618" },
    { "tubecircuit_standard_13", "tube long tail pair ltp phase splitter", "Tube stages", "Standard tube circuit 13 (phase splitter)", "140618" },
    { "tubecircuit_standard_14", "tube long tail pair ltp phase splitter gain volume", "Tube stages", "Standard tube circuit 14 (phase splitter) with volume controls", "140618" },
    { "tubecircuit_standard_15", "tube long tail pair ltp phase splitter gain volume", "Tube stages", "Standard tube circuit 15 (phase splitter) with volume controls", "140618" },
    { "tubecircuit_standard_16", "tube input simple cathode follower bypass", "Tube stages", "Standard tube circuit 16. Cap can be bypassed.", "140618" },
    { "tubecircuit_standard_17", "tube input simple cathode follower bypass", "Tube stages", "Standard tube circuit 17. Cap can be bypassed.", "140618" },
    { "tubecircuit_standard_18", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 18.", "140618" },
    { "tubecircuit_standard_19", "tube input simple cathode follower bypass", "Tube stages", "Standard tube circuit 19. Cap can be bypassed.", "140618" },
    { "tubecircuit_standard_20", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 20.", "140618" },
    { "tubecircuit_standard_21", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 21.", "140618" },
    { "tubecircuit_standard_22", "tube input simple cathode follower vox fox", "Tube stages", "Standard tube circuit 22.", "140618" },
    { "tubecircuit_standard_23", "tube input simple cathode follower vox fox", "Tube stages", "Standard tube circuit 23.", "140618" },
    { "tubecircuit_standard_24", "tube input simple cathode follower vox fox", "Tube stages", "Standard tube circuit 24.", "140618" },
    { "tubecircuit_standard_25", "tube input simple cathode follower brackenrig", "Tube stages", "Standard tube circuit 25.", "140618" },
    { "tubecircuit_standard_26", "tube input simple cathode follower brackenrig feedback nfb presence resonance", "Tube stages", "Standard tube circuit 26.", "140618" },
    { "tubecircuit_standard_27", "tube input simple cathode follower brackenrig shiftclass", "Tube stages", "Standard tube circuit 27.", "140618" },
    { "tubecircuit_standard_28", "tube input simple cathode follower moodsmith", "Tube stages", "Standard tube circuit 28.", "140618" },
    { "tubecircuit_standard_29", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 29.", "140618" },
    { "tubecircuit_standard_30", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 30.", "140618" },
    { "tubecircuit_standard_31", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 31.", "140618" },
    { "tubecircuit_standard_32", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 32.", "140618" },
    { "tubecircuit_standard_33", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 33.", "140618" },
    { "tubecircuit_standard_34", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 34.", "140618" },
    { "tubecircuit_standard_35", "tube input simple cathode follower", "Tube stages", "Standard tube circuit 35.", "140618" },
    { "amp_traxii_ltp", "tube long tail pair ltp phase splitter feedback fbk", "Tube stages", "Phase splitter. With Feedback (presence & resonance)", "140618" },
    { "amp_2870_ltp", "tube long tail pair ltp phase splitter feedback fbk", "Tube stages", "Phase splitter. With Feedback (damping)", "140618" },
    { "amp_7410_ltp", "tube long tail pair ltp phase splitter feedback fbk", "Tube stages", "Phase splitter. With Feedback (presence & resonance)", "140618" },
    { "amp_7410plus_ltp", "tube long tail pair ltp phase splitter feedback fbk", "Tube stages", "Phase splitter. With Feedback (dual presence & resonance)", "140618" },
    { "amp_7410_v1b", "tube gain 7410", "Tube stages", "2nd stage of the 7410 (V1B)", "140618" },
    { "amp_7410_v1a", "tube input gain 7410", "Tube stages", "1st stage of the 7410 (V1A)", "140618" },
    { "amp_7410_v2a", "tube gain 7410", "Tube stages", "3rd stage of the 7410 (V2A)", "140618" },
    { "amp_7410_v2b", "tube gain 7410", "Tube stages", "4th stage of the 7410 (V2B)", "140618" },
    { "amp_7410_v5b", "tube gain 7410", "Tube stages", "5th stage of the 7410 (V5B)", "140618" },
    { "amp_7410_v5a", "tube gain 7410 feedback", "Tube stages", "6th stage of the 7410 (V5A)", "140618" },
    { "amp_7410_v3b", "tube gain 7410 driver", "Tube stages", "7th stage of the 7410 (V3B)", "140618" },
    { "amp_7410_v3a", "tube gain 7410", "Tube stages", "8th stage of the 7410 (V3A)", "140618" },
    { "amp_ostrel_k20_v1", "tube gain high", "Tube stages", "V1 stage in Ostrel K20", "140618" },
    { "amp_ostrel_k20_v2", "tube gain high dual drive rythm", "Tube stages", "V2 stage in Ostrel K20", "140618" },
    { "amp_ostrel_k20_driver", "tube gain tonestack driver", "Tube stages", "Tonestack driver of Ostrel K20", "140618" },
    { "amp_ostrel_k20_driver_2", "tube gain tonestack driver", "Tube stages", "Tonestack driver of Ostrel K20 version 2", "140618" },
    { "amp_ostrel_k20_ltp", "tube ltp splitter power", "Tube stages", "Long Tail Pair phase splitter of Ostrel K20 (with feedback)", "140618" },
    { "amp_ostrel_tk18_v1", "tube gain high", "Tube stages", "V1 stage in Ostrel TK18", "140618" },
    { "amp_ostrel_tk18_v2", "tube gain high", "Tube stages", "V2 stage in Ostrel TK18", "140618" },
    { "marlow_2", "tube input simple cathode follower gain", "Tube stages", "4-way gain stage.", "141112" },
    { "marlow_3", "tube input simple cathode follower gain", "Tube stages", "Lead gain stage.", "141112" },
    { "marlow_4", "tube input simple cathode follower gain", "Tube stages", "Lead and Clean merge stage.", "141112" },
    { "marlow_5", "tube input simple", "Tube stages", "Marlow effect loop driver.", "141113" },
    { "marlow_6", "tube input simple", "Tube stages", "Marlow dummy effect loop", "141113" },
    { "marlow_ltp", "tube ltp pair", "Tube stages", "Marlow ltp", "141114" },
    { "amp_7410plus_clean", "tube gain 7410 plus +", "Tube stages", "Clean gain stage of 7410+", "140618" },
    { "s100_merger_stage", "tube merge split", "Tube stages", "2 input and 1 output merging section with a volume pot.", "140618" },
    { "s100_ltp", "tube ltp splitter power", "Tube stages", "Long Tail Pair phase splitter of Staple 100 (with feedback)", "140618" },
    { "jcm_a", "tube gain high", "Tube stages", "1st stage of ACM 900", "140618" },
    { "jcm_b", "tube gain high nfb", "Tube stages", "2nd stage of ACM 900. Assumed to recieve NFB.", "140618" },
    { "jcm_c", "diode clipper", "Distortion", "Diode clipper of ACM 900.", "140618" },
    { "jcm_d", "tube gain high", "Tube stages", "4th stage of ACM 900.", "140618" },
    { "jcm_e", "tube gain high", "Tube stages\nTonestacks", "5th stage of ACM 900. Standard brit tonestack including the driver. Has 20dB attenuation.", "140618" },
    { "jcm_f", "opamp gain", "Opamps\nFilters", "Simple Opamp gain circuit", "140618" },
    { "jcm_ltp", "tube ltp splitter power", "Tube stages", "Long Tail Pair phase splitter of ACM 900 (with feedback)", "140618" },
    { "tube_tremolo", "tube tremolo vibrato", "Tube stages\nMisc", "Tube bias vibrato", "140618" },
    { "t30_a", "tessel 30 tube", "Tube stages", "1st stage of the Tessel 30", "140618" },
    { "t30_b", "tessel 30 tube", "Tube stages", "2nd stage of the Tessel 30", "140618" },
    { "t30_c", "tessel 30 tube", "Tube stages", "3rd stage of the Tessel 30", "140618" },
    { "t30_d", "tessel 30 tube", "Tube stages", "4th stage of the Tessel 30", "140618" },
    { "t30_e", "tessel 30 tube", "Tube stages", "5th stage of the Tessel 30", "140618" },
    { "t30_f", "tessel 30 tube", "Tube stages", "6th stage of the Tessel 30", "140618" },
    { "t30_g", "tessel 30 tube", "Tube stages\nTonestacks", "7th stage of the Tessel 30", "140618" },
    { "t30_h", "tessel 30 tube", "Tube stages", "8th stage of the Tessel 30", "140618" },
    { "t30_i", "tessel 30 tube", "Tube stages", "9th stage of the Tessel 30", "140618" },
    { "amp_h1", "demon diezel herbert", "Tube stages", "Input stage", "140618" },
    { "amp_h2", "demon diezel herbert clean filter", "Tube stages", "Clean stage", "140618" },
    { "amp_h3", "demon diezel herbert", "Tube stages", "Gain stage", "140618" },
    { "amp_h4", "demon diezel herbert", "Tube stages", "Gain stage", "140618" },
    { "amp_h5", "demon diezel herbert", "Tube stages", "Gain stage", "140618" },
    { "amp_h6", "demon diezel herbert", "Tube stages", "Mid Cut", "140618" },
    { "amp_h7", "demon diezel herbert", "Tube stages", "Gain stage", "140618" },
    { "amp_h_ltp", "demon diezel herbert ltp splitter power", "Tube stages", "Long Tail Pair phase splitter with opamp presence and deep function", "140618" },
    { "amp_h_ltp_v2", "demon diezel herbert ltp splitter power", "Tube stages", "Long Tail Pair phase splitter with presence and resonance function", "140817" },
    { "amp_l20b", "vantry lumen 20", "Tube stages", "Gain stage", "140618" },
    { "amp_f_ltp", "tube ltp splitter power fox vox", "Tube stages", "Long Tail Pair phase splitter of the Fox AC30", "140618" },
    { "amp_flathill_dual_ltp", "tube ltp splitter power", "Tube stages", "Long Tail Pair phase splitter of the Flathill Dual (with optional feedback)", "140618" },
    { "amp_flathill_dual_driver", "tube ltp splitter power", "Tube stages", "Long Tail Pair phase splitter of Flathill Dual", "140618" },
    { "moodsmith_ltp", "tube ltp splitter power", "Tube stages", "Long Tail Pair phase splitter of Moodsmith (with feedback)", "140618" },
    { "amp_qt_ltp", "tube ltp splitter power", "Tube stages", "Long Tail Pair phase splitter of QT 50 (with feedback)", "140618" },
    { "nv7000_tube1", "nv7000", "Tube stages", "Gain stage", "150203" },
};

// The rank of a name in the family, found by a linear search with exact comparison:
// "tubecircuit_standard_01" gives 0 and "jcm_a" gives 63. The order test relies on these ranks, so
// moving a row in the table changes the order that is expected of the registry.
int familyIndex(const juce::String& type)
{
    for (int i = 0; i < (int) std::size(kFamily); ++i)
        if (type == kFamily[i].type)
            return i;
    // Below every valid rank, so callers tell members from strangers by the sign. It must be ruled
    // out before the result is used to index kFamily.
    return -1;
}

// The first index of the run of tube-stage entries that follows the tone
// stacks (a test elsewhere in this program may have registered the family a
// second time on its own, before the engine's fill).
int runStart()
{
    // Starts at 1 because each step also reads the entry before. The predecessor must be outside
    // the family as well as a tone stack: jcm_e and t30_g list "Tonestacks" themselves, so without
    // that condition the entry after either of them could pass for the start of a run.
    for (int i = 1; i < circuitRegistry::size(); ++i)
        if (familyIndex(circuitRegistry::get(i).typeName) >= 0 && familyIndex(circuitRegistry::get(i - 1).typeName) < 0
            && circuitRegistry::get(i - 1).categories.contains("Tonestacks"))
            return i;
    // No such place was found. A family that began at index 0 would also end here, having no
    // predecessor to check, which is why callers demand a result above 0.
    return -1;
}

// The search text without the leading type name, so that entries of different types can be
// compared: "amp_h3 demon diezel herbert" gives "demon diezel herbert".
juce::String keywordsOf(const circuitregistryentry& e)
{
    // The two false arguments leave the matched name out of the result and keep the match
    // case-sensitive. If the name and its space do not occur, JUCE returns an empty string.
    return e.searchText.fromFirstOccurrenceOf(e.typeName + " ", false, false);
}

class TubeStageRegistry : public ::testing::Test
{
protected:
    // Runs before every test in this fixture, so each test finds a filled registry whichever of
    // them runs first or alone.
    void SetUp() override { fillCircuitRegistry(); }
};

// Gaps in the run are allowed, since a stage may be unregistered, but a swap, a repeat or a
// foreign entry in the middle is not. The walk checks the order, and the count afterwards shows
// whether the walk reached every registered name.
TEST_F(TubeStageRegistry, OneRunInTheFamilysOrderBetweenToneStacksAndPowerStages)
{
    const int start = runStart();
    // Fatal, because start is used as an index from here on.
    ASSERT_GT(start, 0) << "no tube stage right after a tone stack";

    // Every registered name of the family, in the family's order, with
    // nothing else in between.
    int end = start, last = -1;
    // Leaves end one past the last family entry, so end - start is the length of the run. The
    // bound also covers a run that reaches the end of the registry.
    for (; end < circuitRegistry::size(); ++end)
    {
        const int k = familyIndex(circuitRegistry::get(end).typeName);
        if (k < 0)
            break;
        // Strictly greater, so a repeated name fails as well as a misplaced one. Ranks 0, 1, 3
        // pass, while 0, 2, 1 fail at the 1. The check is not fatal, so the walk goes on and can
        // report further misplaced entries.
        EXPECT_GT(k, last) << circuitRegistry::get(end).typeName << " out of order";
        last = k;
    }
    int registered = 0;
    // Counts names, not entries: a name adds one however often it is registered, so a second copy
    // of the family elsewhere does not disturb the comparison.
    for (const auto& d : kFamily)
        registered += circuitRegistry::find(d.type) != nullptr ? 1 : 0;
    // A foreign entry in the middle ends the walk early and shows up here: with 90 names
    // registered and a break after 40, the run has length 40 and the check fails.
    EXPECT_EQ(end - start, registered) << "a registered stage stands outside the run";
    if (registered == (int) std::size(kFamily))
    {
        // Reached only when every row of the table is registered. The literal pins the size of the
        // family independently of the table, so adding or removing a row means changing this
        // number too.
        EXPECT_EQ(end - start, 96);
    }

    // The run must not be the last thing in the registry; this has to hold before the entry at end
    // is read.
    ASSERT_LT(end, circuitRegistry::size());
    // Compares the whole list, so a following entry with any additional category fails too.
    EXPECT_EQ(circuitRegistry::get(end).categories, juce::StringArray("Tetrode & Pentode stages"))
        << circuitRegistry::get(end).typeName << " follows the tube stages";
}

// Visits the entries of the run only, taking the expected row by the name of the entry rather than
// by counting, so gaps in the registration do not shift the comparison.
TEST_F(TubeStageRegistry, EntriesCarryTheirDescriptors)
{
    const int start = runStart();
    ASSERT_GT(start, 0);
    // The size test comes first, so get is not called with an index past the end.
    for (int i = start; i < circuitRegistry::size() && familyIndex(circuitRegistry::get(i).typeName) >= 0; ++i)
    {
        const auto& e = circuitRegistry::get(i);
        // The loop condition has already established that this rank is not -1.
        const auto& d = kFamily[familyIndex(e.typeName)];
        SCOPED_TRACE(d.type);
        EXPECT_EQ(e.searchText, juce::String(d.type) + " " + d.keywords);
        // Splits the row's text at line breaks: "Tube stages\nTonestacks" becomes a list of two.
        // The order of the categories matters in the comparison.
        EXPECT_EQ(e.categories, juce::StringArray::fromLines(d.categories));
        EXPECT_EQ(e.description, d.description);
        EXPECT_EQ(e.date, d.date);
        // The date is also reachable by name alone, and both ways must agree.
        EXPECT_EQ(getCircuitDate(d.type), d.date);
        // Each entry needs a creator for both precisions; that they build the right stage is
        // checked in the creation test below.
        EXPECT_NE(e.floatCreator, nullptr);
        EXPECT_NE(e.doubleCreator, nullptr);
    }

    // The tremolo and the diode clipper are listed outside the plain tube
    // stages too.
    const auto* tremolo = circuitRegistry::find("tube_tremolo");
    // The tremolo has to be registered, whereas the clipper below is checked only if it is there.
    ASSERT_NE(tremolo, nullptr);
    EXPECT_EQ(tremolo->searchText, "tube_tremolo tube tremolo vibrato");
    EXPECT_EQ(tremolo->categories, juce::StringArray({ "Tube stages", "Misc" }));
    if (const auto* clipper = circuitRegistry::find("jcm_c"))
    {
        // A list of exactly one element: although the clipper stands inside the tube-stage run, it
        // must not be listed under "Tube stages".
        EXPECT_EQ(clipper->categories, juce::StringArray("Distortion"));
    }
}

// Compares registered entries with each other instead of with the table, so the texts of a group
// cannot drift apart even if the table is edited along with one of them.
TEST_F(TubeStageRegistry, SharedDescriptorsGiveTheSameTexts)
{
    // Each inner list names types whose rows differ in the name only. amp_h6 is absent from the
    // second group because its description is "Mid Cut", not "Gain stage".
    const std::vector<std::vector<const char*>> groups = { { "amp_7410_ltp", "amp_traxii_ltp" },
                                                           { "amp_h3", "amp_h4", "amp_h5", "amp_h7" } };
    for (const auto& group : groups)
    {
        // The first registered member of the group becomes the reference for the rest. It starts
        // as null for each group, so groups are never compared with one another.
        const circuitregistryentry* first = nullptr;
        for (const char* type : group)
        {
            const auto* e = circuitRegistry::find(type);
            if (e == nullptr)
                continue;
            // The reference is not compared with itself, so a group with fewer than two registered
            // members checks nothing.
            if (first == nullptr)
            {
                first = e;
                continue;
            }
            SCOPED_TRACE(type);
            // The full search texts would always differ, as each begins with its own type name.
            EXPECT_EQ(keywordsOf(*e), keywordsOf(*first));
            EXPECT_EQ(e->categories, first->categories);
            EXPECT_EQ(e->description, first->description);
            EXPECT_EQ(e->date, first->date);
            // One descriptor, but each type its own creators.
            EXPECT_NE(e->floatCreator, first->floatCreator);
            // A creator shared by two names would make both build the same stage, which the equal
            // texts above could not reveal.
            EXPECT_NE(e->doubleCreator, first->doubleCreator);
        }
    }
}

// Compares two definitions field by field, here those of the float and the double stage of one
// name. Nothing compares the structure as a whole, so a field added to spicedefinition goes
// unchecked until it gets a line here. The function returns void because the fatal gtest
// assertions require it.
void expectSameDefinition(const spicedefinition& a, const spicedefinition& b)
{
    // A fatal failure inside a helper only leaves that helper; the wrapper makes this function
    // return as well, so the remaining comparisons are not run on definitions already known to
    // differ.
    ASSERT_NO_FATAL_FAILURE(qvtest::expectSameTextsAndComponents(a, b));
    // Fatal, because the loop below indexes both lists by the size of the first.
    ASSERT_EQ(a.switches.size(), b.switches.size());
    for (size_t i = 0; i < a.switches.size(); ++i)
    {
        EXPECT_EQ(a.switches[i].name, b.switches[i].name);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(a.switches[i].positions[p], b.switches[i].positions[p]);
    }
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.inputPins, b.inputPins);
    EXPECT_EQ(a.outputPins, b.outputPins);
    EXPECT_EQ(a.nodeAliases, b.nodeAliases);
    EXPECT_EQ(a.parameterPins, b.parameterPins);
    EXPECT_EQ(a.analysisOptions, b.analysisOptions);
    EXPECT_EQ(a.bInputA, b.bInputA);
    EXPECT_EQ(a.bInputB, b.bInputB);
    EXPECT_EQ(a.bOutputA, b.bOutputA);
    EXPECT_EQ(a.bOutputB, b.bOutputB);
    EXPECT_EQ(a.bOutputC, b.bOutputC);
    EXPECT_EQ(a.bOutputD, b.bOutputD);
    EXPECT_EQ(a.bOutputE, b.bOutputE);
    EXPECT_EQ(a.bKernelFlag1, b.bKernelFlag1);
    EXPECT_EQ(a.bKernelFlag2, b.bKernelFlag2);
    EXPECT_EQ(a.bVaryComponents, b.bVaryComponents);
    EXPECT_EQ(a.bOutzFollowsParameters, b.bOutzFollowsParameters);
}

// Goes through the table rather than the run, so it reaches a registered stage wherever it stands.
// For each name it builds both precisions, compares their definitions, and then tries two misspelt
// forms of the name.
TEST_F(TubeStageRegistry, EachNameCreatesItsStageInBothPrecisions)
{
    for (const auto& d : kFamily)
    {
        if (circuitRegistry::find(d.type) == nullptr)
            continue;
        SCOPED_TRACE(d.type);
        auto f = createFloatCircuit(d.type, 1, juce::ValueTree("circuit"), nullptr, nullptr);
        auto g = createDoubleCircuit(d.type, 2, juce::ValueTree("circuit"), nullptr, nullptr);
        // The cast also proves the precision: a creator that built the double stage in the float
        // slot would yield null here, as would a failed creation. The raw pointers borrow from f
        // and g and stay valid until the end of this iteration.
        auto* sf = dynamic_cast<spicecircuit<float>*>(f.get());
        auto* sg = dynamic_cast<spicecircuit<double>*>(g.get());
        // A failure here ends the whole test, so the rows after it are not checked in that run.
        ASSERT_NE(sf, nullptr);
        ASSERT_NE(sg, nullptr);
        EXPECT_EQ(sf->getName(), d.type);
        expectSameDefinition(sf->modelA.definition, sg->modelA.definition);
        // Named pins before any analysis, and the first line of every text
        // names the type.
        for (int i = 0; i < sf->modelA.definition.inputPins.size(); ++i)
            EXPECT_EQ(sf->getInputPinName(i), sf->modelA.definition.inputPins[i]);
        // Input names are read from the float stage and output names from the double one; the
        // definitions were compared just before, so both are held to the same pin lists.
        for (int i = 0; i < sf->modelA.definition.outputPins.size(); ++i)
            EXPECT_EQ(sg->getOutputPinName(i), sg->modelA.definition.outputPins[i]);
        // The whole line must match, for example "* Circuit name: jcm_a" with nothing after the
        // name.
        for (const auto& lines : sf->modelA.definition.netlistLines)
            EXPECT_EQ(lines[0], juce::String("* Circuit name: ") + d.type);

        // The lookup compares exactly.
        EXPECT_EQ(createFloatCircuit(juce::String(d.type).toUpperCase(), 3, juce::ValueTree("circuit"), nullptr, nullptr),
                  nullptr);
        // Changes the first letter only, "jcm_a" to "Jcm_a", where the check above changes them
        // all. This works because every name in the table begins with a lower-case letter; one
        // beginning with a digit would come out unchanged and be found.
        EXPECT_EQ(createDoubleCircuit(juce::String(d.type).replaceSection(0, 1, juce::String(d.type).substring(0, 1).toUpperCase()),
                                      4, juce::ValueTree("circuit"), nullptr, nullptr),
                  nullptr);
    }

    // The tremolo's name gives the tremolo's own class.
    auto tremolo = createDoubleCircuit("tube_tremolo", 5, juce::ValueTree("circuit"), nullptr, nullptr);
    ASSERT_NE(tremolo, nullptr);
    // A reference to the base class, so that typeid reports the class of the object itself and not
    // that of the pointer holding it.
    const II_circuit& made = *tremolo;
    // An exact match: unlike the casts above, this would reject a class derived from tube_tremolo.
    EXPECT_TRUE(typeid(made) == typeid(tube_tremolo<double>));
    // The circuit was created from an empty property tree, and creation must not add this property
    // to it.
    EXPECT_FALSE(tremolo->getProperties().hasProperty("fHz"));
    // Nothing was stored under this name beforehand, so 3.0 is the value a new tremolo starts
    // with.
    EXPECT_EQ((double) tremolo->getParameterValue("tremolo_hz"), 3.0);
}
} // namespace
} // namespace
} // namespace tuberegistration_tests
