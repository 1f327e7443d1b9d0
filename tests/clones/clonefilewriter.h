/*
 * Lays out a complete model image in a string from plain structs whose default values already make
 * a full image, so a test changes just the fields it is about. Clone is the root and holds the
 * nested blocks; write() passes it to a fresh Writer, whose clone() walks it in file order and
 * calls the block methods, which end in the small number writers. Each of those appends to the
 * shared byte string, so the order of the calls is the file layout. Numbers go out low byte first,
 * and versioned parts are added by comparing the stored version words. Nothing is validated, so a
 * struct with odd values yields an image that holds them.
 */
#pragma once

// Writes clone-file model images byte by byte for the reader's tests, from
// the format's element table and nothing of the reader's code. Every
// element's start is marked with the name the reader reports for it, so a
// test can cut a file at each boundary and know which element must fail.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace clonefixture {

// Takes 44 bytes in the image: the word, then five doubles in the order declared here. The decibel
// and plain gains are stored independently, so setting one does not update the other.
struct Point {
    uint32_t word = 0;
    double frequency = 0, gainDb = 0, gain = 0, normDb = 0, norm = 0;
};

// Takes 28 bytes, a word and three doubles. The version is written as data and does not change the
// layout of the point.
struct BiasPt {
    uint32_t version = 0;
    double value = 0, slope = 0, level = 0;
};

// The 13 values go out as four elements: v[0], v[1], v[2] to v[8] together, and v[9] to v[12]
// together. With the two leading words and the final flag that is 113 bytes, or 112 at version 0,
// which has no flag.
struct Distortion {
    uint32_t version = 1;
    int32_t curveType = 2;
    // shapeA, bias, shapeB, shapeC, drive, hardClipMix, asymmetry, shapeD,
    // shapeE, shapeF, shapeG, shapeH, shapeI
    double v[13] = {1.5, -0.25, 7, 1.1, 3.5, 0.3, 0.6, 1.2, 1.3, 1.4, 1.6, 1.7, 1.8};
    bool antiAliased = false;
};

// The version decides both the width of the table's values and whether the second list is present;
// see Writer::bias.
struct Bias {
    uint32_t version = 3;
    std::vector<BiasPt> points;
    double depth = 4.5;
    std::vector<double> table;  // doubles from version 3, singles at 1 and 2
    std::vector<BiasPt> second;
};

// With these defaults the block takes 329 bytes: 285 that every version has, 36 from version 1,
// and 4 each from versions 2 and 3. The nested distortion and bias blocks carry versions of their
// own, which do not follow this one.
struct Morphing {
    uint32_t version = 3;
    double leadValue = 0.125;
    std::vector<double> kernels[5];
    uint32_t dropped = 0;
    double levels[10] = {1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0};
    Distortion distortion;
    Bias bias;
    uint32_t extraVersion = 7;
    double extra[4] = {0.5, 0.25, 0.125, 0.0625};
    uint32_t kernelLength = 33;
    float driveTrim = -2.5f;
};

// Version 0 stops after the four knobs, at 40 bytes. Versions 1 and 2 share one layout of 69
// bytes.
struct Tone {
    uint32_t version = 2;
    int32_t voicing = 1;
    double knobs[4] = {1, 2, 3, 4};  // bass, mid, treble, presence
    double three[3] = {6, 7, 8};     // tone, shelfBass, shelfTreble
    int32_t mode = 2;
    bool bassRange = true;
};

// With empty strings and default parameters an entry takes 353 bytes, 329 of them the nested
// block.
struct Entry {
    uint32_t extra = 0;
    std::string name, path;
    int32_t slot = 0;
    Morphing params;
};

// The band arrays are grouped by field here but written band by band: frequency, Q, gain, kind and
// on flag of band 0, then the same five for band 1, and so on.
struct Equaliser {
    uint32_t lead = 9;
    double eight[8] = {80, 0.5, 150, 3, 12000, 0.6, 4000, -2};
    double bandHz[4] = {110, 550, 1100, 5500};
    double bandQ[4] = {0.8, 0.9, 1.0, 1.1};
    double bandDb[4] = {1, -1, 2, -2};
    bool bandKind[4] = {false, true, false, true};
    bool bandOn[4] = {true, false, true, false};
    bool tail[5] = {false, true, false, true, false};  // lowCutOn lowShelfOn highCutOn highShelfOn enabled
};

