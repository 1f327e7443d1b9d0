// The panels of the bundled modules as the build packs them: every control of
// every description is bound to a parameter its module answers, with the
// module's own ranges; built in a real window from the module's archive over
// the shared GUI art, every control is created, placed, bound and drawn, at
// GUI scale 1 and 2.

#include "gui/controls/base/jcontrol.h"
#include "tests/support/buildpaths.h"
#include "gui/controls/panel/jcontrolpanel.h"
#include "gui/controls/panel/moduleparameterlistener.h"
#include "presets/imagebounds.h"
#include "tests/engine/modulefixture.h"
#include "tests/support/guitest.h"
#include "tests/support/listenerpanel.h"

#include <map>
#include <optional>

namespace bundledpanels_tests
{
namespace
{

namespace
{
const juce::File builtShared (qvtest::binaryPath() + "/shared");

struct Range
{
    double lo = 0, hi = 0;
    std::optional<double> tipLo, tipHi;
};

// What a module says about its parameters' ranges: the automation map of its
// default preset (the host's view of each knob), then the clamps of its
// network's parameter transformations ("max(lo, min(x, hi))").
std::map<juce::String, Range> moduleRanges (jSimpleArchive& archive)
{
    std::map<juce::String, Range> ranges;
    if (auto network = archive.readXml ("circuitnetwork.xml", true))
        for (auto* circuit : network->getChildWithTagNameIterator ("circuit"))
        {
            auto* map = circuit->getChildByName ("parametermap");
            auto* transformation = circuit->getChildByName ("parametertransformation");
            if (map == nullptr || transformation == nullptr)
                continue;
            for (int i = 0; i < map->getNumAttributes(); ++i)
            {
                auto formula = transformation->getStringAttribute (map->getAttributeName (i)).removeCharacters (" ");
                if (! formula.startsWith ("max(") || ! formula.contains (",min(x,"))
                    continue;
                Range r;
                r.lo = formula.fromFirstOccurrenceOf ("max(", false, false).upToFirstOccurrenceOf (",", false, false).getDoubleValue();
                r.hi = formula.fromFirstOccurrenceOf ("min(x,", false, false).upToFirstOccurrenceOf (")", false, false).getDoubleValue();
                ranges[map->getAttributeValue (i)] = r;
            }
        }
    const auto preset = archive.readEntryAsValueTree ("default_preset.vt");
    for (const auto& one : preset.getChildWithName ("automationmap"))
    {
        Range r;
        if ((int) one.getProperty ("iTargetType", 0) == 1)
        {
            r.lo = one.getProperty ("iMin");
            r.hi = one.getProperty ("iMax");
        }
        else
        {
            r.lo = one.getProperty ("fMin");
            r.hi = one.getProperty ("fMax");
            if (one.hasProperty ("fTipMin"))
            {
                r.tipLo = (double) one.getProperty ("fTipMin");
                r.tipHi = (double) one.getProperty ("fTipMax");
            }
        }
        const juce::String name = one.getProperty ("param_map");
        // Both views of a parameter must agree where both exist.
        if (auto it = ranges.find (name); it != ranges.end())
        {
            EXPECT_DOUBLE_EQ (it->second.lo, r.lo) << name;
            EXPECT_DOUBLE_EQ (it->second.hi, r.hi) << name;
        }
        ranges[name] = r;
    }
    return ranges;
}

// What a module answers for a name, as the editor's module view asks it:
// its mapped parameters, its state, MODULE_ENABLE. A circuit's own name that
// no parameter map names (the cabinet's cab_name, iHornIsAvailable ...)
// reaches neither the view nor, when the player picks, the circuit.
juce::var moduleAnswer (jcModule& module, const juce::String& name)
{
    return module.getMessageValue (name);
}

class BundledPanels : public moduletest::ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        ASSERT_TRUE (builtShared.getChildFile ("gui/shared.sa").existsAsFile())
            << "no shared data in " << builtShared.getFullPathName() << " (build the qv_shared_data target)";
        // The modules play their cabinets from the built shared folder, and
        // the pickers and lists look there.
        previousShared = sharedFolderPath;
        sharedFolderPath = builtShared.getFullPathName();
        for (const auto& file : builtShared.getChildFile ("modules").findChildFiles (juce::File::findFiles, false, "*.sa"))
            moduleNames.add (file.getFileNameWithoutExtension());
        moduleNames.sort (false);
        ASSERT_EQ (moduleNames, juce::StringArray ({ "acm900", "acousticbody", "amberod", "ambience", "amp7410", "ampprofiler",
                                                     "analogecho", "atrium", "autopan", "backwards", "bassgrind",
                                                     "bassscoop", "bbddelay", "bf212reverb", "bf410reverb",
                                                     "bfmaster", "bfnormal", "bfsmall", "bfsmallreverb", "bftiny",
                                                     "bfvibrato", "bfvibreverb", "bloomswell", "boutique3ch",
                                                     "breathecho", "brit45", "britishamp", "britlead100",
                                                     "britlead50", "britleadboost", "britleadbright", "britleadmod",
                                                     "bytecrusher", "cabmic", "calilead", "chimecombo", "chimehot",
                                                     "chimewah", "chordbender", "chorus", "clangring", "classa30",
                                                     "classa30head", "clearboost", "cloneplayer", "cometflanger", "compressor",
                                                     "crimsondist", "crystalchorus", "crystalcombo", "diodegate",
                                                     "downtuner", "emberdist", "envfilter", "eqmatch", "extlead", "fivebandeq",
                                                     "footvolume", "foxamp", "fretraiser", "gilded", "glidewah",
                                                     "granitebass", "greenod", "halo", "harmony", "highoctaves",
                                                     "hotlead", "hottweed", "howl", "hushfilter", "ircab", "irloader",
                                                     "jetflanger", "keycomp", "keyharmony", "levelkeeper",
                                                     "longircab", "modernhigain", "nervedrive", "nervehigain",
                                                     "noisegate", "octave", "octavefuzz", "om", "onyxwah", "orbfuzz",
                                                     "peakecho", "phaser", "pitchbender", "pitchecho", "plexi100",
                                                     "plexibrown", "plexihead", "plexismall", "pluginhost",
                                                     "pocketbass", "prismchorus", "quackfilter", "quadchannel",
                                                     "quadeq", "raildist", "ratdist", "reelecho", "roomlibrary",
                                                     "seasickvibe", "sherff", "skyline", "snapfreeze", "spacechorus",
                                                     "spincab", "studiogate", "suboctaves", "sustainer",
                                                     "sweepfilter", "swirlphaser", "sympecho", "tankreverb",
                                                     "tessel30", "throbvibe", "thru", "tidephaser", "triadfuzz",
                                                     "trichannel", "tubebasscombo", "tubebasshead", "tubebassscoop",
                                                     "tubetrem", "tweedbig", "tweedpractice", "tweedsmall",
                                                     "twindrift", "wah", "warblevibe", "warpecho", "widedoubler",
                                                     "zenman" }));
        // The plug-in host's panel talks to the hosted plug-in module's own
        // values, not to circuit parameters; its view has tests of its own.
        moduleNames.removeString ("pluginhost");
    }

