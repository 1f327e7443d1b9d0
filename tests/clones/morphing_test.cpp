// The morphing interface's common forms (pair selection and its errors,
// names, reset, build), the FIR's morph forms (tap sets per component index,
// pair and weight, the blend in the per-sample path and in getMorphedTaps)
// and the morph level curves.
#include "clones/freqmatchfir.h"
#include "clones/morphingcomponent.h"
#include "clones/morphlevelranges.h"

#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace morphing_tests
{
namespace
{
using kvtTG::FreqMatchFIR;
using kvtTG::IMorphingComponent;
using kvtTG::MorphEntry;

template <typename T>
struct Plain : IMorphingComponent<T>
{
};

template <typename T>
std::vector<MorphEntry<T>> entries (size_t n)
{
    std::vector<MorphEntry<T>> list (n);
    for (size_t i = 0; i < n; ++i)
    {
        list[i].name = "Clone " + std::to_string (i);
        list[i].filePath = "clones/c" + std::to_string (i) + ".tg";
        list[i].params.gainDb = T (i);
    }
    return list;
}

template <typename T>
class MorphingTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (MorphingTest, SampleTypes);

// Accepted pairs set both indices and parameter pointers; a pair past the
// end (b above the count) is refused and keeps the previous pair; a pair
// whose a is not in the list, or whose b is one past it, is an error.
TYPED_TEST (MorphingTest, SelectPairAcceptsRefusesOrRaises)
{
    using T = TypeParam;
    enum Outcome { accepted, refused, raised };
    struct Case
    {
        size_t count;
        std::uint32_t a, b;
        Outcome outcome;
    };
    for (const auto& c : { Case { 0, 0, 1, refused }, Case { 1, 0, 1, raised }, Case { 1, 0, 0, accepted },
                           Case { 2, 0, 1, accepted }, Case { 2, 1, 0, accepted }, Case { 2, 0, 2, raised },
                           Case { 2, 0, 3, refused }, Case { 2, 2, 1, raised }, Case { 3, 1, 2, accepted },
                           Case { 3, 7, 2, raised } })
    {
        SCOPED_TRACE (testing::Message() << c.count << " entries, pair (" << c.a << ", " << c.b << ")");
        auto list = entries<T> (c.count);
        Plain<T> m;
        m.attach (&list, 5);
        if (c.count > 0)
        {
            ASSERT_TRUE (m.selectPair (0, 0));
        }
        const auto before = std::make_pair (m.indexA, m.indexB);
        switch (c.outcome)
        {
            case accepted:
                EXPECT_TRUE (m.selectPair (c.a, c.b));
                EXPECT_EQ (m.indexA, std::int32_t (c.a));
                EXPECT_EQ (m.indexB, std::int32_t (c.b));
                EXPECT_EQ (m.paramsA, &list[c.a].params);
                EXPECT_EQ (m.paramsB, &list[c.b].params);
                break;
            case refused:
                EXPECT_FALSE (m.selectPair (c.a, c.b));
                EXPECT_EQ (std::make_pair (m.indexA, m.indexB), before);
                break;
            case raised:
                EXPECT_THROW (m.selectPair (c.a, c.b), std::out_of_range);
                EXPECT_EQ (std::make_pair (m.indexA, m.indexB), before);
                break;
        }
    }
    Plain<T> detached;
    EXPECT_FALSE (detached.selectPair (0, 0));
    EXPECT_EQ (detached.indexA, 9999);
}

// Names in list order, display names or file paths; reset forgets the list,
// the pair and the flags; a component can build once it has two entries.
TYPED_TEST (MorphingTest, NamesResetAndBuild)
{
    using T = TypeParam;
    Plain<T> m;
    EXPECT_TRUE (m.getNames (true).empty());
    EXPECT_FALSE (m.buildMorph (false));

    auto one = entries<T> (1);
    m.attach (&one, 6);
    EXPECT_FALSE (m.buildMorph (true));

    auto list = entries<T> (3);
    m.attach (&list, 6);
    EXPECT_EQ (m.componentIndex, 6);
    EXPECT_TRUE (m.buildMorph (false));
    EXPECT_EQ (m.getNames (true), (std::vector<std::string> { "Clone 0", "Clone 1", "Clone 2" }));
    EXPECT_EQ (m.getNames (false), (std::vector<std::string> { "clones/c0.tg", "clones/c1.tg", "clones/c2.tg" }));

    ASSERT_TRUE (m.selectPair (1, 2));
    m.setMorphingEnabled (true);
    m.setPosition (T (0.4));
    m.resetMorph();
    EXPECT_EQ (m.entries, nullptr);
    EXPECT_EQ (m.indexA, 9999);
    EXPECT_EQ (m.indexB, 9999);
    EXPECT_EQ (m.componentIndex, 0);
    EXPECT_FALSE (m.morphingEnabled);
    EXPECT_EQ (m.position, T (0));
    EXPECT_EQ (m.paramsA, nullptr);
    EXPECT_EQ (m.paramsB, nullptr);
    EXPECT_FALSE (m.selectPair (0, 1));     // must be attached again
}

// Three clones whose post-distortion sets differ and whose pre-distortion
// sets are longer: the FIR on index 1 loads its own three sets at their own
// length, plays the blend of the selected pair by the morph weight (against
// a direct blend), and gives the blend back from getMorphedTaps.
TYPED_TEST (MorphingTest, FirBlendsTheSelectedPairOfTapSets)
{
    using T = TypeParam;
    auto list = entries<T> (3);
    for (size_t e = 0; e < 3; ++e)
    {
        list[e].params.preDistTaps.assign (64, T (9));
        list[e].params.postDistTaps = { T (1 + e), T (0.5 * e), T (-0.25), T (e == 2 ? 1 : 0) };
    }
    FreqMatchFIR<T> fir;
    fir.prepare (T (48000), false);
    fir.attach (&list, 1);
    ASSERT_EQ (fir.convolver.tapCount, 4u);
    ASSERT_EQ (fir.convolver.tapSets.size(), 3u);
    EXPECT_NE (fir.convolver.tapSets[0], list[0].params.postDistTaps.data()); // owned copies
    EXPECT_EQ (std::vector<T> (fir.convolver.setA, fir.convolver.setA + 4), list[0].params.postDistTaps);
    EXPECT_EQ (std::vector<T> (fir.convolver.setB, fir.convolver.setB + 4), list[1].params.postDistTaps);

    ASSERT_TRUE (fir.selectPair (1, 2));
    {
        qvtest::AllocationCount count;
        fir.setPosition (T (0.25));
        fir.setMorphingEnabled (true);
        if (qvtest::AllocationCount::counting())
        {
            EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
        }
    }
    EXPECT_EQ (fir.convolver.morphWeight, T (0.25));
    EXPECT_EQ (fir.position, T (0.25));

    const auto& A = list[1].params.postDistTaps;
    const auto& B = list[2].params.postDistTaps;
    const std::vector<T> x { T (1), T (-2), T (0.5), T (3), T (0), T (1) };
    for (bool morphing : { true, false })
    {
        SCOPED_TRACE (morphing);
        fir.setMorphingEnabled (morphing);
        fir.clearState();
        for (size_t n = 0; n < x.size(); ++n)
        {
            double ref = 0;
            for (size_t k = 0; k < 4 && k <= n; ++k)
            {
                const double c = morphing ? 0.75 * A[k] + 0.25 * B[k] : A[k];
                ref += c * x[n - k];
            }
            EXPECT_NEAR (fir.processAudioSample (x[n]), ref, 1e-6) << n;
        }
    }

    std::uint32_t count = 0;
    const auto blended = fir.getMorphedTaps (count);
    ASSERT_EQ (count, 4u);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR (blended[k], A[k] + (B[k] - A[k]) * 0.25, 1e-7);

    // An error in the pair keeps the sets in use.
    EXPECT_THROW (fir.selectPair (3, 1), std::out_of_range);
    EXPECT_FALSE (fir.selectPair (0, 4));
    EXPECT_EQ (std::vector<T> (fir.convolver.setA, fir.convolver.setA + 4), A);
}

// Weight 0 plays set A, weight 1 set B; a single set plays the same at
// every weight and comes back unchanged from getMorphedTaps.
TYPED_TEST (MorphingTest, WeightEndsAndASingleSet)
{
    using T = TypeParam;
    auto list = entries<T> (2);
    list[0].params.postDistEQMatchTaps = { T (1), T (0.5) };
    list[1].params.postDistEQMatchTaps = { T (-1), T (2) };
    FreqMatchFIR<T> fir;
    fir.attach (&list, 3);
    fir.setMorphingEnabled (true);
    for (auto [w, set] : { std::pair<T, size_t> { T (0), 0 }, std::pair<T, size_t> { T (1), 1 } })
    {
        fir.setPosition (w);
        fir.clearState();
        const auto& taps = list[set].params.postDistEQMatchTaps;
        EXPECT_EQ (fir.processAudioSample (T (1)), taps[0]);
        EXPECT_EQ (fir.processAudioSample (T (0)), taps[1]);
    }

    std::vector<T> ir { T (0.5), T (0.25), T (0.125), T (0.0625), T (0.03125) };
    fir.setIRDirect (ir, {});
    const auto loaded = fir.getTaps();
    for (T w : { T (0), T (0.3), T (1) })
    {
        fir.setPosition (w);
        fir.clearState();
        EXPECT_EQ (fir.processAudioSample (T (1)), loaded[0] * fir.outputGain);
        std::uint32_t count = 0;
        const auto same = fir.getMorphedTaps (count);
        ASSERT_EQ (count, loaded.size());
        EXPECT_EQ (std::vector<T> (same.get(), same.get() + count), loaded);
    }
    // selectPair on a single set picks it for both sides.
    ASSERT_TRUE (fir.selectPair (1, 1));
    EXPECT_EQ (fir.convolver.setA, fir.convolver.setB);
}

// A copy plays from its own tap sets: with the original gone it still gives
// the original's blended output, and its pair is the same pair of sets.
TYPED_TEST (MorphingTest, ACopiedFirOwnsItsTapSets)
{
    using T = TypeParam;
    auto list = entries<T> (3);
    for (size_t e = 0; e < 3; ++e)
        list[e].params.postDistMinusCabTaps = { T (1 + e), T (-0.5), T (0.25 * e) };
    auto original = std::make_unique<FreqMatchFIR<T>>();
    original->attach (&list, 2);
    ASSERT_TRUE (original->selectPair (2, 1));
    original->setPosition (T (0.5));
    original->setMorphingEnabled (true);
    std::vector<T> expected;
    for (T x : { T (1), T (2), T (-1), T (0) })
        expected.push_back (original->processAudioSample (x));
    original->clearState();

    FreqMatchFIR<T> copy (*original);
    FreqMatchFIR<T> assigned;
    assigned = *original;
    original.reset();
    for (auto* fir : { &copy, &assigned })
    {
        auto& c = fir->convolver;
        ASSERT_EQ (c.tapSets.size(), 3u);
        EXPECT_EQ (c.setA, c.ownedTapSets[2].data());
        EXPECT_EQ (c.setB, c.ownedTapSets[1].data());
        std::vector<T> got;
        for (T x : { T (1), T (2), T (-1), T (0) })
            got.push_back (fir->processAudioSample (x));
        EXPECT_EQ (got, expected);
    }
}

// Attaching an empty list (the model does so at construction) leaves the
// loaded taps alone; an index that names no tap set loads nothing; a set
// longer than the ring is held to 2048 taps; a shorter entry is padded.
TYPED_TEST (MorphingTest, AttachEdgeCases)
{
    using T = TypeParam;
    FreqMatchFIR<T> fir;
    fir.setIRDirect ({ T (1), T (2), T (3), T (4) }, {});
    std::vector<MorphEntry<T>> none;
    fir.attach (&none, 0);
    EXPECT_EQ (fir.convolver.tapCount, 4u);
    EXPECT_EQ (fir.entries, &none);

    auto list = entries<T> (2);
    list[0].params.preDistTaps.assign (3000, T (1));
    list[1].params.preDistTaps.assign (10, T (2));
    fir.attach (&list, 4);
    EXPECT_EQ (fir.convolver.tapCount, 0u);
    EXPECT_EQ (fir.processAudioSample (T (1)), T (0));

    fir.attach (&list, 0);
    ASSERT_EQ (fir.convolver.tapCount, 2048u);
    EXPECT_EQ (fir.convolver.setB[9], T (2));
    EXPECT_EQ (fir.convolver.setB[10], T (0));
    EXPECT_EQ (fir.convolver.setB[2047], T (0));
    fir.clearState();
    EXPECT_EQ (fir.processAudioSample (T (1)), T (1));
}

// Level curves 1 to 9 map the morph position onto their dB range; positions
// outside 0..1 are held to it; curve 0 and unknown curves give 1.
TYPED_TEST (MorphingTest, MorphLevelGainFollowsItsRanges)
{
    using T = TypeParam;
    struct Case
    {
        std::int32_t curve;
        double position, factor;
    };
    for (const auto& c : { Case { 3, 1.0, 3.9810717 }, Case { 6, 0.5, 1.0 }, Case { 9, 0.0, 0.25118864 },
                           Case { 1, 2.0, 1.4125375 }, Case { 1, -1.0, 1.0 }, Case { 2, 0.5, 1.4125375 },
                           Case { 4, 0.25, 0.91727594 }, Case { 5, 1.0, 1.4125375 }, Case { 7, 0.5, 0.84139514 },
                           Case { 8, 1.0, 1.0 }, Case { 8, 0.0, 0.50118723 }, Case { 0, 0.7, 1.0 },
                           Case { 12, 0.7, 1.0 }, Case { -1, 0.2, 1.0 },
                           Case { 3, std::numeric_limits<double>::quiet_NaN(), 1.0 } })
    {
        SCOPED_TRACE (testing::Message() << "curve " << c.curve << " at " << c.position);
        EXPECT_NEAR (kvtTG::morphLevelGain<T> (c.curve, T (c.position)), c.factor, 1e-7 + 1e-7 * c.factor);
    }

    T v = T (150);
    EXPECT_EQ (kvtTG::clampMap (v, T (0), T (100), T (-6), T (6)), T (6));
    EXPECT_EQ (v, T (6));
    v = T (25);
    EXPECT_EQ (kvtTG::clampMap (v, T (0), T (100), T (-6), T (6)), T (-3));
}
} // namespace
} // namespace morphing_tests
