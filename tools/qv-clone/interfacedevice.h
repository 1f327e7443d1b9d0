#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cstdint>
#include <string>

// The audio interface of qv-clone capture --jack: a JUCE audio device of
// type JACK, played by an AudioProcessorPlayer as the standalone shell plays
// its processor. The program's first output feeds the first input of one
// JACK client (the device under test, as an interface's output feeds an
// amp) and the first output of a client comes back into the program's
// first input. JUCE's device makes both connections itself, as it does for
// the device a player picks in the audio settings.
namespace qvclone
{
struct InterfaceOptions
{
    // The JACK client the program sends its stimulus to, and the one whose
    // output it records (the same client unless told otherwise).
    std::string sendTo, returnFrom;
    // The JACK server's name; empty for JACK's default.
    std::string server;
};

class InterfaceDevice
{
public:
    InterfaceDevice();
    ~InterfaceDevice();

    // Opens the device and starts playing the processor through it; false
    // with the problem stated. Message thread.
    bool open (const InterfaceOptions& options, juce::AudioProcessor& processor, std::string& error);
    // Stops the callbacks and takes the processor off the device.
    void close();

    double getSampleRate() const;
    int getPeriod() const;
    int getXRunCount() const;
    // Samples played since open; the audio thread counts them.
    int64_t samplesPlayed() const noexcept { return counter.samples.load (std::memory_order_relaxed); }

    InterfaceDevice (const InterfaceDevice&) = delete;
    InterfaceDevice& operator= (const InterfaceDevice&) = delete;

private:
    // The player's callback, counting what it plays so that the caller can
    // tell a stalled device from a slow run.
    struct CountingCallback : juce::AudioIODeviceCallback
    {
        juce::AudioProcessorPlayer* player = nullptr;
        std::atomic<int64_t> samples { 0 };

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override
        {
            player->audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
            samples.fetch_add (numSamples, std::memory_order_relaxed);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override { player->audioDeviceAboutToStart (device); }
        void audioDeviceStopped() override { player->audioDeviceStopped(); }
        void audioDeviceError (const juce::String& message) override { player->audioDeviceError (message); }
    };

    juce::AudioDeviceManager manager;
    juce::AudioProcessorPlayer player;
    CountingCallback counter;
    bool playing = false;
};
} // namespace qvclone
