// qv-clone esr CLONE.tg --plugin BUNDLE.vst3 [device options] [--in WAV]:
// how closely a clone follows its device on audio it was not fitted on. The
// WAV (the bundled guitar DI by default) is played through the device and
// through the clone (as qv-clone render plays it), the device's output is
// lined up with the clone's within the latency the capture measured, and
// the error-to-signal ratio
// ESR = sum (y - yhat)^2 / sum y^2 above 10 Hz is printed (and the figure with
// DC and what lies under 10 Hz) with the clone's level against the device's
// in each octave band.

#include "capturerun.h"
#include "device.h"
#include "subcommands.h"

#include "circuits/convolution/fftreal.h"
#include "presets/sharedfolder.h"
#include "tools/common/toolaudio.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>

namespace qvclone
{
namespace
{
const char* const usage =
    "usage: qv-clone esr CLONE.tg --plugin BUNDLE.vst3 [--state FILE] [--set NAME=V]... [--in WAV]\n"
    "         [--latency N] [--block N] [--save-device WAV] [--save-clone WAV]\n"
    "  --in WAV            the audio played through both (default: the bundled guitar DI)\n"
    "  --latency N         the device's latency in samples as qv-clone capture measured it: the\n"
    "                      most the device's output is moved back to line up with the clone's\n"
    "                      (default: the plug-in's reported latency + 2048)\n"
    "  --save-device WAV, --save-clone WAV   the two renders, aligned and high-passed at 10 Hz as compared\n";

constexpr double rate = cloningRate;

struct EsrOptions
{
    std::string clone, input, saveDevice, saveClone;
    DeviceOptions device;
    int latency = -1;
    int block = 512;
};

bool parse (const std::vector<std::string>& args, EsrOptions& o, std::string& error)
{
    for (size_t i = 0; i < args.size() && error.empty(); ++i)
    {
        if (takeDeviceOption (args, i, o.device, error))
            continue;
        const auto& a = args[i];
        auto value = [&] (std::string& into) {
            if (i + 1 >= args.size())
            {
                error = a + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "--in")
            value (o.input);
        else if (a == "--save-device")
            value (o.saveDevice);
        else if (a == "--save-clone")
            value (o.saveClone);
        else if (a == "--latency" || a == "--block")
        {
            if (! value (v))
                break;
            const juce::String t (v);
            const int n = t.getIntValue();
            if (t.isEmpty() || ! t.containsOnly ("0123456789") || n > 1 << 20 || (a == "--block" && (n < 16 || n > 8192)))
                error = a + " wants a whole number of samples" + (a == "--block" ? " from 16 to 8192" : "");
            (a == "--latency" ? o.latency : o.block) = n;
        }
        else if (! a.empty() && a[0] == '-')
            error = "unknown option " + a;
        else if (o.clone.empty())
            o.clone = a;
        else
            error = "one clone file only (" + a + ")";
    }
    if (error.empty() && (o.clone.empty() || o.device.plugin.empty()))
        error = "a clone file and --plugin are needed";
    return error.empty();
}

// The device's output for the mono input, the input on every channel of
// the plug-in as the cloning processor feeds it, its first channel kept;
// extra samples of silence follow so that its latency can be taken off.
bool renderDevice (juce::AudioPluginInstance& device, const juce::AudioBuffer<float>& input, int extra, int block,
                   std::vector<float>& out)
{
    device.enableAllBuses();
    device.prepareToPlay (rate, block);
    const int channels = std::max ({ 1, device.getTotalNumInputChannels(), device.getTotalNumOutputChannels() });
    const int total = input.getNumSamples() + extra;
    out.assign ((size_t) total, 0.0f);
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min (block, total - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, n);
        piece.clear();
        const int have = std::max (0, std::min (n, input.getNumSamples() - start));
        for (int c = 0; c < channels; ++c)
            if (have > 0)
                piece.copyFrom (c, 0, input, 0, start, have);
        device.processBlock (piece, midi);
        std::copy_n (piece.getReadPointer (0), n, out.begin() + start);
    }
    device.releaseResources();
    for (float v : out)
        if (! std::isfinite (v))
            return false;
    return true;
}

// Mean power spectrum (Hann frames of 8192, half overlapping).
std::vector<double> powerSpectrum (const std::vector<float>& x)
{
    constexpr int n = 8192;
    ffft::FFTReal<double> fft (n);
    std::vector<double> frame (n), spectrum (n), power (n / 2 + 1, 0.0);
    for (size_t start = 0; start + n <= x.size(); start += n / 2)
    {
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] = x[start + (size_t) i] * (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / n));
        fft.do_fft (spectrum.data(), frame.data());
        power[0] += spectrum[0] * spectrum[0];
        power[n / 2] += spectrum[n / 2] * spectrum[n / 2];
        for (int k = 1; k < n / 2; ++k)
            power[(size_t) k] += spectrum[(size_t) k] * spectrum[(size_t) k] + spectrum[(size_t) (k + n / 2)] * spectrum[(size_t) (k + n / 2)];
    }
    return power;
}

