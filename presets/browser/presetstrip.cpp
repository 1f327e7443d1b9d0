/*
 * Draws one row of the preset browser and turns presses, hold times and control commands into
 * messages for a listener, which does the actual loading, deleting and importing. Mouse events of
 * the child controls reach the same handlers as those of the row, and two timers decide whether a
 * press becomes a rename or a drag. Commands arrive in say(), which copies what it needs before it
 * answers. The listener may delete the strip during a call, so code that goes on afterwards works
 * from local copies or checks a SafePointer. The two top rows of a bank reuse all this through a
 * constructor that loads no description.
 */
#include "presets/browser/presetstrip.h"

#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/editor/filebrowser.h"
#include "presets/browser/browserwidgets.h"

#include <utility>

//==============================================================================
namespace
{
// Also handed to the two buttons of newpresetstrip, so that they match the fields of the rows
// below.
constexpr juce::uint32 fieldColour = 0xFF393B40u;
constexpr juce::uint32 currentFieldColour = 0xFF000000u;
constexpr juce::uint32 hoverOutlineColour = 0xFF08D8B0u;
constexpr juce::uint32 noticeColour = 0xFFB7B7B7u;

const char* const deleteQuestion =
    "This will delete the preset and there is no way to undo.\nAre you sure you want to continue?";
} // namespace

//==============================================================================
presetstrip::presetstrip (const bankinfo& b, const presetinfo& p, int w, genericlistener* l, bool lo, bool u,
                          juce::Component* parent, jSimpleArchive* a, jPresetManager& s, bool reserved, bool c)
    : jControlPanel (parent, a),
      bank (b),
      preset (p),
      width (w),
      listener (l),
      loadOnly (lo),
      unfolded (u),
      packedBank (b.packed),
      current (c),
      fileChooser (std::make_unique<FileBrowser>()),
      parentComponent (parent),
      store (s),
      reservedFlag (reserved)
{
    // Validity is tested first: a bank that is not valid gets the library layout whatever loadOnly
    // says. A valid bank that is not a folder gets the load-only layout even when loadOnly is
    // false.
    const juce::String description = ! bank.valid                                        ? "presetstrip_salibrary.xml"
                                     : (! loadOnly && qv::browser::isFolderBank (bank)) ? "presetstrip.xml"
                                                                                         : "presetstrip_loadonly.xml";
    // Must come before the findControl calls and the mouse listener registration below, which work
    // on the controls this creates. A layout may lack a control, so lookup results are checked for
    // null.
    loadOwnPanel (description);

    nameLabel = findControl ("presetname");
    if (! qv::browser::isFolderBank (bank))
        if (auto* deleteControl = findControl ("delete"))
            deleteControl->setEnabled (false);

    // The alpha is chosen from the real name, before the placeholder replaces an empty one. In the
    // other order "Unnamed preset" would count as a name and be drawn at full strength instead of
    // 0.75.
    auto name = qv::browser::displayNameOf (preset);
    setNameAlpha (name);
    if (name.isEmpty())
        name = "Unnamed preset";
    broadcastValue ("presetname", name);

    addAsMouseListenerOfChildren();

    unfoldControl = findControl ("unfold");
    if (unfoldControl != nullptr)
    {
        unfoldControl->updateValue ("unfold", unfolded ? 1 : 0);
        // On platform 0 the control of a folded row stays hidden until the mouse enters. Other
        // platforms keep it visible, as they cannot count on hovering.
        if (guiPlatform == 0)
            unfoldControl->setVisible (unfolded);
    }

    refreshControls (false);
    scale = (float) qv::browser::archiveScaleOf (a);
    // The cast cuts off fractions: a scale of 1.25 gives 37.5 and so a height of 37.
    setSize (width, (int) (30.0f * scale));
}

// Base for the rows that stand for no preset: preset keeps its default value and no controls are
// looked up, so nameLabel and unfoldControl stay null. loadOnly is true to keep drags and the
// rename editor from starting. No size is set here; the derived constructor does that once its own
// children exist.
presetstrip::presetstrip (noDescription, const bankinfo& b, int w, genericlistener* l, juce::Component* parent,
                          jSimpleArchive* a, jPresetManager& s)
    : jControlPanel (parent, a),
      bank (b),
      width (w),
      listener (l),
      loadOnly (true),
      unfolded (false),
      packedBank (b.packed),
      current (false),
      fileChooser (std::make_unique<FileBrowser>()),
      parentComponent (parent),
      store (s)
{
    scale = (float) qv::browser::archiveScaleOf (a);
}

