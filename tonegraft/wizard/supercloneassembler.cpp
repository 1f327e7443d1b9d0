/*
 * Lets a user build a super clone by moving records between a library table and a members table,
 * each backed by its own ClonesModel. Rows are moved by taking a copy of one model's visible list,
 * changing both models by path, then refreshing the tables, the column widths and the hints, in
 * that order. A row click reaches the component as a change message, which clears the other
 * table's selection and queues a preview in the player. The clone the player held first is
 * remembered until stopPreview gives it back, and a visit counter cancels previews still queued at
 * that point.
 */
#include "tonegraft/wizard/supercloneassembler.h"

#include "gui/controls/base/notificationdialog.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tonegraft/engine/clonefiles/cloneloading.h"

#include <algorithm>
#include <cmath>

namespace
{
// Colours are ARGB: a leading FF is opaque, and the all-zero value draws nothing.
const juce::Colour panelColour (0xFF181821u);
const juce::Colour selectedRowColour (0xFF153436u);
const juce::Colour overlayColour (0xFF22222Eu);
const juce::Colour searchFieldColour (0xFF393B40u);
const juce::Colour searchIconColour (0xFF808080u);
const juce::Colour transparent (0x00000000u);

// One category tab: its text, the device type it lists, and its place in the assembler's own
// coordinates.
struct CategoryEntry
{
    const char* text;
    int deviceType;
    juce::Rectangle<int> bounds;
};

// Each entry's position must equal its device type, because the buttons made from this table are
// later looked up with the device type as index.
const CategoryEntry categories[] = {
    { "Stack/Combos", 0, { 21, 69, 100, 20 } },
    { "Amps/Preamps", 1, { 135, 69, 100, 20 } },
    { "Pedals", 2, { 247, 69, 60, 20 } },
};

// Rounds to the closest whole pixel, so 28.6 gives 29 where a plain cast would give 28.
int nearest (float v)
{
    return juce::roundToInt (v);
}
} // namespace

//==============================================================================
void ClonesModel::setClones (const juce::Array<kvtTG::cloneCacheContents>& list)
{
    // The address test skips copying the list onto itself; filtering and sorting still run.
    if (&list != &allClones)
        allClones = list;
    // Filtering rebuilds the visible rows in the order of all clones, so sorting has to come
    // second. It sorts whether or not the sorted flag is set.
    applyFilter();
    sortRows();
}

void ClonesModel::applyFilter()
{
    const juce::ScopedLock sl (lock);
    visibleRows.clearQuick();
    for (const auto& c : allClones)
        if (filterText.isEmpty() || c.cName.containsIgnoreCase (filterText))
            visibleRows.add (c);
}

void ClonesModel::sortRows()
{
    const juce::ScopedLock sl (lock);
    sortLocked();
}

// The caller must hold the lock. The sort is stable, so names that differ only in case, such as
// "Lead" and "lead", keep the order they had before.
void ClonesModel::sortLocked()
{
    // juce::String compares code point by code point.
    std::stable_sort (visibleRows.begin(), visibleRows.end(),
                      [] (const kvtTG::cloneCacheContents& a, const kvtTG::cloneCacheContents& b) {
                          return a.cName.toLowerCase() < b.cName.toLowerCase();
                      });
}

void ClonesModel::addClone (const kvtTG::cloneCacheContents& clone, bool withDeleteIcon,
                            SuperCloneAssemblerComponent* newOwner)
{
    // The owner is kept for the GUI scale, the archive and the delete click, so it must outlive
    // its use by this model.
    owner = newOwner;
    if (withDeleteIcon)
    {
        // An icon that cannot be read keeps the old one; the click area
        // works without it.
        if (auto icon = qv::readArchiveSvg (owner != nullptr ? owner->getArchive() : guiArchive, "SVG/DeleteIcon.svg"))
        {
            // The black parts of the icon are recoloured white so that they show on the dark rows.
            icon->replaceColour (juce::Colour (0xFF000000u), juce::Colours::white);
            deleteIcon = std::move (icon);
        }
        showDeleteIcon = true;
    }
    const juce::ScopedLock sl (lock);
    allClones.add (clone);
    visibleRows.add (clone);
    // Only a sorted model re-sorts here; the members model leaves the flag off, so a new member
    // stays last.
    if (sorted)
        sortLocked();
}

