/*
 * Convolves a signal with an impulse response without latency by splitting the response into a
 * directly computed head and a tail handled block by block with FFTs. Set-up checks the samples,
 * chooses the split and the level, stores the head taps reversed and turns the tail into partition
 * spectra; processSample then adds the two parts. When there is a head, the tail's block length
 * equals the head length, so the tail's delay is exactly the stretch the head covers. A set-up
 * that fails ends in unload, which passes the signal unchanged.
 */
#include "circuits/convolution/convolver.h"

#include "circuits/convolution/audiofileloading.h"
#include "circuits/framework/qualitymode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define QV_CONVOLVER_SSE 1
#endif

int nextPowerOfTwo (int n) noexcept
{
    if (n <= 0)
        return n;
    // The loop below doubles p until it reaches n; for n above 2^30 the next doubling would
    // overflow int. Otherwise 256 stays 256 and 257 becomes 512.
    if (n > (1 << 30))
        return 1 << 30; // the largest int power of two; callers clamp far below
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

namespace flipconvolver
{
namespace
{
float* allocateFloats (size_t count)
{
    // Checked before multiplying, since a wrapped product would yield a buffer far too small. The
    // caller sees null, as with memory that cannot be had.
    if (count > (SIZE_MAX / sizeof (float)))
        return nullptr;
    auto* p = static_cast<float*> (fftAlignedAlloc (count * sizeof (float)));
    if (p != nullptr)
        std::fill (p, p + count, 0.0f);
    return p;
}

void zeroFloats (float* p, size_t count) noexcept
{
    if (p != nullptr && count > 0)
        std::memset (p, 0, count * sizeof (float));
}

size_t clampedBlockSize (int request) noexcept
{
    // Both limits are powers of two, so rounding after the clamp stays in range: 5 gives 16, 100
    // gives 128 and 9000 gives 8192.
    const int b = nextPowerOfTwo (std::clamp (request, Convolver::minimumBlockSize, Convolver::maximumBlockSize));
    return size_t (b);
}
} // namespace

Convolver::~Convolver()
{
    resetState (true);
}

void Convolver::freeAll() noexcept
{
    for (float** p : { &inputBlock, &outputBlock, &overlap, &inputSpectra, &irSpectra, &timeBuffer, &accumulator })
    {
        fftAlignedFree (*p);
        *p = nullptr;
    }
    allocatedPartitions = 0;
}

// On failure some buffers may already be held; the caller has to run resetState (true), as setup
// does. The sizes B, N and P are left for the caller to set after success.
bool Convolver::allocateFor (size_t blockSize, size_t partitions)
{
    const size_t n = 2 * blockSize;
    if (!fft.prepare (int (n)))
        return false;
    if (partitions > SIZE_MAX / n)
        return false;
    inputBlock = allocateFloats (blockSize);
    outputBlock = allocateFloats (blockSize);
    overlap = allocateFloats (blockSize);
    timeBuffer = allocateFloats (n);
    accumulator = allocateFloats (n);
    inputSpectra = allocateFloats (partitions * n);
    irSpectra = allocateFloats (partitions * n);
    if (inputBlock == nullptr || outputBlock == nullptr || overlap == nullptr || timeBuffer == nullptr
        || accumulator == nullptr || inputSpectra == nullptr || irSpectra == nullptr)
        return false;
    allocatedPartitions = partitions;
    return true;
}

void Convolver::resetState (bool full) noexcept
{
    // Zeroing comes before the sizes are cleared, because the lengths are taken from N. Without
    // full the memory stays, but B = 0 no longer matches any block size, so the next setup with a
    // response starts afresh.
    zeroFloats (irSpectra, allocatedPartitions * N);
    zeroFloats (timeBuffer, N);
    zeroFloats (accumulator, N);
    if (full)
    {
        // A full reset forgets the history as well; the memory goes with it,
        // since the next set-up sizes everything afresh.
        freeAll();
        current = 0;
        fillPosition = 0;
    }
    B = N = P = 0;
}

void Convolver::clearHistory() noexcept
{
    zeroFloats (inputBlock, B);
    zeroFloats (outputBlock, B);
    zeroFloats (overlap, B);
    zeroFloats (inputSpectra, allocatedPartitions * N);
    // current may stay where it is: with every input spectrum zero, all positions in the ring are
    // equivalent.
    fillPosition = 0;
}

void Convolver::swap (Convolver& other) noexcept
{
    fft.swap (other.fft);
    for (auto [a, b] : { std::pair { &inputBlock, &other.inputBlock }, std::pair { &outputBlock, &other.outputBlock },
                         std::pair { &overlap, &other.overlap }, std::pair { &inputSpectra, &other.inputSpectra },
                         std::pair { &irSpectra, &other.irSpectra }, std::pair { &timeBuffer, &other.timeBuffer },
                         std::pair { &accumulator, &other.accumulator } })
        std::swap (*a, *b);
    std::swap (fillPosition, other.fillPosition);
    std::swap (B, other.B);
    std::swap (N, other.N);
    std::swap (P, other.P);
    std::swap (current, other.current);
    std::swap (allocatedPartitions, other.allocatedPartitions);
}

bool Convolver::setup (int blockSize, const float* ir, int length, float scale, bool fullReset)
{
    if (blockSize <= 0 || length < 0 || (length > 0 && ir == nullptr) || !std::isfinite (scale))
    {
        resetState (true);
        return false;
    }
    if (length == 0)
    {
        resetState (true);
        return true;
    }

    const size_t newB = clampedBlockSize (blockSize);
    // Rounds up: 600 samples in blocks of 256 give (600 + 255) / 256 = 3 partitions, the last
    // holding 88 samples.
    const size_t newP = (size_t (length) + newB - 1) / newB;
    if (newB != B || newP != P || allocatedPartitions != newP)
        fullReset = true;

    if (fullReset)
    {
        // The old buffers go first, as allocateFor overwrites the pointers without freeing them.
        resetState (true);
        if (!allocateFor (newB, newP))
        {
            resetState (true);
            return false;
        }
        B = newB;
        N = 2 * newB;
        P = newP;
    }

    // Partition j meets the input block of j blocks ago. The scale / B here
    // and the unnormalised 2B-point transform pair give the output its
    // 2 x scale level.
    const float partitionScale = scale / float (B);
    for (size_t j = 0; j < P; ++j)
    {
        const size_t start = j * B;
        const size_t count = std::min (B, size_t (length) - start);
        for (size_t k = 0; k < count; ++k)
            timeBuffer[k] = ir[start + k] * partitionScale;
        // The zero upper half gives the products room: two blocks of B samples convolve to 2B - 1,
        // which would wrap round in a transform of B points.
        std::fill (timeBuffer + count, timeBuffer + N, 0.0f);
        fft.forward (timeBuffer, irSpectra + j * N);
    }
    zeroFloats (timeBuffer, N);
    zeroFloats (accumulator, N);
    return true;
}

void Convolver::processBlock (const float* input, float* output, int count) noexcept
{
    if (count <= 0)
        return;
    if (P == 0)
    {
        std::fill (output, output + count, 0.0f);
        return;
    }
    const size_t n = std::min (size_t (count), size_t (B));

    std::memcpy (timeBuffer, input, n * sizeof (float));
    std::fill (timeBuffer + n, timeBuffer + N, 0.0f);
    fft.forward (timeBuffer, inputSpectra + current * N);

    // All P products afresh each block; the ring runs current, current + 1,
    // ... so the index wraps once, which two plain loops avoid testing.
    zeroFloats (accumulator, N);
    // With P = 3 and current = 1, partitions 0, 1 and 2 meet slots 1, 2 and 0, which hold this
    // block, the previous one and the one before.
    const float* ir = irSpectra;
    for (size_t slot = current; slot < P; ++slot, ir += N)
        fft.multiplyAccumulate (ir, inputSpectra + slot * N, accumulator, 1.0f);
    for (size_t slot = 0; slot < current; ++slot, ir += N)
        fft.multiplyAccumulate (ir, inputSpectra + slot * N, accumulator, 1.0f);

    fft.backward (accumulator, timeBuffer);
    // The first B samples of the result are completed by what the previous blocks spilled over;
    // the last B are kept for the next block. The old overlap must be added here before it is
    // overwritten below.
    for (size_t k = 0; k < n; ++k)
        output[k] = timeBuffer[k] + overlap[k];
    if (size_t (count) > n)
        std::fill (output + n, output + count, 0.0f);
    std::memcpy (overlap, timeBuffer + B, size_t (B) * sizeof (float));

    // Stepping down leaves the block just handled one slot after current, wrapping at the end,
    // where partition 1 meets it next time. The slot now at current holds the oldest block, which
    // may be overwritten.
    current = current == 0 ? P - 1 : current - 1;
}
} // namespace flipconvolver

// ---------------------------------------------------------------------------

namespace
{
// 10 s at the rate, the rate held to a sane range.
int maximumImpulseLength (double sampleRate) noexcept
{
    // At 48 kHz this gives 480000 samples; the 768 kHz ceiling gives 7680000, which still fits int
    // when doubled for two channels.
    const double rate = (std::isfinite (sampleRate) && sampleRate > 0.0) ? std::min (sampleRate, 768000.0) : 48000.0;
    return int (irconvolver::maximumSeconds * rate);
}

// A single NaN or infinity in the tail would spread through its partition's spectrum, so such a
// response is refused as a whole.
bool allFinite (const float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite (x[i]))
            return false;
    return true;
}

double sumOfSquares (const float* x, int n) noexcept
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += double (x[i]) * double (x[i]);
    return s;
}

