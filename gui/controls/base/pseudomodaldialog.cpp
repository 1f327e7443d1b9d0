/*
 * Shows dialogs that block what lies behind them without a modal loop. An overlay covers the host,
 * or fills a window of its own when there is no parent, and holds the dialog, its title bar and
 * its button bar as siblings. Buttons, clicks on the overlay and window close requests end in
 * close, which runs aboutToClose, the listener and afterClose, then either schedules deletion or
 * detaches the overlay for a later show. Two static lists are shared by all dialogs: the open
 * dialogs, under a lock, and the covering areas, which other components query to learn whether a
 * dialog hides them.
 */
#include "gui/controls/base/pseudomodaldialog.h"

#include "gui/controls/base/jcontrol.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
const juce::Colour backdropDim = juce::Colours::black.withAlpha (0.5f);
const juce::Colour frameShadow (0x90000000);
const juce::Colour frameFill (0xFF222226);
const juce::Colour titleColour (0xFF08D8B0);
constexpr float frameCorner = 10.0f;

//==============================================================================
// Open dialogs: keyed by the dialog, guarded by one lock because the engine
// asks and hides them from its own threads.
struct openDialogEntry
{
    // Only compared, never dereferenced. The dialog's destructor removes the entry, so a new
    // dialog at the same address cannot match an old one.
    const jpseudomodaldialog* dialog = nullptr;
    // Becomes null when the overlay is deleted, which applyAllDialogsVisible checks before
    // touching it.
    juce::Component::SafePointer<jInvisibleComponent> overlay;
    bool open = true;   // false while a close keeps the dialog detached for a later show
};

juce::CriticalSection& openDialogLock()
{
    static juce::CriticalSection lock;
    return lock;
}

std::vector<openDialogEntry>& openDialogs()
{
    static std::vector<openDialogEntry> list;
    return list;
}

void addOpenDialog (const jpseudomodaldialog* dialog, jInvisibleComponent* overlay)
{
    const juce::ScopedLock sl (openDialogLock());
    openDialogs().push_back ({ dialog, overlay });
}

void removeOpenDialog (const jpseudomodaldialog* dialog)
{
    const juce::ScopedLock sl (openDialogLock());
    auto& list = openDialogs();
    list.erase (std::remove_if (list.begin(), list.end(),
                                [dialog] (const openDialogEntry& e) { return e.dialog == dialog; }),
                list.end());
}

void setDialogOpen (const jpseudomodaldialog* dialog, bool open)
{
    const juce::ScopedLock sl (openDialogLock());
    for (auto& entry : openDialogs())
        if (entry.dialog == dialog)
            entry.open = open;
}

int countOpenDialogs()
{
    const juce::ScopedLock sl (openDialogLock());
    return (int) std::count_if (openDialogs().begin(), openDialogs().end(),
                                [] (const openDialogEntry& e) { return e.open; });
}

// Entries whose open flag is false are skipped, so showing all dialogs again does not turn on the
// overlay of one that was closed and kept for later.
void applyAllDialogsVisible (bool shouldBeVisible)
{
    const juce::ScopedLock sl (openDialogLock());
    for (auto& entry : openDialogs())
        if (auto* overlay = entry.overlay.getComponent(); overlay != nullptr && entry.open)
            overlay->setVisible (shouldBeVisible);
}

//==============================================================================
std::vector<coveringAreaEntry>& coveringAreas()
{
    // No lock guards this list, unlike the open dialogs, so it belongs to the message thread;
    // painting and hierarchy callbacks change it there.
    static std::vector<coveringAreaEntry> list;
    return list;
}

bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

int clampToInt (double v)
{
    // NaN is the one value unequal to itself and becomes 0. The limits matter because converting
    // an out-of-range double to int is undefined; 3e9 comes out as 2147483647.
    if (! (v == v))
        return 0;
    constexpr double lo = (double) std::numeric_limits<int>::min();
    constexpr double hi = (double) std::numeric_limits<int>::max();
    return (int) juce::jlimit (lo, hi, v);
}

// The union of the bounds of the visible, non-empty children.
juce::Rectangle<int> visibleChildUnion (const juce::Component& parent, bool& any)
{
    juce::Rectangle<int> u;
    // Written on every path, so callers can tell "no visible child" from a real union without
    // initialising it themselves.
    any = false;
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible() || child->getBounds().isEmpty())
            continue;
        u = any ? u.getUnion (child->getBounds()) : child->getBounds();
        any = true;
    }
    return u;
}

