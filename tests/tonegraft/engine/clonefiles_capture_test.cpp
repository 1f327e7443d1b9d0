/*
 * Checks the capture file format byte by byte, then the saving and loading of whole units on disk.
 * Bytes builds files by hand, so that encoder and decoder are held to the layout itself and not
 * just to each other. The rich helpers give records telling values, which encoded and decoded
 * carry through memory and fill copies into a fake unit. The format tests work on byte vectors
 * alone; the later ones go through TGCloneFiles in a temporary folder, and the last sends commands
 * to a fake engine whose save succeeds or fails.
 */
#include "enginefakes.h"

#include "tonegraft/engine/clonefiles/capturefile.h"
#include "tonegraft/engine/clonefiles/tgclonefiles.h"

#include <gtest/gtest.h>

#include "tests/support/qvtestfiles.h"
#include "tests/support/unwritablefolder.h"

#include <cstring>

using namespace kvtTG;

namespace
{
// Little-endian values appended as the archive lays them out, written by
// hand from the layout rather than by the encoder.
struct Bytes
{
    std::vector<uint8_t> b;

    // Each appender returns the same object, so a record reads as one chain in file order.
    // Shifting puts the low byte first whatever the machine's own byte order: u32 (59) adds 3b 00
    // 00 00.
    Bytes& u32 (uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back (static_cast<uint8_t> (v >> (8 * i)));
        return *this;
    }
    Bytes& u64 (uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b.push_back (static_cast<uint8_t> (v >> (8 * i)));
        return *this;
    }
    Bytes& f32 (float v)
    {
        uint32_t bits;
        // Copying the bits gives the float's exact pattern without reading one type through a
        // pointer to another, which C++ does not allow.
        std::memcpy (&bits, &v, 4);
        return u32 (bits);
    }
    Bytes& f64 (double v)
    {
        uint64_t bits;
        std::memcpy (&bits, &v, 8);
        return u64 (bits);
    }
    Bytes& byte (uint8_t v)
    {
        b.push_back (v);
        return *this;
    }
    // The records' real values take eight bytes each in the file and are narrowed to float when
    // read; the clean level, written with f32, is the exception.
    Bytes& f64s (std::initializer_list<double> vs)
    {
        for (double v : vs)
            f64 (v);
        return *this;
    }
    Bytes& emptySeqs (int n)
    {
        // An empty sequence is nothing but its 64-bit count of zero, so emptySeqs (12) adds 96
        // zero bytes. A filled one has its count followed by its elements.
        for (int i = 0; i < n; ++i)
            u64 (0);
        return *this;
    }
};

// A test record: flag, type, id, option, then ten values.
void testRecord (Bytes& b, uint32_t type, uint32_t id)
{
    // Four words and ten doubles make 4 * 4 + 10 * 8 = 96 bytes, a size the offset sum in the
    // damage test relies on. The values differ so that a shifted read shows: 440 must land in
    // frequency and the last, 77, in spare.
    b.u32 (1).u32 (type).u32 (id).u32 (9);
    b.f64s ({ 0.25, -3.0, 440.0, 2000.0, -12.0, -90.0, -6.0, 0.5, -0.5, 77.0 });
}

// The frequency-response, step, level and waveform records of format 0 and
// flag 0, every sequence empty.
void oldRecords (Bytes& b)
{
    // The flag at the head of a record decides which fields are read after it, so a flag and its
    // fields have to change together. Raising one alone would make the reader take the next
    // record's bytes for the extra fields.
    b.u32 (0).emptySeqs (12);                               // frequency response
    b.u32 (0).emptySeqs (3);                                // steps
    // 0.09 is the square of the 0.3 before it and comes after the mean of 0.01; reading the last
    // two the other way round would swap them. The gain of 2 is followed by its decibels, 20 *
    // log10 (2) = 6.0206.
    b.u32 (0).u32 (0).f64s ({ 0.9, -0.8, 0.3, 0.01, 0.09 })  // level: its flag, window stats
        .f64s ({ 2.0, 6.0206, 1.5, -1.5 });
    b.u32 (0).emptySeqs (1);                                 // waveform: flag, response
    b.u32 (0).f64s ({ -20.0, -100.0, 0.5, 300.0, 1500.0 }).u32 (4).u32 (59).u32 (3);
    // Text is a 64-bit byte count and then the bare bytes, with no closing zero.
    b.u64 (3).byte ('a').byte ('.').byte ('w');
    // The first of the four settings is stored as a double and the other three as words, so 6.0
    // must come back as the integer 6 in settings[0].
    b.f64s ({ 18000.0, 1.0, 2.0, 3.0, 4.0, 5.0 }).f64 (6.0).u32 (7).u32 (8).u32 (9);
    b.u32 (1).f64s ({ 0.1, -0.1, 0.05, 0.0, 0.0025 });
}

StimCapSpectrum richSpectrum (float seed)
{
    // The seed moves only the first magnitudes and the fundamental, which is enough to tell one
    // spectrum from another. Both keep flags are set, so a round trip also covers the second
    // copies of the samples and the complex parts.
    StimCapSpectrum s;
    s.magnitude = { seed, 0.5f * seed };
    s.normalisedMagnitude = { 1.0f, 0.5f };
    s.magnitudeDb = { -1.0f, -7.0f };
    s.normalisedMagnitudeDb = { 0.0f, -6.0f };
    s.frequency = { 0.0f, 11.71875f };
    // 1 / 3 fills the whole float mantissa, so it comes back equal only if no precision is lost on
    // the way; widening to double and narrowing again keeps it.
    s.samples = { 0.1f, -0.2f, 0.3f, 1.0f / 3.0f };
    s.real = { 0.7f, 0.1f };
    s.imaginary = { -0.3f, 0.2f };
    s.phase = { 0.25f, -0.125f };
    s.fundamentalFrequency = 200.0f + seed;
    s.thd = 1.25f;
    s.evenDistortion = 0.5f;
    s.oddDistortion = 0.75f;
    s.evenToOdd = 0.6666667f;
    s.spectralEnergy = 3.5f;
    s.meanSpectralEnergy = 0.1f;
    s.normalisedSpectralEnergy = 0.2f;
    s.meanNormalisedSpectralEnergy = 0.3f;
    s.binWidth = 11.71875f;
    s.sampleRate = 48000.0f;
    s.rms = 0.7071068f;
    s.peak = 0.99f;
    s.largest = 0.99f;
    s.smallest = -0.98f;
    s.mean = 1e-7f;
    s.windowSum = 2048.5f;
    s.centroid = 1234.5f;
    s.lowToHigh = 2.5f;
    s.spread = 321.0f;
    s.n = 8192;
    s.bins = 4096;
    s.windowType = 2;
    s.fundamentalBin = 17;
    s.keepSamples = 1;
    s.keepComplex = 1;
    return s;
}

StimCapStepStats richStats (float seed)
{
    StimCapStepStats s;
    s.bin = 17;
    s.extraWindows = 3;
    // Bin 17 and this frequency belong together: 17 * 11.71875, the bin width in richSpectrum, is
    // 199.21875.
    s.snappedFrequency = 199.21875f;
    s.level = -20.0f + seed;
    s.tolerance = 0.05f;
    s.values = { 0.1f, 1.0f / 7.0f, -3.0f };
    s.lastDifference = 0.0125f;
    return s;
}

// A result with every stored field set apart from its default, and every
// sequence filled, so a field read into another's place shows.
StimCapTestResult richResult (uint32_t id, float seed)
{
    // Fields the file leaves out, such as the test's name and the knee values, are not set here,
    // so a result can be compared whole after a round trip. The id is repeated in each part that
    // keeps its own copy, but latency.resultId is 45 for every result.
    StimCapTestResult r;
    r.valid = id;
    r.test.type = 4;
    r.test.id = id;
    r.test.option = 3;
    r.test.amplitude = 0.3f + seed;
    r.test.level = -2.5f;
    r.test.frequency = 210.0f;
    r.test.spare = 999.0f;
    r.test.durationMs = 1500.0f;
    r.test.levelDb = -4.5f;
    r.test.floorDb = -110.0f;
    r.test.target = -9.0f;
    r.test.upperBound = 0.6f;
    r.test.lowerBound = -0.6f;

    StimCapFRPoint p;
    p.level = -6.0f;
    p.frequency = 100.0f + seed;
    p.snappedFrequency = 99.6f;
    // One element of each harmonic array is set, each at a different index, so an array read one
    // place off does not compare equal.
    p.harmonicFrequency[2] = 400.5f;
    p.harmonicSnapped[3] = 501.0f;
    p.harmonicBin[1] = 31;
    p.averages = 4;
    p.oscillatorMode = 4;
    p.mode = 1;
    p.bin = 9;
    p.reserved = 5;
    p.testId = id;
    p.reserved2 = 6;
    auto& fr = r.frequencyResponse;
    fr.points = { p, p };
    fr.points[1].frequency = 1.0f / 3.0f;
    StimCapFRValue v { 100.0f, -3.0f, 0.7079f, -0.5f, 0.944f, 0.0f };
    fr.fundamentals = { v };
    fr.spare = { v, v };
    fr.spectra = { richSpectrum (seed) };
    fr.harmonics[3] = { v };
    fr.harmonicRatios[1] = { v };
    fr.statistics = { richStats (seed) };
    fr.quality = 2;

    StimCapStep step;
    step.level = -25.0f;
    step.amplitude = 0.056f;
    step.frequency = 200.0f;
    step.snappedFrequency = 199.2f;
    step.reference = 0.4f;
    step.harmonics = 5;
    step.subId = 43;
    step.testId = id;
    step.bin = 17;
    step.alternateWaveform = 1;
    step.spareFlag = 2;
    r.steps.steps = { step };
    // The seeds are shifted from part to part: with seed 1 the response uses 1, the steps 2 and 3,
    // and the latency 4. A spectrum read into another part's list therefore shows.
    r.steps.spectra = { richSpectrum (seed + 1.0f) };
    r.steps.transfer = { { 0, 0.1f, 0.2f }, { 0, 0.5f, 0.45f } };
    r.steps.statistics = { richStats (seed + 2.0f) };
    r.steps.quality = 3;

    r.levels.stats = { 1, 0.9f, -0.8f, 0.3f, 0.09f, 0.01f };
    r.levels.gain = 2.0f;
    r.levels.gainDb = 6.0206f;
    r.levels.further[0] = 1.5f;
    r.levels.further[1] = -1.5f;
    r.levels.further[2] = 0.25f;

    r.wave.response = { 0.1f, -0.2f };
    r.wave.reference = { 0.3f };
    r.wave.statistics = { 1, 0.2f, -0.2f, 0.1f, 0.01f, 0.0f };
    auto& s = r.wave.segment;
    s.level = -20.0f;
    s.floorDb = -100.0f;
    s.amplitude = 0.5f;
    s.frequency = 300.0f;
    s.bandLimit = 18000.0f;
    s.parameters[4] = 4.5f;
    s.settings[0] = 123456;
    s.settings[3] = 9;
    s.durationMs = 1500.0f;
    s.mode = 4;
    s.reserved = 3;
    s.testId = id;
    // The accented letters are spelled as UTF-8 bytes, so the name has 10 characters but 12 bytes.
    // A length counted in characters would cut the name and shift everything read after it.
    s.fileName = "di \xc3\xa9t\xc3\xa9.wav";
    r.wave.quality = 1;

    r.latency.resultId = 45;
    r.latency.latencyMs = 5.3333335f;
    r.latency.latencySamples = 256;
    StimCapLatencyEntry e;
    for (int i = 0; i < 3; ++i)
        e.valuesA[i] = 0.5f * static_cast<float> (i + 1);
    e.wordA = 11;
    for (int i = 0; i < 6; ++i)
        e.valuesB[i] = -0.25f * static_cast<float> (i + 1);
    for (int i = 0; i < 7; ++i)
        e.words[i] = 100u + static_cast<uint32_t> (i);
    r.latency.entries = { e };
    r.latency.spectra = { richSpectrum (seed + 3.0f) };
    r.latency.valueA = 42;
    return r;
}

StimCapCaptureState richState()
{
    StimCapCaptureState s;
    // 43 is not among the keys 9 and 45: the reference id is stored as it stands, whether or not
    // there is a result for it.
    s.referenceTestId = 43;
    s.results[9] = richResult (9, 1.0f);
    s.results[45] = richResult (45, 2.0f);
    s.cleanLevel = -17.25f;
    s.runCounters = { 1, 2, 3, 4, 5 };
    return s;
}

StimCapCaptureState decoded (const std::vector<uint8_t>& bytes, CaptureFileResult* outcome = nullptr)
{
    StimCapCaptureState s;
    const auto r = decodeCaptureFile (bytes.data(), bytes.size(), s);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and compiles only
    // in a void function. After a failed decode the caller still gets a state, with the failure
    // already recorded.
    EXPECT_TRUE (r.ok) << r.error;
    if (outcome != nullptr)
        *outcome = r;
    return s;
}

std::vector<uint8_t> encoded (const StimCapCaptureState& s)
{
    const auto block = encodeCaptureFile (s);
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return { p, p + block.getSize() };
}

void patchU64 (std::vector<uint8_t>& b, size_t at, uint64_t v)
{
    // Overwrites eight bytes in place, low byte first, without growing the vector or checking its
    // size: at + 8 must not pass the end.
    for (int i = 0; i < 8; ++i)
        b[at + static_cast<size_t> (i)] = static_cast<uint8_t> (v >> (8 * i));
}
} // namespace

