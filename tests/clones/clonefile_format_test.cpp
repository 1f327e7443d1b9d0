/*
 * Checks the clone file reader by a round trip: a test edits a Clone, clonefixture::write turns it
 * into bytes, and load reads them back for comparison field by field. Values a test expects but
 * does not set come from what the fixture writes, so changing a default there changes expectations
 * here. Each read starts from fresh parameters and state, so whatever a file lacks shows up as a
 * default. The typed tests run in both float and double; the table of file versions runs in float
 * alone.
 */
#include "clones/clonefilereader.h"
#include "tests/clones/clonefilewriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace clonefile_format_test {

using clonefixture::Clone;
using kvtTG::CloneModelState;
using kvtTG::WHModelParameters;

// Keeps the outcome of one read together, so a test can set the reader's own byte count in
// `result` beside the stream position in `consumed`.
template <typename T>
struct Loaded {
    WHModelParameters<T> params;
    CloneModelState<T> state;
    kvtTG::CloneReadResult<T> result;
    std::size_t consumed = 0;
};

// Does not assert that the read succeeded, because the tests of refused versions need the error it
// returns. A test that expects success has to check `result.ok` itself before it relies on the
// fields.
template <typename T>
Loaded<T> load(const std::string& bytes, T rate = 48000) {
    Loaded<T> l;
    std::istringstream in(bytes);
    l.result = kvtTG::readCloneModelParameters(in, l.params, l.state, rate);
    // Asks the buffer for its position instead of calling tellg, which gives -1 once the stream
    // has failed. An offset of 0 from the current position reports it without moving it.
    l.consumed = static_cast<std::size_t>(in.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in));
    return l;
}

template <typename T>
class CloneFormat : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
// Every TYPED_TEST on CloneFormat runs twice, once per type, so an expected value must hold in
// both. Writing it as T(0.7) rounds it the way a stored double is rounded when the model is float.
TYPED_TEST_SUITE(CloneFormat, Precisions);

// The smallest case: a Clone left exactly as the fixture makes it, so the lists checked here are
// present in the file with no items in them.
TYPED_TEST(CloneFormat, MinimalVersion15FileWithEmptyListsReadsInFull) {
    using T = TypeParam;
    Clone c;
    const std::string bytes = clonefixture::write(c);
    const auto l = load<T>(bytes);
    // ASSERT rather than EXPECT: on a refusal the test stops with the element and the reason,
    // instead of adding a string of field mismatches that say nothing new.
    ASSERT_TRUE(l.result.ok) << l.result.error.element << ": " << l.result.error.message;
    // Equality with the whole size shows that the reader neither stopped early nor left an element
    // unread at the end.
    EXPECT_EQ(l.result.bytesRead, bytes.size());
    EXPECT_EQ(l.state.fileVersion, 15);
    EXPECT_TRUE(l.params.preDistPoints.empty());
    EXPECT_TRUE(l.params.preDistTaps.empty());
    EXPECT_TRUE(l.params.biasSettings.biasTable.empty());
    EXPECT_TRUE(l.state.morphEntries.empty());
    // With nothing to install the FIRs wait for the set-up to design them.
    EXPECT_FALSE(l.result.install.preDist);
    EXPECT_FALSE(l.result.install.post);
    EXPECT_TRUE(l.params.preDistFIRDirty);
    EXPECT_TRUE(l.params.postDistFIRDirty);
}

