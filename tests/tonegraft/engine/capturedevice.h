#pragma once

// Runs a capture component against a device written in the test, block by
// block through a CloningBlock as the host processor would: the return of a
// block is what the device made of the previous block's output, so the
// device sits one block late, like a real interface. Block sizes vary so
// that nothing depends on where a block ends. Every process() call is made
// with allocation counting on.

#include "tests/support/alloccount.h"
#include "tonegraft/engine/capture/itgstimcapcomponent.h"
#include "tonegraft/engine/cloningblock.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace capture_device
{
struct Run
{
    int32_t lastStatus = 0;
    uint64_t samples = 0;
    long allocations = 0;
    bool finished = false;
    std::vector<int32_t> statuses;  // per block
    std::vector<int32_t> states;    // the component's run state after each block
    std::vector<float> output;      // what the component played, when kept
};

// The device's fixed delay in samples: at least the largest block, so the
// return stream never has a gap.
constexpr uint32_t deviceDelay = 512;

// Plays until the component reports `until` (31 by default) or maxSamples.
template <typename Device>
Run run (kvtTG::ITGStimCapComponent& component, Device&& device, uint64_t maxSamples, bool keepOutput = false,
         int32_t until = kvtTG::stimCapTestFinished, int32_t command = 2)
{
    static constexpr uint32_t sizes[] = { 64, 256, 37, 512, 128 };
    std::vector<float> out (512, 0.0f), ret (512, 0.0f);
    std::deque<float> pending (deviceDelay, 0.0f);
    kvtTG::CloningBlock block;
    Run r;
    for (size_t k = 0; r.samples < maxSamples; ++k)
    {
        const uint32_t n = sizes[k % 5];
        for (uint32_t i = 0; i < n; ++i)
        {
            ret[i] = float (device (double (pending.front())));
            pending.pop_front();
        }
        block.deviceReturn = ret.data();
        block.deviceOutput = out.data();
        block.sampleCount = n;
        block.command = command;
        {
            qvtest::AllocationCount count;
            component.process (block);
            r.allocations += qvtest::AllocationCount::allocations();
        }
        r.samples += n;
        r.statuses.push_back (block.status);
        r.states.push_back (component.getState());
        pending.insert (pending.end(), out.begin(), out.begin() + n);
        if (keepOutput)
            r.output.insert (r.output.end(), out.begin(), out.begin() + n);
        r.lastStatus = block.status;
        if (block.status == until)
        {
            r.finished = true;
            break;
        }
    }
    return r;
}

// RBJ biquad in double, with its closed-form magnitude.
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static Biquad make (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        Biquad q;
        q.b0 = b0 / a0;
        q.b1 = b1 / a0;
        q.b2 = b2 / a0;
        q.a1 = a1 / a0;
        q.a2 = a2 / a0;
        return q;
    }
    static Biquad lowpass (double hz, double q, double rate)
    {
        const double w = 2 * M_PI * hz / rate, c = std::cos (w), alpha = std::sin (w) / (2 * q);
        return make ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }
    static Biquad notch (double hz, double q, double rate)
    {
        const double w = 2 * M_PI * hz / rate, c = std::cos (w), alpha = std::sin (w) / (2 * q);
        return make (1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha);
    }

    double operator() (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double magnitude (double hz, double rate) const
    {
        const std::complex<double> z = std::polar (1.0, -2 * M_PI * hz / rate);
        return std::abs ((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
    }
};

// The Fourier sine coefficients of f(A sin t), n = 1 .. count, by the
// trapezoid rule over one period (exact to rounding for a smooth f, and to
// 1e-9 for a hard clip at this many points).
inline std::vector<double> sineCoefficients (const std::function<double (double)>& f, double amplitude, int count)
{
    constexpr int points = 1 << 16;
    std::vector<double> b (size_t (count) + 1, 0.0);
    for (int i = 0; i < points; ++i)
    {
        const double t = 2 * M_PI * i / points;
        const double y = f (amplitude * std::sin (t));
        for (int n = 1; n <= count; ++n)
            b[size_t (n)] += y * std::sin (n * t);
    }
    for (auto& v : b)
        v *= 2.0 / points;
    return b;
}
} // namespace capture_device
