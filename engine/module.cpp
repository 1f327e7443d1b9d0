#include "engine/module.h"

#include "engine/audioprocessor.h"
#include "engine/controlrange.h"

#include "engine/warningbox.h"
#include "engine/modulelibrary.h"
#include "presets/hostservices.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

namespace
{
juce::int32 readInt32LE (const char* bytes) noexcept
{
    juce::uint32 v = 0;
    std::memcpy (&v, bytes, sizeof v);
    return static_cast<juce::int32> (juce::ByteOrder::swapIfBigEndian (v));
}

void appendInt32LE (juce::MemoryBlock& out, juce::int32 value)
{
    const auto v = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (value));
    out.append (&v, sizeof v);
}

// A whole number a map node stores, the fallback when it stores none
// (older maps leave iMin out); nullopt for a number no int holds (NaN,
// 1e308), whose conversion is undefined.
std::optional<int> storedWholeNumber (const juce::ValueTree& node, const juce::Identifier& name, int fallback)
{
    if (! node.hasProperty (name))
        return fallback;
    const auto value = static_cast<double> (node.getProperty (name));
    if (! (value > (double) std::numeric_limits<int>::min() - 1.0 && value < (double) std::numeric_limits<int>::max() + 1.0))
        return std::nullopt;
    return static_cast<int> (value);
}

// A map's ends are kept as floats; past a float's range the number is an
// infinity there (and its conversion undefined).
bool holdsAsFloat (double v) noexcept
{
    return std::isfinite (v) && std::abs (v) <= static_cast<double> (std::numeric_limits<float>::max());
}

// The steepest curve a map's taper computes: e^k stays finite.
constexpr double kSteepestTaperCurve = 700.0;

// Calls visit with each element of the panels named, in their order, that
// binds a module parameter (has a MapName), through the bounded reader the
// panel itself loads them with.
template <typename Visit>
void forEachBoundControl (jSimpleArchive& archive, const juce::StringArray& panels, Visit&& visit)
{
    for (const auto& panel : panels)
    {
        if (panel.isEmpty() || ! archive.exists (panel))
            continue;
        const auto xml = archive.readXml (panel, true);
        if (xml == nullptr)
            continue;
        std::vector<const juce::XmlElement*> pending { xml.get() };
        while (! pending.empty())
        {
            const auto* control = pending.back();
            pending.pop_back();
            for (const auto* child : control->getChildIterator())
                pending.push_back (child);
            const auto parameter = control->getStringAttribute ("MapName");
            if (parameter.isNotEmpty())
                visit (parameter, *control);
        }
    }
}

// The binding of the control a map drives, as its panel describes it and the
// panel reader takes it (an element with both limits is an integer one).
struct PanelBinding
{
    bool continuous = false, steps = false;
    double fMin = 0.0, fMax = 1.0, fTipMin = 0.0, fTipMax = 0.0, fLog = -1.0;
    int iMin = 0, iMax = 1;
};

// The first control of each module parameter: the module's own panel first,
// as the view a mapping is made from.
std::map<juce::String, PanelBinding> panelBindings (jSimpleArchive* archive, const juce::String& ownPanel)
{
    std::map<juce::String, PanelBinding> bindings;
    if (archive == nullptr)
        return bindings;
    juce::StringArray panels { ownPanel };
    panels.addIfNotAlreadyThere ("gui_pedal.xml");
    panels.addIfNotAlreadyThere ("gui_rack.xml");
    forEachBoundControl (*archive, panels, [&] (const juce::String& parameter, const juce::XmlElement& element) {
        if (bindings.count (parameter) > 0)
            return;
        const auto* control = &element;
        PanelBinding b;
        if (control->hasAttribute ("fMin"))
        {
            b.fMin = control->getDoubleAttribute ("fMin", 0.0);
            b.fMax = control->getDoubleAttribute ("fMax", 1.0);
            b.fLog = control->getDoubleAttribute ("fLog", -1.0);
            b.continuous = holdsAsFloat (b.fMin) && holdsAsFloat (b.fMax) && b.fMin <= b.fMax
                           && std::isfinite (b.fLog) && b.fLog <= kSteepestTaperCurve;
        }
        if (control->hasAttribute ("iMin"))
        {
            b.iMin = control->getIntAttribute ("iMin", 0);
            b.iMax = control->getIntAttribute ("iMax", 1);
            b.steps = b.iMin <= b.iMax;
        }
        b.fTipMin = control->getDoubleAttribute ("fTipMin", 0.0);
        b.fTipMax = control->getDoubleAttribute ("fTipMax", 0.0);
        if (! (holdsAsFloat (b.fTipMin) && holdsAsFloat (b.fTipMax)))
            b.fTipMin = b.fTipMax = 0.0;
        if (b.continuous || b.steps)
            bindings.emplace (parameter, b);
    });
    return bindings;
}

