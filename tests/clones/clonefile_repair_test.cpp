#include "clones/clonefilereader.h"
#include "clones/kernelresample.h"
#include "tests/clones/clonefilewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace clonefile_repair_test {

using clonefixture::Clone;

template <typename T>
struct Loaded {
    kvtTG::WHModelParameters<T> params;
    kvtTG::CloneModelState<T> state;
    kvtTG::CloneReadResult<T> result;
};

template <typename T>
Loaded<T> load(const Clone& c, T rate = 48000) {
    Loaded<T> l;
    std::istringstream in(clonefixture::write(c));
    l.result = kvtTG::readCloneModelParameters(in, l.params, l.state, rate);
    EXPECT_TRUE(l.result.ok) << l.result.error.element << ": " << l.result.error.message;
    return l;
}

TEST(CloneFileRepair, AlgorithmVersionOfFilesThatPredateIt) {
    const struct {
        uint32_t fileVersion, stored;
        bool reportMeasured;
        int32_t expected;
        bool bassRange;
    } cases[] = {
        {3, 0, true, 3, false},  {5, 0, true, 5, true},     {7, 0, true, 7, true},
        {8, 0, true, 0, false},  {9, 0, true, 9, false},    {9, 0, false, 4, true},
        {10, 0, true, 0, false}, {10, 10, true, 10, true},  {15, 15, true, 15, false},
        {15, 6, true, 6, true},  {15, 9, false, 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("file version " + std::to_string(c.fileVersion) + ", stored " + std::to_string(c.stored));
        Clone f;
        f.version = c.fileVersion;
        f.algorithmVersion = c.stored;
        f.tone.bassRange = false;
        if (!c.reportMeasured) f.report[7] = 0;  // levelB
        const auto l = load<float>(f);
        EXPECT_EQ(l.state.modelRevision, c.expected);
        EXPECT_EQ(l.params.algorithmVersionCopy, c.expected);
        EXPECT_EQ(l.params.toneSettings.lowRange, c.bassRange);
    }
}

// The bias table by hand: linear through the points (continued along the end
// segments), a two-value moving average from zero, rescaled so its minimum
// matches the unsmoothed one, and nothing above 0.
std::vector<double> expectedBiasTable(std::vector<std::pair<double, double>> knots) {
    auto at = [&](double x) {
        std::size_t i = 0;
        while (i + 2 < knots.size() && x >= knots[i + 1].first) ++i;
        const auto [x0, y0] = knots[i];
        const auto [x1, y1] = knots[i + 1];
        return y0 + (y1 - y0) / (x1 - x0) * (x - x0);
    };
    std::vector<double> v(101), s(101);
    double previous = 0;
    for (int i = 0; i <= 100; ++i) {
        v[i] = at(i / 100.0);
        s[i] = (v[i] + previous) / 2;
        previous = v[i];
    }
    const double minV = *std::min_element(v.begin(), v.end());
    const double minS = *std::min_element(s.begin(), s.end());
    const double k = minS < 1e-6 ? 1 : minV / minS;
    for (auto& x : s) x = std::min(k * x, 0.0);
    return s;
}

TEST(CloneFileRepair, OldBiasPointsAreSortedDeduplicatedAndTabled) {
    Clone c;
    c.version = 7;
    c.head.bias.version = 0;
    c.head.bias.points = {{0, -0.1, 0, 1}, {0, -0.4, 0, 0.5}, {0, -0.3, 0, 0.5}, {0, -0.8, 0, 0}};
    const auto l = load<double>(c);
    const auto& pts = l.params.biasSettings.breakpointsA;
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0].inputLevel, 0);
    EXPECT_EQ(pts[1].inputLevel, 0.5);
    EXPECT_EQ(pts[2].inputLevel, 1);
    EXPECT_EQ(pts[1].biasValue, -0.4);  // the first of the two at 0.5
    EXPECT_EQ(pts[2].biasValue, -0.4);  // the last carries the one before
    const auto& table = l.params.biasSettings.biasTable;
    const auto expected = expectedBiasTable({{0, -0.8}, {0.5, -0.4}, {1, -0.4}});
    ASSERT_EQ(table.size(), 101u);
    for (int i = 0; i <= 100; ++i) EXPECT_NEAR(table[i], expected[i], 1e-12) << i;
    EXPECT_LE(*std::max_element(table.begin(), table.end()), 0.0);
    EXPECT_EQ(l.params.biasSettings.lookupMode, 2);
}

