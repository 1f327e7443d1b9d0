/*
 * Plays a synthetic amp clone through WHModelA, in float and in double, and checks its gains,
 * design flags and audio. The fixture fills m->params, setup turns them into FIRs and stage gains,
 * and play feeds samples one at a time through processSample. The order matters: prepare comes
 * before the first setup, and ready must be set before the chain touches the audio. Setup prints a
 * line as it designs a FIR, so the tests capture standard output, either to read those lines or to
 * keep them out of the test log.
 */
#include "clones/whmodela.h"
#include "tests/clones/clonemodelfixture.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace clonemodel_test
{
using kvtTG::WHModelA;

// The model keeps its history between calls, so a caller that wants to compare two runs must reset
// it in between. The output is narrowed to float, which lets one set of comparisons serve both
// sample types.
template <typename T>
std::vector<float> play (WHModelA<T>& m, const std::vector<float>& in)
{
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = static_cast<float> (m.processSample (static_cast<T> (in[i])));
    return out;
}

template <typename T>
class CloneModel : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
// TypeParam is float in one run of each typed test and double in the other.
TYPED_TEST_SUITE (CloneModel, SampleTypes);

TYPED_TEST (CloneModel, AModelNotReadyPassesItsInputUntouched)
{
    auto m = std::make_unique<WHModelA<TypeParam>>();
    m->prepare (48000.0);
    clonefixture::fillAmpClone (m->params);
    // Unlike playAmpClone, this never sets ready, so even a finished setup leaves the chain
    // bypassed. The comparison can be exact in double too, as a float survives the trip to double
    // and back.
    m->setup (false);
    const auto in = clonefixture::guitarSignal (48000.0, 0.05);
    EXPECT_EQ (play (*m, in), in);
    EXPECT_EQ (m->outputPower, TypeParam (0));
}

TYPED_TEST (CloneModel, SetupDesignsEachPendingFIROnceAndSaysSoOnStandardOutput)
{
    auto m = std::make_unique<WHModelA<TypeParam>>();
    m->prepare (48000.0);
    clonefixture::fillAmpClone (m->params);
    // fillAmpClone supplies no osCorrectionIR, so the test gives one for the osCorrectionFIR line
    // expected below.
    m->params.osCorrectionIR = { TypeParam (1), TypeParam (0.25), TypeParam (-0.1) };
    m->params.osCorrectionIRMagnitude = { TypeParam (1) };

    ::testing::internal::CaptureStdout();
    m->setup (false);
    EXPECT_EQ (::testing::internal::GetCapturedStdout(),
               "preDistFIR.setupFreqSampFIR\n"
               "postDistFIR.setupFreqSampFIR\n"
               "osCorrectionFIR.setIRDirect\n"
               "postDistEQMatchFIR.setIRDirect\n"
               "postDistMinusCabFIR.setupFreqSampFIR\n");
    // Setup drops the flags once the designs have run, which is why the second setup below has
    // nothing to print.
    EXPECT_FALSE (m->params.preDistFIRDirty);
    EXPECT_FALSE (m->params.postDistFIRDirty);

    // Knob changes afterwards cost no design.
    m->params.gain = TypeParam (6);
    m->params.toneSettings.bass = TypeParam (2);
    ::testing::internal::CaptureStdout();
    m->setup (false);
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "");

    // A design that cannot run (no points) stays pending and prints nothing.
    m->params.preDistFIRDirty = true;
    m->params.preDistPoints.clear();
    ::testing::internal::CaptureStdout();
    m->setup (false);
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "");
    // The flag outlives the failed attempt, so the request for a design is not lost.
    EXPECT_TRUE (m->params.preDistFIRDirty);
}

TYPED_TEST (CloneModel, ResetAndPrepareLeaveNoStateBehind)
{
    auto m = std::make_unique<WHModelA<TypeParam>>();
    ::testing::internal::CaptureStdout();
    clonefixture::playAmpClone (*m, 48000.0);
    // These are switched on before the reference run, so that their stages hold history for reset
    // to wipe as well.
    m->params.oversamplingEnabled = true;
    m->params.chugAmount = TypeParam (0.5);
    m->setup (false);
    ::testing::internal::GetCapturedStdout();
    const auto in = clonefixture::guitarSignal (48000.0, 0.1);
    const auto first = play (*m, in);
    // Without this the second run would start on the tail of the first and the exact comparison
    // would fail.
    m->reset();
    EXPECT_EQ (play (*m, in), first);
    // Two silent runs would also be equal, so the reference has to be audible.
    EXPECT_GT (*std::max_element (first.begin(), first.end()), 0.01f);

    // A new preparation empties the FIRs; with their designs asked for again
    // the model plays as it did from construction.
    m->prepare (48000.0);
    // Prepare does not ask for the designs itself, so the flags are raised by hand. The points and
    // gains in params are still those of the first fill.
    m->params.preDistFIRDirty = m->params.postDistFIRDirty = true;
    ::testing::internal::CaptureStdout();
    m->setup (false);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ (play (*m, in), first);

    // Every path through the nonlinearity carries history; each must be cleared.
    for (const bool oversampling : { false, true })
        for (const bool unscaled : { false, true })
        {
            m->params.oversamplingEnabled = oversampling;
            m->params.unscaledDrive = unscaled;
            m->reset();
            // The reference is taken afresh for each of the four combinations, because a path is
            // compared only with itself and not with the others.
            const auto a = play (*m, in);
            m->reset();
            EXPECT_EQ (play (*m, in), a) << "oversampling " << oversampling << " unscaled " << unscaled;
        }
}

