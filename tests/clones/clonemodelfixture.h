#pragma once

// A small amp-like clone for the model's tests: an input voicing in front of
// the nonlinearity, a speaker-cabinet-like response after it (and a flatter
// one without the cabinet), a short EQ-match impulse response, a moderate
// drive with some hard clipping, a bias table that pulls the curve
// asymmetric as the level rises, and tone knobs off centre.

#include "clones/whmodela.h"
#include "clones/whmodelparameters.h"
#include "tests/clones/clonefilewriter.h"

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
    p.masterDb = T (-9);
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
    // Clones of the present cloning program carry its algorithm version,
    // which picks the FIR designs' linear magnitude grid.
    model.modelRevision = 15;
    fillAmpClone (model.params);
    model.setup (false);
    model.ready = true;
}

// The same clone as a version-15 clone file image, written from the
// format's table: the FIR designs are left pending (no stored kernels), so
// setup designs all of them from the points.
inline std::vector<Point> filePoints (const std::vector<kvtTG::ResponsePoint<double>>& from)
{
    std::vector<Point> out;
    for (const auto& p : from)
    {
        Point q;
        q.frequency = p.frequency;
        q.gainDb = p.gainDb;
        q.gain = p.gain;
        out.push_back (q);
    }
    return out;
}

inline void fillFileMorphing (Morphing& m, double drive, double clipMix)
{
    for (auto& k : m.kernels)
        k.clear();
    for (double& l : m.levels)
        l = 1.0;
    m.levels[0] = std::pow (10.0, 4.0 / 20.0);
    m.levels[5] = 0.45;
    m.levels[7] = 0.7;
    m.levels[8] = 0.55;
    m.distortion.curveType = 2;
    m.distortion.v[1] = 0.0;     // bias
    m.distortion.v[4] = drive;   // drive
    m.distortion.v[5] = clipMix; // hard-clip mix
    m.distortion.antiAliased = true;
    kvtTG::BiasCurve<double> bias;
    fillBias (bias);
    m.bias.points.clear();
    for (const auto& b : bias.breakpointsA)
    {
        BiasPt q;
        q.value = b.biasValue;
        q.level = b.inputLevel;
        m.bias.points.push_back (q);
    }
    m.bias.table = bias.biasTable;
    m.bias.depth = bias.biasDepth;
    m.bias.second.clear();
    m.driveTrim = 0.0f;
}

inline Clone ampCloneImage()
{
    Clone c;
    c.prePoints = filePoints (preDistResponse<double>());
    c.preMode = 1;
    c.preLength = 1024;
    c.prePending = true;
    c.postPoints = filePoints (postDistResponse<double>());
    c.postMode = 1;
    c.postLength = 1024;
    c.postPending = true;
    c.eqMatchIR = eqMatchIR<double>();
    c.eqMatchRef = eqMatchMagnitude<double>();
    c.minusCabMode = 1;
    c.minusCabLength = 1024;
    c.minusCabPoints = filePoints (minusCabResponse<double>());
    const double stages[5] = { 4, 14, 0, 0, 0 };
    std::copy (stages, stages + 5, c.stageGains);
    c.morphPosition = 0.0;
    c.driveGain = 0.0;
    c.postPathSelect = true;
    fillFileMorphing (c.head, 2.2, 0.3);
    c.tone.voicing = 1;
    const double knobs[4] = { 6, 4, 7, 5.5 };
    std::copy (knobs, knobs + 4, c.tone.knobs);
    c.tone.three[0] = c.tone.three[1] = c.tone.three[2] = 5;
    c.tone.mode = 0;
    c.tone.bassRange = false;
    c.toneStackOn = true;
    c.morphEnabled = false;
    c.cloneHasCab = true;
    c.sag = 0.0f;
    c.chug = 0.0f;
    c.outDb = -9.0f;
    c.algorithmVersion = 15;
    c.curveType = 0;
    c.curveTypeMorph = 0;
    c.baseSelector = 0;
    c.modeV13 = 0;
    c.flagV15 = true;
    return c;
}

// A super clone of `n` entries that differ in drive, clip mix and kernels
// (48 kHz kernels of different lengths, which the reader pads per kind).
inline Clone superCloneImage (int n)
{
    Clone c = ampCloneImage();
    c.morphEnabled = true;
    for (int k = 0; k < n; ++k)
    {
        Entry e;
        e.name = "Amp " + std::to_string (k + 1);
        e.path = "clones/amp" + std::to_string (k + 1) + ".tg";
        e.slot = k;
        fillFileMorphing (e.params, 1.5 + k, 0.2 * k);
        const size_t length = 200 + 50 * static_cast<size_t> (k);
        for (int kind = 0; kind < 4; ++kind)
        {
            auto& kernel = e.params.kernels[kind];
            kernel.resize (length);
            for (size_t i = 0; i < length; ++i)
                kernel[i] = std::exp (-static_cast<double> (i) / (20.0 + 10.0 * k + kind)) * (i % 2 == 0 ? 0.5 : -0.2);
        }
        e.params.levels[0] = std::pow (10.0, (2.0 + 2.0 * k) / 20.0);
        c.entries.push_back (e);
    }
    return c;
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
