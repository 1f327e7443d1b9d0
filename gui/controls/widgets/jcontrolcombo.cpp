/*
 * Provides combo boxes whose popup menu is made anew from an item list at each opening, and the
 * controls that tie them to binding 0. ComboBoxWithPopups turns its items into submenus and
 * top-level entries; the text control fills those items from pendingLines or addItem, and the
 * folder control refills them by scanning a folder or archive. JUCE finds an id or text in the
 * box's root menu, so that menu must be built before a selection can take hold. A user's choice
 * runs from the popup through setSelectedId and comboBoxChanged to updateValue and sendValue.
 */
#include "gui/controls/widgets/jcontrolcombo.h"

#include "engine/modulepresets.h"
#include "presets/archivepathpolicy.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <memory>

//==============================================================================
ComboBoxWithPopups::ComboBoxWithPopups (const juce::String& name) : juce::ComboBox (name) {}

ComboBoxWithPopups::~ComboBoxWithPopups() = default;

bool ComboBoxWithPopups::isSeparatorItem (const comboItem& item)
{
    return item.group.isEmpty() && item.text.equalsIgnoreCase ("-SEPARATOR-");
}

void ComboBoxWithPopups::clearItems (juce::NotificationType notification)
{
    items.clear();
    clear (notification);
}

void ComboBoxWithPopups::buildPopupMenu (juce::PopupMenu& menu)
{
    // Runs before anything reads the items, since the callback may replace them all.
    if (popupCallback != nullptr)
        popupCallback->aboutToShowPopup (menu);

    // Read before the menu is cleared below: JUCE looks the id up in the root menu, which is the
    // very menu showPopup passes in, so afterwards the answer would be 0.
    const int selected = getSelectedId();

    // Code-point order: upper case before lower case, ungrouped items first.
    if (sortItems)
        std::stable_sort (items.begin(), items.end(), [] (const comboItem& a, const comboItem& b) {
            const int byGroup = a.group.compare (b.group);
            if (byGroup != 0)
                return byGroup < 0;
            return a.text.compare (b.text) < 0;
        });

    struct groupMenu
    {
        juce::String name;
        juce::PopupMenu menu;
        bool holdsSelection = false;
    };
    std::vector<groupMenu> groups;
    // A new submenu starts wherever the group name changes, so items of one group have to lie next
    // to each other, as the sort arranges.
    for (const auto& item : items)
        if (item.group.isNotEmpty() && (groups.empty() || groups.back().name != item.group))
            groups.push_back ({ item.group, {}, false });

    menu.clear();

    for (const auto& item : items)
    {
        if (item.group.isEmpty())
            continue;
        for (auto& g : groups)
        {
            if (g.name.equalsIgnoreCase (item.group))
            {
                const bool ticked = item.id == selected;
                g.menu.addItem (item.id, item.text, item.enabled, ticked);
                // Remembered so that the submenu's own entry is ticked too and leads the user to
                // the selected item.
                g.holdsSelection = g.holdsSelection || ticked;
                break;
            }
        }
    }

    for (auto& g : groups)
        menu.addSubMenu (g.name, g.menu, true, nullptr, g.holdsSelection);

    for (const auto& item : items)
    {
        if (item.group.isNotEmpty())
            continue;
        // A separator is added without its id and so cannot be chosen; JUCE drops one at the start
        // of a menu or right after another.
        if (isSeparatorItem (item))
            menu.addSeparator();
        else
            menu.addItem (item.id, item.text, item.enabled, item.id == selected);
    }

    // A single greyed entry stands in for an empty list, which would otherwise open no visible
    // popup.
    if (items.empty())
        menu.addItem (1, getTextWhenNoChoicesAvailable(), false, false);
}

void ComboBoxWithPopups::showPopup()
{
    auto* menu = getRootMenu();
    menu->setLookAndFeel (&getLookAndFeel());
    buildPopupMenu (*menu);

    juce::PopupMenu::Options options;
    juce::Label* label = nullptr;
    // The cast overwrites label for each child, so the loop leaves the first label found, or null
    // when there is none.
    for (auto* child : getChildren())
        if ((label = dynamic_cast<juce::Label*> (child)) != nullptr)
            break;

    if (label != nullptr)
        options = getLookAndFeel().getOptionsForComboBoxPopupMenu (*this, *label);
    else
        options = juce::PopupMenu::Options()
                      .withTargetComponent (this)
                      .withItemThatMustBeVisible (getSelectedId())
                      .withMinimumWidth (getWidth())
                      .withMaximumNumColumns (1)
                      .withStandardItemHeight (getHeight());

    juce::Component::SafePointer<ComboBoxWithPopups> safe (this);
    menu->showMenuAsync (options, [safe] (int result) {
        if (safe == nullptr)
            return;
        // Needed even when nothing was chosen: it resets the box's note that its menu is open,
        // without which the next click would not open it. Result 0 keeps the selection.
        safe->hidePopup();
        if (result != 0)
            safe->setSelectedId (result);
    });
}

