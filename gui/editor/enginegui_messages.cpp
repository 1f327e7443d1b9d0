// The editor's named messages, command messages and timers, and the broker
// between circuits and their real-time dialogs.
#include "gui/editor/enginegui.h"

#include "account/cloud/clonemanager.h"
#include "circuits/framework/circuitlifetime.h"
#include "circuits/framework/circuitwizard.h"
#include "circuits/framework/showalert.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/controls/base/notificationqueue.h"
#include "gui/controls/base/programutilities.h"
#include "gui/controls/widgets/rtguidialog.h"
#include "gui/editor/cloningviews.h"
#include "gui/editor/options.h"
#include "gui/editor/placementoverlay.h"
#include "gui/editor/titlebar.h"
#include "gui/editor/updatecheck.h"
#include "engine/modulelibrary.h"

namespace
{
constexpr const char* irCabinetUuid = "9ecf4a05a340c80b1d5aa3c904cfeb76";
constexpr const char* cabMicUuid = "241a1f58bd2e875fa6ae034d39e41034";
constexpr const char* defaultCabName = "Brackenrig 4x12 (BL)";
constexpr const char* defaultMikeName = "MD421 (M)";

// Amplifiers that bring their own cabinet.
bool isAmpWithOwnCabinet (const juce::String& uuid)
{
    // Stored without hyphens or braces. A caller's "{72567205-A391-445B-8439-17788BD6700E}" is
    // stripped below to the same digits and matches the first entry, as case is ignored.
    static const char* const uuids[] = { "72567205a391445b843917788bd6700e", "9b2d49cca5f74477b7070843faaa2291",
                                         "f540afd2028f48c39547522e44fb7d31", "8bf2f6542f7e4898a8518f5a012f1ec2",
                                         "c74895b6d8814906ac9c985b96cd8ed0" };
    const auto plain = uuid.removeCharacters ("-{}");
    for (auto* u : uuids)
        if (plain.equalsIgnoreCase (u))
            return true;
    return false;
}

// A property an amplifier module carries for its cabinet: its stored state
// first, then its archive's meta data; empty when absent.
juce::String pluginProperty (jcModule& module, const juce::String& key)
{
    // A key present in the state wins even when its text is empty. The meta data is asked only if
    // the state is invalid or lacks the key.
    const auto state = module.getStateTree();
    if (state.isValid() && state.hasProperty (key))
        return state.getProperty (key).toString();
    return module.getMetaAttribute (key);
}

// A family exists when the library knows both "name [1]" and "name [2]"; members [3] to [5] are
// optional. The empty name is refused first, so that a bare " [2]" is never looked up.
bool hasBranchFamily (const juce::String& name)
{
    return name.isNotEmpty() && jKnownPluginList::getModuleUUID (name + " [2]").isNotEmpty()
           && jKnownPluginList::getModuleUUID (name + " [1]").isNotEmpty();
}

// The module at the index (0 for -1), optionally replacing the module there,
// then its branch members [5] down to [1] in front of it, so that they end
// up in suffix order before it.
void insertBranchFamily (jcEngine& engine, const juce::String& name, const juce::String& uuid, int chain, int view,
                         int index, bool replace)
{
    // With index 3 and members [1] and [2], the module lands at 3, [2] goes in at 3 and pushes it
    // to 4, then [1] goes in at 3. The result is [1], [2] and the module at 3, 4 and 5. Counting k
    // upwards would reverse the members.
    const int at = juce::jmax (0, index);
    // Only this first insertion may replace. The members pass false, or each would take the place
    // of the one put in just before it.
    engine.insertModule (uuid, chain, view, {}, {}, {}, at, replace, true);
    for (int k = 5; k >= 1; --k)
    {
        const auto member = jKnownPluginList::getModuleUUID (name + " [" + juce::String (k) + "]");
        // A number the library does not know is skipped, so gaps in a family do no harm.
        if (member.isNotEmpty())
            engine.insertModule (member, chain, view, {}, {}, {}, at, false, true);
    }
}

// Busy counter raised for a scope: the audio thread plays silence meanwhile.
struct busyScope
{
    // Raising and lowering are tied to the scope, so no way out of a block can leave the engine
    // silent. Being a counter, it allows scopes to nest. The engine is held by reference and must
    // outlive the scope.
    explicit busyScope (jcEngine& e) : engine (e) { engine.raiseBusyCounter(); }
    ~busyScope() { engine.lowerBusyCounter(); }
    jcEngine& engine;
};
} // namespace

