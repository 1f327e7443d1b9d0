#pragma once

#include "circuits/framework/genericlistener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class jSimpleArchive;
class jpseudomodaldialog;

// Dialogs live inside the editor's own window rather than in native modal
// windows: an overlay dims the whole parent, swallows every click behind the
// dialog and draws a dark rounded frame around the dialog body with a title
// bar above and a button bar below. A dialog reports its outcome to its
// listener as a named message when it closes.
//
// Everything here runs on the message thread, except isAnyDialogOpen and
// setAllDialogsVisible, which may be called from any thread.

//==============================================================================
// The overlay: a child of the host (or the content of a dialog's own window)
// that owns the dialog body and both bars as its children.
class jInvisibleComponent : public juce::Component,
                            private juce::FocusChangeListener
{
public:
    jInvisibleComponent (jpseudomodaldialog* dialog, juce::Component* host, bool ownWindow);
    ~jInvisibleComponent() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void childBoundsChanged (juce::Component* child) override;
    void parentHierarchyChanged() override;

    // A transparent overlay paints nothing (it still blocks the clicks).
    void setTransparent (bool shouldBeTransparent);
    bool isTransparent() const noexcept { return transparent; }

    // Drops the cached backdrop so the next paint renders frame and shadow again.
    void invalidateBackdrop();

    jpseudomodaldialog* getDialog() const noexcept;
    juce::Component* getHost() const noexcept { return host.getComponent(); }
    bool isOwnWindow() const noexcept { return ownWindow; }
    // The union of the visible children's bounds grown by one pixel, as of
    // the last backdrop rendering.
    juce::Rectangle<int> getFrame() const noexcept { return frame; }
    const std::vector<int32_t>& getIndexPath() const noexcept { return indexPath; }
    bool isBeingDestroyed() const noexcept { return destroying; }
    // Set while the dialog keeps the overlay detached on purpose (a close
    // without deletion); an overlay that loses its host otherwise deletes
    // itself, so that it does not outlive the window it dimmed.
    void setDetachedByDialog (bool detached) noexcept { detachedByDialog = detached; }

private:
    juce::Rectangle<int> computeFrame() const;
    // The keyboard focus never stays behind an open dialog: when something
    // behind the overlay takes it (the editor regaining the window's focus),
    // the dialog takes it back.
    void globalFocusChanged (juce::Component* focusedComponent) override;

    juce::Component::SafePointer<jpseudomodaldialog> dialog;
    juce::Component::SafePointer<juce::Component> host;
    bool transparent = false;
    std::unique_ptr<juce::Image> backdrop;
    juce::Rectangle<int> frame;
    bool ownWindow = false;
    bool destroying = false;
    bool detachedByDialog = false;
    bool wasAttached = false;
    std::vector<int32_t> indexPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (jInvisibleComponent)
};

//==============================================================================
// The caption above the body; with an own window it also drags the window.
class jpseudomodaldialogtitlebar : public juce::Component
{
public:
    jpseudomodaldialogtitlebar (jpseudomodaldialog* dialog, const juce::String& title, bool ownWindow);
    ~jpseudomodaldialogtitlebar() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;

    void setTitle (const juce::String& newTitle);
    const juce::String& getTitle() const noexcept { return title; }

private:
    juce::Component::SafePointer<jpseudomodaldialog> dialog;
    juce::String title;
    bool ownWindow = false;
    juce::Point<int> windowPositionAtDragStart;
    juce::Point<int> mousePositionAtDragStart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (jpseudomodaldialogtitlebar)
};

//==============================================================================
// The buttons below the body, spread evenly over the middle 70 % of the bar.
class DialogButtonBar : public juce::Component
{
public:
    DialogButtonBar (jpseudomodaldialog* dialog, genericlistener* listener);
    ~DialogButtonBar() override;

    void resized() override;

