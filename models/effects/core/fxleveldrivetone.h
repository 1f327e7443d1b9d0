#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cmath>
#include <cstddef>

// The knob record of a drive pedal with "fLevel", "fDrive" and "fTone": the
// host rate first, then the level and the tone gliding over 0.125 s and the
// drive jumping. A model's settings record derives from it and adds its own
// filter and curve settings.
template <typename T>
struct FxLevelDriveToneKnobs
{
    FxSmootherCoeffs<T> smootherCoeffs;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> level;
    FxTrackedValue<T> drive;
    FxSmoothedValue<T> tone;

    // What a new host rate does to the knobs: every one lands on its target
    // at once and is marked, so the rebuild recomputes everything that
    // follows from them; the smoother is rebuilt at the next use.
    void alignAfterRateChange() noexcept
    {
        level.snap();
        level.moving = true;
        tone.snap();
        tone.moving = true;
        drive.applied = drive.value;
        drive.changed = true;
        smootherCoeffs.controlInterval = 0;
    }

    // Rebuilds the glide coefficients when the control interval differs
    // from the one they were made for.
    void refreshSmoother (unsigned controlInterval) noexcept
    {
        if (smootherCoeffs.controlInterval != controlInterval)
            smootherCoeffs = makeSmootherCoeffs (sampleRate.applied, controlInterval, T (0.125));
    }
};

// A knob position d held within the span where a corner frequency
// c0 + c1 d + c2 d^2 that opens downwards (c2 < 0) stays at or above
// floorHz: past its roots such a corner would turn negative. NaN takes the
// lower end.
template <typename T>
T fxClampToCornerSpan (T d, double c0, double c1, double c2, double floorHz) noexcept
{
    const double root = std::sqrt (c1 * c1 - 4.0 * c2 * (c0 - floorHz));
    const double lo = (-c1 + root) / (2.0 * c2);
    const double hi = (-c1 - root) / (2.0 * c2);
    const double v = static_cast<double> (d);
    if (! (v >= lo))
        return static_cast<T> (lo);
    return static_cast<T> (v > hi ? hi : v);
}

// A fixed first-order section: its settings written and applied, the state
// cleared.
template <typename T>
void fxConfigureOnePole (FxOnePoleFilter<T>& filter, FxOnePoleSettings<T>& settings, T fs, uint8_t kind, T f,
                         T gain = T (1)) noexcept
{
    settings.init (fs, kind, f, gain);
    filter.configure (settings);
}

// A clipping table from one of the stored curves, read as it is: no
// offset, unity gains, and 0 at input 0.
template <typename T>
void fxConfigureStoredClipper (FxWaveshaper<T>& clipper, FxWaveshaperKind kind, T fs) noexcept
{
    auto& w = clipper.settings;
    w.sampleRate.set (fs);
    w.kind.set (static_cast<int32_t> (kind));
    w.inputOffset.set (T (0));
    w.removeDc.set (true);
    w.inputGain.set (T (1));
    w.outputGain.set (T (1));
    clipper.update();
}

// A glided entry of a section written without a glide: target and current
// at once, marked when it moved, so the section redesigns once.
template <typename T>
void fxWriteUnglided (FxSmoothedValue<T>& entry, T v) noexcept
{
    if (std::abs (v - entry.target) > fxEpsilon<T> || std::abs (v - entry.current) > fxEpsilon<T>)
        entry.moving = true;
    entry.target = entry.current = v;
}

// A mono-sum drive pedal: two channel engines of which only the first is
// heard (stereo input is averaged and the result written to both sides),
// one shared settings record, and the change test of the knobs on every
// control tick. The model supplies the Channel with
//     void applySettings (Settings&, unsigned controlInterval);
//     void processSample (T&);
//     void resetFrom (const Channel&);
// and declares its parameters and seeds the record in its constructor
// through seed().
template <class Channel, class Settings, typename T>
class FxLevelDriveToneCore : public DigitalFXCore<T>
{
public:
    void prepare (T newSampleRate) override
    {
        settings.sampleRate.set (newSampleRate);
        reset();
        this->restartControl (newSampleRate);
    }

    void reset() override
    {
        for (auto& c : channels)
            c.resetFrom (c);
    }

    void processMono (T& sample) override
    {
        if (! std::isfinite (sample))
            sample = T (0);
        refreshSettings();
        channels[0].processSample (sample);
    }

    void processStereo (T& left, T& right) override
    {
        T m = (left + right) * T (0.5);
        if (! std::isfinite (m))
            m = T (0);
        refreshSettings();
        channels[0].processSample (m);
        left = right = m;
    }

    // Only stores; a non-finite value is dropped (it could never be glided
    // to or designed with).
    void setParameter (const juce::String& name, T value) override
    {
        if (! std::isfinite (value))
            return;
        if (name == "fLevel")
            settings.level.set (value);
        else if (name == "fDrive")
            settings.drive.set (value);
        else if (name == "fTone")
            settings.tone.set (value);
    }

    // Read-outs for tests and benchmarks.
    const Settings& getSettings() const noexcept { return settings; }
    const Channel& getChannel (std::size_t i) const noexcept { return channels[i & 1u]; }

protected:
    // The constructor's part: the parameter list in the order level, drive,
    // tone, the record seeded from the same values and marked, and both
    // channels configured for the nominal rate.
    void seed (const juce::var& nominalRate, const juce::var& level, const juce::var& drive, const juce::var& tone)
    {
        this->parameters.clear();
        this->addParameter ("fLevel", level);
        this->addParameter ("fDrive", drive);
        this->addParameter ("fTone", tone);

        auto number = [] (const juce::var& v) { return static_cast<T> (static_cast<double> (v)); };
        settings.sampleRate.set (number (nominalRate));
        settings.level.target = settings.level.current = number (level);
        settings.level.moving = true;
        settings.drive.set (number (drive));
        settings.tone.target = settings.tone.current = number (tone);
        settings.tone.moving = true;

        channels[0].resetFrom (channels[0]);
        channels[0].applySettings (settings, 1u);
        // The second engine is the first's twin; it is never heard.
        channels[1] = channels[0];
        channels[1].resetFrom (channels[1]);
    }

    void refreshSettings()
    {
        if (! this->controlTick())
            return;
        auto& s = settings;
        if (fxRecordChanged (s.sampleRate, s.level, s.drive, s.tone))
            channels[0].applySettings (s, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }

    std::array<Channel, 2> channels;
    Settings settings;
};
