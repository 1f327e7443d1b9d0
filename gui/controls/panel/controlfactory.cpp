// The builders of a panel: the table of control types and the loaders that
// walk a description through it. They live apart from the rest of the panel
// because the table refers to every control type's reader: code that only
// uses a panel (the controls' sibling refresh, dialogs, tests of the panel's
// plumbing) then links without the whole set of control classes.

#include "gui/controls/panel/jcontrolpanel.h"

#include "circuits/framework/boundedxml.h"
#include "circuits/framework/showalert.h"
#include "presets/imagebounds.h"
#include "presets/imageeffects.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <memory>

namespace
{
using reader = jControl* (jControlPanel::*) (jSimpleArchive*, juce::XmlElement*);

struct controlType
{
    const char* tag;
    reader read;
};

// Tested in this order, by equality ignoring case: "jControlButton" and
// "jControlButtonText" are two types, as are "jControlMeters" and
// "jControlMetersStandard".
const controlType controlTypes[] = {
    { "jControlFilmstrip", &jControlPanel::readFilmstrip },
    { "jControlTextDisplay", &jControlPanel::readTextDisplay },
    { "jControlFileSelector", &jControlPanel::readFileSelector },
    { "jControlMeters", &jControlPanel::readMeters },
    { "jControlNeedleDisplay", &jControlPanel::readNeedleDisplay },
    { "jControlButton", &jControlPanel::readButton },
    { "jControlButtonText", &jControlPanel::readButtonText },
    { "jControlTextLabel", &jControlPanel::readTextLabel },
    { "jControlDecoration", &jControlPanel::readDecoration },
    { "jControlImageButton", &jControlPanel::readImageButton },
    { "jControlImageSlider", &jControlPanel::readImageSlider },
    { "jControlHSlider", &jControlPanel::readHSlider },
    { "jControlVSlider", &jControlPanel::readVSlider },
    { "jControlComboFolderWildcard", &jControlPanel::readComboFolderWildcard },
    { "jControlComboBoxText", &jControlPanel::readComboBoxText },
    { "jControlCab", &jControlPanel::readCab },
    { "jControlMikes", &jControlPanel::readMikes },
    { "jControlSlideshow", &jControlPanel::readSlideshow },
    { "jControlLED", &jControlPanel::readLED },
    { "jControlGroup", &jControlPanel::readGroup },
    { "jControlColouredField", &jControlPanel::readColouredField },
    { "jControlTextEditor", &jControlPanel::readTextEditor },
    { "jControlFSlaunch", &jControlPanel::readFSlaunch },
    { "jControlTGpicker", &jControlPanel::readTGpicker },
    { "jControlCloneSelector", &jControlPanel::readCloneSelector },
    { "jControlDropDown", &jControlPanel::readDropDown },
    { "jControlBuildInfo", &jControlPanel::readBuildInfo },
    { "jControlTunerUI", &jControlPanel::readTunerUI },
    { "jControlCPUguage", &jControlPanel::readCPUguage },
    { "jControlMetersStandard", &jControlPanel::readMetersStandard },
    { "jControlNumberNotification", &jControlPanel::readNumberNotification },
    { "jControlDecal", &jControlPanel::readDecal },
    { "jGraph", &jControlPanel::readGraph },
};

// Attributes that name archive entries (images, filmstrips, typefaces) in
// every control type.
const char* const entryNameAttributes[] = { "filmstrip_p", "bg", "bgHover", "bgFocused", "bgDisabled", "bgError",
                                            "typeface" };

// Types whose cTopLabel names an entry or a folder rather than a caption.
bool topLabelNamesEntry (const juce::String& tag)
{
    return tag.equalsIgnoreCase ("jControlDropDown") || tag.equalsIgnoreCase ("jControlFileSelector");
}
} // namespace

jControl* jControlPanel::createControl (const juce::String& tag, jSimpleArchive* controlArchive,
                                        juce::XmlElement* element)
{
    // Readers read their images from the archive; without one (and without
    // an element) there is nothing to build from.
    if (element == nullptr || controlArchive == nullptr)
        return nullptr;

    const controlType* type = nullptr;
    for (const auto& candidate : controlTypes)
        if (tag.equalsIgnoreCase (candidate.tag))
        {
            type = &candidate;
            break;
        }
    if (type == nullptr)
        return nullptr;

    // A description is data from a file: the names it gives stay inside the
    // archive, whatever the reader then does with them.
    for (const char* attribute : entryNameAttributes)
        if (! checkEntryName (element->getStringAttribute (attribute), "the entry"))
            return nullptr;
    if (topLabelNamesEntry (tag) && ! checkEntryName (element->getStringAttribute ("cTopLabel"), "the entry"))
        return nullptr;

    // Only the new control is looked at: pruning the whole list for each
    // one made building a panel take the cube of its controls.
    auto* control = (this->*(type->read)) (controlArchive, element);
    if (control != nullptr && control->getParentComponent() != this)
    {
        pruneControls();
        return nullptr;
    }
    return control;
}

//==============================================================================

