#include "engine/module.h"

#include <algorithm>

namespace
{
bool isPin (int pin) noexcept
{
    return pin >= 0 && pin < qv::kPinsPerSide;
}
} // namespace

// Every output pin of the module gets a test set-up: the chosen one through
// chosen, every other labelled one a switched-off sweep. The walk stops at a
// circuit's first unlabelled pin: the pins after it are not wired.
void jcModule::walkTestOutputs (int circuit, int pin, const std::function<void (II_circuit&, int)>& chosen)
{
    if (circuit < 0 || circuit >= static_cast<int> (circuits.size()) || ! isPin (pin))
        return;

    const qv::ScopedOptionalLock lock (engine != nullptr && ! isOffChain() ? &engine->getProcessingLock() : nullptr);
    for (int i = 0; i < static_cast<int> (circuits.size()); ++i)
    {
        auto& c = *circuits[static_cast<size_t> (i)];
        c.selectTestOutput (i == circuit ? pin : -1);
        for (int j = 0; j < qv::kPinsPerSide && c.getOutputPinLabel (j).isNotEmpty(); ++j)
        {
            if (i == circuit && j == pin)
                chosen (c, j);
            else
                c.configureSweep (j, 0.0, 0, 0.0, 0.0);
        }
    }
}

void jcModule::setTestSweep (int circuit, int pin, double amplitude, int length, double startFrequency,
                             double sweepSampleRate)
{
    walkTestOutputs (circuit, pin, [&] (II_circuit& c, int j) {
        c.configureSweep (j, amplitude, length, startFrequency, sweepSampleRate);
    });
}

void jcModule::setTestPlayback (int circuit, int pin, const juce::AudioBuffer<float>* buffer, double gain)
{
    walkTestOutputs (circuit, pin, [&] (II_circuit& c, int j) { c.configurePlayback (j, buffer, gain); });
}

void jcModule::addProbe (int circuit, int pin, probecollector* collector)
{
    if (collector == nullptr || circuit < 0 || circuit >= static_cast<int> (circuits.size()) || ! isPin (pin))
        return;
    const qv::ScopedOptionalLock lock (engine != nullptr && ! isOffChain() ? &engine->getProcessingLock() : nullptr);
    probes.push_back ({ collector, circuit, pin, false, circuits[static_cast<size_t> (circuit)].get() });
}

void jcModule::clearProbes()
{
    const qv::ScopedOptionalLock lock (engine != nullptr && ! isOffChain() ? &engine->getProcessingLock() : nullptr);
    probes.clear();
}

void jcModule::runTestSignal (int count, bool recorded)
{
    // The run drives the circuits the audio thread runs: no block may start
    // meanwhile.
    const qv::ScopedOptionalLock lock (engine != nullptr && ! isOffChain() ? &engine->getProcessingLock() : nullptr);

    rebuildCircuitOrder();
    for (auto& p : probes)
        p.active = ! broken && std::find (order.begin(), order.end(), p.circuit) != order.end();
    if (broken || order.empty() || count <= 0)
        return;

    // A collector whose block length was changed by hand gets a staging
    // block that fits it (a new block starts).
    for (auto& p : probes)
    {
        auto* c = p.collector;
        if (p.active && c->blockLength > 0 && static_cast<int> (c->staging.size()) != c->blockLength)
            c->setBlockLength (c->blockLength);
        if (c->fillCount < 0 || c->fillCount >= c->blockLength)
            c->fillCount = 0;
    }

    // The main input reads silence from the buffer, the main output writes
    // into it.
    testBuffer.allocate (count);
    auto* mainInput = trailingInputs >= 1 ? order.back() : nullptr;
    auto* mainOutput = leadingOutputs >= 1 ? order.front() : nullptr;
    if (mainInput != nullptr)
        mainInput->setBlockBuffers (testBuffer.getData(), nullptr);
    if (mainOutput != nullptr)
        mainOutput->setBlockBuffers (testBuffer.getData(), nullptr);

    const int n = static_cast<int> (order.size());
    for (int s = 0; s < count; ++s)
    {
        for (int i = n - 1; i >= 0; --i)
        {
            if (recorded)
                order[static_cast<size_t> (i)]->injectRecordedSample();
            else
                order[static_cast<size_t> (i)]->injectSweepSample();
        }

        for (auto& p : probes)
        {
            auto* c = p.collector;
            if (! p.active || c->blockLength <= 0)
                continue;
            c->staging[static_cast<size_t> (c->fillCount++)] = p.circuit->getOutputValuePtr (p.pin)[0];
            if (c->fillCount >= c->blockLength)
            {
                const juce::ScopedLock collectorLock (c->lock);
                c->result.ensureSize (c->blockLength);
                c->result.copyFrom (c->staging.data(), c->blockLength);
                ++c->completedBlocks;
                c->fillCount = 0;
            }
        }
    }

    // Blocks set their own buffers; until then nothing points into the test
    // buffer, which the next run reallocates.
    if (mainInput != nullptr)
        mainInput->setBlockBuffers (nullptr, nullptr);
    if (mainOutput != nullptr)
        mainOutput->setBlockBuffers (nullptr, nullptr);
}
