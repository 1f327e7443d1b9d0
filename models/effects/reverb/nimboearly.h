#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The early reflections of the NIMBO reverb: two lines hold the last 0.75 s
// of the left and right input, and eight signed taps per channel read them.
// The taps come from one of 15 fixed reflection patterns, their times
// stretched by the spread and shifted by an offset. The reverb engine also
// reads the same two lines for its late pre-delay.

struct NimboEarlyTap
{
    float seconds;
    float gain;
};

// Left taps 0 .. 7, then right taps 8 .. 15. Patterns 13 and 14 use five
// taps per channel; their unused taps read the current input with gain 0.
inline constexpr size_t kNimboEarlyPatternCount = 15;
extern const NimboEarlyTap nimboEarlyTapPatterns[kNimboEarlyPatternCount][16];

// The longest line, in seconds: every pattern's taps sit far inside it.
inline constexpr double kNimboEarlyLineSeconds = 0.75;

template <typename T>
struct NimboEarlyTapSettings
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> pattern; // above 14: pattern 0
    FxTrackedValue<T> spread;        // factor 0.99 spread + 0.01
    FxTrackedValue<T> offsetMs;

    NimboEarlyTapSettings() noexcept
    {
        sampleRate = { T (0), T (0), true };
        pattern = { 0, 0, true };
        spread = { T (1), T (1), true };
        offsetMs = { T (0), T (0), true };
    }
};

template <typename T>
struct NimboEarlyTaps
{
    struct Tap
    {
        T delay = T (0); // samples
        T gain = T (0);
        uint64_t whole = 0; // the delay as read: whole samples, within the lines
    };

    std::array<Tap, 16> taps {};
    FxDelayLine<T> lineL, lineR;

    // The line length at a rate: round (0.75 fs) + 1.
    static uint64_t lineLength (T sampleRate) noexcept;

    // Memory for the lines at rates up to maxRate, taken before the audio
    // thread runs, so a later rebuild at any rate up to it does not allocate.
    void reserve (T maxRate);

    // A new rate sizes (and clears) both lines; a pattern, spread or offset
    // change rewrites the taps only, and the lines keep their contents.
    void update (NimboEarlyTapSettings<T>& s, unsigned controlInterval) noexcept;

    // One sample of both channels: stores the inputs, sums the taps (a tap
    // of delay 0 reads the sample just stored) and advances the lines.
    void process (T xL, T xR, T& eL, T& eR) noexcept;

    // Clears both lines (and takes the other's taps and geometry).
    void resetFrom (const NimboEarlyTaps& other) noexcept;
};

extern template struct NimboEarlyTaps<float>;
extern template struct NimboEarlyTaps<double>;
