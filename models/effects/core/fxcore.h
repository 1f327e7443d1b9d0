#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

// The frame every device-style effect model is built on: a per-sample core
// with named parameters that knows nothing of circuits. A core is given the
// sample rate (prepare), parameter values (setParameter, which only stores
// them) and one sample or pair at a time; it applies what changed on its
// control ticks, every 4th sample, so no coefficient is computed per sample.

// One declared parameter of a core. The prefix of the name gives its kind:
// "f" a continuous number, "i" an integer or switch, "s" the index of a
// named selection.
struct FxParameter
{
    juce::String name;
    juce::var defaultValue;
    juce::var value; // the default as well: parameter writes go to the settings records
};

// The comparison epsilon of the change test: 2^-23 in float, 2^-52 in double.
template <typename T>
inline constexpr T fxEpsilon = std::is_same_v<T, float> ? T (1.0 / 8388608.0) : T (2.220446049250313e-16);

// Truncation toward zero that saturates at the target's range: NaN gives 0,
// values past either end give that end. Used for every integer, kind and
// switch a core derives from a number, so 1e30 or -inf can never overflow.
template <typename I, typename T>
constexpr I fxSaturatingCast (T value) noexcept
{
    static_assert (std::is_integral_v<I> && std::is_floating_point_v<T>);
    if (! (value == value))
        return I (0);
    constexpr long double lo = static_cast<long double> (std::numeric_limits<I>::min());
    constexpr long double hi = static_cast<long double> (std::numeric_limits<I>::max());
    const long double v = static_cast<long double> (value);
    if (v <= lo)
        return std::numeric_limits<I>::min();
    if (v >= hi)
        return std::numeric_limits<I>::max();
    return static_cast<I> (v);
}

// A double narrowed to T, a finite number saturating at T's finite range
// (so it stays finite in a float core); infinities and NaN stay what they are.
template <typename T>
inline T fxNarrow (double value) noexcept
{
    if constexpr (std::is_same_v<T, double>)
        return value;
    else
    {
        constexpr double big = static_cast<double> (std::numeric_limits<T>::max());
        if (std::isfinite (value))
        {
            if (value > big)
                return std::numeric_limits<T>::max();
            if (value < -big)
                return -std::numeric_limits<T>::max();
        }
        return static_cast<T> (value);
    }
}

// One setting of a core or of a DSP block: what was asked for, what the
// block last computed with, and whether the writer flagged a difference.
// V is the sample type for continuous settings, an unsigned byte for kinds
// and switches, an unsigned 64-bit count for lengths.
template <typename V>
struct FxTrackedValue
{
    V value {};
    V applied {};
    bool changed = false;

    // What writers do: store and flag. Nothing is recomputed here.
    void set (V v) noexcept
    {
        value = v;
        changed = true;
    }

    // The change test of one entry. Floating entries differ by more than
    // the epsilon of their type, the others by any amount; the flag follows
    // the comparison, so a value set back to what was applied clears it.
    bool testChanged() noexcept
    {
        if constexpr (std::is_floating_point_v<V>)
            changed = std::abs (value - applied) > fxEpsilon<V>;
        else
            changed = value != applied;
        return changed;
    }

    // What a block does when it recomputes with this entry.
    void apply() noexcept
    {
        applied = value;
        changed = false;
    }

    // A changed entry applied and copied into the engine's own `to`; true
    // when it was changed.
    template <typename U>
    bool applyTo (U& to) noexcept
    {
        if (! changed)
            return false;
        apply();
        to = static_cast<U> (applied);
        return true;
    }
};

// The per-entry change test the record test visits; FxTrackedValue's own.
// Other entry kinds (smoothed values) add an overload beside their type.
template <typename V>
bool fxEntryChanged (FxTrackedValue<V>& entry) noexcept
{
    return entry.testChanged();
}

// The change test of a settings record: the entries in record order (the
// sample rate first), the first difference ends the test with true, the
// flags of the entries after it keep what they held.
template <typename... Entries>
bool fxRecordChanged (Entries&... entries) noexcept
{
    return (fxEntryChanged (entries) || ...);
}