TEST (CaptureFileFormat, AnEmptyUnitIsFortyFourBytesLaidOutAsTheArchive)
{
    StimCapCaptureState s;
    s.referenceTestId = 21;
    s.cleanLevel = -3.5f;
    s.runCounters = { 7, 0, 0, 0, 0xfffffffeu };
    Bytes want;
    // Version, reference id, a 64-bit result count, the clean level, one more word and the five
    // counters: 4 + 4 + 8 + 4 + 4 + 20 = 44. The last counter needs all 32 bits, so a signed or
    // narrower field would show.
    want.u32 (2).u32 (21).u64 (0).f32 (-3.5f).u32 (0).u32 (7).u32 (0).u32 (0).u32 (0).u32 (0xfffffffeu);
    EXPECT_EQ (encoded (s), want.b);
    EXPECT_EQ (want.b.size(), 44u);

    const auto back = decoded (want.b);
    EXPECT_EQ (back.referenceTestId, 21u);
    EXPECT_EQ (back.cleanLevel, -3.5f);
    EXPECT_EQ (back.runCounters, s.runCounters);
}

TEST (CaptureFileFormat, AVersionZeroFileOfOldRecordsKeepsTheDefaultsOfWhatItLacks)
{
    // File version 0: no clean level, no counters; one result of format 0,
    // so neither latency part; every record of flag 0.
    Bytes b;
    // File version, reference id, one result and its key. The next line opens the record itself
    // with its own format and the valid word, which is stored apart from the key though both are
    // 59 here.
    b.u32 (0).u32 (36).u64 (1).u32 (59);
    b.u32 (0).u32 (59);
    testRecord (b, 11, 59);
    oldRecords (b);

    StimCapCaptureState s;
    s.cleanLevel = 5.0f;
    const auto back = decoded (b.b);
    EXPECT_EQ (back.referenceTestId, 36u);
    EXPECT_EQ (back.cleanLevel, 0.0f);
    EXPECT_EQ (back.runCounters, (std::array<uint32_t, 5> {}));
    ASSERT_EQ (back.results.size(), 1u);
    const auto& r = back.results.at (59);
    EXPECT_EQ (r.format, 0u);
    EXPECT_EQ (r.valid, 59u);
    EXPECT_EQ (r.test.type, 11u);
    EXPECT_EQ (r.test.option, 9u);
    EXPECT_EQ (r.test.frequency, 440.0f);
    EXPECT_EQ (r.test.spare, 77.0f);
    EXPECT_TRUE (r.test.name.empty());
    // Compared with a fresh object rather than a number, so the check follows the default if that
    // is changed.
    EXPECT_EQ (r.test.upperFrequency, TGStimCap_Test {}.upperFrequency);
    EXPECT_EQ (r.levels.flag, 0u);
    EXPECT_EQ (r.levels.stats.mean, 0.01f);        // mean before mean square in the file
    EXPECT_EQ (r.levels.stats.meanSquare, 0.09f);
    EXPECT_EQ (r.levels.further[2], StimCapLevelData {}.further[2]);  // flag 0: not stored
    EXPECT_EQ (r.wave.segment.fileName, "a.w");
    EXPECT_EQ (r.wave.segment.settings[0], 6u);
    EXPECT_EQ (r.wave.segment.settings[3], 9u);
    EXPECT_EQ (r.wave.segment.testId, 59u);
    EXPECT_EQ (r.wave.segment.reserved, 3u);
    EXPECT_EQ (r.wave.quality, 0u);  // wave flag 0
    EXPECT_TRUE (r.wave.reference.empty());
    EXPECT_EQ (r.latency, StimCapLatencyData {});
}

