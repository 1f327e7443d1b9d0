#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// The amp simulation's higher-order filters (orders 2 to 6): direct form II
// in double state, with coefficients that can be replaced while audio runs.
// A new set goes into the spare of two target buffers and the buffers swap;
// the working coefficients then jump to it, or, once smoothing is on, glide
// toward it by one step per block.
// The fixed-order loops unrolled in full: the state then stays in
// registers, where a rolled loop shifts it through memory (a memmove call at
// order 6) and reads it back before the stores have landed.
#if defined(__clang__)
#define QV_AMPSIM_UNROLL _Pragma ("unroll")
#elif defined(__GNUC__)
#define QV_AMPSIM_UNROLL _Pragma ("GCC unroll 8")
#else
#define QV_AMPSIM_UNROLL
#endif

namespace ampsim
{
// The per-block smoothing step that leaves a tenth of a change after
// `seconds`, whatever the block size: 1 - 0.1^(blockSize / (rate seconds)).
// Anything that would not give a step inside (0, 1] gives 1 (a jump).
inline double smoothingStep (int blockSize, double sampleRate, double seconds) noexcept
{
    const double blocks = sampleRate * seconds / blockSize;
    if (! (blocks > 0.0) || ! std::isfinite (blocks))
        return 1.0;
    const double step = 1.0 - std::pow (0.1, 1.0 / blocks);
    return step > 0.0 && step <= 1.0 ? step : 1.0;
}

// c0 + c1 s + ... + cN s^N with s = 2K (1 - z^-1) / (1 + z^-1), multiplied
// through by (1 + z^-1)^N, in place: c becomes the coefficients of z^0 ..
// z^-N. No prewarping. N up to 8.
void bilinearTransform (double* c, int order, double K) noexcept;

// The bilinear transform of numerator and denominator (both of `order`),
// both divided by the transformed d0; false (and nothing usable) when d0
// comes out 0 or anything is not finite.
bool bilinearNormalised (double* numerator, double* denominator, int order, double K) noexcept;

// The coefficient layout shared by every order: b0..bN then a0..aN.
template <int MaxN>
class SmoothedIIRCore
{
public:
    static constexpr int maxOrder = MaxN;
    static constexpr int maxSize = 2 * MaxN + 2;

    // The spare target buffer (b0..bN, a0..aN of the current order) that
    // the next swapTargets installs.
    double* pendingTarget() noexcept { return pending; }
    const double* activeTarget() const noexcept { return active; }

    // Installs the spare buffer: it becomes the target and, with smoothing
    // off, the working set at once. A set with a value that is not finite
    // is refused and the filter keeps what it had.
    void swapTargets() noexcept
    {
        for (int i = 0; i < size(); ++i)
            if (! std::isfinite (pending[i]))
                return;
        std::swap (active, pending);
        settled = false;
        if (! smoothing)
            snapToTarget();
    }

    // Writes b0..bN, a0..aN and installs them.
    void install (const double* b, const double* a) noexcept
    {
        const int n = order + 1;
        std::copy (b, b + n, pending);
        std::copy (a, a + n, pending + n);
        swapTargets();
    }

    void snapToTarget() noexcept
    {
        settled = false;
        for (int i = 0; i < size(); ++i)
            working[i] = values[i] = active[i];
    }

    // The step glides by; 0, negative, 1 and above (and NaN) give 1.
    void enableSmoothing (double factor) noexcept
    {
        const double f = factor > 0.0 && factor < 1.0 ? factor : 1.0;
        std::fill (factors, factors + maxSize, f);
        smoothing = true;
        settled = false;
    }

    // One block's glide toward the target; nothing while smoothing is off.
    // A glide that moved no value moves none until the target or the
    // factors change, so the steps stop until then.
    void advanceSmoothing() noexcept
    {
        if (! smoothing || settled)
            return;
        bool moved = false;
        for (int i = 0; i < size(); ++i)
        {
            const double v = values[i] + (active[i] - values[i]) * factors[i];
            moved = moved || v != values[i];
            values[i] = v;
            working[i] = v;
        }
        settled = ! moved;
    }

