#pragma once

#include "circuits/framework/circuitfilechooser.h"
#include "circuits/framework/standarddigital.h"

#include <atomic>
#include <memory>

class frequencymatcher;

// EQ matching: records the spectrum of its own input as a source and as a
// target (or loads either from a profile or an audio file), computes the
// minimum-phase correction from source to target with an amount and a
// smoothing, and plays that correction with an output gain. The correction
// is kept as the circuit's binary state, so a preset plays it back without
// the two profiles.
//
// Modes (iMode): 0 records the source, 1 processes, 2 records the target.
// The routine of each mode is chosen by getKernel, so no routine tests the
// mode; a mode from a preset that names none of these is taken as 1.
//
// Threads. setParameter and getStoredValue run on the message thread; a mode
// change raises the engine's busy counter and holds its processing lock, so
// the audio thread is never inside a routine while the player or a profile
// slot changes. The record routines try the matcher's lock for each sample
// and skip the sample when it is held; processing takes no lock. The file
// choosers are launched, not run: their answers come later on the message
// thread, with no lock held, and take the locks for what they change.
template <typename T>
class vexil_profiler_v2 final : public standard_digital<T>
{
public:
    static constexpr double recordSeconds = 10.0;
    static constexpr double chunkThresholdDb = -36.0;

    vexil_profiler_v2 (const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
                       jcModuleServices* module);
    ~vexil_profiler_v2() override;

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void updateModel() override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override;
    juce::var getStoredValue (const juce::String& path) override;
    bool hasBinaryState() override;
    void getBinaryState (juce::MemoryBlock& out) override;
    void setBinaryState (const juce::MemoryBlock& state) override;
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;
    void recordSourceMono();
    void recordSourceStereo();
    void recordTargetMono();
    void recordTargetStereo();

    // Enters mode m (anything but 0, 1, 2 counts as 1). A real change at a
    // known rate, or force, starts the mode afresh: a new analysis in the
    // recording modes; in processing mode both profiles are finished and the
    // match is computed again, and the transform is switched off unless
    // keepTransform is set.
    void setMode (int m, bool force, bool keepTransform);
    void updateGain();
    void loadProfile (bool isSource);
    void saveProfile (bool isSource);

    int getMode() const noexcept { return mode.load(); }
    bool isTransformEnabled() const noexcept { return transformEnabled.load(); }
    T getGain() const noexcept { return gain.load(); }
    frequencymatcher& getMatcher() noexcept { return *matcher; }
    // Whether a stored response waits for the next model update.
    bool hasPendingResponse() const noexcept { return pendingResponse.getSize() > 0; }

    // Whether a stored rate can be played back (1 kHz .. 768 kHz). The
    // response itself is checked by the matcher: whole float32 samples, at
    // most 2^21 of them, every one finite.
    static bool isAcceptableStoredRate (double rate) noexcept;

private:
    using Routine = void (vexil_profiler_v2::*)();
    template <Routine routine>
    static void thunk (void* object);

    bool isRateKnown() const noexcept { return this->sampleRate > 0.0; }
    void setFriendlyName (const juce::String& name);
    void recordInto (bool source, float x) noexcept;
    juce::var fetchProfile (bool source);
    juce::var fetchTransform();
    // After the chooser: the file becomes the source or target profile.
    void takeProfileFile (bool isSource, const juce::File& file);
    void writeProfileFile (bool isSource, const juce::File& chosen);
    juce::File documentsFolderSetting (const char* key);

    std::unique_ptr<frequencymatcher> matcher;
    std::atomic<int> mode { 1 };
    std::atomic<bool> transformEnabled { false };
    std::atomic<T> gain { T (1) };
    int fetchedSourceVersion = 0;
    int fetchedTargetVersion = 0;
    int fetchedTransformVersion = 0;
    juce::MemoryBlock pendingResponse;
    double pendingResponseRate = 0.0;
    std::unique_ptr<qv::PendingFileChooser> chooser;
};

extern template class vexil_profiler_v2<float>;
extern template class vexil_profiler_v2<double>;
