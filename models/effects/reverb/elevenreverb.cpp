/*
 * Wraps the reverb engine as an effect with room, decay, tone, pre-delay and mix controls.
 * setParameter() only records a value; update() applies it, scales the room table's figures by the
 * knobs and passes the result to the engine. A new room or rate rebuilds the engine and ends the
 * tail, while knob moves change it in place, the pre-delay by a glide. The pre-delay may use only
 * what the room's longest tap leaves of the early lines.
 */
#include "models/effects/reverb/elevenreverb.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxvarnumber.h"
#include "models/effects/reverb/elevenreverbdefaults.h"
#include "models/effects/reverb/elevenreverbregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kPreDelayGlideSeconds = 0.125f;
// Highest corner as a share of the sample rate, just below half: 23999.52 Hz at 48000 Hz.
constexpr float kCornerLimit = 0.49999f;
constexpr float kEarlyLineMs = 750.0f;

float knobFactor (float knob) noexcept
{
    return reverb11ToneCurve().evaluate (knob);
}

// The longest tap a room reads on its early lines without pre-delay, in ms:
// the last early reflection, the last feed tap, the direct taps.
float longestTapMs (const Reverb11Room& r) noexcept
{
    const float k = reverb11SizeFactor (r.size);
    float longest = 0.0f;
    const auto* pattern = reverb11EarlyPatterns[r.earlyPattern < kReverb11PatternCount ? r.earlyPattern : 0];
    for (int i = 0; i < 6; ++i)
        longest = std::max (longest, r.earlyTimeScale * pattern[i][0] * 1000.0f + r.earlyOffsetMs);
    // The same formulas as in configureFeed(), with the largest feed multiplier. If they drift
    // apart, the pre-delay limit no longer matches the taps that are really read.
    const float g = (fxClampTo (r.size, 2.0f, 38.0f) - 2.0f) * 6.388889f + 17.8125f;
    const float spreadSeconds = (g * r.feedSpread + 28.0f) / g * k;
    longest = std::max (longest, r.lateOffsetMs + 0.4080952f * spreadSeconds * 1000.0f);
    longest = std::max (longest, r.lateOffsetMs + 0.000634921f * k * 1000.0f);
    return longest;
}
} // namespace

template <typename T>
ZEPH_Reverb11<T>::ZEPH_Reverb11()
{
    const auto& d = reverb11Defaults();
    this->parameters.clear();
    this->addParameter ("fDecay", d.fDecay);
    this->addParameter ("fTone", d.fTone);
    this->addParameter ("fPreDelay", d.fPreDelay);
    this->addParameter ("fMix", d.fMix);
    this->addParameter ("iMode", juce::var (static_cast<int> (d.iMode)));
    this->addParameter ("iTails", juce::var (static_cast<int> (d.iTails)));
    this->addParameter ("iReverbList", d.iReverbList);

    mode = static_cast<int> (d.iMode);
    // The rate and the room are marked changed here, so the first update() builds the whole
    // engine.
    settings.sampleRate.set (fxNumber<float> (d.nominalSampleRate));
    settings.room.set (static_cast<uint8_t> (mode & 0xff));
    settings.decay.set (fxNumber<float> (d.fDecay));
    settings.tone.set (fxNumber<float> (d.fTone));
    settings.preDelay.target = fxNumber<float> (d.fPreDelay);
    settings.preDelay.current = 0.0f;
    settings.preDelay.moving = true;
    settings.mix.set (fxNumber<float> (d.fMix));
    // Memory for the lines is taken before update() lays them out. This covers the nominal rate
    // only; prepare() reserves for higher ones.
    engine.reserve (fxNumber<float> (d.nominalSampleRate));
    update (1);
    update (1);
}

template <typename T>
uint32_t ZEPH_Reverb11<T>::roomFor (int32_t m) noexcept
{
    // Only the low byte counts, as in setParameter(): mode 256 becomes room 0. A byte past the
    // table also gives room 0.
    const auto room = static_cast<uint32_t> (static_cast<uint32_t> (m) & 0xffu);
    return room < uint32_t (kReverb11RoomCount) ? room : 0u;
}

