// The readers of the knobs, switches, buttons, labels, decorations and
// faders: each creates its control, lets the panel apply the common
// attributes, reads its own attributes and sets the bounds.

#include "gui/controls/panel/jcontrolpanel.h"
#include "gui/controls/panel/readerattributes.h"

#include "gui/controls/base/jcontrol.h"
#include "gui/controls/widgets/jcontrolbutton.h"
#include "gui/controls/widgets/jcontrolfilmstrip.h"
#include "gui/controls/widgets/jcontrolslider.h"
#include "presets/boundedsvg.h"
#include "gui/controls/widgets/jcontroltextlabel.h"
#include "presets/simplearchive.h"

namespace
{
// A filmstrip that a control can draw: loaded, with a positive frame count
// and size.
struct loadedStrip
{
    // The strip owns its picture, so the picture dies with the local strip when the reader that
    // loaded it returns.
    std::unique_ptr<juce::Image> image;
    int count = 0, width = 0, height = 0;

    // The readers test this before they dereference the image or size a control from the strip. A
    // picture that loaded but reports zero frames is refused just like a missing one.
    bool usable() const { return image != nullptr && image->isValid() && count > 0 && width > 0 && height > 0; }
};

// The archive fills in the count and the frame size next to the image it returns. They start at
// zero, so a load that leaves them untouched yields a strip that usable() refuses. A targetWidth
// of 0 asks for no particular frame width; only readFilmstrip passes another value.
loadedStrip loadStrip (const jSimpleArchive& archive, const juce::String& name, double factor, int targetWidth = 0)
{
    loadedStrip s;
    s.image = archive.loadFilmstrip (name, s.count, s.width, s.height, factor, targetWidth);
    return s;
}

// An image of the archive at a scale factor, or none for a missing or
// refused name.
juce::Image archiveImage (jControlPanel& panel, jSimpleArchive* archive, const juce::String& name, float factor)
{
    // The empty name is tested first, so an element without the attribute gets a null image and
    // its name never reaches checkEntryName.
    if (name.isEmpty() || archive == nullptr || ! panel.checkEntryName (name, "image"))
        return {};
    return archive->getImage (name, false, factor);
}

// A missing cx or cy reads as 0 and so takes the strip's own size: sizeOr (0, 64) gives 64 and
// sizeOr (80, 64) gives 80. A negative size takes the fallback too.
int sizeOr (int given, int fallback)
{
    return given > 0 ? given : fallback;
}
} // namespace

//==============================================================================

