/*
 * Builds the small parts of the browser's strips: a replaceable clock, a self-drawn icon button, a
 * search field and a text editor that can move into its own desktop window. The button and the
 * search field take their archive as a plain pointer and do not own it. The search field passes
 * text to its listener through say(). The editor moves between two states with lift() and
 * putBack(), driven by mouse and focus callbacks; homeParent and lifted together tell which state
 * it is in, so the order in which they are set matters.
 */
#include "presets/browser/browserwidgets.h"

#include "circuits/framework/genericlistener.h"
#include "gui/editor/options.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <mutex>

//==============================================================================
namespace qv::browser
{
namespace
{
std::mutex& clockLock()
{
    static std::mutex m;
    return m;
}

std::function<juce::int64()>& installedClock()
{
    static std::function<juce::int64()> clock;
    return clock;
}
} // namespace

juce::int64 nowMs()
{
    // The clock is copied under the lock and called after the lock is released. A clock that
    // itself called setClockForTests() would otherwise wait for ever on the non-recursive mutex.
    std::function<juce::int64()> clock;
    {
        const std::lock_guard<std::mutex> guard (clockLock());
        clock = installedClock();
    }
    return clock ? clock() : juce::Time::currentTimeMillis();
}

void setClockForTests (std::function<juce::int64()> clock)
{
    const std::lock_guard<std::mutex> guard (clockLock());
    installedClock() = std::move (clock);
}
} // namespace qv::browser

//==============================================================================
namespace
{
double scaleOf (const jSimpleArchive* archive)
{
    return archive != nullptr ? archive->getScale() : 1.0;
}

std::unique_ptr<juce::Drawable> readSvg (const jSimpleArchive* archive, const juce::String& name)
{
    return qv::readArchiveSvg (archive, name);
}

const juce::Colour iconIdle (0xFF808080u);
const juce::Colour iconHover (0xFF06725Cu);
const juce::Colour iconDown (0xFF08D8B0u);
const juce::Colour buttonText = juce::Colour::fromString ("FFB7B7B7");
} // namespace

//==============================================================================
PresetOrBankButton::ButtonLookAndFeel::ButtonLookAndFeel (int type, jSimpleArchive* archiveToUse,
                                                          juce::Colour fill)
    : archive (archiveToUse), fillColour (fill)
{
    icon = readSvg (archive, iconEntryName (type));
}

PresetOrBankButton::ButtonLookAndFeel::~ButtonLookAndFeel() = default;

juce::String PresetOrBankButton::ButtonLookAndFeel::iconEntryName (int type)
{
    switch (type)
    {
        case createIcon: return "SVG/CreateIcon.svg";
        case importIcon: return "SVG/ImportIcon.svg";
        case saveIcon: return "SVG/SaveIcon.svg";
        default: return {};
    }
}

void PresetOrBankButton::ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                  const juce::Colour&, bool highlighted, bool down)
{
    const auto a = (float) scaleOf (archive);
    const auto bounds = button.getLocalBounds().toFloat();

    g.setColour (highlighted ? fillColour.darker (0.4f) : fillColour);
    g.fillRoundedRectangle (bounds, 4.0f * a);

    if (icon == nullptr)
        return;

    // replaceColour() changes just the parts that have exactly the given colour, so iconColour
    // must name the colour the drawable has now. Going from idle to hover replaces 0xFF808080 by
    // 0xFF06725C; with a stale iconColour nothing would match and the icon would keep its old
    // colour.
    const auto wanted = down ? iconDown : (highlighted ? iconHover : iconIdle);
    if (wanted != iconColour)
    {
        icon->replaceColour (iconColour, wanted);
        iconColour = wanted;
    }

    // A square of 0.6 h, centred in the left fifth of the button.
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    // For a button of 200 x 40 the side is 24; the left fifth is 40 wide, so the square starts 8
    // from the left and 8 from the top.
    const auto side = 0.6f * h;
    const juce::Rectangle<float> square (bounds.getX() + (0.2f * w - side) / 2.0f,
                                         bounds.getY() + (h - side) / 2.0f, side, side);
    icon->drawWithin (g, square, juce::RectanglePlacement::centred, 1.0f);
}

juce::Font PresetOrBankButton::ButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font (14.0f * (float) scaleOf (archive), juce::Font::plain);
}

//==============================================================================
PresetOrBankButton::PresetOrBankButton (const juce::String& text, int type, jSimpleArchive* archiveToUse,
                                        juce::Colour fillColour)
    : archive (archiveToUse), lookAndFeel (std::make_unique<ButtonLookAndFeel> (type, archiveToUse, fillColour))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setButtonText (text);
    setLookAndFeel (lookAndFeel.get());
    setColour (juce::TextButton::textColourOffId, buttonText);
}

PresetOrBankButton::~PresetOrBankButton()
{
    // The look-and-feel is a member and dies before the juce::Component base does, so the button
    // must let go of it first.
    setLookAndFeel (nullptr);
}

