#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace ambiencetest
{
// A circuit outside any module, on the heap (the exciter's pole filter is
// large): parameters declared, input pin 0 reading `in`, rate set, then
// reset as the module's prepare does.
template <class C>
struct rig
{
    explicit rig (double rate, std::initializer_list<std::pair<const char*, juce::var>> stored = {})
        : circuit (std::make_unique<C> ("test", 1, juce::ValueTree ("circuit"), nullptr, nullptr))
    {
        circuit->declareParameters();
        for (const auto& [name, value] : stored)
            circuit->addParameter (name, value, true);
        circuit->getInputPin (0)->value = in;
        circuit->sampleRate = rate;
        circuit->reset();
    }
    // The circuit's input pin points at `in`: a rig stays where it was made.
    rig (const rig&) = delete;
    rig& operator= (const rig&) = delete;

    // Stores the value and hands it to the circuit, as a control does.
    void set (const char* name, const juce::var& v) { circuit->storeAndApplyParameter (name, v, false, true); }

    // One sample through the routine the circuit's getKernel hands out.
    std::pair<float, float> step (bool mono, float l, float r)
    {
        in[0] = l;
        in[1] = r;
        const auto entry = circuit->getKernel (mono);
        entry.function (entry.object);
        const float* out = circuit->getOutputValuePtr (0);
        return { out[0], out[1] };
    }

    // A run of one channel (mono) or two; the right input of a mono run
    // holds a value the routine must not read, and both outputs must carry
    // the one result.
    std::vector<float> runMono (const std::vector<float>& x)
    {
        std::vector<float> y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto [l, r] = step (true, x[i], 12345.0f);
            EXPECT_EQ (l, r);
            y[i] = l;
        }
        return y;
    }

    std::pair<std::vector<float>, std::vector<float>> runStereo (const std::vector<float>& l,
                                                                 const std::vector<float>& r)
    {
        std::vector<float> yl (l.size()), yr (l.size());
        for (size_t i = 0; i < l.size(); ++i)
            std::tie (yl[i], yr[i]) = step (false, l[i], r[i]);
        return { yl, yr };
    }

    std::unique_ptr<C> circuit;
    float in[2] {};
};
} // namespace ambiencetest
