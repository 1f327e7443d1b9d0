/*
 * Builds the settings pages, one for the desktop inside a scrolling dialog and one for the other
 * platforms. Each page fills its toggles from the options file when it is constructed and keeps
 * the user's changes only in those controls. Closing the dialog calls aboutToClose, which runs the
 * page's save: it writes the page's own attributes to the file and then sets the matching
 * process-wide flags. The opener chooses the page by platform and refuses to make a second one
 * while the first is still known to it.
 */
#include "gui/editor/optionspages.h"

#include "circuits/framework/showalert.h"
#include "gui/controls/base/systemopener.h"
#include "gui/editor/options.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <cmath>

namespace
{
// Sizes before scaling. The preferences group ends at 226 in a plug-in and at 322 in the
// standalone program (96 + 96 + 130), so both heights leave a small margin below it.
constexpr int pageWidth = 400;
constexpr int standalonePageHeight = 338;
constexpr int pluginPageHeight = 243;
// The devices group's rows push the rest of the page down in the standalone program.
constexpr int standaloneOffset = 96;

// Names, scales and the page's size buttons share one index, so their order must stay the same.
// sizeIndexForScale and getChosenScale depend on it too.
const char* const sizeNames[3] = { "Small", "Medium", "Large" };
constexpr double sizeScales[3] = { 1.0, 1.5, 2.0 };

// The size button that shows a stored scale: any value up to 1.0 is small,
// up to 1.5 medium, anything larger large.
int sizeIndexForScale (double scale)
{
    if (scale > 1.5)
        return 2;
    if (scale > 1.0)
        return 1;
    return 0;
}

// Left and top edges rounded down, right and bottom edges up, so that scaled
// neighbours never leave a gap between them.
juce::Rectangle<int> scaledBounds (int x, int y, int w, int h, double s)
{
    // At scale 1.5 a row with y 33 and height 24 runs from 49 (49.5 rounded down) to 86 (85.5
    // rounded up). The next row, at y 57, starts at 85, so the two overlap by a pixel instead of
    // leaving a gap.
    const int left = (int) std::floor (x * s);
    const int top = (int) std::floor (y * s);
    const int right = (int) std::ceil ((x + w) * s);
    const int bottom = (int) std::ceil ((y + h) * s);
    return { left, top, right - left, bottom - top };
}

const char* boolAttribute (bool on)
{
    // optionBool looks at the first character of the stored text, so "1" reads back as true and
    // "0" as false.
    return on ? "1" : "0";
}
} // namespace

