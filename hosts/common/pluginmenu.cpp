/*
 * Builds the plug-in menu from the known plug-ins, grouped by manufacturer, and filters it while
 * the user types. The search field is created first because each header registers with it as a
 * listener. A change of text reaches every header, which decides for itself and for the items of
 * its own sub-menu what stays visible. Headers hold plain pointers to those items, which the menu
 * structure keeps alive. A press on a visible item reports an id that encodes the plug-in's
 * position in the unsorted type list.
 */
#include "hosts/common/pluginmenu.h"

#include "presets/boundedsvg.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
float archiveScale (jSimpleArchive* archive)
{
    const double s = archive != nullptr ? archive->getScale() : 1.0;
    // The first test rejects zero, negative values and NaN, the second infinity; all of them give
    // 1, as does a null archive.
    return s > 0.0 && std::isfinite (s) ? (float) s : 1.0f;
}

std::unique_ptr<juce::Drawable> archiveImage (jSimpleArchive* archive, const juce::String& name)
{
    if (archive == nullptr)
        return {};
    auto image = archive->getImage (name, true);
    if (! image.isValid())
        return {};
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (image);
    return drawable;
}
} // namespace

//==============================================================================
jKnownPluginList::customMenuFilter::SearchBar::SearchBarLookAndFeel::SearchBarLookAndFeel (jSimpleArchive* archive)
{
    setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);

    if (archive != nullptr)
        icon = qv::readBoundedSvg (*archive, "ImageButton/ImageButton_SearchIcon.svg");
    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, juce::Colour (0xFF808080));
}

jKnownPluginList::customMenuFilter::SearchBar::SearchBarLookAndFeel::~SearchBarLookAndFeel() = default;

void jKnownPluginList::customMenuFilter::SearchBar::SearchBarLookAndFeel::fillTextEditorBackground (
    juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (juce::Colour (0xFF393B40));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, (float) height * 0.5f);

    if (icon == nullptr)
        return;
    // The icon sits in a square at the left end, inset by a quarter of the height: a field 200 by
    // 24 gives a 12 by 12 icon at (6, 6). In a very narrow field the inset uses up the square and
    // nothing is drawn.
    const float side = (float) juce::jmin (width, height);
    const auto area = juce::Rectangle<float> (0.0f, ((float) height - side) * 0.5f, side, side)
                          .reduced ((float) height * 0.25f);
    if (! area.isEmpty())
        icon->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
jKnownPluginList::customMenuFilter::SearchBar::SearchBar (jSimpleArchive* archive, float scale)
    : lookAndFeel (archive), clearButton ("cancelSearch", juce::DrawableButton::ImageFitted)
{
    setLookAndFeel (&lookAndFeel);
    setFont (juce::Font (14.0f * scale, juce::Font::plain));
    setTextToShowWhenEmpty ("Search for plugins...", juce::Colours::white.withAlpha (0.5f));
    // The left indent keeps the text clear of the search icon painted by the look-and-feel.
    setIndents ((int) (24.0f * scale), (int) (4.0f * scale));
    setInputRestrictions (30);

    auto normal = archiveImage (archive, "ImageButton/ImageButton_Cancel.png");
    auto over = archiveImage (archive, "ImageButton/ImageButton_Cancel_Hover.png");
    auto down = archiveImage (archive, "ImageButton/ImageButton_Cancel_Focused.png");
    // The button keeps its own copies, so these drawables may go at the end of the constructor.
    // The on-state repeats the off-state images.
    clearButton.setImages (normal.get(), over.get(), down.get(), nullptr, normal.get(), over.get(), down.get());
    clearButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Passing true announces the change, so the headers filter again with an empty text and
    // everything reappears.
    clearButton.onClick = [this] { setText ({}, true); };
    addAndMakeVisible (clearButton);
}

jKnownPluginList::customMenuFilter::SearchBar::~SearchBar()
{
    // The look-and-feel is a member and is destroyed before the TextEditor base, which must not be
    // left pointing to it.
    setLookAndFeel (nullptr);
}

void jKnownPluginList::customMenuFilter::SearchBar::resized()
{
    juce::TextEditor::resized();
    // The button is centred at 95 % of the width and is at least 12 pixels wide. A field 200 by 24
    // gives a side of 12 and a position of (184, 6).
    const int side = juce::jmax (getHeight() / 2, 12);
    const float tenth = (float) getWidth() * 0.1f;
    const int centreX = juce::roundToInt ((float) getWidth() - tenth * 0.5f);
    clearButton.setBounds (centreX - side / 2, (getHeight() - side) / 2, side, side);
}

//==============================================================================
jKnownPluginList::customMenuFilter::customMenuFilter (jSimpleArchive* archive)
    : juce::PopupMenu::CustomComponent (false), scale (archiveScale (archive)), searchBar (archive, scale)
{
    addAndMakeVisible (searchBar);
}

jKnownPluginList::customMenuFilter::~customMenuFilter() = default;

void jKnownPluginList::customMenuFilter::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = (int) (100.0f * scale);
    idealHeight = (int) (40.0f * scale);
}

void jKnownPluginList::customMenuFilter::resized()
{
    // The margin is a fifth of the height on every side: 40 high gives 8, leaving a field 24 high.
    searchBar.setBounds (getLocalBounds().reduced ((int) (0.2f * (float) getHeight())));
}

//==============================================================================
jKnownPluginList::customMenuText::customMenuText (const juce::String& t, customMenuFilter::SearchBar* field,
                                                  std::vector<customMenuText*> entries)
    : juce::PopupMenu::CustomComponent (false), text (t), searchField (field), items (std::move (entries)),
      header (field != nullptr)
{
    if (field != nullptr)
        field->addListener (this);
}