TYPED_TEST (CloneModel, TheCabinetFlagPicksThePostGainAndRedesignsThePostFIRs)
{
    auto m = std::make_unique<WHModelA<TypeParam>>();
    ::testing::internal::CaptureStdout();
    clonefixture::playAmpClone (*m, 48000.0);
    ::testing::internal::GetCapturedStdout();
    // The fixture sets levels[7] to 0.7 and levels[8] to 0.55. Setup hands them on unscaled, hence
    // the exact comparison.
    EXPECT_EQ (m->postGain, m->params.levels[7]);
    EXPECT_EQ (m->postMinusCabGain, m->params.levels[8]);

    m->params.cabFlag = false;
    ::testing::internal::CaptureStdout();
    m->setup (true);
    const auto printed = ::testing::internal::GetCapturedStdout();
    // Without the cabinet the post gain moves from levels[7], 0.7, to levels[5], 0.45.
    EXPECT_EQ (m->postGain, m->params.levels[5]);
    EXPECT_NE (printed.find ("postDistFIR.setupFreqSampFIR\n"), std::string::npos);
    // The flag concerns what follows the nonlinearity, so the FIR in front of it must not be
    // designed again.
    EXPECT_EQ (printed.find ("preDistFIR"), std::string::npos);
}

TYPED_TEST (CloneModel, ACabinetFlagWithoutAnEqMatchResponsePlaysThePostFIRNotSilence)
{
    // The reference: the same clone played through the post FIR without the
    // cabinet flag.
    std::vector<TypeParam> in (4800);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = TypeParam (0.3 * std::sin (2.0 * 3.14159265358979 * 220.0 * double (i) / 48000.0));
    // Each call builds its own model, so no history passes between the renders. The steps of
    // playAmpClone are written out because the responses and the flag have to be changed before
    // the first setup.
    auto render = [&] (bool cabFlag, bool withEqMatch) {
        auto m = std::make_unique<WHModelA<TypeParam>>();
        m->prepare (TypeParam (48000), true);
        m->modelRevision = 15;
        clonefixture::fillAmpClone (m->params);
        if (! withEqMatch)
        {
            m->params.eqMatchIR.clear();
            m->params.eqMatchIRMagnitude.clear();
        }
        m->params.cabFlag = cabFlag;
        ::testing::internal::CaptureStdout();
        m->setup (false);
        ::testing::internal::GetCapturedStdout();
        m->ready = true;
        // levels[7] needs both the flag and a response. The flag alone falls back to levels[5],
        // the gain that belongs to the post FIR.
        EXPECT_EQ (m->postGain, cabFlag && withEqMatch ? m->params.levels[7] : m->params.levels[5]);
        std::vector<TypeParam> out;
        for (const auto x : in)
            out.push_back (m->processSample (x));
        return out;
    };
    const auto withoutCab = render (false, false);
    const auto fallback = render (true, false);
    const auto withEq = render (true, true);
    EXPECT_EQ (fallback, withoutCab);
    double energy = 0;
    // Only the last 2400 samples count, which leaves the start-up of the 1024-tap FIRs out of the
    // energy.
    for (size_t i = in.size() / 2; i < in.size(); ++i)
        energy += double (fallback[i]) * double (fallback[i]);
    EXPECT_GT (energy, 1e-3);
    // Shows that the EQ-match response really changes the sound when it is there. Otherwise the
    // equality above would prove little.
    EXPECT_NE (withEq, fallback);
}

TYPED_TEST (CloneModel, SetupTurnsDecibelsIntoStageGains)
{
    auto m = std::make_unique<WHModelA<TypeParam>>();
    ::testing::internal::CaptureStdout();
    clonefixture::playAmpClone (*m, 44100.0);
    ::testing::internal::GetCapturedStdout();
    m->params.gain = TypeParam (6);
    m->params.masterDb = TypeParam (-12);
    m->params.chugAmount = TypeParam (0.5);
    m->setup (true);
    const double tol = std::is_same_v<TypeParam, float> ? 1e-5 : 1e-12;
    EXPECT_NEAR (m->preGain, std::pow (10.0, 4.0 / 20.0), tol);
    // Drive and gain add up in decibels: 14 + 6 = 20 dB, a factor of 10. The tolerance is ten
    // times wider to match a value of that size.
    EXPECT_NEAR (m->distInputGain, std::pow (10.0, 14.0 / 20.0) * std::pow (10.0, 6.0 / 20.0), 10 * tol);
    EXPECT_NEAR (m->outputGain, std::pow (10.0, -12.0 / 20.0), tol);
    EXPECT_EQ (m->params.gainDb, TypeParam (6));
    EXPECT_EQ (m->chugFilters[0].settings().gainDb, TypeParam (-12));
    EXPECT_EQ (m->chugFilters[1].settings().gainDb, TypeParam (6));
    EXPECT_EQ (m->chugFilters[2].settings().gainDb, TypeParam (4));
}

