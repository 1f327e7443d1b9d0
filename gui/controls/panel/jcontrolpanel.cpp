/*
 * Looks after a panel's controls once they are created and supplies the pieces their readers
 * share. applyCommonAttributes configures a control from its XML element, parents it, lists it and
 * makes the panel its listener. The controls list holds plain pointers and owns nothing: JUCE's
 * child list decides which controls still exist, so code that walks the list first compares
 * addresses with the children. Values go out through broadcastValue, are looked up with
 * getMappedValue and are pulled anew by refreshControls. Entry names and typeface data taken from
 * a description are checked before use, and refusals are told through notify.
 */
#include "gui/controls/panel/jcontrolpanel.h"
#include "presets/archivepathpolicy.h"

#include "circuits/framework/showalert.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/controls/base/notificationqueue.h"
#include "gui/controls/base/textproperties.h"
#include "gui/controls/widgets/jcontroltextlabel.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace
{
// A typeface entry larger than this is not a typeface a panel should load.
constexpr size_t maxTypefaceBytes = 32u * 1024u * 1024u;
// Caps what one packed entry may expand to in memory, because a small compressed entry can unpack
// to a very large one.
constexpr juce::int64 maxUnpackedTypefaceBytes = 64 * 1024 * 1024;

// Reads one UTF-16 character, taking a second unit when the first is a surrogate. For example
// 0xd83d then 0xde00 gives 0x10000 + ((0x3d << 10) | 0x200) = 0x1f600.
juce::juce_wchar readTypefaceChar (juce::InputStream& in)
{
    // The cast through 16 bits stops a negative short from being sign-extended, which would put
    // units from 0x8000 up outside the range tested next.
    auto n = (juce::uint32) (juce::uint16) in.readShort();
    if (n >= 0xd800 && n <= 0xdfff)
    {
        const auto next = (juce::uint32) (juce::uint16) in.readShort();
        n = 0x10000 + (((n - 0xd800) << 10) | (next - 0xdc00));
    }
    return (juce::juce_wchar) n;
}

// JUCE's reader trusts the glyph and kerning counts of the stream and loops
// over them even when the data has run out, so a damaged entry would hang the
// panel. The counts are checked against what the unpacked stream holds first.
bool isPlausibleTypefaceStream (const juce::MemoryBlock& packed)
{
    juce::MemoryInputStream source (packed, false);
    juce::GZIPDecompressorInputStream unzipped (source);
    juce::MemoryOutputStream unpacked;
    // Unpacking stops at the cap, so a larger stream is judged by its first 64 MiB alone.
    unpacked.writeFromInputStream (unzipped, maxUnpackedTypefaceBytes);
    if (unpacked.getDataSize() < 16)
        return false;

    juce::MemoryInputStream in (unpacked.getData(), unpacked.getDataSize(), false);
    // These header fields are read only to bring the stream to the glyph count; their order and
    // sizes must match what juce::CustomTypeface reads.
    in.readString();
    in.readBool();
    in.readBool();
    in.readFloat();
    readTypefaceChar (in);

    // The smallest glyph takes 2 + 4 + 1 = 7 bytes, so with 700 bytes left a count of 101 is
    // refused before the loop starts.
    const int glyphCount = in.readInt();
    // Each glyph takes at least a character, a width and an end marker.
    if (glyphCount <= 0 || (juce::int64) glyphCount > in.getNumBytesRemaining() / 7)
        return false;
    // The glyphs have varying lengths, so the kerning count can only be reached by reading through
    // each of them.
    for (int i = 0; i < glyphCount; ++i)
    {
        if (in.isExhausted())
            return false;
        readTypefaceChar (in);
        in.readFloat();
        juce::Path path;
        path.loadPathFromStream (in);
    }
    const int kerningCount = in.readInt();
    // A kerning pair takes at least two 2-byte characters and a 4-byte float: 80 bytes left allow
    // at most 10 pairs. Zero pairs is valid.
    return kerningCount >= 0 && (juce::int64) kerningCount <= in.getNumBytesRemaining() / 8;
}

// A function-local static is built on first use, so the lock is ready even for a caller that runs
// while other static objects are still being constructed.
std::mutex& customizationSourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

qv::CustomizationImageSource& customizationSource()
{
    static qv::CustomizationImageSource source;
    return source;
}
} // namespace

