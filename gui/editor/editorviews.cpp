/*
 * Gives the engine, on the first call only, a table of functions that make editors, module views
 * and profiling dialogs, so that it can open them without naming a GUI class.
 */
#include "gui/editor/editorviews.h"
#include "gui/editor/pluginhostview.h"

#include "engine/editorhooks.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "gui/editor/enginegui.h"
#include "gui/editor/moduleview.h"
#include "gui/editor/profiledialogs.h"
#include "gui/editor/profilingprogress.h"
#include "gui/editor/profilerwizard.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/notificationdialog.h"

void qv::installEditorViews()
{
    static bool installed = false;
    if (installed)
        return;
    // Set before the work, so a call made from inside one of the installers below would return
    // rather than install twice. The flag has no lock, which is why callers must stay on one
    // thread.
    installed = true;

    EditorViewFactory factory;
    factory.createEditor = [] (jcEngine& engine, juce::AudioProcessor& processor) -> juce::AudioProcessorEditor* {
        return new jEngineGUI (engine, processor);
    };
    // Tries the host view first and falls back to a jModuleGUI when that gives null.
    factory.createModuleView = [] (jcModule& module, int look, juce::Component* parent) -> jcModuleViewHooks* {
        // A hosted plug-in's module has a view of its own.
        if (auto* hostView = qv::createPluginHostView (module, look, parent))
            return hostView;
        auto* view = new jModuleGUI (&module, module.getArchive(), look, parent, module.isDisabledWhileOutputProfiling());
        view->refreshLook();
        return view;
    };
    factory.installLookAndFeel = [] { qv::installQuorvaneLookAndFeel(); };
    factory.openProfilingProgress = &qv::openProfilingProgress;
    factory.openProfileDescriptionEntry = &qv::openProfileDescriptionEntry;
    factory.openInputProfileQuestion = &qv::openInputProfileQuestion;
    setEditorViewFactory (std::move (factory));
    installNotificationDialogs();
    installProfilerWizard();
}
