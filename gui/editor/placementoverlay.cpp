/*
 * Lets the user point at a gap and click to place a module there. Starting a placement loads the
 * glows and thumbnails; mouse moves then ask the editor which sub-chain and position lie under the
 * pointer, and painting and clicking both act on that stored answer. The result leaves as the
 * message given to close(). A start has to come before the pointing, because without an editor the
 * sub-chain stays -1 and a click cancels.
 */
#include "gui/editor/placementoverlay.h"

#include "engine/engine.h"
#include "presets/imageeffects.h"
#include "gui/editor/enginegui.h"
#include "presets/simplearchive.h"

#include <memory>

namespace
{
std::unique_ptr<jSimpleArchive> openArchive (const juce::String& path)
{
    // The absolute-path test comes first because juce::File expects an absolute path. Anything
    // that is not an existing directory goes to the plain archive class.
    if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
        return std::make_unique<jSimpleArchiveDirectory> (path);
    return std::make_unique<jSimpleArchive> (path);
}
} // namespace

moduleselectoverlay::moduleselectoverlay (juce::Component* owner, genericlistener* l, jSimpleArchive* a)
    : jpseudomodaldialog (owner, l, a, "Module select")
{
    // The editor stays fully visible under the layer: no dimming, no frame,
    // no bars.
    setOverlayTransparent();
    setBarsHidden (true, true);
    setBounds (getParentArea());
}

moduleselectoverlay::~moduleselectoverlay()
{
    stopTimer();
}

void moduleselectoverlay::startInsert (jEngineGUI* e, const ModuleLibraryEntry& moduleEntry)
{
    start (e, moduleEntry, false);
}

void moduleselectoverlay::startMove (jEngineGUI* e, const ModuleLibraryEntry& moduleEntry)
{
    start (e, moduleEntry, true);
}

void moduleselectoverlay::start (jEngineGUI* e, const ModuleLibraryEntry& moduleEntry, bool move)
{
    editor = e;
    // The safe pointer turns null when the editor is deleted while the raw one keeps its old
    // address, so both are tested before the editor is used.
    editorComponent = e;
    entry = moduleEntry;
    moveMode = move;

    verticalMarker = e != nullptr ? e->getPedalGlow() : juce::Image();
    horizontalMarker = e != nullptr ? e->getRackGlow() : juce::Image();

    // Cleared first, so that an entry without an archive path doesn't keep the thumbnails of an
    // earlier placement.
    pedalThumbnail = {};
    rackThumbnail = {};
    if (entry.archivePath.isNotEmpty())
    {
        const auto archive = openArchive (entry.archivePath);
        pedalThumbnail = archive->getImage ("pedal_thumb.png", true);
        rackThumbnail = archive->getImage ("rack_thumb.png", true);
    }

    // The trailing space is part of the test: "splitter A" counts as a splitter, "Splitter" alone
    // does not.
    splitter = entry.name.startsWithIgnoreCase ("Splitter ");
    cachedMarker = {};
    cacheCentre = { -1, -1 };
    cacheVertical = false;
    blinkOn = true;
    startTimer (blinkIntervalMs);
}

void moduleselectoverlay::show()
{
    jpseudomodaldialog::show();
    setBounds (getParentArea());
}

// Sub-chain 0 needs a pedal panel, 1 and 2 need a rack panel. With -1 both halves fail, so a point
// outside the sub-chains is refused.
bool moduleselectoverlay::isPositionAllowed() const noexcept
{
    return (subChain == 0 && entry.hasPedalPanel) || ((subChain == 1 || subChain == 2) && entry.hasRackPanel);
}

bool moduleselectoverlay::splitterBlocked() const
{
    if (! splitter || editorComponent == nullptr || editor == nullptr)
        return false;
    return ! editor->getEngine().isModuleOutsideBranch (editor->getCurrentChain(), subChain, position);
}

// Position and sub-chain are reset before the editor is asked, so a vanished editor leaves -1 and
// no stale target. The last argument of findModuleAtPoint tells whether the point differs from the
// previous one; re-entering at the same point passes false.
void moduleselectoverlay::trackMouse (juce::Point<int> p)
{
    const bool moved = p != mousePosition;
    mousePosition = p;

    subChain = -1;
    position = -1;
    marker = {};
    if (editorComponent != nullptr && editor != nullptr)
    {
        const auto editorPoint = editorComponent->getLocalPoint (this, p);
        editor->findModuleAtPoint (editorPoint, subChain, position, moved);
        marker = editor->getInsertionMarkerBounds (this, position, false);
        // Zero width hides the glow in paint(), while the thumbnail keeps following the mouse.
        if (splitterBlocked())
            marker.setWidth (0);
    }
    repaint();
}