namespace qv
{
void setCustomizationImageSource (CustomizationImageSource source)
{
    const std::lock_guard<std::mutex> lock (customizationSourceMutex());
    customizationSource() = std::move (source);
}

// width and height go in as the wanted size and may be changed by the source; loadPanel reads them
// back as the panel's size. With no source set they stay as passed and the image is null.
juce::Image getCustomizationImage (const juce::String& name, int& width, int& height)
{
    // The source is copied under the lock and called after its release, so a slow source holds up
    // nobody and one that calls setCustomizationImageSource does not deadlock.
    CustomizationImageSource source;
    {
        const std::lock_guard<std::mutex> lock (customizationSourceMutex());
        source = customizationSource();
    }
    return source ? source (name, width, height) : juce::Image();
}
} // namespace qv

//==============================================================================

jControlPanel::jControlPanel (juce::Component* ownerComponent, jSimpleArchive* panelArchive)
    : archive (panelArchive), owner (ownerComponent)
{
    guiPlatform = getGUIPlatform (owner);
    setGUIScaling (this, owner != nullptr ? getGUIScaling (owner) : 1.0);
}

// The panel deletes its children itself, both listed controls and the buttons from addTextButton,
// so none of them may be owned elsewhere as well.
jControlPanel::~jControlPanel()
{
    // The controls point at this panel as their listener: they go first.
    controls.clear();
    // Removing children triggers childrenChanged; with the watched component forgotten first,
    // teardown causes no repaints.
    watchedComponent = nullptr;
    deleteAllChildren();
}

//==============================================================================

void jControlPanel::parentHierarchyChanged()
{
    // JUCE calls this when the panel or one of its ancestors changes parent, which can alter the
    // panel's position in the tree, so the path is rebuilt from scratch.
    std::vector<int> path;
    computeIndexPath (this, path);
    indexPath.assign (path.begin(), path.end());
}

void jControlPanel::childrenChanged()
{
    // getComponent returns null once the watched component has been deleted, so it may die before
    // the panel.
    if (auto* watched = watchedComponent.getComponent())
        watched->repaint();
}

// Paints from back to front: generated background, background image, fill colour, then
// paintOverBackground. The fill covers the whole panel, so an opaque one hides both pictures;
// loadPanel's default "00ff00ff" has alpha 0 and paints nothing.
void jControlPanel::paint (juce::Graphics& g)
{
    if (generatedBackground.isValid())
        g.drawImageAt (generatedBackground, 0, 0);
    if (backgroundImage.isValid())
        g.drawImageAt (backgroundImage, 0, 0);
    if (fillColour.getAlpha() != 0)
        g.fillAll (fillColour);
    paintOverBackground (g);
    // loadPanel clears this flag, so it tells whether the panel has been painted since its last
    // load began.
    paintedSinceLoad = true;
}

void jControlPanel::childBoundsChanged (juce::Component*)
{
    if (auto* watched = watchedComponent.getComponent())
        watched->repaint();
}

void jControlPanel::paintOverBackground (juce::Graphics&) {}

void jControlPanel::buttonClicked (juce::Button*) {}

void jControlPanel::buttonStateChanged (juce::Button*) {}

// applyCommonAttributes makes the panel the listener of its controls, so their messages arrive
// here. This version drops them and ask answers void; jControlAnywhere overrides both.
void jControlPanel::say (const juce::String&, const juce::var&, const juce::var&, const juce::var&) {}

juce::var jControlPanel::ask (const juce::String&, const juce::var&, const juce::var&, const juce::var&)
{
    return {};
}

// The panel is also its controls' automationListener; these three versions ignore the gestures and
// values that arrive.
void jControlPanel::beginAutomationGesture (int) {}

void jControlPanel::automationValueChanged (int, float) {}

void jControlPanel::endAutomationGesture (int) {}

