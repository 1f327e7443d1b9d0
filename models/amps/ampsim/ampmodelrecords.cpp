#include "models/amps/ampsim/ampmodelrecord.h"
#include "models/amps/ampsim/ampsimtransfertables.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace ampsim
{
namespace
{
const TaperCurve* curve (int n)
{
    return &taperCurves[n];
}

const WaveShaperTableFnStored* table (int n)
{
    return transferTableHolder (n);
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

// ---------------------------------------------------------------------------
// The other models start from the whole record of their family (the lead
// 100 W record for the single-ended-feedback power stage, the three-channel
// record for the order-4 feedback one) and take from their summary what
// every model is known by: topology, tone stack, input filter, gain laws,
// stages, power tables and levels. The rest follows the imitated circuit:
// stage corners from coupling capacitors, grid resistors, cathode bypasses
// and the Miller capacitance the previous stage drives.

enum class Tremolo
{
    flat,
    waveA,
    waveB
};

struct StageUse
{
    int table;
    double gainDb;
};

struct Summary
{
    int topology, toneStack;
    double inputShelfHz, inputShelfDb;
    double gain1Db;
    int gain1Curve;
    double gain2Db;
    int gain2Curve, masterCurve;
    double outputDb;
    Tremolo tremolo;
    int powerA, powerB;
    double powerDrive, masterDriveDb, powerOutputDb;
    int stageCount;
    StageUse stages[6];
};

// By model id: topology, tone stack, input shelf Hz and dB, gain 1 dB and
// curve, gain 2 dB and curve, master curve, output dB, tremolo, power tables
// A and B, powerDrive, masterDriveDb, powerOutputDb, then the present stages
// as (transfer table, gain dB) in signal order.
const Summary summaries[ampModelCount] = {
    { 1, 10, 20, -1000000, 36, 5, 36, 13, 5, -5, Tremolo::flat, 7, 8, 0, 0, 15, 2, { { 29, 0 }, { 30, 0 } } }, // 0
    { 5, 13, 10, -1000000, 28, 57, 28, 57, 5, -1, Tremolo::flat, 32, 4, 1.7, 20, 12, 3, { { 29, 0 }, { 29, 0 }, { 31, 0 } } }, // 1
    { 0, 5, 10, -1000000, 34, 65, 0, 6, 5, -4, Tremolo::waveA, 28, 4, 4, 12, 19, 3, { { 12, 6 }, { 27, 0 }, { 26, 18 } } }, // 2
    { 0, 5, 10, -1000000, 34, 65, 0, 6, 5, -4, Tremolo::waveA, 28, 4, 4, 12, 19, 3, { { 12, 6 }, { 27, 0 }, { 26, 12 } } }, // 3
    { 0, 9, 20, -1000000, 36, 70, 0, 6, 5, -3, Tremolo::waveA, 28, 5, 5, 14, 14, 3, { { 12, 6 }, { 27, 0 }, { 9, 16 } } }, // 4
    { 0, 8, 40, -1000000, 36, 70, 0, 6, 5, -3, Tremolo::waveA, 28, 5, 4, 15, 15, 3, { { 12, 6 }, { 27, 0 }, { 9, 16 } } }, // 5
    { 1, 7, 10, -1000000, 36, 65, 0, 6, 5, -1, Tremolo::waveA, 1, 0, 2, 0, 24, 2, { { 29, 8 }, { 30, 0 } } }, // 6
    { 5, 14, 5, -1000000, 34, 77, 28, 77, 5, -4, Tremolo::flat, 23, 4, 9.3, 21, 12, 3, { { 15, 6 }, { 15, 6 }, { 17, 0 } } }, // 7
    { 6, 22, 10, 0, 33, 19, 0, 19, 5, -4, Tremolo::waveB, 13, 5, 0, 16, 24, 2, { { 12, 6 }, { 10, 0 } } }, // 8
    { 0, 2, 40, -1000000, 35, 70, 0, 6, 5, 0, Tremolo::waveA, 28, 5, 6, 12, 12, 3, { { 12, 6 }, { 27, 0 }, { 9, 18 } } }, // 9
    { 5, 19, 5, -1000000, 32, 77, 28, 77, 5, -5, Tremolo::flat, 18, 0, 4, 22, 18, 3, { { 16, 6 }, { 15, 8 }, { 17, 0 } } }, // 10
    { 5, 19, 5, -1000000, 36, 77, 28, 77, 5, -7, Tremolo::flat, 18, 0, 2.8, 22, 18, 3, { { 16, 5 }, { 15, 7 }, { 17, 0 } } }, // 11
    { 5, 16, 5, -1000000, 36, 77, 28, 77, 5, -6, Tremolo::flat, 23, 5, 4.3, 22, 15, 3, { { 16, 4 }, { 15, 6 }, { 17, 0 } } }, // 12
    { 10, 31, 5, -1000000, 25, 19, 19, 19, 5, -2, Tremolo::flat, 7, 5, 5, 2, 18, 3, { { 15, 0 }, { 22, 10 }, { 15, 4 } } }, // 13
    { 4, 21, 10, -1000000, 18, 39, 0, 6, 2, -3.5, Tremolo::flat, 23, 5, 3, 17, 14, 3, { { 19, 6 }, { 21, 0 }, { 22, 32 } } }, // 14
    { 8, 27, 5, -1000000, 40, 48, 22, 55, 2, -5, Tremolo::flat, 0, 0, 3, 16, 10, 4, { { 33, 0 }, { 34, 0 }, { 34, 25 }, { 33, 21 } } }, // 15
    { 3, 1, 50, -1000000, 36, 39, 0, 6, 2, -5.5, Tremolo::flat, 23, 0, 3, 20, 12, 4, { { 19, 7 }, { 34, 0 }, { 6, 4 }, { 37, 35 } } }, // 16
    { 2, 1, 50, -1000000, 24, 13, 0, 6, 2, -4, Tremolo::flat, 23, 0, 3, 20, 12, 3, { { 19, 7 }, { 14, 0 }, { 37, 32 } } }, // 17
    { 2, 1, 50, -1000000, 12, 13, 0, 6, 2, -2, Tremolo::flat, 23, 0, 3, 20, 12, 3, { { 19, 4 }, { 19, 0 }, { 37, 32 } } }, // 18
    { 3, 26, 10, -1000000, 36, 39, 0, 6, 2, -6, Tremolo::flat, 23, 0, 0, 18, 12, 4, { { 25, 8 }, { 34, 0 }, { 6, 3 }, { 37, 35 } } }, // 19
    { 3, 24, 10, -1000000, 36, 39, 0, 6, 2, -3, Tremolo::flat, 23, 0, 2.4, 20, 12, 4, { { 25, 8 }, { 34, 0 }, { 6, 3 }, { 37, 35 } } }, // 20
    { 6, 22, 10, 0, 36, 19, 0, 6, 2, -4, Tremolo::flat, 13, 5, 0, 20, 24, 2, { { 12, 6 }, { 10, 0 } } }, // 21
    { 3, 29, 10, -1000000, 37, 39, 0, 6, 4, -4.5, Tremolo::flat, 23, 0, 4, 17, 14, 4, { { 19, 11 }, { 27, 0 }, { 21, 12 }, { 17, 27 } } }, // 22
    { 4, 28, 10, -1000000, 35, 39, 0, 6, 4, -4.5, Tremolo::flat, 23, 0, 4, 17, 14, 3, { { 15, 11 }, { 19, 0 }, { 22, 27 } } }, // 23
    { 0, 30, 40, -1000000, 35, 70, 0, 6, 2, -2.5, Tremolo::flat, 23, 0, 4, 12, 14, 3, { { 12, 4 }, { 27, 0 }, { 9, 28 } } }, // 24
    { 4, 1, 70, -1000000, 36, 12, 0, 6, 2, -7, Tremolo::waveA, 23, 5, 2.5, 14, 20, 3, { { 12, 6 }, { 21, 0 }, { 22, 32 } } }, // 25
    { 3, 25, 10, -1000000, 36, 39, 0, 6, 1, -7, Tremolo::waveA, 23, 0, 3, 10, 20, 4, { { 19, 9 }, { 34, 0 }, { 21, 22 }, { 37, 26 } } }, // 26
    { 4, 20, 10, -1000000, 22, 39, 0, 6, 2, -6.5, Tremolo::waveA, 23, 0, 3.5, 18, 16, 3, { { 19, 6 }, { 26, 0 }, { 22, 32 } } }, // 27
    { 0, 2, 10, -1000000, 28, 65, 0, 6, 2, -1, Tremolo::waveA, 0, 0, 4, 24, 12, 3, { { 0, 1 }, { 27, 0 }, { 0, 15 } } }, // 28
    { 1, 3, 70, -1000000, 36, 13, 0, 6, 0, -1, Tremolo::waveA, 21, 1, 0, 4, 24, 2, { { 25, 4 }, { 11, 0 } } }, // 29
    { 5, 19, 5, -1000000, 36, 77, 0, 6, 2, -4.5, Tremolo::waveA, 23, 5, 3, 18, 24, 3, { { 16, 6 }, { 15, 6 }, { 17, 0 } } }, // 30
    { 6, 23, 10, 0, 24, 19, 0, 6, 0, -2, Tremolo::waveA, 0, 5, 0, 24, 16, 2, { { 0, 0 }, { 10, 0 } } }, // 31
    { 10, 31, 5, -1000000, 20, 19, 0, 6, 2, -3, Tremolo::waveA, 5, 5, 4, 6, 18, 3, { { 12, 0 }, { 22, 10 }, { 15, 4 } } }, // 32
    { 1, 10, 20, -1000000, 32, 5, 0, 6, 5, -1, Tremolo::waveA, 1, 0, 2, 0, 22, 2, { { 29, 0 }, { 30, 0 } } }, // 33
    { 1, 5, 20, -1000000, 36, 9, 0, 6, 5, -5, Tremolo::waveA, 7, 8, 2, 3, 20, 2, { { 29, 6 }, { 30, 0 } } }, // 34
    { 0, 5, 20, -1000000, 34, 65, 0, 6, 5, -5, Tremolo::waveA, 7, 5, 2, 3, 19, 3, { { 12, 6 }, { 27, 0 }, { 26, 16 } } }, // 35
    { 10, 31, 5, -1000000, 32, 19, 0, 6, 5, 7, Tremolo::flat, 28, 5, 3, 24, 14, 3, { { 15, 0 }, { 0, 1 }, { 0, 1 } } }, // 36
    { 4, 1, 10, -1000000, 24, 39, 0, 6, 2, -7.5, Tremolo::flat, 23, 5, 3, 17, 24, 3, { { 19, 6 }, { 21, 0 }, { 22, 32 } } }, // 37
    { 8, 27, 5, -1000000, 30, 48, 24, 55, 2, -5, Tremolo::flat, 0, 0, 3, 16, 12, 4, { { 33, 0 }, { 27, 0 }, { 27, 20 }, { 0, 2 } } }, // 38
    { 4, 20, 10, -1000000, 18, 39, 0, 6, 2, -8, Tremolo::flat, 23, 0, 2, 18, 18, 3, { { 19, 6 }, { 21, 0 }, { 22, 31 } } }, // 39
    { 3, 26, 1, -1000000, 36, 39, 0, 6, 2, -2, Tremolo::flat, 23, 5, 4, 14, 20, 4, { { 24, 9 }, { 24, 0 }, { 21, 2 }, { 22, 32 } } }, // 40
    { 12, 33, 1.6, -1000000, 33, 5, 10, 13, 129, -8, Tremolo::flat, 23, 0, 14, 45.8, 0, 6, { { 38, 9 }, { 34, 44.4 }, { 37, 13.4 }, { 44, 0 }, { 44, 0 }, { 44, 0 } } }, // 41
    { 13, 33, 1.6, -1000000, 40, 8, 36, 13, 129, -7, Tremolo::flat, 23, 0, 14, 45.8, 0, 6, { { 38, 5 }, { 34, 36.4 }, { 37, 29 }, { 44, 0 }, { 44, 0 }, { 44, 0 } } }, // 42
    { 11, 32, 1.6, -1000000, 40, 8, 36, 13, 128, -5, Tremolo::flat, 23, 0, 14, 40.8, 0, 6, { { 38, 1.5 }, { 39, 26.4 }, { 40, 22.4 }, { 41, 8.6 }, { 42, 23.9 }, { 43, 18 } } }, // 43
    { 14, 34, 1, -1000000, 40, 8, 0, 6, 26, -4, Tremolo::waveA, 47, 2, 0, 16.8, 17.2, 2, { { 50, 1.2 }, { 49, 35.4 } } }, // 44
    { 15, 35, 1, -1000000, 40, 8, 0, 6, 26, -4, Tremolo::waveA, 47, 2, 0, 14.4, 16.8, 2, { { 50, 1.2 }, { 49, 37.8 } } }, // 45
    { 16, 36, 1, -1000000, 40, 8, 0, 6, 137, -4, Tremolo::waveA, 56, 2, 10, 29.4, -2.6, 6, { { 19, 3 }, { 57, 43.2 }, { 49, 15.2 }, { 49, 30.5 }, { 54, 21 }, { 55, 7.8 } } }, // 46
    { 16, 36, 1, -1000000, 40, 8, 0, 6, 137, -4, Tremolo::waveA, 56, 2, 10, 24.6, -2.6, 6, { { 19, 3 }, { 57, 42.6 }, { 49, 30.8 }, { 49, 30.5 }, { 54, 21 }, { 55, 7.8 } } }, // 47
    { 17, 38, 1, -1000000, 40, 8, 0, 6, 137, -4, Tremolo::waveA, 56, 2, 10, 23.4, -2.6, 6, { { 19, 3 }, { 51, 25.2 }, { 49, 42.8 }, { 49, 25.1 }, { 54, 30 }, { 55, 7.8 } } }, // 48
    { 17, 42, 1, -1000000, 40, 8, 0, 6, 137, -4, Tremolo::waveA, 56, 2, 10, 22.8, -2.6, 6, { { 19, 3 }, { 51, 25.2 }, { 49, 43.4 }, { 49, 25.1 }, { 54, 30 }, { 55, 7.8 } } }, // 49
    { 1, 5, 20, -1000000, 36, 9, 0, 6, 5, -5, Tremolo::waveA, 7, 8, 2, 3, 20, 2, { { 29, 6 }, { 30, 0 } } }, // 50
    { 1, 5, 20, -1000000, 36, 9, 0, 6, 5, -5, Tremolo::waveA, 7, 8, 2, 3, 20, 2, { { 29, 6 }, { 30, 0 } } }, // 51
    { 1, 5, 20, -1000000, 36, 9, 0, 6, 5, -5, Tremolo::waveA, 7, 8, 2, 3, 20, 2, { { 29, 6 }, { 30, 0 } } }, // 52
    { 1, 5, 20, -1000000, 36, 9, 0, 6, 5, -5, Tremolo::waveA, 7, 8, 2, 3, 20, 2, { { 29, 6 }, { 30, 0 } } }, // 53
    { 1, 5, 20, -1000000, 36, 9, 0, 6, 5, -5, Tremolo::waveA, 7, 8, 2, 3, 20, 2, { { 29, 6 }, { 30, 0 } } }, // 54
    { 1, 5, 20, -1000000, 36, 9, 0, 6, 5, -5, Tremolo::waveA, 7, 8, 2, 3, 20, 2, { { 29, 6 }, { 30, 0 } } }, // 55
    { 1, 5, 20, -1000000, 36, 9, 0, 6, 5, -5, Tremolo::waveA, 7, 8, 2, 3, 20, 2, { { 29, 6 }, { 30, 0 } } }, // 56
};

constexpr double twoPi = 6.283185307179586;

// A high-pass made by a coupling capacitor into the next grid resistor.
double couplingHz (double capacitance, double gridResistance)
{
    return 1.0 / (twoPi * capacitance * gridResistance);
}

// One triode stage (half a high-mu twin triode, mu 100, ra 62.5 k) by its
// parts. A bypassed cathode resistor gives a low shelf: below the pole the
// stage runs at its degenerated gain 1 / (1 + Rk / rk), where rk is what
// the cathode sees looking into the tube, (ra + RL) / (mu + 1); the pole
// sits where the bypass capacitor meets Rk in parallel with rk. The Miller
// capacitance Cgk + (1 + A) Cga with A about 60 loads the source that
// drives the grid into a low-pass.
struct TriodeStage
{
    double cathodeR, bypassC, plateR;
    double couplingC, gridR;
    double sourceR;
};

struct StageFilters
{
    double lowpassKHz, highpassHz, shelfHz, shelfDb;
};

StageFilters stageFilters (const TriodeStage& t)
{
    constexpr double mu = 100.0, ra = 62500.0, miller = 1.6e-12 + 61.0 * 1.7e-12;
    StageFilters f {};
    f.lowpassKHz = 1.0 / (twoPi * t.sourceR * miller) / 1000.0;
    f.highpassHz = couplingHz (t.couplingC, t.gridR);
    if (t.bypassC > 0.0 && t.cathodeR > 0.0)
    {
        const double rk = (ra + t.plateR) / (mu + 1.0);
        const double parallel = t.cathodeR * rk / (t.cathodeR + rk);
        f.shelfHz = 1.0 / (twoPi * parallel * t.bypassC);
        f.shelfDb = 20.0 * std::log10 (1.0 / (1.0 + t.cathodeR / rk));
    }
    else
    {
        // Unbypassed: the degeneration is flat and lives in the stage gain.
        f.shelfHz = 1.0;
        f.shelfDb = 0.0;
    }
    return f;
}

// Fender-style input and gain stages: fully bypassed cathodes, generous
// coupling, the later stages fed from a volume pot at mid rotation.
constexpr TriodeStage tweedInput { 1500.0, 25e-6, 100e3, 0.1e-6, 1e6, 34e3 };
constexpr TriodeStage tweedSecond { 1500.0, 25e-6, 100e3, 0.1e-6, 1e6, 150e3 };
constexpr TriodeStage blackInput { 1500.0, 25e-6, 100e3, 0.02e-6, 1e6, 34e3 };
constexpr TriodeStage blackSecond { 1500.0, 25e-6, 100e3, 0.02e-6, 1e6, 150e3 };
constexpr TriodeStage blackRecovery { 1500.0, 25e-6, 100e3, 0.047e-6, 1e6, 100e3 };
// British stages: the bright input's partial bypass, the normal input's
// full one, the second stage's small bypass after the volume pot.
constexpr TriodeStage britishBright { 2700.0, 0.68e-6, 100e3, 0.022e-6, 1e6, 34e3 };
constexpr TriodeStage britishNormal { 820.0, 250e-6, 100e3, 0.022e-6, 1e6, 34e3 };
constexpr TriodeStage britishSecond { 820.0, 0.68e-6, 100e3, 0.022e-6, 470e3, 100e3 };
// Class-A combo and bass stages: large coupling capacitors, full bypass.
constexpr TriodeStage wideInput { 1500.0, 25e-6, 100e3, 0.047e-6, 1e6, 34e3 };
constexpr TriodeStage wideSecond { 1500.0, 25e-6, 100e3, 0.1e-6, 1e6, 100e3 };
// High-gain cascades: small bypasses and coupling capacitors keep the bass
// out of the later stages; the cold clipper runs unbypassed.
constexpr TriodeStage leadInput { 1500.0, 0.68e-6, 100e3, 0.022e-6, 1e6, 68e3 };
constexpr TriodeStage leadCold { 10e3, 0.0, 100e3, 0.0047e-6, 470e3, 47e3 };
constexpr TriodeStage leadThird { 1800.0, 0.68e-6, 100e3, 0.022e-6, 470e3, 68e3 };
constexpr TriodeStage leadFourth { 1500.0, 4.7e-6, 100e3, 0.022e-6, 470e3, 100e3 };
constexpr TriodeStage boogieSecond { 1500.0, 2.2e-6, 100e3, 0.01e-6, 470e3, 68e3 };
// A buffer or cathode follower: no shelf, no Miller loading to speak of.
constexpr TriodeStage follower { 0.0, 0.0, 100e3, 0.022e-6, 1e6, 34e3 };

// A divider R1 into R2 with C across R1 (an interstage treble bleed, or a
// bright capacitor across the top of a pot): a low shelf at R2 / (R1 + R2)
// below its pole, full level above.
struct Shelf
{
    double hz, shelfDb;
};

Shelf bleedShelf (double r1, double r2, double c)
{
    return { 1.0 / (twoPi * c * r1 * r2 / (r1 + r2)), 20.0 * std::log10 (r2 / (r1 + r2)) };
}

// What each id imitates, by its device-brand class, and the family whose
// parts its derived fields come from:
//   tweed:       0 59 tweed deluxe, 1 59 tweed bassman, 29 59 deluxe gain mod,
//                33 59 tweed princeton
//   blackface:   2, 3 64 black lux (vibrato, normal), 4 64 black vib verb,
//                5 65 black super verb, 6 65 black vibro champ, 9 67 black
//                twin, 28 67 black shimmer, 34 65 black princeton (and its
//                spare copies 50 to 56), 35 65 black princeton reverb
//   british:     7 65 45 W head, 10 plexi variac, 11 68 plexi 50 W, 12 69
//                plexi 100 W, 30 68 plexi EL84 mod
//   classA:      8 66 AC high boost, 21 MS30, 31 66 AC high boost mod,
//                44, 45 05 tangerine 30
//   bass:        13 69 blue line bass, 32 69 blue line scoop, 36 66 flip-top
//                B15
//   lead800:     14 82 lead 100 W (whole record), 25 82 lead 800 bass mod,
//                27 82 lead 800 bright, 37 82 lead 800 TS mod, 39 82 lead 50 W
//   boogie:      15, 38 85 boogie Mk IIC (clean and lead)
//   highGain:    16, 17, 18 SLO 100 (lead, crunch, clean), 19, 40, 20 92
//                dual rectifier, 22, 23, 24 XTC (three channels), 26 SLO 100
//                extended range
//   threeChannel: 41 (whole record), 42, 43 99 VT74 II three channels
//   sixStage:    46 to 49 11 kraftkugel (four channels)
enum class Family
{
    tweed,
    blackface,
    british,
    classA,
    bass,
    lead800,
    boogie,
    highGain,
    threeChannel,
    sixStage
};

Family familyOf (int id)
{
    switch (id)
    {
        case 0: case 1: case 29: case 33: return Family::tweed;
        case 7: case 10: case 11: case 12: case 30: return Family::british;
        case 8: case 21: case 31: case 44: case 45: return Family::classA;
        case 13: case 32: case 36: return Family::bass;
        case 14: case 25: case 27: case 37: case 39: return Family::lead800;
        case 15: case 38: return Family::boogie;
        case 16: case 17: case 18: case 19: case 20: case 22: case 23: case 24: case 26: case 40:
            return Family::highGain;
        case 41: case 42: case 43: return Family::threeChannel;
        case 46: case 47: case 48: case 49: return Family::sixStage;
        default: return Family::blackface;
    }
}

StageShaperSpec stageSpec (int tableNumber, int position, bool mirrored)
{
    struct Range
    {
        int table;
        double low, high;
    };
    // The input range every record gives a table (tables 38, 34 and 37 at
    // the precision of the three-channel record that defines them).
    static constexpr Range ranges[] = {
        { 0, -4.0, 4.0 },         { 1, -4.0, 4.0 },        { 2, -2.0, 2.0 },         { 4, -4.0, 4.0 },
        { 5, -4.0, 4.0 },         { 6, -4.0, 4.0 },        { 7, -2.0, 2.0 },         { 8, -10.0, 1.25 },
        { 9, -1.07, 23.58 },      { 10, -0.8945, 4.159 },  { 11, -1.07, 11.25 },     { 12, -1.07, 5.09 },
        { 13, -20.89, 20.89 },    { 14, -0.96, 10.02 },    { 15, -1.747, 3.024 },    { 16, -1.918, 2.01 },
        { 17, -1.249, 3.209 },    { 18, -1.986, 2.736 },   { 19, -0.96, 4.53 },      { 21, -0.36, 2.81 },
        { 22, -2.5, 17.81 },      { 23, -1.5, 7.24 },      { 24, -0.92, 8.49 },      { 25, -0.92, 3.78 },
        { 26, -0.82, 7.56 },      { 27, -0.6623, 1.921 },  { 28, -1.72, 1.72 },      { 29, -1.412, 3.05 },
        { 30, -0.8765, 2.543 },   { 31, -1.178, 2.598 },   { 32, -1.074, 3.781 },    { 33, -1.415, 9.288 },
        { 34, -0.844337, 1.76578 }, { 37, -1.01307, 1.95938 }, { 38, -3.14826, 2.20247 }, { 39, -2.418, 1.429 },
        { 40, -1.466, 0.9665 },   { 41, -3.176, 2.434 },   { 42, -3.68, 3.419 },     { 43, -2.302, 1.719 },
        { 47, -1.595, 1.748 },    { 49, -1.592, 1.295 },   { 50, -1.095, 1.307 },    { 51, -1.392, 2.283 },
        { 54, -1.387, 1.012 },    { 55, -1.341, 2.207 },   { 56, -1.633, 1.693 },    { 57, -1.593, 1.432 },
    };
    double low = 0.0, high = 1.0;
    if (tableNumber == 44)
    {
        // One curve serves three stages of the six-stage cascades, each over
        // the swing the stage before it delivers.
        static constexpr double lows[3] = { -3.23541, -2.33137, -1.0 };
        static constexpr double highs[3] = { 1.33906, 1.09623, 1.0 };
        const int k = position < 3 ? 0 : position > 5 ? 2 : position - 3;
        low = lows[k];
        high = highs[k];
    }
    else
    {
        for (const auto& r : ranges)
            if (r.table == tableNumber)
            {
                low = r.low;
                high = r.high;
            }
    }
    if (mirrored)
    {
        low = -low;
        high = -high;
    }
    // Wide spans keep the point spacing of the narrow ones with the full
    // 4096 points.
    const int size = high - low >= 10.0 || low - high >= 10.0 ? 4096 : 2048;
    return { size, table (tableNumber), low, high };
}

void applySummary (AmpModelRecord& r, const Summary& s)
{
    r.topology = s.topology;
    r.toneStackType = s.toneStack;
    r.inputShelfHz = s.inputShelfHz;
    r.inputShelfDb = s.inputShelfDb;
    r.gain1LevelDb = s.gain1Db;
    r.gain1Taper = curve (s.gain1Curve);
    r.gain2LevelDb = s.gain2Db;
    r.gain2Taper = curve (s.gain2Curve);
    r.masterTaper = curve (s.masterCurve);
    r.outputLevelDb = s.outputDb;
    r.tremoloWaveform = s.tremolo == Tremolo::flat    ? flatTremoloTable
                        : s.tremolo == Tremolo::waveA ? tremoloWaveformA()
                                                      : tremoloWaveformB();
    for (int k = 0; k < 6; ++k)
    {
        if (k < s.stageCount)
        {
            // The clean channels of the four-stage lead amplifier enter its
            // first stage from the other side of the curve.
            const bool mirrored = k == 0 && s.stages[k].table == 33;
            r.stageShaper[k] = stageSpec (s.stages[k].table, k, mirrored);
            r.stageGainDb[k] = s.stages[k].gainDb;
        }
        else
        {
            r.stageShaper[k] = absentStage();
            r.stageGainDb[k] = 0.0;
        }
    }
    r.powerShaperA = stageSpec (s.powerA, -1, false);
    r.powerShaperB = stageSpec (s.powerB, -1, false);
    // The push-pull pair's table keeps 2048 points even where its span is
    // wide (table 8): the pair is read near its middle, where the points lie
    // close enough.
    r.powerShaperB.tableSize = 2048;
    r.powerDrive = s.powerDrive;
    r.masterDriveDb = s.masterDriveDb;
    r.powerOutputDb = s.powerOutputDb;
}

void setStages (AmpModelRecord& r, std::initializer_list<TriodeStage> stages)
{
    int k = 0;
    for (const auto& t : stages)
    {
        const auto f = stageFilters (t);
        r.stageLowpassKHz[k] = f.lowpassKHz;
        r.stageHighpassHz[k] = f.highpassHz;
        r.stageShelfHz[k] = f.shelfHz;
        r.stageShelfDb[k] = f.shelfDb;
        ++k;
    }
    for (; k < 6; ++k)
    {
        r.stageLowpassKHz[k] = 20.0;
        r.stageHighpassHz[k] = 1.0;
        r.stageShelfHz[k] = 1.0;
        r.stageShelfDb[k] = 0.0;
    }
}

void setEq (AmpModelRecord& r, int k, Shelf s)
{
    r.stageEqHz[k] = s.hz;
    r.stageEqDb[k] = s.shelfDb;
    r.stageEqType[k] = 2.0;
}

void clearEqs (AmpModelRecord& r)
{
    set6 (r.stageEqHz, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0);
    set6 (r.stageEqDb, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    set6 (r.stageEqType, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0);
}

void setBright (AmpModelRecord& r, Shelf s)
{
    // Treble passes at full level while the lows fall by the divider, so
    // the filter's output gain undoes the shelf above the pole.
    r.brightShelfHz = s.hz;
    r.brightShelfDb = s.shelfDb;
    r.brightLevelDb = -s.shelfDb;
}

void setCurves (AmpModelRecord& r, int shelfHz, int shelfGain, int spareA, int spareB, int spareC)
{
    r.gain1ShelfHzTaper = curve (shelfHz);
    r.gain1ShelfGainTaper = curve (shelfGain);
    r.spareTaperA = curve (spareA);
    r.spareTaperB = curve (spareB);
    r.spareTaperC = curve (spareC);
}

bool hasPresenceKnob (int id)
{
    switch (id)
    {
        case 0: case 2: case 3: case 4: case 5: case 6: case 9: case 13: case 32: case 33: case 34:
        case 35: case 36: case 44: case 45:
            return false;
        default: return id < 50;
    }
}

// Models whose bright switch only enables the gain-1 shelf (which follows
// the bright capacitor across the gain pot), so their bright filter stays
// flat rather than counting the capacitor twice.
bool brightIsGainShelf (int id)
{
    switch (id)
    {
        case 4: case 5: case 9: case 15: case 22: case 23: case 24: case 27: case 30: case 38: return true;
        default: return false;
    }
}

bool hasBrightSwitch (int id)
{
    switch (id)
    {
        case 13: case 16: case 17: case 18: case 25: case 26: case 28: case 29: case 31: case 32: return true;
        default: return false;
    }
}

// Where a first stage is biased on its transfer curve. On most curves input
// 0 sits on the steep side of the bend into grid conduction; on these four
// it sits at the bend or past it, where the stage has lost much of its gain,
// so their first stages are biased back to four fifths of the way from
// cutoff to the bend.
double firstStageBias (int tableNumber)
{
    switch (tableNumber)
    {
        case 15: return -0.524;
        case 17: return -0.187;
        case 29: return -0.396;
        case 31: return -0.218;
        default: return 0.0;
    }
}

// The output biquad's level by model: what brings each amplifier, played
// through its device-brand model at the middle knob positions with a
// guitar-level signal, to the level of the lead 100 W record (the
// three-channel head's later channels to that of its first). The clean
// and the bass models' stages keep little small-signal gain (their
// feedback-shaper loops over the gentle side of their curves lose up to
// 45 dB where the lead model's 32 dB stage wins it back), so the level is
// set where it cannot change the tone or the drive: after the level
// detector.
double outputTrimDb (int id)
{
    switch (id)
    {
        case 0: return -5.2;
        case 1: return -7.5;
        case 2: return 4.5;
        case 3: return 8.2;
        case 4: return 14.6;
        case 5: return 17.2;
        case 6: return -7.1;
        case 7: return 1.1;
        case 8: return 6.0;
        case 9: return 13.8;
        case 10: return -9.1;
        case 11: return -5.4;
        case 12: return -5.0;
        case 13: return 21.1;
        case 15: return 2.1;
        case 16: return 6.4;
        case 17: return -6.1;
        case 18: return 1.4;
        case 19: return 0.8;
        case 20: return -1.3;
        case 21: return 7.8;
        case 22: return 23.1;
        case 23: return 13.2;
        case 24: return 21.1;
        case 25: return -6.7;
        case 26: return -6.1;
        case 27: return 6.5;
        case 28: return 4.0;
        case 29: return 13.7;
        case 30: return 1.1;
        case 31: return -1.1;
        case 32: return 14.1;
        case 33: return -4.0;
        case 34: return -6.0;
        case 35: return 4.6;
        case 36: return 13.1;
        case 37: return -5.4;
        case 38: return 15.7;
        case 39: return -0.1;
        case 40: return 3.9;
        case 42: return -2.4;
        case 43: return -2.5;
        case 44: return 4.2;
        case 45: return 6.0;
        case 46: return -10.6;
        case 47: return -9.5;
        case 48: return -9.3;
        case 49: return -9.6;
        default: return 0.0;
    }
}

AmpModelRecord derived (int id)
{
    const Summary& s = summaries[id];
    const Family family = familyOf (id);
    const bool modern = family == Family::threeChannel || family == Family::sixStage;
    AmpModelRecord r = modern ? record41() : record14();
    applySummary (r, s);

    clearEqs (r);
    set6 (r.stageBias, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    r.brightShelfHz = 1000.0;
    r.brightShelfDb = r.brightLevelDb = 0.0;
    // A 470 k mixing or plate-bleed resistor with 470 pF across it, into
    // the next 470 k or 1 M.
    const Shelf bleed470 = bleedShelf (470e3, 470e3, 470e-12);
    const Shelf bleed1M = bleedShelf (470e3, 1e6, 470e-12);

    switch (family)
    {
        case Family::tweed:
            setStages (r, { tweedInput, tweedSecond, tweedSecond });
            r.rippleDb = -34.0; // small reservoir behind a tube rectifier
            break;
        case Family::blackface:
            setStages (r, { blackInput, blackSecond, blackRecovery });
            r.rippleDb = -48.0;
            break;
        case Family::british:
            setStages (r, { britishBright, britishNormal, britishSecond });
            setEq (r, 0, bleed470);
            r.rippleDb = -56.0;
            break;
        case Family::classA:
            setStages (r, { wideInput, wideSecond, wideSecond });
            r.rippleDb = -40.0; // cathode-biased, no feedback: the hum rides along
            break;
        case Family::bass:
            setStages (r, { wideInput, wideSecond, wideSecond });
            r.rippleDb = -60.0;
            break;
        case Family::lead800:
            // Same preamp as the 100 W record: its stage filters stand.
            set6 (r.stageBias, -0.3, 0.0, 0.0, 0.0, 0.0, 0.0);
            set6 (r.stageEqHz, 1000.0, 900.0, 1.0, 1.0, 1.0, 1.0);
            set6 (r.stageEqDb, -4.0, -5.0, 0.0, 0.0, 0.0, 0.0);
            set6 (r.stageEqType, 2.0, 2.0, 3.0, 3.0, 3.0, 3.0);
            break;
        case Family::boogie:
            setStages (r, { blackInput, boogieSecond, leadCold, leadFourth });
            setEq (r, 1, bleed1M);
            break;
        case Family::highGain:
            setStages (r, { leadInput, leadCold, leadThird, leadFourth });
            setEq (r, 0, bleed1M);
            break;
        case Family::threeChannel:
            // The three channels share the record's stage network.
            {
                const AmpModelRecord base = record41();
                for (int k = 0; k < 6; ++k)
                {
                    r.stageLowpassKHz[k] = base.stageLowpassKHz[k];
                    r.stageHighpassHz[k] = base.stageHighpassHz[k];
                    r.stageShelfHz[k] = base.stageShelfHz[k];
                    r.stageShelfDb[k] = base.stageShelfDb[k];
                    r.stageEqHz[k] = base.stageEqHz[k];
                    r.stageEqDb[k] = base.stageEqDb[k];
                    r.stageEqType[k] = base.stageEqType[k];
                }
            }
            break;
        case Family::sixStage:
            setStages (r, { leadInput, leadThird, leadThird, leadFourth, leadThird, follower });
            // Their power tube's curve falls where the three-channel head's
            // rises, and it is over twice as steep at the shared operating
            // point (slope -0.84 against 0.39). The grid feedback, taken one
            // power-stage sample late, then arrives inverted at the top of
            // the band: with the head's -2.4 dB interstage shelf the loop
            // gain there exceeds 1 and the stage locks into a rail-to-rail
            // swing at half the power-stage rate, which the decimator
            // removes, so a quiet note is lost under it. The loop holds
            // below unity from -13.5 dB at the presence and resonance
            // extremes; -20 dB keeps a 6 dB margin. Grid conduction still
            // drives the tube colder (toward the negative end of either
            // curve), so the bias filter keeps the head's sign and
            // operating point, on the steep middle of the curve.
            r.feedbackShelfDb = -20.0;
            break;
    }

    if (s.stageCount > 0 && r.stageBias[0] == 0.0)
        r.stageBias[0] = firstStageBias (s.stages[0].table);

    if (hasBrightSwitch (id) && ! brightIsGainShelf (id))
    {
        // A bright capacitor across the top of the gain pot at mid rotation.
        if (family == Family::tweed || family == Family::blackface || family == Family::classA)
            setBright (r, bleedShelf (850e3, 150e3, 120e-12));
        else if (family == Family::bass)
            setBright (r, bleedShelf (500e3, 500e3, 250e-12));
        else
            setBright (r, bleedShelf (500e3, 500e3, 470e-12));
    }
    if (id == 42)
    {
        // The second channel keeps the inverted high-shelf bright of the first.
        r.brightShelfHz = 1800.0;
        r.brightShelfDb = -3.0;
        r.brightLevelDb = 6.0;
    }

    r.presenceSpanDb = hasPresenceKnob (id) ? -90.0 : 0.0;
    if (id == 29 || id == 31)
    {
        // Presence as a +-6 dB treble shelf after the output tubes.
        r.presenceShelfHz = 2000.0;
        r.presenceShelfDb = -6.0;
        r.presenceSpanDb = 12.0;
    }

    // Gain-1 shelf and the carried curves, by the family of the gain law.
    switch (id)
    {
        case 2: case 3: case 28: case 35: setCurves (r, 69, 68, 66, 67, 5); break;
        case 4: case 5: case 9: setCurves (r, 74, 73, 71, 72, 5); break;
        case 24: setCurves (r, 74, 73, 75, 76, 5); break;
        case 7: setCurves (r, 82, 81, 78, 79, 80); break;
        case 10: case 11: setCurves (r, 86, 85, 89, 90, 91); break;
        case 12: setCurves (r, 88, 87, 89, 90, 91); break;
        case 30: setCurves (r, 88, 87, 78, 79, 80); break;
        case 1: setCurves (r, 62, 61, 58, 59, 60); break;
        case 15: case 38: setCurves (r, 53, 52, 49, 50, 51); break;
        case 14: case 27: case 37: case 39: setCurves (r, 47, 46, 92, 93, 94); break;
        case 16: case 19: case 20: setCurves (r, 47, 46, 40, 41, 42); break;
        case 26: setCurves (r, 113, 112, 40, 41, 42); break;
        case 40: setCurves (r, 107, 106, 40, 41, 42); break;
        case 22: case 23: setCurves (r, 47, 46, 43, 44, 45); break;
        case 25: setCurves (r, 117, 116, 102, 103, 104); break;
        case 8: case 21: case 31: setCurves (r, 24, 22, 20, 21, 5); break;
        case 13: setCurves (r, 96, 95, 99, 100, 101); break;
        case 32: setCurves (r, 98, 95, 99, 100, 101); break;
        case 36: setCurves (r, 33, 32, 99, 100, 101); break;
        // Topologies 1 and 2 run no gain-1 shelf, so it stays flat and the
        // preamp gain is not divided by it.
        case 0: case 33: setCurves (r, 5, 5, 16, 17, 5); break;
        case 6: setCurves (r, 5, 5, 66, 67, 5); break;
        case 29: setCurves (r, 5, 5, 99, 100, 101); break;
        case 17: case 18: setCurves (r, 5, 5, 40, 41, 42); break;
        case 34: setCurves (r, 5, 5, 123, 124, 125); break;
        default: setCurves (r, 5, 5, 36, 37, 38); break;
    }

    if (s.topology == 10)
    {
        // The bass amplifiers' low biquad: a shelf under the tone stack.
        if (id == 13)
            r.toneEq = { 5, 100.0, 0.0, 0.0, 0.707 };
        else if (id == 32)
            r.toneEq = { 5, 80.0, 4.0, 0.0, 0.707 };
        else
            r.toneEq = { 5, 60.0, 3.0, 0.0, 0.707 };
    }
    if (id == 34)
    {
        // The small combo's ten-inch speaker: its upper-mid cone peak.
        r.outputEq = { 4, 3000.0, 2.5, 0.0, 1.2 };
    }
    if (id == 15)
        r.spareFlag = 1;
    if (id == 32)
    {
        // The scoop model's first stage takes its level from the gain pot's
        // side rather than from the output: at full gain it then clips as
        // its sibling does instead of playing on, linear, tens of decibels
        // louder.
        r.gain1ShelfLevelDb = 20.0;
    }
    r.outputEq.levelDb = outputTrimDb (id);
    return r;
}

AmpModelRecord record (int id)
{
    switch (id)
    {
        case 14: return record14();
        case 41: return record41();
        default: break;
    }
    if (id >= 50)
    {
        // Spare copies of the small blackface combo; the first without its
        // speaker peak.
        AmpModelRecord r = derived (34);
        if (id == 50)
            r.outputEq.type = 11;
        return r;
    }
    return derived (id);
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

int transferTableNumber (const WaveShaperTableFnStored* holder) noexcept
{
    if (holder == nullptr)
        return -1;
    for (int n = 0; n < transferTableCount; ++n)
        if (holder == transferTableHolder (n))
            return n;
    return -1;
}
} // namespace ampsim
