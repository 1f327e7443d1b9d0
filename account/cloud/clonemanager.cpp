/*
 * Runs the dialog in which a player's clone is picked from a searchable, sortable table and in
 * which clone files are imported, exported and deleted. Rows, title bar and editor report through
 * string messages to the dialog's say, which hands file work to CloneFileActions and playing to
 * the player module. File changes come back through libraryChanged, which drops the library's
 * cache before the browser lists it again. The model guards its lists with one lock, and methods
 * ending in Locked expect the caller to hold it. The dialog remembers the clone that played before
 * the first preview, so closing can restore it while loading forgets it.
 */
#include "account/cloud/clonemanager.h"

#include "account/cloud/clonefunctions.h"
#include "account/cloud/clonemetadataeditor.h"
#include "clones/clonefileaccess.h"
#include "clones/clonepackage.h"
#include "engine/engineservices.h"
#include "engine/module.h"
#include "gui/controls/base/notificationdialog.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <mutex>

namespace
{
const juce::Colour dialogFill (0xFF222226u);
const juce::Colour browserFill (0xFF13131Cu);
const juce::Colour outlineColour (0xFF08D8B0u);

// Returns 1 for a missing archive and for a scale that is zero, negative, infinite or not a
// number, so sizes multiplied by it stay usable.
float scaleOf (const jSimpleArchive* archive)
{
    const double s = archive != nullptr ? archive->getScale() : 1.0;
    return s > 0.0 && std::isfinite (s) ? (float) s : 1.0f;
}

// A function-local static is built on first use and thread-safely, so the hook works however early
// it is first called.
std::mutex& chooserHookLock()
{
    static std::mutex lock;
    return lock;
}

// Returns a reference to the shared launcher, so a caller has to hold chooserHookLock while it
// reads or swaps it. An empty launcher means the normal file chooser.
qv::clonecloud::CloneChooserLauncher& installedChooserLauncher()
{
    static qv::clonecloud::CloneChooserLauncher launcher;
    return launcher;
}

// The file name part of a clone path: after the last '/', the last '\' and
// the last "sa@" of an archive entry.
juce::String cloneFileNameOf (const juce::String& clonePath)
{
    auto name = clonePath;
    if (name.containsChar ('/'))
        name = name.fromLastOccurrenceOf ("/", false, false);
    if (name.containsChar ('\\'))
        name = name.fromLastOccurrenceOf ("\\", false, false);
    if (name.containsIgnoreCase ("sa@"))
        name = name.fromLastOccurrenceOf ("sa@", false, true);
    return name;
}

// A three-way question: the button bar carries all three answers, and a
// click beside the dialog counts as the last one.
class ImportNameQuestion final : public mindlessQuestionDialog
{
public:
    ImportNameQuestion (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
                        const juce::String& fileName)
        : mindlessQuestionDialog (parent, listener, archive,
                                  "A clone file named \"" + fileName
                                      + "\" is already in the clones folder.\nReplace it, keep both, or skip this file?",
                                  qv::clonecloud::CloneFileActions::importQuestionTitle, "Replace", "import_replace",
                                  "Keep both", "import_keep_both")
    {
        // The base class is given two answers, so the third comes from refilling its bar. The
        // dialog's size has not changed, so resized is called by hand to lay out the new buttons.
        if (auto* bar = getButtonBar())
        {
            bar->reset ({ { "Replace", "import_replace" }, { "Keep both", "import_keep_both" }, { "Skip", "import_skip" } });
            resized();
        }
    }

    // Uses the message and the "import_" prefix that CloneFileActions::say listens for. Without an
    // answer questionedImport would stay set, and later imports would only join the queue.
    void closeWithDone() override { close ("jControl", "import_skip"); }
};
} // namespace

//==============================================================================
namespace qv::clonecloud
{
// Returns the launcher that was installed before, so a caller can put it back afterwards. Passing
// an empty one brings back the normal file chooser.
CloneChooserLauncher setCloneChooserLauncher (CloneChooserLauncher launcher)
{
    const std::lock_guard<std::mutex> guard (chooserHookLock());
    std::swap (installedChooserLauncher(), launcher);
    return launcher;
}

// Turns raw chooser results into files the caller can use: one destination at most when saving,
// only existing files when opening. A cancelled chooser gives an empty array, which launchChooser
// takes as no answer.
juce::Array<juce::File> completeChosenFiles (const juce::Array<juce::File>& results, const CloneChooserRequest& request)
{
    juce::Array<juce::File> out;
    for (const auto& f : results)
    {
        if (f == juce::File() || f.isDirectory())
            continue;
        if (request.saveMode)
        {
            auto path = f.getFullPathName();
            // The test ignores case, so with ".tg" the name "Lead.TG" stays as it is, while "Lead"
            // becomes "Lead.tg" and "Lead.sc" becomes "Lead.sc.tg".
            if (request.extension.isNotEmpty() && ! path.endsWithIgnoreCase (request.extension))
                path << request.extension;
            out.add (juce::File (path));
            break;
        }
        if (f.existsAsFile())
            out.add (f);
    }
    return out;
}

// Counts up from 2 until a name is free: beside "Lead.tg" it tries "Lead (2).tg", then "Lead
// (3).tg", up to 9999. An empty File means that all of them were taken.
juce::File freeNameBeside (const juce::File& taken)
{
    const auto folder = taken.getParentDirectory();
    const auto base = taken.getFileNameWithoutExtension();
    const auto ext = taken.getFileExtension();
    for (int i = 2; i < 10000; ++i)
    {
        const auto candidate = folder.getChildFile (base + " (" + juce::String (i) + ")" + ext);
        if (! candidate.exists())
            return candidate;
    }
    return {};
}
} // namespace qv::clonecloud

