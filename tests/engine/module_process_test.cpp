#include "tests/engine/modulefixture.h"

#include "circuits/framework/denormal.h"
#include "circuits/framework/qualitymode.h"

#include <cmath>

namespace module_process_tests
{
namespace
{

using namespace moduletest;

namespace
{
void run (jcModule& module, Block& block, int count, int channels = 1, bool freeRunning = false,
          channelbuffers* second = nullptr)
{
    module.process (&block.buffers, second, nullptr, nullptr, nullptr, count, channels, freeRunning);
}

double rms (const float* x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (to - from));
}
} // namespace

TEST_F (ModuleTest, ResampleModeFollowsPreferenceAndRate)
{
    struct Case
    {
        float rate;
        int preference;
        bool quality;
        int mode;
    };
    const Case cases[] = {
        { 44100.0f, 0, false, 0 }, { 44100.0f, 1, false, 1 }, { 48000.0f, 1, false, 1 },
        { 88200.0f, 1, false, 0 }, { 96000.0f, 1, false, 0 }, { 96000.0f, 1, true, 1 },
        { 88000.0f, 1, false, 0 }, { 44100.0f, 2, false, 2 }, { 96000.0f, 2, false, 2 },
        { 22050.0f, 2, false, 0 }, { 48000.0f, 3, false, 0 },
    };
    for (const auto& c : cases)
    {
        engine.setSampleRate (c.rate);
        setQualityModeIgnoreSR (c.quality);
        juce::ValueTree state ("module");
        state.setProperty ("iResamplePreference", c.preference, nullptr);
        auto module = make (archive (lineNetwork ({ "qvtest source" })), state);
        module->reset();
        EXPECT_EQ (module->getResampleMode(), c.mode) << c.rate << " Hz, preference " << c.preference;
        const double circuitRate = c.mode == 1 ? 2.0 * c.rate : c.mode == 2 ? 0.5 * c.rate : c.rate;
        EXPECT_DOUBLE_EQ (module->findCircuit (2)->sampleRate, circuitRate);
        release (module);
    }
    setQualityModeIgnoreSR (false);
}

// The circuits run on twice or half the samples, and a tone in the audio
// band comes back at the level the closed-form design gives: both order-4
// elliptic low-passes at the tone's frequency at the higher rate, times the
// pair averaging and the sample repetition, cos(pi x) each. A 20 kHz tone,
// above the half rate's Nyquist frequency, is removed before the circuits
// see it.
TEST_F (ModuleTest, HalvedAndDoubledRatesKeepTheAudioBand)
{
    qv::ellipticfilter<4, 1> design;
    design.setupEllipticLowPass (4, 1.0, 0.25, 0.25, -0.8);
    const auto expectedDb = [&design] (double x) {
        const double h = std::abs (design.cascade.response (x));
        const double c = std::cos (juce::MathConstants<double>::pi * x);
        return 20.0 * std::log10 (h * h * c * c);
    };

    const int count = 512;
    struct Case
    {
        int preference;
        double frequency;
    };
    for (const auto& c : { Case { 1, 1000.0 }, Case { 1, 5000.0 }, Case { 2, 1000.0 }, Case { 2, 5000.0 },
                           Case { 2, 20000.0 } })
    {
        juce::ValueTree state ("module");
        state.setProperty ("iResamplePreference", c.preference, nullptr);
        auto module = make (archive (lineNetwork ({ "qvtest source" })), state);
        module->reset();
        auto& counter = dynamic_cast<source<float>&> (*module->findCircuit (2));

        Block block (count);
        double phase = 0.0, inRms = 0.0, outRms = 0.0;
        for (int b = 0; b < 16; ++b)
        {
            for (int i = 0; i < count; ++i, phase += c.frequency / 48000.0)
                block.left()[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * phase);
            inRms = rms (block.left(), 0, count);
            run (*module, block, count);
            outRms = rms (block.left(), 0, count);
        }
        EXPECT_EQ (counter.calls, 16L * (c.preference == 1 ? 2 * count : count / 2));
        const double gainDb = 20.0 * std::log10 (outRms / inRms);
        const double higherRate = c.preference == 1 ? 96000.0 : 48000.0;
        if (c.frequency < 10000.0)
            EXPECT_NEAR (gainDb, expectedDb (c.frequency / higherRate), 0.05)
                << "preference " << c.preference << ", " << c.frequency << " Hz";
        else
            EXPECT_LT (gainDb, -30.0);
        release (module);
    }
}

// The rate converters' pairing rules, sample by sample.
TEST_F (ModuleTest, HalvingCarriesAndDoublingHolds)
{
    auto module = make (archive (lineNetwork ({})));
    module->reset();

    float out[8] {};
    const float first[4] = { 1, 2, 3, 4 }, second[4] = { 5, 6, 7, 8 };
    module->halveRate (first, 4, out, 2, 0);
    EXPECT_EQ (out[0], 0.5f); // the first sample with the carried 0
    EXPECT_EQ (out[1], 2.5f);
    module->halveRate (second, 4, out, 2, 0);
    EXPECT_EQ (out[0], 4.5f); // the last sample of the previous block
    EXPECT_EQ (out[1], 6.5f);

    // Odd lengths write one pair more when carrying, then pair plainly.
    module->reset();
    const float odd[5] = { 2, 4, 6, 8, 10 };
    module->halveRate (odd, 5, out, 2, 1);
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[1], 5.0f);
    EXPECT_EQ (out[2], 9.0f);
    module->halveRate (odd, 5, out, 2, 1);
    EXPECT_EQ (out[0], 3.0f);
    EXPECT_EQ (out[1], 7.0f);

