/*
 * Models a lamp and one light-dependent resistor per side, and turns the resistance into gains for
 * an audio and a control path. For each sample cellStep() smooths the control's magnitude, moves
 * the side's resistance and refreshes two gains, which the process methods then apply to the same
 * audio input. Knobs and flags become plain numbers outside the sample path, in reset() and
 * setParameter(). reset() has to run before processing, since it builds the table and designs both
 * filters.
 */
#include "circuits/effects/optocell.h"

#include "circuits/framework/pottaper.h"
#include "circuits/netlist/componentcode.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
constexpr const char* kPots[2][2] = { { "RPOT_REDUCE_LEFT", "RPOT_REDUCE_RIGHT" },
                                      { "RPOT_GAIN_LEFT", "RPOT_GAIN_RIGHT" } };
// Same [row][side] layout as kPots. A pot and its position are paired by index alone, so a
// reordering has to be made in both tables.
constexpr const char* kPositions[2][2] = { { "POSITION_RPOT_REDUCE_LEFT", "POSITION_RPOT_REDUCE_RIGHT" },
                                           { "POSITION_RPOT_GAIN_LEFT", "POSITION_RPOT_GAIN_RIGHT" } };

juce::var resistorCode (double ohms, int taper)
{
    auto code = componentcode::fromResistance (ohms);
    code.taper = taper;
    return code.toResistorVar();
}
} // namespace

template <typename T>
opto_compression_circuit<T>::opto_compression_circuit (const juce::String& typeName, int suid,
                                                       juce::ValueTree properties, jSimpleArchive* archive,
                                                       jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "InAudio";
    this->inputs[1].name = "InControl";
    this->outputs[0].name = "OutAudio";
    this->outputs[1].name = "OutControl";
}

template <typename T>
opto_compression_circuit<T>::~opto_compression_circuit() = default;

template <typename T>
void opto_compression_circuit<T>::declareParameters()
{
    this->addParameter ("R1", resistorCode (68000.0, 0), false);
    this->addParameter ("R2", resistorCode (1000.0, 0), false);
    this->addParameter ("R3", resistorCode (4700.0, 0), false);
    this->addParameter ("RPOT_REDUCE_LEFT", resistorCode (100000.0, 7), false);
    this->addParameter ("RPOT_GAIN_LEFT", resistorCode (100000.0, 7), false);
    this->addParameter ("RPOT_REDUCE_RIGHT", resistorCode (100000.0, 7), false);
    this->addParameter ("RPOT_GAIN_RIGHT", resistorCode (100000.0, 7), false);
    this->addParameter ("iIsCompressor_left", 1, false);
    this->addParameter ("iIsCompressor_right", 1, false);
    // The knobs start centred; a module's stored positions stay.
    for (const auto& pot : kPositions)
        for (const auto* position : pot)
            this->addParameter (position, 0.5, false);
}

// The taper comes from the stored component code, fetched on each call; the pot's ohms play no
// part. A NaN or infinite position is read as 0, and a non-finite taper result gives 0 too, so
// callers need no check of their own.
template <typename T>
T opto_compression_circuit<T>::readPot (const char* pot, const char* position)
{
    const auto code = componentcode::fromVar (this->getStoredValue (pot));
    const auto& taper = getPotTaper (static_cast<int> (code.taper));
    const double x = static_cast<double> (this->getParameterValue (position));
    const double v = taper.evaluate (std::isfinite (x) ? x : 0.0);
    return static_cast<T> (std::isfinite (v) ? std::clamp (v, 0.0, 1.0) : 0.0);
}

template <typename T>
void opto_compression_circuit<T>::readReduce()
{
    for (int side = 0; side < 2; ++side)
        reduce[side] = readPot (kPots[0][side], kPositions[0][side]);
}

// Maps the tapered knob v to (50 v + 1) / 51, so the make-up never mutes: v = 0 gives about 0.02,
// v = 0.5 about 0.51 and v = 1 gives 1.
template <typename T>
void opto_compression_circuit<T>::readMakeup()
{
    for (int side = 0; side < 2; ++side)
        makeup[side] = (T (50) * readPot (kPots[1][side], kPositions[1][side]) + T (1)) / T (51);
}

template <typename T>
void opto_compression_circuit<T>::readFlags()
{
    nonCompressor[0] = static_cast<int> (this->getParameterValue ("iIsCompressor_left")) == 0;
    nonCompressor[1] = static_cast<int> (this->getParameterValue ("iIsCompressor_right")) == 0;
}