//==============================================================================
jControlComboBoxText::jControlComboBoxText()
{
    box = new ComboBoxWithPopups (juce::String());
    addAndMakeVisible (box);
    box->addListener (this);
    // The box covers the whole control, so the control hears of mouse events there only as a
    // listener.
    box->addMouseListener (this, false);
}

jControlComboBoxText::~jControlComboBoxText()
{
    // Detached before the box is deleted with the children, so nothing calls back into a control
    // that is being destroyed.
    if (box != nullptr)
        box->removeListener (this);
    deleteAllChildren();
    box = nullptr;
    pendingLines.clear();
}

void jControlComboBoxText::resized()
{
    if (box != nullptr)
        box->setBounds (getLocalBounds());
    jControl::resized();
}

bool jControlComboBoxText::followsSiblingChanges (jControl*)
{
    return true;
}

void jControlComboBoxText::renderImage()
{
    if (box == nullptr)
        return;

    const auto v = getBindingValue (getMapName (0));
    if (bIndexBased && v.isInt())
    {
        // Item ids start at 1 because JUCE keeps 0 for "nothing selected": index 2 selects id 3,
        // and comboBoxChanged subtracts the 1 again. No notification is sent, or showing a value
        // would count as the user's choice.
        box->setSelectedId (static_cast<int> (v) + 1, juce::dontSendNotification);
    }
    else if (v.isString())
    {
        // Without menu items the text would match nothing and no id would be selected.
        if (box->getRootMenu()->getNumItems() == 0)
            box->buildPopupMenu (*box->getRootMenu());
        box->setText (v.toString(), juce::dontSendNotification);
    }
}

void jControlComboBoxText::comboBoxChanged (juce::ComboBox*)
{
    if (box == nullptr || bindings.empty())
        return;

    const auto name = getMapName (0);
    if (bIndexBased)
    {
        const int i = box->getSelectedId() - 1;
        if (i < 0)
            return;   // nothing chosen (the list was cleared)
        updateValue (name, i);
    }
    else
    {
        const auto text = box->getText();
        // Clearing the list for a rescan selects nothing; that is no choice of
        // the user's and must not wipe the parameter.
        if (text.isEmpty() && box->getSelectedId() == 0)
            return;
        updateValue (name, text);
    }
    sendValue (true, 0);
}

void jControlComboBoxText::rebuildItems()
{
    if (box == nullptr)
        return;

    if (bIndexBased && ! bindings.empty())
    {
        auto& b = bindings[0];
        b.isInteger = true;
        b.iMin = 0;
        b.iMax = pendingLines.size();
        // A value that is not yet an integer starts in the middle of the list: five lines give
        // index 2.
        if (! b.value.isInt())
            b.value = pendingLines.size() / 2;
    }

    if (pendingLines.isEmpty())
        return;

    box->clearItems (juce::dontSendNotification);

    for (const auto& line : pendingLines)
    {
        // An empty line uses up no id, so "A", "", "B" numbered from 1 become ids 1 and 2. Sorting
        // later moves the items but keeps their ids.
        if (line.isEmpty())
            continue;
        box->items.push_back ({ line, {}, nextItemId, true });
        ++nextItemId;
    }
    pendingLines.clear();

    if (box->getRootMenu()->getNumItems() == 0)
        box->buildPopupMenu (*box->getRootMenu());
    // Text that matches no item leaves nothing selected until renderImage shows the bound value.
    box->setText (" ", juce::dontSendNotification);

    box->setTextWhenNoChoicesAvailable ("<...>");
    box->setTextWhenNothingSelected ("<No selection>");
}

void jControlComboBoxText::addItem (const juce::String& text, const juce::String& tooltip, bool enabled)
{
    juce::ignoreUnused (tooltip);
    if (box == nullptr || text.isEmpty())
        return;
    // Only the item list grows here; the menu learns of the item at the next buildPopupMenu.
    box->items.push_back ({ text, {}, nextItemId, enabled });
    ++nextItemId;
}

