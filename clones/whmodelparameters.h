#pragma once

// The clone model's parameter set: what a clone file holds and what the
// cloning program fits. Plain value records; the file reader fills them and
// the model's parts read them through pointers.

#include "clones/responsepoint.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvtTG {

// The nonlinearity's parameters. The distortion reads them by position
// (entry [0] to [16]); the comments give each field's entry number.
template <typename T>
struct GenericDistortionParameters {
    int32_t curveType = 2;    // [0]
    T shapeA = 1;             // [1]
    T bias = 0;               // [2] the bias (offset) of the curve
    T unstreamedA = 0;        // [3] not stored in clone files
    T shapeB = 8;             // [4]
    T shapeC = 1;             // [5]
    T drive = 1;              // [6]
    T hardClipMix = 1;        // [7]
    T asymmetry = 1;          // [8]
    T shapeD = 1;             // [9]
    T shapeE = 1;             // [10]
    T unstreamedB = 0;        // [11] not stored in clone files
    T shapeF = 1;             // [12]
    T shapeG = 1;             // [13]
    T shapeH = 1;             // [14]
    T shapeI = 1;             // [15]
    bool antiAliased = true;  // [16] the antiderivative form
    int32_t version = 1;

    GenericDistortionParameters() = default;
    GenericDistortionParameters(const GenericDistortionParameters&) = default;
    GenericDistortionParameters(GenericDistortionParameters&&) = default;

    // Assignment carries the values; the record version belongs to the target.
    GenericDistortionParameters& operator=(const GenericDistortionParameters& o) {
        curveType = o.curveType;
        shapeA = o.shapeA;
        bias = o.bias;
        unstreamedA = o.unstreamedA;
        shapeB = o.shapeB;
        shapeC = o.shapeC;
        drive = o.drive;
        hardClipMix = o.hardClipMix;
        asymmetry = o.asymmetry;
        shapeD = o.shapeD;
        shapeE = o.shapeE;
        unstreamedB = o.unstreamedB;
        shapeF = o.shapeF;
        shapeG = o.shapeG;
        shapeH = o.shapeH;
        shapeI = o.shapeI;
        antiAliased = o.antiAliased;
        return *this;
    }
    GenericDistortionParameters& operator=(GenericDistortionParameters&& o) {
        return *this = static_cast<const GenericDistortionParameters&>(o);
    }

    bool operator==(const GenericDistortionParameters& o) const {
        return curveType == o.curveType && shapeA == o.shapeA && bias == o.bias &&
               unstreamedA == o.unstreamedA && shapeB == o.shapeB && shapeC == o.shapeC &&
               drive == o.drive && hardClipMix == o.hardClipMix && asymmetry == o.asymmetry &&
               shapeD == o.shapeD && shapeE == o.shapeE && unstreamedB == o.unstreamedB &&
               shapeF == o.shapeF && shapeG == o.shapeG && shapeH == o.shapeH &&
               shapeI == o.shapeI && antiAliased == o.antiAliased && version == o.version;
    }
};

// One breakpoint of the level-to-bias curve.
template <typename T>
struct BiasPoint {
    T biasValue = 0;
    T slope = 0;
    T inputLevel = 1;
    int32_t version = 0;  // a word clone files carry with each point

    bool operator==(const BiasPoint& o) const {
        return biasValue == o.biasValue && slope == o.slope && inputLevel == o.inputLevel &&
               version == o.version;
    }
};

// The bias follower's level-to-bias curve.
template <typename T>
struct BiasCurve {
    std::vector<BiasPoint<T>> breakpointsA;  // the curve's points
    std::vector<BiasPoint<T>> breakpointsB;  // a second point list, usually empty
    std::vector<T> biasTable;                // 101 bias values over input levels 0, 0.01 .. 1
    int32_t lookupMode = 0;                  // 2 with one point list, 1 with two (set on load)
    T biasDepth = 5;
    int32_t version = 3;

    BiasCurve() = default;
    BiasCurve(const BiasCurve&) = default;
    BiasCurve(BiasCurve&&) = default;

    BiasCurve& operator=(const BiasCurve& o) {
        if (this != &o) {
            breakpointsA = o.breakpointsA;
            breakpointsB = o.breakpointsB;
            biasTable = o.biasTable;
            lookupMode = o.lookupMode;
            biasDepth = o.biasDepth;
        }
        return *this;
    }
    BiasCurve& operator=(BiasCurve&& o) {
        if (this != &o) {
            breakpointsA = std::move(o.breakpointsA);
            breakpointsB = std::move(o.breakpointsB);
            biasTable = std::move(o.biasTable);
            lookupMode = o.lookupMode;
            biasDepth = o.biasDepth;
        }
        return *this;
    }
};

// The tone stack's knobs and mode.
template <typename T>
struct ToneStackSettings {
    int32_t version = 2;      // the record version; the tone stack does not read it
    int32_t preFilterMode = 1;  // 0 pre-filter off, 1 on (higher bright frequency), other: lower
    T bass = 5, mid = 5, treble = 5, presence = 5;  // knob positions 0..10
    T tone = 5;
    T lowGain = 5, highGain = 5;
    int32_t toneStackMode = 0;  // 1 one-knob, 2 two-band, other the classic stack
    bool lowRange = false;
    bool presenceBoostOnly = false;
};

