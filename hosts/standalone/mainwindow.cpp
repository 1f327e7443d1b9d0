/*
 * Shows the standalone program's main window: it hosts the engine's editor, lays the gig panel
 * over it and turns menu choices and text messages into calls on the processor. Gig work needs a
 * gig-enabled processor and is skipped with any other. That processor posts command messages back,
 * and handleCommandMessage answers them by updating the panel. The account items run through
 * function hooks, filled in when a login controller exists. Loading, saving and autosave hand back
 * a text on trouble, which is shown as an alert.
 */
#include "hosts/standalone/mainwindow.h"

#include "account/logincontroller.h"
#include "engine/audioprocessor.h"
#include "engine/engine.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/systemopener.h"
#include "gui/controls/widgets/aboutbox.h"
#include "gui/editor/enginegui.h"
#include "hosts/standalone/devicedialog.h"
#include "hosts/standalone/gigprocessor.h"
#include "hosts/standalone/standaloneapplication.h"
#include "presets/hostservices.h"
#include "presets/simplearchive.h"

#include <iostream>

namespace
{
// Gives null for null or for another kind of editor, and callers then leave out what needs an
// engine GUI.
jEngineGUI* asEngineGUI (juce::Component* c)
{
    return dynamic_cast<jEngineGUI*> (c);
}

// The hosts of the menu's pages join the opener's allow-list once.
void allowWebAddressHosts (const theWindow::WebAddresses& addresses)
{
    // The present list is read, extended and handed back, so hosts allowed before stay in it. The
    // test ignores case, so a host is not added twice.
    auto hosts = qv::getAllowedUrlHosts();
    for (const auto& address : { addresses.profile })
    {
        const auto host = juce::URL (address).getDomain();
        if (host.isNotEmpty() && ! hosts.contains (host, true))
            hosts.add (host);
    }
    qv::setAllowedUrlHosts (hosts);
}
} // namespace

// One set shared by the whole program and open to change. An address has to be set before the
// window is built, because the constructor puts its host on the allow-list and openWebPage refuses
// a host that is not there.
theWindow::WebAddresses& theWindow::webAddresses()
{
    static WebAddresses addresses;
    return addresses;
}

