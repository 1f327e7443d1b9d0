#pragma once

#include "tonegraft/engine/analysis/stimcapanalyser.h"
#include "tonegraft/engine/capture/stimcaptest.h"

#include <cstdint>
#include <string>
#include <vector>

// The result of one capture test and its five sub-records, one per kind of
// measurement. Plain values: a copy copies every sequence, so a result can be
// handed from the capture unit to the profiler's thread and to capture files
// without sharing anything.

namespace kvtTG
{
// Field-by-field, bit for bit on floats: a record that went through a copy
// or a file must come back identical.
bool operator== (const StimCapSpectrum& a, const StimCapSpectrum& b);
inline bool operator!= (const StimCapSpectrum& a, const StimCapSpectrum& b) { return ! (a == b); }
bool operator== (const WindowStats& a, const WindowStats& b);
inline bool operator!= (const WindowStats& a, const WindowStats& b) { return ! (a == b); }

// Six floats: frequency (Hz), level (dB), magnitude, relative level (dB),
// relative gain, reserved.
struct StimCapFRValue
{
    float frequency = 0.0f;
    float levelDb = 0.0f;
    float magnitude = 0.0f;
    float relativeDb = 0.0f;
    float relativeGain = 0.0f;
    float reserved = 0.0f;

    bool operator== (const StimCapFRValue& o) const;
};

// One point of a frequency-response plan.
struct StimCapFRPoint
{
    uint32_t flag = 1;
    float level = -3.0f;
    float frequency = 1000.0f;
    float snappedFrequency = 1000.0f;
    float harmonicFrequency[4] = { 2000.0f, 3000.0f, 4000.0f, 5000.0f };  // 2nd..5th
    float harmonicSnapped[4] = { 2000.0f, 3000.0f, 4000.0f, 5000.0f };
    float levelCorrection = 0.0f;  // dB, the sum of the adaptation's changes
    uint32_t harmonicBin[4] = { 2, 3, 4, 5 };
    uint32_t averages = 1;
    uint32_t oscillatorMode = 0;  // 0 tone, 4 multitone
    uint32_t mode = 0;            // 0 one frequency per point, 1 level sweep with averaging
    uint32_t bin = 1;
    uint32_t reserved = 0;
    uint32_t testId = 0;
    uint32_t reserved2 = 0;

    bool operator== (const StimCapFRPoint& o) const;
};

// The statistics of one measured step or point.
struct StimCapStepStats
{
    uint32_t reserved = 0;
    uint32_t bin = 0;
    float snappedFrequency = 0.0f;
    float level = 0.0f;
    uint32_t extraWindows = 0;
    float tolerance = 0.0f;
    float lastDifference = 0.0f;
    std::vector<float> values;

    bool operator== (const StimCapStepStats& o) const;
};

struct StimCapFRData
{
    uint32_t flag = 1;
    std::vector<StimCapFRPoint> points;
    std::vector<StimCapFRValue> fundamentals;
    std::vector<StimCapFRValue> spare;
    std::vector<StimCapSpectrum> spectra;
    std::vector<StimCapFRValue> harmonics[4];       // 2nd..5th
    std::vector<StimCapFRValue> harmonicRatios[4];  // 2nd..5th
    std::vector<StimCapStepStats> statistics;
    uint32_t quality = 0;  // 0 good .. 4 bad

    bool operator== (const StimCapFRData& o) const;
};

// One planned step of a nonlinear-transfer or step-calibration test.
struct StimCapStep
{
    float level = -3.0f;  // dB; -10000 or -1000000 for silence
    float amplitude = 0.707f;
    float frequency = 1000.0f;  // 0 or below: no tone
    float snappedFrequency = 200.0f;
    float reference = -1.0f;
    uint32_t harmonics = 9;
    uint32_t subId = 0;  // the level's result slot
    uint32_t testId = 0;
    uint32_t bin = 1;
    uint8_t alternateWaveform = 0;
    uint8_t spareFlag = 0;
    uint32_t weight = 1;

