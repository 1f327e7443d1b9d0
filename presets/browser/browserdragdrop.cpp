/*
 * Carries one drag of a preset or a bank from its source row to the drop. The source row remembers
 * what is dragged in setDragSource; each hoverPass then clears the shared drop state, sends the
 * pointer to the rows, and the row whose hoverTest finds a target writes it there. The label and
 * the auto-scroll follow from that answer. On release, dropPreset or dropBank in the source row
 * takes the target from the shared state, changes the store and tells the listener. Painting uses
 * the row's own fields, not the shared state.
 */
#include "presets/browser/browserdragdrop.h"

#include "gui/editor/editorbackgrounds.h"
#include "presets/browser/bankpanel.h"
#include "presets/browser/bankstrip.h"
#include "presets/browser/browserengine.h"
#include "presets/browser/presetinfopanel.h"
#include "presets/browser/presetstrip.h"

//==============================================================================
namespace qv::browser
{
namespace
{
std::function<PointerState()>& pointerSource()
{
    // Empty until setPointerSourceForTests fills it through the returned reference; an empty
    // function tests false in currentPointer, which then reads the real mouse and keyboard.
    static std::function<PointerState()> source;
    return source;
}
} // namespace

PointerState currentPointer()
{
    if (const auto& source = pointerSource())
        return source();
    PointerState state;
    state.screenPosition = juce::Desktop::getMousePosition();
    state.ctrlDown = juce::ModifierKeys::getCurrentModifiersRealtime().isCtrlDown();
    return state;
}

void setPointerSourceForTests (std::function<PointerState()> source)
{
    pointerSource() = std::move (source);
}
} // namespace qv::browser

//==============================================================================
browserDropState& browserDropState::get()
{
    static browserDropState state;
    return state;
}

void browserDropState::showLabel (juce::Component* topLevel, const juce::String& text, int x, int y, int side0)
{
    if (topLevel == nullptr)
        return;
    auto* label = dropLabel.getComponent();
    // A label belongs to one top-level component, so one left in another window is deleted and
    // created anew here rather than moved.
    if (label != nullptr && label->getParentForBubble() != topLevel)
    {
        deleteLabel();
        label = nullptr;
    }
    if (label == nullptr)
        dropLabel = jBubbleMessageComponent::showAt (text, x, y, topLevel, side0);
    else
        label->showTextAt (text, x, y, side0);
}

// Without a label this does nothing, since deleting null has no effect; the drops and the hover
// pass can therefore call it unconditionally.
void browserDropState::deleteLabel()
{
    // The top-level component holds the label as a child; deleting it takes
    // it out of there.
    delete dropLabel.getComponent();
    dropLabel = nullptr;
}

juce::String browserDropState::getLabelText() const
{
    auto* label = dropLabel.getComponent();
    return label != nullptr ? label->getText().getText() : juce::String();
}

//==============================================================================
void bankwithpresetspanel::setDragSource (bool isPreset, const juce::String& id)
{
    dragIsPreset = isPreset;
    dragSourceId = id;
    dragSourceRect = {};
    dragMoved = 0;
    dropHighlight = false;
    dropCopy = false;

    // An empty id ends the drag and leaves the shared drop state alone. dropPreset and dropBank
    // depend on that: they clear the source first and read dropValid afterwards.
    if (id.isNotEmpty())
    {
        // A new drag owes nothing to the last one: a press held and released
        // without moving must not drop onto the previous drag's target.
        auto& state = browserDropState::get();
        state.dropValid = false;
        state.dropOnBank = false;

        if (! isPreset)
        {
            if (bankStrip != nullptr && id.equalsIgnoreCase (getBankId()))
                dragSourceRect = bankStrip->getBounds();
        }
        else
        {
            // Everything that shows the preset gets one common frame: a strip from y 40 to 60 and
            // the information panel from 60 to 140 give a rectangle from 40 to 140.
            for (auto* strip : getPresetStrips())
                if (strip->getPreset().uuid.equalsIgnoreCase (id))
                    dragSourceRect = dragSourceRect.isEmpty() ? strip->getBounds()
                                                              : dragSourceRect.getUnion (strip->getBounds());
            if (infoPanel != nullptr && infoPanel->getPreset().uuid.equalsIgnoreCase (id))
                dragSourceRect = dragSourceRect.isEmpty() ? infoPanel->getBounds()
                                                          : dragSourceRect.getUnion (infoPanel->getBounds());
        }
    }
    repaint();
}

