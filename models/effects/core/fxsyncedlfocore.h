#pragma once

#include "models/effects/core/fxcore.h"

#include <cmath>
#include <cstdint>

// The frame of a stereo modulation model whose one engine runs both
// channels from an LFO with a tempo-synced rate. A mono sample plays through
// both channels and comes out as their average; a non-finite input sample
// plays as 0; the engine takes the settings record on control ticks only,
// and only when an entry of it changed.
//
// Engine provides applySettings (Settings&, uint64_t), clear () and
// process (T&, T&); Settings provides hasPendingChanges () and a `rate` entry
// that takes the rate in use. A model adds its own parameters and its line
// reservation, and gives the limits of its synced rate to startSync.
template <typename T, typename Engine, typename Settings>
class FxSyncedLfoCore : public DigitalFXCore<T>
{
public:
    void prepare (T newSampleRate) override
    {
        const T fs = this->usableRate (newSampleRate);
        // The next control tick rebuilds the lines at this rate on the audio
        // thread: their room is taken here.
        reserveLines (fs);
        this->prepareSettings (settings, fs);
    }

    void reset() override { engine.clear(); }

    void processMono (T& sample) override
    {
        applyPendingSettings();
        T l = std::isfinite (sample) ? sample : T (0);
        T r = l;
        engine.process (l, r);
        sample = (l + r) * T (0.5);
    }

    void processStereo (T& left, T& right) override
    {
        applyPendingSettings();
        if (! std::isfinite (left))
            left = T (0);
        if (! std::isfinite (right))
            right = T (0);
        engine.process (left, right);
    }

    const Engine& getEngine() const noexcept { return engine; }
    const Settings& getSettings() const noexcept { return settings; }
    const FxTempoSync<T>& getSync() const noexcept { return sync; }

    // The rate tempo sync gives now, within the model's limits.
    T syncedRate() const noexcept { return sync.syncedRateHz (syncedMinimumHz, syncedMaximumHz); }

protected:
    // Sync off at the given note index, the free rate remembered, 120 BPM;
    // the synced rate kept within minimumHz .. maximumHz.
    void startSync (T syncIndex, T freeRate, T minimumHz, T maximumHz) noexcept
    {
        syncedMinimumHz = minimumHz;
        syncedMaximumHz = maximumHz;
        sync.syncOn = false;
        sync.setSyncIndex (syncIndex);
        sync.freeValue = freeRate;
        sync.tempo = T (120);
    }

    // The sync parameters that end a model's list, at the values
    // startSync gives the record: "iSync" off, the note index, 120 BPM.
    void addSyncParameters (int syncIndex)
    {
        this->addParameter ("iSync", juce::var (0));
        this->addParameter ("iSyncIndex", juce::var (syncIndex));
        this->addParameter ("fTempo", juce::var (120));
    }

    // Room in the lines for `fs`, off the audio thread.
    virtual void reserveLines (T fs) = 0;

    // What a model's constructor ends with once its record holds the
    // defaults at `fs`: the lines reserved, the record applied as the first
    // control ticks apply it, twice at interval 1.
    void startEngine (T fs)
    {
        reserveLines (fs);
        engine.applySettings (settings, 1u);
        engine.applySettings (settings, 1u);
    }

    // The free rate (named `freeRateName`) and "iSync", "iSyncIndex",
    // "fTempo": the rate in use goes to the record's rate entry, the free
    // rate waits while sync is on. A NaN "iSync" counts as off. False for
    // any other name.
    bool setRateOrSync (const juce::String& name, const char* freeRateName, T value)
    {
        if (name == freeRateName)
        {
            sync.freeValue = value;
            if (! sync.syncOn)
                settings.rate.set (value);
            return true;
        }
        return sync.setParameter (name, name == "iSync" && std::isnan (value) ? T (0) : value,
                                  [this] { settings.rate.set (syncedRate()); },
                                  [this] { settings.rate.set (sync.freeValue); });
    }

    Engine engine;
    Settings settings;
    FxTempoSync<T> sync;

private:
    T syncedMinimumHz = T (0), syncedMaximumHz = T (0);

    void applyPendingSettings() noexcept
    {
        if (this->controlTick() && settings.hasPendingChanges())
            engine.applySettings (settings, uint64_t (DigitalFXCore<T>::kControlInterval));
    }
};