// Deletes a component on a later turn of the message loop, unless something
// else deleted it before.
void deleteLater (juce::Component* component)
{
    if (component == nullptr)
        return;
    // Callers may be running inside a callback of this very component, so it must outlive the
    // current call. The safe pointer turns null if it is deleted in the meantime, and deleting
    // null does nothing.
    juce::MessageManager::callAsync ([target = juce::Component::SafePointer<juce::Component> (component)]
                                     { delete target.getComponent(); });
}

// Hides a closing dialog's overlay and leaves it, or the own window that
// holds it, to the message loop to delete.
void takeDownOverlay (jInvisibleComponent* ov, bool ownWindow, juce::Component* window)
{
    if (ov != nullptr)
    {
        removeCoveringArea (ov);
        // Marks the removal as intended. If the host disappears before the message loop deletes
        // the overlay, parentHierarchyChanged then does not take it for a lost host.
        ov->setDetachedByDialog (true);
        ov->setVisible (false);
    }

    // In its own window the overlay is owned content, so deleting the window deletes it too.
    // Inside a host the overlay is deleted by itself.
    if (! ownWindow)
        deleteLater (ov);
    else if (window != nullptr)
    {
        window->setVisible (false);
        deleteLater (window);
    }
}

// Walks the whole subtree, hidden children included. The commands are posted, so their handlers
// run after the walk and may change the children without disturbing this loop.
void postShownCommand (juce::Component& component)
{
    component.postCommandMessage (jpseudomodaldialog::shownCommand);
    for (auto* child : component.getChildren())
        postShownCommand (*child);
}

//==============================================================================
// The window of a dialog that has no parent. It draws no title bar of its own
// (the dialog's title bar drags it); a close request from the window manager
// closes the dialog like a click outside it.
class dialogWindow : public juce::DocumentWindow
{
public:
    dialogWindow (const juce::String& title, jpseudomodaldialog* owner)
        : juce::DocumentWindow (title, juce::Colours::white, 0, true), dialog (owner)
    {
    }

    void closeButtonPressed() override
    {
        if (auto* d = dialog.getComponent())
            d->closeWithDone();
    }

private:
    juce::Component::SafePointer<jpseudomodaldialog> dialog;
};
} // namespace

