#pragma once

#include <cstdint>
#include <string>

// The vocabulary the capture unit, its six test components, the engine, the
// fitting profiler and the capture files share: one capture test and the
// codes the components answer with.

namespace kvtTG
{
// Block statuses a capture component or the capture unit writes back into the
// CloningBlock. The engine's own answers are ASCII characters (tgengine.h);
// these stay below 40 (and 68) so the two never collide.
enum StimCapStatus : int32_t
{
    stimCapRunning = 30,
    stimCapTestFinished = 31,
    stimCapAllDone = 32,
    stimCapLostSignal = 33,
    stimCapNoiseGate = 34,
    stimCapIncomplete = 35,
    stimCapIdle = 68
};

// Run states shared by the components; each uses those it needs.
enum StimCapRunState : int32_t
{
    stimCapStateIdle = 0,
    stimCapStateLeadingSilence = 1,
    stimCapStateSettling = 2,
    stimCapStateMeasuring = 3,
    stimCapStateFinishing = 4,
    stimCapStateFinished = 5
};

// One capture test. A default record is a frequency-response test (type 0)
// at 0.1 dB under id 0; every test the system creates starts from these
// values and sets only what its type reads.
struct TGStimCap_Test
{
    uint32_t flag = 1;
    uint32_t type = 0;       // 0..22, see the capture unit's type table
    uint32_t id = 0;         // the key its result is filed under
    uint32_t option = 0;     // carried, not read by the capture unit
    std::wstring name;       // the WAV file a type-14 test plays
    float amplitude = 0.1f;  // linear amplitude and sweep step of types 1 and 6
    float stepDb = -10.0f;   // level step of the type-17 sweep
    float level = 0.1f;      // dB, of a frequency-response test
    float frequency = 200.0f;
    float spare = 1000.0f;   // carried, not read by the capture unit
    float durationMs = 1000.0f;
    float levelDb = -1.0f;
    float upperFrequency = 8000.0f;
    float floorDb = 0.0f;
    float target = -3.0f;      // RMS target of a type-3 level test
    float upperBound = 0.707f;  // peak bounds of a type-2 level test
    float lowerBound = -0.707f;

    bool operator== (const TGStimCap_Test& o) const;
    bool operator!= (const TGStimCap_Test& o) const { return ! (*this == o); }
};

// The test types the capture unit knows (the numbering is the stored one).
enum StimCapTestType : uint32_t
{
    testFrequencyResponse = 0,
    testLevelSweepFR = 1,
    testLevelBounded = 2,
    testLevelRms = 3,
    testTransfer27 = 4,
    testTransfer21 = 5,
    testTransferSweep = 6,
    testWaveMode1 = 8,
    testWaveMode3 = 10,
    testWaveFloor = 11,
    testWaveMode4 = 12,
    testWaveUpper = 13,
    testWaveFile = 14,
    testTransferMinus1 = 15,
    testLatency = 16,
    testCleanSweep = 17,
    testTransferAt = 20,
    testTransferMinus10 = 21,
    testStepCalibration = 22
};
} // namespace kvtTG
