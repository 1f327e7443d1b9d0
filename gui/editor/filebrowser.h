#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Holds the one asynchronous file chooser a panel may have open. Starting a
// new browse replaces (and deletes) the chooser still held; the holder's
// destruction deletes it too, so a chooser never calls back into a panel
// that has gone. Message thread only.
class FileBrowser
{
public:
    using PathCallback = std::function<void (const juce::String& path)>;
    using PathsCallback = std::function<void (const juce::StringArray& paths)>;

    // The launch flags of the two modes, as juce::FileBrowserComponent
    // spells them.
    static constexpr int loadFlags = juce::FileBrowserComponent::openMode
                                     | juce::FileBrowserComponent::canSelectFiles;
    static constexpr int saveFlags = juce::FileBrowserComponent::saveMode
                                     | juce::FileBrowserComponent::canSelectFiles
                                     | juce::FileBrowserComponent::warnAboutOverwriting;
    static constexpr int multipleFlags = loadFlags | juce::FileBrowserComponent::canSelectMultipleItems;

    FileBrowser();
    ~FileBrowser();

    // One file, for loading or saving. The callback gets the full path of
    // the chosen file (saving: with defaultExtension appended when the name
    // lacks it); nothing is called for a cancelled chooser or a folder.
    void browse (juce::Component* parent, const juce::String& title, const juce::String& defaultExtension,
                 const juce::String& patterns, bool saveMode, const juce::String& startLocation,
                 PathCallback callback);

    // Several files for loading; the callback gets the existing files among
    // the chosen items, in the chooser's order (possibly none).
    void browseMultiple (juce::Component* parent, const juce::String& title, const juce::String& patterns,
                         const juce::String& startLocation, PathsCallback callback);

    // What a chooser's answer becomes: the path handed to the callback, or
    // an empty text when nothing is to be called (an empty result, a folder,
    // or, for loading, anything that is not an existing file: that case also
    // tells the user).
    static juce::String completeSingle (const juce::File& result, const juce::String& defaultExtension, bool saveMode);
    // The existing files among the results, in order.
    static juce::StringArray completeMultiple (const juce::Array<juce::File>& results);

    // The chooser held now (null when none); for tests and owners that want
    // to close it.
    juce::FileChooser* getChooser() const noexcept { return chooser.get(); }
    void reset();

    static constexpr const char* notAFileText = "There was no file selected, or the item selected was not a file.";

private:
    std::unique_ptr<juce::FileChooser> chooser;
    // Guards callbacks of a chooser that outlives this holder's interest.
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE (FileBrowser)
};
