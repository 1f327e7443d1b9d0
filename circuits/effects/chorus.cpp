/*
 * Computes a sine-swung delay for a channel, limits its speed of change, reads the line there and
 * then stores the new input. reset sizes the lines and sets the derived values, and has to run
 * before processing because the length starts at 0. Later depth, tempo and sync changes set
 * targets that processChannel approaches over a ramp. Taps take a separate path: they are timed
 * under their own lock and end as a new fDelayDepth.
 */
#include "circuits/effects/chorus.h"

#include "circuits/effects/chorusline.h"
#include "circuits/framework/moduleservices.h"
#include "circuits/framework/showalert.h"

#include <algorithm>
#include <cmath>

namespace
{
// Not 2 pi: the swing speeds of stored modules were set with this constant.
constexpr double kTwoPiApprox = 6.28;
constexpr double kRampSeconds = 0.1;
constexpr double kThird = 0.3333333333333333;
// The longest line any rate gets: 5000 ms at 768 kHz.
constexpr int32_t kMaxLineSamples = 5000 * 768;

const char* const kTransformationWarning =
    "The 'fDelayDepth' parameter may not have a transformation equation if the Tap Tempo is to be used. "
    "The result will be unpredictable.";

// NaN passes through both comparisons unchanged, so callers test for it first and choose their own
// substitute.
double clampReal (double v, double lo, double hi) noexcept
{
    return std::min (std::max (v, lo), hi);
}

// A ratio held to 0..1; one that is not a number counts as 0 (an infinite one
// lands on 1).
double unitRatio (double v) noexcept
{
    return std::isnan (v) ? 0.0 : clampReal (v, 0.0, 1.0);
}

// |m| held to 0..1. A modulation value that is not a number counts as 0, so
// it cannot leave the never-wrapped phase stuck on NaN.
float modulationLevel (float m) noexcept
{
    const float a = std::abs (m);
    if (a < 1.0f)
        return a;
    return a >= 1.0f ? 1.0f : 0.0f;
}
} // namespace

template <typename T>
chorus_circuit<T>::chorus_circuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                                   jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    // The audio routines store the delay read-out for each left sample, so that store must not
    // fall back to a lock.
    static_assert (std::atomic<double>::is_always_lock_free);
    this->inputs[0].name = "In";
    this->inputs[1].name = "InModulation";
    this->outputs[0].name = "Out";
}

template <typename T>
chorus_circuit<T>::~chorus_circuit() = default;

template <typename T>
double chorus_circuit<T>::readReal (const char* name)
{
    return static_cast<double> (this->getParameterValue (name));
}

template <typename T>
double chorus_circuit<T>::lineMilliseconds()
{
    // The swing and the tapped and synced delays are fractions of the line in
    // ms: they use the length the line is actually allocated with, so a value
    // outside 1..5000 ms cannot carry the delay beyond the line.
    const double ms = readReal ("fDelayLineMS");
    return std::isnan (ms) ? 1.0 : clampReal (ms, 1.0, 5000.0);
}

// Needs maximumRate, which reset sets. With the defaults at 48 kHz this gives 0.5 * 3.5 * 6.28 /
// 48000, about 0.00023 radians a call; a rate that is not a number gives 0 and the swing stands
// still.
template <typename T>
void chorus_circuit<T>::updatePhaseIncrement()
{
    const double fs = this->sampleRate;
    const double rate = readReal ("fChorusRate");
    phaseIncrement = fs > 0.0 && ! std::isnan (rate) ? clampReal (rate, 0.0, 1.0) * maximumRate * kTwoPiApprox / fs
                                                     : 0.0;
}