template <typename T>
float ZEPH_Reverb11<T>::preDelayLimitMs (uint32_t room) noexcept
{
    // A room whose longest tap is at 500 ms leaves 250 ms of pre-delay; one that already fills the
    // line leaves none.
    return std::max (0.0f, kEarlyLineMs - longestTapMs (reverb11Room (room)));
}

template <typename T>
void ZEPH_Reverb11<T>::update (unsigned interval)
{
    auto& s = settings;
    auto& e = s.engine;
    const Reverb11Room& room = reverb11Room (s.room.value);
    // Reads the applied room at the time of the call, so it must be called after the room is
    // applied. It limits the gliding value, not the target.
    auto usedPreDelay = [&] {
        return fxClampTo (s.preDelay.current, 0.0f, preDelayLimitMs (s.room.applied));
    };

    if (s.sampleRate.changed || s.room.changed)
    {
        // A new rate or room lays the engine anew: the tail stops and the
        // pre-delay lands at once.
        s.sampleRate.apply();
        s.room.apply();
        s.decay.apply();
        s.tone.apply();
        s.mix.apply();
        s.preDelay.snap();
        const float fs = s.sampleRate.applied;
        const float pre = usedPreDelay();
        Reverb11Room r = room;
        r.decaySeconds = room.decaySeconds * knobFactor (s.decay.applied);
        r.dampingHz = std::min (room.dampingHz * knobFactor (s.tone.applied), kCornerLimit * fs);
        r.toneHz = std::min (room.toneHz * knobFactor (s.tone.applied), kCornerLimit * fs);
        r.earlyOffsetMs = room.earlyOffsetMs + pre;
        r.lateOffsetMs = room.lateOffsetMs + pre;
        r.mix = s.mix.applied;
        // A fresh record drops changes still waiting from the old room. Setting the rate then
        // sends configure() down its full path.
        e = Reverb11EngineSettings {};
        e.room.setAll (r);
        e.sampleRate.set (fs);
        engine.configure (e);
        // Makes the glide coefficients be computed again below, as they depend on the rate.
        s.coeffs.controlInterval = 0;
    }
    const float fs = s.sampleRate.applied;
    const Reverb11Room& r = reverb11Room (s.room.applied);
    if (interval != s.coeffs.controlInterval)
        s.coeffs = makeCeilSmootherCoeffs (fs, interval, kPreDelayGlideSeconds);

    // Marks only real differences. Once the pre-delay has reached its limit, further glide steps
    // thus leave the taps as they are.
    const auto forward = [] (FxTrackedValue<float>& to, float v) {
        if (! (to.value == v))
            to.set (v);
    };
    if (s.decay.changed)
    {
        s.decay.apply();
        // The knob multiplies the room's own decay rather than replacing it, so each room keeps
        // its character at any setting.
        forward (e.room.decaySeconds, r.decaySeconds * knobFactor (s.decay.applied));
        engine.configure (e);
    }
    if (s.tone.changed)
    {
        s.tone.apply();
        // One tone knob moves both the tank's damping and the output low-pass. Each is limited
        // after the multiplication, since the factor can push a corner past half the rate.
        forward (e.room.dampingHz, std::min (r.dampingHz * knobFactor (s.tone.applied), kCornerLimit * fs));
        forward (e.room.toneHz, std::min (r.toneHz * knobFactor (s.tone.applied), kCornerLimit * fs));
        engine.configure (e);
    }
    if (s.preDelay.moving || s.preDelay.countdown != 0)
    {
        s.preDelay.tick (s.coeffs);
        const float pre = usedPreDelay();
        // Early and late offsets get the same pre-delay, so the gap between reflections and tail
        // stays constant during the glide.
        forward (e.room.earlyOffsetMs, r.earlyOffsetMs + pre);
        forward (e.room.lateOffsetMs, r.lateOffsetMs + pre);
        engine.configure (e);
    }
    if (s.mix.changed)
    {
        s.mix.apply();
        forward (e.room.mix, s.mix.applied);
        engine.configure (e);
    }
}