//==============================================================================
optionsdialog::optionsdialog (juce::Component* parentComponent, genericlistener* l, bool isStandalone)
    : parent (parentComponent), listener (l), standalone (isStandalone)
{
    // A click on the page's empty area leaves the keyboard focus where it was.
    setMouseClickGrabsKeyboardFocus (false);

    devicesGroup = std::make_unique<juce::GroupComponent> ("new Group", "Audio and MIDI Devices");
    devicesButton = std::make_unique<juce::TextButton> ("AudioMidiSettingsButton");
    devicesButton->setButtonText ("Audio/MIDI");
    devicesButton->addListener (this);
    devicesLabel = std::make_unique<juce::Label> (juce::String(), "Launch Audio/MIDI Device Manager");
    devicesLabel->setFont (juce::Font (14.0f));
    devicesLabel->setJustificationType (juce::Justification::centredLeft);

    sizeGroup = std::make_unique<juce::GroupComponent> ("new group", "Resize GUI");
    for (int i = 0; i < 3; ++i)
    {
        auto b = std::make_unique<juce::TextButton> (sizeNames[i]);
        b->setButtonText (sizeNames[i]);
        // Toggling together with a shared radio group makes the three buttons exclusive: switching
        // one on switches the others off. They get no listener because the choice is only read
        // when the page is saved.
        b->setClickingTogglesState (true);
        b->setRadioGroupId (1);
        b->setWantsKeyboardFocus (false);
        sizeButtons[(size_t) i] = std::move (b);
    }

    preferencesGroup = std::make_unique<juce::GroupComponent> ("new group", "Preferences / Resources");
    onTopToggle = std::make_unique<juce::ToggleButton> ("new toggle button");
    onTopToggle->setButtonText ("3rd party plug-ins are always on top");
    onTopToggle->addListener (this);
    focusToggle = std::make_unique<juce::ToggleButton> ("new toggle button");
    focusToggle->setButtonText ("Force keyboard focus for text editing fields");
    focusToggle->setTooltip ("Some DAWs have the bad habit of stealing keyboard focus from plug-ins' text editing "
                             "fields. This workaround will attempt to regain that keyboard focus.");
    focusToggle->addListener (this);
    folderButton = std::make_unique<juce::TextButton> ("new button");
    folderButton->setButtonText ("Shared resources");
    folderButton->addListener (this);

    // The casts give the list one element type, since it mixes text buttons and toggle buttons.
    for (juce::Button* b : { (juce::Button*) devicesButton.get(), (juce::Button*) sizeButtons[0].get(),
                             (juce::Button*) sizeButtons[1].get(), (juce::Button*) sizeButtons[2].get(),
                             (juce::Button*) folderButton.get(), (juce::Button*) onTopToggle.get(),
                             (juce::Button*) focusToggle.get() })
        b->setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // Outside the standalone program the devices row exists but gets no
    // bounds, so nothing of it is seen or clickable.
    addAndMakeVisible (*devicesGroup);
    addAndMakeVisible (*devicesButton);
    addAndMakeVisible (*devicesLabel);
    addAndMakeVisible (*sizeGroup);
    for (auto& b : sizeButtons)
        addAndMakeVisible (*b);
    addAndMakeVisible (*preferencesGroup);
    addAndMakeVisible (*onTopToggle);
    addAndMakeVisible (*focusToggle);
    addAndMakeVisible (*folderButton);

    // Everything below the devices row is placed relative to t: the size group starts at 0 in a
    // plug-in and at 96 in the standalone program.
    const int t = standalone ? standaloneOffset : 0;
    if (standalone)
    {
        devicesGroup->setBounds (8, 0, 384, 92);
        devicesButton->setBounds (8 + 113, 46, 156, 29);
        devicesLabel->setBounds (8 + 32, 20, 301, 19);
    }
    sizeGroup->setBounds (8, t, 384, 92);
    // The buttons start at x 32, 145 and 258. Each is 107 wide, which leaves gaps of 6 and ends
    // the last one at 365, inside the group's right edge at 392.
    for (int i = 0; i < 3; ++i)
        sizeButtons[(size_t) i]->setBounds (8 + 24 + 113 * i, t + 37, 107, 29);
    preferencesGroup->setBounds (8, t + 96, 384, 130);
    onTopToggle->setBounds (8 + 16, t + 96 + 24, 352, 24);
    focusToggle->setBounds (8 + 16, t + 96 + 50, 352, 24);
    folderButton->setBounds (8 + 112, t + 96 + 88, 160, 28);

    // The page shows what the file holds, which may differ from this
    // process's flags when another instance changed it.
    const auto options = qv::readOptions (qv::optionsFile());
    // Kept as stored, without clamping, because save compares the user's choice with it to see
    // whether the scale changed.
    openingScale = qv::storedGuiScaling (options.get());
    // These fallbacks must match those in applyEditorOptions. Otherwise the page would show a
    // state the editor does not use, and closing it would store that state.
    const bool retainFocus = qv::optionBool (options.get(), qv::optionNames::retainTextEditorFocus, false);
    const bool onTop = qv::optionBool (options.get(), qv::optionNames::alwaysOnTopPlugins, false);

    sizeButtons[(size_t) sizeIndexForScale (openingScale)]->setToggleState (true, juce::sendNotification);
    onTopToggle->setToggleState (onTop, juce::dontSendNotification);
    focusToggle->setToggleState (retainFocus, juce::dontSendNotification);

    setSize (pageWidth, standalone ? standalonePageHeight : pluginPageHeight);
}

optionsdialog::~optionsdialog()
{
    // The buttons are members and outlive this body, so the page takes itself off the four it
    // registered with. The size buttons never had a listener.
    devicesButton->removeListener (this);
    onTopToggle->removeListener (this);
    focusToggle->removeListener (this);
    folderButton->removeListener (this);
}

// The two toggles report here as well but match neither branch; their state has no effect until
// save reads it.
void optionsdialog::buttonClicked (juce::Button* button)
{
    if (button == folderButton.get())
    {
        // Without a known shared folder there is nothing to open, and the click does nothing.
        if (sharedFolderPath.isNotEmpty())
            qv::openFolderOrFile (sharedFolderPath);
    }
    else if (button == devicesButton.get())
    {
        // The page does not open the device settings itself. It sends a named message with three
        // empty values to the listener, and without a listener the click has no effect.
        if (listener != nullptr)
            listener->say ("audioMidiSettings", juce::var(), juce::var(), juce::var());
    }
}

