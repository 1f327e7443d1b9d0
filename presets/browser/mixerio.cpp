/*
 * Runs the input, output and instrument modeler mixers and the dialog that holds them. Messages
 * from the panel's controls and from the profile browser both arrive in say(); handleControl()
 * turns a control's name and value into engine settings, list changes or a profile browser, and
 * ask() answers the controls from the same settings. beginShowing() and endShowing() bracket the
 * time on screen and take or give back what the mixer borrows from the engine. The dialog scales
 * the panel to its parent and repeats that bracket when it is shown again after closing.
 */
#include "presets/browser/mixerio.h"

#include "engine/engine.h"
#include "engine/modulepresets.h"
#include "gui/controls/base/systemopener.h"
#include "gui/controls/widgets/jcontrolcombo.h"
#include "gui/controls/widgets/jcontrolled.h"
#include "gui/editor/titlebar.h"
#include "presets/browser/browserinstall.h"
#include "presets/imageeffects.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <algorithm>

namespace
{
constexpr const char* inputList = "INPUT_SOURCE_PROFILES";
constexpr const char* outputList = "OUTPUT_SOURCE_PROFILES";
constexpr const char* userProfiles = "user_profile_dropdown";
constexpr const char* userDescription = "user_profile_description";
constexpr const char* targetList = "dropdown_select_target";
constexpr const char* configurationList = "dropdown_instrument_configuration";
constexpr const char* routingSetting = "global_streaming_routing";
constexpr int directInputRouting = 3;
constexpr int decalSide = 250;

const char* const modelerSettings[3] = { "im m_cSourceInstrument", "im m_cTargetInstrument",
                                         "im m_cTargetConfiguration" };

juce::File sharedFolder (const juce::String& relative)
{
    // Without an absolute base path the result is an empty juce::File. That is no directory, so
    // the listing methods return empty lists, and refreshTarget() tests for it before opening
    // anything.
    if (sharedFolderPath.isEmpty() || ! juce::File::isAbsolutePath (sharedFolderPath))
        return {};
    return juce::File (sharedFolderPath).getChildFile (relative);
}

// Names that arrive from presets name one entry of a profile folder: no
// folder separators, no parent steps.
bool isPlainName (const juce::String& name)
{
    // "Guitar" passes, while "a/b", "." and "../x" do not. The last test also refuses two dots
    // inside a name, such as "a..b".
    return name.isNotEmpty() && ! name.containsAnyOf ("/\\") && name != "." && name != ".."
           && ! name.contains ("..");
}

bool isSpecialSource (const juce::String& text)
{
    // The commands are told from profiles by their shown text, so the list entries and these
    // comparisons must use the same constants.
    return text == mixerio_panel::recordText || text == mixerio_panel::reuseText;
}
} // namespace

//==============================================================================
mixerio_panel::mixerio_panel (juce::Component* p, jcEngine* e, bool in, bool modeler)
    : jControlPanel (p, e != nullptr ? &e->getResourceArchive() : nullptr),
      parent (p),
      engine (e),
      input (in),
      instrumentModeler (modeler)
{
    // Comes first because it reads the stored source, target and configuration, which the fill and
    // refresh calls below select in the lists.
    beginShowing();
    loadOwnPanel (descriptionFileFor (input, instrumentModeler));

    // Controls can be looked up only once the panel's description is loaded. Both results may be
    // null and are tested before each use.
    decal = dynamic_cast<jControlDecal*> (findControl ("decal_target"));
    applyButton = findControl ("apply_instrument_modeler");

    setPlaceholderTexts();
    // The target list is filled before refreshTarget(), which selects the stored target in it.
    fillTargetList();
    fillSourceList();
    refreshTarget();
    updateApplyButton();
    refreshControls (false);
}

mixerio_panel::~mixerio_panel()
{
    // Does nothing when the dialog's close has already ended the showing; otherwise the borrowed
    // settings are given back here.
    endShowing();
}

juce::String mixerio_panel::descriptionFileFor (bool in, bool modeler)
{
    if (modeler)
        return "mixerio_panel_instrument_modeler.xml";
    return in ? "mixerio_panel_input.xml" : "mixerio_panel_output.xml";
}

void mixerio_panel::setting (const juce::String& name, const juce::var& value)
{
    if (engine != nullptr && name.isNotEmpty())
        engine->setGlobalSetting (name, value, true, true);
}

