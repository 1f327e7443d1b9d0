/*
 * Draws the preset browser's list of banks as rows, where a row holds a bank strip and, when
 * unfolded or searched, the strips of its presets with an information panel under the opened one.
 * Strips and dialogs report by text messages: a row handles some itself and passes the rest to the
 * list, which calls the engine or passes them further. Any change to what is shown replaces
 * components instead of updating them, and the replaced ones are hidden at once but deleted on a
 * later turn of the message loop, because the handler that asked for the change may still be
 * running inside one. Sizes travel upwards: a row sizes itself to its strips, and the list then
 * has to be told "unfoldbanks" to restack the rows. Banks come either from the preset store or
 * from sample libraries in the shared folder, whose records are marked as not valid.
 */
#include "presets/browser/bankpanel.h"
#include "circuits/framework/boundedxml.h"
#include "presets/browser/stripparts.h"

#include "engine/modulepresets.h"
#include "gui/editor/editorbackgrounds.h"
#include "presets/browser/bankstrip.h"
#include "presets/browser/browserdragdrop.h"
#include "presets/browser/browserengine.h"
#include "presets/browser/presetinfopanel.h"
#include "presets/browser/presetstrip.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <cmath>

namespace
{
using qv::browser::storeOf;

// An invalid tree and a missing property both give an empty string, so callers need no check of
// their own.
juce::String metaText (const juce::ValueTree& meta, const juce::Identifier& property)
{
    return meta.isValid() ? meta.getProperty (property).toString() : juce::String();
}

// Timers that a hidden strip must not fire any more: the strips' rename and
// drag timers (ids 1 to 3), on the component and everything inside it.
void stopStripTimers (juce::Component& component)
{
    // A component that is no MultiTimer is passed over but its children are still visited.
    // Stopping an id that was never started does nothing.
    if (auto* timers = dynamic_cast<juce::MultiTimer*> (&component))
        for (int id = 1; id <= 3; ++id)
            timers->stopTimer (id);
    for (auto* child : component.getChildren())
        stopStripTimers (*child);
}

// The wait cursor stays until a second call with false puts the normal one back, so calls must
// come in pairs.
void showWaitCursor (bool waiting)
{
    juce::Desktop::getInstance().getMainMouseSource().showMouseCursor (waiting ? juce::MouseCursor::WaitCursor
                                                                               : juce::MouseCursor::NormalCursor);
}
} // namespace

//==============================================================================
namespace qv::browser
{
// Without an engine the shared store instance is used, so a list built with a null engine can
// still show banks and presets.
jPresetManager& storeOf (jPresetBrowserEngine* engine)
{
    return engine != nullptr ? engine->getPresetStore() : jPresetManager::getInstance();
}

// The pending callback is cancelled first, so that none arrives for a destroyed object; what it
// would have deleted is deleted here.
RetiredComponents::~RetiredComponents()
{
    cancelPendingUpdate();
    deleteAll();
}

// Takes ownership and accepts null, which lets callers pass a panel that may not exist. The
// component is detached from its parent before it is queued, so a layout done right afterwards no
// longer measures it. Several calls in one turn share a single asynchronous update.
void RetiredComponents::retire (std::unique_ptr<juce::Component> component)
{
    if (component == nullptr)
        return;
    stopStripTimers (*component);
    component->setVisible (false);
    if (auto* parent = component->getParentComponent())
        parent->removeChildComponent (component.get());
    retired.push_back (std::move (component));
    triggerAsyncUpdate();
}

void RetiredComponents::deleteAll()
{
    // A destructor may retire more (a row retiring its strips).
    while (! retired.empty())
    {
        // The queue is moved aside before anything is destroyed: a destructor that retires more
        // then appends to an empty vector, not to the one being cleared, and the loop picks those
        // up in its next round.
        auto batch = std::move (retired);
        retired.clear();
        batch.clear();
    }
}

void RetiredComponents::handleAsyncUpdate()
{
    deleteAll();
}
} // namespace qv::browser

