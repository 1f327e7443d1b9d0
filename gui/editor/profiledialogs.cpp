/*
 * Builds two dialogs that turn a typed name, a picked profile or a pressed button into messages
 * for their listener. Both constructors set up the children, place them at fixed bounds by calling
 * resized(), and then let the base class fit the dialog around them. Answers travel two ways:
 * through say() on the listener while the dialog still exists, or as the message the dialog closes
 * with. The two functions at the end create the dialogs, and do so only over the program's editor.
 */
#include "gui/editor/profiledialogs.h"

#include "circuits/framework/showalert.h"
#include "gui/controls/base/systemopener.h"
#include "gui/controls/widgets/jcontrolcombo.h"
#include "gui/editor/enginegui.h"
#include "presets/sharedfolder.h"

namespace
{
constexpr float fontPoints = 15.0f;
// Serves both as the map name given to the profile list and as the key that say() compares with
// value1, so the list's choices are recognised because both use this one constant.
constexpr const char* listParameter = "use_prerecorded_profile";

void setUpLabel (juce::Label& label, const juce::String& text, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (fontPoints));
    label.setJustificationType (justification);
}
} // namespace

//==============================================================================
vexil_description_entry::vexil_description_entry (juce::Component* parent, genericlistener* l, jSimpleArchive* a)
    : jpseudomodaldialog (parent, l, a, titleText)
{
    setUpLabel (explanation, analysedText, juce::Justification::centredTop);
    setUpLabel (hint, nameHintText, juce::Justification::centredLeft);
    nameEditor.setMultiLine (false);
    nameEditor.setReturnKeyStartsNewLine (false);
    nameEditor.setReadOnly (false);
    nameEditor.setScrollbarsShown (true);
    nameEditor.setCaretVisible (true);
    nameEditor.setPopupMenuEnabled (true);
    nameEditor.setFont (juce::Font (fontPoints));
    addAndMakeVisible (explanation);
    addAndMakeVisible (nameEditor);
    addAndMakeVisible (hint);
    // The children need their bounds before fitToChildren sizes the dialog, so the layout is run
    // by hand here.
    resized();
    fitToChildren (true, false);
    // JUCE gives keyboard focus only to a component that is on screen, hence the check.
    if (isShowing())
        nameEditor.grabKeyboardFocus();
}

vexil_description_entry::~vexil_description_entry() = default;

void vexil_description_entry::resized()
{
    jpseudomodaldialog::resized();
    explanation.setBounds (8, 24, 544, 40);
    nameEditor.setBounds (24, 107, 512, 24);
    hint.setBounds (24, 83, 360, 24);
}

void vexil_description_entry::aboutToClose (const juce::String&, const juce::var&, const juce::var&, const juce::var&)
{
    // Whatever closes the dialog, the name is offered (an empty one saves
    // nothing further on).
    if (listener != nullptr)
        listener->say ("vexil_input_save_name_description", nameEditor.getText());
}

//==============================================================================
input_vexil_reset_ir::tutorialButton::tutorialButton()
    : juce::HyperlinkButton ("How profiles work...", juce::URL())
{
    // The link's URL is empty, so the tooltip is set by hand to the full path of the local guide,
    // and clicked() does the opening.
    setTooltip (qv::documentationFolder().getChildFile (guidePage).getFullPathName());
    setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xcc9292eeu));
    setFont (juce::Font (fontPoints), false);
}

void input_vexil_reset_ir::tutorialButton::clicked()
{
    qv::openDocumentation (guidePage);
}

