#pragma once

#include "circuits/framework/genericlistener.h"
#include "engine/automationlistener.h"
#include "gui/controls/base/bubblemessage.h"
#include "gui/controls/base/controldescription.h"
#include "gui/controls/base/touchresponse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class jSimpleArchive;
// What a control needs of the panel it sits in: the panel's archive, and a
// refresh of its siblings after the control changed a value they show. The
// panel (gui/controls/panel) implements it; the controls find it among their
// parents.
class jControlContainer
{
public:
    virtual ~jControlContainer() = default;
    virtual jSimpleArchive* getArchive() = 0;
    virtual void refreshControls (bool onlyAffected) = 0;
};
class TEcustomcomponent;

// Component helpers of the program shell that every control uses. Sizes that
// scale with the GUI (fonts, margins, geometry) are multiplied by
// getGUIScaling, which the shell sets on a top component and which is
// inherited down the tree (and cached on the asking component).
double getGUIScaling (juce::Component* component);
void setGUIScaling (juce::Component* component, double factor);
// 0 desktop, 1 tablet, 2 compact; inherited like the scale.
int getGUIPlatform (juce::Component* component);
bool hasTransformedAncestor (juce::Component* component);
// The child index of every component from the topmost ancestor down to the
// component itself.
void computeIndexPath (juce::Component* component, std::vector<int>& path);

// One parameter binding of a control. Binding 0 is the main parameter, 1 the
// optional second one. fMin may exceed fMax (a reversed range).
struct controlBinding
{
    juce::String mapName;   // compared ignoring case
    juce::var value;        // void before the first answer
    double fMax = 0.0;
    double fMin = 0.0;
    double fTipMin = 0.0;   // displayed range; fTipMin == fTipMax displays fMin..fMax
    double fTipMax = 0.0;
    double fLog = -1.0;     // display curvature; below 0.01 is linear
    bool isInteger = false;
    juce::int32 iMin = 0;
    juce::int32 iMax = 0;
};

