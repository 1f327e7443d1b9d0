// qv-clone capture (--plugin BUNDLE.vst3 [device options] | --jack CLIENT)
// --out CLONE.tg ...: captures a device and fits a clone of it the way the
// cloning program's wizard does, through the cloning processor's
// CloningInterface: a new engine, the device under test, the tone options,
// mode 3, then audio until the run says "Done!" or fails, and the clone is
// saved.
//
// A plug-in is fed 48 kHz blocks here, offline and as fast as they are
// processed; the countdown's clock follows the audio fed, and the fit's
// search has a fixed seed, so a run repeats. With --jack the device under
// test is a JACK client wired to the program's first output and input, as
// a player's amp is to an interface: the processor plays in real time on a
// JUCE audio device of type JACK, at the server's rate and period.

#include "capturerun.h"
#include "device.h"
#include "interfacedevice.h"
#include "subcommands.h"

#include "hosts/tonegraft/cloningprocessor.h"
#include "hosts/tonegraft/tonegraftapplication.h"
#include "presets/sharedfolder.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>

namespace qvclone
{
namespace
{
const char* const usage =
    "usage: qv-clone capture --plugin BUNDLE.vst3 [--state FILE] [--set NAME=V]... [--block N] [--out CLONE.tg]\n"
    "       qv-clone capture --jack CLIENT [--jack-return CLIENT] [--server NAME] [--out CLONE.tg]\n"
    "         [--tone BASS,MID,TREBLE,PRESENCE] [--bass-guitar] [--level DB]\n"
    "         [--seed N] [--single-thread] [--timeout SECONDS]\n"
    "  --plugin BUNDLE.vst3  the device under test, played offline\n"
    "  --state FILE          its state: the plug-in's own bytes or a host state; for the Quorvane\n"
    "                        bundle a preset stream, e.g. one amp from\n"
    "                        qv-render --shared DIR --chain A:amps:UUID --save-preset FILE\n"
    "  --set NAME=V          a host parameter: V from 0 to 1, or the parameter's text (Kind=amp)\n"
    "  --block N             host block size (default 512)\n"
    "  --jack CLIENT         the device under test on a JACK server, played in real time: the\n"
    "                        program's output feeds CLIENT's first input, and CLIENT's first\n"
    "                        output comes back into the program's input\n"
    "  --jack-return CLIENT  the client whose first output comes back instead\n"
    "  --server NAME         the JACK server (default: JACK's own choice)\n"
    "  --out CLONE.tg        where the clone is saved (nothing is saved without it)\n"
    "  --tone B,M,T,P        the tone stack's knobs the clone matches (0..10, default 5,5,5,5)\n"
    "  --bass-guitar         the tone stack's low range, for a bass\n"
    "  --level DB            the stimulus level sent to the device (default 0)\n"
    "  --seed N              the fit's random seed (default 1)\n"
    "  --single-thread       the fit's search on one thread\n"
    "  --timeout SECONDS     wall-clock limit of the whole run (default 1800)\n";

constexpr double offlineRate = cloningRate;
// An audio device that plays nothing for this long has stopped (its
// server went away, or it never started): the run fails rather than wait.
constexpr double stalledSeconds = 5.0;

// The countdown's clock while a plug-in is played offline: the audio fed so
// far, so six seconds of countdown pass in six seconds of audio however
// fast it is processed.
std::atomic<int64_t> audioClockNs { 0 };
int64_t audioClock() { return audioClockNs.load(); }

struct CaptureOptions : FitSettings
{
    DeviceOptions device;
    InterfaceOptions interface;
    std::string out;
    bool blockGiven = false;