void jControlComboBoxText::selectByText (const juce::String& text)
{
    if (box == nullptr)
        return;
    // The box finds the text among the menu's items.
    box->buildPopupMenu (*box->getRootMenu());
    box->setText (text, juce::dontSendNotification);
    updateValue (getMapName (0), text);
}

void jControlComboBoxText::clearItems()
{
    if (box != nullptr)
        box->clearItems (juce::dontSendNotification);
    nextItemId = 1;
}

void jControlComboBoxText::setComboFont (double size, juce::Colour colour, juce::Typeface::Ptr typeface,
                                         double horizontalScale)
{
    const auto height = static_cast<float> (size * getGUIScaling (this));
    juce::Font font = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    font.setHeight (juce::jmax (1.0f, height));
    font.setHorizontalScale (static_cast<float> (horizontalScale > 0.0 ? horizontalScale : 1.0));
    comboFont = font;
    comboColour = colour;
    if (box != nullptr)
        box->resized();
}

//==============================================================================
jControlComboFolderWildcard::jControlComboFolderWildcard() = default;

jControlComboFolderWildcard::~jControlComboFolderWildcard()
{
    // The base destructor deletes the box after this part of the object is gone, so the box must
    // not keep a pointer to it.
    if (box != nullptr)
        box->popupCallback = nullptr;
    folder.clear();
    pattern.clear();
}

void jControlComboFolderWildcard::reload()
{
    scanFolder (folder, pattern, stripExtensions, groupBySort);
}

// Called from inside the box's buildPopupMenu, which reads its items only after this returns and
// so shows the fresh scan.
void jControlComboFolderWildcard::aboutToShowPopup (juce::PopupMenu&)
{
    reload();
}

void jControlComboFolderWildcard::scanFolder (const juce::String& folderName, const juce::String& wildcard,
                                              bool shouldStripExtensions, bool shouldGroupBySort)
{
    // Stored for reload, which passes these same members back in; the assignments then change
    // nothing.
    folder = folderName;
    pattern = wildcard;
    stripExtensions = shouldStripExtensions;
    groupBySort = shouldGroupBySort;

    if (box == nullptr)
        return;

    // Only such a list rescans at each opening; others keep their last scan until reload is
    // called.
    if (wildcard.contains ("vexilprofile"))
        box->popupCallback = this;

    const auto relative = folderName.trimCharactersAtStart ("\\/");

    std::unique_ptr<jSimpleArchive> archive;
    if (sharedFolderPath.isNotEmpty() && qv::isContainedEntryName (relative))
    {
        const auto path = relative.isEmpty() ? sharedFolderPath : sharedFolderPath + "/" + relative;
        const juce::File file (path);
        if (file.isDirectory())
        {
            archive = std::make_unique<jSimpleArchiveDirectory> (path);
        }
        else if (file.existsAsFile())
        {
            archive = std::make_unique<jSimpleArchive> (path);
            if (! archive->isValid())
                archive.reset();
        }
    }

    // Done even when no archive was found, so a failed scan leaves an empty list and not the old
    // one. Ids hold only until the next scan.
    box->clearItems (juce::sendNotificationAsync);
    nextItemId = 1;

    if (archive == nullptr)
        return;

    juce::StringArray names;
    archive->findEntries (wildcard.isEmpty() ? juce::String ("*") : wildcard, names, false);

    for (const auto& entry : names)
    {
        auto text = entry;
        if (shouldStripExtensions)
        {
            const int lastSeparator = juce::jmax (entry.lastIndexOfChar ('/'), entry.lastIndexOfChar ('\\'));
            const int dot = entry.lastIndexOfChar ('.');
            // Only a dot after the last separator starts an extension: "lead/clean.tg" becomes
            // "lead/clean", while "v1.2/clean" stays whole. A name such as ".tg" becomes empty and
            // is skipped.
            if (dot > lastSeparator)
                text = entry.substring (0, dot);
        }
        if (text.isEmpty())
            continue;

        juce::String group;
        if (shouldGroupBySort && archive->isDirectory())
        {
            // Grouping opens each entry as an archive of its own, which makes such a scan slower.
            // An entry without a readable meta.xml or "sort" attribute stays at the top level.
            auto child = openModuleArchive (archive->getPath() + "/" + entry, nullptr);
            if (child != nullptr && child->isValid())
                if (auto meta = child->readXml ("meta.xml", false, 0.0, 0.0))
                    group = meta->getStringAttribute ("sort");
        }

        box->items.push_back ({ text, group, nextItemId, true });
        ++nextItemId;
    }
}
