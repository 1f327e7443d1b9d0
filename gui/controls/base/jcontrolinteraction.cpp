/*
 * Handles a control's mouse input, its value tip and its right-click mapping menu. Mouse events
 * update the hover and button state, then go to the controlMouse hooks, and a press on a mappable
 * control is bracketed by an automation gesture. Tip text is built from binding 0 and the tip
 * formats and shown in a bubble that lives in the top-level window. A right click asks the
 * listener for the current mappings, builds the menu and turns the chosen id into a message or a
 * typed value. Hooks and listener calls may delete the control, so several paths hold a
 * SafePointer and test it before touching members again.
 */
#include "gui/controls/base/jcontrol.h"

#include "engine/audioprocessor.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
// One control's popup menu at a time in the whole process.
std::atomic<bool> mappingMenuOpen { false };

// printf-style formatting of one number with a format that comes from a GUI
// description. Only numeric conversions are applied (each one to the same
// value); "%%" gives a percent sign; anything else, including conversions that
// would read a string or a pointer, stays as written.
juce::String formatNumber (const juce::String& format, double value)
{
    // Scans the format once and rebuilds each conversion in spec from parsed parts, so the text
    // handed to snprintf has one conversion with bounded sizes. For example "%.1f dB" with -6.02
    // gives "-6.0 dB".
    juce::String out;
    auto text = format.getCharPointer();

    while (! text.isEmpty())
    {
        const auto c = text.getAndAdvance();
        if (c != '%')
        {
            out << juce::String::charToString (c);
            continue;
        }

        // Remembers the place just after the '%', so that an unsupported conversion can be rewound
        // and copied as plain text.
        auto start = text;
        std::string spec = "%";
        while (! text.isEmpty() && juce::String ("-+ #0").containsChar (*text) && spec.size() < 8)
            spec += (char) text.getAndAdvance();
        int width = 0;
        while (! text.isEmpty() && juce::CharacterFunctions::isDigit (*text))
            width = std::min (width * 10 + (int) (text.getAndAdvance() - '0'), 1000);
        // -1 means that no precision was written. A lone point, as in "%.f", counts as precision
        // 0, as in printf.
        int precision = -1;
        if (! text.isEmpty() && *text == '.')
        {
            ++text;
            precision = 0;
            while (! text.isEmpty() && juce::CharacterFunctions::isDigit (*text))
                precision = std::min (precision * 10 + (int) (text.getAndAdvance() - '0'), 1000);
        }
        // Length modifiers are dropped because the argument type is fixed below: a double, a long
        // long or an int. A copied modifier could disagree with the argument actually passed.
        while (! text.isEmpty() && juce::String ("hlLqjzt").containsChar (*text))
            ++text;

        const auto conversion = text.isEmpty() ? (juce::juce_wchar) 0 : *text;
        // Bounds the padding and the decimals. Whatever still exceeds the buffer is cut by
        // snprintf.
        width = std::min (width, 64);
        precision = std::min (precision, 32);
        if (width > 0)
            spec += std::to_string (width);
        if (precision >= 0)
            spec += "." + std::to_string (precision);

        char buffer[256] = {};
        if (conversion != 0 && juce::String ("fFeEgGaA").containsChar (conversion))
        {
            ++text;
            spec += (char) conversion;
            std::snprintf (buffer, sizeof (buffer), spec.c_str(), value);
            out << buffer;
        }
        else if (conversion != 0 && juce::String ("diouxXc").containsChar (conversion))
        {
            ++text;
            // Converting a double outside the long long range is undefined in C++, so the value is
            // limited to just inside it first, and infinities and NaN become 0. The conversion
            // then truncates: 3.9 with "%d" prints 3.
            const double limited = std::isfinite (value) ? juce::jlimit (-9.0e18, 9.0e18, value) : 0.0;
            if (conversion == 'c')
            {
                spec += 'c';
                std::snprintf (buffer, sizeof (buffer), spec.c_str(), (int) (unsigned char) (long long) limited);
            }
            else
            {
                spec += "ll";
                spec += (char) conversion;
                std::snprintf (buffer, sizeof (buffer), spec.c_str(), (long long) limited);
            }
            out << buffer;
        }
        else if (conversion == '%' && spec.size() == 1 && width == 0 && precision < 0)
        {
            ++text;
            out << "%";
        }
        else
        {
            // Not a number conversion: the '%' and whatever followed it stay.
            out << "%";
            // Scanning resumes right after the '%', so "%s" comes out as "%s" and no argument is
            // ever read for it.
            text = start;
        }
    }
    return out;
}
} // namespace

