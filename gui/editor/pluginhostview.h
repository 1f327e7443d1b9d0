#pragma once

#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/editor/moduleview.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

class jcModule;
class jSimpleArchive;

//==============================================================================
// The window that carries a hosted plug-in's own editor. It always lives in a
// desktop window of its own (a dialog without a parent), so the editor can
// sit beside the main window rather than over it.
//
// The window owns the editor while it shows it and deletes it when it goes,
// unless the plug-in (or its module) deleted the editor first; a window whose
// editor disappeared closes itself at its next check. It remembers where the
// user put it as "gui_x" and "gui_y" in the module's state, and grows and
// shrinks with the editor. Message thread only.
class editorProxyPseudoModal : public jpseudomodaldialog,
                               public juce::Timer,
                               public juce::ComponentListener
{
public:
    // How often the window looks whether its editor still exists.
    static constexpr int editorCheckMs = 250;
    static constexpr const char* xKey = "gui_x";
    static constexpr const char* yKey = "gui_y";

    // Shows the editor at once, at the position stored in state (or the
    // default one). state is the module's state tree, shared with it.
    editorProxyPseudoModal (juce::Component* editor, const juce::String& title, jSimpleArchive* archive,
                            bool alwaysOnTop, juce::ValueTree state);
    ~editorProxyPseudoModal() override;

    // Stops the check and closes with "Done"; the window is deleted by the
    // message loop a moment later.
    void closeWithDone() override;

    // ---- juce::Timer: closes the window once the editor is gone ----
    void timerCallback() override;

    // ---- juce::ComponentListener: the window's moves go to the state; the
    // editor's size changes resize the window by the same amount ----
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    // Half the primary display's user-area width and height, less 250 each.
    static juce::Point<int> defaultPosition();

    juce::Component* getEditor() const noexcept { return editor.getComponent(); }
    // The desktop window whose position is remembered.
    juce::Component* getPlacedComponent() const noexcept { return placed.getComponent(); }

private:
    juce::Component::SafePointer<juce::Component> editor;
    juce::ValueTree state;
    juce::Component::SafePointer<juce::Component> placed;
    int editorWidth = 0, editorHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (editorProxyPseudoModal)
};

//==============================================================================
// The view of the plug-in host module: a module view built from the host
// module's panel, whose "LOAD" control opens the plug-in menu (choose,
// remove, scan, manage) and whose "GUI" control opens and closes the
// plug-in's editor window. Choosing or removing a plug-in forgets where the
// previous plug-in's window stood. Message thread only.
class jModuleGUI3rdParty : public jModuleGUI
{
public:
    // The plug-in host module's UUID (its archive's meta.xml).
    static constexpr const char* pluginHostModuleUuid = "ac200f500ebdd7b5987b2c9f7b2047ef";
    static bool isPluginHostModule (const jcModule& module);

    // Timer 2 opens the editor of a plug-in just chosen, once it had time to
    // load.
    static constexpr int openEditorTimerId = 2;
    static constexpr int openEditorDelayMs = 500;

    // The menu's own items; plug-ins come from jKnownPluginList::menuIdBase up.
    enum MenuItem
    {
        scanItem = -1,
        removeItem = -2,
        manageItem = -4
    };
    static constexpr const char* scanItemText = "Scan system for (64 bit) VST plug-ins...";
    static constexpr const char* manageItemText = "Manage scanned plug-ins...";

    // The arguments of jModuleGUI's constructor; module is the plug-in host
    // module (the plug-in's name, editor and "LOAD" are its virtual
    // operations).
    jModuleGUI3rdParty (jcModule* module, jSimpleArchive* archive, int viewKind, juce::Component* owner,
                        bool disableWhileOutputVexil);
    ~jModuleGUI3rdParty() override;

    // ---- genericlistener ----
    // "LOAD" and "GUI" controls here; everything else as a module view.
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    // "PLUGIN_NAME" and the module's values; nothing else is answered.
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;

    // ---- juce::MultiTimer ----
    void timerCallback (int timerId) override;

    // Opens the plug-in's editor window; with openOnly false an open window
    // is closed instead. Nothing without a plug-in or an editor.
    void showPluginEditor (bool openOnly);

    // The menu as the LOAD control shows it, and what its result does.
    void buildPluginMenu (juce::PopupMenu& menu);
    void showPluginMenu();
    void handlePluginMenuResult (int result);

    // The open editor window, or null.
    editorProxyPseudoModal* getEditorWindow() const noexcept { return editorWindow.getComponent(); }

private:
    void forgetWindowPosition();

    juce::Component::SafePointer<editorProxyPseudoModal> editorWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (jModuleGUI3rdParty)
};

namespace qv
{
// The view of a plug-in host module (refreshLook already called), or null
// for any other module: the editor library's view factory asks this first.
jcModuleViewHooks* createPluginHostView (jcModule& module, int viewKind, juce::Component* owner);
} // namespace qv
