/*
 * Runs the signal through six biquads in series and turns parameter changes into coefficient
 * updates at control ticks. setParameter stores unclamped values in the settings, and the next
 * control tick with a pending change passes them to updateSettings. That applies rate, types,
 * gains, frequencies and Qs in this order, because a rate change raises the flags of the later
 * stages and a type change raises its band's gain, frequency and Q flags. Limits are applied where
 * a section is written, so the settings keep the wider value.
 */
#include "models/effects/eq/paraeq.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxsections.h"
#include "models/effects/core/fxvarnumber.h"
#include "models/effects/eq/paraeqdefaults.h"
#include "models/effects/eq/paraeqregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
// The section kinds of an outer band's type: the band's own and its second
// section's. Bytes outside 1 .. 5 are the shelf.
struct TypeRow
{
    uint8_t kind;
    // Anything but a pass-through here is how rebuildOuterBand recognises the fourth-order cut.
    uint8_t secondKind;
    // False for the cuts, whose sections are started with gain 0.
    bool usesGain;
};

// The low band cuts with a highpass and the high band with a lowpass, so type 3 is a highpass when
// low is true and a lowpass otherwise.
TypeRow rowOf (uint8_t type, bool low) noexcept
{
    switch (type)
    {
        case 1: return { FxBiquadPeaking, FxBiquadPassThrough, true };
        case 2:
            return { low ? uint8_t (FxBiquadFirstOrderHighpass) : uint8_t (FxBiquadFirstOrderLowpass),
                     FxBiquadPassThrough, false };
        case 3: return { low ? uint8_t (FxBiquadHighpass) : uint8_t (FxBiquadLowpass), FxBiquadPassThrough, false };
        case 4:
        {
            // Two second-order sections of the same kind in series make the fourth-order slope.
            const uint8_t k = low ? uint8_t (FxBiquadHighpass) : uint8_t (FxBiquadLowpass);
            return { k, k, false };
        }
        case 5: return { FxBiquadNotch, FxBiquadPassThrough, true };
        default: return { low ? uint8_t (FxBiquadLowShelf) : uint8_t (FxBiquadHighShelf), FxBiquadPassThrough, true };
    }
}
} // namespace

// A corner of 0 or below is raised to 1 Hz before the upper limit applies. A request for 30000 Hz
// at 44.1 kHz comes out no higher than 0.45 * 44100 = 19845 Hz.
float ParaEQChannel::usableFrequency (float f, float rate) noexcept
{
    return fxHeldCorner (std::max (f, 1.0f), rate);
}

// A Q of 0 becomes 0.01 and a Q of 500 becomes 100.
float ParaEQChannel::usableQ (float q) noexcept
{
    return std::clamp (q, 0.01f, 100.0f);
}

float ParaEQChannel::usableGain (float g) noexcept
{
    // +-60 dB: far past any knob, and a shelf of gain 0 or inf has no design.
    return std::clamp (g, 0.001f, 1000.0f);
}

// Restarts both sections of one outer band for its applied type, then raises the band's flags so
// that the gain, frequency and Q stages later in the same updateSettings pass write over this
// start. The rate and the type must already be applied.
void ParaEQChannel::rebuildOuterBand (ParaEQSettings& s, bool low) noexcept
{
    const std::size_t b = low ? 0 : 3;
    const std::size_t second = low ? kBand1Second : kBand4Second;
    const uint8_t type = low ? s.type1.applied : s.type4.applied;
    const float q = low ? s.q1.applied : s.q4.applied;
    const float rate = s.sampleRate.applied;
    const auto row = rowOf (type, low);
    const float f = usableFrequency (s.freq[b].current, rate);
    const float g = row.usesGain ? usableGain (s.gain[b].current) : 0.0f;
    const bool fourthOrder = row.secondKind != FxBiquadPassThrough;

    // A fourth-order pair starts with Q 0.7 in both halves; applyOuterQ then gives them their
    // unequal Qs, triggered by the changed flag raised below.
    s.sections[b].init (rate, row.kind, f, g, fourthOrder ? 0.7f : usableQ (q), 1.0f);
    // Both branches set the second section, since a band leaving type 4 would otherwise go on
    // filtering twice.
    if (fourthOrder)
        s.sections[second].init (rate, row.secondKind, f, 0.0f, 0.7f, 1.0f);
    else
        s.sections[second].init (rate, FxBiquadPassThrough, 1.0f, 1.0f, 1.0f, 1.0f);
    sections[b].init (s.sections[b]);
    sections[second].init (s.sections[second]);

    (low ? s.q1 : s.q4).changed = true;
    s.gain[b].moving = true;
    s.freq[b].moving = true;
}

