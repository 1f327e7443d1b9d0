/*
 * Builds the standalone program's device dialog and keeps its nested parts in step with one
 * juce::AudioDeviceManager. A choice in the type box or the MIDI list goes straight to the
 * manager, and the manager's change message comes back to updateAllControls(), which refreshes
 * what is shown. Sizes travel from the inside out: a new height of the settings panel makes the
 * selector lay itself out and broadcast, the wrapper takes the scaled size and broadcasts in turn,
 * and the dialog then places its viewport. Those broadcasts are asynchronous, so the outer parts
 * follow shortly after, not within the same call.
 */
#include "hosts/standalone/devicedialog.h"

#include "gui/controls/base/programutilities.h"
#include "presets/atomicfile.h"
#include "presets/sharedfolder.h"

namespace
{
constexpr int selectorMargin = 10;
constexpr int selectorContentWidth = 500;

// The first present MIDI input of that name; an empty identifier when none.
juce::String firstMidiInputNamed (const juce::String& name)
{
    for (const auto& device : juce::MidiInput::getAvailableDevices())
        if (device.name == name)
            return device.identifier;
    return {};
}

std::unique_ptr<juce::Label> makeTopLeftLabel (juce::Component& owner, const juce::String& text)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    label->setJustificationType (juce::Justification::topLeft);
    label->attachToComponent (&owner, false);
    return label;
}
} // namespace

namespace qv
{
juce::File deviceStateFile()
{
    return qv::sharedFolderFile (productPrefix + "_livedevices.xml");
}

bool saveDeviceState (juce::AudioDeviceManager& manager, const juce::File& file)
{
    const auto state = manager.createStateXml();
    if (state == nullptr)
        return false;

    // The default format: declaration, lines wrapped at 60, CR LF.
    const auto text = state->toString (juce::XmlElement::TextFormat());
    // The text goes out as UTF-8. bytes must live until the call below returns, since it is passed
    // by pointer and size. The text in problem is dropped; the caller learns only whether the
    // write worked.
    const auto bytes = text.toStdString();
    juce::String problem;
    return replaceFileAtomically (file, bytes.data(), bytes.size(), problem);
}
} // namespace qv

//==============================================================================
MidiInputSelectorComponentListBox::MidiInputSelectorComponentListBox (juce::AudioDeviceManager& dm,
                                                                      const juce::String& noItems)
    : juce::ListBox ({}, nullptr), deviceManager (dm), noItemsText (noItems)
{
    // Rows are the inputs present now; one plugged in later shows up the
    // next time the dialog opens.
    for (const auto& device : juce::MidiInput::getAvailableDevices())
        items.add (device.name);

    // setModel() asks for the row count at once, so items has to be filled before it.
    setModel (this);
    setOutlineThickness (0);
    getViewport()->setScrollBarsShown (true, false);
    getViewport()->setScrollBarThickness (12);
}

MidiInputSelectorComponentListBox::~MidiInputSelectorComponentListBox()
{
    // The ListBoxModel base and items are destroyed before the ListBox base, so the list has to
    // let go of the model here.
    setModel (nullptr);
}

bool MidiInputSelectorComponentListBox::isRowActive (int row) const
{
    if (! juce::isPositiveAndBelow (row, items.size()))
        return false;
    // Rows keep only names, so the identifier is looked up again at each use. Two inputs with the
    // same name give two rows that both show and switch the first of them.
    const auto identifier = firstMidiInputNamed (items[row]);
    return identifier.isNotEmpty() && deviceManager.isMidiInputDeviceEnabled (identifier);
}

void MidiInputSelectorComponentListBox::flipEnablement (int row)
{
    if (! juce::isPositiveAndBelow (row, items.size()))
        return;
    // Nothing is redrawn here: the manager's change message reaches the selector, whose
    // updateAllControls() repaints the ticks.
    const bool enabled = isRowActive (row);
    const auto identifier = firstMidiInputNamed (items[row]);
    if (identifier.isNotEmpty())
        deviceManager.setMidiInputDeviceEnabled (identifier, ! enabled);
}

int MidiInputSelectorComponentListBox::getBestHeight() const
{
    // At least two rows high, otherwise as high as the rows need up to 100 pixels. With rows of 22
    // and no outline, no input gives 44, three give 66 and six give 100 instead of 132, with the
    // rest reached by scrolling.
    const int outline = 2 * getOutlineThickness();
    return juce::jmax (outline + 2 * getRowHeight(), juce::jmin (outline + items.size() * getRowHeight(), 100));
}

int MidiInputSelectorComponentListBox::getNumRows()
{
    return items.size();
}

void MidiInputSelectorComponentListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                          bool rowIsSelected)
{
    if (juce::isPositiveAndBelow (row, items.size()))
        qv::paintTickRow (g, *this, items[row], width, height, rowIsSelected, isRowActive (row));
}

