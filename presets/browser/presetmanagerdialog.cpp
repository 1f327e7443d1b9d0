/*
 * Builds the preset browser dialogs, each holding a panel with a search field above a scrolling
 * list. Both concrete dialogs create the panel first, size the list from it, send the list its
 * search filter and then let installPanel connect the two and place the dialog. The base dialog
 * uses an engine that it may also own, and deletes its children before that engine goes. The
 * profile dialog can also switch the streaming routing through its listener while it exists.
 */
#include "presets/browser/presetmanagerdialog.h"

#include "gui/editor/editorbackgrounds.h"
#include "presets/browser/bankpanel.h"
#include "presets/browser/browserengine.h"
#include "presets/browser/browserwidgets.h"
#include "presets/simplearchive.h"
#include "presets/store/presetmanager.h"

#include <cmath>

namespace
{
double archiveScaleOf (jPresetBrowserEngine* engine)
{
    if (engine == nullptr)
        return 1.0;
    // Sizes are multiplied by this value and cast to int, so a zero, negative, infinite or NaN
    // scale is replaced by 1.
    const double s = engine->getArchive().getScale();
    return s > 0.0 && std::isfinite (s) ? s : 1.0;
}

// Lets the constructors pass an archive to their base class even when there is no engine.
jSimpleArchive* archiveOf (jPresetBrowserEngine* engine)
{
    return engine != nullptr ? &engine->getArchive() : nullptr;
}
} // namespace

//==============================================================================
presetmanager_panel::presetmanager_panel (juce::Component* parent, jPresetBrowserEngine* e, genericlistener* l,
                                          int height, const juce::String& folder, const juce::String& pattern,
                                          juce::uint8 flag)
    : jControlPanel (parent, archiveOf (e)),
      engine (e),
      listener (l),
      parentComponent (parent),
      showFlag (flag),
      profileFolder (folder),
      filePattern (pattern)
{
    loadOwnPanel ("presetmanager_panel.xml");
    // Replaces only the height; the width stays as it is after the description is loaded. The
    // dialogs later take the list's width from it.
    setSize (getWidth(), juce::jmax (0, height));

    const double a = archiveScaleOf (engine);
    searchComponent = new PresetSearchComponent (archiveOf (engine));
    // setFont serves text typed later, applyFontToAllText the text already in the field.
    searchComponent->getEditor().setFont (juce::Font ((float) (14.0 * a)));
    searchComponent->getEditor().applyFontToAllText (juce::Font ((float) (14.0 * a)));
    addAndMakeVisible (searchComponent);
    const int searchHeight = (int) (30.0 * a);
    searchComponent->setBounds (5, 5, juce::jmax (0, getWidth() - 10), searchHeight);

    // The viewport's own touch listener passes presses, drags and releases on
    // the strips to their touch handlers.
    viewport = new touchScreenViewport ("Presets", false, true);
    viewport->getProperties().set ("touchScreenViewport", true);
    viewport->setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);
    // Takes all the height below the search field. At scale 1 and a height of 600 it starts at 60
    // and is 540 tall.
    viewport->setBounds (0, searchHeight + 30, getWidth(), juce::jmax (0, getHeight() - (searchHeight + 30)));
    // Equals the 12 pixels by which the dialogs make the list narrower than the panel, so the bar
    // does not cover the strips.
    viewport->setScrollBarThickness (12);
}

presetmanager_panel::~presetmanager_panel()
{
    // The list goes with the viewport, the viewport and the search field with
    // the panel's children; the search field must not tell a deleted list.
    if (searchComponent != nullptr)
        searchComponent->setListener (nullptr);
}

void presetmanager_panel::setBankPanel (bankbackgroundpanel* list)
{
    if (list == nullptr)
        return;
    bankPanel = list;
    searchComponent->setListener (list);
    // Passing true hands the list to the viewport, which deletes it; it must therefore come from
    // new and have no other owner. bankPanel is only a plain pointer to it.
    viewport->setViewedComponent (list, true);
    list->setViewport (viewport);
}

//==============================================================================
presetmanager::presetmanager (juce::Component* parent, jPresetBrowserEngine* e, genericlistener* l,
                              const juce::String& title)
    : jpseudomodaldialog (parent, nullptr, archiveOf (e), title), engine (e), browserListener (l), parentComponent (parent)
{
}

presetmanager::~presetmanager()
{
    // The browser's parts may still call the engine while they go; the
    // adapter (a member) outlives them.
    deleteAllChildren();
    // The panel was deleted with the children, so the pointer is cleared and getBankPanel()
    // answers null from here on.
    panel = nullptr;
}

