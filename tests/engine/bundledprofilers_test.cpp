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

// White noise through a few peaking and shelving sections, at 48 kHz.
std::vector<float> colouredNoise (double seconds, unsigned seed,
                                  const std::vector<juce::dsp::IIR::Coefficients<double>::Ptr>& sections)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> normal (0.0, 0.1);
    std::vector<double> y (static_cast<size_t> (seconds * 48000.0));
    for (auto& v : y)
        v = normal (random);
    for (const auto& c : sections)
    {
        juce::dsp::IIR::Filter<double> f (c);
        for (auto& v : y)
            v = f.processSample (v);
    }
    return { y.begin(), y.end() };
}

// Third-octave band levels from 200 Hz to 5 kHz of the last part of a
// signal, relative to their mean, in dB.
std::vector<double> bandShape (const std::vector<float>& x)
{
    constexpr int order = 15, n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<double> power (n / 2, 0.0);
    std::vector<float> data (2 * n);
    int frames = 0;
    for (size_t at = x.size() / 2; at + n <= x.size(); at += n / 2, ++frames)
    {
        for (int i = 0; i < n; ++i)
            data[(size_t) i] = x[at + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * M_PI * i / n));
        std::fill (data.begin() + n, data.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform (data.data());
        for (int k = 0; k < n / 2; ++k)
            power[(size_t) k] += (double) data[(size_t) k] * data[(size_t) k];
    }
    std::vector<double> bands;
    for (double centre = 200.0; centre <= 5001.0; centre *= std::pow (2.0, 1.0 / 3.0))
    {
        const int lo = (int) (centre * std::pow (2.0, -1.0 / 6.0) * n / 48000.0);
        const int hi = (int) (centre * std::pow (2.0, 1.0 / 6.0) * n / 48000.0);
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += power[(size_t) k];
        bands.push_back (10.0 * std::log10 (sum / (hi - lo + 1) + 1.0e-30));
    }
    double mean = 0.0;
    for (double b : bands)
        mean += b / (double) bands.size();
    for (auto& b : bands)
        b -= mean;
    return bands;
}

double rmsDb (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) (x.size() - from) + 1.0e-30);
}

} // namespace

// The modules as the editor plays them, with the shared data the build
// packs (the profiler's generic cabinet, the matchers' settings).
class PlayingProfilers : public moduletest::PlayingModuleTest
{
protected:
    void SetUp() override
    {
        PlayingModuleTest::SetUp();
        previousShared = sharedFolderPath;
        sharedFolderPath = qvtest::binaryPath() + "/shared";
    }
    void TearDown() override
    {
        sharedFolderPath = previousShared;
        PlayingModuleTest::TearDown();
    }

    // The panel's question: what its controls and lamps read.
    static juce::var asked (jcModule& module, const char* name) { return module.getMessageValue (name); }

    juce::String previousShared;
};

// What the picker lists and the editor builds: the archive's entries, the
// module's name, picker groups and a UUID of its own.
TEST (BundledProfilers, TheArchivesCarryWhatThePickerAndTheEditorRead)
{
    std::set<juce::String> uuids;
    for (const auto& file : packedModule ("thru").getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.sa"))
    {
        jSimpleArchive other (file.getFullPathName());
        if (const auto meta = other.readXml ("meta.xml", true))
        {
            EXPECT_TRUE (uuids.insert (meta->getStringAttribute ("UUID")).second) << file.getFileName() << ": UUID taken";
        }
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
            {
                EXPECT_EQ (it->second.count (mapping.circuitParameter), 1u)
                    << mapping.type << " takes no " << mapping.circuitParameter;
            }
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
                {
                    if (e->hasAttribute (attribute))
                    {
                        EXPECT_EQ (mapped.count (e->getStringAttribute (attribute)), 1u)
                            << view << " " << e->getTagName() << " " << attribute << "=" << e->getStringAttribute (attribute);
                    }
                }
        }
    }
}
// Listening to a dark source and a bright target through the module's own
// buttons, with the progress lamp polled as the panel polls it, gives a
// match that makes the source sound like the target.
TEST_F (PlayingProfilers, EqMatchTurnsTheSourceIntoTheTarget)
{
    using C = juce::dsp::IIR::Coefficients<double>;
    const std::vector<C::Ptr> dark { C::makeLowShelf (48000.0, 250.0, 0.7, 2.5), C::makeHighShelf (48000.0, 3000.0, 0.7, 0.3) };
    const std::vector<C::Ptr> bright { C::makePeakFilter (48000.0, 1200.0, 1.0, 2.5), C::makeHighShelf (48000.0, 2500.0, 0.7, 2.0) };
    const auto source = colouredNoise (12.0, 1, dark), target = colouredNoise (12.0, 2, bright);

    auto module = openBundled ("eqmatch", "EQ Match");
    EXPECT_EQ ((int) asked (*module, "iHasTransform"), 0);
    for (const auto& [button, signal] : { std::pair { "iModeSource", &source }, { "iModeTarget", &target } })
    {
        set (*module, button, 1);
        EXPECT_EQ ((int) asked (*module, "isProfilingMode"), 1) << button;
        // The lamp polls while the signal plays; past 110 % of what the
        // recording wants it ends by itself.
        const size_t second = 48000;
        for (size_t at = 0; at < signal->size(); at += second)
        {
            play (*module, std::vector<float> (signal->begin() + (long) at,
                                               signal->begin() + (long) std::min (signal->size(), at + second)));
            asked (*module, "fProfilingProgress");
        }
        EXPECT_EQ ((int) asked (*module, "isProfilingMode"), 0) << button << ": the recording never ended";
        EXPECT_EQ ((int) asked (*module, button), 0);
    }
    EXPECT_EQ ((int) asked (*module, "iHasSourceProfile"), 1);
    EXPECT_EQ ((int) asked (*module, "iHasTargetProfile"), 1);
    EXPECT_EQ ((int) asked (*module, "iHasTransform"), 1);

    // The match is off until switched on; then the source takes the
    // target's shape.
    const auto unmatched = bandShape (play (*module, source));
    set (*module, "iIsTransformEnabled", 1);
    EXPECT_EQ ((int) asked (*module, "iIsTransformEnabled"), 1);
    const auto matched = bandShape (play (*module, source));
    const auto wanted = bandShape (target);
    double before = 0.0, after = 0.0;
    for (size_t b = 0; b < wanted.size(); ++b)
    {
        before = std::max (before, std::abs (unmatched[b] - wanted[b]));
        after = std::max (after, std::abs (matched[b] - wanted[b]));
    }
    EXPECT_GT (before, 10.0);
    EXPECT_LT (after, 3.0) << "the matched source is not shaped like the target";
    release (module);
}

