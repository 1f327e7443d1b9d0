/*
 * Freezes a moment of the input and sustains it. HoldEngine::process stores a decimated history; a
 * request fades the old note, and capture then takes two overlapping frames from that history.
 * Later calls transform them, measure each bin's magnitude and phase advance, and rebuild four
 * overlapping frames in turn for as long as the note is held. The flags requested, pending, ready
 * and synthesising mark these stages, and they share the counter position, which restarts between
 * them. updateSettings supplies the gains, the envelope steps and the request itself.
 */
#include "models/effects/pitch/hold.h"

#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxrunseed.h"
#include "models/effects/pitch/holdregistration.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float kNominalRate = 44100.0f;
constexpr float kGlideSeconds = 0.125f;
constexpr float kCaptureFadePerSecond = 50.0f;
constexpr float kNoiseStep = 2e-8f;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

constexpr int kDefaultSwitch = 0;
constexpr float kDefaultMix = 0.43f;
constexpr float kDefaultLevel = 0.0f;
constexpr int kDefaultAttack = 1;
constexpr int kDefaultRelease = 1;

// Once into [-pi, pi]: the sums wrapped are of two values within 3 pi.
float wrapOnce (float p) noexcept
{
    if (p > kPi)
        return p - kTwoPi;
    if (p < -kPi)
        return p + kTwoPi;
    return p;
}

float zeroIfNaN (float v) noexcept
{
    return std::isnan (v) ? 0.0f : v;
}
} // namespace

bool HoldSettings::hasChanges() noexcept
{
    if (sampleRate.testChanged())
        return true;
    // The assignment in the return is deliberate: updateSettings looks at the flag alone, so a
    // switch that differs only by value has its flag raised here.
    if (switchOn.changed || switchOn.value != switchOn.applied)
        return switchOn.changed = true;
    return fxRecordChanged (mix, level, attack, release);
}

// An index above 2 gives zero seconds, which updateSettings turns into a step of 1 per sample.
float HoldEngine::attackSeconds (uint8_t index) noexcept
{
    switch (index)
    {
        case 0: return 0.2f;
        case 1: return 0.4f;
        case 2: return 0.8f;
        default: return 0.0f;
    }
}

float HoldEngine::releaseSeconds (uint8_t index) noexcept
{
    switch (index)
    {
        case 0: return 0.1f;
        case 1: return 0.4f;
        case 2: return 1.0f;
        case 3: return 3.2f;
        default: return 0.0f;
    }
}

HoldEngine::HoldEngine()
{
    // Each hold's silent snapshot is of noise of its own.
    noiseState = fxInstanceSeed();
    for (int i = 0; i < kFrame; ++i)
        window[static_cast<size_t> (i)] = (1.0f - std::cos (kTwoPi * static_cast<float> (i) / float (kFrame - 1))) / 2.0f;
}

// Integers 0 .. 999 from a 32-bit linear congruential generator: the noise
// only keeps a silent snapshot from being exactly zero.
float HoldEngine::noise() noexcept
{
    noiseState = noiseState * 1664525u + 1013904223u;
    // The low eight bits are dropped because they repeat soonest in such a generator. The largest
    // result is 999 * 2e-8, about 2e-5.
    return static_cast<float> ((noiseState >> 8) % 1000u) * kNoiseStep;
}

// The range does not wrap, so from + count must stay within the history.
void HoldEngine::fillNoise (int from, int count) noexcept
{
    for (int i = from; i < from + count; ++i)
        historyBuffer[static_cast<size_t> (i)] = noise();
}

void HoldEngine::configure (float fs) noexcept
{
    rate = fs;
    const bool fast = fs > 48000.0f;
    // One value is stored for every reload + 1 inputs, 3 or 6, and inputGain makes it their mean.
    // At 44.1 kHz that is 14700 stored values a second, at 96 kHz 16000.
    reload = fast ? 5 : 2;
    inputGain = fast ? 0.166667f : 0.3333f;
    // The frames are read back one stored sample per decimation step, so
    // the held note keeps the input's pitch at every rate.
    cycle = (reload + 1) * kFrame;
    hop = cycle / 4;
    accumulator = completed = 0.0f;
    countdown = 0;
    clearIndex = 0;
    writeIndex = kHistory - 1;
    position = 0;
    for (auto* a : { &frameA, &frameB, &spectrumA, &spectrumB, &magnitudeA, &magnitudeB, &mean, &advance, &packed })
        a->fill (0.0f);
    for (auto& p : phases)
        p.fill (0.0f);
    for (int i = 0; i < 4; ++i)
    {
        stagedRe[static_cast<size_t> (i)].fill (0.0f);
        stagedIm[static_cast<size_t> (i)].fill (0.0f);
        synthesis[static_cast<size_t> (i)].fill (0.0f);
    }
    fillNoise (0, kHistory);
    requested = pending = ready = synthesising = clearingOn = captureFade = false;
    quiet = doubleQuiet = true;
}

