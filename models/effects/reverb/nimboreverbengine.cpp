/*
 * Turns the user's controls into the running coefficients of a stereo reverb in two stages.
 * updateSettings glides or takes the user's values and writes them into a settings record;
 * applySettings carries the flagged entries of that record into the sub-settings of the block they
 * belong to and updates that block. The flags drive both stages, so a value written without its
 * flag can go unnoticed. A new rate or room takes a longer path that rebuilds the record, silences
 * the engine and configures every block afresh.
 */
#include "models/effects/reverb/nimboreverbengine.h"

#include <cmath>

// Columns follow the field order of NimboRoomModel, so a field inserted there shifts the columns
// here. Through updateSettings the tone frequency, output mix, size and decay columns are
// overwritten by the user's values; they count only where a row goes straight to
// NimboReverbSettings::init. Only rooms 2 and 6 have a late pre-delay, of 8 and 6 ms.
const NimboRoomModel nimboRoomModels[kNimboRoomModelCount] = {
    { 0.0f, 2676.0f, 0.4f, 2, 1.0f, 0.5f, 0.0f, 0.49f, 1.0f, 0.26f, 0.114173f, 0.5f, 560.0f, 0.425f, 5600.0f },
    { 0.0f, 8000.0f, 0.35f, 10, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.6f, 250.0f, 0.2f, 5000.0f },
    { 0.0f, 5882.0f, 0.39f, 4, 0.496063f, 0.5f, 8.0f, 0.5f, 1.0f, 0.19f, 0.090551f, 0.625f, 360.0f, 0.36f, 3600.0f },
    { 0.0f, 8000.0f, 0.38f, 7, 1.0f, 0.5f, 0.0f, 0.93f, 0.72f, 0.04f, 0.30315f, 0.555f, 345.0f, 0.415f, 5600.0f },
    { 0.0f, 6407.0f, 0.37f, 14, 1.0f, 0.5f, 0.0f, 0.58f, 1.0f, 1.0f, 0.0f, 0.55f, 600.0f, 0.0f, 6000.0f },
    { 0.0f, 4809.0f, 0.4f, 12, 1.0f, 0.5f, 0.0f, 1.0f, 0.75f, 0.0f, 0.783465f, 0.6f, 100.0f, 0.0f, 5000.0f },
    { 0.0f, 6578.0f, 0.38f, 4, 0.52f, 0.5f, 6.0f, 0.44f, 0.61f, 0.0f, 0.185039f, 0.56f, 480.0f, 0.35f, 4800.0f },
    { 0.0f, 6000.0f, 0.45f, 12, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.811024f, 0.6f, 600.0f, 0.345f, 2400.0f },
};

const NimboRoomModel& nimboRoomModel (uint8_t index) noexcept
{
    return nimboRoomModels[index < kNimboRoomModelCount ? index : 0];
}

namespace
{
// A plain entry at a value, value and applied both, flagged.
template <typename V>
void seed (FxTrackedValue<V>& entry, V v) noexcept
{
    entry = { v, v, true };
}

// A glided entry at rest on a value, flagged moving; its tick ends at once.
template <typename T>
void seed (FxSmoothedValue<T>& entry, T v) noexcept
{
    // Emptying the entry first also wipes the progress of a glide under way, which the assignments
    // below would leave behind.
    entry = {};
    entry.target = entry.current = entry.lastTarget = v;
    entry.moving = true;
}

// The writes of updateSettings and applySettings: skipped when both value
// and applied already hold v, otherwise both set and flagged.
template <typename V>
void write (FxTrackedValue<V>& entry, V v) noexcept
{
    if (entry.value == v && entry.applied == v)
        return;
    entry = { v, v, true };
}

template <typename T>
void write (FxSmoothedValue<T>& entry, T v) noexcept
{
    // Both halves are compared because a glide under way can have the right target and a current
    // value still short of it.
    if (entry.target == v && entry.current == v)
        return;
    entry.target = entry.current = v;
    entry.moving = true;
}

// A sub-settings write: the value flagged for its block's update.
template <typename V>
void pass (FxTrackedValue<V>& entry, V v) noexcept
{
    // applied is compared as well, so a value that was handed over but not yet taken by its block
    // is flagged again.
    if (entry.value != v || entry.applied != v)
    {
        entry.value = v;
        entry.changed = true;
    }
}
} // namespace

