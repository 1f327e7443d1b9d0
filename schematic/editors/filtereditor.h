#pragma once

#include "circuits/framework/circuitlifetime.h"
#include "circuits/framework/genericlistener.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/widgets/jcontrolslider.h"
#include "schematic/editors/exposedvalueeditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class II_circuit;

namespace qv::schematic
{
// The filter type row whose code or display name equals the text ignoring
// case (the first in table order); -1 when none does.
int findFilterTypeRow (const juce::String& text);

// The type codes the filter editor offers, in order, for variant 1 (first
// order) or 2 (second order).
juce::StringArray offeredFilterTypes (int variant);
} // namespace qv::schematic

//==============================================================================
// The filter editor of a genfilter-style filter kept as five circuit
// parameters B-cType, B-freq, B-db, B-q and B-gaindb. Every change of the
// type or of a slider goes to the circuit as it is made (the running filter
// follows a drag), so closing writes nothing. Values the module drives
// through a transformation are shown but cannot be set here. The editor
// closes by itself when its circuit goes.
class tweak_genfilter : public jpseudomodaldialog,
                        public genericlistener,
                        public juce::ComboBox::Listener
{
public:
    enum Slider
    {
        frequencySlider = 0,
        filterGainSlider = 1,
        qSlider = 2,
        overallGainSlider = 3
    };

    static constexpr const char* transformedNotice = "Parameter is defined through 'value transformation'";
    static constexpr const char* passedThroughNotice = "...";

    // variant 1 is first order, 2 second order; the caption the circuit
    // panel hands over is not shown. The icon goes to the global name buttons.
    tweak_genfilter (II_circuit* circuit, const juce::String& baseName, juce::Component* parent,
                     genericlistener* listener, int variant, const juce::Image& globalNameIcon,
                     const juce::String& caption = {});
    ~tweak_genfilter() override;

    void resized() override;
    // The sliders' changes: ("jControl", map name, value).
    void say (const juce::String& message, const juce::var& value1, const juce::var& value2,
              const juce::var& value3) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    int getVariant() const noexcept { return variant; }
    juce::ComboBox& getTypeBox() noexcept { return typeBox; }
    jControlHSlider& getSlider (Slider which) noexcept { return *sliders[(size_t) which]; }
    // The text over a fader: its caption with the value written in, or the
    // notice of why it cannot be set.
    juce::Label& getCaption (Slider which) noexcept { return captions[(size_t) which]; }
    // 0 type, 1 frequency, 2 filter gain, 3 Q, 4 overall gain.
    parametermap_popup_button& getGlobalNameButton (int index) noexcept { return *globalNameButtons[(size_t) index]; }

private:
    void refreshSliders();
    void refreshCaption (size_t index);
    bool isTransformed (const juce::String& suffix) const;

    int variant = 2;
    qv::CircuitWatch circuit;
    juce::String baseName;
    juce::ComboBox typeBox;
    std::array<std::unique_ptr<jControlHSlider>, 4> sliders;
    // The fader draws a caption of its own across its thumb's row; the
    // captions sit above the faders instead, so the thumb never hides them.
    std::array<juce::Label, 4> captions;
    std::array<juce::String, 4> captionTemplates;
    std::array<std::unique_ptr<parametermap_popup_button>, 5> globalNameButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tweak_genfilter)
};
