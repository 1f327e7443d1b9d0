/*
 * Shows the details of one browser entry: a base class does the layout, painting and listener
 * messages, and two subclasses supply the content. The base constructor makes only the editor. A
 * subclass constructor then fills in the text and the picture, works out textTop and calls setSize
 * last, because resized() and paint() read all of these. Stored presets hand their description
 * back to the store on Return and on destruction, whereas library profiles compose theirs from
 * archive texts and words in the profile name and stay read-only.
 */
#include "presets/browser/presetinfopanel.h"

#include "circuits/framework/boundedxml.h"
#include "circuits/framework/genericlistener.h"
#include "engine/modulepresets.h"
#include "presets/browser/browserwidgets.h"
#include "presets/browser/stripparts.h"
#include "presets/imageresample.h"
#include "presets/simplearchive.h"

#include <algorithm>

namespace
{
const juce::Colour panelFill = juce::Colour::fromString ("FF393B40");
const juce::Colour panelText = juce::Colour::fromString ("FFB7B7B7");

// Stands in for the whole description when the archive is not usable or its meta text is empty;
// noDescription covers a library that opened but describes nothing.
const juce::String libraryError = "Error... Library could not be opened...";
const juce::String noDescription = "No description available...";
const juce::String examplePrefix = "This is a fully processed audio example of using this library. "
                                   "You can audition, but not profile it.\n\n";

} // namespace

//==============================================================================
preset_metainfo::preset_metainfo (const bankinfo& bankRecord, const presetinfo& presetRecord, int,
                                  genericlistener* listenerToUse, juce::Component* parent,
                                  jSimpleArchive* archiveToUse, jPresetManager& storeToUse)
    : jControlPanel (parent, archiveToUse),
      bank (bankRecord),
      preset (presetRecord),
      listener (listenerToUse),
      parentComponent (parent),
      store (storeToUse)
{
    // Made here so that subclass constructors can fill it straight away. The two labels stay null
    // unless a subclass creates them, which is why resized() tests them.
    descriptionEditor = new jTextEditor ("description");
    descriptionEditor->setMultiLine (true, true);
    descriptionEditor->setScrollbarsShown (false);
    descriptionEditor->addListener (this);
    addAndMakeVisible (descriptionEditor);
}

preset_metainfo::~preset_metainfo()
{
    stopTimer (dragTimerId);
    // The editor still exists at this point, since the children are deleted later, by the base
    // class destructor.
    if (descriptionEditor != nullptr)
        descriptionEditor->removeListener (this);
}

float preset_metainfo::scaleFactor() const
{
    return archive != nullptr ? (float) archive->getScale() : 1.0f;
}

void preset_metainfo::makeReadOnly()
{
    // Only records the state for isReadOnly(); the calls below do the actual locking.
    readOnly = true;
    auto& editor = *descriptionEditor;
    editor.setReadOnly (true);
    // An alpha of zero makes the selection, outlines and shadow invisible, so the locked editor
    // looks like plain text.
    const juce::Colour none (0x00000000u);
    editor.setColour (juce::TextEditor::highlightColourId, none);
    editor.setColour (juce::TextEditor::outlineColourId, none);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, none);
    editor.setColour (juce::TextEditor::shadowColourId, none);
    editor.setCaretVisible (false);
    editor.setPopupMenuEnabled (false);
    editor.setAlpha (0.66f);
}

void preset_metainfo::mouseDoubleClick (const juce::MouseEvent&)
{
    if (listener != nullptr)
        listener->say ("load preset", bank.file.getFileName(), preset.uuid, juce::var());
}

void preset_metainfo::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // Only the write depends on a valid bank; the focus moves to the panel either way. JUCE gives
    // focus to a component itself only if it wants it, hence the call before the grab.
    if (bank.valid)
        store.setPresetDescription (preset, editor.getText());

    // Taking the focus ends the editing (and puts a lifted editor back).
    setWantsKeyboardFocus (true);
    grabKeyboardFocus();
}

void preset_metainfo::timerCallback (int timerId)
{
    // A MultiTimer sends the ticks of every id to this one callback.
    if (timerId != dragTimerId)
        return;
    // JUCE timers repeat until stopped, so stopping first gives one message per start. The flag is
    // also set before the call, so a listener that asks hasDragStarted() already gets true.
    stopTimer (dragTimerId);
    dragStarted = true;
    if (listener != nullptr)
        listener->say ("dnd_preset_begin", preset.uuid, juce::var(), juce::var());
}

