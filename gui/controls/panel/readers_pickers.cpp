// The readers of the pickers and the status displays: the two combo boxes,
// the cabinet and microphone pictures, build information, tuner, CPU gauge,
// segment meter, module counter badge and response graph.

#include "gui/controls/panel/jcontrolpanel.h"
#include "gui/controls/panel/readerattributes.h"

#include "gui/controls/base/jcontrol.h"
#include "gui/controls/widgets/jcontrolcabmic.h"
#include "gui/controls/widgets/jcontrolcombo.h"
#include "gui/controls/widgets/jcontrolstatus.h"
#include "gui/controls/widgets/jcontroltuner.h"
#include "gui/controls/widgets/jgraph.h"


//==============================================================================
// Combo boxes: the font and justification attributes both readers share.
static void applyComboLook (jControlPanel& panel, jControlComboBoxText& combo, jSimpleArchive* archive,
                            const juce::XmlElement* element)
{
    // Both combo readers call this after filling their box. In it bUseInfo1 is bold type and
    // bUseInfo2 the justification, with the left side as the default.
    const bool bold = element->getBoolAttribute ("bUseInfo1", false);
    combo.setComboFont (element->getDoubleAttribute ("fLabelSize", 0.0),
                        readerattributes::colour (element, "colLabel", "0xff000000"),
                        panel.getTypeface (element->getStringAttribute ("typeface"), bold, archive),
                        element->getDoubleAttribute ("fAmount", 1.0));
    combo.getBox().setJustificationType (element->getBoolAttribute ("bUseInfo2", true)
                                             ? juce::Justification::centredLeft
                                             : juce::Justification::centredRight);
}

jControl* jControlPanel::readComboBoxText (jSimpleArchive* readerArchive, juce::XmlElement* element)
{
    auto* archiveToUse = readerArchive != nullptr ? readerArchive : getArchive();
    auto* control = new jControlComboBoxText();
    applyCommonAttributes (control, element);

    // This must be set before the items are rebuilt and before the editable test below, which
    // reads it back.
    control->bIndexBased = element->getBoolAttribute ("bIndexBased", false);
    // The attribute holds one item per line, so "Clean", a line break and "Lead" add two lines.
    // They have to be in place before rebuildItems, which is given no arguments and works from the
    // control's own state.
    control->pendingLines.addLines (element->getStringAttribute ("cTopLabel"));
    control->rebuildItems();
    // Typed text has no index, so an index-based box stays read-only even when bUseInfo3 is set.
    control->getBox().setEditableText (element->getBoolAttribute ("bUseInfo3", false) && ! control->bIndexBased);
    applyComboLook (*this, *control, archiveToUse, element);

    control->setBounds (readerattributes::bounds (element, 100, 22));
    return control;
}

jControl* jControlPanel::readComboFolderWildcard (jSimpleArchive* readerArchive, juce::XmlElement* element)
{
    auto* archiveToUse = readerArchive != nullptr ? readerArchive : getArchive();
    auto* control = new jControlComboFolderWildcard();
    applyCommonAttributes (control, element);

    control->getBox().setEditableText (element->getBoolAttribute ("bUseInfo3", false));

    // The folder lies below the shared data folder; one that would leave it
    // is reported and lists nothing.
    const auto folder = element->getStringAttribute ("cTopLabel");
    // Leading slashes are trimmed for this check only, so "/Presets" is checked as "Presets". The
    // result is not used: the call is made for its report, and scanFolder receives the folder as
    // written.
    checkEntryName (folder.trimCharactersAtStart ("\\/"), "the folder");
    // Without a cBottomLabel the wildcard is "*". An attribute that is present but empty is passed
    // on as empty, because the default replaces only an absent one.
    control->scanFolder (folder, element->getStringAttribute ("cBottomLabel", "*"),
                         element->getBoolAttribute ("bToggle", true), element->getBoolAttribute ("bUseInfo4", false));
    applyComboLook (*this, *control, archiveToUse, element);

    control->setBounds (readerattributes::bounds (element, 100, 22));
    return control;
}

//==============================================================================
// Cabinet and microphone pictures

static juce::String readIrFolder (jControlPanel& panel, const juce::XmlElement* element)
{
    // The default folder applies only when the attribute is absent. An empty one, or one made of
    // slashes alone, trims to nothing and skips the check.
    const auto text = element->getStringAttribute ("cTopLabel", "composite ir");
    // Slashes of both kinds are removed at both ends, so "/cabs/old/" is checked as "cabs/old".
    const auto trimmed = text.trimCharactersAtStart ("\\/").trimCharactersAtEnd ("\\/");
    if (trimmed.isNotEmpty())
        panel.checkEntryName (trimmed, "the impulse response folder");
    // The folder is cleaned from the raw text whatever the check returned, so the check decides
    // only what is reported and not which value the control gets.
    return jControlCab::cleanIrFolder (text);
}