//==============================================================================
void AuxButton::AuxButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto* aux = dynamic_cast<AuxButton*> (&button);
    if (aux == nullptr || aux->getIcon() == nullptr)
        return;
    // The left 30% holds the icon and the rest the text. At 200 x 40 that is a 16 pixel icon at
    // (22, 12) and text from x 60 in a 12 point high font.
    const int w = button.getWidth(), h = button.getHeight();
    const int c = std::min ((int) (0.3 * w), w);
    const int side = (int) (0.4 * h);
    aux->getIcon()->drawWithin (g, juce::Rectangle<float> ((float) (c - side) / 2.0f, (float) (h - side) / 2.0f,
                                                          (float) side, (float) side),
                                juce::RectanglePlacement::centred, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont ((float) (int) (0.3 * h));
    g.drawFittedText (button.getButtonText(), c, 0, std::max (0, w - c), h, juce::Justification::centred, 1);
}

AuxButton::AuxButton (const juce::String& text, std::unique_ptr<juce::Drawable> iconToUse)
    : juce::TextButton (text), icon (std::move (iconToUse))
{
    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, juce::Colours::white);
    setLookAndFeel (&lookAndFeel);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

AuxButton::~AuxButton()
{
    // Detached here because the member look-and-feel is destroyed before the button base that
    // points at it.
    setLookAndFeel (nullptr);
}

//==============================================================================
void CategoryButton::CategoryButtonLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                          bool highlighted, bool down)
{
    const int w = button.getWidth(), h = button.getHeight();
    const auto accent = findColour (juce::GroupComponent::outlineColourId);
    if (button.getToggleState())
    {
        // The selected category gets a strip of 5% of the height along its bottom edge: 2 pixels
        // at a height of 46, none below 20.
        const int strip = std::min (h, (int) (0.05 * h));
        g.setColour (accent);
        g.fillRect (0, h - strip, w, strip);
    }
    const bool lit = button.getToggleState() || down || highlighted;
    g.setColour (lit ? accent : findColour (juce::ToggleButton::textColourId));
    g.setFont (juce::Font (0.3f * (float) h, juce::Font::bold));
    g.drawFittedText (button.getButtonText(), 0, 0, w, h, juce::Justification::centred, 1);
}

CategoryButton::CategoryButton (const juce::String& text) : juce::ToggleButton (text)
{
    setLookAndFeel (&lookAndFeel);
    // JUCE applies a radio group among the children of one parent, so turning on one category
    // button in the title bar turns the other off.
    setRadioGroupId (1);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

CategoryButton::~CategoryButton()
{
    setLookAndFeel (nullptr);
}

//==============================================================================
ClonesTableListBoxModel::ClonesTableListBoxModel (juce::Component* p, genericlistener* l, jSimpleArchive* a,
                                                  bool stacks, bool stomps, bool preamps)
    : parent (p), listener (l), archive (a), includeStacks (stacks), includeStomps (stomps),
      includePreamps (preamps), scale (scaleOf (a))
{
    // Lists the library during construction, so a new model already has its rows when the table
    // first asks for them.
    reloadClones();
}

ClonesTableListBoxModel::~ClonesTableListBoxModel()
{
    // A preview still waiting for its delay must not fire into a model that is being taken apart.
    stopTimer();
}

// Search text and sort column survive a reload. The filter rebuilds the shown rows in library
// order, so the sort has to follow it; the pictures are dropped because a file may have changed
// under the same path.
void ClonesTableListBoxModel::reloadClones()
{
    const juce::ScopedLock lock (listLock);
    kvtTG::getCloneLibrary().listClones (includeStacks, includePreamps, includeStomps, allClones, false);
    thumbnails.clear();
    applySearchLocked();
    sortLocked();
}

void ClonesTableListBoxModel::setClonesForTesting (std::vector<kvtTG::cloneCacheContents> clones)
{
    const juce::ScopedLock lock (listLock);
    allClones = std::move (clones);
    thumbnails.clear();
    applySearchLocked();
    sortLocked();
}

void ClonesTableListBoxModel::applySearchFilter (const juce::String& text)
{
    const juce::ScopedLock lock (listLock);
    searchText = text;
    applySearchLocked();
}

// The caller holds listLock. An empty search shows everything; otherwise the text may occur
// anywhere in one of the five fields, in either case, so "lea" finds "Lead". The shown rows are
// copies and do not point into allClones.
void ClonesTableListBoxModel::applySearchLocked()
{
    shownClones.clear();
    for (const auto& c : allClones)
    {
        const bool match = searchText.isEmpty() || c.cName.containsIgnoreCase (searchText)
                           || c.cType.containsIgnoreCase (searchText) || c.cStomp.containsIgnoreCase (searchText)
                           || c.cAmp.containsIgnoreCase (searchText) || c.cCab.containsIgnoreCase (searchText);
        if (match)
            shownClones.push_back (c);
    }
}

// Supplies both the cell text and the sort key. The actions column has no text and gives an empty
// string.
juce::String ClonesTableListBoxModel::columnText (const kvtTG::cloneCacheContents& clone, int columnId)
{
    switch (columnId)
    {
        case nameColumn: return clone.cName;
        case typeColumn: return clone.cType;
        case stompColumn: return clone.cStomp;
        case ampColumn: return clone.cAmp;
        case cabColumn: return clone.cCab;
        default: return {};
    }
}

void ClonesTableListBoxModel::sortOrderChanged (int columnId, bool forwards)
{
    // -1 stands for no column and leaves the sort in force as it is.
    if (columnId == -1)
        return;
    const juce::ScopedLock lock (listLock);
    sortColumn = columnId;
    sortForwards = forwards;
    sortLocked();
}

void ClonesTableListBoxModel::sortLocked()
{
    if (sortColumn == -1)
        return;
    const int column = sortColumn;
    const bool forwards = sortForwards;
    // Upper case, then by code point: "alpha" before "Beta".
    std::sort (shownClones.begin(), shownClones.end(), [column, forwards] (const auto& a, const auto& b) {
        // Both directions use a strict comparison, because std::sort needs equal keys to count as
        // neither before nor after each other. Rows with equal keys may end up in either order.
        const auto ka = columnText (a, column).toUpperCase();
        const auto kb = columnText (b, column).toUpperCase();
        const int order = ka.compare (kb);
        return forwards ? order < 0 : order > 0;
    });
}

int ClonesTableListBoxModel::getNumRows()
{
    const juce::ScopedLock lock (listLock);
    return (int) shownClones.size();
}

// Hands out a copy, so the caller can walk through it without the lock while the list changes.
std::vector<kvtTG::cloneCacheContents> ClonesTableListBoxModel::getShownClones() const
{
    const juce::ScopedLock lock (listLock);
    return shownClones;
}

size_t ClonesTableListBoxModel::getNumAllClones() const
{
    const juce::ScopedLock lock (listLock);
    return allClones.size();
}

void ClonesTableListBoxModel::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    // Only the flag is read under the lock; the painting needs nothing else from the list. A row
    // past the end, possible when the list has just shrunk, is painted as an ordinary one.
    bool inhouse = false;
    {
        const juce::ScopedLock lock (listLock);
        if (row >= 0 && row < (int) shownClones.size())
            inhouse = shownClones[(size_t) row].bIsInhouseClone;
    }
    // In-house clones get purple shades. For the others an odd, unselected row is transparent, so
    // the browser's own fill shows through and makes the stripes.
    juce::Colour fill;
    if (inhouse)
        fill = selected ? juce::Colour (0xFF770077u) : (row % 2 == 0 ? juce::Colour (0xFF550055u) : juce::Colour (0xFF221122u));
    else
        fill = selected ? juce::Colour (0xFF30303Eu) : (row % 2 == 0 ? juce::Colour (0xFF222226u) : juce::Colours::transparentBlack);
    const auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height);
    const float corner = 0.05f * (float) height;
    g.setColour (fill);
    g.fillRoundedRectangle (area, corner);
    if (selected)
    {
        // Moved in by one pixel so that the two pixel line lies wholly inside the row.
        g.setColour (outlineColour);
        g.drawRoundedRectangle (area.reduced (1.0f), corner, 2.0f);
    }
}

