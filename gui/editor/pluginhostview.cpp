/*
 * Shows a hosted plug-in's own editor in a separate window and controls it from the module's view.
 * The view's "LOAD" control opens a menu that can load a plug-in and then opens its editor after a
 * short delay, while "GUI" toggles the window. View and window share the module's state tree, in
 * which the window's position is kept. The window deletes the plug-in editor only while it is
 * still its parent.
 */
#include "gui/editor/pluginhostview.h"

#include "engine/module.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/editor/modalmenu.h"
#include "gui/editor/options.h"
#include "engine/modulelibrary.h"
#include "hosts/common/pluginscan.h"

//==============================================================================
// editorProxyPseudoModal

editorProxyPseudoModal::editorProxyPseudoModal (juce::Component* editorToShow, const juce::String& title,
                                                jSimpleArchive* archiveToUse, bool alwaysOnTop,
                                                juce::ValueTree moduleState)
    : jpseudomodaldialog (nullptr, nullptr, archiveToUse, title, {}, {}, {}, {}, {}, {}, alwaysOnTop ? 1 : 0),
      editor (editorToShow),
      state (moduleState)
{
    // Without a parent the dialog sits in a desktop window of its own; that
    // window is what the user moves.
    placed = getTopLevelComponent();

    // Each coordinate falls back on its own: a valid state that lacks one of the two keys takes
    // the default for that one only.
    const auto fallback = defaultPosition();
    const int x = state.isValid() ? static_cast<int> (state.getProperty (xKey, fallback.x)) : fallback.x;
    const int y = state.isValid() ? static_cast<int> (state.getProperty (yKey, fallback.y)) : fallback.y;
    if (auto* p = placed.getComponent(); p != nullptr && p != this)
        p->setTopLeftPosition (x, y);

    if (auto* e = editor.getComponent())
    {
        e->setTopLeftPosition (0, 0);
        addAndMakeVisible (e);
    }
    // The plug-in draws its editor at its own size: nothing is rescaled.
    fitToChildren (false, false);
    setVisible (true);

    // The safe pointer doesn't announce that the plug-in has deleted its editor, so a timer polls
    // for it.
    startTimer (editorCheckMs);
    // Listening starts after the window has been placed and fitted, so those first changes are not
    // written to the state as if the user had made them. The sizes stored below are the base for
    // later resize differences.
    if (auto* p = placed.getComponent(); p != nullptr && p != this)
        p->addComponentListener (this);
    if (auto* e = editor.getComponent())
    {
        e->addComponentListener (this);
        editorWidth = e->getWidth();
        editorHeight = e->getHeight();
    }
}

editorProxyPseudoModal::~editorProxyPseudoModal()
{
    stopTimer();
    if (auto* p = placed.getComponent(); p != nullptr && p != this)
        p->removeComponentListener (this);
    if (auto* e = editor.getComponent())
    {
        e->removeComponentListener (this);
        // Only an editor still shown here is ours to delete: a window opened
        // meanwhile for the same plug-in may have taken it over.
        if (e->getParentComponent() == this)
        {
            // Detached before the delete, after the listener has been removed, so that the dying
            // editor calls nothing back here.
            removeChildComponent (e);
            delete e;
        }
    }
    editor = nullptr;
}

// Centres a window of 500 by 500: a user area of 1920 by 1040 gives (710, 270). Without a primary
// display the assumed 1000 by 1000 gives (250, 250).
juce::Point<int> editorProxyPseudoModal::defaultPosition()
{
    juce::Rectangle<int> user (0, 0, 1000, 1000);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        user = display->userArea;
    return { user.getWidth() / 2 - 250, user.getHeight() / 2 - 250 };
}

void editorProxyPseudoModal::closeWithDone()
{
    // Stopped before closing, so that a later tick that finds the editor gone doesn't ask for a
    // second close.
    stopTimer();
    close ("Done");
}

void editorProxyPseudoModal::timerCallback()
{
    if (editor == nullptr)
        closeWithDone();
}