// The archive parameter is unnamed because nothing here loads from it; the signature matches the
// other readers. The same holds for the readers below.
jControl* jControlPanel::readCab (jSimpleArchive*, juce::XmlElement* element)
{
    auto* control = new jControlCab();
    applyCommonAttributes (control, element);

    control->glassyHighlight = element->getBoolAttribute ("bGlassyHighlight", false);
    control->refresh();
    control->showPositions = element->getBoolAttribute ("bUseInfo2", false);
    control->useCabImage = element->getBoolAttribute ("bUseInfo1", false);
    // Repeated because showPositions and useCabImage were set after the first refresh, which could
    // not take them into account.
    control->refresh();
    control->irFolder = readIrFolder (*this, element);

    control->setBounds (readerattributes::bounds (element, 100, 100));
    return control;
}

jControl* jControlPanel::readMikes (jSimpleArchive*, juce::XmlElement* element)
{
    auto* control = new jControlMikes();
    applyCommonAttributes (control, element);

    control->glassyHighlight = element->getBoolAttribute ("bGlassyHighlight", false);
    control->refresh();
    // The microphones share the folder attribute and its default with the cabinet through
    // readIrFolder, so a change there affects both controls.
    control->irFolder = readIrFolder (*this, element);

    control->setBounds (readerattributes::bounds (element, 64, 64));
    return control;
}

//==============================================================================
// Status displays

jControl* jControlPanel::readBuildInfo (jSimpleArchive*, juce::XmlElement* element)
{
    auto* control = new jControlBuildInfo();
    applyCommonAttributes (control, element);
    control->setBounds (readerattributes::bounds (element, 0, 0));
    return control;
}

jControl* jControlPanel::readTunerUI (jSimpleArchive*, juce::XmlElement* element)
{
    auto* control = new jControlTunerUI();
    applyCommonAttributes (control, element);
    // The interval is in milliseconds, so the tuner is polled about ten times a second.
    control->startTimer (jControlTunerUI::pollTimerId, 100);
    // Called once directly so that the display does not wait for the first timer tick.
    control->refresh();
    control->setBounds (readerattributes::bounds (element, 100, 0));
    return control;
}

jControl* jControlPanel::readCPUguage (jSimpleArchive*, juce::XmlElement* element)
{
    auto* control = new jControlCPUguage();
    applyCommonAttributes (control, element);
    control->setUpMeter();
    control->setBounds (readerattributes::bounds (element, 100, 0));
    return control;
}

jControl* jControlPanel::readMetersStandard (jSimpleArchive*, juce::XmlElement* element)
{
    auto* control = new jControlDiscreteMeter();
    applyCommonAttributes (control, element);
    // The meter is given a shorter interval than the response graph, which uses 100.
    control->setPollingInterval (25);
    control->setBounds (readerattributes::bounds (element, 0, 0));
    return control;
}

jControl* jControlPanel::readNumberNotification (jSimpleArchive*, juce::XmlElement* element)
{
    auto* control = new jControlNumberNotification();
    applyCommonAttributes (control, element);
    // The badge takes colLabel as its own colour, opaque red by default, where the combo boxes use
    // that attribute for their text.
    control->setBadgeColour (readerattributes::colour (element, "colLabel", "0xffff0000"));
    control->setAmount (static_cast<float> (element->getDoubleAttribute ("fAmount", 2.0)));
    control->setMapName (element->getStringAttribute ("cMapNameNotifications", "not named"), 1);
    control->setBounds (readerattributes::bounds (element, 0, 0));
    return control;
}

//==============================================================================
// Response graph

jControl* jControlPanel::readGraph (jSimpleArchive*, juce::XmlElement* element)
{
    auto* control = new jGraph();
    applyCommonAttributes (control, element);

    // Here colLabel colours the background of the graph and not a label.
    control->setBackgroundColour (readerattributes::colour (element, "colLabel", "0xff0a141e"));
    control->setPollingInterval (100);
    control->setXRange (5.0, 22050.0, true);
    // This needs at least one binding to exist by now. It is a reference into the control, so it
    // must not be used after the bindings change.
    const auto& first = control->bindings[0];
    // Equal limits describe no range at all, so 0 and 0 leave the graph's own y range alone, while
    // -24 and 24 are applied.
    if (first.fMin != first.fMax)
        control->setYRange (0, first.fMin, first.fMax);
    // Autoscaling is on unless the element turns it off, and it is set for the same index 0 whose
    // range was given above.
    control->setAutoscale (0, element->getBoolAttribute ("bUseInfo1", true));

    control->setBounds (readerattributes::bounds (element, 100, 0));
    control->setMargins (40, 22, 14, 24);
    return control;
}