//==============================================================================
jInvisibleComponent::jInvisibleComponent (jpseudomodaldialog* d, juce::Component* h, bool own)
    : dialog (d), host (h), ownWindow (own)
{
    // Clicks that miss the children land on the overlay itself and not on the host below, which is
    // what blocks the host.
    setInterceptsMouseClicks (true, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

jInvisibleComponent::~jInvisibleComponent()
{
    // Set before the children go: deleteAllChildren runs the dialog's destructor, which takes the
    // overlay down only if it is not being destroyed already.
    destroying = true;
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    removeCoveringArea (this);
    deleteAllChildren();
    backdrop.reset();
}

jpseudomodaldialog* jInvisibleComponent::getDialog() const noexcept
{
    return dialog.getComponent();
}

void jInvisibleComponent::setTransparent (bool shouldBeTransparent)
{
    transparent = shouldBeTransparent;
    repaint();
}

void jInvisibleComponent::invalidateBackdrop()
{
    backdrop.reset();
    repaint();
}

void jInvisibleComponent::mouseDown (const juce::MouseEvent&)
{
    if (auto* d = dialog.getComponent())
        d->closeWithDone();
}

// Leaves one pixel around the visible children. With none visible the frame is empty, and paint
// then draws the dimming alone.
juce::Rectangle<int> jInvisibleComponent::computeFrame() const
{
    bool any = false;
    const auto u = visibleChildUnion (*this, any);
    return any ? u.expanded (1) : juce::Rectangle<int>();
}

void jInvisibleComponent::paint (juce::Graphics& g)
{
    // A transparent overlay registers no covering area here, since that happens further down; show
    // registers one independently of painting.
    if (transparent)
        return;

    // The dimming, shadow and frame are drawn once into an image and reused on later repaints. A
    // size change, childBoundsChanged or invalidateBackdrop forces a new one.
    if (backdrop == nullptr || ! backdrop->isValid() || backdrop->getWidth() != getWidth()
        || backdrop->getHeight() != getHeight())
    {
        backdrop = std::make_unique<juce::Image> (createSoftwareImage (getWidth(), getHeight(), true));
        frame = computeFrame();

        juce::Graphics ig (*backdrop);
        ig.fillAll (backdropDim);
        if (! frame.isEmpty())
        {
            juce::Path outline;
            outline.addRoundedRectangle (frame.toFloat(), frameCorner);
            juce::DropShadow (frameShadow, 10, {}).drawForPath (ig, outline);
            ig.setColour (frameFill);
            ig.fillPath (outline);
            // Only the frame counts as covering, not the dimmed surroundings, so a component
            // visible beside the dialog is not reported as covered.
            registerCoveringArea (this, frame);
        }
    }

    g.drawImageAt (*backdrop, 0, 0);
}

void jInvisibleComponent::childBoundsChanged (juce::Component*)
{
    backdrop.reset();
    // The window has no host to fill, so the overlay takes its size from its children, with the
    // left and top gaps repeated at the right and bottom. At scale 1 a 400 by 300 dialog at y 50,
    // with bars of 50 and 60, gives 400 by 410, and the window follows its content.
    if (ownWindow)
    {
        bool any = false;
        const auto u = visibleChildUnion (*this, any);
        if (any)
            setSize (juce::jmax (1, u.getX() + u.getRight()), juce::jmax (1, u.getY() + u.getBottom()));
    }
    repaint();
}

// Hands the keyboard focus back to the dialog when it moves to something behind the overlay;
// without this, tabbing or a programmatic focus change could send keys to the blocked host.
void jInvisibleComponent::globalFocusChanged (juce::Component* focused)
{
    auto* d = dialog.getComponent();
    if (focused == nullptr || d == nullptr || destroying || d->isClosing() || ! isShowing())
        return;
    // Focus within the overlay is fine, and other top-level windows are left alone because index
    // paths compare only within one component tree.
    if (focused == this || isParentOf (focused) || focused->getTopLevelComponent() != getTopLevelComponent())
        return;
    // Only what lies behind this overlay; a later dialog in front keeps it.
    if (qv::liesBehind (qv::dialogIndexPath (focused), qv::dialogIndexPath (this)) && d->isShowing())
        d->grabKeyboardFocus();
}

void jInvisibleComponent::parentHierarchyChanged()
{
    // Another parent means other child indices, so the path is recomputed here and copied into the
    // covering entry, where isCoveredByDialog reads it.
    indexPath = qv::dialogIndexPath (this);

    auto& list = coveringAreas();
    for (auto& entry : list)
        if (entry.component == this)
            entry.indexPath = indexPath;

    if (getParentComponent() != nullptr)
    {
        // Remembered so that a later missing parent can be told from an overlay that was never
        // attached.
        wasAttached = true;
        return;
    }

    // Detached without the dialog asking for it: the host went away.
    if (wasAttached && ! ownWindow && ! detachedByDialog && ! destroying)
    {
        removeCoveringArea (this);
        // Deleted later because this callback runs in the middle of the hierarchy change. The
        // dialog goes with it, being a child of the overlay.
        deleteLater (this);
    }
}

//==============================================================================
jpseudomodaldialogtitlebar::jpseudomodaldialogtitlebar (jpseudomodaldialog* d, const juce::String& t, bool own)
    : dialog (d), title (t), ownWindow (own)
{
}

jpseudomodaldialogtitlebar::~jpseudomodaldialogtitlebar() = default;

void jpseudomodaldialogtitlebar::setTitle (const juce::String& newTitle)
{
    title = newTitle;
    repaint();
}

void jpseudomodaldialogtitlebar::paint (juce::Graphics& g)
{
    const float s = dialog != nullptr ? dialog->getScale() : 1.0f;
    g.setFont (juce::Font (s * 14.0f, juce::Font::bold));
    g.setColour (titleColour);
    g.drawText (title.toUpperCase(), getLocalBounds(), juce::Justification::centred, true);
}

void jpseudomodaldialogtitlebar::mouseDown (const juce::MouseEvent& event)
{
    if (! ownWindow)
        return;
    if (auto* top = getTopLevelComponent())
    {
        // Both positions are kept in screen coordinates. The title bar moves along with the window
        // during the drag, so positions relative to it would shift under the mouse.
        windowPositionAtDragStart = top->getPosition();
        mousePositionAtDragStart = event.getScreenPosition();
    }
}

void jpseudomodaldialogtitlebar::mouseDrag (const juce::MouseEvent& event)
{
    if (! ownWindow)
        return;
    // Always computed from the start values, so rounding cannot add up: a window at (100, 100),
    // grabbed at (150, 110) and dragged to (170, 115), goes to (120, 105).
    if (auto* top = getTopLevelComponent())
        top->setTopLeftPosition (windowPositionAtDragStart + (event.getScreenPosition() - mousePositionAtDragStart));
}

//==============================================================================
DialogButtonBar::DialogButtonBar (jpseudomodaldialog* d, genericlistener* l) : dialog (d), listener (l)
{
}

DialogButtonBar::~DialogButtonBar()
{
    buttons.clear();
}

juce::TextButton* DialogButtonBar::getButton (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) buttons.size()) ? buttons[(size_t) index].get() : nullptr;
}

