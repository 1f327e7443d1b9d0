/*
 * Wraps compressor models as circuits: one template serves the three feedback models, told apart
 * by Kind, and a second class serves the op-amp stage, which takes its control from a pin of its
 * own. Parameters are read as float and handed to the model, all at once through prepare() in
 * reset(), or singly through its setters in setParameter(). Samples go to the models as float even
 * when T is double. reset() has to come before the first sample, as it gives the model its rate.
 */
#include "circuits/effects/optocircuits.h"

#include <type_traits>

namespace
{
struct feedbackDefaults
{
    double threshold, gainDb, amount;
    int bassHz;
    double attackMs;
};

// Kinds 1 and 2 share a row; kind 3 starts with amount 0.25 instead of 0, bass 10 Hz instead of 80
// and attack 15 ms instead of 20. The braces fill the fields by position, so reordering the struct
// means reordering both rows.
constexpr feedbackDefaults defaultsOf (int kind)
{
    return kind == 3 ? feedbackDefaults { 0.08, 4.0, 0.25, 10, 15.0 } : feedbackDefaults { 0.08, 4.0, 0.0, 80, 20.0 };
}
} // namespace

// The feedback compressors ----------------------------------------------------------------------

template <typename T, class Model, int Kind>
optocompressor_circuit<T, Model, Kind>::optocompressor_circuit (const juce::String& typeName, int suid,
                                                                juce::ValueTree properties,
                                                                jSimpleArchive* archive,
                                                                jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T, class Model, int Kind>
optocompressor_circuit<T, Model, Kind>::~optocompressor_circuit() = default;

template <typename T, class Model, int Kind>
void optocompressor_circuit<T, Model, Kind>::declareParameters()
{
    constexpr auto d = defaultsOf (Kind);
    this->addParameter ("fThresholdLin01", d.threshold, false);
    this->addParameter ("fGainDb", d.gainDb, false);
    this->addParameter ("fAmountLin01", d.amount, false);
    this->addParameter ("fBassHz", d.bassHz, false);
    this->addParameter ("fAttackMs", d.attackMs, false);
}

// Narrowing to float in this one place gives the model the same rounded value from reset() as from
// setParameter().
template <typename T, class Model, int Kind>
float optocompressor_circuit<T, Model, Kind>::readFloat (const char* name)
{
    return static_cast<float> (static_cast<double> (this->getParameterValue (name)));
}

template <typename T, class Model, int Kind>
void optocompressor_circuit<T, Model, Kind>::reset()
{
    const float attack = readFloat ("fAttackMs");
    const float bass = readFloat ("fBassHz");
    const float amount = readFloat ("fAmountLin01");
    const float gainDb = readFloat ("fGainDb");
    const float threshold = readFloat ("fThresholdLin01");
    // The parameters are passed by position and are all floats, so a swapped pair would still
    // compile. The order here is not that of the reads above.
    model.prepare (static_cast<float> (this->sampleRate), true, threshold, gainDb, amount, bass, attack);
}

// The rate itself is not passed on here; the model gets it from prepare() in reset().
template <typename T, class Model, int Kind>
void optocompressor_circuit<T, Model, Kind>::sampleRateChanged()
{
    model.clearState();
}

// Takes the value from the store and ignores the argument, so the store must hold the new value
// before this is called. The lock is held across the whole update, including the second setter
// some kinds need.
template <typename T, class Model, int Kind>
bool optocompressor_circuit<T, Model, Kind>::setParameter (const juce::String& name, const juce::var&)
{
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name.startsWith ("fThresholdLin01"))
    {
        const float t = readFloat ("fThresholdLin01");
        model.setThreshold (t);
        // Kinds 2 and 3 pass the threshold to a second setter as well. With if constexpr the call
        // is dropped for the other kinds, so their model types need not have that setter.
        if constexpr (Kind == 2)
            model.setThresholdScale (t);
        if constexpr (Kind == 3)
            model.setColourThreshold (t);
    }
    if (name.startsWith ("fGainDb"))
        model.setGainDb (readFloat ("fGainDb"));
    if (name.startsWith ("fAmountLin01"))
        model.setAmount (readFloat ("fAmountLin01"));
    if (name.startsWith ("fBassHz"))
        model.setBassHz (readFloat ("fBassHz"));
    if (name.startsWith ("fAttackMs"))
    {
        const float ms = readFloat ("fAttackMs");
        model.setAttackMs (ms);
        // Kind 2 hands the attack to its colour part too; for kind 3 a moved attack reaches
        // setAttackMs() alone.
        if constexpr (Kind == 2)
            model.setColourAttackMs (ms);
    }
    return false;
}