//==============================================================================
bankwithpresetspanel::bankwithpresetspanel (const bankinfo& b, genericlistener* l, jPresetBrowserEngine* e,
                                            jSimpleArchive* a, int w, bool isNewBankRow, bool onlyLoad,
                                            const juce::String& search, juce::Component* parent, bool reserved,
                                            bool vexil, genericlistener* loader)
    : bank (b),
      width (w),
      listener (l),
      loaderListener (loader),
      engine (e),
      newBankRow (isNewBankRow),
      loadOnly (onlyLoad),
      vexilMode (vexil),
      reservedFlag (reserved),
      searchText (search),
      parentComponent (parent),
      archive (a)
{
    auto& store = storeOf (engine);

    if (! newBankRow)
    {
        // Stays false without an engine, and is handed to the bank strip as its first state;
        // refreshUnfoldedStrips changes it later through setCurrent.
        bool current = false;
        if (engine != nullptr)
        {
            if (vexilMode)
            {
                // The profile setting is a path whose last part is the example and whose parent is
                // the library. For ".../Lib.sa/tone.wav" the parent's name "Lib.sa" is compared
                // with the bank id here, and isPresetCurrent compares "tone.wav" with the
                // example's id.
                const auto profile = engine->getGlobalSetting ("pickupprofilefilename").toString();
                current = profile.isNotEmpty()
                       && qv::fileForPath (profile).getParentDirectory().getFileName() == getBankId();
            }
            else
            {
                current = engine->getPresetIds().first == getBankId();
            }
        }
        bankStrip = std::make_unique<bankstrip> (bank, width, this, loadOnly, searchText.isNotEmpty(), parentComponent,
                                                 archive, store, vexilMode, current);
    }
    else
    {
        // This strip is given the list's listener directly, where an ordinary bank strip is given
        // this row and has its messages go through the row's say().
        bankStrip = std::make_unique<newbankstrip> (width, listener, parentComponent, archive, store);
    }

    // The strip was built with the full width; from here on width is the row's own, matching the
    // width - 10 that layoutBanks gives it. A list 400 wide makes rows of 390.
    width -= 10;
    bankStrip->setBounds (0, 0, juce::jmax (0, width), bankStrip->getHeight());
    addAndMakeVisible (bankStrip.get());

    // Comes last because it reads the bank strip's height and fold state.
    rebuildPresetStrips ({});
}

bankwithpresetspanel::~bankwithpresetspanel()
{
    browserDropState::get().deleteLabel();
    // The strips go before the records and pointers they were given.
    infoPanel.reset();
    presetStrips.clear();
    // Strips retired earlier in this turn are still alive and were given the same bank record and
    // pointers, so they are destroyed here too instead of waiting for the message loop.
    retired.deleteAll();
    bankStrip.reset();
}

//==============================================================================
void bankwithpresetspanel::paint (juce::Graphics& g)
{
    paintDragAndDrop (g);
}

// Receives the command that "refreshstrip async" posts. JUCE drops a posted command when its
// component is deleted first, so a row that is gone is not called. No preset id travels with it,
// so no rename starts.
void bankwithpresetspanel::handleCommandMessage (int commandId)
{
    if (commandId == refreshCommand)
        say ("refreshstrip");
}

// Returns a copy of raw pointers, so a caller's loop survives a rebuild of the vector. The
// pointers stay usable for the rest of the turn, because a rebuild retires the strips instead of
// deleting them.
std::vector<presetstrip*> bankwithpresetspanel::getPresetStrips() const
{
    std::vector<presetstrip*> out;
    for (const auto& strip : presetStrips)
        out.push_back (strip.get());
    return out;
}

bool bankwithpresetspanel::isUnfolded() const
{
    return bankStrip != nullptr && ! newBankRow && bankStrip->getUnfoldValue() == 1;
}

// Reads the flag kept by the bank strip, not the engine, so the flag must be up to date before the
// preset strips are rebuilt.
bool bankwithpresetspanel::isCurrentBank() const
{
    return bankStrip != nullptr && bankStrip->isCurrent();
}

// Strips whose preset has no id are skipped, so a search for an empty id gives null instead of the
// first such strip. Case is ignored.
presetstrip* bankwithpresetspanel::findPresetStrip (const juce::String& uuid) const
{
    for (auto* strip : getPresetStrips())
        if (strip->getPreset().uuid.isNotEmpty() && strip->getPreset().uuid.equalsIgnoreCase (uuid))
            return strip;
    return nullptr;
}

// The bank's editor is committed first; the list of strips is taken after that, so it holds the
// new ones if that commit rebuilt them.
void bankwithpresetspanel::commitAllEditors()
{
    if (bankStrip != nullptr)
        bankStrip->commitAndCloseEditor();
    // Committing a name may refresh what the strips show: getPresetStrips
    // is a copy.
    for (auto* strip : getPresetStrips())
        strip->commitAndCloseEditor();
}

//==============================================================================
std::vector<presetinfo> bankwithpresetspanel::listPresets (std::unique_ptr<jSimpleArchive>& library) const
{
    // A store bank leaves library null, which later tells presetMatchesSearch that there are no
    // text entries to read.
    if (bank.valid)
        return storeOf (engine).getPresets (getBankId());

    // A sample library: its examples are its sound files.
    std::vector<presetinfo> examples;
    if (! bank.packed)
        return examples;
    // The opened archive is handed back through the reference, so the caller can read the
    // examples' descriptions from it without opening it again. If it cannot be opened the row
    // simply has no examples.
    library = openModuleArchive (bank.file.getFullPathName(), nullptr);
    if (library == nullptr)
        return examples;
    // One pass per pattern, so examples are grouped by extension: the .ogg files come first, then
    // .wav, then .opus.
    for (const char* pattern : { "*.ogg", "*.wav", "*.opus" })
    {
        juce::StringArray entries;
        library->findEntries (pattern, entries, false);
        for (const auto& entry : entries)
        {
            presetinfo example;
            // The entry name with its extension serves as the example's id; the name shown is the
            // one without it.
            example.uuid = entry;
            example.name = qv::browser::profileBaseName (entry);
            example.bankId = getBankId();
            example.readOnly = true;
            examples.push_back (example);
        }
    }
    return examples;
}