void preset_metainfo::paint (juce::Graphics& g)
{
    const auto a = scaleFactor();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // The fill has to come before the clip region is reduced below, otherwise only the picture's
    // frame would get the background. The limits at zero cover a panel narrower or lower than 4
    // pixels.
    g.setColour (panelFill);
    g.fillRoundedRectangle (2.0f, 2.0f, std::max (0.0f, w - 4.0f), std::max (0.0f, h - 4.0f), 2.0f);

    const auto sw = screenshot.isValid() ? screenshot.getWidth() : 0;
    const auto sh = screenshot.isValid() ? screenshot.getHeight() : 0;
    // Uses the same origin as drawImageAt below, so frame and picture coincide; without a picture
    // the frame has no size.
    const juce::Rectangle<float> frame (10.0f, (float) textTop, (float) sw, (float) sh);

    // The outline below is clipped as well: only its inner half shows.
    juce::Path rounded;
    rounded.addRoundedRectangle (frame, 10.0f * a);
    g.reduceClipRegion (rounded);
    if (screenshot.isValid())
        g.drawImageAt (screenshot, 10, textTop);

    g.setColour (juce::Colours::white.withMultipliedAlpha (0.5f));
    g.drawRoundedRectangle (frame, 10.0f * a, a);
}

void preset_metainfo::resized()
{
    const auto a = scaleFactor();
    const auto w = getWidth();
    const bool hasScreenshot = screenshot.isValid();
    const auto sw = hasScreenshot ? screenshot.getWidth() : 0;
    const auto sh = hasScreenshot ? screenshot.getHeight() : 0;
    // A picture 160 wide puts the text at 185: 10 margin, 160 picture, 15 gap. Without one the
    // text starts at the left margin of 10.
    const auto x0 = hasScreenshot ? sw + 25 : 10;
    const juce::Font labelFont (15.0f * a, juce::Font::plain);

    // Only stored presets create labels; a library profile passes both tests with null pointers.
    if (screenshotLabel != nullptr)
    {
        screenshotLabel->setVisible (hasScreenshot);
        if (hasScreenshot)
            screenshotLabel->setBounds (10, 2, sw, (int) (20.0f * a));
        screenshotLabel->setFont (labelFont);
        screenshotLabel->setAlpha (0.5f);
    }
    if (descriptionLabel != nullptr)
    {
        descriptionLabel->setBounds (x0, 2, std::max (0, w - x0 - 20), (int) (20.0f * a));
        descriptionLabel->setFont (labelFont);
        descriptionLabel->setAlpha (0.5f);
    }

    // A lifted editor sits in a window of its own at the on-screen scale and
    // comes back to the bounds and font it left.
    if (descriptionEditor->isLifted())
        return;
    // Level with the picture and as tall, but at least 30. With a panel 600 wide and x0 at 185 the
    // editor gets 395, which leaves 20 free on the right. The heights passed to setSize by the
    // subclasses use the same minimum of 30.
    descriptionEditor->setBounds (x0, textTop, std::max (0, w - x0 - 20), std::max (30, sh));
    descriptionEditor->applyFontToAllText (juce::Font (15.0f * a, juce::Font::plain));
}

//==============================================================================
preset_metainfo_PRESET::preset_metainfo_PRESET (const bankinfo& bankRecord, const presetinfo& presetRecord,
                                                int width, genericlistener* listenerToUse,
                                                juce::Component* parent, jSimpleArchive* archiveToUse,
                                                jPresetManager& storeToUse)
    : preset_metainfo (bankRecord, presetRecord, width, listenerToUse, parent, archiveToUse, storeToUse)
{
    const auto a = scaleFactor();

    descriptionEditor->setText (store.getPresetDescription (preset), true);
    // Scaled once here, so the layout can use the image's own width and height as final pixel
    // sizes.
    screenshot = rescaleImage (store.getPresetScreenshot (bank, preset.uuid), a, false);

    if (preset.readOnly)
        makeReadOnly();

    screenshotLabel = new juce::Label ("screenshotLabel", "Screenshot");
    descriptionLabel = new juce::Label ("descriptionLabel", "Description");
    addAndMakeVisible (screenshotLabel);
    addAndMakeVisible (descriptionLabel);
    screenshotLabel->setColour (juce::Label::textColourId, panelText);
    descriptionLabel->setColour (juce::Label::textColourId, panelText);
    descriptionEditor->setColour (juce::TextEditor::textColourId, panelText);
    // setColour alone serves text entered later; the description is already in the editor and has
    // to be recoloured.
    descriptionEditor->applyColourToAllText (panelText, true);

    textTop = (int) (30.0f * a);
    // Triggers resized(), so the labels, picture and textTop must be ready. At scale 1 a picture
    // 120 high gives 30 + 120 + 20 = 170; a null image reports height 0 and gives 80.
    setSize (width, textTop + std::max (30, screenshot.getHeight()) + 20);
}