void DialogButtonBar::setFirstButtonVisible (bool shouldBeVisible)
{
    // Throws std::out_of_range when the bar has no buttons, the same type the dialog's own
    // setFirstButtonVisible throws when it has no bar.
    buttons.at (0)->setVisible (shouldBeVisible);
}

void DialogButtonBar::reset (const std::vector<std::pair<juce::String, juce::String>>& labelsAndCommands)
{
    buttons.clear();
    for (const auto& [label, command] : labelsAndCommands)
    {
        // Skipped labels leave no gap in the indices: "OK", an empty label and "Cancel" make
        // "Cancel" button 1. The count also decides in buttonClicked whether a button is the lone
        // one.
        if (label.isEmpty())
            continue;
        auto button = std::make_unique<juce::TextButton> (label);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // Label and command are copied into the handler, since the list passed to reset may be
        // gone by the time of the click.
        button->onClick = [this, label = label, command = command] { buttonClicked (label, command); };
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }
    // Called directly because new buttons need bounds even when the bar's own size stays the same.
    resized();
}

void DialogButtonBar::resized()
{
    if (buttons.empty())
        return;

    const int margin = proportionOfWidth (0.15f);
    const int usable = juce::jmax (0, getWidth() - 2 * margin);
    const int n = (int) buttons.size();
    // Each edge is computed from the full width, so rounding never leaves a gap between slots. At
    // width 400 with three buttons the margin is 60 and 280 remains, giving edges at 60, 153, 246
    // and 340. The 64-bit product keeps the multiplication from overflowing.
    for (int i = 0; i < n; ++i)
    {
        const int x0 = margin + (int) ((juce::int64) usable * i / n);
        const int x1 = margin + (int) ((juce::int64) usable * (i + 1) / n);
        const juce::Rectangle<int> slot (x0, 0, x1 - x0, getHeight());
        buttons[(size_t) i]->setBounds (slot.reduced ((int) (slot.getWidth() * 0.1), (int) (getHeight() * 0.2)));
    }
}

void DialogButtonBar::buttonClicked (const juce::String& label, const juce::String& command)
{
    // Such a command reports to the listener and leaves the dialog open. For example,
    // persist:"apply" says apply. Colons inside quotes do not split, and anything other than
    // exactly two parts says nothing, though the dialog still stays open.
    if (command.startsWithIgnoreCase ("persist"))
    {
        juce::StringArray parts;
        parts.addTokens (command, ":", "\"");
        if (parts.size() == 2 && listener != nullptr)
            listener->say (parts[1].trim().unquoted());
        return;
    }

    auto* d = dialog.getComponent();
    if (d == nullptr)
        return;

    // A lone button without a command of its own, or any "Close", ends the
    // dialog plainly; every other button reports its command as if a control
    // had named it.
    if (label.equalsIgnoreCase ("Close") || (buttons.size() == 1 && command.isEmpty()))
        d->closeWithDone();
    else
        d->close ("jControl", command);
}

