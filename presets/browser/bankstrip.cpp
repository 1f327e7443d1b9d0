/*
 * Draws and runs the row that stands for one bank, and a variant row with buttons for creating and
 * importing banks. Panel controls, double-clicks and buttons all end in say, which either acts on
 * the store or passes a message to the listener. Presses are sorted by two timers: holding starts
 * a drag, and a slow second press on the name opens the rename editor. Calls to the listener may
 * delete the strip, so code that continues after one checks a SafePointer first, and the other
 * paths finish with that call.
 */
#include "presets/browser/bankstrip.h"

#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/editor/filebrowser.h"
#include "presets/browser/browserwidgets.h"
#include "presets/hostservices.h"

namespace
{
// Used for the strip's background and also for the two buttons of the new-bank row, so both kinds
// of row match.
constexpr juce::uint32 fieldColour = 0xFF13131Cu;
constexpr juce::uint32 hoverOutlineColour = 0xFF08D8B0u;

const char* const deleteQuestion = "This will delete the entire bank with all its presets and there is no way to "
                                   "undo. Are you sure you want to continue?";
} // namespace

//==============================================================================
juce::String bankstrip::cleanBankName (const juce::String& name)
{
    // The result is for display only; neither the bank nor its file is changed here.
    if (name.isEmpty())
        return "Unnamed bank";
    // A packed bank is often named after its archive file; the extension is
    // not part of the name a player gave it.
    if (name.endsWithIgnoreCase (".sa"))
        return name.replace (".sa", "", false);
    return name;
}

bankstrip::bankstrip (const bankinfo& b, int w, genericlistener* l, bool lo, bool search, juce::Component* parent,
                      jSimpleArchive* a, jPresetManager& s, bool vexil, bool c)
    : jControlPanel (parent, a),
      bank (b),
      width (w),
      listener (l),
      parentComponent (parent),
      loadOnly (lo),
      searchMode (search),
      current (c),
      fileChooser (std::make_unique<FileBrowser>()),
      store (s),
      vexilFlag (vexil)
{
    // Searching wins over everything else. Otherwise only a folder bank in an editable list gets
    // the full panel; a bank that is not a folder gets the load-only panel even when loadOnly is
    // false.
    const juce::String description = searchMode                                         ? "bankstrip_searchfilter.xml"
                                     : (! loadOnly && qv::browser::isFolderBank (bank)) ? "bankstrip.xml"
                                                                                         : "bankstrip_loadonly.xml";
    // Must come before broadcastValue and findControl below, which work on the controls this call
    // creates.
    loadOwnPanel (description);

    shownName = cleanBankName (qv::browser::displayNameOf (bank));
    broadcastValue ("bankname", shownName);

    nameLabel = findControl ("bankname");
    // An empty component laid over the name, so that a press on the name arrives with nameCatcher
    // as its eventComponent. mouseDown relies on that to recognise a press that may start a
    // rename.
    nameCatcher = std::make_unique<juce::Component>();
    addAndMakeVisible (*nameCatcher);
    if (nameLabel != nullptr)
        nameCatcher->setBounds (nameLabel->getBounds());

    // The strip listens to its children and everything nested in them, so hover, drag and
    // double-click also work over the controls. nameCatcher has to be added before this loop to be
    // included.
    for (auto* child : getChildren())
        child->addMouseListener (this, true);

    scale = (float) qv::browser::archiveScaleOf (a);
    setSize (width, (int) (30.0f * scale));
}

bankstrip::bankstrip (noDescription, int w, genericlistener* l, juce::Component* parent, jSimpleArchive* a,
                      jPresetManager& s)
    : jControlPanel (parent, a),
      width (w),
      listener (l),
      parentComponent (parent),
      fileChooser (std::make_unique<FileBrowser>()),
      store (s)
{
    // Loads no panel and sets no size. The derived constructor calls setSize itself once its
    // buttons exist.
    scale = (float) qv::browser::archiveScaleOf (a);
}

bankstrip::~bankstrip()
{
    // Timers stop first so that no callback opens an editor or starts a drag during teardown. The
    // confirmation holds this strip as its listener and must be gone before the strip is.
    stopTimer (renameTimerId);
    stopTimer (dragTimerId);
    confirmation.dismiss();
    nameEditor.close();
    fileChooser.reset();
}

//==============================================================================
bool bankstrip::mayDrag() const
{
    // Decides about renaming as well as dragging: startRename asks the same question.
    return qv::browser::isFolderBank (bank) && ! loadOnly;
}

void bankstrip::showNameLabel()
{
    if (nameLabel != nullptr)
    {
        nameLabel->setVisible (true);
        // The label takes the size of its text; the catcher follows it.
        if (nameCatcher != nullptr)
            nameCatcher->setBounds (nameLabel->getBounds());
    }
}

void bankstrip::setCurrent (bool isCurrentBank)
{
    if (current == isCurrentBank)
        return;
    current = isCurrentBank;
    repaint();
}

int bankstrip::getUnfoldValue()
{
    // A panel whose "unfold" has no value yet counts as folded.
    const auto value = getMappedValue ("unfold");
    return value.isVoid() ? 0 : (int) value;
}

