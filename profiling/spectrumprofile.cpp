#include "profiling/spectrumprofile.h"

#include "circuits/convolution/fftreal.h"
#include "circuits/framework/dbgain.h"
#include "circuits/convolution/audiofileloading.h"
#include "circuits/framework/jsimpleresample.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
// The pool never holds more than this many samples (256 MB of doubles).
constexpr juce::int64 maxPoolSamples = juce::int64 (1) << 25;

int clampBin (double hz, double rate, int n) noexcept
{
    if (! (rate > 0.0))
        return 1;
    const double bin = hz / rate * n;
    const int half = n / 2;
    if (! (bin < double (half)))
        return std::max (half, 1);
    return std::max (1, std::min (half, static_cast<int> (bin)));
}

// The wait cursor matters only over an editor, on its own thread.
class waitcursorscope
{
public:
    explicit waitcursorscope (juce::Component* parent)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        shown = parent != nullptr && mm != nullptr && mm->isThisTheMessageThread();
        if (shown)
            juce::MouseCursor::showWaitCursor();
    }
    ~waitcursorscope()
    {
        if (shown)
            juce::MouseCursor::hideWaitCursor();
    }

private:
    bool shown = false;
};
} // namespace

spectrumprofile::spectrumprofile (noSetup)
{
    renewVersion();
}

spectrumprofile::spectrumprofile (const juce::String& name, double rate, const juce::String& path)
    : sampleRate (rate), settingsName (name)
{
    finished = false;
    threshold = defaultThreshold;
    setup();
    response.fill (0.0);
    position.store (0);
    quiet.store (false);
    clear();
    targetPath = path;
    renewVersion();
}

spectrumprofile::~spectrumprofile() = default;

std::unique_ptr<spectrumprofile> spectrumprofile::forAnalysis (const juce::String& name, double rate, double seconds,
                                                              double thresholdDb)
{
    std::unique_ptr<spectrumprofile> p (new spectrumprofile (noSetup {}));
    p->settingsName = name;
    p->sampleRate = rate;
    p->finished = false;
    p->setup();
    p->duration = seconds;
    p->setThresholdDb (thresholdDb);
    p->response.fill (0.0);
    p->clear();

    // Room for the whole analysis plus the chunk in flight when progress
    // reaches 1; the audio thread only fills it.
    const double expected = seconds * rate / p->chunkSize;
    const int chunks = std::isfinite (expected) && expected > 0.0
                           ? static_cast<int> (std::min (expected, double (maxPoolSamples))) + 1
                           : 1;
    p->reserveChunks (chunks);
    return p;
}

std::unique_ptr<spectrumprofile> spectrumprofile::fromResponse (double rate, const jbuffer<double>& values)
{
    std::unique_ptr<spectrumprofile> p (new spectrumprofile (noSetup {}));
    p->sampleRate = rate;
    p->response.allocate (values.getSize());
    p->response.copyFrom (values.getData(), values.getSize());
    p->chunkSize = 2 * values.getSize();
    p->finished = true;
    p->renewVersion();
    return p;
}

void spectrumprofile::setup()
{
    readAnalysisSettings (settingsName, sampleRate, settings);
    chunkSize = settings.AnalyzisChunkSize;
    const int n = chunkSize;

    analysisWindow.allocate (n);
    if (settings.m_cWindowingFunction == "flat_top")
    {
        constexpr double twoPi = 6.283185307179586;
        for (int i = 0; i < n; ++i)
        {
            const double x = double (i) / double (n - 1);
            analysisWindow[i] = 1.0 - 1.93 * std::cos (twoPi * x) + 1.29 * std::cos (2.0 * twoPi * x)
                                - 0.388 * std::cos (3.0 * twoPi * x) + 0.028 * std::cos (4.0 * twoPi * x);
        }
    }
    else
    {
        // 2 pi rounded to single precision, over N rather than N - 1: the
        // window the stored profiles were measured with.
        settings.m_cWindowingFunction = "Hann";
        for (int i = 0; i < n; ++i)
            analysisWindow[i] = 0.5 - 0.5 * std::cos (double (i) * 6.283185005187988 / double (n));
    }

    smoothingWindow.allocate (n);
    for (int i = 0; i < n; ++i)
        smoothingWindow[i] = 0.5 - 0.5 * std::cos (6.283185307179586 * double (i) / double (n));

    fft = std::make_unique<ffft::FFTReal<double>> (n);
    workBuffer.allocate (n / 2);
    response.allocate (n / 2);
    chunkBuffer.allocate (n);
    transformIn.allocate (n);
    transformOut.allocate (n);
}

