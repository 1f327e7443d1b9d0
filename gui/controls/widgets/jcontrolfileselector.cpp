/*
 * Shows a screen that opens a file dialog when clicked, and keeps the picked path in binding 0.
 * openDialog starts either the registered profile browser or jcontrolfileselector_expanded, a file
 * tree rooted below the shared data folder; both are given this control as their listener. Picks
 * come back through say, where a "file" message carries the path in value3, which is stored in the
 * binding and then sent. In the built-in dialog, a selection in the tree passes through
 * reportFile, which checks the file before telling the listener.
 */
#include "gui/controls/widgets/jcontrolfileselector.h"

#include "presets/imageeffects.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/systemopener.h"
#include "gui/controls/widgets/jcontroltextdisplay.h"
#include "presets/sharedfolder.h"

namespace
{
// One opener serves all selectors. As a local static it is created on first use, so it can be set
// at any point of start-up; until then it is empty.
jControlFileSelector::ProfileBrowserOpener& profileBrowserOpener()
{
    static jControlFileSelector::ProfileBrowserOpener opener;
    return opener;
}
} // namespace

//==============================================================================
jControlFileSelector::jControlFileSelector() = default;

jControlFileSelector::~jControlFileSelector() = default;

void jControlFileSelector::setProfileBrowserOpener (ProfileBrowserOpener opener)
{
    profileBrowserOpener() = std::move (opener);
}

void jControlFileSelector::setBackgroundImage (const juce::Image& image)
{
    backgroundImage = image;
    // resized makes the screen picture only when there is no valid one, so without this the old
    // image would stay.
    preparedBackground = {};
    // The screen picture is made at the control's size; without a size yet
    // the first resize makes it.
    if (! getLocalBounds().isEmpty())
        resized();
    else
        refresh();
}

void jControlFileSelector::setSelection (const juce::String& newFolder, const juce::String& newPattern,
                                         bool shouldCloseOnSelect, bool shouldUseProfileBrowser, int newRouting)
{
    // These values are read when a dialog opens; a built-in chooser already on screen keeps the
    // folder and pattern it was made with.
    folder = newFolder;
    pattern = newPattern.isEmpty() ? juce::String ("*") : newPattern;
    closeOnSelect = shouldCloseOnSelect;
    useProfileBrowser = shouldUseProfileBrowser;
    routing = newRouting;
}

jcontrolfileselector_expanded* jControlFileSelector::getChooser() const
{
    // Null when no chooser is open.
    return dynamic_cast<jcontrolfileselector_expanded*> (chooser.getComponent());
}

void jControlFileSelector::resized()
{
    if (! preparedBackground.isValid())
        preparedBackground = makeDisplayBackground (this, backgroundImage, getWidth(), getHeight(), 1.0);
    markImageStale();
    jControl::resized();
}

void jControlFileSelector::renderImage()
{
    if (preparedBackground.isValid())
    {
        // Without an image of its own, the control puts the screen over black at about two thirds
        // opacity (0xaa of 0xff) and adds the drop-down arrow; with one, it starts from a cleared
        // picture and draws no arrow.
        if (! backgroundImage.isValid())
            fillImagePremultiplied (controlImage, juce::Colour (0xaa000000u));
        else
            clearImageRect (controlImage, 0, 0, -1, -1);
        blendImageOverAt (controlImage, preparedBackground, 0, 0);
        if (! backgroundImage.isValid())
        {
            juce::Graphics g (controlImage);
            lookAndFeelQuorvane::drawDropDownArrow (g, this, 0.0f, 0.0f, (float) controlImage.getWidth(),
                                                    (float) controlImage.getHeight());
        }
        return;
    }

    clearImageRect (controlImage, 0, 0, -1, -1);
    juce::Graphics g (controlImage);
    g.setColour (juce::Colours::blue);
    g.drawRect (controlImage.getBounds(), 1);
    g.setColour (juce::Colours::black);
    g.drawRect (controlImage.getBounds(), 1);
}

void jControlFileSelector::controlMouseDown (const juce::MouseEvent&)
{
    openDialog();
}

void jControlFileSelector::openDialog()
{
    // The dialog goes over the notification target if one is set, otherwise over the parent.
    auto* over = notificationTarget != nullptr ? notificationTarget : getParentComponent();

    if (useProfileBrowser)
    {
        if (auto& opener = profileBrowserOpener())
        {
            ProfileBrowserRequest request;
            request.parent = over;
            request.listener = this;
            request.folder = folder;
            request.pattern = pattern;
            request.routing = routing;
            request.showFlag = 0;
            profileBrowser = opener (request);
        }
        // Leaves even when no opener is registered, so this mode never falls back to the built-in
        // chooser.
        return;
    }

    chooser = new jcontrolfileselector_expanded (folder, bindings[0].value.toString(), pattern, over, this,
                                                 getArchive());
}