//==============================================================================
jpseudomodaldialog::jpseudomodaldialog (juce::Component* parent, genericlistener* l, jSimpleArchive* a,
                                        const juce::String& title, const juce::String& label1,
                                        const juce::String& command1, const juce::String& label2,
                                        const juce::String& command2, const juce::String& label3,
                                        const juce::String& command3, int alwaysOnTop)
    : host (parent), listener (l)
{
    const double parentScale = getGUIScaling (parent);
    getProperties().set ("GUISCALING", parentScale);
    scale = (float) (a != nullptr ? a->getScale() : parentScale);
    // The negated comparison also catches NaN, which fails every comparison. The bar heights and
    // the title font are multiplied by this value, so it must be positive and finite.
    if (! (scale > 0.0f) || ! std::isfinite (scale))
        scale = 1.0f;
    archive = a != nullptr ? a : guiArchive;

    if (parent == nullptr)
    {
        auto* w = new dialogWindow (title, this);
        w->setTitleBarHeight (0);
        juce::Rectangle<int> user (0, 0, 1000, 1000);
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            user = display->userArea;
        // A provisional size, centred in the user area: on 1920 by 1040 the window starts at (710,
        // 270). It is fitted to the overlay once that becomes its content.
        w->setBounds (user.getX() + user.getWidth() / 2 - 250, user.getY() + user.getHeight() / 2 - 250, 500, 500);
        w->setVisible (true);
        w->setOpaque (true);
        if (alwaysOnTop != 0)
            w->setAlwaysOnTop (true);
        window = w;
        host = w;
        ownWindow = true;
    }

    auto* ov = new jInvisibleComponent (this, host.getComponent(), ownWindow);
    overlay = ov;
    ov->setBounds (getParentArea());
    // The dialog becomes a child of its own overlay, so deleting the overlay deletes the dialog
    // through deleteAllChildren.
    ov->addChildComponent (this);
    ov->setVisible (true);

    // Constructing a dialog already opens it: it counts in isAnyDialogOpen from here on, without a
    // call to show.
    addOpenDialog (this, ov);

    // The window takes ownership of the overlay and follows its size. A host only receives it as a
    // child, so there the overlay is deleted by takeDownOverlay or by itself when the host goes.
    if (ownWindow)
        static_cast<juce::DocumentWindow*> (window.getComponent())->setContentOwned (ov, true);
    else
        parent->addAndMakeVisible (ov);

    auto* tb = new jpseudomodaldialogtitlebar (this, title, ownWindow);
    titleBar = tb;
    ov->addAndMakeVisible (tb);

    auto* bb = new DialogButtonBar (this, listener);
    buttonBar = bb;
    // An empty first label becomes "Close", so the bar starts with at least one button.
    // buttonClicked ends a "Close" button with "Done" and ignores its command, unless that starts
    // with persist.
    bb->reset ({ { label1.isEmpty() ? juce::String ("Close") : label1, command1 },
                 { label2, command2 },
                 { label3, command3 } });
    ov->addAndMakeVisible (bb);

    layoutBars();
    setVisible (true);
    setWantsKeyboardFocus (true);
    if (isShowing())
        grabKeyboardFocus();

    // A window that has not got the focus yet (just mapped, or another
    // application in front) refuses it; try once more when the loop turns,
    // so that keys do not reach what lies behind the dialog.
    if (! hasKeyboardFocus (true))
        juce::MessageManager::callAsync ([self = juce::Component::SafePointer<jpseudomodaldialog> (this)]
                                         {
                                             if (auto* d = self.getComponent())
                                                 if (! d->isClosing() && d->isShowing() && ! d->hasKeyboardFocus (true))
                                                     d->grabKeyboardFocus();
                                         });
}

jpseudomodaldialog::~jpseudomodaldialog()
{
    removeOpenDialog (this);
    // The dialog owns its children, so controls added to it must be created with new.
    deleteAllChildren();

    // Deleted directly by an owner rather than by its overlay: the overlay
    // (or the own window) must not stay behind dimming the host.
    if (auto* ov = overlay.getComponent(); ov != nullptr && ! ov->isBeingDestroyed())
        takeDownOverlay (ov, ownWindow, window.getComponent());
}

void jpseudomodaldialog::aboutToClose (const juce::String&, const juce::var&, const juce::var&, const juce::var&)
{
}

void jpseudomodaldialog::afterClose (const juce::String&, const juce::var&, const juce::var&, const juce::var&)
{
}

void jpseudomodaldialog::show()
{
    auto* ov = overlay.getComponent();
    // Once discarded, a dialog waits only for its deletion and cannot be brought back.
    if (ov == nullptr || closing)
        return;

    // detachOverlay removed the overlay from the host, so a reused dialog has to be attached
    // again.
    if (! ownWindow)
        if (auto* h = host.getComponent(); h != nullptr && ov->getParentComponent() != h)
            h->addAndMakeVisible (ov);

    // From here on, losing the host counts as unexpected again and makes the overlay delete
    // itself.
    ov->setDetachedByDialog (false);
    setDialogOpen (this, true);
    ov->setVisible (true);
    ov->toFront (false);
    bool any = false;
    const auto u = visibleChildUnion (*ov, any);
    // Registered here because detachOverlay removed the area, while paint registers it only when
    // it rebuilds the backdrop. A reused dialog may still have a valid backdrop, and paint would
    // then leave it unregistered.
    if (any)
        registerCoveringArea (ov, u.expanded (1));
    if (isShowing())
        grabKeyboardFocus();
}

void jpseudomodaldialog::closeWithDone()
{
    close ("Done");
}

void jpseudomodaldialog::asyncCloseHook()
{
}

// The message waits in closeMessage until the loop turns, so a second call before then replaces
// the first one's message. The result tells whether the call could be posted.
bool jpseudomodaldialog::closeAsync (const juce::String& message)
{
    closeMessage = message;
    return juce::MessageManager::callAsync ([self = juce::Component::SafePointer<jpseudomodaldialog> (this)]
                                            {
                                                if (auto* d = self.getComponent())
                                                    d->handleCommandMessage (asyncCloseCommand);
                                            });
}

