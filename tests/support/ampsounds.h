#pragma once

// The bundled amplifiers as the sound tests set them up (a clean and the
// highest-gain setting of each, and the cabinet the editor puts behind it),
// and the measures those tests take of what comes out: a windowed spectrum
// fine enough to tell a folded component from a harmonic, a spectrum
// averaged over a whole render, and the sample of a render furthest out of
// line with the signal around it.

#include "circuits/convolution/fftreal.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

namespace qvtest
{
struct BundledAmp
{
    const char* folder; // data/modules/<folder>, names the tests
    const char* name;   // the module library's name
    // Where the amp plays clean: low gain, the master where the factory
    // bank's clean presets have it.
    std::vector<std::pair<const char*, double>> clean;
    // Every gain knob, boost and gain channel at its top; the master where
    // the output stays under the engine's output limiter.
    std::vector<std::pair<const char*, double>> fullGain;
    // At full gain, with its cabinet, a loud sine's folded components below
    // 8 kHz stay this far under the fundamental (dB; see ampaliasing_test).
    double foldLimitDb;
    // The netlist amps run at twice the host rate, the digital ones at the
    // host's.
    bool doubledRate = true;
};

inline const std::vector<BundledAmp>& bundledAmps()
{
    static const std::vector<BundledAmp> amps {
        { "britishamp", "British Crunch Amp", { { "fGain", 1.0 }, { "fMaster", 7.0 } },
          { { "fGain", 10.0 }, { "fMaster", 5.0 } }, -26.0 },
        { "amp7410", "7410 Amp", { { "fChannel", 0.0 }, { "fGain", 1.5 }, { "fMaster", 3.0 } },
          { { "fChannel", 1.0 }, { "fGain", 10.0 }, { "fMaster", 5.0 } }, -20.0 },
        { "tessel30", "Tessel 30 Amp", { { "fGain", 0.0 }, { "fVolume", 2.0 }, { "fMaster", 10.0 } },
          { { "fGain", 10.0 }, { "fVolume", 10.0 }, { "fBoost", 1.0 }, { "fMaster", 5.0 } }, -23.0 },
        { "foxamp", "Fox AC Amp", { { "fGain", 0.0 }, { "fVolume", 3.0 }, { "fMaster", 10.0 } },
          { { "fGain", 10.0 }, { "fVolume", 10.0 }, { "fMaster", 5.0 } }, -18.0 },
        { "acm900", "ACM 900 Amp", { { "fGain", 2.0 }, { "fDrive", 0.0 }, { "fMaster", 5.0 } },
          { { "fGain", 10.0 }, { "fDrive", 10.0 }, { "fMaster", 5.0 } }, -23.0 },
        { "granitebass", "Granite Bass Head", { { "fGain", 5.0 }, { "fBoost", 0.0 }, { "fMaster", 5.0 } },
          { { "iPreamp", 4.0 }, { "fGain", 10.0 }, { "fBoost", 10.0 }, { "fMaster", 5.0 } }, -7.5, false },
        { "pocketbass", "Pocket Bass Head", { { "fGain", 3.0 }, { "iDrive", 0.0 }, { "fMaster", 5.0 } },
          { { "fGain", 10.0 }, { "iDrive", 1.0 }, { "fMaster", 5.0 } }, -10.5, false },
        { "crystalcombo", "Crystal Stereo Combo", { { "fDistortion", 0.0 }, { "fMaster", 5.0 } },
          { { "fDistortion", 10.0 }, { "fMaster", 5.0 } }, -23.0, false },
        { "classa30head", "Class-A Two-Channel Head", { { "iChannel", 0.0 }, { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "iChannel", 1.0 }, { "fGain", 10.0 }, { "fMaster", 5.0 } }, -34.5, false },
        { "quadchannel", "Four-Channel Modern Head", { { "iChannel", 0.0 }, { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "iChannel", 3.0 }, { "fGain", 10.0 }, { "fDrive", 10.0 }, { "fMaster", 5.0 } }, -23.0, false },
        { "hottweed", "Hot-Rodded Tweed Combo", { { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "fGain", 10.0 }, { "fMaster", 5.0 } }, -39.0, false },
        { "tweedbig", "Tweed-Style Big Combo", { { "fGain", 4.0 } },
          { { "fGain", 10.0 }, { "fDrive", 10.0 } }, -36.5, false },
        { "tweedsmall", "Tweed-Style Small Combo", { { "fGain", 4.0 } },
          { { "fGain", 10.0 }, { "fDrive", 10.0 } }, -34.5, false },
        { "tweedpractice", "Tweed-Style Practice Amp", { { "fGain", 4.0 } },
          { { "fGain", 10.0 } }, -40.0, false },
        { "bfnormal", "Blackface-Style Combo, Normal Channel", { { "fGain", 4.0 } },
          { { "fGain", 10.0 } }, -47.5, false },
        { "bfvibrato", "Blackface-Style Combo, Vibrato Channel", { { "fGain", 4.0 } },
          { { "fGain", 10.0 } }, -49.0, false },
        { "bfsmall", "Blackface-Style 1x10 Combo", { { "fGain", 4.0 } },
          { { "fGain", 10.0 } }, -49.0, false },
        { "bfsmallreverb", "Blackface-Style 1x10 Reverb Combo", { { "fGain", 4.0 } },
          { { "fGain", 10.0 } }, -49.0, false },
        { "bf410reverb", "Blackface-Style 4x10 Reverb Combo", { { "fGain", 4.0 } },
          { { "fGain", 10.0 } }, -55.0, false },
        { "bfvibreverb", "Blackface-Style Vibrato Reverb Combo", { { "fGain", 4.0 } },
          { { "fGain", 10.0 } }, -53.5, false },
        { "bftiny", "Blackface-Style Tiny Tremolo Amp", { { "fGain", 4.0 } },
          { { "fGain", 10.0 } }, -49.0, false },
        { "brit45", "Early British 45-Watt Head", { { "fGain", 4.0 } },
          { { "fGain", 10.0 }, { "fDrive", 10.0 } }, -32.5, false },
        { "chimecombo", "Class-A Chime Combo", { { "fGain", 4.0 } },
          { { "fGain", 10.0 }, { "fDrive", 10.0 } }, -46.5, false },
        { "chimehot", "Class-A Hot-Rodded Combo", { { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "fGain", 10.0 }, { "fMaster", 1.0 } }, -49.0, false },
        { "tubebasscombo", "Vintage Tube Bass Combo", { { "fGain", 4.0 } },
          { { "fGain", 10.0 } }, -40.5, false },
        { "bfmaster", "Blackface-Style Master Reverb Amp", { { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "fGain", 10.0 }, { "fMaster", 5.0 } }, -55.5, false },
        { "bf212reverb", "Blackface-Style 2x12 Reverb Combo", { { "fGain", 4.0 } },
          { { "fGain", 10.0 } }, -53.0, false },
        { "plexihead", "Plexi-Style Head", { { "iChannel", 0.0 }, { "fGain", 4.0 } },
          { { "iChannel", 2.0 }, { "fGain", 10.0 }, { "fDrive", 10.0 } }, -38.0, false },
        { "plexismall", "Plexi-Style Small-Bottle Combo", { { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "fGain", 10.0 }, { "fMaster", 5.0 } }, -45.0, false },
        { "tubebasshead", "Tube Bass Stack Head", { { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "fGain", 10.0 }, { "fDrive", 10.0 }, { "fMaster", 5.0 } }, -34.5, false },
        { "tubebassscoop", "Tube Bass Head, Scooped", { { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "fGain", 10.0 }, { "fMaster", 5.0 } }, -19.5, false },
        { "plexi100", "Plexi-Style 100-Watt Head", { { "fGain", 4.0 } },
          { { "fGain", 10.0 }, { "fDrive", 10.0 } }, -34.0, false },
        { "britleadmod", "British Lead Head, Modded", { { "iChannel", 0.0 }, { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "iChannel", 1.0 }, { "fGain", 10.0 }, { "fMaster", 5.0 } }, -37.0, false },
        { "britleadbright", "British Lead Head, Bright", { { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "fGain", 10.0 }, { "fMaster", 5.0 } }, -37.0, false },
        { "britleadboost", "British Lead Head, Boosted", { { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "fGain", 10.0 }, { "fMaster", 5.0 } }, -36.0, false },
        { "britlead100", "British Lead 100-Watt Head", { { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "fGain", 10.0 }, { "fMaster", 5.0 } }, -35.5, false },
        { "britlead50", "British Lead 50-Watt Head", { { "iChannel", 0.0 }, { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "iChannel", 2.0 }, { "fGain", 10.0 }, { "fMaster", 5.0 } }, -36.0, false },
        { "calilead", "Californian Lead Combo", { { "iChannel", 0.0 }, { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "iChannel", 1.0 }, { "fGain", 10.0 }, { "fDrive", 10.0 }, { "fMaster", 5.0 } }, -51.0, false },
        { "modernhigain", "Modern High-Gain Head", { { "iChannel", 0.0 }, { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "iChannel", 2.0 }, { "fGain", 10.0 }, { "fMaster", 5.0 } }, -24.5, false },
        { "trichannel", "Three-Channel Preamp Head", { { "iChannel", 0.0 }, { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "iChannel", 2.0 }, { "fGain", 10.0 }, { "fMaster", 5.0 } }, -28.5, false },
        { "boutique3ch", "Boutique Three-Channel Head", { { "iChannel", 0.0 }, { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "iChannel", 2.0 }, { "fGain", 10.0 }, { "fDrive", 10.0 }, { "fMaster", 5.0 } }, -56.0, false },
        { "classa30", "Class-A 30-Watt Boutique Combo", { { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "fGain", 10.0 }, { "fMaster", 5.0 } }, -57.0, false },
        { "plexibrown", "Plexi-Style Brown Head", { { "fGain", 4.0 } },
          { { "fGain", 10.0 }, { "fDrive", 10.0 } }, -38.0, false },
        { "hotlead", "Hand-Built Lead Head", { { "iChannel", 0.0 }, { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "iChannel", 2.0 }, { "fGain", 10.0 }, { "fLeadGain", 10.0 }, { "fMaster", 5.0 } }, -25.5, false },
        { "extlead", "Extended-Range Lead Head", { { "fGain", 4.0 }, { "fMaster", 6.0 } },
          { { "fGain", 10.0 }, { "fMaster", 5.0 } }, -25.0, false },
    };
    return amps;
}

// The cabinet the editor adds behind an amplifier it inserts: the
// impulse-response cabinet when the amp's meta names an impulse response
// ("rir_ir"), else the cabinet-and-microphone module with the cabinet and
// microphone the meta names, the closed 4x12 and a dynamic microphone when
// it names none.
struct AutomaticCabinet
{
    juce::String impulseResponse, cabinet, microphone;
};

inline AutomaticCabinet automaticCabinet (const juce::XmlElement& meta)
{
    AutomaticCabinet c { meta.getStringAttribute ("rir_ir"), meta.getStringAttribute ("rir2cab"),
                         meta.getStringAttribute ("rir2mike") };
    if (c.cabinet.isEmpty())
        c.cabinet = "Brackenrig 4x12 (BL)";
    if (c.microphone.isEmpty())
        c.microphone = "MD421 (M)";
    return c;
}

constexpr const char* cabMicUuid = "241a1f58bd2e875fa6ae034d39e41034";
constexpr const char* irCabUuid = "9ecf4a05a340c80b1d5aa3c904cfeb76";

namespace spectrum
{
constexpr double pi = 3.141592653589793;

inline double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 80 && term > 1e-17 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// A Kaiser window of size points with side lobes about 130 dB down; a
// component's main lobe spans some 4.6 bins either side of it.
inline const std::vector<double>& kaiser (int size)
{
    static thread_local std::vector<double> w;
    if ((int) w.size() != size)
    {
        constexpr double beta = 14.0;
        w.resize ((size_t) size);
        const double norm = besselI0 (beta);
        for (int i = 0; i < size; ++i)
        {
            const double r = 2.0 * i / (size - 1) - 1.0;
            w[(size_t) i] = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / norm;
        }
    }
    return w;
}

// Power per bin (size/2 bins) of size samples from x, Kaiser-windowed;
// size a power of two.
inline std::vector<double> power (const float* x, int size)
{
    // In double: a float transform's rounding would sit only some 130 dB
    // under a full-scale sine.
    const auto& w = kaiser (size);
    std::vector<double> a ((size_t) size), f ((size_t) size);
    for (int i = 0; i < size; ++i)
        a[(size_t) i] = (double) x[i] * w[(size_t) i];
    ffft::FFTReal<double> (size).do_fft (f.data(), a.data());
    const size_t half = (size_t) size / 2;
    std::vector<double> p (half);
    p[0] = f[0] * f[0];
    for (size_t k = 1; k < half; ++k)
        p[k] = f[k] * f[k] + f[half + k] * f[half + k];
    return p;
}

// The mean of power() over frames of size samples, half overlapping, of
// count samples from x.
inline std::vector<double> averagePower (const float* x, int count, int size)
{
    std::vector<double> sum ((size_t) size / 2, 0.0);
    int frames = 0;
    for (int at = 0; at + size <= count; at += size / 2, ++frames)
    {
        const auto p = power (x + at, size);
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += p[k];
    }
    for (auto& v : sum)
        v /= std::max (1, frames);
    return sum;
}

struct Peak
{
    double dB = -300.0; // against the reference
    double hz = 0.0;
};

// The loudest component between lowHz and highHz that lies more than
// guardBins from every harmonic of hz, against the fundamental's peak. The
// spectrum p is of size-point frames at rate.
inline Peak loudestNonHarmonic (const std::vector<double>& p, double rate, double hz, double lowHz, double highHz,
                                int guardBins = 10)
{
    const double binHz = rate / (2.0 * (double) p.size());
    const int centre = (int) std::lround (hz / binHz);
    double fundamental = 1e-300;
    for (int k = std::max (0, centre - 3); k <= centre + 3 && k < (int) p.size(); ++k)
        fundamental = std::max (fundamental, p[(size_t) k]);
    Peak worst;
    for (int k = (int) std::ceil (lowHz / binHz); k < (int) p.size() && k * binHz < highHz; ++k)
    {
        const double f = k * binHz;
        if (std::abs (f - std::max (1.0, std::round (f / hz)) * hz) <= guardBins * binHz)
            continue;
        const double level = 10.0 * std::log10 (std::max (p[(size_t) k], 1e-300) / fundamental);
        if (level > worst.dB)
            worst = { level, f };
    }
    return worst;
}

// The narrowest kind of spectral line: the bin between lowHz and highHz that
// stands furthest above the median of the bins within neighbourHz of it
// (a steady tone in a spectrum averaged over a changing signal); dB against
// that median.
inline Peak mostProminentLine (const std::vector<double>& p, double rate, double lowHz, double highHz,
                               double neighbourHz = 500.0)
{
    const double binHz = rate / (2.0 * (double) p.size());
    const int reach = (int) std::lround (neighbourHz / binHz);
    Peak worst;
    std::vector<double> around;
    for (int k = (int) std::ceil (lowHz / binHz); k < (int) p.size() && k * binHz < highHz; ++k)
    {
        around.clear();
        for (int j = std::max (0, k - reach); j <= std::min ((int) p.size() - 1, k + reach); ++j)
            around.push_back (p[(size_t) j]);
        std::nth_element (around.begin(), around.begin() + (long) around.size() / 2, around.end());
        const double median = std::max (around[around.size() / 2], 1e-300);
        const double level = 10.0 * std::log10 (std::max (p[(size_t) k], 1e-300) / median);
        if (level > worst.dB)
            worst = { level, k * binHz };
    }
    return worst;
}
} // namespace spectrum

// The sample of x furthest out of line with its neighbours: how far it lies
// from the midpoint of the samples either side, against the RMS of that
// distance over window samples around it (itself left out). A click, a
// single sample or a step, stands far out; a cabinet's output, whose top
// octave is nearly empty, keeps within a few times its RMS.
struct Click
{
    double ratio = 0.0;
    int at = 0;
};

// A sample this many times further out than the RMS around it is a click;
// the amps' renders, their knob moves included, stay within about 7.
constexpr double clickRatio = 10.0;

inline Click loudestClick (const float* x, int count, int window = 480)
{
    std::vector<double> e ((size_t) std::max (0, count));
    for (int i = 1; i + 1 < count; ++i)
        e[(size_t) i] = (double) x[i] - 0.5 * ((double) x[i - 1] + (double) x[i + 1]);
    std::vector<double> prefix (e.size() + 1, 0.0);
    for (size_t i = 0; i < e.size(); ++i)
        prefix[i + 1] = prefix[i] + e[i] * e[i];
    // A floor for the silent stretches: 1e-5 of full scale out of line is no click.
    constexpr double floor = 1e-5;
    Click loudest;
    for (int i = 1; i + 1 < count; ++i)
    {
        const int a = std::max (1, i - window), b = std::min (count - 1, i + window + 1);
        const double others = prefix[(size_t) b] - prefix[(size_t) a] - e[(size_t) i] * e[(size_t) i];
        const double rms = std::sqrt (others / std::max (1, b - a - 1));
        const double ratio = std::abs (e[(size_t) i]) / std::max (rms, floor);
        if (ratio > loudest.ratio)
            loudest = { ratio, i };
    }
    return loudest;
}
} // namespace qvtest
