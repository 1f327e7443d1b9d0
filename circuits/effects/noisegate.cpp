/*
 * Implements three gates that turn an envelope into a control value through gateControl() and the
 * inverse threshold. noisegate_1 uses the control to steer a gain; noisegate_lp uses it to pick a
 * low-pass from a precomputed table, so that a low control darkens the sound instead of muting it.
 * noisegate_nine gates like noisegate_lp and adds a second output with a sharpened envelope.
 * Settings are computed in reset() and setParameter(), and the process methods only read them;
 * setParameter() swaps them in under the audio lock.
 */
#include "circuits/effects/noisegate.h"

#include "circuits/framework/dbgain.h"

#include <algorithm>
#include <cmath>

namespace qv::gates
{
// Returns the reciprocal because that is the form gateControl() takes. The lower limit rules out a
// division by zero and the two limits keep the result between about 0.157 and 1.05 million.
double inverseThreshold (double thresholdDb) noexcept
{
    // -120 dB and +16 dB on the program's scale; the lowest float (and NaN)
    // end at the bottom.
    constexpr double lowest = 9.534143278047036e-7;
    constexpr double highest = 6.349835045558785;
    return 1.0 / std::clamp (qv::dbToGain (thresholdDb), lowest, highest);
}
} // namespace qv::gates

namespace
{
using qv::gates::gateControl;
using qv::gates::onepolerow;

template <typename T>
T readInverseThreshold (II_circuit& circuit)
{
    return static_cast<T> (qv::gates::inverseThreshold (static_cast<double> (circuit.getParameterValue ("fThresoldDB"))));
}

bool readLink (II_circuit& circuit)
{
    // Only the integer 1 links the channels; any other value leaves them separate.
    return static_cast<int> (circuit.getParameterValue ("bLink")) == 1;
}

// The step table: n first-order "lp" sections from the lower cutoff upwards
// in equal ratios, the top one a ratio below the upper cutoff. Returns n.
template <typename T>
int buildStepTable (II_circuit& circuit, double fs, std::array<onepolerow<T>, qv::gates::kMaxSteps>& table)
{
    int n = static_cast<int> (circuit.getParameterValue ("iSteps"));
    // Fewer than two steps are raised to two, and the upper limit keeps the loop inside the
    // fixed-size table.
    if (n <= 1)
        n = 2;
    n = std::min (n, qv::gates::kMaxSteps);
    const double high = std::clamp (static_cast<double> (circuit.getParameterValue ("fFreqHigh")), 1.0, 20000.0);
    const double low = std::clamp (static_cast<double> (circuit.getParameterValue ("fFreqLow")), 1.0, 20000.0);
    // The two cutoffs may come in either order. The clamp to at least 1 Hz keeps the division
    // below valid, and equal cutoffs give ratio 1 and identical rows.
    const double fMin = std::min (low, high);
    const double fMax = std::max (low, high);
    // With 1000 Hz, 16000 Hz and 4 steps the ratio is 16 to the power 1/4, which is 2, and the
    // rows lie at 1000, 2000, 4000 and 8000 Hz.
    const double ratio = std::pow (fMax / fMin, 1.0 / n);

    // One filter object serves as a calculator for all rows: only its coefficients are copied, and
    // it never processes a sample.
    genfilter<T> design;
    double f = fMin;
    for (int i = 0; i < n; ++i)
    {
        design.setLowPass (fs, f, 0.7);
        table[static_cast<size_t> (i)] = { design.pole, design.gain, design.zero };
        f *= ratio;
    }
    return n;
}

// Runs one first-order section whose coefficients are chosen anew for each sample. The histories
// belong to the channel and not to a row, so the filter runs on from its last input and output
// when the row changes.
template <typename T>
T variableLowPass (const std::array<onepolerow<T>, qv::gates::kMaxSteps>& table, int n, T c, T x, T& xPrevious,
                   T& yPrevious) noexcept
{
    // With 512 rows a control of 0.5 picks row 256 and 0 picks the lowest cutoff. A control of 1
    // gives 512, one past the end, which the clamp turns into 511.
    const int k = std::clamp (static_cast<int> (std::floor (static_cast<T> (n) * c)), 0, n - 1);
    const auto& row = table[static_cast<size_t> (k)];
    const T y = genfilter<T>::flushTiny (row.b0 * x + row.b1 * xPrevious + row.pole * yPrevious);
    xPrevious = x;
    yPrevious = y;
    return y;
}

template <typename T>
T input (const jcCircuitPin& pin, int channel) noexcept
{
    return static_cast<T> (pin.value[channel]);
}

template <typename T>
void writeBoth (float* out, T y) noexcept
{
    out[0] = out[1] = static_cast<float> (y);
}
} // namespace