// Turns the depth settings into the swing's half width and centre in samples. With the defaults at
// 48 kHz, length is 48000, swing is 0.5 * 0.49 * 480 = 117.6 and the base is 0.5 * 47520 = 23760,
// so centre is 23877.6 and the delay runs from 23760 to 23995.2.
template <typename T>
void chorus_circuit<T>::updateModulation (bool ramp)
{
    const double fs = this->sampleRate;
    const double ms = lineMilliseconds();
    const double length = ms * fs * 0.001;
    const double allowance = readReal ("fChorusAllowance");
    double delayDepth = readReal ("fDelayDepth");

    if (static_cast<int> (this->getParameterValue ("iSync")) == 1)
    {
        const float beats = qv::effects::beatsOfSyncIndex (static_cast<int> (this->getParameterValue ("iSyncIndex")));
        const double note = qv::effects::noteMilliseconds (readReal ("fTempo"), beats);
        // The divisor cancels the factor (1 - allowance) applied to the base below, so the base
        // comes out as the note's own length. A quarter beat at 120 BPM is 125 ms; over 990 ms
        // that is 0.126, and 0.126 of 47520 samples is 125 ms again. A longer note than the range
        // holds gives 1. The stored fDelayDepth is left as it is.
        delayDepth = unitRatio (note / ((1.0 - allowance) * ms));
    }

    const double chorusDepth = readReal ("fChorusDepth");
    const double swing = (std::isnan (chorusDepth) ? 0.0 : clampReal (chorusDepth, 0.0, 1.0)) * 0.49 * length * allowance;
    const double base = std::isnan (delayDepth) ? 0.01 : clampReal (delayDepth, 0.01, 1.0);
    // Adding swing puts the sine's lowest point on the base delay. The cap uses the allocated
    // length, since fDelayLineMS may have changed after reset sized the line.
    const double centre = std::min (base * length * (1.0 - allowance) + swing, static_cast<double> (lineLength - 1));

    const T newAmplitude = static_cast<T> (swing);
    const T newOffset = static_cast<T> (centre);
    const int32_t steps = fs > 0.0 ? static_cast<int32_t> (fs * kRampSeconds) : 0;

    if (ramp && steps >= 1)
    {
        const T k = static_cast<T> (1.0 / steps);
        // The steps start from the present values, so a change in the middle of a ramp bends it
        // without a jump and begins the full time again, 4800 steps at 48 kHz.
        amplitudeStep = (newAmplitude - amplitude) * k;
        offsetStep = (newOffset - offset) * k;
        amplitudeTarget = newAmplitude;
        offsetTarget = newOffset;
        rampRemaining = steps;
    }
    else
    {
        amplitude = amplitudeTarget = newAmplitude;
        offset = offsetTarget = newOffset;
        amplitudeStep = offsetStep = 0;
        rampRemaining = 0;
    }
}

template <typename T>
double chorus_circuit<T>::tapClockMilliseconds()
{
    return juce::Time::getMillisecondCounterHiRes();
}

template <typename T>
void chorus_circuit<T>::tap()
{
    // Everything the ring does not hold is read before it is locked: reading
    // parameters may allocate, and the lock is held for a few copies only.
    const double now = tapClockMilliseconds();
    const double ms = lineMilliseconds();
    const double allowance = readReal ("fChorusAllowance");

    double interval = 0.0;
    bool measured = false;
    {
        const juce::SpinLock::ScopedLockType hold (tapLock);
        if (tapCount > 0)
        {
            // Adding kTapsMeasured - 1 steps back one slot without a negative index: from slot 0
            // it gives slot 3.
            const double last = taps[(tapNext + kTapsMeasured - 1) % kTapsMeasured];
            // With a 1000 ms line, a gap above 1500 ms drops the earlier taps and this one counts
            // as the first of four.
            if (now > last + 1.5 * ms)
                tapCount = 0; // a pause: a new measurement starts
        }
        taps[tapNext] = now;
        tapNext = (tapNext + 1) % kTapsMeasured;
        tapCount = std::min (tapCount + 1, kTapsMeasured);
        if (tapCount == kTapsMeasured)
        {
            // The newest tap sits just before tapNext, the fourth from the end at it.
            const double newest = taps[(tapNext + kTapsMeasured - 1) % kTapsMeasured];
            const double oldest = taps[tapNext];
            interval = (newest - oldest) * kThird;
            measured = true;
        }
    }
    if (! measured)
        return;

    // Taps at 0, 500, 1000 and 1500 ms give an interval of 500 ms, and 500 / 990 stores a depth of
    // 0.505 for a 1000 ms line. The ring's lock is released by now, so the calls below run without
    // it.
    const double depth = unitRatio (interval / ((1.0 - allowance) * ms));
    this->storeAndApplyParameter ("fDelayDepth", depth, false, false);

    if (this->findTransformation ("fDelayDepth").isNotEmpty())
    {
        if (auto* owner = this->getModule())
            owner->showMessage (kTransformationWarning);
        else
            showAlert (kTransformationWarning);
    }
    this->refreshPanel();
}

