// The cloning program's processor: its modes and routing, a whole cloning
// run over the engine's stand-in collaborators, every CloningInterface
// operation, host blocks cut to the prepared size, the audio thread's
// try-lock, allocation-free blocks, and real VST3 plug-ins as the device
// under test.

#include "hosts/tonegraft/cloningprocessor.h"
#include "hosts/tonegraft/plugindutwindow.h"
#include "hosts/tonegraft/tonegraftapplication.h"

#include "engine/engine.h"

#include "engine/modulelibrary.h"
#include "presets/sharedfolder.h"
#include "tests/engine/probeplugin.h"
#include "tests/hosts/standalone/standalonetestsupport.h"
#include "tests/support/alloccount.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"
#include "tests/tonegraft/engine/enginefakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <limits>
#include <thread>

namespace cloningprocessor_tests
{
namespace
{
using namespace kvtTG;

juce::File cloningSharedFolder()
{
    static qvtest::scratchFolder folder ("qvtgproc");
    static const juce::File shared = qvtest::makeSharedFolder (folder.getFile().getChildFile ("shared"));
    return shared;
}

std::atomic<int64_t> fakeNow { 0 };
int64_t fakeClock() { return fakeNow.load(); }
constexpr int64_t second = 1000000000;

// Channels of the host buffer in these tests.
constexpr int guitarIn = 0, returnIn = 1, monitorOut = 2, deviceOut = 3, hostChannels = 4;

// The collaborators the last engine was made from.
struct MadeParts
{
    tgfakes::FakeCaptureUnit* unit1 = nullptr;
    tgfakes::FakeCaptureUnit* unit2 = nullptr;
    tgfakes::FakeProfiler* profiler = nullptr;
    tgfakes::FakeCloneFiles* files = nullptr;
    int engines = 0;
};

TGEngineParts makeFakeParts (MadeParts& made, std::unique_ptr<tgfakes::FakeCloneFiles> files = nullptr,
                             std::unique_ptr<tgfakes::FakeCaptureUnit> u1 = nullptr)
{
    TGEngineParts parts;
    if (u1 == nullptr)
        u1 = std::make_unique<tgfakes::FakeCaptureUnit>();
    auto u2 = std::make_unique<tgfakes::FakeCaptureUnit>();
    made.unit1 = u1.get();
    made.unit2 = u2.get();
    parts.firstUnit = std::move (u1);
    parts.secondUnit = std::move (u2);
    made.profiler = nullptr;
    parts.makeProfiler = [&made] {
        auto p = std::make_unique<tgfakes::FakeProfiler>();
        made.profiler = p.get();
        return p;
    };
    if (files == nullptr)
        files = std::make_unique<tgfakes::FakeCloneFiles>();
    made.files = files.get();
    parts.cloneFiles = std::move (files);
    ++made.engines;
    return parts;
}

class CloningProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousShared = sharedFolderPath;
        sharedFolderPath = cloningSharedFolder().getFullPathName();
        fakeNow = 100 * second;
        processor = std::make_unique<jAudioProcessorCloning> ([this] {
            if (duringBuild)
                duringBuild();
            return makeFakeParts (made, std::move (nextFiles), std::move (nextUnit));
        });
        processor->setClockForTesting (&fakeClock);
        processor->prepareToPlay (48000.0, 512);
        processor->setRouting (guitarIn, returnIn, monitorOut, monitorOut, deviceOut, false);
    }
    void TearDown() override
    {
        processor.reset();
        sharedFolderPath = previousShared;
    }

    // One block: the guitar channel carries g(i), the return r(i), the other
    // channels a marker that must never come out.
    void block (int n, float guitar = 0.25f, float ret = -0.5f)
    {
        buffer.setSize (hostChannels, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (guitarIn, i, guitar * std::sin (0.01f * (float) (offset + i)));
            buffer.setSample (returnIn, i, ret * std::cos (0.013f * (float) (offset + i)));
            buffer.setSample (monitorOut, i, 9.0f);
            buffer.setSample (deviceOut, i, 9.0f);
        }
        input.setSize (hostChannels, n, false, false, true);
        for (int c = 0; c < hostChannels; ++c)
            input.copyFrom (c, 0, buffer, c, 0, n);
        offset += n;
        processor->processBlock (buffer, midi);
    }

    float peak (int channel) const { return buffer.getMagnitude (channel, 0, buffer.getNumSamples()); }
    float maxDifference (int channel, int fromChannel, float gain) const
    {
        float d = 0.0f;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            d = std::max (d, std::abs (buffer.getSample (channel, i) - gain * input.getSample (fromChannel, i)));
        return d;
    }

    // A run from the countdown to the recording.
    void startRecording()
    {
        processor->createEngine();
        ASSERT_TRUE (processor->setMode (3));
        block (256);
        fakeNow += 6 * second;
        block (256);
        ASSERT_EQ (processor->getStage(), stageRecording);
    }

    // A run through its recording, its evaluation by the message thread and
    // the block after it, to the profiler's run on the fitting thread.
    void startFit()
    {
        startRecording();
        made.unit1->blockStatus = stimCapAllDone;
        block (256);
        block (256);
        processor->serviceEngine();
        block (256);
        processor->serviceEngine();
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return made.profiler != nullptr && made.profiler->runs.load() == 1; }, 5000));
    }

    juce::String previousShared;
    MadeParts made;
    // Runs inside the factory; the clone files of the next engine.
    std::function<void()> duringBuild;
    std::unique_ptr<tgfakes::FakeCloneFiles> nextFiles;
    // The first capture unit of the next engine.
    std::unique_ptr<tgfakes::FakeCaptureUnit> nextUnit;
    std::unique_ptr<jAudioProcessorCloning> processor;
    juce::AudioBuffer<float> buffer, input;
    juce::MidiBuffer midi;
    int offset = 0;
};

// Modes and routing -----------------------------------------------------------------------------

