#pragma once

#include "circuits/digital/digitalcommon.h"
#include "circuits/framework/alut.h"
#include "circuits/framework/genfilter.h"
#include "circuits/framework/standarddigital.h"

// The J compensator's transfer curve: an alut<T,50> whose previews are drawn
// on the display panel that the editor's other curve displays use.
template <typename T>
class jcurvetable final : public alut<T, 50>
{
public:
    // The curve from `from` to `to` (one point per pixel column) on a display
    // panel, scaled into a 3-pixel margin, larger values higher, in the
    // colour that contrasts with `colour`.
    juce::Image renderCurve (int width, int height, float from, float to, bool keepProportions,
                             juce::Colour colour) const;

    void renderPreview (std::vector<kernelpreview>& previews, int width, int height) override;
};

// A driver stage: first-order low shelf, first-order low-pass, a clip of unit
// slope between -1 and +1 with a rounded lower knee (shifted by fMiddle and
// driven by fGain), then a first-order high-pass that removes the offset the
// off-centre curve leaves.
template <typename T>
class j_compensator final : public standard_digital<T>
{
public:
    j_compensator (const juce::String& typeName, int suid, juce::ValueTree properties,
                   jSimpleArchive* archive, jcModuleServices* module);

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void updateModel() override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<j_compensator> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // The curve as a kernel, for the editor's previews.
    mathkernel& getCurveKernel() noexcept { return curve; }

    jcurvetable<T> curve;
    genfilter<T> lowShelf;
    genfilter<T> lowPass;
    genfilter<T> highPass;

private:
    void buildCurve();
    T processChannel (T x, int channel) noexcept;
};

extern template class jcurvetable<float>;
extern template class jcurvetable<double>;
extern template class j_compensator<float>;
extern template class j_compensator<double>;