bool jControlPanel::isPluginInstance()
{
    return false;
}

//==============================================================================
// The factory's shared pieces

controldescription jControlPanel::readControlDescription (const juce::XmlElement* element)
{
    controldescription d;
    // Without an element the caller gets a default-built description, not the attribute defaults
    // below.
    if (element == nullptr)
        return d;

    d.tag = element->getTagName();
    d.cTopLabel = element->getStringAttribute ("cTopLabel");
    d.cBottomLabel = element->getStringAttribute ("cBottomLabel");
    d.fLabelSize = element->getDoubleAttribute ("fLabelSize", 11.0);
    d.fLabelSizeHorizScale = element->getDoubleAttribute ("fLabelSizeHorizScale", 1.0);
    // Colours are written as ARGB hex: the default is white with alpha 0xbc, about 74% opaque.
    d.colLabel = element->getStringAttribute ("colLabel", "BCffffff");
    d.bBoldFont = element->getBoolAttribute ("bBoldFont", false);
    d.fMovedOnScreenCoeff = element->getDoubleAttribute ("fMovedOnScreenCoeff", 1.0);
    d.typeface = element->getStringAttribute ("typeface");

    // The attribute's presence counts, not its value: bSAVE_HUE_MODIFIERS="0" also has the
    // adjustment fields read. Without it they keep their built-in defaults.
    d.colourAdjustmentPresent = element->hasAttribute ("bSAVE_HUE_MODIFIERS");
    if (d.colourAdjustmentPresent)
    {
        d.bEnableNewHue = element->getBoolAttribute ("bEnableNewHue", false);
        d.cColNewHue = element->getStringAttribute ("cColNewHue", "ffffff00");
        d.fBlendNewHue = element->getDoubleAttribute ("fBlendNewHue", 1.0);
        d.bEnableSaturation = element->getBoolAttribute ("bEnableSaturation", false);
        d.fSaturation = element->getDoubleAttribute ("fSaturation", 1.0);
        d.bEnableColouredExposure = element->getBoolAttribute ("bEnableColouredExposure", false);
        d.fColouredExposure = element->getDoubleAttribute ("fColouredExposure", 1.0);
        d.bEnableOverallExposure = element->getBoolAttribute ("bEnableOverallExposure", false);
        d.fOverallExposure = element->getDoubleAttribute ("fOverallExposure", 1.0);
        d.bEnableTransparencyAdjust = element->getBoolAttribute ("bEnableTransparencyAdjust", false);
        d.fTransparencyAdjustFactor = element->getDoubleAttribute ("fTransparencyAdjustFactor", 1.0);
    }
    return d;
}