TEST_F (CloningProcessorTest, MonitorModeFeedsTheGuitarToTheDeviceAndTheReturnToTheMonitors)
{
    processor->createEngine();
    processor->setOutputLevelDb (-6.0f);
    ASSERT_TRUE (processor->setMode (1));
    block (512);
    EXPECT_LT (maxDifference (deviceOut, guitarIn, processor->getDeviceGain()), 1e-7f);
    EXPECT_GT (peak (deviceOut), 0.1f);
    EXPECT_LT (maxDifference (monitorOut, returnIn, 1.0f), 1e-7f);
    // Inputs of channels that carry no output are not passed through.
    EXPECT_EQ (peak (guitarIn), 0.0f);
    EXPECT_EQ (peak (returnIn), 0.0f);

    float g, r, m, o;
    ASSERT_TRUE (processor->getLevels (g, r, m, o));
    EXPECT_FLOAT_EQ (g, input.getMagnitude (guitarIn, 0, 512));
    EXPECT_FLOAT_EQ (r, input.getMagnitude (returnIn, 0, 512));
    EXPECT_FLOAT_EQ (m, r);
    EXPECT_NEAR (o, g * 0.5f, 1e-3f);

    // Two monitor channels, and an unset channel that gives silence.
    processor->setRouting (guitarIn, returnIn, monitorOut, guitarIn, -1, false);
    block (300);
    EXPECT_LT (maxDifference (monitorOut, returnIn, 1.0f), 1e-7f);
    EXPECT_LT (maxDifference (guitarIn, returnIn, 1.0f), 1e-7f);
    EXPECT_EQ (peak (deviceOut), 0.0f);
}

TEST_F (CloningProcessorTest, IdleIsSilentOffPlaysTheGigProcessorAndNoEngineIsSilent)
{
    // Mode 1 without an engine.
    ASSERT_TRUE (processor->setMode (1));
    block (256);
    for (int c = 0; c < hostChannels; ++c)
        EXPECT_EQ (peak (c), 0.0f) << c;

    processor->createEngine();
    ASSERT_TRUE (processor->setMode (4));
    block (256);
    for (int c = 0; c < hostChannels; ++c)
        EXPECT_EQ (peak (c), 0.0f) << c;

    // Mode 0 is the gig-mode processor exactly.
    jAudioProcessorGigEnabled plain;
    plain.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (processor->setMode (0));
    for (int b = 0; b < 4; ++b)
    {
        block (512);
        juce::AudioBuffer<float> other (input);
        plain.processBlock (other, midi);
        for (int c = 0; c < hostChannels; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (c, i), other.getSample (c, i)) << "channel " << c << " sample " << i;
    }
}

TEST_F (CloningProcessorTest, AuditionRunsTheEngineAndSendsTheDeviceNothing)
{
    processor->createEngine();
    ASSERT_TRUE (processor->setMode (2));
    block (512);
    EXPECT_EQ (processor->getCloningBlock()->status, engineStatus::audition);
    EXPECT_EQ (peak (deviceOut), 0.0f);
}

// The clone heard in audition leaves through the player's output stage: the
// default clone on the bundled DI, as it is and twice as loud, and with
// samples that are no number or far past full scale, stays finite and at or
// under the ceiling; the device's return in monitor mode stays the dry
// return with only its non-finite samples silenced.
TEST_F (CloningProcessorTest, TheAuditionPlaysThroughTheOutputStageAndTheMonitorIsScrubbed)
{
    const auto di = qvtest::guitarDi (1);
    ASSERT_FALSE (di.empty());
    struct Case
    {
        const char* what;
        float gain;
        bool spoiled;
    };
    const Case cases[] = { { "the DI", 1.0f, false }, { "twice the DI", 2.0f, false }, { "a spoiled DI", 1.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor->createEngine();
        ASSERT_TRUE (processor->setMode (2));
        float monitorPeak = 0.0f;
        bool finite = true;
        for (size_t at = 0; at + 512 <= di.size(); at += 512)
        {
            buffer.setSize (hostChannels, 512, false, false, true);
            buffer.clear();
            for (int i = 0; i < 512; ++i)
                buffer.setSample (guitarIn, i, c.gain * di[at + (size_t) i]);
            if (c.spoiled && at % 8192 == 0)
            {
                buffer.setSample (guitarIn, 10, std::numeric_limits<float>::quiet_NaN());
                buffer.setSample (guitarIn, 20, std::numeric_limits<float>::infinity());
                buffer.setSample (guitarIn, 30, 1e30f);
            }
            processor->processBlock (buffer, midi);
            for (int i = 0; i < 512; ++i)
            {
                const float v = buffer.getSample (monitorOut, i);
                finite = finite && std::isfinite (v);
                monitorPeak = std::max (monitorPeak, std::abs (v));
            }
        }
        EXPECT_TRUE (finite);
        EXPECT_LE (monitorPeak, 0.75f);
        EXPECT_GT (monitorPeak, 0.05f);
    }

    ASSERT_TRUE (processor->setMode (1));
    buffer.setSize (hostChannels, 256, false, false, true);
    for (int i = 0; i < 256; ++i)
        buffer.setSample (returnIn, i, i == 7 ? std::numeric_limits<float>::quiet_NaN()
                                               : (i == 9 ? -std::numeric_limits<float>::infinity() : 3.0f * di[(size_t) i]));
    input.makeCopyOf (buffer);
    processor->processBlock (buffer, midi);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (buffer.getSample (monitorOut, i), (i == 7 || i == 9) ? 0.0f : input.getSample (returnIn, i)) << i;
}

// A cloning run ---------------------------------------------------------------------------------

TEST_F (CloningProcessorTest, ARunCountsDownRecordsFitsAndLetsThePlayerHearTheClone)
{
    EXPECT_FALSE (processor->setMode (3)) << "no engine";
    EXPECT_EQ (processor->getMode(), 0);

    processor->createEngine();
    ASSERT_TRUE (processor->setMode (3));
    // The capture was started on this thread, before any block.
    EXPECT_EQ (made.unit1->rewinds, 1);
    EXPECT_EQ (made.unit1->resets, 1);
    EXPECT_EQ (processor->getStage(), stageCountdown);

    juce::StringArray shown;
    for (int s = 0; s < 6; ++s)
    {
        block (256);
        shown.add (processor->getCountdownText());
        EXPECT_EQ (processor->getStatusText(), "Cloning starts in ");
        fakeNow += second / 2;
        block (256);
        fakeNow += second / 2;
    }
    EXPECT_EQ (shown, juce::StringArray ({ "5", "4", "3", "2", "1", "0" }));
    EXPECT_EQ (made.unit1->processed, 0) << "nothing recorded during the countdown";
    EXPECT_EQ (peak (deviceOut), 0.0f);

    block (256);
    EXPECT_EQ (processor->getStage(), stageRecording);
    EXPECT_EQ (processor->getStatusText(), "Recording - Hush!");
    EXPECT_EQ (made.unit1->processed, 1);
    block (256);
    EXPECT_EQ (made.unit1->processed, 2) << "the engine runs once per block";
    EXPECT_EQ (peak (monitorOut), 0.0f) << "nothing is monitored during a run";

    made.unit1->blockStatus = stimCapAllDone;
    block (256);
    block (256);
    EXPECT_EQ (processor->getStage(), stageRecorded);
    EXPECT_EQ (processor->getStatusText(), "Done recording");
    EXPECT_EQ (made.unit1->evaluations, 0);

    // The message thread evaluates the capture; the next block starts the fit.
    processor->serviceEngine();
    EXPECT_EQ (made.unit1->evaluations, 1);
    block (256);
    EXPECT_EQ (processor->getStage(), stageFitting);
    EXPECT_EQ (processor->getStatusText(), "Crunching numbers!");
    processor->serviceEngine();
    ASSERT_NE (made.profiler, nullptr);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return made.profiler->runs.load() == 1; }, 5000));
    block (256);
    block (256);
    EXPECT_EQ (processor->getStage(), stageFitting);
    // Capture done (its half) and the fake's half-way fit.
    EXPECT_FLOAT_EQ (processor->getProgress(), 0.75f);

    made.profiler->finishNow = true;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! made.profiler->running.load(); }, 5000));
    block (256);
    block (256);
    EXPECT_EQ (processor->getStage(), stageDone);
    EXPECT_EQ (processor->getStatusText(), "Done!");
    EXPECT_FLOAT_EQ (processor->getProgress(), 1.0f);
    EXPECT_EQ (processor->getMode(), 2);
    EXPECT_TRUE (processor->takeErrorText().isEmpty());
}

