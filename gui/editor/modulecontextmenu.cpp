/*
 * Builds a module's context menu from its current state, runs it modally and carries out the
 * chosen item. The item ids join the two halves: build() gives them out and handleResult()
 * switches on them, in places by arithmetic, so both must change together. show() holds a
 * process-wide flag for the whole run and checks that the view survived the modal loop before
 * acting. Some actions run at once, others are posted to the view, and most end by marking the
 * engine's preset as modified.
 */
#include "gui/editor/modulecontextmenu.h"

#include "engine/engine.h"
#include "engine/module.h"
#include "circuits/framework/qualitymode.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/editor/enginegui.h"
#include "gui/editor/modalmenu.h"
#include "gui/editor/moduleview.h"
#include "gui/editor/placementoverlay.h"
#include "engine/modulelibrary.h"

#include <atomic>

namespace
{
std::atomic<bool> menuOpen { false };

// Clears the open flag however the handling ends.
struct OpenFlag
{
    OpenFlag() { menuOpen = true; }
    ~OpenFlag() { menuOpen = false; }
    OpenFlag (const OpenFlag&) = delete;
    OpenFlag& operator= (const OpenFlag&) = delete;
};

// Any answer that is not an integer, such as a void var, means that the circuits offer no
// impedance choice, and the submenu is left out.
bool isImpedanceAnswer (const juce::var& v)
{
    return v.isInt() || v.isInt64();
}

using Ids = moduleContextMenu::ItemIds;

juce::PopupMenu presetsMenu (bool player)
{
    juce::PopupMenu m;
    m.addItem (Ids::presetLoad, "Load...");
    m.addItem (Ids::presetSave, "Save...");
    m.addItem (Ids::presetReset, "Reset");
    m.addSeparator();
    if (player)
        m.addItem (Ids::presetExplore, "Explore preset folder...");
    return m;
}

juce::PopupMenu customizationMenu (jModuleGUI& view)
{
    // The backdrop item stays grey until the view reports both texts.
    const bool knobChosen = view.getKnobFrom().isNotEmpty() && view.getKnobName().isNotEmpty();
    const bool remembered = jModuleGUI::hasRememberedCustomization();

    juce::PopupMenu m;
    m.addItem (Ids::customBackground, "Change background image...");
    m.addItem (Ids::customKnobs, "Change knobs...");
    m.addItem (Ids::customKnobBackground, "Change knobs background...", knobChosen);
    m.addItem (Ids::customColour, "Change text and vector color...");
    m.addSeparator();
    m.addItem (Ids::customRepeat, "Repeat previous GUI customization", remembered);
    m.addItem (Ids::customForget, "Forget previous GUI customization", remembered);
    m.addSeparator();
    m.addItem (Ids::customRemove, "Remove GUI customization");
    return m;
}

// The preference is -1 for the factory default or 0 to 2 for the three modes. The matching item is
// ticked, and any other value ticks nothing.
juce::PopupMenu qualityMenu (int preference)
{
    juce::PopupMenu m;
    m.addItem (Ids::neverResample, "Never resample", true, preference == 0);
    m.addItem (Ids::upsample,
               getQualityModeIgnoreSR() ? "Upsample, always" : "Upsample, if SR is less than 88kHz", true,
               preference == 1);
    m.addItem (Ids::downsample, "Downsample, if SR is higher than 22kHz", true, preference == 2);
    m.addSeparator();
    m.addItem (Ids::resetQuality, "Reset quality mode to factory default", true, preference == -1);
    return m;
}

// The order of the items is part of the contract: handleResult() sends the id minus
// impedanceFirst, so the third item, id 22, selects algorithm 2.
juce::PopupMenu impedanceMenu (int algorithm)
{
    juce::PopupMenu m;
    m.addItem (Ids::impedanceFirst + 0, "Dynamic bass, clear high end", true, algorithm == 0);
    m.addItem (Ids::impedanceFirst + 1, "Compressed bass, clear high end", true, algorithm == 1);
    m.addItem (Ids::impedanceFirst + 2, "Compressed bass, smooth high end (*)", true, algorithm == 2);
    m.addItem (Ids::impedanceFirst + 3, "Louder bass, clear high end", true, algorithm == 3);
    m.addSeparator();
    // Disabled, since it only explains the asterisk above.
    m.addItem (Ids::impedanceNote, "(*) means \"electrically correct\"", false);
    return m;
}

// Null when the view has no editor or its editor is of another class; callers have to test for it.
jEngineGUI* editorOf (jModuleGUI& view)
{
    auto* hooks = view.getEditor();
    return hooks != nullptr ? dynamic_cast<jEngineGUI*> (hooks) : nullptr;
}

void openPlacementOverlay (jModuleGUI& view)
{
    auto* module = view.getModule();
    auto* editor = editorOf (view);
    if (module == nullptr || editor == nullptr)
        return;
    // The overlay needs the library entry of the module's type, and a module can be loaded without
    // its name being in the library.
    const auto* entry = jKnownPluginList::findModuleByName (module->getName());
    if (entry == nullptr)
    {
        showNotificationDialog (editor, "\"" + module->getName() + "\" is not in the module library.");
        return;
    }
    // The overlay lives on the editor and deletes itself when it closes.
    auto* overlay = new moduleselectoverlay (editor, &view, view.getArchive());
    overlay->startMove (editor, *entry);
    overlay->show();
}
} // namespace

