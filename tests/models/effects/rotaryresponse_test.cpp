#include "models/effects/modulation/rotary.h"

#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace rotaryresponse_tests
{
namespace
{

// The rotary speaker measured from its output: the static pass-through's
// frequency response against the closed form of its filters, and the rotor
// speeds and ramp times read from the amplitude modulation they put on a
// steady tone.
namespace
{
using Rotary = ZEPH_Rotary<float>;
constexpr double pi = 3.141592653589793;

// The one-pole lowpass s += c (x - s) at angular frequency w.
std::complex<double> onePole (double hz, double rate, double w)
{
    const double c = 1.0 - std::exp (-2.0 * pi * hz / rate);
    return c / (1.0 - (1.0 - c) * std::polar (1.0, -w));
}

// Thru with balance 0: 0.5625 of the bass band (two 800 Hz poles) less
// 0.28125 of the horn band (the treble through the three-pole loop with
// feedback 3.1547868 at 1224.6 Hz, then a 3500 Hz pole), after the
// cabinet's input gain.
std::complex<double> thruResponse (double hz, double rate)
{
    const double w = 2.0 * pi * hz / rate;
    const auto cross = onePole (800.0, rate, w);
    const auto loop = onePole (7694.3481 / (2.0 * pi), rate, w);
    const auto lp = onePole (3500.0, rate, w);
    const auto bass = cross * cross;
    const auto k = (1.0 - bass) / (1.0 + 3.1547868 * std::polar (1.0, -w) * loop * loop * loop);
    const double gain = std::pow (10.0, 0.005 * 49.901424);
    return gain * (0.5625 * bass - 0.28125 * lp * k);
}

// The rotor rate as the times the output's envelope rises through its mean:
// a tone of `hz` (a whole number of samples a period) is played while
// `switchAt` seconds in the second speed position is selected; the
// envelope is the power of each period.
struct EnvelopeRun
{
    std::vector<double> crossings; // seconds
};

EnvelopeRun envelopeCrossings (float rate, float hz, float balance, int fromKind, int toKind, double switchAt,
                               double total)
{
    Rotary core;
    core.prepare (rate);
    core.setParameter ("fBalance", balance);
    core.setParameter ("iSpeedKind", float (fromKind));
    const int period = int (std::lround (rate / hz));
    const auto blocks = std::size_t (total * rate / period);
    std::vector<double> env (blocks);
    std::size_t n = 0;
    for (std::size_t b = 0; b < blocks; ++b)
    {
        if (std::abs (double (n) / rate - switchAt) < 0.5 * period / rate)
            core.setParameter ("iSpeedKind", float (toKind));
        double power = 0.0;
        for (int i = 0; i < period; ++i, ++n)
        {
            float s = float (std::sin (2.0 * pi * double (i) / double (period)));
            core.processMono (s);
            power += double (s) * double (s);
        }
        env[b] = power / period;
    }
    // The level and spread of the envelope over its last stretch, where the
    // rotors run steadily.
    const std::size_t tail = blocks / 4;
    double mean = 0.0, sq = 0.0;
    for (std::size_t b = blocks - tail; b < blocks; ++b)
        mean += env[b];
    mean /= double (tail);
    for (std::size_t b = blocks - tail; b < blocks; ++b)
        sq += (env[b] - mean) * (env[b] - mean);
    const double spread = std::sqrt (sq / double (tail));

    EnvelopeRun run;
    bool armed = false;
    for (std::size_t b = 1; b < blocks; ++b)
    {
        if (env[b] < mean - 0.3 * spread)
            armed = true;
        if (armed && env[b - 1] < mean && env[b] >= mean)
        {
            const double f = (mean - env[b - 1]) / (env[b] - env[b - 1]);
            run.crossings.push_back ((double (b) - 0.5 + f) * period / rate);
            armed = false;
        }
    }
    return run;
}

// Revolutions per second over the crossings within [from, to).
double rateBetween (const std::vector<double>& t, double from, double to)
{
    std::vector<double> in;
    for (const double x : t)
        if (x >= from && x < to)
            in.push_back (x);
    if (in.size() < 3)
        return 0.0;
    return double (in.size() - 1) / (in.back() - in.front());
}

// The glide's time constant: the rotor angle runs at f0 until `at`, then
// f1 t - (f1 - f0) tau (1 - exp (-t / tau)); the tau for which the
// crossings fall on whole turns of that angle (least spread of what is
// left) is the measured one.
double fittedTimeConstant (const std::vector<double>& t, double at, double f0, double f1)
{
    auto spreadFor = [&] (double tau)
    {
        double sum = 0.0, sq = 0.0;
        for (std::size_t k = 0; k < t.size(); ++k)
        {
            const double u = t[k] - at;
            const double angle = u < 0.0 ? f0 * u : f1 * u - (f1 - f0) * tau * (1.0 - std::exp (-u / tau));
            const double r = angle - double (k);
            sum += r;
            sq += r * r;
        }
        const double m = sum / double (t.size());
        return sq / double (t.size()) - m * m;
    };
    double best = 0.01, bestSpread = spreadFor (best);
    for (double tau = 0.01; tau < 10.0; tau += 0.002)
        if (const double s = spreadFor (tau); s < bestSpread)
        {
            best = tau;
            bestSpread = s;
        }
    return best;
}
} // namespace

// With the rotors in Thru the model is a fixed filter: its response at a
// spread of frequencies against the closed form, at two rates.
TEST (RotaryResponse, ThruMatchesTheCrossoverAndHornLoop)
{
    for (const float rate : { 48000.0f, 96000.0f })
        for (const double hz : { 100.0, 400.0, 1000.0, 1600.0, 2000.0, 4000.0, 8000.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz rate, " << hz << " Hz");
            Rotary core;
            core.prepare (rate);
            core.setParameter ("iMove", 0.0f);
            for (int i = 0; i < 4000; ++i)
            {
                float s = 0.0f;
                core.processMono (s);
            }
            ASSERT_EQ (core.getSettings().speed.applied, RotaryThru);
            ASSERT_EQ (core.getChannel (0).fade, 1.0f);
            const double w = 2.0 * pi * hz / rate;
            const int settle = int (rate / 10);
            const int n = int (rate / 2);
            double re = 0.0, im = 0.0;
            for (int i = 0; i < settle + n; ++i)
            {
                float s = float (std::sin (w * i));
                core.processMono (s);
                if (i >= settle)
                {
                    re += s * std::sin (w * i);
                    im += s * std::cos (w * i);
                }
            }
            const std::complex<double> measured (2.0 * re / n, 2.0 * im / n);
            const auto expected = thruResponse (hz, rate);
            EXPECT_LT (std::abs (measured - expected), 1e-5 * std::abs (expected) + 1e-7)
                << "measured " << measured << " expected " << expected;
        }
}

// Cabinet 1: horn 0.6 and 6.5 turns a second, drum 0.5 and 6.1; the horn
// glides with a time constant of 0.595 s both ways, the drum with 2.08 s
// up and 2.575 s down. Each rotor alone (balance -100 the drum, +100 the
// horn) on a tone within its band.
TEST (RotaryResponse, RotorSpeedsAndRampTimes)
{
    struct Case
    {
        const char* what;
        float balance, toneHz;
        int fromKind, toKind;
        double f0, f1, tau, settle;
    };
    const Case cases[] {
        { "horn up", 100.0f, 400.0f, 0, 1, 0.6, 6.5, 0.595, 6.0 },
        { "horn down", 100.0f, 400.0f, 1, 0, 6.5, 0.6, 0.595, 6.0 },
        { "drum up", -100.0f, 200.0f, 0, 1, 0.5, 6.1, 2.08, 20.0 },
        { "drum down", -100.0f, 200.0f, 1, 0, 6.1, 0.5, 2.575, 20.0 },
    };
    constexpr float rate = 48000.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const double total = 2.0 * c.settle + 24.0;
        const auto run = envelopeCrossings (rate, c.toneHz, c.balance, c.fromKind, c.toKind, c.settle + 12.0, total);
        const double before = rateBetween (run.crossings, c.settle, c.settle + 12.0);
        const double after = rateBetween (run.crossings, total - 12.0, total);
        EXPECT_NEAR (before, c.f0, 0.01 * c.f0);
        EXPECT_NEAR (after, c.f1, 0.01 * c.f1);

        std::vector<double> fromSteady;
        for (const double t : run.crossings)
            if (t >= c.settle)
                fromSteady.push_back (t);
        const double tau = fittedTimeConstant (fromSteady, c.settle + 12.0, c.f0, c.f1);
        EXPECT_NEAR (tau, c.tau, 0.05 * c.tau);
    }
}

// Braking: with the switch on its second position, turning the motion off
// stops both rotors; cabinet 2 stops them in Slow as well.
TEST (RotaryResponse, RotorsBrakeToAStop)
{
    for (const int cabinet : { 1, 2 })
    {
        SCOPED_TRACE (cabinet);
        Rotary core;
        core.prepare (48000.0f);
        core.setParameter ("iCabinet", float (cabinet));
        core.setParameter ("iSpeedKind", 1.0f);
        for (int i = 0; i < 48000 * 20; ++i)
        {
            float s = 0.0f;
            core.processMono (s);
        }
        EXPECT_GT (core.getChannel (0).drumSpeed, 6.0f);
        if (cabinet == 1)
            core.setParameter ("iMove", 0.0f);
        else
            core.setParameter ("iSpeedKind", 0.0f);
        for (int i = 0; i < 48000 * 30; ++i)
        {
            float s = 0.0f;
            core.processMono (s);
        }
        EXPECT_EQ (core.getChannel (0).fade, 1.0f);
        EXPECT_LT (core.getChannel (0).hornSpeed, 1e-4f);
        EXPECT_LT (core.getChannel (0).drumSpeed, 1e-2f);
        EXPECT_GT (core.getChannel (0).config.hornDepth, 0);
    }
}

class RotaryNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (RotaryNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (static_cast<size_t> (0.5 * rate));
    std::mt19937 random (5);
    std::uniform_real_distribution<float> uniform (-0.3f, 0.3f);
    for (auto& v : in)
        v = uniform (random);
    writeInput (in, rate);
    const auto expected = fxmodelchecks::coreOutput<Rotary> (
        in, rate, { { "iCabinet", 3 }, { "fBalance", 20 }, { "fMix", 0.8 }, { "iSpeedKind", 1 } });
    expectPlaysAsTheCore (single ("rotary_ZEPH_circuit"),
                          { "2:iCabinet=3", "2:fBalance=20", "2:fMix=0.8", "2:iSpeedKind=1" }, expected, 1e-4, 1.0);
}
} // namespace
} // namespace rotaryresponse_tests
