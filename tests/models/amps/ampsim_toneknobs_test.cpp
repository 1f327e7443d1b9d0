// The tone knobs of the device-brand amplifiers against their tone stacks:
// at a small input (the stages linear), treble, mid and bass each at 0 and
// 1 against the middle, with the other knobs at the middle, move the
// output at 100 Hz, 600 Hz and 3 kHz as the stack's s-domain network says
// for the same positions, within 3 dB. The rest of the chain is fixed while
// one tone knob moves, so what is left of the difference is the stages'
// small nonlinearity and the stack's bilinear mapping; 3 dB is about a
// tenth of the stacks' range. Where the chain mixes a branch around the
// stack (topologies 1 and 6) the branch dilutes the change: there the
// output moves the stack's way by no more than the stack's amount. On the
// bass amplifiers (topology 10) the mid knob also moves a mid peak of up to
// 18 dB, so there only its direction is checked.
#include "engine/circuitregistryfill.h"
#include "models/amps/ampsim/ampmodelrecord.h"
#include "models/amps/ampsim/tonestackcoefs.h"
#include "models/amps/device-brand/brimwavecircuit.h"
#include "tests/models/effects/fxmodelsweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace ampsim_toneknobs_test_tests
{
namespace
{
using cd = std::complex<double>;
constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793;
// Whole numbers of periods in the measured quarter second.
constexpr double bands[3] = { 100.0, 600.0, 3000.0 };
constexpr float toneAmplitude = 0.0005f;

juce::String typeOf (int row)
{
    return "brimwave_model_" + juce::String (row).paddedLeft ('0', 2);
}

bool declares (fxsweep::ModelRig& rig, const char* name)
{
    const auto names = rig.declaredParameters();
    return std::find (names.begin(), names.end(), juce::String (name)) != names.end();
}

// The output level in dB at each band with the three tones in at once.
std::array<double, 3> bandLevels (fxsweep::ModelRig& rig)
{
    const size_t settle = size_t (rate * 0.3), measured = size_t (rate * 0.25);
    const float* y = rig.circuit->getOutputValuePtr (0);
    std::array<cd, 3> sums {};
    for (size_t i = 0; i < settle + measured; ++i)
    {
        const double t = double (i) / rate;
        float x = 0.0f;
        for (double f : bands)
            x += toneAmplitude * float (std::sin (2.0 * pi * f * t));
        rig.in[0] = rig.in[1] = x;
        rig.mono();
        if (i >= settle)
            for (int k = 0; k < 3; ++k)
                sums[size_t (k)] += double (y[0]) * std::polar (1.0, -2.0 * pi * bands[k] * t);
    }
    std::array<double, 3> dB {};
    for (int k = 0; k < 3; ++k)
        dB[size_t (k)] = 20.0 * std::log10 (2.0 * std::abs (sums[size_t (k)]) / double (measured) + 1e-30);
    return dB;
}

// The stack's own response in dB at each band.
std::array<double, 3> stackLevels (int type, double treble, double mid, double bass)
{
    double b[6] {}, a[6] {}, gain = 1.0;
    int order = 0;
    bool highOrder = false;
    std::array<double, 3> dB {};
    if (! ampsim::CToneStackCoefs::analogueDesign (type, treble, mid, bass, 0.5, 0.5, b, a, order, gain, highOrder))
        return dB;
    for (int k = 0; k < 3; ++k)
    {
        const cd s (0.0, 2.0 * pi * bands[k]);
        cd num = 0.0, den = 0.0, sk = 1.0;
        for (int i = 0; i <= order; ++i, sk *= s)
        {
            num += b[i] * sk;
            den += a[i] * sk;
        }
        dB[size_t (k)] = 20.0 * std::log10 (std::abs (num / den));
    }
    return dB;
}

TEST (ToneKnobs, EveryAmplifiersKnobsMoveTheOutputAsItsToneStackSays)
{
    fillCircuitRegistry();
    const char* knobs[3] = { "fTreble", "fMid", "fBass" };
    int amplifiers = 0, checked = 0;
    for (int row = 1; row <= 40; ++row)
    {
        // Rows 34, 35 and 37 are the amplifiers of rows 29, 25 and 20.
        if (row == 34 || row == 35 || row == 37)
            continue;
        SCOPED_TRACE (testing::Message() << "row " << row);
        fxsweep::ModelRig rig ({ typeOf (row), false });
        ASSERT_NE (rig.circuit, nullptr);
        rig.prepare (rate);
        ++amplifiers;
        const int model = dynamic_cast<BrimwaveQuorvaneBase<float>&> (*rig.circuit).getCore().getAmpSim().modelIndex;
        const auto& record = ampsim::ampModelTable[model];
        const auto middle = bandLevels (rig);
        const auto stackMiddle = stackLevels (record.toneStackType, 0.5, 0.5, 0.5);
        for (int knob = 0; knob < 3; ++knob)
        {
            if (! declares (rig, knobs[knob]))
                continue;
            for (double position : { 0.0, 1.0 })
            {
                SCOPED_TRACE (testing::Message() << "model " << model << ", " << knobs[knob] << " at " << position);
                rig.set (knobs[knob], position);
                rig.prepare (rate);
                const auto moved = bandLevels (rig);
                double p[3] = { 0.5, 0.5, 0.5 };
                p[knob] = position;
                const auto stack = stackLevels (record.toneStackType, p[0], p[1], p[2]);
                for (int k = 0; k < 3; ++k)
                {
                    const double expected = stack[size_t (k)] - stackMiddle[size_t (k)];
                    const double measured = moved[size_t (k)] - middle[size_t (k)];
                    ++checked;
                    const bool strong = std::abs (expected) > 1.0;
                    if (record.topology == 10 && knob == 1)
                    {
                        if (strong)
                        {
                            EXPECT_GT (expected * measured, 0.0) << bands[k] << " Hz";
                        }
                    }
                    else if (record.topology == 1 || record.topology == 6)
                    {
                        if (strong)
                        {
                            EXPECT_GT (expected * measured, 0.0) << bands[k] << " Hz";
                        }
                        EXPECT_LE (std::abs (measured), std::abs (expected) + 1.0) << bands[k] << " Hz";
                    }
                    else
                    {
                        EXPECT_NEAR (measured, expected, 3.0) << bands[k] << " Hz";
                    }
                }
            }
            rig.set (knobs[knob], 0.5);
        }
    }
    EXPECT_EQ (amplifiers, 37);
    EXPECT_GT (checked, 37 * 6);
}
} // namespace
} // namespace ampsim_toneknobs_test_tests
