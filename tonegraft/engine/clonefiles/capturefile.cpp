#include "tonegraft/engine/clonefiles/capturefile.h"

#include "presets/atomicfile.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>

namespace kvtTG
{
namespace
{
// The versions each record is written with; the reader takes what the file
// says and decides from it which later parts are present.
constexpr uint32_t resultFormat = 2;
constexpr uint32_t testFlag = 1;
constexpr uint32_t frFlag = 1;
constexpr uint32_t frPointFlag = 1;
constexpr uint32_t stepDataFlag = 1;
constexpr uint32_t stepFlag = 1;
constexpr uint32_t spectrumFlag = 3;
constexpr uint32_t windowStatsFlag = 1;
constexpr uint32_t levelFlag = 1;
constexpr uint32_t waveFlag = 2;
constexpr uint32_t segmentFlag = 1;
constexpr uint32_t latencyFlag = 1;

// The fewest bytes one element of each sequence takes in a file. A count is
// believed only when that many elements could still follow, so no count can
// make the reader size anything beyond what the file holds.
constexpr uint64_t minFloat64 = 8;
constexpr uint64_t minFloat32 = 4;
constexpr uint64_t minTextByte = 1;
constexpr uint64_t minFRValue = 4 + 5 * 8;
constexpr uint64_t minFRPoint = 4 + 10 * 4 + 11 * 8 + 4;
constexpr uint64_t minSpectrum = 4 + 8 * 8 + 17 * 8 + 4 * 4 + 2;
constexpr uint64_t minStepStats = 4 + 2 * 4 + 3 * 8 + 8 + 4;
constexpr uint64_t minStep = 4 + 5 * 8 + 3 * 4 + 2 + 4;
constexpr uint64_t minTransfer = 4 + 2 * 8;
constexpr uint64_t minLatencyEntry = 4 + 2 * 4 + 3 * 8 + 2 * 4 + 6 * 8 + 8 + 3 * 4;
// A result of format 0 with every sequence empty and every optional part
// absent: its two words, the test, and the frequency-response, step, level
// and waveform records.
constexpr uint64_t minResult = 8 + (4 * 4 + 10 * 8) + (4 + 12 * 8) + (4 + 3 * 8) + (4 + 44 + 4 * 8)
                               + (4 + 8 + (4 + 5 * 8 + 3 * 4 + 8 + 6 * 8 + 8 + 3 * 4) + 44);

//==============================================================================
class Writer
{
public:
    explicit Writer (juce::MemoryOutputStream& s) : out (s) {}