// What a map's stored ranges came to as they were read.
enum class StoredRanges
{
    kept,     // finite, ordered and inside the control's ends
    replaced, // a bad part now holds the control's own
    unusable  // bad, and no control to take a range from
};

// Reads a map entry's ranges, each checked against the control it drives
// (null when the module has none for it): a range that is no finite number,
// runs backwards or reaches past the control's ends would hand the knob, and
// the host, NaN or a value no control can hold.
template <class Entry>
StoredRanges readRanges (Entry& entry, const juce::ValueTree& node, const PanelBinding* control)
{
    if (entry.iTargetType == qv::targetContinuous)
    {
        const double lo = node.getProperty ("fMin"), hi = node.getProperty ("fMax");
        const double tipLo = node.getProperty ("fTipMin", lo), tipHi = node.getProperty ("fTipMax", hi);
        const double curve = node.getProperty ("fLog", -1.0);
        const bool known = control != nullptr && control->continuous;
        const bool rangeFits = holdsAsFloat (lo) && holdsAsFloat (hi) && lo <= hi
                               && (! known || (lo >= control->fMin && hi <= control->fMax));
        const bool tipsFit = holdsAsFloat (tipLo) && holdsAsFloat (tipHi);
        const bool curveFits = std::isfinite (curve) && curve <= kSteepestTaperCurve;
        if (! rangeFits && ! known)
            return StoredRanges::unusable;
        // A range that does not fit takes the whole of the control's binding,
        // as a mapping made afresh would; otherwise only the part that is no
        // usable number. A control without a tip range of its own shows its
        // range.
        const double ownLo = rangeFits ? lo : control->fMin, ownHi = rangeFits ? hi : control->fMax;
        const bool ownTips = known && control->fTipMin != control->fTipMax;
        const bool keepTips = rangeFits && tipsFit, keepCurve = rangeFits && curveFits;
        entry.fMin = static_cast<float> (ownLo);
        entry.fMax = static_cast<float> (ownHi);
        entry.fTipMin = static_cast<float> (keepTips ? tipLo : (ownTips ? control->fTipMin : ownLo));
        entry.fTipMax = static_cast<float> (keepTips ? tipHi : (ownTips ? control->fTipMax : ownHi));
        entry.fLog = static_cast<float> (keepCurve ? curve : (known ? control->fLog : -1.0));
        return rangeFits && tipsFit && curveFits ? StoredRanges::kept : StoredRanges::replaced;
    }
    if (entry.iTargetType == qv::targetSteps)
    {
        const auto lo = storedWholeNumber (node, "iMin", 0), hi = storedWholeNumber (node, "iMax", 0);
        const bool known = control != nullptr && control->steps;
        const bool fits = lo.has_value() && hi.has_value() && *lo <= *hi
                          && (! known || (*lo >= control->iMin && *hi <= control->iMax));
        if (fits)
        {
            entry.iMin = *lo;
            entry.iMax = *hi;
            return StoredRanges::kept;
        }
        if (! known)
            return StoredRanges::unusable;
        entry.iMin = control->iMin;
        entry.iMax = control->iMax;
        return StoredRanges::replaced;
    }
    return StoredRanges::kept;
}

template <class Entry>
void writeRanges (const Entry& entry, juce::ValueTree& node)
{
    if (entry.iTargetType == qv::targetContinuous)
    {
        node.setProperty ("fMin", static_cast<double> (entry.fMin), nullptr);
        node.setProperty ("fMax", static_cast<double> (entry.fMax), nullptr);
        node.setProperty ("fTipMax", static_cast<double> (entry.fTipMax), nullptr);
        node.setProperty ("fTipMin", static_cast<double> (entry.fTipMin), nullptr);
        node.setProperty ("fLog", static_cast<double> (entry.fLog), nullptr);
    }
    else if (entry.iTargetType == qv::targetSteps)
    {
        node.setProperty ("iMin", entry.iMin, nullptr);
        node.setProperty ("iMax", entry.iMax, nullptr);
    }
}
} // namespace