// Records are matched by path because names need not be unique: several clones can carry the
// "Unnamed Clone" placeholder. The argument must be a copy and not a reference into either list,
// since the first removal shifts elements before the second search reads the path. A path that is
// not found changes nothing.
void ClonesModel::removeClone (const kvtTG::cloneCacheContents& clone)
{
    const juce::ScopedLock sl (lock);
    auto removeFirst = [&clone] (juce::Array<kvtTG::cloneCacheContents>& list) {
        for (int i = 0; i < list.size(); ++i)
            if (list.getReference (i).cCompositedPath == clone.cCompositedPath)
            {
                // Returning at once keeps the loop from going on with shifted indices, and leaves
                // later records with the same path in place.
                list.remove (i);
                return;
            }
    };
    removeFirst (allClones);
    removeFirst (visibleRows);
    if (sorted)
        sortLocked();
}

int ClonesModel::moveRow (int index, bool up)
{
    const juce::ScopedLock sl (lock);
    if (! juce::isPositiveAndBelow (index, visibleRows.size()))
        return index;
    // With three rows, moving row 0 up gives -1, clamped to 0, so nothing moves; moving row 1 down
    // gives 2 and swaps the last two.
    const int target = juce::jlimit (0, visibleRows.size() - 1, up ? index - 1 : index + 1);
    if (target != index)
        visibleRows.move (index, target);
    // The members model shows every clone, so its order is the member order
    // that getMembers hands out; keep the unfiltered list in step.
    if (filterText.isEmpty() && allClones.size() == visibleRows.size())
        allClones = visibleRows;
    return target;
}

// Returns a copy, so a caller can walk it while adding to or removing from the model.
juce::Array<kvtTG::cloneCacheContents> ClonesModel::getVisibleRows() const
{
    const juce::ScopedLock sl (lock);
    return visibleRows;
}

juce::Array<kvtTG::cloneCacheContents> ClonesModel::getAllClones() const
{
    const juce::ScopedLock sl (lock);
    return allClones;
}

int ClonesModel::getNumRows()
{
    const juce::ScopedLock sl (lock);
    return visibleRows.size();
}

float ClonesModel::guiScale() const
{
    return owner != nullptr ? owner->getGuiScale() : 1.0f;
}

void ClonesModel::paintRowBackground (juce::Graphics& g, int, int, int, bool)
{
    g.fillAll (panelColour);
}

// Draws the name and, for members, the delete icon. The row is checked first because a table can
// ask for a row the model no longer has until its content is updated.
void ClonesModel::paintCell (juce::Graphics& g, int row, int, int width, int height, bool selected)
{
    // Every change happens on the message thread, which paints too.
    if (! juce::isPositiveAndBelow (row, visibleRows.size()))
        return;

    // At scale 1 a cell of 287 by 35 gives a pad of 3, a width of 284 and a height of 29. The
    // clamps to zero keep very small cells from producing negative sizes.
    const float pad = 3.0f * guiScale();
    const float w = std::max ((float) width - pad, 0.0f);
    const float h = std::max ((float) height - 2.0f * pad, 0.0f);

    if (selected)
    {
        g.setColour (selectedRowColour);
        g.fillRoundedRectangle (0.0f, pad, w, h, 4.0f);
    }

    const int quarter = height / 4;
    // The text gives up its left inset and the icon's room: 284 - 8 - 19 leaves 257 pixels. The
    // room is kept free in rows without an icon too.
    const int textWidth = std::max (std::max (nearest (w) - quarter, 0) - (int) (2.0f * pad + deleteIconWidth), 0);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (12.0f));
    g.drawFittedText (visibleRows.getReference (row).cName, quarter, nearest (pad) + 1, textWidth, nearest (h),
                      juce::Justification::centredLeft, 1, 1.0f);

    if (showDeleteIcon)
    {
        // Remembered for cellClicked, which tests the click against it. One area serves all rows
        // because it is relative to the row; in a 287 pixel cell at scale 1 it runs from x 268 to
        // 281.
        deleteIconArea = { w - deleteIconWidth - pad, 0.0f, deleteIconWidth, (float) height };
        if (deleteIcon != nullptr)
            deleteIcon->drawWithin (g, deleteIconArea, juce::RectanglePlacement::centred, 1.0f);
    }
}

