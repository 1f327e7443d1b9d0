#pragma once

#include "interfacedevice.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The capture and fit of qv-clone capture and the comparison of qv-clone
// esr, for any device under test: the subcommands that capture a plug-in
// bundle and the factory clones' generator, which plays our own amps in
// this process, run the same steps.
namespace qvclone
{
// What the run's fit matches and how it is fed.
struct FitSettings
{
    float tone[4] = { 5, 5, 5, 5 };
    bool bassGuitar = false;
    float levelDb = 0.0f;
    int block = 512;
    std::uint64_t seed = 1;
    bool singleThread = false;
    double timeoutSeconds = 1800.0;
    // What the run's failures begin with.
    std::string program = "qv-clone capture";
};

// Makes the device under test for the rate and block size (not yet
// prepared); null after printing its problem.
using DeviceMaker = std::function<std::unique_ptr<juce::AudioPluginInstance> (double rate, int block)>;

struct CaptureOutcome
{
    // The device's own latency as the capture measured it, -1 unknown.
    int latency = -1;
    double fitSeconds = 0.0;
};

// The rate the captures and comparisons run at.
constexpr double cloningRate = 48000.0;

// Captures the device and fits a clone through the cloning program's
// processor, the statuses, countdown and progress printed to log, and saves
// the clone to out unless it is the default File. 0 done, 1 when the run
// failed (its text on err) and nothing was saved.
int captureAndFit (const FitSettings& settings, const DeviceMaker& makeDevice, const juce::File& out,
                   std::ostream& log, std::ostream& err, CaptureOutcome& outcome);

// The same with the device under test on a JACK server, reached through an
// audio interface and played in real time at the server's rate and period
// (the settings' block is not used).
int captureAndFitOnInterface (const FitSettings& settings, const InterfaceOptions& device, const juce::File& out,
                              std::ostream& log, std::ostream& err, CaptureOutcome& outcome);

// How a clone follows its device on audio it was not fitted on.
// The ESR is taken over the audio band: both outputs pass one second-order
// high-pass at this frequency first.
constexpr double subAudioHz = 10.0;

struct EsrFigures
{
    double esr = 0.0;
    // The same with DC and what lies under subAudioHz left in.
    double esrWithSubAudio = 0.0;
    // The ESR with the clone's polarity turned, NaN unless the device turns it.
    double turnedEsr = 0.0;
    bool polarityTurned = false;
    // The device's output moved earlier by this many samples to line up.
    int lag = 0, searchedFrom = 0, searchedTo = 0;
    double deviceLevelDb = 0.0;
    // The clone's level against the device's in the octave bands from 63 Hz
    // to 16 kHz; NaN where the device is silent.
    std::vector<double> bandsDb;
    std::vector<float> deviceAligned, cloneAligned;
};

// Plays the mono input through the device (prepared here) and through the
// clone's bytes, lines them up at the strongest correlation up to bound
// samples of device latency and works the figures out; false with the
// problem stated.
bool compareWithDevice (const std::string& cloneBytes, juce::AudioPluginInstance& device,
                        const juce::AudioBuffer<float>& input, int bound, int block, EsrFigures& figures,
                        std::string& error);

// The bundled guitar DI of the shared folder (sharedFolderPath, found as the
// programs find it when empty); false with the problem stated.
bool readBundledDI (juce::AudioBuffer<float>& input, std::string& error);
} // namespace qvclone
