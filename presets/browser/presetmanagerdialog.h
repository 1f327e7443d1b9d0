#pragma once

#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/panel/jcontrolpanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class jPresetBrowserEngine;
class PresetSearchComponent;
class touchScreenViewport;
class bankbackgroundpanel;

// The two browser dialogs: the preset manager ("Preset Manager") and the
// instrument-profile browser ("Vexil Browser"). Both hold one panel with the
// search field on top and, below it, a touch-scrollable viewport showing the
// bank list. The dialogs handle no browsing messages themselves: those go
// between the search field, the bank list, its strips and the listener given
// at construction.
//
// Message thread only. A dialog is made with new and ends through the
// pseudo-modal dialog's close path, which deletes it.

//==============================================================================
// The dialog's content: built from "presetmanager_panel.xml" of the engine's
// archive (the description gives the width), sized to the given height.
// It owns the search component and the viewport; the viewport owns the bank
// list once setBankPanel has handed it over.
class presetmanager_panel : public jControlPanel
{
public:
    presetmanager_panel (juce::Component* parent, jPresetBrowserEngine* engine, genericlistener* listener, int height,
                         const juce::String& profileFolder, const juce::String& filePattern, juce::uint8 showFlag);
    ~presetmanager_panel() override;

    // ---- genericlistener and automationlistener: nothing reaches the panel ----
    void say (const juce::String&, const juce::var& = {}, const juce::var& = {}, const juce::var& = {}) override {}
    juce::var ask (const juce::String&, const juce::var& = {}, const juce::var& = {}, const juce::var& = {}) override
    {
        return {};
    }

    // Makes the list the viewport's (owned) content, the search field's
    // listener, and tells the list its viewport. Null is ignored.
    void setBankPanel (bankbackgroundpanel* list);

    jPresetBrowserEngine* getEngine() const noexcept { return engine; }
    genericlistener* getListener() const noexcept { return listener; }
    juce::Component* getParentComponentOfPanel() const noexcept { return parentComponent; }
    juce::uint8 getShowFlag() const noexcept { return showFlag; }
    const juce::String& getProfileFolder() const noexcept { return profileFolder; }
    const juce::String& getFilePattern() const noexcept { return filePattern; }
    PresetSearchComponent* getSearchComponent() const noexcept { return searchComponent; }
    touchScreenViewport* getViewport() const noexcept { return viewport; }
    bankbackgroundpanel* getBankPanel() const noexcept { return bankPanel; }

private:
    jPresetBrowserEngine* engine = nullptr;
    genericlistener* listener = nullptr;
    juce::Component* parentComponent = nullptr;
    juce::uint8 showFlag = 0;
    juce::String profileFolder, filePattern;
    PresetSearchComponent* searchComponent = nullptr; // child, owned as every panel child
    touchScreenViewport* viewport = nullptr;          // child, owned as every panel child
    bankbackgroundpanel* bankPanel = nullptr;         // owned by the viewport

    JUCE_DECLARE_NON_COPYABLE (presetmanager_panel)
};

// Distinct types for the two dialogs' panels; no behaviour of their own.
class presetmanager_panelPRESETS : public presetmanager_panel
{
public:
    using presetmanager_panel::presetmanager_panel;
};

class presetmanager_panelVexil : public presetmanager_panel
{
public:
    using presetmanager_panel::presetmanager_panel;
};

//==============================================================================
// The common dialog. The engine provides the archive (images, descriptions,
// scale) and is required; the listener (may be null) receives what the
// browser reports and is passed on to the panel and the bank list. The
// dialog's own close listener is none.
class presetmanager : public jpseudomodaldialog
{
public:
    presetmanager (juce::Component* parent, jPresetBrowserEngine* engine, genericlistener* listener,
                   const juce::String& title);
    ~presetmanager() override;

    // The panel height for a parent area of this height: three quarters of
    // it, at least 400.
    static int panelHeightFor (int availableHeight);

    // Makes the dialog the owner of the engine adapter it was built with, so
    // that the adapter lives exactly as long as the dialog (openers that wrap
    // an engine for the browser hand it over right after construction).
    void adoptEngine (std::unique_ptr<jPresetBrowserEngine> ownedEngine);

    jPresetBrowserEngine* getEngine() const noexcept { return engine; }
    genericlistener* getBrowserListener() const noexcept { return browserListener; }
    juce::Component* getParentComponentOfDialog() const noexcept { return parentComponent; }
    presetmanager_panel* getPanel() const noexcept { return panel; }
    bankbackgroundpanel* getBankPanel() const noexcept;

protected:
    // Adds the panel, gives it the list, sizes the dialog to the panel and
    // centres it in the parent.
    void installPanel (presetmanager_panel* newPanel, bankbackgroundpanel* list);

    jPresetBrowserEngine* engine = nullptr;
    genericlistener* browserListener = nullptr;
    juce::Component* parentComponent = nullptr;
    presetmanager_panel* panel = nullptr; // child

private:
    std::unique_ptr<jPresetBrowserEngine> ownedEngine;

    JUCE_DECLARE_NON_COPYABLE (presetmanager)
};

// The preset manager: rescans the store on opening and lists all its banks.
class presetmanagerPRESETS : public presetmanager
{
public:
    static constexpr const char* titleText = "Preset Manager";

    presetmanagerPRESETS (juce::Component* parent, jPresetBrowserEngine* engine, genericlistener* listener);
    ~presetmanagerPRESETS() override;

private:
    JUCE_DECLARE_NON_COPYABLE (presetmanagerPRESETS)
};

// The instrument-profile browser: lists the sample libraries of a folder
// below the shared data folder. With a listener and a routing of 0 or more,
// the engine's "global_streaming_routing" is switched to it while the
// dialog is open and restored when it goes; closing always stops an
// audition (empty "audition_absolute_path").
class presetmanagerVexil : public presetmanager
{
public:
    static constexpr const char* titleText = "Vexil Browser";

    presetmanagerVexil (juce::Component* parent, jPresetBrowserEngine* engine, genericlistener* listener,
                        const juce::String& profileFolder, const juce::String& filePattern, int routing,
                        juce::uint8 showFlag);
    ~presetmanagerVexil() override;

    // The routing to restore, -1 for none.
    int getSavedRouting() const noexcept { return savedRouting; }

private:
    int savedRouting = -1;

    JUCE_DECLARE_NON_COPYABLE (presetmanagerVexil)
};
