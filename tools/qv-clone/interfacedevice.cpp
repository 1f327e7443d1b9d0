/*
 * Plays an AudioProcessor through a JUCE device of type JACK, with a counting callback set between
 * the device manager and the AudioProcessorPlayer. Opening checks both client names against the
 * scanned lists, opens the device, then attaches processor and callback; closing undoes this in
 * reverse. The processor is borrowed by reference, so it has to outlive the playing state. The
 * getters ask the manager for its current device and give zero when there is none.
 */
#include "interfacedevice.h"

#include <cstdlib>

namespace qvclone
{
InterfaceDevice::InterfaceDevice()
{
    // The callback forwards each device call through this pointer without checking it, so it is
    // set before the callback can be registered.
    counter.player = &player;
}

InterfaceDevice::~InterfaceDevice()
{
    // Members are destroyed in reverse order of declaration, counter and player before the
    // manager, so they are detached here while all three still exist.
    close();
}

bool InterfaceDevice::open (const InterfaceOptions& options, juce::AudioProcessor& processor, std::string& error)
{
    // JUCE's JACK clients take no server name of their own: they find the
    // one JACK's clients are pointed at.
    if (! options.server.empty())
        ::setenv ("JACK_DEFAULT_SERVER", options.server.c_str(), 1);

    juce::AudioIODeviceType* jack = nullptr;
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            jack = type;
    if (jack == nullptr)
    {
        error = "this build plays no JACK devices";
        return false;
    }
    jack->scanForDevices();
    // The flag asks for input names: false lists the clients to play to, true those to record
    // from.
    const auto sinks = jack->getDeviceNames (false), sources = jack->getDeviceNames (true);
    if (sinks.isEmpty() && sources.isEmpty())
    {
        error = "no JACK server answered"
                + (options.server.empty() ? std::string() : " under the name \"" + options.server + "\"");
        return false;
    }
    const juce::String sendTo (options.sendTo), returnFrom (options.returnFrom);
    if (! sinks.contains (sendTo))
    {
        error = "no JACK client \"" + options.sendTo + "\" takes audio (clients with inputs: "
                + sinks.joinIntoString (", ").toStdString() + ")";
        return false;
    }
    if (! sources.contains (returnFrom))
    {
        error = "no JACK client \"" + options.returnFrom + "\" sends audio (clients with outputs: "
                + sources.joinIntoString (", ").toStdString() + ")";
        return false;
    }

    manager.setCurrentAudioDeviceType ("JACK", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = sendTo;
    setup.inputDeviceName = returnFrom;
    // The server sets the rate and the period; the first port each way.
    setup.sampleRate = 0;
    setup.bufferSize = 0;
    // With the defaults left on, JUCE would replace the channel bits set below with its own
    // selection.
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.inputChannels.setBit (0);
    setup.outputChannels.setBit (0);
    const auto problem = manager.setAudioDeviceSetup (setup, true);
    auto* device = manager.getCurrentAudioDevice();
    if (problem.isNotEmpty() || device == nullptr || ! device->isOpen())
    {
        error = "the JACK device could not be opened"
                + (problem.isNotEmpty() ? ": " + problem.toStdString() : std::string());
        return false;
    }
    if (device->getActiveInputChannels().isZero() || device->getActiveOutputChannels().isZero())
    {
        error = "the JACK device opened without an input and an output";
        return false;
    }
    // The processor goes in first: registering the callback on an open device starts the player,
    // which then prepares the processor at the device's rate and block size.
    player.setProcessor (&processor);
    manager.addAudioCallback (&counter);
    playing = true;
    return true;
}

void InterfaceDevice::close()
{
    // After a failed open or an earlier close there is nothing to detach, but the device is still
    // closed below.
    if (playing)
    {
        manager.removeAudioCallback (&counter);
        player.setProcessor (nullptr);
        playing = false;
    }
    manager.closeAudioDevice();
}

double InterfaceDevice::getSampleRate() const
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getCurrentSampleRate() : 0.0;
}

int InterfaceDevice::getPeriod() const
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
}

int InterfaceDevice::getXRunCount() const
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getXRunCount() : 0;
}

} // namespace qvclone