    bool viaInterface() const { return ! interface.sendTo.empty(); }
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
        else if (a == "--jack" || a == "--jack-return" || a == "--server")
        {
            if (! value (v))
                break;
            // JACK's names never hold its port separator.
            if (v.isEmpty() || v.containsChar (':') || v.getNumBytesAsUTF8() > 64)
                error = a + " wants a name of 1 to 64 bytes without ':'";
            (a == "--jack" ? o.interface.sendTo : a == "--server" ? o.interface.server : o.interface.returnFrom) =
                v.toStdString();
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
                o.blockGiven = true;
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
    if (! error.empty())
        return false;
    if (o.viaInterface())
    {
        if (! o.device.plugin.empty())
            error = "--plugin and --jack name two devices under test; give one";
        else if (! o.device.state.empty() || ! o.device.settings.empty())
            error = "--state and --set are a plug-in's; the device on --jack is set up where it runs";
        else if (o.blockGiven)
            error = "--block is the JACK server's period with --jack";
        if (o.interface.returnFrom.empty())
            o.interface.returnFrom = o.interface.sendTo;
    }
    else if (! o.interface.returnFrom.empty() || ! o.interface.server.empty())
        error = "--jack-return and --server go with --jack";
    else if (o.device.plugin.empty())
        error = "--plugin names the device under test (or --jack one on a JACK server)";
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

// The latency the capture measured, less what the program's own path adds
// (one block for a plug-in, nothing for an interface, whose round trip is
// the device's as a player's run would see it). The engine files its
// latency result under 0 in the first unit, where an id-based look-up
// would miss it.
int measuredDeviceLatency (const kvtTG::ITGCaptureUnit* firstUnit, int ownPath)
{
    if (firstUnit == nullptr)
        return -1;
    const auto r = firstUnit->getResult (0);
    return r.latency.latencySamples > 0 ? std::max (0, (int) r.latency.latencySamples - ownPath) : -1;
}

double secondsSince (std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - from).count();
}

// Prints the run's status texts, countdown and progress as they change.
class RunReport
{
public:
    RunReport (jAudioProcessorCloning& p, std::ostream& l) : processor (p), log (l) {}

