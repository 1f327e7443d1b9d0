#pragma once

#include "circuits/framework/genericlistener.h"
#include "engine/automationlistener.h"
#include "gui/controls/base/controldescription.h"
#include "gui/controls/base/jcontrol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class jControl;
class jSimpleArchive;

// A typeface a panel has loaded once: later requests for the same family and
// weight are answered from here without reading the archive again.
struct panelTypefaceEntry
{
    juce::String family;
    juce::Typeface::Ptr typeface;
    bool bold = false;
};

// A component built from a GUI description: an XML entry of a resource
// archive whose root element ("jControlPanel") describes the panel and whose
// children are controls or plain text buttons. The panel owns its children,
// keeps the list of its controls, is the message channel of every control
// (their say and ask reach the panel's, which subclasses override to talk to a
// module, the engine or a dialog), passes values from outside to all
// controls, loads typefaces for them and shows notifications.
//
// Everything runs on the message thread except notify, which may be called
// from any thread.
class jControlPanel : public juce::Component,
                      public jControlContainer,
                      public juce::Button::Listener,
                      public genericlistener,
                      public automationlistener
{
public:
    // The owner's GUI scale is stored as the panel's own "GUISCALING" at
    // once, so the panel and its controls see it before the panel is added
    // to the owner. Neither pointer is owned; both may be null.
    jControlPanel (juce::Component* owner, jSimpleArchive* archive);

    ~jControlPanel() override;

    // More controls than any panel the program ships holds sixteen times
    // (the largest, the mixer's input panel, 31): a description past it is
    // shown without its controls, and told.
    static constexpr int maxControls = 500;

    // ---- juce::Component ----
    void parentHierarchyChanged() override;
    void childrenChanged() override;
    void paint (juce::Graphics& g) override;
    void childBoundsChanged (juce::Component* child) override;

    // Painted after the background layers, before the children; empty here.
    virtual void paintOverBackground (juce::Graphics& g);

    // ---- juce::Button::Listener: the text buttons; subclasses handle them ----
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button* button) override;

    // ---- genericlistener: the controls' channel; nothing here ----
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;

    // ---- automationlistener: subclasses inside a plug-in report gestures ----
    void beginAutomationGesture (int type) override;
    void automationValueChanged (int type, float value) override;
    void endAutomationGesture (int type) override;
    bool isPluginInstance() override;

    //==========================================================================
    // Loading (controlfactory.cpp)

    // Builds the panel from the description entry of the archive. The
    // customization names a background of the preset manager's store, or,
    // with the prefix "%REL%", an entry of the archive at relativeArchivePath.
    // The label colour text, when not empty, recolours captions. The offsets
    // are added to every element's x and y before the archive scales them.
    // True when the size came from the description or its background image;
    // false when it was computed from the children or nothing was loaded.
    bool loadPanel (jSimpleArchive* archive, const juce::String& entryName, const juce::String& customization = {},
                    const juce::String& labelColourText = {}, const juce::String& relativeArchivePath = {},
                    double xOffset = 0.0, double yOffset = 0.0);
    // loadPanel with the panel's own archive and nothing else.
    bool loadOwnPanel (const juce::String& entryName);
    // A panel holding one control given as inline XML, placed at 0, 0 and
    // sized around it. Uses the panel's own archive (no global fallback).
    bool loadSingleControl (const juce::String& xmlText);
    // loadSingleControl, then visible; always true.
    bool showSingleControl (const juce::String& xmlText);

    // Creates, sets up and adds the control of one element; null for a tag
    // that is not a control type or when the reader dropped the control.
    jControl* createControl (const juce::String& tag, jSimpleArchive* archive, juce::XmlElement* element);

    //==========================================================================
    // The factory's shared pieces (jcontrolpanel.cpp)

    // Copies the common attributes of the element (none: nothing is read)
    // into the control, then adds it to the panel and links it to the
    // panel's listeners and notification target.
    void applyCommonAttributes (jControl* control, juce::XmlElement* element);
    static controldescription readControlDescription (const juce::XmlElement* element);
    // With a label colour override, the element's colLabel becomes that
    // colour with the element's own alpha.
    void applyPanelLabelColour (juce::XmlElement* element);
    // The typeface of a family from ".ctf" entries, cached per family and
    // weight; null (after a notification) when none could be loaded.
    juce::Typeface::Ptr getTypeface (const juce::String& name, bool bold, jSimpleArchive* archive);

    // The filmstrip variant for a control whose left edge is x and width cx:
    // "_E" unless the panel uses perspective and is wide enough, else "_A"
    // (right edge) to "_J" (left edge). The archive (else the panel's) gives
    // the GUI scale of the filmstrip's width threshold.
    juce::String getPerspectiveSuffix (int x, int cx, bool filmstrip, jSimpleArchive* scaleArchive = nullptr);
    // "Toggle", "Group button", "Momentary", or the element's cTopLabel.
    static juce::String getModeText (const juce::XmlElement* element);
    // The GUI scale of the panel's archive, else of the global GUI archive
    // (1 without either).
    double getArchiveScale();

    // Names read from a description (entries, images, typefaces, folders)
    // stay inside their archive folder (qv::isContainedEntryName); a refused
    // name is reported with notify.
    bool checkEntryName (const juce::String& name, const juce::String& what);

    // A reader's exit for a control it could not set up: deletes it (it is a
    // child already), prunes the list and returns null.
    jControl* dropControl (jControl* control);

    //==========================================================================
    // The readers of the control types, one per tag; each is defined beside
    // its control classes (readers_*.cpp).

    jControl* readFilmstrip (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readTextDisplay (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readFileSelector (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readMeters (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readNeedleDisplay (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readButton (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readButtonText (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readTextLabel (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readDecoration (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readImageButton (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readImageSlider (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readHSlider (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readVSlider (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readComboFolderWildcard (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readComboBoxText (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readCab (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readMikes (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readSlideshow (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readLED (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readGroup (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readColouredField (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readTextEditor (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readFSlaunch (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readTGpicker (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readCloneSelector (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readDropDown (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readBuildInfo (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readTunerUI (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readCPUguage (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readMetersStandard (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readNumberNotification (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readDecal (jSimpleArchive* archive, juce::XmlElement* element);
    jControl* readGraph (jSimpleArchive* archive, juce::XmlElement* element);

    //==========================================================================
    // Controls and values

    // The panel's archive, else the global GUI archive.
    jSimpleArchive* getArchive() override;
    // First control whose first parameter name equals name ignoring case.
    jControl* findControl (const juce::String& name);
    // Deletes that control and forgets it; nothing when there is none.
    void removeControl (const juce::String& name);
    void getControls (std::vector<jControl*>& out);
    // Forgets the entries that are no longer children of the panel.
    void pruneControls();
    // The value of the last control that knows the name; void when none.
    juce::var getMappedValue (const juce::String& name);
    // Every control bound to the name shows the value.
    void broadcastValue (const juce::String& name, const juce::var& value);
    // Controls re-read their values: all of them, or only those that follow
    // their siblings' changes.
    void refreshControls (bool onlyAffected) override;
    // Every control reports its first binding to the listener.
    void sendAllValues();
    void reloadControls (const juce::String& name);
    void dimTextLabels();
    // Over the owner: a dialog on the message thread, queued for the editor
    // (command 998 to the owner) from other threads; an alert without owner.
    void notify (const juce::String& message);

    // Sizes the panel around its visible children: the margin left of and
    // above the children is repeated on the right and at the bottom.
    void sizeToChildrenUnion();

    //==========================================================================
    // Members, in the order of the panel record. The owner writes the
    // substitution strings before loading; readers and owners read the rest.

    juce::Colour fillColour { 0x00000000u };
    juce::Colour labelColour { 0x00000000u };   // fully transparent: no override
    juce::Image backgroundImage;
    juce::Image generatedBackground;             // invalid while absent
    jSimpleArchive* archive = nullptr;
    bool bPanelUsesPerspective = false;
    std::vector<jControl*> controls;
    juce::Component* owner = nullptr;
    std::vector<panelTypefaceEntry> typefaceCache;
    juce::int32 guiPlatform = 0;
    std::vector<juce::int32> indexPath;
    juce::int32 largestFrameHeight = 0;
    juce::String largestFilmstripName;
    bool paintedSinceLoad = false;
    // What the pictures of the last load took once decoded, in bytes.
    juce::int64 pictureBytes = 0;
    juce::String backgroundName;
    juce::String substituteFilmstripFrom;
    juce::String substituteFilmstripTo;
    juce::String substituteBackground;
    juce::Component::SafePointer<juce::Component> watchedComponent;

private:
    void addTextButton (const juce::XmlElement& element);

    JUCE_DECLARE_NON_COPYABLE (jControlPanel)
};

namespace qv
{
// The preset manager's store of customization images is the panel's source
// of customised backgrounds: (name, in-out width, in-out height) -> image,
// null when absent; -1 means "not given". Until a store is installed there
// are no customization images and panels fall back to their own background.
using CustomizationImageSource = std::function<juce::Image (const juce::String& name, int& width, int& height)>;
void setCustomizationImageSource (CustomizationImageSource source);
juce::Image getCustomizationImage (const juce::String& name, int& width, int& height);
} // namespace qv