void moduleselectoverlay::mouseMove (const juce::MouseEvent& event)
{
    trackMouse (event.getPosition());
}

void moduleselectoverlay::mouseEnter (const juce::MouseEvent& event)
{
    trackMouse (event.getPosition());
}

// Only the marker is emptied. The mouse position and sub-chain stay, so the thumbnail or refusal
// text remains at the last point.
void moduleselectoverlay::mouseExit (const juce::MouseEvent&)
{
    marker.setWidth (0);
    repaint();
}

void moduleselectoverlay::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (editorComponent != nullptr && editor != nullptr)
        editor->forwardMouseWheel (event, wheel);
}

// Acts on what the last mouse move or enter found, without asking the editor again. An insert
// sends the UUID first, so position and sub-chain are its second and third values, but the first
// and second of a move.
void moduleselectoverlay::mouseDown (const juce::MouseEvent&)
{
    if (! isPositionAllowed())
    {
        close ("Cancel");
        return;
    }
    if (splitterBlocked())
    {
        closeWithDone();
        return;
    }
    if (moveMode)
        close ("Move module", position, subChain);
    else
        close ("Insert UUID", entry.uuid, position, subChain);
}

// Each tick flips the glow, so at 200 ms a full on-off cycle takes 400 ms.
void moduleselectoverlay::timerCallback()
{
    blinkOn = ! blinkOn;
    repaint();
}

void moduleselectoverlay::paint (juce::Graphics& g)
{
    if (mousePosition.x < 0 || mousePosition.y < 0 || subChain < 0)
        return;

    const bool allowed = isPositionAllowed();
    if (allowed && marker.getWidth() > 0 && blinkOn)
    {
        // A centre at the very left edge is moved inwards: a marker at x 0 with width 2 has centre
        // 1 and is drawn around 6.
        int cx = marker.getX() + marker.getWidth() / 2;
        if (cx < 2)
            cx += 5;
        const int cy = marker.getY() + marker.getHeight() / 2;
        const bool vertical = marker.getWidth() < marker.getHeight();

        // Orientation and centre are the cache's key. Blinking and mouse moves within the same gap
        // reuse the image; another gap drops it and has it composed again below.
        if (vertical != cacheVertical || juce::Point<int> (cx, cy) != cacheCentre)
        {
            cachedMarker = {};
            cacheVertical = vertical;
            cacheCentre = { cx, cy };
        }

        const auto& glow = vertical ? verticalMarker : horizontalMarker;
        auto* owner = getHost();
        if (glow.isValid() && ! cachedMarker.isValid() && owner != nullptr)
        {
            // What the editor itself paints under the gap (its children, the
            // module views and this layer, left out), lit by the glow.
            const auto centre = owner->getLocalPoint (this, juce::Point<int> (cx, cy));
            const juce::Rectangle<int> area (centre.x - glow.getWidth() / 2, centre.y - glow.getHeight() / 2,
                                             glow.getWidth(), glow.getHeight());
            juce::Image composed (juce::Image::ARGB, glow.getWidth(), glow.getHeight(), true,
                                  juce::SoftwareImageType());
            {
                juce::Graphics ig (composed);
                // Shifts the owner's coordinates so that the area's corner falls on the image's
                // origin. With a 40 by 100 glow centred on (200, 150) the area starts at (180,
                // 100), and the origin becomes (-180, -100).
                ig.setOrigin (-area.getPosition());
                // Where the glow overhangs the owner's edge, the clip keeps the owner from
                // painting and the image stays transparent there.
                ig.reduceClipRegion (owner->getLocalBounds());
                owner->paint (ig);
            }
            const auto source = glow.convertedToFormat (juce::Image::ARGB);
            blendImageMultiplyAdd (composed, source, vertical ? 1.5f : 0.5f, 0, 0);
            blendImageAdd (composed, source, vertical ? 0.125f : 0.5f, 0, 0);
            cachedMarker = composed;
            ++compositions;
        }

        if (cachedMarker.isValid())
            g.drawImageAt (cachedMarker, cx - cachedMarker.getWidth() / 2, cy - cachedMarker.getHeight() / 2);
    }

    if (allowed)
    {
        const auto& thumb = subChain == 0 ? pedalThumbnail : rackThumbnail;
        if (thumb.isValid())
            g.drawImageAt (thumb, mousePosition.x - thumb.getWidth() / 2, mousePosition.y - thumb.getHeight() / 2);
    }
    else
    {
        g.setColour (juce::Colours::white);
        g.drawSingleLineText (getRefusalText(), mousePosition.x + 30, mousePosition.y + 30);
    }
}