void ParaEQChannel::applyOuterQ (ParaEQSettings& s, bool low) noexcept
{
    auto& entry = low ? s.q1 : s.q4;
    entry.apply();
    const std::size_t b = low ? 0 : 3;
    const std::size_t second = low ? kBand1Second : kBand4Second;
    const uint8_t type = low ? s.type1.applied : s.type4.applied;
    const float q = entry.applied;
    if (type == 4)
    {
        // Only a fraction of a Q's excess over 1 reaches the pair, so a high
        // Q gives a resonant peak rather than a spike; at 0.707 the pair is a
        // fourth-order Butterworth.
        const float mapped = q > 1.0f ? (q - 1.0f) * 0.17777778f + 1.0f : q;
        // The factors turn a Q of 0.707 into about 0.541 and 1.306, the two section Qs of that
        // Butterworth. A Q of 10 is first mapped to 9 * 0.1778 + 1 = 2.6, which gives about 1.99
        // and 4.80.
        fxWriteApplied (s.sections[b].q, usableQ (mapped * 0.765366912f));
        fxWriteApplied (s.sections[second].q, usableQ (mapped * 1.84775877f));
        sections[b].update (s.sections[b], 1);
        sections[second].update (s.sections[second], 1);
    }
    else
    {
        fxWriteApplied (s.sections[b].q, usableQ (q));
        sections[b].update (s.sections[b], 1);
    }
}

void ParaEQChannel::updateSettings (ParaEQSettings& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        // The section designs depend on the rate, so the stages below must run again even for
        // values that have not changed.
        for (auto& g : s.gain)
            g.moving = true;
        for (auto& f : s.freq)
            f.moving = true;
        s.q2.moving = s.q3.moving = true;
        s.q1.changed = s.q4.changed = true;
        s.type1.changed = s.type4.changed = true;
        const float rate = s.sampleRate.applied;
        // Only the two middle bells are started here; the outer bands are started by
        // rebuildOuterBand through their type flags.
        for (std::size_t b : { std::size_t (1), std::size_t (2) })
        {
            const auto& q = b == 1 ? s.q2 : s.q3;
            s.sections[b].init (rate, FxBiquadPeaking, usableFrequency (s.freq[b].current, rate),
                                usableGain (s.gain[b].current), usableQ (q.current), 1.0f);
            sections[b].init (s.sections[b]);
        }
        // Interval 0 differs from the intervals callers pass, so the glide coefficients are remade
        // for the new rate just below.
        s.smootherCoeffs.controlInterval = 0;
    }
    if (s.smootherCoeffs.controlInterval != controlInterval)
        s.smootherCoeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, 0.125f);

    if (s.type1.changed)
    {
        s.type1.apply();
        rebuildOuterBand (s, true);
    }
    if (s.type4.changed)
    {
        s.type4.apply();
        rebuildOuterBand (s, false);
    }

    const float rate = s.sampleRate.applied;
    for (std::size_t b = 0; b < 4; ++b)
    {
        if (! s.gain[b].moving)
            continue;
        s.gain[b].tick (s.smootherCoeffs);
        fxWriteSnapped (s.sections[b].gain, usableGain (s.gain[b].current));
        sections[b].update (s.sections[b], 1);
    }
    for (std::size_t b = 0; b < 4; ++b)
    {
        if (! s.freq[b].moving)
            continue;
        s.freq[b].tick (s.smootherCoeffs);
        const float f = usableFrequency (s.freq[b].current, rate);
        fxWriteSnapped (s.sections[b].frequency, f);
        sections[b].update (s.sections[b], 1);
        if (b == 0 || b == 3)
        {
            // Both halves of a fourth-order cut must share one corner, so the second section
            // follows each frequency step of its band, also while it is a pass-through.
            const std::size_t second = b == 0 ? kBand1Second : kBand4Second;
            fxWriteSnapped (s.sections[second].frequency, f);
            sections[second].update (s.sections[second], 1);
        }
    }
    if (s.q1.changed)
        applyOuterQ (s, true);
    if (s.q4.changed)
        applyOuterQ (s, false);
    for (std::size_t b : { std::size_t (1), std::size_t (2) })
    {
        auto& q = b == 1 ? s.q2 : s.q3;
        if (! q.moving)
            continue;
        q.tick (s.smootherCoeffs);
        fxWriteApplied (s.sections[b].q, usableQ (q.current));
        sections[b].update (s.sections[b], 1);
    }
}