// The base of every control a panel holds. A control shows one or two
// parameters named by their parameter names and talks only by messages through
// its listener: say("jControl", name, value) sets, ask("jControl", name) reads.
// It keeps a cached image that the concrete control renders only when
// something changed.
class jControl : public juce::Component,
                 public juce::MultiTimer,
                 public touchResponse
{
public:
    enum TimerIds
    {
        valuePollTimerId = 7438,
        notificationPollTimerId = 7439,
        enablementPollTimerId = 7441,
        attentionPulseTimerId = 7442
    };

    enum ValueKinds
    {
        valueKindContinuous = 0,
        valueKindStepped = 1,
        valueKindMomentary = 2,
        valueKindToggle = 3,
        valueKindNotMappable = 4
    };

    // Menu item ids of the mapping menu.
    enum MappingMenuIds
    {
        menuRemoveAutomation = 1,
        menuRemoveMidiMapping = 2,
        menuCreateMidiMapping = 3,
        menuTypedValue = 5,
        menuFirstAutomationType = 1000
    };

    jControl();
    ~jControl() override;

    // ---- virtual operations, in slot order ----
    virtual void renderImage() = 0;
    virtual void paintAttentionPulse (juce::Graphics& g);
    virtual bool usesSingleTipLine (int lineCount);
    virtual bool allowsTypedEntry();
    virtual int getValueKind();
    virtual int getTipDelayMs();
    virtual void timerHook (int timerId);
    virtual bool refreshWhenUnchanged();
    virtual bool isDisplayOnly();
    virtual bool followsSiblingChanges (jControl* askedControl);
    virtual void fontChanged();
    virtual void reload();
    virtual void valueChanged();
    virtual void paintOverlay (juce::Graphics& g);
    virtual void controlMouseMove (const juce::MouseEvent& e);
    virtual void controlMouseEnter (const juce::MouseEvent& e);
    virtual void controlMouseExit (const juce::MouseEvent& e);
    virtual void controlMouseDown (const juce::MouseEvent& e);
    virtual void controlMouseDrag (const juce::MouseEvent& e);
    virtual void controlMouseUp (const juce::MouseEvent& e);
    virtual void controlMouseDoubleClick (const juce::MouseEvent& e);
    virtual void controlMouseWheelMove (const juce::MouseEvent& e, float dx, float dy);
    virtual void clearHighlight();
    virtual void descriptionApplied();

    // ---- juce::Component ----
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void parentHierarchyChanged() override;
    bool hitTest (int x, int y) override;
    void enablementChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void moved() override;
    void handleCommandMessage (int commandId) override;

    // ---- juce::MultiTimer ----
    void timerCallback (int timerId) override;

    // ---- touchResponse: accepts touch exactly when it is not display-only ----
    bool acceptsTouchGestures() override;

    // ---- bindings ----
    void setMapName (const juce::String& name, int n);
    juce::String getMapName (int n) const;
    juce::var getBindingValue (const juce::String& name);
    double getNormalisedValue (int n) const;
    double getNormalisedValueClamped (int n) const;
    double denormalise (double p, int n) const;
    double getNormalisedIntValue (double v, int n) const;
    double denormaliseInt (double p, int n) const;
    int getMappingKind();

    // ---- value transport ----
    void sendValue (bool onlyAffected, int n);
    void pullValue();
    void updateValue (const juce::String& name, const juce::var& value);

    // ---- appearance ----
    void refresh();
    void markImageStale();
    // True when an open pseudo-modal dialog in front of the control covers it
    // entirely (refresh then skips the repaint).
    bool isCoveredByDialog();
    void adjustImageColours (juce::Image& image, int width, int height);
    void drawBackdrop (juce::Image& image);
    juce::Image* getBackdropSnapshot();
    // A source image that getBackdropSnapshot copies the control's area from
    // (in the parent's coordinates); not owned, may be null.
    void setBackdropSource (const juce::Image* source);
    void setLabelFont (juce::Typeface::Ptr typeface);

    // ---- configuration ----
    void setEnablement (const juce::String& enablementMapName, int requiredValue, double fadeCoeff);
    void setNotificationMapName (const juce::String& mapNameNotifications);
    // Starts (interval above 0) or stops (0) value polling with iTimer.
    void setPollingInterval (int milliseconds);
    void setFixedTipSide (bool fixed, int side);

    // ---- other services ----
    jSimpleArchive* getArchive();
    jControlContainer* getParentPanel();
    // Shows a message to the user; from another thread it is queued for the
    // editor (command 998 to the notification target).
    void notify (const juce::String& text);

    // ---- tips, bubbles (jcontrolinteraction.cpp) ----
    void showTip();
    void refreshTip();
    void showMessageBubble (const juce::String& text, juce::Point<int> position);
    void deleteTipBubble();
    void ensureTipBubble();
    void showTipNow();
    static juce::Component* findTopLevelWindow (juce::Component* component);
    jBubbleMessageComponent* getTipBubble() const { return tipBubble.getComponent(); }

    // The raw tip text of binding 0 (title^body, before "<BETA>" removal);
    // empty when nothing is to be shown.
    juce::String makeTipText();
    // Title and body of the tip text with the notification text appended, as
    // the tip bubble shows them.
    juce::AttributedString makeTipAttributedText (const juce::String& tipText);
    // Binding 0's value as the tip and the typed entry display it.
    double getDisplayedValue() const;
    // The displayed range of binding 0 (the tip range when it is not empty);
    // lo may exceed hi.
    void getDisplayedRange (double& lo, double& hi) const;
    // The position of the tip bubble in the top-level component and its side.
    juce::Rectangle<int> computeTipTarget (int& sideOut);

    // ---- the mapping menu (jcontrolinteraction.cpp) ----
    // Right click: the help bubble, the menu built, then shown asynchronously;
    // its answer goes to handleMappingMenuResult.
    void openMappingMenu (juce::Point<int> mousePosition);
    // Builds the menu; null without a listener or an automation listener.
    std::unique_ptr<juce::PopupMenu> buildMappingMenu();
    void handleMappingMenuResult (int result);
    // Applies a value given in the displayed range to binding 0 and sends it.
    void applyTypedValue (float typed);
    static bool isAnyMappingMenuOpen();
    static void setMappingMenuOpen (bool isOpen);
    // The typed-entry item of the last built menu (null when none); lives as
    // long as that menu.
    TEcustomcomponent* getTypedEntryItem() const;

    static constexpr const char* automationHelpText =
        "To enable host automation of a GUI control, please associate it with any of the predefined "
        "\"names\", and use the same automation name inside the host.\n\nTo enable midi automation, "
        "select \"Create...\" and follow the instructions.";

    // ---- state ----
    std::vector<controlBinding> bindings;

    genericlistener* listener = nullptr;
    automationlistener* automationListener = nullptr;
    juce::Component* notificationTarget = nullptr;
    juce::int32 automationType = -1;

    controldescription description;
    juce::Colour labelColour { 0xbcffffffu };
    bool bOversample = false;

    juce::Image controlImage;
    bool imageStale = true;
    bool imageAllocated = false;
    juce::Image backdropImage;
    std::unique_ptr<juce::Image> backdropSnapshot;
    const juce::Image* backdropSource = nullptr;

    std::vector<juce::int32> indexPath;

    bool hovered = false;
    double fHoverEmphasis = 0.0;
    bool buttonHeld = false;
    bool shiftHeld = false;
    juce::Point<int> lastMousePosition;

    juce::String cEnablementMapName;
    juce::int32 iEnablementRequiredValue = 1;
    double fEnablementFadeCoeff = 0.33;

    juce::String cMapNameNotifications;
    juce::String notificationText;

    juce::int32 iTimer = 0;

    bool tipsEnabled = true;
    juce::String tipformat;
    juce::StringArray tipformat_integer;
    bool bFloatTooltipIsLog = true;
    bool tipSideFixed = false;
    int tipSide = 0;
    juce::Component::SafePointer<jBubbleMessageComponent> tipBubble;
    std::unique_ptr<ScopedMouseExitEnforcer> mouseExitEnforcer;

    double pulsePhase = 0.0;
    juce::int64 lastPulseTime = 0;

    double labelFontHeight = 11.0;
    double labelFontHorizontalScale = 1.0;
    juce::Typeface::Ptr labelTypeface;
    int labelFontStyle = juce::Font::plain;
    juce::Font labelFont;
    bool labelFontReady = false;

    bool bCentreText = false;

private:
    void applyHoverEmphasis();
    void pollBinding (int n);

    jControlContainer* parentPanel = nullptr;
    bool parentPanelLookedUp = false;
    float typedValue = 0.0f;
    // While this control's menu shows, its help bubble stays up even though
    // the mouse has gone over the menu.
    bool showingMappingMenu = false;
    juce::Component::SafePointer<TEcustomcomponent> typedEntryItem;

    JUCE_DECLARE_NON_COPYABLE (jControl)
};

