// The engine's side of its editor and its modules' views: the factory the
// editor library installs, the editor's attachment, the forwarder through
// which circuits on any thread reach the editor's request list, and the
// deletion of modules on the message thread where their views live.
#include "engine/editorlink.h"
#include "engine/module.h"
#include "presets/sharedfolder.h"

namespace
{
qv::EditorViewFactory& factoryStorage()
{
    static qv::EditorViewFactory factory;
    return factory;
}

bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

void qv::setEditorViewFactory (EditorViewFactory factory)
{
    factoryStorage() = std::move (factory);
}

const qv::EditorViewFactory& qv::getEditorViewFactory()
{
    return factoryStorage();
}

//==============================================================================
void jcEngine::initialiseEditorLink()
{
    editorForwarder = std::make_unique<EditorForwarder> (*this);
    deferredDeleter = std::make_unique<DeferredDeleter> (*this);
}

void jcEngine::shutDownEditorLink()
{
    // Modules still waiting for the message thread go now; their views, if
    // any, with them.
    if (deferredDeleter != nullptr)
        deferredDeleter->drain();
    deferredDeleter.reset();
}

jcEditorServices* jcEngine::getEditor()
{
    return editorAttached.load() ? editorForwarder.get() : nullptr;
}

juce::Component* jcEngine::getEditorComponent()
{
    const juce::ScopedLock lock (editorLock);
    return attachedEditor != nullptr ? &attachedEditor->getEditorComponent() : nullptr;
}

juce::AudioProcessorEditor* jcEngine::createEditor (juce::AudioProcessor& processor)
{
    if (auto* existing = dynamic_cast<juce::AudioProcessorEditor*> (editorHolder.getComponent()))
        return existing;

    const auto& factory = qv::getEditorViewFactory();
    if (! factory.createEditor)
        return nullptr;

    auto* editor = factory.createEditor (*this, processor);
    editorHolder = editor;
    if (auto* hooks = dynamic_cast<jcEditorHooks*> (editor))
        hooks->refreshModuleViews();
    return editor;
}

jcEditorHooks* jcEngine::getEditorHooks()
{
    const juce::ScopedLock lock (editorLock);
    return attachedEditor;
}

void jcEngine::attachEditor (jcEditorHooks* editor)
{
    {
        const juce::ScopedLock lock (editorLock);
        attachedEditor = editor;
        editorAttached.store (editor != nullptr);
    }
    if (editor != nullptr)
        editorHolder = &editor->getEditorComponent();
}

void jcEngine::detachEditor (jcEditorHooks* editor)
{
    const juce::ScopedLock lock (editorLock);
    if (attachedEditor != editor)
        return;
    attachedEditor = nullptr;
    editorAttached.store (false);
}

jSimpleArchive& jcEngine::getResourceArchive()
{
    // Made on first use, by whichever thread inserts the first module or
    // opens the editor.
    const juce::ScopedLock lock (resourceArchiveLock);
    if (resourceArchive == nullptr)
    {
        if (guiProductFolder.isValid())
            resourceArchive = std::make_unique<jSimpleArchiveDirectory> (guiProductFolder.getPath());
        else if (guiProductArchive.isValid())
            resourceArchive = std::make_unique<jSimpleArchive> (guiProductArchive.getPath());
        else
            resourceArchive = std::make_unique<jSimpleArchive>();
        // What the product's archive lacks comes from the shared one, as for
        // the program's own archive.
        if (guiArchive != nullptr)
            resourceArchive->setFallback (guiArchive, false);
    }
    return *resourceArchive;
}

juce::Component* jcEngine::createModuleGUI (int chain, int subChain, int index, juce::Component* parent)
{
    auto* module = getModule (chain, subChain, index);
    return module != nullptr ? module->createGUI (parent, false) : nullptr;
}

void jcEngine::refreshModuleGUIs()
{
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 3; ++s)
            for (int i = 0; i < getNumModules (c, s); ++i)
                if (auto* module = getModule (c, s, i))
                    module->refreshGUIControls();
}

void jcEngine::deleteModuleObject (jcModule* module)
{
    // A module leaving the chains on the parameter thread (a program change
    // loading a preset) may have a view in the editor, which the message
    // thread may be painting or asking right now: the module and its view
    // go there instead, and the view keeps a living module until then.
    const bool mayHaveView = editorAttached.load() || module->getGUI() != nullptr;
    if (mayHaveView && ! onMessageThread() && juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && deferredDeleter != nullptr)
    {
        deferredDeleter->add (module);
        return;
    }
    finishModuleDeletion (module);
}

void jcEngine::finishModuleDeletion (jcModule* module)
{
    {
        // No dialog may answer a circuit that is gone, and no timer of the
        // editor may hand this module to the engine again.
        const juce::ScopedLock lock (editorLock);
        if (attachedEditor != nullptr)
        {
            for (auto* circuit : module->getCircuits())
                attachedEditor->forgetCircuit (circuit);
            attachedEditor->forgetModule (module);
        }
    }
    delete module;
}

bool jcEngine::onTheMessageThread()
{
    return onMessageThread();
}

void jcEngine::refreshEditorViews (bool deferred)
{
    if (! editorAttached.load())
        return;
    if (! onMessageThread())
    {
        if (deferredDeleter != nullptr)
            deferredDeleter->requestRefresh();
        return;
    }
    if (auto* editor = getEditorHooks())
    {
        if (deferred)
            editor->requestViewRefresh();
        else
            editor->refreshModuleViews();
    }
}

juce::Image jcEngine::snapshotEditor()
{
    if (! onMessageThread())
        return {};
    auto* editor = getEditorHooks();
    if (editor == nullptr)
        return {};
    auto* window = editor->getEditorComponent().getTopLevelComponent();
    if (window == nullptr || window->getWidth() <= 0 || window->getHeight() <= 0)
        return {};

    // The dialog that asked for the save stays out of the picture.
    juce::Component* hidden = nullptr;
    for (int i = window->getNumChildComponents(); --i >= 0;)
        if (auto* child = window->getChildComponent (i); child->isVisible())
        {
            if (child != &editor->getEditorComponent())
            {
                hidden = child;
                child->setVisible (false);
            }
            break;
        }
    auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    if (hidden != nullptr)
        hidden->setVisible (true);
    return image;
}
