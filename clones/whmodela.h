#pragma once

#include "clones/clonefilters.h"
#include "clones/freqmatchfir.h"
#include "clones/morphingcomponent.h"
#include "clones/morphlevelranges.h"
#include "clones/nonlinearstage.h"
#include "clones/oversampler.h"
#include "clones/sagprocessor.h"
#include "clones/tgcomponent.h"
#include "clones/toneblocks.h"
#include "clones/whmodelparameters.h"

#include "models/amps/frame/smoothbypassswitch.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace kvtTG
{
// Where setup writes its line per FIR design (standard output unless set);
// a tool whose standard output is its report sends them elsewhere.
void setSetupDiagnosticStream (std::FILE* stream) noexcept;

// One amplifier clone: a pre-distortion FIR, a biased tanh/clip nonlinearity
// (optionally oversampled), post-distortion FIRs, a tone stack, sag and chug,
// and the list of clones it can morph between. The player prepares it, reads
// a clone into it, calls setup and then processSample per sample; setup runs
// between samples, never inside them.
template <typename T>
class WHModelA : public ITGComponent<T>, public IMorphingComponent<T>
{
public:
    WHModelA();
    ~WHModelA() = default;
    WHModelA (const WHModelA&) = delete;
    WHModelA& operator= (const WHModelA&) = delete;

    // ITGComponent
    bool prepare (double rate) override { return prepare (static_cast<T> (rate), true); }
    void reset() override;
    bool processBlock (const TGBlock& block) override;
    T captureMorphState() override;
    bool setup (bool keepToneStack) override;
    MorphingParameters<T> getMorphingParameters() const override;

    // fullPrepare also sizes the FIR design workspaces (the player leaves
    // that to the first design).
    bool prepare (T rate, bool fullPrepare);
    T processSample (T x) noexcept;

    // IMorphingComponent: the model's forms pass every call on to its six
    // morphable parts.
    void attach (std::vector<MorphEntry<T>>* list, int32_t index) override;
    bool selectPair (uint32_t a, uint32_t b) override;
    void setMorphingEnabled (bool on) override;
    void setPosition (T x) override;
    void resetMorph() override;
    bool buildMorph (bool reload) override;

    // Whether setup blends between two entries.
    bool isMorphing() const noexcept { return this->morphingEnabled; }

    static void fadeTapsTail (std::vector<T>& taps);

    // Capture playback: a recorded stimulus played through the model in
    // place of its input, so that its answer can be set beside the device's.
    // It starts from rest at sample start of the stimulus and plays count
    // samples, or maxBlocks blocks if that ends it sooner (a guard against a
    // caller that never stops). Off the audio thread: it allocates.
    void startCapturePlayback (const std::vector<float>& stimulus, const std::vector<float>& deviceAnswer,
                               uint32_t start, uint32_t count, uint32_t maxBlocks);
    // One block of playback: the model's answer to the next stimulus samples
    // goes into out, silence once the playback has ended.
    void playCaptureBlock (float* out, uint32_t n);
    bool playbackEnded() const noexcept { return playbackDone.load (std::memory_order_acquire); }
    const std::vector<float>& playbackStimulus() const noexcept { return playbackIn; }
    const std::vector<float>& playbackDeviceAnswer() const noexcept { return playbackDevice; }
    const std::vector<float>& playbackAnswer() const noexcept { return playbackOut; }
    // Set by the engine while a playback runs.
    std::atomic<bool> playbackFlag { false };

    // The fraction between the selected pair that setPosition settled on.
    T morphFraction() const noexcept { return this->position; }

    std::vector<MorphEntry<T>> morphEntries;
    WHModelParameters<T> params;
    bool ready = false;
    bool enableOverride = false;
    T lastMorphFraction = T (-1);
    GenericDistortion<T> genericDistortion;
    DynamicBias<T> dynamicBias;
    FreqMatchFIR<T> preDistFIR;
    FreqMatchFIR<T> postDistFIR;
    FreqMatchFIR<T> postDistMinusCabFIR;
    FreqMatchFIR<T> postDistEQMatchFIR;
    FreqMatchFIR<T> osCorrectionFIR;
    kvtPX::SmoothBypassSwitch<T> sagOutputSwitch;
    kvtPX::SmoothBypassSwitch<T> sagInputSwitch;
    SagProcessor<T> sag;
    SagSettings<T> sagSettings;
    ToneStack<T> toneStack;
    // A morph whose clones play the tone stack in both ranges also runs a
    // stack in the range the model's own settings do not hold, with their
    // knobs, and blends the two by how much of the pair plays in that range:
    // the voice moves across the pair without a step, and moving the morph
    // redesigns nothing.
    ToneStack<T> otherRangeStack;
    ToneStackSettings<T> otherRangeSettings;
    bool rangesMixed = false;
    T otherRangeShare = T (0);
    // Between two clones of a morph, a gain on top of the level tables that
    // keeps the level between the two clones' at the rate the model plays:
    // the tables were measured on one signal at the fitting rate, and a
    // brighter signal, or another rate, played the blend of the clones'
    // filters up to 3.6 dB past both. One list per table (post, post with
    // the cabinet, minus the cabinet), each morphCorrectionSteps + 1 gains
    // per pair of neighbouring clones, the first and last of a pair 1 (each
    // clone plays as itself); an empty list corrects nothing. The player's
    // load measures them (cloneloading).
    static constexpr int morphCorrectionSteps = 16;
    std::array<std::vector<T>, 3> morphLevelCorrection;
    // The correction for the table at `index` at the pair and fraction the
    // morph position selected.
    T morphCorrectionAt (size_t index) const noexcept;
    bool lastCabFlag = false;
    // The cab flag as played: a clone whose EQ-match filter holds no taps
    // plays its post FIR and that FIR's level rather than silence.
    bool cabPathActive = false;
    Butter2HPF<T> postDistHighPass;
    Butter2HPF<T> preDistHighPass;
    std::array<AudioFilter<T>, 3> chugFilters;
    AudioFilter<T> presenceShelf;
    PolyphaseUpsampler<T> upsampler;
    PolyphaseDownsampler<T> downsampler;
    Oversampler<T> oversampler;
    std::vector<double> oversampleIn;
    std::vector<double> oversampleOut;
    T preGain = T (1);
    T postGain = T (1);
    T postMinusCabGain = T (1);
    T distInputGain = T (1);
    T distOutputGain = T (1);
    T outputGain = T (1);
    T attackMs = T (0);
    T releaseMs = T (0);
    T attackCoeff = T (0);
    T releaseCoeff = T (0);
    T envelopeRate = T (0);
    T outputPower = T (0);
    int32_t fileVersion = 15;
    int32_t fileExtraWord = 0;
    T sampleRate = T (0);
    int32_t modelRevision = 0;

private:
    // The double form carries its signal between stages in single precision.
    static T stage (T v) noexcept
    {
        if constexpr (std::is_same_v<T, double>)
            return static_cast<double> (static_cast<float> (v));
        else
            return v;
    }

    void biasStep (T v) noexcept;
    T shape (T v) noexcept;
    T nonlinearStage (T y) noexcept;
    void configureSagSwitch (kvtPX::SmoothBypassSwitch<T>& s, T rate);
    void captureEntry (MorphEntry<T>& entry) const;
    void applyMorphGains();
    // Whether the morph's clones play both ranges, from the entries' ranges.
    void findRanges();
    // The other-range stack at the model's knobs, designed again.
    void updateOtherRangeStack();

    // The equaliser settings setup last took, so it can tell whether they changed.
    EqualiserSettings<T> appliedEq;
    bool eqApplied = false;

    std::vector<float> playbackIn, playbackDevice, playbackOut;
    size_t playbackPosition = 0;
    uint32_t playbackBlocksLeft = 0;
    std::atomic<bool> playbackDone { true };
};

extern template class WHModelA<float>;
extern template class WHModelA<double>;
} // namespace kvtTG
