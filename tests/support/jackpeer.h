#pragma once

// A JACK client of a test's own, standing where a guitarist's interface is:
// header-only, for the test programs that link libjack.

#include <jack/jack.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <vector>

namespace qvtest
{
// The guitarist's side: one output that plays a signal into the program and
// two inputs that record what the program sends back. Playing and recording
// start together at the first period after arm().
class jackPeer
{
public:
    ~jackPeer() { close(); }

    bool open (const juce::String& server, juce::String& problem)
    {
        jack_status_t status {};
        client = jack_client_open ("qvjkpeer", (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                   server.toRawUTF8());
        if (client == nullptr)
        {
            problem = "the test's JACK client could not open (status " + juce::String ((int) status) + ")";
            return false;
        }
        name = jack_get_client_name (client);
        out = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        in[0] = jack_port_register (client, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in[1] = jack_port_register (client, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (out == nullptr || in[0] == nullptr || in[1] == nullptr)
        {
            problem = "the test's JACK ports could not be registered";
            return false;
        }
        jack_set_process_callback (client, processThunk, this);
        jack_set_xrun_callback (client, xrunThunk, this);
        if (jack_activate (client) != 0)
        {
            problem = "the test's JACK client could not be activated";
            return false;
        }
        return true;
    }

    void close()
    {
        if (client == nullptr)
            return;
        jack_deactivate (client);
        jack_client_close (client);
        client = nullptr;
    }

    // While idle only. A looping signal repeats and nothing is recorded.
    void setSignal (std::vector<float> samples, bool repeat, size_t recordLength)
    {
        signal = std::move (samples);
        loop = repeat;
        for (auto& r : recorded)
            r.assign (recordLength, 0.0f);
    }
    void arm() { state.store (armed); }
    void stop() { state.store (idle); }
    bool waitUntilRecorded (int timeoutMs) const
    {
        for (int waited = 0; state.load() != done; waited += 20)
        {
            if (waited > timeoutMs)
                return false;
            juce::Thread::sleep (20);
        }
        return true;
    }
    // Periods the server reported lost, by any client, since opening.
    int getXRunCount() const noexcept { return xruns.load(); }
    // Periods this client was called for since opening: what any client of
    // the server got on this machine at that time.
    long getCycleCount() const noexcept { return cycles.load(); }
    const std::vector<float>& recording (int channel) const { return recorded[(size_t) channel]; }

    // Audio ports of other clients than the server's and this one, sorted.
    juce::StringArray programPorts (bool inputs) const
    {
        juce::StringArray names;
        if (const char** ports = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                 inputs ? JackPortIsInput : JackPortIsOutput))
        {
            for (int i = 0; ports[i] != nullptr; ++i)
            {
                const juce::String port (ports[i]);
                if (! port.startsWith ("system:") && ! port.startsWith (name + ":"))
                    names.add (port);
            }
            jack_free (ports);
        }
        names.sort (true);
        return names;
    }

    // Our output into every program input (and the server's capture ports
    // out of them), every program output into our inputs, in order.
    bool patchInto (const juce::StringArray& programIns, const juce::StringArray& programOuts)
    {
        const juce::String ours = name + ":out";
        for (const auto& port : programIns)
        {
            if (const int r = jack_connect (client, ours.toRawUTF8(), port.toRawUTF8()); r != 0 && r != EEXIST)
                return false;
            for (const auto* capture : { "system:capture_1", "system:capture_2" })
                jack_disconnect (client, capture, port.toRawUTF8());
        }
        for (int i = 0; i < juce::jmin (2, programOuts.size()); ++i)
            if (const int r = jack_connect (client, programOuts[i].toRawUTF8(), jack_port_name (in[i])); r != 0 && r != EEXIST)
                return false;
        return true;
    }

private:
    enum State
    {
        idle,
        armed,
        playing,
        done
    };

    static int processThunk (jack_nframes_t frames, void* self)
    {
        static_cast<jackPeer*> (self)->process ((size_t) frames);
        return 0;
    }

    static int xrunThunk (void* self)
    {
        static_cast<jackPeer*> (self)->xruns.fetch_add (1);
        return 0;
    }

    void process (size_t frames)
    {
        cycles.fetch_add (1);
        auto* o = static_cast<float*> (jack_port_get_buffer (out, (jack_nframes_t) frames));
        const float* i[2] = { static_cast<float*> (jack_port_get_buffer (in[0], (jack_nframes_t) frames)),
                              static_cast<float*> (jack_port_get_buffer (in[1], (jack_nframes_t) frames)) };
        int s = state.load();
        if (s == armed)
        {
            position = 0;
            s = playing;
            state.store (playing);
        }
        if (s != playing || signal.empty())
        {
            std::fill (o, o + frames, 0.0f);
            return;
        }
        for (size_t k = 0; k < frames; ++k)
        {
            const size_t at = position + k;
            o[k] = loop ? signal[at % signal.size()] : (at < signal.size() ? signal[at] : 0.0f);
            for (int c = 0; c < 2; ++c)
                if (at < recorded[(size_t) c].size())
                    recorded[(size_t) c][at] = i[c][k];
        }
        position += frames;
        if (! loop && position >= recorded[0].size())
            state.store (done);
    }

    jack_client_t* client = nullptr;
    juce::String name;
    jack_port_t* out = nullptr;
    jack_port_t* in[2] {};
    std::vector<float> signal;
    std::vector<float> recorded[2];
    bool loop = false;
    size_t position = 0;
    std::atomic<int> state { idle };
    std::atomic<int> xruns { 0 };
    std::atomic<long> cycles { 0 };
};

// The lag (0..maxLag) at which the recording best matches the reference,
// by cross-correlation over the reference's first `span` samples.
inline int findLatency (const std::vector<float>& recording, const float* reference, int span, int maxLag)
{
    int best = -1;
    double bestScore = -1.0;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        if ((size_t) (lag + span) > recording.size())
            break;
        double dot = 0.0, energy = 0.0;
        for (int n = 0; n < span; ++n)
        {
            const double r = recording[(size_t) (lag + n)];
            dot += r * reference[n];
            energy += r * r;
        }
        const double score = energy > 0.0 ? dot / std::sqrt (energy) : 0.0;
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

} // namespace qvtest