// The defaults give an image of 962 bytes at version 15 and 559 at version 0. Lowering the version
// drops the later trailing fields but leaves the nested blocks' versions as they are, so an old
// image needs those set as well.
struct Clone {
    uint32_t version = 15;
    std::vector<Point> prePoints;
    uint32_t preMode = 1, preLength = 1024;
    bool prePending = false;
    std::vector<Point> postPoints;
    uint32_t postMode = 1, postLength = 1024;
    bool postPending = false;
    std::vector<double> eqMatchIR, eqMatchRef;
    uint32_t minusCabMode = 1, minusCabLength = 1024;
    std::vector<Point> minusCabPoints;
    double stageGains[5] = {-3, 4, 5, 6, 7};
    double morphPosition = 0.25, driveGain = 2.5;
    double tail[3] = {0.6, 0.7, 1.5};
    bool postPathSelect = false;
    Morphing head;
    Tone tone;
    bool toneStackOn = false;
    bool morphEnabled = false;
    std::vector<Entry> entries;
    // After the body, by file version.
    bool cloneHasCab = false;                     // 1
    bool flagV2 = true;                           // 2
    uint32_t droppedV3 = 0;                       // 3
    uint32_t cloneType = 5;                       // 4
    bool flagV5 = true;                           // 5
    uint32_t wordV6 = 0x01020304;                 // 6
    float sag = 0.5f, chug = 0.75f, outDb = -6;   // 7
    uint32_t droppedV8 = 0;                       // 8
    uint32_t settingsVersion = 2;                 // 9
    uint32_t settings[5] = {11, 12, 13, 14, 15};  // 9
    uint32_t reportVersion = 1;                   // 9
    // preGainCopy, preNorm, postNorm, minusCabNorm, prePostDiff,
    // postMinusCabDiff, levelA, levelB, then levelRatio
    double report[9] = {-3, 0.5, 0.6, 0.7, 1, 2, 0.8, 0.9, 1.125};
    uint32_t warnings[4] = {0, 3, 0, 3};
    uint32_t v9a = 21, v9b = 22;                  // 9
    uint32_t v10 = 23, algorithmVersion = 15;     // 10
    uint32_t tablesVersion = 0;                   // 12
    std::vector<double> levelTables[3];
    int32_t curveType = 3, curveTypeMorph = 4, baseSelector = 0;
    int32_t modeV13 = 5;                          // 13
    bool flagV13 = true;
    float outputFilterHz = 8000, outputFilterGain = 3;
    uint32_t v14a = 31, v14b = 32;                // 14
    bool flagV14 = true;
    Equaliser eq;
    bool flagV15 = false;                         // 15
};

class Writer {
public:
    // Offset of an element's first byte. Its length is not kept: it is the distance to the next
    // mark, or to the end of the bytes for the last one.
    struct Mark {
        std::size_t offset;
        std::string element;
    };

    std::string bytes;
    std::vector<Mark> marks;
    // Put before every marked name while set, so the nested writers can use the same names inside
    // an entry as in the main body.
    std::string prefix;

    // Must run before the element's bytes are appended, since the current size is taken as its
    // start.
    void mark(const std::string& name) { marks.push_back({bytes.size(), prefix + name}); }

