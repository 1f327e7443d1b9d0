#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxvarnumber.h"
#include "models/effects/pitch/octaveupengine.h"

#include <algorithm>
#include <cmath>

// The frame of the octave-voice models (two voices an octave and two octaves
// up or down, blended by an equal-power mix): the engine and its record, the
// control tick, and the mono sum of stereo input written to both sides. A
// model names its two level parameters, declares its parameter list and
// seeds the record through start().
template <typename T>
class OctaveVoicesModel : public DigitalFXCore<T>
{
public:
    void prepare (T newSampleRate) override
    {
        const T fs = this->usableRate (newSampleRate);
        // Sized for the highest rate a module runs a core at, so the rebuild
        // at the next control tick only re-indexes the voices' lines.
        engine.reserve (std::max (fs, fxMaxSampleRate<T>));
        this->prepareSettings (settings, fs);
    }

    void reset() override { engine.reset(); }

    void processMono (T& sample) override
    {
        controlStep();
        sample = engine.process (sample);
    }

    void processStereo (T& left, T& right) override
    {
        const T m = (left + right) * T (0.5);
        controlStep();
        left = right = engine.process (m);
    }

    // The two levels and "fMix" glide and are used unclamped; a non-finite
    // value is dropped. Other names are accepted and ignored.
    void setParameter (const juce::String& name, T value) override
    {
        if (! std::isfinite (value))
            return;
        if (name == levelAName)
            settings.levelA.set (value);
        else if (name == levelBName)
            settings.levelB.set (value);
        else if (name == "fMix")
            settings.mix.set (value);
    }

    const OctaveUpEngine<T>& getEngine() const noexcept { return engine; }
    const OctaveUpSettings<T>& getSettings() const noexcept { return settings; }

protected:
    OctaveVoicesModel (const char* levelA, const char* levelB) : levelAName (levelA), levelBName (levelB) {}

    // The record seeded from the defaults, the voices pointed up or down,
    // and the engine configured for the nominal rate.
    void start (const juce::var& nominalRate, const juce::var& levelA, const juce::var& levelB, const juce::var& mix,
                bool up)
    {
        auto& s = settings;
        s.sampleRate.set (fxNumber<T> (nominalRate));
        s.levelA.set (fxNumber<T> (levelA));
        s.levelB.set (fxNumber<T> (levelB));
        s.mix.set (fxNumber<T> (mix));
        // The record starts with its direction clear: only the upward model
        // turns it.
        if (up && ! (s.up.value && s.up.applied))
            s.up = { true, true, true };
        engine.reserve (s.sampleRate.value);
        engine.update (s, 1);
        engine.update (s, 1);
    }

    void controlStep() noexcept
    {
        if (this->controlTick() && settings.recordChanged())
            engine.update (settings, DigitalFXCore<T>::kControlInterval);
    }

    OctaveUpEngine<T> engine;
    OctaveUpSettings<T> settings;

private:
    const char* levelAName;
    const char* levelBName;
};
