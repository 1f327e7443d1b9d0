// The engine under concurrent use, meant to run under ThreadSanitizer: an
// audio thread playing blocks with MIDI and host automation, an editor
// changing the chains, the settings and whole presets, and a host saving its
// state, all at once for QV_STRESS_SECONDS (30 s unless set). A watchdog
// aborts the run when any of them stops advancing for 20 s, so a deadlock
// fails instead of hanging; the engine must then come apart cleanly.

#include "engine/presetstream.h"
#include "tests/engine/enginefixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

namespace enginestress_tests
{
namespace
{

using namespace enginetest;

namespace
{
using Clock = std::chrono::steady_clock;

// atoi yields 0 for text that does not start with a number, so an unset, non-numeric, zero or
// negative value falls back to 30, while "45" gives 45.
int stressSeconds()
{
    if (const char* text = std::getenv ("QV_STRESS_SECONDS"))
    {
        const int s = std::atoi (text);
        if (s > 0)
            return s;
    }
    return 30;
}

// A count a thread advances with each step of its loop.
struct Progress
{
    // The name is kept as a pointer, not copied, so it must outlive the object; the callers pass
    // string literals.
    explicit Progress (const char* n) : name (n) {}
    const char* name;
    std::atomic<long> steps { 0 };
    // While this is false the watchdog keeps renewing the thread's time stamp, so the stall limit
    // counts from about the moment it turns true.
    std::atomic<bool> watched { true };
};

// Fails the run with the names of the threads whose counts stood still for
// the limit: a hung engine must not hang the test run.
class Watchdog
{
public:
    Watchdog (std::vector<Progress*> watchedThreads, std::chrono::seconds stallLimit)
        : threads (std::move (watchedThreads)), limit (stallLimit), thread ([this] { run(); })
    {
    }
    // The loop looks at the flag once per 100 ms sleep, so the join normally waits no longer than
    // about that.
    ~Watchdog()
    {
        stopping = true;
        thread.join();
    }
    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

private:
    void run()
    {
        // Steps start at 0, so -1 makes the first look count as progress for each thread.
        std::vector<long> last (threads.size(), -1);
        std::vector<Clock::time_point> since (threads.size(), Clock::now());
        while (! stopping.load())
        {
            // The polling interval is also the error of the limit: with 20 s, a stall is reported
            // at the first look after 20 s, up to about 100 ms late.
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const auto now = Clock::now();
            bool stalled = false;
            for (size_t i = 0; i < threads.size(); ++i)
            {
                const long steps = threads[i]->steps.load();
                // An unwatched thread is treated as if it had just advanced. Without that, a count
                // that stands still on purpose would be overdue as soon as it became watched.
                if (steps != last[i] || ! threads[i]->watched.load())
                {
                    last[i] = steps;
                    since[i] = now;
                }
                else if (now - since[i] > limit)
                {
                    // Only noted here, so the scan finishes and the report below can name each
                    // thread past the limit, which helps to see who waits for whom.
                    stalled = true;
                }
            }
            if (! stalled)
                continue;
            std::fprintf (stderr, "EngineStress watchdog: no progress for %d s, aborting. Stuck:",
                          static_cast<int> (limit.count()));
            // Uses the same time as the scan above, so the threads listed are those that were
            // found stalled.
            for (size_t i = 0; i < threads.size(); ++i)
                if (threads[i]->watched.load() && now - since[i] > limit)
                    std::fprintf (stderr, " [%s at step %ld]", threads[i]->name, last[i]);
            std::fprintf (stderr, "\n");
            std::fflush (stderr);
            // A hung thread could never be joined, so the process ends without running
            // destructors; the flush comes first because abort need not write out buffered output.
            std::abort();
        }
    }

