/*
 * Turns the model's parameters into the bytes of a clone file's model image, in two stages.
 * cloneImageOf copies the parameter set and the model state into a plain Clone record, converting
 * types and putting loose fields into their file positions. writeCloneImage then hands that record
 * to a CloneImageWriter, whose methods append to one shared byte string, larger records calling
 * the smaller ones. Fields carry no tags or padding, so the order and width of the calls are the
 * format itself. Version words go out ahead of the fields that depend on them.
 */
#include "clones/clonefilewriter.h"

#include <cstring>

namespace kvtTG::cloneimage {

// The bool parameter limits the byte to 0 or 1, whatever nonzero value a caller converts.
void CloneImageWriter::u8(bool v) {
    bytes.push_back(v ? '\x01' : '\x00');
}

// Shifting puts the low byte first on any host, so the image does not depend on the machine's byte
// order: 15 becomes 0F 00 00 00.
void CloneImageWriter::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void CloneImageWriter::u64raw(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void CloneImageWriter::u64(uint64_t v) {
    u64raw(v);
}

// Copying the bits through memcpy avoids an aliasing violation and keeps the value exact,
// including negative zero and NaN payloads.
void CloneImageWriter::f64raw(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    u64raw(b);
}

void CloneImageWriter::f64(double d) {
    f64raw(d);
}

// Same bit copy as for doubles, in four bytes: 1.0f has the bits 3F800000 and goes out as 00 00 80
// 3F.
void CloneImageWriter::f32(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    u32(b);
}

// Several values the reader takes as one element.
void CloneImageWriter::f64s(const double* v, int n) {
    // No count is written, so the number of values must be fixed by the format. The caller must
    // pass at least n readable values.
    for (int i = 0; i < n; ++i) f64raw(v[i]);
}

// The 64-bit count comes first, then the doubles. An empty vector still writes its count, eight
// zero bytes, which keeps the following fields in place.
void CloneImageWriter::kernel(const std::vector<double>& v) {
    u64(v.size());
    for (double d : v) f64raw(d);
}

// The length counts bytes, not characters, and no terminator follows, so a name may hold any byte.
void CloneImageWriter::text(const std::string& s) {
    u64(s.size());
    bytes += s;
}

// Each point takes 44 bytes, a 32-bit word and five doubles, after the 64-bit count: two points
// make 8 + 88 = 96 bytes.
void CloneImageWriter::points(const std::vector<Point>& pts) {
    u64(pts.size());
    for (const auto& p : pts) {
        u32(p.word);
        f64(p.frequency);
        f64(p.gainDb);
        f64(p.gain);
        f64(p.normDb);
        f64(p.norm);
    }
}

// Each point has its own version word, but the layout does not vary with it: 28 bytes per point.
void CloneImageWriter::biasPoints(const std::vector<BiasPt>& pts) {
    u64(pts.size());
    for (const auto& p : pts) {
        u32(p.version);
        f64(p.value);
        f64(p.slope);
        f64(p.level);
    }
}

// The thirteen shape values lie in one array, written as two singles, a run of seven (indexes 2 to
// 8) and a run of four (9 to 12). morphingOf must fill the array in that same order.
void CloneImageWriter::distortion(const Distortion& d) {
    u32(d.version);
    u32(static_cast<uint32_t>(d.curveType));
    f64(d.v[0]);
    f64(d.v[1]);
    f64s(d.v + 2, 7);
    f64s(d.v + 9, 4);
    if (d.version >= 1) u8(d.antiAliased);
}

void CloneImageWriter::bias(const Bias& b) {
    u32(b.version);
    biasPoints(b.points);
    f64(b.depth);
    // The table's presence and width depend on the record's version: none at 0, floats at 1 and 2,
    // doubles from 3 on. A table of 101 values thus takes 8 + 404 bytes at version 2 and 8 + 808
    // at version 3.
    if (b.version == 1 || b.version == 2) {
        u64(b.table.size());
        for (double d : b.table) {
            const float f = static_cast<float>(d);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
        }
    } else if (b.version >= 3) {
        kernel(b.table);
    }
    if (b.version >= 2) biasPoints(b.second);
}

// Used both for the model's own head record and for each morph entry. The fields gated here follow
// this record's version, not the clone's, and the nested distortion and bias records carry
// versions of their own.
void CloneImageWriter::morphing(const Morphing& m) {
    u32(m.version);
    f64(m.leadValue);
    for (int i = 0; i < 5; ++i) kernel(m.kernels[i]);
    u32(m.dropped);
    f64s(m.levels, 10);
    distortion(m.distortion);
    bias(m.bias);
    if (m.version >= 1) {
        u32(m.extraVersion);
        f64s(m.extra, 4);
    }
    if (m.version >= 2) u32(m.kernelLength);
    if (m.version >= 3) f32(m.driveTrim);
}

void CloneImageWriter::tone(const Tone& t) {
    u32(t.version);
    u32(static_cast<uint32_t>(t.voicing));
    f64s(t.knobs, 4);
    if (t.version >= 1) {
        f64s(t.three, 3);
        u32(static_cast<uint32_t>(t.mode));
        u8(t.bassRange);
    }
}

// The version blocks are cumulative: an image of version v holds every block up to v, in ascending
// order, so a new field belongs in a new block at the end. Lowering the clone's version does not
// lower those of the head, tone or entry records; they must be set separately.
void CloneImageWriter::clone(const Clone& c) {
    const uint32_t v = c.version;
    u32(v);
    points(c.prePoints);
    u32(c.preMode);
    u32(c.preLength);
    u8(c.prePending);
    points(c.postPoints);
    u32(c.postMode);
    u32(c.postLength);
    u8(c.postPending);
    kernel(c.eqMatchIR);
    kernel(c.eqMatchRef);
    u32(c.minusCabMode);
    u32(c.minusCabLength);
    points(c.minusCabPoints);
    f64s(c.stageGains, 5);
    f64(c.morphPosition);
    f64(c.driveGain);
    f64s(c.tail, 3);
    u8(c.postPathSelect);
    morphing(c.head);
    tone(c.tone);
    u8(c.toneStackOn);
    u8(c.morphEnabled);
    u64(c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        const auto& e = c.entries[i];
        
        u32(e.extra);
        text(e.name);
        text(e.path);
        u32(static_cast<uint32_t>(e.slot));
        morphing(e.params);
    }
    
    if (v >= 1) u8(c.cloneHasCab);
    if (v >= 2) u8(c.flagV2);
    if (v >= 3) u32(c.droppedV3);
    if (v >= 4) u32(c.cloneType);
    if (v >= 5) u8(c.flagV5);
    if (v >= 6) u32(c.wordV6);
    if (v >= 7) {
        f32(c.sag);
        f32(c.chug);
        f32(c.outDb);
    }
    if (v >= 8) u32(c.droppedV8);
    // The settings and warnings go out as bare words without counts, so their array sizes are part
    // of the format. The nine report values are written as a run of eight and a single one.
    if (v >= 9) {
        u32(c.settingsVersion);
        for (uint32_t s : c.settings)
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((s >> (8 * i)) & 0xff));
        u32(c.reportVersion);
        f64s(c.report, 8);
        f64(c.report[8]);
        for (uint32_t s : c.warnings)
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((s >> (8 * i)) & 0xff));
        u32(c.v9a);
        u32(c.v9b);
    }
    if (v >= 10) {
        u32(c.v10);
        u32(c.algorithmVersion);
    }
    // No block tests for version 11, so the same record written as 10 or 11 differs only in the
    // leading version word.
    if (v >= 12) {
        u32(c.tablesVersion);
        kernel(c.levelTables[0]);
        kernel(c.levelTables[1]);
        kernel(c.levelTables[2]);
        u32(static_cast<uint32_t>(c.curveType));
        u32(static_cast<uint32_t>(c.curveTypeMorph));
        u32(static_cast<uint32_t>(c.baseSelector));
    }
    if (v >= 13) {
        u32(static_cast<uint32_t>(c.modeV13));
        u8(c.flagV13);
        f32(c.outputFilterHz);
        f32(c.outputFilterGain);
    }
    if (v >= 14) {
        u32(c.v14a);
        u32(c.v14b);
        u8(c.flagV14);
        u32(c.eq.lead);
        f64s(c.eq.eight, 8);
        // The equaliser bands are interleaved, all five fields of one band before the next, though
        // the record holds a separate array per field. Each band takes 26 bytes.
        for (int i = 0; i < 4; ++i) {
            f64(c.eq.bandHz[i]);
            f64(c.eq.bandQ[i]);
            f64(c.eq.bandDb[i]);
            u8(c.eq.bandKind[i]);
            u8(c.eq.bandOn[i]);
        }
        for (int i = 0; i < 5; ++i) u8(c.eq.tail[i]);
    }
    if (v >= 15) u8(c.flagV15);
}

