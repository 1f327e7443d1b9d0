#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstddef>

// The five-band graphic EQ: a low shelf at 100 Hz, peaking bands at 370, 800
// and 2000 Hz and a high shelf at 3250 Hz, all at Q 1, then the level.
//
// Parameters, in list order, all in dB with default 0: "fLoGain",
// "fLoMidGain", "fMidGain", "fHiMidGain", "fHiGain" (the bands) and "fGain"
// (the level). Each becomes a linear gain of 10^(dB / 20), formed in single
// precision in both cores, and glides over 0.125 s of control ticks; a band
// is redesigned at every tick of its glide. The bands' linear gains are held
// within -60 .. +60 dB where a design uses them and the level below +60 dB.
//
// Mono: stereo input is averaged and both outputs carry the result.

inline constexpr std::size_t kGraphicEQBands = 5;

template <typename T>
struct GraphicEQSettings
{
    FxSmootherCoeffs<T> coeffs;
    std::array<FxBiquadSettings<T>, kGraphicEQBands> bands;
    FxTrackedValue<T> sampleRate;
    // Bands 1 to 5, then the level; linear gains.
    std::array<FxSmoothedValue<T>, kGraphicEQBands + 1> gains;

    GraphicEQSettings() noexcept
    {
        for (auto& g : gains)
            g = { T (1), T (1), true, 0, T (0) };
    }

    bool hasPendingChanges() noexcept;
};

template <typename T>
struct GraphicEQChannel
{
    std::array<FxBiquad<T>, kGraphicEQBands> sections;
    T outputGain = T (1);

    void updateSettings (GraphicEQSettings<T>& s, unsigned controlInterval) noexcept;

    T process (T x) noexcept
    {
        for (auto& section : sections)
            x = section.process (x);
        return x * outputGain;
    }

    void reset() noexcept
    {
        for (auto& section : sections)
            section.reset();
    }
};

template <typename T>
class ZEPH_Graphic_EQ final : public DigitalFXCore<T>
{
public:
    ZEPH_Graphic_EQ();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    // The linear gain of a dB value, in single precision: 10^(0.05 dB).
    static T linearGainOf (T db) noexcept;

    // Band frequencies and designs, band 1 first.
    static constexpr T bandFrequency[kGraphicEQBands] = { T (100), T (370), T (800), T (2000), T (3250) };
    static constexpr uint8_t bandKind[kGraphicEQBands] = { FxBiquadLowShelf, FxBiquadPeaking, FxBiquadPeaking,
                                                           FxBiquadPeaking, FxBiquadHighShelf };

    // Read-outs for tests.
    const GraphicEQChannel<T>& getChannel() const noexcept { return channel; }
    const GraphicEQSettings<T>& getSettings() const noexcept { return settings; }

private:
    void controlStep() noexcept
    {
        if (this->controlTick() && settings.hasPendingChanges())
            channel.updateSettings (settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }

    GraphicEQChannel<T> channel;
    GraphicEQSettings<T> settings;
};

extern template class ZEPH_Graphic_EQ<float>;
extern template class ZEPH_Graphic_EQ<double>;

template <typename T>
using GraphicEQ_circuit = FxCoreCircuit<ZEPH_Graphic_EQ<T>, T>;
