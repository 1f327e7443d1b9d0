#pragma once

#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/wizardpage.h"
#include "tonegraft/wizard/wizardwidgets.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The cloning wizard's Routing page: which driver and devices to use, where
// the instrument and the device's return arrive, which output feeds the
// device and which two go to the monitors (a software device picks its
// plug-in instead of the device channels). A complete routing is applied to
// the program's device manager at once and the engine then monitors the
// device; Next remembers the routing in "livedevices_profile.xml" in the
// shared data folder, which the page reads back the next time it is shown.
// Message thread only.
class tgWizConnect : public genWizardPage,
                     public juce::MultiTimer,
                     public juce::Button::Listener,
                     public juce::ComboBox::Listener,
                     public juce::Slider::Listener
{
public:
    static constexpr const char* profileFileName = "livedevices_profile.xml";
    static constexpr const char* outputLevelSetting = "tg_cloner_output_db";
    // The profile's attributes, in the order they are written.
    static const std::array<const char*, 8> profileAttributes;

    static constexpr int driverSwitchTimer = 1;
    static constexpr int levelTimer = 2;
    static constexpr int levelPeriodMs = 25;
    // Long enough for the cleared meters to be painted before the device
    // manager blocks the message thread with the driver switch.
    static constexpr int driverSwitchDelayMs = 100;
    static constexpr float warningThreshold = 0.7071019f;
    static constexpr float defaultOutputLevelDb = -12.0f;
    static constexpr double minOutputLevelDb = -40.0, maxOutputLevelDb = 20.0;
    // A profile is a few hundred bytes; anything far larger is not one.
    static constexpr juce::int64 maxProfileBytes = 64 * 1024;

    tgWizConnect (clonerWizardData* record, float guiScale);
    ~tgWizConnect() override;

    void onEnter() override;
    void onLeave (bool wizardClosing) override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    void timerCallback (int timerId) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void sliderValueChanged (juce::Slider*) override;

    void setDriverType (const juce::String& typeName);
    void setDevices (const juce::String& outputName, const juce::String& inputName);
    // Checks the routing for the record's device kind, applies it when it is
    // complete, and enables Next once the device manager has taken it.
    bool validate();
    // Sends the routing to the engine and the channels to the device
    // manager; false when the device manager refused the set-up (its error
    // is then shown on the page).
    bool applyRouting();
    void showPluginMenu();
    // Clears the meters and switches to the driver list's type a moment
    // later, from the message loop.
    void driverChanged();
    bool isDriverSwitchPending() const { return isTimerRunning (driverSwitchTimer); }

    // The profile file; default-constructed while the shared folder is not
    // known.
    static juce::File getProfileFile();
    // The page's eight list texts as the profile's element.
    std::unique_ptr<juce::XmlElement> makeProfile() const;
    // The eight texts of a profile file, in attribute order; missing
    // attributes read as empty. False when there is no readable profile.
    static bool readProfile (const juce::File& file, std::array<juce::String, 8>& texts);
    static bool writeProfile (const juce::XmlElement& profile, const juce::File& file);

    // A channel as the lists show it: the bare numbered names that ALSA
    // ("channel 3") and JACK ("capture_3", "playback_3") report read as
    // "Input 3" and "Output 3"; any other name not saying which side it is
    // on gets "[IN] " or "[OUT] " in front.
    static juce::String channelDisplayName (const juce::String& deviceName, bool isInput);

    juce::ComboBox& getDriverList() { return driverList; }
    juce::ComboBox& getOutputDeviceList() { return outputDeviceList; }
    juce::ComboBox& getInputDeviceList() { return inputDeviceList; }
    juce::ComboBox& getReturnInput() { return returnInput; }
    juce::ComboBox& getPluginList() { return pluginList; }
    juce::ComboBox& getGuitarInput() { return guitarInput; }
    juce::ComboBox& getDeviceOutput() { return deviceOutput; }
    juce::ComboBox& getMonitorLeft() { return monitorLeft; }
    juce::ComboBox& getMonitorRight() { return monitorRight; }
    juce::Label& getInputDeviceLabel() { return inputDeviceLabel; }
    juce::Label& getHint() { return hint; }
    juce::Label& getSetupError() { return setupError; }
    juce::TextButton& getBackButton() { return backButton; }
    juce::TextButton& getNextButton() { return nextButton; }
    BrimwaveHorizontalSlider& getOutputSlider() { return outputSlider; }
    betterLevelIndicator& getReturnMeter() { return returnMeter; }
    betterLevelIndicator& getGuitarMeter() { return guitarMeter; }
    trivialWarningIndicator& getReturnWarning() { return returnWarning; }
    trivialWarningIndicator& getInstrumentWarning() { return instrumentWarning; }
    const std::array<juce::String, 8>& getStoredTexts() const { return storedTexts; }
    const juce::Image& getInstrumentImage() const { return instrumentImage; }

private:
    bool isSoftware() const;
    CloningInterface* cloning() const;
    void styleList (juce::ComboBox& box, const juce::String& nothingSelected);
    void layOut();
    void showSetupError (const juce::String& error);
    void clearChannelLists();
    juce::Rectangle<float> instrumentArea() const;

    clonerWizardData* record = nullptr;
    juce::AudioDeviceManager* deviceManager = nullptr;
    std::array<juce::String, 8> storedTexts;

    genWizardPage::MiscButton backButton { "Back" }, nextButton { "Next" };
    juce::ComboBox driverList, outputDeviceList, inputDeviceList;
    juce::ComboBox returnInput, pluginList, guitarInput, deviceOutput, monitorLeft, monitorRight;
    juce::Label driverLabel, inputDeviceLabel, outputDeviceLabel, hint, setupError;
    betterLevelIndicator returnMeter, guitarMeter;
    trivialWarningIndicator returnWarning, instrumentWarning;
    BrimwaveHorizontalSlider outputSlider { "Output", "dB", -1 };
    juce::Image instrumentImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tgWizConnect)
};
