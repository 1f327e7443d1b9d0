/*
 * Draws the gig mode overlay and turns its clicks into changes on the processor. The processor's
 * slots hold the real state: each button keeps a copy of the bank id, preset id and name, which it
 * reads back in renderImage and refreshes when a one-second poll sees the engine's change counter
 * move. A click stores the wanted slot in the processor, clears the slot or opens the preset
 * browser, whose answer comes back through gigSlot::say. Window updates are posted as commands
 * instead of called directly. The panel lays out the buttons and passes its other controls' reads
 * and writes to the processor's EQ.
 */
#include "hosts/standalone/gigpanel.h"

#include "engine/engine.h"
#include "engine/presetstore.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/editor/titlebar.h"
#include "hosts/standalone/gigprocessor.h"
#include "presets/hostservices.h"

#include <cmath>

namespace
{
constexpr int colourAccentId = 0x1005400;
constexpr int colourPanelId = 0x1001800;
constexpr int colourTextId = 0x1000281;

// Asks the default look and feel, so colours set on a single component are not seen here;
// gigPanel::paint checks for its own override first.
juce::Colour lookColour (int id)
{
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (id);
}

int nint (double x)
{
    return juce::roundToInt (x);
}
} // namespace

//==============================================================================
// gigSlot

gigSlot::gigSlot (juce::Component* parentComponent, jAudioProcessorGigEnabled* gigProcessor, int slotIndex,
                  juce::Component* mainWindow)
    : parent (parentComponent), processor (gigProcessor), index (slotIndex), window (mainWindow)
{
    // updateTip writes to bindings.front(), so at least one binding has to exist before the first
    // mouse move.
    if (bindings.empty())
        bindings.emplace_back();
    scale = getGUIScaling (parent);
    setGUIScaling (this, scale);
    font = juce::Font ((float) (18.0 * scale));
    margin = (float) (5.0 * scale);
    colourAccent = lookColour (colourAccentId);

    // At least one pixel, so a tiny scale still gives a valid image to draw into. At scale 1 the
    // icon is 20 pixels square and the cross runs between 5 and 15 on both axes, 2 wide.
    const int s = std::max (1, (int) (20.0 * scale));
    deleteIcon = createSoftwareImage (s, s, true);
    {
        juce::Graphics g (deleteIcon);
        g.setColour (colourAccent);
        const float q = (float) s / 4.0f, t = 3.0f * (float) s / 4.0f, w = (float) (2.0 * scale);
        g.drawLine (q, q, t, t, w);
        g.drawLine (q, t, t, q, w);
    }
    // JUCE images share their pixels when assigned, so without a real copy the desaturation would
    // grey the coloured icon too.
    deleteIconGrey = deleteIcon.createCopy();
    deleteIconGrey.desaturate();

    // Neither a real counter's usual start nor the -1 that timerHook uses for a slot without an
    // engine, so the first poll refreshes an empty slot as well.
    lastChangeCount = -2;
    startTimer (changePollTimerId, 1000);
}

gigSlot::~gigSlot()
{
    stopTimer (pulseTimerId);
    stopTimer (changePollTimerId);
}

// Recomputed from the current size by each user of the rectangles, so none relies on an earlier
// paint. For a 200 by 100 button at scale 1 the margin is 5, the text gets (5, 5, 190, 90), the
// plus (90, 40, 20, 20) and the cross (170, 10, 20, 20).
void gigSlot::layoutRects()
{
    const int w = getWidth(), h = getHeight();
    const int m = (int) margin;
    const int p = (int) (20.0 * scale);
    highlightRect = { m, m, w - 2 * m, h - m };
    textRect = { m, m, std::max (0, w - 2 * m), std::max (0, h - 2 * m) };
    plusRect = { (w - p) / 2, (h - p) / 2, p, p };
    deleteRect = { w - deleteIcon.getWidth() - 2 * m, 2 * m, deleteIcon.getWidth(), deleteIcon.getHeight() };
}

void gigSlot::copyFromProcessor()
{
    // Cleared first, so a missing processor or slot reads as empty. The name is looked up only
    // when both ids are set; without a preset store it stays empty while the slot still counts as
    // loaded.
    bankId = {};
    presetId = {};
    presetName = {};
    if (processor == nullptr)
        return;
    if (auto* slot = processor->getSlot (index))
    {
        bankId = slot->bankId;
        presetId = slot->presetId;
    }
    if (isLoaded())
        if (auto* store = processor->getPresetStore())
            presetName = store->getPresetName (bankId, presetId);
}

