/*
 * Runs the wizard page on which the user picks the audio driver, the devices and the channel for
 * each signal, and applies that choice to the JUCE device manager and the cloning engine. Choices
 * flow downwards: a driver fills the device lists, a device fills the channel lists, and the
 * channels pass through validate() to applyRouting(), which opens the device. The engine goes to
 * mode 4 before each of these steps and to mode 1 only once the device has taken the routing.
 * onEnter() rebuilds the page from a stored profile, and Next writes the profile back. The record
 * passed to the constructor carries the clone type, output level and engine pointer.
 */
#include "tonegraft/wizard/wizconnect.h"

#include "circuits/framework/boundedxml.h"
#include "engine/cloninginterface.h"
#include "engine/modulelibrary.h"
#include "gui/editor/modalmenu.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tonegraft/wizard/wizardframe.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

// The order is a contract: makeProfile() pairs these names by index with its own array of lists,
// and onEnter() reads 0 as driver, 1 as output device, 2 as input device and 3 to 7 as the channel
// lists. The names are the keys in the stored file, so a renamed entry reads back as an empty text
// from an older profile.
const std::array<const char*, 8> tgWizConnect::profileAttributes {
    "m_pDriverType",       "m_pOneDevice",          "m_pOneInputDevice",        "m_pChannelInputDUT",
    "m_pChannelInputGuitar", "m_pChannelOutputDUT", "m_pChannelOutputMonitorL", "m_pChannelOutputMonitorR",
};

namespace
{
const juce::Colour listBackground (0xFF393B40);
const juce::Colour errorColour (0xFFFF5A4E);

// Negative, because showPluginMenu() takes results above 0 as plug-in choices and JUCE returns 0
// when a menu is dismissed.
constexpr int menuScan = -1, menuRemove = -2, menuManage = -4, menuCloseGui = -5, menuReopenGui = -6;

// Selects the item with this text, or nothing when there is none: a stored
// channel that no longer exists must not look chosen.
void selectText (juce::ComboBox& box, const juce::String& text)
{
    // The comparison is exact, case included, and the first of several equal texts wins. Callers
    // that accept another case must first replace the name by the spelling in the list, as
    // setDevices() does.
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
        {
            box.setSelectedId (box.getItemId (i), juce::dontSendNotification);
            return;
        }
    box.setSelectedId (0, juce::dontSendNotification);
}

// Gives item i the id i + 1, since JUCE reserves id 0 for "nothing selected". applyRouting()
// relies on this: it takes the id minus 1 as the channel number, so the items must keep the
// device's channel order. The previous selection is lost, without a notification.
void fill (juce::ComboBox& box, const juce::StringArray& items)
{
    box.clear (juce::dontSendNotification);
    for (int i = 0; i < items.size(); ++i)
        box.addItem (items[i], i + 1);
}

bool containsIgnoringCase (const juce::StringArray& names, const juce::String& name)
{
    return names.contains (name, true);
}

// "Remove" and "Reopen" name the plug-in as the host shows it.
juce::String quoted (const juce::String& name)
{
    return "\"" + name + "\"";
}
} // namespace

