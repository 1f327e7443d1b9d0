#pragma once

#include "gui/controls/panel/jcontrolpanel.h"
#include "presets/store/presetmanager.h"

#include <juce_gui_basics/juce_gui_basics.h>

class genericlistener;
class jSimpleArchive;
class jTextEditor;

// The information shown under an opened preset of the browser: a picture on
// the left and a description on the right. Double-clicking the panel says
// "load preset" (bank file name, preset uuid) to the listener; timer 3, when
// someone starts it, says "dnd_preset_begin" (preset uuid) once.
//
// The children (editor, labels) belong to the panel, as every jControlPanel
// deletes its children; a lifted editor deletes itself with the panel.
//
// Message thread only.
class preset_metainfo : public jControlPanel, public juce::TextEditor::Listener, public juce::MultiTimer
{
public:
    static constexpr int dragTimerId = 3;

    // The records are copied. The listener and parent are not owned and may
    // be null; the archive (may be null) gives the GUI scale; the store is
    // where descriptions and screenshots are read and written.
    preset_metainfo (const bankinfo& bank, const presetinfo& preset, int width, genericlistener* listener,
                     juce::Component* parentComponent, jSimpleArchive* archive, jPresetManager& store);
    ~preset_metainfo() override;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void timerCallback (int timerId) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    const bankinfo& getBank() const { return bank; }
    const presetinfo& getPreset() const { return preset; }
    jTextEditor& getDescriptionEditor() { return *descriptionEditor; }
    const juce::Image& getScreenshot() const { return screenshot; }
    juce::Label* getScreenshotLabel() const { return screenshotLabel; }
    juce::Label* getDescriptionLabel() const { return descriptionLabel; }
    bool isReadOnly() const { return readOnly; }
    bool hasDragStarted() const { return dragStarted; }
    int getTextTop() const { return textTop; }

protected:
    // The editor can no longer be edited and looks faded.
    void makeReadOnly();
    // The archive's GUI scale, 1 without an archive.
    float scaleFactor() const;

    juce::Image screenshot;
    bankinfo bank;
    presetinfo preset;
    jTextEditor* descriptionEditor = nullptr;
    juce::Label* screenshotLabel = nullptr;
    juce::Label* descriptionLabel = nullptr;
    genericlistener* listener = nullptr;
    juce::Component* parentComponent = nullptr;
    jPresetManager& store;
    bool readOnly = false;
    bool dragStarted = false;
    int textTop = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (preset_metainfo)
};

// A stored preset of the preset manager: its screenshot and its editable
// description. An edit is stored on Return and when the panel goes away.
class preset_metainfo_PRESET : public preset_metainfo
{
public:
    preset_metainfo_PRESET (const bankinfo& bank, const presetinfo& preset, int width, genericlistener* listener,
                            juce::Component* parentComponent, jSimpleArchive* archive, jPresetManager& store);
    ~preset_metainfo_PRESET() override;
};

// A profile of an instrument-profile library: the library's picture and a
// description made of the library's texts and the words of the profile's
// name. Never editable. The bank record is the library's (file, packed flag
// and the text of its "meta.xml" in libraryText).
class preset_metainfo_Vexil : public preset_metainfo
{
public:
    preset_metainfo_Vexil (const bankinfo& library, const presetinfo& profile, int width,
                           genericlistener* listener, juce::Component* parentComponent, jSimpleArchive* archive,
                           jPresetManager& store);
    ~preset_metainfo_Vexil() override;

private:
    // The description of a profile of an opened library (null: the library
    // could not be opened), as the panel shows it.
    static juce::String composeDescription (const jSimpleArchive* library, const juce::String& metaText,
                                            const presetinfo& profile);
};
