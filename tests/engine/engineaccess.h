#pragma once

// What the engine's tests read and set of its private state.
#include "engine/engine.h"

struct jcEngineTestAccess
{
    static juce::ValueTree& settings (jcEngine& e) { return e.settings; }
    static bool gateEnabled (jcEngine& e) { return e.gate.enabled; }
    static const linearramp& gain (jcEngine& e, bool input) { return input ? e.inputGain : e.outputGain; }
    static const chaindelay& delay (jcEngine& e, int chain) { return e.chainDelay[chain]; }
    static float chainWeight (jcEngine& e, int chain) { return e.chainWeight[chain]; }
    static float pickupFactor (jcEngine& e) { return e.pickupFactor; }
    static bool subChainEnabled (jcEngine& e, int index) { return e.subChainEnabled[index]; }
    static int learnSamples (jcEngine& e) { return e.inputLearnSamples; }
    static const qv::auditionplayer* audition (jcEngine& e) { return e.auditionPlayer.get(); }
    static bool hasReverb (jcEngine& e) { return e.globalReverb != nullptr; }
    static int cpuCapacity() { return jcEngine::kCpuLoadCapacity; }
    // The routing tests probe with constant levels, which the output's
    // high-pass would take away; its own tests play with it on.
    static void setOutputHighPass (jcEngine& e, bool on) { e.outputStage.dcBlock.enabled = on; }
    // A refresh of the automation cache at a moment a test chooses: inside
    // the lock the parameter thread needs to apply what it took.
    static juce::CriticalSection& editLock (jcEngine& e) { return e.editLock; }
    static bool automationPending (jcEngine& e, int type) { return e.automationPending[static_cast<size_t> (type)].load(); }
    static void refreshAutomationCache (jcEngine& e) { e.refreshAutomationCache(); }
    static void pushCpuLoad (jcEngine& e, float v)
    {
        const int w = e.cpuLoadWrite.load();
        e.cpuLoad[static_cast<size_t> (w % jcEngine::kCpuLoadCapacity)].store (v);
        e.cpuLoadWrite.store (w + 1);
    }
};
