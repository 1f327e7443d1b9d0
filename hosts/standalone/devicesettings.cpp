/*
 * Shows the settings of the open audio device and sends each change to the
 * juce::AudioDeviceManager in the setup details. The panel holds device boxes, sample rate and
 * buffer size boxes, channel lists and a button for the driver's own panel. Each edit follows one
 * path: copy the manager's current setup, change the field concerned and hand the whole setup
 * back. The manager's change message then runs updateAllControls(), which fills the controls from
 * the device that is really open and sets the panel's height. The row painting and empty-list text
 * in qv are shared with the MIDI input list.
 */
#include "hosts/standalone/devicesettings.h"

#include <cmath>

namespace
{
constexpr int controlWidth = 500;
constexpr int rowStep = 58;          // one labelled control and its gap
constexpr int labelRoom = 24;        // the label sits in these pixels above its control

// One reporter for the whole program, created on first use, so it can be set at any time before or
// after the first panel exists.
qv::DeviceErrorReporter& errorReporter()
{
    static qv::DeviceErrorReporter reporter;
    return reporter;
}

std::unique_ptr<juce::Label> makeLabelAbove (juce::Component& owner, const juce::String& text)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    label->attachToComponent (&owner, false);
    return label;
}
} // namespace

namespace qv
{
void setDeviceErrorReporter (DeviceErrorReporter reporter)
{
    // Setting an empty reporter brings back the message box of reportDeviceError().
    errorReporter() = std::move (reporter);
}

void reportDeviceError (const juce::String& error)
{
    const juce::String title ("Error when trying to open audio device!");
    if (auto& reporter = errorReporter())
    {
        reporter (title, error);
        return;
    }
    // The box is asynchronous, so the combo box callback that reports the error returns without
    // waiting for the user.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, error);
}

void paintTickRow (juce::Graphics& g, juce::ListBox& list, const juce::String& name, int width, int height,
                   bool selected, bool active)
{
    if (selected)
        g.fillAll (list.findColour (juce::TextEditor::highlightColourId).withMultipliedAlpha (0.3f));

    // The tick box sits in a square cell at the left. For a row of 500 by 22 the cell is 22 and
    // the inset 3, so the box is 16 by 16 at x 8, y 3, and the name starts at 22 + 5 + 5 = 32. The
    // jmax calls keep tiny rows from giving a negative size.
    const int cell = juce::jmin (width, height);
    const int inset = (int) ((float) height * 0.15f);
    list.getLookAndFeel().drawTickBox (g, list, (float) (inset + 5), (float) inset,
                                       (float) juce::jmax (0, cell - 2 * inset),
                                       (float) juce::jmax (0, height - 2 * inset), active, true, false, false);

    const int gap = juce::jmin (5, width - cell);
    // The font follows the row height up to 15: a row of 22 would give 16.5 and gets 15, one of 16
    // gets 12. Inactive rows are drawn fainter.
    g.setFont (juce::Font (juce::jmin (0.75f * (float) height, 15.0f)));
    g.setColour (list.findColour (juce::ListBox::textColourId).withMultipliedAlpha (active ? 1.0f : 0.6f));
    g.drawText (name, cell + gap + 5, 0, width - cell - gap, height, juce::Justification::centredLeft, true);
}

void paintEmptyListText (juce::Graphics& g, juce::ListBox& list, const juce::String& text)
{
    g.setColour (juce::Colour::greyLevel (128.0f / 255.0f));
    g.setFont (13.0f);
    // Centred in the upper half of the list, not over its whole height.
    g.drawText (text, 0, 0, list.getWidth(), list.getHeight() / 2, juce::Justification::centred, true);
}

int tickListHeight (const juce::ListBox& list, int numRows)
{
    // A height of at least 1 keeps the division below from dividing by zero.
    const int rowHeight = juce::jmax (1, list.getRowHeight());
    // Shows whole rows only: as many as fit in 100 pixels, but never fewer than two. With rows of
    // 22 at most four fit, so one channel gives 44, three give 66 and ten give 88. With rows of 60
    // the minimum wins and the height is 120.
    const int rows = numRows < 2 ? 2 : juce::jmin (numRows, juce::jmax (2, 100 / rowHeight));
    return rowHeight * rows + 2 * list.getOutlineThickness();
}
} // namespace qv

//==============================================================================
ChannelSelectorListBox::ChannelSelectorListBox (const AudioDeviceSetupDetails& s, BoxType t,
                                                const juce::String& noItems)
    : juce::ListBox ({}, nullptr), setup (s), type (t), noItemsText (noItems)
{
    // Fills items before the model is set, since setModel() asks for the row count at once.
    refresh();
    setModel (this);
    setOutlineThickness (0);
    getViewport()->setScrollBarsShown (true, false);
    getViewport()->setScrollBarThickness (12);
}

