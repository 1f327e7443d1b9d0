/*
 * Passes the signal on unchanged while mono samples collect in frames that do not overlap, and
 * turns a full frame into smoothed decibel levels. processMono fills the frame, analyseFrame
 * windows, transforms and smooths it, and publish copies the result into the unpublished one of
 * two buffers unless a reader still holds it. getStoredValue copies the published buffer out.
 * reset has to run before a frame can be analysed, since it creates the transform and sizes the
 * buffers.
 */
#include "profiling/fftanalyzer.h"

#include "circuits/convolution/compositeconvolution.h"

#include <cmath>

namespace
{
constexpr int defaultSize = 4096;
constexpr int publishedBit = 1;
constexpr int heldBit = 2;
constexpr int heldIndexBit = 4;

// The program's decibels (8.656 x ln, as ln x 4.328 doubled); -192 for a
// bin with no energy. A bin that is not a finite positive number (a NaN from
// upstream) reads as empty too, so that it cannot stick in the smoothing.
float binLevel (float magnitude) noexcept
{
    if (! (magnitude > 0.0f))
        return -192.0f;
    // A magnitude of 10 gives 2.3026 x 8.656, about 19.93 dB. An infinite magnitude has an
    // infinite logarithm and ends at -192 through the next line.
    const float level = std::log (magnitude) * 4.328f * 2.0f;
    return std::isfinite (level) ? level : -192.0f;
}
} // namespace

template <typename T>
fft_analyzer<T>::fft_analyzer (const juce::String& typeName, int suid, juce::ValueTree properties,
                               jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
fft_analyzer<T>::~fft_analyzer() = default;

template <typename T>
int fft_analyzer<T>::transformSizeFor (int wanted) noexcept
{
    // A size from a preset is taken only inside the range the panel offers:
    // 0 or less would leave no transform, and a huge one would allocate
    // gigabytes.
    const int held = juce::jlimit (minimumSize, maximumSize, wanted);
    // Doubling from the minimum gives a power of two: 5000 ends at 8192, 0 at 256 and 100000, held
    // to 65536, at 65536.
    int n = minimumSize;
    while (n < held)
        n *= 2;
    return n;
}

template <typename T>
void fft_analyzer<T>::declareParameters()
{
    this->addParameter ("iFFTSIZE", defaultSize, true);
    this->addParameter ("iDisplayMode", 0, true);
    this->addParameter ("iAccumulate", 0, true);
}

template <typename T>
bool fft_analyzer<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name == "iAccumulate")
    {
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        accumulate = qv::convolution::integerParameter (this->getParameterValue ("iAccumulate")) == 1;
        // Restarts the average in either direction; with a count of 0, publish shows the smoothed
        // spectrum at once instead of waiting for the next frame.
        accumulatedCount = 0;
        publish();
    }
    else if (name == "iFFTSIZE" || name == "iDisplayMode")
        reset();
    else
        standard_digital<T>::setParameter (name, value);
    return false;
}

template <typename T>
void fft_analyzer<T>::reset()
{
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    const std::lock_guard<std::mutex> readers (readerLock);

    accumulate = qv::convolution::integerParameter (this->getParameterValue ("iAccumulate")) == 1;
    const juce::var wanted = this->getParameterValue ("iFFTSIZE");
    const int n = transformSizeFor (wanted.isVoid() ? defaultSize : qv::convolution::integerParameter (wanted));

    // The transform depends on nothing but its length, so a reset at the same size keeps it.
    if (transform == nullptr || fftSize != n)
        transform = std::make_unique<ffft::FFTReal<T>> (n);
    fftSize = n;

    window.allocate (n);
    // Dividing by n rather than n - 1 makes the window periodic: it is 0 at the first sample and 1
    // at n / 2.
    for (int i = 0; i < n; ++i)
        window[i] = T (0.5f - 0.5f * std::cos (float (i) * 6.283185f / float (n)));

    transformOutput.allocate (n + 8);
    smoothedSpectrum.allocate (n / 2);
    accumulatedSpectrum.allocate (n / 2);
    accumulatedCount = 0;
    inputFrame.allocate (n + 8);
    writePosition = 0;

    // After one second of frames an old level weighs 0.1.
    const double rate = this->sampleRate;
    // At 48000 Hz and 4096 samples this is 0.1^(4096 / 48000), about 0.82 a frame. Without a valid
    // rate it is 0, which turns smoothing off.
    smoothingCoefficient = rate > 0.0 ? float (std::pow (0.1, double (n) / rate)) : 0.0f;

    displayMode = qv::convolution::integerParameter (this->getParameterValue ("iDisplayMode"));

    answers[0].allocate (n / 2);
    answers[1].allocate (n / 2);
    // Clearing the claim bits is allowed here because readerLock keeps every reader out of its
    // claim and copy.
    exchange.store (0);
}

