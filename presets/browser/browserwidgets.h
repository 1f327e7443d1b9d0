#pragma once

#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/widgets/searchtexteditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class genericlistener;
class jSimpleArchive;

//==============================================================================
// The browser's clock: every "now" of the strips (slow second presses) reads
// it, so that tests can step time instead of sleeping.
namespace qv::browser
{
// Milliseconds since 1970: juce::Time::currentTimeMillis() unless a test
// installed a clock of its own.
juce::int64 nowMs();
// Installs a clock; an empty function restores the real one.
void setClockForTests (std::function<juce::int64()> clock);
} // namespace qv::browser

//==============================================================================
// The icon button of the strips' "create", "import" and "save" actions: a
// rounded field with an icon in its left fifth and the text beside it. The
// button draws itself with a look-and-feel of its own, not the
// application's, so that the browser looks the same in every host.
// (juce::TextButton is a juce::SettableTooltipClient already.)
class PresetOrBankButton : public juce::TextButton
{
public:
    // Icon by type: 0 create, 1 import, 2 save, anything else none.
    enum IconType
    {
        createIcon = 0,
        importIcon = 1,
        saveIcon = 2
    };

    class ButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        // The icon's SVG is read from the archive (which may be null); a
        // missing or non-SVG entry leaves the button without an icon.
        ButtonLookAndFeel (int type, jSimpleArchive* archive, juce::Colour fillColour);
        ~ButtonLookAndFeel() override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

        // The entry name of a type's icon; empty for a type without one.
        static juce::String iconEntryName (int type);

        bool hasIcon() const { return icon != nullptr; }
        juce::Colour getFillColour() const { return fillColour; }
        // The colour the icon was last recoloured to (black before the first
        // paint: the icons are drawn in black in their files).
        juce::Colour getIconColour() const { return iconColour; }

    private:
        jSimpleArchive* archive = nullptr;
        std::unique_ptr<juce::Drawable> icon;
        juce::Colour fillColour;
        juce::Colour iconColour { 0xFF000000u };

        JUCE_DECLARE_NON_COPYABLE (ButtonLookAndFeel)
    };

    // The archive is not owned and may be null (no icon, scale 1).
    PresetOrBankButton (const juce::String& text, int type, jSimpleArchive* archive, juce::Colour fillColour);
    ~PresetOrBankButton() override;

    ButtonLookAndFeel& getButtonLookAndFeel() { return *lookAndFeel; }

private:
    jSimpleArchive* archive = nullptr;
    std::unique_ptr<ButtonLookAndFeel> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (PresetOrBankButton)
};

//==============================================================================
// The search field's holder. It reports say("searchfilter", text) to its
// listener: the whole text on Return, and "" as soon as the field becomes
// empty (typed away or cancelled). Typing alone filters nothing.
class PresetSearchComponent : public juce::Component
{
public:
    // The archive is not owned and may be null.
    explicit PresetSearchComponent (jSimpleArchive* archive);
    ~PresetSearchComponent() override;

    void resized() override;

    // Not owned; null sends nothing.
    void setListener (genericlistener* newListener) { listener = newListener; }
    genericlistener* getListener() const { return listener; }

    PresetSearchTextEditor& getEditor() { return editor; }

private:
    void sendFilter (const juce::String& text);

    jSimpleArchive* archive = nullptr;
    PresetSearchTextEditor editor;
    genericlistener* listener = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PresetSearchComponent)
};

//==============================================================================
// A single-line text editor for names and descriptions that, when the option
// "bRetainTextEditorFocus" is on (read at construction), lifts itself out of
// the editor window into a temporary window of its own while it is typed
// into: a window of its own keeps the keyboard focus that some hosts take
// away from plug-in editors. The lifted editor stays over its place and
// looks the same (size and font follow the on-screen scale); it goes back to
// its parent when it loses the focus. With the option off it is a plain
// juce::TextEditor.
//
// While lifted the editor is not a child of its parent; when that parent is
// deleted meanwhile, the editor deletes itself.
class jTextEditor : public juce::TextEditor, public juce::ComponentListener
{
public:
    explicit jTextEditor (const juce::String& componentName = {});
    ~jTextEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    void componentBeingDeleted (juce::Component&) override;

    bool isLiftingEnabled() const { return liftingEnabled; }
    bool isLifted() const { return lifted; }
    // On-screen width over own width at the last lift (1 before any).
    float getLiftScale() const { return liftScale; }
    // The parent while lifted, else null.
    juce::Component* getHomeParent() const { return homeParent; }

private:
    void lift();
    void putBack();

    juce::Component* homeParent = nullptr;
    juce::Rectangle<int> homeBounds;
    juce::Font homeFont;
    float liftScale = 1.0f;
    bool lifted = false;
    bool liftingEnabled = false;

    JUCE_DECLARE_NON_COPYABLE (jTextEditor)
};