//==============================================================================
tgWizConnect::tgWizConnect (clonerWizardData* r, float scale)
    : genWizardPage (scale), record (r), deviceManager (qv::wizardDeviceManager())
{
    addAndMakeVisible (backButton);
    backButton.setBounds (40, 530, 100, 24);
    backButton.addListener (this);
    addAndMakeVisible (nextButton);
    nextButton.setBounds (602, 530, 100, 24);
    nextButton.addListener (this);
    // Only validate() turns this on, after a routing has been applied.
    nextButton.setEnabled (false);

    // Only the sizes last: layOut() moves all of these lists each time the page is entered, and
    // keeps the widths and heights set here.
    const std::pair<juce::ComboBox*, juce::Rectangle<int>> lists[] = {
        { &driverList, { 357, 281, 219, 29 } },   { &outputDeviceList, { 357, 314, 219, 29 } },
        { &inputDeviceList, { 357, 248, 219, 29 } }, { &returnInput, { 248, 184, 177, 28 } },
        { &pluginList, { 248, 184, 174, 28 } },   { &guitarInput, { 496, 184, 177, 28 } },
        { &deviceOutput, { 232, 408, 116, 28 } }, { &monitorLeft, { 376, 400, 116, 28 } },
        { &monitorRight, { 536, 400, 116, 28 } },
    };
    for (const auto& [box, bounds] : lists)
    {
        addAndMakeVisible (*box);
        box->setBounds (bounds);
    }
    styleList (driverList, {});
    styleList (outputDeviceList, {});
    styleList (inputDeviceList, {});
    styleList (returnInput, "Select an input");
    styleList (pluginList, "Select a plugin");
    styleList (guitarInput, "Select an input");
    styleList (deviceOutput, "Select an output");
    styleList (monitorLeft, "Select an output");
    styleList (monitorRight, "Select an output");
    // The page opens the plug-in menu for clicks on it.
    pluginList.setInterceptsMouseClicks (false, false);

    const std::tuple<juce::Label*, const char*, juce::Rectangle<int>> labels[] = {
        { &driverLabel, "Driver", { 232, 248, 119, 29 } },
        { &inputDeviceLabel, "Input device", { 232, 280, 119, 29 } },
        { &outputDeviceLabel, "Output device", { 240, 312, 119, 29 } },
    };
    for (const auto& [label, text, bounds] : labels)
    {
        addAndMakeVisible (*label);
        label->setText (text, juce::dontSendNotification);
        label->setFont (juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setEditable (false, false, false);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        label->setBounds (bounds);
    }

    addAndMakeVisible (hint);
    hint.setText ("Please make a selection from all drop down boxes to continue.", juce::dontSendNotification);
    hint.setFont (juce::Font (14.0f, juce::Font::plain).withTypefaceStyle ("Italic"));
    hint.setJustificationType (juce::Justification::centredRight);
    hint.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.8f));
    hint.setBounds (320, 504, 390, 24);

    // A refused set-up says why here; Next stays off until one applies.
    addChildComponent (setupError);
    setupError.setFont (juce::Font (14.0f, juce::Font::plain));
    setupError.setJustificationType (juce::Justification::centredRight);
    setupError.setColour (juce::Label::textColourId, errorColour);
    // A scale of 1 keeps JUCE from squeezing a long driver message horizontally; the text wraps
    // over the height of the label instead.
    setupError.setMinimumHorizontalScale (1.0f);
    setupError.setBounds (160, 440, 550, 56);

    for (auto* meter : { &returnMeter, &guitarMeter })
    {
        addAndMakeVisible (*meter);
        meter->setSize (32, 150);
    }
    addChildComponent (returnWarning);
    returnWarning.setBounds (128, 80, 244, 50);
    addChildComponent (instrumentWarning);
    instrumentWarning.setBounds (488, 80, 220, 36);

    addAndMakeVisible (outputSlider);
    outputSlider.setSize (116, 43);
    outputSlider.setRange (minOutputLevelDb, maxOutputLevelDb, 0.5);
    outputSlider.setSkewFactor (1.0);
    outputSlider.setDoubleClickReturnValue (true, defaultOutputLevelDb);
    outputSlider.setValue (defaultOutputLevelDb, juce::dontSendNotification);
    outputSlider.addListener (this);

    // Types with an empty name keep their place in the ids.
    if (deviceManager != nullptr)
    {
        const auto& types = deviceManager->getAvailableDeviceTypes();
        for (int i = 0; i < types.size(); ++i)
            if (types[i]->getTypeName().isNotEmpty())
                driverList.addItem (types[i]->getTypeName(), i + 1);
        selectText (driverList, deviceManager->getCurrentAudioDeviceType());
    }
    // With the listener in place, changes made by code to the device and channel lists must use
    // dontSendNotification, or each would run setDevices() or validate() halfway through a refill.
    for (auto* box : { &driverList, &outputDeviceList, &inputDeviceList, &returnInput, &pluginList, &guitarInput,
                       &deviceOutput, &monitorLeft, &monitorRight })
        box->addListener (this);
}

tgWizConnect::~tgWizConnect()
{
    // Both callbacks touch child components and the device manager, so neither may fire once
    // destruction has begun.
    stopTimer (driverSwitchTimer);
    stopTimer (levelTimer);
}

void tgWizConnect::styleList (juce::ComboBox& box, const juce::String& nothingSelected)
{
    box.setJustificationType (juce::Justification::centredLeft);
    box.setTextWhenNothingSelected (nothingSelected);
    box.setTextWhenNoChoicesAvailable ("(no choices)");
    box.setColour (juce::ComboBox::backgroundColourId, listBackground);
    box.setColour (juce::ComboBox::arrowColourId, juce::Colours::white);
    box.setColour (juce::ComboBox::textColourId, juce::Colours::white);
}

// A page without a record counts as hardware, so the code after a false result still has to test
// the record for null.
bool tgWizConnect::isSoftware() const
{
    return record != nullptr && record->deviceKind == clonerWizardData::softwareDevice;
}

// Null when there is no record or the record has no engine. Callers test the result each time, and
// the page then still shows its lists and can open a device.
CloningInterface* tgWizConnect::cloning() const
{
    return record != nullptr ? record->cloning : nullptr;
}

