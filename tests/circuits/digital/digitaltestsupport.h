#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <utility>

namespace qvtest
{
// A circuit outside any module: parameters declared, input pin 0 reading
// `in`, rate set; prepare() runs the module's updateModel + reset.
template <class C>
struct circuitRig
{
    explicit circuitRig (double rate = 48000.0, juce::ValueTree tree = juce::ValueTree ("circuit"),
                         const char* typeName = "test")
        : circuit (typeName, 1, std::move (tree), nullptr, nullptr)
    {
        circuit.declareParameters();
        circuit.getInputPin (0)->value = in;
        circuit.sampleRate = rate;
    }
    void prepare()
    {
        circuit.updateModel();
        circuit.reset();
    }
    void set (const char* name, const juce::var& v) { circuit.storeAndApplyParameter (name, v, false, true); }

    // The right input holds a value the mono routine must never read, and
    // both outputs must carry the one result.
    float mono (float x)
    {
        in[0] = x;
        in[1] = 12345.0f;
        circuit.processMono();
        EXPECT_EQ (out()[0], out()[1]);
        return out()[0];
    }
    std::pair<float, float> stereo (float l, float r)
    {
        in[0] = l;
        in[1] = r;
        circuit.processStereo();
        return { out()[0], out()[1] };
    }
    float* out() { return circuit.getOutputValuePtr (0); }

    C circuit;
    float in[2] {};
};
} // namespace qvtest