    bool operator== (const StimCapStep& o) const;
};

// {reserved, input amplitude, output magnitude at the fundamental bin}.
struct StimCapTransferPoint
{
    uint32_t reserved = 0;
    float inputAmplitude = 0.0f;
    float outputMagnitude = 0.0f;

    bool operator== (const StimCapTransferPoint& o) const;
};

struct StimCapStepData
{
    uint32_t flag = 1;
    std::vector<StimCapStep> steps;
    std::vector<StimCapSpectrum> spectra;
    std::vector<StimCapTransferPoint> transfer;
    std::vector<StimCapStepStats> statistics;
    uint32_t quality = 0;
    uint32_t kneeIndex = 0;
    float kneeLevel = 0.0f;

    bool operator== (const StimCapStepData& o) const;
};

struct StimCapLevelData
{
    uint32_t flag = 1;
    WindowStats stats;  // of the last accepted window; its flag is the record's second
    float gain = 1.0f;  // linear, the last accepted gain
    float gainDb = 0.0f;
    float further[3] = { 1.0f, -1.0f, 0.0f };
    // 0, or 4 when the search reached its gain ceiling without meeting its
    // target: the gain is then only the most that was tried.
    uint32_t quality = 0;

    bool operator== (const StimCapLevelData& o) const;
};

// One waveform segment as played.
struct StimCapWaveSegment
{
    float level = 0.0f;
    float upperFrequency = 8000.0f;
    float floorDb = -120.0f;
    float amplitude = 1.0f;
    float frequency = 1000.0f;
    float bandLimit = 21000.0f;
    float parameters[5] = { 0.1f, 80.0f, 0.0f, 200.0f, 0.0f };  // stored, not used by the capture
    uint32_t settings[4] = { 2, 0, 0, 0 };                       // stored, not used by the capture
    float durationMs = 1000.0f;
    uint32_t mode = 3;
    uint32_t reserved = 0;
    uint32_t testId = 0;
    uint32_t reserved2 = 0;
    std::string fileName;
    uint32_t flag = 1;

    bool operator== (const StimCapWaveSegment& o) const;
};

struct StimCapWaveData
{
    uint32_t flag = 2;
    std::vector<float> response;
    std::vector<float> reference;
    WindowStats statistics;
    StimCapWaveSegment segment;
    uint32_t quality = 0;
    // The burst's first edge came back turned over (a synchronised capture
    // only). Not part of a capture file, nor of the comparison.
    bool invertedPolarity = false;

    bool operator== (const StimCapWaveData& o) const;
};

// An entry of the latency record's first sequence, which the capture leaves
// empty; capture files carry its 18 words.
struct StimCapLatencyEntry
{
    float valuesA[3] = {};
    uint32_t wordA = 0;
    float valuesB[6] = {};
    uint32_t words[7] = {};
    uint32_t version = 0;

    bool operator== (const StimCapLatencyEntry& o) const;
};

struct StimCapLatencyData
{
    uint32_t reserved = 0;
    float latencyMs = 0.0f;
    uint32_t latencySamples = 0;
    uint32_t resultId = 0;
    uint32_t flag = 1;
    std::vector<StimCapLatencyEntry> entries;
    std::vector<StimCapSpectrum> spectra;
    uint32_t valueA = 0;
    uint32_t valueB = 0;

    bool operator== (const StimCapLatencyData& o) const;
};

// The result of one test, filed by test id.
struct StimCapTestResult
{
    uint32_t format = 2;
    TGStimCap_Test test;
    StimCapFRData frequencyResponse;  // types 0 and 1
    StimCapStepData steps;            // the nonlinear-transfer types and type 22
    StimCapLevelData levels;          // types 2 and 3; type 17's clean level
    StimCapWaveData wave;             // the waveform types
    StimCapLatencyData latency;       // type 16
    // The id the result was filed under; 0 in a default result, so non-zero
    // marks a finished measurement. A latency result is filed under 0 and
    // is told apart by its test record.
    uint32_t valid = 0;

    bool isValid() const noexcept { return valid != 0; }

    bool operator== (const StimCapTestResult& o) const;
    bool operator!= (const StimCapTestResult& o) const { return ! (*this == o); }
};
} // namespace kvtTG