juce::String bankstrip::getTooltip()
{
    // An empty text keeps a tooltip window from showing anything over the strip.
    return {};
}

//==============================================================================
// Mouse

void bankstrip::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void bankstrip::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void bankstrip::mouseDown (const juce::MouseEvent& e)
{
    // Search results are a flat list: their banks are neither dragged nor
    // renamed.
    if (searchMode)
        return;

    auto* pressed = e.eventComponent;
    // The button held down must not turn into a drag. Banks that are not folders do start the
    // timer, but setDragging turns them away when it fires.
    if (! qv::browser::isButtonControl (pressed) && ! loadOnly)
        startTimer (dragTimerId, dragDelayMs);

    const auto now = qv::browser::nowMs();
    if (! nameEditor.isOpen())
    {
        const auto dt = now - lastPressTime;
        // A rename needs two presses with a pause between them. A second press that comes sooner
        // than slowPressMinMs is left to the double-click, and one later than slowPressMaxMs
        // counts as a new first press.
        if (dt >= slowPressMinMs && dt <= slowPressMaxMs
            && (pressed == this || (pressed != nullptr && pressed == nameCatcher.get())))
            startTimer (renameTimerId, renameDelayMs);
    }
    else
    {
        // With the editor open, a press on the strip keeps the typed name instead of timing
        // another rename.
        commitAndCloseEditor();
    }
    // Stored only after the comparison above; set earlier, dt would always be zero.
    lastPressTime = now;
}

void bankstrip::mouseDrag (const juce::MouseEvent&)
{
    if (dragging && listener != nullptr)
        listener->say ("dnd_bank_drag", {}, {}, {});
}

void bankstrip::mouseUp (const juce::MouseEvent&)
{
    // Only the drag timer stops here. The rename timer must survive the release, because the
    // editor opens after renameDelayMs unless a double-click cancels it.
    stopTimer (dragTimerId);
    setDragging (false);
}

void bankstrip::mouseDoubleClick (const juce::MouseEvent&)
{
    // The presses of this double-click may have started both timers; left running, they would open
    // the rename editor or begin a drag after the bank has folded.
    stopTimer (renameTimerId);
    stopTimer (dragTimerId);

    // The new-bank row has no bank to fold.
    if (bank.file == juce::File())
        return;

    // Ending a drag can tell the listener, which may rebuild its rows and delete this strip.
    juce::Component::SafePointer<bankstrip> self (this);
    setDragging (false);
    if (self == nullptr)
        return;

    // Toggles the value: 1 becomes 0, anything else becomes 1. The new value is then read back and
    // sent through say, the same path a click on the fold control takes.
    broadcastValue ("unfold", getUnfoldValue() != 1 ? 1 : 0);
    say ("jControl", "unfold", getMappedValue ("unfold"), false);
}

//==============================================================================
void bankstrip::paint (juce::Graphics& g)
{
    const auto field = getLocalBounds().reduced (2).toFloat();
    g.setColour (juce::Colour (fieldColour));
    g.fillRoundedRectangle (field, 2.0f);

    if (hovered && ! searchMode)
    {
        g.setColour (juce::Colour (hoverOutlineColour));
        g.drawRoundedRectangle (field, 2.0f, 1.3f);
    }

    if (current)
    {
        // The dot marking the current bank. At scale 1.5 the strip is 45 high and d is 10.5, so
        // the dot starts at x 49.5 and y (45 - 10.5) * 0.5 + 1.5 = 18.75.
        const float d = 7.0f * scale;
        g.setColour (findColour (juce::Label::textColourId));
        g.fillEllipse (33.0f * scale, ((float) getHeight() - d) * 0.5f + 1.0f * scale, d, d);
    }
}

void bankstrip::handleCommandMessage (int commandId)
{
    nameEditor.handleFocusCommand (*this, commandId);
}

//==============================================================================
// Messages

void bankstrip::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                     const juce::var&)
{
    if (message != "jControl")
        return;

    const auto command = value1.toString();
    // Copied before any branch runs, so the closing message to the list reads no member of the
    // strip.
    auto* const target = listener;
    const auto bankId = getBankId();

    if (command.equalsIgnoreCase ("unfold"))
    {
        // The typed name is saved first, since the list may replace this strip while refolding.
        commitAndCloseEditor();
        if (target != nullptr)
            target->say ("refreshfoldupbank", bankId, (int) value2 != 0, {});
    }
    else if (command.equalsIgnoreCase ("delete"))
    {
        confirmDelete();
    }
    else if (command.equalsIgnoreCase ("delete_confirm"))
    {
        // Closes without committing: a half-typed name is not written to a bank that is about to
        // be deleted.
        closeEditor();
        store.deleteBank (bank.file, parentComponent);
        // The list rebuilds later: this strip is one of the rows it deletes.
        if (target != nullptr)
            target->say ("recreatebanks async", {}, {}, {});
    }
    else if (command.equalsIgnoreCase ("export_bank"))
    {
        exportBank();
    }
    else if (command.equalsIgnoreCase ("import_bank"))
    {
        importBank();
    }
}

