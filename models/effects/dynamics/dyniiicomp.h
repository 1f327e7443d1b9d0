#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/dynamics/dyncompdetector.h"
#include "models/effects/dynamics/dyniiicompdefaults.h"

// The Dyn III compressor: a feed-forward peak compressor with a soft knee and
// make-up gain. One detector serves both channels, so in stereo the louder
// side sets the gain of both and the image does not wander.
//
// Parameters, in list order: "fThreshold" (-21.6 dB), "fAttack" (150 ms),
// "fRelease" (2002.5 ms), "fRatio" (4, used from 1 up), "fKnee" (15 dB total
// width), "fGain" (0 dB make-up, turned into a level in single precision).
// Times below 0.01 ms are used as 0.01 ms.
template <typename T>
class ZEPH_DynIIIComp : public DigitalFXCore<T>
{
public:
    ZEPH_DynIIIComp();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    const DynCompDetector<T>& getDetector() const noexcept { return detector; }
    const DynCompSettings<T>& getSettings() const noexcept { return settings; }

    // A make-up gain in dB as a level, formed in single precision.
    static T gainOf (T db) noexcept;

protected:
    // For a model built on this one with its own defaults.
    explicit ZEPH_DynIIIComp (const ZEPH_DynIIICompDefaults& d);

    void controlStep() noexcept;

    DynCompDetector<T> detector;
    DynCompSettings<T> settings;
};

template <typename T>
using DynIIICOMP_circuit = FxCoreCircuit<ZEPH_DynIIIComp<T>, T>;

extern template class ZEPH_DynIIIComp<float>;
extern template class ZEPH_DynIIIComp<double>;