void gigSlot::renderImage()
{
    layoutRects();
    copyFromProcessor();
    // Tested after the copy, so isLoaded and the tooltips are up to date even when there is no
    // image to draw on.
    if (! controlImage.isValid())
        return;

    controlImage.clear (controlImage.getBounds());
    juce::Graphics g (controlImage);
    const auto fill = lookColour (colourPanelId);
    g.setColour (fill.withAlpha (fill.getFloatAlpha() * 0.66f));
    g.fillRoundedRectangle (highlightRect.toFloat(), 10.0f);

    g.setFont (font);
    g.setColour (lookColour (active ? colourAccentId : colourTextId));
    g.drawFittedText (presetName, textRect, juce::Justification::centred, 2, 1.0f);
}

int gigSlot::getTipDelayMs()
{
    return isLoaded() ? 0 : 1000;
}

void gigSlot::timerHook (int timerId)
{
    if (timerId == pulseTimerId)
    {
        // Starting at 0, 25 steps reach 0.98125 and the 26th passes 1, which wraps the phase to 0.
        pulsePhase += pulseStep;
        if (pulsePhase >= 1.0)
            pulsePhase = 0.0;
        repaint();
    }
    else if (timerId == changePollTimerId)
    {
        // Stays -1 when any link to the engine is missing, so losing or gaining an engine counts
        // as a change too.
        int count = -1;
        if (processor != nullptr)
            if (auto* slot = processor->getSlot (index))
                if (auto* engine = slot->getEngine())
                    count = engine->getChangeCounter();
        if (count != lastChangeCount)
        {
            lastChangeCount = count;
            refresh();
        }
    }
}