    const float in[3] = { 1, -2, 3 };
    float doubled[7] {};
    module->doubleRate (in, 3, doubled, 6, 0);
    EXPECT_EQ (std::vector<float> (doubled, doubled + 6), (std::vector<float> { 1, 1, -2, -2, 3, 3 }));
    module->doubleRate (in, 3, doubled, 7, 0);
    EXPECT_EQ (doubled[6], 3.0f);
    release (module);
}

TEST_F (ModuleTest, SecondaryInputsKeepTheHostRate)
{
    juce::ValueTree state ("module");
    state.setProperty ("iResamplePreference", 1, nullptr);
    auto module = make (archive ("<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
                                 "<circuit stockname=\"moduleinput secondary\" SUID=\"2\"><nodemap MODULEINPUT=\"b\"/></circuit>"
                                 "<circuit stockname=\"qvtest probe\" SUID=\"3\"><nodemap In=\"a\" InB=\"b\" Out=\"o\"/></circuit>"
                                 "<circuit stockname=\"moduleoutput\" SUID=\"4\"><nodemap MODULEOUTPUT=\"o\"/></circuit>"
                                 "</circuitnetwork>"),
                        state);
    module->reset();
    EXPECT_EQ (module->getResampleMode(), 1);
    Block block (16, 0.25f), other (16, 0.75f);
    run (*module, block, 16, 1, false, &other.buffers);
    EXPECT_EQ (module->getTrailingInputs(), 2);
    EXPECT_EQ (module->getResampleMode(), 0);
    EXPECT_EQ (block.left()[15], 0.25f);
    release (module);
}

// A feedback loop that reaches its bound would play the bound, a constant
// full-scale DC, for good: the module is silenced from that block on, the
// player is told once, and a bypass asks for the reset after which it
// plays (and here runs away) again.
TEST_F (ModuleTest, ALoopThatRunsAwaySilencesTheModuleUntilItsReset)
{
    juce::ValueTree state ("module");
    juce::ValueTree loopGain ("circuit");
    loopGain.setProperty ("circuitname", "simplegain", nullptr);
    loopGain.setProperty ("suid", 3, nullptr);
    loopGain.setProperty ("m_fGainCoeff", 2.0, nullptr);
    state.appendChild (loopGain, nullptr);
    auto module = make (archive ("<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"in\"/></circuit>"
                                 "<circuit stockname=\"summation_2\" SUID=\"2\"><nodemap In0=\"in\" In1=\"back\" Out=\"out\"/></circuit>"
                                 "<circuit stockname=\"simplegain\" SUID=\"3\"><nodemap In=\"out\" Out=\"back\"/></circuit>"
                                 "<circuit stockname=\"moduleoutput\" SUID=\"9\"><nodemap MODULEOUTPUT=\"out\"/></circuit>"
                                 "</circuitnetwork>"),
                        state);
    module->reset();
    const auto play = [&] {
        float peak = 0.0f;
        for (int b = 0; b < 4; ++b)
        {
            Block block (64, 0.1f);
            run (*module, block, 64, 1, true);
            for (int i = 0; i < 64; ++i)
                peak = std::max (peak, std::abs (block.left()[i]));
        }
        return peak;
    };
    EXPECT_EQ (play(), 0.0f);
    const auto notice = module->takeLoopNotice();
    EXPECT_TRUE (notice.contains ("a feedback loop in its circuit ran away")) << notice;
    EXPECT_TRUE (notice.contains (module->getName())) << notice;
    EXPECT_EQ (play(), 0.0f);
    EXPECT_TRUE (module->takeLoopNotice().isEmpty()) << "told once; silent blocks run no circuit";

    EXPECT_FALSE (module->takeLoopResetRequest());
    module->setEnabled (false);
    module->setEnabled (true);
    EXPECT_TRUE (module->takeLoopResetRequest());
    module->reset();
    play();
    EXPECT_FALSE (module->takeLoopNotice().isEmpty()) << "after the reset its circuits run again";
    release (module);
}

