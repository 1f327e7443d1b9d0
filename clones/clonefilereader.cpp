#include "clones/clonefilereader.h"

#include "circuits/framework/showalert.h"

#include "clones/cubicspline.h"
#include "clones/fourieranalyser.h"
#include "clones/freqmatchfir.h"
#include "clones/kernelresample.h"
#include "clones/mafilter.h"

#include <cereal/archives/binary.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <type_traits>

namespace kvtTG {
namespace {

// Internal: a read stopped. Caught at the entry point and turned into the
// result's error.
struct ReadFailure {
    std::string element;
    uint64_t offset;
    std::string message;
};

// Smallest stream sizes of the variable records, used to refuse a count
// before anything is allocated for it.
constexpr uint64_t responsePointBytes = 4 + 5 * 8;
constexpr uint64_t biasPointBytes = 4 + 3 * 8;
constexpr uint64_t morphParamsMinBytes = 4 + 8 + 5 * 8 + 4 + 10 * 8  // head of the record
                                         + 4 + 4 + 2 * 8 + 7 * 8 + 4 * 8  // distortion, version 0
                                         + 4 + 8 + 8;                     // bias, version 0
constexpr uint64_t morphEntryMinBytes = 4 + 8 + 8 + 4 + morphParamsMinBytes;

// The newest file version this reader knows; a later one was written by a
// newer program whose additions it would misread.
constexpr uint32_t newestFileVersion = 15;

// The most points of a list that the fit writes (cloneformat's sizes): the
// FIR designs and the bias spline take them all, so a list past these is
// damage that would cost far more memory and time than any clone needs.
constexpr uint64_t maxResponsePoints = 4096;
constexpr uint64_t maxBiasPoints = 256;

// The range a stored number must lie in to be used. Each one the model reads
// is checked as it is read: a number outside it (or not finite) plays as
// silence, an infinity or hundreds of dB, so the file is refused instead.
struct Bounds {
    double lo;
    double hi;
};
constexpr double largeFinite = 1e30;  // finite in both precisions
constexpr Bounds anyFinite{-largeFinite, largeFinite};
constexpr Bounds firTaps{-64, 64};             // fitted kernels stay within ±1
constexpr Bounds levelGains{-1000, 1000};      // linear, signed
constexpr Bounds tapMagnitudes{0, 1000};       // the EQ match's normalising gains
constexpr Bounds stageDb{-120, 120};
// The clone's gain is the Gain knob the fit was refined with (and the
// player's Gain knob): -15 to +15 dB.
constexpr Bounds gainKnobDb{-15, 15};
constexpr Bounds masterDb{-100, 40};
constexpr Bounds unitRange{0, 1};              // morph, sag, chug, clip mix
constexpr Bounds knobRange{0, 10};             // the tone stack's knobs
constexpr Bounds frequencyHz{0, 1e6};
constexpr Bounds responseDb{-400, 200};
constexpr Bounds responseGain{0, 1e10};
constexpr Bounds biasValues{-100, 100};
constexpr Bounds morphGainTables{-1e6, 1e6};  // signed: a clone may turn its output over
constexpr Bounds filterQ{-1000, 1000};
constexpr Bounds filterDb{-60, 60};
// The smallest gain of a full morph gain table, 100 dB down, and the
// largest, the largest level gain (levelGains): a table's gain at a clone's
// position is that clone's own output gain.
constexpr double smallestMorphGain = 1e-5;
constexpr double largestMorphGain = 1000;
// The most a table's gain moves between two hundredths of the morph. A fit
// measures the level at each and its tables move by at most about 2 dB a
// step, where ten clones of very different levels lie 11 steps apart.
constexpr double largestMorphGainStepDb = 12;
// How far the EQ-match FIR's loudest band may lie from the level its gains
// scale it to. A fit takes both from one measurement, and they agree within
// 1 dB (2.5 dB for a super clone's clones, which play at the scale of the
// clone it was built on); a tap or a gain changed apart from the other plays
// the FIR tens of dB up or down. Closer agreement is the test tone's to
// judge, at the rate a clone plays at against the rate its fit was made at.
constexpr double eqMatchAgreementDb = 20;
// The smallest largest-gain of the EQ match's gains: the FIR plays at one
// over it.
constexpr double smallestPeakMagnitude = 1e-6;

std::string boundsText(Bounds b) {
    std::ostringstream s;
    s << b.lo << " to " << b.hi;
    return s.str();
}

// Converts a stored double to T; out of float's range gives an infinity
// rather than an undefined conversion.
template <typename T>
T fromDouble(double v) {
    if constexpr (std::is_same<T, float>::value) {
        if (v > static_cast<double>(FLT_MAX)) return std::numeric_limits<float>::infinity();
        if (v < -static_cast<double>(FLT_MAX)) return -std::numeric_limits<float>::infinity();
        return static_cast<float>(v);
    } else {
        return v;
    }
}

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }
double bitsToDouble(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
float bitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
int32_t bitsToInt(uint32_t bits) {
    int32_t i;
    std::memcpy(&i, &bits, sizeof i);
    return i;
}
int32_t clampToInt(uint32_t v) {
    return v > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(v);
}

template <typename T>
std::string numberText(T v) {
    std::ostringstream s;
    s.precision(std::numeric_limits<T>::max_digits10);
    s << v;
    return s.str();
}

// The loudest band of a FIR's response, over the bands of the fit's
// measurement (one per pair of taps, as many as the gains), scaled by one
// over the largest of the gains as the FIR plays it, in dB.
template <typename T>
double eqMatchPeakDb(const std::vector<T>& taps, const std::vector<T>& gains) {
    std::uint32_t n = 2;
    while (n < 2 * gains.size() && n < (1u << 16)) n *= 2;
    while (n < taps.size() && n < (1u << 16)) n *= 2;
    std::vector<double> re(n, 0.0), im(n, 0.0), outRe(n), outIm(n);
    for (std::size_t i = 0; i < taps.size(); ++i) re[i % n] += static_cast<double>(taps[i]);
    FourierAnalyser<double> fft;
    fft.setup(48000.0, n, 0, false);
    fft.transform(false, re.data(), im.data(), outRe.data(), outIm.data(), 1.0);
    double peak = 0;
    for (std::uint32_t k = 0; k <= n / 2; ++k) peak = std::max(peak, std::hypot(outRe[k], outIm[k]));
    const double largest = static_cast<double>(*std::max_element(gains.begin(), gains.end()));
    return 20 * std::log10(peak / largest);
}

// Every element is one request for a fixed number of bytes through cereal's
// binary archive; the reader counts them itself so that a count can be
// checked against what the stream still holds before anything is sized.
template <typename T>
class ImageReader {
public:
    ImageReader(std::istream& stream, std::vector<CloneReadStep>* steps)
        : archive(stream), trace(steps) {
        auto* buf = stream.rdbuf();
        if (buf != nullptr) {
            const auto here = buf->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
            const auto end = buf->pubseekoff(0, std::ios_base::end, std::ios_base::in);
            if (here != std::streampos(-1) && end != std::streampos(-1) && end >= here &&
                buf->pubseekpos(here, std::ios_base::in) == here) {
                available = static_cast<uint64_t>(end - here);
                sizeKnown = true;
            }
        }
    }

    uint64_t position() const { return pos; }
    int depth = 0;
    std::string prefix;  // names the morph entry being read

    // --- elements -------------------------------------------------------

    bool flag(const char* name) {
        unsigned char b;
        bytes(&b, 1, name);
        note(name, 1, b != 0 ? "true" : "false");
        return b != 0;
    }
    uint32_t u32(const char* name) {
        unsigned char b[4];
        bytes(b, 4, name);
        const uint32_t v = le32(b);
        note(name, 4, std::to_string(v));
        return v;
    }
    int32_t word(const char* name) { return bitsToInt(u32(name)); }
    T f64(const char* name, Bounds range) {
        const uint64_t at = pos;
        unsigned char b[8];
        bytes(b, 8, name);
        const double v = bitsToDouble(le64(b));
        note(name, 8, numberText(v));
        check(v, range, at, name);
        return fromDouble<T>(v);
    }
    // The writer's sample type: clone files are written in single precision,
    // so both model precisions take four bytes here.
    T single(const char* name, Bounds range) {
        const uint64_t at = pos;
        unsigned char b[4];
        bytes(b, 4, name);
        const float v = bitsToFloat(le32(b));
        note(name, 4, numberText(v));
        check(static_cast<double>(v), range, at, name);
        return static_cast<T>(v);
    }
    // A float stored in a word.
    T wordFloat(const char* name, Bounds range) {
        const uint64_t at = pos;
        const T v = static_cast<T>(bitsToFloat(u32(name)));
        check(static_cast<double>(v), range, at, name);
        return v;
    }
    // A measurement the fit reports and the model never plays: taken as it is.
    T reported(const char* name) {
        unsigned char b[8];
        bytes(b, 8, name);
        const double v = bitsToDouble(le64(b));
        note(name, 8, numberText(v));
        return fromDouble<T>(v);
    }
    void f64Array(T* out, int n, const char* name, Bounds range) { f64Values(out, n, name, &range); }
    // Measurements the fit reports and the model never plays: taken as they are.
    void reportedArray(T* out, int n, const char* name) { f64Values(out, n, name, nullptr); }
    void f64Values(T* out, int n, const char* name, const Bounds* range) {
        const uint64_t at = pos;
        std::string values;
        double read[16];
        for (int i = 0; i < n; ++i) {
            unsigned char b[8];
            bytes(b, 8, name, at);
            read[i] = bitsToDouble(le64(b));
            out[i] = fromDouble<T>(read[i]);
            if (trace) values += (i ? " " : "") + numberText(read[i]);
        }
        noteAt(at, name, uint64_t(n) * 8, values);
        if (range != nullptr)
            for (int i = 0; i < n; ++i) check(read[i], *range, at, name, i);
    }
    void words(uint32_t* out, int n, const char* name) {
        const uint64_t at = pos;
        std::string values;
        for (int i = 0; i < n; ++i) {
            unsigned char b[4];
            bytes(b, 4, name, at);
            out[i] = le32(b);
            if (trace) values += (i ? " " : "") + std::to_string(out[i]);
        }
        noteAt(at, name, uint64_t(n) * 4, values);
    }

    // A uint64 count of elements at least `minBytes` long each; refused when
    // they cannot all fit in what the stream still holds.
    uint64_t count(const char* name, uint64_t minBytes) {
        const uint64_t at = pos;
        unsigned char b[8];
        bytes(b, 8, name);
        return checkedCount(at, name, le64(b), minBytes);
    }
    // The same for a list that may hold at most `limit` elements, whatever
    // the stream's length; `tooMany` says what a longer list is more than.
    uint64_t count(const char* name, uint64_t minBytes, uint64_t limit, const std::string& tooMany) {
        const uint64_t at = pos;
        unsigned char b[8];
        bytes(b, 8, name);
        const uint64_t n = le64(b);
        if (n > limit) fail(at, name, std::to_string(n) + " " + tooMany);
        return checkedCount(at, name, n, minBytes);
    }

    // kernelList: count, then that many doubles.
    void kernelList(std::vector<T>& out, const char* name, Bounds range) {
        const uint64_t n = count(name, 8);
        ++depth;
        readValues(out, n, 8, name, &range);
        --depth;
    }
    // A morph gain table: the gain of the super clone's output at each
    // hundredth of the morph. A gain near 0 silences it there (no fit
    // measures a level 100 dB down), so a full table holds none.
    void gainTable(std::vector<T>& out, const char* name) {
        const uint64_t at = pos;
        kernelList(out, name, morphGainTables);
        if (out.size() != 101) return;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double g = std::abs(static_cast<double>(out[i]));
            if (!(g >= smallestMorphGain))
                fail(at, name,
                     "value " + std::to_string(i) + " (" + numberText(out[i]) +
                         ") would silence the super clone at morph position " + std::to_string(i) + "%");
            if (g > largestMorphGain)
                fail(at, name,
                     "value " + std::to_string(i) + " (" + numberText(out[i]) + ") is past the largest gain, " +
                         numberText(largestMorphGain) + ", a fit gives a clone (morph position " + std::to_string(i) +
                         "%)");
            if (i > 0) {
                const double step = 20 * std::log10(g / std::abs(static_cast<double>(out[i - 1])));
                if (std::abs(step) > largestMorphGainStepDb)
                    fail(at, name,
                         "value " + std::to_string(i) + " (" + numberText(out[i]) + ") moves the super clone's level " +
                             numberText(static_cast<float>(step)) + " dB from morph position " + std::to_string(i - 1) +
                             "% to " + std::to_string(i) + "%, where a fit's table moves it by at most " +
                             numberText(largestMorphGainStepDb) + " dB");
            }
        }
    }
    // The same for gains a FIR is scaled by one over the largest of. They
    // describe the taps read just before them: the FIR they scale must play
    // its loudest band near the level they give it.
    void magnitudeList(std::vector<T>& out, const char* name, const std::vector<T>& taps, const char* tapsName) {
        const uint64_t at = pos;
        kernelList(out, name, tapMagnitudes);
        if (!out.empty() &&
            !(static_cast<double>(*std::max_element(out.begin(), out.end())) >= smallestPeakMagnitude))
            fail(at, name, "its largest gain is below " + numberText(smallestPeakMagnitude) +
                               ", which would raise the FIR by more than 120 dB");
        checkEqMatchAgreement(taps, out, at, name, tapsName);
    }
    // Refuses taps whose loudest band, scaled by one over the largest of the
    // gains, lies further than eqMatchAgreementDb from 0 dB.
    void checkEqMatchAgreement(const std::vector<T>& taps, const std::vector<T>& gains, uint64_t at, const char* name,
                               const std::string& tapsName) {
        if (taps.empty() || gains.empty()) return;
        const double db = eqMatchPeakDb(taps, gains);
        if (std::isfinite(db) && std::abs(db) <= eqMatchAgreementDb) return;
        fail(at, name,
             "the FIR of " + tapsName + " plays its loudest band " + numberText(static_cast<float>(db)) +
                 " dB from the level these gains scale it to, where a fit's agree within " +
                 numberText(eqMatchAgreementDb) + " dB");
    }
    // The old bias tables: count, then IEEE singles. Unchecked when the
    // file's repairs rebuild or drop the table anyway.
    void singleList(std::vector<T>& out, const char* name, const Bounds* range) {
        const uint64_t n = count(name, 4);
        ++depth;
        readValues(out, n, 4, name, range);
        --depth;
    }
    void kernelListOf(std::vector<T>& out, const char* name, const Bounds* range) {
        const uint64_t n = count(name, 8);
        ++depth;
        readValues(out, n, 8, name, range);
        --depth;
    }

    // The file's version, for records whose checks depend on it.
    uint32_t fileVersion = 0;
    // Where each record's bias table begins, the model's own first and then
    // the morph entries' in order: old files' tables are checked after
    // their repair.
    std::vector<uint64_t> biasTableAt;
    std::string text(const char* name) {
        const uint64_t n = count(name, 1);
        const uint64_t at = pos;
        std::string s;
        std::size_t done = 0;
        while (done < n) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(n - done, 4096));
            s.resize(done + chunk);
            bytes(&s[done], chunk, name, at);
            done += chunk;
        }
        if (trace) noteAt(at, name, n, "\"" + qv::shownOnOneLine(s.data(), s.size()).toStdString() + "\"");
        return s;
    }

    // How much to reserve for n counted elements: all of them once the
    // count has been checked against the stream's size, else a little.
    std::size_t reserveFor(uint64_t n) const {
        return static_cast<std::size_t>(sizeKnown ? n : std::min<uint64_t>(n, 256));
    }

    void group(const char* name, const std::string& value = {}) { noteAt(pos, name, 0, value); }

    [[noreturn]] void fail(uint64_t at, const char* name, const std::string& why) {
        throw ReadFailure{prefix + name, at, why};
    }

    // Refuses a number outside `range`; `index` names the value of a group.
    void check(double v, Bounds range, uint64_t at, const char* name, int64_t index = -1) {
        if (std::isfinite(v) && v >= range.lo && v <= range.hi) return;
        const std::string which = index >= 0 ? "value " + std::to_string(index) + " (" + numberText(v) + ")"
                                             : "value " + numberText(v);
        fail(at, name,
             std::isfinite(v) ? which + " is outside the usable range " + boundsText(range)
                              : which + " is not a finite number");
    }