presetstrip::~presetstrip()
{
    // The timers go first, so that neither can fire into a strip that is being taken apart.
    stopTimer (renameTimerId);
    stopTimer (dragTimerId);
    // An open confirmation would answer a strip that is gone.
    confirmation.dismiss();
    // The editor was opened with this strip as its host and listener, so it is closed while the
    // strip is still whole.
    nameEditor.close();
    fileChooser.reset();
}

//==============================================================================
void presetstrip::addAsMouseListenerOfChildren()
{
    // The flag true includes nested children, so a press on the name or on a button also runs this
    // strip's mouse handlers. Only children present at the time of the call are covered.
    for (auto* child : getChildren())
        child->addMouseListener (this, true);
}

void presetstrip::showNameLabel()
{
    if (nameLabel != nullptr)
        nameLabel->setVisible (true);
}

void presetstrip::setNameAlpha (const juce::String& name)
{
    if (nameLabel != nullptr)
        nameLabel->setAlpha (name.isNotEmpty() ? 1.0f : 0.75f);
}

bool presetstrip::isOnDesktopPlatform()
{
    return (getParentComponent() != nullptr ? getGUIPlatform (this) : (int) guiPlatform) == 0;
}

juce::Rectangle<float> presetstrip::fieldBounds() const
{
    return getLocalBounds().reduced (2).toFloat();
}

void presetstrip::setCurrent (bool isCurrentPreset)
{
    if (current == isCurrentPreset)
        return;
    current = isCurrentPreset;
    repaint();
}

//==============================================================================
// Mouse

void presetstrip::mouseMove (const juce::MouseEvent& e)
{
    // Repaints only when the pointer has really moved. Enter and exit reset the stored position to
    // (-1, -1), so the first move after either is taken as a change.
    const auto position = e.getScreenPosition();
    if (position != lastMousePosition)
        repaint();
    lastMousePosition = position;
}

void presetstrip::mouseEnter (const juce::MouseEvent&)
{
    // An unfolded row shows its control permanently, so only folded rows switch it on and off with
    // the mouse.
    if (unfoldControl != nullptr && ! unfolded && isOnDesktopPlatform())
        unfoldControl->setVisible (true);
    hovered = true;
    lastMousePosition = { -1, -1 };
    repaint();
}

void presetstrip::mouseExit (const juce::MouseEvent&)
{
    if (unfoldControl != nullptr && ! unfolded && isOnDesktopPlatform())
        unfoldControl->setVisible (false);
    hovered = false;
    lastMousePosition = { -1, -1 };
    repaint();
}

void presetstrip::mouseDown (const juce::MouseEvent& e)
{
    // This may be a child, since the strip listens to its children too. Buttons are excluded from
    // the drag timer below so that holding one does not start a drag.
    auto* pressed = e.eventComponent;

    if (! qv::browser::isButtonControl (pressed) && ! packedBank && ! loadOnly)
        startTimer (dragTimerId, dragDelayMs);

    const auto now = qv::browser::nowMs();
    if (! nameEditor.isOpen())
    {
        // Both limits are inclusive. Presses at 1000 and 1900 ms are 900 ms apart and arm the
        // rename timer, which fires 600 ms later, at about 2500 ms. A gap of 250 ms is too short
        // and one of 2500 ms too long. Only presses on the row itself or on its name count.
        const auto dt = now - lastPressTime;
        if (dt >= slowPressMinMs && dt <= slowPressMaxMs && ! packedBank
            && (pressed == this || (pressed != nullptr && pressed == nameLabel)))
            startTimer (renameTimerId, renameDelayMs);
    }
    else
    {
        // Committing tells the listener, which may rebuild the rows. Without this check, the write
        // to lastPressTime below could go to a deleted strip.
        juce::Component::SafePointer<presetstrip> self (this);
        commitAndCloseEditor();
        if (self == nullptr)
            return;
    }
    lastPressTime = now;
}

void presetstrip::mouseDrag (const juce::MouseEvent&)
{
    // The flag is set only after the press has been held long enough, so movements before that
    // send nothing.
    if (dragging && listener != nullptr)
        listener->say ("dnd_preset_drag", {}, {}, {});
}

void presetstrip::mouseUp (const juce::MouseEvent&)
{
    // A release before the delay has run out leaves a plain click; a later one ends the drag.
    stopTimer (dragTimerId);
    setDragging (false);
}

