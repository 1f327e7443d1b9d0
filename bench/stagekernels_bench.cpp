// Per-sample cost of each family of netlist kernels, float and double, on a
// model filled the way the analyses leave it (pole filters of two to four
// poles, 60-odd-point transfer tables, active slew stages, four speaker
// filters). Every benchmark times one JUCE biquad over the same input in the
// same run as its reference: counters ns_per_item (the kernel call; a stereo
// call does both channels), juce_ns_per_item (one biquad sample) and
// ratio_vs_juce.

#include "bench/bench_pair.h"
#include "circuits/netlist/stagekernels.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace
{
using cd = std::complex<double>;
constexpr double kRate = 48000.0;
constexpr double kPi = 3.141592653589793;
constexpr int kBlock = 512;

// Hertz to radians per second, the unit of the poles, zeros and gains below: w(1000) is about
// 6283.
double w(double hz)
{
    return 2.0 * kPi * hz;
}

// Makes up the results an analysis would deliver and fits the filter to them. The response is H(s)
// = k * prod(s - z) / prod(s - p), so k carries the pole's frequency: one pole at -w(4000) with k
// = w(4000) * 1.5 gives H(0) = 1.5.
void design(polefilter<double, 24>& f, std::vector<cd> poles, std::vector<cd> zeros, double k)
{
    polezeroset analysis;
    analysis.poles = poles;
    analysis.zeros = zeros;
    // A complex pole is passed in once and its conjugate is added here, for the response only; the
    // analysis keeps the single entry. Zeros get no conjugate, so a complex pair of zeros has to
    // be listed in full.
    std::vector<cd> all = poles, allZeros = zeros;
    for (const cd& p : poles)
        if (p.imag() != 0.0)
            all.push_back(std::conj(p));
    // Paired with responses by index, so both lists must keep the same order and length.
    const std::vector<double> freqs { 20.0, 40.0, 250.0, 500.0, 750.0 };
    std::vector<cd> responses;
    for (double hz : freqs)
    {
        const cd s(0.0, w(hz));
        cd h(k, 0.0);
        for (const cd& z : allZeros)
            h *= s - z;
        for (const cd& p : all)
            h /= s - p;
        responses.push_back(h);
    }
    // Stops at the first attempt that yields a valid design; the attempt number is handed on to
    // the fit.
    for (int attempt = 0; attempt < 10 && !f.designValid; ++attempt)
        f.setFromAnalysis(kRate, analysis, freqs, responses, attempt);
    f.startTransition(0);
}

// A stage whose filters, tables and sweep are filled with fixed values, so a kernel can run
// without a netlist or simulator. The two analysis overrides are empty so that calling them leaves
// these values alone.
template <typename T>
class benchstage : public spicecircuit<T>
{
public:
    benchstage() : spicecircuit<T>("bench stage", 1, juce::ValueTree("circuit"), nullptr, nullptr)
    {
        this->sampleRate = kRate;
        // The inputs point into this object's own pins, so writing pins is enough to feed the next
        // kernel call. The object must therefore stay at its address while kernels run.
        for (int i = 0; i < qv::kPinsPerSide; ++i)
            this->inputs[i].value = pins[i];
        fill();
    }

    void analyseDc() override {}
    void updateModel() override {}

    // Indexed by pin, then channel (0 left, 1 right).
    float pins[qv::kPinsPerSide][2] = {};

private:
    // Fills a table with 65 points over -8 to 8. The square term makes the curve lopsided: with
    // scale 2, x = 8 gives about 4.56 and x = -8 about 0.56.
    template <typename Table>
    static void curve(Table& t, double scale)
    {
        t.reset();
        for (int i = 0; i <= 64; ++i)
        {
            const double x = -8.0 + 0.25 * i;
            t.addPoint(x, scale * std::tanh(x / scale) + 0.04 * x * x, true);
        }
        t.build(qv::lutExtendFlat | qv::lutAkima, 0.0f);
    }

    void fill()
    {
        for (auto* m : { &this->modelA, &this->modelB })
        {
            auto* P = m->poleFilter;
            // With the zero at the origin this is a band-pass: between 15 Hz and 12 kHz the gain
            // is close to the factor 3.
            design(P[0], { { -w(15.0), 0.0 }, { -w(12000.0), 0.0 } }, { { 0.0, 0.0 } }, w(12000.0) * 3.0);
            design(P[1], { { -w(4000.0), 0.0 } }, {}, w(4000.0) * 1.5);
            // Three poles from two entries, since the complex one also brings its conjugate.
            design(P[2], { { -w(300.0), w(1800.0) }, { -w(30.0), 0.0 } }, { { 0.0, 0.0 } }, w(2000.0) * 2.0);
            design(P[3], { { -w(2500.0), 0.0 } }, {}, w(2500.0) * 1.0);
            design(P[4], { { -w(9000.0), 0.0 }, { -w(20.0), 0.0 } }, { { 0.0, 0.0 } }, w(9000.0) * 0.5);
            design(P[5], { { -w(7000.0), 0.0 }, { -w(20.0), 0.0 } }, { { 0.0, 0.0 } }, w(7000.0) * 0.5);
            design(P[6], { { -w(6000.0), 0.0 } }, {}, w(6000.0) * 0.5);
            // The negative gain makes this one inverting, with -0.5 at DC.
            design(P[7], { { -w(5000.0), 0.0 } }, {}, w(5000.0) * -0.5);
            design(P[8], { { -w(50.0), 0.0 } }, {}, w(50.0) * 0.8);
            curve(m->flatFilter.table, 2.0);
            curve(m->tableB, 1.5);
            m->slewA.setup(kRate, 2e5, false);
            m->slewB.setup(kRate, 2e5, false);
        }
        // Only modelA takes this lower curve (scale 1.6 against 2.0). It has to follow the loop,
        // where curve() resets the same table.
        alut<T, 256> sagged;
        curve(sagged, 1.6);
        this->modelA.flatFilter.table.resampleFrom(sagged);

        this->transformer.configure(1.0, 1.0, kRate);
        const char* specs[4] = { "t=eq f=110 q=1.2 db=7", "t=hs f=2500 q=0.7 db=-5", "t=eq f=900 q=2 db=3",
                                 "t=lp f=7000 q=0.7" };
        for (auto& bank : this->speakerFilters)
            for (int i = 0; i < 4; ++i)
                bank[i].setFromSpec(kRate, specs[i], 1.0);
        this->fourSpeakerFilters = true;
        this->postLowpass.setLowPass(kRate, 9000.0, 0.5);
        this->gateSmoother.setLowPass(kRate, 100.0, 0.7);

        // A sweep of four sections, the phaser's default.
        this->modelA.definition.kind = 11;
        // The kind is set before this call, and sweep is dereferenced only after it.
        this->finishDefinition();
        auto& s = *this->sweep;
        // Maps position 0 to 1 onto four octaves, evenly in pitch: 150 Hz at 0, 600 Hz at 0.5,
        // 2400 Hz at 1.
        for (int i = 0; i <= 40; ++i)
            s.positionToFrequency.addPoint(i / 40.0, w(150.0 * std::pow(2.0, 4.0 * i / 40.0)), true);
        s.positionToFrequency.build(qv::lutAkima, 0.0f);
        s.buildCoefficientTable(kRate);
        s.setStageCount(4);
        s.setOscillatorRate(1.0, kRate);
        s.depth = T(0.3);
        s.centre = T(0.5);
        s.setFeedback(1, T(-0.33));
    }
};

// Runs one kernel sample by sample over a fixed stereo block, paired with a biquad that filters
// the left channel of the same block.
template <typename T>
void runFamily(benchmark::State& state, qv::SampleEntry::Function kernel)
{
    auto c = std::make_unique<benchstage<T>>();
    std::vector<float> in(kBlock * 2);
    for (int n = 0; n < kBlock; ++n)
    {
        // Interleaved, left first. The second term is a ripple near 2.8 kHz (0.37 radians per
        // sample), and the left peak stays within 1.8.
        in[2 * n] = float(1.5 * std::sin(2.0 * kPi * 220.0 * n / kRate) + 0.3 * std::sin(0.37 * n));
        in[2 * n + 1] = float(1.2 * std::sin(2.0 * kPi * 330.0 * n / kRate));
    }
    juce::dsp::IIR::Filter<T> biquad(juce::dsp::IIR::Coefficients<T>::makeLowPass(kRate, T(5000)));
    // Converted to the base class before the type is lost, so the address handed over is that of
    // the spicecircuit<T> part.
    void* object = static_cast<spicecircuit<T>*>(c.get());
    float* out = c->getOutputValuePtr(0);

    qvbench::timePair(
        state, kBlock,
        [&] {
            for (int n = 0; n < kBlock; ++n)
            {
                const float l = in[2 * n], r = in[2 * n + 1];
                c->pins[0][0] = l;
                c->pins[0][1] = r;
                c->pins[1][0] = r;
                c->pins[1][1] = 0.9f; // sag weight of the one-input stages
                c->pins[2][1] = 0.9f;
                c->pins[3][0] = -l; // the power stage's second half
                c->pins[3][1] = -r;
                kernel(object);
                benchmark::DoNotOptimize(out[0]);
            }
        },
        [&] {
            for (int n = 0; n < kBlock; ++n)
                benchmark::DoNotOptimize(biquad.processSample(T(in[2 * n])));
        });
}

using S = qv::stageset;
using V = qv::stagevariant;
using M = qv::transfermode;
using O = qv::opampvariant;

// One benchmark per family member, float and double.
#define QV_FAMILY(name, ...)                                                                                          \
    template <typename T>                                                                                              \
    void name(benchmark::State& state)                                                                                 \
    {                                                                                                                  \
        using C = spicecircuit<T>;                                                                                     \
        runFamily<T>(state, __VA_ARGS__);                                                                              \
    }                                                                                                                  \
    BENCHMARK_TEMPLATE(name, float)->UseManualTime();                                                                  \
    BENCHMARK_TEMPLATE(name, double)->UseManualTime();

// Kernels whose template arguments contain commas reach the macro as several arguments;
// __VA_ARGS__ joins them again.
QV_FAMILY(BM_PassThrough, &C::passThroughKernel)
QV_FAMILY(BM_LinearS3Mono, &C::template linearKernel<S::S3, true>)
QV_FAMILY(BM_StageS1PlainMono, &C::template stageKernel<S::S1, V::plain, false, true>)
QV_FAMILY(BM_StageS3SlewBlendMono, &C::template stageKernel<S::S3, V::slewBlend, false, true>)
QV_FAMILY(BM_StageS10SlewBlendMono, &C::template stageKernel<S::S10, V::slewBlend, false, true>)
QV_FAMILY(BM_StageS10SlewBlendStereo, &C::template stageKernel<S::S10, V::slewBlend, false, false>)
QV_FAMILY(BM_StageS9DirectBlendMono, &C::template stageKernel<S::S9, V::blend, true, true>)
QV_FAMILY(BM_SoftClipSlewMono, &C::template softClipKernel<true, true>)
QV_FAMILY(BM_OpampInBSlewMono, &C::template opampKernel<true, O::slew, true>)
QV_FAMILY(BM_DiodeGate, &C::processBlendKernel)
QV_FAMILY(BM_PowerSagFourAlgorithm1Mono, &C::template powerStageKernel<M::sagBlend, true, 1, true>)
QV_FAMILY(BM_PowerSagFourAlgorithm2Stereo, &C::template powerStageKernel<M::sagBlend, true, 2, false>)
QV_FAMILY(BM_SweepSineMono, &C::template sweepKernel<true, true>)
QV_FAMILY(BM_SweepTriangleStereo, &C::template sweepKernel<false, false>)
} // namespace