int presetmanager::panelHeightFor (int availableHeight)
{
    // Three quarters of the available height, but at least 400: 1000 gives 750, while 500 would
    // give 375 and so becomes 400.
    return juce::jmax (400, (int) (0.75 * (double) availableHeight));
}

void presetmanager::adoptEngine (std::unique_ptr<jPresetBrowserEngine> owned)
{
    // The plain pointer is switched before the move below, which destroys an engine adopted
    // earlier.
    if (owned != nullptr)
        engine = owned.get();
    ownedEngine = std::move (owned);
}

bankbackgroundpanel* presetmanager::getBankPanel() const noexcept
{
    // Null until installPanel has run.
    return panel != nullptr ? panel->getBankPanel() : nullptr;
}

void presetmanager::installPanel (presetmanager_panel* newPanel, bankbackgroundpanel* list)
{
    panel = newPanel;
    // Connects search field, viewport and list before the panel becomes visible. The new panel
    // must not be null; as a child of the dialog it is deleted in the destructor.
    panel->setBankPanel (list);
    addAndMakeVisible (panel);
    panel->setTopLeftPosition (0, 0);
    centreInParent (panel->getWidth(), panel->getHeight());
}

//==============================================================================
presetmanagerPRESETS::presetmanagerPRESETS (juce::Component* parent, jPresetBrowserEngine* e, genericlistener* l)
    : presetmanager (parent, e, l, titleText)
{
    // The refresh and the building of the list block the message thread, so the wait cursor stays
    // until the end of the constructor.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    mouse.showMouseCursor (juce::MouseCursor::WaitCursor);

    // What another program (or an earlier dialog) changed on disk shows up.
    if (engine != nullptr)
        engine->getPresetStore().forceRefresh();

    const int h = panelHeightFor (getParentAreaHeight());
    // Has to exist before the list, whose width and last argument are read from it: a panel 500
    // wide gives a list of 488.
    auto* p = new presetmanager_panelPRESETS (parent, engine, browserListener, h, {}, {}, 0);
    auto* list = new bankbackgroundpanelPRESETS (parent, engine, browserListener, p->getWidth() - 12, h, {}, {},
                                                 p->getShowFlag() != 0);
    list->say ("searchfilter", juce::String());
    list->setVisible (true);
    installPanel (p, list);

    mouse.showMouseCursor (juce::MouseCursor::NormalCursor);
}

presetmanagerPRESETS::~presetmanagerPRESETS() = default;

//==============================================================================
presetmanagerVexil::presetmanagerVexil (juce::Component* parent, jPresetBrowserEngine* e, genericlistener* l,
                                        const juce::String& folder, const juce::String& pattern, int routing,
                                        juce::uint8 flag)
    : presetmanager (parent, e, l, titleText)
{
    if (browserListener != nullptr)
    {
        // Only a routing this dialog changes is put back; a listener that does
        // not know the routing answers void, and then there is nothing to put
        // back either.
        const auto answer = browserListener->ask ("jControl", "global_streaming_routing");
        if (routing >= 0)
        {
            // The old value was asked for before the new one is sent, so the right one is kept. If
            // the listener answers 2 and the dialog is opened with routing 1, 2 is saved, 1 is
            // set, and the destructor sends 2 again. -1 means there is nothing to restore.
            savedRouting = answer.isVoid() || answer.isUndefined() ? -1 : (int) answer;
            browserListener->say ("jControl", "global_streaming_routing", routing);
        }
    }

    const int h = panelHeightFor (getParentAreaHeight());
    auto* p = new presetmanager_panelVexil (parent, engine, browserListener, h, folder, pattern, flag);
    auto* list = new bankbackgroundpanelVexil (parent, engine, browserListener, p->getWidth() - 12, h, folder, pattern,
                                               p->getShowFlag() != 0);
    list->say ("searchfilter", juce::String());
    list->setVisible (true);
    installPanel (p, list);
}

presetmanagerVexil::~presetmanagerVexil()
{
    // Runs before the base destructor deletes the panel and list, so the listener gets both
    // messages while they still exist. It has to outlive the dialog.
    if (browserListener != nullptr)
    {
        // Zero counts as a real routing and is restored too; only negative values are skipped.
        if (savedRouting >= 0)
            browserListener->say ("jControl", "global_streaming_routing", savedRouting);
        // Stops an audition of a profile example, whether one ran or not.
        browserListener->say ("jControl", "audition_absolute_path", juce::String());
    }
}