void presetstrip::mouseDoubleClick (const juce::MouseEvent&)
{
    // The presses of a double-click may have armed either timer. Left running, they would start a
    // rename or a drag after the preset has been loaded.
    stopTimer (renameTimerId);
    stopTimer (dragTimerId);

    juce::Component::SafePointer<presetstrip> self (this);
    setDragging (false);
    if (self == nullptr)
        return;
    // Typed text is stored before the load goes out, so a double-click elsewhere on the row does
    // not lose a rename.
    commitAndCloseEditor();
    if (self == nullptr)
        return;

    // The first rows of a bank hold no preset: there is nothing to load.
    if (preset.uuid.isEmpty())
        return;

    // A library example goes through say(), which builds the path its message needs. A preset of a
    // valid bank is fully named by bank and uuid.
    if (! bank.valid)
        say ("jControl", "quick compute");
    else if (listener != nullptr)
        listener->say ("load preset", getBankId(), preset.uuid, {});
}

//==============================================================================
void presetstrip::paint (juce::Graphics& g)
{
    const auto field = fieldBounds();
    g.setColour (juce::Colour (current ? currentFieldColour : fieldColour));
    g.fillRoundedRectangle (field, 2.0f);

    if (current)
    {
        // With scale 1 the tick runs through (0, 7), (3.1, 10) and (10, 2.5), so its box is 10
        // wide with its centre at y 6.25. In a row 30 high it is moved by (30, 8.75) and ends up
        // between y 11.25 and 18.75, centred vertically.
        const float s = 10.0f * scale;
        juce::Path tick;
        tick.startNewSubPath (0.0f, 0.7f * s);
        tick.lineTo (0.31f * s, s);
        tick.lineTo (s, 0.25f * s);
        const auto box = tick.getBounds();
        tick.applyTransform (juce::AffineTransform::translation (30.0f * scale - box.getX(),
                                                                 (float) getHeight() * 0.5f - box.getCentreY()));
        g.setColour (findColour (juce::GroupComponent::outlineColourId));
        g.strokePath (tick, juce::PathStrokeType (2.0f * scale, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
    }

    // Drawn last so that the outline lies on top of the field and the tick.
    if (hovered)
    {
        g.setColour (juce::Colour (hoverOutlineColour));
        g.drawRoundedRectangle (field, 2.0f, 1.3f);
    }
}

void presetstrip::handleCommandMessage (int commandId)
{
    nameEditor.handleFocusCommand (*this, commandId);
}

//==============================================================================
// Messages

void presetstrip::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                       const juce::var& value3)
{
    stopTimer (dragTimerId);
    if (message != "jControl")
        return;

    // Commands are matched without regard to case, whereas the message name "jControl" above must
    // match exactly.
    const auto command = value1.toString();
    // The strip may be deleted by what its listener does: everything a
    // message needs is taken before it goes out.
    auto* const target = listener;
    const auto bankId = getBankId();
    const auto uuid = preset.uuid;
    auto is = [&command] (const char* name) { return command.equalsIgnoreCase (name); };

    if (is ("export_preset"))
    {
        exportPreset();
    }
    else if (is ("import_preset"))
    {
        importPreset();
    }
    else if (is ("delete"))
    {
        // Only opens the question. The deletion itself is sent by "delete_confirm" below.
        confirmDelete();
    }
    else if (is ("delete_confirm"))
    {
        closeEditor();
        if (target != nullptr)
        {
            // This call may already delete the strip, so the next one uses only the local target.
            target->say ("delete preset", bankId, uuid, {});
            target->say ("refreshstrip async", {}, {}, {});
        }
    }
    else if (is ("load") || is ("load preset"))
    {
        closeEditor();
        if (target != nullptr)
            target->say ("load preset", bankId, uuid, {});
    }
    else if (is ("file"))
    {
        if (qv::browser::displayNameOf (bank).isNotEmpty() && qv::browser::displayNameOf (preset).isNotEmpty())
            closeEditor();
    }
    else if (is ("compute") || is ("quick compute") || is ("audition_absolute_path"))
    {
        // Since matching ignores case, the listener is given one fixed spelling: "Quick Compute"
        // goes out as "quick compute".
        const juce::String canonical = is ("compute") ? "compute"
                                       : is ("quick compute") ? "quick compute"
                                                              : "audition_absolute_path";
        closeEditor();
        // For a valid bank "Leads" and uuid "abc" the path is "Leads/abc". A library is named by
        // its full file path instead, as in "/data/Strings/abc".
        const auto path = bank.valid ? bankId + "/" + uuid : bank.file.getFullPathName() + "/" + uuid;
        if (target != nullptr)
            target->say (canonical, bankId, uuid, path);
    }
    else if (is ("audition_gain") || is ("vexil_quality"))
    {
        // These settings do not depend on the preset, so the value moves to first place and no
        // bank or uuid is sent.
        if (target != nullptr)
            target->say (is ("audition_gain") ? "audition_gain" : "vexil_quality", value2, {}, {});
    }
    else if (is ("unfold"))
    {
        closeEditor();
        if (target != nullptr)
        {
            // The fold state has to change before the refresh is requested, so that the rebuilt
            // rows can show it.
            target->say ("unfold preset", uuid, {}, {});
            target->say ("refreshstrip async", {}, {}, {});
        }
    }
    else if (is ("Vexil_BYPASS_PRESET"))
    {
        // Passed on unchanged, with "jControl" still as the message and the command in value1.
        if (target != nullptr)
            target->say (message, value1, value2, value3);
    }
}

juce::var presetstrip::ask (const juce::String& message, const juce::var& value1, const juce::var& value2,
                            const juce::var& value3)
{
    if (message == "jControl" && listener != nullptr)
        return listener->ask (message, value1, value2, value3);
    return {};
}

// The listener is set once at construction: the chooser's answer goes to
// the one the strip had when it opened the chooser.
void presetstrip::exportPreset()
{
    // The suggestion is taken from the name in the preset's own data, so the "Unnamed preset"
    // shown in the row is not used for the file.
    const auto request = qv::browser::exportRequest (
        "Please select a folder", ".qvrpreset.sa",
        qv::browser::legalExportName (preset.meta.getProperty ("name").toString(), "Preset"));
    // The capture holds copies and not the strip itself, so nothing of the strip is read when the
    // answer arrives.
    auto tell = [target = listener, bankId = getBankId(), uuid = preset.uuid] (const juce::String& path) {
        if (target != nullptr)
            target->say ("export_preset", bankId, uuid, path);
    };
    qv::browser::browseForStrip (*fileChooser, *this, request, std::move (tell));
}

void presetstrip::importPreset()
{
    const auto request = qv::browser::importRequest ("Please select a preset file", "*.qvr4preset.sa; *.qvrpreset.sa");
    // Import concerns the bank as a whole: the path takes the second value, where export sends the
    // uuid.
    qv::browser::browseForStrip (*fileChooser, *this, request,
                                 [target = listener, bankId = getBankId()] (const juce::String& path) {
                                     if (target != nullptr)
                                         target->say ("import_preset", bankId, path, {});
                                 });
}

void presetstrip::confirmDelete()
{
    confirmation.open (parentComponent, this, jControlPanel::archive, deleteQuestion, "Delete preset");
}

//==============================================================================
// Rename

void presetstrip::startRename()
{
    // The request to cancel editors goes out even for a load-only strip, which then opens none.
    // The listener may delete this strip while handling it, hence the check before any member is
    // read.
    juce::Component::SafePointer<presetstrip> self (this);
    if (listener != nullptr)
        listener->say ("cancel all editors", {}, {}, {});
    if (self == nullptr || loadOnly)
        return;

    nameEditor.open (*this, *this, nameLabel, scale, getMappedValue ("presetname").toString(),
                     juce::Colour (0x1108D8B0u));
}

void presetstrip::commitAndCloseEditor()
{
    if (! nameEditor.isOpen())
        return;

    // The text is copied while the editor still exists, since the listener call below may lead to
    // its being closed.
    const auto text = nameEditor.get()->getText();
    broadcastValue ("presetname", text);
    if (bank.valid)
    {
        // The name is stored before the listener hears of it, so a listener that reads the store
        // finds the new one. For a bank that is not valid nothing is stored and only the displayed
        // text changes.
        store.setPresetName (preset, text);
        juce::Component::SafePointer<presetstrip> self (this);
        if (listener != nullptr)
            listener->say ("show preset name", {}, {}, {});
        if (self == nullptr)
            return;
        setNameAlpha (text);
    }
    closeEditor();
}

void presetstrip::closeEditor()
{
    // Needs no check for an open editor: with none open, this merely makes sure that the label is
    // visible.
    nameEditor.close();
    showNameLabel();
}

void presetstrip::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (nameEditor.isEditor (editor))
        commitAndCloseEditor();
}

