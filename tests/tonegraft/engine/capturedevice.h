#pragma once

// A device under test written in the test, and the blocks that run a
// capture component (or the unit, or the engine) through it as the host
// processor would: one CloningBlock at a time, the return of a block being
// the device's answer to what was played `delay` samples earlier. A delay of
// at least the largest block is what a real interface adds anyway, and it
// means every return sample comes from blocks already played. The device
// answers the silence before the first block too, so its own hiss or offset
// is there from the start. Every process() call is made with allocation
// counting on.

#include "tests/support/alloccount.h"
#include "tonegraft/engine/capture/itgstimcapcomponent.h"
#include "tonegraft/engine/cloningblock.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace capture_device
{
using Transfer = std::function<double (double)>;

// Block sizes taken in turn, so that nothing depends on where a block ends.
inline const std::vector<uint32_t> varyingBlocks { 64, 256, 37, 512, 128 };

// The delay run() uses: the largest of the varying blocks.
constexpr uint32_t deviceDelay = 512;

class DeviceLoop
{
public:
    DeviceLoop (kvtTG::ITGBlockComponent& c, Transfer d, uint32_t delaySamples, std::vector<uint32_t> blockSizes)
        : component (c), stimCap (dynamic_cast<kvtTG::ITGStimCapComponent*> (&c)), device (std::move (d)),
          delay (delaySamples), sizes (std::move (blockSizes))
    {
        if (sizes.empty() || *std::min_element (sizes.begin(), sizes.end()) == 0)
            throw std::invalid_argument ("a block holds at least one sample");
        const uint32_t largest = *std::max_element (sizes.begin(), sizes.end());
        if (delay < largest)
            throw std::invalid_argument ("the device's delay must be at least one block");
        out.assign (largest, 0.0f);
        ret.assign (largest, 0.0f);
        history.assign (size_t (delay) + largest, 0.0f);
        block.deviceOutput = out.data();
        block.deviceReturn = ret.data();
    }

    DeviceLoop (kvtTG::ITGBlockComponent& c, Transfer d, uint32_t delaySamples = 256, uint32_t blockSize = 64)
        : DeviceLoop (c, std::move (d), delaySamples, std::vector<uint32_t> { blockSize })
    {
    }

    // One block with this command; its status.
    int32_t step (int32_t command = 2)
    {
        const uint32_t n = sizes[blocks % sizes.size()];
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint64_t t = played + i;
            const float sent = t >= delay ? history[(t - delay) % history.size()] : 0.0f;
            ret[i] = float (device (double (sent)));
        }
        block.sampleCount = n;
        block.command = command;
        {
            qvtest::AllocationCount count;
            component.process (block);
            allocations += qvtest::AllocationCount::allocations();
        }
        for (uint32_t i = 0; i < n; ++i)
            history[(played + i) % history.size()] = out[i];
        if (keepOutput)
            output.insert (output.end(), out.begin(), out.begin() + n);
        played += n;
        ++blocks;
        statuses.push_back (block.status);
        if (stimCap != nullptr)
            states.push_back (stimCap->getState());
        return block.status;
    }

    // Blocks while the status stays 30 (at least one), at most `limit`
    // samples more; the last status.
    int32_t runWhileRunning (uint64_t limit, const std::function<void()>& betweenBlocks = {})
    {
        int32_t status = kvtTG::stimCapRunning;
        const uint64_t end = played + limit;
        while (status == kvtTG::stimCapRunning && played < end)
        {
            status = step();
            if (betweenBlocks)
                betweenBlocks();
        }
        return status;
    }

    // Blocks until the status is `until`, at most `limit` samples more;
    // whether it came.
    bool runUntil (int32_t until, uint64_t limit, int32_t command = 2)
    {
        const uint64_t end = played + limit;
        while (played < end)
            if (step (command) == until)
                return true;
        return false;
    }

    uint32_t blockSize (size_t k) const { return sizes[k % sizes.size()]; }

    kvtTG::CloningBlock block;
    std::vector<float> out;          // the last block's output, block.sampleCount of it
    bool keepOutput = false;
    std::vector<float> output;       // everything played, when kept
    std::vector<int32_t> statuses;   // per block
    std::vector<int32_t> states;     // a component's run state after each block
    uint64_t played = 0;
    uint64_t blocks = 0;
    long allocations = 0;            // made inside process()

private:
    kvtTG::ITGBlockComponent& component;
    kvtTG::ITGStimCapComponent* stimCap;
    Transfer device;
    uint32_t delay;
    std::vector<uint32_t> sizes;
    std::vector<float> ret, history;
};

struct Run
{
    int32_t lastStatus = 0;
    uint64_t samples = 0;
    long allocations = 0;
    bool finished = false;
    std::vector<int32_t> statuses;
    std::vector<int32_t> states;
    std::vector<float> output;  // when kept
};

// A fresh loop of varying blocks through a device `deviceDelay` late, played
// with one command until the component reports `until` (31 by default) or
// maxSamples. An lvalue device keeps its state in the caller's object.
template <typename Device>
Run run (kvtTG::ITGStimCapComponent& component, Device&& device, uint64_t maxSamples, bool keepOutput = false,
         int32_t until = kvtTG::stimCapTestFinished, int32_t command = 2)
{
    DeviceLoop loop (component, [&device] (double x) { return double (device (x)); }, deviceDelay, varyingBlocks);
    loop.keepOutput = keepOutput;
    Run r;
    r.finished = loop.runUntil (until, maxSamples, command);
    r.lastStatus = loop.block.status;
    r.samples = loop.played;
    r.allocations = loop.allocations;
    r.statuses = std::move (loop.statuses);
    r.states = std::move (loop.states);
    r.output = std::move (loop.output);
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