template <typename T>
void ZEPH_Reverb11<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    // Every line sized for the highest rate a module runs a core at, so the
    // rebuild of a later rate or room only re-lays them.
    engine.reserve (std::max (fs, fxMaxSampleRate<float>));
    this->prepareSettings (settings, fs);
}

template <typename T>
void ZEPH_Reverb11<T>::reset()
{
    // The engine is its own source: the configuration stays and the tail is cleared.
    engine.resetFrom (engine);
}

template <typename T>
void ZEPH_Reverb11<T>::processMono (T& sample)
{
    applyIfChanged();
    // A NaN or infinity would stay in the feedback paths long after the sample, so it enters as
    // silence.
    float left = std::isfinite (sample) ? sample : 0.0f;
    float right = left;
    engine.process (left, right);
    sample = (left + right) * 0.5f;
}

template <typename T>
void ZEPH_Reverb11<T>::processStereo (T& left, T& right)
{
    applyIfChanged();
    if (! std::isfinite (left))
        left = 0.0f;
    if (! std::isfinite (right))
        right = 0.0f;
    engine.process (left, right);
}

template <typename T>
void ZEPH_Reverb11<T>::setParameter (const juce::String& name, T value)
{
    // Such a value is dropped and the previous setting stays in force.
    if (! std::isfinite (value))
        return;
    if (name == "iMode")
    {
        mode = fxSaturatingCast<int32_t> (value);
        settings.room.set (static_cast<uint8_t> (static_cast<uint32_t> (mode) & 0xffu));
    }
    else if (name == "fDecay")
        settings.decay.set (value);
    else if (name == "fTone")
        settings.tone.set (value);
    else if (name == "fPreDelay")
        settings.preDelay.set (value);
    else if (name == "fMix")
        settings.mix.set (value);
}

template <typename T>
bool ZEPH_Reverb11<T>::queryStaticText (const juce::String& name, const char*& text)
{
    text = nullptr;
    if (name != "iReverbList")
        return false;
    // The name of the room that plays: a mode past the table names record 0.
    text = reverb11RoomName (roomFor (mode));
    return true;
}

template <typename T>
double ZEPH_Reverb11<T>::tailSeconds() const
{
    // Taps on the early lines, then the tank's decay: its slowest band
    // falls 60 dB in about 1.04 times its reverberation time, the loop's
    // length over its time constant; a tenth more for the diffusion.
    const auto& s = settings;
    // Goes by the stored mode and not by the applied room, so a room change that is still waiting
    // already counts.
    const auto& r = reverb11Room (roomFor (mode));
    const float pre = std::clamp (std::max (s.preDelay.target, s.preDelay.current), 0.0f,
                                  preDelayLimitMs (roomFor (mode)));
    const double taps = 0.001 * static_cast<double> (pre + longestTapMs (r));
    // The 1 keeps the estimate from falling below the room's nominal decay when all three ratios
    // are smaller.
    const double slowest = std::max ({ r.lowDecayRatio, r.midDecayRatio, r.highDecayRatio, 1.0f });
    const double decay = static_cast<double> (r.decaySeconds * knobFactor (std::max (s.decay.value, s.decay.applied)));
    // With taps at 0.3 s, a decay of 2 s and a slowest ratio of 1 this is 0.3 + 1.15 * 1.04 * 2 =
    // 2.692 s, unless the cap is lower.
    return std::min (kFxMaxTailSeconds, taps + 1.15 * 1.04 * slowest * decay);
}

// The member definitions live in this source file, so only the float version can be linked from
// elsewhere.
template class ZEPH_Reverb11<float>;

void registerReverb11Circuit()
{
    qv::fx::registerModel<reverb11ZEPH_circuit> ("reverb11ZEPH_circuit", "Eleven Reverb", "ZEPHFXModels",
                                                 "Eleven Reverb Circuit", "220809");
}
