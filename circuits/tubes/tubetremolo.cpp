#include "circuits/tubes/tubetremolo.h"

#include "circuits/netlist/processingguard.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace qv
{
const float tremoloSyncBeats[17] = {
    1.0f / 32.0f, 1.0f / 16.0f, 1.0f / 12.0f, 1.0f / 8.0f, 1.0f / 6.0f, 1.0f / 4.0f,
    1.0f / 3.0f,  1.0f / 2.0f,  2.0f / 3.0f,  3.0f / 4.0f, 1.0f,        4.0f / 3.0f,
    3.0f / 2.0f,  2.0f,         2.5f,         3.0f,        4.0f,
};

namespace stages
{
// One triode, plate load to the supply, a small unbypassed cathode resistor
// and the grid fed straight from the source: the stage exists only to give
// the bias sweep a transfer curve to ride on.
const netliststagetable tube_tremolo = [] {
    netliststagetable t;
    t.typeName = "tube_tremolo";
    t.keywords = "tube tremolo vibrato";
    t.categories = "Tube stages\nMisc";
    t.description = "Tube bias vibrato";
    t.date = "140618";
    t.rows = {
        { "VHT2", 300, "", 0 },
        { "R4", 100000, "", 0 },
        { "R3", 100, "", 0 },
        { "<gm.v1>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "META_OUTZ_RInA", 139000, "", 0 },
        { "V1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();
} // namespace stages

namespace
{
constexpr int kLastSyncIndex = 16;
constexpr int kDefaultSyncIndex = 5;
constexpr double kDefaultCornerHz = 10.0;

// A stored value as a number; void (never stored) and text that is not a
// number give NaN, so that the callers' finiteness tests reject them.
double numberOf(const juce::var& v)
{
    if (v.isDouble() || v.isInt() || v.isInt64() || v.isBool())
        return (double) v;
    if (v.isString())
    {
        const auto text = v.toString().trim();
        if (text.containsOnly("0123456789+-.eE") && text.isNotEmpty())
            return text.getDoubleValue();
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// A stored value taken as an integer: non-finite values give fallback
// rather than an undefined conversion.
int integerOf(const juce::var& v, int fallback)
{
    if (v.isInt() || v.isInt64() || v.isBool())
        return (int) v;
    const double d = numberOf(v);
    if (!std::isfinite(d))
        return fallback;
    if (d >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (d <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) d;
}
} // namespace

template <typename T>
tubetremolocircuit<T>::tubetremolocircuit(const juce::String& typeName, int suid, juce::ValueTree properties,
                                          jSimpleArchive* archive, jcModuleServices* module)
    : spicecircuit<T>(typeName, suid, std::move(properties), archive, module)
{
}

template <typename T>
tubetremolocircuit<T>::~tubetremolocircuit() = default;

template <typename T>
void tubetremolocircuit<T>::declareParameters()
{
    this->addParameter("tremolo_hz", 3.0, false);
    this->addParameter("tremolo_noisereduction", 1, false);
    this->addParameter("tremolo_fixed_offset", -100.0, false);
    this->addParameter("tremolo_sine_amplitude", 10.0, false);
    this->addParameter("tremolo_pregain", 1.0, false);
    this->addParameter("tremolo_highpass", kDefaultCornerHz, false);
    this->addParameter("iSync", 0, false);
    this->addParameter("iSyncIndex", kDefaultSyncIndex, false);
    this->declareComponentParameters(this->modelA.definition);
}

template <typename T>
void tubetremolocircuit<T>::setPregain(double x)
{
    pregain = x >= 0.001 ? std::min(x, 1000.0) : 0.001;
    inversePregain = 1.0 / pregain;
}

template <typename T>
void tubetremolocircuit<T>::updateRate(double hz)
{
    double rate = hz;
    if (integerOf(this->getParameterValue("iSync"), 0) == 1)
    {
        // Until the module delivers a tempo the tremolo still runs, at the
        // tempo most hosts start with.
        const juce::var storedTempo = this->getParameterValue("fTempo");
        const double tempo = storedTempo.isVoid() ? kTremoloFallbackTempo : numberOf(storedTempo);
        const int index =
            juce::jlimit(0, kLastSyncIndex, integerOf(this->getParameterValue("iSyncIndex"), kDefaultSyncIndex));
        // Written as a period so that a tempo of 0 gives a rate of 0.
        rate = 1.0 / ((double) tremoloSyncBeats[index] * 60.0 / tempo);
    }
    // 6.28 rather than 2 pi keeps the sweep where this stage has always had
    // it, 0.05 % slow.
    const double increment = rate * 6.28 / this->sampleRate;
    // A rate or tempo that is not finite would poison the phase for good;
    // the tremolo keeps its previous speed instead.
    if (std::isfinite(increment))
        phaseIncrement = increment;
}

template <typename T>
void tubetremolocircuit<T>::clearHighpassHistory() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        highpass.x1[c] = highpass.x2[c] = T(0);
        highpass.y1[c] = highpass.y2[c] = T(0);
    }
}

template <typename T>
void tubetremolocircuit<T>::setHighpassCorner(double hz)
{
    if (std::isnan(hz) || hz == highpass.frequency)
        return;
    highpass.frequency = hz;
    highpass.calculateCoefficients();
}

template <typename T>
bool tubetremolocircuit<T>::setParameter(const juce::String& name, const juce::var& value)
{
    const processingguard guard(this->getAudioLock());
    if (name == "tremolo_hz")
        updateRate(numberOf(value));
    else if (name == "tremolo_noisereduction")
    {
        noiseReduction = integerOf(value, 0) == 1;
        clearHighpassHistory();
    }
    else if (name == "tremolo_fixed_offset")
    {
        const double v = numberOf(value);
        if (std::isfinite(v))
            fixedOffset = v;
    }
    else if (name == "tremolo_sine_amplitude")
    {
        const double v = numberOf(value);
        if (std::isfinite(v))
            sineAmplitude = v;
    }
    else if (name == "tremolo_pregain")
        setPregain(numberOf(value));
    else if (name == "tremolo_highpass")
        setHighpassCorner(numberOf(value));
    else if (name == "iSync" || name == "iSyncIndex" || name == "fTempo")
        updateRate(numberOf(this->getParameterValue("tremolo_hz")));
    return false;
}

template <typename T>
void tubetremolocircuit<T>::updateModel()
{
    phase = 0.0;

    highpass.gainDB = 0.0;
    highpass.postGainDB = 0.0;
    highpass.frequency = kDefaultCornerHz;
    highpass.q = 0.5;
    highpass.q2 = 0.5;
    highpass.type = "hp";
    highpass.sampleRate = this->sampleRate;
    highpass.calculateCoefficients();
    setHighpassCorner(numberOf(this->getParameterValue("tremolo_highpass")));

    setPregain(numberOf(this->getParameterValue("tremolo_pregain")));
    updateRate(numberOf(this->getParameterValue("tremolo_hz")));

    noiseReduction = integerOf(this->getParameterValue("tremolo_noisereduction"), 0) == 1;
    clearHighpassHistory();

    const double offset = numberOf(this->getParameterValue("tremolo_fixed_offset"));
    if (std::isfinite(offset))
        fixedOffset = offset;
    const double amplitude = numberOf(this->getParameterValue("tremolo_sine_amplitude"));
    if (std::isfinite(amplitude))
        sineAmplitude = amplitude;
}

template <typename T>
qv::SampleEntry tubetremolocircuit<T>::getKernel(bool mono)
{
    qv::SampleEntry entry;
    entry.object = this;
    entry.function = mono ? &tubetremolocircuit::kernelMono : &tubetremolocircuit::kernelStereo;
    return entry;
}

namespace
{
// The first-order section of the high-pass, in the filter's own precision:
// out = b0 y + b1 y[n-1] + p out[n-1], then the denormal guard.
template <typename T>
T highpassStep(genfilter<T>& f, T y, int channel) noexcept
{
    T out = f.gain * y + f.zero * f.x1[channel] + f.pole * f.y1[channel];
    out = genfilter<T>::flushTiny(out);
    f.x1[channel] = y;
    f.y1[channel] = out;
    return out;
}

// One sample of one channel through the table with the bias b added, before
// the bias' own response is taken out. Float circuits round the scaled input
// and the sum to single precision, as the table works in it.
template <typename T>
T biasedLookup(const alut<T, 256>& table, float input, double pregain, double b) noexcept
{
    if constexpr (std::is_same_v<T, float>)
    {
        const float a = (float) ((double) input * pregain);
        return table.evaluate((float) ((double) a + b));
    }
    else
        return table.evaluate((double) input * pregain + b);
}
} // namespace

template <typename T>
void tubetremolocircuit<T>::kernelMono(void* object)
{
    auto& c = *static_cast<tubetremolocircuit*>(object);
    const auto& table = c.modelA.flatFilter.table;

    const double s = std::sin(c.phase);
    c.phase += c.phaseIncrement;
    const double b = s * c.sineAmplitude + c.fixedOffset;

    T y = biasedLookup(table, c.inputs[0].value[0], c.pregain, b);
    if (c.noiseReduction)
        y -= table.evaluate(static_cast<T>(b));
    else
        y = highpassStep(c.highpass, y, 0);

    const float out = (float) ((double) y * c.inversePregain);
    c.outputs[0].value[0] = out;
    c.outputs[0].value[1] = out;
}

template <typename T>
void tubetremolocircuit<T>::kernelStereo(void* object)
{
    auto& c = *static_cast<tubetremolocircuit*>(object);
    const auto& table = c.modelA.flatFilter.table;

    const double s = std::sin(c.phase);
    c.phase += c.phaseIncrement;
    const double b = s * c.sineAmplitude + c.fixedOffset;

    T left = biasedLookup(table, c.inputs[0].value[0], c.pregain, b);
    T right = biasedLookup(table, c.inputs[0].value[1], c.pregain, b);
    if (c.noiseReduction)
    {
        const T rest = table.evaluate(static_cast<T>(b));
        left -= rest;
        right -= rest;
    }
    else
    {
        left = highpassStep(c.highpass, left, 0);
        right = highpassStep(c.highpass, right, 1);
    }

    c.outputs[0].value[0] = (float) ((double) left * c.inversePregain);
    c.outputs[0].value[1] = (float) ((double) right * c.inversePregain);
}

template class tubetremolocircuit<float>;
template class tubetremolocircuit<double>;
} // namespace qv