// Claims every key its children left unused, so that key presses do not travel up through the
// overlay to the host.
bool jpseudomodaldialog::keyPressed (const juce::KeyPress&)
{
    return true;
}

void jpseudomodaldialog::resized()
{
    layoutBars();
}

void jpseudomodaldialog::moved()
{
    layoutBars();
}

// The bars are siblings of the dialog, not children, so they do not follow it by themselves;
// resized and moved both come here. At scale 1.5 a dialog at y 200 with height 300 gets its title
// bar at 125 to 200 and its button bar at 500 to 590. Hidden bars are still placed, but
// visibleChildUnion leaves them out of the frame.
void jpseudomodaldialog::layoutBars()
{
    const auto b = getBounds();
    if (auto* tb = titleBar.getComponent())
    {
        const int h1 = (int) (scale * 50.0f);
        tb->setBounds (b.getX(), b.getY() - h1, b.getWidth(), h1);
        tb->setVisible (! titleBarHidden);
    }
    if (auto* bb = buttonBar.getComponent())
    {
        bb->setBounds (b.getX(), b.getBottom(), b.getWidth(), (int) (scale * 60.0f));
        bb->setVisible (! buttonBarHidden);
    }
}

void jpseudomodaldialog::handleCommandMessage (int commandId)
{
    if (commandId != asyncCloseCommand)
    {
        juce::Component::handleCommandMessage (commandId);
        return;
    }
    if (closing)
        return;

    // The hook is overridable and may delete the dialog, so members are touched again only after
    // this check.
    juce::Component::SafePointer<jpseudomodaldialog> self (this);
    asyncCloseHook();
    if (self == nullptr)
        return;
    close (closeMessage.isEmpty() ? juce::String ("Done") : closeMessage);
}

void jpseudomodaldialog::close (const juce::String& message, const juce::var& value1, const juce::var& value2,
                                const juce::var& value3)
{
    // insideClose stops a handler that calls close again from starting a second round of
    // notifications; closing stops calls after the dialog was discarded.
    if (closing || insideClose)
        return;

    // The handlers below may delete the dialog (a listener that drops its
    // dialog in reply): nothing is touched once that happened.
    juce::Component::SafePointer<jpseudomodaldialog> self (this);
    insideClose = true;

    aboutToClose (message, value1, value2, value3);
    if (self == nullptr)
        return;
    // An empty message closes without telling the listener, while aboutToClose and afterClose
    // still run.
    if (message.isNotEmpty() && listener != nullptr)
        listener->say (message, value1, value2, value3);
    if (self == nullptr)
        return;
    afterClose (message, value1, value2, value3);
    if (self == nullptr)
        return;

    // Cleared so that a dialog which is only detached can be shown and closed again. One in its
    // own window is discarded even when deleteOnClose is false.
    insideClose = false;
    if (ownWindow || deleteOnClose)
        discardAsync();
    else
        detachOverlay();
}

void jpseudomodaldialog::discardAsync()
{
    // Never reset: until the message loop deletes the dialog, show, close and the asynchronous
    // close command all return at once.
    closing = true;
    removeOpenDialog (this);

    takeDownOverlay (overlay.getComponent(), ownWindow, window.getComponent());
}

// Afterwards no parent owns the overlay. It lives on until show attaches it again or the dialog's
// destructor takes it down.
void jpseudomodaldialog::detachOverlay()
{
    auto* ov = overlay.getComponent();
    if (ov == nullptr)
        return;
    removeCoveringArea (ov);
    setDialogOpen (this, false);
    // Must come before removeChildComponent, which triggers parentHierarchyChanged; without the
    // flag the overlay would take this for a lost host and delete itself and the dialog.
    ov->setDetachedByDialog (true);
    ov->setVisible (false);
    if (auto* parent = ov->getParentComponent())
        parent->removeChildComponent (ov);
}

void jpseudomodaldialog::tellListener (const juce::String& message, const juce::var& value1,
                                       const juce::var& value2, const juce::var& value3)
{
    if (message.isNotEmpty() && listener != nullptr)
        listener->say (message, value1, value2, value3);
}

void jpseudomodaldialog::centreInParent (int width, int height)
{
    // Zero or less keeps the present size, which fitToChildren relies on when it finds no visible
    // child.
    if (width <= 0)
        width = getWidth();
    if (height <= 0)
        height = getHeight();

    if (ownWindow)
    {
        // Leaves room above for the title bar. The window needs no centring, since
        // childBoundsChanged sizes the overlay around the dialog.
        setBounds (0, (int) (scale * 50.0f), width, height);
        return;
    }

    const auto area = getParentArea();
    setBounds (area.getWidth() / 2 - width / 2, area.getHeight() / 2 - height / 2, width, height);
}

