#include "circuits/framework/polefilter.h"
#include "tests/circuits/framework/polefilter_testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace polefilter_design_tests
{
namespace
{

using pftest::cd;
using pftest::kPi;

namespace
{
const std::vector<double> kMeasurementHz = { 20.0, 40.0, 250.0, 500.0, 750.0 };

// An analysed network as the simulator hands it over: its closed-form
// transfer function, one member of each conjugate pair of its roots (rad/s),
// and how many more poles than finite zeros it has.
struct Network
{
    std::string name;
    std::function<cd(cd)> H;
    qv::rootlist poles, zeros;
    int excessPoles;
};

Network rcLowPass()
{
    const double R = 10e3, C = 10e-9; // corner 1.59 kHz
    const double wc = 1.0 / (R * C);
    return { "RC low-pass", [wc](cd s) { return 1.0 / (1.0 + s / wc); }, { { -wc, 0.0 } }, {}, 1 };
}

Network rlcBandPass()
{
    // Series R, L, C driven by the source, output across R.
    const double R = 100.0, L = 0.1, C = 1e-6; // centre 503 Hz, Q 3.2
    const double a = R / L, w0sq = 1.0 / (L * C);
    const cd pole(-a / 2.0, std::sqrt(w0sq - a * a / 4.0));
    return { "RLC band-pass", [a, w0sq](cd s) { return a * s / (s * s + a * s + w0sq); }, { pole },
             { { 0.0, 0.0 } }, 1 };
}

Network rcLadder()
{
    // Three equal unloaded RC sections: tau^3 s^3 + 5 tau^2 s^2 + 6 tau s + 1,
    // whose three real roots follow from the trigonometric cubic formula.
    const double R = 10e3, C = 10e-9, tau = R * C;
    const double a = 5.0, b = 6.0, c = 1.0;
    const double p = b - a * a / 3.0, q = 2.0 * a * a * a / 27.0 - a * b / 3.0 + c;
    const double m = 2.0 * std::sqrt(-p / 3.0);
    const double theta = std::acos(3.0 * q / (2.0 * p) * std::sqrt(-3.0 / p)) / 3.0;
    qv::rootlist poles;
    for (int k = 0; k < 3; ++k)
        poles.emplace_back((m * std::cos(theta - 2.0 * kPi * k / 3.0) - a / 3.0) / tau, 0.0);
    return { "3-pole RC ladder",
             [tau](cd s) {
                 const cd x = s * tau;
                 return 1.0 / (x * x * x + 5.0 * x * x + 6.0 * x + 1.0);
             },
             poles, {}, 3 };
}

std::vector<cd> measure(const Network& n, const std::vector<double>& hz)
{
    std::vector<cd> r;
    for (double f : hz)
        r.push_back(n.H(cd(0.0, 2.0 * kPi * f)));
    return r;
}

void design(polefilter<double, 24>& filter, const Network& n, double fs, int attempt = 0)
{
    polezeroset analysis;
    analysis.poles = n.poles;
    analysis.zeros = n.zeros;
    filter.setFromAnalysis(fs, analysis, kMeasurementHz, measure(n, kMeasurementHz), attempt);
}
} // namespace

// The pole filter follows the analog network where the pole mapping allows.
// Its zeros at the origin leave a network with e more poles than finite zeros
// about e * 20*log10(w / (2 sin(w/2))) dB above the analog response at
// w = 2 pi f / fs (0.91 dB per excess pole at fs/4), so 0.1 dB holds up to
// about fs/11.5 for one excess pole and fs/17 for three.
TEST(PoleFilterDesign, ReproducesAnalogNetworks)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        for (const Network& n : { rcLowPass(), rlcBandPass(), rcLadder() })
        {
            SCOPED_TRACE(n.name + " at " + std::to_string(static_cast<int>(fs)));
            auto filter = std::make_unique<polefilter<double, 24>>();
            design(*filter, n, fs);
            ASSERT_TRUE(filter->designValid);
            EXPECT_GT(filter->designed.gain, 0.0);
            EXPECT_EQ(filter->designed.poleCount, static_cast<int>(n.poles.size() + (n.poles[0].imag() != 0 ? 1 : 0)));
            ASSERT_TRUE(filter->startTransition(0) == false);

            const auto hz = pftest::logSweep(20.0, fs / 4.0);
            const auto played = pftest::playedResponse(*filter, hz, fs, 1 << 14);
            const double tightBand = n.excessPoles == 1 ? fs / 12.0 : fs / 18.0;
            const double perPoleAtQuarter = 20.0 * std::log10((kPi / 2.0) / (2.0 * std::sin(kPi / 4.0)));
            for (std::size_t i = 0; i < hz.size(); ++i)
            {
                const double f = hz[i];
                // What plays is the z-plane design, exactly.
                const cd zDesign = pftest::designResponse(filter->designRoots, filter->designed.gain, f, fs);
                EXPECT_NEAR(std::abs(played[i] / zDesign), 1.0, 1e-9) << f << " Hz";

                const double deviation = pftest::dB(std::abs(played[i])) - pftest::dB(std::abs(n.H(cd(0.0, 2.0 * kPi * f))));
                if (f <= tightBand)
                    EXPECT_LT(std::fabs(deviation), 0.1) << f << " Hz";
                else
                    EXPECT_LT(std::fabs(deviation), n.excessPoles * perPoleAtQuarter + 0.02) << f << " Hz";
            }
        }
    }
}

