#pragma once

#include "gui/controls/base/pseudomodaldialog.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The window that shows the plug-in under test's editor during a cloning
// run: a dialog of its own window, without buttons, that follows the
// editor's size and closes when the editor goes. It owns the editor and
// deletes it as soon as it closes, so the plug-in may be deleted right after.
class editorProxyPseudoModalTG : public jpseudomodaldialog, private juce::Timer, private juce::ComponentListener
{
public:
    editorProxyPseudoModalTG (juce::Component* editor, const juce::String& title, jSimpleArchive* archive,
                              bool alwaysOnTop);
    ~editorProxyPseudoModalTG() override;

    void closeWithDone() override;

    juce::Component* getEditor() const noexcept { return editor.getComponent(); }

private:
    void timerCallback() override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void deleteEditor();

    juce::Component::SafePointer<juce::Component> editor;
    juce::Component::SafePointer<juce::Component> owner;
    int lastWidth = 0;
    int lastHeight = 0;
};
