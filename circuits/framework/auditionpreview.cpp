/*
 * Turns a file chooser's selection into settings sent to the listener. A new selection silences
 * the previous file and stores a path only when it is playable; a click then sends that path. No
 * playing state is kept here, so the listener decides whether a click starts or stops.
 */
#include "circuits/framework/auditionpreview.h"

audioAuditionFilePreviewComponent::audioAuditionFilePreviewComponent (genericlistener* l) : listener (l)
{
    button.setEnabled (false);
    button.addListener (this);
    addAndMakeVisible (button);
    tell ("audition_gain", 0.0);
    // Triggers resized(), which gives the button 64 - 8 = 56 pixels of width and a bottom edge at
    // 4 + 22 = 26.
    setSize (64, 26);
}

audioAuditionFilePreviewComponent::~audioAuditionFilePreviewComponent()
{
    // Closing the chooser must not leave its file playing.
    tell ("audition_absolute_path", juce::String());
    button.removeListener (this);
}

void audioAuditionFilePreviewComponent::tell (const juce::String& name, const juce::var& value)
{
    if (listener != nullptr)
        listener->say (name, value);
}

bool audioAuditionFilePreviewComponent::isAuditionable (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    // The extension from the last dot of the file's own name.
    const auto name = file.getFileName();
    const int dot = name.lastIndexOfChar ('.');
    if (dot < 0)
        return false;
    // Keeps the dot: "take.1.wav" gives ".wav", while "take.WAV" is refused below.
    const auto extension = name.substring (dot);
    return extension == ".wav" || extension == ".ogg" || extension == ".opus";
}

void audioAuditionFilePreviewComponent::resized()
{
    button.setBounds (8, 4, juce::jmax (0, getWidth() - 8), 22);
}

void audioAuditionFilePreviewComponent::selectedFileChanged (const juce::File& file)
{
    tell ("audition_absolute_path", juce::String());
    // Cleared first so that an unplayable selection cannot leave the previous file's path behind.
    path.clear();
    const bool playable = isAuditionable (file);
    if (playable)
        path = file.getFullPathName();
    button.setEnabled (playable);
}

void audioAuditionFilePreviewComponent::buttonClicked (juce::Button*)
{
    tell ("audition_absolute_path", path);
}
