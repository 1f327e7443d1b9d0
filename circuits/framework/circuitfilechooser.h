#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class genericlistener;

// File choosers that circuits open from their named-message handlers. A
// handler may run with the engine's processing lock or the busy counter held,
// so a chooser never runs a modal loop there: it is launched asynchronously
// and its answer arrives later on the message thread, with no lock held. The
// circuit then takes what it needs for the change it makes.
//
// The circuit owns the pending chooser: destroying it (with the circuit)
// closes the dialog, and its answer never comes.
//
// The circuits live below the GUI. The GUI installs the preview the load
// choosers show beside the file list (the audition player); without one they
// show none. Tests install a launcher that answers without a dialog.
namespace qv
{
struct FileChooserRequest
{
    juce::String title;
    juce::File initialLocation;
    juce::String patterns;        // "*.wav;*.ogg"
    bool saveMode = false;
    bool multipleSelection = false;   // load choosers only
    bool warnAboutOverwriting = false;
    bool withAuditionPreview = false;
    juce::Component* parent = nullptr;
    // The audition preview's listener (the engine's message interface).
    genericlistener* auditionListener = nullptr;
};

// The chosen files (one unless the request allows several); empty for a
// cancelled dialog.
using FileChooserAnswer = std::function<void (const juce::Array<juce::File>& chosen)>;

class PendingFileChooser
{
public:
    virtual ~PendingFileChooser();
};

// Opens the dialog and answers later; null when nothing could be shown (no
// message thread), in which case the answer never comes.
std::unique_ptr<PendingFileChooser> launchFileChooser (const FileChooserRequest& request, FileChooserAnswer answer);

// Replaces the launcher (an empty one restores the dialog) and answers the
// previous one.
using FileChooserLauncher =
    std::function<std::unique_ptr<PendingFileChooser> (const FileChooserRequest& request, FileChooserAnswer answer)>;
FileChooserLauncher setFileChooserLauncher (FileChooserLauncher launcher);

// The preview component of the load choosers that ask for one, made for the
// listener: the Audition button unless a test installs another (an empty
// factory restores the button).
using AuditionPreviewFactory = std::function<std::unique_ptr<juce::FilePreviewComponent> (genericlistener* listener)>;
AuditionPreviewFactory setAuditionPreviewFactory (AuditionPreviewFactory factory);
} // namespace qv