TEST_F (CloningProcessorTest, FailuresEndTheRunWithTheirTexts)
{
    struct Case
    {
        int32_t captureStatus;
        const char* status;
        const char* failure;
    };
    const char* const dropout = "A dropout was detected! Check cables,\ndisable noise gate and try again.";
    for (const auto& c : { Case { stimCapLostSignal, "Lost signal!", dropout },
                           Case { stimCapNoiseGate, "Noise gate detected!", dropout },
                           Case { stimCapIncomplete, "Recording was unsuccessful", "The cloning failed!\nUnknown cause." } })
    {
        SCOPED_TRACE (c.status);
        startRecording();
        made.unit1->blockStatus = c.captureStatus;
        // The unit answers in this block; the processor acts on it in the next.
        block (256);
        block (256);
        EXPECT_EQ (processor->getStage(), stageFailed);
        EXPECT_EQ (processor->getStatusText(), c.status);
        EXPECT_EQ (processor->takeErrorText(), c.failure);
        EXPECT_TRUE (processor->takeErrorText().isEmpty()) << "taken once";
        block (256);
        EXPECT_EQ (processor->getStage(), stageFailed) << "final";
    }

    // A fit that is stopped.
    ASSERT_NO_FATAL_FAILURE (startFit());
    made.profiler->setKeepRunning (false);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! made.profiler->running.load(); }, 5000));
    block (256);
    block (256);
    EXPECT_EQ (processor->getStage(), stageFailed);
    EXPECT_EQ (processor->getStatusText(), "Cloning was stopped");
    EXPECT_EQ (processor->takeErrorText(), "The cloning was stopped.");
}

TEST_F (CloningProcessorTest, ACountdownThatMissesTheSixthSecondStillStarts)
{
    processor->createEngine();
    ASSERT_TRUE (processor->setMode (3));
    block (256);
    fakeNow += 5 * second + second / 2;
    block (256);
    EXPECT_EQ (processor->getCountdownText(), "0");
    // An xrun: the next callback comes at 7.2 s.
    fakeNow += second + second / 2;
    block (256);
    EXPECT_EQ (processor->getStage(), stageRecording);
}

// CloningInterface ----------------------------------------------------------------------------------

