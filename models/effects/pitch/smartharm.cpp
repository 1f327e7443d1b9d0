/*
 * Averages the input to one signal, makes two harmony voices from it that are corrected to a
 * musical scale, and blends them with a dry copy. setParameter mostly records values;
 * updateSettings, run at control ticks, turns them into ratios, correction tables, read delays and
 * gains. processChannel then takes each sample through the dry line, the level follower and the
 * engine. A new sample rate makes updateSettings mark the other entries as changed, so a single
 * pass renews whatever depends on the rate. Buffers are reserved beforehand, in the constructor
 * and in prepare.
 */
#include "models/effects/pitch/smartharm.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/pitch/smartharmregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kNominalRate = 44100.0f;
constexpr float kSemitone = 1.0594631f;
constexpr float kDryLineSeconds = 0.02f;
constexpr float kFadeSeconds = 0.2f;
constexpr float kLearnAttackMs = 10.0f;
constexpr float kLearnReleaseMs = 100.0f;
constexpr float kMaxSyncedMs = 2000.0f;
constexpr float kGlideSlope = 7.77f;
constexpr float kMaxGlide = 0.99999988f;

// The declared parameters with their defaults, in list order.
struct Declared
{
    const char* name;
    juce::var value;
};

// Built on the first call and shared by both sample types. Each text default has to name the entry
// its index selects: iPitch1 is 1 and sPitch1 is "3rd", iPitch2 is 3 and sPitch2 is "5th".
const std::array<Declared, 20>& declaredParameters()
{
    static const std::array<Declared, 20> list { {
        { "fMix", 0.4 },
        { "fPitch2Vol", 0.0 },
        { "fDetune1", 0.5 },
        { "fDetune2", 0.5 },
        { "fGlide", 0.0 },
        { "fDelay1", 0.0 },
        { "fDelay2", 0.0 },
        { "iKey", 0 },
        { "sKey", "E" },
        { "iScale", 0 },
        { "sScale", "Maj" },
        { "iPitch1", 1 },
        { "sPitch1", "3rd" },
        { "iPitch2", 3 },
        { "sPitch2", "5th" },
        { "iLearn", 0 },
        { "iSync", 0 },
        { "iSyncIndex_1", 10 },
        { "iSyncIndex_2", 10 },
        { "fTempo", 120 },
    } };
    return list;
}

// An index past the end shows the last name, as an oversized scale or interval index also selects
// the last table row in updateSettings.
template <size_t N>
const char* nameAt (const std::array<const char*, N>& names, uint8_t index) noexcept
{
    return names[std::min<size_t> (index, N - 1)];
}
} // namespace

// The list starts at E because learnKey counts semitones above E; note 45 gives 5, which is "A"
// here.
template <typename T>
const std::array<const char*, 12> ZEPH_SmartHarm<T>::keyNames { "E", "F", "F#", "G", "G#", "A",
                                                                "A#", "B", "C", "C#", "D", "D#" };

// Index 2 holds the harmonic minor set and index 3 the melodic one (presets
// select by index), so these are the names the sets have.
template <typename T>
const std::array<const char*, 15> ZEPH_SmartHarm<T>::scaleNames {
    "Maj", "Min", "Harm Mn", "Mel Mn", "Dori", "Phryg", "Lydi", "Mixo",
    "Locri", "Dim", "Whole", "Dom 7", "Dim Whl", "Pent Mj", "Pent Mn",
};

// Same order as the rows of intervals below; an entry moved in one has to move in the other.
template <typename T>
const std::array<const char*, 14> ZEPH_SmartHarm<T>::intervalNames {
    "2nd", "3rd", "4th", "5th", "6th", "7th", "Oct", "7th Low", "6th Low", "5th Low", "4th Low", "3rd Low",
    "2nd Low", "Oct Down",
};

namespace
{
// Sets one flag per listed semitone above the root; the values index twelve flags, so they must
// lie in 0 to 11.
constexpr std::array<uint8_t, 12> members (std::initializer_list<int> semitones)
{
    std::array<uint8_t, 12> flags {};
    for (int s : semitones)
        flags[static_cast<size_t> (s)] = 1;
    return flags;
}
} // namespace