TYPED_TEST (CloneModel, SagSwitchesStayDryUpToATenthOfAPercent)
{
    auto m = std::make_unique<WHModelA<TypeParam>>();
    ::testing::internal::CaptureStdout();
    clonefixture::playAmpClone (*m, 48000.0);
    ::testing::internal::GetCapturedStdout();
    // Setup starts a fade toward dry, which ends after one sample from there.
    m->processSample (TypeParam (0));
    EXPECT_TRUE (m->sagInputSwitch.settled);
    EXPECT_TRUE (m->sagOutputSwitch.settled);
    // The limit itself still counts as dry: 0.001 keeps the fade toward dry, while 0.0011 turns it
    // round.
    m->params.sagAmount = TypeParam (0.001);
    m->setup (true);
    EXPECT_TRUE (m->sagInputSwitch.fadingToDry);
    m->params.sagAmount = TypeParam (0.0011);
    m->setup (true);
    EXPECT_FALSE (m->sagInputSwitch.fadingToDry);
    // The switch has only changed direction here. No sample has been processed since, so the new
    // fade cannot have ended.
    EXPECT_FALSE (m->sagOutputSwitch.settled);

    // With sag on the chain still plays finite, non-silent audio.
    m->params.sagAmount = TypeParam (0.8);
    m->setup (true);
    const auto out = play (*m, clonefixture::guitarSignal (48000.0, 0.2));
    float peak = 0.0f;
    for (const float v : out)
    {
        // std::max (peak, NaN) returns peak, so a NaN would slip through the peak check below.
        ASSERT_TRUE (std::isfinite (v));
        peak = std::max (peak, std::abs (v));
    }
    EXPECT_GT (peak, 0.01f);
}

TYPED_TEST (CloneModel, ThePerSampleChainNeitherAllocatesNorFrees)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "a sanitizer owns the allocator in this build; the release build counts";
    auto m = std::make_unique<WHModelA<TypeParam>>();
    ::testing::internal::CaptureStdout();
    clonefixture::playAmpClone (*m, 48000.0);
    m->params.sagAmount = TypeParam (0.5);
    m->params.chugAmount = TypeParam (0.3);
    m->setup (true);
    ::testing::internal::GetCapturedStdout();
    // Built before the counting starts, since the vector allocates.
    const auto in = clonefixture::guitarSignal (48000.0, 0.05);
    float sink = 0.0f;
    long allocations = 0, frees = 0;
    {
        // The counts are copied to plain locals inside this block and checked after it, so that
        // whatever gtest allocates for its messages stays out of them.
        const qvtest::AllocationCount counting;
        for (const bool oversampling : { true, false })
            for (const bool unscaled : { true, false })
            {
                m->params.oversamplingEnabled = oversampling;
                m->params.unscaledDrive = unscaled;
                for (const float x : in)
                    sink += static_cast<float> (m->processSample (static_cast<TypeParam> (x)));
            }
        // A knob change between samples: setup without a pending design.
        m->params.gain = TypeParam (3);
        m->setup (true);
        allocations = counting.allocations();
        frees = counting.frees();
    }
    EXPECT_TRUE (std::isfinite (sink));
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}

TEST (CloneModelTaps, TheTailFadeRampsTheLastTapsToZero)
{
    std::vector<float> one { 1.0f };
    WHModelA<float>::fadeTapsTail (one);
    // A single tap gets just the first step of the ramp, 0.75, so a one-tap response is lowered
    // but not silenced.
    EXPECT_FLOAT_EQ (one[0], 0.75f);

    std::vector<float> four (4, 1.0f);
    WHModelA<float>::fadeTapsTail (four);
    // Tap i is scaled by 1 - (i + 1) / 4, which reaches zero exactly on the last tap.
    EXPECT_EQ (four, (std::vector<float> { 0.75f, 0.5f, 0.25f, 0.0f }));

    std::vector<double> long_ (3000, 1.0);
    WHModelA<double>::fadeTapsTail (long_);
    // 3000 taps are cut to 2048 and the ramp fits the shortened set. It covers the last 11 taps:
    // index 2036 is untouched, 2037 is scaled by 10/11 and 2047 by 0.
    ASSERT_EQ (long_.size(), 2048u);
    EXPECT_EQ (long_[2048 - 12], 1.0);
    EXPECT_NEAR (long_[2048 - 11], 10.0 / 11.0, 1e-12);
    EXPECT_NEAR (long_[2047], 0.0, 1e-12);
}
} // namespace clonemodel_test