//==============================================================================
void tgWizConnect::onEnter()
{
    auto* engine = cloning();
    const bool software = isSoftware();
    const int cloneType = record != nullptr ? record->cloneType : clonerWizardData::noCloneType;

    // The engine has to exist before the rest of the page sends it levels and routings. A hardware
    // clone clears the plug-in under test, so one chosen on an earlier visit does not stay loaded;
    // a software clone keeps its plug-in and gets its editor shown again.
    if (engine != nullptr)
    {
        engine->setMode (4);
        engine->createEngine();
        if (! software)
            engine->setPluginDUT ({});
        engine->showPluginDUTEditor (true);
    }

    // A clone type that matches none of these cases leaves the page image as it was.
    if (software)
        setPageImage ("wiz_connect_software.svg");
    else if (cloneType == clonerWizardData::stackClone)
        setPageImage ("wiz_connect_stack.svg");
    else if (cloneType == clonerWizardData::preClone)
        setPageImage ("wiz_connect_pre.svg");
    else if (cloneType == clonerWizardData::stompClone)
        setPageImage ("wiz_connect_stomp.svg");

    const bool bass = record != nullptr && record->instrument == clonerWizardData::bass;
    instrumentImage = guiArchive != nullptr
                          ? guiArchive->getImage (bass ? "wiz_instrument_bass.svg" : "wiz_instrument_guitar.svg",
                                                  false, getGUIScale())
                          : juce::Image();

    const juce::String deviceWord = cloneType == clonerWizardData::stompClone ? "pedal" : "amp";
    returnWarning.setMessage ("The return from the " + deviceWord
                                  + " is too hot.\nPlease lower the output volume on the device.",
                              warningThreshold);
    instrumentWarning.setMessage ("The instrument level is a bit hot.\nYou may want to lower it.", warningThreshold);

    // Needs the clone type to be final, as the offsets depend on it, and places the lists before
    // any of them is filled.
    layOut();

    setupError.setVisible (false);
    std::array<juce::String, 8> texts;
    // With a profile the driver switch and the device choice run at once, so the validate() at the
    // end of this method can already open the stored routing. Without one, driverChanged() only
    // starts a timer; the switch follows after this method has returned, and timerCallback() then
    // validates again.
    if (readProfile (getProfileFile(), texts))
    {
        storedTexts = texts;
        setDriverType (storedTexts[0]);
        // A stored type this machine lacks leaves the manager on its own.
        if (auto* type = deviceManager != nullptr ? deviceManager->getCurrentDeviceTypeObject() : nullptr)
            selectText (driverList, type->getTypeName());
        setDevices (storedTexts[1], storedTexts[2]);
        // setDevices chose the devices it found: the lists show those.
        juce::ComboBox* channelLists[] = { &returnInput, &guitarInput, &deviceOutput, &monitorLeft, &monitorRight };
        // Texts 0 to 2 are the driver and the two devices, so list i takes text i + 3: returnInput
        // gets 3 and monitorRight gets 7. This must come after setDevices(), which refills the
        // lists and drops their selection.
        for (int i = 0; i < 5; ++i)
            selectText (*channelLists[i], storedTexts[(size_t) i + 3]);
    }
    else
    {
        driverChanged();
    }

    // pluginList and returnInput share one position in layOut(), so exactly one of them may be
    // visible: the plug-in list for software, the return input for hardware.
    pluginList.setEnabled (software);
    pluginList.setVisible (software);
    if (software)
    {
        const auto name = engine != nullptr ? engine->getPluginDUTName() : juce::String();
        pluginList.setText (name.isNotEmpty() ? name : juce::String ("Select a plugin"), juce::sendNotificationAsync);
    }
    for (auto* box : { &returnInput, &deviceOutput })
    {
        box->setVisible (! software);
        box->setEnabled (! software);
    }

    double stored = readSharedSettingDouble (outputLevelSetting, defaultOutputLevelDb);
    // The setting file is outside input: whatever it holds, the device gets a
    // level the slider can show.
    if (! std::isfinite (stored))
        stored = defaultOutputLevelDb;
    // The finite test has to come first: a NaN compares false against both limits, and jlimit
    // would pass it through unchanged.
    stored = juce::jlimit (minOutputLevelDb, maxOutputLevelDb, stored);
    float level = 0.0f;
    // Software always works at 0 dB with the slider dimmed. The stored hardware level is left
    // alone, because onLeave() skips the write in that case.
    if (software)
    {
        outputSlider.setEnabled (false);
        outputSlider.setAlpha (0.25f);
    }
    else
    {
        outputSlider.setEnabled (true);
        outputSlider.setAlpha (1.0f);
        level = (float) stored;
    }
    if (record != nullptr)
        record->outputLevelDb = level;
    if (engine != nullptr)
        engine->setOutputLevelDb (level);
    // The slider snaps to steps of 0.5 counted from its minimum. If this changes its value,
    // sliderValueChanged() runs later and hands the record and the engine the snapped level, which
    // can differ slightly from the stored one.
    outputSlider.setValue (level, juce::sendNotificationAsync);

    startTimer (levelTimer, levelPeriodMs);
    // Comes last because it reads all the lists and the plug-in name, and opens the device if they
    // already form a complete routing.
    validate();
}

void tgWizConnect::onLeave (bool)
{
    stopTimer (levelTimer);
    // A driver switch still waiting belongs to the page: the next showing
    // starts from the profile again.
    stopTimer (driverSwitchTimer);
    // For software the record holds the fixed level of 0, and writing it would overwrite the
    // user's hardware setting.
    if (! isSoftware() && record != nullptr)
        writeSharedSetting (outputLevelSetting, juce::String (record->outputLevelDb));
}