juce::var mixerio_panel::reading (const juce::String& name)
{
    // Without an engine the result is a void var, which converts to 0 and to an empty string, so
    // callers need no check of their own.
    return engine != nullptr ? engine->getGlobalSetting (name) : juce::var();
}

bool mixerio_panel::quickEnabled (bool inputProfiles)
{
    return static_cast<int> (reading (inputProfiles ? "pickupprofilenowquickenabled" : "profilenowquickenabled")) == 1;
}

jControlComboBoxText* mixerio_panel::findList (const juce::String& name)
{
    // Null stands for a missing control as well as for one of another type. The panel descriptions
    // differ, so callers have to test it.
    return dynamic_cast<jControlComboBoxText*> (findControl (name));
}

void mixerio_panel::beginShowing()
{
    // A second call without endShowing() in between would read the routing after the user may have
    // changed it and lose the value to restore.
    if (showing)
        return;
    showing = true;
    if (instrumentModeler)
    {
        sourceInstrument = reading (modelerSettings[0]).toString();
        targetInstrument = reading (modelerSettings[1]).toString();
        targetConfiguration = reading (modelerSettings[2]).toString();
        // A source the player recorded or reused is no file to load.
        if (sourceInstrument.isNotEmpty() && ! isSpecialSource (sourceInstrument))
            setting ("user_profile_dropdown_load", sourceInstrument);
    }
    else if (input)
    {
        if (engine != nullptr)
            engine->setTunerOn (true);
        // Kept for endShowing(). If the routing was 0 and the bypass control set it to 3
        // meanwhile, closing writes 0 again, so that control's effect lasts only while the input
        // mixer is showing.
        savedRouting = static_cast<int> (reading (routingSetting));
    }
}

void mixerio_panel::endShowing()
{
    if (! showing)
        return;
    // Cleared before the settings are written, so a nested call has no effect. The branches mirror
    // beginShowing(): the modeler stores its three choices for next time, the input mixer turns
    // the tuner off and restores the routing, and the output mixer has nothing to undo.
    showing = false;
    if (instrumentModeler)
    {
        setting (modelerSettings[0], sourceInstrument);
        setting (modelerSettings[1], targetInstrument);
        setting (modelerSettings[2], targetConfiguration);
    }
    else if (input)
    {
        if (engine != nullptr)
            engine->setTunerOn (false);
        setting (routingSetting, savedRouting);
    }
}

juce::StringArray mixerio_panel::listPrerecordedProfiles()
{
    juce::StringArray names;
    const auto folder = sharedFolder ("profiles/input_options");
    if (! folder.isDirectory())
        return names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.vexilprofile", juce::File::findFiles))
    {
        // Only the last extension is cut: "Guitar.v2.vexilprofile" is listed as "Guitar.v2".
        // Subfolders are not searched.
        const auto name = entry.getFile().getFileName().upToLastOccurrenceOf (".", false, false);
        if (name.isNotEmpty())
            names.add (name);
    }
    return names;
}

juce::StringArray mixerio_panel::listTargetInstruments()
{
    juce::StringArray names;
    const auto folder = sharedFolder ("profiles/input");
    if (! folder.isDirectory())
        return names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        // A target may be a folder or a .sa file. A folder "Guitar" beside a file "Guitar.sa"
        // gives the one entry "Guitar"; files with other extensions are passed over.
        const auto file = entry.getFile();
        if (file.isDirectory())
            names.addIfNotAlreadyThere (file.getFileName());
        else if (file.hasFileExtension (".sa"))
            names.addIfNotAlreadyThere (file.getFileNameWithoutExtension());
    }
    names.removeEmptyStrings();
    // Natural order puts "Bass 2" before "Bass 10", where plain text order would do the reverse.
    names.sortNatural();
    return names;
}

void mixerio_panel::setPlaceholderTexts()
{
    if (! instrumentModeler)
        return;
    if (auto* list = findList (configurationList))
        list->getBox().setTextWhenNothingSelected ("Select configuration");
    if (auto* list = findList (targetList))
        list->getBox().setTextWhenNothingSelected ("Select Instrument");
}

