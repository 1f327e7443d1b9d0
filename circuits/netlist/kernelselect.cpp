/*
 * Turns a kernelkey into a pointer to one member of spicecircuit<T>. Small helpers reduce the pin
 * flags to a stage set and the AC-only, slew and sag flags to a variant, and selectKernel switches
 * on the kind and combines these into an index into a constant table. The tables hold template
 * instantiations, so a run-time choice becomes a lookup and the kernel itself has no such branches
 * left. Encoders (stageIndex, powerIndex) and decoders (stageAt, powerAt) must stay exact
 * inverses, as nothing else ties a table slot to its kernel. Combinations without a kernel end at
 * the pass-through member.
 */
#include "circuits/netlist/kernelselect.h"

#include "circuits/netlist/stagekernels.h"

#include <array>
#include <utility>

namespace qv
{
namespace
{
using Function = SampleEntry::Function;

// The routine tables of one sample type, generated at compile time: every
// index names one member, and the selection below only computes the index.
template <typename T>
struct kerneltables
{
    using C = spicecircuit<T>;

    // Stage kernels: index ((set * 5 + variant) * 2 + direct) * 2 + mono;
    // the direct flag only makes a member of its own for S9.
    static constexpr int stageIndex(int set, int variant, bool direct, bool mono) noexcept
    {
        // Mixed-radix packing, mono being the lowest digit. S3 (2) with slew (2), not direct, mono
        // gives ((2 * 5 + 2) * 2 + 0) * 2 + 1 = 49.
        return ((set * kStageVariantCount + variant) * 2 + (direct ? 1 : 0)) * 2 + (mono ? 1 : 0);
    }

    // Undoes stageIndex at compile time: 49 gives set 49 / 20 = 2, variant 12 % 5 = 2, direct 24 %
    // 2 = 0 and mono 1.
    template <int I>
    static constexpr Function stageAt() noexcept
    {
        constexpr int set = I / (kStageVariantCount * 4);
        constexpr int variant = (I / 4) % kStageVariantCount;
        // For sets other than S9 the direct slots repeat the pointer of the plain slot, which
        // spares instantiations that would not differ.
        constexpr bool direct = ((I / 2) % 2) != 0 && set == static_cast<int>(stageset::S9);
        constexpr bool mono = (I % 2) != 0;
        return &C::template stageKernel<static_cast<stageset>(set), static_cast<stagevariant>(variant), direct, mono>;
    }

    // Power stages: index ((mode * 2 + four) * 4 + algorithm) * 2 + mono.
    static constexpr int powerIndex(int mode, bool four, int algorithm, bool mono) noexcept
    {
        // The largest value is sagBlend (2), four filters, algorithm 3, mono: ((2 * 2 + 1) * 4 +
        // 3) * 2 + 1 = 47, the last slot of the power table.
        return ((mode * 2 + (four ? 1 : 0)) * 4 + algorithm) * 2 + (mono ? 1 : 0);
    }

    template <int I>
    static constexpr Function powerAt() noexcept
    {
        // The divisors follow from the radices in powerIndex: 2 for mono, times 4 algorithms is 8,
        // times 2 filter counts is 16 slots per mode.
        constexpr int mode = I / 16;
        constexpr bool four = ((I / 8) % 2) != 0;
        constexpr int algorithm = (I / 2) % 4;
        constexpr bool mono = (I % 2) != 0;
        return &C::template powerStageKernel<static_cast<transfermode>(mode), four, algorithm, mono>;
    }

    template <int... I>
    static constexpr std::array<Function, sizeof...(I)> makeStage(std::integer_sequence<int, I...>) noexcept
    {
        return { stageAt<I>()... };
    }

    template <int... I>
    static constexpr std::array<Function, sizeof...(I)> makePower(std::integer_sequence<int, I...>) noexcept
    {
        return { powerAt<I>()... };
    }

