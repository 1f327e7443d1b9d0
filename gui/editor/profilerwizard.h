#pragma once

#include "circuits/framework/circuitwizard.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/editor/coloureditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class II_circuit;
class jControlAnywhere;
class jSimpleArchive;

// The amp profiler's wizard: a header strip with the three steps and the
// pages "start" (the target type), "analyze" (a recorded clip of the amp)
// and "finalize" (name and skin of the clone). The profiler circuit opens
// them through circuitwizardcallback; the pages reach it only through its
// virtual interface: parameter commands, module properties, stored values
// and its progress reporting.
//
// Message thread only.

namespace qv
{
// The wizard name the profiler's pages are registered under.
constexpr const char* profilerWizardName = "vexil_profiler_v3";

// Installs the wizard host (page and message dialogs over the editor) and
// registers the profiler's pages. Idempotent; called with the editor views.
void installProfilerWizard();

// The target types: the module's CHARACTER and the start page's POSITION
// number them differently. A CHARACTER outside 0..5 reads as POSITION 0; a
// POSITION outside 0..5 maps to -1 (nothing is written).
int positionForCharacter (int character) noexcept;
int characterForPosition (int position) noexcept;
} // namespace qv

//==============================================================================
// The base of the profiler's pages: a dialog over the circuit's editor
// component with the circuit's archive, without title or buttons of its own.
//
// A page never outlives its use of the circuit: closing (towards another page
// or because the circuit goes) detaches it, and every handler asks
// getCircuit() first, which is null from then on.
class wizardComponentAdvanced : public jpseudomodaldialog
{
public:
    wizardComponentAdvanced (II_circuit* circuit, genericlistener* listener);
    ~wizardComponentAdvanced() override;

    // The circuit while the page may use it; null once detached or when the
    // circuit's wizard has gone.
    II_circuit* getCircuit() const;

    // Closes the page with ("jControl", next page name).
    void closeTo (const juce::String& nextPage);

    // The page stops using the circuit at once (timers, progress view).
    virtual void detachCircuit();

    void afterClose (const juce::String& message, const juce::var& value1, const juce::var& value2,
                     const juce::var& value3) override;

    // Page layout: fonts of 15 points, white text on a transparent ground.
    // The widgets are children the dialog deletes with itself.
    juce::Label& addLabel (const juce::String& text, juce::Rectangle<int> bounds, juce::Justification justification,
                           bool bold, bool defaultTextColour = false);
    juce::TextButton& addButton (const juce::String& text, juce::Rectangle<int> bounds);
    // Sizes the page (first to the given size), fits it to its visible
    // children and centres it over its parent.
    void fitPage (int width, int height);

private:
    II_circuit* circuit = nullptr;
    juce::WeakReference<circuitwizardcallback> wizard;
    bool heldByWizard = false;

    JUCE_DECLARE_NON_COPYABLE (wizardComponentAdvanced)
};

//==============================================================================
// The step strip across the top of every page, with the two frames of the
// page's halves below it.
class wizard_vexilprofiler_v3_header : public juce::Component
{
public:
    explicit wizard_vexilprofiler_v3_header (jSimpleArchive* archive);
    ~wizard_vexilprofiler_v3_header() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // 0 start, 1 analyze, 2 finalize (3: no step); the labels of the later
    // steps are dimmed.
    void setStep (int newStep);
    int getStep() const noexcept { return step; }
    juce::Label& getLabel (int index) { return labels[juce::jlimit (0, 2, index)]; }

    static constexpr const char* logoEntry = "Wizard/vexil_profiler_logo.png";

private:
    int step = 3;
    juce::Label labels[3];
    juce::Image logo;
};

//==============================================================================
// The target type: a six-way selector whose value is stored on the module
// as CHARACTER.
class wizard_vexilprofiler_v3_start : public wizardComponentAdvanced,
                                      public genericlistener,
                                      public juce::Button::Listener
{
public:
    wizard_vexilprofiler_v3_start (II_circuit* circuit, genericlistener* listener);
    ~wizard_vexilprofiler_v3_start() override;

    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    void buttonClicked (juce::Button* button) override;

    jControlAnywhere& getSelector() { return *selector; }
    juce::TextButton& getCancelButton() { return *cancel; }
    juce::TextButton& getContinueButton() { return *proceed; }

    static const char* const explanation;
    static const char* const selectorXml;

private:
    std::unique_ptr<wizard_vexilprofiler_v3_header> header;
    std::unique_ptr<jControlAnywhere> selector;
    juce::TextButton* cancel = nullptr;
    juce::TextButton* proceed = nullptr;

    JUCE_DECLARE_NON_COPYABLE (wizard_vexilprofiler_v3_start)
};

