#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsections.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxsummedcore.h"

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

    bool recordChanged() noexcept { return fxRecordChanged (sampleRate, level, drive, tone); }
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

// A level, drive and tone pedal on the one-channel frame: its parameters in
// that order and their mapping. The model declares them and seeds the
// record in its constructor through seed().
template <class Channel, class Settings, typename T>
class FxLevelDriveToneCore : public FxSummedMonoCore<T, Channel, Settings>
{
public:
    // Only stores; a non-finite value is dropped (it could never be glided
    // to or designed with).
    void setParameter (const juce::String& name, T value) override
    {
        if (! std::isfinite (value))
            return;
        auto& s = this->settings;
        if (name == "fLevel")
            s.level.set (value);
        else if (name == "fDrive")
            s.drive.set (value);
        else if (name == "fTone")
            s.tone.set (value);
    }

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
        auto& s = this->settings;
        s.sampleRate.set (number (nominalRate));
        s.level.target = s.level.current = number (level);
        s.level.moving = true;
        s.drive.set (number (drive));
        s.tone.target = s.tone.current = number (tone);
        s.tone.moving = true;
        this->start (1);
    }
};
