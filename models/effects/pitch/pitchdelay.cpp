/*
 * Runs a pitch-shifting delay as two engines that share one settings record, with a sync helper
 * that can take over the delay time. setParameter writes just the record and the sync state; the
 * control tick inside the process calls hands the record to engine 0, and a flag makes the next
 * stereo call copy those settings to engine 1. Mono input plays engine 0 alone. Call prepare
 * before processing at a new rate, since it reserves the memory for the rebuild.
 */
#include "models/effects/pitch/pitchdelay.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/pitch/pitchdelaydefaults.h"
#include "models/effects/pitch/pitchdelayregistration.h"

#include <algorithm>
#include <cmath>

namespace defaults = qv::fx::pitchdelaydefaults;

namespace
{
template <typename T>
T numberOf (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

// Moves only the target and leaves the current value for the glide. The entry is marked moving
// even when v repeats the old target.
template <typename T>
void setTarget (FxSmoothedValue<T>& entry, T v) noexcept
{
    entry.target = v;
    entry.moving = true;
}
} // namespace

template <typename T>
ZEPH_PitchDelay<T>::ZEPH_PitchDelay()
{
    this->parameters.clear();
    this->addParameter ("fPitch", defaults::pitch());
    this->addParameter ("fMix", defaults::mix());
    this->addParameter ("fDelay", defaults::delay());
    this->addParameter ("fFdbk", defaults::feedback());
    this->addParameter ("fLoCut", defaults::lowCut());
    this->addParameter ("fHiCut", defaults::highCut());
    this->addParameter ("fLevel", defaults::level());
    this->addParameter ("fWidth", defaults::width());
    this->addParameter ("iMode", defaults::mode());
    this->addParameter ("iSync", defaults::sync());
    this->addParameter ("iTails", defaults::tails());
    this->addParameter ("iSyncIndex", defaults::syncIndex());
    // Keep this literal equal to sync.tempo below, so the listed tempo and the one in use agree at
    // start.
    this->addParameter ("fTempo", juce::var (120));

    auto& s = settings;
    s.sampleRate.set (numberOf<T> (defaults::nominalSampleRate()));
    s.pitch.set (numberOf<T> (defaults::pitch()));
    setTarget (s.mix, numberOf<T> (defaults::mix()));
    s.delay.set (numberOf<T> (defaults::delay()));
    setTarget (s.feedback, numberOf<T> (defaults::feedback()));
    setTarget (s.lowCut, numberOf<T> (defaults::lowCut()));
    setTarget (s.highCut, numberOf<T> (defaults::highCut()));
    setTarget (s.level, numberOf<T> (defaults::level()));
    setTarget (s.width, numberOf<T> (defaults::width()));
    s.mode.set (static_cast<uint8_t> (static_cast<int> (defaults::mode())));

    sync.syncOn = false;
    sync.syncIndex = static_cast<int> (defaults::syncIndex());
    sync.freeValue = numberOf<T> (defaults::delay());
    sync.tempo = T (120);

    for (auto& e : engines)
    {
        e.reserve (numberOf<T> (defaults::nominalSampleRate()));
        // One record serves both engines, so the rate is flagged again for each; an update that
        // used up the flag on engine 0 would leave engine 1 with no new rate to see.
        s.sampleRate.changed = true;
        e.update (s, 1);
        e.update (s, 1);
    }
}

template <typename T>
void ZEPH_PitchDelay<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    // The tick that takes the new rate rebuilds engine 0 and engine 1 copies
    // its geometry, both within this memory.
    for (auto& e : engines)
        e.reserve (fs);
    this->prepareSettings (settings, fs);
}

// The settings record, the sync state and rightBehind stay as they are, so a copy still owed to
// the right engine is made after a reset.
template <typename T>
void ZEPH_PitchDelay<T>::reset()
{
    for (auto& e : engines)
        e.resetFrom (e);
}

