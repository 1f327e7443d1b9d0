// The JC120H combo: its registry row and declared parameters, the tone
// stack's response against the shelf and peak closed forms, the distortion's
// threshold and drive, the chorus switch's one mapping of its three modes
// (fresh and after a new prepare alike), the stereo sum, the reverb's send
// and make-up, knobs outside their travel, and the aliasing of the driven
// stage on a 3517 Hz sine.
#include "models/amps/cores/jc120amp.h"
#include "models/amps/frame/ampregistration.h"
#include "tests/models/amps/jc120signals.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxmodelsweep.h"

#include <gtest/gtest.h>

#include <complex>
#include <cmath>
#include <cstdio>
#include <vector>

namespace jc120amp_tests
{
namespace
{
template <typename T>
class JC120AmpTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (JC120AmpTest, SampleTypes);

using jc120signals::runMono;
using jc120signals::sine;
using jc120signals::toneAmplitude;

TEST (JC120Amp, RegistryRowAndDeclaredParameters)
{
    fillCircuitRegistry();
    const int at = effectrows::registryIndex ("jc120h_circuit");
    ASSERT_GE (at, 0);
    const auto& e = circuitRegistry::get (at);
    EXPECT_EQ (e.searchText, "jc120h_circuit JC120H");
    EXPECT_EQ (e.description, "JC120H Model");
    EXPECT_EQ (e.categories, juce::StringArray ("KaspelAmpModels"));
    EXPECT_EQ (e.date, "211109");
    EXPECT_TRUE (qv::amps::registeredAmpTypes().contains ("jc120h_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<kvtPX::jc120h_circuit> ("jc120h_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "jc120h_circuit", { { "fDistortion", 0.0 }, { "fVolume", 0.5 }, { "fHiTrebleEQ", 0.5 }, { "fTrebleEQ", 0.5 },
                            { "fMidEQ", 0.5 }, { "fBassEQ", 0.5 }, { "fReverb", 0.0 }, { "fChorusRate", 0.0 },
                            { "fChorusDepth", 1.0 }, { "iChorusMode", 1 }, { "iChorusMonoMode", 0 } });
}

// The responses of the first-order shelves and the peak (types 13, 14 and
// 17 of the filter block) at frequency f for corner fc, Q and gain.
std::complex<double> toneResponse (int type, double fc, double q, double gainDb, double f, double fs)
{
    const double theta = 2.0 * M_PI * fc / fs, mu = std::pow (10.0, gainDb / 20.0);
    const auto z1 = std::exp (std::complex<double> (0.0, -2.0 * M_PI * f / fs));
    if (type == 17)
    {
        const double t = 4.0 / (1.0 + mu) * std::tan (std::min (theta / (2.0 * q), 1.4922565));
        const double b = (1.0 - t) / (1.0 + t), a0 = (1.0 - b) / 2.0;
        const auto band = a0 * (1.0 - z1 * z1) / (1.0 - (1.0 + b) * std::cos (theta) * z1 + b * z1 * z1);
        return (mu - 1.0) * band + 1.0;
    }
    const double d = type == 13 ? 4.0 / (1.0 + mu) * std::tan (theta / 2.0) : (1.0 + mu) / 4.0 * std::tan (theta / 2.0);
    const double g = (1.0 - d) / (1.0 + d);
    const auto section = type == 13 ? (1.0 - g) / 2.0 * (1.0 + z1) / (1.0 - g * z1)
                                    : (1.0 + g) / 2.0 * (1.0 - z1) / (1.0 - g * z1);
    return (mu - 1.0) * section + 1.0;
}

// A knob away from 0.5 against the same amplifier at 0.5, where all three
// bands are flat (0 dB designs pass their input): the ratio of the two at
// each frequency is the band's own response, with the band's corner, Q and
// gain read from its five-point table by hand. Knobs past the travel read
// as its ends.
TYPED_TEST (JC120AmpTest, ToneStackAgainstClosedForms)
{
    using T = TypeParam;
    const double fs = 48000.0;
    const struct
    {
        const char* name;
        double knob;
        int type;
        double fc, q, gainDb;
    } rows[] = {
        { "fBassEQ", 0.0, 13, 136.44, 0.707, -13.8 },  { "fBassEQ", 1.0, 13, 27.79, 0.707, 9.93 },
        { "fBassEQ", 0.3, 13, 93.332, 0.707, -6.96 },  { "fBassEQ", 5.0, 13, 27.79, 0.707, 9.93 },
        { "fMidEQ", 0.0, 17, 504.95, 2.39, -8.6 },     { "fMidEQ", 1.0, 17, 514.0, 1.25, 3.2 },
        { "fMidEQ", 0.6, 17, 511.288, 1.25, 0.72 },    { "fTrebleEQ", 0.0, 14, 1478.2, 0.707, -15.0 },
        { "fTrebleEQ", 1.0, 14, 836.5, 0.707, 4.4 },   { "fTrebleEQ", -2.0, 14, 1478.2, 0.707, -15.0 },
    };
    for (const double f : { 60.0, 250.0, 510.0, 1200.0, 5000.0 })
    {
        const auto x = sine (f, fs, size_t (fs), 0.05);
        kvtPX::JC120HAmp<T> flat;
        flat.prepare (T (fs));
        const double reference = toneAmplitude (runMono (flat, x), f, fs, size_t (0.6 * fs));
        for (const auto& r : rows)
        {
            SCOPED_TRACE (testing::Message() << r.name << " " << r.knob << " at " << f << " Hz");
            kvtPX::JC120HAmp<T> amp;
            amp.prepare (T (fs));
            amp.setParameter (r.name, T (r.knob));
            const double measured = toneAmplitude (runMono (amp, x), f, fs, size_t (0.6 * fs)) / reference;
            const double expected = std::abs (toneResponse (r.type, r.fc, r.q, r.gainDb, f, fs));
            EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (expected), 0.01);
        }
    }
}

// At the defaults the three bands sit flat at the middle of their tables,
// and "fBassEQ" 0.3 moves the shelf to 93.332 Hz, -6.96 dB.
TEST (JC120Amp, ToneStackRecords)
{
    kvtPX::JC120HAmp<double> amp;
    amp.prepare (44100.0);
    const auto& a = amp.amp;
    EXPECT_NEAR (a.bassParameters->frequency, 66.66, 1e-9);
    EXPECT_EQ (a.bassParameters->gainDb, 0.0);
    EXPECT_NEAR (a.midParameters->frequency, 509.48, 1e-9);
    EXPECT_NEAR (a.midParameters->q, 1.25, 1e-12);
    EXPECT_EQ (a.midParameters->gainDb, 0.0);
    EXPECT_NEAR (a.trebleParameters->frequency, 1157.0, 1e-9);
    EXPECT_EQ (a.trebleParameters->gainDb, 0.0);
    amp.setParameter ("fBassEQ", 0.3);
    for (int i = 0; i < 8; ++i)
    {
        double v = 0.0;
        amp.processMono (v);
    }
    EXPECT_NEAR (a.bassParameters->frequency, 93.332, 1e-9);
    EXPECT_NEAR (a.bassParameters->gainDb, -6.96, 1e-9);
}

// A new prepare (a rate change, a module prepared again) keeps the tone
// stack and the volume where their knobs are: the amplifier then plays as a
// fresh one with the same knobs.
TYPED_TEST (JC120AmpTest, ToneAndVolumeSurviveANewPrepare)
{
    using T = TypeParam;
    const double fs = 48000.0;
    const std::pair<const char*, double> knobs[] = {
        { "fBassEQ", 0.0 }, { "fMidEQ", 0.9 }, { "fTrebleEQ", 1.0 }, { "fVolume", 0.9 }, { "fHiTrebleEQ", 0.2 }
    };
    kvtPX::JC120HAmp<T> again, fresh;
    again.prepare (T (fs));
    for (const auto& [name, v] : knobs)
        again.setParameter (name, T (v));
    runMono (again, sine (300.0, fs, size_t (0.2 * fs), 0.2));
    for (const double rate : { 96000.0, fs })
        again.prepare (T (rate));
    fresh.prepare (T (fs));
    for (const auto& [name, v] : knobs)
        fresh.setParameter (name, T (v));

    std::vector<double> x;
    for (size_t i = 0; i < size_t (fs); ++i)
        x.push_back (0.1 * std::sin (2.0 * M_PI * 80.0 * i / fs) + 0.1 * std::sin (2.0 * M_PI * 3000.0 * i / fs));
    const auto a = runMono (again, x), b = runMono (fresh, x);
    // Past the fresh reverb's glide to dry.
    for (size_t i = size_t (0.5 * fs); i < x.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1e-5 * (1.0 + std::abs (b[i]))) << i;
    EXPECT_NEAR (again.amp.bassParameters->gainDb, -13.8, 1e-5);
    EXPECT_NEAR (again.amp.volumeControl.volumeGain, fresh.amp.volumeControl.volumeGain, 1e-7);
}

// The stage engages above 0.01: at 0.01 the output is the bypassed one
// sample for sample; at 0.5 the stage fades in over 60 ms from the tick at
// which the ramping knob passes 0.01, and once the 0.125 s ramp ends the
// drive is 0.50119 and the trim 0.35481.
TYPED_TEST (JC120AmpTest, DistortionThresholdAndDrive)
{
    using T = TypeParam;
    const double fs = 44100.0;
    const auto x = sine (220.0, fs, size_t (0.5 * fs), 0.3);
    kvtPX::JC120HAmp<T> off, edge, on;
    for (auto* a : { &off, &edge, &on })
        a->prepare (T (fs));
    edge.setParameter ("fDistortion", T (0.01));
    on.setParameter ("fDistortion", T (0.5));
    const auto yOff = runMono (off, x);
    const auto yEdge = runMono (edge, x);
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_EQ (yOff[i], yEdge[i]) << i;
    }
    EXPECT_TRUE (edge.amp.distortionSwitch.settled);

