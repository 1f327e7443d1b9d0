#include "models/effects/pitch/octaveupengine.h"

#include "models/effects/core/fxsmoothing.h"

namespace
{
// A voice's level stage and gain set straight to its level, as at a new rate.
template <typename Level, typename Stage, typename T>
void restLevel (const Level& level, Stage& stage, T fs, T& gain) noexcept
{
    stage.sampleRate = { fs, fs, false };
    stage.gain = { level.current, level.current, false };
    gain = level.current;
}

// A voice's level one glide step on, handed to its level stage.
template <typename Level, typename Stage, typename Coeffs, typename T>
void glideLevel (Level& level, Stage& stage, const Coeffs& coeffs, T& gain) noexcept
{
    level.tick (coeffs);
    stage.gain.set (level.current);
    if (stage.gain.testChanged())
        stage.gain.apply();
    gain = level.current;
}
} // namespace

template <typename T>
void OctaveUpEngine<T>::rebuildVoice (FxPitchShifter<T>& voice, FxPitchShifterSettings<T>& vs, T fs, T ratio) noexcept
{
    vs = FxPitchShifterSettings<T>();
    vs.init (fs, ratio, kMinFrequency, T (0));
    // A rebuild re-sizes the lines within what reserve set aside and clears
    // them; the reset clears the filters and heads' memories as a new voice
    // would have them.
    voice.updateSettings (vs, 1);
    voice.resetFrom (voice);
}

template <typename T>
void OctaveUpEngine<T>::applyMix (OctaveUpSettings<T>& s) noexcept
{
    auto& m = s.mixer;
    if (m.sampleRate.changed || m.mixLaw.changed || m.law == nullptr)
    {
        m.sampleRate.apply();
        m.mixLaw.apply();
        m.law = FxCrossfader<T>::lawFor (m.mixLaw.applied);
    }
    m.mix = { s.mix.current, s.mix.current, false };
    m.law (s.mix.current, dryGain, wetGain);
}

template <typename T>
void OctaveUpEngine<T>::update (OctaveUpSettings<T>& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.levelA.snap();
        s.levelB.snap();
        s.mix.snap();
        s.up.apply();
        const T fs = s.sampleRate.applied;
        rebuildVoice (voiceA, s.voiceASettings, fs, ratioA (s.up.applied));
        rebuildVoice (voiceB, s.voiceBSettings, fs, ratioB (s.up.applied));
        restLevel (s.levelA, s.levelStageA, fs, gainA);
        restLevel (s.levelB, s.levelStageB, fs, gainB);
        s.mixer.sampleRate = { fs, fs, true };
        s.mixer.mixLaw = { uint8_t (FxMixEqualPower), s.mixer.mixLaw.applied, true };
        applyMix (s);
        // The glides of the new rate count its own ticks.
        s.coeffs.controlInterval = 0;
    }

    if (s.up.changed)
    {
        s.up.apply();
        s.voiceASettings.ratio.set (ratioA (s.up.applied));
        s.voiceBSettings.ratio.set (ratioB (s.up.applied));
        voiceA.updateSettings (s.voiceASettings, 1);
        voiceB.updateSettings (s.voiceBSettings, 1);
    }

    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));

    if (s.levelA.moving)
        glideLevel (s.levelA, s.levelStageA, s.coeffs, gainA);
    if (s.levelB.moving)
        glideLevel (s.levelB, s.levelStageB, s.coeffs, gainB);
    if (s.mix.moving)
    {
        s.mix.tick (s.coeffs);
        applyMix (s);
    }
}

template struct OctaveUpEngine<float>;
template struct OctaveUpEngine<double>;