TYPED_TEST(CloneFormat, EveryElementLandsInItsField) {
    using T = TypeParam;
    Clone c;
    // The first member comes back as `extra`, the other five as frequency, gainDb, gain,
    // normalisedGainDb and normalisedGain. The 7 is there so that `extra` can be told from an
    // untouched zero.
    c.prePoints = {{7, 100, -3, 0.7, -1, 0.9}, {0, 8000, 2, 1.25, 0, 1}};
    c.postPoints = {{0, 200, 1, 1.1, 0, 1}};
    // The three point lists have 2, 1 and 3 items, so a list that landed in another's field would
    // already fail on its size.
    c.minusCabPoints = {{0, 300, 2, 1.2, 0, 1}, {0, 400, 3, 1.3, 0, 1}, {0, 500, 4, 1.4, 0, 1}};
    c.eqMatchIR = {0.5, 0.25};
    c.eqMatchRef = {2};
    // Slot 4 is not a set of FIR taps: it comes back as eqMatchMagnitude, while eqMatchRef comes
    // back as eqMatchIRMagnitude. Their different lengths and values keep the two apart.
    c.head.kernels[4] = {3, 4};
    // After the leading word a bias point holds biasValue, slope and inputLevel, so the second one
    // is expected back as -0.2, 0.2 and 1.
    c.head.bias.points = {{0, -0.5, 0.1, 0}, {0, -0.2, 0.2, 1}};
    c.head.bias.table.assign(101, -0.25);
    c.head.bias.second = {{0, -0.1, 0, 0.5}};
    // Only the table at index 1 is filled. It must arrive as postGainCabTable while postGainTable
    // stays empty, which shows that the tables are not shifted by one.
    c.levelTables[1].assign(101, 0.5);
    const auto l = load<T>(clonefixture::write(c));
    ASSERT_TRUE(l.result.ok) << l.result.error.element << ": " << l.result.error.message;
    const auto& p = l.params;

    ASSERT_EQ(p.preDistPoints.size(), 2u);
    EXPECT_EQ(p.preDistPoints[0].frequency, T(100));
    EXPECT_EQ(p.preDistPoints[0].gainDb, T(-3));
    EXPECT_EQ(p.preDistPoints[0].gain, T(0.7));
    EXPECT_EQ(p.preDistPoints[0].normalisedGainDb, T(-1));
    EXPECT_EQ(p.preDistPoints[0].normalisedGain, T(0.9));
    EXPECT_NE(p.preDistPoints[0].extra, T(0));  // the word's four bytes
    EXPECT_EQ(p.postDistPoints.size(), 1u);
    EXPECT_EQ(p.postDistMinusCabPoints.size(), 3u);
    EXPECT_EQ(p.postDistMinusCabPoints[2].frequency, T(500));
    EXPECT_EQ(p.preDistDesignSource, 1);
    EXPECT_EQ(p.modeB, 1);
    EXPECT_EQ(p.eqMatchIRMagnitude, std::vector<T>{2});
    EXPECT_EQ(p.eqMatchMagnitude, (std::vector<T>{3, 4}));
    EXPECT_EQ(p.preGainDb, T(-3));
    EXPECT_EQ(p.driveDb, T(4));
    EXPECT_EQ(p.levelDb2, T(5));
    EXPECT_EQ(p.levelDb3, T(6));
    EXPECT_EQ(p.levelDb4, T(7));
    EXPECT_EQ(p.morph, T(0.25));
    EXPECT_EQ(p.gain, T(2.5));
    EXPECT_EQ(p.qA, T(0.6));
    EXPECT_EQ(p.qB, T(0.7));
    EXPECT_EQ(p.scale, T(1.5));
    EXPECT_FALSE(p.cabFlag);

    // The morphable head.
    EXPECT_EQ(p.curveScale, T(0.125));
    EXPECT_EQ(p.levels[0], T(1.1));
    EXPECT_EQ(p.levels[9], T(2.0));
    EXPECT_EQ(p.levelC, 7);
    EXPECT_EQ(p.levelsB[3], T(0.0625));
    EXPECT_EQ(p.curveFlags, 33);
    EXPECT_EQ(p.gainDb, T(-2.5));
    EXPECT_EQ(p.version, 3);  // the record's own, whatever the file says
    const auto& g = p.distortionSettings;
    EXPECT_EQ(g.version, 1);
    EXPECT_EQ(g.curveType, 2);
    EXPECT_EQ(g.shapeA, T(1.5));
    EXPECT_EQ(g.bias, T(-0.25));
    EXPECT_EQ(g.unstreamedA, T(0));
    EXPECT_EQ(g.shapeB, T(7));
    EXPECT_EQ(g.drive, T(3.5));
    EXPECT_EQ(g.hardClipMix, T(0.3));
    EXPECT_EQ(g.asymmetry, T(0.6));
    EXPECT_EQ(g.shapeE, T(1.3));
    EXPECT_EQ(g.unstreamedB, T(0));
    EXPECT_EQ(g.shapeF, T(1.4));
    EXPECT_EQ(g.shapeI, T(1.8));
    EXPECT_FALSE(g.antiAliased);
    const auto& b = p.biasSettings;
    ASSERT_EQ(b.breakpointsA.size(), 2u);
    EXPECT_EQ(b.breakpointsA[1].biasValue, T(-0.2));
    EXPECT_EQ(b.breakpointsA[1].slope, T(0.2));
    EXPECT_EQ(b.breakpointsA[1].inputLevel, T(1));
    EXPECT_EQ(b.biasDepth, T(4.5));
    // Comparing whole vectors checks the length of 101 and every value in one step.
    EXPECT_EQ(b.biasTable, std::vector<T>(101, T(-0.25)));
    EXPECT_EQ(b.breakpointsB.size(), 1u);
    EXPECT_EQ(b.lookupMode, 1);

    const auto& t = p.toneSettings;
    EXPECT_EQ(t.version, 2);
    EXPECT_EQ(t.preFilterMode, 1);
    EXPECT_EQ(t.bass, T(1));
    EXPECT_EQ(t.presence, T(4));
    EXPECT_EQ(t.tone, T(6));
    EXPECT_EQ(t.lowGain, T(7));
    EXPECT_EQ(t.highGain, T(8));
    EXPECT_EQ(t.toneStackMode, 2);
    EXPECT_TRUE(t.lowRange);
    EXPECT_FALSE(t.presenceBoostOnly);
    EXPECT_FALSE(p.toneStackEnabled);

    // After the body.
    EXPECT_FALSE(p.hasMinusCabFIR);
    EXPECT_FALSE(p.keepCabInPostFIR);
    EXPECT_TRUE(p.flagE);
    EXPECT_EQ(p.cabInfo, 5);
    EXPECT_TRUE(p.flagC);
    // The four bytes all differ, so a swapped byte order (0x04030201) or a read that is a byte out
    // of step cannot give the same number.
    EXPECT_EQ(l.state.fileExtraWord, 0x01020304);
    EXPECT_EQ(p.sagAmount, T(0.5));
    EXPECT_EQ(p.chugAmount, T(0.75));
    EXPECT_EQ(p.masterDb, T(-6));
    EXPECT_EQ(p.settingsV9Version, 2u);
    EXPECT_EQ(p.settingsV9[4], 15u);
    EXPECT_EQ(p.fitReport.reportVersion, 1u);
    EXPECT_EQ(p.fitReport.preGainCopy_dB, T(-3));
    EXPECT_EQ(p.fitReport.levelB, T(0.9));
    EXPECT_EQ(p.fitReport.levelRatio, T(1.125));
    EXPECT_EQ(p.fitReport.warnings[3], 3u);
    EXPECT_EQ(p.valueV9A, 21u);
    EXPECT_EQ(p.valueV9B, 22u);
    EXPECT_EQ(p.valueV10, 23u);
    EXPECT_EQ(l.state.modelRevision, 15);
    EXPECT_EQ(p.algorithmVersionCopy, 15);
    EXPECT_TRUE(p.postGainTable.empty());
    EXPECT_EQ(p.postGainCabTable, std::vector<T>(101, T(0.5)));
    EXPECT_EQ(p.levelCurveActive, 3);
    EXPECT_EQ(p.levelCurve, 4);
    EXPECT_EQ(p.modeA, 0);
    EXPECT_EQ(p.postFIRMode, 5);
    EXPECT_TRUE(p.flagD);
    EXPECT_EQ(p.presenceFrequency, T(8000));
    EXPECT_EQ(p.presenceGainDb, T(3));
    EXPECT_EQ(p.valueV14A, 31u);
    EXPECT_EQ(p.valueV14B, 32u);
    EXPECT_TRUE(p.eqEnabled);
    EXPECT_EQ(l.state.equaliserLeadWord, 9);
    const auto& q = p.eqSettings;
    EXPECT_EQ(q.lowCutHz, T(80));
    EXPECT_EQ(q.highShelfDb, T(-2));
    // The band arrays are each probed at a different index, which catches a mix-up of bands as
    // well as one of arrays.
    EXPECT_EQ(q.bandHz[3], T(5500));
    EXPECT_EQ(q.bandQ[1], T(0.9));
    EXPECT_EQ(q.bandDb[2], T(2));
    EXPECT_FALSE(q.bandKind[0]);
    EXPECT_FALSE(q.bandOn[3]);
    EXPECT_FALSE(q.lowCutOn);
    EXPECT_TRUE(q.lowShelfOn);
    EXPECT_TRUE(q.highShelfOn);
    EXPECT_FALSE(q.enabled);
    EXPECT_FALSE(q.highCutResonant);
    EXPECT_FALSE(p.unscaledDrive);
}

