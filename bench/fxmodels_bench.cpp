// Every registered effect model per sample at 48 kHz, mono and stereo, float
// and double circuits, each beside JUCE references on the same samples in the
// same iteration: a biquad low-pass (juce::dsp::IIR::Filter, one per
// channel), for reverbs juce::dsp::Reverb and for phasers juce::dsp::Phaser
// (at the model's default rate, depth and mix) as well, and for the delays
// (the types with "delay", "reverse" or "doubler" in their names) a
// juce::dsp::DelayLine of 1 s with linear reads, one per channel, written
// and read once per sample.
//
// Counters: ns_per_sample (ours), realtime_factor (how many times faster
// than real time at 48 kHz), juce_biquad_ns_per_sample and ratio_vs_biquad
// (ours over the biquad's time; reverbs also ratio_vs_juce_reverb, phasers
// juce_phaser_ns_per_sample and ratio_vs_juce_phaser; delays
// delay_line_ns_per_sample and ratio_vs_delay_line). The test
// core "qvtest fxcore" (a gain with a settings record) measures what the
// frame itself costs.
//
// The delay-modulation models (vibratos, flangers, panner, choruses) also run
// juce::dsp::Chorus<float> on the same samples in the same block size:
// juce_chorus_ns_per_sample and ratio_vs_juce_chorus.
//
// The compressors also run juce::dsp::Compressor<float> likewise:
// juce_compressor_ns_per_sample and ratio_vs_juce_compressor.
//
// The delay-line pitch models (the harmonizer, the detune) also run the
// frame's own time-domain shifter (FxPitchShifter, one voice per channel,
// 15 cents up) on the same samples: shifter_ns_per_sample and
// ratio_vs_shifter. The hold also runs one forward and one inverse real
// transform of its 1024 points (ffft::FFTReal, the library's FFT) per 1024
// samples: fft_pair_ns_per_sample and ratio_vs_fft_pair; its rows ending in
// "/holding" run it switched on (fMix 1) after the prepare, so they time the
// resynthesis, where the plain rows time the idle switched-off path.
//
// The oversampled drive models also run, in the same iteration and on the
// same samples, the bundled netlist pedals of their kind, Green Overdrive
// (data/modules/greenod) and Rat Distortion (data/modules/ratdist), each its
// circuitnetwork.xml with its default preset in the harness
// (qv::NetrunModule) in 128-sample blocks: greenod_ns_per_sample and
// ratdist_ns_per_sample, and ratio_vs_greenod and ratio_vs_ratdist (the
// model's time over the pedal's).

#include "circuits/convolution/fftreal.h"
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicedriver.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/core/fxpitchshifter.h"
#include "models/effects/core/fxregistration.h"
#include "tests/models/effects/fxtestcore.h"
#include "tests/support/buildpaths.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 4096;

struct Case
{
    juce::String type;
    bool is64;
    bool mono;
    // Written after the prepare (a model whose default is idle, such as the
    // hold switched off, also runs in the state it is used in).
    std::vector<std::pair<juce::String, juce::var>> settings {};
};

// The oversampled drives, timed beside the netlist pedals.
bool isDrive (const juce::String& type)
{
    return juce::StringArray { "octaviaZEPH_circuit", "DOD250ZEPH_circuit", "BossSD1_circuit", "BossDS1_circuit",
                               "darkDistZEPH_circuit", "KlonCentaur_circuit", "MXRDistPlus_circuit",
                               "WhiteBoost_circuit", "DcDistortion_circuit", "TriFuzz_circuit",
                               "RoundFuzz_circuit", "FulltoneOCD_circuit", "FulltoneOCDV2_circuit" }
        .contains (type);
}

// A bundled netlist pedal from the source tree, prepared at 48 kHz, knobs as
// its default preset stores them; alerts are silenced while it lives.
struct NetlistPedal
{
    static constexpr int block = 128;
    std::unique_ptr<qv::NetrunModule> module;
    qv::AlertSink previousSink;
    std::vector<float> left, right;