bool moduleContextMenu::isOpen()
{
    return menuOpen.load();
}

juce::PopupMenu moduleContextMenu::build (jModuleGUI& view)
{
    juce::PopupMenu menu;
    auto* module = view.getModule();
    if (module == nullptr)
        return menu;

    // Only kind 0 gets the full menu. Other kinds show move and replace greyed out, have no
    // presets, and leave at the early return below, before quality, bypass, channels and
    // impedance.
    const bool ordinary = module->getModuleKind() == 0;
    const bool player = module->getName() == playerModuleName;

    menu.addItem (heading, "Options specific for this module", false);
    menu.addSeparator();
    menu.addItem (deleteModule, "Delete this module");
    menu.addItem (moveModule, "Move this module...", ordinary);
    menu.addItem (replaceModule, "Replace this module...", ordinary);
    if (module->isSchematicViewAllowed())
        menu.addItem (tweakSchematic, "Tweak schematic...");

    if (ordinary)
    {
        if (player)
            menu.addSeparator();
        menu.addSubMenu ("Module presets...", presetsMenu (player));
    }

    if (module->allowsGuiCustomization())
    {
        menu.addSeparator();
        menu.addSubMenu ("Customize the GUI for this module...", customizationMenu (view));
    }

    if (! ordinary)
        return menu;

    menu.addSeparator();
    menu.addSubMenu ("Quality mode...", qualityMenu (module->getResamplePreference()));
    menu.addSeparator();

    const bool enabled = module->isEnabled();
    // Both items can be chosen at any time; the tick alone shows the present state.
    menu.addItem (bypassModule, "Bypass module", true, ! enabled);
    menu.addItem (enableModule, "Enable module", true, enabled);

    if (module->isStereoProcessingAllowed())
    {
        const int channels = module->getNumChannels();
        menu.addSeparator();
        menu.addItem (runMono, "Run in mono", true, channels == 1);
        menu.addItem (runStereo, "Run in stereo", true, channels == 2);
    }

    const auto algorithm = module->queryCircuits ("iImpedanceAlgorithm");
    if (isImpedanceAnswer (algorithm))
    {
        menu.addSeparator();
        menu.addSubMenu ("Cabinet impedance interaction...", impedanceMenu (static_cast<int> (algorithm)));
    }
    return menu;
}