// What a file of each version carries beyond the one before, and what the
// fields hold when it does not.
struct VersionCase {
    uint32_t version;
    // The signature is fixed to float because one vector has to hold all the checks. The generic
    // lambdas below take `auto&` and so receive const references to the loaded parameters and
    // state.
    std::function<void(const WHModelParameters<float>&, const CloneModelState<float>&)> check;
};

// Most cases look at both sides of a boundary: an element the version has just gained holds the
// written value, and one that comes later still holds its default. For example, version 2 reads
// flagE but leaves cabInfo at 0, and version 4 reads cabInfo as 5.
TEST(CloneFormatVersions, EachVersionAddsItsElementsAndNoMore) {
    const std::vector<VersionCase> cases = {
        {0, [](auto& p, auto& s) {
             EXPECT_TRUE(p.hasMinusCabFIR);  // the load default
             EXPECT_EQ(s.fileExtraWord, 0);
             EXPECT_EQ(p.sagAmount, 0.0f);
         }},
        {1, [](auto& p, auto&) {
             EXPECT_FALSE(p.hasMinusCabFIR);
             EXPECT_FALSE(p.flagE);
         }},
        {2, [](auto& p, auto&) {
             EXPECT_TRUE(p.flagE);
             EXPECT_EQ(p.cabInfo, 0);
         }},
        {4, [](auto& p, auto&) {
             EXPECT_EQ(p.cabInfo, 5);
             EXPECT_FALSE(p.flagC);
         }},
        {7, [](auto& p, auto& s) {
             EXPECT_EQ(s.fileExtraWord, 0x01020304);
             EXPECT_EQ(p.sagAmount, 0.5f);
             EXPECT_EQ(p.masterDb, -6.0f);
             EXPECT_EQ(p.settingsV9Version, 0u);
         }},
        {9, [](auto& p, auto& s) {
             EXPECT_EQ(p.settingsV9[0], 11u);
             EXPECT_EQ(p.valueV9B, 22u);
             EXPECT_EQ(p.valueV10, 0u);
             EXPECT_EQ(s.modelRevision, 9);  // worked out from the report
         }},
        {10, [](auto& p, auto& s) {
             EXPECT_EQ(p.valueV10, 23u);
             EXPECT_EQ(s.modelRevision, 15);
             EXPECT_EQ(p.levelCurveActive, 0);
         }},
        {11, [](auto& p, auto&) { EXPECT_EQ(p.levelCurveActive, 0); }},
        {12, [](auto& p, auto&) {
             EXPECT_EQ(p.levelCurveActive, 3);
             EXPECT_EQ(p.postFIRMode, 0);
             EXPECT_EQ(p.presenceFrequency, 9000.0f);
         }},
        {13, [](auto& p, auto&) {
             EXPECT_EQ(p.postFIRMode, 5);
             EXPECT_EQ(p.presenceFrequency, 8000.0f);
             // 5000 is what lowCutHz holds while no equaliser has been read; the version 14 case
             // expects the written 80 in its place.
             EXPECT_EQ(p.eqSettings.lowCutHz, 5000.0f);
         }},
        {14, [](auto& p, auto& s) {
             EXPECT_EQ(p.eqSettings.lowCutHz, 80.0f);
             EXPECT_EQ(s.equaliserLeadWord, 9);
             EXPECT_FALSE(p.unscaledDrive);  // below 15 always off
         }},
        {15, [](auto& p, auto&) { EXPECT_FALSE(p.unscaledDrive); }},
    };
    for (const auto& vc : cases) {
        // The checks in the table do not print the version themselves, so this trace is what tells
        // which case failed.
        SCOPED_TRACE("file version " + std::to_string(vc.version));
        Clone c;
        c.version = vc.version;
        std::string bytes = clonefixture::write(c);
        // Measured before the trailing text is added, so that both counts below are compared with
        // the model data alone.
        const std::size_t image = bytes.size();
        bytes += "trailing package bytes the reader never looks at";
        const auto l = load<float>(bytes);
        ASSERT_TRUE(l.result.ok) << l.result.error.element << ": " << l.result.error.message;
        EXPECT_EQ(l.result.bytesRead, image);
        // The stream must stand at the first byte after the image, not further on, so that
        // whatever follows the model data can still be read from there.
        EXPECT_EQ(l.consumed, image);
        EXPECT_EQ(l.state.fileVersion, static_cast<int32_t>(vc.version));
        vc.check(l.params, l.state);
    }
    // A later version was written by a newer program, whose additions this
    // one would misread: refused at its version word.
    for (const uint32_t newer : {16u, 0x40000000u, 0xFFFFFFFFu}) {
        Clone c;
        // 0xFFFFFFFF would be -1 as a signed 32-bit number and pass a plain "greater than 15"
        // test. The expected message prints the unsigned value, 4294967295, so the comparison and
        // the text both have to treat the word as unsigned.
        c.version = newer;
        const auto l = load<float>(clonefixture::write(c));
        EXPECT_FALSE(l.result.ok) << newer;
        EXPECT_EQ(l.result.error.element, "fileVersion") << newer;
        EXPECT_EQ(l.result.error.offset, 0u) << newer;
        EXPECT_EQ(l.result.error.message, "version " + std::to_string(newer) +
                                              " was written by a newer program (this one reads up to 15)");
    }
    // A file with unscaled drive on keeps it from version 15 on.
    Clone on;
    // The cases above only ever expect false, which a reader that dropped the flag would give too.
    // Turning it on shows that the stored value reaches unscaledDrive.
    on.flagV15 = true;
    EXPECT_TRUE(load<float>(clonefixture::write(on)).params.unscaledDrive);
}