// Construction -----------------------------------------------------------------

jcModule::jcModule (jcEngineModuleServices* owningEngine,
                    jSimpleArchive* moduleArchive,
                    juce::ValueTree state,
                    juce::MemoryBlock payload,
                    juce::String moduleUuid,
                    int libraryPreference,
                    int kindOfGui,
                    bool disableWhileProfiling)
    : jcModule (owningEngine, nullptr, moduleArchive, std::move (state), std::move (payload), std::move (moduleUuid),
                libraryPreference, kindOfGui, disableWhileProfiling, true)
{
}

jcModule::jcModule (std::unique_ptr<jcOffChainModuleServices> services,
                    jSimpleArchive* moduleArchive,
                    juce::ValueTree state,
                    juce::MemoryBlock payload,
                    juce::String moduleUuid,
                    int libraryPreference,
                    int kindOfGui,
                    bool disableWhileProfiling)
    : jcModule (nullptr, std::move (services), moduleArchive, std::move (state), std::move (payload),
                std::move (moduleUuid), libraryPreference, kindOfGui, disableWhileProfiling, true)
{
}

jcModule::jcModule (WithoutCircuitNetwork,
                    jcEngineModuleServices* owningEngine,
                    std::unique_ptr<jcOffChainModuleServices> services,
                    jSimpleArchive* moduleArchive,
                    juce::ValueTree state,
                    juce::String moduleUuid,
                    int libraryPreference,
                    int kindOfGui,
                    bool disableWhileProfiling)
    : jcModule (owningEngine, std::move (services), moduleArchive, std::move (state), {}, std::move (moduleUuid),
                libraryPreference, kindOfGui, disableWhileProfiling, false)
{
}

jcModule::jcModule (jcEngineModuleServices* owningEngine,
                    std::unique_ptr<jcOffChainModuleServices> services,
                    jSimpleArchive* moduleArchive,
                    juce::ValueTree state,
                    juce::MemoryBlock payload,
                    juce::String moduleUuid,
                    int libraryPreference,
                    int kindOfGui,
                    bool disableWhileProfiling,
                    bool loadsCircuitNetwork)
    : offChainServices (std::move (services)),
      disableWhileOutputProfiling (disableWhileProfiling),
      uuid (std::move (moduleUuid)),
      archive (moduleArchive),
      guiKind (kindOfGui),
      engine (offChainServices != nullptr ? offChainServices.get() : owningEngine),
      withCircuitNetwork (loadsCircuitNetwork)
{
    name = jKnownPluginList::getModuleName (uuid);

    if (guiKind == 0)
        guiDescriptionName = "gui_pedal.xml";
    else if (guiKind == 1 || guiKind == 2)
        guiDescriptionName = "gui_rack.xml";

    if (archive != nullptr)
    {
        if (auto meta = archive->readXml ("meta.xml", true); meta != nullptr && meta->hasTagName ("module"))
            for (int i = 0; i < meta->getNumAttributes(); ++i)
                metaAttributes.set (meta->getAttributeName (i), meta->getAttributeValue (i));
    }

    libraryResamplePreference = libraryPreference;

    // The halving and doubling filters always run at the higher of the two
    // rates, so a quarter of their own rate is the lower rate's Nyquist.
    halvingFilter.setupEllipticLowPass (4, 1.0, 0.25, 0.25, -0.8);
    halvingFilterMono.setupEllipticLowPass (4, 1.0, 0.25, 0.25, -0.8);
    doublingFilter.setupEllipticLowPass (4, 1.0, 0.25, 0.25, -0.8);
    doublingFilterMono.setupEllipticLowPass (4, 1.0, 0.25, 0.25, -0.8);

    loadState (state, payload);

    enabled = static_cast<bool> (stateTree.getProperty ("bEnabled", true));

    readMaps();
}

jcModule::~jcModule()
{
    deleteGUI();
    while (! circuits.empty())
        circuits.pop_back();
}