TEST_F (CloningProcessorTest, EveryOperationWithoutAnEngineAnswersItsDefault)
{
    processor->createEngine();
    processor->destroyEngine();
    float g = 1, r = 1, m = 1, o = 1;
    EXPECT_FALSE (processor->getLevels (g, r, m, o));
    EXPECT_EQ (g + r + m + o, 0.0f);
    EXPECT_FALSE (processor->setLevels (1, 1, 1, 1));
    EXPECT_EQ (processor->getStage(), stageNoRun);
    EXPECT_FALSE (processor->setProgress (0.5f));
    EXPECT_EQ (processor->getProgress(), 0.0f);
    EXPECT_FALSE (processor->setStatusText ("x"));
    EXPECT_FALSE (processor->setCountdownText ("x"));
    EXPECT_FALSE (processor->setErrorText ("x"));
    EXPECT_TRUE (processor->getStatusText().isEmpty());
    EXPECT_TRUE (processor->getCountdownText().isEmpty());
    EXPECT_TRUE (processor->takeErrorText().isEmpty());
    EXPECT_FALSE (processor->saveClone ("/tmp/never"));
    EXPECT_FALSE (processor->setMatchTone (1, 2, 3, 4, true));
    EXPECT_FALSE (processor->setRefineParameters (1, 2, 3, 4, 5, 6, 0.5f, 0.5f));
    EXPECT_FALSE (processor->setMode (3));
    EXPECT_TRUE (processor->setMode (1));
    EXPECT_EQ (processor->getMode(), 1);
    EXPECT_TRUE (processor->setRouting (1, 0, 2, 3, 1, true));
    EXPECT_FALSE (processor->setPluginDUT (""));
    EXPECT_TRUE (processor->getPluginDUTName().isEmpty());
    EXPECT_FALSE (processor->isPluginDUTEditorShowing());
    processor->showPluginDUTEditor (true);
    EXPECT_FALSE (processor->isPluginDUTEditorShowing());
}

TEST_F (CloningProcessorTest, EveryOperationWithAnEngine)
{
    processor->createEngine();
    auto* firstEngine = processor->getCloningEngine();
    ASSERT_NE (firstEngine, nullptr);
    EXPECT_EQ (processor->getStage(), stageNoRun);

    EXPECT_TRUE (processor->setLevels (0.1f, 0.2f, 0.3f, 0.4f));
    float g, r, m, o;
    ASSERT_TRUE (processor->getLevels (g, r, m, o));
    EXPECT_EQ (juce::Array<float> ({ g, r, m, o }), juce::Array<float> ({ 0.1f, 0.2f, 0.3f, 0.4f }));
    EXPECT_TRUE (processor->setMode (4));
    ASSERT_TRUE (processor->getLevels (g, r, m, o));
    EXPECT_EQ (g + r + m + o, 0.0f) << "mode 4 clears the levels";

    EXPECT_TRUE (processor->setProgress (0.4f));
    EXPECT_FLOAT_EQ (processor->getProgress(), 0.4f);
    EXPECT_TRUE (processor->setStatusText ("status"));
    EXPECT_TRUE (processor->setCountdownText ("3"));
    EXPECT_TRUE (processor->setErrorText ("failed"));
    EXPECT_EQ (processor->getStatusText(), "status");
    EXPECT_EQ (processor->getCountdownText(), "3");
    EXPECT_EQ (processor->takeErrorText(), "failed");
    EXPECT_TRUE (processor->takeErrorText().isEmpty());

    // The controls reach the model with the next block that runs the engine.
    EXPECT_TRUE (processor->setMatchTone (1.0f, 2.0f, 3.0f, 4.0f, false));
    ASSERT_TRUE (processor->setMode (1));
    block (64);
    const auto& tone = processor->getCloningEngine()->getModelParameters().toneSettings;
    EXPECT_EQ (juce::Array<float> ({ tone.bass, tone.mid, tone.treble, tone.presence }),
               juce::Array<float> ({ 1.0f, 2.0f, 3.0f, 4.0f }));
    EXPECT_TRUE (tone.lowRange) << "a bass instrument";
    EXPECT_TRUE (processor->setRefineParameters (6.0f, -3.0f, 5.0f, 6.0f, 7.0f, 8.0f, 0.25f, 0.75f));
    block (64);
    const auto& p = processor->getCloningEngine()->getModelParameters();
    EXPECT_EQ (juce::Array<float> ({ p.gain, p.masterDb, p.toneSettings.bass, p.toneSettings.mid,
                                     p.toneSettings.treble, p.toneSettings.presence, p.chugAmount, p.sagAmount }),
               juce::Array<float> ({ 6.0f, -3.0f, 5.0f, 6.0f, 7.0f, 8.0f, 0.25f, 0.75f }));

    // The save runs the engine on this thread: written before the call returns.
    processor->getCloningEngine()->getAuditionState().valid = true;
    processor->getCloningBlock()->package.userWords[3] = 99;
    EXPECT_TRUE (processor->saveClone ("/clones/My amp"));
    EXPECT_EQ (processor->getCloningBlock()->status, engineStatus::cloneWritten);
    EXPECT_TRUE (juce::String (made.files->written).startsWith ("/clones/My amp"));
    EXPECT_EQ (processor->getCloningBlock()->package.userWords[3], 0u) << "emptied before the save";
    made.files->writeOk = false;
    EXPECT_TRUE (processor->saveClone ("/clones/Other"));
    EXPECT_EQ (processor->getCloningBlock()->status, engineStatus::cloneNotWritten);

    // A new engine during a run starts over.
    ASSERT_TRUE (processor->setMode (3));
    block (256);
    EXPECT_FALSE (processor->getStatusText().isEmpty());
    processor->createEngine();
    EXPECT_EQ (made.engines, 2);
    EXPECT_EQ (processor->getStage(), stageNoRun);
    EXPECT_TRUE (processor->getStatusText().isEmpty());
    EXPECT_TRUE (processor->getCountdownText().isEmpty());
    EXPECT_EQ (processor->getProgress(), 0.0f);
    block (256);
    EXPECT_EQ (peak (deviceOut), 0.0f);
}

TEST_F (CloningProcessorTest, TheCloningProgramsProcessorOffersTheInterfaceToItsEngine)
{
    const auto program = tonegraftApp::createProcessor();
    auto* cloning = dynamic_cast<jAudioProcessorCloning*> (program.get());
    ASSERT_NE (cloning, nullptr);
    EXPECT_EQ (program->getCloningInterface(), static_cast<CloningInterface*> (cloning));
    EXPECT_EQ (program->getEngine()->getCloningInterface(), static_cast<CloningInterface*> (cloning));
    // A run needs an engine; the program's factory gives it the real capture
    // units, clone files and profiler, and a retry's new engine starts again.
    cloning->prepareToPlay (48000.0, 512);
    EXPECT_FALSE (cloning->setMode (3));
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        cloning->createEngine();
        ASSERT_NE (cloning->getCloningEngine(), nullptr);
        ASSERT_TRUE (cloning->setMode (3));
        EXPECT_EQ (cloning->getStage(), stageCountdown);
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        juce::MidiBuffer none;
        cloning->processBlock (silence, none);
        EXPECT_EQ (cloning->getStage(), stageCountdown);
    }
    cloning->destroyEngine();
    EXPECT_FALSE (cloning->setMode (3));
}

