/*
 * Forms the base of GUI controls, which hold values, draw them and exchange them with a listener.
 * Incoming values run from the poll timer or pullValue through pollBinding and updateValue into a
 * binding; a change marks the image stale, and the next paint renders it into controlImage.
 * Outgoing values go through sendValue, which then lets the panel refresh its controls. Calls to
 * the listener or to valueChanged can delete the control, so code that goes on after them checks a
 * SafePointer first. Further timers poll the notification text and the enablement and drive the
 * pulse.
 */
#include "gui/controls/base/jcontrol.h"

#include "presets/imageeffects.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/controls/base/notificationqueue.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// Component helpers

namespace
{
const juce::Identifier guiScalingProperty ("GUISCALING");
const juce::Identifier guiPlatformProperty ("GUIPLATFORM");

// The property on the component or its nearest ancestor that has it, cached
// on the component once found on an ancestor.
const juce::var* findInheritedProperty (juce::Component* component, const juce::Identifier& name)
{
    if (component == nullptr)
        return nullptr;

    for (auto* c = component; c != nullptr; c = c->getParentComponent())
    {
        if (auto* found = c->getProperties().getVarPointer (name))
        {
            if (c != component)
            {
                // The copy ends later searches at this component, and from then on it answers in
                // place of the ancestor's value. The pointer is fetched anew so that it refers to
                // the component's own property.
                component->getProperties().set (name, *found);
                return component->getProperties().getVarPointer (name);
            }
            return found;
        }
    }
    return nullptr;
}
} // namespace

double getGUIScaling (juce::Component* component)
{
    if (auto* v = findInheritedProperty (component, guiScalingProperty))
    {
        const double scale = (double) *v;
        // A missing, zero, negative or non-finite scale falls through to 1, so callers can
        // multiply by the result or divide by it.
        if (std::isfinite (scale) && scale > 0.0)
            return scale;
    }
    return 1.0;
}

void setGUIScaling (juce::Component* component, double factor)
{
    if (component != nullptr)
        component->getProperties().set (guiScalingProperty, factor);
}

int getGUIPlatform (juce::Component* component)
{
    if (auto* v = findInheritedProperty (component, guiPlatformProperty))
        return (int) *v;
    return 0;
}

bool hasTransformedAncestor (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (c->isTransformed())
            return true;
    return false;
}

// Builds the path from the outermost parent inwards: the third child of a panel that is itself the
// first child of the window gives 0, 2. The root adds no entry, so a component without a parent
// has an empty path.
void computeIndexPath (juce::Component* component, std::vector<int>& path)
{
    path.clear();
    for (auto* c = component; c != nullptr && c->getParentComponent() != nullptr; c = c->getParentComponent())
        path.insert (path.begin(), c->getParentComponent()->getIndexOfChildComponent (c));
}

//==============================================================================
// Construction

jControl::jControl()
{
    // One binding exists from the start, so the first one can be used without a check; setMapName
    // adds further ones.
    bindings.emplace_back();
    setOpaque (false);
}

jControl::~jControl()
{
    // The typed-entry item is held through a safe pointer and may outlive the control, so its
    // target is cleared before the control goes.
    if (auto* item = typedEntryItem.getComponent())
        item->setTarget (nullptr);
    deleteTipBubble();
    mouseExitEnforcer.reset();
    stopTimer (valuePollTimerId);
    stopTimer (notificationPollTimerId);
    stopTimer (enablementPollTimerId);
    stopTimer (attentionPulseTimerId);
}

TEcustomcomponent* jControl::getTypedEntryItem() const
{
    return typedEntryItem.getComponent();
}

//==============================================================================
// Default virtual operations

