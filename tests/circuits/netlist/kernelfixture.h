#pragma once

// A netlist circuit whose run-time model the tests fill by hand, the way the
// analyses would: pole filters designed from closed-form s-plane roots with
// their measured responses, transfer tables built from closed-form curves
// (a Koren triode stage, tanh), slew stages and gate members set directly.

#include "circuits/netlist/stagekernels.h"

#include <cmath>
#include <complex>
#include <vector>

namespace kerneltest
{
using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kRate = 48000.0;

template <typename T>
class stage : public spicecircuit<T>
{
public:
    stage() : spicecircuit<T>("qvtest netlist stage", 7, juce::ValueTree("circuit"), nullptr, nullptr)
    {
        this->sampleRate = kRate;
        for (int i = 0; i < qv::kPinsPerSide; ++i)
            this->inputs[i].value = pins[i];
    }

    void analyseDc() override {}
    void updateModel() override {}

    // The definition's kind and stage flags (inputs InA, InB; outputs A to E).
    void define(int kind, bool inA, bool inB, bool outA, bool outB, bool outC = false, bool outD = false,
                bool outE = false)
    {
        auto& d = this->modelA.definition;
        d.kind = kind;
        d.bInputA = inA;
        d.bInputB = inB;
        d.bOutputA = outA;
        d.bOutputB = outB;
        d.bOutputC = outC;
        d.bOutputD = outD;
        d.bOutputE = outE;
    }

    void setPin(int pin, float left, float right)
    {
        pins[pin][0] = left;
        pins[pin][1] = right;
    }

    float out(int pin, int value) const { return this->outputs[pin].value[value]; }

    void run(qv::SampleEntry::Function f) { f(static_cast<spicecircuit<T>*>(this)); }

    using jcCircuit<T>::inputs;
    using jcCircuit<T>::outputs;

