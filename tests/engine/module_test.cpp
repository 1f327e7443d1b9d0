#include "tests/engine/modulefixture.h"
#include "tests/support/buildpaths.h"

#include "circuits/framework/dbgain.h"
#include "circuits/framework/denormal.h"
#include "circuits/framework/moduleio.h"
#include "engine/enginestages.h"
#include "tools/qv-netrun/netrun.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>

namespace module_tests
{
namespace
{

using namespace moduletest;

namespace
{
const char* const goFixIt = "Go fix it!";

juce::ValueTree circuitState (const char* type, int suid, const char* property = nullptr, juce::var value = {})
{
    juce::ValueTree node ("circuit");
    node.setProperty ("circuitname", type, nullptr);
    node.setProperty ("suid", suid, nullptr);
    if (property != nullptr)
        node.setProperty (property, value, nullptr);
    return node;
}

void appendRecord (juce::MemoryBlock& block, juce::int32 suid, juce::int32 length, const char* bytes, size_t count)
{
    block.append (&suid, 4); // the test machine is little-endian, as the format
    block.append (&length, 4);
    block.append (bytes, count);
}
} // namespace

// A module archive packed with the archive writer: meta attributes, the
// default preset's circuit states and both maps, which leave the module's
// own tree at construction and come back in every saved copy.
TEST_F (ModuleTest, BuildsFromAPackedArchiveAndSavesWhatItRead)
{
    juce::ValueTree defaults ("module");
    defaults.setProperty ("UUID", plainUuid, nullptr);
    defaults.appendChild (circuitState ("qvtest source", 2, "fOffset", 0.25), nullptr);
    juce::ValueTree automation ("automationmap");
    automation.appendChild (mapEntry ({ { "automation_type", 4 }, { "param_map", "fLevel" }, { "iTargetType", 0 },
                                        { "fMin", -10.0 }, { "fMax", 10.0 } }),
                            nullptr);
    automation.appendChild (mapEntry ({ { "automation_type", 16 }, { "param_map", "iMode" }, { "iTargetType", 1 },
                                        { "iMin", 1 }, { "iMax", 3 } }),
                            nullptr);
    defaults.appendChild (automation, nullptr);
    juce::ValueTree midi ("midimap");
    midi.appendChild (mapEntry ({ { "bIsCC", 1 }, { "bIsNote", 0 }, { "bIsPitchWheel", 0 }, { "iWhichNoteOrCC", 7 },
                                  { "param_map", "fLevel" }, { "iTargetType", 0 }, { "fMin", -10.0 },
                                  { "fMax", 10.0 }, { "fLog", 2.0 } }),
                      nullptr);
    midi.appendChild (mapEntry ({ { "bIsCC", 0 }, { "bIsNote", 1 }, { "bIsPitchWheel", 0 }, { "iWhichNoteOrCC", 60 },
                                  { "param_map", "bBoost" }, { "iTargetType", 3 } }),
                      nullptr);
    defaults.appendChild (midi, nullptr);

    auto* a = archive (lineNetwork ({ "qvtest source" }, "<parametermap fOffset=\"fLevel\"/>"), defaults,
                       "<module UUID=\"x\" name=\"Archive name\" Skin=\"steel\"/>");
    const auto preset = a->readEntryAsValueTree ("default_preset.vt");
    auto module = make (a, preset);

    EXPECT_EQ (module->getName(), plainName); // from the library, not meta.xml
    EXPECT_EQ (module->getMetaAttribute ("skin"), "steel");
    EXPECT_EQ (module->getMetaAttribute ("missing"), "");
    EXPECT_TRUE (module->isEnabled());
    EXPECT_EQ (module->getNumChannels(), 1);
    EXPECT_TRUE (warnings.empty());
    ASSERT_EQ (module->getCircuits().size(), 3u);

    // The maps left the module's own tree.
    EXPECT_FALSE (module->getStateTree().getChildWithName ("automationmap").isValid());
    EXPECT_FALSE (module->getStateTree().getChildWithName ("midimap").isValid());
    const auto automationMap = module->getAutomationMap();
    ASSERT_EQ (automationMap.size(), 2u);
    EXPECT_EQ (automationMap[0].fTipMin, -10.0f); // defaults to the range
    EXPECT_EQ (automationMap[0].fLog, -1.0f);
    EXPECT_EQ (automationMap[0].text, "Unknown value");
    EXPECT_EQ (automationMap[1].iMax, 3);

    // The saved copy holds them again, in the form construction reads.
    const auto saved = module->getParameterTree ("My clean");
    EXPECT_EQ (module->getStateTree()["MODULE_FRIENDLY_NAME"].toString(), "My clean");
    EXPECT_EQ (saved["MODULE_FRIENDLY_NAME"].toString(), "My clean");
    const auto savedSteps = saved.getChildWithName ("automationmap").getChild (1);
    EXPECT_TRUE (savedSteps.hasProperty ("iMin"));
    EXPECT_FALSE (savedSteps.hasProperty ("fMin")); // integer steps write only their steps
    EXPECT_FALSE (saved.getChildWithName ("midimap").getChild (1).hasProperty ("fMin")); // a toggle writes no range
    EXPECT_FALSE (module->getStateTree().getChildWithName ("automationmap").isValid());

    auto again = make (archive (lineNetwork ({ "qvtest source" }, "<parametermap fOffset=\"fLevel\"/>")), saved.createCopy());
    const auto reread = again->getMidiMap();
    ASSERT_EQ (reread.size(), 2u);
    EXPECT_TRUE (reread[0].bIsCC);
    EXPECT_EQ (reread[0].fLog, 2.0f);
    EXPECT_TRUE (reread[1].bIsNote);
    EXPECT_EQ (again->getParameterTree().toXmlString(), module->getParameterTree().toXmlString());

    // It plays: the stored offset of the default preset is in force.
    module->reset();
    Block block (4, 0.5f);
    module->process (&block.buffers, nullptr, nullptr, nullptr, nullptr, 4, 1, false);
    EXPECT_FLOAT_EQ (block.left()[3], 0.75f);
    release (again);
    release (module);
}

TEST_F (ModuleTest, StateDefaultsAndCircuitStateLookup)
{
    juce::ValueTree defaults ("module");
    defaults.appendChild (circuitState ("qvtest source", 2, "fOffset", 0.5), nullptr);
    auto module = make (archive (lineNetwork ({ "qvtest source" }), defaults), juce::ValueTree ("module"));

    EXPECT_TRUE (module->isEnabled());        // "bEnabled" absent
    EXPECT_EQ (module->getNumChannels(), 1);  // "ChannelsInUse" absent
    EXPECT_EQ (module->getResamplePreference(), -1);
    // The circuit found only in the default preset uses it as it is, without
    // joining the module's state; the others got new nodes there.
    EXPECT_TRUE (module->findCircuit (2)->getProperties().isEquivalentTo (defaults.getChild (0)));
    const auto state = module->getStateTree();
    EXPECT_FALSE (state.getChildWithProperty ("suid", 2).isValid());
    EXPECT_EQ (state.getChildWithProperty ("suid", 3)["circuitname"].toString(), "moduleoutput");

    // -1 gives the library's preference back, and the preset counts as changed.
    auto halving = make (archive (lineNetwork ({})), {}, plainUuid, 2);
    halving->setResamplePreference (1);
    EXPECT_EQ (halving->getResamplePreference(), 1);
    EXPECT_EQ (halving->getResampleMode(), 1);
    halving->setResamplePreference (-1);
    EXPECT_FALSE (halving->getStateTree().hasProperty ("iResamplePreference"));
    EXPECT_EQ (halving->getResampleMode(), 2);
    EXPECT_EQ (engine.getChangeCounter(), 2);
    release (halving);
    release (module);
}

// Payload records are (SUID, length, bytes); a length that is negative or
// larger than what remains is refused and ends the walk.
TEST_F (ModuleTest, PayloadRecordsAreCheckedAgainstWhatRemains)
{
    const auto network = lineNetwork ({ "qvtest blob", "qvtest source" });
    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> build;
        std::vector<juce::String> received; // by the blob (SUID 2)
    };
    const std::vector<Case> cases = {
        { "two records for one circuit apply in order",
          [] (auto& b) { appendRecord (b, 2, 3, "abc", 3); appendRecord (b, 2, 2, "de", 2); }, { "abc", "de" } },
        { "unknown SUID skipped, the walk goes on",
          [] (auto& b) { appendRecord (b, 9, 1, "x", 1); appendRecord (b, 2, 1, "y", 1); }, { "y" } },
        { "negative length stops",
          [] (auto& b) { appendRecord (b, 2, -8, "", 0); appendRecord (b, 2, 1, "z", 1); }, {} },
        { "length past the end stops",
          [] (auto& b) { appendRecord (b, 2, 1, "a", 1); appendRecord (b, 2, 100, "bc", 2); }, { "a" } },
        { "a huge length is not looped on",
          [] (auto& b) { appendRecord (b, 2, 0x7fffffff, "q", 1); }, {} },
        { "a header cut short is ignored",
          [] (auto& b) { appendRecord (b, 2, 1, "a", 1); b.append ("\x02\0\0", 3); }, { "a" } },
    };
    for (const auto& c : cases)
    {
        juce::MemoryBlock payload;
        c.build (payload);
        auto module = make (archive (network), {}, plainUuid, 0, payload);
        auto& blob = dynamic_cast<source<float>&> (*module->findCircuit (2));
        std::vector<juce::String> got;
        for (const auto& r : blob.received)
            got.push_back (r.toString());
        EXPECT_EQ (got, c.received) << c.what;
        release (module);
    }

