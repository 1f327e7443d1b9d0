#pragma once

#include "models/amps/frame/audiofilter.h"
#include "models/effects/core/fxfilters.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The Elf's preamp (a fixed voicing around an optional table drive, then a
// level from the gain knob) and its three-band tone stack.
namespace kvtPX
{
inline constexpr std::size_t kTraceElfShaperPoints = 403;
extern const int16_t kTraceElfShaperTable[kTraceElfShaperPoints];

// Design types of AudioFilter that the Elf uses.
inline constexpr int kElfOnePoleLowpass = 0;
inline constexpr int kElfFirstOrderHighpass = 2;
inline constexpr int kElfPeaking = 17;

// Writes one filter's settings and redesigns it. Corners are held below the
// filter's rate, so the fixed top and high-peak corners fold nowhere when a
// module runs the amp at a low rate. Q is checked as every design wants.
template <typename T>
void elfDesign (AudioFilter<T>& filter, int type, T frequency, T q, T gainDb, T fs)
{
    filter.design (type, fxHeldCorner (frequency, fs), q, gainDb);
}

template <typename T>
struct TraceElfPreamp
{
    T knob = T (0);
    T driveDb = T (10.8);
    T postDriveDb = T (0);
    bool driveEnabled = false;
    AudioFilter<T> inputHighPass;
    AudioFilter<T> lowPeak;
    AudioFilter<T> midCut;
    AudioFilter<T> highPeak;
    AudioFilter<T> topLowPass;
    AudioFilter<T> dcBlocker;
    T level = T (1);
    T drive = T (3.4673685045253166);
    T postDriveGain = T (1);
    std::array<T, kTraceElfShaperPoints> shaperTable {};

    TraceElfPreamp()
    {
        for (std::size_t k = 0; k < kTraceElfShaperPoints; ++k)
            shaperTable[k] = T (kTraceElfShaperTable[k]) / T (32768);
    }

    void prepare (T fs)
    {
        sampleRate = fs;
        for (auto* f : filters())
            f->prepare (fs);
        elfDesign (inputHighPass, kElfFirstOrderHighpass, T (43.75), T (0.707), T (0), fs);
        designVoicing();
        elfDesign (topLowPass, kElfOnePoleLowpass, T (20480), T (0.707), T (0), fs);
        elfDesign (dcBlocker, kElfFirstOrderHighpass, T (5), T (0.707), T (0), fs);
        knob = T (0);
        level = T (0.63095734448019325);
        drive = std::pow (T (10), driveDb * T (0.05));
        postDriveGain = std::pow (T (10), postDriveDb * T (0.05));
    }

    void update()
    {
        // The knob is used within the range its level curve covers.
        const T a = knob > T (1) ? T (1) : (knob >= T (0) ? knob : T (0));
        constexpr T upperMid = std::is_same_v<T, float> ? T (1.2500001f) : T (1.25);
        constexpr T top = std::is_same_v<T, float> ? T (2.9999995f) : T (3);
        T b;
        if (a <= T (0.5))
            b = T (4) * a - T (3);
        else if (a <= T (0.9))
            b = (a - T (0.5)) * upperMid - T (1);
        else
            b = (a - T (0.9)) * top - T (0.5);
        level = std::pow (T (10), b);
    }

    T shape (T u) const noexcept
    {
        // NaN takes the table's first entry, as the lowest input does.
        if (! (u >= T (-1)))
            u = T (-1);
        else if (u > T (1))
            u = T (1);
        const T h = (u + T (1)) * T (201);
        const auto i = static_cast<std::size_t> (h);
        if (i >= kTraceElfShaperPoints - 1)
            return shaperTable[kTraceElfShaperPoints - 1];
        const T t0 = shaperTable[i];
        const T t1 = shaperTable[i + 1];
        return t0 + (t1 - t0) * (h - T (i));
    }

    T process (T x) noexcept
    {
        T v = inputHighPass.processSample (x);
        if (driveEnabled)
            v = dcBlocker.processSample (shape (v * drive) * postDriveGain);
        v = topLowPass.processSample (highPeak.processSample (midCut.processSample (lowPeak.processSample (v))));
        return v * level;
    }

