#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The settings of one audio device type: output and input device, their
// active channels, sample rate, buffer size and the driver's own control
// panel. Every choice goes to the device manager at once; the panel never
// keeps settings of its own and rebuilds itself from the manager whenever
// the manager reports a change. Message thread only.

// What the device selector hands to every settings panel.
struct AudioDeviceSetupDetails
{
    juce::AudioDeviceManager* manager = nullptr;
    int minNumInputChannels = 1;
    int maxNumInputChannels = 2;
    int minNumOutputChannels = 1;
    int maxNumOutputChannels = 2;
};

namespace qv
{
// How a failed device setup is reported: by default an asynchronous warning
// box titled "Error when trying to open audio device!". Tests install their
// own; an empty function restores the box.
using DeviceErrorReporter = std::function<void (const juce::String& title, const juce::String& error)>;
void setDeviceErrorReporter (DeviceErrorReporter reporter);
void reportDeviceError (const juce::String& error);

// The tick-box rows the channel and MIDI lists share: a selected row is
// tinted, the tick box sits in the left square cell and the name follows,
// dimmed when the row is inactive.
void paintTickRow (juce::Graphics& g, juce::ListBox& list, const juce::String& name, int width, int height,
                   bool selected, bool active);
// The grey text of a list without rows, centred in its upper half.
void paintEmptyListText (juce::Graphics& g, juce::ListBox& list, const juce::String& text);
// Height of a tick-box list: at least two rows, at most about 100 units of rows.
int tickListHeight (const juce::ListBox& list, int numRows);
} // namespace qv

//==============================================================================
// The channels of the current device in one direction, one tick-box row each.
class ChannelSelectorListBox : public juce::ListBox,
                               private juce::ListBoxModel
{
public:
    enum BoxType
    {
        audioInputType,
        audioOutputType
    };

    ChannelSelectorListBox (const AudioDeviceSetupDetails& setup, BoxType type, const juce::String& noItemsText);
    ~ChannelSelectorListBox() override;

    // Reads the channel names of the current device again and repaints.
    void refresh();

    // The height the settings panel gives the list.
    int getBestHeight() const;

    // Whether the manager's current setup has the row's channel active.
    bool isRowActive (int row) const;
    // Switches a channel on or off within the setup's channel limits.
    void flipEnablement (int row);

    const juce::StringArray& getItems() const noexcept { return items; }
    const juce::String& getNoItemsText() const noexcept { return noItemsText; }
    BoxType getType() const noexcept { return type; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

private:
    AudioDeviceSetupDetails setup;
    BoxType type;
    juce::String noItemsText;
    juce::StringArray items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelSelectorListBox)
};

//==============================================================================
class AudioDeviceSettingsPanel : public juce::Component,
                                 public juce::ChangeListener,
                                 public juce::ComboBox::Listener,
                                 public juce::Button::Listener
{
public:
    // Scans the type for its devices, listens to the manager and builds the
    // controls from its state.
    AudioDeviceSettingsPanel (juce::AudioIODeviceType& type, const AudioDeviceSetupDetails& setup);
    ~AudioDeviceSettingsPanel() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;

    // Rebuilds every control from the manager's state, lays them out and
    // takes the height of the lowest one.
    void updateAllControls();

    juce::AudioIODeviceType& getDeviceType() const noexcept { return type; }

    // The controls, null while absent.
    juce::ComboBox* getOutputDeviceBox() const noexcept { return outputDeviceDropDown.get(); }
    juce::ComboBox* getInputDeviceBox() const noexcept { return inputDeviceDropDown.get(); }
    juce::ComboBox* getSampleRateBox() const noexcept { return sampleRateDropDown.get(); }
    juce::ComboBox* getBufferSizeBox() const noexcept { return bufferSizeDropDown.get(); }
    juce::Label* getOutputDeviceLabel() const noexcept { return outputDeviceLabel.get(); }
    juce::Label* getInputDeviceLabel() const noexcept { return inputDeviceLabel.get(); }
    juce::Label* getSampleRateLabel() const noexcept { return sampleRateLabel.get(); }
    juce::Label* getBufferSizeLabel() const noexcept { return bufferSizeLabel.get(); }
    ChannelSelectorListBox* getOutputChannelList() const noexcept { return outputChanList.get(); }
    ChannelSelectorListBox* getInputChannelList() const noexcept { return inputChanList.get(); }
    juce::Label* getOutputChannelLabel() const noexcept { return outputChanLabel.get(); }
    juce::Label* getInputChannelLabel() const noexcept { return inputChanLabel.get(); }
    juce::TextButton* getControlPanelButton() const noexcept { return showUIButton.get(); }

private:
    void updateOutputsComboBox();
    void updateInputsComboBox();
    void fillDeviceBox (juce::ComboBox& box, bool forInput);
    void showCorrectDeviceName (juce::ComboBox* box, bool isInput);
    void updateControlPanelButton();
    void updateSampleRateComboBox (juce::AudioIODevice& device);
    void updateBufferSizeComboBox (juce::AudioIODevice& device);
    void updateChannelList (std::unique_ptr<ChannelSelectorListBox>& list, std::unique_ptr<juce::Label>& label,
                            bool isInput, juce::AudioIODevice& device);
    void showDeviceControlPanel();

    juce::AudioIODeviceType& type;
    AudioDeviceSetupDetails setup;

    std::unique_ptr<juce::ComboBox> outputDeviceDropDown, inputDeviceDropDown, sampleRateDropDown,
        bufferSizeDropDown;
    std::unique_ptr<juce::Label> outputDeviceLabel, inputDeviceLabel, sampleRateLabel, bufferSizeLabel,
        inputChanLabel, outputChanLabel;
    std::unique_ptr<ChannelSelectorListBox> inputChanList, outputChanList;
    std::unique_ptr<juce::TextButton> showUIButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceSettingsPanel)
};
