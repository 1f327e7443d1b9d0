/*
 * Turns the panner's parameters into the values its engine uses on each sample. setParameter
 * stores scaled values in the settings; PannerEngine::applySettings then turns whatever is flagged
 * there into gains, channel delays, LFO settings and depth, which the inline process reads. Flags
 * carry the state between the two sides, and a new sample rate raises most of them again so that
 * one call rebuilds what depends on it. reserveLines has to provide the memory before
 * applySettings configures the lines.
 */
#include "models/effects/modulation/panner.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/modulation/pannerdefaults.h"
#include "models/effects/modulation/pannerregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
T number (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

constexpr float kLevel = 0.70794576f; // -3 dB

template <typename T>
uint64_t lineLength (T fs) noexcept
{
    return FxDelaySettings<T>::lengthFor (fs, T (0.1));
}

void writeIfDifferent (FxTrackedValue<float>& entry, float v) noexcept
{
    if (entry.value != v)
    {
        entry.value = v;
        entry.changed = true;
    }
}
} // namespace

template <typename T>
void PannerEngine<T>::applySettings (PannerSettings<T>& s, uint64_t controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        s.level.snap();
        s.pan.snap();
        s.shape.snap();
        s.delay.apply();
        s.rate.apply();

        // Within what prepare reserved, so no allocation here.
        s.lineLength = lineLength (fs);
        FxCrossfadeDelaySettings<T> geometry;
        geometry.init (fs, T (0.1), T (0.1));
        left.line.configure (geometry);
        geometry.init (fs, T (0.1), T (0.1));
        right.line.configure (geometry);

        s.rateSwitchPhase = 0.1f;
        s.lfo = fxLfoSettingsFor (static_cast<float> (fs), FxLfoShape::trapezoid, static_cast<float> (s.rate.applied));
        lfo.reset();
        lfo.update (s.lfo);

        // Each block below runs only when flagged, so the flags go up again even for values that
        // were just snapped or applied; gains, sample delays, depth and morph are then derived
        // afresh.
        s.level.moving = true;
        s.delay.changed = true;
        s.depth.moving = true;
        s.shape.moving = true;
        s.coeffs.controlInterval = 0;
    }

    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs<T> (s.sampleRate.applied, unsigned (controlInterval), T (0.125));

    if (s.level.moving || s.pan.moving)
    {
        s.level.tick (s.coeffs);
        s.pan.tick (s.coeffs);
        // Past either end the law would swing back towards the centre.
        const float p = fxClampTo (static_cast<float> (s.pan.current), -1.0f, 1.0f);
        // Maps -1 .. 1 to a quarter turn, so the squares of the two gains keep the same sum at
        // every position. The root of 2 in level makes the centre come out at the level itself:
        // 0.70795 x 1.41421 x cos (pi / 4) = 0.70795 a side, against about 1.0012 and 0 at hard
        // left.
        const float angle = (p + 1.0f) * 0.78539819f;
        const float level = static_cast<float> (s.level.current) * 1.4142135f;
        left.gain = T (std::cos (angle) * level);
        right.gain = T (std::sin (angle) * level);
    }

    if (s.delay.changed)
    {
        s.delay.apply();
        const T seconds = fxClampTo (std::abs (s.delay.applied), T (0), T (ZEPH_Panner<T>::kMaxDelaySeconds));
        // A delay of -0.005 s at 48 kHz gives 240 samples on the left and 0 on the right; at
        // exactly 0 neither side is held back.
        const auto d = static_cast<uint64_t> (std::round (seconds * s.sampleRate.applied));
        left.delay = s.delay.applied < T (0) ? d : 0u;
        right.delay = s.delay.applied > T (0) ? d : 0u;
    }

    // A stopped oscillator never comes round to the start of a cycle, so it
    // takes a new rate at once.
    if (s.rate.changed && (lfo.phase < s.rateSwitchPhase || ! (lfo.increment > 0.0f)))
    {
        // Until the phase is inside the window rate.changed stays raised, so a later call takes
        // the newest rate. The window has some width because the phase is looked at only when this
        // runs, not on every sample.
        s.rate.apply();
        writeIfDifferent (s.lfo.rate, static_cast<float> (s.rate.applied));
        lfo.update (s.lfo);
    }

    if (s.depth.moving)
    {
        s.depth.tick (s.coeffs);
        // Beyond full depth the quieter side would turn over in phase.
        const T d = fxClampTo (s.depth.current, T (-1), T (1));
        // Squaring drops the sign, so -0.5 and 0.5 both give 0.25, which leaves the quieter side
        // at 0.75 of its gain.
        depth = d * d;
    }

    if (s.shape.moving)
    {
        s.shape.tick (s.coeffs);
        const float shape = fxClampTo (static_cast<float> (s.shape.current), 0.0f, 1.0f);
        // Shape 0 .. 1 becomes morph 0.1 .. 1, so 0.5 gives 0.55.
        writeIfDifferent (s.lfo.morph, shape * 0.9f + 0.1f);
        lfo.update (s.lfo);
    }
}