bool bankwithpresetspanel::presetMatchesSearch (const presetinfo& preset, const jSimpleArchive* library) const
{
    // A preset whose record has no name falls back to the name in its meta data.
    const auto name = preset.name.isNotEmpty() ? preset.name : metaText (preset.meta, "name");

    // A store bank keeps descriptions in its presets' meta data; a library
    // keeps one for all of it in its "meta.xml" and one per example beside
    // the example.
    juce::String description;
    // An empty bank name is what selects the store branch; the records that
    // bankbackgroundpanelVexil makes have their file name there.
    if (bank.name.isEmpty())
    {
        description = metaText (preset.meta, "description");
    }
    else if (bank.packed)
    {
        // The library's own description counts for every example in it: searching "warm" in a
        // library described as "warm pickups" lists them all. Text that does not parse adds
        // nothing, and the search goes on with the rest.
        if (auto xml = qv::parseBoundedXml (bank.libraryText))
            description = xml->getStringAttribute ("description");
        // The example's own text, under its file name or (as its
        // information panel reads it) under the name without extension.
        if (library != nullptr)
        {
            // For the entry "tone.wav" this reads "tone.wav.txt" and then "tone.txt". When the
            // entry has no extension both names are the same, and the second read is skipped so
            // the text is not added twice.
            const auto base = qv::browser::profileBaseName (preset.uuid);
            description << library->readEntryAsString (preset.uuid + ".txt");
            if (base != preset.uuid)
                description << "\n" << library->readEntryAsString (base + ".txt");
        }
    }

    // Either match is enough; both ignore case and find the text anywhere inside.
    return name.containsIgnoreCase (searchText) || description.containsIgnoreCase (searchText);
}

bool bankwithpresetspanel::isPresetCurrent (const juce::String& uuid) const
{
    // The bank has to be current as well, because ids are compared alone below: with "clean.wav"
    // in two libraries, only the one in the loaded library is marked.
    if (engine == nullptr || ! isCurrentBank())
        return false;
    if (vexilMode)
    {
        const auto profile = engine->getGlobalSetting ("pickupprofilefilename").toString();
        return profile.isNotEmpty() && qv::fileForPath (profile).getFileName() == uuid;
    }
    return engine->getPresetIds().second == uuid;
}

// Replaces the preset strips and the information panel from the current fold state, search text
// and unfoldedPreset, and may then open the name editor of the preset given by renameUuid. It
// resizes this row but does not move the rows below it; the caller has to see to that.
void bankwithpresetspanel::rebuildPresetStrips (const juce::String& renameUuid)
{
    // The strips may be in the middle of the handler that led here (a
    // double-click that loaded, a button that saved): they go on the next
    // turn of the message loop.
    retired.retire (std::move (infoPanel));
    for (auto& strip : presetStrips)
        retired.retire (std::move (strip));
    presetStrips.clear();

    if (newBankRow)
    {
        sizeToVisibleChildren();
        return;
    }

    // A search shows matches even in a folded bank.
    const bool show = isUnfolded() || searchText.isNotEmpty();
    if (! show)
    {
        // A folded bank forgets which preset was open, so unfolding it again starts without an
        // information panel.
        unfoldedPreset.clear();
        sizeToVisibleChildren();
        return;
    }

    auto& store = storeOf (engine);
    // Declared outside the loop so that the archive listPresets opens stays open while the presets
    // are matched against the search.
    std::unique_ptr<jSimpleArchive> library;
    const auto presets = listPresets (library);

    int y = bankStrip->getHeight();
    // Stacks a strip under the previous one and moves y on by its height. With a bank strip 30
    // high and strips of 20, they land at 30, 50 and 70. The pointer returned is owned by
    // presetStrips.
    const auto place = [this, &y] (std::unique_ptr<presetstrip> strip) -> presetstrip* {
        strip->setBounds (0, y, juce::jmax (0, width), strip->getHeight());
        y += strip->getHeight();
        addAndMakeVisible (strip.get());
        presetStrips.push_back (std::move (strip));
        return presetStrips.back().get();
    };

    // The strip for a new preset is left out during a search. sizeToVisibleChildren relies on
    // this: while searching, an empty presetStrips has to mean that nothing matched.
    if (searchText.isEmpty() && ! loadOnly)
    {
        if (qv::browser::isFolderBank (bank))
            place (std::make_unique<newpresetstrip> (bank, width, this, parentComponent, archive, store));
        else
            place (std::make_unique<newpresetstrip_read_only> (bank, width, this, parentComponent, archive, store));
    }

    presetstrip* toRename = nullptr;
    for (const auto& preset : presets)
    {
        if (searchText.isNotEmpty() && ! presetMatchesSearch (preset, library.get()))
            continue;

        const bool unfolded = unfoldedPreset.isNotEmpty() && preset.uuid.equalsIgnoreCase (unfoldedPreset);
        auto* strip = place (std::make_unique<presetstrip> (bank, preset, width, this, loadOnly, unfolded,
                                                            parentComponent, archive, store, reservedFlag,
                                                            isPresetCurrent (preset.uuid)));
        if (renameUuid.isNotEmpty() && preset.uuid.equalsIgnoreCase (renameUuid))
            toRename = strip;

        // infoPanel was emptied by the move above, so this test allows one panel per rebuild, even
        // if two presets had the same id. The panel goes directly under its strip, and advancing y
        // pushes the later strips down.
        if (unfolded && infoPanel == nullptr)
        {
            if (bank.valid)
                infoPanel = std::make_unique<preset_metainfo_PRESET> (bank, preset, width, this, parentComponent,
                                                                      archive, store);
            else
                infoPanel = std::make_unique<preset_metainfo_Vexil> (bank, preset, width, this, parentComponent,
                                                                     archive, store);
            infoPanel->setTopLeftPosition (0, y);
            y += infoPanel->getHeight();
            addAndMakeVisible (infoPanel.get());
        }
    }

    sizeToVisibleChildren();

    // Last, so the editor opens in a strip that is placed and showing.
    if (toRename != nullptr)
        toRename->startRename();
}

