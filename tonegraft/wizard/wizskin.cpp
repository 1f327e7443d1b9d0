/*
 * Lists the skin files for one kind of clone, lays them out as clickable thumbnails and stores the
 * one the player clicks. All of it goes through the page's SkinChoice: the grid reads the clone
 * kind from it, a clicked piece writes its name to it, and the highlight and the Next button read
 * that name back, so no piece keeps a selected flag. The page hears of a click through a change
 * message. Entering the page rebuilds the grid from disk, so files added since the last visit
 * appear.
 */
#include "tonegraft/wizard/wizskin.h"

#include "clones/clonefileaccess.h"
#include "clones/clonelibrary.h"
#include "engine/cloninginterface.h"
#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/wizardframe.h"

#include <algorithm>

//==============================================================================
skinPiece::skinPiece (const juce::String& skinName, const juce::Image& thumbnail, const SkinChoice& c)
    : name (skinName), image (thumbnail), choice (c)
{
}

// Compares the full relative path exactly, so the stored skin must be spelled just as listSkins()
// returned it.
bool skinPiece::isSelected() const { return name == choice.getSkin(); }

juce::Rectangle<int> skinPiece::getImageArea() const
{
    const int w = std::max (getWidth() - 4, 0);
    const int h = std::max (getHeight() - 4, 0);
    // Pedal faces fill their cell; amp faceplates sit inside a margin.
    if (choice.getCloneType() == SkinPageBase::stompCloneType)
        return { -3, -3, w + 10, h + 10 };
    // An amp piece of 230 x 115 gives w 226 and h 111, so the image is 196 x 81 with 17 pixels
    // free on each side. The stomp case above instead reaches 3 pixels past each edge. The max
    // calls keep a piece without a size from giving a negative area.
    return { 17, 17, std::max (w - 30, 0), std::max (h - 30, 0) };
}

void skinPiece::mouseEnter (const juce::MouseEvent&)
{
    // repaint() only marks the area for a later paint, so that paint sees the new flag although it
    // is set afterwards.
    if (! hovered && getParentComponent() != nullptr)
        getParentComponent()->repaint();
    hovered = true;
}

void skinPiece::mouseExit (const juce::MouseEvent&)
{
    if (hovered && getParentComponent() != nullptr)
        getParentComponent()->repaint();
    hovered = false;
}

void skinPiece::mouseDown (const juce::MouseEvent&)
{
    choice.choose (name);
    // The previous choice's highlight is on a sibling.
    if (getParentComponent() != nullptr)
        getParentComponent()->repaint();
    // Sent after choose(), and delivered later on the message thread, so the page finds the new
    // skin already stored when it updates Next.
    sendChangeMessage();
}

void skinPiece::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    if (isSelected())
    {
        g.setColour (juce::Colour (selectedFill));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (juce::Colour (selectedOutline));
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
    }
    else if (hovered)
    {
        g.setColour (juce::Colour (hoverFill));
        g.fillRoundedRectangle (r, 4.0f);
    }
    if (image.isValid())
    {
        // An image is drawn with the opacity of the current colour, so it is set here instead of
        // being left to whichever fill ran before.
        g.setOpacity (1.0f);
        g.drawImage (image, getImageArea().toFloat(), juce::RectanglePlacement::centred);
    }
}

//==============================================================================
SkinPageBase::SkinPageBase (float scale, SkinChoice c, int backX, const juce::String& pageImageName)
    : genWizardPage (scale), choice (std::move (c))
{
    backButton.setBounds (backX, 530, 100, 24);
    nextButton.setBounds (602, 530, 100, 24);
    for (auto* b : { &backButton, &nextButton })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (10);
    // The false keeps ownership of content with the page, where it is a plain member that the
    // viewport must not delete.
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);
    setPageImage (pageImageName);
    // The grid takes its column width from the viewport, so the viewport needs its bounds before
    // the first buildGrid().
    resized();
}

SkinPageBase::~SkinPageBase()
{
    // Members go in reverse order, content before viewport, so the viewport lets go of it first.
    viewport.setViewedComponent (nullptr, false);
}

void SkinPageBase::resized()
{
    viewport.setBounds (25, 120, 700, 360);
}

skinPiece* SkinPageBase::getPiece (int index) const
{
    return index >= 0 && index < (int) pieces.size() ? pieces[(size_t) index].get() : nullptr;
}

juce::File SkinPageBase::customizationsFolder()
{
    const auto shared = kvtTG::sharedDataFolder();
    // Without a shared folder the result is an empty File, which listSkins() answers with an empty
    // list.
    return shared == juce::File() ? juce::File() : shared.getChildFile ("presets/customizations");
}