std::string writeCloneImage(const Clone& c) {
    CloneImageWriter w;
    w.clone(c);
    return w.bytes;
}

namespace {

// Widening float to double is exact, so a float model loses nothing here.
template <typename T>
std::vector<double> widened(const std::vector<T>& v) {
    return std::vector<double>(v.begin(), v.end());
}

template <typename T>
std::vector<Point> pointsOf(const std::vector<ResponsePoint<T>>& in) {
    std::vector<Point> out;
    out.reserve(in.size());
    for (const auto& p : in) {
        Point q;  // the sixth value of a point is not stored; its word is 0
        q.frequency = p.frequency;
        q.gainDb = p.gainDb;
        q.gain = p.gain;
        q.normDb = p.normalisedGainDb;
        q.norm = p.normalisedGain;
        out.push_back(q);
    }
    return out;
}

// The version word of each point keeps the default of BiasPt, since the model's points supply only
// the three values.
template <typename T>
std::vector<BiasPt> biasPointsOf(const std::vector<BiasPoint<T>>& in) {
    std::vector<BiasPt> out;
    out.reserve(in.size());
    for (const auto& p : in) {
        BiasPt q;
        q.value = p.biasValue;
        q.slope = p.slope;
        q.level = p.inputLevel;
        out.push_back(q);
    }
    return out;
}

// Sets no version fields, so the record and its nested parts keep their default versions, and
// those decide which of the values copied here reach the file.
template <typename T>
Morphing morphingOf(const MorphingParameters<T>& m) {
    Morphing o;
    o.leadValue = m.curveScale;
    o.kernels[0] = widened(m.preDistTaps);
    o.kernels[1] = widened(m.postDistTaps);
    o.kernels[2] = widened(m.postDistMinusCabTaps);
    o.kernels[3] = widened(m.postDistEQMatchTaps);
    o.kernels[4] = widened(m.eqMatchMagnitude);
    for (int i = 0; i < 10; ++i) o.levels[i] = m.levels[i];
    const auto& g = m.distortionSettings;
    o.distortion.curveType = g.curveType;
    // The order is the file's, not alphabetical: bias sits at index 1 and drive at index 4.
    // Swapping two names would still compile and would silently exchange their values in the file.
    const T shapes[13] = {g.shapeA, g.bias,   g.shapeB, g.shapeC, g.drive,  g.hardClipMix, g.asymmetry,
                          g.shapeD, g.shapeE, g.shapeF, g.shapeG, g.shapeH, g.shapeI};
    for (int i = 0; i < 13; ++i) o.distortion.v[i] = shapes[i];
    o.distortion.antiAliased = g.antiAliased;
    const auto& b = m.biasSettings;
    o.bias.points = biasPointsOf(b.breakpointsA);
    o.bias.depth = b.biasDepth;
    o.bias.table = widened(b.biasTable);
    o.bias.second = biasPointsOf(b.breakpointsB);
    for (int i = 0; i < 4; ++i) o.extra[i] = m.levelsB[i];
    o.kernelLength = static_cast<uint32_t>(m.curveFlags);
    // The file holds this value as a float, so a double model is rounded here.
    o.driveTrim = static_cast<float>(m.gainDb);
    return o;
}

}  // namespace

