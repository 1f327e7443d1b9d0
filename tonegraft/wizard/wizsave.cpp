/*
 * Saves the fitted clone as a finished .tg file, together with the name and notes typed on the
 * page. Save writes the clone under a temporary name in the clone folder, checks it, adds the
 * details, checks it again and then moves it to a free name made from the player's text. A failure
 * shows a message and leaves the page open for another try. The record supplies the clone type,
 * which decides the visible rows and the details written, and receives the final path.
 */
#include "tonegraft/wizard/wizsave.h"

#include "clones/clonefileaccess.h"
#include "engine/cloninginterface.h"
#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/wizardframe.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
  #include <cerrno>
  #include <cstring>
  #include <unistd.h>
#endif

namespace qv
{
// Returns true once the file stands under the target name. On false, taken tells two cases apart:
// true means the name is in use and another may work, false means the move itself failed.
bool moveFileWithoutReplacing (const juce::File& source, const juce::File& target, bool& taken)
{
    taken = false;
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // A hard link is made only where no name exists yet, which makes the
    // check and the move one step.
    if (::link (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
    {
        ::unlink (source.getFullPathName().toRawUTF8());
        return true;
    }
    if (errno == EEXIST)
    {
        taken = true;
        return false;
    }
    // File systems without hard links fall through to the plain move.
#endif
    // moveFileTo replaces a file that is already there, so an occupied name has to be caught
    // first.
    if (target.exists())
    {
        taken = true;
        return false;
    }
    return source.moveFileTo (target);
}

// Tries the base name, then numbered ones: "Amp clone.tg", "Amp clone (2).tg" and so on up to "Amp
// clone (999).tg". A default-constructed File means failure, with the reason in why; getting
// source back counts as success.
juce::File fileCloneUnderName (const juce::File& source, const juce::File& folder, const juce::String& name,
                               juce::String& why)
{
    why = {};
    const auto base = kvtTG::cloneFileBaseName (name);
    for (int n = 1; n <= 999; ++n)
    {
        const auto candidate = n == 1 ? base : base + " (" + juce::String (n) + ")";
        const auto target = folder.getChildFile (candidate + ".tg");
        if (target.exists())
            continue;
        bool taken = false;
        if (moveFileWithoutReplacing (source, target, taken))
            return target;
        // The name came into use after the exists() check above: go on to the next number.
        if (taken)
            continue;
        // Worded to follow "The clone was written but " in save(), which adds the full stop.
        why = "it could not be moved to \"" + target.getFileName() + "\"";
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        why << " (" << juce::String (std::strerror (errno)) << ")";
#endif
        return {};
    }
    // Every name is in use: the clone keeps the name it was written under.
    return source;
}
} // namespace qv

//==============================================================================
namespace
{
void setUpLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setEditable (false, false, false);
}

void setUpField (juce::TextEditor& field)
{
    field.setMultiLine (false);
    field.setFont (juce::Font (16.0f));
    field.setIndents (5, 5);
    field.setReadOnly (false);
}

juce::String proposedName (int cloneType)
{
    switch (cloneType)
    {
        case 1: return "Preamp clone";
        case 2: return "Pedal clone";
        default: return "Amp clone";
    }
}
} // namespace

tgWizSave::tgWizSave (float scale, clonerWizardData& r) : genWizardPage (scale), record (r)
{
    backButton.setBounds (40, 530, 100, 24);
    saveButton.setBounds (602, 530, 100, 24);
    for (auto* b : { &backButton, &saveButton })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }

    struct Row
    {
        juce::Label& label;
        const char* text;
        int y;
    };
    for (const auto& row : { Row { nameLabel, "CLONE NAME", 138 }, Row { ampLabel, "CAPTURED AMP", 211 },
                             Row { cabinetLabel, "CAPTURED CABINET", 285 }, Row { pedalLabel, "CAPTURED PEDAL", 358 },
                             Row { typeLabel, "SELECT TYPE", 432 } })
    {
        setUpLabel (row.label, row.text);
        row.label.setBounds (240, row.y, 150, 24);
        addAndMakeVisible (row.label);
    }
    nameField.setBounds (240, 170, 270, 28);
    ampField.setBounds (240, 243, 270, 28);
    cabinetField.setBounds (240, 317, 270, 28);
    pedalField.setBounds (240, 390, 270, 28);
    for (auto* f : { &nameField, &ampField, &cabinetField, &pedalField })
    {
        setUpField (*f);
        // A file name is made of the clone's name; the others are notes.
        f->setInputRestrictions (maxNameLength);
        addAndMakeVisible (*f);
    }
    // Edits by the player arrive here; onEnter and reset set the text without notification and so
    // call updateSaveButton themselves.
    nameField.onTextChange = [this] { updateSaveButton(); };