void tgWizConnect::layOut()
{
    const bool software = isSoftware();
    const int cloneType = record != nullptr ? record->cloneType : clonerWizardData::noCloneType;
    // One offset moves the controls to fit the page image of the clone type. For a preamp it is
    // (-16, 13), so returnInput lands at x = 246 - 16 = 230 and y = 191 + 13 = 204. Software and
    // an unset clone type use no offset. The three labels follow only the vertical part and stay
    // at x = 250.
    juce::Point<int> d;
    if (! software)
    {
        if (cloneType == clonerWizardData::stackClone)
            d = { 2, 0 };
        else if (cloneType == clonerWizardData::preClone)
            d = { -16, 13 };
        else if (cloneType == clonerWizardData::stompClone)
            d = { 1, 20 };
    }
    pluginList.setTopLeftPosition (d.x + 246, d.y + 191);
    returnInput.setTopLeftPosition (d.x + 246, d.y + 191);
    guitarInput.setTopLeftPosition (d.x + 428, d.y + 191);
    deviceOutput.setTopLeftPosition (d.x + 246, d.y + 343);
    monitorLeft.setTopLeftPosition (d.x + 367, d.y + 343);
    monitorRight.setTopLeftPosition (d.x + 488, d.y + 343);
    driverList.setTopLeftPosition (d.x + 373, d.y + 233);
    driverLabel.setTopLeftPosition (250, d.y + 233);
    outputDeviceList.setTopLeftPosition (d.x + 373, d.y + 267);
    outputDeviceLabel.setTopLeftPosition (250, d.y + 267);
    inputDeviceList.setTopLeftPosition (d.x + 373, d.y + 301);
    inputDeviceLabel.setTopLeftPosition (250, d.y + 301);

    // Reads positions set just above, so it must follow them. The vertical offset cancels out, and
    // the height is 343 - 191 - 3 = 149 for every clone type. The meters hang on the outer edges
    // of the two input lists: with returnInput at x = 230 and a meter width of 32, its meter
    // starts at 230 - 32 - 5 = 193.
    const int meterHeight = monitorRight.getY() - guitarInput.getY() - 3;
    returnMeter.setBounds (returnInput.getX() - returnMeter.getWidth() - 5, returnInput.getY() - 1,
                           returnMeter.getWidth(), meterHeight);
    guitarMeter.setBounds (guitarInput.getRight() + 5, guitarInput.getY() - 1, guitarMeter.getWidth(), meterHeight);
    returnWarning.setTopLeftPosition (15, 80);
    instrumentWarning.setTopLeftPosition (518, 80);
    outputSlider.setBounds (d.x + 247, d.y + 375, 116, 43);
}

//==============================================================================
void tgWizConnect::timerCallback (int timerId)
{
    if (timerId == driverSwitchTimer)
    {
        // JUCE timers repeat, so this one is stopped first to make the switch happen once per
        // request. The switch empties the channel lists, and the validate() after it therefore
        // turns Next off until new channels are chosen.
        stopTimer (driverSwitchTimer);
        setDriverType (driverList.getText());
        validate();
        return;
    }
    if (timerId != levelTimer)
        return;

    // The zeros matter when there is no engine: the meters and warnings then fall to nothing
    // instead of showing undefined values.
    float guitar = 0.0f, deviceReturn = 0.0f, monitor = 0.0f, deviceOut = 0.0f;
    if (auto* engine = cloning())
        engine->getLevels (guitar, deviceReturn, monitor, deviceOut);
    returnMeter.setLevel (deviceReturn, true, false);
    guitarMeter.setLevel (guitar, true, false);
    instrumentWarning.setLevel (guitar);
    returnWarning.setLevel (deviceReturn);
}

// Only requests a switch; setDriverType() does the work later from timerCallback(). The levels are
// zeroed now so that the meters do not hold the old device's signal during the wait.
void tgWizConnect::driverChanged()
{
    if (auto* engine = cloning())
        engine->setLevels (0.0f, 0.0f, 0.0f, 0.0f);
    repaint();
    // No nested message loop: the switch runs from the loop itself, and a
    // second change before it restarts the wait and switches once.
    startTimer (driverSwitchTimer, driverSwitchDelayMs);
}

void tgWizConnect::clearChannelLists()
{
    for (auto* box : { &returnInput, &guitarInput, &deviceOutput, &monitorLeft, &monitorRight })
        box->clear (juce::dontSendNotification);
}

