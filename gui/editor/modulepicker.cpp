/*
 * Runs the dialog in which the user searches for and picks a module. The picker builds one tile
 * per eligible library entry at construction and owns them; after that, filterModules only
 * rearranges those tiles, under collapsible type headings for pedals and in a plain column for the
 * other views. Typing in the search field calls it directly, while a click on a heading's toggle
 * stores the group's state and calls it through a posted message. A touch on a tile goes through
 * the tile's callback to moduleSelected, which closes the dialog with the result.
 */
#include "gui/editor/modulepicker.h"

#include "circuits/framework/boundedxml.h"
#include "presets/boundedsvg.h"
#include "presets/imageeffects.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/editor/editorbackgrounds.h"
#include "presets/atomicfile.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <cmath>
#include <set>

namespace
{
const juce::Colour tileColour { 0xFF111111 };
const juce::Colour hoveredTileColour { 0xFF000000 };
const juce::Colour separatorColour = juce::Colour::fromString ("FF232227");
const juce::Colour searchHintColour = juce::Colour::fromString ("FFB7B7B7");
const juce::Colour searchTextColour = juce::Colour::fromString ("FF08D8B0");
constexpr int hoverOutlineColourId = 0x1005400;
// Despite the name, a stored value of true means that the group is open: the value is the toggle
// state, and tiles are shown while it is on.
constexpr const char* groupStateName = "pedal_type_collapsed_info";
constexpr const char* groupStateSuffix = "settings";

// The scrolled area behind the tiles.
class coloredComponent : public juce::Component
{
public:
    coloredComponent() { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF000000)); }
};

std::unique_ptr<jSimpleArchive> openArchive (const juce::String& path)
{
    // The absolute-path test comes first because juce::File expects a full path; a relative one
    // goes straight to the archive reader.
    if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
        return std::make_unique<jSimpleArchiveDirectory> (path);
    return std::make_unique<jSimpleArchive> (path);
}

// Answers null when there is no archive or the image cannot be read, so a button state simply goes
// without a picture.
std::unique_ptr<juce::Drawable> archiveImageDrawable (jSimpleArchive* archive, const juce::String& name)
{
    if (archive == nullptr)
        return nullptr;
    const auto image = archive->getImage (name);
    if (! image.isValid())
        return nullptr;
    auto d = std::make_unique<juce::DrawableImage>();
    d->setImage (image);
    return d;
}

// Height of a tile for a given width. Pedal tiles have a fixed height; in the other views it
// follows the thumbnail's proportions, and a tile without a thumbnail shrinks to a low text row.
int tileHeight (const moduleunit& tile, int view, double s, int tileWidth)
{
    const auto& thumb = tile.getThumbnail();
    if (! thumb.isValid() || thumb.getWidth() <= 0)
        return (int) (42.0 * s);
    if (view == 0)
        return (int) (100.0 * s);
    // The 0.4 matches the share of the width that paint gives to the picture column. At scale 1
    // and a width of 626, a 200 x 100 thumbnail gives 100 * 0.4 * 626 / 200 = 125, while a 400 x
    // 100 one gives 62 and is raised to 75.
    return juce::jmax ((int) (75.0 * s),
                       (int) (thumb.getHeight() * 0.4 * tileWidth / (double) thumb.getWidth()));
}
} // namespace

//==============================================================================
moduleunit::moduleunit (moduleunitcallback* cb, std::unique_ptr<jSimpleArchive> moduleArchive,
                        jSimpleArchive* resourceArchive, const juce::String& moduleName, int v)
    : callback (cb), archive (std::move (moduleArchive)), name (moduleName), view (v)
{
    scale = resourceArchive != nullptr ? resourceArchive->getScale() : 1.0;
    // Written as a negated comparison so that NaN is caught along with zero and negative values;
    // infinity needs the second test. The scale goes into font sizes and insets, so it has to be a
    // usable number.
    if (! (scale > 0.0) || ! std::isfinite (scale))
        scale = 1.0;

    if (archive == nullptr)
        return;

    // This text is only drawn on the tile. The picker's search looks at the description of the
    // library entry instead.
    if (auto meta = archive->readXml ("meta.xml", true); meta != nullptr && meta->hasTagName ("module"))
        description = meta->getStringAttribute ("description");

    if (view == 0)
        thumbnail = cropImageToContent (archive->getImage ("pedal_thumb.png", true), 0.1f);
    else
        thumbnail = archive->getImage ("rack_thumb.png", true);

    // Fallback shared by both kinds of tile. If this image is missing too, the thumbnail stays
    // invalid, and tileHeight and paint both handle that case.
    if (! thumbnail.isValid())
        thumbnail = archive->getImage ("select_micro_thumb.png", true);
}