// The time an echo loop of `loopSeconds` with gain `gain` takes to fall
// by 60 dB, counted from the first pass, within `capSeconds`: a loop that
// never decays (|gain| at or above 1) or a NaN answers the cap, no feedback
// the one pass.
inline double fxFeedbackTailSeconds (double loopSeconds, double gain, double capSeconds) noexcept
{
    if (! (loopSeconds > 0.0))
        return 0.0;
    const double g = std::abs (gain);
    if (! (g < 1.0))
        return capSeconds;
    double t = loopSeconds;
    if (g > 0.0)
        t += loopSeconds * 3.0 / -std::log10 (g);
    return t < capSeconds ? t : capSeconds;
}

// The longest tail a model reports, whatever its settings.
inline constexpr double kFxMaxTailSeconds = 60.0;

// Note lengths in quarter-note beats that synced times and rates use.
template <typename T>
inline constexpr T syncBeatMultipliers[17] = {
    T (1) / T (32), T (1) / T (16), T (1) / T (12), T (1) / T (8), T (1) / T (6), T (1) / T (4),
    T (1) / T (3),  T (1) / T (2),  T (2) / T (3),  T (3) / T (4), T (1),         T (4) / T (3),
    T (3) / T (2),  T (2),          T (5) / T (2),  T (3),         T (4),
};

// The tempo-sync state of a model with "iSync", "iSyncIndex" and "fTempo":
// whether sync is on, the note index, the tempo and the last free value of
// the synced parameter. The model decides what it writes where; this holds
// the arithmetic every such model shares.
template <typename T>
struct FxTempoSync
{
    bool syncOn = false;
    int32_t syncIndex = 0;
    T tempo = T (120);
    T freeValue = T (0);

    // The note length in beats; an index outside 0 .. 16 (compared as an
    // unsigned number, so negative ones too) selects the last, 4 beats.
    T beats() const noexcept
    {
        const auto i = static_cast<uint32_t> (syncIndex);
        return syncBeatMultipliers<T>[i <= 16u ? i : 16u];
    }

    // 60000 / tempo beats, in milliseconds; infinite at tempo 0, which the
    // clamps below turn into their limits.
    T periodMs() const noexcept { return T (60000) / tempo * beats(); }

    // The synced time, clamped to the model's limits.
    T syncedTimeMs (T minimumMs, T maximumMs) const noexcept { return clampTo (periodMs(), minimumMs, maximumMs); }

    // The synced rate in Hz (1 / (0.001 period)), clamped to the model's limits.
    T syncedRateHz (T minimumHz, T maximumHz) const noexcept
    {
        constexpr T perMs = T (1) / T (0.001);
        return clampTo (perMs / periodMs(), minimumHz, maximumHz);
    }

    // "iSync": true when sync is now on. "iSyncIndex": the index truncated
    // (saturating). "fTempo": stored as it is.
    bool setSync (T value) noexcept { return syncOn = value != T (0); }
    void setSyncIndex (T value) noexcept { syncIndex = fxSaturatingCast<int32_t> (value); }
    void setTempo (T value) noexcept { tempo = value; }

    // "iSync", "iSyncIndex" and "fTempo": takes the value and, where the
    // time in use changes, calls writeSynced() (sync on) or writeFree()
    // (sync just turned off). False for any other name.
    template <typename Synced, typename Free>
    bool setParameter (const juce::String& name, T value, Synced&& writeSynced, Free&& writeFree)
    {
        if (name == "iSync")
        {
            if (setSync (value))
                writeSynced();
            else
                writeFree();
        }
        else if (name == "iSyncIndex")
        {
            setSyncIndex (value);
            if (syncOn)
                writeSynced();
        }
        else if (name == "fTempo")
        {
            setTempo (value);
            if (syncOn)
                writeSynced();
        }
        else
            return false;
        return true;
    }

