#include "profiling/profileplayer.h"

#include "circuits/framework/dbgain.h"
#include "circuits/framework/jsimpleresample.h"
#include "profiling/profilefiles.h"
#include "profiling/spectrumprofile.h"
#include "presets/sharedfolder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// -128 dB in the profile decibels: the deepest cut a curve may ask for, so
// that its logarithm stays finite.
constexpr double curveFloor = 3.783558492935415e-07;
// The transforms work on powers of two between these sizes; a profile of
// another chunk size plays flat.
constexpr int minimumChunkSize = 4;
constexpr int maximumChunkSize = 1 << 21;

bool usableChunkSize (int n) noexcept
{
    return n >= minimumChunkSize && n <= maximumChunkSize && (n & (n - 1)) == 0;
}

// Integer part of a bin position, held to [1, half]; 1 when there is no rate.
int limitedBin (double position, double rate, int half) noexcept
{
    if (rate == 0.0 || !std::isfinite (position))
        return 1;
    const double clipped = std::clamp (position, 1.0, double (std::max (half, 1)));
    return std::clamp (int (clipped), 1, std::max (half, 1));
}
} // namespace

profileplayer::profileplayer (double rate, const juce::MemoryBlock& response, const juce::String& target,
                              const juce::String& settingsName)
    : sampleRate (rate), targetFileName (target), settings (std::make_unique<profileplayersettings>())
{
    readSettings (settingsName);
    version = nextGlobalSerial();
    const int count = int (response.getSize() / sizeof (float));
    irFloat.allocate (count);
    if (count > 0)
        std::memcpy (irFloat.getData(), response.getData(), size_t (count) * sizeof (float));
    irPending = true;
}

profileplayer::profileplayer (double sourceRate, const jbuffer<float>* response, double rate,
                              const juce::String& target, const juce::String& settingsName)
    : targetFileName (target), settings (std::make_unique<profileplayersettings>())
{
    readSettings (settingsName);
    version = nextGlobalSerial();
    setStoredImpulseResponse (sourceRate, response, rate);
    irPending = true;
}

profileplayer::~profileplayer() = default;

const juce::String& profileplayer::getSettingsName() const noexcept
{
    return settings->settingsName;
}

void profileplayer::readSettings (const juce::String& settingsName)
{
    readPlayerSettings (settingsName, *settings);
}

void profileplayer::clearKeptCopy()
{
    keptIR.release();
    keptRate = -1.0;
}

void profileplayer::setStoredImpulseResponse (double sourceRate, const jbuffer<float>* response, double rate)
{
    clearKeptCopy();
    sampleRate = rate;
    if (response == nullptr)
    {
        irFloat.release();
        return;
    }

    const int count = response->getSize();
    if (sourceRate != rate)
    {
        keptIR.allocate (count);
        keptIR.copyFrom (response->getData(), count);
        keptRate = sourceRate;

        const jsimpleresample<float> resampler { static_cast<float> (sourceRate), static_cast<float> (rate) };
        int frames = 0;
        // The resampler only reads its input when asked not to free it.
        float* resampled = resampler.resample (const_cast<float*> (response->getData()), count, 1, frames, false);
        irFloat.allocate (frames);
        irFloat.copyFrom (resampled, frames);
        delete[] resampled;

        // Coming back up from an upsampled response gains nothing over
        // resampling the current one, so only a downsampled one keeps its copy.
        if (sourceRate < rate)
            clearKeptCopy();
    }
    else
    {
        irFloat.allocate (count);
        irFloat.copyFrom (response->getData(), count);
    }
}

void profileplayer::prepareForChunkSize (int chunkSize)
{
    N = chunkSize;
    curve.allocate (N / 2);
    curveCopy.allocate (N / 2);
    logSpectrum.allocate (N + 8);
    minPhaseSpectrum.allocate (N + 8);
    cepstrum.allocate (N + 8);
    ir.allocate (N + 8);
    fft = std::make_unique<ffft::FFTReal<double>> (N);
}

