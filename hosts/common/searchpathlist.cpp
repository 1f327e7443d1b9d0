/*
 * Edits an ordered list of folders whose first numDefaultRows entries are fixed, with the user's
 * own folders behind them. The constructor collects the fixed entries once and starts path as a
 * copy of them; after that path is the one list that gets edited and handed out. Buttons, keys,
 * double clicks and drops change path and then call changed(), which refreshes the rows and the
 * buttons. Edits aimed at a row first compare it with numDefaultRows, so the leading block stays
 * in step with defaultFolders.
 */
#include "hosts/common/searchpathlist.h"

namespace
{
// Entries kept as full paths, so that "~/.vst3/" and the home folder's
// ".vst3" are one folder when paths are compared as text.
juce::FileSearchPath normalised (const juce::FileSearchPath& source)
{
    juce::FileSearchPath result;
    for (int i = 0; i < source.getNumPaths(); ++i)
        result.addIfNotAlreadyThere (source[i]);
    return result;
}

// Skips folders already in target, so a folder that two formats share takes one row and is counted
// once in numDefaultRows.
void addAll (juce::FileSearchPath& target, const juce::FileSearchPath& source)
{
    for (int i = 0; i < source.getNumPaths(); ++i)
        target.addIfNotAlreadyThere (source[i]);
}

// Compares as File objects, not as text, so an entry written with "~" matches its full path.
bool pathHolds (const juce::FileSearchPath& path, const juce::File& folder)
{
    for (int i = 0; i < path.getNumPaths(); ++i)
        if (path[i] == folder)
            return true;
    return false;
}

// The line's end is the arrow's tip and y grows downwards, so a line from y = 100 to y = 0 points
// up.
juce::DrawablePath arrowImage (juce::Line<float> line, juce::Colour colour)
{
    juce::Path arrow;
    arrow.addArrow (line, 40.0f, 100.0f, 50.0f);
    juce::DrawablePath image;
    image.setFill (colour);
    image.setPath (arrow);
    return image;
}
} // namespace

namespace qv
{
// FileSearchPath splits its text at ";", hence the replacement: a VST_PATH of "/a:/b" becomes
// "/a;/b" and gives two folders instead of one.
juce::FileSearchPath defaultVstFolders()
{
#if JUCE_PLUGINHOST_VST
    return juce::VSTPluginFormat().getDefaultLocationsToSearch();
#else
    // What the VST format answers on Linux, for builds that only host VST3.
    return juce::FileSearchPath (juce::SystemStats::getEnvironmentVariable ("VST_PATH",
                                                                            "/usr/lib/vst;/usr/local/lib/vst;~/.vst")
                                     .replace (":", ";"));
#endif
}

juce::FileSearchPath defaultVst3Folders()
{
#if JUCE_PLUGINHOST_VST3
    return juce::VST3PluginFormat().getDefaultLocationsToSearch();
#else
    return juce::FileSearchPath ("~/.vst3/;/usr/lib/vst3/;/usr/local/lib/vst3/");
#endif
}
} // namespace qv

PluginSearchPathListComponent::PluginSearchPathListComponent (const juce::String& formatName)
{
    if (formatName.equalsIgnoreCase ("VST"))
    {
#if JUCE_PLUGINHOST_VST
        addAll (defaultFolders, vstFormat.getDefaultLocationsToSearch());
#else
        addAll (defaultFolders, qv::defaultVstFolders());
#endif
#if JUCE_PLUGINHOST_VST3
        addAll (defaultFolders, vst3Format.getDefaultLocationsToSearch());
#else
        addAll (defaultFolders, qv::defaultVst3Folders());
#endif
    }
    else if (formatName.equalsIgnoreCase ("AU"))
    {
        defaultFolders.add (juce::File ("/Library/Audio/Plug-ins/Components"));
    }
    // Fixed from here on: rows below this number are the defaults. For a format without defaults
    // it is 0 and every row can be edited.
    numDefaultRows = defaultFolders.getNumPaths();
    path = defaultFolders;

    listBox.setModel (this);
    addAndMakeVisible (listBox);
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::black.withAlpha (0.02f));
    listBox.setColour (juce::ListBox::outlineColourId, juce::Colours::black.withAlpha (0.1f));
    listBox.setOutlineThickness (1);

    const int allEdges = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                       | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom;
    addAndMakeVisible (addButton);
    addButton.setConnectedEdges (allEdges);
    addButton.onClick = [this] { addFolder(); };

    addAndMakeVisible (removeButton);
    removeButton.setConnectedEdges (allEdges);
    removeButton.onClick = [this] { removeFolder(); };

    addAndMakeVisible (changeButton);
    changeButton.onClick = [this] { changeFolder(); };

    const auto arrowColour = findColour (juce::ListBox::textColourId);
    const auto up = arrowImage ({ 50.0f, 100.0f, 50.0f, 0.0f }, arrowColour);
    const auto down = arrowImage ({ 50.0f, 0.0f, 50.0f, 100.0f }, arrowColour);
    // The button makes its own copies of the drawables, so the local images may go out of scope.
    upButton.setImages (&up);
    downButton.setImages (&down);
    addAndMakeVisible (upButton);
    addAndMakeVisible (downButton);
    upButton.onClick = [this] { moveSelection (-1); };
    downButton.onClick = [this] { moveSelection (1); };

    changed();
}

