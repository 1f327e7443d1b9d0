/*
 * Carries calls from the engine's threads to the editor and brings module deletion over to the
 * message thread. The forwarder passes a request on at once, on the caller's own thread, and drops
 * it when no editor is attached. The deleter instead queues modules and a refresh flag, which its
 * async update works off later; engine shutdown drains the same queue directly.
 */
#pragma once

// The engine's private helpers for its editor (editorlink.cpp); included
// where the engine is constructed and destroyed.
#include "engine/engine.h"
#include "engine/module.h"

//==============================================================================
class jcEngine::EditorForwarder final : public jcEditorServices
{
public:
    explicit EditorForwarder (jcEngine& e) : engine (e) {}

    void beginProgress (II_circuit* circuit, const juce::String& key, const juce::String& title,
                        const juce::String& header, const juce::String& firstButton, const juce::String& secondButton,
                        const juce::String& thirdButton) override
    {
        // Held through the whole call, so detachEditor waits until the request is delivered. The
        // pointer is tested again here because getEditor only read a flag, and the editor may have
        // detached since.
        const juce::ScopedLock lock (engine.editorLock);
        if (engine.attachedEditor != nullptr)
            engine.attachedEditor->getRealtimeRequests().beginProgress (circuit, key, title, header, firstButton,
                                                                        secondButton, thirdButton);
    }

    void updateProgress (const juce::String& key, const juce::String& status, double value, double first,
                         double second, const juce::String& detail) override
    {
        const juce::ScopedLock lock (engine.editorLock);
        if (engine.attachedEditor != nullptr)
            engine.attachedEditor->getRealtimeRequests().updateProgress (key, status, value, first, second, detail);
    }

    void postRTGUIMessage (II_circuit* circuit, const juce::String& name, const juce::String& value) override
    {
        const juce::ScopedLock lock (engine.editorLock);
        if (engine.attachedEditor != nullptr)
            engine.attachedEditor->getRealtimeRequests().postRTGUIMessage (circuit, name, value);
    }

private:
    jcEngine& engine;
};

//==============================================================================
class jcEngine::DeferredDeleter final : public juce::AsyncUpdater
{
public:
    explicit DeferredDeleter (jcEngine& e) : engine (e) {}
    ~DeferredDeleter() override
    {
        // No callback may arrive once destruction is under way; modules still queued are then
        // deleted here.
        cancelPendingUpdate();
        drain();
    }

    void add (jcModule* module)
    {
        {
            const juce::ScopedLock lock (pendingLock);
            pending.push_back (module);
        }
        triggerAsyncUpdate();
    }

    void requestRefresh()
    {
        // Set before the trigger, so the callback finds it. Several requests before one callback
        // end in a single refresh.
        refreshPending.store (true);
        triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override
    {
        drain();
        if (refreshPending.exchange (false))
            if (auto* editor = engine.getEditorHooks())
                editor->requestViewRefresh();
    }

    void drain()
    {
        std::vector<jcModule*> taken;
        {
            const juce::ScopedLock lock (pendingLock);
            // Swapped out so that pendingLock is free during the deletions, which take the editor
            // lock and run module destructors. With three modules queued, a fourth added meanwhile
            // lands in the emptied list and triggers its own update.
            taken.swap (pending);
        }
        for (auto* module : taken)
            engine.finishModuleDeletion (module);
    }

private:
    jcEngine& engine;
    juce::CriticalSection pendingLock;
    // Owned from add until drain deletes them, so a module may be added only once.
    std::vector<jcModule*> pending;
    std::atomic<bool> refreshPending { false };
};

