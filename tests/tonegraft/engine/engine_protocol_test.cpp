/*
 * Drives a TGEngine block by block through fakes and checks what each command does to its state,
 * its status, its buffers and the model it plays. A test sets a command in a CloningBlock, calls
 * process as the audio thread would, and reads back the status, which stays in the block from one
 * call to the next. Slower work needs a second step: the audio block notes that a capture has
 * ended or that a fit is wanted, and service() then evaluates the capture or starts the fit
 * thread. A later block with command 14 collects how the fit ended. The order block, service,
 * block therefore matters in the capture and fit tests, and the thread tests run those roles at
 * the same time.
 */
#include "enginefakes.h"

#include "tests/support/alloccount.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include "engine/enginestages.h"

#include "clones/cloneloading.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace engine_protocol_test
{
using namespace kvtTG;
using namespace tgfakes;

// Work buffers and a block pointing at them, as the host processor keeps them.
struct Buffers
{
    // The block holds raw pointers into the four vectors, so they must keep their size for the
    // life of the object. A copy of Buffers would still point at the vectors of the source.
    explicit Buffers (uint32_t n = 64) : guitar (n, 0.0f), ret (n, 0.0f), monitor (n, 0.0f), out (n, 0.0f)
    {
        block.guitarInput = guitar.data();
        block.deviceReturn = ret.data();
        block.monitorOutput = monitor.data();
        block.deviceOutput = out.data();
        block.sampleCount = n;
    }
    std::vector<float> guitar, ret, monitor, out;
    CloningBlock block;
};

// The buffers and the status are not cleared between calls. A command that writes no status
// therefore returns the one the previous block left, which several tests rely on.
int32_t run (TGEngine<float>& e, Buffers& b, int32_t command)
{
    b.block.command = command;
    e.process (b.block);
    return b.block.status;
}

// Polls f about once a millisecond. The predicate is tried before the clock is looked at, so a
// condition that already holds succeeds even with a time of zero; false means it still failed once
// the deadline had passed.
bool waitFor (const std::function<bool()>& f, double seconds = 5.0)
{
    // The steady clock keeps the deadline right if the system time is changed during the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (! f())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

TEST (TGEngineCommands, EachCodeGivesItsStateAndStatus)
{
    // A quoted status such as 'D' is the character code stored as an integer; 30 and 77 are plain
    // numbers in the same field.
    struct Row { int32_t command; int32_t state; int32_t status; };
    // Status 77 is what the last block left; rows that keep it show that the
    // state writes nothing of its own.
    const Row rows[] = {
        { 19, 0, 'D' }, { 10, 5, '8' }, { 11, 6, '9' }, { 15, 4, 77 }, { 16, 4, 77 },
        { 0, 1, 30 }, { 2, 1, 30 }, { 3, 1, 30 }, { 18, 1, 30 },
        { 12, 2, '7' },  // no recording: refused, then fitting
        { 13, 2, '7' }, { 28, 21, 'B' },
        { 23, 17, '=' },  // nothing recorded: nothing saved, and said so
        { 24, 20, '>' }, { 25, 23, '?' },
        { 20, 10, '-' }, { 22, 16, ':' },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "command " << row.command);
        // A new engine for each row keeps a state or a loaded clone from leaking into the next
        // one.
        FakeEngine f;
        Buffers b;
        b.block.status = 77;
        EXPECT_EQ (run (*f.engine, b, row.command), row.status);
        EXPECT_EQ (f.engine->getState(), row.state);
    }
}

TEST (TGEngineCommands, CodesWithoutARowChangeNothing)
{
    FakeEngine f;
    Buffers b;
    // Command 10 puts the engine in state 5 with status '8', values the loop can recognise. All
    // codes then run on this one engine, so a code that moved the state would also fail the checks
    // after it.
    run (*f.engine, b, 10);
    for (int32_t command : { 1, 4, 14, 17, 26, 27, 29, -1, 1000 })
    {
        EXPECT_EQ (run (*f.engine, b, command), '8') << command;
        EXPECT_EQ (f.engine->getState(), 5) << command;
    }
}

// Every case has its own engine, because a failed load is judged against the state that was there
// before it.
TEST (TGEngineCommands, FileCommandsReportTheirFailures)
{
    {
        FakeEngine f;
        Buffers b;
        f.files->packageOk = false;
        f.files->cloneOk = false;
        // With the package unreadable as well, the load moves to state 12. When just the clone
        // fails, as in the next case, the engine stays with what command 10 had set and goes on
        // reporting '8'.
        EXPECT_EQ (run (*f.engine, b, 20), '/');
        EXPECT_EQ (f.engine->getState(), 12);
    }
    {
        // The package reads but the model does not: the earlier state stays.
        FakeEngine f;
        Buffers b;
        f.files->cloneOk = false;
        run (*f.engine, b, 10);
        EXPECT_EQ (run (*f.engine, b, 20), '8');
    }
    {
        FakeEngine f;
        Buffers b;
        f.files->captureOk = false;
        EXPECT_EQ (run (*f.engine, b, 22), '<');
        EXPECT_FALSE (f.engine->isRecorded());
    }
    {
        // In an engine built with false, load, save and capture load give the same failure
        // statuses although no failure flag of the fake files is set.
        FakeEngine f (false);
        Buffers b;
        EXPECT_EQ (run (*f.engine, b, 20), '/');
        EXPECT_EQ (run (*f.engine, b, 21), '0');
        EXPECT_EQ (run (*f.engine, b, 22), '<');
    }
}

// The extension is replaced, or added when the file name has none. The path in the block is
// rewritten even when the save is refused, so the caller sees the name that would have been used.
TEST (TGEngineCommands, SaveTakesTheCloneExtensionAndNeedsAValidModel)
{
    FakeEngine f;
    Buffers b;
    b.block.path = "/tmp/clones/My amp.wav";
    EXPECT_EQ (run (*f.engine, b, 21), '0');  // nothing fitted or loaded yet
    EXPECT_TRUE (f.files->written.empty());
    EXPECT_EQ (b.block.path, "/tmp/clones/My amp.tg");

    f.engine->getAuditionState().valid = true;
    // The dot belongs to a folder, not to the file name. Cutting at the last dot of the whole path
    // would give "/tmp/clo.tg"; the expected result keeps the folder and appends the extension.
    b.block.path = "/tmp/clo.nes/plain";
    EXPECT_EQ (run (*f.engine, b, 21), '.');
    EXPECT_EQ (f.files->written, "/tmp/clo.nes/plain.tg");
    EXPECT_EQ (b.block.package.userWords[1], 5u);
    EXPECT_EQ (f.engine->getClonePath(), "/tmp/clo.nes/plain.tg");
}

TEST (TGEngineCommands, LoadCopiesThePackageAndMorphCommandsTakeTheListAsItIs)
{
    FakeEngine f;
    Buffers b;
    b.block.path = "a.tg";
    EXPECT_EQ (run (*f.engine, b, 20), '-');
    EXPECT_EQ (b.block.package.userWords[0], 77u);
    EXPECT_TRUE (f.engine->getAuditionState().valid);

    // A file name may hold a comma: each clone is one entry of the list.
    b.block.clones = { "a.tg", "Crunch, bright.tg", "b.tg" };
    // The type goes in with the command, lands in the audition state and comes back through
    // morphTypeOut when the members are listed below.
    b.block.morphTypeIn = 2;
    EXPECT_EQ (run (*f.engine, b, 24), '>');
    EXPECT_EQ (f.files->morphPaths, (std::vector<std::string> { "a.tg", "Crunch, bright.tg", "b.tg" }));
    EXPECT_EQ (f.engine->getAuditionState().morphType, 2);
    EXPECT_TRUE (f.engine->getAuditionState().tablesReady);

    // An empty list is accepted and replaces the three paths of the previous command instead of
    // leaving them in place.
    b.block.clones.clear();
    EXPECT_EQ (run (*f.engine, b, 25), '?');
    EXPECT_TRUE (f.files->morphPaths.empty());

    // The member list names the model's morph clones.
    auto& entries = f.engine->getModel().morphEntries;
    EXPECT_EQ (run (*f.engine, b, 28), 'B');
    EXPECT_TRUE (b.block.members.empty());
    entries.resize (3);
    entries[0].name = "Clean";
    entries[1].name = "Crunch, bright";
    entries[2].name = "Lead";
    // The engine is already in the state that 28 selects. Repeating the command must still read
    // the entries again, or the list would stay empty.
    EXPECT_EQ (run (*f.engine, b, 28), 'B');
    EXPECT_EQ (b.block.members, (std::vector<std::string> { "Clean", "Crunch, bright", "Lead" }));
    EXPECT_EQ (b.block.morphTypeOut, 2);
}

// Follows a capture from its first block to its evaluation. What the fake unit returns for a block
// becomes both a status for the host and a flag in the audition state.
TEST (TGEngineCapture, StatusesOfTheUnitReachTheModelFlagsAndTheService)
{
    FakeEngine f;
    Buffers b;
    f.engine->getAuditionState().outputLevelDb = -6.0f;
    EXPECT_EQ (run (*f.engine, b, 0), 30);
    // The level in dB becomes a linear factor for the unit: -6 dB gives 10^(-6/20) = 10^-0.3,
    // about 0.501.
    EXPECT_NEAR (f.unit1->outputGain, std::pow (10.0f, -0.3f), 1e-6f);
    EXPECT_FLOAT_EQ (f.engine->getAuditionState().captureProgress, 0.25f);

    f.unit1->blockStatus = stimCapLostSignal;
    EXPECT_EQ (run (*f.engine, b, 2), 33);
    EXPECT_TRUE (f.engine->getAuditionState().lostSignal);
    f.unit1->blockStatus = stimCapNoiseGate;
    EXPECT_EQ (run (*f.engine, b, 2), 34);
    EXPECT_TRUE (f.engine->getAuditionState().noiseGate);

    // A new capture must drop the warnings of the last one and rewind the first unit. The count of
    // 1 also shows that the blocks run so far did not rewind it.
    f.engine->startCapture();
    EXPECT_FALSE (f.engine->getAuditionState().lostSignal);
    EXPECT_EQ (f.unit1->rewinds, 1);
    f.unit1->blockStatus = stimCapAllDone;
    EXPECT_EQ (run (*f.engine, b, 2), 32);
    // The last block reports 32, but the capture does not count as recorded until service() has
    // evaluated it outside the audio callback.
    EXPECT_FALSE (f.engine->isRecorded());
    f.engine->service();
    EXPECT_EQ (f.unit1->evaluations, 1);
    EXPECT_EQ (f.unit2->services, 1);
    EXPECT_TRUE (f.engine->isRecorded());
    f.engine->service();
    EXPECT_EQ (f.unit1->evaluations, 1);  // the flag was taken once
}

// The count carries over from block to block. At most three samples clip per block, so 15 are used
// up in the fifth block and the sixteenth falls in the sixth, where the flag must appear.
TEST (TGEngineCapture, SixteenClippedSamplesOverSeveralBlocksSetTheFlag)
{
    for (int clipped : { 15, 16 })
    {
        FakeEngine f;
        Buffers b;
        run (*f.engine, b, 0);
        int left = clipped;
        for (int block = 0; block < 6; ++block)
        {
            std::fill (b.ret.begin(), b.ret.end(), 0.5f);
            // Clipped samples sit at 0, 7 and 14 with the signs +, -, +, so they are never
            // neighbours and both polarities have to count.
            for (int i = 0; i < 3 && left > 0; ++i, --left)
                b.ret[static_cast<size_t> (i * 7)] = i % 2 ? -1.0f : 1.0f;
            run (*f.engine, b, 2);
        }
        EXPECT_EQ (f.engine->getAuditionState().clipped.load(), clipped == 16) << clipped;
    }
}

// The level is a running average with a tenth of the new target in each block. A peak at the
// threshold has the target 1, so from zero it goes to 0.1 and then to 0.1 + 0.9 * 0.1 = 0.19.
TEST (TGEngineAudition, HotLevelFollowsTheBlockPeak)
{
    FakeEngine f;
    Buffers b;
    std::fill (b.guitar.begin(), b.guitar.end(), 0.0f);
    b.guitar[10] = TGEngine<float>::hotThreshold;  // exactly -6 dB counts as hot
    run (*f.engine, b, 10);
    EXPECT_NEAR (f.engine->getAuditionState().hotLevel, 0.1f, 1e-6f);
    run (*f.engine, b, 10);
    EXPECT_NEAR (f.engine->getAuditionState().hotLevel, 0.19f, 1e-6f);

    // A quiet block: the smallest gap to the threshold sets the target.
    std::fill (b.guitar.begin(), b.guitar.end(), 0.25f);
    run (*f.engine, b, 10);
    // The threshold is near 0.5, so the gap is about 0.25 and the target about 0.5. The level
    // moves to roughly 0.05 + 0.171 = 0.221: a quiet block can still raise it while it is below
    // its target.
    const float g = TGEngine<float>::hotThreshold - 0.25f;
    EXPECT_NEAR (f.engine->getAuditionState().hotLevel, (1 - g / TGEngine<float>::hotThreshold) * 0.1f + 0.9f * 0.19f,
                 1e-6f);

    // Through: the device gets the guitar times the through gain, the hot
    // level comes from the device return.
    f.engine->getAuditionState().outputLevelDb = 6.0f;
    run (*f.engine, b, 0);
    std::fill (b.ret.begin(), b.ret.end(), 0.9f);
    run (*f.engine, b, 11);
    // The guitar still holds 0.25 and +6 dB is a factor of about 1.995, so the device receives
    // about 0.499.
    EXPECT_NEAR (b.out[3], 0.25f * std::pow (10.0f, 0.3f), 1e-6f);
    EXPECT_GT (f.engine->getAuditionState().hotLevel, 0.19f);

    // Idle silences the guitar input and the device output.
    EXPECT_EQ (run (*f.engine, b, 19), 'D');
    EXPECT_EQ (b.out[3], 0.0f);
    EXPECT_EQ (b.guitar[3], 0.0f);
}

std::string bundledClone()
{
    return qvtest::sourceDir().getChildFile ("data/clones/british_crunch.tg").getFullPathName().toStdString();
}

// Runs a second model with the same clone beside the engine and compares sample by sample. The
// comparison is exact, so both sides must do the same arithmetic in the same order from the same
// starting state.
TEST (TGEngineAudition, TheClonePlaysThroughTheAuditionModel)
{
    FakeEngine f;
    ASSERT_TRUE (loadCloneModelFile (f.engine->getModel(), bundledClone()));
    WHModelA<float> reference;
    reference.prepare (48000.0f, true);
    ASSERT_TRUE (loadCloneModelFile (reference, bundledClone()));
    // Loading changes the parameters of the engine's model; this call sets the model up from them.
    // The reference gets the matching setup call after its own load.
    f.engine->reconfigureModel();
    reference.setup (false);

    // The player's output stage follows the model.
    outputstage stage;
    stage.prepare (48000.0);

    Buffers b;
    double energy = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        // The phase counts on from block to block, 64 being the default buffer size, so the sine
        // has no jump at a block edge.
        for (size_t i = 0; i < b.guitar.size(); ++i)
            b.guitar[i] = 0.4f * std::sin (0.03f * static_cast<float> (block * 64 + static_cast<int> (i)));
        // Copied before the call because the engine receives a writable guitar buffer, and the
        // idle state does clear it.
        const auto input = b.guitar;
        ASSERT_EQ (run (*f.engine, b, 10), '8');
        std::vector<float> expected (input.size());
        for (size_t i = 0; i < input.size(); ++i)
            expected[i] = reference.processSample (input[i]);
        stage.process (expected.data(), nullptr, static_cast<int> (expected.size()), 1, 1.0f);
        for (size_t i = 0; i < input.size(); ++i)
        {
            ASSERT_EQ (b.monitor[i], expected[i]) << "block " << block << " sample " << i;
            energy += static_cast<double> (expected[i]) * expected[i];
        }
        EXPECT_TRUE (std::all_of (b.out.begin(), b.out.end(), [] (float x) { return x == 0.0f; }))
            << "the device gets nothing from the audition";
    }
    // Two silent outputs would also be equal, so the energy shows that something was really
    // played.
    EXPECT_GT (energy, 1e-3) << "the clone sounds";
}