bool saveAligned (const std::string& path, const std::vector<float>& x, std::string& error)
{
    if (path.empty())
        return true;
    juce::AudioBuffer<float> b (1, (int) x.size());
    std::copy (x.begin(), x.end(), b.getWritePointer (0));
    juce::String problem;
    if (qv::writeWav (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path)), b, rate, 32, problem))
        return true;
    error = problem.toStdString();
    return false;
}

} // namespace

bool readBundledDI (juce::AudioBuffer<float>& input, std::string& error)
{
    if (sharedFolderPath.isEmpty())
        initSharedFolder();
    if (sharedFolderPath.isEmpty())
    {
        error = "no shared data folder holds the guitar DI; name a WAV with --in";
        return false;
    }
    double inputRate = rate;
    juce::String problem;
    if (! qv::readInputAudio (juce::File (sharedFolderPath).getChildFile ("examples/guitar_di.wav"), 1, inputRate, input,
                              problem))
    {
        error = problem.toStdString();
        return false;
    }
    return true;
}

bool compareWithDevice (const std::string& bytes, juce::AudioPluginInstance& device, const juce::AudioBuffer<float>& input,
                        int bound, int block, EsrFigures& figures, std::string& error)
{
    std::vector<float> deviceOut;
    if (! renderDevice (device, input, bound, block, deviceOut))
    {
        error = "the device's output is not finite";
        return false;
    }

    juce::AudioBuffer<float> cloneAudio;
    cloneAudio.makeCopyOf (input);
    if (! renderThroughClone (bytes, cloneAudio, rate, false, error))
    {
        error = "the clone does not play: " + error;
        return false;
    }
    const float* clone = cloneAudio.getReadPointer (0);
    const int n = cloneAudio.getNumSamples();
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (clone[i]))
        {
            error = "the clone's output is not finite";
            return false;
        }

    // y[i] = device[i + lag] against yhat[i] = clone[i], over the samples
    // both have.
    constexpr int lead = 256;
    auto span = [&] (int lag, int& from, int& to) {
        from = std::max (0, -lag);
        to = std::min (n, (int) deviceOut.size() - lag);
    };
    int lag = 0;
    double best = 0.0;
    for (int d = -lead; d <= bound; ++d)
    {
        int from, to;
        span (d, from, to);
        double r = 0.0;
        for (int i = from; i < to; ++i)
            r += (double) deviceOut[(size_t) (i + d)] * clone[i];
        if (std::abs (r) > std::abs (best))
        {
            best = r;
            lag = d;
        }
    }
    int from, to;
    span (lag, from, to);
    auto& deviceAligned = figures.deviceAligned;
    auto& cloneAligned = figures.cloneAligned;
    deviceAligned.clear();
    cloneAligned.clear();
    for (int i = from; i < to; ++i)
    {
        deviceAligned.push_back (deviceOut[(size_t) (i + lag)]);
        cloneAligned.push_back (clone[i]);
    }
    figures.lag = lag;
    figures.searchedFrom = -lead;
    figures.searchedTo = bound;

    // What lies under the audio band is compared apart: a DI often carries
    // a DC offset, which a device without coupling capacitors passes and a
    // clone (like a real amp) blocks, and that inaudible difference would
    // otherwise dominate the figure. Both outputs go through the same
    // high-pass, far enough under a bass's lowest string to leave it whole.
    const double rawDifference = [&] {
        double sum = 0.0;
        for (size_t i = 0; i < deviceAligned.size(); ++i)
        {
            const double e = (double) deviceAligned[i] - cloneAligned[i];
            sum += e * e;
        }
        return sum;
    }();
    const auto highPass = juce::dsp::IIR::Coefficients<double>::makeHighPass (rate, subAudioHz);
    for (auto* x : { &deviceAligned, &cloneAligned })
    {
        juce::dsp::IIR::Filter<double> filter (highPass);
        for (auto& v : *x)
            v = (float) filter.processSample (v);
    }
    double signal = 0.0, difference = 0.0, flipped = 0.0, rawSignal = 0.0;
    for (size_t i = 0; i < deviceAligned.size(); ++i)
    {
        signal += (double) deviceAligned[i] * deviceAligned[i];
        const double e = (double) deviceAligned[i] - cloneAligned[i];
        difference += e * e;
        const double f = (double) deviceAligned[i] + cloneAligned[i];
        flipped += f * f;
    }
    for (int i = from; i < to; ++i)
        rawSignal += (double) deviceOut[(size_t) (i + lag)] * deviceOut[(size_t) (i + lag)];
    if (! (signal > 1e-12))
    {
        error = "the device gave no signal";
        return false;
    }
    figures.esr = difference / signal;
    figures.esrWithSubAudio = rawDifference / std::max (rawSignal, 1e-30);
    // A device that turns the polarity (an odd number of inverting stages)
    // against a clone that does not: the figure as a player who flips the
    // clone's polarity would hear it.
    figures.polarityTurned = best < 0.0;
    figures.turnedEsr = figures.polarityTurned ? flipped / signal : std::nan ("");
    figures.deviceLevelDb = 10.0 * std::log10 (signal / (double) deviceAligned.size());

    // Octave bands around 63 Hz .. 16 kHz; bands where the device is more
    // than 80 dB under its loudest band say nothing.
    const auto py = powerSpectrum (deviceAligned), pc = powerSpectrum (cloneAligned);
    const double binHz = rate / 8192.0;
    std::vector<std::pair<double, double>> bands;
    double loudest = 0.0;
    for (double centre = 62.5; centre <= 16000.0; centre *= 2.0)
    {
        double a = 0.0, b = 0.0;
        for (size_t k = 1; k < py.size(); ++k)
        {
            const double f = (double) k * binHz;
            if (f >= centre / std::sqrt (2.0) && f < centre * std::sqrt (2.0))
            {
                a += py[k];
                b += pc[k];
            }
        }
        bands.push_back ({ a, b });
        loudest = std::max (loudest, a);
    }
    figures.bandsDb.clear();
    for (const auto& [a, b] : bands)
        figures.bandsDb.push_back (a > loudest * 1e-8 && b > 0.0 ? 10.0 * std::log10 (b / a) : std::nan (""));
    return true;
}