jControl* jControlPanel::readFilmstrip (jSimpleArchive* archiveIn, juce::XmlElement* element)
{
    // An archive passed in wins over the panel's own. The result can still be null, which is why
    // it is tested before each direct use below.
    auto* a = archiveIn != nullptr ? archiveIn : getArchive();
    const int x = element->getIntAttribute ("x"), y = element->getIntAttribute ("y");
    const int cx = element->getIntAttribute ("cx"), cy = element->getIntAttribute ("cy");

    // An element that has only bUseInfo1 gets its value copied to bBoldFont, while a bBoldFont
    // already present wins. The copy is written into the element itself, so it has to come before
    // bBoldFont is read below, and it stays there after this call.
    if (element->hasAttribute ("bUseInfo1") && ! element->hasAttribute ("bBoldFont"))
        element->setAttribute ("bBoldFont", element->getStringAttribute ("bUseInfo1"));
    applyPanelLabelColour (element);

    // From here on a failure must leave through dropControl and not through a plain return,
    // because the control already exists and has been through applyCommonAttributes.
    auto* control = new jControlFilmstrip();
    applyCommonAttributes (control, element);

    const auto typefaceName = element->getStringAttribute ("typeface");
    const bool bold = element->getBoolAttribute ("bBoldFont", false);
    control->bFloatTooltipIsLog = element->getBoolAttribute ("bFloatTooltipIsLog", true);
    control->setSensitivity ((float) element->getDoubleAttribute ("fSensitivity", 1.0));
    control->setClickToActivate (element->getBoolAttribute ("bClickToActivate", false));
    control->setActivateOnRelease (element->getBoolAttribute ("bActivateOnRelease", false));
    // This factor scales both the strip and the background as they are loaded, and it is divided
    // out again where the frame height is recorded.
    const double imageScaling = element->getDoubleAttribute ("fImageScaling", 1.0);
    control->setReversed (element->getBoolAttribute ("bUseInfo3", false));

    // The name from the element is kept apart from the one that is loaded, because the record of
    // the largest strip at the end must name the original and not its substitute.
    const auto originalName = element->getStringAttribute ("filmstrip_p");
    auto name = originalName;
    int targetFrameWidth = 0;
    bool substituted = false;
    // Both names must be set for a substitution, so a half-filled pair changes nothing. The
    // comparison ignores case.
    if (substituteFilmstripFrom.isNotEmpty() && substituteFilmstripTo.isNotEmpty()
        && name.equalsIgnoreCase (substituteFilmstripFrom))
    {
        name = substituteFilmstripTo;
        substituted = true;
        // The test is on the strip being replaced, not on its replacement. At an archive scale of
        // 1.5 the substitute is requested with frames 90 pixels wide; for other strips the target
        // stays 0.
        if (substituteFilmstripFrom.equalsIgnoreCase ("large trim") && a != nullptr)
            targetFrameWidth = (int) (a->getScale() * 60.0);
    }

    auto background = element->getStringAttribute ("bg");
    // The background changes only together with the strip, and only where the element already
    // names one. A knob without a background does not gain one here.
    if (substituted && substituteBackground.isNotEmpty() && background.isNotEmpty())
        background = substituteBackground;
    const float backgroundPercent = (float) element->getDoubleAttribute ("bgscale", 100.0);

    juce::Image backgroundPicture;
    // A refused or missing background leaves a null picture and the knob is still built, whereas a
    // missing filmstrip drops it.
    if (background.isNotEmpty() && a != nullptr && checkEntryName (background, "background image"))
    {
        // The extension is optional in the attribute: "plate" is looked up as "plate.png", and
        // "plate.PNG" is left as it is.
        if (! background.endsWithIgnoreCase (".png"))
            background << ".png";
        backgroundPicture = a->getImage (background, false, (float) imageScaling);
    }

    if (name.isEmpty() || a == nullptr || ! checkEntryName (name, "filmstrip"))
        return dropControl (control);

    // The suffix is worked out from x and cx as the element gives them, before the strip's width
    // can stand in for a missing cx. Buttons and faders pass false where knobs pass true.
    const auto suffix = getPerspectiveSuffix (x, cx, true, a);
    auto strip = loadStrip (*a, name + suffix + ".r.filmstrip", imageScaling, targetFrameWidth);
    // Only a null image leads to the "_E" variant. With the name "Dial" and the suffix "_B",
    // "Dial_B.r.filmstrip" is tried first and "Dial_E.r.filmstrip" second. A strip that loads but
    // is not usable is not retried and drops the control.
    if (strip.image == nullptr)
        strip = loadStrip (*a, name + "_E.r.filmstrip", imageScaling, targetFrameWidth);
    if (! strip.usable())
        return dropControl (control);

    control->setBounds (x, y, sizeOr (cx, strip.width), sizeOr (cy, strip.height));
    control->setFilmstrip (*strip.image, strip.count);
    control->setBackgroundImage (backgroundPicture, backgroundPercent);
    control->setLabelFont (getTypeface (typefaceName, bold, a));

    // Dividing by the load factor makes strips comparable whatever their scaling: a frame 90 high
    // loaded at 1.5 counts as 60. A factor of 0 would divide by zero, so the loaded height is then
    // used unchanged.
    const int frameHeight = imageScaling != 0.0 ? (int) ((double) strip.height / imageScaling) : strip.height;
    // The record is kept in the panel across calls. The strict comparison means that of several
    // strips with equal height the first one read keeps its place.
    if (frameHeight > largestFrameHeight)
    {
        largestFrameHeight = frameHeight;
        largestFilmstripName = originalName;
    }
    return control;
}

