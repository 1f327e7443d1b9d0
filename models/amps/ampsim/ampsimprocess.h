#pragma once

#include "models/amps/ampsim/ampmodelrecord.h"
#include "models/amps/ampsim/ampsimsections.h"
#include "models/amps/ampsim/ampsimtableshaper.h"
#include "models/amps/ampsim/ampsimtapers.h"
#include "models/amps/ampsim/drivesection.h"
#include "models/amps/ampsim/smoothediir.h"
#include "models/amps/ampsim/tonestackcoefs.h"
#include "models/amps/ampsim/updownresampler.h"

#include <cstdint>

// The compact amplifier simulation behind every device-brand amplifier: one
// object holds a whole amplifier (input filters, up to six tube stages, tone
// stack, voicing filters, a push-pull power stage with supply ripple and
// negative feedback, tremolo, level-dependent gains and an output filter).
// The selected model record decides which stages run and with what
// constants. The owner writes a parameter field, then announces it with
// parameterChanged (id); blocks run at the base rate, the stage chain at F
// times it (F = 4, halved while F x rate exceeds 192 kHz) and the power
// stage at twice that.
namespace ampsim
{
// The tremolo oscillator: sampled once per block, read through a 511-point
// waveform over one period.
struct TableLfo
{
    double blockRate = 44100.0;
    double phase = 0.0;
    double increment = 1.0 / 44100.0;
    TableShaper shaper;

    float next() noexcept
    {
        phase += increment;
        if (phase > 1.0)
            phase -= 1.0;
        // A rate that jumps more than a period per block still reads inside
        // the period.
        if (! (phase >= 0.0 && phase <= 1.0))
            phase = 0.0;
        return shaper.evaluateOverFullRange (static_cast<float> (phase));
    }
};

// A gain that glides toward its target once per block.
struct SmoothedGain
{
    double value = 0.0;
    float step = 1.0f;

    float advance (double target) noexcept
    {
        value += (target - value) * static_cast<double> (step);
        return static_cast<float> (value);
    }
};

inline constexpr int maxAmpSimBlock = 16;
inline constexpr int curveStorageSize = 16384;
inline constexpr int levelTableSize = 512;
inline constexpr int tremoloTableSize = 512;

// The smoothed stages that only some chains run.
enum class GlidingStage : std::uint32_t
{
    tone4,
    tone5,
    brightShelf,
    gainShelf,
    biquadA,
    biquadB,
    biquadD,
    feedbackShaper,
    feedbackIIR,
    interstage,
    voicing,
    voicing6,
    rolloff,
    gainIIR,
};

class alignas (32) CAmpSimAlgorithmProcess
{
public:
    CAmpSimAlgorithmProcess();
    virtual ~CAmpSimAlgorithmProcess() = default;
    CAmpSimAlgorithmProcess (const CAmpSimAlgorithmProcess&) = delete;
    CAmpSimAlgorithmProcess& operator= (const CAmpSimAlgorithmProcess&) = delete;

    // Ids 0 to 18; others do nothing.
    virtual void parameterChanged (int id);
    virtual void prepare (int sampleRate, int blockSize);
    virtual void setOutputTrim (float trim) { outputTrim = trim; }
    virtual void reset();
    virtual void snapToTargets();

    // 1. The parameter block the owner writes before announcing a field.
    std::int32_t modelIndex = 0;
    double inputGain = 1.0;
    double outputGain = 1.0;
    double gain1 = 0.5, gain2 = 0.5, master = 0.5;
    double midFrequency = 400.0;
    double presence = 0.5, resonance = 0.5;
    bool brightSwitch = false, bottomSwitch = false, midBoostSwitch = false;
    double treble = 0.5, mid = 0.5, bass = 0.5;
    bool tremoloOn = false;
    double tremoloSpeed = 1.0;
    double tremoloDepth = 0.0;

    // Read-outs for the owner and for checks.
    std::int32_t getSampleRate() const noexcept { return sampleRate; }
    std::int32_t getBlockSize() const noexcept { return blockSize; }
    std::int32_t getOversamplingFactor() const noexcept { return oversampling; }
    std::int32_t getOversampledLength() const noexcept { return oversampledLength; }
    std::int32_t getTopology() const noexcept { return topology; }
    std::int32_t getToneStackType() const noexcept { return toneStackType; }
    double oversampledRate() const noexcept { return static_cast<double> (sampleRate) * oversampling; }
    double powerStageRate() const noexcept { return 2.0 * oversampledRate(); }
    // The model whose record the updates read: the last one loaded, or the
    // owner's index before any load when it names a record.
    int currentModel() const noexcept;