//==============================================================================
// Mouse

void jControl::mouseMove (const juce::MouseEvent& e)
{
    // The state is recorded even for a disabled control; just the hook and the tip depend on
    // enablement.
    shiftHeld = e.mods.isShiftDown();
    buttonHeld = e.mods.isLeftButtonDown();
    lastMousePosition = e.getPosition();
    hovered = true;
    if (isEnabled())
    {
        // The hook may delete this control, for instance by rebuilding the panel, so the tip is
        // shown only if the control still exists.
        juce::Component::SafePointer<jControl> self (this);
        controlMouseMove (e);
        if (self != nullptr)
            showTip();
    }
}

void jControl::mouseEnter (const juce::MouseEvent& e)
{
    shiftHeld = e.mods.isShiftDown();
    buttonHeld = e.mods.isLeftButtonDown();
    lastMousePosition = e.getPosition();
    hovered = true;
    // A repaint on entering or leaving is needed only when hovering changes the look, which an
    // emphasis of 0.01 or less does not.
    if (fHoverEmphasis > 0.01)
        refresh();
    if (isEnabled())
        controlMouseEnter (e);
}

void jControl::mouseExit (const juce::MouseEvent& e)
{
    hovered = false;
    if (fHoverEmphasis > 0.01)
        refresh();
    if (isEnabled())
    {
        juce::Component::SafePointer<jControl> self (this);
        controlMouseExit (e);
        if (self != nullptr && ! showingMappingMenu)
            deleteTipBubble();
    }
}

void jControl::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    shiftHeld = e.mods.isShiftDown();
    buttonHeld = e.mods.isLeftButtonDown();

    // A display-only control passes the press to its parent, in the parent's coordinates, before
    // its own hook runs. It returns before any gesture begins or the mapping menu opens.
    if (isDisplayOnly())
    {
        juce::Component::SafePointer<jControl> self (this);
        if (auto* parent = getParentComponent())
            parent->mouseDown (e.getEventRelativeTo (parent));
        if (self != nullptr)
            controlMouseDown (e);
        return;
    }

    // Such a control has no parameter to map, so it gets neither an automation gesture nor the
    // menu, whichever button was pressed.
    if (getValueKind() == valueKindNotMappable)
    {
        controlMouseDown (e);
        return;
    }

    if (e.mods.isRightButtonDown())
    {
        openMappingMenu (e.getPosition());
        return;
    }

    // Cleared first, so that mouseUp cannot end a gesture left over from an earlier press when the
    // listener gives no type this time. A type of 0 or more marks a gesture that mouseUp must
    // close.
    automationType = -1;
    if (listener != nullptr)
    {
        const auto answer = listener->ask ("get automation type", getMapName (0), juce::var(), juce::var());
        if (answer.isInt())
        {
            automationType = (int) answer;
            // The gesture begins before controlMouseDown, so a value the hook sends already falls
            // inside it. mouseUp mirrors this by running its hook before ending the gesture.
            if (automationType >= 0 && automationListener != nullptr)
                automationListener->beginAutomationGesture (automationType);
        }
    }
    controlMouseDown (e);
}

void jControl::mouseDrag (const juce::MouseEvent& e)
{
    buttonHeld = true;
    shiftHeld = e.mods.isShiftDown();
    lastMousePosition = e.getPosition();
    if (isEnabled())
    {
        juce::Component::SafePointer<jControl> self (this);
        controlMouseDrag (e);
        if (self != nullptr)
            showTip();
    }
}

