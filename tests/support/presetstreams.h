#pragma once

// Preset streams made by a real engine over the bundled modules, for tests
// that need presets the engine itself would save.

#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"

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
} // namespace qvtest
