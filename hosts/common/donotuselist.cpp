/*
 * Fills a table from the known-plug-in XML, marks the rows whose files are on the saved do-not-use
 * list, lets the user change the marks and writes them back on closing. The rows vector is the
 * shared state: the table's callbacks address it by position, so a change of order must be
 * followed by a refresh of the cells. A mark travels from the file through readRows into
 * Row::hide, on to a cell's toggle, back through buttonClicked and out again in saveAndClose.
 * Until then it lives only in memory.
 */
#include "hosts/common/donotuselist.h"

#include "presets/simplearchive.h"

#include <algorithm>
#include <cmath>

namespace
{
// Blacklist entries of our own plug-ins, which the user never sees in the
// menu either.
bool isOwnBlacklistEntry (const juce::String& id)
{
    // A fragment counts wherever it occurs in the id and in any letter case, so a path such as
    // /plugins/Quorvane.vst3 is recognised too.
    for (auto* reserved : { "quorvane", "aufx,dist,Pkvt", "aufx,dist,Pvnt", "aufx,4o9f,Pvnt" })
        if (id.containsIgnoreCase (reserved))
            return true;
    return false;
}

const char* const explanation = "A plug-in marked as \"hidden\" will not appear in the the drop down menu for selection.\n"
                                "Old presets refering to the plug-in will still be able to load it.\n"
                                "The plug-in will be filtered on a file name basis.";
} // namespace

jKnownPluginList::editDoNotUseList* jKnownPluginList::showDoNotUseList (juce::Component* parent,
                                                                        jSimpleArchive* archive)
{
    const juce::ScopedLock sl (listLock);
    getInstance();
    return new editDoNotUseList (parent, archive);
}

//==============================================================================
jKnownPluginList::editDoNotUseList::editDoNotUseList (juce::Component* parent, jSimpleArchive* resourceArchive)
    : jpseudomodaldialog (parent, nullptr, resourceArchive, "Do not use these 3rd party plug-ins", {}, {}, {}, {},
                          {}, {}, 1)
{
    // A null archive, or a scale that is zero, negative, infinite or not a number, falls back to
    // 1. This must be settled before the fonts are made and scaled() is first called, since both
    // use guiScale.
    const double s = resourceArchive != nullptr ? resourceArchive->getScale() : 1.0;
    guiScale = s > 0.0 && std::isfinite (s) ? s : 1.0;

    table = std::make_unique<juce::TableListBox>();
    addAndMakeVisible (*table);
    fontA = juce::Font ((float) (14.0 * guiScale));
    fontB = juce::Font ((float) (12.0 * guiScale));
    checkAll = std::make_unique<juce::ToggleButton> ("Check all /  Uncheck All");
    checkAll->addListener (this);
    addAndMakeVisible (*checkAll);

    readRows();

    table->setModel (this);
    table->setOutlineThickness (1);
    table->setRowHeight (scaled (22));
    auto& header = table->getHeader();
    const int flags = juce::TableHeaderComponent::defaultFlags;
    header.addColumn ("Hide", hideColumn, scaled (55), 45, scaled (65), flags);
    header.addColumn ("Manufacturer", manufacturerColumn, scaled (150), 50, scaled (400), flags);
    header.addColumn ("Name", nameColumn, scaled (190), 50, scaled (400), flags);
    header.addColumn ("Format", formatColumn, scaled (55), 50, scaled (400), flags);
    header.addColumn ("ID", idColumn, scaled (100), 50, scaled (400), flags);
    header.addColumn ("Blacklisted", blacklistedColumn, scaled (65), 50, scaled (400), flags);
    header.addColumn ("Full Path", pathColumn, scaled (500), 50, scaled (500), flags);

    // The header reports its new sort column later, from the message loop;
    // the rows are sorted now so that the table opens in order.
    header.setSortColumnId (manufacturerColumn, true);
    sortOrderChanged (manufacturerColumn, true);

    // Sizing comes after the children are made because resized() places them. The height is three
    // quarters of the parent's but at least 400: a parent area 1000 high gives 750, one 480 high
    // gives 400 instead of 360.
    centreInParent (700, juce::jmax (400, (int) (0.75 * getParentAreaHeight())));
    setVisible (true);
}

jKnownPluginList::editDoNotUseList::~editDoNotUseList()
{
    // The table is destroyed only after this body, so it must let go of its model pointer while
    // this object is still whole.
    table->setModel (nullptr);
}