TEST (CaptureFileFormat, AKeptComplexSpectrumIsReadWithItsSecondCopy)
{
    // A result of format 2 whose steps hold one spectrum of flag 1 with both
    // keep flags set: samples, real and imaginary parts follow a second time.
    Bytes b;
    b.u32 (2).u32 (21).u64 (1).u32 (9);
    b.u32 (2).u32 (9);
    testRecord (b, 4, 9);
    b.u32 (0).emptySeqs (12);     // frequency response
    b.u32 (0).emptySeqs (1);      // steps: flag, no steps
    b.u64 (1).u32 (1);            // one spectrum, flag 1
    b.u64 (1).f64 (0.5);          // magnitude
    b.emptySeqs (4);              // normalised, dB, normalised dB, frequency
    b.u64 (1).f64 (9.0);          // samples, first copy
    b.u64 (1).f64 (8.0);          // real, first copy
    b.u64 (1).f64 (7.0);          // imaginary, first copy
    // Seventeen values numbered in file order, so each one tells its place: windowSum must come
    // back as 17, the last before the whole numbers.
    for (int i = 0; i < 17; ++i)
        b.f64 (i + 1.0);
    b.u32 (16).u32 (8).u32 (7).u32 (2).byte (1).byte (1);
    b.u64 (1).f64 (-9.0);                        // samples again
    // Two values here against one in the first copy. Getting back exactly these two shows that the
    // second copy replaces the first instead of being added to it, and is read by its own count.
    b.u64 (2).f64 (-8.0).f64 (-8.5);             // real again
    b.u64 (1).f64 (-7.0);                        // imaginary again
    b.u64 (0);                                   // transfer
    b.u32 (0).u32 (0).f64s ({ 0, 0, 0, 0, 0 }).f64s ({ 1, 0, 1, -1 });  // level, flag 0
    b.u32 (0).emptySeqs (1);
    b.u32 (0).f64s ({ 0, 0, 0, 0, 0 }).u32 (0).u32 (0).u32 (0).u64 (0).f64s ({ 0, 0, 0, 0, 0, 0 }).f64 (0);
    b.u32 (0).u32 (0).u32 (0);
    b.u32 (1).f64s ({ 0, 0, 0, 0, 0 });
    // Format 2 makes the reader expect both latency parts, so anything left out here would be
    // taken from the clean level and counters behind them.
    b.u32 (0).u32 (45).f64 (2.5).u32 (120);      // latency part one
    b.u32 (0).u64 (0).u64 (0);                   // part two, flag 0: no value after
    b.f32 (-1.0f).u32 (0).u32 (1).u32 (2).u32 (3).u32 (4).u32 (5);

    const auto back = decoded (b.b);
    const auto& sp = back.results.at (9).steps.spectra.at (0);
    EXPECT_EQ (sp.samples, std::vector<float> { -9.0f });
    EXPECT_EQ (sp.real, (std::vector<float> { -8.0f, -8.5f }));
    EXPECT_EQ (sp.imaginary, std::vector<float> { -7.0f });
    EXPECT_EQ (sp.windowSum, 17.0f);
    EXPECT_EQ (sp.fundamentalBin, 2u);
    EXPECT_TRUE (sp.phase.empty());                          // flag 1: no phase
    EXPECT_EQ (sp.centroid, StimCapSpectrum {}.centroid);    // nor the flag-3 values
    const auto& lat = back.results.at (9).latency;
    EXPECT_EQ (lat.latencySamples, 120u);
    EXPECT_EQ (lat.latencyMs, 2.5f);
    EXPECT_EQ (lat.flag, 0u);
    // The counters are the last thing in the file, so finding 1 to 5 here also shows that
    // everything before them was read at its right length.
    EXPECT_EQ (back.runCounters, (std::array<uint32_t, 5> { 1, 2, 3, 4, 5 }));
}