private:
    uint64_t checkedCount(uint64_t at, const char* name, uint64_t n, uint64_t minBytes) {
        const uint64_t left = available > pos ? available - pos : 0;
        if (sizeKnown && minBytes > 0 && n > left / minBytes) {
            fail(at, name,
                 "count " + std::to_string(n) + " of elements of at least " +
                     std::to_string(minBytes) + " bytes exceeds the " + std::to_string(left) +
                     " bytes left");
        }
        noteAt(at, name, 8, "count " + std::to_string(n));
        return n;
    }

    // A failure names the element and where it starts, however many
    // requests the element takes.
    void bytes(void* out, std::size_t n, const char* name) { bytes(out, n, name, pos); }
    void bytes(void* out, std::size_t n, const char* name, uint64_t elementStart) {
        try {
            archive.loadBinary(out, static_cast<std::streamsize>(n));
        } catch (const cereal::Exception& e) {
            fail(elementStart, name, e.what());
        }
        pos += n;
    }

    // n values of `width` bytes (8: double, 4: single), read in bounded
    // chunks so a stream of unknown length grows the vector only as far as
    // its bytes go.
    void readValues(std::vector<T>& out, uint64_t n, std::size_t width, const char* name,
                    const Bounds* range) {
        out.clear();
        const uint64_t at = pos;
        unsigned char buf[4096];
        const std::size_t per = sizeof buf / width;
        out.reserve(reserveFor(n));
        uint64_t done = 0;
        while (done < n) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(n - done, per));
            bytes(buf, chunk * width, name, at);
            for (std::size_t i = 0; i < chunk; ++i) {
                const double v = width == 8 ? bitsToDouble(le64(buf + i * 8))
                                            : static_cast<double>(bitsToFloat(le32(buf + i * 4)));
                if (range != nullptr) check(v, *range, at, name, static_cast<int64_t>(done + i));
                out.push_back(fromDouble<T>(v));
            }
            done += chunk;
        }
        if (trace && n > 0) {
            std::string values;
            const std::size_t shown = std::min<std::size_t>(out.size(), 4);
            for (std::size_t i = 0; i < shown; ++i) values += (i ? " " : "") + numberText(out[i]);
            if (out.size() > shown) values += " ...";
            noteAt(at, name, n * width, values);
        }
    }

    void note(const char* name, uint64_t size, const std::string& value) {
        noteAt(pos - size, name, size, value);
    }
    void noteAt(uint64_t at, const char* name, uint64_t size, const std::string& value) {
        if (trace) trace->push_back({depth, prefix + name, at, size, value});
    }

    cereal::BinaryInputArchive archive;
    std::vector<CloneReadStep>* trace;
    uint64_t pos = 0;
    uint64_t available = 0;
    bool sizeKnown = false;
};