    // The ticks fall on every 4th sample from the 4th on; the ramp passes
    // 0.01 on its 5th (0.5 (1 - p^n) > 0.01 with p = exp (-2 pi / 1378)),
    // sample 19, where the crossfade takes its first step.
    std::vector<double> wet;
    for (size_t i = 0; i < size_t (0.2 * fs); ++i)
    {
        T v = T (x[i]);
        on.processMono (v);
        wet.push_back (on.amp.distortionSwitch.wetGain);
    }
    const double step = 16.666666 / fs;
    EXPECT_EQ (wet[18], 0.0);
    EXPECT_NEAR (wet[19], step, 1e-6);
    EXPECT_NEAR (wet[19 + size_t (0.03 * fs)], 0.5, 2e-3);
    EXPECT_LT (wet[19 + size_t (0.06 * fs) - 2], 1.0);
    EXPECT_EQ (wet[20 + size_t (0.06 * fs)], 1.0);
    EXPECT_NEAR (on.amp.distortionStage.inputDrive, 0.50119, 1e-5);
    EXPECT_NEAR (on.amp.distortionStage.outputTrim, 0.35481, 1e-5);
}

// The chorus state a circuit plays for each stored mode: played fresh
// (stored before the first prepare, replayed after it, as a module loads a
// preset) and after another prepare (a rate change or a new preset of the
// same module), the mode is the same one: 0 the fixed chorus at 0.611 Hz and
// full depth, 2 the rate and depth knobs, 1 off.
TEST (JC120Amp, ChorusModeIsTheSameFreshAndReprepared)
{
    fillCircuitRegistry();
    struct State
    {
        bool engaged, fixed;
        double hz, depth;
    };
    for (const int mode : { 0, 1, 2 })
        for (const bool is64 : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << (is64 ? " double" : " float"));
            fxsweep::ModelRig rig ({ "jc120h_circuit", is64 });
            ASSERT_NE (rig.circuit, nullptr);
            rig.circuit->addParameter ("fChorusRate", 0.7, true);
            rig.circuit->addParameter ("fChorusDepth", 0.3, true);
            rig.circuit->addParameter ("iChorusMode", mode, true);
            const auto state = [&] {
                std::vector<float> y;
                rig.play (48000.0, 24000, true, y);
                if (is64)
                {
                    const auto& a = dynamic_cast<kvtPX::jc120h_circuit<double>&> (*rig.circuit).getCore().amp;
                    return State { ! a.chorusSwitch.settled && a.chorusSwitch.wetGain == 1.0, a.chorus.fixedOn,
                                   a.chorus.lfoParameters->frequencyHz, a.chorus.depth };
                }
                const auto& a = dynamic_cast<kvtPX::jc120h_circuit<float>&> (*rig.circuit).getCore().amp;
                return State { ! a.chorusSwitch.settled && a.chorusSwitch.wetGain == 1.0f, a.chorus.fixedOn,
                               double (a.chorus.lfoParameters->frequencyHz), double (a.chorus.depth) };
            };
            rig.prepare (48000.0);
            const State fresh = state();
            for (const double rate : { 48000.0, 96000.0 })
            {
                SCOPED_TRACE (rate);
                rig.prepare (rate);
                const State again = state();
                EXPECT_EQ (again.engaged, fresh.engaged);
                EXPECT_EQ (again.fixed, fresh.fixed);
                EXPECT_NEAR (again.hz, fresh.hz, 1e-6);
                EXPECT_NEAR (again.depth, fresh.depth, 1e-6);
            }
            EXPECT_EQ (fresh.engaged, mode != 1);
            if (mode == 0)
            {
                EXPECT_TRUE (fresh.fixed);
                EXPECT_NEAR (fresh.hz, 0.611, 1e-6);
                EXPECT_NEAR (fresh.depth, 1.0, 1e-6);
            }
            if (mode == 2)
            {
                EXPECT_FALSE (fresh.fixed);
                EXPECT_NEAR (fresh.hz, 0.611 + 3.8753 * 0.7, 1e-5);
                EXPECT_NEAR (fresh.depth, 0.93 * 0.3 + 0.07, 1e-6);
            }
        }
}