void jControl::paintAttentionPulse (juce::Graphics& g)
{
    if (notificationText.isEmpty())
    {
        // Without a text the phase and the clock are kept at the start, so that the next
        // notification begins with a full pulse.
        pulsePhase = 0.0;
        lastPulseTime = juce::Time::currentTimeMillis();
        return;
    }

    const auto now = juce::Time::currentTimeMillis();
    // The limit keeps a clock that steps back from reversing the pulse and lets a long pause count
    // as one second at most. At 0.000785 per millisecond a cycle lasts about 1.27 s.
    const auto dt = juce::jlimit<juce::int64> (0, 1000, now - lastPulseTime);
    lastPulseTime = now;
    pulsePhase += (double) dt * 0.000785;
    if (pulsePhase >= 1.0)
        pulsePhase = 0.0;

    // The frame thins from 13 to 1 while it grows more opaque: at phase 0.5 it is 7 thick with an
    // alpha of 0.375 x 0.5, about 0.19.
    const double e = juce::jlimit (0.0, 1.0, 1.5 * pulsePhase * pulsePhase);
    const double thickness = (1.0 - pulsePhase) * 12.0 + 1.0;
    const float w = (float) controlImage.getWidth();
    const float h = (float) controlImage.getHeight();

    g.setColour (juce::Colours::white.withAlpha ((float) (e * 0.5)));
    g.drawRect (juce::Rectangle<float> ((float) (1.5 - thickness / 2.0), (float) (1.5 - thickness / 2.0),
                                        w - 2.0f + (float) thickness, h - 2.0f + (float) thickness),
                (float) thickness);
}

bool jControl::usesSingleTipLine (int) { return false; }
bool jControl::allowsTypedEntry() { return false; }
int jControl::getValueKind() { return valueKindNotMappable; }
int jControl::getTipDelayMs() { return 1000; }
void jControl::timerHook (int) {}
bool jControl::refreshWhenUnchanged() { return false; }
bool jControl::isDisplayOnly() { return false; }
bool jControl::followsSiblingChanges (jControl*) { return false; }
void jControl::fontChanged() {}
void jControl::reload() {}
void jControl::valueChanged() {}
void jControl::paintOverlay (juce::Graphics&) {}
void jControl::controlMouseMove (const juce::MouseEvent&) {}
void jControl::controlMouseEnter (const juce::MouseEvent&) {}
void jControl::controlMouseExit (const juce::MouseEvent&) {}
void jControl::controlMouseDown (const juce::MouseEvent&) {}
void jControl::controlMouseDrag (const juce::MouseEvent&) {}
void jControl::controlMouseUp (const juce::MouseEvent&) {}
void jControl::controlMouseDoubleClick (const juce::MouseEvent&) {}
void jControl::controlMouseWheelMove (const juce::MouseEvent&, float, float) {}
void jControl::clearHighlight() {}
void jControl::descriptionApplied() {}

bool jControl::acceptsTouchGestures()
{
    return ! isDisplayOnly();
}

//==============================================================================
// Bindings

void jControl::setMapName (const juce::String& name, int n)
{
    // An index equal to the count appends one binding, while a larger one is refused, so names
    // have to be set in ascending order without gaps. An empty name leaves the present one in
    // place.
    if (name.isEmpty() || n < 0 || n > (int) bindings.size())
        return;
    if (n == (int) bindings.size())
        bindings.emplace_back();
    bindings[(size_t) n].mapName = name;
}

juce::String jControl::getMapName (int n) const
{
    if (n < 0 || n >= (int) bindings.size())
        return {};
    return bindings[(size_t) n].mapName;
}

juce::var jControl::getBindingValue (const juce::String& name)
{
    for (auto& b : bindings)
    {
        if (! b.mapName.equalsIgnoreCase (name))
            continue;

        // Reading a value also reports its position to the automation listener, so this is no
        // plain getter. The first binding whose name matches, whatever its case, answers.
        if (automationType >= 0 && automationListener != nullptr && ! bindings.empty())
        {
            const auto& b0 = bindings.front();
            double x = 0.0;
            bool report = true;
            if (b.value.isDouble())
                x = b0.fMax != b0.fMin ? ((double) b.value - b0.fMin) / (b0.fMax - b0.fMin) : 0.5;
            else if (b.value.isInt())
                x = b0.iMax != b0.iMin ? ((double) (int) b.value + 0.5 - b0.iMin) / (double) (b0.iMax - b0.iMin)
                                       : 0.5;
            else
                report = false;

            if (report)
                automationListener->automationValueChanged (automationType, (float) juce::jlimit (0.0, 1.0, x));
        }
        return b.value;
    }
    return {};
}

