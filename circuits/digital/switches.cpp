/*
 * Routes audio sample by sample: one input to two outputs, two inputs blended into one, or one of
 * N inputs passed on, either at once or through a fade. Setters and reset turn parameters into
 * gains or indices, and the process methods only apply them. The splitter and the blender write
 * their gains under the audio lock when a parameter changes, while the two switches share atomics
 * with the audio thread instead. In the fading switch a state word carries the hand-over between
 * the thread that sets the index, the audio thread and the module's order rebuild.
 */
#include "circuits/digital/switches.h"

#include "circuits/framework/moduleservices.h"

#include "circuits/digital/digitalcommon.h"

#include <cmath>

namespace
{
// Matches the tag anywhere in the name. The splitter and the blender pass such names on to the
// base class and treat the rest as their own.
bool isMeta (const juce::String& name)
{
    return name.contains ("<meta>");
}

// An index that addresses one of the eight pin records; indices from N to 7
// name unconnected pins and give silence.
inline int clampPin (int32_t index) noexcept
{
    // With eight pins, -3 gives 0 and 12 gives 7, so the array access that follows stays in range
    // for whatever index was stored.
    return index < 0 ? 0 : (index > qv::kPinsPerSide - 1 ? qv::kPinsPerSide - 1 : index);
}

// The check comes after the conversion to T, so a double beyond the range of float also gives the
// fallback when T is float.
template <typename T>
T finiteNumber (const juce::var& value, T fallback) noexcept
{
    const T v = static_cast<T> (static_cast<double> (value));
    return std::isfinite (v) ? v : fallback;
}
} // namespace

// splitter ---------------------------------------------------------------------------

template <typename T>
splitter<T>::splitter (const juce::String& typeName, int suid, juce::ValueTree properties,
                       jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "OutA";
    this->outputs[1].name = "OutB";
}

// The selection is compared as unsigned, so -1 becomes 4294967295, fails both tests and silences
// both outputs. 0 passes only the test for A, 1 passes both and 2 only the one for B.
template <typename T>
void splitter<T>::applySelection()
{
    // The stored value is read before the lock: the property tree is not
    // what the lock guards.
    const auto select = static_cast<uint32_t> (static_cast<int> (this->getParameterValue ("iSelect")));
    // Both gains change under one lock, so processing that holds it gets a matching pair.
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    gainA = select <= 1 ? 1 : 0;
    gainB = (select == 1 || select == 2) ? 1 : 0;
}

// Apart from meta names, neither name nor value is looked at: the gains come from the stored
// iSelect, which must already hold the new value when this is called.
template <typename T>
bool splitter<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (isMeta (name))
        return standard_digital<T>::setParameter (name, value);
    applySelection();
    // False, because a selection changes gains only and leaves the module's order as it is.
    return false;
}

template <typename T>
void splitter<T>::reset()
{
    applySelection();
}

template <typename T>
void splitter<T>::declareParameters()
{
    this->addParameter ("iSelect", 0, false);
}

template <typename T>
void splitter<T>::processMono()
{
    const T x = static_cast<T> (this->inputs[0].value[0]);
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (x * gainA);
    this->outputs[1].value[0] = this->outputs[1].value[1] = static_cast<float> (x * gainB);
}

template <typename T>
void splitter<T>::processStereo()
{
    const T l = static_cast<T> (this->inputs[0].value[0]);
    const T r = static_cast<T> (this->inputs[0].value[1]);
    this->outputs[0].value[0] = static_cast<float> (l * gainA);
    this->outputs[0].value[1] = static_cast<float> (r * gainA);
    this->outputs[1].value[0] = static_cast<float> (l * gainB);
    this->outputs[1].value[1] = static_cast<float> (r * gainB);
}

// splittermerger ----------------------------------------------------------------------

template <typename T>
splittermerger<T>::splittermerger (const juce::String& typeName, int suid, juce::ValueTree properties,
                                   jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "InA";
    this->inputs[1].name = "InB";
    this->outputs[0].name = "Out";
}

