/*
 * Sizes the editor from the options and the display, then shows the engine's module views in one
 * of three viewports below a title bar. The constructor settles the size and the archive's scale
 * before it attaches to the engine. refreshModuleViews is the hub: it makes whatever part is
 * missing, places the shown chain's modules and runs again on showView. Hit testing and the
 * insertion marker read the positions it left behind. The destructor cuts the ties to the account
 * overlay and the engine before it deletes any component.
 */
#include "gui/editor/enginegui.h"

#include "circuits/framework/showalert.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/programutilities.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/base/systemopener.h"
#include "gui/controls/widgets/rtguidialog.h"
#include "gui/editor/options.h"
#include "gui/editor/titlebar.h"
#include "gui/editor/updatecheck.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <cmath>

namespace
{
int primaryDisplayHeight()
{
    if (const auto* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return d->totalArea.getHeight();
    // Used when no display is reported, so that the height limit in computeEditorSize still has a
    // positive number to work from.
    return 1080;
}
} // namespace

//==============================================================================
// The engine's circuits reach the request list through this (their calls
// arrive under the engine's editor lock).
class jEngineGUI::realtimeForwarder final : public jcEditorServices
{
public:
    // Keeps a plain reference, so the forwarder must not outlive the editor; the editor owns it
    // through a unique_ptr.
    explicit realtimeForwarder (jEngineGUI& e) : editor (e) {}

    void beginProgress (II_circuit* circuit, const juce::String& key, const juce::String& title,
                        const juce::String& header, const juce::String& firstButton, const juce::String& secondButton,
                        const juce::String& thirdButton) override
    {
        editor.beginRTGUIRequest (circuit, key, title, header, firstButton, secondButton, thirdButton);
    }

    void updateProgress (const juce::String& key, const juce::String& status, double value, double first,
                         double second, const juce::String& detail) override
    {
        editor.updateRTGUIProgress (key, status, value, first, second, detail);
    }