template <typename T>
void PannerEngine<T>::clear() noexcept
{
    // Phase 0 also lies inside the rate-switch window, so a waiting rate can be taken at the next
    // applySettings.
    lfo.phase = 0.0f;
    left.line.resetCrossfadeFrom (left.line);
    right.line.resetCrossfadeFrom (right.line);
}

template <typename T>
ZEPH_Panner<T>::ZEPH_Panner()
{
    const auto& c = pannerDefaults();
    this->parameters.clear();
    this->addParameter ("fPan", c.fPan);
    this->addParameter ("fRate", c.fRate);
    this->addParameter ("fDepth", c.fDepth);
    this->addParameter ("fDelay", c.fDelay);
    this->addParameter ("fShape", c.fShape);
    this->addParameter ("iSync", c.iSync);
    this->addParameter ("iSyncIndex", c.iSyncIndex);
    this->addParameter ("fTempo", juce::var (120));

    // Comes before the settings are filled, as s.rate starts from sync.freeValue.
    this->startSync (number<T> (c.iSyncIndex), number<T> (c.fRate), number<T> (c.syncedRateMinimumHz),
                     number<T> (c.syncedRateMaximumHz));

    auto& s = settings;
    const T fs = number<T> (c.nominalSampleRate);
    s.coeffs = makeCeilSmootherCoeffs<T> (fs, 1u, T (0.125));
    s.lineLength = lineLength (fs);
    s.rateSwitchPhase = 0.1f;
    s.lfo = fxLfoSettingsFor (static_cast<float> (fs), FxLfoShape::trapezoid, number<float> (c.fRate),
                              0.1f + 0.9f * number<float> (c.fShape));
    // An applied rate of 0 with the flag up sends the first applySettings through the whole
    // sample-rate branch.
    s.sampleRate = { fs, T (0), true };
    s.level.target = s.level.current = T (kLevel);
    s.pan.target = s.pan.current = T (number<double> (c.fPan) * 0.01);
    s.delay = { T (number<double> (c.fDelay) * 0.000001), T (0), true };
    s.rate = { sync.freeValue, T (0), true };
    s.depth.target = s.depth.current = number<T> (c.fDepth);
    s.shape.target = s.shape.current = number<T> (c.fShape);

    this->startEngine (fs);
}

template <typename T>
void ZEPH_Panner<T>::reserveLines (T fs)
{
    // Reserved for the highest supported rate even when fs is lower, so a later rate change within
    // it fits the same memory.
    const auto longest = static_cast<size_t> (lineLength (std::max (fs, fxMaxSampleRate<T>)));
    engine.left.line.reserve (longest);
    engine.right.line.reserve (longest);
}

// Percent becomes -1 .. 1 and microseconds become seconds here, scaled in double before narrowing;
// the range limits are left to applySettings. A name that matches nothing is ignored.
template <typename T>
void ZEPH_Panner<T>::setParameter (const juce::String& name, T value)
{
    if (this->setRateOrSync (name, "fRate", value))
        return;
    if (name == "fDepth")
        settings.depth.set (value);
    else if (name == "fShape")
        settings.shape.set (value);
    else if (name == "fPan")
        settings.pan.set (fxNarrow<T> (static_cast<double> (value) * 0.01));
    else if (name == "fDelay")
        settings.delay.set (fxNarrow<T> (static_cast<double> (value) * 0.000001));
}

template struct PannerEngine<float>;
template struct PannerEngine<double>;
template class ZEPH_Panner<float>;
template class ZEPH_Panner<double>;

void registerPannerCircuit()
{
    qv::fx::registerModel<pannerZEPH_circuit> ("pannerZEPH_circuit", "Auto Panner", "ZEPHFXModels",
                                               "Auto Panner Circuit", "220709");
}
