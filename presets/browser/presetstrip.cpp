#include "presets/browser/presetstrip.h"

#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/widgets/jcontrolbutton.h"
#include "gui/editor/filebrowser.h"
#include "presets/browser/browserwidgets.h"
#include "presets/simplearchive.h"

#include <cmath>
#include <utility>

//==============================================================================
namespace qv::browser
{
namespace
{
ChooserHook& chooserHook()
{
    static ChooserHook hook;
    return hook;
}
} // namespace

void setChooserHookForTests (ChooserHook hook)
{
    chooserHook() = std::move (hook);
}

void browseForFile (FileBrowser& holder, juce::Component* parent, const ChooserRequest& request,
                    std::function<void (const juce::String& path)> callback)
{
    // A copy: the hook may replace itself while it answers.
    if (auto hook = chooserHook())
    {
        const auto answer = hook (request);
        // The answer goes the way a native chooser's result goes, so a test
        // sees the extension appended and missing files refused as a player
        // would.
        if (answer.isEmpty() || ! juce::File::isAbsolutePath (answer))
            return;
        const auto path = FileBrowser::completeSingle (juce::File (answer), request.extension, request.saveMode);
        if (path.isNotEmpty() && callback)
            callback (path);
        return;
    }

    holder.browse (parent, request.title, request.extension, request.patterns, request.saveMode,
                   request.initialFile.getFullPathName(), std::move (callback));
}

juce::String legalExportName (const juce::String& name, const juce::String& fallback)
{
    // A name is free text; proposed as a file name it must not climb out of
    // the chosen folder or be refused by the file system.
    juce::String s;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= 0x20 && *p != 0x7f)
            s += *p;
    s = juce::File::createLegalFileName (s).trim();
    while (s.startsWithChar ('.'))
        s = s.substring (1).trimStart();
    // Trailing dots and blanks vanish on some file systems.
    s = s.trimCharactersAtEnd (". ");
    return s.isEmpty() ? fallback : s;
}

juce::String displayNameOf (const presetinfo& preset)
{
    return preset.name.isNotEmpty() ? preset.name : preset.meta.getProperty ("name").toString();
}

juce::String displayNameOf (const bankinfo& bank)
{
    return bank.name.isNotEmpty() ? bank.name : bank.meta.getProperty ("name").toString();
}

bool isFolderBank (const bankinfo& bank)
{
    return bank.file != juce::File() && bank.file.isDirectory();
}

bool isButtonControl (const juce::Component* component)
{
    return dynamic_cast<const jModeButton*> (component) != nullptr
           || dynamic_cast<const jControlImageButton*> (component) != nullptr
           || dynamic_cast<const jControlDecoration*> (component) != nullptr
           || dynamic_cast<const juce::Button*> (component) != nullptr;
}
} // namespace qv::browser

//==============================================================================
namespace
{
constexpr juce::uint32 fieldColour = 0xFF393B40u;
constexpr juce::uint32 currentFieldColour = 0xFF000000u;
constexpr juce::uint32 hoverOutlineColour = 0xFF08D8B0u;
constexpr juce::uint32 noticeColour = 0xFFB7B7B7u;

const char* const deleteQuestion =
    "This will delete the preset and there is no way to undo.\nAre you sure you want to continue?";

float archiveScale (jSimpleArchive* archive)
{
    const double s = archive != nullptr ? archive->getScale() : 1.0;
    return s > 0.0 && std::isfinite (s) ? (float) s : 1.0f;
}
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
    const juce::String description = ! bank.valid                                        ? "presetstrip_salibrary.xml"
                                     : (! loadOnly && qv::browser::isFolderBank (bank)) ? "presetstrip.xml"
                                                                                         : "presetstrip_loadonly.xml";
    loadOwnPanel (description);

    nameLabel = findControl ("presetname");
    if (! qv::browser::isFolderBank (bank))
        if (auto* deleteControl = findControl ("delete"))
            deleteControl->setEnabled (false);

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
        if (guiPlatform == 0)
            unfoldControl->setVisible (unfolded);
    }

    refreshControls (false);
    scale = archiveScale (a);
    setSize (width, (int) (30.0f * scale));
}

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
    scale = archiveScale (a);
}

presetstrip::~presetstrip()
{
    stopTimer (renameTimerId);
    stopTimer (dragTimerId);
    // An open confirmation would answer a strip that is gone.
    if (auto* dialog = confirmation.getComponent())
        if (! dialog->isClosing())
            dialog->close ({});
    if (nameEditor != nullptr)
        nameEditor->removeListener (this);
    nameEditor.reset();
    fileChooser.reset();
}

