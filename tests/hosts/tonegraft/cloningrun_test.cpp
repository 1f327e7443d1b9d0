// A whole cloning run as the program plays it, with a device on the audio
// interface: the countdown, the capture through all of the capture unit's
// tests, the fit on the fitting thread, the clone heard in audition, and the
// clone saved, while the audio thread keeps playing blocks. After prepare,
// none of those blocks may allocate.

#include "hosts/tonegraft/cloningprocessor.h"
#include "hosts/tonegraft/tonegraftapplication.h"

#include "presets/sharedfolder.h"
#include "tests/hosts/standalone/standalonetestsupport.h"
#include "tests/support/alloccount.h"
#include "tonegraft/engine/cloningblock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace cloningrun_tests
{
namespace
{
std::atomic<int64_t> audioNow { 0 };
int64_t audioClock() { return audioNow.load(); }

// Channels of the interface: the guitar and the device's return in, the
// monitors and the send to the device out.
constexpr int guitarIn = 0, returnIn = 1, monitorOut = 2, deviceOut = 3, channels = 4;
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// An amp-like device: a bright pre-filter, an asymmetric tanh and a dark
// post-filter, one block late on the interface.
struct Device
{
    float pre = 0.0f, post = 0.0f;
    float operator() (float x)
    {
        pre += 0.6f * (x - pre);
        const float y = std::tanh (4.0f * (x - 0.5f * pre) + 0.2f) - std::tanh (0.2f);
        post += 0.35f * (y - post);
        return 0.5f * post;
    }
};
} // namespace

TEST (CloningRunLong, CaptureFitAuditionAndSaveAllocateNothingOnTheAudioThread)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "this build does not count allocations";

    qvtest::scratchFolder folder ("qvtgrun");
    const auto previousShared = sharedFolderPath;
    sharedFolderPath = qvtest::makeSharedFolder (folder.getFile().getChildFile ("shared")).getFullPathName();

    tonegraftApp::FitOptions options;
    options.fixedSeed = true;
    options.seed = 58;
    jAudioProcessorCloning processor ([options] { return tonegraftApp::makeEngineParts (options); });
    processor.setClockForTesting (&audioClock);
    processor.setPlayConfigDetails (channels, channels, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    processor.setRouting (guitarIn, returnIn, monitorOut, monitorOut, deviceOut, false);
    processor.createEngine();
    ASSERT_TRUE (processor.setMode (jAudioProcessorCloning::modeCloning));

    juce::AudioBuffer<float> buffer (channels, blockSize);
    std::vector<float> sent (blockSize, 0.0f);
    juce::MidiBuffer midi;
    Device device;
    long allocations = 0;
    int64_t countedSamples = 0;
    int64_t played = 0;
    float guitar = 0.0f;
    // One block through the interface: the return is what the device made
    // of the last block's send.
    auto block = [&] {
        buffer.clear();
        for (int i = 0; i < blockSize; ++i)
        {
            buffer.setSample (guitarIn, i, guitar * std::sin (2.0f * juce::MathConstants<float>::pi * 196.0f * (float) (played + i) / (float) rate));
            buffer.setSample (returnIn, i, device (sent[(size_t) i]));
        }
        {
            const qvtest::AllocationCount count;
            processor.processBlock (buffer, midi);
            allocations += count.allocations();
        }
        countedSamples += blockSize;
        played += blockSize;
        std::copy (buffer.getReadPointer (deviceOut), buffer.getReadPointer (deviceOut) + blockSize, sent.begin());
        audioNow.store ((int64_t) std::llround ((double) played * 1e9 / rate));
    };

    const auto started = std::chrono::steady_clock::now();
    auto wall = [&] { return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(); };
    int n = 0;
    while (processor.getStage() != kvtTG::stageDone && processor.getStage() != kvtTG::stageFailed && wall() < 480.0)
    {
        block();
        // The program's timer, every 50 ms of audio, on the message thread.
        if (++n % 5 == 0)
            processor.serviceEngine();
        if (processor.getStage() == kvtTG::stageFitting)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_EQ (processor.getStage(), kvtTG::stageDone)
        << processor.getStatusText() << " " << processor.takeErrorText() << " after " << wall() << " s";
    EXPECT_EQ (processor.getMode(), jAudioProcessorCloning::modeAudition);

    // The player plays the clone: it sounds, and the device is sent nothing.
    guitar = 0.3f;
    float monitorPeak = 0.0f, sendPeak = 0.0f;
    for (int k = 0; k < (int) (2.0 * rate) / blockSize; ++k)
    {
        block();
        monitorPeak = std::max (monitorPeak, buffer.getMagnitude (monitorOut, 0, blockSize));
        sendPeak = std::max (sendPeak, buffer.getMagnitude (deviceOut, 0, blockSize));
    }
    EXPECT_GT (monitorPeak, 0.01f);
    EXPECT_TRUE (std::isfinite (monitorPeak));
    EXPECT_EQ (sendPeak, 0.0f);

    // Saved while the audio runs on: the clone file is there and the blocks
    // around the save allocate nothing either.
    const auto clone = folder.getFile().getChildFile ("Run Clone.tg");
    std::atomic<bool> saving { true };
    std::thread save ([&] {
        processor.saveClone (clone.getFullPathName());
        saving = false;
    });
    while (saving.load())
    {
        block();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    save.join();
    for (int k = 0; k < 20; ++k)
        block();
    EXPECT_TRUE (clone.existsAsFile());
    EXPECT_GT (clone.getSize(), 1000);

    EXPECT_GE ((double) countedSamples / rate, 60.0) << "a run of at least a minute of audio";
    EXPECT_EQ (allocations, 0) << "over " << (double) countedSamples / rate << " s of audio";
    processor.destroyEngine();
    sharedFolderPath = previousShared;
}
} // namespace cloningrun_tests