TEST (CaptureFileFormat, ARoundTripGivesBackEverySavedFieldAndDefaultsTheSkippedOnes)
{
    auto state = richState();
    // The nine fields set here have no place in the file. Giving them values first shows that they
    // are really dropped; a further field that is not stored belongs both here and in the list of
    // resets below.
    state.results[9].test.name = L"di.wav";
    state.results[9].test.stepDb = -5.0f;
    state.results[9].test.upperFrequency = 12000.0f;
    state.results[9].frequencyResponse.points[0].levelCorrection = 2.0f;
    state.results[9].steps.kneeIndex = 4;
    state.results[9].steps.kneeLevel = -30.0f;
    state.results[9].wave.segment.upperFrequency = 4000.0f;
    state.results[9].wave.segment.reserved2 = 8;
    state.results[9].latency.valueB = 17;

    const auto back = decoded (encoded (state));
    EXPECT_EQ (back.referenceTestId, 43u);
    EXPECT_EQ (back.cleanLevel, -17.25f);
    EXPECT_EQ (back.runCounters, state.runCounters);
    ASSERT_EQ (back.results.size(), 2u);
    EXPECT_EQ (back.results.at (45), state.results.at (45));

    // The fields the archive does not keep come back as a new record has them.
    auto expected = state.results.at (9);
    expected.test.name.clear();
    expected.test.stepDb = TGStimCap_Test {}.stepDb;
    expected.test.upperFrequency = TGStimCap_Test {}.upperFrequency;
    expected.frequencyResponse.points[0].levelCorrection = 0.0f;
    expected.steps.kneeIndex = 0;
    expected.steps.kneeLevel = 0.0f;
    expected.wave.segment.upperFrequency = StimCapWaveSegment {}.upperFrequency;
    expected.wave.segment.reserved2 = 0;
    expected.latency.valueB = 0;
    EXPECT_EQ (back.results.at (9), expected);
}