void bankwithpresetspanel::dragMessageMoved (const juce::String& message)
{
    // Stays 1 until the next setDragSource and switches the source frame to its stronger look.
    dragMoved = 1;
    if (listener != nullptr)
        listener->say (message);
    repaint();
}

void bankwithpresetspanel::hoverTest (bool presetDrag, int x, int y, bool copy)
{
    // The point is in this row's coordinates. A row that is not hit drops its own highlight but
    // leaves the shared state untouched, because another row may already have found the target in
    // the same pass.
    dropPoint = { x, y };
    hoverOfPreset = presetDrag;
    if (newBankRow || ! getLocalBounds().contains (x, y))
    {
        dropHighlight = false;
        repaint();
        return;
    }

    dropHighlight = true;
    dropOnBankStrip = bankStrip != nullptr && bankStrip->getBounds().contains (x, y);
    dropTargetPreset = {};
    dropTargetRect = {};
    dropCopy = copy;

    auto& state = browserDropState::get();
    auto* top = getTopLevelComponent();
    // The label is placed in the top-level component, so its height is converted from row
    // coordinates.
    const int topY = top != nullptr ? top->getLocalPoint (this, juce::Point<int> (x, y)).y : y;

    if (dropOnBankStrip)
    {
        dropTargetRect = bankStrip->getBounds();
        // A bank is no target for what came out of it, nor for itself.
        if (dragSourceId.isEmpty())
        {
            // dragSourceId is set in the source row alone, so an empty one means the drag came
            // from another bank.
            state.dropValid = true;
            state.dropOnBank = true;
            state.labelY = topY;
            state.targetBank = getBankId();
            state.targetPreset = qv::browser::lastPosition;
            state.copy = dropCopy;
        }
    }
    else if (presetDrag)
    {
        // Only preset rows are targets: not the first row of a bank (it
        // shows no preset), not the dragged preset itself, not the
        // information panel nor the gaps.
        for (auto* strip : getPresetStrips())
        {
            // The first strip under the pointer settles the search, whether or not it is a valid
            // target.
            if (! strip->getBounds().contains (x, y))
                continue;
            const auto& uuid = strip->getPreset().uuid;
            if (uuid.isNotEmpty() && ! uuid.equalsIgnoreCase (dragSourceId))
            {
                dropTargetPreset = uuid;
                // A third of the strip's height, rounded down: 30 pixels give 9. paintDragAndDrop
                // doubles this into a band around the strip's top edge.
                dropTargetRect = strip->getBounds().withHeight ((int) (0.33 * strip->getHeight()));
                state.dropValid = true;
                state.labelY = topY - 20;
                state.targetBank = getBankId();
                state.targetPreset = uuid;
                state.copy = dropCopy;
            }
            break;
        }
    }
    repaint();
}

void bankwithpresetspanel::dropPreset()
{
    auto& state = browserDropState::get();
    state.deleteLabel();

    // The source bank is this row's own bank, so the call must reach the row where the drag began.
    // The preset's id is copied because the next call clears it.
    const auto sourceBank = getBankId();
    const auto sourcePreset = dragSourceId;
    setDragSource (true, {});

    if (state.dropValid && sourcePreset.isNotEmpty())
    {
        // Used once: a second release without a new hover pass drops nothing.
        state.dropValid = false;
        // Copy or move was settled by Ctrl in the hover pass that found the target; the last
        // argument is true for a move.
        qv::browser::storeOf (engine)
            .copyOrMovePreset (sourceBank, sourcePreset, state.targetBank, state.targetPreset, ! state.copy);
    }

    // Both messages go out even when nothing was dropped.
    if (listener != nullptr)
    {
        listener->say ("refresh_banks_async");
        listener->say ("dnd_banks_clear_stuff");
    }
}