// Chorus off: the signal after the volume doubled, a stereo run the mono
// run of the pair's average on both sides, and (1, -1) a mono 0.
TYPED_TEST (JC120AmpTest, StereoSumWithTheChorusOff)
{
    using T = TypeParam;
    kvtPX::JC120HAmp<T> stereo, mono, opposite;
    for (auto* a : { &stereo, &mono, &opposite })
        a->prepare (T (48000));
    for (int i = 0; i < 20000; ++i)
    {
        const T l = T (0.3 * std::sin (0.05 * i)), r = T (0.2 * std::sin (0.013 * i));
        T sl = l, sr = r, m = (l + r) * T (0.5), ol = l, orr = -l;
        stereo.processStereo (sl, sr);
        mono.processMono (m);
        opposite.processStereo (ol, orr);
        // The reverb's mix glides to dry over its first 0.125 s.
        if (i >= 9600)
        {
            ASSERT_EQ (sl, sr) << i;
            ASSERT_NEAR (sl, m, 1e-6 * (1.0 + std::abs (double (m)))) << i;
        }
        ASSERT_EQ (ol, T (0)) << i;
        ASSERT_EQ (orr, T (0)) << i;
    }
    EXPECT_EQ (mono.amp.chorusSwitch.dryScale, T (2));
}

