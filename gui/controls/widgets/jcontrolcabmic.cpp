/*
 * Draws a speaker cabinet with its selectable recording positions, and a picture of the chosen
 * microphone, both read from archives below the shared folder. In each control binding 0 holds the
 * archive name as a string, and renderImage opens the archive again whenever it finds one. For the
 * cabinet, that render also fills the positions map, which paintOverlay draws and the mouse
 * handlers search. A click reports the position number under map name 1, the same name that the
 * render asks for the current selection.
 */
#include "gui/controls/widgets/jcontrolcabmic.h"

#include "circuits/framework/boundedxml.h"
#include "engine/modulepresets.h"
#include "presets/archivepathpolicy.h"
#include "presets/imageeffects.h"
#include "gui/controls/widgets/jcontrolcombo.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <cmath>

namespace
{
const juce::Colour ringColour { 0xff08d8b0u };
const juce::Colour selectedFill { 0xccffffffu };
const juce::Colour otherFill { 0x77ffffffu };

// Every position of a picture lies on it; the nearest within this many
// pixels is the one under the mouse.
constexpr float hoverRadius = 9.0f;

// The kind brings its own slashes: folder "composite ir", kind "/cabs/" and name "A" give
// "/composite ir/cabs/A" below the shared folder.
juce::String folderBelowShared (const juce::String& irFolder, const char* kind, const juce::String& name)
{
    return sharedFolderPath + "/" + irFolder + kind + name;
}

// Names come from presets and host state: they may only name an archive of
// their own folder.
bool isPlainContentName (const juce::String& name)
{
    return name.isNotEmpty() && qv::isContainedEntryName (name);
}

void ellipseAround (juce::Graphics& g, float cx, float cy, float diameter, float thickness)
{
    g.drawEllipse (cx - diameter * 0.5f, cy - diameter * 0.5f, diameter, diameter, thickness);
}
} // namespace

//==============================================================================
jControlCab::jControlCab()
{
    // The bubbles of this control are its own (positions); the value tip
    // would delete them on every move.
    tipsEnabled = false;
}

jControlCab::~jControlCab()
{
    cabArchive.reset();
    displayImage = {};
    selectedDot = {};
    irFolder.clear();
    positions.clear();
}

bool jControlCab::followsSiblingChanges (jControl*)
{
    return true;
}

// Strips slashes and backslashes from both ends, so "/my ir/" becomes "my ir". An empty name, or
// one that fails the containment check, gives the default folder.
juce::String jControlCab::cleanIrFolder (const juce::String& text)
{
    const auto trimmed = text.trimCharactersAtStart ("\\/").trimCharactersAtEnd ("\\/");
    if (trimmed.isEmpty() || ! qv::isContainedEntryName (trimmed))
        return "composite ir";
    return trimmed;
}

// An empty result means the name was refused, and renderImage then opens nothing.
juce::String jControlCab::cabinetPath (const juce::String& name) const
{
    if (! isPlainContentName (name))
        return {};

    auto path = folderBelowShared (irFolder, "/cabs/", name);
    // The bytes are the UTF-8 form of a-umlaut, which is stored as a plain "a" in archive names.
    // The two replacements after it map older cabinet names to one archive, ignoring case.
    path = path.replace (juce::String (juce::CharPointer_UTF8 ("\xc3\xa4")), "a");
    path = path.replace ("80'S 7410", "7410 Prototype", true);
    path = path.replace ("Early 7410", "7410 Prototype", true);
    return path;
}

juce::String jControlCab::describeConePosition (double xp, double yp, double distance)
{
    // Positions are percentages with the centre at (50, 50). The squared distance is compared with
    // squared radii of 1, 14, 20, 29 and 39, which saves the root. For (60, 60) it is 200, just
    // over 196, so the text is "Cone inner".
    const double d2 = (xp - 50.0) * (xp - 50.0) + (yp - 50.0) * (yp - 50.0);
    juce::String text;
    if (d2 <= 1.0)
        text = "Cap middle";
    else if (d2 <= 196.0)
        text = "Cap";
    else if (d2 <= 400.0)
        text = "Cone inner";
    else if (d2 <= 841.0)
        text = "Cone middle";
    else if (d2 <= 1521.0)
        text = "Cone outer";
    else
        text = "Outside cone";

    if (distance > 0.0)
        text << " (" << juce::String (distance, 1) << " inches from grill)";
    return text;
}

