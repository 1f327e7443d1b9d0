/*
 * Turns knob values, switches and the chosen model record into filter designs, shaper tables and
 * gain targets for the audio code. prepare sets the rates, lengths and glide steps that the
 * designs rely on. parameterChanged then routes an id to the update methods; id 1 loads a whole
 * record, replays the knobs, ends the glides and clears the filter memories. The derived class
 * owns the scratch arena and, once the base class has redesigned the power filters, folds their
 * coefficients into fifteen targets.
 */
#include "models/amps/ampsim/ampsimprocess.h"

#include "models/amps/ampsim/ampmodelrecord.h"
#include "models/amps/ampsim/ampsimtransfertables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ampsim
{
namespace
{
double dbToGain (double dB) noexcept
{
    return decibelsToGain (dB);
}

// A missing curve reads as 0. loadModel therefore puts taperCurve (6) in place of any taper that a
// record leaves out.
double curveValue (const TaperCurve* curve, double x) noexcept
{
    return curve != nullptr ? interpolateTaper (*curve, x) : 0.0;
}

// A linear gain from the owner: not a number is silence, and anything past
// +-60 dB is held there, so no block can overflow the float stages.
double holdGain (double g) noexcept
{
    if (std::isnan (g))
        return 0.0;
    return std::clamp (g, -1000.0, 1000.0);
}

// Names the gliding stages each topology runs, one bit apiece, for updateSmoothing. The lists have
// to agree with the cases of processOversampledChain and with the power stage they call:
// feedbackIIR goes with stage A, interstage with topologies 14 and 15. A stage left out would not
// move to a newly designed setting.
std::uint32_t stagesRunBy (int topology) noexcept
{
    using G = GlidingStage;
    auto mask = [] (std::initializer_list<G> stages) {
        std::uint32_t m = 0;
        for (G g : stages)
            m |= 1u << static_cast<std::uint32_t> (g);
        return m;
    };
    switch (topology)
    {
        case 0: return mask ({ G::tone4, G::gainShelf, G::feedbackShaper, G::brightShelf });
        case 1: return mask ({ G::tone4, G::brightShelf, G::feedbackShaper });
        case 2: return mask ({ G::tone4, G::brightShelf });
        case 3: return mask ({ G::tone4, G::brightShelf, G::gainShelf, G::feedbackShaper });
        case 4: return mask ({ G::tone4, G::brightShelf, G::gainShelf });
        case 5: return mask ({ G::tone4, G::gainShelf });
        case 6: return mask ({ G::tone4, G::brightShelf, G::gainShelf, G::feedbackShaper });
        case 8: return mask ({ G::tone4, G::gainShelf, G::feedbackShaper, G::biquadA, G::biquadB });
        case 10:
            return mask ({ G::tone4, G::gainShelf, G::brightShelf, G::feedbackShaper, G::biquadA, G::biquadB });
        case 11: return mask ({ G::tone4, G::voicing, G::feedbackIIR });
        case 12: return mask ({ G::tone4, G::voicing6, G::brightShelf, G::feedbackIIR });
        case 13: return mask ({ G::tone4, G::biquadD, G::brightShelf, G::feedbackIIR });
        case 14:
        case 15: return mask ({ G::tone4, G::gainIIR, G::interstage });
        case 16: return mask ({ G::tone4, G::rolloff, G::feedbackIIR });
        case 17: return mask ({ G::tone5, G::rolloff, G::feedbackIIR });
        default: return 0;
    }
}

bool inRange (int model, int low, int high) noexcept
{
    return model >= low && model <= high;
}
} // namespace

CAmpSimAlgorithmProcess::CAmpSimAlgorithmProcess()
{
    // The curves have to be built before a pointer to one of them is kept as the default taper.
    buildAllTaperCurves();
    const TaperCurve* flat = &taperCurve (6);
    gain1Taper = gain2Taper = masterTaper = gainShelfGainTaper = gainShelfFrequencyTaper = flat;

    std::fill (flatTremoloTable, flatTremoloTable + tremoloTableSize, 1.0f);
    // Until a model brings its own waveform the tremolo reads a raised
    // cosine, 1 at the start of the period.
    for (int i = 0; i < tremoloTableSize; ++i)
        defaultTremoloTable[i] =
            static_cast<float> (0.5 + 0.5 * std::cos (2.0 * 3.141592653589793 * i / (tremoloTableSize - 1)));

    for (int i = 0; i < levelTableSize; ++i)
    {
        // The first entry is at 1/32 and not at 0, where x / tanh (x) would be 0 / 0. The two
        // tables are reciprocals: at x = 1 the expanding one holds 1.313 and the compressing one
        // 0.762.
        const double x = (i + 1) / 32.0;
        const double t = std::tanh (x);
        levelExpandTable[i] = static_cast<float> (x / t);
        levelCompressTable[i] = static_cast<float> (t / x);
    }
    std::fill (curveStorage, curveStorage + curveStorageSize + 1, 0.0f);
    levelExpandShaper.set (levelExpandTable, levelTableSize, 0.0f, 16.0f, 1);
    levelCompressShaper.set (levelCompressTable, levelTableSize, 0.0f, 16.0f, 1);
    tremoloLfo.shaper.set (defaultTremoloTable, tremoloTableSize - 1, 0.0f, 1.0f, 1);
    // The ripple oscillator must start off zero: from 0, 0 its rotation would stay at 0.
    rippleCosine = 1.0f;
    rippleSine = 0.0f;
    // No topology has this number, so the chain passes the signal through unchanged until a model
    // is loaded.
    topology = 18;
    toneStackType = 1;
}

// Once a model is loaded it stays current, even if the owner has already written another
// modelIndex, until parameter 1 loads that one. Before the first load an index out of range counts
// as model 0.
int CAmpSimAlgorithmProcess::currentModel() const noexcept
{
    if (loadedModel >= 0)
        return loadedModel;
    return modelIndex >= 0 && modelIndex < ampModelCount ? modelIndex : 0;
}

const AmpModelRecord& CAmpSimAlgorithmProcess::rec() const noexcept
{
    return modelTable[currentModel()];
}

double CAmpSimAlgorithmProcess::knob (double v) const noexcept
{
    // The negated test sends not a number to 0 together with negative values. The result is in 0
    // to 1, as the taper lookups below expect.
    if (! (v > 0.0))
        return 0.0;
    return v < 1.0 ? v : 1.0;
}

void CAmpSimAlgorithmProcess::prepare (int newRate, int newBlockSize)
{
    // A rate the simulation cannot run at plays as 44.1 kHz; blocks hold at
    // most 16 samples (the level gains and the first scratch buffers).
    sampleRate = newRate > 0 ? newRate : 44100;
    blockSize = std::clamp (newBlockSize, 1, maxAmpSimBlock);

    const double blockSeconds = static_cast<double> (blockSize) / sampleRate;
    // The share of a gap to close per block so that a tenth of it is left after 0.08 s. At 44100
    // Hz and 16 samples a block lasts 0.363 ms and the step is about 0.0104. Because the block
    // time is part of it, a new rate or block size needs a new prepare.
    slowStep = 1.0 - std::pow (0.1, blockSeconds / 0.08);
    filterStep = 1.0 - std::pow (0.1, blockSeconds / 0.15);
    toneStep = 0.5 * slowStep;

    // The factor is read again after configure and held to at least 1. The lengths below follow
    // from that value and not from the 4 asked for.
    std::int32_t factor = 4;
    upsampler.configure (sampleRate, blockSize, factor);
    oversampling = std::max<std::int32_t> (factor, 1);
    std::int32_t down = -oversampling;
    downsampler.configure (sampleRate, blockSize, down);
    oversampledLength = upsampler.outputLength();
    // The power stage runs at twice the oversampled rate, so a factor of 4 gives 8 inner steps per
    // base-rate sample.
    powerStepsPerSample = 2 * oversampling;
    powerStageLength = 2 * oversampledLength;
    std::int32_t powerDown = -2;
    powerStageDecimator.configure ((oversampling * sampleRate) / 2, oversampledLength, powerDown);

    const double base = sampleRate;
    const double over = oversampledRate();
    const double power = powerStageRate();
    // These are stepped once per input sample: the first one-pole in the input section, the push,
    // pull and grid bias filters in the outer loop of the power stages, the other two in the level
    // detector and the tremolo.
    for (OnePoleSection* s : { &onePoles[0], &pushFeedbackFilter, &pullFeedbackFilter, &gridBiasFilter,
                               &detectorFilter, &tremoloSmoother })
        s->setSampleRate (base);
    inputShelf.setSampleRate (base);
    bankB[0].setSampleRate (base);
    outputBiquad.setSampleRate (base);

    for (auto& f : feedbackShapers)
        f.onePole.setSampleRate (over);
    // Index 0 is left out here, as in bankB below, because that section runs in front of the
    // oversampler.
    for (int i = 1; i < 6; ++i)
        onePoles[i].setSampleRate (over);
    for (int i = 0; i < 6; ++i)
    {
        bankA[i].setSampleRate (over);
        bankC[i].setSampleRate (over);
        if (i > 0)
            bankB[i].setSampleRate (over);
    }
    // Model 43 runs its second shelf before the oversampler.
    if (loadedModel == 43)
        bankB[1].setSampleRate (base);
    for (FirstOrderSection* s : { &brightShelf, &gainShelf, &designShelfA, &designShelfB, &postChainFilter })
        s->setSampleRate (over);
    biasShiftFilter.setSampleRate (over);
    toneStack.setSampleRate (over);
    rolloff.setSampleRate (over);
    for (BiquadSection* s : { &biquadA, &biquadB, &biquadC, &biquadD, &biquadE })
        s->setSampleRate (over);
    // gridFilter and the sections below belong to the inner loop of the power stage. With any
    // other rate their corner frequencies would land in the wrong place.
    gridFilter.setSampleRate (power);
    for (FirstOrderSection* s : { &interstageShelf, &powerFilter1, &powerFilter2, &powerFilter3, &powerFilter4,
                                  &powerFilter5, &powerFilter6 })
        s->setSampleRate (power);

    const double w = 753.9822368615503 / base;
    // With 2 * sin (w / 2) the two-line rotation in the power stage turns by exactly w radians per
    // sample.
    rippleCoefficient = static_cast<float> (2.0f * std::sin (static_cast<float> (w / 2.0)));

    tremoloLfo.blockRate = static_cast<double> (sampleRate / blockSize);
    // A loaded model has set its own waveform, which must survive a change of rate.
    if (loadedModel < 0)
        tremoloLfo.shaper.set (defaultTremoloTable, tremoloTableSize - 1, 0.0f, 1.0f, 1);
    // Phase advance per block, here one period per second. It replaces the speed set earlier, so
    // parameter 4 has to be sent again after prepare.
    tremoloLfo.increment = 1.0 / tremoloLfo.blockRate;

    const auto slow = static_cast<float> (slowStep);
    for (BiquadSection* s : { &biquadD, &biquadA, &biquadB })
        s->enableSmoothing (slow);
    brightShelf.enableSmoothing (slow);
    gainShelf.enableSmoothing (slow);
    gridFilter.enableSmoothing (slow);
    onePoles[0].enableSmoothing (slow);
    feedbackShapers[1].onePole.enableSmoothing (slow);
    // A step outside 0 to 1 would stall or overshoot, so the gains then jump straight to their
    // targets.
    const float gainStep = slowStep > 0.0 && slowStep < 1.0 ? slow : 1.0f;
    for (SmoothedGain* g :
         { &preampGainASmoothed, &preampGainBSmoothed, &inputGainSmoothed, &outputGainSmoothed, &tremoloDepthSmoothed })
        g->step = gainStep;
    feedbackIIR.enableSmoothing (filterStep);
    interstageIIR.enableSmoothing (filterStep);
    voicingIIR.enableSmoothing (filterStep);
    gainIIR.enableSmoothing (filterStep);
    rolloff.enableSmoothing (filterStep);
    // This filter glides with a fifth of the step of the other five, so it takes about five times
    // as long.
    voicingIIR6.enableSmoothing (filterStep * 0.2);

}

// Clears the memories of the filters and resamplers and restarts the oscillators. The designs and
// gain targets stay, so the same settings play on from silence.
void CAmpSimAlgorithmProcess::reset()
{
    inputShelf.clearState();
    for (BiquadSection* s : { &biquadA, &biquadB, &biquadC, &biquadD, &biquadE, &outputBiquad })
        s->clearState();
    brightShelf.clearState();
    gainShelf.clearState();
    voicingIIR.clearState();
    voicingIIR6.clearState();
    feedbackIIR.clearState();
    interstageIIR.clearState();
    gainIIR.clearState();
    modelIIR.clearState();
    rolloff.driveFilter.clearState();
    biasShiftFilter.clearState();
    for (int i = 0; i < 6; ++i)
    {
        onePoles[i].clearState();
        feedbackShapers[i].clearState();
        bankA[i].clearState();
        bankB[i].clearState();
        bankC[i].clearState();
    }
    postChainFilter.clearState();
    for (FirstOrderSection* s : { &interstageShelf, &powerFilter1, &powerFilter2, &powerFilter3, &powerFilter4,
                                  &powerFilter5, &powerFilter6 })
        s->clearState();
    for (OnePoleSection* s : { &gridFilter, &pushFeedbackFilter, &pullFeedbackFilter, &gridBiasFilter, &detectorFilter })
        s->clearState();
    for (auto* f : { &toneStack.filter4 })
    {
        f->clearState();
        // Clearing the memory does not end a glide, so a tone filter still on its way is put on
        // its target here.
        if (f->isSmoothing())
            f->snapToTarget();
    }
    toneStack.filter5.clearState();
    if (toneStack.filter5.isSmoothing())
        toneStack.filter5.snapToTarget();
    upsampler.clear();
    downsampler.clear();
    powerStageDecimator.clear();
    rippleCosine = 1.0f;
    rippleSine = 0.0f;
    tremoloSmoother.clearState();
    tremoloLfo.phase = 0.0;
    // The tremolo ramp starts again from 0, so the first block after a reset climbs from there to
    // the oscillator's value.
    tremoloRampValue = 0.0f;
}

// Ends the glides at once. loadModel needs this so that a new model does not slide in from the
// settings of the old one.
void CAmpSimAlgorithmProcess::snapToTargets()
{
    brightShelf.snapToTarget();
    gainShelf.snapToTarget();
    feedbackIIR.snapToTarget();
    interstageIIR.snapToTarget();
    voicingIIR.snapToTarget();
    voicingIIR6.snapToTarget();
    modelIIR.snapToTarget();
    rolloff.driveFilter.snapToTarget();
    gainIIR.snapToTarget();
    biquadA.snapToTarget();
    biquadB.snapToTarget();
    biquadD.snapToTarget();
    feedbackShapers[1].onePole.snapToTarget();
    onePoles[0].snapToTarget();
    gridFilter.snapToTarget();
    toneStack.filter4.snapToTarget();
    toneStack.filter5.snapToTarget();
    preampGainASmoothed.value = preampGainA;
    preampGainBSmoothed.value = preampGainB;
    // The same hold as in updateSmoothing: the stored value must not start from outside the range
    // that the glide moves in.
    inputGainSmoothed.value = holdGain (inputGain);
    outputGainSmoothed.value = holdGain (outputGain);
    tremoloDepthSmoothed.value = tremoloDepthTarget;
}

// ---------------------------------------------------------------------------

void CAmpSimAlgorithmProcess::parameterChanged (int id)
{
    const int model = currentModel();
    // Ids 6 and 7 refresh both gains, 0 stands for 5, and 12 and 17 call back into this method.
    // Ids without a case are ignored.
    switch (id)
    {
        case 0:
            parameterChanged (5);
            break;
        case 1:
            // An index that names no record keeps the model that plays.
            if (modelIndex < 0 || modelIndex >= ampModelCount)
            {
                modelIndex = currentModel();
                break;
            }
            // Set before loadModel, because rec and currentModel read loadedModel to find the
            // record.
            loadedModel = modelIndex;
            loadModel (true);
            break;
        case 2:
            updatePresence();
            break;
        case 3:
            updateMaster();
            break;
        case 4:
        {
            // Past a few hundred Hz the block-rate oscillator would alias;
            // the owner's rates end well below.
            const double speed = std::isfinite (tremoloSpeed) ? std::clamp (tremoloSpeed, 0.0, 100.0) : 0.0;
            // Periods per block: at 2756 blocks a second, a speed of 5 gives about 0.0018.
            tremoloLfo.increment = static_cast<float> (speed) / tremoloLfo.blockRate;
            break;
        }
        case 5:
            updateOutputLevel();
            break;
        case 6:
            updateGain1();
            updateGain2();
            break;
        case 7:
            updateGain2();
            updateGain1();
            break;
        case 8:
            updateToneStack();
            break;
        case 9:
            updateToneStack();
            // In topology 10 the mid knob also sets biquadB, which sits outside the tone stack.
            if (topology == 10)
                updateMidBiquad();
            break;
        case 10:
            updateToneStack();
            toneStack.enableSmoothing (toneStep);
            break;
        case 11:
            if (model == 13)
                updateMidBiquad();
            break;
        case 12:
            updateBright();
            // updateGain1 reads brightSwitch to choose the gain shelf and divides the preamp gain
            // by it, so the switch changes the gains as well. For model 24 this call also lets
            // updateGain2 set the bright shelf after updateBright has designed it.
            parameterChanged (6);
            break;
        case 13:
            if (model == 46 || model == 47)
                rolloff.calculate (knob (gain1), model == 46 ? 0 : 4, brightSwitch, bottomSwitch);
            else if (model == 48 || model == 49)
                selectToneStackVariant();
            break;
        case 14:
            if (inRange (model, 46, 49))
                selectToneStackVariant();
            break;
        case 15:
            // With the tremolo off a depth change is not taken over. A record that uses the flat
            // waveform gets depth 0.
            if (tremoloOn)
                tremoloDepthTarget =
                    rec().tremoloWaveform == flatTremoloTable ? 0.0f : static_cast<float> (knob (tremoloDepth));
            break;
        case 17:
            if (tremoloOn)
                parameterChanged (15);
            else
            {
                // The stored depth is cleared too, so after switching the tremolo on again the
                // owner has to set the depth before it is heard.
                tremoloDepth = 0.0;
                tremoloDepthTarget = 0.0f;
            }
            break;
        case 18:
            if (inRange (model, 41, 43))
                updateResonanceA();
            else if (inRange (model, 46, 49))
                updateResonanceB();
            break;
        default:
            break;
    }
}

void CAmpSimAlgorithmProcess::updateToneStack()
{
    // Models 46 to 49 pick their tone circuit from the switches and use gain 2 in it; the other
    // models pass gain 1.
    if (inRange (currentModel(), 46, 49))
        selectToneStackVariant();
    else
        toneStack.calculate (treble, mid, bass, presence, knob (gain1), toneStackType);
}

void CAmpSimAlgorithmProcess::loadModel (bool notify)
{
    const AmpModelRecord& r = rec();
    const int model = currentModel();
    const double over = oversampledRate();

    topology = r.topology;
    // Has to follow the topology, or updateSmoothing would advance the stages of the model before.
    glidingStages = stagesRunBy (topology);
    inputShelf.design (2, r.inputShelfHz, dbToGain (r.inputShelfDb), 1.0, false, true, 0);

    const TaperCurve* flat = &taperCurve (6);
    gain1Scale = dbToGain (r.gain1LevelDb);
    gain1Taper = r.gain1Taper != nullptr ? r.gain1Taper : flat;
    gain2Scale = dbToGain (r.gain2LevelDb);
    gain2Taper = r.gain2Taper != nullptr ? r.gain2Taper : flat;
    masterScale = dbToGain (r.masterLevelDb);
    masterTaper = r.masterTaper != nullptr ? r.masterTaper : flat;
    gainShelfGainTaper = r.gain1ShelfGainTaper != nullptr ? r.gain1ShelfGainTaper : flat;
    gainShelfFrequencyTaper = r.gain1ShelfHzTaper != nullptr ? r.gain1ShelfHzTaper : flat;
    gainShelfLevel = dbToGain (r.gain1ShelfLevelDb);

    dbToSignedGains (r.stageGainDb, stageGains);
    // Applied before the feedback shapers and, for model 43, the filters below take the stage
    // gains over.
    stageGains[0] *= 0.7f;

    // The curves go back to back into the store; a table that would not fit
    // (no shipped record has one) leaves its stage without a table.
    StageShaperSpec powerA = r.powerShaperA, powerB = r.powerShaperB;
    // Copies of the record's specs, because place may shorten a table and the record itself is
    // const.
    StageShaperSpec stages[6];
    int used = 0;
    // Returns where the table starts and moves the mark by its size: tables of 100 and 200 points
    // start at 0 and 100, and the next one at 300. A table that does not fit takes no room, so a
    // smaller one after it can still find a place.
    auto place = [&used] (StageShaperSpec& spec) {
        const int size = std::clamp<int> (spec.tableSize, 0, waveShaperTableSize);
        if (used + size > curveStorageSize)
            spec.tableSize = 0;
        else
            spec.tableSize = size;
        const int start = used;
        used += spec.tableSize;
        return start;
    };
    powerCurveA = curveStorage + place (powerA);
    powerCurveB = curveStorage + place (powerB);
    for (int k = 0; k < 6; ++k)
    {
        stages[k] = r.stageShaper[k];
        shaperCurves[k] = curveStorage + place (stages[k]);
    }
    // Stages without a table are emptied first, so that a shaper of the model before does not stay
    // in use with a curve from the refilled store.
    for (int k = 0; k < 6; ++k)
        if (stages[k].tableSize <= 0 || stages[k].transfer == nullptr)
        {
            shapers[k] = TableShaper();
            feedbackShapers[k].shaper = TableShaper();
            feedbackShapers[k].limitLoopGain();
        }

    setStageShapers (shapers, feedbackShapers, shaperCurves, r.stageBias, stages);
    designFeedbackShapers (feedbackShapers, r.stageLowpassKHz, stageGains);
    designOnePoleBank (onePoles, r.stageLowpassKHz);

    // Model 43 runs its second shelf at the base rate (before the
    // oversampler); every other model in the chain. The rate is set before
    // the design so the corner lands where the record puts it.
    bankB[1].setSampleRate (model == 43 ? static_cast<double> (sampleRate) : over);
    const double highpassTypes[6] { 1, 1, 1, 1, 1, 1 };
    const double shelfTypes[6] { 2, 2, 2, 2, 2, 2 };
    const double zeroDb[6] {};
    designFirstOrderBank (bankA, highpassTypes, r.stageHighpassHz, zeroDb);
    designFirstOrderBank (bankB, shelfTypes, r.stageShelfHz, r.stageShelfDb);
    designFirstOrderBank (bankC, r.stageEqType, r.stageEqHz, r.stageEqDb);

    if (model == 43)
    {
        const auto p = onePoles[0].getCoefficients();
        // Only b0 is multiplied: the pole stays where it was designed and the section gains the
        // stage's level. The same holds for b0 and b1 of the high-passes below, where bankA[1]
        // takes stageGains[2] and so on up to bankA[4]. It has to come after the bank designs,
        // which write fresh coefficients.
        onePoles[0].setCoefficients (p.a1, p.b0 * stageGains[0]);
        for (int k = 1; k <= 4; ++k)
        {
            const auto c = bankA[k].getCoefficients();
            bankA[k].setCoefficients (c.a1, c.b0 * stageGains[k + 1], c.b1 * stageGains[k + 1]);
        }
    }
    else if (model == 41)
        biquadE.design (2215.0, -10.4, 0.5, 6, 1.0, 0.0, false, 1, 1);
    else if (model == 42)
        biquadE.design (90.0, -12.0, 0.9, 5, 1.0, 0.0, false, 1, 1);

    biasShiftGain = static_cast<float> (r.biasShiftGain);
    biasShiftLimit = static_cast<float> (r.biasShiftLimit);
    biasShiftFilter.design (0, r.biasShiftFilterHz, r.biasShiftFilterGain, true, 0);

    toneStackType = r.toneStackType;
    toneStack.calculate (treble, mid, bass, presence, 1.0, toneStackType);

    if (inRange (model, 46, 49))
        designModelIIR();
    else if (model == 15 || model == 38)
        designCleanChannelFilters();
    else if (topology == 10)
    {
        updateLowBiquad();
        updateMidBiquad();
    }

    powerBias = static_cast<float> (r.powerBias);
    powerFilterGain = static_cast<float> (r.powerFilterGain);
    powerCurrentScale = static_cast<float> (r.powerCurrentScale);
    powerCurrentLimit = static_cast<float> (r.powerCurrentLimit);
    // powerFilterGain and, further down, powerOutputGain go into the designs and the drive, so
    // both have to be set before the lines that use them.
    gridBiasFilter.design (0, r.powerLowpassHz, powerFilterGain, true, 0);
    powerOutputGain = static_cast<float> (dbToGain (r.powerOutputDb));
    pushPullBias = static_cast<float> (r.pushPullBias);
    // A silent power output would divide the drive by zero: the drive then
    // stays at zero.
    powerDrive = powerOutputGain != 0.0f ? static_cast<float> (r.powerDrive / powerOutputGain) : 0.0f;
    powerSwingLimit = static_cast<float> (r.powerSwingLimit);
    pushFromA = static_cast<float> (r.powerCouplingA);
    pushFromB = static_cast<float> (r.powerCouplingB);
    pullFromB = static_cast<float> (r.powerCouplingC);
    pullFromA = static_cast<float> (r.powerCouplingD);
    pushFeedbackFilter.design (0, r.powerLowpass2Hz, 1.0, true, 0);
    pullFeedbackFilter.design (0, r.powerLowpass2Hz, 1.0, true, 0);

    // Runs before the size checks, which then replace the shaper with an empty one if its curve
    // has no points.
    setShaperFromCurve (powerShaperA, powerCurveA, r.powerBias, powerA);
    setShaperFromCurve (powerShaperB, powerCurveB, 0.0, powerB);
    if (powerA.tableSize <= 0)
        powerShaperA = TableShaper();
    if (powerB.tableSize <= 0)
        powerShaperB = TableShaper();

    feedbackShelfFrequency = r.feedbackShelfHz;
    feedbackShelfGain = dbToGain (r.feedbackShelfDb);
    // powerFilter2 and interstageShelf carry the power output gain in the forward path, and
    // powerDrive has it divided out again for the feedback.
    powerFilter2.design (3, feedbackShelfFrequency, feedbackShelfGain, powerOutputGain, false, true, 6);
    powerFilter6.design (r.outputShelfHz >= 10000.0 ? 3 : 2, r.outputShelfHz, dbToGain (r.outputShelfDb), 1.0, false,
                         true, 0);
    postChainFilter.design (1, r.powerHighpassHz, 1.0, 1.0, false, true, 0);
    // Still uses the gridGain of the last master setting. The replay of parameter 3 below designs
    // this filter again for the new model.
    gridFilter.design (0, r.masterLowpassKHz * 1000.0, gridGain, true, 4);
    powerFilter1.design (1, r.powerHighpass2Hz, 0.0, 1.0, false, true, 0);
    interstageShelf.design (1, 55.0, -16.0, powerOutputGain, false, true, 0);
    powerFilter3.design (1, r.powerHighpass3Hz, 1.0, 0.5, false, false, 0);
    powerFilter4.design (3, r.presenceShelfHz, dbToGain (r.presenceShelfDb), 1.0, false, true, 2);

    rippleAmount = static_cast<float> (dbToGain (r.rippleDb));
    detectorExpandScale = static_cast<float> (dbToGain (r.levelExpandDb));
    detectorCompressScale = static_cast<float> (dbToGain (r.levelCompressDb));
    detectorFilter.design (0, r.powerLowpass3Hz, 1.0, true, 0);
    detectorOffset = static_cast<float> (r.levelDetectorOffset);
    detectorMode = r.levelDetectorMode;

    outputBiquad.design (r.outputEq.hz, r.outputEq.gainDb, r.outputEq.q, r.outputEq.type, dbToGain (r.outputEq.levelDb),
                         0.0, true, 2, 1);

    tremoloLfo.shaper.set (r.tremoloWaveform != nullptr ? r.tremoloWaveform : flatTremoloTable, tremoloTableSize - 1,
                           0.0f, 1.0f, 1);
    tremoloSmoother.design (0, r.tremoloSmoothHz, 1.0, true, 0);

    if (notify)
    {
        // The order matters: 12 also refreshes the gains, and 3 comes before 2 because
        // updatePresence uses the masterGain that updateMaster computes for model 21.
        for (int id : { 12, 7, 3, 2, 15, 4 })
            parameterChanged (id);
        // The targets must be final before the glides are put on them.
        snapToTargets();
        reset();
        parameterChanged (5);
    }
}

// The owner's trim and the level from updateMaster meet here. The product is not limited at this
// point; holdGain and updateSmoothing do that where it is used.
void CAmpSimAlgorithmProcess::updateOutputLevel()
{
    outputGain = dbToGain (rec().outputLevelDb) * 0.6309999823570251 * 0.45 * outputTrim * masterLevel;
}

// Presence acts in different places depending on the model: the shelf of powerFilter2, the tone
// stack, powerFilter4 or a resonance filter. powerFilter5 is designed at the end in any case, with
// span saying how much of it is left to the knob.
void CAmpSimAlgorithmProcess::updatePresence()
{
    const AmpModelRecord& r = rec();
    const int model = currentModel();
    const double p = knob (presence);
    double span = dbToGain (r.presenceSpanDb);

    if (model == 8 || model == 21)
    {
        // Model 21 has its master volume in this filter. The level must match the one in
        // updateMaster, or turning presence would undo the master setting.
        double level = powerOutputGain;
        if (model == 21)
            level *= masterGain;
        feedbackShelfFrequency = taper (model == 8 ? 29 : 35, p);
        feedbackShelfGain = taper (model == 8 ? 28 : 34, p);
        powerFilter2.design (3, feedbackShelfFrequency, feedbackShelfGain, level, false, true, 6);
    }

    if (toneStackType == 26)
    {
        toneStack.calculate (treble, mid, bass, presence, knob (gain1), 26);
        // Here the tone stack handles presence, and a span of 1 makes the gain of powerFilter5
        // come out as 1 at any setting.
        span = 1.0;
    }
    else if (model == 29 || model == 31)
    {
        // The level takes back half of the shelf's decibels: a shelf of 6 dB is lowered by 3 dB.
        // With span at 0, powerFilter5 goes from 1 down to 0 as the knob opens.
        const double dB = r.presenceSpanDb * p + r.presenceShelfDb;
        powerFilter4.design (3, r.presenceShelfHz, dbToGain (dB), dbToGain (-0.5 * dB), false, true, 2);
        span = 0.0;
    }
    else if (inRange (model, 41, 43))
        updateResonanceA();
    else if (inRange (model, 46, 49))
        updateResonanceB();

    // The gain runs in a straight line from 1 at p = 0 to span at p = 1; a span of 0.25 at half
    // way gives 0.625. In power stage B this filter sits in the feedback path, so less gain here
    // means less feedback in its band.
    powerFilter5.design (3, r.presenceFilterHz, 1.0 - (1.0 - span) * p, 1.0, false, true, 1);

    // The gain shelf of model 13 is placed by gain 1 and presence together.
    if (model == 13)
        updateGain1();
}

// The master can act at three points: the grid gain in front of the power tubes, powerFilter2 for
// model 21, and masterLevel behind them. e is put back to 1 wherever the grid gain must not take
// the knob in as well.
void CAmpSimAlgorithmProcess::updateMaster()
{
    const AmpModelRecord& r = rec();
    const int model = currentModel();
    const double m = knob (master);

    masterGain = curveValue (masterTaper, m) * masterScale;
    float e = static_cast<float> (masterGain);
    if (model == 21)
    {
        powerFilter2.design (3, feedbackShelfFrequency, feedbackShelfGain, powerOutputGain * masterGain, false, true, 6);
        e = 1.0f;
    }
    else if (model == 44 || model == 45)
        e = 1.0f;

    // A negative drive value means turned polarity and not a cut: -6 gives a gain of about -2.
    const double s = r.masterDriveDb >= 0.0 ? 1.0 : -1.0;
    gridGain = static_cast<float> (s * dbToGain (std::abs (r.masterDriveDb)) * e);
    gridFilter.design (0, r.masterLowpassKHz * 1000.0, gridGain, true, 4);

    masterLevel = 1.0f;
    constexpr double below = 0.009999999776482582;
    switch (model)
    {
        case 43:
            if (m < below)
                masterLevel = 0.0f;
            else if (m <= 0.5)
            {
                // A lift for low settings that fades to nothing at half way: m = 0.25 gives t =
                // 0.5, 2.25 dB and a level of 1.30, and m = 0.5 gives exactly 1, so there is no
                // jump into the range above. Below about 0.01 the output is muted.
                const double t = 1.0 - 2.0 * m;
                masterLevel = static_cast<float> (std::pow (10.0, 9.0 * t * t / 20.0));
            }
            break;
        case 42:
            if (m < below)
                masterLevel = 0.0f;
            break;
        case 41:
            // The same idea with a lift that falls in a straight line in decibels: 4.5 dB at m =
            // 0.325, and 0 dB at 0.65, where the level of 1 takes over.
            if (m < below)
                masterLevel = 0.0f;
            else if (m <= 0.6499999761581421)
                masterLevel = static_cast<float> (std::pow (10.0, 9.0 * (1.0 - 1.5384615659713745 * m) / 20.0));
            break;
        case 44:
        case 45:
            updateInterstageVoicing();
            masterLevel = static_cast<float> (taper (27, m));
            break;
        case 46:
            masterLevel = static_cast<float> (taper (136, m));
            break;
        case 47:
            masterLevel = static_cast<float> (taper (135, m));
            break;
        case 48:
        case 49:
            masterLevel = static_cast<float> (taper (134, m));
            break;
        default:
            break;
    }
    // Has to come last, since the output gain contains the masterLevel just chosen.
    updateOutputLevel();
}

// Sets the gain shelf first, then the poles that follow the knob, then the preamp gain, which
// needs the final shelf gain.
void CAmpSimAlgorithmProcess::updateGain1()
{
    const int model = currentModel();
    const double g1 = knob (gain1);
    // Model 13 moves its shelf with presence, and the more so the lower gain 1 is; at full gain 1
    // the value is 0.
    const double g = static_cast<float> (model == 13 ? (1.0 - g1) * knob (presence) : g1);
    gainShelfFrequency = curveValue (gainShelfFrequencyTaper, g);
    gainShelfGain = curveValue (gainShelfGainTaper, g);

    if (brightSwitch)
    {
        if (model == 16)
            gainShelfGain = 1.0;
    }
    else
    {
        // With the bright switch off these models lose their gain shelf, as a gain of 1 is flat.
        // Model 32 doubles its own instead.
        switch (model)
        {
            case 4: case 5: case 9: case 15: case 22: case 23: case 24: case 27: case 30: case 38:
                gainShelfGain = 1.0;
                break;
            case 32:
                gainShelfGain *= 2.0;
                break;
            default:
                break;
        }
    }

    switch (model)
    {
        case 0: case 6: case 33:
            toneStack.calculate (treble, mid, bass, presence, g1, toneStackType);
            designFeedbackShaperPole (taper (18, g1));
            break;
        case 15: case 38:
            onePoles[0].design (0, taper (54, g1), 1.0, true, 0);
            break;
        case 2: case 3: case 4: case 5: case 9: case 24:
            designFeedbackShaperPole (taper (63, g1));
            break;
        case 8: case 21:
            designFeedbackShaperPole (taper (25, g1));
            break;
        default:
            break;
    }

    // A shelf of no gain would divide by zero: the preamp gain is then held
    // at the scale alone.
    const double shelfDivisor = gainShelfGain != 0.0 && std::isfinite (gainShelfGain) ? gainShelfGain : 1.0;
    // The shelf gain is divided out, so changing the shelf does not also change the drive: a taper
    // value of 0.5, a scale of 40 and a shelf gain of 4 give 5.
    preampGainA = curveValue (gain1Taper, g1) * gain1Scale / shelfDivisor;
    gainShelf.design (2, gainShelfFrequency, gainShelfGain, gainShelfLevel, false, true, 0);

    if (inRange (model, 41, 45))
    {
        // The taper is left out for these models, so the knob reaches them through
        // updateGainVoicing and not through the plain preamp gain.
        preampGainA = gain1Scale / shelfDivisor;
        updateGainVoicing();
    }
    else if (model == 46 || model == 47)
        rolloff.calculate (g1, model == 46 ? 0 : 4, brightSwitch, bottomSwitch);
    else if (model == 48 || model == 49)
        rolloff.calculate (g1, 8, false, false);
}

// Moves the pole inside the second feedback shaper, the one shaper pole that prepare sets up to
// glide. It carries stageGains[1], so the record's stage gains must be loaded first.
void CAmpSimAlgorithmProcess::designFeedbackShaperPole (double cutoff)
{
    feedbackShapers[1].onePole.design (0, cutoff, stageGains[1], false, 0);
}

// Besides preampGainB, the second gain knob moves a filter in some models: a shaper pole, the low
// biquad, the bright shelf or a resonance.
void CAmpSimAlgorithmProcess::updateGain2()
{
    const int model = currentModel();
    const double g2 = knob (gain2);
    preampGainB = curveValue (gain2Taper, g2) * gain2Scale;
    const AmpModelRecord& r = rec();

    if (model == 15 || model == 38)
        designFeedbackShaperPole (taper (56, g2));
    else if (model == 13)
        updateLowBiquad();
    else if (model == 22 || model == 23)
        brightShelf.design (2, r.brightShelfHz, taper (119, g2), taper (118, g2), false, true, 1);
    else if (model == 24)
    {
        // Model 24 takes onePoles[0] from this knob, while updateGain1 gives it its shaper pole;
        // models 15 and 38 have the two the other way round.
        brightShelf.design (2, r.brightShelfHz, taper (121, g2), taper (120, g2), false, true, 1);
        onePoles[0].design (0, taper (122, g2), 1.0, true, 0);
    }
    else if (inRange (model, 41, 43))
        updateResonanceA();
}

void CAmpSimAlgorithmProcess::updateBright()
{
    const AmpModelRecord& r = rec();
    const int model = currentModel();
    const double on = brightSwitch ? 1.0 : 0.0;
    brightOn = on;

    if (model == 41 || model == 42)
    {
        // The switch works in reverse here: the shelf is active while the switch is off.
        brightOn = 1.0 - on;
        brightShelfGain = dbToGain (brightOn * r.brightShelfDb);
        brightShelfLevel = 1.0;
        brightShelf.design (3, r.brightShelfHz, brightShelfGain, 1.0, false, true, 1);
    }
    else if (model == 46 || model == 47)
        rolloff.calculate (knob (gain1), model == 46 ? 0 : 4, brightSwitch, bottomSwitch);
    else if (model == 48 || model == 49)
        rolloff.calculate (knob (gain1), 8, false, false);
    else if (model != 22 && model != 23)
    {
        // Off scales the decibels to 0, which makes the shelf flat without taking it out of the
        // chain. Models 22 and 23 are kept out because updateGain2 designs this shelf for them.
        brightShelfGain = dbToGain (on * r.brightShelfDb);
        brightShelfLevel = dbToGain (on * r.brightLevelDb);
        brightShelf.design (2, r.brightShelfHz, brightShelfGain, brightShelfLevel, false, true, 1);
        if (model == 15 || model == 38)
            bankB[0].design (2, r.stageShelfHz[0], brightSwitch ? dbToGain (r.stageShelfDb[0]) : 1.0, 1.0, false, true,
                             0);
    }
}

void CAmpSimAlgorithmProcess::selectToneStackVariant()
{
    const int model = currentModel();
    int type = 0;
    // The two switches count as bits on top of a base number: model 48 uses 38 to 41 and model 49
    // uses 42 to 45, so model 49 with both switches on gets 45.
    if (model == 48 || model == 49)
        type = (model == 49 ? 42 : 38) + (midBoostSwitch ? 2 : 0) + (bottomSwitch ? 1 : 0);
    else
        type = midBoostSwitch ? 37 : 36;
    toneStack.calculate (treble, mid, bass, presence, knob (gain2), type);
}

// Designs biquadB from the mid knob. Model 32 has a fixed frequency and tapers of its own.
void CAmpSimAlgorithmProcess::updateMidBiquad()
{
    const double m = knob (mid);
    if (currentModel() == 32)
        biquadB.design (600.0, taper (114, m), taper (115, m), 4, 1.0, 0.0, true, 1, 1);
    else
        biquadB.design (midFrequency, taper (108, m), taper (110, m), 4, -1.0, 0.0, true, 1, 1);
}

void CAmpSimAlgorithmProcess::updateLowBiquad()
{
    const AmpModelRecord& r = rec();
    // Model 13 takes the gain from the second gain knob, so updateGain2 has to call this method
    // for it; the rest use the record's value.
    const double gainDb = currentModel() == 13 ? taper (111, knob (gain2)) : r.toneEq.gainDb;
    biquadA.design (r.toneEq.hz, gainDb, r.toneEq.q, r.toneEq.type, -1.0, 0.0, true, 1, 1);
}

void CAmpSimAlgorithmProcess::designCleanChannelFilters()
{
    designShelfA.design (3, 1500.0, 0.71, 1.0, false, false, 0);
    designShelfB.design (3, 16000.0, 0.0, 1.0, false, false, 0);
    const auto a = designShelfA.getCoefficients();
    const auto b = designShelfB.getCoefficients();
    // Two first-order sections multiplied out into one second-order section: the outer terms are
    // plain products and the middle one is the sum of the cross products. Numerators 1, 2 and 3, 4
    // would give 3, 10, 8.
    const float numerator[3] { a.b0 * b.b0, a.b0 * b.b1 + a.b1 * b.b0, a.b1 * b.b1 };
    const float denominator[3] { 1.0f, a.a1 + b.a1, a.a1 * b.a1 };
    biquadC.setCoefficients (denominator, numerator, true, 1, 1);
    biquadA.design (100.0, 2.5, 1.0, 4, 1.0, 0.0, true, 1, 1);
    biquadB.design (570.0, -12.5, 0.75, 4, -1.0, 0.0, true, 1, 1);
}

// ---------------------------------------------------------------------------

CAmpSimProcessASRTAS::CAmpSimProcessASRTAS()
{
    // The gains are read before the detector has made any, so they need a starting value.
    std::fill (inputLevelGains, inputLevelGains + maxAmpSimBlock, 1.0f);
    std::fill (outputLevelGains, outputLevelGains + maxAmpSimBlock, 1.0f);
}

CAmpSimProcessASRTAS::~CAmpSimProcessASRTAS()
{
    // The aligned arenaBase must not be passed to free; arenaAllocation keeps the address that
    // malloc returned.
    std::free (arenaAllocation);
}

// Must not run while a block is being processed, because it moves the arena and drops the buffers
// taken from it.
void CAmpSimProcessASRTAS::allocateWorkBuffer()
{
    // 1024 floats take 4096 bytes; the other 40 cover the shift of 8 and up to 31 bytes of
    // rounding. A block of 16 at factor 4 needs at its deepest 96 floats in processBlock, 144 in
    // the chain and 256 in the power stage, 496 together.
    constexpr std::size_t bytes = 4136;
    void* block = std::malloc (bytes);
    // On failure an earlier buffer stays in use. If there was none, arenaBase stays null and
    // processBlock writes silence.
    if (block == nullptr)
        return;
    std::free (arenaAllocation);
    arenaAllocation = block;
    auto address = reinterpret_cast<std::uintptr_t> (block) + 8;
    address = (address + 31) & ~static_cast<std::uintptr_t> (31);
    arenaBase = arenaTop = reinterpret_cast<float*> (address);
    arenaEnd = arenaBase + 1024;
}

void CAmpSimProcessASRTAS::prepare (int newRate, int newBlockSize)
{
    // Comes first because slowStep, read below, is computed there.
    CAmpSimAlgorithmProcess::prepare (newRate, newBlockSize);
    blockPreampGainA = static_cast<float> (preampGainA);
    blockPreampGainB = static_cast<float> (preampGainB);
    blockInputGain = static_cast<float> (holdGain (inputGain));
    blockOutputGain = static_cast<float> (holdGain (outputGain));
    blockTremoloDepth = tremoloDepthTarget;
    const float step = slowStep > 0.0 && slowStep < 1.0 ? static_cast<float> (slowStep) : 1.0f;
    for (auto& p : powerSmoothed)
        p.step = step;
    feedbackLoopState = 0.0f;
}

void CAmpSimProcessASRTAS::reset()
{
    interpolatorLast = gridSignal = plateSignal = stageOutput = 0.0f;
    std::fill (powerState, powerState + 6, 0.0f);
    // Gains of 0 make the first block after a reset silent. The detector at the end of that block
    // then fills in the real ones.
    std::fill (inputLevelGains, inputLevelGains + maxAmpSimBlock, 0.0f);
    std::fill (outputLevelGains, outputLevelGains + maxAmpSimBlock, 0.0f);
    CAmpSimAlgorithmProcess::reset();
}

void CAmpSimProcessASRTAS::snapToTargets()
{
    for (int k = 0; k < 15; ++k)
    {
        // Both have to be set: the glide goes on from value, while the power stages read K.
        powerSmoothed[k].value = powerTargets[k];
        K[k] = powerTargets[k];
    }
    CAmpSimAlgorithmProcess::snapToTargets();
}

void CAmpSimProcessASRTAS::parameterChanged (int id)
{
    // The base class redesigns the power filters, so it has to run before their coefficients are
    // collected below.
    CAmpSimAlgorithmProcess::parameterChanged (id);
    if (id == 1)
    {
        outputGainSmoothed.value = holdGain (outputGain);
        updatePowerTargets();
    }
    else if (id == 2 || id == 3 || id == 18)
        updatePowerTargets();
}

// Packs six first-order sections into the numbers the power stage loops read. Sections 1, 3, 4 and
// 6 are stored with b0 divided out, and that b0 moves into a gain elsewhere, so the product over
// the whole path is unchanged.
void CAmpSimProcessASRTAS::updatePowerTargets() noexcept
{
    const auto f1 = powerFilter1.getCoefficients();
    const auto f2 = powerFilter2.getCoefficients();
    const auto f3 = powerFilter3.getCoefficients();
    const auto f4 = powerFilter4.getCoefficients();
    const auto f5 = powerFilter5.getCoefficients();
    const auto f6 = powerFilter6.getCoefficients();
    // A section with b0 = 0 (a full cut) has no normalised form: its ratio
    // term is taken as 0.
    auto ratio = [] (float num, float den) { return den != 0.0f ? num / den : 0.0f; };
    powerTargets[0] = f5.a1;
    // The b0 of powerFilter6 goes in here together with the drive, because that section is in the
    // feedback path, just ahead of powerFilter5.
    powerTargets[1] = f6.b0 * f5.b0 * powerDrive;
    powerTargets[2] = f6.b0 * f5.b1 * powerDrive;
    powerTargets[3] = f1.a1;
    powerTargets[4] = ratio (f1.b1, f1.b0);
    // For b0 = 0.5 and b1 = -0.5 this is -1, and the missing 0.5 is in targets 6 and 7.
    powerTargets[5] = f2.a1;
    powerTargets[6] = f2.b0 * f1.b0;
    powerTargets[7] = f2.b1 * f1.b0;
    powerTargets[8] = f4.b0 * f3.b0;
    powerTargets[9] = f3.a1;
    powerTargets[10] = ratio (f3.b1, f3.b0);
    powerTargets[11] = f4.a1;
    powerTargets[12] = ratio (f4.b1, f4.b0);
    powerTargets[13] = f6.a1;
    powerTargets[14] = ratio (f6.b1, f6.b0);
    // The lower input bound of table B is taken off here once, so the loop gets its table index by
    // a multiplication alone. It has to be recomputed when a model brings a new table.
    pushPullOffset = pushPullBias - powerShaperB.getInputLow();
}
} // namespace ampsim