void MidiInputSelectorComponentListBox::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    selectRow (row);
    // A single click switches the input only over the tick box at the left, which is x below 27
    // for rows of 22 pixels. Elsewhere it just selects the row.
    if (e.x < getRowHeight() + 5)
        flipEnablement (row);
}

void MidiInputSelectorComponentListBox::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    flipEnablement (row);
}

void MidiInputSelectorComponentListBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ListBox::backgroundColourId));
}

void MidiInputSelectorComponentListBox::paintOverChildren (juce::Graphics& g)
{
    // The list's viewport is opaque and covers paint(), so the text goes on top.
    juce::ListBox::paintOverChildren (g);
    if (items.isEmpty())
        qv::paintEmptyListText (g, *this, noItemsText);
}

//==============================================================================
jAudioDeviceSelectorComponent::jAudioDeviceSelectorComponent (juce::AudioDeviceManager& dm)
    : deviceManager (dm)
{
    // These limits steer the settings panel and its channel lists: at least one channel stays on
    // in each direction, and at most two can be on.
    setup.manager = &deviceManager;
    setup.minNumInputChannels = 1;
    setup.maxNumInputChannels = 2;
    setup.minNumOutputChannels = 1;
    setup.maxNumOutputChannels = 2;

    const auto& types = deviceManager.getAvailableDeviceTypes();
    // With a single device type there is nothing to choose, so no box is made and the other
    // methods have to accept a null one. Item ids are the type's index plus 1, because ComboBox
    // reserves id 0 for "nothing selected".
    if (types.size() > 1)
    {
        deviceTypeDropDown = std::make_unique<juce::ComboBox>();
        for (int i = 0; i < types.size(); ++i)
            deviceTypeDropDown->addItem (types.getUnchecked (i)->getTypeName(), i + 1);
        deviceTypeDropDown->addListener (this);
        addAndMakeVisible (*deviceTypeDropDown);
        deviceTypeDropDownLabel = makeTopLeftLabel (*deviceTypeDropDown, "Audio device type:");
    }

    midiInputsList = std::make_unique<MidiInputSelectorComponentListBox> (deviceManager, "(No midi inputs available)");
    addAndMakeVisible (*midiInputsList);
    midiInputsLabel = makeTopLeftLabel (*midiInputsList, "Midi inputs:");

    // This already runs resized(), at a time when no settings panel exists; updateAllControls()
    // below creates it.
    setSize (700, 450);
    deviceManager.addChangeListener (this);
    updateAllControls();
    fitToChildren();
}

jAudioDeviceSelectorComponent::~jAudioDeviceSelectorComponent()
{
    deviceManager.removeChangeListener (this);
    // A failed write leaves the running setup in effect; the next start
    // simply opens what the file last held.
    qv::saveDeviceState (deviceManager, qv::deviceStateFile());
}

void jAudioDeviceSelectorComponent::fitToChildren()
{
    resizeToFitChildren (*this, -1, 0, 0, true, true);
}

// Stacks the parts from the top. With a type box and a panel 300 high, the panel starts at 72 and
// the MIDI list at 72 + 300 + 10 + 34 = 416, where the 34 leaves room for the label above it. The
// panel's height is taken as it is, because the panel works it out itself.
void jAudioDeviceSelectorComponent::resized()
{
    int y = 4;
    if (deviceTypeDropDown != nullptr)
    {
        deviceTypeDropDown->setBounds (selectorMargin, 38, 150, 24);
        y = 72;
    }
    if (audioDeviceSettingsComp != nullptr)
    {
        const int h = audioDeviceSettingsComp->getHeight();
        audioDeviceSettingsComp->setBounds (selectorMargin, y, selectorContentWidth, h);
        y += h + 10;
    }
    if (midiInputsList != nullptr)
        midiInputsList->setBounds (selectorMargin, y + 34, selectorContentWidth, midiInputsList->getBestHeight());

    sendChangeMessage();
}

void jAudioDeviceSelectorComponent::childBoundsChanged (juce::Component* child)
{
    // Only the panel's height moves other parts, so only the panel causes a new layout. The
    // setBounds() calls in resized() come back here too, but the recursion ends once the bounds no
    // longer change.
    if (child != nullptr && child == audioDeviceSettingsComp.get())
        resized();
    fitToChildren();
}

void jAudioDeviceSelectorComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == nullptr || box != deviceTypeDropDown.get())
        return;

    const auto& types = deviceManager.getAvailableDeviceTypes();
    const int index = box->getSelectedId() - 1;
    if (! juce::isPositiveAndBelow (index, types.size()))
        return;

    // The panel belongs to the old type, so it goes before the switch. The null pointer also makes
    // updateAllControls() build a new panel.
    audioDeviceSettingsComp.reset();
    deviceManager.setCurrentAudioDeviceType (types.getUnchecked (index)->getTypeName(), true);
    updateAllControls();
}

void jAudioDeviceSelectorComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateAllControls();
}

void jAudioDeviceSelectorComponent::updateAllControls()
{
    // The notification is synchronous: if the manager's type differs from the one in the box,
    // comboBoxChanged() runs inside this call and calls this method again. That inner call builds
    // the panel, and the code below then finds it in place with the right type.
    if (deviceTypeDropDown != nullptr)
        deviceTypeDropDown->setText (deviceManager.getCurrentAudioDeviceType(), juce::sendNotificationSync);

    const auto currentType = deviceManager.getCurrentAudioDeviceType();
    if (audioDeviceSettingsComp == nullptr || audioDeviceSettingsCompType != currentType)
    {
        audioDeviceSettingsCompType = currentType;
        audioDeviceSettingsComp.reset();

        const auto& types = deviceManager.getAvailableDeviceTypes();
        // Without a type box the only type has index 0. With nothing selected the index is -1, and
        // no panel is made.
        const int index = deviceTypeDropDown != nullptr ? deviceTypeDropDown->getSelectedId() - 1 : 0;
        if (juce::isPositiveAndBelow (index, types.size()))
        {
            audioDeviceSettingsComp = std::make_unique<AudioDeviceSettingsPanel> (*types.getUnchecked (index), setup);
            addAndMakeVisible (*audioDeviceSettingsComp);
            audioDeviceSettingsComp->resized();
        }
    }

    if (midiInputsList != nullptr)
    {
        // The ticks are read from the manager while painting, so a repaint is enough to show a
        // changed state.
        midiInputsList->updateContent();
        midiInputsList->repaint();
    }

    resized();
}

//==============================================================================
AudioDeviceSelectorWrapper::AudioDeviceSelectorWrapper (juce::AudioDeviceManager& dm, float s)
    : selector (dm), scale (s)
{
    addAndMakeVisible (selector);
    selector.setTransform (juce::AffineTransform::scale (scale));
    followSelector();
    selector.addChangeListener (this);
}

AudioDeviceSelectorWrapper::~AudioDeviceSelectorWrapper()
{
    selector.removeChangeListener (this);
}

void AudioDeviceSelectorWrapper::followSelector()
{
    // The selector keeps its unscaled size and the transform enlarges it; only the wrapper takes
    // the scaled size, with fractions cut off. A selector of 520 by 601 at scale 1.5 gives 780 by
    // 901.
    setSize ((int) ((float) selector.getWidth() * scale), (int) ((float) selector.getHeight() * scale));
}

void AudioDeviceSelectorWrapper::resized()
{
    selector.setBounds (0, 0, selector.getWidth(), selector.getHeight());
}

void AudioDeviceSelectorWrapper::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The new size has to be in place before the message goes on, because the dialog reads the
    // wrapper's width and height.
    followSelector();
    sendChangeMessage();
}

//==============================================================================
jAudioDevices::jAudioDevices (juce::Component* parent, juce::AudioDeviceManager& deviceManager,
                              jSimpleArchive* archive)
    : jpseudomodaldialog (parent, nullptr, archive, "Audio & MIDI devices"),
      wrapper (deviceManager, scale)
{
    int parentHeight = 0;
    if (parent != nullptr)
        parentHeight = parent->getHeight();
    else if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        parentHeight = display->userArea.getHeight();
    // The list may take up 65 percent of the parent's height, or of the primary display's usable
    // area without a parent: 650 of 1000 pixels. Anything taller scrolls. The limit is worked out
    // once, so later resizing of the parent does not change it.
    maxViewportHeight = (int) (0.65 * (double) parentHeight);

    addAndMakeVisible (viewport);
    // false leaves ownership with this dialog: wrapper is a member, and the viewport must not
    // delete it.
    viewport.setViewedComponent (&wrapper, false);
    viewport.setScrollBarsShown (true, false);
    placeViewport();

    wrapper.addChangeListener (this);
}

jAudioDevices::~jAudioDevices()
{
    wrapper.removeChangeListener (this);
}

void jAudioDevices::placeViewport()
{
    viewport.setBounds (0, 0, wrapper.getWidth(), juce::jmin (wrapper.getHeight(), maxViewportHeight));
    centreInParent (viewport.getWidth(), viewport.getHeight());
    if (auto* ov = getOverlay())
        ov->repaint();
}

void jAudioDevices::changeListenerCallback (juce::ChangeBroadcaster*)
{
    placeViewport();
}

void jAudioDevices::childBoundsChanged (juce::Component*)
{
    fitToChildren (false, false);
}
