/*
 * Turns what the title bar's controls report into engine calls, dialogs and view changes. Reports
 * arrive in say, which passes mapping messages to the owner and hands "jControl" ones to
 * handleControl; a name that matches no branch there becomes a global engine setting, which is how
 * the tempo reaches the engine. In the other direction, ask gives controls their state from the
 * editor and the engine. Several dialogs are kept after closing and shown again, so the destructor
 * has to discard the hidden ones. In the cloning program a row of category buttons replaces the
 * view buttons, and their clicks go to the owner instead.
 */
#include "gui/editor/titlebar.h"

#include "engine/engine.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/base/systemopener.h"
#include "gui/controls/widgets/aboutbox.h"
#include "gui/controls/widgets/jcontrolbutton.h"
#include "gui/editor/enginegui.h"
#include "gui/editor/modulepicker.h"
#include "gui/editor/optionspages.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <cmath>

// The constructor of jTitleGUI reads this once, so it has to be set before the title bar is built
// for the tempo controller to appear.
std::atomic<bool> standaloneProgram { false };

namespace qv
{
namespace
{
// A function-local static is built on first use, so the makers can be set even while other files'
// globals are still being initialised.
TitleBarDialogMakers& dialogMakers()
{
    static TitleBarDialogMakers makers;
    return makers;
}
} // namespace

// Replaces the whole set. The open functions look the makers up each time they need one, so a
// later call affects dialogs not yet made but not those already kept. A maker left empty leads to
// the "not available" notice.
void setTitleBarDialogMakers (TitleBarDialogMakers makers)
{
    dialogMakers() = std::move (makers);
}

const TitleBarDialogMakers& getTitleBarDialogMakers()
{
    return dialogMakers();
}
} // namespace qv

namespace
{
int scaled (double value, double scale)
{
    return (int) (value * scale);
}

// The chain and view a view button stands for; false for any other name.
bool chainAndViewOf (const juce::String& name, int& chain, int& view)
{
    // The numbers have to agree with the editor's getCurrentChain and getCurrentView, because ask
    // compares them and selectView passes them to showView. When no row matches, chain and view
    // keep what the caller put in them.
    static const struct
    {
        const char* name;
        int chain, view;
    } table[] = { { "stomps_a", 0, 0 }, { "amps_a", 0, 1 }, { "effects_a", 0, 2 },
                  { "stomps_b", 1, 0 }, { "amps_b", 1, 1 }, { "effects_b", 1, 2 } };
    for (const auto& row : table)
    {
        if (name == row.name)
        {
            chain = row.chain;
            view = row.view;
            return true;
        }
    }
    return false;
}

// The cloning program's title bar carries its view buttons instead of the
// simulator's chain and view buttons.
bool isCloningProgram()
{
    return productPrefix == "TG";
}

juce::var truth (bool b)
{
    // Controls take their state from integers; a bare truth value would not
    // move them.
    return juce::var (b ? 1 : 0);
}
} // namespace

//==============================================================================
// PresetManagerComponent