void bankstrip::confirmDelete()
{
    // Only asks. The deletion itself happens in say when "delete_confirm" arrives.
    confirmation.open (parentComponent, this, jControlPanel::archive, deleteQuestion, "Delete bank");
}

// The listener is set once at construction: the chooser's answer goes to
// the one the strip had when it opened the chooser.
void bankstrip::exportBank()
{
    const auto request =
        qv::browser::exportRequest ("Please select a bank file", ".qvrbank.sa",
                                    qv::browser::legalExportName (qv::browser::displayNameOf (bank), "Bank"));
    // The callback captures the listener and a copy of the identifier, not the strip itself.
    qv::browser::browseForStrip (*fileChooser, *this, request,
                                 [target = listener, bankId = getBankId()] (const juce::String& path) {
                                     if (target != nullptr)
                                         target->say ("export_bank", bankId, path, {});
                                 });
}

void bankstrip::importBank()
{
    const auto request = qv::browser::importRequest ("Please select a bank file", "*.qvr4bank.sa; *.qvrbank.sa");
    qv::browser::browseForStrip (*fileChooser, *this, request, [target = listener] (const juce::String& path) {
        if (target != nullptr)
            target->say ("import_bank", path, {}, {});
    });
}

//==============================================================================
// Rename

void bankstrip::startRename()
{
    juce::Component::SafePointer<bankstrip> self (this);
    // Closes editors open in other rows, so one name is edited at a time. The strip is checked
    // afterwards because the listener may have removed it.
    if (listener != nullptr)
        listener->say ("cancel all editors", {}, {}, {});
    if (self == nullptr || ! mayDrag())
        return;

    nameEditor.open (*this, *this, nameLabel, scale, getMappedValue ("bankname").toString(),
                     juce::Colour (0x11FFFFFFu));
}

void bankstrip::commitAndCloseEditor()
{
    if (! nameEditor.isOpen())
        return;

    // The text has to be read before closeEditor. Broadcasting it updates the value that
    // startRename uses as the starting text next time.
    const auto text = nameEditor.get()->getText();
    broadcastValue ("bankname", text);
    shownName = text;
    if (bank.valid)
        store.renameBank (bank, text);
    closeEditor();
}

void bankstrip::closeEditor()
{
    nameEditor.close();
    showNameLabel();
}

void bankstrip::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (nameEditor.isEditor (editor))
        commitAndCloseEditor();
}

void bankstrip::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    // Escape drops the typed text: neither the shown name nor the store is touched.
    if (nameEditor.isEditor (editor))
        closeEditor();
}

//==============================================================================
// Timers and drags

void bankstrip::timerCallback (int timerId)
{
    if (timerId == renameTimerId)
    {
        // These timers repeat until stopped, so stopping first makes each fire once per press.
        stopTimer (renameTimerId);
        startRename();
    }
    else if (timerId == dragTimerId)
    {
        stopTimer (dragTimerId);
        setDragging (true);
    }
}

void bankstrip::setDragging (bool shouldDrag)
{
    // Lets mouseUp and mouseDoubleClick call this without first checking whether the bank can be
    // dragged at all.
    if (! mayDrag())
        return;
    qv::browser::changeDrag (dragging, shouldDrag, listener, "dnd_bank", getBankId());
}

//==============================================================================
newbankstrip::newbankstrip (int w, genericlistener* l, juce::Component* parent, jSimpleArchive* a,
                            jPresetManager& s)
    : bankstrip (noDescription {}, w, l, parent, a, s)
{
    createButton = qv::browser::makeRowButton (*this, *this, "Create new bank", PresetOrBankButton::createIcon, a,
                                               juce::Colour (fieldColour));
    importButton = qv::browser::makeRowButton (*this, *this, "Import bank", PresetOrBankButton::importIcon, a,
                                               juce::Colour (fieldColour));
    // Comes last because a size change runs resized, which dereferences both buttons. At scale 2
    // the row is 70 high.
    setSize (width, (int) (35.0f * scale));
}

newbankstrip::~newbankstrip()
{
    createButton->removeListener (this);
    importButton->removeListener (this);
}

void newbankstrip::resized()
{
    qv::browser::layoutButtonHalves (getLocalBounds(), width, *createButton, *importButton);
}

void newbankstrip::buttonClicked (juce::Button* button)
{
    if (button == createButton.get())
    {
        // The list rebuilds at once and deletes this row: the listener is
        // taken first.
        auto* const target = listener;
        juce::String bankId, reason;
        // Told as a preset that could not be saved is, over the window that
        // stays when this row goes.
        if (store.createBank (bankId, "Empty bank", reason).isEmpty())
            qv::showNotificationOver (getTopLevelComponent(), "The new bank could not be made. " + reason,
                                      "Notification message");
        // Sent whether or not the bank was made. The identifier lets the list scroll to the new
        // row and open its rename. No member may be used after this call.
        if (target != nullptr)
            target->say ("recreatebanks", bankId, {}, {});
    }
    else if (button == importButton.get())
    {
        // Takes the same route as the import control of an ordinary strip, so both share
        // importBank.
        say ("jControl", "import_bank");
    }
}
