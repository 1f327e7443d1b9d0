#pragma once

#include "models/amps/ampsim/ampsimtableshaper.h"
#include "models/amps/ampsim/ampsimtapers.h"

#include <cstdint>

// One amplifier of the amp simulation as constants: what the process object
// copies into its stages when a model is applied. Decibel fields go through
// decibelsToGain (so -1000000 and -200 are silence or a full cut), signed
// decibel fields (stageGainDb, masterDriveDb) through sign(x) times that of
// |x|. Frequencies are in Hz unless the name says kHz; curves are taper
// curves by address; section types are those of the section designers.
namespace ampsim
{
// A biquad as its designer takes it.
struct BiquadSpec
{
    std::int32_t type = 11;
    double hz = 10000.0;
    double gainDb = 0.0;
    double levelDb = 0.0;
    double q = 0.7;
};

struct AmpModelRecord
{
    std::int32_t topology = 18;
    double inputShelfHz = 10.0;
    double inputShelfDb = -1000000.0;
    double gain1LevelDb = 0.0;
    const TaperCurve* gain1Taper = nullptr;
    double gain2LevelDb = 0.0;
    const TaperCurve* gain2Taper = nullptr;
    double masterLevelDb = 0.0;
    const TaperCurve* masterTaper = nullptr;
    std::int32_t toneStackType = 1;
    double brightShelfHz = 1000.0;
    double brightShelfDb = 0.0;
    double brightLevelDb = 0.0;
    const TaperCurve* gain1ShelfHzTaper = nullptr;
    const TaperCurve* gain1ShelfGainTaper = nullptr;
    double gain1ShelfLevelDb = 0.0;
    StageShaperSpec stageShaper[6] {};
    double stageGainDb[6] {};
    double stageBias[6] {};
    double biasShiftFilterGain = 0.0;
    double biasShiftGain = 0.0;
    double biasShiftLimit = 0.0;
    double biasShiftFilterHz = 0.0;
    double stageLowpassKHz[6] {};
    double stageHighpassHz[6] {};
    double stageShelfHz[6] {};
    double stageShelfDb[6] {};
    double stageEqHz[6] {};
    double stageEqDb[6] {};
    double stageEqType[6] {};
    double powerDrive = 0.0;
    double masterDriveDb = 0.0;
    double powerBias = 0.0;
    double powerFilterGain = 0.0;
    double powerCurrentScale = 0.0;
    double powerCurrentLimit = 0.0;
    double powerOutputDb = 0.0;
    double pushPullBias = 0.0;
    double spareValueA = 1.0;
    double powerSwingLimit = 0.0;
    double powerCouplingA = 0.0;
    double powerCouplingB = 0.0;
    double powerCouplingC = 0.0;
    double powerCouplingD = 0.0;
    StageShaperSpec powerShaperA {};
    StageShaperSpec powerShaperB {};
    double powerHighpassHz = 0.0;
    double masterLowpassKHz = 0.0;
    double powerHighpass2Hz = 0.0;
    double powerLowpassHz = 0.0;
    double powerLowpass2Hz = 0.0;
    double feedbackShelfHz = 0.0;
    double feedbackShelfDb = 0.0;
    double powerHighpass3Hz = 0.0;
    double presenceShelfHz = 0.0;
    double presenceShelfDb = 0.0;
    double presenceFilterHz = 0.0;
    double presenceSpanDb = 0.0;
    double outputShelfHz = 0.0;
    double outputShelfDb = 0.0;
    double powerLowpass3Hz = 0.0;
    double levelExpandDb = 0.0;
    double levelCompressDb = 0.0;
    double levelDetectorOffset = 0.0;
    std::int32_t levelDetectorMode = 1;
    double rippleDb = -1000000.0;
    double spareValueB = 1.0;
    double spareValueC = 1.0;
    double outputLevelDb = 0.0;
    std::uint8_t spareFlag = 0;
    double spareValueD = 0.0;
    double spareValueE = 0.0;
    const TaperCurve* spareTaperA = nullptr;
    const TaperCurve* spareTaperB = nullptr;
    const TaperCurve* spareTaperC = nullptr;
    BiquadSpec outputEq {};
    BiquadSpec toneEq {};
    BiquadSpec spareEqA {};
    BiquadSpec spareEqB {};
    const float* tremoloWaveform = nullptr;
    double tremoloSpanMin = 0.0;
    double tremoloSpanMax = 1.0;
    double tremoloSmoothHz = 100.0;
};

inline constexpr int ampModelCount = 57;

// Every model by id, set up before main and read-only afterwards. Ids 0 to
// 49 are the ones the device-brand models and their channel switch select.
extern const AmpModelRecord ampModelTable[ampModelCount];

// The number of a holder from transferTableHolder (ampsimtransfertables.h),
// -1 for anything else.
int transferTableNumber (const WaveShaperTableFnStored* holder) noexcept;
} // namespace ampsim