    // 10 sets * 5 variants * 2 direct states * 2 channel layouts make 200 slots. A new set or
    // variant needs its count constant raised too, or its indices run past the end.
    static constexpr std::array<Function, kStageSetCount * kStageVariantCount * 4> stage =
        makeStage(std::make_integer_sequence<int, kStageSetCount * kStageVariantCount * 4>{});

    // 48 is 3 transfer modes * 2 filter counts * 4 algorithms * 2 channel layouts; it has to grow
    // with transfermode.
    static constexpr std::array<Function, 48> power = makePower(std::make_integer_sequence<int, 48>{});

    // [slew][mono]
    static constexpr Function softClip[2][2] = {
        { &C::template softClipKernel<false, false>, &C::template softClipKernel<false, true> },
        { &C::template softClipKernel<true, false>, &C::template softClipKernel<true, true> },
    };

    // [inB][variant][mono]; without InB the linear form is the S1 stage kernel.
    static constexpr Function opamp[2][3][2] = {
        { { &C::template stageKernel<stageset::S1, stagevariant::linear, false, false>,
            &C::template stageKernel<stageset::S1, stagevariant::linear, false, true> },
          { &C::template opampKernel<false, opampvariant::clip, false>,
            &C::template opampKernel<false, opampvariant::clip, true> },
          { &C::template opampKernel<false, opampvariant::slew, false>,
            &C::template opampKernel<false, opampvariant::slew, true> } },
        { { &C::template opampKernel<true, opampvariant::linear, false>,
            &C::template opampKernel<true, opampvariant::linear, true> },
          { &C::template opampKernel<true, opampvariant::clip, false>,
            &C::template opampKernel<true, opampvariant::clip, true> },
          { &C::template opampKernel<true, opampvariant::slew, false>,
            &C::template opampKernel<true, opampvariant::slew, true> } },
    };

    // [sine][mono]
    static constexpr Function sweep[2][2] = {
        { &C::template sweepKernel<false, false>, &C::template sweepKernel<false, true> },
        { &C::template sweepKernel<true, false>, &C::template sweepKernel<true, true> },
    };

    static Function passThrough(bool mono) noexcept
    {
        return mono ? &C::passThroughKernel : &C::passThroughKernelStereo;
    }