template <typename T>
void resetMorphingParameters(MorphingParameters<T>& m) {
    m.preDistTaps.clear();
    m.postDistTaps.clear();
    m.postDistMinusCabTaps.clear();
    m.postDistEQMatchTaps.clear();
    m.eqMatchMagnitude.clear();
    std::fill(std::begin(m.levels), std::end(m.levels), T(1));
    std::fill(std::begin(m.levelsB), std::end(m.levelsB), T(0));
    auto& g = m.distortionSettings;
    g.curveType = 4;
    g.shapeA = 1;
    g.bias = 0;
    g.unstreamedA = 0;
    g.shapeB = 8;
    g.shapeC = 1;
    g.drive = 1;
    g.hardClipMix = T(0.5);
    g.asymmetry = T(0.5);
    g.shapeD = 1;
    g.shapeE = 1;
    g.unstreamedB = 0;
    g.shapeF = g.shapeG = g.shapeH = g.shapeI = 1;
    m.biasSettings.breakpointsA.clear();
    m.biasSettings.breakpointsB.clear();
    m.biasSettings.biasTable.clear();
    m.biasSettings.biasDepth = 5;
    m.curveFlags = 0;
    m.curveScale = 0;
}

template <typename T>
void readBiasPoints(ImageReader<T>& r, std::vector<BiasPoint<T>>& out, const char* name) {
    const uint64_t n = r.count(name, biasPointBytes, maxBiasPoints,
                               "bias points, more than the " + std::to_string(maxBiasPoints) +
                                   " a fit writes");
    out.clear();
    out.reserve(r.reserveFor(n));
    ++r.depth;
    for (uint64_t i = 0; i < n; ++i) {
        BiasPoint<T> p;
        p.version = r.word("BiasPoint.version");
        p.biasValue = r.f64("BiasPoint.biasValue", biasValues);
        p.slope = r.f64("BiasPoint.slope", anyFinite);
        p.inputLevel = r.f64("BiasPoint.inputLevel", biasValues);
        out.push_back(p);
    }
    --r.depth;
}