void spectrumprofile::reserveChunks (int count)
{
    if (chunkSize <= 0)
        return;
    const juce::ScopedLock guard (lock);
    const auto limit = static_cast<int> (std::max<juce::int64> (1, maxPoolSamples / chunkSize));
    const auto wanted = static_cast<size_t> (std::min (std::max (count, 0), limit));
    if (wanted <= chunks.size())
        return;
    chunks.reserve (wanted);
    while (chunks.size() < wanted)
    {
        chunks.emplace_back();
        chunks.back().samples.allocate (chunkSize);
    }
}

float spectrumprofile::addSample (float x) noexcept
{
    const int n = chunkSize;
    if (n <= 0 || chunkBuffer.getSize() < n)
        return x;

    int p = position.load (std::memory_order_relaxed);
    chunkBuffer[p] = std::isfinite (x) ? double (x) : 0.0;
    if (++p < n)
    {
        position.store (p, std::memory_order_relaxed);
        return x;
    }
    position.store (0, std::memory_order_relaxed);

    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += std::abs (chunkBuffer[i]);
    const double mean = sum / n;

    // Someone processing or clearing holds the lock: this chunk is lost
    // rather than waited for.
    const juce::ScopedTryLock guard (lock);
    if (! guard.isLocked())
        return x;

    if (mean >= threshold.load (std::memory_order_relaxed))
    {
        const int kept = keptCount.load (std::memory_order_relaxed);
        if (kept < static_cast<int> (chunks.size()))
        {
            auto& slot = chunks[static_cast<size_t> (kept)];
            std::copy (chunkBuffer.getData(), chunkBuffer.getData() + n, slot.samples.getData());
            slot.processed = false;
            levelSum.store (levelSum.load (std::memory_order_relaxed) + mean, std::memory_order_relaxed);
            keptCount.store (kept + 1, std::memory_order_release);
            quiet.store (false, std::memory_order_relaxed);
        }
    }
    else
    {
        quiet.store (true, std::memory_order_relaxed);
    }
    return x;
}

void spectrumprofile::clear()
{
    const juce::ScopedLock guard (lock);
    // The pool's storage stays for the next chunks.
    keptCount.store (0, std::memory_order_release);
    quiet.store (false, std::memory_order_relaxed);
    levelSum.store (0.0, std::memory_order_relaxed);
}

void spectrumprofile::processChunks()
{
    const juce::ScopedLock guard (lock);
    if (fft == nullptr)
        return;

    const int n = chunkSize;
    const int half = n / 2;
    const int kept = keptCount.load (std::memory_order_acquire);
    for (int c = 0; c < kept; ++c)
    {
        auto& chunk = chunks[static_cast<size_t> (c)];
        for (int i = 0; i < n; ++i)
            transformIn[i] = chunk.samples[i] * analysisWindow[i];
        fft->do_fft (transformOut.getData(), transformIn.getData());

        if (chunk.magnitudes.getSize() != half)
            chunk.magnitudes.allocate (half);
        chunk.magnitudes[0] = std::abs (transformOut[0]);
        for (int k = 1; k < half; ++k)
            chunk.magnitudes[k] = std::sqrt (transformOut[k] * transformOut[k]
                                             + transformOut[half + k] * transformOut[half + k]);
        if (settings.PerChunkSmoothing)
            smoothSpectrum (chunk.magnitudes, 1.0f);
        chunk.processed = true;
    }

    averageChunks();
    smoothFinalResponse();
}

void spectrumprofile::averageChunks()
{
    const juce::ScopedLock guard (lock);
    const int half = chunkSize / 2;
    if (response.getSize() != half)
        response.allocate (half);

    const int kept = keptCount.load (std::memory_order_acquire);
    int counted = 0;
    response.fill (0.0);
    for (int c = 0; c < kept; ++c)
    {
        const auto& chunk = chunks[static_cast<size_t> (c)];
        if (! chunk.processed || chunk.magnitudes.getSize() != half)
            continue;
        for (int k = 0; k < half; ++k)
            response[k] += chunk.magnitudes[k];
        ++counted;
    }
    if (counted == 0)
    {
        response.fill (1.0);
        return;
    }
    for (int k = 0; k < half; ++k)
        response[k] /= counted;
}