void tgWizConnect::setDriverType (const juce::String& typeName)
{
    if (auto* engine = cloning())
        engine->setMode (4);
    if (deviceManager == nullptr)
        return;

    // Everything below asks the manager for its current type instead of trusting typeName, because
    // a name it does not know leaves the type unchanged.
    deviceManager->setCurrentAudioDeviceType (typeName, false);
    auto* type = deviceManager->getCurrentDeviceTypeObject();
    const bool separate = type != nullptr && type->hasSeparateInputsAndOutputs();
    inputDeviceLabel.setVisible (separate);
    inputDeviceList.setVisible (separate);
    // The channels were those of the previous driver's device: a routing
    // over them would capture from a device that is no longer open.
    clearChannelLists();
    setupError.setVisible (false);
    if (type == nullptr)
    {
        outputDeviceList.clear (juce::dontSendNotification);
        inputDeviceList.clear (juce::dontSendNotification);
        return;
    }
    // JUCE requires a scan before the device names may be read. The lists are filled without
    // choosing anything: on a switch by hand the user picks a device next, while onEnter() calls
    // setDevices() to do so.
    type->scanForDevices();
    fill (outputDeviceList, type->getDeviceNames (false));
    fill (inputDeviceList, type->getDeviceNames (true));
}

// Chooses the requested devices, or the first one of the list when a request is empty or not
// present, and refills the five channel lists from them. The previous channel choices are dropped,
// so a caller must select channels again before validate() can succeed. If the type offers no
// device, it returns before touching any list.
void tgWizConnect::setDevices (const juce::String& requestedOutput, const juce::String& requestedInput)
{
    if (auto* engine = cloning())
        engine->setMode (4);
    auto* type = deviceManager != nullptr ? deviceManager->getCurrentDeviceTypeObject() : nullptr;
    if (type == nullptr)
        return;
    const bool oneDevice = ! type->hasSeparateInputsAndOutputs();
    type->scanForDevices();

    auto outputName = requestedOutput;
    const auto outputs = type->getDeviceNames (false);
    if (! containsIgnoringCase (outputs, outputName))
    {
        if (outputs.isEmpty())
            return;
        outputName = outputs[0];
    }
    // Swaps the request for the list's own spelling. A stored "usb audio" matches "USB Audio"
    // without regard to case, but selectText() compares exactly and would otherwise select
    // nothing.
    outputName = outputs[outputs.indexOf (outputName, true)];
    auto inputName = requestedInput;
    if (! oneDevice)
    {
        const auto inputs = type->getDeviceNames (true);
        if (! containsIgnoringCase (inputs, inputName))
        {
            if (inputs.isEmpty())
                return;
            inputName = inputs[0];
        }
        inputName = inputs[inputs.indexOf (inputName, true)];
    }
    // A type with one combined device has no input list of its own, so the output name serves for
    // both directions.
    if (inputName.isEmpty() || oneDevice)
        inputName = outputName;

    selectText (outputDeviceList, outputName);
    if (! oneDevice)
        selectText (inputDeviceList, inputName);

    // The open device answers for itself; another is made only to ask it
    // its channels (an interface in use may not open twice).
    juce::StringArray inputChannels, outputChannels;
    auto* current = deviceManager->getCurrentAudioDevice();
    const auto setup = deviceManager->getAudioDeviceSetup();
    if (current != nullptr && setup.outputDeviceName.equalsIgnoreCase (outputName)
        && (oneDevice || setup.inputDeviceName.equalsIgnoreCase (inputName)))
    {
        inputChannels = current->getInputChannelNames();
        outputChannels = current->getOutputChannelNames();
    }
    else if (std::unique_ptr<juce::AudioIODevice> probe { type->createDevice (outputName, inputName) })
    {
        inputChannels = probe->getInputChannelNames();
        outputChannels = probe->getOutputChannelNames();
    }
    // If no device object could be made, both arrays are still empty and the lists below end up
    // empty too, which validate() treats as an incomplete choice.
    for (auto& name : inputChannels)
        name = channelDisplayName (name, true);
    for (auto& name : outputChannels)
        name = channelDisplayName (name, false);

    fill (returnInput, inputChannels);
    fill (guitarInput, inputChannels);
    fill (deviceOutput, outputChannels);
    fill (monitorLeft, outputChannels);
    fill (monitorRight, outputChannels);
    setupError.setVisible (false);
}

// Turns a driver's channel name into the text shown in the lists. As input, "channel 3" becomes
// "Input 3", "capture_2" becomes "Input 2", and "Mic 1" becomes "[IN] Mic 1". "channel 3a" is not
// a pure number and becomes "[IN] channel 3a". The profile stores these texts, not the driver's
// names, so a change of format makes stored channels unfindable.
juce::String tgWizConnect::channelDisplayName (const juce::String& name, bool isInput)
{
    const auto trimmed = name.trim();
    auto numberAfter = [&trimmed] (const char* prefix) -> juce::String {
        const juce::String p (prefix);
        if (! trimmed.startsWithIgnoreCase (p))
            return {};
        const auto rest = trimmed.substring (p.length());
        return rest.isNotEmpty() && rest.containsOnly ("0123456789") ? rest : juce::String();
    };
    const auto side = juce::String (isInput ? "Input " : "Output ");
    if (auto n = numberAfter ("channel "); n.isNotEmpty())
        return side + n;
    if (auto n = numberAfter (isInput ? "capture_" : "playback_"); n.isNotEmpty())
        return side + n;

    if (isInput)
        return name.containsIgnoreCase ("INPUT") ? name : "[IN] " + name;
    return name.containsIgnoreCase ("OUTPUT") ? name : "[OUT] " + name;
}