// A module whose circuits make what is no number plays silence and is
// started again by the parameter thread unasked (a filter state gone to
// infinity used to stay silent for good); one that keeps making it is not
// reset after every block, but a second of audio later, then two, four and
// at most eight.
TEST_F (ModuleTest, AModuleWhoseCircuitsMakeNoNumberStartsAgainAtLongerWaits)
{
    juce::ValueTree state ("module");
    for (const auto& [suid, gain] : { std::pair { 2, 1e38 }, std::pair { 3, 1e38 }, std::pair { 4, -1e38 } })
    {
        juce::ValueTree g ("circuit");
        g.setProperty ("circuitname", "simplegain", nullptr);
        g.setProperty ("suid", suid, nullptr);
        g.setProperty ("m_fGainCoeff", gain, nullptr);
        state.appendChild (g, nullptr);
    }
    // +inf and -inf summed.
    auto module = make (archive ("<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"in\"/></circuit>"
                                 "<circuit stockname=\"simplegain\" SUID=\"2\"><nodemap In=\"in\" Out=\"a\"/></circuit>"
                                 "<circuit stockname=\"simplegain\" SUID=\"3\"><nodemap In=\"a\" Out=\"b\"/></circuit>"
                                 "<circuit stockname=\"simplegain\" SUID=\"4\"><nodemap In=\"a\" Out=\"c\"/></circuit>"
                                 "<circuit stockname=\"summation_2\" SUID=\"5\"><nodemap In0=\"b\" In1=\"c\" Out=\"out\"/></circuit>"
                                 "<circuit stockname=\"moduleoutput\" SUID=\"9\"><nodemap MODULEOUTPUT=\"out\"/></circuit>"
                                 "</circuitnetwork>"),
                        state);
    module->reset();
    const int block = 480, rate = (int) module->getSampleRate();
    std::vector<double> resets;
    for (int at = 0; at < 20 * rate; at += block)
    {
        Block b (block, 0.1f);
        run (*module, b, block, 1, true);
        for (int i = 0; i < block; ++i)
            ASSERT_EQ (b.left()[i], 0.0f) << at;
        if (! module->hasLoopWork())
            continue;
        module->recoverIfDue();
        if (! module->hasLoopWork())
            resets.push_back ((double) (at + block) / rate);
    }
    const std::vector<double> expected { 0.01, 1.01, 3.01, 7.01, 15.01 };
    ASSERT_EQ (resets.size(), expected.size());
    for (size_t i = 0; i < resets.size(); ++i)
        EXPECT_NEAR (resets[i], expected[i], 0.011) << i;
    EXPECT_TRUE (module->takeLoopNotice().isEmpty()) << "no loop ran away";
    release (module);
}

