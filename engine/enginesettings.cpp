#include "engine/engine.h"

#include "engine/controlrange.h"
#include "engine/engineservices.h"

#include "circuits/framework/showalert.h"
#include "circuits/framework/circuit.h"
#include "circuits/convolution/audiofileloading.h"
#include "circuits/framework/jsimpleresample.h"
#include "presets/sharedfolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

// Level conversions ------------------------------------------------------------------

float gainToDecibels (float x)
{
    return x > 0.0f ? 2.0f * 4.328f * std::log (x) : std::numeric_limits<float>::lowest();
}

float decibelsToGain (float dB)
{
    // The lowest float is minus infinity; a NaN level is silence too, so a
    // broken value can never blow up a gain ramp.
    if (! (dB > std::numeric_limits<float>::lowest()))
        return 0.0f;
    return std::exp (dB * 0.1155268f);
}

namespace
{
constexpr int kSettingsVersion = 402;
constexpr double kDefaultPickupRms = 1.0000515;
constexpr double kPickupScale = 1.4144271570014144;
// What "save_pickup_rms_default" writes when the tree has no pickup_rms.
constexpr double kSavedPickupRmsFallback = 2.829;

bool isOne (const juce::var& v)
{
    return static_cast<double> (v) == 1.0;
}

// A var as float without leaving float's range (NaN stays NaN).
float toFloat (const juce::var& v)
{
    const double d = static_cast<double> (v);
    if (std::isnan (d))
        return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float> (std::clamp (d, double (std::numeric_limits<float>::lowest()),
                                           double (std::numeric_limits<float>::max())));
}

bool isStreaming (const jcEngineHost* host)
{
    return host != nullptr && host->isStreaming();
}

struct SubChainName
{
    const char* name;
    int chain, subChain;
};

constexpr SubChainName kEnableNames[] = {
    { "bEnableStompsA", 0, 0 }, { "bEnableStompsB", 1, 0 }, { "bEnableAmpsA", 0, 1 },
    { "bEnableAmpsB", 1, 1 },   { "bEnableEffectsA", 0, 2 }, { "bEnableEffectsB", 1, 2 },
};

constexpr SubChainName kCountNames[] = {
    { "iStompsA", 0, 0 }, { "iAmpsA", 0, 1 }, { "iEffectsA", 0, 2 },
    { "iStompsB", 1, 0 }, { "iAmpsB", 1, 1 }, { "iEffectsB", 1, 2 },
};

constexpr SubChainName kAnyNames[] = {
    { "bStompsA_any", 0, 0 }, { "bAmpsA_any", 0, 1 }, { "bEffectsA_any", 0, 2 },
    { "bStompsB_any", 1, 0 }, { "bAmpsB_any", 1, 1 }, { "bEffectsB_any", 1, 2 },
};

constexpr const char* kFilterHzNames[7] = {
    "outputfilter_0_hz", "outputfilter_1_hz", "outputfilter_2_hz", "outputfilter_3_hz",
    "outputfilter_4_hz", "outputfilter_5_hz", "outputfilter_6_hz",
};
// The high-pass (0) and the low-pass (6) have no gain.
constexpr const char* kFilterDbNames[7] = {
    nullptr, "outputfilter_1_db", "outputfilter_2_db", "outputfilter_3_db", "outputfilter_4_db", "outputfilter_5_db", nullptr,
};

using qv::kMinusInfinityDb; // gain 0

// The global settings: each one's name, its control as the player meets it
// (label, unit, range, default, whole numbers), and how the engine treats it.
// A value read from a preset, a host state or the command line, or set live,
// is held to the range: the range of the control that turns it or, for one
// no control turns, of what the engine itself writes or its stage can play.
struct GlobalSetting
{
    const char* name;
    qv::controlrange control;
    // An on/off setting is 0 (off) or 1 (on), or a flag; nothing else.
    bool onOff;
    // Read from the tree with the control's default (the others answer
    // with a state of their own).
    bool plain;
    // Written back by a preset reset, in the table's order (the reverb's
    // values follow on their own once the reverb is off).
    bool reset;
    // The global reverb circuit's parameter behind the setting.
    const char* reverbParameter = nullptr;
    // The profile band the setting is (profilebandfilters::Band), or -1.
    int band = -1;
    // A text setting's default; the setting then takes texts only.
    const char* text = nullptr;
};

constexpr bool kOnOff = true, kRanged = false, kPlain = true, kOwn = false, kReset = true, kKept = false;

constexpr GlobalSetting kGlobalSettings[] = {
    { "bEnableStompsA", { "Chain A stomps", "", 0, 1, 1, true }, kOnOff, kOwn, kReset },
    { "bEnableStompsB", { "Chain B stomps", "", 0, 1, 1, true }, kOnOff, kOwn, kReset },
    { "bEnableAmpsA", { "Chain A amps", "", 0, 1, 1, true }, kOnOff, kOwn, kReset },
    { "bEnableAmpsB", { "Chain B amps", "", 0, 1, 1, true }, kOnOff, kOwn, kReset },
    { "bEnableEffectsA", { "Chain A effects", "", 0, 1, 1, true }, kOnOff, kOwn, kReset },
    { "bEnableEffectsB", { "Chain B effects", "", 0, 1, 1, true }, kOnOff, kOwn, kReset },
    { "monoize", { "Mono input", "", 0, 1, 1, true }, kOnOff, kPlain, kReset },
    { "pickup_rms", { "Pickup level", "", 0.0, 4.0, kDefaultPickupRms }, kRanged, kOwn, kReset },
    { "pickup_rms_enabled", { "Pickup level on", "", 0, 1, 0, true }, kOnOff, kOwn, kReset },
    // The knobs turn -24 to +24 dB; the level learning sets up to +32 dB.
    { "inputadjustdb", { "Input level", "dB", kMinusInfinityDb, 32.0, 0.0 }, kRanged, kPlain, kReset },
    { "outputadjustdb", { "Output level", "dB", kMinusInfinityDb, 32.0, 0.0 }, kRanged, kPlain, kReset },
    { "noisegate", { "Noise gate", "", 0.0, 1.0, 0.0 }, kRanged, kPlain, kReset },
    { "chain_mix", { "Chain mix", "", 0.0, 1.0, 0.5 }, kRanged, kPlain, kReset },
    { "chain_b_invert", { "Chain B phase invert", "", 0, 1, 0, true }, kOnOff, kPlain, kReset },
    { "chain_a_pan", { "Chain A pan", "", 0.0, 1.0, 0.5 }, kRanged, kPlain, kReset },
    { "chain_b_pan", { "Chain B pan", "", 0.0, 1.0, 0.5 }, kRanged, kPlain, kReset },
    { "chain_a_delay_ms", { "Chain A delay", "ms", 0.0, 50.0, 0.0 }, kRanged, kPlain, kReset },
    { "chain_b_delay_ms", { "Chain B delay", "ms", 0.0, 50.0, 0.0 }, kRanged, kPlain, kReset },
    { "outputfilter_enable", { "Output EQ", "", 0, 1, 0, true }, kOnOff, kPlain, kReset },
    { "outputfilter_1_db", { "Output EQ band 1 gain", "dB", -24.0, 24.0, 0.0 }, kRanged, kPlain, kReset },
    { "outputfilter_2_db", { "Output EQ band 2 gain", "dB", -24.0, 24.0, 0.0 }, kRanged, kPlain, kReset },
    { "outputfilter_3_db", { "Output EQ band 3 gain", "dB", -24.0, 24.0, 0.0 }, kRanged, kPlain, kReset },
    { "outputfilter_4_db", { "Output EQ band 4 gain", "dB", -24.0, 24.0, 0.0 }, kRanged, kPlain, kReset },
    { "outputfilter_5_db", { "Output EQ band 5 gain", "dB", -24.0, 24.0, 0.0 }, kRanged, kPlain, kReset },
    { "outputfilter_0_hz", { "Output EQ low cut", "Hz", 10.0, 24000.0, 25.0 }, kRanged, kPlain, kReset },
    { "outputfilter_1_hz", { "Output EQ band 1 frequency", "Hz", 10.0, 24000.0, 180.0 }, kRanged, kPlain, kReset },
    { "outputfilter_2_hz", { "Output EQ band 2 frequency", "Hz", 10.0, 24000.0, 300.0 }, kRanged, kPlain, kReset },
    { "outputfilter_3_hz", { "Output EQ band 3 frequency", "Hz", 10.0, 24000.0, 600.0 }, kRanged, kPlain, kReset },
    { "outputfilter_4_hz", { "Output EQ band 4 frequency", "Hz", 10.0, 24000.0, 1000.0 }, kRanged, kPlain, kReset },
    { "outputfilter_5_hz", { "Output EQ band 5 frequency", "Hz", 10.0, 24000.0, 4000.0 }, kRanged, kPlain, kReset },
    { "outputfilter_6_hz", { "Output EQ high cut", "Hz", 10.0, 24000.0, 19000.0 }, kRanged, kPlain, kReset },
    { "compression_threshold", { "Compression threshold", "", 0.0, 1.0, 0.08 }, kRanged, kPlain, kReset },
    { "compression_bass_hz", { "Compression bass", "Hz", 10.0, 1000.0, 85.0 }, kRanged, kPlain, kReset },
    { "compression_gain_db", { "Compression gain", "dB", -24.0, 24.0, 4.0 }, kRanged, kPlain, kReset },
    { "compression_amount", { "Compression amount", "", 0.0, 1.0, 0.0 }, kRanged, kPlain, kReset },
    { "compression_enable", { "Compression", "", 0, 1, 0, true }, kOnOff, kPlain, kReset },
    { "compression_attack_ms", { "Compression attack", "ms", 1.0, 1000.0, 20.0 }, kRanged, kPlain, kReset },
    // The global reverb's values, read from its circuit and reset on their
    // own (kResetReverbNames).
    { "global_reverb_enable", { "Reverb", "", 0, 1, 0, true }, kOnOff, kOwn, kKept },
    { "global_reverb_time", { "Reverb time", "", 0.0, 1.0, 0.5 }, kRanged, kOwn, kKept, "fTime" },
    { "global_reverb_size", { "Reverb size", "", 0.0, 1.0, 1.0 }, kRanged, kOwn, kKept, "fSize" },
    { "global_reverb_color", { "Reverb colour", "Hz", 20.0, 20000.0, 20000.0 }, kRanged, kOwn, kKept, "fColor" },
    { "global_reverb_mix", { "Reverb mix", "", 0.0, 1.0, 0.3 }, kRanged, kOwn, kKept, "fMix" },
    // Its eight rooms; the tails switch is taken and plays no part.
    { "global_reverb_mode", { "Reverb room", "", 0, 7, 0, true }, kRanged, kOwn, kKept, "iMode" },
    { "global_reverb_tails", { "Reverb tails", "", 0, 1, 0, true }, kOnOff, kOwn, kKept, "iTails" },
    { "profileamount", { "Output profile amount", "", 0.0, 1.0, 1.0 }, kRanged, kOwn, kKept },
    { "pickupprofileamount", { "Input profile amount", "", 0.0, 1.0, 1.0 }, kRanged, kOwn, kKept },
    // The profile bands, in the order of profileBands.
    { "IM_LOW", { "Input profile low", "dB", -12.0, 12.0, 0.0 }, kRanged, kOwn, kKept, nullptr, 0 },
    { "IM_MID", { "Input profile mid", "dB", -12.0, 12.0, 0.0 }, kRanged, kOwn, kKept, nullptr, 1 },
    { "IM_HIGH", { "Input profile high", "dB", -12.0, 12.0, 0.0 }, kRanged, kOwn, kKept, nullptr, 2 },
    { "IM_LPF", { "Input profile high cut", "Hz", 2000.0, 15000.0, 15000.0 }, kRanged, kOwn, kKept, nullptr, 3 },
    { "OM_LOW", { "Output profile low", "dB", -12.0, 12.0, 0.0 }, kRanged, kOwn, kKept, nullptr, 4 },
    { "OM_MID", { "Output profile mid", "dB", -12.0, 12.0, 0.0 }, kRanged, kOwn, kKept, nullptr, 5 },
    { "OM_HIGH", { "Output profile high", "dB", -12.0, 12.0, 0.0 }, kRanged, kOwn, kKept, nullptr, 6 },
    // Added after the limiter: the program itself only ever sends 0 dB.
    { "audition_gain", { "Audition level", "dB", kMinusInfinityDb, 12.0, 0.0 }, kRanged, kOwn, kKept },
    // The tuner's A4: a fourth and more either side of 440 Hz.
    { "a_reference", { "Tuner reference", "Hz", 300.0, 600.0, 440.0 }, kRanged, kOwn, kKept },
    { "tuner_standard", { "Tuning", "", 0, 0, 0 }, kRanged, kOwn, kKept, nullptr, -1, "Standard: E2 A2 D3 G3 B3 E4" },
};

const GlobalSetting* findGlobalSetting (const juce::String& name)
{
    for (const auto& s : kGlobalSettings)
        if (name == s.name)
            return &s;
    return nullptr;
}

// The profile band a name is (profilebandfilters::Band), or -1.
int findBand (const juce::String& name)
{
    const auto* s = findGlobalSetting (name);
    return s != nullptr ? s->band : -1;
}

// The global reverb's setting of that name, or none.
const GlobalSetting* findReverbSetting (const juce::String& name)
{
    const auto* s = findGlobalSetting (name);
    return s != nullptr && s->reverbParameter != nullptr ? s : nullptr;
}

// A value as a notice shows it: a text in quotes.
juce::String shownValue (const juce::var& value)
{
    if (value.isString())
        return "\"" + qv::shownOnOneLine (value.toString()) + "\"";
    if (value.isBool())
        return static_cast<bool> (value) ? "true" : "false";
    return value.toString();
}

// An on/off setting takes 0 and 1 (a flag too, as the editor's switches send
// it, and a text that is just one of them); anything else plays, and is
// kept, as the setting's default.
juce::String holdOnOff (const GlobalSetting& s, juce::var& value)
{
    if (value.isBool())
        return {};
    const double d = qv::numberInStoredValue (value);
    const bool valid = d == 0.0 || d == 1.0;
    const juce::String label (s.control.label);
    if (valid && ! value.isString())
        return {};
    const juce::String given = shownValue (value);
    const bool on = valid ? d == 1.0 : s.control.fallback == 1.0;
    value = on ? 1 : 0;
    if (valid)
        return label + " " + given + " was read as " + (on ? "on" : "off");
    return label + " " + given + " is neither on (1) nor off (0) and plays " + (on ? "on" : "off") + ", its default";
}

// A text setting takes texts only.
juce::String holdText (const GlobalSetting& s, juce::var& value)
{
    if (value.isString())
        return {};
    const juce::String given = shownValue (value);
    value = juce::String (s.text);
    return juce::String (s.control.label) + " " + given + " is no text and plays as \"" + s.text + "\", its default";
}

} // namespace