// Gives a control the settings that all types share, then attaches it to the panel. createControl
// discards a control whose parent is not this panel, and the parenting is done here. Without an
// element the settings are skipped but the control is still attached.
void jControlPanel::applyCommonAttributes (jControl* control, juce::XmlElement* element)
{
    if (control == nullptr)
        return;

    if (element != nullptr)
    {
        control->description = readControlDescription (element);
        control->labelColour = juce::Colour::fromString (control->description.colLabel);
        // Called once both the description and the label colour are in place, so an override can
        // rely on them; the bindings are not filled from the element yet.
        control->descriptionApplied();

        // Guarantees binding 0, which the front() calls below need.
        if (control->bindings.empty())
            control->bindings.emplace_back();
        {
            auto& main = control->bindings.front();
            // fMin switches the whole float range on: an element with only fMax keeps the limits,
            // value and type its binding already had. With fMin="0" fMax="10" and nothing more,
            // the value starts at 0.5.
            if (element->hasAttribute ("fMin"))
            {
                main.fMin = element->getDoubleAttribute ("fMin", 0.0);
                main.fMax = element->getDoubleAttribute ("fMax", 1.0);
                main.value = element->getDoubleAttribute ("fInitialValue", 0.5);
                main.fLog = element->getDoubleAttribute ("fLog", -1.0);
                main.isInteger = false;
            }
            // Done last, so an element with both limits ends as an integer.
            if (element->hasAttribute ("iMin"))
            {
                main.iMin = element->getIntAttribute ("iMin", 0);
                main.iMax = element->getIntAttribute ("iMax", 1);
                main.value = element->getIntAttribute ("iInitialValue", 0);
                main.isInteger = true;
            }
        }

        if (element->hasAttribute ("cEnablementMapName"))
            control->setEnablement (element->getStringAttribute ("cEnablementMapName"),
                                    element->getIntAttribute ("iEnablementRequiredValue", 1),
                                    element->getDoubleAttribute ("fEnablementFadeCoeff", 0.33));
        if (element->hasAttribute ("cMapNameNotifications"))
            control->setNotificationMapName (element->getStringAttribute ("cMapNameNotifications"));

        control->bindings.front().fTipMin = element->getDoubleAttribute ("fTipMin", 0.0);
        control->bindings.front().fTipMax = element->getDoubleAttribute ("fTipMax", 0.0);

        // setMapName may append binding 1, so no reference is kept over it.
        control->setMapName (element->getStringAttribute ("MapName"), 0);
        control->setMapName (element->getStringAttribute ("MapName2nd"), 1);

        control->tipformat = element->getStringAttribute ("tipformat");
        // The lines name the steps of an integer binding. Descriptions give
        // them as the lines of tipformat; a tipformat_integer attribute of
        // their own is taken when an element carries one.
        control->tipformat_integer = juce::StringArray::fromLines (
            element->getStringAttribute ("tipformat_integer", control->tipformat));

        // A module's enable switch follows the module even when the
        // description forgot to make it poll.
        if (control->getMapName (0).equalsIgnoreCase ("MODULE_ENABLE") && ! element->hasAttribute ("iTimer"))
            element->setAttribute ("iTimer", 100);

        // A MODULE_ENABLE control without the attribute was given 100 just above, in the element
        // itself, and so passes this test too.
        if (element->hasAttribute ("iTimer"))
        {
            // iTimer keeps the number as written while the interval is floored: -5 stays -5 here
            // but polls at 0.
            control->iTimer = element->getIntAttribute ("iTimer", 0);
            // A negative interval is no interval: JUCE would poll every
            // millisecond.
            control->setPollingInterval (juce::jmax (0, (int) control->iTimer));
        }

        // Only a number equal to 1 centres the text; "true" reads as the integer 0 and does not.
        control->bCentreText = element->getIntAttribute ("bCentreText", 0) == 1;

        if (element->hasAttribute ("bOversample"))
        {
            control->bOversample = element->getBoolAttribute ("bOversample", false);
            control->refresh();
        }
        if (element->hasAttribute ("fHoverEmphasis"))
            control->fHoverEmphasis = element->getDoubleAttribute ("fHoverEmphasis", 0.0);
    }

    if (control->getParentComponent() != this)
        addAndMakeVisible (control);
    else
        control->setVisible (true);

    // Without an owner the panel itself is the target, so the pointer is never null.
    control->notificationTarget = owner != nullptr ? owner : this;
    control->listener = this;
    control->automationListener = this;

    // A control may pass through here more than once; a second entry would make it receive each
    // broadcast twice and would survive removeControl as a stale pointer.
    if (std::find (controls.begin(), controls.end(), control) == controls.end())
        controls.push_back (control);
}

// Replaces the label's colour with the panel's but keeps the label's own alpha: "80ffffff" under
// an opaque red panel colour becomes "80ff0000". It rewrites the element, so it has to run before
// applyCommonAttributes reads colLabel.
void jControlPanel::applyPanelLabelColour (juce::XmlElement* element)
{
    // Alpha 0 stands for no panel colour; loadPanel sets it when it is given no colour text.
    if (element == nullptr || labelColour.getAlpha() == 0)
        return;
    const auto own = juce::Colour::fromString (element->getStringAttribute ("colLabel", "0xff000000"));
    element->setAttribute ("colLabel", labelColour.withAlpha (own.getAlpha()).toString());
}