//==============================================================================
// The recorded clip: test-tone clips to record the amp with, loading and
// processing the recording, and the progress of the analysis.
class wizard_vexilprofiler_v3_analyze : public wizardComponentAdvanced,
                                        private juce::Timer,
                                        public juce::Button::Listener
{
public:
    wizard_vexilprofiler_v3_analyze (II_circuit* circuit, genericlistener* listener);
    ~wizard_vexilprofiler_v3_analyze() override;

    void paint (juce::Graphics& g) override;
    void handleCommandMessage (int command) override;
    void buttonClicked (juce::Button* button) override;
    void detachCircuit() override;

    void updateButtons();
    // One tick of the 100 ms timer (tests call it directly).
    void tick() { timerCallback(); }

    bool isBusy() const noexcept { return busy; }
    bool isDone() const noexcept { return done; }
    // What the progress text shows for the current value ("" for none).
    juce::String progressText() const;

    juce::TextButton& getButton (const juce::String& text);
    juce::ToggleButton& getDemoToggle() { return *demo; }
    jControlAnywhere& getGraph() { return *graph; }
    juce::Rectangle<int> getStatusArea() const { return statusArea; }

    static const char* const explanation;
    static const char* const clipNotice;
    static const char* const graphXml;
    // The flag the profiler publishes while its sequence runs.
    static constexpr const char* runningFlag = "VEXIL_SEQUENCE_RUNNING";

private:
    void timerCallback() override;

    std::unique_ptr<wizard_vexilprofiler_v3_header> header;
    std::unique_ptr<jControlAnywhere> graph;
    juce::TextButton* cancel = nullptr;
    juce::TextButton* loadClip = nullptr;
    juce::TextButton* guitar = nullptr;
    juce::TextButton* bass = nullptr;
    juce::TextButton* back = nullptr;
    juce::TextButton* finalize = nullptr;
    juce::ToggleButton* demo = nullptr;
    juce::Rectangle<int> statusArea;

    bool busy = false;
    bool done = false;
    juce::String progressTitle;
    juce::String progressUnit;
    double progressValue = 0.0;
    double progressFrom = 0.0;
    double progressTo = 1.0;

    JUCE_DECLARE_NON_COPYABLE (wizard_vexilprofiler_v3_analyze)
};

//==============================================================================
// The name, the text colour and the skin of the new clone.
class wizard_vexilprofiler_v3_finalize : public wizardComponentAdvanced,
                                         public ColourEditorComponent::ColourListener,
                                         public juce::Button::Listener
{
public:
    wizard_vexilprofiler_v3_finalize (II_circuit* circuit, genericlistener* listener);
    ~wizard_vexilprofiler_v3_finalize() override;

    void buttonClicked (juce::Button* button) override;
    // The colour takes effect with "DONE".
    void colourEditorChanged (ColourEditorComponent&) override {}

    juce::TextButton& getButton (const juce::String& text);
    juce::TextEditor& getNameEditor() { return *nameEditor; }
    ColourEditorComponent& getColourEditor() { return *colourEditor; }

    static const char* const explanation;

private:
    std::unique_ptr<wizard_vexilprofiler_v3_header> header;
    std::unique_ptr<juce::GroupComponent> group;
    std::unique_ptr<juce::TextEditor> nameEditor;
    std::unique_ptr<ColourEditorComponent> colourEditor;
    juce::TextButton* done = nullptr;
    juce::TextButton* back = nullptr;
    juce::TextButton* browse = nullptr;
    juce::TextButton* knobs = nullptr;
    juce::TextButton* knobBack = nullptr;

    JUCE_DECLARE_NON_COPYABLE (wizard_vexilprofiler_v3_finalize)
};

//==============================================================================
// The message page of a wizard in message mode: a small dialog whose
// buttons are the message texts.
class circuitwizardmessagepage : public jpseudomodaldialog
{
public:
    circuitwizardmessagepage (juce::Component* parent, genericlistener* listener, const juce::String& title,
                              const juce::StringArray& buttonTexts);
    ~circuitwizardmessagepage() override;

    JUCE_DECLARE_NON_COPYABLE (circuitwizardmessagepage)
};
