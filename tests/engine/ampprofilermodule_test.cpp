// The bundled Amp Profiler module profiling one of the project's own amps:
// the British amp plays the module's test sequence as the device, its
// recording goes through the module's file route, and the module with its
// profile then plays the sequence again beside the device.

#include "tests/engine/modulefixture.h"

#include "circuits/convolution/audiofileloading.h"
#include "profiling/profilerclips.h"
#include "profiling/vexilprofiler.h"
#include "tests/support/answeringchooser.h"
#include "tests/support/bandlevels.h"

#include <cmath>

namespace ampprofilermodule_tests
{
namespace
{
using moduletest::PlayingModuleTest;

using qvtest::bandLevels;
using qvtest::shapeError;

class AmpProfilerModule : public PlayingModuleTest
{
protected:
    void SetUp() override
    {
        PlayingModuleTest::SetUp();
        // The module's stimuli and the analysis settings, as the build packs them.
        const juce::File packed (qvtest::binaryPath() + "/shared");
        const juce::File shared (sharedFolderPath);
        packed.getChildFile ("profiles/revexil_templates")
            .copyDirectoryTo (shared.getChildFile ("profiles/revexil_templates"));
        packed.getChildFile ("Q5_vexil.xml").copyFileTo (shared.getChildFile ("Q5_vexil.xml"));
        chooser = std::make_unique<qvtest::AnsweringChooser> ([this] (const qv::FileChooserRequest&) {
            answeredWhileBusy = answeredWhileBusy || engine.getBusyCounter() != 0;
            return juce::Array<juce::File> { recording };
        });
    }
    void TearDown() override
    {
        chooser.reset();
        PlayingModuleTest::TearDown();
    }

    juce::File recording;
    bool answeredWhileBusy = false;
    std::unique_ptr<qvtest::AnsweringChooser> chooser;
};

TEST_F (AmpProfilerModule, ProfilesTheBritishAmpFromItsRecording)
{
    constexpr double rate = 48000.0;
    jbuffer<float> left, right;
    ASSERT_GT (loadAudioFileToBuffers (sharedFolderPath + "/profiles/revexil_templates/test.opus", left, right, rate,
                                       true, -1, nullptr, true, true),
               int (rate));
    left.normalize (1.0f);
    std::vector<float> stimulus (size_t (left.getSize()));
    for (int i = 0; i < left.getSize(); ++i)
        stimulus[size_t (i)] = vexil::stimulusGain * left[i];

    // The device: the project's British amp playing the sequence.
    std::vector<float> played;
    {
        auto device = openBundled ("britishamp");
        played = play (*device, stimulus);
    }
    recording = folder.file ("British amp.wav");
    {
        jbuffer<float> b (int (played.size()));
        b.copyFrom (played.data(), int (played.size()));
        juce::String problem;
        ASSERT_TRUE (vexil::writeWavFile (recording, b, rate, 24, problem)) << problem;
    }

    auto module = openBundled ("ampprofiler");
    vexilprofilercore* core = nullptr;
    II_circuit* profiler = nullptr;
    for (auto* c : module->getCircuits())
    {
        if (auto* f = dynamic_cast<vexilprofilercircuit<float>*> (c))
            core = &f->getCore();
        if (auto* d = dynamic_cast<vexilprofilercircuit<double>*> (c))
            core = &d->getCore();
        if (core != nullptr && profiler == nullptr)
            profiler = c;
    }
    ASSERT_NE (core, nullptr);
    const auto before = play (*module, stimulus);

    module->say ("iPrimaryGainEngaged", 1, false);
    module->say ("getFilesAndProcess", 1, false);
    engine.deliverQueuedMessages();
    ASSERT_TRUE (core->isRunning()) << "the file route starts from the panel's message";
    EXPECT_EQ (module->getMessageValue ("MODULE_FRIENDLY_NAME").toString(), "British amp");

    // The engine's sample pump plays the module while the sequence runs;
    // here the test does, block by block, with the relay's turn after each.
    moduletest::Block block (1024);
    for (int i = 0; i < 20000 && core->isRunning(); ++i)
    {
        block.buffers.channel[0].fill (0.0f);
        {
            const juce::ScopedLock lock (engine.getProcessingLock());
            module->process (&block.buffers, nullptr, nullptr, nullptr, nullptr, 1024, 1, true);
        }
        core->deliverStepEvents();
        if (core->getState() == vexil::stateMuted && core->getABClipPath().isNotEmpty())
            profiler->setParameter ("vexilprofiler_play_demo", "Skip");
    }
    ASSERT_FALSE (core->isRunning());
    ASSERT_TRUE (core->isProfileActive());
    EXPECT_FALSE (answeredWhileBusy);
    EXPECT_EQ (engine.getBusyCounter(), 0);

    const auto after = play (*module, stimulus);
    const auto device = bandLevels (played, rate);
    const auto [worstBefore, rmsBefore] = shapeError (bandLevels (before, rate), device);
    const auto [worst, rms] = shapeError (bandLevels (after, rate), device);
    std::cout << "[ figure   ] Amp Profiler against the British amp over 100 Hz .. 8 kHz (third octaves): largest "
              << worst << " dB, RMS " << rms << " dB; before profiling " << worstBefore << " dB, RMS " << rmsBefore
              << " dB; " << core->getPassCounter() << " dynamics passes\n";
    EXPECT_LT (rms, rmsBefore) << "the profile brings the module closer to the device";
    EXPECT_LT (worst, 6.0);
}
} // namespace
} // namespace ampprofilermodule_tests