// Silences the output at once through the envelope and leaves the buffers to clearStep, which
// works through them one step per process call. With a zero step the envelope stays at 0 until a
// capture, a switch-off or a new attack or release sets another.
void HoldEngine::reset() noexcept
{
    accumulator = completed = 0.0f;
    countdown = 0;
    position = 0;
    clearIndex = 0;
    envelope = envelopeGain = currentStep = 0.0f;
    switchFlag = 1.0f;
    clearingOn = true;
}

void HoldEngine::updateSettings (HoldSettings& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        // reset goes first because it raises clearingOn; configure clears the buffers in one go
        // and lowers the flag again.
        reset();
        configure (s.sampleRate.applied);
        s.mix.snap();
        // The rebuild has wiped the held frames, so a switch that is on must ask for a new
        // capture.
        s.switchOn.changed = true;
        s.mix.moving = true;
        s.level.moving = true;
        s.coeffs.controlInterval = 0;
    }
    if (s.coeffs.controlInterval != controlInterval)
    {
        s.coeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, kGlideSeconds);
        s.mix.countdown = 0;
        s.level.countdown = 0;
    }
    if (s.switchOn.changed)
    {
        s.switchOn.apply();
        // Switching off sets no step here; process does that at the end of its next call.
        switchFlag = s.switchOn.applied ? 1.0f : 0.0f;
        if (s.switchOn.applied)
            requested = true;
    }
    if (s.mix.moving)
    {
        s.mix.tick (s.coeffs);
        // Both gains are full at 0.5 and one falls on either side. The default 0.43 gives held
        // 0.86 and dry 1; 0.75 gives held 1 and dry 0.5.
        const float e = fxClampTo (s.mix.current, 0.0f, 1.0f);
        if (e >= 0.5f)
        {
            heldGain = 1.0f;
            dryGain = 2.0f - 2.0f * e;
        }
        else
        {
            heldGain = 2.0f * e;
            dryGain = 1.0f;
        }
    }
    if (s.level.moving)
    {
        s.level.tick (s.coeffs);
        const float dB = s.level.current;
        levelFactor = dB >= -199.9f ? fxGainOfDecibels (dB) : 0.0f;
    }
    const float fs = s.sampleRate.applied;
    if (s.attack.changed)
    {
        s.attack.apply();
        const float samples = attackSeconds (s.attack.applied) * fs;
        // At 44.1 kHz, index 1 lasts 0.4 * 44100 = 17640 samples, so the step is 1 / 17640.
        // Anything shorter than one sample becomes a full step.
        attackIncrement = samples >= 1.0f ? 1.0f / samples : 1.0f;
        currentStep = attackIncrement;
    }
    if (s.release.changed)
    {
        s.release.apply();
        const float samples = releaseSeconds (s.release.applied) * fs;
        // A zero release time gives a step of minus infinity, which the clamp in process turns
        // into kFloor within one sample.
        releaseIncrement = samples > 0.0f ? -1.0f / samples : -std::numeric_limits<float>::infinity();
        currentStep = releaseIncrement;
    }
}

void HoldEngine::binOf (const std::array<float, kFrame>& spectrum, int b, float& re, float& im) noexcept
{
    // A real frame's upper bins are the conjugates of the lower ones.
    const int k = b <= kFrame / 2 ? b : kFrame - b;
    re = spectrum[static_cast<size_t> (k)];
    // Real parts lie at 0 to kFrame / 2 and imaginary parts, with their sign turned, from kFrame /
    // 2 + 1 on. The first and middle bins have none. synthesise packs its spectrum in this same
    // layout.
    im = k == 0 || k == kFrame / 2 ? 0.0f : -spectrum[static_cast<size_t> (kFrame / 2 + k)];
    if (b > kFrame / 2)
        im = -im;
}