jControl* jControlPanel::readButton (jSimpleArchive* archiveIn, juce::XmlElement* element)
{
    auto* a = archiveIn != nullptr ? archiveIn : getArchive();
    const int x = element->getIntAttribute ("x"), y = element->getIntAttribute ("y");
    const int cx = element->getIntAttribute ("cx"), cy = element->getIntAttribute ("cy");

    auto* control = new jControlButton();
    applyCommonAttributes (control, element);
    // The same attribute means bold type for the text button and the label, so its meaning has to
    // be looked up per reader.
    control->setWholeAreaHit (element->getBoolAttribute ("bUseInfo1", false));

    const auto base = element->getStringAttribute ("filmstrip_p");
    if (base.isEmpty() || a == nullptr || ! checkEntryName (base, "filmstrip"))
        return dropControl (control);

    const auto suffix = getPerspectiveSuffix (x, cx, false, a);
    auto name = base + suffix + ".b.filmstrip";
    const auto fallback = base + "_E.b.filmstrip";

    // A missing variant takes the first one that exists, from the right edge
    // leftwards, before the centre's.
    if (! a->exists (name))
    {
        for (const char* letter : { "A", "B", "C", "D", "E", "F", "G", "H", "I" })
        {
            // Suffix and ".b" are replaced together, so only the letter changes:
            // "Power_C.b.filmstrip" becomes "Power_A.b.filmstrip". With an empty suffix,
            // "Power.b.filmstrip" gives the same candidate.
            const auto candidate = name.replace (suffix + ".b", juce::String ("_") + letter + ".b", true);
            if (a->exists (candidate))
            {
                name = candidate;
                break;
            }
        }
    }

    auto strip = loadStrip (*a, name, 1.0);
    // This also covers an entry that exists but yields no image, which the search by name above
    // cannot detect.
    if (strip.image == nullptr)
        strip = loadStrip (*a, fallback, 1.0);
    if (! strip.usable())
        return dropControl (control);

    control->setStrip (*strip.image, strip.count, getModeText (element));
    control->setClickValue (element->getIntAttribute ("iMomentaryButtonValue", 1));
    control->setSiblingRefresh (element->getBoolAttribute ("bForceSiblingRefresh", false));
    control->setBounds (x, y, sizeOr (cx, strip.width), sizeOr (cy, strip.height));
    return control;
}

jControl* jControlPanel::readButtonText (jSimpleArchive* archiveIn, juce::XmlElement* element)
{
    auto* a = archiveIn != nullptr ? archiveIn : getArchive();
    const int x = element->getIntAttribute ("x"), y = element->getIntAttribute ("y");
    // The defaults apply only when the attribute is absent. There is no strip to take a size from,
    // so a cx of 0 stays 0 here, unlike in readButton.
    const int cx = element->getIntAttribute ("cx", 64), cy = element->getIntAttribute ("cy", 24);

    auto* control = new jControlButtonText();
    applyCommonAttributes (control, element);

    const auto text = element->getStringAttribute ("cBottomLabel", "Text Button");
    const double size = element->getDoubleAttribute ("fLabelSize", 12.0);
    const double stretch = element->getDoubleAttribute ("fLabelSizeHorizScale", 1.0);
    const auto colour = readerattributes::colour (element, "colLabel", "0xff000000");
    const auto typefaceName = element->getStringAttribute ("typeface");
    const bool bold = element->getBoolAttribute ("bUseInfo1", false);

    control->setTextProperties (text, size, colour, getTypeface (typefaceName, bold, a), stretch, getArchiveScale());
    // For this control fAmount and fAmount2 describe the frame, and the horizontal stretch has its
    // own attribute, fLabelSizeHorizScale.
    control->setFrame ((float) element->getDoubleAttribute ("fAmount", 2.0),
                       (float) element->getDoubleAttribute ("fAmount2", 5.0));
    control->setMode (getModeText (element));
    control->setClickValue (element->getIntAttribute ("iMomentaryButtonValue", 1));
    control->setSiblingRefresh (element->getBoolAttribute ("bForceSiblingRefresh", false));
    control->setBounds (x, y, cx, cy);
    return control;
}

