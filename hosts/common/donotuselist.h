#pragma once

#include "gui/controls/base/pseudomodaldialog.h"
#include "engine/modulelibrary.h"

#include <memory>
#include <vector>

// The dialog in which the user hides scanned plug-ins from the plug-in menu:
// every known and every blacklisted plug-in in a table with a Hide check box.
// Closing it writes the hidden ones to the do-not-use file and reloads the
// plug-in list. It keeps no reference to the list.
class jKnownPluginList::editDoNotUseList : public jpseudomodaldialog,
                                           public juce::TableListBoxModel,
                                           public juce::Button::Listener
{
public:
    struct Row
    {
        int hide = 0;
        juce::String manufacturer, name, file, format, uid;
        int blacklisted = 0;
    };

    enum ColumnIds
    {
        hideColumn = 1,
        manufacturerColumn,
        nameColumn,
        formatColumn,
        idColumn,
        blacklistedColumn,
        pathColumn
    };

    // Builds the rows from the files, shows itself over the parent (null: a
    // window of its own).
    editDoNotUseList (juce::Component* parent, jSimpleArchive* archive);
    ~editDoNotUseList() override;

    // Saves, reloads the plug-in list, then closes.
    void closeWithDone() override;
    void saveAndClose();

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected,
                                              juce::Component* existing) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

    void buttonClicked (juce::Button* button) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The rows in the table's current order.
    const std::vector<Row>& getRows() const noexcept { return rows; }
    juce::TableListBox& getTable() noexcept { return *table; }
    juce::ToggleButton& getCheckAllToggle() noexcept { return *checkAll; }

    // The text of a cell as painted (empty for the Hide column).
    juce::String getCellText (int row, int column) const;

    static int compareRows (const Row& a, const Row& b, int column);

private:
    int scaled (double size) const noexcept { return (int) (size * guiScale); }
    void readRows();

    std::unique_ptr<juce::TableListBox> table;
    std::unique_ptr<juce::ToggleButton> checkAll;
    double guiScale = 1.0;
    juce::Font fontA, fontB;
    std::vector<Row> rows;
    bool saved = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (editDoNotUseList)
};