    explicit NetlistPedal (const char* folder)
    {
        SpiceInitialise();
        previousSink = qv::setAlertSink ([] (const juce::String&) {});
        const juce::File dir (qvtest::sourcePath() + "/data/modules/" + juce::String (folder));
        const auto xml = juce::parseXML (dir.getChildFile ("circuitnetwork.xml"));
        juce::MemoryBlock preset;
        dir.getChildFile ("default_preset.vt").loadFileAsData (preset);
        if (xml == nullptr)
            return;
        module = std::make_unique<qv::NetrunModule> (folder);
        module->loadCircuitNetwork (*xml, juce::ValueTree::readFromData (preset.getData(), preset.getSize()));
        module->prepare (kRate, block);
    }
    ~NetlistPedal()
    {
        module.reset();
        qv::setAlertSink (previousSink);
    }
    bool ok() const { return module != nullptr && module->getNotices().empty(); }

    // The samples through the pedal in its blocks; answers the wall time.
    double play (const std::vector<float>& l, const std::vector<float>& r, bool mono)
    {
        left = l;
        right = r;
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at < left.size(); at += block)
        {
            const int n = (int) std::min<size_t> (block, left.size() - at);
            module->process (left.data() + at, mono ? nullptr : right.data() + at, n);
        }
        benchmark::ClobberMemory();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }
};

// A JUCE block processor run beside a model on the same samples in the same
// block size, prepared at 48 kHz for the model's channel count; the caller
// sets it to the model's default-like settings.
template <class Processor>
struct BlockReference
{
    Processor processor;
    std::vector<float> left, right;
    float* channels[2] {};
    juce::uint32 count;

    template <class Setup>
    BlockReference (bool mono, Setup setup) : left (kBlock), right (kBlock), count (mono ? 1u : 2u)
    {
        processor.prepare ({ kRate, juce::uint32 (kBlock), count });
        setup (processor);
        channels[0] = left.data();
        channels[1] = right.data();
    }

    // One block through the processor; answers the wall time.
    double play (const std::vector<float>& l, const std::vector<float>& r)
    {
        const auto t0 = std::chrono::steady_clock::now();
        std::copy (l.begin(), l.end(), left.begin());
        std::copy (r.begin(), r.end(), right.begin());
        juce::dsp::AudioBlock<float> block (channels, count, size_t (kBlock));
        processor.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::ClobberMemory();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }
};

// The JUCE chorus beside the delay-modulation models.
bool wantsChorus (const juce::String& type)
{
    return juce::StringArray { "vibratoZEPH_circuit",     "pannerZEPH_circuit",      "nimboVibratoZEPH_circuit",
                               "nimboFlangerZEPH_circuit", "flangerZEPH_circuit",     "MultiChorusZEPH_circuit",
                               "dim_chorus_ZEPH_circuit",  "jc120chorus_circuit" }
        .contains (type);
}

std::unique_ptr<BlockReference<juce::dsp::Chorus<float>>> makeChorusReference (bool mono)
{
    return std::make_unique<BlockReference<juce::dsp::Chorus<float>>> (mono, [] (juce::dsp::Chorus<float>& chorus) {
        chorus.setRate (4.0f);
        chorus.setDepth (0.25f);
        chorus.setCentreDelay (7.0f);
        chorus.setFeedback (0.5f);
        chorus.setMix (0.7f);
    });
}

// The JUCE compressor beside the compressor models, at their default-like
// threshold, ratio and times.
bool wantsCompressor (const juce::String& type)
{
    return juce::StringArray { "DynIIICOMP_circuit", "SideComp_circuit" }.contains (type);
}

std::unique_ptr<BlockReference<juce::dsp::Compressor<float>>> makeCompressorReference (bool mono)
{
    return std::make_unique<BlockReference<juce::dsp::Compressor<float>>> (
        mono, [] (juce::dsp::Compressor<float>& compressor) {
            compressor.setThreshold (-21.6f);
            compressor.setRatio (4.0f);
            compressor.setAttack (150.0f);
            compressor.setRelease (2002.5f);
        });
}

// The frame's shifter beside the delay-line pitch models.
bool wantsShifter (const juce::String& type)
{
    return juce::StringArray { "SmartHarmZEPH_circuit", "DetuneZEPH_circuit" }.contains (type);
}

struct ShifterReference
{
    FxPitchShifter<float> voices[2];
    FxPitchShifterSettings<float> settings[2];
    std::vector<float> out;
    int count;