moduleunit::~moduleunit() = default;

juce::String moduleunit::getArchivePath() const
{
    return archive != nullptr ? archive->getPath() : juce::String();
}

// Greedy word wrap: each line takes words while the joined text still fits. Runs of white space,
// line breaks included, count as one separator. Every pass of the outer loop adds a non-empty line
// and uses up at least one character, so it ends even for a width of 0.
juce::StringArray moduleunit::wrapDescription (const juce::String& text, const juce::Font& font, float width,
                                               int maxLines)
{
    juce::StringArray words;
    words.addTokens (text, " \t\r\n", "");
    words.removeEmptyStrings();
    auto fits = [&] (const juce::String& line) { return font.getStringWidthFloat (line) <= width; };

    juce::StringArray lines;
    int next = 0;
    while (next < words.size() && lines.size() < maxLines)
    {
        juce::String line;
        while (next < words.size())
        {
            const auto& word = words[next];
            const auto joined = line.isEmpty() ? word : line + " " + word;
            if (fits (joined))
            {
                line = joined;
                ++next;
                continue;
            }
            if (line.isEmpty())
            {
                // One word wider than a line: as much of it as fits (one
                // character at least), the rest starts the next line.
                if (word.length() <= 1)
                {
                    // A single character is accepted even when it is too wide; otherwise the loop
                    // would never get past it.
                    line = word;
                    ++next;
                    break;
                }
                // The whole word is already known not to fit, so the search starts one character
                // shorter. If five characters fit, "abcdefgh" gives the line "abcde" and leaves
                // "fgh" as the word that opens the next line.
                int n = word.length() - 1;
                while (n > 1 && ! fits (word.substring (0, n)))
                    --n;
                // The line has to be cut before the entry is replaced, because word refers to that
                // same entry of the array.
                line = word.substring (0, n);
                words.set (next, word.substring (n));
            }
            break;
        }
        lines.add (line);
    }

    // Words are left over, so the last line gets an ellipsis. Whole words are dropped from its end
    // until the ellipsis fits, then single characters once one word remains; in the extreme only
    // the ellipsis is left.
    if (next < words.size() && ! lines.isEmpty())
    {
        const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
        auto last = lines[lines.size() - 1];
        while (last.isNotEmpty() && ! fits (last + ellipsis))
        {
            const int space = last.lastIndexOfChar (' ');
            last = space > 0 ? last.substring (0, space) : last.dropLastCharacters (1);
        }
        lines.set (lines.size() - 1, last + ellipsis);
    }
    return lines;
}