void gigSlot::paintOverlay (juce::Graphics& g)
{
    layoutRects();
    if (active)
    {
        // The ring grows outwards while it thickens and fades. At phase 0 it is inset by 5 with no
        // width, at 0.5 it is inset by 2.5, 1.25 wide and at half alpha, and near 1 it reaches the
        // outline almost 5 wide but nearly transparent.
        const float inset = (float) (5.0 * (1.0 - pulsePhase));
        auto r = highlightRect.toFloat();
        r = { r.getX() + inset, r.getY() + inset, std::max (0.0f, r.getWidth() - 2.0f * inset),
              std::max (0.0f, r.getHeight() - 2.0f * inset) };
        g.setColour (colourAccent.withMultipliedAlpha ((float) (1.0 - pulsePhase)));
        g.drawRoundedRectangle (r, 10.0f, (float) (5.0 * pulsePhase * pulsePhase));
    }
    else if (! isLoaded())
    {
        juce::Path plus;
        const auto p = plusRect.toFloat();
        plus.addLineSegment ({ p.getCentreX(), p.getY(), p.getCentreX(), p.getBottom() }, 1.0f);
        plus.addLineSegment ({ p.getX(), p.getCentreY(), p.getRight(), p.getCentreY() }, 1.0f);
        g.setColour (lookColour (colourTextId).withAlpha ((juce::uint8) (mouseOver ? 255 : 102)));
        g.strokePath (plus, juce::PathStrokeType ((float) scale, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
        if (mouseOver)
        {
            g.setColour (juce::Colour (0x88ffffffu));
            g.drawRoundedRectangle (highlightRect.toFloat(), 10.0f, 1.0f);
        }
    }
    else
    {
        g.setColour (juce::Colour (0x88ffffffu));
        g.drawRoundedRectangle (highlightRect.toFloat(), 10.0f, 1.0f);
    }

    if (isLoaded())
        g.drawImageAt (deleteHover ? deleteIcon : deleteIconGrey, deleteRect.getX(), deleteRect.getY());
}

void gigSlot::controlMouseEnter (const juce::MouseEvent&)
{
    mouseOver = true;
    repaint();
}

void gigSlot::controlMouseExit (const juce::MouseEvent&)
{
    mouseOver = false;
    // No further move arrives once the mouse has left, so the cross would otherwise stay
    // highlighted.
    deleteHover = false;
    repaint();
}

void gigSlot::updateTip (juce::Point<int> position)
{
    layoutRects();
    // Set here as well as on entry, so moveTo works without a preceding enter event.
    mouseOver = true;
    deleteHover = deleteRect.contains (position);
    if (! isLoaded())
        tipText = "Load a preset into this slot.";
    else if (deleteHover)
        tipText = "Delete " + presetName + " from this slot.";
    else if (! active)
        tipText = "Switch to this preset, by either clicking on it or sending MIDI Program Change " + juce::String (index);
    else
        tipText = {};
    // The base shows tipformat while binding 0 has a value.
    tipformat = tipText;
    // A void value suppresses the tooltip, as for the active slot away from its cross; the index
    // only serves as a value that is not void.
    bindings.front().value = tipText.isEmpty() ? juce::var() : juce::var (index);
}

void gigSlot::moveTo (juce::Point<int> position)
{
    updateTip (position);
    repaint();
}

void gigSlot::controlMouseMove (const juce::MouseEvent& e)
{
    moveTo (e.getPosition());
}

void gigSlot::controlMouseDown (const juce::MouseEvent& e)
{
    clickAt (e.getPosition());
}

void gigSlot::clickAt (juce::Point<int> position)
{
    layoutRects();
    // Hit-tested again from the click itself, so the result does not depend on an earlier mouse
    // move.
    deleteHover = deleteRect.contains (position);
    if (deleteHover)
        deletePreset();
    else if (isLoaded())
        playThisSlot();
    else
        openBrowser();
}

void gigSlot::deletePreset()
{
    if (processor != nullptr)
    {
        // Held until the end of this block, so it covers both the switch away from the slot and
        // its clearing.
        const jAudioProcessorGigEnabled::ScopedBusy busy (*processor);
        // A slot that is playing is left for the main slot before its contents are cleared. For
        // other slots the window is only told to refresh.
        if (processor->currentSlot.load() == processor->getSlot (index))
            processor->selectMainSlot();
        else if (window != nullptr)
            window->postCommandMessage (jAudioProcessorGigEnabled::commandRefreshSlots);
        processor->clearSlot (index);
    }
    // Comes after clearSlot because renderImage reads the ids back from the processor; in the
    // other order a redraw could bring the old preset back.
    clearDisplay();
}

void gigSlot::playThisSlot()
{
    if (processor == nullptr)
        return;
    auto* mine = processor->getSlot (index);
    if (processor->currentSlot.load() != mine)
    {
        // Records the index of the slot requested before this click, so it must run before
        // requestedSlot is overwritten below.
        processor->pendingPrepareSlot.store (processor->indexOfSlot (processor->requestedSlot.load()));
        if (window != nullptr)
            window->postCommandMessage (jAudioProcessorGigEnabled::commandRefreshSlots);
    }
    processor->requestedSlot.store (mine);
}

void gigSlot::openBrowser()
{
    closeBrowser();
    const auto& makers = qv::getTitleBarDialogMakers();
    if (! makers.presetBrowser || processor == nullptr)
    {
        showAlert ("The preset manager is not available in this build.");
        return;
    }
    browser = makers.presetBrowser (parent, processor->getEngine(), this);
}

void gigSlot::closeBrowser()
{
    // The cast gives null both when no browser is left and when the component is another kind, and
    // then nothing is posted. The close is deferred because say is called by the browser, which
    // should not be closed in the middle of its own call.
    if (dynamic_cast<jpseudomodaldialog*> (browser.getComponent()) != nullptr)
        postCommandMessage (commandCloseBrowser);
}

void gigSlot::handleCommandMessage (int commandId)
{
    if (commandId == commandCloseBrowser)
    {
        if (auto* dialog = dynamic_cast<jpseudomodaldialog*> (browser.getComponent()))
        {
            // Forgotten before closing, so a closeBrowser call made during close finds nothing and
            // posts no second command.
            browser = nullptr;
            dialog->close ({}, {}, {}, {});
        }
        return;
    }
    jControl::handleCommandMessage (commandId);
}

// Resets only this button's copy and its browser; the processor's slot is left to the caller.
void gigSlot::clearDisplay()
{
    bankId = {};
    presetId = {};
    presetName = {};
    deleteHover = false;
    closeBrowser();
    refresh();
}

void gigSlot::say (const juce::String& message, const juce::var& value1, const juce::var& value2, const juce::var&)
{
    if (message != "load preset" || processor == nullptr)
        return;
    closeBrowser();
    const auto bank = value1.toString(), preset = value2.toString();
    // The copied ids are set only once the processor has accepted the preset; on failure the
    // button is cleared instead.
    if (processor->loadSlot (index, bank, preset))
    {
        bankId = bank;
        presetId = preset;
        closeBrowser();
        refresh();
    }
    else
    {
        clearDisplay();
    }
    refresh();
    // The panel's hint follows the slots.
    if (auto* p = getParentComponent())
        p->repaint();
}

//==============================================================================
// gigPanel

gigPanel::gigPanel (juce::Component* editorComponent, jAudioProcessorGigEnabled* gigProcessor,
                    juce::Component* mainWindow, bool isOverlay)
    : jControlPanel (editorComponent,
                     gigProcessor != nullptr && gigProcessor->getEngine() != nullptr
                         ? &gigProcessor->getEngine()->getResourceArchive()
                         : nullptr),
      editor (editorComponent), processor (gigProcessor), window (mainWindow), overlay (isOverlay)
{
    setGUIScaling (this, getGUIScaling (editor));

    for (int i = 0; i < 8; ++i)
    {
        slots[(size_t) i] = std::make_unique<gigSlot> (editor, processor, i, mainWindow);
        applyCommonAttributes (slots[(size_t) i].get(), nullptr);
        slots[(size_t) i]->setMapName ("slot_" + juce::String (i), 0);
    }

    descriptionLoaded = loadOwnPanel ("gigpanel.xml");
    refreshControls (false);

    exitButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    exitButton.addListener (this);
    addAndMakeVisible (exitButton);
}

gigPanel::~gigPanel()
{
    exitButton.removeListener (this);
    for (auto& s : slots)
    {
        // The control list can hold plain pointers to the slots the array owns. They are taken out
        // before the slots are destroyed, so the base class, destroyed later, finds no dangling
        // entries.
        controls.erase (std::remove (controls.begin(), controls.end(), static_cast<jControl*> (s.get())), controls.end());
        s.reset();
    }
}

void gigPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    if (isVisible())
    {
        // Four columns of a fifth of the width with five equal gaps, and two rows of a quarter of
        // the height. At 1000 by 600, c is 200, a 40, d 150 and b 50: the columns start at 40,
        // 280, 520 and 760, the rows at 87 and 250.
        const int c = W / 5, a = (W - 4 * c) / 5, d = H / 4, b = (H - 2 * d) / 6;
        for (int k = 0; k < 4; ++k)
        {
            const int x = a + k * (c + a);
            slots[(size_t) k]->setBounds (x, (int) (1.75 * b), c, d);
            slots[(size_t) k + 4]->setBounds (x, d + 2 * b, c, d);
        }
    }
    // Placed even while the panel is hidden. At 1000 by 600 the button is 240 by 30 at (380, 465),
    // below the second row, which ends at 400.
    const int bh = nint (0.05 * H), bw = nint (0.24 * W);
    exitButton.setBounds ((W - bw) / 2, nint (0.3 * H) + (H - bh) / 2, bw, bh);
}

void gigPanel::visibilityChanged()
{
    if (isVisible())
        resized();
}

bool gigPanel::anySlotLoaded() const
{
    if (processor == nullptr)
        return false;
    // Asks the processor's slots, not the buttons' copies, so the hint is right even before a
    // button has polled.
    for (int i = 0; i < 8; ++i)
    {
        const auto* s = processor->getSlot (i);
        if (s != nullptr && s->bankId.isNotEmpty() && s->presetId.isNotEmpty())
            return true;
    }
    return false;
}

void gigPanel::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setGradientFill (juce::ColourGradient (juce::Colours::black, 0.0f, 0.0f, lookColour (colourPanelId), 0.0f,
                                             (float) H, false));
    g.fillAll();
    jControlPanel::paint (g);

    if (! anySlotLoaded())
    {
        const double scale = getGUIScaling (this);
        const int band = nint (0.05 * H);
        const auto colour = isColourSpecified (colourTextId) ? findColour (colourTextId) : lookColour (colourTextId);
        g.setColour (colour);
        g.setFont (juce::Font ((float) (16.0 * scale)));
        // At a height of 600 the band is 30 high and starts at 285 + 138 = 423, which puts the
        // hint between the second row and the exit button.
        g.drawText (hintText, juce::Rectangle<int> (0, (H - band) / 2 + nint (0.23 * H), W, band),
                    juce::Justification::centred, false);
    }
}

void gigPanel::buttonClicked (juce::Button* button)
{
    if (button == &exitButton)
    {
        // The safe pointer turns null if the window has gone. Posting lets this click handler
        // return before gig mode is toggled.
        if (auto* w = window.getComponent())
            w->postCommandMessage (jAudioProcessorGigEnabled::commandToggleGigMode);
        return;
    }
    jControlPanel::buttonClicked (button);
}

void gigPanel::say (const juce::String& message, const juce::var& value1, const juce::var& value2, const juce::var&)
{
    // The first value names the EQ parameter and the second is its new setting; other messages are
    // ignored.
    if (message == "jControl" && processor != nullptr)
        processor->setEqParameter (value1.toString(), value2);
}

juce::var gigPanel::ask (const juce::String& message, const juce::var& value1, const juce::var&, const juce::var&)
{
    if (message == "jControl" && processor != nullptr)
        return processor->getEqParameter (value1.toString());
    // A void value answers unknown messages and a missing processor alike.
    return {};
}