void jControlCab::renderImage()
{
    controlImage.clear (controlImage.getBounds());

    const auto value = bindings.empty() ? juce::var() : bindings[0].value;
    // With any other kind of value the picture and positions of the last load stay and are drawn
    // again below.
    if (value.isString())
    {
        const auto path = cabinetPath (value.toString());
        cabArchive.reset();
        if (path.isNotEmpty() && sharedFolderPath.isNotEmpty())
            cabArchive = openModuleArchive (path, nullptr);

        displayImage = {};
        positions.clear();
        // The old number may not exist in the new cabinet, so hover starts afresh.
        hoverPosition = -1;

        // Position 0 stands when there is no listener or no second map name to ask for.
        selectedPosition = 0;
        if (listener != nullptr && getMapName (1).isNotEmpty())
            selectedPosition = static_cast<int> (listener->ask ("jControl", getMapName (1), {}, {}));

        if (cabArchive != nullptr)
        {
            juce::Image picture;
            if (useCabImage)
            {
                picture = cabArchive->getImage ("cab", false, 1.0f);
                genericCone = false;
            }
            else
            {
                if (auto* gui = getArchive())
                    picture = gui->getImage ("generic_speaker_cone.png", false, 1.0f);
                genericCone = true;
            }

            displayImage = scaleImageToFit (picture, getWidth(), getHeight());
            // Centres the fitted picture: 300 wide with a picture of 200 gives 50. The positions
            // below add the same offsets, so they must be computed after this.
            offsetX = (controlImage.getWidth() - displayImage.getWidth()) / 2;
            offsetY = (controlImage.getHeight() - displayImage.getHeight()) / 2;

            const auto metaText = cabArchive->readEntryAsString ("meta.xml");
            std::unique_ptr<juce::XmlElement> meta;
            if (metaText.isNotEmpty())
                meta = qv::parseBoundedXml (metaText);

            if (meta != nullptr)
            {
                for (auto* rec : meta->getChildWithTagNameIterator ("recording"))
                {
                    double xp = 0.0, yp = 0.0;
                    if (rec->hasAttribute ("pos"))
                    {
                        // The text is split at its first space, and parsing a number stops at the
                        // comma: "30, 70" gives 30 and 70.
                        const auto pos = rec->getStringAttribute ("pos", "50, 50");
                        xp = pos.getDoubleValue();
                        yp = pos.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();
                    }
                    else
                    {
                        xp = rec->getDoubleAttribute ("percent_x", 0.0);
                        yp = rec->getDoubleAttribute ("percent_y", 0.0);
                    }

                    recordingPosition p;
                    // Percent of the picture, then moved into control coordinates: 25 percent of a
                    // width of 200 with an offset of 10 gives 60.
                    p.x = static_cast<float> (displayImage.getWidth() * xp * 0.01 + offsetX);
                    p.y = static_cast<float> (displayImage.getHeight() * yp * 0.01 + offsetY);
                    // The wording fits the generic cone only, so positions on a cabinet's own
                    // picture have no description. The default distance of -100 leaves out the
                    // part about inches.
                    if (genericCone)
                        p.description = describeConePosition (xp, yp, rec->getDoubleAttribute ("distance", -100.0));

                    // Keyed by the recording's number; a repeated number replaces the earlier
                    // entry.
                    positions[rec->getIntAttribute ("number", -1)] = p;
                }
            }
        }
    }

    if (displayImage.isValid())
        copyImageAt (controlImage, displayImage, offsetX, offsetY);

    if (glassyHighlight)
        drawBackdrop (controlImage);
}

void jControlCab::paintOverlay (juce::Graphics& g)
{
    if (! showPositions)
        return;

    // Fetched at the first paint that needs it and then kept. While it is missing, the ring and
    // the plain dot still mark the selection.
    if (! selectedDot.isValid())
        if (auto* gui = getArchive())
            selectedDot = gui->getImage ("selected_dot.png", false, 1.0f);

    const float r = static_cast<float> (3.0 * getGUIScaling (this));
    bool hoverRinged = false;

    for (const auto& [number, p] : positions)
    {
        // Cut to whole pixels in the same way as the selected marker below, so dot, ring and
        // picture share one centre.
        const float cx = static_cast<float> (static_cast<int> (p.x));
        const float cy = static_cast<float> (static_cast<int> (p.y));

        if (number == selectedPosition)
        {
            g.setColour (selectedFill);
        }
        else if (number == hoverPosition)
        {
            g.setColour (ringColour);
            ellipseAround (g, cx, cy, 2.7f * r + 1.0f, 1.0f);
            ellipseAround (g, cx, cy, 2.7f * r, 1.0f);
            hoverRinged = true;
            g.setColour (otherFill);
        }
        else
        {
            g.setColour (otherFill);
        }
        g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    }

    // Drawn after the loop so that the selected marker lies above neighbouring dots.
    const auto selected = positions.find (selectedPosition);
    if (selectedPosition >= 0 && selected != positions.end())
    {
        const int cx = static_cast<int> (selected->second.x);
        const int cy = static_cast<int> (selected->second.y);
        // Images are drawn with the alpha of the current colour, so without this the dot picture
        // would come out as faint as the last fill.
        g.setOpacity (1.0f);
        if (selectedDot.isValid())
            g.drawImageAt (selectedDot, cx - selectedDot.getWidth() / 2, cy - selectedDot.getHeight() / 2);
        // One ring shows at a time: it moves to another position under the mouse and returns to
        // the selected one when hover ends there.
        if (! hoverRinged)
        {
            g.setColour (ringColour);
            ellipseAround (g, (float) cx, (float) cy, 2.7f * r + 1.5f, 1.0f);
            ellipseAround (g, (float) cx, (float) cy, 2.7f * r + 0.5f, 1.0f);
        }
    }
}

