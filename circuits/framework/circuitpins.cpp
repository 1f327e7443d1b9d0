#include "circuits/framework/circuitpins.h"

#include <cmath>
#include <cstdint>
#include <limits>

II_circuit* jcCircuitPin::connectedCircuit() const noexcept
{
    return source != nullptr ? source->owner : nullptr;
}

namespace qv
{
void setupSweep (jcCircuitOutput& output) noexcept
{
    auto& t = output.testSignal;
    if (! t.active)
        return;

    t.phase = 0.0;
    t.position = 0;
    t.step = t.startFrequency * juce::MathConstants<double>::twoPi / t.sampleRate;
    t.ratio = juce::MathConstants<double>::pi / t.step;
    t.multiplier = std::pow (t.ratio, 1.0 / t.length);
}

void stepSweep (jcCircuitOutput& output) noexcept
{
    auto& t = output.testSignal;
    const auto value = static_cast<float> (std::sin (t.phase) * t.amplitude);
    output.value[0] = value;
    output.value[1] = value;

    if (t.position < std::numeric_limits<int32_t>::max())
        ++t.position;
    t.phase += t.step;
    t.step *= t.multiplier;
    if (t.position >= t.length)
        setupSweep (output);
}

int stepPlayback (jcCircuitOutput& output) noexcept
{
    auto& t = output.testSignal;
    const auto* buffer = t.buffer;
    float value = 0.0f;
    if (buffer != nullptr && buffer->getNumChannels() > 0 && t.position < buffer->getNumSamples())
        value = static_cast<float> (buffer->getSample (0, t.position) * t.amplitude);
    output.value[0] = value;
    output.value[1] = value;
    // Playback keeps counting past its end; the count stops at the largest
    // position rather than wrapping into negative ones.
    if (t.position < std::numeric_limits<int32_t>::max())
        ++t.position;
    return t.position;
}
} // namespace qv