// A secondary input the caller gives no buffer reads silence, whatever
// cursor an earlier block (or a test) left it.
TEST_F (ModuleTest, SecondaryInputsWithoutBuffersReadSilence)
{
    auto module = make (archive ("<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
                                 "<circuit stockname=\"moduleinput secondary\" SUID=\"2\"><nodemap MODULEINPUT=\"b\"/></circuit>"
                                 "<circuit stockname=\"qvtest probe\" SUID=\"3\"><nodemap In=\"a\" InB=\"b\" Out=\"o\"/></circuit>"
                                 "<circuit stockname=\"moduleoutput\" SUID=\"4\"><nodemap MODULEOUTPUT=\"o\"/></circuit>"
                                 "</circuitnetwork>"));
    module->reset();
    Block block (16, 0.25f), other (16, 0.75f), stale (16, 0.5f);
    run (*module, block, 16, 1, true, &other.buffers);
    auto* secondary = module->findCircuit (2);
    EXPECT_EQ (secondary->getOutputValuePtr (0)[0], 0.75f);

    secondary->setBlockBuffers (stale.left(), nullptr);
    run (*module, block, 16, 1, true);
    EXPECT_EQ (secondary->getOutputValuePtr (0)[0], 0.0f);
    release (module);
}

// Exact zeros are skipped; a wake-up or the sample pump runs the circuits
// all the same, and a woken block that stays below the threshold still
// leaves as exact zeros.
TEST_F (ModuleTest, SilentBlocksAreSkippedUnlessWoken)
{
    juce::ValueTree defaults ("module");
    juce::ValueTree dc ("circuit");
    dc.setProperty ("suid", 2, nullptr);
    dc.setProperty ("fOffset", 0.5, nullptr);
    defaults.appendChild (dc, nullptr);
    auto module = make (archive (lineNetwork ({ "qvtest source" }), defaults));
    module->reset();
    EXPECT_EQ (module->getInputLevel(), 0.0f);
    auto& counter = dynamic_cast<source<float>&> (*module->findCircuit (2));

    Block block (32, 0.0f);
    run (*module, block, 32);
    EXPECT_EQ (counter.calls, 0);
    EXPECT_EQ (block.left()[0], 0.0f);

    run (*module, block, 32, 1, true); // the sample pump
    EXPECT_EQ (counter.calls, 32);
    EXPECT_EQ (block.left()[0], 0.5f);

    // The output level now holds the module awake for its release time.
    block.buffers.channel[0].fill (0.0f);
    run (*module, block, 32);
    EXPECT_EQ (counter.calls, 64);

    // A woken block of tiny values is processed once and zeroed.
    module->reset();
    counter.storeAndApplyParameter ("fOffset", 1e-6, false, true);
    block.buffers.channel[0].fill (0.0f);
    module->say ("anything", 1, false); // wakes every module
    EXPECT_TRUE (module->isAwake());
    run (*module, block, 32);
    EXPECT_EQ (counter.calls, 96);
    EXPECT_FALSE (module->isAwake());
    EXPECT_EQ (block.left()[31], 0.0f);
    run (*module, block, 32);
    EXPECT_EQ (counter.calls, 96);

    // A block above the threshold runs and raises the input level.
    block.buffers.channel[0].fill (1e-5f);
    run (*module, block, 32);
    EXPECT_EQ (counter.calls, 128);
    EXPECT_GT (module->getInputLevel(), 3.0269694e-6f);
    release (module);
}

TEST_F (ModuleTest, DenormalGuardFlushesTinyOutput)
{
    auto module = make (archive (lineNetwork ({ "qvtest source" })));
    module->reset();
    Block block (4, 0.0f, 2);
    block.left()[0] = 0.5f;
    block.left()[1] = 1e-9f;
    block.right()[2] = -1e-9f;
    block.right()[3] = 0.25f;
    run (*module, block, 4, 2);
    EXPECT_EQ (block.left()[0], qv::antiDenormal (0.5f));
    EXPECT_EQ (block.left()[1], 0.0f);
    EXPECT_EQ (block.right()[2], 0.0f);
    EXPECT_EQ (block.right()[3], 0.25f);
    release (module);
}

TEST_F (ModuleTest, EnableFadeRampsUpOverOneHundredMilliseconds)
{
    auto module = make (archive (lineNetwork ({})));
    module->reset();
    const int n = 4800; // 100 ms at 48 kHz
    Block block (n + 10, 1.0f);
    EXPECT_TRUE (module->applyEnableFade (&block.buffers, n + 10, 1, true));
    const float step = 1000.0f / (48000.0f * 100.0f);
    EXPECT_FLOAT_EQ (block.left()[0], step);
    EXPECT_NEAR (block.left()[2399], 0.5f, 1e-3f);
    EXPECT_EQ (block.left()[n + 5], 1.0f); // the fade ended
    Block again (8, 1.0f);
    EXPECT_FALSE (module->applyEnableFade (&again.buffers, 8, 1, true));
    EXPECT_EQ (again.left()[0], 1.0f);
    EXPECT_TRUE (module->applyEnableFade (&again.buffers, 8, 1, false)); // fade B is still armed
    release (module);
}