const qv::controlrange* jcEngine::findSettingRange (const juce::String& name)
{
    if (const auto* s = findGlobalSetting (name); s != nullptr && ! s->onOff && s->text == nullptr)
        return &s->control;
    return nullptr;
}

juce::String jcEngine::holdSettingToRange (const juce::String& name, juce::var& value)
{
    // A void value is what a tree holds for a setting the engine had no
    // value for when it saved; it plays as it always has.
    const auto* s = findGlobalSetting (name);
    if (s == nullptr || value.isVoid())
        return {};
    if (s->onOff)
        return holdOnOff (*s, value);
    if (s->text != nullptr)
        return holdText (*s, value);
    if (value.isBool())
    {
        // A flag is no level: it would play as 1 of the control's unit.
        const juce::String given = shownValue (value);
        value = s->control.whole ? juce::var (static_cast<int> (s->control.fallback)) : juce::var (s->control.fallback);
        return juce::String (s->control.label) + " " + given + " is not a number and plays at "
               + qv::describeValue (s->control, s->control.fallback) + ", its default";
    }
    return qv::holdToRange (s->control, value);
}

namespace
{
// A setting outside the table that holds no finite number plays, and is
// kept, as 0.
juce::String keepSettingANumber (const juce::String& name, juce::var& value)
{
    if (! value.isDouble() || std::isfinite (static_cast<double> (value)))
        return {};
    const juce::String problem = name + " " + value.toString() + " plays as 0";
    value = 0;
    return problem;
}

constexpr const char* kResetReverbNames[] = {
    "global_reverb_enable", "global_reverb_time", "global_reverb_size", "global_reverb_color",
    "global_reverb_mix",    "global_reverb_mode", "global_reverb_tails",
};

constexpr const char* kOutputFilterResetNames[] = {
    "outputfilter_0_hz", "outputfilter_1_hz", "outputfilter_2_hz", "outputfilter_3_hz",
    "outputfilter_4_hz", "outputfilter_5_hz", "outputfilter_6_hz", "outputfilter_1_db",
    "outputfilter_2_db", "outputfilter_3_db", "outputfilter_4_db", "outputfilter_5_db",
};

// Every command name. A preset's settings tree may hold any of them (written
// by an old or a foreign program); only the ones that merely set a value are
// applied from it.
struct CommandName
{
    const char* name;
    bool valueOnly;
};

constexpr CommandName kCommandNames[] = {
    { "LOAD_PRESET_FROM_CURRENT_BANK", false },
    { "global_streaming_routing", false },
    { "global_streaming_routing_mute_toggle", false },
    { "globalclean", false },
    { "tuner_sound", false },
    { "audition", false },
    { "audition_absolute_path", false },
    { "audition_gain", true },
    { "a_reference", true },
    { "tuner_standard", true },
    { "input_learn", false },
    { "output_learn", false },
    { "profileamount", true },
    { "pickupprofileamount", true },
    { "profilenow", false },
    { "pickupprofilenow", false },
    { "profilenowquick", false },
    { "pickupprofilenowquick", false },
    { "deactivate_vexil", false },
    { "profilefilename", false },
    { "pickupprofilefilename", false },
    { "user_profile_dropdown_save", false },
    { "user_profile_dropdown_load", false },
    { "user_profile_dropdown_delete", false },
    { "outputfilter_reset", false },
    { "save_pickup_rms_default", false },
    { "load_pickup_rms_default", false },
};

} // namespace

