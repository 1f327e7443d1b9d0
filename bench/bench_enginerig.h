#pragma once

// One engine for a benchmark process, prepared at 48 kHz under an offline
// host, with the build's packed shared folder as its module library (build
// the default target, or qv_shared_data, first).
#include "engine/engine.h"
#include "tests/support/buildpaths.h"
#include "engine/paramthread.h"
#include "presets/sharedfolder.h"

#include <chrono>
#include <memory>
#include <thread>

namespace qvbench
{
constexpr double kEngineRate = 48000.0;
constexpr const char* kAmpUuid = "d7767d4b-610b-4562-b325-9952b6757da9";
constexpr const char* kPedalUuid = "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9";
constexpr const char* kThruUuid = "194cea47-04e0-431b-b768-0c75d2698897";

// The engine goes before its host.
struct EngineRig
{
    EngineRig()
    {
        sharedFolderPath = qvtest::binaryPath() + "/shared";
        engine = std::make_unique<jcEngine> (&host);
        engine->setSampleRate (static_cast<float> (kEngineRate));
        engine->prepare();
    }
    jcOfflineEngineHost host;
    std::unique_ptr<jcEngine> engine;
};

inline jcEngine& benchEngine()
{
    static EngineRig rig;
    return *rig.engine;
}

// Waits until the parameter thread has delivered what modules queued while
// they were made ready, and a little more, so no late delivery (the power
// stage's impedance answer and its re-analysis) lands while timing.
inline void settle (jcEngine& engine)
{
    auto* thread = engine.getParamThread();
    for (int i = 0; i < 10000 && thread->getQueuedCount() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    thread->wake();
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
}
} // namespace qvbench