// The result is not limited to 0..1: a display-only control may hold 12 in a range of 0 to 10,
// which gives 1.2. An unknown binding or an empty range gives the middle, 0.5.
double jControl::getNormalisedValue (int n) const
{
    if (n < 0 || n >= (int) bindings.size())
        return 0.5;
    const auto& b = bindings[(size_t) n];
    if (b.fMax == b.fMin)
        return 0.5;
    return ((double) b.value - b.fMin) / (b.fMax - b.fMin);
}

double jControl::getNormalisedValueClamped (int n) const
{
    if (n < 0 || n >= (int) bindings.size())
        return 0.5;
    const auto& b = bindings[(size_t) n];
    if (b.fMax == b.fMin)
        return 0.5;
    // The limits are sorted because a range may run downwards, and jlimit needs the lower one
    // first. With fMin 10 and fMax 0, a value of 12 is limited to 10 and gives 0.
    const double v = juce::jlimit (std::min (b.fMin, b.fMax), std::max (b.fMin, b.fMax), (double) b.value);
    return (v - b.fMin) / (b.fMax - b.fMin);
}

double jControl::denormalise (double p, int n) const
{
    if (n < 0 || n >= (int) bindings.size())
        return 0.0;
    const auto& b = bindings[(size_t) n];
    // This also holds for a range that runs downwards: with fMin 10 and fMax 0, a p of 0.25 gives
    // 7.5. Neither p nor the result is limited.
    return b.fMin + p * (b.fMax - b.fMin);
}

// Takes the value from the caller instead of the binding, so it may lie between two steps: 2.5 in
// a range of 1 to 5 gives 0.375.
double jControl::getNormalisedIntValue (double v, int n) const
{
    if (n < 0 || n >= (int) bindings.size())
        return 0.5;
    const auto& b = bindings[(size_t) n];
    if (b.iMax == b.iMin)
        return 0.5;
    const double lo = std::min (b.iMin, b.iMax), hi = std::max (b.iMin, b.iMax);
    return (juce::jlimit (lo, hi, v) - b.iMin) / (double) (b.iMax - b.iMin);
}

double jControl::denormaliseInt (double p, int n) const
{
    if (n < 0 || n >= (int) bindings.size())
        return 0.0;
    const auto& b = bindings[(size_t) n];
    // The result is not rounded: p 0.3 in a range of 1 to 5 gives 2.2, and the caller has to
    // choose the whole step.
    return b.iMin + p * (double) (b.iMax - b.iMin);
}

int jControl::getMappingKind()
{
    return isDisplayOnly() ? valueKindNotMappable : getValueKind();
}

//==============================================================================
// Value transport

void jControl::sendValue (bool onlyAffected, int n)
{
    if (listener == nullptr)
        return;

    // getBindingValue runs before say is entered, so the automation listener hears of the value
    // before the listener does.
    const auto name = getMapName (n);
    juce::Component::SafePointer<jControl> self (this);
    listener->say ("jControl", name, getBindingValue (name), juce::var());

    // The listener may have rebuilt the panel and deleted this control.
    if (self == nullptr)
        return;

    if (auto* panel = getParentPanel())
        panel->refreshControls (onlyAffected);
}

void jControl::pullValue()
{
    pollBinding (0);
}

void jControl::pollBinding (int n)
{
    if (listener == nullptr)
        return;
    const auto name = getMapName (n);
    if (name.isEmpty())
        return;
    // The answer is stored by name and not by index, so it reaches every binding that has this
    // name.
    updateValue (name, listener->ask ("jControl", name, juce::var(), juce::var()));
}