TEST(CloneFileRepair, VersionEightTablesAreRebuiltWhenBrokenAndDroppedWhenMisshapen) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        uint32_t fileVersion;
        std::vector<double> table;
        const char* outcome;  // "rebuilt", "kept", "emptied"
    } cases[] = {
        {8, std::vector<double>(101, -0.5), "kept"},
        {8, [&] { std::vector<double> t(101, -0.5); t[40] = nan; return t; }(), "rebuilt"},
        {8, [&] { std::vector<double> t(101, -0.5); t[0] = -inf; return t; }(), "rebuilt"},
        {8, std::vector<double>(50, -0.5), "emptied"},
        {8, {}, "emptied"},
        {9, std::vector<double>(50, -0.5), "kept"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.fileVersion) + " " + tc.outcome + " " + std::to_string(tc.table.size()));
        Clone c;
        c.version = tc.fileVersion;
        c.head.bias.points = {{0, -0.6, 0, 0}, {0, -0.2, 0, 1}};
        c.head.bias.table = tc.table;
        const auto l = load<double>(c);
        const auto& table = l.params.biasSettings.biasTable;
        if (std::string(tc.outcome) == "kept") {
            EXPECT_EQ(table, tc.table);
        } else if (std::string(tc.outcome) == "emptied") {
            EXPECT_TRUE(table.empty());
        } else {
            const auto expected = expectedBiasTable({{0, -0.6}, {1, -0.2}});
            ASSERT_EQ(table.size(), 101u);
            for (int i = 0; i <= 100; ++i) EXPECT_NEAR(table[i], expected[i], 1e-12) << i;
        }
    }
}

TEST(CloneFileRepair, DamagedBiasPointsStillGiveAFiniteTable) {
    // One point, or a version-8 table rebuilt over points out of order.
    Clone one;
    one.version = 7;
    one.head.bias.points = {{0, -0.3, 0, 0.5}};
    const auto a = load<float>(one);
    ASSERT_EQ(a.params.biasSettings.biasTable.size(), 101u);
    // A constant curve; the average starts from zero, so the first value is half.
    EXPECT_FLOAT_EQ(a.params.biasSettings.biasTable[0], -0.15f);
    for (int i = 1; i <= 100; ++i) EXPECT_FLOAT_EQ(a.params.biasSettings.biasTable[i], -0.3f) << i;

    Clone unsorted;
    unsorted.version = 8;
    unsorted.head.bias.points = {{0, -0.2, 0, 1}, {0, -0.6, 0, 0}, {0, -0.9, 0, 1}};
    unsorted.head.bias.table.assign(101, std::numeric_limits<double>::quiet_NaN());
    const auto b = load<double>(unsorted);
    const auto expected = expectedBiasTable({{0, -0.6}, {1, -0.2}});
    ASSERT_EQ(b.params.biasSettings.biasTable.size(), 101u);
    for (int i = 0; i <= 100; ++i) EXPECT_NEAR(b.params.biasSettings.biasTable[i], expected[i], 1e-12);
}

TEST(CloneFileRepair, LoadDefaultsReplaceWhatTheModelHeldBefore) {
    kvtTG::WHModelParameters<float> params;
    kvtTG::CloneModelState<float> state;
    params.distortionSettings.curveType = 9;
    params.levels[3] = 7;
    params.toneSettings.bass = 9;
    params.sagAmount = 0.9f;
    params.hasMinusCabFIR = false;
    params.osCorrectionIR = {1, 2};
    params.levelE = 42;  // not part of the load: kept
    state.morphEntries.resize(2);
    Clone c;
    c.version = 0;
    c.tone.version = 0;
    c.head.version = 0;
    std::istringstream in(clonefixture::write(c));
    ASSERT_TRUE(kvtTG::readCloneModelParameters(in, params, state, 48000.0f).ok);
    EXPECT_EQ(params.distortionSettings.curveType, 2);  // from the file
    EXPECT_EQ(params.levels[3], 1.4f);                  // from the file
    EXPECT_EQ(params.toneSettings.tone, 5.0f);          // load default, not in a version-0 record
    EXPECT_EQ(params.sagAmount, 0.0f);
    EXPECT_TRUE(params.hasMinusCabFIR);
    EXPECT_TRUE(params.osCorrectionIR.empty());
    EXPECT_EQ(params.levelE, 42.0f);
    EXPECT_TRUE(state.morphEntries.empty());
    EXPECT_EQ(state.fileVersion, 0);
    EXPECT_FALSE(params.unscaledDrive);

    kvtTG::WHModelParameters<double> fresh;
    kvtTG::CloneModelState<double> freshState;
    kvtTG::resetForLoad(fresh, freshState);
    EXPECT_EQ(fresh.distortionSettings.curveType, 4);
    EXPECT_EQ(fresh.distortionSettings.hardClipMix, 0.5);
    EXPECT_EQ(fresh.distortionSettings.asymmetry, 0.5);
    EXPECT_EQ(fresh.distortionSettings.shapeB, 8.0);
}