void profileplayer::computeResponse (spectrumprofile* source, spectrumprofile* target, spectrumprofile* /*noise*/,
                                     float amount, float smoothing, double rate, juce::CriticalSection* lock)
{
    sampleRate = rate;
    if (target != nullptr)
        targetFileName = target->getTargetPath();

    const int targetN = target != nullptr ? target->getChunkSize() : 0;
    if (!usableChunkSize (targetN))
    {
        // Nothing to transform: play the signal through unchanged.
        N = 0;
        curve.release();
        curveCopy.release();
        version = nextGlobalSerial();
        buildImpulseResponse (true, lock);
        return;
    }
    if (N != targetN)
        prepareForChunkSize (targetN);

    const int half = N / 2;
    const double fs = rate;
    const auto& set = *settings;
    bool flat = true;

    const bool bothFinished = source != nullptr && source->isFinished() && target->isFinished()
                              && source->getResponse().getSize() >= half && target->getResponse().getSize() >= half;
    if (bothFinished)
    {
        flat = false;
        const double a = double (amount);
        const double* s = source->getResponse().getData();
        const double* t = target->getResponse().getData();
        for (int k = 0; k < half; ++k)
        {
            double v = 1.0;
            if (s[k] != 0.0)
            {
                v = (1.0 - a) + a * t[k] / s[k];
                if (!std::isfinite (v))
                    v = 1.0;
            }
            curve[k] = v;
        }

        // Soft limit on boosts far above the low-frequency level.
        if (set.extremeDamping)
        {
            const int m = limitedBin (double (N) * 1000.0 / fs, fs, half);
            if (m > 1)
            {
                const double h = std::pow (0.1, 1.0 / double (m - 1));
                double weight = 1.0, sum = 0.0, weights = 0.0;
                for (int k = 1; k < m; ++k)
                {
                    sum += weight * curve[k];
                    weights += weight;
                    weight *= h;
                }
                const double level = weights > 0.0 ? sum / weights : 0.0;
                const double u = level * qv::dbToGain (set.m_fExtremePowerDampingThresholdDb);
                for (int k = 0; k < half; ++k)
                    if (curve[k] > u)
                        curve[k] = u + 100.0 * std::log (1.0 + (curve[k] - u) * 0.01);
            }
        }

        if (set.m_iLowerPowerClipHz > 0)
        {
            const double l = double (set.m_iLowerPowerClipHz);
            const int lo = limitedBin (l * N / fs, fs, half);
            const int hi = limitedBin (3.0 * l * N / fs, fs, half);
            const double j = curve.getMax (lo, hi);
            for (int k = 0; k < lo; ++k)
                curve[k] = std::clamp (curve[k], 0.0, std::max (j, 0.0));
        }

        if (set.m_iUpperPowerClipHz > 0)
        {
            const int u = set.m_iUpperPowerClipHz;
            const int hi = limitedBin (double (u) * N / fs, fs, half);
            const int lo = limitedBin (double (u / 3) * N / fs, fs, half);
            const double j = curve.getMax (lo, hi);
            for (int k = hi; k < half; ++k)
                curve[k] = std::clamp (curve[k], 0.0, std::max (j, 0.0));
        }

        if (smoothing > 0.01f)
        {
            double w = 2.5 * double (smoothing);
            int f100 = limitedBin (double (N) * 100.0 / fs, fs, half);
            int f5k = limitedBin (double (N) * 5000.0 / fs, fs, half);
            const double x = std::pow (20.0, 1.0 / double (f100));
            const double y = f5k > f100 ? std::pow (50.0, 1.0 / double (f5k - f100)) : 1.0;
            // minPhaseSpectrum is free until computeIR: it holds the dB values.
            double* db = minPhaseSpectrum.getData();
            for (int k = 0; k < half; ++k)
                db[k] = qv::gainToDb (curve[k]);
            double* smoothed = logSpectrum.getData();
            for (int j = 0; j < half; ++j)
            {
                const int lo = std::max (0, int (double (j) - w));
                const int hi = std::min (half, int (double (j) + w));
                double mean = 0.0;
                if (lo >= hi)
                    mean = db[std::min (lo, half - 1)];
                else
                {
                    for (int k = lo; k < hi; ++k)
                        mean += db[k];
                    mean /= double (hi - lo);
                }
                smoothed[j] = qv::dbToGain (mean);
                if (j <= f5k)
                    w *= j <= f100 ? x : y;
            }
            curve.copyFrom (smoothed, half);
        }

        // A curve that is 0 everywhere has no peak and is left as it is.
        curve.normalize (1.0);
    }
    else
        curve.fill (1.0);

    // Perceptual levelling: the weighted dB mean of 30 Hz .. 1 kHz becomes
    // 0 dB. Only the bins that contribute count in the weights. A level of 0
    // (a zero bin in that range) or one that is not finite has no scale, so
    // the curve stays as it is.
    if (set.m_bPerceptualNormalization)
    {
        const int lo = limitedBin (double (N) * 30.0 / fs, fs, half);
        const int hi = limitedBin (double (N) * 1000.0 / fs, fs, half);
        if (hi > 1)
        {
            const double h = std::pow (0.1, 1.0 / double (hi - 1));
            double weight = 1.0, sum = 0.0, weights = 0.0;
            for (int k = 1; k < hi; ++k)
            {
                if (k >= lo)
                {
                    sum += weight * qv::gainToDb (curve[k]);
                    weights += weight;
                }
                weight *= h;
            }
            if (weights > 0.0)
            {
                const double b = qv::dbToGain (sum / weights);
                if (b > 0.0 && std::isfinite (b) && std::isfinite (1.0 / b))
                    curve.normalize (1.0 / b);
            }
        }
    }

    for (int k = 0; k < half; ++k)
        if (!(curve[k] >= curveFloor))
            curve[k] = curveFloor;

    curveCopy.copyFrom (curve.getData(), half);
    version = nextGlobalSerial();

    computeIR();
    buildImpulseResponse (flat, lock);
}