void jControl::mouseUp (const juce::MouseEvent& e)
{
    buttonHeld = false;
    shiftHeld = e.mods.isShiftDown();
    juce::Component::SafePointer<jControl> self (this);
    if (isEnabled())
        controlMouseUp (e);
    if (self == nullptr)
        return;

    // A gesture that began is always ended, even when the control was
    // disabled meanwhile: the host would otherwise wait for its end forever.
    if (automationType >= 0)
    {
        if (automationListener != nullptr)
            automationListener->endAutomationGesture (automationType);
        automationType = -1;
    }
}

void jControl::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isEnabled())
        controlMouseDoubleClick (e);
}

void jControl::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        return;
    float dx = wheel.deltaX, dy = wheel.deltaY;
    // Undoes the system's inverted scrolling, so the hook gets the same sign for the same wheel
    // movement whatever the user's setting.
    if (wheel.isReversed)
    {
        dx = -dx;
        dy = -dy;
    }
    controlMouseWheelMove (e, dx, dy);
}

//==============================================================================
// Tips

void jControl::getDisplayedRange (double& lo, double& hi) const
{
    const auto& b = bindings.front();
    const bool tipRange = b.fTipMin != b.fTipMax;
    lo = tipRange ? b.fTipMin : b.fMin;
    hi = tipRange ? b.fTipMax : b.fMax;
}

double jControl::getDisplayedValue() const
{
    const auto& b = bindings.front();
    double p = getNormalisedValue (0);
    // Bends the normalised position with the inverse of the exponential curve in applyTypedValue;
    // the two must stay matched or a typed value would land elsewhere. With fLog 2 and p 0.5 this
    // gives ln(6.389 * 0.5 + 1) / 2, about 0.717, so a displayed range of 0 to 100 shows about
    // 71.7.
    if (! bFloatTooltipIsLog && b.fLog >= 0.01)
        p = std::log ((std::exp (b.fLog) - 1.0) * p + 1.0) / b.fLog;

    double lo = 0.0, hi = 0.0;
    getDisplayedRange (lo, hi);
    return (double) (float) (lo + (hi - lo) * p);
}

juce::String jControl::makeTipText()
{
    const auto& v = bindings.front().value;

    // An integer value is an index into tipformat_integer. Without a list, tipformat is returned
    // as written, with no number put in. An index outside the list gives an empty text, which
    // makes showTip remove the bubble, unless the list has one line and usesSingleTipLine lets it
    // serve for every value.
    if (v.isInt() || v.isInt64())
    {
        const int n = tipformat_integer.size();
        const auto index = (juce::int64) v;
        if (n == 0 && tipformat.isNotEmpty())
            return tipformat;
        if (index >= 0 && index < n)
            return tipformat_integer[(int) index];
        if (n == 1 && usesSingleTipLine (1))
            return tipformat_integer[0];
        return {};
    }

    if (v.isDouble())
    {
        const float x = (float) getDisplayedValue();

        if (tipformat.containsIgnoreCase ("jGain2Db"))
        {
            // Turns a linear gain into decibels: 8.656 * ln(x) is close to 20 * log10(x), so 0.5
            // gives about -6.0. Zero and negative gains have no logarithm; they start at the
            // lowest float and end at the floor of -120.
            float d = x > 0.0f ? std::log (x) * 4.328f * 2.0f : std::numeric_limits<float>::lowest();
            d = std::max (d, -120.0f);
            // The marker is removed and the rest is an ordinary number format: "jGain2Db %.1f dB"
            // becomes "%.1f dB".
            const auto format = tipformat.replace ("jGain2Db", "", true).trim();
            return formatNumber (format, (double) d);
        }
        return formatNumber (tipformat, (double) x);
    }

    if (v.isString() && tipformat.containsIgnoreCase ("%s"))
        return tipformat.replace ("%s", v.toString(), true);

    return tipformat;
}

