#pragma once

#include "circuits/framework/genfilter.h"

#include <cmath>
#include <cstdint>

// The optical compressor models: a lamp lit by the audio (or by a control
// signal) pulls a light-dependent resistor (LDR) down, and the LDR's
// resistance sets the gain of a divider or of an op-amp stage. The cell's
// recovery in the dark is a measured 24-point curve; at prepare time it is
// turned into a table indexed by resistance, and every sample the light
// multiplies the resistance down while the table's recovery step pushes it
// back up.
//
// Everything runs in single precision except the LDR resistances (double).
// None of the models locks: their owners serialise every call with the
// processing.

namespace qv::opto
{
constexpr int kCurvePoints = 24;
constexpr int kTableRows = 32;

// Time since the light went off (ms) and the attenuation (dB on the circuits'
// 8.656 scale) of the LDR in series over 6400 ohms to ground.
struct curvepoint
{
    double ms, dB;
};
extern const curvepoint kRecoveryCurve[kCurvePoints];

// The resistance an LDR starts from after a prepare: a dark cell, above every
// row of the unscaled table.
constexpr double kDarkOhms = 1.0e7;

// The light of one sample from a detector (or control) level: at most 99 %
// of the resistance goes in one sample.
constexpr double kLightFactor = 0.01 * 0.0312479;

// One step of a genfilter's first-order section (y = b0 x + b1 x1 + pole y1
// on the channel's own x1, y1) with the denormal guard.
template <typename T>
inline T firstOrderStep (genfilter<T>& f, T x, int channel) noexcept
{
    T y = f.gain * x + f.zero * f.x1[channel] + f.pole * f.y1[channel];
    y = genfilter<T>::flushTiny (y);
    f.x1[channel] = x;
    f.y1[channel] = y;
    return y;
}

// Sets every field of a design and designs it (the shared setters reset the
// post gain, which some of the models' filters need).
template <typename T>
void designFilter (genfilter<T>& f, const char* type, double rate, double hz, double q, double gainDb = 0.0,
                   double postDb = 0.0);

// The per-instance LDR table: resistance, recovery step per sample and two
// divider gains for each of the curve's points.
template <typename T>
struct ldrtable
{
    T resistance[kTableRows] {};
    T step[kTableRows] {};
    T gain[kTableRows] {};
    T detectorGain[kTableRows] {};
    std::int32_t rows = kCurvePoints;

    // Resistances (times ohmScale) and recovery steps at the rate. With
    // gains, the divider gains 2.36 P / (P + 68k), P the LDR (plus
    // seriesOhms for the detector column) in parallel with 50k.
    void build (double rate, double ohmScale, bool gains, double seriesOhms);

    // The row values at a resistance, linear between rows and held at both
    // ends; the weight is rounded to single precision.
    void lookup (double r, T& stepOut, T& gainOut, T& detectorOut) const noexcept;
    T lookupStep (double r) const noexcept;

private:
    int findRow (double r, T& w) const noexcept;
};

extern template struct ldrtable<float>;
extern template struct ldrtable<double>;
} // namespace qv::opto

// A feedback compressor: the detector hears the previous sample as the LDR
// attenuated it, high-passed, rectified and smoothed; that level lights the
// LDR, whose resistance sets the gain of the divider the audio passes. The
// engine runs one on its output; the circuit simplified_optical_compressor
// wraps one.
class simpleOptoCompressor
{
public:
    simpleOptoCompressor();
    ~simpleOptoCompressor();

    simpleOptoCompressor (const simpleOptoCompressor&) = default;
    simpleOptoCompressor& operator= (const simpleOptoCompressor&) = default;

    // Rebuilds the table, puts both cells in the dark and the make-up
    // smoother settled on the make-up gain. The detector's and side chain's
    // histories stay (clearState clears them).
    virtual void prepare (float rate, bool enabled, float threshold, float makeupDb, float amount, float bassHz,
                          float attackMs);