bool jcEngine::isGlobalSettingName (const juce::String& name)
{
    if (findGlobalSetting (name) != nullptr)
        return true;
    for (const auto& c : kCommandNames)
        if (name == c.name)
            return true;
    // The profile matchers' settings and the texts the profiling panels store.
    static const char* const profiling[] = { "profileenable", "pickupprofileenable", "reset_input_vexil_on_reload",
                                             "im m_cSourceInstrument", "im m_cTargetInstrument",
                                             "im m_cTargetConfiguration" };
    for (const auto* p : profiling)
        if (name == p)
            return true;
    return false;
}

// Tree access ---------------------------------------------------------------------------

// A preset save may read the tree on another thread, so every access is
// under settingsLock; an invalid tree (a preset composing before its
// settings record arrived) drops writes and answers defaults.

juce::var jcEngine::readSetting (const juce::String& name, const juce::var& fallback)
{
    const juce::ScopedLock lock (settingsLock);
    if (! settings.isValid())
        return fallback;
    return settings.getProperty (name, fallback);
}

void jcEngine::storeSetting (const juce::String& name, const juce::var& value, bool force)
{
    {
        const juce::ScopedLock lock (settingsLock);
        if (! settings.isValid() || (! force && settings.hasProperty (name)))
            return;
        settings.setProperty (name, value, nullptr);
    }
    markPresetModified (true);
}

