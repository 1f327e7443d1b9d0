#pragma once

#include "schematic/editors/tweakeditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class jControlDecoration;

// The choosers of a diode's, triode's, tetrode's (or pentode's) and op-amp's
// SPICE model. The component's stored value is the model's name; closing
// writes the working name back (also when the list was never touched), and
// the panel then has the module prepare again, so the stage is simulated
// with the new model.
class modelchooser : public tweakeditor, protected juce::ComboBox::Listener
{
public:
    modelchooser (II_circuit* circuit, const juce::String& componentName, juce::Component* host,
                  genericlistener* listener);
    ~modelchooser() override;

    const juce::String& getModelName() const noexcept { return modelName; }
    juce::ComboBox& getModelList() noexcept { return models; }
    juce::String getInfoText() const { return info.getText(); }

protected:
    void writeBack (II_circuit& target) override;
    // Adds the stock library's records of a kind in their "dc" variant (the
    // one the simulation uses), id = library index + 1, and selects the one
    // whose name equals the stored name ignoring case (0 when none).
    int addStockModels (const juce::String& kind, bool showAlias);

    juce::String modelName;
    juce::Label title, info;
    juce::ComboBox models;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (modelchooser)
};

class tweak_diode : public modelchooser
{
public:
    tweak_diode (II_circuit* circuit, const juce::String& componentName, juce::Component* host,
                 genericlistener* listener);
    void resized() override;

private:
    juce::String getReportName() const override { return "tweak_diode"; }
    void comboBoxChanged (juce::ComboBox* box) override;
};

// The triode and tetrode choosers show the module's picture of the chosen
// model ("subcircuit_" + model name + ".png" in its archive) and the model's
// description.
class tubechooser : public modelchooser
{
public:
    tubechooser (II_circuit* circuit, const juce::String& componentName, juce::Component* host,
                 genericlistener* listener);
    ~tubechooser() override;

    jControlDecoration& getPicture() noexcept { return *picture; }

protected:
    void showPicture();
    std::unique_ptr<jControlDecoration> picture;
};

class tweak_triode : public tubechooser
{
public:
    tweak_triode (II_circuit* circuit, const juce::String& componentName, juce::Component* host,
                  genericlistener* listener);
    void resized() override;

    // What the chooser says before the library's description of a model.
    static juce::String descriptionPrefix (const juce::String& modelName);

private:
    juce::String getReportName() const override { return "tweak_triode"; }
    void comboBoxChanged (juce::ComboBox* box) override;
};

class tweak_tetrode : public tubechooser
{
public:
    tweak_tetrode (II_circuit* circuit, const juce::String& componentName, juce::Component* host,
                   genericlistener* listener);
    void resized() override;

private:
    juce::String getReportName() const override { return "tweak_tetrode"; }
    void comboBoxChanged (juce::ComboBox* box) override;
};

class tweak_opamp : public modelchooser
{
public:
    tweak_opamp (II_circuit* circuit, const juce::String& componentName, juce::Component* host,
                 genericlistener* listener);
    void resized() override;
    void paint (juce::Graphics& g) override;

    // The op-amp symbol the chooser shows, 96 x 93 pixels, drawn once.
    static const juce::Image& opampPicture();

private:
    juce::String getReportName() const override { return "tweak_opamp"; }
    void comboBoxChanged (juce::ComboBox* box) override;

    juce::Label about;
};
