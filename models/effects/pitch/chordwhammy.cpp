/*
 * Turns parameter changes into settings and drives two pitch-shifting engines, one per channel, a
 * sample at a time. Setters only store a value with its changed mark; the sound follows at the
 * next control tick, when refresh updates the left engine and copies its configuration to the
 * right. An update consumes the marks, which is why after construction only the left engine is
 * updated from the settings. prepare must run before playing at a new rate, because it reserves
 * the buffers which that tick then reconfigures.
 */
#include "models/effects/pitch/chordwhammy.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/pitch/chordwhammydefaults.h"
#include "models/effects/pitch/chordwhammyregistration.h"

#include <cmath>

namespace defaults = qv::fx::chordwhammydefaults;

namespace
{
template <typename T>
T numberOf (const juce::var& v)
{
    return static_cast<T> (static_cast<double> (v));
}

// Passed both to the pedal's smoother coefficients and to the engine's update, so the glides of
// both count the same number of samples per tick.
constexpr unsigned kControlInterval = 4;

template <typename T>
constexpr T kGlideSeconds = T (0.125);
} // namespace

template <typename T>
ZEPH_ChordWhammy<T>::ZEPH_ChordWhammy()
{
    this->parameters.clear();
    this->addParameter ("fPitch", defaults::pitch());
    this->addParameter ("fOffset", defaults::offset());
    this->addParameter ("fMix", defaults::mix());
    this->addParameter ("fDelay", defaults::delay());
    this->addParameter ("fFdbk", defaults::feedback());
    this->addParameter ("fFdbkHighCut", defaults::feedbackHighCut());
    this->addParameter ("iMode", juce::var (static_cast<int> (defaults::mode())));
    this->addParameter ("iSync", juce::var (static_cast<int> (defaults::sync())));
    this->addParameter ("iTails", juce::var (static_cast<int> (defaults::tails())));
    this->addParameter ("iSyncIndex", juce::var (static_cast<int> (defaults::syncIndex())));
    this->addParameter ("fTempo", juce::var (120));

    const T nominal = numberOf<T> (defaults::nominalSampleRate());
    auto& s = settings;
    s.sampleRate.set (nominal);
    s.pitchPosition.set (numberOf<T> (defaults::pitch()));
    s.offset.set (numberOf<T> (defaults::offset()));
    s.delayMs.set (numberOf<T> (defaults::delay()));
    s.mode.set (static_cast<uint8_t> (static_cast<int> (defaults::mode())));
    s.mixSmoother.set (numberOf<T> (defaults::mix()));
    s.feedbackSmoother.set (numberOf<T> (defaults::feedback()));
    s.highCutSmoother.set (numberOf<T> (defaults::feedbackHighCut()));

    sync.syncIndex = static_cast<int32_t> (static_cast<int> (defaults::syncIndex()));
    sync.freeValue = numberOf<T> (defaults::delay());
    sync.tempo = T (120);
    pitchSmoother.target = pitchSmoother.current = numberOf<T> (defaults::pitch());
    pitchSmoother.moving = true;
    // Built here as well as in prepare: a core played without prepare must
    // still glide its pedal (no steps would leave it stuck).
    pitchSmootherCoeffs = makeCeilSmootherCoeffs<T> (nominal, kControlInterval, kGlideSeconds<T>);
    if (pitchSmootherCoeffs.steps == 0)
        pitchSmootherCoeffs = makeCeilSmootherCoeffs<T> (T (44100), kControlInterval, kGlideSeconds<T>);

    for (auto& e : engines)
    {
        e.reserve (nominal);
        // The update of the previous engine has consumed the mark, so it is raised for each one;
        // without it the second engine would stay unbuilt.
        s.sampleRate.changed = true;
        e.update (s, 1);
        e.update (s, 1);
    }
    // The right engine missed the mode the left one consumed.
    engines[1].resetFrom (engines[0]);
    followLeft();
}

// Leaves the new rate as a pending value: buffers are reserved here, and the rebuild happens in
// the next update. The pedal position is handed over where its glide stands, so the pitch does not
// jump to the target.
template <typename T>
void ZEPH_ChordWhammy<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    for (auto& e : engines)
        e.reserve (fs);
    settings.sampleRate.set (fs);
    const auto k = makeCeilSmootherCoeffs<T> (fs, kControlInterval, kGlideSeconds<T>);
    if (k.steps > 0)
        pitchSmootherCoeffs = k;
    settings.pitchPosition.set (pitchSmoother.current);
    reset();
    this->restartControl (fs);
}

// Resetting an engine from itself clears its signal memory but keeps its tuning and head
// positions. The dry line is not covered by the engine's resetFrom, so it is cleared here with its
// delay and fade.
template <typename T>
void ZEPH_ChordWhammy<T>::reset()
{
    for (auto& e : engines)
    {
        e.resetFrom (e);
        e.dryLine.resetFrom (e.dryLine);
        e.dryLine.targetDelay = e.dryLine.currentDelay = 0;
        e.dryLine.fading = false;
    }
}

template <typename T>
T ZEPH_ChordWhammy<T>::syncedDelayMs() const noexcept
{
    return sync.syncedTimeMs (numberOf<T> (defaults::syncedDelayMinimumMs()),
                              numberOf<T> (defaults::syncedDelayMaximumMs()));
}