jControl* jControlPanel::readTextLabel (jSimpleArchive* archiveIn, juce::XmlElement* element)
{
    auto* a = archiveIn != nullptr ? archiveIn : getArchive();
    applyPanelLabelColour (element);

    auto* control = new jControlTextLabel();
    applyCommonAttributes (control, element);

    const auto colour = readerattributes::colour (element, "colLabel", "0xff000000");
    // cx and cy are handed over as a fixed size, 0 when absent, and the reader itself sets only
    // the position below. Calling setBounds with them would give a label without these attributes
    // an empty area.
    control->setFixedSize (element->getIntAttribute ("cx", 0), element->getIntAttribute ("cy", 0));
    // Here fAmount is the horizontal stretch of the text, not a frame value as in readButtonText.
    const double stretch = element->getDoubleAttribute ("fAmount", 1.0);
    const bool bold = element->getBoolAttribute ("bUseInfo1", false);
    auto typeface = getTypeface (element->getStringAttribute ("typeface"), bold, a);
    const double size = element->getDoubleAttribute ("fLabelSize", 0.0);
    const auto text = element->getStringAttribute ("cTopLabel");

    control->setTextProperties (text, size, colour, typeface, stretch, getArchiveScale());
    control->setTopLeftPosition (element->getIntAttribute ("x"), element->getIntAttribute ("y"));
    return control;
}

jControl* jControlPanel::readDecoration (jSimpleArchive* archiveIn, juce::XmlElement* element)
{
    auto* a = archiveIn != nullptr ? archiveIn : getArchive();

    auto* control = new jControlDecoration();
    applyCommonAttributes (control, element);

    const auto name = element->getStringAttribute ("bg");
    // The attribute is a percentage and the archive takes a factor, so 50 becomes 0.5 and the
    // default of 100 becomes 1.0.
    const float factor = (float) (element->getDoubleAttribute ("bgscale", 100.0) * 0.01);
    const auto picture = archiveImage (*this, a, name, factor);

    // The image may be null. A decoration without a picture is kept, whereas the strip readers
    // drop their control.
    control->setImage (picture);
    control->setOpacity ((float) element->getDoubleAttribute ("fAmount", 1.0));
    control->setClickValue (element->getIntAttribute ("iMomentaryButtonValue", 1));
    // The default is true here but false in readButton, so leaving the attribute out has opposite
    // effects in the two.
    control->setWholeAreaHit (element->getBoolAttribute ("bUseInfo1", true));
    control->setTopLeftPosition (element->getIntAttribute ("x"), element->getIntAttribute ("y"));
    return control;
}

jControl* jControlPanel::readImageButton (jSimpleArchive* archiveIn, juce::XmlElement* element)
{
    auto* a = archiveIn != nullptr ? archiveIn : getArchive();

    auto* control = new jControlImageButton();
    applyCommonAttributes (control, element);

    const auto bg = element->getStringAttribute ("bg");
    // The extension of bg alone picks the branch. The SVG branch takes colours and a size from cx
    // and cy; the other takes up to five pictures scaled by bgscale and does not read cx or cy.
    if (bg.endsWithIgnoreCase (".svg"))
    {
        // This stays null without an archive or with a refused name, and setSvg is called all the
        // same. Ownership passes to the control with the move.
        std::unique_ptr<juce::Drawable> svg;
        if (a != nullptr && checkEntryName (bg, "image"))
        {
            juce::String why;
            svg = qv::readBoundedSvg (*a, bg, &why);
            if (why.isNotEmpty())
                notify ("Error loading " + bg + ": " + why);
        }
        control->setSvg (std::move (svg), readerattributes::colour (element, "svgNormalColour", "0xff000000"),
                         readerattributes::colour (element, "svgHoverColour", "0xff000000"),
                         readerattributes::colour (element, "svgFocusColour", "0xff000000"),
                         element->getIntAttribute ("cx", 0), element->getIntAttribute ("cy", 0));
    }
    else
    {
        const float factor = (float) (element->getDoubleAttribute ("bgscale", 100.0) * 0.01);
        // The five states are loaded independently, so an absent attribute leaves just that state
        // with a null image.
        auto picture = [&] (const char* attribute)
        { return archiveImage (*this, a, element->getStringAttribute (attribute), factor); };
        control->setImages (picture ("bg"), picture ("bgHover"), picture ("bgFocused"), picture ("bgDisabled"),
                            picture ("bgError"));
    }

    control->setOpacity ((float) element->getDoubleAttribute ("fAmount", 1.0));
    control->setClickValue (element->getIntAttribute ("iMomentaryButtonValue", 1));
    control->setTopLeftPosition (element->getIntAttribute ("x"), element->getIntAttribute ("y"));
    control->setToggleMode (element->getBoolAttribute ("bToggle", false));
    return control;
}