void mixerio_panel::fillTargetList()
{
    auto* list = instrumentModeler ? findList (targetList) : nullptr;
    if (list == nullptr)
        return;
    list->clearItems();
    // The names arrive in natural order already, so the box is told to leave them as they are.
    list->getBox().sortItems = false;
    for (const auto& name : listTargetInstruments())
        list->addItem (name, {}, true);
    list->getBox().buildPopupMenu (*list->getBox().getRootMenu());
}

void mixerio_panel::fillSourceList()
{
    auto* list = findList (input ? inputList : outputList);
    // Read once and used for both the reuse entry and the selection, so the two agree within one
    // fill.
    const bool quick = quickEnabled (input);
    if (list != nullptr)
    {
        list->clearItems();
        // The two commands first, then the profiles after a separator.
        list->getBox().sortItems = false;
        list->addItem (reuseText, {}, quick);
        list->addItem (recordText, {}, true);
        if (input)
        {
            const auto names = listPrerecordedProfiles();
            if (! names.isEmpty())
            {
                list->addItem ("-SEPARATOR-", {}, true);
                for (const auto& name : names)
                    list->addItem (name, {}, true);
            }
        }

        if (instrumentModeler)
        {
            // A stored source wins, then reuse when the engine has a quick profile enabled.
            // Otherwise nothing is selected and the menu is built directly. The plain mixers below
            // always select one of the two commands.
            if (sourceInstrument.isNotEmpty())
                list->selectByText (sourceInstrument);
            else if (quick)
                list->selectByText (reuseText);
            else
                list->getBox().buildPopupMenu (*list->getBox().getRootMenu());
            setPlaceholderTexts();
        }
        else
        {
            list->selectByText (quick ? reuseText : recordText);
        }
    }
    updateApplyButton();
}

void mixerio_panel::refreshTarget()
{
    if (! instrumentModeler)
        return;
    auto* configurations = findList (configurationList);
    if (configurations != nullptr)
    {
        // Emptied before any early return, so entries of the previous target cannot remain when
        // the new one is empty or cannot be opened.
        configurations->clearItems();
        configurations->getBox().sortItems = false;
    }
    if (targetInstrument.isEmpty())
    {
        // A configuration has no meaning without its target, so it is dropped too, which keeps the
        // apply button disabled.
        targetConfiguration.clear();
        updateApplyButton();
        return;
    }

    if (auto* targets = findList (targetList))
        targets->selectByText (targetInstrument);

    // The target names one entry of the library; one that would leave it
    // (from a hand-edited or foreign preset) opens nothing.
    const auto library = sharedFolder ("profiles/input");
    // The name is checked before it is joined to the library path, and an empty juce::File stands
    // for "no place". The test below then skips the opening.
    const auto place = isPlainName (targetInstrument) && library != juce::File()
                           ? qv::childInsideFolder (library, targetInstrument)
                           : juce::File();
    auto archive = place != juce::File() ? openModuleArchive (place.getFullPathName(), nullptr) : nullptr;
    if (archive != nullptr)
    {
        const auto picture = archive->getImage ("generic.jpg", true, 1.0f);
        // When the archive has no usable picture, the decal keeps the image it had. Otherwise the
        // picture is scaled to fit a square of 250.
        if (decal != nullptr && picture.isValid())
            decal->setImage (scaleImageToFit (picture, decalSide, decalSide));

        if (configurations != nullptr)
        {
            juce::StringArray entries;
            archive->findEntries ("*.opus", entries, false);
            bool found = false;
            for (const auto& entry : entries)
            {
                // "sub/Bridge.opus" becomes "Bridge.opus" and is listed as "Bridge";
                // "sub/example1.opus" is skipped. The text ends at the first dot, so
                // "Neck.v2.opus" is listed as "Neck".
                const auto name = entry.fromLastOccurrenceOf ("/", false, false);
                if (name.startsWith ("example"))
                    continue;
                const auto text = name.upToFirstOccurrenceOf (".", false, false);
                configurations->addItem (text, {}, true);
                // Stays true once any entry has matched, whatever follows it.
                found = found || text == targetConfiguration;
            }
            configurations->getBox().buildPopupMenu (*configurations->getBox().getRootMenu());
            if (found)
            {
                configurations->selectByText (targetConfiguration);
            }
            else
            {
                // A configuration of another target is none of this one's:
                // nothing to apply until one is chosen.
                targetConfiguration.clear();
                configurations->updateValue (configurationList, juce::String());
                // Cleared without a notification, so that the box does not report this reset as a
                // choice made by the user.
                configurations->getBox().setSelectedId (0, juce::dontSendNotification);
            }
        }
    }
    updateApplyButton();
}