//==============================================================================
void jEngineGUI::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                      const juce::var& value3)
{
    // View messages are tried first and end the call when used up. The question about leaving the
    // cloner may have outlived the editor, so nothing that touches a member may come between a
    // true result and the return.
    if (cloningViewMessage (message, value1))
        return;
    if (message == "reset_input_vexil_on_reload")
        engine.setGlobalSetting ("reset_input_vexil_on_reload", value1, true, true);
    else if (message == "pickupprofilenow")
        engine.setGlobalSetting ("pickupprofilenow", true, true, true);
    else if (message == "user_profile_dropdown_load")
        engine.setGlobalSetting ("user_profile_dropdown_load", value1.toString(), true, true);
    else if (message == "RTGUI")
        requests->say (message, value1, value2, value3);
    else if (message == "vexil_input_save_name_description" || message == "vexil_output_open_browser")
    {
        if (titleBar != nullptr)
            titleBar->say ("jControl", message, value1, value2);
    }
    else if (message == "Select a module")
    {
        // A name the library does not know gives no entry, and no overlay appears.
        if (const auto* entry = jKnownPluginList::findModuleByName (value1.toString()))
        {
            auto* overlay = new moduleselectoverlay (this, this, &getArchive());
            overlay->startInsert (this, *entry);
            overlay->show();
        }
    }
    else if (message == "Insert UUID")
        insertModuleMessage (value1.toString(), value2);
    else if (message == "Replace module")
        replaceModuleMessage (value1.toString(), value2);
    else if (message == "audioMidiSettings")
        engine.openAudioMidiSettings();
    else if (message == "q5_clonemanager")
    {
        // A void value converts to 0, so a message without an index means the first module of the
        // shown chain and view. A negative index, or one without a module, opens nothing.
        const int index = (int) value1;
        // The dialog shows itself over the editor and goes when it closes.
        if (auto* module = index >= 0 ? engine.getModule (shownChain, shownView, index) : nullptr)
            new Q5TonegraftPresetManager (this, this, &getArchive(), module);
    }
}

juce::var jEngineGUI::ask (const juce::String& message, const juce::var& value1, const juce::var& value2,
                           const juce::var& value3)
{
    if (message == "reset_input_vexil_on_reload" || message == "pickupprofilenowquickenabled")
        return engine.getGlobalSetting (message);
    if (message == "RTGUI")
        return requests->ask (message, value1, value2, value3);
    // An unknown question is answered with a void var, which a caller can tell from a stored false
    // or 0.
    return {};
}

//==============================================================================
void jEngineGUI::insertModuleMessage (const juce::String& uuid, const juce::var& indexValue)
{
    // The message carries a UUID, but family members are found by name, so the name is looked up
    // first.
    const auto name = jKnownPluginList::getModuleName (uuid);
    const int c = shownChain, v = shownView;
    const int index = (int) indexValue;
    {
        // The busy counter alone keeps the audio thread out of a half-built
        // family: while it is raised every block plays silence. The host's
        // callback lock is not taken, since hosts block on it in their audio
        // callback and building a family of modules takes a while; the
        // engine's own edit locks are taken inside each insertion, in the
        // order every other editing thread takes them.
        const busyScope busy (engine);
        if (hasBranchFamily (name))
        {
            insertBranchFamily (engine, name, uuid, c, v, index, false);
        }
        else
        {
            // The index is passed on unchanged here, -1 included, whereas the family path turns -1
            // into 0.
            auto* inserted = engine.insertModule (uuid, c, v, {}, {}, {}, index, false, true);
            // Still inside the busy scope, so no audio block plays the new amplifier before its
            // cabinet is in place. A failed insertion gets no cabinet.
            if (v == ampView && inserted != nullptr)
                addAutomaticCabinet (inserted, uuid, c);
        }
    }
    // Runs after the scope has closed: the silence covers the change of the chain, not the
    // rebuilding of the views.
    refreshModuleViews();
}