// The module is fetched again instead of being passed on from build(), as the view may have lost
// it while the menu was open.
void moduleContextMenu::handleResult (jModuleGUI& view, int result)
{
    auto* module = view.getModule();
    if (result == 0 || module == nullptr)
        return;
    // Taken before the switch because an action may destroy the view; the code after the switch
    // uses only this pointer and the result.
    jcEngine* const engine = view.getEngine();

    switch (result)
    {
        case deleteModule:
            // Posted, not called: the message arrives after this handler has returned, so the view
            // is not deleted while its own code is running.
            view.postCommandMessage (jModuleGUI::deleteModuleCommand);
            break;
        case tweakSchematic:
            view.openTweakUI();
            break;
        case moveModule:
            openPlacementOverlay (view);
            break;
        case replaceModule:
            if (auto* editor = editorOf (view))
                editor->replaceModuleFromView (module);
            break;
        case neverResample:
        case upsample:
        case downsample:
            // Ids 10, 11 and 12 become preferences 0, 1 and 2, the values that qualityMenu()
            // ticks.
            module->setResamplePreference (result - neverResample);
            break;
        case resetQuality:
            module->setResamplePreference (-1);
            break;
        case bypassModule:
        case enableModule:
            module->setEnabled (result == enableModule);
            view.postCommandMessage (jModuleGUI::refreshCommand);
            break;
        case runMono:
        case runStereo:
            module->setNumChannels (result == runMono ? 1 : 2);
            break;
        case impedanceFirst:
        case impedanceFirst + 1:
        case impedanceFirst + 2:
        case impedanceLast:
            // The algorithm goes to the circuits first, and the module is then prepared with it in
            // place.
            module->sendToCircuits ("iImpedanceAlgorithm", result - impedanceFirst);
            module->prepare (true, true, true, true);
            break;
        case presetLoad:
            view.postCommandMessage (jModuleGUI::loadModulePresetCommand);
            break;
        case presetSave:
            view.openModulePresetBrowser (true);
            break;
        case presetReset:
            // Leaves by return, not break, so neither view nor module is touched after the reload
            // and the preset is not marked as modified.
            if (engine != nullptr)
                engine->reloadModule (module); // the view goes with the old module
            return;
        case presetExplore:
            view.exploreModulePresetFolder();
            break;
        case customBackground:
            view.customizeBackgroundImage (true, true);
            break;
        case customKnobs:
            view.customizeKnobImages (true, true);
            break;
        case customRemove:
            view.removeCustomization (true);
            break;
        case customKnobBackground:
            view.customizeKnobBackground (true);
            break;
        case customColour:
            view.setTextAndVectorColour();
            break;
        case customRepeat:
            view.repeatLastCustomization();
            break;
        case customForget:
            jModuleGUI::forgetLastCustomization();
            break;
        default:
            // Ids without an action, such as the heading, must not mark the preset.
            return;
    }

    // At this point a move has only opened its overlay and a preset load has only been posted, so
    // neither has changed anything yet.
    if (result != moveModule && result != presetLoad && result != presetSave && engine != nullptr)
        engine->markPresetModified (true);
}

void moduleContextMenu::show (jModuleGUI& view)
{
    // The modal loop keeps dispatching events, so another right-click can get here while a menu is
    // open. Test and set need no lock, as both happen on the message thread.
    if (menuOpen.load())
        return;
    // Lives until handleResult() has returned, so isOpen() stays true while the chosen action
    // runs.
    const OpenFlag flag;

    auto menu = build (view);
    // The view may be deleted by what the result does (a reload replaces
    // the module and its view), so it is watched across the modal loop.
    juce::Component::SafePointer<jModuleGUI> safe (&view);
    // Default options place the menu at the mouse position.
    const int result = qv::showMenuModally (menu, juce::PopupMenu::Options());
    if (safe == nullptr)
        return;
    handleResult (*safe, result);
}