    void reset() noexcept
    {
        for (auto* f : filters())
            f->clearState();
    }

private:
    std::array<AudioFilter<T>*, 6> filters() noexcept
    {
        return { &inputHighPass, &lowPeak, &midCut, &highPeak, &topLowPass, &dcBlocker };
    }

    // The three voicing peaks. The knob's update would set them back to
    // these same values at or below 0.9, so prepare's design stands for it.
    void designVoicing()
    {
        elfDesign (lowPeak, kElfPeaking, T (187.7), T (0.46), T (5.04), sampleRate);
        elfDesign (midCut, kElfPeaking, T (420.2), T (1), T (-8.04), sampleRate);
        elfDesign (highPeak, kElfPeaking, T (7570), T (0.53), T (4.68), sampleRate);
    }

    T sampleRate = T (44100);
};

template <typename T>
struct TraceElfToneStack
{
    struct Band
    {
        T offset, span, baseFrequency, c1, c0, c2, c3;
    };

    static constexpr Band kBass { T (12), T (24), T (88), T (45.33992454634343),
                                  std::is_same_v<T, float> ? T (11.918531f) : T (11.918532008969697),
                                  T (64.64302361793939), T (43.13577235135354) };
    static constexpr Band kMid { T (11), T (22), T (400), T (41.56159750081481), T (10.925321008222221),
                                 T (59.256104983111115), T (39.54112465540741) };
    static constexpr Band kTreble { T (13.8), T (27.6), T (4000), T (52.140913228294956),
                                    std::is_same_v<T, float> ? T (13.706311f) : T (13.706311810315151),
                                    T (74.33947716063031), T (49.60613820405657) };

    T bassDb = T (0);
    T trebleDb = T (0);
    T midDb = T (0);
    T bassQ = T (0.36);
    T midQ = T (0.36);
    T trebleQ = T (0.36);
    T bassFrequency = T (88);
    T midFrequency = T (400);
    T trebleFrequency = T (4000);
    AudioFilter<T> bassBand;
    AudioFilter<T> midBand;
    AudioFilter<T> trebleBand;

    void prepare (T fs)
    {
        sampleRate = fs;
        bassDb = midDb = trebleDb = T (0);
        bassBand.prepare (fs);
        midBand.prepare (fs);
        trebleBand.prepare (fs);
        elfDesign (bassBand, kElfPeaking, bassFrequency, bassQ, bassDb, fs);
        elfDesign (midBand, kElfPeaking, midFrequency, midQ, midDb, fs);
        elfDesign (trebleBand, kElfPeaking, trebleFrequency, trebleQ, trebleDb, fs);
    }

    // The knob position a tone value gives (0.5 flat). The polynomials are
    // fitted over the knob's travel only: beyond it the centre frequency
    // turns negative and the gain runs off cubically, so the position is
    // held to [0, 1] where it is used (NaN counts as flat).
    static T position (T value, const Band& band) noexcept
    {
        const T p = (value + band.offset) * (T (1) / band.span);
        if (! (p == p))
            return T (0.5);
        return p > T (1) ? T (1) : (p < T (0) ? T (0) : p);
    }

    static T bandFrequency (T p, const Band& band) noexcept
    {
        return band.baseFrequency * (T (1) + T (0.4) * p - T (0.4) * p * p);
    }

    static T bandGainDb (T p, const Band& band) noexcept
    {
        return band.c1 * p - band.c0 - band.c2 * p * p + band.c3 * p * p * p;
    }

    void update()
    {
        designBand (bassBand, bassDb, kBass, bassQ);
        designBand (midBand, midDb, kMid, midQ);
        designBand (trebleBand, trebleDb, kTreble, trebleQ);
    }

    T process (T x) noexcept
    {
        return trebleBand.processSample (midBand.processSample (bassBand.processSample (x)));
    }

    void reset() noexcept
    {
        bassBand.clearState();
        midBand.clearState();
        trebleBand.clearState();
    }

private:
    void designBand (AudioFilter<T>& filter, T value, const Band& band, T q)
    {
        const T p = position (value, band);
        elfDesign (filter, kElfPeaking, bandFrequency (p, band), q, bandGainDb (p, band), sampleRate);
    }

    T sampleRate = T (44100);
};
} // namespace kvtPX
