/*
 * Runs qv-modulegen as a separate program and checks the module, preset and panel files it writes,
 * along with the committed copies of such files. One test makes the committed files again and
 * compares bytes; another reads the committed files, works out from the description what each
 * control should do and evaluates the stored formulas to see that they do it. The remaining tests
 * pass small inline descriptions through generate() into a temporary folder, then look at the exit
 * code, the printed text or the parsed XML. All tests stand on the ModuleGen fixture, which skips
 * them when the generator program is absent, and they share only the constant paths at the top.
 */
#include "circuits/framework/parametertransformationscope.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace modulegen_tests
{
namespace
{

// The effect-model modules are made by qv-modulegen from one description
// (data/modulegen/), and the made files are committed: the committed files
// must be what the generator makes of the description, and every knob and
// switch must reach the model's parameter the way the description says.
namespace
{
// These constants are set up in the order they are written, and the three data paths are built
// from sourceDir, so it has to stay above them.
const juce::File sourceDir (qvtest::sourcePath());
// Only a path is formed here; whether the program exists is asked in SetUp, so a build without the
// generator still starts the test program.
const juce::File generator = juce::File (qvtest::binaryPath()).getChildFile ("tools/qv-modulegen/qv-modulegen");
const juce::File description = sourceDir.getChildFile ("data/modulegen/effectmodels.xml");
const juce::File committedModules = sourceDir.getChildFile ("data/modules");
const juce::File committedFaces = sourceDir.getChildFile ("data/artgen/panels-effectmodels.xml");

// Runs the generator to its end and hands back its exit code and printed text, which the tests
// judge themselves. The three paths go out in full, so the result does not depend on the folder
// the tests are started from.
qvtest::ProgramRun generate (const juce::File& models, const juce::File& modules, const juce::File& faces)
{
    return qvtest::runProgram (generator, { "--models", models.getFullPathName(), "--modules", modules.getFullPathName(),
                                            "--faces", faces.getFullPathName() });
}

// Reads a whole folder tree into memory, keyed by the path below the folder, so that a made tree
// and a committed one can be compared although they stand in different places. The map also sorts
// the names, which keeps the order of failures steady from run to run.
std::map<juce::String, juce::MemoryBlock> filesBelow (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    // Indexing the map makes the entry before the file is read, so a file that cannot be read
    // still appears under its name, with an empty block, and is not silently left out.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
        f.loadFileAsData (files[f.getRelativePathFrom (folder)]);
    return files;
}

// Works out a transformation formula for one control value x, with the scope class supplying that
// value. The callers pass doubles for knobs and ints for switch positions, which is why x is a
// var. Only EXPECT checks are used: the ASSERT ones return without a value and would not compile
// in a function that returns a double.
double evaluate (const juce::String& formula, const juce::var& x)
{
    const parametertransformationscope scope (x);
    juce::String problem;
    const juce::Expression e (formula, problem);
    EXPECT_TRUE (problem.isEmpty()) << formula << ": " << problem;
    // The same string takes the parse error first and the evaluation error second, so it is
    // checked after both steps and the failure text tells which formula was at fault.
    const double v = e.evaluate (scope, problem);
    EXPECT_TRUE (problem.isEmpty()) << formula << ": " << problem;
    // Looked at after the evaluation, so that anything the scope noted while the formula ran
    // counts too, even if the expression itself reported no error.
    EXPECT_TRUE (scope.getAlerts().isEmpty()) << formula;
    return v;
}

// GoogleTest builds a new fixture object for each test, so every test gets a folder object of its
// own and can use the same file names as its neighbours.
class ModuleGen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running at all. It covers the test that reads
        // only committed files as well, since that one uses the same fixture.
        if (! generator.existsAsFile())
            GTEST_SKIP() << "qv-modulegen is not built";
    }

    qvtest::TempFolder folder;
};
} // namespace

// A change to the description, to the generator or to a made file by hand
// shows here: the generator makes every committed file again, byte for byte.
TEST_F (ModuleGen, TheCommittedModulesAreWhatTheGeneratorMakes)
{
    // The output goes to the temporary folder, so a run never touches the committed files; they
    // are only read for comparison.
    const auto modules = folder.file ("modules");
    const auto faces = folder.file ("panels-effectmodels.xml");
    const auto run = generate (description, modules, faces);
    // An ASSERT, because comparing files after a failed run would bury the generator's own message
    // under a stale report for each file.
    ASSERT_EQ (run.code, 0) << run.printed;

    const auto made = filesBelow (modules);
    // At least 84 files must have been made. Without a floor, a run that wrote nothing would pass
    // the loops below, as they would have nothing to compare.
    ASSERT_GE (made.size(), 14u * 6u);
    juce::StringArray folders;
    for (const auto& [name, bytes] : made)
    {
        // Keeps the first part of the path: "howl/meta.xml" gives "howl". The check in the other
        // direction then walks just these folders, so modules the generator has no part in may
        // live beside them in data/modules.
        folders.addIfNotAlreadyThere (name.upToFirstOccurrenceOf ("/", false, false));
        // A new block for each file, because loadFileAsData appends to what the block already
        // holds. A committed file that is missing fails the same check as one that differs, since
        // the load has to succeed first.
        juce::MemoryBlock kept;
        EXPECT_TRUE (committedModules.getChildFile (name).loadFileAsData (kept) && kept == bytes)
            << name << " is stale: make the modules again with the command in " << description.getFullPathName();
    }
    // Nothing committed beside what the generator makes.
    for (const auto& f : folders)
        for (const auto& kept : committedModules.getChildFile (f).findChildFiles (juce::File::findFiles, true))
            EXPECT_EQ (made.count (f + "/" + kept.getRelativePathFrom (committedModules.getChildFile (f))), 1u)
                << kept.getFullPathName() << " is not made by the generator";
    // The names are written out because the comparisons above follow the description: a model
    // deleted from it would no longer be made, its committed folder would not be visited, and
    // nothing else here would notice. A folder that is made but not listed passes, so a new model
    // is guarded against removal only once its name is added.
    for (const char* expected : { "pitchbender", "fretraiser", "downtuner", "tankreverb", "analogecho", "octavefuzz", "amberod",
                                   "skyline", "emberdist", "bassgrind", "bassscoop", "harmony", "sustainer", "gilded",
                                   "swirlphaser", "glidewah", "atrium", "howl", "chordbender", "pitchecho", "tidephaser",
                                   "throbvibe", "sweepfilter", "envfilter", "spincab", "crimsondist", "clearboost", "raildist",
                                   "triadfuzz", "orbfuzz", "bloomswell", "chimewah", "halo", "backwards", "warpecho",
                                   "widedoubler", "clangring", "highoctaves", "bytecrusher", "studiogate", "warblevibe",
                                   "footvolume", "fivebandeq", "autopan", "acousticbody", "seasickvibe", "jetflanger",
                                   "suboctaves", "nervedrive", "nervehigain", "cometflanger", "levelkeeper", "prismchorus",
                                   "quadeq", "hushfilter", "keycomp", "quackfilter", "onyxwah", "spacechorus",
                                   "roomlibrary", "breathecho", "keyharmony", "peakecho", "reelecho", "twindrift", "snapfreeze", "sympecho",
                                   "granitebass", "pocketbass", "crystalcombo", "crystalchorus",
                                   "classa30head", "quadchannel", "hottweed", "tweedbig", "tweedsmall",
                                   "tweedpractice", "bfnormal", "bfvibrato", "bfsmall", "bfsmallreverb",
                                   "bf410reverb", "bfvibreverb", "bftiny", "brit45", "chimecombo", "chimehot",
                                   "tubebasscombo", "bfmaster", "bf212reverb", "plexihead", "plexismall",
                                   "tubebasshead", "tubebassscoop", "plexi100", "britleadmod", "britleadbright",
                                   "britleadboost", "britlead100", "britlead50", "calilead", "modernhigain",
                                   "trichannel", "boutique3ch", "classa30", "plexibrown", "hotlead", "extlead" })
        EXPECT_TRUE (folders.contains (expected)) << expected;

    // The faces of all models are in one file outside the modules folder, so filesBelow() does not
    // see them and they are compared on their own. The two ASSERTs keep a pair of unreadable files
    // from passing as two equal empty blocks.
    juce::MemoryBlock keptFaces, madeFaces;
    ASSERT_TRUE (committedFaces.loadFileAsData (keptFaces));
    ASSERT_TRUE (faces.loadFileAsData (madeFaces));
    EXPECT_TRUE (keptFaces == madeFaces) << committedFaces.getFullPathName() << " is stale";

    // A second run finds nothing to write.
    const auto again = generate (description, modules, faces);
    // The output of the first run is still in place, so this run meets files that already match.
    // The check rests on the printed word "wrote " followed by a space; a change to the
    // generator's wording has to be carried over here.
    EXPECT_EQ (again.code, 0);
    EXPECT_FALSE (again.printed.contains ("wrote ")) << again.printed;
}