// Rows follow the order of scaleNames. Each row contains 0, which correctionTable relies on for
// its first entry.
template <typename T>
const std::array<std::array<uint8_t, 12>, 15> ZEPH_SmartHarm<T>::scaleMembers {
    members ({ 0, 2, 4, 5, 7, 9, 11 }),    // major
    members ({ 0, 2, 3, 5, 7, 8, 10 }),    // natural minor
    members ({ 0, 2, 3, 5, 7, 8, 11 }),    // harmonic minor
    members ({ 0, 2, 3, 5, 7, 9, 11 }),    // melodic minor
    members ({ 0, 2, 3, 5, 7, 9, 10 }),    // dorian
    members ({ 0, 1, 3, 5, 7, 8, 10 }),    // phrygian
    members ({ 0, 2, 4, 6, 7, 9, 11 }),    // lydian
    members ({ 0, 2, 4, 5, 7, 9, 10 }),    // mixolydian
    members ({ 0, 1, 3, 5, 6, 8, 10 }),    // locrian
    members ({ 0, 2, 3, 5, 6, 8, 9, 11 }), // diminished
    members ({ 0, 2, 4, 6, 8, 10 }),       // whole tone
    members ({ 0, 1, 3, 4, 6, 7, 9, 10 }), // dominant seventh (half-whole)
    members ({ 0, 1, 3, 4, 6, 8, 9, 10 }), // diminished whole tone
    members ({ 0, 2, 4, 7, 9 }),           // major pentatonic
    members ({ 0, 3, 5, 7, 10 }),          // minor pentatonic
};

// The last number is how many scale members are passed over before the target: 1 for a third, 3
// for a fifth. In the six lowered rows from "7th Low" to "2nd Low", the first number is the size
// of the second less an octave, as in 11 - 12 = -1, so the scale is still counted upwards from the
// note.
template <typename T>
const std::array<typename ZEPH_SmartHarm<T>::Interval, 14> ZEPH_SmartHarm<T>::intervals { {
    { 2, 2, 0 },
    { 4, 4, 1 },
    { 5, 5, 2 },
    { 7, 7, 3 },
    { 9, 9, 4 },
    { 11, 11, 5 },
    { 12, 12, 6 },
    { -1, -11, 5 },
    { -3, -9, 4 },
    { -5, -7, 3 },
    { -7, -5, 2 },
    { -8, -4, 1 },
    { -10, -2, 0 },
    { -12, -12, -1 },
} };

// Gives each pitch class the factor that keeps its harmony in the scale. From a member it walks
// upwards, passes over `steps` further members and compares the distance to the next one with the
// nominal size. For a major scale and a third (shift 4, size 4, steps 1), class 0 passes 2 and
// lands on 4, so it keeps 1. Class 2 passes 4 and lands on 5, only 3 semitones away, so it gets
// the lowered factor, about 0.728. The shift must not be 0, which would make the divisor zero.
template <typename T>
std::array<T, 12> ZEPH_SmartHarm<T>::correctionTable (T shift, int nominal, int steps,
                                                      const std::array<uint8_t, 12>& flags) noexcept
{
    std::array<T, 12> table;
    const int size = std::abs (nominal);
    // Octaves, fourths and fifths stay as they are in every scale.
    if (size == 12 || size == 5 || size == 7)
    {
        table.fill (T (1));
        return table;
    }
    // The factor on a head's rate that plays shift - 1 semitones.
    const T lowered = (T (1) - std::pow (T (2), (shift - T (1)) / T (12))) / (T (1) - std::pow (T (2), shift / T (12)));
    // This zero is not stored: class 0 belongs to every scale set, so the first round replaces it.
    T entry = T (0);
    for (size_t p = 0; p < 12; ++p)
    {
        // A pitch class outside the scale keeps the entry of the member below.
        if (flags[p] != 0)
        {
            entry = T (1);
            int met = 0;
            for (int i = 1; i <= 12; ++i)
            {
                if (flags[(p + static_cast<size_t> (i)) % 12] == 0)
                    continue;
                if (met >= steps)
                {
                    // The correction is one semitone however far short the distance falls, and a
                    // distance above the nominal size leaves the factor at 1. If the walk ends
                    // before enough members are met, as with a seventh in a pentatonic scale, the
                    // factor is 1 too.
                    if (i < size)
                        entry = lowered;
                    break;
                }
                ++met;
            }
        }
        table[p] = entry;
    }
    return table;
}