template <typename T>
void readResponsePoints(ImageReader<T>& r, std::vector<ResponsePoint<T>>& out, const char* name) {
    const uint64_t n = r.count(name, responsePointBytes, maxResponsePoints,
                               "response points, more than the " + std::to_string(maxResponsePoints) +
                                   " a fit writes");
    out.clear();
    out.reserve(r.reserveFor(n));
    ++r.depth;
    for (uint64_t i = 0; i < n; ++i) {
        ResponsePoint<T> p;
        p.extra = r.wordFloat("ResponsePoint.word", anyFinite);
        p.frequency = r.f64("ResponsePoint.frequency", frequencyHz);
        p.gainDb = r.f64("ResponsePoint.gainDb", responseDb);
        p.gain = r.f64("ResponsePoint.gain", responseGain);
        p.normalisedGainDb = r.f64("ResponsePoint.normalisedGainDb", responseDb);
        p.normalisedGain = r.f64("ResponsePoint.normalisedGain", responseGain);
        out.push_back(p);
    }
    --r.depth;
}

template <typename T>
void readDistortion(ImageReader<T>& r, GenericDistortionParameters<T>& g) {
    r.group("GenericDistortionParameters");
    ++r.depth;
    const uint32_t version = r.u32("distortionSettings.version");
    g.version = bitsToInt(version);
    g.curveType = r.word("distortionSettings.curveType");
    g.shapeA = r.f64("distortionSettings.shapeA", anyFinite);
    g.bias = r.f64("distortionSettings.bias", biasValues);
    T seven[7];
    r.f64Array(seven, 7, "distortionSettings.shapeB..shapeE", anyFinite);
    g.shapeB = seven[0];
    g.shapeC = seven[1];
    g.drive = seven[2];
    g.hardClipMix = seven[3];
    g.asymmetry = seven[4];
    g.shapeD = seven[5];
    g.shapeE = seven[6];
    // The clip mix blends the soft and the hard curve.
    if (!(g.hardClipMix >= T(0) && g.hardClipMix <= T(1)))
        r.fail(r.position() - 4 * 8, "distortionSettings.hardClipMix",
               "value " + numberText(g.hardClipMix) + " is outside the usable range 0 to 1");
    T four[4];
    r.f64Array(four, 4, "distortionSettings.shapeF..shapeI", anyFinite);
    g.shapeF = four[0];
    g.shapeG = four[1];
    g.shapeH = four[2];
    g.shapeI = four[3];
    if (version >= 1) g.antiAliased = r.flag("distortionSettings.antiAliased");
    --r.depth;
}

template <typename T>
void readBias(ImageReader<T>& r, BiasCurve<T>& b) {
    r.group("BiasCurve");
    ++r.depth;
    const uint32_t version = r.u32("biasSettings.version");
    b.version = bitsToInt(version);
    readBiasPoints(r, b.breakpointsA, "biasSettings.breakpointsA");
    b.biasDepth = r.f64("biasSettings.biasDepth", biasValues);
    // Files before version 9 get their table rebuilt, or dropped, after
    // reading, and what is left is checked then; later ones play the table
    // as it stands.
    const Bounds* tableRange = r.fileVersion >= 9 ? &biasValues : nullptr;
    r.biasTableAt.push_back(r.position());
    if (version == 1 || version == 2)
        r.singleList(b.biasTable, "biasSettings.biasTable", tableRange);
    else if (version >= 3)
        r.kernelListOf(b.biasTable, "biasSettings.biasTable", tableRange);
    if (version >= 2) readBiasPoints(r, b.breakpointsB, "biasSettings.breakpointsB");
    --r.depth;
}

// `scale`, for a morph entry, is the gains the morph's EQ-match FIR plays
// the entry's taps with (the model's own, as an entry keeps none).
template <typename T>
void readMorphingParameters(ImageReader<T>& r, MorphingParameters<T>& m, const std::vector<T>* scale = nullptr) {
    r.group("MorphingParameters");
    ++r.depth;
    const uint32_t version = r.u32("MorphingParameters.version");
    m.curveScale = r.f64("MorphingParameters.curveScale", anyFinite);
    r.kernelList(m.preDistTaps, "MorphingParameters.preDistTaps", firTaps);
    r.kernelList(m.postDistTaps, "MorphingParameters.postDistTaps", firTaps);
    r.kernelList(m.postDistMinusCabTaps, "MorphingParameters.postDistMinusCabTaps", firTaps);
    const uint64_t eqAt = r.position();
    r.kernelList(m.postDistEQMatchTaps, "MorphingParameters.postDistEQMatchTaps", firTaps);
    // The model's own kernels play at 48 kHz as its fit stored them, with
    // their gains; a morph entry's play with the gains of the model (`scale`).
    static const std::vector<T> none;
    r.magnitudeList(m.eqMatchMagnitude, "MorphingParameters.eqMatchMagnitude",
                    scale == nullptr ? m.postDistEQMatchTaps : none, "MorphingParameters.postDistEQMatchTaps");
    (void) eqAt;
    r.u32("MorphingParameters.dropped");
    r.f64Array(m.levels, 10, "MorphingParameters.levels", levelGains);
    readDistortion(r, m.distortionSettings);
    readBias(r, m.biasSettings);
    if (version >= 1) {
        m.levelC = r.word("MorphingParameters.levelC");
        r.f64Array(m.levelsB, 4, "MorphingParameters.levelsB", anyFinite);
    }
    if (version >= 2) m.curveFlags = r.word("MorphingParameters.curveFlags");
    if (version >= 3) m.gainDb = r.single("MorphingParameters.gainDb", gainKnobDb);
    --r.depth;
}