    void byte (uint8_t v) { out.writeByte (static_cast<char> (v)); }
    void u32 (uint32_t v) { out.writeInt (static_cast<int> (v)); }
    void b32 (float v)
    {
        uint32_t bits;
        std::memcpy (&bits, &v, 4);
        u32 (bits);
    }
    void f64 (double v) { out.writeDouble (v); }
    void count (uint64_t n) { out.writeInt64 (static_cast<juce::int64> (n)); }
    void fseq (const std::vector<float>& v)
    {
        count (v.size());
        for (float x : v)
            f64 (x);
    }
    void rawseq (const std::vector<float>& v)
    {
        count (v.size());
        for (float x : v)
            b32 (x);
    }
    void text (const std::string& s)
    {
        count (s.size());
        out.write (s.data(), s.size());
    }

private:
    juce::MemoryOutputStream& out;
};

void write (Writer& w, const TGStimCap_Test& t)
{
    w.u32 (testFlag);
    w.u32 (t.type);
    w.u32 (t.id);
    w.u32 (t.option);
    for (float v : { t.amplitude, t.level, t.frequency, t.durationMs, t.levelDb, t.floorDb, t.target, t.upperBound,
                     t.lowerBound, t.spare })
        w.f64 (v);
}

void write (Writer& w, const StimCapFRValue& v)
{
    w.u32 (0);
    for (float x : { v.frequency, v.levelDb, v.magnitude, v.relativeDb, v.relativeGain })
        w.f64 (x);
}

void write (Writer& w, const std::vector<StimCapFRValue>& values)
{
    w.count (values.size());
    for (const auto& v : values)
        write (w, v);
}

void write (Writer& w, const StimCapSpectrum& s)
{
    w.u32 (spectrumFlag);
    for (const auto* v : { &s.magnitude, &s.normalisedMagnitude, &s.magnitudeDb, &s.normalisedMagnitudeDb, &s.frequency,
                           &s.samples, &s.real, &s.imaginary })
        w.fseq (*v);
    for (float x : { s.fundamentalFrequency, s.thd, s.evenDistortion, s.oddDistortion, s.evenToOdd, s.spectralEnergy,
                     s.meanSpectralEnergy, s.normalisedSpectralEnergy, s.meanNormalisedSpectralEnergy, s.binWidth,
                     s.sampleRate, s.rms, s.peak, s.largest, s.smallest, s.mean, s.windowSum })
        w.f64 (x);
    for (uint32_t x : { s.n, s.bins, s.windowType, s.fundamentalBin })
        w.u32 (x);
    w.byte (s.keepSamples);
    w.byte (s.keepComplex);
    if (s.keepSamples != 0)
        w.fseq (s.samples);
    if (s.keepComplex != 0)
    {
        w.fseq (s.real);
        w.fseq (s.imaginary);
    }
    w.fseq (s.phase);
    for (float x : { s.centroid, s.lowToHigh, s.spread })
        w.f64 (x);
}

void write (Writer& w, const std::vector<StimCapSpectrum>& spectra)
{
    w.count (spectra.size());
    for (const auto& s : spectra)
        write (w, s);
}

void write (Writer& w, const StimCapStepStats& s)
{
    w.u32 (0);
    w.u32 (s.bin);
    w.u32 (s.extraWindows);
    w.f64 (s.snappedFrequency);
    w.f64 (s.level);
    w.f64 (s.tolerance);
    w.rawseq (s.values);
    w.b32 (s.lastDifference);
}

void write (Writer& w, const std::vector<StimCapStepStats>& stats)
{
    w.count (stats.size());
    for (const auto& s : stats)
        write (w, s);
}

void write (Writer& w, const WindowStats& s)
{
    w.u32 (windowStatsFlag);
    for (float x : { s.largest, s.smallest, s.rms, s.mean, s.meanSquare })
        w.f64 (x);
}

void write (Writer& w, const StimCapFRData& fr)
{
    w.u32 (frFlag);
    w.count (fr.points.size());
    for (const auto& p : fr.points)
    {
        w.u32 (frPointFlag);
        for (uint32_t x : { p.averages, p.oscillatorMode, p.mode, p.bin, p.reserved, p.testId })
            w.u32 (x);
        for (uint32_t x : p.harmonicBin)
            w.u32 (x);
        w.f64 (p.level);
        w.f64 (p.frequency);
        w.f64 (p.snappedFrequency);
        for (float x : p.harmonicFrequency)
            w.f64 (x);
        for (float x : p.harmonicSnapped)
            w.f64 (x);
        w.u32 (p.reserved2);
    }
    write (w, fr.fundamentals);
    write (w, fr.spare);
    write (w, fr.spectra);
    for (const auto& h : fr.harmonics)
        write (w, h);
    for (const auto& h : fr.harmonicRatios)
        write (w, h);
    write (w, fr.statistics);
    w.u32 (fr.quality);
}

void write (Writer& w, const StimCapStepData& d)
{
    w.u32 (stepDataFlag);
    w.count (d.steps.size());
    for (const auto& s : d.steps)
    {
        w.u32 (stepFlag);
        for (float x : { s.level, s.amplitude, s.frequency, s.snappedFrequency, s.reference })
            w.f64 (x);
        w.u32 (s.subId);
        w.u32 (s.testId);
        w.u32 (s.bin);
        w.byte (s.alternateWaveform);
        w.byte (s.spareFlag);
        w.u32 (s.harmonics);
    }
    write (w, d.spectra);
    w.count (d.transfer.size());
    for (const auto& t : d.transfer)
    {
        w.u32 (0);
        w.f64 (t.inputAmplitude);
        w.f64 (t.outputMagnitude);
    }
    write (w, d.statistics);
    w.u32 (d.quality);
}

void write (Writer& w, const StimCapLevelData& l)
{
    w.u32 (levelFlag);
    write (w, l.stats);
    w.f64 (l.gain);
    w.f64 (l.gainDb);
    w.f64 (l.further[0]);
    w.f64 (l.further[1]);
    w.b32 (l.further[2]);
}

void write (Writer& w, const StimCapWaveData& d)
{
    w.u32 (waveFlag);
    w.fseq (d.response);
    const auto& s = d.segment;
    w.u32 (segmentFlag);
    for (float x : { s.level, s.floorDb, s.amplitude, s.frequency, s.durationMs })
        w.f64 (x);
    w.u32 (s.mode);
    w.u32 (s.testId);
    w.u32 (s.reserved);
    w.text (s.fileName);
    w.f64 (s.bandLimit);
    for (float x : s.parameters)
        w.f64 (x);
    w.f64 (static_cast<double> (s.settings[0]));
    for (int i = 1; i < 4; ++i)
        w.u32 (s.settings[i]);
    write (w, d.statistics);
    w.u32 (d.quality);
    w.fseq (d.reference);
}

void write (Writer& w, const StimCapLatencyData& l)
{
    w.u32 (0);
    w.u32 (l.resultId);
    w.f64 (l.latencyMs);
    w.u32 (l.latencySamples);

    w.u32 (latencyFlag);
    w.count (l.entries.size());
    for (const auto& e : l.entries)
    {
        w.u32 (0);
        w.u32 (e.words[6]);
        w.u32 (e.words[5]);
        for (float x : e.valuesA)
            w.f64 (x);
        w.u32 (e.wordA);
        w.u32 (e.words[4]);
        for (float x : e.valuesB)
            w.f64 (x);
        w.f64 (static_cast<double> (e.words[0]));
        for (int i = 1; i < 4; ++i)
            w.u32 (e.words[i]);
    }
    write (w, l.spectra);
    w.u32 (l.valueA);
}

void write (Writer& w, const StimCapTestResult& r)
{
    w.u32 (resultFormat);
    w.u32 (r.valid);
    write (w, r.test);
    write (w, r.frequencyResponse);
    write (w, r.steps);
    write (w, r.levels);
    write (w, r.wave);
    write (w, r.latency);
}

//==============================================================================
// Thrown inside the reader only; decode turns it into the file's error.
struct Malformed
{
    const char* what;
};

class Reader
{
public:
    explicit Reader (juce::InputStream& s) : in (s)
    {
        const auto total = in.getTotalLength();
        size = total < 0 ? 0 : static_cast<uint64_t> (total);
    }