juce::AttributedString jControl::makeTipAttributedText (const juce::String& tipText)
{
    const auto text = tipText.replace ("<BETA>", "", true);
    juce::String title = text, body;
    // The first '^' parts the bold title from the dimmer body; without one the whole text is the
    // title. The notification goes after the body, or takes its place when there is none.
    const int caret = text.indexOfChar ('^');
    if (caret >= 0)
    {
        title = text.substring (0, caret);
        body = text.substring (caret + 1);
    }

    if (notificationText.isNotEmpty())
        body = body.isEmpty() ? notificationText : body + "\n\n" + notificationText;

    const float height = (float) (getGUIScaling (this) * 13.0);
    const auto colour = findColour (juce::TooltipWindow::textColourId);

    juce::AttributedString as;
    as.append (title, juce::Font (height, juce::Font::bold), colour);
    if (body.isNotEmpty())
        as.append ("\n\n" + body, juce::Font (height), colour.withAlpha (colour.getFloatAlpha() * 0.75f));
    return as;
}

juce::Component* jControl::findTopLevelWindow (juce::Component* component)
{
    // The search starts at the component itself and the nearest match wins. If no ancestor carries
    // the ID, the topmost component is used, so the result is null only for a null argument.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (c->getComponentID() == "KVTTLW")
            return c;
    return component != nullptr ? component->getTopLevelComponent() : nullptr;
}

juce::Rectangle<int> jControl::computeTipTarget (int& sideOut)
{
    auto* top = findTopLevelWindow (this);
    // Goes through screen coordinates, because the control can sit several levels below the window
    // that holds the bubble. The returned target is a 2 by 2 spot at the control's vertical
    // middle.
    const auto bounds = top != nullptr ? top->getLocalArea (nullptr, getScreenBounds()) : getBounds();
    const int left = bounds.getX(), width = bounds.getWidth();
    const int y = bounds.getY() + bounds.getHeight() / 2;
    int x;

    if (tipSideFixed)
    {
        sideOut = tipSide;
        x = tipSide == 1 ? left + width - 16 : left + width + 16;
    }
    else
    {
        const int mx = top != nullptr ? top->getLocalPoint (this, lastMousePosition).x : lastMousePosition.x;
        // Side 1 puts the target 16 pixels left of the control, side 2 the same distance right of
        // it. At scale 1, a mouse at x 300 in the window selects side 1 and one at x 200 side 2.
        if (mx >= left && mx >= 270.0 * getGUIScaling (this))
        {
            sideOut = 1;
            x = left - 16;
        }
        else
        {
            sideOut = 2;
            x = left + width + 16;
        }
    }
    return { x, y, 2, 2 };
}

void jControl::showTip()
{
    if (! tipsEnabled)
        return;

    juce::Component::SafePointer<jControl> self (this);
    // Replaced on each call, even when no tip follows. Its callback can outlive the control, so it
    // captures a SafePointer instead of this.
    mouseExitEnforcer = std::make_unique<ScopedMouseExitEnforcer> (*this, [self]
    {
        if (self != nullptr)
            self->deleteTipBubble();
    });

    // A void value means the parameter has not been answered yet, so there is nothing to display.
    // Any bubble still open is removed, as it would show outdated text.
    const auto& v = bindings.front().value;
    if ((tipformat.isEmpty() && tipformat_integer.isEmpty()) || v.isVoid() || v.isUndefined())
    {
        deleteTipBubble();
        return;
    }

    const auto text = makeTipText();
    if (text.isEmpty())
    {
        deleteTipBubble();
        return;
    }

    const auto attributed = makeTipAttributedText (text);
    ensureTipBubble();
    if (tipBubble == nullptr)
        return;

    int side = 2;
    const auto target = computeTipTarget (side);
    tipBubble->showText (target, attributed, getTipDelayMs(), side);
}

void jControl::refreshTip()
{
    if (tipBubble != nullptr)
        showTip();
}

void jControl::showMessageBubble (const juce::String& text, juce::Point<int> position)
{
    ensureTipBubble();
    if (tipBubble == nullptr)
        return;

    auto* top = tipBubble->getParentForBubble();
    juce::AttributedString as;
    as.append (text, juce::Font ((float) (getGUIScaling (this) * 13.0)), findColour (juce::TooltipWindow::textColourId));
    // The position arrives in this control's coordinates, while the bubble is placed in those of
    // its window.
    auto p = top != nullptr ? top->getLocalPoint (this, position) : position;
    p += juce::Point<int> (20, 20);
    tipBubble->showText ({ p.x, p.y, 2, 2 }, as, getTipDelayMs(), 0);
}