template <typename T>
void fft_analyzer<T>::processMono()
{
    const float x = this->inputs[0].value[0];
    if (writePosition < inputFrame.getSize())
        inputFrame[writePosition++] = T (x);
    if (writePosition >= fftSize)
        analyseFrame();
    this->outputs[0].value[0] = x;
    this->outputs[0].value[1] = 0.0f;
}

template <typename T>
void fft_analyzer<T>::processStereo()
{
    this->outputs[0].value[0] = this->inputs[0].value[0];
    this->outputs[0].value[1] = this->inputs[0].value[1];
}

template <typename T>
void fft_analyzer<T>::analyseFrame() noexcept
{
    // Rewound before the checks, so that a frame dropped by them still makes room for the next.
    writePosition = 0;
    const int n = fftSize;
    const int half = n / 2;
    if (transform == nullptr || smoothedSpectrum.getSize() < half || transformOutput.getSize() < n)
        return;

    inputFrame.multiplyBy (window.getData(), n);
    transform->do_fft (transformOutput.getData(), inputFrame.getData());

    const float binHz = this->sampleRate > 0.0 ? float (this->sampleRate / n) : 0.0f;
    const T c = T (smoothingCoefficient);
    for (int i = 0; i < half; ++i)
    {
        const float re = float (transformOutput[i]);
        // FFTReal stores the real parts at 0 .. n / 2 and the imaginary parts after them. The
        // value at half is therefore the real Nyquist bin, not an imaginary part of bin 0.
        const float im = i == 0 ? 0.0f : float (transformOutput[half + i]);
        float m = std::sqrt (re * re + im * im);
        // The tilt is 1 at 2000 Hz and doubles per octave, about 6 dB more at 4000 Hz. Bin 0
        // becomes 0 and reads as -192.
        if (displayMode == 1)
            m = float (i) * binHz * 0.0005f * m;
        smoothedSpectrum[i] = (T (1) - c) * T (binLevel (m)) + c * smoothedSpectrum[i];
    }

    if (accumulate)
    {
        // The first frame overwrites the old sum, so the buffer needs no clearing when
        // accumulation restarts. The sum is of decibels, not of power.
        if (accumulatedCount > 0)
            accumulatedSpectrum.addFrom (smoothedSpectrum.getData(), half);
        else
            accumulatedSpectrum.copyFrom (smoothedSpectrum.getData(), half);
        ++accumulatedCount;
    }
    publish();
}

template <typename T>
void fft_analyzer<T>::publish() noexcept
{
    int state = exchange.load();
    const int target = (state & publishedBit) ^ 1;
    // If a reader claimed buffer 0 (state 2), one frame goes to buffer 1 (state 3). The next would
    // target buffer 0 and is dropped here.
    if ((state & heldBit) != 0 && ((state & heldIndexBit) != 0 ? 1 : 0) == target)
        return;

    jbuffer<float>& out = answers[target];
    const int count = std::min (out.getSize(), smoothedSpectrum.getSize());
    if (accumulatedCount > 0)
    {
        const T scale = T (1) / T (accumulatedCount);
        for (int i = 0; i < count; ++i)
            out[i] = float (accumulatedSpectrum[i] * scale);
    }
    else
    {
        for (int i = 0; i < count; ++i)
            out[i] = float (smoothedSpectrum[i]);
    }

    // A reader may set or clear its claim meanwhile. A failed exchange reloads state, so the retry
    // keeps the reader's current bits and changes just the published one.
    while (! exchange.compare_exchange_weak (state, (state & ~publishedBit) | target))
    {
    }
}

template <typename T>
juce::var fft_analyzer<T>::getStoredValue (const juce::String& path)
{
    if (path != "FETCH_FFT")
        return this->getPropertyAtPath (path);

    const std::lock_guard<std::mutex> readers (readerLock);
    // Claim the published buffer: the audio thread then writes the other one
    // only, and publishes nothing over this one until it is released.
    int state = exchange.load();
    int claimed = 0;
    // Choosing the buffer and marking it held happen in one exchange, so a publication in between
    // forces a new choice.
    do
    {
        claimed = state & publishedBit;
    } while (! exchange.compare_exchange_weak (state, (state & publishedBit) | heldBit
                                                          | (claimed != 0 ? heldIndexBit : 0)));

    const jbuffer<float>& in = answers[claimed];
    juce::MemoryBlock block (size_t (in.getSize()) * sizeof (float));
    if (in.getSize() > 0)
        block.copyFrom (in.getData(), 0, block.getSize());
    // Drops both claim bits but keeps the published bit, which may have moved to the other buffer
    // during the copy.
    exchange.fetch_and (publishedBit);
    return juce::var (std::move (block));
}

// The members are defined in this source, so these two instantiations supply what the header's
// extern declarations promise.
template class fft_analyzer<float>;
template class fft_analyzer<double>;
