/*
 * Edits one filter of a circuit: its type, four slider values and a global name button for each of
 * the five. Their parameter names are the filter's base name plus a fixed suffix. Changes go to
 * the circuit as they are made, through say for the sliders and comboBoxChanged for the type, so
 * closing has nothing left to write. The chosen type, the variant and any transformations decide
 * which sliders can be moved, and refreshSliders works that out again after each change of type.
 * When the circuit goes, the dialog closes itself.
 */
#include "schematic/editors/filtereditor.h"

#include "circuits/framework/circuit.h"
#include "circuits/framework/genfilter.h"
#include "schematic/editors/editorparts.h"

#include <cmath>

namespace
{
// The four sliders, in the order of tweak_genfilter::Slider.
struct SliderRow
{
    // The name a slider reports itself by; say compares it with value1 to find the row.
    const char* mapName;
    // Appended to the base name to form the circuit's parameter name.
    const char* suffix;
    double fMin, fMax, fLog;
    // %1 stands for the value, shown with two decimals.
    const char* caption;
};

// As a double, 0.01f is about 0.0099999998, just under 0.01, so a Q stored as that same
// single-precision number is not below the slider's minimum.
const SliderRow sliderRows[] = {
    { "freq", "-freq", 1.0, 20000.0, 5.0, "Frequency: %1 Hz." },
    { "db", "-db", -32.0, 32.0, -1.0, "Filter gain: %1 dB." },
    // The range's floor is the single-precision 0.01 the filters were voiced with.
    { "q", "-q", (double) 0.01f, 10.0, 5.0, "Q-value: %1" },
    { "gaindb", "-gaindb", -32.0, 32.0, -1.0, "Overall gain: %1 dB." },
};

// The global name buttons: the type's first, then the sliders'.
const char* const buttonSuffixes[] = { "-cType", "-freq", "-db", "-q", "-gaindb" };

constexpr float captionHeight = 14.0f;
constexpr float noticeHeight = 12.0f;
} // namespace

namespace qv::schematic
{
// Accepts both spellings because the list shows display names while the circuit stores codes. The
// first match wins, and -1 means no match.
int findFilterTypeRow (const juce::String& text)
{
    for (int i = 0; i < qv::kGenfilterTypeCount; ++i)
        if (text.equalsIgnoreCase (qv::kGenfilterTypes[i].displayName) || text.equalsIgnoreCase (qv::kGenfilterTypes[i].code))
            return i;
    return -1;
}

// Each code must have a row in qv::kGenfilterTypes, because the constructor uses the lookup's
// result as an index without testing for -1. Variant 1, the first-order filter, leaves out eq, bp
// and n.
juce::StringArray offeredFilterTypes (int variant)
{
    if (variant == 1)
        return { "none", "ls", "hs", "lp", "hp", "lsm", "hsm", "lpm", "hpm" };
    return { "none", "eq", "ls", "hs", "lp", "hp", "bp", "n", "lsm", "hsm", "lpm", "hpm" };
}
} // namespace qv::schematic