jTitleGUI::PresetManagerComponent::PresetManagerComponent (genericlistener* titleBarListener, double guiScale,
                                                           juce::Component* ownerComponent)
    : titleBar (titleBarListener), scale (guiScale), owner (ownerComponent)
{
    setMapName ("presetmanager", 0);
    // An integer value lets the tip show its fixed text.
    bindings[0].value = 0;
    tipformat = "Preset manager^Load factory presets and save/load user presets.";
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

jTitleGUI::PresetManagerComponent::~PresetManagerComponent() = default;

void jTitleGUI::PresetManagerComponent::renderImage()
{
    // The image is reused between renderings, so the old picture is wiped first; otherwise the
    // hover outline would be drawn over the plain one.
    controlImage.clear (controlImage.getBounds());
    juce::Graphics g (controlImage);

    const auto outline = hovered ? findColour (0x1005400).darker (0.4f)
                                 : findColour (juce::Label::textColourId).withBrightness (0.3f);
    // Leaves two pixels free on each side, so a width of 280 gives 276. A component under 5 pixels
    // gives 0 instead of a negative size.
    const int w = getWidth() < 5 ? 0 : getWidth() - 4;
    const int h = getHeight() < 5 ? 0 : getHeight() - 4;
    g.setColour (outline);
    g.drawRoundedRectangle (2.0f, 2.0f, (float) w, (float) h, (float) (4.0 * scale), (float) (2.0 * scale));

    g.setColour (findColour (juce::Label::textColourId).withBrightness (0.5f));
    g.drawLine ((float) (214.0 * scale), (float) (6.0 * scale), (float) (214.0 * scale), (float) (24.0 * scale),
                (float) scale);
}

bool jTitleGUI::PresetManagerComponent::hitTest (int x, int)
{
    // Points past this share of the width do not belong to the component, so clicks there go to
    // whatever lies beneath it.
    return (float) x < clickableProportion * (float) getWidth();
}

void jTitleGUI::PresetManagerComponent::mouseDown (const juce::MouseEvent&)
{
    // The click goes round through the title bar's say, and handleControl opens the dialog there.
    if (titleBar != nullptr)
        titleBar->say ("jControl", "presetmanager", juce::var(), juce::var());
}

void jTitleGUI::PresetManagerComponent::mouseEnter (const juce::MouseEvent& e)
{
    refresh();
    jControl::mouseEnter (e);
}

void jTitleGUI::PresetManagerComponent::mouseExit (const juce::MouseEvent& e)
{
    refresh();
    jControl::mouseExit (e);
}

//==============================================================================
// TonegraftCategoryButton

void jTitleGUI::TonegraftCategoryButton::TonegraftCategoryButtonLookAndFeel::drawToggleButton (
    juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // Hovered, pressed and switched on all look alike, a filled box with the lit text colour. No
    // tick box is drawn, since the base drawing is replaced completely.
    if (! highlighted && ! down && ! button.getToggleState())
    {
        g.setColour (juce::Colour (plainText));
    }
    else
    {
        g.fillAll (juce::Colour (litFill));
        g.setColour (juce::Colour (litText));
    }
    g.setFont (juce::Font (scale * 13.0f, juce::Font::bold));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

jTitleGUI::TonegraftCategoryButton::TonegraftCategoryButton (const juce::String& text, float scale) : look (scale)
{
    setButtonText (text);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setLookAndFeel (&look);
    // All category buttons share group 1, so once they have the same parent, switching one on
    // switches the others off. The title bar's buttonClicked is written around that.
    setRadioGroupId (1, juce::sendNotification);
}

jTitleGUI::TonegraftCategoryButton::~TonegraftCategoryButton()
{
    // The button's base part outlives the look member, so its pointer to it is dropped here.
    setLookAndFeel (nullptr);
}

//==============================================================================
// jTitleGUI

const std::array<jTitleGUI::CategoryButtonSpec, 5> jTitleGUI::categoryButtonSpecs { {
    { "BROWSER", "tg_presetmanager", 166, 0, 80, 34 },
    { "CLONER", "tg_cloner", 331, 0, 80, 34 },
    { "PLAYER", "tg_player", 248, 0, 80, 34 },
    { "SUPERCLONE", "tg_super_clone_assembler", 414, 0, 115, 34 },
    { "CLOUD", "tg_cloud", 532, 0, 68, 34 },
} };

// The index ties each name to its slot in viewButtons; the order itself differs from the chain and
// view table and carries no meaning.
const std::array<const char*, 6> jTitleGUI::viewButtonNames { "amps_a",    "amps_b",   "effects_a",
                                                              "effects_b", "stomps_a", "stomps_b" };

jTitleGUI::jTitleGUI (juce::Component* owner, genericlistener* listenerOfOwner, jcEngine* engineToShow)
    : jControlPanel (owner, engineToShow != nullptr ? &engineToShow->getResourceArchive() : guiArchive),
      ownerComponent (owner),
      ownerListener (listenerOfOwner),
      engine (engineToShow)
{
    auto* resources = engine != nullptr ? &engine->getResourceArchive() : guiArchive;
    loadPanel (resources, "titlegui.xml");

    // Has to follow loadPanel, which brings in the controls. A name the panel lacks, or one of
    // another control type, leaves a null slot, which the loops over viewButtons test for.
    for (size_t i = 0; i < viewButtonNames.size(); ++i)
        viewButtons[i] = dynamic_cast<jControlImageButton*> (findControl (viewButtonNames[i]));

    scale = getGUIScaling (this);

    // In the cloning program the view buttons take the top row: the library
    // page behind BROWSER holds the presets, and the clone player keeps no
    // tempo of its own to set.
    const bool cloning = isCloningProgram();
    presetManagerButton = std::make_unique<PresetManagerComponent> (this, scale, ownerComponent);
    if (! cloning)
        addAndMakeVisible (*presetManagerButton);
    // Each number is scaled and cut by itself: at scale 1.5 the bounds 240, 3, 280, 30 become 360,
    // 4, 420, 45.
    presetManagerButton->setBounds (scaled (240, scale), scaled (3, scale), scaled (280, scale), scaled (30, scale));

    // Built in the plug-ins too: its initial tempo reaches the engine there.
    tempoController = std::make_unique<StandaloneTempoController> (this, resources);
    // The standalone cloning program takes the other branch too: it loses the gig mode control,
    // and its tempo controller exists without a parent and so is not drawn.
    if (standaloneProgram.load() && ! cloning)
    {
        addAndMakeVisible (*tempoController);
        tempoController->setBounds (scaled (140, scale), scaled (8, scale), scaled (79, scale), scaled (20, scale));
    }
    else
    {
        // A plug-in's host owns the tempo and the program's gig mode does not
        // exist there.
        removeControl ("gigmode");
    }

    if (cloning)
        addCategoryButtons();

    refreshControls (false);
}

void jTitleGUI::addCategoryButtons()
{
    for (size_t i = 0; i < viewButtonNames.size(); ++i)
    {
        if (viewButtons[i] != nullptr)
            removeControl (viewButtonNames[i]);
        // Cleared so that selectView and getViewButton do not reach a control that has just been
        // removed.
        viewButtons[i] = nullptr;
    }

    for (size_t i = 0; i < categoryButtonSpecs.size(); ++i)
    {
        const auto& spec = categoryButtonSpecs[i];
        auto& button = categoryButtons[i];
        button = std::make_unique<TonegraftCategoryButton> (spec.text, (float) scale);
        addAndMakeVisible (*button);
        button->setBounds (scaled (spec.x, scale), scaled (spec.y, scale), scaled (spec.width, scale),
                           scaled (spec.height, scale));
    }
    for (auto& button : categoryButtons)
        button->addListener (this);

    // The program starts in the player view; the click arrives once the
    // editor that made this title bar is complete.
    if (auto* player = getCategoryButton ("tg_player"))
        player->triggerClick();
}

// Null for a name that is no category and, outside the cloning program, for every name, as the
// slots stay empty there. handleControl relies on this to go on to its other branches.
jTitleGUI::TonegraftCategoryButton* jTitleGUI::getCategoryButton (const juce::String& view) const
{
    for (size_t i = 0; i < categoryButtonSpecs.size(); ++i)
        if (view == categoryButtonSpecs[i].view)
            return categoryButtons[i].get();
    return nullptr;
}

// With the player lit, a click on CLONER first brings a click from the player button, now off,
// which returns early. The cloner's own click then records "tg_cloner" and tells the owner.
void jTitleGUI::buttonClicked (juce::Button* button)
{
    for (size_t i = 0; i < categoryButtons.size(); ++i)
    {
        if (categoryButtons[i].get() != button)
            continue;
        // Turning a button on turns the one before off with a click of its
        // own: that one changes nothing.
        if (! button->getToggleState())
            return;
        const juce::String view = categoryButtonSpecs[i].view;
        // The page is shown already; asking again would reset its category.
        if (view == "tg_presetmanager" && currentView == view)
            return;
        // Recorded even without an owner to tell. Clicking a lit button other than BROWSER gets
        // this far again and repeats its message.
        currentView = view;
        if (ownerListener == nullptr)
            return;
        if (view == "tg_player")
            ownerListener->say (view);
        else if (view == "tg_presetmanager")
            ownerListener->say (view, "clones", 1);
        else
            ownerListener->say (view, true);
        return;
    }
}

// Setting a toggle state that is already set sends no click, so a lit button's handler is called
// directly. Otherwise the notification leads to buttonClicked by itself.
void jTitleGUI::selectCategoryButton (TonegraftCategoryButton& button)
{
    if (button.getToggleState())
        buttonClicked (&button);
    else
        button.setToggleState (true, juce::sendNotification);
}

// Follows a view that was changed elsewhere: the button lights up silently, so the owner is not
// asked for the view again. A view without a button is still recorded, which lets a later BROWSER
// click through.
void jTitleGUI::setCurrentView (const juce::String& view)
{
    currentView = view;
    if (auto* button = getCategoryButton (view))
        button->setToggleState (true, juce::dontSendNotification);
}

// Repeats the cloner request even when its button is lit. Without category buttons nothing
// happens.
void jTitleGUI::reselectClonerButton()
{
    if (auto* cloner = getCategoryButton ("tg_cloner"))
        selectCategoryButton (*cloner);
}

namespace
{
// A kept dialog that is hidden is off every parent, so nothing else would
// delete it; one that is showing goes with the editor's children.
void discardKeptDialog (jpseudomodaldialog* dialog)
{
    if (dialog == nullptr)
        return;
    // A dialog with an overlay is judged by the overlay's parent, not its own, and deleted through
    // the overlay.
    if (auto* overlay = dialog->getOverlay())
    {
        if (overlay->getParentComponent() == nullptr)
            delete overlay;
    }
    else if (dialog->getParentComponent() == nullptr)
    {
        delete dialog;
    }
}
} // namespace

jTitleGUI::~jTitleGUI()
{
    // The buttons and the tempo controller report to this object, so they go first, while all of
    // it still exists.
    for (auto& button : categoryButtons)
        button.reset();
    presetManagerButton.reset();
    tempoController.reset();
    // The reference gives null if the dialog was deleted elsewhere, and the helper then does
    // nothing. The about and options dialogs are missing here because they are not set to survive
    // closing.
    discardKeptDialog (presetManagerDialog.getComponent());
    for (auto& picker : modulePickers)
        discardKeptDialog (picker.getComponent());
    for (auto* mixer : { &inputMixer, &outputMixer, &instrumentModelerMixer })
        discardKeptDialog (mixer->dialog.getComponent());
}

jControlImageButton* jTitleGUI::getViewButton (const juce::String& name) const
{
    for (size_t i = 0; i < viewButtonNames.size(); ++i)
        if (name == viewButtonNames[i])
            return viewButtons[i];
    return nullptr;
}

// Null when there is no owner or it is some other component; callers then leave out the work on
// views.
jEngineGUI* jTitleGUI::getEditor() const
{
    return dynamic_cast<jEngineGUI*> (ownerComponent);
}

// These getters give null before the first opening and again once the dialog is deleted, as the
// references clear themselves.
jpseudomodaldialog* jTitleGUI::getPresetManagerDialog() const { return presetManagerDialog.getComponent(); }
jpseudomodaldialog* jTitleGUI::getAboutDialog() const { return aboutDialog.getComponent(); }
jpseudomodaldialog* jTitleGUI::getOptionsDialog() const { return optionsDialog.getComponent(); }
jpseudomodaldialog* jTitleGUI::getInputMixer() const { return inputMixer.dialog.getComponent(); }
jpseudomodaldialog* jTitleGUI::getOutputMixer() const { return outputMixer.dialog.getComponent(); }
jpseudomodaldialog* jTitleGUI::getInstrumentModelerMixer() const { return instrumentModelerMixer.dialog.getComponent(); }

moduleselect* jTitleGUI::getModulePicker (int view) const
{
    if (view < 0 || view >= (int) modulePickers.size())
        return nullptr;
    // The plain cast holds because openModulePicker fills these slots with moduleselect objects;
    // an empty slot stays null.
    return static_cast<moduleselect*> (modulePickers[(size_t) view].getComponent());
}

// On false both outputs are left as they were, so callers have to test the result before using
// them.
bool jTitleGUI::getShownChainAndView (int& chain, int& view) const
{
    auto* editor = getEditor();
    if (editor == nullptr)
        return false;
    chain = editor->getCurrentChain();
    view = editor->getCurrentView();
    return true;
}

bool jTitleGUI::canAskQuestions() const
{
    // Dialogs are components and have to be made on the message thread. This is also false when no
    // message manager exists.
    return juce::MessageManager::existsAndIsCurrentThread() && ownerComponent != nullptr;
}

void jTitleGUI::notifyUnavailable (const juce::String& what)
{
    showNotificationDialog (ownerComponent, what + " is not available in this build.", {}, getArchive());
}

void jTitleGUI::setEngineSetting (const juce::String& name, const juce::var& value)
{
    if (engine != nullptr && name.isNotEmpty())
        engine->setGlobalSetting (name, value, true, true);
}

//==============================================================================
// say

void jTitleGUI::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                     const juce::var& value3)
{
    if (message == "set automation type" || message == "remove automation type"
        || message == "remove midi mapping" || message == "create midi mapping")
    {
        if (ownerListener != nullptr)
            ownerListener->say (message, value1, value2, value3);
        return;
    }

    if (message != "jControl")
        return;

    // For "jControl", value1 is the control's name and value2 its value. value1 is passed on
    // beside its text because the mixer branches forward the message as it came. A tempo arrives
    // as "tempoChanged" with 120.0, matches no branch and ends in setEngineSetting.
    handleControl (value1.toString(), value1, value2, value3);
}

void jTitleGUI::handleControl (const juce::String& name, const juce::var& value1, const juce::var& value2,
                               const juce::var& value3)
{
    if (name.isEmpty())
        return; // a question's "Cancel" carries no message

    // Comes first and takes the name even when value2 is false, so a category name with 0 is
    // dropped here rather than stored as a setting.
    if (auto* category = getCategoryButton (name))
    {
        // The editor picks a view as the player would, by its button.
        if ((bool) value2)
            selectCategoryButton (*category);
    }
    else if (name == "presetmanager")
        openPresetManager();
    else if (name == "open_user_guide")
        openUserGuide();
    else if (name == "savecurrentpreset")
        askToSave();
    else if (name == "savecurrentpreset_confirm")
    {
        // A save that returns false opens a one-time browser instead, leaving the kept one alone.
        if (engine != nullptr && ! engine->saveCurrentPreset())
            openPresetBrowserOnce();
    }
    else if (name == "clearcurrentpreset")
        askToClear();
    else if (name == "clearcurrentpreset_confirm")
    {
        if (engine != nullptr)
            engine->clearEverythingRelatedToPreset();
        // The input mixer shows the profile of the preset just cleared.
        delete inputMixer.dialog.getComponent();
        // Resets the listener together with the dialog, so the next "mixer_in" builds a new mixer.
        inputMixer = {};
    }
    else if (name == "modulepicker")
    {
        // No module is being replaced, so the position is -1; the second argument tells the picker
        // whether the shown chain is still empty.
        if (auto* editor = getEditor())
            openModulePicker (-1, editor->getNumShownModules() == 0);
    }
    else if (name == "replacemodule")
    {
        auto* editor = getEditor();
        if (editor != nullptr && editor->getNumShownModules() > 0)
            openModulePicker ((int) value2, false);
    }
    else if (name == "mixer_in")
        openMixer (inputMixer, true, false, "The input mixer");
    else if (name == "mixer_out")
        openMixer (outputMixer, false, false, "The output mixer");
    else if (name == "mixer_instrument_modeler")
        openMixer (instrumentModelerMixer, true, true, "The instrument modeler mixer");
    else if (name == "vexil_input_save_name_description")
    {
        // A mixer that is kept but hidden still handles this itself. The dialog is tested before
        // the listener, since both came from the same maker and the listener may be gone with it.
        // Without a mixer a non-empty name goes straight to the engine.
        if (inputMixer.dialog != nullptr && inputMixer.listener != nullptr)
            inputMixer.listener->say ("jControl", value1, value2, value3);
        else if (value2.toString().isNotEmpty())
            setEngineSetting ("user_profile_dropdown_save", value2.toString());
    }
    else if (name == "vexil_output_open_browser")
    {
        // Without an output mixer the message is dropped, unlike the input one above.
        if (outputMixer.dialog != nullptr && outputMixer.listener != nullptr)
            outputMixer.listener->say ("jControl", value1, value2, value3);
    }
    else if (name == "about")
        openAbout();
    else if (name == "options")
        openOptions();
    else if (name == "PRESETSTEP")
    {
        if (engine != nullptr)
            engine->loadNeighbourPreset ((int) value2);
    }
    else if (name == "gigmode")
        toggleGigMode();
    else
    {
        // Whatever is left is taken for a setting's name, so a new command needs its own branch
        // above or it would be written to the engine as a setting.
        int chain = 0, view = 0;
        if (chainAndViewOf (name, chain, view))
            selectView (name);
        else
            setEngineSetting (name, value2);
    }
}

void jTitleGUI::openPresetManager()
{
    // A maker that returned null left the reference empty, so the next click tries again.
    if (auto* dialog = presetManagerDialog.getComponent())
    {
        // Tells the kept browser to bring its lists up to date.
        dialog->showAndNotifyChildren();
        return;
    }

    const auto& makers = qv::getTitleBarDialogMakers();
    if (! makers.presetBrowser)
    {
        notifyUnavailable ("The preset manager");
        return;
    }
    if (auto* dialog = makers.presetBrowser (ownerComponent, engine, nullptr))
    {
        // Closing must not delete the dialog, or there would be nothing to show again next time.
        dialog->setDeleteOnClose (false);
        presetManagerDialog = dialog;
    }
}

// The dialog is neither stored nor told to survive closing, so it does not replace the kept
// browser.
void jTitleGUI::openPresetBrowserOnce()
{
    const auto& makers = qv::getTitleBarDialogMakers();
    if (! makers.presetBrowser)
    {
        notifyUnavailable ("The preset manager");
        return;
    }
    makers.presetBrowser (ownerComponent, engine, nullptr);
}

void jTitleGUI::askToSave()
{
    const auto description = engine != nullptr ? engine->getPresetDescription() : juce::String();
    if (description.isEmpty())
    {
        // Sent through say, the way the dialog's own answer comes back, so both cases are saved by
        // the same branch.
        say ("jControl", "savecurrentpreset_confirm");
        return;
    }
    // When a needed question cannot be asked, nothing is saved.
    if (! canAskQuestions())
        return;
    // No pointer is kept; the answer returns through say. "Overwrite" brings the confirm message
    // and "Cancel" an empty name, which handleControl ignores.
    new mindlessQuestionDialog (ownerComponent, this, getArchive(),
                                "This will overwrite the preset " + description + "\nThere is no way to undo.",
                                "Overwrite preset", "Overwrite", "savecurrentpreset_confirm", "Cancel", {});
}

void jTitleGUI::askToClear()
{
    if (! canAskQuestions())
        return;
    new mindlessQuestionDialog (ownerComponent, this, getArchive(),
                                "This will permanently clear the entire preset.\nAre you sure you wish to continue?",
                                "Clear everything", "Continue", "clearcurrentpreset_confirm", "Cancel", {});
}

void jTitleGUI::openModulePicker (int replacePosition, bool subChainEmpty)
{
    int chain = 0, view = 0;
    if (! getShownChainAndView (chain, view) || view < 0 || view >= (int) modulePickers.size())
        return;

    // One picker is kept per view and shared by both chains, so "amps_a" and "amps_b" open the
    // same one.
    auto& ref = modulePickers[(size_t) view];
    if (auto* picker = getModulePicker (view))
    {
        // The kept picker still holds the position from its last opening, so it is updated before
        // it is shown.
        picker->setReplacePosition (replacePosition, subChainEmpty);
        picker->show();
        return;
    }

    auto* picker = new moduleselect (ownerComponent, ownerListener, getArchive(), view, subChainEmpty,
                                     replacePosition);
    picker->setDeleteOnClose (false);
    ref = picker;
}

// The first opening fills ref and later ones show the same dialog. If the maker gives no dialog,
// ref stays empty and the next call asks it again.
void jTitleGUI::openMixer (MixerRef& ref, bool input, bool instrumentModeler, const juce::String& what)
{
    if (auto* dialog = ref.dialog.getComponent())
    {
        dialog->show();
        return;
    }

    const auto& makers = qv::getTitleBarDialogMakers();
    if (! makers.mixer)
    {
        notifyUnavailable (what);
        return;
    }
    const auto made = makers.mixer (ownerComponent, engine, input, instrumentModeler);
    if (made.dialog == nullptr)
        return;
    made.dialog->setDeleteOnClose (false);
    ref.dialog = made.dialog;
    ref.listener = made.listener;
}

void jTitleGUI::openAbout()
{
    // A dialog that is still closing does not count as open, so a new one may be made, and the
    // reference then follows that one.
    if (aboutDialog != nullptr && ! aboutDialog->isClosing())
        return;
    aboutDialog = new AboutModal (ownerComponent, engine != nullptr ? &engine->getResourceArchive() : getArchive());
}

void jTitleGUI::openOptions()
{
    if (optionsDialog != nullptr && ! optionsDialog->isClosing())
        return;
    if (guiPlatform != 0)
        optionsDialog = new optionsdialog_tablet (ownerComponent, getArchive());
    else
        optionsDialog = new OptionsDialogViewport (ownerComponent, ownerListener, getArchive());
}

void jTitleGUI::openUserGuide()
{
    // The guide is the documentation installed with the program; the opener
    // says which file it looked for when it is missing.
    qv::openDocumentation (userGuidePage);
}

void jTitleGUI::selectView (const juce::String& name)
{
    // All buttons go off before the named one goes on, so no two stay lit.
    for (auto* button : viewButtons)
        if (button != nullptr)
            button->setValueAndNotify (0);
    for (size_t i = 0; i < viewButtonNames.size(); ++i)
        if (viewButtons[i] != nullptr && name == viewButtonNames[i])
            viewButtons[i]->setValueAndNotify (1);

    // The caller has already found this name in the table, so the result is not tested. For
    // "amps_b" the editor is asked for chain 1, view 1.
    int chain = 0, view = 0;
    chainAndViewOf (name, chain, view);
    if (auto* editor = getEditor())
        editor->showView (chain, view);
}

void jTitleGUI::toggleGigMode()
{
    // Without an engine or with no audio streaming, gig mode is left alone and the control is put
    // back to off below.
    if (engine != nullptr && (int) engine->getGlobalSetting ("audio_is_streaming") != 0)
    {
        engine->toggleGigMode();
        return;
    }

    showAlert (gigModeNeedsAudioText);
    if (auto* control = findControl ("gigmode"))
    {
        if (auto* button = dynamic_cast<jControlImageButton*> (control))
        {
            // The press is undone before the redraw, so the button is drawn released.
            button->stopTimer (jControlImageButton::pressTimerId);
            button->pressed = false;
            button->refresh();
        }
        control->updateValue ("gigmode", 0);
    }
}

//==============================================================================
// ask

juce::var jTitleGUI::ask (const juce::String& message, const juce::var& value1, const juce::var&, const juce::var&)
{
    if (message != "jControl")
        return {};

    const auto name = value1.toString();
    // These names have no lasting state to show, so they read as off, with or without an engine.
    if (name == "presetmanager" || name == "savecurrentpreset" || name == "modulepicker" || name == "mixerio"
        || name == "midi_mapping_enabled")
        return truth (false);

    int chain = 0, view = 0;
    if (chainAndViewOf (name, chain, view))
    {
        int shownChain = 0, shownView = 0;
        // With the editor on chain 1, view 2, "effects_b" answers 1 and the other five 0. Without
        // an editor all answer 0.
        return truth (getShownChainAndView (shownChain, shownView) && shownChain == chain && shownView == view);
    }

    // Placed after the answers that need no engine, so view buttons still get their state without
    // one.
    if (engine == nullptr)
        return {};
    if (name == "current_preset_name")
        return engine->getPresetDisplayName();
    if (name == "PRESETSTEP_ENABLE")
        return truth (engine->isPresetKnown());
    // Reads the same names that handleControl writes by default, so a control gets back the
    // setting it stored.
    return engine->getGlobalSetting (name);
}