TEST (CloningOutputLevel, UsesTheProgramsDbFactor)
{
    jAudioProcessorCloning processor;
    struct Case
    {
        float db, gain;
    };
    for (const auto& c : { Case { 0.0f, 1.0f }, Case { -6.0f, 0.50000f }, Case { 6.0f, 2.0000f },
                           Case { std::numeric_limits<float>::lowest(), 0.0f },
                           Case { std::numeric_limits<float>::quiet_NaN(), 0.0f } })
    {
        processor.setOutputLevelDb (c.db);
        EXPECT_NEAR (processor.getDeviceGain(), c.gain, 5e-4f) << c.db;
    }
    EXPECT_FLOAT_EQ ((processor.setOutputLevelDb (-6.0f), processor.getDeviceGain()), std::exp (-6.0f * 0.1155268f));
}

// Block lengths ---------------------------------------------------------------------------------------

TEST_F (CloningProcessorTest, LongAndOddHostBlocksAreCutToThePreparedSize)
{
    startRecording();
    struct Case
    {
        int samples, pieces;
    };
    for (const auto& c : { Case { 4096, 2 }, Case { 5001, 3 }, Case { 1, 1 }, Case { 2048, 1 }, Case { 2049, 2 } })
    {
        const int before = made.unit1->processed;
        block (c.samples);
        EXPECT_EQ (made.unit1->processed - before, c.pieces) << c.samples;
        EXPECT_LE (processor->getCloningBlock()->sampleCount, 2048u);
    }

    // Monitoring: every sample of a long block goes through, none invented.
    processor->setOutputLevelDb (0.0f);
    ASSERT_TRUE (processor->setMode (1));
    for (int n : { 4096, 9999, 17 })
    {
        block (n);
        EXPECT_LT (maxDifference (deviceOut, guitarIn, 1.0f), 1e-7f) << n;
        EXPECT_LT (maxDifference (monitorOut, returnIn, 1.0f), 1e-7f) << n;
    }

    // A host that announces long blocks gets pieces of its own size.
    processor->prepareToPlay (48000.0, 4096);
    ASSERT_TRUE (processor->setMode (3));
    EXPECT_EQ (processor->getPluginBlockSize(), 2048) << "no plug-in was loaded since";
}

TEST_F (CloningProcessorTest, BlocksAllocateNothingAfterPrepare)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "this build does not count allocations";
    processor->createEngine();
    // Every buffer this test touches exists before counting starts.
    buffer.setSize (hostChannels, 4096);
    input.setSize (hostChannels, 4096);
    for (int m : { 1, 2 })
    {
        ASSERT_TRUE (processor->setMode (m));
        block (512);
        const qvtest::AllocationCount count;
        for (int n : { 512, 4096, 333 })
        {
            // A Refine slider moved between blocks reaches the model inside one.
            processor->setRefineParameters (static_cast<float> (n % 7), -3.0f, 5.0f, 5.0f, 5.0f, 5.0f, 0.5f, 0.5f);
            block (n);
        }
        EXPECT_EQ (count.allocations(), 0) << "mode " << m;
    }
    ASSERT_TRUE (processor->setMode (3));
    {
        const qvtest::AllocationCount count;
        block (512);
        fakeNow += 6 * second;
        for (int b = 0; b < 6; ++b)
            block (4096);
        EXPECT_EQ (processor->getStage(), stageRecording);
        EXPECT_EQ (count.allocations(), 0) << "countdown and recording";
    }
}

// Threads --------------------------------------------------------------------------------------------

using CloningThreads = CloningProcessorTest;