void jcEngine::removeSetting (const juce::String& name)
{
    const juce::ScopedLock lock (settingsLock);
    if (settings.isValid())
        settings.removeProperty (name, nullptr);
}

juce::ValueTree jcEngine::getSettingsCopy()
{
    const juce::ScopedLock lock (settingsLock);
    return settings.isValid() ? settings.createCopy() : juce::ValueTree();
}

void jcEngine::markPresetModified (bool modified)
{
    changeCounter.fetch_add (1);
    presetModified.store (modified);
}

// Reading --------------------------------------------------------------------------------

juce::var jcEngine::getGlobalSetting (const juce::String& name)
{
    if (name.isEmpty())
        return {};

    // Stored settings.
    for (const auto& e : kEnableNames)
    {
        if (name == e.name)
        {
            bool on;
            {
                const juce::ScopedLock lock (processingLock);
                on = subChainEnabled[e.chain * 3 + e.subChain];
            }
            return readSetting (name, on ? 1 : 0);
        }
    }
    if (const auto* s = findGlobalSetting (name); s != nullptr && s->plain)
        return readSetting (name, s->control.whole ? juce::var (static_cast<int> (s->control.fallback))
                                                   : juce::var (s->control.fallback));

    if (name == "pickup_rms")
    {
        bool missing;
        {
            const juce::ScopedLock lock (settingsLock);
            missing = settings.isValid() && ! settings.hasProperty (name);
        }
        if (missing)
        {
            // A preset without its own pickup level takes the player's default.
            const double rms = readSharedSettingDouble ("default_pickup_rms", kDefaultPickupRms);
            {
                const juce::ScopedLock lock (settingsLock);
                if (settings.isValid() && ! settings.hasProperty (name))
                    settings.setProperty (name, rms, nullptr);
            }
            const juce::ScopedLock lock (processingLock);
            if (pickupEnabled)
                pickupFactor = static_cast<float> (rms * kPickupScale);
        }
        return readSetting (name, kDefaultPickupRms);
    }
    if (name == "pickup_rms_enabled")
    {
        bool on;
        {
            const juce::ScopedLock lock (processingLock);
            on = pickupEnabled;
        }
        return readSetting (name, on ? 1 : 0);
    }

    if (name == "global_reverb_enable")
    {
        bool on;
        {
            const juce::ScopedLock lock (processingLock);
            on = reverbEnabled;
        }
        return readSetting (name, on ? 1 : 0);
    }
    if (const auto* r = findReverbSetting (name))
    {
        juce::var fallback;
        {
            const juce::ScopedLock lock (processingLock);
            if (globalReverb != nullptr)
                fallback = globalReverb->getStoredValue (r->reverbParameter);
        }
        return readSetting (name, fallback);
    }

    if (const int band = findBand (name); band >= 0)
    {
        const juce::ScopedLock lock (processingLock);
        return profileBands[band];
    }

    // The profile matchers' settings and queries (engineprofile.cpp).
    {
        bool handled = false;
        auto answer = readProfilingSetting (name, handled);
        if (handled)
            return answer;
    }

    // Queries.
    if (name == "global_streaming_routing")
        return getStreamingRouting();
    if (name == "global_streaming_routing_mute")
        return getStreamingRouting() == 2;
    if (name == "global_streaming_routing_mute_notification")
        return getStreamingRouting() == 2 ? juce::String ("Global mute is currently active.") : juce::String();
    if (name == "globalclean")
        return getStreamingRouting() == 1;

    for (const auto& c : kCountNames)
        if (name == c.name)
            return getNumModules (c.chain, c.subChain);
    for (const auto& c : kAnyNames)
        if (name == c.name)
            return getNumModules (c.chain, c.subChain) > 0;
    if (name == "chains_enabled")
    {
        const juce::ScopedLock lock (moduleListLock);
        return ! activeModules[0].empty() && ! activeModules[1].empty();
    }

    if (name == "cpuusage")
    {
        const juce::ScopedLock processing (processingLock);
        const juce::ScopedLock lock (cpuLoadLock);
        // Unsigned steps keep the ring index right across the counter's wrap.
        const auto written = static_cast<unsigned> (cpuLoadWrite.load());
        int pending = static_cast<int> (written - static_cast<unsigned> (cpuLoadRead));
        pending = std::clamp (pending, 0, kCpuLoadCapacity);
        juce::MemoryBlock block (static_cast<size_t> (pending) * sizeof (float));
        auto* out = static_cast<float*> (block.getData());
        for (int k = 0; k < pending; ++k)
        {
            const unsigned i = written - static_cast<unsigned> (pending) + static_cast<unsigned> (k);
            out[k] = cpuLoad[i % static_cast<unsigned> (kCpuLoadCapacity)].load (std::memory_order_relaxed);
        }
        cpuLoadRead = static_cast<int> (written);
        return block;
    }

    if (name == "audition")
    {
        const juce::SpinLock::ScopedLockType swap (auditionLock);
        return auditionPlayer != nullptr;
    }
    if (name == "auditionenabled")
        return isStreaming (host);
    if (name == "audio_is_streaming")
        return isStreaming (host) && getSampleRate() > 0.0f;
    if (name == "audition_gain")
    {
        const juce::ScopedLock lock (processingLock);
        return auditionGainDb;
    }
    if (name == "a_reference")
    {
        const juce::ScopedLock lock (processingLock);
        return tunerReference;
    }
    if (name == "tuner_standard")
    {
        const juce::ScopedLock lock (processingLock);
        return tunerStandard;
    }
    if (name == "input_learn" || name == "output_learn")
    {
        const juce::ScopedLock lock (processingLock);
        return (name == "input_learn" ? inputLearnSamples : outputLearnSamples) >= 1;
    }

    if (name == "daclevel" || name == "dacdb" || name == "inputlevel" || name == "inputlevel_nosmoothed"
        || name == "outputlevel")
    {
        const juce::ScopedLock lock (processingLock);
        if (name == "daclevel")
            return converterLevel;
        if (name == "dacdb")
            return gainToDecibels (converterLevel);
        if (name == "inputlevel")
            return inputLevel;
        if (name == "inputlevel_nosmoothed")
            return inputLevelUnsmoothed;
        return outputLevel;
    }
    if (name == "inputdb" || name == "outputdb")
    {
        float level;
        {
            const juce::ScopedLock lock (processingLock);
            level = name == "inputdb" ? inputLevel : outputLevel;
        }
        if (level == 0.0f || ! isStreaming (host))
            return {};
        return gainToDecibels (level);
    }
    if (name == "limitingamount")
    {
        const juce::ScopedLock lock (processingLock);
        if (std::abs (outputStage.limiter.amount) < 1e-20f)
            outputStage.limiter.amount = 0.0f;
        return outputStage.limiter.amount;
    }
    if (name == "compression_current_db")
    {
        const juce::ScopedLock lock (processingLock);
        return static_cast<double> (compressor.getCurrentCompressionDb());
    }

    if (name == "noisegate_opened_coeff" || name == "noisegate_closed_coeff")
    {
        double opening = 1.0;
        {
            const juce::ScopedLock lock (processingLock);
            if (gate.enabled)
                opening = gate.getOpening();
        }
        return name == "noisegate_opened_coeff" ? opening : 1.0 - opening;
    }

    if (name == "tuner_frequency" || name == "tuner_cents" || name == "tuner_note")
    {
        // Without streaming audio or with the tuner off there is no reading.
        if (! isStreaming (host) || ! tuner.on.load())
            return name == "tuner_frequency" ? juce::var (1.0) : name == "tuner_cents" ? juce::var (0.0) : juce::var ("...");
        const juce::ScopedLock lock (processingLock);
        if (name == "tuner_frequency")
            return static_cast<double> (tuner.smoothed);
        if (name == "tuner_cents")
            return static_cast<double> (tuner.cents);
        return tuner.notes[static_cast<size_t> (std::clamp (tuner.note, 0, qv::kTunerTableSize - 1))].name;
    }
    if (name == "tuner_lock" || name == "tuner_cents_visibility")
    {
        if (! tuner.on.load())
            return 0.0;
        const juce::ScopedLock lock (processingLock);
        return tuner.lockValue();
    }

    if (name == "save_pickup_rms_default" || name == "load_pickup_rms_default")
        return 0;

    if (name == "gigmode")
    {
        const juce::ScopedLock lock (editorLock);
        return attachedEditor != nullptr && attachedEditor->getGigMode() ? 1 : 0;
    }

    return readSetting (name, {});
}