template <typename T>
NimboReverbSettings<T>::NimboReverbSettings() noexcept
{
    // The block records come first, then every entry is flagged at a starting value. The rate of 0
    // holds the place until init supplies a real one.
    resetSubSettings();
    seed (sampleRate, T (0));
    seed (offsetMs, T (0));
    seed (pattern, uint8_t (0));
    seed (spread, T (1));
    seed (earlyLateBlend, T (0.5));
    seed (lateDelayMs, T (0));
    seed (size, T (1));
    seed (allpassGain, T (1));
    seed (lateOutputBlend, T (0));
    seed (decay, T (0.5));
    seed (lowDecay, T (0.5));
    seed (lowFrequency, T (800));
    seed (highDecay, T (0.5));
    seed (highFrequency, T (3000));
    seed (toneFrequency, T (5600));
    seed (outputMix, T (0.5));
}

template <typename T>
void NimboReverbSettings<T>::resetSubSettings() noexcept
{
    // The block records go back to rate 0 here; the real rate reaches them in the sampleRate
    // branch of applySettings.
    coefficients = {};
    earlySettings = {};
    blendSettings = {};
    blendSettings.init (T (0), FxMixEqualPower, T (0.5));
    lateSettings = {};
    toneSettings = {};
    toneSettings.init (T (0), FxOnePoleLowpass, T (1000));
    outputSettings = {};
    outputSettings.init (T (0), FxMixEqualPower, T (0.5));
}

template <typename T>
void NimboReverbSettings<T>::init (T fs, const NimboRoomModel& room) noexcept
{
    // Nothing of the former room survives: the block records are emptied and all fifteen room
    // fields seeded. The room holds floats that are widened to T, so in double a mix of 0.3
    // arrives as about 0.300000012.
    resetSubSettings();
    seed (sampleRate, fs);
    seed (offsetMs, T (room.offsetMs));
    seed (toneFrequency, T (room.toneFrequency));
    seed (outputMix, T (room.outputMix));
    seed (pattern, room.pattern);
    seed (spread, T (room.spread));
    seed (earlyLateBlend, T (room.earlyLateBlend));
    seed (lateDelayMs, T (room.lateDelayMs));
    seed (size, T (room.size));
    seed (allpassGain, T (room.allpassGain));
    seed (lateOutputBlend, T (room.lateOutputBlend));
    seed (decay, T (room.decay));
    seed (lowDecay, T (room.lowDecay));
    seed (lowFrequency, T (room.lowFrequency));
    seed (highDecay, T (room.highDecay));
    seed (highFrequency, T (room.highFrequency));
}

template <typename T>
void NimboReverbEngine<T>::reserve (T maxRate)
{
    // The late pre-delay reads the input lines of the early block, so it needs no memory of its
    // own.
    early.reserve (maxRate);
    late.reserve (maxRate);
}

template <typename T>
void NimboReverbEngine<T>::clear() noexcept
{
    early.lineL.resetFrom (early.lineL);
    early.lineR.resetFrom (early.lineR);
    late.clear();
    toneL.state = toneR.state = T (0);
}