    float pins[qv::kPinsPerSide][2] = {};
};

// k * prod(s - zero) / prod(s - pole) at f Hz.
inline cd analogResponse(const std::vector<cd>& poles, const std::vector<cd>& zeros, double k, double f)
{
    const cd s(0.0, 2.0 * kPi * f);
    cd h(k, 0.0);
    for (const cd& z : zeros)
        h *= (s - z);
    for (const cd& p : poles)
        h /= (s - p);
    return h;
}

// Designs a pole filter the way the transfer analysis does: the roots as the
// pole-zero analysis delivers them (one member of each conjugate pair), the
// responses measured at the AC analysis's frequencies, switched in at once.
inline void designFilter(polefilter<double, 24>& f, const std::vector<cd>& poles, const std::vector<cd>& zeros,
                         double k, double fs = kRate)
{
    std::vector<cd> fullPoles, fullZeros;
    polezeroset analysis;
    for (const cd& p : poles)
    {
        analysis.poles.push_back(p);
        fullPoles.push_back(p);
        if (p.imag() != 0.0)
            fullPoles.push_back(std::conj(p));
    }
    for (const cd& z : zeros)
    {
        analysis.zeros.push_back(z);
        fullZeros.push_back(z);
        if (z.imag() != 0.0)
            fullZeros.push_back(std::conj(z));
    }
    const std::vector<double> freqs { 20.0, 40.0, 250.0, 500.0, 750.0 };
    std::vector<cd> responses;
    for (double hz : freqs)
        responses.push_back(analogResponse(fullPoles, fullZeros, k, hz));
    for (int attempt = 0; attempt < 10 && !f.designValid; ++attempt)
        f.setFromAnalysis(fs, analysis, freqs, responses, attempt);
    f.startTransition(0);
}

inline double w(double hz)
{
    return 2.0 * kPi * hz;
}

// Plate voltage of a 12AX7 with a 100 k plate resistor at supply bplus and
// grid voltage vg (Koren's triode model; the plate current solved by
// bisection against the load line).
inline double korenPlate(double vg, double bplus)
{
    const double mu = 100.0, ex = 1.4, kg1 = 1060.0, kp = 600.0, kvb = 300.0, rp = 100000.0;
    auto current = [&](double vp) {
        const double e1 = vp / kp * std::log1p(std::exp(kp * (1.0 / mu + vg / std::sqrt(kvb + vp * vp))));
        return e1 > 0.0 ? std::pow(e1, ex) / kg1 : 0.0;
    };
    double lo = 0.0, hi = bplus;
    for (int i = 0; i < 80; ++i)
    {
        const double vp = 0.5 * (lo + hi);
        if (bplus - current(vp) * rp > vp)
            lo = vp;
        else
            hi = vp;
    }
    return 0.5 * (lo + hi);
}

// The stage's DC transfer at a bias of -1.5 V: output deviation against grid
// deviation, normalised to unit slope at the bias (the analysis's flags 15).
template <typename T, int N>
void buildTriodeTable(alut<T, N>& table, double bplus, float gain = 0.0f)
{
    table.reset();
    const double bias = -1.5;
    for (int i = 0; i <= 60; ++i)
    {
        const double dx = -4.5 + i * 0.1;
        table.addPoint(dx, korenPlate(bias + dx, bplus), true);
    }
    table.build(qv::lutNormaliseSlope | qv::lutRemoveOffset | qv::lutExtendFlat | qv::lutAkima, gain);
}

// 2 tanh(x / 2) over -10 .. 10: a soft symmetric clipper.
template <typename T, int N>
void buildTanhTable(alut<T, N>& table, double scale = 2.0)
{
    table.reset();
    for (int i = 0; i <= 80; ++i)
    {
        const double x = -10.0 + i * 0.25;
        table.addPoint(x, scale * std::tanh(x / scale), true);
    }
    table.build(qv::lutExtendFlat | qv::lutAkima, 0.0f);
}

// A deterministic test signal: two tones and a burst, different per channel.
inline float signal(int n, int channel, double amplitude = 1.0)
{
    const double t = n / kRate;
    const double f = channel == 0 ? 220.0 : 330.0;
    double v = 0.7 * std::sin(2.0 * kPi * f * t) + 0.25 * std::sin(2.0 * kPi * 3.1 * f * t + channel);
    if (n % 97 < 3)
        v += channel == 0 ? 0.8 : -0.6;
    return static_cast<float>(amplitude * v);
}

// Fills model A of a stage with filters for all ten paths, the triode curve
// in table A (its secondary curve: the same stage at a sagged 250 V), the
// tanh curve in table B, and slew stages that limit the signal's bursts.
template <typename T>
void fillStageModel(stage<T>& c)
{
    auto& m = c.modelA;
    auto* P = m.poleFilter;
    designFilter(P[0], { { -w(15.0), 0.0 }, { -w(12000.0), 0.0 } }, { { 0.0, 0.0 } }, w(12000.0) * 60.0);
    designFilter(P[1], { { -w(4000.0), 0.0 } }, {}, w(4000.0) * 30.0);
    designFilter(P[2], { { -w(300.0), w(1800.0) }, { -w(30.0), 0.0 } }, { { 0.0, 0.0 } }, w(2000.0) * 3.0);
    designFilter(P[3], { { -w(2500.0), 0.0 } }, {}, w(2500.0) * 2.0);
    designFilter(P[4], { { -w(9000.0), 0.0 } }, {}, w(9000.0) * 0.05);
    designFilter(P[5], { { -w(7000.0), 0.0 }, { -w(20.0), 0.0 } }, { { 0.0, 0.0 } }, w(7000.0) * 0.07);
    designFilter(P[6], { { -w(6000.0), 0.0 } }, {}, w(6000.0) * 0.5);
    designFilter(P[7], { { -w(5000.0), 0.0 } }, {}, w(5000.0) * -0.5);
    designFilter(P[8], { { -w(50.0), 0.0 } }, {}, w(50.0) * 0.8);

    buildTriodeTable(m.flatFilter.table, 300.0);
    alut<T, 256> sagged;
    buildTriodeTable(sagged, 250.0, (float) m.flatFilter.table.xDivisor);
    m.flatFilter.table.resampleFrom(sagged);
    buildTanhTable(m.tableB);

    m.slewA.setup(kRate, 1.5e5, false);
    m.slewB.setup(kRate, 2e4, false);
}
} // namespace kerneltest
