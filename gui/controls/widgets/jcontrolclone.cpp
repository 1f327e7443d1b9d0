/*
 * Draws a small screen with the picture and name of the clone whose path binding 0 holds, and
 * offers a popup list for changing it. lookUp turns the path into name and picture and keeps them;
 * valueChanged and renderImage both go through it, so a redraw with an unchanged path reads
 * neither library nor file. A click fills the menu from listClones, and the menu's later answer
 * runs choose, which stores the path, sends it and refreshes the display.
 */
#include "gui/controls/widgets/jcontrolclone.h"

#include "clones/clonefileaccess.h"
#include "clones/clonelibrary.h"

jControlCloneSelector::jControlCloneSelector()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    tipformat = "%s";
}

jControlCloneSelector::~jControlCloneSelector() = default;

void jControlCloneSelector::setLook (juce::Colour text, juce::Colour background, double size,
                                     juce::Typeface::Ptr face)
{
    textColour = text;
    backgroundColour = background;
    // A size of 0 or less falls back to 14; renderImage multiplies it by the GUI scale.
    fontSize = size > 0.0 ? size : 14.0;
    typeface = face;
    refresh();
}

bool jControlCloneSelector::refreshWhenUnchanged()
{
    return false;
}

void jControlCloneSelector::lookUp()
{
    const auto path = bindings.empty() ? juce::String() : bindings[0].value.toString();
    // The flag lets the first call through even for an empty path, which already equals the
    // initial shownPath.
    if (lookedUp && path == shownPath)
        return;
    lookedUp = true;
    shownPath = path;
    // Cleared before the early return, so an empty or unreadable path never leaves the previous
    // clone on show.
    shownName.clear();
    thumbnail = {};
    if (path.isEmpty())
        return;

    kvtTG::cloneCacheContents record;
    if (kvtTG::getCloneLibrary().findCloneInfo (path, record))
        shownName = record.cName;

    // The picture the clone carries in its own package; none for a clone
    // the library cannot read.
    juce::MemoryBlock bytes;
    if (kvtTG::isSafeClonePath (path) && kvtTG::readCloneBytes (path, bytes))
    {
        juce::MemoryBlock png;
        kvtTG::CloneMetadata meta;
        kvtTG::extractCloneEmbeddedFiles (bytes, thumbnail, png, meta);
        if (shownName.isEmpty() && meta.count ("name") != 0)
            shownName = meta["name"];
    }
    // Last choice after the library record and the package's own name: an entry name of
    // "british_crunch.tg" gives "british_crunch".
    if (shownName.isEmpty())
        shownName = kvtTG::cloneEntryName (path).upToLastOccurrenceOf (".", false, false);
}

void jControlCloneSelector::valueChanged()
{
    lookUp();
    markImageStale();
    refresh();
}

void jControlCloneSelector::renderImage()
{
    lookUp();
    const float scale = (float) getGUIScaling (this);
    const auto W = (float) controlImage.getWidth(), H = (float) controlImage.getHeight();
    controlImage.clear (controlImage.getBounds());
    juce::Graphics g (controlImage);
    const auto area = juce::Rectangle<float> (0.0f, 0.0f, W, H);
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (area, 4.0f * scale);
    g.setColour (hovered ? textColour.withAlpha (0.7f) : textColour.withAlpha (0.35f));
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f * scale, 1.0f);

    const float margin = 4.0f * scale;
    float textLeft = margin * 2.0f;
    if (thumbnail.isValid())
    {
        // The height fills the control between the margins and the width follows the picture's
        // proportions: at scale 1 and H 40, a 200 by 100 picture becomes 64 by 32 and the text
        // starts at 72.
        const float h = H - 2.0f * margin;
        const float w = h * (float) thumbnail.getWidth() / (float) thumbnail.getHeight();
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (thumbnail, juce::Rectangle<float> (margin, margin, w, h), juce::RectanglePlacement::centred);
        textLeft = margin * 2.0f + w;
    }

    // The drop-down arrow.
    const float arrow = 5.0f * scale, ax = W - margin * 2.0f - arrow, ay = H * 0.5f;
    juce::Path p;
    // The triangle points down; at scale 1 and W 200 its upper edge runs from 187 to 197.
    p.addTriangle (ax, ay - arrow * 0.5f, ax + arrow * 2.0f, ay - arrow * 0.5f, ax + arrow, ay + arrow * 0.5f);
    g.setColour (textColour);
    g.fillPath (p);

    juce::Font font = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    font.setHeight ((float) fontSize * scale);
    g.setFont (font);
    g.drawFittedText (shownName, juce::Rectangle<float> (textLeft, 0.0f, ax - textLeft - margin, H).toNearestInt(),
                      juce::Justification::centredLeft, 2, 0.8f);
}

void jControlCloneSelector::listClones (juce::StringArray& paths, juce::StringArray& names) const
{
    paths.clear();
    names.clear();
    std::vector<kvtTG::cloneCacheContents> records;
    kvtTG::getCloneLibrary().listClones (true, true, false, records, false);
    for (const auto& r : records)
    {
        paths.add (r.cCompositedPath);
        names.add (r.cName);
    }
}

void jControlCloneSelector::choose (const juce::String& path)
{
    if (bindings.empty() || path.isEmpty())
        return;
    // Written first, because lookUp, reached through valueChanged, reads the path back from the
    // binding.
    bindings[0].value = path;
    sendValue (true, 0);
    valueChanged();
}

void jControlCloneSelector::controlMouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    juce::StringArray paths, names;
    listClones (paths, names);
    juce::PopupMenu menu;
    // Ids are the index plus 1, as a dismissed JUCE menu answers 0; id 3 stands for paths[2].
    for (int i = 0; i < paths.size(); ++i)
        menu.addItem (i + 1, names[i], true, paths[i].equalsIgnoreCase (shownPath));
    if (paths.isEmpty())
        menu.addItem (-1, "No clones installed", false, false);
    // The menu answers later, when the control may be gone. The paths are captured by value, so an
    // id still fits the list that was shown.
    juce::Component::SafePointer<jControlCloneSelector> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self, paths] (int chosen) {
        if (self != nullptr && chosen >= 1 && chosen <= paths.size())
            self->choose (paths[chosen - 1]);
    });
}