void jControl::deleteTipBubble()
{
    if (auto* bubble = tipBubble.getComponent())
    {
        // The pointer is cleared before the delete, so a nested call made while the bubble is
        // being destroyed finds nothing left to delete.
        tipBubble = nullptr;
        delete bubble;
    }
}

void jControl::ensureTipBubble()
{
    auto* top = findTopLevelWindow (this);
    // The control may have moved to another window since the bubble was made. A bubble belongs to
    // one window, so it is then replaced rather than moved.
    if (tipBubble != nullptr && tipBubble->getParentForBubble() != top)
        deleteTipBubble();
    if (tipBubble == nullptr && top != nullptr)
        tipBubble = new jBubbleMessageComponent (top);
}

void jControl::showTipNow()
{
    if (auto* bubble = tipBubble.getComponent())
        bubble->showImmediately();
}

//==============================================================================
// Mapping menu

bool jControl::isAnyMappingMenuOpen()
{
    return mappingMenuOpen.load();
}

void jControl::setMappingMenuOpen (bool isOpen)
{
    mappingMenuOpen.store (isOpen);
}

void jControl::openMappingMenu (juce::Point<int> mousePosition)
{
    if (isAnyMappingMenuOpen())
        return;
    // Claimed before anything else, so a second right click during the listener calls below is
    // refused. Every early return must release it again, or no control in the process could open a
    // menu any more.
    setMappingMenuOpen (true);

    if (listener == nullptr || automationListener == nullptr)
    {
        setMappingMenuOpen (false);
        return;
    }

    juce::Component::SafePointer<jControl> self (this);
    showMessageBubble (automationHelpText, mousePosition);

    auto menu = buildMappingMenu();
    // Building the menu asks the listener, which may delete this control. Releasing the flag still
    // works then, because setMappingMenuOpen is static.
    if (self == nullptr || menu == nullptr)
    {
        setMappingMenuOpen (false);
        return;
    }

    // JUCE drops the callback without calling it when it shows no window (an
    // empty menu): the guard then ends the menu as if it had been dismissed.
    struct menuEnd
    {
        juce::Component::SafePointer<jControl> control;
        bool done = false;

        void finish (int result)
        {
            if (done)
                return;
            done = true;
            // The control may have gone while the menu was open; the flag is then still released.
            // It is released last, so no other menu can open while the result is being handled.
            // Result 0 matches no menu id and changes nothing.
            if (auto* c = control.getComponent())
            {
                c->showingMappingMenu = false;
                c->deleteTipBubble();
                c->handleMappingMenuResult (result);
            }
            setMappingMenuOpen (false);
        }
        ~menuEnd() { finish (0); }
    };
    auto end = std::make_shared<menuEnd>();
    end->control = this;
    showingMappingMenu = true;
    // The enforcer's callback deletes the bubble, and here the bubble holds the help text that
    // must stay while the mouse is over the menu.
    mouseExitEnforcer.reset();

    menu->showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this)
                                                   .withTargetScreenArea ({ localPointToGlobal (mousePosition), { 1, 1 } }),
                         [end] (int result) { end->finish (result); });
}