void jEngineGUI::addAutomaticCabinet (jcModule* inserted, const juce::String& uuid, int chain)
{
    // A cabinet is added only for a module whose single category is "Amps". One listed under
    // "Amps" and a second category is left alone, as is a UUID the library does not know.
    const auto* entry = jKnownPluginList::findModule (uuid);
    if (entry == nullptr || entry->categories.size() != 1 || entry->categories[0] != "Amps")
        return;
    // Both the UUID as given and the library's own are tested, since the lookup may have been made
    // with a different spelling or id.
    if (isAmpWithOwnCabinet (uuid) || isAmpWithOwnCabinet (entry->uuid))
        return;
    // A speaker module already in the amplifier view serves the new amplifier too, so a second
    // amplifier does not bring a second cabinet.
    if (engine.subChainHasSpeakerModule (chain, ampView))
        return;

    const auto ir = pluginProperty (*inserted, "rir_ir");
    auto cab = pluginProperty (*inserted, "rir2cab");
    auto mike = pluginProperty (*inserted, "rir2mike");
    // An impulse response named by the amplifier takes precedence: its file name goes to the IR
    // cabinet, and the cabinet and microphone names are not used, even if that insertion fails.
    if (ir.isNotEmpty())
    {
        if (auto* cabinet = engine.insertModule (irCabinetUuid, chain, ampView, {}, {}, {}, -1, false, true))
            cabinet->sendToCircuits ("cFileName", ir);
        return;
    }
    if (auto* cabinet = engine.insertModule (cabMicUuid, chain, ampView, {}, {}, {}, -1, false, true))
    {
        // The two names fall back separately. An amplifier that names a cabinet but no microphone
        // keeps its cabinet and gets "MD421 (M)".
        if (cab.isEmpty())
            cab = defaultCabName;
        if (mike.isEmpty())
            mike = defaultMikeName;
        cabinet->sendToCircuits ("cab_name", cab);
        cabinet->sendToCircuits ("mike_name", mike);
    }
}

void jEngineGUI::replaceModuleMessage (const juce::String& name, const juce::var& indexValue)
{
    const int c = shownChain, v = shownView;
    const int index = (int) indexValue;
    // The reverse of insertModuleMessage: this message carries the name, and the UUID is looked
    // up. Replacing never adds an automatic cabinet.
    const auto uuid = jKnownPluginList::getModuleUUID (name);
    {
        const busyScope busy (engine);
        if (hasBranchFamily (name))
        {
            insertBranchFamily (engine, name, uuid, c, v, index, true);
        }
        else
        {
            engine.insertModule (uuid, c, v, {}, {}, {}, index, true, true);
        }
    }
    refreshModuleViews();
}

//==============================================================================
void jEngineGUI::scheduleModuleGUIDeletion (jcModule* module)
{
    {
        // Guards the list and the pending cabinet request alike. The block ends before the command
        // is posted, so the lock is held just for the push.
        const juce::ScopedLock sl (cabRequestLock);
        modulesToCleanUp.push_back (module);
    }
    postCommandMessage (rebuildCommand);
}

void jEngineGUI::requestViewRefresh()
{
    // Starting a running timer restarts it, so a burst of requests ends in one rebuild, made from
    // the timer callback and not inside the caller.
    startTimer (viewRefreshTimer, 1);
}

