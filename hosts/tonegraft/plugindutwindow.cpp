/*
 * Puts a plug-in's editor into a dialog, keeps the dialog fitted to it and deletes it with the
 * dialog. Size changes arrive through the component listener, the loss of the editor through the
 * timer. Both closeWithDone and the destructor go through deleteEditor, which finds a null pointer
 * and does nothing the second time.
 */
#include "hosts/tonegraft/plugindutwindow.h"

editorProxyPseudoModalTG::editorProxyPseudoModalTG (juce::Component* e, const juce::String& title,
                                                    jSimpleArchive* archive, bool alwaysOnTop)
    : jpseudomodaldialog (nullptr, nullptr, archive, title, {}, {}, {}, {}, {}, {}, alwaysOnTop ? 1 : 0),
      editor (e)
{
    if (auto* bar = getButtonBar())
        bar->reset ({});
    setBarsHidden (false, true);
    owner = getParentComponent() != nullptr ? getParentComponent() : static_cast<juce::Component*> (this);

    e->setTopLeftPosition (0, 0);
    e->setVisible (true);
    addAndMakeVisible (e);
    fitToChildren (false, false);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        // On a 1920 x 1080 display the top left corner lands at 960 - 250 = 710, 540 - 250 = 290.
        const auto area = display->totalArea;
        getTopLevelComponent()->setTopLeftPosition (area.getWidth() / 2 - 250, area.getHeight() / 2 - 250);
    }
    setVisible (true);
    startTimer (250);
    owner->addComponentListener (this);
    e->addComponentListener (this);
    lastWidth = e->getWidth();
    lastHeight = e->getHeight();
}

editorProxyPseudoModalTG::~editorProxyPseudoModalTG()
{
    stopTimer();
    if (owner != nullptr)
        owner->removeComponentListener (this);
    deleteEditor();
}

void editorProxyPseudoModalTG::deleteEditor()
{
    if (auto* e = editor.getComponent())
    {
        e->removeComponentListener (this);
        removeChildComponent (e);
        // Cleared before the delete, so nothing reached from the editor's destructor finds it
        // here.
        editor = nullptr;
        delete e;
    }
}

void editorProxyPseudoModalTG::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (&component != editor.getComponent() || ! wasResized)
        return;
    const int dw = component.getWidth() - lastWidth;
    const int dh = component.getHeight() - lastHeight;
    // Stored before fitting: if fitToChildren resizes the editor again, the nested call measures
    // its change from this size.
    lastWidth = component.getWidth();
    lastHeight = component.getHeight();
    if (dw != 0 || dh != 0)
        fitToChildren (false, false);
}

void editorProxyPseudoModalTG::timerCallback()
{
    // The safe pointer turns null when someone else deletes the editor; the next tick closes the
    // empty dialog.
    if (editor == nullptr)
        closeWithDone();
}

void editorProxyPseudoModalTG::closeWithDone()
{
    stopTimer();
    // The plug-in may be deleted straight after this call; its editor must
    // not wait for the dialog's posted deletion.
    deleteEditor();
    if (! isClosing())
        close ("Done");
}