// Writing --------------------------------------------------------------------------------

bool jcEngine::setGlobalSetting (const juce::String& name, const juce::var& value, bool shouldStore, bool force)
{
    if (name.isEmpty())
        return false;

    if (name == "LOAD_PRESET_FROM_CURRENT_BANK")
    {
        // Runs without the message-thread lock: the message thread may be
        // waiting on this engine, and the load takes the engine's own locks.
        if (store != nullptr)
        {
            const auto bank = readSetting ("bank_uuid", juce::String()).toString();
            // Without a bank there is nothing to choose from, and no file
            // went missing either.
            if (bank.isEmpty())
            {
                showNotification ("MIDI program change " + juce::String (static_cast<int> (value))
                                      + ": there is no current bank. Load a preset from a bank first; program "
                                        "changes then choose among that bank's presets.",
                                  {});
                return true;
            }
            const auto uuid = store->getPresetUUIDAt (bank, static_cast<int> (value));
            loadPreset (bank, uuid);
        }
        return true;
    }

    // A silent module skips its blocks; a changed setting must reach it.
    wakeAllModules();

    // Whichever door a value comes through, it plays, and is stored, held
    // to its control's range.
    juce::var held = value;
    holdSettingToRange (name, held);

    bool isCommand = false;
    const bool answer = dispatchSetting (name, held, isCommand);

    if (isCommand)
    {
        // Commands never leave their name in the tree.
        removeSetting (name);
        return answer;
    }

    if (shouldStore)
        storeSetting (name, held, force);
    return answer;
}