TEST_F (CloningThreads, ABlockThatMeetsTheHeldLockPlaysSilenceAtOnce)
{
    processor->createEngine();
    ASSERT_TRUE (processor->setMode (1));
    std::promise<void> held, release;
    std::thread holder ([&] {
        const juce::ScopedLock sl (processor->getCloningLock());
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    block (512);
    for (int c = 0; c < hostChannels; ++c)
        EXPECT_EQ (peak (c), 0.0f) << c;
    release.set_value();
    holder.join();
    block (512);
    EXPECT_GT (peak (deviceOut), 0.1f);
}

// A capture unit that checks the device return it records is whole: the
// return channel carries a running sample count, so a block that skipped
// the engine shows as a jump. Done after a set number of samples.
class ContinuityUnit : public tgfakes::FakeCaptureUnit
{
public:
    static constexpr float step = 1.0f / 16777216.0f;  // exact for counts below 2^24

    bool process (CloningBlock& block) override
    {
        const uint32_t n = block.sampleCount;
        for (uint32_t i = 0; i < n; ++i)
        {
            const auto count = static_cast<int64_t> (std::lround (block.deviceReturn[i] / step));
            if (expected >= 0 && count != expected)
                lost.fetch_add (static_cast<int> ((count - expected) / static_cast<int64_t> (n)));
            expected = count + 1;
        }
        recorded += n;
        block.status = recorded >= length ? stimCapAllDone : stimCapRunning;
        return true;
    }

    uint32_t length = 0;
    uint32_t recorded = 0;
    int64_t expected = -1;
    std::atomic<int> lost { 0 };
};

// The wizard polls every getter while a capture runs, and the player moves
// a Refine slider: no block of the recording may skip the engine. The
// audio thread plays without pauses so that any block meeting a held lock
// or a lent engine is seen.
TEST_F (CloningThreads, ACaptureUnderPollingLosesNoBlock)
{
    constexpr int blockSize = 256;
    auto unit = std::make_unique<ContinuityUnit>();
    auto* recorder = unit.get();
    recorder->length = 1500 * blockSize;
    nextUnit = std::move (unit);
    processor->createEngine();
    ASSERT_TRUE (processor->setMode (3));
    fakeNow += 7 * second;

    std::atomic<bool> playing { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (hostChannels, blockSize);
        juce::MidiBuffer none;
        int64_t sample = 0;
        while (playing.load())
        {
            for (int i = 0; i < blockSize; ++i)
            {
                b.setSample (guitarIn, i, 0.1f);
                b.setSample (returnIn, i, static_cast<float> (sample++ % 16000000) * ContinuityUnit::step);
            }
            processor->processBlock (b, none);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // The message thread: every getter and a slider, a round a millisecond,
    // and the engine's service as the processor's timer gives it.
    const auto started = std::chrono::steady_clock::now();
    int rounds = 0;
    while (processor->getStage() != stageDone && std::chrono::steady_clock::now() - started < std::chrono::seconds (20))
    {
        float g, r, m, o;
        processor->getLevels (g, r, m, o);
        (void) processor->getStage();
        (void) processor->getMode();
        (void) processor->getProgress();
        (void) processor->getStatusText();
        (void) processor->getCountdownText();
        (void) processor->takeErrorText();
        (void) processor->getPluginDUTName();
        (void) processor->isPluginDUTEditorShowing();
        processor->setRefineParameters (static_cast<float> (rounds % 10), 0.0f, 5.0f, 5.0f, 5.0f, 5.0f, 0.5f, 0.5f);
        if (rounds % 50 == 0)
            processor->serviceEngine();
        if (made.profiler != nullptr && made.profiler->runs.load() > 0)
            made.profiler->finishNow = true;
        ++rounds;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    playing = false;
    audio.join();

    std::printf ("blocks lost from the capture under polling: %d (%d polling rounds)\n", recorder->lost.load(),
                 rounds);
    EXPECT_EQ (processor->getStage(), stageDone) << "the run ends with its clone";
    EXPECT_GE (recorder->recorded, recorder->length);
    EXPECT_EQ (recorder->lost.load(), 0);
    // The slider's last value reaches the model once the fit has ended and
    // the clone plays.
    for (int b = 0; b < 20 && processor->getCloningEngine()->getState() == 2; ++b)
    {
        block (64);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    block (64);
    EXPECT_EQ (processor->getCloningEngine()->getModelParameters().gain, static_cast<float> ((rounds - 1) % 10));
}

// Message-thread work that takes long must not stop the audio: the audio
// thread runs blocks while a factory builds an engine and while a clone
// file is written.
TEST_F (CloningThreads, BuildingAnEngineAndWritingACloneNeverHoldTheAudio)
{
    processor->createEngine();
    ASSERT_TRUE (processor->setMode (1));
    juce::AudioBuffer<float> audioBuffer (hostChannels, 512);
    juce::MidiBuffer audioMidi;
    // Runs blocks on an audio thread of its own; true when one finished
    // within a second with the signal still playing (or, with silent, as
    // silence).
    auto blockFromAnotherThread = [&] (bool expectSignal) {
        auto done = std::async (std::launch::async, [&] {
            for (int i = 0; i < 512; ++i)
                audioBuffer.setSample (guitarIn, i, 0.5f);
            processor->processBlock (audioBuffer, audioMidi);
            return audioBuffer.getMagnitude (deviceOut, 0, 512);
        });
        if (done.wait_for (std::chrono::seconds (1)) != std::future_status::ready)
            return false;
        return (done.get() > 0.1f) == expectSignal;
    };

    // A slow factory: the current engine keeps playing meanwhile.
    bool playedDuringBuild = false;
    duringBuild = [&] { playedDuringBuild = blockFromAnotherThread (true); };
    processor->createEngine();
    EXPECT_TRUE (playedDuringBuild);
    duringBuild = nullptr;

    // A slow disk: blocks during the write come back at once (silent: the
    // engine is busy saving), and the write completes.
    struct SlowFiles : tgfakes::FakeCloneFiles
    {
        std::function<bool()> duringWrite;
        bool audioAnswered = false;
        bool writeClone (const std::string& path, WHModelA<float>& m, ClonePackageTrailer& pkg) override
        {
            audioAnswered = duringWrite();
            return FakeCloneFiles::writeClone (path, m, pkg);
        }
    };
    auto files = std::make_unique<SlowFiles>();
    auto* slowFiles = files.get();
    slowFiles->duringWrite = [&] { return blockFromAnotherThread (false); };
    nextFiles = std::move (files);
    processor->createEngine();
    processor->getCloningEngine()->getAuditionState().valid = true;
    EXPECT_TRUE (processor->saveClone ("/clones/slow"));
    EXPECT_TRUE (slowFiles->audioAnswered);
    EXPECT_EQ (processor->getCloningBlock()->status, engineStatus::cloneWritten);
    EXPECT_TRUE (blockFromAnotherThread (true)) << "the engine is back after the save";
}

// An engine freed while its fit runs on the fitting thread: the thread is
// stopped and joined before the engine goes, with the audio running.
TEST_F (CloningThreads, DestroyingAnEngineDuringAFitJoinsItsThread)
{
    ASSERT_NO_FATAL_FAILURE (startFit());
    std::atomic<bool> playing { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (hostChannels, 256);
        juce::MidiBuffer none;
        while (playing)
            processor->processBlock (b, none);
    });
    const auto started = std::chrono::steady_clock::now();
    processor->destroyEngine();
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (1));
    playing = false;
    audio.join();
    EXPECT_EQ (processor->getStage(), stageNoRun);
}

// The fit's threads in this process, as the system lists them by name
// (other threads come and go with the runtime: a sanitizer's, JUCE's).
int runningThreads()
{
    int n = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == kvtTG::kFitThreadName)
            ++n;
    return n;
}

// Leaving a run while it fits, the three ways the wizard does it: Back
// (idle), Retry (a fresh engine, a new run) and closing the wizard (idle,
// no engine, off). Each ends the fit's thread within a second.
TEST_F (CloningThreads, LeavingARunDuringItsFitEndsTheFitWithinASecond)
{
    const std::pair<const char*, std::function<void()>> ways[] = {
        { "back", [&] { processor->setMode (4); } },
        { "retry", [&] { processor->createEngine(); processor->setMode (3); } },
        { "close", [&] { processor->setMode (4); processor->destroyEngine(); processor->setMode (0); } },
    };
    for (const auto& [name, leave] : ways)
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (runningThreads(), 0) << "a fit of an earlier run still runs";
        const int baseline = 0;
        ASSERT_NO_FATAL_FAILURE (startFit());
        EXPECT_EQ (runningThreads(), baseline + 1) << "the fit runs on a thread of its own";
        const auto started = std::chrono::steady_clock::now();
        leave();
        // The processor's timer keeps serving the engine, as it does in the
        // program: a fit not yet begun must not begin then either.
        bool back = false;
        while (std::chrono::steady_clock::now() - started < std::chrono::seconds (1) && ! back)
        {
            processor->serviceEngine();
            back = runningThreads() <= baseline;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        EXPECT_TRUE (back) << runningThreads() << " threads, " << baseline << " before the fit";
        std::printf ("%s: the fit's thread gone after %.3f s\n", name,
                     std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
        processor->destroyEngine();
        processor->setMode (0);
    }
}

// Plug-ins under test ------------------------------------------------------------------------------

// The known-plug-in list of the shared folder holding exactly the plug-in
// in this bundle; its identifier, or empty when the bundle is not built.
juce::String listBundle (const juce::File& bundle)
{
    if (! bundle.exists())
        return {};
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
        return {};
    juce::XmlElement known ("KNOWNPLUGINS");
    known.addChildElement (types.getFirst()->createXml().release());
    known.writeTo (jKnownPluginList::getKnownPluginsFile());
    jKnownPluginList::reload();
    return types.getFirst()->createIdentifierString();
}

class CloningPluginTest : public CloningProcessorTest
{
protected:
    void TearDown() override
    {
        processor.reset();
        jKnownPluginList::getKnownPluginsFile().deleteFile();
        jKnownPluginList::reload();
        CloningProcessorTest::TearDown();
    }
    qvtest::AlertRecorder alerts;
};

TEST_F (CloningPluginTest, TheTestGainReturnsHalfTheDeviceSignalOneBlockLater)
{
    const auto id = listBundle (qvtest::binaryDir().getChildFile ("testplugins/QVTestGain.vst3"));
    if (id.isEmpty())
        GTEST_SKIP() << "the test plug-ins are not built";
    processor->prepareToPlay (48000.0, 4096);
    ASSERT_TRUE (processor->setPluginDUT (id));
    EXPECT_EQ (processor->getPluginDUTIdentifier(), id);
    EXPECT_EQ (processor->getPluginDUTName(), "QV Test Gain");
    EXPECT_EQ (processor->getPluginDUT()->getBlockSize(), 4096) << "the larger of 2048 and the host's block";

    processor->createEngine();
    processor->setRouting (guitarIn, returnIn, monitorOut, monitorOut, deviceOut, true);
    ASSERT_TRUE (processor->setMode (1));
    juce::AudioBuffer<float> previous;
    for (int n : { 1000, 1000, 4096, 8192, 8192, 333 })
    {
        const int lastLength = previous.getNumSamples();
        block (n);
        EXPECT_EQ (peak (deviceOut), 0.0f) << "the hardware output carries nothing";
        // Within one host block the pieces are 4096 long; the first piece
        // hears the previous block's last piece.
        for (int i = 0; i < std::min (n, 4096); ++i)
        {
            const int back = lastLength - std::min (lastLength, 4096) + i;
            const float expected = lastLength > 0 && i < std::min (lastLength, 4096) && back < lastLength
                                       ? 0.5f * previous.getSample (guitarIn, back)
                                       : 0.0f;
            ASSERT_NEAR (buffer.getSample (monitorOut, i), expected, 1e-6f) << "block " << n << " sample " << i;
        }
        previous.makeCopyOf (input);
    }

    // A host that announces longer blocks later: the plug-in follows.
    processor->prepareToPlay (48000.0, 8192);
    EXPECT_EQ (processor->getPluginDUT()->getBlockSize(), 8192);
    block (8192);
    previous.makeCopyOf (input);
    block (8192);
    for (int i = 0; i < 8192; ++i)
        ASSERT_NEAR (buffer.getSample (monitorOut, i), 0.5f * previous.getSample (guitarIn, i), 1e-6f) << i;
    // A bad identifier: the list's alert, no plug-in, no identifier.
    EXPECT_FALSE (processor->setPluginDUT ("VST3-Nothing-1-2"));
    EXPECT_TRUE (processor->getPluginDUTIdentifier().isEmpty());
    EXPECT_EQ (processor->getPluginDUT(), nullptr);
    ASSERT_FALSE (alerts.texts().empty());
    EXPECT_TRUE (alerts.texts().back().contains ("was not found")) << alerts.texts().back();
    // The plug-in path without a plug-in is silent.
    block (512);
    EXPECT_EQ (peak (monitorOut), 0.0f);
}

TEST_F (CloningPluginTest, APluginWithOneInputGetsTheSignalOnBothChannelsInPiecesWithoutAllocating)
{
    // A plug-in in this process, one input and two outputs and no editor of
    // its own, that notes what it is given.
    auto log = std::make_shared<probetest::ProbeLog>();
    int channels = 0;
    bool sameOnBoth = true;
    const auto effect = [&] (juce::AudioBuffer<float>& b) {
        channels = b.getNumChannels();
        // Both channels must carry the device signal; the return is their sum.
        sameOnBoth = sameOnBoth && b.getNumChannels() == 2
                     && std::equal (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples(), b.getReadPointer (1));
        b.addFrom (0, 0, b, 1, 0, b.getNumSamples());
    };
    processor->setPluginMakerForTesting ([&] (const juce::String& id, double, int) -> std::unique_ptr<juce::AudioPluginInstance> {
        if (id != "mono")
            return nullptr;
        return std::make_unique<probetest::ProbePlugin> (1, 2, effect, log);
    });
    ASSERT_TRUE (processor->setPluginDUT ("mono"));
    ASSERT_FALSE (log->prepares.empty());
    EXPECT_EQ (log->prepares.back().second, 2048);
    processor->createEngine();
    processor->setRouting (guitarIn, returnIn, monitorOut, monitorOut, deviceOut, true);
    processor->setOutputLevelDb (0.0f);
    ASSERT_TRUE (processor->setMode (1));
    block (4096);
    juce::AudioBuffer<float> previous;
    previous.makeCopyOf (input);
    block (333);
    EXPECT_EQ (channels, 2);
    EXPECT_TRUE (sameOnBoth);
    // The return is the plug-in's first channel for the last piece (the
    // second half of the 4096 block).
    for (int i = 0; i < 333; ++i)
        ASSERT_NEAR (buffer.getSample (monitorOut, i), 2.0f * previous.getSample (guitarIn, 2048 + i), 1e-6f) << i;
    if (qvtest::AllocationCount::counting())
    {
        buffer.setSize (hostChannels, 20000);
        input.setSize (hostChannels, 20000);
        const qvtest::AllocationCount count;
        // Short blocks between long ones: the plug-in's buffer changes length
        // without reallocating.
        for (int n : { 333, 8192, 17, 4096, 20000 })
            block (n);
        EXPECT_EQ (count.allocations(), 0);
    }
    EXPECT_EQ (log->largestBlock, 2048) << "no piece longer than prepared";
    EXPECT_TRUE (sameOnBoth);

    // Without an editor of its own the plug-in gets the generic one.
    if (qvtest::ensureGui())
    {
        processor->showPluginDUTEditor (true);
        auto* window = dynamic_cast<editorProxyPseudoModalTG*> (processor->getPluginDUTWindow());
        ASSERT_NE (window, nullptr);
        EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getEditor()), nullptr);
        EXPECT_EQ (window->getEditor()->getName(), "Probe");
    }
    EXPECT_FALSE (processor->setPluginDUT ("other"));
    EXPECT_FALSE (processor->isPluginDUTEditorShowing());
    // The closed window's deletion is posted: let it run.
    qvtest::pump (50);
}

TEST_F (CloningPluginTest, OurOwnAmpPluginIsADeviceThatSounds)
{
    const auto id = listBundle (juce::File (qvtest::vst3BundleText));
    if (id.isEmpty())
        GTEST_SKIP() << "the VST3 bundle is not built";
    ASSERT_TRUE (processor->setPluginDUT (id)) << (alerts.texts().empty() ? juce::String() : alerts.texts().back());
    EXPECT_EQ (processor->getPluginDUT()->getBlockSize(), 2048);
    processor->createEngine();
    processor->setRouting (guitarIn, returnIn, monitorOut, monitorOut, deviceOut, true);
    ASSERT_TRUE (processor->setMode (1));
    float loudest = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        block (512, 0.3f);
        loudest = std::max (loudest, peak (monitorOut));
        ASSERT_TRUE (std::isfinite (peak (monitorOut)));
    }
    EXPECT_GT (loudest, 1e-3f);
    EXPECT_FALSE (processor->setPluginDUT (""));
    EXPECT_TRUE (processor->getPluginDUTName().isEmpty());
}

class CloningPluginWindowTest : public CloningPluginTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        CloningPluginTest::SetUp();
    }
};