// The default clone on the bundled DI, as it is and twice as loud, leaves
// the audition finite and at or under the player's ceiling.
TEST (TGEngineAudition, TheDefaultCloneOnTheDiStaysUnderTheCeiling)
{
    const auto di = qvtest::guitarDi (1);
    ASSERT_FALSE (di.empty());
    const auto clone = qvtest::sourceDir().getChildFile ("data/clones/default.tg").getFullPathName().toStdString();
    for (const float gain : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (testing::Message() << "DI x " << gain);
        FakeEngine f;
        ASSERT_TRUE (loadCloneModelFile (f.engine->getModel(), clone));
        f.engine->reconfigureModel();
        Buffers b;
        float peak = 0.0f;
        bool finite = true;
        // Plays whole blocks and leaves out a shorter rest: with 200 samples, blocks start at 0,
        // 64 and 128 and the last 8 are not played.
        for (size_t at = 0; at + b.guitar.size() <= di.size(); at += b.guitar.size())
        {
            for (size_t i = 0; i < b.guitar.size(); ++i)
                b.guitar[i] = gain * di[at + i];
            ASSERT_EQ (run (*f.engine, b, 10), '8');
            for (const float v : b.monitor)
            {
                // Tracked apart from the peak because std::max (peak, NaN) returns peak, so a NaN
                // would pass the ceiling check unseen.
                finite = finite && std::isfinite (v);
                peak = std::max (peak, std::abs (v));
            }
        }
        EXPECT_TRUE (finite);
        EXPECT_LE (peak, qv::kOutputCeiling);
        EXPECT_GT (peak, 0.1f);
    }
}

