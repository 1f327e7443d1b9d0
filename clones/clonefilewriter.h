#pragma once

// The model image at the head of a clone file (.tg, .sc), version 0 to 15,
// as plain records in file order, and its writer. The records hold the
// file's own element types (doubles for the sample-width elements) so an
// image can be laid out without a model; the values given here are those
// of a freshly constructed model, so a writer fills only what it fits.

#include "clones/clonefilereader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvtTG::cloneimage {

struct Point {
    uint32_t word = 0;
    double frequency = 0, gainDb = 0, gain = 0, normDb = 0, norm = 0;
};

struct BiasPt {
    uint32_t version = 0;
    double value = 0, slope = 0, level = 0;
};

struct Distortion {
    uint32_t version = 1;
    int32_t curveType = 2;
    // shapeA, bias, shapeB, shapeC, drive, hardClipMix, asymmetry, shapeD,
    // shapeE, shapeF, shapeG, shapeH, shapeI
    double v[13] = {1, 0, 8, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    bool antiAliased = true;
};

struct Bias {
    uint32_t version = 3;
    std::vector<BiasPt> points;
    double depth = 5;
    std::vector<double> table;  // doubles from version 3, singles at 1 and 2
    std::vector<BiasPt> second;
};

struct Morphing {
    uint32_t version = 3;
    double leadValue = 0;
    std::vector<double> kernels[5];
    uint32_t dropped = 0;
    double levels[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    Distortion distortion;
    Bias bias;
    uint32_t extraVersion = 0;
    double extra[4] = {0, 0, 0, 0};
    uint32_t kernelLength = 0;
    float driveTrim = 0;
};

struct Tone {
    uint32_t version = 2;
    int32_t voicing = 1;
    double knobs[4] = {5, 5, 5, 5};  // bass, mid, treble, presence
    double three[3] = {5, 5, 5};     // tone, shelfBass, shelfTreble
    int32_t mode = 0;
    bool bassRange = false;
};

struct Entry {
    uint32_t extra = 0;
    std::string name, path;
    int32_t slot = 0;
    Morphing params;
};

struct Equaliser {
    uint32_t lead = 0;
    double eight[8] = {};
    double bandHz[4] = {};
    double bandQ[4] = {};
    double bandDb[4] = {};
    bool bandKind[4] = {};
    bool bandOn[4] = {};
    bool tail[5] = {};  // lowCutOn lowShelfOn highCutOn highShelfOn enabled
};

struct Clone {
    uint32_t version = 15;
    std::vector<Point> prePoints;
    uint32_t preMode = 0, preLength = 1024;
    bool prePending = false;
    std::vector<Point> postPoints;
    uint32_t postMode = 0, postLength = 1024;
    bool postPending = false;
    std::vector<double> eqMatchIR, eqMatchRef;
    uint32_t minusCabMode = 1, minusCabLength = 1024;
    std::vector<Point> minusCabPoints;
    double stageGains[5] = {};
    double morphPosition = 0, driveGain = 0;
    double tail[3] = {};
    bool postPathSelect = true;
    Morphing head;
    Tone tone;
    bool toneStackOn = true;
    bool morphEnabled = false;
    std::vector<Entry> entries;
    // After the body, by file version.
    bool cloneHasCab = false;                     // 1
    bool flagV2 = false;                           // 2
    uint32_t droppedV3 = 0;                       // 3
    uint32_t cloneType = 0;                       // 4
    bool flagV5 = false;                           // 5
    uint32_t wordV6 = 0;                 // 6
    float sag = 0, chug = 0, outDb = 0;   // 7
    uint32_t droppedV8 = 0;                       // 8
    uint32_t settingsVersion = 0;                 // 9
    uint32_t settings[5] = {};  // 9
    uint32_t reportVersion = 0;                   // 9
    // preGainCopy, preNorm, postNorm, minusCabNorm, prePostDiff,
    // postMinusCabDiff, levelA, levelB, then levelRatio
    double report[9] = {};
    uint32_t warnings[4] = {};
    uint32_t v9a = 0, v9b = 0;                  // 9
    uint32_t v10 = 0, algorithmVersion = 15;     // 10
    uint32_t tablesVersion = 0;                   // 12
    std::vector<double> levelTables[3];
    int32_t curveType = 0, curveTypeMorph = 0, baseSelector = 1;
    int32_t modeV13 = 0;                          // 13
    bool flagV13 = false;
    float outputFilterHz = 9000, outputFilterGain = 6;
    uint32_t v14a = 0, v14b = 0;                  // 14
    bool flagV14 = false;
    Equaliser eq;
    bool flagV15 = true;                         // 15
};

// Appends a model image, little-endian, the elements in the reader's order.
class CloneImageWriter {
public:
    std::string bytes;

    void u8(bool v);
    void u32(uint32_t v);
    void u64raw(uint64_t v);
    void u64(uint64_t v);
    void f64raw(double d);
    void f64(double d);
    void f32(float f);
    void f64s(const double* v, int n);
    void kernel(const std::vector<double>& v);
    void text(const std::string& s);
    void points(const std::vector<Point>& pts);
    void biasPoints(const std::vector<BiasPt>& pts);
    void distortion(const Distortion& d);
    void bias(const Bias& b);
    void morphing(const Morphing& m);
    void tone(const Tone& t);
    void clone(const Clone& c);
};

// The model image of one clone; a package trailer may follow it.
std::string writeCloneImage(const Clone& c);

// The image of a parameter set and the model state beside it: the reader's
// inverse, always in the newest layout (version 15). The record versions
// and the words the layout fixes (the tags) are written as the layout's
// constants rather than what a set read from an older file remembers, so
// the image always reads back as the layout it is written in. Floats are
// widened to doubles, which narrow back to the same floats.
template <typename T>
Clone cloneImageOf(const WHModelParameters<T>& params, const CloneModelState<T>& state);

}  // namespace kvtTG::cloneimage