TEST (CaptureFileFormat, ARepeatedKeyKeepsItsFirstRecord)
{
    StimCapCaptureState s;
    s.results[9] = richResult (9, 1.0f);
    s.results[10] = richResult (10, 5.0f);
    auto bytes = encoded (s);
    // The second key sits right after the first record.
    StimCapCaptureState one;
    one.results[9] = s.results[9];
    // A file holding only result 9, less its 44 fixed bytes, gives the length of one entry with
    // its key. The version, reference id and count, 16 bytes, come before it.
    const size_t secondKey = 4 + 4 + 8 + (encoded (one).size() - 44);
    ASSERT_EQ (bytes[secondKey], 10);
    // Keys are little-endian, so changing the low byte alone turns 10 into 9. The records were
    // made with seeds 1 and 5, so the last check tells which of them was kept.
    bytes[secondKey] = 9;
    const auto back = decoded (bytes);
    ASSERT_EQ (back.results.size(), 1u);
    EXPECT_EQ (back.results.at (9), s.results[9]);
}

TEST (CaptureFileFormat, DamagedFilesFailWithAnErrorAndLeaveTheStateAsItWas)
{
    const auto good = encoded (richState());
    StimCapCaptureState kept;
    kept.referenceTestId = 99;
    kept.results[1] = richResult (1, 0.0f);
    const auto original = kept.results;

    auto failsCleanly = [&] (const std::vector<uint8_t>& bytes, const char* phrase) {
        // Each call starts from a new copy of kept, so what one damaged file changes cannot carry
        // over into the next check.
        StimCapCaptureState s = kept;
        const auto r = decodeCaptureFile (bytes.data(), bytes.size(), s);
        EXPECT_FALSE (r.ok);
        EXPECT_TRUE (r.error.contains (phrase)) << r.error;
        EXPECT_EQ (s.referenceTestId, 99u);
        EXPECT_EQ (s.results, original);
    };

    // Every shorter file ends early somewhere.
    for (size_t n = 0; n < good.size(); n += (n < 200 ? 1 : 37))
    {
        // Each length below 200 is tried, then every 37th. As 37 is odd, the later cuts fall at
        // changing places inside the eight-byte values.
        SCOPED_TRACE (n);
        failsCleanly ({ good.begin(), good.begin() + static_cast<long> (n) }, "could not be read");
    }

    // Counts far beyond the bytes present: of results, of a spectrum's
    // magnitudes (the first sequence of the first spectrum), of everything.
    for (uint64_t huge : { uint64_t { 1 } << 62, ~uint64_t { 0 }, uint64_t { 1000000 } })
    {
        auto bad = good;
        // Offset 8 is the result count, after the version and the reference id. 2^62 times a
        // four-byte element wraps to 0 in 64 bits, so a size check that multiplies first would let
        // that count pass.
        patchU64 (bad, 8, huge);
        failsCleanly (bad, "larger than the data");
    }
    StimCapCaptureState one;
    one.results[3].frequencyResponse.spectra = { richSpectrum (1.0f) };
    auto bad = encoded (one);
    // key, format, valid, test (96), fr flag, points, fundamentals, spare,
    // spectra count, spectrum flag: then the magnitude count.
    const size_t magnitudeCount = 16 + 4 + 8 + 96 + 4 + 8 + 8 + 8 + 8 + 4;
    // The sum is 164, and the byte there must be 2, the number of magnitudes in richSpectrum. If a
    // record before it changes size, this stops the test before the wrong bytes are patched.
    ASSERT_EQ (bad[magnitudeCount], 2);
    patchU64 (bad, magnitudeCount, uint64_t { 1 } << 40);
    failsCleanly (bad, "larger than the data");
}