void spectrumprofile::smoothFinalResponse()
{
    const double s5 = settings.m_fSmoothing5Hz, s100 = settings.m_fSmoothing100Hz, s5k = settings.m_fSmoothing5kHz;
    const double fs = sampleRate;
    if (! (s5 > 0.0 && s100 > 0.0 && s5k > 0.0) || ! (fs > 0.0) || ! std::isfinite (fs))
        return;

    const int n = chunkSize;
    const int length = response.getSize();
    if (length <= 0)
        return;

    double w = s5 / fs * 44100.0;
    const int k100 = clampBin (100.0, fs, n);
    const int k5k = clampBin (5000.0, fs, n);
    const double t = std::pow (s100 / s5, 1.0 / k100);
    // Equal corners leave no bins for the second ramp.
    const double u = k5k > k100 ? std::pow (s5k / s100, 1.0 / (k5k - k100)) : 1.0;

    jbuffer<double> db (length);
    for (int j = 0; j < length; ++j)
        db[j] = qv::gainToDb (response[j]);

    for (int j = 0; j < n / 2 && j < workBuffer.getSize(); ++j)
    {
        const int lo = std::max (0, static_cast<int> (j - w));
        const int hi = std::min (length, static_cast<int> (j + w));
        double mean;
        if (lo >= hi)
        {
            mean = db[std::min (lo, length - 1)];
        }
        else
        {
            double sum = 0.0;
            for (int i = lo; i < hi; ++i)
                sum += db[i];
            mean = sum / (hi - lo);
        }
        workBuffer[j] = qv::dbToGain (mean);
        if (j <= k5k)
            w *= j <= k100 ? t : u;
    }
    response.copyFrom (workBuffer.getData(), std::min (length, workBuffer.getSize()));
}

void spectrumprofile::smoothSpectrum (jbuffer<double>& spectrum, float scale)
{
    const juce::ScopedLock guard (lock);
    const int n = chunkSize;
    const int half = n / 2;
    if (half <= 0 || spectrum.getSize() < half || smoothingWindow.getSize() < n || workBuffer.getSize() < half)
        return;

    const double fs = sampleRate;
    int dc = 1;
    if (fs > 0.0)
    {
        const double dcBins = double (settings.SmoothingDcHz) * n / fs;
        dc = dcBins < double (half) ? std::max (1, static_cast<int> (dcBins)) : half;
    }
    const double lowerBin = settings.lowerCornerBin, upperBin = settings.upperCornerBin;
    const double sp = settings.lowerDivisor, spu = settings.upperDivisor;

    auto divisor = [&] (int k) {
        const double kd = k;
        const bool rising = lowerBin <= upperBin;
        if (rising ? kd <= lowerBin : kd >= lowerBin)
            return sp;
        if (rising ? kd >= upperBin : kd <= upperBin)
            return spu;
        return sp + (spu - sp) * (kd - lowerBin) / (upperBin - lowerBin);
    };

    const int windowLast = smoothingWindow.getSize() - 1;
    for (int k = 0; k < half; ++k)
    {
        const double widthValue = (double (k) / divisor (k) + dc) * double (scale);
        const int width = widthValue < double (4 * n) ? std::max (2, static_cast<int> (widthValue)) : 4 * n;
        const double step = double (windowLast) / width;
        double index = 0.0, weights = 0.0, sum = 0.0;
        for (int tap = 0; tap <= width; ++tap, index += step)
        {
            const int j = k - width / 2 + tap;
            if (j >= 0 && j < half)
            {
                const double v = smoothingWindow[std::min (static_cast<int> (index), windowLast)];
                weights += v;
                sum += v * spectrum[j];
            }
        }
        workBuffer[k] = weights > 0.0 ? sum / weights : spectrum[k];
    }
    spectrum.copyFrom (workBuffer.getData(), half);
}