// -------------------------------------------------------------- noisegate_1

template <typename T>
noisegate_1<T>::noisegate_1 (const juce::String& typeName, int suid, juce::ValueTree properties,
                             jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->inputs[1].name = "InEnvelope";
    this->outputs[0].name = "Out";
}

template <typename T>
noisegate_1<T>::~noisegate_1() = default;

template <typename T>
void noisegate_1<T>::declareParameters()
{
    this->addParameter ("fThresoldDB", -71.0, false);
    this->addParameter ("bLink", 0, false);
}

template <typename T>
void noisegate_1<T>::updateSettings()
{
    inverseThreshold = readInverseThreshold<T> (*this);
    linked = readLink (*this);
}

template <typename T>
void noisegate_1<T>::reset()
{
    updateSettings();
    // With the gain at 0 the gate starts shut and opens as the control rises.
    gainLeft = gainRight = closing = T (0);
}

template <typename T>
void noisegate_1<T>::sampleRateChanged()
{
    gainLeft = gainRight = closing = T (0);
}

template <typename T>
bool noisegate_1<T>::setParameter (const juce::String&, const juce::var&)
{
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    // Both settings are read again whatever the name; the gains run on, so a new threshold takes
    // effect from the present gate position.
    updateSettings();
    return false;
}

template <typename T>
juce::var noisegate_1<T>::getStoredValue (const juce::String& path)
{
    // Reports how far the gate is shut: 0 is fully open, 1 fully shut.
    if (path == "fOutGateLin01")
        return static_cast<double> (closing);
    return standard_digital<T>::getStoredValue (path);
}

namespace
{
// The formula equals s + c * (c - s): the gain moves towards c, and c is also the fraction of the
// distance covered per sample. From 0 with c = 0.5 it goes 0.25, 0.375 and on towards 0.5. At c =
// 1 it opens in one sample, small controls move it slowly, and at c = 0 it holds its value.
template <typename T>
T moveGate (T s, T c) noexcept
{
    return std::clamp ((T (1) - c) * s + c * c, T (0), T (1));
}
} // namespace

template <typename T>
void noisegate_1<T>::processMono()
{
    // Mono reads channel 0 and moves the left gain only; the right gain keeps its value for the
    // next stereo sample.
    const T c = gateControl (input<T> (this->inputs[1], 0), inverseThreshold);
    gainLeft = moveGate (gainLeft, c);
    closing = T (1) - gainLeft;
    writeBoth (this->outputs[0].value, gainLeft * input<T> (this->inputs[0], 0));
}

template <typename T>
void noisegate_1<T>::processStereo()
{
    T cl = gateControl (input<T> (this->inputs[1], 0), inverseThreshold);
    T cr = gateControl (input<T> (this->inputs[1], 1), inverseThreshold);
    // Linking averages the controls, not the gains: 0.2 and 0.6 both become 0.4. Gains that
    // differed before then approach the same value instead of becoming equal at once.
    if (linked)
        cl = cr = (cl + cr) / T (2);
    gainLeft = moveGate (gainLeft, cl);
    gainRight = moveGate (gainRight, cr);
    closing = T (1) - (gainLeft + gainRight) / T (2);
    this->outputs[0].value[0] = static_cast<float> (gainLeft * input<T> (this->inputs[0], 0));
    this->outputs[0].value[1] = static_cast<float> (gainRight * input<T> (this->inputs[0], 1));
}

// ------------------------------------------------------------- noisegate_lp

template <typename T>
noisegate_lp<T>::noisegate_lp (const juce::String& typeName, int suid, juce::ValueTree properties,
                               jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->inputs[1].name = "InEnvelope";
    this->outputs[0].name = "Out";
}