    explicit ShifterReference (bool mono) : out (kBlock), count (mono ? 1 : 2)
    {
        for (int i = 0; i < 2; ++i)
        {
            voices[i].reserve (float (kRate), 60.0f);
            settings[i].init (float (kRate), std::pow (2.0f, 15.0f / 1200.0f), 60.0f, 0.0f);
            voices[i].updateSettings (settings[i], 1);
        }
    }

    // One block through one voice per channel; answers the wall time.
    double play (const std::vector<float>& l, const std::vector<float>& r)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int c = 0; c < count; ++c)
        {
            const auto& in = c == 0 ? l : r;
            for (size_t i = 0; i < in.size(); ++i)
                out[i] = voices[c].process (in[i]);
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }
};

// The library's FFT beside the spectral models.
bool wantsFftPair (const juce::String& type)
{
    return juce::StringArray { "hold_ZEPH_circuit" }.contains (type);
}

struct FftPairReference
{
    static constexpr int size = 1024;
    ffft::FFTRealFixed<float, 10> fft;
    std::vector<float> spectrum = std::vector<float> (size), frame = std::vector<float> (size);

    // A forward and an inverse transform per 1024 samples of the block;
    // answers the wall time.
    double play (const std::vector<float>& l)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at + size <= l.size(); at += size)
        {
            fft.do_fft (spectrum.data(), l.data() + at);
            fft.do_ifft (spectrum.data(), frame.data());
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }
};