// Serves two components: a moved window has its position stored, a resized plug-in editor makes
// the window follow. A window that is only resized, or an editor that is only moved, changes
// nothing.
void editorProxyPseudoModal::componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized)
{
    if (&component == placed.getComponent() && wasMoved)
    {
        if (state.isValid())
        {
            // A juce::ValueTree is a handle to shared data, so this writes into the tree that was
            // passed in. The null undo manager keeps window moves out of any undo history.
            state.setProperty (xKey, component.getX(), nullptr);
            state.setProperty (yKey, component.getY(), nullptr);
        }
        return;
    }

    if (&component == editor.getComponent() && wasResized)
    {
        // The window grows by the editor's difference, which preserves the space around it: an
        // editor going from 400 to 500 wide takes a 420 wide window to 520. The new size is stored
        // before the window is resized, so a nested callback would not count the same change
        // twice.
        const int dw = component.getWidth() - editorWidth;
        const int dh = component.getHeight() - editorHeight;
        editorWidth = component.getWidth();
        editorHeight = component.getHeight();
        if (auto* p = placed.getComponent(); p != nullptr && p != this)
            p->setSize (juce::jmax (1, p->getWidth() + dw), juce::jmax (1, p->getHeight() + dh));
        fitToChildren (false, false);
    }
}

//==============================================================================
// jModuleGUI3rdParty

bool jModuleGUI3rdParty::isPluginHostModule (const jcModule& m)
{
    // Dashes are stripped from the module's side only, so the constant must be written without
    // them. Letter case doesn't matter.
    return m.getUuid().removeCharacters ("-").equalsIgnoreCase (pluginHostModuleUuid);
}

jModuleGUI3rdParty::jModuleGUI3rdParty (jcModule* moduleToShow, jSimpleArchive* moduleArchive, int kind,
                                        juce::Component* ownerComponent, bool disableFlag)
    : jModuleGUI (moduleToShow, moduleArchive, kind, ownerComponent, disableFlag)
{
}

jModuleGUI3rdParty::~jModuleGUI3rdParty()
{
    // A pending delayed opening is cancelled first, then a window still open is asked to close, as
    // the view that controls it is going away.
    stopTimer (openEditorTimerId);
    if (auto* w = editorWindow.getComponent())
        w->closeWithDone();
}

void jModuleGUI3rdParty::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                              const juce::var& value3)
{
    if (message == "jControl")
    {
        const auto name = value1.toString();
        if (name == "LOAD")
        {
            showPluginMenu();
            return;
        }
        if (name == "GUI")
        {
            showPluginEditor (false);
            return;
        }
    }
    jModuleGUI::say (message, value1, value2, value3);
}

// Answers only "jControl" queries and doesn't pass others to the base class. Without a module the
// plug-in name is an empty string and other values are void.
juce::var jModuleGUI3rdParty::ask (const juce::String& message, const juce::var& value1, const juce::var&,
                                   const juce::var&)
{
    if (message != "jControl")
        return {};
    const auto name = value1.toString();
    if (name == "PLUGIN_NAME")
        return module != nullptr ? module->getPluginName() : juce::String();
    return module != nullptr ? module->getMessageValue (name) : juce::var();
}

void jModuleGUI3rdParty::timerCallback (int timerId)
{
    if (timerId == openEditorTimerId)
    {
        // The timer repeats by nature; stopping it first makes the delayed opening happen once.
        stopTimer (openEditorTimerId);
        showPluginEditor (true);
        return;
    }
    jModuleGUI::timerCallback (timerId);
}

// With openOnly an open window is left alone, as the delayed opening after a load needs; without
// it the call toggles, closing the window if there is one.
void jModuleGUI3rdParty::showPluginEditor (bool openOnly)
{
    // A window that is already closing counts as gone: its editor moves to
    // the new one.
    if (auto* w = editorWindow.getComponent(); w != nullptr && ! w->isClosing())
    {
        if (! openOnly)
            w->closeWithDone();
        return;
    }
    if (module == nullptr)
        return;

    // The cast is not checked at run time, so getPluginEditor() has to deliver the address of a
    // juce::Component or null.
    auto* pluginEditor = static_cast<juce::Component*> (module->getPluginEditor());
    if (pluginEditor == nullptr)
        return;

    // From here the window is responsible for deleting the plug-in editor. The view keeps only a
    // reference that turns null when the window is gone.
    editorWindow = new editorProxyPseudoModal (pluginEditor, "Quorvane hosting \"" + pluginEditor->getName() + "\"",
                                               getArchive(), getAlwaysOnTopPlugins(), module->getStateTree());
}