TEST(PoleFilterDesign, ConjugatePairsPoleMergingAndTheRetryLoop)
{
    const double fs = 48000.0;
    polefilter<double, 24> f;
    f.sampleRate = fs;
    f.analysisRoots.poles = { { 1000.0, 0.0 }, { -500.0, 0.0 }, { -3000.0, 0.0 } };
    f.analysisRoots.simplify(fs);

    // k = 0: the unstable pole stays in place as a pole at the origin.
    f.resetDesign();
    ASSERT_TRUE(f.mapRootsToZ(0));
    EXPECT_EQ(f.designRoots.pairedPoles,
              (qv::rootlist{ cd(0.0, 0.0), mapToZ({ -500.0, 0.0 }, fs), mapToZ({ -3000.0, 0.0 }, fs) }));
    EXPECT_EQ(f.designRoots.pairedZeros, qv::rootlist(3, cd(0.0, 0.0)));

    // k = 1: +1000 and -500 become -500 +- 1500i at the front.
    f.resetDesign();
    ASSERT_TRUE(f.mapRootsToZ(1));
    const qv::rootlist k1 = { mapToZ({ -500.0, -1500.0 }, fs), mapToZ({ -500.0, 1500.0 }, fs),
                              mapToZ({ -3000.0, 0.0 }, fs) };
    EXPECT_EQ(f.designRoots.pairedPoles, k1);

    // k = 2: -3000 +- 4000i, and -500 stays.
    f.resetDesign();
    ASSERT_TRUE(f.mapRootsToZ(2));
    EXPECT_EQ(f.designRoots.pairedPoles, (qv::rootlist{ mapToZ({ -3000.0, -4000.0 }, fs),
                                                         mapToZ({ -3000.0, 4000.0 }, fs), mapToZ({ -500.0, 0.0 }, fs) }));
    f.resetDesign();
    EXPECT_FALSE(f.mapRootsToZ(3));

    // Measurements that only the k = 1 merge explains: setFromAnalysis must
    // get there by itself.
    std::vector<cd> responses;
    polezeroset k1Design;
    k1Design.pairedPoles = k1;
    k1Design.pairedZeros = qv::rootlist(3, cd(0.0, 0.0));
    for (double hz : kMeasurementHz)
    {
        // The fit evaluates at the mapping's warped angle.
        const double warpedHz = std::tanh(2.0 * hz / fs) * fs / 2.0;
        responses.push_back(pftest::designResponse(k1Design, 3.0, warpedHz, fs));
    }
    polezeroset analysis;
    analysis.poles = { { 1000.0, 0.0 }, { -500.0, 0.0 }, { -3000.0, 0.0 } };
    polefilter<double, 24> g;
    g.setFromAnalysis(fs, analysis, kMeasurementHz, responses, 0);
    ASSERT_TRUE(g.designValid);
    EXPECT_EQ(g.designRoots.pairedPoles, k1);
    EXPECT_NEAR(g.designed.gain, 3.0, 1e-9);

    // A pole beyond 628000 rad/s is never merged: only attempt 0 runs.
    polefilter<double, 24> h;
    analysis.poles = { { 700000.0, 0.0 }, { -500.0, 0.0 } };
    h.setFromAnalysis(fs, analysis, kMeasurementHz, responses, 0);
    EXPECT_FALSE(h.designValid);
    h.resetDesign();
    EXPECT_FALSE(h.mapRootsToZ(1));
}