    cleanToggle.setBounds (240, 458, 88, 24);
    crunchToggle.setBounds (337, 458, 85, 24);
    hiGainToggle.setBounds (432, 458, 104, 24);
    bassToggle.setBounds (240, 512, 80, 24);
    for (auto* t : typeToggles)
    {
        // The shared group keeps at most one type on; none is on until the player picks one.
        t->setRadioGroupId (1);
        t->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*t);
    }

    // Fits between Back, which ends at x 140, and Save, which starts at 602; hidden until fail()
    // shows it.
    problemIndicator.setBounds (150, 524, 442, 46);
    addChildComponent (problemIndicator);

    setPageImage ("wiz_save.svg");
}

tgWizSave::~tgWizSave() = default;

void tgWizSave::onEnter()
{
    if (record.cloning != nullptr)
        record.cloning->setMode (4);

    const int type = record.cloneType;
    // The y of the type label, with the toggles 32 and 64 below it: a preamp clone gives 360, 392
    // and 424. 342 stays for a type outside 0 to 2, which also leaves the other rows as they were.
    int d = 342;
    if (type >= 0 && type <= 2)
    {
        const bool stack = type == 0, stomp = type == 2;
        ampLabel.setVisible (! stomp);
        ampField.setVisible (! stomp);
        cabinetLabel.setVisible (stack);
        cabinetField.setVisible (stack);
        pedalLabel.setVisible (true);
        pedalField.setVisible (true);
        typeLabel.setVisible (! stomp);
        for (auto* t : typeToggles)
            t->setVisible (! stomp);
        // The pedal row moves up into the first free place: 358 below amplifier and cabinet, 285
        // when the cabinet is hidden, 211 when the amplifier is hidden too.
        const int pedalY = stack ? 358 : (stomp ? 211 : 285);
        pedalLabel.setTopLeftPosition (240, pedalY);
        pedalField.setTopLeftPosition (240, pedalY + 32);
        d = stack ? 437 : (stomp ? 287 : 360);
    }
    typeLabel.setTopLeftPosition (240, d);
    cleanToggle.setTopLeftPosition (240, d + 32);
    crunchToggle.setTopLeftPosition (337, d + 32);
    hiGainToggle.setTopLeftPosition (432, d + 32);
    bassToggle.setTopLeftPosition (240, d + 64);

    // A first-time player should not have to invent a name to get the
    // clone saved; the proposal is selected so typing replaces it.
    if (nameField.isEmpty())
    {
        nameField.setText (proposedName (type), juce::dontSendNotification);
        nameField.selectAll();
    }
    updateSaveButton();
}

// Back to an empty form. With the name gone, Save is disabled and the next onEnter proposes a name
// again.
void tgWizSave::reset()
{
    for (auto* f : { &nameField, &ampField, &cabinetField, &pedalField })
        f->setText ({}, juce::dontSendNotification);
    for (auto* t : typeToggles)
        t->setToggleState (false, juce::dontSendNotification);
    problem = {};
    problemIndicator.setVisible (false);
    updateSaveButton();
}

void tgWizSave::updateSaveButton()
{
    saveButton.setEnabled (nameField.getText().isNotEmpty());
}