void jcModule::readMaps()
{
    const juce::ScopedLock lock (moduleLock);

    // The panels are read once, and only for a module that has maps.
    std::optional<std::map<juce::String, PanelBinding>> controls;
    auto controlFor = [&] (const juce::String& parameter) -> const PanelBinding* {
        if (! controls)
            controls = panelBindings (archive.get(), guiDescriptionName);
        const auto found = controls->find (parameter);
        return found != controls->end() ? &found->second : nullptr;
    };
    // Switching a module on and off is a map's own range, whatever control
    // shows it.
    PanelBinding enableSwitch;
    enableSwitch.continuous = true;
    enableSwitch.fTipMax = 1.0;
    enableSwitch.fLog = 0.0;
    juce::StringArray replaced, unusable;
    auto tell = [&] (StoredRanges outcome, const juce::String& what) {
        if (outcome == StoredRanges::replaced)
            replaced.add (what);
        else if (outcome == StoredRanges::unusable)
            unusable.add (what);
        return outcome != StoredRanges::unusable;
    };

    if (auto automation = stateTree.getChildWithName ("automationmap"); automation.isValid())
    {
        for (const auto& node : automation)
        {
            automationmapentry entry;
            entry.module = this;
            entry.param_map = node.getProperty ("param_map").toString();
            entry.automation_type = storedWholeNumber (node, "automation_type", 0).value_or (-1);
            entry.iTargetType = storedWholeNumber (node, "iTargetType", 0).value_or (qv::targetNotMappable);
            const auto* control = entry.param_map == "MODULE_ENABLE" ? &enableSwitch : controlFor (entry.param_map);
            const auto what = "the automation of \"" + getAutomationTypeName (entry.automation_type) + "\" ("
                              + entry.param_map + ")";
            if (! tell (readRanges (entry, node, control), what))
                continue;
            entry.needsRefresh = true;
            entry.value = -1.0f;
            entry.text = "Unknown value";
            automationMap.push_back (entry);
        }
        stateTree.removeChild (automation, nullptr);
    }

    if (auto midi = stateTree.getChildWithName ("midimap"); midi.isValid())
    {
        for (const auto& node : midi)
        {
            midimapentry entry;
            entry.bIsCC = storedWholeNumber (node, "bIsCC", 0).value_or (0) != 0;
            entry.bIsNote = storedWholeNumber (node, "bIsNote", 0).value_or (0) != 0;
            entry.bIsPitchWheel = storedWholeNumber (node, "bIsPitchWheel", 0).value_or (0) != 0;
            entry.iWhichNoteOrCC = storedWholeNumber (node, "iWhichNoteOrCC", 0).value_or (-1);
            entry.param_map = node.getProperty ("param_map").toString();
            entry.iTargetType = storedWholeNumber (node, "iTargetType", 0).value_or (qv::targetNotMappable);
            const auto source = entry.bIsCC     ? "MIDI CC " + juce::String (entry.iWhichNoteOrCC)
                                : entry.bIsNote ? "MIDI note " + juce::String (entry.iWhichNoteOrCC)
                                                : juce::String ("the pitch wheel");
            if (! tell (readRanges (entry, node, controlFor (entry.param_map)), source + " (" + entry.param_map + ")"))
                continue;
            midiMap.push_back (entry);
        }
        stateTree.removeChild (midi, nullptr);
    }

    if (replaced.isEmpty() && unusable.isEmpty())
        return;
    juce::StringArray parts;
    if (! replaced.isEmpty())
        parts.add ("Map ranges that were no finite number, ran backwards or reached past the ends of their control "
                   "take the control's own: "
                   + replaced.joinIntoString (", ") + ".");
    if (! unusable.isEmpty())
        parts.add ("Maps whose ranges were unusable, with no control to take a range from, were left out: "
                   + unusable.joinIntoString (", ") + ".");
    showMessage ("There were issues with the module " + name + " and it may not sound as expected. "
                 + parts.joinIntoString (" "));
}