int clampedHeadRequest (int request) noexcept
{
    // 0 and negative requests have meanings of their own and must not be clamped to 16.
    if (request <= 0)
        return request;
    return nextPowerOfTwo (std::clamp (request, flipconvolver::Convolver::minimumBlockSize,
                                       flipconvolver::Convolver::maximumBlockSize));
}
} // namespace

irconvolver::irconvolver()
{
    unload();
}

void irconvolver::setHeadRequest (int request) noexcept
{
    // Only stored: the split now playing keeps its H until the next set-up.
    headRequest = clampedHeadRequest (request);
}

float irconvolver::dot (const float* a, const float* b, int n) noexcept
{
    int i = 0;
    float sum = 0.0f;
#if QV_CONVOLVER_SSE
    // Four lanes times four accumulators keep the adds independent; the
    // coefficients are 16-byte aligned, the history window is not.
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
    for (; i + 16 <= n; i += 16)
    {
        s0 = _mm_add_ps (s0, _mm_mul_ps (_mm_loadu_ps (a + i), _mm_loadu_ps (b + i)));
        s1 = _mm_add_ps (s1, _mm_mul_ps (_mm_loadu_ps (a + i + 4), _mm_loadu_ps (b + i + 4)));
        s2 = _mm_add_ps (s2, _mm_mul_ps (_mm_loadu_ps (a + i + 8), _mm_loadu_ps (b + i + 8)));
        s3 = _mm_add_ps (s3, _mm_mul_ps (_mm_loadu_ps (a + i + 12), _mm_loadu_ps (b + i + 12)));
    }
    // For n = 23 the first loop takes 16, this one 4 and the scalar loop the last 3. Without SSE
    // the scalar loop does all of them.
    for (; i + 4 <= n; i += 4)
        s0 = _mm_add_ps (s0, _mm_mul_ps (_mm_loadu_ps (a + i), _mm_loadu_ps (b + i)));
    const __m128 s = _mm_add_ps (_mm_add_ps (s0, s1), _mm_add_ps (s2, s3));
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, s);
    sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