// Reads the fields as they stand at the moment of saving. For type 2 the result holds stomp, name,
// type "Pedal", device "2" and skin, with no amp or cab key. For the other types, "type" is the
// text of the lit toggle, or empty when none is on.
kvtTG::CloneMetadata tgWizSave::makeMetadata() const
{
    const int type = record.cloneType;
    kvtTG::CloneMetadata meta;
    if (type == 0 || type == 1)
        meta["amp"] = ampField.getText();
    if (type == 0)
        meta["cab"] = cabinetField.getText();
    if (type == 2)
        meta["stomp"] = pedalField.getText();
    meta["name"] = nameField.getText();
    juce::String kind;
    if (type == 2)
        kind = "Pedal";
    else
        for (auto* t : typeToggles)
            if (t->getToggleState())
                kind = t->getButtonText();
    meta["type"] = kind;
    meta["device"] = juce::String (type);
    meta["skin"] = record.skin;
    return meta;
}

void tgWizSave::fail (const juce::String& why)
{
    problem = why;
    problemIndicator.showMessage (why);
}

bool tgWizSave::save()
{
    problem = {};
    problemIndicator.setVisible (false);

    auto* cloning = record.cloning;
    if (cloning == nullptr)
    {
        fail ("There is no cloning engine here to save a clone from.");
        return false;
    }
    const auto folder = kvtTG::clonesFolder();
    if (folder == juce::File() || (! folder.isDirectory() && ! folder.createDirectory()))
    {
        fail ("The clone folder could not be made; nothing was saved.");
        return false;
    }

    // Written under a name nobody uses, so a half-written file never stands
    // where the library would read it as the player's clone.
    const auto temporary = folder.getChildFile (juce::Uuid().toString() + ".tg");
    record.cloneFilePath = temporary.getFullPathName();

    const bool engineThere = cloning->saveClone (temporary.getFullPathName());
    // Fetched before the checks, so that each refusal below can add the engine's own words to the
    // page's.
    const auto engineText = cloning->takeErrorText();
    // Ends a save that got as far as the engine: deletes the temporary file, shows the reason and
    // returns false, so a check can return its result directly.
    auto refuse = [&] (const juce::String& why) {
        temporary.deleteFile();
        fail (engineText.isNotEmpty() ? why + " " + engineText : why);
        return false;
    };
    if (! engineThere)
        return refuse ("There is no fitted clone to save.");
    // A true result from saveClone is not taken as proof: the file must exist and pass the check
    // before details are added.
    if (! temporary.existsAsFile())
        return refuse ("The engine wrote no clone file; try Save again.");
    if (! kvtTG::isValidCloneFile (temporary))
        return refuse ("The clone file the engine wrote is damaged; try Save again.");

    // The details go in before the file is filed under its name: once it is
    // there, it is complete.
    kvtTG::ClonePackageUpdate update;
    update.clonePath = temporary.getFullPathName();
    update.meta = makeMetadata();
    // The check runs again because the update writes to the file.
    if (! kvtTG::updateClonePackage (update, false) || ! kvtTG::isValidCloneFile (temporary))
        return refuse ("The clone's name and details could not be written into it; try Save again.");

    juce::String why;
    const auto filed = qv::fileCloneUnderName (temporary, folder, nameField.getText(), why);
    if (filed == juce::File())
        return refuse ("The clone was written but " + why + ".");

    // When all 999 names are in use this is the temporary path again, and the save still counts as
    // done.
    record.cloneFilePath = filed.getFullPathName();
    return true;
}

void tgWizSave::buttonClicked (juce::Button* b)
{
    auto* frame = getFrame();
    if (b == &backButton)
    {
        if (frame != nullptr)
        {
            frame->setTargetIndex (frame->getCurrentIndex() - 1);
            frame->showRequestedPage();
        }
        return;
    }
    if (b != &saveButton)
        return;

    // After a success the button stays disabled until onEnter, reset or a name edit updates it.
    saveButton.setEnabled (false);
    if (! save())
    {
        // The engine still holds the clone: the player can try again.
        updateSaveButton();
        return;
    }
    // No null check is needed here: save() returns false when there is no engine.
    record.cloning->setMode (4);
    // Reached after a successful save alone; a failed one leaves the flag as it was.
    qv::clonerWizardFlags().runStarted = false;
    if (frame != nullptr)
    {
        frame->setTargetIndex (frame->getCurrentIndex() + 1);
        frame->showRequestedPage();
    }
}
