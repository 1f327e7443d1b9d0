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

// A drawable from an SVG entry of the archive; null when the entry is
// missing or is not an SVG document.
std::unique_ptr<juce::Drawable> readSvg (const jSimpleArchive* archive, const juce::String& name)
{
    if (archive == nullptr || name.isEmpty())
        return {};
    const auto text = archive->readEntryAsString (name);
    if (text.isEmpty())
        return {};
    auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("svg"))
        return {};
    return juce::Drawable::createFromSVG (*xml);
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

    const auto wanted = down ? iconDown : (highlighted ? iconHover : iconIdle);
    if (wanted != iconColour)
    {
        icon->replaceColour (iconColour, wanted);
        iconColour = wanted;
    }

    // A square of 0.6 h, centred in the left fifth of the button.
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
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
    setLookAndFeel (nullptr);
}

//==============================================================================
PresetSearchTextEditor::EditorLookAndFeel::EditorLookAndFeel (jSimpleArchive* archive)
{
    searchIcon = readSvg (archive, "ImageButton/ImageButton_SearchIcon.svg");
    if (searchIcon != nullptr)
        searchIcon->replaceColour (juce::Colour (0xFF000000u), juce::Colour (0xFF808080u));
}

PresetSearchTextEditor::EditorLookAndFeel::~EditorLookAndFeel() = default;

void PresetSearchTextEditor::EditorLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                                         juce::TextEditor&)
{
    const auto w = (float) width;
    const auto h = (float) height;
    g.setColour (juce::Colour (0xFF000000u));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f);

    if (searchIcon == nullptr)
        return;

    // A square of h/2, centred in the left tenth of the field.
    const auto side = h / 2.0f;
    const juce::Rectangle<float> square ((std::max (0.0f, w - 0.9f * w) - side) / 2.0f, (h - side) / 2.0f,
                                         side, side);
    searchIcon->drawWithin (g, square, juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
PresetSearchTextEditor::PresetSearchTextEditor (jSimpleArchive* archive)
    : lookAndFeel (std::make_unique<EditorLookAndFeel> (archive)),
      cancelButton (std::make_unique<juce::DrawableButton> ("cancelSearch", juce::DrawableButton::ImageFitted))
{
    const auto a = (float) scaleOf (archive);

    setTextToShowWhenEmpty ("Search", juce::Colour (0xFFB7B7B7u));
    setFont (juce::Font (14.0f * a, juce::Font::plain));
    setIndents ((int) (24.0f * a), (int) (4.0f * a));

    lookAndFeel->setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000u));
    lookAndFeel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000u));
    lookAndFeel->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000u));
    lookAndFeel->setColour (juce::TextEditor::textColourId, juce::Colour (0xFF08D8B0u));

    setInputRestrictions (maximumLength);

    cancelButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // A missing image leaves that state blank.
    auto image = [archive] (const juce::String& name) -> std::unique_ptr<juce::Drawable>
    {
        if (archive == nullptr)
            return {};
        const auto picture = archive->getImage (name, false, 1.0f);
        if (! picture.isValid())
            return {};
        auto drawable = std::make_unique<juce::DrawableImage>();
        drawable->setImage (picture);
        return drawable;
    };
    const auto normal = image ("ImageButton/ImageButton_Cancel.png");
    const auto over = image ("ImageButton/ImageButton_Cancel_Hover.png");
    const auto down = image ("ImageButton/ImageButton_Cancel_Focused.png");
    cancelButton->setImages (normal.get(), over.get(), down.get(), normal.get(), normal.get(), over.get(),
                             down.get(), nullptr);
    // The button is only half the field's height: JUCE's default indent of
    // 3 pixels would shrink the cross to a dot.
    cancelButton->setEdgeIndent (0);
    addAndMakeVisible (*cancelButton);
    cancelButton->onClick = [this] { setText ({}, true); };

    setLookAndFeel (lookAndFeel.get());
}

PresetSearchTextEditor::~PresetSearchTextEditor()
{
    setLookAndFeel (nullptr);
    removeChildComponent (cancelButton.get());
    cancelButton.reset();
}

void PresetSearchTextEditor::resized()
{
    juce::TextEditor::resized();

    if (cancelButton == nullptr)
        return;

    // Centred in the right tenth of the field.
    const auto w = getWidth();
    const auto h = getHeight();
    const auto c = std::max (12, (int) (0.5 * h));
    const auto left = (int) (0.9 * w);
    const auto free = w - left;
    const auto x = left + (free > 0 ? (free - c) / 2 : -c / 2);
    cancelButton->setBounds (x, (h - c) / 2, c, c);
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
    const auto dx = proportionOfWidth (0.25f);
    const auto dy = proportionOfHeight (0.1f);
    editor.setBounds (dx, dy, std::max (0, getWidth() - 2 * dx), std::max (0, getHeight() - 2 * dy));
}

//==============================================================================
namespace
{
bool isUnitScale (float s)
{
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
    if (homeParent != nullptr)
        homeParent->removeComponentListener (this);
}

void jTextEditor::mouseDown (const juce::MouseEvent& e)
{
    juce::TextEditor::mouseDown (e);

    if (! liftingEnabled || lifted || homeParent != nullptr)
        return;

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

    homeParent = parent;
    homeParent->addComponentListener (this);
    homeBounds = getBounds();

    const auto ownWidth = getWidth();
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
    lifted = true;
}

void jTextEditor::putBack()
{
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
    homeParent = nullptr;
}

void jTextEditor::componentBeingDeleted (juce::Component& component)
{
    if (&component != homeParent)
        return;

    homeParent->removeComponentListener (this);
    homeParent = nullptr;
    if (lifted)
        delete this;
}