bool jcEngine::dispatchSetting (const juce::String& name, const juce::var& value, bool& isCommand)
{
    isCommand = false;
    const float rate = getSampleRate();

    // Stored settings ------------------------------------------------------------

    for (const auto& e : kEnableNames)
    {
        if (name == e.name)
        {
            const bool on = isOne (value);
            bool changed;
            {
                const juce::ScopedLock lock (processingLock);
                bool& flag = subChainEnabled[e.chain * 3 + e.subChain];
                changed = flag != on;
                flag = on;
                if (changed)
                    rebuildActiveModuleLists();
            }
            if (changed)
                refreshSubChainView (e.chain, e.subChain);
            return true;
        }
    }

    if (name == "monoize")
    {
        const juce::ScopedLock lock (processingLock);
        monoize = isOne (value);
        return true;
    }
    if (name == "inputadjustdb" || name == "outputadjustdb")
    {
        const float dB = toFloat (value);
        const float gain = decibelsToGain (dB);
        const juce::ScopedLock lock (processingLock);
        (name == "inputadjustdb" ? inputGain : outputGain).setTarget (gain, rate);
        // Level learning starts from the current value.
        (name == "inputadjustdb" ? inputAdjustDb : outputAdjustDb) = std::isfinite (dB) ? dB : 0.0f;
        return true;
    }
    if (name == "noisegate")
    {
        // The gate's formulas hold for amounts 0 to 1 only.
        float amount = toFloat (value);
        amount = amount >= 0.0f ? std::min (amount, 1.0f) : 0.0f;
        const juce::ScopedLock lock (processingLock);
        gate.setAmount (amount, rate);
        return true;
    }
    if (name == "pickup_rms")
    {
        const double rms = static_cast<double> (value);
        const juce::ScopedLock lock (processingLock);
        pickupFactor = pickupEnabled ? static_cast<float> (rms * kPickupScale) : 1.0f;
        return true;
    }
    if (name == "pickup_rms_enabled")
    {
        const bool on = isOne (value);
        const double rms = static_cast<double> (readSetting ("pickup_rms", kDefaultPickupRms));
        const juce::ScopedLock lock (processingLock);
        if (on != pickupEnabled)
        {
            pickupEnabled = on;
            pickupFactor = on ? static_cast<float> (rms * kPickupScale) : 1.0f;
        }
        return true;
    }
    if (name == "chain_mix")
    {
        const float mix = toFloat (value);
        const juce::ScopedLock lock (processingLock);
        chainWeight[1] = mix;
        chainWeight[0] = 1.0f - mix;
        return true;
    }
    if (name == "chain_b_invert")
    {
        const juce::ScopedLock lock (processingLock);
        chainBInvert = isOne (value);
        return true;
    }
    if (name == "chain_a_pan" || name == "chain_b_pan")
    {
        const int chain = name == "chain_a_pan" ? 0 : 1;
        const float pan = toFloat (value);
        const juce::ScopedLock lock (processingLock);
        chainPan[chain] = pan;
        panGain[chain][0] = 2.0f * (1.0f - pan);
        panGain[chain][1] = 2.0f * pan;
        return true;
    }
    if (name == "chain_a_delay_ms" || name == "chain_b_delay_ms")
    {
        const int chain = name == "chain_a_delay_ms" ? 0 : 1;
        // Held to its range on the way in.
        const double ms = static_cast<double> (value);
        const juce::ScopedLock lock (processingLock);
        chainDelay[chain].setDelayMs (ms);
        return true;
    }
    if (name == "outputfilter_enable")
    {
        const juce::ScopedLock lock (processingLock);
        outputFilters.enabled = isOne (value);
        return true;
    }
    for (int i = 0; i < 7; ++i)
    {
        const bool isHz = name == kFilterHzNames[i];
        const bool isDb = ! isHz && kFilterDbNames[i] != nullptr && name == kFilterDbNames[i];
        if (! isHz && ! isDb)
            continue;
        const double v = static_cast<double> (value);
        if (! std::isfinite (v) || (isHz && v <= 0.0))
            return true; // no filter has such a frequency or gain; stored all the same
        const juce::ScopedLock lock (processingLock);
        auto& stage = outputFilters.stage[i];
        if (isHz && v != stage.frequency)
            outputFilters.setStage (i, rate, v, stage.gainDB);
        else if (isDb && v != stage.gainDB)
            outputFilters.setStage (i, rate, stage.frequency, v);
        return true;
    }

    if (name.startsWith ("compression_"))
    {
        const juce::ScopedLock lock (processingLock);
        const float v = toFloat (value);
        if (name == "compression_attack_ms")
            compressor.setAttackMs (v);
        else if (name == "compression_threshold")
            compressor.setThreshold (v);
        else if (name == "compression_gain_db")
            compressor.setGainDb (v);
        else if (name == "compression_bass_hz")
            compressor.setBassHz (v);
        else if (name == "compression_amount")
            compressor.setAmount (v);
        else if (name == "compression_enable")
            compressor.setEnabled (isOne (value));
        return true; // any other compression_ name is a plain stored value
    }

    if (name == "global_reverb_enable")
    {
        const bool on = isOne (value);
        const juce::ScopedLock lock (processingLock);
        if (on && ! reverbEnabled && globalReverb != nullptr)
            globalReverb->reset();
        reverbEnabled = on;
        return true;
    }
    if (const auto* r = findReverbSetting (name))
    {
        const juce::ScopedLock lock (processingLock);
        if (name == "global_reverb_mix")
            reverbMix = toFloat (value);
        if (globalReverb != nullptr)
        {
            const juce::var v = r->control.whole ? juce::var (static_cast<int> (value))
                                                 : juce::var (static_cast<double> (value));
            globalReverb->storeAndApplyParameter (r->reverbParameter, v, false, true);
        }
        return true;
    }

    if (const int band = findBand (name); band >= 0)
    {
        setProfileBand (band, toFloat (value));
        return true;
    }

    // The profile matchers' enables and commands (engineprofile.cpp).
    {
        bool handled = false;
        const bool answer = dispatchProfilingSetting (name, value, handled, isCommand);
        if (handled)
            return answer;
    }

    if (name == "tempoChanged")
    {
        if (host != nullptr)
            host->setTempo (toFloat (value));
        return true;
    }

    // Commands -------------------------------------------------------------------

    if (name == "save_pickup_rms_default" || name == "load_pickup_rms_default")
    {
        // A composing preset must not touch the player's defaults.
        if (composing.load())
        {
            isCommand = true;
            return true;
        }
        if (name == "save_pickup_rms_default")
        {
            const double rms = static_cast<double> (readSetting ("pickup_rms", kSavedPickupRmsFallback));
            writeSharedSetting ("default_pickup_rms", juce::String (rms));
        }
        else
        {
            setGlobalSetting ("pickup_rms", readSharedSettingDouble ("default_pickup_rms", kDefaultPickupRms), true, true);
        }
        return true; // stored like a setting
    }

    const bool command = std::any_of (std::begin (kCommandNames), std::end (kCommandNames),
                                      [&name] (const CommandName& c) { return name == c.name; });
    if (! command)
        return true; // any other name is a per-preset value

    isCommand = true;

    if (name == "global_streaming_routing")
    {
        setStreamingRouting (static_cast<int> (value));
        return true;
    }
    if (name == "global_streaming_routing_mute_toggle")
    {
        bool mute;
        {
            const juce::ScopedLock lock (processingLock);
            mute = routingMode != 2;
            routingMode = mute ? 2 : 0;
        }
        if (host != nullptr)
            host->setOutputMuted (mute);
        return true;
    }
    if (name == "globalclean")
    {
        const bool clean = static_cast<int> (value) == 1;
        {
            const juce::ScopedLock lock (processingLock);
            routingMode = clean ? 1 : 0;
        }
        if (! clean && host != nullptr)
            host->setOutputMuted (false);
        return true;
    }
    if (name == "audition")
    {
        setAudition (getSharedDataFolder() + "/", value.toString());
        return true;
    }
    if (name == "audition_absolute_path")
    {
        setAudition ({}, value.toString());
        return true;
    }
    if (name == "audition_gain")
    {
        const float dB = toFloat (value);
        const juce::ScopedLock lock (processingLock);
        auditionGainDb = dB;
        auditionGain = decibelsToGain (dB);
        return true;
    }
    if (name == "a_reference")
    {
        // A reference that is no frequency would break the note table.
        const double hz = static_cast<double> (value);
        if (std::isfinite (hz) && hz > 0.0)
        {
            const juce::ScopedLock lock (processingLock);
            tunerReference = hz;
            buildNoteTable();
        }
        return true;
    }
    if (name == "tuner_standard")
    {
        const juce::ScopedLock lock (processingLock);
        tunerStandard = value.toString();
        return true;
    }
    if (name == "input_learn" || name == "output_learn")
    {
        const bool streaming = isStreaming (host);
        const juce::ScopedLock lock (processingLock);
        const bool input = name == "input_learn";
        int& counter = input ? inputLearnSamples : outputLearnSamples;
        float& peak = input ? inputLearnPeak : outputLearnPeak;
        if (rate > 0.0f && streaming && counter <= 0)
        {
            peak = 0.0f;
            counter = static_cast<int> (rate * 5.0);
        }
        else
        {
            counter = 0; // a second press stops a running learn
        }
        return true;
    }
    if (name == "outputfilter_reset")
    {
        const juce::ScopedLock lock (processingLock);
        for (const auto* filterName : kOutputFilterResetNames)
            resetGlobalSetting (filterName);
        return true;
    }

    // tuner_sound: nothing to do.
    return true;
}

