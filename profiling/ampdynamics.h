#pragma once

#include "circuits/framework/jbuffer.h"

#include <memory>
#include <vector>

namespace ffft
{
template <typename T>
class FFTReal;
}

// How the frame magnitudes of one recording scatter in every frequency bin
// up to an upper frequency: the mean spectrum, how far the quieter frames dip
// below it, and how widely the frames' levels spread in dB. Two of these, one
// of the amplifier and one of its simulation, tell how much more or less the
// simulation swings, which the profiling sequence turns into gain.
class spectrumstatistics
{
public:
    // Frames of fftSize samples; bins 0 .. min(trunc(fftSize x upperHz /
    // sampleRate), fftSize / 2) - 1 are kept.
    spectrumstatistics (int fftSize, float upperHz, float sampleRate);
    ~spectrumstatistics();

    spectrumstatistics (const spectrumstatistics&) = delete;
    spectrumstatistics& operator= (const spectrumstatistics&) = delete;

    // The frame length for a recording at sampleRate: the power of two not
    // below about 0.079 s (4096 at 44.1 and 48 kHz, 8192 at 88.2 and 96 kHz).
    static int fftSizeFor (double sampleRate) noexcept;

    // Windows and transforms one frame of getFftSize() samples and keeps its
    // magnitudes. T picks the precision of the magnitudes (the transform is
    // single precision either way).
    template <typename T>
    void addFrame (const float* samples);
    // Keeps one frame's bin magnitudes as they are (getBinCount() values).
    void addFrameSpectrum (const float* magnitudes);
    // Evaluates the kept frames; the object is not changed afterwards.
    void finishStatistics();

    // Mean of the dip-depth or level-spread spectrum over its upper 70 % of
    // bins; 0 without bins.
    float meanUpperDipDepth() const noexcept;
    float meanUpperLevelSpread() const noexcept;

    int getFftSize() const noexcept { return fftSize; }
    int getBinCount() const noexcept { return binCount; }
    int getFrameCount() const noexcept { return int (frames.size()); }
    const jbuffer<float>& getAverageSpectrum() const noexcept { return average; }
    const jbuffer<float>& getDipDepthSpectrum() const noexcept { return dipDepth; }
    const jbuffer<float>& getLevelSpreadSpectrum() const noexcept { return levelSpread; }
    // The smoothing half-width finishStatistics uses: ceil(5 % of the bins).
    int getSmoothingWidth() const noexcept;

private:
    static float upperMean (const jbuffer<float>& spectrum) noexcept;

    int fftSize = 0;
    int binCount = 0;
    jbuffer<float> window;
    jbuffer<float> frame;
    jbuffer<float> transformed;
    std::unique_ptr<ffft::FFTReal<float>> fft;
    std::vector<jbuffer<float>> frames;
    jbuffer<float> average;
    jbuffer<float> dipDepth;
    jbuffer<float> levelSpread;
};

// Normalises recording to a peak of 1 and gathers the statistics of its
// frames up to upperHz, leaving out frames whose peak is below 0.25. T is
// the sample type of the circuit measuring (the magnitudes' precision).
template <typename T>
std::unique_ptr<spectrumstatistics> buildSpectrumStatistics (jbuffer<float>& recording, double upperHz,
                                                             double sampleRate);

// The amp profiler's dynamics measurement across one test sequence: the
// amplifier's statistics (built once per sequence), the simulation's (built
// at every measurement) and the state of the recorded-test search.
template <typename T>
class ampdynamics
{
public:
    // A new test sequence: the statistics are dropped, the search starts
    // coarse, and there is no previous ratio.
    void restart();

    // Recorded-test route: the simulation's dip depth up to 1000 Hz over the
    // amplifier's, raised to the 6th power while the search is coarse and to
    // the 3rd once it has overshot 1.
    double gainFromDipDepth (jbuffer<float>& sourceRecording, jbuffer<float>& simulatedRecording, double sampleRate);

    // Recording route: the simulation's level spread up to 6000 Hz over the
    // clip's, its square root once the search is fine. Clean channels and
    // passes past the generation's limit answer 1 (0 dB, which ends the
    // passes). generation is 1 or 3.
    double gainFromLevelSpread (jbuffer<float>& clip, jbuffer<float>& simulatedRecording, double sampleRate,
                                int generation, int channel, int passCounter);

    // Generation 3's clean channels (0 and 3) are not measured.
    static bool isCleanChannel (int channel) noexcept { return channel == 0 || channel == 3; }

    bool isCoarse() const noexcept { return coarse; }
    double getPreviousRatio() const noexcept { return previousRatio; }
    const spectrumstatistics* getSourceStatistics() const noexcept { return source.get(); }
    const spectrumstatistics* getSimulatedStatistics() const noexcept { return simulated.get(); }

private:
    std::unique_ptr<spectrumstatistics> source;
    std::unique_ptr<spectrumstatistics> simulated;
    bool coarse = true;
    double previousRatio = -1.0;
};

extern template class ampdynamics<float>;
extern template class ampdynamics<double>;