void jControl::updateValue (const juce::String& name, const juce::var& value)
{
    // A void value means that there was no answer; the stored value and the image stay as they
    // are.
    if (value.isVoid())
        return;

    // The loop goes on after a match, since several bindings may share a name; valueChanged then
    // runs once for each of them.
    for (size_t i = 0; i < bindings.size(); ++i)
    {
        if (! bindings[i].mapName.equalsIgnoreCase (name))
            continue;

        auto& b = bindings[i];

        if (value.isDouble())
        {
            const double lo = std::min (b.fMin, b.fMax), hi = std::max (b.fMin, b.fMax);
            const double newValue = (double) value;
            bool needsImage = ! (b.value == value) || refreshWhenUnchanged();

            if (b.fMin != b.fMax)
            {
                const double old = (double) b.value;
                // When the old and the new value lie beyond the same limit the picture would not
                // change: in a range of 0 to 10, going from 12 to 15 leaves the display at its
                // end. Then only refreshWhenUnchanged can ask for a new image.
                if ((old > hi && newValue > hi) || (old < lo && newValue < lo))
                    needsImage = refreshWhenUnchanged();
            }

            double stored = newValue;
            // A display-only control keeps the value as it came, even outside its range, which is
            // why getNormalisedValueClamped exists. Other controls store the limited value.
            if (! isDisplayOnly() && b.fMin != b.fMax)
                stored = juce::jlimit (lo, hi, newValue);
            b.value = stored;

            if (needsImage)
                refresh();
            if (isDisplayOnly() && tipBubble != nullptr)
                showTip();
        }
        else if (value.isInt())
        {
            int v = (int) value;
            if (v < b.iMin)
                v = b.iMin;
            else if (v > b.iMax)
                v = b.iMax;

            // Compared after clamping: a repeated out-of-range value lands on
            // the same limit and needs no new image.
            if (! b.value.isInt() || (int) b.value != v)
            {
                b.value = v;
                refresh();
            }
        }
        else if (value.isString())
        {
            if (b.value.toString() != value.toString())
            {
                b.value = value;
                refresh();
            }
        }
        else if (value.isBool())
        {
            // Nothing to store: a truth value carries no position.
        }
        else if (value.isUndefined() || value.isBinaryData())
        {
            // These kinds are not compared with the stored value, so each arrival causes a new
            // image.
            b.value = value;
            refresh();
        }
        else
        {
            // Another kind, such as an array or an object, ends the whole update without a call to
            // valueChanged.
            return;
        }

        // An override of valueChanged may delete this control; the loop must then end before it
        // touches the bindings again.
        juce::Component::SafePointer<jControl> self (this);
        valueChanged();
        if (self == nullptr)
            return;
    }
}

//==============================================================================
// Appearance

void jControl::refresh()
{
    // The mark is set even when a dialog covers the control and the repaint is skipped, so that
    // the next paint, whenever it comes, renders the current value.
    imageStale = true;
    if (! isCoveredByDialog())
        repaint();
}

void jControl::markImageStale()
{
    imageStale = true;
    repaint();
}

bool jControl::isCoveredByDialog()
{
    // The cheap test comes first, so the path is computed only while some area is covered.
    if (getCoveringAreas().empty())
        return false;
    // Siblings brought to the front change the order without telling this
    // control, so the path is taken afresh (a short walk up the tree).
    computeIndexPath (this, indexPath);
    return qv::isCoveredByDialog (*this, indexPath);
}

