#pragma once

// An engine at 48 kHz in 128-sample blocks playing one bundled amplifier and
// the cabinet the editor puts behind it, for the tests that listen to the
// amplifiers as a player hears them.

#include "tests/engine/enginefixture.h"
#include "tests/support/buildpaths.h"

#include "engine/modulelibrary.h"
#include "presets/sharedfolder.h"
#include "tests/support/ampsounds.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace enginetest
{
class AmpChainTest : public EngineTest
{
protected:
    static constexpr int blockSize = 128;

    void SetUp() override
    {
        EngineTest::SetUp();
        provideBundledContents();
        engine->setMaximumBlockSize (blockSize);
        engine->prepare();
    }

    // The test binary's shared folder holds the bundled modules; the
    // cabinets, microphones and impulse responses they play are copied
    // beside them once.
    static void provideBundledContents()
    {
        static std::once_flag once;
        std::call_once (once, [] {
            const juce::File built (qvtest::binaryPath() + "/shared"), shared (sharedFolderPath);
            for (const char* folder : { "composite ir", "impulses" })
                built.getChildFile (folder).copyDirectoryTo (shared.getChildFile (folder));
        });
    }

    // The amplifier in chain A's amp view followed by its automatic cabinet.
    jcModule* insertWithCabinet (const qvtest::BundledAmp& amp)
    {
        const auto uuid = jKnownPluginList::getModuleUUID (amp.name);
        EXPECT_TRUE (uuid.isNotEmpty()) << amp.name << " is not in the library";
        auto* module = add (uuid, qv::kChainA, qv::kAmps);
        if (module == nullptr)
            return nullptr;
        juce::XmlElement meta ("module");
        for (const char* key : { "rir_ir", "rir2cab", "rir2mike" })
            if (module->getMetaAttribute (key).isNotEmpty())
                meta.setAttribute (key, module->getMetaAttribute (key));
        const auto cabinet = qvtest::automaticCabinet (meta);
        if (cabinet.impulseResponse.isNotEmpty())
        {
            if (auto* ir = add (qvtest::irCabUuid, qv::kChainA, qv::kAmps))
                ir->sendToCircuits ("cFileName", cabinet.impulseResponse);
        }
        else if (auto* cab = add (qvtest::cabMicUuid, qv::kChainA, qv::kAmps))
        {
            cab->sendToCircuits ("cab_name", cabinet.cabinet);
            cab->sendToCircuits ("mike_name", cabinet.microphone);
        }
        settleParamThread();
        // The cabinet files all loaded.
        EXPECT_TRUE (notesSoFar().isEmpty()) << notesSoFar().joinIntoString ("\n");
        return module;
    }

    // Sends the knobs and waits until the parameter thread has delivered
    // them: the netlist stages glide to their new settings from then on.
    void turn (jcModule& module, const std::vector<std::pair<const char*, double>>& knobs)
    {
        for (const auto& [knob, value] : knobs)
            module.say (knob, value, false);
        auto* thread = engine->getParamThread();
        auto pending = [&] {
            for (const auto& [knob, value] : knobs)
                if (! thread->getQueuedValue (&module, knob).isVoid()
                    || ! thread->getDeliveringValue (&module, knob).isVoid())
                    return true;
            return false;
        };
        for (int i = 0; i < 30000 && pending(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        EXPECT_FALSE (pending()) << "the parameter thread did not deliver the knobs";
    }

    // x through the engine in blocks, in place.
    void play (float* x, int count)
    {
        std::vector<float> block;
        for (int at = 0; at < count; at += blockSize)
        {
            const int n = std::min (blockSize, count - at);
            block.assign (x + at, x + at + n);
            run (block, nullptr);
            std::copy (block.begin(), block.end(), x + at);
        }
    }
};
} // namespace enginetest