void BM_FxModel (benchmark::State& state, Case c)
{
    auto circuit = c.is64 ? createDoubleCircuit (c.type, 1, juce::ValueTree ("circuit"), nullptr, nullptr)
                          : createFloatCircuit (c.type, 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    if (circuit == nullptr)
    {
        state.SkipWithError ("not registered");
        return;
    }
    float in[2] {};
    circuit->getInputPin (0)->value = in;
    circuit->sampleRate = kRate;
    circuit->reset();
    if (circuit->needsParameterReplay())
        circuit->replayParameters();
    for (const auto& [name, value] : c.settings)
        circuit->storeAndApplyParameter (name, value, false, true);
    const auto kernel = circuit->getKernel (c.mono);
    const float* out = circuit->getOutputValuePtr (0);

    // A guitar-like test signal: a decaying pluck over a little noise.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-0.01f, 0.01f);
    std::vector<float> left (kBlock), right (kBlock), outL (kBlock), outR (kBlock);
    for (int i = 0; i < kBlock; ++i)
    {
        const double t = i / kRate;
        left[size_t (i)] = float (0.5 * std::exp (-8.0 * t) * std::sin (2.0 * M_PI * 196.0 * t)) + noise (rng);
        right[size_t (i)] = float (0.5 * std::exp (-8.0 * t) * std::sin (2.0 * M_PI * 247.0 * t)) + noise (rng);
    }
    // Past the start, so buffers and smoothers have settled.
    for (int i = 0; i < 4 * kBlock; ++i)
    {
        in[0] = left[size_t (i % kBlock)];
        in[1] = right[size_t (i % kBlock)];
        kernel();
    }

    auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (kRate, 2000.0, 0.707);
    juce::dsp::IIR::Filter<float> biquadL (coefficients), biquadR (coefficients);
    // The shimmer is a reverb by what it does, not by its type name.
    const bool isReverb = c.type.containsIgnoreCase ("reverb") || c.type.containsIgnoreCase ("shimmer");
    juce::dsp::Reverb reverb;
    const auto channels = juce::uint32 (c.mono ? 1 : 2);
    reverb.prepare ({ kRate, juce::uint32 (kBlock), channels });
    std::vector<float> reverbL (kBlock), reverbR (kBlock);
    float* reverbChannels[2] { reverbL.data(), reverbR.data() };
    juce::dsp::AudioBlock<float> reverbBlock (reverbChannels, channels, size_t (kBlock));

    const bool isPhaser = c.type.containsIgnoreCase ("phaser");
    juce::dsp::Phaser<float> phaser;
    phaser.prepare ({ kRate, juce::uint32 (kBlock), channels });
    phaser.setRate (4.0f);
    phaser.setDepth (0.4f);
    phaser.setCentreFrequency (1300.0f);
    phaser.setFeedback (0.0f);
    phaser.setMix (0.5f);
    std::vector<float> phaserL (kBlock), phaserR (kBlock);
    float* phaserChannels[2] { phaserL.data(), phaserR.data() };
    juce::dsp::AudioBlock<float> phaserBlock (phaserChannels, channels, size_t (kBlock));

    const auto chorus = wantsChorus (c.type) ? makeChorusReference (c.mono) : nullptr;
    double juceChorus = 0.0;
    const auto compressor = wantsCompressor (c.type) ? makeCompressorReference (c.mono) : nullptr;
    double juceCompressor = 0.0;
    const auto shifter = wantsShifter (c.type) ? std::make_unique<ShifterReference> (c.mono) : nullptr;
    double shifterSeconds = 0.0;
    const auto fftPair = wantsFftPair (c.type) ? std::make_unique<FftPairReference>() : nullptr;
    double fftSeconds = 0.0;

    const bool isDelay = c.type.containsIgnoreCase ("delay") || c.type.containsIgnoreCase ("reverse")
                         || c.type.containsIgnoreCase ("doubler");
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delayLine (int (kRate) + 1);
    delayLine.prepare ({ kRate, juce::uint32 (kBlock), 2 });
    delayLine.setDelay (float (kRate) * 0.75f + 0.5f);

    std::unique_ptr<NetlistPedal> green, rat;
    if (isDrive (c.type))
    {
        green = std::make_unique<NetlistPedal> ("greenod");
        rat = std::make_unique<NetlistPedal> ("ratdist");
        if (! green->ok() || ! rat->ok())
        {
            state.SkipWithError ("the netlist pedals did not load");
            return;
        }
        // Past the start-up of their coupling capacitors.
        for (int i = 0; i < 4; ++i)
        {
            green->play (left, right, c.mono);
            rat->play (left, right, c.mono);
        }
    }

    using clock = std::chrono::steady_clock;
    double ours = 0.0, biquad = 0.0, juceReverb = 0.0, jucePhaser = 0.0, juceDelay = 0.0, greenSeconds = 0.0,
           ratSeconds = 0.0;
    int64_t samples = 0;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        if (c.mono)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                in[0] = left[size_t (i)];
                kernel();
                outL[size_t (i)] = out[0];
            }
        }
        else
        {
            for (int i = 0; i < kBlock; ++i)
            {
                in[0] = left[size_t (i)];
                in[1] = right[size_t (i)];
                kernel();
                outL[size_t (i)] = out[0];
                outR[size_t (i)] = out[1];
            }
        }
        benchmark::ClobberMemory();
        const auto t1 = clock::now();
        for (int i = 0; i < kBlock; ++i)
            outL[size_t (i)] = biquadL.processSample (left[size_t (i)]);
        if (! c.mono)
            for (int i = 0; i < kBlock; ++i)
                outR[size_t (i)] = biquadR.processSample (right[size_t (i)]);
        benchmark::ClobberMemory();
        const auto t2 = clock::now();
        if (isReverb)
        {
            std::copy (left.begin(), left.end(), reverbL.begin());
            std::copy (right.begin(), right.end(), reverbR.begin());
            reverb.process (juce::dsp::ProcessContextReplacing<float> (reverbBlock));
            benchmark::ClobberMemory();
        }
        const auto t3 = clock::now();
        if (isPhaser)
        {
            std::copy (left.begin(), left.end(), phaserL.begin());
            std::copy (right.begin(), right.end(), phaserR.begin());
            phaser.process (juce::dsp::ProcessContextReplacing<float> (phaserBlock));
            benchmark::ClobberMemory();
        }
        const auto t4 = clock::now();
        if (isDelay)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                delayLine.pushSample (0, left[size_t (i)]);
                outL[size_t (i)] = delayLine.popSample (0);
            }
            if (! c.mono)
                for (int i = 0; i < kBlock; ++i)
                {
                    delayLine.pushSample (1, right[size_t (i)]);
                    outR[size_t (i)] = delayLine.popSample (1);
                }
            benchmark::ClobberMemory();
        }
        const auto t5 = clock::now();
        const double a = std::chrono::duration<double> (t1 - t0).count();
        state.SetIterationTime (a);
        ours += a;
        biquad += std::chrono::duration<double> (t2 - t1).count();
        juceReverb += std::chrono::duration<double> (t3 - t2).count();
        jucePhaser += std::chrono::duration<double> (t4 - t3).count();
        if (chorus != nullptr)
            juceChorus += chorus->play (left, right);
        if (compressor != nullptr)
            juceCompressor += compressor->play (left, right);
        if (shifter != nullptr)
            shifterSeconds += shifter->play (left, right);
        if (fftPair != nullptr)
            fftSeconds += fftPair->play (left);
        juceDelay += std::chrono::duration<double> (t5 - t4).count();
        if (green != nullptr)
        {
            greenSeconds += green->play (left, right, c.mono);
            ratSeconds += rat->play (left, right, c.mono);
        }
        samples += kBlock;
    }
    state.SetItemsProcessed (samples);
    if (samples > 0 && ours > 0.0 && biquad > 0.0)
    {
        const double perSample = ours / double (samples);
        state.counters["ns_per_sample"] = perSample * 1e9;
        state.counters["realtime_factor"] = 1.0 / (kRate * perSample);
        state.counters["juce_biquad_ns_per_sample"] = biquad * 1e9 / double (samples);
        state.counters["ratio_vs_biquad"] = ours / biquad;
        if (isReverb && juceReverb > 0.0)
            state.counters["ratio_vs_juce_reverb"] = ours / juceReverb;
        if (isPhaser && jucePhaser > 0.0)
        {
            state.counters["juce_phaser_ns_per_sample"] = jucePhaser * 1e9 / double (samples);
            state.counters["ratio_vs_juce_phaser"] = ours / jucePhaser;
        }
        if (chorus != nullptr && juceChorus > 0.0)
        {
            state.counters["juce_chorus_ns_per_sample"] = juceChorus * 1e9 / double (samples);
            state.counters["ratio_vs_juce_chorus"] = ours / juceChorus;
        }
        if (compressor != nullptr && juceCompressor > 0.0)
        {
            state.counters["juce_compressor_ns_per_sample"] = juceCompressor * 1e9 / double (samples);
            state.counters["ratio_vs_juce_compressor"] = ours / juceCompressor;
        }
        if (shifter != nullptr && shifterSeconds > 0.0)
        {
            state.counters["shifter_ns_per_sample"] = shifterSeconds * 1e9 / double (samples);
            state.counters["ratio_vs_shifter"] = ours / shifterSeconds;
        }
        if (fftPair != nullptr && fftSeconds > 0.0)
        {
            state.counters["fft_pair_ns_per_sample"] = fftSeconds * 1e9 / double (samples);
            state.counters["ratio_vs_fft_pair"] = ours / fftSeconds;
        }
        if (isDelay && juceDelay > 0.0)
        {
            state.counters["delay_line_ns_per_sample"] = juceDelay * 1e9 / double (samples);
            state.counters["ratio_vs_delay_line"] = ours / juceDelay;
        }
        if (greenSeconds > 0.0 && ratSeconds > 0.0)
        {
            state.counters["greenod_ns_per_sample"] = greenSeconds * 1e9 / double (samples);
            state.counters["ratdist_ns_per_sample"] = ratSeconds * 1e9 / double (samples);
            state.counters["ratio_vs_greenod"] = ours / greenSeconds;
            state.counters["ratio_vs_ratdist"] = ours / ratSeconds;
        }
    }
}
} // namespace

// The registry is filled in main, after every static of the model files
// exists, and one benchmark registered per model, precision and channel
// layout.
int main (int argc, char** argv)
{
    fillCircuitRegistry();
    fxtest::registerTestCores();
    for (const auto& type : qv::fx::registeredModelTypes())
        for (bool is64 : { false, true })
            for (bool mono : { true, false })
            {
                const auto name = "FxModel/" + type.replaceCharacter (' ', '_').toStdString()
                                  + (is64 ? "/double" : "/float") + (mono ? "/mono" : "/stereo");
                benchmark::RegisterBenchmark (name.c_str(), BM_FxModel, Case { type, is64, mono })
                    ->UseManualTime()
                    ->Unit (benchmark::kMicrosecond);
                // The hold holding: resynthesising what it took of the start.
                if (type == "hold_ZEPH_circuit")
                    benchmark::RegisterBenchmark ((name + "/holding").c_str(), BM_FxModel,
                                                  Case { type, is64, mono, { { "iSwitchOn", 1 }, { "fMix", 1.0 } } })
                        ->UseManualTime()
                        ->Unit (benchmark::kMicrosecond);
            }
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