void mixerio_panel::updateApplyButton()
{
    if (! instrumentModeler)
        return;
    if (applyButton != nullptr)
    {
        // All three choices are required, although the path built on applying uses just the target
        // and the configuration.
        applyButton->setEnabled (sourceInstrument.isNotEmpty() && targetInstrument.isNotEmpty()
                                 && targetConfiguration.isNotEmpty());
        applyButton->refresh();
    }
    setPlaceholderTexts();
}

void mixerio_panel::openProfileBrowser (bool inputProfiles)
{
    // Without a quick profile enabled for that side, nothing opens and the list is left alone.
    if (! quickEnabled (inputProfiles))
        return;
    fillSourceList();
    // The qualifier is needed: the plain name would find this method and not the free function.
    // The panel passes itself as the listener, so choices made in the browser come back through
    // say(). The input side passes routing 0 and show flag 1, the output side -1 and 0.
    qv::openProfileBrowser (parent, engine, this, inputProfiles ? "profiles/input" : "profiles/output", "*",
                            inputProfiles ? 0 : -1, inputProfiles ? 1 : 0);
}

//==============================================================================
void mixerio_panel::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                         const juce::var& value3)
{
    // Two kinds of message share this entry. "jControl" carries the control's name, value and path
    // in that order; the others carry the action in the message itself, and unknown ones are
    // dropped.
    if (message != "jControl")
    {
        // From the profile browser.
        if (message == "audition")
            setting ("audition", value3.toString());
        else if (message == "audition_absolute_path")
            setting ("audition_absolute_path", value3.toString());
        else if (message == "audition_gain")
            setting ("audition_gain", value1);
        else if (message == "quick compute")
        {
            // One request takes two settings: the file name first, then the quick setting with an
            // empty value. The apply button's branch in handleControl() keeps the same order.
            setting (input ? "pickupprofilefilename" : "profilefilename", value3.toString());
            setting (input ? "pickupprofilenowquick" : "profilenowquick", juce::String());
        }
        return;
    }
    handleControl (value1.toString(), value2, value3.toString());
}

