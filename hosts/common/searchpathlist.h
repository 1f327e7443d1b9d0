#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The folders the plug-in scan searches. Like juce::FileSearchPathListComponent,
// except that the format's default folders always lead the list, dimmed,
// and cannot be removed, changed or moved; the user edits the folders below
// them. The path always holds the defaults first, in the order of the
// format's default list, followed by the user's folders.
class PluginSearchPathListComponent : public juce::Component,
                                      public juce::SettableTooltipClient,
                                      public juce::FileDragAndDropTarget,
                                      public juce::ListBoxModel
{
public:
    // "VST" (any case): the VST defaults then the VST3 defaults; "AU": the
    // system's component folder; anything else: no defaults.
    explicit PluginSearchPathListComponent (const juce::String& formatName);
    ~PluginSearchPathListComponent() override;

    // Takes the path over unless it is the one shown (then list and selection
    // stay as they are). A path that lacks defaults gets them; defaults found
    // elsewhere in it move to the top.
    void setPath (const juce::FileSearchPath& newPath);
    const juce::FileSearchPath& getPath() const noexcept { return path; }

    const juce::FileSearchPath& getDefaultFolders() const noexcept { return defaultFolders; }
    int getNumDefaultRows() const noexcept { return numDefaultRows; }

    // The edits behind the buttons and keys. The folder choosers run modally.
    void addFolder();
    void removeFolder();
    void changeFolder();
    void moveSelection (int delta);

    // Picks a folder: (title, start folder) -> the chosen folder, or a
    // default-constructed File for none. By default a modal native chooser;
    // tests put their own in.
    using FolderChooser = std::function<juce::File (const juce::String& title, const juce::File& start)>;
    void setFolderChooser (FolderChooser chooser) { folderChooser = std::move (chooser); }

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ListBox& getListBox() noexcept { return listBox; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::TextButton& getRemoveButton() noexcept { return removeButton; }
    juce::TextButton& getChangeButton() noexcept { return changeButton; }
    juce::DrawableButton& getUpButton() noexcept { return upButton; }
    juce::DrawableButton& getDownButton() noexcept { return downButton; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

private:
    bool isUserRow (int row) const noexcept;
    juce::FileSearchPath withDefaultsFirst (const juce::FileSearchPath& given) const;
    juce::File chooseFolder (const juce::String& title, const juce::File& start);
    void changeFolderAt (int row);
    void changed();
    void updateButtons();

    juce::FileSearchPath path;
    juce::FileSearchPath defaultFolders;
    int numDefaultRows = 0;
    juce::File defaultBrowseTarget;

    juce::ListBox listBox;
    juce::TextButton addButton { "+" }, removeButton { "-" }, changeButton { "Change..." };
    juce::DrawableButton upButton { "up", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton downButton { "down", juce::DrawableButton::ImageOnButtonBackground };

#if JUCE_PLUGINHOST_VST
    juce::VSTPluginFormat vstFormat;
#endif
#if JUCE_PLUGINHOST_VST3
    juce::VST3PluginFormat vst3Format;
#endif

    FolderChooser folderChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSearchPathListComponent)
};

namespace qv
{
// The default folders of the VST format on this system, whether or not this
// build hosts VST plug-ins: VST_PATH (":" or ";" separated) when set, else
// /usr/lib/vst, /usr/local/lib/vst and ~/.vst.
juce::FileSearchPath defaultVstFolders();
// The default folders of the VST3 format: ~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3.
juce::FileSearchPath defaultVst3Folders();
}