// The caller holds listLock, which also guards the cache. The side counts only when the library's
// picture is fetched, and only the first time, since later calls return the stored image whatever
// side they ask for.
juce::Image ClonesTableListBoxModel::thumbnailLocked (const kvtTG::cloneCacheContents& clone, int side)
{
    // Found once per clone and list: the rows repaint far more often than
    // clone files change.
    if (const auto found = thumbnails.find (clone.cCompositedPath); found != thumbnails.end())
        return found->second;
    // The picture the clone carries, as the player's clone selector shows
    // it; the library's skin picture for a clone without one.
    juce::Image image;
    juce::MemoryBlock bytes;
    // The path is checked before it is read, so a name that fails the check never opens a file and
    // goes straight on to the library's picture.
    if (kvtTG::isSafeClonePath (clone.cCompositedPath) && kvtTG::readCloneBytes (clone.cCompositedPath, bytes))
    {
        juce::MemoryBlock png;
        kvtTG::CloneMetadata meta;
        kvtTG::extractCloneEmbeddedFiles (bytes, image, png, meta);
    }
    if (! image.isValid())
        image = kvtTG::getCloneLibrary().getCloneThumbnail (clone, side, side);
    // An invalid image is stored too, so a clone without any picture is not searched for again at
    // each repaint. reloadClones empties the cache.
    thumbnails[clone.cCompositedPath] = image;
    return image;
}

void ClonesTableListBoxModel::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    // Held for the whole method, because clone below refers into shownClones and a reload on
    // another thread would leave it dangling.
    const juce::ScopedLock lock (listLock);
    if (row < 0 || row >= (int) shownClones.size())
        return;
    const auto& clone = shownClones[(size_t) row];

    const int m = (int) (10.0f * scale);
    int x = m;
    int textWidth = std::max (0, width - 2 * m);
    if (column == nameColumn)
    {
        // In the name column the picture takes 30% of the text width. At 420 x 60 and scale 1 the
        // margins leave 400, the picture is fitted into 108 x 48 at (16, 6), and the text starts
        // at x 130 with 280 left.
        const int d = std::min ((int) (0.3 * textWidth), textWidth);
        const int inset = (int) (0.1 * height);
        const int side = std::max (1, (int) ((float) height * scale));
        const auto thumbnail = thumbnailLocked (clone, side);
        // Images take the opacity of the current colour, which the row's
        // background may have left transparent.
        g.setOpacity (1.0f);
        if (thumbnail.isValid())
            g.drawImageWithin (thumbnail, m + inset, inset, std::max (0, d - 2 * inset), std::max (0, height - 2 * inset),
                               juce::RectanglePlacement::centred);
        x += d;
        textWidth -= d;
    }
    g.setColour (juce::Colours::white);
    g.setFont (13.5f * scale);
    g.drawFittedText (columnText (clone, column), x, 0, textWidth, height, juce::Justification::centredLeft, 1, 1.0f);
}

