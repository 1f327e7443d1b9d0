#pragma once

#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"

#include <algorithm>
#include <array>
#include <cstdint>

// The two-voice engine of the intelligent harmonizer. Two read heads move
// through a short history of the input at the voices' rates; a head that
// runs out of room jumps to the best-matching place of a search window
// (smallest sum of absolute differences) and crossfades to it. Beside them
// an onset detector and a peak-counting period tracker follow the played
// note; at each period event the note is estimated and every head's speed
// is scaled by its voice's correction factor for that pitch class, so a
// third becomes minor where the scale wants it. Each voice then runs through
// its own delay line.
template <typename T>
struct SmartHarmEngineSettings
{
    FxBiquadSettings<T> preFilter; // filled by configure
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> ratio1;
    FxTrackedValue<T> ratio2;
    FxTrackedValue<uint8_t> key;
    FxTrackedValue<T> minFrequency;
    FxTrackedValue<T> voice2Level;

    static constexpr T kMinFrequency = T (60);

    // The record of a new rate: unit ratios, key 0, voice 2 at full level,
    // every entry flagged.
    void init (T fs) noexcept
    {
        preFilter = FxBiquadSettings<T>();
        sampleRate.set (fs);
        ratio1.set (T (1));
        ratio2.set (T (1));
        key.set (0);
        minFrequency.set (kMinFrequency);
        voice2Level.set (T (1));
    }
};

template <typename T>
class SmartHarmEngine
{
public:
    using Settings = SmartHarmEngineSettings<T>;

    struct Head
    {
        T position = T (0);
        T oldPosition = T (0);
        T fade = T (0);      // crossfade position t
        T fadeSpeed = T (0);
        T jump = T (0);
        T factor = T (0);    // correction factor; 0 means none yet (1)
        T glideMemory = T (0);
    };

    // Sizes every buffer for rebuilds at rates up to fs, so a rebuild on the
    // audio thread stays within what is there. Call off the audio thread.
    void reserve (T fs);

    // Applies the flagged entries: a new rate or lowest frequency rebuilds
    // everything; ratios reassign the heads.
    void configure (Settings& s);

    // One mono input sample; returns the two voices' mix.
    T process (T x) noexcept;

    // Clears the signal state (lines, filters, crossfades, correction
    // factors, tracker, detector counters); configuration and head
    // positions stay.
    void reset() noexcept;

    // Written by the model's settings update. Tables and detunes are per
    // voice (0 is voice 1).
    std::array<std::array<T, 12>, 2> corrections {};
    std::array<T, 2> detune { T (0.5), T (0.5) };
    T glide = T (0);
    T glideRest = T (1);
    std::array<uint64_t, 2> readDelay { 1, 1 };

    // The note number of the last period event (key learn reads it).
    int32_t lastNote = 0;

    // Read-outs for the model and its tests.
    uint64_t voiceLineLength() const noexcept { return voiceLine[0].size(); }
    uint64_t historyLength() const noexcept { return line0.size(); }
    const Head& head (int i) const noexcept { return heads[static_cast<size_t> (i & 1)]; }
    bool swapped() const noexcept { return headsSwapped; }
    T rate (int i) const noexcept { return rates[static_cast<size_t> (i & 1)]; }
    T spliceBoundUp() const noexcept { return boundUp; }
    T spliceBoundDown() const noexcept { return boundDown; }
    T spliceBase() const noexcept { return spliceOrigin; }
    T searchSpan() const noexcept { return span; }
    T compareSpan() const noexcept { return compare; }
    T trackerDecay() const noexcept { return decay; }
    T refinedPeriod() const noexcept { return refined; }
    T noteReference() const noexcept { return noteK; }
    uint64_t windowLength() const noexcept { return windowN; }

    // The note number of a period of `period` samples at fs: folded into
    // the octave above the note reference and read off the note polynomial,
    // which is laid out for 48 kHz. Negative when the period is no period.
    static int32_t noteNumber (T period, T fs) noexcept;

private:
    struct Geometry;
    void rebuild (Settings& s);
    T runHead (Head& h, T r, T detuneOf) noexcept;
    bool splice (Head& h, T r) noexcept;
    void refinePeriod (const Head& h, bool upward) noexcept;
    bool detectOnset (T x) noexcept;
    void trackPeriod (bool onset) noexcept;
    void noteEvent() noexcept;
    // Linear reads held inside their lines (the heads never leave them in
    // use; the hold keeps hostile steps from reading outside).
    T line0At (T delay) const noexcept { return line0.readLinearWithin (std::clamp (delay, T (0), line0Reach)); }
    T curve (T t) const noexcept { return crossfadeTable.readLinearWithin (std::clamp (t, T (0), curveReach)); }

    FxDelayLine<T> line0; // prefiltered input, linear reads
    FxDelayLine<T> line1; // low-passed, level-normalised input, whole-sample reads
    std::array<FxCrossfadeDelayLine<T>, 2> voiceLine;
    FxCrossfadeDelaySettings<T> voiceLineSettings;
    std::array<FxBiquad<T>, 2> preFilter;
    FxSymmetricFir<T> analysis;
    FxSymmetricFirSettings<T> analysisSettings;
    FxEnvelopeFollower<T> normaliser;
    FxWindow<T> crossfadeWindow;
    FxDelayLine<T> crossfadeTable;

    std::array<Head, 2> heads {};
    std::array<T, 2> rates { T (0), T (0) }; // head A, head B: ratio - 1
    bool headsSwapped = true;                 // head A carries voice 2
    uint8_t key = 0;
    T voice2Level = T (1);

    // Derived sizes.
    T fs = T (0);
    uint64_t windowN = 0;
    T line0Reach = T (0), curveReach = T (0);
    T compare = T (0), span = T (0);
    uint32_t compareCount = 0, spanCount = 0, searchStep = 1;
    T boundUp = T (0), boundDown = T (0), spliceOrigin = T (0);
    T decay = T (0), counterLimit = T (0), shortestPeriod = T (0), noteK = T (0);
    double onsetBlock = 0.0, quietLimit = 0.0;
    T onsetHold = T (0), counterRestart = T (0);

    // Period tracker.
    T runMax = T (0), runMin = T (0);
    bool disarmed = false;
    T increment = T (0), counter = T (0);
    uint64_t peaks = 0, doubling = 1;
    T candidate = T (0), published = T (0);
    bool publish = false;
    T periodEstimate = T (0);
    T refined = T (1);

    // Onset detector.
    T previousInput = T (0), onsetMax = T (0), threshold = T (0);
    double quietCount = 0.0, blockCountdown = 0.0;
    T holdCountdown = T (0);
    bool recentOnset = false;

    bool primed = false;
};

extern template class SmartHarmEngine<float>;
extern template class SmartHarmEngine<double>;