TEST_F (CloningPluginWindowTest, TheEditorWindowOpensOnceFollowsTheEditorAndGoesWithThePlugin)
{
    const auto id = listBundle (qvtest::binaryDir().getChildFile ("testplugins/QVTestGain.vst3"));
    if (id.isEmpty())
        GTEST_SKIP() << "the test plug-ins are not built";
    ASSERT_TRUE (processor->setPluginDUT (id));
    processor->showPluginDUTEditor (true);
    ASSERT_TRUE (processor->isPluginDUTEditorShowing());
    auto* window = dynamic_cast<editorProxyPseudoModalTG*> (processor->getPluginDUTWindow());
    ASSERT_NE (window, nullptr);
    processor->showPluginDUTEditor (true);
    EXPECT_EQ (processor->getPluginDUTWindow(), window) << "one window";
    EXPECT_EQ (window->getTitleBar()->getTitle(), "3rd party plugin \"QV Test Gain\"");
    auto* editor = window->getEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "QV Test Gain");
    qvtest::pump (300);
    // The plug-in's editor is a window of its own inside ours: only the X
    // server's pixels show it.
    qvtest::savePng (qvtest::screenGrab (*window->getTopLevelComponent()),
                     qvtest::screenshotFile ("tonegraft_plugin_dut_window"));

    const auto before = window->getBounds();
    editor->setSize (editor->getWidth() + 100, editor->getHeight() + 50);
    EXPECT_EQ (window->getWidth(), before.getWidth() + 100);
    EXPECT_EQ (window->getHeight(), before.getHeight() + 50);

    // A new plug-in (here: none) closes the window and deletes its editor first.
    EXPECT_FALSE (processor->setPluginDUT (""));
    EXPECT_FALSE (processor->isPluginDUTEditorShowing());
    qvtest::pump (100);
}
} // namespace
} // namespace cloningprocessor_tests
