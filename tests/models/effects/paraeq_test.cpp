// The parametric EQ: every outer-band type against JUCE's designs (the
// fourth-order cut through its Q mapping), the bells at their centres, the
// gain glide, corners held below Nyquist, mono summing, the registry row
// and a run in a module.
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/eq/paraeq.h"
#include "tests/models/effects/fxlinearresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace paraeq_tests
{
namespace
{

namespace
{
using namespace fxresponse;
using Coefficients = juce::dsp::IIR::Coefficients<double>;

// Evaluates a JUCE design as a complex value at the angle of hz, so the tests below compare phase
// as well as level.
cplx juceAt (const Coefficients::Ptr& c, double fs, double hz) { return driveresponse::responseAt (*c, angle (fs, hz)); }

// Measures the running EQ at each probe and compares it with the complex response the caller
// expects there. A match in level alone does not pass, since a phase error also makes the
// difference m - e large.
void checkAgainst (ZEPH_ParaEQ<float>& eq, double fs, const std::function<cplx (double)>& expected,
                   std::initializer_list<double> probes)
{
    for (double hz : probes)
    {
        SCOPED_TRACE (testing::Message() << hz << " Hz");
        const cplx e = expected (hz);
        const cplx m = measure (eq, fs, hz, 0.25, 0.3, 2.0);
        // The relative part governs where the band passes signal, the absolute part near a zero.
        // An expected gain of 2 allows an error of 0.00405, a notch centre with an expected gain
        // of 0 only 0.00005.
        EXPECT_LT (std::abs (m - e), 2e-3 * std::abs (e) + 5e-5)
            << toDb (std::abs (m)) << " dB, expected " << toDb (std::abs (e)) << " dB";
    }
}
} // namespace

// Each type of both outer bands, with 6 dB of gain asked for (the cuts and
// notch must ignore it) and a Q of 2; the other bands stay flat. Types
// outside 1 .. 5 are the shelf.
TEST (ParaEQ, OuterBandTypesMatchJuceDesigns)
{
    // g is 10^(6/20), the factor for the 6 dB that checkBand sets; JUCE's shelf and peak designs
    // take the gain as a factor, the EQ takes it in dB.
    constexpr double fs = 48000.0, f1 = 300.0, f4 = 3000.0, q = 2.0, g = 1.9952623149688795;
    // The fourth-order pair: 1.17777778 x 0.765366912 and x 1.84775877.
    const double qa = 1.17777778 * 0.765366912, qb = 1.17777778 * 1.84775877;
    // One row per type, with band 1's expected response in low and band 4's in high. Types 2 to 4
    // cut outwards, so band 1 is a highpass and band 4 a lowpass. The fourth-order row multiplies
    // two second-order responses, since sections in series multiply.
    const struct
    {
        int type;
        std::function<cplx (double)> low, high;
    } cases[] = {
        { 0, [&] (double hz) { return juceAt (Coefficients::makeLowShelf (fs, f1, q, g), fs, hz); },
          [&] (double hz) { return juceAt (Coefficients::makeHighShelf (fs, f4, q, g), fs, hz); } },
        { 7, [&] (double hz) { return juceAt (Coefficients::makeLowShelf (fs, f1, q, g), fs, hz); },
          [&] (double hz) { return juceAt (Coefficients::makeHighShelf (fs, f4, q, g), fs, hz); } },
        { -1, [&] (double hz) { return juceAt (Coefficients::makeLowShelf (fs, f1, q, g), fs, hz); },
          [&] (double hz) { return juceAt (Coefficients::makeHighShelf (fs, f4, q, g), fs, hz); } },
        { 1, [&] (double hz) { return juceAt (Coefficients::makePeakFilter (fs, f1, q, g), fs, hz); },
          [&] (double hz) { return juceAt (Coefficients::makePeakFilter (fs, f4, q, g), fs, hz); } },
        { 2, [&] (double hz) { return juceAt (Coefficients::makeFirstOrderHighPass (fs, f1), fs, hz); },
          [&] (double hz) { return juceAt (Coefficients::makeFirstOrderLowPass (fs, f4), fs, hz); } },
        { 3, [&] (double hz) { return juceAt (Coefficients::makeHighPass (fs, f1, q), fs, hz); },
          [&] (double hz) { return juceAt (Coefficients::makeLowPass (fs, f4, q), fs, hz); } },
        { 4,
          [&] (double hz)
          { return juceAt (Coefficients::makeHighPass (fs, f1, qa), fs, hz) * juceAt (Coefficients::makeHighPass (fs, f1, qb), fs, hz); },
          [&] (double hz)
          { return juceAt (Coefficients::makeLowPass (fs, f4, qa), fs, hz) * juceAt (Coefficients::makeLowPass (fs, f4, qb), fs, hz); } },
        { 5, [&] (double hz) { return juceAt (Coefficients::makeNotch (fs, f1, q), fs, hz); },
          [&] (double hz) { return juceAt (Coefficients::makeNotch (fs, f4, q), fs, hz); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type);
        // Builds a new EQ for each band and type, so no filter memory or setting carries over and
        // the other bands keep their default gain of 0 dB. Values are set before prepare.
        const auto checkBand = [&] (const char* band, double f, const auto& response, std::initializer_list<double> hz)
        {
            SCOPED_TRACE (testing::Message() << "band " << band);
            ZEPH_ParaEQ<float> eq;
            // The band digit has to be a juce::String for the names to be joined: "iType" + n
            // gives "iType1" for band 1, while two plain character pointers could not be added.
            const juce::String n (band);
            eq.setParameter ("iType" + n, float (c.type));
            eq.setParameter ("fFreq" + n, float (f));
            eq.setParameter ("fGain" + n, 6.0f);
            eq.setParameter ("fQ" + n, float (q));
            eq.prepare (float (fs));
            checkAgainst (eq, fs, response, hz);
        };
        // The probes lie on both sides of the corner and on it. At 300 Hz the notch is expected to
        // vanish, so there only the absolute tolerance counts.
        checkBand ("1", f1, c.low, { 60.0, 150.0, 300.0, 600.0, 2000.0 });
        checkBand ("4", f4, c.high, { 500.0, 1500.0, 3000.0, 6000.0, 15000.0 });
    }
}

// Qs at or below 1 enter the fourth-order pair unchanged.
TEST (ParaEQ, FourthOrderQMapping)
{
    // A Q of 0.707 gives 0.541 and 1.307, the pair of a fourth-order Butterworth. A Q of 2 acts as
    // 1.1778 instead, which gives 0.901 and 2.176; unmapped it would give 1.531 and 3.696.
    const struct
    {
        float q;
        double qa, qb;
    } cases[] = { { 0.707f, 0.707 * 0.765366912, 0.707 * 1.84775877 }, { 0.5f, 0.383, 0.924 }, { 2.0f, 0.901, 2.176 } };
    for (const auto& c : cases)
    {
        ZEPH_ParaEQ<float> eq;
        eq.setParameter ("iType1", 4.0f);
        eq.setParameter ("fQ1", c.q);
        eq.prepare (44100.0f);
        float x = 0.0f;
        // Eight samples cover two control ticks of four samples each, so the applied Qs are read
        // after the settings have been worked through.
        for (int i = 0; i < 8; ++i)
            eq.processMono (x);
        const auto& s = eq.getSettings().sections;
        // Band 1's cut is split over section 0 and section kBand1Second. The tolerance of 0.001
        // also covers the expected values rounded to three places, such as 0.383 for 0.38268.
        EXPECT_NEAR (s[0].q.applied, c.qa, 1e-3) << c.q;
        EXPECT_NEAR (s[ParaEQChannel::kBand1Second].q.applied, c.qb, 1e-3) << c.q;
    }
}

// Bands 2 and 3 at their centres: 12 dB is 3.98 times, -12 dB a quarter;
// at the defaults the EQ passes the input unchanged.
TEST (ParaEQ, BellsAtTheirCentresAndFlatDefaults)
{
    constexpr double fs = 44100.0;
    {
        ZEPH_ParaEQ<float> eq;
        eq.prepare (float (fs));
        // The expected value is the complex number 1, so the flat EQ may not shift the phase
        // either.
        checkAgainst (eq, fs, [] (double) { return cplx (1.0); }, { 50.0, 1000.0, 10000.0 });
    }
    for (float dB : { 12.0f, -12.0f })
    {
        ZEPH_ParaEQ<float> eq;
        eq.setParameter ("fGain2", dB);
        eq.setParameter ("fFreq2", 700.0f);
        eq.setParameter ("fQ2", 1.5f);
        eq.setParameter ("fGain3", dB);
        eq.setParameter ("fFreq3", 4000.0f);
        eq.prepare (float (fs));
        const double g = std::pow (10.0, dB / 20.0);
        checkAgainst (eq, fs,
                      [&] (double hz)
                      {
                          // The bells run in series, so their responses multiply. "fQ3" is not set
                          // above, hence the 0.707 here is its default.
                          return juceAt (Coefficients::makePeakFilter (fs, 700.0, 1.5, g), fs, hz)
                                 * juceAt (Coefficients::makePeakFilter (fs, 4000.0, 0.707, g), fs, hz);
                      },
                      { 200.0, 700.0, 4000.0, 12000.0 });
        // Band 2 alone reaches exactly the gain at its centre.
        ZEPH_ParaEQ<float> one;
        // Band 3 stays flat here because its skirt would add to the level at 700 Hz. "fQ2" can
        // stay at its default, since a bell's gain at its centre does not depend on Q.
        one.setParameter ("fGain2", dB);
        one.setParameter ("fFreq2", 700.0f);
        one.prepare (float (fs));
        EXPECT_NEAR (std::abs (measure (one, fs, 700.0, 0.25, 0.3, 2.0)), g, 2e-3 * g);
    }
}

// A gain change glides exponentially over 0.125 s of control ticks (1379
// ticks at 44.1 kHz, counted up): still short of the target before, on it
// after.
TEST (ParaEQ, GainGlidesOverAnEighthSecond)
{
    ZEPH_ParaEQ<float> eq;
    eq.prepare (44100.0f);
    float x = 0.0f;
    for (int i = 0; i < 64; ++i)
        eq.processMono (x);
    eq.setParameter ("fGain2", 12.0f);
    // 12 dB as a factor: 10^(12/20) is 10^0.6, about 3.981.
    const float target = std::pow (10.0f, 0.6f);
    std::vector<float> trace;
    for (int tick = 0; tick < 1400; ++tick)
    {
        // Four samples make one control tick: 0.125 s is 5512.5 samples at 44.1 kHz, or 1378.1
        // ticks, counted up to 1379. So trace[i] holds band 2's gain after i + 1 ticks.
        for (int i = 0; i < 4; ++i)
            eq.processMono (x);
        trace.push_back (eq.getSettings().gain[1].current);
    }
    EXPECT_LT (trace[1376], target - 1e-4f);
    // Exact equality is meant: the glide has to land on the target, not merely come close. Index
    // 1376 is 1377 ticks in and 1380 is 1381 ticks in, which leaves the landing a little room on
    // either side.
    EXPECT_EQ (trace[1380], target);
    EXPECT_GT (trace[689], 1.5f); // exponential: past half way at half the time
    for (std::size_t i = 1; i < trace.size(); ++i)
        ASSERT_GE (trace[i], trace[i - 1]) << i;
}

// Corners asked for at or past Nyquist are designed at 0.45 of the rate:
// the sections stay stable and the output finite at the lowest rate.
TEST (ParaEQ, CornersStayBelowNyquist)
{
    for (float rate : { 22050.0f, 44100.0f })
        for (int type : { 0, 1, 3, 4, 5 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, type " << type);
            ZEPH_ParaEQ<float> eq;
            eq.setParameter ("iType1", float (type));
            eq.setParameter ("iType4", float (type));
            // 30 kHz lies above Nyquist at both rates (11025 and 22050 Hz), so each corner must be
            // held, at 9922.5 and 19845 Hz.
            for (const char* f : { "fFreq1", "fFreq2", "fFreq3", "fFreq4" })
                eq.setParameter (f, 30000.0f);
            eq.setParameter ("fGain2", 12.0f);
            eq.prepare (rate);
            float peak = 0.0f;
            for (int i = 0; i < 22050; ++i)
            {
                // Alternating signs are a tone exactly at Nyquist, the closest input to the held
                // corners' upper side. The peak limit of 20 is a wide bound that catches a filter
                // running away, not a level check.
                float x = (i % 2 == 0 ? 0.5f : -0.5f);
                eq.processMono (x);
                ASSERT_TRUE (std::isfinite (x));
                peak = std::max (peak, std::abs (x));
            }
            EXPECT_LT (peak, 20.0f);
            for (const auto& s : eq.getSettings().sections)
            {
                // Sections that pass the signal through have no corner in use, so their frequency
                // is not compared.
                if (s.biquadKind.applied != FxBiquadPassThrough)
                {
                    EXPECT_FLOAT_EQ (s.frequency.current, 0.45f * rate);
                }
            }
            for (const auto& f : eq.channel().sections)
            {
                // The stability triangle for a denominator 1 + a1/z + a2/z^2: both poles lie
                // inside the unit circle exactly when these two conditions hold. With a2 = 0.5,
                // for example, a1 must stay within -1.5 and 1.5.
                EXPECT_LT (std::abs (f.a2), 1.0f);
                EXPECT_LT (std::abs (f.a1), 1.0f + f.a2);
            }
        }
}

// Two tones of different pitch and level go to the two sides, so the average differs from either
// channel and taking just one side would show. Both cores get the same settings.
TEST (ParaEQ, StereoIsTheMonoFilterOfTheAverage)
{
    ZEPH_ParaEQ<float> stereo, mono;
    for (auto* eq : { &stereo, &mono })
    {
        eq->setParameter ("fGain2", 9.0f);
        eq->setParameter ("iType4", 3.0f);
        eq->prepare (48000.0f);
    }
    std::vector<double> l, r;
    for (int i = 0; i < 4800; ++i)
    {
        l.push_back (0.5 * std::sin (2.0 * pi * 440.0 * i / 48000.0));
        r.push_back (0.3 * std::sin (2.0 * pi * 3000.0 * i / 48000.0));
    }
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);
    ZEPH_ParaEQ<float> fresh;
    fresh.prepare (48000.0f);
    // 1 and -1 average to exactly 0, and a filter with empty memory turns 0 into 0, so both
    // outputs can be compared without a tolerance.
    float a = 1.0f, b = -1.0f;
    fresh.processStereo (a, b);
    EXPECT_EQ (a, 0.0f);
    EXPECT_EQ (b, 0.0f);
}

TEST (ParaEQ, RegistryRowAndParameters)
{
    const int found = fxmodelchecks::expectRegistryRow ("ParaEQZEPH_circuit", "ParaEQZEPH_circuit 4-band Parameteric EQ",
                                                        "4-band Parameteric EQ Circuit", "220913");
    // Stops here if the row was not found, because the order check below needs a valid index.
    ASSERT_GE (found, 0);
    fxmodelchecks::expectCreatesBothPrecisions<ParaEQZEPH_circuit> ("ParaEQZEPH_circuit");
    EXPECT_LT (effectrows::registryIndex ("nimboFlangerZEPH_circuit"), found);
    fxmodelchecks::expectParameters (ZEPH_ParaEQ<float>().getParameters(),
                                     { { "fGain1", 0.0 }, { "fFreq1", 100.0 }, { "fQ1", 0.707 }, { "fGain2", 0.0 },
                                       { "fFreq2", 500.0 }, { "fQ2", 0.707 }, { "fGain3", 0.0 }, { "fFreq3", 2000.0 },
                                       { "fQ3", 0.707 }, { "fGain4", 0.0 }, { "fFreq4", 5000.0 }, { "fQ4", 0.707 },
                                       { "iType1", 0 }, { "iType4", 0 } });
}

// Through qv-netrun by type name: a bell of 12 dB at 1 kHz lifts a sine
// there 3.98 times.
class ParaEQNetrun : public fxmodelchecks::ModelNetrun
{
};

// Correlates each output channel with a complex tone at 1 kHz to read the level there, and divides
// by the input's amplitude of 0.1 to get the gain.
TEST_F (ParaEQNetrun, LiftsInAModule)
{
    constexpr double rate = 44100.0, hz = 1000.0;
    const auto file = single ("ParaEQZEPH_circuit");
    std::vector<float> in (44100);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.1 * std::cos (2.0 * pi * hz * double (i) / rate));
    writeInput (in, rate);
    eachRun (file, { "2:fGain2=12", "2:fFreq2=1000" }, 44100,
             [&] (const juce::AudioBuffer<float>& audio, bool)
             {
                 for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                 {
                     const float* y = audio.getReadPointer (ch);
                     cplx sum = 0.0;
                     // Only the second half second is summed, after the 0.125 s gain glide and the
                     // filter's start have died away. Its 22050 samples hold exactly 500 periods
                     // of 1 kHz, so the negative-frequency part of the real signal cancels.
                     for (int i = 22050; i < 44100; ++i)
                         sum += double (y[i]) * std::polar (1.0, -2.0 * pi * hz * i / rate);
                     // A tone of amplitude A over N samples sums to A N / 2, so the factor 2 / N
                     // recovers A. A lifted tone of 0.398107 sums to about 4389, which gives back
                     // 0.398107 and, over 0.1, the gain 3.98107.
                     EXPECT_NEAR (std::abs (sum) * 2.0 / 22050.0 / 0.1, 3.98107, 0.01);
                 }
             });
}
} // namespace
} // namespace paraeq_tests