ChannelSelectorListBox::~ChannelSelectorListBox()
{
    // The ListBoxModel base and items are destroyed before the ListBox base, so the list has to
    // drop the model first.
    setModel (nullptr);
}

void ChannelSelectorListBox::refresh()
{
    // Without a manager or an open device the list stays empty, and paintOverChildren() shows
    // noItemsText instead.
    items.clear();
    if (setup.manager != nullptr)
        if (auto* device = setup.manager->getCurrentAudioDevice())
            items = type == audioInputType ? device->getInputChannelNames() : device->getOutputChannelNames();
    updateContent();
    repaint();
}

int ChannelSelectorListBox::getBestHeight() const
{
    return qv::tickListHeight (*this, items.size());
}

bool ChannelSelectorListBox::isRowActive (int row) const
{
    if (setup.manager == nullptr || row < 0)
        return false;
    const auto config = setup.manager->getAudioDeviceSetup();
    // A row above the highest set bit needs no check, because BigInteger reads such bits as clear.
    return type == audioInputType ? config.inputChannels[row] : config.outputChannels[row];
}

// Switches one channel while keeping the number of active ones within the limits of the setup.
// Switching off is refused at the minimum; switching on at the maximum takes another channel out
// first. The change is made in a copy of the setup and takes effect only through
// setAudioDeviceSetup() at the end.
void ChannelSelectorListBox::flipEnablement (int row)
{
    if (setup.manager == nullptr || row < 0 || row >= items.size())
        return;

    auto config = setup.manager->getAudioDeviceSetup();
    const bool input = type == audioInputType;
    auto& channels = input ? config.inputChannels : config.outputChannels;
    (input ? config.useDefaultInputChannels : config.useDefaultOutputChannels) = false;
    const int minimum = input ? setup.minNumInputChannels : setup.minNumOutputChannels;
    const int maximum = input ? setup.maxNumInputChannels : setup.maxNumOutputChannels;
    const int active = channels.countNumberOfSetBits();

    if (channels[row])
    {
        // The last channels the program needs stay on.
        if (active > minimum)
            channels.setBit (row, false);
    }
    else
    {
        // The test for active above 0 matters when the maximum is 0: with no bit set there is no
        // channel to take out.
        if (active >= maximum && active > 0)
        {
            // Make room by dropping the active channel farthest from the new one's side.
            const int lowest = channels.findNextSetBit (0);
            const int highest = channels.getHighestBit();
            // A row above the lowest active channel replaces the lowest, any other row replaces
            // the highest. With a maximum of 2 and channels 0 and 1 on, choosing 3 leaves 1 and 3;
            // with 2 and 3 on, choosing 0 leaves 0 and 2.
            channels.setBit (row > lowest ? lowest : highest, false);
        }
        channels.setBit (row, true);
    }

    // true marks this as the user's own choice, which makes it part of the state that
    // createStateXml() returns for saving.
    setup.manager->setAudioDeviceSetup (config, true);
}

int ChannelSelectorListBox::getNumRows()
{
    return items.size();
}

void ChannelSelectorListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // ListBox may ask for rows past the last item when the list is taller than its contents, so
    // the row is checked first.
    if (juce::isPositiveAndBelow (row, items.size()))
        qv::paintTickRow (g, *this, items[row], width, height, rowIsSelected, isRowActive (row));
}

void ChannelSelectorListBox::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    selectRow (row);
    // The tick box reacts to a single click; the rest of the row only gets selected and needs a
    // double click to switch the channel.
    if (e.x < getRowHeight() + 5)
        flipEnablement (row);
}

void ChannelSelectorListBox::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    flipEnablement (row);
}

void ChannelSelectorListBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ListBox::backgroundColourId));
}

void ChannelSelectorListBox::paintOverChildren (juce::Graphics& g)
{
    // The list's viewport is opaque and covers paint(), so the text goes on top.
    juce::ListBox::paintOverChildren (g);
    if (items.isEmpty())
        qv::paintEmptyListText (g, *this, noItemsText);
}

//==============================================================================
AudioDeviceSettingsPanel::AudioDeviceSettingsPanel (juce::AudioIODeviceType& t, const AudioDeviceSetupDetails& s)
    : type (t), setup (s)
{
    // JUCE requires a scan before a type is asked for its device names, which updateAllControls()
    // does right away.
    type.scanForDevices();
    if (setup.manager != nullptr)
        setup.manager->addChangeListener (this);
    updateAllControls();
}

