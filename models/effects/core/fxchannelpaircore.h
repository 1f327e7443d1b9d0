#pragma once

#include "models/effects/core/fxcore.h"

#include <cmath>
#include <type_traits>

// The frame of a float model whose two channels run apart, each with its own
// settings record, and whose delay time follows tempo sync. Mono plays
// channel 0 alone; a change written to both records while mono stays pending
// for channel 1 until the next stereo tick, so nothing written meanwhile is
// lost. A non-finite input sample plays as 0.
//
// Channel provides reserve (float), update (Settings&, unsigned),
// process (float) and resetSignal (); Settings provides hasPendingChanges ()
// and a `sampleRate` entry. A model adds its own parameters and its tail,
// and gives the limits of its synced delay to startSync.
template <typename T, typename Channel, typename Settings>
class FxChannelPairCore : public DigitalFXCore<T>
{
    static_assert (std::is_same_v<T, float>, "a channel-pair core runs in float");

public:
    void prepare (T newSampleRate) override
    {
        const float fs = this->usableRate (newSampleRate);
        // Both channels' lines reserved for the new rate, which the next
        // control tick rebuilds them at.
        for (auto& c : channels)
            c.reserve (reserveRateFor (fs));
        settings[1].sampleRate.set (fs);
        this->prepareSettings (settings[0], fs);
    }

    void reset() override
    {
        channels[0].resetSignal();
        channels[1].resetSignal();
    }

    void processMono (T& sample) override
    {
        if (this->controlTick() && settings[0].hasPendingChanges())
            channels[0].update (settings[0], static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
        sample = channels[0].process (std::isfinite (sample) ? sample : 0.0f);
    }

    void processStereo (T& left, T& right) override
    {
        if (this->controlTick())
            for (int i = 0; i < 2; ++i)
                if (settings[i].hasPendingChanges())
                    channels[i].update (settings[i], static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
        left = channels[0].process (std::isfinite (left) ? left : 0.0f);
        right = channels[1].process (std::isfinite (right) ? right : 0.0f);
    }

    const Channel& getChannel (int i) const noexcept { return channels[i != 0 ? 1 : 0]; }
    const Settings& getSettings (int i) const noexcept { return settings[i != 0 ? 1 : 0]; }
    const FxTempoSync<float>& getSync() const noexcept { return sync; }

    // The delay tempo sync gives now, within the model's limits.
    float syncedDelayMs() const noexcept { return sync.syncedTimeMs (syncedMinimumMs, syncedMaximumMs); }

protected:
    // Sync off at the given note index and tempo, the free delay
    // remembered; the synced delay kept within minimumMs .. maximumMs.
    void startSync (float syncIndex, float freeMs, float tempo, float minimumMs, float maximumMs) noexcept
    {
        syncedMinimumMs = minimumMs;
        syncedMaximumMs = maximumMs;
        sync.syncOn = false;
        sync.setSyncIndex (syncIndex);
        sync.freeValue = freeMs;
        sync.tempo = tempo;
    }

    // Both channels started at `fs`: each record given the rate and what
    // fill (record) writes, the lines reserved, and the record applied as
    // the first control ticks apply it, twice at interval 1.
    template <typename Fill>
    void startChannels (float fs, Fill&& fill)
    {
        for (int i = 0; i < 2; ++i)
        {
            auto& s = settings[i];
            s.sampleRate.set (fs);
            fill (s);
            channels[i].reserve (fs);
            channels[i].update (s, 1);
            channels[i].update (s, 1);
        }
    }

    // The rate the lines are reserved for when the host runs at `fs`.
    virtual float reserveRateFor (float fs) const noexcept { return fs; }

    template <typename Write>
    void forBoth (Write&& write)
    {
        write (settings[0]);
        write (settings[1]);
    }

    // "fDelay" and "iSync", "iSyncIndex", "fTempo": the delay in use goes
    // to the `delay` entry of both records; while synced the tempo keeps the
    // delay and the free value waits for sync to be switched off. False for
    // any other name.
    template <typename Entry>
    bool setDelayOrSync (const juce::String& name, float value, Entry Settings::*delay)
    {
        const auto writeBoth = [this, delay] (float ms)
        { forBoth ([ms, delay] (Settings& s) { (s.*delay).set (ms); }); };
        if (name == "fDelay")
        {
            sync.freeValue = value;
            if (! sync.syncOn)
                writeBoth (value);
            return true;
        }
        return sync.setParameter (
            name, value, [this, &writeBoth] { writeBoth (syncedDelayMs()); },
            [this, &writeBoth] { writeBoth (sync.freeValue); });
    }

    Channel channels[2];
    Settings settings[2];
    FxTempoSync<float> sync;

private:
    float syncedMinimumMs = 0.0f, syncedMaximumMs = 0.0f;
};
