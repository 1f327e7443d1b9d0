/*
 * Turns tone knobs into filter designs and runs samples through whichever control the settings
 * select. Call prepare first: it fixes each filter's kind and q and clears its state, while update
 * and setVoicing afterwards write just frequencies and gains and redesign. ToneStack::update reads
 * the shared settings and sets up the filters of the current mode; processSample reads the mode
 * again for each sample and takes the matching path. A changed mode therefore needs an update
 * before its filters carry the current knobs.
 */
#include "clones/toneblocks.h"

#include "models/effects/core/fxfilters.h"

#include <algorithm>
#include <type_traits>

namespace kvtTG
{
namespace
{
// Writes the settings without designing anything: the new values reach the sound when the caller
// follows with prepare or redesign.
template <typename T>
void configure (AudioFilter<T>& f, int kind, T frequency, T q, T gainDb) noexcept
{
    auto& s = f.settings();
    s.filterType = kind;
    s.frequency = frequency;
    s.q = q;
    s.gainDb = gainDb;
}

// A knob position 0 .. 10 as 0 .. 1, held to that range.
template <typename T>
T knobShare (T knob) noexcept
{
    // Knob 7.5 gives 0.75; -2 gives 0 and 12 gives 1, so the gains worked out from it stay inside
    // their decibel ranges.
    return std::clamp (knob * T (0.1), T (0), T (1));
}
} // namespace

template <typename T>
bool OneKnobToneFilter<T>::prepare (T newSampleRate)
{
    sampleRate = newSampleRate;
    configure (lowPass, AudioFilter<T>::firstOrderLowpass, kNormalLowPassHz, T (0.707), T (0));
    lowPass.prepare (newSampleRate);
    configure (highShelf, AudioFilter<T>::firstOrderHighShelf, kNormalShelfHz, T (0.707), kNormalShelfBoostDb);
    highShelf.prepare (newSampleRate);
    // The trim has to match the boost designed just above: +17.2 dB times this gain leaves the top
    // of the shelf at unity.
    shelfGain = kNormalShelfGain;
    return true;
}

// Boost and trim are taken as a pair; changing one without the other would shift the level as the
// knob moves towards the shelf.
template <typename T>
void OneKnobToneFilter<T>::setVoicing (T lowPassHz, T shelfHz, T shelfBoostDb, T shelfTrim)
{
    lowPass.settings().frequency = lowPassHz;
    lowPass.redesign();
    highShelf.settings().frequency = shelfHz;
    highShelf.settings().gainDb = shelfBoostDb;
    highShelf.redesign();
    shelfGain = shelfTrim;
}

template <typename T>
bool TwoBandShelvingFilter<T>::prepare (T newSampleRate)
{
    sampleRate = newSampleRate;
    configure (lowShelf, AudioFilter<T>::firstOrderLowShelf, lowShelfHz, T (0.707), T (0));
    lowShelf.prepare (newSampleRate);
    configure (highShelf, AudioFilter<T>::firstOrderHighShelf, highShelfHz, T (0.707), T (0));
    highShelf.prepare (newSampleRate);
    return true;
}

template <typename T>
bool ToneStack<T>::prepare (T newSampleRate)
{
    sampleRate = newSampleRate;
    const auto& f = kNormalRange;
    configure (bassShelf, AudioFilter<T>::firstOrderLowShelf, f.bass, T (0.707), T (0));
    configure (trebleShelf, AudioFilter<T>::firstOrderHighShelf, f.treble, T (0.707), T (0));
    configure (midPeak, AudioFilter<T>::peakingConstantQ, f.mid, T (1), T (0));
    configure (presenceFilter, AudioFilter<T>::firstOrderHighShelf, f.presence, T (0.707), T (0));
    configure (resonanceFilter, AudioFilter<T>::bandpass2, f.resonance, T (0.222), T (0));
    configure (brightFilter, AudioFilter<T>::firstOrderHighpass, f.brightHigh, T (0.707), T (0));
    for (AudioFilter<T>* filter : { &bassShelf, &trebleShelf, &midPeak, &presenceFilter, &resonanceFilter, &brightFilter })
        filter->prepare (newSampleRate);
    configure (preciseResonance, AudioFilter<double>::bandpass2, static_cast<double> (f.resonance), 0.222, 0.0);
    preciseResonance.prepare (static_cast<double> (newSampleRate));
    // The filters were just cleared at the normal resonance, so the one in the stack's own sample
    // type plays until update works out which is needed.
    resonanceInDouble = false;
    oneKnob.prepare (newSampleRate);
    twoBand.prepare (newSampleRate);
    return true;
}

template <typename T>
void ToneStack<T>::update()
{
    if (settings == nullptr)
        return;
    const auto& s = *settings;
    switch (s.toneStackMode)
    {
        case oneKnobMode:
            oneKnob.knob = s.tone;
            // Position 5 gives 0.5, an equal blend; 0 leaves the low-pass alone and 10 the trimmed
            // shelf alone.
            oneKnob.toneMix = s.tone * T (0.1);
            if (s.lowRange)
                oneKnob.setVoicing (kLowRangeOneKnobLowPassHz, kLowRangeOneKnobShelfHz, kLowRangeOneKnobBoostDb,
                                    kLowRangeOneKnobShelfGain);
            else
                oneKnob.setVoicing (OneKnobToneFilter<T>::kNormalLowPassHz, OneKnobToneFilter<T>::kNormalShelfHz,
                                    OneKnobToneFilter<T>::kNormalShelfBoostDb, OneKnobToneFilter<T>::kNormalShelfGain);
            break;

        case twoBandMode:
        {
            auto& low = twoBand.lowShelf.settings();
            auto& high = twoBand.highShelf.settings();
            // The gain is linear in decibels over the knob's travel: -12 + 24 * 7.5 * 0.1 = +6 dB,
            // and position 5 is flat.
            low.gainDb = kTwoBandMinLowDb + (kTwoBandMaxLowDb - kTwoBandMinLowDb) * s.lowGain * T (0.1);
            high.gainDb = kTwoBandMinHighDb + (kTwoBandMaxHighDb - kTwoBandMinHighDb) * s.highGain * T (0.1);
            low.frequency = s.lowRange ? kLowRangeTwoBandLowHz : twoBand.lowShelfHz;
            high.frequency = s.lowRange ? kLowRangeTwoBandHighHz : twoBand.highShelfHz;
            twoBand.lowShelf.redesign();
            twoBand.highShelf.redesign();
            break;
        }

        // Mode 0, mode 3 and any unlisted value land here. The presence filter is designed for
        // mode 3 too, although processSample leaves it out there.
        default:
        {
            const Frequencies& f = s.lowRange ? kLowRange : kNormalRange;
            brightFilter.settings().frequency = s.preFilterMode == 1 ? f.brightHigh : f.brightLow;
            brightFilter.redesign();
            resonanceFilter.settings().frequency = f.resonance;
            resonanceFilter.redesign();
            // False for a double stack whatever the rate. In float at 384 kHz the limit is 38.4
            // Hz, so the low range's 25 Hz goes to the double filter and the normal 50 Hz does
            // not.
            const bool inDouble = std::is_same_v<T, float>
                                  && static_cast<double> (f.resonance)
                                         < fxdesign::minSecondOrderFrequency<float> * static_cast<double> (sampleRate);
            // Only one of the two resonance filters runs: the one that takes
            // over starts from rest.
            if (inDouble)
            {
                preciseResonance.settings().frequency = static_cast<double> (f.resonance);
                preciseResonance.redesign();
                // State is cleared on the change-over alone; clearing it on every update would cut
                // off the resonance whenever a knob moves.
                if (! resonanceInDouble)
                    preciseResonance.clearState();
            }
            else if (resonanceInDouble)
                resonanceFilter.clearState();
            resonanceInDouble = inDouble;

            // With boost only, the knob spans 0 to +12 dB and position 5 gives +6; otherwise it
            // spans -12 to +12 and position 5 is flat.
            const T low = s.presenceBoostOnly ? T (0) : T (-12);
            bassShelf.settings().frequency = f.bass;
            // Bass spans 12 dB either way, treble 8 and mid 6, each flat at position 5. Bass at
            // 7.5 gives 0.75 * 24 - 12 = +6 dB.
            bassShelf.settings().gainDb = knobShare (s.bass) * T (24) - T (12);
            trebleShelf.settings().frequency = f.treble;
            trebleShelf.settings().gainDb = knobShare (s.treble) * T (16) - T (8);
            midPeak.settings().frequency = f.mid;
            midPeak.settings().gainDb = knobShare (s.mid) * T (12) - T (6);
            presenceFilter.settings().frequency = f.presence;
            presenceFilter.settings().gainDb = knobShare (s.presence) * (T (12) - low) + low;
            for (AudioFilter<T>* filter : { &bassShelf, &trebleShelf, &midPeak, &presenceFilter })
                filter->redesign();
            break;
        }
    }
}

template <typename T>
T ToneStack<T>::processSample (T x)
{
    // Without settings the sample takes the classic path, with the voicing pre-filter and presence
    // both in.
    const int32_t mode = settings != nullptr ? settings->toneStackMode : 0;
    if (mode == oneKnobMode)
        return oneKnob.processSample (x);
    if (mode == twoBandMode)
        return twoBand.processSample (x);

    // Both voicing filters follow the input on every sample, their blend
    // used or not.
    const T r = resonanceInDouble ? static_cast<T> (preciseResonance.processSample (static_cast<double> (x)))
                                  : resonanceFilter.processSample (x);
    const T b = brightFilter.processSample (x);
    // With pre-filter mode 0 the shelves get the dry input. Feeding both filters regardless means
    // switching the blend in does not start them from old state.
    if (settings == nullptr || settings->preFilterMode != 0)
        x = resonanceWeight * r + brightWeight * b;
    T y = midPeak.processSample (trebleShelf.processSample (bassShelf.processSample (x)));
    if (mode != classicWithoutPresence)
        y = presenceFilter.processSample (y);
    return y;
}

// The header declares these as extern templates, so both sample types must be instantiated here or
// their users fail to link.
template class OneKnobToneFilter<float>;
template class OneKnobToneFilter<double>;
template class TwoBandShelvingFilter<float>;
template class TwoBandShelvingFilter<double>;
template class ToneStack<float>;
template class ToneStack<double>;
} // namespace kvtTG