bool jcEngine::applyStoredSetting (const juce::String& name, const juce::var& value, juce::StringArray* problems)
{
    for (const auto& c : kCommandNames)
        if (name == c.name && ! c.valueOnly)
            return false;
    if (name.isEmpty())
        return false;
    // A file's value outside what its control can set is brought into that
    // range, in the tree too, so that saving the preset again keeps the
    // value that plays.
    juce::var kept = value;
    auto problem = holdSettingToRange (name, kept);
    if (problem.isEmpty())
        problem = keepSettingANumber (name, kept);
    if (problem.isNotEmpty())
    {
        storeSetting (name, kept, true);
        if (problems != nullptr)
            problems->add (problem);
    }
    setGlobalSetting (name, kept, false, true);
    return true;
}

void jcEngine::resetGlobalSetting (const juce::String& name)
{
    removeSetting (name);
    const auto fallback = getGlobalSetting (name);
    setGlobalSetting (name, fallback, true, false);
}

void jcEngine::presetParameterReset()
{
    {
        const juce::ScopedLock lock (processingLock);
        tuner.on.store (false);
        buildNoteTable();
        gate.enabled = false;
        inputProfiling.store (false);
        outputProfiling.store (false);
        profileAmount[0] = profileAmount[1] = 1.0f;
        auditionGainDb = 0.0f;
        auditionGain = 1.0f;
    }

    {
        const juce::ScopedLock lock (settingsLock);
        settings = juce::ValueTree ("preset");
        settings.setProperty ("version", kSettingsVersion, nullptr);
    }
    updatePresetName();

    {
        const juce::ScopedLock lock (processingLock);
        std::fill (std::begin (profileBands), std::end (profileBands), 0.0f);
        profileBands[3] = 15000.0f; // IM_LPF
        // The filters follow the values at once, so that they never play
        // gains the bands no longer say.
        for (int band = 0; band < profilebandfilters::bandCount; ++band)
            profileFilters.setBand (band, profileBands[band]);
        bool changed = false;
        for (auto& enabled : subChainEnabled)
        {
            changed |= ! enabled;
            enabled = true;
        }
        // The writes below see the flags already on and would not rebuild.
        if (changed)
            rebuildActiveModuleLists();
        pickupEnabled = false;
    }

    for (const auto& s : kGlobalSettings)
        if (s.reset)
            setGlobalSetting (s.name, getGlobalSetting (s.name), true, false);
    {
        const juce::ScopedLock lock (processingLock);
        reverbEnabled = false;
    }
    for (const auto* name : kResetReverbNames)
        setGlobalSetting (name, getGlobalSetting (name), true, false);

    {
        const juce::ScopedLock lock (processingLock);
        inputLearnSamples = outputLearnSamples = 0;
        outputStage.limiter.reset();
        const juce::SpinLock::ScopedLockType swap (auditionLock);
        auditionLimiter.reset();
        converterLevel = inputLevel = inputLevelUnsmoothed = outputLevel = 0.0f;
        lastBlockSize = 0;
    }

    changeCounter.store (0);
    markPresetModified (false);
}

