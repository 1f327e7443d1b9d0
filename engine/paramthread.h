#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <semaphore.h>

#include <array>
#include <atomic>
#include <deque>

class jcEngineModuleServices;
class jcModule;

namespace qv
{
// A wake-up the audio thread can give without taking a lock or allocating
// (a POSIX semaphore: posting is a single atomic step unless a waiter sleeps).
class AudioSafeSignal
{
public:
    AudioSafeSignal();
    ~AudioSafeSignal();
    AudioSafeSignal (const AudioSafeSignal&) = delete;
    AudioSafeSignal& operator= (const AudioSafeSignal&) = delete;

    void post() noexcept;
    // Waits up to ms milliseconds for a post; every post since the last wait
    // counts as one.
    void wait (int ms) noexcept;

private:
    sem_t semaphore;
};

// Short MIDI events from the audio thread to the parameter thread: a fixed
// ring written without locks by one producer. Longer messages (system
// exclusive) are not kept; a full ring drops the newest events.
class MidiEventRing
{
public:
    static constexpr int kCapacity = 1024;

    bool push (const juce::uint8* data, int size, int samplePosition) noexcept;
    // Calls f (juce::MidiMessage) for every event, oldest first; one consumer.
    template <typename F>
    void drain (F&& f)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            f (toMessage (events[static_cast<size_t> (start1 + i)]));
        for (int i = 0; i < size2; ++i)
            f (toMessage (events[static_cast<size_t> (start2 + i)]));
        fifo.finishedRead (size1 + size2);
    }

private:
    struct Event
    {
        juce::uint8 bytes[3] {};
        int size = 0;
        int position = 0;
    };
    static juce::MidiMessage toMessage (const Event& e);

    juce::AbstractFifo fifo { kCapacity };
    std::array<Event, kCapacity> events {};
};
} // namespace qv

// The engine's parameter thread: a queue of module messages delivered one at
// a time through jcEngineModuleServices::deliverMessage, so that changes which run
// circuit simulations never run on the audio or message thread. Posting a
// message for a module and name already queued replaces the queued value
// (it keeps its place and flag): a fast run of changes collapses into one
// delivery of the latest value.
//
// It also takes the MIDI the audio thread hands it (program changes,
// controllers, notes, the pitch wheel), and runs the owner's deferred work
// (host automation that arrived on the audio thread) on every wake-up.
class jParamThread : public juce::Thread
{
public:
    explicit jParamThread (jcEngineModuleServices& engine);
    ~jParamThread() override;

    void postMessage (jcModule* module, const juce::String& name, const juce::var& value, bool flag);

    // The value still queued for (module, name), void when none. An empty
    // queue answers at once without the lock (the audio and automation paths
    // ask often).
    juce::var getQueuedValue (const jcModule* module, const juce::String& name);

    // The value being delivered right now for (module, name), void otherwise.
    juce::var getDeliveringValue (const jcModule* module, const juce::String& name);

    // Takes every queued record of the module off the queue: a module made
    // later at the same address must never receive them.
    void unqueueAll (const jcModule* module);

    // Delivers every queued message, oldest first; the thread's loop runs it
    // on every wake-up. Callers that drive the queue themselves (tools,
    // tests) may call it from their own thread instead of starting this one.
    void deliverQueuedMessages();

    int getQueuedCount() const noexcept { return queuedCount.load (std::memory_order_acquire); }

    // Audio thread: keeps the block's short MIDI events and wakes the thread.
    // Neither waits nor allocates.
    void addMidi (const juce::MidiBuffer& midi) noexcept;
    // Wakes the thread from any thread without waiting.
    void wake() noexcept { signal.post(); }

    // One pass of the loop's work: MIDI, the owner's deferred work, the queue.
    // Passes never overlap: one run on another thread (a host taking its
    // state) waits for the thread's pass under way and the other way round.
    // Asked for from inside a pass (a delivery that saves the state), it
    // does nothing: the pass under way finishes the work.
    void runOnce();

    // Held for every pass; whoever holds it knows no pass is running, and
    // none starts, until it lets go. Taken before the engine's locks.
    juce::CriticalSection& getWorkLock() noexcept { return workLock; }

    void run() override;
    // Asks the loop to end and joins it.
    void stop (int timeoutMs);

private:
    struct Record
    {
        jcModule* module = nullptr;
        juce::String name;
        juce::var value;
        bool flag = false;
    };

    jcEngineModuleServices& engine;
    juce::CriticalSection workLock;
    // Only read and written by the work lock's holder.
    bool inPass = false, inDelivery = false;
    juce::CriticalSection queueLock;
    std::deque<Record> queue;
    std::atomic<int> queuedCount { 0 };
    Record delivering;
    bool isDelivering = false;
    qv::MidiEventRing midiRing;
    qv::AudioSafeSignal signal;
};
