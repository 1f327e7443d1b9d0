#include "models/effects/reverb/nimboreverb.h"
#include "models/effects/reverb/nimboreverbengine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace nimbodecay_tests
{
namespace
{

// The NIMBO reverb's decay: the reverberation time measured from the energy
// decay of impulse responses against the one that follows from the late
// network's loop gains and stage delays.
namespace
{
// The decay rate (per sample) of the late network's energy, from its
// delays and gains alone. Each allpass section passes energy g^2 at once
// and (1 - g^2)^2 g^(2(k - 1)) after k delays, lossless in sum; a pass
// through a branch adds six such sections and the one-sample feedback
// register; the feedback matrix sends each branch's energy on to two
// branches with gain g^2 each. The energy then falls as exp (-s n), s the
// rate at which one pass of the loop neither gains nor loses:
// spectral radius of K(s) = 1, K_ji = g^2 |M_ji|^2 E[exp (s tau_j)].
double predictedDecayRate (double fs, double size, double decay, double allpassGain = 1.0)
{
    const double g = 0.7 * decay;
    const double factor = 0.99 * size + 0.01;
    auto mgf = [&] (size_t branch, double s) {
        double product = std::exp (s);
        for (size_t k = 0; k < 6; ++k)
        {
            const auto& stage = nimboLateAllpassTable[6 * branch + k];
            const double a = double (stage.gain) * allpassGain, a2 = a * a;
            const double D = std::floor (double (stage.seconds) * factor * fs);
            const double grow = std::exp (s * D);
            if (a2 * grow >= 1.0)
                return 1e300;
            product *= a2 + (1.0 - a2) * (1.0 - a2) * grow / (1.0 - a2 * grow);
        }
        return product;
    };
    // Which branches feed which: m0 = y0 - y1, m1 = y2 - y3, m2 = -y2 - y3, m3 = y0 + y1.
    const int feeds[4][2] = { { 0, 1 }, { 2, 3 }, { 2, 3 }, { 0, 1 } };
    auto radius = [&] (double s) {
        std::array<double, 4> v { 1, 1, 1, 1 };
        double r = 0.0;
        for (int it = 0; it < 200; ++it)
        {
            std::array<double, 4> w {};
            for (size_t j = 0; j < 4; ++j)
                w[j] = g * g * mgf (j, s) * (v[size_t (feeds[j][0])] + v[size_t (feeds[j][1])]);
            r = std::max ({ w[0], w[1], w[2], w[3] });
            for (size_t j = 0; j < 4; ++j)
                v[j] = w[j] / r;
        }
        return r;
    };
    double lo = 0.0, hi = 1e-2;
    for (int it = 0; it < 100; ++it)
    {
        const double mid = 0.5 * (lo + hi);
        (radius (mid) < 1.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// T60 in seconds from a decay rate per sample.
double t60 (double rate, double fs) { return std::log (1e6) / rate / fs; }

// The T60 of an impulse response from its backward-integrated energy: the
// slope of a line fitted between -5 and -35 dB, extended to -60 dB.
double measuredT60 (const std::vector<double>& h, double fs)
{
    std::vector<double> edc (h.size());
    double sum = 0.0;
    for (size_t i = h.size(); i-- > 0;)
        edc[i] = (sum += h[i] * h[i]);
    double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
    for (size_t i = 0; i < h.size(); ++i)
    {
        const double db = 10.0 * std::log10 (edc[i] / edc[0]);
        if (db > -5.0 || db < -35.0)
            continue;
        const double t = double (i) / fs;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        n += 1;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return -60.0 / slope;
}

// The engine at `room` with neutral band decays (so the loop gain is the
// same at every frequency), reverb only, and the impulse response of its
// left output.
template <typename T>
std::vector<double> neutralResponse (double fs, double size, double decay, double seconds, uint8_t room = 1)
{
    NimboReverbEngine<T> engine;
    engine.reserve (T (fs));
    NimboReverbSettings<T> s;
    NimboRoomModel model = nimboRoomModels[room];
    model.size = float (size);
    model.decay = float (decay);
    model.lowDecay = model.highDecay = 0.5f;
    model.outputMix = 1.0f;
    model.toneFrequency = 20000.0f;
    s.init (T (fs), model);
    engine.applySettings (s, 1);
    std::vector<double> h (size_t (seconds * fs));
    for (size_t i = 0; i < h.size(); ++i)
    {
        T l = i == 0 ? T (1) : T (0), r = T (0);
        engine.processSample (l, r);
        h[i] = double (l);
    }
    return h;
}
// The IR of the model at 44.1 kHz with the given settings, reverb only.
std::vector<double> modelResponse (double fTime, double fSize, int iMode, double seconds)
{
    constexpr double fs = 44100.0;
    ZEPH_NimboReverb<float> core;
    core.prepare (float (fs));
    core.setParameter ("fTime", float (fTime));
    core.setParameter ("fSize", float (fSize));
    core.setParameter ("fMix", 1.0f);
    core.setParameter ("iMode", float (iMode));
    for (int i = 0; i < int (0.3 * fs); ++i)
    {
        float l = 0.0f, r = 0.0f;
        core.processStereo (l, r);
    }
    core.reset();
    std::vector<double> h (size_t (seconds * fs));
    for (size_t i = 0; i < h.size(); ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = 0.0f;
        core.processStereo (l, r);
        h[i] = double (l);
    }
    return h;
}

// The part of h below about 150 Hz (two second-order Butterworth low-passes).
std::vector<double> lowBand (std::vector<double> h, double fs)
{
    const double w = 2.0 * 3.141592653589793 * 150.0 / fs, alpha = std::sin (w) / std::sqrt (2.0), c = std::cos (w);
    const double a0 = 1.0 + alpha, b0 = (1.0 - c) / 2.0 / a0, b1 = (1.0 - c) / a0, a1 = -2.0 * c / a0,
                 a2 = (1.0 - alpha) / a0;
    for (int pass = 0; pass < 2; ++pass)
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : h)
        {
            const double y = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    return h;
}
} // namespace

// Neutral bands: one loop gain at every frequency.
TEST (NimboDecay, ReverberationTimeFollowsLoopGainsAndDelays)
{
    struct Case
    {
        double fs, size, decay;
    };
    for (const Case c : { Case { 44100.0, 0.25, 0.9 }, Case { 44100.0, 0.5, 0.8 }, Case { 48000.0, 1.0, 0.6 },
                          Case { 96000.0, 0.3, 0.95 }, Case { 44100.0, 0.1, 0.5 } })
    {
        const double expected = t60 (predictedDecayRate (c.fs, c.size, c.decay), c.fs);
        const auto h = neutralResponse<float> (c.fs, c.size, c.decay, expected + 0.3);
        const double measured = measuredT60 (h, c.fs);
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, size " << c.size << ", decay " << c.decay);
        // The energy model leaves out the interference of the paths: a few
        // per cent, always in the same direction.
        EXPECT_NEAR (measured, expected, 0.12 * expected);
    }
}

// The model's rooms shape the decay by band; below the low corner the
// feedback is the room's g + c1, so the low band's T60 follows fTime, fSize
// and the room's low decay and allpass gain.
TEST (NimboDecay, ModelLowBandFollowsTimeSizeAndRoom)
{
    struct Case
    {
        double fTime, fSize;
        int iMode;
    };
    for (const Case c : { Case { 0.5, 1.0, 0 }, Case { 0.8, 1.0, 0 }, Case { 0.9, 0.5, 0 }, Case { 0.8, 0.6, 6 }, Case { 0.7, 0.8, 3 } })
    {
        const auto& room = nimboRoomModels[c.iMode];
        // Below the low corner the feedback is g + c1 = 0.7 d'.
        const double ld = double (room.lowDecay);
        const double c1 = ld > 0.5 ? (1.0 - c.fTime) * (ld - 0.5) * 1.4 : (ld - 0.5) * 1.4 * c.fTime;
        const double effective = c.fTime + c1 / 0.7;
        const double expected = t60 (predictedDecayRate (44100.0, c.fSize, effective, double (room.allpassGain)), 44100.0);
        const double measured = measuredT60 (lowBand (modelResponse (c.fTime, c.fSize, c.iMode, expected + 0.3), 44100.0), 44100.0);
        SCOPED_TRACE (testing::Message() << "fTime " << c.fTime << ", fSize " << c.fSize << ", iMode " << c.iMode);
        EXPECT_NEAR (measured, expected, 0.12 * expected);
    }
}
} // namespace
} // namespace nimbodecay_tests