// Routing and host window --------------------------------------------------------------

int jcEngine::getStreamingRouting()
{
    const juce::ScopedLock lock (processingLock);
    return routingMode;
}

void jcEngine::setStreamingRouting (int mode)
{
    {
        const juce::ScopedLock lock (processingLock);
        routingMode = mode;
    }
    // Clean (1) and direct (3) leave the processor's mute as it was.
    if (host != nullptr && (mode == 0 || mode == 2))
        host->setOutputMuted (mode == 2);
}

void jcEngine::openAudioMidiSettings()
{
    if (host != nullptr)
        if (auto* window = host->getHostWindow())
            window->say ("audioMidiSettings", {}, {}, {});
}

void jcEngine::toggleGigMode()
{
    if (host != nullptr)
        if (auto* window = host->getHostWindow())
            window->say ("toggle_gigmode", {}, {}, {});
}

void jcEngine::refreshSubChainView (int chain, int subChain)
{
    if (! onTheMessageThread())
    {
        refreshEditorViews (true);
        return;
    }
    if (auto* editor = getEditorHooks(); editor != nullptr && editor->isCurrentView (chain, subChain))
        editor->refreshModuleViews();
}

// genericlistener ----------------------------------------------------------------------

void jcEngine::say (const juce::String& name, const juce::var& v1, const juce::var& v2, const juce::var& v3)
{
    sayThunk (name, v1, v2, v3);
}

void jcEngine::sayThunk (const juce::String& name, const juce::var& v1, const juce::var& v2, const juce::var& v3)
{
    juce::ignoreUnused (v2, v3);
    setGlobalSetting (name, v1, true, true);
}

// Audition -------------------------------------------------------------------------------

void jcEngine::setAudition (const juce::String& folder, const juce::String& name)
{
    // Players are only ever freed here, under the processing lock; the one
    // that stops waits in retiredAudition so a block never frees it.
    {
        const juce::ScopedLock lock (processingLock);
        const juce::SpinLock::ScopedLockType swap (auditionLock);
        if (name.isEmpty() || (auditionPlayer != nullptr && auditionPlayer->name == name))
        {
            retiredAudition.reset();
            retiredAudition = std::move (auditionPlayer);
            return;
        }
    }

    const float rate = getSampleRate();
    if (! isStreaming (host) || ! (rate > 0.0f))
        return;

    // The file is read outside the lock so the audio keeps running meanwhile.
    // A name from a preset or a host state stays inside the shared folder;
    // the absolute-path command names a file the player chose.
    auto player = std::make_unique<qv::auditionplayer>();
    player->name = name;
    const auto fileFor = [&folder] (const juce::String& n) -> juce::String {
        if (folder.isEmpty())
            return juce::File::isAbsolutePath (n) ? n : juce::String();
        const auto file = qv::resolveSharedDataPath (n, folder.trimCharactersAtEnd ("/"));
        return file == juce::File() ? juce::String() : file.getFullPathName();
    };
    const qv::AudioLoadReportScope toNotifications ([this] (const juce::String& text, const juce::String& title) {
        showNotification (text, title);
    });
    jbuffer<float> unusedRight;
    const auto first = fileFor (name + ".audition");
    int frames = first.isNotEmpty()
                     ? loadAudioFileToBuffers (first, player->sample, unusedRight, rate, true, 0, nullptr, false, true)
                     : 0;
    if (frames == 0)
    {
        // A failed load may leave cleared samples behind; they are no sample.
        player->sample.release();
        const auto second = fileFor (name);
        if (second.isNotEmpty())
            frames = loadAudioFileToBuffers (second, player->sample, unusedRight, rate, true, 0, nullptr, true, true);
        else
            showNotification ("Could not load file " + qv::shownOnOneLine (folder + name)
                                  + "\n\nPlease check file permissions or path.",
                              "Notification message");
    }
    if (frames == 0)
        player->sample.release();
    player->sample.normalize (0.125f);

    const juce::ScopedLock lock (processingLock);
    const juce::SpinLock::ScopedLockType swap (auditionLock);
    retiredAudition.reset();
    retiredAudition = std::move (auditionPlayer);
    if (player->sample.getSize() > 0)
        auditionPlayer = std::move (player);
}