void ClonesModel::cellClicked (int, int, const juce::MouseEvent& e)
{
    // The message is delivered asynchronously, so the listener reads the selection after this
    // click has been handled.
    sendChangeMessage();
    if (! showDeleteIcon || owner == nullptr)
        return;
    // The event is in the row's coordinates; the one column starts at its left.
    const auto p = e.position;
    // Only x is compared with the icon; the full row height counts as a hit. The click then
    // removes the whole selection, not just the row under the pointer.
    if (p.x >= deleteIconArea.getX() && p.x < deleteIconArea.getX() + deleteIconWidth && p.y >= 0.0f
        && p.y < (float) e.eventComponent->getHeight())
        owner->removeSelectedMembers();
}

//==============================================================================
ClonesSearchBar::SearchBarLookAndFeel::SearchBarLookAndFeel (jSimpleArchive* archive)
{
    // Both outlines are made invisible because the rounded background below gives the field its
    // shape.
    setColour (juce::TextEditor::outlineColourId, transparent);
    setColour (juce::TextEditor::focusedOutlineColourId, transparent);
    searchIcon = qv::readArchiveSvg (archive, "ImageButton/ImageButton_SearchIcon.svg");
    if (searchIcon != nullptr)
        searchIcon->replaceColour (juce::Colour (0xFF000000u), searchIconColour);
}

ClonesSearchBar::SearchBarLookAndFeel::~SearchBarLookAndFeel() = default;

void ClonesSearchBar::SearchBarLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                                     juce::TextEditor&)
{
    g.setColour (searchFieldColour);
    // A corner radius of half the height turns the ends into half circles.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, (float) height / 2.0f);
    if (searchIcon == nullptr)
        return;
    // The icon is a square inset by a quarter of the height: a field 33 high gives an inset of 8
    // and an icon of 17 by 17, ending at x 25.
    const int q = height / 4;
    const int d = std::min (height, width);
    searchIcon->drawWithin (g, juce::Rectangle<int> (q, q, std::max (d - 2 * q, 0), std::max (height - 2 * q, 0)).toFloat(),
                            juce::RectanglePlacement::centred, 1.0f);
}

ClonesSearchBar::ClonesSearchBar (jSimpleArchive* archive)
    : PresetSearchTextEditor (archive), searchLookAndFeel (archive)
{
    setTextToShowWhenEmpty ("Search...", juce::Colours::white.withAlpha (0.5f));
    setFont (juce::Font (14.0f));
    // The left indent of 36 starts the text to the right of the magnifier.
    setIndents (36, 9);
    setInputRestrictions (maximumLength);
    setLookAndFeel (&searchLookAndFeel);
}

ClonesSearchBar::~ClonesSearchBar()
{
    // The look-and-feel is a member and is destroyed before the base class, so the editor has to
    // let go of it first.
    setLookAndFeel (nullptr);
}