void HoldEngine::measureBin (int b) noexcept
{
    const auto i = static_cast<size_t> (b);
    float re, im;
    binOf (spectrumA, b, re, im);
    magnitudeA[i] = std::sqrt (re * re + im * im);
    binOf (spectrumB, b, re, im);
    magnitudeB[i] = std::sqrt (re * re + im * im);
    mean[i] = (magnitudeA[i] + magnitudeB[i]) * 0.5f;
}

// Needs the magnitudes of measureBin for the same bin. One of zero makes the divisions NaN, which
// zeroIfNaN turns into 0, so an empty bin gets phase 0.
void HoldEngine::analyseBin (int b) noexcept
{
    const auto i = static_cast<size_t> (b);
    float re, im;
    binOf (spectrumA, b, re, im);
    const float a = std::atan2 (zeroIfNaN (im / magnitudeA[i]), zeroIfNaN (re / magnitudeA[i]));
    binOf (spectrumB, b, re, im);
    const float p = std::atan2 (zeroIfNaN (im / magnitudeB[i]), zeroIfNaN (re / magnitudeB[i]));
    // The phase gained between the two captured frames, which lie as far apart as neighbouring
    // output frames. With a = 1 and p = 1.5 the four frames start at 1, 1.5, 2 and 2.5.
    advance[i] = p - a;
    phases[0][i] = a;
    phases[1][i] = phases[0][i] + advance[i];
    phases[2][i] = phases[1][i] + advance[i];
    phases[3][i] = phases[2][i] + advance[i];
}

// The inverse transform of a staged spectrum, mirrored into a real frame:
// the imaginary parts of the DC and Nyquist bins would only reach the
// frame's imaginary part, which is never read.
void HoldEngine::synthesise (int frame) noexcept
{
    const auto f = static_cast<size_t> (frame);
    const auto& re = stagedRe[f];
    const auto& im = stagedIm[f];
    for (int b = 0; b <= kFrame / 2; ++b)
        packed[static_cast<size_t> (b)] = re[static_cast<size_t> (b)];
    for (int b = 1; b < kFrame / 2; ++b)
        packed[static_cast<size_t> (kFrame / 2 + b)] = -im[static_cast<size_t> (b)];
    auto& out = synthesis[f];
    fft.do_ifft (packed.data(), out.data());
    // Interpolation in process reads one element past the frame. The window is zero there apart
    // from rounding, so the value hardly counts.
    out[kFrame] = re[0];
}

void HoldEngine::capture() noexcept
{
    for (int i = 0; i < kFrame; ++i)
    {
        const auto k = static_cast<size_t> (i);
        // The history is written downwards, so rising indices run from the newest value back in
        // time, and frameB starts 256 stored values earlier than frameA.
        frameA[k] = historyBuffer[static_cast<size_t> ((writeIndex + i) % kHistory)] * window[k];
        frameB[k] = historyBuffer[static_cast<size_t> ((writeIndex + 256 + i) % kHistory)] * window[k];
        for (auto& s : synthesis)
            s[k] = 0.0f;
    }
    // The next process call wraps this to 0, the position at which the first transform runs.
    position = cycle - 1;
    requested = false;
    pending = true;
    ready = false;
    synthesising = false;
}

void HoldEngine::clearStep() noexcept
{
    const auto c = static_cast<size_t> (clearIndex);
    // The buffers differ in length, so each is tested before its element is cleared.
    for (auto* a : { &frameA, &frameB, &spectrumA, &spectrumB, &magnitudeA, &magnitudeB, &mean, &advance })
        if (c < a->size())
            (*a)[c] = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        const auto f = static_cast<size_t> (i);
        if (c < phases[f].size())
            phases[f][c] = 0.0f;
        if (c < stagedRe[f].size())
            stagedRe[f][c] = stagedIm[f][c] = 0.0f;
        if (c < synthesis[f].size())
            synthesis[f][c] = 0.0f;
    }
    // Two values per step, starting at 0 to 4092, so the highest index written is 4093.
    fillNoise (2 * (clearIndex % 2047), 2);
    if (++clearIndex >= kClearSteps)
    {
        clearIndex = 0;
        clearingOn = false;
    }
}