// The Amp Profiler plays the guitar through its valve amp and the generic
// cabinet until it has a profile, and its network does what the profiler's
// routing messages ask; the panel's lamps and enablements follow the kind
// of amp chosen.
TEST_F (PlayingProfilers, AmpProfilerPlaysItsAmpAndFollowsTheRouting)
{
    auto module = openBundled ("ampprofiler", "Amp Profiler");
    const auto note = [] (double level) {
        std::vector<float> x (48000 * 2);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) (level * std::sin (2.0 * M_PI * 196.0 * (double) i / 48000.0)
                            * std::exp (-1.5 * (double) i / 48000.0));
        return x;
    };
    const size_t settled = 48000 / 2;

    // How much louder a note twenty decibels harder comes out.
    const auto rise = [&] {
        return rmsDb (play (*module, note (0.5)), settled) - rmsDb (play (*module, note (0.05)), settled);
    };

    // Playing: finite, and heard (the generic cabinet is levelled to the
    // convolver's reference, as every cabinet is).
    const auto hard = play (*module, note (0.5));
    for (float v : hard)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_GT (rmsDb (hard, settled), -70.0);
    EXPECT_LT (rmsDb (hard, settled), -10.0);

    // The profiler hearing the module's input instead: the cabinet alone,
    // which is linear.
    set (*module, "VEXIL_INPUT_EXTERNAL", 1);
    EXPECT_NEAR (rise(), 20.0, 0.5);
    set (*module, "VEXIL_INPUT_EXTERNAL", 0);

    // Muted while the simulation is measured.
    set (*module, "MODULE_OUTPUT_GAIN", 0.0);
    EXPECT_LT (rmsDb (play (*module, note (0.5)), settled), -150.0);
    set (*module, "MODULE_OUTPUT_GAIN", 1.0);

    // With the gain up, the clean kind stays nearly linear, the crunch
    // compresses and the heavy one, through its second triode, most.
    set (*module, "GAIN_PRIMARY", 1.0);
    std::map<int, double> rises;
    for (int kind : { 0, 1, 2 })
    {
        set (*module, "CHARACTER", kind);
        rises[kind] = rise();
    }
    EXPECT_GT (rises[0], 15.0);
    EXPECT_LT (rises[1], rises[0] - 3.0);
    EXPECT_LT (rises[2], rises[1] - 3.0);

    // What the panel asks: no profile yet; the second gain's controls on
    // the heavy and British kinds, the gate on the heavy one once engaged.
    EXPECT_EQ ((int) asked (*module, "VEXIL_IS_ENABLED_AND_RUNNING"), 0);
    EXPECT_EQ ((int) asked (*module, "ENABLE_SEC_ENG_BUTTON"), 1);
    EXPECT_EQ ((int) asked (*module, "ENABLE_NOISEGATE"), 0);
    set (*module, "iNoisegateEngaged", 1);
    EXPECT_EQ ((int) asked (*module, "ENABLE_NOISEGATE"), 1);
    set (*module, "CHARACTER", 4);
    EXPECT_EQ ((int) asked (*module, "ENABLE_SEC_ENG_BUTTON"), 1);
    EXPECT_EQ ((int) asked (*module, "ENABLE_NOISEGATE"), 0);
    set (*module, "CHARACTER", 1);
    EXPECT_EQ ((int) asked (*module, "ENABLE_SEC_ENG_BUTTON"), 0);
    release (module);
}
} // namespace bundledprofilers_tests
