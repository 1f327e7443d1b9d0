// qv-jackloop: one of our amps as a device on a JACK server. What arrives at
// its input plays through the engine, set up as qv-render sets it up, and
// leaves its output a fixed number of samples later, so a program under test
// can be wired through it as through an interface and an amplifier.

#include "tools/common/toolargs.h"
#include "tools/common/toolengine.h"
#include "tools/qv-jackloop/delayedengine.h"
#include "tools/qv-render/render.h"

#include "engine/engine.h"
#include "engine/enginehost.h"
#include "presets/sharedfolder.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace
{
const char* const usage =
    "usage: qv-jackloop --shared DIR (--preset FILE | --module ID...) [options]\n"
    "  --shared DIR         shared data folder whose modules/*.sa form the module library\n"
    "  --preset FILE        a preset stream to play\n"
    "  --module ID          a module (library UUID or name) in chain A where a player puts it;\n"
    "                       repeatable, in order\n"
    "  --set INDEX:NAME=value  module parameter of the INDEX-th --module (from 0; repeatable)\n"
    "  --latency N          samples between input and output, 0 to 480000 (default 0)\n"
    "  --client-name NAME   the JACK client's name (default qv-jackloop)\n"
    "  --server NAME        the JACK server (default: JACK's own choice)\n"
    "Ports NAME:in and NAME:out; connecting them is left to the caller. Prints \"ready\" once\n"
    "active, and plays until SIGINT or SIGTERM. Exit codes: 0 stopped, 1 no server or no set-up,\n"
    "2 bad arguments, 3 the engine refused the preset.\n";

// Ten seconds at 48 kHz. parseOptions also refuses a value of more than six characters, so a limit
// of seven digits would need that check widened too.
constexpr int maximumLatency = 480000;
// The engine is prepared for blocks of at least this size whatever the
// server's period, so a period change never needs a prepare while playing.
constexpr int minimumEngineBlock = 2048;

struct Options
{
    juce::File shared, preset;
    juce::StringArray modules, sets;
    juce::String clientName = "qv-jackloop", server;
    int latency = 0;
};

// Reads the arguments as pairs of option and value and then checks how they combine. It returns
// false with the reason in problem. The caller has to pass problem in empty, because the last line
// judges success by it. A repeated --module or --set adds to its list, while for the other options
// the last one given counts.
bool parseOptions (const juce::StringArray& args, Options& o, juce::String& problem)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        static const juce::StringArray known { "--shared", "--preset", "--module", "--set",
                                               "--latency", "--client-name", "--server" };
        if (! known.contains (arg))
        {
            problem = "unknown argument " + arg;
            return false;
        }
        juce::String value;
        if (! qv::takeValue (args, i, value, problem))
            return false;
        if (arg == "--shared" || arg == "--preset")
        {
            // An empty name would resolve to the working folder itself and then pass for a given
            // option.
            if (value.trim().isEmpty())
            {
                problem = arg + " needs a file name";
                return false;
            }
            (arg == "--shared" ? o.shared : o.preset) = cwd.getChildFile (value);
        }
        else if (arg == "--module")
            o.modules.add (value.trim());
        else if (arg == "--set")
            o.sets.add (value);
        else if (arg == "--latency")
        {
            // The digits and the length are checked before the number is compared: six digits give
            // 999999 at most, which fits an int, so getIntValue cannot overflow. 480000 passes,
            // 480001 and 1000000 do not, and a sign or a blank is refused as a character that is
            // no digit.
            if (value.isEmpty() || ! value.containsOnly ("0123456789") || value.length() > 6
                || value.getIntValue() > maximumLatency)
            {
                problem = "--latency needs a whole number of samples, 0 to " + juce::String (maximumLatency);
                return false;
            }
            o.latency = value.getIntValue();
        }
        else if (arg == "--client-name" || arg == "--server")
        {
            // JACK takes names up to its own limit, without the port separator.
            const int limit = arg == "--client-name" ? jack_client_name_size() - 1 : 64;
            if (value.isEmpty() || value.containsChar (':') || value.getNumBytesAsUTF8() > (size_t) limit)
            {
                problem = arg + " needs a name of 1 to " + juce::String (limit) + " bytes without ':'";
                return false;
            }
            (arg == "--client-name" ? o.clientName : o.server) = value;
        }
    }
    // The combinations are checked once everything is read, so the order of the options does not
    // matter. The two sides of the second test are equal when neither --preset nor --module is
    // given (true and true) or when both are (false and false), so exactly one of them has to be
    // there.
    if (o.shared == juce::File())
        problem = "--shared is required";
    else if ((o.preset == juce::File()) == o.modules.isEmpty())
        problem = "give either --preset or --module";
    else if (! o.sets.isEmpty() && o.modules.isEmpty())
        problem = "--set names a --module";
    return problem.isEmpty();
}