void jpseudomodaldialog::fitToChildren (bool stripColours, bool rescaleFirst)
{
    if (rescaleFirst)
        rescaleChildren (false);

    bool any = false;
    const auto u = visibleChildUnion (*this, any);
    // Repeats the left and top gaps on the opposite sides: children spanning 20 to 320 give a
    // width of 340.
    const int w = any ? juce::jmax (0, u.getX() + u.getRight()) : 0;
    const int h = any ? juce::jmax (0, u.getY() + u.getBottom()) : 0;
    centreInParent (w, h);
    if (auto* ov = overlay.getComponent())
        ov->repaint();

    // Without a colour of its own a direct child falls back to the look and feel's; deeper
    // descendants are not touched.
    if (stripColours)
        for (auto* child : getChildren())
        {
            child->removeColour (juce::Label::textColourId);   // 0x1000281
            child->removeColour (0x1004010);
            child->removeColour (0x1004000);
        }
}

// Scaling starts from the current bounds, so a repeat would multiply the factor in again;
// childrenScaled makes unforced calls act only once.
void jpseudomodaldialog::rescaleChildren (bool force)
{
    if (force)
        childrenScaled = false;
    else if (childrenScaled)
        return;

    const bool scaledBefore = childrenScaled;
    const double s = getGUIScaling (this);
    for (auto* child : getChildren())
    {
        const auto b = child->getBounds();
        // Edges are rounded outwards so that no child loses a pixel. At scale 1.5 a child at x 5
        // with width 11 goes from 7.5 and 24 to 7 and 24, a width of 17.
        const int left = clampToInt (std::floor (b.getX() * s));
        const int top = clampToInt (std::floor (b.getY() * s));
        const int right = clampToInt (std::ceil ((double) b.getRight() * s));
        const int bottom = clampToInt (std::ceil ((double) b.getBottom() * s));
        child->setBounds (left, top, right - left, bottom - top);
        child->getProperties().set ("GUISCALING", s);

        // A slider keeps its text box size separately from its bounds, so that has to be scaled as
        // well.
        if (auto* slider = dynamic_cast<juce::Slider*> (child); slider != nullptr && ! scaledBefore)
            slider->setTextBoxStyle (slider->getTextBoxPosition(), ! slider->isTextBoxEditable(),
                                     clampToInt (slider->getTextBoxWidth() * s),
                                     clampToInt (slider->getTextBoxHeight() * s));
    }
    childrenScaled = true;
}

juce::Rectangle<int> jpseudomodaldialog::getParentArea() const
{
    auto* h = host.getComponent();
    if (h == nullptr)
        return {};
    // Undoes the host's own transform: a host of 1000 by 800 local units drawn at twice the size
    // yields 500 by 400.
    return h->getLocalBounds().transformedBy (h->getTransform().inverted());
}

int jpseudomodaldialog::getParentAreaHeight() const
{
    return getParentArea().getHeight();
}

void jpseudomodaldialog::setBarsHidden (bool hideTitleBar, bool hideButtonBar)
{
    titleBarHidden = hideTitleBar;
    buttonBarHidden = hideButtonBar;
    layoutBars();
    // Hiding a bar changes the frame without changing any bounds, so childBoundsChanged does not
    // run and the cached backdrop must be dropped here.
    if (auto* ov = overlay.getComponent())
        ov->invalidateBackdrop();
}

void jpseudomodaldialog::setTitle (const juce::String& newTitle)
{
    if (auto* tb = titleBar.getComponent())
        tb->setTitle (newTitle);
}

void jpseudomodaldialog::setOverlayTransparent()
{
    if (auto* ov = overlay.getComponent())
        ov->setTransparent (true);
}

void jpseudomodaldialog::setFirstButtonVisible (bool shouldBeVisible)
{
    auto* bb = buttonBar.getComponent();
    if (bb == nullptr)
        throw std::out_of_range ("jpseudomodaldialog::setFirstButtonVisible: the dialog has no button bar");
    bb->setFirstButtonVisible (shouldBeVisible);
}

void jpseudomodaldialog::showAndNotifyChildren()
{
    show();
    postShownCommand (*this);
}