//==============================================================================
void presetstrip::addAsMouseListenerOfChildren()
{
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

mindlessQuestionDialog* presetstrip::getConfirmation() const
{
    auto* dialog = confirmation.getComponent();
    return dialog != nullptr && ! dialog->isClosing() ? dialog : nullptr;
}

//==============================================================================
// Mouse

void presetstrip::mouseMove (const juce::MouseEvent& e)
{
    const auto position = e.getScreenPosition();
    if (position != lastMousePosition)
        repaint();
    lastMousePosition = position;
}

void presetstrip::mouseEnter (const juce::MouseEvent&)
{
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
    auto* pressed = e.eventComponent;

    if (! qv::browser::isButtonControl (pressed) && ! packedBank && ! loadOnly)
        startTimer (dragTimerId, dragDelayMs);

    const auto now = qv::browser::nowMs();
    if (nameEditor == nullptr)
    {
        const auto dt = now - lastPressTime;
        if (dt >= slowPressMinMs && dt <= slowPressMaxMs && ! packedBank
            && (pressed == this || (pressed != nullptr && pressed == nameLabel)))
            startTimer (renameTimerId, renameDelayMs);
    }
    else
    {
        juce::Component::SafePointer<presetstrip> self (this);
        commitAndCloseEditor();
        if (self == nullptr)
            return;
    }
    lastPressTime = now;
}

void presetstrip::mouseDrag (const juce::MouseEvent&)
{
    if (dragging && listener != nullptr)
        listener->say ("dnd_preset_drag", {}, {}, {});
}

void presetstrip::mouseUp (const juce::MouseEvent&)
{
    stopTimer (dragTimerId);
    if (! preset.readOnly && ! loadOnly && dragging)
    {
        dragging = false;
        if (listener != nullptr)
            listener->say ("dnd_preset_execute", juce::String(), juce::String(), juce::String());
    }
}

void presetstrip::mouseDoubleClick (const juce::MouseEvent&)
{
    stopTimer (renameTimerId);
    stopTimer (dragTimerId);

    juce::Component::SafePointer<presetstrip> self (this);
    setDragging (false);
    if (self == nullptr)
        return;
    commitAndCloseEditor();
    if (self == nullptr)
        return;

    // The first rows of a bank hold no preset: there is nothing to load.
    if (preset.uuid.isEmpty())
        return;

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

    if (hovered)
    {
        g.setColour (juce::Colour (hoverOutlineColour));
        g.drawRoundedRectangle (field, 2.0f, 1.3f);
    }
}

void presetstrip::handleCommandMessage (int commandId)
{
    if (commandId != 1 && commandId != 2)
        return;
    if (nameEditor == nullptr)
        return;
    if (nameEditor->isShowing())
    {
        nameEditor->setWantsKeyboardFocus (true);
        nameEditor->grabKeyboardFocus();
    }
    else if (commandId == 1)
    {
        // Not on screen yet (the row adds the strip after starting the
        // rename): one more try once the row has placed it.
        postCommandMessage (2);
    }
}

//==============================================================================
// Messages

void presetstrip::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                       const juce::var& value3)
{
    stopTimer (dragTimerId);
    if (message != "jControl")
        return;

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
        confirmDelete();
    }
    else if (is ("delete_confirm"))
    {
        closeEditor();
        if (target != nullptr)
        {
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
        const juce::String canonical = is ("compute") ? "compute"
                                       : is ("quick compute") ? "quick compute"
                                                              : "audition_absolute_path";
        closeEditor();
        const auto path = bank.valid ? bankId + "/" + uuid : bank.file.getFullPathName() + "/" + uuid;
        if (target != nullptr)
            target->say (canonical, bankId, uuid, path);
    }
    else if (is ("audition_gain") || is ("vexil_quality"))
    {
        if (target != nullptr)
            target->say (is ("audition_gain") ? "audition_gain" : "vexil_quality", value2, {}, {});
    }
    else if (is ("unfold"))
    {
        closeEditor();
        if (target != nullptr)
        {
            target->say ("unfold preset", uuid, {}, {});
            target->say ("refreshstrip async", {}, {}, {});
        }
    }
    else if (is ("Vexil_BYPASS_PRESET"))
    {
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

void presetstrip::exportPreset()
{
    qv::browser::ChooserRequest request;
    request.title = "Please select a folder";
    request.extension = ".qvrpreset.sa";
    request.saveMode = true;
    request.initialFile = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                              .getChildFile (qv::browser::legalExportName (
                                  preset.meta.getProperty ("name").toString(), "Preset"));

    juce::Component::SafePointer<presetstrip> self (this);
    const auto bankId = getBankId();
    const auto uuid = preset.uuid;
    qv::browser::browseForFile (*fileChooser, this, request, [self, bankId, uuid] (const juce::String& path) {
        if (self != nullptr && self->listener != nullptr)
            self->listener->say ("export_preset", bankId, uuid, path);
    });
}

void presetstrip::importPreset()
{
    qv::browser::ChooserRequest request;
    request.title = "Please select a preset file";
    request.patterns = "*.qvr4preset.sa; *.qvrpreset.sa";
    request.saveMode = false;
    request.initialFile = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    juce::Component::SafePointer<presetstrip> self (this);
    const auto bankId = getBankId();
    qv::browser::browseForFile (*fileChooser, this, request, [self, bankId] (const juce::String& path) {
        if (self != nullptr && self->listener != nullptr)
            self->listener->say ("import_preset", bankId, path, {});
    });
}

void presetstrip::confirmDelete()
{
    if (! juce::MessageManager::existsAndIsCurrentThread() || parentComponent == nullptr)
        return;
    // The dialog owns itself and goes when it closes; its answer comes back
    // as say("jControl", "delete_confirm") or an empty command for "Cancel".
    confirmation = new mindlessQuestionDialog (parentComponent, this, jControlPanel::archive, deleteQuestion,
                                               "Delete preset", "Delete", "delete_confirm", "Cancel", {});
}

//==============================================================================
// Rename

void presetstrip::startRename()
{
    juce::Component::SafePointer<presetstrip> self (this);
    if (listener != nullptr)
        listener->say ("cancel all editors", {}, {}, {});
    if (self == nullptr || loadOnly)
        return;

    if (nameLabel != nullptr)
        nameLabel->setVisible (false);
    if (nameEditor != nullptr)
        nameEditor->removeListener (this);
    nameEditor.reset();
    nameEditor = std::make_unique<jTextEditor>();
    addAndMakeVisible (*nameEditor);

    const auto label = nameLabel != nullptr ? nameLabel->getBounds() : juce::Rectangle<int>();
    nameEditor->setBounds (label.getX(), label.getY() - 2, juce::jmax (0, (int) (350.0f * scale)),
                           juce::jmax (0, label.getHeight() + 4));
    nameEditor->setFont (juce::Font (14.0f * scale, juce::Font::plain));
    nameEditor->setText (getMappedValue ("presetname").toString(), true);
    nameEditor->setColour (juce::TextEditor::highlightColourId, juce::Colour (0x1108D8B0u));
    nameEditor->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xFF08D8B0u));
    nameEditor->selectAll();
    nameEditor->addListener (this);
    postCommandMessage (1);
}