bool jcModule::loadState (juce::ValueTree state, const juce::MemoryBlock& payload)
{
    stateTree = state.isValid() ? state : juce::ValueTree ("module");

    resamplePreference = static_cast<int> (stateTree.getProperty ("iResamplePreference", libraryResamplePreference));
    setNumChannels (static_cast<int> (stateTree.getProperty ("ChannelsInUse", 1)));
    armEnableFade();

    if (withCircuitNetwork)
    {
        nonFiniteValues.clear();
        loadCircuitNetwork();
        if (! nonFiniteValues.isEmpty())
            showMessage ("There were issues with the module " + name + " and it may not sound as expected. "
                         + "Values that are no finite number play as in a module just added: "
                         + nonFiniteValues.joinIntoString ("; ") + ".");
        nonFiniteValues.clear();
        keepGainsInRange();
    }

    // Records of (SUID, length, bytes). A length that is negative or runs past
    // the end is not applied and ends the walk: nothing after it can be
    // trusted to start where it claims.
    const auto* bytes = static_cast<const char*> (payload.getData());
    const size_t size = payload.getSize();
    size_t offset = 0;
    while (offset < size)
    {
        if (size - offset < 8)
            break;
        const int suid = readInt32LE (bytes + offset);
        const juce::int32 length = readInt32LE (bytes + offset + 4);
        if (length < 0 || static_cast<size_t> (length) > size - offset - 8)
            break;

        const juce::MemoryBlock record (bytes + offset + 8, static_cast<size_t> (length));
        for (auto& circuit : circuits)
            if (circuit->getSuid() == suid)
                circuit->setBinaryState (record);
        offset += 8 + static_cast<size_t> (length);
    }

    repaintGUI();
    return true;
}

namespace
{
const char* const kGainParameter = "fCircuitGainAdjustDB";

// The range of the controls bound to a module parameter in the module's
// panels, and the name its tip shows the player
// ("Gain %.1f dB": "Gain"; empty when it has none).
struct ControlRange
{
    double lowest, highest, initial;
    juce::String label, unit;
};

// The name and the unit around a tip's number: "Master %.1f dB" holds
// "Master" and "dB".
void readTip (const juce::String& tip, juce::String& label, juce::String& unit)
{
    const int percent = tip.indexOfChar ('%');
    label = (percent >= 0 ? tip.substring (0, percent) : tip).upToFirstOccurrenceOf ("^", false, false);
    label = label.trim().trimCharactersAtEnd (":").trim();
    unit = {};
    if (percent < 0)
        return;
    int end = percent + 1;
    while (end < tip.length() && ! juce::CharacterFunctions::isLetter (tip[end]))
        ++end;
    unit = tip.substring (end + 1).trim();
    if (unit.containsChar ('%') || unit.length() > 4)
        unit = {};
}

// Every module parameter's, each widened over all its controls. The panels
// are read once, through the bounded reader the panel itself loads them with.
std::map<juce::String, ControlRange> controlRanges (jSimpleArchive* archive)
{
    std::map<juce::String, ControlRange> ranges;
    if (archive == nullptr)
        return ranges;
    forEachBoundControl (*archive, { "gui_pedal.xml", "gui_rack.xml" }, [&] (const juce::String& parameter, const juce::XmlElement& element) {
        const auto* control = &element;
        if (! control->hasAttribute ("fMin") || ! control->hasAttribute ("fMax"))
            return;
        const double lo = control->getDoubleAttribute ("fMin"), hi = control->getDoubleAttribute ("fMax");
        if (! (lo <= hi))
            return;
        juce::String label, unit;
        readTip (control->getStringAttribute ("tipformat"), label, unit);
        const double initial = std::clamp (control->getDoubleAttribute ("fInitialValue", std::clamp (0.0, lo, hi)), lo, hi);
        const auto [range, added] = ranges.try_emplace (parameter, ControlRange { lo, hi, initial, label, unit });
        if (! added)
        {
            range->second.lowest = std::min (range->second.lowest, lo);
            range->second.highest = std::max (range->second.highest, hi);
            if (range->second.label.isEmpty())
            {
                range->second.label = label;
                range->second.unit = unit;
            }
        }
    });
    return ranges;
}
} // namespace