// Under the JUCE contract the table owns the returned component, and existing must be either
// returned or deleted here. Each path does exactly one of the two.
juce::Component* ClonesTableListBoxModel::refreshComponentForCell (int row, int column, bool, juce::Component* existing)
{
    if (column != actionsColumn)
    {
        delete existing;
        return nullptr;
    }
    // The record is copied so that the lock is free again before a cell is built or updated, which
    // reads icons and asks for the cloud client.
    kvtTG::cloneCacheContents clone;
    {
        const juce::ScopedLock lock (listLock);
        if (row < 0 || row >= (int) shownClones.size())
        {
            delete existing;
            return nullptr;
        }
        clone = shownClones[(size_t) row];
    }
    // Scrolling passes used cells back in, so a fitting one just gets the new row's clone instead
    // of being built afresh.
    if (auto* column6 = dynamic_cast<CloneFunctionsColumn*> (existing))
    {
        column6->setClone (clone);
        return column6;
    }
    delete existing;
    return new CloneFunctionsColumn (parent, listener, archive, clone);
}

// Waits before previewing, so that a double-click arriving within the delay can cancel it. Another
// click restarts the wait with its own row.
void ClonesTableListBoxModel::cellClicked (int row, int, const juce::MouseEvent&)
{
    clickedRow = row;
    startTimer (previewDelayMs);
}

void ClonesTableListBoxModel::timerCallback()
{
    // Makes the timer fire once per click. The row is checked again below because the list may
    // have become shorter during the wait.
    stopTimer();
    juce::String path;
    {
        const juce::ScopedLock lock (listLock);
        if (clickedRow < 0 || clickedRow >= (int) shownClones.size())
            return;
        path = shownClones[(size_t) clickedRow].cCompositedPath;
    }
    // The lock is already released here, so the listener can do lengthy work or reload the list
    // without holding up other threads.
    if (listener != nullptr)
        listener->say ("preview_clone", path, {}, {});
}

void ClonesTableListBoxModel::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    // Cancels the preview that the clicks of this double-click started, so the clone is loaded
    // without being previewed just before.
    stopTimer();
    juce::String path;
    {
        const juce::ScopedLock lock (listLock);
        if (row < 0 || row >= (int) shownClones.size())
            return;
        path = shownClones[(size_t) row].cCompositedPath;
    }
    if (listener != nullptr)
        listener->say ("load_clone", path, {}, {});
}

//==============================================================================
ClonesBrowser::HeaderLookAndFeel::HeaderLookAndFeel()
{
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
}

void ClonesBrowser::HeaderLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.fillRect (0, header.getHeight() - 1, header.getWidth(), 1);
}