// The image version is not taken from state.fileVersion: c.version stays as Clone initialises it,
// so a model read from an older file is written in that default version. The parameters and state
// are only read.
template <typename T>
Clone cloneImageOf(const WHModelParameters<T>& p, const CloneModelState<T>& state) {
    Clone c;
    c.prePoints = pointsOf(p.preDistPoints);
    c.preMode = static_cast<uint32_t>(p.preDistDesignSource);
    c.preLength = static_cast<uint32_t>(p.preDistFIRLength);
    c.prePending = p.preDistFIRDirty;
    c.postPoints = pointsOf(p.postDistPoints);
    c.postMode = static_cast<uint32_t>(p.postDistDesignSource);
    c.postLength = static_cast<uint32_t>(p.postDistFIRLength);
    c.postPending = p.postDistFIRDirty;
    c.eqMatchIR = widened(p.eqMatchIR);
    c.eqMatchRef = widened(p.eqMatchIRMagnitude);
    c.minusCabMode = static_cast<uint32_t>(p.modeB);
    c.minusCabLength = static_cast<uint32_t>(p.spareFIRLength);
    c.minusCabPoints = pointsOf(p.postDistMinusCabPoints);
    const T stages[5] = {p.preGainDb, p.driveDb, p.levelDb2, p.levelDb3, p.levelDb4};
    for (int i = 0; i < 5; ++i) c.stageGains[i] = stages[i];
    c.morphPosition = p.morph;
    c.driveGain = p.gain;
    c.tail[0] = p.qA;
    c.tail[1] = p.qB;
    c.tail[2] = p.scale;
    c.postPathSelect = p.cabFlag;
    // The parameter set is viewed through its MorphingParameters part, so the head record and the
    // morph entries share one conversion.
    c.head = morphingOf(static_cast<const MorphingParameters<T>&>(p));

    const auto& t = p.toneSettings;
    c.tone.voicing = t.preFilterMode;
    c.tone.knobs[0] = t.bass;
    c.tone.knobs[1] = t.mid;
    c.tone.knobs[2] = t.treble;
    c.tone.knobs[3] = t.presence;
    c.tone.three[0] = t.tone;
    c.tone.three[1] = t.lowGain;
    c.tone.three[2] = t.highGain;
    c.tone.mode = t.toneStackMode;
    c.tone.bassRange = t.lowRange;
    c.toneStackOn = p.toneStackEnabled;

    c.morphEnabled = state.morphEnabled;
    c.entries.reserve(state.morphEntries.size());
    for (const auto& e : state.morphEntries) {
        Entry o;
        o.name = e.name;
        o.path = e.filePath;
        o.slot = e.tag;
        o.params = morphingOf(e.params);
        // Must follow the morphingOf call, which fills extra[0] from levelsB[0]. A known tone
        // range replaces that value; otherwise the value from levelsB stays.
        if (e.toneRange != toneRangeUnknown) o.params.extra[0] = e.toneRange;
        c.entries.push_back(std::move(o));
    }

    c.cloneHasCab = p.hasMinusCabFIR;
    c.flagV2 = p.flagE;
    c.cloneType = static_cast<uint32_t>(p.cabInfo);
    c.flagV5 = p.flagC;
    c.wordV6 = static_cast<uint32_t>(state.fileExtraWord);
    c.sag = static_cast<float>(p.sagAmount);
    c.chug = static_cast<float>(p.chugAmount);
    c.outDb = static_cast<float>(p.masterDb);
    for (int i = 0; i < 5; ++i) c.settings[i] = p.settingsV9[i];
    const auto& f = p.fitReport;
    // levelRatio must stay last, because the writer emits the ninth value as an element of its
    // own.
    const T report[9] = {f.preGainCopy_dB,     f.preKernelNorm,           f.postKernelNorm,
                         f.minusCabKernelNorm, f.prePostDiffPercent,      f.postMinusCabDiffPercent,
                         f.levelA,             f.levelB,                  f.levelRatio};
    for (int i = 0; i < 9; ++i) c.report[i] = report[i];
    for (int i = 0; i < 4; ++i) c.warnings[i] = f.warnings[i];
    c.v9a = p.valueV9A;
    c.v9b = p.valueV9B;
    c.v10 = p.valueV10;
    c.algorithmVersion = static_cast<uint32_t>(state.modelRevision);
    c.levelTables[0] = widened(p.postGainTable);
    c.levelTables[1] = widened(p.postGainCabTable);
    c.levelTables[2] = widened(p.postMinusCabGainTable);
    c.curveType = p.levelCurveActive;
    c.curveTypeMorph = p.levelCurve;
    c.baseSelector = p.modeA;
    c.modeV13 = p.postFIRMode;
    c.flagV13 = p.flagD;
    c.outputFilterHz = static_cast<float>(p.presenceFrequency);
    c.outputFilterGain = static_cast<float>(p.presenceGainDb);
    c.v14a = p.valueV14A;
    c.v14b = p.valueV14B;
    c.flagV14 = p.eqEnabled;
    const auto& q = p.eqSettings;
    const T eight[8] = {q.lowCutHz,  q.lowCutQ,  q.lowShelfHz,  q.lowShelfDb,
                        q.highCutHz, q.highCutQ, q.highShelfHz, q.highShelfDb};
    for (int i = 0; i < 8; ++i) c.eq.eight[i] = eight[i];
    for (int i = 0; i < 4; ++i) {
        c.eq.bandHz[i] = q.bandHz[i];
        c.eq.bandQ[i] = q.bandQ[i];
        c.eq.bandDb[i] = q.bandDb[i];
        c.eq.bandKind[i] = q.bandKind[i];
        c.eq.bandOn[i] = q.bandOn[i];
    }
    // The master switch of the equaliser settings ends this run, while p.eqEnabled travels
    // separately as flagV14, ahead of the equaliser block.
    const bool tail[5] = {q.lowCutOn, q.lowShelfOn, q.highCutOn, q.highShelfOn, q.enabled};
    for (int i = 0; i < 5; ++i) c.eq.tail[i] = tail[i];
    c.flagV15 = p.unscaledDrive;
    return c;
}

// The template's body is visible only in this source file, so other sources can link against just
// the types instantiated here, float and double.
template Clone cloneImageOf(const WHModelParameters<float>&, const CloneModelState<float>&);
template Clone cloneImageOf(const WHModelParameters<double>&, const CloneModelState<double>&);

}  // namespace kvtTG::cloneimage