//==============================================================================
void UpDownButton::LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                      bool highlighted, bool down)
{
    const int width = button.getWidth();
    const int height = button.getHeight();
    // The chevron fills an inset box: a button of 30 by 30 gives insets of 6 and 12, so the box is
    // 18 by 6 and the up arrow runs from (6, 18) over (15, 12) to (24, 18).
    const int i = (int) ((float) width * 0.2f);
    const int j = (int) ((float) height * 0.4f);
    const auto inner = juce::Rectangle<int> (i, j, std::max (width - 2 * i, 0), std::max (height - 2 * j, 0)).toFloat();

    juce::Path chevron;
    if (up)
    {
        chevron.startNewSubPath (inner.getBottomLeft());
        chevron.lineTo (inner.getCentreX(), inner.getY());
        chevron.lineTo (inner.getBottomRight());
    }
    else
    {
        chevron.startNewSubPath (inner.getTopLeft());
        chevron.lineTo (inner.getCentreX(), inner.getBottom());
        chevron.lineTo (inner.getTopRight());
    }

    auto colour = highlighted || down ? juce::Colours::white : findColour (juce::Label::textColourId);
    // The disabled colour is chosen last so that it overrides the hover and pressed highlight.
    if (! button.isEnabled())
        colour = findColour (juce::Label::textColourId).withMultipliedAlpha (0.5f);
    g.setColour (colour);
    g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The direction goes to the look-and-feel as well, since that is what draws the chevron; the
// button's own text is never drawn.
UpDownButton::UpDownButton (bool pointsUp) : up (pointsUp), lookAndFeel (pointsUp)
{
    setLookAndFeel (&lookAndFeel);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

UpDownButton::~UpDownButton()
{
    // Detached here because the member look-and-feel is gone before the base button is destroyed.
    setLookAndFeel (nullptr);
}

// Swaps the hand cursor for the normal one while disabled, and repaints because the chevron's
// colour depends on the state.
void UpDownButton::enablementChanged()
{
    setMouseCursor (isEnabled() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

//==============================================================================
SuperCloneAssemblerComponent::InstructionOverlay::InstructionOverlay()
{
    // Clicks pass through to whatever lies beneath the overlay.
    setInterceptsMouseClicks (false, false);
    // These colours belong to the look-and-feel both tables use, so the panels painted by the
    // assembler show through empty table space.
    tableLookAndFeel.setColour (juce::ListBox::backgroundColourId, transparent);
    tableLookAndFeel.setColour (juce::ListBox::outlineColourId, transparent);
    tableLookAndFeel.setColour (juce::ScrollBar::backgroundColourId, transparent);
    tableLookAndFeel.setColour (juce::ScrollBar::trackColourId, transparent);
}

void SuperCloneAssemblerComponent::InstructionOverlay::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    g.setColour (overlayColour);
    g.fillRoundedRectangle (b.toFloat(), 10.0f);

    const int width = getWidth();
    // The two text lines sit 10 pixels above and below the centre: at a height of 317 their boxes
    // start at y 133 and y 153.
    juce::Rectangle<int> line (b.getX() + (b.getWidth() - width) / 2, b.getY() + (b.getHeight() - 30) / 2 - 10, width, 30);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText ("Add your first clone to SuperClone", line, juce::Justification::centred, false);

    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (juce::Font (14.0f));
    g.drawText ("Make sure you have at least 2 clones in total.", line.withY (b.getY() + (b.getHeight() - 30) / 2 + 10),
                juce::Justification::centred, false);
}

//==============================================================================
void SuperCloneAssemblerComponent::CategoryLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                                         bool highlighted, bool down)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    const bool on = button.getToggleState();
    if (on)
    {
        // The underline takes the bottom two pixels, and the text box below is two pixels shorter
        // to stay clear of it.
        g.setColour (paletteAccent);
        g.fillRect (0, h - 2, w, 2);
    }
    g.setColour (on ? paletteAccent : highlighted || down ? juce::Colours::white : paletteText);
    g.setFont (juce::Font (13.0f, on ? juce::Font::bold : juce::Font::plain));
    g.drawFittedText (button.getButtonText(), 0, 0, w, h - 2, juce::Justification::centred, 1, 0.8f);
}

//==============================================================================
SuperCloneAssemblerComponent::SuperCloneAssemblerComponent (juce::Component* parentComponent, jSimpleArchive* skin,
                                                            jcEngine* playerEngine,
                                                            const kvtTG::cloneCacheContents* existing)
    : engine (playerEngine), parent (parentComponent), archive (skin), searchBar (skin)
{
    // Buttons are pushed in table order, which makes the index equal the device type. The type is
    // also stored as the component ID, from which buildLibraryList reads it back, and the shared
    // radio group leaves one category on at a time.
    for (const auto& c : categories)
    {
        auto button = std::make_unique<juce::ToggleButton> (c.text);
        button->setLookAndFeel (&categoryLookAndFeel);
        button->setComponentID (juce::String (c.deviceType));
        button->setRadioGroupId (1);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button->addListener (this);
        addAndMakeVisible (*button);
        categoryButtons.push_back (std::move (button));
    }
    // An existing super clone of device type 2 opens on Pedals; any other, and a new one, opens on
    // Stack/Combos. No notification is sent, as the tables have no models yet.
    const bool pedals = existing != nullptr && existing->iDeviceType == 2;
    categoryButtons[pedals ? 2 : 0]->setToggleState (true, juce::dontSendNotification);

    setUpTable (libraryTable);
    setUpTable (membersTable);
    libraryTable.setModel (&libraryModel);
    membersTable.setModel (&membersModel);
    libraryModel.addChangeListener (this);
    membersModel.addChangeListener (this);
    // Keeps clones that come back from the members in name order. The members model is left
    // unsorted because its order is the morph order.
    libraryModel.setSorted (true);

    addAndMakeVisible (searchBar);
    searchBar.onTextChange = [this] { searchChanged(); };
    for (auto* b : std::initializer_list<juce::Button*> { &addButton, &upButton, &downButton })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
    }
    addButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // The library must be filled before the existing members are handled below, as they are then
    // taken out of it.
    refreshLibrary();

    hintLabel.setFont (juce::Font (14.0f));
    hintLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.6f));
    hintLabel.setText ("Now add your second clone.", juce::dontSendNotification);
    // Added after the tables, hint and overlay are drawn on top of them; both start hidden until
    // updateInstructions decides.
    addChildComponent (hintLabel);
    addChildComponent (overlay);

    if (existing != nullptr && existing->bIsSuperClone)
        for (const auto& member : kvtTG::listSuperCloneMembers (*existing))
        {
            membersModel.addClone (member, true, this);
            // Taking the member out of the library keeps a clone from being offered on the left
            // while it is already on the right.
            libraryModel.removeClone (member);
        }
    libraryTable.updateContent();
    membersTable.updateContent();

    updateInstructions();
}

