#pragma once

// A small amp-like clone for the model's tests: an input voicing in front of
// the nonlinearity, a speaker-cabinet-like response after it (and a flatter
// one without the cabinet), a short EQ-match impulse response, a moderate
// drive with some hard clipping, a bias table that pulls the curve
// asymmetric as the level rises, and tone knobs off centre.

#include "clones/whmodela.h"
#include "clones/whmodelparameters.h"

#include <cmath>
#include <utility>
#include <vector>

namespace clonefixture
{
template <typename T>
std::vector<kvtTG::ResponsePoint<T>> points (std::initializer_list<std::pair<double, double>> hzDb)
{
    std::vector<kvtTG::ResponsePoint<T>> out;
    for (const auto& [hz, db] : hzDb)
    {
        kvtTG::ResponsePoint<T> p;
        p.frequency = static_cast<T> (hz);
        p.gainDb = static_cast<T> (db);
        p.gain = static_cast<T> (std::pow (10.0, db / 20.0));
        out.push_back (p);
    }
    return out;
}

// The guitar amp's input stage: bass tightened, a lift around 2 kHz.
template <typename T>
std::vector<kvtTG::ResponsePoint<T>> preDistResponse()
{
    return points<T> ({ { 40, -14 }, { 80, -8 }, { 150, -3 }, { 300, -1 }, { 700, 0 }, { 1200, 1 }, { 2000, 2.5 },
                        { 3200, 1.5 }, { 5000, -2 }, { 8000, -8 }, { 12000, -16 } });
}

// Power amp and a 12-inch cabinet: resonance near 100 Hz, presence bump,
// steep fall above 5 kHz.
template <typename T>
std::vector<kvtTG::ResponsePoint<T>> postDistResponse()
{
    return points<T> ({ { 40, -24 }, { 70, -10 }, { 100, -2 }, { 130, -3 }, { 250, -4 }, { 500, -3 }, { 1000, -2 },
                        { 2000, 0 }, { 2800, 1 }, { 4000, -6 }, { 5500, -16 }, { 8000, -30 }, { 11000, -42 } });
}

// The same amp into a load without the cabinet.
template <typename T>
std::vector<kvtTG::ResponsePoint<T>> minusCabResponse()
{
    return points<T> ({ { 40, -6 }, { 80, -2 }, { 200, 0 }, { 1000, 0 }, { 3000, 0.5 }, { 6000, -1 }, { 10000, -4 } });
}

// A short decaying EQ-match response: a lightly damped 2.5 kHz ring on an
// impulse, at 48 kHz.
template <typename T>
std::vector<T> eqMatchIR()
{
    std::vector<T> ir (256);
    for (size_t n = 0; n < ir.size(); ++n)
    {
        const double t = static_cast<double> (n) / 48000.0;
        ir[n] = static_cast<T> ((n == 0 ? 0.6 : 0.0) + 0.35 * std::exp (-t * 900.0) * std::sin (2.0 * M_PI * 2500.0 * t));
    }
    return ir;
}

template <typename T>
std::vector<T> eqMatchMagnitude()
{
    std::vector<T> m (128);
    for (size_t k = 0; k < m.size(); ++k)
        m[k] = static_cast<T> (0.8 + 0.6 * std::exp (-std::pow ((static_cast<double> (k) - 13.0) / 6.0, 2.0)));
    return m;
}

// Bias falling below 0 as the level rises: a 101-value table over levels
// 0 .. 1, with the points it came from.
template <typename T>
void fillBias (kvtTG::BiasCurve<T>& bias)
{
    bias.biasTable.resize (101);
    for (size_t i = 0; i <= 100; ++i)
    {
        const double level = static_cast<double> (i) / 100.0;
        bias.biasTable[i] = static_cast<T> (-0.12 * level * level - 0.02 * level);
    }
    bias.breakpointsA.clear();
    for (const double level : { 0.25, 0.5, 1.0 })
    {
        kvtTG::BiasPoint<T> p;
        p.inputLevel = static_cast<T> (level);
        p.biasValue = static_cast<T> (-0.12 * level * level - 0.02 * level);
        bias.breakpointsA.push_back (p);
    }
    bias.biasDepth = T (5);
}

// Fills the clone's fitted parameters straight into a model; the FIRs are
// designed by the next setup.
template <typename T>
void fillAmpClone (kvtTG::WHModelParameters<T>& p)
{
    p.preDistPoints = preDistResponse<T>();
    p.postDistPoints = postDistResponse<T>();
    p.postDistMinusCabPoints = minusCabResponse<T>();
    p.eqMatchIR = eqMatchIR<T>();
    p.eqMatchIRMagnitude = eqMatchMagnitude<T>();
    p.preDistDesignSource = 1;
    p.postDistDesignSource = 1;
    p.preDistFIRLength = 1024;
    p.postDistFIRLength = 1024;
    p.preDistFIRDirty = true;
    p.postDistFIRDirty = true;
    p.preGainDb = T (4);
    p.driveDb = T (14);
    p.gain = T (0);
    p.masterDb = T (-3);
    p.levels[0] = static_cast<T> (std::pow (10.0, 4.0 / 20.0));
    p.levels[5] = T (0.45);
    p.levels[7] = T (0.7);
    p.levels[8] = T (0.55);
    p.distortionSettings.drive = T (2.2);
    p.distortionSettings.hardClipMix = T (0.3);
    p.distortionSettings.antiAliased = true;
    fillBias (p.biasSettings);
    p.toneSettings.bass = T (6);
    p.toneSettings.mid = T (4);
    p.toneSettings.treble = T (7);
    p.toneSettings.presence = T (5.5);
}

// The clone played the way the player plays it: prepared, filled, set up
// and marked ready.
template <typename T>
void playAmpClone (kvtTG::WHModelA<T>& model, double rate)
{
    model.prepare (static_cast<T> (rate), true);
    fillAmpClone (model.params);
    model.setup (false);
    model.ready = true;
}

// A plucked-string-like test signal around 0.3 peak at `rate`.
inline std::vector<float> guitarSignal (double rate, double seconds)
{
    std::vector<float> x (static_cast<size_t> (rate * seconds));
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double t = static_cast<double> (n) / rate;
        const double env = std::exp (-5.0 * std::fmod (t, 0.2));
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin (2.0 * M_PI * 110.0 * h * t + 0.4 * h) / static_cast<double> (h);
        x[n] = static_cast<float> (0.2 * env * v);
    }
    return x;
}
} // namespace clonefixture