    // The records model loads read: ampModelTable, unless a check hands in
    // a table of its own (57 records, kept alive by the caller).
    void setModelTable (const AmpModelRecord* table) noexcept { modelTable = table != nullptr ? table : ampModelTable; }

protected:
    const AmpModelRecord& rec() const noexcept;

    // Part of the chain that the block kernel of the derived class runs.
    void loadModel (bool notify);
    void updateOutputLevel();
    void updatePresence();
    void updateMaster();
    void updateGain1();
    void updateGain2();
    void updateBright();
    void selectToneStackVariant();
    void updateMidBiquad();
    void updateLowBiquad();
    void designCleanChannelFilters();
    void designFeedbackShaperPole (double cutoff);
    void updateToneStack();

    // The per-model analogue voicings.
    void updateResonanceA();
    void updateResonanceB();
    void designModelIIR();
    void updateGainVoicing();
    void updateInterstageVoicing();

    // Knob fields held to 0..1 (not a number counts as 0): the designs and
    // tapers are made for that range only.
    double knob (double v) const noexcept;

    // 2.
    std::int32_t sampleRate = 44100;
    std::int32_t blockSize = 1;
    std::int32_t oversampledLength = 4;
    std::int32_t powerStageLength = 8;
    std::int32_t powerStepsPerSample = 8;
    std::int32_t oversampling = 4;

    // 3.
    UpDownResampler upsampler, downsampler, powerStageDecimator;

    // 4.
    std::int32_t topology = 18;
    std::int32_t toneStackType = 1;
    std::int32_t loadedModel = -1;
    // Which smoothed stages the topology's chain runs: only those glide per
    // block (a model change snaps every stage to its target anyway).
    std::uint32_t glidingStages = 0;
    const AmpModelRecord* modelTable = ampModelTable;
    double gain1Scale = 1.0, gain2Scale = 1.0, masterScale = 1.0;
    float outputTrim = 1.0f, masterLevel = 1.0f;
    const TaperCurve* gain1Taper = nullptr;
    const TaperCurve* gain2Taper = nullptr;
    const TaperCurve* masterTaper = nullptr;
    const TaperCurve* gainShelfGainTaper = nullptr;
    const TaperCurve* gainShelfFrequencyTaper = nullptr;

    // 5.
    FirstOrderSection inputShelf;

    // 6.
    double preampGainA = 1.0, preampGainB = 1.0, masterGain = 1.0;
    double brightShelfGain = 1.0, brightShelfLevel = 1.0, brightOn = 0.0;
    double gainShelfFrequency = 1000.0, gainShelfGain = 1.0, gainShelfLevel = 1.0;

    // 7.
    float biasShiftGain = 1.0f, biasShiftLimit = 1.0f;
    OnePoleSection biasShiftFilter;

    // 8.
    float levelExpandTable[levelTableSize];
    float levelCompressTable[levelTableSize];
    // One point more than the curves fill: the power stages' lookups may
    // read the point after a curve's last (with weight 0).
    float curveStorage[curveStorageSize + 1];
    float defaultTremoloTable[tremoloTableSize];

    // 9.
    float* powerCurveA = nullptr;
    float* powerCurveB = nullptr;
    // The power tubes' tables as (point, step to the next point) pairs,
    // made on each model load: a lookup in the power stage's step loop then
    // reads both from one place and spends no subtraction on the loop's
    // chain of dependent operations. A missing table is one pair of zeros.
    float powerPairsA[2 * (waveShaperTableSize + 1)] {};
    float powerPairsB[2 * (waveShaperTableSize + 1)] {};
    void makePowerPairs() noexcept;

    // 10.
    float stageGains[6] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    float* shaperCurves[6] {};

    // 11.
    TableShaper shapers[6];
    FeedbackTableShaper feedbackShapers[6];

    // 12.
    OnePoleSection onePoles[6];

    // 13.
    FirstOrderSection bankA[6], bankB[6], bankC[6];
    FirstOrderSection brightShelf, gainShelf;

    // 14.
    CToneStackCoefs toneStack;
    DriveSectionWithMillerRolloff rolloff;

    // 15.
    SmoothedIIR<4> voicingIIR;
    SmoothedIIR<6> voicingIIR6;
    SmoothedIIR<4> feedbackIIR;
    SmoothedIIRRuntimeOrder interstageIIR;
    SmoothedIIRRuntimeOrder gainIIR;
    SmoothedIIR<4> modelIIR;

    // 16.
    BiquadSection biquadA, biquadB, biquadC;
    FirstOrderSection designShelfA, designShelfB;
    BiquadSection biquadD, biquadE;

