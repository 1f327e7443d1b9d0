#pragma once

#include "circuits/framework/jbuffer.h"
#include "profiling/profilefiles.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace juce
{
class Component;
class MemoryBlock;
}

namespace ffft
{
template <typename T>
class FFTReal;
}

// Magnitudes as the spectrum displays show them: 8.656 ln v, with -192 dB
// for anything below 2.327e-10 (and for what is not a number).
inline float spectrumDecibels (double magnitude) noexcept
{
    constexpr double floorMagnitude = 2.3272909988047985e-10;
    return magnitude >= floorMagnitude ? static_cast<float> (2.0 * 4.328 * std::log (magnitude)) : -192.0f;
}

// Resizes decibels to count float32 values, each spectrumDecibels of a
// magnitude.
void fillSpectrumDecibels (const double* magnitudes, int count, juce::MemoryBlock& decibels);

// One averaged magnitude spectrum (bin k at k * rate / N, N/2 bins): filled
// sample by sample from a live signal, from a target file (a profile file or
// an audio file analysed on the spot), or given as a finished response.
//
// Live input: addSample runs on the audio thread. It neither allocates nor
// waits: complete chunks go into a pool made with the profile (enough for the
// analysis duration plus one chunk; later chunks are dropped), and a chunk
// that meets the profile lock held is dropped too. The counters it updates
// are atomics, so the readers need no lock.
class spectrumprofile
{
public:
    static constexpr double defaultThreshold = 0.015623721982074816; // -36 dB

    // A target profile for the file at targetPath (nothing read yet).
    spectrumprofile (const juce::String& settingsName, double sampleRate, const juce::String& targetPath);
    ~spectrumprofile();

    // A live analysis of the given length; chunks whose mean absolute level
    // is below thresholdDb are dropped (-192 dB or lower keeps everything).
    static std::unique_ptr<spectrumprofile> forAnalysis (const juce::String& settingsName, double sampleRate,
                                                         double seconds, double thresholdDb);
    // A finished profile of the response (N = 2 * its length); reads no
    // settings, has no window and no transform.
    static std::unique_ptr<spectrumprofile> fromResponse (double sampleRate, const jbuffer<double>& response);

    // Real-time: stores one sample of the live signal; answers x.
    float addSample (float x) noexcept;
    // Drops every collected chunk and resets the level counters.
    void clear();
    // Spectra of the collected chunks, their average and the final smoothing.
    void processChunks();
    // Response = mean of the chunks' spectra (1 everywhere without a chunk).
    void averageChunks();
    // Smooths N/2 magnitudes in place with widths growing with frequency.
    void smoothSpectrum (jbuffer<double>& spectrum, float scale);
    // Makes the response final from the chunks or the target file; a profile
    // that got nothing, or whose target failed, stays unfinished with every
    // value set to fill.
    void finishAnalysis (juce::Component* parent, double fill, bool reportErrors);
    // A finished copy at another rate and chunk size; null for a size below 2.
    std::unique_ptr<spectrumprofile> resampledCopy (double rate, int size) const;

    // 0 complete (more chunks kept than the analysis length holds), 1
    // waiting for signal (the last chunk was too quiet), 2 collecting.
    enum analysisstate
    {
        analysisComplete = 0,
        analysisWaiting = 1,
        analysisCollecting = 2
    };
    int getAnalysisState() const noexcept;

    // The response in dB (floor -192) as float32 values, for display. When
    // version already holds this profile's version the block is left alone
    // (nothing new to show); otherwise the block is filled and version
    // updated. Answers the profile's rate, or 0 (nothing touched) while the
    // profile is not finished.
    double getSpectrumDb (juce::MemoryBlock& decibels, int& version) const;

    // The speaker's impedance peak: the bin between lowHz and highHz where
    // this response rises most above reference, hz its frequency and db its
    // height over the larger excess at the band's two edges. True only when
    // that bin is a local maximum of this response. Either profile
    // unfinished gives the band's middle and 0 dB, answered true.
    bool findImpedancePeak (double lowHz, double highHz, const spectrumprofile* reference, double& hz,
                            double& db) const;

    // Moves the chunk threshold; -192 dB or lower keeps every chunk.
    void setThresholdDb (double thresholdDb) noexcept;

    // Renewed (from nextGlobalSerial) whenever the response changes.
    int getVersion() const noexcept { return version.load (std::memory_order_acquire); }

    bool isFinished() const noexcept { return finished; }
    const jbuffer<double>& getResponse() const noexcept { return response; }
    int getChunkSize() const noexcept { return chunkSize; }
    double getSampleRate() const noexcept { return sampleRate; }
    const juce::String& getTargetPath() const noexcept { return targetPath; }
    int getChunkCount() const noexcept { return keptCount.load (std::memory_order_acquire); }
    int getPosition() const noexcept { return position.load (std::memory_order_relaxed); }
    double getDuration() const noexcept { return duration; }
    bool isQuiet() const noexcept { return quiet.load (std::memory_order_relaxed); }
    double getLevelSum() const noexcept { return levelSum.load (std::memory_order_relaxed); }
    int getKeptChunkCount() const noexcept { return keptCount.load (std::memory_order_acquire); }
    double getThreshold() const noexcept { return threshold.load (std::memory_order_relaxed); }
    // Chunks the pool holds at most.
    int getChunkCapacity() const noexcept { return static_cast<int> (chunks.size()); }

    const spectrumanalysissettings& getSettings() const noexcept { return settings; }
    const juce::String& getSettingsName() const noexcept { return settingsName; }
    const jbuffer<double>& getAnalysisWindow() const noexcept { return analysisWindow; }

    juce::CriticalSection& getLock() noexcept { return lock; }

private:
    struct noSetup
    {
    };
    explicit spectrumprofile (noSetup);

    struct spectrumchunk
    {
        jbuffer<double> samples;    // N
        jbuffer<double> magnitudes; // N/2 once processed
        bool processed = false;     // magnitudes belong to the samples
    };

    void setup();
    void renewVersion() noexcept;
    void reserveChunks (int count);
    void smoothFinalResponse();
    bool readTargetProfile (juce::Component* parent, bool& failed);
    bool analyseTargetAudio (juce::Component* parent, bool reportErrors);

    std::atomic<int> position { 0 };
    juce::CriticalSection lock;
    std::vector<spectrumchunk> chunks; // the pool; the first keptCount are in use
    std::atomic<bool> quiet { false };
    int chunkSize = 0;
    double sampleRate = 0.0;
    bool finished = false;
    std::atomic<double> levelSum { 0.0 };
    std::atomic<int> keptCount { 0 };
    jbuffer<double> response;
    jbuffer<double> chunkBuffer;
    jbuffer<double> workBuffer;
    jbuffer<double> analysisWindow;
    jbuffer<double> smoothingWindow;
    jbuffer<double> transformIn, transformOut;
    std::unique_ptr<ffft::FFTReal<double>> fft;
    juce::String targetPath;
    double duration = 0.0;
    // Moved by the message thread while the audio thread compares chunks.
    std::atomic<double> threshold { defaultThreshold };
    std::atomic<int> version { 0 };
    spectrumanalysissettings settings;
    juce::String settingsName;

    JUCE_DECLARE_NON_COPYABLE (spectrumprofile)
};