// Flags and pots are read before the smoother's histories and the starting gains are set, because
// those are taken from the values read.
template <typename T>
void opto_compression_circuit<T>::reset()
{
    const double rate = this->sampleRate;
    table.build (rate, 1.0, true, 4700.0);
    qv::opto::designFilter (detector, "lp", rate, 1000.0, 0.5);
    lightScale = T (1);
    recoverySpeed = T (3);
    resistance[0] = resistance[1] = T (qv::opto::kDarkOhms);
    readFlags();
    readReduce();
    readMakeup();
    qv::opto::designFilter (makeupSmoother, "lp", rate, 10.0, 0.5);
    // With its histories at the make-up value, the smoother starts on its target instead of
    // gliding there after a reset.
    for (int c = 0; c < 2; ++c)
        makeupSmoother.x1[c] = makeupSmoother.x2[c] = makeupSmoother.y1[c] = makeupSmoother.y2[c] = makeup[c];
    // Until light falls the cells sit at the last row.
    for (int side = 0; side < 2; ++side)
    {
        T step;
        table.lookup (static_cast<double> (resistance[side]), step, audioGain[side], controlGain[side]);
        if (! nonCompressor[side])
            controlGain[side] = audioGain[side];
    }
}

// Clears the detector's histories only; the table and the filter coefficients, which also depend
// on the rate, are renewed in reset().
template <typename T>
void opto_compression_circuit<T>::sampleRateChanged()
{
    for (int c = 0; c < 2; ++c)
        detector.x1[c] = detector.x2[c] = detector.y1[c] = detector.y2[c] = T (0);
}

// The value argument is ignored: the read methods fetch the stored value, which must already be
// the new one. A prefix covers both sides, so a left knob also refreshes the right. A changed RPOT
// code matches no branch and waits for the next reset or position change of that pot.
template <typename T>
bool opto_compression_circuit<T>::setParameter (const juce::String& name, const juce::var&)
{
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name.startsWith ("POSITION_RPOT_REDUCE"))
        readReduce();
    if (name.startsWith ("POSITION_RPOT_GAIN"))
        readMakeup();
    if (name.startsWith ("iIsCompressor"))
        readFlags();
    return false;
}

// The table is looked up at the resistance the previous sample left, so this sample's light
// reaches the gains one sample later.
template <typename T>
void opto_compression_circuit<T>::cellStep (T control, int side) noexcept
{
    const T d = qv::opto::firstOrderStep (detector, static_cast<T> (std::abs (control)), side);
    T light;
    // The cap leaves at least 1 % of the resistance per sample. In the float branch, with
    // lightScale 1, d = 1000 gives a light of about 0.31, and the cap is reached near d = 3168.
    if constexpr (std::is_same_v<T, float>)
        light = std::min (d * lightScale * 0.01f * 0.0312479f, 0.99f);
    else
        light = std::min (d * lightScale * qv::opto::kLightFactor, 0.99);
    T step, ga, gc;
    table.lookup (static_cast<double> (resistance[side]), step, ga, gc);
    // Light shrinks the resistance in proportion, and the table's step is added as recovery: 1000
    // ohms with light 0.25 and step 2 becomes 750 + 2 x 3 = 756 ohms.
    resistance[side] = (T (1) - light) * resistance[side] + step * recoverySpeed;
    audioGain[side] = ga;
    controlGain[side] = nonCompressor[side] ? gc : ga;
}

template <typename T>
void opto_compression_circuit<T>::processMono()
{
    // The cell steps first because it sets the gains used below. Mono works wholly on side 0, so
    // the right knobs and flag have no effect.
    cellStep (static_cast<T> (this->inputs[1].value[0]), 0);
    const T m = qv::opto::firstOrderStep (makeupSmoother, makeup[0], 0);
    const T x = static_cast<T> (this->inputs[0].value[0]);
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (x * audioGain[0] * m);
    this->outputs[1].value[0] = this->outputs[1].value[1] = static_cast<float> (x * controlGain[0] * reduce[0]);
}

template <typename T>
void opto_compression_circuit<T>::processStereo()
{
    cellStep (static_cast<T> (this->inputs[1].value[0]), 0);
    cellStep (static_cast<T> (this->inputs[1].value[1]), 1);
    const T mR = qv::opto::firstOrderStep (makeupSmoother, makeup[1], 1);
    const T mL = qv::opto::firstOrderStep (makeupSmoother, makeup[0], 0);
    const T xL = static_cast<T> (this->inputs[0].value[0]);
    const T xR = static_cast<T> (this->inputs[0].value[1]);
    this->outputs[0].value[1] = static_cast<float> (xR * audioGain[1] * mR);
    this->outputs[0].value[0] = static_cast<float> (xL * audioGain[0] * mL);
    this->outputs[1].value[1] = static_cast<float> (xR * controlGain[1] * reduce[1]);
    this->outputs[1].value[0] = static_cast<float> (xL * controlGain[0] * reduce[0]);
}

template class opto_compression_circuit<float>;
template class opto_compression_circuit<double>;

void describeOptoCompressionCircuit (juce::String& keywords, juce::String& category, juce::String& description,
                                     juce::String& date)
{
    keywords = "opto LDR EL light";
    category = "Misc";
    description = "The optical circuit in an opto compressor.";
    date = "140618";
}