    void TearDown() override
    {
        sharedFolderPath = previousShared;
        ModuleTest::TearDown();
    }

    juce::File archiveFile (const juce::String& module) const
    {
        return builtShared.getChildFile ("modules/" + module + ".sa");
    }

    madeModule openModule (const juce::String& name)
    {
        auto* archive = new jSimpleArchive (archiveFile (name).getFullPathName());
        const auto meta = archive->readXml ("meta.xml", true);
        EXPECT_NE (meta, nullptr);
        auto module = make (archive, archive->readEntryAsValueTree ("default_preset.vt"),
                            meta != nullptr ? meta->getStringAttribute ("UUID") : juce::String());
        module->reset();
        return module;
    }

    juce::String previousShared;
    juce::StringArray moduleNames;
};
} // namespace

TEST_F (BundledPanels, EveryControlIsBoundToItsModulesParameterWithItsRange)
{
    for (const auto& name : moduleNames)
    {
        jSimpleArchive archive (archiveFile (name).getFullPathName());
        auto module = openModule (name);
        const auto ranges = moduleRanges (archive);
        for (const char* view : { "gui_pedal.xml", "gui_rack.xml" })
        {
            const auto xml = archive.readXml (view, true);
            ASSERT_NE (xml, nullptr) << name << " " << view;
            for (auto* e : xml->getChildIterator())
            {
                const auto map = e->getStringAttribute ("MapName");
                SCOPED_TRACE ((name + " " + view + " " + e->getTagName() + " " + map).toStdString());
                ASSERT_TRUE (map.isNotEmpty());
                // The module answers every name a control asks for: its
                // parameters, its circuits' state, MODULE_ENABLE.
                for (const char* attribute : { "MapName", "MapName2nd", "cEnablementMapName" })
                {
                    if (e->hasAttribute (attribute))
                    {
                        EXPECT_FALSE (moduleAnswer (*module, e->getStringAttribute (attribute)).isVoid()) << attribute;
                    }
                }

                const bool ranged = e->hasAttribute ("fMin") || e->hasAttribute ("iMin");
                if (! ranged)
                {
                    // Indicators, pictures and lists of names carry none.
                    EXPECT_TRUE (e->hasTagName ("jControlLED") || e->hasTagName ("jControlCab")
                                 || e->hasTagName ("jControlMikes") || e->hasTagName ("jControlComboFolderWildcard")
                                 || e->hasTagName ("jControlTextLabel") || e->hasTagName ("jControlCloneSelector"));
                    continue;
                }
                const bool integer = e->hasAttribute ("iMin");
                const double lo = integer ? e->getIntAttribute ("iMin") : e->getDoubleAttribute ("fMin");
                const double hi = integer ? e->getIntAttribute ("iMax") : e->getDoubleAttribute ("fMax");
                const auto known = ranges.find (map);
                if (known != ranges.end())
                {
                    EXPECT_DOUBLE_EQ (lo, known->second.lo);
                    EXPECT_DOUBLE_EQ (hi, known->second.hi);
                    if (! integer && known->second.tipLo.has_value())
                    {
                        EXPECT_DOUBLE_EQ (e->getDoubleAttribute ("fTipMin"), *known->second.tipLo);
                        EXPECT_DOUBLE_EQ (e->getDoubleAttribute ("fTipMax"), *known->second.tipHi);
                    }
                }
                else
                {
                    // A switch of the circuit itself: on or off, and the
                    // circuit's value is one of them.
                    EXPECT_TRUE (integer && lo == 0 && hi == 1) << "no range known for this parameter";
                    const int v = (int) moduleAnswer (*module, map);
                    EXPECT_TRUE (v == 0 || v == 1);
                }
                // A tip reads in the parameter's unit: a format for every knob
                // and fader, a line per position for every switch.
                const auto format = e->getStringAttribute ("tipformat");
                if (integer)
                {
                    EXPECT_EQ (juce::StringArray::fromLines (format).size(), (int) (hi - lo) + 1) << format;
                }
                else
                {
                    EXPECT_TRUE (format.contains ("%")) << format;
                }
                if (e->hasAttribute ("fInitialValue"))
                {
                    EXPECT_GE (e->getDoubleAttribute ("fInitialValue"), lo);
                    EXPECT_LE (e->getDoubleAttribute ("fInitialValue"), hi);
                }
            }
        }
        release (module);
    }
}