jControl* jControlPanel::readImageSlider (jSimpleArchive* archiveIn, juce::XmlElement* element)
{
    auto* a = archiveIn != nullptr ? archiveIn : getArchive();

    auto* control = new jControlImageSlider();
    applyCommonAttributes (control, element);

    // For this slider cx is passed as the length in setThumb and not as a width for setBounds; cy
    // is not read.
    const float length = (float) element->getIntAttribute ("cx", 0);
    const auto name = element->getStringAttribute ("bg");
    const float factor = (float) (element->getDoubleAttribute ("bgscale", 100.0) * 0.01);
    const auto picture = archiveImage (*this, a, name, factor);

    control->setThumb (picture, jControlImageSlider::orientationHorizontal, length);
    control->setTopLeftPosition (element->getIntAttribute ("x"), element->getIntAttribute ("y"));
    return control;
}

namespace
{
// Builds both kinds of fader. The flag chooses the entry's extension and whether a typeface is
// looked up, while the type parameter chooses the control, so a caller must pass a matching pair.
template <typename SliderType>
jControl* readFader (jControlPanel& panel, jSimpleArchive* archiveIn, juce::XmlElement* element, bool horizontal)
{
    auto* a = archiveIn != nullptr ? archiveIn : panel.getArchive();
    const int x = element->getIntAttribute ("x"), y = element->getIntAttribute ("y");
    const int cx = element->getIntAttribute ("cx"), cy = element->getIntAttribute ("cy");

    auto* control = new SliderType();
    panel.applyCommonAttributes (control, element);

    const auto base = element->getStringAttribute ("filmstrip_p");
    if (base.isEmpty() || a == nullptr || ! panel.checkEntryName (base, "filmstrip"))
        return panel.dropControl (control);

    // The name "Level" with the suffix "_C" gives "Level_C.h.filmstrip" or "Level_C.v.filmstrip".
    // No other variant is tried, so an absent one drops the fader, where knobs and buttons would
    // go on to "_E".
    const auto name = base + panel.getPerspectiveSuffix (x, cx, false, a) + (horizontal ? ".h.filmstrip" : ".v.filmstrip");
    auto strip = loadStrip (*a, name, 1.0);
    if (! strip.usable())
        return panel.dropControl (control);

    control->setFilmstrip (*strip.image, strip.count, strip.width, strip.height);
    // This remains null for a vertical fader, whose label is therefore set without a typeface.
    juce::Typeface::Ptr typeface;
    if (horizontal)
        typeface = panel.getTypeface (element->getStringAttribute ("typeface"), false, a);
    control->setTopLabel (element->getStringAttribute ("cTopLabel"),
                          (float) element->getDoubleAttribute ("fLabelSize", 12.0),
                          readerattributes::colour (element, "colLabel", "0xff000000"), typeface);
    control->setBounds (x, y, sizeOr (cx, strip.width), sizeOr (cy, strip.height));
    return control;
}
} // namespace

jControl* jControlPanel::readHSlider (jSimpleArchive* archiveIn, juce::XmlElement* element)
{
    return readFader<jControlHSlider> (*this, archiveIn, element, true);
}

jControl* jControlPanel::readVSlider (jSimpleArchive* archiveIn, juce::XmlElement* element)
{
    return readFader<jControlVSlider> (*this, archiveIn, element, false);
}
