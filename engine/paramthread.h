#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>

class jcEngineModuleServices;
class jcModule;

// The engine's parameter thread: a queue of module messages delivered one at
// a time through jcEngineModuleServices::deliverMessage, so that changes which run
// circuit simulations never run on the audio or message thread. Posting a
// message for a module and name already queued replaces the queued value
// (it keeps its place and flag): a fast run of changes collapses into one
// delivery of the latest value.
//
// The MIDI intake of the thread (program changes, controllers, notes, the
// pitch wheel) belongs to the engine and joins the loop with it.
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

    // Delivers every queued message, oldest first; the thread's loop runs it
    // on every wake-up. Callers that drive the queue themselves (tools,
    // tests) may call it from their own thread instead of starting this one.
    void deliverQueuedMessages();

    int getQueuedCount() const noexcept { return queuedCount.load (std::memory_order_acquire); }

    void run() override;

private:
    struct Record
    {
        jcModule* module = nullptr;
        juce::String name;
        juce::var value;
        bool flag = false;
    };

    jcEngineModuleServices& engine;
    juce::CriticalSection queueLock;
    std::deque<Record> queue;
    std::atomic<int> queuedCount { 0 };
    Record delivering;
    bool isDelivering = false;
};