void moduleunit::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The left 40 percent belongs to the picture. At a width of 626 the column is 250 wide, the
    // text starts at 264 and has 348 to use, which leaves a margin of 14 at the right edge.
    const int a = (int) (0.4 * w);
    const float s = (float) scale;

    g.fillAll (hovered ? hoveredTileColour : tileColour);

    const int textX = a + 14;
    const int textW = juce::jmax (0, w - 14 - textX);
    const int nameH = juce::jmin (h, (int) (0.3 * h));

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (17.0f * s, juce::Font::bold));
    g.drawFittedText (name, textX, 0, textW, nameH, juce::Justification::centredLeft, 1, 1.0f);

    g.setColour (juce::Colours::white.withMultipliedAlpha (0.75f));
    const auto font = juce::Font (14.0f * s).withHorizontalScale (0.9f);
    g.setFont (font);
    // Broken between words: the fitted text of the graphics context splits a
    // description that overflows its lines inside a word.
    const auto lines = wrapDescription (description, font, (float) textW, 3);
    const int lineHeight = (int) std::ceil (font.getHeight());
    // A line is drawn as long as its top lies inside the tile, so the last one may be cut off by
    // the lower edge.
    for (int i = 0; i < lines.size() && nameH + i * lineHeight < h; ++i)
        g.drawText (lines[i], textX, nameH + i * lineHeight, textW, lineHeight, juce::Justification::centredLeft,
                    false);

    if (hovered)
    {
        g.setColour (getLookAndFeel().findColour (hoverOutlineColourId).withMultipliedAlpha (0.75f));
        g.drawRect (getLocalBounds(), 1);
    }
    else
    {
        g.setColour (juce::LookAndFeel::getDefaultLookAndFeel()
                         .findColour (juce::Label::textColourId)
                         .withMultipliedAlpha (0.25f));
        g.drawHorizontalLine (0, 0.0f, (float) w);
        g.drawHorizontalLine (h - 1, 0.0f, (float) w);
    }

    if (! thumbnail.isValid() || thumbnail.getWidth() <= 0)
        return;

    auto column = juce::Rectangle<int> (0, 0, juce::jmin (w, a), h);
    // The pedal inset is equal on all sides. The other views scale the vertical inset by the
    // thumbnail's proportions, so the margin taken off has the same shape as the picture; the
    // width test above keeps this division valid.
    if (view == 0)
        column = column.reduced ((int) (5.0f * s));
    else
        column = column.reduced ((int) (20.0f * s),
                                 (int) (20.0f * s * (float) thumbnail.getHeight() / (float) thumbnail.getWidth()));
    // A very small or squeezed tile can have its whole column eaten up by the insets.
    if (column.isEmpty())
        return;

    g.setColour (juce::Colours::white);
    g.drawImage (thumbnail, column.toFloat(), juce::RectanglePlacement::centred);
}

void moduleunit::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void moduleunit::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

// Choosing happens on touch, and the tile only reports its name and archive path; what the choice
// means is decided by the callback.
void moduleunit::touchBegan (juce::Point<float>)
{
    if (callback != nullptr)
        callback->moduleSelected (name, getArchivePath());
}

//==============================================================================
TypeSeparator::ButtonLAF::ButtonLAF (double s) : scale (s)
{
    // The text colour is copied from the default look and feel at construction, so later changes
    // to the default do not reach the arrow.
    setColour (juce::Label::textColourId,
               juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::Label::textColourId));
}

void TypeSeparator::ButtonLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted,
                                                 bool down)
{
    auto colour = findColour (juce::Label::textColourId);
    if (! highlighted && ! down)
        colour = colour.darker (0.4f);

    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    juce::Path p;
    // An open group has its arrow pointing down, a closed one pointing right. In a 10 x 10 button
    // the open arrow is 10 wide and 6 high and starts at y = 2.
    if (button.getToggleState())
    {
        const float th = 0.6f * h, y = (h - th) * 0.5f;
        p.addTriangle (0.0f, y, w, y, w * 0.5f, y + th);
    }
    else
    {
        const float tw = 0.6f * w, x = (w - tw) * 0.5f;
        p.addTriangle (x, 0.0f, x + tw, h * 0.5f, x, h);
    }

    g.setColour (colour);
    g.strokePath (p, juce::PathStrokeType ((float) (2.0 * scale), juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded));
}

TypeSeparator::TypeSeparator (const juce::String& t, double s, const std::vector<moduleunit*>& groupTiles)
    : type (t), scale (s), laf (s), tiles (groupTiles)
{
    toggle.setLookAndFeel (&laf);
    toggle.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (toggle);
}

TypeSeparator::~TypeSeparator()
{
    // The look and feel is a member of this object, so the button must let go of it before either
    // is destroyed.
    toggle.setLookAndFeel (nullptr);
}

int TypeSeparator::getHeaderHeight() const noexcept
{
    return (int) (30.0 * scale);
}

// Heading plus, while the group is open, the heights of its tiles. These are whole numbers, so
// truncating the sum leaves exactly the room that resized hands out, and no tile is squeezed. The
// toggle state must therefore be set before this is called.
int TypeSeparator::getPreferredHeight() const
{
    double sum = 0.0;
    if (toggle.getToggleState())
        for (auto* t : tiles)
            sum += t->getHeight();
    return (int) (30.0 * scale + sum);
}

