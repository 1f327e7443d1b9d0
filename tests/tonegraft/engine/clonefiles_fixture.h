/*
 * Builds a model with fixed, repeatable settings and compares parameter sets, so a test can see
 * what a trip through a file changed. fittedModel prepares the model, fills its params with help
 * from taps, points and ramp, and then loads the filters. expectSameFileFields hands the morphing
 * fields to expectSameMorphingPart and checks the others itself. The comparisons are exact, floats
 * included, and do not stop at the first difference. A newly stored field needs a value in
 * fittedModel and a line in one of the two comparisons.
 */
#pragma once

// A clone model as a fit leaves it, for the clone writer's tests: every
// field a clone file stores set to a value of its own (so a field written
// into another's place shows), the four FIRs holding taps, and the checks
// that compare two parameter sets field by field.

#include "clones/whmodela.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace clonefilestest
{
using Model = kvtTG::WHModelA<float>;
using Params = kvtTG::WHModelParameters<float>;

// Taps whose last eight are zero, so the fade the reader gives every
// kernel's tail leaves them as written.
inline std::vector<float> taps (int n, float seed)
{
    // The first tap is the seed, and the others shrink as 0.5 / (i + 1) with alternating sign:
    // seed 0.9 starts 0.9, -0.225, 0.15. With n at 64, 56 taps are filled; with 8 or fewer the
    // loop does not run and all taps stay zero.
    std::vector<float> v (static_cast<size_t> (n), 0.0f);
    for (int i = 0; i < n - 8; ++i)
        v[static_cast<size_t> (i)] = seed * (i == 0 ? 1.0f : 0.5f / static_cast<float> (i + 1)) * (i % 2 ? -1.0f : 1.0f);
    return v;
}

inline std::vector<kvtTG::ResponsePoint<float>> points (int n, float seed)
{
    std::vector<kvtTG::ResponsePoint<float>> v;
    for (int i = 0; i < n; ++i)
    {
        kvtTG::ResponsePoint<float> p;
        p.frequency = 50.0f * static_cast<float> (i + 1) + seed;
        // The decibel and linear gains follow separate straight lines and are not conversions of
        // each other, so working one out from the other would show. With seed 1 the first two
        // points are 51 Hz at 1 dB and 101 Hz at -0.5 dB.
        p.gainDb = -1.5f * static_cast<float> (i) + seed;
        p.gain = 0.9f - 0.01f * static_cast<float> (i);
        p.normalisedGainDb = -0.25f * static_cast<float> (i);
        p.normalisedGain = 1.0f - 0.02f * static_cast<float> (i);
        v.push_back (p);
    }
    return v;
}

inline std::vector<float> ramp (int n, float from, float step)
{
    std::vector<float> v;
    // Each value is worked out from its index, not by adding up steps, so rounding does not pile
    // up along the table: 101 values from 0.5 by 0.001 end at about 0.6.
    for (int i = 0; i < n; ++i)
        v.push_back (from + step * static_cast<float> (i));
    return v;
}

// `seed` tells clones apart; values stay in the ranges a fit gives.
inline std::unique_ptr<Model> fittedModel (float seed = 1.0f)
{
    auto m = std::make_unique<Model>();
    // Preparing comes before any setting, so nothing it does to the parameters can undo the values
    // given below.
    m->prepare (48000.0f, true);
    auto& p = m->params;
    const int length = 64;
    // The three curves differ in length as well as in seed, so one read in place of another shows
    // by its size alone.
    p.preDistPoints = points (12, seed);
    p.postDistPoints = points (10, 2 * seed);
    p.postDistMinusCabPoints = points (9, 3 * seed);
    p.preDistDesignSource = 1;
    p.postDistDesignSource = 1;
    p.preDistFIRLength = length;
    p.postDistFIRLength = length;
    p.spareFIRLength = length;
    p.modeB = 3;
    p.eqMatchIR = taps (length, 0.7f * seed);
    p.eqMatchIRMagnitude = ramp (32, 0.5f, 0.01f * seed);
    p.preGainDb = -3.25f * seed;
    p.driveDb = 12.5f + seed;
    p.levelDb2 = -6.125f;
    p.levelDb3 = 2.75f;
    p.levelDb4 = -12.0f - seed;
    p.morph = 0.0f;
    p.gain = 4.5f;
    p.qA = 0.55f;
    p.qB = 0.65f;
    p.scale = 1.25f;
    p.cabFlag = true;
    p.curveScale = 0.375f * seed;
    // levels[0] to levels[3] are not set here and keep what the model gave them, though the
    // comparison covers all ten.
    p.levels[4] = 0.8f;
    p.levels[5] = 1.1f * seed;
    p.levels[6] = 0.6f;
    p.levels[7] = 0.9f;
    p.levels[8] = 1.3f;
    p.levels[9] = 0.4f;
    p.levelsB[0] = 0.1f;
    p.levelsB[1] = 0.2f;
    p.levelsB[2] = 0.3f;
    p.levelsB[3] = 0.4f * seed;
    p.curveFlags = 6;
    p.gainDb = 4.5f;
    auto& g = p.distortionSettings;
    g.curveType = 3;
    g.shapeA = 1.5f * seed;
    g.bias = -0.125f;
    g.shapeB = 7.0f;
    g.shapeC = 1.1f;
    g.drive = 3.5f;
    g.hardClipMix = 0.3f;
    g.asymmetry = 0.6f;
    g.shapeD = 1.2f;
    g.shapeE = 1.3f;
    g.shapeF = 1.4f;
    g.shapeG = 1.6f;
    g.shapeH = 1.7f;
    g.shapeI = 1.8f;
    g.antiAliased = false;
    auto& b = p.biasSettings;
    // Three breakpoints against one, so the two lists cannot change places unnoticed. With seed 1
    // the table after them runs from -0.5 to -0.5 + 100 * 0.004 = -0.1.
    b.breakpointsA = { { -0.5f, 0.1f, 0.0f, 0 }, { -0.25f, 0.2f, 0.5f, 0 }, { -0.1f, 0.3f, 1.0f, 0 } };
    b.breakpointsB = { { -0.05f, 0.4f, 0.25f, 0 } };
    b.biasTable = ramp (101, -0.5f * seed, 0.004f);
    b.biasDepth = 4.25f;
    auto& t = p.toneSettings;
    t.preFilterMode = 2;
    t.bass = 3.5f;
    t.mid = 6.5f;
    t.treble = 7.25f;
    t.presence = 4.0f;
    t.tone = 5.5f;
    t.lowGain = 2.0f;
    t.highGain = 8.0f;
    t.toneStackMode = 1;
    t.lowRange = true;
    p.toneStackEnabled = false;
    p.hasMinusCabFIR = true;
    p.flagE = true;
    p.cabInfo = 2;
    p.flagC = true;
    // Four different bytes, so a wrong byte order shows. This word and modelRevision sit in the
    // model and not in params, so the comparisons below do not see them and a test has to check
    // them itself.
    m->fileExtraWord = 0x01020304;
    p.sagAmount = 0.25f;
    p.chugAmount = 0.75f;
    p.masterDb = -4.5f;
    const uint32_t quality[5] = { 0, 1, 2, 3, 4 };
    for (int i = 0; i < 5; ++i)
        p.settingsV9[i] = quality[i];
    auto& f = p.fitReport;
    // Close to preGainDb but not equal to it with seed 1, -3 against -3.25, so the report's copy
    // can be told from the setting.
    f.preGainCopy_dB = -3.0f;
    f.preKernelNorm = 0.5f;
    f.postKernelNorm = 0.6f;
    f.minusCabKernelNorm = 0.7f;
    f.prePostDiffPercent = 1.5f;
    f.postMinusCabDiffPercent = 2.5f;
    f.levelA = 0.8f;
    f.levelB = 0.9f;
    // This is levelB / levelA, 0.9 / 0.8 = 1.125.
    f.levelRatio = 1.125f;
    f.warnings[1] = 3;
    f.warnings[3] = 3;
    p.valueV9A = 2;  // the overall capture quality
    p.valueV9B = 1;  // the fit result
    p.valueV10 = 23;
    m->modelRevision = 15;
    // The three gain tables are equally long, so it is their starts, 0.5, 0.6 and 0.7, that tell
    // them apart.
    p.postGainTable = ramp (101, 0.5f, 0.001f);
    p.postGainCabTable = ramp (101, 0.6f, 0.002f);
    p.postMinusCabGainTable = ramp (101, 0.7f, 0.003f);
    p.levelCurveActive = 3;
    p.levelCurve = 4;
    p.modeA = 0;
    p.postFIRMode = 2;
    p.flagD = true;
    p.presenceFrequency = 8000.0f;
    p.presenceGainDb = 3.0f;
    p.valueV14A = 31;
    p.valueV14B = 32;
    auto& q = p.eqSettings;
    q.lowCutHz = 80.0f;
    q.lowCutQ = 0.5f;
    q.lowShelfHz = 150.0f;
    q.lowShelfDb = -2.0f;
    q.highCutHz = 9000.0f;
    q.highCutQ = 0.8f;
    q.highShelfHz = 4000.0f;
    q.highShelfDb = 1.5f;
    for (int i = 0; i < 4; ++i)
    {
        q.bandHz[i] = 200.0f * static_cast<float> (i + 1);
        q.bandQ[i] = 0.9f + 0.1f * static_cast<float> (i);
        q.bandDb[i] = -1.0f + static_cast<float> (i);
        // The kinds run true, false, true, false and the switches true, true, false, true, so the
        // two sets of flags cannot be taken for each other.
        q.bandKind[i] = i % 2 == 0;
        q.bandOn[i] = i != 2;
    }
    q.lowCutOn = false;
    q.lowShelfOn = true;
    q.highCutOn = false;
    q.highShelfOn = true;
    q.enabled = false;
    p.eqEnabled = false;
    p.unscaledDrive = true;

    // The FIRs hold what the fit designed; saving takes their taps.
    m->preDistFIR.setIRDirect (taps (length, 0.9f * seed), {});
    m->postDistFIR.setIRDirect (taps (length, 0.8f * seed), {});
    m->postDistMinusCabFIR.setIRDirect (taps (length, 0.6f * seed), {});
    // With seed 1 the first taps of the four kernels are 0.9, 0.8, 0.6 and 0.7, so each can be
    // recognised. This one reuses p.eqMatchIR, which keeps the filter and the stored response in
    // step.
    m->postDistEQMatchFIR.setIRDirect (p.eqMatchIR, {});
    // Set last, once the parameters and all four filters are filled. The caller owns the model
    // that is returned.
    m->ready = true;
    return m;
}

inline void expectSameMorphingPart (const kvtTG::MorphingParameters<float>& a, const kvtTG::MorphingParameters<float>& b)
{
    EXPECT_EQ (a.curveScale, b.curveScale);
    // These tap lists are compared as the parameters hold them. fittedModel loads its taps into
    // the filters and does not fill the lists itself, and two empty lists also count as equal, so
    // both sides need their taps before this says anything about the kernels.
    EXPECT_EQ (a.preDistTaps, b.preDistTaps);
    EXPECT_EQ (a.postDistTaps, b.postDistTaps);
    EXPECT_EQ (a.postDistMinusCabTaps, b.postDistMinusCabTaps);
    EXPECT_EQ (a.postDistEQMatchTaps, b.postDistEQMatchTaps);
    EXPECT_EQ (a.eqMatchMagnitude, b.eqMatchMagnitude);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (a.levels[i], b.levels[i]) << "levels[" << i << "]";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (a.levelsB[i], b.levelsB[i]) << "levelsB[" << i << "]";
    EXPECT_EQ (a.curveFlags, b.curveFlags);
    EXPECT_EQ (a.gainDb, b.gainDb);
    // The two values a file does not store are left out of the comparison.
    auto da = a.distortionSettings, db = b.distortionSettings;
    // da and db are copies, so the two values can be made alike without touching the caller's
    // parameters.
    da.unstreamedA = db.unstreamedA = 0;
    da.unstreamedB = db.unstreamedB = 0;
    // The whole struct is compared at once, so a failure says only that some distortion setting
    // differs, not which.
    EXPECT_TRUE (da == db);
    EXPECT_EQ (a.biasSettings.breakpointsA, b.biasSettings.breakpointsA);
    EXPECT_EQ (a.biasSettings.breakpointsB, b.biasSettings.breakpointsB);
    EXPECT_EQ (a.biasSettings.biasTable, b.biasSettings.biasTable);
    EXPECT_EQ (a.biasSettings.biasDepth, b.biasSettings.biasDepth);
}

// Every field a clone file stores, but for the design flags and lengths the
// reader works out again from what it installs.
inline void expectSameFileFields (const Params& a, const Params& b)
{
    expectSameMorphingPart (a, b);
    EXPECT_EQ (a.preDistPoints, b.preDistPoints);
    EXPECT_EQ (a.postDistPoints, b.postDistPoints);
    EXPECT_EQ (a.postDistMinusCabPoints, b.postDistMinusCabPoints);
    EXPECT_EQ (a.preDistDesignSource, b.preDistDesignSource);
    EXPECT_EQ (a.postDistDesignSource, b.postDistDesignSource);
    EXPECT_EQ (a.preDistFIRLength, b.preDistFIRLength);
    EXPECT_EQ (a.postDistFIRLength, b.postDistFIRLength);
    EXPECT_EQ (a.spareFIRLength, b.spareFIRLength);
    EXPECT_EQ (a.modeB, b.modeB);
    EXPECT_EQ (a.eqMatchIR, b.eqMatchIR);
    EXPECT_EQ (a.eqMatchIRMagnitude, b.eqMatchIRMagnitude);
    EXPECT_EQ (a.preGainDb, b.preGainDb);
    EXPECT_EQ (a.driveDb, b.driveDb);
    EXPECT_EQ (a.levelDb2, b.levelDb2);
    EXPECT_EQ (a.levelDb3, b.levelDb3);
    EXPECT_EQ (a.levelDb4, b.levelDb4);
    EXPECT_EQ (a.morph, b.morph);
    EXPECT_EQ (a.gain, b.gain);
    EXPECT_EQ (a.qA, b.qA);
    EXPECT_EQ (a.qB, b.qB);
    EXPECT_EQ (a.scale, b.scale);
    EXPECT_EQ (a.cabFlag, b.cabFlag);
    // The tone, report and equaliser settings are compared member by member, so a failure names
    // the field; a member without a line here would differ unnoticed.
    const auto& ta = a.toneSettings;
    const auto& tb = b.toneSettings;
    EXPECT_EQ (ta.preFilterMode, tb.preFilterMode);
    EXPECT_EQ (ta.bass, tb.bass);
    EXPECT_EQ (ta.mid, tb.mid);
    EXPECT_EQ (ta.treble, tb.treble);
    EXPECT_EQ (ta.presence, tb.presence);
    EXPECT_EQ (ta.tone, tb.tone);
    EXPECT_EQ (ta.lowGain, tb.lowGain);
    EXPECT_EQ (ta.highGain, tb.highGain);
    EXPECT_EQ (ta.toneStackMode, tb.toneStackMode);
    EXPECT_EQ (ta.lowRange, tb.lowRange);
    EXPECT_EQ (a.toneStackEnabled, b.toneStackEnabled);
    EXPECT_EQ (a.hasMinusCabFIR, b.hasMinusCabFIR);
    EXPECT_EQ (a.flagE, b.flagE);
    EXPECT_EQ (a.cabInfo, b.cabInfo);
    EXPECT_EQ (a.flagC, b.flagC);
    EXPECT_EQ (a.sagAmount, b.sagAmount);
    EXPECT_EQ (a.chugAmount, b.chugAmount);
    EXPECT_EQ (a.masterDb, b.masterDb);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (a.settingsV9[i], b.settingsV9[i]) << "capture quality " << i;
    const auto& fa = a.fitReport;
    const auto& fb = b.fitReport;
    EXPECT_EQ (fa.preGainCopy_dB, fb.preGainCopy_dB);
    EXPECT_EQ (fa.preKernelNorm, fb.preKernelNorm);
    EXPECT_EQ (fa.postKernelNorm, fb.postKernelNorm);
    EXPECT_EQ (fa.minusCabKernelNorm, fb.minusCabKernelNorm);
    EXPECT_EQ (fa.prePostDiffPercent, fb.prePostDiffPercent);
    EXPECT_EQ (fa.postMinusCabDiffPercent, fb.postMinusCabDiffPercent);
    EXPECT_EQ (fa.levelA, fb.levelA);
    EXPECT_EQ (fa.levelB, fb.levelB);
    EXPECT_EQ (fa.levelRatio, fb.levelRatio);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (fa.warnings[i], fb.warnings[i]);
    EXPECT_EQ (a.valueV9A, b.valueV9A);
    EXPECT_EQ (a.valueV9B, b.valueV9B);
    EXPECT_EQ (a.valueV10, b.valueV10);
    EXPECT_EQ (a.postGainTable, b.postGainTable);
    EXPECT_EQ (a.postGainCabTable, b.postGainCabTable);
    EXPECT_EQ (a.postMinusCabGainTable, b.postMinusCabGainTable);
    EXPECT_EQ (a.levelCurveActive, b.levelCurveActive);
    EXPECT_EQ (a.levelCurve, b.levelCurve);
    EXPECT_EQ (a.modeA, b.modeA);
    EXPECT_EQ (a.postFIRMode, b.postFIRMode);
    EXPECT_EQ (a.flagD, b.flagD);
    EXPECT_EQ (a.presenceFrequency, b.presenceFrequency);
    EXPECT_EQ (a.presenceGainDb, b.presenceGainDb);
    EXPECT_EQ (a.valueV14A, b.valueV14A);
    EXPECT_EQ (a.valueV14B, b.valueV14B);
    EXPECT_EQ (a.eqEnabled, b.eqEnabled);
    const auto& qa = a.eqSettings;
    const auto& qb = b.eqSettings;
    EXPECT_EQ (qa.lowCutHz, qb.lowCutHz);
    EXPECT_EQ (qa.lowCutQ, qb.lowCutQ);
    EXPECT_EQ (qa.lowShelfHz, qb.lowShelfHz);
    EXPECT_EQ (qa.lowShelfDb, qb.lowShelfDb);
    EXPECT_EQ (qa.highCutHz, qb.highCutHz);
    EXPECT_EQ (qa.highCutQ, qb.highCutQ);
    EXPECT_EQ (qa.highShelfHz, qb.highShelfHz);
    EXPECT_EQ (qa.highShelfDb, qb.highShelfDb);
    for (int i = 0; i < 4; ++i)
    {
        // The messages carry no band number, but the values fittedModel gives reveal it: 400 Hz
        // belongs to i = 1.
        EXPECT_EQ (qa.bandHz[i], qb.bandHz[i]);
        EXPECT_EQ (qa.bandQ[i], qb.bandQ[i]);
        EXPECT_EQ (qa.bandDb[i], qb.bandDb[i]);
        EXPECT_EQ (qa.bandKind[i], qb.bandKind[i]);
        EXPECT_EQ (qa.bandOn[i], qb.bandOn[i]);
    }
    EXPECT_EQ (qa.lowCutOn, qb.lowCutOn);
    EXPECT_EQ (qa.lowShelfOn, qb.lowShelfOn);
    EXPECT_EQ (qa.highCutOn, qb.highCutOn);
    EXPECT_EQ (qa.highShelfOn, qb.highShelfOn);
    EXPECT_EQ (qa.enabled, qb.enabled);
    EXPECT_EQ (a.unscaledDrive, b.unscaledDrive);
}
} // namespace clonefilestest
