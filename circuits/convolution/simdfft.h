#pragma once

// The partitioned convolver's FFT: single-precision real transforms on
// vectors of four floats (SSE), sizes N = 32 * 2^a * 3^b * 5^c, spectra kept
// in an internal interleaved order that only fftMultiplyAccumulate and the
// backward transform read. Neither direction scales: backward(forward(x))
// = N * x. All transform data must be 16-byte aligned; fftAlignedAlloc gives
// 64-byte aligned blocks.

#include <cstddef>

enum class FftKind
{
    real,
    complex
};

enum class FftDirection
{
    forward,
    backward
};

struct SimdFftSetup;

// The smallest size of a kind: 32 for the real transform (16 complex).
int minimumFftSize (FftKind kind);

// A set-up for N points, or null when N is not positive, not a multiple of
// 32 (16 for the complex kind), or when N/4 is not a product of 2, 3 and 5.
// Twiddles are computed here once; transforms never allocate.
SimdFftSetup* createFftSetup (int n, FftKind kind);
void destroyFftSetup (SimdFftSetup* setup); // null accepted
int getFftSize (const SimdFftSetup* setup);

// Forward or backward transform of N floats (input and output may be the
// same array). scratch holds N floats, or is null: then N floats of the
// stack serve (sizes up to 4096 points only; larger sizes need scratch).
void fftTransform (const SimdFftSetup* setup, const float* input, float* output, float* scratch,
                   FftDirection direction);

// accumulator += a * b * scaling, bin by bin as complex products (the shared
// DC/Nyquist slot as two real products); all three in the internal order.
void fftMultiplyAccumulate (const SimdFftSetup* setup, const float* a, const float* b, float* accumulator,
                            float scaling);

// bytes + 64 allocated, the first multiple of 64 above the raw address
// returned, the raw address kept in the 8 bytes before it. Null when the
// allocation fails. fftAlignedFree accepts null.
void* fftAlignedAlloc (size_t bytes);
void fftAlignedFree (void* p);

// The holder a convolver owns: a set-up and, above the stack threshold of
// 4096 points, its own scratch.
class SimdFft
{
public:
    static constexpr int stackThreshold = 4096;

    SimdFft() = default;
    ~SimdFft();
    SimdFft (const SimdFft&) = delete;
    SimdFft& operator= (const SimdFft&) = delete;

    // False, with no set-up, when N is below minimumFftSize or refused by
    // createFftSetup. Allocates; never call it on the audio thread.
    bool prepare (int n);
    // Exchanges the set-ups and scratch of two holders; nothing is allocated
    // or freed.
    void swap (SimdFft& other) noexcept;
    int size() const noexcept { return length; }
    const SimdFftSetup* setup() const noexcept { return fftSetup; }

    void forward (const float* input, float* output) const noexcept;
    void backward (const float* input, float* output) const noexcept;
    void multiplyAccumulate (const float* a, const float* b, float* accumulator, float scaling) const noexcept;

private:
    void release() noexcept;

    SimdFftSetup* fftSetup = nullptr;
    float* scratch = nullptr;
    int length = 0;
};