template <typename T, class Model, int Kind>
void optocompressor_circuit<T, Model, Kind>::processMono()
{
    // Only channel index 0 of the model is run and its result goes to both outputs; the right
    // input is not read.
    const float y = model.processSample (static_cast<float> (this->inputs[0].value[0]), 0);
    this->outputs[0].value[0] = this->outputs[0].value[1] = y;
}

template <typename T, class Model, int Kind>
void optocompressor_circuit<T, Model, Kind>::processStereo()
{
    // One model object serves both sides, told apart by the last argument alone, so that index
    // must match the pin channel.
    this->outputs[0].value[0] = model.processSample (static_cast<float> (this->inputs[0].value[0]), 0);
    this->outputs[0].value[1] = model.processSample (static_cast<float> (this->inputs[0].value[1]), 1);
}

// Kind and Model have to be paired as here, because Kind picks the defaults and the extra setter
// calls: Kind 2 with a model that lacks setThresholdScale() would not compile. The member
// definitions are in this .cpp, so a new pairing needs its own line to link.
template class optocompressor_circuit<float, simpleOptoCompressor, 1>;
template class optocompressor_circuit<double, simpleOptoCompressor, 1>;
template class optocompressor_circuit<float, simpleOptoCompressor2, 2>;
template class optocompressor_circuit<double, simpleOptoCompressor2, 2>;
template class optocompressor_circuit<float, simpleOptoCompressor3, 3>;
template class optocompressor_circuit<double, simpleOptoCompressor3, 3>;

// The op-amp stage ------------------------------------------------------------------------------

template <typename T>
simplified_optical_compressor4<T>::simplified_optical_compressor4 (const juce::String& typeName, int suid,
                                                                   juce::ValueTree properties,
                                                                   jSimpleArchive* archive,
                                                                   jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "InAudio";
    this->inputs[1].name = "InControl";
    this->outputs[0].name = "Out";
}

template <typename T>
simplified_optical_compressor4<T>::~simplified_optical_compressor4() = default;

template <typename T>
void simplified_optical_compressor4<T>::declareParameters()
{
    this->addParameter ("fCompressorLin01", 0.5, false);
    this->addParameter ("fGainLin01", 0.5, false);
    this->addParameter ("fLDRSpeedCoeff", 1.0, false);
    this->addParameter ("fLDROhmCoeff", 10.0, false);
    this->addParameter ("fLDRLuminosityCoeff", 1.0, false);
    this->addParameter ("fOpampGainOhm", 500000.0, false);
    this->addParameter ("fOpampCompressorOhm", 110000.0, false);
}

template <typename T>
float simplified_optical_compressor4<T>::readFloat (const char* name)
{
    return static_cast<float> (static_cast<double> (this->getParameterValue (name)));
}

