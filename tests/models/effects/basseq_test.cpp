// The simple bass EQ: its response for both kinds against JUCE's peaking
// design at the centre the kind's curve gives, the level law, a kind other
// than 0 or 1 in both the setting and the rate-change path, the glide, mono
// summing, float against double, the registry row and a run in a module.
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/eq/basseq.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxlinearresponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace basseq_tests
{
namespace
{

namespace
{
using namespace fxresponse;

// Cut and Q of each kind.
struct KindCut
{
    double gain, q;
};
constexpr KindCut kinds[2] = { { 0.31622776601683794, 1.0 }, { 0.1, 2.0 } };

template <typename T>
ZEPH_Bass_EQ<T> preparedEq (double frequency, double level, double kind, double fs)
{
    ZEPH_Bass_EQ<T> eq;
    eq.setParameter ("fFrequency", static_cast<T> (frequency));
    eq.setParameter ("fLevel", static_cast<T> (level));
    eq.setParameter ("iKind", static_cast<T> (kind));
    eq.prepare (static_cast<T> (fs));
    return eq;
}

// The response near the centre, an octave either side, 100 Hz and 10 kHz
// against the peaking design of the centre the curve gives, times the
// level's gain.
template <typename T>
void checkResponse (ZEPH_Bass_EQ<T>& eq, double fs, double centre, int kind, double levelGain, double tolerance)
{
    for (double near : { centre, centre / 2, centre * 2, 100.0, 10000.0 })
    {
        // Probes on the half hertz: two seconds hold a whole number of their
        // periods.
        const double hz = std::round (near * 2.0) / 2.0;
        if (hz >= fs / 2)
            continue;
        SCOPED_TRACE (testing::Message() << hz << " Hz");
        const cplx expected = levelGain * peak (fs, centre, kinds[kind].q, kinds[kind].gain, hz);
        const cplx measured = measure (eq, fs, hz, 0.25, 0.2, 2.0);
        EXPECT_LT (std::abs (measured - expected), tolerance * std::abs (expected))
            << toDb (std::abs (measured)) << " dB, expected " << toDb (std::abs (expected)) << " dB";
    }
}
} // namespace

// Knob positions across the travel and past it, with the centres the two
// curves give there (1.05 lies between the points at 1 and 1.111111, 45% of
// the way).
TEST (BassEQ, ResponseOfBothKindsAtTheCurvesCentres)
{
    constexpr double fs = 44100.0;
    const struct
    {
        double knob, centre0, centre1;
    } cases[] = {
        { 0.0, 6000, 10400 }, { 1.0 / 3.0, 4040, 7000 }, { 0.5, 3060, 5300 }, { 1.0, 120, 200 },
        { 1.05, 120 + 0.05 / 0.111111 * (5000 - 120), 200 + 0.05 / 0.111111 * (9200 - 200) }, { 9.5, 140, 250 }, { -2.0, 6000, 10400 },
    };
    for (const auto& c : cases)
        for (int kind : { 0, 1 })
        {
            const double centre = kind == 0 ? c.centre0 : c.centre1;
            SCOPED_TRACE (testing::Message() << "knob " << c.knob << ", kind " << kind << ", centre " << centre);
            auto d = preparedEq<double> (c.knob, 10.0 / 13.0, kind, fs);
            checkResponse (d, fs, centre, kind, 1.0, 1e-6);
            auto f = preparedEq<float> (c.knob, 10.0 / 13.0, kind, fs);
            checkResponse (f, fs, centre, kind, 1.0, 1e-3);
        }
}

// 26 level - 20 dB: -20 dB at 0, 0 dB at 1 / 1.3, +6 dB at 1, silence below
// -199.9 dB; past the knob's end the gain stays at +6 dB.
TEST (BassEQ, LevelIsTheOutputGain)
{
    const std::pair<double, double> cases[] = {
        { 0.0, 0.1 }, { 10.0 / 13.0, 1.0 }, { 1.0, 1.9952623149688795 }, { 0.5, std::pow (10.0, -0.35) },
        { -7.0, 0.0 }, { 5.0, 1.9952623149688795 }, { 1e30, 1.9952623149688795 },
    };
    for (const auto& [level, gain] : cases)
    {
        SCOPED_TRACE (level);
        EXPECT_NEAR (ZEPH_Bass_EQ<double>::levelGainOf (level), gain, 1e-14);
        EXPECT_NEAR (ZEPH_Bass_EQ<float>::levelGainOf (float (level)), gain, 2e-7);
        if (gain == 0.0)
            continue;
        auto d = preparedEq<double> (1.0 / 3.0, level, 0, 48000.0);
        checkResponse (d, 48000.0, 4040.0, 0, gain, 1e-6);
    }
}

// Kind bytes: 1.9 is 1; 2, 3 and 256 (low byte 0) are the kind-0 cut, after a
// change of setting and after a change of rate alike, where the stored kind
// must not keep the previous rate's design.
TEST (BassEQ, KindsOtherThanOneAreKindZeroInEveryPath)
{
    const std::pair<double, int> cases[] = { { 1.9, 1 }, { 2.0, 0 }, { 3.0, 0 }, { 256.0, 0 }, { -1.0, 0 } };
    for (const auto& [kind, as] : cases)
    {
        SCOPED_TRACE (kind);
        const double centre = as == 0 ? 3060.0 : 5300.0;
        ZEPH_Bass_EQ<double> eq;
        eq.prepare (44100.0);
        eq.setParameter ("fFrequency", 0.5);
        eq.setParameter ("iKind", kind);
        // The setting path, then the rate path with the kind still stored.
        checkResponse (eq, 44100.0, centre, as, 1.0, 1e-6);
        eq.prepare (96000.0);
        checkResponse (eq, 96000.0, centre, as, 1.0, 1e-6);
        eq.prepare (22050.0);
        checkResponse (eq, 22050.0, centre, as, 1.0, 1e-6);
    }
}

// A new frequency glides: after one control tick the centre lies between
// the old and the new, after 0.125 s (1378 ticks at 44.1 kHz) it is the new
// one; a kind change takes effect at the next tick.
TEST (BassEQ, FrequencyGlidesAndKindSwitches)
{
    ZEPH_Bass_EQ<double> eq;
    eq.prepare (44100.0);
    double x = 0.0;
    for (int i = 0; i < 8; ++i)
        eq.processMono (x);
    const auto& s = eq.getSettings().filterSettings;
    EXPECT_NEAR (s.frequency.current, 4040.0, 1e-9);
    eq.setParameter ("fFrequency", 1.0);
    for (int i = 0; i < 4; ++i)
        eq.processMono (x);
    EXPECT_LT (s.frequency.current, 4040.0);
    EXPECT_GT (s.frequency.current, 3000.0);
    for (int i = 0; i < 4 * 1376; ++i)
        eq.processMono (x);
    EXPECT_GT (s.frequency.current, 120.0 + 1e-6);
    for (int i = 0; i < 4; ++i)
        eq.processMono (x);
    EXPECT_EQ (s.frequency.current, 120.0);
    eq.setParameter ("iKind", 1.0);
    for (int i = 0; i < 4; ++i)
        eq.processMono (x);
    EXPECT_EQ (s.frequency.current, 200.0);
    EXPECT_EQ (s.gain.current, 0.1);
    EXPECT_EQ (s.q.applied, 2.0);
}

// Stereo is the mono filter of the average on both outputs; opposite inputs
// cancel.
TEST (BassEQ, StereoIsTheMonoFilterOfTheAverage)
{
    ZEPH_Bass_EQ<float> stereo, mono;
    stereo.prepare (48000.0f);
    mono.prepare (48000.0f);
    std::vector<double> inL (4800), inR (4800);
    for (int i = 0; i < 4800; ++i)
    {
        inL[std::size_t (i)] = 0.4 * std::sin (2.0 * pi * 440.0 * i / 48000.0);
        inR[std::size_t (i)] = 0.3 * std::cos (2.0 * pi * 3000.0 * i / 48000.0);
    }
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, inL, inR);
    if (HasFatalFailure())
        return;
    stereo.reset();
    float l = 1.0f, r = -1.0f;
    stereo.processStereo (l, r);
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
}

// The same sweep of the knob through both precisions.
TEST (BassEQ, FloatAndDoubleAgree)
{
    ZEPH_Bass_EQ<float> f;
    ZEPH_Bass_EQ<double> d;
    f.prepare (48000.0f);
    d.prepare (48000.0);
    double diff = 0.0, ref = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        if (i % 4800 == 0)
        {
            f.setParameter ("fFrequency", float (i) / 48000.0f);
            d.setParameter ("fFrequency", double (float (i) / 48000.0f));
        }
        float xf = float (0.5 * std::sin (2.0 * pi * 1000.0 * i / 48000.0) + 0.3 * std::sin (2.0 * pi * 180.0 * i / 48000.0));
        double xd = xf;
        f.processMono (xf);
        d.processMono (xd);
        diff += (double (xf) - xd) * (double (xf) - xd);
        ref += xd * xd;
    }
    EXPECT_LT (std::sqrt (diff / ref), 1e-5);
}

