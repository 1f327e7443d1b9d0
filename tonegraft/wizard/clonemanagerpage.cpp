/*
 * Runs the page that shows either the preset banks or the clone table below one title bar. The
 * constructor builds only the title bar; a one-shot timer builds the two browsers, so code that
 * can run earlier checks them for null. Messages from the child views arrive in say, which passes
 * them to the file actions, the category switch or the preview and load methods. Preview, load and
 * hide share rememberedClone: the first preview fills it, a load empties it, and hiding the page
 * plays that clone again and empties it.
 */
#include "tonegraft/wizard/clonemanagerpage.h"

#include "account/cloud/clonemetadataeditor.h"
#include "clones/clonelibrary.h"
#include "engine/editorhooks.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "gui/editor/editorbackgrounds.h"
#include "presets/browser/bankpanel.h"
#include "presets/browser/enginebrowser.h"
#include "presets/simplearchive.h"
#include "tonegraft/engine/clonefiles/cloneloading.h"

#include <cmath>

namespace
{
const juce::Colour pageFill (0xFF222226u);

// Falls back to 1.0 without an archive, or when the stored scale is zero, negative, infinite or
// not a number (a NaN fails the comparison with zero), so that sizes derived from it stay usable.
double scaleOf (const jSimpleArchive* archive)
{
    const double s = archive != nullptr ? archive->getScale() : 1.0;
    return s > 0.0 && std::isfinite (s) ? s : 1.0;
}

// The player whose clone getPlayerCloneFile reports: the stomps' one, else
// the amplifier sub-chain's.
jcModule* clonePlayerOf (jcEngine& engine)
{
    if (auto* player = engine.getClonePlayerModule (qv::kStomps))
        return player;
    // Can be null too, which metadataSaved checks before it uses the player.
    return engine.getClonePlayerModule (qv::kAmps);
}
} // namespace

//==============================================================================
PresetBrowser::PresetBrowser (juce::Component* parent, jcEngine* engine, genericlistener* listener, int mode,
                              int width, int height)
    : viewport (std::make_unique<touchScreenViewport> ("Preset Browser", false, true))
{
    viewport->setScrollBarThickness (12);
    addAndMakeVisible (*viewport);
    viewport->setBounds (0, 0, width, height + 1);
    // Without an engine there is no panel: the viewport stays empty and say drops its messages.
    if (engine != nullptr)
    {
        engineBrowser = std::make_unique<jcEngineBrowser> (*engine);
        bankPanel = std::make_unique<bankbackgroundpanelPRESETS> (parent, engineBrowser.get(), listener, width, height,
                                                                  juce::String(), juce::String(), mode != 0);
        bankPanel->say ("searchfilter", juce::String());
        bankPanel->setTopLeftPosition (0, 0);
        bankPanel->setViewport (viewport.get());
        // False leaves ownership with bankPanel; the viewport must not delete the panel as well.
        viewport->setViewedComponent (bankPanel.get(), false);
    }
    setSize (width, height);
}

// Takes the panel out of the viewport before deleting it, since the viewport only refers to it.
// The engine browser, to which the panel was given a pointer, is declared first and so is
// destroyed last.
PresetBrowser::~PresetBrowser()
{
    viewport->setViewedComponent (nullptr, false);
    bankPanel.reset();
}

void PresetBrowser::resized()
{
    viewport->setBounds (0, 0, getWidth(), getHeight() + 1);
}

void PresetBrowser::say (const juce::String& message, const juce::var& value1)
{
    if (bankPanel != nullptr)
        bankPanel->say (message, value1);
}

//==============================================================================
TonegraftPresetManager::TonegraftPresetManager (juce::Component* parent, jcEngine* e, jSimpleArchive* a)
    : parentComponent (parent), engine (e), archive (a),
      actions (parent, a, [this] {
          if (clonesBrowser != nullptr)
          {
              clonesBrowser->refreshClones();
              // Comes after the refresh because the row number is looked up in the list as it is
              // now.
              showPlayerRow();
          }
      }),
      scale (scaleOf (a))
{
    // Must exist before setSize below, which can call resized, and that uses the title bar without
    // a check.
    titleBar = std::make_unique<Q5TonegraftPresetManagerTitleBar> (this, a, true);
    addAndMakeVisible (*titleBar);
    if (parent != nullptr)
        setSize (parent->getWidth(), parent->getHeight());
    titleBar->setBounds (0, 0, getWidth(), (int) (scale * 46.0));

    auto& search = titleBar->getSearchField();
    search.onTextChange = [this] { searchChanged(); };
    search.onReturnKey = [this] { searchReturned(); };

    startTimer (browserDelayMs);
}

// Drops the children here, while the page they were given a pointer to is still whole, instead of
// leaving them to member destruction.
TonegraftPresetManager::~TonegraftPresetManager()
{
    stopTimer();
    clonesBrowser.reset();
    presetBrowser.reset();
    titleBar.reset();
}