    // Saving writes one record per circuit with a state, and nothing at all
    // when no circuit has one.
    auto module = make (archive (network));
    juce::MemoryBlock out ("junk", 4);
    dynamic_cast<source<float>&> (*module->findCircuit (2)).blob = juce::MemoryBlock ("hello", 5);
    module->getOptionalPayload (out);
    juce::MemoryBlock expected;
    appendRecord (expected, 2, 5, "hello", 5);
    EXPECT_EQ (out, expected);
    dynamic_cast<source<float>&> (*module->findCircuit (2)).blob.reset();
    module->getOptionalPayload (out);
    EXPECT_EQ (out.getSize(), 0u);
    release (module);
}

TEST_F (ModuleTest, NetworkProblemsGetTheirWarnings)
{
    struct Case
    {
        const char* what;
        juce::String network;
        std::vector<juce::String> warnings;
        size_t circuits;
    };
    const juce::String missing = "Failed to load module 'Test Module' because it refers to circuit(s): "
                                 "fancy amp, fancy amp not available in this program. | Ok";
    const std::vector<Case> cases = {
        { "duplicate SUID: the second is dropped",
          "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"5\"><nodemap MODULEINPUT=\"a\"/></circuit>"
          "<circuit stockname=\"moduleoutput\" SUID=\"5\"/>"
          "<circuit stockname=\"moduleoutput\" SUID=\"6\"><nodemap MODULEOUTPUT=\"a\"/></circuit></circuitnetwork>",
          { "The module has circuits with non-unique SUID's | Go fix it!" }, 2 },
        { "unknown types discard every circuit, each occurrence named",
          "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"/><circuit stockname=\"fancy amp\" SUID=\"2\"/>"
          "<circuit stockname=\"fancy amp\" SUID=\"3\"/><circuit stockname=\"moduleoutput\" SUID=\"4\"/></circuitnetwork>",
          { missing }, 0 },
        { "no circuits", "<circuitnetwork><wire/></circuitnetwork>", { "The module has no circuits! | Go fix it!" }, 0 },
        { "another root", "<network><circuit stockname=\"moduleinput\" SUID=\"1\"/></network>",
          { "The module has no circuits! | Go fix it!" }, 0 },
    };
    for (const auto& c : cases)
    {
        warnings.clear();
        auto module = make (archive (c.network));
        EXPECT_EQ (warningTexts(), juce::StringArray (c.warnings.data(), (int) c.warnings.size())) << c.what;
        EXPECT_EQ (module->getCircuits().size(), c.circuits) << c.what;
        for (const auto& w : warnings)
            EXPECT_EQ (w.title, plainName);
        // Whatever loaded, a block passes without a crash.
        module->reset();
        Block block (8, 0.5f);
        module->process (&block.buffers, nullptr, nullptr, nullptr, nullptr, 8, 1, false);
        release (module);
    }

    warnings.clear();
    auto unparsable = make (archive ("<circuitnetwork><circuit"));
    ASSERT_EQ (warnings.size(), 1u);
    EXPECT_TRUE (warnings[0].text.startsWith ("Error loading circuitnetwork.xml: ")) << warnings[0].text;
    EXPECT_GT (warnings[0].text.length(), 36);
    EXPECT_EQ (warnings[0].button, goFixIt);
    release (unparsable);

    // A network nesting deeper than any real one is refused before the
    // parser recurses into it (35,000 levels overflowed the stack).
    warnings.clear();
    juce::String deep ("<circuitnetwork>");
    deep.preallocateBytes (35000 * 40);
    for (int i = 0; i < 35000; ++i)
        deep << "<circuit stockname=\"moduleinput\">";
    auto tooDeep = make (archive (deep));
    EXPECT_EQ (warningTexts(), juce::StringArray (
                                   "Error loading circuitnetwork.xml: its elements nest deeper than 256 levels | Go fix it!"));
    EXPECT_TRUE (tooDeep->getCircuits().empty());
    release (tooDeep);
}

// A gain whose knob has no transformation is held to the knob's range,
// read from the panels. A panel nested deeper than the parser can follow
// crashed every player of such a module: it is read through the bounded
// reader, once for the module however many gains it holds, named, and the
// other panel's range still holds.
TEST_F (ModuleTest, AGainsRangeIsReadFromThePanelsOnceThroughTheBoundedReader)
{
    const juce::String network =
        "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"n0\"/>"
        "<parametermap fCircuitGainAdjustDB=\"fIn\"/></circuit>"
        "<circuit stockname=\"moduleoutput\" SUID=\"2\"><nodemap MODULEOUTPUT=\"n0\"/>"
        "<parametermap fCircuitGainAdjustDB=\"fOut\"/></circuit></circuitnetwork>";
    juce::String deep ("<jControlPanel>");
    deep.preallocateBytes (100000 * 3 + 64);
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";
    const auto rack = bytesOf ("<jControlPanel><jControlKnob MapName=\"fOut\" fMin=\"-40\" fMax=\"12\"/>"
                               "<g><jControlKnob MapName=\"fIn\" fMin=\"-6\" fMax=\"6\"/></g></jControlPanel>");
    juce::ValueTree state ("module");
    for (const auto& [suid, gain] : { std::pair { 1, 30.0 }, std::pair { 2, 50.0 } })
    {
        juce::ValueTree circuit ("circuit");
        circuit.setProperty ("circuitname", suid == 1 ? "moduleinput" : "moduleoutput", nullptr);
        circuit.setProperty ("suid", suid, nullptr);
        circuit.setProperty ("fCircuitGainAdjustDB", gain, nullptr);
        state.appendChild (circuit, nullptr);
    }

    auto module = make (archive (network, {}, {}, { { "gui_pedal.xml", bytesOf (deep) }, { "gui_rack.xml", rack } }),
                        state);
    EXPECT_EQ (alerts.texts(),
               std::vector<juce::String> ({ "Error loading gui_pedal.xml: its elements nest deeper than 256 levels" }));
    EXPECT_EQ ((double) module->findCircuit (1)->getParameterValue ("fCircuitGainAdjustDB"), 6.0);
    EXPECT_EQ ((double) module->findCircuit (2)->getParameterValue ("fCircuitGainAdjustDB"), 12.0);
    release (module);
}

// An order without an output first or an input last, or longer than the
// module's 128 processing slots, disables the module for good.
TEST_F (ModuleTest, BrokenAndOversizedNetworksAreDisabledForGood)
{
    // Written to a stream: appending to one string copies it every time, and
    // the 20,000-circuit network below took most of a minute to write.
    const auto line = [] (int sources) {
        juce::MemoryOutputStream xml;
        xml << "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"n0\"/></circuit>";
        for (int i = 0; i < sources; ++i)
            xml << "<circuit stockname=\"qvtest source\" SUID=\"" << i + 2 << "\"><nodemap In=\"n" << i << "\" Out=\"n"
                << i + 1 << "\"/></circuit>";
        xml << "<circuit stockname=\"moduleoutput\" SUID=\"1000\"><nodemap MODULEOUTPUT=\"n" << sources
            << "\"/></circuit></circuitnetwork>";
        return xml.toString();
    };
    const juce::String noOutput = "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"/></circuitnetwork>";
    const juce::String tooLong = line (127); // 129 circuits in the order

    for (const auto& network : { noOutput, tooLong })
    {
        auto module = make (archive (network));
        module->reset();
        Block block (4, 0.5f);
        module->process (&block.buffers, nullptr, nullptr, nullptr, nullptr, 4, 1, false);
        EXPECT_TRUE (module->isBroken());
        EXPECT_FALSE (module->isEnabled());
        EXPECT_EQ (block.left()[0], 0.5f); // passes untouched
        ASSERT_GE (engine.getNotifications().size(), 1);
        EXPECT_EQ (engine.getNotifications()[engine.getNotifications().size() - 1],
                   "The module Test Module is broken or incompatible and will be permanently disabled.");
        module->setEnabled (true);
        EXPECT_FALSE (module->isEnabled());
        release (module);
    }

    // A network of more circuits than the slots is refused before a circuit
    // is made: 20,000 of them took 68.7 s to make and wire, then failed.
    warnings.clear();
    auto many = make (archive (line (20000)));
    EXPECT_TRUE (many->getCircuits().empty());
    EXPECT_TRUE (many->isBroken());
    EXPECT_EQ (warningTexts(),
               juce::StringArray ("The module has more than 128 circuits, the most a module can run. | Go fix it!"));
    release (many);

    // 128 circuits in the order still fit.
    const auto fits = line (126);
    auto module = make (archive (fits));
    module->rebuildCircuitOrder();
    EXPECT_FALSE (module->isBroken());
    EXPECT_EQ (module->getProcessingOrder().size(), 128u);
    release (module);
}

TEST_F (ModuleTest, KindFollowsInputsAndName)
{
    const auto with = [] (const char* second) {
        return juce::String ("<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"/><circuit stockname=\"")
               + second + "\" SUID=\"2\"/><circuit stockname=\"moduleoutput\" SUID=\"3\"/></circuitnetwork>";
    };
    auto chainInput = make (archive (with ("moduleinput chaininput")));
    auto merger = make (archive (with ("moduleinput secondary")));
    auto branch = make (archive (lineNetwork ({})), {}, branchUuid);
    EXPECT_EQ (chainInput->getModuleKind(), 0); // kind 1 reports 0
    EXPECT_EQ (merger->getModuleKind(), 7);
    EXPECT_EQ (branch->getModuleKind(), 3);
    EXPECT_EQ (branch->getName(), branchName);
    for (auto* m : { &chainInput, &merger, &branch })
        release (*m);
}

TEST_F (ModuleTest, FlagsMapsAndTempoFromTheNetwork)
{
    auto module = make (archive (
        "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
        "<circuit stockname=\"qvtest probe\" SUID=\"2\" bAConly=\"1\" bSimplified=\"true\" bIsSaggy=\"0\" "
        "bObfuscatedUI=\"1\"><nodemap In=\"a\" Out=\"b\"/><parametermap iTremoloSyncIndex=\"Sync\"/>"
        "<parametertransformation fDepth=\"x / 2\"/></circuit>"
        "<circuit stockname=\"moduleoutput\" SUID=\"3\" bIs64bit=\"1\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
        "</circuitnetwork>"));
    auto* probe = module->findCircuit (2);
    EXPECT_TRUE (probe->bAConly && probe->bSimplified && probe->bObfuscatedUI);
    EXPECT_FALSE (probe->bIsSaggy);
    EXPECT_TRUE (module->findCircuit (1)->bIsSaggy); // absent means true
    EXPECT_FALSE (module->findCircuit (1)->bIs64bit);
    EXPECT_NE (dynamic_cast<moduleoutput<double>*> (module->findCircuit (3)), nullptr);
    EXPECT_TRUE (module->needsTempo());
    EXPECT_EQ (probe->findParameterMapEntry ("fTempo"), "TEMPO");
    EXPECT_EQ (probe->findTransformation ("fDepth"), "x / 2");

    module->reset();
    auto& calls = dynamic_cast<qvtest::probe<float>&> (*probe).calls;
    calls.clear();
    engine.setHostTempo (133.0f);
    Block block (4, 0.5f);
    module->process (&block.buffers, nullptr, nullptr, nullptr, nullptr, 4, 1, false);
    module->process (&block.buffers, nullptr, nullptr, nullptr, nullptr, 4, 1, false);
    ASSERT_EQ (calls.size(), 1u); // an unchanged tempo is not sent again
    EXPECT_EQ (calls[0].name, "fTempo");
    EXPECT_EQ (static_cast<double> (calls[0].value), 133.0);
    release (module);
}

TEST_F (ModuleTest, GuiDescriptionVariants)
{
    const std::map<juce::String, juce::MemoryBlock> files = { { "gui_pedal.xml", bytesOf ("<p/>") },
                                                              { "gui_pedal_C2.xml", bytesOf ("<p/>") },
                                                              { "gui_pedal_S1.xml", bytesOf ("<p/>") } };
    auto module = make (archive (lineNetwork ({}), {}, {}, files));
    EXPECT_EQ (module->getGuiDescriptionName(), "gui_pedal.xml");
    module->say ("MODULE_SPECIALIZED_VIEW", 1, false);
    EXPECT_EQ (module->getGuiDescriptionName(), "gui_pedal_S1.xml");
    module->setStateProperty ("CHANNEL", 2); // stored as text: not an integer channel
    EXPECT_EQ (module->getGuiDescriptionName(), "gui_pedal_S1.xml");
    EXPECT_EQ (module->findGuiVariant (2, {}), "gui_pedal_C2.xml");
    EXPECT_EQ (module->findGuiVariant (2, 1), "");

    auto rack = std::make_unique<jcModule> (&engine, archive (lineNetwork ({})), juce::ValueTree(), juce::MemoryBlock(),
                                            plainUuid, 0, 3, false);
    EXPECT_EQ (rack->getGuiDescriptionName(), ""); // a GUI kind of 3 names no description
    release (module);
}

// The bundled module as the build packs it: the library finds it by its
// UUID, its default preset is made from the XML kept beside it, and its
// volume reaches the output circuit.
TEST_F (ModuleTest, BundledThruModule)
{
    const juce::File data (qvtest::sourcePath() + "/data/modules/thru");
    const juce::File packed (qvtest::binaryPath() + "/shared/modules/thru.sa");
    ASSERT_TRUE (packed.existsAsFile()) << "the build packs data/ into shared/";

    // default_preset.vt is what qv-vt makes of its description.
    auto description = juce::parseXML (data.getChildFile ("[nopack]default_preset.xml"));
    ASSERT_NE (description, nullptr);
    auto tree = juce::ValueTree::fromXml (*description);
    qv::restoreNumericProperties (tree);
    juce::MemoryBlock committed;
    ASSERT_TRUE (data.getChildFile ("default_preset.vt").loadFileAsData (committed));
    EXPECT_EQ (bytesOf (tree), committed) << "run qv-vt make on the description again";

    auto* thru = new jSimpleArchive (packed.getFullPathName());
    ASSERT_TRUE (thru->isValid());
    EXPECT_FALSE (thru->exists ("[nopack]default_preset.xml"));
    const auto meta = thru->readXml ("meta.xml", true);
    ASSERT_NE (meta, nullptr);
    const auto uuid = meta->getStringAttribute ("UUID");
    EXPECT_EQ (uuid, "194cea47-04e0-431b-b768-0c75d2698897");

    auto module = make (thru, thru->readEntryAsValueTree ("default_preset.vt"), uuid);
    EXPECT_TRUE (warnings.empty());
    EXPECT_EQ (module->getMetaAttribute ("name"), "Clean Thru");
    EXPECT_EQ (module->getAutomationType ("fVolumeDB"), 4);
    EXPECT_EQ (module->getAutomationType ("MODULE_ENABLE"), 26);
    module->reset();

    module->say ("fVolumeDB", -6.0, false);
    Block block (64, 0.5f);
    module->process (&block.buffers, nullptr, nullptr, nullptr, nullptr, 64, 1, false);
    EXPECT_FLOAT_EQ (block.left()[10], qv::antiDenormal (static_cast<float> (0.5 * qv::dbToGain (-6.0))));

    module->applyMidiMessage (juce::MidiMessage::controllerEvent (1, 7, 127)); // to +12 dB
    EXPECT_DOUBLE_EQ (static_cast<double> (module->getMessageValue ("fVolumeDB")), 12.0);
    module->applyMidiMessage (juce::MidiMessage::controllerEvent (1, 7, 0)); // -40 dB, the transformation's floor
    EXPECT_DOUBLE_EQ (static_cast<double> (module->getMessageValue ("fVolumeDB")), -40.0);
    release (module);
}

// qv-netrun runs the bundled module from the library of a shared folder,
// with a module parameter and a controller applied before the first block.
TEST_F (ModuleTest, NetrunRunsTheBundledModule)
{
    const juce::File input (qvtest::sourcePath() + "/data/examples/guitar_di.wav");
    const auto output = folder.file ("out.wav");
    // This binary's module library was scanned from its own shared folder
    // (once per process), so the run goes through the tool's own process.
    const juce::StringArray command { qvtest::binaryPath() + "/tools/qv-netrun/qv-netrun", "--shared", qvtest::binaryPath() + "/shared",
                                      "--module", "194cea47-04e0-431b-b768-0c75d2698897", "--in",
                                      input.getFullPathName(), "--out", output.getFullPathName(), "--set",
                                      "fVolumeDB=-8.656", "--cc", "1=64", "--bits", "32" };
    const auto run = qvtest::runProgram (command, 60000);
    const auto& printed = run.printed;
    ASSERT_EQ (run.code, 0) << printed;
    EXPECT_TRUE (printed.contains ("output: peak")) << printed;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> in (formats.createReaderFor (input));
    std::unique_ptr<juce::AudioFormatReader> result (formats.createReaderFor (output));
    ASSERT_NE (in, nullptr);
    ASSERT_NE (result, nullptr);
    ASSERT_EQ (in->lengthInSamples, result->lengthInSamples);
    const int n = (int) juce::jmin<juce::int64> (in->lengthInSamples, 48000);
    juce::AudioBuffer<float> a (1, n), b (1, n);
    in->read (&a, 0, n, 0, true, false);
    result->read (&b, 0, n, 0, true, false);
    // -8.656 dB is 1/e; the engine's output stage then takes out what is
    // below the lowest note.
    for (int i = 0; i < n; ++i)
        a.setSample (0, i, (float) (a.getSample (0, i) / std::exp (1.0)));
    dcblocker highPass;
    highPass.prepare (in->sampleRate);
    highPass.process (a.getWritePointer (0), nullptr, n, 1);
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        worst = std::max (worst, (double) std::abs (b.getSample (0, i) - a.getSample (0, i)));
    EXPECT_LT (worst, 1e-6);
}
} // namespace
} // namespace module_tests
