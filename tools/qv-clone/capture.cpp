// qv-clone capture --plugin BUNDLE.vst3 [device options] --out CLONE.tg ...:
// captures a device and fits a clone of it the way the cloning program's
// wizard does, through the cloning processor's CloningInterface: a new
// engine, the device under test, the tone options, mode 3, and then audio
// blocks at 48 kHz, fed here offline and as fast as they are processed,
// until the run says "Done!" or fails. The clone is then saved. The
// countdown's clock follows the audio fed, and the fit's search has a fixed
// seed, so a run repeats.

#include "capturerun.h"
#include "device.h"
#include "subcommands.h"

#include "hosts/tonegraft/cloningprocessor.h"
#include "hosts/tonegraft/tonegraftapplication.h"
#include "presets/sharedfolder.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <thread>

namespace qvclone
{
namespace
{
const char* const usage =
    "usage: qv-clone capture --plugin BUNDLE.vst3 [--state FILE] [--set NAME=V]... [--out CLONE.tg]\n"
    "         [--tone BASS,MID,TREBLE,PRESENCE] [--bass-guitar] [--level DB] [--block N]\n"
    "         [--seed N] [--single-thread] [--timeout SECONDS]\n"
    "  --plugin BUNDLE.vst3  the device under test\n"
    "  --state FILE          its state: the plug-in's own bytes or a host state; for the Quorvane\n"
    "                        bundle a preset stream, e.g. one amp from\n"
    "                        qv-render --shared DIR --chain A:amps:UUID --save-preset FILE\n"
    "  --set NAME=V          a host parameter: V from 0 to 1, or the parameter's text (Kind=amp)\n"
    "  --out CLONE.tg        where the clone is saved (nothing is saved without it)\n"
    "  --tone B,M,T,P        the tone stack's knobs the clone matches (0..10, default 5,5,5,5)\n"
    "  --bass-guitar         the tone stack's low range, for a bass\n"
    "  --level DB            the stimulus level sent to the device (default 0)\n"
    "  --block N             host block size (default 512)\n"
    "  --seed N              the fit's random seed (default 1)\n"
    "  --single-thread       the fit's search on one thread\n"
    "  --timeout SECONDS     wall-clock limit of the whole run (default 1800)\n";

constexpr double rate = cloningRate;

// The countdown's clock: the audio fed so far, so six seconds of countdown
// pass in six seconds of audio however fast it is processed.
std::atomic<int64_t> audioClockNs { 0 };
int64_t audioClock() { return audioClockNs.load(); }

struct CaptureOptions : FitSettings
{
    DeviceOptions device;
    std::string out;
};

bool parse (const std::vector<std::string>& args, CaptureOptions& o, std::string& error)
{
    for (size_t i = 0; i < args.size() && error.empty(); ++i)
    {
        if (takeDeviceOption (args, i, o.device, error))
            continue;
        const auto& a = args[i];
        auto value = [&] (juce::String& into) {
            if (i + 1 >= args.size())
            {
                error = a + " needs a value";
                return false;
            }
            into = juce::String (args[++i]);
            return true;
        };
        juce::String v;
        if (a == "--out")
        {
            if (value (v))
                o.out = v.toStdString();
        }
        else if (a == "--tone")
        {
            if (! value (v))
                break;
            const auto parts = juce::StringArray::fromTokens (v, ",", "");
            bool ok = parts.size() == 4;
            for (int k = 0; ok && k < 4; ++k)
            {
                o.tone[k] = parts[k].trim().getFloatValue();
                ok = parts[k].trim().containsOnly ("0123456789.") && o.tone[k] >= 0.0f && o.tone[k] <= 10.0f;
            }
            if (! ok)
                error = "--tone wants four knob positions from 0 to 10, as 5,5,5,5";
        }
        else if (a == "--bass-guitar")
            o.bassGuitar = true;
        else if (a == "--single-thread")
            o.singleThread = true;
        else if (a == "--level")
        {
            if (value (v))
            {
                o.levelDb = v.getFloatValue();
                if (! (o.levelDb >= -40.0f && o.levelDb <= 12.0f))
                    error = "--level wants a level from -40 to 12 dB";
            }
        }
        else if (a == "--block")
        {
            if (value (v))
            {
                o.block = v.getIntValue();
                if (o.block < 16 || o.block > 8192 || ! v.containsOnly ("0123456789"))
                    error = "--block wants a block size from 16 to 8192";
            }
        }
        else if (a == "--seed")
        {
            if (value (v))
            {
                if (! v.containsOnly ("0123456789") || v.isEmpty())
                    error = "--seed wants a whole number";
                o.seed = (std::uint64_t) v.getLargeIntValue();
            }
        }
        else if (a == "--timeout")
        {
            if (value (v))
            {
                o.timeoutSeconds = v.getDoubleValue();
                if (! (o.timeoutSeconds > 0.0))
                    error = "--timeout wants a number of seconds";
            }
        }
        else
            error = "unknown option " + a;
    }
    if (error.empty() && o.device.plugin.empty())
        error = "--plugin names the device under test";
    return error.empty();
}

// A shared data folder of the run's own: the processor's simulator side
// keeps its settings there, and nothing of a player's is touched.
struct ScratchShared
{
    ScratchShared()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qv-clone-shared", "");
        folder.createDirectory();
        previous = sharedFolderPath;
        sharedFolderPath = folder.getFullPathName();
    }
    ~ScratchShared()
    {
        sharedFolderPath = previous;
        folder.deleteRecursively();
    }
    juce::File folder;
    juce::String previous;
};

// The latency the capture measured, less the one block the processor's
// plug-in path adds: the device's own. The engine files its latency result
// under 0 in the first unit, where an id-based look-up would miss it.
int measuredDeviceLatency (const kvtTG::ITGCaptureUnit* firstUnit, int block)
{
    if (firstUnit == nullptr)
        return -1;
    const auto r = firstUnit->getResult (0);
    return r.latency.latencySamples > 0 ? std::max (0, (int) r.latency.latencySamples - block) : -1;
}

} // namespace

