#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxleveldrivetone.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsummedcore.h"

// The anxiety distortions, Lo-Gain and Hi-Gain, one chain: a 120 Hz input
// high-pass (gain 1, or 4 in the Hi-Gain), 20 Hz and 38.4 Hz high-passes, a
// drive low-pass (15.9 kHz down to 870 Hz) and the drive gain (2.4 to 800);
// oversampled (4 times at 44.1 and 48 kHz) a symmetric clipper into an
// asymmetric saturation; then a tone blend of a dark 510 Hz low-pass and a
// bright 3 kHz peak, the output level, and the Hi/Lo switch, which glides
// between the plain result and the result through a 125 Hz high shelf.
//
// Parameters, in list order: "fLevel" (0.5, linear), "fDrive" (0.5, gliding
// over 0.125 s), "fTone" (0.5), "iHiLo" (0; any non-zero value is on).
// Level, drive and tone are held within 0..1 where they are used: past the
// drive knob's span the low-pass law crosses zero.
template <typename T>
struct AnxietySettings
{
    FxSmootherCoeffs<T> smootherCoeffs;
    FxOnePoleSettings<T> driveLowpassSettings;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> level;
    FxSmoothedValue<T> drive;
    FxTrackedValue<T> tone;
    FxTrackedValue<bool> hiLo;
    FxTrackedValue<bool> highGain;
    FxSmoothedValue<T> crossfade;

    bool recordChanged() noexcept
    {
        return fxRecordChanged (sampleRate, level, drive, tone, hiLo, highGain, crossfade);
    }
};

template <typename T>
struct AnxietyChannel
{
    using Settings = AnxietySettings<T>;

    FxResampler<T> resampler;
    FxOnePoleFilter<T> inputHighpass;
    FxBiquad<T> highpass20;
    FxOnePoleFilter<T> highpass38;
    FxOnePoleFilter<T> driveLowpass;
    FxBiquad<T> brightPeak;
    FxBiquad<T> hiLoShelf;
    FxExpLowpass<T> darkLowpass;
    FxShaperTable<T> clipper;
    FxShaperTable<T> saturation;
    T internalRate = T (0);
    T levelGain = T (0);
    T shelfWeight = T (1);
    T directWeight = T (0);
    T driveGain = T (0);
    T toneWeight = T (0);

    void applySettings (Settings& s, unsigned controlInterval) noexcept;
    T processSample (T x) noexcept;
    void resetFrom (const AnxietyChannel& source) noexcept;

    // The drive knob (held within 0..1) to its gain and its low-pass corner.
    static T driveGainOf (T drive) noexcept;
    static T driveCornerOf (T drive, T fs) noexcept;
};

template <typename T>
class ZEPH_Anxiety : public FxLevelDriveToneCore<AnxietyChannel<T>, AnxietySettings<T>, T>
{
public:
    explicit ZEPH_Anxiety (bool highGain);

    // Only stores; a non-finite value is dropped. The level, drive and tone
    // go through the shared drive frame's mapping.
    void setParameter (const juce::String& name, T value) override;
};

template <typename T>
class ZEPH_Fulltone_OCD : public ZEPH_Anxiety<T>
{
public:
    ZEPH_Fulltone_OCD() : ZEPH_Anxiety<T> (false) {}
};

template <typename T>
class ZEPH_Fulltone_OCDV2 : public ZEPH_Anxiety<T>
{
public:
    ZEPH_Fulltone_OCDV2() : ZEPH_Anxiety<T> (true) {}
};

template <typename T>
using FulltoneOCD_circuit = FxCoreCircuit<ZEPH_Fulltone_OCD<T>, T>;
template <typename T>
using FulltoneOCDV2_circuit = FxCoreCircuit<ZEPH_Fulltone_OCDV2<T>, T>;

extern template struct AnxietyChannel<float>;
extern template struct AnxietyChannel<double>;
extern template class ZEPH_Anxiety<float>;
extern template class ZEPH_Anxiety<double>;