// "fReverb" 1 sends 0.6 into the reverb's mix and lifts the output by
// 1.584; beyond the knob's travel the same. "fVolume" and "fHiTrebleEQ"
// beyond theirs play as the ends (the treble-bleed tables have five
// entries).
TYPED_TEST (JC120AmpTest, KnobsBeyondTheirTravelPlayAsTheEnds)
{
    using T = TypeParam;
    for (const double reverb : { 1.0, 3.0, 1e30 })
    {
        kvtPX::JC120HAmp<T> amp;
        amp.prepare (T (48000));
        amp.setParameter ("fReverb", T (reverb));
        const auto y = runMono (amp, sine (330.0, 48000.0, 24000, 0.2));
        EXPECT_NEAR (amp.amp.reverbMakeup, 1.584, 1e-6);
        EXPECT_NEAR (amp.amp.reverb.getSettings().dryWet.target, 0.6, 1e-6);
        for (double v : y)
        {
            ASSERT_TRUE (std::isfinite (v));
        }
    }

    // The volume and the bright knob jump to their targets: the same output
    // sample for sample.
    const struct
    {
        const char* name;
        double beyond, end;
    } rows[] = { { "fVolume", 2.0, 1.0 }, { "fVolume", -4.0, 0.0 }, { "fHiTrebleEQ", -5.0, 0.0 }, { "fHiTrebleEQ", 1e30, 1.0 } };
    const auto x = sine (1000.0, 48000.0, 12000, 0.2);
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.name << " " << r.beyond);
        kvtPX::JC120HAmp<T> beyond, end;
        for (auto* a : { &beyond, &end })
            a->prepare (T (48000));
        beyond.setParameter (r.name, T (r.beyond));
        end.setParameter (r.name, T (r.end));
        const auto a = runMono (beyond, x), b = runMono (end, x);
        for (size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_EQ (a[i], b[i]) << i;
        }
    }

    // The chorus knobs glide; once there the chorus runs at the knobs' ends.
    const struct
    {
        double rate, depth, hz, applied;
    } chorusRows[] = { { 9.0, -1e30, 4.4863, 0.07 }, { -3.0, 1e30, 0.611, 1.0 } };
    for (const auto& r : chorusRows)
    {
        SCOPED_TRACE (r.rate);
        kvtPX::JC120HAmp<T> amp;
        amp.prepare (T (48000));
        amp.setParameter ("iChorusMode", T (2));
        amp.setParameter ("fChorusRate", T (r.rate));
        amp.setParameter ("fChorusDepth", T (r.depth));
        for (double v : runMono (amp, sine (1000.0, 48000.0, 12000, 0.2)))
        {
            ASSERT_TRUE (std::isfinite (v));
        }
        EXPECT_NEAR (amp.amp.chorus.lfoParameters->frequencyHz, r.hz, 1e-5);
        EXPECT_NEAR (amp.amp.chorus.depth, r.applied, 1e-6);
    }
}