    // Not owned: the counts must outlive the watchdog, which reads them until its destructor has
    // joined.
    std::vector<Progress*> threads;
    std::chrono::seconds limit;
    std::atomic<bool> stopping { false };
    // Must stay the last member. Members are initialised in declaration order, and run() reads the
    // three above as soon as this thread starts.
    std::thread thread;
};


const char* const kBank = "stress-bank";

// Builds a small bank from the engine's own streams, then keeps each stream twice: in the store,
// where Program Change finds it, and in a list the editor thread loads from directly.
class EngineStress : public EngineTest
{
protected:
    // The current chains as a preset of the bank, kept for the editor's loads.
    void capture (const juce::String& presetUuid)
    {
        // Set before the stream is taken, so the engine is on this bank when it is captured;
        // Program Change picks its preset from the current bank.
        engine->setGlobalSetting ("bank_uuid", kBank, true, true);
        juce::MemoryBlock stream;
        // Starts as true, so a call that never wrote the flag would count as a failure.
        bool failed = true;
        ASSERT_TRUE (engine->getPresetFromEngine (stream, failed));
        ASSERT_FALSE (failed);
        captured.push_back (stream);
        auto& bank = store.banks[kBank];
        bank.name = "Stress";
        // The order of the capture calls is the program number: "p0" answers program 0, "p2"
        // program 2.
        bank.presets.push_back ({ presetUuid, "Stress " + presetUuid, stream });
    }

    // Filled before the threads start and only read afterwards, so the editor thread needs no lock
    // for it.
    std::vector<juce::MemoryBlock> captured;
};
} // namespace

// Captures three presets, runs the audio, editor and saver threads over one engine until the time
// is up, then destroys the engine under the same watchdog. The threads only count what they find;
// the expectations at the end judge the counts.
TEST_F (EngineStress, TwoThreadsEditsPresetsMidiAndStateSaves)
{
    // The order matters: the replacing edit draws with pick (2) and so reaches only the gain and
    // the offset, while the inserting edit draws from all six.
    const juce::String testModules[] = { gainUuid, offsetUuid, branch1Uuid, branch2Uuid, mergerUuid, sideUuid };

    // Three presets of the bank: test modules with a split and a mapped
    // module; a chain B of its own with switched sub-chains; one with the
    // bundled overdrive (a netlist module: slow, so it is the only one).
    add (gainUuid, 0, qv::kStomps);
    add (offsetUuid, 0, qv::kStomps);
    add (branch1Uuid, 0, qv::kStomps);
    add (offsetUuid, 0, qv::kStomps);
    add (branch2Uuid, 0, qv::kStomps);
    add (mergerUuid, 0, qv::kStomps);
    engine->insertModule (gainUuid, 1, qv::kStomps, {}, mappedGainState(), {}, -1, false, false);
    capture ("p0");
    engine->clearModules();
    add (sideUuid, 0, qv::kAmps);
    add (gainUuid, 1, qv::kEffects);
    engine->insertModule (gainUuid, 1, qv::kStomps, {}, mappedGainState(), {}, -1, false, false);
    engine->setGlobalSetting ("bEnableAmpsB", 0, true, true);
    engine->setGlobalSetting ("chain_mix", 0.3, true, true);
    capture ("p1");
    engine->clearModules();
    // Preset "p1" was captured with this switch off; it goes back on so that "p2" is captured with
    // it on.
    engine->setGlobalSetting ("bEnableAmpsB", 1, true, true);
    add (overdriveUuid, 0, qv::kStomps);
    add (gainUuid, 0, qv::kAmps);
    capture ("p2");
    // An ASSERT inside capture() returns from capture() alone, so this count is what stops the
    // test when a capture failed.
    ASSERT_EQ (captured.size(), 3u);
    // The engine still holds the chains of "p2"; the run starts from "p0" instead.
    ASSERT_TRUE (engine->setPresetToEngine (captured[0], false, {}, {}));

    // A stream that fails at its first header and one cut inside its first
    // record: neither may change anything.
    juce::MemoryBlock garbage (600);
    {
        // The fixed seed gives the same damaged bytes in each run.
        std::mt19937 noise (7);
        auto* bytes = static_cast<juce::uint8*> (garbage.getData());
        for (size_t i = 0; i < garbage.getSize(); ++i)
            bytes[i] = static_cast<juce::uint8> (noise());
        bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
    }
    // Keeps the whole first header and 8 bytes of what follows, so reading gets past the header
    // and then runs out of data.
    const juce::MemoryBlock truncated (captured[0].getData(), static_cast<size_t> (qv::kPresetRecordHeaderSize + 8));

    // One buffer goes in after each block, in turn. The largest sample position, 200, fits even
    // the short block of 256 samples.
    std::vector<juce::MidiBuffer> midi (6);
    midi[0].addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    midi[0].addEvent (juce::MidiMessage::controllerEvent (1, 7, 30), 128);
    midi[1].addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 3);
    midi[1].addEvent (juce::MidiMessage::noteOff (1, 60), 200);
    midi[2].addEvent (juce::MidiMessage::pitchWheel (1, 12000), 10);
    midi[3].addEvent (juce::MidiMessage::controllerEvent (1, 11, 64), 0);
    midi[4].addEvent (juce::MidiMessage::pitchWheel (1, 1000), 20);
    midi[4].addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 21);
    midi[5].addEvent (juce::MidiMessage::controllerEvent (1, 25, 80), 0); // the overdrive's drive
    std::vector<juce::MidiBuffer> programChanges (3);
    for (int p = 0; p < 3; ++p)
        programChanges[static_cast<size_t> (p)].addEvent (juce::MidiMessage::programChange (1, p), 0);