    // The same for a delay model, with its free time "fDelay" (remembered
    // while synced) and its own note-index name: the time in use, synced
    // within minMs .. maxMs, goes to writeDelay (ms). False for any other
    // name.
    template <typename Write>
    bool setDelayParameter (const juce::String& name, T value, const char* indexName, T minMs, T maxMs,
                            Write&& writeDelay)
    {
        if (name == "fDelay")
        {
            freeValue = value;
            if (! syncOn)
                writeDelay (value);
            return true;
        }
        const auto synced = [&] { writeDelay (syncedTimeMs (minMs, maxMs)); };
        if (name == indexName)
        {
            setSyncIndex (value);
            if (syncOn)
                synced();
            return true;
        }
        if (name == "iSync" || name == "fTempo")
            return setParameter (name, value, synced, [&] { writeDelay (freeValue); });
        return false;
    }

private:
    static T clampTo (T v, T lo, T hi) noexcept
    {
        // NaN (a zero tempo with a zero-length note cannot occur, but the
        // clamp must hold whatever arrives) takes the lower limit.
        if (! (v >= lo))
            return lo;
        return v > hi ? hi : v;
    }
};

// Constants a model of the normalisation stage carries; nothing reads them.
template <typename T>
class BWNormTranslator
{
public:
    virtual ~BWNormTranslator() = default;

    T c0 = T (4.515);
    T c1 = std::is_same_v<T, float> ? T (0.044282302) : T (0.044282303954338874);
    T c2 = T (-14.0);
    T c3 = T (0.19952623546123505);
    T c4 = T (0.25);
    T c5 = std::is_same_v<T, float> ? T (-18.666667) : T (-18.666666666666664);
    T c6 = T (0.7981049418449402);
};

// What the effect and amplifier cores share: the five calls a model
// makes its own, the declared parameters, the sample rate and the control
// countdown, and the conversions of parameter values. The read-outs differ
// (an effect meters in float, an amp in its own precision), so each family
// declares its queryValue itself.
//
// Whoever drives a core from outside (circuit adapters, cores embedded in
// other models) passes values through setParameterIfFinite, which drops
// non-finite numbers before the model sees them; a model's setParameter may
// then take any finite value, and converts integers with fxSaturatingCast.
template <typename T>
class DigitalCoreBase
{
public:
    using sample_type = T;

    DigitalCoreBase() = default;
    DigitalCoreBase (const DigitalCoreBase&) = default;
    DigitalCoreBase& operator= (const DigitalCoreBase&) = default;
    virtual ~DigitalCoreBase() = default;

    virtual void prepare (T newSampleRate) = 0;
    virtual void reset() = 0;
    virtual void processMono (T& sample) = 0;
    virtual void processStereo (T& left, T& right) = 0;
    virtual void setParameter (const juce::String& name, T value) = 0;

    // True on every 4th call after construction or prepare. A model that
    // overrides it (to advance a control-rate smoother as well) calls this
    // one for the countdown.
    virtual bool controlTick()
    {
        if (--controlCountdown <= 0)
        {
            controlCountdown = kControlInterval;
            return true;
        }
        return false;
    }

    // A copy of the declared parameters.
    virtual std::vector<FxParameter> getParameters() const { return parameters; }

    // Texts to show by name, as characters that live as long as the
    // program (the adapter asks under the processing lock and makes the
    // string after it); a model without them answers false and leaves the
    // output.
    virtual bool queryStaticText (const juce::String& name, const char*& text)
    {
        juce::ignoreUnused (name, text);
        return false;
    }

    // The same text as a string. What a model leaves in the characters
    // reaches `text` (a model that clears them clears it); one that leaves
    // them leaves `text` as it was.
    bool queryText (const juce::String& name, juce::String& text)
    {
        static constexpr char untouched[] = "";
        const char* chars = untouched;
        const bool known = queryStaticText (name, chars) && chars != nullptr;
        if (chars != untouched)
            text = known ? juce::String (chars) : juce::String();
        return known;
    }

    // Non-virtual helpers -------------------------------------------------------

    // setParameter for a finite value; false (and nothing stored) otherwise.
    bool setParameterIfFinite (const juce::String& name, T value)
    {
        if (! std::isfinite (value))
            return false;
        setParameter (name, value);
        return true;
    }

    // The declared parameters without copying them.
    const std::vector<FxParameter>& parameterList() const noexcept { return parameters; }

    T getSampleRate() const noexcept { return sampleRate; }
    int32_t getControlCountdown() const noexcept { return controlCountdown; }

    static constexpr int32_t kControlInterval = 4;

