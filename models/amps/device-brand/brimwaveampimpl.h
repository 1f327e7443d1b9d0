/*
 * Drives one amp-sim from named controls and shapes its output into the final mono signal. The
 * constructor fills a table of named setters; setModel adopts a record, and setParameter looks a
 * name up and runs its setter. Knobs are stored per channel in perChannel and reach the amp-sim
 * through sendKnobTo, while input gain, tremolo and reverb are shared by the channels. A channel
 * change can also change the model, so planChannel, prepareChannel and commitChannel can build the
 * new amp-sim ahead of the swap. The first prepare applies the table's defaults, and the output
 * stays at zero until setModel has found a record.
 */
#pragma once

// The member definitions of BrimwaveAmpEngine (included by brimwaveamp.h).

#include <algorithm>
#include <cmath>

namespace kvtPX
{
namespace brimwavedetail
{
// Indexed by Knob: the id handed to the amp-sim's parameterChanged after that knob's field is
// written. The order must match the Knob enum; index 2 (master), for example, gives id 3.
inline constexpr int32_t kAmpSimId[12] = { 6, 7, 3, 2, 8, 9, 10, 11, 18, 12, 13, 14 };

// These three models share the resonance shelf in hasShelf and the one-way gain and master link in
// linkedSlots.
inline bool isFamily16 (int32_t m) noexcept { return m == 16 || m == 17 || m == 18; }

// N is deduced from the array, so the lists below can grow or shrink without a separate count to
// maintain.
template <size_t N>
bool among (int32_t m, const int32_t (&ids)[N]) noexcept
{
    for (int32_t id : ids)
        if (id == m)
            return true;
    return false;
}

// How many slots after channel 0's a value written on channel c of model m
// is copied to: 0, 1 (slot 1) or 2 (slots 1 and 2).
inline int linkedSlots (int knob, int32_t m, uint32_t c) noexcept
{
    // A model in a "One" list links slot 1, one in a "Two" list links slots 1 and 2, and one in
    // neither keeps its slots apart. Gain1 on model 14 gives 2, so a write on channel 1 also lands
    // in slot 2. Slot 0 is never a copy target.
    static constexpr int32_t gainOne[] = { 15, 25, 27, 38, 44, 45 };
    static constexpr int32_t gainTwo[] = { 10, 11, 12, 14, 19, 20, 22, 23, 24, 37, 39, 40 };
    static constexpr int32_t gain2One[] = { 15, 38 };
    static constexpr int32_t gain2Two[] = { 10, 11, 12 };
    static constexpr int32_t presenceOne[] = { 15, 25, 27, 38 };
    static constexpr int32_t presenceTwo[] = { 10, 11, 12, 14, 16, 17, 18, 22, 23, 24, 37, 39 };
    static constexpr int32_t toneTwo[] = { 10, 11, 12, 14, 16, 17, 18, 19, 20, 22, 23, 24, 37, 39, 40 };
    static constexpr int32_t brightTwo[] = { 14, 16, 17, 18, 22, 23, 24, 37, 39 };
    static constexpr int32_t midBoostTwo[] = { 22, 23, 24 };
    switch (knob)
    {
        case 0: // gain1
        case 2: // master
            // The family's link depends on the channel written: on model 18 a channel 0 write
            // gives 1 and is copied to slot 1, while a channel 1 write gives 0 and leaves channel
            // 0 alone.
            if (among (m, gainOne) || (c == 0 && isFamily16 (m)))
                return 1;
            return among (m, gainTwo) ? 2 : 0;
        case 1:
            return among (m, gain2One) ? 1 : among (m, gain2Two) ? 2 : 0;
        case 3:
            return among (m, presenceOne) ? 1 : among (m, presenceTwo) ? 2 : 0;
        case 4:
        case 5:
        case 6:
            // Treble, mid and bass reuse the gain list for the single link but have a longer list
            // of their own for the double one: models 16 to 18 are linked here and not in gainTwo.
            return among (m, gainOne) ? 1 : among (m, toneTwo) ? 2 : 0;
        case 9:
            return among (m, presenceOne) ? 1 : among (m, brightTwo) ? 2 : 0;
        case 11:
            return among (m, midBoostTwo) ? 2 : 0;
        default:
            return 0;
    }
}

// The model a channel of m's group plays, or m when the group has none for
// it (or m is in no group).
inline int32_t channelModel (int32_t m, uint32_t c) noexcept
{
    // Each row lists a group's models by channel, with -1 for a channel the group lacks. A model
    // may stand in one row at most, since the first match decides.
    static constexpr int32_t groups[][4] = {
        { 11, 12, 10, -1 }, { 39, 14, 37, -1 }, { 15, 38, -1, -1 }, { 18, 17, 16, -1 }, { 19, 40, 20, -1 },
        { 22, 23, 24, -1 }, { 25, 27, -1, -1 }, { 41, 42, 43, -1 }, { 44, 45, -1, -1 }, { 46, 47, 48, 49 },
    };
    // The search starts from any member of the group, so switching works from whichever channel is
    // current: model 16 with c = 0 gives 18, and model 18 with c = 2 gives 16. With c = 3 that row
    // holds -1 and m comes back unchanged.
    for (const auto& g : groups)
        for (int32_t id : g)
            if (id == m)
                return g[c & 3u] >= 0 ? g[c & 3u] : m;
    return m;
}

// The knobs reach the amp-sim held to the 0..1 its tapers and tone-stack
// designs are made for (outside it a tone stack can turn unstable). The mid
// frequency is in Hz, and the section design rejects what it cannot design.
inline double usable (int knob, double v) noexcept
{
    if (knob == 7)
        return v;
    return std::clamp (v, 0.0, 1.0);
}

// Reads a table default as T. The pointer form of any_cast matches the exact stored type and
// yields null otherwise, so each type the table uses needs its own test; an empty any or another
// type ends up as 0.
template <typename T>
T fromDefault (const std::any& d) noexcept
{
    if (const auto* x = std::any_cast<double> (&d))
        return static_cast<T> (*x);
    if (const auto* x = std::any_cast<int32_t> (&d))
        return static_cast<T> (*x);
    if (const auto* x = std::any_cast<float> (&d))
        return static_cast<T> (*x);
    if (const auto* x = std::any_cast<bool> (&d))
        return *x ? T (1) : T (0);
    return T (0);
}
} // namespace brimwavedetail

// Builds the parameter table, whose order is part of the contract: records refer to entries by
// index through parameterIds, and this file reads entries 14, 16, 18, 20 and 22 to 24 directly and
// tests for 21. Insert nothing before or among the first 25 entries without updating those uses.
template <typename T, class Process>
BrimwaveAmpEngine<T, Process>::BrimwaveAmpEngine()
{
    // One level per channel, so that indexing by channel holds before a record has been applied.
    currentModel.outputLevelTweak = { 0.0, 0.0, 0.0, 0.0 };
    using Setter = void (BrimwaveAmpEngine::*) (T, uint32_t);
    auto bind = [this] (const char* name, uint32_t ch, std::any def, Setter s)
    {
        // The stored lambda captures this, which ties the table to this very object: a copied
        // table would still drive the engine that built it.
        parameterTable.push_back ({ name, ch, std::move (def), [this, s] (T v, uint32_t c) { (this->*s) (v, c); } });
    };
    parameterTable.reserve (kParameterCount);
    bind ("fInputGain", 0, 0.5, &BrimwaveAmpEngine::setInputGain);
    bind ("fOutputGain", 0, 0.5, &BrimwaveAmpEngine::setOutputGain);
    bind ("fPresence", 0, 0.5, &BrimwaveAmpEngine::setPresence);
    bind ("fMaster", 0, 0.5, &BrimwaveAmpEngine::setMaster);
    bind ("fGain1", 0, 0.5, &BrimwaveAmpEngine::setGain1);
    bind ("fGain2", 0, 0.5, &BrimwaveAmpEngine::setGain2);
    bind ("fTreble", 0, 0.5, &BrimwaveAmpEngine::setTreble);
    bind ("fMid", 0, 0.5, &BrimwaveAmpEngine::setMid);
    bind ("fBass", 0, 0.5, &BrimwaveAmpEngine::setBass);
    bind ("fMidFrequency", 0, 220.0, &BrimwaveAmpEngine::setMidFrequency);
    bind ("fResonance", 0, 0.5, &BrimwaveAmpEngine::setResonance);
    bind ("iBrightSwitch", 0, false, &BrimwaveAmpEngine::setBrightSwitch);
    bind ("iBottomSwitch", 0, false, &BrimwaveAmpEngine::setBottomSwitch);
    bind ("iMidBoostSwitch", 0, false, &BrimwaveAmpEngine::setMidBoostSwitch);
    bind ("fTremoloSpeed", 0, 5.5, &BrimwaveAmpEngine::setTremoloSpeed);
    bind ("fTremoloDepth", 0, 1.0, &BrimwaveAmpEngine::setTremoloDepth);
    bind ("iTremoloSync", 0, false, &BrimwaveAmpEngine::setTremoloSync);
    bind ("iTremoloOnOff", 0, false, &BrimwaveAmpEngine::setTremoloOnOff);
    bind ("iTremoloSyncIndex", 0, int32_t (10), &BrimwaveAmpEngine::setTremoloSyncIndex);
    bind ("fTempo", 0, 120.0f, &BrimwaveAmpEngine::setTempo);
    bind ("fKVTOutputLevelTweak", 0, 0.0, &BrimwaveAmpEngine::setOutputLevelTweak);
    bind ("iChannelSwitch", 0, int32_t (0), &BrimwaveAmpEngine::setChannel);
    bind ("fKVTReverb", 0, 0.0, &BrimwaveAmpEngine::setReverbMix);
    bind ("fKVTReverbDecay", 0, 0.5, &BrimwaveAmpEngine::setReverbDecay);
    bind ("fKVTReverbDamping", 0, 8000.0, &BrimwaveAmpEngine::setReverbDamping);
    struct PerChannel
    {
        const char* name;
        Setter setter;
        bool isSwitch;
    };
    const PerChannel variants[] = {
        { "fGain1", &BrimwaveAmpEngine::setGain1, false },
        { "fGain2", &BrimwaveAmpEngine::setGain2, false },
        { "fMaster", &BrimwaveAmpEngine::setMaster, false },
        { "fPresence", &BrimwaveAmpEngine::setPresence, false },
        { "fTreble", &BrimwaveAmpEngine::setTreble, false },
        { "fMid", &BrimwaveAmpEngine::setMid, false },
        { "fBass", &BrimwaveAmpEngine::setBass, false },
        { "fMidFrequency", &BrimwaveAmpEngine::setMidFrequency, false },
        { "fResonance", &BrimwaveAmpEngine::setResonance, false },
        { "iBrightSwitch", &BrimwaveAmpEngine::setBrightSwitch, true },
        { "iBottomSwitch", &BrimwaveAmpEngine::setBottomSwitch, true },
        { "iMidBoostSwitch", &BrimwaveAmpEngine::setMidBoostSwitch, true },
    };
    // The variants follow the unsuffixed entries, which serve channel 0. "fGain1" thus becomes
    // fGain1_ch1 to fGain1_ch3, each calling the same setter with its own channel.
    for (const auto& v : variants)
        for (uint32_t ch = 1; ch <= 3; ++ch)
        {
            std::string name = v.name;
            // Channel 2's mid boost has always been stored under this name;
            // presets carry it, so it stays.
            if (ch == 2 && name == "iMidBoostSwitch")
                name = "i" + name;
            name += "_ch" + std::to_string (ch);
            bind (name.c_str(), ch, v.isSwitch ? std::any (false) : std::any (0.5), v.setter);
        }

    ampSim->allocateWorkBuffer();
    // Entry 20 is the output level. The At variant is needed because it has no equality test: the
    // level is already 0.0, so setOutputLevelTweak would skip the write and leave outputGain
    // uncomputed.
    setOutputLevelTweakAt (brimwavedetail::fromDefault<T> (parameterTable[20].defaultValue), channel);
    tremoloSyncIndex = static_cast<int32_t> (brimwavedetail::fromDefault<T> (parameterTable[18].defaultValue));
    tremoloSpeed = brimwavedetail::fromDefault<T> (parameterTable[14].defaultValue);
    tremoloSynced = brimwavedetail::fromDefault<T> (parameterTable[16].defaultValue) != T (0);
    records = brimwaveModelRecords();
}

// Model selection -------------------------------------------------------------

template <typename T, class Process>
bool BrimwaveAmpEngine<T, Process>::setModel (int32_t modelId)
{
    // Cleared before the search, so an id that matches no record returns false with the reverb off
    // and the earlier record still in place. The amp-sim itself is not loaded here; the first
    // prepare or a later setChannel does that from currentModel.modelId.
    reverbEnabled = false;
    for (const auto& r : records)
        if (r.modelId == modelId)
        {
            applyModelRecord (r);
            reverbEnabled = r.hasReverb;
            modelFound = true;
            return true;
        }
    return false;
}

// Takes the record by value because the engine goes on to edit its copy: setChannel rewrites
// modelId and the level setters rewrite outputLevelTweak. The entries in records must stay as they
// were for the next setModel.
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::applyModelRecord (BrimwaveModelRecord record)
{
    currentModel = std::move (record);
    switchesModels = false;
    for (int32_t id : currentModel.parameterIds)
    {
        // Entry 21 is iChannelSwitch. A record that lists it may change model with the channel;
        // modelFor relies on this flag.
        switchesModels = switchesModels || id == 21;
        // The ids are used as indexes without a range check, so a record may name only entries
        // that the constructor has bound.
        const auto& b = parameterTable[static_cast<size_t> (id)];
        juce::var v;
        if (const auto* d = std::any_cast<double> (&b.defaultValue))
            v = *d;
        else if (const auto* i = std::any_cast<int32_t> (&b.defaultValue))
            v = static_cast<int> (*i);
        else if (const auto* s = std::any_cast<bool> (&b.defaultValue))
            v = *s ? 1 : 0;
        else if (const auto* f = std::any_cast<float> (&b.defaultValue))
            v = static_cast<double> (*f);
        this->addParameter (juce::String (b.name), v);
    }
    // Tempo is added for each model, whether or not its record lists it, since the synced tremolo
    // rate is computed from it.
    this->addParameter ("fTempo", 120.0);
    publishLevel();
}

// Parameters ------------------------------------------------------------------

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setParameter (const juce::String& name, T value)
{
    // A value that is no number leaves every control as it was.
    if (! std::isfinite (value))
        return;
    // The first entry with the name wins, so names must be unique in the table. An unknown name
    // changes nothing.
    for (auto& b : parameterTable)
        if (name == b.name.c_str())
        {
            b.setter (value, b.channel);
            return;
        }
}

template <typename T, class Process>
bool BrimwaveAmpEngine<T, Process>::queryValue (const juce::String& name, T& value)
{
    if (name != "fKVTOutputLevelTweak")
        return false;
    // Reads the published copy and not currentModel, which setters may be changing at the same
    // time. The acquire pairs with the release in publishLevel.
    value = static_cast<T> (publishedLevel.load (std::memory_order_acquire));
    return true;
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::publishLevel() noexcept
{
    // Publishes the control value of the current channel, not the gain derived from it. It has to
    // run after a change to the level or the channel, or queryValue reports the old one.
    publishedLevel.store (currentModel.outputLevelTweak[channel & 3u], std::memory_order_release);
}

// Stores a knob value for one channel, copies it to the linked slots and then sends the current
// channel's value. A write to another channel is therefore stored without being heard;
// refreshChannel sends it once that channel is selected.
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setKnob (Knob k, T v, uint32_t c)
{
    // Channel numbers wrap into the four slots, which keeps the array accesses below in range.
    c &= 3u;
    auto& x = perChannel[k];
    // An unchanged value ends here, before the links are applied, so repeating a value does not
    // overwrite a linked slot that was set on its own since.
    if (v == x[c])
        return;
    x[c] = v;
    // Master also drives a smoothed gain behind the amp-sim. Each slot has its own smoother, so
    // linked slots need their targets moved as well.
    if (k == kMaster)
        channelMasterSmoothers[c].setTarget (v);
    const int32_t m = currentModel.modelId;
    const int slots = brimwavedetail::linkedSlots (k, m, c);
    for (int s = 1; s <= slots; ++s)
    {
        x[static_cast<size_t> (s)] = v;
        if (k == kMaster)
            channelMasterSmoothers[static_cast<size_t> (s)].setTarget (v);
    }
    if (k == kResonance && brimwavedetail::isFamily16 (m))
        resonanceSmoother.setTarget (v);
    // Sends what the current channel now holds, which may be the new value through a link even
    // when c is another channel.
    sendKnob (k);
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::sendKnob (Knob k)
{
    sendKnobTo (*ampSim, k, perChannel[k][channel]);
}

// Writes one knob into the given amp-sim and notifies it only when the field really changes. It
// uses nothing but its arguments, so prepareChannel can run it on an amp-sim that is not in use
// yet.
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::sendKnobTo (Process& p, Knob k, T y)
{
    const int id = brimwavedetail::kAmpSimId[k];
    // The switches come last in Knob, so this one comparison separates them from the continuous
    // knobs; a new continuous knob has to go before kBright.
    if (k >= kBright)
    {
        bool& field = k == kBright ? p.brightSwitch : k == kBottom ? p.bottomSwitch : p.midBoostSwitch;
        // Any non-zero value counts as on, so 0.5 switches on as 1 does.
        const bool on = y != T (0);
        if (field != on)
        {
            field = on;
            p.parameterChanged (id);
        }
        return;
    }
    double* field = nullptr;
    switch (k)
    {
        case kGain1: field = &p.gain1; break;
        case kGain2: field = &p.gain2; break;
        case kMaster: field = &p.master; break;
        case kPresence: field = &p.presence; break;
        case kTreble: field = &p.treble; break;
        case kMid: field = &p.mid; break;
        case kBass: field = &p.bass; break;
        case kMidFrequency: field = &p.midFrequency; break;
        default: field = &p.resonance; break;
    }
    // The comparison uses the clamped value. perChannel may hold 1.4, but the amp-sim sees 1.0,
    // and a following 1.7 causes no second notification.
    const double v = brimwavedetail::usable (k, static_cast<double> (y));
    if (v != *field)
    {
        *field = v;
        p.parameterChanged (id);
    }
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setMaster (T v, uint32_t c) { setKnob (kMaster, v, c); }
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setGain1 (T v, uint32_t c) { setKnob (kGain1, v, c); }
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setGain2 (T v, uint32_t c) { setKnob (kGain2, v, c); }
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setPresence (T v, uint32_t c) { setKnob (kPresence, v, c); }
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setTreble (T v, uint32_t c) { setKnob (kTreble, v, c); }
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setMid (T v, uint32_t c) { setKnob (kMid, v, c); }
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setMidFrequency (T v, uint32_t c) { setKnob (kMidFrequency, v, c); }
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setBass (T v, uint32_t c) { setKnob (kBass, v, c); }
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setResonance (T v, uint32_t c) { setKnob (kResonance, v, c); }
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setMidBoostSwitch (T v, uint32_t c) { setKnob (kMidBoost, v, c); }
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setBottomSwitch (T v, uint32_t c) { setKnob (kBottom, v, c); }
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setBrightSwitch (T v, uint32_t c) { setKnob (kBright, v, c); }

// Channels and models ---------------------------------------------------------

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::loadAmpSimModel (int32_t id)
{
    // The index is set before the resend so that the notifications that follow are handled with
    // the new model selected.
    ampSim->modelIndex = id;
    resendAll();
    ampSim->parameterChanged (5);
    // Clears the state left by the previous model, then snaps the glides to their targets, so the
    // new model starts at its settled values.
    ampSim->reset();
    ampSim->snapToTargets();
}

template <typename T, class Process>
uint32_t BrimwaveAmpEngine<T, Process>::channelFor (T v) const noexcept
{
    // The control may hand anything: below 0 or not a number is channel 0,
    // beyond the last slot the last channel.
    return ! (v > T (0)) ? 0u : v >= T (3) ? 3u : static_cast<uint32_t> (v);
}

template <typename T, class Process>
int32_t BrimwaveAmpEngine<T, Process>::modelFor (uint32_t c) const noexcept
{
    // A record without the switch is one channel of its amplifier on its
    // own: it keeps its model (the defaults pass sets channel 0 too).
    return switchesModels ? brimwavedetail::channelModel (currentModel.modelId, c) : currentModel.modelId;
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setChannel (T v, uint32_t)
{
    // The order matters: refreshChannel reads channel, and modelId must already be the new
    // channel's model because linkedSlots and hasShelf decide by it.
    channel = channelFor (v);
    const int32_t m = modelFor (channel);
    currentModel.modelId = m;
    // Channels that share a model skip the load and its reset, so the amp-sim keeps its running
    // state and just receives the changed knobs.
    if (m != ampSim->modelIndex)
        loadAmpSimModel (m);
    refreshChannel();
}

// Copies the live amp-sim's settings by value, so that prepareChannel can work from them without
// touching the amp-sim that is playing. A setting added here must also be written in
// prepareChannel, or the new amp-sim starts without it.
template <typename T, class Process>
typename BrimwaveAmpEngine<T, Process>::ChannelSwitch::Base BrimwaveAmpEngine<T, Process>::switchBase() const noexcept
{
    const Process& a = *ampSim;
    typename ChannelSwitch::Base b;
    b.inputGain = a.inputGain;
    b.outputGain = a.outputGain;
    b.gain1 = a.gain1;
    b.gain2 = a.gain2;
    b.master = a.master;
    b.midFrequency = a.midFrequency;
    b.presence = a.presence;
    b.resonance = a.resonance;
    b.treble = a.treble;
    b.mid = a.mid;
    b.bass = a.bass;
    b.tremoloSpeed = a.tremoloSpeed;
    b.tremoloDepth = a.tremoloDepth;
    b.brightSwitch = a.brightSwitch;
    b.bottomSwitch = a.bottomSwitch;
    b.midBoostSwitch = a.midBoostSwitch;
    b.tremoloOn = a.tremoloOn;
    b.modelIndex = a.modelIndex;
    b.rate = a.getSampleRate();
    b.blockSize = a.getBlockSize();
    return b;
}

// First of three steps: records what a switch would need, changing nothing. If no load is needed
// the plan carries just channel and model, and prepareChannel returns null for it.
template <typename T, class Process>
typename BrimwaveAmpEngine<T, Process>::ChannelSwitch BrimwaveAmpEngine<T, Process>::planChannel (T v) const noexcept
{
    ChannelSwitch plan;
    plan.channel = channelFor (v);
    plan.model = modelFor (plan.channel);
    // Before the first prepare a load costs nothing worth moving.
    plan.loads = prepared && plan.model != ampSim->modelIndex;
    if (! plan.loads)
        return plan;
    plan.base = switchBase();
    // The target channel's knobs are copied as they are now; later writes are caught up in
    // commitChannel.
    for (size_t k = 0; k < kKnobCount; ++k)
        plan.knobs[k] = perChannel[k][plan.channel];
    return plan;
}

// Second step: allocates and designs a complete amp-sim from the plan alone. It reads no engine
// state that could change meanwhile, so the live amp-sim can go on playing.
template <typename T, class Process>
std::unique_ptr<Process> BrimwaveAmpEngine<T, Process>::prepareChannel (const ChannelSwitch& plan) const
{
    if (! plan.loads)
        return nullptr;
    auto p = std::make_unique<Process>();
    const auto& b = plan.base;
    p->prepare (b.rate, b.blockSize);
    p->allocateWorkBuffer();
    // The old channel's settings go in first and the target channel's knobs after the snap, the
    // same sequence setChannel runs on the live amp-sim.
    p->inputGain = b.inputGain;
    p->outputGain = b.outputGain;
    p->gain1 = b.gain1;
    p->gain2 = b.gain2;
    p->master = b.master;
    p->midFrequency = b.midFrequency;
    p->presence = b.presence;
    p->resonance = b.resonance;
    p->treble = b.treble;
    p->mid = b.mid;
    p->bass = b.bass;
    p->tremoloSpeed = b.tremoloSpeed;
    p->tremoloDepth = b.tremoloDepth;
    p->brightSwitch = b.brightSwitch;
    p->bottomSwitch = b.bottomSwitch;
    p->midBoostSwitch = b.midBoostSwitch;
    p->tremoloOn = b.tremoloOn;
    // The load as loadAmpSimModel runs it in place. The designs a load does
    // not renew (the switches' and the resonance's) an amp-sim that has
    // played carries from its earlier writes; a new one is made them here.
    p->modelIndex = plan.model;
    resendAllTo (*p);
    for (int id : { 13, 14, 18 })
        p->parameterChanged (id);
    p->parameterChanged (5);
    p->reset();
    p->snapToTargets();
    // Then the channel's own values, as refreshChannel sends them.
    for (size_t k = 0; k < kKnobCount; ++k)
        sendKnobTo (*p, static_cast<Knob> (k), plan.knobs[k]);
    return p;
}

// Last step: works the switch out again from the current state and swaps the prepared amp-sim in
// if the plan still holds. Otherwise it returns false with nothing changed, and the caller can
// plan anew.
template <typename T, class Process>
bool BrimwaveAmpEngine<T, Process>::commitChannel (T v, const ChannelSwitch& plan, std::unique_ptr<Process>& made)
{
    const uint32_t c = channelFor (v);
    const int32_t m = modelFor (c);
    const bool loads = prepared && m != ampSim->modelIndex;
    // The plan is stale if the need to load has changed, the model differs, or a setting of the
    // live amp-sim has moved since, which the new one would lack.
    if (loads != plan.loads || (loads && (made == nullptr || m != plan.model || switchBase().fields() != plan.base.fields())))
        return false;
    if (loads)
        std::swap (ampSim, made);
    // A knob of the channel written since the plan is sent here, as any
    // knob write would be.
    setChannel (v, 0);
    return true;
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setAmpModel (int32_t id)
{
    // Leaves currentModel.modelId alone, so the next setChannel goes back to the model that record
    // and channel call for.
    if (id != ampSim->modelIndex)
        loadAmpSimModel (id);
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::refreshChannel()
{
    // With tweakFixed the record's number is used directly as a linear gain; otherwise it is a
    // 0..1 control that goes through the dB curve in applyOutputLevel.
    if (currentModel.tweakFixed)
        outputGain = static_cast<T> (currentModel.outputLevelTweak[channel]);
    else
        applyOutputLevel (static_cast<T> (currentModel.outputLevelTweak[channel]));
    publishLevel();
    // Goes through the knobs one by one, but sendKnobTo notifies only for those that differ from
    // the amp-sim's fields, so channels with equal settings cost little.
    for (int k = 0; k < kKnobCount; ++k)
        sendKnob (static_cast<Knob> (k));
    // The shelf follows the channel's resonance, not the last one written.
    if (hasShelf())
        resonanceSmoother.setTarget (perChannel[kResonance][channel]);
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::resendAll()
{
    resendAllTo (*ampSim);
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::resendAllTo (Process& process)
{
    // Notifies without changing a field, which makes the amp-sim recompute from the values it
    // holds. Ids 13, 14 and 18 (bottom, mid boost and resonance) are left out; prepareChannel adds
    // them for a new amp-sim.
    for (int id : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 17 })
        process.parameterChanged (id);
}

// Global controls -------------------------------------------------------------

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setInputGain (T v, uint32_t)
{
    // Global controls are clamped before the comparison, so moves beyond the range cause no
    // further notifications once the limit is reached.
    const double g = std::clamp (static_cast<double> (v), 0.0, 1.0);
    if (g != ampSim->inputGain)
    {
        ampSim->inputGain = g;
        ampSim->parameterChanged (0);
    }
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setOutputGain (T v, uint32_t)
{
    const double g = std::clamp (static_cast<double> (v), 0.0, 1.0);
    if (g != ampSim->outputGain)
    {
        ampSim->outputGain = g;
        ampSim->parameterChanged (5);
    }
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setTremoloSpeed (T v, uint32_t)
{
    // Kept even while synced, so that setTremoloSync can return to the free speed when sync is
    // switched off.
    tremoloSpeed = v;
    if (! tremoloSynced && static_cast<double> (v) != ampSim->tremoloSpeed)
    {
        ampSim->tremoloSpeed = static_cast<double> (v);
        ampSim->parameterChanged (4);
    }
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setTremoloDepth (T v, uint32_t)
{
    tremoloDepth = v;
    const double d = std::clamp (static_cast<double> (v), 0.0, 1.0);
    if (d != ampSim->tremoloDepth)
    {
        ampSim->tremoloDepth = d;
        ampSim->parameterChanged (15);
    }
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setTremoloOnOff (T v, uint32_t)
{
    const bool on = v != T (0);
    if (on != ampSim->tremoloOn)
    {
        ampSim->tremoloOn = on;
        ampSim->parameterChanged (17);
        // The depth is sent again with each change of the switch, from the stored control value
        // clamped as in setTremoloDepth.
        ampSim->tremoloDepth = std::clamp (static_cast<double> (tremoloDepth), 0.0, 1.0);
        ampSim->parameterChanged (15);
    }
}

// Turns the tempo and the note length into a tremolo rate in Hz. At tempo 120 and index 10 (one
// beat) the period is 500 ms and the rate about 2 Hz; index 16 (four beats) gives about 0.5 Hz.
template <typename T, class Process>
T BrimwaveAmpEngine<T, Process>::syncedRate() const noexcept
{
    static constexpr float beats[17] = { 1.0f / 32, 1.0f / 16, 1.0f / 12, 1.0f / 8, 1.0f / 6, 1.0f / 4,
                                         1.0f / 3,  1.0f / 2,  2.0f / 3,  3.0f / 4, 1.0f,     4.0f / 3,
                                         1.5f,      2.0f,      2.5f,      3.0f,     4.0f };
    // The unsigned cast turns a negative index into a huge one, so the min sends it to the last
    // entry along with those beyond 16.
    const auto i = std::min (static_cast<uint32_t> (tremoloSyncIndex), 16u);
    const T period = (T (60000) / tempo) * static_cast<T> (beats[i]);
    const T rate = (std::is_same_v<T, float> ? T (999.99994) : T (1000)) / period;
    // Lower limit first; a rate that is no number (a tempo at infinity)
    // counts as below it.
    T limited = rate >= T (0.25) ? rate : T (0.25);
    // Short notes meet the upper limit: index 0 at tempo 120 would give about 64 Hz and is held to
    // 20.
    return std::min (limited, T (20));
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setTremoloSync (T v, uint32_t)
{
    // The flag is set first and then picks the source of the speed: the tempo-derived rate when
    // on, the last free speed when off.
    tremoloSynced = v != T (0);
    ampSim->tremoloSpeed = static_cast<double> (tremoloSynced ? syncedRate() : tremoloSpeed);
    ampSim->parameterChanged (4);
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setTremoloSyncIndex (T v, uint32_t)
{
    // Stored whether or not sync is on, so a later switch to sync starts from the latest index;
    // setTempo does the same with the tempo.
    tremoloSyncIndex = fxSaturatingCast<int32_t> (v);
    if (tremoloSynced)
    {
        ampSim->tremoloSpeed = static_cast<double> (syncedRate());
        ampSim->parameterChanged (4);
    }
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setTempo (T v, uint32_t)
{
    tempo = v;
    if (tremoloSynced)
    {
        ampSim->tremoloSpeed = static_cast<double> (syncedRate());
        ampSim->parameterChanged (4);
    }
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setReverbMix (T v, uint32_t)
{
    // The full knob travel maps to a dry/wet value of 0 to 0.6, so a setting of 0.5 gives 0.3.
    // applyDefaults repeats this factor, and the two must stay the same.
    springReverb.setParameter (dryWetName, static_cast<T> (0.6 * static_cast<double> (v)));
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setReverbDecay (T v, uint32_t)
{
    springReverb.setParameter (decayName, v);
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setReverbDamping (T v, uint32_t)
{
    springReverb.setParameter (dampingName, v);
}

// Output level ----------------------------------------------------------------

template <typename T, class Process>
T BrimwaveAmpEngine<T, Process>::applyOutputLevel (T level)
{
    const T x = std::max (std::min (level, T (1)), T (0));
    outputGain = static_cast<T> (std::pow (T (10), (x * T (52) - T (12)) * T (0.05)));
    return outputGain;
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setOutputLevelTweak (T v, uint32_t)
{
    // A fixed level belongs to the record, so v is ignored. Otherwise v is stored for the current
    // channel alone, and refreshChannel brings it back when that channel is selected again.
    if (currentModel.tweakFixed)
        outputGain = static_cast<T> (currentModel.outputLevelTweak[channel]);
    else if (static_cast<double> (v) != currentModel.outputLevelTweak[channel])
    {
        currentModel.outputLevelTweak[channel] = static_cast<double> (v);
        applyOutputLevel (v);
    }
    publishLevel();
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::setOutputLevelTweakAt (T v, uint32_t index)
{
    if (currentModel.tweakFixed)
        outputGain = static_cast<T> (currentModel.outputLevelTweak[channel]);
    else
    {
        // Stores into the slot given by index, but outputGain follows v at once whichever channel
        // is current; the constructor passes the current channel.
        currentModel.outputLevelTweak[index & 3u] = static_cast<double> (v);
        applyOutputLevel (v);
    }
    publishLevel();
}

// Processing ------------------------------------------------------------------

template <typename T, class Process>
bool BrimwaveAmpEngine<T, Process>::hasShelf() const noexcept
{
    // The pointer stays null until applyDefaults fetches it, so a setChannel before then leaves
    // the shelf alone. The model test follows the current channel, since setChannel updates
    // modelId.
    return shelfParameters != nullptr && brimwavedetail::isFamily16 (currentModel.modelId);
}

// Run once, by the first prepare. The setters run in table order, so channel 0's values and their
// links come first, and the entries for channels 1 to 3 then overwrite the copies. Control values
// written before the first prepare are replaced by the defaults.
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::applyDefaults()
{
    for (auto& b : parameterTable)
        b.setter (brimwavedetail::fromDefault<T> (b.defaultValue), b.channel);
    springReverb.setParameter (decayName, brimwavedetail::fromDefault<T> (parameterTable[23].defaultValue));
    springReverb.setParameter (dampingName, brimwavedetail::fromDefault<T> (parameterTable[24].defaultValue));
    springReverb.setParameter ("iDiffusion", T (0));
    springReverb.setParameter ("fWidth", T (0.5));
    springReverb.setParameter (
        dryWetName,
        static_cast<T> (0.6 * static_cast<double> (brimwavedetail::fromDefault<T> (parameterTable[22].defaultValue))));
    // The filter's own parameters are kept by pointer: writes through it take effect after
    // updateCoefficients. The shelf starts at 0 dB, and controlUpdate raises it with the
    // resonance.
    shelfParameters = shelfFilter.getParameters();
    shelfParameters->filterType = AudioFilter<T>::firstOrderLowShelf;
    shelfParameters->frequency = T (180);
    shelfParameters->gainDb = T (0);
    shelfFilter.updateCoefficients();
}

// Sets the rate for each part, then loads the model. The first call also applies the defaults;
// later calls keep the controls and only renew designs and states.
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    inputSample = outputSample = 0.0f;
    springReverb.prepare (fs);
    shelfFilter.prepare (fs);
    resonanceSmoother.prepare (static_cast<double> (fs));
    // Aimed at the current channel's resonance: a prepare with no later
    // resonance change must not drop the shelf back to 0 dB.
    resonanceSmoother.setTarget (perChannel[kResonance][channel]);
    // The block size is 1 because processMono feeds the amp-sim one sample at a time.
    ampSim->prepare (fxSaturatingCast<int> (fs), 1);
    if (! prepared)
    {
        applyDefaults();
        // applyDefaults runs setChannel, which may change modelId, so the index is taken after it
        // and the resend then works for the right model.
        ampSim->modelIndex = currentModel.modelId;
        resendAll();
        ampSim->parameterChanged (5);
        ampSim->reset();
        ampSim->snapToTargets();
        prepared = true;
        // The target set above dates from before the defaults ran, so it is taken again here.
        resonanceSmoother.setTarget (perChannel[kResonance][channel]);
    }
    else
    {
        // A new rate redesigns every filter, and the states and glides left
        // from the old one would sag the level for most of a second.
        resendAll();
        ampSim->parameterChanged (5);
        ampSim->reset();
        ampSim->snapToTargets();
    }
    for (size_t k = 0; k < 4; ++k)
    {
        channelMasterSmoothers[k].prepare (static_cast<double> (fs));
        // Each smoother is prepared before it gets its target, and all four are set, so a later
        // channel switch finds its master gain up to date.
        channelMasterSmoothers[k].setTarget (perChannel[kMaster][k]);
    }
    this->restartControl (fs);
    reset();
}

// Clears the reverb and the one-sample buffers. The amp-sim's own state is not touched here;
// prepare and loadAmpSimModel reset that.
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::reset()
{
    springReverb.reset();
    inputSample = outputSample = 0.0f;
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::controlUpdate()
{
    // Smoothing and coefficient work wait for controlTick to return true, which keeps them out of
    // the other samples.
    if (! this->controlTick())
        return;
    // The smoothers of the idle channels run too, so that their gains are current when one of them
    // is selected.
    for (size_t k = 0; k < 4; ++k)
        if (channelMasterSmoothers[k].tick())
        {
            // Held to the knob's range: past 1 the parabola turns down and
            // below 0 it inverts the output.
            const T c = std::clamp (channelMasterSmoothers[k].current, T (0), T (1));
            // An inverted parabola as the master curve: 0 gives 0, 0.5 gives 0.75 and 1 gives 1,
            // so the gain rises fast at first and flattens towards the top.
            channelGains[k] = T (1) - (c - T (1)) * (c - T (1));
        }
    if (hasShelf() && resonanceSmoother.tick())
    {
        // Resonance 0..1 becomes a shelf boost of 0 to 10 dB, so 0.5 gives 5 dB.
        shelfParameters->gainDb = T (10) * std::clamp (resonanceSmoother.current, T (0), T (1));
        // Written as a negated comparison so that a q that is not a number is replaced as well as
        // one at or below zero.
        if (! (shelfParameters->q > T (0)))
            shelfParameters->q = T (0.707);
        shelfFilter.updateCoefficients();
    }
}

// The path for one sample: amp-sim, shelf, reverb, output gain, master gain. The controls advance
// first, so the sample is processed with the latest smoothed values.
template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::processMono (T& sample)
{
    if (! modelFound)
    {
        sample = T (0);
        return;
    }
    controlUpdate();
    // The amp-sim works on single floats through inputSample and outputSample, whatever T is.
    inputSample = static_cast<float> (sample);
    ampSim->processBlockAt (1, inputPointers, 1, outputPointers, 1, nullptr, 0);
    sample = static_cast<T> (outputSample);
    if (hasShelf())
        sample = shelfFilter.processSample (sample);
    if (reverbEnabled)
        springReverb.processMono (sample);
    // Both gains come after the reverb and so scale its tail too. With output level 0 and master
    // 0.5 the total is about 0.251 * 0.95 * 0.75, or 0.18.
    sample = static_cast<T> ((static_cast<double> (outputGain) * 0.95) * static_cast<double> (sample));
    sample = sample * channelGains[channel];
}

template <typename T, class Process>
void BrimwaveAmpEngine<T, Process>::processStereo (T& left, T& right)
{
    // The amplifier is mono: the average feeds both sides, so 1.0 and 0.5 enter as 0.75, and equal
    // signals of opposite sign cancel out.
    T m = (left + right) * T (0.5);
    processMono (m);
    left = right = m;
}
} // namespace kvtPX