//==============================================================================
tweak_genfilter::tweak_genfilter (II_circuit* c, const juce::String& base, juce::Component* parent,
                                  genericlistener* l, int v, const juce::Image& globalNameIcon, const juce::String&)
    : jpseudomodaldialog (parent, l, c != nullptr ? c->getArchive() : nullptr, qv::schematic::editorTitle,
                          {}, {}, {}, {}, {}, {}, 1),
      variant (v == 1 ? 1 : 2), circuit (c), baseName (base)
{
    // The callback holds a SafePointer rather than this, so it finds null if the dialog has been
    // deleted, and the isClosing test keeps it from closing a dialog twice.
    juce::Component::SafePointer<tweak_genfilter> self (this);
    circuit.setOnGone ([self] {
        if (self != nullptr && ! self->isClosing())
            self->close ({});
    });

    typeBox.setEditableText (false);
    typeBox.setJustificationType (juce::Justification::centredLeft);
    typeBox.setTextWhenNothingSelected ({});
    typeBox.setTextWhenNoChoicesAvailable ("(no choices)");
    typeBox.addListener (this);
    addAndMakeVisible (typeBox);

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto& row = sliderRows[i];
        auto slider = std::make_unique<jControlHSlider>();
        slider->setMapName (row.mapName, 0);
        auto& binding = slider->bindings[0];
        binding.fMin = row.fMin;
        binding.fMax = row.fMax;
        binding.fLog = row.fLog;
        binding.isInteger = false;
        // A missing (or non-numeric) stored value reads as 0.
        const double stored = c != nullptr ? (double) c->getStoredValue (baseName + row.suffix) : 0.0;
        // A stored NaN or infinity is shown as 0 too.
        binding.value = std::isfinite (stored) ? stored : 0.0;
        slider->listener = this;
        addAndMakeVisible (*slider);
        captions[i].setJustificationType (juce::Justification::bottomLeft);
        captions[i].setBorderSize ({});
        captions[i].setInterceptsMouseClicks (false, false);
        addAndMakeVisible (captions[i]);
        sliders[i] = std::move (slider);
    }

    for (size_t i = 0; i < globalNameButtons.size(); ++i)
    {
        // Receives this dialog's own parent and listener, so the editor it opens lies over the
        // same parent and reports to that listener, not to say below.
        globalNameButtons[i] = std::make_unique<parametermap_popup_button> (c, baseName + buttonSuffixes[i],
                                                                            parent, l, globalNameIcon);
        addAndMakeVisible (*globalNameButtons[i]);
    }

    const auto offered = qv::schematic::offeredFilterTypes (variant);
    // Ids start at 1 because a ComboBox reserves 0 for "nothing selected".
    for (int i = 0; i < offered.size(); ++i)
        typeBox.addItem (qv::kGenfilterTypes[qv::schematic::findFilterTypeRow (offered[i])].displayName, i + 1);

    // A first-order filter has no Q to expose.
    if (variant == 1)
    {
        // Entry 3 belongs to "-q": the type's button comes first, which puts each slider's button
        // one place after its slider.
        auto& qButton = *globalNameButtons[3];
        qButton.setEnabled (false);
        qButton.setVisible (false);
    }

    const auto storedType = c != nullptr ? c->getStoredValue (baseName + "-cType").toString() : juce::String();
    const int row = qv::schematic::findFilterTypeRow (storedType);
    if (row < 0)
    {
        // This text matches no filter type, so refreshSliders treats the filter as not passed
        // through and leaves its sliders usable.
        typeBox.setText ("Unknown filter type \"" + storedType + "\"", juce::dontSendNotification);
    }
    else
    {
        const juce::String shown = qv::kGenfilterTypes[row].displayName;
        // The position in the offered list gives the id: "lp" is at 3 in variant 1, hence id 4,
        // but at 4 in variant 2, hence id 5. No notification is sent, so opening the dialog does
        // not write the type back.
        const int index = offered.indexOf (qv::kGenfilterTypes[row].code);
        if (index >= 0)
            typeBox.setSelectedId (index + 1, juce::dontSendNotification);
        else
            typeBox.setText (shown, juce::dontSendNotification); // a type this variant does not offer (hsm3)
    }

    resized();
    fitToChildren (true, false);
    // After the fit, which drops the children's own text colours.
    refreshSliders();
}

tweak_genfilter::~tweak_genfilter()
{
    // Unhooks the dialog from its controls before the members are destroyed, so a late change
    // cannot call into a half-destroyed object.
    typeBox.removeListener (this);
    for (auto& slider : sliders)
        if (slider != nullptr)
            slider->listener = nullptr;
}

bool tweak_genfilter::isTransformed (const juce::String& suffix) const
{
    auto* target = circuit.get();
    // Without a circuit nothing counts as transformed.
    return target != nullptr && target->findTransformation (baseName + suffix).isNotEmpty();
}

