/*
 * Plays each channel through one of three paths: a chain of linear filters, a biased tanh stage
 * between two filter groups, or a clipper whose bias follows the signal's envelope. prepare
 * derives the filter coefficients and the envelope step from the sample rate, so a new rate needs
 * another call. setKind picks the path and setGain the drive, which the linear path ignores.
 * Filter memory and envelopes are kept per channel and carry over from one process call to the
 * next until reset clears them. Nothing here locks, so the calls must not overlap.
 */
#include "tools/qv-testamp/testampdsp.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace qv
{
namespace
{
using Coefficients = juce::dsp::IIR::ArrayCoefficients<double>;

// Decibels to an amplitude factor: 20 dB gives 10, -20 dB gives 0.1, 0 dB gives 1.
double gainFactor (double db)
{
    return std::pow (10.0, db / 20.0);
}

// JUCE's designs as b0 b1 b2 a0 a1 a2.
TestAmpDsp::Biquad sectionOf (const std::array<double, 6>& k, double scale = 1.0)
{
    // Dividing by a0 makes it 1, so it need not be stored. scale touches only the numerator, which
    // changes the level and leaves the poles alone.
    return { k[0] / k[3] * scale, k[1] / k[3] * scale, k[2] / k[3] * scale, k[4] / k[3], k[5] / k[3] };
}
} // namespace

void TestAmpDsp::prepare (double rate)
{
    // At a low rate the designs stay below Nyquist (a test rate of 8 kHz
    // must not assert); at the usual rates they are as written.
    const auto at = [rate] (const Design& d) { return std::min (d.hz, 0.45 * rate); };
    // With the cap, a rate of 8000 Hz holds every design to 3600 Hz at most, below the Nyquist
    // limit of 4000 Hz.
    const std::array<Biquad, 3> lin {
        sectionOf (Coefficients::makeLowShelf (rate, at (linearShelf), linearShelf.q, gainFactor (linearShelf.db))),
        sectionOf (Coefficients::makePeakFilter (rate, at (linearPeak), linearPeak.q, gainFactor (linearPeak.db))),
        sectionOf (Coefficients::makeLowPass (rate, at (linearHighCut), linearHighCut.q))
    };
    const std::array<Biquad, 2> pre { sectionOf (Coefficients::makeHighPass (rate, at (ampHighPass), ampHighPass.q)),
                                      sectionOf (Coefficients::makePeakFilter (rate, at (ampPeak), ampPeak.q,
                                                                               gainFactor (ampPeak.db))) };
    // The output gain is folded into the low-pass, so process needs no extra multiplication after
    // the tanh.
    const std::array<Biquad, 2> post {
        sectionOf (Coefficients::makeLowPass (rate, at (ampLowPass), ampLowPass.q), ampOutputGain),
        sectionOf (Coefficients::makeLowShelf (rate, at (ampShelf), ampShelf.q, gainFactor (ampShelf.db)))
    };
    for (auto& ch : channels)
    {
        for (size_t i = 0; i < lin.size(); ++i)
            ch.linear[i].c = lin[i];
        for (size_t i = 0; i < pre.size(); ++i)
            ch.pre[i].c = pre[i];
        for (size_t i = 0; i < post.size(); ++i)
            ch.post[i].c = post[i];
    }
    // The fuzz's bias follows the envelope with a 30 ms time constant.
    envelopeCoefficient = 1.0 - std::exp (-1.0 / (0.030 * rate));
    // Memory left from the old coefficients or rate would otherwise sound through the new filters.
    reset();
}

void TestAmpDsp::reset()
{
    auto clear = [] (auto& sections) {
        for (auto& s : sections)
            s.z1 = s.z2 = 0;
    };
    for (auto& ch : channels)
    {
        clear (ch.linear);
        clear (ch.pre);
        clear (ch.post);
        ch.envelope = 0;
    }
}

void TestAmpDsp::setKind (int k) noexcept
{
    const int next = std::clamp (k, 0, 2);
    // Setting the same kind again keeps the filter memory, so repeated calls do not interrupt the
    // sound.
    if (next != kind)
    {
        kind = next;
        reset();
    }
}

// The gain is held to 0 to 10 and counts in steps of driveDbPerStep decibels; 0 gives a drive of
// 1. The filter memory stays as it is.
void TestAmpDsp::setGain (float gain) noexcept
{
    const double g = std::clamp (static_cast<double> (gain), 0.0, 10.0);
    drive = std::pow (10.0, g * driveDbPerStep / 20.0);
}

// Works in place; channels beyond maxChannels are left as they came.
void TestAmpDsp::process (float* const* io, int numChannels, int numSamples) noexcept
{
    const double biasOffset = std::tanh (ampBias);
    const double clip = fuzzClip;
    for (int c = 0; c < std::min (numChannels, maxChannels); ++c)
    {
        auto& ch = channels[static_cast<size_t> (c)];
        float* x = io[c];
        for (int i = 0; i < numSamples; ++i)
        {
            double v = x[i];
            if (kind == linear)
            {
                for (auto& s : ch.linear)
                    v = s.run (v);
            }
            else if (kind == amp)
            {
                for (auto& s : ch.pre)
                    v = s.run (v);
                // Subtracting tanh (ampBias) brings silence back to 0. The output then lies
                // between -1 - biasOffset and 1 - biasOffset, so a bias other than 0 clips the two
                // half-waves unequally.
                v = std::tanh (drive * v + ampBias) - biasOffset;
                for (auto& s : ch.post)
                    v = s.run (v);
            }
            else
            {
                const double driven = drive * v;
                // Follows the level after the drive, so more gain also means more bias. At 48 kHz
                // the coefficient is about 0.0007, and a steady level is 63 % reached after 1440
                // samples.
                ch.envelope += envelopeCoefficient * (std::abs (driven) - ch.envelope);
                // A starving fuzz: the louder the playing, the further the
                // bias walks towards one rail.
                const double bias = 0.5 * std::min (ch.envelope, 1.0) * clip;
                // With the envelope at 0.6 the bias is 0.3 * clip, so driven reaches the upper
                // rail at 1.3 * clip and the lower one at -0.7 * clip. From an envelope of 1 on,
                // these stay at 1.5 and -0.5.
                v = std::clamp (driven - bias, -clip, clip);
            }
            x[i] = static_cast<float> (v);
        }
    }
}
} // namespace qv