SuperCloneAssemblerComponent::~SuperCloneAssemblerComponent()
{
    addButton.removeListener (this);
    upButton.removeListener (this);
    downButton.removeListener (this);
    for (auto& b : categoryButtons)
    {
        b->removeListener (this);
        b->setLookAndFeel (nullptr);
    }
    libraryTable.setLookAndFeel (nullptr);
    membersTable.setLookAndFeel (nullptr);
    libraryModel.removeChangeListener (this);
    membersModel.removeChangeListener (this);
    // The models are declared after the tables and so are destroyed before them; clearing the
    // pointers keeps a table from reaching a dead model.
    libraryTable.setModel (nullptr);
    membersTable.setModel (nullptr);
}

void SuperCloneAssemblerComponent::setUpTable (juce::TableListBox& table)
{
    // The look-and-feel lives in the overlay, so the tables must release it in the destructor.
    table.setLookAndFeel (&overlay.getTableLookAndFeel());
    table.setRowHeight (rowHeight);
    table.setHeaderHeight (0);
    table.getHeader().addColumn ("Name", ClonesModel::nameColumn, 100, 30, -1);
    if (auto* viewport = table.getViewport())
    {
        viewport->setScrollBarsShown (true, false);
        viewport->setScrollBarThickness (scrollBarThickness);
    }
    table.setMultipleSelectionEnabled (true);
    addAndMakeVisible (table);
}