// A blend of 0.25 gives gainA 0.75 and gainB 0.25, or -0.25 when inverted, and a percent of 75.
// Only the percent is held to 0 to 100; the gains follow the blend as it is. Call it after each
// change of blend or bInverted, since the process methods read just the gains.
template <typename T>
void splittermerger<T>::applyBlend()
{
    gainA = static_cast<T> (1) - blend;
    gainB = bInverted == 1 ? -blend : blend;

    // Whole percent, truncated toward zero, of A's share.
    const double percent = std::trunc (static_cast<double> (gainA) * 100.0);
    percentA.store (percent <= 0.0 ? 0 : (percent >= 100.0 ? 100 : static_cast<int32_t> (percent)),
                    std::memory_order_relaxed);
}

// Each pan becomes a pair of channel gains that add up to 2: 50 percent gives 1 and 1, 25 gives
// 1.5 on the left and 0.5 on the right, 0 gives 2 and 0. The percentages come from the stored
// parameters and are clamped after scaling, so -10 acts as 0.
template <typename T>
void splittermerger<T>::applyPans()
{
    auto fraction = [this] (const char* name) {
        const double p = qv::digital::finiteOr (static_cast<double> (this->getParameterValue (name)), 50.0) * 0.01;
        return static_cast<T> (p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p));
    };
    const T pA = fraction ("fPanLeftPercent");
    const T pB = fraction ("fPanRightPercent");
    panLeftA = 2 * (1 - pA);
    panLeftB = 2 * (1 - pB);
    panRightA = 2 * pA;
    panRightB = 2 * pB;
}

// The pans are read back from the stored parameters, but the blend and the inversion come from the
// value passed in and stay in members, so that a change of one is combined with the last state of
// the other.
template <typename T>
bool splittermerger<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (isMeta (name))
        return standard_digital<T>::setParameter (name, value);

    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name == "fPanLeftPercent" || name == "fPanRightPercent")
    {
        applyPans();
        return false;
    }
    if (name == "m_fBlend")
        blend = finiteNumber<T> (value, blend); // a non-finite blend keeps the last one
    else if (name == "m_isBInverted")
        bInverted = static_cast<int> (value);
    applyBlend();
    return false;
}

// A stored blend that is not finite becomes 0 here, which is A alone, because there is no earlier
// value to keep. Both members must be loaded before applyBlend, which computes from them.
template <typename T>
void splittermerger<T>::reset()
{
    blend = finiteNumber<T> (this->getParameterValue ("m_fBlend"), 0);
    bInverted = static_cast<int> (this->getParameterValue ("m_isBInverted"));
    applyBlend();
    applyPans();
}

template <typename T>
juce::var splittermerger<T>::getStoredValue (const juce::String& path)
{
    if (path == "textLeftPercent")
        return juce::String (percentA.load (std::memory_order_relaxed));
    // Taken from A's truncated percent, so a share of 33.3 percent shows as 33 and 67 and not as
    // two separately truncated numbers.
    if (path == "textRightPercent")
        return juce::String (100 - percentA.load (std::memory_order_relaxed));
    return standard_digital<T>::getStoredValue (path);
}

template <typename T>
void splittermerger<T>::declareParameters()
{
    this->addParameter ("fPanLeftPercent", 50.0, false);
    this->addParameter ("fPanRightPercent", 50.0, false);
    this->addParameter ("m_fBlend", 0.5, false);
    this->addParameter ("m_isBInverted", 0, false);
}

template <typename T>
void splittermerger<T>::processMono()
{
    const T a = static_cast<T> (this->inputs[0].value[0]);
    const T b = static_cast<T> (this->inputs[1].value[0]);
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (a * gainA + b * gainB);
}

// The pans scale the two channels and never move sound from one to the other: with A fully left,
// a[0] is doubled and a[1] dropped. With both pans at 50 each channel follows the mono formula,
// which ignores the pans.
template <typename T>
void splittermerger<T>::processStereo()
{
    const float* a = this->inputs[0].value;
    const float* b = this->inputs[1].value;
    this->outputs[0].value[0] = static_cast<float> (gainA * panLeftA * static_cast<T> (a[0])
                                                    + gainB * panLeftB * static_cast<T> (b[0]));
    this->outputs[0].value[1] = static_cast<float> (gainA * panRightA * static_cast<T> (a[1])
                                                    + gainB * panRightB * static_cast<T> (b[1]));
}

// switch_N ----------------------------------------------------------------------------

template <typename T, int N>
switch_N<T, N>::switch_N (const juce::String& typeName, int suid, juce::ValueTree properties,
                          jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    for (int i = 0; i < N; ++i)
        this->inputs[i].name = "In_" + juce::String (i);
    this->outputs[0].name = "Out";
}