void jControl::applyHoverEmphasis()
{
    if (! controlImage.isValid())
        return;

    const double k = 1.0 + fHoverEmphasis;
    juce::Image::BitmapData data (controlImage, juce::Image::BitmapData::readWrite);

    // Premultiplied pixels: scaling the three colour bytes by one factor keeps
    // hue and saturation; brightness (the largest channel over alpha) is
    // capped at full, so the largest byte never passes alpha.
    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            auto* p = data.getPixelPointer (x, y);
            if (controlImage.getFormat() == juce::Image::ARGB)
            {
                auto* px = reinterpret_cast<juce::PixelARGB*> (p);
                const int a = px->getAlpha();
                const int r = px->getRed(), gr = px->getGreen(), bl = px->getBlue();
                const int mx = std::max ({ r, gr, bl });
                if (mx == 0 || a == 0)
                    continue;
                // With an emphasis of 0.2 and alpha 200, a pixel of 100, 50, 0 becomes 120, 60, 0.
                // For 190, 95, 0 the largest byte would reach 228, so it stops at 200, the factor
                // drops to about 1.05 and the result is 200, 100, 0.
                const double newMax = std::min ((double) a, mx * k);
                const double f = newMax / mx;
                auto scaleByte = [f, a] (int c) { return (juce::uint8) juce::jlimit (0, a, juce::roundToInt (c * f)); };
                px->setARGB ((juce::uint8) a, scaleByte (r), scaleByte (gr), scaleByte (bl));
            }
            else
            {
                auto c = data.getPixelColour (x, y);
                const float bright = c.getBrightness();
                data.setPixelColour (x, y, c.withBrightness (std::min (1.0f, (float) (bright * k))));
            }
        }
    }
}

void jControl::paint (juce::Graphics& g)
{
    // There is no image to draw into until resized has run once.
    if (! imageAllocated)
        return;

    if (imageStale)
    {
        // The poll timer rests while the image is rendered and starts anew afterwards, so the
        // interval counts from the end of the rendering and a slow image leaves time for other
        // messages.
        stopTimer (valuePollTimerId);
        renderImage();
        // The emphasis is written into controlImage itself, so it may only follow a fresh
        // rendering; applied again to the same image it would brighten it twice.
        if (fHoverEmphasis >= 0.01 && hovered)
            applyHoverEmphasis();
        if (iTimer > 0)
            startTimer (valuePollTimerId, iTimer);
        imageStale = false;
    }

    // The fade is applied as the image is drawn, so a change of enablement needs a repaint but no
    // new rendering.
    if (! isEnabled())
        g.setOpacity ((float) fEnablementFadeCoeff);

    g.drawImageAt (controlImage, 0, 0);
    paintAttentionPulse (g);
    paintOverlay (g);
}

void jControl::resized()
{
    controlImage = createSoftwareImage (getWidth(), getHeight(), true);
    imageAllocated = true;
    refresh();
}

void jControl::moved()
{
    // The cached backdrop shows what lay behind the old position, so it is dropped before the new
    // image is made.
    backdropImage = juce::Image();
    refresh();
}

void jControl::parentHierarchyChanged()
{
    computeIndexPath (this, indexPath);
}

bool jControl::hitTest (int, int)
{
    // The whole rectangle takes the mouse, including transparent parts of the image.
    return true;
}

void jControl::enablementChanged()
{
    repaint();
}

void jControl::handleCommandMessage (int commandId)
{
    // Command 1, when posted, sends the first binding's value from the message loop instead of
    // from within the caller's own call.
    if (commandId == 1)
        sendValue (true, 0);
}

void jControl::adjustImageColours (juce::Image& image, int width, int height)
{
    const auto& d = description;
    if (! d.hasColourAdjustment() || ! image.isValid())
        return;

    // An adjustment that is switched off is passed as its neutral value, 0 for the hue blend and 1
    // for the factors, whatever number the description holds for it.
    colouriseImage (image, 0, 0, width, height, d.getNewHueColour(),
                    d.bEnableNewHue ? (float) d.fBlendNewHue : 0.0f,
                    d.bEnableSaturation ? (float) d.fSaturation : 1.0f,
                    d.bEnableColouredExposure ? (float) d.fColouredExposure : 1.0f,
                    d.bEnableOverallExposure ? (float) d.fOverallExposure : 1.0f,
                    d.bEnableTransparencyAdjust ? (float) d.fTransparencyAdjustFactor : 1.0f);
}

void jControl::drawBackdrop (juce::Image& image)
{
    if (! image.isValid())
        return;
    drawDisplayPanelCached (image, this, backdropImage, 0, 0, -1, -1, 1.0f, 1.0f);
}

void jControl::setBackdropSource (const juce::Image* source)
{
    // Only the pointer is kept, so the source image has to stay alive until another one or null is
    // set. The snapshot made from the old source is discarded.
    backdropSource = source;
    backdropSnapshot.reset();
}

