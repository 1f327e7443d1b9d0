/*
 * Connects the title bar and the file selector to the preset browser's dialogs.
 * installPresetBrowser registers two callbacks; when one runs, it calls an open function that
 * wraps the engine in an adapter, builds the dialog on it and hands the adapter over to the
 * dialog. The file selector's request names no engine, so findEditorEngine looks for one among the
 * parent components.
 */
#include "presets/browser/browserinstall.h"

#include "gui/controls/widgets/jcontrolfileselector.h"
#include "gui/editor/enginegui.h"
#include "gui/editor/moduleview.h"
#include "gui/editor/titlebar.h"
#include "presets/browser/enginebrowser.h"
#include "presets/browser/presetmanagerdialog.h"

#include <memory>

namespace qv
{
jcEngine* findEditorEngine (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
    {
        // A view or title bar without an engine does not end the search; the walk goes on to its
        // parents.
        if (auto* view = dynamic_cast<jModuleGUI*> (c))
            if (auto* engine = view->getEngine())
                return engine;
        if (auto* bar = dynamic_cast<jTitleGUI*> (c))
            if (auto* engine = bar->getEngine())
                return engine;
        if (auto* editor = dynamic_cast<jEngineGUI*> (c))
            return &editor->getEngine();
    }
    return nullptr;
}

jpseudomodaldialog* openPresetManager (juce::Component* parent, jcEngine* engine, genericlistener* listener)
{
    // The dialogs take their art and scale from the engine: none, no dialog.
    if (engine == nullptr)
        return nullptr;
    // The dialog's constructor needs the adapter, so it is made first and handed over afterwards.
    // Moving the unique_ptr leaves the object at the same address, and the pointer already passed
    // stays valid.
    auto adapter = std::make_unique<jcEngineBrowser> (*engine);
    auto* dialog = new presetmanagerPRESETS (parent, adapter.get(), listener);
    dialog->adoptEngine (std::move (adapter));
    return dialog;
}

jpseudomodaldialog* openProfileBrowser (juce::Component* parent, jcEngine* engine, genericlistener* listener,
                                        const juce::String& folder, const juce::String& pattern, int routing,
                                        int showFlag)
{
    if (engine == nullptr)
        return nullptr;
    auto adapter = std::make_unique<jcEngineBrowser> (*engine);
    // Reduced to 0 or 1 before the cast, since a plain cast to eight bits would turn 256 into 0.
    auto* dialog = new presetmanagerVexil (parent, adapter.get(), listener, folder, pattern, routing,
                                           (juce::uint8) (showFlag != 0 ? 1 : 0));
    dialog->adoptEngine (std::move (adapter));
    return dialog;
}

void installPresetBrowser()
{
    // Works on a copy of the current makers and replaces one entry, so the others stay as they
    // were.
    auto makers = getTitleBarDialogMakers();
    makers.presetBrowser = [] (juce::Component* owner, jcEngine* engine, genericlistener* listener) {
        return openPresetManager (owner, engine, listener);
    };
    setTitleBarDialogMakers (std::move (makers));

    jControlFileSelector::setProfileBrowserOpener ([] (const jControlFileSelector::ProfileBrowserRequest& request) {
        // The selector sits in a module view (or another part of an editor);
        // its engine is the one that view shows.
        auto* engine = findEditorEngine (request.parent);
        // A listener that is no component casts to null, the search then answers null, and no
        // dialog opens.
        if (engine == nullptr)
            engine = findEditorEngine (dynamic_cast<juce::Component*> (request.listener));
        return openProfileBrowser (request.parent, engine, request.listener, request.folder, request.pattern,
                                   request.routing, request.showFlag);
    });
}
} // namespace qv