    // Declared outside the block below, because the watchdog inside it reads these until the block
    // ends.
    Progress audio ("audio thread"), editor ("editor thread"), saver ("state-saving thread"),
        teardown ("engine destruction");
    // This count stays at 0 for the whole run; if watched from the start, it would abort a 30 s
    // run after 20 s.
    teardown.watched = false;
    std::atomic<bool> stop { false };

    // What the threads found, asserted after they end.
    std::atomic<long> nonFiniteSamples { 0 }, playedBlocks { 0 };
    std::atomic<long> badSaves { 0 }, savedStreams { 0 };
    std::atomic<long> garbageAccepted { 0 }, capturedRefused { 0 }, presetLoads { 0 };
    // Guards latestSaved, which the saver thread replaces and the editor thread copies.
    std::mutex latestLock;
    juce::MemoryBlock latestSaved;

    const auto duration = std::chrono::seconds (stressSeconds());
    {
        // The inner block ends the watchdog only after the engine is destroyed, so the joins and
        // the destruction are covered too.
        const Watchdog watchdog ({ &audio, &editor, &saver, &teardown }, std::chrono::seconds (20));
        const auto end = Clock::now() + duration;

        std::thread audioThread ([&] {
            std::vector<float> left (512), right (512);
            double phase = 0.0;
            auto next = Clock::now();
            for (long n = 0; ! stop.load(); ++n)
            {
                // The lengths repeat as 256, 512, 512, so the engine has to cope with a block size
                // that changes between calls.
                const int count = n % 3 == 0 ? 256 : 512;
                for (int i = 0; i < count; ++i)
                {
                    // A 196 Hz sine at 48 kHz. The phase runs on from block to block, so blocks of
                    // different length join without a jump in the input.
                    left[static_cast<size_t> (i)] = 0.1f * static_cast<float> (std::sin (phase));
                    right[static_cast<size_t> (i)] = left[static_cast<size_t> (i)];
                    phase += 2.0 * juce::MathConstants<double>::pi * 196.0 / 48000.0;
                }
                // The same arrays serve as input and output, so after the call they hold the
                // processed sound and the checks below read the engine's result.
                float* ch[2] = { left.data(), right.data() };
                engine->processBlock (ch, ch, count);
                long bad = 0;
                bool sound = false;
                for (int i = 0; i < count; ++i)
                {
                    bad += std::isfinite (left[static_cast<size_t> (i)]) && std::isfinite (right[static_cast<size_t> (i)]) ? 0 : 1;
                    sound |= left[static_cast<size_t> (i)] != 0.0f;
                }
                nonFiniteSamples += bad;
                playedBlocks += sound ? 1 : 0;

                engine->receiveMidi (midi[static_cast<size_t> (n % 6)]);
                // Blocks average about 427 samples, or 4.4 ms at this pace, so a preset change
                // comes about every 1.8 s: block 399 sends program 0, 799 program 1, 1199 program
                // 2, then 0 again.
                if (n % 400 == 399)
                    engine->receiveMidi (programChanges[static_cast<size_t> ((n / 400) % 3)]);
                // 3: the mapped gains; 5: the overdrive's drive; 26 switches
                // the overdrive (its own maps).
                engine->setAutomationValue (n % 2 == 0 ? 3 : 5, static_cast<float> (n % 32) / 32.0f);
                // Block 99 sends 0, block 199 sends 1, and so on in turn.
                if (n % 100 == 99)
                    engine->setAutomationValue (26, (n / 100) % 2 == 0 ? 0.0f : 1.0f);
                // The value is dropped; the call is there so that reads run against the other
                // threads' writes.
                engine->getAutomationValue (3);
                audio.steps++;

                // About twice real time; a slow block is not caught up on.
                next += std::chrono::microseconds (count * 1000000LL / 96000);
                const auto now = Clock::now();
                // A lag of up to 50 ms is made up by blocks that follow without sleeping. Beyond
                // that the schedule restarts from now, so a long stall is not followed by a burst.
                if (next < now - std::chrono::milliseconds (50))
                    next = now;
                std::this_thread::sleep_until (next);
            }
        });

        std::thread editorThread ([&] {
            // The seed is fixed, but the sizes drawn from depend on the other threads, so two runs
            // do not make exactly the same edits.
            std::mt19937 rng (12345);
            // Gives 0 to n - 1, and 0 when n is 0 or less, which also avoids a division by zero
            // for an empty sub-chain.
            auto pick = [&rng] (int n) { return n > 0 ? static_cast<int> (rng() % static_cast<unsigned> (n)) : 0; };
            int overdrives = 0;
            for (long n = 0; ! stop.load(); ++n)
            {
                const int chain = pick (2), sub = pick (3);
                // Only a snapshot: a Program Change from the audio thread can replace the chains
                // before the edit below runs, so an index drawn from it may no longer exist by
                // then.
                const int size = engine->getNumModules (chain, sub);
                // Out of 100 draws: 22 insert, 2 try the overdrive, 16 delete, 10 move, 6 replace,
                // 4 reload, 1 clears, 19 change settings, 12 load a preset and 8 try a damaged
                // stream.
                const int op = pick (100);
                if (op < 22)
                {
                    int total = 0;
                    for (int c = 0; c < 2; ++c)
                        for (int s = 0; s < 3; ++s)
                            total += engine->getNumModules (c, s);
                    // Counts both chains with their three sub-chains. It bounds only this edit:
                    // with 13 modules one more goes in, with 14 none, while preset loads and the
                    // overdrive are not held to it.
                    if (total < 14)
                    {
                        // The mapped gain gets a position from 0 to size; the other modules also
                        // draw -1, the position the setup passes. With three modules that is -1 to
                        // 3.
                        if (pick (5) == 0)
                            engine->insertModule (gainUuid, chain, sub, {}, mappedGainState(), {}, pick (size + 1), false,
                                                  false);
                        else
                            engine->insertModule (testModules[pick (6)], chain, sub, {}, {}, {}, pick (size + 2) - 1,
                                                  false, false);
                    }
                }
                else if (op < 24)
                {
                    // The bundled overdrive now and then, never many at once.
                    if (overdrives++ % 3 == 0 && ! engine->getModuleUuids().contains (overdriveUuid))
                        engine->insertModule (overdriveUuid, chain, sub, {}, {}, {}, -1, false, false);
                }
                else if (op < 40)
                {
                    // In an empty sub-chain the index is 0, and a null result skips the edit.
                    if (auto* m = engine->getModule (chain, sub, pick (size)))
                        engine->deleteModule (m, true);
                }
                else if (op < 50)
                {
                    // The target may be one past the last module, and an empty sub-chain asks for
                    // a move from 0 to 0; the engine has to cope with both.
                    engine->moveModuleWithinSubChain (chain, sub, pick (size), pick (size + 1));
                }
                else if (op < 56)
                {
                    // The position must name an existing module here, 0 to size - 1, so an empty
                    // sub-chain is passed over.
                    if (size > 0)
                        engine->insertModule (testModules[pick (2)], chain, sub, {}, {}, {}, pick (size), true, false);
                }
                else if (op < 60)
                {
                    if (auto* m = engine->getModule (chain, sub, pick (size)))
                        engine->reloadModule (m);
                }
                else if (op < 61)
                {
                    engine->clearModules();
                }
                else if (op < 80)
                {
                    static const char* const switches[] = { "bEnableStompsA", "bEnableStompsB", "bEnableAmpsA",
                                                            "bEnableAmpsB",   "bEnableEffectsA", "bEnableEffectsB" };
                    // Draws 0 to 4; the default case is 4, the filter gain, from -12 to 12 in
                    // whole steps. Frequencies are drawn for the numbers 0 to 6, gains only for 1
                    // to 5.
                    switch (pick (5))
                    {
                        case 0: engine->setGlobalSetting (switches[pick (6)], pick (2), true, true); break;
                        case 1: engine->setGlobalSetting ("chain_mix", pick (101) / 100.0, true, true); break;
                        case 2: engine->setGlobalSetting ("outputfilter_enable", pick (2), true, true); break;
                        case 3:
                            engine->setGlobalSetting ("outputfilter_" + juce::String (pick (7)) + "_hz",
                                                      40.0 + pick (8000), true, true);
                            break;
                        default:
                            engine->setGlobalSetting ("outputfilter_" + juce::String (1 + pick (5)) + "_db",
                                                      pick (25) - 12.0, true, true);
                            break;
                    }
                }
                else if (op < 92)
                {
                    juce::MemoryBlock stream;
                    if (pick (3) == 0)
                    {
                        // The copy is made under the lock and loaded after its release, so a slow
                        // load never holds up the saver thread.
                        const std::lock_guard<std::mutex> lock (latestLock);
                        stream.replaceAll (latestSaved.getData(), latestSaved.getSize());
                    }
                    // Reached in two of three draws, and also when the saver has not yet stored
                    // its first state.
                    if (stream.getSize() == 0)
                    {
                        const auto& chosen = captured[static_cast<size_t> (pick (3))];
                        stream.replaceAll (chosen.getData(), chosen.getSize());
                    }
                    // Both sources are streams this engine wrote itself, so a refusal counts as an
                    // error.
                    if (! engine->setPresetToEngine (stream, false, {}, {}))
                        capturedRefused++;
                    presetLoads++;
                }
                else
                {
                    // Here the sense is reversed: success is the error.
                    if (engine->setPresetToEngine (pick (2) == 0 ? garbage : truncated, false, {}, {}))
                        garbageAccepted++;
                }
                editor.steps++;
                // Room between the edits for blocks that play.
                std::this_thread::sleep_for (std::chrono::milliseconds (2 + pick (6)));
            }
        });

        std::thread saverThread ([&] {
            while (! stop.load())
            {
                juce::MemoryBlock stream;
                bool failed = true;
                const bool written = engine->getPresetFromEngine (stream, failed);
                // The saved bytes are read back with the stream parser, so a state that was torn
                // by a simultaneous edit shows up even when the engine reported success.
                const auto parsed = qv::parsePresetStream (stream.getData(), stream.getSize());
                // Every state holds at least its settings record.
                if (! written || failed || parsed.error != qv::PresetStreamError::none || parsed.records.empty())
                    badSaves++;
                else
                {
                    // Only states that passed the checks are handed on; a bad one would otherwise
                    // also appear as a refused load in the editor's count.
                    const std::lock_guard<std::mutex> lock (latestLock);
                    latestSaved.replaceAll (stream.getData(), stream.getSize());
                }
                savedStreams++;
                saver.steps++;
                std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }
        });

        while (Clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        // Each thread finishes the round it is in and then leaves its loop.
        stop = true;
        // The three threads all call through the engine pointer, so they must have ended before it
        // is reset. If one hangs, its join never returns and the watchdog ends the run.
        audioThread.join();
        editorThread.join();
        saverThread.join();
        // Their counts no longer move; left watched, they would be reported as stalled if the
        // destruction took more than 20 s.
        audio.watched = editor.watched = saver.watched = false;

        // The destructor stops and joins the engine's own threads.
        teardown.watched = true;
        engine.reset();
        teardown.steps++;
        teardown.watched = false;
    }

    EXPECT_EQ (engine, nullptr);
    // The zero counts expected below would also hold for threads that never ran, so each must have
    // finished at least one round.
    EXPECT_GT (audio.steps.load(), 0);
    EXPECT_GT (editor.steps.load(), 0);
    EXPECT_GT (saver.steps.load(), 0);
    EXPECT_EQ (nonFiniteSamples.load(), 0);
    EXPECT_GT (savedStreams.load(), 0);
    EXPECT_EQ (badSaves.load(), 0) << "host state saves that failed or did not parse";
    EXPECT_EQ (capturedRefused.load(), 0) << "of " << presetLoads.load() << " loads of saved streams";
    EXPECT_EQ (garbageAccepted.load(), 0) << "damaged streams that loaded";
    // The blocks with sound are reported only; no expectation depends on them.
    std::printf ("EngineStress: %ld blocks (%ld with sound), %ld edits, %ld state saves in %d s\n", audio.steps.load(),
                 playedBlocks.load(), editor.steps.load(), saver.steps.load(), static_cast<int> (duration.count()));
}
} // namespace
} // namespace enginestress_tests