void TypeSeparator::resized()
{
    const int header = getHeaderHeight();
    // Centres the arrow in a square as high as the heading: at scale 1 the heading is 30, the
    // inset 10 and the button 10 x 10.
    const int e = (int) (0.35 * header);
    toggle.setBounds (e, e, juce::jmax (0, juce::jmin (getWidth(), header) - 2 * e),
                      juce::jmax (0, juce::jmin (getHeight(), header) - 2 * e));

    int y = juce::jmin (header, getHeight());
    for (auto* t : tiles)
    {
        if (! toggle.getToggleState())
        {
            // Tiles of a closed group are detached, not deleted; the picker still owns them and
            // the next layout can attach them again.
            removeChildComponent (t);
            continue;
        }
        addAndMakeVisible (t);
        // The tile keeps its own height unless the separator is too short, in which case it is cut
        // to what remains, down to 0. That cut height becomes the tile's height from then on, so
        // size the separator with getPreferredHeight first.
        const int th = juce::jmax (0, juce::jmin (t->getHeight(), getHeight() - y));
        t->setBounds (0, y, getWidth(), th);
        y += th;
    }
}

void TypeSeparator::paint (juce::Graphics& g)
{
    g.fillAll (separatorColour);
    const int header = juce::jmin (getHeaderHeight(), getHeight());
    const int x = (int) (0.05 * getWidth());
    g.setColour (getLookAndFeel().findColour (juce::Label::textColourId));
    g.setFont (juce::Font ((float) (16.0 * scale), juce::Font::bold));
    g.drawText (type, x, 0, juce::jmax (0, getWidth() - x), header, juce::Justification::centredLeft, false);
}

//==============================================================================
ModuleSearchTextEditor::EditorLookAndFeel::EditorLookAndFeel (jSimpleArchive* resourceArchive)
{
    if (resourceArchive == nullptr)
        return;
    icon = qv::readBoundedSvg (*resourceArchive, "ImageButton/ImageButton_SearchIcon.svg");
    // Recoloured because the field behind the icon is filled with black.
    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, juce::Colour (0xFF808080));
}

void ModuleSearchTextEditor::EditorLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                                          juce::TextEditor&)
{
    g.setColour (juce::Colours::black);
    // A corner radius of half the height gives the field fully round ends.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, (float) height * 0.5f);

    if (icon == nullptr)
        return;
    const float side = (float) height * 0.5f;
    // The icon is centred at 5 percent of the width, mirroring the cancel button, which resized
    // centres at 95 percent.
    const juce::Rectangle<float> box ((float) width * 0.05f - side * 0.5f, ((float) height - side) * 0.5f, side, side);
    icon->drawWithin (g, box, juce::RectanglePlacement::centred, 1.0f);
}

// Left empty so that no rectangular outline is drawn around the rounded field.
void ModuleSearchTextEditor::EditorLookAndFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&)
{
}

ModuleSearchTextEditor::ModuleSearchTextEditor (jSimpleArchive* resourceArchive, double s)
    : scale (s), laf (resourceArchive), cancel ("cancelSearch", juce::DrawableButton::ImageFitted)
{
    setLookAndFeel (&laf);
    setFont (juce::Font ((float) (14.0 * scale)));
    // The left indent keeps the typed text clear of the search icon.
    setIndents ((int) (26.0 * scale), (int) (6.5 * scale));
    setInputRestrictions (28);
    setTextToShowWhenEmpty ("Search", searchHintColour);
    setColour (juce::TextEditor::textColourId, searchTextColour);
    setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);

    auto normal = archiveImageDrawable (resourceArchive, "ImageButton/ImageButton_Cancel.png");
    auto over = archiveImageDrawable (resourceArchive, "ImageButton/ImageButton_Cancel_Hover.png");
    auto down = archiveImageDrawable (resourceArchive, "ImageButton/ImageButton_Cancel_Focused.png");
    // The order is normal, over, down and disabled, then the same four for the toggled-on state.
    // DrawableButton keeps its own copies, so the local drawables may go when the constructor
    // ends.
    cancel.setImages (normal.get(), over.get(), down.get(), normal.get(), normal.get(), over.get(), down.get(),
                      normal.get());
    cancel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Passing true sends the change notification; with false the text would vanish but the list
    // would stay filtered.
    cancel.onClick = [this] { setText ({}, true); };
    addAndMakeVisible (cancel);
}