TEST_F (ModuleTest, PrepareRunsThePhasesUnderTheEditingProtocol)
{
    auto module = make (archive (lineNetwork ({ "qvtest probe" })));
    auto& probe = dynamic_cast<qvtest::probe<float>&> (*module->findCircuit (2));
    probe.replay = true;
    probe.storeAndApplyParameter ("fDepth", 0.5, false, false);
    probe.calls.clear();
    module->prepare (true, true, true, true);
    EXPECT_EQ (engine.getBusyCounter(), 0);
    EXPECT_GE (engine.getMaxBusyCounter(), 1);
    EXPECT_EQ (probe.preparePhase, 4);
    EXPECT_EQ (probe.resets, 1);
    ASSERT_FALSE (probe.calls.empty()); // replayed after its reset
    EXPECT_EQ (probe.calls[0].name, "fDepth");
    // The order is rebuilt by the prepare itself, never by the next block.
    EXPECT_FALSE (module->isOrderDirty());
    EXPECT_EQ (module->getProcessingOrder().size(), 3u);

    // Only the first flag: the analyses and the mode, no model update.
    probe.sampleRate = -1.0;
    module->prepare (true, false, false, false);
    EXPECT_EQ (probe.preparePhase, 3);
    EXPECT_EQ (probe.sampleRate, -1.0);
    EXPECT_EQ (probe.resets, 1);
    release (module);
}

// What circuits ask of their module and, through it, of the engine.
TEST_F (ModuleTest, CircuitsReachTheModuleAndTheEngine)
{
    juce::ValueTree state ("module");
    state.setProperty ("iResamplePreference", 1, nullptr);
    auto module = make (archive ("<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
                                 "<circuit stockname=\"qvtest source\" SUID=\"2\" bIsOversampled=\"1\" x=\"30\" y=\"-4\">"
                                 "<nodemap In=\"a\" Out=\"b\"/></circuit>"
                                 "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
                                 "</circuitnetwork>"),
                        state);
    auto* circuit = dynamic_cast<jcCircuit<float>*> (module->findCircuit (2));
    ASSERT_NE (circuit, nullptr);
    EXPECT_EQ (circuit->getSchematicPosition(), juce::Point<float> (30.0f, -4.0f));

    circuit->requestModulePrepare();
    EXPECT_EQ (module->getResampleMode(), 1);
    EXPECT_DOUBLE_EQ (circuit->sampleRate, 4.0 * 48000.0); // oversampled in a doubling module
    EXPECT_GE (engine.getMaxBusyCounter(), 1);
    EXPECT_FALSE (module->isOrderDirty());

    EXPECT_EQ (circuit->getModuleProperty ("MODULE_ENABLE"), juce::var (1));
    circuit->setModuleProperty ("MODULE_ENABLE", 1, {}, true);
    EXPECT_FALSE (module->isEnabled());
    circuit->setTextColour (0xff102030);
    EXPECT_EQ (module->getStateTree()["text_and_vector_colour"].toString(), "ff102030");

    circuit->startFreeRunning();
    ASSERT_EQ (engine.getSamplePump().size(), 1u);
    EXPECT_EQ (engine.getSamplePump()[0], module.get());
    circuit->stopFreeRunning();
    EXPECT_TRUE (engine.getSamplePump().empty());
    circuit->setGlobalSetting ("tempoChanged", 1);
    EXPECT_EQ (engine.getSettings()["tempoChanged"], juce::var (1));
    EXPECT_EQ (module->getAudioLock(), &engine.getProcessingLock());

    // An oversampled circuit runs twice per module sample: 2 x 2 x 16.
    module->setEnabled (true);
    module->reset();
    Block block (16, 0.5f);
    module->process (&block.buffers, nullptr, nullptr, nullptr, nullptr, 16, 1, false);
    EXPECT_EQ (dynamic_cast<source<float>&> (*circuit).calls, 64);
    release (module);
}
} // namespace
} // namespace module_process_tests
