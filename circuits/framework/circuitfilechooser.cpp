/*
 * Opens a file dialog for a request and hands the chosen files to a callback later. A launch first
 * tries the installed launcher and falls back to the built-in dialog, which takes its preview from
 * an installed factory or builds the default one. Both hooks sit behind one lock and are copied
 * out before they are called.
 */
#include "circuits/framework/circuitfilechooser.h"

#include "circuits/framework/auditionpreview.h"

#include <mutex>

namespace
{
// Guards both hook slots; being built on first use, it does not depend on the order of static
// initialisation across files.
std::mutex& hookLock()
{
    static std::mutex lock;
    return lock;
}

qv::FileChooserLauncher& installedLauncher()
{
    static qv::FileChooserLauncher launcher;
    return launcher;
}

qv::AuditionPreviewFactory& installedPreviewFactory()
{
    static qv::AuditionPreviewFactory factory;
    return factory;
}

// The dialog and its preview; the dialog goes first, the preview it shows
// after it.
class dialogchooser final : public qv::PendingFileChooser
{
public:
    // Members die in reverse order of declaration, so this stays above the chooser, which gets
    // only a raw pointer to it.
    std::unique_ptr<juce::FilePreviewComponent> preview;
    std::unique_ptr<juce::FileChooser> chooser;
};

std::unique_ptr<qv::PendingFileChooser> launchDialog (const qv::FileChooserRequest& request,
                                                      qv::FileChooserAnswer answer)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || ! messages->isThisTheMessageThread())
        return nullptr;

    auto pending = std::make_unique<dialogchooser>();
    // A save request gets no preview even when it asks for one.
    if (request.withAuditionPreview && ! request.saveMode)
    {
        qv::AuditionPreviewFactory factory;
        {
            const std::lock_guard<std::mutex> guard (hookLock());
            factory = installedPreviewFactory();
        }
        pending->preview = factory ? factory (request.auditionListener)
                                   : std::make_unique<audioAuditionFilePreviewComponent> (request.auditionListener);
    }

    // The program's own dialog rather than the desktop's: it follows the
    // look-and-feel and opens over the editor.
    pending->chooser = std::make_unique<juce::FileChooser> (request.title, request.initialLocation, request.patterns,
                                                            false, false, request.parent);
    // A load with multipleSelection ends as canSelectFiles, openMode and canSelectMultipleItems; a
    // save ignores multipleSelection.
    int flags = juce::FileBrowserComponent::canSelectFiles;
    if (request.saveMode)
    {
        flags |= juce::FileBrowserComponent::saveMode;
        if (request.warnAboutOverwriting)
            flags |= juce::FileBrowserComponent::warnAboutOverwriting;
    }
    else
    {
        flags |= juce::FileBrowserComponent::openMode;
        if (request.multipleSelection)
            flags |= juce::FileBrowserComponent::canSelectMultipleItems;
    }

    pending->chooser->launchAsync (
        flags,
        [answer = std::move (answer)] (const juce::FileChooser& chooser) {
            if (answer)
                answer (chooser.getResults());
        },
        pending->preview.get());
    return pending;
}
} // namespace

namespace qv
{
PendingFileChooser::~PendingFileChooser() = default;

std::unique_ptr<PendingFileChooser> launchFileChooser (const FileChooserRequest& request, FileChooserAnswer answer)
{
    // Copied so the lock is free during the call: the mutex is not recursive, and launchDialog may
    // take it again for the preview factory.
    FileChooserLauncher launcher;
    {
        const std::lock_guard<std::mutex> guard (hookLock());
        launcher = installedLauncher();
    }
    if (launcher)
        return launcher (request, std::move (answer));
    return launchDialog (request, std::move (answer));
}

FileChooserLauncher setFileChooserLauncher (FileChooserLauncher launcher)
{
    const std::lock_guard<std::mutex> guard (hookLock());
    // After the swap the parameter holds the previous launcher, which a caller can pass back later
    // to restore it.
    std::swap (installedLauncher(), launcher);
    return launcher;
}

AuditionPreviewFactory setAuditionPreviewFactory (AuditionPreviewFactory factory)
{
    const std::lock_guard<std::mutex> guard (hookLock());
    std::swap (installedPreviewFactory(), factory);
    return factory;
}
} // namespace qv
