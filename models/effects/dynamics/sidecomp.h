#pragma once

#include "models/effects/dynamics/dyniiicomp.h"

// The side-chain compressor: the Dyn III compressor with a key switch. On
// (the default), the right input is the key: its level alone sets the gain
// of the left channel, and the right channel passes unchanged. Off, it is
// the Dyn III compressor. "iSwitchIndex" (1) acts at once; any value other
// than 0 is on, NaN is off.
template <typename T>
class ZEPH_SideComp : public ZEPH_DynIIIComp<T>
{
public:
    ZEPH_SideComp();

    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    bool keyed() const noexcept { return sideChain; }

private:
    bool sideChain = true;
};

template <typename T>
using SideComp_circuit = FxCoreCircuit<ZEPH_SideComp<T>, T>;

extern template class ZEPH_SideComp<float>;
extern template class ZEPH_SideComp<double>;
