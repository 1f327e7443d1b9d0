#pragma once

#include "circuits/framework/genericlistener.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The "Audition" button beside the file list of a circuit's file chooser:
// the user can listen to a recording through the engine before loading it.
// The listener is normally the engine's (II_circuit::getEngineListener),
// which takes "audition_absolute_path" and "audition_gain" as settings: a
// path starts playing that file, an empty path or the playing one stops it.
//
// Lives with the circuits because the profiling circuits open their own
// file choosers; it needs nothing of the editor. Message thread only.
class audioAuditionFilePreviewComponent : public juce::FilePreviewComponent,
                                          public juce::Button::Listener
{
public:
    // The listener is not owned and may be null (then the button does
    // nothing audible).
    explicit audioAuditionFilePreviewComponent (genericlistener* listener);
    ~audioAuditionFilePreviewComponent() override;

    void resized() override;
    void selectedFileChanged (const juce::File& newSelectedFile) override;
    void buttonClicked (juce::Button* button) override;

    // Whether the file may be auditioned: it exists and its extension is
    // exactly ".wav", ".ogg" or ".opus" (case-sensitive, as the engine's
    // player formats are named).
    static bool isAuditionable (const juce::File& file);

    juce::TextButton& getButton() noexcept { return button; }
    const juce::String& getAuditionPath() const noexcept { return path; }

private:
    void tell (const juce::String& name, const juce::var& value);

    genericlistener* listener = nullptr;
    juce::TextButton button { "Audition" };
    juce::String path;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (audioAuditionFilePreviewComponent)
};