    void clearState() noexcept { std::fill (state, state + MaxN + 1, 0.0); }

    bool isSmoothing() const noexcept { return smoothing; }
    int getOrder() const noexcept { return order; }
    const double* getWorking() const noexcept { return working; }
    const double* getState() const noexcept { return state; }

protected:
    explicit SmoothedIIRCore (int n) noexcept : order (n)
    {
        // Every buffer starts as the pass-through, so a filter that a model
        // never designs passes its signal whatever is snapped or glided.
        for (double* buffer : { bufferA, bufferB, working, values })
        {
            std::fill (buffer, buffer + maxSize, 0.0);
            buffer[0] = 1.0;
            buffer[order + 1] = 1.0;
        }
        std::fill (factors, factors + maxSize, 1.0);
        clearState();
    }

    SmoothedIIRCore (const SmoothedIIRCore& other) noexcept { *this = other; }
    SmoothedIIRCore& operator= (const SmoothedIIRCore& other) noexcept
    {
        std::copy (other.bufferA, other.bufferA + maxSize, bufferA);
        std::copy (other.bufferB, other.bufferB + maxSize, bufferB);
        active = other.active == other.bufferA ? bufferA : bufferB;
        pending = active == bufferA ? bufferB : bufferA;
        order = other.order;
        std::copy (other.state, other.state + MaxN + 1, state);
        std::copy (other.working, other.working + maxSize, working);
        std::copy (other.values, other.values + maxSize, values);
        std::copy (other.factors, other.factors + maxSize, factors);
        smoothing = other.smoothing;
        settled = other.settled;
        return *this;
    }

    int size() const noexcept { return 2 * order + 2; }

    double* active = bufferA;
    double* pending = bufferB;
    int order;
    double state[MaxN + 1];
    double bufferA[maxSize];
    double bufferB[maxSize];
    double working[maxSize];
    double values[maxSize];
    double factors[maxSize];
    bool smoothing = false;
    bool settled = false;
};

// Fixed order N (the tone stack's 4 and 5, the voicing filters' 4 and 6).
template <int N>
class SmoothedIIR : public SmoothedIIRCore<N>
{
public:
    static constexpr int order = N;

    SmoothedIIR() noexcept : SmoothedIIRCore<N> (N) {}

    float processSample (float input) noexcept
    {
        const double* b = this->working;
        const double* a = this->working + N + 1;
        double* w = this->state;
        // Only the newest state term waits for the previous sample: the
        // older ones are summed first, off the recursion's path.
        double older = 0.0, forward = 0.0;
        QV_AMPSIM_UNROLL
        for (int k = N; k >= 2; --k)
            older += a[k] * w[k];
        QV_AMPSIM_UNROLL
        for (int k = N; k >= 1; --k)
            forward += b[k] * w[k];
        const double v = (input - older) - a[1] * w[1];
        const double y = b[0] * v + forward;
        QV_AMPSIM_UNROLL
        for (int k = N; k > 1; --k)
            w[k] = w[k - 1];
        w[1] = v;
        return static_cast<float> (y);
    }

    // The recursion on copies of the coefficients and the state, for loops
    // that run it between other work (the copies stay in registers where
    // the members would go through memory each sample); keep() writes the
    // state back.
    struct Local
    {
        double b[N + 1], a[N + 1], w[N + 1];

        float processSample (float input) noexcept
        {
            double older = 0.0, forward = 0.0;
            QV_AMPSIM_UNROLL
            for (int k = N; k >= 2; --k)
                older += a[k] * w[k];
            QV_AMPSIM_UNROLL
            for (int k = N; k >= 1; --k)
                forward += b[k] * w[k];
            const double v = (static_cast<double> (input) - older) - a[1] * w[1];
            const double y = b[0] * v + forward;
            QV_AMPSIM_UNROLL
            for (int k = N; k > 1; --k)
                w[k] = w[k - 1];
            w[1] = v;
            return static_cast<float> (y);
        }
    };