double optionsdialog::getChosenScale() const
{
    // Only Small and Medium are tested and Large is the remaining case, so there is a valid answer
    // even if no button is on. The result is one of three fixed scales: a stored 1.2 shows as
    // Medium and is saved as 1.5.
    for (int i = 0; i < 2; ++i)
        if (sizeButtons[(size_t) i]->getToggleState())
            return sizeScales[i];
    return sizeScales[2];
}

void optionsdialog::save()
{
    // The controls are read once into locals, so the file and the process-wide flags receive the
    // same values. The callback runs before updateOptions returns, which is why it can capture
    // them by reference.
    const double chosen = getChosenScale();
    const bool retainFocus = focusToggle->getToggleState();
    const bool onTop = onTopToggle->getToggleState();

    // A failed write is not reported: the flags below still hold for this run.
    qv::updateOptions (qv::optionsFile(), [&] (juce::XmlElement& options)
                       {
                           options.setAttribute (qv::optionNames::guiScaling, chosen);
                           options.setAttribute (qv::optionNames::retainTextEditorFocus, boolAttribute (retainFocus));
                           options.setAttribute (qv::optionNames::alwaysOnTopPlugins, boolAttribute (onTop));
                       });
    setRetainTextEditorFocus (retainFocus);
    setAlwaysOnTopPlugins (onTop);

    // The scale is read only when an editor is created, so the change waits
    // for the next start; the flag file lets that start offer to undo it.
    if (qv::guiScalesDiffer (chosen, openingScale))
    {
        showAlert ("The GUI scaling will be applied when " + qv::productName() + " is relaunched.");
        // The flag follows the new choice, not the size of the change. Going from 1.0 to 2.0
        // creates the file, while going from 2.0 back to 1.5 removes it.
        qv::updateKeepGuiSettingsFlag (qv::keepGuiSettingsFile(), chosen);
    }
}

//==============================================================================
OptionsDialogViewport::OptionsDialogViewport (juce::Component* parentComponent, genericlistener* l,
                                              jSimpleArchive* a, bool isStandalone)
    : jpseudomodaldialog (parentComponent, l, a, "Settings")
{
    page = std::make_unique<optionsdialog> (parentComponent, l, isStandalone);
    // The children keep their unscaled bounds and are enlarged by a transform, so the page has to
    // be sized to match by hand. At scale 1.5 a plug-in page of 400 by 243 becomes 600 by 364, the
    // fraction being cut off.
    const double s = getScale();
    for (auto* child : page->getChildren())
        child->setTransform (juce::AffineTransform::scale ((float) s));
    page->setSize ((int) (page->getWidth() * s), (int) (page->getHeight() * s));

    // In a window of its own there is no parent to be measured against.
    const int parentHeight = getParentAreaHeight();
    // The dialog shows at most 70 percent of the parent's height and scrolls the rest. In a parent
    // 500 high, a page of 364 gets a viewport of 350.
    const int visibleHeight = parentHeight > 0 ? juce::jmin (page->getHeight(), (int) (0.7 * parentHeight))
                                               : page->getHeight();
    viewport = std::make_unique<juce::Viewport>();
    viewport->setScrollBarsShown (true, false);
    // False leaves ownership with the page member; with true the viewport would delete the page as
    // well.
    viewport->setViewedComponent (page.get(), false);
    viewport->setBounds (0, 0, page->getWidth(), visibleHeight);
    addAndMakeVisible (*viewport);

    centreInParent (viewport->getWidth(), viewport->getHeight());
    if (auto* ov = getOverlay())
        ov->repaint();
}

OptionsDialogViewport::~OptionsDialogViewport()
{
    // Detaches the page before the members are destroyed, so the viewport never holds a page that
    // is already gone, whatever order they are destroyed in.
    if (viewport != nullptr)
        viewport->setViewedComponent (nullptr, false);
}

// The closing message and its values are ignored, so the settings are saved whichever way the
// dialog is closed.
void OptionsDialogViewport::aboutToClose (const juce::String&, const juce::var&, const juce::var&, const juce::var&)
{
    page->save();
}