int captureAndFit (const FitSettings& o, const DeviceMaker& makeDevice, const juce::File& out, std::ostream& log,
                   std::ostream& err, CaptureOutcome& outcome)
{
    const ScratchShared shared;
    audioClockNs.store (0);
    tonegraftApp::FitOptions fit;
    fit.fixedSeed = true;
    fit.seed = o.seed;
    fit.multiThreaded = ! o.singleThread;
    // The first unit of the engine made last, for the measured latency.
    const kvtTG::ITGCaptureUnit* firstUnit = nullptr;
    jAudioProcessorCloning processor ([fit, &firstUnit] {
        auto parts = tonegraftApp::makeEngineParts (fit);
        firstUnit = parts.firstUnit.get();
        return parts;
    });
    processor.setClockForTesting (&audioClock);
    processor.setPluginMakerForTesting ([&makeDevice] (const juce::String&, double r, int b) { return makeDevice (r, b); });

    // The wizard's steps.
    processor.setPlayConfigDetails (2, 2, rate, o.block);
    processor.prepareToPlay (rate, o.block);
    processor.createEngine();
    if (processor.getCloningEngine() == nullptr)
    {
        err << o.program << ": no cloning engine could be made\n";
        return 1;
    }
    if (! processor.setPluginDUT ("device"))
        return 1;
    processor.setRouting (0, 1, 0, 1, -1, true);
    processor.setOutputLevelDb (o.levelDb);
    processor.setMatchTone (o.tone[0], o.tone[1], o.tone[2], o.tone[3], ! o.bassGuitar);
    if (! processor.setMode (jAudioProcessorCloning::modeCloning))
    {
        err << o.program << ": the run could not start\n";
        return 1;
    }

    juce::AudioBuffer<float> buffer (2, o.block);
    juce::MidiBuffer midi;
    const auto started = std::chrono::steady_clock::now();
    auto fitStarted = started;
    auto seconds = [] (auto from) {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - from).count();
    };
    juce::String lastStatus, lastCountdown;
    int lastPercent = -1;
    int64_t fed = 0;
    bool timedOut = false;
    for (;;)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        fed += o.block;
        audioClockNs.store ((int64_t) std::llround ((double) fed * 1e9 / rate));
        processor.serviceEngine();

        const int stage = processor.getStage();
        const auto status = processor.getStatusText();
        if (status != lastStatus)
        {
            if (stage == kvtTG::stageFitting)
                fitStarted = std::chrono::steady_clock::now();
            log << std::fixed << std::setprecision (1) << "[" << (double) fed / rate << " s audio, "
                << seconds (started) << " s] " << status << std::endl;
            lastStatus = status;
        }
        const auto countdown = processor.getCountdownText();
        if (countdown != lastCountdown && countdown.isNotEmpty())
            log << "  countdown " << countdown << std::endl;
        lastCountdown = countdown;
        const int percent = (int) std::floor (processor.getProgress() * 20.0f) * 5;
        if (percent != lastPercent)
        {
            log << "  progress " << percent << " %" << std::endl;
            lastPercent = percent;
        }
        if (stage == kvtTG::stageDone || stage == kvtTG::stageFailed)
            break;
        if (seconds (started) > o.timeoutSeconds)
        {
            timedOut = true;
            break;
        }
        // While the fit runs the audio only polls it: leave the cores to
        // the fitting thread and its workers.
        if (stage == kvtTG::stageFitting)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    const int stage = processor.getStage();
    if (stage != kvtTG::stageDone)
    {
        const auto failure = processor.takeErrorText();
        err << o.program << ": "
            << (timedOut ? juce::String ("the run did not end within the time limit") : processor.getStatusText())
            << (failure.isNotEmpty() ? "\n" + failure : juce::String()) << std::endl;
        processor.destroyEngine();
        return 1;
    }
    outcome.fitSeconds = seconds (fitStarted);
    log << std::fixed << std::setprecision (1) << "fit: " << outcome.fitSeconds << " s wall, "
        << (o.singleThread ? "one thread" : "all cores") << "\n";
    outcome.latency = measuredDeviceLatency (firstUnit, o.block);
    if (outcome.latency >= 0)
        log << "device latency: " << outcome.latency << " samples\n";

    if (out != juce::File())
    {
        const auto& path = out;
        processor.saveClone (path.getFullPathName());
        auto* block = processor.getCloningBlock();
        if (block == nullptr || block->status != kvtTG::engineStatus::cloneWritten || ! path.existsAsFile())
        {
            err << o.program << ": the clone could not be written to " << path.getFullPathName() << std::endl;
            return 1;
        }
        log << "saved: " << path.getFullPathName() << "\n";
    }
    processor.destroyEngine();
    return 0;
}
int capture (const std::vector<std::string>& args)
{
    CaptureOptions o;
    std::string error;
    if (! parse (args, o, error))
    {
        std::cerr << "qv-clone capture: " << error << "\n" << usage;
        return 2;
    }
    // This thread is the message thread, and the processor's audio thread.
    const juce::ScopedJuceInitialiser_GUI juce;
    const DeviceMaker maker = [&o] (double r, int b) {
        std::string error;
        auto device = openDevice (o.device, r, b, error);
        if (device == nullptr)
            std::cerr << "qv-clone capture: " << error << "\n";
        else
            std::cout << "device: " << describeDevice (*device, o.device) << "\n";
        return device;
    };
    CaptureOutcome outcome;
    const auto out = o.out.empty() ? juce::File()
                                   : juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (o.out));
    return captureAndFit (o, maker, out, std::cout, std::cerr, outcome);
}
} // namespace qvclone