namespace
{
int run (const EsrOptions& o)
{
    std::ifstream file (o.clone, std::ios::binary);
    if (! file)
    {
        std::cerr << "qv-clone esr: cannot open " << o.clone << "\n";
        return 1;
    }
    const std::string bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

    juce::AudioBuffer<float> input;
    std::string error;
    if (! o.input.empty())
    {
        double inputRate = rate;
        juce::String problem;
        if (! qv::readInputAudio (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (o.input)), 1,
                                  inputRate, input, problem))
            error = problem.toStdString();
    }
    else
        readBundledDI (input, error);
    if (! error.empty())
    {
        std::cerr << "qv-clone esr: " << error << "\n";
        return 1;
    }

    auto device = openDevice (o.device, rate, o.block, error);
    if (device == nullptr)
    {
        std::cerr << "qv-clone esr: " << error << "\n";
        return 1;
    }
    // The capture's latency is found in windows of 1024 samples, so it only
    // bounds the device's delay: the alignment is the lag of the largest
    // correlation (in size: a device may turn the polarity) up to it, and a
    // little the other way, for a clone that itself delays.
    const int bound = o.latency >= 0 ? o.latency : device->getLatencySamples() + 2048;
    std::cout << "device: " << describeDevice (*device, o.device) << "\n";

    EsrFigures figures;
    const bool compared = compareWithDevice (bytes, *device, input, bound, o.block, figures, error);
    device.reset();
    if (! compared)
    {
        std::cerr << "qv-clone esr: " << o.clone << ": " << error << "\n";
        return 1;
    }
    std::cout << "alignment: the device's output " << figures.lag << " samples earlier (searched " << figures.searchedFrom
              << " to " << figures.searchedTo << ")\n";
    if (! saveAligned (o.saveDevice, figures.deviceAligned, error) || ! saveAligned (o.saveClone, figures.cloneAligned, error))
    {
        std::cerr << "qv-clone esr: " << error << "\n";
        return 1;
    }
    std::cout << std::setprecision (5) << "ESR: " << figures.esr << "\n";
    std::cout << "ESR with DC and what lies under " << subAudioHz << " Hz: " << figures.esrWithSubAudio << "\n";
    if (figures.polarityTurned)
        std::cout << "polarity: the clone's is opposite the device's; ESR with it turned: " << figures.turnedEsr << "\n";
    std::cout << std::fixed << std::setprecision (2) << "device level: " << figures.deviceLevelDb << " dB RMS\n";
    std::cout << "octave band level, clone against device (dB):\n";
    double centre = 62.5;
    for (const double d : figures.bandsDb)
    {
        std::cout << "  " << std::setw (6) << (int) std::lround (centre) << " Hz  ";
        if (std::isfinite (d))
            std::cout << std::showpos << d << std::noshowpos << "\n";
        else
            std::cout << "-\n";
        centre *= 2.0;
    }
    return 0;
}
} // namespace

int esr (const std::vector<std::string>& args)
{
    EsrOptions o;
    std::string error;
    if (! parse (args, o, error))
    {
        std::cerr << "qv-clone esr: " << error << "\n" << usage;
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (o);
}
} // namespace qvclone