float HoldEngine::process (float x) noexcept
{
    const bool q = std::abs (x) < kQuiet;
    // Takes the previous sample's flag before it is overwritten. Two quiet samples in a row are
    // needed, so a single one at a zero crossing does not count as silence.
    doubleQuiet = q && quiet;
    quiet = q;

    if (++position >= cycle)
        position = 0;

    const float v = x * inputGain;
    if (countdown > 0)
    {
        accumulator += v;
        --countdown;
    }
    else
    {
        completed = accumulator;
        accumulator = v;
        countdown = reload;
        // Stepping down keeps the newest value at writeIndex, where capture begins to read.
        writeIndex = (writeIndex + kHistory - 1) % kHistory;
        historyBuffer[static_cast<size_t> (writeIndex)] = completed;
    }

    if (synthesising && ! ready)
    {
        const int event = position / hop;
        const int offset = position - event * hop;
        if (offset == 0)
        {
            // Frame event % 4 (S4 at 0, S1 at one hop, ...) is complete; the
            // next frame's phases advance by one hop.
            const int built = (event + 3) % 4;
            // A frame is replaced when its read index is back at 0. The window is zero there, so
            // the exchange makes no click.
            synthesise (built);
            const auto next = static_cast<size_t> (event);
            auto& to = phases[next];
            const auto& from = phases[static_cast<size_t> (built)];
            for (size_t b = 0; b < static_cast<size_t> (kFrame); ++b)
                to[b] = wrapOnce (from[b] + advance[b]);
        }
        else if (offset <= kStaged)
        {
            const auto f = static_cast<size_t> (event);
            const auto b = static_cast<size_t> (offset - 1);
            const float m = mean[b], p = phases[f][b];
            // One bin is staged per sample, which spreads the sines and cosines over the hop
            // before the frame is transformed.
            stagedRe[f][b] = m * std::cos (p);
            stagedIm[f][b] = m * std::sin (p);
        }
    }

    // All bins are measured before any is analysed, one per sample. The last position used, 2 *
    // kFrame + 3, lies below the shortest cycle of 3 * kFrame, so the counter gets there before it
    // wraps.
    if (ready)
    {
        if (position >= 1 && position <= kFrame)
            measureBin (position - 1);
        else if (position > kFrame && position <= 2 * kFrame)
            analyseBin (position - kFrame - 1);
        if (position > 2 * kFrame + 2)
        {
            synthesising = true;
            ready = false;
            position = 0;
        }
    }

    // The analysis runs whatever the envelope does: with an instant attack
    // the ramp would otherwise leave the negative range before it ran.
    if (pending)
    {
        if (position == 0)
        {
            fft.do_fft (spectrumA.data(), frameA.data());
            // The scaling of the whole round trip is done here; synthesise applies none after the
            // inverse transform.
            for (auto& s : spectrumA)
                s *= 1.0f / float (kFrame);
        }
        else if (position == 644)
        {
            fft.do_fft (spectrumB.data(), frameB.data());
            for (auto& s : spectrumB)
                s *= 1.0f / float (kFrame);
            pending = false;
            ready = true;
            position = 0;
        }
    }

    // The request stands until capture clears it, and capture waits for the old note to reach zero
    // gain. At 50 per second a full envelope needs 0.02 s, 882 samples at 44.1 kHz.
    if (requested)
    {
        // A clear still under way would wipe the frames about to be captured.
        clearingOn = false;
        if (doubleQuiet && envelopeGain == 0.0f)
            fillNoise (0, kHistory);
        captureFade = true;
        currentStep = -kCaptureFadePerSecond / rate;
        if (envelopeGain == 0.0f)
            capture();
    }

    if (clearingOn)
        clearStep();

    const int D = reload + 1;
    const int d = position / D;
    const int r = position - d * D;
    // With D = 3, position 7 gives d = 2 and r = 1, so h is 2/3 and the output takes two thirds of
    // s[2] and one third of s[3].
    const float h = static_cast<float> (D - r) / static_cast<float> (D);
    float y = 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        // S4 starts at the cycle's start, S3 a quarter later, and so on.
        const auto i = static_cast<size_t> ((d + 256 * k) % kFrame);
        const auto& s = synthesis[static_cast<size_t> (3 - k)];
        y += window[i] * ((1.0f - h) * s[i + 1] + h * s[i]);
    }
    y *= levelFactor;

    // A step counts only when its sign suits the switch: upwards while on, downwards while off.
    // The fall before a capture, made with the switch on, is added by the next test.
    if ((switchFlag != 0.0f && currentStep > 0.0f) || (switchFlag == 0.0f && currentStep < 0.0f))
        envelope += currentStep;
    if (captureFade)
        envelope += currentStep;
    if (envelope < kFloor)
        envelope = kFloor;
    else if (envelope > 1.0f)
        envelope = 1.0f;
    // Silent until the first frame has been resynthesised.
    if (! synthesising && envelope > 0.0f)
        envelope = 0.0f;
    envelopeGain = envelope >= 0.0f ? envelope : 0.0f;
    // The exact comparison holds because the clamp above assigns kFloor itself. The attack starts
    // from there, and the part of its rise below zero is silent.
    if (envelope == kFloor && captureFade)
    {
        currentStep = attackIncrement;
        captureFade = false;
    }
    // Comes after the attack step is set, so a switch turned off during the capture fade still
    // ends in a release.
    if (switchFlag == 0.0f)
        currentStep = releaseIncrement;

    // The squared envelope makes the fade softer near silence: half way up, the gain is a quarter.
    float out = y * envelopeGain * envelopeGain;
    // Tested before the clamp, which would let a NaN through.
    if (! std::isfinite (out))
        out = 0.0f;
    return std::clamp (out, -1.0f, 1.0f);
}

