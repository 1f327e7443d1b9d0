#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

// One of our own modules (or a short chain of them) as a device under test,
// played in this process by an engine set up the way qv-render sets one up:
// the capture and the comparison need neither the plug-in bundle nor a
// plug-in host, and the engine's parameter work runs between blocks on the
// calling thread, so the device plays the same samples on every run.
namespace qvclone
{
struct EngineModule
{
    // A module of the library: its UUID or its name.
    juce::String id;
    // NAME=VALUE, each as the module's controls send it.
    juce::StringArray settings;
};

// The modules in chain A, each where a player puts it, set and ready to be
// prepared; null with the problem stated. The shared folder's module
// library must hold them (sharedFolderPath names it when the first engine
// of the process is made).
std::unique_ptr<juce::AudioPluginInstance> makeEngineDevice (const std::vector<EngineModule>& modules, double rate,
                                                             std::string& error);
} // namespace qvclone
