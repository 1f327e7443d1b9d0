// Every filter a model record designs, through the sections that run it, at
// 44.1, 48 and 96 kHz and at the rate each stage runs at: poles inside the
// unit circle, coefficients finite, the power stage's coefficient ratios
// finite, the tone stack stable at every knob corner, and the gains that
// the knobs make finite at their ends.
#include "models/amps/ampsim/ampmodelrecord.h"
#include "models/amps/ampsim/ampsimsections.h"
#include "models/amps/ampsim/ampsimtapers.h"
#include "models/amps/ampsim/tonestackcoefs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ampsim_modelrecordfilters_tests
{
namespace
{
using namespace ampsim;

// Designs the filters of each model record on real sections and judges the resulting coefficients;
// no signal is run. A test turns a base rate into the three rates of ratesFor, gives them to the
// sections, designs from the record and passes each section to an overload of stable(), whose
// AssertionResult prints the coefficients when it fails. First-order sections need only the size
// of a1; biquads and the tone stack go through stableDenominator(). The tests take the model id as
// their parameter and share taper curves built once for the suite, before any knob position is
// looked up.
struct Rates
{
    double base, oversampled, power;
};

// Oversampling is 4 times as long as that stays at or below 192 kHz, else 2 times, and the power
// rate is twice the oversampled one. 44.1 kHz gives 176.4 and 352.8 kHz; 48 kHz gives exactly 192
// and 384 kHz, as the comparison is strict; 96 kHz drops to factor 2 and gives 192 and 384 kHz
// too.
Rates ratesFor (double base)
{
    const double factor = base * 4.0 > 192000.0 ? 2.0 : 4.0;
    return { base, base * factor, 2.0 * base * factor };
}

// These reach both branches of ratesFor: the first two take factor 4, the last takes factor 2.
const double baseRates[] = { 44100.0, 48000.0, 96000.0 };
const double knobCorners[] = { 0.0, 0.5, 1.0 };

// Schur-Cohn step-down on a0 + a1 z^-1 + ... + an z^-n: every reflection
// coefficient inside (-1, 1) means every pole inside the unit circle.
bool stableDenominator (std::vector<double> a)
{
    // Non-finite input is refused first, so the recursion starts from real numbers.
    for (double v : a)
        if (! std::isfinite (v))
            return false;
    // Each pass lowers the order by one and leaves a[0] as it was. For 1, -1.8, 0.81 (a double
    // pole at 0.9) the first k is 0.81 and the next list is 1, -0.9945; the second k is -0.9945,
    // so the result is true. A list of one coefficient has no poles and passes at once.
    while (a.size() > 1)
    {
        const std::size_t n = a.size() - 1;
        if (a[0] == 0.0)
            return false;
        const double k = a[n] / a[0];
        // Written as a negated "less than" so that a NaN fails as well. It also keeps k away from
        // 1 and -1, where the division by 1 - k * k below would break down.
        if (! (std::abs (k) < 1.0))
            return false;
        // The reduced list needs its own storage: a[n - i] reads from the far end, which writing
        // in place would already have changed.
        std::vector<double> next (n);
        for (std::size_t i = 0; i < n; ++i)
            next[i] = (a[i] - k * a[n - i]) / (1.0 - k * k);
        a = next;
    }
    return true;
}

// The pole depends on a1 alone, whose sign does not matter here, while a bad b0 or b1 would spoil
// the output of a stable pole; hence the separate finite checks.
testing::AssertionResult stable (const FirstOrderSection& s)
{
    const auto c = s.getCoefficients();
    if (std::isfinite (c.a1) && std::isfinite (c.b0) && std::isfinite (c.b1) && std::abs (c.a1) < 1.0f)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "a1 " << c.a1 << " b0 " << c.b0 << " b1 " << c.b1 << " at "
                                       << s.getSampleRate();
}

testing::AssertionResult stable (const OnePoleSection& s)
{
    const auto c = s.getCoefficients();
    if (std::isfinite (c.a1) && std::isfinite (c.b0) && std::abs (c.a1) < 1.0f)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "a1 " << c.a1 << " b0 " << c.b0 << " at " << s.getSampleRate();
}

// The leading 1 stands for the normalised a0. Only the b terms are tested for being finite here,
// because stableDenominator() does that for a1 and a2.
testing::AssertionResult stable (const BiquadSection& s)
{
    const auto c = s.getCoefficients();
    const bool finite = std::isfinite (c.b0) && std::isfinite (c.b1) && std::isfinite (c.b2);
    if (finite && stableDenominator ({ 1.0, c.a1, c.a2 }))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "a1 " << c.a1 << " a2 " << c.a2;
}

double gainOf (double dB)
{
    return decibelsToGain (dB);
}

// The sign of the dB value is the polarity, not an attenuation: -20 gives -10 rather than 0.1, and
// 0 gives +1. A gain between -1 and 1 therefore cannot be written this way.
double signedGain (double dB)
{
    return (dB < 0.0 ? -1.0 : 1.0) * decibelsToGain (std::abs (dB));
}

class ModelFilters : public testing::TestWithParam<int>
{
protected:
    // GoogleTest calls this once before the suite's first test. The knob tests read the curves
    // through interpolateTaper, so they rely on it having run.
    static void SetUpTestSuite() { buildAllTaperCurves(); }
};

// The stage network a model load designs: input shelf, the three banks, the
// one-poles, the feedback shapers' poles and the bias-shift filter.
TEST_P (ModelFilters, StageNetworkIsStableAtEveryRate)
{
    const int id = GetParam();
    const AmpModelRecord& r = ampModelTable[id];
    for (double fs : baseRates)
    {
        SCOPED_TRACE ("rate " + std::to_string (fs));
        const Rates rate = ratesFor (fs);

        FirstOrderSection input;
        input.setSampleRate (rate.base);
        input.design (2, r.inputShelfHz, gainOf (r.inputShelfDb), 1.0, false, true, 0);
        EXPECT_TRUE (stable (input));

        FirstOrderSection bankA[6], bankB[6], bankC[6];
        OnePoleSection onePoles[6];
        FeedbackTableShaper shapers[6];
        for (int k = 0; k < 6; ++k)
        {
            bankA[k].setSampleRate (rate.oversampled);
            bankB[k].setSampleRate (rate.oversampled);
            bankC[k].setSampleRate (rate.oversampled);
            // The first one-pole runs at the base rate, ahead of the oversampled ones.
            onePoles[k].setSampleRate (k == 0 ? rate.base : rate.oversampled);
            shapers[k].onePole.setSampleRate (rate.oversampled);
        }
        bankB[0].setSampleRate (rate.base);
        // Overrides the rate set in the loop. Four times the base equals the oversampled rate at
        // 44.1 and 48 kHz, but at 96 kHz it is 384 kHz against 192 kHz. Model 43 has this shelf at
        // the base rate.
        bankB[1].setSampleRate (id == 43 ? rate.base : 4.0 * rate.base);
        const double highpassTypes[6] = { 1, 1, 1, 1, 1, 1 };
        const double noShelf[6] = {};
        const double shelfTypes[6] = { 2, 2, 2, 2, 2, 2 };
        designFirstOrderBank (bankA, highpassTypes, r.stageHighpassHz, noShelf);
        designFirstOrderBank (bankB, shelfTypes, r.stageShelfHz, r.stageShelfDb);
        // Unlike the two banks above, whose types are fixed at 1 and 2, this bank takes its type
        // per stage from the record.
        designFirstOrderBank (bankC, r.stageEqType, r.stageEqHz, r.stageEqDb);
        designOnePoleBank (onePoles, r.stageLowpassKHz);
        float stageGains[6];
        dbToSignedGains (r.stageGainDb, stageGains);
        // The first gain is scaled before the feedback shapers are designed, because their design
        // takes these gains as input.
        stageGains[0] *= 0.7f;
        designFeedbackShapers (shapers, r.stageLowpassKHz, stageGains);
        // All six stages are checked, even those a model leaves empty, so a record's filler values
        // must also give a stable design.
        for (int k = 0; k < 6; ++k)
        {
            SCOPED_TRACE ("stage " + std::to_string (k));
            EXPECT_TRUE (stable (bankA[k]));
            EXPECT_TRUE (stable (bankB[k]));
            EXPECT_TRUE (stable (bankC[k]));
            EXPECT_TRUE (stable (onePoles[k]));
            EXPECT_TRUE (stable (shapers[k].onePole));
        }

        OnePoleSection biasShift;
        biasShift.setSampleRate (rate.oversampled);
        biasShift.design (0, r.biasShiftFilterHz, r.biasShiftFilterGain, true, 0);
        EXPECT_TRUE (stable (biasShift));
    }
}

// The power section's first-order designs, the quotients the power stage
// keeps of them, and its one-poles (the grid filter at the master's ends).
TEST_P (ModelFilters, PowerSectionIsStableWithFiniteConstants)
{
    const AmpModelRecord& r = ampModelTable[GetParam()];
    const double outputGain = gainOf (r.powerOutputDb);
    for (double fs : baseRates)
    {
        SCOPED_TRACE ("rate " + std::to_string (fs));
        const Rates rate = ratesFor (fs);
        FirstOrderSection f[7], post;
        for (auto& s : f)
            s.setSampleRate (rate.power);
        post.setSampleRate (rate.oversampled);
        f[1].design (1, r.powerHighpass2Hz, 0.0, 1.0, false, true, 0);
        f[2].design (3, r.feedbackShelfHz, gainOf (r.feedbackShelfDb), outputGain, false, true, 6);
        f[3].design (1, r.powerHighpass3Hz, 1.0, 0.5, false, false, 0);
        f[4].design (3, r.presenceShelfHz, gainOf (r.presenceShelfDb), 1.0, false, true, 2);
        // The shelf type follows the corner: 10 kHz and above takes type 3, anything lower type 2.
        // A 20 Hz corner, as in records 14 and 41, is designed as type 2.
        f[6].design (r.outputShelfHz >= 10000.0 ? 3 : 2, r.outputShelfHz, gainOf (r.outputShelfDb), 1.0, false, true, 0);
        post.design (1, r.powerHighpassHz, 1.0, 1.0, false, true, 0);
        EXPECT_TRUE (stable (post));
        const double span = gainOf (r.presenceSpanDb);
        for (double presence : knobCorners)
        {
            // The gain moves in a straight line from 1 at presence 0 to the span at presence 1. A
            // span of -90 dB (about 0.00003) gives about 0.5 halfway.
            f[5].design (3, r.presenceFilterHz, 1.0 - (1.0 - span) * presence, 1.0, false, true, 1);
            EXPECT_TRUE (stable (f[5])) << "presence " << presence;
        }
        for (int k : { 1, 2, 3, 4, 6 })
        {
            SCOPED_TRACE ("power filter " + std::to_string (k));
            EXPECT_TRUE (stable (f[k]));
            if (k != 2)
            {
                // The stages keep b1 / b0 of these.
                const auto c = f[k].getCoefficients();
                // A b0 of zero passes stable(), since zero is finite, yet makes this quotient
                // infinite or NaN.
                EXPECT_TRUE (std::isfinite (c.b1 / c.b0)) << c.b0;
            }
        }
        EXPECT_TRUE (std::isfinite (r.powerDrive / outputGain));

        OnePoleSection gridBias, push, detector, tremolo, grid;
        for (auto* s : { &gridBias, &push, &detector, &tremolo })
            s->setSampleRate (rate.base);
        grid.setSampleRate (rate.power);
        gridBias.design (0, r.powerLowpassHz, r.powerFilterGain, true, 0);
        push.design (0, r.powerLowpass2Hz, 1.0, true, 0);
        detector.design (0, r.powerLowpass3Hz, 1.0, true, 0);
        tremolo.design (0, r.tremoloSmoothHz, 1.0, true, 0);
        for (auto* s : { &gridBias, &push, &detector, &tremolo })
            EXPECT_TRUE (stable (*s));
        // The grid filter's gain contains the master knob, so it is designed again at each
        // position, whereas the four one-poles above are designed once.
        for (double master : knobCorners)
        {
            const double masterGain = interpolateTaper (*r.masterTaper, master) * gainOf (r.masterLevelDb);
            const double gridGain = signedGain (r.masterDriveDb) * static_cast<float> (masterGain);
            // Stops this model's test before a non-finite gain reaches the design.
            ASSERT_TRUE (std::isfinite (gridGain));
            grid.design (0, r.masterLowpassKHz * 1000.0, gridGain, true, 4);
            EXPECT_TRUE (stable (grid)) << "master " << master;
        }
    }
}

// The output biquad, the topology-10 low biquad, the bright filter both
// ways and the gain-1 shelf across the gain knob, with the preamp gains it
// divides.
TEST_P (ModelFilters, KnobDrivenFiltersAndGainsStayFiniteAtTheCorners)
{
    const int id = GetParam();
    const AmpModelRecord& r = ampModelTable[id];
    for (double fs : baseRates)
    {
        SCOPED_TRACE ("rate " + std::to_string (fs));
        const Rates rate = ratesFor (fs);
        BiquadSection out, low;
        out.setSampleRate (rate.base);
        out.design (r.outputEq.hz, r.outputEq.gainDb, r.outputEq.q, r.outputEq.type, gainOf (r.outputEq.levelDb), 0.0,
                    true, 2, 1);
        EXPECT_TRUE (stable (out));
        low.setSampleRate (rate.oversampled);
        low.design (r.toneEq.hz, r.toneEq.gainDb, r.toneEq.q, r.toneEq.type, -1.0, 0.0, true, 1, 1);
        EXPECT_TRUE (stable (low));

        FirstOrderSection bright, shelf;
        bright.setSampleRate (rate.oversampled);
        shelf.setSampleRate (rate.oversampled);
        for (double on : { 0.0, 1.0 })
        {
            const bool inverted = id == 41 || id == 42;
            // For models 41 and 42 the switch works backwards: off applies the full shelf, on
            // flattens it to 0 dB. Elsewhere on applies it; in model 16 that is a shelf of -6.02
            // dB with a level of +6.02 dB, gains of 0.5 and 2.
            const double b = inverted ? 1.0 - on : on;
            bright.design (inverted ? 3 : 2, r.brightShelfHz, gainOf (b * r.brightShelfDb),
                           inverted ? 1.0 : gainOf (b * r.brightLevelDb), false, true, 1);
            EXPECT_TRUE (stable (bright)) << "bright " << on;
        }
        for (double g : knobCorners)
        {
            SCOPED_TRACE ("gain " + std::to_string (g));
            const double hz = interpolateTaper (*r.gain1ShelfHzTaper, g);
            const double shelfGain = interpolateTaper (*r.gain1ShelfGainTaper, g);
            // Has to be asserted before the division below: the preamp gain takes the shelf's gain
            // back out, so a taper value of 0 would make it infinite or NaN.
            ASSERT_GT (shelfGain, 0.0);
            shelf.design (2, hz, shelfGain, gainOf (r.gain1ShelfLevelDb), false, true, 0);
            EXPECT_TRUE (stable (shelf));
            const double preampA = interpolateTaper (*r.gain1Taper, g) * gainOf (r.gain1LevelDb) / shelfGain;
            const double preampB = interpolateTaper (*r.gain2Taper, g) * gainOf (r.gain2LevelDb);
            EXPECT_TRUE (std::isfinite (preampA));
            EXPECT_TRUE (std::isfinite (preampB));
        }
    }
}

// The record's tone stack (and, for the six-stage models, the variants
// their switches select) at every corner of its knobs.
TEST_P (ModelFilters, ToneStackIsStableAtEveryKnobCorner)
{
    const int id = GetParam();
    const AmpModelRecord& r = ampModelTable[id];
    // Models 46 and 47 replace the list with 36 and 37. Models 48 and 49 extend theirs, to 38
    // through 41 and 42 through 45; types 43 to 45 stand in no record and are reached only through
    // this list.
    std::vector<int> types = { r.toneStackType };
    if (id == 46 || id == 47)
        types = { 36, 37 };
    else if (id >= 48 && id <= 49)
        for (int extra = 0; extra < 4; ++extra)
            types.push_back ((id == 48 ? 38 : 42) + extra);
    CToneStackCoefs stack;
    // 48 kHz would give 192 kHz again, as 96 kHz does, so these two bases cover every oversampled
    // rate that ratesFor returns for baseRates.
    for (double fs : { 44100.0, 96000.0 })
    {
        stack.setSampleRate (ratesFor (fs).oversampled);
        for (int type : types)
            for (double t : knobCorners)
                for (double m : knobCorners)
                    for (double b : knobCorners)
                        for (double p : { 0.0, 1.0 })
                            for (double v : { 0.0, 1.0 })
                            {
                                stack.calculate (t, m, b, p, v, type);
                                const double* w4 = stack.filter4.getWorking();
                                const double* w5 = stack.filter5.getWorking();
                                // The braces hold two pointers, so the vector is built from the
                                // range between them: five denominator coefficients from index 5
                                // for the fourth-order filter, and below six from index 6 for the
                                // fifth-order one. The numerator comes first in each array.
                                EXPECT_TRUE (stableDenominator ({ w4 + 5, w4 + 10 }))
                                    << "type " << type << " t " << t << " m " << m << " b " << b << " p " << p
                                    << " v " << v;
                                EXPECT_TRUE (stableDenominator ({ w5 + 6, w5 + 12 }))
                                    << "type " << type << " t " << t << " m " << m << " b " << b;
                                for (int i = 0; i < 5; ++i)
                                    ASSERT_TRUE (std::isfinite (w4[i]));
                            }
    }
}

std::vector<int> allModels()
{
    std::vector<int> ids;
    for (int id = 0; id < ampModelCount; ++id)
        ids.push_back (id);
    return ids;
}

// Every TEST_P above runs once per id, so a new record is covered as soon as ampModelCount
// includes it.
INSTANTIATE_TEST_SUITE_P (AmpModelRecords, ModelFilters, testing::ValuesIn (allModels()));
} // namespace
} // namespace ampsim_modelrecordfilters_tests
