/*
 * Compares capture records exactly and keeps the test list and result map that a capture unit
 * works from. Equality runs from the whole test result down through its sub-records to the small
 * same() helpers, which compare floats by their bytes, so a new record field counts only once it
 * is added to the matching operator. The list keeps tests in order and looks them up by id, first
 * match first. The map holds one result per id and stamps that id into the result as it is filed;
 * store() keeps the earlier result and replace() overwrites it.
 */
#include "tonegraft/engine/capture/stimcaplists.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace kvtTG
{
namespace
{
// Field-by-field equality, bit for bit on floats: a record that went through
// a copy or a file must come back identical, NaN payloads included.
bool same (float a, float b) noexcept
{
    // With == a NaN would differ from itself and 0.0 would equal -0.0. Comparing bytes reverses
    // both: the same NaN matches, and the two zeros do not.
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// The array is taken by reference so that sizeof covers all N floats; a plain pointer parameter
// would give only the size of a pointer. Being more specialised, this overload wins over the
// general one below for float arrays.
template <size_t N>
bool same (const float (&a)[N], const float (&b)[N]) noexcept
{
    return std::memcmp (a, b, sizeof a) == 0;
}

// For arrays of integers, vectors or records, compared with the element's own ==. Both arrays must
// have the same length, or the call does not compile.
template <typename T, size_t N>
bool same (const T (&a)[N], const T (&b)[N])
{
    return std::equal (a, a + N, b);
}

bool same (const std::vector<float>& a, const std::vector<float>& b) noexcept
{
    // The size check must come first, since memcmp reads a.size() floats from both sides. The
    // empty check avoids handing memcmp the null pointer that data() may return for an empty
    // vector.
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}
} // namespace

bool TGStimCap_Test::operator== (const TGStimCap_Test& o) const
{
    return flag == o.flag && type == o.type && id == o.id && option == o.option && name == o.name
           && same (amplitude, o.amplitude) && same (stepDb, o.stepDb) && same (level, o.level)
           && same (frequency, o.frequency) && same (spare, o.spare) && same (durationMs, o.durationMs)
           && same (levelDb, o.levelDb) && same (upperFrequency, o.upperFrequency) && same (floorDb, o.floorDb)
           && same (target, o.target) && same (upperBound, o.upperBound) && same (lowerBound, o.lowerBound);
}

bool operator== (const StimCapSpectrum& x, const StimCapSpectrum& o)
{
    // The scalar floats are gathered so that one byte comparison covers them all. Both lists must
    // name the fields in the same order: a field missing from one list fails to compile, but two
    // swapped fields compile and compare wrongly.
    const float a[] = { x.fundamentalFrequency, x.thd, x.evenDistortion, x.oddDistortion, x.evenToOdd,
                        x.spectralEnergy, x.meanSpectralEnergy, x.normalisedSpectralEnergy,
                        x.meanNormalisedSpectralEnergy, x.binWidth, x.sampleRate, x.rms, x.peak, x.largest,
                        x.smallest, x.mean, x.windowSum, x.centroid, x.lowToHigh, x.spread };
    const float b[] = { o.fundamentalFrequency, o.thd, o.evenDistortion, o.oddDistortion, o.evenToOdd,
                        o.spectralEnergy, o.meanSpectralEnergy, o.normalisedSpectralEnergy,
                        o.meanNormalisedSpectralEnergy, o.binWidth, o.sampleRate, o.rms, o.peak, o.largest,
                        o.smallest, o.mean, o.windowSum, o.centroid, o.lowToHigh, o.spread };
    return same (a, b) && x.flag == o.flag && same (x.magnitude, o.magnitude)
           && same (x.normalisedMagnitude, o.normalisedMagnitude) && same (x.magnitudeDb, o.magnitudeDb)
           && same (x.normalisedMagnitudeDb, o.normalisedMagnitudeDb) && same (x.frequency, o.frequency)
           && same (x.samples, o.samples) && same (x.real, o.real) && same (x.imaginary, o.imaginary)
           && same (x.phase, o.phase) && x.n == o.n && x.bins == o.bins && x.windowType == o.windowType
           && x.fundamentalBin == o.fundamentalBin && x.keepSamples == o.keepSamples
           && x.keepComplex == o.keepComplex;
}

bool operator== (const WindowStats& x, const WindowStats& o)
{
    return x.flag == o.flag && same (x.largest, o.largest) && same (x.smallest, o.smallest) && same (x.rms, o.rms)
           && same (x.meanSquare, o.meanSquare) && same (x.mean, o.mean);
}

bool StimCapFRValue::operator== (const StimCapFRValue& o) const
{
    return same (frequency, o.frequency) && same (levelDb, o.levelDb) && same (magnitude, o.magnitude)
           && same (relativeDb, o.relativeDb) && same (relativeGain, o.relativeGain) && same (reserved, o.reserved);
}

bool StimCapFRPoint::operator== (const StimCapFRPoint& o) const
{
    // Floats go through same() and integers through std::tie, which compares references with ==. A
    // float moved into the tie would lose the bitwise rule, and a NaN there would make a record
    // differ from its own copy.
    return flag == o.flag && same (level, o.level) && same (frequency, o.frequency)
           && same (snappedFrequency, o.snappedFrequency) && same (harmonicFrequency, o.harmonicFrequency)
           && same (harmonicSnapped, o.harmonicSnapped) && same (levelCorrection, o.levelCorrection)
           && same (harmonicBin, o.harmonicBin)
           && std::tie (averages, oscillatorMode, mode, bin, reserved, testId, reserved2)
                  == std::tie (o.averages, o.oscillatorMode, o.mode, o.bin, o.reserved, o.testId, o.reserved2);
}

bool StimCapStepStats::operator== (const StimCapStepStats& o) const
{
    return reserved == o.reserved && bin == o.bin && same (snappedFrequency, o.snappedFrequency)
           && same (level, o.level) && extraWindows == o.extraWindows && same (tolerance, o.tolerance)
           && same (lastDifference, o.lastDifference) && same (values, o.values);
}

bool StimCapFRData::operator== (const StimCapFRData& o) const
{
    // The vectors use their own ==, which checks the length and then calls the operators above for
    // each element, so the bitwise rule for floats holds inside them too. The two harmonic fields
    // are arrays of four vectors and go through the general same().
    return flag == o.flag && points == o.points && fundamentals == o.fundamentals && spare == o.spare
           && spectra == o.spectra && same (harmonics, o.harmonics) && same (harmonicRatios, o.harmonicRatios)
           && statistics == o.statistics && quality == o.quality;
}

bool StimCapStep::operator== (const StimCapStep& o) const
{
    return same (level, o.level) && same (amplitude, o.amplitude) && same (frequency, o.frequency)
           && same (snappedFrequency, o.snappedFrequency) && same (reference, o.reference)
           && std::tie (harmonics, subId, testId, bin, alternateWaveform, spareFlag, weight)
                  == std::tie (o.harmonics, o.subId, o.testId, o.bin, o.alternateWaveform, o.spareFlag, o.weight);
}

bool StimCapTransferPoint::operator== (const StimCapTransferPoint& o) const
{
    return reserved == o.reserved && same (inputAmplitude, o.inputAmplitude)
           && same (outputMagnitude, o.outputMagnitude);
}

bool StimCapStepData::operator== (const StimCapStepData& o) const
{
    return flag == o.flag && steps == o.steps && spectra == o.spectra && transfer == o.transfer
           && statistics == o.statistics && quality == o.quality && kneeIndex == o.kneeIndex
           && same (kneeLevel, o.kneeLevel);
}

bool StimCapLevelData::operator== (const StimCapLevelData& o) const
{
    return flag == o.flag && stats == o.stats && same (gain, o.gain) && same (gainDb, o.gainDb)
           && same (further, o.further) && quality == o.quality;
}

bool StimCapWaveSegment::operator== (const StimCapWaveSegment& o) const
{
    return same (level, o.level) && same (upperFrequency, o.upperFrequency) && same (floorDb, o.floorDb)
           && same (amplitude, o.amplitude) && same (frequency, o.frequency) && same (bandLimit, o.bandLimit)
           && same (parameters, o.parameters) && same (settings, o.settings) && same (durationMs, o.durationMs)
           && std::tie (mode, reserved, testId, reserved2, fileName, flag)
                  == std::tie (o.mode, o.reserved, o.testId, o.reserved2, o.fileName, o.flag);
}

bool StimCapWaveData::operator== (const StimCapWaveData& o) const
{
    // invertedPolarity is left out on purpose: a record read from a file has it at false, and
    // comparing it would make a saved inverted capture differ from its reloaded copy.
    return flag == o.flag && same (response, o.response) && same (reference, o.reference)
           && statistics == o.statistics && segment == o.segment && quality == o.quality;
}

bool StimCapLatencyEntry::operator== (const StimCapLatencyEntry& o) const
{
    return same (valuesA, o.valuesA) && wordA == o.wordA && same (valuesB, o.valuesB) && same (words, o.words)
           && version == o.version;
}

bool StimCapLatencyData::operator== (const StimCapLatencyData& o) const
{
    return reserved == o.reserved && same (latencyMs, o.latencyMs) && latencySamples == o.latencySamples
           && resultId == o.resultId && flag == o.flag && entries == o.entries && spectra == o.spectra
           && valueA == o.valueA && valueB == o.valueB;
}

bool StimCapTestResult::operator== (const StimCapTestResult& o) const
{
    // valid takes part, so a result differs from its own filed copy. One built with valid 0 and
    // stored under 9 comes back from get(9) with valid 9 and is not equal to the original.
    return format == o.format && test == o.test && frequencyResponse == o.frequencyResponse && steps == o.steps
           && levels == o.levels && wave == o.wave && latency == o.latency && valid == o.valid;
}

//==============================================================================
void StimCapTestList::addTest (const TGStimCap_Test& test)
{
    // Removing before appending moves a re-added test to the end: ids 9, 45, 137 become 45, 137, 9
    // when 9 is added again. Since the list is ordered, this also changes the test's place in it.
    removeTest (test.id);
    tests.push_back (test);
}

// Takes out one match only. If an id is in the list twice, the second entry remains and find()
// returns it from then on. False means the id was not there and nothing changed.
bool StimCapTestList::removeTest (uint32_t id)
{
    const auto it = std::find_if (tests.begin(), tests.end(), [id] (const TGStimCap_Test& t) { return t.id == id; });
    if (it == tests.end())
        return false;
    tests.erase (it);
    return true;
}

// The pointer leads into the vector, so any later add, remove or clear can leave it dangling. Copy
// the test if it has to outlive a change to the list.
const TGStimCap_Test* StimCapTestList::find (uint32_t id) const
{
    for (const auto& t : tests)
        if (t.id == id)
            return &t;
    return nullptr;
}

// Appends directly, without the id check of addTest, so a second call on the same list leaves each
// id in it twice. The order of the calls is the order of the tests.
void StimCapTestList::addDefaultTests (int unit, float levelOffset)
{
    // Fields not passed in keep the defaults of the test record.
    auto make = [] (uint32_t type, uint32_t id, float amplitude, float frequency, float levelDb) {
        TGStimCap_Test t;
        t.type = type;
        t.id = id;
        t.amplitude = amplitude;
        t.frequency = frequency;
        t.levelDb = levelDb;
        return t;
    };
    if (unit == 0)
    {
        // The offset is taken off here because the latency adaptor passes levelDb on unchanged: an
        // offset of 3 gives -4 dB.
        tests.push_back (make (testLatency, stimCapIds::latency, 0.1f, 1000.0f, -1.0f - levelOffset));
        // The -1 values in the two ladder tests are fillers: stimCapStepPlan takes their levels,
        // slots and frequency from its own tables and constants and reads only the type and id.
        tests.push_back (make (testStepCalibration, stimCapIds::stepCalibration, -1.0f, -1.0f, -1.0f));
        tests.push_back (make (testTransfer27, stimCapIds::transfer, -1.0f, 200.0f, -1.0f));
    }
    else if (unit == 1)
    {
        // The amplitudes of this test and the next are their nominal levels in linear form: -1 dB
        // is about 0.891 and -10 dB about 0.316.
        tests.push_back (make (testTransferMinus1, stimCapIds::modelTransferMinus1, 0.891251f, 200.0f,
                               -1.0f - levelOffset));
        tests.push_back (make (testTransferMinus10, stimCapIds::modelTransferMinus10, 0.3162f, 200.0f, -10.0f));
        tests.push_back (make (testTransfer27, stimCapIds::modelTransfer, -1.0f, 200.0f, -1.0f));
    }
}

//==============================================================================
bool StimCapResultMap::store (uint32_t id, StimCapTestResult result)
{
    // A second result for the same id is dropped and the first stays as it was. The false return
    // is the only sign of that, so a caller who means to overwrite has to use replace().
    if (results.count (id) != 0)
        return false;
    // The stamp is what isValid() reads. Under id 0 it stays 0, so such a result is found with
    // contains() and not with isValid().
    result.valid = id;
    results.emplace (id, std::move (result));
    return true;
}

void StimCapResultMap::replace (uint32_t id, StimCapTestResult result)
{
    result.valid = id;
    // Indexing creates a default entry when the id is new, so this files a first result as well as
    // overwriting an earlier one.
    results[id] = std::move (result);
}

StimCapTestResult StimCapResultMap::get (uint32_t id) const
{
    const auto it = results.find (id);
    // Returning a copy keeps the caller's result intact when the entry is later replaced or
    // erased, at the cost of copying all its vectors. The default for a missing id has valid 0.
    return it != results.end() ? it->second : StimCapTestResult {};
}

const TGStimCap_Test* findModelTest (const StimCapTestList& runTests, const StimCapTestList& modelTests, uint32_t id)
{
    // When both lists hold the id, the run's own test wins. The result is null only if neither has
    // it, and the pointer lasts only as long as the list it came from stays unchanged.
    if (const auto* t = runTests.find (id))
        return t;
    return modelTests.find (id);
}
} // namespace kvtTG
