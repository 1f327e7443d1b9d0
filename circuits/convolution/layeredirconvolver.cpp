#include "circuits/convolution/layeredirconvolver.h"

#include "circuits/convolution/audioformats.h"
#include "circuits/framework/circuit.h"
#include "circuits/framework/qualitymode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The level every layer is brought to before its own level applies: the RMS
// of a typical 44.1 kHz cabinet recording.
constexpr float kReferenceRms = 0.0017398191f;
// 1 / 44100: with the IR-normalisation option off the layers carry the
// rate factor that the irconvolver would otherwise apply.
constexpr float kPerHz = 2.2675736961451248e-05f;
// dB / 8.656 as a factor.
constexpr float kNepersPerDb = 0.1155268f;
// The travel time of sound over the microphone distance: centimetres per
// inch and the speed of sound in cm/s.
constexpr float kCmPerInch = 2.54f;
constexpr double kSoundCmPerSecond = 33000.0;
// The tail block of the played IR when it has no head; with the head of 256
// taps it goes unused.
constexpr int kTailBlock = 1024;
// No microphone sits further than this from its speaker; it keeps the delay
// of a stray preset value finite.
constexpr float kLongestDistanceInches = 1000.0f;
// Levels above this are preset damage, not a setting.
constexpr float kLoudestDb = 192.0f;

