#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

// The device under test of qv-clone capture and qv-clone esr: a VST3 bundle
// with an optional state and host parameter settings, loaded the same way
// for the capture and for the comparison so that both hear one device.
namespace qvclone
{
struct DeviceOptions
{
    std::string plugin;
    // The plug-in's own state bytes (a preset stream) or a host state.
    std::string state;
    // NAME=VALUE: a number is the host's 0..1 value, anything else the
    // parameter's own text for a value ("amp", "7.5").
    std::vector<std::string> settings;
};

// Takes --plugin, --state and --set at args[i] (moving i past the value);
// false when args[i] is none of them. error is set for a missing value.
bool takeDeviceOption (const std::vector<std::string>& args, size_t& i, DeviceOptions& options, std::string& error);

// The instance with its state and settings applied, not yet prepared; null
// with the problem stated.
std::unique_ptr<juce::AudioPluginInstance> openDevice (const DeviceOptions& options, double rate, int blockSize,
                                                       std::string& error);

// A one-line description: the plug-in's name and each setting as it took.
std::string describeDevice (juce::AudioPluginInstance& instance, const DeviceOptions& options);

// The parameter of that name (as the host lists it), or null.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name);
} // namespace qvclone