void TonegraftPresetManager::paint (juce::Graphics& g)
{
    g.fillAll (pageFill);
}

void TonegraftPresetManager::resized()
{
    // The height is cut to whole pixels: a scale of 1.5 gives 69, and 1.25 gives 57 from 57.5. The
    // constructor uses the same formula, so change both together.
    const int barHeight = (int) (scale * 46.0);
    titleBar->setBounds (0, 0, getWidth(), barHeight);
    const auto below = juce::Rectangle<int> (0, barHeight, getWidth(), std::max (0, getHeight() - barHeight));
    if (clonesBrowser != nullptr)
        clonesBrowser->setBounds (below);
    if (presetBrowser != nullptr)
        presetBrowser->setBounds (below);
}

void TonegraftPresetManager::timerCallback()
{
    // A JUCE timer repeats until stopped; a second run would replace both browsers.
    stopTimer();
    juce::MouseCursor::showWaitCursor();
    const int barHeight = titleBar->getHeight();
    const int height = std::max (0, getHeight() - barHeight);

    clonesBrowser = std::make_unique<ClonesBrowser> (parentComponent, this, archive, true, true, true);
    // Added hidden: showCategoryBrowser makes one of the two visible once both exist.
    addChildComponent (*clonesBrowser);
    clonesBrowser->setBounds (0, barHeight, getWidth(), height);
    // What was typed before the list existed still filters it.
    if (const auto text = titleBar->getSearchField().getText(); text.isNotEmpty())
        searchChanged();

    presetBrowser = std::make_unique<PresetBrowser> (parentComponent, engine, this, 0, getWidth(), height);
    addChildComponent (*presetBrowser);
    presetBrowser->setBounds (0, barHeight, getWidth(), height);

    showCategoryBrowser();
    // If the page was shown before the list existed, visibilityChanged returned early, so the row
    // is selected here. A page still hidden gets its row when it is next shown.
    if (isVisible())
        showPlayerRow();
    juce::MouseCursor::hideWaitCursor();
}

void TonegraftPresetManager::setCategory (int newCategory)
{
    // Stored at once and not only when the click arrives, so that a timer firing in between
    // already shows the right browser. Values other than 1 become 0, the presets.
    category = newCategory == clonesCategory ? clonesCategory : presetsCategory;
    if (category == clonesCategory)
        titleBar->getClonesButton().triggerClick();
    else if (auto* presets = titleBar->getPresetsButton())
        presets->triggerClick();
}

void TonegraftPresetManager::showCategoryBrowser()
{
    // Nothing is lost by returning: the category is kept, and timerCallback calls this again after
    // building both.
    if (clonesBrowser == nullptr || presetBrowser == nullptr)
        return;
    clonesBrowser->setVisible (category == clonesCategory);
    presetBrowser->setVisible (category != clonesCategory);
}

void TonegraftPresetManager::searchChanged()
{
    const auto text = titleBar->getSearchField().getText();
    if (clonesBrowser != nullptr)
    {
        clonesBrowser->getModel().applySearchFilter (text);
        clonesBrowser->getTable().updateContent();
        // A new filter can leave the same number of rows with other clones in them, so updating
        // the row count alone is not enough.
        clonesBrowser->getTable().repaint();
    }
    // The preset list rebuilds its rows for a filter, too slow per key: it
    // follows on Return, or at once when the search is cleared.
    if (text.isEmpty() && presetBrowser != nullptr)
        presetBrowser->say ("searchfilter", juce::String());
}

void TonegraftPresetManager::searchReturned()
{
    if (presetBrowser != nullptr)
        presetBrowser->say ("searchfilter", titleBar->getSearchField().getText());
}

void TonegraftPresetManager::visibilityChanged()
{
    if (clonesBrowser == nullptr)
        return;
    if (! isVisible())
    {
        cancelClonePreview();
        return;
    }
    // A clone saved while another view was shown may fall in the second of
    // the library's last scan, which the folder's stamp would not tell:
    // looked for again (only new and changed files are read).
    kvtTG::getCloneLibrary().invalidateCloneCache (false);
    clonesBrowser->refreshClones();
    showPlayerRow();
}

void TonegraftPresetManager::selectRowOf (const juce::String& clonePath)
{
    if (clonesBrowser == nullptr || clonePath.isEmpty())
        return;
    // Only rows that pass the search filter are looked through. If the clone is filtered out, the
    // selection stays as it was.
    const auto rows = clonesBrowser->getModel().getShownClones();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].cCompositedPath == clonePath)
        {
            clonesBrowser->getTable().selectRow ((int) i, true, true);
            return;
        }
}

void TonegraftPresetManager::showPlayerRow()
{
    if (engine != nullptr)
        selectRowOf (kvtTG::getPlayerCloneFile (*engine));
    // Has no null check: callers must make sure that the clone list exists, as all three do.
    clonesBrowser->getTable().updateContent();
}