ModuleSearchTextEditor::~ModuleSearchTextEditor()
{
    // laf is a member and is destroyed before the TextEditor base, which must not keep pointing to
    // it.
    setLookAndFeel (nullptr);
}

void ModuleSearchTextEditor::resized()
{
    // The base class lays out its inner text area here, so its version has to run as well.
    juce::TextEditor::resized();
    const int side = juce::jmax (getHeight() / 2, 12);
    const int centreX = (int) (getWidth() * 0.95);
    cancel.setBounds (centreX - side / 2, (getHeight() - side) / 2, side, side);
}

ModuleSearchComponent::ModuleSearchComponent (jSimpleArchive* resourceArchive, double scale)
    : field (resourceArchive, scale)
{
    addAndMakeVisible (field);
}

ModuleSearchComponent::~ModuleSearchComponent() = default;

void ModuleSearchComponent::resized()
{
    // Takes a quarter of the width off each side and 15 percent of the height off top and bottom,
    // so the field fills the middle half of the strip.
    field.setBounds (getLocalBounds().reduced ((int) (0.25 * getWidth()), (int) (0.15 * getHeight())));
}

//==============================================================================
moduleselect::moduleselect (juce::Component* owner, genericlistener* l, jSimpleArchive* a, int v, bool empty,
                            int replace, const qv::ModuleLibrary& lib)
    : jpseudomodaldialog (owner, l, a, "Module select"),
      view (v), subChainEmpty (empty), replacePosition (replace), resourceArchive (a), library (lib)
{
    guiScale = a != nullptr ? a->getScale() : 1.0;
    if (! (guiScale > 0.0) || ! std::isfinite (guiScale))
        guiScale = 1.0;

    juce::PropertiesFile::Options options;
    options.applicationName = groupStateName;
    options.filenameSuffix = groupStateSuffix;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;   // saved by hand, atomically
    // Without a shared folder the states last only as long as the picker.
    juce::File file;
    // An absolute folder name replaces the platform's default settings folder when getDefaultFile
    // puts the path together, so the file lands directly in the shared folder.
    if (sharedFolderPath.isNotEmpty() && juce::File::isAbsolutePath (sharedFolderPath))
    {
        options.folderName = sharedFolderPath;
        file = options.getDefaultFile();
    }
    // Has to come before the PropertiesFile is made, since its constructor reads the file.
    qv::setAsideXmlBeyondBounds (file);
    groupStates = std::make_unique<juce::PropertiesFile> (file, options);

    buildList();
}

// Takes things down from the outside in: the headings, then the tiles' link to the scrolled area,
// then the viewport, which owns that area, and the tiles last.
moduleselect::~moduleselect()
{
    separators.clear();
    if (content != nullptr)
        content->removeAllChildren();
    viewport.reset();
    items.clear();
}

