// The readers of the display, indicator and launcher controls: text display,
// file selector, meters, needle display, slideshow, LED, group, coloured
// field, decal, text editor, folder launcher, clone picker and drop-down.

#include "gui/controls/panel/jcontrolpanel.h"
#include "gui/controls/panel/readerattributes.h"

#include "presets/archivepathpolicy.h"
#include "presets/imageeffects.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/widgets/jcontrolfileselector.h"
#include "gui/controls/widgets/jcontrolled.h"
#include "gui/controls/widgets/jcontrolclone.h"
#include "gui/controls/widgets/jcontrollaunchers.h"
#include "gui/controls/widgets/jcontrolmeters.h"
#include "gui/controls/widgets/jcontroltextdisplay.h"
#include "gui/controls/widgets/jcontroltexteditor.h"
#include "presets/simplearchive.h"

namespace
{
// An image of the archive named by a description, or none. Names that would
// leave the archive's folder are refused (and reported by the panel).
juce::Image readImage (jControlPanel& panel, jSimpleArchive* archive, const juce::String& name, float factor)
{
    // The order matters: a missing archive or an empty name returns quietly, and only a real name
    // reaches checkEntryName, which notifies the user when it refuses one. Readers can therefore
    // pass an absent attribute straight in without raising a message.
    if (archive == nullptr || name.isEmpty() || ! panel.checkEntryName (name, "an image"))
        return {};
    auto image = archive->getImage (name, false, factor);
    // Pictures without an alpha channel, such as plain RGB ones, are converted so that every valid
    // image leaving here has the same ARGB layout. An invalid image is passed on as it is.
    if (image.isValid() && image.getFormat() != juce::Image::ARGB)
        image = image.convertedToFormat (juce::Image::ARGB);
    return image;
}

} // namespace

//==============================================================================
jControl* jControlPanel::readTextDisplay (jSimpleArchive* readerArchive, juce::XmlElement* element)
{
    // The archive given to the reader wins; otherwise getArchive supplies the panel's own or the
    // global one. The result can still be null.
    auto* archiveToUse = readerArchive != nullptr ? readerArchive : getArchive();
    auto* control = new jControlTextDisplay();
    // This adds the control to the panel, which owns it from here on. A reader that gives up after
    // this call has to leave through dropControl, since a bare return would keep a half-built
    // child.
    applyCommonAttributes (control, element);
    control->setBounds (readerattributes::bounds (element, 0, 0));

    const auto size = element->getDoubleAttribute ("fLabelSize", 12.0);
    const auto textColour = readerattributes::colour (element, "colLabel", "0xff000000");
    // For this control cTopLabel and cBottomLabel hold colours, not captions. The defaults are
    // black at alpha 0xaa, 170 of 255 or about two thirds opaque, for the background, and a fully
    // transparent border.
    const auto backgroundColour = readerattributes::colour (element, "cTopLabel", "0xaa000000");
    const auto borderColour = readerattributes::colour (element, "cBottomLabel", "0x00000000");
    const auto typefaceName = element->getStringAttribute ("typeface");
    const auto horizontalScale = element->getDoubleAttribute ("fAmount", 1.0);
    const auto bold = element->getBoolAttribute ("bUseInfo1", true);
    const auto centred = element->getBoolAttribute ("bUseInfo3", false);
    const auto cornerRadius = element->getDoubleAttribute ("fAmount2", 1.0);

    // Each line of the attribute becomes one item, so a text of two lines gives two. Without the
    // attribute setItems is not called at all, while an empty one sets an empty list.
    if (element->hasAttribute ("textDisplay"))
    {
        juce::StringArray lines;
        lines.addLines (element->getStringAttribute ("textDisplay"));
        control->setItems (lines);
    }

    control->setTextColour (textColour);
    control->setBackgroundColour (backgroundColour);
    control->setBorderColour (borderColour);
    // The typeface is null when getTypeface could load none; the user has been notified by then
    // and the control is still built.
    control->setFont (size, getTypeface (typefaceName, bold, archiveToUse), (float) horizontalScale);
    control->setCornerRadius (cornerRadius);
    control->setCentred (centred);
    control->setCommand (element->getStringAttribute ("MapName2nd"), element->getBoolAttribute ("bToggle", true));
    return control;
}