// Finds a typeface by family and weight, from the cache or else from the archive. The weight comes
// from the bold argument, not from the name: "Inter Bold" with bold false becomes family "Inter"
// and looks for "Inter Regular.ctf" first. Returns null after a notice when nothing loads.
juce::Typeface::Ptr jControlPanel::getTypeface (const juce::String& requestedName, bool bold,
                                                jSimpleArchive* typefaceArchive)
{
    juce::String name = requestedName;
    if (name.isEmpty())
        name = bold ? "Inter Bold" : "Inter Regular";

    juce::String family = name;
    for (const char* weight : { " Bold", " Regular", " Variable" })
        if (name.endsWithIgnoreCase (weight))
        {
            family = name.upToLastOccurrenceOf (" ", false, false);
            break;
        }

    // The archive is not part of the key, so a typeface loaded once also answers requests that
    // name another archive.
    for (const auto& entry : typefaceCache)
        if (entry.family.equalsIgnoreCase (family) && entry.bold == bold)
            return entry.typeface;

    if (! checkEntryName (family, "the typeface"))
        return nullptr;

    // Sets the order of preference. A bold request falls back to the regular, variable and plain
    // entries, and what it finds is cached as the bold face.
    juce::StringArray candidates;
    if (bold)
        candidates.add (family + " Bold.ctf");
    candidates.add (family + " Regular.ctf");
    candidates.add (family + " Variable.ctf");
    candidates.add (family + ".ctf");

    juce::Typeface::Ptr typeface;
    if (typefaceArchive != nullptr)
        if (auto stream = typefaceArchive->createInputStreamForFirst (candidates))
        {
            juce::MemoryBlock packed;
            // Asking for one byte more than the limit tells an entry of exactly the limit, which
            // is accepted, from a longer one, which would otherwise be cut short unnoticed.
            stream->readIntoMemoryBlock (packed, (ssize_t) (maxTypefaceBytes + 1));
            if (packed.getSize() <= maxTypefaceBytes && isPlausibleTypefaceStream (packed))
            {
                // The stream reads from packed without copying it, so packed has to outlive it.
                juce::MemoryInputStream in (packed, false);
                typeface = new juce::CustomTypeface (in);
            }
        }

    // Also reached when there is no archive. Failures are not cached, so the next request tries
    // again and notifies again.
    if (typeface == nullptr)
    {
        notify ("Could not load typeface " + family);
        return nullptr;
    }
    typefaceCache.push_back ({ family, typeface, bold });
    return typeface;
}

// Picks the picture variant for a control's horizontal place, from "_A" at the right edge to "_J"
// at the left. "_E" is the answer when perspective is off or the panel is too narrow.
juce::String jControlPanel::getPerspectiveSuffix (int x, int cx, bool filmstrip, jSimpleArchive* scaleArchive)
{
    if (! bPanelUsesPerspective)
        return "_E";

    const int width = getWidth();
    if (scaleArchive == nullptr)
        scaleArchive = getArchive();
    const double scale = scaleArchive != nullptr ? scaleArchive->getScale() : 1.0;
    // The filmstrip limit grows with the archive's scale, while the other one is a fixed 384 that
    // the width must exceed.
    const bool wideEnough = filmstrip ? (double) width >= 285.0 * scale : width > 384;
    if (! wideEnough)
        return "_E";

    const int centre = x + cx / 2;
    const int tenth = width / 10;
    static const char* const suffixes[] = { "_A", "_B", "_C", "_D", "_E", "_F", "_G", "_H", "_I" };
    // Takes the highest tenth that the centre has reached. In a panel 1000 wide, x = 200 and cx =
    // 100 give centre 250, so k = 2 and suffixes[7], "_H"; a centre of 50 falls through to "_J".
    for (int k = 9; k >= 1; --k)
        if (centre >= k * tenth)
            return suffixes[9 - k];
    return "_J";
}

