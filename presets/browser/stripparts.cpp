/*
 * Builds file chooser requests, runs them, cleans names and manages the short-lived rename editor
 * and delete question of a strip. A request from exportRequest or importRequest goes to
 * browseForStrip, which guards the strip's lifetime and passes it to browseForFile, where the
 * installed hook or the FileBrowser supplies the path. StripNameEditor works in two steps: open
 * posts a command, and the strip must route it back to handleFocusCommand before the editor gets
 * the focus. StripConfirmation only watches its dialog and does not own it. The chooser hook is
 * the one piece of state the free functions share.
 */
#include "presets/browser/stripparts.h"

#include "circuits/framework/genericlistener.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/widgets/jcontrolbutton.h"
#include "gui/editor/filebrowser.h"
#include "presets/browser/browserwidgets.h"
#include "presets/simplearchive.h"

#include <cmath>
#include <utility>

namespace qv::browser
{
namespace
{
// Returns a reference to the one stored hook, so the setter can replace it in place; it starts out
// empty, which means the native chooser.
ChooserHook& chooserHook()
{
    static ChooserHook hook;
    return hook;
}

juce::File documentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}
} // namespace

//==============================================================================
ChooserRequest exportRequest (const juce::String& title, const juce::String& extension,
                              const juce::String& proposedFileName)
{
    ChooserRequest request;
    request.title = title;
    request.extension = extension;
    request.saveMode = true;
    request.initialFile = documentsFolder().getChildFile (proposedFileName);
    return request;
}

ChooserRequest importRequest (const juce::String& title, const juce::String& patterns)
{
    ChooserRequest request;
    request.title = title;
    request.patterns = patterns;
    request.saveMode = false;
    request.initialFile = documentsFolder();
    return request;
}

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
        // On this path the callback runs before browseForFile returns, and the holder is not used
        // at all.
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

void browseForStrip (FileBrowser& holder, juce::Component& strip, const ChooserRequest& request,
                     std::function<void (const juce::String& path)> callback)
{
    // The chooser may answer after the strip was deleted. The SafePointer turns null then, where a
    // captured reference would dangle.
    juce::Component::SafePointer<juce::Component> self (&strip);
    browseForFile (holder, &strip, request, [self, callback = std::move (callback)] (const juce::String& path) {
        if (self != nullptr && callback)
            callback (path);
    });
}

// Cleans in stages, and the order matters: control characters go first, then what JUCE holds
// illegal in a file name, then leading dots, then trailing dots and blanks. "..My/Bank. " becomes
// "..MyBank." after the second stage, "MyBank." after the third and "MyBank" at the end. The
// fallback is returned as given, so the caller must pass one that is already legal.
juce::String legalExportName (const juce::String& name, const juce::String& fallback)
{
    // A name is free text; proposed as a file name it must not climb out of
    // the chosen folder or be refused by the file system.
    juce::String s;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= 0x20 && *p != 0x7f)
            s += *p;
    s = juce::File::createLegalFileName (s).trim();
    // Blanks are trimmed inside the loop because removing a dot can uncover a blank with another
    // dot behind it: ". .x" becomes ".x" and then "x".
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

juce::String profileBaseName (const juce::String& exampleUuid)
{
    // Only the last dot counts, so "pad.v2.wav" gives "pad.v2"; a name without a dot is kept
    // whole.
    return exampleUuid.containsChar ('.') ? exampleUuid.upToLastOccurrenceOf (".", false, false) : exampleUuid;
}

bool isFolderBank (const bankinfo& bank)
{
    return bank.file != juce::File() && bank.file.isDirectory();
}

// Tests the component itself and not its parents, so a child inside a button does not count unless
// it is of one of these types. Null gives false, as each cast of a null pointer yields null.
bool isButtonControl (const juce::Component* component)
{
    return dynamic_cast<const jModeButton*> (component) != nullptr
           || dynamic_cast<const jControlImageButton*> (component) != nullptr
           || dynamic_cast<const jControlDecoration*> (component) != nullptr
           || dynamic_cast<const juce::Button*> (component) != nullptr;
}

double archiveScaleOf (jSimpleArchive* archive)
{
    const double s = archive != nullptr ? archive->getScale() : 1.0;
    // NaN fails the first comparison and infinity the second test, so the result is always a
    // finite number above zero.
    return s > 0.0 && std::isfinite (s) ? s : 1.0;
}

// The flag belongs to the caller and carries the drag's state between calls. Ending a drag that is
// not running sends nothing, while each call with shouldDrag set sends "_begin" again. The flag
// changes before the listener is called, so code that the listener runs already sees the new
// state, and it changes even without a listener.
void changeDrag (bool& dragging, bool shouldDrag, genericlistener* listener, const juce::String& prefix,
                 const juce::String& draggedId)
{
    if (shouldDrag)
    {
        dragging = true;
        if (listener != nullptr)
            listener->say (prefix + "_begin", draggedId, juce::String(), juce::String());
    }
    else if (dragging)
    {
        dragging = false;
        if (listener != nullptr)
            listener->say (prefix + "_execute", juce::String(), juce::String(), juce::String());
    }
}

