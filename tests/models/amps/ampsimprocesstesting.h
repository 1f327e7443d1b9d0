#pragma once

// A process object opened up for checks, and the owner's calling order: the
// device-brand engine prepares with one-sample blocks, writes the model and
// resends every id, then resets and snaps.
#include "models/amps/ampsim/ampmodelrecord.h"
#include "models/amps/ampsim/ampsimprocess.h"

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace ampsimtesting
{
// The model table with every transfer table of the given models replaced
// by a plain tube-like curve over the stage's own range: a falling
// saturation (an inverting triode) for the preamp stages, a rising one for
// the power tubes, both through 0 at input 0. The checks then do not hang
// on the stored curves' exact shapes.
struct CurveTable
{
    std::array<ampsim::AmpModelRecord, ampsim::ampModelCount> records;
    std::vector<std::unique_ptr<std::vector<float>>> curves;
    std::vector<std::unique_ptr<ampsim::WaveShaperTableFnStored>> holders;

    explicit CurveTable (std::initializer_list<int> models)
    {
        for (int i = 0; i < ampsim::ampModelCount; ++i)
            records[static_cast<std::size_t> (i)] = ampsim::ampModelTable[i];
        for (int id : models)
        {
            auto& r = records[static_cast<std::size_t> (id)];
            for (auto& stage : r.stageShaper)
                replace (stage, -1.0);
            replace (r.powerShaperA, 1.0);
            replace (r.powerShaperB, 1.0);
        }
        // Slot 50, which nothing selects, plays the lead model with a
        // tremolo: a raised cosine, 1 at the start of the period.
        for (int i = 0; i < 512; ++i)
            tremolo[static_cast<std::size_t> (i)] =
                static_cast<float> (0.5 + 0.5 * std::cos (2.0 * 3.141592653589793 * i / 511.0));
        records[tremoloModel] = records[14];
        records[tremoloModel].tremoloWaveform = tremolo.data();
    }

    static constexpr std::size_t tremoloModel = 50;
    std::array<float, 512> tremolo {};

    void replace (ampsim::StageShaperSpec& spec, double direction)
    {
        if (spec.tableSize <= 0)
            return;
        auto points = std::make_unique<std::vector<float>> (4096);
        const double range = spec.inputHigh - spec.inputLow;
        for (int i = 0; i < 4096; ++i)
            (*points)[static_cast<std::size_t> (i)] =
                static_cast<float> (direction * std::tanh (spec.inputLow + range * i / 4096.0));
        holders.push_back (std::make_unique<ampsim::WaveShaperTableFnStored> (points->data()));
        curves.push_back (std::move (points));
        spec.transfer = holders.back().get();
    }

    const ampsim::AmpModelRecord* data() const { return records.data(); }
};

inline const CurveTable& testCurves()
{
    static const CurveTable table { 14, 41 };
    return table;
}

// Loads its models from testCurves().
struct ProcessProbe : ampsim::CAmpSimProcessASRTAS
{
    using CAmpSimAlgorithmProcess::bankB;
    using CAmpSimAlgorithmProcess::biasShiftGain;
    using CAmpSimAlgorithmProcess::biasShiftLimit;
    using CAmpSimAlgorithmProcess::brightShelfGain;
    using CAmpSimAlgorithmProcess::detectorCompressScale;
    using CAmpSimAlgorithmProcess::detectorExpandScale;
    using CAmpSimAlgorithmProcess::feedbackIIR;
    using CAmpSimAlgorithmProcess::gainIIR;
    using CAmpSimAlgorithmProcess::interstageIIR;
    using CAmpSimAlgorithmProcess::modelIIR;
    using CAmpSimAlgorithmProcess::filterStep;
    using CAmpSimAlgorithmProcess::gain1Scale;
    using CAmpSimAlgorithmProcess::gainShelfGain;
    using CAmpSimAlgorithmProcess::gridGain;
    using CAmpSimAlgorithmProcess::inputShelf;
    using CAmpSimAlgorithmProcess::masterGain;
    using CAmpSimAlgorithmProcess::masterLevel;
    using CAmpSimAlgorithmProcess::powerDrive;
    using CAmpSimAlgorithmProcess::powerShaperA;
    using CAmpSimAlgorithmProcess::preampGainA;
    using CAmpSimAlgorithmProcess::rippleAmount;
    using CAmpSimAlgorithmProcess::slowStep;
    using CAmpSimAlgorithmProcess::stageGains;
    using CAmpSimAlgorithmProcess::toneStack;
    using CAmpSimAlgorithmProcess::toneStep;
    using CAmpSimAlgorithmProcess::tremoloDepthTarget;
    using CAmpSimAlgorithmProcess::tremoloLfo;
    using CAmpSimAlgorithmProcess::voicingIIR6;
    using CAmpSimProcessASRTAS::blockTremoloDepth;
    using CAmpSimProcessASRTAS::makeTremoloGains;
    using CAmpSimProcessASRTAS::pushPullOffset;

    ProcessProbe()
    {
        allocateWorkBuffer();
        setModelTable (testCurves().data());
    }

    // The engine's prepare and model change.
    void ownerPrepare (int rate, int model)
    {
        prepare (rate, 1);
        modelIndex = model;
        resendAll();
        reset();
        snapToTargets();
    }

    void resendAll()
    {
        for (int id : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 17 })
            parameterChanged (id);
        parameterChanged (5);
    }

    float tick (float x) noexcept
    {
        float in = x, out = 0.0f;
        float* ip = &in;
        float* op = &out;
        processBlockAt (&ip, &op, 0);
        return out;
    }

    // A sine of the amplitude at f Hz for n samples; the output.
    std::vector<float> sine (double f, float amplitude, int n, int rate)
    {
        std::vector<float> y (static_cast<std::size_t> (n));
        for (int i = 0; i < n; ++i)
            y[static_cast<std::size_t> (i)] =
                tick (amplitude * static_cast<float> (std::sin (2.0 * 3.141592653589793 * f * i / rate)));
        return y;
    }
};