// The JACK side of the loop: the process callback hands each period to the
// delayed engine, sized before the client is activated.
class Loop
{
public:
    Loop (jcEngine& e, int latencySamples, int engineBlock) : player (e, latencySamples, engineBlock) {}

    // Registers the ports and hangs the callbacks on the client. They carry this object's address,
    // so it must stay where it is until the client is deactivated. JACK takes callbacks only from
    // a client that is not active yet, so run() calls this before jack_activate.
    bool open (jack_client_t* client, juce::String& problem)
    {
        in = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        out = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (in == nullptr || out == nullptr)
        {
            problem = "the ports could not be registered";
            return false;
        }
        jack_set_process_callback (client, processThunk, this);
        jack_set_latency_callback (client, latencyThunk, this);
        jack_on_shutdown (client, shutdownThunk, this);
        return true;
    }

    bool serverWentAway() const noexcept { return gone.load(); }

private:
    // JACK calls this on its real-time thread once a period. The buffers are asked for anew each
    // time, because their addresses may change between periods. Returning 0 keeps the client
    // running; another value would take it out of the graph.
    static int processThunk (jack_nframes_t frames, void* self)
    {
        auto& loop = *static_cast<Loop*> (self);
        loop.player.process (static_cast<const float*> (jack_port_get_buffer (loop.in, frames)),
                             static_cast<float*> (jack_port_get_buffer (loop.out, frames)), (int) frames);
        return 0;
    }

    // The ports report the delay on top of what passes through them, as an
    // interface's driver does for its converters.
    static void latencyThunk (jack_latency_callback_mode_t mode, void* self)
    {
        auto& loop = *static_cast<Loop*> (self);
        const auto extra = (jack_nframes_t) loop.player.getLatency();
        // Latency adds up with the signal for capture and against it for playback. With a capture
        // range of 256 to 256 at the input and --latency 100, the output reports 356 to 356; in
        // playback mode the output's range plus 100 goes to the input.
        jack_port_t* from = mode == JackCaptureLatency ? loop.in : loop.out;
        jack_port_t* to = mode == JackCaptureLatency ? loop.out : loop.in;
        jack_latency_range_t range {};
        jack_port_get_latency_range (from, mode, &range);
        range.min += extra;
        range.max += extra;
        jack_port_set_latency_range (to, mode, &range);
    }

    // Runs on a JACK thread while the main thread sits in sigwait. The flag is stored before the
    // signal is sent, so that the main thread already finds it set when SIGTERM wakes it. The
    // signal is blocked in the whole process and therefore waits for sigwait instead of ending the
    // program.
    static void shutdownThunk (void* self)
    {
        static_cast<Loop*> (self)->gone.store (true);
        ::kill (::getpid(), SIGTERM);
    }

    qv::DelayedEngine player;
    jack_port_t* in = nullptr;
    jack_port_t* out = nullptr;
    std::atomic<bool> gone { false };
};

