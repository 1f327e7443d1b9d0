#pragma once

#include "circuits/framework/alut.h"
#include "circuits/framework/mathkernel.h"

#include <cmath>
#include <vector>

// The output transformer of a push-pull power stage: the primary current is
// integrated into a leaky flux, the flux drives the core's magnetisation
// curve, and the secondary voltage is the change of the shaped flux. Small
// flux passes almost linearly; large low-frequency swings saturate the core,
// and the leak keeps DC from building up flux.
//
// As constructed it passes its input unchanged (no leak, unit gains, an
// identity curve), so an unconfigured power stage still plays; the power
// stage's model update calls configure.
template <typename T>
class irontransformer : public mathkernel
{
public:
    T flux[2] = { T(0), T(0) };
    T lastShaped[2] = { T(0), T(0) };
    T inGain = T(1);
    T outGain = T(1);
    T leak = T(1);
    alut<T, 512> curve;

    irontransformer()
    {
        curve.addPoint(0.0, 0.0, false);
        curve.addPoint(1.0, 1.0, false);
        curve.build(qv::lutLinear, 0.0f);
    }

    // Sets the model from the stage's parameters: the input scale from the
    // saturation (the voiced default 1 gives 1e-4 per volt), the leak from the
    // leakage (the default 1 halves the flux 19 times a second), zeroes the
    // running state and rebuilds the magnetisation curve.
    // A saturation of 0 or below leaves the core unsaturated (a tiny input
    // scale) instead of dividing by zero.
    void configure(double saturation, double leakage, double sampleRate)
    {
        double g = saturation * 0.005 * 0.02;
        if (!(g > 0.0) || !std::isfinite(g))
            g = 1e-9;
        inGain = static_cast<T>(g);
        outGain = T(1) / inGain;
        leak = static_cast<T>(std::pow(0.5, leakage * 19.0 / sampleRate));
        clearState();
        buildCurve(curve);
    }

    void clearState() noexcept
    {
        flux[0] = flux[1] = T(0);
        lastShaped[0] = lastShaped[1] = T(0);
    }

    // The magnetisation curve: the running sum of a bell-shaped permeability
    // (peaking at a flux of 5) over a slowly falling floor, collected at
    // flux 0 .. 393 with steps of 1, 2, 4 and 16 (104 points), then fitted
    // with linear end extensions, the Akima spline and unit slope at zero.
    static void buildCurve(alut<T, 512>& table)
    {
        table.reset();
        double y = 0.0;
        for (int x = 0; x < 400;)
        {
            table.addPoint(x, y, false);
            const double dx = x - 5.0;
            y += 100.0 * std::exp(-0.02 * dx * dx) + 100.0 / (0.05 * x + 5.0);
            x += x > 200 ? 16 : x > 80 ? 4 : x > 40 ? 2 : 1;
        }
        table.build(qv::lutExtendLinear | qv::lutAkima | qv::lutNormaliseSlope, 0.0f);
    }

    // One sample of channel 0 or 1.
    T process(T x, int channel) noexcept
    {
        T& f = flux[channel];
        f = f + x * inGain;
        f = f * leak;
        const T s = f >= T(0) ? curve.evaluate(f, channel) : -curve.evaluate(-f, channel);
        const T y = (s - lastShaped[channel]) * outGain;
        lastShaped[channel] = s;
        return y;
    }

    // mathkernel: the transformer shows no preview of its own.
    void renderPreview(std::vector<kernelpreview>&, int, int) override {}

    void sampleCurve(double& from, double& to, std::vector<double>& values) override
    {
        curve.sampleCurve(from, to, values);
    }
};