PluginSearchPathListComponent::~PluginSearchPathListComponent()
{
    // The list box is a member and is destroyed after this body has run, so it must let go of its
    // model first.
    listBox.setModel (nullptr);
}

// With defaults A, B and a given path X, B, Y the result is A, B, X, Y: B is already held and is
// not added a second time.
juce::FileSearchPath PluginSearchPathListComponent::withDefaultsFirst (const juce::FileSearchPath& given) const
{
    // A stored path need not start with today's defaults (the format's
    // locations may have changed since, or the path was written by hand);
    // the dimmed rows must stand for what the path holds there, so the
    // defaults are put in front and the rest keeps its order behind them.
    auto result = defaultFolders;
    const auto rest = normalised (given);
    for (int i = 0; i < rest.getNumPaths(); ++i)
        if (! pathHolds (result, rest[i]))
            result.add (rest[i]);
    return result;
}

void PluginSearchPathListComponent::setPath (const juce::FileSearchPath& newPath)
{
    if (newPath.toString() == path.toString())
        return;
    // Adding the defaults can lead back to the list already shown, for example when the new path
    // lacks only those. The second comparison then avoids a needless refresh.
    auto reconciled = withDefaultsFirst (newPath);
    if (reconciled.toString() == path.toString())
        return;
    path = std::move (reconciled);
    changed();
}

// Also rejects -1, which the list box reports when nothing is selected, so callers can pass the
// selected row unchecked.
bool PluginSearchPathListComponent::isUserRow (int row) const noexcept
{
    return row >= numDefaultRows && row < path.getNumPaths();
}

juce::File PluginSearchPathListComponent::chooseFolder (const juce::String& title, const juce::File& start)
{
    if (folderChooser)
        return folderChooser (title, start);

    juce::FileChooser chooser (title, start, "*", true);
    if (chooser.browseForDirectory())
        return chooser.getResult();
    return {};
}

void PluginSearchPathListComponent::addFolder()
{
    auto start = defaultBrowseTarget;
    // An empty path yields an empty File here, which the next test replaces with the working
    // directory.
    if (start == juce::File())
        start = path[0];
    if (start == juce::File())
        start = juce::File::getCurrentWorkingDirectory();

    const auto chosen = chooseFolder ("Add a folder...", start);
    if (chosen == juce::File())
        return;
    path.add (chosen);
    changed();
}

void PluginSearchPathListComponent::removeFolder()
{
    deleteKeyPressed (listBox.getSelectedRow());
}

void PluginSearchPathListComponent::changeFolder()
{
    changeFolderAt (listBox.getSelectedRow());
}

void PluginSearchPathListComponent::changeFolderAt (int row)
{
    if (! isUserRow (row))
        return;
    const auto chosen = chooseFolder ("Change folder...", path[row]);
    // The row is checked again because the message loop runs while the chooser is open, and the
    // list may have become shorter meanwhile.
    if (chosen == juce::File() || ! isUserRow (row))
        return;
    path.remove (row);
    path.add (chosen, row);
    changed();
}

void PluginSearchPathListComponent::moveSelection (int delta)
{
    const int row = listBox.getSelectedRow();
    if (! isUserRow (row))
        return;
    // With 3 defaults and 5 rows, moving row 3 up gives 2, a default row, and is refused; moving
    // row 4 down gives 5, is limited to 4 and so changes nothing.
    int target = row + delta;
    if (target < numDefaultRows)
        return;
    target = juce::jlimit (0, path.getNumPaths() - 1, target);
    if (target == row)
        return;

    const auto folder = path[row];
    path.remove (row);
    path.add (folder, target);
    // The selection follows the folder, so repeated clicks keep moving the same one. It is set
    // before changed() so that the buttons are updated for the new row.
    listBox.selectRow (target);
    changed();
}