// Checks the choice, applies it if complete and sets Next accordingly. The result says only
// whether the choice was complete; a device that refuses it still gives true, but leaves Next off.
// Each call with a complete choice sends the set-up to the device manager again.
bool tgWizConnect::validate()
{
    const int r = returnInput.getSelectedId();
    const int g = guitarInput.getSelectedId();
    const int o = deviceOutput.getSelectedId();
    const int ml = monitorLeft.getSelectedId();
    const int mr = monitorRight.getSelectedId();

    bool valid = false;
    if (isSoftware())
    {
        auto* engine = cloning();
        // Software needs no return input or device output, but it does need a loaded plug-in,
        // known by its non-empty name.
        valid = g > 0 && ml > 0 && mr > 0 && engine != nullptr && engine->getPluginDUTName().isNotEmpty();
    }
    else
    {
        // The two inputs must differ, and the device output may not be one of the monitors. The
        // monitors may share a channel, so two outputs are enough: device on 2, both monitors on
        // 1.
        valid = r > 0 && g > 0 && r != g && ml > 0 && mr > 0 && o > 0 && o != ml && o != mr;
    }

    hint.setVisible (! valid);
    // Puts the engine in mode 4 before the routing changes. If the choice is incomplete or the
    // device refuses it, the engine stays there.
    if (auto* engine = cloning())
        engine->setMode (4);
    const bool applied = valid && applyRouting();
    nextButton.setEnabled (applied);
    // An error from an earlier set-up no longer describes the lists, and the hint takes its place.
    if (! valid)
        setupError.setVisible (false);
    return valid;
}

// Expects a choice that validate() has accepted: the ids are used as channel numbers without
// another check, and an unselected list would give -1.
bool tgWizConnect::applyRouting()
{
    const bool software = isSoftware();
    const int returnChannel = returnInput.getSelectedId() - 1;
    const int guitarChannel = guitarInput.getSelectedId() - 1;
    const int deviceChannel = deviceOutput.getSelectedId() - 1;
    const int leftChannel = monitorLeft.getSelectedId() - 1;
    const int rightChannel = monitorRight.getSelectedId() - 1;

    // The device delivers only the enabled channels, in ascending order: a
    // role's position among them is the channel the audio callback sees.
    std::vector<std::pair<int, int>> outputs; // channel, role
    if (! software)
        outputs.push_back ({ deviceChannel, 0 });
    outputs.push_back ({ leftChannel, 1 });
    if (rightChannel != leftChannel)
        outputs.push_back ({ rightChannel, 2 });
    // Sorting the pairs orders them by channel. With the device on channel 2, left on 0 and right
    // on 1, the result is (0, left), (1, right), (2, device), so the positions are 0, 1 and 2.
    // With both monitors on 0 and the device on 3, only two channels are enabled: the monitors
    // share position 0 and the device gets position 1, not 3.
    std::stable_sort (outputs.begin(), outputs.end());
    auto positionOf = [&outputs] (int role) {
        for (size_t i = 0; i < outputs.size(); ++i)
            if (outputs[i].second == role)
                return (int) i;
        return -1;
    };
    const int leftPosition = positionOf (1);
    const int rightPosition = rightChannel == leftChannel ? leftPosition : positionOf (2);
    const int devicePosition = software ? -1 : positionOf (0);

    // The same rule for the inputs, where at most two are enabled. Guitar on channel 5 and return
    // on 2 gives guitar 1 and return 0. Software enables the guitar alone, so it is at 0, and -1
    // marks the return as absent.
    int guitarPosition = 0, returnPosition = -1;
    if (! software)
    {
        guitarPosition = guitarChannel >= returnChannel ? 1 : 0;
        returnPosition = guitarChannel < returnChannel ? 1 : 0;
    }

    auto* engine = cloning();
    if (engine != nullptr)
        engine->setRouting (guitarPosition, returnPosition, leftPosition, rightPosition, devicePosition, software);

    if (deviceManager == nullptr)
    {
        showSetupError ("There is no audio device manager.");
        return false;
    }

    auto setup = deviceManager->getAudioDeviceSetup();
    auto* type = deviceManager->getCurrentDeviceTypeObject();
    const bool separate = type != nullptr && type->hasSeparateInputsAndOutputs();
    setup.outputDeviceName = outputDeviceList.getText();
    // Types with one combined device need the same name on both sides, and so does a separate type
    // with no input device chosen.
    setup.inputDeviceName = separate && inputDeviceList.getText().isNotEmpty() ? inputDeviceList.getText()
                                                                               : setup.outputDeviceName;
    setup.sampleRate = 48000.0;
    // In JUCE a buffer size of 0 asks for the device's default.
    setup.bufferSize = 0;
    // These bits must name the same channels that the positions above were counted from. Setting
    // one bit twice for shared monitors enables one channel, just as the outputs vector holds a
    // single entry for them.
    setup.inputChannels.clear();
    if (! software)
        setup.inputChannels.setBit (returnChannel);
    setup.inputChannels.setBit (guitarChannel);
    setup.outputChannels.clear();
    if (! software)
        setup.outputChannels.setBit (deviceChannel);
    setup.outputChannels.setBit (leftChannel);
    setup.outputChannels.setBit (rightChannel);
    // Left true, JUCE would replace the chosen bits with its own default channels and the
    // positions would no longer fit.
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;

    if (engine != nullptr)
        engine->setLevels (0.0f, 0.0f, 0.0f, 0.0f);

    // The result is an error text, empty on success. The false tells JUCE not to record this
    // set-up as the user's explicitly chosen device.
    auto error = deviceManager->setAudioDeviceSetup (setup, false);
    // A manager may take the set-up and still have no device open.
    if (error.isEmpty() && deviceManager->getCurrentAudioDevice() == nullptr)
        error = "The audio device \"" + setup.outputDeviceName + "\" did not open.";
    if (error.isNotEmpty())
    {
        showSetupError (error);
        return false;
    }

    setupError.setVisible (false);
    // Reached only with a device open and the routing already handed over, so the engine never
    // enters mode 1 on a refused set-up.
    if (engine != nullptr)
        engine->setMode (1);
    qv::clonerWizardFlags().globalSetup = false;
    return true;
}