//==============================================================================
optionsdialog_tablet::optionsdialog_tablet (juce::Component* parentComponent, jSimpleArchive* a)
    : jpseudomodaldialog (parentComponent, nullptr, a, "Options")
{
    group = std::make_unique<juce::GroupComponent> ("new group", "Preferences");
    qualityToggle = std::make_unique<juce::ToggleButton> ("new toggle button");
    qualityToggle->setButtonText ("Quality mode shall ignore SR - always upsample");
    qualityToggle->setTooltip (
        "Normally, the Quality mode menu setting for each module will only upsample if the sample rate is below a "
        "certain threshold. This option makes sure the upsampling always occur, regardless of the sample rate "
        "(more CPU). This option does not affect downsampling.\n\nYou may have to restart the program to apply "
        "this option.");
    qualityToggle->addListener (this);
    normalisationToggle = std::make_unique<juce::ToggleButton> ("new toggle button");
    normalisationToggle->setButtonText ("Sample-Rate normalized IRs.");
    normalisationToggle->setTooltip (
        "In some versions of Quorvane, Impulse Responses had different volumes depending on the sample rate of "
        "the DAW. Enabling this options correctly normalize the volume, but may change the tone of old presets.");
    normalisationToggle->addListener (this);

    addAndMakeVisible (*group);
    addAndMakeVisible (*qualityToggle);
    addAndMakeVisible (*normalisationToggle);

    // As on the desktop page, the fallbacks have to agree with the code that applies them, here
    // applyEngineOptions: quality mode off, normalisation on.
    const auto options = qv::readOptions (qv::optionsFile());
    qualityToggle->setToggleState (qv::optionBool (options.get(), qv::optionNames::qualityModeIgnoreSR, false),
                                   juce::dontSendNotification);
    normalisationToggle->setToggleState (qv::optionBool (options.get(), qv::optionNames::irNormalization, true),
                                         juce::dontSendNotification);

    // setSize leads to resized and so to layoutControls, which is why the controls are created
    // first. They have their bounds by the time fitToChildren runs.
    setSize (600, 1000);
    fitToChildren (true, false);
}

optionsdialog_tablet::~optionsdialog_tablet()
{
    qualityToggle->removeListener (this);
    normalisationToggle->removeListener (this);
}

void optionsdialog_tablet::layoutControls()
{
    // A resize can arrive before the constructor has made the controls; there is nothing to place
    // then.
    if (group == nullptr)
        return;
    const double s = getScale();
    group->setBounds (scaledBounds (8, 10, 384, 86, s));
    qualityToggle->setBounds (scaledBounds (24, 33, 352, 24, s));
    normalisationToggle->setBounds (scaledBounds (24, 57, 352, 24, s));
    // Unlike the desktop page, this one scales the bounds themselves and uses no transform. Each
    // child therefore carries the scale as a property, which is renewed at every layout.
    for (auto* child : getChildren())
        child->getProperties().set ("GUISCALING", s);
}

void optionsdialog_tablet::resized()
{
    // The base class goes first, so the bounds set by layoutControls are the ones that stay.
    jpseudomodaldialog::resized();
    layoutControls();
}

void optionsdialog_tablet::aboutToClose (const juce::String&, const juce::var&, const juce::var&, const juce::var&)
{
    save();
}

void optionsdialog_tablet::save()
{
    const bool ignoreSampleRate = qualityToggle->getToggleState();
    const bool normalise = normalisationToggle->getToggleState();
    // Only this page's two attributes are touched, so a GUI scale or focus setting stored by the
    // desktop page stays in the file.
    qv::updateOptions (qv::optionsFile(), [&] (juce::XmlElement& options)
                       {
                           options.setAttribute (qv::optionNames::qualityModeIgnoreSR, boolAttribute (ignoreSampleRate));
                           options.setAttribute (qv::optionNames::irNormalization, boolAttribute (normalise));
                       });
    // The flags are set whether or not the file could be written, so the choice holds for this run
    // in any case.
    setQualityModeIgnoreSR (ignoreSampleRate);
    setIRNormalization (normalise);
}

//==============================================================================
jpseudomodaldialog* optionsPageOpener::open (int guiPlatform, juce::Component* parent, genericlistener* listener,
                                             jSimpleArchive* archive)
{
    // Null here means that a page is already open, not that creating one failed.
    if (current != nullptr)
        return nullptr;
    jpseudomodaldialog* page = nullptr;
    // Both the tablet (1) and the compact (2) platform get the tablet page, which takes no
    // listener. The desktop call leaves isStandalone at its declared default.
    if (guiPlatform != 0)
        page = new optionsdialog_tablet (parent, archive);
    else
        page = new OptionsDialogViewport (parent, listener, archive);
    current = page;
    return page;
}