TEST (TGEngineAudition, ProcessAllocatesNothingInAnyLiveState)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";
    FakeEngine f;
    ASSERT_TRUE (loadCloneModelFile (f.engine->getModel(), bundledClone()));
    f.engine->reconfigureModel();
    Buffers b (256);
    for (size_t i = 0; i < b.guitar.size(); ++i)
        b.guitar[i] = 0.3f * std::sin (0.05f * static_cast<float> (i));
    // Makes the profiler before counting begins, so that its construction cannot be charged to the
    // audio path.
    f.engine->ensureProfiler();
    // Warm every path once, as the first blocks of a run do.
    for (int32_t c : { 10, 11, 0, 2, 12, 14, 13, 19 })
        run (*f.engine, b, c);

    long allocations = 0;
    {
        // Counting covers this scope. The helper run() just sets a command and reads a status, so
        // what is counted comes from process.
        const qvtest::AllocationCount counting;
        for (int rep = 0; rep < 20; ++rep)
            for (int32_t c : { 10, 10, 11, 0, 2, 2, 12, 14, 14, 13, 19, 15 })
                run (*f.engine, b, c);
        allocations = qvtest::AllocationCount::allocations();
    }
    EXPECT_EQ (allocations, 0) << "allocations on the audio thread (QV_ALLOC_TRACE=1 shows where)";
}

