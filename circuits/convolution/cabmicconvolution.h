#pragma once

#include "circuits/convolution/layeredirconvolver.h"
#include "circuits/framework/genfilter.h"
#include "circuits/framework/standarddigital.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class jSimpleArchive;

// The cabinet-and-microphone circuit ("convolution_circuit_ext"): a cabinet
// recorded through a chosen microphone. The cabinet and the microphone are
// archives below the shared data folder (<contents root>/cabs/<cab_name> and
// <contents root>/mikes/<mike_name>); the cabinet's recording at the chosen
// position, its horn and port recordings, each convolved with the
// microphone's IR, make one mono IR (layeredirconvolver) that is played
// without latency. After the convolution come a low shelf against the
// proximity boost the recording itself carries, the proximity boost of the
// chosen microphone distance and up to two postfilters of the cabinet. After
// a load that a change asked for, what played until then (its IR with its
// history, its filters) goes on beside the new contents and the output moves
// from it to them over fadeSamples, so that a switch of recording,
// microphone or cabinet never steps the signal. The cabinet's speaker
// impedance curve is published as the module meta value
// "SpeakerImpedanceGen2".
//
// Loading reads, resamples and convolves on the thread that changed the
// parameter while the previous IR keeps playing; only the swap to the new
// IR (and its filters) takes the processing lock. Loads that overlap are
// built one after the other and the newest one wins. Names from presets,
// banks and host state never reach outside the shared data folder, and a
// cabinet, microphone or recording that cannot be had is reported to the
// user (once, until the contents load cleanly again).
template <typename T>
class convolution_circuit_ext final : public standard_digital<T>
{
public:
    // Every contents load plays at most this much of the combined IR;
    // threshold_ms may change it until the next load, within 0 .. 10 s.
    static constexpr float contentsLengthMs = 500.0f;
    static constexpr float longestLengthMs = 10000.0f;
    static constexpr int fadeSamples = 1000;

    convolution_circuit_ext (const juce::String& typeName, int suid, juce::ValueTree properties,
                             jSimpleArchive* archive, jcModuleServices* module);
    ~convolution_circuit_ext() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void updateModel() override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override;
    juce::var getStoredValue (const juce::String& path) override;
    void declareParameters() override;
    // Pass-through, while no IR plays.
    void processMono() override;
    void processStereo() override;

    void processMonoPlain() noexcept;
    void processMonoPostfiltered() noexcept;
    void processStereoPlain() noexcept;
    void processStereoPostfiltered() noexcept;

    // The next or previous archive name (by the archives' "sort" keys, then
    // file names) of "/cabs" or "/mikes", step places from the current value
    // of the parameter; empty when the current name is not in the folder.
    juce::String stepContentName (const juce::String& parameter, const juce::String& folderName, int step);

    // Inspection, for the module's panel and the tests.
    const layeredirconvolver& getMixer() const noexcept { return mixer; }
    const genfilter<T>& getProximityFilter() const noexcept { return proximity; }
    const genfilter<T>& getCompensationFilter() const noexcept { return compensation; }
    const genfilter<T>& getPostfilter (int index) const noexcept { return postfilters[index == 0 ? 0 : 1]; }
    T getBoost() const noexcept { return boost; }
    T getProximityGain() const noexcept { return proximityGain; }
    double getRecordingDistance() const noexcept { return recordingDistance; }
    juce::String getMicrophoneType() const { return microphoneType; }
    juce::String getImpedanceText() const { return impedanceText; }
    T getFadeGain() const noexcept { return fadeGain; }
    // The text of the last problem report, empty after a clean load.
    juce::String getLastProblem();

private:
    struct Contents;

    void loadContents (bool fade);
    bool buildContents (Contents& next);
    void updateProximity();
    void setFade (bool fade) noexcept;
    void refreshKernel();
    juce::String parameterText (const char* name);
    double parameterNumber (const char* name, double fallback);

    T stage (float convolved, int channel) noexcept;
    // One sample of what played before the last change, all of it.
    T outgoingSample (float x, int channel) noexcept;
    // The new contents' sample moved towards from the outgoing one; the fade
    // gain is the new contents' share.
    T crossfade (T incoming, T leaving) const noexcept;

    layeredirconvolver mixer;

    // Kept open between loads; touched only under buildLock.
    std::unique_ptr<jSimpleArchive> cabinetArchive;
    std::unique_ptr<jSimpleArchive> microphoneArchive;
    juce::String cabinetPath, microphonePath;
    juce::String loadedMicrophoneType; // what the last load read, kept when a microphone names none

    genfilter<T> proximity;
    genfilter<T> compensation;
    juce::String microphoneType;
    genfilter<T> postfilters[2];
    juce::String impedanceText;
    T boost = 0;
    T proximityGain = 1;
    double recordingDistance = -1.0;
    T fadeGain = 1, fadeStep = 0;
    // What played before the last change, while the fade runs: the mixer
    // keeps its IR, these its stage (a pass-through when no IR played).
    genfilter<T> outgoingProximity, outgoingCompensation, outgoingPostfilters[2];
    T outgoingBoost = 0, outgoingProximityGain = 1;
    bool outgoingPassThrough = true, outgoingPostfiltered = false;
    juce::String contentsRoot;

    std::atomic<bool> hornAvailable { false }, portAvailable { false }, hornEnabled { false };
    std::atomic<bool> directionalMicrophone { false };

    std::mutex buildLock;
    std::atomic<std::uint64_t> loadSerial { 0 };
    std::uint64_t committedSerial = 0; // under the processing lock

    std::mutex reportLock;
    juce::String lastProblem;
    int reportNumber = 0;
    bool impedancePublished = false;
    juce::String publishedImpedance;
};

extern template class convolution_circuit_ext<float>;
extern template class convolution_circuit_ext<double>;