void bankwithpresetspanel::dropBank()
{
    auto& state = browserDropState::get();
    state.deleteLabel();

    const auto source = dragSourceId;
    setDragSource (false, {});

    // Just the target bank matters here; targetPreset and copy play no part in moving a bank.
    if (state.dropValid && source.isNotEmpty())
    {
        state.dropValid = false;
        qv::browser::storeOf (engine)
            .moveBankInSortOrder (source, state.targetBank);
    }

    if (listener != nullptr)
        listener->say ("recreatebanks async");
}

void bankwithpresetspanel::paintDragAndDrop (juce::Graphics& g)
{
    const juce::Colour white (0xFFFFFFFFu);

    if (! dragSourceRect.isEmpty())
    {
        const bool moved = dragMoved == 1;
        // Once the drag has moved, the fill rises from 0.07 to 0.084 alpha and the frame becomes
        // two pixels wide at half strength.
        g.setColour (white.withMultipliedAlpha (moved ? 0.07f * 1.2f : 0.07f));
        g.fillRect (dragSourceRect);
        g.setColour (moved ? white.withMultipliedAlpha (0.5f) : white);
        g.drawRect (dragSourceRect, moved ? 2 : 1);
    }

    // A highlighted row can still have an empty target rectangle, for example when the pointer is
    // over a gap between strips.
    if (! dropHighlight || dropTargetRect.isEmpty())
        return;

    const auto lineColour = white.withMultipliedAlpha (0.66f);
    if (hoverOfPreset)
    {
        auto colour = lineColour;
        if (dropCopy)
            colour = white.interpolatedWith (getLookAndFeel().findColour (0x1000A00), 0.25f)
                         .withMultipliedAlpha (0.85f)
                         .brighter (1.5f);
        g.setColour (colour);
        // No target preset means the pointer is on the bank strip, which is filled whole.
        if (dropTargetPreset.isEmpty())
        {
            g.fillRect (dropTargetRect);
        }
        else
        {
            const int h = dropTargetRect.getHeight();
            // With a strip at y 60 and a target height of 9, the band runs from 51 to 69 and the
            // line lies at 60, on the strip's upper edge.
            g.fillRect (dropTargetRect.withY (dropTargetRect.getY() - h).withHeight (2 * h));
            g.setColour (lineColour);
            g.drawHorizontalLine (dropTargetRect.getY(), (float) dropTargetRect.getX(),
                                  (float) dropTargetRect.getRight());
        }
    }
    else
    {
        g.setColour (lineColour);
        g.drawHorizontalLine (dropTargetRect.getY(), (float) dropTargetRect.getX(), (float) dropTargetRect.getRight());
    }
}

//==============================================================================
void bankbackgroundpanel::hoverPass (bool presetDrag)
{
    // Read once, so that the rows, the label and the scrolling all work from the same position.
    const auto pointer = qv::browser::currentPointer();
    const bool copy = presetDrag && pointer.ctrlDown;

    auto& state = browserDropState::get();
    // Must come before the rows are asked: hoverTest sets these flags but never clears them.
    state.dropValid = false;
    state.dropOnBank = false;

    const auto message = presetDrag ? "dnd_preset_hover" : "dnd_bank_hover";
    for (auto* row : getPanels())
    {
        // Rows away from the pointer are told too, so that one just left can remove its highlight.
        const auto local = row->getLocalPoint (nullptr, pointer.screenPosition);
        row->say (message, local.x, local.y, copy);
    }

    auto* top = getTopLevelComponent();
    if (state.dropValid && top != nullptr)
    {
        // The preset label hangs left of the window's right edge; the bank label starts 20 pixels
        // right of the pointer.
        if (presetDrag)
            state.showLabel (top, copy ? qv::browser::copyPresetLabel : qv::browser::movePresetLabel, top->getWidth(),
                             state.labelY, 0);
        else
            state.showLabel (top, qv::browser::moveBankLabel,
                             top->getLocalPoint (nullptr, pointer.screenPosition).x + 20, state.labelY, 1);
    }
    else
    {
        state.deleteLabel();
    }

    if (viewport != nullptr)
    {
        // Scrolling comes last, so rows that it moves are tested at their new place in the next
        // pass.
        const auto at = viewport->getLocalPoint (nullptr, pointer.screenPosition);
        viewport->autoScroll (at.x, at.y, qv::browser::autoScrollBorder, qv::browser::autoScrollSpeed);
    }
}