template <typename T>
void simplified_optical_compressor4<T>::reset()
{
    const float compressorOhm = readFloat ("fOpampCompressorOhm");
    const float gainOhm = readFloat ("fOpampGainOhm");
    const float luminosity = readFloat ("fLDRLuminosityCoeff");
    const float ohmCoeff = readFloat ("fLDROhmCoeff");
    const float speed = readFloat ("fLDRSpeedCoeff");
    const float gain = readFloat ("fGainLin01");
    const float compressor = readFloat ("fCompressorLin01");
    // Positional floats again, in an order unlike the reads: the ohm coefficient sits between
    // speed and luminosity, and the gain ohms come before the compressor ohms, although the
    // compressor knob comes before the gain knob.
    model.prepare (static_cast<float> (this->sampleRate), compressor, gain, speed, ohmCoeff, luminosity, gainOhm,
                   compressorOhm);
}

template <typename T>
void simplified_optical_compressor4<T>::sampleRateChanged()
{
    model.clearState();
}

// Four of the seven parameters act at once. A change to "fLDROhmCoeff", "fOpampGainOhm" or
// "fOpampCompressorOhm" matches no branch, so the model gets it at the next reset(). The value
// comes from the store, not from the argument.
template <typename T>
bool simplified_optical_compressor4<T>::setParameter (const juce::String& name, const juce::var&)
{
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name.startsWith ("fCompressorLin01"))
        model.setCompressor (readFloat ("fCompressorLin01"));
    if (name.startsWith ("fGainLin01"))
        model.setGain (readFloat ("fGainLin01"));
    if (name.startsWith ("fLDRSpeedCoeff"))
        model.setSpeed (readFloat ("fLDRSpeedCoeff"));
    if (name.startsWith ("fLDRLuminosityCoeff"))
        model.setLuminosity (readFloat ("fLDRLuminosityCoeff"));
    return false;
}

template <typename T>
void simplified_optical_compressor4<T>::processMono()
{
    // The control is passed on with its sign, so whatever feeds "InControl" has to do the
    // rectifying. The right channels of both pins are ignored in mono.
    const float y = model.processSample (static_cast<float> (this->inputs[0].value[0]),
                                         static_cast<float> (this->inputs[1].value[0]), 0);
    this->outputs[0].value[0] = this->outputs[0].value[1] = y;
}

template <typename T>
void simplified_optical_compressor4<T>::processStereo()
{
    // Each side gets its own control sample; nothing here links the two, so a common control has
    // to be made before the pin.
    this->outputs[0].value[0] = model.processSample (static_cast<float> (this->inputs[0].value[0]),
                                                     static_cast<float> (this->inputs[1].value[0]), 0);
    this->outputs[0].value[1] = model.processSample (static_cast<float> (this->inputs[0].value[1]),
                                                     static_cast<float> (this->inputs[1].value[1]), 1);
}

template class simplified_optical_compressor4<float>;
template class simplified_optical_compressor4<double>;

// Descriptors -----------------------------------------------------------------------------------

namespace
{
// Holds what the four descriptors have in common, so a changed keyword or category applies to them
// all. The text is copied into the strings, so the pointers need to last only for the call.
void describeOpto (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date,
                   const char* text, const char* when)
{
    keywords = "simplified opto compressor feedback";
    category = "Misc";
    description = text;
    date = when;
}
} // namespace

void describeSimplifiedOpticalCompressor (juce::String& k, juce::String& c, juce::String& d, juce::String& t)
{
    describeOpto (k, c, d, t, "A simplified model of an optical compressor.", "140618");
}

void describeSimplifiedOpticalCompressor2 (juce::String& k, juce::String& c, juce::String& d, juce::String& t)
{
    describeOpto (k, c, d, t, "A simplified model of an optical compressor with colouring.", "140618");
}

void describeSimplifiedOpticalCompressor3 (juce::String& k, juce::String& c, juce::String& d, juce::String& t)
{
    describeOpto (k, c, d, t, "A simplified model of an optical compressor with just a tiny bit of coloration.",
                  "140618");
}

void describeSimplifiedOpticalCompressor4 (juce::String& k, juce::String& c, juce::String& d, juce::String& t)
{
    describeOpto (k, c, d, t,
                  "A simplified model of an optical compressor with no coloration. Requires input from rectifier",
                  "141219");
}