// Non-finite values are dropped, so none can enter the smoothers. The mode keeps its low byte
// only: 260 becomes 4, which is -2 semitones. A name matched by no branch is passed on to the
// tempo sync.
template <typename T>
void ZEPH_ChordWhammy<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    auto& s = settings;
    if (name == "fPitch")
        pitchSmoother.set (value);
    else if (name == "fOffset")
        s.offset.set (value);
    else if (name == "fMix")
        s.mixSmoother.set (value);
    else if (name == "fDelay")
    {
        // Remembered even while synced, so that switching the sync off can bring the free delay
        // back.
        sync.freeValue = value;
        if (! sync.syncOn)
            s.delayMs.set (value);
    }
    else if (name == "fFdbk")
        s.feedbackSmoother.set (value);
    else if (name == "fFdbkHighCut")
        s.highCutSmoother.set (value);
    else if (name == "iMode")
        s.mode.set (static_cast<uint8_t> (static_cast<uint32_t> (DigitalFXCore<T>::toInteger (value)) & 0xffu));
    else
    {
        // The tempo is kept at float precision in both sample types.
        const T v = name == "fTempo" ? static_cast<T> (static_cast<float> (value)) : value;
        sync.setParameter (name, v, [&] { s.delayMs.set (syncedDelayMs()); }, [&] { s.delayMs.set (sync.freeValue); });
    }
}

// At 44100 Hz a delay of 0 ms gives a dry read at 749, so 748 samples are reported; at 1000 ms the
// dry read is at 1 and the result is 0.
template <typename T>
int ZEPH_ChordWhammy<T>::latencySamples() const
{
    // From the values asked for, as the next control tick applies them: a
    // host asks right after a prepare, before any sample has played.
    const T fs = settings.sampleRate.value;
    if (! (fs > T (0)))
        return 0;
    uint64_t echo = 1, dry = 1;
    ChordWhammyEngine<T>::delaysFor (settings.delayMs.value, fs, echo, dry);
    // The dry line is read after its write: a read at 1 is no delay.
    return dry > 1 ? static_cast<int> (dry - 1) : 0;
}

// The pedal's glide advances here so that refresh, which asks needsUpdate right after, sees the
// new position within the same tick.
template <typename T>
bool ZEPH_ChordWhammy<T>::controlTick()
{
    if (! DigitalFXCore<T>::controlTick())
        return false;
    if (pitchSmoother.moving)
    {
        pitchSmoother.tick (pitchSmootherCoeffs);
        settings.pitchPosition.set (pitchSmoother.current);
    }
    return true;
}

// The mixer gains and the dry line's geometry are not part of copyConfigurationFrom, so they are
// carried over here. When the sizes agree, the right line's current delay and running fade are
// left alone.
template <typename T>
void ZEPH_ChordWhammy<T>::followLeft()
{
    auto& l = engines[0];
    auto& r = engines[1];
    r.copyConfigurationFrom (l);
    r.mixer.dryGain = l.mixer.dryGain;
    r.mixer.wetGain = l.mixer.wetGain;
    if (r.dryLine.size() != l.dryLine.size())
    {
        r.dryLine.adoptGeometry (l.dryLine);
        r.dryLine.targetDelay = r.dryLine.currentDelay = l.dryLine.currentDelay;
        r.dryLine.fading = false;
    }
    r.dryLine.fadeStep = l.dryLine.fadeStep;
    r.dryDelay = l.dryDelay;
}

template <typename T>
void ZEPH_ChordWhammy<T>::refresh()
{
    if (controlTick() && settings.needsUpdate())
    {
        engines[0].update (settings, kControlInterval);
        // Also in mono, so a later switch to stereo finds the right engine
        // at the left one's rate and interval.
        followLeft();
    }
}

template <typename T>
void ZEPH_ChordWhammy<T>::processMono (T& sample)
{
    // A non-finite sample is replaced by silence before it can enter the delay lines, where
    // feedback would keep it circulating.
    T pair[2] = { std::isfinite (sample) ? sample : T (0), T (0) };
    pair[1] = pair[0];
    refresh();
    engines[0].process (pair);
    sample = pair[0];
}

template <typename T>
void ZEPH_ChordWhammy<T>::processStereo (T& left, T& right)
{
    T l[2] = { std::isfinite (left) ? left : T (0), T (0) };
    T r[2] = { std::isfinite (right) ? right : T (0), T (0) };
    l[1] = l[0];
    r[1] = r[0];
    refresh();
    // processPair averages the two slots of each channel, so both must hold the sample for it to
    // keep its level.
    ChordWhammyEngine<T>::processPair (engines[0], engines[1], l, r);
    left = l[0];
    right = r[0];
}

template class ZEPH_ChordWhammy<float>;
template class ZEPH_ChordWhammy<double>;

void registerChordWhammyCircuit()
{
    qv::fx::registerModel<ChordWhammycircuit> ("ChordWhammycircuit", "Chord Whammy", "ZEPHFXModels",
                                               "Chord Whammy Circuit", "220607");
}