// Each pass waits for the controls' polling, so the modules are dealt out to
// a few shards that run side by side instead of one long run.
constexpr int panelShards = 8;

class BundledPanelShard : public BundledPanels, public ::testing::WithParamInterface<int>
{
};

TEST_P (BundledPanelShard, EachPanelIsBuiltBoundAndDrawnAtBothScales)
{
    ASSERT_TRUE (qvtest::ensureGui());
    jSimpleArchive common (builtShared.getChildFile ("gui/shared.sa").getFullPathName());
    jSimpleArchive product (builtShared.getChildFile ("gui/Q5.sa").getFullPathName());
    product.setFallback (&common, false);

    juce::int64 largestPictures = 0;
    juce::String largest;
    for (int moduleIndex = GetParam(); moduleIndex < moduleNames.size(); moduleIndex += panelShards)
        for (const char* view : { "pedal", "rack" })
            for (const double scale : { 1.0, 2.0 })
            {
                const auto& name = moduleNames[moduleIndex];
                SCOPED_TRACE ((name + " " + view + " x" + juce::String (scale)).toStdString());
                auto module = openModule (name);
                // The module's archive falls back to the engine's, which the
                // editor scales, which falls back to the GUI archive.
                jSimpleArchive engineArchive;
                engineArchive.setFallback (&product, false);
                engineArchive.setScale (scale);
                jSimpleArchive archive (archiveFile (name).getFullPathName());
                archive.setFallback (&engineArchive, false);
                const auto entry = juce::String ("gui_") + view + ".xml";
                const auto xml = archive.readXml (entry, true);
                ASSERT_NE (xml, nullptr);

                moduleParameterListener listener (module.get());
                juce::Component owner;
                setGUIScaling (&owner, scale);
                qvtest::ListenerPanel panel (listener, &owner, &archive);
                ASSERT_TRUE (panel.loadPanel (&archive, entry)) << "the face gives the panel its size";
                EXPECT_EQ (panel.getWidth(), (int) (xml->getIntAttribute ("cx") * scale));
                EXPECT_EQ (panel.getHeight(), (int) (xml->getIntAttribute ("cy") * scale));
                ASSERT_TRUE (panel.backgroundImage.isValid());
                EXPECT_EQ (panel.backgroundImage.getWidth(), panel.getWidth());
                // Far within what one panel's pictures may take together
                // (the largest, a rack face at twice the size, 51 MB).
                EXPECT_LT (panel.pictureBytes, qv::kMaxPanelPictureBytes / 4);
                if (panel.pictureBytes > largestPictures)
                {
                    largestPictures = panel.pictureBytes;
                    largest = name + " " + view + " x" + juce::String (scale);
                }
                owner.setSize (panel.getWidth(), panel.getHeight());
                owner.addAndMakeVisible (panel);

                // One control per element, at the element's place.
                panel.pruneControls();
                std::vector<jControl*> controls;
                panel.getControls (controls);
                ASSERT_EQ ((int) controls.size(), xml->getNumChildElements()) << "a control was dropped: missing art?";
                int index = 0;
                for (auto* e : xml->getChildIterator())
                {
                    auto* c = controls[(size_t) index++];
                    SCOPED_TRACE ((e->getTagName() + " " + e->getStringAttribute ("MapName")).toStdString());
                    EXPECT_TRUE (c->getMapName (0).equalsIgnoreCase (e->getStringAttribute ("MapName")));
                    EXPECT_EQ (c->getX(), (int) (e->getIntAttribute ("x") * scale));
                    EXPECT_EQ (c->getY(), (int) (e->getIntAttribute ("y") * scale));
                    EXPECT_GT (c->getWidth(), 0);
                    EXPECT_TRUE (panel.getLocalBounds().contains (c->getBounds())) << "inside the panel";
                }

                qvtest::TestWindow window (owner);
                panel.refreshControls (false);
                // The LEDs' and pickers' polling, the lists' scans.
                qvtest::pump (700);

                // Bound: every control holds what its module says.
                for (auto* c : controls)
                {
                    const auto mapName = c->getMapName (0);
                    SCOPED_TRACE (mapName.toStdString());
                    const auto held = c->getBindingValue (mapName);
                    const auto wanted = moduleAnswer (*module, mapName);
                    ASSERT_FALSE (held.isVoid());
                    if (wanted.isString())
                        EXPECT_EQ (held.toString(), wanted.toString());
                    else
                        EXPECT_NEAR ((double) held, (double) wanted, 1.0e-4);
                }

                // Drawn: the art covers the face where each knob, switch,
                // lamp and picture sits (a good part of its rectangle looks
                // different from the bare face).
                const auto shot = qvtest::snapshot (owner);
                index = 0;
                for (auto* e : xml->getChildIterator())
                {
                    auto* c = controls[(size_t) index++];
                    if (e->hasTagName ("jControlCab") || e->hasTagName ("jControlMikes"))
                    {
                        // Pictures in a dark window: the control itself
                        // shows a picture over most of its area.
                        const auto own = qvtest::snapshot (*c);
                        int opaque = 0;
                        for (int y = 0; y < own.getHeight(); ++y)
                            for (int x = 0; x < own.getWidth(); ++x)
                                opaque += own.getPixelAt (x, y).getAlpha() > 200 ? 1 : 0;
                        EXPECT_GT (opaque, own.getWidth() * own.getHeight() / 8) << c->getMapName (0) << " shows no picture";
                        continue;
                    }
                    if (dynamic_cast<juce::ComboBox*> (c->getChildComponent (0)) != nullptr || c->getHeight() < 30 * scale)
                        continue;
                    const auto r = c->getBounds();
                    int changed = 0;
                    for (int y = r.getY(); y < r.getBottom(); ++y)
                        for (int x = r.getX(); x < r.getRight(); ++x)
                        {
                            const auto face = panel.backgroundImage.getPixelAt (x, y);
                            const auto seen = shot.getPixelAt (x, y);
                            const float d = std::max ({ std::abs (face.getFloatRed() - seen.getFloatRed()),
                                                        std::abs (face.getFloatGreen() - seen.getFloatGreen()),
                                                        std::abs (face.getFloatBlue() - seen.getFloatBlue()) });
                            changed += d > 0.1f ? 1 : 0;
                        }
                    // A control its module disables for now (its enablement
                    // answer, say a knob of another amp channel) is drawn
                    // dimmed on purpose.
                    EXPECT_GT (changed, r.getWidth() * r.getHeight() / (c->isEnabled() ? 12 : 40))
                        << c->getMapName (0) << " is not drawn";
                }
                const auto suffix = (juce::String (view) == "pedal" ? "" : "_rack") + juce::String (scale == 1.0 ? "_x1" : "_x2");
                EXPECT_TRUE (qvtest::savePng (shot, qvtest::screenshotFile ("panel_" + name + suffix)));

                // The panel's timers outlive this pass's module otherwise.
                listener.setModule (nullptr);
                owner.removeChildComponent (&panel);
                release (module);
            }
    std::cout << "the most pictures: " << largest << ", " << largestPictures << " bytes\n";
}