// The records inside a clone carry version words of their own. Each loop lowers one of them and
// checks that its fields follow that word and not the file's version.
TYPED_TEST(CloneFormat, RecordVersionsGateTheirOwnFields) {
    using T = TypeParam;
    // Tone stack: version 0 lacks five elements and boosts presence only.
    for (uint32_t v : {0u, 1u, 2u}) {
        Clone c;
        c.tone.version = v;
        const auto l = load<T>(clonefixture::write(c));
        ASSERT_TRUE(l.result.ok) << v;
        // Two limits apply here: presenceBoostOnly is on for versions 0 and 1, while the missing
        // elements concern version 0 alone, where tone stays at 5 and toneStackMode at 0.
        EXPECT_EQ(l.params.toneSettings.presenceBoostOnly, v < 2) << v;
        EXPECT_EQ(l.params.toneSettings.tone, v == 0 ? T(5) : T(6)) << v;
        EXPECT_EQ(l.params.toneSettings.toneStackMode, v == 0 ? 0 : 2) << v;
    }
    // Bias table: none at 0, singles at 1 and 2 (also for a double model),
    // doubles from 3; the second list from 2.
    for (uint32_t v : {0u, 1u, 2u, 3u}) {
        Clone c;
        c.version = 8;  // keeps a stored table that is not 101 values long out of the repairs
        c.head.bias.version = v;
        c.head.bias.table.assign(101, -0.1);
        c.head.bias.second = {{0, -0.3, 0, 0.5}};
        const auto l = load<T>(clonefixture::write(c));
        ASSERT_TRUE(l.result.ok) << v;
        const auto& b = l.params.biasSettings;
        EXPECT_EQ(b.version, static_cast<int32_t>(v));
        EXPECT_EQ(b.biasTable.size(), v == 0 ? 0u : 101u) << v;
        if (v > 0) {
            // -0.1 has no exact binary form, so in the double run the widened single (about
            // -0.1000000015) differs from the double. That tells the two stored widths apart; in
            // the float run both sides are the same number.
            EXPECT_EQ(b.biasTable[50], v < 3 ? static_cast<T>(-0.1f) : static_cast<T>(-0.1)) << v;
        }
        EXPECT_EQ(b.breakpointsB.size(), v >= 2 ? 1u : 0u) << v;
    }
    // Morphing record: later fields keep their load defaults below their version.
    for (uint32_t v : {0u, 1u, 2u, 3u}) {
        Clone c;
        c.head.version = v;
        // Held at 0 for every `v`, so antiAliased keeps its default of true whatever the
        // surrounding record's version is. With a version 1 distortion record,
        // EveryElementLandsInItsField expects false.
        c.head.distortion.version = 0;
        const auto l = load<T>(clonefixture::write(c));
        ASSERT_TRUE(l.result.ok) << v;
        // Each step adds one of the fields checked: 1 brings levelsB, 2 also curveFlags, 3 also
        // gainDb.
        EXPECT_EQ(l.params.levelsB[0], v >= 1 ? T(0.5) : T(0)) << v;
        EXPECT_EQ(l.params.curveFlags, v >= 2 ? 33 : 0) << v;
        EXPECT_EQ(l.params.gainDb, v >= 3 ? T(-2.5) : T(0)) << v;
        EXPECT_TRUE(l.params.distortionSettings.antiAliased) << v;  // not in a version-0 record
        EXPECT_EQ(l.params.distortionSettings.version, 0);
    }
}