void jKnownPluginList::editDoNotUseList::readRows()
{
    rows.clear();
    const auto known = readKnownPluginsXml (true);
    for (auto* child : known->getChildIterator())
    {
        if (child->hasTagName ("PLUGIN"))
        {
            if (child->getStringAttribute ("name").containsIgnoreCase ("quorvane"))
                continue;
            rows.push_back ({ 0, child->getStringAttribute ("manufacturer"), child->getStringAttribute ("name"),
                              child->getStringAttribute ("file"), child->getStringAttribute ("format"),
                              child->getStringAttribute ("uid"), 0 });
        }
        else if (child->hasTagName ("BLACKLISTED"))
        {
            const auto id = child->getStringAttribute ("id");
            if (isOwnBlacklistEntry (id))
                continue;
            // The id stands in for the file path. The final 1 denies the row a toggle and keeps it
            // out of the saved list.
            rows.push_back ({ 0, "Unknown", "Unknown", id, "N/A", {}, 1 });
        }
    }

    const auto doNotUse = readDoNotUseList();
    if (doNotUse == nullptr || ! doNotUse->hasTagName ("IGNOREPLUGINS"))
        return;
    for (auto* entry : doNotUse->getChildWithTagNameIterator ("PLUGIN"))
    {
        const auto file = entry->getStringAttribute ("file");
        // The path is the only key, compared without regard to letter case. An entry that matches
        // no row is passed over and, as saving writes from the rows, does not return to the file.
        auto it = std::find_if (rows.begin(), rows.end(), [&file] (const Row& r) { return r.file.equalsIgnoreCase (file); });
        if (it != rows.end())
            it->hide = 1;
    }
}

//==============================================================================
void jKnownPluginList::editDoNotUseList::closeWithDone()
{
    saveAndClose();
}

void jKnownPluginList::editDoNotUseList::saveAndClose()
{
    // The flag goes up before any work is done, so a second call, even one made from within
    // reload() or close(), returns here.
    if (saved || isClosing())
        return;
    saved = true;

    juce::XmlElement list ("IGNOREPLUGINS");
    for (const auto& r : rows)
    {
        if (r.hide != 1 || r.blacklisted == 1)
            continue;
        auto* e = list.createNewChildElement ("PLUGIN");
        e->setAttribute ("manufacturer", r.manufacturer);
        e->setAttribute ("name", r.name);
        e->setAttribute ("uid", r.uid);
        e->setAttribute ("file", r.file);
    }

    // The file is replaced even if no row is hidden: an empty IGNOREPLUGINS element is what clears
    // earlier entries. Without a file to write to, the reload and the closing still take place.
    const auto file = getDoNotUseFile();
    if (file != juce::File())
    {
        file.deleteFile();
        juce::XmlElement::TextFormat format;
        format.customEncoding = "UTF-8";
        format.dtd = {};
        format.lineWrapLength = 60;
        list.writeTo (file, format);
    }

    reload();
    close ("Done");
}

//==============================================================================
int jKnownPluginList::editDoNotUseList::getNumRows()
{
    return (int) rows.size();
}

void jKnownPluginList::editDoNotUseList::paintRowBackground (juce::Graphics& g, int, int, int, bool selected)
{
    if (selected)
        g.fillAll (findColour (juce::TextEditor::highlightColourId).withMultipliedAlpha (0.5f));
}

juce::String jKnownPluginList::editDoNotUseList::getCellText (int row, int column) const
{
    if (row < 0 || row >= (int) rows.size())
        return {};
    const auto& r = rows[(size_t) row];
    switch (column)
    {
        case manufacturerColumn: return r.manufacturer;
        case nameColumn: return r.name;
        case formatColumn: return r.format;
        case idColumn: return r.uid;
        case blacklistedColumn: return r.blacklisted == 1 ? "YES" : "";
        case pathColumn: return r.file;
        default: return {};
    }
}

void jKnownPluginList::editDoNotUseList::paintCell (juce::Graphics& g, int row, int column, int width, int height,
                                                    bool)
{
    if (row < 0 || row >= (int) rows.size() || column == hideColumn)
        return;
    // Blacklisted rows are drawn at a third of the text's opacity, except for their YES, which
    // keeps full strength.
    const bool faded = rows[(size_t) row].blacklisted == 1 && column != blacklistedColumn;
    const auto colour = findColour (juce::Label::textColourId);
    g.setColour (faded ? colour.withMultipliedAlpha (0.33f) : colour);
    g.setFont (column == idColumn || column == pathColumn ? fontB : fontA);
    g.drawText (getCellText (row, column), 0, 0, width, height, juce::Justification::centredLeft, true);
}