// The figure shown is 5 minus the whole seconds passed: at 5.5 s that is 0. From second 6 on the
// step is due, however late the call comes, so a stalled callback delays the start but cannot miss
// it.
TEST (TGEngineCountdown, StartsAtSixSecondsOrAnyLaterCount)
{
    constexpr int64_t s = 1000000000;
    struct Step { int64_t at; CloningCountdown::Step step; const char* shown; };
    const std::vector<std::vector<Step>> runs = {
        // Every second seen.
        { { 0, CloningCountdown::Step::shown, "5" }, { s / 2, CloningCountdown::Step::unchanged, "5" },
          { s, CloningCountdown::Step::shown, "4" }, { 2 * s, CloningCountdown::Step::shown, "3" },
          { 3 * s, CloningCountdown::Step::shown, "2" }, { 4 * s, CloningCountdown::Step::shown, "1" },
          { 5 * s + 1, CloningCountdown::Step::shown, "0" }, { 6 * s, CloningCountdown::Step::due, "0" } },
        // The callback stalled across second 6: seven starts the recording.
        { { 0, CloningCountdown::Step::shown, "5" }, { 5 * s + s / 2, CloningCountdown::Step::shown, "0" },
          { 7 * s + 3, CloningCountdown::Step::due, "0" } },
        // Stalled from the first second straight past the end.
        { { s / 3, CloningCountdown::Step::shown, "5" }, { 9 * s, CloningCountdown::Step::due, "5" } },
    };
    CloningCountdown countdown;  // one for all runs, as a processor keeps it
    int64_t base = 1000 * s;
    for (size_t r = 0; r < runs.size(); ++r)
    {
        CloningBlock block;
        // start must clear what the previous run left, or the first step of the next run could
        // report unchanged or due. The new time base also shows that time is measured from this
        // call and not from zero.
        countdown.start (base);
        for (const auto& step : runs[r])
        {
            SCOPED_TRACE (testing::Message() << "run " << r << " at " << step.at);
            EXPECT_EQ (countdown.step (base + step.at, block), step.step);
            EXPECT_EQ (block.countdownText.get(), juce::String (step.shown));
            EXPECT_EQ (block.statusText.get(), "Cloning starts in ");
        }
        base += 100 * s;
    }
}