void mixerio_panel::handleControl (const juce::String& name, const juce::var& value, const juce::String& path)
{
    // The tests below run from the top and the first match wins. Most look at the name, but the
    // one for "audition" looks at the value, so a control that may send that text needs its branch
    // above it. A name without a branch reaches the last else and is written to the engine as a
    // setting of the same name.
    const auto text = value.toString();

    if (name == inputList)
    {
        const auto t = getMappedValue (inputList).toString();
        // Stored for the command texts too, since they count as a chosen source for the apply
        // button; only a real profile is loaded.
        sourceInstrument = t;
        if (t.isNotEmpty() && ! isSpecialSource (t))
            setting ("user_profile_dropdown_load", t);
        updateApplyButton();
    }
    else if (name == outputList)
    {
    }
    else if (name == "apply_instrument_modeler")
    {
        // Both come from the library's lists (or a preset): plain names only.
        if (isPlainName (targetInstrument) && isPlainName (targetConfiguration))
        {
            // Target "Guitar" with configuration "Bridge" gives
            // "profiles/input/Guitar.sa/Bridge.vexilprofile". The list took the name from a .opus
            // entry; the path asks for the same name with the profile's extension.
            setting ("pickupprofilefilename",
                     "profiles/input/" + targetInstrument + ".sa/" + targetConfiguration + ".vexilprofile");
            setting ("pickupprofilenowquick", juce::String());
        }
    }
    else if (name == "record_new_profile")
    {
        setting ("pickupprofilenow", 1);
        refreshTarget();
    }
    else if (name == targetList)
    {
        targetInstrument = getMappedValue (targetList).toString();
        // Reloads the picture and the configurations. The chosen configuration survives if the new
        // target has one of the same name.
        refreshTarget();
    }
    else if (name == configurationList)
    {
        targetConfiguration = getMappedValue (configurationList).toString();
        updateApplyButton();
    }
    else if (name == "INPUT_VEXIL_SETUP")
    {
        const auto t = getMappedValue (inputList).toString();
        // The source is read from the list again, so the stored choice matches what is shown at
        // the moment of setup. Recording starts at once, reuse opens the browser, and a named
        // profile is loaded before the browser opens.
        sourceInstrument = t;
        if (t == recordText)
            setting ("pickupprofilenow", 1);
        else if (t == reuseText)
            openProfileBrowser (true);
        else
        {
            setting ("user_profile_dropdown_load", t);
            openProfileBrowser (true);
        }
    }
    else if (name == "OUTPUT_VEXIL_SETUP")
    {
        // Choosing in the output list does nothing by itself: its branch above is empty, which
        // also keeps the choice from being written as a setting. The choice takes effect here.
        const auto t = getMappedValue (outputList).toString();
        if (t == recordText)
            setting ("profilenow", 1);
        else if (t == reuseText)
            openProfileBrowser (false);
    }
    else if (name == "VEXIL_BYPASS_PRESET")
    {
        // The value 1 writes routing 0 and any other value writes 3. ask() turns this round: 3 is
        // shown as 0, every other routing as 1.
        setting (routingSetting, static_cast<int> (value) == 1 ? 0 : directInputRouting);
    }
    else if (name == "pickupprofilefilename" && text == "compute")
        setting ("pickupprofilenow", 0);
    else if (name == "pickupprofilefilename" && text == "quick compute")
        setting ("pickupprofilenowquick", path);
    else if (name == "profilefilename" && text == "compute")
        setting ("profilenow", path);
    else if (name == "profilefilename" && text == "quick compute")
        setting ("profilenowquick", path);
    else if (text == "audition")
        setting ("audition", path);
    else if (name == "audition_gain")
        setting ("audition_gain", value);
    else if (name == "deactivate_vexil")
    {
        // The incoming value is not used: the input panel writes 0 and the output panel 1. The
        // controls are then refreshed from the settings.
        setting ("deactivate_vexil", input ? 0 : 1);
        refreshControls (false);
    }
    else if (name == "user_profile_create")
        setting ("pickupprofilenow", 1);
    else if (name == "engine_profile_create")
        setting ("profilenow", 0);
    else if (name == "user_profile_previous")
        openProfileBrowser (true);
    else if (name == "engine_profile_previous")
        openProfileBrowser (false);
    else if (name == "user_profile_load")
    {
        // A button sends its click value: the profile is then the list's.
        const auto profile = value.isString() ? text : getMappedValue (userProfiles).toString();
        // With neither a text value nor a name in the list, nothing is loaded and no browser
        // opens.
        if (profile.isNotEmpty())
        {
            setting ("user_profile_dropdown_load", profile);
            openProfileBrowser (true);
        }
    }
    else if (name == "vexil_input_save_name_description")
    {
        if (text.isNotEmpty())
        {
            setting ("user_profile_dropdown_save", text);
            if (auto* list = findList (inputList))
            {
                // The list is not read from disk again, so the new name is added by hand before it
                // can be selected and sent.
                list->addItem (text, {}, true);
                list->selectByText (text);
                list->sendValue (true, 0);
            }
        }
    }
    else if (name == "vexil_output_open_browser")
        openProfileBrowser (false);
    else if (name == "user_profile_save")
    {
        const auto n = getMappedValue (userProfiles).toString();
        const auto d = getMappedValue (userDescription).toString();
        // Name and description travel in one string, so "Guitar" and "warm" are sent as
        // "Guitar|warm". Without a name the user gets a notice and nothing is saved.
        if (n.isNotEmpty())
            setting ("user_profile_dropdown_save", n + "|" + d);
        else
            notify (nameMissingText);
        reloadControls (userProfiles);
    }
    else if (name == "user_profile_delete")
    {
        const auto n = getMappedValue (userProfiles).toString();
        if (n.isNotEmpty())
            setting ("user_profile_dropdown_delete", n);
        else
            notify (selectionMissingText);
        // The name field is emptied and the list reloaded even when there was nothing to delete.
        broadcastValue (userProfiles, juce::String());
        reloadControls (userProfiles);
    }
    else
        setting (name, value);
}