TEST(PoleFilterDesign, DroppedRootsAndMeasurementPoints)
{
    polefilter<double, 24> f;
    polezeroset analysis;
    analysis.poles = { { -2e15, 0.0 }, { -1000.0, 0.0 }, { std::nan(""), 0.0 }, { -50.0, 1e16 } };
    analysis.zeros = { { 2e6, 0.0 }, { 5e5, 0.0 }, { -3.0, std::numeric_limits<double>::infinity() } };
    f.setFromAnalysis(48000.0, analysis, { 12000.0, 12001.0, 100.0 }, { cd(1, 0), cd(1, 0), cd(0, -2) }, 0);

    EXPECT_EQ(f.analysisRoots.pairedPoles, qv::rootlist{ cd(-1000.0, 0.0) });
    EXPECT_EQ(f.analysisRoots.pairedZeros, qv::rootlist{ cd(5e5, 0.0) });
    EXPECT_EQ(f.measurementFrequencies, (std::vector<double>{ 12000.0, 100.0 }));
    EXPECT_EQ(f.measuredMagnitudes, (std::vector<double>{ 1.0, 2.0 }));
    EXPECT_EQ(f.measuredPhases[1], cd(0.0, -1.0));
    EXPECT_TRUE(f.analysisRoots.poles.empty());

    // Mismatched measurement lists use the points both hold.
    f.setFromAnalysis(48000.0, analysis, { 100.0, 200.0, 300.0 }, { cd(1, 0) }, 0);
    EXPECT_EQ(f.measurementFrequencies.size(), 1u);
}

TEST(PoleFilterDesign, PaddingFirstOrderSectionAndZPlaneCancellation)
{
    const double fs = 48000.0;
    polefilter<double, 24> f;
    polezeroset analysis;
    analysis.poles = { { -1000.0, 0.0 }, { -2000.0, 0.0 }, { -3000.0, 0.0 } };
    analysis.zeros = { { -100.0, 0.0 } };
    f.setFromAnalysis(fs, analysis, {}, {}, 0);
    ASSERT_TRUE(f.designValid);
    EXPECT_EQ(f.designed.gain, 1.0);
    EXPECT_EQ(f.designed.poleCount, 3);
    EXPECT_EQ(f.designed.sectionCount, 2);
    ASSERT_EQ(f.designRoots.pairedZeros.size(), 3u);
    EXPECT_EQ(f.designRoots.pairedZeros[1], cd(0.0, 0.0));
    EXPECT_EQ(f.designRoots.pairedZeros[2], cd(0.0, 0.0));
    const double* second = f.designed.coefficients + 4;
    EXPECT_EQ(second[0], 0.0);                                       // nc0 = -Re(0)
    EXPECT_EQ(second[2], f.designRoots.pairedPoles[2].real());       // dc0
    const double* first = f.designed.coefficients;
    const cd p1 = f.designRoots.pairedPoles[0], p2 = f.designRoots.pairedPoles[1];
    const cd z1 = f.designRoots.pairedZeros[0];
    EXPECT_DOUBLE_EQ(first[0], 0.0);                  // nc0 = Re(z1 * 0)
    EXPECT_DOUBLE_EQ(first[1], -z1.real());           // nc1 = -Re(z1 + 0)
    EXPECT_DOUBLE_EQ(first[2], -(p1 * p2).real());    // dc0
    EXPECT_DOUBLE_EQ(first[3], (p1 + p2).real());     // dc1

    // Far beyond the rate the mapping saturates: -1e9 and -1.1e9 are kept
    // apart in the s-plane (relative distance 0.1) but meet in the z-plane.
    analysis.poles = { { -1e9, 0.0 }, { -1000.0, 0.0 } };
    analysis.zeros = { { -1.1e9, 0.0 } };
    f.setFromAnalysis(fs, analysis, {}, {}, 0);
    EXPECT_EQ(f.analysisRoots.pairedZeros.size(), 1u);
    EXPECT_EQ(f.designRoots.pairedPoles, qv::rootlist{ mapToZ({ -1000.0, 0.0 }, fs) });
    EXPECT_EQ(f.designRoots.pairedZeros, qv::rootlist{ cd(0.0, 0.0) });

    // A path without poles designs no section; the gain still comes from the
    // measurements (here an inverting path of gain 2).
    polezeroset flat;
    f.setFromAnalysis(fs, flat, { 100.0, 1000.0 }, { cd(-2.0, 0.0), cd(-2.0, 0.0) }, 0);
    ASSERT_TRUE(f.designValid);
    EXPECT_EQ(f.designed.poleCount, 0);
    EXPECT_EQ(f.designed.sectionCount, 0);
    EXPECT_DOUBLE_EQ(f.designed.gain, -2.0);
}