template <typename T>
bool chorus_circuit<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name.contains ("<meta>"))
        return standard_digital<T>::setParameter (name, value);

    // getKernel reads the mode, so a change needs the module to be notified but nothing
    // recalculated.
    if (name == "iModulationMode")
    {
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        if (auto* owner = this->getModule())
            owner->refreshCircuitProcessFunctions (this);
        return false;
    }

    // Handled before the audio lock is taken, because tap guards its ring with a lock of its own.
    if (name == "iTapTempo")
    {
        // 1 is a press; the release (0) and other values do nothing.
        if (static_cast<int> (this->getParameterValue ("iTapTempo")) == 1)
            tap();
        return false;
    }

    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name == "fChorusRate")
        updatePhaseIncrement();
    if (name == "fChorusDepth" || name == "fDelayDepth")
        updateModulation (true);
    if (name == "fStereoDiffRadians")
        stereoPhaseDifference = readReal ("fStereoDiffRadians");
    if (name == "iSync" || name == "iSyncIndex" || name == "fTempo")
        updateModulation (true);
    return false;
}

template <typename T>
void chorus_circuit<T>::reset()
{
    const double fs = this->sampleRate;
    stereoPhaseDifference = readReal ("fStereoDiffRadians");
    offset = 0;
    phase = 0.0;
    writePosition[0] = writePosition[1] = 0;
    currentDelay[0] = currentDelay[1] = 0;

    // Has to precede the steps below: the buffers, inverseLineLength and the cap in
    // updateModulation use it. A minimum of 1 keeps the division finite and the highest index,
    // lineLength - 1, from going negative.
    lineLength = std::max<int32_t> (1, qv::effects::samplesOfMilliseconds (lineMilliseconds(), fs, 0, kMaxLineSamples));
    inverseLineLength = 1.0 / lineLength;
    const double rateHz = readReal ("fChorusRateHz");
    maximumRate = std::isnan (rateHz) ? 0.01 : clampReal (rateHz, 0.01, 200.0);
    slewLimit = static_cast<T> (readReal ("fSlewRateLimit"));

    for (auto& line : lines)
        qv::effects::prepareLine (line, lineLength);

    updatePhaseIncrement();
    // No ramp here: amplitude and offset must hold their final values before the starting delays
    // are computed from them.
    updateModulation (false);

    // Starts each delay where its sine begins. From 0, at the default limit of 0.5 samples a call,
    // it would need nearly 48000 calls to climb to 23877.6.
    currentDelay[0] = qv::effects::keepInsideLine (static_cast<T> (std::sin (0.0)) * amplitude + offset, lineLength);
    currentDelay[1] = qv::effects::keepInsideLine (
        static_cast<T> (std::sin (stereoPhaseDifference)) * amplitude + offset, lineLength);
    publishDelay();

    {
        const juce::SpinLock::ScopedLockType hold (tapLock);
        tapCount = 0;
        tapNext = 0;
    }
    rampRemaining = 0;
}

// Silences the lines and rewinds the positions without reallocating. Length, amplitude, offset and
// phase increment stay as they are; reset is where they are derived from the rate.
template <typename T>
void chorus_circuit<T>::sampleRateChanged()
{
    for (auto& line : lines)
        line.fill (T (0));
    phase = 0.0;
    writePosition[0] = writePosition[1] = 0;
    currentDelay[0] = currentDelay[1] = 0;
    publishDelay();
}

template <typename T>
qv::SampleEntry chorus_circuit<T>::getKernel (bool mono)
{
    void* self = this;
    switch (static_cast<int> (this->getParameterValue ("iModulationMode")))
    {
        case 1:
            return mono ? qv::SampleEntry { self, &entry<&chorus_circuit::processMonoRate> }
                        : qv::SampleEntry { self, &entry<&chorus_circuit::processStereoRate> };
        case 2:
            return mono ? qv::SampleEntry { self, &entry<&chorus_circuit::processMonoRateInverted> }
                        : qv::SampleEntry { self, &entry<&chorus_circuit::processStereoRateInverted> };
        default:
            // Any other mode runs free; a mono module keeps its mono routine.
            return mono ? qv::SampleEntry { self, &entry<&chorus_circuit::processMonoFree> }
                        : qv::SampleEntry { self, &entry<&chorus_circuit::processStereoFree> };
    }
}

template <typename T>
juce::var chorus_circuit<T>::getStoredValue (const juce::String& path)
{
    // Relaxed order is enough: the number stands alone, and no other data is read on the strength
    // of it.
    if (path == "fActualDelayCoeff")
        return delayCoefficient.load (std::memory_order_relaxed);
    return standard_digital<T>::getStoredValue (path);
}