void profileplayer::computeIR()
{
    if (!usableChunkSize (N) || fft == nullptr)
        return;

    const int half = N / 2;
    double* l = logSpectrum.getData();
    double* c = cepstrum.getData();
    double* spectrum = minPhaseSpectrum.getData();
    double* h = ir.getData();

    for (int k = 0; k < half; ++k)
    {
        l[k] = std::log (curve[k]);
        l[half + k] = 0.0;
    }
    fft->do_ifft (l, c);

    // Keeping the cepstrum's first half and negating the second leaves, after
    // the forward transform, the Hilbert transform of the log magnitude in
    // the imaginary slots: the minimum phase.
    const double inverseN = 1.0 / double (N);
    for (int n = 0; n < N; ++n)
        c[n] = n < half ? c[n] * inverseN : -c[n] * inverseN;

    fft->do_fft (l, c);
    for (int k = 1; k < half; ++k)
    {
        const double phase = l[half + k];
        spectrum[k] = curve[k] * std::cos (phase);
        spectrum[half + k] = curve[k] * std::sin (phase);
    }
    // DC and Nyquist are real in a real filter and a minimum-phase one has no
    // phase at DC. Their two slots share the packed layout with the
    // imaginary parts, so taking bin 0's "phase" from the Nyquist slot (and
    // writing its sine there) would put a Nyquist tone into every coloured
    // response and keep the trim from ever shortening it.
    spectrum[0] = curve[0];
    spectrum[half] = 0.0;

    fft->do_ifft (spectrum, h);
    const double scale = sampleRate * (1.0 / 88200.0);
    for (int n = 0; n < N + 8; ++n)
        h[n] = h[n] * inverseN * scale;
}

void profileplayer::buildImpulseResponse (bool flat, juce::CriticalSection* lock)
{
    const int half = N / 2;
    if (ir.getSize() < 1)
        ir.allocate (8);

    if (flat || half < 1)
    {
        ir.fill (0.0);
        ir[0] = 1.0;
        irLength = 1;
    }
    else
    {
        const double peak = ir.getPeak (0, half);
        const double e = peak > 0.0 ? peak * qv::dbToGain (-64.0) : 0.0;
        int first = -1, last = -1;
        for (int n = 0; n < half; ++n)
            if (std::abs (ir[n]) > e)
            {
                if (first < 0)
                    first = n;
                last = n;
            }
        if (first < 0)
            first = last = 0;
        const int length = std::max (last - first + 1, 1);
        if (first > 0)
            std::memmove (ir.getData(), ir.getData() + first, size_t (length) * sizeof (double));

        const int h = std::clamp (int (double (length) * 0.25), 1, length);
        for (int i = 0; i < h; ++i)
            ir[length - h + i] *= (std::cos (juce::MathConstants<double>::pi * double (i) / double (h)) + 1.0) * 0.5;
        if (settings->m_bNormalizeIR)
            ir.normalize (1.0, 0, length);
        irLength = length;
    }

    clearKeptCopy();
    irFloat.allocate (irLength);
    for (int n = 0; n < irLength; ++n)
        irFloat[n] = float (ir[n]);

    irPending = true;
    if (lock != nullptr)
    {
        const juce::ScopedLock guard (*lock);
        installIR();
    }
    else
        installIR();
}

void profileplayer::installIR()
{
    // The reset runs with the install, under the caller's lock, so that it
    // never meets the audio thread inside the convolver.
    const int chunk = settings->m_iPlayerFFTChunkSize > 0 ? settings->m_iPlayerFFTChunkSize : 512;
    const int block = nextPowerOfTwo (chunk);
    convolver.setHeadRequest (block);
    convolver.setImpulseResponse (&irFloat, nullptr, sampleRate, true, block, false, true);
    irPending = false;
    convolver.reset();
}

void profileplayer::applyPendingIR()
{
    if (irPending)
        installIR();
    else
        convolver.reset();
}