juce::Image* jControl::getBackdropSnapshot()
{
    // The snapshot is made once and then reused until setBackdropSource drops it. It comes from
    // the backdrop source if that is valid, or else from a picture of the enclosing overlay. The
    // control keeps ownership of the returned image.
    if (backdropSnapshot != nullptr)
        return backdropSnapshot.get();

    if (getWidth() <= 0 || getHeight() <= 0)
        return nullptr;

    if (backdropSource != nullptr && backdropSource->isValid())
    {
        auto image = std::make_unique<juce::Image> (createSoftwareImage (getWidth(), getHeight(), true));
        copyImageRegion (*image, *backdropSource, getX(), getY());
        backdropSnapshot = std::move (image);
        return backdropSnapshot.get();
    }

    auto* overlay = findParentComponentOfClass<jInvisibleComponent>();
    if (overlay == nullptr)
        return nullptr;

    const auto area = overlay->getLocalArea (this, getLocalBounds());
    if (area.isEmpty())
        return nullptr;

    const bool wasVisible = isVisible();
    // The control is hidden while the picture is taken, or it would appear in its own backdrop;
    // its former visibility is restored before any early return.
    setVisible (false);
    auto grabbed = overlay->createComponentSnapshot (area, true, 1.0f);
    setVisible (wasVisible);

    if (! grabbed.isValid())
        return nullptr;

    auto image = std::make_unique<juce::Image> (createSoftwareImage (getWidth(), getHeight(), true));
    copyImageAt (*image, grabbed.convertedToFormat (juce::Image::ARGB), 0, 0);
    backdropSnapshot = std::move (image);
    return backdropSnapshot.get();
}

void jControl::setLabelFont (juce::Typeface::Ptr typeface)
{
    // A description that names a typeface keeps the one the control holds
    // when none could be given (the panel already told the user).
    if (! (typeface == nullptr && description.typeface.isNotEmpty()))
        labelTypeface = typeface;

    // The scaled height is kept between 4 and 100: size 11 at scale 2 gives 22, while size 60 at
    // scale 2 is cut from 120 to 100.
    labelFontHeight = juce::jlimit (4.0, 100.0, getGUIScaling (this) * description.fLabelSize);
    labelFontHorizontalScale = description.fLabelSizeHorizScale;
    labelFontStyle = description.bBoldFont ? juce::Font::bold : juce::Font::plain;

    if (labelTypeface != nullptr)
    {
        // The typeface is already the bold or regular face; style flags would
        // make JUCE look the family up again by name.
        labelFont = juce::Font (labelTypeface);
        labelFont.setHeight ((float) labelFontHeight);
    }
    else
    {
        labelFont = juce::Font ((float) labelFontHeight, labelFontStyle);
    }
    // Both branches replace the whole font, so the horizontal scale has to be set after them.
    // fontChanged comes last, when an override can use the finished font.
    labelFont.setHorizontalScale ((float) labelFontHorizontalScale);
    labelFontReady = true;
    fontChanged();
}

//==============================================================================
// Configuration

void jControl::setEnablement (const juce::String& enablementMapName, int requiredValue, double fadeCoeff)
{
    // An empty name ends the polling but leaves the control enabled or disabled as it was.
    cEnablementMapName = enablementMapName;
    iEnablementRequiredValue = requiredValue;
    fEnablementFadeCoeff = fadeCoeff;
    if (cEnablementMapName.isNotEmpty())
        startTimer (enablementPollTimerId, 333);
    else
        stopTimer (enablementPollTimerId);
}

void jControl::setNotificationMapName (const juce::String& mapNameNotifications)
{
    cMapNameNotifications = mapNameNotifications;
    // The old text is cleared at once, which also makes the pulse timer stop itself on its next
    // tick.
    notificationText.clear();
    if (cMapNameNotifications.isNotEmpty())
        startTimer (notificationPollTimerId, 900);
    else
        stopTimer (notificationPollTimerId);
}