    // (label, command) pairs; an empty label gives no button.
    void reset (const std::vector<std::pair<juce::String, juce::String>>& labelsAndCommands);

    // What a click on the button with this label and command does (the
    // buttons call it; tests may too).
    void buttonClicked (const juce::String& label, const juce::String& command);

    int getNumButtons() const noexcept { return (int) buttons.size(); }
    // Null for an index out of range.
    juce::TextButton* getButton (int index) const noexcept;
    // Throws std::out_of_range when the bar has no button.
    void setFirstButtonVisible (bool shouldBeVisible);

private:
    juce::Component::SafePointer<jpseudomodaldialog> dialog;
    genericlistener* listener = nullptr;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogButtonBar)
};

//==============================================================================
class jpseudomodaldialog : public juce::Component
{
public:
    // Command messages: 999 closes with the message stored by closeAsync,
    // 252525 tells content that its dialog has just been shown.
    static constexpr int asyncCloseCommand = 999;
    static constexpr int shownCommand = 252525;

    // Builds and shows the dialog over the parent, or in a window of its own
    // without a parent. An empty label1 becomes "Close". alwaysOnTop only
    // matters for an own window.
    jpseudomodaldialog (juce::Component* parent,
                        genericlistener* listener,
                        jSimpleArchive* archive,
                        const juce::String& title,
                        const juce::String& label1 = {},
                        const juce::String& command1 = {},
                        const juce::String& label2 = {},
                        const juce::String& command2 = {},
                        const juce::String& label3 = {},
                        const juce::String& command3 = {},
                        int alwaysOnTop = 0);
    ~jpseudomodaldialog() override;

    // Derived dialogs collect and store their values here; the dialog still
    // exists and its listener has not heard the close yet.
    virtual void aboutToClose (const juce::String& message, const juce::var& value1,
                               const juce::var& value2, const juce::var& value3);
    virtual void afterClose (const juce::String& message, const juce::var& value1,
                             const juce::var& value2, const juce::var& value3);
    // Attaches the overlay to the host again when it was detached and shows it.
    virtual void show();
    virtual void closeWithDone();
    // Runs when command 999 arrives, before the close.
    virtual void asyncCloseHook();
    // Stores the message and posts command 999; false when it could not be posted.
    virtual bool closeAsync (const juce::String& message);

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void moved() override;
    void handleCommandMessage (int commandId) override;

    // The one path that ends a dialog: aboutToClose, the listener's say (for a
    // non-empty message), afterClose, then the dialog goes. Deletion is posted
    // to the message loop, so the caller (a button's click handler, a mouse
    // handler of the dialog itself) may return through its own frames safely;
    // until then the dialog is hidden and inert.
    void close (const juce::String& message, const juce::var& value1 = {},
                const juce::var& value2 = {}, const juce::var& value3 = {});

    // Tells the listener without closing (nothing for an empty message).
    void tellListener (const juce::String& message, const juce::var& value1 = {},
                       const juce::var& value2 = {}, const juce::var& value3 = {});

    // Sizes the body and centres it in the host; 0 or less keeps a side.
    void centreInParent (int width, int height);
    void fitToChildren (bool stripColours, bool rescaleFirst);
    void rescaleChildren (bool force);
    juce::Rectangle<int> getParentArea() const;
    int getParentAreaHeight() const;

    void setBarsHidden (bool titleBarHidden, bool buttonBarHidden);
    void setTitle (const juce::String& newTitle);
    void setDeleteOnClose (bool shouldDelete) noexcept { deleteOnClose = shouldDelete; }
    void setOverlayTransparent();
    // Throws std::out_of_range when the button bar has no button.
    void setFirstButtonVisible (bool shouldBeVisible);
    // show(), then command 252525 to the dialog and everything below it.
    void showAndNotifyChildren();