// The equaliser's settings. The player applies no equaliser from them; they
// are carried with the clone.
template <typename T>
struct EqualiserSettings {
    bool lowCutOn = true;
    T lowCutHz = 5000;
    T lowCutQ = static_cast<T>(0.707);
    bool lowShelfOn = true;
    T lowShelfHz = 200;
    T lowShelfDb = 0;
    T bandHz[4] = {100, 500, 1000, 5000};
    T bandQ[4] = {static_cast<T>(0.707), static_cast<T>(0.707), static_cast<T>(0.707),
                  static_cast<T>(0.707)};
    T bandDb[4] = {0, 0, 0, 0};
    bool bandKind[4] = {true, true, true, true};
    bool bandOn[4] = {true, true, true, true};
    bool highCutOn = true;
    bool highCutResonant = false;
    T highCutHz = 50;
    T highCutQ = static_cast<T>(0.707);
    bool highShelfOn = true;
    T highShelfHz = 2000;
    T highShelfDb = 0;
    bool enabled = true;  // the trailing flag
};

// Measurements the cloning program takes at the end of a fit; carried.
template <typename T>
struct FitReport {
    uint32_t reportVersion = 0;
    T preGainCopy_dB = 0;
    T preKernelNorm = 0;
    T postKernelNorm = 0;
    T minusCabKernelNorm = 0;
    T prePostDiffPercent = 0;
    T postMinusCabDiffPercent = 0;
    T levelA = 0;
    T levelB = 0;
    T levelRatio = 0;
    uint32_t warnings[4] = {0, 0, 0, 0};  // 0, or 3 when the check failed
};

// The morphable part of a clone: what one entry of a super clone holds.
template <typename T>
struct MorphingParameters {
    std::vector<T> preDistTaps;
    std::vector<T> postDistTaps;
    std::vector<T> postDistMinusCabTaps;
    std::vector<T> postDistEQMatchTaps;
    std::vector<T> eqMatchMagnitude;  // gains that normalise the EQ-match taps
    // [0] preGainDb, [1] levelDb3, [2] driveDb, [3] levelDb2 in linear form;
    // [5] post gain without cabinet, [7] with cabinet, [8] after the
    // minus-cabinet FIR; the rest are carried.
    T levels[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    T levelA = 0;                // carried; assignment keeps the target's
    // Carried. A super clone's file keeps each entry's tone-stack range in
    // the first (MorphEntry::toneRange).
    T levelsB[4] = {0, 0, 0, 0};
    int32_t levelC = 0;          // carried; assignment keeps the target's
    T gainDb = 0;                // the clone's gain in dB
    GenericDistortionParameters<T> distortionSettings;
    BiasCurve<T> biasSettings;
    int32_t curveFlags = 0;  // carried
    T curveScale = 0;        // carried
    int32_t version = 3;

    MorphingParameters() = default;
    MorphingParameters(const MorphingParameters&) = default;
    MorphingParameters(MorphingParameters&&) = default;

    MorphingParameters& operator=(const MorphingParameters& o) {
        if (this != &o) {
            preDistTaps = o.preDistTaps;
            postDistTaps = o.postDistTaps;
            postDistMinusCabTaps = o.postDistMinusCabTaps;
            postDistEQMatchTaps = o.postDistEQMatchTaps;
            eqMatchMagnitude = o.eqMatchMagnitude;
            copyScalars(o);
        }
        return *this;
    }
    MorphingParameters& operator=(MorphingParameters&& o) {
        if (this != &o) {
            preDistTaps = std::move(o.preDistTaps);
            postDistTaps = std::move(o.postDistTaps);
            postDistMinusCabTaps = std::move(o.postDistMinusCabTaps);
            postDistEQMatchTaps = std::move(o.postDistEQMatchTaps);
            eqMatchMagnitude = std::move(o.eqMatchMagnitude);
            copyScalars(o);
        }
        return *this;
    }

private:
    void copyScalars(const MorphingParameters& o) {
        for (int i = 0; i < 10; ++i) levels[i] = o.levels[i];
        for (int i = 0; i < 4; ++i) levelsB[i] = o.levelsB[i];
        gainDb = o.gainDb;
        distortionSettings = o.distortionSettings;
        biasSettings = o.biasSettings;
        curveFlags = o.curveFlags;
        curveScale = o.curveScale;
    }
};

// The model's whole parameter set. It begins with the morphable part, so a
// copy of that base is exactly what one morph entry holds.
// The tone-stack range of a morph entry's clone. Unknown in files written
// before the entries said their range: the model's own range then plays
// throughout.
constexpr int toneRangeUnknown = 0;
constexpr int toneRangeNormal = 1;
constexpr int toneRangeLow = 2;

// The range a super clone's file stores in an entry's first levelsB, read
// back; any other value is no range.
template <typename T>
int toneRangeFromStored(T stored) noexcept {
    if (stored == T(toneRangeNormal)) return toneRangeNormal;
    if (stored == T(toneRangeLow)) return toneRangeLow;
    return toneRangeUnknown;
}

template <typename T>
struct WHModelParameters : MorphingParameters<T> {
    // Morph gain tables.
    int32_t gainCurveHeader = 0;           // the tables' record version
    std::vector<T> postGainTable;          // 101 post gains without cabinet over morph 0, 0.01 .. 1
    std::vector<T> postGainCabTable;       // 101 post gains with cabinet
    std::vector<T> postMinusCabGainTable;  // 101 gains after the minus-cabinet FIR
    T gainCurveSpare = 0;
    int32_t levelCurveActive = 0;
    bool useGainTables = true;
    int32_t levelCurve = 0;  // 0..9, the morph level curve
    int32_t modeA = 1;       // carried