template <typename T>
void readToneStack(ImageReader<T>& r, ToneStackSettings<T>& t, uint32_t& version) {
    r.group("ToneStackSettings");
    ++r.depth;
    version = r.u32("toneSettings.version");
    t.version = bitsToInt(version);
    t.preFilterMode = r.word("toneSettings.preFilterMode");
    T knobs[4];
    r.f64Array(knobs, 4, "toneSettings.bass..presence", knobRange);
    t.bass = knobs[0];
    t.mid = knobs[1];
    t.treble = knobs[2];
    t.presence = knobs[3];
    if (version >= 1) {
        T three[3];
        r.f64Array(three, 3, "toneSettings.tone..highGain", knobRange);
        t.tone = three[0];
        t.lowGain = three[1];
        t.highGain = three[2];
        t.toneStackMode = r.word("toneSettings.toneStackMode");
        t.lowRange = r.flag("toneSettings.lowRange");
    }
    t.presenceBoostOnly = version < 2;
    --r.depth;
}

template <typename T>
void readMorphEntries(ImageReader<T>& r, std::vector<MorphEntry<T>>& entries, const std::vector<T>& scale) {
    const uint64_t n = r.count("morphEntries", morphEntryMinBytes, maxMorphEntries,
                               "morph entries, more than the " + std::to_string(maxMorphEntries) +
                                   " a super clone can hold");
    entries.clear();
    entries.reserve(r.reserveFor(n));
    ++r.depth;
    for (uint64_t i = 0; i < n; ++i) {
        r.prefix = "morphEntries[" + std::to_string(i) + "].";
        entries.emplace_back();
        MorphEntry<T>& e = entries.back();
        e.commonTapCount = r.word("commonTapCount");
        e.name = r.text("name");
        e.filePath = r.text("filePath");
        e.tag = r.word("tag");
        readMorphingParameters(r, e.params, &scale);
    }
    r.prefix.clear();
    --r.depth;
}

template <typename T>
void readEqualiser(ImageReader<T>& r, EqualiserSettings<T>& q, CloneModelState<T>& state) {
    r.group("EqualiserSettings");
    ++r.depth;
    state.equaliserLeadWord = r.word("equaliser.leadWord");
    T eight[8];
    r.f64Array(eight, 8, "eqSettings.lowCutHz..highShelfDb", anyFinite);
    q.lowCutHz = eight[0];
    q.lowCutQ = eight[1];
    q.lowShelfHz = eight[2];
    q.lowShelfDb = eight[3];
    q.highCutHz = eight[4];
    q.highCutQ = eight[5];
    q.highShelfHz = eight[6];
    q.highShelfDb = eight[7];
    {
        const uint64_t at = r.position() - 8 * 8;
        const T hz[4] = {q.lowCutHz, q.lowShelfHz, q.highCutHz, q.highShelfHz};
        const T qs[2] = {q.lowCutQ, q.highCutQ};
        const T dbs[2] = {q.lowShelfDb, q.highShelfDb};
        for (const T v : hz) r.check(static_cast<double>(v), frequencyHz, at, "eqSettings.lowCutHz..highShelfDb");
        for (const T v : qs) r.check(static_cast<double>(v), filterQ, at, "eqSettings.lowCutHz..highShelfDb");
        for (const T v : dbs) r.check(static_cast<double>(v), filterDb, at, "eqSettings.lowCutHz..highShelfDb");
    }
    for (int i = 0; i < 4; ++i) {
        q.bandHz[i] = r.f64("eqSettings.bandHz", frequencyHz);
        q.bandQ[i] = r.f64("eqSettings.bandQ", filterQ);
        q.bandDb[i] = r.f64("eqSettings.bandDb", filterDb);
        q.bandKind[i] = r.flag("eqSettings.bandKind");
        q.bandOn[i] = r.flag("eqSettings.bandOn");
    }
    q.lowCutOn = r.flag("eqSettings.lowCutOn");
    q.lowShelfOn = r.flag("eqSettings.lowShelfOn");
    q.highCutOn = r.flag("eqSettings.highCutOn");
    q.highShelfOn = r.flag("eqSettings.highShelfOn");
    q.enabled = r.flag("eqSettings.enabled");
    --r.depth;
}

// A word that says how a FIR is made: the model makes it from its response
// points only when the word is 1, and with any other value the FIR would
// stay empty, and play silence, at every rate but the one its taps were
// stored for.
template <typename T>
int32_t designSource(ImageReader<T>& r, const char* name) {
    const uint64_t at = r.position();
    const int32_t v = r.word(name);
    if (v != 1)
        r.fail(at, name,
               "value " + std::to_string(v) +
                   " is not 1, the only one that makes the FIR from its points (it would play "
                   "silence at any rate but 48000 Hz)");
    return v;
}

// A stored FIR length: a FIR of no taps plays silence.
template <typename T>
int32_t firLength(ImageReader<T>& r, const char* name) {
    const uint64_t at = r.position();
    const int32_t n = clampToInt(r.u32(name));
    if (n < 1) r.fail(at, name, "a FIR needs at least one tap, not 0");
    return n;
}