// The first match wins: the control's own label, then toggle, then group, then momentary. bToggle
// counts as true when absent, so bUseInfo3 matters only beside an explicit false bToggle.
juce::String jControlPanel::getModeText (const juce::XmlElement* element)
{
    if (element == nullptr)
        return "Toggle";
    const auto label = element->getStringAttribute ("cTopLabel");
    if (label.isNotEmpty())
        return label;
    if (element->getBoolAttribute ("bToggle", true))
        return "Toggle";
    if (element->getBoolAttribute ("bUseInfo3", false))
        return "Group button";
    return "Momentary";
}

double jControlPanel::getArchiveScale()
{
    auto* a = getArchive();
    return a != nullptr ? a->getScale() : 1.0;
}

// Tells the user about a refused name, so callers just stop. createControl also passes the empty
// text of absent attributes, so an empty name has to be accepted or controls that omit one could
// not be built.
bool jControlPanel::checkEntryName (const juce::String& name, const juce::String& what)
{
    if (qv::isContainedEntryName (name))
        return true;
    notify ("The GUI description names " + what + " \"" + name
            + "\", which lies outside its archive folder. Names must be relative and without \"..\"; "
              "it was not loaded.");
    return false;
}

// Deletes a control and returns null, so a caller can give up with a single return statement.
jControl* jControlPanel::dropControl (jControl* control)
{
    if (control == nullptr)
        return nullptr;
    // The entry goes before the object does, so nothing that runs during the deletion finds a
    // dying control in the list. A control not yet listed is fine too.
    controls.erase (std::remove (controls.begin(), controls.end(), control), controls.end());
    delete control;
    pruneControls();
    return nullptr;
}

//==============================================================================
// Controls and values

jSimpleArchive* jControlPanel::getArchive()
{
    return archive != nullptr ? archive : guiArchive;
}

// Compares the name of binding 0 only, ignoring case, and returns the first match in list order; a
// control that has the name as its second binding is not found.
jControl* jControlPanel::findControl (const juce::String& name)
{
    pruneControls();
    for (auto* control : controls)
        if (control->getMapName (0).equalsIgnoreCase (name))
            return control;
    return nullptr;
}

void jControlPanel::removeControl (const juce::String& name)
{
    if (auto* control = findControl (name))
    {
        // findControl took the pointer from this same list, so the search succeeds and the
        // iterator can be erased. Only the first control of that name goes.
        controls.erase (std::find (controls.begin(), controls.end(), control));
        delete control;
    }
}

void jControlPanel::getControls (std::vector<jControl*>& out)
{
    pruneControls();
    // The result is a snapshot: it does not shrink when controls are deleted later. A caller that
    // passes the panel's own list already has the answer.
    if (&out != &controls)
        out = controls;
}

void jControlPanel::pruneControls()
{
    // Only the addresses are compared: an entry may point at a control that
    // other code deleted already.
    std::unordered_set<const juce::Component*> children;
    for (auto* child : getChildren())
        children.insert (child);
    controls.erase (std::remove_if (controls.begin(), controls.end(),
                                    [&children] (jControl* c) {
                                        // The cast gives the address of the Component base, the
                                        // form in which the set holds the children. A control
                                        // moved to another parent is dropped from the list as
                                        // well, though it still exists.
                                        return children.count (static_cast<const juce::Component*> (c)) == 0;
                                    }),
                    controls.end());
}

juce::var jControlPanel::getMappedValue (const juce::String& name)
{
    pruneControls();
    // Searches from the newest control to the oldest, so the last one added wins. Only void means
    // no answer: a value of 0 or an empty text ends the search.
    for (size_t i = controls.size(); i-- > 0;)
    {
        const auto value = controls[i]->getBindingValue (name);
        if (! value.isVoid())
            return value;
    }
    return {};
}

// Offers the value to the controls from last to first. With 5 controls, if the one at index 4
// removes three others, the size is 2, so indexes 3 and 2 are skipped and 1 and 0 still get it.
void jControlPanel::broadcastValue (const juce::String& name, const juce::var& value)
{
    pruneControls();
    // A control reacting to the value may remove others: the index is
    // checked against the list as it is at each step.
    for (size_t i = controls.size(); i-- > 0;)
        if (i < controls.size())
            controls[i]->updateValue (name, value);
}