    // The threshold, make-up and amount are taken as they are, except that a
    // value that is not a number, an infinite threshold or amount, or a
    // make-up beyond float's range is ignored: it would stick in the cell's
    // state for good. Minus infinity dB mutes.
    void setThreshold (float t) noexcept;
    void setGainDb (float dB) noexcept;
    void setAmount (float amount);
    void setAttackMs (float ms);
    void setBassHz (float hz);
    void setEnabled (bool on) noexcept { enabled = on; }

    float processSample (float x, int channel) noexcept;

    // In place; nothing when disabled. The right buffer runs only when the
    // channel count is exactly 2.
    void processBlock (float* left, float* right, int count, int channels) noexcept;

    // Gain reduction of channel 0's last sample as a positive dB value; 0
    // when disabled.
    float getCurrentCompressionDb() const noexcept;

    void clearState() noexcept;

    // Read-outs for displays and tests.
    bool isEnabled() const noexcept { return enabled; }
    float getCurrentGain() const noexcept { return currentGain; }
    float getThreshold() const noexcept { return threshold; }
    float getMakeupGain() const noexcept { return makeupGain; }
    float getSampleRate() const noexcept { return sampleRate; }
    double getResistance (int channel) const noexcept { return resistance[channel]; }
    const qv::opto::ldrtable<float>& getTable() const noexcept { return table; }
    const genfilter<float>& getDetector() const noexcept { return detector; }
    const genfilter<float>& getSideChain() const noexcept { return sideChain; }

protected:
    // The light of this sample on channel c: the fed-back sample (scaled by
    // drive) through the side chain, rectified and smoothed. The row values
    // are read at the resistance before this sample's update, which the
    // caller then makes with updateCell.
    float detect (float drive, int c) noexcept;
    void lookupAt (int c, float& step, float& g, float& gd) const noexcept;
    void updateCell (int c, float light, float step) noexcept;

    qv::opto::ldrtable<float> table;
    genfilter<float> detector;
    genfilter<float> makeupSmoother;
    double resistance[2] { qv::opto::kDarkOhms, qv::opto::kDarkOhms };
    float lightScale = 1.0f;
    float recoverySpeed = 3.0f;
    // A fresh compressor reads 0 dB until its first sample.
    float currentGain = 1.0f;
    float threshold = 0.08f;
    float makeupGain = 1.0f;
    bool enabled = false;
    float sampleRate = 44100.0f;
    genfilter<float> sideChain;
    float feedback[2] {};
    float amount = 0.0f; // the last usable amount, kept for the table
};

// The same core with a colouring network: a transient high-pass, a
// shelved and peaked copy and a band-limited clean copy, mixed by the gain
// and by how fast it is falling.
class simpleOptoCompressor2 : public simpleOptoCompressor
{
public:
    simpleOptoCompressor2();
    ~simpleOptoCompressor2();

    simpleOptoCompressor2 (const simpleOptoCompressor2&) = default;
    simpleOptoCompressor2& operator= (const simpleOptoCompressor2&) = default;

    void prepare (float rate, bool enabled, float threshold, float makeupDb, float amount, float bassHz,
                  float attackMs) override;

    // Colour smoother corner 1000 / clamp(2 ms, 1, 1000) Hz.
    void setColourAttackMs (float ms);
    // Gain of (16 x - 6) dB.
    void setThresholdScale (float x) noexcept;

    float processSample (float x, int channel) noexcept;
    void clearState() noexcept;

    float getThresholdScale() const noexcept { return thresholdScale; }
    const genfilter<float>& getColourSmoother() const noexcept { return colourSmoother; }

    // The clean copy's path alone (the band-limited a of the mix), for
    // measuring its response.
    float cleanPath (float a, int channel) noexcept;

private:
    genfilter<float> colourSmoother;
    genfilter<float> transientHighPass;
    genfilter<float> lowShelf;
    genfilter<float> colourLowPass;
    genfilter<float> colourPeak;
    genfilter<float> cleanHighPass;
    genfilter<float> cleanLowPass;
    float thresholdScale = 1.0f;
};