template <typename T>
void chorus_circuit<T>::declareParameters()
{
    this->addParameter ("fChorusRate", 0.5, false);
    this->addParameter ("fChorusDepth", 0.5, false);
    this->addParameter ("fDelayDepth", 0.5, false);
    this->addParameter ("fChorusAllowance", 0.01, false);
    this->addParameter ("fDelayLineMS", 1000.0, false);
    this->addParameter ("fChorusRateHz", 3.5, false);
    this->addParameter ("fSlewRateLimit", 0.5, false);
    this->addParameter ("iTapTempo", 0, false);
    this->addParameter ("fStereoDiffRadians", 0.0, false);
    this->addParameter ("iModulationMode", 0, false);
    this->addParameter ("iSync", 0, false);
    this->addParameter ("iSyncIndex", 5, false);
}

template <typename T>
void chorus_circuit<T>::publishDelay() noexcept
{
    const double coefficient = static_cast<double> (currentDelay[0]) * inverseLineLength;
    delayCoefficient.store (unitRatio (coefficient), std::memory_order_relaxed);
}

template <typename T>
T chorus_circuit<T>::processChannel (T x, int channel, double rateFactor) noexcept
{
    // Channel 0 alone moves the ramp, so it lasts 0.1 s in stereo too, where this method runs
    // twice per sample.
    if (channel == 0 && rampRemaining > 0)
    {
        if (--rampRemaining == 0)
        {
            // The last step copies the targets, which drops the rounding error of thousands of
            // additions.
            amplitude = amplitudeTarget;
            offset = offsetTarget;
        }
        else
        {
            amplitude += amplitudeStep;
            offset += offsetStep;
        }
    }

    phase += rateFactor * phaseIncrement;
    const double s = std::sin (phase + (channel == 1 ? stereoPhaseDifference : 0.0));
    T target = static_cast<T> (s) * amplitude + offset;

    T& d = currentDelay[channel];
    // With d at 100, a target of 103 and a limit of 0.5, the delay moves to 100.5. currentDelay
    // keeps the limited value, so the next call continues from there.
    if (target - d > slewLimit)
        target = d + slewLimit;
    else if (target - d < -slewLimit)
        target = d - slewLimit;
    d = qv::effects::keepInsideLine (target, lineLength);

    auto& line = lines[channel];
    const T y = qv::effects::readLine (line, lineLength, writePosition[channel], d);
    // Written after the read because writeLine moves the position on; the other way round the
    // delay would be one sample shorter.
    qv::effects::writeLine (line, lineLength, writePosition[channel], x);
    if (channel == 0)
        publishDelay();
    return y;
}

template <typename T>
void chorus_circuit<T>::runMono (double rateFactor) noexcept
{
    const float y = static_cast<float> (processChannel (static_cast<T> (this->inputs[0].value[0]), 0, rateFactor));
    this->outputs[0].value[0] = y;
    this->outputs[0].value[1] = y;
}

template <typename T>
void chorus_circuit<T>::runStereo (double rateFactor) noexcept
{
    const float* in = this->inputs[0].value;
    // Right goes first: it takes its phase one step before the left and uses the ramp values from
    // before this sample's step. Swapping the two calls would change both.
    const float right = static_cast<float> (processChannel (static_cast<T> (in[1]), 1, rateFactor));
    const float left = static_cast<float> (processChannel (static_cast<T> (in[0]), 0, rateFactor));
    this->outputs[0].value[0] = left;
    this->outputs[0].value[1] = right;
}

template <typename T>
void chorus_circuit<T>::processMonoFree() noexcept
{
    runMono (1.0);
}

template <typename T>
void chorus_circuit<T>::processMonoRate() noexcept
{
    runMono (modulationLevel (this->inputs[1].value[0]));
}

template <typename T>
void chorus_circuit<T>::processMonoRateInverted() noexcept
{
    // A modulation value that is not a number counts as level 0, which here means full speed.
    runMono (1.0 - modulationLevel (this->inputs[1].value[0]));
}

template <typename T>
void chorus_circuit<T>::processStereoFree() noexcept
{
    runStereo (1.0);
}

template <typename T>
void chorus_circuit<T>::processStereoRate() noexcept
{
    const float* m = this->inputs[1].value;
    // The two values are averaged before the sign is dropped, so 0.2 and 0.6 give 0.4, while 0.5
    // and -0.5 cancel to 0 and stop the swing.
    runStereo (modulationLevel ((m[0] + m[1]) * 0.5f));
}

template <typename T>
void chorus_circuit<T>::processStereoRateInverted() noexcept
{
    const float* m = this->inputs[1].value;
    runStereo (1.0 - modulationLevel ((m[0] + m[1]) * 0.5f));
}

template class chorus_circuit<float>;
template class chorus_circuit<double>;
