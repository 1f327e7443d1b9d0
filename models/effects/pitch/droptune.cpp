/*
 * Shifts the pitch of one or two channels by a chosen number of semitones and blends the result
 * with the undelayed input. Setters only record targets and flags in one settings record. On a
 * control tick, applySettings carries what is flagged to both channels' engines and mixers, in the
 * order rate, smoother, kind, mix, level. Audio then runs per sample: input averaged and made
 * finite, engine, mix. Mono uses the first channel alone, while stereo runs both engines as a
 * pair.
 */
#include "models/effects/pitch/droptune.h"

#include "models/effects/pitch/pitchdefaults.h"

#include <algorithm>
#include <cmath>

namespace defaults = qv::fx::pitchdefaults;

template <typename T>
ZEPH_DropTune<T>::ZEPH_DropTune()
{
    this->parameters.clear();
    this->addParameter ("fMix", defaults::dropTuneMix());
    this->addParameter ("fLevel", defaults::dropTuneLevel());
    this->addParameter ("iDropTuneKind", juce::var (defaults::dropTuneKind));

    settings.mixerSettings.mixLaw.set (1);
    settings.mixerSettings.mix.set (T (0.5));
    settings.sampleRate.set (static_cast<T> (static_cast<double> (defaults::nominalSampleRate())));
    settings.kind.set (static_cast<uint8_t> (defaults::dropTuneKind));
    settings.mix.target = settings.mix.current = static_cast<T> (static_cast<double> (defaults::dropTuneMix()));
    settings.mix.moving = true;
    settings.level.target = settings.level.current = static_cast<T> (static_cast<double> (defaults::dropTuneLevel()));
    settings.level.moving = true;

    // Both channels are built and configured together, so the right one
    // plays the shifted signal from the first stereo sample on.
    for (auto& c : channels)
        c.engine.rebuild();
    // Forced by hand, so the first applySettings takes its rate branch whatever set made of the
    // value.
    settings.sampleRate.changed = true;
    applySettings (settings, 1);
    applySettings (settings, 1);
}

template <typename T>
void ZEPH_DropTune<T>::setParameter (const juce::String& name, T value)
{
    // Non-finite numbers are dropped here too, for owners that call the
    // core directly.
    if (! std::isfinite (value))
        return;
    if (name == "fMix")
    {
        // Only the target moves here; applySettings steps the current value towards it on control
        // ticks.
        settings.mix.target = value;
        settings.mix.moving = true;
    }
    else if (name == "fLevel")
    {
        settings.level.target = value;
        settings.level.moving = true;
    }
    else if (name == "iDropTuneKind")
    {
        // The narrowing keeps the low eight bits, so an integer 257 would select kind 1.
        settings.kind.set (static_cast<uint8_t> (static_cast<uint32_t> (DigitalFXCore<T>::toInteger (value))));
    }
}

template <typename T>
void ZEPH_DropTune<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    settings.sampleRate.set (fs);
    // The rebuild for the new rate allocates, so it runs here rather than
    // at the next control tick on the audio thread.
    if (settings.sampleRate.testChanged())
        applySettings (settings, DigitalFXCore<T>::kControlInterval);
    reset();
    this->restartControl (fs);
}

template <typename T>
void ZEPH_DropTune<T>::reset()
{
    // Only engine state is cleared; settings and mixer gains stay as they were.
    for (auto& c : channels)
        c.engine.reset();
}

template <typename T>
bool ZEPH_DropTune<T>::settingsChanged() noexcept
{
    return fxRecordChanged (settings.sampleRate, settings.kind, settings.mix, settings.level);
}

template <typename T>
void ZEPH_DropTune<T>::configureEngines (FxDropTuneEngineSettings<T>& record, int controlInterval)
{
    // The left engine clears the flags it applies; the right one starts from
    // the same flags.
    FxDropTuneEngineSettings<T> forRight = record;
    channels[0].engine.configure (record, controlInterval);
    channels[1].engine.configure (forRight, controlInterval);
}