void ClonesBrowser::HeaderLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                                              const juce::String& columnName, int columnId, int width,
                                                              int height, bool, bool, int)
{
    // Half the height is left free on both sides. A 150 x 34 header keeps 116 pixels, of which the
    // sorted column gives the right 10 to the chevron.
    const int start = height / 2;
    auto area = juce::Rectangle<int> (start, 0, std::max (0, width - 2 * start), height);
    const int sortedId = header.getSortColumnId();
    // JUCE column ids start at 1, and 0 is what the header reports when nothing is sorted.
    if (sortedId == columnId && columnId != 0)
    {
        const int gap = std::min ((int) (0.3 * height), area.getWidth());
        const auto strip = area.removeFromRight (gap);
        const auto box = juce::Rectangle<float> ((float) strip.getX() + 2.0f, 2.0f, (float) (gap - 4),
                                                 (float) (height - 4));
        // Up to a height of 16 the box has no width left, and scaling the path into it would make
        // no sense, so the chevron is left out.
        if (box.getWidth() > 0.0f && box.getHeight() > 0.0f)
        {
            juce::Path chevron;
            // y grows downwards, so this path has its peak at the top and points up for ascending
            // order; the other points down.
            if (header.isSortedForwards())
            {
                chevron.startNewSubPath (0.0f, 1.0f);
                chevron.lineTo (1.0f, 0.0f);
                chevron.lineTo (2.0f, 1.0f);
            }
            else
            {
                chevron.startNewSubPath (0.0f, 0.0f);
                chevron.lineTo (1.0f, 1.0f);
                chevron.lineTo (2.0f, 0.0f);
            }
            // Keeps the 2:1 shape: in the 6 x 30 box of a 34 pixel header the chevron becomes 6 x
            // 3, centred.
            chevron.applyTransform (chevron.getTransformToScaleToFit (box, true));
            g.setColour (juce::Colours::white);
            g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (0.5f * (float) height, juce::Font::bold));
    g.drawFittedText (columnName, area, juce::Justification::centredLeft, 1);
}

ClonesBrowser::ClonesBrowser (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
                              bool includeStacks, bool includeStomps, bool includePreamps)
    : model (parent, listener, archive, includeStacks, includeStomps, includePreamps), table ("Clone Browser", &model),
      scale (scaleOf (archive))
{
    table.setRowHeight ((int) (60.0f * scale));
    table.setHeaderHeight ((int) (34.0f * scale));
    // The table and its header share one look-and-feel owned by this browser, so the destructor
    // has to detach both.
    table.setLookAndFeel (&headerLookAndFeel);
    table.getHeader().setLookAndFeel (&headerLookAndFeel);
    table.getHeader().setMouseCursor (juce::MouseCursor::PointingHandCursor);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (table);
}

ClonesBrowser::~ClonesBrowser()
{
    // The rows go while the table is whole: a row holding the accessibility
    // focus hands it away on deletion and asks its table, which, deleted
    // later, would already be half gone.
    table.setModel (nullptr);
    table.getHeader().setLookAndFeel (nullptr);
    table.setLookAndFeel (nullptr);
}

void ClonesBrowser::paint (juce::Graphics& g)
{
    g.fillAll (browserFill);
}

void ClonesBrowser::resized()
{
    table.setBounds (getLocalBounds());
    // The sort must be read before removeAllColumns, which forgets it.
    auto& header = table.getHeader();
    // Re-adding the columns would drop the sort the player chose.
    const int sortId = header.getSortColumnId();
    const bool forwards = header.isSortedForwards();
    header.removeAllColumns();
    const double w = getWidth();
    constexpr int sortable = juce::TableHeaderComponent::defaultFlags;
    // Leaves out the sortable and resizable flags: the buttons' column has no text to order the
    // rows by.
    constexpr int fixed = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::draggable
                          | juce::TableHeaderComponent::appearsOnColumnMenu;
    // The shares add up to 98% of the width: at 1000 pixels the columns take 420, 150, 110, 120,
    // 100 and 80. No column shrinks below 30.
    header.addColumn ("Name", ClonesTableListBoxModel::nameColumn, (int) (0.42 * w), 30, -1, sortable);
    header.addColumn ("Type", ClonesTableListBoxModel::typeColumn, (int) (0.15 * w), 30, -1, sortable);
    header.addColumn ("Stomp", ClonesTableListBoxModel::stompColumn, (int) (0.11 * w), 30, -1, sortable);
    header.addColumn ("Amp", ClonesTableListBoxModel::ampColumn, (int) (0.12 * w), 30, -1, sortable);
    header.addColumn ("Cab", ClonesTableListBoxModel::cabColumn, (int) (0.10 * w), 30, -1, sortable);
    header.addColumn ("", ClonesTableListBoxModel::actionsColumn, (int) (0.08 * w), 30, -1, fixed);
    // An id of 0 means no sort was chosen. Otherwise the header gets it back and the table passes
    // it on to the model's sortOrderChanged.
    if (sortId > 0)
        header.setSortColumnId (sortId, forwards);
}

// The model comes first, because updateContent asks it for the new number of rows and refreshes
// the button cells. The repaint covers rows whose number stayed the same but whose clone changed.
void ClonesBrowser::refreshClones()
{
    model.reloadClones();
    table.updateContent();
    table.repaint();
}

//==============================================================================
Q5TonegraftPresetManagerTitleBar::Q5TonegraftPresetManagerTitleBar (genericlistener* l, jSimpleArchive* archive,
                                                                    bool withPresets)
    : listener (l), importButton (std::make_unique<AuxButton> ("Import Clone", qv::readArchiveSvg (archive, "SVG/ImportIcon.svg"))),
      searchField (archive), scale (scaleOf (archive))
{
    addAndMakeVisible (*importButton);
    importButton->addListener (this);
    // With both categories the two buttons switch between pages and need a listener. The clones
    // button alone has nothing to switch, so it is just shown as selected, without a notification.
    if (withPresets)
    {
        presetsButton = std::make_unique<CategoryButton> ("Presets");
        addAndMakeVisible (*presetsButton);
        presetsButton->addListener (this);
        clonesButton.addListener (this);
    }
    else
        clonesButton.setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (clonesButton);
    addAndMakeVisible (searchField);
    // triggerClick is asynchronous, so the listener hears "preset_category_selected" only after
    // construction has finished. Both buttons are children by now, which the radio group needs.
    if (presetsButton != nullptr)
        presetsButton->triggerClick();
}

Q5TonegraftPresetManagerTitleBar::~Q5TonegraftPresetManagerTitleBar()
{
    // Removing a listener that was never added does nothing in JUCE, so the clones button needs no
    // test for the layout without presets.
    importButton->removeListener (this);
    clonesButton.removeListener (this);
    if (presetsButton != nullptr)
        presetsButton->removeListener (this);
}

void Q5TonegraftPresetManagerTitleBar::paint (juce::Graphics& g)
{
    g.fillAll (dialogFill);
}

void Q5TonegraftPresetManagerTitleBar::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    auto area = getLocalBounds();
    const auto part = [w] (double share) { return (int) (share * w); };
    // Both layouts use up 0.315 of the width before the search field, so it starts at the same
    // place with or without the presets button. After it come the free middle and, from the right,
    // a margin and the import button.
    area.removeFromLeft (part (0.028));
    if (presetsButton != nullptr)
    {
        presetsButton->setBounds (area.removeFromLeft (part (0.083)));
        area.removeFromLeft (part (0.028));
        clonesButton.setBounds (area.removeFromLeft (part (0.083)));
        area.removeFromLeft (part (0.093));
    }
    else
    {
        // The clones' button alone sits where the presets' would.
        clonesButton.setBounds (area.removeFromLeft (part (0.083)));
        area.removeFromLeft (part (0.204));
    }
    // At a height of 46 this leaves 5 pixels above and below and a field 36 pixels high.
    const int inset = (int) (0.13 * h);
    const auto search = area.removeFromLeft (part (0.372));
    searchField.setBounds (search.getX(), inset, search.getWidth(), std::max (0, h - 2 * inset));
    searchField.setIndents ((int) (30.0f * scale), (int) (9.0f * scale));
    area.removeFromRight (part (0.028));
    importButton->setBounds (area.removeFromRight (part (0.15)));
}