// With its knob at 0 the reverb rests once its mix has glided to dry: the
// amplifier plays exactly what it plays with the reverb run on every
// sample. Turned up it plays a tail again; turned down it rests again.
TYPED_TEST (JC120AmpTest, ReverbRestsAtZero)
{
    using T = TypeParam;
    const double fs = 48000.0;
    kvtPX::JC120HAmp<T> resting, running;
    running.amp.skipIdleReverb = false;
    for (auto* a : { &resting, &running })
    {
        a->prepare (T (fs));
        a->setParameter ("iChorusMode", T (0));
    }
    const auto x = sine (440.0, fs, size_t (fs), 0.3);
    const auto a = runMono (resting, x), b = runMono (running, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;
    EXPECT_TRUE (resting.amp.reverbIdle);
    EXPECT_FALSE (running.amp.reverbIdle);
    for (size_t i = 0; i < 4096; ++i)
    {
        T l = T (x[i]), r = T (0.5 * x[i]), l2 = l, r2 = r;
        resting.processStereo (l, r);
        running.processStereo (l2, r2);
        ASSERT_EQ (l, l2) << i;
        ASSERT_EQ (r, r2) << i;
    }

    resting.setParameter ("fReverb", T (0.8));
    runMono (resting, x);
    EXPECT_FALSE (resting.amp.reverbIdle);
    const auto tail = runMono (resting, std::vector<double> (size_t (0.5 * fs), 0.0));
    double energy = 0.0;
    for (double v : tail)
    {
        ASSERT_TRUE (std::isfinite (v));
        energy += v * v;
    }
    EXPECT_GT (energy, 1e-3);

    resting.setParameter ("fReverb", T (0));
    runMono (resting, x);
    EXPECT_TRUE (resting.amp.reverbIdle);
}

// The stage at full drive on a 3517 Hz sine, the amplifier alone: the
// components that fold back below 8 kHz, in dB re the fundamental. The
// figure is printed for the record; the test holds it below the level at
// which the shaper would have gone wrong.
TYPED_TEST (JC120AmpTest, AliasingAtFullDrive)
{
    using T = TypeParam;
    for (const double fs : { 44100.0, 48000.0 })
    {
        kvtPX::JC120HAmp<T> amp;
        amp.prepare (T (fs));
        amp.setParameter ("fDistortion", T (1));
        const auto y = runMono (amp, sine (3517.0, fs, size_t (1.5 * fs), 0.5));
        const double dB = jc120signals::foldedBelow (y, 3517.0, fs, 8000.0, size_t (0.5 * fs));
        std::printf ("JC120H alone, fDistortion 1, 3517 Hz at %.0f Hz (%s): folded components below 8 kHz %.1f dB "
                     "re the fundamental\n",
                     fs, std::is_same_v<T, float> ? "float" : "double", dB);
        EXPECT_LT (dB, -10.0);
    }
}

// The amplifier between a module's input and output, by its type name:
// what it plays alone, in mono and stereo (the pair summed), float and
// double, at the defaults and with the stage driven and the bass up.
class JC120AmpNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (JC120AmpNetrun, PlaysAsTheCore)
{
    const double rate = 48000.0;
    const auto in = writePluck (rate, 1.0);
    const auto file = single ("jc120h_circuit");
    const std::vector<double> x (in.begin(), in.end());
    const auto settled = [&] (auto core, std::initializer_list<std::pair<const char*, double>> knobs) {
        core->prepare (static_cast<typename std::decay_t<decltype (*core)>::sample_type> (rate));
        for (const auto& [name, v] : knobs)
            core->setParameter (name, static_cast<typename std::decay_t<decltype (*core)>::sample_type> (v));
        return runMono (*core, x);
    };
    // From 0.2 s on: the reverb's mix glides to dry over its first 0.125 s,
    // and until then a stereo run hears the reverb's width.
    const auto from = size_t (0.2 * rate);
    expectPlaysAsTheCore (file, {}, settled (std::make_unique<kvtPX::JC120HAmp<float>>(), {}),
                          settled (std::make_unique<kvtPX::JC120HAmp<double>>(), {}), 1e-5, 1e-3, from);
    expectPlaysAsTheCore (file, { "2:fDistortion=0.8", "2:fBassEQ=0.9" },
                          settled (std::make_unique<kvtPX::JC120HAmp<float>>(), { { "fDistortion", 0.8 }, { "fBassEQ", 0.9 } }),
                          settled (std::make_unique<kvtPX::JC120HAmp<double>>(), { { "fDistortion", 0.8 }, { "fBassEQ", 0.9 } }),
                          1e-5, 1e-3, from);
}
} // namespace
} // namespace jc120amp_tests
