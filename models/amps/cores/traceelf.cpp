/*
 * Runs the Elf's knobs and signal path for one mono sample at a time. Parameter writes only set
 * targets and raise updatePending; processMono then ticks the records, copies what moved into the
 * engine's fields and lets the engine redesign its blocks before the sample passes through.
 * Prepare must come before audio, since the filter and detector coefficients depend on the rate.
 */
#include "models/amps/cores/traceelf.h"

#include <cmath>

namespace kvtPX
{
template <typename T>
void TraceElfEngine<T>::prepare (T fs)
{
    preamp.prepare (fs);
    sampleRate = fs;
    toneStack.prepare (fs);
    compressor.prepare (fs);
    // Must come last: the blocks' prepare calls put their own knobs back to defaults, and this
    // writes the engine's values over them.
    update();
}

template <typename T>
void TraceElfEngine<T>::update()
{
    T v = volumeDb;
    // The negated test also catches NaN, which becomes -120 dB.
    if (! (v >= kMinVolumeDb))
        v = kMinVolumeDb;
    else if (v > kMaxVolumeDb)
        v = kMaxVolumeDb;
    // Decibels to linear: 0 dB gives 1, the 24 dB ceiling about 15.85.
    outputGain = std::pow (T (10), v * T (0.05));
    lastVolumeDb = volumeDb;

    preamp.knob = gainKnob;
    toneStack.bassDb = bassDb;
    toneStack.midDb = midDb;
    toneStack.trebleDb = trebleDb;

    compressor.centre = compressorCentre;
    compressor.sidechainDb = compressorSidechainDb;
    compressor.ratio = compressorRatio;

    preamp.update();
    toneStack.update();
    compressor.updateGains();
}

template <typename T>
void TraceElfEngine<T>::reset() noexcept
{
    preamp.reset();
    toneStack.reset();
    compressor.clearOutputs();
    fadeGain = T (1);
    fadeStep.reset();
    // Adopts the switch at once, without the fade that process would run on a mismatch.
    activeDistortion = distortionOn;
    preamp.driveEnabled = activeDistortion != 0;
}

template <typename T>
TraceElf<T>::TraceElf()
{
    this->addParameter ("fInputGain", static_cast<double> (inputGain.initialValue));
    this->addParameter ("fVolume", static_cast<double> (volume.initialValue));
    this->addParameter ("fBassEQ", static_cast<double> (bass.initialValue));
    this->addParameter ("fMidEQ", static_cast<double> (mid.initialValue));
    this->addParameter ("fTrebleEQ", static_cast<double> (treble.initialValue));
    this->addParameter ("iDistOn", juce::var (0));
}

template <typename T>
void TraceElf<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    engine.prepare (fs);
    // The records tick on every sample, not every fourth: their ramps are
    // counted in samples so that a knob still glides for 0.125 s.
    for (auto* r : { &inputGain, &bass, &mid, &treble, &volume })
        r->prepare (static_cast<double> (fs), 1);
    this->restartControl (fs);
    // Makes the first sample tick every record.
    updatePending = true;
}

template <typename T>
void TraceElf<T>::reset()
{
    engine.reset();
}

template <typename T>
void TraceElf<T>::processMono (T& sample)
{
    if (updatePending)
    {
        // Cleared first, then raised again by any record whose tick reports true, so ticking goes
        // on while a ramp moves and stops one sample after the last change.
        updatePending = false;
        if (inputGain.tick())
        {
            engine.gainKnob = inputGain.current;
            updatePending = true;
        }
        if (distortionOn.tick())
        {
            // The engine's process sees this differ from activeDistortion and fades out, 0.01 a
            // sample, before swapping paths.
            engine.distortionOn = distortionOn.current;
            updatePending = true;
        }
        if (bass.tick())
        {
            engine.bassDb = bass.current;
            updatePending = true;
        }
        if (mid.tick())
        {
            engine.midDb = mid.current;
            updatePending = true;
        }
        if (treble.tick())
        {
            engine.trebleDb = treble.current;
            updatePending = true;
        }
        if (volume.tick())
        {
            engine.volumeDb = volume.current;
            updatePending = true;
        }
        // One redesign per sample, however many knobs moved.
        if (updatePending)
            engine.update();
    }
    sample = engine.process (sample);
}

template <typename T>
void TraceElf<T>::processStereo (T& left, T& right)
{
    // Inputs of 1 and 0 enter as 0.5, and both sides leave identical.
    T m = (left + right) * T (0.5);
    processMono (m);
    left = right = m;
}

template <typename T>
void TraceElf<T>::setParameter (const juce::String& name, T value)
{
    // Owners that embed the core call this directly: a non-finite value is
    // dropped here as well as in the circuit.
    if (! std::isfinite (value))
        return;
    if (name == "fInputGain")
        inputGain.setTarget (value);
    else if (name == "iDistOn")
        distortionOn.setTarget (fxSaturatingCast<int32_t> (value));
    else if (name == "fVolume")
        volume.setTarget (value);
    else if (name == "fTrebleEQ")
        treble.setTarget (value);
    else if (name == "fMidEQ")
        mid.setTarget (value);
    else if (name == "fBassEQ")
        bass.setTarget (value);
    else
        return;
    // Reached only for a known name; without it the new target would wait unread.
    updatePending = true;
}

template struct TraceElfEngine<float>;
template struct TraceElfEngine<double>;
template class TraceElf<float>;
template class TraceElf<double>;
} // namespace kvtPX