std::unique_ptr<juce::PopupMenu> jControl::buildMappingMenu()
{
    if (listener == nullptr || automationListener == nullptr)
        return nullptr;

    auto menu = std::make_unique<juce::PopupMenu>();
    const auto name = getMapName (0);
    juce::Component::SafePointer<jControl> self (this);

    // An item from an earlier menu may still exist and points at typedValue. Detaching it keeps it
    // from overwriting the value the new item is about to edit.
    if (auto* old = typedEntryItem.getComponent())
        old->setTarget (nullptr);
    typedEntryItem = nullptr;

    // Typed entry works on continuous values only. The item writes its result into typedValue, and
    // handleMappingMenuResult reads it from there when the menu reports menuTypedValue, so
    // typedValue must stay valid as long as the item can write to it.
    if (allowsTypedEntry() && bindings.front().value.isDouble())
    {
        double lo = 0.0, hi = 0.0;
        getDisplayedRange (lo, hi);
        typedValue = (float) getDisplayedValue();
        auto item = std::make_unique<TEcustomcomponent> ((float) lo, (float) hi,
                                                         typedValue, &typedValue, (float) getGUIScaling (this));
        typedEntryItem = item.get();
        menu->addCustomItem (menuTypedValue, std::move (item), nullptr, "Set value");
        menu->addSeparator();
    }

    if (automationListener->isPluginInstance())
    {
        const auto answer = listener->ask ("get automation type", name, juce::var(), juce::var());
        if (self == nullptr)
            return nullptr;
        // -1 stands for no mapping: no name is then ticked and the remove entry is greyed out.
        const int current = answer.isInt() ? (int) answer : -1;

        juce::PopupMenu sub;
        sub.addItem (menuRemoveAutomation, "Remove automation name mapping", current >= 0);
        sub.addSeparator();
        const int count = getAutomationTypeCount();
        // The item id carries the type: type 3 gets id 1003, and handleMappingMenuResult subtracts
        // the base again. It accepts ids up to 1999, which leaves room for types 0 to 999.
        for (int i = 0; i < count; ++i)
            sub.addItem (menuFirstAutomationType + i, "\"" + getAutomationTypeName (i) + "\"", true, i == current);
        menu->addSubMenu ("Host automation mapping...", sub, true);
        menu->addSeparator();
    }

    const auto midiEnabled = listener->ask ("jControl", "midi_mapping_enabled", juce::var(), juce::var());
    if (self == nullptr)
        return nullptr;
    if ((midiEnabled.isInt() || midiEnabled.isInt64()) && (juce::int64) midiEnabled == 1)
    {
        const auto mapping = listener->ask ("get midi automation string", name, juce::var(), juce::var()).toString();
        if (self == nullptr)
            return nullptr;

        juce::PopupMenu sub;
        if (mapping.isNotEmpty())
            sub.addItem (menuRemoveMidiMapping, "Remove midi mapping for this control: " + mapping, true);
        else
            sub.addItem (menuRemoveMidiMapping, "Remove midi mapping for this control", false);
        sub.addSeparator();
        // Creating is offered only while no mapping exists, so an existing one has to be removed
        // first.
        sub.addItem (menuCreateMidiMapping, "Create midi mapping for this control", mapping.isEmpty());
        menu->addSubMenu ("MIDI mapping...", sub, true);
    }

    return menu;
}

void jControl::handleMappingMenuResult (int result)
{
    // Handled ahead of the listener test because applyTypedValue works on the binding itself.
    if (result == menuTypedValue)
    {
        applyTypedValue (typedValue);
        return;
    }

    if (listener == nullptr)
        return;

    const auto name = getMapName (0);
    if (result >= menuFirstAutomationType && result <= 1999)
        listener->say ("set automation type", name, result - menuFirstAutomationType, bindings.front().value);
    else if (result == menuRemoveAutomation)
        listener->say ("remove automation type", name, juce::var(), juce::var());
    else if (result == menuRemoveMidiMapping)
        listener->say ("remove midi mapping", name, juce::var(), juce::var());
    else if (result == menuCreateMidiMapping)
        listener->say ("create midi mapping", name, getMappingKind(), juce::var());
}

void jControl::applyTypedValue (float typed)
{
    auto& b = bindings.front();
    double lo = 0.0, hi = 0.0;
    getDisplayedRange (lo, hi);

    // The position is found within the displayed range, then applied to fMin..fMax, which may
    // differ. With a tip range of 0 to 100, parameter limits 0 to 1 and no curve, typing 25 stores
    // 0.25. An empty range gives position 0 instead of a division by zero, and a reversed one
    // works because both differences change sign.
    float p = hi != lo ? (float) (((double) typed - lo) / (hi - lo)) : 0.0f;
    if (! bFloatTooltipIsLog && b.fLog >= 0.01)
    {
        const float curve = (float) b.fLog;
        p = (std::exp (curve * p) - 1.0f) / (std::exp (curve) - 1.0f);
    }
    // Limited after the curve, so a typed 150 in a range of 0 to 100 ends at the range's end.
    p = juce::jlimit (0.0f, 1.0f, p);

    // The binding is updated before the repaint and the send, so both work with the new value.
    b.value = b.fMin + (b.fMax - b.fMin) * (double) p;
    refresh();
    sendValue (true, 0);
}