// Fits the row to the union of its visible children and moves them so that the union starts at (0,
// 0). Retired components no longer count, as they have been detached.
void bankwithpresetspanel::sizeToVisibleChildren()
{
    juce::Rectangle<int> area;
    bool any = false;
    for (auto* child : getChildren())
    {
        if (! child->isVisible())
            continue;
        area = any ? area.getUnion (child->getBounds()) : child->getBounds();
        any = true;
    }

    // Searching: a bank with no matching preset takes no room at all.
    if (searchText.isNotEmpty() && ! newBankRow && presetStrips.empty())
    {
        // The bank strip is still a visible child, but a height of 0 clips it away, and
        // layoutBanks passes over rows with empty bounds.
        setSize (juce::jmax (0, area.getWidth()), 0);
        return;
    }

    if (! any)
    {
        setSize (0, 0);
        return;
    }
    // Children whose union starts at (0, 30) are moved up by 30, and the row then takes the
    // union's size.
    const auto offset = -area.getPosition();
    if (! offset.isOrigin())
        for (auto* child : getChildren())
            child->setTopLeftPosition (child->getPosition() + offset);
    setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
}

//==============================================================================
void bankwithpresetspanel::loadPreset (const juce::String& bankId, const juce::String& presetUuid)
{
    // The refresh follows the load, because a message without a bank id makes the list ask the
    // engine which bank is current now. That refresh may rebuild this row's strips, including the
    // one that asked for the load; retiring them keeps it alive until its handler returns.
    showWaitCursor (true);
    if (engine != nullptr)
        engine->loadPreset (bankId, presetUuid);
    if (listener != nullptr)
        listener->say ("refresh_unfolded_strips");
    showWaitCursor (false);
}

