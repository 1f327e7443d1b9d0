#pragma once

// The engine's instrument tuner: its note table, its filters and buffers and
// the detection state the block processing advances (jcEngine::detectPitch,
// enginetuner.cpp). Everything the audio thread touches is sized when the
// engine prepares, so a block never allocates.

#include "circuits/convolution/fftreal.h"
#include "circuits/framework/genfilter.h"
#include "circuits/framework/iirfilter.h"
#include "circuits/framework/jbuffer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// One entry of the tuner's note table.
struct tunernote
{
    double frequency = 0.0;
    juce::String name;
};

namespace qv
{
constexpr int kTunerNoteCount = 96; // C 0 .. B 7
constexpr int kTunerHum50 = 96;     // the two mains hum entries follow the notes
constexpr int kTunerHum60 = 97;
constexpr int kTunerTableSize = 98;
constexpr int kTunerFftSize = 16384;
constexpr int kTunerFftBins = kTunerFftSize / 2;
// The history is trimmed to 0.2 x the estimate, at most 800 Hz: 160 values,
// one more just before a trim.
constexpr int kTunerLockCapacity = 256;

using tunernotetable = std::array<tunernote, kTunerTableSize>;

// Equal temperament from C 0 to B 7 around the reference (entry 57 is A 4 at
// the reference), then {50, "50Hz"} and {60, "60Hz"}.
void fillTunerNoteTable (tunernotetable& table, double reference);

// The entry an estimate d is named after: the first entry at or above d, or
// the one before it when that is at least as near (a tie names the lower
// note). -1 when every entry lies below d, which a reference under about
// 89 Hz allows; the caller then keeps the note it had.
int findTunerNote (const tunernotetable& table, float d) noexcept;

// Cents of d from f: positive when d lies above f.
float tunerCents (double f, float d) noexcept;

// Moves a designed "bp" filter to a new centre frequency, keeping its Q, gains
// and histories. genfilter's own design builds strings, which the audio
// thread must not; this gives the same coefficients without them.
void retuneBandPass (genfilter<float>& filter, double hz) noexcept;

// The tuner's state inside the engine.
struct tunerstate
{
    // Set while something shows the tuner; detection does nothing otherwise.
    std::atomic<bool> on { false };

    tunernotetable notes;

    chebyshevfilter<4, 1> lowPass, highPass;
    genfilter<float> bandPass;

    // The rate the filters were designed for; 0 until a prepare at a real
    // rate, and detection waits for it.
    float rate = 0.0f;

    // The spectral pass: collected samples (reused for the magnitudes once
    // transformed), the Hann window, the transform's output.
    jbuffer<float> spectrum;
    int spectrumFill = 0;
    jbuffer<float> window;
    bool windowFilled = false;
    jbuffer<float> spectrumOut;
    std::unique_ptr<ffft::FFTRealFixed<float, 14>> fft;

    // Zero crossings of the band-passed signal.
    float previous = 0.0f;
    double counter = 0.0;
    double previousCrossing = 0.0;

    // Results.
    float smoothed = 80.0f;
    int32_t note = 0;
    float cents = 0.0f;

    // Steadiness of the recent crossings, oldest first in a fixed ring.
    std::array<double, kTunerLockCapacity> lockHistory {};
    int lockStart = 0, lockCount = 0;

    bool isReady() const noexcept;

    void clearLock() noexcept { lockStart = lockCount = 0; }
    void pushLock (double h) noexcept;
    void dropOldestLock (int n) noexcept;
    // min(1, mean of h^20); 0 for an empty history.
    double lockValue() const noexcept;
};
} // namespace qv