void tgWizConnect::showSetupError (const juce::String& error)
{
    setupError.setText ("The audio device did not take this routing: " + error, juce::dontSendNotification);
    setupError.setVisible (true);
}

//==============================================================================
void tgWizConnect::buttonClicked (juce::Button* button)
{
    auto* frame = getFrame();
    if (button == &backButton)
    {
        if (frame != nullptr)
        {
            frame->setTargetIndex (frame->getCurrentIndex() - 1);
            frame->showRequestedPage();
        }
    }
    else if (button == &nextButton)
    {
        // The profile is written before the page changes. A failed write does not hold the user
        // back; it only means this routing is not offered next time.
        if (auto profile = makeProfile())
            writeProfile (*profile, getProfileFile());
        if (frame != nullptr)
        {
            frame->setTargetIndex (frame->getCurrentIndex() + 1);
            frame->showRequestedPage();
        }
    }
}

void tgWizConnect::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &driverList)
    {
        driverChanged();
    }
    else if (box == &outputDeviceList || box == &inputDeviceList)
    {
        // Passes both names whichever list changed, since the channels depend on the pair. Both
        // lists are read before setDevices() may alter their selection.
        setDevices (outputDeviceList.getText(), inputDeviceList.getText());
        validate();
    }
    else if (box == &returnInput || box == &guitarInput || box == &deviceOutput)
    {
        validate();
    }
    else if (box == &monitorLeft || box == &monitorRight)
    {
        // On a two-channel interface the device takes one output and both
        // monitors share the other.
        auto& other = box == &monitorLeft ? monitorRight : monitorLeft;
        // Picking output 1 for one monitor moves the other to 1 as well, leaving 2 free for the
        // device as validate() demands. It is done silently, so that this handler does not run
        // again for the other list.
        if (box->getNumItems() == 2)
            other.setSelectedId (box->getSelectedId(), juce::dontSendNotification);
        validate();
    }
}

// Keeps the record and the engine at the same level. The record is what onLeave() later stores.
void tgWizConnect::sliderValueChanged (juce::Slider* slider)
{
    if (slider != &outputSlider || record == nullptr)
        return;
    record->outputLevelDb = (float) outputSlider.getValue();
    if (auto* engine = cloning())
        engine->setOutputLevelDb (record->outputLevelDb);
}

//==============================================================================
void tgWizConnect::mouseDown (const juce::MouseEvent& e)
{
    // The plug-in list lets clicks through, so they arrive here in page coordinates, the same ones
    // its bounds use. The software test is needed because the hidden list keeps its bounds on a
    // hardware page.
    if (isSoftware() && pluginList.getBounds().contains (e.getPosition()))
        showPluginMenu();
}

