#pragma once

#include "gui/controls/base/pseudomodaldialog.h"
#include "hosts/standalone/devicesettings.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class jSimpleArchive;

// The audio and MIDI device dialog of the standalone program. It edits the
// program's one device manager while it is open (every choice is applied at
// once) and, when it goes, writes the manager's state to the device file
// that the next start reads. From the outside in: the in-window dialog with a
// scrolling viewport, a wrapper that shows the selector at the dialog's GUI
// scale, the selector (device type, settings panel, MIDI inputs) and the
// MIDI input list. Message thread only.

namespace qv
{
// <shared data folder>/<product prefix>_livedevices.xml.
juce::File deviceStateFile();

// Writes the manager's state to the file (XML declaration, lines wrapped at
// 60, CR LF), replacing it whole. Nothing is written, and false returned,
// when the manager holds no explicit settings or writing failed.
bool saveDeviceState (juce::AudioDeviceManager& manager, const juce::File& file);
} // namespace qv

//==============================================================================
// The MIDI inputs present when the list was made, one tick-box row each.
class MidiInputSelectorComponentListBox : public juce::ListBox,
                                          private juce::ListBoxModel
{
public:
    MidiInputSelectorComponentListBox (juce::AudioDeviceManager& deviceManager, const juce::String& noItemsText);
    ~MidiInputSelectorComponentListBox() override;

    // Whether the first present input of the row's name is enabled.
    bool isRowActive (int row) const;
    // Enables or disables the first present input of the row's name; nothing
    // when no input of that name is present any more.
    void flipEnablement (int row);

    int getBestHeight() const;

    const juce::StringArray& getItems() const noexcept { return items; }
    const juce::String& getNoItemsText() const noexcept { return noItemsText; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

private:
    juce::AudioDeviceManager& deviceManager;
    juce::String noItemsText;
    juce::StringArray items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInputSelectorComponentListBox)
};

//==============================================================================
class jAudioDeviceSelectorComponent : public juce::Component,
                                      public juce::ComboBox::Listener,
                                      public juce::ChangeListener,
                                      public juce::ChangeBroadcaster
{
public:
    explicit jAudioDeviceSelectorComponent (juce::AudioDeviceManager& deviceManager);
    // Saves the device state (see qv::saveDeviceState).
    ~jAudioDeviceSelectorComponent() override;

    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Follows the manager: the type, a panel for it, the MIDI rows' ticks.
    void updateAllControls();

    juce::AudioDeviceManager& getDeviceManager() const noexcept { return deviceManager; }
    juce::ComboBox* getDeviceTypeBox() const noexcept { return deviceTypeDropDown.get(); }
    juce::Label* getDeviceTypeLabel() const noexcept { return deviceTypeDropDownLabel.get(); }
    AudioDeviceSettingsPanel* getSettingsPanel() const noexcept { return audioDeviceSettingsComp.get(); }
    MidiInputSelectorComponentListBox* getMidiInputList() const noexcept { return midiInputsList.get(); }
    juce::Label* getMidiInputLabel() const noexcept { return midiInputsLabel.get(); }

private:
    void fitToChildren();

    juce::AudioDeviceManager& deviceManager;
    AudioDeviceSetupDetails setup;
    std::unique_ptr<juce::ComboBox> deviceTypeDropDown;
    std::unique_ptr<juce::Label> deviceTypeDropDownLabel;
    std::unique_ptr<AudioDeviceSettingsPanel> audioDeviceSettingsComp;
    juce::String audioDeviceSettingsCompType;
    std::unique_ptr<MidiInputSelectorComponentListBox> midiInputsList;
    std::unique_ptr<juce::Label> midiInputsLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (jAudioDeviceSelectorComponent)
};

//==============================================================================
// Shows the selector scaled and takes the selector's scaled size.
class AudioDeviceSelectorWrapper : public juce::Component,
                                   public juce::ChangeBroadcaster,
                                   public juce::ChangeListener
{
public:
    AudioDeviceSelectorWrapper (juce::AudioDeviceManager& deviceManager, float scale);
    ~AudioDeviceSelectorWrapper() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    jAudioDeviceSelectorComponent& getSelector() noexcept { return selector; }
    float getScale() const noexcept { return scale; }

private:
    void followSelector();

    jAudioDeviceSelectorComponent selector;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceSelectorWrapper)
};

//==============================================================================
// Visible from construction; closing it deletes it, and with it the selector,
// which writes the device file.
class jAudioDevices : public jpseudomodaldialog,
                      public juce::ChangeListener
{
public:
    jAudioDevices (juce::Component* parent, juce::AudioDeviceManager& deviceManager, jSimpleArchive* archive);
    ~jAudioDevices() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void childBoundsChanged (juce::Component* child) override;

    juce::Viewport& getViewport() noexcept { return viewport; }
    AudioDeviceSelectorWrapper& getWrapper() noexcept { return wrapper; }
    jAudioDeviceSelectorComponent& getSelector() noexcept { return wrapper.getSelector(); }
    int getMaxViewportHeight() const noexcept { return maxViewportHeight; }

private:
    void placeViewport();

    // Destroyed in reverse: the wrapper (and the selector in it) before the
    // viewport that shows it.
    juce::Viewport viewport;
    AudioDeviceSelectorWrapper wrapper;
    int maxViewportHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (jAudioDevices)
};
