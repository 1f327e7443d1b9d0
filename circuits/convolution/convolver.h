#pragma once

// Impulse-response convolution in single precision.
//
// flipconvolver::Convolver: one channel, uniformly partitioned overlap-add in
// the frequency domain. The IR is cut into P partitions of B samples; each
// block of B input samples costs one forward and one inverse real FFT of 2B
// points plus P spectrum multiply-accumulates. The output is 2 x scale times
// the convolution and lags the input by B - 1 samples.
//
// irconvolver: stereo and without latency. The first H taps (the head) run as
// a direct FIR filter on every sample, the rest (the tail) in one Convolver
// per channel with block size H. Output = g x (input * whole IR), g being the
// level factor chosen at set-up.
//
// Neither class locks: setting an IR and processing must not overlap (the
// owners swap IRs under the engine's processing lock). Set-up allocates;
// processing never does.

#include "circuits/convolution/simdfft.h"
#include "circuits/framework/jbuffer.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace juce
{
class Component;
}

// n for n <= 0, else the smallest power of two not below n (2^30 at most).
int nextPowerOfTwo (int n) noexcept;

namespace flipconvolver
{
class Convolver
{
public:
    // Block sizes are raised to a power of two and held to this range, so a
    // stray chunk size from a preset cannot ask for a transform the FFT
    // refuses or for buffers beyond reason.
    static constexpr int minimumBlockSize = 16;
    static constexpr int maximumBlockSize = 8192;

    Convolver() = default;
    virtual ~Convolver();
    Convolver (const Convolver&) = delete;
    Convolver& operator= (const Convolver&) = delete;

    // Sets the IR with the level factor scale (output = 2 x scale x the
    // convolution). Without fullReset the signal history is kept when the
    // block size and partition count are unchanged (a seamless change of
    // level); otherwise it is cleared. Length 0 gives a Convolver that
    // outputs zeros (true). False, leaving the Convolver empty, for a block
    // size below 1, a negative length, a missing IR, a non-finite scale, or
    // when the FFT or the memory cannot be had. Allocates.
    bool setup (int blockSize, const float* ir, int length, float scale, bool fullReset);

    // One sample in, one out. Returns 0 while no IR is set.
    float processSample (float x) noexcept
    {
        if (P == 0)
            return 0.0f;
        inputBlock[fillPosition++] = x;
        if (size_t (fillPosition) == B)
        {
            processBlock (inputBlock, outputBlock, int (B));
            fillPosition = 0;
        }
        return outputBlock[fillPosition];
    }

    // One block step on count (= B) samples; zeros while no IR is set.
    void processBlock (const float* input, float* output, int count) noexcept;

    // Forgets the IR; with full also the signal history, and frees the
    // memory.
    void resetState (bool full) noexcept;

    // Clears the signal history; the IR stays.
    void clearHistory() noexcept;

    // Exchanges everything two Convolvers hold (IR, history, memory) without
    // allocating or freeing.
    void swap (Convolver& other) noexcept;

    int getBlockSize() const noexcept { return int (B); }
    int getPartitionCount() const noexcept { return int (P); }
    bool hasImpulseResponse() const noexcept { return P != 0; }

private:
    void freeAll() noexcept;
    bool allocateFor (size_t blockSize, size_t partitions);

    SimdFft fft;
    float* inputBlock = nullptr;
    float* outputBlock = nullptr;
    int32_t fillPosition = 0;
    uint64_t B = 0;
    uint64_t N = 0;
    uint64_t P = 0;
    uint64_t current = 0;
    float* overlap = nullptr;
    float* inputSpectra = nullptr; // P spectra of N floats, back to back
    float* irSpectra = nullptr;    // P spectra of N floats, back to back
    float* timeBuffer = nullptr;
    float* accumulator = nullptr;
    uint64_t allocatedPartitions = 0;
};
} // namespace flipconvolver

class irconvolver
{
public:
    // Positive head requests are raised to a power of two in the Convolver's
    // block range (16 .. 8192); 0 sends the whole IR to the tail; a negative
    // request puts the whole IR into the head.
    static constexpr int defaultHeadRequest = 256;

    // Longest IR taken: 10 s at the given rate (at 48 kHz when the rate is not
    // a positive number; rates above 768 kHz count as 768 kHz). Longer IRs
    // are cut there.
    static constexpr double maximumSeconds = 10.0;
    // How much more than maximumSeconds loadFile reads of a file.
    static constexpr int readAheadMs = 50;

    // Level reference of the RMS normalisation and the largest gain it may
    // give (+60 dB), so that a nearly silent IR is not blown up to full scale.
    static constexpr double normalisationReference = 0.0008698977035938525;
    static constexpr float maximumNormalisationGain = 1000.0f;

