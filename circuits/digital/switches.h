#pragma once

#include "circuits/framework/standarddigital.h"

#include <atomic>
#include <cstdint>

// Sends the input to "OutA", both outputs, "OutB" or neither.
// "iSelect" (int32, 0): 0 OutA, 1 both, 2 OutB, anything else neither.
template <typename T>
class splitter : public standard_digital<T>
{
public:
    splitter (const juce::String& typeName, int suid, juce::ValueTree properties,
              jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<splitter> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

private:
    void applySelection();

    T gainA = 1;
    T gainB = 0;
};

// Blends "InA" and "InB" into "Out": A weighs 1 - blend, B blend (negated
// when inverted); in stereo each input is panned as well.
// "fPanLeftPercent", "fPanRightPercent" (double, 50.0): the pans of A and B,
// 0 full left, 100 full right. "m_fBlend" (double, 0.5). "m_isBInverted"
// (int32, 0): 1 inverts B.
// Its stored values "textLeftPercent" and "textRightPercent" answer the
// balance as whole percent texts, from any thread.
template <typename T>
class splittermerger : public standard_digital<T>
{
public:
    splittermerger (const juce::String& typeName, int suid, juce::ValueTree properties,
                    jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<splittermerger> (mono); }
    juce::var getStoredValue (const juce::String& path) override;
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

private:
    void applyBlend();
    void applyPans();

    T blend = static_cast<T> (0.5);
    int32_t bInverted = 0;
    T gainA = static_cast<T> (0.5);
    T gainB = static_cast<T> (0.5);
    T panLeftA = 1, panLeftB = 1;
    T panRightA = 1, panRightB = 1;
    // Whole percent of A, 0 to 100, for the balance texts; read by the panels'
    // threads while the setters write it.
    std::atomic<int32_t> percentA { 50 };
};

// Passes the input at "iSwitchIndex" (int32, 0) unchanged to "Out". A new
// index asks the module to rebuild its order (setParameter answers true) so
// only the selected branch is computed, and tells the circuits behind it
// that the source impedance changed. Pins "In_0" to "In_<N-1>".
template <typename T, int N>
class switch_N : public standard_digital<T>
{
    static_assert (N >= 1 && N <= qv::kPinsPerSide);

public:
    switch_N (const juce::String& typeName, int suid, juce::ValueTree properties,
              jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<switch_N> (mono); }
    void declareParameters() override;
    int getSelectedInput() override;
    int getImpedanceInput() override;
    void processMono() override;
    void processStereo() override;

private:
    // Written by any thread without the processing lock.
    std::atomic<int32_t> index { 0 };
};

// Fades the playing input out over 100 samples, then, once its module has
// rebuilt its order around the new input, fades that in over 100 samples.
// Same parameter and pins as switch_N.
//
// The notice of the new source impedance goes out from the thread that sets
// the index (the audio thread must not run downstream simulators' updates),
// and the switch presents the impedance of the input it is heading for.
template <typename T, int N>
class switch_N_smooth_digital : public standard_digital<T>
{
    static_assert (N >= 1 && N <= qv::kPinsPerSide);

public:
    switch_N_smooth_digital (const juce::String& typeName, int suid, juce::ValueTree properties,
                             jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override
    {
        return this->template standardKernel<switch_N_smooth_digital> (mono);
    }
    void declareParameters() override;
    int getSelectedInput() override;
    int getImpedanceInput() override;
    void processMono() override;
    void processStereo() override;

    // Observers for panels and tests.
    int getCurrentIndex() const noexcept { return currentIndex.load (std::memory_order_relaxed); }
    int getPendingIndex() const noexcept { return pendingIndex.load (std::memory_order_relaxed); }
    T getFadeGain() const noexcept { return fadeGain; }
    bool isFadingOut() const noexcept { return (state.load (std::memory_order_acquire) & fadingOutBit) != 0; }
    bool isFadingIn() const noexcept { return (state.load (std::memory_order_acquire) & fadingInBit) != 0; }

private:
    // The fade flags and a generation count share one word, so the audio
    // thread ends a fade-out only when no new index arrived meanwhile.
    static constexpr uint32_t fadingOutBit = 1;
    static constexpr uint32_t fadingInBit = 2;
    static constexpr uint32_t generationStep = 4;

    T advanceFade() noexcept;
    void requestOrderRebuild() noexcept;

    std::atomic<int32_t> currentIndex { 0 };
    std::atomic<int32_t> pendingIndex { 0 };
    T fadeGain = 1;
    std::atomic<uint32_t> state { 0 };
    // How the end of a fade-out reaches the module; null without one.
    jcModuleServices* owner = nullptr;
};

extern template class splitter<float>;
extern template class splitter<double>;
extern template class splittermerger<float>;
extern template class splittermerger<double>;
extern template class switch_N<float, 2>;
extern template class switch_N<double, 2>;
extern template class switch_N<float, 3>;
extern template class switch_N<double, 3>;
extern template class switch_N<float, 8>;
extern template class switch_N<double, 8>;
extern template class switch_N_smooth_digital<float, 2>;
extern template class switch_N_smooth_digital<double, 2>;
extern template class switch_N_smooth_digital<float, 3>;
extern template class switch_N_smooth_digital<double, 3>;
extern template class switch_N_smooth_digital<float, 8>;
extern template class switch_N_smooth_digital<double, 8>;
