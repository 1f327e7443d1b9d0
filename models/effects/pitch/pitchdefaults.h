#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the capo, drop-tune and whammy cores. Built once by
// static initialisation before any core exists and only read afterwards, so
// no lock guards them. The three cores share the nominal sample rate that
// their settings use until the first prepare. The kind selectors take the
// literals of their constructors (capo 11, drop-tune 6, whammy 7).
namespace qv::fx::pitchdefaults
{
const juce::var& nominalSampleRate(); // 44100

const juce::var& capoMix();        // "fMix" 0.5
const juce::var& capoLevel();      // "fLevel" 1
const juce::var& capoPitchShift(); // "fPitchShift" 0

const juce::var& dropTuneMix();   // "fMix" 0.5
const juce::var& dropTuneLevel(); // "fLevel" 1

const juce::var& whammyPitchShift(); // "fPitchShift" 0
const juce::var& whammyOffset();     // "fOffset" 0

inline constexpr int capoKind = 11;
inline constexpr int dropTuneKind = 6;
inline constexpr int whammyKind = 7;

// The semitone constant every pitch ratio is a power of.
template <typename T>
inline constexpr T semitoneRatio = std::is_same_v<T, float> ? T (1.0594631f) : T (1.0594630943592953);
} // namespace qv::fx::pitchdefaults