    // 17.
    float powerDrive = 0.0f, gridGain = 1.0f, powerBias = 0.0f, powerFilterGain = 1.0f;
    float powerCurrentScale = 0.0f, powerCurrentLimit = 0.0f, powerOutputGain = 1.0f, pushPullBias = 0.0f;
    float powerSwingLimit = 1.0f, pushFromA = 0.0f, pullFromB = 0.0f, pushFromB = 0.0f, pullFromA = 0.0f;
    double feedbackShelfFrequency = 1000.0, feedbackShelfGain = 1.0;

    // 18.
    OnePoleSection gridFilter;
    FirstOrderSection postChainFilter;
    FirstOrderSection powerFilter1, interstageShelf, powerFilter2, powerFilter5, powerFilter6, powerFilter3,
        powerFilter4;
    OnePoleSection pushFeedbackFilter, pullFeedbackFilter, gridBiasFilter, detectorFilter;

    // 19.
    float detectorExpandScale = 1.0f, detectorCompressScale = 1.0f, detectorOffset = 0.0f;
    std::int32_t detectorMode = 1;
    TableShaper powerShaperB, powerShaperA, levelExpandShaper, levelCompressShaper;

    // 20.
    float rippleCoefficient = 0.0f;
    float rippleSine = 0.0f, rippleCosine = 1.0f;
    float rippleAmount = 0.0f;

    // 21.
    BiquadSection outputBiquad;

    // 22.
    TableLfo tremoloLfo;
    OnePoleSection tremoloSmoother;
    float tremoloDepthTarget = 0.0f;

    // 23.
    double slowStep = 1.0, filterStep = 1.0, toneStep = 0.5;

    // 24.
    SmoothedGain preampGainASmoothed, preampGainBSmoothed, inputGainSmoothed, outputGainSmoothed,
        tremoloDepthSmoothed;
    float tremoloRampValue = 0.0f;
};

class alignas (64) CAmpSimProcessASRTAS : public CAmpSimAlgorithmProcess
{
public:
    CAmpSimProcessASRTAS();
    ~CAmpSimProcessASRTAS() override;

    void parameterChanged (int id) override;
    void prepare (int sampleRate, int blockSize) override;
    void reset() override;
    void snapToTargets() override;

    // Obtains the 1024-float scratch arena (the only allocation of the
    // object); a second call replaces it.
    void allocateWorkBuffer();

    // blockSize samples of inputs[0] + startSample into outputs[0] +
    // startSample. Without an arena the block comes out silent.
    void processBlockAt (const float* const* inputs, float* const* outputs, int startSample) noexcept;
    // The owner's form: the channel and sample counts are not read.
    void processBlockAt (int inputChannels, float** inputs, int outputChannels, float** outputs, int numSamples,
                         int* extra, int startIndex) noexcept;

    // Read-outs for checks.
    float getPowerConstant (int k) const noexcept { return K[k]; }
    float getPowerTarget (int k) const noexcept { return powerTargets[k]; }
    float getInputLevelGain (int i) const noexcept { return inputLevelGains[i]; }
    float getOutputLevelGain (int i) const noexcept { return outputLevelGains[i]; }
    bool hasArena() const noexcept { return arenaBase != nullptr; }

protected:
    void processBlock (const float* in, float* out) noexcept;
    void processOversampledChain (float* io) noexcept;
    void processPowerStageA (const float* in, float* out) noexcept;
    void processPowerStageB (const float* in, float* out) noexcept;
    template <bool interstage>
    void runPowerStageB (const float* in, float* out) noexcept;
    void updateSmoothing() noexcept;
    void updatePowerTargets() noexcept;
    void makeTremoloGains (float* T) noexcept;

    float* takeArena (int n) noexcept
    {
        float* p = arenaTop;
        arenaTop = arenaTop + n < arenaEnd ? arenaTop + n : arenaEnd;
        return p;
    }
    void giveArena (int n) noexcept { arenaTop = arenaTop - n > arenaBase ? arenaTop - n : arenaBase; }

    // 1.
    float inputLevelGains[maxAmpSimBlock];
    float outputLevelGains[maxAmpSimBlock];

    // 2.
    float blockInputGain = 1.0f, blockOutputGain = 1.0f, blockPreampGainA = 1.0f, blockPreampGainB = 1.0f,
          blockTremoloDepth = 0.0f, feedbackLoopState = 0.0f;

    // 3.
    float interpolatorLast = 0.0f, gridSignal = 0.0f, plateSignal = 0.0f, stageOutput = 0.0f;

    // 4. The six states c, d, e, f, g, h of the power stage.
    float powerTargets[15] {};
    float powerState[6] {};

    // 5.
    float K[15] {};
    float pushPullOffset = 0.0f;

    // 6.
    SmoothedGain powerSmoothed[15];

    // 7.
    float* arenaTop = nullptr;
    float* arenaBase = nullptr;
    float* arenaEnd = nullptr;
    void* arenaAllocation = nullptr;
};
} // namespace ampsim