// Called once, by the constructor. It creates the search field, the tiles and the viewport, and
// leaves placing the tiles to filterModules.
void moduleselect::buildList()
{
    const double s = guiScale;
    const int W = (int) (650.0 * s);

    search = std::make_unique<ModuleSearchComponent> (resourceArchive, s);
    search->setBounds (0, 0, W - 12, (int) (39.5 * s));
    search->getField().onTextChange = [this] { filterModules (search->getField().getText()); };
    addAndMakeVisible (*search);

    auto* area = new coloredComponent();
    content = area;
    area->setVisible (true);

    for (int i = 0;; ++i)
    {
        const auto* e = library.getModuleAt (i);
        if (e == nullptr)
            break;
        // Entries marked in their name with one of these tags, in any letter case, and entries
        // without an archive path get no tile and so cannot be found by searching either.
        if (e->name.containsIgnoreCase ("[1]") || e->name.containsIgnoreCase ("[2]")
            || e->name.containsIgnoreCase ("[no modulepicker]") || e->archivePath.isEmpty())
            continue;

        auto tile = std::make_unique<moduleunit> (this, openArchive (e->archivePath), resourceArchive, e->name, view);
        // The height depends on the thumbnail the tile has just loaded, so the size can only be
        // set after construction.
        tile->setSize (W - 24, tileHeight (*tile, view, s, W - 24));

        ModulePickerItem item;
        item.tile = std::move (tile);
        item.name = e->name;
        item.description = e->description;
        item.categories = e->categories;
        item.type = e->type;
        items.push_back (std::move (item));
    }

    if (view == 0)
    {
        viewCategories = { "Pedals" };
        setTitle ("Select a pedal");
    }
    else if (view == 1)
    {
        viewCategories = { "Speakers", "Amps" };
        setTitle ("Select an amp, cabinet or utility");
    }
    else
    {
        // Any view other than 0 and 1 ends up here.
        viewCategories = { "Effects" };
        setTitle ("Select a studio effect");
    }

    viewport = std::make_unique<touchScreenViewport> ("Modules", false, true);
    viewport->getProperties().set ("touchScreenViewport", true);
    // Passing true makes the viewport the owner of the area; content only refers to it.
    viewport->setViewedComponent (area, true);
    viewport->setScrollBarThickness (12);
    viewport->setBounds (1, search->getHeight(), W - 12, 0);
    addAndMakeVisible (*viewport);

    setVisible (true);
    fitToChildren (true, false);
    // Comes last because it fills the scrolled area and sets the final height of the viewport,
    // which starts at 0.
    filterModules ({});
}

juce::String moduleselect::groupName (const juce::String& type)
{
    return type.isEmpty() ? juce::String ("Uncategorized") : type;
}

// Key of a group's state in the settings, so a module without a type is filed under
// "Owned:Uncategorized". filterModules builds the same text for the toggle's component ID, and the
// two must stay in step.
juce::String moduleselect::groupKey (const juce::String& type)
{
    return "Owned:" + groupName (type);
}

bool moduleselect::groupExpanded (const juce::String& type) const
{
    // A group with no stored state counts as open.
    return groupStates->getBoolValue (groupKey (type), true);
}

// Changes only how the next choice is reported; the list itself is not rebuilt.
void moduleselect::setReplacePosition (int position, bool empty)
{
    replacePosition = position;
    subChainEmpty = empty;
}

// An empty sub-chain takes precedence over any replace position and is the one case that reports
// the module's UUID instead of its name. Otherwise a negative position means a plain selection,
// and 0 or more means replacing the module at that position.
void moduleselect::moduleSelected (const juce::String& name, const juce::String&)
{
    if (subChainEmpty)
        close ("Insert UUID", library.getModuleUUID (name), -1, {});
    else if (replacePosition < 0)
        close ("Select a module", name, {}, {});
    else
        close ("Replace module", name, replacePosition, {});
}

void moduleselect::buttonClicked (juce::Button* button)
{
    if (button == nullptr || button->getComponentID().isEmpty())
        return;

    // The toggle has already flipped when the click arrives, so this stores the new state under
    // the button's component ID.
    groupStates->setValue (button->getComponentID(), button->getToggleState());
    saveGroupStates();

    // The button belongs to a separator that the refilter replaces: let its
    // click finish first.
    juce::Component::SafePointer<moduleselect> self (this);
    juce::MessageManager::callAsync ([self]
                                     {
                                         // The picker may be gone by the time the message runs,
                                         // and the search text is read only then, so typing done
                                         // in between is respected.
                                         if (self != nullptr)
                                             self->filterModules (self->currentSearch);
                                     });
}

void moduleselect::saveGroupStates()
{
    const auto file = groupStates->getFile();
    // With no shared folder there is no file: the states stay in memory and nothing is reported.
    if (file == juce::File() || ! groupStates->needsToBeSaved())
        return;

    // The layout JUCE's own XML storage writes, so the file reads back
    // through PropertiesFile.
    juce::XmlElement doc ("PROPERTIES");
    const auto& props = groupStates->getAllProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", props.getAllKeys()[i]);
        e->setAttribute ("val", props.getAllValues()[i]);
    }

    const auto text = doc.toString();
    juce::String problem;
    if (qv::replaceFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), problem))
        groupStates->setNeedsToBeSaved (false);
    else
        showNotificationDialog (getHost(), "The module group states could not be saved to "
                                               + file.getFullPathName() + ": " + problem);
}

