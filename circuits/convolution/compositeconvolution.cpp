/*
 * Loads an impulse response at a rate and block size derived from the circuit's sample rate, and
 * supplies the per-sample routines that convolve the input with it. There are two ways in:
 * updateModel loads straight into the convolver in use under the processing lock, while a changed
 * model parameter goes through reloadCrossingOver, which prepares a second convolver first and
 * takes the lock just for the exchange. Both end by asking the module to fetch the routine again,
 * because getKernel fixes the load state, the factor and the head choice into the function it
 * returns. While a fade runs, the convolving routines also run the outgoing response and mix the
 * two. The free functions at the top handle names, problem reports and parameter values.
 */
#include "circuits/convolution/compositeconvolution.h"

#include "circuits/framework/moduleservices.h"

#include "circuits/framework/showalert.h"
#include "circuits/convolution/audiofileloading.h"
#include "presets/sharedfolder.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <limits>

// Shared by the convolution circuits ------------------------------------------------

namespace qv::convolution
{
namespace
{
// Strips slashes of both kinds, however many lead the name, so "//\a.wav" becomes "a.wav" and a
// name made only of separators becomes empty.
juce::String withoutLeadingSeparators (const juce::String& name)
{
    int start = 0;
    while (start < name.length() && (name[start] == '/' || name[start] == '\\'))
        ++start;
    return name.substring (start);
}
} // namespace

juce::File resolveImpulseResponseName (const juce::String& name)
{
    const auto relative = withoutLeadingSeparators (name);
    // Tested after the stripping, so that "/" counts as no name instead of resolving to the shared
    // folder itself.
    if (relative.isEmpty())
        return {};
    return qv::resolveSharedDataPath (relative);
}

juce::String displayPathFor (const juce::String& name)
{
    return sharedFolderPath + "/" + withoutLeadingSeparators (name);
}

void reportUnloadableFile (const juce::String& displayPath)
{
    const juce::String text = "Could not load file " + displayPath + "\n\nPlease check file permissions or path.";
    // Model updates run on worker threads too, under the processing lock: the
    // alert is shown by the message thread then.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && ! mm->isThisTheMessageThread())
    {
        // The text is captured by value because this call returns before the message thread runs
        // the lambda.
        juce::MessageManager::callAsync ([text] { showAlert (text); });
        return;
    }
    showAlert (text);
}

bool loadImpulseResponse (irconvolver& convolver, const juce::String& name, double sampleRate, bool mono,
                          int tailBlock, bool normalise)
{
    const juce::File file = resolveImpulseResponseName (name);
    if (file == juce::File())
    {
        // Never opened: the name is empty or points outside the shared folder.
        convolver.unload();
        reportUnloadableFile (displayPathFor (name));
        return false;
    }
    return convolver.loadFile (file, sampleRate, mono, -1, nullptr, tailBlock, normalise);
}

// Text is parsed before the numeric route is tried. Infinity gives 0 just as NaN does, and the
// limits are tested in double because casting an out-of-range double to int is undefined. So 3e9
// gives the largest int and -2.7 gives -2.
int integerParameter (const juce::var& value) noexcept
{
    if (value.isString())
        return value.toString().getIntValue();
    const double d = static_cast<double> (value);
    if (! std::isfinite (d))
        return 0;
    if (d >= double (std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (d <= double (std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int> (d);
}

jcEngineServices* editingEngineOf (jcModuleServices* module) noexcept
{
    return module != nullptr ? module->getEngine() : nullptr;
}

void refreshProcessFunctions (jcModuleServices* module, II_circuit* circuit)
{
    if (module != nullptr)
        module->refreshCircuitProcessFunctions (circuit);
}
} // namespace qv::convolution

// composite_convolution ----------------------------------------------------------------

namespace
{
const char* const kModelParameters[] = { "cFileName", "iTargetMaxSampleRate", "iConvolutionChunkSize", "iUsesHead",
                                         "iNormalizeAgainstRMS" };
} // namespace

template <typename T>
composite_convolution<T>::composite_convolution (const juce::String& typeName,
                                                 int suid,
                                                 juce::ValueTree properties,
                                                 jSimpleArchive* archive,
                                                 jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
    // The seven reducers of a channel are different types, so they can't be looped over; the fold
    // expression resets each one in turn.
    for (auto& set : reducers)
        std::apply ([] (auto&... r) { (r.reset(), ...); }, set);
}

template <typename T>
void composite_convolution<T>::declareParameters()
{
    // With these defaults a circuit at 96000 Hz gets factor 2, a block of 128 and a convolution at
    // 48000 Hz; at 48000 Hz it gets factor 1 and a block of 256.
    this->addParameter ("iTargetMaxSampleRate", 44100, false);
    this->addParameter ("iAllowRadixChange", 1, false);
    this->addParameter ("iUsesHead", 0, false);
    this->addParameter ("iConvolutionChunkSize", 256, false);
    this->addParameter ("iNormalizeAgainstRMS", 1, false);
}

// The quotient is rounded down, so the reduced rate doesn't fall below the target: 192000 over
// 44100 is 4.35 and gives 4, leaving 48000 Hz. The upper limit is compared in double, before the
// cast, so that a huge quotient can't overflow the int.
template <typename T>
int composite_convolution<T>::factorFor (double fs, int targetRate) noexcept
{
    if (targetRate <= 0 || ! std::isfinite (fs) || ! (fs > 0.0))
        return 1;
    const double times = std::floor (fs / double (targetRate));
    if (times <= 1.0)
        return 1;
    return times >= double (maximumFactor) ? maximumFactor : int (times);
}

template <typename T>
int composite_convolution<T>::blockFor (int chunkSize, int reductionFactor, bool radixChange) noexcept
{
    int b = nextPowerOfTwo (chunkSize);
    if (radixChange)
    {
        // The divisors are powers of two even where the factor isn't, which keeps the block a
        // power of two. A chunk of 300 is raised to 512; factor 3 halves that to 256 and factor 6
        // quarters it to 128.
        if (reductionFactor >= 8)
            b /= 8;
        else if (reductionFactor >= 4)
            b /= 4;
        else if (reductionFactor >= 2)
            b /= 2;
    }
    // A chunk size of 0 or below, or one that the division takes below the
    // FFT's smallest block, gets the smallest block.
    return juce::jlimit (minimumBlockSize, maximumBlockSize, b);
}

template <typename T>
bool composite_convolution<T>::setParameter (const juce::String& name, const juce::var& value)
{
    for (const char* model : kModelParameters)
    {
        if (name == model)
        {
            // The reload reads the stored parameters and not the value passed in, so the new value
            // must already be stored when this is called.
            reloadCrossingOver();
            return false;
        }
    }
    standard_digital<T>::setParameter (name, value);
    return false;
}

template <typename T>
void composite_convolution<T>::updateModel()
{
    // The module's prepare and setParameter hold both already; the nested
    // calls keep a direct caller from racing the audio thread.
    const jScopedBusyCount busy (qv::convolution::editingEngineOf (this->module));
    const qv::ScopedOptionalLock lock (this->audioLock);

    // Until the load has succeeded the circuit counts as unloaded, for which getKernel answers
    // with the pass-through. Setting the gain to 1 also ends a running fade, as this path
    // exchanges the response without one.
    loaded = false;
    fadeGain = 1.0f;
    fadeStep = 0.0f;
    const int target = qv::convolution::integerParameter (this->getParameterValue ("iTargetMaxSampleRate"));
    allowRadixChange = qv::convolution::integerParameter (this->getParameterValue ("iAllowRadixChange")) == 1;
    usesHead = qv::convolution::integerParameter (this->getParameterValue ("iUsesHead")) == 1;
    const int chunk = qv::convolution::integerParameter (this->getParameterValue ("iConvolutionChunkSize"));
    const bool normalise = qv::convolution::integerParameter (this->getParameterValue ("iNormalizeAgainstRMS")) == 1;

    factor = factorFor (this->sampleRate, target);
    block = blockFor (chunk, factor, allowRadixChange);
    reducedRate = double (float (this->sampleRate / factor));

    // The head is exactly one block long, and 0 asks for none. Both load paths make this request
    // before they load.
    convolver.setHeadRequest (usesHead ? nextPowerOfTwo (block) : 0);
    const juce::String name = this->getStoredValue ("cFileName").toString();
    loaded = qv::convolution::loadImpulseResponse (convolver, name, reducedRate, false, block, normalise);

    // Must come after loaded, factor and usesHead are final, and still under the lock; otherwise a
    // routine chosen for the old values could run on the new ones.
    qv::convolution::refreshProcessFunctions (this->module, this);
}

template <typename T>
void composite_convolution<T>::reloadCrossingOver()
{
    // Taken before the parameters are read, so a change that had to wait sees the newest values.
    // The processing lock is taken inside this one; keep that order.
    const std::lock_guard<std::mutex> guard (reloadLock);
    const int target = qv::convolution::integerParameter (this->getParameterValue ("iTargetMaxSampleRate"));
    const bool radix = qv::convolution::integerParameter (this->getParameterValue ("iAllowRadixChange")) == 1;
    const bool head = qv::convolution::integerParameter (this->getParameterValue ("iUsesHead")) == 1;
    const int chunk = qv::convolution::integerParameter (this->getParameterValue ("iConvolutionChunkSize"));
    const bool normalise = qv::convolution::integerParameter (this->getParameterValue ("iNormalizeAgainstRMS")) == 1;
    // The results stay in locals until the exchange, because the members still describe the
    // response that is playing.
    const double fs = this->sampleRate;
    const int newFactor = factorFor (fs, target);
    const int newBlock = blockFor (chunk, newFactor, radix);
    const double newRate = double (float (fs / newFactor));

    // Read and set up without the lock: the IR in use plays on meanwhile.
    irconvolver prepared;
    prepared.setHeadRequest (head ? nextPowerOfTwo (newBlock) : 0);
    const juce::String name = this->getStoredValue ("cFileName").toString();
    const bool nowLoaded = qv::convolution::loadImpulseResponse (prepared, name, newRate, false, newBlock, normalise);

    {
        const qv::ScopedOptionalLock lock (this->audioLock);
        // The IR in use becomes the outgoing one, the one it replaces is
        // freed with prepared once the lock is let go.
        outgoing.swap (convolver);
        convolver.swap (prepared);
        // Copied before the reset below, so the outgoing response goes on with its filter history
        // while the new one starts with cleared reducers.
        for (int c = 0; c < 2; ++c)
            outgoingReducers[c] = reducers[c];
        outgoingFactor = factor;
        outgoingHead = usesHead;
        outgoingLoaded = loaded;

        factor = newFactor;
        block = newBlock;
        reducedRate = newRate;
        allowRadixChange = radix;
        usesHead = head;
        loaded = nowLoaded;
        for (auto& set : reducers)
            std::apply ([] (auto&... r) { (r.reset(), ...); }, set);
        // Without a head the new IR is heard only a block (at the reduced
        // rate) after the change; the move starts then, so that its first
        // samples enter small.
        fadeStep = 1.0f / float (fadeSamples);
        // Without a head, a block of 256 at factor 1 starts the gain at -255 * 0.001 = -0.255. The
        // crossfade clamps it to 0 for about 255 samples, then it climbs to 1 over the next 1000.
        // The factor converts the wait from reduced-rate samples to circuit samples.
        fadeGain = head || ! nowLoaded ? 0.0f : -float ((block - 1) * factor) * fadeStep;
        qv::convolution::refreshProcessFunctions (this->module, this);
    }
}

// The outgoing factor is looked up at run time because the current routine is compiled for the new
// factor only. Factor 1 takes the default branch, which needs no reducer.
template <typename T>
float composite_convolution<T>::runOutgoing (float x, int row) noexcept
{
    switch (outgoingFactor)
    {
        case 2: return outgoingThrough<2> (x, row);
        case 3: return outgoingThrough<3> (x, row);
        case 4: return outgoingThrough<4> (x, row);
        case 5: return outgoingThrough<5> (x, row);
        case 6: return outgoingThrough<6> (x, row);
        case 7: return outgoingThrough<7> (x, row);
        case 8: return outgoingThrough<8> (x, row);
        default: return convolveOutgoing (x, row);
    }
}

template <typename T>
void composite_convolution<T>::reset()
{
    convolver.reset();
    for (auto& set : reducers)
        std::apply ([] (auto&... r) { (r.reset(), ...); }, set);
    // A gain of 1 ends a running fade at once: the routines stop calling the outgoing response,
    // which stays in place until the next exchange.
    fadeGain = 1.0f;
    fadeStep = 0.0f;
}

// Clears the signal history only. The factor, block and reduced rate keep their values until
// updateModel or a reload derives them from the new rate.
template <typename T>
void composite_convolution<T>::sampleRateChanged()
{
    reset();
}

// Per-sample routines ------------------------------------------------------------------

template <typename T>
template <int Factor, bool Head>
void composite_convolution<T>::monoRoutine (void* object) noexcept
{
    // The module calls through a plain function pointer, so the object arrives untyped; it must be
    // the one getKernel paired with this routine.
    auto& c = *static_cast<composite_convolution*> (object);
    const float x = c.inputs[0].value[0];
    float y = c.template runRow<Factor, Head> (x, 0);
    // The new response has already run by now, even while its share is 0, so its history fills up
    // before it is heard. Advancing first makes the first share of a fade from 0 equal to 0.001.
    // At a gain of 1 the cost of the outgoing response is gone.
    if (c.fadeGain < 1.0f)
    {
        c.advanceFade();
        y = c.crossfade (y, x, 0);
    }
    c.outputs[0].value[0] = y;
    c.outputs[0].value[1] = y;
}

template <typename T>
template <int Factor, bool Head>
void composite_convolution<T>::stereoRoutine (void* object) noexcept
{
    auto& c = *static_cast<composite_convolution*> (object);
    const float* in = c.inputs[0].value;
    float l = c.template runRow<Factor, Head> (in[0], 0);
    float r = c.template runRow<Factor, Head> (in[1], 1);
    if (c.fadeGain < 1.0f)
    {
        // Advanced once per stereo frame, not per channel, so both sides use the same share and
        // the fade keeps its length.
        c.advanceFade();
        l = c.crossfade (l, in[0], 0);
        r = c.crossfade (r, in[1], 1);
    }
    c.outputs[0].value[0] = l;
    c.outputs[0].value[1] = r;
}

template <typename T>
void composite_convolution<T>::passMono (void* object) noexcept
{
    auto& c = *static_cast<composite_convolution*> (object);
    c.outputs[0].value[0] = c.inputs[0].value[0];
    // Copies the second input channel too, unlike the convolving mono routine, which writes one
    // result to both outputs. That lets passStereo reuse this function.
    c.outputs[0].value[1] = c.inputs[0].value[1];
}

template <typename T>
void composite_convolution<T>::passStereo (void* object) noexcept
{
    passMono (object);
}

// Turns the run-time head choice into a template argument, so the returned routine carries no test
// for it.
template <typename T>
template <int Factor>
qv::SampleEntry::Function composite_convolution<T>::routineFor (bool mono) const noexcept
{
    if (mono)
        return usesHead ? &monoRoutine<Factor, true> : &monoRoutine<Factor, false>;
    return usesHead ? &stereoRoutine<Factor, true> : &stereoRoutine<Factor, false>;
}

// The entry is a snapshot: it goes stale as soon as loaded, factor or usesHead changes, and has to
// be fetched again then. The pass-through is set first and stands unless a response is loaded.
template <typename T>
qv::SampleEntry composite_convolution<T>::getKernel (bool mono)
{
    qv::SampleEntry::Function f = mono ? &passMono : &passStereo;
    if (loaded)
    {
        switch (factor)
        {
            case 1: f = routineFor<1> (mono); break;
            case 2: f = routineFor<2> (mono); break;
            case 3: f = routineFor<3> (mono); break;
            case 4: f = routineFor<4> (mono); break;
            case 5: f = routineFor<5> (mono); break;
            case 6: f = routineFor<6> (mono); break;
            case 7: f = routineFor<7> (mono); break;
            case 8: f = routineFor<8> (mono); break;
            default: break;
        }
    }
    return { this, f };
}

// Looks the routine up on every call, so it follows the current state without a refresh.
template <typename T>
void composite_convolution<T>::processMono()
{
    const auto entry = getKernel (true);
    entry.function (entry.object);
}

template <typename T>
void composite_convolution<T>::processStereo()
{
    const auto entry = getKernel (false);
    entry.function (entry.object);
}

// The header declares both instantiations extern, so the member definitions in this file have to
// be instantiated here for other units to link.
template class composite_convolution<float>;
template class composite_convolution<double>;