    irconvolver();
    irconvolver (const irconvolver&) = delete;
    irconvolver& operator= (const irconvolver&) = delete;

    bool isLoaded() const noexcept { return loaded; }

    void setHeadRequest (int request) noexcept;
    int getHeadRequest() const noexcept { return headRequest; }
    int getHeadLength() const noexcept { return H; }
    bool hasTail() const noexcept { return tailFlag; }
    // The level factor of the IR last set (1 while unloaded).
    float getLevelFactor() const noexcept { return levelFactor; }

    // Sets the IR from sample buffers at sampleRate (right may be null).
    // mono: both channels get the average of left and right. tailBlock: the
    // tail's block size when the head is 0 (held to 16 .. 8192 like every
    // block). Without reset the change is seamless when the head length
    // stays the same; a new head length always clears the history. False,
    // leaving the identity (unloaded), for a missing or empty left IR, a
    // right IR of another length, non-finite samples, or when memory or the
    // FFT fail.
    //
    // Level factor g: 1, or with normalise and at least two samples
    // normalisationReference / RMS, the RMS taken over the first half of the
    // IR (both channels when there are two); when that half is silent or
    // denormal the whole IR is measured, and a silent IR keeps g = 1. While
    // the IR-normalisation option is on, g is multiplied by 44100 / rate
    // (rates that are not positive numbers leave this out). g never exceeds
    // maximumNormalisationGain.
    bool setImpulseResponse (const jbuffer<float>* left, const jbuffer<float>* right, double sampleRate, bool mono,
                             int tailBlock, bool normalise, bool reset);

    // Reads an IR file at sampleRate through the engine's IR loader (which
    // reports failures to the user) and sets it with a reset. maxMs <= 0: no
    // length limit beyond maximumSeconds. False, leaving the identity, when
    // the file does not load, holds no samples or the rate is not positive.
    bool loadFile (const juce::String& path, double sampleRate, bool mono, int maxMs, juce::Component* parent,
                   int tailBlock, bool normalise);
    bool loadFile (const juce::File& file, double sampleRate, bool mono, int maxMs, juce::Component* parent,
                   int tailBlock, bool normalise);

    // A one-tap identity, not loaded; the tails' memory is freed.
    void unload();

    // Clears the signal history of both channels.
    void reset() noexcept;

    // One sample of channel 0 (left) or 1 (right; any other value counts as
    // right).
    float processSample (float x, int channel) noexcept
    {
        Channel& c = channels[channel == 0 ? 0 : 1];
        float t = 0.0f;
        if (tailFlag)
        {
            // With a head the tail is delayed one sample more than the
            // Convolver's own B - 1, so its first tap lands H samples late.
            const float now = c.tail.processSample (x);
            if (H > 0)
            {
                t = c.delayedTail;
                c.delayedTail = now;
            }
            else
                t = now;
        }
        if (H == 0)
            return t;

        // The history is kept twice over (at p and p + H), so the last H
        // samples always lie contiguous, oldest first, at p + 1 .. p + H.
        float* h = c.history.getData();
        h[c.position] = x;
        h[c.position + H] = x;
        const float y = dot (c.coefficients.getData(), h + c.position + 1, H);
        if (++c.position == H)
            c.position = 0;
        return y + t;
    }

    // Replaces each of count samples by processSample of it, in order.
    void processBlock (float* samples, int count, int channel) noexcept;

    // Exchanges everything two convolvers hold (IRs, histories, memory)
    // without allocating or freeing: an IR set up aside takes the place of
    // the one playing in a moment.
    void swap (irconvolver& other) noexcept;

    // The tail Convolvers, which callers may also run on their own when the
    // head is 0.
    flipconvolver::Convolver& getTail (int channel) noexcept { return channels[channel == 0 ? 0 : 1].tail; }

private:
    struct Channel
    {
        jbuffer<float> history;      // 2H samples: the ring twice
        int32_t position = 0;        // 0 .. H - 1
        jbuffer<float> coefficients; // coefficient i = g x IR[H - 1 - i]
        flipconvolver::Convolver tail;
        float delayedTail = 0.0f;
    };

    static float dot (const float* a, const float* b, int n) noexcept;
    bool setImpulseResponseUnguarded (const jbuffer<float>* left, const jbuffer<float>* right, double sampleRate,
                                      bool mono, int tailBlock, bool normalise, bool reset);

    int32_t headRequest = defaultHeadRequest;
    int32_t H = 1;
    Channel channels[2];
    float levelFactor = 1.0f;
    bool tailFlag = false;
    bool loaded = false;
};