void jcModule::keepGainsInRange()
{
    // An input or output gain is stored as the module parameter its knob
    // sets (or as a fixed level in dB). One that is a text would skip the
    // knob's transformation and play as the text's number of decibels: it
    // becomes that number, and one that is no number at all 0 dB. A knob
    // without a transformation is held to its range here.
    juce::StringArray problems;
    std::optional<std::map<juce::String, ControlRange>> ranges;
    for (auto& circuit : circuits)
    {
        const auto type = circuit->getName();
        if (! type.contains ("moduleinput") && ! type.contains ("moduleoutput"))
            continue;
        auto stored = circuit->getStoredValue (kGainParameter);
        if (stored.isVoid())
            continue;
        // Named as the player sees it: the module's input or output level.
        // Without a knob's range an infinity plays as the largest gain of
        // its sign would, which a file can hold.
        const auto label = name + (type.contains ("moduleinput") ? " input level" : " output level");
        qv::controlrange control { label.toRawUTF8(), "dB", std::numeric_limits<double>::lowest(),
                                   std::numeric_limits<double>::max(), 0.0 };
        // A knob's transformation bounds what plays itself (and factory
        // presets hold values past a knob's end that it turns into the end).
        if (circuit->findTransformation (kGainParameter).isEmpty())
        {
            if (! ranges)
                ranges = controlRanges (archive.get());
            if (const auto range = ranges->find (circuit->findParameterMapEntry (kGainParameter)); range != ranges->end())
            {
                control.lowest = range->second.lowest;
                control.highest = range->second.highest;
            }
        }
        const auto notice = qv::holdToRange (control, stored);
        if (notice.isEmpty())
            continue;
        circuit->addParameter (kGainParameter, stored, true);
        problems.add (notice);
    }

    // Every other number a knob sets (the Clone Player's master level of
    // 1e9 played silence) is held to the knob's range, where no
    // transformation stands between them; texts are the circuit's own.
    for (auto& circuit : circuits)
    {
        qv::NamePairs map;
        circuit->getParameterMap (map);
        for (const auto& [circuitParameter, moduleParameter] : map)
        {
            if (circuitParameter == kGainParameter || moduleParameter.isEmpty()
                || circuit->findTransformation (circuitParameter).isNotEmpty())
                continue;
            auto stored = circuit->getStoredValue (circuitParameter);
            if (! (stored.isDouble() || stored.isInt() || stored.isInt64()))
                continue;
            if (! ranges)
                ranges = controlRanges (archive.get());
            const auto found = ranges->find (moduleParameter);
            if (found == ranges->end())
                continue;
            const auto& range = found->second;
            const auto label = name + " " + (range.label.isNotEmpty() ? range.label.toLowerCase() : moduleParameter);
            const qv::controlrange control { label.toRawUTF8(), range.unit.toRawUTF8(), range.lowest, range.highest,
                                             range.initial };
            const auto notice = qv::holdToRange (control, stored);
            if (notice.isEmpty())
                continue;
            circuit->addParameter (circuitParameter, stored, true);
            problems.add (notice);
        }
    }
    if (! problems.isEmpty())
        showMessage ("There were issues with the module " + name + " and it may not sound as expected. "
                     + "Values outside the range their controls allow were brought into it: "
                     + problems.joinIntoString (", ") + ".");
}

juce::ValueTree jcModule::getParameterTree (const juce::String& friendlyName)
{
    const juce::ScopedLock lock (moduleLock);

    if (friendlyName.isNotEmpty())
        stateTree.setProperty ("MODULE_FRIENDLY_NAME", friendlyName, nullptr);

    auto result = stateTree.createCopy();

    if (! automationMap.empty())
    {
        juce::ValueTree map ("automationmap");
        for (const auto& entry : automationMap)
        {
            juce::ValueTree one ("one");
            one.setProperty ("automation_type", entry.automation_type, nullptr);
            one.setProperty ("param_map", entry.param_map, nullptr);
            one.setProperty ("iTargetType", entry.iTargetType, nullptr);
            writeRanges (entry, one);
            map.appendChild (one, nullptr);
        }
        result.appendChild (map, nullptr);
    }

    if (! midiMap.empty())
    {
        juce::ValueTree map ("midimap");
        for (const auto& entry : midiMap)
        {
            juce::ValueTree one ("one");
            one.setProperty ("bIsCC", entry.bIsCC, nullptr);
            one.setProperty ("bIsNote", entry.bIsNote, nullptr);
            one.setProperty ("bIsPitchWheel", entry.bIsPitchWheel, nullptr);
            one.setProperty ("iWhichNoteOrCC", entry.iWhichNoteOrCC, nullptr);
            one.setProperty ("param_map", entry.param_map, nullptr);
            one.setProperty ("iTargetType", entry.iTargetType, nullptr);
            writeRanges (entry, one);
            map.appendChild (one, nullptr);
        }
        result.appendChild (map, nullptr);
    }

    return result;
}

juce::ValueTree jcModule::getCircuitState (const juce::String& typeName, int suid, const juce::ValueTree& defaultPreset)
{
    if (auto node = stateTree.getChildWithProperty ("suid", suid); node.isValid())
        return node;

    if (defaultPreset.isValid())
        if (auto node = defaultPreset.getChildWithProperty ("suid", suid); node.isValid())
            return node;

    juce::ValueTree node ("circuit");
    node.setProperty ("circuitname", typeName, nullptr);
    node.setProperty ("suid", suid, nullptr);
    stateTree.appendChild (node, nullptr);
    return node;
}