AudioDeviceSettingsPanel::~AudioDeviceSettingsPanel()
{
    // The manager can outlive this panel, which is replaced whenever the device type changes, so
    // it must not keep a pointer to it.
    if (setup.manager != nullptr)
        setup.manager->removeChangeListener (this);
}

// Places whatever controls exist from the top down, so a missing one leaves no gap. With both
// device boxes and the rate and buffer pair, those sit at y 24, 82 and 140 and the lists begin
// from 174. An output list 44 high then lies at 198, and the next part begins from 174 + 44 + 34 =
// 252. Only positions are set here; updateAllControls() derives the panel's height from them.
void AudioDeviceSettingsPanel::resized()
{
    int y = 0;

    if (outputDeviceDropDown != nullptr)
    {
        outputDeviceDropDown->setBounds (0, y + labelRoom, controlWidth, 24);
        y += rowStep;
    }
    if (inputDeviceDropDown != nullptr)
    {
        inputDeviceDropDown->setBounds (0, y + labelRoom, controlWidth, 24);
        y += rowStep;
    }
    if (sampleRateDropDown != nullptr && bufferSizeDropDown != nullptr)
    {
        sampleRateDropDown->setBounds (0, y + labelRoom, 245, 24);
        bufferSizeDropDown->setBounds (255, y + labelRoom, 245, 24);
        sampleRateDropDown->setVisible (true);
        bufferSizeDropDown->setVisible (true);
        y += rowStep;
    }
    for (auto* list : { outputChanList.get(), inputChanList.get() })
        if (list != nullptr)
        {
            const int h = list->getBestHeight();
            list->setBounds (0, y + labelRoom, controlWidth, h);
            y += h + 34;
        }
    if (showUIButton != nullptr)
    {
        showUIButton->setBounds (0, y, 250, 24);
        showUIButton->setVisible (true);
    }
}

void AudioDeviceSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateAllControls();
}

void AudioDeviceSettingsPanel::fillDeviceBox (juce::ComboBox& box, bool forInput)
{
    box.clear (juce::dontSendNotification);
    const auto names = type.getDeviceNames (forInput);
    // The id is the index in the full name list plus 1, even when empty names are skipped, because
    // showCorrectDeviceName() computes the id from the device's index in the same way.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            box.addItem (names[i], i + 1);
    box.addItem ("<< none >>", -1);
    // The "none" entry can be shown by the code but not picked by the user. Its negative id keeps
    // it apart from real devices, and comboBoxChanged() turns it into an empty device name.
    box.setItemEnabled (-1, false);
    box.setSelectedId (-1, juce::dontSendNotification);
}

void AudioDeviceSettingsPanel::updateOutputsComboBox()
{
    // A type whose devices combine input and output uses this one box for both, so it is needed
    // even when no output channels are wanted.
    if (setup.maxNumOutputChannels > 0 || ! type.hasSeparateInputsAndOutputs())
    {
        if (outputDeviceDropDown == nullptr)
        {
            outputDeviceDropDown = std::make_unique<juce::ComboBox>();
            outputDeviceDropDown->addListener (this);
            addAndMakeVisible (*outputDeviceDropDown);
            outputDeviceLabel = makeLabelAbove (*outputDeviceDropDown, type.hasSeparateInputsAndOutputs()
                                                                         ? "Output:"
                                                                         : "Device:");
        }
        fillDeviceBox (*outputDeviceDropDown, false);
    }
}

void AudioDeviceSettingsPanel::updateInputsComboBox()
{
    if (setup.maxNumInputChannels > 0 && type.hasSeparateInputsAndOutputs())
    {
        if (inputDeviceDropDown == nullptr)
        {
            inputDeviceDropDown = std::make_unique<juce::ComboBox>();
            inputDeviceDropDown->addListener (this);
            addAndMakeVisible (*inputDeviceDropDown);
            inputDeviceLabel = makeLabelAbove (*inputDeviceDropDown, "Input:");
        }
        fillDeviceBox (*inputDeviceDropDown, true);
    }
}

void AudioDeviceSettingsPanel::showCorrectDeviceName (juce::ComboBox* box, bool isInput)
{
    if (box == nullptr || setup.manager == nullptr)
        return;
    // A device that is not found has index -1 and so gives id 0, which leaves the box with nothing
    // selected. No notification is sent, or the display update would be taken for a choice and
    // reopen the device.
    const int index = type.getIndexOfDevice (setup.manager->getCurrentAudioDevice(), isInput);
    box->setSelectedId (index + 1, juce::dontSendNotification);
}