    ToneStackSettings<T> toneSettings;
    T levelE = 3000;  // carried
    T levelF = 0;     // carried

    int32_t preDistDesignSource = 0;   // 1: design preDistFIR from its points
    int32_t postDistDesignSource = 0;  // 1: design or load the post FIRs
    int32_t modeB = 1;                 // carried
    std::vector<ResponsePoint<T>> preDistPoints;
    std::vector<ResponsePoint<T>> postDistPoints;
    std::vector<ResponsePoint<T>> postDistMinusCabPoints;
    std::vector<T> eqMatchIR;
    std::vector<T> eqMatchIRMagnitude;
    std::vector<T> osCorrectionIR;
    std::vector<T> osCorrectionIRMagnitude;
    int32_t preDistFIRLength = 1024;
    int32_t postDistFIRLength = 1024;  // of postDistFIR and postDistMinusCabFIR
    int32_t spareFIRLength = 1024;     // the minus-cabinet length a file stores; carried
    bool preDistFIRDirty = false;
    bool postDistFIRDirty = false;
    bool cabFlag = true;
    bool flagA = false, flagB = false;  // carried
    int32_t designPoints = 1024;        // carried
    int32_t postFIRMode = 0;

    T preGainDb = 0;
    T driveDb = 0;
    T levelDb2 = 0, levelDb3 = 0;
    T levelDb4 = 0, levelDb5 = 0;  // carried
    T masterDb = 0;
    bool preDistEnabled = true, postFIREnabled = true, distortionEnabled = true;
    bool spareFlag = false;  // carried
    bool oversamplingEnabled = true;
    bool keepCabInPostFIR = true;  // the player's cabinet switch
    bool toneStackEnabled = true;
    bool antiderivativeEnabled = true;
    bool flagC = false;  // carried
    bool bypassNonlinearityOversampled = false;
    bool flagD = false;  // carried
    T presenceFrequency = 9000;
    T presenceGainDb = 6;
    bool unscaledDrive = true;
    T preDistLevel = 0, distInputLevel = 0, distOutputLevel = 0, postFIRLevel = 0;

    // Carried values of the clone file that the player computes nothing from.
    uint32_t settingsV9Version = 0;
    uint32_t settingsV9[5] = {0, 0, 0, 0, 0};
    FitReport<T> fitReport;
    uint32_t valueV9A = 0, valueV9B = 0, valueV10 = 0;
    int32_t algorithmVersionCopy = 0;

    T morph = 0;       // morph position 0..1
    T gain = 0;        // drive in dB
    T sagAmount = 0;   // at or below 0.001 both sag switches bypass
    T chugAmount = 0;
    uint32_t valueV14A = 0, valueV14B = 0;  // carried
    bool eqEnabled = false;
    EqualiserSettings<T> eqSettings;
    T qA = static_cast<T>(0.707), qB = static_cast<T>(0.707);  // carried
    T scale = 1;                                               // carried
    T offset = 0;                                              // carried
    int32_t countA = 0;                                        // carried
    bool hasMinusCabFIR = true;
    int32_t cabInfo = 0;  // carried
    bool flagE = false;   // carried
    T floorDb = -96;      // carried
    int32_t countB = 0;   // carried

    MorphingParameters<T> morphingPart() const { return MorphingParameters<T>(*this); }
};

// The most clones one super clone may hold. The cloning program assembles
// at most ten; a file asking for more than this is refused before anything
// is sized for its entries, as every entry is padded to the longest kernels
// of the list and copied into each morphing FIR.
constexpr std::size_t maxMorphEntries = 32;

// One clone of a super clone's morph list.
template <typename T>
struct MorphEntry {
    std::string filePath;
    std::string name;
    int32_t tag = -1;
    MorphingParameters<T> params;
    int32_t commonTapCount = 0;  // the length building the morph padded the four tap sets to
    // The level the clone plays at on its own on each of the three paths of
    // the morph's level tables (negative when its output is turned over),
    // measured by the cloning engine before it builds the morph: what the
    // tables hold the clone's own position to. Clone files do not carry it.
    bool ownLevelsKnown = false;
    T ownLevels[3] = {0, 0, 0};
    // The tone-stack range the clone plays with (toneRange*), which the
    // model's own settings hold for only one of the clones of a super clone.
    int32_t toneRange = toneRangeUnknown;
};

}  // namespace kvtTG