ZEPH_Hold<float>::ZEPH_Hold()
{
    addParameter ("iSwitchOn", juce::var (kDefaultSwitch));
    addParameter ("fMix", juce::var (0.43));
    addParameter ("fLevel", juce::var (0.0));
    addParameter ("iAttack", juce::var (kDefaultAttack));
    addParameter ("iRelease", juce::var (kDefaultRelease));

    // The flags start raised, so the first updateSettings call goes through each of its branches.
    settings.sampleRate = { kNominalRate, 0.0f, true };
    settings.switchOn = { kDefaultSwitch != 0, false, true };
    settings.mix = { kDefaultMix, kDefaultMix, true, 0, kDefaultMix };
    settings.level = { kDefaultLevel, kDefaultLevel, true, 0, kDefaultLevel };
    settings.attack = { uint8_t (kDefaultAttack), 0, true };
    settings.release = { uint8_t (kDefaultRelease), 0, true };

    engine.updateSettings (settings, 1);
    engine.updateSettings (settings, 1);
}

void ZEPH_Hold<float>::prepare (float newSampleRate)
{
    // Only the record takes the rate here. The engine is rebuilt at a later control tick, from
    // within a process call.
    prepareSettings (settings, usableRate (newSampleRate));
}

void ZEPH_Hold<float>::reset()
{
    engine.reset();
}

void ZEPH_Hold<float>::applyPendingSettings() noexcept
{
    if (controlTick() && settings.hasChanges())
        engine.updateSettings (settings, kControlInterval);
}

void ZEPH_Hold<float>::processMono (float& sample)
{
    applyPendingSettings();
    const float x = sample;
    sample = engine.process (x) * engine.heldGain + x * engine.dryGain;
}

void ZEPH_Hold<float>::processStereo (float& left, float& right)
{
    applyPendingSettings();
    const float m = (left + right) * 0.5f;
    // The engine runs once per frame, since each call advances its counters; one call per side
    // would play the held note at twice the speed.
    left = right = engine.process (m) * engine.heldGain + m * engine.dryGain;
}

void ZEPH_Hold<float>::setParameter (const juce::String& name, float value)
{
    // A name that matches none of the branches changes nothing.
    if (name == "iSwitchOn")
        settings.switchOn.set (isOn (value));
    else if (name == "fMix")
        settings.mix.set (value);
    else if (name == "fLevel")
        settings.level.set (value);
    else if (name == "iAttack")
        settings.attack.set (toByte (value));
    else if (name == "iRelease")
        settings.release.set (toByte (value));
}

void registerHoldCircuit()
{
    qv::fx::registerModel<hold_ZEPH_circuit> ("hold_ZEPH_circuit", "Hold", "ZEPHFXModels", "Hold Circuit", "230503");
}