    void u8(const std::string& name, bool v) {
        mark(name);
        bytes.push_back(v ? '\x01' : '\x00');
    }
    void u32(const std::string& name, uint32_t v) {
        mark(name);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    // Leaves no mark, so that callers can place several values under one name. 1024 becomes 00 04
    // followed by six zero bytes.
    void u64raw(uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    void u64(const std::string& name, uint64_t v) {
        mark(name);
        u64raw(v);
    }
    // Copies the bit pattern rather than converting the number, so 1.5 becomes six zero bytes,
    // then f8 3f.
    void f64raw(double d) {
        uint64_t b;
        std::memcpy(&b, &d, 8);
        u64raw(b);
    }
    void f64(const std::string& name, double d) {
        mark(name);
        f64raw(d);
    }
    // The mark comes from u32; another one here would record the same offset twice.
    void f32(const std::string& name, float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        u32(name, b);
    }
    // Several values the reader takes as one element.
    void f64s(const std::string& name, const double* v, int n) {
        // One mark covers all n values, so ten doubles are a single 80-byte element and a cut
        // anywhere among them falls in that element.
        mark(name);
        for (int i = 0; i < n; ++i) f64raw(v[i]);
    }
    // The count and the values are separate elements with the same name: three values give marks 8
    // bytes apart, followed by 24 bytes of data. An empty list gets just the count's mark, because
    // a second one would sit at the offset where the next element starts.
    void kernel(const std::string& name, const std::vector<double>& v) {
        u64(name, v.size());
        if (!v.empty()) mark(name);
        for (double d : v) f64raw(d);
    }
    // The length counts bytes and no terminating zero is written. An empty string leaves one mark,
    // as in kernel.
    void text(const std::string& name, const std::string& s) {
        u64(name, s.size());
        if (!s.empty()) mark(name);
        bytes += s;
    }

    // Every point repeats the same five or so field names without an index, so a test that looks
    // up a mark by name must also choose which occurrence it wants.
    void points(const std::string& name, const std::vector<Point>& pts) {
        u64(name, pts.size());
        for (const auto& p : pts) {
            u32("ResponsePoint.word", p.word);
            f64("ResponsePoint.frequency", p.frequency);
            f64("ResponsePoint.gainDb", p.gainDb);
            f64("ResponsePoint.gain", p.gain);
            f64("ResponsePoint.normalisedGainDb", p.normDb);
            f64("ResponsePoint.normalisedGain", p.norm);
        }
    }
    void biasPoints(const std::string& name, const std::vector<BiasPt>& pts) {
        u64(name, pts.size());
        for (const auto& p : pts) {
            u32("BiasPoint.version", p.version);
            f64("BiasPoint.biasValue", p.value);
            f64("BiasPoint.slope", p.slope);
            f64("BiasPoint.inputLevel", p.level);
        }
    }
    void distortion(const Distortion& d) {
        u32("distortionSettings.version", d.version);
        u32("distortionSettings.curveType", static_cast<uint32_t>(d.curveType));
        f64("distortionSettings.shapeA", d.v[0]);
        f64("distortionSettings.bias", d.v[1]);
        f64s("distortionSettings.shapeB..shapeE", d.v + 2, 7);
        f64s("distortionSettings.shapeF..shapeI", d.v + 9, 4);
        if (d.version >= 1) u8("distortionSettings.antiAliased", d.antiAliased);
    }
    void bias(const Bias& b) {
        u32("biasSettings.version", b.version);
        biasPoints("biasSettings.breakpointsA", b.points);
        f64("biasSettings.biasDepth", b.depth);
        // Versions 1 and 2 narrow each value to four bytes, so 0.25 survives exactly but 0.1 comes
        // back as the nearest float. Version 0 matches neither branch and has no table at all, not
        // even a count.
        if (b.version == 1 || b.version == 2) {
            u64("biasSettings.biasTable", b.table.size());
            if (!b.table.empty()) mark("biasSettings.biasTable");
            for (double d : b.table) {
                const float f = static_cast<float>(d);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
            }
        } else if (b.version >= 3) {
            kernel("biasSettings.biasTable", b.table);
        }
        // Version 1 therefore has a table but no second list, while version 2 has both.
        if (b.version >= 2) biasPoints("biasSettings.breakpointsB", b.second);
    }
    void morphing(const Morphing& m) {
        const std::string k = "MorphingParameters.";
        u32(k + "version", m.version);
        f64(k + "curveScale", m.leadValue);
        const char* names[5] = {"preDistTaps", "postDistTaps", "postDistMinusCabTaps",
                                "postDistEQMatchTaps", "eqMatchMagnitude"};
        for (int i = 0; i < 5; ++i) kernel(k + names[i], m.kernels[i]);
        u32(k + "dropped", m.dropped);
        f64s(k + "levels", m.levels, 10);
        distortion(m.distortion);
        bias(m.bias);
        // These tests are cumulative: a version 2 block has the version 1 values and the flags
        // word, but not the final float.
        if (m.version >= 1) {
            u32(k + "levelC", m.extraVersion);
            f64s(k + "levelsB", m.extra, 4);
        }
        if (m.version >= 2) u32(k + "curveFlags", m.kernelLength);
        if (m.version >= 3) f32(k + "gainDb", m.driveTrim);
    }
    void tone(const Tone& t) {
        u32("toneSettings.version", t.version);
        u32("toneSettings.preFilterMode", static_cast<uint32_t>(t.voicing));
        f64s("toneSettings.bass..presence", t.knobs, 4);
        if (t.version >= 1) {
            f64s("toneSettings.tone..highGain", t.three, 3);
            u32("toneSettings.toneStackMode", static_cast<uint32_t>(t.mode));
            u8("toneSettings.lowRange", t.bassRange);
        }
    }

    void clone(const Clone& c) {
        const uint32_t v = c.version;
        u32("fileVersion", v);
        points("preDistPoints", c.prePoints);
        u32("preDistDesignSource", c.preMode);
        u32("preDistFIRLength", c.preLength);
        u8("preDistFIRDirty", c.prePending);
        points("postDistPoints", c.postPoints);
        u32("postDistDesignSource", c.postMode);
        u32("postDistFIRLength", c.postLength);
        u8("postDistFIRDirty", c.postPending);
        kernel("eqMatchIR", c.eqMatchIR);
        kernel("eqMatchIRMagnitude", c.eqMatchRef);
        // Here the mode and length come before the point list, unlike the two groups above, where
        // the list comes first.
        u32("modeB", c.minusCabMode);
        u32("spareFIRLength", c.minusCabLength);
        points("postDistMinusCabPoints", c.minusCabPoints);
        f64s("preGainDb driveDb levelDb2 levelDb3 levelDb4", c.stageGains, 5);
        f64("morph", c.morphPosition);
        f64("gain", c.driveGain);
        f64s("qA qB scale", c.tail, 3);
        u8("cabFlag", c.postPathSelect);
        morphing(c.head);
        tone(c.tone);
        u8("toneStackEnabled", c.toneStackOn);
        u8("morphEnabled", c.morphEnabled);
        // Written before the prefix is set, so the count is marked with its bare name.
        u64("morphEntries", c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const auto& e = c.entries[i];
            // Marks of the first entry read "morphEntries[0].name" or
            // "morphEntries[0].MorphingParameters.version".
            prefix = "morphEntries[" + std::to_string(i) + "].";
            u32("commonTapCount", e.extra);
            text("name", e.name);
            text("filePath", e.path);
            u32("tag", static_cast<uint32_t>(e.slot));
            morphing(e.params);
        }
        // Without this, every later element would be marked as part of the last entry.
        prefix.clear();
        // From here on each version adds its fields after those of the versions before, so the
        // tests must stay in ascending order and none may exclude a newer version.
        if (v >= 1) u8("hasMinusCabFIR", c.cloneHasCab);
        if (v >= 2) u8("flagE", c.flagV2);
        if (v >= 3) u32("dropped (version 3)", c.droppedV3);
        if (v >= 4) u32("cabInfo", c.cloneType);
        if (v >= 5) u8("flagC", c.flagV5);
        if (v >= 6) u32("fileExtraWord", c.wordV6);
        if (v >= 7) {
            f32("sagAmount", c.sag);
            f32("chugAmount", c.chug);
            f32("masterDb", c.outDb);
        }
        if (v >= 8) u32("dropped (version 8)", c.droppedV8);
        if (v >= 9) {
            u32("settingsV9Version", c.settingsVersion);
            mark("settingsV9");
            for (uint32_t s : c.settings)
                for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((s >> (8 * i)) & 0xff));
            u32("fitReport.reportVersion", c.reportVersion);
            f64s("fitReport.values", c.report, 8);
            f64("fitReport.levelRatio", c.report[8]);
            mark("fitReport.warnings");
            for (uint32_t s : c.warnings)
                for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((s >> (8 * i)) & 0xff));
            u32("valueV9A", c.v9a);
            u32("valueV9B", c.v9b);
        }
        if (v >= 10) {
            u32("valueV10", c.v10);
            u32("modelRevision", c.algorithmVersion);
        }
        // No element starts at version 11: its image has the layout of version 10 and differs in
        // the version word alone. With the defaults both take 722 bytes, and version 12 takes 762.
        if (v >= 12) {
            u32("gainCurveHeader", c.tablesVersion);
            kernel("postGainTable", c.levelTables[0]);
            kernel("postGainCabTable", c.levelTables[1]);
            kernel("postMinusCabGainTable", c.levelTables[2]);
            // Signed values are cast to unsigned for writing, which keeps the two's complement
            // bits: -1 is stored as four ff bytes.
            u32("levelCurveActive", static_cast<uint32_t>(c.curveType));
            u32("levelCurve", static_cast<uint32_t>(c.curveTypeMorph));
            u32("modeA", static_cast<uint32_t>(c.baseSelector));
        }
        if (v >= 13) {
            u32("postFIRMode", static_cast<uint32_t>(c.modeV13));
            u8("flagD", c.flagV13);
            f32("presenceFrequency", c.outputFilterHz);
            f32("presenceGainDb", c.outputFilterGain);
        }
        if (v >= 14) {
            u32("valueV14A", c.v14a);
            u32("valueV14B", c.v14b);
            u8("eqEnabled", c.flagV14);
            u32("equaliser.leadWord", c.eq.lead);
            f64s("eqSettings.lowCutHz..highShelfDb", c.eq.eight, 8);
            for (int i = 0; i < 4; ++i) {
                f64("eqSettings.bandHz", c.eq.bandHz[i]);
                f64("eqSettings.bandQ", c.eq.bandQ[i]);
                f64("eqSettings.bandDb", c.eq.bandDb[i]);
                u8("eqSettings.bandKind", c.eq.bandKind[i]);
                u8("eqSettings.bandOn", c.eq.bandOn[i]);
            }
            const char* tails[5] = {"eqSettings.lowCutOn", "eqSettings.lowShelfOn", "eqSettings.highCutOn",
                                    "eqSettings.highShelfOn", "eqSettings.enabled"};
            for (int i = 0; i < 5; ++i) u8(tails[i], c.eq.tail[i]);
        }
        if (v >= 15) u8("unscaledDrive", c.flagV15);
    }
};

inline std::string write(const Clone& c, std::vector<Writer::Mark>* marks = nullptr) {
    Writer w;
    w.clone(c);
    // Replaces whatever the caller's list held, so one vector can serve several calls.
    if (marks) *marks = w.marks;
    return w.bytes;
}

}  // namespace clonefixture
