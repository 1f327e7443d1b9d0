#pragma once

// Shared pieces of the Eleven reverb's tests: engine and tank records
// written from a room as the model writes them, and section responses.

#include "models/effects/reverb/elevenengine.h"
#include "models/effects/reverb/elevenreverbdefaults.h"
#include "models/effects/reverb/eleventank.h"

#include <cmath>
#include <complex>
#include <vector>

namespace elevenchecks
{
inline constexpr double kPi = 3.141592653589793;

// The full engine record of `room` at fs, every entry flagged.
inline Reverb11EngineSettings engineSettings (const Reverb11Room& room, float fs)
{
    Reverb11EngineSettings s;
    s.room.setAll (room);
    s.sampleRate.set (fs);
    return s;
}

// A tank record of `room` at fs, every entry flagged.
inline Reverb11TankSettings tankSettings (const Reverb11Room& r, float fs)
{
    Reverb11TankSettings s;
    s.sampleRate.set (fs);
    s.lateOffsetMs.set (r.lateOffsetMs);
    s.decaySeconds.set (r.decaySeconds);
    s.size.set (r.size);
    s.dampingHz.set (r.dampingHz);
    s.lowCrossoverHz.set (r.lowCrossoverHz);
    s.highCrossoverHz.set (r.highCrossoverHz);
    s.lowDecayRatio.set (r.lowDecayRatio);
    s.midDecayRatio.set (r.midDecayRatio);
    s.highDecayRatio.set (r.highDecayRatio);
    s.feedShape.set (r.feedShape);
    s.lateLevel.set (r.lateLevel);
    return s;
}

// |H| of a second-order section at w (radians per sample).
inline double sectionGain (const Reverb11Section& c, double w)
{
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    return std::abs ((double (c.b0) + double (c.b1) * z1 + double (c.b2) * z2)
                     / (1.0 + double (c.a1) * z1 + double (c.a2) * z2));
}

// The time the energy decay curve of y (backward-integrated squares)
// takes to fall 60 dB, from a straight fit between -5 and -35 dB.
inline double energyDecayT60 (const std::vector<double>& y, double fs)
{
    std::vector<double> edc (y.size());
    double sum = 0.0;
    for (size_t i = y.size(); i-- > 0;)
    {
        sum += y[i] * y[i];
        edc[i] = sum;
    }
    if (! (sum > 0.0))
        return 0.0;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int n = 0;
    for (size_t i = 0; i < edc.size(); ++i)
    {
        const double db = 10.0 * std::log10 (edc[i] / edc[0]);
        if (db > -5.0)
            continue;
        if (db < -35.0)
            break;
        const double t = double (i) / fs;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++n;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return -60.0 / slope;
}
} // namespace elevenchecks
