#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class CloningInterface;
class jSimpleArchive;

// Everything one cloning run chooses or measures on its way through the
// wizard's pages. One record for the process: the factory and every page
// hold it by pointer. Message thread only.
struct clonerWizardData
{
    enum DeviceKind { hardwareDevice = 0, softwareDevice = 1 };
    enum CloneType { noCloneType = -1, stackClone = 0, preClone = 1, stompClone = 2 };
    enum Instrument { noInstrument = -1, guitar = 0, bass = 1 };
    // The refine values, in the order the Refine page keeps them.
    enum RefineIndex { refineBass, refineMiddle, refineTreble, refineGain, refineChug, refineSag, refineMaster, refinePresence };

    int deviceKind = hardwareDevice;
    int cloneType = noCloneType;
    int instrument = noInstrument;
    // Bass, middle, treble, presence, 0 to 100. A stomp clone keeps the
    // pedal's tone in the third.
    std::array<float, 4> matchValues { 50.0f, 50.0f, 50.0f, 50.0f };
    std::array<float, 8> refineValues { 50.0f, 50.0f, 50.0f, 0.0f, 0.0f, 0.0f, 0.0f, 50.0f };
    // The level sent to the device, dB.
    float outputLevelDb = -12.0f;
    juce::String cloneFilePath;
    juce::String skin;

    jSimpleArchive* archive = nullptr;
    juce::Component* parent = nullptr;
    CloningInterface* cloning = nullptr;

    // Back to what a new run starts from; the output level and the three
    // pointers stay.
    void resetForRun();

    static clonerWizardData& get();
};

namespace qv
{
class CloudWebView;

// The run's process-wide flags.
struct ClonerWizardFlags
{
    // Set once the player has pressed "Let's get started": leaving the
    // cloner view asks first while it is set.
    std::atomic<bool> runStarted { false };
    // The main menu's "Global Audio & Midi Devices..." is enabled only while
    // this is set.
    std::atomic<bool> globalAudioMenu { true };
    // The device manager holds the program's global setup; the Routing page
    // clears it once it has applied a setup of its own.
    std::atomic<bool> globalSetup { true };
};
ClonerWizardFlags& clonerWizardFlags();

// What the wizard needs of the program shell, which sits above it: the shell
// installs these when it starts. Unset functions do nothing (and answer
// null or false), which is what the tests of a page alone get.
struct TonegraftWizardHost
{
    // The program's one device manager.
    std::function<juce::AudioDeviceManager*()> deviceManager;
    // Restores the global device setup unless it is already in place (and
    // then marks it so).
    std::function<void()> loadDeviceSetup;
    // Rebuilds the main window's menu bar, asynchronously.
    std::function<void()> refreshMainMenu;
    // Runs the out-of-process plug-in scan for a format ("VST3").
    std::function<void (const juce::String& formatName)> scanForPlugins;
    // The cloud page's embedded browser; null when the program cannot show
    // one (no WebKit), and the page then offers the system browser.
    std::function<std::unique_ptr<CloudWebView>()> createCloudWebView;
};
void setTonegraftWizardHost (TonegraftWizardHost host);
const TonegraftWizardHost& tonegraftWizardHost();

// The host's calls, safe without a host.
juce::AudioDeviceManager* wizardDeviceManager();
void wizardLoadDeviceSetup();
void wizardRefreshMainMenu();
void wizardScanForPlugins (const juce::String& formatName);
std::unique_ptr<CloudWebView> wizardCreateCloudWebView();
} // namespace qv
