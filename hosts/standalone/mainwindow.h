#pragma once

#include "circuits/framework/genericlistener.h"
#include "hosts/standalone/gigpanel.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class jAudioProcessor;
class jAudioProcessorGigEnabled;

// The main window of the standalone program: it frames the engine's editor,
// carries the menu bar, lays the gig panel over the editor in gig mode and
// receives the named messages the engine sends to the application.
class theWindow : public juce::DocumentWindow,
                  public juce::MenuBarModel,
                  public genericlistener
{
public:
    enum Commands
    {
        refreshGigSlotsCommand = 42,
        preparePendingSlotCommand = 43,
        toggleGigModeCommand = 44
    };

    enum MenuItems
    {
        deviceSettingsItem = 1,
        aboutItem = 3,
        userGuideItem = 4,
        supportItem = 5,
        loadGigItem = 8,
        saveGigItem = 9,
        logoutItem = 10,
        editProfileItem = 12,
        signInItem = 13,
        accountNameItem = 14
    };

    // The account service's page the File menu opens.
    struct WebAddresses
    {
        juce::String profile = "https://quorvane.org/account";
    };
    // The pages of the installed documentation the Help menu opens.
    static constexpr const char* userGuidePage = "README.md";
    static constexpr const char* supportPage = "docs/support.md";
    static WebAddresses& webAddresses();

    // None of the three is owned: the application owns the processor, the
    // processor owns the editor, the manager is the process-wide one.
    theWindow (jAudioProcessor* processor, juce::Component* editor, juce::AudioDeviceManager* deviceManager);
    ~theWindow() override;

    // ---- juce::DocumentWindow ----
    void handleCommandMessage (int commandId) override;
    void closeButtonPressed() override;

    // ---- juce::MenuBarModel ----
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    bool deviceMenuEnabled() const;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    // ---- genericlistener: "autosave", "toggle_gigmode", "audioMidiSettings" ----
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;

    // The processor's state to the live-preset file; false when it could not
    // be written, the player then told in the window the first time and
    // standard error told every time. Nothing without a processor.
    bool autosave();
    // Switches only while the main engine runs on a prepared device; else an
    // alert says why.
    void toggleGigMode();
    void setGigMode (bool on);
    bool isGigMode() const noexcept { return gigMode; }
    void openDeviceSettings();
    // With the file choosers.
    void loadGigFile();
    void saveGigFile();
    // Without them: what the choosers' answers lead to.
    bool loadGigFrom (const juce::File& file);
    bool saveGigTo (const juce::File& file);
    // <shared>/presets/gigs, made when it is not a folder.
    static juce::File gigFolder();

    gigPanel* getGigPanel() const noexcept { return panel.getComponent(); }
    jAudioProcessorGigEnabled* getGigProcessor() const noexcept;
    juce::Component& getContent() noexcept { return content; }
    juce::Component* getEditor() const noexcept { return editor; }
    int getTitleBarHeight() const noexcept { return titleBarHeight; }

    // ---- seams ----
    // The quit request; JUCE's quit when empty.
    std::function<void()> requestQuit;
    // The account: signed-in state, sign-in and sign-out. Set from the
    // account controller when a service is configured; while they are empty
    // the menu has no account items at all.
    std::function<bool()> isSignedIn;
    // While this answers false the device settings entry is greyed out and
    // ignored (the cloning program's wizard holds a device set-up of its own
    // for its run); unset, it is always available.
    std::function<bool()> isDeviceMenuEnabled;
    std::function<void()> signIn;
    std::function<void()> signOut;
    // Who is signed in, shown at the head of the account items.
    std::function<juce::String()> accountName;
    std::function<juce::Image()> accountPicture;

private:
    void openWebPage (const juce::String& address);

    // A folder that refused one save refuses the next: the player hears it once.
    bool toldAutosaveFailure = false;

    jAudioProcessor* processor = nullptr;
    juce::Component* editor = nullptr;
    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::Component content;
    // Lives as a child of the editor, which outlives the window; the window
    // deletes it in its destructor, after the last use (unless the editor
    // went first and took it along).
    juce::Component::SafePointer<gigPanel> panel;
    bool gigMode = false;
    int titleBarHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (theWindow)
};