// The model body, always present after the version word.
template <typename T>
void readBody(ImageReader<T>& r, WHModelParameters<T>& p, CloneModelState<T>& state, T sampleRate) {
    r.group("model body");
    ++r.depth;
    readResponsePoints(r, p.preDistPoints, "preDistPoints");
    p.preDistDesignSource = designSource(r, "preDistDesignSource");
    p.preDistFIRLength = firLength(r, "preDistFIRLength");
    p.preDistFIRDirty = r.flag("preDistFIRDirty");
    readResponsePoints(r, p.postDistPoints, "postDistPoints");
    p.postDistDesignSource = designSource(r, "postDistDesignSource");
    p.postDistFIRLength = firLength(r, "postDistFIRLength");
    p.postDistFIRDirty = r.flag("postDistFIRDirty");
    r.kernelList(p.eqMatchIR, "eqMatchIR", firTaps);
    r.magnitudeList(p.eqMatchIRMagnitude, "eqMatchIRMagnitude", p.eqMatchIR, "eqMatchIR");
    p.modeB = r.word("modeB");
    p.spareFIRLength = firLength(r, "spareFIRLength");
    readResponsePoints(r, p.postDistMinusCabPoints, "postDistMinusCabPoints");
    T stage[5];
    r.f64Array(stage, 5, "preGainDb driveDb levelDb2 levelDb3 levelDb4", stageDb);
    p.preGainDb = stage[0];
    p.driveDb = stage[1];
    p.levelDb2 = stage[2];
    p.levelDb3 = stage[3];
    p.levelDb4 = stage[4];
    p.morph = r.f64("morph", unitRange);
    p.gain = r.f64("gain", gainKnobDb);
    T tail[3];
    r.f64Array(tail, 3, "qA qB scale", anyFinite);
    p.qA = tail[0];
    p.qB = tail[1];
    p.scale = tail[2];
    p.cabFlag = r.flag("cabFlag");
    readMorphingParameters(r, static_cast<MorphingParameters<T>&>(p));
    uint32_t toneVersion = 0;
    const uint64_t toneAt = r.position();
    readToneStack(r, p.toneSettings, toneVersion);
    p.toneStackEnabled = r.flag("toneStackEnabled");
    // A file of the other precision reads this word from a shifted place;
    // the versions actually written are small.
    if (toneVersion > 100) r.fail(toneAt, "toneSettings.version", "32/64 bit mismatched preset");

    state.morphEntries.clear();
    state.morphEnabled = r.flag("morphEnabled");
    readMorphEntries(r, state.morphEntries, p.eqMatchIRMagnitude);
    // Morphing needs clones to morph between: a flag over an empty list is
    // a plain clone.
    if (state.morphEntries.empty()) state.morphEnabled = false;

    p.eqMatchIR = resampleAndTaper(p.eqMatchIR, sampleRate);
    std::size_t longest[4] = {0, 0, 0, 0};
    for (auto& e : state.morphEntries) {
        std::vector<T>* sets[4] = {&e.params.preDistTaps, &e.params.postDistTaps,
                                   &e.params.postDistMinusCabTaps, &e.params.postDistEQMatchTaps};
        // The EQ-match kernel is the clone's own measured response, which a
        // clone alone also brings to the rate tap by tap; the others a clone
        // alone designs afresh at its rate.
        for (int k = 0; k < 4; ++k) {
            *sets[k] = k == 3 ? resampleAndTaper(*sets[k], sampleRate)
                              : redesignKernelAtRate(*sets[k], sampleRate);
            longest[k] = std::max(longest[k], sets[k]->size());
        }
    }
    for (auto& e : state.morphEntries) {
        e.params.preDistTaps.resize(longest[0], T(0));
        e.params.postDistTaps.resize(longest[1], T(0));
        e.params.postDistMinusCabTaps.resize(longest[2], T(0));
        e.params.postDistEQMatchTaps.resize(longest[3], T(0));
    }
    p.preDistFIRDirty = true;
    p.postDistFIRDirty = true;
    --r.depth;
}

template <typename T>
void readFitReport(ImageReader<T>& r, FitReport<T>& f) {
    r.group("FitReport");
    ++r.depth;
    f.reportVersion = r.u32("fitReport.reportVersion");
    T eight[8];
    r.reportedArray(eight, 8, "fitReport.values");
    f.preGainCopy_dB = eight[0];
    f.preKernelNorm = eight[1];
    f.postKernelNorm = eight[2];
    f.minusCabKernelNorm = eight[3];
    f.prePostDiffPercent = eight[4];
    f.postMinusCabDiffPercent = eight[5];
    f.levelA = eight[6];
    f.levelB = eight[7];
    f.levelRatio = r.reported("fitReport.levelRatio");
    r.words(f.warnings, 4, "fitReport.warnings");
    --r.depth;
}

template <typename T>
void readImage(ImageReader<T>& r, WHModelParameters<T>& p, CloneModelState<T>& state, T sampleRate,
               uint32_t& version) {
    version = r.u32("fileVersion");
    state.fileVersion = bitsToInt(version);
    if (version > newestFileVersion)
        r.fail(0, "fileVersion",
               "version " + std::to_string(version) + " was written by a newer program (this one reads up to " +
                   std::to_string(newestFileVersion) + ")");
    r.fileVersion = version;
    readBody(r, p, state, sampleRate);
    if (version >= 1) {
        r.group("from version 1");
        p.hasMinusCabFIR = r.flag("hasMinusCabFIR");
        p.keepCabInPostFIR = p.hasMinusCabFIR;
    }
    if (version >= 2) {
        r.group("from version 2");
        p.flagE = r.flag("flagE");
    }
    if (version >= 3) {
        r.group("from version 3");
        r.u32("dropped (version 3)");
    }
    if (version >= 4) {
        r.group("from version 4");
        p.cabInfo = clampToInt(r.u32("cabInfo"));
    }
    if (version >= 5) {
        r.group("from version 5");
        p.flagC = r.flag("flagC");
    }
    if (version >= 6) {
        r.group("from version 6");
        state.fileExtraWord = r.word("fileExtraWord");
    }
    if (version >= 7) {
        r.group("from version 7");
        p.sagAmount = r.single("sagAmount", unitRange);
        p.chugAmount = r.single("chugAmount", unitRange);
        p.masterDb = r.single("masterDb", masterDb);
    }
    if (version >= 8) {
        r.group("from version 8");
        r.u32("dropped (version 8)");
    }
    if (version >= 9) {
        r.group("from version 9");
        p.settingsV9Version = r.u32("settingsV9Version");
        r.words(p.settingsV9, 5, "settingsV9");
        readFitReport(r, p.fitReport);
        p.valueV9A = r.u32("valueV9A");
        p.valueV9B = r.u32("valueV9B");
    }
    if (version >= 10) {
        r.group("from version 10");
        p.valueV10 = r.u32("valueV10");
        state.modelRevision = bitsToInt(r.u32("modelRevision"));
    }
    if (version >= 12) {
        r.group("from version 12");
        r.group("morph gain tables");
        ++r.depth;
        p.gainCurveHeader = r.word("gainCurveHeader");
        r.gainTable(p.postGainTable, "postGainTable");
        r.gainTable(p.postGainCabTable, "postGainCabTable");
        r.gainTable(p.postMinusCabGainTable, "postMinusCabGainTable");
        p.levelCurveActive = r.word("levelCurveActive");
        p.levelCurve = r.word("levelCurve");
        p.modeA = r.word("modeA");
        --r.depth;
    }
    if (version >= 13) {
        r.group("from version 13");
        p.postFIRMode = r.word("postFIRMode");
        p.flagD = r.flag("flagD");
        p.presenceFrequency = r.single("presenceFrequency", frequencyHz);
        p.presenceGainDb = r.single("presenceGainDb", filterDb);
    }
    if (version >= 14) {
        r.group("from version 14");
        p.valueV14A = r.u32("valueV14A");
        p.valueV14B = r.u32("valueV14B");
        p.eqEnabled = r.flag("eqEnabled");
        readEqualiser(r, p.eqSettings, state);
    }
    if (version >= 15) {
        r.group("from version 15");
        p.unscaledDrive = r.flag("unscaledDrive");
    }
}