// Kernels stored for 48 kHz against the model's rate: which FIRs the model
// can load directly, and at what length.
TEST(CloneFileRepair, KernelsAreInstalledOnlyWhereTheirLengthsStillFit) {
    auto clone = [](uint32_t length) {
        Clone c;
        c.preLength = c.postLength = c.minusCabLength = length;
        c.prePoints = c.postPoints = c.minusCabPoints = {{0, 1000, 0, 1, 0, 1}, {0, 2000, -3, 0.7, -3, 0.7}};
        for (int k = 0; k < 3; ++k) c.head.kernels[k].assign(length, 0.5);
        // An EQ-match kernel as loud as its gains say: a fit takes both from
        // one measurement.
        c.head.kernels[3].assign(length, 0.0);
        c.head.kernels[3][0] = 4;
        c.head.kernels[4] = {4, 3};
        c.eqMatchIR.assign(3000, 0.25);
        return c;
    };
    const struct {
        double rate;
        uint32_t stored;
        int32_t length;
        bool installed;
        std::size_t eqMatchIR;
    } cases[] = {
        {48000, 1024, 1024, true, 1024},  {44100, 1024, 940, false, 2048},
        {96000, 2048, 2048, true, 2048},  {96000, 1024, 2048, false, 2048},
        {0, 1024, 0, false, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.rate) + " Hz, " + std::to_string(tc.stored) + " taps");
        Clone c = clone(tc.stored);
        c.postPathSelect = true;
        const auto l = load<double>(c, tc.rate);
        const auto& p = l.params;
        EXPECT_EQ(l.result.install.preDist, tc.installed);
        EXPECT_EQ(l.result.install.post, tc.installed);
        EXPECT_EQ(p.preDistFIRLength, tc.length);
        EXPECT_EQ(p.postDistFIRLength, tc.length);
        EXPECT_EQ(p.spareFIRLength, tc.length);
        EXPECT_EQ(p.preDistFIRDirty, !tc.installed);
        EXPECT_EQ(p.postDistFIRDirty, !tc.installed);
        if (tc.installed) {
            EXPECT_EQ(p.preDistTaps.size(), static_cast<std::size_t>(tc.length));
            EXPECT_NEAR(p.preDistTaps.back(), 0.0, 1e-12);  // tapered, to the rounding of the ramp
            EXPECT_EQ(p.eqMatchIR, p.postDistEQMatchTaps);
            EXPECT_EQ(p.eqMatchIRMagnitude, (std::vector<double>{4, 3}));
            EXPECT_TRUE(l.state.appliedPostPathSelect);
            // At 48 kHz the three post kernels stay exactly as stored.
            const double tail = tc.rate == 48000 ? 0.5 : 0.0;
            EXPECT_NEAR(p.postDistTaps.back(), tail, 1e-12);
            EXPECT_NEAR(p.postDistMinusCabTaps.back(), tail, 1e-12);
        } else {
            EXPECT_EQ(p.eqMatchIR.size(), tc.eqMatchIR);
            EXPECT_FALSE(l.state.appliedPostPathSelect);
        }
    }

    // Without the minus-cabinet points the post FIRs wait for the set-up.
    Clone partial = clone(1024);
    partial.minusCabPoints.clear();
    const auto l = load<double>(partial);
    EXPECT_TRUE(l.result.install.preDist);
    EXPECT_FALSE(l.result.install.post);
    EXPECT_TRUE(l.params.postDistFIRDirty);
}