void presetstrip::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    if (nameEditor.isEditor (editor))
        closeEditor();
}

//==============================================================================
// Timers and drags

void presetstrip::timerCallback (int timerId)
{
    if (timerId == renameTimerId)
    {
        // Timers repeat until stopped, so stopping makes this one fire once per press. It has to
        // happen before the listener is called, which may delete the strip.
        stopTimer (renameTimerId);
        juce::Component::SafePointer<presetstrip> self (this);
        if (listener != nullptr)
            listener->say ("cancel all editors", {}, {}, {});
        if (self != nullptr)
            startRename();
    }
    else if (timerId == dragTimerId)
    {
        stopTimer (dragTimerId);
        setDragging (true);
    }
}

void presetstrip::setDragging (bool shouldDrag)
{
    // Refusing both start and end is consistent: a drag that could not begin has nothing to
    // finish. The drag timer does not look at readOnly, so this is where read-only presets are
    // held back.
    if (preset.readOnly || loadOnly)
        return;
    // This may call the listener, so a caller that goes on using the strip has to check that it
    // still exists, as mouseDoubleClick does.
    qv::browser::changeDrag (dragging, shouldDrag, listener, "dnd_preset", preset.uuid);
}

//==============================================================================
newpresetstrip::newpresetstrip (const bankinfo& b, int w, genericlistener* l, juce::Component* parent,
                                jSimpleArchive* a, jPresetManager& s)
    : presetstrip (noDescription {}, b, w, l, parent, a, s)
{
    saveButton = qv::browser::makeRowButton (*this, *this, "Save as new preset", PresetOrBankButton::saveIcon, a,
                                             juce::Colour (fieldColour));
    importButton = qv::browser::makeRowButton (*this, *this, "Import preset", PresetOrBankButton::importIcon, a,
                                               juce::Colour (fieldColour));
    // Must follow the creation of both buttons, because the size change calls resized(), which
    // dereferences them. At scale 1 the row is 35 high, against 30 for a preset row.
    setSize (width, (int) (35.0f * scale));
}