TEST(PoleFilterDesign, GainFitToleranceSignAndDegenerateMeasurements)
{
    using PF = polefilter<double, 24>;
    const std::vector<cd> unit = { cd(1, 0), cd(1, 0) };
    double gain = 0.0, error = 0.0;
    bool valid = false;

    // With no roots, two magnitudes {1, r} give error (1 + r)/2 exactly.
    struct Case
    {
        double error;
        int attempt;
        bool valid;
    };
    const Case cases[] = {
        { 1.05, 0, false },       // the tolerance is 1.05 in single precision
        { 1.05, 1, true },
        { 1.04999996, 0, false }, // above 1.0499999523162842
        { 1.04999994, 0, true },
        { 1.6288945, 9, true },
        { 1.6288946, 9, false },
    };
    for (const auto& c : cases)
    {
        PF::fitGain({ 100.0, 200.0 }, unit, { 1.0, 2.0 * c.error - 1.0 }, {}, {}, gain, error, valid, c.attempt,
                    48000.0);
        EXPECT_NEAR(error, c.error, 1e-12);
        EXPECT_EQ(valid, c.valid) << c.error << " at attempt " << c.attempt;
    }

    // A zero magnitude among non-zero ones: infinite error.
    PF::fitGain({ 100.0, 200.0 }, unit, { 0.0, 1.0 }, {}, {}, gain, error, valid, 9, 48000.0);
    EXPECT_FALSE(valid);
    EXPECT_EQ(error, std::numeric_limits<double>::infinity());

    // Every magnitude 0: gain 0, valid.
    PF::fitGain({ 100.0, 200.0 }, unit, { 0.0, 0.0 }, {}, {}, gain, error, valid, 0, 48000.0);
    EXPECT_TRUE(valid);
    EXPECT_EQ(gain, 0.0);

    // A measurement that is not a number never yields a valid fit.
    PF::fitGain({ 100.0, 200.0 }, { cd(1, 0), cd(std::nan(""), 0) }, { 1.0, std::nan("") }, {}, {}, gain, error,
                valid, 9, 48000.0);
    EXPECT_FALSE(valid);

    // Phase opposite to the design's: negative gain.
    const double fs = 48000.0;
    polefilter<double, 24> f;
    polezeroset analysis;
    analysis.poles = { { -6283.0, 0.0 } };
    std::vector<cd> inverted;
    for (double hz : kMeasurementHz)
        inverted.push_back(-2.0 / (1.0 + cd(0.0, 2.0 * kPi * hz) / 6283.0));
    f.setFromAnalysis(fs, analysis, kMeasurementHz, inverted, 0);
    ASSERT_TRUE(f.designValid);
    EXPECT_NEAR(f.designed.gain, -2.0 * (1.0 - std::exp(-6283.0 / fs)), 0.01);
    EXPECT_LT(f.designed.gain, 0.0);
}

TEST(PoleFilterDesign, LayoutChangeFollowsValidDesignsOnly)
{
    const double fs = 48000.0;
    polefilter<double, 24> f;
    EXPECT_TRUE(f.layoutChanged);
    EXPECT_FALSE(f.designValid);

    polezeroset analysis;
    analysis.poles = { { -1000.0, 3000.0 } };
    f.setFromAnalysis(fs, analysis, {}, {}, 0);
    EXPECT_TRUE(f.layoutChanged); // first design against an empty previous one
    f.startTransition(0);
    EXPECT_FALSE(f.layoutChanged);

    f.setFromAnalysis(fs, analysis, {}, {}, 0);
    EXPECT_FALSE(f.layoutChanged); // identical design

    analysis.poles = { { -1100.0, 3100.0 } }; // a small move keeps the layout
    f.setFromAnalysis(fs, analysis, {}, {}, 0);
    EXPECT_FALSE(f.layoutChanged);

    analysis.poles.push_back({ -500.0, 0.0 }); // one pole more
    f.setFromAnalysis(fs, analysis, {}, {}, 0);
    EXPECT_TRUE(f.layoutChanged);

    // An invalid design leaves the flag and previousRoots as they were.
    const auto previous = f.previousRoots.pairedPoles;
    analysis.poles = { { -9000.0, 0.0 } };
    f.setFromAnalysis(fs, analysis, { 100.0, 200.0 }, { cd(1, 0), cd(0, 0) }, 0);
    EXPECT_FALSE(f.designValid);
    EXPECT_TRUE(f.layoutChanged);
    EXPECT_EQ(f.previousRoots.pairedPoles, previous);
}