//==============================================================================
// Typed entry

TEcustomcomponent::TEcustomcomponent (float minimum, float maximum, float* targetValue, float scale)
    : TEcustomcomponent (minimum, maximum, targetValue != nullptr ? *targetValue : minimum, targetValue, scale)
{
}

// Passing false turns off automatic triggering, so a click on the item, for instance to reach the
// editor, does not close the menu; that is left to trigger().
TEcustomcomponent::TEcustomcomponent (float minimum, float maximum, float initial, float* targetValue, float scale)
    : juce::PopupMenu::CustomComponent (false),
      minValue (minimum),
      maxValue (maximum),
      pendingValue (initial),
      initialValue (initial),
      target (targetValue)
{
    editor.setFont (juce::Font (scale * 12.0f));
    editor.setJustification (juce::Justification::centred);
    editor.setInputRestrictions (10, "+-0123456789.");
    editor.setText (juce::String (initialValue), false);
    editor.addListener (this);
    addAndMakeVisible (editor);

    label = "Set value (" + juce::String (minValue) + " - " + juce::String (maxValue) + "):";
}

TEcustomcomponent::~TEcustomcomponent()
{
    editor.removeListener (this);
}

void TEcustomcomponent::getIdealSize (int& idealWidth, int& idealHeight)
{
    int w = 0, h = 0;
    getLookAndFeel().getIdealPopupMenuItemSize (label, false, -1, w, h);
    // Only the height follows the look and feel; the width it proposes for the label is ignored.
    idealWidth = 176;
    idealHeight = h;
}

void TEcustomcomponent::resized()
{
    // The editor takes 64 pixels with a margin of 4 at the right, and the label stops 4 pixels
    // before it. At 176 by 20 the editor spans 108 to 172 and the label 25 to 104.
    editor.setBounds (getWidth() - 68, 0, 64, getHeight());
    labelX = (int) (getHeight() * 1.25);
    labelWidth = getWidth() - labelX - 72;
}

void TEcustomcomponent::paint (juce::Graphics& g)
{
    juce::Colour textColour = findColour (juce::PopupMenu::textColourId);
    if (isItemHighlighted())
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (1, 1, std::max (0, getWidth() - 2), std::max (0, getHeight() - 2));
        textColour = findColour (juce::PopupMenu::highlightedTextColourId);
    }

    g.setColour (textColour);
    g.setFont (getLookAndFeel().getPopupMenuFont());
    // The label is squeezed to as little as half its width to stay on one line, since the range in
    // it can be long.
    g.drawFittedText (label, labelX, 0, std::max (0, labelWidth), getHeight(),
                      juce::Justification::centredLeft, 1, 0.5f);
}

void TEcustomcomponent::textEditorTextChanged (juce::TextEditor&)
{
    // Text that does not start with a number, such as an empty field or a lone "-", reads as 0.
    pendingValue = editor.getText().getFloatValue();
}

void TEcustomcomponent::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // The editor reports text changes asynchronously; a return right after
    // typing must still see the last character.
    pendingValue = editor.getText().getFloatValue();
    float value = pendingValue;
    if (value > maxValue)
        value = maxValue;
    if (value < minValue)
        value = minValue;
    if (value != pendingValue)
    {
        pendingValue = value;
        // Shows the adjusted number without a change notification, as pendingValue already holds
        // it.
        editor.setText (juce::String (pendingValue), false);
    }
    // The target is null once the control has detached this item; the entry is then dropped but
    // the menu still closes.
    if (target != nullptr)
        *target = pendingValue;
    trigger();
}

void TEcustomcomponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    // Escape triggers the item too, so the menu reports menuTypedValue and the control applies
    // what typedValue holds. Writing the initial value first discards the edit.
    if (target != nullptr)
        *target = initialValue;
    trigger();
}

void TEcustomcomponent::trigger()
{
    // Comes last in both key handlers, after the target is written, because the menu's result
    // makes the control read that value.
    if (onTrigger)
        onTrigger();
    else
        triggerMenuItem();
}