template <typename T>
class KernelResample : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(KernelResample, Precisions);

TYPED_TEST(KernelResample, EachTapIsTheAreaTheStoredTapsCover) {
    using T = TypeParam;
    // A single tap is a flat response: at every rate its taps share its
    // whole area, so the level stays (a point on a line between taps keeps
    // only half of a first tap's area, -2.5 dB at 96 kHz).
    struct Case {
        T rate;
        std::vector<T> expected;
    };
    const Case cases[] = {
        {T(96000), {T(0.5), T(0.5)}},
        {T(192000), {T(0.25), T(0.25), T(0.25), T(0.25)}},
    };
    for (const auto& c : cases) {
        const auto out = kvtTG::resampleKernel(std::vector<T>{T(1)}, c.rate);
        ASSERT_EQ(out.size(), c.expected.size()) << c.rate;
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6) << c.rate << " " << i;
    }
    // A ramp: tap i covers [i s, (i + 1) s) of the held taps, and the taps
    // keep the ramp's sum but for the part of the last stored tap beyond the
    // last new one.
    std::vector<T> ramp(1000);
    for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<T>(k);
    const auto area = [](double t) {
        const double k = std::floor(t);
        return k * (k - 1) / 2 + (t - k) * k;
    };
    for (T rate : {T(44100), T(96000), T(32000)}) {
        const auto out = kvtTG::resampleKernel(ramp, rate);
        const double s = 48000.0 / static_cast<double>(rate);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(1000.0f * (static_cast<float>(rate) / 48000.0f))) << rate;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double expected = area(static_cast<double>(i + 1) * s) - area(static_cast<double>(i) * s);
            EXPECT_NEAR(out[i], expected, 1e-4 * (1 + expected)) << rate << " " << i;
        }
        double sum = 0;
        for (const T v : out) sum += static_cast<double>(v);
        EXPECT_NEAR(sum, 999.0 * 1000.0 / 2, 999.0 * s) << rate;
    }
    EXPECT_EQ(kvtTG::resampleKernel(ramp, T(48000)), ramp);
    EXPECT_TRUE(kvtTG::resampleKernel(ramp, T(0)).empty());
    EXPECT_TRUE(kvtTG::resampleKernel(ramp, std::numeric_limits<T>::quiet_NaN()).empty());
    EXPECT_TRUE(kvtTG::resampleKernel(std::vector<T>{}, T(44100)).empty());
    // A kernel keeps its length in time while it fits: 2048 taps up to
    // 96 kHz, as many as hold the same time above, at most 4096 (only those
    // kept are ever computed, even at an absurd rate).
    const std::vector<T> kernel(1024, T(1));
    EXPECT_EQ(kvtTG::resampleAndTaper(std::vector<T>(2048, T(1)), T(96000)).size(), 2048u);
    EXPECT_EQ(kvtTG::resampleAndTaper(kernel, T(192000)).size(), 4096u);
    EXPECT_EQ(kvtTG::resampleAndTaper(kernel, T(144000)).size(), 3072u);
    EXPECT_EQ(kvtTG::resampleAndTaper(ramp, T(1e12)).size(), 4096u);
}

TYPED_TEST(KernelResample, TheTailFadesToZero) {
    using T = TypeParam;
    std::vector<T> one{2};
    kvtTG::trimAndTaperKernel(one);
    EXPECT_EQ(one, std::vector<T>{T(1.5)});
    std::vector<T> four(4, 1);
    kvtTG::trimAndTaperKernel(four);
    EXPECT_EQ(four, (std::vector<T>{T(0.75), T(0.5), T(0.25), T(0)}));
    std::vector<T> many(3000, 1);
    kvtTG::trimAndTaperKernel(many);
    ASSERT_EQ(many.size(), 2048u);
    // c = 10: the last 11 taps ramp down in steps of 1/11.
    EXPECT_EQ(many[2036], T(1));
    for (int k = 1; k <= 11; ++k) EXPECT_NEAR(many[2036 + k], 1 - k / T(11), 1e-6) << k;
    std::vector<T> none;
    kvtTG::trimAndTaperKernel(none);
    EXPECT_TRUE(none.empty());
}

}  // namespace clonefile_repair_test
