#pragma once

#include "models/amps/cores/jc120chorus.h"
#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"

#include <memory>

// The JC120's chorus on its own, as an effect: rate, depth, the fixed mode
// and the amplifier's voicing, driven through the chorus's parameter record.
// In stereo the left channel stays direct and the right carries the chorus.
namespace kvtPX
{
template <typename T>
class JC120ChorusFX final : public DigitalFXCore<T>
{
public:
    JC120ChorusFX();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& x) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    JC120Chorus<T> chorus;
    std::shared_ptr<JC120ChorusParameters<T>> chorusParameters;
};

extern template class JC120ChorusFX<float>;
extern template class JC120ChorusFX<double>;

// "In" to "Out" through the core of the circuit's precision. The core has no
// read-outs, so a stored value always reads back as stored.
template <typename T>
using jc120chorus_circuit = FxCoreCircuit<JC120ChorusFX<T>, T>;
} // namespace kvtPX