    // True once the run is done or has failed.
    bool update (double audioSeconds)
    {
        const int stage = processor.getStage();
        const auto status = processor.getStatusText();
        if (status != lastStatus)
        {
            if (stage == kvtTG::stageFitting)
                fitStarted = std::chrono::steady_clock::now();
            log << std::fixed << std::setprecision (1) << "[" << audioSeconds << " s audio, "
                      << secondsSince (started) << " s] " << status << std::endl;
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
        return stage == kvtTG::stageDone || stage == kvtTG::stageFailed;
    }

    double elapsed() const { return secondsSince (started); }
    double fitSeconds() const { return secondsSince (fitStarted); }

private:
    jAudioProcessorCloning& processor;
    std::ostream& log;
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point fitStarted = started;
    juce::String lastStatus, lastCountdown;
    int lastPercent = -1;
};

// Feeds the processor blocks offline until the run ends; false with the
// reason when it has to be given up.
bool playOffline (jAudioProcessorCloning& processor, const FitSettings& o, RunReport& report, std::string& why)
{
    juce::AudioBuffer<float> buffer (2, o.block);
    juce::MidiBuffer midi;
    int64_t fed = 0;
    for (;;)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        fed += o.block;
        audioClockNs.store ((int64_t) std::llround ((double) fed * 1e9 / offlineRate));
        processor.serviceEngine();
        if (report.update ((double) fed / offlineRate))
            return true;
        if (report.elapsed() > o.timeoutSeconds)
        {
            why = "the run did not end within the time limit";
            return false;
        }
        // While the fit runs the audio only polls it: leave the cores to
        // the fitting thread and its workers.
        if (processor.getStage() == kvtTG::stageFitting)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

// Runs the message loop while the device plays, until the run ends; false
// with the reason when the run ran out of time or the device stopped.
bool playOnInterface (InterfaceDevice& device, const FitSettings& o, RunReport& report, std::string& why)
{
    const double rate = device.getSampleRate();
    int64_t lastCount = -1;
    auto lastMoved = std::chrono::steady_clock::now();
    for (;;)
    {
        // The processor's timer serves the engine on this thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        const int64_t played = device.samplesPlayed();
        if (report.update ((double) played / rate))
            return true;
        if (played != lastCount)
        {
            lastCount = played;
            lastMoved = std::chrono::steady_clock::now();
        }
        else if (secondsSince (lastMoved) > stalledSeconds)
        {
            why = "the audio device stopped playing: no audio for " + std::to_string ((int) stalledSeconds)
                  + " s (did the JACK server stop?)";
            return false;
        }
        if (report.elapsed() > o.timeoutSeconds)
        {
            std::ostringstream text;
            text << "the run did not end within the time limit of " << o.timeoutSeconds << " s";
            why = text.str();
            return false;
        }
    }
}


// The wizard's steps with the device under test a plug-in the maker makes
// (played offline) or a client reached through an audio interface (played
// in real time), then the audio until the run ends, and the save.
int runWizardSteps (const FitSettings& o, const DeviceMaker* makeDevice, const InterfaceOptions* viaInterface,
                    const juce::File& out, std::ostream& log, std::ostream& err, CaptureOutcome& outcome)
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
    // Declared after the processor: it stops playing it before it goes.
    InterfaceDevice interface;
    auto fail = [&] {
        interface.close();
        processor.destroyEngine();
        return 1;
    };

    if (viaInterface != nullptr)
    {
        std::string error;
        if (! interface.open (*viaInterface, processor, error))
        {
            err << o.program << ": " << error << std::endl;
            return 1;
        }
        log << "interface: JACK, sending to " << viaInterface->sendTo << ", returning from "
            << viaInterface->returnFrom << ", " << interface.getSampleRate() << " Hz, period " << interface.getPeriod()
            << std::endl;
    }
    else
    {
        processor.setClockForTesting (&audioClock);
        processor.setPluginMakerForTesting ([makeDevice] (const juce::String&, double r, int b) { return (*makeDevice) (r, b); });
        processor.setPlayConfigDetails (2, 2, offlineRate, o.block);
        processor.prepareToPlay (offlineRate, o.block);
    }
    processor.createEngine();
    if (processor.getCloningEngine() == nullptr)
    {
        err << o.program << ": no cloning engine could be made\n";
        return fail();
    }
    if (viaInterface != nullptr)
        // The stimulus out of the first output, the device's return on the
        // first input, nothing to monitor.
        processor.setRouting (-1, 0, -1, -1, 0, false);
    else
    {
        if (! processor.setPluginDUT ("device"))
            return fail();
        processor.setRouting (0, 1, 0, 1, -1, true);
    }
    processor.setOutputLevelDb (o.levelDb);
    processor.setMatchTone (o.tone[0], o.tone[1], o.tone[2], o.tone[3], ! o.bassGuitar);
    if (! processor.setMode (jAudioProcessorCloning::modeCloning))
    {
        err << o.program << ": the run could not start\n";
        return fail();
    }

    RunReport report (processor, log);
    std::string stopped;
    const bool ended = viaInterface != nullptr ? playOnInterface (interface, o, report, stopped)
                                               : playOffline (processor, o, report, stopped);
    if (viaInterface != nullptr)
    {
        // A lost period leaves a gap in what was recorded; the capture's
        // checks catch most, not every one.
        const int xruns = interface.getXRunCount();
        log << "xruns: " << xruns
            << (xruns > 0 ? " (the server lost periods: if the clone sounds off, capture again)" : "") << std::endl;
    }

    if (! ended || processor.getStage() != kvtTG::stageDone)
    {
        const auto failure = ended ? processor.takeErrorText() : juce::String();
        err << o.program << ": " << (ended ? processor.getStatusText().toStdString() : stopped)
            << (failure.isNotEmpty() ? "\n" + failure.toStdString() : std::string()) << std::endl;
        return fail();
    }
    outcome.fitSeconds = report.fitSeconds();
    log << std::fixed << std::setprecision (1) << "fit: " << outcome.fitSeconds << " s wall, "
        << (o.singleThread ? "one thread" : "all cores") << "\n";
    // A plug-in's return comes one block late through the processor; an
    // interface's round trip is the device's as a player's run sees it.
    outcome.latency = measuredDeviceLatency (firstUnit, viaInterface != nullptr ? 0 : o.block);
    if (outcome.latency >= 0)
        log << "device latency: " << outcome.latency << " samples\n";

    if (out != juce::File())
    {
        processor.saveClone (out.getFullPathName());
        auto* block = processor.getCloningBlock();
        if (block == nullptr || block->status != kvtTG::engineStatus::cloneWritten || ! out.existsAsFile())
        {
            err << o.program << ": the clone could not be written to " << out.getFullPathName() << std::endl;
            return fail();
        }
        log << "saved: " << out.getFullPathName() << "\n";
    }
    interface.close();
    processor.destroyEngine();
    return 0;
}
} // namespace

int captureAndFit (const FitSettings& o, const DeviceMaker& makeDevice, const juce::File& out, std::ostream& log,
                   std::ostream& err, CaptureOutcome& outcome)
{
    return runWizardSteps (o, &makeDevice, nullptr, out, log, err, outcome);
}

int captureAndFitOnInterface (const FitSettings& o, const InterfaceOptions& device, const juce::File& out,
                              std::ostream& log, std::ostream& err, CaptureOutcome& outcome)
{
    return runWizardSteps (o, nullptr, &device, out, log, err, outcome);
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
    CaptureOutcome outcome;
    const auto out = o.out.empty() ? juce::File()
                                   : juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (o.out));
    if (o.viaInterface())
        return captureAndFitOnInterface (o, o.interface, out, std::cout, std::cerr, outcome);
    const DeviceMaker maker = [&o] (double r, int b) {
        std::string error;
        auto device = openDevice (o.device, r, b, error);
        if (device == nullptr)
            std::cerr << "qv-clone capture: " << error << "\n";
        else
            std::cout << "device: " << describeDevice (*device, o.device) << "\n";
        return device;
    };
    return captureAndFit (o, maker, out, std::cout, std::cerr, outcome);
}
} // namespace qvclone