template <typename T>
void ZEPH_DropTune<T>::applySettings (FxDropTuneSettings<T>& record, int controlInterval)
{
    if (record.sampleRate.changed)
    {
        record.sampleRate.apply();
        const T fs = record.sampleRate.applied;
        // The fresh record drops the level set earlier, which is why level is marked moving at the
        // end of this branch: the level block below then writes it again in the same call.
        record.engineSettings = FxDropTuneEngineSettings<T>::fresh (fs);
        for (auto& c : channels)
            c.engine.rebuild();
        configureEngines (record.engineSettings, controlInterval);

        record.mix.snap();
        record.mixerSettings.sampleRate.set (fs);
        record.mixerSettings.mixLaw.set (1);
        record.mixerSettings.mix.set (std::clamp (record.mix.current, T (0), T (1)));
        for (auto& c : channels)
        {
            // Each mixer gets its own copy, so the second sees the same flags as the first; the
            // shared record is applied once after the loop.
            auto mixerSettings = record.mixerSettings;
            c.mixer.configure (mixerSettings);
        }
        record.mixerSettings.sampleRate.apply();
        record.mixerSettings.mixLaw.apply();
        record.mixerSettings.mix.apply();
        record.mix.moving = true;
        record.level.moving = true;
    }

    if (static_cast<int> (record.smoother.controlInterval) != controlInterval)
        record.smoother = makeSmootherCoeffs<T> (record.sampleRate.applied, static_cast<unsigned> (controlInterval), T (0.125));

    if (record.kind.changed)
    {
        record.kind.apply();
        const T c = semitonesOfKind (record.kind.applied);
        // The step is the pitch ratio minus one: 0 semitones gives 1 - 1 = 0, and a ratio of 0.5
        // gives -0.5.
        const T step = std::pow (defaults::semitoneRatio<T>, c) - T (1);
        for (auto& ch : channels)
        {
            ch.semitones = c;
            ch.engine.delayStep = step;
            ch.engine.semitones = c;
            ch.engine.pitchChanged = true;
        }
        // Must follow the loop, so that both engines already hold the new step and the raised
        // pitchChanged when they are configured.
        configureEngines (record.engineSettings, controlInterval);
    }

    if (record.mix.moving)
    {
        record.mix.tick (record.smoother);
        const T mix = std::clamp (record.mix.current, T (0), T (1));
        auto& m = record.mixerSettings.mix;
        // The flag rises only if the clamped gain differs: a current value going from 1.02 to 1.01
        // stays at 1 and flags nothing.
        if (m.value != mix || m.applied != mix)
        {
            m.value = m.applied = mix;
            m.changed = true;
        }
        for (auto& c : channels)
        {
            auto mixerSettings = record.mixerSettings;
            c.mixer.update (mixerSettings, controlInterval);
        }
        // Cleared only after the loop, since both mixers must see the change.
        m.changed = false;
    }

    if (record.level.moving)
    {
        record.level.tick (record.smoother);
        const T level = record.level.current;
        // Level goes to the engines, not the mixers, and unlike the mix it is not clamped.
        auto& l = record.engineSettings.level;
        if (l.value != level || l.applied != level)
        {
            l.value = l.applied = level;
            l.changed = true;
        }
        configureEngines (record.engineSettings, controlInterval);
    }
}

// Mono and stereo callers pass the same sample twice, so 0.4 and 0.4 average back to 0.4. A
// non-finite result becomes 0, which keeps it out of the engine's state and of the dry path.
template <typename T>
T ZEPH_DropTune<T>::engineInput (T x0, T x1) noexcept
{
    const T a = (x0 + x1) * T (0.5);
    return std::isfinite (a) ? a : T (0);
}

template <typename T>
T ZEPH_DropTune<T>::mixFrame (Channel& channel, T a, T wet) noexcept
{
    // The dry path has no delay: the sample itself.
    return wet * channel.mixer.wetGain + a * channel.mixer.dryGain;
}

template <typename T>
T ZEPH_DropTune<T>::processFrame (Channel& channel, T x0, T x1) noexcept
{
    const T a = engineInput (x0, x1);
    return mixFrame (channel, a, channel.engine.processSample (a));
}

template <typename T>
void ZEPH_DropTune<T>::processMono (T& sample)
{
    // The tick is tested first, so it advances on every sample while the flags are read only when
    // it fires.
    if (this->controlTick() && settingsChanged())
        applySettings (settings, DigitalFXCore<T>::kControlInterval);
    sample = processFrame (channels[0], sample, sample);
}

template <typename T>
void ZEPH_DropTune<T>::processStereo (T& left, T& right)
{
    if (this->controlTick() && settingsChanged())
        applySettings (settings, DigitalFXCore<T>::kControlInterval);
    // The two engines run side by side, as each would alone.
    const T a0 = engineInput (left, left);
    const T a1 = engineInput (right, right);
    // The wet values start as the inputs and processPair replaces them in place; a0 and a1 stay
    // intact for the dry path.
    T wet0 = a0, wet1 = a1;
    FxDropTunePitchEngine<T>::processPair (pairTables, channels[0].engine, channels[1].engine, wet0, wet1);
    left = mixFrame (channels[0], a0, wet0);
    right = mixFrame (channels[1], a1, wet1);
    // Runs after both outputs are formed, so the second engine's alignment to the first can be
    // heard from the next sample at the earliest.
    channels[1].engine.alignSplicedHeads (channels[0].engine);
}

// The member definitions live in this source file, so other sample types need their own
// instantiation here to link.
template class ZEPH_DropTune<float>;
template class ZEPH_DropTune<double>;