    // The circuit is dropped here: a message is passed on by name and value alone.
    void postRTGUIMessage (II_circuit*, const juce::String& name, const juce::String& value) override
    {
        editor.postRTGUIMessage (name, value);
    }

private:
    jEngineGUI& editor;
};

//==============================================================================
jcEditorServices& jEngineGUI::getRealtimeRequests()
{
    return *forwarder;
}

// Only the height is limited, to seven eighths of the display; the width follows the scale. On a
// display 1080 high, a scale of 1.0 gives 750 x 800, while 1.5 gives 1125 x 945, because 1080 -
// 135 is less than 1200.
jEngineGUI::EditorSize jEngineGUI::computeEditorSize (double guiScaling, double desktopScale, int displayHeight)
{
    EditorSize r;
    double s = desktopScale * qv::clampGuiScaling (guiScaling);
    // Snaps near misses to exactly 1.0; a product of 0.995 would otherwise give a width of 746
    // instead of 750.
    if (s >= 0.99 && s <= 1.01)
        s = 1.0;
    r.scale = s;
    r.width = (int) (750.0 * s);
    r.height = juce::jmin (displayHeight - (int) (displayHeight * 0.125), (int) (800.0 * s));
    return r;
}

// Works back from the whole-pixel width, so the archive's scale fits the real editor and not the
// requested factor: a factor of 1.33 gives 997 pixels and hence about 1.3293.
double jEngineGUI::archiveScaleForWidth (int w)
{
    const double a = w / 750.0;
    return a > 0.999 && a < 1.001 ? 1.0 : a;
}

jEngineGUI::jEngineGUI (jcEngine& e, juce::AudioProcessor& p)
    : juce::AudioProcessorEditor (p), engine (e), processor (p)
{
    auto& archive = engine.getResourceArchive();
    // Both objects must exist before attachEditor below, since getRealtimeRequests dereferences
    // the forwarder without a check.
    requests = std::make_unique<rtguiRequests> (this, &archive, this);
    forwarder = std::make_unique<realtimeForwarder> (*this);

    // The engine gives the desktop platform (0) in this program.
    getProperties().set ("GUIPLATFORM", 0);
    getProperties().set ("GUISCALING", archive.getScale());

    shownChain = 0;
    shownView = ampView;

    const double g = qv::applyEditorOptions (qv::optionsFile(), 0);
    const auto size = computeEditorSize (g, getOriginalDesktopScale(), primaryDisplayHeight());
    // Runs resized() at once, which fills the width and height members that refreshModuleViews
    // lays out by.
    setSize (size.width, size.height);

    if (guiArchive != nullptr && guiArchive != &archive)
        archive.setFallback (guiArchive, false);
    // The scale may differ from the one the archive had on entry, so the GUISCALING property set
    // above is written again, and the look-and-feel gets its own copy.
    archive.setScale (archiveScaleForWidth (size.width));
    getProperties().set ("GUISCALING", archive.getScale());
    if (auto* laf = qv::getQuorvaneLookAndFeel())
        laf->uiScale = (float) archive.getScale();

    // Timers fire from the message loop, so the question and the update check wait until
    // construction is over.
    if (qv::takeKeepGuiSettingsFlag (qv::keepGuiSettingsFile()))
        startTimer (guiScaleQuestionTimer, 1000);
    startTimer (updateCheckTimer, 2000);

    // Fetched only now, with the archive's fallback and final scale in place.
    pedalGlow = archive.getImage ("insertpedal_glow.png");
    rackGlow = archive.getImage ("insertrack_glow.png");

    engine.attachEditor (this);

    account = ProfileLoginController::instance();
    if (account != nullptr)
    {
        account->registerOverlayHost (this);
        // Adds the configured service's host to the allowed hosts. An address without a host is
        // skipped, and a host already listed is not added again when further editors open.
        if (const auto host = juce::URL (juce::String (account->getConfig().getAccountServiceBase())).getDomain(); host.isNotEmpty())
        {
            auto hosts = qv::getAllowedUrlHosts();
            hosts.addIfNotAlreadyThere (host);
            qv::setAllowedUrlHosts (hosts);
        }
        account->setBrowserOpener ([] (const std::string& address) { return qv::openUrl (juce::String::fromUTF8 (address.c_str())); });
        // The controller belongs to the process and can outlive this editor, so the callback holds
        // a SafePointer, which turns null when the editor is deleted.
        juce::Component::SafePointer<jEngineGUI> self (this);
        account->setDialogClosedCallback ([self] {
            if (self != nullptr)
                self->remindOfAudioDevice();
        });
        startTimer (accountPanelTimer, 500);
    }
}

void jEngineGUI::accountOverlayWanted()
{
    // Starting a running timer restarts its interval, so several requests within half a second end
    // in one callback.
    startTimer (accountPanelTimer, 500);
}

void jEngineGUI::remindOfAudioDevice()
{
    // A plug-in gets its audio from the host, so the reminder is for the standalone program alone.
    // An existing device settings file also ends it here.
    if (! juce::JUCEApplicationBase::isStandaloneApp())
        return;
    if (juce::File (sharedFolderPath + "/" + productPrefix + "_livedevices.xml").existsAsFile())
        return;
    showAlert ("No audio device set up. Please set up your Audio Device in the Audio/MIDI settings menu");
    engine.openAudioMidiSettings();
}

jEngineGUI::~jEngineGUI()
{
    // The account overlay is the process's, not ours: it is taken off first,
    // so that nothing below deletes it.
    if (account != nullptr)
    {
        account->unregisterOverlayHost (this);
        // The instance lock is held while the overlay's parent is examined, and is released at the
        // end of this block. The overlay may by now lie in another editor or in none, so it is
        // taken off only if it is still a child of this one.
        const auto lock = ProfileLoginController::lockInstance();
        if (account->getParentComponent() == this)
            removeChildComponent (account);
    }
    // From here on no circuit reaches this editor: the engine's forwarder
    // checks for its editor under the lock that detaching takes.
    engine.detachEditor (this);
    // Counts through the Timers enum, so its values must stay consecutive, and a timer added after
    // accountPanelTimer needs this bound moved; otherwise it could still fire during the teardown.
    for (int id = guiScaleQuestionTimer; id <= accountPanelTimer; ++id)
        stopTimer (id);
    updateChecker.reset();
    requests.reset();
    {
        // queueSayMessage may run on any thread, so even this last clearing takes the lock.
        const juce::ScopedLock sl (editorLock);
        queuedSayMessages.clear();
    }
    // The title bar, the viewports (with their backgrounds and the module
    // views in them), the filler and any open dialog.
    titleBar = nullptr;
    // These pointers do not own their components. They are cleared before the children are
    // deleted, so code that runs during the deletion finds null instead of a dangling pointer.
    pedalViewport = nullptr;
    ampViewport = nullptr;
    rackViewport = nullptr;
    filler = nullptr;
    pedalBackground = nullptr;
    ampBackground = nullptr;
    rackBackground = nullptr;
    deleteAllChildren();
    // A plug-in's last editor ends the account's worker with it; the
    // standalone window holds the controller for the program's life.
    if (account != nullptr)
        ProfileLoginController::releaseIfUnused();
}

//==============================================================================
bool jEngineGUI::isCurrentView (int chain, int view)
{
    // -1 matches anything: (-1, 2) is true whenever the rack view is shown, whichever chain it
    // belongs to.
    return (chain == -1 || chain == shownChain) && (view == -1 || view == shownView);
}

// Out-of-range arguments are clamped, not refused: (5, -1) shows chain 1, view 0. The body is
// rebuilt even when nothing changed.
void jEngineGUI::showView (int chain, int view)
{
    shownChain = juce::jlimit (0, 1, chain);
    shownView = juce::jlimit (0, 2, view);
    refreshModuleViews();
}

int jEngineGUI::getNumShownModules()
{
    return engine.getNumModules (shownChain, shownView);
}

jSimpleArchive& jEngineGUI::getArchive()
{
    return engine.getResourceArchive();
}

bool jEngineGUI::isShownSubChainEnabled()
{
    static const char* names[2][3] = { { "bEnableStompsA", "bEnableAmpsA", "bEnableEffectsA" },
                                       { "bEnableStompsB", "bEnableAmpsB", "bEnableEffectsB" } };
    if (shownChain < 0 || shownChain > 1 || shownView < 0 || shownView > 2)
        return true;
    const auto v = engine.getGlobalSetting (names[shownChain][shownView]);
    // A setting that was never stored comes back void and counts as enabled.
    return v.isVoid() || (bool) v;
}

juce::Viewport* jEngineGUI::getShownViewport() const
{
    switch (shownView)
    {
        case pedalView: return pedalViewport;
        case ampView: return ampViewport;
        case rackView: return rackViewport;
        default: return nullptr;
    }
}

juce::Component* jEngineGUI::getShownBackground() const
{
    switch (shownView)
    {
        case pedalView: return pedalBackground;
        case ampView: return ampBackground;
        case rackView: return rackBackground;
        default: return nullptr;
    }
}

int jEngineGUI::getNumModulesToCleanUp() const
{
    const juce::ScopedLock sl (cabRequestLock);
    return (int) modulesToCleanUp.size();
}

//==============================================================================
void jEngineGUI::refreshModuleViews()
{
    auto& archive = getArchive();
    const double s = archive.getScale();
    const int W = width, Hh = height;
    // The scroll bar takes the width left over beside the 750 scaled units, but at least 10 scaled
    // units. At scale 1.5 and a width of 1125 nothing is left over, so it is 15 pixels thick.
    const int t = juce::jmax (W - (int) (750.0 * s), (int) (10.0 * s));

    std::vector<jcModule*> cleanUp;
    {
        // The list is swapped out under the lock and worked through without it, so deleteGUI never
        // runs with cabRequestLock held by this method. A module may have left the engine since it
        // was queued, so the engine is asked before the pointer is used.
        const juce::ScopedLock sl (cabRequestLock);
        cleanUp.swap (modulesToCleanUp);
    }
    for (auto* m : cleanUp)
        if (engine.containsModule (m))
            m->deleteGUI();

    // The title bar comes first because its height places everything below it and the backgrounds
    // take it as their listener.
    if (titleBar == nullptr)
    {
        titleBar = new jTitleGUI (this, this, &engine);
        titleBar->setSize (W, titleBar->getHeight());
        addChildComponent (titleBar);
        makeCloningWizards();
    }
    titleBar->setTopLeftPosition (0, 0);
    titleBar->setVisible (true);
    const int top = titleBar->getHeight();
    const int A = Hh - top;
    genericlistener* titleListener = titleBar;

    // Each viewport is made only when its pointer is null, either on the first run or after
    // deleteViewport, and so picks up the current scale and size. The viewport owns its
    // background, as the true passed to setViewedComponent says.
    if (pedalViewport == nullptr)
    {
        pedalViewport = new touchScreenViewport ("Pedals", true, false);
        pedalBackground = new jComponentWithPedalBackground (archive, pedalViewport, titleListener, 0, A);
        pedalViewport->setViewedComponent (pedalBackground, true);
        pedalViewport->setScrollBarThickness (t);
        addChildComponent (pedalViewport);
        pedalViewport->setBounds (0, top, W, t + pedalBackground->getAreaHeight());

        // deleteViewport leaves the filler alone, so an old one is replaced here. It covers what
        // the pedal viewport leaves free: with a title bar of 50, a viewport of 620 and an editor
        // of 800 it starts at 670 and is 130 high.
        delete filler;
        filler = new ColouredComponent (juce::Colour (0xff000000));
        addChildComponent (filler);
        const int ph = pedalViewport->getHeight();
        filler->setBounds (0, top + ph, W, Hh - ph - top);
    }
    if (ampViewport == nullptr)
    {
        ampViewport = new ViewportAmp ("Rack");
        ampBackground = new jComponentWithAmpBackground (archive, titleListener);
        ampViewport->setViewedComponent (ampBackground, true);
        ampViewport->setBackground (ampBackground);
        ampViewport->setScrollBarThickness (t);
        addChildComponent (ampViewport);
        ampViewport->setBounds (0, top, W, A);
    }
    if (rackViewport == nullptr)
    {
        rackViewport = new ViewportRack ("Rack");
        rackBackground = new jComponentWithRackBackground (archive, titleListener);
        rackViewport->setViewedComponent (rackBackground, true);
        rackViewport->setBackground (rackBackground);
        rackViewport->setScrollBarThickness (t);
        addChildComponent (rackViewport);
        rackViewport->setBounds (0, top, W, A);
    }

    pedalViewport->setVisible (shownView == pedalView);
    filler->setVisible (shownView == pedalView);
    ampViewport->setVisible (shownView == ampView);
    rackViewport->setVisible (shownView == rackView);

    auto* background = getShownBackground();
    // A background serves both chains, so views of the other chain may still be its children.
    // Everything is hidden first, then the add button and the views placed below are shown again.
    for (auto* child : background->getChildren())
        child->setVisible (false);
    if (shownView == pedalView)
        pedalBackground->getAddButton().setVisible (true);
    else
        static_cast<jComponentWithStackBackground*> (background)->getAddButton().setVisible (true);

    engine.updateBranchIndices();

    // Clears the width of the previous layout, which would otherwise still count when the new row
    // is shorter or empty.
    pedalBackground->setModulesWidth (0);
    pedalBackground->resized();

    // Running offset of the next view. Pedals 100 and 150 wide land at x 70 and 170 and leave a
    // sum of 250; amps and racks stack downwards from 0. A module without a view takes no space.
    int sum = 0;
    for (int i = 0; i < engine.getNumModules (shownChain, shownView); ++i)
    {
        auto* view = engine.createModuleGUI (shownChain, shownView, i, this);
        if (view == nullptr)
            continue;
        background->addAndMakeVisible (view);
        if (shownView == pedalView)
        {
            view->setTopLeftPosition (70 + sum, pedalBackground->getModuleRow());
            sum += view->getWidth();
            pedalBackground->setModulesWidth (sum);
            pedalBackground->resized();
        }
        else
        {
            view->setTopLeftPosition (0, sum);
            sum += view->getHeight();
        }
    }

    if (shownView == pedalView)
    {
        // The board reaches the visible views' right and bottom edges where
        // they lie, at least 1 wide and v high.
        const int v = juce::jmax (pedalViewport->getHeight(), 620);
        resizeToFitChildren (*pedalBackground, 0, 1, v, true, true);
        // Leaves 200 pixels free to the right of the last child, yet never makes the board
        // narrower than the viewport: in a viewport 750 wide, a board of 400 becomes 750 and one
        // of 700 becomes 900 and scrolls.
        pedalBackground->setSize (juce::jmax (pedalViewport->getWidth(), pedalBackground->getWidth() + 200),
                                  pedalBackground->getHeight());
    }
    else
    {
        auto* stack = static_cast<jComponentWithStackBackground*> (background);
        auto* viewport = getShownViewport();
        stack->setModulesHeight (sum);
        stack->resized();
        stack->repaint();
        resizeToFitChildren (*stack, 0, W, viewport->getHeight(), true, false);
        // Reserves 200 scaled units below the modules. At scale 1.0 in a viewport 750 high,
        // modules of 500 need 700 and fit, while 600 need 800, so the stack becomes 864 high.
        // setSize lays out again by itself when the size changes; the other branch has to call
        // resized().
        const int L = (int) (200.0 * s + sum);
        if (L > viewport->getHeight())
            stack->setSize (stack->getWidth(), L + 64);
        else
            stack->resized();
    }

    engine.incrementChangeCounter();
}

// Deleting a viewport deletes the background it owns, so both pointers are cleared together.
// Nothing is rebuilt here; the next refreshModuleViews makes the pair anew.
void jEngineGUI::deleteViewport (int view)
{
    switch (view)
    {
        case pedalView:
            delete pedalViewport;
            pedalViewport = nullptr;
            pedalBackground = nullptr;
            break;
        case ampView:
            delete ampViewport;
            ampViewport = nullptr;
            ampBackground = nullptr;
            break;
        case rackView:
            delete rackViewport;
            rackViewport = nullptr;
            rackBackground = nullptr;
            break;
        default:
            break;
    }
}

//==============================================================================
int jEngineGUI::autoScrollStep (int d)
{
    // The step falls off quadratically: 20 pixels at the edge, 5 at a distance of 50, and 0 from
    // 78 on, where the result truncates to nothing. The sign of the distance is ignored, so a
    // point outside the edge slows down in the same way.
    const double q = 20.0 - 0.2 * std::abs (d);
    return q > 0.0 ? (int) (0.05 * q * q) : 0;
}

// Reports its result through index as well: the module's position on a hit, the module count when
// the point misses every view, and -1 when the shown chain is empty.
jcModule* jEngineGUI::findModuleAtPoint (juce::Point<int> editorPoint, int& view, int& index, bool autoScroll)
{
    view = shownView;
    index = -1;
    const int n = getNumShownModules();
    if (n == 0)
        return nullptr;

    auto* viewport = getShownViewport();
    if (autoScroll && viewport != nullptr)
    {
        const auto p = viewport->getLocalPoint (this, editorPoint);
        auto pos = viewport->getViewPosition();
        // The two edges pull in opposite directions. In a viewport 750 wide, a point at x 740 is
        // 10 from the right edge and moves the view by 16, while the left edge adds nothing.
        if (shownView == pedalView)
            pos.x += autoScrollStep (viewport->getWidth() - p.x) - autoScrollStep (p.x);
        else
            pos.y += autoScrollStep (viewport->getHeight() - p.y) - autoScrollStep (p.y);
        // Scrolling comes before the hit test, so the test sees the views where they lie after the
        // move.
        viewport->setViewPosition (pos);
    }

    for (int i = 0; i < n; ++i)
    {
        auto* m = engine.getModule (shownChain, shownView, i);
        auto* hooks = m != nullptr ? m->getGUI() : nullptr;
        if (hooks == nullptr)
            continue;
        auto& c = hooks->getViewComponent();
        // A view that has no parent is not on any background and cannot be hit.
        if (c.getParentComponent() == nullptr)
            continue;
        const auto local = c.getLocalPoint (this, editorPoint);
        if (c.getLocalBounds().contains (local))
        {
            index = i;
            return m;
        }
    }
    index = n;
    return nullptr;
}

// Gives either the whole view of the module at index or a bar 2 pixels thick at its leading edge.
// An index outside the chain puts the bar after the last module, or at 0 when there is none. With
// a null component the result stays in the background's coordinates.
juce::Rectangle<int> jEngineGUI::getInsertionMarkerBounds (juce::Component* component, int index, bool overModule)
{
    const int n = getNumShownModules();
    auto viewOf = [this] (int i) -> juce::Component* {
        auto* m = engine.getModule (shownChain, shownView, i);
        auto* hooks = m != nullptr ? m->getGUI() : nullptr;
        return hooks != nullptr ? &hooks->getViewComponent() : nullptr;
    };
    auto* background = getShownBackground();
    if (background == nullptr)
        return {};
    auto toTarget = [&] (juce::Rectangle<int> r) {
        return component != nullptr ? component->getLocalArea (background, r) : r;
    };

    if (overModule)
    {
        if (index < 0 || index >= n)
            return {};
        auto* v = viewOf (index);
        return v != nullptr ? toTarget (v->getBoundsInParent()) : juce::Rectangle<int>();
    }

    if (shownView == pedalView)
    {
        int x = 0;
        if (index >= 0 && index < n)
        {
            if (auto* v = viewOf (index))
                x = v->getX();
        }
        else if (n > 0)
        {
            if (auto* v = viewOf (n - 1))
                x = v->getRight();
        }
        const int h = (int) (288.0 * getArchive().getScale());
        return toTarget ({ x, pedalBackground->getModuleRow(), 2, h });
    }

    int y = 0;
    if (index >= 0 && index < n)
    {
        if (auto* v = viewOf (index))
            y = v->getY();
    }
    else if (n > 0)
    {
        if (auto* v = viewOf (n - 1))
            y = v->getBottom();
    }
    auto* viewport = getShownViewport();
    // A line scrolled off above the visible part of the stack gives an empty rectangle.
    if (viewport != nullptr && y < viewport->getViewPositionY())
        return {};
    return toTarget ({ 0, y, background->getWidth(), 2 });
}

void jEngineGUI::forwardMouseWheel (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The event is converted first, because the viewport expects positions relative to itself.
    if (auto* viewport = getShownViewport())
        viewport->mouseWheelMove (event.getEventRelativeTo (viewport), wheel);
}

//==============================================================================
void jEngineGUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff333333));
}

void jEngineGUI::paintOverChildren (juce::Graphics& g)
{
    // The shade marks a switched-off sub-chain and is left out while a dialog is open, since it is
    // painted over all children.
    if (isShownSubChainEnabled() || isAnyDialogOpen())
        return;
    auto* b = getShownBackground();
    if (b == nullptr)
        return;
    // The background's position is relative to its viewport, which starts below the title bar, so
    // the bar's height is added to get editor coordinates.
    const int top = titleBar != nullptr ? titleBar->getHeight() : 0;
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (b->getX(), b->getY() + top, b->getWidth(), b->getHeight());
}

void jEngineGUI::resized()
{
    // Undoes the component's transform; without one, these are simply the local bounds.
    // refreshModuleViews uses these members and not getWidth() and getHeight().
    const auto area = getLocalBounds().toFloat().transformedBy (getTransform().inverted());
    width = (int) area.getWidth();
    height = (int) area.getHeight();
}