template <typename T>
ZEPH_SmartHarm<T>::ZEPH_SmartHarm()
{
    for (const auto& p : declaredParameters())
        this->addParameter (p.name, p.value);

    settings.sampleRate.set (T (kNominalRate));
    settings.mix.startAt (T (0.4));
    settings.voice2Level.startAt (T (1));
    settings.detune1.set (T (0.5));
    settings.detune2.set (T (0.5));
    settings.glide.set (T (0));
    settings.delay1.set (T (0));
    settings.delay2.set (T (0));
    settings.scale.set (0);
    settings.key.set (0);
    settings.interval1.set (1);
    settings.interval2.set (3);
    settings.learn.set (0);
    settings.mixer.init (T (kNominalRate), FxMixEqualPower, T (0.5));

    // Sized for the highest rate, not the nominal one, and done before updateSettings configures
    // the engine and the dry line.
    engine.reserve (std::max (T (kNominalRate), fxMaxSampleRate<T>));
    dryLine.reserve (static_cast<size_t> (FxDelaySettings<T>::lengthFor (fxMaxSampleRate<T>, T (kDryLineSeconds))));
    updateSettings (1);
    updateSettings (1);
}

// Reserves for the larger of the new rate and fxMaxSampleRate before the settings receive the
// rate. The new rate is applied inside updateSettings, which is noexcept and runs from the audio
// path.
template <typename T>
void ZEPH_SmartHarm<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    engine.reserve (std::max (fs, fxMaxSampleRate<T>));
    dryLine.reserve (static_cast<size_t> (FxDelaySettings<T>::lengthFor (std::max (fs, fxMaxSampleRate<T>),
                                                                          T (kDryLineSeconds))));
    this->prepareSettings (settings, fs);
}

// Clears the signal state and the learned key but leaves the settings alone. The dry line is
// passed itself as the source, so it is reset from its own configuration.
template <typename T>
void ZEPH_SmartHarm<T>::reset()
{
    engine.reset();
    learnedKey = 0;
    dryLine.resetCrossfadeFrom (dryLine);
    learnLevel = T (0);
}

// One beat lasts 60000 / tempo ms, 500 ms at 120, and is scaled by the multiplier at the index.
// The unsigned cast turns a negative index into a huge one, so a single comparison sends
// everything outside 0 to 16 to entry 16.
template <typename T>
T ZEPH_SmartHarm<T>::syncedDelay (int32_t index) const noexcept
{
    const auto i = static_cast<uint32_t> (index);
    const T ms = T (60000) / tempo * syncBeatMultipliers<T>[i <= 16u ? i : 16u];
    return fxClampTo (ms, T (0), T (kMaxSyncedMs));
}

// Stores a value without recomputing anything for the audio, which waits for the next control
// tick. Free delay times are remembered even while sync is on, so switching sync off brings them
// back. The shown indices are kept apart from the settings because queryStaticText reads them.
template <typename T>
void ZEPH_SmartHarm<T>::setParameter (const juce::String& name, T value)
{
    if (name == "fDelay1")
    {
        freeDelay1 = value;
        if (! syncOn)
            settings.delay1.set (value);
    }
    else if (name == "fDelay2")
    {
        freeDelay2 = value;
        if (! syncOn)
            settings.delay2.set (value);
    }
    else if (name == "fMix")
        settings.mix.set (value);
    else if (name == "fPitch2Vol")
        settings.voice2Level.set (fxGainOfDecibels (value));
    else if (name == "fDetune1")
        settings.detune1.set (value);
    else if (name == "fDetune2")
        settings.detune2.set (value);
    else if (name == "fGlide")
        settings.glide.set (value);
    else if (name == "iScale")
    {
        shownScale = this->toByte (value);
        settings.scale.set (shownScale);
    }
    else if (name == "iKey")
    {
        shownKey = this->toByte (value);
        settings.key.set (shownKey);
    }
    else if (name == "iPitch1")
    {
        shownInterval1 = this->toByte (value);
        settings.interval1.set (shownInterval1);
    }
    else if (name == "iPitch2")
    {
        shownInterval2 = this->toByte (value);
        settings.interval2.set (shownInterval2);
    }
    else if (name == "iSync")
    {
        syncOn = value != T (0);
        settings.delay1.set (syncOn ? syncedDelay (syncIndex1) : freeDelay1);
        settings.delay2.set (syncOn ? syncedDelay (syncIndex2) : freeDelay2);
    }
    else if (name == "iSyncIndex_1")
    {
        syncIndex1 = this->toInteger (value);
        if (syncOn)
            settings.delay1.set (syncedDelay (syncIndex1));
    }
    else if (name == "iSyncIndex_2")
    {
        syncIndex2 = this->toInteger (value);
        if (syncOn)
            settings.delay2.set (syncedDelay (syncIndex2));
    }
    else if (name == "fTempo")
    {
        // The tempo is kept while sync is off as well, so a later iSync picks it up.
        tempo = value;
        if (syncOn)
        {
            settings.delay1.set (syncedDelay (syncIndex1));
            settings.delay2.set (syncedDelay (syncIndex2));
        }
    }
    else if (name == "iLearn")
    {
        // Carried out by the audio thread at its next control tick: the
        // learn reads the engine's note and level, which only it may touch.
        settings.learn.set (value != T (0) ? 1 : 0);
        learnRequested = true;
    }
}