jKnownPluginList::customMenuText::~customMenuText()
{
    // The safe pointer turns null if the search field is destroyed first, so either may go before
    // the other.
    if (auto* field = searchField.getComponent())
        field->removeListener (this);
}

void jKnownPluginList::customMenuText::getIdealSize (int& idealWidth, int& idealHeight)
{
    // A size of zero collapses the entry whenever the menu measures it. One that is already laid
    // out keeps its space and is only faded by paint().
    if (! visibleFlag)
    {
        idealWidth = idealHeight = 0;
        return;
    }
    getLookAndFeel().getIdealPopupMenuItemSize (text, false, 0, idealWidth, idealHeight);
}

void jKnownPluginList::customMenuText::paint (juce::Graphics& g)
{
    const auto colour = findColour (juce::PopupMenu::textColourId).withAlpha (visibleFlag ? 1.0f : 0.15f);
    getLookAndFeel().drawPopupMenuItem (g, getLocalBounds(), false, true, visibleFlag && isItemHighlighted(), false,
                                        visibleFlag && header, text, {}, nullptr, &colour);
}

void jKnownPluginList::customMenuText::mouseDown (const juce::MouseEvent&)
{
    // The base class was told not to trigger on its own, so this is the one place where an item is
    // chosen. Headers and faded items ignore the press.
    if (visibleFlag && ! header)
        triggerMenuItem();
}

void jKnownPluginList::customMenuText::textEditorTextChanged (juce::TextEditor& editor)
{
    applyFilter (editor.getText());
}

void jKnownPluginList::customMenuText::applyFilter (const juce::String& searchText)
{
    // A match on the manufacturer shows all its items; otherwise each item is judged alone, and
    // one hit keeps the header. With "Acme" over "Delay (VST3)" and "Reverb (VST3)", typing "acm"
    // shows both, while "rev" leaves the header and Reverb. The format is part of an item's text,
    // so "vst3" finds both as well.
    const bool matches = searchText.isEmpty() || text.containsIgnoreCase (searchText);
    bool anyItemMatches = false;
    for (auto* item : items)
    {
        const bool itemMatches = item->text.containsIgnoreCase (searchText);
        anyItemMatches = anyItemMatches || itemMatches;
        item->setShown (matches || itemMatches);
    }
    setShown (matches || anyItemMatches);
}

void jKnownPluginList::customMenuText::setShown (bool shouldShow)
{
    visibleFlag = shouldShow;
    repaint();
}

//==============================================================================
void jKnownPluginList::addPluginsToMenu (juce::PopupMenu& menu, jSimpleArchive* archive)
{
    const juce::ScopedLock sl (listLock);
    auto& list = getInstance();

    auto filter = std::make_unique<customMenuFilter> (archive);
    // Taken before the filter is moved into the menu; the move passes on ownership, and the
    // address stays valid for the headers.
    auto* searchBar = &filter->getSearchBar();
    menu.addCustomItem (1, std::move (filter), nullptr, "Search for plugins...");

    const auto types = list.getTypes();
    // Positions are sorted instead of the types, so each still leads back to its plug-in.
    // Manufacturer comes first because the loop below closes a group as soon as the name changes,
    // which needs its plug-ins side by side.
    std::vector<int> order ((size_t) types.size());
    std::iota (order.begin(), order.end(), 0);
    std::stable_sort (order.begin(), order.end(), [&types] (int a, int b)
    {
        const auto& da = types.getReference (a);
        const auto& db = types.getReference (b);
        const int byMaker = da.manufacturerName.compareNatural (db.manufacturerName, false);
        if (byMaker != 0)
            return byMaker < 0;
        return da.name.compareNatural (db.name, false) < 0;
    });

    juce::String currentGroup;
    juce::PopupMenu subMenu;
    std::vector<customMenuText*> collected;

    auto addHeader = [&]
    {
        // This skips the call made before the first group, and any group whose plug-ins were all
        // ignored.
        if (subMenu.getNumItems() == 0)
            return;
        // The sub-menu is copied, but copies share the reference-counted item components, so the
        // pointers in collected remain valid for the header.
        menu.addCustomItem (1, std::make_unique<customMenuText> (currentGroup, searchBar, collected),
                            std::make_unique<juce::PopupMenu> (subMenu), currentGroup);
    };

    for (const int position : order)
    {
        const auto& type = types.getReference (position);
        // Our own plug-ins are never hosted inside themselves.
        if (type.name.containsIgnoreCase ("quorvane"))
            continue;

        const auto group = type.manufacturerName.containsNonWhitespaceChars() ? type.manufacturerName
                                                                                : juce::String ("Other");
        if (group != currentGroup)
        {
            addHeader();
            subMenu = juce::PopupMenu();
            collected.clear();
            currentGroup = group;
        }

        if (list.ignoredFiles.contains (type.fileOrIdentifier))
            continue;

        const auto itemText = type.name + " (" + type.pluginFormatName + ")";
        auto item = std::make_unique<customMenuText> (itemText, nullptr, std::vector<customMenuText*>());
        collected.push_back (item.get());
        // The id uses the unsorted position: if the type at index 2 sorts first, the first item
        // still reports menuIdBase + 2.
        subMenu.addCustomItem (menuIdBase + position, std::move (item), nullptr, itemText);
    }
    // The loop adds a header only when the next group begins, so the last group is added here.
    addHeader();
}