// Handles what concerns this row alone and passes any other message to the list unchanged.
void bankwithpresetspanel::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                                const juce::var& value3)
{
    if (message == "load preset")
    {
        // A list gives its rows its own listener as loader. When there is one, choosing a preset
        // is reported to it and the engine is not called from here.
        if (loaderListener != nullptr)
            loaderListener->say (message, value1, value2, value3);
        else
            loadPreset (value1.toString(), value2.toString());
    }
    else if (message == "quick compute")
    {
        if (listener != nullptr)
        {
            // The work is done by the listener first; the refresh then names value1 as the current
            // bank.
            listener->say (message, value1, value2, value3);
            listener->say ("refresh_unfolded_strips", value1, value2);
        }
    }
    else if (message == "unfold preset")
    {
        // Naming the open preset again closes it. This changes the record alone: the strips follow
        // at the next rebuild, which has to be asked for separately.
        const auto uuid = value1.toString();
        unfoldedPreset = unfoldedPreset.isNotEmpty() && unfoldedPreset.equalsIgnoreCase (uuid) ? juce::String() : uuid;
    }
    else if (message == "refreshstrip")
    {
        // value1 is the id of a preset to rename, or empty for none. The rebuild may change the
        // row's height, so the list is told afterwards to restack its rows.
        rebuildPresetStrips (value1.toString());
        if (listener != nullptr)
            listener->say ("unfoldbanks");
    }
    else if (message == "refreshstrip async")
    {
        // Posted for a later turn, so a sender in the middle of its own work is not refreshed
        // underneath itself.
        postCommandMessage (refreshCommand);
    }
    else if (message == "refreshfoldupbank")
    {
        rebuildPresetStrips ({});
        if (listener != nullptr)
            listener->say ("unfoldbanks");
    }
    else if (message == "dnd_preset_begin" || message == "dnd_bank_begin")
    {
        setDragSource (message == "dnd_preset_begin", value1.toString());
    }
    else if (message == "dnd_preset_drag" || message == "dnd_bank_drag")
    {
        dragMessageMoved (message);
    }
    else if (message == "dnd_preset_hover" || message == "dnd_bank_hover")
    {
        hoverTest (message == "dnd_preset_hover", (int) value1, (int) value2, (bool) value3);
    }
    else if (message == "dnd_preset_execute")
    {
        dropPreset();
    }
    else if (message == "dnd_bank_execute")
    {
        dropBank();
    }
    else if (message == "dnd_clear_stuff")
    {
        setDragSource (true, {});
    }
    else if (listener != nullptr)
    {
        listener->say (message, value1, value2, value3);
    }
}

// Without a listener the answer is a void var. "new preset" passes on the bank id alone, and
// value3 is not forwarded for any question.
juce::var bankwithpresetspanel::ask (const juce::String& message, const juce::var& value1, const juce::var& value2,
                                     const juce::var&)
{
    if (listener == nullptr)
        return {};
    if (message == "new preset")
        return listener->ask (message, value1.toString());
    return listener->ask (message, value1, value2);
}

//==============================================================================
bankbackgroundpanel::bankbackgroundpanel (juce::Component* parent, jPresetBrowserEngine* e, genericlistener* l,
                                          int w, int minimumHeight, const juce::String& folder,
                                          const juce::String& pattern, bool flag)
    : engine (e),
      listener (l),
      parentComponent (parent),
      width (w),
      minHeight (minimumHeight),
      loadOnly (l != nullptr || folder.isNotEmpty()),
      profileFolder (folder),
      filePattern (pattern),
      showFlag (flag)
{
    // Starts one pixel higher than minHeight, the same least height that layoutBanks keeps.
    setSize (juce::jmax (0, width), juce::jmax (0, minHeight + 1));
}

bankbackgroundpanel::~bankbackgroundpanel()
{
    panels.clear();
    retired.deleteAll();
}

// The new-bank row is skipped, since it stands for no bank. Ids are compared with case; null means
// that no row matches.
bankwithpresetspanel* bankbackgroundpanel::findPanel (const juce::String& bankId) const
{
    for (auto* row : getPanels())
        if (! row->isNewBankRow() && row->getBankId() == bankId)
            return row;
    return nullptr;
}

// A copy, for the same reason as in the rows: committing an editor can lead to new rows while a
// caller is still looping over the old ones.
std::vector<bankwithpresetspanel*> bankbackgroundpanel::getPanels() const
{
    std::vector<bankwithpresetspanel*> out;
    for (const auto& row : panels)
        out.push_back (row.get());
    return out;
}

// Commands posted earlier arrive here without a value, so recreating focuses no row and refreshing
// takes the current bank from the engine.
void bankbackgroundpanel::handleCommandMessage (int commandId)
{
    if (commandId == recreateCommand)
        say ("recreatebanks");
    else if (commandId == dialogShownCommand)
        say ("refresh_unfolded_strips");
}