TYPED_TEST(CloneFormat, SingleWidthElementsReadAsSinglesInBothPrecisions) {
    using T = TypeParam;
    // Clone files are written in single precision; a double model reading
    // them as eight bytes would run out of step.
    Clone c;
    // 0.1, 0.3 and 2.2 are not exact in binary, so a widened single differs from the double of the
    // same decimal. Round values such as 0.5 would hide that difference.
    c.sag = 0.1f;
    c.head.driveTrim = 0.3f;
    c.outputFilterGain = 2.2f;
    const std::string bytes = clonefixture::write(c);
    const auto l = load<T>(bytes);
    ASSERT_TRUE(l.result.ok);
    EXPECT_EQ(l.result.bytesRead, bytes.size());
    EXPECT_EQ(l.params.sagAmount, static_cast<T>(0.1f));
    EXPECT_EQ(l.params.gainDb, static_cast<T>(0.3f));
    EXPECT_EQ(l.params.presenceGainDb, static_cast<T>(2.2f));
    EXPECT_TRUE(l.params.unscaledDrive == c.flagV15);
}

// Reads three entries with kernels of different lengths at 96 kHz, which exercises resampling, the
// cap on length and the padding together. Kernel slot 2 is left empty in all of them and must stay
// empty rather than be padded.
TYPED_TEST(CloneFormat, MorphEntriesComeOutPaddedToOneLengthPerKind) {
    using T = TypeParam;
    Clone c;
    c.morphEnabled = true;
    c.entries.resize(3);
    for (int i = 0; i < 3; ++i) {
        auto& e = c.entries[static_cast<std::size_t>(i)];
        e.name = "clone " + std::to_string(i);
        e.path = "/clones/amp" + std::to_string(i) + ".tg";
        e.slot = 10 + i;
        e.extra = 0;
        // The lengths are 100, 150 and 200 here and 300, 200 and 100 in the next slot. Doubled for
        // 96 kHz, the longest are 400 taps from the last entry and 600 from the first, so the
        // common length cannot simply be taken from one fixed entry.
        e.params.kernels[0].assign(static_cast<std::size_t>(100 + 50 * i), 0.01 * (i + 1));
        e.params.kernels[1].assign(static_cast<std::size_t>(300 - 100 * i), 0.5);
        // Doubling would make this 6000 taps at 96 kHz; the cap holds the result at 2048.
        e.params.kernels[3].assign(3000, 0.25);  // cut to 2048
        e.params.kernels[4] = {1, 2, 3};         // the reference gains are not resampled
        e.params.bias.points = {{0, -0.5, 0, 0}, {0, -0.25, 0, 1}};
    }
    // The shorter version 0 record sits between two full ones. The last entry only reads correctly
    // if the reader leaves out the later fields for this entry alone.
    c.entries[1].params.version = 0;
    const std::string bytes = clonefixture::write(c);
    const auto l = load<T>(bytes, T(96000));
    ASSERT_TRUE(l.result.ok) << l.result.error.element << ": " << l.result.error.message;
    EXPECT_EQ(l.result.bytesRead, bytes.size());
    EXPECT_TRUE(l.state.morphEnabled);
    ASSERT_EQ(l.state.morphEntries.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto& e = l.state.morphEntries[static_cast<std::size_t>(i)];
        EXPECT_EQ(e.name, "clone " + std::to_string(i));
        EXPECT_EQ(e.filePath, "/clones/amp" + std::to_string(i) + ".tg");
        EXPECT_EQ(e.tag, 10 + i);
        // At 96 kHz a kernel of n taps becomes 2n, the longest of each kind
        // sets the length and the shorter ones end in zeros.
        EXPECT_EQ(e.params.preDistTaps.size(), 400u);
        EXPECT_EQ(e.params.postDistTaps.size(), 600u);
        EXPECT_TRUE(e.params.postDistMinusCabTaps.empty());
        EXPECT_EQ(e.params.postDistEQMatchTaps.size(), 2048u);
        EXPECT_EQ(e.params.eqMatchMagnitude, (std::vector<T>{1, 2, 3}));
        EXPECT_EQ(e.params.biasSettings.breakpointsA.size(), 2u);
        // Designed again at the rate from its response, the kernel keeps its
        // gain at low frequencies (the taps' sum); the EQ-match kernel is
        // brought over tap by tap, half the step at twice the rate.
        double sum = 0;
        // Runs over the padded length; the zeros at the end add nothing to the sum.
        for (const T v : e.params.preDistTaps) sum += static_cast<double>(v);
        // The tap count times the tap value gives 1, 3 and 6 for the three entries, and the check
        // allows 5 percent of that either way.
        const double dc = (100 + 50 * i) * 0.01 * (i + 1);
        EXPECT_NEAR(sum, dc, 0.05 * dc) << i;
        EXPECT_NEAR(e.params.postDistEQMatchTaps[0], 0.5 * 0.25, 1e-6);
    }
    // Entry 0 has 200 taps after doubling, so index 250 lies in its padding, while entry 2 fills
    // all 400 and has a real tap there.
    EXPECT_EQ(l.state.morphEntries[0].params.preDistTaps[250], T(0));  // padding
    EXPECT_NE(l.state.morphEntries[2].params.preDistTaps[250], T(0));
    EXPECT_EQ(l.state.morphEntries[1].params.gainDb, T(0));  // a version-0 record
    // The distortion settings are still read inside a version 0 record, since only the later
    // fields of the surrounding record are left out.
    EXPECT_EQ(l.state.morphEntries[1].params.distortionSettings.curveType, 2);
    EXPECT_EQ(l.state.morphEntries[0].params.gainDb, T(-2.5));
}

}  // namespace clonefile_format_test
