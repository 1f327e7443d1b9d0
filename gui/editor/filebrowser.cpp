/*
 * Opens native file choosers without blocking and hands the chosen paths to a callback. A browser
 * holds one chooser at a time, and starting another or calling reset drops the current one.
 * Results arrive later through a lambda that first checks a shared flag, so nothing is reported
 * once the browser is gone. The chosen files are then checked or completed, and a cancelled single
 * choice makes no call.
 */
#include "gui/editor/filebrowser.h"

#include "circuits/framework/showalert.h"

namespace
{
// A start location that is not an absolute path starts the chooser in its
// default place.
juce::File startFolder (const juce::String& location)
{
    return juce::File::isAbsolutePath (location) ? juce::File (location) : juce::File();
}
} // namespace

FileBrowser::FileBrowser() : alive (std::make_shared<bool> (true)) {}

// The flag is cleared before the chooser is destroyed, so a callback set off by that finds it
// false and returns.
FileBrowser::~FileBrowser()
{
    *alive = false;
    chooser.reset();
}

void FileBrowser::reset()
{
    chooser.reset();
}

juce::String FileBrowser::completeSingle (const juce::File& result, const juce::String& defaultExtension, bool saveMode)
{
    // A cancelled dialog yields an empty file, which ends here without a message.
    if (result == juce::File() || result.getFullPathName().isEmpty())
        return {};
    if (result.isDirectory())
        return {};

    // Loading needs a file that exists and tells the user otherwise; saving accepts a new name.
    if (! saveMode)
    {
        if (! result.existsAsFile())
        {
            showAlert (notAFileText);
            return {};
        }
        return result.getFullPathName();
    }

    auto path = result.getFullPathName();
    // With ".json", "Lead" becomes "Lead.json", while "Lead.JSON" stays as it is. The extension
    // must bring its own dot.
    if (defaultExtension.isNotEmpty() && ! path.endsWithIgnoreCase (defaultExtension))
        path += defaultExtension;
    return path;
}

juce::StringArray FileBrowser::completeMultiple (const juce::Array<juce::File>& results)
{
    juce::StringArray paths;
    for (const auto& f : results)
        if (f.existsAsFile())
            paths.add (f.getFullPathName());
    return paths;
}

void FileBrowser::browse (juce::Component* parent, const juce::String& title, const juce::String& defaultExtension,
                          const juce::String& patterns, bool saveMode, const juce::String& startLocation,
                          PathCallback callback)
{
    // The old chooser goes first, so its callback can never run after ours
    // has been set up.
    chooser.reset();
    // Patterns apply to loading only; a save dialog gets none.
    chooser = std::make_unique<juce::FileChooser> (title, startFolder (startLocation), saveMode ? juce::String() : patterns,
                                                   true, false, parent);

    // A weak pointer, so a waiting callback does not keep the flag alive after the browser.
    std::weak_ptr<bool> guard = alive;
    chooser->launchAsync (saveMode ? saveFlags : loadFlags,
                          [guard, defaultExtension, saveMode, cb = std::move (callback)] (const juce::FileChooser& fc) {
                              const auto held = guard.lock();
                              if (held == nullptr || ! *held)
                                  return;
                              const auto path = completeSingle (fc.getResult(), defaultExtension, saveMode);
                              if (path.isNotEmpty() && cb)
                                  cb (path);
                          });
}

void FileBrowser::browseMultiple (juce::Component* parent, const juce::String& title, const juce::String& patterns,
                                  const juce::String& startLocation, PathsCallback callback)
{
    chooser.reset();
    chooser = std::make_unique<juce::FileChooser> (title, startFolder (startLocation), patterns, true, false, parent);

    std::weak_ptr<bool> guard = alive;
    chooser->launchAsync (multipleFlags, [guard, cb = std::move (callback)] (const juce::FileChooser& fc) {
        const auto held = guard.lock();
        if (held == nullptr || ! *held)
            return;
        const auto results = fc.getResults();
        if (results.isEmpty())
            return;
        // Cancelling makes no call, but a selection whose files have all vanished calls back with
        // an empty list.
        if (cb)
            cb (completeMultiple (results));
    });
}