// The typed-value item of a control's popup menu: a small entry field that
// accepts "+-0123456789." and at most 10 characters. Return clamps the value
// into range, writes it to the target and closes the menu with this item;
// escape writes the value shown when the menu opened.
class TEcustomcomponent : public juce::PopupMenu::CustomComponent,
                          public juce::TextEditor::Listener
{
public:
    TEcustomcomponent (float minValue, float maxValue, float* target, float scale);
    // The value shown when the menu opened (the control's displayed value).
    TEcustomcomponent (float minValue, float maxValue, float initialValue, float* target, float scale);
    ~TEcustomcomponent() override;

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    // The control forgets its target when it dies with its menu still open.
    void setTarget (float* newTarget) noexcept { target = newTarget; }
    float getInitialValue() const noexcept { return initialValue; }

    juce::TextEditor& getEditor() noexcept { return editor; }
    const juce::String& getLabel() const noexcept { return label; }
    float getPendingValue() const noexcept { return pendingValue; }
    int getLabelX() const noexcept { return labelX; }
    int getLabelWidth() const noexcept { return labelWidth; }

    // Overridable for tests: closes the menu with this item.
    std::function<void()> onTrigger;

private:
    void trigger();

    juce::TextEditor editor;
    float minValue = 0.0f, maxValue = 1.0f;
    float pendingValue = 0.0f;
    float initialValue = 0.0f;
    float* target = nullptr;
    juce::String label;
    int labelX = 0, labelWidth = 0;

    JUCE_DECLARE_NON_COPYABLE (TEcustomcomponent)
};