// Designs beyond the twelve poles of the written-out cascades still play
// exactly; designs beyond the coefficient sets are refused, with a message.
TEST(PoleFilterDesign, LargeDesignsPlayOrAreRefused)
{
    const double fs = 48000.0;
    polezeroset analysis;
    // 16 poles and 14 zeros interleaved along the band: an uneven but bounded
    // response, so the played one can be checked to double precision.
    for (int k = 0; k < 8; ++k)
        analysis.poles.push_back({ -300.0 - 150.0 * k, 2000.0 * (k + 1) });
    for (int k = 0; k < 7; ++k)
        analysis.zeros.push_back({ -500.0 - 100.0 * k, 2000.0 * (k + 1) + 1000.0 });

    auto big = std::make_unique<polefilter<double, 24>>();
    big->setFromAnalysis(fs, analysis, {}, {}, 0);
    ASSERT_TRUE(big->designValid);
    EXPECT_TRUE(big->designMessage.empty());
    ASSERT_EQ(big->designed.poleCount, 16);
    big->startTransition(0);
    const auto hz = pftest::logSweep(50.0, 12000.0);
    const auto played = pftest::playedResponse(*big, hz, fs, 1 << 15);
    for (std::size_t i = 0; i < hz.size(); ++i)
    {
        const cd expected = pftest::designResponse(big->designRoots, 1.0, hz[i], fs);
        EXPECT_NEAR(std::abs(played[i] / expected), 1.0, 1e-8) << hz[i];
    }

    polefilter<double, 2> small; // holds 4 poles
    small.setFromAnalysis(fs, analysis, {}, {}, 0);
    EXPECT_FALSE(small.designValid);
    EXPECT_NE(small.designMessage.find("16 poles exceed the 4"), std::string::npos) << small.designMessage;
    EXPECT_EQ(small.designed.poleCount, 0);
    EXPECT_FALSE(small.startTransition(0));
    EXPECT_EQ(small.processSample(0.5, 0), 0.5); // still the identity

    // Within its capacity the small filter designs normally and the message goes.
    polezeroset two;
    two.poles = { { -300.0, 900.0 } };
    small.setFromAnalysis(fs, two, {}, {}, 0);
    EXPECT_TRUE(small.designValid);
    EXPECT_TRUE(small.designMessage.empty());
}

TEST(PoleFilterDesign, OwnerDrivenStepsAndFloatInstances)
{
    // The sweep object's way: clear, own roots, simplify, map, design.
    const double fs = 44100.0;
    const double w = 2.0 * kPi * 700.0;
    polefilter<float, 2> allpass;
    allpass.sampleRate = fs;
    allpass.clear();
    allpass.resetDesign();
    allpass.analysisRoots.poles = { { -w, 0.0 } };
    allpass.analysisRoots.zeros = { { w, 0.0 } };
    allpass.analysisRoots.simplify(fs);
    ASSERT_TRUE(allpass.mapRootsToZ(0));
    allpass.designSections(0);
    ASSERT_TRUE(allpass.designValid);
    EXPECT_EQ(allpass.designed.gain, 1.0f);
    EXPECT_EQ(allpass.designed.poleCount, 1);
    const float dc0 = static_cast<float>(mapToZ({ -w, 0.0 }, fs).real());
    EXPECT_EQ(allpass.designed.coefficients[2], dc0);
    EXPECT_EQ(allpass.designed.coefficients[0], static_cast<float>(-mapToZ({ w, 0.0 }, fs).real()));

    // A float filter follows the double one (float coefficients move the
    // poles near z = 1 a little, so not to double precision).
    polezeroset analysis;
    analysis.poles = { { -400.0, 2500.0 }, { -900.0, 7000.0 }, { -3000.0, 0.0 }, { -150.0, 0.0 } };
    analysis.zeros = { { 0.0, 0.0 }, { -20.0, 0.0 } };
    polefilter<float, 24> ff;
    polefilter<double, 24> fd;
    ff.setFromAnalysis(fs, analysis, {}, {}, 0);
    fd.setFromAnalysis(fs, analysis, {}, {}, 0);
    ff.startTransition(0);
    fd.startTransition(0);
    ASSERT_EQ(ff.active.poleCount, 6);
    double worst = 0.0, peak = 0.0;
    for (int n = 0; n < 4000; ++n)
    {
        const double x = std::sin(0.013 * n) + (n % 97 == 0 ? 1.0 : 0.0);
        const double yd = fd.processSample(x, 1);
        const double yf = ff.processSample(static_cast<float>(x), 1);
        worst = std::max(worst, std::fabs(yd - yf));
        peak = std::max(peak, std::fabs(yd));
    }
    EXPECT_LT(worst, 1e-3 * peak);
}
} // namespace
} // namespace polefilter_design_tests