int jControlCab::findPositionAt (juce::Point<float> p) const
{
    int best = -1;
    bool found = false;
    float bestDistance = 0.0f;
    // Ascending numbers with a strict comparison: a tie keeps the lower one.
    for (const auto& [number, pos] : positions)
    {
        const float d = p.getDistanceFrom ({ pos.x, pos.y });
        if (! found || d < bestDistance)
        {
            found = true;
            best = number;
            bestDistance = d;
        }
    }
    // Gives -1 for an empty map or when the nearest position is 9 pixels away or more. With
    // positions 4 and 6 pixels away, the one at 4 wins.
    return found && bestDistance < hoverRadius ? best : -1;
}

void jControlCab::showPositionBubble (juce::Point<int> where)
{
    const auto found = positions.find (hoverPosition);
    const auto lead = hoverPosition == selectedPosition ? "Currently selected recording position:\n"
                                                        : "Click to select recording position:\n";
    showMessageBubble (lead + (found != positions.end() ? found->second.description : juce::String()), where);
}

void jControlCab::controlMouseMove (const juce::MouseEvent& e)
{
    if (! showPositions)
        return;
    hoverPosition = findPositionAt (e.position);
    // The hover ring belongs to paintOverlay, so a repaint shows it without loading the cabinet
    // again.
    repaint();
    if (hoverPosition < 0)
        deleteTipBubble();
    else
        showPositionBubble (e.getPosition());
}

void jControlCab::controlMouseEnter (const juce::MouseEvent&)
{
    hoverPosition = -1;
}

void jControlCab::controlMouseExit (const juce::MouseEvent&)
{
    hoverPosition = -1;
}

void jControlCab::controlMouseDown (const juce::MouseEvent& e)
{
    // A press without a move before it (a touch) picks what lies under it.
    if (showPositions)
        hoverPosition = findPositionAt (e.position);

    if (! showPositions || hoverPosition < 0)
    {
        // A click that hits no position goes to the parent, with its coordinates converted to the
        // parent's space.
        if (auto* parent = getParentComponent())
            parent->mouseDown (e.getEventRelativeTo (parent));
        return;
    }

    if (listener != nullptr)
        listener->say ("jControl", getMapName (1), hoverPosition, {});
    // Set here as well as reported, so the mark moves at once instead of waiting for a render to
    // ask for the selection.
    selectedPosition = hoverPosition;
    repaint();
    showPositionBubble (e.getPosition());
}

//==============================================================================
jControlMikes::jControlMikes() = default;

jControlMikes::~jControlMikes()
{
    micArchive.reset();
    irFolder.clear();
}

bool jControlMikes::isDisplayOnly()
{
    return true;
}

bool jControlMikes::followsSiblingChanges (jControl*)
{
    return true;
}

// Takes the maker's name out, ignoring case, and shortens "(Lowcut M)" to "(M)". A name with none
// of these comes back unchanged.
juce::String jControlMikes::fallbackMicrophoneName (const juce::String& name)
{
    return name.replace ("Neumann ", "", true)
        .replace ("Royer ", "", true)
        .replace ("Shure ", "", true)
        .replace ("(Lowcut M)", "(M)", true);
}

void jControlMikes::renderImage()
{
    controlImage.clear (controlImage.getBounds());
    juce::Image picture;

    const auto value = bindings.empty() ? juce::var() : bindings[0].value;
    if (value.isString())
    {
        const auto name = value.toString();
        micArchive.reset();
        if (isPlainContentName (name) && sharedFolderPath.isNotEmpty())
        {
            micArchive = openModuleArchive (folderBelowShared (irFolder, "/mikes/", name), nullptr);
            if (micArchive == nullptr)
            {
                // The maker's name is only in the presets, never in the archive.
                const auto fallback = fallbackMicrophoneName (name);
                // Checked again because the replacements can leave nothing, as when the name was
                // only a maker's name and a space.
                if (isPlainContentName (fallback))
                    micArchive = openModuleArchive (folderBelowShared (irFolder, "/mikes/", fallback), nullptr);
            }
        }
        if (micArchive != nullptr)
            picture = micArchive->getImage ("mike", false, 1.0f);
    }

    const int w = controlImage.getWidth(), h = controlImage.getHeight();
    if (picture.isValid())
    {
        // The picture is blended, so this black shows through its transparent parts and fills the
        // margins around it.
        if (glassyHighlight)
            fillImage (controlImage, juce::Colour (0xff000000u));
        const auto fitted = scaleImageToFit (picture, w, h);
        blendImageOverAt (controlImage, fitted, w / 2 - fitted.getWidth() / 2, h / 2 - fitted.getHeight() / 2);
    }
    else if (glassyHighlight)
    {
        juce::Graphics g (controlImage);
        g.fillAll (juce::Colour (0xaa555555u));
    }

    if (glassyHighlight)
        drawBackdrop (controlImage);
}