void Q5TonegraftPresetManagerTitleBar::buttonClicked (juce::Button* button)
{
    if (listener == nullptr)
        return;
    if (button == importButton.get())
        listener->say ("import_clone", {}, {}, {});
    else if (presetsButton != nullptr && button == presetsButton.get() && button->getToggleState())
    {
        importButton->setVisible (false);
        listener->say ("preset_category_selected", {}, {}, {});
    }
    else if (presetsButton != nullptr && button == &clonesButton && button->getToggleState())
    {
        importButton->setVisible (true);
        listener->say ("clones_category_selected", {}, {}, {});
    }
}

//==============================================================================
namespace qv::clonecloud
{
// changed runs after each library change. The start folder is the user's documents until an import
// moves it; exports begin there as well but do not move it.
CloneFileActions::CloneFileActions (juce::Component* p, jSimpleArchive* a, std::function<void()> changed)
    : parent (p), archive (a), listChanged (std::move (changed)),
      lastFolder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory))
{
}

CloneFileActions::~CloneFileActions()
{
    // Expires first, so that a chooser answer arriving from here on, even while the chooser is
    // being destroyed, is dropped before it touches this object.
    alive.reset();
    fileChooser.reset();
}

void CloneFileActions::chooseImports()
{
    CloneChooserRequest request;
    request.title = "Please select clone files to import";
    request.patterns = "*.tg;*.sc";
    request.start = lastFolder;
    launchChooser (request, [this] (const juce::Array<juce::File>& chosen) { importCloneFiles (chosen); });
}

void CloneFileActions::say (const juce::String& message, const juce::var& value1, const juce::var&, const juce::var&)
{
    // Only the answers of ImportNameQuestion matter here; everything else is ignored.
    if (message.equalsIgnoreCase ("jControl") && value1.toString().startsWith ("import_"))
        answerImportQuestion (value1.toString());
}

void CloneFileActions::libraryChanged()
{
    // Our own changes may fall in the second of the last scan, which the
    // file stamps would not tell apart.
    kvtTG::getCloneLibrary().invalidateCloneCache (true);
    // Comes after the invalidation, since the browser reads the library again at once and would
    // otherwise get the cached list.
    if (listChanged)
        listChanged();
}

void CloneFileActions::launchChooser (const CloneChooserRequest& request, std::function<void (const juce::Array<juce::File>&)> answer)
{
    // The launcher is copied under the lock and called without it. The mutex is not recursive, so
    // a launcher that calls setCloneChooserLauncher would otherwise block itself.
    CloneChooserLauncher launcher;
    {
        const std::lock_guard<std::mutex> guard (chooserHookLock());
        launcher = installedChooserLauncher();
    }
    std::weak_ptr<bool> stillHere = alive;
    auto gate = answerGate;
    auto complete = [stillHere, gate, request, answer = std::move (answer)] (const juce::Array<juce::File>& results) {
        // The order matters: both the gate and the answer may use an owner that no longer exists,
        // so neither is called before stillHere has been tested.
        if (stillHere.expired() || (gate && ! gate()))
            return;
        const auto chosen = completeChosenFiles (results, request);
        if (! chosen.isEmpty())
            answer (chosen);
    };
    // An installed launcher replaces the file chooser entirely and reports its results by calling
    // complete, so the same checks apply to them.
    if (launcher)
    {
        launcher (request, std::move (complete));
        return;
    }

    // Kept in a member because an asynchronous chooser has to outlive this call. Opening another
    // one replaces it.
    fileChooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.patterns, true, false,
                                                       parent);
    int flags = juce::FileBrowserComponent::canSelectFiles;
    if (request.saveMode)
        flags |= juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting;
    else
        flags |= juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectMultipleItems;
    fileChooser->launchAsync (flags, [complete = std::move (complete)] (const juce::FileChooser& chooser) {
        complete (chooser.getResults());
    });
}

void CloneFileActions::exportClone (const juce::String& clonePath, bool superClone)
{
    CloneChooserRequest request;
    request.title = "Please select a folder";
    request.extension = superClone ? ".sc" : ".tg";
    request.patterns = "*" + request.extension;
    request.saveMode = true;
    // Suggests the clone's own file name, without the folders or the archive part of its path.
    request.start = lastFolder.getChildFile (cloneFileNameOf (clonePath));
    launchChooser (request, [this, clonePath] (const juce::Array<juce::File>& chosen) {
        // There is exactly one file here: save mode stops after the first, and launchChooser does
        // not pass on an empty choice.
        const auto destination = chosen.getFirst();
        // The export replaces the destination first: a clone that cannot be
        // read must not cost the player the file that is there.
        juce::MemoryBlock bytes;
        if (! kvtTG::readCloneBytes (clonePath, bytes))
        {
            showNotificationDialog (parent, "The clone " + clonePath + " could not be read. Nothing was exported.",
                                    {}, archive);
            return;
        }
        kvtTG::exportClone (clonePath, destination);
        // Success is judged by the file itself. A missing file has size 0, so it is reported in
        // the same way as one cut short.
        if (destination.getSize() < (juce::int64) kvtTG::clonePackageMinFileSize)
            showNotificationDialog (parent, "The clone could not be written to " + destination.getFullPathName() + ".",
                                    {}, archive);
    });
}

