#pragma once

#include "account/cloud/clonemanager.h"
#include "circuits/framework/genericlistener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class bankbackgroundpanel;
class jcEngine;
class jcEngineBrowser;
class jSimpleArchive;
class touchScreenViewport;

// The cloning program's library page: the view its title bar's browser
// button shows in the editor's view area. Two categories, switched in the
// page's own title bar: the engine's preset banks, and the clone library as
// the clone manager's table. A single click on a clone previews it in the
// clone player once the double-click time has passed; a double click loads it
// for good and returns to the player view ("tg_player" to the editor);
// hiding the page after previews puts back the clone the player had before
// the first one. The clone list filters while typing, the preset list on
// Return or when the search is cleared. Message thread only.

//==============================================================================
// The preset category: the engine's banks in a vertically scrolling list.
class PresetBrowser : public juce::Component
{
public:
    PresetBrowser (juce::Component* parent, jcEngine* engine, genericlistener* listener, int mode, int width,
                   int height);
    ~PresetBrowser() override;

    void resized() override;

    // The bank list's messages ("searchfilter" with the text as value1).
    void say (const juce::String& message, const juce::var& value1);

    bankbackgroundpanel* getBankPanel() const noexcept { return bankPanel.get(); }
    touchScreenViewport& getViewport() noexcept { return *viewport; }

private:
    std::unique_ptr<jcEngineBrowser> engineBrowser;
    std::unique_ptr<touchScreenViewport> viewport;
    std::unique_ptr<bankbackgroundpanel> bankPanel;

    JUCE_DECLARE_NON_COPYABLE (PresetBrowser)
};

//==============================================================================
class TonegraftPresetManager : public juce::Component,
                               private juce::Timer,
                               public genericlistener
{
public:
    enum Category
    {
        presetsCategory = 0,
        clonesCategory = 1
    };

    // Made once, the first time the library view is asked for, and kept. The
    // parent (the editor's view area), engine and archive are not owned and
    // outlive the page. The browsers follow 100 ms later.
    TonegraftPresetManager (juce::Component* parent, jcEngine* engine, jSimpleArchive* archive);
    ~TonegraftPresetManager() override;

    // 1 the clones, anything else the presets; the title bar's button is
    // clicked, so the switch arrives after this returns.
    void setCategory (int category);

    void say (const juce::String& message, const juce::var& value1, const juce::var& value2,
              const juce::var& value3) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // The double-click time-out plus 100 ms: a click previews after this.
    static constexpr int previewDelayMs = ClonesTableListBoxModel::previewDelayMs;
    static constexpr int browserDelayMs = 100;

    // ---- inspection ----
    int getCategory() const noexcept { return category; }
    Q5TonegraftPresetManagerTitleBar& getTitleBar() noexcept { return *titleBar; }
    ClonesBrowser* getClonesBrowser() const noexcept { return clonesBrowser.get(); }
    PresetBrowser* getPresetBrowser() const noexcept { return presetBrowser.get(); }
    qv::clonecloud::CloneFileActions& getFileActions() noexcept { return actions; }
    // What hiding the page puts back into the player; empty when nothing is.
    const juce::String& getRememberedClone() const noexcept { return rememberedClone; }

private:
    void timerCallback() override;
    void searchChanged();
    void searchReturned();
    void previewClone (const juce::String& clonePath);
    void loadClone (const juce::String& clonePath);
    void cancelClonePreview();
    void showPlayerRow();
    void selectRowOf (const juce::String& clonePath);
    void metadataSaved (const juce::String& oldPath, const juce::String& newPath);
    void showCategoryBrowser();
    void tellEditor (const juce::String& message);

    juce::Component* parentComponent = nullptr;
    jcEngine* engine = nullptr;
    jSimpleArchive* archive = nullptr;
    // Export, import and delete, with the running file chooser.
    qv::clonecloud::CloneFileActions actions;
    std::unique_ptr<Q5TonegraftPresetManagerTitleBar> titleBar;
    std::unique_ptr<PresetBrowser> presetBrowser;
    std::unique_ptr<ClonesBrowser> clonesBrowser;
    int category = presetsCategory;
    double scale = 1.0;
    // The clone the player held before the first preview; empty when no
    // preview waits to be undone.
    juce::String rememberedClone;

    JUCE_DECLARE_NON_COPYABLE (TonegraftPresetManager)
};