// Several reasons can lock a slider at once, and the caption names the first that applies: the
// type "none", then a transformation, then the fixed Q of variant 1. A variant 1 Q with type
// "none" thus shows the passed-through notice, not "Q-value: 0.5".
void tweak_genfilter::refreshSliders()
{
    const int row = qv::schematic::findFilterTypeRow (typeBox.getText());
    const bool passedThrough = row >= 0 && juce::String (qv::kGenfilterTypes[row].code) == "none";

    const auto captionColour = findColour (juce::TextButton::textColourOnId);
    // Doubles the saturation up to the limit of 1: 0.3 becomes 0.6 and 0.7 becomes 1.0, while a
    // pure grey stays as it is.
    const auto noticeColour = captionColour.withSaturation (juce::jmin (1.0f, captionColour.getSaturation() * 2.0f));

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        auto& slider = *sliders[i];
        const auto& sliderRow = sliderRows[i];
        const bool transformed = isTransformed (sliderRow.suffix);
        const bool isQ = i == (size_t) qSlider;
        const bool editable = ! passedThrough && ! transformed && ! (isQ && variant == 1);
        slider.setEnabled (editable);

        bool notice = false;
        if (editable)
            captionTemplates[i] = sliderRow.caption;
        else if (passedThrough)
            captionTemplates[i] = passedThroughNotice, notice = true;
        else if (transformed)
            captionTemplates[i] = transformedNotice, notice = true;
        else // a first-order section's fixed Q
            captionTemplates[i] = "Q-value: 0.5";

        captions[i].setFont (juce::Font (notice ? noticeHeight : captionHeight));
        captions[i].setColour (juce::Label::textColourId, notice ? noticeColour : captionColour);
        // Has to follow the choice of template, from which it builds the text.
        refreshCaption (i);
    }
}

void tweak_genfilter::refreshCaption (size_t index)
{
    const auto& binding = sliders[index]->bindings[0];
    // With the frequency at 1000 this gives "Frequency: 1000.00 Hz."; a template without %1, such
    // as the fixed Q text, appears unchanged.
    captions[index].setText (captionTemplates[index].replace ("%1", juce::String ((double) binding.value, 2)),
                             juce::dontSendNotification);
}

// A slider reports here with its map name in value1 and the new value in value2. A name that
// matches no row is ignored.
void tweak_genfilter::say (const juce::String&, const juce::var& value1, const juce::var& value2, const juce::var&)
{
    auto* target = circuit.get();
    if (target == nullptr)
        return;
    const auto mapName = value1.toString();
    for (const auto& row : sliderRows)
        if (mapName == row.mapName)
        {
            target->storeAndApplyParameter (baseName + row.suffix, value2, true, false);
            // The loop variable refers into the table itself, so the pointer difference is the
            // row's index, 2 for "q"; with a copied row it would mean nothing.
            refreshCaption ((size_t) (&row - sliderRows));
            return;
        }
}

void tweak_genfilter::comboBoxChanged (juce::ComboBox* box)
{
    auto* target = circuit.get();
    if (box != &typeBox || target == nullptr)
        return;
    // Text that names no filter type, such as the "Unknown filter type" message, leaves the
    // circuit as it was.
    const int row = qv::schematic::findFilterTypeRow (typeBox.getText());
    if (row < 0)
        return;
    // Stores the code, not the display name, and does so before the sliders are refreshed to suit
    // the new type.
    target->storeAndApplyParameter (baseName + "-cType", juce::String (qv::kGenfilterTypes[row].code), false, false);
    refreshSliders();
}

void tweak_genfilter::resized()
{
    typeBox.setBounds (16, 16, 304, 24);
    globalNameButtons[0]->setBounds (336, 16, 24, 24);
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        // Rows repeat every 48 pixels. For the first, the caption covers 64 to 80, the slider 80
        // to 100, and the button starts at 72; the next row begins at 112.
        const int top = 64 + 48 * (int) i;
        captions[i].setBounds (16, top, 304, (int) captionHeight + 2);
        sliders[i]->setBounds (16, top + (int) captionHeight + 2, 304, 36 - (int) captionHeight - 2);
        globalNameButtons[i + 1]->setBounds (336, top + 8, 24, 24);
    }
    jpseudomodaldialog::resized();
}
