// The selection key: every configuration of the selection tables reaches the
// member written out here from the tables, and every other configuration
// the pass-through kernel; getKernel builds the key from the circuit.

#include "kernelfixture.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace kernelselect_tests
{
namespace
{

namespace
{
using namespace kerneltest;
using qv::kernelkey;
using qv::opampvariant;
using qv::stageset;
using qv::stagevariant;
using qv::transfermode;

// Stage sets by the flags they set, from the table of stage sets.
struct setflags
{
    stageset set;
    bool inB, outB, outC, outD, outE;
};
// Row n holds stage set n + 1. The tests index this table by position and cast the same index to
// stageset, so the rows must stay in the order of the enumeration. InA and OutA have no column
// because keyFor sets both for every row.
constexpr setflags kSets[10] = {
    { stageset::S1, false, false, false, false, false }, { stageset::S2, false, false, true, false, false },
    { stageset::S3, false, true, false, false, false },  { stageset::S4, false, true, false, true, false },
    { stageset::S5, false, true, true, true, false },    { stageset::S6, true, false, false, false, false },
    { stageset::S7, true, false, true, false, false },   { stageset::S8, true, true, false, false, false },
    { stageset::S9, true, true, false, false, true },    { stageset::S10, true, true, true, true, false },
};

// Builds a key with the kind, the pins and the mono flag. All other fields keep the defaults of
// kernelkey, so a test has to raise the sag, slew, AC-only or direct-input flags itself after the
// call. With kSets[2], for example, the key has InA, OutA and OutB.
kernelkey keyFor(int kind, const setflags& f, bool mono)
{
    kernelkey k;
    k.kind = kind;
    k.inA = k.outA = true;
    k.inB = f.inB;
    k.outB = f.outB;
    k.outC = f.outC;
    k.outD = f.outD;
    k.outE = f.outE;
    k.mono = mono;
    return k;
}

// Calls f once per index, in ascending order, through a fold over the comma operator. The index
// arrives as an integral_constant, so its value is part of the argument's type and can be used as
// a template argument inside the lambda, which the int of an ordinary loop could not.
template <typename F, int... I>
void forEachIndex(F&& f, std::integer_sequence<int, I...>)
{
    (f(std::integral_constant<int, I>{}), ...);
}

// Typed fixture: K is the circuit class for the sample type under test, and the expected kernels
// are compared by function address. Each sample type has its own instantiations, so an expectation
// must always be taken from the K of the same T.
template <typename T>
class KernelSelection : public ::testing::Test
{
protected:
    using K = spicecircuit<T>;
    // The fallback that selection must return for a configuration without a kernel. Mono and
    // stereo are two separately named functions here, not one template with a flag, so tests have
    // to pass the mono value that is in the key.
    static qv::SampleEntry::Function pass(bool mono) { return mono ? &K::passThroughKernel : &K::passThroughKernelStereo; }
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(KernelSelection, SampleTypes);

// Walks all combinations of stage set, variant, direct inputs and mono at compile time, names the
// expected instantiation for each, and then checks that selection at run time returns it. A second
// part goes through all pin combinations to show that nothing outside the table gets a kernel.
TYPED_TEST(KernelSelection, StageKindsReachTheirStageMembers)
{
    using T = TypeParam;
    using K = spicecircuit<T>;
    // Collects the expected addresses, so the count after the loop shows how many different
    // functions the table really names.
    std::set<qv::SampleEntry::Function> distinct;

    forEachIndex(
        [&](auto index) {
            // The index packs four choices: set * 20 + variant * 4 + direct * 2 + mono. Index 167
            // gives set index 8 (S9), variant 1, direct and mono, since 8 * 20 + 1 * 4 + 2 + 1 =
            // 167.
            constexpr int I = decltype(index)::value;
            constexpr int setIndex = I / 20;
            constexpr auto variant = static_cast<stagevariant>((I / 4) % 5);
            constexpr bool direct = ((I / 2) % 2) != 0;
            constexpr bool mono = (I % 2) != 0;
            constexpr auto S = static_cast<stageset>(setIndex);
            // Direct inputs have members of their own for S9 only.
            const auto expected = &K::template stageKernel<S, variant, direct && S == stageset::S9, mono>;
            distinct.insert(expected);

            // These three kinds share the same stage kernels, so the expectation does not depend
            // on the kind.
            for (const int kind : { 2, 4, 12 })
            {
                // The variant's flags; AC-only overrides whatever sag and slew say.
                for (const bool noise : { false, true })
                {
                    kernelkey k = keyFor(kind, kSets[setIndex], mono);
                    k.directInputs = direct;
                    switch (variant)
                    {
                        // With noise the key asks for sag, without it for slew. Both must still
                        // end at the linear kernel, which proves that AC-only is decided first.
                        case stagevariant::linear: k.acOnly = true; k.sagBlend = noise; k.slewActive = !noise; break;
                        case stagevariant::plain: break;
                        case stagevariant::slew: k.slewActive = true; break;
                        case stagevariant::blend: k.sagBlend = true; break;
                        case stagevariant::slewBlend: k.sagBlend = k.slewActive = true; break;
                    }
                    // Keys of other families take no part.
                    k.impedanceAlgorithm = noise ? 7 : 0;
                    k.oscillatorType = noise ? 1 : 0;
                    k.fourSpeakerFilters = noise;
                    EXPECT_EQ(qv::selectKernel<T>(k), expected)
                        << "kind " << kind << " S" << setIndex + 1 << " variant " << int(variant) << " direct "
                        << direct << " mono " << mono;
                }
            }
        },
        std::make_integer_sequence<int, 200>{});
    // Ten sets, five variants and mono or stereo make 100 functions. S9 adds 5 * 2 = 10 more for
    // direct inputs; for the other sets the direct flag leads to the same function.
    EXPECT_EQ(distinct.size(), 110u);

    // Every other pin configuration (including the empty one and those
    // without InA or OutA) plays the pass-through kernel.
    for (const int kind : { 2, 4, 12 })
    {
        // Counts the keys that get something other than the pass-through kernel, over all 2^7 =
        // 128 settings of the seven pin flags.
        int kernels = 0;
        for (int bits = 0; bits < 128; ++bits)
            for (const bool mono : { true, false })
            {
                kernelkey k;
                k.kind = kind;
                k.mono = mono;
                // Each pin flag is one bit, and any non-zero result converts to true. S1 (InA,
                // OutA) is 1 + 4 = 5, and S9 (InA, InB, OutA, OutB, OutE) is 1 + 2 + 4 + 8 + 64 =
                // 79.
                k.inA = bits & 1;
                k.inB = bits & 2;
                k.outA = bits & 4;
                k.outB = bits & 8;
                k.outC = bits & 16;
                k.outD = bits & 32;
                k.outE = bits & 64;
                if (qv::selectKernel<T>(k) != this->pass(mono))
                    ++kernels;
            }
        // Ten stage sets, each once in mono and once in stereo. A new stage set changes this
        // number as well as the table, the index range and the count of distinct functions.
        EXPECT_EQ(kernels, 20) << kind;
    }
}

// S1 reuses the linear variant of the stage kernel, while S3, S6 and S8 have linear kernels of
// their own. The six remaining sets fall back to the pass-through kernel for these kinds, although
// the stage kinds accept them.
TYPED_TEST(KernelSelection, PassiveNetworksAndDriversPlayLinearKernels)
{
    using T = TypeParam;
    using K = spicecircuit<T>;
    for (const int kind : { 1, 7 })
        for (const bool mono : { true, false })
        {
            kernelkey k = keyFor(kind, kSets[0], mono);
            // The sag, slew and AC-only flags play no part.
            k.sagBlend = k.slewActive = true;
            EXPECT_EQ(qv::selectKernel<T>(k), (mono ? &K::template stageKernel<stageset::S1, stagevariant::linear, false, true>
                                                    : &K::template stageKernel<stageset::S1, stagevariant::linear, false, false>));
            // Building the key afresh also clears the sag and slew flags raised for S1.
            k = keyFor(kind, kSets[2], mono);
            EXPECT_EQ(qv::selectKernel<T>(k),
                      (mono ? &K::template linearKernel<stageset::S3, true> : &K::template linearKernel<stageset::S3, false>));
            k = keyFor(kind, kSets[5], mono);
            EXPECT_EQ(qv::selectKernel<T>(k),
                      (mono ? &K::template linearKernel<stageset::S6, true> : &K::template linearKernel<stageset::S6, false>));
            k = keyFor(kind, kSets[7], mono);
            EXPECT_EQ(qv::selectKernel<T>(k),
                      (mono ? &K::template linearKernel<stageset::S8, true> : &K::template linearKernel<stageset::S8, false>));
            for (const int set : { 1, 3, 4, 6, 8, 9 }) // S2, S4, S5, S7, S9, S10
                EXPECT_EQ(qv::selectKernel<T>(keyFor(kind, kSets[set], mono)), this->pass(mono)) << kind << " " << set;
        }
}

TYPED_TEST(KernelSelection, OpampSoftClipGateAndOtherKinds)
{
    using T = TypeParam;
    using K = spicecircuit<T>;
    for (const bool mono : { true, false })
    {
        kernelkey k = keyFor(3, kSets[0], mono);
        k.acOnly = k.sagBlend = true; // not read by the soft clip
        EXPECT_EQ(qv::selectKernel<T>(k),
                  (mono ? &K::template softClipKernel<false, true> : &K::template softClipKernel<false, false>));
        // Slew is the one flag that changes the soft clip's kernel; the AC-only and sag flags are
        // still raised from above.
        k.slewActive = true;
        EXPECT_EQ(qv::selectKernel<T>(k),
                  (mono ? &K::template softClipKernel<true, true> : &K::template softClipKernel<true, false>));

        // Op-amp stages by InB, AC-only and slew.
        for (const bool inB : { false, true })
            for (const bool acOnly : { false, true })
                for (const bool slew : { false, true })
                {
                    // Index 5 is S6, which is S1 plus InB, so the two rows differ in that pin
                    // alone.
                    kernelkey o = keyFor(5, kSets[inB ? 5 : 0], mono);
                    o.acOnly = acOnly;
                    o.slewActive = slew;
                    qv::SampleEntry::Function expected;
                    // The order of these branches is the expected priority: AC-only wins over
                    // slew. Without InB the AC-only case shares the linear S1 stage kernel; with
                    // InB it needs the op-amp kernel's linear variant.
                    if (acOnly && !inB)
                        expected = mono ? &K::template stageKernel<stageset::S1, stagevariant::linear, false, true>
                                        : &K::template stageKernel<stageset::S1, stagevariant::linear, false, false>;
                    else if (acOnly)
                        expected = mono ? &K::template opampKernel<true, opampvariant::linear, true>
                                        : &K::template opampKernel<true, opampvariant::linear, false>;
                    else if (slew)
                        expected = inB ? (mono ? &K::template opampKernel<true, opampvariant::slew, true>
                                               : &K::template opampKernel<true, opampvariant::slew, false>)
                                       : (mono ? &K::template opampKernel<false, opampvariant::slew, true>
                                               : &K::template opampKernel<false, opampvariant::slew, false>);
                    else
                        expected = inB ? (mono ? &K::template opampKernel<true, opampvariant::clip, true>
                                               : &K::template opampKernel<true, opampvariant::clip, false>)
                                       : (mono ? &K::template opampKernel<false, opampvariant::clip, true>
                                               : &K::template opampKernel<false, opampvariant::clip, false>);
                    EXPECT_EQ(qv::selectKernel<T>(o), expected) << inB << acOnly << slew << mono;
                }

        // The diode gate has one routine for mono and stereo.
        EXPECT_EQ(qv::selectKernel<T>(keyFor(10, kSets[0], mono)), &K::processBlendKernel);

        // The pins are those of S1, which the stage kinds accept, so the kind alone causes the
        // fallback. Negative and large kinds must end there too.
        for (const int kind : { 0, 6, 9, 13, -1, 100 })
            EXPECT_EQ(qv::selectKernel<T>(keyFor(kind, kSets[0], mono)), this->pass(mono)) << kind;
    }
}

TYPED_TEST(KernelSelection, PowerStagesBySpeakerLayoutAlgorithmAndTransferMode)
{
    using T = TypeParam;
    using K = spicecircuit<T>;
    std::set<qv::SampleEntry::Function> distinct;
    forEachIndex(
        [&](auto index) {
            // The index is mode * 16 + four * 8 + algorithm * 2 + mono. Index 45 gives mode 2,
            // four speaker filters, algorithm 2 and mono, since 32 + 8 + 4 + 1 = 45.
            constexpr int I = decltype(index)::value;
            constexpr auto mode = static_cast<transfermode>(I / 16);
            constexpr bool four = ((I / 8) % 2) != 0;
            constexpr int algorithm = (I / 2) % 4;
            constexpr bool mono = (I % 2) != 0;
            const auto expected = &K::template powerStageKernel<mode, four, algorithm, mono>;
            distinct.insert(expected);
            for (const bool noise : { false, true })
            {
                // Alternates between the pins of S5 and S1 while expecting the same kernel, so
                // these extra outputs must not influence a power stage.
                kernelkey k = keyFor(8, kSets[noise ? 0 : 4], mono);
                k.fourSpeakerFilters = four;
                k.impedanceAlgorithm = algorithm;
                k.acOnly = mode == transfermode::acOnly;
                // Under AC-only the noisy pass raises sag as well, and the AC-only kernel must
                // still be chosen.
                k.sagBlend = mode == transfermode::sagBlend || (k.acOnly && noise);
                k.slewActive = k.directInputs = noise; // not part of the power-stage key
                EXPECT_EQ(qv::selectKernel<T>(k), expected) << I;
            }
        },
        std::make_integer_sequence<int, 48>{});
    // Three transfer modes, two speaker layouts, four algorithms and mono or stereo: 3 * 2 * 4 * 2
    // = 48, with no function shared.
    EXPECT_EQ(distinct.size(), 48u);

    // Valid algorithms run from 0 to 3. These values lie just below, just above and far outside
    // that range.
    for (const int algorithm : { -1, 4, 99 })
        for (const bool mono : { true, false })
        {
            kernelkey k = keyFor(8, kSets[0], mono);
            k.impedanceAlgorithm = algorithm;
            EXPECT_EQ(qv::selectKernel<T>(k), this->pass(mono));
        }
}

TYPED_TEST(KernelSelection, SweepsByOscillatorShape)
{
    using T = TypeParam;
    using K = spicecircuit<T>;
    // Type 1 alone selects the first template flag. Every other value tried, including -1 and 5,
    // gets the other sweep kernel; unlike the power stage's algorithm, an odd value does not lead
    // to pass-through.
    for (const bool mono : { true, false })
        for (const int type : { -1, 0, 1, 2, 5 })
        {
            kernelkey k = keyFor(11, kSets[0], mono);
            k.oscillatorType = type;
            const auto expected = type == 1 ? (mono ? &K::template sweepKernel<true, true> : &K::template sweepKernel<true, false>)
                                            : (mono ? &K::template sweepKernel<false, true> : &K::template sweepKernel<false, false>);
            EXPECT_EQ(qv::selectKernel<T>(k), expected) << type;
        }
}

// ---- the key from the circuit ---------------------------------------------------

TYPED_TEST(KernelSelection, GetKernelReadsTheCircuitsSettings)
{
    using T = TypeParam;
    using K = spicecircuit<T>;
    stage<T> c;
    // S9 is the one set with separate members for direct inputs, so the effect of bKernelFlag2 is
    // visible in the chosen function.
    c.define(2, true, true, true, true, false, false, true); // S9
    c.modelA.definition.bKernelFlag2 = 1;

    // Checks on every fetch that the entry's object is this circuit as well. The pointer is
    // converted to K before void, because the kernels take a pointer to K and the comparison must
    // use that same address.
    auto kernel = [&](bool mono) {
        const auto e = c.getKernel(mono);
        EXPECT_EQ(e.object, static_cast<void*>(static_cast<K*>(&c)));
        return e.function;
    };
    EXPECT_EQ(kernel(true), (&K::template stageKernel<stageset::S9, stagevariant::plain, true, true>));
    EXPECT_EQ(kernel(false), (&K::template stageKernel<stageset::S9, stagevariant::plain, true, false>));

    // Sag needs both the network flag and the analysed sag curve.
    c.bIsSaggy = true;
    c.sagCurveReady = false;
    EXPECT_EQ(kernel(true), (&K::template stageKernel<stageset::S9, stagevariant::plain, true, true>));
    c.bIsSaggy = false;
    c.sagCurveReady = true;
    EXPECT_EQ(kernel(true), (&K::template stageKernel<stageset::S9, stagevariant::plain, true, true>));
    c.bIsSaggy = true;
    EXPECT_EQ(kernel(true), (&K::template stageKernel<stageset::S9, stagevariant::blend, true, true>));

    // Either slew stage of model A; model B's play no part.
    c.modelB.slewA.setup(kRate, 1e5, false);
    EXPECT_EQ(kernel(true), (&K::template stageKernel<stageset::S9, stagevariant::blend, true, true>));
    // One slew stage of model A is enough: slewA of that model has not been set up.
    c.modelA.slewB.setup(kRate, 1e5, false);
    EXPECT_EQ(kernel(true), (&K::template stageKernel<stageset::S9, stagevariant::slewBlend, true, true>));

    // "bSimplified" changes nothing; AC-only overrides, direct inputs stay.
    c.bSimplified = true;
    EXPECT_EQ(kernel(true), (&K::template stageKernel<stageset::S9, stagevariant::slewBlend, true, true>));
    // Sag and slew are still on from the steps above, so this shows AC-only overriding both at
    // once.
    c.bAConly = true;
    EXPECT_EQ(kernel(false), (&K::template stageKernel<stageset::S9, stagevariant::linear, true, false>));
    c.modelA.definition.bKernelFlag2 = 0;
    EXPECT_EQ(kernel(false), (&K::template stageKernel<stageset::S9, stagevariant::linear, false, false>));

    // {InA, InB, OutE} without OutA and OutB has no stage kernel.
    c.define(2, true, true, false, false, false, false, true);
    EXPECT_EQ(kernel(true), &K::passThroughKernel);
    c.define(6, true, false, true, false);
    EXPECT_EQ(kernel(false), &K::passThroughKernelStereo);
}

TYPED_TEST(KernelSelection, GetKernelReadsPowerAndSweepParametersAtEveryFetch)
{
    using T = TypeParam;
    using K = spicecircuit<T>;
    stage<T> c;
    c.define(8, true, false, true, false);
    c.addParameter("iImpedanceAlgorithm", 2, false);
    EXPECT_EQ(c.getKernel(true).function, (&K::template powerStageKernel<transfermode::plain, false, 2, true>));
    c.fourSpeakerFilters = true;
    c.bIsSaggy = c.sagCurveReady = true;
    // The name exists already, so this call passes true where the first one passed false. The next
    // fetch must return algorithm 3, which shows that the value is not kept from an earlier fetch.
    c.addParameter("iImpedanceAlgorithm", 3, true);
    EXPECT_EQ(c.getKernel(false).function, (&K::template powerStageKernel<transfermode::sagBlend, true, 3, false>));
    c.addParameter("iImpedanceAlgorithm", 4, true);
    EXPECT_EQ(c.getKernel(false).function, &K::passThroughKernelStereo);

    // An unknown algorithm copies InA to OutA and leaves "Feedback" alone.
    c.setPin(0, 0.25f, -0.5f);
    // A marker value in the second output: it must survive the run, since the pass-through kernel
    // may write the first output only.
    c.outputs[1].value[0] = 7.0f;
    c.run(c.getKernel(false).function);
    EXPECT_EQ(c.out(0, 0), 0.25f);
    EXPECT_EQ(c.out(0, 1), -0.5f);
    EXPECT_EQ(c.out(1, 0), 7.0f);
    c.run(c.getKernel(true).function);
    // The mono kernel writes the left input to both channels, so the right output changes from
    // -0.5 to 0.25.
    EXPECT_EQ(c.out(0, 1), 0.25f);

    // A sweep stage with its sweep; one without (never finished) passes through.
    stage<T> s;
    s.define(11, true, false, true, false);
    EXPECT_EQ(s.getKernel(true).function, &K::passThroughKernel);
    // The definition alone does not give the circuit its sweep; the same kind passes through until
    // this call has been made.
    s.finishDefinition();
    s.addParameter("iOscillatorType", 1, false);
    EXPECT_EQ(s.getKernel(true).function, (&K::template sweepKernel<true, true>));
    s.addParameter("iOscillatorType", 2, true);
    EXPECT_EQ(s.getKernel(false).function, (&K::template sweepKernel<false, false>));
}
} // namespace
} // namespace
} // namespace kernelselect_tests
