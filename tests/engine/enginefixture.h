#pragma once

// Shared by the engine tests: a host and a preset store of the test's own,
// small modules whose effect on a signal is known exactly (a gain, an offset,
// branch starts, a summing merger, a chain-input module), and an engine
// prepared at a rate with them in its library.

#include "engine/engine.h"
#include "engine/module.h"
#include "engine/paramthread.h"
#include "tests/engine/engineaccess.h"
#include "tests/engine/modulefixture.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace enginetest
{
// A host that is prepared and streaming, with a tempo, and records what the
// engine tells it.
class TestHost final : public jcOfflineEngineHost
{
public:
    void beginParameterGesture (int type) override { gestures.add ("begin " + juce::String (type)); }
    void endParameterGesture (int type) override { gestures.add ("end " + juce::String (type)); }
    void notifyHostOfParameter (int type, float value) override
    {
        gestures.add ("value " + juce::String (type) + "=" + juce::String (value));
    }
    void requestAutosave() override { ++autosaves; }

    juce::StringArray gestures;
    int autosaves = 0;
};

// A preset store in memory: banks of (uuid, name, bytes).
class TestStore final : public jcPresetStore
{
public:
    struct Preset
    {
        juce::String uuid, name;
        juce::MemoryBlock bytes;
    };
    struct Bank
    {
        juce::String name;
        std::vector<Preset> presets;
        bool readOnly = false;
    };

    juce::String readPreset (const juce::String& bank, const juce::String& preset, juce::MemoryBlock& bytes) override
    {
        const juce::ScopedLock lock (mutex);
        auto it = banks.find (bank);
        if (it == banks.end() || it->second.presets.empty())
            return {};
        for (auto& p : it->second.presets)
        {
            if (preset.isEmpty() || p.uuid == preset)
            {
                bytes.replaceAll (p.bytes.getData(), p.bytes.getSize());
                return p.uuid;
            }
        }
        return {};
    }
    bool savePreset (const juce::String& bank, const juce::String& preset, const juce::String& name,
                     const juce::MemoryBlock& stream, const juce::Image&, const juce::StringArray&,
                     juce::String& reason) override
    {
        const juce::ScopedLock lock (mutex);
        auto& b = banks[bank];
        if (b.readOnly)
        {
            reason = "Cannot save to a Read-Only factory bank.";
            return false;
        }
        for (auto& p : b.presets)
        {
            if (p.uuid == preset)
            {
                p.name = name;
                p.bytes.replaceAll (stream.getData(), stream.getSize());
                return true;
            }
        }
        b.presets.push_back ({ preset, name, stream });
        return true;
    }
    juce::String getBankName (const juce::String& bank) override
    {
        const juce::ScopedLock lock (mutex);
        auto it = banks.find (bank);
        return it != banks.end() ? it->second.name : juce::String();
    }
    juce::String getPresetName (const juce::String& bank, const juce::String& preset) override
    {
        const juce::ScopedLock lock (mutex);
        auto it = banks.find (bank);
        if (it != banks.end())
            for (auto& p : it->second.presets)
                if (p.uuid == preset)
                    return p.name;
        return {};
    }
    juce::String getPresetUUIDAt (const juce::String& bank, int index) override
    {
        const juce::ScopedLock lock (mutex);
        auto it = banks.find (bank);
        if (it == banks.end() || index < 0 || index >= static_cast<int> (it->second.presets.size()))
            return {};
        return it->second.presets[static_cast<size_t> (index)].uuid;
    }
    juce::String getNeighbourPreset (const juce::String& bank, const juce::String& preset, int offset) override
    {
        const juce::ScopedLock lock (mutex);
        auto it = banks.find (bank);
        if (it == banks.end())
            return {};
        auto& list = it->second.presets;
        for (size_t i = 0; i < list.size(); ++i)
        {
            if (list[i].uuid != preset)
                continue;
            const auto j = static_cast<long> (i) + offset;
            return j >= 0 && j < static_cast<long> (list.size()) ? list[static_cast<size_t> (j)].uuid : juce::String();
        }
        return {};
    }

    juce::CriticalSection mutex;
    std::map<juce::String, Bank> banks;
};

// The test modules of the library (see moduletest::ensureModuleLibrary).
// Gain: "fGainDB" on its output (dB on the 8.656 scale). Offset: adds
// "fOffset" (a module parameter of the same name). Branch 1 / Branch 2: gain
// modules whose names open branches. Merger: InA + InB of two module inputs.
// Side: a chain-input module whose output is its main input plus "fSide"
// times the chain input.
constexpr const char* gainUuid = "22222222-bbbb-4000-8000-000000000001";
constexpr const char* offsetUuid = "22222222-bbbb-4000-8000-000000000002";
constexpr const char* branch1Uuid = "22222222-bbbb-4000-8000-000000000003";
constexpr const char* branch2Uuid = "22222222-bbbb-4000-8000-000000000004";
constexpr const char* mergerUuid = "22222222-bbbb-4000-8000-000000000005";
constexpr const char* sideUuid = "22222222-bbbb-4000-8000-000000000006";
// The bundled modules.
constexpr const char* thruUuid = "194cea47-04e0-431b-b768-0c75d2698897";
constexpr const char* ampUuid = "d7767d4b-610b-4562-b325-9952b6757da9";
constexpr const char* overdriveUuid = "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9";

using moduletest::mapEntry;

// A gain module's state whose "fGainDB" answers CC 7, note 60, the pitch
// wheel and host automation type 3 (a fresh tree each time: a module keeps
// the tree it is given).
inline juce::ValueTree mappedGainState()
{
    juce::ValueTree state ("module");
    juce::ValueTree automation ("automationmap"), midi ("midimap");
    automation.appendChild (mapEntry ({ { "automation_type", 3 }, { "param_map", "fGainDB" }, { "iTargetType", 0 },
                                        { "fMin", -6.0 }, { "fMax", 0.0 } }),
                            nullptr);
    midi.appendChild (mapEntry ({ { "bIsCC", 1 }, { "iWhichNoteOrCC", 7 }, { "param_map", "fGainDB" }, { "iTargetType", 0 },
                                  { "fMin", -6.0 }, { "fMax", 0.0 } }),
                      nullptr);
    midi.appendChild (mapEntry ({ { "bIsNote", 1 }, { "iWhichNoteOrCC", 60 }, { "param_map", "fGainDB" },
                                  { "iTargetType", 3 } }),
                      nullptr);
    midi.appendChild (mapEntry ({ { "bIsPitchWheel", 1 }, { "param_map", "fGainDB" }, { "iTargetType", 0 },
                                  { "fMin", -3.0 }, { "fMax", 0.0 } }),
                      nullptr);
    state.appendChild (automation, nullptr);
    state.appendChild (midi, nullptr);
    return state;
}

// An engine at a rate with a test host and store, prepared; modules are
// added with add().
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        moduletest::ensureModuleLibrary();
        engine = std::make_unique<jcEngine> (&host, &store);
        engine->setNotificationSink ([this] (const qv::EngineNotification& n) {
            const juce::ScopedLock lock (noteLock);
            notes.add (n.message);
        });
        engine->setSampleRate (static_cast<float> (rate));
        engine->prepare();
        jcEngineTestAccess::setOutputHighPass (*engine, false);
    }
    void TearDown() override { engine.reset(); }

    jcModule* add (const juce::String& uuid, int chain, int subChain, int index = -1)
    {
        auto* m = engine->insertModule (uuid, chain, subChain, {}, {}, {}, index, false, false);
        EXPECT_NE (m, nullptr) << uuid;
        return m;
    }

    // Lets the parameter thread deliver everything queued so far.
    void settleParamThread()
    {
        auto* thread = engine->getParamThread();
        for (int i = 0; i < 2000 && thread->getQueuedCount() > 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        thread->wake();
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    // Runs one block of count samples through the engine in place.
    void run (std::vector<float>& left, std::vector<float>* right)
    {
        float* ch[2] = { left.data(), right != nullptr ? right->data() : nullptr };
        engine->processBlock (ch, ch, static_cast<int> (left.size()));
    }

    // A block of count samples of a constant.
    static std::vector<float> constant (int count, float v) { return std::vector<float> (static_cast<size_t> (count), v); }

    juce::StringArray notesSoFar()
    {
        const juce::ScopedLock lock (noteLock);
        return notes;
    }

    double rate = 48000.0;
    TestHost host;
    TestStore store;
    std::unique_ptr<jcEngine> engine;
    juce::CriticalSection noteLock;
    juce::StringArray notes;
};
} // namespace enginetest