// A model test files its result in the second unit, while the first unit keeps what was measured
// on the device. The wave test 39 is added to the second unit's list alone, so finding it means
// that list is searched too.
TEST (TGEngineModelTests, LookUpBothListsAndReplaceTheSecondUnitsResult)
{
    FakeEngine f;
    f.unit2->offlineLength = 640;
    TGStimCap_Test wave;
    wave.type = 11;
    wave.id = 39;
    f.unit2->addTest (wave);
    StimCapTestResult device;
    device.levels.gainDb = -20.0f;
    f.unit1->results.store (9, device);
    // The profiler's keep-running flag is read during a model test; with it off, the test ends
    // early and returns false, as the last check shows.
    f.engine->ensureProfiler()->setKeepRunning (true);

    for (uint32_t id : { 7u, 10u, 39u, 125u, 9u })
    {
        EXPECT_TRUE (f.engine->runTestThroughModel (id)) << id;
        EXPECT_EQ (f.unit2->current.id, id);
        EXPECT_EQ (f.unit2->offlineSamples, 640u);
        EXPECT_TRUE (f.unit2->results.get (id).isValid()) << id;
    }
    EXPECT_EQ (f.unit1->resets, 0) << "the device's results must survive a model test";
    EXPECT_FLOAT_EQ (f.unit1->results.get (9).levels.gainDb, -20.0f);
    // The device's own result still answers for 9; the model's is in unit 2.
    EXPECT_FLOAT_EQ (f.engine->getTestResult (9).levels.gainDb, -20.0f);
    const float first = f.engine->getTestResult (7).levels.gainDb;
    EXPECT_TRUE (f.engine->runTestThroughModel (7));
    // The gain has to differ from the first run; an equal value would mean that the old result was
    // still being returned.
    EXPECT_GT (f.engine->getTestResult (7).levels.gainDb, first) << "a repeated model test replaces its result";

    // An id in neither list fails, and so does test 60 below, which is in the list but has a type
    // that gives it nothing to run.
    EXPECT_FALSE (f.engine->runTestThroughModel (500));
    TGStimCap_Test planless;
    planless.type = 7;
    planless.id = 60;
    f.unit2->addTest (planless);
    EXPECT_FALSE (f.engine->runTestThroughModel (60));
    // A stop ends a model test at its next block.
    f.profiler->setKeepRunning (false);
    EXPECT_FALSE (f.engine->runTestThroughModel (10));
}