template <typename T>
noisegate_lp<T>::~noisegate_lp() = default;

template <typename T>
void noisegate_lp<T>::declareParameters()
{
    this->addParameter ("fThresoldDB", -71.0, false);
    this->addParameter ("bLink", 0, false);
    this->addParameter ("iSteps", 512, false);
    this->addParameter ("fFreqHigh", 15000.0, false);
    this->addParameter ("fFreqLow", 1000.0, false);
}

template <typename T>
void noisegate_lp<T>::updateSettings()
{
    // This designs straight into the table the process methods read. setParameter() therefore does
    // not call it, but builds a separate table and copies that in under the lock.
    stepCount = buildStepTable (*this, this->sampleRate, table);
    linked = readLink (*this);
    inverseThreshold = readInverseThreshold<T> (*this);
}

template <typename T>
void noisegate_lp<T>::clearHistories() noexcept
{
    // Clears the previous input and output of both channels, the whole memory of the variable
    // low-pass.
    yLeft = yRight = xLeft = xRight = T (0);
}

template <typename T>
void noisegate_lp<T>::reset()
{
    updateSettings();
    closing = T (0);
    clearHistories();
}

template <typename T>
void noisegate_lp<T>::sampleRateChanged()
{
    // Only the histories go here; the table for the new rate is designed in reset().
    clearHistories();
}

template <typename T>
bool noisegate_lp<T>::setParameter (const juce::String& name, const juce::var&)
{
    // The threshold does not enter the table, so this path skips the filter designs.
    if (name == "fThresoldDB")
    {
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        inverseThreshold = readInverseThreshold<T> (*this);
        return false;
    }
    // Designed before the lock is taken: the audio thread waits for the copy
    // only, not for up to 1024 filter designs.
    std::array<onepolerow<T>, qv::gates::kMaxSteps> fresh;
    const int n = buildStepTable (*this, this->sampleRate, fresh);
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    // Only the first n rows are copied, and older rows may remain behind them. They are out of
    // reach because stepCount changes under the same lock and variableLowPass() stays below it.
    std::copy_n (fresh.begin(), n, table.begin());
    stepCount = n;
    linked = readLink (*this);
    inverseThreshold = readInverseThreshold<T> (*this);
    return false;
}

template <typename T>
juce::var noisegate_lp<T>::getStoredValue (const juce::String& path)
{
    if (path == "fOutGateLin01")
        return static_cast<double> (closing);
    return standard_digital<T>::getStoredValue (path);
}

// The control comes in as an argument, so noisegate_nine can read its pin once and use the sample
// for both of its outputs.
template <typename T>
void noisegate_lp<T>::gateMono (T control) noexcept
{
    const T c = gateControl (control, inverseThreshold);
    // The control acts without smoothing here, so the reported value follows it sample by sample,
    // unlike the gliding gain of noisegate_1.
    closing = T (1) - c;
    writeBoth (this->outputs[0].value, variableLowPass (table, stepCount, c, input<T> (this->inputs[0], 0), xLeft, yLeft));
}

template <typename T>
void noisegate_lp<T>::gateStereo (T controlLeft, T controlRight) noexcept
{
    T cl = gateControl (controlLeft, inverseThreshold);
    T cr = gateControl (controlRight, inverseThreshold);
    // Linked channels use the same table row for a sample but keep their own histories.
    if (linked)
        cl = cr = (cl + cr) / T (2);
    closing = T (1) - (cl + cr) / T (2);
    this->outputs[0].value[0] = static_cast<float> (variableLowPass (table, stepCount, cl, input<T> (this->inputs[0], 0), xLeft, yLeft));
    this->outputs[0].value[1] = static_cast<float> (variableLowPass (table, stepCount, cr, input<T> (this->inputs[0], 1), xRight, yRight));
}

template <typename T>
void noisegate_lp<T>::processMono()
{
    gateMono (input<T> (this->inputs[1], 0));
}

template <typename T>
void noisegate_lp<T>::processStereo()
{
    gateStereo (input<T> (this->inputs[1], 0), input<T> (this->inputs[1], 1));
}

// ----------------------------------------------------------- noisegate_nine