// Has controls fetch their values again: all of them, or with onlyAffected those whose
// followsSiblingChanges agrees.
void jControlPanel::refreshControls (bool onlyAffected)
{
    for (size_t i = controls.size(); i-- > 0;)
    {
        if (i >= controls.size())
            continue;
        auto* control = controls[i];
        // Pulling a value may delete other controls, so each pointer is checked against the
        // children just before use instead of once at the start. Erasing at i moves only entries
        // already visited.
        if (getIndexOfChildComponent (control) < 0)
        {
            controls.erase (controls.begin() + (std::ptrdiff_t) i);
            continue;
        }
        if (! onlyAffected || control->followsSiblingChanges (control))
            control->pullValue();
    }
}

void jControlPanel::sendAllValues()
{
    pruneControls();
    // Sending a value can change the list, so the loop walks a copy; the child test then skips
    // controls that have gone meanwhile.
    const auto snapshot = controls;
    for (auto* control : snapshot)
        if (getIndexOfChildComponent (control) >= 0)
            control->sendValue (true, 0);
}

void jControlPanel::reloadControls (const juce::String& name)
{
    pruneControls();
    // As in sendAllValues, a copy is walked. The child test must stay left of getMapName, which
    // would otherwise read a deleted control. Unlike removeControl, this reaches every control
    // with the name.
    const auto snapshot = controls;
    for (auto* control : snapshot)
        if (getIndexOfChildComponent (control) >= 0 && control->getMapName (0).equalsIgnoreCase (name))
            control->reload();
}

void jControlPanel::dimTextLabels()
{
    pruneControls();
    // Walks the live list, so setTextColour must not add or remove controls.
    for (auto* control : controls)
        if (auto* label = dynamic_cast<jControlTextLabel*> (control))
            label->setTextColour (juce::Colour (0xffb7b7b7u));
}

// Chooses how a message is shown: an alert without an owner, a dialog over the owner on the
// message thread, and the notification queue from other threads, where components must not be
// touched.
void jControlPanel::notify (const juce::String& message)
{
    if (owner == nullptr)
    {
        showAlert (message);
        return;
    }
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        showNotificationDialog (owner, message, qv::notificationTitle, getArchive());
        return;
    }
    qv::queueNotificationFor (owner, message);
}

// Sizes the panel to its visible children and repeats the left and top margins on the far sides.
// One child at (10, 5) of 100 x 40 has right 110 and bottom 45, so the panel becomes 120 x 50.
// Without visible children it becomes 0 x 0.
void jControlPanel::sizeToChildrenUnion()
{
    int left = 0, top = 0, right = 0, bottom = 0;
    for (auto* child : getChildren())
    {
        if (! child->isVisible())
            continue;
        const auto b = child->getBounds();
        // All four at zero means no child has been taken yet; starting from the first child's
        // bounds keeps the origin out of the union.
        if (left == 0 && top == 0 && right == 0 && bottom == 0)
        {
            left = b.getX();
            top = b.getY();
            right = b.getRight();
            bottom = b.getBottom();
        }
        else
        {
            left = juce::jmin (left, b.getX());
            top = juce::jmin (top, b.getY());
            right = juce::jmax (right, b.getRight());
            bottom = juce::jmax (bottom, b.getBottom());
        }
    }
    setSize (juce::jmax (0, left + right), juce::jmax (0, top + bottom));
}

// Adds a plain JUCE button, which is a child but not in controls: it gets no broadcasts, and
// findControl does not see it. The destructor's deleteAllChildren frees it.
void jControlPanel::addTextButton (const juce::XmlElement& element)
{
    const auto label = element.getStringAttribute ("label", "<error>");
    auto* button = new juce::TextButton (label, {});
    button->setButtonText (label);
    addAndMakeVisible (button);
    button->setBounds (element.getIntAttribute ("x", 0), element.getIntAttribute ("y", 0),
                       element.getIntAttribute ("cx", 0), element.getIntAttribute ("cy", 0));
    // Clicks arrive at buttonClicked, which does nothing in this class.
    button->addListener (this);
}