void jControlFileSelector::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                                const juce::var& value3)
{
    // Already a control message, so it is passed on with its name and value and the binding stays
    // as it is.
    if (message == "jControl")
    {
        if (listener != nullptr)
            listener->say ("jControl", value1.toString(), value2, {});
        return;
    }

    if (message.equalsIgnoreCase ("done"))
        return;

    if (message == "file")
    {
        // The binding is updated first, since sendValue takes no path of its own.
        updateValue (getMapName (0), value3);
        sendValue (true, 0);
        // When this is off the dialog stays open, and each further file selected in it arrives
        // here and is sent as well.
        if (closeOnSelect)
        {
            if (auto* c = chooser.getComponent())
                c->closeAsync ({});
            if (auto* p = profileBrowser.getComponent())
                p->closeAsync ({});
        }
        return;
    }

    // These two carry settings and not a path, so they go to the listener without touching the
    // binding.
    if (message == "audition_gain" || message == "vexil_quality")
    {
        if (listener != nullptr)
            listener->say ("jControl", message, value1, {});
        return;
    }

    // Whatever is left counts as a change of value: value3 is stored and sent, and the listener
    // also learns which message caused it.
    updateValue (getMapName (0), value3);
    sendValue (true, 0);
    if (listener != nullptr)
        listener->say ("jControl", getMapName (0), message, value3);
}

juce::var jControlFileSelector::ask (const juce::String& message, const juce::var& value1, const juce::var& value2,
                                     const juce::var& value3)
{
    // The current path is answered from the binding; other questions go to the listener, and
    // without one the answer is an empty var.
    if (message == "file")
        return getBindingValue (getMapName (0));
    if (listener != nullptr)
        return listener->ask (message, value1, value2, value3);
    return {};
}

//==============================================================================
jcontrolfileselector_expanded::jcontrolfileselector_expanded (const juce::String& folder, const juce::String&,
                                                              const juce::String& pattern, juce::Component* parent,
                                                              genericlistener* dialogListener,
                                                              jSimpleArchive* dialogArchive)
    : jpseudomodaldialog (parent, dialogListener, dialogArchive, "Please select a file", {}, {}, {}, {}, {}, {}, 1)
{
    filter = std::make_unique<juce::WildcardFileFilter> (pattern.isEmpty() ? juce::String ("*") : pattern, "*",
                                                         "Files");

    // The directory list scans on this thread and keeps using both the thread and the filter, so
    // both are made before it.
    thread = std::make_unique<juce::TimeSliceThread> ("Chop");
    thread->startThread();
    list = std::make_unique<juce::DirectoryContentsList> (filter.get(), *thread);

    // Keeps the folder as the caller wrote it, less any trailing separators, because reported
    // values begin with it.
    valueFolder = folder.trimCharactersAtEnd ("/\\");

    // The folder comes from a GUI description: it is a place below the
    // shared data folder, never one that climbs out of it.
    const auto shared = qv::sharedFolderRoot();
    if (shared != juce::File())
    {
        // Leading separators are trimmed so that the folder is taken as relative to the shared
        // one. An empty result means it was refused.
        root = qv::childInsideFolder (shared, folder.trimCharactersAtStart ("\\/"));
        if (root == juce::File())
            showAlert ("The folder \"" + folder + "\" lies outside the shared data folder; nothing is shown.");
    }
    // With an empty root the list gets no directory and reportFile turns everything down.
    if (root != juce::File())
        list->setDirectory (root, true, true);

    const auto guiScale = getGUIScaling (this);
    tree = std::make_unique<juce::FileTreeComponent> (*list);
    // Sized by the GUI scale: at 1.5 the tree is 900 by 450 pixels.
    tree->setBounds (0, 0, juce::roundToInt (600.0 * guiScale), juce::roundToInt (300.0 * guiScale));
    tree->setVisible (true);
    tree->addListener (this);
    tree->setItemHeight (juce::jmax (1, juce::roundToInt (tree->getItemHeight() * guiScale)));
    addAndMakeVisible (*tree);
    fitToChildren (false, false);
}

jcontrolfileselector_expanded::~jcontrolfileselector_expanded()
{
    // Taken apart in reverse order of use: the listener first, so no late selection is reported,
    // then the tree, the list it shows, and last the thread and filter the list works with.
    if (tree != nullptr)
        tree->removeListener (this);
    tree.reset();
    list.reset();
    thread.reset();
    filter.reset();
}

void jcontrolfileselector_expanded::resized()
{
    jpseudomodaldialog::resized();
}

void jcontrolfileselector_expanded::selectionChanged()
{
    if (tree == nullptr)
        return;
    reportFile (tree->getSelectedFile (0));
}

void jcontrolfileselector_expanded::reportFile (const juce::File& file)
{
    // Selecting a folder, or clearing the selection, reports nothing.
    if (root == juce::File() || ! file.existsAsFile() || file.getFullPathName().isEmpty())
        return;

    // A link inside the folder may point anywhere; only what really lies
    // below the shown folder is reported.
    if (qv::canonicalFileInside (root, file.getFullPathName()) == juce::File())
        return;

    // With valueFolder "profiles", the file amp/a.tg below the root is reported as
    // "profiles/amp/a.tg". Backslashes are replaced so that the stored value reads the same on
    // Windows as elsewhere.
    const auto relativePath = file.getRelativePathFrom (root).replaceCharacter ('\\', '/');
    tellListener ("file", relativePath, file.getFullPathName(), valueFolder + "/" + relativePath);
}

// Selecting a file already reports it through selectionChanged; reporting the click as well would
// send it twice.
void jcontrolfileselector_expanded::fileClicked (const juce::File&, const juce::MouseEvent&) {}

void jcontrolfileselector_expanded::fileDoubleClicked (const juce::File&) {}

void jcontrolfileselector_expanded::browserRootChanged (const juce::File&) {}