template <typename T, int N>
bool switch_N<T, N>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name != "iSwitchIndex")
        return standard_digital<T>::setParameter (name, value);

    // Stored as it came and clamped where it is read, so each new use as a pin number has to go
    // through clampPin. It is stored before the notice goes out, so a circuit that asks for the
    // impedance input in response finds the new one.
    index.store (static_cast<int> (value), std::memory_order_relaxed);
    this->sendMetaToOutputs ("outz");
    return true; // the module follows the new input upstream
}

template <typename T, int N>
void switch_N<T, N>::reset()
{
    index.store (static_cast<int> (this->getParameterValue ("iSwitchIndex")), std::memory_order_relaxed);
}

template <typename T, int N>
void switch_N<T, N>::declareParameters()
{
    this->addParameter ("iSwitchIndex", 0, false);
}

template <typename T, int N>
int switch_N<T, N>::getSelectedInput()
{
    return clampPin (index.load (std::memory_order_relaxed));
}

template <typename T, int N>
int switch_N<T, N>::getImpedanceInput()
{
    return clampPin (index.load (std::memory_order_relaxed));
}

template <typename T, int N>
void switch_N<T, N>::processMono()
{
    const float* in = this->inputs[clampPin (index.load (std::memory_order_relaxed))].value;
    this->outputs[0].value[0] = this->outputs[0].value[1] = in[0];
}

template <typename T, int N>
void switch_N<T, N>::processStereo()
{
    // One load serves both channels, so left and right of a sample come from the same input even
    // when the index changes in between.
    const float* in = this->inputs[clampPin (index.load (std::memory_order_relaxed))].value;
    this->outputs[0].value[0] = in[0];
    this->outputs[0].value[1] = in[1];
}

// switch_N_smooth_digital ------------------------------------------------------------

template <typename T, int N>
switch_N_smooth_digital<T, N>::switch_N_smooth_digital (const juce::String& typeName, int suid,
                                                        juce::ValueTree properties, jSimpleArchive* archive,
                                                        jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    for (int i = 0; i < N; ++i)
        this->inputs[i].name = "In_" + juce::String (i);
    this->outputs[0].name = "Out";

    // The end of a fade-out, on the audio thread, asks it for a new order.
    owner = module;
}

template <typename T, int N>
bool switch_N_smooth_digital<T, N>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name != "iSwitchIndex")
        return standard_digital<T>::setParameter (name, value);

    // Written before the release exchange on state below. The audio thread loads state with
    // acquire, so once it sees this fade-out it also sees this index.
    pendingIndex.store (static_cast<int> (value), std::memory_order_relaxed);
    // Fading out, not in, under a new generation: a fade-out that is ending
    // on the audio thread right now sees the change and runs once more.
    uint32_t old = state.load (std::memory_order_relaxed);
    // The low two bits are the flags and the rest counts generations: a state of 2, fading in,
    // becomes (0 + 4) | 1 = 5. A failed exchange reloads old, so flags changed by another thread
    // meanwhile are taken into account.
    while (! state.compare_exchange_weak (old, ((old & ~(fadingOutBit | fadingInBit)) + generationStep) | fadingOutBit,
                                          std::memory_order_release, std::memory_order_relaxed))
    {
    }

    // Downstream circuits learn of their new source here, on the writer's
    // thread; the switch already presents the input it heads for.
    this->sendMetaToOutputs ("outz");
    // False, because the old input must stay in the module's order while it fades out. The rebuild
    // is requested at the end of the fade, in advanceFade.
    return false;
}

// Jumps to the stored index at full level without a fade. Both indices are set alike and the flags
// are cleared last; the generation count is left as it is.
template <typename T, int N>
void switch_N_smooth_digital<T, N>::reset()
{
    const int32_t selected = static_cast<int> (this->getParameterValue ("iSwitchIndex"));
    currentIndex.store (selected, std::memory_order_relaxed);
    pendingIndex.store (selected, std::memory_order_relaxed);
    fadeGain = 1;
    state.fetch_and (~(fadingOutBit | fadingInBit), std::memory_order_release);
}

template <typename T, int N>
void switch_N_smooth_digital<T, N>::declareParameters()
{
    this->addParameter ("iSwitchIndex", 0, false);
}

