#pragma once

#include "models/effects/core/fxcore.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

// The frame of a model that plays one channel: stereo input is averaged and
// both outputs carry the result. The channel type does the work:
//     void applySettings (Settings&, unsigned controlInterval) noexcept;
//     T processSample (T x) noexcept;
//     void resetFrom (const Channel& source) noexcept;  // copy, then clear memories
// and the settings tell whether a control tick has anything to apply:
//     bool recordChanged() noexcept;  // fxRecordChanged over its entries
// A model derives from this frame, fills the settings in its constructor
// (then calls start()) and maps its parameters in setParameter.
// FxLevelDriveToneCore (fxleveldrivetone.h) is this frame with the knobs of
// a level, drive and tone pedal.
template <typename T, typename Channel, typename Settings>
class FxSummedMonoCore : public DigitalFXCore<T>
{
public:
    void prepare (T newSampleRate) override
    {
        this->prepareSettings (settings, this->usableRate (newSampleRate));
    }

    void reset() override
    {
        for (auto& channel : channels)
            channel.resetFrom (channel);
    }

    void processMono (T& sample) override
    {
        refreshSettings();
        sample = channels[0].processSample (std::isfinite (sample) ? sample : T (0));
    }

    void processStereo (T& left, T& right) override
    {
        T m = (left + right) * T (0.5);
        if (! std::isfinite (m))
            m = T (0);
        refreshSettings();
        left = right = channels[0].processSample (m);
    }

    // Read-outs for tests and benchmarks.
    const Channel& getChannel (std::size_t i = 0) const noexcept { return channels[i & 1u]; }
    const Settings& getSettings() const noexcept { return settings; }
    // How many control ticks applied settings since construction.
    uint64_t getApplyCount() const noexcept { return applyCount; }

protected:
    // The first channel configured from the constructor's settings, in as
    // many passes as the model's rate change needs to leave nothing flagged,
    // the second one a copy.
    void start (unsigned passes) noexcept
    {
        auto& first = channels[0];
        first.resetFrom (first);
        for (unsigned i = 0; i < passes; ++i)
            first.applySettings (settings, 1);
        channels[1].resetFrom (first);
    }

    Settings settings;

private:
    void refreshSettings() noexcept
    {
        if (! this->controlTick())
            return;
        if (! settings.recordChanged())
            return;
        const bool newRate = settings.sampleRate.changed;
        channels[0].applySettings (settings, DigitalFXCore<T>::kControlInterval);
        // The second channel is never processed; it keeps the first one's
        // configuration for the rate.
        if (newRate)
            channels[1].resetFrom (channels[0]);
        ++applyCount;
    }

    std::array<Channel, 2> channels;
    uint64_t applyCount = 0;
};