//==============================================================================
namespace
{
struct TempFolder
{
    // made has to stay above dir: members are initialised in the order they are declared, and dir
    // takes its folder from made.
    qvtest::TempFolder made;
    juce::File dir = made.folder();
    std::string path (const char* name) const { return dir.getChildFile (name).getFullPathName().toStdString(); }
};

void fill (tgfakes::FakeCaptureUnit& unit, const StimCapCaptureState& s)
{
    unit.referenceId = s.referenceTestId;
    for (const auto& [id, r] : s.results)
        unit.results.replace (id, r);
    unit.cleanLevel = s.cleanLevel;
    unit.runCounters = s.runCounters;
}
} // namespace

TEST (CaptureFileIO, AUnitSavedAndLoadedComesBackAndKeepsItsTestList)
{
    TempFolder tmp;
    tgfakes::FakeCaptureUnit source, target, second;
    fill (source, richState());
    TGCloneFiles files;
    ASSERT_TRUE (files.saveCaptureFile (tmp.path ("amp.cap"), source)) << files.getLastError();

    target.addDefaultTests (0);
    const auto listBefore = target.tests.all();
    // Result 77 is not in the file, so it shows whether a load replaces the unit's results or
    // merges into them.
    target.results.store (77, richResult (77, 0.0f));
    ASSERT_TRUE (files.loadCaptureFile (tmp.path ("amp.cap"), target, second)) << files.getLastError();
    EXPECT_EQ (target.results.all(), source.results.all());  // result 77 is gone
    EXPECT_EQ (target.referenceId, 43u);
    EXPECT_EQ (target.cleanLevel, -17.25f);
    EXPECT_EQ (target.runCounters, source.runCounters);
    EXPECT_EQ (target.tests.all(), listBefore);
    EXPECT_EQ (second.tests.size(), 0u);  // no level results: no follow-up tests
}