// Response of b0..bN / a0..aN (a smoothed IIR's working coefficients) in z
// at f Hz for a filter running at rate.
template <typename Filter>
std::complex<double> digitalResponse (const Filter& filter, int order, double f, double rate)
{
    using cd = std::complex<double>;
    const double* c = filter.getWorking();
    const cd zInv = std::exp (cd (0.0, -2.0 * 3.141592653589793 * f / rate));
    cd num = 0.0, den = 0.0, zk = 1.0;
    for (int k = 0; k <= order; ++k)
    {
        num += c[k] * zk;
        den += c[order + 1 + k] * zk;
        zk *= zInv;
    }
    return num / den;
}

// Response of c0 + c1 s + ... over d0 + d1 s + ... (an analogue network of
// the given order) at f Hz.
inline std::complex<double> analogueResponse (const double* c, const double* d, int order, double f)
{
    using cd = std::complex<double>;
    const cd s (0.0, 2.0 * 3.141592653589793 * f);
    cd num = 0.0, den = 0.0, sk = 1.0;
    for (int k = 0; k <= order; ++k)
    {
        num += c[k] * sk;
        den += d[k] * sk;
        sk *= s;
    }
    return num / den;
}

inline double rms (const std::vector<float>& y, std::size_t from = 0)
{
    double s = 0.0;
    for (std::size_t i = from; i < y.size(); ++i)
        s += static_cast<double> (y[i]) * y[i];
    return y.size() > from ? std::sqrt (s / static_cast<double> (y.size() - from)) : 0.0;
}

inline bool allFinite (const std::vector<float>& y)
{
    for (float v : y)
        if (! std::isfinite (v))
            return false;
    return true;
}
} // namespace ampsimtesting