bool spectrumprofile::readTargetProfile (juce::Component* parent, bool& failed)
{
    const int dot = targetPath.lastIndexOfIgnoreCase (".");
    const auto stem = dot >= 0 ? targetPath.substring (0, dot) : targetPath;

    juce::StringArray candidates;
    const auto shared = qv::resolveSharedDataPath (stem + qv::profileFileExtension);
    if (shared != juce::File())
        candidates.add (shared.getFullPathName());
    candidates.add (stem + qv::profileFileExtension);

    for (const auto& candidate : candidates)
    {
        archiveinputstream opener;
        if (! opener.open (candidate, true) || opener.getStream() == nullptr)
            continue;

        double rate = 0.0;
        jbuffer<double> values;
        if (readProfileData (*opener.getStream(), rate, values, parent, targetPath))
        {
            const juce::ScopedLock guard (lock);
            sampleRate = rate;
            response = std::move (values);
            chunkSize = 2 * response.getSize();
            finished = true;
            renewVersion();
            return true;
        }
        qv::showNotificationOver (parent, "Error while loading target profile. File may be corrupt.",
                                  "Notification message");
        targetPath = {};
        failed = true;
        return false;
    }
    return false;
}

bool spectrumprofile::analyseTargetAudio (juce::Component* parent, bool reportErrors)
{
    jbuffer<float> left, right;
    int frames = 0;
    const auto shared = qv::resolveSharedDataPath (targetPath);
    if (shared != juce::File())
        frames = loadAudioFileToBuffers (shared.getFullPathName(), left, right, sampleRate, true, 60000, parent, false,
                                         true);
    if (frames <= 0)
    {
        left.release();
        right.release();
        frames = loadAudioFileToBuffers (targetPath, left, right, sampleRate, true, 60000, parent, reportErrors, true);
    }
    if (frames <= 0)
    {
        targetPath = {};
        return false;
    }

    frames = std::min (frames, left.getSize());
    if (chunkSize > 0)
        reserveChunks (getKeptChunkCount() + (getPosition() + frames) / chunkSize + 1);
    for (int i = 0; i < frames; ++i)
        addSample (left[i]);

    const waitcursorscope cursor (parent);
    processChunks();
    return true;
}

void spectrumprofile::finishAnalysis (juce::Component* parent, double fill, bool reportErrors)
{
    if (finished)
        return;

    bool analysed = false, failed = false;
    if (getKeptChunkCount() > 0)
    {
        const waitcursorscope cursor (parent);
        processChunks();
        analysed = true;
    }

    if (targetPath.isNotEmpty())
    {
        if (readTargetProfile (parent, failed))
            return;
        if (! failed)
        {
            if (analyseTargetAudio (parent, reportErrors))
                analysed = true;
            else
                failed = true;
        }
    }

    const juce::ScopedLock guard (lock);
    if (failed || ! analysed)
    {
        finished = false;
        const int half = chunkSize / 2;
        if (response.getSize() != half)
            response.allocate (half);
        response.fill (fill);
    }
    else
    {
        finished = true;
    }
    renewVersion();
}

void spectrumprofile::renewVersion() noexcept
{
    version.store (nextGlobalSerial(), std::memory_order_release);
}

void spectrumprofile::setThresholdDb (double thresholdDb) noexcept
{
    threshold.store (thresholdDb > -192.0 ? qv::dbToGain (thresholdDb) : 0.0, std::memory_order_relaxed);
}

int spectrumprofile::getAnalysisState() const noexcept
{
    // The pool holds one chunk beyond the analysis length, so a live
    // analysis always gets to the chunk that completes it.
    const double wanted = chunkSize > 0 ? duration * sampleRate / double (chunkSize) : 0.0;
    if (double (getKeptChunkCount()) > wanted)
        return analysisComplete;
    return isQuiet() ? analysisWaiting : analysisCollecting;
}

void fillSpectrumDecibels (const double* magnitudes, int count, juce::MemoryBlock& decibels)
{
    const int n = magnitudes != nullptr ? std::max (count, 0) : 0;
    decibels.setSize (size_t (n) * sizeof (float), true);
    auto* out = static_cast<float*> (decibels.getData());
    for (int k = 0; k < n; ++k)
        out[k] = spectrumDecibels (magnitudes[k]);
}

double spectrumprofile::getSpectrumDb (juce::MemoryBlock& decibels, int& knownVersion) const
{
    const int current = getVersion();
    if (knownVersion == current)
        return sampleRate;
    if (! finished)
        return 0.0;
    fillSpectrumDecibels (response.getData(), response.getSize(), decibels);
    knownVersion = current;
    return sampleRate;
}