TEST (CaptureFileIO, ALoadWithLevelResultsGivesTheSecondUnitItsWaveformTests)
{
    TempFolder tmp;
    tgfakes::FakeCaptureUnit source, target, second;
    auto s = richState();
    s.results[59] = richResult (59, 0.0f);
    // -14 and -33 differ from the -4.5 richResult gives, so the checks below tell which result
    // each new test took its level from: 39 from 59, and 133 from 130.
    s.results[59].test.levelDb = -14.0f;
    s.results[130] = richResult (130, 0.0f);
    s.results[130].test.levelDb = -33.0f;
    fill (source, s);
    TGCloneFiles files;
    ASSERT_TRUE (files.saveCaptureFile (tmp.path ("amp.cap"), source));
    target.levelResults = true;
    ASSERT_TRUE (files.loadCaptureFile (tmp.path ("amp.cap"), target, second));
    ASSERT_TRUE (second.tests.contains (39));
    ASSERT_TRUE (second.tests.contains (133));
    EXPECT_EQ (second.tests.find (39)->type, 11u);
    EXPECT_EQ (second.tests.find (39)->levelDb, -14.0f);
    // The stored result has a floor of -110, so this value is the new test's own and not a copy.
    EXPECT_EQ (second.tests.find (39)->floorDb, -120.0f);
    EXPECT_EQ (second.tests.find (133)->type, 13u);
    EXPECT_EQ (second.tests.find (133)->levelDb, -33.0f);
    EXPECT_EQ (second.tests.find (133)->durationMs, 10000.0f);
}