    // Integer and switch conversions of parameter values.
    static int32_t toInteger (T value) noexcept { return fxSaturatingCast<int32_t> (value); }
    static uint8_t toByte (T value) noexcept { return fxSaturatingCast<uint8_t> (value); }
    static bool isOn (T value) noexcept { return value != T (0); }
    static bool isOnTruncated (T value) noexcept { return toInteger (value) != 0; }

protected:
    // Appends a declared parameter: its default and initial value.
    void addParameter (const juce::String& name, const juce::var& defaultValue)
    {
        parameters.push_back ({ name, defaultValue, defaultValue });
    }

    // What every prepare ends with.
    void restartControl (T newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        controlCountdown = kControlInterval;
    }

    // The rate a prepare takes: a rate that is no rate keeps the one applied.
    T usableRate (T newSampleRate) const noexcept
    {
        return std::isfinite (newSampleRate) && newSampleRate > T (0) ? newSampleRate : sampleRate;
    }

    T sampleRate = T (44100);
    std::vector<FxParameter> parameters;
    int32_t controlCountdown = kControlInterval;
};

// The base of every effect core. T is float or double; a model derives as
// ZEPH_<Model><T> : DigitalFXCore<T>, fills `parameters` in its constructor
// (addParameter, in the order of its table) and overrides prepare, reset,
// processMono, processStereo and setParameter.
//
// Per sample a model calls controlTick() (virtually, so a model's own tick
// runs), and on a tick whose settings record reports a change
// (fxRecordChanged) applies the record to its engines with control interval
// 4; then it processes the sample in place.
//
// prepare(fs) writes fs into the record's sample-rate entry, calls reset(),
// sets sampleRate and restarts the countdown (restartControl()); the new
// rate reaches the engines at the next tick. Everything a new rate needs is
// reserved in prepare, never on a tick.
template <typename T>
class DigitalFXCore : public DigitalCoreBase<T>
{
public:
    // Read-outs; a model without them answers false and leaves the output.
    virtual bool queryValue (const juce::String& name, float& value)
    {
        juce::ignoreUnused (name, value);
        return false;
    }

    // Seconds the model can still sound after its input has gone silent,
    // from its current settings (the adapter answers it for the circuit);
    // 0 for a model without echoes or a long decay.
    virtual double tailSeconds() const { return 0.0; }

    // Samples by which the model's output lags its input where it plays the
    // input itself (its dry path, or a shifter at unison), at the rate and
    // settings it was last given; a host delays the other tracks by as much.
    // 0 for a model whose only delay is the effect (an echo, a chorus's
    // sweep). The adapter asks under the processing lock.
    virtual int latencySamples() const { return 0; }

    // Whether the numeric read-out of that name is a whole number (stored
    // as an integer var by the adapter).
    virtual bool queryIsInteger (const juce::String& name) const
    {
        juce::ignoreUnused (name);
        return false;
    }

    // Whether a name is a command (a button's press) rather than a stored
    // setting: the adapter hands a command to setParameter as it arrives and
    // never from the replay of stored values, so replaying a module's state
    // cannot press anything.
    virtual bool isCommand (const juce::String& name) const
    {
        juce::ignoreUnused (name);
        return false;
    }

    // Whether the rules behind a parameter may change other parameters (a
    // group of latching buttons that release each other): after such a write
    // the adapter stores every read-out back, so what a preset saves and a
    // panel shows is what the core holds.
    virtual bool rewritesParameters (const juce::String& name) const
    {
        juce::ignoreUnused (name);
        return false;
    }

    // Around a replay of stored values. A model whose parameters only make
    // sense together collects them in between and takes them as one set in
    // endReplay, which answers whether its read-outs are to be stored back.
    virtual void beginReplay() {}
    virtual bool endReplay() { return false; }

protected:
    // The prepare of a core whose settings record holds the host rate: the
    // rate stored for the next control tick, the memories cleared, the
    // control countdown restarted.
    template <typename Settings>
    void prepareSettings (Settings& settings, T fs)
    {
        settings.sampleRate.set (fs);
        this->reset();
        this->restartControl (fs);
    }

    BWNormTranslator<T> translator;
};

extern template class DigitalCoreBase<float>;
extern template class DigitalCoreBase<double>;
extern template class DigitalFXCore<float>;
extern template class DigitalFXCore<double>;