// Returns false with a null text for a name that is not one of the four text parameters.
template <typename T>
bool ZEPH_SmartHarm<T>::queryStaticText (const juce::String& name, const char*& text)
{
    text = nullptr;
    if (name == "sKey")
        text = nameAt (keyNames, shownKey);
    else if (name == "sScale")
        text = nameAt (scaleNames, shownScale);
    else if (name == "sPitch1")
        text = nameAt (intervalNames, shownInterval1);
    else if (name == "sPitch2")
        text = nameAt (intervalNames, shownInterval2);
    else
        return false;
    return true;
}

// Converts a delay time to a read position in the voice line, where 1 is the shortest. Fractions
// of a millisecond are dropped, and the compensation is subtracted: 100 ms at 48000 Hz gives 4801
// less the compensation samples.
template <typename T>
uint64_t ZEPH_SmartHarm<T>::voiceReadDelay (T ms) const noexcept
{
    const double fs = static_cast<double> (settings.sampleRate.applied);
    const double compensation = std::trunc (static_cast<double> (kDryCompensationSeconds) * fs);
    const double samples = std::trunc (std::trunc (static_cast<double> (ms)) * 0.001 * fs + 1.0 - compensation);
    // A delay longer than the voice line holds plays its longest delay.
    const double longest = static_cast<double> (std::max<uint64_t> (engine.voiceLineLength(), 2u) - 1u);
    // Written as a negated comparison so that NaN also ends at 1 and does not reach the integer
    // cast.
    if (! (samples >= 1.0))
        return 1;
    return static_cast<uint64_t> (std::min (samples, longest));
}

// With both voices at their shortest delay the dry signal is held back by the compensation. Once
// either voice is read later than 1, the dry line goes to delay 1, the sample just written.
// latencySamples repeats this choice and has to change with it.
template <typename T>
void ZEPH_SmartHarm<T>::applyDelays() noexcept
{
    engine.readDelay[0] = voiceReadDelay (settings.delay1.applied);
    engine.readDelay[1] = voiceReadDelay (settings.delay2.applied);
    const auto compensation = static_cast<int64_t> (kDryCompensationSeconds * settings.sampleRate.applied);
    dryDelay = engine.readDelay[0] > 1 || engine.readDelay[1] > 1
                   ? 1u
                   : static_cast<uint64_t> (std::max<int64_t> (compensation, 1));
}

// Renews only the voices asked for, and leaves shift, nominal and steps ready for correctionTable,
// which must run afterwards.
template <typename T>
void ZEPH_SmartHarm<T>::applyIntervals (bool first, bool second) noexcept
{
    for (int v = 0; v < 2; ++v)
    {
        if (! (v == 0 ? first : second))
            continue;
        auto& entry = v == 0 ? settings.interval1 : settings.interval2;
        entry.apply();
        const Interval& i = intervals[std::min<size_t> (entry.applied, kIntervals - 1)];
        (v == 0 ? settings.shift1 : settings.shift2) = T (i.shift);
        nominal[static_cast<size_t> (v)] = i.nominal;
        steps[static_cast<size_t> (v)] = i.steps;
        // The power is taken in float for both sample types; a shift of 4 gives about 1.26 and -12
        // about 0.5.
        const T ratio = static_cast<T> (std::pow (kSemitone, static_cast<float> (i.shift)));
        (v == 0 ? settings.engine.ratio1 : settings.engine.ratio2).set (ratio);
    }
}