//==============================================================================
PresetSearchComponent::PresetSearchComponent (jSimpleArchive* archiveToUse)
    : archive (archiveToUse), editor (archiveToUse)
{
    addAndMakeVisible (editor);

    editor.onTextChange = [this]
    {
        if (editor.isEmpty())
            sendFilter ({});
    };
    editor.onReturnKey = [this] { sendFilter (editor.getText()); };
}

PresetSearchComponent::~PresetSearchComponent() = default;

void PresetSearchComponent::sendFilter (const juce::String& text)
{
    if (listener != nullptr)
        listener->say ("searchfilter", juce::var (text), juce::var(), juce::var());
}

void PresetSearchComponent::resized()
{
    // A holder of 200 x 30 gives margins of 50 and 3, hence an editor of 100 x 24. The lower bound
    // of 0 keeps rounding from giving a tiny holder a negative size.
    const auto dx = proportionOfWidth (0.25f);
    const auto dy = proportionOfHeight (0.1f);
    editor.setBounds (dx, dy, std::max (0, getWidth() - 2 * dx), std::max (0, getHeight() - 2 * dy));
}

//==============================================================================
namespace
{
bool isUnitScale (float s)
{
    // Scales within about one percent of 1 count as unscaled, so 1.005 changes neither size nor
    // font. lift() and putBack() must use the same test, since homeFont is stored for scaled lifts
    // only.
    return s >= 0.99f && s <= 1.01f;
}
} // namespace

jTextEditor::jTextEditor (const juce::String& componentName) : juce::TextEditor (componentName)
{
    liftingEnabled = getRetainTextEditorFocus();
    if (liftingEnabled)
        setWantsKeyboardFocus (false);
}

jTextEditor::~jTextEditor()
{
    // A set homeParent means that this editor is still registered with it as a listener; leaving
    // that in place would have the parent call a deleted object.
    if (homeParent != nullptr)
        homeParent->removeComponentListener (this);
}

void jTextEditor::mouseDown (const juce::MouseEvent& e)
{
    juce::TextEditor::mouseDown (e);

    if (! liftingEnabled || lifted || homeParent != nullptr)
        return;

    // Lifting moves the keyboard focus, and focus callbacks can delete this editor, so no member
    // may be touched before the check.
    const juce::Component::SafePointer<jTextEditor> self (this);
    lift();
    if (self == nullptr)
        return;
    setWantsKeyboardFocus (true);
    grabKeyboardFocus();
}

void jTextEditor::focusGained (FocusChangeType cause)
{
    juce::TextEditor::focusGained (cause);

    // homeParent is set while a lift is under way (the lift grabs the focus
    // itself).
    if (liftingEnabled && ! lifted && homeParent == nullptr)
        lift();
}

void jTextEditor::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);

    if (lifted)
        putBack();
}

void jTextEditor::lift()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    // Set before anything below can move the focus: focusGained() and mouseDown() take a non-null
    // homeParent as a sign not to lift again.
    homeParent = parent;
    homeParent->addComponentListener (this);
    homeBounds = getBounds();

    const auto ownWidth = getWidth();
    // Measured while the editor is still inside its parent, because on the desktop the parents'
    // transforms no longer apply. An editor 100 wide that covers 150 on screen gives 1.5, so 100 x
    // 20 becomes 150 x 30 and a font height of 14 becomes 21.
    const auto screenWidth = localAreaToGlobal (getLocalBounds().toFloat()).getWidth();
    liftScale = ownWidth > 0 ? screenWidth / (float) ownWidth : 1.0f;

    addToDesktop (juce::ComponentPeer::windowIsTemporary);

    if (! isUnitScale (liftScale))
    {
        setSize (juce::roundToInt ((float) homeBounds.getWidth() * liftScale),
                 juce::roundToInt ((float) homeBounds.getHeight() * liftScale));
        homeFont = getFont();
        applyFontToAllText (homeFont.withHeight (homeFont.getHeight() * liftScale));
    }

    setAlwaysOnTop (true);
    setVisible (true);
    grabKeyboardFocus();
    // Set last, so that a focus loss during the move does not run putBack() on a half-finished
    // lift.
    lifted = true;
}

void jTextEditor::putBack()
{
    // Cleared first: changing the parent can make the editor lose the focus again, and focusLost()
    // would then enter putBack() a second time.
    lifted = false;
    auto* parent = homeParent;
    if (parent != nullptr)
        parent->removeComponentListener (this);
    setAlwaysOnTop (false);

    if (parent != nullptr)
    {
        // Adding the editor to its parent takes it off the desktop.
        parent->addAndMakeVisible (this);
        toFront (false);
        setBounds (homeBounds);
    }

    if (! isUnitScale (liftScale))
        applyFontToAllText (homeFont);

    setWantsKeyboardFocus (false);
    // Cleared last, so that focus arriving during the return cannot start a new lift.
    homeParent = nullptr;
}

void jTextEditor::componentBeingDeleted (juce::Component& component)
{
    if (&component != homeParent)
        return;

    // With homeParent cleared, the destructor leaves the dying parent alone. Deleting must stay
    // the last step, and it requires that a lifted editor was created with new and has no other
    // owner.
    homeParent->removeComponentListener (this);
    homeParent = nullptr;
    if (lifted)
        delete this;
}