void AudioDeviceSettingsPanel::updateControlPanelButton()
{
    // Made anew each time, because another device may have no control panel.
    showUIButton.reset();
    if (setup.manager != nullptr)
        if (auto* device = setup.manager->getCurrentAudioDevice(); device != nullptr && device->hasControlPanel())
        {
            showUIButton = std::make_unique<juce::TextButton> ("Device's control panel",
                                                               "Opens the device's own control panel");
            addAndMakeVisible (*showUIButton);
            showUIButton->addListener (this);
        }
    resized();
}

void AudioDeviceSettingsPanel::updateChannelList (std::unique_ptr<ChannelSelectorListBox>& list,
                                                  std::unique_ptr<juce::Label>& label, bool isInput,
                                                  juce::AudioIODevice& device)
{
    const int minimum = isInput ? setup.minNumInputChannels : setup.minNumOutputChannels;
    const int maximum = isInput ? setup.maxNumInputChannels : setup.maxNumOutputChannels;
    const int names = (isInput ? device.getInputChannelNames() : device.getOutputChannelNames()).size();

    // A list is worth showing only if there is a choice, meaning more channels than must stay on.
    // With a minimum of 1, a device with one channel gets no list and one with two does.
    if (maximum >= 1 && minimum < names)
    {
        if (list == nullptr)
        {
            list = std::make_unique<ChannelSelectorListBox> (
                setup, isInput ? ChannelSelectorListBox::audioInputType : ChannelSelectorListBox::audioOutputType,
                isInput ? "(no audio input channels found)" : "(no audio output channels found)");
            addAndMakeVisible (*list);
            label = makeLabelAbove (*list, isInput ? "Input channels:" : "Output channels:");
        }
        list->refresh();
    }
    else
    {
        label.reset();
        list.reset();
    }
}

void AudioDeviceSettingsPanel::updateSampleRateComboBox (juce::AudioIODevice& device)
{
    if (sampleRateDropDown == nullptr)
    {
        sampleRateDropDown = std::make_unique<juce::ComboBox>();
        addAndMakeVisible (*sampleRateDropDown);
        sampleRateLabel = makeLabelAbove (*sampleRateDropDown, "Sample rate:");
    }
    else
    {
        sampleRateDropDown->clear (juce::dontSendNotification);
        // The listener is off while the box is refilled and comes back at the end, so that filling
        // it never counts as the user's choice.
        sampleRateDropDown->removeListener (this);
    }

    for (auto rate : device.getAvailableSampleRates())
    {
        const int r = juce::roundToInt (rate);
        // The id is the rate itself in whole Hz, so 44100 appears as "44100 Hz" with id 44100 and
        // comboBoxChanged() can use the id directly.
        sampleRateDropDown->addItem (juce::String (r) + " Hz", r);
    }
    sampleRateDropDown->setSelectedId (juce::roundToInt (device.getCurrentSampleRate()), juce::dontSendNotification);
    sampleRateDropDown->addListener (this);
}

void AudioDeviceSettingsPanel::updateBufferSizeComboBox (juce::AudioIODevice& device)
{
    if (bufferSizeDropDown == nullptr)
    {
        bufferSizeDropDown = std::make_unique<juce::ComboBox>();
        addAndMakeVisible (*bufferSizeDropDown);
        bufferSizeLabel = makeLabelAbove (*bufferSizeDropDown, "Buffer size:");
    }
    else
    {
        bufferSizeDropDown->clear (juce::dontSendNotification);
        bufferSizeDropDown->removeListener (this);
    }

    double rate = device.getCurrentSampleRate();
    // The rate serves only to show the size in milliseconds, and the fallback avoids a division by
    // zero. At 48000 a size of 512 reads "512 samples (10.7 ms)". The id is the size in samples.
    if (rate <= 0.0)
        rate = 48000.0;
    for (auto size : device.getAvailableBufferSizes())
        bufferSizeDropDown->addItem (juce::String (size) + " samples (" + juce::String ((double) size * 1000.0 / rate, 1)
                                         + " ms)",
                                     size);
    bufferSizeDropDown->setSelectedId (device.getCurrentBufferSizeSamples(), juce::dontSendNotification);
    bufferSizeDropDown->addListener (this);
}