void presetstrip::commitAndCloseEditor()
{
    if (nameEditor == nullptr)
        return;

    const auto text = nameEditor->getText();
    broadcastValue ("presetname", text);
    if (bank.valid)
    {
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
    if (nameEditor != nullptr)
    {
        nameEditor->removeListener (this);
        nameEditor.reset();
    }
    showNameLabel();
}

void presetstrip::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == nameEditor.get())
        commitAndCloseEditor();
}

void presetstrip::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    if (&editor == nameEditor.get())
        closeEditor();
}

//==============================================================================
// Timers and drags

void presetstrip::timerCallback (int timerId)
{
    if (timerId == renameTimerId)
    {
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
    if (preset.readOnly || loadOnly)
        return;

    if (shouldDrag)
    {
        dragging = true;
        if (listener != nullptr)
            listener->say ("dnd_preset_begin", preset.uuid, juce::String(), juce::String());
    }
    else if (dragging)
    {
        dragging = false;
        if (listener != nullptr)
            listener->say ("dnd_preset_execute", juce::String(), juce::String(), juce::String());
    }
}

//==============================================================================
newpresetstrip::newpresetstrip (const bankinfo& b, int w, genericlistener* l, juce::Component* parent,
                                jSimpleArchive* a, jPresetManager& s)
    : presetstrip (noDescription {}, b, w, l, parent, a, s)
{
    saveButton = std::make_unique<PresetOrBankButton> ("Save as new preset", PresetOrBankButton::saveIcon, a,
                                                       juce::Colour (fieldColour));
    importButton = std::make_unique<PresetOrBankButton> ("Import preset", PresetOrBankButton::importIcon, a,
                                                         juce::Colour (fieldColour));
    saveButton->addListener (this);
    importButton->addListener (this);
    addAndMakeVisible (*saveButton);
    addAndMakeVisible (*importButton);
    setSize (width, (int) (35.0f * scale));
}

newpresetstrip::~newpresetstrip()
{
    saveButton->removeListener (this);
    importButton->removeListener (this);
}

void newpresetstrip::resized()
{
    const auto area = getLocalBounds();
    const int half = (int) (0.5 * width);
    auto shrink = [] (juce::Rectangle<int> r) {
        return juce::Rectangle<int> (r.getX() + 2, r.getY() + 2, juce::jmax (0, r.getWidth() - 4),
                                     juce::jmax (0, r.getHeight() - 4));
    };
    saveButton->setBounds (shrink (area.withWidth (juce::jmax (0, half))));
    importButton->setBounds (shrink (area.withTrimmedLeft (juce::jmax (0, half))));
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
        target->say ("unfold preset", uuid, {}, {});
        target->say ("refreshstrip", uuid, {}, {});
    }
    else if (button == importButton.get())
    {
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
    const auto field = fieldBounds();
    g.setColour (juce::Colour (fieldColour));
    g.fillRoundedRectangle (field, 2.0f);
    g.setColour (juce::Colour (noticeColour));
    g.setFont (juce::Font (15.0f * scale));
    g.drawFittedText (noticeText, field.toNearestInt(), juce::Justification::centred, 1);
}