void jcModule::getOptionalPayload (juce::MemoryBlock& out)
{
    out.setSize (0);
    for (auto& circuit : circuits)
    {
        if (! circuit->hasBinaryState())
            continue;
        juce::MemoryBlock state;
        circuit->getBinaryState (state);
        // A state the record's 32-bit length cannot describe is not saved.
        if (state.getSize() == 0 || state.getSize() > static_cast<size_t> (std::numeric_limits<juce::int32>::max()))
            continue;
        appendInt32LE (out, circuit->getSuid());
        appendInt32LE (out, static_cast<juce::int32> (state.getSize()));
        out.append (state.getData(), state.getSize());
    }
}

// Resample preference, enable state, accessors -------------------------------------

int jcModule::getResamplePreference()
{
    return static_cast<int> (stateTree.getProperty ("iResamplePreference", -1));
}

void jcModule::setResamplePreference (int preference)
{
    if (preference == -1)
    {
        stateTree.removeProperty ("iResamplePreference", nullptr);
        resamplePreference = libraryResamplePreference;
    }
    else
    {
        stateTree.setProperty ("iResamplePreference", preference, nullptr);
        resamplePreference = preference;
    }
    if (engine != nullptr)
        engine->markPresetModified (true);
    reset();
}

bool jcModule::isEnabled() { return enabled && ! broken; }
void jcModule::setEnabled (bool shouldBeEnabled)
{
    // Switched off and on again, a module silenced by a runaway loop starts
    // afresh; the reset is the parameter thread's (this may be the audio
    // thread, applying a MIDI map).
    if (shouldBeEnabled && ! enabled.exchange (shouldBeEnabled) && loopRanAway.load())
        loopResetPending.store (true);
    enabled = shouldBeEnabled;
}

juce::String jcModule::takeLoopNotice()
{
    if (! loopNoticePending.exchange (false))
        return {};
    return "The module " + name
           + " was silenced: a feedback loop in its circuit ran away and would have played a constant full-scale "
             "level (or a tone at half the sample rate) for good. It plays again when it starts afresh: switch it "
             "off and on, load a preset or insert it again.";
}

bool jcModule::takeLoopResetRequest() noexcept
{
    return loopResetPending.exchange (false);
}

bool jcModule::isActive (bool outputProfiling)
{
    if (outputProfiling && disableWhileOutputProfiling)
        return false;
    return isEnabled();
}

jSimpleArchive* jcModule::getArchive() { return archive.get(); }
int jcModule::getNumChannels() { return channelCount; }
void jcModule::setNumChannels (int count) { channelCount = count; }
juce::String jcModule::getName() const { return name; }

float jcModule::getSampleRate()
{
    return engine != nullptr ? engine->getSampleRate() : 0.0f;
}

std::vector<II_circuit*> jcModule::getCircuits()
{
    std::vector<II_circuit*> copy;
    copy.reserve (circuits.size());
    for (auto& circuit : circuits)
        copy.push_back (circuit.get());
    return copy;
}

II_circuit* jcModule::findCircuit (int suid) const
{
    for (const auto& circuit : circuits)
        if (circuit->getSuid() == suid)
            return circuit.get();
    return nullptr;
}

int jcModule::getIndexInChain()
{
    if (engine == nullptr)
        return -1;
    int chain = -1, subChain = -1, index = -1;
    engine->findModule (this, chain, subChain, index);
    return index;
}

int jcModule::getModuleKind() const noexcept
{
    return kind >= 2 && kind <= 7 ? kind : 0;
}

juce::String jcModule::getMetaAttribute (const juce::String& key) const
{
    return metaAttributes.getValue (key, {});
}

bool jcModule::allowsGuiCustomization()
{
    return jKnownPluginList::allowsGUICustomization (uuid);
}

juce::CriticalSection* jcModule::getAudioLock()
{
    return engine != nullptr ? &engine->getProcessingLock() : nullptr;
}

bool jcModule::isAudioPrepared() const
{
    return engine != nullptr && engine->isAudioPrepared();
}