void jEngineGUI::scheduleEnforceTrailingCabType (jcModule* module, int type)
{
    // Stopped first, so the old countdown does not run on while the request is being replaced.
    // There is one slot and the last call wins: calls at 0 and 40 ms lead to a single enforcement,
    // for the second module and type, at about 140 ms.
    stopTimer (trailingCabTimer);
    {
        const juce::ScopedLock sl (cabRequestLock);
        pendingCabModule = module;
        pendingCabType = type;
    }
    startTimer (trailingCabTimer, 100);
}

jcModule* jEngineGUI::getPendingCabModule() const
{
    // The lock covers the read of the pointer, not the module's lifetime; forgetModule clears the
    // slot when the module goes.
    const juce::ScopedLock sl (cabRequestLock);
    return pendingCabModule;
}

int jEngineGUI::getPendingCabType() const
{
    const juce::ScopedLock sl (cabRequestLock);
    return pendingCabType;
}

void jEngineGUI::replaceModuleFromView (jcModule* module)
{
    int chain = 0, subChain = 0, index = 0;
    // A module that is no longer in the engine is ignored. Of the position found, only the index
    // goes to the title bar.
    if (module == nullptr || ! engine.findModule (module, chain, subChain, index))
        return;
    if (titleBar != nullptr)
        titleBar->say ("jControl", "replacemodule", index, {});
}

//==============================================================================
void jEngineGUI::queueSayMessage (const QueuedSayMessage& message)
{
    {
        // The message is stored before the command is posted, so the handler finds it in the
        // queue. The replay happens later, on the message thread.
        const juce::ScopedLock sl (editorLock);
        queuedSayMessages.push_back (message);
    }
    postCommandMessage (queuedSayCommand);
}

int jEngineGUI::getNumQueuedSayMessages() const
{
    const juce::ScopedLock sl (editorLock);
    return (int) queuedSayMessages.size();
}

void jEngineGUI::replayQueuedSayMessages()
{
    std::vector<QueuedSayMessage> copies;
    {
        const juce::ScopedLock sl (editorLock);
        // Replayed from a copy, so editorLock is not held while say runs and other threads can go
        // on queueing.
        copies = queuedSayMessages;
    }
    if (copies.empty())
        return;
    // Newest first: A, B, C are replayed as C, B, A.
    for (auto it = copies.rbegin(); it != copies.rend(); ++it)
        say (it->message, it->value1, it->value2, it->value3);
    const juce::ScopedLock sl (editorLock);
    // Only the replayed messages go. If D was added during the replay of A, B, C, the first three
    // entries are erased and D waits for its own command. The jmin keeps the erase in range should
    // the queue have become shorter meanwhile.
    const auto n = juce::jmin (copies.size(), queuedSayMessages.size());
    queuedSayMessages.erase (queuedSayMessages.begin(), queuedSayMessages.begin() + (std::ptrdiff_t) n);
}

void jEngineGUI::showNextNotification()
{
    juce::String text;
    bool more = false;
    {
        const juce::ScopedLock sl (qv::getNotificationQueueLock());
        if (! qv::takeNotification (text))
            return;
        // Read under the same lock as the taking, so the count fits the text just removed.
        more = qv::pendingNotificationCount() > 0;
    }
    // Shown after the lock is released, so notifications can be queued while the dialog is being
    // set up. Each command shows one text: with three waiting, the first two runs each post the
    // command for the next.
    showNotificationDialog (this, text, qv::notificationTitle, nullptr);
    if (more)
        postCommandMessage (notificationCommand);
}

//==============================================================================
void jEngineGUI::beginRTGUIRequest (II_circuit* circuit, const juce::String& name, const juce::String& image,
                                    const juce::String& text, const juce::String& button1,
                                    const juce::String& button2, const juce::String& button3)
{
    requests->openRequest (circuit, name, image, text, button1, button2, button3);
}

