#include "models/amps/ampsim/ampmodelrecord.h"
#include "models/amps/ampsim/ampsimtransfertables.h"

#include <array>
#include <cmath>
#include <utility>

namespace ampsim
{
namespace
{
template <std::size_t... I>
std::array<WaveShaperTableFnStored, sizeof...(I)> makeHolders (std::index_sequence<I...>)
{
    return { { WaveShaperTableFnStored (transferTable (static_cast<int> (I)))... } };
}

// Built before the records below (same unit, earlier definition), so every
// record's stage points at a holder whose table is already in place.
const std::array<WaveShaperTableFnStored, transferTableCount> holders =
    makeHolders (std::make_index_sequence<transferTableCount>());

const TaperCurve* curve (int n)
{
    return &taperCurves[n];
}

const WaveShaperTableFnStored* table (int n)
{
    return &holders[static_cast<std::size_t> (n)];
}

StageShaperSpec absentStage()
{
    return { 0, table (9), 0.0, 1.0 };
}

BiquadSpec passThrough (double levelDb = 0.0)
{
    return { 11, 10000.0, 0.0, levelDb, 0.7 };
}

// A model with every curve at the constant-0 law, absent stages and no
// tremolo: only what the whole records below overwrite.
AmpModelRecord blank()
{
    AmpModelRecord r;
    r.gain1Taper = r.gain2Taper = r.masterTaper = curve (6);
    r.gain1ShelfHzTaper = r.gain1ShelfGainTaper = curve (6);
    r.spareTaperA = r.spareTaperB = r.spareTaperC = curve (6);
    for (auto& s : r.stageShaper)
        s = absentStage();
    r.powerShaperA = r.powerShaperB = absentStage();
    r.tremoloWaveform = flatTremoloTable;
    return r;
}

template <typename T>
void set6 (T (&field)[6], T a, T b, T c, T d, T e, T f)
{
    field[0] = a;
    field[1] = b;
    field[2] = c;
    field[3] = d;
    field[4] = e;
    field[5] = f;
}

// The 100 W lead amplifier of the early eighties: three triode stages (the
// second a cold clipper) into a quad of beam tetrodes with negative feedback.
AmpModelRecord record14()
{
    AmpModelRecord r = blank();
    r.topology = 4;
    r.inputShelfHz = 10.0;
    r.inputShelfDb = -1000000.0;
    r.gain1LevelDb = 18.0;
    r.gain1Taper = curve (39);
    r.gain2LevelDb = 0.0;
    r.gain2Taper = curve (6);
    r.masterLevelDb = 0.0;
    r.masterTaper = curve (2);
    r.toneStackType = 21;
    r.brightShelfHz = 1000.0;
    r.brightShelfDb = 0.0;
    r.brightLevelDb = 0.0;
    r.gain1ShelfHzTaper = curve (47);
    r.gain1ShelfGainTaper = curve (46);
    r.gain1ShelfLevelDb = 0.0;
    r.stageShaper[0] = { 2048, table (19), -0.96, 4.53 };
    r.stageShaper[1] = { 2048, table (21), -0.36, 2.81 };
    r.stageShaper[2] = { 4096, table (22), -2.5, 17.81 };
    set6 (r.stageGainDb, 6.0, 0.0, 32.0, 0.0, 0.0, 0.0);
    set6 (r.stageBias, -0.3, 0.0, 0.0, 0.0, 0.0, 0.0);
    r.biasShiftFilterGain = -0.9;
    r.biasShiftGain = 1.0;
    r.biasShiftLimit = 0.5;
    r.biasShiftFilterHz = 10.0;
    set6 (r.stageLowpassKHz, 20.0, 20.0, 20.0, 1.0, 1.0, 1.0);
    set6 (r.stageHighpassHz, 10.0, 4.0, 1.0, 1.0, 1.0, 1.0);
    set6 (r.stageShelfHz, 200.0, 1.0, 1.0, 1.0, 1.0, 1.0);
    set6 (r.stageShelfDb, -6.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    set6 (r.stageEqHz, 1000.0, 900.0, 1.0, 1.0, 1.0, 1.0);
    set6 (r.stageEqDb, -4.0, -5.0, 0.0, 0.0, 0.0, 0.0);
    set6 (r.stageEqType, 2.0, 2.0, 3.0, 3.0, 3.0, 3.0);
    r.powerDrive = 3.0;
    r.masterDriveDb = 17.0;
    r.powerBias = 0.0;
    r.powerFilterGain = -0.9;
    r.powerCurrentScale = 1.0;
    r.powerCurrentLimit = 0.5;
    r.powerOutputDb = 14.0;
    r.pushPullBias = -0.4;
    r.spareValueA = 1.0;
    r.powerSwingLimit = 5.0;
    r.powerCouplingA = -1.0;
    r.powerCouplingB = 0.0;
    r.powerCouplingC = -1.0;
    r.powerCouplingD = 0.0;
    r.powerShaperA = { 2048, table (23), -1.5, 7.24 };
    r.powerShaperB = { 2048, table (5), -4.0, 4.0 };
    r.powerHighpassHz = 4.0;
    r.masterLowpassKHz = 10.0;
    r.powerHighpass2Hz = 6.0;
    r.powerLowpassHz = 8.0;
    r.powerLowpass2Hz = 10.0;
    r.feedbackShelfHz = 25000.0;
    r.feedbackShelfDb = -1000000.0;
    r.powerHighpass3Hz = 4.0;
    r.presenceShelfHz = 25000.0;
    r.presenceShelfDb = 0.0;
    r.presenceFilterHz = 500.0;
    r.presenceSpanDb = -90.0;
    r.outputShelfHz = 20.0;
    r.outputShelfDb = 0.0;
    r.powerLowpass3Hz = 1.0;
    r.levelExpandDb = 8.0;
    r.levelCompressDb = 6.0;
    r.levelDetectorOffset = 0.0;
    r.levelDetectorMode = 1;
    r.rippleDb = -1000000.0;
    r.spareValueB = 1.0;
    r.spareValueC = 1.0;
    r.outputLevelDb = -3.5;
    r.spareFlag = 0;
    r.spareValueD = 4.0;
    r.spareValueE = 0.0;
    r.spareTaperA = curve (92);
    r.spareTaperB = curve (93);
    r.spareTaperC = curve (94);
    r.outputEq = passThrough();
    r.toneEq = passThrough();
    r.spareEqA = passThrough();
    r.spareEqB = passThrough();
    r.tremoloWaveform = flatTremoloTable;
    r.tremoloSpanMin = 0.0;
    r.tremoloSpanMax = 1.0;
    r.tremoloSmoothHz = 100.0;
    return r;
}

// The three-channel head of the late nineties, channel 1: six triode
// stages, a tube-buffered tone stack and a pentode pair with an order-4
// feedback network and resonance.
AmpModelRecord record41()
{
    AmpModelRecord r = blank();
    r.topology = 12;
    r.inputShelfHz = 1.6;
    r.inputShelfDb = -1000000.0;
    r.gain1LevelDb = 33.0;
    r.gain1Taper = curve (5);
    r.gain2LevelDb = 10.0;
    r.gain2Taper = curve (13);
    r.masterLevelDb = 0.0;
    r.masterTaper = curve (129);
    r.toneStackType = 33;
    r.brightShelfHz = 1800.0;
    r.brightShelfDb = -3.0;
    r.brightLevelDb = 6.0;
    r.gain1ShelfHzTaper = curve (5);
    r.gain1ShelfGainTaper = curve (5);
    r.gain1ShelfLevelDb = 0.0;
    r.stageShaper[0] = { 2048, table (38), -3.14826, 2.20247 };
    r.stageShaper[1] = { 2048, table (34), -0.844337, 1.76578 };
    r.stageShaper[2] = { 2048, table (37), -1.01307, 1.95938 };
    r.stageShaper[3] = { 2048, table (44), -3.23541, 1.33906 };
    r.stageShaper[4] = { 2048, table (44), -2.33137, 1.09623 };
    r.stageShaper[5] = { 2048, table (44), -1.0, 1.0 };
    set6 (r.stageGainDb, 9.0, 44.4, 13.4, 0.0, 0.0, 0.0);
    set6 (r.stageBias, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    r.biasShiftFilterGain = -0.9;
    r.biasShiftGain = -1.0;
    r.biasShiftLimit = 0.5;
    r.biasShiftFilterHz = 6.0;
    set6 (r.stageLowpassKHz, 21.4, 30.0, 5.7, 20.0, 20.0, 20.0);
    set6 (r.stageHighpassHz, 7.5, 10.4, 10.0, 10.0, 10.0, 100.0);
    set6 (r.stageShelfHz, 1.0, 219.2, 50.0, 100.0, 1.0, 1.0);
    set6 (r.stageShelfDb, 0.0, -6.0, -6.0, 6.0, 0.0, 0.0);
    set6 (r.stageEqHz, 5.0, 1.0, 1500.0, 1.0, 1.0, 13000.0);
    set6 (r.stageEqDb, 0.0, 0.0, 0.0, 0.0, 0.0, 10.0);
    set6 (r.stageEqType, 3.0, 2.0, 0.0, 3.0, 3.0, 3.0);
    r.powerDrive = 14.0;
    r.masterDriveDb = 45.8;
    r.powerBias = 0.28;
    r.powerFilterGain = -0.2;
    r.powerCurrentScale = -1.0;
    r.powerCurrentLimit = 0.2;
    r.powerOutputDb = 0.0;
    r.pushPullBias = 0.0;
    r.spareValueA = 1.0;
    r.powerSwingLimit = 4.0;
    r.powerCouplingA = -1.0;
    r.powerCouplingB = 0.0;
    r.powerCouplingC = -1.0;
    r.powerCouplingD = 0.0;
    r.powerShaperA = { 2048, table (23), -1.5, 7.24 };
    r.powerShaperB = { 2048, table (0), -4.0, 4.0 };
    r.powerHighpassHz = 7.0;
    r.masterLowpassKHz = 10.2681;
    r.powerHighpass2Hz = 15.0;
    r.powerLowpassHz = 10.0;
    r.powerLowpass2Hz = 20.0;
    r.feedbackShelfHz = 12.0;
    r.feedbackShelfDb = -2.4;
    r.powerHighpass3Hz = 5.0;
    r.presenceShelfHz = 50000.0;
    r.presenceShelfDb = 0.0;
    r.presenceFilterHz = 400.0;
    r.presenceSpanDb = -90.0;
    r.outputShelfHz = 20.0;
    r.outputShelfDb = 0.0;
    r.powerLowpass3Hz = 4.0;
    r.levelExpandDb = 11.0;
    r.levelCompressDb = 6.0;
    r.levelDetectorOffset = 0.0;
    r.levelDetectorMode = 1;
    r.rippleDb = -100.0;
    r.spareValueB = 1.0;
    r.spareValueC = 1.0;
    r.outputLevelDb = -8.0;
    r.spareFlag = 0;
    r.spareValueD = 20.0;
    r.spareValueE = 0.0;
    r.spareTaperA = curve (36);
    r.spareTaperB = curve (37);
    r.spareTaperC = curve (38);
    r.outputEq = { 11, 600.0, 0.0, 0.0, 0.39 };
    r.toneEq = passThrough (1.0);
    r.spareEqA = passThrough (1.0);
    r.spareEqB = passThrough (1.0);
    r.tremoloWaveform = flatTremoloTable;
    r.tremoloSpanMin = 0.0;
    r.tremoloSpanMax = 1.0;
    r.tremoloSmoothHz = 100.0;
    return r;
}

AmpModelRecord record (int id)
{
    switch (id)
    {
        case 14: return record14();
        case 41: return record41();
        default: return blank();
    }
}

} // namespace

const AmpModelRecord ampModelTable[ampModelCount] = {
#define QV_R(n) record (n)
    QV_R (0),  QV_R (1),  QV_R (2),  QV_R (3),  QV_R (4),  QV_R (5),  QV_R (6),  QV_R (7),  QV_R (8),  QV_R (9),
    QV_R (10), QV_R (11), QV_R (12), QV_R (13), QV_R (14), QV_R (15), QV_R (16), QV_R (17), QV_R (18), QV_R (19),
    QV_R (20), QV_R (21), QV_R (22), QV_R (23), QV_R (24), QV_R (25), QV_R (26), QV_R (27), QV_R (28), QV_R (29),
    QV_R (30), QV_R (31), QV_R (32), QV_R (33), QV_R (34), QV_R (35), QV_R (36), QV_R (37), QV_R (38), QV_R (39),
    QV_R (40), QV_R (41), QV_R (42), QV_R (43), QV_R (44), QV_R (45), QV_R (46), QV_R (47), QV_R (48), QV_R (49),
    QV_R (50), QV_R (51), QV_R (52), QV_R (53), QV_R (54), QV_R (55), QV_R (56),
#undef QV_R
};

const WaveShaperTableFnStored* transferTableHolder (int n) noexcept
{
    if (n < 0 || n >= transferTableCount)
        return nullptr;
    return &holders[static_cast<std::size_t> (n)];
}

int transferTableNumber (const WaveShaperTableFnStored* holder) noexcept
{
    for (int n = 0; n < transferTableCount; ++n)
        if (holder == &holders[static_cast<std::size_t> (n)])
            return n;
    return -1;
}
} // namespace ampsim