// Adding 12 before the second remainder keeps notes below 4 in range, since the remainder of a
// negative number is negative: note 0 gives -4, then 8, which is C. When the level is not above
// the gate, the earlier learned key stays.
template <typename T>
void ZEPH_SmartHarm<T>::learnKey() noexcept
{
    const int32_t semitonesAboveE = ((engine.lastNote - 4) % 12 + 12) % 12;
    if (learnLevel > kLearnGate)
        learnedKey = static_cast<uint8_t> (semitonesAboveE + 1);
}

// Applies the changed entries in dependency order: the rate first, then scale, intervals and
// corrections, and finally the engine with all that was collected for it.
template <typename T>
void ZEPH_SmartHarm<T>::updateSettings (unsigned controlInterval) noexcept
{
    auto& s = settings;
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        s.mixer.init (fs, FxMixEqualPower, fxClampTo (s.mix.current, T (0), T (1)));
        mixer.configure (s.mixer);
        s.engine.init (fs);
        engine.configure (s.engine);
        dryLineSettings.init (fs, T (kDryLineSeconds), T (kFadeSeconds));
        dryLine.configure (dryLineSettings);
        dryDelay = 1;
        learnLevel = T (0);
        learnAttack = fxAttackReleaseCoefficient (T (kLearnAttackMs), fs);
        learnRelease = fxAttackReleaseCoefficient (T (kLearnReleaseMs), fs);
        s.scale.changed = s.interval1.changed = s.interval2.changed = true;
        s.detune1.changed = s.detune2.changed = s.key.changed = true;
        s.mix.moving = s.voice2Level.moving = true;
        s.glide.changed = s.delay1.changed = s.delay2.changed = true;
        s.learn.changed = true;
        // Zero matches neither the 1 passed by the constructor nor the 4 passed by controlStep, so
        // the smoother coefficients are rebuilt for the new rate just below.
        s.coeffs.controlInterval = 0;
    }
    const T fs = s.sampleRate.applied;

    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs<T> (fs, controlInterval, kGlideSeconds);

    const bool scaleChanged = s.scale.changed;
    if (scaleChanged)
    {
        s.scale.apply();
        // The correction tables depend on scale and interval together, so a new scale sends both
        // voices through applyIntervals again.
        s.interval1.changed = s.interval2.changed = true;
    }
    // Copied before applyIntervals applies the entries, because the test after it still needs to
    // know what had changed.
    const bool first = s.interval1.changed, second = s.interval2.changed;
    applyIntervals (first, second);
    if (scaleChanged || first || second)
    {
        const auto& flags = scaleMembers[std::min<size_t> (s.scale.applied, kScales - 1)];
        engine.corrections[0] = correctionTable (s.shift1, nominal[0], steps[0], flags);
        engine.corrections[1] = correctionTable (s.shift2, nominal[1], steps[1], flags);
    }

    // A glide goes on over several ticks, so this runs while the value is moving or its countdown
    // has not ended. The mixer is reconfigured at each step.
    if (s.mix.moving || s.mix.countdown != 0)
    {
        s.mix.tick (s.coeffs);
        s.mixer.mix.set (fxClampTo (s.mix.current, T (0), T (1)));
        mixer.configure (s.mixer);
    }

    if (s.voice2Level.moving || s.voice2Level.countdown != 0)
    {
        s.voice2Level.tick (s.coeffs);
        s.engine.voice2Level.set (s.voice2Level.current);
    }

    if (s.key.changed)
    {
        s.key.apply();
        // Choosing a key, or a new rate marking it changed, drops the learned one. This stands
        // before the learn step, so a key learned in the same pass survives.
        learnedKey = 0;
        s.engine.key.set (std::min<uint8_t> (s.key.applied, kKeys - 1));
    }

    if (s.detune1.changed || s.detune2.changed)
    {
        s.detune1.apply();
        s.detune2.apply();
        engine.detune[0] = fxClampTo (s.detune1.applied, T (0), T (1));
        engine.detune[1] = fxClampTo (s.detune2.applied, T (0), T (1));
    }

    if (s.glide.changed)
    {
        s.glide.apply();
        // A logarithmic curve from 0 at no glide through about 0.689 at one half to about 0.943 at
        // full, so glideRest stays above zero.
        T c = std::log10 (kGlideSlope * fxClampTo (s.glide.applied, T (0), T (1)) + T (1));
        if (c >= T (1))
            c = T (kMaxGlide);
        engine.glide = c;
        engine.glideRest = T (1) - c;
    }

    if (s.learn.changed)
    {
        s.learn.apply();
        if (s.learn.applied != 0)
        {
            learnKey();
            // Rearms the request as an unapplied 0: the next pass applies it without learning, so
            // one press of learn reads the note once.
            s.learn = { 0, 0, true };
        }
    }

    if (s.delay1.changed || s.delay2.changed)
    {
        s.delay1.apply();
        s.delay2.apply();
        applyDelays();
    }

    // Runs after the sections above, since ratios, key and voice level are only gathered in
    // s.engine until this call.
    engine.configure (s.engine);

    if (learnRequested)
    {
        // The learned key is stored one above the key so that 0 means none.
        shownKey = learnedKey > 0 ? static_cast<uint8_t> (learnedKey - 1) : 0;
        learnRequested = false;
    }
}