void irconvolver::unload()
{
    for (Channel& c : channels)
    {
        // processSample writes at position and position + H, so even the one-tap identity needs
        // two history samples.
        c.history.ensureSize (2);
        c.history.fill (0.0f);
        // An existing buffer is reused where it is long enough, which matters when unload follows
        // a failed allocation.
        if (c.coefficients.getSize() < 2)
            c.coefficients.allocate (2);
        c.coefficients.fill (0.0f);
        c.coefficients[0] = 1.0f;
        c.position = 0;
        c.tail.resetState (true);
    }
    H = 1;
    levelFactor = 1.0f;
    tailFlag = false;
    loaded = false;
    reset();
}

void irconvolver::reset() noexcept
{
    for (Channel& c : channels)
    {
        c.history.fill (0.0f);
        c.position = 0;
        c.delayedTail = 0.0f;
        c.tail.clearHistory();
    }
}

void irconvolver::swap (irconvolver& other) noexcept
{
    // The head request travels along, so a convolver prepared aside must already carry the request
    // wanted for later set-ups.
    std::swap (headRequest, other.headRequest);
    std::swap (H, other.H);
    for (int ch = 0; ch < 2; ++ch)
    {
        Channel& a = channels[ch];
        Channel& b = other.channels[ch];
        std::swap (a.history, b.history);
        std::swap (a.position, b.position);
        std::swap (a.coefficients, b.coefficients);
        a.tail.swap (b.tail);
        std::swap (a.delayedTail, b.delayedTail);
    }
    std::swap (levelFactor, other.levelFactor);
    std::swap (tailFlag, other.tailFlag);
    std::swap (loaded, other.loaded);
}

