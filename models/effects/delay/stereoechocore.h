#pragma once

#include "models/effects/core/fxsyncedlfocore.h"
#include "models/effects/delay/stereoechotimes.h"

#include <cmath>

// The frame of a stereo echo with one delay time, a left/right ratio and
// tempo sync: the engine's `left` and `right` crossfading lines are reserved
// for 5 s, and "fDelay", "iSync", "fTempo" and the model's note index set
// the record's `delayMs` entry. A model adds its own parameters.
template <typename T, typename Engine, typename Settings>
class StereoEchoCore : public FxSyncedLfoCore<T, Engine, Settings>
{
public:
    static constexpr double kNominalRate = 44100.0;
    static constexpr float kSyncedMinimumMs = 1.0f;
    static constexpr float kSyncedMaximumMs = 4000.0f;

protected:
    using Base = FxSyncedLfoCore<T, Engine, Settings>;
    using Base::engine;
    using Base::settings;
    using Base::sync;

    // Sync off at the given note index, the free delay remembered, 120 BPM.
    // The synced time is limited in ms where it is set, not by a rate.
    void startDelaySync (T syncIndex, T freeDelayMs) noexcept
    {
        this->startSync (syncIndex, freeDelayMs, T (0), T (0));
    }

    // True when `name` is one of the delay and sync parameters (or `value`
    // is not finite, and so ignored); false leaves the rest to the model.
    bool setDelayOrSync (const juce::String& name, T value, const char* indexName)
    {
        if (! std::isfinite (value))
            return true;
        auto& s = settings;
        return sync.setDelayParameter (name, value, indexName, T (kSyncedMinimumMs), T (kSyncedMaximumMs),
                                       [&s] (T ms) { s.delayMs.set (ms); });
    }

    void reserveLines (T fs) override { reserveStereoEchoLines (engine.left, engine.right, fs); }
};