template <typename T>
bool allFinite(const std::vector<T>& v) {
    return std::all_of(v.begin(), v.end(), [](T x) { return std::isfinite(x); });
}

// min(trunc(length × rate / 48000), limit) without an out-of-range conversion.
template <typename T>
int32_t scaledLength(int32_t length, T ratio, std::size_t limit) {
    const T scaled = static_cast<T>(length) * ratio;
    if (!(scaled > T(0))) return 0;
    // A short FIR at a low rate keeps a tap rather than playing nothing.
    if (scaled < T(1)) return 1;
    if (scaled >= static_cast<T>(limit)) return static_cast<int32_t>(limit);
    return static_cast<int32_t>(scaled);
}

// The bias table of a file before version 9 as the model plays it: below
// version 8 rebuilt from the points (sorted, equal levels once, the last
// point levelled off), at version 8 rebuilt when it holds a value that is
// not finite and dropped when it is not a full table.
template <typename T>
void repairBiasTable(BiasCurve<T>& bias, uint32_t version) {
    if (version < 8) {
        auto& pts = bias.breakpointsA;
        std::stable_sort(pts.begin(), pts.end(), [](const BiasPoint<T>& l, const BiasPoint<T>& r) {
            return l.inputLevel < r.inputLevel;
        });
        pts.erase(std::unique(pts.begin(), pts.end(),
                              [](const BiasPoint<T>& l, const BiasPoint<T>& r) {
                                  return l.inputLevel == r.inputLevel;
                              }),
                  pts.end());
        if (pts.size() >= 2) pts.back().biasValue = pts[pts.size() - 2].biasValue;
        buildBiasTable(pts, bias.biasTable, true);
    } else if (version == 8) {
        if (bias.biasTable.size() == 101) {
            if (!allFinite(bias.biasTable)) buildBiasTable(bias.breakpointsA, bias.biasTable, true);
        } else if (!bias.biasTable.empty()) {
            bias.biasTable.clear();
        }
    }
}

// Refuses a table, however it came to be, that holds a value outside the
// bias range: it would bias the stage into silence or into a non-finite
// output.
template <typename T>
void checkBiasTable(const BiasCurve<T>& bias, const std::vector<uint64_t>& at, std::size_t index,
                    const std::string& name) {
    for (std::size_t i = 0; i < bias.biasTable.size(); ++i) {
        const double v = static_cast<double>(bias.biasTable[i]);
        if (std::isfinite(v) && v >= biasValues.lo && v <= biasValues.hi) continue;
        const std::string which = "value " + std::to_string(i) + " (" + numberText(v) + ")";
        throw ReadFailure{name, index < at.size() ? at[index] : 0,
                          std::isfinite(v) ? which + " is outside the usable range " + boundsText(biasValues)
                                           : which + " is not a finite number"};
    }
}

template <typename T>
void repairAndInstall(WHModelParameters<T>& p, CloneModelState<T>& state, T sampleRate,
                      uint32_t version, const std::vector<uint64_t>& biasTableAt,
                      CloneFirInstall& install) {
    // The fitter's algorithm version, worked out for files that predate it.
    uint32_t a = static_cast<uint32_t>(state.modelRevision);
    if (a == 0) {
        if (version < 8) {
            a = version;
        } else if (version == 9) {
            const auto& f = p.fitReport;
            const bool measured = f.preKernelNorm > 0 && f.postKernelNorm > 0 &&
                                  f.minusCabKernelNorm > 0 && f.levelA > 0 && f.levelB > 0 &&
                                  f.levelRatio > 0;
            a = measured ? 9 : 4;
        }
    }
    state.modelRevision = bitsToInt(a);
    if (a == 4 || a == 5 || a == 6 || a == 7 || a == 8 || a == 10) p.toneSettings.lowRange = true;
    p.algorithmVersionCopy = bitsToInt(a);

    // A morph entry's table plays like the model's own, so it gets the
    // same repair and the same check.
    repairBiasTable(p.biasSettings, version);
    checkBiasTable(p.biasSettings, biasTableAt, 0, "biasSettings.biasTable");
    for (std::size_t i = 0; i < state.morphEntries.size(); ++i) {
        auto& bias = state.morphEntries[i].params.biasSettings;
        repairBiasTable(bias, version);
        checkBiasTable(bias, biasTableAt, i + 1,
                       "morphEntries[" + std::to_string(i) + "].biasSettings.biasTable");
    }
    if (version < 15) p.unscaledDrive = false;
    auto& bias = p.biasSettings;
    bias.lookupMode = bias.breakpointsB.empty() ? 2 : 1;

    const T ratio = sampleRate / T(48000);
    const std::size_t limit = kernelTapLimit(sampleRate);
    p.preDistFIRLength = scaledLength(p.preDistFIRLength, ratio, limit);
    p.postDistFIRLength = scaledLength(p.postDistFIRLength, ratio, limit);
    p.spareFIRLength = scaledLength(p.spareFIRLength, ratio, limit);

    auto fits = [](const std::vector<T>& k, int32_t length) {
        return !k.empty() && k.size() == static_cast<std::size_t>(length);
    };
    if (fits(p.preDistTaps, p.preDistFIRLength) && !p.preDistPoints.empty()) {
        p.preDistTaps = resampleAndTaper(p.preDistTaps, sampleRate);
        p.preDistFIRLength = static_cast<int32_t>(p.preDistTaps.size());
        p.preDistFIRDirty = false;
        install.preDist = true;
    }
    if (fits(p.postDistTaps, p.postDistFIRLength) && !p.postDistPoints.empty() &&
        fits(p.postDistMinusCabTaps, p.spareFIRLength) && !p.postDistMinusCabPoints.empty() &&
        fits(p.postDistEQMatchTaps, p.postDistFIRLength)) {
        if (sampleRate != T(48000)) {
            p.postDistTaps = resampleAndTaper(p.postDistTaps, sampleRate);
            p.postDistMinusCabTaps = resampleAndTaper(p.postDistMinusCabTaps, sampleRate);
            p.postDistEQMatchTaps = resampleAndTaper(p.postDistEQMatchTaps, sampleRate);
            p.postDistFIRLength = static_cast<int32_t>(p.postDistTaps.size());
            p.spareFIRLength = static_cast<int32_t>(p.postDistMinusCabTaps.size());
        }
        p.eqMatchIR = p.postDistEQMatchTaps;
        p.eqMatchIRMagnitude = p.eqMatchMagnitude;
        state.appliedPostPathSelect = p.cabFlag;
        p.postDistFIRDirty = false;
        install.post = true;
    }
}

}  // namespace