void CloneFileActions::deleteClone (const juce::String& clonePath)
{
    // Only plain files of the clones folder: a path from a stale row or a
    // hostile name never reaches a file elsewhere.
    if (kvtTG::isSafeClonePath (clonePath) && ! kvtTG::isArchiveClonePath (clonePath))
        kvtTG::clonesFolder().getChildFile (clonePath).deleteFile();
    // Runs even when nothing was deleted, so a row whose file is already gone leaves the list as
    // well.
    libraryChanged();
}

// While a question is open the files only join the queue, and the answer carries on with them.
// Starting here as well would put up a second question and overwrite questionedImport.
void CloneFileActions::importCloneFiles (const juce::Array<juce::File>& files)
{
    pendingImports.addArray (files);
    if (questionedImport == juce::File())
        continueImport();
}

// Works through the queue until it is empty or a name is already taken. With A, B and C chosen and
// B taken, A is copied and the question opens with C still queued; the answer deals with B and
// comes back here for C.
void CloneFileActions::continueImport()
{
    const auto folder = kvtTG::clonesFolder();
    while (! pendingImports.isEmpty())
    {
        // Taken out before anything else, so a file is handled once whichever way the step ends.
        const auto file = pendingImports.removeAndReturn (0);
        if (file.getFullPathName().isEmpty())
            continue;
        lastFolder = file.getParentDirectory();
        if (! kvtTG::isValidCloneFile (file))
        {
            // A file that fails the check is reported and left out, and the rest of the queue
            // still goes in.
            showNotificationDialog (parent, invalidImportText, {}, archive);
            continue;
        }
        const auto destination = folder.getChildFile (file.getFileName());
        // The file was picked inside the clones folder itself; asking whether it should replace
        // itself would be pointless.
        if (destination == file)
            continue;
        if (destination.exists())
        {
            // Set before the dialog exists, so that its answer finds the file it is about. An
            // empty File means that no question is open.
            questionedImport = file;
            new ImportNameQuestion (parent, this, archive, file.getFileName());
            return;
        }
        copyIntoClones (file, destination);
    }
    // Reached only with an empty queue, so a whole batch costs one refresh, and clones copied
    // before a question appear in the list after the last answer.
    libraryChanged();
}

void CloneFileActions::copyIntoClones (const juce::File& file, const juce::File& destination)
{
    // Written beside the destination and renamed over it, so a failed copy
    // leaves a clone of that name as it was.
    juce::TemporaryFile temporary (destination);
    if (destination != juce::File() && file.copyFileTo (temporary.getFile()) && temporary.overwriteTargetFileWithTemporary())
    {
        // Counted only after the rename, so skipped and failed files do not add to it.
        ++importsDone;
        return;
    }
    showNotificationDialog (parent,
                            "The clone file " + file.getFileName() + " could not be copied into the clones folder.", {},
                            archive);
}

void CloneFileActions::answerImportQuestion (const juce::String& command)
{
    // Taken and cleared before any work: continueImport may open the next question and set it
    // again, and a second answer to the same dialog finds it empty and returns.
    const auto file = questionedImport;
    questionedImport = juce::File();
    if (file == juce::File())
        return;
    const auto destination = kvtTG::clonesFolder().getChildFile (file.getFileName());
    // Other commands, "import_skip" among them, copy nothing and just move on to the rest of the
    // queue.
    if (command == "import_replace")
        copyIntoClones (file, destination);
    else if (command == "import_keep_both")
        copyIntoClones (file, freeNameBeside (destination));
    continueImport();
}

} // namespace qv::clonecloud

//==============================================================================
Q5TonegraftPresetManager::Q5TonegraftPresetManager (juce::Component* parent, genericlistener* l, jSimpleArchive* a,
                                                    jcModule* playerModule)
    : jpseudomodaldialog (parent, l, a, "Select Clone", {}, {}, {}, {}, {}, {}, 1), parentComponent (parent),
      actions (parent, a, [this] {
          // Imports and deletes may finish before the timer has built the browser, which will then
          // list the library itself.
          if (browser != nullptr)
              browser->refreshClones();
      }),
      player (playerModule)
{
    dialogScale = scaleOf (a);
    // Drops a file choice that arrives after the dialog began to close, although the object still
    // exists.
    actions.setAnswerGate ([this] { return ! isClosing(); });
    // Fetched now, while the player is known to exist. Later the engine is asked whether the
    // player is still there, and the player's pointer must not be followed for that.
    playerEngine = player != nullptr ? dynamic_cast<jcEngineModuleServices*> (player->getEngine()) : nullptr;

    const int parentWidth = parent != nullptr ? parent->getWidth() : 500;
    const int parentHeight = parent != nullptr ? parent->getHeight() : 500;

    cloneTitleBar = std::make_unique<Q5TonegraftPresetManagerTitleBar> (this, a);
    addAndMakeVisible (*cloneTitleBar);
    cloneTitleBar->setBounds (0, 0, parentWidth, (int) (46.0f * dialogScale));
    cloneTitleBar->getSearchField().onTextChange = [this] {
        const auto text = cloneTitleBar->getSearchField().getText();
        // The browser is built by the timer, so typing can reach this before there is a table.
        if (browser != nullptr)
        {
            browser->getModel().applySearchFilter (text);
            browser->getTable().updateContent();
            browser->getTable().repaint();
        }
    };

    // The sub-chain the player was made in: the pedal sub-chain plays stomp
    // clones, the others amps with and without cabinet.
    const int subChain = player != nullptr ? player->getGuiKind() : 1;
    includeStomps = subChain == 0;
    includeStacks = subChain == 1 || subChain == 2;
    includePreamps = includeStacks;

    centreInParent (parentWidth, (int) (0.7 * parentHeight));
    // Puts off building the browser, so the dialog can appear before the library is listed.
    startTimer (100);
}