// Each knob's transformation gives the description's value at 0, 5 and 10
// and holds them outside the knob's travel; each switch position gives the
// model's kind listed for it; the default preset stores the control values
// the panels start from.
TEST_F (ModuleGen, EveryControlReachesItsParameterAsDescribed)
{
    // Nothing is generated in this test. The expected numbers are worked out here from the
    // description's attributes and held against the committed files, so a wrong rule in the
    // generator shows even when the committed files match its output.
    const auto models = juce::parseXML (description);
    ASSERT_NE (models, nullptr);
    // Counted so that the floors at the end can tell a full pass from one in which the loops found
    // no controls.
    int knobs = 0, switches = 0;
    for (auto* model : models->getChildWithTagNameIterator ("model"))
    {
        // The folder attribute names the module's folder below data/modules and labels the
        // failures of everything checked in this round.
        const auto folderName = model->getStringAttribute ("folder");
        SCOPED_TRACE (folderName.toStdString());
        const auto network = juce::parseXML (committedModules.getChildFile (folderName + "/circuitnetwork.xml"));
        const auto preset = juce::parseXML (committedModules.getChildFile (folderName + "/[nopack]default_preset.xml"));
        const auto pedal = juce::parseXML (committedModules.getChildFile (folderName + "/gui_pedal.xml"));
        const auto rack = juce::parseXML (committedModules.getChildFile (folderName + "/gui_rack.xml"));
        // A failed ASSERT ends the whole test, not just this model's round, so the models after it
        // stay unchecked until the missing or unreadable file is put right.
        ASSERT_NE (network, nullptr);
        ASSERT_NE (preset, nullptr);
        ASSERT_NE (pedal, nullptr);
        ASSERT_NE (rack, nullptr);
        // The model's circuit and the output stage, by the description's type.
        const juce::XmlElement* circuits[2] = {};
        // Index 0 takes the circuit whose stockname is the one the description gives for the
        // model, index 1 the one called moduleoutput. Both start as null, so the ASSERTs below
        // catch a network that lacks either.
        for (auto* c : network->getChildWithTagNameIterator ("circuit"))
        {
            if (c->getStringAttribute ("stockname") == model->getStringAttribute ("circuit"))
                circuits[0] = c;
            if (c->getStringAttribute ("stockname") == "moduleoutput")
                circuits[1] = c;
        }
        ASSERT_NE (circuits[0], nullptr);
        ASSERT_NE (circuits[1], nullptr);
        // The exact count also catches a stray element that the search by stockname would pass
        // over.
        EXPECT_EQ (network->getNumChildElements(), 3) << "input, model, output";

        // The model's children include its pedal and rack elements as well as its controls, so
        // whatever is neither a knob nor a switch is passed over.
        for (auto* control : model->getChildIterator())
        {
            const bool isKnob = control->hasTagName ("knob");
            if (! isKnob && ! control->hasTagName ("switch"))
                continue;
            const auto map = control->getStringAttribute ("map");
            SCOPED_TRACE (map.toStdString());
            // A control marked circuit="output" turns the level of the output stage instead of a
            // parameter of the model. Its parameter is then fixed as fCircuitGainAdjustDB,
            // whatever the param attribute holds, and the maps are read from the second circuit.
            const bool onOutput = control->getStringAttribute ("circuit") == "output";
            const auto param = onOutput ? juce::String ("fCircuitGainAdjustDB") : control->getStringAttribute ("param");
            const auto* circuit = circuits[onOutput ? 1 : 0];
            // Both elements use the model's parameter as the attribute name. In parametermap the
            // value is the name of the panel control that drives it; in parametertransformation it
            // is the formula that turns the control's value into the parameter's.
            const auto* parameterMap = circuit->getChildByName ("parametermap");
            const auto* transformations = circuit->getChildByName ("parametertransformation");
            ASSERT_NE (parameterMap, nullptr);
            ASSERT_NE (transformations, nullptr);
            EXPECT_EQ (parameterMap->getStringAttribute (param), map);
            const auto formula = transformations->getStringAttribute (param);
            // An absent attribute reads as an empty string, so this stops the test before an empty
            // formula is evaluated further down.
            ASSERT_TRUE (formula.isNotEmpty());
            // A control kept per channel by the model sets every channel's
            // parameter alike, and the default preset starts them together.
            const auto also = juce::StringArray::fromTokens (control->getStringAttribute ("also"), "|", "");
            // Without an also attribute the list is empty and the loop does not run. With "fA|fB",
            // each of the two must be driven by the same panel control through the very same
            // formula text as the main parameter.
            for (const auto& other : also)
            {
                SCOPED_TRACE (other.toStdString());
                EXPECT_EQ (parameterMap->getStringAttribute (other), map);
                EXPECT_EQ (transformations->getStringAttribute (other), formula);
                // It is enough that one circuit of the preset holds the other parameter with the
                // same text as the main one. The two are compared as strings within one element,
                // so "5" and "5.0" would count as different.
                bool storedAlike = false;
                for (auto* c : preset->getChildWithTagNameIterator ("circuit"))
                    storedAlike = storedAlike || (c->hasAttribute (other) && c->getStringAttribute (other) == c->getStringAttribute (param));
                EXPECT_TRUE (storedAlike);
            }

            // The panel's control and the default preset agree on the start
            // (the rack's, for a control the pedal leaves out).
            const juce::XmlElement* shown = nullptr;
            // Such a control is not on the pedal, so searching there would end in a null pointer;
            // its starting value is read from the rack face instead.
            const bool rackOnly = control->getStringAttribute ("view") == "rack";
            for (auto* e : (rackOnly ? rack : pedal)->getChildIterator())
                if (e->getStringAttribute ("MapName") == map)
                    shown = e;
            ASSERT_NE (shown, nullptr);
            // Handled before the search for the stored value, because a momentary control has none
            // and the ASSERT on stored would end the test. It is still counted as a switch.
            if (control->getBoolAttribute ("momentary"))
            {
                // A press, not a setting: up at the start, and no preset stores it.
                ++switches;
                // The fallback of -1 makes a missing attribute fail; with the usual fallback of 0
                // it would pass for a button that is up.
                EXPECT_EQ (shown->getIntAttribute ("iInitialValue", -1), 0);
                for (auto* c : preset->getChildWithTagNameIterator ("circuit"))
                    EXPECT_FALSE (c->hasAttribute (param));
                continue;
            }
            // The preset is searched by parameter name over all its circuits, so this works alike
            // for parameters of the model and of the output stage.
            const juce::XmlElement* stored = nullptr;
            for (auto* c : preset->getChildWithTagNameIterator ("circuit"))
                if (c->hasAttribute (param))
                    stored = c;
            ASSERT_NE (stored, nullptr);

            if (isKnob)
            {
                ++knobs;
                // An absent from means 0, as in the plain 0 to 1 mix knobs. The values from and to
                // are in the parameter's own unit, while the knob travels from 0 to 10.
                const double from = control->getDoubleAttribute ("from", 0.0), to = control->getDoubleAttribute ("to");
                const bool exp = control->getStringAttribute ("curve") == "exp";
                // A mid given in the description wins. Otherwise the middle is the geometric mean
                // for an exp curve and the plain average for a linear one: from 20 to 2000 gives
                // sqrt(40000) = 200 for exp and 1010 for linear.
                const double mid = control->hasAttribute ("mid") ? control->getDoubleAttribute ("mid")
                                   : exp                        ? std::sqrt (from * to)
                                                                : 0.5 * (from + to);
                // The knob values -3 and 13 lie outside the travel and must give the end values.
                // The tolerance grows with the value, so 2000 may be off by 0.002, while anything
                // up to 1 gets 1e-6. The first pair is spelled out so that the compiler can work
                // out the type of the list.
                for (const auto& [knob, wanted] : { std::pair { -3.0, from }, { 0.0, from }, { 5.0, mid },
                                                    { 10.0, to }, { 13.0, to } })
                    EXPECT_NEAR (evaluate (formula, knob), wanted, 1e-6 * std::max (1.0, std::abs (wanted)))
                        << formula << " at " << knob;
                // Between the breakpoints: linear, or even steps in the log.
                const double quarter = exp ? std::sqrt (from * mid) : 0.5 * (from + mid);
                // Knob 2.5 is halfway between from and mid. An exp curve from 20 with its middle
                // at 200 has to give sqrt(4000), about 63.2, there. A linear knob from 0 to 10
                // with mid="2" has to give 1 and not 2.5, which shows that the curve bends at the
                // middle.
                EXPECT_NEAR (evaluate (formula, 2.5), quarter, 1e-6 * std::max (1.0, std::abs (quarter)));
                if (control->getStringAttribute ("makeup") == "crossfade")
                {
                    // The output trim makes up the crossfade's middle: the
                    // power of (1 - m) dry and m wet stays that of one.
                    const auto* outputMap = circuits[1]->getChildByName ("parametermap");
                    const auto* outputTransformations = circuits[1]->getChildByName ("parametertransformation");
                    ASSERT_NE (outputMap, nullptr);
                    ASSERT_NE (outputTransformations, nullptr);
                    // The same panel control must drive the output stage too, so that one turn of
                    // the knob moves the mix and its make-up level together.
                    EXPECT_EQ (outputMap->getStringAttribute ("fCircuitGainAdjustDB"), map);
                    const auto trim = outputTransformations->getStringAttribute ("fCircuitGainAdjustDB");
                    for (const double knob : { -1.0, 0.0, 2.5, 5.0, 7.0, 10.0, 12.0 })
                    {
                        // The clamp mirrors the hold outside the travel: -1 counts as 0 and 12 as
                        // 10, so at both the wanted trim is 0 dB.
                        const double m = std::clamp (knob, 0.0, 10.0) * 0.1;
                        // With the knob at 5, m is 0.5 and the sum of squares is 0.25 + 0.25 =
                        // 0.5, so the trim must be about +3.01 dB. At 7 the sum is 0.09 + 0.49 =
                        // 0.58, about +2.37 dB. At 0 and 10 the sum is 1 and the trim is 0 dB.
                        EXPECT_NEAR (evaluate (trim, knob), -10.0 * std::log10 ((1 - m) * (1 - m) + m * m), 1e-6)
                            << trim << " at " << knob;
                    }
                }
                if (control->hasAttribute ("trim"))
                {
                    // The output trim holds its level wherever the knob stands.
                    const auto* outputMap = circuits[1]->getChildByName ("parametermap");
                    const auto* outputTransformations = circuits[1]->getChildByName ("parametertransformation");
                    ASSERT_NE (outputMap, nullptr);
                    ASSERT_NE (outputTransformations, nullptr);
                    // The trim does not vary with the knob, yet the output parameter must still be
                    // mapped to it in the network.
                    EXPECT_EQ (outputMap->getStringAttribute ("fCircuitGainAdjustDB"), map);
                    const auto trim = outputTransformations->getStringAttribute ("fCircuitGainAdjustDB");
                    // The formula has to give one and the same number at each of these values,
                    // including the one below the travel. Because it is a constant and not a
                    // curve, the tolerance is tighter than for the knobs.
                    for (const double knob : { -1.0, 0.0, 5.0, 10.0 })
                        EXPECT_NEAR (evaluate (trim, knob), control->getDoubleAttribute ("trim"), 1e-9) << trim;
                }
                // The default is a position on the 0 to 10 travel, not a value of the parameter,
                // and a knob without one starts in the middle at 5. The preset and the panel must
                // both hold this position, with the formula applied later.
                const double initial = control->getDoubleAttribute ("default", 5.0);
                EXPECT_DOUBLE_EQ (stored->getDoubleAttribute (param), initial);
                // Read as a number, "5" equals "5.0", so the check above cannot tell them apart;
                // only the text shows whether a decimal point was written.
                EXPECT_TRUE (stored->getStringAttribute (param).contains (".")) << "stored as a double";
                EXPECT_DOUBLE_EQ (shown->getDoubleAttribute ("fInitialValue"), initial);
            }
            else
            {
                ++switches;
                // Positions are what the player sees, kinds the numbers the model takes. With
                // kinds "3|4", position 0 must give 3 and position 1 must give 4. Without a kinds
                // attribute each position stands for its own index.
                auto positions = juce::StringArray::fromTokens (control->getStringAttribute ("positions"), "|", "");
                auto kinds = juce::StringArray::fromTokens (control->getStringAttribute ("kinds"), "|", "");
                if (kinds.isEmpty())
                    for (int i = 0; i < positions.size(); ++i)
                        kinds.add (juce::String (i));
                // The arrays are read side by side below. An index past the end of a StringArray
                // yields an empty string, which reads as 0, so lists of unequal length could
                // otherwise match by chance.
                ASSERT_EQ (kinds.size(), positions.size());
                for (int i = 0; i < positions.size(); ++i)
                    EXPECT_EQ (evaluate (formula, i), kinds[i].getIntValue()) << formula << " at " << i;
                // Values beyond the last position hold the last kind and values below the first
                // hold the first kind. A switch of two positions is tried at 5 and at -1.
                EXPECT_EQ (evaluate (formula, positions.size() + 3), kinds[kinds.size() - 1].getIntValue());
                EXPECT_EQ (evaluate (formula, -1), kinds[0].getIntValue());
                // The model's default kind, stored as its position.
                const int position = stored->getIntAttribute (param);
                // The description gives its default as a kind while the preset keeps a position,
                // so the stored number is turned back through the list. With kinds "3|4" and
                // default 4, the preset has to hold 1.
                EXPECT_EQ (kinds[position].getIntValue(), control->getIntAttribute ("default"));
                EXPECT_FALSE (stored->getStringAttribute (param).contains (".")) << "stored as an integer";
                EXPECT_EQ (shown->getIntAttribute ("iInitialValue"), position);
                // The range includes both ends, so a switch of three positions needs iMax two
                // above iMin.
                EXPECT_EQ (shown->getIntAttribute ("iMax") - shown->getIntAttribute ("iMin") + 1, positions.size());
            }
        }
    }
    // Low floors, not the real totals: they only prove that the loops above met controls of both
    // sorts, and adding models does not call for a change here.
    EXPECT_GE (knobs, 8);
    EXPECT_GE (switches, 4);
}