preset_metainfo_PRESET::~preset_metainfo_PRESET()
{
    // Closing or collapsing the panel keeps an edit made without Return.
    if (! preset.readOnly && descriptionEditor != nullptr)
        store.setPresetDescription (preset, descriptionEditor->getText());
}

//==============================================================================
juce::String preset_metainfo_Vexil::composeDescription (const jSimpleArchive* library, const juce::String& metaText,
                                                        const presetinfo& profile)
{
    if (library == nullptr || metaText.isEmpty())
        return libraryError;

    // Remains in place when the meta text does not parse or has no description attribute. An
    // attribute that is present but empty replaces it with empty text.
    juce::String description = noDescription;
    if (auto xml = qv::parseBoundedXml (metaText))
        if (xml->hasAttribute ("description"))
            description = xml->getStringAttribute ("description");

    // The profile's own text is the archive entry with its base name and ".txt"; an empty result
    // adds nothing.
    const auto base = qv::browser::profileBaseName (profile.uuid);
    const auto ownText = library->readEntryAsString (base + ".txt");
    if (ownText.isNotEmpty())
        description << "\n\n" << ownText;

    const auto name = qv::browser::displayNameOf (profile);
    // Matches whole words in any case: "Bass Pick 2" contains "pick", but "Picked" does not.
    auto has = [&name] (const char* word) { return name.indexOfWholeWordIgnoreCase (word) >= 0; };

    if (has ("Example"))
        description = examplePrefix + description;

    struct Sentence
    {
        const char* word;
        const char* text;
    };
    // The table's order decides the order of the sentences, not the order of words in the name:
    // "Mike Finger" gives "Played with finger. Recorded through a microphone. ". The trailing
    // spaces separate them when several match.
    static const Sentence sentences[] = {
        { "pick", "Played with a pick. " },
        { "finger", "Played with finger. " },
        { "piezo", "Recorded through a piezo pickup. " },
        { "mike", "Recorded through a microphone. " },
    };

    juce::String played;
    for (const auto& s : sentences)
        if (has (s.word))
            played << s.text;
    if (played.isNotEmpty())
        description << "\n\n" << played;

    return description;
}

preset_metainfo_Vexil::preset_metainfo_Vexil (const bankinfo& library, const presetinfo& profile, int width,
                                              genericlistener* listenerToUse, juce::Component* parent,
                                              jSimpleArchive* archiveToUse, jPresetManager& storeToUse)
    : preset_metainfo (library, profile, width, listenerToUse, parent, archiveToUse, storeToUse)
{
    // The archive is held only while this constructor runs, so texts and picture have to be
    // fetched before it ends.
    std::unique_ptr<jSimpleArchive> opened;
    if (bank.packed)
        opened = openModuleArchive (bank.file.getFullPathName(), nullptr);

    // Folds "not opened" and "opened but invalid" into one null pointer, which composeDescription
    // answers with the error text.
    const auto* usable = (opened != nullptr && opened->isValid()) ? opened.get() : nullptr;
    descriptionEditor->setText (composeDescription (usable, bank.libraryText, preset), true);

    // The same condition under which composeDescription gets past its error, so a picture never
    // appears beside the error text.
    if (usable != nullptr && bank.libraryText.isNotEmpty())
    {
        // The profile's own picture wins over the library's generic one. With neither, screenshot
        // stays invalid and the text takes the left margin.
        const auto own = qv::browser::profileBaseName (preset.uuid) + ".jpg";
        if (usable->exists (own))
            screenshot = usable->getImage (own, false, 1.0f);
        else if (usable->exists ("generic.jpg"))
            screenshot = usable->getImage ("generic.jpg", false, 1.0f);
    }

    makeReadOnly();

    // Half the top space of a stored preset, as there is no row of labels above the text here.
    textTop = (int) (15.0f * scaleFactor());
    setSize (width, textTop + std::max (30, screenshot.isValid() ? screenshot.getHeight() : 0) + 20);
}

preset_metainfo_Vexil::~preset_metainfo_Vexil() = default;