void jModuleGUI3rdParty::buildPluginMenu (juce::PopupMenu& menu)
{
    const auto name = module != nullptr ? module->getPluginName() : juce::String();
    if (name.isNotEmpty())
    {
        menu.addItem (removeItem, "Remove \"" + name + "\"");
        menu.addSeparator();
    }
    menu.addItem (scanItem, scanItemText);
    menu.addItem (manageItem, manageItemText);
    menu.addSeparator();
    jKnownPluginList::addPluginsToMenu (menu, getArchive());
}

void jModuleGUI3rdParty::showPluginMenu()
{
    juce::PopupMenu menu;
    buildPluginMenu (menu);

    // The menu opens at the "LOAD" control if the view has one, otherwise at the view itself.
    juce::Component* target = findControlByMapName ("LOAD", false);
    if (target == nullptr)
        target = this;

    // The view may go away while the menu is open (its module deleted from
    // elsewhere): nothing is touched then.
    juce::Component::SafePointer<jModuleGUI3rdParty> self (this);
    const int result = qv::showMenuModally (menu, juce::PopupMenu::Options().withTargetComponent (target));
    if (self != nullptr)
        handlePluginMenuResult (result);
}

// The fixed items are compared before the general test for positive results, so their identifiers
// are not looked up as plug-ins. A result of 0, JUCE's answer for a dismissed menu, matches no
// plug-in.
void jModuleGUI3rdParty::handlePluginMenuResult (int result)
{
    if (result == scanItem)
    {
        scanForPlugins ("VST");
        // Reloaded after the scan, so that the list reflects what the scan found.
        jKnownPluginList::reload();
    }
    else if (result == removeItem)
    {
        // An empty identifier in the "LOAD" message takes the current plug-in out; the stored
        // window position goes with it.
        if (module != nullptr)
            module->say ("LOAD", juce::String(), false);
        forgetWindowPosition();
    }
    else if (result == manageItem)
    {
        jKnownPluginList::showDoNotUseList (getOwner(), getArchive());
    }
    else if (result > 0)
    {
        // Only plug-in items choose: the search field and the group headers
        // answer no identifier, and must not unload the current plug-in.
        const auto identifier = jKnownPluginList::getIdentifierChosenByMenu (result);
        if (identifier.isEmpty() || module == nullptr)
            return;
        // Forgotten before the load, so that the new plug-in's window opens at the default
        // position and not where the previous one stood.
        forgetWindowPosition();
        module->say ("LOAD", identifier, false);
        startTimer (openEditorTimerId, openEditorDelayMs);
    }
}

void jModuleGUI3rdParty::forgetWindowPosition()
{
    if (module == nullptr)
        return;
    // The local tree shares its data with the module's, so removing the keys here takes effect
    // there. The next window then finds neither key and uses defaultPosition().
    auto state = module->getStateTree();
    state.removeProperty (editorProxyPseudoModal::xKey, nullptr);
    state.removeProperty (editorProxyPseudoModal::yKey, nullptr);
}

//==============================================================================

jcModuleViewHooks* qv::createPluginHostView (jcModule& module, int viewKind, juce::Component* owner)
{
    // Null tells the caller that the module is not a plug-in host and gets no view from here.
    // Otherwise the caller receives a newly allocated view that nothing here keeps or deletes.
    if (! jModuleGUI3rdParty::isPluginHostModule (module))
        return nullptr;
    auto* view = new jModuleGUI3rdParty (&module, module.getArchive(), viewKind, owner,
                                         module.isDisabledWhileOutputProfiling());
    view->refreshLook();
    return view;
}