// Model test 136 plays the synchronised capture's stimulus (test 130)
// through the model and files the model's answer beside the device's: the
// same answer as a model of the same clone given that stimulus from rest.
TEST (TGEngineModelTests, TheCapturePlaybackAnswersTheRecordedStimulusThroughTheModel)
{
    FakeEngine f;
    auto& params = f.engine->getModelParameters();
    params.gain = 12.0f;
    params.toneSettings.treble = 8.0f;
    StimCapTestResult device;
    device.test.id = 130;
    device.test.type = 13;
    for (int i = 0; i < 3000; ++i)
    {
        // A burst and a decaying chord: more than one block, not a whole one.
        const float t = static_cast<float> (i) / 48000.0f;
        const float chord = std::sin (2200.0f * t) + 0.5f * std::sin (5100.0f * t);
        device.wave.reference.push_back (0.6f * std::exp (-3.0f * t) * chord);
        // The device's answer is the stimulus inverted and halved, so a playback that returned the
        // recorded response in place of the model's output would be noticed.
        device.wave.response.push_back (-0.5f * device.wave.reference.back());
    }
    device.valid = 130;
    f.unit1->results.store (130, device);
    // Something already played through the model: the playback starts from rest.
    for (int i = 0; i < 500; ++i)
        f.engine->getModel().processSample (0.9f);

    ASSERT_TRUE (f.engine->runTestThroughModel (136));
    // The playback must hand the model back: with the flag still set, the model would not be free
    // for normal use.
    EXPECT_FALSE (f.engine->getModel().playbackFlag.load());
    EXPECT_TRUE (f.engine->getModel().playbackEnded());

    WHModelA<float> alone;
    alone.prepare (48000.0f, true);
    alone.params = params;
    alone.setup (false);
    std::vector<float> expected;
    for (float x : device.wave.reference)
        expected.push_back (alone.processSample (x));

    const auto played = f.engine->getTestResult (136);
    ASSERT_TRUE (played.isValid());
    EXPECT_EQ (played.wave.reference, device.wave.reference);
    // The sizes have to match before the loop below may index both vectors.
    ASSERT_EQ (played.wave.response.size(), expected.size());
    float worst = 0.0f, loudest = 0.0f;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        worst = std::max (worst, std::abs (played.wave.response[i] - expected[i]));
        loudest = std::max (loudest, std::abs (expected[i]));
    }
    // Keeps the small error below from being met by two silent signals.
    EXPECT_GT (loudest, 0.05f);
    EXPECT_LT (worst, 1e-6f);
    EXPECT_EQ (f.unit1->results.get (130), device) << "the device's capture is left as it was";

    // Without a capture there is nothing to play; a stop ends a playback.
    FakeEngine empty;
    // Having no capture is not an error: the test reports success and files an empty response.
    EXPECT_TRUE (empty.engine->runTestThroughModel (136));
    EXPECT_TRUE (empty.engine->getTestResult (136).wave.response.empty());
    f.engine->ensureProfiler()->setKeepRunning (false);
    f.profiler->running = true;
    EXPECT_FALSE (f.engine->runTestThroughModel (136));
    // Puts the fake back to not running before the engine that uses it is destroyed.
    f.profiler->running = false;
}

// The test is already in the list when it is queued. Queueing must remove every entry with that id
// and append the new one at the end; a second copy would make the count 2.
TEST (TGEngineModelTests, QueuedTestsReplaceEveryCopyInTheFirstUnit)
{
    FakeEngine f;
    TGStimCap_Test t;
    t.id = 9;
    t.type = 5;
    f.unit1->tests.addTest (t);
    EXPECT_TRUE (f.engine->queueTest (t));
    int nines = 0;
    for (const auto& x : f.unit1->tests.all())
        nines += x.id == 9;
    EXPECT_EQ (nines, 1);
    EXPECT_EQ (f.unit1->tests.all().back().type, 5u);
}

TEST (TGEngineModelTests, TheProfilerIsMadeOnlyWhenACaptureOrFitNeedsIt)
{
    FakeEngine f;
    Buffers b;
    // Nothing is recorded here, so the fit request 12 is refused and even that command needs no
    // profiler.
    for (int32_t c : { 28, 24, 21, 19, 12, 14 })
        run (*f.engine, b, c);
    EXPECT_EQ (f.profilersMade, 0);
    f.engine->startCapture();
    EXPECT_EQ (f.profilersMade, 1);
    // Uses the profiler that the capture made; the count stays at 1.
    f.engine->startFitting();
    EXPECT_EQ (f.profilersMade, 1);
    // Lets the fit that was just started come to its end.
    f.profiler->finishNow = true;
}