// A change of rate or room rebuilds the engine; otherwise the glided values move one tick per
// call, so a large change of size spreads over many calls and the engine sees the steps in
// between. controlInterval is the spacing of the calls in samples and goes into the glide
// coefficients.
template <typename T>
void NimboReverbEngine<T>::updateSettings (NimboReverbControls<T>& c, unsigned controlInterval) noexcept
{
    auto& s = c.settings;
    if (c.sampleRate.changed || c.roomModel.changed)
    {
        c.sampleRate.apply();
        c.roomModel.apply();
        c.time.apply();
        // Snapped rather than glided: the rebuild silences the engine, so there is no tail that a
        // jump could disturb.
        c.size.snap();
        c.colour.snap();
        c.mix.snap();
        // A copy, since four of its fields are replaced and the shared table must keep its own.
        NimboRoomModel room = nimboRoomModel (c.roomModel.applied);
        room.decay = static_cast<float> (c.time.applied);
        room.size = static_cast<float> (c.size.current);
        room.toneFrequency = static_cast<float> (c.colour.current);
        room.outputMix = static_cast<float> (c.mix.current);
        s.init (c.sampleRate.applied, room);
        if constexpr (! std::is_same_v<T, float>)
        {
            // The double engine keeps the user's values at full precision.
            s.decay = { c.time.applied, c.time.applied, true };
            s.size.target = s.size.current = s.size.lastTarget = c.size.current;
            s.toneFrequency = { c.colour.current, c.colour.current, true };
            s.outputMix = { c.mix.current, c.mix.current, true };
        }
        clear();
        // The rate flag sends applySettings through its full branch, even when only the room has
        // changed.
        s.sampleRate.changed = true;
        applySettings (s, 1);
        // 0 forces a recompute just below: that test looks at the interval alone and would keep
        // coefficients made for the old rate.
        c.coefficients.controlInterval = 0;
    }
    if (c.coefficients.controlInterval != controlInterval)
        c.coefficients = makeCeilSmootherCoeffs<T> (c.sampleRate.applied, controlInterval, T (0.125));
    if (c.time.changed || c.size.moving || c.colour.moving || c.mix.moving)
    {
        // The time is taken whole, while the other three advance by one tick. All four are then
        // offered to the settings record, where write drops those that have not moved.
        c.time.apply();
        c.size.tick (c.coefficients);
        c.colour.tick (c.coefficients);
        c.mix.tick (c.coefficients);
        write (s.decay, c.time.applied);
        write (s.size, c.size.current);
        write (s.toneFrequency, c.colour.current);
        write (s.outputMix, c.mix.current);
        // Interval 1 is enough, because the size was glided above and arrives with target and
        // current equal.
        applySettings (s, 1);
    }
}

