#pragma once

#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/pseudomodaldialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class jSimpleArchive;
class jcontrolfileselector_expanded;

// A box that opens a file chooser (or the instrument-profile browser) when
// clicked, keeps the chosen file in binding 0 and sends it. It is the
// listener of the dialogs it opens and relays their other messages to its
// own listener.
class jControlFileSelector : public jControl,
                             public genericlistener
{
public:
    jControlFileSelector();
    ~jControlFileSelector() override;

    void setBackgroundImage (const juce::Image& image);
    // The folder below the shared data folder, the file pattern ("*" when
    // empty), whether a selection closes the dialog, whether the profile
    // browser is used instead of the chooser, and the profile routing.
    void setSelection (const juce::String& folder, const juce::String& pattern, bool closeOnSelect,
                       bool useProfileBrowser, int routing);

    // What opens the instrument-profile browser lives with the preset
    // browser, which depends on the engine; until it installs this hook the
    // profile mode opens nothing. The hook answers the dialog it opened (the
    // selector as its listener) or null.
    struct ProfileBrowserRequest
    {
        juce::Component* parent = nullptr;
        genericlistener* listener = nullptr;
        juce::String folder;
        juce::String pattern;
        int routing = -1;
        int showFlag = 0;
    };
    using ProfileBrowserOpener = std::function<jpseudomodaldialog* (const ProfileBrowserRequest&)>;
    static void setProfileBrowserOpener (ProfileBrowserOpener opener);

    // ---- jControl ----
    void resized() override;
    void renderImage() override;
    void controlMouseDown (const juce::MouseEvent& e) override;

    // ---- genericlistener: the dialogs' messages ----
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;

    // Opens the dialog a click opens.
    void openDialog();

    const juce::String& getFolder() const noexcept { return folder; }
    const juce::String& getPattern() const noexcept { return pattern; }
    bool getCloseOnSelect() const noexcept { return closeOnSelect; }
    bool getUseProfileBrowser() const noexcept { return useProfileBrowser; }
    int getRouting() const noexcept { return routing; }
    jcontrolfileselector_expanded* getChooser() const;
    jpseudomodaldialog* getProfileBrowser() const { return profileBrowser.getComponent(); }

private:
    juce::Image backgroundImage;
    juce::Image preparedBackground;
    juce::String folder;
    juce::String pattern { "*" };
    bool closeOnSelect = true;
    bool useProfileBrowser = false;
    int routing = -1;
    juce::Component::SafePointer<jpseudomodaldialog> chooser;
    juce::Component::SafePointer<jpseudomodaldialog> profileBrowser;

    JUCE_DECLARE_NON_COPYABLE (jControlFileSelector)
};

// The file chooser: a pseudo-modal dialog showing a folder below the shared
// data folder as a file tree, scanned by a thread of its own ("Chop"). Each
// file the user selects is told to the listener as
// say("file", relative path, full path, folder + "/" + relative path).
class jcontrolfileselector_expanded : public jpseudomodaldialog,
                                      public juce::FileBrowserListener
{
public:
    // The current value text is not used.
    jcontrolfileselector_expanded (const juce::String& folder, const juce::String& currentValue,
                                   const juce::String& pattern, juce::Component* parent,
                                   genericlistener* listener, jSimpleArchive* archive);
    ~jcontrolfileselector_expanded() override;

    void resized() override;

    // ---- juce::FileBrowserListener ----
    void selectionChanged() override;
    void fileClicked (const juce::File& file, const juce::MouseEvent& e) override;
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File& newRoot) override;

    // Tells the listener about a file as a selection would (files only).
    void reportFile (const juce::File& file);

    juce::FileTreeComponent* getTree() const noexcept { return tree.get(); }
    juce::DirectoryContentsList* getDirectoryList() const noexcept { return list.get(); }
    juce::TimeSliceThread* getScanThread() const noexcept { return thread.get(); }
    const juce::String& getValueFolder() const noexcept { return valueFolder; }
    // Invalid when the folder was refused (outside the shared data folder)
    // or the shared data folder is unknown.
    const juce::File& getRoot() const noexcept { return root; }

private:
    std::unique_ptr<juce::FileTreeComponent> tree;
    std::unique_ptr<juce::DirectoryContentsList> list;
    std::unique_ptr<juce::TimeSliceThread> thread;
    std::unique_ptr<juce::WildcardFileFilter> filter;
    juce::String valueFolder;
    juce::File root;

    JUCE_DECLARE_NON_COPYABLE (jcontrolfileselector_expanded)
};