TEST (TGEngineModelTests, AFitThatCannotStartEndsAsAFailedClone)
{
    for (bool withProfiler : { true, false })
    {
        SCOPED_TRACE (withProfiler ? "no thread" : "no profiler");
        FakeEngine f;
        Buffers b;
        f.unit1->blockStatus = stimCapAllDone;
        if (! withProfiler)
        {
            // A short-lived engine's parts: nothing to fit with.
            TGEngineParts parts;
            parts.firstUnit = std::make_unique<FakeCaptureUnit>();
            parts.secondUnit = std::make_unique<FakeCaptureUnit>();
            // The pointer is taken before the move because ownership of the unit passes to the
            // engine with parts.
            auto* u1 = static_cast<FakeCaptureUnit*> (parts.firstUnit.get());
            u1->blockStatus = stimCapAllDone;
            f.engine = std::make_unique<TGEngine<float>> (true, std::move (parts));
            f.engine->prepare (48000.0);
        }
        run (*f.engine, b, 0);
        f.engine->service();
        ASSERT_TRUE (f.engine->isRecorded());
        if (withProfiler)
        {
            // f.profiler can be used once the engine has made its profiler, so this call has to
            // come before the flag is set.
            f.engine->ensureProfiler();
            f.profiler->refuseThreads = true;
        }
        // The audio block accepts the request before anyone knows whether a thread can start. The
        // failure comes up in service(), and the next poll reports it as '7', the status a fit
        // without a recording also gets.
        EXPECT_EQ (run (*f.engine, b, 12), '+');
        f.engine->service();
        EXPECT_EQ (run (*f.engine, b, 14), '7');
        if (withProfiler)
        {
            EXPECT_EQ (f.profiler->abandoned.load(), 1);
            EXPECT_FALSE (f.profiler->isRunning());
            // Threads are back: a new request fits.
            f.profiler->refuseThreads = false;
            f.profiler->finishNow = true;
            run (*f.engine, b, 12);
            f.engine->service();
            ASSERT_TRUE (waitFor ([&] { return f.profiler->done.load(); }));
            EXPECT_EQ (run (*f.engine, b, 14), '1');
        }
    }
}

