#pragma once

#include "models/amps/cores/gk400rbeq.h"
#include "models/amps/cores/gk400rbpreamp.h"
#include "models/amps/cores/gk400rbpwramp.h"
#include "models/amps/frame/ampcorecircuit.h"
#include "models/amps/frame/digitalampcore.h"

#include <memory>

namespace kvtPX
{
// The GK400RB bass amplifier: preamp, four-band equaliser and power amp in
// series, mono (a stereo pair is summed and both sides get the result),
// with an overload meter behind each block. Settings move on control ticks,
// every fourth sample: 0.125 s ramps, 60 ms switch crossfades.
template <typename T>
class GK400RBAmp final : public DigitalAmpCore<T>
{
public:
    // A meter reads while it is at or above this, as an overload lamp.
    static constexpr double kOverloadLevel = 0.95;

    GK400RBAmp();

    void prepare (T sampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;
    bool queryValue (const juce::String& name, T& value) override;

    GK400RBPreamp<T> preamp;
    std::shared_ptr<GK400RBPreampParameters<T>> preampParameters;
    GK400RBEQ<T> eq;
    std::shared_ptr<GK400RBEQParameters<T>> eqParameters;
    GK400RBPwrAmp<T> powerAmp;
    std::shared_ptr<GK400RBPwrAmpParameters<T>> powerAmpParameters;

private:
    T chain (T x);
    void tick();
};

extern template class GK400RBAmp<float>;
extern template class GK400RBAmp<double>;
} // namespace kvtPX

template <typename T>
using gk400rb_circuit = AmpCoreCircuit<kvtPX::GK400RBAmp<T>, T>;
