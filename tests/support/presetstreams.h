#pragma once

// Preset streams made by a real engine over the bundled modules, for tests
// that need presets the engine itself would save.

#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "engine/presetstream.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace qvtest
{
// The bundled "Clean Thru" and "Green Overdrive".
constexpr const char* cleanThruUuid = "194cea47-04e0-431b-b768-0c75d2698897";
constexpr const char* greenOverdriveUuid = "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9";

// What an engine on the host saves with a Clean Thru at the volume (and an
// overdrive after it); its module list goes to modules when given.
inline juce::MemoryBlock thruPresetStream (jcEngineHost& host, double volumeDb, bool withOverdrive,
                                           juce::StringArray* modules = nullptr)
{
    jcEngine maker (&host);
    maker.setSampleRate (48000.0f);
    auto* thru = maker.insertModule (cleanThruUuid, qv::kChainA, qv::kStomps, {}, {}, {}, -1, false, false);
    EXPECT_NE (thru, nullptr);
    if (thru != nullptr)
        thru->say ("fVolumeDB", volumeDb, false);
    if (withOverdrive)
    {
        EXPECT_NE (maker.insertModule (greenOverdriveUuid, qv::kChainA, qv::kStomps, {}, {}, {}, -1, false, false),
                   nullptr);
    }
    maker.runParameterWork();
    juce::MemoryBlock stream;
    bool failed = false;
    EXPECT_TRUE (maker.getPresetFromEngine (stream, failed) && ! failed);
    if (modules != nullptr)
        *modules = maker.getModuleUuids();
    return stream;
}
// A preset of nothing but its settings (reset_input_vexil_on_reload as
// given) and an instrument profile: a flat response at the rate, enabled,
// naming source as the profile it was made with.
inline juce::MemoryBlock inputProfilePresetStream (const juce::String& source, int resetOnReload, double rate = 48000.0)
{
    juce::ValueTree settings ("preset");
    settings.setProperty ("version", 402, nullptr);
    settings.setProperty ("reset_input_vexil_on_reload", resetOnReload, nullptr);
    juce::ValueTree profile ("pickupprofiler");
    profile.setProperty ("pickupprofileenable", true, nullptr);
    profile.setProperty ("sr", rate, nullptr);
    profile.setProperty ("source", source, nullptr);
    // One sample of 1.0f, little-endian.
    const juce::uint8 one[4] = { 0x00, 0x00, 0x80, 0x3f };
    juce::MemoryOutputStream out;
    EXPECT_TRUE (qv::writePresetRecord (out, settings, {}, qv::kGlobalSettingsRecordUuid));
    EXPECT_TRUE (qv::writePresetRecord (out, profile, juce::MemoryBlock (one, 4), qv::kInputProfileRecordUuid));
    return out.getMemoryBlock();
}
} // namespace qvtest