// The same core followed by a high shelf and a low-pass that follow the
// threshold: more threshold, more presence and less top.
class simpleOptoCompressor3 : public simpleOptoCompressor
{
public:
    simpleOptoCompressor3();
    ~simpleOptoCompressor3();

    simpleOptoCompressor3 (const simpleOptoCompressor3&) = default;
    simpleOptoCompressor3& operator= (const simpleOptoCompressor3&) = default;

    void prepare (float rate, bool enabled, float threshold, float makeupDb, float amount, float bassHz,
                  float attackMs) override;

    // Shelf gain 12 x dB, low-pass corner 8000 - 4000 x Hz.
    void setColourThreshold (float x);

    float processSample (float x, int channel) noexcept;
    void clearState() noexcept;

    const genfilter<float>& getShelf() const noexcept { return shelf; }
    const genfilter<float>& getOutputLowPass() const noexcept { return outputLowPass; }

private:
    genfilter<float> shelf;
    genfilter<float> outputLowPass;
};

// A non-inverting op-amp stage whose feedback resistor is shunted by the
// LDR, over a ground resistor: full gain in the dark, towards unity as the
// light grows. The LDR is lit by a control signal from elsewhere (a
// rectified envelope); there is no detector of its own.
class flatOptoCompressor
{
public:
    flatOptoCompressor() = default;
    virtual ~flatOptoCompressor() = default;

    flatOptoCompressor (const flatOptoCompressor&) = default;
    flatOptoCompressor& operator= (const flatOptoCompressor&) = default;

    virtual void prepare (float rate, float compressor, float gain, float speedCoeff, float ohmCoeff, float luminosity,
                          float opampGainOhm, float opampCompressorOhm);

    void setCompressor (float x) noexcept;
    void setGain (float x) noexcept;
    // Values that are not finite are ignored (they would stick in the cell).
    void setLuminosity (float x) noexcept
    {
        if (std::isfinite (x))
            luminosity = x;
    }
    void setSpeed (float x) noexcept
    {
        if (std::isfinite (x))
            recoverySpeed = 3.0f * x;
    }

    float processSample (float x, float control, int channel) noexcept;

    // Both channels' ramps jump to their targets.
    void clearState() noexcept;

    // A value gliding to its target in steps of a twentieth of a second's
    // worth per call; each channel has its own, advanced by its own calls.
    struct ramp
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        void setTarget (float t, float rate) noexcept;
        void advance() noexcept;
        void jump() noexcept
        {
            current = target;
            step = 0.0f;
        }
    };

    double getResistance (int channel) const noexcept { return resistance[channel]; }
    // The highest resistance the recovery reaches: the fully recovered cell
    // (the last row) or the dark start, whichever is higher.
    double getResistanceCeiling() const noexcept { return ceiling; }
    const qv::opto::ldrtable<float>& getTable() const noexcept { return table; }
    const ramp& getCompressorRamp (int channel) const noexcept { return compressorRamp[channel]; }
    const ramp& getGainRamp (int channel) const noexcept { return gainRamp[channel]; }

private:
    qv::opto::ldrtable<float> table;
    float luminosity = 1.0f;
    double resistance[2] { qv::opto::kDarkOhms, qv::opto::kDarkOhms };
    float lightScale = 1.0f;
    float recoverySpeed = 3.0f;
    float ohmCoeff = 1.0f;
    float sampleRate = 44100.0f;
    float opampGainOhm = 0.0f, opampCompressorOhm = 0.0f;
    ramp compressorRamp[2]; // conductance of the ground resistor, 1/ohm
    ramp gainRamp[2];       // feedback resistor, ohm
    double ceiling = qv::opto::kDarkOhms;
};
