#include "tests/engine/modulefixture.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <random>
#include <set>

// The bundled profiling modules, Amp Profiler and EQ Match, as the build
// packs them: what the module picker and the editor read, panels whose every
// control names a parameter the module's network maps (and, on the profiler
// circuits, a name the circuit takes or answers), and the modules playing.
namespace bundledprofilers_tests
{
namespace
{
using moduletest::packedModule;

struct Bundled
{
    const char* folder;
    const char* name;
    const char* categories;
    const char* circuit;
};
const Bundled modules[] = {
    { "ampprofiler", "Amp Profiler", "Amps", "vexil_profiler_v3" },
    { "eqmatch", "EQ Match", "Effects|Pedals", "vexil_profiler_v2" },
};

// The names each profiler circuit declares, takes as a command or answers
// as a query, as the module's network may map them.
const std::map<juce::String, std::set<juce::String>> circuitNames {
    { "vexil_profiler_v3",
      { "fZpeakHz", "fZpeakDb", "fZpeakQ", "iPrimaryGainEngaged", "iSecondaryGainEngaged", "iMasterEngaged",
        "iNoisegateEngaged", "iBassEngaged", "iMidEngaged", "iTrebleEngaged", "cGuitarProfile", "bUsesGuitarProfile",
        "CHANNEL", "fPrimaryGain", "fSecondaryGain", "fMaster", "iOpenCloningWizard", "getFilesAndProcess",
        "createAndSaveLiveWavefileGuitar", "createAndSaveLiveWavefileBass", "iInitiateLiveTest", "iConcludeLiveTest",
        "iInitiateStaticTestRefine", "VEXIL_IS_ENABLED_AND_RUNNING", "IS_READY_TO_BEGIN", "ENABLE_SEC_ENG_BUTTON",
        "ENABLE_NOISEGATE_BUTTON", "iCanRefineStatic" } },
    { "vexil_profiler_v2",
      { "iMode", "fSmoothingLin01", "fAmountLin01", "fGainWhenEnabledDb", "iForceQuorvaneMonoize", "iModeSource",
        "iModeTarget", "iIsTransformEnabled", "iClearSource", "iClearTarget", "iClearTransform", "iLoadSource",
        "iLoadTarget", "iSaveSource", "iSaveTarget", "iHasBothProfiles", "iHasSourceProfile", "iHasTargetProfile",
        "iHasTransform", "iProfilingVolumeRejected", "isProfilingMode", "fProfilingProgress" } },
};

// What the amp profiler answers of the module's questions whatever its map
// holds.
const char* const profilerAnswers[] = { "ENABLE_GAIN_PRIMARY", "ENABLE_GAIN_SECONDARY", "ENABLE_NOISEGATE",
                                        "ENABLE_MASTER" };

// The module messages the Amp Profiler's circuit sends; its network must
// route each of them somewhere.
const char* const profilerMessages[] = { "MODULE_OUTPUT_GAIN", "VEXIL_INPUT_EXTERNAL", "MODULE_INPUT_EXTERNAL",
                                         "PRIMARY_COMPENSATOR", "SECONDARY_COMPENSATOR", "MASTER_COMPENSATOR",
                                         "GAIN_PRIMARY", "GAIN_SECONDARY", "MASTER", "CHARACTER" };

std::unique_ptr<jSimpleArchive> openPacked (const char* folder)
{
    auto archive = std::make_unique<jSimpleArchive> (packedModule (folder).getFullPathName());
    EXPECT_TRUE (archive->isValid()) << folder << ": build the qv_shared_data target";
    return archive;
}

// Every (circuit type, circuit parameter, module parameter) of a network's
// parameter maps.
struct Mapping
{
    juce::String type, circuitParameter, moduleParameter;
};
std::vector<Mapping> mappingsOf (jSimpleArchive& archive)
{
    std::vector<Mapping> out;
    const auto network = archive.readXml ("circuitnetwork.xml", true);
    EXPECT_NE (network, nullptr);
    if (network == nullptr)
        return out;
    for (auto* circuit : network->getChildWithTagNameIterator ("circuit"))
        if (auto* map = circuit->getChildByName ("parametermap"))
            for (int i = 0; i < map->getNumAttributes(); ++i)
                out.push_back ({ circuit->getStringAttribute ("stockname"), map->getAttributeName (i),
                                 map->getAttributeValue (i) });
    return out;
}
} // namespace

// What the picker lists and the editor builds: the archive's entries, the
// module's name, picker groups and a UUID of its own.
TEST (BundledProfilers, TheArchivesCarryWhatThePickerAndTheEditorRead)
{
    std::set<juce::String> uuids;
    for (const auto& file : packedModule ("thru").getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.sa"))
    {
        jSimpleArchive other (file.getFullPathName());
        if (const auto meta = other.readXml ("meta.xml", true))
            EXPECT_TRUE (uuids.insert (meta->getStringAttribute ("UUID")).second) << file.getFileName() << ": UUID taken";
    }
    for (const auto& m : modules)
    {
        SCOPED_TRACE (m.folder);
        const auto archive = openPacked (m.folder);
        for (const char* entry : { "meta.xml", "circuitnetwork.xml", "gui_pedal.xml", "gui_rack.xml", "default_preset.vt" })
            EXPECT_TRUE (archive->exists (entry)) << entry;
        EXPECT_FALSE (archive->exists ("[nopack]default_preset.xml"));
        const auto meta = archive->readXml ("meta.xml", true);
        ASSERT_NE (meta, nullptr);
        EXPECT_EQ (meta->getStringAttribute ("name"), m.name);
        EXPECT_EQ (meta->getStringAttribute ("categories"), m.categories);
        EXPECT_TRUE (meta->getStringAttribute ("description").isNotEmpty());
        const auto preset = archive->readEntryAsValueTree ("default_preset.vt");
        EXPECT_EQ (preset.getProperty ("UUID").toString(), meta->getStringAttribute ("UUID"));
        int profilers = 0;
        for (const auto& mapping : mappingsOf (*archive))
            profilers += mapping.type == m.circuit ? 1 : 0;
        EXPECT_GT (profilers, 0) << "the network holds " << m.circuit << " with its parameters mapped";
    }
}

// A control names what the module answers: a parameter its network maps,
// the module's own MODULE_ENABLE and MODULE_FRIENDLY_NAME, or what the amp
// profiler answers by itself; and the
// network maps onto the profiler circuits only names those take or answer.
TEST (BundledProfilers, EveryControlNamesAMappedParameter)
{
    for (const auto& m : modules)
    {
        SCOPED_TRACE (m.folder);
        const auto archive = openPacked (m.folder);
        std::set<juce::String> mapped { "MODULE_ENABLE", "MODULE_FRIENDLY_NAME" };
        for (const auto& mapping : mappingsOf (*archive))
        {
            mapped.insert (mapping.moduleParameter);
            if (const auto it = circuitNames.find (mapping.type); it != circuitNames.end())
                EXPECT_EQ (it->second.count (mapping.circuitParameter), 1u)
                    << mapping.type << " takes no " << mapping.circuitParameter;
        }
        if (juce::String (m.folder) == "ampprofiler")
        {
            for (const char* message : profilerMessages)
                EXPECT_EQ (mapped.count (message), 1u) << message << " reaches no circuit";
            mapped.insert (std::begin (profilerAnswers), std::end (profilerAnswers));
        }

        for (const char* view : { "gui_pedal.xml", "gui_rack.xml" })
        {
            const auto xml = archive->readXml (view, true);
            ASSERT_NE (xml, nullptr) << view;
            for (auto* e : xml->getChildIterator())
                for (const char* attribute : { "MapName", "cEnablementMapName" })
                    if (e->hasAttribute (attribute))
                        EXPECT_EQ (mapped.count (e->getStringAttribute (attribute)), 1u)
                            << view << " " << e->getTagName() << " " << attribute << "=" << e->getStringAttribute (attribute);
        }
    }
}
} // namespace bundledprofilers_tests