// The single column is removed and added again to match the room left by the scroll bar: a table
// of 302 pixels gives 295 with the bar showing and 302 without. Call it after updateContent, which
// can make the bar appear or vanish.
void SuperCloneAssemblerComponent::layOutColumn (juce::TableListBox& table)
{
    auto& header = table.getHeader();
    header.removeAllColumns();
    const int width = table.getWidth() - (table.getVerticalScrollBar().isVisible() ? scrollBarThickness : 0);
    header.addColumn ("Name", ClonesModel::nameColumn, std::max (width, 30), 30, -1);
}

float SuperCloneAssemblerComponent::getGuiScale() const
{
    return archive != nullptr ? (float) archive->getScale() : 1.0f;
}

bool SuperCloneAssemblerComponent::isCategoryOn (int deviceType) const
{
    // The range test makes a device type without a tab, such as -1 or 3, count as off.
    return juce::isPositiveAndBelow (deviceType, (int) categoryButtons.size())
           && categoryButtons[(size_t) deviceType]->getToggleState();
}

juce::Array<kvtTG::cloneCacheContents> SuperCloneAssemblerComponent::buildLibraryList() const
{
    std::vector<kvtTG::cloneCacheContents> library;
    kvtTG::getCloneLibrary().listClones (true, true, true, library, true);

    juce::Array<kvtTG::cloneCacheContents> list;
    for (const auto& button : categoryButtons)
    {
        if (! button->getToggleState())
            continue;
        const int type = button->getComponentID().getIntValue();
        for (const auto& clone : library)
            if (clone.iDeviceType == type)
            {
                list.add (clone);
                // The placeholder goes into the list's copy only, so that the row has text to show
                // and to sort by; the record from the library keeps its empty name.
                if (clone.cName.isEmpty())
                    list.getReference (list.size() - 1).cName = "Unnamed Clone";
            }
    }
    return list;
}

void SuperCloneAssemblerComponent::refreshLibrary()
{
    // The current search text still applies. Clones that are already members come back too, so a
    // caller has to remove them again or clear the members.
    libraryModel.setClones (buildLibraryList());
}

juce::Array<kvtTG::cloneCacheContents> SuperCloneAssemblerComponent::getMembers() const
{
    // The visible rows serve as the member list because the assembler sets no filter on this model
    // and moveRow reorders these rows.
    return membersModel.getVisibleRows();
}

void SuperCloneAssemblerComponent::reset()
{
    refreshLibrary();
    membersModel.setClones ({});
    libraryTable.updateContent();
    membersTable.updateContent();
    updateInstructions();
}

void SuperCloneAssemblerComponent::stopPreview()
{
    libraryTable.deselectAllRows();
    membersTable.deselectAllRows();
    // Raising the counter voids queued previews: one queued at visit 0 finds visit 1 when it runs
    // and does nothing.
    ++previewVisit;
    if (rememberedPlayerClone.isNotEmpty() && engine != nullptr)
    {
        kvtTG::previewCloneInPlayer (rememberedPlayerClone, *engine);
        // Clearing the path lets the next preview remember afresh what the player holds by then.
        rememberedPlayerClone.clear();
    }
}

void SuperCloneAssemblerComponent::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    const int half = (int) ((float) getWidth() * 0.5f);
    // Each half is inset by 2 pixels, leaving a gap of 4: at a width of 660 the panels span 2 to
    // 328 and 332 to 658. Only the outer corners are rounded.
    const int left = std::min (b.getWidth(), half);

    juce::Path panels;
    panels.addRoundedRectangle ((float) b.getX() + 2.0f, (float) b.getY(), (float) std::max (left - 4, 0),
                                (float) b.getHeight(), 10.0f, 10.0f, true, false, true, false);
    panels.addRoundedRectangle ((float) (b.getX() + left + 2), (float) b.getY(),
                                (float) std::max (b.getWidth() - left - 4, 0), (float) b.getHeight(), 10.0f, 10.0f,
                                false, true, false, true);
    g.setColour (panelColour);
    g.fillPath (panels);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawFittedText ("SuperClone", 354, 20, 289, 33, juce::Justification::centredLeft, 1, 1.0f);
}