template <typename T>
void ZEPH_SmartHarm<T>::controlStep() noexcept
{
    // controlTick stands first so that it is called for every sample, whether or not anything
    // changed. learnRequested is tested as well so that the shown key is refreshed after a learn.
    if (this->controlTick() && (settings.hasChanges() || learnRequested))
        updateSettings (4);
}

// The dry line is written before it is read, which makes delay 1 the current sample.
template <typename T>
T ZEPH_SmartHarm<T>::processChannel (T left, T right) noexcept
{
    const T m = (left + right) * T (0.5);
    dryLine.write (m);
    const T dry = dryLine.read (dryDelay);
    const T magnitude = std::abs (m);
    // One-pole follower that uses the attack coefficient while the level is below the magnitude
    // and the release one otherwise. With a coefficient of 0.9, a step from 0 to 1 moves the level
    // to 0.1. learnKey compares this level with its gate.
    learnLevel = (learnLevel - magnitude) * (learnLevel < magnitude ? learnAttack : learnRelease) + magnitude;
    const T wet = engine.process (m);
    return wet * mixer.wetGain + dry * mixer.dryGain;
}

template <typename T>
void ZEPH_SmartHarm<T>::processMono (T& sample)
{
    controlStep();
    sample = processChannel (sample, sample);
}

// Both outputs receive the same sample, made from the average of the inputs; the stereo image is
// not kept.
template <typename T>
void ZEPH_SmartHarm<T>::processStereo (T& left, T& right)
{
    controlStep();
    left = right = processChannel (left, right);
}

template <typename T>
int ZEPH_SmartHarm<T>::latencySamples() const
{
    // From the values asked for rather than those applied, which a new rate
    // or delay reaches only at the next control tick: a host asks right
    // after a prepare or a state's load, before any sample has played. The
    // same arithmetic as voiceReadDelay and applyDelays.
    const double fs = static_cast<double> (settings.sampleRate.value);
    if (! (fs > 0.0))
        return 0;
    const double compensation = std::trunc (static_cast<double> (kDryCompensationSeconds) * fs);
    const auto voiceDelayed = [&] (T ms) {
        return std::trunc (std::trunc (static_cast<double> (ms)) * 0.001 * fs + 1.0 - compensation) > 1.0;
    };
    // A single delayed voice is enough to put the dry line at delay 1, and the dry signal then
    // passes without latency.
    if (voiceDelayed (settings.delay1.value) || voiceDelayed (settings.delay2.value))
        return 0;
    // The dry line is read at the compensation after its write: one less.
    return std::max (0, static_cast<int> (compensation) - 1);
}

// Uses the applied read delays, so a changed delay time counts only after a control tick, unlike
// in latencySamples.
template <typename T>
double ZEPH_SmartHarm<T>::tailSeconds() const
{
    // The longer voice delay, behind the voices' own history.
    const double fs = static_cast<double> (settings.sampleRate.applied);
    if (! (fs > 0.0))
        return 0.0;
    const auto longest = std::max (engine.readDelay[0], engine.readDelay[1]);
    return (static_cast<double> (longest) + static_cast<double> (engine.historyLength())) / fs;
}

// The member templates are defined in this source file, so both sample types have to be
// instantiated here.
template class ZEPH_SmartHarm<float>;
template class ZEPH_SmartHarm<double>;

void registerSmartHarmCircuit()
{
    qv::fx::registerModel<SmartHarmZEPH_circuit> ("SmartHarmZEPH_circuit", "Intelligent Harmonizer", "ZEPHFXModels",
                                                  "Intelligent Harmonizer", "220912");
}