// Rebuilds the visible list from the existing tiles. An empty text matches everything; otherwise
// the name or the description must contain it, in any letter case.
void moduleselect::filterModules (const juce::String& searchText)
{
    currentSearch = searchText;
    const double s = guiScale;

    // The old headings are detached from the area before they are deleted. The tiles survive both
    // steps because items owns them.
    content->removeAllChildren();
    separators.clear();
    shownTiles.clear();

    // The map sorts the groups by type name; within a group, tiles keep the order in which the
    // loops below find them.
    std::map<juce::String, std::vector<moduleunit*>> groups;
    // A module in two of the view's categories is listed once, where it
    // first matched.
    std::set<const ModulePickerItem*> taken;
    for (const auto& c : viewCategories)
    {
        // Amps are gathered in two passes: first modules whose only category is Amps, then those
        // that have others too. Within a type, one with just "Amps" thus precedes one with "Amps"
        // and "Effects".
        const int passes = c == "Amps" ? 2 : 1;
        for (int pass = 0; pass < passes; ++pass)
            for (const auto& item : items)
            {
                if (! item.categories.contains (c, true))
                    continue;
                if (searchText.isNotEmpty() && ! item.name.containsIgnoreCase (searchText)
                    && ! item.description.containsIgnoreCase (searchText))
                    continue;
                if (passes == 2 && (pass == 0) != (item.categories.size() == 1))
                    continue;
                // Must stay the last test: a module marked as taken before the search or pass test
                // rejected it would be missing from the later pass or category.
                if (! taken.insert (&item).second)
                    continue;
                groups[groupName (item.type)].push_back (item.tile.get());
            }
    }

    int y = 0;
    const bool pedalView = viewCategories.contains ("Pedals", false);
    for (const auto& [group, tiles] : groups)
    {
        if (pedalView)
        {
            auto sep = std::make_unique<TypeSeparator> (group, s, tiles);
            auto& toggle = sep->getToggle();
            toggle.setComponentID ("Owned:" + group);
            toggle.addListener (this);
            // The listener is already attached, so a notification here would reach buttonClicked
            // and schedule another rebuild, which would do the same again.
            toggle.setToggleState (groupStates->getBoolValue (toggle.getComponentID(), true),
                                   juce::dontSendNotification);
            const int h = sep->getPreferredHeight();
            content->addAndMakeVisible (*sep);
            sep->setBounds (0, y, getWidth(), h);
            y += h;
            // Tiles of a closed group are left out of shownTiles, although their heading is still
            // displayed.
            if (toggle.getToggleState())
                shownTiles.insert (shownTiles.end(), tiles.begin(), tiles.end());
            separators.push_back (std::move (sep));
        }
        else
        {
            // These views show no headings; the type only decides the order of the tiles.
            for (auto* t : tiles)
            {
                content->addAndMakeVisible (t);
                t->setTopLeftPosition (0, y);
                y += t->getHeight();
                shownTiles.push_back (t);
            }
        }
    }

    // Shrinks the area to the union of its visible children and moves them so that the union
    // starts at 0, 0. With no match the box stays empty and the area becomes 0 x 0.
    juce::Rectangle<int> box;
    bool any = false;
    for (auto* child : content->getChildren())
        if (child->isVisible())
        {
            box = any ? box.getUnion (child->getBounds()) : child->getBounds();
            any = true;
        }
    for (auto* child : content->getChildren())
        child->setTopLeftPosition (child->getPosition() - box.getPosition());
    content->setSize (box.getWidth(), box.getHeight());

    // The list takes the parent's height less 200 scaled pixels: a parent of 900 at scale 1 gives
    // 700. A parent too low for that gives 0, not a negative height. The dialog is then fitted
    // around the new size.
    viewport->setSize (viewport->getWidth(), juce::jmax (0, (int) (getParentAreaHeight() - 200.0 * s)));
    fitToChildren (true, false);
}

// The tiles in display order, as of the last filterModules call. The pointers belong to the picker
// and must not be used after it is destroyed.
std::vector<moduleunit*> moduleselect::getShownTiles() const
{
    return shownTiles;
}
