#pragma once

// The clone model's tone controls: a classic bass / mid / treble / presence
// stack of first-order shelves and a peaking filter behind an optional
// voicing pre-filter, a one-knob tone control and a two-band shelving
// control. The clone's mode picks one of the three.

#include "clones/clonefilters.h"
#include "clones/whmodelparameters.h"

#include <cstdint>

namespace kvtTG
{
// A cross-fade between a first-order low-pass and a boosted high shelf
// trimmed back by its boost, so that the knob tilts the response around
// unity.
template <typename T>
class OneKnobToneFilter
{
public:
    virtual ~OneKnobToneFilter() = default;

    // Designs both filters from the current frequencies and boost at the
    // rate (clearing their state) and takes the shelf trim of the normal set.
    virtual bool prepare (T newSampleRate);

    virtual bool canProcessFrame() const { return false; }

    virtual T processSample (T x)
    {
        const T t = toneMix;
        return (highShelf.processSample (x) * shelfGain * t + (T (1) - t) * lowPass.processSample (x)) * makeupGain;
    }

    // Takes a frequency set (low-pass Hz, shelf Hz, shelf boost dB, shelf
    // trim) and designs both filters again, keeping their state.
    void setVoicing (T lowPassHz, T shelfHz, T shelfBoostDb, T shelfTrim);

    static constexpr T kNormalLowPassHz = T (550);
    static constexpr T kNormalShelfHz = T (1200);
    static constexpr T kNormalShelfBoostDb = T (17.2);
    static constexpr T kNormalShelfGain = T (0.13803799); // -17.2 dB

    T sampleRate = T (0);
    T knob = T (0.5);
    T toneMix = T (0.5);
    T shelfGain = T (1);
    T makeupGain = T (2.511886); // +8 dB
    AudioFilter<T> lowPass;
    AudioFilter<T> highShelf;
};

// A first-order low shelf followed by a first-order high shelf.
template <typename T>
class TwoBandShelvingFilter
{
public:
    virtual ~TwoBandShelvingFilter() = default;

    // Both shelves flat at their normal corners, state cleared.
    virtual bool prepare (T newSampleRate);

    virtual bool canProcessFrame() const { return false; }

    virtual T processSample (T x) { return highShelf.processSample (lowShelf.processSample (x)); }

    static constexpr T kNormalLowShelfHz = T (250);
    static constexpr T kNormalHighShelfHz = T (2500);

    T sampleRate = T (0);
    AudioFilter<T> lowShelf;
    AudioFilter<T> highShelf;
    T lowShelfHz = kNormalLowShelfHz;
    T highShelfHz = kNormalHighShelfHz;
};

// The tone stack in its three modes, set from the clone's tone settings.
template <typename T>
class ToneStack
{
public:
    enum Mode
    {
        oneKnobMode = 1,
        twoBandMode = 2,
        classicWithoutPresence = 3
    };

    virtual ~ToneStack() = default;

    // Every filter at its kind and normal frequency with 0 dB, state cleared.
    // The knobs are not applied until update.
    virtual bool prepare (T newSampleRate);

    virtual bool canProcessFrame() const { return false; }

    virtual T processSample (T x);

    // Turns the knobs of `settings` into the filters of its mode. Without
    // settings nothing changes.
    void update();

    // One set of the classic stack's frequencies (Hz).
    struct Frequencies
    {
        T bass, treble, mid, presence, resonance, brightHigh, brightLow;
    };

    static constexpr Frequencies kNormalRange { T (60), T (2400), T (500), T (5000), T (50), T (750), T (250) };
    static constexpr Frequencies kLowRange { T (30), T (1200), T (250), T (2500), T (25), T (375), T (125) };

    static constexpr T kLowRangeOneKnobLowPassHz = T (225);
    static constexpr T kLowRangeOneKnobShelfHz = T (600);
    static constexpr T kLowRangeOneKnobBoostDb = T (12.5);
    static constexpr T kLowRangeOneKnobShelfGain = T (0.237137); // -12.5 dB
    static constexpr T kLowRangeTwoBandLowHz = T (125);
    static constexpr T kLowRangeTwoBandHighHz = T (1250);
    // Low and high shelf maxima, then their minima (dB).
    static constexpr T kTwoBandMaxLowDb = T (12), kTwoBandMaxHighDb = T (12);
    static constexpr T kTwoBandMinLowDb = T (-12), kTwoBandMinHighDb = T (-12);

    ToneStackSettings<T>* settings = nullptr;
    T sampleRate = T (0);
    AudioFilter<T> bassShelf;
    AudioFilter<T> trebleShelf;
    AudioFilter<T> midPeak;
    AudioFilter<T> presenceFilter;
    AudioFilter<T> resonanceFilter;
    // A float design holds a second-order corner at 1e-4 of the rate or
    // above (38.4 Hz at 384 kHz, above the low range's 25 Hz): where that
    // would move the resonance, it plays from this double filter instead.
    AudioFilter<double> preciseResonance;
    bool resonanceInDouble = false;
    AudioFilter<T> brightFilter;
    T resonanceWeight = T (1.4962356560944334); // +3.5 dB
    T brightWeight = T (1.2589254117941673);    // +2 dB
    OneKnobToneFilter<T> oneKnob;
    TwoBandShelvingFilter<T> twoBand;
};

extern template class OneKnobToneFilter<float>;
extern template class OneKnobToneFilter<double>;
extern template class TwoBandShelvingFilter<float>;
extern template class TwoBandShelvingFilter<double>;
extern template class ToneStack<float>;
extern template class ToneStack<double>;
} // namespace kvtTG