jControl* jControlPanel::readFileSelector (jSimpleArchive*, juce::XmlElement* element)
{
    auto* control = new jControlFileSelector();
    applyCommonAttributes (control, element);

    // The folder lies below the shared data folder; a description cannot
    // point the chooser anywhere else.
    const auto folder = element->getStringAttribute ("cTopLabel");
    // Leading separators are taken off for the check only: "/Cabs" is checked as "Cabs", while
    // setSelection receives the folder as it was written.
    const auto relative = folder.trimCharactersAtStart ("/\\");
    if (relative.isNotEmpty() && ! checkEntryName (relative, "the folder"))
        return dropControl (control);

    control->setSelection (folder, element->getStringAttribute ("cBottomLabel", "*"),
                           element->getBoolAttribute ("bToggle", true), element->getBoolAttribute ("bUseInfo3", false),
                           element->getIntAttribute ("iEnforceGSR", -1));
    control->setBounds (readerattributes::bounds (element, 0, 0));
    return control;
}

// Loads two pictures from one base name: a bg of "vu" reads "vu_min.png" and "vu_max.png". The
// empty base is tested here because the suffix alone would make a non-empty name, which readImage
// would then look up.
jControl* jControlPanel::readMeters (jSimpleArchive* readerArchive, juce::XmlElement* element)
{
    auto* archiveToUse = readerArchive != nullptr ? readerArchive : getArchive();
    auto* control = new jControlMeters();
    applyCommonAttributes (control, element);

    const auto bg = element->getStringAttribute ("bg");
    const auto minImage = bg.isEmpty() ? juce::Image() : readImage (*this, archiveToUse, bg + "_min.png", 1.0f);
    const auto maxImage = bg.isEmpty() ? juce::Image() : readImage (*this, archiveToUse, bg + "_max.png", 1.0f);
    control->setImages (minImage, maxImage, element->getBoolAttribute ("bFader", false));

    // Width and height fall back separately to the lower picture, never to the upper one. With cx
    // 0, cy 40 and a minimum picture of 120 by 30 the meter becomes 120 by 40; without that
    // picture a missing size stays 0.
    auto bounds = readerattributes::bounds (element, 0, 0);
    if (bounds.getWidth() <= 0)
        bounds.setWidth (minImage.isValid() ? minImage.getWidth() : 0);
    if (bounds.getHeight() <= 0)
        bounds.setHeight (minImage.isValid() ? minImage.getHeight() : 0);
    control->setBounds (bounds);
    return control;
}

jControl* jControlPanel::readNeedleDisplay (jSimpleArchive* readerArchive, juce::XmlElement* element)
{
    auto* archiveToUse = readerArchive != nullptr ? readerArchive : getArchive();
    auto* control = new jControlNeedleDisplay();
    applyCommonAttributes (control, element);

    const auto bg = element->getStringAttribute ("bg");
    // A bg of "needle" fills the five layers from "needle_0.png" to "needle_4.png". The index is
    // the layer's place in setImages, so a picture that cannot be read leaves its own slot invalid
    // and does not shift the others.
    juce::Image layers[5];
    if (bg.isNotEmpty())
        for (int i = 0; i < 5; ++i)
            layers[i] = readImage (*this, archiveToUse, bg + "_" + juce::String (i) + ".png", 1.0f);

    // The last argument is the address of the panel's member, not a copy of the picture. It is
    // valid only as long as the panel lives, and a background assigned to the member later is
    // found through the same address.
    control->setImages (layers[0], layers[1], layers[2], layers[3], layers[4], &backgroundImage);
    control->setGeometry ((float) element->getDoubleAttribute ("origox", 60.0),
                          (float) element->getDoubleAttribute ("origoy", 87.0),
                          (float) element->getDoubleAttribute ("needlelength", 40.0),
                          (float) element->getDoubleAttribute ("mindegree", 40.0),
                          (float) element->getDoubleAttribute ("maxdegree", 135.0));
    // The second amount is held between 0.9 and 0.999 whatever the description says: 0.5 becomes
    // 0.9, and 1.0 becomes 0.999, so the control is never given a full 1.
    control->setDynamics ((float) element->getDoubleAttribute ("fAmount", 1.0),
                          juce::jlimit (0.9f, 0.999f, (float) element->getDoubleAttribute ("fAmount2", 0.99)));

    // A size below 1 is taken from layer 0 alone, for each direction separately; the other four
    // layers have no say in it.
    auto bounds = readerattributes::bounds (element, 0, 0);
    if (bounds.getWidth() < 1)
        bounds.setWidth (layers[0].isValid() ? layers[0].getWidth() : 0);
    if (bounds.getHeight() < 1)
        bounds.setHeight (layers[0].isValid() ? layers[0].getHeight() : 0);
    control->setBounds (bounds);
    return control;
}