void SuperCloneAssemblerComponent::resized()
{
    searchBar.setBounds (21, 20, 289, 33);
    for (size_t i = 0; i < categoryButtons.size(); ++i)
        categoryButtons[i]->setBounds (categories[i].bounds);
    libraryTable.setBounds (21, 104, 302, 276);
    membersTable.setBounds (354, 63, 294, 317);
    overlay.setBounds (354, 63, 285, 317);
    // With one member the row ends at y 98 (63 plus a row height of 35), so the hint starts just
    // below it.
    hintLabel.setBounds (354, 104, 294, 28);
    addButton.setBounds (21, 393, 130, 30);
    downButton.setBounds (572, 393, 30, 30);
    upButton.setBounds (613, 393, 30, 30);
    // The columns take their width from the tables, so this must follow setBounds.
    layOutColumn (libraryTable);
    layOutColumn (membersTable);
}

void SuperCloneAssemblerComponent::searchChanged()
{
    libraryModel.setFilterText (searchBar.getText());
    libraryModel.applyFilter();
    // applyFilter has just put the rows back in the order of all clones, so they need sorting
    // again.
    if (libraryModel.isSorted())
        libraryModel.sortRows();
    libraryTable.updateContent();
    layOutColumn (libraryTable);
}

// A category reloads the library only when it is the one now switched on; a button reporting that
// it went off is ignored.
void SuperCloneAssemblerComponent::buttonClicked (juce::Button* button)
{
    if (button == &addButton)
        addSelectedClones();
    else if (button == &upButton || button == &downButton)
        moveSelectedMember (button == &upButton);
    else if (button->getToggleState())
        categoryChanged();
}

void SuperCloneAssemblerComponent::addSelectedClones()
{
    const auto selected = libraryTable.getSelectedRows();
    if (selected.isEmpty())
        return;
    // Selected rows are indices into the list as it was before the loop. Without the copy,
    // removing row 2 would move the clone of row 3 to index 2 and the next step would take the
    // wrong one.
    const auto snapshot = libraryModel.getVisibleRows();
    for (int n = 0; n < selected.size(); ++n)
    {
        // Checked before each clone, so a selection can go across in part: with 9 members and 3
        // clones selected, the first is added, the second brings up the notice, and the last two
        // stay in the library.
        if (membersModel.getNumRows() > memberLimit - 1)
        {
            libraryTable.updateContent();
            membersTable.updateContent();
            showNotificationDialog (parent,
                                    "SuperClones are limited to a total of " + juce::String (memberLimit)
                                        + " Amp Clones. ",
                                    "Clone Limit Exceeded", archive);
            // Leaves only the loop; the refresh below still runs for the clones already moved.
            break;
        }
        const int row = selected[n];
        if (! juce::isPositiveAndBelow (row, snapshot.size()))
            continue;
        membersModel.addClone (snapshot.getReference (row), true, this);
        libraryModel.removeClone (snapshot.getReference (row));
    }
    libraryTable.updateContent();
    membersTable.updateContent();
    libraryTable.deselectAllRows();
    layOutColumn (libraryTable);
    layOutColumn (membersTable);
    updateInstructions();
}

void SuperCloneAssemblerComponent::removeSelectedMembers()
{
    const auto selected = membersTable.getSelectedRows();
    // A copy again, so that the selected indices stay valid while members are removed.
    const auto snapshot = membersModel.getVisibleRows();
    for (int n = 0; n < selected.size(); ++n)
    {
        const int row = selected[n];
        const auto record = juce::isPositiveAndBelow (row, snapshot.size()) ? snapshot[row] : kvtTG::cloneCacheContents();
        // A member of a category that is not showing only leaves the members; it turns up in the
        // library when its own category is chosen and the list is rebuilt.
        if (isCategoryOn (record.iDeviceType))
            libraryModel.addClone (record, false, this);
        membersModel.removeClone (record);
    }
    libraryTable.updateContent();
    membersTable.updateContent();
    membersTable.deselectAllRows();
    layOutColumn (libraryTable);
    layOutColumn (membersTable);
    updateInstructions();
}