theWindow::theWindow (jAudioProcessor* p, juce::Component* e, juce::AudioDeviceManager* manager)
    : juce::DocumentWindow (qv::productName(), juce::Colour (0xffd3d3d3),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      processor (p), editor (e), deviceManager (manager)
{
    allowWebAddressHosts (webAddresses());
    if (auto* account = ProfileLoginController::instance())
    {
        // The menu follows the signed-in state.
        account->setMenuModel (this);
        // The menu and the destructor test whether isSignedIn is set to learn if there is an
        // account to deal with. The hooks hold the bare account pointer, so the controller has to
        // outlive their use.
        isSignedIn = [account] { return account->isSignedIn(); };
        signIn = [account] { account->setVisible (true); };
        signOut = [account] { account->logout(); };
        accountName = [account] { return account->getDisplayName(); };
        accountPicture = [account] { return account->getAvatar(); };
    }

    if (auto* gig = getGigProcessor())
        gig->setWindow (this);

    if (editor != nullptr)
    {
        getProperties().set ("GUIPLATFORM", getGUIPlatform (editor));
        setGUIScaling (this, getGUIScaling (editor));
        editor->setVisible (true);
        content.addAndMakeVisible (editor);
    }

    if (auto* gig = getGigProcessor(); gig != nullptr && editor != nullptr)
    {
        // A child of the editor, hidden at first and as large as it. The window's destructor
        // deletes it, since the editor outlives the window.
        auto* made = new gigPanel (editor, gig, this, true);
        made->setSize (editor->getWidth(), editor->getHeight());
        editor->addChildComponent (made);
        panel = made;
    }

    double archiveScale = 1.0;
    if (auto* gui = asEngineGUI (editor))
        archiveScale = gui->getArchive().getScale();
    // At a scale of 1.5 this gives 54; setGigMode places the panel that far below the editor's
    // top.
    titleBarHeight = (int) (archiveScale * 36.0);

    if (auto* gp = getGigPanel())
        gp->setVisible (false);
    setContentNonOwned (&content, true);
    setUsingNativeTitleBar (true);
    setMenuBar (this, (int) (getGUIScaling (editor) * 24.0));

    // Sets the content's size, which the window follows, so it comes before the centring that uses
    // the window's size.
    setGigMode (false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

theWindow::~theWindow()
{
    if (processor != nullptr)
    {
        // Cleared only if it still names this window, so another window's registration stays.
        if (processor->getHostWindow() == this)
            processor->setHostWindow (nullptr);
        if (auto* gig = getGigProcessor())
            gig->setWindow (nullptr);
    }
    if (isSignedIn)
        if (auto* account = ProfileLoginController::instance())
        {
            account->setMenuModel (nullptr);
            ProfileLoginController::releaseIfUnused();
        }
    setMenuBar (nullptr);
    clearContentComponent();
    // The editor is taken out first, because deleteAllChildren would delete it although the
    // processor keeps it.
    if (editor != nullptr)
        content.removeChildComponent (editor);
    content.deleteAllChildren();
    // The panel is the editor's child; the editor stays with the processor.
    delete panel.getComponent();
}

jAudioProcessorGigEnabled* theWindow::getGigProcessor() const noexcept
{
    return dynamic_cast<jAudioProcessorGigEnabled*> (processor);
}

//==============================================================================
void theWindow::handleCommandMessage (int commandId)
{
    auto* gig = getGigProcessor();
    switch (commandId)
    {
        case refreshGigSlotsCommand:
        {
            if (gig == nullptr)
                return;
            // The request is shown, not the slot playing now, so the panel need not wait for an
            // audio block. For the main slot the index is -1 and no slot is marked.
            const int playing = gig->indexOfSlot (gig->requestedSlot.load());
            if (auto* gp = getGigPanel())
            {
                for (int j = 0; j < jAudioProcessorGigEnabled::numGigSlots; ++j)
                {
                    auto* slot = gp->getSlot (j);
                    if (slot == nullptr)
                        continue;
                    const bool active = j == playing;
                    const bool changed = slot->active != active;
                    slot->active = active;
                    if (changed)
                        slot->refresh();
                    if (active)
                        slot->startTimer (gigSlot::pulseTimerId, 50);
                    else
                        slot->stopTimer (gigSlot::pulseTimerId);
                    slot->pulsePhase = 0.0;
                }
            }
            // A slot waiting to be prepared may be free now that the request has moved on.
            gig->preparePendingSlot();
            repaint();
            break;
        }
        case preparePendingSlotCommand:
            if (gig != nullptr)
                gig->preparePendingSlot();
            break;
        case toggleGigModeCommand:
            toggleGigMode();
            break;
        default:
            juce::DocumentWindow::handleCommandMessage (commandId);
            break;
    }
}

void theWindow::closeButtonPressed()
{
    // The window does not close itself: it asks the hook, or without one the application, to quit.
    if (requestQuit)
        requestQuit();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

//==============================================================================
juce::StringArray theWindow::getMenuBarNames()
{
    return { "File", "Help" };
}

bool theWindow::deviceMenuEnabled() const { return ! isDeviceMenuEnabled || isDeviceMenuEnabled(); }

juce::PopupMenu theWindow::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    if (topLevelMenuIndex == 0)
    {
        // The gig items can be chosen only while the gig panel shows, which is why setGigMode
        // reports a menu change.
        const bool gigItems = getGigPanel() != nullptr && getGigPanel()->isVisible();
        const bool signedIn = isSignedIn && isSignedIn();
        menu.addItem (deviceSettingsItem, "Global Audio & Midi Devices...", deviceMenuEnabled());
        menu.addSeparator();
        menu.addItem (loadGigItem, "Load gig", gigItems);
        menu.addItem (saveGigItem, "Save gig", gigItems);
        if (isSignedIn)
        {
            menu.addSeparator();
            if (! signedIn && signIn)
                menu.addItem (signInItem, "Sign In...");
            if (signedIn && accountName)
            {
                // A disabled item serves as a label; menuItemSelected has no case for its id.
                juce::PopupMenu::Item who ("Signed in as " + accountName());
                who.itemID = accountNameItem;
                who.isEnabled = false;
                if (accountPicture)
                    if (const auto picture = accountPicture(); picture.isValid())
                        who.image = std::make_unique<juce::DrawableImage> (picture);
                menu.addItem (std::move (who));
            }
            menu.addItem (editProfileItem, "Edit Profile...", signedIn);
            menu.addItem (logoutItem, "Logout", signedIn);
        }
    }
    else if (topLevelMenuIndex == 1)
    {
        menu.addItem (aboutItem, "About...");
        menu.addSeparator();
        menu.addItem (userGuideItem, "User Guide...");
        menu.addItem (supportItem, "Support...");
    }
    return menu;
}

void theWindow::menuItemSelected (int menuItemID, int)
{
    switch (menuItemID)
    {
        case deviceSettingsItem:
            if (deviceMenuEnabled())
                openDeviceSettings();
            break;
        case aboutItem:
            if (auto* gui = asEngineGUI (editor))
                new AboutModal (editor, &gui->getArchive()); // deletes itself when closed
            else if (editor != nullptr)
                new AboutModal (editor, nullptr);
            break;
        case userGuideItem: qv::openDocumentation (userGuidePage); break;
        case supportItem: qv::openDocumentation (supportPage); break;
        case loadGigItem: loadGigFile(); break;
        case saveGigItem: saveGigFile(); break;
        case logoutItem:
            // The controller shows its sign-in overlay again.
            if (signOut)
                signOut();
            // The signed-in state decides which account items appear, so the menu is rebuilt.
            menuItemsChanged();
            break;
        case signInItem:
            if (signIn)
                signIn();
            break;
        case editProfileItem: openWebPage (webAddresses().profile); break;
        default: break;
    }
}

void theWindow::openWebPage (const juce::String& address)
{
    // The opener reports its own failures; an address it would refuse is
    // one the program cannot open.
    if (! qv::isAllowedUrl (address))
    {
        showAlert ("Could not open the website. Unknown reason.");
        return;
    }
    qv::openUrl (address);
}

//==============================================================================
void theWindow::say (const juce::String& message, const juce::var&, const juce::var&, const juce::var&)
{
    // Messages are matched by exact text; an unknown one is ignored, and the three extra values
    // are not used.
    if (message == "autosave")
        autosave();
    else if (message == "toggle_gigmode")
        toggleGigMode();
    else if (message == "audioMidiSettings")
        openDeviceSettings();
}

bool theWindow::autosave()
{
    if (processor == nullptr)
        return false;
    juce::String problem;
    if (qv::saveLivePreset (*processor, problem))
        return true;
    const auto text = "The live preset was not saved: " + problem;
    // Only the first failure opens an alert; later ones go to stderr, so repeated autosaves do not
    // pile up dialogs. A later success does not reset the flag here.
    if (! toldAutosaveFailure)
    {
        toldAutosaveFailure = true;
        showAlert (text);
    }
    else
    {
        std::cerr << qv::productName() << ": " << text << std::endl;
    }
    return false;
}

void theWindow::toggleGigMode()
{
    auto* engine = processor != nullptr ? processor->getEngine() : nullptr;
    // The rate test is written as "not greater than 0" so that a NaN is refused as well.
    if (engine == nullptr || ! (engine->getSampleRate() > 0.0f) || ! engine->isAudioPrepared())
    {
        showAlert ("Please select an audio interface to enable Gigmode.");
        return;
    }
    setGigMode (! gigMode);
}

void theWindow::setGigMode (bool on)
{
    gigMode = on;
    if (auto* gui = asEngineGUI (editor))
        gui->setGigMode (on);
    if (auto* gp = getGigPanel())
        gp->setVisible (on);
    menuItemsChanged();

    // Measured after the editor has been told its mode, so a change of its size is picked up.
    if (editor != nullptr)
    {
        content.setSize (editor->getWidth(), editor->getHeight());
        editor->setTopLeftPosition (0, 0);
    }
    if (auto* gp = getGigPanel())
        gp->setTopLeftPosition (0, titleBarHeight);

    // Leaving gig mode returns to the main engine; entering it selects no slot, so the main engine
    // goes on until one is picked.
    if (! on)
        if (auto* gig = getGigProcessor())
            gig->selectMainSlot();
}

void theWindow::openDeviceSettings()
{
    // The manager passed to the constructor wins over the getter's. Without an engine the dialog
    // gets a null archive.
    auto* manager = deviceManager != nullptr ? deviceManager : getDeviceManager();
    jSimpleArchive* archive = nullptr;
    if (processor != nullptr && processor->getEngine() != nullptr)
        archive = &processor->getEngine()->getResourceArchive();
    new jAudioDevices (&content, *manager, archive); // manages its own lifetime
}

juce::File theWindow::gigFolder()
{
    // Created on demand so the file chooser has a folder to open in; a failure to create it is not
    // reported.
    const auto folder = jAudioProcessorGigEnabled::getDefaultGigFolder();
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

void theWindow::loadGigFile()
{
    juce::FileChooser chooser ("Load gig-file", gigFolder(), "*.xml");
    if (chooser.browseForFileToOpen())
        loadGigFrom (chooser.getResult());
}

void theWindow::saveGigFile()
{
    juce::FileChooser chooser ("Save gig-file", gigFolder(), "*.xml");
    if (chooser.browseForFileToSave (true))
        saveGigTo (chooser.getResult());
}

bool theWindow::loadGigFrom (const juce::File& file)
{
    auto* gig = getGigProcessor();
    if (gig == nullptr)
        return false;
    juce::String problem;
    if (! gig->loadGigFile (file, problem))
    {
        showAlert (problem);
        return false;
    }
    // A load that succeeds may still carry a message, about EQ values brought into range.
    if (problem.isNotEmpty())
        showAlert (problem);
    // The load changed slots and EQ values without going through the panel, so its controls are
    // brought up to date.
    if (auto* gp = getGigPanel())
        gp->refreshControls (false);
    return true;
}

bool theWindow::saveGigTo (const juce::File& file)
{
    auto* gig = getGigProcessor();
    if (gig == nullptr)
        return false;
    // Called for its side effect: it creates the default folder if that is missing.
    gigFolder();
    juce::String problem;
    // The extension is replaced, not added: "live.v2" is saved as "live.xml".
    if (! gig->saveGigFile (file.withFileExtension ("xml"), problem))
    {
        showAlert (problem);
        return false;
    }
    return true;
}