void irconvolver::processBlock (float* samples, int count, int channel) noexcept
{
    if (samples == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        samples[i] = processSample (samples[i], channel);
}

bool irconvolver::setImpulseResponse (const jbuffer<float>* left, const jbuffer<float>* right, double sampleRate,
                                      bool mono, int tailBlock, bool normalise, bool reset)
{
    try
    {
        if (setImpulseResponseUnguarded (left, right, sampleRate, mono, tailBlock, normalise, reset))
            return true;
    }
    catch (const std::bad_alloc&)
    {
    }
    // Never run half set up: whatever failed, the signal passes unchanged.
    unload();
    return false;
}

// Checks and measurements come first, and the running head taps are replaced last. The tails are
// rebuilt in place on the way, so a false return may leave them changed; that is why
// setImpulseResponse wraps this call and follows a failure with unload.
bool irconvolver::setImpulseResponseUnguarded (const jbuffer<float>* left, const jbuffer<float>* right,
                                               double sampleRate, bool mono, int tailBlock, bool normalise, bool resetHistory)
{
    if (left == nullptr || left->getSize() <= 0 || left->getData() == nullptr)
        return false;
    if (right != nullptr && right->getSize() != left->getSize())
        return false;
    if (right != nullptr && right->getData() == nullptr)
        return false;

    const int L = std::min (left->getSize(), maximumImpulseLength (sampleRate));
    const float* l = left->getData();
    const float* r = right != nullptr ? right->getData() : nullptr;
    if (!allFinite (l, L) || (r != nullptr && !allFinite (r, L)))
        return false;

    // With a request of 256, 512 samples run wholly as head and 513 split into 256 and 257. A
    // request of 0 leaves H at 0, and a negative one makes the head the whole response.
    const int newH = (headRequest >= 0 && L > 2 * headRequest) ? headRequest : L;

    // Level factor (the rule is in the header). The first half is where a
    // cabinet's energy lies; an IR that starts late is measured whole rather
    // than left unscaled.
    double g = 1.0;
    if (normalise && L >= 2)
    {
        const int channelsMeasured = r != nullptr ? 2 : 1;
        auto meanSquare = [&] (int count) {
            double s = sumOfSquares (l, count);
            if (r != nullptr)
                s += sumOfSquares (r, count);
            return s / double (count * channelsMeasured);
        };
        double ms = meanSquare (L / 2);
        if (!(ms >= double (FLT_MIN)))
            ms = meanSquare (L);
        // A silent response skips this and keeps g = 1, avoiding a division by zero.
        if (ms >= double (FLT_MIN))
            g = normalisationReference / double (float (std::sqrt (ms)));
    }
    // The same response has twice the taps at 88.2 kHz as at 44.1 kHz, so g is halved there to
    // keep the summed level. This applies with or without normalise.
    if (getIRNormalization() && std::isfinite (sampleRate) && sampleRate > 0.0)
        g = g * 44100.0 / sampleRate;
    // The ceiling comes last, so it also holds a gain raised by rates below 44.1 kHz.
    const float gain = float (std::min (g, double (maximumNormalisationGain)));

    // Head taps, reversed. Built aside so a failed allocation leaves the
    // running IR as it was until unload.
    jbuffer<float> coefficients[2];
    coefficients[0].allocate (std::max (newH, 1));
    coefficients[1].allocate (std::max (newH, 1));
    for (int i = 0; i < newH; ++i)
    {
        // The history window runs oldest first, so the tap order is turned: with H = 4,
        // coefficient 0 is tap 3, and coefficient 3 is tap 0, which meets the newest sample.
        const float lv = l[newH - 1 - i];
        const float rv = r != nullptr ? r[newH - 1 - i] : lv;
        if (mono)
        {
            const float m = gain * (lv + rv) / 2.0f;
            coefficients[0][i] = m;
            coefficients[1][i] = m;
        }
        else
        {
            coefficients[0][i] = gain * lv;
            coefficients[1][i] = gain * rv;
        }
    }

    // A new head length changes the ring, so it always starts from silence.
    const bool clear = resetHistory || newH != H;
    // When the history is kept, H is unchanged, so the ring already has the right size.
    if (clear)
        for (Channel& c : channels)
            c.history.ensureSize (std::max (2 * newH, 2));

    const int tailLength = L - newH;
    const bool withTail = tailLength >= 1;
    if (withTail)
    {
        // A chunk size of 0 or below (a damaged preset) gets the smallest block.
        const int block = newH > 0 ? newH : std::max (tailBlock, flipconvolver::Convolver::minimumBlockSize);
        // The tail carries g like the head; the Convolver doubles its scale.
        const float tailScale = newH > 0 ? gain / 2.0f : gain;
        const float* tailLeft = l + newH;
        const float* tailRight = r != nullptr ? r + newH : tailLeft;
        // Declared outside the block that fills it, because both setup calls below still read it
        // through tailLeft and tailRight.
        std::vector<float> average;
        if (mono && r != nullptr)
        {
            average.resize (size_t (tailLength));
            for (int i = 0; i < tailLength; ++i)
                average[size_t (i)] = (tailLeft[i] + tailRight[i]) / 2.0f;
            tailLeft = tailRight = average.data();
        }
        if (!channels[0].tail.setup (block, tailLeft, tailLength, tailScale, clear)
            || !channels[1].tail.setup (block, tailRight, tailLength, tailScale, clear))
            return false;
    }
    else
    {
        channels[0].tail.resetState (true);
        channels[1].tail.resetState (true);
    }

    // Reached only when every step that can return false has passed. H and tailFlag must match the
    // coefficients and tails just set, since processSample picks its path by them.
    for (int ch = 0; ch < 2; ++ch)
        channels[ch].coefficients = std::move (coefficients[ch]);
    H = newH;
    levelFactor = gain;
    tailFlag = withTail;
    if (clear)
        reset();
    loaded = true;
    return true;
}

bool irconvolver::loadFile (const juce::File& file, double sampleRate, bool mono, int maxMs, juce::Component* parent,
                            int tailBlock, bool normalise)
{
    return loadFile (file.getFullPathName(), sampleRate, mono, maxMs, parent, tailBlock, normalise);
}

bool irconvolver::loadFile (const juce::String& path, double sampleRate, bool mono, int maxMs, juce::Component* parent,
                            int tailBlock, bool normalise)
{
    if (!(std::isfinite (sampleRate) && sampleRate > 0.0))
    {
        unload();
        return false;
    }
    // Only what is kept is read: the loader is asked for the longest IR taken
    // and a few milliseconds more, so that the resampler's look-ahead sees
    // the same samples at the cut as with the whole file.
    const int keptMs = int (maximumSeconds * 1000.0) + readAheadMs;
    // A maxMs of 500 reads 500 ms; 0 or 20000 reads 10050 ms, which setImpulseResponse then cuts
    // to 10 s.
    const int readMs = maxMs > 0 ? std::min (maxMs, keptMs) : keptMs;
    jbuffer<float> left, right;
    const int delivered = loadAudioFileToBuffers (path, left, right, sampleRate, mono, readMs, parent, true, true);
    const int n = std::min (delivered, left.getSize());
    if (n <= 0)
    {
        unload();
        return false;
    }
    jbuffer<float> leftView, rightView;
    // The views end at the samples delivered, so unused room at the end of the buffers is not
    // taken as part of the response.
    leftView.setView (left.getData(), n);
    // A right buffer of another size is left out, and both channels then run on the left one.
    const bool stereo = right.getSize() == left.getSize();
    if (stereo)
        rightView.setView (right.getData(), n);
    return setImpulseResponse (&leftView, stereo ? &rightView : nullptr, sampleRate, mono, tailBlock, normalise, true);
}
