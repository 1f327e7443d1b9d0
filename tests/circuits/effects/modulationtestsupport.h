#pragma once

#include "tools/qv-netrun/netrunmodule.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace qvtest::modulation
{
// A circuit outside any module: parameters declared, its two first inputs
// reading `in` and `aux`, rate set. prepare() runs the module's reset; set()
// stores a value and applies it as a module would while the audio runs.
template <class C>
struct rig
{
    explicit rig (double rate = 44100.0) : circuit ("test", 1, juce::ValueTree ("circuit"), nullptr, nullptr)
    {
        circuit.declareParameters();
        circuit.getInputPin (0)->value = in;
        circuit.getInputPin (1)->value = aux;
        circuit.sampleRate = rate;
    }
    void prepare() { circuit.reset(); }
    void set (const char* name, const juce::var& v) { circuit.storeAndApplyParameter (name, v, false, true); }

    // The right input holds a value the mono routine must never read; both
    // outputs carry the one result.
    float mono (float x)
    {
        in[0] = x;
        in[1] = 12345.0f;
        circuit.getKernel (true)();
        EXPECT_EQ (out()[0], out()[1]);
        return out()[0];
    }
    std::pair<float, float> stereo (float l, float r)
    {
        in[0] = l;
        in[1] = r;
        circuit.getKernel (false)();
        return { out()[0], out()[1] };
    }
    // count mono samples of an impulse of height 1 at 0.
    std::vector<float> monoImpulse (int count)
    {
        std::vector<float> y (static_cast<size_t> (count));
        for (int i = 0; i < count; ++i)
            y[static_cast<size_t> (i)] = mono (i == 0 ? 1.0f : 0.0f);
        return y;
    }
    float* out() { return circuit.getOutputValuePtr (0); }

    C circuit;
    float in[2] {};
    float aux[2] {};
};

// Index of the largest |y|.
inline int peakIndex (const std::vector<float>& y)
{
    int best = 0;
    for (int i = 1; i < static_cast<int> (y.size()); ++i)
        if (std::abs (y[static_cast<size_t> (i)]) > std::abs (y[static_cast<size_t> (best)]))
            best = i;
    return best;
}

// A netrun harness module loaded from a circuitnetwork text and prepared.
inline std::unique_ptr<qv::NetrunModule> networkModule (const juce::String& network, double rate, int block = 64)
{
    auto module = std::make_unique<qv::NetrunModule> ("modulation");
    auto xml = juce::parseXML (network);
    EXPECT_NE (xml, nullptr);
    if (xml != nullptr)
        module->loadCircuitNetwork (*xml);
    EXPECT_TRUE (module->getNotices().empty()) << module->getNotices().front().text;
    module->prepare (rate, block);
    return module;
}
} // namespace qvtest::modulation