void tgWizConnect::showPluginMenu()
{
    auto* engine = cloning();
    jSimpleArchive* archive = record != nullptr ? record->archive : nullptr;
    const auto loaded = engine != nullptr ? engine->getPluginDUTName() : juce::String();

    juce::PopupMenu menu;
    if (loaded.isNotEmpty())
    {
        menu.addItem (menuRemove, "Remove " + quoted (loaded));
        if (engine->isPluginDUTEditorShowing())
            menu.addItem (menuCloseGui, "Close GUI");
        else
            menu.addItem (menuReopenGui, "Reopen GUI");
        menu.addSeparator();
    }
    menu.addItem (menuScan, juce::String ("Scan system for ") + "(64 bit)" + " VST plug-ins...");
    menu.addItem (menuManage, "Manage scanned plug-ins...");
    menu.addSeparator();
    jKnownPluginList::addPluginsToMenu (menu, archive);

    // The menu runs its own message loop, during which the page can be deleted. No member may be
    // touched after it until this pointer has been checked.
    juce::Component::SafePointer<tgWizConnect> self (this);
    const int result = qv::showMenuModally (menu, juce::PopupMenu::Options().withTargetComponent (&pluginList));
    if (self == nullptr)
        return;

    if (result == menuScan)
    {
        qv::wizardScanForPlugins ("VST");
        jKnownPluginList::reload();
    }
    else if (result == menuRemove)
    {
        if (engine != nullptr)
            engine->setPluginDUT ({});
        // Only updates the text: comboBoxChanged() has no branch for this list, so the
        // notification does not validate anything.
        pluginList.setText ("Select a plugin", juce::sendNotificationAsync);
    }
    else if (result == menuManage)
    {
        jKnownPluginList::showDoNotUseList (record != nullptr ? record->parent : nullptr, archive);
    }
    else if (result == menuCloseGui || result == menuReopenGui)
    {
        if (engine != nullptr)
            engine->showPluginDUTEditor (result == menuReopenGui);
    }
    else if (result > 0)
    {
        // The search field and the group headers answer no identifier and
        // must not unload the plug-in under test.
        const auto identifier = jKnownPluginList::getIdentifierChosenByMenu (result);
        if (identifier.isNotEmpty() && engine != nullptr)
        {
            engine->setPluginDUT (identifier);
            engine->showPluginDUTEditor (true);
            // The name is read back from the engine after loading. If it is empty, the list
            // returns to its prompt and validate() keeps Next off.
            const auto name = engine->getPluginDUTName();
            pluginList.setText (name.isNotEmpty() ? name : juce::String ("Select a plugin"),
                                juce::sendNotificationAsync);
        }
    }
    // Runs after every outcome, a dismissed menu included, as the loaded plug-in decides whether a
    // software choice is complete.
    validate();
}

//==============================================================================
juce::Rectangle<float> tgWizConnect::instrumentArea() const
{
    const int cloneType = record != nullptr ? record->cloneType : clonerWizardData::noCloneType;
    // These corners are kept by hand next to the offsets in layOut(). With no offset the guitar
    // meter ends at 428 + 177 + 5 + 32 = 642, exactly where the picture starts, so moving the
    // controls there means moving these too.
    juce::Point<float> corner { 642.0f, 195.0f };
    if (! isSoftware() && cloneType == clonerWizardData::preClone)
        corner = { 630.0f, 253.0f };
    else if (! isSoftware() && cloneType == clonerWizardData::stompClone)
        corner = { 644.0f, 240.0f };
    return { corner.x, corner.y, 70.0f, 195.0f };
}

void tgWizConnect::paint (juce::Graphics& g)
{
    paintPageImage (g);
    if (instrumentImage.isValid())
        g.drawImage (instrumentImage, instrumentArea(), juce::RectanglePlacement::centred);
}

//==============================================================================
juce::File tgWizConnect::getProfileFile()
{
    // Without a known folder the name would land in the file system's root.
    if (sharedFolderPath.isEmpty() || ! juce::File::isAbsolutePath (sharedFolderPath))
        return {};
    return juce::File (sharedFolderPath + "/" + profileFileName);
}

// Stores the visible texts instead of the ids, because an id is only a position and would point to
// something else once a device or channel is added.
std::unique_ptr<juce::XmlElement> tgWizConnect::makeProfile() const
{
    auto profile = std::make_unique<juce::XmlElement> ("livedevices");
    const juce::ComboBox* lists[] = { &driverList,  &outputDeviceList, &inputDeviceList, &returnInput,
                                      &guitarInput, &deviceOutput,     &monitorLeft,     &monitorRight };
    for (size_t i = 0; i < profileAttributes.size(); ++i)
        profile->setAttribute (profileAttributes[i], lists[i]->getText());
    return profile;
}

// Leaves texts untouched unless it returns true. A missing attribute gives an empty text, which
// later selects no channel, or for a device the first one available.
bool tgWizConnect::readProfile (const juce::File& file, std::array<juce::String, 8>& texts)
{
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > maxProfileBytes)
        return false;
    // JUCE salvages an element from some damaged text (a parse error, or a
    // root tag cut off before its ">" with none): neither is taken as a
    // routing.
    const auto text = file.loadFileAsString();
    if (! text.trimEnd().endsWithChar ('>'))
        return false;
    const auto xml = qv::parseBoundedXml (text);
    if (xml == nullptr)
        return false;
    for (size_t i = 0; i < profileAttributes.size(); ++i)
        texts[i] = xml->getStringAttribute (profileAttributes[i]);
    return true;
}

bool tgWizConnect::writeProfile (const juce::XmlElement& profile, const juce::File& file)
{
    // An empty File is how getProfileFile() reports that there is no usable folder.
    // createDirectory() also succeeds when the folder already exists.
    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return false;
    // Written beside the old profile and moved over it, so that a failed
    // write keeps the last routing rather than none.
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    return profile.writeTo (file, format);
}