// Call once per sample: controlTick comes first in the test, so it advances on each call, while
// the record is examined only when a tick falls due. Several updates during mono playback cost a
// single copy later.
template <typename T>
void ZEPH_PitchDelay<T>::applyIfChanged() noexcept
{
    if (this->controlTick() && settings.needsUpdate())
    {
        engines[0].update (settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
        rightBehind = true;
    }
}

template <typename T>
void ZEPH_PitchDelay<T>::processMono (T& sample)
{
    // A NaN or infinity is replaced by 0 before it reaches the engine, where the feedback could
    // keep it circulating.
    const T x = std::isfinite (sample) ? sample : T (0);
    applyIfChanged();
    auto& e = engines[0];
    e.process (x);
    sample = e.output() * e.wetGain() + x * e.dryGain();
}

template <typename T>
void ZEPH_PitchDelay<T>::processStereo (T& left, T& right)
{
    const T l = std::isfinite (left) ? left : T (0);
    const T r = std::isfinite (right) ? right : T (0);
    applyIfChanged();
    // The right engine follows every update, also one made while only the
    // left engine played.
    if (rightBehind)
    {
        engines[1].copySettingsFrom (engines[0]);
        rightBehind = false;
    }
    auto& a = engines[0];
    auto& b = engines[1];
    PitchDelayEngine<T>::processPair (a, b, l, r);
    left = a.output() * a.wetGain() + l * a.dryGain();
    right = b.output() * b.wetGain() + r * b.dryGain();
}

// Leaves sync.freeValue alone, so the delay set by hand can be put back when sync lets go.
template <typename T>
void ZEPH_PitchDelay<T>::writeSyncedDelay() noexcept
{
    settings.delay.set (sync.syncedTimeMs (numberOf<T> (defaults::minimumSyncedDelayMs()),
                                           numberOf<T> (defaults::maximumSyncedDelayMs())));
}

template <typename T>
void ZEPH_PitchDelay<T>::setParameter (const juce::String& name, T value)
{
    // Non-finite numbers are dropped here too, for owners that call the
    // core directly.
    if (! std::isfinite (value))
        return;
    auto& s = settings;
    if (name == "fPitch")
        s.pitch.set (value);
    else if (name == "fMix")
        setTarget (s.mix, value);
    else if (name == "fDelay")
    {
        // Stored even while sync holds the delay: with sync on, a write of 300 leaves the running
        // time unchanged, and the second callback below can later restore 300.
        sync.freeValue = value;
        if (! sync.syncOn)
            s.delay.set (value);
    }
    else if (name == "fFdbk")
        setTarget (s.feedback, value);
    else if (name == "fLoCut")
        setTarget (s.lowCut, value);
    else if (name == "fHiCut")
        setTarget (s.highCut, value);
    else if (name == "fLevel")
        setTarget (s.level, value);
    else if (name == "fWidth")
        setTarget (s.width, value);
    else if (name == "iMode")
        s.mode.set (DigitalFXCore<T>::toByte (value));
    else
        sync.setParameter (name, value, [this] { writeSyncedDelay(); }, [&] { s.delay.set (sync.freeValue); });
}

template <typename T>
double ZEPH_PitchDelay<T>::tailSeconds() const
{
    // Echoes every delay time at the feedback gain.
    const T fs = settings.sampleRate.applied;
    // Written as a negation so that a NaN rate also returns 0, as does a rate not yet applied; it
    // guards the division below.
    if (! (fs > T (0)))
        return 0.0;
    const double delay = static_cast<double> (PitchDelayEngine<T>::delaySamplesFor (settings.delay.value, fs)) / static_cast<double> (fs);
    // Takes the stronger end of a feedback glide: going from 0.9 to 0.2 still counts as 0.9. The
    // sign is dropped, and -1.3 counts as 1.
    const double gain = std::clamp (std::max (std::abs (settings.feedback.target), std::abs (settings.feedback.current)), T (0), T (1));
    return fxFeedbackTailSeconds (delay, gain, kFxMaxTailSeconds);
}

// The member definitions live in this source file, so other files can link only against the types
// instantiated here.
template class ZEPH_PitchDelay<float>;
template class ZEPH_PitchDelay<double>;

void registerPitchDelayCircuit()
{
    qv::fx::registerModel<PitchDelaycircuit> ("PitchDelaycircuit", "PitchDelay", "ZEPHFXModels", "Pitch Delay Circuit",
                                              "220608");
}