// Builds the rows anew from fillBankList, which each kind of list supplies. With a focusBankId,
// that bank's strip goes into renaming and is scrolled into view.
void bankbackgroundpanel::recreateBanks (const juce::String& focusBankId)
{
    // The rows may hold the strip whose handler got here (the new-bank
    // strip's "Create new bank"): they go on the next turn of the loop.
    for (auto& row : panels)
        retired.retire (std::move (row));
    panels.clear();

    std::vector<bankinfo> banks;
    fillBankList (banks);

    jSimpleArchive* archive = engine != nullptr ? &engine->getArchive() : nullptr;
    const auto add = [this] (std::unique_ptr<bankwithpresetspanel> row) {
        addAndMakeVisible (row.get());
        panels.push_back (std::move (row));
        return panels.back().get();
    };

    // The row for making a bank heads the list, except during a search or in a list that only
    // loads, which is one given a listener or a profile folder.
    if (searchText.isEmpty() && ! loadOnly)
        add (std::make_unique<bankwithpresetspanel> (bankinfo(), this, engine, archive, width, true, loadOnly,
                                                     searchText, parentComponent, showFlag, false, listener));

    bankwithpresetspanel* focused = nullptr;
    for (const auto& bank : banks)
    {
        // A record that is not valid is a sample library, so ! bank.valid puts its row into vexil
        // mode, where the current item comes from the profile setting.
        auto* row = add (std::make_unique<bankwithpresetspanel> (bank, this, engine, archive, width, false, loadOnly,
                                                                 searchText, parentComponent, showFlag, ! bank.valid,
                                                                 listener));
        if (focused == nullptr && focusBankId.isNotEmpty() && bank.getIdentifier() == focusBankId)
            focused = row;
    }

    // Has to come before the scrolling below, which reads the focused row's final position.
    layoutBanks();

    if (focused == nullptr)
        return;
    if (auto* strip = focused->getBankStrip())
        strip->startRename();

    if (viewport != nullptr)
    {
        const auto visible = viewport->getViewArea();
        const auto rowArea = focused->getBounds();
        // A row that touches or crosses an edge of the view is brought to about half of minHeight
        // from the top. With minHeight 400, a row at 500 sets the view to 300; a row at 5 would
        // give -195 and is held at 0.
        if (rowArea.getBottom() >= visible.getBottom() || rowArea.getY() <= visible.getY())
            viewport->setViewPosition (0, juce::jmax (0, rowArea.getY() - minHeight / 2));
    }
}

// Stacks the rows at their present heights, so rows must have sized themselves before this runs.
void bankbackgroundpanel::layoutBanks()
{
    // From (5, 5) on; the union of what shows is moved there below, which
    // keeps the rows there as well when none of them shows anything.
    int y = 5;
    for (auto* row : getPanels())
    {
        row->setBounds (5, y, juce::jmax (0, width - 10), row->getHeight());
        y += row->getHeight();
    }

    juce::Rectangle<int> area;
    bool any = false;
    for (auto* child : getChildren())
    {
        // Rows that a search reduced to no height must not take part in the union.
        if (! child->isVisible() || child->getBounds().isEmpty())
            continue;
        area = any ? area.getUnion (child->getBounds()) : child->getBounds();
        any = true;
    }

    int height = 0;
    if (any)
    {
        const auto offset = juce::Point<int> (5, 5) - area.getPosition();
        if (! offset.isOrigin())
            for (auto* child : getChildren())
                child->setTopLeftPosition (child->getPosition() + offset);
        // Adds 5 above and 5 below: rows of 30 and 80 make an area of 110 and a height of 120.
        height = area.getHeight() + 10;
    }
    setSize (juce::jmax (0, width), juce::jmax (height, minHeight + 1));
}

// Open editors are closed by committing them, so a name that was being typed is not thrown away.
void bankbackgroundpanel::cancelAllEditors()
{
    for (auto* row : getPanels())
        row->commitAllEditors();
}

// An empty bankId stands for the engine's current bank. Folded rows get their mark updated but no
// new strips, unless a search is on.
void bankbackgroundpanel::refreshUnfoldedStrips (const juce::String& bankId)
{
    auto current = bankId;
    if (current.isEmpty() && engine != nullptr)
        current = engine->getPresetIds().first;

    for (auto* row : getPanels())
    {
        if (row->isNewBankRow())
            continue;
        // The mark is set before the rebuild, because isPresetCurrent asks the bank strip whether
        // its bank is the current one.
        if (auto* strip = row->getBankStrip())
            strip->setCurrent (row->getBankId() == current);
        if (row->isUnfolded() || searchText.isNotEmpty())
            row->rebuildPresetStrips ({});
    }
    layoutBanks();
}

//==============================================================================
void bankbackgroundpanel::importBank (const juce::String& path)
{
    if (engine == nullptr)
        return;

    // The store is asked first whether the import needs a decision. The path is captured by value,
    // since the import may run from a dialog long after this call has returned.
    jPresetManager::Question question;
    const bool asks = engine->getPresetStore().importBankQuestion (path, question);
    importAnswering (
        asks, question,
        [path] (jPresetBrowserEngine& e, jPresetManager::ImportAnswer answer) { e.importBank (path, answer); },
        "recreatebanks async");
}

// Works as importBank does, but ends with a refresh of the strips in the existing rows, as a new
// preset leaves the set of banks unchanged.
void bankbackgroundpanel::importPreset (const juce::String& bankId, const juce::String& path)
{
    if (engine == nullptr)
        return;

    jPresetManager::Question question;
    const bool asks = engine->getPresetStore().importPresetQuestion (bankId, path, question);
    importAnswering (
        asks, question,
        [bankId, path] (jPresetBrowserEngine& e, jPresetManager::ImportAnswer answer) {
            e.importPreset (bankId, path, answer);
        },
        "refresh_banks_async");
}

