// The amp profiler circuits: their per-sample routines, panel answers,
// stored responses, test-sequence start, clips and the profiling sequence
// driven by its messages, in the recording module of profilerrig.h.

#include "tests/profiling/profilerrig.h"

#include "circuits/convolution/audiofileloading.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "presets/hostservices.h"
#include "profiling/profilerclips.h"
#include "profiling/spectrumprofile.h"
#include "tests/support/alloccount.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <complex>
#include <future>
#include <thread>

namespace vexilprofiler_tests
{
namespace
{
using namespace profilerrig;
using V1 = vexil_profiler<float>;
using V3 = vexil_profiler_v3<float>;

// A peaking section of the kind an amplifier's voicing has, designed as the
// common cookbook does; its closed-form magnitude is the reference a
// profile of it is held to.
struct Peaking
{
    // Works out the five coefficients once, already divided by a0, so that process needs no
    // division. The feedback term a1 equals b1 because a peaking section has the same middle term
    // above and below. At f0 the gain comes to a squared: for 8 dB, a = 10^(8/40) = 1.585 and a *
    // a = 2.512, which is 8 dB again.
    Peaking (double fs, double f0, double dB, double q)
    {
        const double a = std::pow (10.0, dB / 40.0), w = 2.0 * kPi * f0 / fs, alpha = std::sin (w) / (2.0 * q);
        const double a0 = 1.0 + alpha / a;
        b0 = (1.0 + alpha * a) / a0;
        b1 = -2.0 * std::cos (w) / a0;
        b2 = (1.0 - alpha * a) / a0;
        a1 = b1;
        a2 = (1.0 - alpha / a) / a0;
    }
    // Runs one sample through the difference equation, keeping the last two inputs and outputs in
    // double and rounding to float only on return. The history lives in the object, so an instance
    // serves one signal, fed in order. The shifts go oldest first: writing x1 before x2 had taken
    // its value would lose a sample of history.
    float process (float x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return float (y);
    }
    // Evaluates the transfer function on the unit circle, with z standing for one sample of delay.
    // It reads the coefficients alone and leaves the filter history untouched, so a fresh
    // temporary object is enough to ask for a magnitude.
    double magnitudeDb (double f, double fs) const
    {
        const std::complex<double> z = std::polar (1.0, -2.0 * kPi * f / fs);
        const auto h = (b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
        return 20.0 * std::log10 (std::abs (h));
    }
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// Returns void because ASSERT_TRUE needs a function it can leave with a plain return. A failed
// write therefore ends this helper and marks the test as failed, but the calling test runs on with
// no usable file.
void writeWav (const juce::File& file, const std::vector<float>& samples, double rate = 48000.0)
{
    jbuffer<float> b (int (samples.size()));
    b.copyFrom (samples.data(), int (samples.size()));
    juce::String problem;
    ASSERT_TRUE (vexil::writeWavFile (file, b, rate, 24, problem)) << problem;
}

// The zero defaults double as the answer for a file that cannot be read as WAV, so a test
// comparing rate or length fails on values instead of on a null reader.
struct WavInfo
{
    double rate = 0;
    int channels = 0, bits = 0;
    juce::int64 length = 0;
};

// The stream is released to the reader, which owns it from then on; the true argument has JUCE
// delete it when the header cannot be parsed, so neither outcome leaks it.
WavInfo readWavInfo (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    return { reader->sampleRate, int (reader->numChannels), int (reader->bitsPerSample), reader->lengthInSamples };
}

// A profiler whose stimuli are the 2 s test sequence of the shared folder.
template <class Circuit>
struct Started
{
    // The order matters: the stimulus has to be on disk before the start, because a start without
    // it is refused and the sequence would not be running. Members are destroyed in reverse order
    // of declaration, so the rig goes first, then the alert recorder, and the shared folder last.
    Started()
    {
        writeOpus (shared.templates ("test.opus"), testSequence (2.0));
        rig = std::make_unique<Rig<Circuit>> ();
        rig->core().startTestSequence (false, false);
    }
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    std::unique_ptr<Rig<Circuit>> rig;
};
} // namespace

TEST (VexilProfilerRoutines, EachStateSelectsItsRoutine)
{
    Started<V3> s;
    auto& rig = *s.rig;
    auto& core = rig.core();
    ASSERT_TRUE (core.isRunning());
    const int n = core.getDynamicsStimulus().getSize();
    ASSERT_GT (n, 48000);

    // The expected value is a function, not a number, because each case restarts the sequence. It
    // looks the stimulus up after that restart rather than holding a sample read before it.
    struct Case
    {
        int state;
        float in;
        std::function<float()> expected;
    };
    const float x = 0.3f;
    const std::vector<Case> cases = {
        { 0, x, [&] { return x; } },
        { 99, x, [&] { return x; } },
        { vexil::stateMuted, x, [] { return 0.0f; } },
        { vexil::stateStepDone, x, [] { return 0.0f; } },
        // No cabinet file, no profile: the cabinet convolver is the identity.
        { vexil::stateReady, x, [&] { return x; } },
        { vexil::stateMeasuringDynamics, x, [&] { return 0.125f * core.getDynamicsStimulus()[0]; } },
        { vexil::stateRenderingDemo, x, [&] { return 0.125f * core.getDemoStimulus()[0]; } },
        { vexil::stateMeasuringResponse, x, [&] { return 0.125f * core.getResponseStimulus()[0]; } },
    };
    for (const auto& c : cases)
    {
        // Restarting before each case puts the stimulus back to its beginning, which is why the
        // expectations may use index 0. The state is forced afterwards, since the start sets a
        // state of its own.
        core.startTestSequence (false, false);
        core.setSequenceState (c.state);
        EXPECT_FLOAT_EQ (rig.step (c.in), c.expected()) << "state " << c.state;
    }

    // The dynamics routine records its input, plays its stimulus to the end
    // and then marks its step done: silence, and "Next" waiting.
    core.startTestSequence (false, false);
    // The input is a sawtooth from 0 to 0.099 that repeats every 100 samples, so a recording
    // shifted by one sample would show up in the last element. The n calls match the stimulus
    // length exactly: the last one stores element n - 1 and also moves the state on.
    core.setSequenceState (vexil::stateMeasuringDynamics);
    for (int i = 0; i < n; ++i)
        rig.step (float (i % 100) * 0.001f);
    EXPECT_FLOAT_EQ (core.getSimulatedDynamics()[n - 1], float ((n - 1) % 100) * 0.001f);
    EXPECT_EQ (core.getState(), vexil::stateStepDone);
    EXPECT_EQ (core.getPendingStep(), vexil::Step::dynamics);
    // Between the end of the step and the delivery of its event the circuit stays silent, even
    // with 0.5 at its input. Only the delivery below handles the waiting step and chooses the next
    // state.
    EXPECT_FLOAT_EQ (rig.step (0.5f), 0.0f);
    rig.deliver();
    EXPECT_EQ (rig.module.engine.editor.posted.size(), 0u); // delivered back to the circuit
    // CHANNEL 0 is clean: no gain change, straight on to the response test.
    EXPECT_EQ (core.getState(), vexil::stateMeasuringResponse);

    // The response routine ends on the call that finds the analysis
    // complete, and that call passes its input through.
    core.startTestSequence (false, false);
    core.setSequenceState (vexil::stateMeasuringResponse);
    float last = 0.0f;
    // The cap of 576000 calls, 12 s at 48 kHz, turns an analysis that never completes into a
    // failed check instead of an endless loop. The lower bound of 480000 calls after the loop is
    // 10 s at the same rate, so the test also notices an analysis that stops early.
    int calls = 0;
    while (core.getState() == vexil::stateMeasuringResponse && calls < 48000 * 12)
    {
        last = rig.step (0.25f);
        ++calls;
    }
    EXPECT_EQ (core.getState(), vexil::stateStepDone);
    EXPECT_FLOAT_EQ (last, 0.25f);
    EXPECT_GE (calls, 480000);

    // Playing an empty clip ends at once instead of reading past it.
    core.setSequenceState (vexil::statePlayingClip);
    EXPECT_FLOAT_EQ (rig.step (0.5f), 0.0f);
    EXPECT_EQ (core.getState(), vexil::stateStepDone);
}

TEST (VexilProfilerRoutines, DemoProgressRunsFromFiftyToHundred)
{
    // The fixture's sequence is 2 s long, or 96000 samples at 48 kHz. With a demo stimulus of that
    // length, 2400 samples are 2.5 % of the way, and mapping that onto the upper half of the bar
    // gives 50 + 50 * 0.025 = 51.25, inside the 50 to 52 window checked below.
    Started<V1> s;
    auto& rig = *s.rig;
    auto& core = rig.core();
    core.setSequenceState (vexil::stateRenderingDemo);
    // Progress reaches the GUI once per interval (20 per second of audio).
    for (int i = 0; i < 2400; ++i)
        rig.step (0.1f);
    rig.deliver();
    // Held by reference, so the later check for 100 sees what the last delivery wrote into the
    // same map and not a copy from the first interval.
    const auto& progress = rig.module.engine.editor.lastProgress;
    ASSERT_TRUE (progress.count ("vexilprofiler_demo_software"));
    EXPECT_GT (progress.at ("vexilprofiler_demo_software"), 50.0);
    EXPECT_LT (progress.at ("vexilprofiler_demo_software"), 52.0);
    while (core.getState() == vexil::stateRenderingDemo)
        rig.step (0.1f);
    // The loop ends when the audio side has changed the state, but the final progress value
    // reaches the editor only when the queued step events are delivered, so that has to happen
    // before the check.
    rig.core().deliverStepEvents();
    EXPECT_DOUBLE_EQ (progress.at ("vexilprofiler_demo_software"), 100.0);
}

TEST (VexilProfilerRoutines, NoAllocationOnTheAudioPath)
{
    // Where a sanitizer replaces the allocator the counter cannot see allocations and would report
    // zero for any code, so the test is skipped instead of passing without having measured
    // anything.
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    Started<vexil_profiler_v3<double>> s;
    auto& rig = *s.rig;
    auto& core = rig.core();
    // Ready plays a stored profile.
    std::vector<float> ir (4096);
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = float (std::exp (-double (i) / 300.0) * std::cos (double (i) * 0.05));
    // The rate goes in before the block because a response without a rate is dropped. updateModel
    // then builds the player from the pair, and the assertion after it makes sure that the ready
    // state below really convolves instead of passing its input through.
    rig.circuit->addParameter ("StoredIRSR", 48000.0, true);
    rig.circuit->setBinaryState (juce::MemoryBlock (ir.data(), ir.size() * sizeof (float)));
    rig.circuit->updateModel();
    ASSERT_TRUE (core.isProfileActive());
    for (int state : std::initializer_list<int> { vexil::stateReady, vexil::stateMeasuringResponse, vexil::stateMeasuringDynamics,
                       vexil::stateRenderingDemo, vexil::statePlayingClip, vexil::stateMuted, 0 })
    {
        // Starting and setting the state lie outside the counted stretch, since the counter is
        // created after them; they are not part of the per-sample path. The 20000 steps that
        // follow are fewer than the 48000 samples the stimulus is known to exceed, so the dynamics
        // pass is still measuring when the count is read.
        core.startTestSequence (false, false);
        core.setSequenceState (state);
        qvtest::AllocationCount count;
        for (int i = 0; i < 20000; ++i)
            rig.step (std::sin (float (i) * 0.01f) * 0.5f);
        EXPECT_EQ (count.allocations(), 0) << "state " << state;
    }
}

TEST (VexilProfilerPanel, AnswersFollowTheChannelPerGeneration)
{
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    Rig<V1> v1;
    Rig<V3> v3;
    // CHANNEL: v1 secondary/gate, v3 secondary, v3 gate, v1 sec button, v3 sec button, gate button.
    struct Row
    {
        // Each value is the expected answer, 0 or 1, for that CHANNEL. The generations differ in
        // rows 3 and 4: CHANNEL 3 opens the secondary gain and the gate on v1 alone, while CHANNEL
        // 4 opens the secondary gain and its button on v3 alone.
        int channel, v1Secondary, v3Secondary, v1Gate, v3Gate, v1SecButton, v3SecButton, gateButton;
    };
    const Row rows[] = {
        { 0, 0, 0, 0, 0, 0, 0, 0 }, { 1, 0, 0, 0, 0, 0, 0, 0 }, { 2, 1, 1, 1, 1, 1, 1, 1 },
        { 3, 1, 0, 1, 0, 0, 0, 0 }, { 4, 0, 1, 0, 0, 0, 1, 0 }, { 5, 0, 0, 0, 0, 0, 0, 0 },
    };
    // The two circuits are different template classes, so the braced list needs a cast to their
    // common base to have one element type. Both flags are set once, before the rows, so that only
    // CHANNEL changes from row to row.
    for (auto* c : { static_cast<II_circuit*> (v1.circuit.get()), static_cast<II_circuit*> (v3.circuit.get()) })
    {
        c->addParameter ("iSecondaryGainEngaged", 1, true);
        c->addParameter ("iNoisegateEngaged", 1, true);
    }
    for (const auto& r : rows)
    {
        v1.circuit->addParameter ("CHANNEL", r.channel, true);
        v3.circuit->addParameter ("CHANNEL", r.channel, true);
        EXPECT_EQ (int (v1.circuit->getMappedParameter ("ENABLE_GAIN_SECONDARY")), r.v1Secondary) << r.channel;
        EXPECT_EQ (int (v3.circuit->getMappedParameter ("ENABLE_GAIN_SECONDARY")), r.v3Secondary) << r.channel;
        EXPECT_EQ (int (v1.circuit->getMappedParameter ("ENABLE_NOISEGATE")), r.v1Gate) << r.channel;
        EXPECT_EQ (int (v3.circuit->getMappedParameter ("ENABLE_NOISEGATE")), r.v3Gate) << r.channel;
        EXPECT_EQ (int (v1.circuit->getStoredValue ("ENABLE_SEC_ENG_BUTTON")), r.v1SecButton) << r.channel;
        EXPECT_EQ (int (v3.circuit->getStoredValue ("ENABLE_SEC_ENG_BUTTON")), r.v3SecButton) << r.channel;
        EXPECT_EQ (int (v1.circuit->getStoredValue ("ENABLE_NOISEGATE_BUTTON")), r.gateButton) << r.channel;
        EXPECT_EQ (int (v3.circuit->getStoredValue ("ENABLE_NOISEGATE_BUTTON")), r.gateButton) << r.channel;
        // Only the secondary knob engaged: ready exactly where it counts.
        EXPECT_EQ (int (v1.circuit->getStoredValue ("IS_READY_TO_BEGIN")), r.v1Secondary) << r.channel;
        EXPECT_EQ (int (v3.circuit->getStoredValue ("IS_READY_TO_BEGIN")), r.v3Secondary) << r.channel;
        EXPECT_EQ (int (v1.circuit->getMappedParameter ("ENABLE_GAIN_PRIMARY")), 1);
        EXPECT_EQ (int (v3.circuit->getMappedParameter ("ENABLE_MASTER")), 1);
    }
    // The loop has left CHANNEL at 5, where the secondary knob does not count and the circuit was
    // not ready. Engaging the master alone must now make it ready, so the change in the answer
    // comes from this flag.
    v1.circuit->addParameter ("iMasterEngaged", 1, true);
    EXPECT_EQ (int (v1.circuit->getStoredValue ("IS_READY_TO_BEGIN")), 1);
    EXPECT_EQ (int (v1.circuit->getStoredValue ("iCanRefineStatic")), 0);
    EXPECT_EQ (int (v1.circuit->getStoredValue ("VEXIL_IS_ENABLED_AND_RUNNING")), 0);
    EXPECT_TRUE (v1.circuit->getStoredValue ("FETCH_TARGET").isVoid()) << "v1 answers the stored property";
    EXPECT_TRUE (v1.circuit->getMappedParameter ("SOMETHING_ELSE").isVoid());
}

TEST (VexilProfilerPanel, FetchTargetAnswersANewCurveOnce)
{
    SharedFolder shared;
    Rig<V3> rig;
    auto& matcher = rig.core().getMatcher();
    // Without a target the answer is a binary value of zero bytes, not a void one. That differs
    // from the void answer given when a curve exists but has already been fetched.
    EXPECT_EQ (rig.circuit->getStoredValue ("FETCH_TARGET").getBinaryData()->getSize(), 0u) << "no target";

    // Measures a target directly on the matcher: it starts an analysis at the given rate, feeds
    // one second of noise (as many samples as the rate) and finishes. The lock is held while
    // feeding and finishing, as other code may use the matcher too. The fixed seed repeats the
    // same noise on every run, and subtracting 0.5 centres it on zero.
    const auto measure = [&] (double rate) {
        matcher.startTargetAnalysis (rate, 0.5, -120.0, {});
        juce::Random random (3);
        const juce::ScopedLock lock (matcher.getLock());
        for (int i = 0; i < int (rate); ++i)
            matcher.getTarget()->addSample (random.nextFloat() - 0.5f);
        matcher.getTarget()->finishAnalysis (nullptr, 1.0, false);
    };
    measure (48000.0);
    // This first read hands out the curve and also marks it as fetched, so the next read answers
    // void until another measurement ends. Reading it once more for a debug print would break the
    // checks that follow.
    const auto first = rig.circuit->getStoredValue ("FETCH_TARGET");
    ASSERT_NE (first.getBinaryData(), nullptr);
    const int bins = int (first.getBinaryData()->getSize() / sizeof (float));
    EXPECT_EQ (bins, matcher.getTarget()->getResponse().getSize());
    EXPECT_TRUE (rig.circuit->getStoredValue ("FETCH_TARGET").isVoid()) << "nothing new";

    // The rig runs at 48 kHz, so a target taken at 44.1 kHz has bins at other frequencies. The
    // answer is still a new, non-empty block, but filled with zeros, which blanks the drawn curve.
    // The size check before the loop keeps it from passing on an empty block.
    measure (44100.0);
    const auto other = rig.circuit->getStoredValue ("FETCH_TARGET");
    ASSERT_NE (other.getBinaryData(), nullptr);
    ASSERT_GT (other.getBinaryData()->getSize(), 0u);
    const auto* v = static_cast<const float*> (other.getBinaryData()->getData());
    for (size_t i = 0; i < other.getBinaryData()->getSize() / sizeof (float); ++i)
        ASSERT_EQ (v[i], 0.0f) << "another rate's curve is not drawn";
}

TEST (VexilProfilerState, StoredResponseRoundTripsAndHostileBlocksAreDropped)
{
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    Rig<V3> rig;
    EXPECT_FALSE (rig.circuit->hasBinaryState());
    juce::MemoryBlock empty;
    rig.circuit->getBinaryState (empty);
    EXPECT_EQ (empty.getSize(), 0u);

    // A decaying cosine of 512 finite samples, so every byte of the block carries information and
    // a truncated, resampled or rescaled copy would not compare equal.
    std::vector<float> ir (512);
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = float (std::exp (-double (i) / 40.0) * std::cos (double (i) * 0.3));
    juce::MemoryBlock block (ir.data(), ir.size() * sizeof (float));
    // The order is rate, block, updateModel, reset. The rate has to be known when the block is
    // taken, and the player is built from both; only then do the getters below answer with the
    // response.
    rig.circuit->addParameter ("StoredIRSR", 48000.0, true);
    rig.circuit->setBinaryState (block);
    rig.circuit->updateModel();
    rig.circuit->reset();
    ASSERT_TRUE (rig.circuit->hasBinaryState());
    juce::MemoryBlock saved;
    rig.circuit->getBinaryState (saved);
    EXPECT_EQ (qvtest::bytesOf (saved), qvtest::bytesOf (block));
    EXPECT_DOUBLE_EQ (double (rig.circuit->getStoredValue ("StoredIRSR")), 48000.0);
    EXPECT_EQ (int (rig.circuit->getStoredValue ("VEXIL_IS_ENABLED_AND_RUNNING")), 1);

    // Prepared at 44.1 kHz, the player keeps the 48 kHz response it was
    // built from, and that is what a preset stores.
    rig.circuit->sampleRate = 44100.0;
    rig.circuit->updateModel();
    rig.circuit->reset();
    juce::MemoryBlock again;
    rig.circuit->getBinaryState (again);
    EXPECT_EQ (qvtest::bytesOf (again), qvtest::bytesOf (block));
    EXPECT_DOUBLE_EQ (double (rig.circuit->getStoredValue ("StoredIRSR")), 48000.0);
    rig.circuit->sampleRate = 48000.0;
    rig.circuit->updateModel();

    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<juce::MemoryBlock> hostile;
    // Seven bytes are not a whole number of 4-byte floats. The other two blocks have a valid
    // length but differ in one respect each: a single NaN at index 100, and a count of 2097153
    // floats, one more than 2^21, with every value zero so that size alone is the reason to drop
    // it.
    hostile.emplace_back (block.getData(), 7);
    {
        auto withNan = ir;
        withNan[100] = nan;
        hostile.emplace_back (withNan.data(), withNan.size() * sizeof (float));
    }
    hostile.emplace_back (size_t ((1 << 21) + 1) * sizeof (float), true);
    for (const auto& h : hostile)
    {
        // A dropped block must leave the earlier response in place, not clear it, so after each
        // attempt the circuit still has to return the first block byte for byte.
        rig.circuit->setBinaryState (h);
        rig.circuit->updateModel();
        juce::MemoryBlock kept;
        rig.circuit->getBinaryState (kept);
        EXPECT_EQ (qvtest::bytesOf (kept), qvtest::bytesOf (block)) << "block of " << h.getSize() << " bytes";
    }

    // A response without a rate is dropped too.
    rig.circuit->removeParameterProperty ("StoredIRSR");
    // These 64 values are finite and make up a whole number of floats, so the missing rate is the
    // only thing that can cause the block to be dropped.
    std::vector<float> other (64, 0.25f);
    rig.circuit->setBinaryState (juce::MemoryBlock (other.data(), other.size() * sizeof (float)));
    rig.circuit->updateModel();
    juce::MemoryBlock still;
    rig.circuit->getBinaryState (still);
    EXPECT_EQ (qvtest::bytesOf (still), qvtest::bytesOf (block));
}

TEST (VexilProfilerStart, RefusesWithoutItsStimulus)
{
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    Rig<V3> rig;
    // The shared folder holds no test.opus yet, so this start has to fail and then undo itself:
    // state back to ready, routing 0 off and routing 2 on, and no capture registered with the
    // engine.
    rig.core().startTestSequence (false, false);
    EXPECT_FALSE (rig.core().isRunning());
    bool told = false;
    for (const auto& t : alerts.texts())
        told = told || t.startsWith ("Could not load the test sequence");
    EXPECT_TRUE (told);
    EXPECT_EQ (rig.core().getState(), vexil::stateReady);
    EXPECT_FALSE (rig.core().getRouting (0)) << "the output is not left muted";
    EXPECT_TRUE (rig.core().getRouting (2));
    EXPECT_EQ (rig.module.engine.capture, nullptr);

    // A live start without audio is refused with its own message.
    writeOpus (shared.templates ("test.opus"), testSequence (1.0));
    // The stimulus now exists, so the missing audio device is the only obstacle left. The recorder
    // is cleared first, because exactly one message is expected from this start. The second
    // argument of startTestSequence makes the difference: true is refused here, while false starts
    // under the same conditions.
    rig.module.audioPrepared = false;
    alerts.clear();
    rig.core().startTestSequence (false, true);
    EXPECT_FALSE (rig.core().isRunning());
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_TRUE (alerts.texts()[0].startsWith ("To initiate a test sequence"));
    rig.core().startTestSequence (false, false);
    EXPECT_TRUE (rig.core().isRunning()) << "a recording needs no audio device";
    // A successful start registers the module with the engine twice, for capture and for pumping.
    // Both entries have to be taken back when the sequence ends, which the sequence test checks.
    EXPECT_EQ (rig.module.engine.capture, &rig.module);
    EXPECT_EQ (rig.module.engine.pumped, &rig.module);
}

TEST (VexilProfilerStart, BassChannelAndImpedanceSetting)
{
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    writeOpus (shared.templates ("test.opus"), testSequence (1.0));
    writeOpus (shared.templates ("basstest.opus"), testSequence (1.5));
    Rig<V3> rig;
    rig.circuit->addParameter ("CHANNEL", 3, true);
    EXPECT_TRUE (rig.core().selectTestClip (false).endsWith ("basstest.opus"));
    rig.circuit->addParameter ("CHANNEL", 1, true);
    // The leading slash is needed: "basstest.opus" also ends with "test.opus", so without it the
    // wrong clip would pass.
    EXPECT_TRUE (rig.core().selectTestClip (false).endsWith ("/test.opus"));

    // The frequency is written with one decimal, so 97.26 becomes 97.3 in the setting. In the
    // second call the parameter is 60 but the argument is true, and the text from the first call
    // has to survive.
    rig.circuit->addParameter ("fZpeakHz", 97.26, true);
    rig.core().updateImpedanceFilter (false);
    EXPECT_EQ (rig.module.circuitParameters["SpeakerImpedanceGen2"].toString(),
               "t=eq f=97.3 db=12.0 q=2.0, t=hs f=1600 q=0.5 db=10.0");
    rig.circuit->addParameter ("fZpeakHz", 60.0, true);
    rig.core().updateImpedanceFilter (true);
    EXPECT_TRUE (rig.module.circuitParameters["SpeakerImpedanceGen2"].toString().startsWith ("t=eq f=97.3"));

    // Instrument profile names from a preset never become a path.
    for (const char* name : { "<Default>", "../../etc/passwd", "a/b", "" })
    {
        // The flag is set along with the name so that the profile route is really taken. Each of
        // these names must fall back to the plain clip and read back as empty.
        rig.circuit->addParameter ("bUsesGuitarProfile", 1, true);
        rig.circuit->addParameter ("cGuitarProfile", juce::String (name), true);
        EXPECT_TRUE (rig.core().selectTestClip (false).endsWith ("/test.opus")) << name;
        EXPECT_EQ (rig.circuit->getStoredValue ("cGuitarProfile").toString(), "") << name;
    }
    // The loop placed its names straight into the parameters, as a preset would. This one arrives
    // as a message, so the same rule is checked on the other way in.
    rig.circuit->setParameter ("cGuitarProfile", "..");
    EXPECT_EQ (rig.circuit->getStoredValue ("cGuitarProfile").toString(), "");
    EXPECT_EQ (readSharedSetting ("VexilComboPersistentProfile", "x"), "x") << "an empty setting reads as missing";
}

TEST (VexilProfilerGains, MultipliersStayWithinTheKnobs)
{
    SharedFolder shared;
    Rig<V1> rig;
    auto& core = rig.core();
    struct Case
    {
        // The first three values are the knob positions before the call and a, b and c their
        // multipliers in the same order. The expected positions are h, k and t, and achieved is
        // the gain change left after limiting.
        double primary, secondary, master;
        float a, b, c;
        double h, k, t, achieved;
        bool within;
    };
    // Knobs are held between 0.005 and 1. In the first case 0.25 * 1.189207 = 0.297302, but 0.75 *
    // 1.681793 = 1.261 is cut to 1, so the achieved change is 1.189207 * (1 / 0.75) = 1.5856. In
    // the last, 0.008 * 0.5 = 0.004 is raised to 0.005 on two knobs, which gives 0.625 * 0.625 =
    // 0.390625. The flag turns false in the two cases where primary and master are both limited,
    // not in the first, where only the master is.
    const Case cases[] = {
        // The first generation's two-knob example: 0.25 and 0.75 by 1.189 and 1.682.
        { 0.25, 0.5, 0.75, 1.189207f, 1.0f, 1.681793f, 0.297302, 0.5, 1.0, 1.585, true },
        // A knob at 0: no division by it.
        { 0.0, 0.0, 0.5, 2.0f, 2.0f, 1.0f, 0.005, 0.005, 0.5, 1.0, true },
        { 1.0, 0.5, 1.0, 1.5f, 1.0f, 1.5f, 1.0, 0.5, 1.0, 1.0, false },
        { 0.008, 0.5, 0.008, 0.5f, 1.0f, 0.5f, 0.005, 0.5, 0.005, 0.390625, false },
    };
    for (const auto& c : cases)
    {
        rig.module.values.set ("GAIN_PRIMARY", c.primary);
        rig.module.values.set ("GAIN_SECONDARY", c.secondary);
        rig.module.values.set ("MASTER", c.master);
        // Starts as true, so a false at the check below can only have been written by the call.
        bool within = true;
        const double achieved = core.applyGainMultipliers (c.a, c.b, c.c, within);
        EXPECT_TRUE (std::isfinite (achieved));
        EXPECT_NEAR (achieved, c.achieved, 2e-3) << c.primary;
        EXPECT_NEAR (rig.module.knob ("GAIN_PRIMARY"), c.h, 1e-4);
        EXPECT_NEAR (rig.module.knob ("GAIN_SECONDARY"), c.k, 1e-4);
        EXPECT_NEAR (rig.module.knob ("MASTER"), c.t, 1e-4);
        EXPECT_EQ (within, c.within) << c.primary;
    }
}

TEST (VexilProfilerClips, ToneBurstAndRms)
{
    jbuffer<float> burst;
    // An empty buffer is given a length of 96000 samples, 2 s at 48 kHz, with the tone in the
    // middle second and silence from 0 to 24000 and from 72000 on. The buffer of 120000 samples
    // below keeps its size, and its first (120000 - 48000) / 2 = 36000 samples are silent.
    vexil::makeToneBurst (burst, 1100.0, 48000.0);
    ASSERT_EQ (burst.getSize(), 96000);
    EXPECT_EQ (burst.getPeak (0, 24000), 0.0f);
    EXPECT_EQ (burst.getPeak (72000, 96000), 0.0f);
    EXPECT_NEAR (burst.getPeak(), 0.03125f, 1e-4f);
    jbuffer<float> longer (120000);
    vexil::makeToneBurst (longer, 1500.0, 48000.0);
    EXPECT_EQ (longer.getSize(), 120000);
    EXPECT_EQ (longer.getPeak (0, 36000), 0.0f);

    // A constant 0.5 has an RMS of 0.5, so 0 dB asks for a gain of 2 and each sample becomes 1.
    // The silent buffer has an RMS of 0, for which no gain exists; it has to stay silent and not
    // turn into NaN.
    jbuffer<float> b (100);
    b.fill (0.5f);
    vexil::normalizeRms (b, 0.0);
    EXPECT_NEAR (b[10], 1.0f, 1e-5f);
    jbuffer<float> silent (10);
    vexil::normalizeRms (silent, 0.0);
    EXPECT_EQ (silent.getPeak(), 0.0f);
}

TEST (VexilProfilerClips, TestToneClipIsWrittenAtomicallyAndFailuresAreTold)
{
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    const auto program = testSequence (3.0);
    const auto instrument = testSequence (2.0, 9);
    writeOpus (shared.templates ("dist_demo.opus"), program);
    writeOpus (shared.templates ("lp_both_pu_short.opus"), instrument);
    Rig<V3> rig;
    FileAnswers answers (&rig.module.engine);
    // The chosen name carries no extension, and the file is then looked for under .wav, so the
    // handler has to add it. The answer is queued before the message is sent, because the chooser
    // is asked and answered within that one call.
    const auto target = shared.temp.file ("out/tones");
    answers.answers.push_back ({ target });
    rig.circuit->setParameter ("createAndSaveLiveWavefileGuitar", 1);
    ASSERT_EQ (answers.requests.size(), 1u);
    EXPECT_EQ (answers.requests[0].title, "Save wave clip (*.wav)");
    EXPECT_TRUE (answers.requests[0].saveMode);
    const auto written = target.withFileExtension ("wav");
    const auto info = readWavInfo (written);
    EXPECT_EQ (info.rate, 48000.0);
    EXPECT_EQ (info.channels, 1);
    EXPECT_EQ (info.bits, 24);
    // Builds the clip again from the same templates to learn the length the file should have, so
    // the test holds no copy of the layout beyond the marker position and a lower bound. The
    // templates must still be in the shared folder at this point.
    jbuffer<float> clip;
    vexilprofilercore::buildTestToneClip (clip, false);
    EXPECT_EQ (info.length, clip.getSize());
    EXPECT_GT (clip.getSize(), 144000 + 5 * 96000 + 2 * 96000);
    EXPECT_GT (clip.getPeak (240000, 240000 + 96000), 0.02f) << "the 1500 Hz marker starts at 240000";
    EXPECT_EQ (readSharedSetting ("revexil_save_live_clip", ""), written.getParentDirectory().getFullPathName());

    // A target that cannot be written: the player is told, and what was
    // there stays.
    const auto blocked = shared.temp.file ("blocked.wav");
    blocked.createDirectory();
    answers.answers.push_back ({ blocked });
    alerts.clear();
    rig.circuit->setParameter ("createAndSaveLiveWavefileBass", 1);
    bool told = false;
    for (const auto& t : alerts.texts())
        told = told || t.startsWith ("Could not save the test-tone clip");
    EXPECT_TRUE (told);
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_FALSE (answers.askedWhileBusy);
}

TEST (VexilProfilerClips, ABClipLayoutAndItsSave)
{
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    std::vector<float> voice (24000, 0.2f);
    writeOpus (shared.templates ("say_modeled_amp.opus"), voice);
    writeOpus (shared.templates ("say_original_recording.opus"), voice);
    Rig<V1> rig;
    auto& core = rig.core();
    // A 25 s recording: the reference is its first 10 s.
    core.clipForTests().allocate (25 * 48000);
    core.clipForTests().fill (0.1f);
    core.simulatedDemoForTests().allocate (48000);
    core.simulatedDemoForTests().fill (0.05f);
    jbuffer<float> clip;
    core.buildABClip (clip);
    const int voiceLength = 24000 + 312; // Opus pre-skip aside, about 0.5 s
    EXPECT_NEAR (clip.getSize(), 2 * 24000 + 10 * 48000 + 48000, voiceLength);
    EXPECT_NEAR (clip.getPeak(), 0.9f, 1e-4f);
    // buildABClip works on the demo in place: it was filled with 0.05 and now has an RMS of 1.
    // Code that reads the simulated demo after a build sees the levelled version, while the clip
    // itself is scaled to a peak of 0.9.
    float rmsSum = 0.0f;
    for (int i = 0; i < 48000; ++i)
        rmsSum += core.getSimulatedDemo()[i] * core.getSimulatedDemo()[i];
    EXPECT_NEAR (std::sqrt (rmsSum / 48000.0f), 1.0f, 1e-3f) << "left at 0 dB RMS";

    // The pass counter becomes part of the file name, so a counter of 3 gives
    // vexil_profiler_3.wav. writeABClip builds the clip again by itself and must arrive at the
    // same length as the direct build above.
    core.setPassCounterForTests (3);
    core.writeABClip();
    EXPECT_TRUE (core.getABClipPath().endsWith ("vexil_profiler_3.wav"));
    const auto info = readWavInfo (juce::File (core.getABClipPath()));
    EXPECT_EQ (info.bits, 16);
    EXPECT_EQ (info.channels, 1);
    EXPECT_EQ (info.length, clip.getSize());

    // "Save..." moves the clip; a move that fails is told.
    FileAnswers answers (&rig.module.engine);
    answers.answers.push_back ({ shared.temp.file ("no/such/folder/\0x/clip") });
    alerts.clear();
    rig.circuit->setParameter ("vexilprofiler_play_demo", "Save...");
    bool told = false;
    for (const auto& t : alerts.texts())
        told = told || t.startsWith ("Could not save the A/B demo clip");
    EXPECT_TRUE (told);
    const auto target = shared.temp.file ("mine.wav");
    // The chosen name ends in .tmp but the clip has to appear as mine.wav, so the extension is
    // replaced and not appended. The A/B file must still be there after the failed attempt before,
    // or this move would have nothing to work on.
    answers.answers.push_back ({ target.withFileExtension ("tmp") });
    rig.circuit->setParameter ("vexilprofiler_play_demo", "Save...");
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_FALSE (juce::File (core.getABClipPath()).exists()) << "moved, not copied";
    EXPECT_FALSE (answers.askedWhileBusy);
}

// The whole sequence on a recording of a known device. The module's own
// amplifier is a soft clipper; the device is the same clipper followed by a
// voicing peak and a treble roll-off, so a perfect profile is the voicing.
TEST (VexilProfilerSequence, FileRouteReachesAProfileOfTheDevice)
{
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    const double fs = 48000.0;
    const auto stimulus = testSequence (12.0);
    writeOpus (shared.templates ("test.opus"), stimulus);

    // Two sections in series, each keeping its own history, so both must see every sample once and
    // in order. The factor 0.125 in the loop is the level at which the circuit plays its stimulus,
    // which puts the recording's clipper at the same operating point as the module's.
    Peaking voicing (fs, 800.0, 8.0, 1.0), roll (fs, 5000.0, -6.0, 0.7);
    std::vector<float> recording (stimulus.size());
    for (size_t i = 0; i < stimulus.size(); ++i)
        recording[i] = roll.process (voicing.process (std::tanh (2.0f * 0.125f * stimulus[i])));
    const auto recordingFile = shared.temp.file ("My Amp.wav");
    writeWav (recordingFile, recording);

    Rig<V3> rig;
    rig.circuit->addParameter ("CHANNEL", 1, true);
    rig.circuit->addParameter ("fPrimaryGain", 0.5, true);
    rig.circuit->addParameter ("fMaster", 0.5, true);
    // Reads the knob on each sample, so the passes that turn GAIN_PRIMARY change how hard this
    // amplifier clips. At 0.5 it is tanh (2x), the very clipper used for the recording, and what
    // then remains between the two is the linear voicing.
    rig.amp = [&] (float x) { return std::tanh (float (4.0 * rig.module.knob ("GAIN_PRIMARY")) * x); };
    FileAnswers answers (&rig.module.engine);
    answers.answers.push_back ({ recordingFile });

    // The queued file answers the chooser inside this call, and the return value says nothing
    // about success. The running state and the module's new name, taken from the file name without
    // its extension, show that the sequence has started.
    EXPECT_FALSE (rig.circuit->setParameter ("getFilesAndProcess", 1)) << "the handler answers false";
    ASSERT_TRUE (rig.core().isRunning());
    EXPECT_EQ (int (rig.circuit->getStoredValue ("VEXIL_SEQUENCE_RUNNING")), 1);
    EXPECT_EQ (rig.module.values["MODULE_FRIENDLY_NAME"].toString(), "My Amp");
    EXPECT_EQ (rig.core().getState(), vexil::stateMeasuringDynamics);
    ASSERT_NE (rig.lastRequest ("vexilprofiler_warble_software"), nullptr);
    EXPECT_EQ (rig.lastRequest ("vexilprofiler_warble_software")->text, "Applying amp dynamics...");

    // Dynamics passes, response test, demo rendering, up to the A/B offer.
    const int budget = int (fs) * 400;
    int used = 0;
    while (rig.lastRequest ("vexilprofiler_play_demo") == nullptr && used < budget)
    {
        rig.run (4096);
        used += 4096;
    }
    ASSERT_NE (rig.lastRequest ("vexilprofiler_play_demo"), nullptr) << "state " << rig.core().getState();
    EXPECT_LE (rig.core().getPassCounter(), 4) << "CHANNEL 1 allows three fine-tune passes";
    EXPECT_TRUE (juce::File (rig.core().getABClipPath()).existsAsFile());

    // Play the A/B clip once through, then leave.
    rig.circuit->setParameter ("vexilprofiler_play_demo", "Play");
    EXPECT_EQ (rig.core().getState(), vexil::statePlayingClip);
    const int clipLength = rig.core().getPlaybackBuffer().getSize();
    EXPECT_GT (clipLength, int (fs));
    // Counts the offers instead of looking for one, because the first offer is still in the
    // request list and lastRequest would find it at once.
    const auto offers = [&] {
        int count = 0;
        for (const auto& r : rig.module.engine.editor.requests)
            count += r.id == "vexilprofiler_play_demo" ? 1 : 0;
        return count;
    };
    const int before = offers();
    // Whole blocks of the clip, one more for the remainder lost in the division and one to spare
    // for the event that brings the next offer.
    for (int i = 0; i < clipLength / 4096 + 2 && offers() == before; ++i)
        rig.run (4096);
    EXPECT_EQ (rig.core().getPlaybackPosition(), clipLength);
    ASSERT_EQ (offers(), before + 1);
    EXPECT_EQ (rig.lastRequest ("vexilprofiler_play_demo")->text, "Do you wish to play or save this demo clip?");
    // Leaving has to undo what the start set up: the module is unregistered from capture and
    // pumping, and its output and external input gains return to 1. The busy count must be back at
    // 0 as well, or the engine would stay marked as busy. The profile itself remains active.
    rig.circuit->setParameter ("vexilprofiler_play_demo", "Skip");
    EXPECT_FALSE (rig.core().isRunning());
    EXPECT_EQ (rig.core().getState(), vexil::stateReady);
    EXPECT_EQ (rig.module.engine.capture, nullptr);
    EXPECT_EQ (rig.module.engine.pumped, nullptr);
    EXPECT_EQ (rig.module.knob ("MODULE_OUTPUT_GAIN"), 1.0);
    EXPECT_EQ (rig.module.knob ("MODULE_INPUT_EXTERNAL"), 1.0);
    EXPECT_FALSE (answers.askedWhileBusy);
    EXPECT_EQ (rig.module.engine.busy, 0);
    EXPECT_EQ (int (rig.circuit->getStoredValue ("VEXIL_IS_ENABLED_AND_RUNNING")), 1);
    EXPECT_EQ (int (rig.circuit->getStoredValue ("iCanRefineStatic")), 1);

    // The profile against the device's voicing over 100 Hz .. 8 kHz, both
    // levelled to their mean there.
    auto* player = rig.core().getMatcher().getPlayer();
    ASSERT_NE (player, nullptr);
    const auto& ir = player->getImpulseResponse();
    const int n = 1 << 15;
    std::vector<std::complex<double>> unused;
    std::vector<double> freqs, errors;
    // Steps of a twelfth of an octave from 100 Hz up, 76 points in all. They are spaced by ratio,
    // so they do not fall on the bins of an FFT, and the response is therefore summed directly at
    // each frequency from the impulse response's samples.
    for (double f = 100.0; f <= 8000.0; f *= std::pow (2.0, 1.0 / 12.0))
    {
        std::complex<double> h = 0.0;
        for (int k = 0; k < ir.getSize() && k < n; ++k)
            h += double (ir[k]) * std::polar (1.0, -2.0 * kPi * f * k / fs);
        // The device's sections are in series, so their gains multiply and their decibels add. The
        // clipper is left out because both sides share it.
        const double device = Peaking (fs, 800.0, 8.0, 1.0).magnitudeDb (f, fs)
                              + Peaking (fs, 5000.0, -6.0, 0.7).magnitudeDb (f, fs);
        freqs.push_back (f);
        // The 1e-12 keeps the logarithm finite for a response of zero, which would then read as
        // -240 dB and fail the limits clearly.
        errors.push_back (20.0 * std::log10 (std::abs (h) + 1e-12) - device);
    }
    // The mean error is taken out before judging, since a constant difference is only a matter of
    // level. What is left is the error in shape: the largest deviation has to stay below 3 dB and
    // the RMS below 1.5 dB.
    double mean = 0.0;
    for (double e : errors)
        mean += e;
    mean /= double (errors.size());
    double worst = 0.0, squares = 0.0;
    for (double e : errors)
    {
        worst = std::max (worst, std::abs (e - mean));
        squares += (e - mean) * (e - mean);
    }
    const double rms = std::sqrt (squares / double (errors.size()));
    // Printing the whole curve is a help for inspection and is switched on by the environment
    // variable; the checks below do not depend on it.
    if (juce::SystemStats::getEnvironmentVariable ("QV_PROFILE_CURVE", {}).isNotEmpty())
        for (size_t i = 0; i < freqs.size(); ++i)
            std::cout << freqs[i] << " " << errors[i] - mean << "\n";
    std::cout << "[ figure   ] profile of the device over 100 Hz .. 8 kHz: largest deviation " << worst
              << " dB, RMS " << rms << " dB, " << rig.core().getPassCounter() << " dynamics passes\n";
    EXPECT_LT (worst, 3.0);
    EXPECT_LT (rms, 1.5);

    // The saved module state carries the profile to a new circuit.
    juce::MemoryBlock state;
    rig.circuit->getBinaryState (state);
    Rig<V3> restored;
    // The rate travels beside the block because the block holds samples alone. As in the state
    // test it has to be in place before setBinaryState, or the response would be dropped.
    restored.circuit->addParameter ("StoredIRSR", rig.circuit->getStoredValue ("StoredIRSR"), true);
    restored.circuit->setBinaryState (state);
    restored.circuit->updateModel();
    restored.circuit->reset();
    juce::MemoryBlock again;
    restored.circuit->getBinaryState (again);
    EXPECT_EQ (qvtest::bytesOf (again), qvtest::bytesOf (state));
}

TEST (VexilProfilerSequence, CancelEndsAndStrayMessagesChangeNothing)
{
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    writeOpus (shared.templates ("test.opus"), testSequence (2.0));
    const auto file = shared.temp.file ("amp.wav");
    writeWav (file, testSequence (3.0, 11));
    Rig<V1> rig;
    // With this knob engaged the first generation goes straight to the file chooser. Without it
    // the question tested at the end of this case would come first.
    rig.circuit->addParameter ("iPrimaryGainEngaged", 1, true);
    FileAnswers answers (&rig.module.engine);

    // Nothing chosen: the forced abort leaves the circuit ready.
    rig.circuit->setParameter ("iInitiateStaticTest", 1);
    ASSERT_EQ (answers.requests.size(), 1u);
    EXPECT_EQ (answers.requests[0].title, "Load audio file containing only the desired amp sound.");
    EXPECT_TRUE (answers.requests[0].multipleSelection);
    EXPECT_FALSE (rig.core().isRunning());
    EXPECT_EQ (rig.core().getState(), vexil::stateReady);

    answers.answers.push_back ({ file });
    rig.circuit->setParameter ("iInitiateStaticTest", 1);
    ASSERT_TRUE (rig.core().isRunning());
    EXPECT_EQ (rig.core().getState(), vexil::stateMeasuringDynamics);
    // "Cancel" uses the same message name that otherwise carries "Next", so the value decides. It
    // ends the run in the middle of the dynamics pass and has to restore the output gain, since no
    // later step will.
    rig.circuit->setParameter ("vexilprofiler_warble_software", "Cancel");
    EXPECT_FALSE (rig.core().isRunning());
    EXPECT_EQ (rig.core().getState(), vexil::stateReady);
    EXPECT_EQ (rig.module.knob ("MODULE_OUTPUT_GAIN"), 1.0);

    // Step messages without a running sequence, unknown names, the wizard
    // with another value: nothing changes.
    for (const auto& [name, value] : std::vector<std::pair<juce::String, juce::var>> {
             { "vexilprofiler_warble_software", "Next" },
             { "vexilprofiler_test_software", "Next" },
             { "vexilprofiler_ask_iterate", "Fine Tune" },
             { "vexilprofiler_demo_software", "Next" },
             { "iOpenCloningWizard", 0 },
             { "no_such_message", 1 } })
    {
        EXPECT_FALSE (rig.circuit->setParameter (name, value));
        EXPECT_EQ (rig.core().getState(), vexil::stateReady) << name;
        EXPECT_FALSE (rig.core().isRunning()) << name;
    }

    // With no knob engaged the first generation asks first.
    rig.circuit->addParameter ("iPrimaryGainEngaged", 0, true);
    rig.circuit->setParameter ("iInitiateStaticTest", 1);
    ASSERT_NE (rig.lastRequest ("iInitiateStaticTest_2"), nullptr);
    EXPECT_EQ (rig.lastRequest ("iInitiateStaticTest_2")->second, "Continue like this");
    // Remembers how many choosers have opened so far. The three other replies must open none, and
    // only the exact button text opens one more, for which no answer is queued.
    const auto asked = answers.requests.size();
    for (const char* reply : { "cancel", "Done", "" })
        rig.circuit->setParameter ("iInitiateStaticTest_2", reply);
    EXPECT_EQ (answers.requests.size(), asked);
    rig.circuit->setParameter ("iInitiateStaticTest_2", "Continue like this");
    EXPECT_EQ (answers.requests.size(), asked + 1);
}

TEST (VexilProfilerRoutines, ResponseSkipsSamplesWhileTheMatcherIsHeld)
{
    Started<V3> s;
    auto& rig = *s.rig;
    auto& core = rig.core();
    core.setSequenceState (vexil::stateMeasuringResponse);
    // Two one-shot signals between the threads: held tells the test that the lock is really taken,
    // release tells the other thread to let go. Without the first, the steps could run before the
    // lock was held and feed samples after all.
    std::promise<void> held, release;
    // The lock has to be held by another thread, because a JUCE CriticalSection can be entered
    // again by the thread that already owns it, and the steps below would then get through.
    std::thread other ([&] {
        const juce::ScopedLock lock (core.getMatcher().getLock());
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    // These steps must come back without waiting for the lock. It is released only after the loop,
    // so a routine that blocked here would hang the test instead of failing it.
    for (int i = 0; i < 4096; ++i)
        rig.step (0.2f);
    release.set_value();
    other.join();
    EXPECT_EQ (core.getMatcher().getAnalysisProgress(), 0.0) << "nothing fed while the lock was taken";
    EXPECT_EQ (core.getState(), vexil::stateMeasuringResponse);
    // With the lock free again the same input has to move the progress, which shows that the zero
    // above came from the lock and not from an analysis that was never running.
    for (int i = 0; i < 4096; ++i)
        rig.step (0.2f);
    EXPECT_GT (core.getMatcher().getAnalysisProgress(), 0.0);
}

TEST (VexilProfilerThreads, MessagesFromOtherThreadsRunOnTheMessageThread)
{
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    auto* messages = juce::MessageManager::getInstance();
    ASSERT_TRUE (messages->isThisTheMessageThread());
    {
        Rig<V1> rig;
        // The refine message needs a last file to work with. This one does not exist, which is
        // enough here: the test asks only on which thread the refine flag gets set, not whether a
        // profile results.
        rig.core().setLastFileForTests (shared.temp.file ("gone.wav").getFullPathName());
        // Starts as true so that the false checked below must come from the call on the other
        // thread. The join comes before the value is read, so the two threads do not race for it.
        bool answered = true;
        std::thread midi ([&] { answered = rig.circuit->setParameter ("iInitiateStaticTestRefine", 1); });
        midi.join();
        EXPECT_FALSE (answered);
        EXPECT_FALSE (rig.core().getRefine()) << "not on the parameter thread";
        // The message is only queued by the other thread; nothing handles it until this thread
        // runs its dispatch loop. Fifty milliseconds give it time to be delivered, after which the
        // flag has to be set.
        messages->runDispatchLoopUntil (50);
        EXPECT_TRUE (rig.core().getRefine());
    }
    // A message still queued when its circuit goes finds it gone.
    auto rig = std::make_unique<Rig<V1>>();
    rig->core().setLastFileForTests ("x");
    std::thread midi ([&] { rig->circuit->setParameter ("iInitiateStaticTestRefine", 1); });
    midi.join();
    // Destroys the circuit between the queuing and the delivery. No check follows because the test
    // passes by getting through the dispatch loop: a handler that still reached for the old
    // circuit would be using freed memory.
    rig.reset();
    messages->runDispatchLoopUntil (50);
}

// A module can go while one of its circuit's dialogs is open (the dialog's
// loop delivers a preset load): the handler must not touch the circuit when
// the dialog returns.
TEST (VexilProfilerThreads, ACircuitDeletedDuringItsDialogIsLeftAlone)
{
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    writeOpus (shared.templates ("test.opus"), testSequence (1.0));
    const auto file = shared.temp.file ("amp.wav");
    writeWav (file, testSequence (2.0, 11));
    for (const char* message : { "getFilesAndProcess", "createAndSaveLiveWavefileGuitar", "iConcludeLiveTest" })
    {
        // A new rig for each message, since the dialog of the previous round has deleted that
        // rig's circuit.
        auto rig = std::make_unique<Rig<V3>>();
        // The plain pointer is used to send the message because the owning pointer is emptied
        // while the call is still running. After the call it dangles and must not be used again.
        auto* circuit = rig->circuit.get();
        // Deletes the circuit from inside the dialog and then returns a real file. With a valid
        // answer the handler has every reason to go on, so it has to notice by itself that its
        // circuit is gone. The null capture checked below shows that no sequence was started.
        const qvtest::AnsweringChooser chooser ([&] (const qv::FileChooserRequest&) {
            rig->circuit.reset();
            return juce::Array<juce::File> { file };
        });
        // The live-clip import asks a yes/no question before its chooser opens. Answering yes is
        // needed to get as far as the file dialog, where the deletion happens.
        qv::setOkCancelAnswerer ([] (const juce::String&, const juce::String&, const juce::String&,
                                     const juce::String&) { return true; });
        circuit->setParameter (message, 1);
        EXPECT_EQ (rig->circuit, nullptr) << message;
        EXPECT_EQ (rig->module.engine.capture, nullptr) << message << ": nothing started";
        qv::setOkCancelAnswerer ({});
    }
}

TEST (VexilProfilerImport, FirstGenerationCutsARecordedTestToneClip)
{
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    writeOpus (shared.templates ("test.opus"), testSequence (2.0));
    writeOpus (shared.templates ("lp_both_pu_short.opus"), testSequence (2.0, 3));
    writeOpus (shared.templates ("dist_demo.opus"), testSequence (4.0, 4));
    jbuffer<float> clip;
    vexilprofilercore::buildTestToneClip (clip, false);
    // The take is the clip itself through a clipper, with noise of at most 0.00005 either way
    // added, so its silent parts are not exactly zero and the markers have to be found at a
    // changed level.
    std::vector<float> played (size_t (clip.getSize()));
    juce::Random noise (5);
    for (int i = 0; i < clip.getSize(); ++i)
        played[size_t (i)] = std::tanh (3.0f * clip[i]) + 1e-4f * (noise.nextFloat() - 0.5f);
    const auto recording = shared.temp.file ("take 1.wav");
    writeWav (recording, played);

    Rig<V1> rig;
    FileAnswers answers (&rig.module.engine);
    int questions = 0;
    bool askedWhileBusy = false;
    bool yes = false;
    // The answerer is installed globally and refers to local variables of this test, so it must be
    // replaced by an empty one before they go out of scope; the last line does that. It answers
    // with the current value of yes, which lets one answerer serve both the refusal and the
    // import.
    qv::setOkCancelAnswerer ([&] (const juce::String&, const juce::String& first, const juce::String&,
                                  const juce::String&) {
        ++questions;
        askedWhileBusy = askedWhileBusy || rig.module.engine.busy != 0;
        EXPECT_EQ (first, "Yes");
        return yes;
    });

    rig.circuit->setParameter ("iConcludeLiveTest", 1);
    EXPECT_EQ (questions, 1);
    EXPECT_TRUE (answers.requests.empty()) << "\"No\" asks for no file";

    yes = true;
    answers.answers.push_back ({ recording });
    rig.circuit->setParameter ("iConcludeLiveTest", 1);
    ASSERT_EQ (answers.requests.size(), 1u);
    EXPECT_EQ (answers.requests[0].title, "Load wave clip (*.wav)");
    ASSERT_TRUE (rig.core().isRunning());
    EXPECT_EQ (rig.core().getState(), vexil::stateMeasuringDynamics) << "the first pass follows at once";
    EXPECT_EQ (rig.module.values["MODULE_FRIENDLY_NAME"].toString(), "take 1");
    EXPECT_EQ (readSharedSetting ("revexil_load_live_clip", ""), recording.getParentDirectory().getFullPathName());

    // The gap between the first two markers, less 0.75 s on each side.
    EXPECT_NEAR (rig.core().getSegment (0).getSize(), 5 * 48000 - 2 * 36000, 4096);
    // All the pieces cut from the take have to agree in length with the material they are compared
    // with, so the two segments, the source dynamics and the source demo share one size. More than
    // 48000 samples means that over a second of program was found.
    const int program = rig.core().getSegment (2).getSize();
    EXPECT_GT (program, 48000);
    EXPECT_EQ (rig.core().getSegment (1).getSize(), program);
    EXPECT_EQ (rig.core().getSourceDynamics().getSize(), program);
    EXPECT_EQ (rig.core().getSourceDemo().getSize(), program);
    EXPECT_TRUE (rig.module.circuitParameters.contains ("SpeakerImpedanceGen2"));
    EXPECT_FALSE (askedWhileBusy);
    EXPECT_FALSE (answers.askedWhileBusy);

    // A recording without the markers ends with the message.
    rig.circuit->setParameter ("vexilprofiler_warble_software", "Cancel");
    // Three seconds of pure silence: a readable file, so the failure comes from the search for
    // markers and not from loading. The alerts are cleared first so that the last text belongs to
    // this import.
    const auto silent = shared.temp.file ("silence.wav");
    writeWav (silent, std::vector<float> (48000 * 3, 0.0f));
    answers.answers.push_back ({ silent });
    alerts.clear();
    rig.circuit->setParameter ("iConcludeLiveTest", 1);
    EXPECT_FALSE (rig.core().isRunning());
    ASSERT_FALSE (alerts.texts().empty());
    EXPECT_EQ (alerts.texts().back(), "Could not find required markers in the audio file. Can't continue.");
    qv::setOkCancelAnswerer ({});
}

// The wizard generation knows a recording of its own test-tone clip by the
// marker tones, from the file route and from the live-clip import alike, and
// profiles it by the dip depth of its dynamics stretch.
TEST (VexilProfilerImport, WizardGenerationRunsARecordedTestSequence)
{
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    writeOpus (shared.templates ("test.opus"), testSequence (2.0));
    writeOpus (shared.templates ("lp_both_pu_short.opus"), testSequence (2.0, 3));
    writeOpus (shared.templates ("dist_demo.opus"), testSequence (3.0, 4));
    jbuffer<float> clip;
    vexilprofilercore::buildTestToneClip (clip, false);
    std::vector<float> played (size_t (clip.getSize()));
    juce::Random noise (5);
    Peaking voicing (48000.0, 1200.0, 5.0, 1.2);
    for (int i = 0; i < clip.getSize(); ++i)
        played[size_t (i)] = voicing.process (std::tanh (2.0f * clip[i])) + 1e-4f * (noise.nextFloat() - 0.5f);
    const auto recording = shared.temp.file ("sequence take.wav");
    writeWav (recording, played);

    Rig<V3> rig;
    rig.circuit->addParameter ("CHANNEL", 1, true);
    // Unlike in the file route test this amplifier ignores the knobs, so turning them cannot
    // change its dynamics. The sequence still has to finish, with at most 16 passes.
    rig.amp = [] (float x) { return std::tanh (2.0f * x); };
    FileAnswers answers (&rig.module.engine);
    qv::setOkCancelAnswerer ([] (const juce::String&, const juce::String&, const juce::String&, const juce::String&) {
        return true;
    });

    for (const char* route : { "getFilesAndProcess", "iConcludeLiveTest" })
    {
        // An answer is used up by each import, so the same recording is queued again for the
        // second route.
        answers.answers.push_back ({ recording });
        rig.circuit->setParameter (route, 1);
        ASSERT_TRUE (rig.core().isRunning()) << route;
        EXPECT_TRUE (rig.core().getMarkersFound()) << route;
        EXPECT_EQ (rig.core().getState(), vexil::stateMeasuringDynamics) << route;
        // The 3 s gap and the quiet halves of the two marker bursts around it.
        EXPECT_NEAR (rig.core().getSegment (0).getSize(), 4 * 48000, 3 * 4096) << route << ": the gap";
        EXPECT_EQ (rig.core().getSourceDynamics().getSize(), rig.core().getSegment (1).getSize());
        EXPECT_EQ (rig.core().getSourceDemo().getSize(), rig.core().getSegment (3).getSize());
        const double peak = double (rig.circuit->getStoredValue ("fZpeakHz"));
        EXPECT_GE (peak, 35.0);
        EXPECT_LE (peak, 200.0);

        // At most 400 blocks of 16384 samples, about 137 s of audio at 48 kHz, so a sequence that
        // never makes its offer fails on the assertion below.
        for (int i = 0; i < 400 && rig.lastRequest ("vexilprofiler_play_demo") == nullptr; ++i)
            rig.run (1 << 14);
        ASSERT_NE (rig.lastRequest ("vexilprofiler_play_demo"), nullptr) << route;
        EXPECT_LE (rig.core().getPassCounter(), 16) << route;
        rig.circuit->setParameter ("vexilprofiler_play_demo", "Skip");
        EXPECT_FALSE (rig.core().isRunning());
        EXPECT_TRUE (rig.core().isProfileActive()) << route;
        // Clears the offer of this route. Otherwise the second route would find it at once, skip
        // its loop and be judged before its sequence had run.
        rig.module.engine.editor.requests.clear();
    }
    EXPECT_FALSE (answers.askedWhileBusy);
    qv::setOkCancelAnswerer ({});
}

TEST (VexilProfilerSequence, BatchSavesAPresetPerFileAndRefineMeasuresAgain)
{
    SharedFolder shared;
    qvtest::AlertRecorder alerts;
    writeOpus (shared.templates ("test.opus"), testSequence (2.0));
    juce::Array<juce::File> files;
    // Each file takes its seed from the letter of its name, so the three recordings differ while
    // every run of the test produces the same ones.
    for (const char* name : { "a", "b", "c" })
    {
        files.add (shared.temp.file (juce::String ("batch/") + name + ".wav"));
        writeWav (files.getLast(), testSequence (3.0, unsigned (name[0])));
    }
    Rig<V3> rig;
    FileAnswers answers (&rig.module.engine);
    answers.answers.push_back (files);
    // One message handles all three files: each finished profile is saved as a preset and the next
    // file follows without a dialog. The files are worked through from the end of the list, hence
    // the order c, b, a in the saved names.
    rig.circuit->setParameter ("getFilesAndProcess", 1);
    EXPECT_EQ (rig.core().getBatchSize(), 3);
    EXPECT_EQ (rig.core().getCurrentName(), "c") << "the last chosen goes first";
    for (int i = 0; i < 400 && rig.module.engine.savedPresets.size() < 3; ++i)
        rig.run (1 << 14);
    EXPECT_EQ (rig.module.engine.savedPresets, juce::StringArray ({ "c", "b", "a" }));
    EXPECT_EQ (rig.lastRequest ("vexilprofiler_play_demo"), nullptr) << "a batch is not offered its clips";
    EXPECT_FALSE (rig.core().isRunning());
    EXPECT_EQ (readSharedSetting ("revexil_import_folder", ""), files[0].getParentDirectory().getFullPathName());
    EXPECT_EQ (rig.core().getLastFile(), "") << "a batch leaves nothing to refine";

    // One file, then its refine: no dynamics pass, the compensators kept.
    answers.answers.push_back ({ files[0] });
    rig.circuit->setParameter ("getFilesAndProcess", 1);
    // A single file does end in an offer, and the batch above has left none in the list, so this
    // loop cannot stop on an old one.
    for (int i = 0; i < 400 && rig.lastRequest ("vexilprofiler_play_demo") == nullptr; ++i)
        rig.run (1 << 14);
    rig.circuit->setParameter ("vexilprofiler_play_demo", "Skip");
    ASSERT_EQ (rig.core().getLastFile(), files[0].getFullPathName());
    // Both values are changed after the profile is finished, as a player might do, so that the
    // refine can be caught overwriting them. A full run would name the module after the file and
    // begin with the dynamics; the refine has to keep 0.7 and "Renamed" and start with the
    // response test.
    rig.module.values.set ("PRIMARY_COMPENSATOR", 0.7);
    rig.module.values.set ("MODULE_FRIENDLY_NAME", "Renamed");
    rig.circuit->setParameter ("iInitiateStaticTestRefine", 1);
    EXPECT_TRUE (rig.core().getRefine());
    EXPECT_EQ (rig.core().getState(), vexil::stateMeasuringResponse);
    EXPECT_EQ (rig.module.knob ("PRIMARY_COMPENSATOR"), 0.7);
    EXPECT_EQ (rig.module.values["MODULE_FRIENDLY_NAME"].toString(), "Renamed");
}

TEST (VexilProfilerRegistry, FiveProfilingTypesInTheirPlace)
{
    // Has to come before the lookups, which find only types already entered in the registry.
    fillCircuitRegistry();
    const auto* v1 = circuitRegistry::find ("vexil_profiler");
    const auto* v3 = circuitRegistry::find ("vexil_profiler_v3");
    ASSERT_NE (v1, nullptr);
    ASSERT_NE (v3, nullptr);
    EXPECT_EQ (v1->searchText, "vexil_profiler vexil profiler");
    EXPECT_EQ (v1->description, "Vexil profiler.");
    EXPECT_EQ (v1->date, "150106");
    EXPECT_EQ (v3->description, "Vexil profiler V3.");
    EXPECT_EQ (v3->date, "200828");
    EXPECT_EQ (v3->categories, juce::StringArray ("Misc"));
    // Goes through the factory by name rather than the class, with null for the last two
    // arguments, so creating the circuit must not depend on them. The final cast succeeds only if
    // the object also derives from circuitwizardcallback.
    auto made = createDoubleCircuit ("vexil_profiler_v3", 5, juce::ValueTree ("c"), nullptr, nullptr);
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getInputPinName (0), "In");
    EXPECT_EQ (made->getOutputPinName (0), "Out");
    EXPECT_NE (dynamic_cast<circuitwizardcallback*> (made.get()), nullptr);
}
} // namespace vexilprofiler_tests