template <typename T>
void resetForLoad(WHModelParameters<T>& p, CloneModelState<T>& state) {
    p.preDistPoints.clear();
    p.postDistPoints.clear();
    p.postDistMinusCabPoints.clear();
    p.eqMatchIR.clear();
    p.eqMatchIRMagnitude.clear();
    p.osCorrectionIR.clear();
    p.osCorrectionIRMagnitude.clear();
    resetMorphingParameters(static_cast<MorphingParameters<T>&>(p));
    auto& t = p.toneSettings;
    t.preFilterMode = 1;
    t.bass = t.mid = t.treble = t.presence = t.tone = t.lowGain = t.highGain = 5;
    t.toneStackMode = 0;
    t.lowRange = false;
    t.presenceBoostOnly = false;
    p.preDistFIRDirty = false;
    p.postDistFIRDirty = false;
    p.cabFlag = true;
    p.toneStackEnabled = true;
    p.useGainTables = true;
    p.levelCurve = 0;
    p.modeA = 1;
    p.preGainDb = p.driveDb = p.levelDb2 = p.levelDb3 = p.levelDb4 = 0;
    p.masterDb = p.sagAmount = p.chugAmount = p.morph = p.gain = 0;
    std::fill(std::begin(p.settingsV9), std::end(p.settingsV9), 0u);
    const uint32_t reportVersion = p.fitReport.reportVersion;
    p.fitReport = FitReport<T>();
    p.fitReport.reportVersion = reportVersion;
    p.valueV9A = p.valueV9B = 0;
    p.cabInfo = 0;
    p.hasMinusCabFIR = true;
    p.flagE = false;
    p.flagD = false;
    p.eqEnabled = false;
    p.algorithmVersionCopy = 0;
    state.modelRevision = 0;
    state.fileVersion = 15;
}

template <typename T>
CloneReadResult<T> readCloneModelParameters(std::istream& in, WHModelParameters<T>& params,
                                            CloneModelState<T>& state, T sampleRate,
                                            std::vector<CloneReadStep>* trace) {
    CloneReadResult<T> result;
    resetForLoad(params, state);
    if (in.rdbuf() == nullptr) {
        result.error = {"fileVersion", 0, "the stream has no buffer to read from"};
        return result;
    }
    ImageReader<T> reader(in, trace);
    uint32_t version = 0;
    try {
        readImage(reader, params, state, sampleRate, version);
        repairAndInstall(params, state, sampleRate, version, reader.biasTableAt, result.install);
    } catch (const ReadFailure& f) {
        result.error = {f.element, f.offset, f.message};
        return result;
    }
    result.ok = true;
    result.bytesRead = reader.position();
    return result;
}

template <typename T>
void buildBiasTable(const std::vector<BiasPoint<T>>& points, std::vector<T>& table, bool smoothing) {
    table.clear();
    if (points.empty()) return;
    std::vector<T> xs, ys;
    xs.reserve(points.size());
    ys.reserve(points.size());
    for (const auto& pt : points) {
        xs.push_back(pt.inputLevel);
        ys.push_back(pt.biasValue);
    }
    CubicSpline<T> spline;
    spline.setBoundary(secondDerivative, T(0), secondDerivative, T(0));
    if (!spline.setPoints(xs, ys, linear)) {
        // One point, or levels out of order (a damaged file): fit the
        // finite points in level order, the first of equal levels kept; a
        // single point is a constant curve.
        std::vector<std::pair<T, T>> knots;
        for (const auto& pt : points)
            if (std::isfinite(pt.inputLevel) && std::isfinite(pt.biasValue))
                knots.emplace_back(pt.inputLevel, pt.biasValue);
        std::stable_sort(knots.begin(), knots.end(),
                         [](const auto& l, const auto& r) { return l.first < r.first; });
        knots.erase(std::unique(knots.begin(), knots.end(),
                                [](const auto& l, const auto& r) { return l.first == r.first; }),
                    knots.end());
        xs.clear();
        ys.clear();
        for (const auto& k : knots) {
            xs.push_back(k.first);
            ys.push_back(k.second);
        }
        if (xs.size() == 1) {
            xs.push_back(xs[0] + T(1));
            ys.push_back(ys[0]);
        }
        if (!spline.setPoints(xs, ys, linear)) return;
    }
    table.resize(101);
    MAFilter<T> average;
    average.setLength(2);
    T smoothed[101];
    T smallestV = std::numeric_limits<T>::infinity();
    T smallestS = std::numeric_limits<T>::infinity();
    for (int i = 0; i <= 100; ++i) {
        const T v = spline.evaluate(static_cast<T>(i) / T(100));
        table[static_cast<std::size_t>(i)] = v;
        const T s = smoothing ? average.processSample(v) : v;
        smoothed[i] = s;
        smallestV = std::min(smallestV, v);
        smallestS = std::min(smallestS, s);
    }
    const T k = smallestS < T(1e-6) ? T(1) : smallestV / smallestS;
    for (int i = 0; i <= 100; ++i) table[static_cast<std::size_t>(i)] = std::min(k * smoothed[i], T(0));
}

template void resetForLoad(WHModelParameters<float>&, CloneModelState<float>&);
template void resetForLoad(WHModelParameters<double>&, CloneModelState<double>&);
template CloneReadResult<float> readCloneModelParameters(std::istream&, WHModelParameters<float>&,
                                                         CloneModelState<float>&, float,
                                                         std::vector<CloneReadStep>*);
template CloneReadResult<double> readCloneModelParameters(std::istream&, WHModelParameters<double>&,
                                                          CloneModelState<double>&, double,
                                                          std::vector<CloneReadStep>*);
template void buildBiasTable(const std::vector<BiasPoint<float>>&, std::vector<float>&, bool);
template void buildBiasTable(const std::vector<BiasPoint<double>>&, std::vector<double>&, bool);

}  // namespace kvtTG