// Runs the import at once when there is nothing to decide, otherwise after the user has answered.
// refreshMessage is sent only after the import has been called. Callers make sure that engine is
// not null.
void bankbackgroundpanel::importAnswering (bool asks, const jPresetManager::Question& question, Importer import,
                                           const juce::String& refreshMessage)
{
    if (! asks)
    {
        import (*engine, jPresetManager::ImportAnswer::noClash);
        say (refreshMessage);
        return;
    }

    // The list can be deleted while the dialog is open; the safe pointer is then null and the
    // answer is ignored. The callback keeps its own copies of the question, the import and the
    // message.
    juce::Component::SafePointer<bankbackgroundpanel> self (this);
    new importQuestionDialog (parentComponent, &engine->getArchive(), question,
                              [self, question, import = std::move (import), refreshMessage] (int buttonIndex) {
                                  auto* list = self.getComponent();
                                  if (list == nullptr || list->engine == nullptr)
                                      return;
                                  // buttonIndex is -1 when the dialog was closed without a button.
                                  // The store translates the index for this question, and a cancel
                                  // leaves without an import or a refresh.
                                  const auto answer = jPresetManager::importAnswerFor (question, buttonIndex);
                                  if (answer == jPresetManager::ImportAnswer::cancel)
                                      return;
                                  import (*list->engine, answer);
                                  list->say (refreshMessage);
                              });
}

// Most requests that change or write presets go straight to the engine and do nothing without one.
// Deleting and exporting send no refresh from here, whereas an import sends its own.
void bankbackgroundpanel::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                               const juce::var& value3)
{
    if (message == "cancel all editors")
    {
        cancelAllEditors();
    }
    else if (message == "show preset name")
    {
        if (engine != nullptr)
            engine->renewPresetCaption();
    }
    else if (message == "delete preset")
    {
        if (engine != nullptr)
            engine->deletePreset (value1.toString(), value2.toString());
    }
    else if (message == "export_preset")
    {
        if (engine != nullptr)
            engine->exportPreset (value1.toString(), value2.toString(), value3.toString());
    }
    else if (message == "import_preset")
    {
        importPreset (value1.toString(), value2.toString());
    }
    else if (message == "export_bank")
    {
        if (engine != nullptr)
            engine->exportBank (value1.toString(), value2.toString());
    }
    else if (message == "import_bank")
    {
        importBank (value1.toString());
    }
    else if (message == "recreatebanks async")
    {
        // A bank may have gone (deleted, replaced): the engine must not keep
        // playing a preset the store no longer knows as if it were stored.
        if (engine != nullptr)
            engine->forgetMissingPreset();
        // The rows are rebuilt on a later turn, after the engine has dropped a missing preset, so
        // they are marked from its new state.
        postCommandMessage (recreateCommand);
    }
    else if (message == "recreatebanks")
    {
        recreateBanks (value1.toString());
    }
    else if (message == "unfoldbanks")
    {
        layoutBanks();
    }
    else if (message == "refresh_unfolded_strips")
    {
        refreshUnfoldedStrips (value1.toString());
    }
    else if (message == "refresh_banks_async")
    {
        // Each row posts a command to itself, so the rebuilds happen after this message has been
        // handled, and each asks for a new layout.
        for (auto* row : getPanels())
            row->say ("refreshstrip async");
    }
    else if (message == "searchfilter")
    {
        // Rows are given the search text when they are built, so a new text needs new rows.
        searchText = value1.toString();
        recreateBanks ({});
    }
    else if (message == "dnd_banks_clear_stuff")
    {
        for (auto* row : getPanels())
            row->say ("dnd_clear_stuff");
    }
    else if (message == "dnd_preset_drag" || message == "dnd_bank_drag")
    {
        hoverPass (message == "dnd_preset_drag");
    }
    else if (listener != nullptr)
    {
        listener->say (message, value1, value2, value3);
    }
}

// "new preset" is answered here by saving into the bank named by value1, with value2 not used.
// Without an engine the answer is an empty string; other questions go to the listener, or give a
// void var.
juce::var bankbackgroundpanel::ask (const juce::String& message, const juce::var& value1, const juce::var& value2,
                                    const juce::var& value3)
{
    if (message == "new preset")
    {
        if (engine == nullptr)
            return juce::String();
        return engine->savePresetToBank (value1.toString(), "Preset with no name", true);
    }
    return listener != nullptr ? listener->ask (message, value1, value2, value3) : juce::var();
}

//==============================================================================
void bankbackgroundpanelPRESETS::fillBankList (std::vector<bankinfo>& banks)
{
    banks.clear();
    storeOf (engine).getBanks (banks);
}

