/*
 * Carries parameter changes and short MIDI events to a worker thread, which hands them to the
 * engine one after another. Posters put records in a queue guarded by queueLock, or events in a
 * lock-free ring, then raise a semaphore; the loop sleeps on it and makes one pass per wake-up. A
 * pass holds workLock throughout but queueLock only while it touches the queue, so messages can be
 * posted during a delivery. The atomic count mirrors the queue's size and is changed only under
 * queueLock.
 */
#include "engine/paramthread.h"

#include "engine/engineservices.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace qv
{
AudioSafeSignal::AudioSafeSignal() { sem_init (&semaphore, 0, 0); }
AudioSafeSignal::~AudioSafeSignal() { sem_destroy (&semaphore); }

void AudioSafeSignal::post() noexcept
{
    // A post while the count is already up changes nothing the waiter needs:
    // one wake-up serves every event queued before it runs.
    int value = 0;
    if (sem_getvalue (&semaphore, &value) == 0 && value > 0)
        return;
    sem_post (&semaphore);
}

// Returns after a post or when the time is up, without saying which; the loop then makes a pass
// either way.
void AudioSafeSignal::wait (int ms) noexcept
{
    timespec deadline {};
    clock_gettime (CLOCK_REALTIME, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long> (ms % 1000) * 1000000L;
    // sem_timedwait refuses a nanosecond part of a full second or more, so the excess is carried.
    // With 700000000 ns on the clock and ms = 1500, the sum of 1200000000 becomes 200000000 and
    // one more second.
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // A signal handler can interrupt the wait; the deadline is absolute, so trying again does not
    // lengthen it.
    while (sem_timedwait (&semaphore, &deadline) != 0 && errno == EINTR)
    {
    }
    // Posts that arrived while the work ran count as this one wake-up.
    while (sem_trywait (&semaphore) == 0)
    {
    }
}

bool MidiEventRing::push (const juce::uint8* data, int size, int samplePosition) noexcept
{
    if (size <= 0 || size > 3)
        return false;
    int start1, size1, start2, size2;
    fifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 < 1)
        return false;
    // The one free slot lies in either range, depending on where the ring wraps. The reader cannot
    // see the event until finishedWrite.
    auto& e = events[static_cast<size_t> (size1 > 0 ? start1 : start2)];
    for (int i = 0; i < size; ++i)
        e.bytes[i] = data[i];
    e.size = size;
    e.position = samplePosition;
    fifo.finishedWrite (1);
    return true;
}

juce::MidiMessage MidiEventRing::toMessage (const Event& e)
{
    return juce::MidiMessage (e.bytes, e.size, static_cast<double> (e.position));
}
} // namespace qv

jParamThread::jParamThread (jcEngineModuleServices& owner)
    : juce::Thread ("jParamThread"), engine (owner)
{
}

jParamThread::~jParamThread()
{
    // The loop uses the members below, so it has to end before they are destroyed.
    stop (10000);
}

void jParamThread::stop (int timeoutMs)
{
    // The exit flag goes up before the post, so the woken loop finds it set instead of sleeping
    // again.
    signalThreadShouldExit();
    signal.post();
    stopThread (timeoutMs);
}

void jParamThread::postMessage (jcModule* module, const juce::String& name, const juce::var& value, bool flag)
{
    {
        const juce::ScopedLock lock (queueLock);
        bool replaced = false;
        for (auto& record : queue)
        {
            if (record.module == module && record.name == name)
            {
                record.value = value;
                replaced = true;
                break;
            }
        }
        if (! replaced)
        {
            queue.push_back ({ module, name, value, flag });
            queuedCount.store (static_cast<int> (queue.size()), std::memory_order_release);
        }
    }
    signal.post();
}

juce::var jParamThread::getQueuedValue (const jcModule* module, const juce::String& name)
{
    // A post that is still under way may be missed here; its record counts only once the count is
    // stored.
    if (queuedCount.load (std::memory_order_acquire) == 0)
        return {};

    const juce::ScopedLock lock (queueLock);
    for (const auto& record : queue)
        if (record.module == module && record.name == name)
            return record.value;
    return {};
}

juce::var jParamThread::getDeliveringValue (const jcModule* module, const juce::String& name)
{
    const juce::ScopedLock lock (queueLock);
    if (isDelivering && delivering.module == module && delivering.name == name)
        return delivering.value;
    return {};
}

void jParamThread::unqueueAll (const jcModule* module)
{
    // Takes out waiting records only. One already popped is left to its delivery, which other
    // threads keep out by holding the work lock.
    const juce::ScopedLock lock (queueLock);
    queue.erase (std::remove_if (queue.begin(), queue.end(), [module] (const Record& r) { return r.module == module; }),
                 queue.end());
    queuedCount.store (static_cast<int> (queue.size()), std::memory_order_release);
}

namespace
{
// Marks the lock holder's pass for its length; false when it already ran.
struct PassMark
{
    explicit PassMark (bool& f) : flag (f), entered (! f) { flag = true; }
    ~PassMark()
    {
        if (entered)
            flag = false;
    }
    bool& flag;
    const bool entered;
};
} // namespace

void jParamThread::deliverQueuedMessages()
{
    const juce::ScopedLock work (workLock);
    // The work lock lets its own thread in again, so the flag is what stops a delivery from
    // starting a second loop inside itself. It is separate from inPass because runOnce calls this
    // with inPass already set.
    const PassMark mark (inDelivery);
    if (! mark.entered)
        return;
    for (;;)
    {
        Record record;
        {
            const juce::ScopedLock lock (queueLock);
            if (queue.empty())
                return;
            record = queue.front();
            queue.pop_front();
            queuedCount.store (static_cast<int> (queue.size()), std::memory_order_release);
            // Popped and marked under one lock hold, so the value is findable at every moment,
            // either queued or delivering. A post for the same pair from now on makes a new
            // record.
            delivering = record;
            isDelivering = true;
        }

        // Called without queueLock, so the receiver can post or query; what it posts is picked up
        // by this same loop.
        engine.deliverMessage (record.module, record.name, record.value, record.flag);

        const juce::ScopedLock lock (queueLock);
        isDelivering = false;
        delivering = {};
    }
}

void jParamThread::addMidi (const juce::MidiBuffer& midi) noexcept
{
    bool any = false;
    // The |= form calls push for every event, even after one was kept; a short-circuiting || would
    // skip the rest.
    for (const auto metadata : midi)
        any |= midiRing.push (metadata.data, metadata.numBytes, metadata.samplePosition);
    if (any)
        signal.post();
}

void jParamThread::runOnce()
{
    const juce::ScopedLock work (workLock);
    const PassMark mark (inPass);
    if (! mark.entered)
        return;
    // MIDI and deferred work come before the queue, so messages they post go out in this pass.
    midiRing.drain ([this] (const juce::MidiMessage& message) { engine.handleParamThreadMidi (message); });
    engine.runParamThreadWork();
    deliverQueuedMessages();
    engine.paramThreadDeliveriesDone();
}

void jParamThread::run()
{
    while (! threadShouldExit())
    {
        signal.wait (1000);
        if (threadShouldExit())
            return;
        runOnce();
    }
}