// A flagged rate configures every block from scratch; after that, each flagged group updates its
// own block. The offset has to come before the late pre-delay, which includes it.
template <typename T>
void NimboReverbEngine<T>::applySettings (NimboReverbSettings<T>& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.offsetMs.snap();
        s.lateDelayMs.snap();
        s.size.snap();
        for (auto* entry : { &s.spread, &s.earlyLateBlend, &s.allpassGain, &s.lateOutputBlend, &s.decay,
                             &s.lowDecay, &s.lowFrequency, &s.highDecay, &s.highFrequency, &s.toneFrequency,
                             &s.outputMix })
            entry->apply();
        s.pattern.apply();
        const T fs = s.sampleRate.applied;

        s.earlySettings = {};
        s.earlySettings.sampleRate.set (fs);
        s.earlySettings.pattern.set (s.pattern.applied);
        s.earlySettings.spread.set (s.spread.applied);
        s.earlySettings.offsetMs.set (s.offsetMs.current);
        early.update (s.earlySettings, 1);

        s.blendSettings.init (fs, FxMixEqualPower, s.earlyLateBlend.applied);
        earlyLateBlend.configure (s.blendSettings);

        // Milliseconds to samples: room 2, with 8 ms and no offset, gives 384 at 48 kHz.
        // processSample reads the early input lines that far back, and at 0 feeds the late network
        // the input directly.
        lateDelay = (s.lateDelayMs.current + s.offsetMs.current) * T (0.001) * fs;

        s.lateSettings.init (fs, s.size.current, s.allpassGain.applied, s.lateOutputBlend.applied, s.decay.applied,
                             s.lowDecay.applied, s.lowFrequency.applied, s.highDecay.applied, s.highFrequency.applied);
        // updateSettings has already cleared the network, but applySettings can also be called on
        // its own with a new rate.
        late.clear();
        late.update (s.lateSettings, 1);

        s.toneSettings.init (fs, FxOnePoleLowpass, s.toneFrequency.applied);
        // The state is zeroed before the copy, so both channels start silent and equal.
        toneL.state = T (0);
        toneL.updateFromSettings (s.toneSettings, 1);
        toneR = toneL;

        s.outputSettings.init (fs, FxMixEqualPower, s.outputMix.applied);
        outputMix.configure (s.outputSettings);
        // This record has smoother coefficients of its own, which must be remade for the new rate
        // too.
        s.coefficients.controlInterval = 0;
    }
    if (s.coefficients.controlInterval != controlInterval)
        s.coefficients = makeCeilSmootherCoeffs<T> (s.sampleRate.applied, controlInterval, T (0.125));
    const T fs = s.sampleRate.applied;
    if (s.offsetMs.moving)
    {
        s.offsetMs.tick (s.coefficients);
        pass (s.earlySettings.offsetMs, s.offsetMs.current);
        early.update (s.earlySettings, 1);
        // lateDelay contains the offset, so it must follow even when its own entry is at rest.
        s.lateDelayMs.moving = true;
    }
    if (s.pattern.changed || s.spread.changed)
    {
        s.pattern.apply();
        s.spread.apply();
        pass (s.earlySettings.pattern, s.pattern.applied);
        pass (s.earlySettings.spread, s.spread.applied);
        early.update (s.earlySettings, 1);
    }
    if (s.lateDelayMs.moving)
    {
        s.lateDelayMs.tick (s.coefficients);
        lateDelay = (s.lateDelayMs.current + s.offsetMs.current) * T (0.001) * fs;
    }
    // A change in any of these eight values leads to a single update of the late network; pass
    // leaves the unchanged ones unflagged.
    if (s.size.moving || s.allpassGain.changed || s.lateOutputBlend.changed || s.decay.changed
        || s.lowDecay.changed || s.lowFrequency.changed || s.highDecay.changed || s.highFrequency.changed)
    {
        s.size.tick (s.coefficients);
        for (auto* entry : { &s.allpassGain, &s.lateOutputBlend, &s.decay, &s.lowDecay, &s.lowFrequency,
                             &s.highDecay, &s.highFrequency })
            entry->apply();
        auto& l = s.lateSettings;
        pass (l.size, s.size.current);
        pass (l.allpassGain, s.allpassGain.applied);
        pass (l.outputBlend, s.lateOutputBlend.applied);
        pass (l.decay, s.decay.applied);
        pass (l.lowDecay, s.lowDecay.applied);
        pass (l.lowFrequency, s.lowFrequency.applied);
        pass (l.highDecay, s.highDecay.applied);
        pass (l.highFrequency, s.highFrequency.applied);
        late.update (l, 1);
    }
    if (s.earlyLateBlend.changed)
    {
        s.earlyLateBlend.apply();
        pass (s.blendSettings.mix, s.earlyLateBlend.applied);
        earlyLateBlend.update (s.blendSettings, 1);
    }
    if (s.toneFrequency.changed)
    {
        s.toneFrequency.apply();
        pass (s.toneSettings.frequency, s.toneFrequency.applied);
        toneL.updateFromSettings (s.toneSettings, 1);
        // Only the coefficients are copied. Assigning the whole filter, as the rate branch does,
        // would overwrite the right channel's running state with the left's.
        toneR.a1 = toneL.a1;
        toneR.b0 = toneL.b0;
        toneR.b1 = toneL.b1;
    }
    if (s.outputMix.changed)
    {
        s.outputMix.apply();
        pass (s.outputSettings.mix, s.outputMix.applied);
        outputMix.update (s.outputSettings, 1);
    }
}

template <typename T>
void NimboReverbEngine<T>::resetFrom (const NimboReverbEngine& other) noexcept
{
    early.resetFrom (other.early);
    earlyLateBlend = other.earlyLateBlend;
    lateDelay = other.lateDelay;
    late.resetFrom (other.late);
    outputMix = other.outputMix;
    toneL = other.toneL;
    toneR = other.toneR;
    // The filter copies bring the other engine's state along, so it is zeroed last. When other is
    // this engine the plain assignments change nothing, and this line still clears the filters.
    toneL.state = toneR.state = T (0);
}

// The larger member functions are defined here and not in the header, so these two precisions are
// the ones that link.
template struct NimboReverbSettings<float>;
template struct NimboReverbSettings<double>;
template class NimboReverbEngine<float>;
template class NimboReverbEngine<double>;