juce::StringArray SkinPageBase::listSkins (int cloneType)
{
    juce::StringArray names;
    const auto root = customizationsFolder();
    if (root == juce::File())
        return names;
    // Every kind other than stomp, -1 included, uses the amp folder.
    const auto folder = root.getChildFile (cloneType == stompCloneType ? "tg_stomps" : "tg_amps");
    if (! folder.isDirectory())
        return names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        const auto fileName = entry.getFile().getFileName();
        if (fileName.startsWith ("GUIx2 ") || fileName.startsWith ("thumbnail ")
            || fileName.endsWithIgnoreCase (".txt"))
            continue;
        // Relative to the customizations root and not to the folder searched, so the name keeps
        // its "tg_amps" or "tg_stomps" part and any subfolder.
        names.add (entry.getFile().getRelativePathFrom (root));
        // The cap ends the directory walk itself, which bounds the time spent in a huge folder;
        // the sort then orders only what was gathered.
        if (names.size() >= maxSkins)
            break;
    }
    // The file system lists in no particular order; the player looks for a
    // skin by its name.
    names.sortNatural();
    return names;
}

void SkinPageBase::onEnter()
{
    buildGrid();
}

void SkinPageBase::buildGrid()
{
    const int type = choice.getCloneType();
    const bool stomp = type == stompCloneType;
    const int columns = stomp ? 5 : 3;
    // The 10 is the scroll bar's thickness. With the 700 wide viewport, amps get 690 / 3 = 230 per
    // column and pieces of 230 x 115; stomps get 690 / 5 = 138 and pieces of 91 x 172.
    const int w = (viewport.getWidth() - 10) / columns;
    const int hb = stomp ? (int) ((double) w * 1.25) : w;
    const int pieceW = stomp ? (int) (0.66 * (double) w) : w;
    const int pieceH = stomp ? hb : (int) (0.5 * (double) hb);

    // content only refers to the pieces, which the vector owns, so they are detached before being
    // deleted.
    content.removeAllChildren();
    pieces.clear();

    int column = 0, row = 0, right = 0, bottom = 0;
    for (const auto& name : listSkins (type))
    {
        kvtTG::cloneCacheContents skin;
        // Only the library lookup gets forward slashes. The piece keeps the name as listed, since
        // that is what it stores and compares.
        skin.cSkin = name.replaceCharacter ('\\', '/');
        const auto image = kvtTG::getCloneLibrary().getCloneThumbnail (skin, (int) ((float) w * guiScale),
                                                                        (int) ((float) hb * guiScale));
        auto piece = std::make_unique<skinPiece> (name, image, choice);
        piece->addChangeListener (this);
        piece->setBounds (w * column, pieceH * row, pieceW, pieceH);
        content.addAndMakeVisible (*piece);
        right = std::max (right, piece->getRight());
        bottom = std::max (bottom, (row + 1) * pieceH);
        pieces.push_back (std::move (piece));
        if (++column == columns)
        {
            column = 0;
            ++row;
        }
    }
    // The viewport scrolls by this size: ten amp skins make four rows, 460 high against the 360
    // visible. With no skins it is 0 x 0.
    content.setBounds (0, 0, right, bottom);
    // A skin chosen on an earlier visit enables Next at once, without a new click.
    nextButton.setEnabled (choice.getSkin().isNotEmpty());
}

void SkinPageBase::buttonClicked (juce::Button* b)
{
    auto* frame = getFrame();
    if (frame == nullptr)
        return;
    if (b == &backButton)
        frame->setTargetIndex (frame->getCurrentIndex() - 1);
    else if (b == &nextButton)
        frame->setTargetIndex (frame->getCurrentIndex() + 1);
    else
        return;
    frame->showRequestedPage();
}

void SkinPageBase::changeListenerCallback (juce::ChangeBroadcaster*)
{
    nextButton.setEnabled (choice.getSkin().isNotEmpty());
}

//==============================================================================
namespace
{
// The functions hold a reference to the record, so it must outlive the page. They read it at each
// call, so a clone type changed on an earlier page counts at the next onEnter().
SkinChoice recordChoice (clonerWizardData& record)
{
    SkinChoice c;
    c.cloneType = [&record] { return record.cloneType; };
    c.skin = [&record] { return record.skin; };
    c.setSkin = [&record] (const juce::String& name) { record.skin = name; };
    return c;
}
} // namespace

// The base is built before the member record is bound, so the choice is made from the parameter r.
tgWizSkin::tgWizSkin (float scale, clonerWizardData& r)
    : SkinPageBase (scale, recordChoice (r), 40, "wiz_skin.svg"), record (r)
{
}

void tgWizSkin::onEnter()
{
    // The mode is set at each showing of the page, before the grid is built; without an engine the
    // grid still works.
    if (record.cloning != nullptr)
        record.cloning->setMode (4);
    SkinPageBase::onEnter();
}

scAssemblerWizSkin::scAssemblerWizSkin (float scale, SkinChoice templateChoice)
    : SkinPageBase (scale, std::move (templateChoice), 45, "wiz_sc_assembler_skin.svg")
{
}