void jControl::setPollingInterval (int milliseconds)
{
    // The interval is stored as well as started because paint stops the timer and starts it again
    // from iTimer.
    iTimer = milliseconds;
    if (iTimer > 0)
        startTimer (valuePollTimerId, iTimer);
    else
        stopTimer (valuePollTimerId);
}

void jControl::setFixedTipSide (bool fixed, int side)
{
    tipSideFixed = fixed;
    tipSide = side;
}

//==============================================================================
// Timers

void jControl::timerCallback (int timerId)
{
    // Without a listener no timer has any effect here, not even those meant for timerHook.
    if (listener == nullptr)
        return;

    switch (timerId)
    {
        case valuePollTimerId:
        {
            // No value is fetched while buttonHeld is set, so an answer from the listener cannot
            // replace the value in the meantime.
            if (buttonHeld)
                return;
            juce::Component::SafePointer<jControl> self (this);
            pollBinding (0);
            // The first poll may have deleted the control through valueChanged, so even the number
            // of bindings may be read only after the check.
            if (self != nullptr && bindings.size() > 1)
                pollBinding (1);
            return;
        }

        case notificationPollTimerId:
        {
            const auto answer = listener->ask ("jControl", cMapNameNotifications, juce::var(), juce::var());
            // A string is the text to announce, and any other answer withdraws it. The pulse timer
            // is started only if it is not running, since a restart at every poll would disturb
            // its rhythm.
            if (answer.isString())
            {
                notificationText = answer.toString();
                if (! isTimerRunning (attentionPulseTimerId))
                    startTimer (attentionPulseTimerId, 50);
            }
            else
            {
                notificationText.clear();
            }
            return;
        }

        case enablementPollTimerId:
        {
            const auto answer = listener->ask ("jControl", cEnablementMapName, juce::var(), juce::var());
            // An answer that is not a whole number leaves the enablement and the visibility
            // untouched.
            if (! (answer.isInt() || answer.isInt64()))
                return;
            const bool enabled = (juce::int64) answer == (juce::int64) iEnablementRequiredValue;
            setEnabled (enabled);
            // A fade coefficient of 0 means that a disabled control is hidden; with 0.4 it stays
            // visible and paint draws its image at that opacity. This timer goes on while the
            // control is hidden, so a matching answer can bring it back.
            if (enabled || fEnablementFadeCoeff != 0.0)
            {
                if (! isVisible())
                    setVisible (true);
            }
            else if (isVisible())
            {
                setVisible (false);
            }
            return;
        }

        case attentionPulseTimerId:
            // The repaint also follows the stop, so that the last frame of the pulse is wiped
            // away.
            if (notificationText.isEmpty())
                stopTimer (attentionPulseTimerId);
            repaint();
            return;

        default:
            timerHook (timerId);
            return;
    }
}

//==============================================================================
// Other services

jControlContainer* jControl::getParentPanel()
{
    // Remembered once found; a control asked before it joined its panel
    // looks again next time.
    if (! parentPanelLookedUp)
    {
        parentPanel = findParentComponentOfClass<jControlContainer>();
        parentPanelLookedUp = parentPanel != nullptr;
    }
    return parentPanel;
}

jSimpleArchive* jControl::getArchive()
{
    // The panel's archive comes first; guiArchive serves a control that has no panel or whose
    // panel has no archive.
    if (auto* panel = getParentPanel())
        if (auto* archive = panel->getArchive())
            return archive;
    return guiArchive;
}

void jControl::notify (const juce::String& text)
{
    // Asked without creating a message manager, so a notice raised where none exists does not
    // bring one into being.
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    if (notificationTarget == nullptr)
    {
        showAlert (text);
        return;
    }

    // Components may be created only on the message thread, so the dialog is built directly there,
    // and a text from another thread goes into the queue.
    if (onMessageThread)
    {
        new mindlessMessageDialog (notificationTarget, getArchive(), text, qv::notificationTitle);
        return;
    }

    qv::queueNotificationFor (notificationTarget, text);
}