input_vexil_reset_ir::input_vexil_reset_ir (juce::Component* parent, genericlistener* l, jSimpleArchive* a)
    // The only button: it closes the dialog with "Done".
    : jpseudomodaldialog (parent, l, a, titleText, "Ignore")
{
    setUpLabel (explanation, explanationText, juce::Justification::centredTop);
    setUpLabel (listCaption, "Pre-recorded profiles:", juce::Justification::centredLeft);
    setUpLabel (recordCaption, "Profile instrument now:", juce::Justification::centredLeft);
    recordButton.addListener (this);
    askToggle.addListener (this);

    // The list becomes a child further down and is not held by a smart pointer; this pointer is
    // only for reaching it.
    profiles = new jControlComboBoxText();
    profiles->setMapName (listParameter, 0);
    profiles->listener = this;
    // The order the folder lists, not sorted.
    profiles->getBox().sortItems = false;
    // The entries go in before the popup menu is built, because the menu is made from what the box
    // holds at that moment.
    for (const auto& name : listPrerecordedProfiles())
        profiles->addItem (name, {}, true);
    profiles->getBox().buildPopupMenu (*profiles->getBox().getRootMenu());

    addAndMakeVisible (explanation);
    addAndMakeVisible (tutorialLink);
    addAndMakeVisible (recordButton);
    addAndMakeVisible (profiles);
    addAndMakeVisible (listCaption);
    addAndMakeVisible (recordCaption);
    addAndMakeVisible (askToggle);

    // An answer other than 1, including a void one (which converts to 0), leaves the toggle off.
    // The state is set without notification because a click handled by buttonClicked would show
    // the alert and report back a value that was just read.
    const bool ask = l != nullptr && static_cast<int> (l->ask ("reset_input_vexil_on_reload")) == 1;
    askToggle.setToggleState (ask, juce::dontSendNotification);

    resized();
    fitToChildren (true, false);
}

input_vexil_reset_ir::~input_vexil_reset_ir()
{
    // The list is deleted with the children, after this body has run, so it must stop pointing at
    // this object first.
    if (profiles != nullptr)
        profiles->listener = nullptr;
}

juce::StringArray input_vexil_reset_ir::listPrerecordedProfiles()
{
    juce::StringArray names;
    // An unset or relative path gives an empty list, and juce::File is spared a relative path,
    // which it does not accept.
    if (sharedFolderPath.isEmpty() || ! juce::File::isAbsolutePath (sharedFolderPath))
        return names;
    const juce::File folder (sharedFolderPath + "/profiles/input_options");
    if (! folder.isDirectory())
        return names;
    // Subfolders are not searched. Only the last extension is cut, so "Strat.neck.vexilprofile" is
    // listed as "Strat.neck".
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.vexilprofile", juce::File::findFiles))
    {
        // A file named only ".vexilprofile" has an empty name.
        const auto name = entry.getFile().getFileName().upToLastOccurrenceOf (".", false, false);
        if (name.isNotEmpty())
            names.add (name);
    }
    return names;
}

void input_vexil_reset_ir::resized()
{
    jpseudomodaldialog::resized();
    explanation.setBounds (24, 24, 544, 48);
    tutorialLink.setBounds (146, 87, 304, 20);
    recordButton.setBounds (304, 143, 206, 24);
    if (profiles != nullptr)
        profiles->setBounds (64, 143, 216, 24);
    listCaption.setBounds (96, 121, 150, 24);
    recordCaption.setBounds (328, 121, 150, 24);
    askToggle.setBounds (200, 186, 184, 24);
}

void input_vexil_reset_ir::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                                const juce::var&)
{
    // The list reports its map name in value1 and the chosen text in value2; other messages are
    // ignored.
    if (message != "jControl" || value1.toString() != listParameter)
        return;
    if (listener != nullptr)
        listener->say ("user_profile_dropdown_load", value2.toString());
    // Closes on the next turn of the loop: the list's handler is still
    // running.
    closeAsync ({});
}

void input_vexil_reset_ir::buttonClicked (juce::Button* button)
{
    if (button == &recordButton)
    {
        // The close message itself carries the choice, so no separate say() is sent.
        close ("pickupprofilenow");
    }
    else if (button == &askToggle)
    {
        // A toggle button has already flipped when its click arrives, so this reads the new
        // choice. Switching off shows the alert and then reports 0; switching on reports 1 without
        // an alert, matching the comparison with 1 in the constructor.
        const bool ask = askToggle.getToggleState();
        if (! ask)
            showAlert (notAskedAgainText);
        if (listener != nullptr)
            listener->say ("reset_input_vexil_on_reload", ask ? 1 : 0);
    }
}

//==============================================================================
void qv::openProfileDescriptionEntry (juce::Component* parent, genericlistener& listener, jSimpleArchive* archive)
{
    // The dialog owns itself: its close deletes it.
    if (dynamic_cast<jEngineGUI*> (parent) != nullptr)
        new vexil_description_entry (parent, &listener, archive);
}

void qv::openInputProfileQuestion (juce::Component* parent, genericlistener& listener, jSimpleArchive* archive)
{
    // A null parent or one of another type fails the cast, and no dialog is made. The result of
    // new is not kept because the dialog deletes itself on closing.
    if (dynamic_cast<jEngineGUI*> (parent) != nullptr)
        new input_vexil_reset_ir (parent, &listener, archive);
}