//==============================================================================
mindlessQuestionDialog::mindlessQuestionDialog (juce::Component* parent, genericlistener* l, jSimpleArchive* a,
                                                const juce::String& q, const juce::String& title,
                                                const juce::String& label1, const juce::String& command1,
                                                const juce::String& label2, const juce::String& command2)
    : jpseudomodaldialog (parent, l, a, title, label1, command1, label2, command2, {}, {}, 1), question (q)
{
    // Without an archive the text scale is 1, whereas the base class falls back to the parent's
    // scaling.
    questionScale = a != nullptr ? a->getScale() : 1.0;
    if (! (questionScale > 0.0) || ! std::isfinite (questionScale))
        questionScale = 1.0;

    const juce::Font font ((float) (questionScale * 15.0));
    const int w = (int) (questionScale * 300.0);
    const float textWidth = font.getStringWidthFloat (question);
    // Estimates the number of lines from the unwrapped width and adds two spare ones. At scale 1,
    // text 900 wide over 300 gives five lines of 15 plus 100, so 480 by 175. The added 180 and 100
    // are the margins that paint leaves around the text.
    centreInParent (w + 180, (int) (font.getHeight() * (textWidth / (float) juce::jmax (1, w) + 2.0f)) + 100);
}

mindlessQuestionDialog::~mindlessQuestionDialog() = default;

void mindlessQuestionDialog::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont ((float) (questionScale * 15.0));
    g.drawFittedText (question, 90, 50, getWidth() - 180, getHeight() - 100, juce::Justification::centred, 100, 1.0f);
}

//==============================================================================
bool isAnyDialogOpen()
{
    return countOpenDialogs() > 0;
}

int getOpenDialogCount()
{
    return countOpenDialogs();
}

void setAllDialogsVisible (bool shouldBeVisible)
{
    // Components may only be changed on the message thread, so from elsewhere the change is posted
    // and takes effect after this returns.
    if (onMessageThread())
        applyAllDialogsVisible (shouldBeVisible);
    else
        juce::MessageManager::callAsync ([shouldBeVisible] { applyAllDialogsVisible (shouldBeVisible); });
}

// Keeps one entry per component. The area is in the component's own coordinates; isCoveredByDialog
// converts it to the screen when asked, so moving the window needs no new registration.
void registerCoveringArea (juce::Component* component, juce::Rectangle<int> area)
{
    if (component == nullptr)
        return;
    auto& list = coveringAreas();
    for (auto& entry : list)
        if (entry.component == component)
        {
            entry.area = area;
            entry.indexPath = qv::dialogIndexPath (component);
            return;
        }
    list.push_back ({ qv::dialogIndexPath (component), component, area });
}

void removeCoveringArea (juce::Component* component)
{
    auto& list = coveringAreas();
    list.erase (std::remove_if (list.begin(), list.end(),
                                [component] (const coveringAreaEntry& e) { return e.component == component; }),
                list.end());
}

const std::vector<coveringAreaEntry>& getCoveringAreas()
{
    return coveringAreas();
}

namespace qv
{
// Lists child indices from the top level down: the third child of a window's first child has the
// path {0, 2}, and a component without a parent has an empty one.
std::vector<int32_t> dialogIndexPath (const juce::Component* component)
{
    std::vector<int32_t> path;
    for (auto* c = component; c != nullptr && c->getParentComponent() != nullptr; c = c->getParentComponent())
        path.insert (path.begin(), (int32_t) c->getParentComponent()->getIndexOfChildComponent (c));
    return path;
}

// Children with higher indices are drawn later, so the first difference decides: {0, 2} lies
// behind {1}. If one path begins the other, the shorter is the ancestor and lies behind, so {0} is
// behind {0, 3}; equal paths give false.
bool liesBehind (const std::vector<int32_t>& componentPath, const std::vector<int32_t>& coveringPath)
{
    const size_t common = std::min (componentPath.size(), coveringPath.size());
    for (size_t i = 0; i < common; ++i)
        if (componentPath[i] != coveringPath[i])
            return componentPath[i] < coveringPath[i];
    return componentPath.size() < coveringPath.size();
}

bool isCoveredByDialog (const juce::Component& component, const std::vector<int32_t>& indexPath)
{
    const auto screenBounds = component.getScreenBounds();
    auto* top = component.getTopLevelComponent();
    for (const auto& entry : getCoveringAreas())
    {
        auto* cover = entry.component;
        if (cover == nullptr || cover == &component || ! cover->isShowing() || cover->getTopLevelComponent() != top)
            continue;
        if (! liesBehind (indexPath, entry.indexPath))
            continue;
        // One area has to contain the whole component. Partial cover does not count, nor do two
        // dialogs that hide it only between them.
        if (cover->localAreaToGlobal (entry.area).contains (screenBounds))
            return true;
    }
    return false;
}

// Computes the path afresh on each call. The other overload lets a caller pass a path it keeps,
// which holds only until the parents or the sibling order change.
bool isCoveredByDialog (const juce::Component& component)
{
    return isCoveredByDialog (component, dialogIndexPath (&component));
}
} // namespace qv