void jcModule::showMessage (const juce::String& text)
{
    if (engine != nullptr)
        engine->showNotification (text, {});
    else
        showAlert (text);
}

void jcModule::showContentWarning (const juce::String& text, const juce::String& button)
{
    if (offChainServices != nullptr)
        offChainServices->showWarningBox (name, text, button);
    else
        qv::showWarningBox (name, text, button);
}

void jcModule::handOverToEngine()
{
    if (offChainServices != nullptr)
        offChainServices->handOver();
}

juce::Component* jcModule::getEditorComponent()
{
    if (auto* v = getGUI())
    {
        auto& component = v->getViewComponent();
        if (auto* top = component.getTopLevelComponent())
            return top;
        return &component;
    }
    return engine != nullptr ? engine->getEditorComponent() : nullptr;
}

// View ------------------------------------------------------------------------------

juce::Component* jcModule::createGUI (juce::Component* parent, bool lookFromArchive)
{
    if (auto* existing = getGUI())
        return &existing->getViewComponent();

    const auto& factory = qv::getEditorViewFactory();
    if (! factory.createModuleView)
        return nullptr;
    auto* made = factory.createModuleView (*this, lookFromArchive ? -1 : guiKind, parent);
    if (made == nullptr)
        return nullptr;
    adoptGUI (made);
    made->refreshControls();
    made->getViewComponent().postCommandMessage (1);
    return &made->getViewComponent();
}

void jcModule::adoptGUI (jcModuleViewHooks* made)
{
    const juce::ScopedLock lock (viewLock);
    view = made;
}

jcModuleViewHooks* jcModule::getGUI() const
{
    const juce::ScopedLock lock (viewLock);
    return view;
}

void jcModule::deleteGUI()
{
    jcModuleViewHooks* old = nullptr;
    {
        const juce::ScopedLock lock (viewLock);
        std::swap (old, view);
    }
    // The view's destructor reports back through guiDestroyed, which then
    // finds nothing to clear.
    delete old;
}

void jcModule::guiDestroyed (jcModuleViewHooks* gone)
{
    const juce::ScopedLock lock (viewLock);
    if (view == gone)
        view = nullptr;
}

void jcModule::repaintGUI()
{
    // Posting is safe from any thread while the view exists, and the view
    // cannot be deleted while the lock is held.
    const juce::ScopedLock lock (viewLock);
    if (view != nullptr)
        view->getViewComponent().postCommandMessage (10);
}

void jcModule::refreshGUIControls()
{
    if (auto* v = getGUI())
        v->refreshControls();
}

void jcModule::requestGUIRebuild()
{
    if (engine != nullptr)
        if (auto* editor = engine->getEditorHooks())
            editor->scheduleModuleGUIDeletion (this);
}

jcModuleGuiServices* jcModule::getModuleGui()
{
    auto* v = getGUI();
    return v != nullptr ? v->getGuiServices() : nullptr;
}

// GUI description -------------------------------------------------------------------

juce::String jcModule::findGuiVariant (const juce::var& channel, const juce::var& view)
{
    if (guiDescriptionName.isEmpty() || archive == nullptr)
        return {};

    const int dot = guiDescriptionName.lastIndexOfChar ('.');
    const auto base = dot >= 0 ? guiDescriptionName.substring (0, dot) : guiDescriptionName;
    const auto extension = dot >= 0 ? guiDescriptionName.substring (dot) : juce::String();

    auto candidate = base;
    if (channel.isInt() || channel.isInt64())
        candidate << "_C" << channel.toString();
    if (view.isInt() || view.isInt64())
        candidate << "_S" << view.toString();
    candidate << extension;

    return archive->exists (candidate) ? candidate : juce::String();
}

juce::String jcModule::getGuiDescriptionName()
{
    const auto c = getMessageValue ("CHANNEL");
    const auto v = getMessageValue ("MODULE_SPECIALIZED_VIEW");
    for (const auto& [channel, view] : { std::pair { c, v }, std::pair { juce::var(), v },
                                         std::pair { c, juce::var() }, std::pair { juce::var(), juce::var() } })
    {
        const auto found = findGuiVariant (channel, view);
        if (found.isNotEmpty())
            return found;
    }
    return {};
}

std::optional<qv::ControlBinding> jcModule::findControlBinding (const juce::String& parameter)
{
    auto* v = getGUI();
    return v != nullptr ? v->findControlBinding (parameter) : std::nullopt;
}
