#pragma once

#include "tonegraft/engine/analysis/stimcapanalyser.h"
#include "tonegraft/engine/capture/stimcapresult.h"

#include <cmath>
#include <cstdint>

namespace kvtTG
{
// A tone is measured once two analysis windows in a row agree on its bin.
// A device that never settles (noise, a slow limiter) widens the tolerance
// one step for every run of unsteady windows; after the last step the next
// window is taken as it is, so no point waits for ever. The test
// components share this so they settle alike.
class WindowAgreement
{
public:
    static constexpr uint32_t widenings = 4;
    static constexpr uint32_t unsteadyWindowsPerWidening = 16;

    // Message thread: sizes the kept window like the analyser's, so keeping
    // it on the audio thread copies into storage that exists.
    void size (const StimCapSpectrum& like)
    {
        previous = like;
        havePrevious = false;
    }

    // A new tone or level: nothing to compare with, the first tolerance.
    void restart (uint32_t& retryCount) noexcept
    {
        havePrevious = false;
        tolerance = 1.0f;
        unsteady = 0;
        retryCount = 0;
    }

    // True when this window is the measurement; its tolerance and the last
    // difference go into stats. False when another window is needed: this
    // one is kept to compare the next with. mayWait false takes the window
    // at once when it disagrees (a silent step has nothing to settle).
    bool judge (const StimCapSpectrum& s, uint32_t bin, const float (&widened)[widenings], bool mayWait,
                uint32_t& retryCount, StimCapStepStats& stats)
    {
        bool steady = false;
        float difference = 0.0f;
        if (havePrevious && ! s.magnitudeDb.empty() && s.magnitudeDb.size() == previous.magnitudeDb.size()
            && bin < s.magnitudeDb.size())
        {
            difference = s.magnitudeDb[bin] - previous.magnitudeDb[bin];
            steady = std::abs (difference) <= tolerance;
        }
        if (! steady && mayWait && retryCount < widenings)
        {
            if (havePrevious)
            {
                ++stats.extraWindows;
                if (++unsteady >= unsteadyWindowsPerWidening)
                {
                    tolerance = widened[retryCount];
                    ++retryCount;
                    unsteady = 0;
                }
            }
            previous = s;
            havePrevious = true;
            return false;
        }
        if (retryCount >= widenings)
            ++retryCount;
        stats.tolerance = tolerance;
        stats.lastDifference = difference;
        return true;
    }

private:
    StimCapSpectrum previous;
    bool havePrevious = false;
    float tolerance = 1.0f;
    uint32_t unsteady = 0;
};
} // namespace kvtTG