TEST (CaptureFileIO, FailedWritesAndReadsAreReportedAndLoseNothing)
{
    TempFolder tmp;
    tgfakes::FakeCaptureUnit unit, other, second;
    fill (unit, richState());
    TGCloneFiles files;
    const auto path = tmp.path ("amp.cap");
    ASSERT_TRUE (files.saveCaptureFile (path, unit));
    juce::MemoryBlock before;
    ASSERT_TRUE (juce::File (path).loadFileAsData (before));

    // A read-only folder: the save fails, says why, and the earlier file is
    // whole.
    {
        // The guard lives only in this block, because short.cap has to be written into the same
        // folder further down.
        qvtest::UnwritableFolder guard (tmp.dir);
        if (guard.isActive())
        {
            // A changed level makes the state differ from the saved one, so a save that got
            // through would leave other bytes in the file.
            unit.cleanLevel = 1.0f;
            EXPECT_FALSE (files.saveCaptureFile (path, unit));
            EXPECT_TRUE (files.getLastError().contains ("could not be saved")) << files.getLastError();
            juce::MemoryBlock after;
            ASSERT_TRUE (juce::File (path).loadFileAsData (after));
            EXPECT_EQ (after, before);
        }
        else
            ADD_FAILURE() << "this file system cannot make a folder unwritable";
    }

    // Missing, truncated and empty paths: false, the unit untouched.
    other.results.store (5, richResult (5, 0.0f));
    const auto held = other.results.all();
    // Half of a good file begins with a valid header and breaks off later, so a load that filled
    // the unit while still reading would lose the result stored above.
    juce::File (tmp.path ("short.cap")).replaceWithData (before.getData(), before.getSize() / 2);
    for (const auto& bad : { tmp.path ("missing.cap"), tmp.path ("short.cap"), std::string() })
    {
        SCOPED_TRACE (bad);
        EXPECT_FALSE (files.loadCaptureFile (bad, other, second));
        EXPECT_FALSE (files.getLastError().isEmpty());
        EXPECT_EQ (other.results.all(), held);
    }

    // A unit without a recording to give saves nothing.
    struct NoCapture : tgfakes::FakeCaptureUnit
    {
        // Only the call that hands over the state is overridden, so the refusal comes from there,
        // before any file may appear.
        bool getCaptureState (StimCapCaptureState&) const override { return false; }
    } none;
    EXPECT_FALSE (files.saveCaptureFile (tmp.path ("none.cap"), none));
    EXPECT_FALSE (juce::File (tmp.path ("none.cap")).exists());
}

TEST (CaptureFileIO, TheEngineSaysWhenACaptureWasNotSaved)
{
    for (bool saveOk : { true, false })
    {
        // A new engine for each pass, so the recorded flag of the first cannot help the second.
        // The flag is asserted before the save, which leaves saveOk as the only difference between
        // the two statuses.
        tgfakes::FakeEngine f;
        f.files->saveOk = saveOk;
        CloningBlock block;
        block.command = 22;  // a loaded capture sets the recorded flag
        f.engine->process (block);
        ASSERT_TRUE (f.engine->isRecorded());
        block.command = 23;
        block.path = "/tmp/x.cap";
        f.engine->process (block);
        EXPECT_EQ (block.status, saveOk ? engineStatus::captureFileDone : engineStatus::captureFileNotSaved);
    }
}