void SuperCloneAssemblerComponent::moveSelectedMember (bool up)
{
    if (membersTable.getNumSelectedRows() != 1)
        return;
    // The returned index is selected again, so repeated clicks carry the same member along. At
    // either end it is unchanged and the selection stays put.
    const int row = membersModel.moveRow (membersTable.getSelectedRow(), up);
    membersTable.selectRow (row, false, true);
    membersTable.updateContent();
    // The number of rows is the same as before, so the repaint is what shows the new order.
    membersTable.repaint();
}

void SuperCloneAssemblerComponent::categoryChanged()
{
    refreshLibrary();
    libraryTable.updateContent();
    // The rebuilt list holds every clone of the category, so the current members are taken out
    // again.
    for (const auto& member : membersModel.getVisibleRows())
        libraryModel.removeClone (member);
    libraryTable.updateContent();
    layOutColumn (libraryTable);
}

void SuperCloneAssemblerComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only the first click of a visit stores the player's clone; later ones would store a
    // previewed clone instead.
    if (engine != nullptr && rememberedPlayerClone.isEmpty())
        rememberedPlayerClone = kvtTG::getPlayerCloneFile (*engine);

    juce::String path;
    if (source == &libraryModel)
    {
        if (libraryTable.getNumSelectedRows() > 0)
        {
            const auto rows = libraryModel.getVisibleRows();
            // The selected rows are kept in ascending order, so the topmost one is previewed when
            // several are selected.
            const int first = libraryTable.getSelectedRows()[0];
            if (juce::isPositiveAndBelow (first, rows.size()))
                path = rows.getReference (first).cCompositedPath;
        }
        // Clearing the other table keeps the selection on one side at a time.
        membersTable.deselectAllRows();
    }
    else if (source == &membersModel)
    {
        if (membersTable.getNumSelectedRows() > 0)
        {
            const auto rows = membersModel.getVisibleRows();
            const int first = membersTable.getSelectedRows()[0];
            if (juce::isPositiveAndBelow (first, rows.size()))
                path = rows.getReference (first).cCompositedPath;
        }
        libraryTable.deselectAllRows();
        const bool one = membersTable.getNumSelectedRows() == 1;
        upButton.setEnabled (one);
        downButton.setEnabled (one);
    }

    if (path.isNotEmpty() && engine != nullptr)
    {
        // After the click has been handled; neither this component nor the
        // engine is owned by the call.
        // A preview still queued when the page is left must not replace the
        // clone stopPreview gave back.
        juce::Component::SafePointer<SuperCloneAssemblerComponent> self (this);
        // The counter is copied when the call is queued and compared when it runs, while the safe
        // pointer turns null if the component has been deleted in between.
        juce::MessageManager::callAsync ([self, path, visit = previewVisit] {
            if (self != nullptr && self->engine != nullptr && self->previewVisit == visit)
                kvtTG::previewCloneInPlayer (path, *self->engine);
        });
    }
}

// Matches the controls to the member count: none shows the overlay, one shows the hint, two or
// more show the arrows. Call it after the tables are updated, because it reads their selection;
// its change message tells listeners that the members may have changed.
void SuperCloneAssemblerComponent::updateInstructions()
{
    const int rows = membersModel.getNumRows();
    upButton.setVisible (rows >= 2);
    downButton.setVisible (rows >= 2);
    // The arrows act on one selected member only, and say so from the start.
    const bool one = membersTable.getNumSelectedRows() == 1;
    upButton.setEnabled (one);
    downButton.setEnabled (one);
    hintLabel.setVisible (rows == 1);
    overlay.setVisible (rows == 0);
    sendChangeMessage();
}
