#pragma once

#include "circuits/framework/iirfilter.h"

#include <cstdint>
#include <type_traits>

// Runs an effect at the circuit's rate divided by a whole number N: each
// block of N input samples is averaged into one decimated sample, the owner
// computes one decimated output from it, and that output is spread back over
// N samples by linear interpolation and an order-8 elliptic low-pass at the
// host rate. There is no filter in front of the decimation: the boxcar mean
// is all the anti-aliasing the effects get, and they run well below the
// band edge anyway.
//
// Per sample the owner runs, in this order:
//     if (divider.accumulateMono (x, d))      // or accumulateStereo
//         divider.interpolateMono (effect (d)); // or interpolateStereo
//     wet = divider.outputMono();              // or outputStereo
// With N > 1 the wet path lags by one decimated period plus the low-pass.
//
// Nothing here allocates; setup designs the filters and must run before the
// first sample.
template <typename T>
class ratedivider
{
    static_assert (std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double samples");

public:
    // The interpolation ramp has room for this many frames, so N stops here.
    static constexpr int kMaxFactor = 128;

    // Chooses N = floor(host / target), 1 .. kMaxFactor, designs the output
    // low-pass at the host rate with its corner at half the lower of the two
    // rates, clears the ramp and the accumulators (the low-pass keeps its
    // running state) and answers the divided rate host / N. The float
    // variant rounds both rates to single precision first.
    double setup (double hostRate, double targetRate) noexcept;

    // Clears the ramp, the accumulators, the countdown and the low-pass
    // histories; N, the weights and the designs stay.
    void reset() noexcept;

    // Adds the input sample(s); at every N-th call answers true with the
    // decimated sample(s), the mean of the last N inputs.
    bool accumulateMono (T x, T& decimated) noexcept
    {
        accumulator[0] += x;
        if (--countdown != 0)
            return false;
        decimated = accumulator[0] * inverseFactor;
        accumulator[0] = 0;
        countdown = factor;
        return true;
    }

    bool accumulateStereo (T left, T right, T& decimatedLeft, T& decimatedRight) noexcept
    {
        accumulator[0] += left;
        accumulator[1] += right;
        if (--countdown != 0)
            return false;
        decimatedLeft = accumulator[0] * inverseFactor;
        decimatedRight = accumulator[1] * inverseFactor;
        accumulator[0] = accumulator[1] = 0;
        countdown = factor;
        return true;
    }

    // The ramp from the previous decimated output to y, left column only
    // (mono) or both columns.
    void interpolateMono (T y) noexcept { interpolateColumn (y, 0); }
    void interpolateStereo (T left, T right) noexcept
    {
        interpolateColumn (left, 0);
        interpolateColumn (right, 1);
    }

    // The wet value of this sample: frame 0 through the low-pass, then the
    // ramp moves one frame on. Mono uses the one-channel filter and the left
    // column; stereo the two-channel filter and both columns.
    T outputMono() noexcept
    {
        const T y = lowPass (mono, 0, frames[0][0]);
        shift (1);
        return y;
    }

    void outputStereo (T& left, T& right) noexcept
    {
        left = lowPass (stereo, 0, frames[0][0]);
        right = lowPass (stereo, 1, frames[0][1]);
        shift (2);
    }

    int getFactor() const noexcept { return factor; }
    double getHostRate() const noexcept { return hostRate; }
    double getTargetRate() const noexcept { return targetRate; }
    double getDividedRate() const noexcept { return dividedRate; }
    // The corner of the output low-pass as the last setup designed it.
    double getCornerFrequency() const noexcept { return corner; }
    bool isLowPassDesigned() const noexcept { return designed; }
    T getWeight() const noexcept { return weight; }
    const qv::ellipticfilter<8, 1>& getMonoFilter() const noexcept { return mono; }
    const qv::ellipticfilter<8, 2>& getStereoFilter() const noexcept { return stereo; }

private:
    void interpolateColumn (T y, int column) noexcept
    {
        const T p = previous[column];
        if (factor > 1)
        {
            const T step = weight * (y - p);
            T v = p;
            for (int i = 1; i < factor; ++i)
            {
                v += step;
                frames[i][column] = v;
            }
            frames[factor - 1][column] = y;
        }
        else
        {
            frames[0][column] = y;
        }
        previous[column] = y;
    }

    void shift (int columns) noexcept
    {
        for (int i = 0; i + 1 < factor; ++i)
            for (int c = 0; c < columns; ++c)
                frames[i][c] = frames[i + 1][c];
    }

    template <class Filter>
    static T lowPass (Filter& filter, int channel, T x) noexcept
    {
        T v = x;
        if constexpr (std::is_same_v<T, float>)
            filter.cascade.processFloat (1, &v, filter.state[channel]);
        else
            filter.cascade.processDouble (1, &v, filter.state[channel]);
        return v;
    }

    double hostRate = 0.0;
    double targetRate = 0.0;
    double dividedRate = 0.0;
    T frames[kMaxFactor][2] = {};
    T previous[2] = {};
    std::int32_t factor = 1;
    std::int32_t countdown = 1;
    T accumulator[2] = {};
    T inverseFactor = 1;
    T weight = 0;
    qv::ellipticfilter<8, 1> mono;
    qv::ellipticfilter<8, 2> stereo;
    double corner = 0.0;
    bool designed = false;
};

extern template class ratedivider<float>;
extern template class ratedivider<double>;