    // Kernel for the purely linear kinds. S1, S3, S6 and S8 have one; the remaining sets, and
    // none, pass the signal through.
    static Function linear(stageset set, bool mono) noexcept
    {
        switch (set)
        {
            case stageset::S1:
                // S1 borrows the stage kernel of set 0, variant 0 (linear), which sits in slot 1
                // for mono and slot 0 for stereo.
                return stage[static_cast<std::size_t>(stageIndex(0, 0, false, mono))];
            case stageset::S3:
                return mono ? &C::template linearKernel<stageset::S3, true> : &C::template linearKernel<stageset::S3, false>;
            case stageset::S6:
                return mono ? &C::template linearKernel<stageset::S6, true> : &C::template linearKernel<stageset::S6, false>;
            case stageset::S8:
                return mono ? &C::template linearKernel<stageset::S8, true> : &C::template linearKernel<stageset::S8, false>;
            default:
                return passThrough(mono);
        }
    }
};
} // namespace

// Matches the whole pattern, so one additional pin is enough to lose the set: InA, InB, OutA, OutB
// is 1 + 2 + 4 + 8 = 15 and gives S8, with OutE it is 79 and gives S9, with OutC instead it is 31
// and gives none.
stageset stageSetOf(const kernelkey& k) noexcept
{
    // The flags InA, InB, OutA .. OutE as a bit pattern, InA lowest.
    const int bits = (k.inA ? 1 : 0) | (k.inB ? 2 : 0) | (k.outA ? 4 : 0) | (k.outB ? 8 : 0) | (k.outC ? 16 : 0)
                     | (k.outD ? 32 : 0) | (k.outE ? 64 : 0);
    // These values must mirror the bits packed above; the case labels are built from them.
    constexpr int inA = 1, inB = 2, A = 4, B = 8, C = 16, D = 32, E = 64;
    switch (bits)
    {
        case inA | A: return stageset::S1;
        case inA | A | C: return stageset::S2;
        case inA | A | B: return stageset::S3;
        case inA | A | B | D: return stageset::S4;
        case inA | A | B | C | D: return stageset::S5;
        case inA | inB | A: return stageset::S6;
        case inA | inB | A | C: return stageset::S7;
        case inA | inB | A | B: return stageset::S8;
        case inA | inB | A | B | E: return stageset::S9;
        case inA | inB | A | B | C | D: return stageset::S10;
        default: return stageset::none;
    }
}

stagevariant stageVariantOf(const kernelkey& k) noexcept
{
    // AC-only wins over slew and sag, since a linear kernel applies neither the table nor the slew
    // stage.
    if (k.acOnly)
        return stagevariant::linear;
    if (k.slewActive)
        return k.sagBlend ? stagevariant::slewBlend : stagevariant::slew;
    return k.sagBlend ? stagevariant::blend : stagevariant::plain;
}

// Picks the family by kind, then the member by the flags that family looks at; flags it has no use
// for are ignored. Each path returns a valid member pointer, so the caller needs no null check.
template <typename T>
SampleEntry::Function selectKernel(const kernelkey& k) noexcept
{
    using K = kerneltables<T>;
    switch (k.kind)
    {
        // Kinds 1 and 7 are linear by nature: acOnly, slewActive and sagBlend have no influence
        // here.
        case 1:
        case 7:
            return K::linear(stageSetOf(k), k.mono);

        case 2:
        case 4:
        case 12:
        {
            const stageset set = stageSetOf(k);
            // Has to precede the index: none is -1 and would give a negative slot.
            if (set == stageset::none)
                return K::passThrough(k.mono);
            // The direct bit is masked for sets other than S9, in line with stageAt.
            const int index = K::stageIndex(static_cast<int>(set), static_cast<int>(stageVariantOf(k)),
                                            k.directInputs && set == stageset::S9, k.mono);
            return K::stage[static_cast<std::size_t>(index)];
        }

        case 3:
            return K::softClip[k.slewActive ? 1 : 0][k.mono ? 1 : 0];

        case 5:
        {
            // The enumerators serve as the middle index of the opamp table, so their order and the
            // order of its rows belong together.
            const opampvariant v = k.acOnly ? opampvariant::linear
                                            : (k.slewActive ? opampvariant::slew : opampvariant::clip);
            return K::opamp[k.inB ? 1 : 0][static_cast<int>(v)][k.mono ? 1 : 0];
        }

        case 8:
        {
            // The algorithm comes from outside and shares the index with the other digits. A 4
            // would not fail by itself but spill into the filter digit: (0 * 4 + 4) * 2 = 8 is the
            // slot of four filters with algorithm 0.
            if (k.impedanceAlgorithm < 0 || k.impedanceAlgorithm > 3)
                return K::passThrough(k.mono);
            const transfermode mode = k.acOnly ? transfermode::acOnly
                                               : (k.sagBlend ? transfermode::sagBlend : transfermode::plain);
            const int index = K::powerIndex(static_cast<int>(mode), k.fourSpeakerFilters, k.impedanceAlgorithm, k.mono);
            return K::power[static_cast<std::size_t>(index)];
        }

        // One member handles mono and stereo alike, so the key's mono flag is not consulted.
        case 10:
            return &spicecircuit<T>::processBlendKernel;

        case 11:
            return K::sweep[k.oscillatorType == 1 ? 1 : 0][k.mono ? 1 : 0];

        default:
            return K::passThrough(k.mono);
    }
}

// The definitions behind the extern template lines of the header. The template body is visible in
// this unit alone, so another sample type needs a line here and one there.
template SampleEntry::Function selectKernel<float>(const kernelkey&) noexcept;
template SampleEntry::Function selectKernel<double>(const kernelkey&) noexcept;
} // namespace qv