void TonegraftPresetManager::previewClone (const juce::String& clonePath)
{
    // A click whose time ran out after the page was left previews nothing:
    // the player view would play a clone no one chose.
    if (engine == nullptr || ! isVisible())
        return;
    // Only the first preview stores the player's clone. With A in the player, clicking B and then
    // C keeps A here, and hiding the page brings back A, not B.
    if (rememberedClone.isEmpty())
    {
        // Without a clone in the player there is nothing to put back, so
        // nothing is previewed either.
        rememberedClone = kvtTG::getPlayerCloneFile (*engine);
        if (rememberedClone.isEmpty())
            return;
    }
    // The page may be deleted before the posted call runs; the safe pointer is then null and the
    // call does nothing.
    juce::Component::SafePointer<TonegraftPresetManager> self (this);
    juce::MessageManager::callAsync ([self, clonePath] {
        if (auto* page = self.getComponent(); page != nullptr && page->engine != nullptr)
            kvtTG::previewCloneInPlayer (clonePath, *page->engine);
    });
}

void TonegraftPresetManager::loadClone (const juce::String& clonePath)
{
    juce::MouseCursor::showWaitCursor();
    if (engine != nullptr)
        kvtTG::loadCloneIntoPlayer (clonePath, *engine);
    // Must be emptied before the browser closes. Hiding the page runs cancelClonePreview, which
    // would otherwise put the old clone back over the one just loaded.
    rememberedClone.clear();
    say ("close_browser", {}, {}, {});
    juce::MouseCursor::hideWaitCursor();
}

void TonegraftPresetManager::cancelClonePreview()
{
    if (rememberedClone.isEmpty())
        return;
    const auto clone = rememberedClone;
    // Emptied so that a second hide restores nothing and the next preview remembers the player's
    // clone afresh.
    rememberedClone.clear();
    juce::Component::SafePointer<TonegraftPresetManager> self (this);
    // Unlike previewClone, this does not ask for a visible page, since it runs while the page is
    // being hidden. A preview posted earlier runs first, so the restored clone is the last one
    // set.
    juce::MessageManager::callAsync ([self, clone] {
        if (auto* page = self.getComponent(); page != nullptr && page->engine != nullptr)
            kvtTG::previewCloneInPlayer (clone, *page->engine);
    });
    selectRowOf (clone);
}

void TonegraftPresetManager::metadataSaved (const juce::String& oldPath, const juce::String& newPath)
{
    // An empty new path, or one differing only in case, counts as no rename: the player and the
    // remembered clone stay untouched and only the library change is announced.
    if (newPath.isNotEmpty() && ! newPath.equalsIgnoreCase (oldPath))
    {
        // A renamed clone goes on playing under its new name, and leaving
        // the page puts back the file as it is called now.
        if (rememberedClone.equalsIgnoreCase (oldPath))
            rememberedClone = newPath;
        // The player is told only if it holds the renamed file; any other clone in it is left
        // alone.
        if (engine != nullptr)
            if (auto* player = clonePlayerOf (*engine))
                if (player->getMessageValue ("cCloneFile").toString().equalsIgnoreCase (oldPath))
                    player->say ("cCloneFile", newPath, false);
    }
    actions.libraryChanged();
}

void TonegraftPresetManager::tellEditor (const juce::String& message)
{
    if (engine != nullptr)
        if (auto* editor = engine->getEditorHooks())
            editor->getEditorListener().say (message, {}, {}, {});
}

// The tests run in order and the first match ends the search; a message that matches none is
// ignored. The metadata update is recognised by value1, whatever the message is called, so it is
// tested ahead of the messages below it that carry a path there.
void TonegraftPresetManager::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                                  const juce::var& value3)
{
    if (message == "export_clone")
        // The clone list's rows flag a super clone in the second value.
        actions.exportClone (value1.toString(), (bool) value2 || (bool) value3);
    else if (message == "import_clone")
        actions.chooseImports();
    else if (message == "preset_category_selected")
    {
        // Reached by the click that setCategory triggers as well as by the user's own, so setting
        // the category again must stay harmless.
        category = presetsCategory;
        showCategoryBrowser();
    }
    else if (message == "clones_category_selected")
    {
        category = clonesCategory;
        showCategoryBrowser();
    }
    else if (value1.toString() == "update_clone_metadata")
        actions.libraryChanged();
    else if (message == TonegraftEditMetadataModal::savedMessage)
        metadataSaved (value1.toString(), value2.toString());
    else if (message == "delete_clone")
        actions.deleteClone (value1.toString());
    else if (message == "preview_clone")
        previewClone (value1.toString());
    else if (message == "load_clone")
        loadClone (value1.toString());
    else if (message == "close_browser")
        tellEditor ("tg_player");
}