INSTANTIATE_TEST_SUITE_P (Shards, BundledPanelShard, ::testing::Range (0, panelShards));

TEST_F (BundledPanels, TurningAKnobReachesTheModule)
{
    ASSERT_TRUE (qvtest::ensureGui());
    jSimpleArchive common (builtShared.getChildFile ("gui/shared.sa").getFullPathName());
    jSimpleArchive product (builtShared.getChildFile ("gui/Q5.sa").getFullPathName());
    product.setFallback (&common, false);
    jSimpleArchive archive (archiveFile ("greenod").getFullPathName());
    archive.setFallback (&product, false);
    auto module = openModule ("greenod");
    moduleParameterListener listener (module.get());
    juce::Component owner;
    qvtest::ListenerPanel panel (listener, &owner, &archive);
    ASSERT_TRUE (panel.loadPanel (&archive, "gui_pedal.xml"));
    owner.setSize (panel.getWidth(), panel.getHeight());
    owner.addAndMakeVisible (panel);
    qvtest::TestWindow window (owner);
    panel.refreshControls (false);
    qvtest::pump (100);

    auto* drive = panel.findControl ("fDrive");
    ASSERT_NE (drive, nullptr);
    const double before = module->getMessageValue ("fDrive");
    const auto centre = drive->getLocalBounds().getCentre().toFloat();
    qvtest::drag (*drive, centre, centre - juce::Point<float> (0.0f, 30.0f));
    qvtest::pump (200);
    const double after = module->getMessageValue ("fDrive");
    // Upwards turns it up, about 30 % of the travel at the default
    // sensitivity, smoothed.
    EXPECT_GT (after, before + 1.0);
    EXPECT_LE (after, 10.0);

    // The footswitch bypasses the module and its LED goes dark.
    auto* led = panel.controls.front();
    for (auto* c : panel.controls)
        if (c->getMapName (0) == "MODULE_ENABLE" && c->getWidth() < 40)
            led = c;
    const auto lit = qvtest::snapshot (*led);
    std::vector<jControl*> all;
    panel.getControls (all);
    jControl* footswitch = nullptr;
    for (auto* c : all)
        if (c->getMapName (0) == "MODULE_ENABLE" && c != led)
            footswitch = c;
    ASSERT_NE (footswitch, nullptr);
    ASSERT_TRUE (module->isEnabled());
    qvtest::click (*footswitch, footswitch->getLocalBounds().getCentre().toFloat());
    qvtest::pump (400);
    EXPECT_FALSE (module->isEnabled());
    const auto dark = qvtest::snapshot (*led);
    const auto c = led->getLocalBounds().getCentre();
    EXPECT_GT (qvtest::brightness (lit, c.x, c.y), qvtest::brightness (dark, c.x, c.y) + 0.15f);
    listener.setModule (nullptr);
    release (module);
}
} // namespace
} // namespace bundledpanels_tests