template <typename T>
ZEPH_ParaEQ<T>::ZEPH_ParaEQ()
{
    const auto& d = paraEQDefaults();
    const juce::var* gains[] = { &d.fGain1, &d.fGain2, &d.fGain3, &d.fGain4 };
    const juce::var* freqs[] = { &d.fFreq1, &d.fFreq2, &d.fFreq3, &d.fFreq4 };
    settings.sampleRate.set (fxNumber<float> (d.nominalSampleRate));
    for (std::size_t b = 0; b < 4; ++b)
    {
        settings.gain[b].startAt (fxGainOfDecibels (fxNumber<float> (*gains[b])));
        settings.freq[b].startAt (fxNumber<float> (*freqs[b]));
    }
    settings.q1.set (fxNumber<float> (d.fQ1));
    settings.q2.startAt (fxNumber<float> (d.fQ2));
    settings.q3.startAt (fxNumber<float> (d.fQ3));
    settings.q4.set (fxNumber<float> (d.fQ4));
    settings.type1.set (static_cast<uint8_t> (static_cast<int> (d.iType1)));
    settings.type4.set (static_cast<uint8_t> (static_cast<int> (d.iType4)));

    this->parameters.clear();
    this->addParameter ("fGain1", d.fGain1);
    this->addParameter ("fFreq1", d.fFreq1);
    this->addParameter ("fQ1", d.fQ1);
    this->addParameter ("fGain2", d.fGain2);
    this->addParameter ("fFreq2", d.fFreq2);
    this->addParameter ("fQ2", d.fQ2);
    this->addParameter ("fGain3", d.fGain3);
    this->addParameter ("fFreq3", d.fFreq3);
    this->addParameter ("fQ3", d.fQ3);
    this->addParameter ("fGain4", d.fGain4);
    this->addParameter ("fFreq4", d.fFreq4);
    this->addParameter ("fQ4", d.fQ4);
    this->addParameter ("iType1", juce::var (static_cast<int> (d.iType1)));
    this->addParameter ("iType4", juce::var (static_cast<int> (d.iType4)));

    // Updating at interval 1 gives the sections a design before the first prepare. The glide
    // coefficients are remade once a different interval arrives.
    eq.updateSettings (settings, 1);
    eq.updateSettings (settings, 1);
}

template <typename T>
void ZEPH_ParaEQ<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void ZEPH_ParaEQ<T>::reset()
{
    // Only the sections are reset; settings, targets and glides under way stay as they are.
    eq.reset();
}

template <typename T>
void ZEPH_ParaEQ<T>::processMono (T& sample)
{
    applyIfChanged();
    sample = eq.process (sample);
}

template <typename T>
void ZEPH_ParaEQ<T>::processStereo (T& left, T& right)
{
    // Inputs of 1.0 and 0.5 are filtered as 0.75, so one set of filter states serves both sides.
    const T m = (left + right) * T (0.5);
    applyIfChanged();
    left = right = eq.process (m);
}

template <typename T>
void ZEPH_ParaEQ<T>::setParameter (const juce::String& name, T value)
{
    // std::clamp lets a NaN through, so without this check one bad value could reach the recursive
    // filters and stay in their state.
    if (! std::isfinite (value))
        return;
    static const char* const gainNames[] = { "fGain1", "fGain2", "fGain3", "fGain4" };
    static const char* const freqNames[] = { "fFreq1", "fFreq2", "fFreq3", "fFreq4" };
    for (std::size_t b = 0; b < 4; ++b)
    {
        if (name == gainNames[b])
        {
            // The dB value becomes a linear factor here, so the glide runs over linear gain: 6 dB
            // is stored as about 1.995.
            settings.gain[b].set (fxGainOfDecibels (value));
            return;
        }
        if (name == freqNames[b])
        {
            settings.freq[b].set (value);
            return;
        }
    }
    // The low byte of the saturated truncation: -1 is 255, a shelf.
    const auto typeOf = [] (T v) { return static_cast<uint8_t> (static_cast<uint32_t> (DigitalFXCore<T>::toInteger (v))); };
    // 2.9 truncates to 2, a first-order cut, and 257 wraps to 1, a bell. A name that matches
    // nothing changes nothing.
    if (name == "fQ1")
        settings.q1.set (value);
    else if (name == "fQ2")
        settings.q2.set (value);
    else if (name == "fQ3")
        settings.q3.set (value);
    else if (name == "fQ4")
        settings.q4.set (value);
    else if (name == "iType1")
        settings.type1.set (typeOf (value));
    else if (name == "iType4")
        settings.type4.set (typeOf (value));
}

template class ZEPH_ParaEQ<float>;

void registerParaEQCircuit()
{
    qv::fx::registerModel<ParaEQZEPH_circuit> ("ParaEQZEPH_circuit", "4-band Parameteric EQ", "ZEPHFXModels",
                                               "4-band Parameteric EQ Circuit", "220913");
}
