#include "engine/paramthread.h"

#include "engine/engineservices.h"

jParamThread::jParamThread (jcEngineModuleServices& owner)
    : juce::Thread ("jParamThread"), engine (owner)
{
}

jParamThread::~jParamThread()
{
    stopThread (10000);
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
    notify();
}

juce::var jParamThread::getQueuedValue (const jcModule* module, const juce::String& name)
{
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

void jParamThread::deliverQueuedMessages()
{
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
            delivering = record;
            isDelivering = true;
        }

        engine.deliverMessage (record.module, record.name, record.value, record.flag);

        const juce::ScopedLock lock (queueLock);
        isDelivering = false;
        delivering = {};
    }
}

void jParamThread::run()
{
    while (! threadShouldExit())
    {
        wait (1000);
        if (threadShouldExit())
            return;
        deliverQueuedMessages();
    }
}