// Goes from checking the files to playing and on to closing, and returns the exit code. The files
// are checked before a client is opened, so those early returns leave nothing to close; after
// that, failures set code and run on to jack_client_close.
int run (const Options& o, const sigset_t& stopSignals)
{
    if (! o.shared.isDirectory())
    {
        std::cerr << "qv-jackloop: no shared data folder at " << o.shared.getFullPathName() << std::endl;
        return 1;
    }
    juce::MemoryBlock presetStream;
    if (o.preset != juce::File() && ! (o.preset.existsAsFile() && o.preset.loadFileAsData (presetStream)))
    {
        std::cerr << "qv-jackloop: cannot read the preset " << o.preset.getFullPathName() << std::endl;
        return 1;
    }

    jack_status_t status {};
    // JackNoStartServer makes a missing server an error instead of starting one. The server name
    // is a variable argument that JACK reads if JackServerName is set, so the flag and the
    // argument depend on the same test.
    const auto options = (jack_options_t) (JackNoStartServer | (o.server.isNotEmpty() ? JackServerName : 0));
    jack_client_t* client = jack_client_open (o.clientName.toRawUTF8(), options, &status,
                                              o.server.isNotEmpty() ? o.server.toRawUTF8() : nullptr);
    if (client == nullptr)
    {
        std::cerr << "qv-jackloop: no JACK server answered (status 0x" << juce::String::toHexString ((int) status)
                  << ")" << std::endl;
        return 1;
    }
    const double rate = jack_get_sample_rate (client);
    const int period = (int) jack_get_buffer_size (client);
    const int engineBlock = std::max (period, minimumEngineBlock);

    // The whole set-up runs here, before the client is active: the modules
    // are made and prepared, and the parameter thread's work done.
    sharedFolderPath = o.shared.getFullPathName();
    int code = 0;
    {
        // The order of the declarations matters on the way out: the printer goes before the
        // engine, the engine before its host. jack_client_close stands inside this block, so the
        // client is closed before the engine is destroyed.
        jcOfflineEngineHost host;
        jcEngine engine (&host);
        const qv::ToolMessagePrinter printer (engine, std::cerr);
        qv::takeOverParameterThread (engine);
        engine.setSampleRate (static_cast<float> (rate));
        if (o.preset != juce::File())
        {
            if (! engine.setPresetToEngine (presetStream, false, "", ""))
            {
                std::cerr << "qv-jackloop: the engine refused the preset " << o.preset.getFullPathName() << std::endl;
                code = 3;
            }
        }
        else
        {
            std::vector<qv::RenderChainSpec> chains;
            for (const auto& id : o.modules)
            {
                qv::RenderChainSpec spec;
                if (! qv::playerChainSpec (id, spec))
                {
                    std::cerr << "qv-jackloop: the module library of " << o.shared.getFullPathName()
                              << " holds no usable module " << id << std::endl;
                    code = 1;
                    break;
                }
                chains.push_back (spec);
            }
            if (code == 0)
                code = qv::setUpRenderChain (engine, chains, o.sets, std::cerr);
        }
        if (code == 0)
        {
            qv::runParameterThread (engine);
            engine.setMaximumBlockSize (engineBlock);
            engine.prepare();
            qv::runParameterThread (engine);
            // From here the engine plays live: its parameter thread runs on
            // its own, as in the programs.
            engine.setOfflineRendering (false);

            Loop loop (engine, o.latency, engineBlock);
            juce::String problem;
            if (! loop.open (client, problem) || jack_activate (client) != 0)
            {
                std::cerr << "qv-jackloop: " << (problem.isNotEmpty() ? problem : "the client could not be activated")
                          << std::endl;
                code = 1;
            }
            else
            {
                // Printed after activation, when the ports exist, and flushed by std::endl, so a
                // program waiting on a pipe can connect as soon as it reads the line. The name is
                // asked from JACK, which may have changed it to keep it unique.
                std::cout << "ready " << jack_get_client_name (client) << " rate " << rate << " period " << period
                          << " latency " << o.latency << std::endl;
                int signal = 0;
                sigwait (&stopSignals, &signal);
                // On a normal stop the client is deactivated while loop is still alive, so that no
                // callback can reach it after it is destroyed at the end of this block.
                if (loop.serverWentAway())
                {
                    std::cerr << "qv-jackloop: the JACK server went away" << std::endl;
                    code = 1;
                }
                else
                    jack_deactivate (client);
            }
        }
        jack_client_close (client);
    }
    return code;
}
} // namespace

int main (int argc, char** argv)
{
    // The stop signals are taken by sigwait alone: blocked before any thread
    // (JACK's, the engine's) starts, so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }
    Options options;
    juce::String problem;
    if (! parseOptions (args, options, problem))
    {
        std::cerr << "qv-jackloop: " << problem << "\n" << usage;
        return 2;
    }
    return run (options, stopSignals);
}