// Lists the sample libraries in the profile folder below the shared folder. The list is emptied
// first, so an unset path or a missing folder leaves no banks.
void bankbackgroundpanelVexil::fillBankList (std::vector<bankinfo>& banks)
{
    banks.clear();
    if (sharedFolderPath.isEmpty())
        return;
    const auto folder = qv::fileForPath (sharedFolderPath).getChildFile (getProfileFolder());
    if (! folder.isDirectory())
        return;

    // Archives first, then folders; each group by name, so the order does
    // not depend on the file system's listing.
    const auto byName = [] (const juce::File& a, const juce::File& b) {
        return a.getFileName().compareIgnoreCase (b.getFileName()) < 0;
    };
    auto candidates = folder.findChildFiles (juce::File::findFiles, false, "*.sa");
    std::sort (candidates.begin(), candidates.end(), byName);
    auto folders = folder.findChildFiles (juce::File::findDirectories, false, "*");
    std::sort (folders.begin(), folders.end(), byName);
    candidates.addArray (folders);

    for (const auto& candidate : candidates)
    {
        // Archives and plain folders are opened the same way. A candidate that does not open, or
        // has no text in "meta.xml", is not taken for a library and is skipped silently.
        auto library = openModuleArchive (candidate.getFullPathName(), nullptr);
        if (library == nullptr || ! library->isValid())
            continue;
        const auto meta = library->readEntryAsString ("meta.xml");
        if (meta.isEmpty())
            continue;

        // These fields steer the rest: valid false selects vexil mode and the library's
        // information panel, packed true, for folders as well, lets listPresets open the file, and
        // libraryText saves reading "meta.xml" again during a search.
        bankinfo record;
        record.file = candidate;
        record.packed = true;
        record.writable = false;
        record.name = candidate.getFileName();
        record.valid = false;
        record.libraryText = meta;
        banks.push_back (record);
    }
}

//==============================================================================
namespace
{
// A question may have fewer than three buttons. With two, index 2 gives an empty label here and an
// empty command from buttonCommand.
juce::String buttonLabel (const jPresetManager::Question& question, int index)
{
    return index < question.buttons.size() ? question.buttons[index] : juce::String();
}

juce::String buttonCommand (const jPresetManager::Question& question, int index)
{
    return index < question.buttons.size() ? importQuestionDialog::commandFor (index) : juce::String();
}
} // namespace

importQuestionDialog::importQuestionDialog (juce::Component* parent, jSimpleArchive* a,
                                            const jPresetManager::Question& q, Answer onAnswer)
    : jpseudomodaldialog (parent, nullptr, a, q.title.isNotEmpty() ? q.title : juce::String ("Import"),
                          buttonLabel (q, 0), buttonCommand (q, 0), buttonLabel (q, 1), buttonCommand (q, 1),
                          buttonLabel (q, 2), buttonCommand (q, 2), 1),
      question (q),
      answer (std::move (onAnswer)),
      textScale (qv::browser::archiveScaleOf (a))
{
    // Estimates the height from the text's width on one line. At scale 1, text 900 wide with one
    // line break gives w = 300 and 15 * (3 + 2 + 1) + 100 = 190. The added 180 and 100 are the
    // margins that paint() leaves free, so the two must change together.
    const juce::Font font ((float) (textScale * 15.0));
    const int w = (int) (textScale * 300.0);
    const float textWidth = font.getStringWidthFloat (question.text);
    const int lines = question.text.retainCharacters ("\n").length();
    centreInParent (w + 180,
                    (int) (font.getHeight() * (textWidth / (float) juce::jmax (1, w) + 2.0f + (float) lines)) + 100);
}

importQuestionDialog::~importQuestionDialog() = default;

// Index 2 becomes "import_answer_2". afterClose reads the number back from behind the same prefix,
// so both must use the same text.
juce::String importQuestionDialog::commandFor (int buttonIndex)
{
    return "import_answer_" + juce::String (buttonIndex);
}

void importQuestionDialog::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont ((float) (textScale * 15.0));
    // The minimum scale of 1.0 keeps the letters from being squeezed; long text wraps instead, up
    // to 100 lines.
    g.drawFittedText (question.text, 90, 50, getWidth() - 180, getHeight() - 100, juce::Justification::centred, 100,
                      1.0f);
}

void importQuestionDialog::afterClose (const juce::String& message, const juce::var& value1, const juce::var& value2,
                                       const juce::var& value3)
{
    jpseudomodaldialog::afterClose (message, value1, value2, value3);

    // A button reports its command as a control would; anything else (the
    // dialog dismissed) is no choice.
    int index = -1;
    const auto command = value1.toString();
    if (message == "jControl" && command.startsWith ("import_answer_"))
        index = command.fromFirstOccurrenceOf ("import_answer_", false, false).getIntValue();

    // The callback is moved out before it runs, so it runs at most once and stays alive for the
    // call whatever happens to the member. A moved-from std::function has no specified state,
    // hence the explicit nullptr.
    if (auto toRun = std::move (answer))
    {
        answer = nullptr;
        toRun (index);
    }
}