template <typename T>
noisegate_nine<T>::noisegate_nine (const juce::String& typeName, int suid, juce::ValueTree properties,
                                   jSimpleArchive* archive, jcModuleServices* module)
    : noisegate_lp<T> (typeName, suid, std::move (properties), archive, module)
{
    // The base constructor has already named this pin, so the new name replaces the earlier one;
    // the other pin names of noisegate_lp stay.
    this->inputs[1].name = "InControl";
    this->outputs[1].name = "OutEnvelope";
}

template <typename T>
noisegate_nine<T>::~noisegate_nine() = default;

template <typename T>
void noisegate_nine<T>::declareParameters()
{
    noisegate_lp<T>::declareParameters();
    this->addParameter ("fDiffComponent", 1.0, false);
}

template <typename T>
T noisegate_nine<T>::readDerivativeWeight()
{
    // The factor of the sample rate turns a difference per sample into a slope per second, so the
    // weight means the same at any rate. At 48000 Hz and weight 1, a rise of 0.001 per sample
    // counts as 48.
    return static_cast<T> (static_cast<double> (this->getParameterValue ("fDiffComponent")) * this->sampleRate);
}

// The previous value and the smoother's histories must be cleared together. If one kept an old
// value, the first difference would be a false jump, multiplied by the sample rate.
template <typename T>
void noisegate_nine<T>::clearSmoother() noexcept
{
    previousControl[0] = previousControl[1] = T (0);
    for (int c = 0; c < 2; ++c)
        smoother.x1[c] = smoother.x2[c] = smoother.y1[c] = smoother.y2[c] = T (0);
}

template <typename T>
void noisegate_nine<T>::reset()
{
    noisegate_lp<T>::reset();
    derivativeWeight = readDerivativeWeight();
    // The smoother depends on the sample rate alone, so it is designed here and not in
    // setParameter().
    smoother.setLowPass (this->sampleRate, 100.0, 0.7);
    clearSmoother();
}

template <typename T>
void noisegate_nine<T>::sampleRateChanged()
{
    noisegate_lp<T>::sampleRateChanged();
    clearSmoother();
}

template <typename T>
bool noisegate_nine<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // The base call has released its lock when it returns, so the lock below is a second, separate
    // one. It covers just the assignment, as the weight is read beforehand.
    noisegate_lp<T>::setParameter (name, value);
    if (name != "fThresoldDB")
    {
        const T weight = readDerivativeWeight();
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        derivativeWeight = weight;
    }
    return false;
}

// Combines level and slope as the two sides of a right triangle: u = 0.3 with a weighted slope of
// 0.4 gives 0.5. The result is never below the magnitude of u and equals it when the envelope is
// steady, so it rises early on fast changes in either direction.
template <typename T>
T noisegate_nine<T>::sharpenedEnvelope (T control, int channel) noexcept
{
    // The control is smoothed before the difference is taken, since the large slope factor would
    // otherwise magnify its ripple. previousControl holds this smoothed value, not the raw input.
    const T u = smoother.processSample (control, channel);
    const T slope = (u - previousControl[channel]) * derivativeWeight;
    previousControl[channel] = u;
    return std::sqrt (slope * slope + u * u);
}

template <typename T>
void noisegate_nine<T>::processMono()
{
    const T control = input<T> (this->inputs[1], 0);
    writeBoth (this->outputs[1].value, sharpenedEnvelope (control, 0));
    // The gate gets the raw control; the sharpened envelope goes to the second output only.
    this->gateMono (control);
}

template <typename T>
void noisegate_nine<T>::processStereo()
{
    const T controlLeft = input<T> (this->inputs[1], 0);
    const T controlRight = input<T> (this->inputs[1], 1);
    this->outputs[1].value[0] = static_cast<float> (sharpenedEnvelope (controlLeft, 0));
    this->outputs[1].value[1] = static_cast<float> (sharpenedEnvelope (controlRight, 1));
    this->gateStereo (controlLeft, controlRight);
}

template class noisegate_1<float>;
template class noisegate_1<double>;
template class noisegate_lp<float>;
template class noisegate_lp<double>;
template class noisegate_nine<float>;
template class noisegate_nine<double>;