// Reads the first channel of an audio stream, at most maxSeconds of it, and
// resamples it to rate with level scaling. False when the stream is no audio
// the shared formats read or names no usable rate; a readable but empty
// stream gives an empty buffer.
bool readImpulseResponse (std::unique_ptr<juce::InputStream> stream, double rate, double maxSeconds,
                          juce::AudioBuffer<float>& out)
{
    out.setSize (1, 0);
    auto* formats = jAudioFormatManager::getInstance();
    if (stream == nullptr || formats == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatReader> reader (formats->createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return false;

    const double fileRate = reader->sampleRate;
    if (! std::isfinite (fileRate) || fileRate <= 0.0 || reader->numChannels < 1)
        return false;
    if (reader->lengthInSamples <= 0)
        return true;

    const double seconds = std::clamp (maxSeconds, 0.0, irlayerset::longestReadSeconds);
    const auto cap = static_cast<juce::int64> (std::ceil (seconds * fileRate));
    const auto frames = std::min ({ reader->lengthInSamples, cap,
                                    static_cast<juce::int64> (std::numeric_limits<int>::max() / 4) });
    if (frames <= 0)
        return true;

    juce::AudioBuffer<float> raw (1, static_cast<int> (frames));
    raw.clear();
    if (! reader->read (&raw, 0, static_cast<int> (frames), 0, true, false))
        return false;
    // A damaged file must not put NaN or infinity into the mix: the convolver
    // would refuse the whole IR.
    float* samples = raw.getWritePointer (0);
    for (int i = 0; i < raw.getNumSamples(); ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;

    resampleImpulseResponse (raw, fileRate, out, rate, true);
    return true;
}

void toJbuffer (const juce::AudioBuffer<float>& source, jbuffer<float>& destination)
{
    const int n = source.getNumChannels() > 0 ? source.getNumSamples() : 0;
    destination.allocate (n);
    if (n > 0)
        destination.copyFrom (source.getReadPointer (0), n);
}
} // namespace

// Resampling -----------------------------------------------------------------------------

void resampleImpulseResponse (const juce::AudioBuffer<float>& source, double sourceRate,
                              juce::AudioBuffer<float>& destination, double destinationRate, bool scaleLevel)
{
    if (sourceRate == destinationRate)
    {
        destination.makeCopyOf (source);
        return;
    }
    const int n = source.getNumChannels() > 0 ? source.getNumSamples() : 0;
    if (n <= 0 || ! std::isfinite (sourceRate) || ! std::isfinite (destinationRate) || sourceRate <= 0.0
        || destinationRate <= 0.0)
    {
        destination.setSize (1, 0);
        return;
    }

    const double wanted = std::floor (static_cast<double> (n) * destinationRate / sourceRate);
    const int count = static_cast<int> (std::clamp (wanted, 1.0, static_cast<double> (std::numeric_limits<int>::max() / 4)));
    destination.setSize (1, count, false, false, false);

    const float* y = source.getReadPointer (0);
    float* out = destination.getWritePointer (0);
    const double step = sourceRate / destinationRate;
    const double scale = scaleLevel ? step : 1.0;
    auto at = [y, n] (juce::int64 index) {
        return static_cast<double> (y[std::clamp<juce::int64> (index, 0, n - 1)]);
    };

    for (int i = 0; i < count; ++i)
    {
        const double t = i * step;
        const double kf = std::floor (t);
        const double x = t - kf;
        const auto k = static_cast<juce::int64> (kf);
        const double ym2 = at (k - 2), ym1 = at (k - 1), y0 = at (k), y1 = at (k + 1), y2 = at (k + 2),
                     y3 = at (k + 3);
        const double c0 = y0;
        const double c1 = (ym2 - y2) / 12.0 + 2.0 * (y1 - ym1) / 3.0;
        const double c2 = 2.0 * (ym1 + y1) / 3.0 - 5.0 * y0 / 4.0 - (ym2 + y2) / 24.0;
        const double c3 = (-9.0 * ym2 + 39.0 * ym1 - 70.0 * y0 + 66.0 * y1 - 33.0 * y2 + 7.0 * y3) / 24.0;
        const double c4 = (13.0 * ym2 - 64.0 * ym1 + 126.0 * y0 - 124.0 * y1 + 61.0 * y2 - 12.0 * y3) / 24.0;
        const double c5 = (5.0 * (y3 - ym2) + 25.0 * (ym1 - y2) + 50.0 * (y1 - y0)) / 24.0;
        const double v = ((((c5 * x + c4) * x + c3) * x + c2) * x + c1) * x + c0;
        out[i] = static_cast<float> (v * scale);
    }
}

float layerGainFromDb (float dB) noexcept
{
    if (std::isnan (dB) || dB <= std::numeric_limits<float>::lowest())
        return 0.0f;
    return std::exp (std::min (dB, kLoudestDb) * kNepersPerDb);
}

// Layers ---------------------------------------------------------------------------------

void irlayer::clear() noexcept
{
    samples.release();
    offset = 0;
    levelGain = 1.0f;
    normalisationGain = 1.0f;
}

void irlayerset::clearLayer (int index) noexcept
{
    if (index >= 0 && index < layerCount)
        layers[index].clear();
}

void irlayerset::clearAll() noexcept
{
    for (auto& layer : layers)
        layer.clear();
}

void irlayerset::loadLayer (std::unique_ptr<juce::InputStream> cabinet, std::unique_ptr<juce::InputStream> microphone,
                            int index, float inches, float dB, irlayerproblems* problems)
{
    if (index < 0 || index >= layerCount)
        return;
    auto& layer = layers[index];
    layer.clear();

    const double seconds = std::isfinite (maximumLengthMs) ? std::max (0.0, maximumLengthMs * 0.001) : 0.0;
    juce::AudioBuffer<float> cab;
    if (cabinet != nullptr)
    {
        if (! readImpulseResponse (std::move (cabinet), sampleRate, seconds, cab) && problems != nullptr)
            problems->cabinetUnreadable = true;
    }

    if (cab.getNumSamples() > 0)
    {
        juce::AudioBuffer<float> mic;
        if (microphone != nullptr && ! readImpulseResponse (std::move (microphone), sampleRate, seconds, mic)
            && problems != nullptr)
            problems->microphoneUnreadable = true;

        const int C = cab.getNumSamples();
        const int M = mic.getNumSamples();
        // An empty microphone IR would silence the layer; it counts as no
        // microphone.
        if (M > 0)
        {
            layer.samples.allocate (C + M);
            float* out = layer.samples.getData();
            const float* c = cab.getReadPointer (0);
            const float* m = mic.getReadPointer (0);
            for (int i = 0; i < M; ++i)
            {
                const float g = m[i];
                float* o = out + i;
                for (int j = 0; j < C; ++j)
                    o[j] += g * c[j];
            }
        }
        else
        {
            toJbuffer (cab, layer.samples);
        }
    }

    layer.levelGain = layerGainFromDb (dB);
    layer.normalisationGain = normalisationGain (layer.samples.getData(), layer.samples.getSize());

    const float distance = std::isfinite (inches) ? std::clamp (inches, 0.0f, kLongestDistanceInches) : 0.0f;
    const float product = distance * sampleRate * kCmPerInch;
    const double delay = static_cast<double> (product) / kSoundCmPerSecond;
    layer.offset = std::isfinite (delay) ? static_cast<int32_t> (delay) : 0;
}

float irlayerset::normalisationGain (const float* x, int count) const noexcept
{
    if (x == nullptr || count <= 0)
        return 1.0f;
    float peak = 0.0f, sum = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        peak = std::max (peak, std::abs (x[i]));
        sum += x[i] * x[i];
    }
    const float rms = std::sqrt (sum / static_cast<float> (count));
    const float f = getIRNormalization() ? 1.0f : sampleRate * kPerHz;
    const float denominator = rms * f;
    if (peak != 0.0f && denominator != 0.0f)
    {
        const float g = kReferenceRms / denominator;
        if (std::isfinite (g))
            return g;
    }
    return 1.0f;
}

int irlayerset::maximumSamples() const noexcept
{
    const double samples = static_cast<double> (sampleRate) * 0.001 * static_cast<double> (maximumLengthMs);
    if (! std::isfinite (samples) || samples <= 0.0)
        return 0;
    const double longest = irconvolver::maximumSeconds * std::max (1.0, static_cast<double> (sampleRate));
    return static_cast<int> (std::min (samples, longest));
}

void irlayerset::mix (jbuffer<float>& combined) const
{
    juce::int64 longest = 0;
    for (const auto& layer : layers)
        longest = std::max (longest, static_cast<juce::int64> (layer.offset) + layer.samples.getSize());
    const int length = static_cast<int> (std::min<juce::int64> (longest, maximumSamples()));

    combined.allocate (length);
    float* out = combined.getData();
    for (const auto& layer : layers)
    {
        const int size = layer.samples.getSize();
        if (size <= 0)
            continue;
        const int o = std::max (0, static_cast<int> (layer.offset));
        const int m = std::min (size, length - o);
        if (m <= 0)
            continue;
        const float g = layer.normalisationGain * layer.levelGain;
        const float* s = layer.samples.getData();
        for (int k = 0; k < m; ++k)
            out[o + k] += g * s[k];
    }
}

// The mixer --------------------------------------------------------------------------------

bool layeredirconvolver::play (bool reset)
{
    setHeadRequest (nextPowerOfTwo (headLength));
    if (combined.getSize() == 0)
    {
        unload();
        return false;
    }
    return setImpulseResponse (&combined, nullptr, layers.sampleRate, true, kTailBlock, false, reset);
}

void layeredirconvolver::rebuild (bool reset)
{
    const qv::ScopedOptionalLock lock (processingLock);
    layers.mix (combined);
    play (reset);
}

bool layeredirconvolver::commit (irlayerset&& next, bool reset)
{
    jbuffer<float> mixed;
    next.mix (mixed);
    return commit (std::move (next), std::move (mixed), reset);
}

bool layeredirconvolver::commit (irlayerset&& next, jbuffer<float>&& mixed, bool reset, bool keepOutgoing)
{
    // A new history lets the IR be set up aside, where its memory and FFTs
    // keep the audio thread waiting for nothing.
    irconvolver prepared;
    if (reset)
    {
        prepared.setHeadRequest (nextPowerOfTwo (headLength));
        if (mixed.getSize() > 0)
            prepared.setImpulseResponse (&mixed, nullptr, next.sampleRate, true, kTailBlock, false, true);
    }

    // The outgoing layers, and whatever convolver is let go, are freed after
    // the lock is released.
    irlayerset outgoingLayers;
    jbuffer<float> outgoingMix;
    bool playing = false;
    {
        const qv::ScopedOptionalLock lock (processingLock);
        outgoingLayers = std::move (layers);
        layers = std::move (next);
        outgoingMix = std::move (combined);
        combined = std::move (mixed);
        if (reset)
        {
            if (keepOutgoing)
                outgoing.swap (*this);
            swap (prepared);
            playing = isLoaded();
        }
        else
        {
            playing = play (false);
        }
    }
    return playing;
}

void layeredirconvolver::setLayerGainDb (int index, float dB)
{
    setLayerLevelGain (index, layerGainFromDb (dB));
}

void layeredirconvolver::setLayerLevelGain (int index, float gain)
{
    if (index < 0 || index >= irlayerset::layerCount)
        return;
    const qv::ScopedOptionalLock lock (processingLock);
    if (gain == layers[index].levelGain)
        return;
    layers[index].levelGain = gain;
    rebuild (false);
}
