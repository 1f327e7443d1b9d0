#pragma once

#include "gui/controls/base/jcontrol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// One entry of a combo box list. A separator is an item without group whose
// text is "-SEPARATOR-" (any case).
struct comboItem
{
    juce::String text;
    juce::String group;   // submenu holding the item; empty = top level
    int id = 0;           // the juce::ComboBox item id
    bool enabled = true;
};

// Told before a ComboBoxWithPopups rebuilds its popup menu, so a list can
// rescan what it shows (profiles saved since the last popup appear).
class ComboBoxSimpleCallback
{
public:
    virtual ~ComboBoxSimpleCallback() = default;
    virtual void aboutToShowPopup (juce::PopupMenu& menu) = 0;
};

// A combo box whose popup is rebuilt from its own item list on every
// opening, with items grouped into submenus and separators among them.
class ComboBoxWithPopups : public juce::ComboBox
{
public:
    explicit ComboBoxWithPopups (const juce::String& name = {});
    ~ComboBoxWithPopups() override;

    void clearItems (juce::NotificationType notification);
    // Sorts the items (by group, then text, both case-sensitive) and fills
    // the menu: submenus first, then the top-level items and separators.
    void buildPopupMenu (juce::PopupMenu& menu);
    void showPopup() override;

    static bool isSeparatorItem (const comboItem& item);

    ComboBoxSimpleCallback* popupCallback = nullptr;
    std::vector<comboItem> items;
    // Lists whose order means something (a separator between kinds of
    // entries, the order a folder lists) keep it instead of being sorted.
    bool sortItems = true;

private:
    JUCE_DECLARE_NON_COPYABLE (ComboBoxWithPopups)
};

// A fixed list of texts from the GUI description. The value of binding 0 is
// the chosen text or, when index based, the chosen index.
class jControlComboBoxText : public jControl,
                             public juce::ComboBox::Listener
{
public:
    jControlComboBoxText();
    ~jControlComboBoxText() override;

    void resized() override;
    void renderImage() override;
    bool followsSiblingChanges (jControl* askedControl) override;

    void comboBoxChanged (juce::ComboBox* comboBoxThatHasChanged) override;

    // Turns pendingLines into items, numbering on from nextItemId.
    void rebuildItems();

    // Lists filled by their panel's code: an item with the next id (an
    // empty text adds nothing; a popup menu shows no tips, so the tooltip is
    // not kept), the shown text and value without telling the listener, and
    // an empty list whose ids start again at 1.
    void addItem (const juce::String& text, const juce::String& tooltip, bool enabled);
    void selectByText (const juce::String& text);
    void clearItems();
    // The font is kept but not applied: the look-and-feel draws the box.
    void setComboFont (double size, juce::Colour colour, juce::Typeface::Ptr typeface, double horizontalScale);

    ComboBoxWithPopups& getBox() noexcept { return *box; }
    const juce::Font& getComboFont() const noexcept { return comboFont; }
    juce::Colour getComboColour() const noexcept { return comboColour; }

    ComboBoxWithPopups* box = nullptr;   // a child; deleted with the children
    int nextItemId = 1;
    juce::StringArray pendingLines;
    bool bIndexBased = false;

private:
    juce::Font comboFont;
    juce::Colour comboColour { 0xff000000u };

    JUCE_DECLARE_NON_COPYABLE (jControlComboBoxText)
};

// The entries of a folder or resource archive below the shared data folder
// that match a wildcard, optionally grouped by their archives' "sort" key.
// Never index based.
class jControlComboFolderWildcard : public jControlComboBoxText,
                                    public ComboBoxSimpleCallback
{
public:
    jControlComboFolderWildcard();
    ~jControlComboFolderWildcard() override;

    void reload() override;
    void aboutToShowPopup (juce::PopupMenu& menu) override;

    void scanFolder (const juce::String& folderName, const juce::String& wildcard, bool shouldStripExtensions,
                     bool shouldGroupBySort);

    juce::String folder;
    juce::String pattern;
    bool stripExtensions = true;
    bool groupBySort = false;

private:
    JUCE_DECLARE_NON_COPYABLE (jControlComboFolderWildcard)
};