// The row shows the button but does not own it: the caller must keep the returned pointer for as
// long as the button is to be seen. The listener is held by address and must stay valid while the
// button can be clicked.
std::unique_ptr<PresetOrBankButton> makeRowButton (juce::Component& row, juce::Button::Listener& listener,
                                                   const juce::String& text, int icon, jSimpleArchive* archive,
                                                   juce::Colour fill)
{
    auto button = std::make_unique<PresetOrBankButton> (text, icon, archive, fill);
    button->addListener (&listener);
    row.addAndMakeVisible (*button);
    return button;
}

// The split follows the given width, while the right button takes whatever the area has left. An
// area 201 wide and 30 high at 0, 0 with width 201 splits at 100: the left button gets 96 x 26 at
// 2, 2 and the right one 97 x 26 at 102, 2.
void layoutButtonHalves (juce::Rectangle<int> area, int width, juce::Component& left, juce::Component& right)
{
    const int half = juce::jmax (0, (int) (0.5 * width));
    auto shrink = [] (juce::Rectangle<int> r) {
        return juce::Rectangle<int> (r.getX() + 2, r.getY() + 2, juce::jmax (0, r.getWidth() - 4),
                                     juce::jmax (0, r.getHeight() - 4));
    };
    left.setBounds (shrink (area.withWidth (half)));
    right.setBounds (shrink (area.withTrimmedLeft (half)));
}

//==============================================================================
StripNameEditor::~StripNameEditor()
{
    close();
}

void StripNameEditor::open (juce::Component& strip, juce::TextEditor::Listener& listenerToUse,
                            juce::Component* label, float scale, const juce::String& text, juce::Colour highlight)
{
    if (label != nullptr)
        label->setVisible (false);
    close();
    editor = std::make_unique<jTextEditor>();
    strip.addAndMakeVisible (*editor);

    // The label's bounds are relative to its parent but are used as places on the strip, so the
    // label should be a direct child of the strip. With a label at 10, 20 of height 18 and a scale
    // of 1.5, the editor lies at 10, 18 and is 525 wide and 22 high.
    const auto place = label != nullptr ? label->getBounds() : juce::Rectangle<int>();
    editor->setBounds (place.getX(), place.getY() - 2, juce::jmax (0, (int) (350.0f * scale)),
                       juce::jmax (0, place.getHeight() + 4));
    // Set before the text, because a JUCE text editor applies its font to text inserted
    // afterwards.
    editor->setFont (juce::Font (14.0f * scale, juce::Font::plain));
    editor->setText (text, true);
    editor->setColour (juce::TextEditor::highlightColourId, highlight);
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xFF08D8B0u));
    editor->selectAll();
    listener = &listenerToUse;
    editor->addListener (listener);
    // Posted and not called directly, so the focus is taken after the current call has unwound and
    // the strip has had a chance to be placed.
    strip.postCommandMessage (1);
}

void StripNameEditor::close()
{
    if (editor == nullptr)
        return;
    // The listener is detached before the editor is destroyed, so nothing the editor does on its
    // way out, such as losing the focus, reaches the strip.
    if (listener != nullptr)
        editor->removeListener (listener);
    editor.reset();
    listener = nullptr;
}

bool StripNameEditor::isEditor (const juce::TextEditor& e) const noexcept
{
    // False when no editor is open, since a reference never has a null address.
    return &e == editor.get();
}

void StripNameEditor::handleFocusCommand (juce::Component& strip, int commandId)
{
    if ((commandId != 1 && commandId != 2) || editor == nullptr)
        return;
    if (editor->isShowing())
    {
        editor->setWantsKeyboardFocus (true);
        editor->grabKeyboardFocus();
    }
    else if (commandId == 1)
    {
        // Not on screen yet (a row adds its strips after starting a rename):
        // one more try once the row has placed it.
        strip.postCommandMessage (2);
    }
}

//==============================================================================
void StripConfirmation::open (juce::Component* parent, genericlistener* answerTo, jSimpleArchive* archive,
                              const juce::String& question, const juce::String& title)
{
    if (! juce::MessageManager::existsAndIsCurrentThread() || parent == nullptr)
        return;
    dialog = new mindlessQuestionDialog (parent, answerTo, archive, question, title, "Delete", "delete_confirm",
                                         "Cancel", {});
}

// A closing dialog may still exist for a while but counts as gone here, so dismiss does not close
// it a second time.
mindlessQuestionDialog* StripConfirmation::get() const
{
    auto* d = dialog.getComponent();
    return d != nullptr && ! d->isClosing() ? d : nullptr;
}

void StripConfirmation::dismiss()
{
    if (auto* d = get())
        d->close ({});
}
} // namespace qv::browser