Q5TonegraftPresetManager::~Q5TonegraftPresetManager()
{
    // The timer stops first so that it cannot build a new browser, and the browser goes while the
    // dialog its rows report to is still whole.
    stopTimer();
    browser.reset();
    cloneTitleBar.reset();
}

void Q5TonegraftPresetManager::paint (juce::Graphics& g)
{
    g.fillAll (dialogFill);
}

void Q5TonegraftPresetManager::timerCallback()
{
    // One shot: the browser is built a single time, under a wait cursor because its model lists
    // the library while it is being constructed.
    stopTimer();
    juce::MouseCursor::showWaitCursor();
    browser = std::make_unique<ClonesBrowser> (parentComponent, this, archive, includeStacks, includeStomps,
                                               includePreamps);
    addAndMakeVisible (*browser);
    const int top = cloneTitleBar->getHeight();
    const int width = parentComponent != nullptr ? parentComponent->getWidth() : getWidth();
    // Fills what is left below the title bar; a dialog lower than the bar gives a height of 0, not
    // a negative one.
    browser->setBounds (0, top, width, std::max (0, getHeight() - top));
    juce::MouseCursor::hideWaitCursor();
}

// The module may be removed while the dialog is open. The pointer is handed to the engine for the
// search and used only if it is found; the three positions are not needed.
jcModule* Q5TonegraftPresetManager::livePlayer() const
{
    int chain = -1, subChain = -1, index = -1;
    if (player == nullptr || playerEngine == nullptr || ! playerEngine->findModule (player, chain, subChain, index))
        return nullptr;
    return player;
}

void Q5TonegraftPresetManager::sendToPlayer (const juce::String& clonePath)
{
    if (auto* p = livePlayer())
        p->say (cloneParameter, clonePath, false);
}

void Q5TonegraftPresetManager::previewClone (const juce::String& clonePath)
{
    // Only the first preview stores the playing clone. With X playing and then Y and Z previewed,
    // X stays remembered and comes back on closing.
    if (! rememberedClone.has_value())
        if (auto* p = livePlayer())
            rememberedClone = p->getMessageValue (cloneParameter).toString();

    // The message goes out after the current event has been handled, and by then the dialog may be
    // deleted or closing. Without the second test a late preview would replace the clone that
    // closing has just restored.
    juce::Component::SafePointer<Q5TonegraftPresetManager> self (this);
    juce::MessageManager::callAsync ([self, clonePath] {
        if (auto* dialog = self.getComponent())
            if (! dialog->isClosing())
                dialog->sendToPlayer (clonePath);
    });
}

void Q5TonegraftPresetManager::loadClone (const juce::String& clonePath)
{
    // Forgets the clone from before the previews, so that closing keeps the loaded one.
    rememberedClone.reset();
    juce::MouseCursor::showWaitCursor();
    kvtTG::cloneCacheContents record;
    const bool found = kvtTG::getCloneLibrary().findCloneInfo (clonePath, record);
    if (auto* p = livePlayer())
    {
        if (found)
            p->say (cloneParameter, clonePath, false);
        p->say ("load skin", record.cSkin, true);
    }
    close ("Done");
    juce::MouseCursor::hideWaitCursor();
}

// Leaving without loading a clone undoes the previews. A second call while closing does nothing,
// and without a preview the player gets no message.
void Q5TonegraftPresetManager::closeWithDone()
{
    if (isClosing())
        return;
    if (rememberedClone.has_value())
        sendToPlayer (*rememberedClone);
    rememberedClone.reset();
    close ("Done");
}

void Q5TonegraftPresetManager::metadataSaved (const juce::String& oldPath, const juce::String& newPath)
{
    // Saving under the same name, or one that differs only in case, is no rename: the player and
    // the remembered clone are left alone and just the list is refreshed.
    if (newPath.isNotEmpty() && ! newPath.equalsIgnoreCase (oldPath))
    {
        // A renamed clone keeps playing under its new name, and Close puts
        // back the file as it is called now.
        if (rememberedClone.has_value() && rememberedClone->equalsIgnoreCase (oldPath))
            rememberedClone = newPath;
        if (auto* p = livePlayer())
            if (p->getMessageValue (cloneParameter).toString().equalsIgnoreCase (oldPath))
                p->say (cloneParameter, newPath, false);
    }
    actions.libraryChanged();
}

void Q5TonegraftPresetManager::importCloneFiles (const juce::Array<juce::File>& files)
{
    actions.importCloneFiles (files);
}

void Q5TonegraftPresetManager::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                                    const juce::var& value3)
{
    // Messages are matched without regard to case. Answers to the import question do not pass
    // through here, because that dialog reports to CloneFileActions directly.
    if (message.equalsIgnoreCase ("export_clone"))
        actions.exportClone (value1.toString(), (bool) value2);
    else if (message.equalsIgnoreCase ("import_clone"))
        actions.chooseImports();
    else if (message.equalsIgnoreCase ("delete_clone"))
        actions.deleteClone (value1.toString());
    else if (message.equalsIgnoreCase ("preview_clone"))
        previewClone (value1.toString());
    else if (message.equalsIgnoreCase ("load_clone"))
        loadClone (value1.toString());
    else if (message.equalsIgnoreCase (TonegraftEditMetadataModal::savedMessage))
        metadataSaved (value1.toString(), value2.toString());
    else if (listener != nullptr)
        listener->say (message, value1, value2, value3);
}