juce::var mixerio_panel::ask (const juce::String& message, const juce::var& value1, const juce::var&, const juce::var&)
{
    if (message != "jControl")
        return {};
    const auto name = value1.toString();
    // A function rather than a value, so the control is looked up only for the names that need it.
    const auto userText = [this] { return getMappedValue (userProfiles).toString(); };

    if (name == "quickenabled")
        return reading (input ? "pickupprofilenowquickenabled" : "profilenowquickenabled");
    if (name == "quick compute")
        return 0;
    // With no name entered the answer is 0 whatever the engine says; with one it follows the
    // engine's quick setting for pickup profiles.
    if (name == "user_profile_save_enable")
        return userText().isNotEmpty() ? reading ("pickupprofilenowquickenabled") : juce::var (0);
    if (name == "user_profile_load_enable" || name == "user_profile_delete_enable")
        return userText().isNotEmpty() ? 1 : 0;
    if (name == "VEXIL_BYPASS_PRESET")
        return static_cast<int> (reading (routingSetting)) != directInputRouting ? 1 : 0;
    // The panel's own controls hold these values. Without this line their names would be sent to
    // the engine as if they were settings.
    if (name == userDescription || name == inputList || name == outputList)
        return {};
    return reading (name);
}

//==============================================================================
float mixerio_forced::fitScale (int parentHeight, int panelHeight)
{
    if (panelHeight <= 0)
        return 1.0f;
    // The panel may take up 70 percent of the parent's height and is never enlarged. In a parent
    // of 1000, a panel of 1000 gets 0.7 and one of 500 keeps 1.
    const int limit = static_cast<int> (parentHeight * 0.7);
    return (float) juce::jmin (limit, panelHeight) / (float) panelHeight;
}

mixerio_forced::mixerio_forced (juce::Component* parent, jcEngine* e, bool input, bool instrumentModeler)
    : jpseudomodaldialog (parent, nullptr, e != nullptr ? &e->getResourceArchive() : nullptr,
                          input ? "Input Mixer" : "Output Mixer"),
      engine (e)
{
    if (instrumentModeler)
        setBarsHidden (true, false);
    setVisible (true);

    // The panel receives the dialog's parent, not the dialog, so the profile browsers it opens
    // belong to that same parent. Its constructor already begins the showing.
    panel = std::make_unique<mixerio_panel> (parent, engine, input, instrumentModeler);
    addAndMakeVisible (*panel);

    const int w = panel->getWidth(), h = panel->getHeight();
    panelScale = fitScale (getParentAreaHeight(), h);
    panel->setTopLeftPosition (0, 0);
    if (panelScale < 1.0f)
        panel->setTransform (juce::AffineTransform::scale (panelScale));
    // A transform leaves getWidth() and getHeight() unchanged, so the dialog's size has to be
    // scaled by hand: 800 x 1000 at 0.7 gives 560 x 700.
    centreInParent (static_cast<int> (w * panelScale), static_cast<int> (h * panelScale));
}

mixerio_forced::~mixerio_forced()
{
    // Destroying the panel ends its showing, so the engine's settings are restored even if the
    // dialog was never closed.
    panel.reset();
}

void mixerio_forced::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                          const juce::var& value3)
{
    if (panel != nullptr)
        panel->say (message, value1, value2, value3);
}

void mixerio_forced::show()
{
    // On the first show the constructor has already done this work, so the block is for showing
    // again after a close. beginShowing() must come first, because the two calls after it use the
    // values it reads.
    if (panel != nullptr && ! panel->isShowingMixer() && ! isClosing())
    {
        panel->beginShowing();
        panel->fillSourceList();
        panel->refreshTarget();
        panel->refreshControls (false);
    }
    jpseudomodaldialog::show();
}

void mixerio_forced::afterClose (const juce::String&, const juce::var&, const juce::var&, const juce::var&)
{
    // The panel is kept and only its showing ends, which lets show() start it again later.
    if (panel != nullptr)
        panel->endShowing();
}

//==============================================================================
void qv::installMixers()
{
    // The current set is fetched, one maker replaced and the whole set written back; starting from
    // an empty set would drop the other makers.
    auto makers = getTitleBarDialogMakers();
    makers.mixer = [] (juce::Component* owner, jcEngine* engine, bool input, bool modeler) {
        // The mixers set the engine's settings: none, no mixer.
        if (engine == nullptr)
            return TitleBarDialogMakers::Mixer {};
        auto* dialog = new mixerio_forced (owner, engine, input, modeler);
        // One object fills both fields, as the dialog also takes the messages and passes them to
        // its panel.
        return TitleBarDialogMakers::Mixer { dialog, dialog };
    };
    setTitleBarDialogMakers (std::move (makers));
}