bool jControlPanel::loadPanel (jSimpleArchive* source, const juce::String& entryName, const juce::String& customization,
                               const juce::String& labelColourText, const juce::String& relativeArchivePath,
                               double xOffset, double yOffset)
{
    backgroundName = {};
    if (entryName.isEmpty() || sharedFolderPath.isEmpty() || source == nullptr)
        return false;
    if (! checkEntryName (entryName, "the panel description"))
        return false;

    paintedSinceLoad = false;
    pictureBytes = 0;

    // Every picture of the panel, its background, its controls' art and
    // what is scaled for them, is counted against one budget while it is
    // built; the pictures past it are told in one notice.
    const auto archiveName = juce::File (source->getPath()).getFileName();
    const auto panelName = archiveName.isEmpty() ? entryName : archiveName + "/" + entryName;
    qv::PanelPictureBudget pictures (panelName);
    struct Counted
    {
        jControlPanel& panel;
        const qv::PanelPictureBudget& pictures;
        ~Counted() { panel.pictureBytes = pictures.getUsedBytes(); }
    } counted { *this, pictures };

    const auto root = source->readXml (entryName, false, xOffset, yOffset);
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("jControlPanel"))
        return false;

    int cx = root->getIntAttribute ("cx", 0);
    int cy = root->getIntAttribute ("cy", 0);
    bPanelUsesPerspective = root->getBoolAttribute ("bPanelUsesPerspective", false);

    auto useOwnBackground = [&] {
        backgroundName = root->getStringAttribute ("background");
        backgroundImage = {};
        if (backgroundName.isNotEmpty() && checkEntryName (backgroundName, "the background"))
            backgroundImage = source->getImage (backgroundName, false, 1.0f);
    };

    if (customization.isEmpty())
    {
        useOwnBackground();
    }
    else
    {
        backgroundImage = {};
        if (customization.startsWithIgnoreCase ("%REL%"))
        {
            const auto rest = customization.replace ("%REL%", "", true);
            const auto place = qv::fileForPath (relativeArchivePath);
            if (rest.isNotEmpty() && relativeArchivePath.isNotEmpty() && place.exists()
                && checkEntryName (rest, "the customization image"))
            {
                std::unique_ptr<jSimpleArchive> other;
                if (place.isDirectory())
                    other = std::make_unique<jSimpleArchiveDirectory> (place.getFullPathName());
                else
                    other = std::make_unique<jSimpleArchive> (place.getFullPathName());
                const auto image = other->getImage (rest, false, 1.0f);
                if (image.isValid())
                    backgroundImage = scaleImageToFit (image, cx, cy);
            }
        }
        else if (checkEntryName (customization, "the customization image"))
        {
            // A size of 0 is "not given" to the store, which then keeps the
            // image's own size.
            int width = cx >= 1 ? cx : -1, height = cy >= 1 ? cy : -1;
            backgroundImage = qv::getCustomizationImage (customization, width, height);
            if (backgroundImage.isValid())
            {
                cx = width;
                cy = height;
                backgroundName = "customizations/" + customization;
            }
        }
        if (! backgroundImage.isValid())
            useOwnBackground();
    }

    if (backgroundImage.isValid())
    {
        cx = backgroundImage.getWidth();
        cy = backgroundImage.getHeight();
    }

    fillColour = juce::Colour::fromString (root->getStringAttribute ("col", "00ff00ff"));
    labelColour = labelColourText.isEmpty() ? juce::Colour (0x00000000u) : juce::Colour::fromString (labelColourText);

    const bool sizeGiven = cx >= 1 && cy >= 1;
    cx = juce::jmax (0, cx);
    cy = juce::jmax (0, cy);

    generatedBackground = {};
    if (root->getBoolAttribute ("background_look_and_feel", false) && sizeGiven)
    {
        if (auto* quorvane = dynamic_cast<lookAndFeelQuorvane*> (&getLookAndFeel()))
            quorvane->createPanelBackground (generatedBackground, this, source, cx, cy, true);
        else
            renderPanelBackground (generatedBackground,
                                   getLookAndFeel().findColour (juce::AlertWindow::backgroundColourId), cx, cy, -1,
                                   0.25f, 2.0f);
    }

    setSize (cx, cy);

    if (const int count = root->getNumChildElements(); count > maxControls)
    {
        const auto text = "The panel " + qv::shownOnOneLine (panelName) + " describes " + juce::String (count)
                          + " controls, more than the " + juce::String (maxControls)
                          + " a panel may hold: it is shown without them.";
        if (qv::isFirstTellingInSession (text))
            notify (text);
    }
    else
        for (auto* child : root->getChildIterator())
        {
            if (child->getTagName().equalsIgnoreCase ("TextButton"))
                addTextButton (*child);
            else
                createControl (child->getTagName(), source, child);
        }

    setSize (cx, cy);
    if (! sizeGiven)
        sizeToChildrenUnion();
    return sizeGiven;
}

bool jControlPanel::loadOwnPanel (const juce::String& entryName)
{
    return loadPanel (archive, entryName, {}, {}, {}, 0.0, 0.0);
}

bool jControlPanel::loadSingleControl (const juce::String& xmlText)
{
    auto element = qv::parseBoundedXml (xmlText);
    if (element == nullptr)
        return false;
    element->setAttribute ("x", 0);
    element->setAttribute ("y", 0);
    if (createControl (element->getTagName(), archive, element.get()) == nullptr)
        return false;
    sizeToChildrenUnion();
    return true;
}

bool jControlPanel::showSingleControl (const juce::String& xmlText)
{
    loadSingleControl (xmlText);
    setVisible (true);
    return true;
}