newpresetstrip::~newpresetstrip()
{
    // The buttons are members and outlive this body, so they are detached first and cannot call
    // back into a half-destroyed strip.
    saveButton->removeListener (this);
    importButton->removeListener (this);
}

void newpresetstrip::resized()
{
    qv::browser::layoutButtonHalves (getLocalBounds(), width, *saveButton, *importButton);
}

void newpresetstrip::buttonClicked (juce::Button* button)
{
    if (button == saveButton.get())
    {
        // The row makes the preset and rebuilds, which deletes this strip:
        // the listener is taken first and nothing of the strip is touched
        // after the rebuild.
        auto* const target = listener;
        if (target == nullptr)
            return;
        const auto uuid = target->ask ("new preset", getBankId(), {}, {});
        // The new preset is marked as unfolded before the rebuild, so that its row can appear open
        // at once. The refresh comes last because it deletes this strip.
        target->say ("unfold preset", uuid, {}, {});
        target->say ("refreshstrip", uuid, {}, {});
    }
    else if (button == importButton.get())
    {
        // Takes the same route as the import command of a preset row, so both share one file
        // request and one message.
        say ("jControl", "import_preset");
    }
}

//==============================================================================
newpresetstrip_read_only::newpresetstrip_read_only (const bankinfo& b, int w, genericlistener* l,
                                                    juce::Component* parent, jSimpleArchive* a, jPresetManager& s)
    : presetstrip (noDescription {}, b, w, l, parent, a, s)
{
    setSize (width, (int) (30.0f * scale));
}

newpresetstrip_read_only::~newpresetstrip_read_only() = default;

void newpresetstrip_read_only::paint (juce::Graphics& g)
{
    // Replaces the base painting completely, so this row shows no tick and no hover outline, even
    // though the mouse handlers still track hovering.
    const auto field = fieldBounds();
    g.setColour (juce::Colour (fieldColour));
    g.fillRoundedRectangle (field, 2.0f);
    g.setColour (juce::Colour (noticeColour));
    g.setFont (juce::Font (15.0f * scale));
    g.drawFittedText (noticeText, field.toNearestInt(), juce::Justification::centred, 1);
}