    Local local() const noexcept
    {
        Local l;
        QV_AMPSIM_UNROLL
        for (int k = 0; k <= N; ++k)
        {
            l.b[k] = this->working[k];
            l.a[k] = this->working[N + 1 + k];
            l.w[k] = this->state[k];
        }
        return l;
    }

    void keep (const Local& l) noexcept
    {
        QV_AMPSIM_UNROLL
        for (int k = 0; k <= N; ++k)
            this->state[k] = l.w[k];
    }

    // src and dst may be the same buffer. The block runs on local copies of
    // the coefficients and the state, which the compiler can keep in
    // registers (the state would otherwise be reloaded past every store).
    void process (const float* src, float* dst, int n) noexcept
    {
        double b[N + 1], a[N + 1], w[N + 1];
        QV_AMPSIM_UNROLL
        for (int k = 0; k <= N; ++k)
        {
            b[k] = this->working[k];
            a[k] = this->working[N + 1 + k];
            w[k] = this->state[k];
        }
        for (int i = 0; i < n; ++i)
        {
            double older = 0.0, forward = 0.0;
            QV_AMPSIM_UNROLL
            for (int k = N; k >= 2; --k)
                older += a[k] * w[k];
            QV_AMPSIM_UNROLL
            for (int k = N; k >= 1; --k)
                forward += b[k] * w[k];
            const double v = (static_cast<double> (src[i]) - older) - a[1] * w[1];
            QV_AMPSIM_UNROLL
            for (int k = N; k > 1; --k)
                w[k] = w[k - 1];
            w[1] = v;
            dst[i] = static_cast<float> (b[0] * v + forward);
        }
        QV_AMPSIM_UNROLL
        for (int k = 0; k <= N; ++k)
            this->state[k] = w[k];
    }
};

// The order chosen at run time (1 to 6; 2 by construction). Each product
// b_k w_k is rounded to single precision before it is summed.
class SmoothedIIRRuntimeOrder : public SmoothedIIRCore<6>
{
public:
    SmoothedIIRRuntimeOrder() noexcept : SmoothedIIRCore<6> (2) {}

    // A new order starts as the pass-through with a cleared state.
    void setOrder (int n) noexcept
    {
        *this = SmoothedIIRRuntimeOrder (std::clamp (n, 1, 6), smoothing, factors[0]);
    }

    float processSample (float input) noexcept
    {
        // One unrolled form per order: the state shift of a loop with a run
        // time count goes through memory.
        switch (order)
        {
            case 1: return step<1> (input);
            case 2: return step<2> (input);
            case 3: return step<3> (input);
            case 4: return step<4> (input);
            case 5: return step<5> (input);
            default: return step<6> (input);
        }
    }

    void process (const float* src, float* dst, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            dst[i] = processSample (src[i]);
    }

private:
    template <int n>
    float step (float input) noexcept
    {
        const double* b = working;
        const double* a = working + n + 1;
        double v = input;
        QV_AMPSIM_UNROLL
        for (int k = 1; k <= n; ++k)
            v -= a[k] * state[k];
        double y = static_cast<float> (b[0] * v);
        QV_AMPSIM_UNROLL
        for (int k = 1; k <= n; ++k)
            y += static_cast<float> (b[k] * state[k]);
        QV_AMPSIM_UNROLL
        for (int k = n; k > 1; --k)
            state[k] = state[k - 1];
        state[1] = v;
        return static_cast<float> (y);
    }

    SmoothedIIRRuntimeOrder (int n, bool smoothingOn, double factor) noexcept : SmoothedIIRCore<6> (n)
    {
        if (smoothingOn)
            enableSmoothing (factor);
    }
};
} // namespace ampsim