void jEngineGUI::updateRTGUIProgress (const juce::String& name, const juce::String& header, double value,
                                      double from, double to, const juce::String& unit)
{
    if (unit.isNotEmpty())
    {
        requests->setProgress (name, header, value, from, to, unit);
        return;
    }
    // Only the header and the value change: range and unit stay as set.
    const auto keptFrom = requests->askRequest (name, "PROGRESS_FROM");
    const auto keptTo = requests->askRequest (name, "PROGRESS_TO");
    const auto keptUnit = requests->askRequest (name, "PROGRESS_UNIT");
    // A value never set comes back void and falls back to the range 0 to 1, in which a value of
    // 0.5 stands halfway.
    requests->setProgress (name, header, value, keptFrom.isVoid() ? 0.0 : (double) keptFrom,
                           keptTo.isVoid() ? 1.0 : (double) keptTo, keptUnit.toString());
}

void jEngineGUI::postRTGUIMessage (const juce::String& name, const juce::String& message)
{
    requests->postRTGUIMessage (name, message);
}

void jEngineGUI::forgetCircuit (II_circuit* circuit)
{
    if (circuit == nullptr)
        return;
    // The request goes first, then the wizard, then the watchers, all while the circuit still
    // exists. forgetModule repeats these steps for each circuit of a module, so a change here
    // belongs there too.
    if (requests != nullptr)
        requests->forgetCircuit (circuit);
    closeWizardOf (circuit);
    forgetWatchers (circuit);
}

void jEngineGUI::forgetWatchers (II_circuit* circuit)
{
    // The schematic page and the tweak editors of the circuit let go of it
    // now, while it still exists, and close on the message thread.
    qv::notifyCircuitGoing (circuit);
}

void jEngineGUI::closeWizardOf (II_circuit* circuit)
{
    // A wizard's pages hold their circuit: they close before it goes. The
    // engine deletes modules with views on the message thread (a preset
    // loaded by a program change included), so the pages can be touched.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;
    // Circuits without a wizard fail the cast and are left alone.
    if (auto* wizard = dynamic_cast<circuitwizardcallback*> (circuit))
        wizard->closeWizard();
}

void jEngineGUI::forgetModule (jcModule* module)
{
    if (module == nullptr)
        return;
    // Must run while the module still owns its circuits, since the pointers are handed to dialogs,
    // wizards and watchers that let go of them here.
    for (auto* circuit : module->getCircuits())
    {
        if (requests != nullptr)
            requests->forgetCircuit (circuit);
        closeWizardOf (circuit);
        forgetWatchers (circuit);
    }
    const juce::ScopedLock sl (cabRequestLock);
    // Clearing the pointer is enough to cancel the request: the timer may still fire, but it skips
    // a null module, and the type left behind is not used.
    if (pendingCabModule == module)
        pendingCabModule = nullptr;
    // A module may have been scheduled more than once; remove and erase take out every entry for
    // it.
    modulesToCleanUp.erase (std::remove (modulesToCleanUp.begin(), modulesToCleanUp.end(), module),
                            modulesToCleanUp.end());
}

//==============================================================================
void jEngineGUI::handleCommandMessage (int commandId)
{
    switch (commandId)
    {
        case notificationCommand:
            showNextNotification();
            return;
        case realtimeDialogsCommand:
            requests->handleCommand (commandId);
            return;
        case queuedSayCommand:
            // The request broker handles this command before the queued messages are replayed, as
            // these may themselves be "RTGUI" messages for it.
            requests->handleCommand (commandId);
            replayQueuedSayMessages();
            return;
        case rebuildPedalViewportCommand:
        case rebuildAmpViewportCommand:
        case rebuildRackViewportCommand:
            // The difference is the view's number, 0 for the pedal view. The amp and rack command
            // ids must therefore lie as far above the pedal id as their view numbers.
            deleteViewport (commandId - rebuildPedalViewportCommand);
            if (commandId == rebuildPedalViewportCommand)
            {
                // The next rebuild makes a new filler with the new pedalboard.
                delete filler;
                // Cleared so that neither the rebuild below nor a second such command meets the
                // deleted component.
                filler = nullptr;
            }
            refreshModuleViews();
            return;
        case rebuildCommand:
            refreshModuleViews();
            return;
        case wizardFinishedCommand:
            // A wizard ran out of pages: back to the player, by its button.
            if (titleBar != nullptr)
                titleBar->say ("jControl", "tg_player", 1, {});
            // showCloneManager does not make an existing page again, so a page that is already
            // there is refreshed here. Without one there is nothing to do.
            if (auto* page = cloneManagerPage.getComponent())
                if (const auto& refresh = qv::getCloningViewMakers().refreshCloneManager)
                    refresh (*page);
            return;
        case cloneCacheChangedCommand:
            // No clone manager is held in this build.
            return;
        case refreshAllModuleViewsCommand:
            engine.refreshModuleGUIs();
            return;
        default:
            return;
    }
}