// A description the generator cannot honour writes nothing and says why.
TEST_F (ModuleGen, ABrokenDescriptionMakesNothing)
{
    // A smallest acceptable description with two gaps, %UUID% and %CONTROLS%. Each case below
    // fills or alters it in one respect, so that the refusal can be put down to that change.
    const juce::String good =
        "<models><model folder=\"m\" circuit=\"capoZEPH_circuit\" uuid=\"%UUID%\" name=\"M\" description=\"D\""
        " categories=\"Pedals\" type=\"Pitch\" enable=\"28\">%CONTROLS%"
        "<pedal colour=\"ff000000\" ink=\"ffffffff\" finish=\"gloss\" title=\"M\" subtitle=\"\" titlestyle=\"block\"/>"
        "<rack metal=\"black\" accent=\"ff000000\" ink=\"ffffffff\" title=\"M\" subtitle=\"\"/></model></models>";
    const juce::String uuid = "0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d";
    // Has neither from, curve nor default. Several cases rely on this: they swap to="1" for the
    // same text with one more attribute after it.
    const juce::String knob = "<knob map=\"fMix\" label=\"MIX\" param=\"fMix\" to=\"1\"/>";
    // Fills both gaps; leaving out the id puts in the valid uuid. The template and the uuid are
    // captured by reference, so the lambda is only good within this test.
    auto with = [&] (const juce::String& controls, const juce::String& id = {}) {
        return good.replace ("%UUID%", id.isEmpty() ? uuid : id).replace ("%CONTROLS%", controls);
    };
    // Twenty knobs, each with its own map and parameter (fK0 turns fP0, fK1 turns fP1), so no
    // clash of names can be reported in place of the sheer number.
    juce::String many;
    for (int i = 0; i < 20; ++i)
        many << "<knob map=\"fK" << i << "\" label=\"K\" param=\"fP" << i << "\" to=\"1\"/>";
    // The text in said is a part of the message the generator has to print, so rewording a message
    // there means changing it here.
    struct Case
    {
        const char* what;
        juce::String xml;
        const char* said;
    };
    // Some faults come from a default and not from what is written. The exp case fails because the
    // knob's from is 0 when left out, and a log curve needs positive ends. In the case of two
    // knobs on one parameter, the second gets another map, so that only the parameter clashes. The
    // last case cuts the rack element out by taking its text from the template, which works
    // because that part of the template holds no gap to fill.
    const Case cases[] = {
        { "capital letters in the uuid", with (knob, uuid.toUpperCase()), "lower-case hexadecimal" },
        { "a default kind no position has",
          with (knob + "<switch map=\"iK\" label=\"K\" param=\"iKind\" positions=\"A|B\" kinds=\"3|4\" default=\"7\"/>"),
          "the default kind 7 is at no position" },
        { "two knobs on one parameter", with (knob + knob.replace ("map=\"fMix\"", "map=\"fOther\"")), "two controls turn fMix" },
        { "a knob past its travel", with (knob.replace ("to=\"1\"", "to=\"1\" default=\"11\"")), "0 to 10" },
        { "an unknown curve", with (knob.replace ("to=\"1\"", "to=\"1\" curve=\"cubic\"")), "linear or exp" },
        { "a log curve through zero", with (knob.replace ("to=\"1\"", "to=\"1\" curve=\"exp\"")), "positive values" },
        { "more controls than the pedal holds", with (many), "two rows at most" },
        { "words on a lever switch",
          with (knob + "<switch map=\"iK\" label=\"K\" param=\"iKind\" positions=\"A|B\" words=\"a|\" default=\"0\"/>"),
          "words are one per position of a stepped knob" },
        { "words that miss a position",
          with (knob + "<switch map=\"iK\" label=\"K\" param=\"iKind\" positions=\"A|B|C|D\" words=\"a||d\" default=\"0\"/>"),
          "words are one per position of a stepped knob" },
        { "a trim on the output trim", with (knob.replace ("param=\"fMix\"", "circuit=\"output\" trim=\"-6\"")),
          "trim is on a knob of the model" },
        { "a footswitch of three positions",
          with (knob + "<switch map=\"iK\" label=\"K\" param=\"iKind\" positions=\"A|B|C\" footswitch=\"1\" default=\"0\"/>"),
          "on a switch of two positions" },
        { "texts on a lever switch",
          with (knob + "<switch map=\"iK\" label=\"K\" param=\"iKind\" positions=\"A|B\" texts=\"iA|iB\" default=\"0\"/>"),
          "texts are one model parameter per position of a footswitch" },
        { "two footswitches beside the bypass",
          with (knob + "<switch map=\"iK\" label=\"K\" param=\"iKind\" positions=\"A|B\" footswitch=\"1\" default=\"0\"/>"
                + "<switch map=\"iL\" label=\"L\" param=\"iLind\" positions=\"A|B\" footswitch=\"1\" default=\"0\"/>"),
          "one footswitch besides the bypass" },
        { "a control on an unknown face", with (knob.replace ("to=\"1\"", "to=\"1\" view=\"pedal\"")),
          "view is \"rack\" or left out" },
        { "nothing left for the pedal", with (knob.replace ("to=\"1\"", "to=\"1\" view=\"rack\"")),
          "the pedal needs a control" },
        { "a momentary lever",
          with (knob + "<switch map=\"iK\" label=\"K\" param=\"iKind\" positions=\"A|B\" momentary=\"1\" default=\"0\"/>"),
          "momentary is \"1\", on a button" },
        { "shows under a latching button",
          with (knob + "<switch map=\"iK\" label=\"K\" param=\"iKind\" positions=\"A|B\" button=\"1\" shows=\"sK\" default=\"0\"/>"),
          "shows is one model parameter, under a momentary button" },
        { "a rack-only footswitch",
          with (knob + "<switch map=\"iK\" label=\"K\" param=\"iKind\" positions=\"A|B\" footswitch=\"1\" view=\"rack\" default=\"0\"/>"),
          "a footswitch is the pedal's" },
        { "an also naming the control's own parameter", with (knob.replace ("to=\"1\"", "to=\"1\" also=\"fMix_ch1|fMix\"")),
          "two controls turn fMix" },
        { "an empty also", with (knob.replace ("to=\"1\"", "to=\"1\" also=\"fMix_ch1||fMix_ch3\"")),
          "also names model parameters" },
        { "a microphone without a cabinet", with (knob).replace ("enable=\"28\"", "enable=\"28\" mike=\"SM57\""),
          "a microphone is named for a cabinet" },
        { "a stereo that is no switch", with (knob).replace ("enable=\"28\"", "enable=\"28\" stereo=\"2\""),
          "stereo is 1" },
        { "no rack face", with (knob).replace (good.fromFirstOccurrenceOf ("<rack", true, false).upToFirstOccurrenceOf ("/>", true, false), ""),
          "<pedal> and its <rack>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // All cases use the same file names, so models.xml is written anew each time. As the
        // checks below do not stop the loop, an out folder left by one case makes the following
        // cases fail as well; the first failure is the one to look at.
        const auto models = folder.writeText ("models.xml", c.xml);
        const auto modules = folder.file ("out/modules");
        const auto faces = folder.file ("out/panels-x.xml");
        const auto run = generate (models, modules, faces);
        // Exactly 1, not merely something other than 0, so that a generator that crashes is not
        // taken for one that refused the description.
        EXPECT_EQ (run.code, 1) << run.printed;
        EXPECT_TRUE (run.printed.contains (c.said)) << run.printed;
        // Asks for the parent folder and not for single files, so even an empty folder made before
        // the description was judged counts as a failure.
        EXPECT_FALSE (folder.file ("out").exists()) << "something was written";
    }
    // The good one is made.
    const auto run = generate (folder.writeText ("models.xml", with (knob)), folder.file ("out/modules"),
                               folder.file ("out/panels-x.xml"));
    // The counterpart of the cases above: the template with its plain knob is accepted in the same
    // folder, which shows that the refusals came from the alterations and not from the template.
    EXPECT_EQ (run.code, 0) << run.printed;
    EXPECT_TRUE (folder.file ("out/modules/m/default_preset.vt").existsAsFile());
    EXPECT_TRUE (folder.file ("out/panels-x.xml").existsAsFile());
}

// An amplifier names the cabinet and microphone the editor puts behind it,
// and a model whose two sides differ starts on both channels; a model that
// says neither names no cabinet and starts mono.
TEST_F (ModuleGen, AnAmpNamesItsCabinetAndAStereoModelStartsOnBothChannels)
{
    // Both models are in one description and go through one run, so this also shows that the
    // amplifier's cabinet, microphone and stereo mark do not carry over to the model after it.
    // Their uuids differ in the first digit.
    const juce::String xml =
        "<models><model folder=\"amp\" circuit=\"jc120h_circuit\" uuid=\"0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d\""
        " name=\"A\" description=\"D\" categories=\"Amps\" type=\"Clean\" enable=\"26\" cabinet=\"Open 2x12\""
        " mike=\"SM57\" stereo=\"1\"><knob map=\"fMaster\" label=\"VOLUME\" param=\"fVolume\" to=\"1\"/>"
        "<pedal colour=\"ff000000\" ink=\"ffffffff\" finish=\"gloss\" title=\"A\" subtitle=\"\" titlestyle=\"block\"/>"
        "<rack metal=\"black\" accent=\"ff000000\" ink=\"ffffffff\" title=\"A\" subtitle=\"\"/></model>"
        "<model folder=\"pedal\" circuit=\"capoZEPH_circuit\" uuid=\"1b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d\""
        " name=\"P\" description=\"D\" categories=\"Pedals\" type=\"Pitch\" enable=\"28\">"
        "<knob map=\"fMix\" label=\"MIX\" param=\"fMix\" to=\"1\"/>"
        "<pedal colour=\"ff000000\" ink=\"ffffffff\" finish=\"gloss\" title=\"P\" subtitle=\"\" titlestyle=\"block\"/>"
        "<rack metal=\"black\" accent=\"ff000000\" ink=\"ffffffff\" title=\"P\" subtitle=\"\"/></model></models>";
    const auto modules = folder.file ("out/modules");
    const auto run = generate (folder.writeText ("models.xml", xml), modules, folder.file ("out/panels-x.xml"));
    ASSERT_EQ (run.code, 0) << run.printed;
    // What is wanted of each made folder. An empty cabinet or mike means that the description
    // named none.
    struct Case
    {
        const char* folder;
        const char *cabinet, *mike;
        int channels;
    };
    for (const auto& c : { Case { "amp", "Open 2x12", "SM57", 2 }, Case { "pedal", "", "", 1 } })
    {
        SCOPED_TRACE (c.folder);
        const auto meta = juce::parseXML (modules.getChildFile (juce::String (c.folder) + "/meta.xml"));
        const auto preset = juce::parseXML (modules.getChildFile (juce::String (c.folder) + "/[nopack]default_preset.xml"));
        ASSERT_NE (meta, nullptr);
        ASSERT_NE (preset, nullptr);
        // An absent attribute reads as an empty string, so the same comparison serves the pedal,
        // for which nothing was named.
        EXPECT_EQ (meta->getStringAttribute ("rir2cab"), c.cabinet);
        EXPECT_EQ (meta->getStringAttribute ("rir2mike"), c.mike);
        // Tells an attribute that is left out from one written with an empty value, which the
        // comparison above cannot do. The pedal's meta.xml must not have the attribute at all.
        EXPECT_EQ (meta->hasAttribute ("rir2cab"), juce::String (c.cabinet).isNotEmpty());
        EXPECT_EQ (preset->getIntAttribute ("ChannelsInUse"), c.channels);
    }
}

// A switch on a footswitch of its own: on the pedal it stands right of the
// bypass, apart from it, starting where the preset does, with the model's
// words for its positions under it, read back through parameters the
// network maps to the model's texts; the rack keeps a lever.
TEST_F (ModuleGen, AFootswitchSwitchStandsBesideTheBypassWithTheModelsWords)
{
    // The switch starts at position 1, FAST, and not at 0, so a starting value that was forgotten
    // cannot pass for the right one. Its texts name one model parameter for each of the two
    // positions.
    const juce::String xml =
        "<models><model folder=\"m\" circuit=\"rotary_ZEPH_circuit\" uuid=\"0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d\""
        " name=\"M\" description=\"D\" categories=\"Pedals\" type=\"Modulation\" enable=\"28\">"
        "<knob map=\"fMix\" label=\"MIX\" param=\"fMix\" to=\"1\"/>"
        "<switch map=\"iSpeed\" label=\"SPEED\" param=\"iSpeedKind\" positions=\"SLOW|FAST\" default=\"1\""
        " footswitch=\"1\" texts=\"iSpeedList_0|iSpeedList_1\"/>"
        "<pedal colour=\"ff000000\" ink=\"ffffffff\" finish=\"gloss\" title=\"M\" subtitle=\"\" titlestyle=\"block\"/>"
        "<rack metal=\"black\" accent=\"ff000000\" ink=\"ffffffff\" title=\"M\" subtitle=\"\"/></model></models>";
    const auto run = generate (folder.writeText ("models.xml", xml), folder.file ("out/modules"), folder.file ("out/panels-x.xml"));
    ASSERT_EQ (run.code, 0) << run.printed;
    const auto made = folder.file ("out/modules/m");
    const auto pedal = juce::parseXML (made.getChildFile ("gui_pedal.xml"));
    const auto rack = juce::parseXML (made.getChildFile ("gui_rack.xml"));
    const auto network = juce::parseXML (made.getChildFile ("circuitnetwork.xml"));
    ASSERT_NE (pedal, nullptr);
    ASSERT_NE (rack, nullptr);
    ASSERT_NE (network, nullptr);

    // Both rectangles start empty and are filled when the loop meets their buttons.
    juce::Rectangle<int> bypass, own;
    juce::StringArray labels;
    for (auto* e : pedal->getChildIterator())
    {
        // Both footswitches are taken as 64 by 64 px. The rectangle is formed for every element
        // but used only for these two.
        const juce::Rectangle<int> at (e->getIntAttribute ("x"), e->getIntAttribute ("y"), 64, 64);
        if (e->hasTagName ("jControlButton") && e->getStringAttribute ("MapName") == "MODULE_ENABLE")
            bypass = at;
        else if (e->hasTagName ("jControlButton") && e->getStringAttribute ("MapName") == "iSpeed")
        {
            own = at;
            EXPECT_EQ (e->getStringAttribute ("filmstrip_p"), "footswitch");
            // The wanted 1 is the position the description gives as default; -1 stands for a
            // missing attribute, so that it shows clearly in the failure.
            EXPECT_EQ (e->getIntAttribute ("iInitialValue", -1), 1);
            EXPECT_TRUE (e->getBoolAttribute ("bToggle"));
        }
        else if (e->hasTagName ("jControlTextLabel"))
        {
            labels.add (e->getStringAttribute ("MapName"));
            EXPECT_GT (e->getIntAttribute ("iTimer"), 0) << "polled while the model runs";
            EXPECT_GE (e->getIntAttribute ("y"), own.getBottom()) << "under the footswitch";
        }
    }
    // Still empty if no iSpeed button was met, in which case the comparisons of place below would
    // mean nothing.
    ASSERT_FALSE (own.isEmpty());
    EXPECT_FALSE (bypass.intersects (own));
    EXPECT_LT (bypass.getX(), own.getX());
    // The right edge of the footswitch has to stay within cx, the width of the panel.
    EXPECT_LE (own.getRight(), pedal->getIntAttribute ("cx"));
    // Compares number, names and order at once: one label per position, in the order of the
    // positions. The label names repeat the map iSpeed with c for i and the position's index at
    // the end.
    EXPECT_EQ (labels, juce::StringArray ({ "cSpeed_0", "cSpeed_1" }));

    // The rack's speed is a lever, without the texts.
    bool lever = false;
    // The lever may be anywhere among the elements, so the flag gathers over the whole loop, while
    // a single text label on the rack is enough to fail.
    for (auto* e : rack->getChildIterator())
    {
        EXPECT_FALSE (e->hasTagName ("jControlTextLabel"));
        lever = lever || (e->getStringAttribute ("MapName") == "iSpeed" && e->getStringAttribute ("filmstrip_p") == "toggle_2way");
    }
    EXPECT_TRUE (lever);

    const juce::XmlElement* map = nullptr;
    for (auto* c : network->getChildWithTagNameIterator ("circuit"))
        if (c->getStringAttribute ("stockname") == "rotary_ZEPH_circuit")
            map = c->getChildByName ("parametermap");
    ASSERT_NE (map, nullptr);
    // The switch's own parameter is mapped like that of any control. The two text parameters are
    // mapped to the names the pedal's labels carry, which is what ties each label to the model's
    // word for its position.
    EXPECT_EQ (map->getStringAttribute ("iSpeedKind"), "iSpeed");
    EXPECT_EQ (map->getStringAttribute ("iSpeedList_0"), "cSpeed_0");
    EXPECT_EQ (map->getStringAttribute ("iSpeedList_1"), "cSpeed_1");
}

// A momentary button sends its second position while it is held and its
// first on release, on both faces, and is stored by no preset; the label
// under it reads the model's text it names back through the module.
TEST_F (ModuleGen, AMomentaryButtonShowsWhatTheModelAnswersUnderIt)
{
    // Here the label belongs to a button, through shows="sKey", and not to a footswitch through
    // texts as in the test before. It is therefore wanted on both faces, and there is a single one
    // for the whole switch.
    const juce::String xml =
        "<models><model folder=\"m\" circuit=\"SmartHarmZEPH_circuit\" uuid=\"0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d\""
        " name=\"M\" description=\"D\" categories=\"Pedals\" type=\"Pitch\" enable=\"28\">"
        "<knob map=\"fMix\" label=\"MIX\" param=\"fMix\" to=\"1\"/>"
        "<switch map=\"iLearn\" label=\"LEARN\" param=\"iLearn\" positions=\"OFF|LEARN\" default=\"0\" button=\"1\""
        " momentary=\"1\" shows=\"sKey\" tips=\"Off|Learns\"/>"
        "<pedal colour=\"ff000000\" ink=\"ffffffff\" finish=\"gloss\" title=\"M\" subtitle=\"\" titlestyle=\"block\"/>"
        "<rack metal=\"black\" accent=\"ff000000\" ink=\"ff123456\" title=\"M\" subtitle=\"\"/></model></models>";
    const auto run = generate (folder.writeText ("models.xml", xml), folder.file ("out/modules"), folder.file ("out/panels-x.xml"));
    ASSERT_EQ (run.code, 0) << run.printed;
    const auto made = folder.file ("out/modules/m");
    for (const char* view : { "gui_pedal.xml", "gui_rack.xml" })
    {
        SCOPED_TRACE (view);
        const auto panel = juce::parseXML (made.getChildFile (view));
        ASSERT_NE (panel, nullptr);
        juce::Rectangle<int> button, label;
        for (auto* e : panel->getChildIterator())
        {
            // An element that does not state its size is taken as 36 by 36 px; one that does, is
            // measured by its own cx and cy.
            const juce::Rectangle<int> at (e->getIntAttribute ("x"), e->getIntAttribute ("y"), e->getIntAttribute ("cx", 36),
                                           e->getIntAttribute ("cy", 36));
            if (e->hasTagName ("jControlButton") && e->getStringAttribute ("MapName") == "iLearn")
            {
                button = at;
                EXPECT_EQ (e->getStringAttribute ("filmstrip_p"), "pushbutton");
                // The fallback is true, the wrong answer here, so the attribute must be written
                // out as false to pass.
                EXPECT_FALSE (e->getBoolAttribute ("bToggle", true)) << "momentary";
                // While held, the button sends 1, the index of LEARN in "OFF|LEARN"; the initial
                // value below is 0, the index of OFF.
                EXPECT_EQ (e->getIntAttribute ("iMomentaryButtonValue", -1), 1);
                EXPECT_EQ (e->getIntAttribute ("iInitialValue", -1), 0);
            }
            else if (e->hasTagName ("jControlTextLabel"))
            {
                label = at;
                EXPECT_EQ (e->getStringAttribute ("MapName"), "cLearn");
                EXPECT_GT (e->getIntAttribute ("iTimer"), 0) << "polled while the model runs";
            }
        }
        // Catches a face without the button or the label before their places are compared.
        ASSERT_FALSE (button.isEmpty());
        ASSERT_FALSE (label.isEmpty());
        EXPECT_GE (label.getY(), button.getBottom()) << "under the button";
        // Its words start just left of the button's middle.
        EXPECT_GT (label.getX(), button.getX());
        // Together with the next line this leaves a band of 8 px. A button at x = 100 that is 36
        // px wide has its middle at 118, so the label must start between 110 and 117.
        EXPECT_LT (label.getX(), button.getCentreX());
        EXPECT_GE (label.getX(), button.getCentreX() - 8);
        // The label is the lowest part of this control, so it is the one that could run past cy,
        // the panel's height.
        EXPECT_LE (label.getBottom(), panel->getIntAttribute ("cy"));
    }

    const auto network = juce::parseXML (made.getChildFile ("circuitnetwork.xml"));
    ASSERT_NE (network, nullptr);
    const juce::XmlElement* map = nullptr;
    for (auto* c : network->getChildWithTagNameIterator ("circuit"))
        if (c->getStringAttribute ("stockname") == "SmartHarmZEPH_circuit")
            map = c->getChildByName ("parametermap");
    ASSERT_NE (map, nullptr);
    // The two entries are the two directions of the control: iLearn takes the press to the model,
    // and sKey brings the model's text to the label called cLearn.
    EXPECT_EQ (map->getStringAttribute ("iLearn"), "iLearn");
    EXPECT_EQ (map->getStringAttribute ("sKey"), "cLearn");
    const auto preset = juce::parseXML (made.getChildFile ("[nopack]default_preset.xml"));
    ASSERT_NE (preset, nullptr);
    for (auto* c : preset->getChildWithTagNameIterator ("circuit"))
    {
        // Neither the press nor the text that answers it is a setting, so both must be absent from
        // each circuit of the preset.
        EXPECT_FALSE (c->hasAttribute ("iLearn"));
        EXPECT_FALSE (c->hasAttribute ("sKey"));
    }
}

// A control marked for the rack is on the rack face, in the module's
// automation and MIDI maps and the network, and not on the pedal, whose
// layout is what it would be without it.
TEST_F (ModuleGen, ARackOnlyControlStaysOffThePedal)
{
    // The description is split in two so that the switch can be put between the halves or left
    // out. The two runs then differ in nothing but that switch.
    const juce::String head =
        "<models><model folder=\"m\" circuit=\"capoZEPH_circuit\" uuid=\"0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d\""
        " name=\"M\" description=\"D\" categories=\"Pedals\" type=\"Pitch\" enable=\"28\">"
        "<knob map=\"fMix\" label=\"MIX\" param=\"fMix\" to=\"1\" automation=\"12\" cc=\"13\"/>";
    const juce::String tail =
        "<pedal colour=\"ff000000\" ink=\"ffffffff\" finish=\"gloss\" title=\"M\" subtitle=\"\" titlestyle=\"block\"/>"
        "<rack metal=\"black\" accent=\"ff000000\" ink=\"ffffffff\" title=\"M\" subtitle=\"\"/></model></models>";
    const juce::String rackSwitch = "<switch map=\"iKind\" label=\"KIND\" param=\"iCapoKind\" positions=\"A|B|C|D\""
                                    " default=\"0\" view=\"rack\" automation=\"16\" cc=\"80\"/>";
    // Each run has its own description and output folder, so nothing made by the first can be
    // mistaken for the work of the second.
    ASSERT_EQ (generate (folder.writeText ("with.xml", head + rackSwitch + tail), folder.file ("with/modules"),
                         folder.file ("with/faces.xml"))
                   .code,
               0);
    ASSERT_EQ (generate (folder.writeText ("without.xml", head + tail), folder.file ("without/modules"),
                         folder.file ("without/faces.xml"))
                   .code,
               0);
    // Turns a panel into a list of lines such as "fMix 40 60", one per element in the order of the
    // file. Comparing two lists thus finds an element that was added, moved or put in another
    // order. A panel that cannot be parsed gives an empty list.
    auto controlsOf = [] (const juce::File& panel) {
        juce::StringArray maps;
        if (const auto xml = juce::parseXML (panel))
            for (auto* e : xml->getChildIterator())
                maps.add (e->getStringAttribute ("MapName") + " " + e->getStringAttribute ("x") + " "
                          + e->getStringAttribute ("y"));
        return maps;
    };
    const auto with = folder.file ("with/modules/m"), without = folder.file ("without/modules/m");
    EXPECT_EQ (controlsOf (with.getChildFile ("gui_pedal.xml")), controlsOf (without.getChildFile ("gui_pedal.xml")));
    // The space after the name belongs to the search: it marks the end of the map name, so a
    // control with a longer name that begins alike would not match.
    EXPECT_TRUE (controlsOf (with.getChildFile ("gui_rack.xml")).joinIntoString ("|").contains ("iKind "));
    // Read as plain text, not as XML, so the checks below depend on how the attributes are written
    // and, for the MIDI entry, on the controller number standing directly before param_map.
    const auto preset = with.getChildFile ("[nopack]default_preset.xml").loadFileAsString();
    EXPECT_TRUE (preset.contains ("param_map=\"iKind\"")) << preset;
    // The cc="80" of the description has to come out as the controller number of the entry for
    // this very control, not merely somewhere in the preset.
    EXPECT_TRUE (preset.contains ("iWhichNoteOrCC=\"80\" param_map=\"iKind\"")) << preset;
    EXPECT_TRUE (with.getChildFile ("circuitnetwork.xml").loadFileAsString().contains ("iCapoKind=\"iKind\""));
}

// A three-position lever prints its end words above and below it and its
// middle word to its right, level with its pivot: the face's legend carries
// all three words, and on the pedal and the rack nothing else stands in the
// middle word's room (two such levers side by side, then a knob).
TEST_F (ModuleGen, AThreeWayLeverKeepsRoomForItsMiddleWord)
{
    // The levers are next to each other on purpose. The room right of the first is where the
    // second would stand, and the room right of the second is where the LEVEL knob would.
    const juce::String xml =
        "<models><model folder=\"m\" circuit=\"capoZEPH_circuit\" uuid=\"0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d\""
        " name=\"M\" description=\"D\" categories=\"Pedals\" type=\"Pitch\" enable=\"28\">"
        "<knob map=\"fMix\" label=\"MIX\" param=\"fMix\" to=\"1\"/>"
        "<switch map=\"iA\" label=\"A\" param=\"iA\" positions=\"CLEAN|CRUNCH|LEAD\" default=\"0\"/>"
        "<switch map=\"iB\" label=\"B\" param=\"iB\" positions=\"CHORUS|VINTAGE|VIBRATO\" default=\"0\"/>"
        "<knob map=\"fLevel\" label=\"LEVEL\" param=\"fLevel\" to=\"1\"/>"
        "<pedal colour=\"ff000000\" ink=\"ffffffff\" finish=\"gloss\" title=\"M\" subtitle=\"\" titlestyle=\"block\"/>"
        "<rack metal=\"black\" accent=\"ff000000\" ink=\"ffffffff\" title=\"M\" subtitle=\"\"/></model></models>";
    const auto run = generate (folder.writeText ("models.xml", xml), folder.file ("out/modules"), folder.file ("out/faces.xml"));
    ASSERT_EQ (run.code, 0) << run.printed;

    const auto faces = folder.file ("out/faces.xml").loadFileAsString();
    // A search in the plain text, so the attributes must come in this order. All three words
    // belong to one positions attribute, which the face's legend is drawn from.
    EXPECT_TRUE (faces.contains ("map=\"iA\" text=\"A\" place=\"above\" positions=\"CLEAN|CRUNCH|LEAD\"")) << faces;

    // The face prints 7.5 px capitals: under 5 px a letter, from the lever's right edge.
    const std::map<juce::String, int> middleWord { { "iA", 6 * 5 }, { "iB", 7 * 5 } };
    for (const auto* view : { "gui_pedal.xml", "gui_rack.xml" })
    {
        const auto panel = juce::parseXML (folder.file ("out/modules/m").getChildFile (view));
        ASSERT_NE (panel, nullptr) << view;
        // Gathers the place of every element before anything is compared, because a word may
        // collide with an element that comes later in the file than its lever.
        std::vector<juce::Rectangle<int>> others;
        std::vector<std::pair<juce::String, juce::Rectangle<int>>> words;
        for (auto* e : panel->getChildIterator())
        {
            const auto strip = e->getStringAttribute ("filmstrip_p");
            // The sizes follow from the kind of element: 64 px for a footswitch, 28 px wide for a
            // lever, 33 px for an LED and 41 px for the rest. A lever is twice as high as wide, 56
            // px, and everything else is square.
            const int size = strip == "footswitch" ? 64 : strip.startsWith ("toggle") ? 28 : e->hasTagName ("jControlLED") ? 33 : 41;
            const juce::Rectangle<int> at (e->getIntAttribute ("x"), e->getIntAttribute ("y"), size,
                                           strip.startsWith ("toggle") ? 56 : size);
            others.push_back (at);
            const auto map = e->getStringAttribute ("MapName");
            if (middleWord.count (map) != 0)
            {
                EXPECT_EQ (strip, "toggle_3way") << view << " " << map;
                // The room starts 1 px right of the lever and is 10 px high, centred on its
                // middle. For iA at x = 100, y = 50, the lever ends at 128 and its middle is at
                // 78, so CRUNCH, at 6 letters of 5 px, takes x from 129 to 159 and y from 73 to
                // 83. Starting 1 px clear also keeps the word from meeting its own lever, which is
                // among the others.
                words.push_back ({ map, juce::Rectangle<int> (at.getRight() + 1, at.getCentreY() - 5, middleWord.at (map), 10) });
            }
        }
        // Both levers must have been found, or the loop below would pass with nothing to check.
        ASSERT_EQ (words.size(), 2u) << view;
        const int width = panel->getIntAttribute ("cx");
        for (const auto& [map, word] : words)
        {
            // Leaves at least 8 px between the end of the word and the panel's right edge.
            EXPECT_LE (word.getRight(), width - 8) << view << " " << map;
            // Each word is held against every element of the panel, including the other lever and
            // the elements that carry no map of interest, such as an LED.
            for (const auto& o : others)
                EXPECT_FALSE (word.intersects (o)) << view << " " << map << " meets the control at " << o.toString();
        }
    }
}
} // namespace
} // namespace modulegen_tests