juce::Component* jKnownPluginList::editDoNotUseList::refreshComponentForCell (int row, int column, bool,
                                                                              juce::Component* existing)
{
    const bool wantsToggle = column == hideColumn && row >= 0 && row < (int) rows.size()
                          && rows[(size_t) row].blacklisted != 1;
    // The table hands over the existing component, which must be either returned or deleted. A
    // toggle left from another row is therefore deleted when this cell needs none.
    if (! wantsToggle)
    {
        delete existing;
        return nullptr;
    }

    auto* toggle = dynamic_cast<juce::ToggleButton*> (existing);
    if (toggle == nullptr)
    {
        delete existing;
        toggle = new juce::ToggleButton();
        toggle->setSize (scaled (24), scaled (24));
        toggle->addListener (this);
    }
    // Toggles are reused for other rows, so the number and state are set on every refresh; a stale
    // number would make buttonClicked change the wrong row. Setting the state sends no
    // notification, as it is not a click.
    toggle->getProperties().set ("row", row);
    toggle->setToggleState (rows[(size_t) row].hide == 1, juce::dontSendNotification);
    return toggle;
}

// Texts are compared without regard to case and with digits read as numbers, so "Comp 2" comes
// before "Comp 10". An unknown column makes all rows equal.
int jKnownPluginList::editDoNotUseList::compareRows (const Row& a, const Row& b, int column)
{
    auto numbers = [] (int x, int y) { return x < y ? -1 : (x > y ? 1 : 0); };
    switch (column)
    {
        case hideColumn: return numbers (a.hide, b.hide);
        case manufacturerColumn: return a.manufacturer.compareNatural (b.manufacturer, false);
        case nameColumn: return a.name.compareNatural (b.name, false);
        case formatColumn: return a.format.compareNatural (b.format, false);
        case idColumn: return a.uid.compareNatural (b.uid, false);
        case blacklistedColumn: return numbers (a.blacklisted, b.blacklisted);
        case pathColumn: return a.file.compareNatural (b.file, false);
        default: return 0;
    }
}

void jKnownPluginList::editDoNotUseList::sortOrderChanged (int column, bool forwards)
{
    // Equal rows keep their previous order in both directions: sorting by name and then by
    // manufacturer leaves the names in order within each manufacturer. Descending order tests c >
    // 0 instead of negating the ascending result, which would rank equal rows before each other
    // and break the sort's precondition.
    if (rows.size() >= 2)
        std::stable_sort (rows.begin(), rows.end(), [column, forwards] (const Row& a, const Row& b)
        {
            const int c = compareRows (a, b, column);
            return forwards ? c < 0 : c > 0;
        });
    table->updateContent();
    table->repaint();
}

void jKnownPluginList::editDoNotUseList::buttonClicked (juce::Button* button)
{
    if (button == checkAll.get())
    {
        const int hide = checkAll->getToggleState() ? 1 : 0;
        // Blacklisted rows are marked as well, although they show no toggle; saveAndClose leaves
        // them out.
        for (auto& r : rows)
            r.hide = hide;
        // Repeating the current sort refreshes the toggles and keeps a table sorted by Hide in
        // order. A click on a single toggle does not sort, so its row stays in place.
        auto& header = table->getHeader();
        sortOrderChanged (header.getSortColumnId(), header.isSortedForwards());
        return;
    }

    const auto rowValue = button->getProperties()["row"];
    if (rowValue.isVoid())
        return;
    const int row = (int) rowValue;
    if (row >= 0 && row < (int) rows.size())
        rows[(size_t) row].hide = button->getToggleState() ? 1 : 0;
}

//==============================================================================
void jKnownPluginList::editDoNotUseList::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (fontB);
    g.drawFittedText (explanation, 8, 4, getWidth() - scaled (16), scaled (80), juce::Justification::centred, 3);
}

void jKnownPluginList::editDoNotUseList::resized()
{
    jpseudomodaldialog::resized();
    if (checkAll == nullptr || table == nullptr)
        return;
    checkAll->setBounds (scaled (9), scaled (84), scaled (200), scaled (20));
    // At scale 1 the check box spans 84 to 104 and the table starts at 108; at scale 1.5 the
    // figures are 126, 156 and 162. A dialog shorter than that gives the table height 0, not a
    // negative one.
    const int top = scaled (84) + checkAll->getHeight() + scaled (4);
    table->setBounds (scaled (8), top, getWidth() - scaled (16), juce::jmax (0, getHeight() - top));
}