bool jEngineGUI::isStandalone() const
{
    auto* host = engine.getHost();
    // The presence of a host window is what marks the standalone program; a missing host counts as
    // a plug-in.
    return host != nullptr && host->getHostWindow() != nullptr;
}

bool jEngineGUI::resetGuiScaling()
{
    // False means that nothing was reset, and neither message is shown.
    if (! qv::resetGuiScalingToNormal (qv::optionsFile()))
        return false;
    if (isStandalone())
    {
        showAlert ("The GUI scaling has been reset.\n\nThe program will now quit.");
        // A quit callback takes precedence over asking the JUCE application, and with neither
        // present the program simply runs on.
        if (quitApplication)
            quitApplication();
        else if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
    else
    {
        showAlert ("The GUI scaling has been reset.\n\nIt will be applied the next time you open the GUI.");
    }
    return true;
}

void jEngineGUI::timerCallback (int timerId)
{
    // Makes every timer here fire once. Without it the scale question's timer would fire again
    // while its modal dialog waits. A case that needs another turn starts its timer itself.
    stopTimer (timerId);
    switch (timerId)
    {
        case guiScaleQuestionTimer:
        {
            // The question is modal: the editor may go while it waits.
            juce::Component::SafePointer<jEngineGUI> self (this);
            const bool keep = askOkCancel (
                "You have changed the GUI scale factor.\n\nDo you wish to keep the setting or reset to normal?",
                "Keep", "Reset", {});
            // The pointer is tested before the answer: with the editor gone, "Reset" has nothing
            // left to act on.
            if (self != nullptr && ! keep)
                self->resetGuiScaling();
            return;
        }
        case updateCheckTimer:
            updateChecker = std::make_unique<UpdateChecker>();
            updateChecker->startAndOffer (this, &getArchive());
            return;
        case viewRefreshTimer:
            refreshModuleViews();
            return;
        case accountPanelTimer:
        {
            if (account == nullptr)
                return;
            // Until the stored session has been checked the overlay waits, so
            // that a signed-in player never sees it flash.
            if (! account->isSessionKnown())
            {
                // Asks again every half second until the session is known; the timer was stopped
                // on entry, so it has to be started anew.
                startTimer (accountPanelTimer, 500);
                return;
            }
            // Held to the end of the case, over both the sign-in test and the adding of the
            // overlay. An overlay that already has a parent is not added again.
            const auto lock = ProfileLoginController::lockInstance();
            if (account->getParentComponent() == nullptr && ! account->isSignedIn())
            {
                addChildComponent (account);
                account->setBounds (getLocalBounds());
                account->toFront (false);
                account->setVisible (true);
            }
            return;
        }
        case trailingCabTimer:
        {
            jcModule* module = nullptr;
            int type = 0;
            {
                const juce::ScopedLock sl (cabRequestLock);
                module = pendingCabModule;
                type = pendingCabType;
                // The request is taken out as it is read, so it is carried out at most once, and
                // one scheduled during the enforcement is kept for its own timer.
                pendingCabModule = nullptr;
            }
            // Outside the lock: the engine may delete modules, which comes
            // back here through forgetModule.
            if (module != nullptr)
                engine.enforceTrailingCabType (module, type);
            return;
        }
        default:
            return;
    }
}