jControl* jControlPanel::readSlideshow (jSimpleArchive* readerArchive, juce::XmlElement* element)
{
    auto* archiveToUse = readerArchive != nullptr ? readerArchive : getArchive();
    auto* control = new jControlSlideshow();
    applyCommonAttributes (control, element);

    const auto bg = element->getStringAttribute ("bg");
    // A null archive stands for "no slideshow", both for an empty bg and for a refused one. The
    // empty name is tested first, so that only a refused name causes a notification.
    control->setSlideshow (bg.isNotEmpty() && checkEntryName (bg, "the slideshow") ? archiveToUse : nullptr, bg);
    // The 100 by 100 default applies only where cx or cy is missing; an explicit 0 is kept as 0.
    control->setBounds (readerattributes::bounds (element, 100, 100));
    return control;
}

// Sets the position but no bounds: cx and cy are not read here, unlike in the readers that call
// setBounds.
jControl* jControlPanel::readLED (jSimpleArchive* readerArchive, juce::XmlElement* element)
{
    auto* archiveToUse = readerArchive != nullptr ? readerArchive : getArchive();
    auto* control = new jControlLED();
    applyCommonAttributes (control, element);

    const auto bg = element->getStringAttribute ("bg");
    const auto lamp = readImage (*this, archiveToUse, bg, 1.0f);
    // The backdrop's name is derived from the lamp's: "led_red.png" leads to "ledbg_red.png". The
    // match is case-sensitive, and a name without "led_" stays unchanged, so the lamp's own
    // picture is then read as the backdrop too.
    const auto backdrop = readImage (*this, archiveToUse, bg.replace ("led_", "ledbg_", false), 1.0f);
    control->setImages (lamp, backdrop, element->getDoubleAttribute ("fAmount", 1.0));
    // The mindegree and maxdegree attributes, angles for the needle display, are glow amounts
    // here.
    control->setGlowAmounts (element->getDoubleAttribute ("mindegree", 1.0), element->getDoubleAttribute ("maxdegree", 1.0));
    // A formula in cTopLabel wins, and iCondition1 is then not read. An element with neither
    // compares with 1.
    readerattributes::applyIndicator (*control, element);
    control->setBlinkRate (element->getDoubleAttribute ("fHz", 0.0));
    control->setTopLeftPosition (element->getIntAttribute ("x", 0), element->getIntAttribute ("y", 0));
    return control;
}

jControl* jControlPanel::readGroup (jSimpleArchive* readerArchive, juce::XmlElement* element)
{
    auto* archiveToUse = readerArchive != nullptr ? readerArchive : getArchive();
    // Has to run before colLabel is read below, because it rewrites that attribute in the element
    // itself. With an opaque red override, a colLabel of 0x80ffffff becomes 0x80ff0000: the colour
    // changes, the element's alpha stays.
    applyPanelLabelColour (element);
    auto* control = new jControlGroup();
    applyCommonAttributes (control, element);

    const auto colour = readerattributes::colour (element, "colLabel", "0xff000000");
    const auto size = element->getDoubleAttribute ("fLabelSize", 0.0);
    const auto typeface = getTypeface (element->getStringAttribute ("typeface"), false, archiveToUse);
    control->setStyle (colour, element->getDoubleAttribute ("fAmount", 2.0), element->getDoubleAttribute ("fAmount2", 5.0),
                       element->getStringAttribute ("cTopLabel"), typeface, size);
    // A missing cy gives a height of 0, while a missing cx gives a width of 100.
    control->setBounds (readerattributes::bounds (element, 100, 0));
    return control;
}

jControl* jControlPanel::readColouredField (jSimpleArchive*, juce::XmlElement* element)
{
    // The override is written into the element, so it must come before the colour is read; the
    // opaque red default counts only when colLabel is still absent afterwards.
    applyPanelLabelColour (element);
    auto* control = new jControlColouredField();
    applyCommonAttributes (control, element);

    control->setColour (readerattributes::colour (element, "colLabel", "0xffff0000"));
    control->setCornerSize ((float) element->getDoubleAttribute ("fAmount2", 0.0));
    control->refresh();
    control->setBounds (readerattributes::bounds (element, 64, 64));
    return control;
}

jControl* jControlPanel::readDecal (jSimpleArchive* readerArchive, juce::XmlElement* element)
{
    auto* archiveToUse = readerArchive != nullptr ? readerArchive : getArchive();
    auto* control = new jControlDecal();
    applyCommonAttributes (control, element);

    // Without a bg the decal gets an invalid image and no notification is shown, since readImage
    // returns early on an empty name.
    control->setImage (readImage (*this, archiveToUse, element->getStringAttribute ("bg"), 1.0f));
    readerattributes::applyIndicator (*control, element);
    control->setTopLeftPosition (element->getIntAttribute ("x", 0), element->getIntAttribute ("y", 0));
    return control;
}