// Brings every control in line with the manager. The device boxes are filled first, which selects
// "none", and only then set to the open device. It runs for each change message, so it must not
// send notifications that would change the device again.
void AudioDeviceSettingsPanel::updateAllControls()
{
    updateOutputsComboBox();
    updateInputsComboBox();
    showCorrectDeviceName (outputDeviceDropDown.get(), false);
    showCorrectDeviceName (inputDeviceDropDown.get(), true);
    updateControlPanelButton();

    auto* device = setup.manager != nullptr ? setup.manager->getCurrentAudioDevice() : nullptr;
    if (device != nullptr)
    {
        updateChannelList (outputChanList, outputChanLabel, false, *device);
        updateChannelList (inputChanList, inputChanLabel, true, *device);
        updateSampleRateComboBox (*device);
        updateBufferSizeComboBox (*device);
    }
    else
    {
        sampleRateLabel.reset();
        sampleRateDropDown.reset();
        bufferSizeLabel.reset();
        bufferSizeDropDown.reset();
        // showCorrectDeviceName() may have left the boxes blank; without a device they show the
        // "none" entry.
        for (auto* box : { outputDeviceDropDown.get(), inputDeviceDropDown.get() })
            if (box != nullptr)
                box->setSelectedId (-1, juce::dontSendNotification);
    }

    // updateControlPanelButton() laid the panel out before the lists and the rate and buffer boxes
    // were updated, so a second pass is needed before the lowest edge is measured.
    resized();
    int bottom = 0;
    for (auto* child : getChildren())
        bottom = juce::jmax (bottom, child->getBottom());
    // The new height reaches the selector through its childBoundsChanged(), which moves the MIDI
    // list. The width stays as the selector set it.
    setSize (getWidth(), bottom);
}

void AudioDeviceSettingsPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box == nullptr || setup.manager == nullptr)
        return;

    auto config = setup.manager->getAudioDeviceSetup();
    juce::String error;

    if (box == outputDeviceDropDown.get() || box == inputDeviceDropDown.get())
    {
        // Both names are taken from the boxes whichever one changed, so the setup always describes
        // the pair on display.
        if (outputDeviceDropDown != nullptr)
            config.outputDeviceName = outputDeviceDropDown->getSelectedId() < 0 ? juce::String()
                                                                                : outputDeviceDropDown->getText();
        if (inputDeviceDropDown != nullptr)
            config.inputDeviceName = inputDeviceDropDown->getSelectedId() < 0 ? juce::String()
                                                                              : inputDeviceDropDown->getText();
        if (! type.hasSeparateInputsAndOutputs())
            config.inputDeviceName = config.outputDeviceName;

        // Channel bits chosen for the old device need not fit the new one, so the changed side
        // goes back to default channels.
        if (box == inputDeviceDropDown.get())
            config.useDefaultInputChannels = true;
        else
            config.useDefaultOutputChannels = true;

        error = setup.manager->setAudioDeviceSetup (config, true);

        // The boxes must not claim a device that failed to open.
        showCorrectDeviceName (inputDeviceDropDown.get(), true);
        showCorrectDeviceName (outputDeviceDropDown.get(), false);
        updateControlPanelButton();
        resized();
    }
    else if (box == sampleRateDropDown.get())
    {
        // Real rates have positive ids; 0 means nothing is selected and must not be passed on as a
        // rate.
        if (box->getSelectedId() > 0)
        {
            config.sampleRate = box->getSelectedId();
            error = setup.manager->setAudioDeviceSetup (config, true);
        }
    }
    else if (box == bufferSizeDropDown.get())
    {
        if (box->getSelectedId() > 0)
        {
            config.bufferSize = box->getSelectedId();
            error = setup.manager->setAudioDeviceSetup (config, true);
        }
    }

    if (error.isNotEmpty())
        qv::reportDeviceError (error);
}

void AudioDeviceSettingsPanel::buttonClicked (juce::Button* button)
{
    if (button != nullptr && button == showUIButton.get())
        showDeviceControlPanel();
}

void AudioDeviceSettingsPanel::showDeviceControlPanel()
{
    if (setup.manager == nullptr)
        return;
    auto* device = setup.manager->getCurrentAudioDevice();
    if (device == nullptr)
        return;

    // The driver's panel runs its own loop; this keeps the program's windows
    // from taking input meanwhile.
    juce::Component blocker;
    blocker.setOpaque (true);
    blocker.addToDesktop (0);
    // The modal state ends when blocker goes out of scope, so it covers the reopening below as
    // well.
    blocker.enterModalState();

    if (device->showControlPanel())
    {
        // Closing deletes the device object, so the device pointer must not be used from here on.
        // The restart opens the last device again, so that settings changed in its panel take
        // effect.
        setup.manager->closeAudioDevice();
        setup.manager->restartLastAudioDevice();
        if (auto* top = getTopLevelComponent())
            top->toFront (true);
    }
}