bool PluginSearchPathListComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    return true;
}

void PluginSearchPathListComponent::filesDropped (const juce::StringArray& files, int, int y)
{
    // Gives -1 when the drop hits no row, and adding at -1 appends. A drop on a default row is
    // refused as a whole, since inserting there would split the leading block.
    const int row = listBox.getRowContainingPosition (0, y - listBox.getY());
    if (row >= 0 && row < numDefaultRows)
        return;

    bool any = false;
    // Runs backwards because each insertion at the same row pushes the earlier ones down: a and b
    // dropped on row 3 end up in rows 3 and 4.
    for (int i = files.size(); --i >= 0;)
    {
        const juce::File folder (files[i]);
        if (folder.isDirectory())
        {
            path.add (folder, row);
            any = true;
        }
    }
    if (any)
        changed();
}

int PluginSearchPathListComponent::getNumRows()
{
    return path.getNumPaths();
}

void PluginSearchPathListComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                      bool selected)
{
    // A default row can be selected but gets no highlight, matching the buttons, which stay
    // disabled for it.
    const bool isDefault = row < numDefaultRows;
    if (selected && ! isDefault)
        g.fillAll (findColour (juce::TextEditor::highlightColourId));

    const auto colour = findColour (juce::ListBox::textColourId);
    g.setColour (isDefault ? colour.withMultipliedAlpha (0.5f) : colour);
    juce::Font font ((float) height * 0.7f);
    font.setHorizontalScale (0.9f);
    g.setFont (font);

    const auto folder = isDefault ? defaultFolders[row] : path[row];
    g.drawText (folder.getFullPathName(), 4, 0, width - 6, height, juce::Justification::centredLeft, true);
}

void PluginSearchPathListComponent::deleteKeyPressed (int row)
{
    if (! isUserRow (row))
        return;
    path.remove (row);
    changed();
}

void PluginSearchPathListComponent::returnKeyPressed (int row)
{
    changeFolderAt (row);
}

void PluginSearchPathListComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    changeFolderAt (row);
}

void PluginSearchPathListComponent::selectedRowsChanged (int)
{
    updateButtons();
}

void PluginSearchPathListComponent::changed()
{
    listBox.updateContent();
    // After a move or a change the row count is the same, so the repaint is requested explicitly
    // to show the new texts.
    listBox.repaint();
    updateButtons();
}

void PluginSearchPathListComponent::updateButtons()
{
    const bool userRowSelected = listBox.getNumSelectedRows() > 0 && isUserRow (listBox.getSelectedRow());
    addButton.setEnabled (true);
    removeButton.setEnabled (userRowSelected);
    changeButton.setEnabled (userRowSelected);
    // The arrows stay enabled at either end of the user's rows; moveSelection ignores a step that
    // leads nowhere.
    upButton.setEnabled (userRowSelected);
    downButton.setEnabled (userRowSelected);
}

void PluginSearchPathListComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::FileSearchPathListComponent::backgroundColourId));
}

void PluginSearchPathListComponent::resized()
{
    const int buttonHeight = 22;
    const int buttonY = getHeight() - buttonHeight - 4;
    // At a height of 300 the buttons start at y = 274 and the list ends at 271, leaving a gap of 3
    // pixels.
    listBox.setBounds (2, 2, getWidth() - 4, buttonY - 5);

    addButton.setBounds (2, buttonY, buttonHeight, buttonHeight);
    removeButton.setBounds (addButton.getRight(), buttonY, buttonHeight, buttonHeight);

    // Sizes come before positions, because setTopRightPosition works out the left edge from the
    // current width. The three buttons are then placed from right to left, each relative to the
    // one before.
    changeButton.changeWidthToFitText (buttonHeight);
    downButton.setSize (buttonHeight * 2, buttonHeight);
    upButton.setSize (buttonHeight * 2, buttonHeight);

    downButton.setTopRightPosition (getWidth() - 2, buttonY);
    upButton.setTopRightPosition (downButton.getX() - 4, buttonY);
    changeButton.setTopRightPosition (upButton.getX() - 8, buttonY);
}