//==============================================================================
// The fit's hand-over between the audio thread, the message thread and the
// fitting thread. Also run under ThreadSanitizer.
TEST (TGEngineThreads, AFitRunsOnItsThreadAndIsHeardWhenDone)
{
    FakeEngine f;
    Buffers b;
    f.unit1->blockStatus = stimCapAllDone;
    run (*f.engine, b, 0);
    f.engine->service();
    ASSERT_TRUE (f.engine->isRecorded());

    f.engine->getAuditionState().fitPrepared = false;
    EXPECT_EQ (run (*f.engine, b, 12), '+');
    f.engine->service();  // starts the fit
    // The profiler may not exist until service() makes it, so the pointer is tested before it is
    // used.
    ASSERT_TRUE (waitFor ([&] { return f.profiler != nullptr && f.profiler->runs.load() == 1; }));
    // Makes the fit thread run model tests through the engine while the audio thread is calling
    // process, which is the overlap under test.
    f.profiler->modelTestsPerStep = 1;
    EXPECT_EQ (f.profiler->referenceId, 43u);

    std::atomic<bool> audioDone { false };
    std::atomic<int> refusedSwitches { 0 };
    // While this thread runs it alone uses the block and its buffers; the main thread returns to
    // them after the join.
    std::thread audio ([&] {
        // The player presses audition and through while the fit runs: ignored.
        for (int i = 0; i < 200; ++i)
        {
            // Of every ten blocks, number 3 asks for audition, 7 for through and 5 for another
            // fit, and the rest poll. In 200 blocks that makes 20 + 20 = 40 switches to refuse and
            // 20 repeated fit requests.
            const int32_t c = i % 10 == 3 ? 10 : i % 10 == 7 ? 11 : i % 10 == 5 ? 12 : 14;
            run (*f.engine, b, c);
            if (f.engine->getState() == 2 && b.block.status == '+' && (c == 10 || c == 11))
                refusedSwitches.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        audioDone = true;
    });
    std::thread message ([&] {
        while (! audioDone.load())
        {
            f.engine->service();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    audio.join();
    message.join();
    EXPECT_EQ (refusedSwitches.load(), 40);
    EXPECT_EQ (f.profiler->runs.load(), 1) << "a repeated fit request starts nothing";
    EXPECT_GT (f.engine->getFitTimeMs (1), 0.0f);

    // Until this is set the fit keeps running, which is why it was still active for all 200 blocks
    // above.
    f.profiler->finishNow = true;
    ASSERT_TRUE (waitFor ([&] { return ! f.profiler->isRunning(); }));
    EXPECT_TRUE (f.profiler->modelTestsOk.load());
    EXPECT_EQ (run (*f.engine, b, 14), '1');
    EXPECT_TRUE (f.engine->getAuditionState().valid);
    EXPECT_FALSE (f.engine->getAuditionState().fitPrepared);
    EXPECT_FLOAT_EQ (f.engine->getAuditionState().fitResult, 0.125f);
    EXPECT_EQ (f.engine->getAuditionState().fittingCounterA, 15);

    // The clone is heard now: what the fit made (here 20 dB down), not the
    // dry guitar.
    auto& p = f.engine->getModel().params;
    // With these stages off the master level is what remains, so the expected loss can be given as
    // one number.
    p.preDistEnabled = p.distortionEnabled = p.postFIREnabled = p.toneStackEnabled = false;
    p.masterDb = -20.0f;
    f.engine->reconfigureModel();
    // The energies leave out the first 10 of 20 blocks, 640 samples, so that the change of
    // settings does not colour the ratio. An output at a tenth of the amplitude has a hundredth of
    // the energy: 10 * log10 (0.01) = -20.
    double in = 0, out = 0;
    for (int block = 0; block < 20; ++block)
    {
        for (size_t i = 0; i < b.guitar.size(); ++i)
            b.guitar[i] = 0.4f * std::sin (0.03f * static_cast<float> (block * 64 + static_cast<int> (i)));
        const auto input = b.guitar;
        EXPECT_EQ (run (*f.engine, b, 10), '8');
        for (size_t i = 0; i < input.size(); ++i)
            if (block >= 10)
            {
                in += double (input[i]) * input[i];
                out += double (b.monitor[i]) * b.monitor[i];
            }
    }
    EXPECT_NEAR (10.0 * std::log10 (out / in), -20.0, 0.5);
}

TEST (TGEngineCommands, StartingAFitClearsTheModelButKeepsTheMatchTone)
{
    FakeEngine f;
    Buffers b;
    f.unit1->blockStatus = stimCapAllDone;
    run (*f.engine, b, 0);
    f.engine->service();
    ASSERT_TRUE (f.engine->isRecorded());
    auto& params = f.engine->getModelParameters();
    params.toneSettings.bass = 1.5f;
    params.toneSettings.mid = 9.0f;
    // Zero is a real setting here and must survive like the others, not be taken for "not set".
    params.toneSettings.treble = 0.0f;
    params.toneSettings.presence = 7.0f;
    params.toneSettings.lowRange = true;
    params.gain = 12.0f;
    f.engine->getAuditionState().fitPrepared = false;
    // The parameters are cleared in the block that accepts the request; service() has not been
    // called yet when they are checked.
    EXPECT_EQ (run (*f.engine, b, 12), '+');
    const auto& tone = f.engine->getModelParameters().toneSettings;
    EXPECT_EQ (tone.bass, 1.5f);
    EXPECT_EQ (tone.mid, 9.0f);
    EXPECT_EQ (tone.treble, 0.0f);
    EXPECT_EQ (tone.presence, 7.0f);
    EXPECT_TRUE (tone.lowRange);
    EXPECT_EQ (f.engine->getModelParameters().gain, WHModelParameters<float> {}.gain) << "the rest is cleared";
}

// finishNow is never set here, so neither fit would end by itself: the stop command ends the first
// and the engine's destruction the second.
TEST (TGEngineThreads, StopAndDestructionJoinARunningFitQuickly)
{
    {
        FakeEngine f;
        Buffers b;
        f.unit1->blockStatus = stimCapAllDone;
        run (*f.engine, b, 0);
        f.engine->service();
        run (*f.engine, b, 12);
        f.engine->service();
        ASSERT_TRUE (waitFor ([&] { return f.profiler->isRunning(); }));
        run (*f.engine, b, 13);
        ASSERT_TRUE (waitFor ([&] { return ! f.profiler->isRunning(); }, 1.0));
        // A stopped fit reports '6', which sets it apart from a failed one with '7' and a finished
        // one with '1'.
        EXPECT_EQ (run (*f.engine, b, 14), '6');
        EXPECT_FLOAT_EQ (f.engine->getAuditionState().fitProgress, 0.0f);
    }

    FakeEngine f;
    Buffers b;
    f.unit1->blockStatus = stimCapAllDone;
    run (*f.engine, b, 0);
    f.engine->service();
    run (*f.engine, b, 12);
    f.engine->service();
    ASSERT_TRUE (waitFor ([&] { return f.profiler->isRunning(); }));
    // Model tests go on while the engine is destroyed, so the fit thread must be joined before the
    // units and the model it uses are released.
    f.profiler->modelTestsPerStep = 1;
    const auto t0 = std::chrono::steady_clock::now();
    f.engine.reset();  // the fit still runs: the engine must stop and join it
    const double took = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT (took, 1.0);
}
} // namespace engine_protocol_test