// Not a plain getter: asking for the selected input allows a fade-in, so it belongs to an order
// rebuild and not to observers, which have getCurrentIndex. When nothing is being switched the
// gain is already 1, and the next sample just clears the flag again.
template <typename T, int N>
int switch_N_smooth_digital<T, N>::getSelectedInput()
{
    // The module asks while it rebuilds its order: the new input is in the
    // order from now on, so it may fade in (a running fade-out goes first).
    state.fetch_or (fadingInBit, std::memory_order_acq_rel);
    // During a fade-out this is still the old input, which keeps the branch being heard in the
    // order.
    return clampPin (currentIndex.load (std::memory_order_relaxed));
}

template <typename T, int N>
int switch_N_smooth_digital<T, N>::getImpedanceInput()
{
    return clampPin (pendingIndex.load (std::memory_order_relaxed));
}

template <typename T, int N>
void switch_N_smooth_digital<T, N>::requestOrderRebuild() noexcept
{
    if (owner != nullptr)
        owner->markOrderDirty();
}

// Moves the gain one step and returns it; call it once per sample. A fade-out goes before a
// fade-in, and with neither flag the gain rests: at 1 while playing, at 0 while waiting for the
// rebuilt order. A new index in the middle of a fade-in turns around from the gain reached, so
// from 0.4 it takes about 40 samples to silence.
template <typename T, int N>
T switch_N_smooth_digital<T, N>::advanceFade() noexcept
{
    uint32_t s = state.load (std::memory_order_acquire);
    if ((s & fadingOutBit) != 0)
    {
        fadeGain = static_cast<T> (static_cast<double> (fadeGain) - 0.01);
        if (! (fadeGain > 0))
        {
            // Read before the exchange below, whose success proves that no newer index arrived
            // after s was loaded, so this one is current.
            const int32_t next = pendingIndex.load (std::memory_order_relaxed);
            fadeGain = 0;
            // Idle only when no new index came in since s was read;
            // otherwise the next sample ends the fade-out again with it.
            if (state.compare_exchange_strong (s, s & ~(fadingOutBit | fadingInBit), std::memory_order_acq_rel))
            {
                // The input changes only here, with the gain at 0, so the jump between signals is
                // not heard. It is stored before the rebuild is requested, as the rebuild asks
                // getSelectedInput for it.
                currentIndex.store (next, std::memory_order_relaxed);
                requestOrderRebuild();
            }
        }
    }
    else if ((s & fadingInBit) != 0)
    {
        fadeGain = static_cast<T> (static_cast<double> (fadeGain) + 0.01);
        if (fadeGain >= 1)
        {
            fadeGain = 1;
            // Clears this one bit only. A plain store could wipe out a fade-out that a setter
            // asked for since s was read.
            state.fetch_and (~fadingInBit, std::memory_order_acq_rel);
        }
    }
    return fadeGain;
}

template <typename T, int N>
void switch_N_smooth_digital<T, N>::processMono()
{
    // The input is picked before the fade advances: the sample that ends a fade-out still reads
    // the old input, times 0.
    const T x = static_cast<T> (this->inputs[clampPin (currentIndex.load (std::memory_order_relaxed))].value[0]);
    const T g = advanceFade();
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (x * g);
}

template <typename T, int N>
void switch_N_smooth_digital<T, N>::processStereo()
{
    const float* in = this->inputs[clampPin (currentIndex.load (std::memory_order_relaxed))].value;
    const T l = static_cast<T> (in[0]);
    const T r = static_cast<T> (in[1]);
    const T g = advanceFade();
    this->outputs[0].value[0] = static_cast<float> (l * g);
    this->outputs[0].value[1] = static_cast<float> (r * g);
}

// The header declares these instantiations extern, so another pin count needs its lines both there
// and here.
template class splitter<float>;
template class splitter<double>;
template class splittermerger<float>;
template class splittermerger<double>;
template class switch_N<float, 2>;
template class switch_N<double, 2>;
template class switch_N<float, 3>;
template class switch_N<double, 3>;
template class switch_N<float, 8>;
template class switch_N<double, 8>;
template class switch_N_smooth_digital<float, 2>;
template class switch_N_smooth_digital<double, 2>;
template class switch_N_smooth_digital<float, 3>;
template class switch_N_smooth_digital<double, 3>;
template class switch_N_smooth_digital<float, 8>;
template class switch_N_smooth_digital<double, 8>;