    uint64_t remaining() const
    {
        const auto pos = static_cast<uint64_t> (std::max<juce::int64> (0, in.getPosition()));
        return pos >= size ? 0 : size - pos;
    }

    void take (void* dest, size_t n)
    {
        if (remaining() < n || in.read (dest, static_cast<int> (n)) != static_cast<int> (n))
            throw Malformed { "it ends before its last record" };
    }
    uint8_t byte()
    {
        uint8_t v;
        take (&v, 1);
        return v;
    }
    uint32_t u32()
    {
        uint8_t b[4];
        take (b, 4);
        return juce::ByteOrder::littleEndianInt (b);
    }
    float b32()
    {
        const uint32_t bits = u32();
        float v;
        std::memcpy (&v, &bits, 4);
        return v;
    }
    double f64()
    {
        uint8_t b[8];
        take (b, 8);
        const uint64_t bits = juce::ByteOrder::littleEndianInt64 (b);
        double v;
        std::memcpy (&v, &bits, 8);
        return v;
    }
    float f32 () { return static_cast<float> (f64()); }
    // A 32-bit field written widened to double; a value outside the field's
    // range (only a damaged file holds one) reads as 0 rather than as the
    // undefined conversion.
    uint32_t f64u32()
    {
        const double v = f64();
        return v >= 0.0 && v <= 4294967295.0 ? static_cast<uint32_t> (v) : 0u;
    }
    // A sequence's count, believed only when that many elements of at least
    // minBytes each still fit in the file.
    size_t count (uint64_t minBytes)
    {
        uint8_t b[8];
        take (b, 8);
        const uint64_t n = juce::ByteOrder::littleEndianInt64 (b);
        if (n > remaining() / minBytes)
            throw Malformed { "a count in it is larger than the data that follows" };
        return static_cast<size_t> (n);
    }
    void fseq (std::vector<float>& v)
    {
        const size_t n = count (minFloat64);
        v.resize (n);
        for (auto& x : v)
            x = f32();
    }
    void rawseq (std::vector<float>& v)
    {
        const size_t n = count (minFloat32);
        v.resize (n);
        for (auto& x : v)
            x = b32();
    }
    void text (std::string& s)
    {
        const size_t n = count (minTextByte);
        s.resize (n);
        if (n > 0)
            take (s.data(), n);
    }

private:
    juce::InputStream& in;
    uint64_t size = 0;
};

template <typename Element, typename ReadOne>
void readSequence (Reader& r, std::vector<Element>& out, uint64_t minBytes, ReadOne readOne)
{
    const size_t n = r.count (minBytes);
    out.assign (n, Element {});
    for (auto& e : out)
        readOne (e);
}

void read (Reader& r, TGStimCap_Test& t)
{
    t.flag = r.u32();
    t.type = r.u32();
    t.id = r.u32();
    t.option = r.u32();
    for (float* v : { &t.amplitude, &t.level, &t.frequency, &t.durationMs, &t.levelDb, &t.floorDb, &t.target,
                      &t.upperBound, &t.lowerBound, &t.spare })
        *v = r.f32();
}

void read (Reader& r, std::vector<StimCapFRValue>& values)
{
    readSequence (r, values, minFRValue, [&] (StimCapFRValue& v) {
        v.reserved = static_cast<float> (r.u32());
        for (float* x : { &v.frequency, &v.levelDb, &v.magnitude, &v.relativeDb, &v.relativeGain })
            *x = r.f32();
    });
}

void read (Reader& r, StimCapSpectrum& s)
{
    s.flag = r.u32();
    for (auto* v : { &s.magnitude, &s.normalisedMagnitude, &s.magnitudeDb, &s.normalisedMagnitudeDb, &s.frequency,
                     &s.samples, &s.real, &s.imaginary })
        r.fseq (*v);
    for (float* x : { &s.fundamentalFrequency, &s.thd, &s.evenDistortion, &s.oddDistortion, &s.evenToOdd,
                      &s.spectralEnergy, &s.meanSpectralEnergy, &s.normalisedSpectralEnergy,
                      &s.meanNormalisedSpectralEnergy, &s.binWidth, &s.sampleRate, &s.rms, &s.peak, &s.largest,
                      &s.smallest, &s.mean, &s.windowSum })
        *x = r.f32();
    for (uint32_t* x : { &s.n, &s.bins, &s.windowType, &s.fundamentalBin })
        *x = r.u32();
    s.keepSamples = r.byte();
    s.keepComplex = r.byte();
    if (s.flag >= 1)
    {
        if (s.keepSamples != 0)
            r.fseq (s.samples);
        if (s.keepComplex != 0)
        {
            r.fseq (s.real);
            r.fseq (s.imaginary);
        }
    }
    if (s.flag >= 2)
        r.fseq (s.phase);
    if (s.flag >= 3)
        for (float* x : { &s.centroid, &s.lowToHigh, &s.spread })
            *x = r.f32();
}

void read (Reader& r, std::vector<StimCapSpectrum>& spectra)
{
    readSequence (r, spectra, minSpectrum, [&] (StimCapSpectrum& s) { read (r, s); });
}

void read (Reader& r, std::vector<StimCapStepStats>& stats)
{
    readSequence (r, stats, minStepStats, [&] (StimCapStepStats& s) {
        s.reserved = r.u32();
        s.bin = r.u32();
        s.extraWindows = r.u32();
        s.snappedFrequency = r.f32();
        s.level = r.f32();
        s.tolerance = r.f32();
        r.rawseq (s.values);
        s.lastDifference = r.b32();
    });
}

void read (Reader& r, WindowStats& s)
{
    s.flag = r.u32();
    for (float* x : { &s.largest, &s.smallest, &s.rms, &s.mean, &s.meanSquare })
        *x = r.f32();
}

void read (Reader& r, StimCapFRData& fr)
{
    fr.flag = r.u32();
    readSequence (r, fr.points, minFRPoint, [&] (StimCapFRPoint& p) {
        p.flag = r.u32();
        for (uint32_t* x : { &p.averages, &p.oscillatorMode, &p.mode, &p.bin, &p.reserved, &p.testId })
            *x = r.u32();
        for (auto& x : p.harmonicBin)
            x = r.u32();
        p.level = r.f32();
        p.frequency = r.f32();
        p.snappedFrequency = r.f32();
        for (auto& x : p.harmonicFrequency)
            x = r.f32();
        for (auto& x : p.harmonicSnapped)
            x = r.f32();
        p.reserved2 = r.u32();
    });
    read (r, fr.fundamentals);
    read (r, fr.spare);
    read (r, fr.spectra);
    for (auto& h : fr.harmonics)
        read (r, h);
    for (auto& h : fr.harmonicRatios)
        read (r, h);
    if (fr.flag >= 1)
    {
        read (r, fr.statistics);
        fr.quality = r.u32();
    }
}

void read (Reader& r, StimCapStepData& d)
{
    d.flag = r.u32();
    readSequence (r, d.steps, minStep, [&] (StimCapStep& s) {
        s.weight = r.u32();
        for (float* x : { &s.level, &s.amplitude, &s.frequency, &s.snappedFrequency, &s.reference })
            *x = r.f32();
        s.subId = r.u32();
        s.testId = r.u32();
        s.bin = r.u32();
        s.alternateWaveform = r.byte();
        s.spareFlag = r.byte();
        s.harmonics = r.u32();
    });
    read (r, d.spectra);
    readSequence (r, d.transfer, minTransfer, [&] (StimCapTransferPoint& t) {
        t.reserved = r.u32();
        t.inputAmplitude = r.f32();
        t.outputMagnitude = r.f32();
    });
    if (d.flag >= 1)
    {
        read (r, d.statistics);
        d.quality = r.u32();
    }
}

void read (Reader& r, StimCapLevelData& l)
{
    l.flag = r.u32();
    read (r, l.stats);
    l.gain = r.f32();
    l.gainDb = r.f32();
    l.further[0] = r.f32();
    l.further[1] = r.f32();
    if (l.flag >= 1)
        l.further[2] = r.b32();
}

void read (Reader& r, StimCapWaveData& d)
{
    d.flag = r.u32();
    r.fseq (d.response);
    auto& s = d.segment;
    s.flag = r.u32();
    for (float* x : { &s.level, &s.floorDb, &s.amplitude, &s.frequency, &s.durationMs })
        *x = r.f32();
    s.mode = r.u32();
    s.testId = r.u32();
    s.reserved = r.u32();
    r.text (s.fileName);
    s.bandLimit = r.f32();
    for (auto& x : s.parameters)
        x = r.f32();
    s.settings[0] = r.f64u32();
    for (int i = 1; i < 4; ++i)
        s.settings[i] = r.u32();
    read (r, d.statistics);
    if (d.flag >= 1)
        d.quality = r.u32();
    if (d.flag >= 2)
        r.fseq (d.reference);
}

void readLatencyOne (Reader& r, StimCapLatencyData& l)
{
    l.reserved = r.u32();
    l.resultId = r.u32();
    l.latencyMs = r.f32();
    l.latencySamples = r.u32();
}

void readLatencyTwo (Reader& r, StimCapLatencyData& l)
{
    l.flag = r.u32();
    readSequence (r, l.entries, minLatencyEntry, [&] (StimCapLatencyEntry& e) {
        e.version = r.u32();
        e.words[6] = r.u32();
        e.words[5] = r.u32();
        for (auto& x : e.valuesA)
            x = r.f32();
        e.wordA = r.u32();
        e.words[4] = r.u32();
        for (auto& x : e.valuesB)
            x = r.f32();
        e.words[0] = r.f64u32();
        for (int i = 1; i < 4; ++i)
            e.words[i] = r.u32();
    });
    read (r, l.spectra);
    if (l.flag >= 1)
        l.valueA = r.u32();
}

void read (Reader& r, StimCapTestResult& res)
{
    res.format = r.u32();
    res.valid = r.u32();
    read (r, res.test);
    read (r, res.frequencyResponse);
    read (r, res.steps);
    read (r, res.levels);
    read (r, res.wave);
    if (res.format >= 1)
        readLatencyOne (r, res.latency);
    if (res.format >= 2)
        readLatencyTwo (r, res.latency);
}

juce::String unreadable (const juce::String& why)
{
    return "The capture file could not be read: " + why + ".";
}
} // namespace

//==============================================================================
juce::MemoryBlock encodeCaptureFile (const StimCapCaptureState& state)
{
    juce::MemoryOutputStream out;
    Writer w (out);
    w.u32 (captureFileVersion);
    w.u32 (state.referenceTestId);
    w.count (state.results.size());
    for (const auto& [id, result] : state.results)
    {
        w.u32 (id);
        write (w, result);
    }
    w.b32 (state.cleanLevel);
    w.u32 (0);
    for (uint32_t c : state.runCounters)
        w.u32 (c);
    return out.getMemoryBlock();
}

CaptureFileResult decodeCaptureStream (juce::InputStream& in, StimCapCaptureState& state)
{
    CaptureFileResult result;
    try
    {
        Reader r (in);
        StimCapCaptureState loaded;
        const uint32_t version = r.u32();
        loaded.referenceTestId = r.u32();
        const size_t n = r.count (4 + minResult);
        for (size_t i = 0; i < n; ++i)
        {
            const uint32_t key = r.u32();
            StimCapTestResult record;
            read (r, record);
            // A repeated key keeps its first record, as a repeated run does.
            loaded.results.emplace (key, std::move (record));
        }
        if (version >= 1)
            loaded.cleanLevel = r.b32();
        if (version >= 2)
        {
            (void) r.u32();
            for (auto& c : loaded.runCounters)
                c = r.u32();
        }
        state = std::move (loaded);
        result.ok = true;
    }
    catch (const Malformed& m)
    {
        result.error = unreadable (m.what);
    }
    catch (const std::bad_alloc&)
    {
        result.error = unreadable ("there is not enough memory for it");
    }
    return result;
}

CaptureFileResult decodeCaptureFile (const void* data, size_t size, StimCapCaptureState& state)
{
    juce::MemoryInputStream in (data, size, false);
    return decodeCaptureStream (in, state);
}

CaptureFileResult writeCaptureFile (const StimCapCaptureState& state, const std::string& path)
{
    CaptureFileResult result;
    if (path.empty())
    {
        result.error = "No file name was given for the capture.";
        return result;
    }
    try
    {
        const auto bytes = encodeCaptureFile (state);
        juce::String problem;
        const juce::File target (juce::String::fromUTF8 (path.c_str()));
        if (! qv::replaceFileAtomically (target, bytes.getData(), bytes.getSize(), problem))
            result.error = "The capture could not be saved to " + target.getFullPathName() + ": " + problem;
        else
            result.ok = true;
    }
    catch (const std::bad_alloc&)
    {
        result.error = "The capture could not be saved: there is not enough memory for it.";
    }
    return result;
}

CaptureFileResult readCaptureFile (const std::string& path, StimCapCaptureState& state)
{
    CaptureFileResult result;
    const auto name = juce::String::fromUTF8 (path.c_str());
    if (path.empty() || ! juce::File::isAbsolutePath (name) || ! juce::File (name).existsAsFile())
    {
        result.error = "The capture file " + name + " does not exist.";
        return result;
    }
    const juce::File file (name);
    auto stream = file.createInputStream();
    if (stream == nullptr || stream->failedToOpen())
    {
        result.error = "The capture file " + file.getFullPathName() + " could not be opened.";
        return result;
    }
    juce::BufferedInputStream buffered (*stream, 1 << 16);
    return decodeCaptureStream (buffered, state);
}
} // namespace kvtTG
