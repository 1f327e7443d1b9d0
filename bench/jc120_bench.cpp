// The JC120 combo per sample at 48 kHz on one core, mono and stereo, float
// and double circuits, with its reverb off (the knob at 0, the reverb still
// running dry), with it on, and with everything engaged (distortion, the
// rate-and-depth chorus and the reverb), driven sample by sample the way a
// module drives a circuit, beside two references timed in the same
// iteration on the same signal: the British Crunch kernel chain
// (qvtest::kBritish, the chain BM_Amp/0 of amp_bench) in the harness, and a
// JUCE biquad low-pass per channel.
//
// Counters: those of timeDigitalAmp (bench/digitalampbench.h).
//
// The JC120 chorus effect runs in fxmodels_bench beside juce::dsp::Chorus.

#include "bench/digitalampbench.h"
#include "bench/britishbench.h"
#include "bench/modulebench.h"
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicedriver.h"
#include "engine/circuitregistryfill.h"
#include "tests/support/ampchainnetworks.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace modulebench;

struct Setting
{
    const char* name;
    std::vector<std::pair<const char*, double>> knobs;
};

const Setting kSettings[] = {
    { "reverb_off", {} },
    { "reverb_on", { { "fReverb", 0.5 } } },
    { "all_engaged", { { "fDistortion", 0.7 }, { "iChorusMode", 2 }, { "fChorusRate", 0.4 }, { "fReverb", 0.5 } } },
};

// One second of a plucked-string-like signal around 0.5 V peak, restarted
// every quarter second.
std::vector<float> guitarSecond()
{
    std::vector<float> x ((size_t) kRate);
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double t = (double) n / kRate;
        const double env = std::exp (-6.0 * std::fmod (t, 0.25));
        double v = 0.0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin (2.0 * M_PI * 110.0 * h * t + 0.3 * h) / (double) h;
        x[n] = (float) (0.35 * env * v);
    }
    return x;
}

void BM_JC120H (benchmark::State& state, const Setting& setting, bool is64, bool stereo)
{
    std::unique_ptr<II_circuit> amp (is64 ? createDoubleCircuit ("jc120h_circuit", 1, juce::ValueTree ("circuit"), nullptr, nullptr)
                                          : createFloatCircuit ("jc120h_circuit", 1, juce::ValueTree ("circuit"), nullptr, nullptr));
    British british;
    if (amp == nullptr || ! british.ok)
    {
        state.SkipWithError (amp == nullptr ? "not registered" : "the British chain did not load");
        return;
    }
    for (const auto& [name, value] : setting.knobs)
        amp->addParameter (name, value, true);
    float in[2] = {};
    amp->getInputPin (0)->value = in;
    amp->sampleRate = kRate;
    amp->reset();
    amp->replayParameters();
    const auto kernel = amp->getKernel (! stereo);
    const float* out = amp->getOutputValuePtr (0);

    const auto signal = guitarSecond();
    player p { signal };
    player q { signal };
    warmDigitalAmp (kernel, in, p, q, *british.module, stereo);
    timeDigitalAmp (state, kernel, in, out, p, q, *british.module, stereo);
}
} // namespace

// The registry is filled in main, after every static of the model files
// exists.
int main (int argc, char** argv)
{
    fillCircuitRegistry();
    for (const auto& setting : kSettings)
        for (const bool is64 : { false, true })
            for (const bool stereo : { false, true })
            {
                const std::string name = std::string ("BM_JC120H/") + setting.name + (is64 ? "/double" : "/float")
                                         + (stereo ? "/stereo" : "/mono");
                benchmark::RegisterBenchmark (name.c_str(), BM_JC120H, setting, is64, stereo)->UseManualTime();
            }
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