// Reads no archive: the entry name and the other texts are passed to the control as strings, and
// no content is loaded at this point.
jControl* jControlPanel::readTextEditor (jSimpleArchive*, juce::XmlElement* element)
{
    auto* control = new jcontroltexteditor();
    applyCommonAttributes (control, element);

    const auto entry = element->getStringAttribute ("cTopLabel");
    if (entry.isNotEmpty())
        checkEntryName (entry, "the text entry");
    control->setContent (entry, element->getStringAttribute ("cBottomLabel"),
                         element->getStringAttribute ("cTextDisplay"), element->getBoolAttribute ("bUseInfo1", true));
    control->setBounds (readerattributes::bounds (element, 0, 0));
    return control;
}

jControl* jControlPanel::readFSlaunch (jSimpleArchive*, juce::XmlElement* element)
{
    auto* control = new jControlFSlaunch();
    applyCommonAttributes (control, element);
    // The folder is checked when it is opened: a path that leaves the
    // shared data folder is refused there.
    control->setTarget (element->getStringAttribute ("cTopLabel"), element->getStringAttribute ("cBottomLabel"));
    control->setBounds (readerattributes::bounds (element, 0, 0));
    return control;
}

jControl* jControlPanel::readTGpicker (jSimpleArchive* readerArchive, juce::XmlElement* element)
{
    auto* archiveToUse = readerArchive != nullptr ? readerArchive : getArchive();
    auto* control = new jControlTGpicker();
    applyCommonAttributes (control, element);

    control->setListFlags (element->getBoolAttribute ("bListAmps", false), element->getBoolAttribute ("bListPreamps", false),
                           element->getBoolAttribute ("bListStomps", false));
    const auto bounds = readerattributes::bounds (element, 0, 0);
    // The picture's name is fixed, so the description cannot choose another; the archive decides
    // how it looks.
    auto image = readImage (*this, archiveToUse, "open_fs.png", 1.0f);
    // Scaling needs a picture and a target of at least 1 by 1. An element without cx or cy has a 0
    // there and keeps the picture unscaled.
    if (image.isValid() && bounds.getWidth() >= 1 && bounds.getHeight() >= 1)
        image = scaleImageToFit (image, bounds.getWidth(), bounds.getHeight());
    control->setImage (image);
    control->setBounds (bounds);
    return control;
}

// The clone player's clone: its name and thumbnail, the library's list on
// a click.
jControl* jControlPanel::readCloneSelector (jSimpleArchive* readerArchive, juce::XmlElement* element)
{
    auto* archiveToUse = readerArchive != nullptr ? readerArchive : getArchive();
    auto* control = new jControlCloneSelector();
    applyCommonAttributes (control, element);
    // The default background has alpha 0xe0, 224 of 255, so a little of what lies behind shows
    // through. The typeface is regular unless bUseInfo1 asks for bold.
    control->setLook (readerattributes::colour (element, "colLabel", "0xffe8e2d0"),
                      readerattributes::colour (element, "colBackground", "0xe0101010"),
                      element->getDoubleAttribute ("fLabelSize", 14.0),
                      getTypeface (element->getStringAttribute ("typeface"), element->getBoolAttribute ("bUseInfo1", false),
                                   archiveToUse));
    control->setBounds (readerattributes::bounds (element, 200, 48));
    return control;
}

jControl* jControlPanel::readDropDown (jSimpleArchive* readerArchive, juce::XmlElement* element)
{
    auto* archiveToUse = readerArchive != nullptr ? readerArchive : getArchive();
    auto* control = new jControlDropDown();
    applyCommonAttributes (control, element);

    // The size travels through setStyle, 22 by 22 by default, which is why only the position is
    // set at the end.
    control->setStyle (element->getIntAttribute ("cx", 22), element->getIntAttribute ("cy", 22),
                       readerattributes::colour (element, "colLabel", "0x00000000"),
                       element->getBoolAttribute ("bUseInfo1", true),
                       element->getBoolAttribute ("bForceColourTheme", false));
    const auto name = element->getStringAttribute ("cTopLabel");
    juce::Image image;
    // The picture is optional. The name is tested with isContainedEntryName directly, which does
    // not go through the panel's notification, so a refused or absent entry quietly leaves the
    // image invalid. The null test must stay first, as exists is called on the archive.
    if (archiveToUse != nullptr && name.isNotEmpty() && qv::isContainedEntryName (name) && archiveToUse->exists (name))
        image = readImage (*this, archiveToUse, name, 1.0f);
    control->setImage (image);
    control->setTopLeftPosition (element->getIntAttribute ("x", 0), element->getIntAttribute ("y", 0));
    return control;
}