bool spectrumprofile::findImpedancePeak (double lowHz, double highHz, const spectrumprofile* reference, double& hz,
                                         double& db) const
{
    if (reference == nullptr || ! finished || ! reference->finished)
    {
        hz = (lowHz + highHz) * 0.5;
        db = 0.0;
        return true;
    }

    const double fs = sampleRate;
    const double size = double (chunkSize);
    const jbuffer<double>& a = response;
    const jbuffer<double>& b = reference->response;
    // Both responses are read at every bin of the band and the peak's right
    // neighbour too, so the band stops at the last bin both hold (a
    // reference at another chunk size can be shorter).
    const int last = std::min (a.getSize(), b.getSize()) - 1;
    if (last < 1)
    {
        hz = (lowHz + highHz) * 0.5;
        db = 0.0;
        return false;
    }
    auto binOf = [&] (double f) {
        if (fs == 0.0)
            return 1;
        const double position = size * f / fs;
        if (! (position >= 1.0))
            return 1;
        return position < double (last) ? static_cast<int> (position) : last;
    };
    const int lo = binOf (lowHz);
    const int hi = binOf (highHz);

    auto excess = [&] (int k) { return std::max (a[k] - b[k], 0.0); };
    int best = lo;
    double bestExcess = excess (lo);
    for (int k = lo; k < hi; ++k)
        if (excess (k) > bestExcess)
        {
            best = k;
            bestExcess = excess (k);
        }

    const double edge = std::max (excess (hi), excess (lo));
    if (edge == 0.0)
        db = qv::gainToDb (16.0);
    else
        db = qv::gainToDb (bestExcess / edge);
    hz = size > 0.0 ? double (best) * fs / size : 0.0;

    // A rise that runs on to the band's top has no right neighbour inside
    // both responses and is no peak.
    if (best + 1 > a.getSize() - 1)
        return false;
    return a[best] > a[best - 1] && a[best] > a[best + 1];
}

std::unique_ptr<spectrumprofile> spectrumprofile::resampledCopy (double rate, int size) const
{
    if (size < 2)
        return nullptr;
    const int wanted = size / 2;
    const int half = response.getSize();

    // Bin k of the copy must sit at the frequency k x rate / size. Scaling
    // only by the two rates would keep the bin spacing of this profile's own
    // chunk size, so a copy to another chunk size (a profile measured above
    // 97 kHz has a doubled one) would shift every frequency by that ratio.
    const double sizeRatio = half > 0 ? double (size) / (2.0 * double (half)) : 1.0;
    const jsimpleresample<double> resampler (static_cast<float> (rate), static_cast<float> (sampleRate * sizeRatio));
    // Only the first wanted values are kept: a rate far below the profile's
    // would otherwise stretch the whole response into a huge array. The
    // interpolation reads a few values past each point, so a longer prefix
    // gives the same leading values.
    int frames = half;
    const float ratio = resampler.targetRate / resampler.sourceRate;
    if (std::isfinite (ratio) && ratio > 0.0f && double (half) * ratio > double (wanted) + 16.0)
        frames = std::min (half, static_cast<int> (std::ceil ((wanted + 8.0) / ratio)) + 8);

    std::vector<double> input (response.getData(), response.getData() + half);
    int produced = 0;
    std::unique_ptr<double[]> resampled (
        frames > 0 ? resampler.resample (input.data(), frames, 1, produced, false) : nullptr);
    if (resampled == nullptr)
        produced = 0;

    jbuffer<double> values (wanted);
    const int taken = std::min (produced, wanted);
    for (int i = 0; i < taken; ++i)
        values[i] = resampled[static_cast<size_t> (i)];
    if (produced < wanted)
    {
        double mean = 0.0;
        if (produced > 0)
        {
            const int from = static_cast<int> (0.9 * produced);
            double sum = 0.0;
            for (int i = from; i < produced; ++i)
                sum += resampled[static_cast<size_t> (i)];
            mean = sum / (produced - from);
        }
        values.fill (mean, produced);
    }

    auto copy = fromResponse (rate, values);
    copy->targetPath = targetPath;
    return copy;
}