    jInvisibleComponent* getOverlay() const noexcept { return overlay.getComponent(); }
    jpseudomodaldialogtitlebar* getTitleBar() const noexcept { return titleBar.getComponent(); }
    DialogButtonBar* getButtonBar() const noexcept { return buttonBar.getComponent(); }
    genericlistener* getListener() const noexcept { return listener; }
    jSimpleArchive* getArchive() const noexcept { return archive; }
    juce::Component* getHost() const noexcept { return host.getComponent(); }
    float getScale() const noexcept { return scale; }
    bool isOwnWindow() const noexcept { return ownWindow; }
    bool getDeleteOnClose() const noexcept { return deleteOnClose; }
    const juce::String& getCloseMessage() const noexcept { return closeMessage; }
    // True from the close that ends the dialog until its posted deletion.
    bool isClosing() const noexcept { return closing; }

protected:
    bool deleteOnClose = true;
    juce::Component::SafePointer<jInvisibleComponent> overlay;
    juce::Component::SafePointer<jpseudomodaldialogtitlebar> titleBar;
    juce::Component::SafePointer<DialogButtonBar> buttonBar;
    float scale = 1.0f;
    juce::String closeMessage;
    bool ownWindow = false;
    bool childrenScaled = false;
    juce::Component::SafePointer<juce::Component> host;
    genericlistener* listener = nullptr;
    jSimpleArchive* archive = nullptr;
    bool titleBarHidden = false;
    bool buttonBarHidden = false;

private:
    void layoutBars();
    void detachOverlay();
    void discardAsync();

    bool closing = false;
    bool insideClose = false;
    // An own window is a free top-level window that owns the overlay; the
    // dialog's close deletes it.
    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (jpseudomodaldialog)
};

//==============================================================================
// A question with two buttons.
class mindlessQuestionDialog : public jpseudomodaldialog
{
public:
    mindlessQuestionDialog (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
                            const juce::String& question, const juce::String& title,
                            const juce::String& label1, const juce::String& command1,
                            const juce::String& label2, const juce::String& command2);
    ~mindlessQuestionDialog() override;

    void paint (juce::Graphics& g) override;

    const juce::String& getQuestion() const noexcept { return question; }

private:
    juce::String question;
    double questionScale = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (mindlessQuestionDialog)
};

//==============================================================================
// Process-wide services.

// Whether any dialog is open: alive, not closed, and not kept detached by a
// close without deletion (until its next show). Any thread.
bool isAnyDialogOpen();
// Shows or hides the overlay of every open dialog. On the message thread at
// once; from another thread the change is posted to the message thread.
void setAllDialogsVisible (bool shouldBeVisible);
// The number of open dialogs (for the editor and for tests).
int getOpenDialogCount();

// An area a dialog covers, in the coordinates of its component (the overlay).
// Controls skip their repaints when an area in front of them hides them.
struct coveringAreaEntry
{
    std::vector<int32_t> indexPath;   // of the component, from the top-level ancestor down
    juce::Component* component = nullptr;
    juce::Rectangle<int> area;
};

// Message thread only. One entry per component; registering again replaces it.
void registerCoveringArea (juce::Component* component, juce::Rectangle<int> area);
void removeCoveringArea (juce::Component* component);
const std::vector<coveringAreaEntry>& getCoveringAreas();

namespace qv
{
// The child index of every component from the top-level ancestor down to the
// component itself (empty for none).
std::vector<int32_t> dialogIndexPath (const juce::Component* component);

// Whether a component at indexPath lies behind the covering component:
// comparing from the top, the first differing index is smaller in the
// component's path, or its path ends first while matching (an ancestor).
bool liesBehind (const std::vector<int32_t>& componentPath, const std::vector<int32_t>& coveringPath);

// Whether an open dialog in front of the component covers its screen bounds
// entirely. The component's own index path may be passed when it keeps one.
bool isCoveredByDialog (const juce::Component& component, const std::vector<int32_t>& indexPath);
bool isCoveredByDialog (const juce::Component& component);
} // namespace qv