TEST (BassEQ, RegistryRowAndParameters)
{
    const int found = fxmodelchecks::expectRegistryRow ("BassEQ_circuit", "BassEQ_circuit Simple Bass EQ", "Simple Bass EQ Circuit", "220509");
    ASSERT_GE (found, 0);
    fxmodelchecks::expectCreatesBothPrecisions<BassEQ_circuit> ("BassEQ_circuit");
    // The dark bass distortion registers before it, among this family.
    EXPECT_LT (effectrows::registryIndex ("darkDistZEPH_circuit"), found);

    fxmodelchecks::expectParameters (ZEPH_Bass_EQ<double>().getParameters(),
                                     { { "fLevel", 0.7692307692307693 }, { "fFrequency", 0.3333333333333333 }, { "iKind", 0 } });
}

// In a module through qv-netrun by type name: a sine at the default centre
// comes out 10 dB down, and 20 dB down with kind 1 at its centre.
class BassEQNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (BassEQNetrun, CutsInAModule)
{
    constexpr double rate = 44100.0;
    const struct
    {
        double hz;
        const char* kind;
        double gain;
    } cases[] = { { 4040.0, "2:iKind=0", 0.31622776601683794 }, { 7000.0, "2:iKind=1", 0.1 } };
    const auto file = single ("BassEQ_circuit");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz");
        std::vector<float> in (44100);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = float (0.5 * std::cos (2.0 * pi * c.hz * double (i) / rate));
        writeInput (in, rate);
        eachRun (file, { c.kind }, 44100,
                 [&] (const juce::AudioBuffer<float>& audio, bool)
                 {
                     for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                     {
                         const float* y = audio.getReadPointer (ch);
                         cplx sum = 0.0;
                         for (int i = 22050; i < 44100; ++i)
                             sum += double (y[i]) * std::polar (1.0, -2.0 * pi * c.hz * i / rate);
                         EXPECT_NEAR (std::abs (sum) * 2.0 / 22050.0 / 0.5, c.gain, 1e-3 * c.gain);
                     }
                 });
        if (HasFatalFailure())
            return;
    }
}
} // namespace
} // namespace basseq_tests
